// The OpenAL sound device against real output: what the wave writer records.

#include "kit/SoundDevice.h"

#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace soundtest;

namespace {

// Initialised at namespace scope, so the output is configured before a test opens a device. SetUp
// checks the result, because a failure here cannot be reported through the test framework.
const bool kConfigured = ConfigureWaveOutput();

class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kConfigured);
        tone = Folder() + "/dev/tone.wav";
        // At 44100 frames per second a 441 Hz tone has 100 frames per cycle; 0.25 s is short
        // enough to end within the default wait.
        ASSERT_TRUE(WriteTone(tone, 0.25, 441.0));
    }

    // Opens a device, lets play() start sounds, waits, closes it and reads what was written.
    template <class F>
    Recording record(F&& play, int waitMs = 350, DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY)
    {
        Recording out;
        {
            // The inner block matters: the sound is declared after the device and so is released
            // first, and both are gone before the output is read.
            SoundDevice device;
            EXPECT_EQ(device.initialize(nullptr, DSSCL_PRIORITY), S_OK) << device.errorText();
            EXPECT_EQ(device.setPrimaryBufferFormat(2, 44100, 16), S_OK);
            CSound* raw = nullptr;
            EXPECT_EQ(device.create(&raw, tone, flags, 4), S_OK) << device.errorText();
            std::unique_ptr<CSound> sound(raw);
            // create reports failure through an expectation, which does not stop the function, so
            // the pointer can be null here.
            if (sound)
                play(*sound);
            SleepMs(waitMs);
        }
        out = ReadOutput();
        return out;
    }

    std::string tone;
};

TEST_F(SoundDeviceTest, PlayingWritesTheToneAndSilenceWithoutIt)
{
    Recording quiet = record([](CSound&) {}, 150);
    // Silence has to be recorded silence: without a minimum length, an empty recording would pass
    // the level check below. 1000 frames are about 23 ms.
    ASSERT_GT(quiet.frames(), 1000u);
    EXPECT_EQ(quiet.rate, 44100);
    EXPECT_EQ(quiet.channels, 2);
    EXPECT_LT(quiet.rms(), 1e-4);

    // The zero arguments ask for full volume at the recorded rate, the reference the other tests
    // compare against.
    Recording loud = record([](CSound& s) { EXPECT_EQ(s.play(0, 0, 0, kKeepFrequency, 0), S_OK); });
    EXPECT_GT(loud.rms(), 0.05);
    EXPECT_NEAR(loud.frequency(), 441.0, 10.0);
    // The 0.25 s effect plays once: it ends before the recording does.
    EXPECT_NEAR(double(loud.lastLoud() - loud.firstLoud()) / 44100.0, 0.25, 0.03);
}

TEST_F(SoundDeviceTest, VolumeScalesTheWrittenLevel)
{
    Recording full = record([](CSound& s) { s.play(0, 0, 0, kKeepFrequency, 0); });
    Recording lower = record([](CSound& s) { s.play(0, 0, -1000, kKeepFrequency, 0); });
    // Volume is given in hundredths of a decibel, so -10000 is 100 dB down, far below the
    // threshold checked at the end.
    Recording muted = record([](CSound& s) { s.play(0, 0, -10000, kKeepFrequency, 0); });
    ASSERT_GT(full.rms(), 0.05);
    // Compare the tone itself, not whole recordings whose length follows the machine's load.
    auto toneLevel = [](const Recording& r) { return r.rms(r.firstLoud(0.005), r.lastLoud(0.005) + 1); };
    // -1000 mB is a tenth of the power: a third of the amplitude.
    EXPECT_NEAR(toneLevel(lower) / toneLevel(full), std::pow(10.0, -0.5), 0.05);
    EXPECT_LT(muted.rms(), 1e-4);
}

TEST_F(SoundDeviceTest, FrequencySetsThePlaybackRate)
{
    // Half the rate plays the tone an octave lower and twice as long, 0.5 s, so the recording
    // needs a longer wait than the default.
    Recording half = record([](CSound& s) { s.play(0, 0, 0, 22050, 0); }, 650);
    EXPECT_NEAR(half.frequency(), 220.5, 6.0);
    EXPECT_NEAR(double(half.lastLoud() - half.firstLoud()) / 44100.0, 0.5, 0.04);

    // Out of range: refused, the voice keeps the rate it had.
    Recording refused = record([](CSound& s) {
        // 50 lies below the lowest accepted rate of 100.
        EXPECT_EQ(s.setBufferFrequency(0, 50), E_INVALIDARG);
        EXPECT_EQ(s.bufferFrequency(0), 44100);
        // Starts the voice without passing a frequency, so the tone reveals the rate the voice
        // really kept.
        s.playBuffer(0, 0);
    });
    EXPECT_NEAR(refused.frequency(), 441.0, 10.0);
}

TEST_F(SoundDeviceTest, PanLeansTheMixToOneSide)
{
    // Pan control has to be requested when the buffer is created; it takes the place of frequency
    // control here.
    const DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;
    Recording left = record([](CSound& s) { s.play(0, 0, 0, kKeepFrequency, DSBPAN_LEFT); }, 350, flags);
    Recording right = record([](CSound& s) { s.play(0, 0, 0, kKeepFrequency, DSBPAN_RIGHT); }, 350, flags);
    Recording centre = record([](CSound& s) { s.play(0, 0, 0, kKeepFrequency, 0); }, 350, flags);
    // The last argument picks the channel, 0 for left and 1 for right. A ratio is compared, so the
    // absolute level does not matter.
    EXPECT_GT(left.rms(0, SIZE_MAX, 0), 4 * left.rms(0, SIZE_MAX, 1));
    EXPECT_GT(right.rms(0, SIZE_MAX, 1), 4 * right.rms(0, SIZE_MAX, 0));
    EXPECT_NEAR(centre.rms(0, SIZE_MAX, 0), centre.rms(0, SIZE_MAX, 1), 0.01);
}

TEST_F(SoundDeviceTest, VoicesAreReusedOldestFirst)
{
    SoundDevice device;
    ASSERT_EQ(device.initialize(nullptr, DSSCL_PRIORITY), S_OK);
    CSound* raw = nullptr;
    // Two voices, so the third play below finds none free as long as the 0.25 s tones are still
    // running.
    ASSERT_EQ(device.create(&raw, tone, DSBCAPS_CTRLVOLUME, 2), S_OK);
    std::unique_ptr<CSound> s(raw);
    s->play(0, 0, 0, kKeepFrequency, 0);
    s->play(0, 0, -500, kKeepFrequency, 0);
    EXPECT_TRUE(s->isBufferPlaying(0));
    EXPECT_TRUE(s->isBufferPlaying(1));
    EXPECT_EQ(s->bufferVolume(1), -500);
    // Both busy: the first one started is restarted with the new volume.
    s->play(0, 0, -700, kKeepFrequency, 0);
    // The differing volumes tell which voice was taken; both would be playing whichever one was
    // restarted.
    EXPECT_EQ(s->bufferVolume(0), -700);
    EXPECT_EQ(s->bufferVolume(1), -500);
    s->stop();
    EXPECT_FALSE(s->isSoundPlaying());
}

TEST_F(SoundDeviceTest, BadFilesAreRefusedWithAReason)
{
    const std::string corrupt = Folder() + "/dev/corrupt.wav";
    {
        std::ofstream f(corrupt, std::ios::binary);
        f << "RIFF\x10\0\0\0WAVEfmt garbage that is not a wave header";
    }
    const std::string empty = Folder() + "/dev/empty.wav";
    { std::ofstream f(empty, std::ios::binary); }

    SoundDevice device;
    ASSERT_EQ(device.initialize(nullptr, DSSCL_PRIORITY), S_OK);
    for (const std::string& path : {Folder() + "/dev/missing.wav", corrupt, empty, std::string()}) {
        // A junk non-null value shows that create itself sets the pointer to null on failure, so a
        // caller cannot go on to use what was there before.
        CSound* s = reinterpret_cast<CSound*>(1);
        EXPECT_TRUE(FAILED(device.create(&s, path, DSBCAPS_CTRLVOLUME, 4))) << path;
        EXPECT_EQ(s, nullptr);
        EXPECT_FALSE(device.errorText().empty());
        // Music is opened by a separate call, which reports the same bad paths with a null result.
        EXPECT_EQ(device.openMusic(path), nullptr) << path;
    }
}

TEST_F(SoundDeviceTest, CapsGiveTheAcceptedRateRange)
{
    SoundDevice device;
    SoundCaps caps;
    // The accepted range is known only once the device is open, so asking earlier fails instead of
    // returning made-up limits.
    EXPECT_EQ(device.getCaps(&caps), E_FAIL); // not open yet
    ASSERT_EQ(device.initialize(nullptr, DSSCL_PRIORITY), S_OK);
    ASSERT_EQ(device.getCaps(&caps), S_OK);
    EXPECT_EQ(caps.minSecondarySampleRate, 100u);
    EXPECT_EQ(caps.maxSecondarySampleRate, 200000u);
}

} // namespace
