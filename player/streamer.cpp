#include "streamer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace player {

void Streamer::push(Command command) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
}

void Streamer::play(std::unique_ptr<VorbisStream> stream, LoopRange loop, float volume, uint32_t fadeFrames) {
    collect();
    push(Command{Command::start, std::move(stream), loop, volume, fadeFrames});
}

void Streamer::setVolume(float volume, uint32_t fadeFrames) { push(Command{Command::changeVolume, nullptr, {}, volume, fadeFrames}); }

void Streamer::stop(uint32_t fadeFrames) {
    collect();
    push(Command{Command::halt, nullptr, {}, 0, fadeFrames});
}

void Streamer::collect() {
    std::vector<std::unique_ptr<VorbisStream>> done;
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
    VorbisStream& stream = *track.stream;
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

bool Streamer::decode(Track& track, size_t frames) {
    if (track.ratio == 1) return readLooping(track, scratch_.data(), frames);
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
            scratch_[2 * i + c] = static_cast<int16_t>(std::lround(a + (b - a) * f));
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

    if (sum_.size() < 2 * frames) {
        sum_.resize(2 * frames);
        scratch_.resize(2 * frames);
    }
    std::fill_n(sum_.begin(), 2 * frames, 0.0f);
    for (Track& track : tracks_) {
        if (!decode(track, frames)) {
            track.dead = true;
            continue;
        }
        float gain = track.gain;
        for (size_t i = 0; i < frames; ++i) {
            if (gain < track.target)
                gain = std::min(track.target, gain + track.step);
            else if (gain > track.target)
                gain = std::max(track.target, gain - track.step);
            sum_[2 * i] += gain * static_cast<float>(scratch_[2 * i]);
            sum_[2 * i + 1] += gain * static_cast<float>(scratch_[2 * i + 1]);
        }
        track.gain = gain;
        if (track.ending && gain <= 0) track.dead = true;
    }
    for (auto i = tracks_.begin(); i != tracks_.end();) {
        if (i->dead) {
            finished_.push_back(std::move(i->stream));
            i = tracks_.erase(i);
        } else {
            ++i;
        }
    }

    // A change of the overall gain is spread over the buffer rather than stepped.
    const float gain = gain_.load(std::memory_order_relaxed);
    const float from = appliedGain_ < 0 ? gain : appliedGain_;
    const float step = (gain - from) / static_cast<float>(frames);
    for (size_t i = 0; i < frames; ++i) {
        const float g = from + step * static_cast<float>(i + 1);
        for (size_t c = 0; c < 2; ++c) {
            const float v = std::nearbyint(sum_[2 * i + c] * g);
            out[2 * i + c] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
        }
    }
    appliedGain_ = gain;
}

}  // namespace player
