#include "package/sdlimage.h"

#include <SDL.h>
#include <SDL_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "base/files.h"
#include "base/unicode.h"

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

bool equalsIgnoringCase(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) &&
           std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
uint32_t be16(const std::vector<uint8_t>& b, size_t at) { return b[at] << 8 | b[at + 1]; }
uint32_t be32(const std::vector<uint8_t>& b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// The largest image a texture can be made of; the decoders would allocate whatever a
// header of a few bytes claims.
constexpr uint64_t kMaxImagePixels = 4096ull * 4096ull;

// SDL 1.2 makes no surface 16384 pixels wide or 65536 high, and some of SDL_image's
// decoders go on with the surface it did not make.
bool tooLarge(uint64_t width, uint64_t height) {
    return width * height > kMaxImagePixels || width >= 16384 || height >= 65536;
}

// SDL's BMP reader takes the header's word for how much pixel data follows and reads a
// file that stops short into memory it never filled: the header is checked against the
// file's length first.
bool bmpRefused(const std::vector<uint8_t>& b) {
    if (b.size() < 18) return true;
    const uint64_t offset = le32(b, 10);
    const uint32_t infoSize = le32(b, 14);
    uint64_t width, height;
    uint32_t bits, compression = 0;
    if (infoSize == 12) {  // the OS/2 core header
        if (b.size() < 26) return true;
        width = le16(b, 18);
        height = le16(b, 20);
        bits = le16(b, 24);
    } else if (infoSize >= 40) {
        if (b.size() < 54) return true;
        width = static_cast<uint64_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(le32(b, 18)))));
        height = static_cast<uint64_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(le32(b, 22)))));
        bits = le16(b, 28);
        compression = le32(b, 30);
    } else {
        return true;
    }
    if (width == 0 || height == 0 || tooLarge(width, height)) return true;
    if (offset < 14 + static_cast<uint64_t>(infoSize) || offset > b.size()) return true;
    // SDL makes a surface of any depth the header names, even one it cannot convert.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return true;
    // Run-length encoded data has no fixed size; what it lacks, its decoder notices.
    if (compression == 1 || compression == 2) return bits != (compression == 1 ? 8u : 4u);
    const uint64_t row = (width * bits + 31) / 32 * 4;
    return offset + row * height > b.size();
}

// SDL_image's TGA reader does not notice data that ends early either.
bool tgaRefused(const std::vector<uint8_t>& b) {
    if (b.size() < 18) return true;
    const uint32_t kind = b[2];
    const uint64_t colourMap = b[1] == 0 ? 0 : static_cast<uint64_t>(le16(b, 5)) * ((b[7] + 7) / 8);
    const uint64_t pixelBytes = (b[16] + 7) / 8;
    const uint64_t pixels = static_cast<uint64_t>(le16(b, 12)) * le16(b, 14);
    if (pixels == 0 || pixelBytes == 0 || pixels > kMaxImagePixels) return true;
    uint64_t at = 18 + b[0] + colourMap;
    if (at > b.size()) return true;
    if (kind == 1 || kind == 2 || kind == 3) return at + pixels * pixelBytes > b.size();
    if (kind == 9 || kind == 10 || kind == 11) {
        // Packets: a count byte, then one value repeated (top bit set) or that many values.
        for (uint64_t covered = 0; covered < pixels;) {
            if (at >= b.size()) return true;
            const uint8_t head = b[at++];
            const uint64_t count = (head & 0x7fu) + 1u;
            at += (head & 0x80u) != 0 ? pixelBytes : count * pixelBytes;
            if (at > b.size()) return true;
            covered += count;
        }
    }
    return false;
}

// SDL_image's PNG reader gives libpng nothing, and no error, once the data has ended, and
// libpng then reads the last chunk header again for ever: every chunk must fit in the data,
// up to the closing IEND chunk.
bool pngRefused(const std::vector<uint8_t>& b) {
    // The signature, then chunks: length, type, data, CRC; IHDR first, with width and height.
    if (b.size() < 33 || be32(b, 8) != 13 || std::memcmp(&b[12], "IHDR", 4) != 0) return true;
    if (tooLarge(be32(b, 16), be32(b, 20))) return true;
    for (uint64_t at = 8; at + 12 <= b.size();) {
        const uint64_t end = at + 12 + be32(b, at);
        if (end > b.size()) return true;
        if (std::memcmp(&b[at + 4], "IEND", 4) == 0) return false;
        at = end;
    }
    return true;
}

// libjpeg ends data that stops early itself; only the size is judged.
bool jpegRefused(const std::vector<uint8_t>& b) {
    // Segments up to the first frame header, which holds the height, then the width.
    for (size_t at = 2; at + 4 <= b.size();) {
        if (b[at] != 0xff) return false;  // not a segment: the decoder reports it
        const uint8_t marker = b[at + 1];
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) return false;
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) return at + 9 > b.size() || tooLarge(be16(b, at + 7), be16(b, at + 5));
        at += 2 + be16(b, at + 2);
    }
    return false;
}

bool startsWith(const std::vector<uint8_t>& b, std::initializer_list<uint8_t> signature) {
    return b.size() >= signature.size() && std::equal(signature.begin(), signature.end(), b.begin());
}

// The formats read, each told by its signature (a TGA, which has none, by the name alone),
// with the check of its header and the decoder it goes to. The decoder is called directly,
// so that bytes of a format whose header is not checked never reach one.
struct Format {
    const char* name;
    bool (*signature)(const std::vector<uint8_t>&);
    bool (*refused)(const std::vector<uint8_t>&);
    SDL_Surface* (*decode)(SDL_RWops*);
    // The decoder sets SDL_image's codec library up on its first use, which is not made for
    // several threads at once: images of this format are decoded one at a time.
    bool oneAtATime;
};

const Format formats[] = {
    {"PNG", [](const std::vector<uint8_t>& b) { return startsWith(b, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}); },
     pngRefused, IMG_LoadPNG_RW, true},
    {"JPEG", [](const std::vector<uint8_t>& b) { return startsWith(b, {0xff, 0xd8}); }, jpegRefused, IMG_LoadJPG_RW,
     true},
    {"BMP", [](const std::vector<uint8_t>& b) { return startsWith(b, {'B', 'M'}); }, bmpRefused, IMG_LoadBMP_RW,
     false},
};
const Format tgaFormat{"TGA", nullptr, tgaRefused, IMG_LoadTGA_RW, false};
std::mutex codecTurn;

// The formats SDL_image knows besides those: named in the refusal. GIF is among them: its
// decoder goes round for ever on image data that is cut off or damaged in more ways than a
// look at the header can tell, and it made surfaces of any size a header claimed.
const struct {
    const char* name;
    int (*is)(SDL_RWops*);
} otherFormats[] = {
    {"GIF", IMG_isGIF},   {"XPM", IMG_isXPM}, {"PCX", IMG_isPCX}, {"PNM", IMG_isPNM},   {"TIFF", IMG_isTIF},
    {"LBM", IMG_isLBM},   {"XCF", IMG_isXCF}, {"XV", IMG_isXV},   {"WEBP", IMG_isWEBP}, {"ICO", IMG_isICO},
    {"CUR", IMG_isCUR},
};

struct RwClose {
    void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
using RwPtr = std::unique_ptr<SDL_RWops, RwClose>;

RwPtr readerOf(const std::vector<uint8_t>& bytes) {
    return RwPtr(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())));
}

}  // namespace

std::vector<uint32_t> readImage(const std::u32string& fileName, uint32_t& width, uint32_t& height) {
    width = 0;
    height = 0;
    // File names are UTF-8 on this platform.
    const std::string name = toUtf8(fileName);
    if (!fileExists(name)) throw ZekError("SdlImage", "read:\"" + name + "\"", 38);
    // A FIFO, a device or an oversized file is refused here with the reason.
    return decodeImage(readFileBytes(name, fileLimit::image), name, width, height);
}

std::vector<uint32_t> decodeImage(const std::vector<uint8_t>& bytes, const std::string& name, uint32_t& width,
                                  uint32_t& height) {
    width = 0;
    height = 0;
    const ZekError undecodable("SdlImage", "read:\"" + name + "\"", 38);
    const Format* format = nullptr;
    for (const Format& f : formats)
        if (f.signature(bytes)) format = &f;
    // A TGA has no signature: its name tells it.
    const size_t dot = name.rfind('.');
    if (format == nullptr && dot != std::string::npos && equalsIgnoringCase(name.substr(dot + 1), "tga"))
        format = &tgaFormat;
    if (format == nullptr) {
        const RwPtr rw = readerOf(bytes);
        for (const auto& other : otherFormats)
            if (rw && other.is(rw.get()) != 0)
                throw ZekError("SdlImage", "read:\"" + name + "\" (" + other.name +
                                               " is not read: use PNG, JPEG, BMP or TGA)", 38);
        throw undecodable;
    }
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()) || format->refused(bytes))
        throw undecodable;
    const RwPtr rw = readerOf(bytes);
    std::unique_lock turn(codecTurn, std::defer_lock);
    if (format->oneAtATime) turn.lock();
    const SurfacePtr surface(rw ? format->decode(rw.get()) : nullptr);
    if (turn.owns_lock()) turn.unlock();
    if (!surface) throw undecodable;
    std::vector<uint32_t> pixels = toPixels(surface.get());
    width = static_cast<uint32_t>(surface->w);
    height = static_cast<uint32_t>(surface->h);
    return pixels;
}

std::vector<uint32_t> toPixels(SDL_Surface* surface) {
    if (surface == nullptr) throw ZekError("SdlImage", "toPixels:no surface", 62);
    // SDL's blitter reads the palette of any surface of 8 bits or fewer per pixel.
    if (surface->format->BitsPerPixel <= 8 && surface->format->palette == nullptr)
        throw ZekError("SdlImage", "toPixels:no palette", 62);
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
    for (size_t y = 0; y < height; ++y)
        std::memcpy(pixels.data() + y * width, source + y * converted->pitch, width * 4);
    if (SDL_MUSTLOCK(converted.get())) SDL_UnlockSurface(converted.get());
    return pixels;
}

std::vector<uint32_t> resampleImage(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                                    uint32_t toWidth, uint32_t toHeight) {
    std::vector<uint32_t> resampled(size_t{toWidth} * toHeight);
    if (pixels.size() != size_t{width} * height ||
        !stbir_resize_uint8_srgb(reinterpret_cast<const unsigned char*>(pixels.data()), static_cast<int>(width),
                                 static_cast<int>(height), 0, reinterpret_cast<unsigned char*>(resampled.data()),
                                 static_cast<int>(toWidth), static_cast<int>(toHeight), 0, 4, 3, 0))
        throw Error(format("picture of %ux%u could not be resampled to %ux%u", width, height, toWidth, toHeight));
    return resampled;
}

}  // namespace moriva
