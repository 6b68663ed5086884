// Writes sound files from samples: Ogg Vorbis through libvorbisenc (with comments such as
// the LOOPSTART/LOOPLENGTH loop tags), PCM WAV and FLAC (through libFLAC's encoder). Used by makesounds, which makes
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
// PCM of 8 (unsigned), 16 or 24 bits a sample.
bool writeWav(const std::string& path, const Samples& samples, int bits = 16);
std::vector<uint8_t> wavBytes(const Samples& samples, int bits = 16);
// FLAC of 8, 16 or 24 bits a sample; empty bytes (false) when the encoder refuses.
bool writeFlac(const std::string& path, const Samples& samples, int bits = 16);
std::vector<uint8_t> flacBytes(const Samples& samples, int bits = 16);

// A sine tone: `seconds` long at `frequency`, amplitude `level`, on every channel.
Samples tone(double frequency, double seconds, double level = 0.5, int channels = 2, long rate = 44100);
// A tone of exactly `frames` frames.
Samples toneFrames(double frequency, size_t frames, double level = 0.5, int channels = 2, long rate = 44100);

}  // namespace soundwriter
