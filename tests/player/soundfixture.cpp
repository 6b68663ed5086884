/*
 * Turns the disk driver's raw output file into numbers a test can check. That file is the only
 * thing the helpers share: each call opens or measures it afresh and keeps no position in between.
 * Waiting goes by the file's length alone, while the analysis works on a copy that no longer
 * grows, so a caller awaits the frames it needs first and then takes the samples.
 */
#include "soundfixture.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace soundtest {

void listenThrough(const std::string& file, int delayMilliseconds) {
    // The final 1 overwrites, so a later call in the same process replaces the earlier file and
    // delay.
    for (const auto& [name, value] : diskDriver(file, delayMilliseconds)) setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::pair<std::string, std::string>> diskDriver(const std::string& file, int delayMilliseconds) {
    return {{"SDL_AUDIODRIVER", "disk"},
            {"SDL_DISKAUDIOFILE", file},
            {"SDL_DISKAUDIODELAY", std::to_string(delayMilliseconds)}};
}

std::vector<int16_t> heard(const std::string& file) {
    std::vector<int16_t> left;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return left;
    int16_t frame[2];
    std::vector<int16_t> block(2 * 4096);
    size_t n = 0;
    // Counted in whole 4-byte frames, so one the driver has only half written is left out.
    while ((n = std::fread(block.data(), sizeof frame, 4096, f)) > 0)
        for (size_t i = 0; i < n; ++i) left.push_back(block[2 * i]);
    std::fclose(f);
    return left;
}

size_t framesWritten(const std::string& file) {
    struct stat s {};
    // A file not yet created counts as 0 frames, which lets a wait begin before the driver opens
    // it.
    return ::stat(file.c_str(), &s) == 0 ? static_cast<size_t>(s.st_size) / 4 : 0;
}

bool awaitFrames(const std::string& file, size_t frames) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (framesWritten(file) < frames) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

double toneLevel(const std::vector<int16_t>& samples, size_t from, size_t length, double frequency) {
    // The -1 also lies below any limit for an absent tone, so await the whole range before
    // asserting silence.
    if (from + length > samples.size() || length == 0) return -1;
    // Goertzel over a Hann window, scaled so that a sine of amplitude A gives A.
    const double w = 2 * M_PI * frequency / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, windowSum = 0;
    for (size_t i = 0; i < length; ++i) {
        // The window tapers both ends to nearly nothing, so a tone cut mid-period leaks little
        // into other frequencies.
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(length));
        windowSum += hann;
        const double s = hann * samples[from + i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // Rounding can push the power just below zero, hence the max. Over 4410 samples windowSum is
    // 2205; amplitude 16000 gives a root of 17640000, and doubling and dividing returns 16000.
    return 2 * std::sqrt(std::max(0.0, power)) / windowSum;
}

int peak(const std::vector<int16_t>& samples, size_t from, size_t length) {
    int p = 0;
    for (size_t i = from; i < from + length && i < samples.size(); ++i) p = std::max(p, std::abs(samples[i]));
    return p;
}

int largestStep(const std::vector<int16_t>& samples, size_t from, size_t length) {
    int p = 0;
    // Begins one frame in, so 8 frames compare 7 pairs, all inside the range.
    for (size_t i = from + 1; i < from + length && i < samples.size(); ++i)
        p = std::max(p, std::abs(samples[i] - samples[i - 1]));
    return p;
}

size_t firstAbove(const std::vector<int16_t>& samples, size_t from, int level) {
    for (size_t i = from; i < samples.size(); ++i)
        if (std::abs(samples[i]) > level) return i;
    return samples.size();
}

size_t heardFrom(const std::string& file, size_t from) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const std::vector<int16_t> samples = heard(file);
        // With level 0, a single non-zero sample ends the wait.
        if (const size_t at = firstAbove(samples, from, 0); at < samples.size()) return at;
        if (std::chrono::steady_clock::now() > end) return samples.size() + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool writeToneOgg(const std::string& path, double frequency, double seconds,
                  const std::vector<std::pair<std::string, std::string>>& comments) {
    return soundwriter::writeOgg(path, soundwriter::tone(frequency, seconds), comments, 1.0f);
}

bool writeToneWav(const std::string& path, double frequency, double seconds) {
    return soundwriter::writeWav(path, soundwriter::tone(frequency, seconds));
}

}  // namespace soundtest
