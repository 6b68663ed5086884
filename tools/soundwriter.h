// Writes sound files from samples: Ogg Vorbis through libvorbisenc (with comments such as
// the LOOPSTART/LOOPLENGTH loop tags) and 16-bit PCM WAV. Used by makesounds, which makes
// the sample story's sounds, and by the tests, which make tones of known frequencies.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace soundwriter {

// Interleaved samples from -1 to 1 (values beyond are clipped).
struct Samples {
    int channels = 2;
    long rate = 44100;
    std::vector<float> data;
    size_t frames() const { return data.size() / static_cast<size_t>(channels); }
};

// Comments are written as "NAME=value". The stream's serial number is fixed, so the same
// samples give the same bytes. Returns false when the file cannot be written.
bool writeOgg(const std::string& path, const Samples& samples,
              const std::vector<std::pair<std::string, std::string>>& comments = {}, float quality = 0.5f);
// The bytes `writeOgg` would write.
std::vector<uint8_t> oggBytes(const Samples& samples,
                              const std::vector<std::pair<std::string, std::string>>& comments = {},
                              float quality = 0.5f);
bool writeWav(const std::string& path, const Samples& samples);
std::vector<uint8_t> wavBytes(const Samples& samples);

// A sine tone: `seconds` long at `frequency`, amplitude `level`, on every channel.
Samples tone(double frequency, double seconds, double level = 0.5, int channels = 2, long rate = 44100);
// A tone of exactly `frames` frames.
Samples toneFrames(double frequency, size_t frames, double level = 0.5, int channels = 2, long rate = 44100);

}  // namespace soundwriter
