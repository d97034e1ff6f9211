/*
 * Tests how options, login, top score and game setup are loaded from and saved to one settings
 * file. The options live in globals, so the fixture resets them around each test and gives each
 * test its own temporary home. Tests usually save, reset the globals and load again, so that a
 * value can have come only from the file, or open the file directly through platform::SettingsFile
 * to check the stored names. Each group has its own load and save functions, and a save must leave
 * the other groups' entries in place.
 */
#include "framework/Settings.h"
#include "platform/MessageBox.h"
#include "platform/ProtectedData.h"
#include "platform/SettingsFile.h"

#include "platform/TestTempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Each test starts with initial values and its own empty config and data folders.
class Settings : public ::testing::Test {
protected:
    // The options are globals and outlive a test, so values left by one test would otherwise leak
    // into the next.
    void SetUp() override { ResetSettingsToDefaults(); }
    void TearDown() override
    {
        ResetSettingsToDefaults();
        // The query is a plain function pointer held outside the fixture; left set, it would make
        // later IsSoundOn results depend on gRotatingMatch.
        SetRotatingMatchQuery(nullptr);
    }
    // As a member it is built before SetUp and destroyed after TearDown, so the temporary folders
    // cover the whole test.
    TestTempHome home;
};

// Ties a stored name to the global it fills, so one table drives the default, save and load
// checks. A new option needs a row here to be covered by them.
struct Option {
    const char* name;
    int32_t* global;
    int32_t initial;
    int32_t other; // a valid value different from the initial one
};

const Option kOptions[] = {
    {"CameraMode", &gCameraMode, 0, 3},       {"Background", &gBackground, 1, 2},
    {"Multithreading", &gMultithreading, 0, 1}, {"ShadowRing", &gShadowRing, 0, 1},
    {"MotionBlur", &gMotionBlur, 0, 1},       {"DisplayMode", &gDisplayMode, 1, 0},
    {"VertexProcessing", &gVertexProcessing, 0, 1}, {"ballType", &gBallType, 0, 3},
    {"music", &gMusic, 0, 2},                 {"rotationMusic", &gRotationMusic, 0, 1},
    {"controlQues", &gControlQues, 0, 1},     {"notifyPlayerEntry", &gNotifyPlayerEntry, 0, 2},
    {"perspective", &gPerspective, 0, 1},     {"clientNetworkPort", &gClientNetworkPort, 0, 28001},
    {"askCameraMode", &gAskCameraMode, 1, 0},
};

// The query takes no arguments, so the test steers its answer through this variable.
bool gRotatingMatch = false;
bool RotatingMatch() { return gRotatingMatch; }

} // namespace

TEST_F(Settings, FirstRunWithNothingStoredGivesTheInitialOptions)
{
    EXPECT_EQ(LoadSettings(), kSettingsNotFound);
    for (const Option& o : kOptions)
        EXPECT_EQ(*o.global, o.initial) << o.name;
    EXPECT_TRUE(IsCameraModeNormalOrCloseUp());
    EXPECT_FALSE(IsCameraModeCloseUp());
    EXPECT_TRUE(IsBackgroundShown());
    EXPECT_FALSE(IsBackgroundFullDetail());
    EXPECT_TRUE(IsFullScreen());
    EXPECT_FALSE(IsSoftwareVertexProcessing());
    EXPECT_FALSE(IsMultithreadingOn());
    // For several options a stored 0 means on: shadow ring, motion blur, control ques and rotation
    // music all start at 0 and read as on, while multithreading at 0 reads as off.
    EXPECT_TRUE(IsShadowRingOn());
    EXPECT_TRUE(IsMotionBlurOn());
    EXPECT_TRUE(IsControlQuesOn());
    EXPECT_TRUE(IsMusicOn());
    EXPECT_TRUE(IsSoundOn());
    EXPECT_TRUE(IsRotationMusicOn());
    EXPECT_FALSE(IsNotifyOnInvite());
    EXPECT_EQ(GetClientNetworkPort(), 0);
    EXPECT_TRUE(IsAskCameraModeOn());
    EXPECT_EQ(GetBallType(), 0);
    // The active copies are what IsFullScreen and IsSoftwareVertexProcessing follow; gDisplayMode
    // and gVertexProcessing hold the choice to be stored.
    EXPECT_EQ(gActiveDisplayMode, 1);
    EXPECT_EQ(gActiveVertexProcessing, 0);
    EXPECT_FALSE(std::filesystem::exists(home.settingsPath())); // loading writes nothing
}

TEST_F(Settings, EveryOptionRoundTripsUnderItsOwnName)
{
    for (const Option& o : kOptions)
        *o.global = o.other;
    SaveSettings();
    // Reading the file by name, without LoadSettings, catches an option stored under the wrong
    // name. A plain round trip would still pass if saving and loading shared the mistake.
    platform::SettingsFile file;
    ASSERT_EQ(file.load(), platform::SettingsFile::Status::Ok);
    for (const Option& o : kOptions)
        EXPECT_EQ(file.getInt(o.name), o.other) << o.name;

    ResetSettingsToDefaults();
    EXPECT_EQ(LoadSettings(), kSettingsOk);
    for (const Option& o : kOptions)
        EXPECT_EQ(*o.global, o.other) << o.name;
    // Loading also copies the stored choices into the active values.
    EXPECT_EQ(gActiveDisplayMode, 0);
    EXPECT_EQ(gActiveVertexProcessing, 1);
}

TEST_F(Settings, DisplayModeChangeTakesEffectAtTheNextStart)
{
    LoadSettings();
    gDisplayMode = 0; // "windowed", accepted in the options dialog
    SaveSettings();
    // The new choice is stored but the active value is still 1, so this run stays full screen.
    EXPECT_TRUE(IsFullScreen());
    gVertexProcessing = 1;
    EXPECT_FALSE(IsSoftwareVertexProcessing());
    LoadSettings(); // next start
    EXPECT_FALSE(IsFullScreen());
}

TEST_F(Settings, OutOfRangeOrDamagedValuesReadAsInitial)
{
    // Mixes values outside their range with values of the wrong type: a quoted string and a hex
    // blob where integers are expected. Each must be rejected alone, without spoiling the rest of
    // the file.
    TestTempHome::WriteAll(home.settingsPath(),
                           "CameraMode=7\nBackground=-1\nballType=4\nmusic=3\nclientNetworkPort=70000\n"
                           "notifyPlayerEntry=\"2\"\nperspective=hex:01\nShadowRing=1\naskCameraMode=5\n"
                           "AIDifficulty=3\nCourt=6\nGameWait=2\n");
    EXPECT_EQ(LoadSettings(), kSettingsOk);
    EXPECT_EQ(gCameraMode, 0);
    EXPECT_EQ(gBackground, 1);
    EXPECT_EQ(gBallType, 0);
    EXPECT_EQ(gMusic, 0);
    EXPECT_EQ(gClientNetworkPort, 0);
    EXPECT_EQ(gNotifyPlayerEntry, 0);
    EXPECT_EQ(gPerspective, 0);
    EXPECT_EQ(gShadowRing, 1); // the one good value is taken
    // Unlike the ranged options above, askCameraMode takes 5 as it stands.
    EXPECT_EQ(gAskCameraMode, 5);

    GameSetupValues setup;
    setup.court = 1;
    EXPECT_EQ(LoadGameSetup(setup), kSettingsOk);
    // The stored court of 6 is refused, which leaves the caller's value in place; gameWait from
    // the same file is still taken.
    EXPECT_EQ(setup.court, 1);
    EXPECT_EQ(setup.gameWait, 2);
    EXPECT_EQ(gAIDifficulty, 0);
}

TEST_F(Settings, GarbageOrTruncatedFileReadsAsDefaults)
{
    // The first text needs an explicit length because it begins with a zero byte, which would
    // otherwise end it at once. The third has one complete line ahead of the damaged one.
    const std::string files[] = {
        std::string("\x00\x01\xff\xfe\x80garbage\x00\n=\n", 17),
        "CameraMode=",
        "CameraMode=4\nusername=\"trunc",
        std::string(300, '='),
    };
    for (const std::string& text : files) {
        ResetSettingsToDefaults();
        TestTempHome::WriteAll(home.settingsPath(), text);
        LoadSettings();
        // A complete line before the damage still counts: CameraMode=4 is taken although the
        // username after it is cut off.
        if (text.rfind("CameraMode=4", 0) == 0)
            EXPECT_EQ(gCameraMode, 4);
        else
            EXPECT_EQ(gCameraMode, 0);
        EXPECT_EQ(gBackground, 1);
        EXPECT_EQ(gDisplayMode, 1);
        // Login and top score have no globals; they fill the caller's variables, which must keep
        // their contents when nothing usable is stored.
        std::string name = "keep", password = "keep";
        LoadLogin(name, password);
        EXPECT_EQ(name, "keep");
        EXPECT_EQ(password, "keep");
        std::string top = "t";
        int32_t score = 9;
        LoadTopScore(top, score);
        EXPECT_EQ(score, 9);
    }
}

TEST_F(Settings, InterruptedSaveLosesNothing)
{
    gCameraMode = 3;
    SaveSettings();
    SaveLogin("dora", "pw-1");
    // What a crash between writing and renaming leaves: a half-written temp file.
    TestTempHome::WriteAll(home.settingsPath() + ".tmp", "CameraMode=1\nusername=\"ev");
    // Clearing the globals first means the 3 expected below must come from the settings file and
    // not from memory; the leftover temp file holds 1.
    ResetSettingsToDefaults();
    LoadSettings();
    EXPECT_EQ(gCameraMode, 3);
    std::string name, password;
    LoadLogin(name, password);
    EXPECT_EQ(name, "dora");
    EXPECT_EQ(password, "pw-1");
    // The next save goes through and still keeps everything.
    gMusic = 1;
    // The leftover temp file must neither block this save nor have its contents merged into the
    // result.
    SaveSettings();
    ResetSettingsToDefaults();
    LoadSettings();
    EXPECT_EQ(gCameraMode, 3);
    EXPECT_EQ(gMusic, 1);
    LoadLogin(name, password);
    EXPECT_EQ(name, "dora");
}

TEST_F(Settings, SavingOneGroupKeepsTheOthers)
{
    // The saves run one after another on the same file, so each has to carry over the entries
    // written before it.
    SaveLogin("alice", "s3cret");
    SaveTopScore("alice", 150);
    GameSetupValues setup;
    setup.court = 3;
    setup.myWager = 500;
    // The second argument asks for the wagers to be stored as well.
    SaveGameSetup(setup, true);
    gCameraMode = 2;
    SaveSettings(); // writes only the options

    std::string name, password, top;
    int32_t score = 0;
    LoadLogin(name, password);
    LoadTopScore(top, score);
    GameSetupValues loaded;
    LoadGameSetup(loaded);
    EXPECT_EQ(name, "alice");
    EXPECT_EQ(password, "s3cret");
    EXPECT_EQ(top, "alice");
    EXPECT_EQ(score, 150);
    EXPECT_EQ(loaded.court, 3);
    EXPECT_EQ(loaded.myWager, 500);

    // And the other way round: the login save leaves options alone.
    SaveLogin("bob", "pw");
    // With the camera mode back at 0, a 2 after loading proves that the login save kept the
    // option.
    ResetSettingsToDefaults();
    LoadSettings();
    EXPECT_EQ(gCameraMode, 2);
}

TEST_F(Settings, BackgroundLoweredForThisRunIsNeverSaved)
{
    gBackground = 0; // full detail chosen
    SaveSettings();
    // The lowering applies on top of gBackground and does not change it, so a later save still
    // stores the user's choice of 0.
    SetBackgroundMediumDetail();
    EXPECT_TRUE(IsBackgroundShown());
    EXPECT_FALSE(IsBackgroundFullDetail());
    SetBackgroundNone();
    EXPECT_FALSE(IsBackgroundShown());
    SetBackgroundMediumDetail(); // never raises it back within the run
    EXPECT_FALSE(IsBackgroundShown());

    // Used here because it saves the options as a side effect: if the lowered detail could reach
    // the file, this save would write it.
    SetCameraModeSelectiveA(); // saves the options
    platform::SettingsFile file;
    file.load();
    EXPECT_EQ(file.getInt("Background"), 0);
    EXPECT_EQ(file.getInt("CameraMode"), 2);
    EXPECT_EQ(gBackground, 0);
}

TEST_F(Settings, CameraChooserSettersSaveAtOnce)
{
    struct Case {
        void (*set)();
        const char* name;
        int32_t value;
    } cases[] = {
        {SetCameraModeSelectiveA, "CameraMode", 2},
        {SetCameraModeNormal, "CameraMode", 0},
        {DisableAskCameraMode, "askCameraMode", 0},
    };
    for (const Case& c : cases) {
        c.set();
        // A fresh object per case reads what is on disk at that moment, with no call to
        // SaveSettings in between.
        platform::SettingsFile file;
        file.load();
        EXPECT_EQ(file.getInt(c.name), c.value) << c.name;
    }
    EXPECT_FALSE(IsAskCameraModeOn());
}

TEST_F(Settings, DerivedGetters)
{
    struct Case {
        int32_t perspective, camera;
        float distance, fov;
    } cases[] = {
        {1, 1, 2.0f, 0.62831855f}, {1, 0, 2.8f, 0.62831855f}, {1, 3, 2.8f, 0.62831855f},
        {0, 1, 1.6f, 0.7853982f},  {0, 0, 2.24f, 0.7853982f}, {0, 4, 2.24f, 0.7853982f},
    };
    // Camera mode 1 is the close-up; the other modes tried here stand 1.4 times as far away, 2.0
    // to 2.8 and 1.6 to 2.24. Perspective 1 pairs the longer distances with a view of 36 degrees
    // instead of 45.
    for (const Case& c : cases) {
        gPerspective = c.perspective;
        gCameraMode = c.camera;
        EXPECT_FLOAT_EQ(GetCameraDistance(), c.distance);
        EXPECT_FLOAT_EQ(GetFieldOfView(), c.fov);
    }

    SetRotatingMatchQuery(RotatingMatch);
    // music x rotationMusic x (match on a rotating court)
    struct Sound {
        int32_t music, rotationMusic;
        bool rotating, soundOn;
    } sounds[] = {
        {0, 0, false, true}, {0, 0, true, false}, {0, 1, true, true},  {1, 0, false, true},
        {1, 0, true, false}, {1, 1, true, true},  {2, 0, false, false}, {2, 1, true, false},
    };
    // Music 2 silences sound in both its rows. Otherwise sound is off just when the match is
    // rotating and rotationMusic is 0.
    for (const Sound& s : sounds) {
        gMusic = s.music;
        gRotationMusic = s.rotationMusic;
        gRotatingMatch = s.rotating;
        EXPECT_EQ(IsSoundOn(), s.soundOn) << s.music << s.rotationMusic << s.rotating;
    }
    gRotatingMatch = false;

    gCameraMode = 3;
    EXPECT_TRUE(IsCameraModeSelective());
    EXPECT_TRUE(IsCameraModeSelectiveB());
    EXPECT_FALSE(IsCameraModeSelectiveA());
    // The two notify getters test for different values: 1 means invitations and 2 means player
    // entry, so at 1 the second getter is false.
    gNotifyPlayerEntry = 1;
    EXPECT_TRUE(IsNotifyOnInvite());
    EXPECT_FALSE(IsNotifyOnPlayerEntry());
    gNotifyPlayerEntry = 2;
    EXPECT_TRUE(IsNotifyOnPlayerEntry());
    gMultithreading = 2; // on means exactly 1
    EXPECT_FALSE(IsMultithreadingOn());
}

TEST_F(Settings, TopScoreKeepsTheBestScoreAndTheLastName)
{
    struct Case {
        // An empty value means that the score entry is absent before the call, or, in after, that
        // the call writes no score.
        std::optional<int32_t> stored;
        int32_t score;
        std::optional<int32_t> after;
    } cases[] = {
        {150, 120, 150}, {150, 200, 200}, {std::nullopt, -5, std::nullopt}, {std::nullopt, 0, std::nullopt},
        {std::nullopt, 1, 1}, {-10, 0, 0}, {-10, -3, std::nullopt},
    };
    // The rows fit one rule: a score is written if it beats the stored one, with a missing entry
    // counting as 0, and is not negative. So 0 replaces -10, but -3 does not, although it is
    // higher.
    for (const Case& c : cases) {
        // Starting without a file keeps one case's score from becoming the next case's stored
        // value.
        std::filesystem::remove(home.settingsPath());
        if (c.stored) {
            platform::SettingsFile seed;
            seed.setInt("topscoreScore", *c.stored);
            seed.save();
        }
        SaveTopScore("zed", c.score);
        platform::SettingsFile file;
        file.load();
        // The name is replaced even when the score is not, so it names the last player and not
        // necessarily the one who holds the score.
        EXPECT_EQ(file.getString("topscoreName"), "zed");
        // When no write is expected, the entry must equal what was stored before, including being
        // absent.
        EXPECT_EQ(file.getInt("topscoreScore"), c.after ? c.after : c.stored) << c.score;
    }
}

TEST_F(Settings, GameSetupWritesWagersOnlyWhenAskedAndNotNegative)
{
    struct Case {
        bool saveWagers;
        int32_t my, opp;
        bool myWritten, oppWritten;
    } cases[] = {
        {true, 100, 200, true, true}, {true, 100, -1, true, false}, {true, -1, 0, false, true},
        {false, 100, 200, false, false},
    };
    // A wager of -1 is skipped, but 0 is a real amount and is written, as the third row shows for
    // the opponent.
    for (const Case& c : cases) {
        std::filesystem::remove(home.settingsPath());
        GameSetupValues setup;
        setup.myWager = c.my;
        setup.oppWager = c.opp;
        setup.court = 5;
        setup.drag = 2;
        setup.rules = 1;
        setup.gravity = 1;
        setup.rotation = 1;
        setup.maxScore = 2;
        setup.gameWait = 3;
        // The AI difficulty is not part of the setup record, yet SaveGameSetup and LoadGameSetup
        // carry it along with the other entries.
        SetAIDifficulty(2);
        SaveGameSetup(setup, c.saveWagers);
        platform::SettingsFile file;
        file.load();
        EXPECT_EQ(file.getInt("MyWager").has_value(), c.myWritten);
        EXPECT_EQ(file.getInt("OppWager").has_value(), c.oppWritten);

        // Set to something else, so the 2 expected below can come only from the file.
        SetAIDifficulty(0);
        GameSetupValues back;
        // -7 marks the wagers as untouched: it survives the load when the entry was not stored.
        back.myWager = -7;
        back.oppWager = -7;
        EXPECT_EQ(LoadGameSetup(back), kSettingsOk);
        EXPECT_EQ(back.myWager, c.myWritten ? c.my : -7);
        EXPECT_EQ(back.oppWager, c.oppWritten ? c.opp : -7);
        EXPECT_EQ(back.court, 5);
        EXPECT_EQ(back.drag, 2);
        EXPECT_EQ(back.rules, 1);
        EXPECT_EQ(back.gravity, 1);
        EXPECT_EQ(back.rotation, 1);
        EXPECT_EQ(back.maxScore, 2);
        EXPECT_EQ(back.gameWait, 3);
        EXPECT_EQ(GetAIDifficulty(), 2);
    }
    // Nothing stored: nothing changes.
    std::filesystem::remove(home.settingsPath());
    GameSetupValues untouched;
    untouched.court = 4;
    EXPECT_EQ(LoadGameSetup(untouched), kSettingsNotFound);
    EXPECT_EQ(untouched.court, 4);
    // 1 is the record's own default, which a load that finds nothing must leave alone.
    EXPECT_EQ(untouched.gameWait, 1);
}

TEST_F(Settings, StoredStringsKeepAtMost259Bytes)
{
    struct Case {
        size_t length;
        bool read;
        size_t expected;
    } cases[] = {{0, true, 0}, {259, true, 259}, {260, true, 259}, {261, false, 0}};
    // There are two limits: 260 bytes are still read but cut to 259, while 261 bytes are refused
    // and the caller keeps "old".
    for (const Case& c : cases) {
        platform::SettingsFile seed;
        seed.setString("username", std::string(c.length, 'n'));
        // The explicit length of 5 stores the zero byte and the text after it; without it the
        // string would already end at "ab" before being saved.
        seed.setString("topscoreName", std::string("ab\0cd", 5));
        ASSERT_TRUE(seed.save());
        std::string name = "old", password;
        LoadLogin(name, password);
        EXPECT_EQ(name, c.read ? std::string(c.expected, 'n') : "old") << c.length;
        std::string top;
        int32_t score = 0;
        LoadTopScore(top, score);
        EXPECT_EQ(top, "ab"); // the text ends at its first zero byte
    }
}

TEST_F(Settings, PasswordIsNeverStoredInTheClear)
{
    const std::string password = "Zebra-Quartz-8841";
    // A distinctive text is used so that a match in a file cannot be an accident.
    SaveLogin("alice", password);
    // Not in the settings file, nor anywhere under the config or data folders.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root())) {
        // The walk also yields directories, which cannot be read as files.
        if (entry.is_regular_file()) {
            EXPECT_EQ(TestTempHome::ReadAll(entry.path()).find(password), std::string::npos) << entry.path();
        }
    }
    // Loading it back shows that the password was stored in a form that can be recovered, not
    // merely left out.
    std::string name, loaded;
    EXPECT_EQ(LoadLogin(name, loaded), kSettingsOk);
    EXPECT_EQ(name, "alice");
    EXPECT_EQ(loaded, password);
}

TEST_F(Settings, PasswordSealedWithAnotherKeyIsNotRecovered)
{
    SaveLogin("alice", "first-secret");
    // The same file under another user's key.
    home.switchData(home.root() + "/other-user");
    std::string name, password = "unchanged";
    // A password that cannot be unsealed does not fail the load: the name is still delivered, the
    // status is Ok and the password argument keeps its old value.
    EXPECT_EQ(LoadLogin(name, password), kSettingsOk);
    EXPECT_EQ(name, "alice");
    EXPECT_EQ(password, "unchanged");
    // A damaged blob fails the same way.
    home.switchData(home.data());
    // The original data folder is back in place, so here the blob itself is the cause and not the
    // key.
    TestTempHome::WriteAll(home.settingsPath(), "username=\"alice\"\npassword=hex:01deadbeef\n");
    password = "unchanged";
    LoadLogin(name, password);
    EXPECT_EQ(password, "unchanged");
}

TEST_F(Settings, PlainPasswordIsTakenOnceAndSealedAtOnce)
{
    TestTempHome::WriteAll(home.settingsPath(), "username=\"old\"\npassword=\"plain-pass-77\"\nCameraMode=1\n");
    std::string name, password;
    // This load also rewrites the file: the plain password is replaced by its sealed form without
    // a separate call to SaveLogin.
    EXPECT_EQ(LoadLogin(name, password), kSettingsOk);
    EXPECT_EQ(name, "old");
    EXPECT_EQ(password, "plain-pass-77");
    std::string text = TestTempHome::ReadAll(home.settingsPath());
    EXPECT_EQ(text.find("plain-pass-77"), std::string::npos);
    // The rewrite keeps entries that do not belong to the login.
    EXPECT_NE(text.find("CameraMode=1"), std::string::npos);
    std::string again;
    // The second load goes through the sealed form and must give the same text.
    LoadLogin(name, again);
    EXPECT_EQ(again, "plain-pass-77");
}

TEST_F(Settings, UnwritableFolderShowsTheMessageAndKeepsTheFile)
{
    SaveLogin("alice", "pw");
    std::string before = TestTempHome::ReadAll(home.settingsPath());
    // A non-empty directory under the temp file's name makes opening that file for writing fail.
    // Unlike permission bits, this also works when the tests run as root.
    std::filesystem::create_directories(home.settingsPath() + ".tmp/blocker");
    // Records the message boxes instead of displaying them, so the test can read the text and does
    // not wait for a click.
    platform::ScriptedMessageBoxes boxes;
    gCameraMode = 4;
    SaveSettings();
    // An assertion and not an expectation, because the lines below index the first box.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, L"Could not create the registry key.");
    EXPECT_EQ(boxes.shown()[0].caption, L"");
    EXPECT_EQ(boxes.shown()[0].type, MB_OK);
    // The failed save stopped at the temp file, so the old contents, login included, are unchanged
    // byte for byte.
    EXPECT_EQ(TestTempHome::ReadAll(home.settingsPath()), before);
}

namespace {

// The shape of the match layer's invitation, as the game setup dialog hands it over.
struct FakeCoin {
    int32_t amount = 0;
};
struct FakeParty {
    FakeCoin wager;
};
// SaveGameSetup and LoadGameSetup accept this record as well as GameSetupValues, although the
// wagers are nested and the choices are single bytes here. Renaming a member would break that.
struct FakeInvite {
    FakeParty sender, receiver;
    uint8_t court = 0, drag = 0, rules = 0, gravity = 0, rotation = 0, maxScore = 0, gameWait = 1;
};

} // namespace

TEST_F(Settings, GameSetupOnAnInvitationRecord)
{
    FakeInvite invite;
    invite.sender.wager.amount = 250;
    invite.receiver.wager.amount = -1;
    invite.court = 4;
    // Differs from the record's default of 1, so the 0 read back must have been stored and loaded.
    invite.gameWait = 0;
    SaveGameSetup(invite, true);

    FakeInvite back;
    back.receiver.wager.amount = 77;
    EXPECT_EQ(LoadGameSetup(back), kSettingsOk);
    EXPECT_EQ(back.sender.wager.amount, 250);
    EXPECT_EQ(back.receiver.wager.amount, 77); // never written: left as it was
    EXPECT_EQ(back.court, 4);
    EXPECT_EQ(back.gameWait, 0);
}
