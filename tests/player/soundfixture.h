// Listening to the player: SDL's "disk" audio driver writes the mixed output (44 100 Hz,
// signed 16-bit, stereo) to a file, which these helpers read and analyse by frequency
// (Goertzel), level and sample-to-sample steps. Positions are in sample frames of that
// file; "how far the output is now" is its length, read while the driver writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "soundwriter.h"

namespace soundtest {

constexpr long rate = 44100;
constexpr size_t second = rate;
// The mixer's buffer: a change reaches the output within a couple of these.
constexpr size_t buffer = 1024;

// Sets the disk driver for the windows this process opens next: the output file and the
// pause after each buffer in milliseconds (small: faster than real time).
void listenThrough(const std::string& file, int delayMilliseconds);
// The same settings as environment entries for a player process.
std::vector<std::pair<std::string, std::string>> diskDriver(const std::string& file, int delayMilliseconds);

// The left channel of the output written so far.
std::vector<int16_t> heard(const std::string& file);
// Frames written so far.
size_t framesWritten(const std::string& file);
// Waits (30 s at most) until at least `frames` frames are written.
bool awaitFrames(const std::string& file, size_t frames);

// The amplitude (0 to 32767) of the tone at `frequency` in [from, from + length).
double toneLevel(const std::vector<int16_t>& samples, size_t from, size_t length, double frequency);
// The largest absolute sample and the largest step between neighbours in [from, from + length).
int peak(const std::vector<int16_t>& samples, size_t from, size_t length);
int largestStep(const std::vector<int16_t>& samples, size_t from, size_t length);
// The first frame at or after `from` whose absolute value exceeds `level`; size() when none.
size_t firstAbove(const std::vector<int16_t>& samples, size_t from, int level);

// The first frame at or after `from` that is not silent, once there is one (30 s at most;
// a frame past the output's end when none came).
size_t heardFrom(const std::string& file, size_t from);

// Files of pure tones for the stories under test.
bool writeToneOgg(const std::string& path, double frequency, double seconds,
                  const std::vector<std::pair<std::string, std::string>>& comments = {});
bool writeToneWav(const std::string& path, double frequency, double seconds);

}  // namespace soundtest
