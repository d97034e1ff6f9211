// The shell's private fonts: exactly the files of its list are added for the process, not
// whatever else lies in the Fonts folder, and they go again at shutdown.

#include "app/ShellServices.h"
#include "gfx/FreeTypeFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Six paths are listed but only two of those files exist, so the missing ones must be passed over
// without spoiling the rest. The listed names use backslashes and still have to find the files
// under Fonts.
TEST(PrivateFonts, TheShellAddsTheListedFilesOnly)
{
    // The process id keeps runs at the same time apart, and the removal clears what an earlier
    // process with the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("korvana-fonts-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Fonts");
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", dir / "Fonts/LCD.ttf");
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "Fonts/Gothic.ttf");
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", dir / "Fonts/Stray.ttf");
    const char* old = std::getenv("KORVANA_DATA_DIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("KORVANA_DATA_DIR", dir.c_str(), 1);

    app::ResetServices();
    gfx::RemovePrivateFonts();
    const std::vector<std::string> list = {"Fonts\\Gothic.ttf", "Fonts\\GothicB.ttf", "Fonts\\GothicBI.ttf",
                                           "Fonts\\Alger.ttf",  "Fonts\\FINALNEW.TTF", "Fonts\\LCD.ttf"};
    app::Services().addPrivateFonts(list);
    std::vector<std::string> names;
    for (const std::string& p : gfx::PrivateFontPaths())
        names.push_back(fs::path(p).filename().string());
    // Sorting makes the comparison independent of the order in which fonts were added.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Gothic.ttf", "LCD.ttf"}));
    app::Services().removePrivateFonts(list);
    EXPECT_TRUE(gfx::PrivateFontPaths().empty());

    // The pointer serves only as a null test here, telling an unset variable from an empty one.
    if (old)
        setenv("KORVANA_DATA_DIR", saved.c_str(), 1);
    else
        unsetenv("KORVANA_DATA_DIR");
    fs::remove_all(dir);
}

} // namespace
