// A sound file as a story names it: the header checks every kind goes through; the
// player's own decoding of it whole as a sound (WAV PCM, FLAC through libFLAC and Ogg
// Vorbis, resampled to the mixer's rate, as `Audio::load` decodes what passed the
// checks) and the music streamer reading those samples; then, for Ogg Vorbis, the
// streamer's decoder (the loop tags, the whole track decoded buffer by buffer, the seek
// back to the loop's start) and the music streamer itself mixing the track: steady,
// resampled when its rate is not the mixer's, cross-fading into itself, fading out. Bad
// input must fail with an `Error` or play its fallback, never read out of bounds, hang or
// grow without bound.
//
// Every Ogg page of the input gets its checksum recomputed first: otherwise nearly every
// mutation inside a page would only make the Ogg layer drop that page, and the Vorbis
// headers, the LOOPSTART/LOOPLENGTH comments and the audio packets behind it would never
// see a changed byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "audiofile.h"
#include "base/error.h"
#include "samples.h"
#include "streamer.h"

namespace {

void fixPageChecksums(std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at + 27 <= bytes.size()) {
        if (std::memcmp(bytes.data() + at, "OggS", 4) != 0) {
            ++at;  // as the Ogg layer does: on to the next capture pattern
            continue;
        }
        const size_t segments = bytes[at + 26];
        const size_t header = 27 + segments;
        if (at + header > bytes.size()) return;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += bytes[at + 27 + i];
        if (at + header + body > bytes.size()) return;
        ogg_page page{bytes.data() + at, static_cast<long>(header), bytes.data() + at + header, static_cast<long>(body)};
        ogg_page_checksum_set(&page);
        at += header + body;
    }
}

std::unique_ptr<player::VorbisStream> openStream(const std::shared_ptr<const std::vector<uint8_t>>& bytes) {
    return std::make_unique<player::VorbisStream>(bytes);
}

// The streamer as the audio thread drives it: `buffers` buffers the size of `out`, then
// the application thread's collection of what it finished with.
void mixBuffers(player::Streamer& streamer, std::vector<int16_t>& out, int buffers) {
    for (int i = 0; i < buffers; ++i) streamer.mix(out.data(), out.size() / 2);
    streamer.collect();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(data, data + size);
    fixPageChecksums(input);
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(input));
    try {
        const player::AudioInfo info = player::checkAudio(*bytes);
        if (info.frames <= player::longestDecodedSeconds * static_cast<uint64_t>(info.rate)) {
            try {
                // Stereo at the mixer's rate, and no longer than a decoded sound may be.
                auto samples = std::make_shared<const std::vector<int16_t>>(
                    player::decodeSound(player::AudioFile{"fuzz", bytes, info}, player::Streamer::rate));
                if (samples->size() % 2 != 0 ||
                    samples->size() / 2 > player::longestDecodedSeconds * player::Streamer::rate + 1)
                    __builtin_trap();
                // WAV and FLAC music: the samples looped whole by the streamer.
                player::Streamer streamer;
                auto stream = std::make_unique<player::SampleStream>(samples, player::Streamer::rate);
                const player::LoopRange whole{0, stream->length()};
                std::vector<int16_t> out(2 * 256);
                streamer.play(std::move(stream), whole, 1.0f, 0);
                mixBuffers(streamer, out, 4);
            } catch (const moriva::Error&) {
                // A file that passes the checks but does not decode is heard as silence.
            }
        }
        if (info.kind != player::AudioKind::vorbis) return 0;
        auto stream = openStream(bytes);
        std::vector<std::string> warnings;
        const player::LoopRange loop = stream->loop(warnings);
        if (loop.start >= loop.end || loop.end > stream->length()) __builtin_trap();
        // As the streamer reads: a buffer at a time up to the loop's end, then from its
        // start again. A stream decodes at most its length, whatever the data claims.
        std::vector<int16_t> buffer(2 * 1024);
        uint64_t decoded = 0;
        for (int pass = 0; pass < 2; ++pass) {
            while (size_t n = stream->read(buffer.data(), 1024, loop.end)) {
                decoded += n;
                if (stream->position() > loop.end) __builtin_trap();
            }
            if (!stream->seek(loop.start)) break;
        }
        if (decoded > 2 * stream->length()) __builtin_trap();

        // The streamer: the track alone, then a cross-fade into a second stream of the
        // same bytes with the overall gain changing, then a fade to silence, which must
        // be silence once the fade is over.
        player::Streamer streamer;
        std::vector<int16_t> out(2 * 256);
        streamer.play(openStream(bytes), loop, 0.8f, 0);
        mixBuffers(streamer, out, 8);
        streamer.play(openStream(bytes), loop, 1.0f, 512);
        streamer.setGain(0.5f);
        mixBuffers(streamer, out, 3);
        streamer.stop(256);
        mixBuffers(streamer, out, 2);
        if (std::any_of(out.begin(), out.end(), [](int16_t sample) { return sample != 0; })) __builtin_trap();
    } catch (const moriva::Error&) {
    }
    return 0;
}
