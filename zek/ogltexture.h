// One OpenGL texture made from 32-bit RGBA pixels (bytes R, G, B, A in memory).
// Window thread only: created, bound and deleted where the GL context is current.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <vector>

namespace zek {

class OglTexture {
public:
    // Sides must be powers of two and width x height must be the pixel count.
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
