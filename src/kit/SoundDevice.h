#pragma once

// The kit's sound layer on OpenAL Soft and libsndfile: one output device with its listener,
// short effects held in memory (a CSound is one decoded file played through a few voices)
// and music tracks streamed from disk by the device's streaming thread.
// Volumes are millibels (0 = full, -10000 = silent), pan is millibels of attenuation of the
// far side (-10000 left .. 10000 right), frequencies are playback rates in Hz.

#include "platform/WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SDL_Window;

// Buffer creation flags (only volume, frequency and pan control change behaviour here).
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
// Play flags.
constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
// Cooperative levels.
constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;

constexpr long DSBVOLUME_MIN = -10000;
constexpr long DSBVOLUME_MAX = 0;
constexpr long DSBPAN_LEFT = -10000;
constexpr long DSBPAN_RIGHT = 10000;
constexpr long DSBFREQUENCY_ORIGINAL = 0;
constexpr long DSBFREQUENCY_MIN = 100;
constexpr long DSBFREQUENCY_MAX = 200000;
// Passed as the frequency of CSound::play: keep the voice's current rate.
constexpr long kKeepFrequency = -1;

// The device's capabilities that the program reads.
struct SoundCaps {
    DWORD size = 96;
    DWORD minSecondarySampleRate = 0;
    DWORD maxSecondarySampleRate = 0;
};

// Millibels to a linear gain factor.
float MillibelsToGain(long millibels);

class SoundDevice;

// One effect: a mono sample played through bufferCount voices.
class CSound {
public:
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // Plays on the first idle voice, or restarts the one started longest ago. Volume and pan
    // are applied when the sound was made with their control flag; frequency too, unless it is
    // kKeepFrequency. A value outside its range is not applied (the voice keeps the old one).
    HRESULT play(DWORD priority, DWORD flags, long volume, long frequency, long pan);
    // Direct access to one voice, as the spin sound needs.
    HRESULT playBuffer(DWORD index, DWORD flags);
    HRESULT stopBuffer(DWORD index);
    HRESULT setBufferVolume(DWORD index, long volume);
    HRESULT setBufferFrequency(DWORD index, long frequency);
    HRESULT setBufferPan(DWORD index, long pan);
    long bufferFrequency(DWORD index) const;
    long bufferVolume(DWORD index) const;
    bool isBufferPlaying(DWORD index) const;
    bool isSoundPlaying() const; // any voice
    HRESULT stop();              // every voice

    DWORD bufferCount() const { return static_cast<DWORD>(mSources.size()); }
    DWORD flags() const { return mFlags; }
    int sampleRate() const { return mSampleRate; }

private:
    friend class SoundDevice;
    CSound() = default;

    DWORD mFlags = 0;
    int mSampleRate = 44100;
    unsigned mBuffer = 0;           // AL buffer
    std::vector<unsigned> mSources; // AL sources, one per voice
    std::vector<long> mFrequency;   // last applied rate per voice
    std::vector<long> mVolume;      // last applied volume per voice
    std::vector<uint64_t> mStarted; // play order per voice, to pick the oldest
    uint64_t mPlayCounter = 0;
};

// A music track streamed from a file (any format libsndfile reads, MP3 included).
// States as a media graph has them; reaching the end posts a completion event and leaves
// the track running (silent) until it is stopped or put back to the start.
class MusicStream {
public:
    enum class State { Stopped, Paused, Running };
    static constexpr long kEventComplete = 1;

    ~MusicStream();
    MusicStream(const MusicStream&) = delete;
    MusicStream& operator=(const MusicStream&) = delete;

    HRESULT run();
    HRESULT stop();
    State state() const;
    // Play position in seconds; setPositions(0) puts the track back to the start.
    HRESULT setPositions(double start);
    double duration() const { return mDuration; }
    HRESULT setVolume(long millibels); // -10000..0, else E_INVALIDARG
    long volume() const;
    // Takes the oldest pending event (false when none).
    bool takeEvent(long* code);
    // Called on the streaming thread when an event is queued. It must not destroy the stream.
    void setEventNotify(std::function<void()> notify);

private:
    friend class SoundDevice;
    MusicStream() = default;
    void service();                     // streaming thread, device list lock held
    void fillQueueLocked();
    void clearQueueLocked();
    bool decodeInto(unsigned alBuffer); // false at the end of the file

    SoundDevice* mDevice = nullptr;
    mutable std::mutex mMutex;
    void* mFile = nullptr; // SNDFILE*
    int mChannels = 0;
    int mRate = 0;
    double mDuration = 0;
    unsigned mSource = 0;
    std::vector<unsigned> mFreeBuffers;
    std::deque<std::pair<unsigned, int64_t>> mQueued; // buffer, first frame
    int64_t mDecodeFrame = 0;
    bool mEof = false;
    bool mCompletionPosted = false;
    State mState = State::Stopped;
    long mVolume = 0;
    std::deque<long> mEvents;
    std::function<void()> mNotify;
};

// The output device and its context. One at a time per process (OpenAL's current context).
class SoundDevice {
public:
    SoundDevice();
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Opens the default output. The window is kept for the focus rule only.
    HRESULT initialize(SDL_Window* window, DWORD cooperativeLevel);
    // The output format (2 channels, 44100 Hz, 16 bits for the game). Reopens the context,
    // so call it before any sound is made.
    HRESULT setPrimaryBufferFormat(DWORD channels, DWORD frequency, DWORD bits);
    bool isOpen() const { return mContext != nullptr; }

    // Loads a wave file into a new sound with bufferCount voices. On failure *sound is null
    // and errorText() says why.
    HRESULT create(CSound** sound, const std::string& path, DWORD flags, DWORD bufferCount);
    // Opens a music file for streaming. On failure the result is null and errorText() says why.
    std::unique_ptr<MusicStream> openMusic(const std::string& path);
    HRESULT getCaps(SoundCaps* caps) const;
    const std::string& errorText() const { return mError; }

    // The listener's overall gain (1 = unchanged).
    void setListenerGain(float gain);

private:
    friend class MusicStream;
    void closeContext();
    void startStreaming();
    void stopStreaming();
    void streamLoop();
    void removeStream(MusicStream* stream);

    void* mDevice = nullptr;  // ALCdevice*
    void* mContext = nullptr; // ALCcontext*
    int mFrequency = 44100;
    std::string mError;
    SDL_Window* mWindow = nullptr;

    std::mutex mStreamsMutex; // guards mStreams and every stream's service pass
    std::vector<MusicStream*> mStreams;
    std::mutex mWakeMutex;
    std::condition_variable mWake;
    bool mStopStreaming = false;
    std::thread mStreamThread;
};
