// Image files and SDL surfaces into the system's pixel layout: 32-bit words, one per pixel,
// R | G << 8 | B << 16 | A << 24 (bytes R, G, B, A in memory), rows from the top, no gaps.
//
// Decoding is SDL_image's, one decoder called by name for each format whose header is
// checked here first; pixel conversion is SDL's (`SDL_ConvertSurface`). Both functions
// keep no state; the converter calls them on its one thread, the player on its window and
// font threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Surface;

namespace moriva {

// Loads one image file. width and height are 0 until the image is loaded. An unreadable or
// undecodable file fails with the ZekError "SdlImage read:\"<UTF-8 name>\" 38"; a file
// that is no regular file or is larger than an image can be is refused by the file reader.
std::vector<uint32_t> readImage(const std::u32string& fileName, uint32_t& width, uint32_t& height);

// Decodes the bytes of an image file: PNG, JPEG and BMP, told by their signatures,
// and TGA, which has none, told by the name's extension; the name also goes into the
// messages. Data that its own header shows to be cut off, or a header that claims more
// than 4096 x 4096 pixels (or a width or height SDL makes no surface of), is refused with
// the same ZekError as an undecodable file, before anything is decoded. Any other format
// SDL_image knows is refused by its name: "SdlImage read:\"<name>\" (XPM is not read: use
// PNG, JPEG, BMP or TGA) 38"; GIF among them, whose decoder hangs on damaged data.
std::vector<uint32_t> decodeImage(const std::vector<uint8_t>& bytes, const std::string& name, uint32_t& width,
                                  uint32_t& height);

// A copy of any surface's pixels in the layout above (width x height words). The caller
// keeps the surface. A surface SDL cannot convert fails with the ZekError
// "SdlImage toPixels:<SDL's reason> 62" rather than being read.
std::vector<uint32_t> toPixels(SDL_Surface* surface);

// The pixels of a `width` x `height` picture resampled to `toWidth` x `toHeight`, with a
// windowed filter in linear light and the colours weighted by alpha, so that neither stair
// steps nor dark fringes appear. Fails with "picture of <w>x<h> could not be resampled to
// <w>x<h>" when the resampler refuses.
std::vector<uint32_t> resampleImage(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                                    uint32_t toWidth, uint32_t toHeight);

}  // namespace moriva
