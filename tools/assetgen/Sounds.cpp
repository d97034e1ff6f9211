// The effects and the music, synthesised: effects as mono WAV, music as
// stereo MP3 whose length is a whole number of bars so that it loops cleanly.

#include "Theme.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace assetgen {

namespace {

// Every buffer length, every sample-to-seconds conversion and the rate written in the file headers
// use this one constant, so pitch and duration stay right together if it changes.
constexpr int kRate = 44100;
constexpr float kPi = 3.14159265f;

// Note 69 is the A at 440 Hz and each step of 12 doubles the pitch: note 60 gives 440 * 2^(-0.75),
// about 261.6 Hz.
float NoteHz(int midi) { return 440.0f * std::pow(2.0f, (midi - 69) / 12.0f); }

// One-pole low-pass, enough to soften noise and saw waves.
struct LowPass {
    // The last output is the filter's whole memory, so each sound and note makes its own filter
    // and starts it from silence.
    float y = 0;
    // Moves the output a fraction a of the way towards the input. For a positive cutoff a stays
    // between 0 and 1, so the output cannot overshoot; 5000 Hz gives about 0.51. The cutoff is
    // passed per sample, which lets callers sweep it.
    float step(float x, float cutoff)
    {
        float a = 1 - std::exp(-2 * kPi * cutoff / kRate);
        y += a * (x - y);
        return y;
    }
};

// Opens a sound file of ours for writing; says why when it cannot.
SNDFILE* OpenForWrite(const std::string& path, int channels, int format)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        std::fprintf(stderr, "assetgen: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return f;
}

// Samples are expected within -1 to 1, which libsndfile scales to 16-bit integers; callers
// normalise first to stay inside that range.
bool WriteWav(const std::string& path, const std::vector<float>& mono)
{
    SNDFILE* f = OpenForWrite(path, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    if (!f)
        return false;
    sf_write_float(f, mono.data(), static_cast<sf_count_t>(mono.size()));
    return sf_close(f) == 0;
}

// Takes interleaved samples, left then right, so the vector's length must be even.
bool WriteMp3(const std::string& path, const std::vector<float>& stereo)
{
    SNDFILE* f = OpenForWrite(path, 2, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    if (!f)
        return false;
    // Both encoder settings have to be made before the first samples are written. sf_command reads
    // them through untyped pointers, so the mode must stay an int and the level a double.
    int mode = SF_BITRATE_MODE_CONSTANT;
    sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    double level = 0.5; // about 160 kbit/s
    sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    // sf_writef_float counts frames, not single samples, hence half the vector's size.
    sf_writef_float(f, stereo.data(), static_cast<sf_count_t>(stereo.size() / 2));
    return sf_close(f) == 0;
}

// Scales the whole buffer so that its loudest sample, of either sign, lands on peak; quiet input
// is raised just as loud input is lowered. With a maximum of 1.8 and a peak of 0.9 everything is
// halved. A silent buffer is left alone, which avoids dividing by zero.
void Normalise(std::vector<float>& s, float peak)
{
    float m = 0;
    for (float v : s)
        m = std::max(m, std::fabs(v));
    if (m > 0)
        for (float& v : s)
            v *= peak / m;
}

// Short fade at both ends so an effect never clicks.
void Edges(std::vector<float>& s, float fadeIn = 0.002f, float fadeOut = 0.01f)
{
    size_t in = static_cast<size_t>(fadeIn * kRate), out = static_cast<size_t>(fadeOut * kRate);
    // The min keeps the ramp inside a buffer shorter than the fade, and a zero-length fade skips
    // the loop and with it the division. The ramp starts at 0, so the very first sample becomes
    // silent, as does the very last one in the loop below.
    for (size_t i = 0; i < std::min(in, s.size()); ++i)
        s[i] *= static_cast<float>(i) / in;
    for (size_t i = 0; i < std::min(out, s.size()); ++i)
        s[s.size() - 1 - i] *= static_cast<float>(i) / out;
}

std::vector<float> Effect(float seconds) { return std::vector<float>(static_cast<size_t>(seconds * kRate), 0.0f); }

// A struck tone: a few partials with their own decays.
void Bell(std::vector<float>& s, float start, float hz, float decay, float gain, const std::vector<std::pair<float, float>>& partials)
{
    // Adds into the buffer instead of overwriting it, so several strikes can ring over each other.
    // A strike runs to the end of the buffer, and one that starts beyond the end adds nothing.
    size_t i0 = static_cast<size_t>(start * kRate);
    for (size_t i = i0; i < s.size(); ++i) {
        float t = static_cast<float>(i - i0) / kRate;
        float v = 0;
        // In each pair, first is the multiple of hz and second the loudness. Higher partials die
        // sooner: with a decay of 0.6 s the partial at twice the pitch fades with a time constant
        // of 0.3 s.
        for (auto& p : partials)
            v += p.second * std::sin(2 * kPi * hz * p.first * t) * std::exp(-t / (decay / p.first));
        // A 2 ms ramp, so a strike that begins in the middle of the buffer does not click.
        float attack = std::min(1.0f, t / 0.002f);
        s[i] += gain * v * attack;
    }
}

void PadStrike(const std::string& dir)
{
    auto s = Effect(0.32f);
    Lcg rng(101);
    LowPass lp;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // The bracketed frequency falls from 440 towards 180 Hz within a few hundredths of a
        // second, which gives the thump.
        float body = std::sin(2 * kPi * (180 + 260 * std::exp(-t * 40)) * t) * std::exp(-t * 22);
        float snap = lp.step(rng.range(-1, 1), 5000) * std::exp(-t * 90);
        float ring = 0.25f * std::sin(2 * kPi * 1240 * t) * std::exp(-t * 30);
        s[i] = 0.9f * body + 0.8f * snap + ring;
    }
    // Level first, then fade: the fades only make samples smaller, so the peak set here still
    // holds afterwards.
    Normalise(s, 0.9f);
    Edges(s, 0.0005f, 0.02f);
    WriteWav(dir + "/padStrike.wav", s);
}

// hz sets the pitch the knock settles on, and metallic weights two overtones at 2.76 and 5.4 times
// that pitch, which are not whole multiples and so sound like struck metal.
void Bounce(const std::string& dir, const char* name, float hz, float metallic)
{
    auto s = Effect(0.35f);
    // Seeding from the pitch gives the two bounces different noise seeds, 150 and 420.
    Lcg rng(static_cast<uint32_t>(hz));
    LowPass lp;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // The pitch starts 60% high and drops quickly: 150 Hz begins at 240 Hz.
        float f = hz * (1 + 0.6f * std::exp(-t * 60));
        float v = std::sin(2 * kPi * f * t) * std::exp(-t * 16);
        v += metallic * (std::sin(2 * kPi * f * 2.76f * t) + 0.5f * std::sin(2 * kPi * f * 5.4f * t)) * std::exp(-t * 28);
        v += 0.4f * lp.step(rng.range(-1, 1), 2500) * std::exp(-t * 120);
        s[i] = v;
    }
    Normalise(s, 0.8f);
    Edges(s, 0.0005f, 0.03f);
    WriteWav(dir + "/" + name, s);
}

void UiSounds(const std::string& dir)
{
    {
        auto s = Effect(0.07f);
        for (size_t i = 0; i < s.size(); ++i) {
            float t = static_cast<float>(i) / kRate;
            // The phase is the bracket times t, so the heard pitch climbs twice as fast as the
            // bracket: from 1500 to about 3300 Hz, although the bracket ends at 2400.
            s[i] = std::sin(2 * kPi * (1500 + 900 * t / 0.07f) * t) * std::exp(-t * 55);
        }
        Normalise(s, 0.35f);
        Edges(s);
        WriteWav(dir + "/mouseOver.wav", s);
    }
    {
        auto s = Effect(0.10f);
        Lcg rng(7);
        LowPass lp;
        for (size_t i = 0; i < s.size(); ++i) {
            float t = static_cast<float>(i) / kRate;
            // The noise decays more than three times as fast as the tone, so it marks just the
            // onset of the click.
            s[i] = 0.8f * std::sin(2 * kPi * 880 * t) * std::exp(-t * 60) + 0.6f * lp.step(rng.range(-1, 1), 6000) * std::exp(-t * 200);
        }
        Normalise(s, 0.6f);
        Edges(s, 0.0003f, 0.01f);
        WriteWav(dir + "/mouseClickDef.wav", s);
    }
}

void Jingles(const std::string& dir)
{
    const std::vector<std::pair<float, float>> chime = {{1, 1}, {2, 0.4f}, {3, 0.15f}, {4.2f, 0.08f}};
    {
        auto s = Effect(1.4f);
        const int notes[] = {72, 76, 79, 84};
        // The strikes start 0.09 s apart, far less than their decay, so the four notes pile up
        // into a chord. The last begins at 0.27 s and has over a second to ring.
        for (int k = 0; k < 4; ++k)
            Bell(s, k * 0.09f, NoteHz(notes[k]), 0.6f, 0.5f, chime);
        Normalise(s, 0.8f);
        Edges(s);
        WriteWav(dir + "/scoreWin.wav", s);
    }
    {
        auto s = Effect(1.4f);
        const int notes[] = {67, 63, 60, 55};
        for (int k = 0; k < 4; ++k)
            Bell(s, k * 0.13f, NoteHz(notes[k]), 0.5f, 0.5f, {{1, 1}, {2, 0.25f}, {3, 0.3f}});
        Normalise(s, 0.75f);
        Edges(s);
        WriteWav(dir + "/scoreLose.wav", s);
    }
    {
        auto s = Effect(0.6f);
        for (size_t i = 0; i < s.size(); ++i) {
            float t = static_cast<float>(i) / kRate;
            float hz = t < 0.08f ? NoteHz(83) : NoteHz(88);
            float sq = std::sin(2 * kPi * hz * t) + 0.3f * std::sin(2 * kPi * hz * 3 * t) + 0.15f * std::sin(2 * kPi * hz * 5 * t);
            // The first note is held level for 0.08 s; the second decays from its own start, not
            // from the start of the sound.
            s[i] = sq * (t < 0.08f ? 1.0f : std::exp(-(t - 0.08f) * 7));
        }
        Normalise(s, 0.6f);
        Edges(s);
        WriteWav(dir + "/coin.wav", s);
    }
    {
        auto s = Effect(1.2f);
        Bell(s, 0.0f, NoteHz(76), 0.8f, 0.6f, chime);
        Bell(s, 0.28f, NoteHz(72), 0.9f, 0.6f, chime);
        Normalise(s, 0.75f);
        Edges(s);
        WriteWav(dir + "/playerEntry.wav", s);
    }
    {
        auto s = Effect(1.0f);
        for (int k = 0; k < 3; ++k)
            Bell(s, k * 0.22f, NoteHz(k == 2 ? 91 : 88), 0.35f, 0.6f, {{1, 1}, {2.01f, 0.5f}, {3.02f, 0.2f}});
        Normalise(s, 0.85f);
        Edges(s);
        WriteWav(dir + "/wake.wav", s);
    }
    {
        // the ball spinning up: a rising filtered whoosh
        auto s = Effect(0.55f);
        Lcg rng(55);
        LowPass lp1, lp2;
        for (size_t i = 0; i < s.size(); ++i) {
            float t = static_cast<float>(i) / kRate;
            float cutoff = 300 + 4500 * (t / 0.55f);
            // Two filters in a row cut the highs more steeply than one. Both follow the same
            // cutoff, which rises from 300 to 4800 Hz.
            float n = lp2.step(lp1.step(rng.range(-1, 1), cutoff), cutoff);
            // Half a sine wave, so the whoosh swells from silence and returns to it.
            float env = std::sin(kPi * t / 0.55f);
            float tone = 0.3f * std::sin(2 * kPi * (300 + 900 * t) * t);
            s[i] = (n * 2.5f + tone) * env;
        }
        Normalise(s, 0.7f);
        Edges(s);
        WriteWav(dir + "/spin.wav", s);
    }
}

// ---- music ----

struct Song {
    float bpm;
    int bars;
    // Neither the list nor a chord may be empty, since Render takes indices modulo their sizes.
    // The first note of a chord serves as the root for the bass.
    std::vector<std::vector<int>> chords; // one chord per bar, cycled; MIDI notes
    // The songs in Music are filled in by position, so reordering these flags would silently
    // switch their instruments.
    bool drums, hats, arp, lead, pad, piano, bass;
    uint32_t seed;
    // How late the off-beats come, as a fraction of the step they divide. For eighth notes 0.12 at
    // 96 bpm is 0.12 * 0.3125 s, about 0.04 s.
    float swing;
};

// Adds a voice into a wrapped stereo buffer so tails continue at the start: the
// loop point has no seam.
struct Track {
    std::vector<float> l, r;
    explicit Track(size_t frames) : l(frames, 0.0f), r(frames, 0.0f) {}
    // pan runs from -1 (left) to 1 (right). The centre gives both sides the full value, and a pan
    // of 0.4 gives 0.6 left and 1.4 right. The buffer must not be empty, because the index is
    // wrapped by its length.
    void put(size_t i, float v, float pan)
    {
        i %= l.size();
        l[i] += v * (1 - pan) * 0.5f * 2;
        r[i] += v * (1 + pan) * 0.5f * 2;
    }
};

// dur is the time the note is held; a tail that depends on kind is added for the release. Kinds 0,
// 1 and 2 pick pad, bass and piano, anything else the pluck.
void Note(Track& tr, float start, float dur, float hz, float gain, float pan, int kind)
{
    size_t i0 = static_cast<size_t>(start * kRate);
    float tail = kind == 0 ? 1.2f : kind == 1 ? 0.3f : kind == 2 ? 2.5f : 0.15f;
    size_t n = static_cast<size_t>((dur + tail) * kRate);
    LowPass lp;
    float phase = 0, phase2 = 0;
    for (size_t k = 0; k < n; ++k) {
        float t = static_cast<float>(k) / kRate;
        float env;
        // The release starts from full level, so dur should outlast the attack, 0.25 s for the
        // pad. Its time constant is a quarter of the tail, so the note has sunk to about 2% (e^-4)
        // when the loop stops.
        if (t < dur)
            env = std::min(1.0f, t / (kind == 0 ? 0.25f : 0.005f));
        else
            env = std::exp(-(t - dur) / (tail / 4));
        float v;
        phase += hz / kRate;
        phase2 += hz * 1.006f / kRate;
        // Keeping the phases between 0 and 1 preserves float precision over long notes. The sines
        // below use whole multiples of the phase, so the wrap causes no jump in them.
        phase -= std::floor(phase);
        phase2 -= std::floor(phase2);
        switch (kind) {
        case 0: { // pad: two detuned saws, soft
            float saw = (2 * phase - 1) + (2 * phase2 - 1);
            // The cutoff sways between 500 and 1300 Hz. Adding start makes the sway follow song
            // time, so the notes of one chord move together.
            v = lp.step(saw, 900 + 400 * std::sin(start + t)) * 0.5f;
            break;
        }
        case 1: { // bass: sine with a little bite
            v = std::sin(2 * kPi * phase) + 0.3f * std::sin(4 * kPi * phase) * std::exp(-t * 8);
            env *= t < dur ? (0.6f + 0.4f * std::exp(-t * 6)) : 1;
            break;
        }
        case 2: { // piano-ish: struck partials
            v = std::sin(2 * kPi * phase) * std::exp(-t * 1.2f) + 0.5f * std::sin(4 * kPi * phase) * std::exp(-t * 2.5f) +
                0.25f * std::sin(6 * kPi * phase) * std::exp(-t * 4.0f) + 0.1f * std::sin(8 * kPi * phase) * std::exp(-t * 6.0f);
            // Replaces the envelope computed above with a faster attack and a fixed 0.4 s release.
            env = std::min(1.0f, t / 0.003f) * (t < dur ? 1.0f : std::exp(-(t - dur) / 0.4f));
            break;
        }
        default: { // pluck for arps and leads: filtered square
            float sq = phase < 0.5f ? 1.0f : -1.0f;
            v = lp.step(sq, 600 + 5000 * std::exp(-t * 14)) * 0.6f;
            break;
        }
        }
        tr.put(i0 + k, v * env * gain, pan);
    }
}

void Kick(Track& tr, float start, float gain)
{
    size_t i0 = static_cast<size_t>(start * kRate);
    for (size_t k = 0; k < static_cast<size_t>(0.35f * kRate); ++k) {
        float t = static_cast<float>(k) / kRate;
        // The pitch drops from 155 to 45 Hz, most of it in the first tenth of a second.
        float f = 45 + 110 * std::exp(-t * 35);
        tr.put(i0 + k, gain * std::sin(2 * kPi * f * t) * std::exp(-t * 9), 0);
    }
}

void Snare(Track& tr, float start, float gain, Lcg& rng)
{
    size_t i0 = static_cast<size_t>(start * kRate);
    LowPass lp;
    for (size_t k = 0; k < static_cast<size_t>(0.25f * kRate); ++k) {
        float t = static_cast<float>(k) / kRate;
        float n = rng.range(-1, 1);
        // Subtracting the low-passed noise from the noise leaves the highs. rng is the song's
        // shared generator, so each hit gets the next stretch of noise and repeated hits differ.
        float v = (n - lp.step(n, 1500)) * std::exp(-t * 18) + 0.4f * std::sin(2 * kPi * 190 * t) * std::exp(-t * 25);
        tr.put(i0 + k, gain * v, 0.1f);
    }
}

void Hat(Track& tr, float start, float gain, Lcg& rng)
{
    size_t i0 = static_cast<size_t>(start * kRate);
    LowPass lp;
    for (size_t k = 0; k < static_cast<size_t>(0.06f * kRate); ++k) {
        float t = static_cast<float>(k) / kRate;
        float n = rng.range(-1, 1);
        tr.put(i0 + k, gain * (n - lp.step(n, 7000)) * std::exp(-t * 70), -0.3f);
    }
}

// Lays the voices bar by bar into one wrapped track, adds the echo, then interleaves and levels
// the result. Noise is drawn in the order of the drum and hat calls, so reordering those changes
// the sound.
std::vector<float> Render(const Song& song)
{
    const float beat = 60.0f / song.bpm, bar = 4 * beat;
    // Rounded to the nearest frame so that the loop length matches the bars: 24 bars at 84 bpm
    // last about 68.6 s.
    const size_t frames = static_cast<size_t>(std::lround(song.bars * bar * kRate));
    Track tr(frames);
    Lcg rng(song.seed);
    for (int b = 0; b < song.bars; ++b) {
        const std::vector<int>& chord = song.chords[b % song.chords.size()];
        const float t0 = b * bar;
        // Integer division yields 0 to 3: with 24 bars, bars 0 to 5 are section 0 and bars 18 to
        // 23 section 3. Arp, drums and hats wait for section 1, and the lead plays in 1 and 2.
        const int section = (b * 4) / song.bars; // four sections: build up and ease off
        if (song.pad)
            for (size_t k = 0; k < chord.size(); ++k)
                Note(tr, t0, bar * 0.98f, NoteHz(chord[k]), 0.10f, -0.5f + static_cast<float>(k) / chord.size(), 0);
        if (song.bass)
            for (int q = 0; q < 4; ++q) {
                // An octave below the root; the last beat of every second bar goes two semitones
                // lower as a step into the next chord.
                int n = chord[0] - 12 - (q == 3 && (b % 2) ? 2 : 0);
                Note(tr, t0 + q * beat, beat * 0.7f, NoteHz(n), 0.32f, 0, 1);
            }
        if (song.piano) {
            for (int q = 0; q < 4; ++q) {
                // Adding b shifts the pattern each bar: with four notes, even bars alternate notes
                // 0 and 2, odd bars 1 and 3.
                int n = chord[(q * 2 + b) % chord.size()] + 12;
                Note(tr, t0 + q * beat + (q % 2) * song.swing * beat, beat * 0.9f, NoteHz(n), 0.18f, 0.2f, 2);
            }
            Note(tr, t0, bar * 0.95f, NoteHz(chord[0] - 12), 0.16f, -0.2f, 2);
        }
        if (song.arp && section > 0)
            for (int s = 0; s < 8; ++s) {
                // Climbs the chord one octave up, then again two octaves up: with four notes,
                // steps 0 to 3 add 12 and steps 4 to 7 add 24.
                int n = chord[s % chord.size()] + 12 * ((s / chord.size()) % 2 + 1);
                float when = t0 + s * beat / 2 + ((s % 2) ? song.swing * beat / 2 : 0);
                Note(tr, when, beat * 0.35f, NoteHz(n), 0.07f, (s % 2) ? 0.4f : -0.4f, 3);
            }
        if (song.lead && (section == 1 || section == 2)) {
            // These are positions in the chord, not semitones, and wrap at its size: with four
            // notes, 4 becomes 0 and 7 becomes 3. Even bars play the first half, odd bars the
            // second.
            static const int motif[8] = {0, 2, 4, 2, 7, 4, 2, 0};
            for (int s = 0; s < 4; ++s) {
                int n = chord[motif[(b * 4 + s) % 8] % chord.size()] + 24;
                Note(tr, t0 + s * beat, beat * 0.8f, NoteHz(n), 0.08f, 0.15f, 3);
            }
        }
        if (song.drums && section > 0)
            for (int q = 0; q < 4; ++q) {
                Kick(tr, t0 + q * beat, 0.55f);
                if (q % 2)
                    Snare(tr, t0 + q * beat, 0.22f, rng);
            }
        if (song.hats && section > 0)
            for (int s = 0; s < 8; ++s)
                Hat(tr, t0 + s * beat / 2 + ((s % 2) ? song.swing * beat / 2 : 0), (s % 2) ? 0.09f : 0.05f, rng);
    }
    // a touch of echo, wrapped as well
    const size_t delay = static_cast<size_t>(beat * 0.75f * kRate);
    // The echo is added to copies while tr is only read, so it never feeds on itself. Each side's
    // echo lands on the opposite side.
    std::vector<float> el(tr.l), er(tr.r);
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < frames; ++i) {
            el[(i + delay) % frames] += tr.r[i] * 0.22f;
            er[(i + delay) % frames] += tr.l[i] * 0.22f;
        }
    std::vector<float> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        out[2 * i] = el[i];
        out[2 * i + 1] = er[i];
    }
    // No edge fades here, unlike the effects: they would put a dip at the loop point.
    Normalise(out, 0.85f);
    return out;
}

// Each bar count is a multiple of the four chords, so the progression is complete when the track
// loops.
void Music(const std::string& dir)
{
    // C minor-ish space ambience; a relaxed lobby groove; a bright win; a piano piece; the game's drive.
    const Song intro{84, 24, {{48, 55, 63, 67}, {44, 51, 60, 63}, {41, 48, 56, 60}, {43, 50, 55, 62}},
                     false, false, true, false, true, false, true, 1, 0.0f};
    const Song lobby{96, 28, {{50, 57, 60, 65}, {55, 62, 65, 69}, {48, 55, 59, 64}, {53, 60, 64, 69}},
                     true, true, false, false, true, true, true, 2, 0.12f};
    const Song win{120, 32, {{48, 55, 64, 67}, {53, 60, 65, 69}, {55, 62, 67, 71}, {48, 55, 64, 67}},
                   true, true, true, true, true, false, true, 3, 0.0f};
    const Song piano{72, 20, {{45, 52, 57, 60}, {41, 48, 53, 57}, {48, 55, 60, 64}, {43, 50, 55, 59}},
                     false, false, false, false, false, true, false, 4, 0.05f};
    const Song ingame{128, 36, {{45, 52, 57, 64}, {41, 48, 53, 60}, {43, 50, 55, 62}, {40, 47, 52, 59}},
                      true, true, true, true, true, false, true, 5, 0.0f};
    // Each track is independent: render and encode them side by side.
    const std::pair<const char*, const Song*> tracks[] = {
        {"intro.mp3", &intro}, {"lobby.mp3", &lobby}, {"gameWin.mp3", &win}, {"piano.mp3", &piano}, {"bgm-ingame1.mp3", &ingame}};
    std::vector<std::thread> workers;
    for (const auto& t : tracks)
        workers.emplace_back([&dir, t] { WriteMp3(dir + "/" + t.first, Render(*t.second)); });
    // Joining keeps those locals alive long enough, and destroying an unjoined std::thread would
    // end the program.
    for (auto& w : workers)
        w.join();
}

} // namespace

// The folder has to exist before the first sound, since opening a file for writing does not create
// it.
void WriteSounds(const std::string& outDir)
{
    const std::string dir = outDir + "/Sound";
    MakeDirs(dir);
    PadStrike(dir);
    Bounce(dir, "bounceBot.wav", 150, 0.15f);
    Bounce(dir, "bounceTop.wav", 420, 0.5f);
    UiSounds(dir);
    Jingles(dir);
    Music(dir);
}

} // namespace assetgen
