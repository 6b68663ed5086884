/*
 * Checks a pixel array against its sides, uploads it as a texture with one level, and holds the GL
 * name until destruction.
 */
#include "ogltexture.h"

#include "base/error.h"

namespace zek {

bool isPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

OglTexture::OglTexture(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height) {
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 and match an empty array.
    if (static_cast<uint64_t>(width) * height != pixels.size())
        throw moriva::ZekError("OglTexture", "テクスチャのサイズが変", 28);
    if (width == 0 || height == 0 || width > maxTextureSide || height > maxTextureSide)
        throw moriva::ZekError("OglTexture", "throwIfTextureSizeError", 79);
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The default minifying filter needs mipmaps, and only level 0 is uploaded.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels.data());
}

OglTexture::~OglTexture() { glDeleteTextures(1, &name_); }

void OglTexture::bind() { glBindTexture(GL_TEXTURE_2D, name_); }

}  // namespace zek
