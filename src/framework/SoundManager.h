#pragma once

// The game's sound: fourteen short effects (plain, positional and the looping spin sound)
// and five streamed music tracks that start, loop and fade out on short-lived threads.
// One program-wide object, gSoundManager. Safe to call from the main and the render thread.

#include "kit/SoundDevice.h"
#include "platform/WinTypes.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr uint32_t kSoundEffectCount = 14;
constexpr uint32_t kMusicTrackCount = 5;
// The window message that carries a track's media events to the main thread (lParam = track).
constexpr UINT WM_MUSIC_EVENT = 0x0400 + 0x1234;

// Effect indices.
enum SoundEffect : uint32_t {
    kSfxPadStrike = 0,
    kSfxBounceBot = 1,
    kSfxBounceTop = 2,
    kSfxMouseOver = 3,
    kSfxMouseClick = 4, // 4 to 7 are the same click
    kSfxScoreWin = 8,
    kSfxScoreLose = 9,
    kSfxCoin = 10,
    kSfxPlayerEntry = 11,
    kSfxSpin = 12,
    kSfxWake = 13,
};

// Music tracks.
enum MusicTrack : uint32_t {
    kMusicIntro = 0,
    kMusicLobby = 1,
    kMusicGameWin = 2,
    kMusicPiano = 3,
    kMusicInGame = 4,
};

struct SoundEffectSlot {
    std::wstring path;
    CSound* sound = nullptr;
};

// The spin sound's tuning, read from "orbisk.ini" (section "spin").
struct SpinTuning {
    int attenAtMaxDistance = -2000;   // millibels per 10 units of depth
    int attenAtMinDistance = 0;       // millibels at depth 0
    double rpmAtSampleFreq = 800.0;   // rpm that plays at 44100 Hz
    int maxFreqCap = 44000;
    int minFreqCap = 12000;
    double milliBelsPerOverFreq = 0.1;  // added per Hz above the high cap
    double milliBelsPerUnderFreq = 0.5; // removed per Hz below the low cap
};
extern SpinTuning gSpinTuning;

// Reads the seven spin keys from an ini file; a missing file or key keeps the default.
void LoadSpinTuning(const std::string& path);

// One step of a fade: the target itself when less than 100 ms remain, otherwise the current
// volume moved by an even share of what is left.
long FadeStepVolume(long current, long target, long remainingMs);

class SoundManager {
public:
    SoundManager();
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    void init();
    void shutdown();

    void playEffect(uint32_t index);
    void playPositional(uint32_t index, float distance, float speed);
    void updateSpin(uint32_t index, float depth, float rpm);

    void playMusic(uint32_t track, bool force, bool loop);
    void fadeMusic(uint32_t track);
    bool isMusicPlaying(uint32_t track);
    void onMusicEvent(uint32_t track);

    // The current court's length, asked of the match layer (a higher layer installs it).
    using CourtLengthQuery = float (*)();
    void setCourtLengthQuery(CourtLengthQuery query) { mCourtLength = query; }

    // Whether the program has the focus (the kit's by default). Effects made without
    // DSBCAPS_GLOBALFOCUS stay silent while it has not; the wake sound is heard anyway.
    using ActiveQuery = bool (*)();
    void setActiveQuery(ActiveQuery query) { mActive = query; }

    // Where a track's media event goes. By default it is posted to the main thread as
    // WM_MUSIC_EVENT. It is called on the streaming thread and must not call back into
    // the manager.
    using MusicEventNotify = std::function<void(uint32_t track)>;
    void setMusicEventNotify(MusicEventNotify notify);

    // The fade's length and step (3000 and 100 ms); tests shorten them.
    void setFadeTiming(int totalMs, int stepMs);

    // State for tests and diagnostics.
    bool isInitialized() const { return mInitialized; }
    CSound* effectSound(uint32_t index) const { return index < kSoundEffectCount ? mEffects[index].sound : nullptr; }
    const std::wstring& effectPath(uint32_t index) const { return mEffects[index].path; }
    bool hasTrack(uint32_t track) const;
    bool loopFlag(uint32_t track) const;
    long musicVolume(uint32_t track) const;
    const SoundCaps& caps() const { return mCaps; }
    int runningFades();
    void waitForFades();

private:
    void fadeWorker(uint32_t track, int totalMs, int stepMs);
    void reapFadesLocked();
    float courtLength() const;

    mutable std::recursive_mutex mMutex;
    bool mInitialized = false;
    bool mShuttingDown = false;
    SoundEffectSlot mEffects[kSoundEffectCount];
    std::unique_ptr<SoundDevice> mDevice;
    std::unique_ptr<MusicStream> mTracks[kMusicTrackCount];
    uint8_t mLoop[kMusicTrackCount] = {};
    SoundCaps mCaps;
    CourtLengthQuery mCourtLength = nullptr;
    ActiveQuery mActive = nullptr;
    bool heardNow(uint32_t index) const;
    // Apart from mMutex: the streaming thread reads it while shutdown may hold mMutex.
    std::mutex mNotifyMutex;
    MusicEventNotify mNotify;

    struct Fade {
        std::thread thread;
        std::shared_ptr<bool> done;
    };
    std::vector<Fade> mFades;
    std::mutex mFadeWakeMutex;
    std::condition_variable mFadeWake;
    bool mStopFades = false;
    int mFadeTotalMs = 3000;
    int mFadeStepMs = 100;
};

extern SoundManager gSoundManager;
