// The whole conversion from the bytes of a model file: the converter's steps from reading
// the document to the package bytes, with the textures it names read from beside it (a
// small PNG, BMP and TGA are there to be named). Bad input must end in an Error, and no
// input may cost more time than its size warrants (run.sh gives this target a short
// per-input limit).
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "driver/argsinfo.h"
#include "driver/tomoriva.h"
#include "scratch.h"

namespace {

void writeTextures() {
    // Two by two pixels of four colours, saved by SDL in the formats a model may name.
    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 2, 32, 0xff, 0xff00, 0xff0000, 0xff000000);
    if (surface == nullptr) std::abort();
    const uint32_t pixels[4] = {0xff0000ff, 0xff00ff00, 0xffff0000, 0x80ffffff};
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch, pixels + 2 * y, 8);
    SDL_SaveBMP(surface, (fuzzing::scratchDirectory() / "t.bmp").c_str());
    SDL_FreeSurface(surface);
    // An uncompressed true-colour TGA of the same size: header, then BGRA rows from the top.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = tga[14] = 2;
    tga[16] = 32;
    tga[17] = 0x28;
    for (uint32_t p : pixels)
        tga += {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p), static_cast<char>(p >> 24)};
    fuzzing::scratchFile("t.tga", reinterpret_cast<const uint8_t*>(tga.data()), tga.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The steps' progress lines would drown libFuzzer's own.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    writeTextures();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string model = fuzzing::scratchFile("model.mqo", data, size);
    try {
        moriva::ToMoriva converter(moriva::ArgsInfo({"/fuzz/tomoriva", model}));
        converter.run();
    } catch (const moriva::Error&) {
    }
    return 0;
}
