// The sound manager on a real OpenAL device (wave writer) with synthesised sound files.

#include "TestSkip.h"
#include "framework/SoundManager.h"

#include "framework/Settings.h"
#include "netlib/Log.h"

#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

using namespace soundtest;

namespace {

// Evaluated during static initialisation, so the OpenAL environment variables are set before a
// test body can create a sound manager. Tests assert it to stop early if the setup failed.
const bool kConfigured = ConfigureWaveOutput();
// The data folder the build made, before any test points elsewhere.
// Tests run in the binary folder, beside the data.
const std::string kShippedData = [] {
    // A non-empty environment variable wins; otherwise the working directory counts if it holds
    // orbisk.ini. It has to be captured here because SetUp() overwrites the same variable. An
    // empty result makes the shipped-data test skip.
    const char* d = std::getenv("KORVANA_DATA_DIR");
    if (d && *d)
        return std::string(d);
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return !ec && std::filesystem::exists(cwd / "orbisk.ini") ? cwd.string() : std::string();
}();

// The manager takes its queries as plain function pointers, which cannot carry state, so the
// answer lives in a global that SetUp() puts back to false.
bool gRotatingMatch = false;
bool RotatingMatch() { return gRotatingMatch; }
// Reference length for the distance factor: a sound 6 away is half a court off, so a full-court
// loss of 1000 mB becomes -500.
float CourtTwelve() { return 12.0f; }

// Collects log lines for later searching. Tests do nothing but declare one, so it has to exist
// before the call whose messages are checked.
class LogCapture : public TNL::LogConsumer {
public:
    void logString(const char* s) override
    {
        // Playback and fades run beside the test thread, so a message may arrive while the test is
        // searching the list.
        std::lock_guard<std::mutex> l(mutex);
        // Stores a std::string copy, so the caller's buffer need not outlive the call.
        lines.push_back(s);
    }
    // Matches any substring of any line since construction, so callers can quote just the stable
    // part of a message.
    bool contains(const std::string& part)
    {
        std::lock_guard<std::mutex> l(mutex);
        for (auto& line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// A data folder with every effect and track; music tracks are short so that they end.
class SoundManagerTest : public ::testing::Test {
protected:
    // Prepares files and settings but leaves init() to each test, which can first delete, corrupt
    // or replace files. A failed assertion here keeps the test body from running, though
    // TearDown() still does.
    void SetUp() override
    {
        ASSERT_TRUE(kConfigured);
        // One folder per test name, so a test that damages its files does not affect another one
        // in the same process.
        data = Folder() + "/data-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The tones use WriteTone's default rate of 44100 Hz, which the frequency expectations
        // further down are calculated from.
        for (const char* name : {"padStrike", "bounceBot", "bounceTop", "mouseOver", "mouseClickDef", "scoreWin",
                                 "scoreLose", "coin", "playerEntry", "spin", "wake"})
            ASSERT_TRUE(WriteTone(data + "/Sound/" + name + ".wav", 0.2, 441.0));
        // At 0.6 s a track ends well inside the 3 s that waitForEvent() allows by default.
        for (const char* name : {"intro", "lobby", "gameWin", "piano", "bgm-ingame1"})
            ASSERT_TRUE(WriteTone(data + "/Sound/" + name + ".mp3", 0.6, 330.0, 44100, 2, true));
        setenv("KORVANA_DATA_DIR", data.c_str(), 1);
        ResetSettingsToDefaults();
        gRotatingMatch = false;
        SetRotatingMatchQuery(&RotatingMatch);
        // Sets one bit per finished track and does nothing else. Acting on the event is left to
        // the test, which calls onMusicEvent() itself and can therefore look at the state before
        // and after. The atomic lets the notification come from another thread.
        sm.setMusicEventNotify([this](uint32_t track) { events.fetch_or(1u << track); });
    }
    void TearDown() override
    {
        // Must come before the members are destroyed: events is declared after sm and so dies
        // first, while the notify callback still refers to it. Tests that shut down themselves
        // make this a second call, which has to be harmless.
        sm.shutdown();
        SetRotatingMatchQuery(nullptr);
        ResetSettingsToDefaults();
    }

    // Polls every 10 ms and returns as soon as the track's bit is set. The bit is not cleared, so
    // a test waiting for a second completion must reset events first. The track number must be
    // below 32 for the shift.
    bool waitForEvent(uint32_t track, int timeoutMs = 3000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            if (events.load() & (1u << track))
                return true;
            SleepMs(10);
        }
        return false;
    }

    std::string data;
    SoundManager sm;
    std::atomic<uint32_t> events{0};
};

TEST_F(SoundManagerTest, InitLoadsEveryEffectAndTrack)
{
    sm.init();
    for (uint32_t i = 0; i < kSoundEffectCount; ++i)
        EXPECT_NE(sm.effectSound(i), nullptr) << i;
    // Effects 4 to 7 share one file. The paths keep their Windows form, although SetUp() wrote the
    // files with forward slashes.
    for (uint32_t i = 4; i < 8; ++i)
        EXPECT_EQ(sm.effectPath(i), L".\\Sound\\mouseClickDef.wav");
    // In DirectSound this flag keeps a buffer audible when the application loses focus, which the
    // wake sound needs and the pad strike must not have.
    EXPECT_TRUE(sm.effectSound(kSfxWake)->flags() & DSBCAPS_GLOBALFOCUS);
    EXPECT_FALSE(sm.effectSound(kSfxPadStrike)->flags() & DSBCAPS_GLOBALFOCUS);
    for (uint32_t t = 0; t < kMusicTrackCount; ++t)
        EXPECT_TRUE(sm.hasTrack(t)) << t;
    // The lower limit behind the refused rates in the positional test, where a computed frequency
    // under 100 Hz is not applied.
    EXPECT_EQ(sm.caps().minSecondarySampleRate, 100u);
}

TEST_F(SoundManagerTest, MissingAndCorruptFilesAreLoggedAndSkipped)
{
    std::filesystem::remove(data + "/Sound/coin.wav");
    std::filesystem::remove(data + "/Sound/lobby.mp3");
    {
        // The RIFF and WAVE marks are in place but no valid chunk follows, so the file gets past a
        // signature check and fails in parsing.
        std::ofstream f(data + "/Sound/spin.wav", std::ios::binary | std::ios::trunc);
        f << "RIFF....WAVEjunkjunkjunk";
    }
    {
        std::ofstream f(data + "/Sound/piano.mp3", std::ios::binary | std::ios::trunc);
        // Bytes of 0xff resemble an MPEG sync pattern but form no valid frame header, so the
        // decoder finds nothing to play.
        f << std::string(64, '\xff');
    }
    LogCapture log;
    sm.init();
    EXPECT_EQ(sm.effectSound(kSfxCoin), nullptr);
    EXPECT_EQ(sm.effectSound(kSfxSpin), nullptr);
    EXPECT_NE(sm.effectSound(kSfxScoreWin), nullptr);
    EXPECT_FALSE(sm.hasTrack(kMusicLobby));
    EXPECT_FALSE(sm.hasTrack(kMusicPiano));
    // The log names the table index: 10 is the deleted coin file, 12 the corrupt spin file.
    EXPECT_TRUE(log.contains("effect 10 skipped"));
    EXPECT_TRUE(log.contains("effect 12 skipped"));
    EXPECT_TRUE(log.contains("music track 1 skipped"));
    // The empty slots and tracks are simply silent.
    sm.playEffect(kSfxCoin);
    sm.updateSpin(kSfxSpin, 1.0f, 800.0f);
    sm.playMusic(kMusicLobby, true, true);
    sm.fadeMusic(kMusicLobby);
    sm.onMusicEvent(kMusicLobby);
    EXPECT_FALSE(sm.isMusicPlaying(kMusicLobby));
    EXPECT_EQ(sm.runningFades(), 0);
}

TEST_F(SoundManagerTest, EffectsFollowTheSoundSetting)
{
    // Effects play for gMusic 0 and 1 and are silent for 2. During a rotating match gRotationMusic
    // must be set as well, and it cannot override gMusic 2, as the last row shows.
    struct Case {
        int music;
        int rotationMusic;
        bool rotatingMatch;
        bool plays;
    } cases[] = {
        {0, 0, false, true}, {1, 0, false, true},  {2, 0, false, false},
        {0, 0, true, false}, {0, 1, true, true},   {2, 1, true, false},
    };
    sm.init();
    for (const Case& c : cases) {
        gMusic = c.music;
        gRotationMusic = c.rotationMusic;
        gRotatingMatch = c.rotatingMatch;
        // The tone lasts 0.2 s, longer than a pass of this loop, so without the stop a sound from
        // the previous case would pass for a new one.
        sm.effectSound(kSfxScoreWin)->stop();
        sm.playEffect(kSfxScoreWin);
        EXPECT_EQ(sm.effectSound(kSfxScoreWin)->isSoundPlaying(), c.plays)
            << c.music << " " << c.rotationMusic << " " << c.rotatingMatch;
    }
    // Indices past the table play nothing and do not crash.
    sm.playEffect(kSoundEffectCount);
    sm.playPositional(99, 1.0f, 1.0f);
    sm.updateSpin(99, 1.0f, 1.0f);
}

bool gActive = true;
bool Active() { return gActive; }

TEST_F(SoundManagerTest, OnlyTheWakeSoundIsHeardInTheBackground)
{
    sm.init();
    sm.setActiveQuery(&Active);
    // The query is asked on each call, so flipping the flag takes effect without registering it
    // again.
    gActive = false;
    sm.playEffect(kSfxCoin);
    sm.playPositional(kSfxPadStrike, 1.0f, 8.0f);
    sm.updateSpin(kSfxSpin, 0.0f, 800.0f);
    sm.playEffect(kSfxWake);
    EXPECT_FALSE(sm.effectSound(kSfxCoin)->isSoundPlaying());
    EXPECT_FALSE(sm.effectSound(kSfxPadStrike)->isSoundPlaying());
    EXPECT_FALSE(sm.effectSound(kSfxSpin)->isSoundPlaying());
    EXPECT_TRUE(sm.effectSound(kSfxWake)->isSoundPlaying());
    gActive = true;
    // The update refused in the background started nothing, so the loop begins with this next
    // update.
    sm.updateSpin(kSfxSpin, 0.0f, 800.0f);
    EXPECT_TRUE(sm.effectSound(kSfxSpin)->isSoundPlaying());
    // Losing the focus silences the running spin loop at its next update.
    gActive = false;
    sm.updateSpin(kSfxSpin, 0.0f, 800.0f);
    EXPECT_FALSE(sm.effectSound(kSfxSpin)->isSoundPlaying());
}

TEST_F(SoundManagerTest, MusicStartsByTrackSettingAndForce)
{
    // With gMusic 0 the intro plays; with 1 the intro is refused while piano and win music still
    // play; with 2 nothing starts unless forced. Force wins over each setting.
    struct Case {
        int music;
        uint32_t track;
        bool force;
        bool plays;
    } cases[] = {
        {0, kMusicIntro, false, true},   {1, kMusicIntro, false, false}, {1, kMusicPiano, false, true},
        {1, kMusicGameWin, false, true}, {1, kMusicInGame, true, true},  {2, kMusicPiano, false, false},
        {2, kMusicInGame, true, true},   {2, kMusicIntro, false, false},
    };
    sm.init();
    sm.setFadeTiming(0, 1); // between cases a fade stops a track at once
    for (const Case& c : cases) {
        for (uint32_t t = 0; t < kMusicTrackCount; ++t)
            if (sm.isMusicPlaying(t))
                sm.fadeMusic(t);
        // Fades run on their own threads, so the stop has to be awaited before the next case
        // checks what is playing.
        sm.waitForFades();
        gMusic = c.music;
        sm.playMusic(c.track, c.force, true);
        EXPECT_EQ(sm.isMusicPlaying(c.track), c.plays) << c.music << " track " << c.track;
        if (c.plays) {
            EXPECT_TRUE(sm.loopFlag(c.track));
            // Volumes are in hundredths of a decibel: the win and piano tracks start at full
            // level, the others 10 dB lower.
            EXPECT_EQ(sm.musicVolume(c.track), c.track == kMusicGameWin || c.track == kMusicPiano ? 0 : -1000);
        }
    }
    sm.playMusic(kMusicTrackCount, true, true); // no such track
}

TEST_F(SoundManagerTest, RunningTrackIsNotRestarted)
{
    sm.init();
    sm.playMusic(kMusicLobby, false, true);
    ASSERT_TRUE(sm.isMusicPlaying(kMusicLobby));
    // Asks for no looping. If the call restarted the track or touched its state, the loop flag
    // checked next would be false.
    sm.playMusic(kMusicLobby, false, false);
    EXPECT_TRUE(sm.loopFlag(kMusicLobby));
}

TEST_F(SoundManagerTest, CompletionLoopsOrStopsTheTrack)
{
    sm.init();
    sm.playMusic(kMusicIntro, false, true);
    sm.playMusic(kMusicLobby, false, false); // both at once
    ASSERT_TRUE(waitForEvent(kMusicIntro));
    ASSERT_TRUE(waitForEvent(kMusicLobby));
    // At the end the tracks still count as running until their events are handled.
    EXPECT_TRUE(sm.isMusicPlaying(kMusicLobby));
    // Handling the event is what decides: the intro was started with looping and begins again, the
    // lobby track without it and stops.
    sm.onMusicEvent(kMusicIntro);
    sm.onMusicEvent(kMusicLobby);
    EXPECT_TRUE(sm.isMusicPlaying(kMusicIntro));
    EXPECT_FALSE(sm.isMusicPlaying(kMusicLobby));
    // The looped track really starts over and reaches its end again.
    events = 0;
    EXPECT_TRUE(waitForEvent(kMusicIntro));
}

TEST_F(SoundManagerTest, FadeEndsAtSilenceAndStopsTheTrack)
{
    // A track longer than the whole test, so that only the fade can end it.
    ASSERT_TRUE(WriteTone(data + "/Sound/piano.mp3", 3.0, 330.0, 44100, 2, true));
    {
        sm.init();
        // A 600 ms fade in 20 ms steps, much shorter than the 3 s track.
        sm.setFadeTiming(600, 20);
        sm.playMusic(kMusicPiano, false, true);
        SleepMs(300);
        EXPECT_EQ(sm.runningFades(), 0);
        sm.fadeMusic(kMusicPiano);
        // The loop flag drops as soon as the fade begins, so a completion event during the fade
        // cannot start the track again.
        EXPECT_FALSE(sm.loopFlag(kMusicPiano));
        EXPECT_EQ(sm.runningFades(), 1);
        // Generous bound: a loaded machine may run the fade thread late, never the other way.
        for (int i = 0; i < 500 && sm.isMusicPlaying(kMusicPiano); ++i)
            SleepMs(20);
        EXPECT_FALSE(sm.isMusicPlaying(kMusicPiano));
        EXPECT_LT(sm.musicVolume(kMusicPiano), -1000);
        // Records some 300 ms of silence after the stop, enough to fill the two final windows
        // checked below.
        SleepMs(300);
        sm.shutdown();
    }
    const Recording out = ReadOutput();
    // Levels of 50 ms windows: loud at first, falling, then silence to the end.
    const size_t window = 2205;
    std::vector<double> levels;
    for (size_t at = 0; at + window <= out.frames(); at += window)
        levels.push_back(out.rms(at, at + window));
    ASSERT_GT(levels.size(), 10u);
    const double loudest = *std::max_element(levels.begin(), levels.end());
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, so 0.2 leaves room for MP3
    // and mixing losses.
    EXPECT_GT(loudest, 0.2);
    // Index of the last audible window. It must be under half the loudest level, which tells a
    // gradual fade from an abrupt cut.
    size_t last = 0;
    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i] > 0.002)
            last = i;
    EXPECT_LT(levels[last], loudest * 0.5);
    EXPECT_LT(levels.back(), 1e-4);
    EXPECT_LT(levels[levels.size() - 2], 1e-4);
}

TEST_F(SoundManagerTest, FadeOfAStoppedTrackStartsNoThread)
{
    sm.init();
    sm.fadeMusic(kMusicLobby);
    sm.fadeMusic(kMusicTrackCount);
    EXPECT_EQ(sm.runningFades(), 0);
}

TEST_F(SoundManagerTest, ShutdownDuringAFadeWaitsForIt)
{
    sm.init();
    sm.playMusic(kMusicIntro, false, true);
    sm.playMusic(kMusicInGame, true, true);
    sm.fadeMusic(kMusicIntro); // 3 s
    sm.fadeMusic(kMusicIntro); // two fades of one track may overlap
    sm.fadeMusic(kMusicInGame);
    // Counts fades, not tracks: two on the intro and one on the in-game music.
    EXPECT_EQ(sm.runningFades(), 3);
    auto t0 = std::chrono::steady_clock::now();
    sm.shutdown();
    // The fades would take 3 s by themselves, so finishing within 1 s shows that shutdown() cuts
    // them short.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_FALSE(sm.isInitialized());
    EXPECT_FALSE(sm.hasTrack(kMusicIntro));
    // Anything after shutdown is harmless.
    sm.fadeMusic(kMusicIntro);
    sm.playMusic(kMusicIntro, true, true);
    sm.playEffect(kSfxCoin);
    EXPECT_EQ(sm.runningFades(), 0);
}

TEST(SoundData, ShippedEffectsTracksAndTuningLoad)
{
    ASSERT_TRUE(kConfigured);
    if (kShippedData.empty())
        KORVANA_SKIP_FOR_MISSING("no data folder");
    setenv("KORVANA_DATA_DIR", kShippedData.c_str(), 1);
    // A value no default or shipped file gives, so the 44000 checked below must come from init()
    // loading the tuning.
    gSpinTuning.maxFreqCap = 1;
    SoundManager sm;
    sm.init();
    for (uint32_t i = 0; i < kSoundEffectCount; ++i)
        EXPECT_NE(sm.effectSound(i), nullptr) << i;
    for (uint32_t t = 0; t < kMusicTrackCount; ++t)
        EXPECT_TRUE(sm.hasTrack(t)) << t;
    EXPECT_EQ(gSpinTuning.maxFreqCap, 44000);
    EXPECT_EQ(gSpinTuning.attenAtMaxDistance, -2000);
    sm.shutdown();
}

TEST(FadeStepVolume, MovesInEvenSharesAndLandsOnTheTarget)
{
    // Each step covers 100 ms and moves by the remaining difference divided by the steps left,
    // rounded to the nearest unit: -1000 - 133.3 gives -1133, and -1000 - 2666.7 gives -3667. With
    // 100 ms or less left, the result is the target itself.
    struct Case {
        long current, target, remaining, expected;
    } cases[] = {
        {-1000, -5000, 3000, -1133}, // (-4000) / 30 = -133.3
        {-1000, -5000, 100, -5000},  // one step left
        {-1000, -5000, 99, -5000},   // less than a step: the target
        {-4900, -5000, 2000, -4905}, // -100 / 20 = -5
        {0, -5000, 250, -2000},      // -5000 / 2.5
        {-5000, -5000, 1500, -5000},
        {-1000, -5000, 150, -3667}, // -4000 / 1.5 = -2666.7
    };
    for (const Case& c : cases)
        EXPECT_EQ(FadeStepVolume(c.current, c.target, c.remaining), c.expected)
            << c.current << " " << c.remaining;
}

TEST_F(SoundManagerTest, PositionalVolumeAndFrequencyFollowDistanceAndSpeed)
{
    sm.init();
    sm.setCourtLengthQuery(&CourtTwelve);
    // The numbers fit a strike value of 1 - sqrt(speed / reference), held at 0 above the
    // reference: speed 2 of 8 gives 0.5, speed 3 of 4 gives 0.1340. The rate is (0.9 - 3 * strike)
    // * 44100, so strike 0 gives 39690 and strike 0.5 a negative rate that is refused.
    struct Case {
        uint32_t index;
        float distance, speed;
        long volume, frequency; // frequency 44100 = left as the file's own (not applied)
    } cases[] = {
        {kSfxPadStrike, 6.0f, 8.0f, -500, 39690},    // full strike: only distance
        {kSfxPadStrike, 6.0f, 20.0f, -500, 39690},   // faster than the reference
        {kSfxPadStrike, 0.0f, 2.0f, -1250, 44100},   // strike 0.5: rate below 100 Hz, refused
        {kSfxBounceBot, 12.0f, 4.0f, -1000, 39690},
        {kSfxBounceTop, 0.0f, 3.0f, -134, 21965},    // strike 0.1340: (0.9 - 0.402) * 44100
        {kSfxMouseOver, 50.0f, 1.0f, 0, 39690},      // factors 0: full volume
        {kSfxMouseOver, 50.0f, 0.0f, 0, 44100},      // strike 1: refused rate
    };
    for (const Case& c : cases) {
        CSound* s = sm.effectSound(c.index);
        s->stop();
        // Frequency 0 restores the file's own rate in DirectSound. Without the reset, a refused
        // rate would show the previous case's frequency instead of 44100.
        for (DWORD b = 0; b < 4; ++b)
            s->setBufferFrequency(b, 0);
        sm.playPositional(c.index, c.distance, c.speed);
        EXPECT_EQ(s->bufferVolume(0), c.volume) << c.index << " " << c.distance << " " << c.speed;
        EXPECT_EQ(s->bufferFrequency(0), c.frequency) << c.index << " " << c.distance << " " << c.speed;
        EXPECT_TRUE(s->isBufferPlaying(0));
    }
}

TEST_F(SoundManagerTest, SpinSoundFollowsTheRotation)
{
    {
        // Written before init(), which reads the tuning from the data folder.
        std::ofstream f(data + "/orbisk.ini");
        f << "[spin]\nrpm at sample freq = 800\nmin freq cap = 12000\n";
    }
    sm.init();
    CSound* spin = sm.effectSound(kSfxSpin);
    // The rate is 44100 * rpm / 800, then held within the caps; depth and any distance from the
    // caps lower the volume. At 100 rpm, 5513 Hz is raised to 12000 and costs 6487 * 0.5 = 3244
    // mB. Depth 60 would give about -12000, which stops at -10000.
    struct Case {
        float depth, rpm;
        long volume, frequency;
    } cases[] = {
        {0.0f, 800.0f, 0, 44000},      // 44100 capped to 44000; +10 mB clamped to 0
        {5.0f, 400.0f, -1000, 22050},  // -2000 * 5 / 10
        {-5.0f, 400.0f, -1000, 22050}, // depth counts by size
        {0.0f, 100.0f, -3244, 12000},  // 5513 Hz: 6487 Hz under the cap at 0.5 mB each
        {60.0f, 800.0f, -10000, 44000},
    };
    for (const Case& c : cases) {
        sm.updateSpin(kSfxSpin, c.depth, c.rpm);
        EXPECT_EQ(spin->bufferVolume(0), c.volume) << c.depth << " " << c.rpm;
        EXPECT_EQ(spin->bufferFrequency(0), c.frequency) << c.depth << " " << c.rpm;
        EXPECT_TRUE(spin->isBufferPlaying(0));
        EXPECT_FALSE(spin->isBufferPlaying(1)); // one looping voice, never restarted
    }
    // rpm 0 stops it, even once sounds have been switched off meanwhile.
    gMusic = 2;
    sm.updateSpin(kSfxSpin, 0.0f, 0.0f);
    EXPECT_FALSE(spin->isSoundPlaying());
    sm.updateSpin(kSfxSpin, 0.0f, 800.0f);
    EXPECT_FALSE(spin->isSoundPlaying());
}

TEST(SpinTuning, ReadsTheSevenKeysWithDefaults)
{
    ASSERT_TRUE(kConfigured);
    const std::string path = Folder() + "/tuning.ini";
    {
        // Sets four of the seven keys, so the checks cover values read from the file as well as
        // defaults for absent ones.
        std::ofstream f(path);
        f << "[spin]\natten at max distance = -1500\nrpm at sample freq = 650.5\nmax freq cap = 40000\n"
             "mili-decibels per under freq = 0.25\n";
    }
    LoadSpinTuning(path);
    EXPECT_EQ(gSpinTuning.attenAtMaxDistance, -1500);
    EXPECT_EQ(gSpinTuning.attenAtMinDistance, 0);
    EXPECT_DOUBLE_EQ(gSpinTuning.rpmAtSampleFreq, 650.5);
    EXPECT_EQ(gSpinTuning.maxFreqCap, 40000);
    EXPECT_DOUBLE_EQ(gSpinTuning.milliBelsPerOverFreq, 0.1);
    EXPECT_DOUBLE_EQ(gSpinTuning.milliBelsPerUnderFreq, 0.25);

    // A missing file resets the whole tuning to defaults instead of keeping the values loaded just
    // before.
    LoadSpinTuning(Folder() + "/no-such.ini");
    EXPECT_EQ(gSpinTuning.attenAtMaxDistance, -2000);
    EXPECT_EQ(gSpinTuning.minFreqCap, 12000);
    EXPECT_DOUBLE_EQ(gSpinTuning.rpmAtSampleFreq, 800.0);
}

TEST(SpinTuning, RefusesValuesOutOfRangeAndNamesTheKey)
{
    ASSERT_TRUE(kConfigured);
    const std::string path = Folder() + "/hostile.ini";
    // Each line breaks one key by sign, zero, non-finite value, overflow or stray text; 1e400, for
    // instance, exceeds the range of a double. The key is the section:name form expected in quotes
    // in the log.
    struct Case {
        const char* line;
        const char* key;
    } cases[] = {
        {"rpm at sample freq = -0.0001", "spin:rpm at sample freq"},
        {"rpm at sample freq = 0", "spin:rpm at sample freq"},
        {"rpm at sample freq = nan", "spin:rpm at sample freq"},
        {"rpm at sample freq = 1e400", "spin:rpm at sample freq"},
        {"max freq cap = -2147483647", "spin:max freq cap"},
        {"min freq cap = 99999999999", "spin:min freq cap"},
        {"atten at min distance = 2147483647", "spin:atten at min distance"},
        {"atten at max distance = -2147483648", "spin:atten at max distance"},
        {"mili-decibels per over freq = inf", "spin:mili-decibels per over freq"},
        {"mili-decibels per under freq = -1e30", "spin:mili-decibels per under freq"},
        // Not numbers: each keeps the default, though a reader taking the digits it finds
        // (or 0 for none) would see an in-range value.
        {"atten at min distance = loud", "spin:atten at min distance"},
        {"rpm at sample freq = 650rpm", "spin:rpm at sample freq"},
        {"max freq cap = 40000 Hz", "spin:max freq cap"},
        {"atten at max distance =", "spin:atten at max distance"},
    };
    const SpinTuning defaults;
    for (const Case& c : cases) {
        {
            std::ofstream f(path);
            // When the bad line is for min freq cap itself, no valid line for that key is added,
            // since a duplicate could hide the refusal.
            const bool minCap = std::string(c.key) == "spin:min freq cap";
            f << "[spin]\n" << c.line << "\n" << (minCap ? "" : "min freq cap = 11000\n");
        }
        // A new capture for each case, so a message from an earlier line cannot satisfy this
        // check.
        LogCapture log;
        LoadSpinTuning(path);
        EXPECT_TRUE(log.contains(std::string("\"") + c.key + "\"")) << c.line;
        EXPECT_EQ(gSpinTuning.attenAtMaxDistance, defaults.attenAtMaxDistance) << c.line;
        EXPECT_EQ(gSpinTuning.attenAtMinDistance, defaults.attenAtMinDistance) << c.line;
        EXPECT_DOUBLE_EQ(gSpinTuning.rpmAtSampleFreq, defaults.rpmAtSampleFreq) << c.line;
        EXPECT_EQ(gSpinTuning.maxFreqCap, defaults.maxFreqCap) << c.line;
        EXPECT_DOUBLE_EQ(gSpinTuning.milliBelsPerOverFreq, defaults.milliBelsPerOverFreq) << c.line;
        EXPECT_DOUBLE_EQ(gSpinTuning.milliBelsPerUnderFreq, defaults.milliBelsPerUnderFreq) << c.line;
        // The other keys of the file still count.
        EXPECT_EQ(gSpinTuning.minFreqCap, std::string(c.key) == "spin:min freq cap" ? defaults.minFreqCap : 11000)
            << c.line;
    }
    // gSpinTuning is global and outlives the test, so the defaults are put back for whatever runs
    // next in this process.
    LoadSpinTuning(Folder() + "/no-such.ini");
}

TEST_F(SoundManagerTest, SpinOfAnySizeGivesAFrequencyWithinTheCaps)
{
    {
        std::ofstream f(data + "/orbisk.ini");
        // The tiny reference speed makes the ratio enormous: 3e38 rpm / 0.001 is beyond float and
        // integer range, so clamping has to come before conversion to an integer. The frequency
        // caps are not set here and stay at 12000 and 44000.
        f << "[spin]\nrpm at sample freq = 0.001\nmili-decibels per under freq = 10000\n"
             "mili-decibels per over freq = 10000\n";
    }
    sm.init();
    CSound* spin = sm.effectSound(kSfxSpin);
    // Covers both signs, a huge and a vanishing speed. At 1e-30 rpm the rate is nearly 0 and rises
    // to 12000; at 10000 mB per Hz the penalty far exceeds the volume floor of -10000.
    for (float rpm : {3e38f, -3e38f, 1e-30f, -1.0f}) {
        sm.updateSpin(kSfxSpin, 1e30f, rpm);
        EXPECT_GE(spin->bufferFrequency(0), 12000) << rpm;
        EXPECT_LE(spin->bufferFrequency(0), 44000) << rpm;
        EXPECT_GE(spin->bufferVolume(0), -10000) << rpm;
        EXPECT_LE(spin->bufferVolume(0), 0) << rpm;
    }
}

} // namespace
