// The music streamer: tracks (Ogg Vorbis, or samples decoded whole) read a buffer at a
// time inside the mixer's music hook, looping sample-exactly over their loop range, with
// fades and cross-fades.
//
// Threads, and who owns what:
//  - The application thread makes the tracks (a stream opened and checked there)
//    and calls `play`, `setVolume` and `stop`, which only append a command to a short
//    queue under `mutex_`. It also frees the streams the audio thread has finished with.
//  - SDL's audio thread runs `mix` (the music hook) and alone owns the playing tracks,
//    their decoders, gains and the scratch buffers. At the top of each buffer it takes the
//    queued commands and hands back finished streams under `mutex_` with a try-lock, so
//    that it never waits for the application thread; the lock is never held while
//    decoding or mixing. A command that misses one buffer is taken with the next.
//  - The overall gain (master times music volume) is an atomic, read once a buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audiofile.h"

namespace player {

class Streamer {
public:
    // The mixer's rate. A track of another rate is resampled (linearly) as it streams;
    // its loop tags still count its own samples.
    static constexpr long rate = 44100;
    // At most this many tracks sound at once (the current one and those fading out); a
    // further change cuts the oldest fading one short.
    static constexpr size_t maximumTracks = 4;

    // Application thread. `fadeFrames` 0 changes at once; otherwise the new track rises
    // from silence while every other one falls to it over that many frames.
    void play(std::unique_ptr<TrackStream> stream, LoopRange loop, float volume, uint32_t fadeFrames);
    // The current track's own volume, reached over `fadeFrames`.
    void setVolume(float volume, uint32_t fadeFrames);
    // Every track falls to silence over `fadeFrames` and ends.
    void stop(uint32_t fadeFrames);
    // Any thread: master times music volume, applied from the next buffer on.
    void setGain(float gain) { gain_.store(gain, std::memory_order_relaxed); }
    // Application thread: frees the streams the audio thread has finished with.
    void collect();

    // Audio thread: `frames` stereo frames of music, written over `out`.
    void mix(int16_t* out, size_t frames);
    // The mixer's hook: `data` is the streamer.
    static void hook(void* data, uint8_t* stream, int bytes);

private:
    struct Command {
        enum Kind { start, changeVolume, halt } kind;
        std::unique_ptr<TrackStream> stream;
        LoopRange loop;
        float volume = 0;
        uint32_t fade = 0;
    };
    struct Track {
        std::unique_ptr<TrackStream> stream;
        LoopRange loop;
        float gain = 0;
        float target = 0;
        float step = 0;  // per frame, towards the target
        bool ending = false;
        bool dead = false;
        // Resampling: the track's frames per output frame, and the last frames decoded
        // with the position of the next output frame among them.
        double ratio = 1;
        std::vector<int16_t> source;
        size_t sourceFrames = 0;
        double at = 0;
        // Frames decoded ahead at the mixer's rate, and how many of them are used.
        std::vector<int16_t> ahead;
        size_t aheadCount = 0;
        size_t aheadAt = 0;
    };
    // Each track is decoded this many frames (about 93 ms) at a time, a few buffers'
    // worth: the audio thread sleeps between buffers and finds the decoder's tables gone
    // from the processor's caches when it wakes, and fetching them back once for four
    // buffers instead of once for each is a large part of what a playing track costs.
    static constexpr size_t aheadFrames = 4096;

    void push(Command command);
    void apply(Command& command);
    static void rampTo(Track& track, float target, uint32_t fade);
    // The next `frames` frames of the track into `out` at the mixer's rate, from what
    // was decoded ahead; false when the track can give no samples at all.
    static bool decode(Track& track, int16_t* out, size_t frames);
    // Decodes the next `frames` frames of the track into `out` at the mixer's rate.
    static bool render(Track& track, int16_t* out, size_t frames);
    // One track at a steady gain, the overall gain `gain` steady too.
    void mixSteady(Track& track, int16_t* out, size_t frames, float gain);
    // Any tracks, their gains ramping, the overall gain going from `from` to `gain`.
    void mixRamped(int16_t* out, size_t frames, float from, float gain);
    // The next `frames` frames of the track at its own rate, from the loop's start again
    // whenever its end is reached.
    static bool readLooping(Track& track, int16_t* out, size_t frames);

    std::mutex mutex_;  // guards commands_ and retired_
    std::vector<Command> commands_;
    std::vector<std::unique_ptr<TrackStream>> retired_;

    // Audio thread only.
    std::vector<Command> taken_;
    std::vector<Track> tracks_;
    std::vector<std::unique_ptr<TrackStream>> finished_;
    std::vector<int16_t> scratch_;
    std::vector<float> sum_;
    float appliedGain_ = -1;

    std::atomic<float> gain_{1.0f};
};

}  // namespace player
