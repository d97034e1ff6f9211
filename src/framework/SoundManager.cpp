/*
 * Plays the game's short effects and streamed music on one output device, each call passing the
 * player's sound options and, for effects, the focus test first. init opens the device, then the
 * tracks and effects; what fails to load stays null and later calls for it do nothing. mMutex
 * guards the shared state. A track's end travels from the streaming thread through the notify
 * callback, by default a window message, to onMusicEvent, which restarts or stops the track. Fades
 * run on threads of their own, which shutdown joins before it frees tracks, effects and, last, the
 * device.
 */
#include "framework/SoundManager.h"

#include "framework/RkNumeric.h"
#include "framework/Settings.h"
#include "kit/Shell.h"
#include "netlib/Log.h"
#include "platform/DataPath.h"
#include "platform/SettingsFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

SoundManager gSoundManager;
SpinTuning gSpinTuning;

namespace {

struct EffectEntry {
    const wchar_t* path;
    DWORD flags;
};

// Both controls are requested because playPositional and updateSpin change the volume and rate of
// a buffer; DirectSound refuses such changes on a buffer created without them.
constexpr DWORD kEffectFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;
constexpr DWORD kEffectBuffers = 4;
// In millibels, so -50 dB. A fade heads for this level and the track is then stopped, rather than
// being taken down to DSBVOLUME_MIN.
constexpr long kFadeTarget = -5000;

// Rows stand in the order of the SoundEffect indices. Raising kSoundEffectCount without adding a
// row would leave a null path, which init cannot assign to a std::wstring.
const EffectEntry kEffects[kSoundEffectCount] = {
    {L".\\Sound\\padStrike.wav", kEffectFlags},
    {L".\\Sound\\bounceBot.wav", kEffectFlags},
    {L".\\Sound\\bounceTop.wav", kEffectFlags},
    {L".\\Sound\\mouseOver.wav", kEffectFlags},
    {L".\\Sound\\mouseClickDef.wav", kEffectFlags},
    {L".\\Sound\\mouseClickDef.wav", kEffectFlags},
    {L".\\Sound\\mouseClickDef.wav", kEffectFlags},
    {L".\\Sound\\mouseClickDef.wav", kEffectFlags},
    {L".\\Sound\\scoreWin.wav", kEffectFlags},
    {L".\\Sound\\scoreLose.wav", kEffectFlags},
    {L".\\Sound\\coin.wav", kEffectFlags},
    {L".\\Sound\\playerEntry.wav", kEffectFlags},
    {L".\\Sound\\spin.wav", kEffectFlags},
    {L".\\Sound\\wake.wav", kEffectFlags | DSBCAPS_GLOBALFOCUS},
};

// In the order of MusicTrack, since init opens entry t as track t.
const wchar_t* const kMusicPaths[kMusicTrackCount] = {
    L"Sound\\intro.mp3", L"Sound\\lobby.mp3", L"Sound\\gameWin.mp3", L"Sound\\piano.mp3", L"Sound\\bgm-ingame1.mp3",
};

// The program's data paths are plain ASCII.
std::string Narrow(const std::wstring& w)
{
    std::string s;
    s.reserve(w.size());
    for (wchar_t c : w)
        s.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return s;
}

// Drops one leading ".\" or "./" so that effect and music names reach DataPath in the same form:
// ".\Sound\coin.wav" becomes "Sound\coin.wav".
std::string FilePathOf(const std::wstring& programPath)
{
    std::string p = Narrow(programPath);
    if (p.rfind(".\\", 0) == 0 || p.rfind("./", 0) == 0)
        p.erase(0, 2);
    return platform::DataPath(p);
}

// Read from the steady clock, so setting the system time during a fade neither shortens nor
// stretches it.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Spreads the remaining distance evenly over the remaining steps. From -1000 to -5000 with 3000 ms
// left and 100 ms steps there are 30 steps, so the volume moves by about -133 to -1133. Working
// from the current volume each time lets a late step be made up by the following ones.
long FadeStep(long current, long target, long remainingMs, long stepMs)
{
    // Below one step the quotient would be under 1 and the move would overshoot the target; this
    // also keeps a remaining time of 0 out of the division.
    if (remainingMs < stepMs)
        return target;
    float steps = static_cast<float>(remainingMs) / static_cast<float>(stepMs);
    return current + RoundToInt(static_cast<float>(target - current) / steps);
}

} // namespace

namespace {

// The tuning file is a data file that may be damaged or edited: a value that is not a finite
// number in its key's range keeps the default, with a log line naming the key. Names are
// compared without regard to case; of a key given twice the last line counts.
bool SameText(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal takes its length from a alone and would read
    // past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, hence the cast for
               // bytes above 127.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The whole text as a number, an inline comment (";" or "#") aside; false for anything else.
bool ParseNumber(std::string value, double* out)
{
    const size_t comment = value.find_first_of(";#");
    if (comment != std::string::npos)
        value.erase(comment);
    // Trailing blanks must go, since the end check below demands that strtod consume the whole
    // text. Leading blanks are skipped by strtod itself.
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    if (value.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // Rejects a number with text after it: "800 ; note" has become "800" and passes, "800rpm" does
    // not. "inf" and "nan" do parse, and are left for ReadTuning to refuse.
    if (end != value.c_str() + value.size())
        return false;
    *out = v;
    return true;
}

// Looks up a "section:name" key and overwrites the value only when the entry passes every check,
// so the caller must have put the default there already.
template <typename T>
void ReadTuning(const std::vector<platform::IniEntry>& entries, const char* key, double low, double high, T* value)
{
    const std::string_view whole(key);
    const std::string_view section = whole.substr(0, whole.find(':'));
    const std::string_view name = whole.substr(whole.find(':') + 1);
    const platform::IniEntry* found = nullptr;
    // The loop runs to the end without a break, which is what makes the last of several equal keys
    // count.
    for (const platform::IniEntry& e : entries)
        if (SameText(e.section, section) && SameText(e.name, name))
            found = &e;
    if (!found)
        return;
    double v = 0.0;
    if (!ParseNumber(found->value, &v)) {
        TNL::logprintf("Sound tuning: \"%s\" = %s is not a number; the default %g is used", key, found->value.c_str(),
                       static_cast<double>(*value));
        return;
    }
    // The finite test is needed on its own because NaN compares false with both bounds. Checking
    // the range before the cast keeps the conversion to int from overflowing; a fraction is then
    // cut off, so 12000.9 for an int key gives 12000.
    if (!std::isfinite(v) || v < low || v > high) {
        TNL::logprintf("Sound tuning: \"%s\" = %s is out of range [%g, %g]; the default %g is used", key,
                       found->value.c_str(), low, high, static_cast<double>(*value));
        return;
    }
    *value = static_cast<T>(v);
}

} // namespace

// Fills a fresh set of defaults and assigns it as a whole, so a key missing from this file returns
// to its default even if an earlier load had changed it. An empty path gives the defaults.
void LoadSpinTuning(const std::string& path)
{
    SpinTuning t;
    const auto entries = path.empty() ? std::nullopt : platform::ReadIniFile(path);
    if (entries) {
        // Millibels stay within what a buffer's volume can take; frequencies within what a
        // buffer can play (100 Hz to 200 kHz); the spin that plays at 44.1 kHz must be above 0.
        ReadTuning(*entries, "spin:atten at max distance", -10000, 10000, &t.attenAtMaxDistance);
        ReadTuning(*entries, "spin:atten at min distance", -10000, 10000, &t.attenAtMinDistance);
        ReadTuning(*entries, "spin:rpm at sample freq", 0.001, 1e6, &t.rpmAtSampleFreq);
        // The two caps are checked separately, so a file may set the low one above the high one;
        // the clamp in updateSpin puts its bounds in order for that reason.
        ReadTuning(*entries, "spin:max freq cap", 100, 200000, &t.maxFreqCap);
        ReadTuning(*entries, "spin:min freq cap", 100, 200000, &t.minFreqCap);
        ReadTuning(*entries, "spin:mili-decibels per over freq", -10000, 10000, &t.milliBelsPerOverFreq);
        ReadTuning(*entries, "spin:mili-decibels per under freq", -10000, 10000, &t.milliBelsPerUnderFreq);
    }
    gSpinTuning = t;
}

// Has the step fixed at 100 ms. fadeWorker calls FadeStep directly instead, because setFadeTiming
// can change its step.
long FadeStepVolume(long current, long target, long remainingMs)
{
    return FadeStep(current, target, remainingMs, 100);
}

SoundManager::SoundManager() = default;

SoundManager::~SoundManager()
{
    shutdown();
}

// The result is above 0 whatever the query returns, NaN included, because playPositional divides
// by it.
float SoundManager::courtLength() const
{
    float length = mCourtLength ? mCourtLength() : 10.0f;
    return length > 0.0f ? length : 10.0f;
}

// Reads the slot's sound without a null check: callers must first have checked the index and the
// sound, as their conditions do from left to right.
bool SoundManager::heardNow(uint32_t index) const
{
    if (mEffects[index].sound->flags() & DSBCAPS_GLOBALFOCUS)
        return true;
    return mActive ? mActive() : ShellIsActive();
}

void SoundManager::setMusicEventNotify(MusicEventNotify notify)
{
    std::lock_guard<std::mutex> lock(mNotifyMutex);
    mNotify = std::move(notify);
}

// The step is at least 1 ms because FadeStep divides by it. A total of 0 makes a fade stop its
// track on the first pass. Fades already running keep the timing they started with.
void SoundManager::setFadeTiming(int totalMs, int stepMs)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mFadeTotalMs = std::max(0, totalMs);
    mFadeStepMs = std::max(1, stepMs);
}

// Does nothing when already initialized; after shutdown it can build everything again, which is
// why the two stop flags are cleared here. A device that fails to open still ends in the
// initialized state, with null tracks and effects.
void SoundManager::init()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mInitialized)
        return;
    LoadSpinTuning(platform::DataPath("orbisk.ini"));
    mShuttingDown = false;
    {
        std::lock_guard<std::mutex> wake(mFadeWakeMutex);
        mStopFades = false;
    }

    // The output device comes first: on Linux the music plays through it too.
    mDevice = std::make_unique<SoundDevice>();
    bool deviceOk = SUCCEEDED(mDevice->initialize(ShellGetWindow(), DSSCL_PRIORITY)) &&
                    SUCCEEDED(mDevice->setPrimaryBufferFormat(2, 44100, 16));
    if (!deviceOk) {
        TNL::logprintf("Sound: %s", mDevice->errorText().c_str());
        ShellWarnNoSound();
    }

    for (uint32_t t = 0; t < kMusicTrackCount; ++t) {
        mTracks[t].reset();
        mLoop[t] = 0;
        if (!deviceOk)
            continue;
        mTracks[t] = mDevice->openMusic(FilePathOf(kMusicPaths[t]));
        if (!mTracks[t]) {
            TNL::logprintf("Sound: music track %u skipped (%s)", t, mDevice->errorText().c_str());
            continue;
        }
        // Runs on the streaming thread and takes only mNotifyMutex. The callback is copied and
        // then called with that lock released, so a slow one does not hold up setMusicEventNotify.
        mTracks[t]->setEventNotify([this, t] {
            MusicEventNotify notify;
            {
                std::lock_guard<std::mutex> l(mNotifyMutex);
                notify = mNotify;
            }
            if (notify)
                notify(t);
            else
                ShellPostMessage(WM_MUSIC_EVENT, 0, static_cast<LPARAM>(t));
        });
    }

    for (uint32_t i = 0; i < kSoundEffectCount; ++i)
        mEffects[i].path = kEffects[i].path;
    if (deviceOk) {
        for (uint32_t i = 0; i < kSoundEffectCount; ++i) {
            CSound* sound = nullptr;
            if (SUCCEEDED(mDevice->create(&sound, FilePathOf(mEffects[i].path), kEffects[i].flags, kEffectBuffers)))
                mEffects[i].sound = sound;
            else
                TNL::logprintf("Sound: effect %u skipped (%s)", i, mDevice->errorText().c_str());
        }
        mDevice->getCaps(&mCaps);
    }
    mInitialized = true;
}

// May be called again, as the destructor does after an explicit shutdown: the fade list is then
// empty and the pointers are null.
void SoundManager::shutdown()
{
    std::vector<Fade> fades;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        // Set in the same locked section that takes the list, so no fadeMusic call can add a
        // thread that the join below would miss.
        mShuttingDown = true;
        fades.swap(mFades);
    }
    // The fade threads use the tracks: stop them and wait before anything is freed.
    {
        std::lock_guard<std::mutex> wake(mFadeWakeMutex);
        mStopFades = true;
    }
    // Wakes the fades out of their step wait at once. The joins run without mMutex because each
    // thread takes it at its end to set its done flag; holding it here would deadlock.
    mFadeWake.notify_all();
    for (Fade& f : fades)
        if (f.thread.joinable())
            f.thread.join();

    std::lock_guard<std::recursive_mutex> lock(mMutex);
    for (auto& track : mTracks)
        track.reset();
    // The slots own their sounds through raw pointers, so they are deleted by hand, and before the
    // device that created them.
    for (auto& slot : mEffects) {
        delete slot.sound;
        slot.sound = nullptr;
    }
    mDevice.reset();
    mInitialized = false;
}

bool SoundManager::hasTrack(uint32_t track) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return track < kMusicTrackCount && mTracks[track] != nullptr;
}

bool SoundManager::loopFlag(uint32_t track) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return track < kMusicTrackCount && mLoop[track] != 0;
}

long SoundManager::musicVolume(uint32_t track) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return track < kMusicTrackCount && mTracks[track] ? mTracks[track]->volume() : DSBVOLUME_MIN;
}

void SoundManager::playEffect(uint32_t index)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!IsSoundOn() || index >= kSoundEffectCount || !mEffects[index].sound || !heardNow(index))
        return;
    mEffects[index].sound->play(0, 0, 0, kKeepFrequency, 0);
}

// Louder and higher for a harder hit, quieter with distance. Only the pad strike and the bounces
// have factors; other effects play at volume 0 for any position.
void SoundManager::playPositional(uint32_t index, float distance, float speed)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!IsSoundOn() || index >= kSoundEffectCount || !mEffects[index].sound || !heardNow(index))
        return;
    float distanceFactor = 0.0f, speedFactor = 0.0f, reference = 0.0001f;
    if (index == kSfxPadStrike) {
        distanceFactor = -1000.0f;
        speedFactor = -2500.0f;
        reference = 8.0f;
    } else if (index == kSfxBounceBot || index == kSfxBounceTop) {
        distanceFactor = -1000.0f;
        speedFactor = -1000.0f;
        reference = 4.0f;
    }
    float rootRef = std::sqrt(reference);
    // 0 at or above the reference speed, rising to 1 at rest. A bounce at speed 3.24 gives (2 -
    // 1.8) / 2 = 0.1, which costs 100 millibels and plays at 0.6 * 44100 = 26460 Hz. The small
    // default reference keeps this division defined for the other effects.
    float strike = (rootRef - std::sqrt(std::max(0.0f, speed))) / rootRef;
    if (strike < 0.0f)
        strike = 0.0f;
    long volume = RoundToInt(distanceFactor * distance / courtLength() + strike * speedFactor);
    long frequency = RoundToInt((0.9f - 3.0f * strike) * 44100.0f);
    // The voice refuses a volume or rate out of its range and keeps its last one.
    mEffects[index].sound->play(0, 0, volume, frequency, 0);
}

// Starts, adjusts or stops the spin loop from the ball's present state. A loop stopped for lost
// focus starts again at the next call once the focus is back.
void SoundManager::updateSpin(uint32_t index, float depth, float rpm)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (index >= kSoundEffectCount || !mEffects[index].sound)
        return;
    CSound* sound = mEffects[index].sound;
    // A stop always goes through: a loop left running when sound was switched off
    // would otherwise never end.
    if (rpm == 0.0f) {
        sound->stopBuffer(0);
        return;
    }
    if (!IsSoundOn())
        return;
    if (!heardNow(index)) {
        sound->stopBuffer(0);
        return;
    }
    const SpinTuning& t = gSpinTuning;
    // Sums in 64 bits: the spin comes from the ball (and so from the peer), and a saturated
    // frequency or volume term must not overflow what it is added to.
    int64_t volume =
        int64_t(RoundToInt(std::fabs(depth) * static_cast<float>(t.attenAtMaxDistance) / 10.0f)) + t.attenAtMinDistance;
    // With the defaults, 400 rpm gives 22050 Hz, inside the caps. 160 rpm gives 8820 Hz, 3180
    // below the low cap, so 1590 millibels are taken off and the rate is raised to 12000. The
    // volume must be adjusted before the clamp, which loses the excess.
    int64_t frequency = RoundToInt(rpm * 44100.0f / static_cast<float>(t.rpmAtSampleFreq));
    if (frequency < t.minFreqCap)
        volume -= RoundToInt(static_cast<float>(t.minFreqCap - frequency) * static_cast<float>(t.milliBelsPerUnderFreq));
    else if (frequency > t.maxFreqCap)
        volume += RoundToInt(static_cast<float>(frequency - t.maxFreqCap) * static_cast<float>(t.milliBelsPerOverFreq));
    auto clamp = [](int64_t v, int64_t a, int64_t b) { return std::clamp(v, std::min(a, b), std::max(a, b)); };
    frequency = clamp(frequency, t.minFreqCap, t.maxFreqCap);
    volume = clamp(volume, DSBVOLUME_MIN, DSBVOLUME_MAX);
    // The device's own limits come last, so they win over the caps from the tuning file.
    frequency = clamp(frequency, static_cast<int32_t>(mCaps.minSecondarySampleRate),
                      static_cast<int32_t>(mCaps.maxSecondarySampleRate));
    sound->setBufferVolume(0, static_cast<long>(volume));
    sound->setBufferFrequency(0, static_cast<long>(frequency));
    if (!sound->isSoundPlaying())
        sound->playBuffer(0, DSBPLAY_LOOPING);
}

// force overrides both sound options but not the state test: a track that is playing or still
// fading is left as it is, loop flag included. The win and piano tracks ignore the music option,
// though not the sound option.
void SoundManager::playMusic(uint32_t track, bool force, bool loop)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!force && !IsSoundOn())
        return;
    if (track >= kMusicTrackCount || !mTracks[track])
        return;
    if (!IsMusicOn() && track != kMusicGameWin && track != kMusicPiano && !force)
        return;
    MusicStream* m = mTracks[track].get();
    if (m->state() != MusicStream::State::Stopped)
        return;
    // Position and volume are set on every start, because an earlier fade leaves the track near
    // the fade target.
    m->setPositions(0.0);
    m->setVolume(track == kMusicGameWin || track == kMusicPiano ? 0 : -1000);
    m->run();
    // Setting the flag after run is sound because onMusicEvent needs mMutex, held here, before it
    // can read it.
    mLoop[track] = loop ? 1 : 0;
}

bool SoundManager::isMusicPlaying(uint32_t track)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return track < kMusicTrackCount && mTracks[track] && mTracks[track]->state() != MusicStream::State::Stopped;
}

// Empties the track's event queue, so one call may handle several events and a later message may
// find none. Only completion events act; the rest are dropped.
void SoundManager::onMusicEvent(uint32_t track)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (track >= kMusicTrackCount || !mTracks[track])
        return;
    MusicStream* m = mTracks[track].get();
    long code = 0;
    while (m->takeEvent(&code)) {
        if (code != MusicStream::kEventComplete)
            continue;
        if (mLoop[track]) {
            m->setPositions(0.0);
            m->run();
        } else {
            m->stop();
        }
    }
}

// The caller must hold mMutex. A set flag means the thread has already released that mutex, so the
// join waits only for its exit; without a join, destroying the std::thread would end the program.
void SoundManager::reapFadesLocked()
{
    auto it = mFades.begin();
    while (it != mFades.end()) {
        if (*it->done) {
            it->thread.join();
            it = mFades.erase(it);
        } else {
            ++it;
        }
    }
}

void SoundManager::fadeMusic(uint32_t track)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mShuttingDown || !mInitialized)
        return;
    if (track >= kMusicTrackCount || !mTracks[track] || mTracks[track]->state() == MusicStream::State::Stopped)
        return;
    // Cleared first, so a track that reaches its end during the fade is stopped by onMusicEvent
    // instead of being started over.
    mLoop[track] = 0;
    reapFadesLocked();
    Fade fade;
    fade.done = std::make_shared<bool>(false);
    // The thread holds its own share of the flag, because the Fade object is moved into the list.
    // mMutex is held until then, so the flag cannot be set before the entry is there.
    std::shared_ptr<bool> done = fade.done;
    int total = mFadeTotalMs, step = mFadeStepMs;
    // The flag is read under mMutex by the reaper and written under it here.
    fade.thread = std::thread([this, track, total, step, done] {
        fadeWorker(track, total, step);
        std::lock_guard<std::recursive_mutex> l(mMutex);
        *done = true;
    });
    mFades.push_back(std::move(fade));
}

// Holds no mMutex while it runs, so other sound calls go on during a fade. It ends when the track
// is stopped, by itself or by others, or when shutdown raises mStopFades.
void SoundManager::fadeWorker(uint32_t track, int totalMs, int stepMs)
{
    if (track >= kMusicTrackCount)
        return;
    // The stream stays alive until shutdown has joined this thread.
    MusicStream* m = mTracks[track].get();
    if (!m)
        return;
    const int64_t start = NowMs();
    while (m->state() != MusicStream::State::Stopped) {
        long remaining = static_cast<long>(totalMs - (NowMs() - start));
        if (remaining > 0)
            m->setVolume(std::clamp(FadeStep(m->volume(), kFadeTarget, remaining, stepMs), DSBVOLUME_MIN, DSBVOLUME_MAX));
        else
            m->stop();
        std::unique_lock<std::mutex> wake(mFadeWakeMutex);
        // Serves as the pause between steps. On a stop request it returns with the track still
        // running, since shutdown frees the track right after the join.
        if (mFadeWake.wait_for(wake, std::chrono::milliseconds(stepMs), [this] { return mStopFades; }))
            return;
    }
}

int SoundManager::runningFades()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    int n = 0;
    // Finished fades stay listed until the next fadeMusic, waitForFades or shutdown, so the flags
    // are counted, not the entries.
    for (const Fade& f : mFades)
        if (!*f.done)
            ++n;
    return n;
}

void SoundManager::waitForFades()
{
    std::vector<Fade> fades;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        // Taken out of the list so the joins can run without mMutex, which the threads need to
        // finish. From here on runningFades no longer counts them, even while they still run.
        fades.swap(mFades);
    }
    for (Fade& f : fades)
        if (f.thread.joinable())
            f.thread.join();
}
