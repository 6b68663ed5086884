// Image files as both programs load them: the header checks, then SDL_image's decoders and
// SDL's conversion into pixel words. The first byte picks the name the bytes are loaded
// under, since a TGA is told by its extension alone. Bad input must end in an Error. A
// decoded picture is also resampled to sides that are powers of two, as the player does for
// a context that draws no others (small pictures only, to keep the runs quick).
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "package/sdlimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const names[] = {"image.tga", "image.png", "image.bmp", "image.jpg"};
    const std::vector<uint8_t> bytes(data + 1, data + size);
    try {
        uint32_t width = 0, height = 0;
        const std::vector<uint32_t> pixels = moriva::decodeImage(bytes, names[data[0] % 4], width, height);
        if (pixels.size() != static_cast<size_t>(width) * height) __builtin_trap();
        if (width <= 256 && height <= 256) {
            const uint32_t toWidth = std::bit_ceil(width), toHeight = std::bit_ceil(height);
            if (moriva::resampleImage(pixels, width, height, toWidth, toHeight).size() !=
                static_cast<size_t>(toWidth) * toHeight)
                __builtin_trap();
        }
    } catch (const moriva::Error&) {
    }
    return 0;
}
