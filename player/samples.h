// Sounds and voices decoded whole into the mixer's samples: interleaved 16-bit stereo at
// the mixer's rate, whatever the file held (mono is doubled, other rates are resampled
// linearly, as the music streamer resamples).
//
// The player decodes every kind itself rather than through the mixer's loaders, so that
// every file `checkAudio` passes plays the same way: the mixer's FLAC loader refuses mono,
// 8-bit and 24-bit streams, and its WAV loader fails on an empty data chunk or runs out
// of memory converting a long one. FLAC is decoded by libFLAC, the reference decoder
// Debian keeps (a hand-written decoder of outside input would be one more to harden);
// WAV PCM is read directly, since it is samples already; Ogg Vorbis through `VorbisStream`.
//
// Threads: none of its own; a decode runs on the caller's thread over bytes it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audiofile.h"

namespace player {

// The samples of a file `checkAudio` has passed. Fails with an `Error` saying why when the
// audio inside cannot be decoded (a damaged FLAC frame, a Vorbis stream that gives no
// samples) or runs longer than `longestDecodedSeconds`.
std::vector<int16_t> decodeSound(const AudioFile& file, long rate);

// Decoded samples as a track for the music streamer (WAV and FLAC music, which is decoded
// whole like a sound and so no longer than one).
class SampleStream : public TrackStream {
public:
    SampleStream(std::shared_ptr<const std::vector<int16_t>> samples, long rate)
        : samples_(std::move(samples)), rate_(rate) {}
    long rate() const override { return rate_; }
    uint64_t length() const override { return samples_->size() / 2; }
    size_t read(int16_t* out, size_t frames, uint64_t end) override;
    uint64_t position() const override { return position_; }
    bool seek(uint64_t frame) override;

private:
    std::shared_ptr<const std::vector<int16_t>> samples_;
    long rate_;
    uint64_t position_ = 0;
};

}  // namespace player
