#pragma once

// Real audio for the sound tests: OpenAL Soft's wave backend writes everything mixed into a
// file of this process's own (ctest runs tests in parallel), which the tests read back with
// libsndfile. The backend reads its configuration once, at the first OpenAL call.

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace soundtest {

inline const std::string& Folder()
{
    static const std::string folder = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvana-sound-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        const char* made = mkdtemp(buf.data());
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

inline std::string OutputPath() { return Folder() + "/out.wav"; }

// Points OpenAL Soft at the wave writer; idempotent, must run before any OpenAL call.
inline bool ConfigureWaveOutput()
{
    static const bool done = [] {
        std::string conf = Folder() + "/alsoft.conf";
        std::ofstream f(conf);
        f << "[general]\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n";
        f << "[wave]\nfile = " << OutputPath() << "\n";
        f.close();
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        return true;
    }();
    return done;
}

// A sine tone file (WAV, 16-bit, or MP3 when mp3 is set).
inline bool WriteTone(const std::string& path, double seconds, double hz, int rate = 44100, int channels = 1,
                      bool mp3 = false, double amplitude = 0.5)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = mp3 ? (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    const int frames = static_cast<int>(seconds * rate);
    std::vector<float> data(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[static_cast<size_t>(i) * channels + c] =
                static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    sf_writef_float(f, data.data(), frames);
    sf_close(f);
    return true;
}

// What the wave writer produced: interleaved stereo samples.
struct Recording {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;

    size_t frames() const { return channels ? samples.size() / channels : 0; }
    float at(size_t frame, int channel) const { return samples[frame * channels + channel]; }

    // Root mean square of one channel (-1 = all) over frames [from, to).
    double rms(size_t from = 0, size_t to = SIZE_MAX, int channel = -1) const
    {
        to = std::min(to, frames());
        double sum = 0;
        size_t n = 0;
        for (size_t i = from; i < to; ++i)
            for (int c = 0; c < channels; ++c)
                if (channel < 0 || channel == c) {
                    sum += double(at(i, c)) * at(i, c);
                    ++n;
                }
        return n ? std::sqrt(sum / n) : 0.0;
    }

    // Frames whose absolute level in the first channel is above a threshold.
    size_t firstLoud(double threshold = 0.01) const
    {
        for (size_t i = 0; i < frames(); ++i)
            if (std::fabs(at(i, 0)) > threshold || std::fabs(at(i, channels - 1)) > threshold)
                return i;
        return frames();
    }
    size_t lastLoud(double threshold = 0.01) const
    {
        for (size_t i = frames(); i-- > 0;)
            if (std::fabs(at(i, 0)) > threshold || std::fabs(at(i, channels - 1)) > threshold)
                return i;
        return 0;
    }

    // The tone's frequency from the upward zero crossings of the loud part.
    double frequency() const
    {
        size_t a = firstLoud(), b = lastLoud();
        if (b <= a + 10)
            return 0;
        int crossings = 0;
        size_t first = 0, last = 0;
        for (size_t i = a + 1; i <= b; ++i)
            if (at(i - 1, 0) < 0 && at(i, 0) >= 0) {
                if (crossings == 0)
                    first = i;
                last = i;
                ++crossings;
            }
        if (crossings < 2)
            return 0;
        return double(crossings - 1) * rate / double(last - first);
    }
};

inline Recording ReadOutput()
{
    Recording r;
    SF_INFO info{};
    SNDFILE* f = sf_open(OutputPath().c_str(), SFM_READ, &info);
    if (!f)
        return r;
    r.rate = info.samplerate;
    r.channels = info.channels;
    r.samples.resize(static_cast<size_t>(info.frames) * info.channels);
    sf_readf_float(f, r.samples.data(), info.frames);
    sf_close(f);
    return r;
}

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace soundtest
