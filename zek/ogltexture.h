// One OpenGL texture made from 32-bit RGBA pixels (bytes R, G, B, A in memory).
// Window thread only: created, bound and deleted where the GL context is current.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <vector>

namespace zek {

// The longest side of a texture: every context the player runs on takes it.
constexpr uint32_t maxTextureSide = 2048;

class OglTexture {
public:
    // Sides from 1 to maxTextureSide (powers of two where the context wants them), and
    // width x height must be the pixel count.
    OglTexture(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height);
    OglTexture(const OglTexture&) = delete;
    OglTexture& operator=(const OglTexture&) = delete;
    virtual ~OglTexture();
    virtual void bind();

private:
    GLuint name_ = 0;
};

bool isPowerOfTwo(uint32_t n);

}  // namespace zek
