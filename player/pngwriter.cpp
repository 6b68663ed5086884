/*
 * Encodes the picture in memory, writes it to a temporary file and renames that over the target.
 * Results: 1 bad arguments, 2 encoding, 3 no temporary file, 4 writing or renaming.
 */
#include "pngwriter.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int writePngWriter(const char* fileName, const uint32_t* pixels, int width, int height) {
    if (fileName == nullptr || pixels == nullptr || width <= 0 || height <= 0) return 1;

    // The words hold R | G << 8 | B << 16 | A << 24; spell the bytes out so the file does
    // not depend on the machine's byte order.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<png_byte> rgba(count * 4);
    // The word 0x80402010 becomes the bytes 10 20 40 80.
    for (size_t i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k) rgba[4 * i + static_cast<size_t>(k)] = static_cast<png_byte>(pixels[i] >> (8 * k));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;

    // With a null buffer the first call only reports the size needed.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return 2;
    std::vector<png_byte> encoded(size);
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, rgba.data(), 0, nullptr)) return 2;

    // Beside the target, so the rename stays within one file system.
    std::string temporary = std::string(fileName) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return 3;
    size_t written = 0;
    // A write may take fewer bytes than asked.
    while (written < size) {
        const ssize_t n = ::write(fd, encoded.data() + written, size - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // mkstemp creates the file as 0600. The umask can only be read by setting it, hence the pair;
    // 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (::close(fd) != 0 || written != size || std::rename(temporary.c_str(), fileName) != 0) {
        ::unlink(temporary.c_str());
        return 4;
    }
    return 0;
}
