#include "streamer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace player {

namespace {

// A mixed value as a 16-bit sample: clamped, then rounded to the nearest integer (ties to
// even, as nearbyint rounds) by adding and taking away 1.5 * 2^23, which leaves a float
// no fraction bits; the library call a sample would cost more than the rest of the mix.
int16_t toSample(float value) {
    constexpr float shift = 12582912.0f;
    const float rounded = (std::clamp(value, -32768.0f, 32767.0f) + shift) - shift;
    return static_cast<int16_t>(rounded);
}

}  // namespace

void Streamer::push(Command command) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
}

void Streamer::play(std::unique_ptr<TrackStream> stream, LoopRange loop, float volume, uint32_t fadeFrames) {
    collect();
    push(Command{Command::start, std::move(stream), loop, volume, fadeFrames});
}

void Streamer::setVolume(float volume, uint32_t fadeFrames) { push(Command{Command::changeVolume, nullptr, {}, volume, fadeFrames}); }

void Streamer::stop(uint32_t fadeFrames) {
    collect();
    push(Command{Command::halt, nullptr, {}, 0, fadeFrames});
}

void Streamer::collect() {
    std::vector<std::unique_ptr<TrackStream>> done;
    {
        std::lock_guard lock(mutex_);
        done.swap(retired_);
    }
    // The decoders are freed here, outside the lock.
}

void Streamer::hook(void* data, uint8_t* stream, int bytes) {
    static_cast<Streamer*>(data)->mix(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(bytes) / 4);
}

void Streamer::rampTo(Track& track, float target, uint32_t fade) {
    track.target = target;
    if (fade == 0) {
        track.gain = target;
        track.step = 0;
    } else {
        track.step = std::fabs(target - track.gain) / static_cast<float>(fade);
    }
}

void Streamer::apply(Command& command) {
    switch (command.kind) {
    case Command::start: {
        for (Track& track : tracks_) {
            track.ending = true;
            rampTo(track, 0, command.fade);
        }
        Track track;
        track.stream = std::move(command.stream);
        track.loop = command.loop;
        track.ratio = static_cast<double>(track.stream->rate()) / rate;
        track.gain = command.fade == 0 ? command.volume : 0;
        rampTo(track, command.volume, command.fade);
        tracks_.push_back(std::move(track));
        // Too many at once: the oldest, already fading, goes now.
        while (tracks_.size() > maximumTracks) {
            finished_.push_back(std::move(tracks_.front().stream));
            tracks_.erase(tracks_.begin());
        }
        break;
    }
    case Command::changeVolume:
        if (!tracks_.empty() && !tracks_.back().ending) rampTo(tracks_.back(), command.volume, command.fade);
        break;
    case Command::halt:
        for (Track& track : tracks_) {
            track.ending = true;
            rampTo(track, 0, command.fade);
        }
        break;
    }
}

bool Streamer::readLooping(Track& track, int16_t* out, size_t frames) {
    TrackStream& stream = *track.stream;
    size_t done = 0;
    bool justSeeked = false;
    while (done < frames) {
        const size_t n = stream.read(out + 2 * done, frames - done, track.loop.end);
        done += n;
        if (done == frames) break;
        // The end of the loop, or of what can be decoded before it: on from the loop's
        // start. A start that gives nothing at once means nothing can be decoded at all.
        if (n == 0 && justSeeked) return false;
        if (!stream.seek(track.loop.start)) return false;
        justSeeked = true;
    }
    return true;
}

bool Streamer::decode(Track& track, int16_t* out, size_t frames) {
    for (size_t done = 0; done < frames;) {
        if (track.aheadAt == track.aheadCount) {
            track.ahead.resize(2 * aheadFrames);
            if (!render(track, track.ahead.data(), aheadFrames)) return false;
            track.aheadAt = 0;
            track.aheadCount = aheadFrames;
        }
        const size_t n = std::min(frames - done, track.aheadCount - track.aheadAt);
        std::copy_n(track.ahead.data() + 2 * track.aheadAt, 2 * n, out + 2 * done);
        track.aheadAt += n;
        done += n;
    }
    return true;
}

bool Streamer::render(Track& track, int16_t* out, size_t frames) {
    if (track.ratio == 1) return readLooping(track, out, frames);
    constexpr size_t block = 1024;
    for (size_t i = 0; i < frames; ++i) {
        auto k = static_cast<size_t>(track.at);
        if (k + 1 >= track.sourceFrames) {
            // The last frame stays for the step across to the next block.
            if (track.sourceFrames > 0) {
                track.source[0] = track.source[2 * (track.sourceFrames - 1)];
                track.source[1] = track.source[2 * (track.sourceFrames - 1) + 1];
                track.at -= static_cast<double>(track.sourceFrames - 1);
                track.sourceFrames = 1;
            }
            track.source.resize(2 * (block + 1));
            if (!readLooping(track, track.source.data() + 2 * track.sourceFrames, block)) return false;
            track.sourceFrames += block;
            k = static_cast<size_t>(track.at);
        }
        const auto f = static_cast<float>(track.at - static_cast<double>(k));
        for (size_t c = 0; c < 2; ++c) {
            const float a = track.source[2 * k + c], b = track.source[2 * (k + 1) + c];
            out[2 * i + c] = static_cast<int16_t>(std::lround(a + (b - a) * f));
        }
        track.at += track.ratio;
    }
    return true;
}

void Streamer::mix(int16_t* out, size_t frames) {
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (lock.owns_lock()) {
            taken_.swap(commands_);
            for (auto& stream : finished_) retired_.push_back(std::move(stream));
            finished_.clear();
        }
    }
    for (Command& command : taken_) apply(command);
    taken_.clear();

    const float gain = gain_.load(std::memory_order_relaxed);
    const float from = appliedGain_ < 0 ? gain : appliedGain_;
    appliedGain_ = gain;
    // Almost every buffer of a resting story is one track at a steady volume: that one
    // is decoded straight into the output and scaled there, the same samples the general
    // mix gives at a fraction of its work.
    if (tracks_.empty()) {
        std::fill_n(out, 2 * frames, int16_t{0});
    } else if (tracks_.size() == 1 && !tracks_.front().ending && tracks_.front().gain == tracks_.front().target &&
               from == gain) {
        mixSteady(tracks_.front(), out, frames, gain);
    } else {
        mixRamped(out, frames, from, gain);
    }
    for (auto i = tracks_.begin(); i != tracks_.end();) {
        if (i->dead) {
            finished_.push_back(std::move(i->stream));
            i = tracks_.erase(i);
        } else {
            ++i;
        }
    }
}

void Streamer::mixSteady(Track& track, int16_t* out, size_t frames, float gain) {
    if (!decode(track, out, frames)) {
        track.dead = true;
        std::fill_n(out, 2 * frames, int16_t{0});
        return;
    }
    if (track.gain == 1 && gain == 1) return;
    // The general mix's arithmetic, in its order, so that not one sample differs.
    for (size_t i = 0; i < 2 * frames; ++i) out[i] = toSample(track.gain * static_cast<float>(out[i]) * gain);
}

void Streamer::mixRamped(int16_t* out, size_t frames, float from, float gain) {
    if (sum_.size() < 2 * frames) {
        sum_.resize(2 * frames);
        scratch_.resize(2 * frames);
    }
    std::fill_n(sum_.begin(), 2 * frames, 0.0f);
    for (Track& track : tracks_) {
        if (!decode(track, scratch_.data(), frames)) {
            track.dead = true;
            continue;
        }
        float level = track.gain;
        for (size_t i = 0; i < frames; ++i) {
            if (level < track.target)
                level = std::min(track.target, level + track.step);
            else if (level > track.target)
                level = std::max(track.target, level - track.step);
            sum_[2 * i] += level * static_cast<float>(scratch_[2 * i]);
            sum_[2 * i + 1] += level * static_cast<float>(scratch_[2 * i + 1]);
        }
        track.gain = level;
        if (track.ending && level <= 0) track.dead = true;
    }
    // A change of the overall gain is spread over the buffer rather than stepped.
    const float step = (gain - from) / static_cast<float>(frames);
    for (size_t i = 0; i < frames; ++i) {
        const float g = from + step * static_cast<float>(i + 1);
        out[2 * i] = toSample(sum_[2 * i] * g);
        out[2 * i + 1] = toSample(sum_[2 * i + 1] * g);
    }
}

}  // namespace player
