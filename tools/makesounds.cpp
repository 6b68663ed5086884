// Makes the sample story's sounds, all synthesized here: two music loops in Ogg Vorbis
// with LOOPSTART/LOOPLENGTH tags (a day theme and a night theme), a click and a chime as
// WAV, and Mia's two voice lines (formant-synthesized vowels, no words).
//
//   makesounds <directory>
//
// The music is a short intro followed by the looped part. The looped part is rendered
// circularly: a note still sounding at the loop's end goes on at its start, so that the
// loop joins without a seam, and the intro has died away before the loop begins.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "soundwriter.h"

namespace {

using soundwriter::Samples;

constexpr long rate = 44100;

double midi(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12); }

// Adds a plucked, softly bright note into `out` (stereo), wrapping round at `wrap` frames
// when it is not 0.
void addNote(std::vector<float>& out, size_t start, double frequency, double seconds, double level, double pan,
             size_t wrap) {
    const size_t frames = static_cast<size_t>(seconds * rate);
    const size_t total = out.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double attack = std::min(1.0, t / 0.01);
        const double envelope = attack * std::exp(-t * 3.0 / seconds) * (1 - static_cast<double>(i) / frames);
        const double phase = 2 * M_PI * frequency * t;
        const double v =
            level * envelope * (std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase));
        size_t at = start + i;
        if (wrap != 0) at %= wrap;
        if (at >= total) break;
        out[2 * at] += static_cast<float>(v * (1 - pan));
        out[2 * at + 1] += static_cast<float>(v * (1 + pan));
    }
}

// A held chord that swells in and dies away within `seconds`.
void addPad(std::vector<float>& out, size_t start, const std::vector<double>& notes, double seconds, double level) {
    const size_t frames = static_cast<size_t>(seconds * rate);
    for (size_t i = 0; i < frames && start + i < out.size() / 2; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope = std::pow(std::sin(M_PI * t / seconds), 2);
        double v = 0;
        for (double note : notes) v += std::sin(2 * M_PI * midi(note) * t);
        v *= level * envelope / static_cast<double>(notes.size());
        out[2 * (start + i)] += static_cast<float>(v);
        out[2 * (start + i) + 1] += static_cast<float>(v);
    }
}

struct Theme {
    double beatSeconds;
    double introSeconds;
    std::vector<std::vector<double>> chords;  // one a bar, four beats
    std::vector<double> introChord;
    double noteSeconds;
};

// The intro and the looped part; `loopStart` is where the loop begins.
Samples music(const Theme& theme, size_t& loopStart, size_t& loopLength) {
    const size_t beat = static_cast<size_t>(theme.beatSeconds * rate);
    loopStart = static_cast<size_t>(theme.introSeconds * rate);
    loopLength = beat * 4 * theme.chords.size();
    std::vector<float> intro(2 * loopStart, 0.0f);
    addPad(intro, 0, theme.introChord, theme.introSeconds, 0.35);
    std::vector<float> body(2 * loopLength, 0.0f);
    // The arpeggio goes up and back down each bar; the bass sounds on beats 1 and 3.
    const int pattern[8] = {0, 1, 2, 3, 2, 1, 2, 3};
    for (size_t bar = 0; bar < theme.chords.size(); ++bar) {
        const std::vector<double>& chord = theme.chords[bar];
        for (size_t eighth = 0; eighth < 8; ++eighth) {
            const size_t at = (bar * 4) * beat + eighth * beat / 2;
            const double note = chord[pattern[eighth] % chord.size()] + (pattern[eighth] >= 3 ? 12 : 0);
            const double pan = (eighth % 2 == 0) ? -0.3 : 0.3;
            addNote(body, at, midi(note + 12), theme.noteSeconds, 0.16, pan, loopLength);
        }
        for (size_t b = 0; b < 4; b += 2)
            addNote(body, (bar * 4 + b) * beat, midi(chord[0] - 12), theme.beatSeconds * 2.2, 0.22, 0, loopLength);
    }
    Samples s{2, rate, {}};
    s.data = intro;
    s.data.insert(s.data.end(), body.begin(), body.end());
    return s;
}

// Mia's voice: a pitch contour over a row of vowels, each shaped by its formants.
struct Syllable {
    char vowel;
    double seconds;
    double pitch;  // relative to the base pitch at its start
    double glide;  // relative change over the syllable
};

Samples voiceLine(const std::vector<Syllable>& syllables, double basePitch) {
    struct Formants {
        double f[3];
    };
    auto formants = [](char vowel) -> Formants {
        switch (vowel) {
        case 'a': return {{850, 1610, 2850}};
        case 'e': return {{610, 2300, 2950}};
        case 'i': return {{360, 2720, 3250}};
        case 'o': return {{520, 920, 2800}};
        default: return {{390, 1150, 2700}};  // u
        }
    };
    const double bandwidth[3] = {110, 140, 220};
    const double weight[3] = {1.0, 0.6, 0.25};
    double total = 0.15;
    for (const Syllable& s : syllables) total += s.seconds;
    Samples out{1, rate, {}};
    out.data.assign(static_cast<size_t>(total * rate), 0.0f);
    double phase = 0;
    size_t at = static_cast<size_t>(0.05 * rate);
    for (size_t k = 0; k < syllables.size(); ++k) {
        const Syllable& s = syllables[k];
        const Formants from = formants(s.vowel);
        const Formants to = formants(k + 1 < syllables.size() ? syllables[k + 1].vowel : s.vowel);
        const size_t frames = static_cast<size_t>(s.seconds * rate);
        for (size_t i = 0; i < frames && at + i < out.data.size(); ++i) {
            const double u = static_cast<double>(i) / frames;
            const double f0 = basePitch * s.pitch * (1 + s.glide * u);
            phase += 2 * M_PI * f0 / rate;
            // Towards the next vowel over the syllable's last third.
            const double blend = std::max(0.0, (u - 0.66) / 0.34);
            double v = 0;
            for (int h = 1; h * f0 < 5000; ++h) {
                const double f = h * f0;
                double gain = 0.02;
                for (int j = 0; j < 3; ++j) {
                    const double fj = from.f[j] + (to.f[j] - from.f[j]) * blend;
                    const double d = (f - fj) / bandwidth[j];
                    gain += weight[j] * std::exp(-0.5 * d * d);
                }
                v += gain / std::sqrt(h) * std::sin(h * phase);
            }
            const double envelope = std::pow(std::sin(M_PI * u), 0.6);
            out.data[at + i] += static_cast<float>(0.12 * envelope * v);
        }
        at += frames;
    }
    return out;
}

Samples click() {
    Samples s{2, rate, {}};
    const size_t frames = static_cast<size_t>(0.04 * rate);
    uint32_t noise = 12345;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<double>(noise >> 8) / (1 << 24)) * 2 - 1;
        const double v = std::exp(-t / 0.004) * (0.6 * std::sin(2 * M_PI * 2500 * t) + 0.3 * n);
        s.data.push_back(static_cast<float>(v));
        s.data.push_back(static_cast<float>(v));
    }
    return s;
}

Samples chime() {
    Samples s{2, rate, {}};
    const double seconds = 1.8;
    const size_t frames = static_cast<size_t>(seconds * rate);
    // A small bell: inharmonic partials, the higher ones dying sooner.
    const double partials[4][3] = {{1.0, 0.5, 1.6}, {2.0, 0.25, 0.9}, {2.76, 0.2, 0.6}, {5.4, 0.08, 0.3}};
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        for (const auto& p : partials) v += p[1] * std::exp(-t / p[2]) * std::sin(2 * M_PI * 1046.5 * p[0] * t);
        v *= std::min(1.0, t / 0.002) * 0.6;
        s.data.push_back(static_cast<float>(v * 0.9));
        s.data.push_back(static_cast<float>(v));
    }
    return s;
}

bool writeMusic(const std::string& path, const Theme& theme) {
    size_t start = 0, length = 0;
    const Samples s = music(theme, start, length);
    return soundwriter::writeOgg(path, s, {{"TITLE", "Moriva sample"}, {"LOOPSTART", std::to_string(start)},
                                           {"LOOPLENGTH", std::to_string(length)}});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makesounds <directory>\n");
        return 1;
    }
    const std::string dir = argv[1];
    // C major, A minor, F, G at 112 beats a minute; the night in A minor, slower and lower.
    const Theme day{60.0 / 112, 2.0, {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}}, {60, 64, 67, 72}, 0.9};
    const Theme night{60.0 / 80, 3.0, {{57, 60, 64}, {52, 55, 59}, {53, 57, 60}, {52, 56, 59}}, {45, 57, 60, 64}, 1.6};
    bool ok = writeMusic(dir + "/day.ogg", day) && writeMusic(dir + "/night.ogg", night);
    ok = ok && soundwriter::writeWav(dir + "/click.wav", click()) && soundwriter::writeWav(dir + "/chime.wav", chime());
    // "Hello! Sun or stars?" and "See you tomorrow!": the vowels and the tune of each.
    ok = ok && soundwriter::writeOgg(dir + "/mia_001.ogg",
                                     voiceLine({{'e', 0.16, 1.1, 0.05},
                                                {'o', 0.34, 1.2, -0.2},
                                                {'a', 0.3, 0.95, 0.05},
                                                {'o', 0.16, 1.0, 0.0},
                                                {'a', 0.42, 1.0, 0.35}},
                                               230));
    ok = ok && soundwriter::writeOgg(dir + "/mia_002.ogg",
                                     voiceLine({{'i', 0.28, 1.15, -0.05},
                                                {'u', 0.2, 1.1, 0.0},
                                                {'u', 0.16, 1.0, 0.05},
                                                {'o', 0.18, 1.1, 0.0},
                                                {'o', 0.4, 1.05, -0.25}},
                                               230));
    if (!ok) {
        std::fprintf(stderr, "makesounds: cannot write the sounds into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
