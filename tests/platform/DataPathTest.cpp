/*
 * Checks how Windows-style program paths become paths under the data folder, and where that folder
 * is found. A refused path comes back as an empty string, whereas a merely missing file still
 * yields a path.
 */
#include "platform/DataPath.h"

#include "TestTempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;

TEST(DataPath, ConvertsProgramPathsUnderTheDataFolder)
{
    TestTempHome home;
    std::string base = home.root() + "/data-dir";
    TestTempHome::WriteAll(base + "/Models/ball.X", "x");
    TestTempHome::WriteAll(base + "/Art/texDXUT_1.png", "p");

    EXPECT_EQ(DataPathUnder(base, "Models\\ball.X"), base + "/Models/ball.X");
    EXPECT_EQ(DataPathUnder(base, "Art/texDXUT_1.png"), base + "/Art/texDXUT_1.png");
    // The program's names were case-blind; the file on disk is found anyway.
    EXPECT_EQ(DataPathUnder(base, "models\\BALL.x"), base + "/Models/ball.X");
    // A missing file still gives its path, for the caller's open to fail on.
    EXPECT_EQ(DataPathUnder(base, "Sound\\hit.wav"), base + "/Sound/hit.wav");
}

TEST(DataPath, RefusesPathsThatLeaveTheFolder)
{
    // Going up is judged over the whole path: Art\..\..\x goes down one level and up two, ending
    // above the folder. Drive letters, leading separators and empty names are refused as well.
    const char* bad[] = {"..\\secret", "Art\\..\\..\\x", "/etc/passwd", "\\etc\\passwd", "C:\\x.png", "", "\\\\"};
    for (const char* p : bad)
        EXPECT_EQ(DataPathUnder("/data", p), "") << p;
}

TEST(DataPath, DataFolderComesFromTheEnvironmentOrTheExecutable)
{
    const char* old = std::getenv("KORVANA_DATA_DIR");
    // Copied at once, because setenv may invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    ::setenv("KORVANA_DATA_DIR", "/some/where/", 1);
    EXPECT_EQ(DataDir(), "/some/where");
    EXPECT_EQ(DataPath("Art\\a.png"), "/some/where/Art/a.png");
    ::unsetenv("KORVANA_DATA_DIR");
    std::string exeDir = DataDir();
    EXPECT_FALSE(exeDir.empty());
    EXPECT_TRUE(std::filesystem::is_directory(exeDir));
    if (old)
        ::setenv("KORVANA_DATA_DIR", saved.c_str(), 1);
}
