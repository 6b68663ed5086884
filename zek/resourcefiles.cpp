/*
 * Recognises archive paths by their text and copies SDL surfaces into vectors of 32-bit pixels.
 */
#include "resourcefiles.h"
#include <SDL/SDL.h>
#include <cstring>
#include "error.h"
#include "unicode.h"
namespace zek {
bool isArchivePath(const std::u32string& path) {
    const std::string s = toUtf8(path);
    // The backslash is part of the match, so "a.zip\b.png" is an archive path and "a.zip" alone is
    // not; the case must match too.
    return s.find(".zip\\") != std::string::npos || s.find(".mrv\\") != std::string::npos;
}
std::vector<uint32_t> readImagePixels(const std::u32string&, uint32_t&, uint32_t&) { throw moriva::Error("TODO image"); }
std::vector<float> readVertexFloats(const std::u32string&, uint32_t&, uint32_t&) { throw moriva::Error("TODO archive"); }
void clearArchives() {}
std::vector<uint32_t> surfacePixels(SDL_Surface* surface) {
    SDL_PixelFormat format{};
    format.BitsPerPixel = 32; format.BytesPerPixel = 4;
    // Red takes the lowest byte and alpha the highest, so opaque red is 0xff0000ff.
    format.Rmask = 0xff; format.Gmask = 0xff00; format.Bmask = 0xff0000; format.Amask = 0xff000000;
    format.Rshift = 0; format.Gshift = 8; format.Bshift = 16; format.Ashift = 24; format.alpha = 255;
    SDL_Surface* c = SDL_ConvertSurface(surface, &format, 0);
    if (!c) throw moriva::Error("convert");
    std::vector<uint32_t> p(size_t(c->w) * size_t(c->h));
    std::memcpy(p.data(), c->pixels, p.size() * 4);
    // The converted copy is owned here; the caller keeps its own surface.
    SDL_FreeSurface(c);
    return p;
}
}  // namespace zek
