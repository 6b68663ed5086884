// A sound file as a story names it: the header checks every kind goes through, then, for
// Ogg Vorbis, the streamer's decoder: the loop tags, the whole track decoded buffer by
// buffer, and the seek back to the loop's start. Bad input must fail with an `Error` or
// play its fallback, never read out of bounds, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audiofile.h"
#include "error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
    try {
        const player::AudioInfo info = player::checkAudio(*bytes);
        if (info.kind != player::AudioKind::vorbis) return 0;
        player::VorbisStream stream(bytes);
        std::vector<std::string> warnings;
        const player::LoopRange loop = stream.loop(warnings);
        if (loop.start >= loop.end || loop.end > stream.length()) __builtin_trap();
        // As the streamer reads: a buffer at a time up to the loop's end, then from its
        // start again. A stream decodes at most its length, whatever the data claims.
        std::vector<int16_t> buffer(2 * 1024);
        uint64_t decoded = 0;
        for (int pass = 0; pass < 2; ++pass) {
            while (size_t n = stream.read(buffer.data(), 1024, loop.end)) {
                decoded += n;
                if (stream.position() > loop.end) __builtin_trap();
            }
            if (!stream.seek(loop.start)) break;
        }
        if (decoded > 2 * stream.length()) __builtin_trap();
    } catch (const moriva::Error&) {
    }
    return 0;
}
