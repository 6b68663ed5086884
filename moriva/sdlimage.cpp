/*
 * Turns an image file or an SDL surface into a packed vector of 32-bit pixel words. A file is
 * first loaded into a surface and then takes the same conversion as a surface handed in directly,
 * so both give one pixel layout whatever format the source had. Failures are thrown as ZekError,
 * and the surfaces created here are released on those paths too.
 */
#include "sdlimage.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <memory>

#include "error.h"
#include "unicode.h"

namespace moriva {

namespace {

struct SurfaceRelease {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceRelease>;

// The system's pixel format: red in the low byte, alpha in the high byte, no palette.
SDL_PixelFormat rgbaFormat() {
    SDL_PixelFormat format;
    std::memset(&format, 0, sizeof format);
    format.palette = nullptr;
    format.BitsPerPixel = 32;
    format.BytesPerPixel = 4;
    format.Rloss = format.Gloss = format.Bloss = format.Aloss = 0;
    // Each shift is the position of its mask's lowest bit, so the two sets must change together;
    // opaque red comes out as 0xff0000ff.
    format.Rshift = 0;
    format.Gshift = 8;
    format.Bshift = 16;
    format.Ashift = 24;
    format.Rmask = 0x000000ffu;
    format.Gmask = 0x0000ff00u;
    format.Bmask = 0x00ff0000u;
    format.Amask = 0xff000000u;
    format.colorkey = 0;
    format.alpha = 255;
    return format;
}

}  // namespace

std::vector<uint32_t> readImage(const std::u32string& fileName, uint32_t& width, uint32_t& height) {
    // Both sizes stay 0 when loading or conversion throws; they are set only once the pixels
    // exist.
    width = 0;
    height = 0;
    // File names are UTF-8 on this platform.
    const std::string name = toUtf8(fileName);
    const SurfacePtr surface(IMG_Load(name.c_str()));
    if (!surface) throw ZekError("SdlImage", "read:\"" + name + "\"", 38);
    std::vector<uint32_t> pixels = toPixels(surface.get());
    width = static_cast<uint32_t>(surface->w);
    height = static_cast<uint32_t>(surface->h);
    return pixels;
}

// The caller keeps ownership of the surface; only the converted copy is freed here.
std::vector<uint32_t> toPixels(SDL_Surface* surface) {
    if (surface == nullptr) throw ZekError("SdlImage", "toPixels:no surface", 62);
    SDL_PixelFormat format = rgbaFormat();
    const SurfacePtr converted(SDL_ConvertSurface(surface, &format, 0));
    if (!converted) throw ZekError("SdlImage", std::string("toPixels:") + SDL_GetError(), 62);
    const auto width = static_cast<size_t>(converted->w);
    const auto height = static_cast<size_t>(converted->h);
    std::vector<uint32_t> pixels(width * height);
    if (pixels.empty()) return pixels;
    if (SDL_MUSTLOCK(converted.get()) && SDL_LockSurface(converted.get()) != 0)
        throw ZekError("SdlImage", std::string("toPixels:") + SDL_GetError(), 62);
    // A 32-bit row is width * 4 bytes; the pitch is honoured all the same.
    const auto* source = static_cast<const uint8_t*>(converted->pixels);
    // Row padding is dropped, so pixel (x, y) ends up at index y * width + x.
    for (size_t y = 0; y < height; ++y)
        std::memcpy(pixels.data() + y * width, source + y * converted->pitch, width * 4);
    if (SDL_MUSTLOCK(converted.get())) SDL_UnlockSurface(converted.get());
    return pixels;
}

}  // namespace moriva
