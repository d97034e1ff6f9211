/*
 * These tests write settings through one SettingsFile and check them through a second one that
 * loads the same path, so a pass depends on what reached the disk and not on what the writer held
 * in memory. Changes are recorded by the setters and by remove, and save() merges them into the
 * file as it stands at that moment, which is why several tests save from an object that never
 * called load(). Tests that need a damaged, oversized or special file put it at the settings path
 * themselves before loading. Each TestTempHome must therefore exist before the first load or save
 * that relies on it.
 */
#include "platform/SettingsFile.h"

#include "TestTempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::SettingsFile;

TEST(SettingsFile, LivesUnderTheConfigFolderAndRoundTripsEveryKind)
{
    TestTempHome home;
    // Later tests plant files directly at home.settingsPath(), which only works while the helper
    // and the platform code agree on the path.
    EXPECT_EQ(platform::SettingsFilePath(), home.settingsPath());

    // Twelve bytes in all: a quote, a backslash, a newline, a control byte, a non-ASCII byte, the
    // characters = and ;, and a NUL before the final z. Each could end a line or a quoted value
    // early if it were written unescaped.
    std::string bytes = std::string("a\"b\\c\n\x01\xff=;", 10) + std::string(1, '\0') + "z";
    // The explicit length is needed because the first byte is zero; without it the string would be
    // built empty.
    std::string blob = std::string("\x00\x10\xfe", 3);
    {
        SettingsFile f;
        EXPECT_EQ(f.load(), SettingsFile::Status::Missing);
        // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit in
        // an int before the minus sign applies.
        f.setInt("CameraMode", -2147483647 - 1);
        f.setInt("music", 2147483647);
        f.setString("username", bytes);
        f.setBinary("password", blob);
        ASSERT_TRUE(f.save());
    }
    struct stat st {};
    ASSERT_EQ(::stat(home.settingsPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((home.config() + "/korvana/0.1").c_str(), &st), 0);
    // Only the group and other bits are checked on the folder; the file above must match 0600
    // exactly.
    EXPECT_EQ(st.st_mode & 077, 0u);

    SettingsFile g;
    ASSERT_EQ(g.load(), SettingsFile::Status::Ok);
    EXPECT_EQ(g.getInt("CameraMode"), -2147483647 - 1);
    EXPECT_EQ(g.getInt("MUSIC"), 2147483647); // names are case-blind
    EXPECT_EQ(g.getString("username"), bytes);
    EXPECT_EQ(g.getBinary("password"), blob);
    // A value read as the wrong kind is absent, not reinterpreted.
    EXPECT_EQ(g.getInt("username"), std::nullopt);
    EXPECT_EQ(g.getString("password"), std::nullopt);
}

TEST(SettingsFile, SaveKeepsValuesItDidNotWrite)
{
    TestTempHome home;
    {
        SettingsFile f;
        f.setString("username", "alice");
        f.setInt("topscoreScore", 150);
        ASSERT_TRUE(f.save());
    }
    // A second writer that loaded before the first one saved still loses nothing.
    SettingsFile early;
    // From here early holds a topscoreScore of 150, while the block below puts 200 on disk. Its
    // own save may write only CameraMode over the current file; writing back everything it loaded
    // would bring 150 back.
    early.load();
    {
        SettingsFile f;
        f.setInt("topscoreScore", 200);
        ASSERT_TRUE(f.save());
    }
    early.setInt("CameraMode", 3);
    ASSERT_TRUE(early.save());

    SettingsFile g;
    g.load();
    EXPECT_EQ(g.getString("username"), "alice");
    EXPECT_EQ(g.getInt("topscoreScore"), 200);
    EXPECT_EQ(g.getInt("CameraMode"), 3);

    // A removal is a change like any other; a name differing only in case replaces.
    SettingsFile r;
    // No load() comes first, so the removal has to be remembered as a change and applied to the
    // file's contents during save().
    r.remove("USERNAME");
    r.setInt("cameramode", 1);
    ASSERT_TRUE(r.save());
    // g still holds alice from its earlier load, so loading again has to replace the old values
    // rather than add to them.
    g.load();
    EXPECT_EQ(g.getString("username"), std::nullopt);
    EXPECT_EQ(g.getInt("CameraMode"), 1);
    EXPECT_EQ(g.getInt("topscoreScore"), 200);
}

TEST(SettingsFile, GarbageAndTruncatedLinesAreIgnored)
{
    // An expected nullopt means the value reads as absent. A bad line costs only itself: in "odd
    // hex" the three-digit blob is dropped, yet "CameraMode= 4 " followed by a carriage return
    // still gives 4. Numbers must be whole decimals, so neither 3x nor 0x10 counts.
    struct Case {
        const char* name;
        std::string text;
        std::optional<int32_t> camera;
        std::optional<std::string> user;
    } cases[] = {
        {"binary junk", std::string("\x00\xff\xfe\x01garbage\n\n==\n", 16), std::nullopt, std::nullopt},
        {"truncated string", "CameraMode=2\nusername=\"ali", 2, std::nullopt},
        {"truncated number", "username=\"bob\"\nCameraMode=", std::nullopt, "bob"},
        {"overflow", "CameraMode=99999999999\n", std::nullopt, std::nullopt},
        {"not a number", "CameraMode=3x\nCameraMode=0x10\n", std::nullopt, std::nullopt},
        {"bad escape", "username=\"a\\q\"\n", std::nullopt, std::nullopt},
        {"half hex escape", "username=\"a\\x4\"\n", std::nullopt, std::nullopt},
        {"odd hex", "password=hex:abc\nCameraMode= 4 \r\n", 4, std::nullopt},
        {"last wins", "CameraMode=1\ncameramode=2\n", 2, std::nullopt},
        {"comments and section", "; c\n# c\n[x]\nCameraMode=-7\n", -7, std::nullopt},
    };
    for (const Case& c : cases) {
        TestTempHome home;
        TestTempHome::WriteAll(home.settingsPath(), c.text);
        SettingsFile f;
        // Even pure junk loads as Ok; the status tells whether the file could be read, not whether
        // its lines made sense.
        EXPECT_EQ(f.load(), SettingsFile::Status::Ok) << c.name;
        EXPECT_EQ(f.getInt("CameraMode"), c.camera) << c.name;
        EXPECT_EQ(f.getString("username"), c.user) << c.name;
        // Saving over a damaged file works and yields a clean one.
        f.setInt("music", 1);
        ASSERT_TRUE(f.save()) << c.name;
        SettingsFile g;
        g.load();
        EXPECT_EQ(g.getInt("music"), 1) << c.name;
        // What was parsed from the damaged file must survive the rewrite, and what was rejected
        // must not come back as a value.
        EXPECT_EQ(g.getInt("CameraMode"), c.camera) << c.name;
    }
}

TEST(SettingsFile, UnreadableFilesGiveNoValues)
{
    TestTempHome home;
    // A folder where the file should be.
    std::filesystem::create_directories(home.settingsPath());
    SettingsFile f;
    EXPECT_EQ(f.load(), SettingsFile::Status::Unreadable);
    EXPECT_FALSE(f.save());
    // This call removes a folder only if it is empty and throws otherwise, so the failed save must
    // not have left anything inside.
    std::filesystem::remove(home.settingsPath());
}

TEST(SettingsFile, OversizedFileKeepsTheLinesBeforeTheLimit)
{
    TestTempHome home;
    const size_t limit = 1 << 20;
    std::string text = "CameraMode=1\nlobbyServerPin.127.0.0.1:20074=hex:00ff10\n";
    // Padding stops within 100 bytes of the limit. A late pad line is 72 bytes, so the text ends
    // at most at limit - 29, and the 7 bytes of "last=7" still fit. The 214-byte straddling line
    // then has to cross the limit.
    for (int i = 0; text.size() < limit - 100; ++i)
        text += "pad" + std::to_string(i) + "=\"" + std::string(60, 'x') + "\"\n";
    text += "last=7\n";
    text += "straddling=\"" + std::string(200, 'y') + "\"\n"; // crosses the limit
    ASSERT_GT(text.size(), limit);
    text += "beyond=9\n" + std::string(limit, 'z');
    TestTempHome::WriteAll(home.settingsPath(), text);

    // The loading pass goes first because the saving pass rewrites the file.
    for (bool viaSave : {false, true}) {
        SCOPED_TRACE(viaSave ? "saved by another copy" : "loaded");
        SettingsFile f;
        EXPECT_EQ(f.load(), SettingsFile::Status::Ok);
        EXPECT_EQ(f.getInt("CameraMode"), 1);
        EXPECT_EQ(f.getBinary("lobbyServerPin.127.0.0.1:20074"), std::string("\x00\xff\x10", 3));
        EXPECT_EQ(f.getInt("last"), 7);
        EXPECT_EQ(f.getString("straddling"), std::nullopt);
        EXPECT_EQ(f.getInt("beyond"), std::nullopt);
        if (viaSave) {
            // The next save writes back what could be read, with its own change, within the
            // limit: the last values read make room.
            SettingsFile g;
            g.setInt("music", 1);
            ASSERT_TRUE(g.save());
            EXPECT_LE(std::filesystem::file_size(home.settingsPath()), limit);
            SettingsFile h;
            EXPECT_EQ(h.load(), SettingsFile::Status::Ok);
            EXPECT_EQ(h.getInt("CameraMode"), 1);
            EXPECT_EQ(h.getBinary("lobbyServerPin.127.0.0.1:20074"), std::string("\x00\xff\x10", 3));
            EXPECT_TRUE(h.getString("pad0"));
            EXPECT_EQ(h.getInt("music"), 1);
        }
    }
}

TEST(SettingsFile, StaleTempFileFromAnInterruptedSaveLosesNothing)
{
    TestTempHome home;
    {
        SettingsFile f;
        f.setString("username", "carol");
        f.setInt("CameraMode", 2);
        ASSERT_TRUE(f.save());
    }
    // A crash between writing the temp file and the rename leaves half a file beside it.
    TestTempHome::WriteAll(home.settingsPath() + ".tmp", "CameraMode=4\nusern");
    SettingsFile f;
    ASSERT_EQ(f.load(), SettingsFile::Status::Ok);
    // The stale temp file says CameraMode=4, so reading 2 below shows that load() takes nothing
    // from it.
    EXPECT_EQ(f.getString("username"), "carol");
    EXPECT_EQ(f.getInt("CameraMode"), 2);

    f.setInt("music", 1);
    ASSERT_TRUE(f.save());
    EXPECT_FALSE(std::filesystem::exists(home.settingsPath() + ".tmp"));
    SettingsFile g;
    g.load();
    EXPECT_EQ(g.getString("username"), "carol");
    EXPECT_EQ(g.getInt("CameraMode"), 2);
    EXPECT_EQ(g.getInt("music"), 1);
}

TEST(SettingsFile, FailedSaveLeavesTheOldFileAndKeepsTheChangeForLater)
{
    TestTempHome home;
    {
        SettingsFile f;
        f.setInt("CameraMode", 1);
        ASSERT_TRUE(f.save());
    }
    std::string before = TestTempHome::ReadAll(home.settingsPath());
    // The temp file's place is taken by a folder: the write cannot happen.
    std::filesystem::create_directories(home.settingsPath() + ".tmp/x");
    SettingsFile f;
    f.setInt("CameraMode", 3);
    EXPECT_FALSE(f.save());
    EXPECT_EQ(TestTempHome::ReadAll(home.settingsPath()), before);
    std::filesystem::remove_all(home.settingsPath() + ".tmp");
    // No setter is called again: the change to 3 has to stay pending through the failed save for
    // this one to write it.
    EXPECT_TRUE(f.save());
    SettingsFile g;
    g.load();
    EXPECT_EQ(g.getInt("CameraMode"), 3);
}

TEST(SettingsFile, FormatAndParseAgree)
{
    std::vector<SettingsFile::Value> values(3);
    values[0] = {"a", SettingsFile::Kind::Int, -5, ""};
    // The last two bytes are a backslash and an x, which would read as the start of a hex escape
    // if the backslash were not itself escaped.
    values[1] = {"b", SettingsFile::Kind::String, 0, std::string("\x7f\"\\x", 4)};
    values[2] = {"c", SettingsFile::Kind::Binary, 0, std::string("\x00\xab", 2)};
    std::vector<SettingsFile::Value> back = SettingsFile::Parse(SettingsFile::Format(values));
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].name, values[i].name);
        EXPECT_EQ(back[i].kind, values[i].kind);
        // Int values use number and the other kinds use bytes; the unused field must come back as
        // 0 or empty too.
        EXPECT_EQ(back[i].number, values[i].number);
        EXPECT_EQ(back[i].bytes, values[i].bytes);
    }
}

TEST(SettingsFile, FolderFollowsXdgWithTheHomeFallback)
{
    TestTempHome home;
    const char* oldHome = std::getenv("HOME");
    // The value is copied because setenv may invalidate the pointer from getenv; afterwards
    // oldHome serves only to tell whether HOME was set.
    std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.root().c_str(), 1);
    struct Case {
        const char* config; // null: unset
        std::string expected;
    } cases[] = {
        {nullptr, home.root() + "/.config/korvana/0.1/settings.ini"},
        {"relative/dir", home.root() + "/.config/korvana/0.1/settings.ini"}, // not absolute: ignored
        {"", home.root() + "/.config/korvana/0.1/settings.ini"},
        {"/x/conf", "/x/conf/korvana/0.1/settings.ini"},
    };
    for (const Case& c : cases) {
        if (c.config)
            ::setenv("XDG_CONFIG_HOME", c.config, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(platform::SettingsFilePath(), c.expected) << (c.config ? c.config : "(unset)");
    }
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(platform::DataHome(), home.root() + "/.local/share");
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(SettingsFile, ManyRepeatedNamesKeepTheLastOne)
{
    // Near the size limit, nearly all lines one name in varying case: the last one wins.
    std::string text;
    // Each line is 8 bytes, so the loop makes 800,000 bytes, below the 1 << 20 limit. A parser
    // that searched all earlier lines for every name would slow down badly if it kept the
    // duplicates.
    for (int i = 0; i < 100000; ++i)
        text += (i % 2 ? "Music=" : "music=") + std::to_string(i % 3) + "\n";
    text += "x1=1\nX1=2\n";
    std::vector<SettingsFile::Value> values = SettingsFile::Parse(text);
    // Names differing only in case collapse into one value, placed where the name first appeared.
    // The x1 pair goes from 1 to 2, which tells the last value from the first.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].number, 99999 % 3);
    EXPECT_EQ(values[1].number, 2);
}

TEST(SettingsFile, SpecialFilesNeitherHangNorGetOverwritten)
{
    TestTempHome home;
    std::filesystem::create_directories(std::filesystem::path(home.settingsPath()).parent_path());
    // A FIFO where the file should be: opening it for reading must not wait for a writer.
    ASSERT_EQ(::mkfifo(home.settingsPath().c_str(), 0600), 0);
    SettingsFile f;
    EXPECT_EQ(f.load(), SettingsFile::Status::Unreadable);
    f.setInt("music", 1);
    EXPECT_FALSE(f.save());
    // Replacing the path by a rename would succeed on a FIFO and destroy it, so save() has to
    // refuse before that step.
    EXPECT_TRUE(std::filesystem::is_fifo(home.settingsPath()));
    std::filesystem::remove(home.settingsPath());

    // A settings file kept elsewhere through a link is read through it and merged.
    std::string real = home.root() + "/dotfiles-settings.ini";
    TestTempHome::WriteAll(real, "username=\"linked\"\n");
    std::filesystem::create_symlink(real, home.settingsPath());
    SettingsFile g;
    EXPECT_EQ(g.load(), SettingsFile::Status::Ok);
    EXPECT_EQ(g.getString("username"), "linked");
    g.setInt("music", 2);
    ASSERT_TRUE(g.save());
    SettingsFile h;
    h.load();
    EXPECT_EQ(h.getString("username"), "linked");
    EXPECT_EQ(h.getInt("music"), 2);
}
