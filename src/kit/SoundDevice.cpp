/*
 * Plays short effects and streamed music through OpenAL, with DirectSound's units and limits on
 * the outside. SoundDevice owns the output device and its context and makes both kinds of sound:
 * an effect is decoded whole into one buffer shared by several voices, while music is decoded
 * piece by piece into a small ring of buffers. One background thread wakes at a fixed interval and
 * tops up the running streams. It walks the device's list under the list lock and then takes each
 * stream's own lock, so code holding a stream's lock must not take the list lock.
 */
#include "kit/SoundDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace {

// Four buffers of 4096 frames are 16384 frames, or about 370 ms at 44.1 kHz. That is how long a
// stream can go on if the refill thread is held up.
constexpr int kStreamBufferCount = 4;
constexpr int kStreamBufferFrames = 4096;   // about 93 ms at 44.1 kHz
// A pass refills what played since the last: at a third of a buffer apart the queue never
// runs below three buffers, and an idle program wakes for it no more than it must.
constexpr int kStreamPassMs = 30;

ALCdevice* AlDevice(void* p) { return static_cast<ALCdevice*>(p); }
ALCcontext* AlContext(void* p) { return static_cast<ALCcontext*>(p); }
SNDFILE* SndFile(void* p) { return static_cast<SNDFILE*>(p); }

bool VolumeInRange(long mB) { return mB >= DSBVOLUME_MIN && mB <= DSBVOLUME_MAX; }

// ALSA's handler for its own errors; the default one writes each to standard error.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Without a sound card OpenAL Soft and the ALSA library it opens write a dozen lines to the
// terminal; the program says it once in its own words instead. Someone who set
// ALSOFT_LOGLEVEL wants the libraries' own words and gets them.
void QuietSoundLibraries()
{
    // The environment belongs to the whole process, so this happens once however many devices are
    // made. It must come before the first alcOpenDevice, or the log level is read too late.
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("ALSOFT_LOGLEVEL"))
            return;
        setenv("ALSOFT_LOGLEVEL", "0", 0);  // read when the library opens its first device
        // The library OpenAL Soft loads later is this same one, with the quiet handler set;
        // it stays loaded for that.
        if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
            using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
            using SetHandler = int (*)(Handler);
            if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
                set(IgnoreAlsaError);
        }
    });
}

} // namespace

// A gain of 10 takes 20 dB, or 2000 millibels, hence the divisor: -600 gives 10^-0.3, about 0.50,
// and 0 gives 1. The lowest volume is made truly silent, where the formula alone would leave
// 0.00001.
float MillibelsToGain(long millibels)
{
    if (millibels <= DSBVOLUME_MIN)
        return 0.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(millibels) / 2000.0));
}

// ---------------------------------------------------------------- CSound

CSound::~CSound()
{
    // Voices go before the buffer, because OpenAL refuses to delete a buffer that a source still
    // uses.
    if (!mSources.empty()) {
        alSourceStopv(static_cast<ALsizei>(mSources.size()), mSources.data());
        alDeleteSources(static_cast<ALsizei>(mSources.size()), mSources.data());
    }
    if (mBuffer)
        alDeleteBuffers(1, &mBuffer);
}

// Uses the first idle voice, or the one started longest ago if all are busy. The settings are
// applied before the voice starts, so its first samples already have them. A value outside its
// range is ignored, and the voice keeps what it had.
HRESULT CSound::play(DWORD priority, DWORD flags, long volume, long frequency, long pan)
{
    (void)priority;
    if (mSources.empty())
        return E_FAIL;
    DWORD chosen = 0;
    bool found = false;
    for (DWORD i = 0; i < bufferCount(); ++i) {
        if (!isBufferPlaying(i)) {
            chosen = i;
            found = true;
            break;
        }
    }
    if (!found) {
        // mStarted holds the play counter at each voice's last start, so the smallest is the
        // oldest. With 7, 5 and 9, voice 1 is taken over.
        for (DWORD i = 1; i < bufferCount(); ++i)
            if (mStarted[i] < mStarted[chosen])
                chosen = i;
    }
    if (mFlags & DSBCAPS_CTRLVOLUME)
        setBufferVolume(chosen, volume);
    if (frequency != kKeepFrequency && (mFlags & DSBCAPS_CTRLFREQUENCY))
        setBufferFrequency(chosen, frequency);
    if (mFlags & DSBCAPS_CTRLPAN)
        setBufferPan(chosen, pan);
    // A busy voice starts over: a new hit should sound from its beginning.
    alSourceRewind(mSources[chosen]);
    return playBuffer(chosen, flags);
}

// Starts the voice with whatever volume, pitch and pan it has now; play() is the call that sets
// them first.
HRESULT CSound::playBuffer(DWORD index, DWORD flags)
{
    if (index >= bufferCount())
        return E_INVALIDARG;
    ALuint s = mSources[index];
    alSourcei(s, AL_LOOPING, (flags & DSBPLAY_LOOPING) ? AL_TRUE : AL_FALSE);
    alSourcePlay(s);
    // Each start gets a higher number than the one before, which gives play() its order of age
    // without a clock.
    mStarted[index] = ++mPlayCounter;
    return alGetError() == AL_NO_ERROR ? S_OK : E_FAIL;
}

HRESULT CSound::stopBuffer(DWORD index)
{
    if (index >= bufferCount())
        return E_INVALIDARG;
    alSourceStop(mSources[index]);
    return S_OK;
}

// A value out of range changes neither the voice nor the stored volume, so bufferVolume() keeps
// reporting what is heard.
HRESULT CSound::setBufferVolume(DWORD index, long volume)
{
    if (index >= bufferCount() || !VolumeInRange(volume))
        return E_INVALIDARG;
    alSourcef(mSources[index], AL_GAIN, MillibelsToGain(volume));
    mVolume[index] = volume;
    return S_OK;
}

HRESULT CSound::setBufferFrequency(DWORD index, long frequency)
{
    if (index >= bufferCount())
        return E_INVALIDARG;
    // Replaced before the range check, since the special value lies below DSBFREQUENCY_MIN and
    // would be refused. The stored frequency is then the file's real rate.
    if (frequency == DSBFREQUENCY_ORIGINAL)
        frequency = mSampleRate;
    if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)
        return E_INVALIDARG;
    // Pitch is relative to the recorded rate: 22050 for a 44100 Hz file gives 0.5, half speed and
    // an octave down.
    alSourcef(mSources[index], AL_PITCH, static_cast<float>(frequency) / static_cast<float>(mSampleRate));
    mFrequency[index] = frequency;
    return S_OK;
}

HRESULT CSound::setBufferPan(DWORD index, long pan)
{
    if (index >= bufferCount() || pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
        return E_INVALIDARG;
    // The far side is attenuated by |pan| millibels; place the voice on the arc in front of
    // the listener so that the stereo mix leans the same way.
    float left = pan > 0 ? MillibelsToGain(-pan) : 1.0f;
    float right = pan < 0 ? MillibelsToGain(pan) : 1.0f;
    // A pan of 600 makes left about 0.50 and right 1, so x is about 0.50 and z about -0.87. A pan
    // of 0 gives x = 0 and z = -1, straight ahead. The point stays at distance 1, and the max()
    // below keeps rounding from handing sqrt a negative number.
    float x = std::clamp(right - left, -1.0f, 1.0f);
    float z = -std::sqrt(std::max(0.0f, 1.0f - x * x));
    alSource3f(mSources[index], AL_POSITION, x, 0.0f, z);
    return S_OK;
}

long CSound::bufferFrequency(DWORD index) const
{
    return index < bufferCount() ? mFrequency[index] : 0;
}

// An unknown voice reports silence, not an error.
long CSound::bufferVolume(DWORD index) const
{
    return index < bufferCount() ? mVolume[index] : DSBVOLUME_MIN;
}

// Asks OpenAL each time, because a voice that reaches its end stops without telling this class.
bool CSound::isBufferPlaying(DWORD index) const
{
    if (index >= bufferCount())
        return false;
    ALint state = AL_STOPPED;
    alGetSourcei(mSources[index], AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

bool CSound::isSoundPlaying() const
{
    for (DWORD i = 0; i < bufferCount(); ++i)
        if (isBufferPlaying(i))
            return true;
    return false;
}

// Stopping a sound without voices counts as success, unlike playing one.
HRESULT CSound::stop()
{
    if (!mSources.empty())
        alSourceStopv(static_cast<ALsizei>(mSources.size()), mSources.data());
    return S_OK;
}

// ---------------------------------------------------------------- MusicStream

MusicStream::~MusicStream()
{
    // Must come before mMutex is taken. The stream thread locks the list first and the stream
    // second, so the opposite order here could deadlock. Once this returns, the thread can no
    // longer reach the stream.
    if (mDevice)
        mDevice->removeStream(this);
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSource) {
        alSourceStop(mSource);
        // Detaching the queue frees the buffers from the source; while attached they could not be
        // deleted.
        alSourcei(mSource, AL_BUFFER, 0);
        alDeleteSources(1, &mSource);
    }
    // Each buffer is either free or queued, never both, so joining the two lists deletes each
    // exactly once.
    for (auto& q : mQueued)
        mFreeBuffers.push_back(q.first);
    mQueued.clear();
    if (!mFreeBuffers.empty())
        alDeleteBuffers(static_cast<ALsizei>(mFreeBuffers.size()), mFreeBuffers.data());
    if (mFile)
        sf_close(SndFile(mFile));
}

// Reads up to one buffer's worth of frames and uploads only what came, so the last piece of a file
// may be shorter. False means the end of the file or a read error; the caller treats both as the
// end.
bool MusicStream::decodeInto(unsigned alBuffer)
{
    std::vector<short> pcm(static_cast<size_t>(kStreamBufferFrames) * mChannels);
    sf_count_t got = sf_readf_short(SndFile(mFile), pcm.data(), kStreamBufferFrames);
    if (got <= 0)
        return false;
    ALenum format = mChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    alBufferData(alBuffer, format, pcm.data(), static_cast<ALsizei>(got * mChannels * sizeof(short)), mRate);
    return true;
}

// The caller holds mMutex. Decodes into free buffers until none is left or the file ends.
void MusicStream::fillQueueLocked()
{
    while (!mEof && !mFreeBuffers.empty()) {
        unsigned b = mFreeBuffers.back();
        // The frame at which this buffer starts is kept beside its id, so that stop() can turn a
        // playing offset into a place in the file.
        int64_t first = mDecodeFrame;
        if (!decodeInto(b)) {
            mEof = true;
            break;
        }
        // Taken off the free list only after decoding worked. At the end of the file the buffer
        // simply stays free.
        mFreeBuffers.pop_back();
        sf_count_t now = sf_seek(SndFile(mFile), 0, SEEK_CUR);
        // The file's own position is preferred, as a short read moves it by less than a full
        // buffer; the count is used only if the position cannot be had.
        mDecodeFrame = now >= 0 ? now : mDecodeFrame + kStreamBufferFrames;
        alSourceQueueBuffers(mSource, 1, &b);
        mQueued.emplace_back(b, first);
    }
}

// The caller holds mMutex. The source must be stopped first, because OpenAL does not let the queue
// of a playing source be detached. The decode position is left alone, so callers set it
// afterwards.
void MusicStream::clearQueueLocked()
{
    alSourceStop(mSource);
    alSourcei(mSource, AL_BUFFER, 0);
    for (auto& q : mQueued)
        mFreeBuffers.push_back(q.first);
    mQueued.clear();
}

HRESULT MusicStream::run()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mState == State::Running)
        return S_OK;
    mState = State::Running;
    // Filled here and not left to the stream thread, so sound starts at once without waiting for
    // the next pass.
    fillQueueLocked();
    if (!mQueued.empty())
        alSourcePlay(mSource);
    return S_OK;
}

HRESULT MusicStream::stop()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mState == State::Stopped)
        return S_OK;
    // Keep the place that was heard, not the one decoded ahead.
    int64_t heard = mDecodeFrame;
    if (!mQueued.empty()) {
        ALint offset = 0;
        alGetSourcei(mSource, AL_SAMPLE_OFFSET, &offset);
        // OpenAL counts the offset from the start of the whole queue, so the front buffer's first
        // frame is the base. A front at 8192 and an offset of 5000 give frame 13192.
        heard = mQueued.front().second + offset;
    }
    clearQueueLocked();
    if (sf_seek(SndFile(mFile), heard, SEEK_SET) >= 0)
        mDecodeFrame = heard;
    mState = State::Stopped;
    return S_OK;
}

MusicStream::State MusicStream::state() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mState;
}

// Takes seconds; a negative start means the beginning, and 1.5 at 44100 Hz becomes frame 66150. A
// running stream goes on from the new place, a stopped one only moves.
HRESULT MusicStream::setPositions(double start)
{
    std::lock_guard<std::mutex> lock(mMutex);
    int64_t frame = static_cast<int64_t>(std::max(0.0, start) * mRate);
    clearQueueLocked();
    if (sf_seek(SndFile(mFile), frame, SEEK_SET) < 0)
        return E_FAIL;
    mDecodeFrame = frame;
    mEof = false;
    // Lets the stream report completion again when it next reaches its end.
    mCompletionPosted = false;
    if (mState == State::Running) {
        fillQueueLocked();
        if (!mQueued.empty())
            alSourcePlay(mSource);
    }
    return S_OK;
}

HRESULT MusicStream::setVolume(long millibels)
{
    if (!VolumeInRange(millibels))
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mMutex);
    mVolume = millibels;
    alSourcef(mSource, AL_GAIN, MillibelsToGain(millibels));
    return S_OK;
}

long MusicStream::volume() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mVolume;
}

// Hands out events oldest first. With a null pointer the event is still removed, only its code is
// not reported.
bool MusicStream::takeEvent(long* code)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mEvents.empty())
        return false;
    if (code)
        *code = mEvents.front();
    mEvents.pop_front();
    return true;
}

void MusicStream::setEventNotify(std::function<void()> notify)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mNotify = std::move(notify);
}

// Called from the stream thread on each pass. Takes back played buffers, refills them and restarts
// a source that ran dry. Completion is posted only after the last queued buffer has been played,
// not when the decoder reaches the end.
void MusicStream::service()
{
    std::function<void()> notify;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mState != State::Running)
            return;
        ALint processed = 0;
        alGetSourcei(mSource, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0 && !mQueued.empty()) {
            ALuint b = 0;
            // OpenAL gives buffers back in the order they were queued, so the one returned is the
            // front of mQueued and both lists stay in step.
            alSourceUnqueueBuffers(mSource, 1, &b);
            mQueued.pop_front();
            mFreeBuffers.push_back(b);
        }
        fillQueueLocked();
        ALint state = AL_STOPPED;
        alGetSourcei(mSource, AL_SOURCE_STATE, &state);
        if (!mQueued.empty() && state != AL_PLAYING)
            alSourcePlay(mSource); // starved: go on
        if (mEof && mQueued.empty() && !mCompletionPosted) {
            mCompletionPosted = true;
            mEvents.push_back(kEventComplete);
            // Copied under the lock and called after it is released, because the callback may want
            // takeEvent(), which locks the same mutex. It still runs on the stream thread with the
            // device's list locked, so it must not open or destroy a stream.
            notify = mNotify;
        }
    }
    if (notify)
        notify();
}

// ---------------------------------------------------------------- SoundDevice

SoundDevice::SoundDevice() = default;

SoundDevice::~SoundDevice()
{
    // The thread makes OpenAL calls, so it has to be gone before the context is.
    stopStreaming();
    closeContext();
}

void SoundDevice::closeContext()
{
    // The order matters: a context should not be destroyed while current, and a device cannot be
    // closed while it still has a context.
    if (mContext) {
        if (alcGetCurrentContext() == AlContext(mContext))
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(AlContext(mContext));
        mContext = nullptr;
    }
    if (mDevice) {
        alcCloseDevice(AlDevice(mDevice));
        mDevice = nullptr;
    }
}

HRESULT SoundDevice::initialize(SDL_Window* window, DWORD cooperativeLevel)
{
    (void)cooperativeLevel;
    mWindow = window;
    // A second call keeps the open device and only takes over the new window.
    if (mDevice)
        return S_OK;
    QuietSoundLibraries();
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        mError = "the sound output could not be opened (no audio device answered; ALSOFT_LOGLEVEL=3 tells why)";
        return E_FAIL;
    }
    mDevice = device;
    // The list is made of key and value pairs ended by a 0. The rate is a request that OpenAL may
    // not meet exactly.
    ALCint attrs[] = {ALC_FREQUENCY, mFrequency, 0};
    ALCcontext* context = alcCreateContext(device, attrs);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context)
            alcDestroyContext(context);
        mError = "cannot create an audio context";
        alcCloseDevice(device);
        // Leaves the object as it was before the call, so that initialize() can be tried again.
        mDevice = nullptr;
        return E_FAIL;
    }
    mContext = context;
    setListenerGain(1.0f);
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    // Last, because the thread needs a current context for its work.
    startStreaming();
    return S_OK;
}

HRESULT SoundDevice::setPrimaryBufferFormat(DWORD channels, DWORD frequency, DWORD bits)
{
    if (!mDevice)
        return E_FAIL;
    // Channels and bits are checked but not passed on; only the frequency reaches OpenAL.
    if (channels < 1 || channels > 2 || (bits != 8 && bits != 16) || frequency < 8000 || frequency > 192000)
        return E_INVALIDARG;
    if (static_cast<int>(frequency) == mFrequency && mContext)
        return S_OK;
    // OpenAL mixes at the context's rate; a new rate needs a new context.
    ALCint attrs[] = {ALC_FREQUENCY, static_cast<ALCint>(frequency), 0};
    ALCcontext* context = alcCreateContext(AlDevice(mDevice), attrs);
    // The old context is still in place here, so a refused format leaves the output as it was.
    if (!context) {
        mError = "cannot set the output format";
        return E_FAIL;
    }
    if (mContext) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(AlContext(mContext));
    }
    mContext = context;
    alcMakeContextCurrent(context);
    mFrequency = static_cast<int>(frequency);
    setListenerGain(1.0f);
    return S_OK;
}

void SoundDevice::setListenerGain(float gain)
{
    if (mContext)
        alListenerf(AL_GAIN, gain);
}

// Fills in only the two sample rates, which are fixed limits and not asked of the hardware; other
// fields are left untouched.
HRESULT SoundDevice::getCaps(SoundCaps* caps) const
{
    if (!caps)
        return E_INVALIDARG;
    if (!mContext)
        return E_FAIL;
    caps->minSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->maxSecondarySampleRate = DSBFREQUENCY_MAX;
    return S_OK;
}

// On success the caller owns the returned sound. On failure the pointer is null, once the pointer
// argument itself has been accepted, and mError says why.
HRESULT SoundDevice::create(CSound** sound, const std::string& path, DWORD flags, DWORD bufferCount)
{
    if (!sound)
        return E_INVALIDARG;
    *sound = nullptr;
    if (!mContext) {
        mError = "no audio device";
        return E_FAIL;
    }
    if (bufferCount < 1 || bufferCount > 64 || path.empty()) {
        mError = "bad sound request";
        return E_INVALIDARG;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        mError = path + ": " + sf_strerror(nullptr);
        return E_FAIL;
    }
    // Effects are short; a file of more than a minute or without sound is not one.
    const sf_count_t maxFrames = static_cast<sf_count_t>(info.samplerate) * 60;
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 192000 ||
        info.frames <= 0 || info.frames > maxFrames) {
        sf_close(file);
        mError = path + ": not a usable sound";
        return E_FAIL;
    }
    std::vector<short> interleaved(static_cast<size_t>(info.frames) * info.channels);
    // The reader may deliver fewer frames than the header promised, so everything after this goes
    // by got and not by info.frames.
    sf_count_t got = sf_readf_short(file, interleaved.data(), info.frames);
    sf_close(file);
    if (got <= 0) {
        mError = path + ": no sound data";
        return E_FAIL;
    }
    // Mixed down to one channel so that pan and position apply to every effect alike.
    std::vector<short> mono(static_cast<size_t>(got));
    for (sf_count_t f = 0; f < got; ++f) {
        // An int holds the sum of up to eight 16-bit samples without overflow. Samples of 1000 and
        // -200 average to 400.
        int sum = 0;
        for (int c = 0; c < info.channels; ++c)
            sum += interleaved[static_cast<size_t>(f) * info.channels + c];
        mono[static_cast<size_t>(f)] = static_cast<short>(sum / info.channels);
    }

    // Clears any older error, so that the check below speaks only for the calls in between.
    alGetError();
    std::unique_ptr<CSound> s(new CSound());
    s->mFlags = flags;
    s->mSampleRate = info.samplerate;
    alGenBuffers(1, &s->mBuffer);
    alBufferData(s->mBuffer, AL_FORMAT_MONO16, mono.data(), static_cast<ALsizei>(mono.size() * sizeof(short)),
                 info.samplerate);
    s->mSources.resize(bufferCount);
    alGenSources(static_cast<ALsizei>(bufferCount), s->mSources.data());
    if (alGetError() != AL_NO_ERROR) {
        // No voices were made, so the list is emptied before the destructor can try to delete
        // them. The destructor still frees the buffer.
        s->mSources.clear();
        mError = path + ": cannot make its voices";
        return E_OUTOFMEMORY;
    }
    s->mFrequency.assign(bufferCount, info.samplerate);
    // 0 millibels is full volume, which matches the gain a new source starts with.
    s->mVolume.assign(bufferCount, 0);
    s->mStarted.assign(bufferCount, 0);
    for (ALuint src : s->mSources) {
        alSourcei(src, AL_BUFFER, static_cast<ALint>(s->mBuffer));
        // Positions are relative to the listener and a rolloff of 0 switches off fading with
        // distance, so the position serves for panning alone.
        alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(src, AL_POSITION, 0.0f, 0.0f, -1.0f);
        alSourcef(src, AL_ROLLOFF_FACTOR, 0.0f);
    }
    *sound = s.release();
    return S_OK;
}

std::unique_ptr<MusicStream> SoundDevice::openMusic(const std::string& path)
{
    if (!mContext) {
        mError = "no audio device";
        return nullptr;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        mError = path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    // Unlike effects, music keeps its channels, and decodeInto() knows only mono and stereo
    // formats.
    if (info.channels < 1 || info.channels > 2 || info.samplerate < 1000 || info.samplerate > 192000) {
        sf_close(file);
        mError = path + ": not a usable music file";
        return nullptr;
    }
    std::unique_ptr<MusicStream> m(new MusicStream());
    m->mFile = file;
    m->mChannels = info.channels;
    m->mRate = info.samplerate;
    // A file that does not tell its length gets a duration of 0.
    m->mDuration = info.frames > 0 ? static_cast<double>(info.frames) / info.samplerate : 0.0;
    alGetError();
    alGenSources(1, &m->mSource);
    m->mFreeBuffers.resize(kStreamBufferCount);
    alGenBuffers(kStreamBufferCount, m->mFreeBuffers.data());
    if (alGetError() != AL_NO_ERROR) {
        mError = path + ": cannot make its voice";
        // The stream already owns the file, so its destructor closes it. mDevice is not set yet,
        // so no removal from the list is attempted.
        return nullptr;
    }
    alSourcei(m->mSource, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(m->mSource, AL_ROLLOFF_FACTOR, 0.0f);
    m->mDevice = this;
    {
        std::lock_guard<std::mutex> lock(mStreamsMutex);
        // The list only borrows the pointer; the caller owns the stream. It is added last, so the
        // thread never meets one half set up.
        mStreams.push_back(m.get());
    }
    return m;
}

// Waits for a pass in progress, as the thread holds the same lock while it services the streams.
void SoundDevice::removeStream(MusicStream* stream)
{
    std::lock_guard<std::mutex> lock(mStreamsMutex);
    mStreams.erase(std::remove(mStreams.begin(), mStreams.end(), stream), mStreams.end());
    stream->mDevice = nullptr;
}

void SoundDevice::startStreaming()
{
    if (mStreamThread.joinable())
        return;
    // No lock is needed, as no thread is running yet.
    mStopStreaming = false;
    mStreamThread = std::thread([this] { streamLoop(); });
}

void SoundDevice::stopStreaming()
{
    {
        std::lock_guard<std::mutex> lock(mWakeMutex);
        // Set under the lock so that the thread cannot test the flag, miss the notification and
        // then sleep on.
        mStopStreaming = true;
    }
    mWake.notify_all();
    // Joined before the list is locked: a pass needs that lock to finish, and waiting while
    // holding it would never end.
    if (mStreamThread.joinable())
        mStreamThread.join();
    // Streams that outlive the device stay silent.
    std::lock_guard<std::mutex> lock(mStreamsMutex);
    for (MusicStream* s : mStreams)
        s->mDevice = nullptr;
    mStreams.clear();
}

void SoundDevice::streamLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mWakeMutex);
            // True means a stop was asked for; false means the interval ran out and a pass is due.
            // The wake lock is released before the pass, so stopStreaming() can set its flag
            // meanwhile.
            if (mWake.wait_for(lock, std::chrono::milliseconds(kStreamPassMs), [this] { return mStopStreaming; }))
                return;
        }
        std::lock_guard<std::mutex> lock(mStreamsMutex);
        for (MusicStream* s : mStreams)
            s->service();
    }
}
