/*
 * Blends key shapes and pictures, names the package members and converts a motion's matrices to
 * and from bytes. Both blends check their inputs first and build a new record, leaving the inputs
 * as they were. They need the floats or pixels still in memory, so a record already moved into its
 * member is refused. `MotionMatrix` is filled through `set` or from member bytes, and `toBytes`
 * writes the form its reading constructor takes.
 */
#include "package/package.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "base/unicode.h"
#include "package/sdlimage.h"

namespace moriva {

namespace {

constexpr size_t kMatrixBytes = 64;

// Shifting keeps the low byte first on any host: 0x01020304 is appended as 04 03 02 01.
void appendWord(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

uint32_t readWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::string member::vertexBuffer(uint32_t row, uint32_t column) {
    return format("vertex_buffer[%u][%u]", row, column);
}

std::string member::texture(uint32_t row, uint32_t column) { return format("texture[%u][%u]", row, column); }

std::string member::motionMatrix(uint32_t n) { return format("motion_matrix[%u]", n); }

VertexBuffer VertexBuffer::lerp(const VertexBuffer& a, const VertexBuffer& b, float t) {
    if (a.deflated || b.deflated) throw Error("VertexBuffer.lerp: a buffer already deflated has no floats to blend");
    // Just the first `a.data.size()` floats of b are read, so a longer b passes and its tail is
    // ignored.
    if (b.data.size() < a.data.size())
        throw Error(format("VertexBuffer.lerp: %zu floats cannot be blended with %zu", a.data.size(), b.data.size()));
    const size_t n = a.vertexLength();
    const size_t count = a.data.size();
    VertexBuffer result(a.sizeOfVertex, std::vector<float>(count));
    // Both bounds are clamped because a buffer may stop before these blocks: with positions alone
    // it holds 3n floats, and 7n would lie outside.
    const size_t normalsBegin = std::min(static_cast<size_t>(layout::normalAt) * n, count);
    const size_t texCoordsBegin = std::min(static_cast<size_t>(layout::texCoordAt) * n, count);
    // Below 10 floats per vertex there is no full normal block, so its range is made empty. For 2
    // vertices of 12 floats, indices 0 to 13 blend linearly, 14 to 19 are two normals and 20 to 23
    // texture coordinates.
    const size_t normalsEnd = a.sizeOfVertex >= layout::texCoordAt ? texCoordsBegin : normalsBegin;
    // The qualification is needed: plain `lerp` would find the static member here, not the scalar
    // blend.
    for (size_t i = 0; i < normalsBegin; ++i) result.data[i] = moriva::lerp(a.data[i], b.data[i], t);
    for (size_t i = normalsBegin; i + 2 < normalsEnd; i += 3) {
        const Vector normal = normalize(Vector(moriva::lerp(a.data[i], b.data[i], t),
                                               moriva::lerp(a.data[i + 1], b.data[i + 1], t),
                                               moriva::lerp(a.data[i + 2], b.data[i + 2], t)));
        result.data[i] = normal.x;
        result.data[i + 1] = normal.y;
        result.data[i + 2] = normal.z;
    }
    for (size_t i = normalsEnd; i < count; ++i) result.data[i] = moriva::lerp(a.data[i], b.data[i], t);
    return result;
}

Texture::Texture(const std::string& fileName) { pixels = readImage(toUtf32(fileName), width, height); }

Texture::Texture(std::vector<uint32_t> pixels_, uint32_t width_, uint32_t height_)
    : pixels(std::move(pixels_)), width(width_), height(height_) {
    // The cast widens the product: in 32 bits, 65536 x 65536 would wrap to 0 and match an empty
    // vector.
    if (pixels.size() != static_cast<uint64_t>(width) * height)
        throw Error(format("Texture of %u x %u with %zu pixels", width, height, pixels.size()));
}

Texture Texture::nullTexture() { return Texture({0xffffffffu}, 1, 1); }

namespace {

// The nearest pixel of s at (u, v); the index is kept inside s should rounding of u or v
// ever reach 1.
uint32_t sample(const Texture& s, float u, float v) {
    // The conversion truncates, so a row of 2 pixels read at u = 0, 0.25, 0.5 and 0.75 gives
    // pixels 0, 0, 1 and 1. Width and height must not be 0, or the `- 1` would wrap.
    const auto x = std::min(static_cast<uint64_t>(static_cast<double>(s.width) * u), uint64_t{s.width} - 1);
    const auto y = std::min(static_cast<uint64_t>(static_cast<double>(s.height) * v), uint64_t{s.height} - 1);
    return s.pixels[y * s.width + x];
}

}  // namespace

Texture Texture::lerp(const Texture& a, const Texture& b, float t) {
    // A deflated texture keeps its width and height but not its pixels, so the count comparison is
    // what stops it here.
    for (const Texture* s : {&a, &b})
        if (s->width == 0 || s->height == 0 || s->pixels.size() != static_cast<uint64_t>(s->width) * s->height)
            throw Error(format("Texture.lerp of a %u x %u texture with %zu pixels", s->width, s->height,
                               s->pixels.size()));
    const uint32_t w = std::max(a.width, b.width);
    const uint32_t h = std::max(a.height, b.height);
    Texture result;
    result.width = w;
    result.height = h;
    result.pixels.resize(static_cast<size_t>(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        const float v = static_cast<float>(y) / static_cast<float>(h);
        for (uint32_t x = 0; x < w; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(w);
            const uint32_t pa = sample(a, u, v);
            const uint32_t pb = sample(b, u, v);
            uint32_t blended = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const auto ca = static_cast<float>((pa >> shift) & 0xff);
                const auto cb = static_cast<float>((pb >> shift) & 0xff);
                // Starting from `ca` makes t = 0 return a's byte exactly; 0 and 255 at t = 0.5
                // give 127.5, stored as 127.
                const float value = (cb - ca) * t + ca;
                // t lies in [0, 1], so value does too; the guard keeps the conversion defined.
                const float byte = value >= 0 ? (value <= 255 ? value : 255) : 0;
                blended |= static_cast<uint32_t>(byte) << shift;
            }
            result.pixels[static_cast<size_t>(y) * w + x] = blended;
        }
    }
    return result;
}

MotionMatrix::MotionMatrix(uint32_t boneLength, uint32_t frameLength)
    : boneLength_(boneLength),
      frameLength_(frameLength),
      matrices_(static_cast<size_t>(boneLength) * frameLength * 3, zero()) {}

// Rounds down, so the table never needs more bytes than the member has: 1500 bytes with 2 frames
// give 23 matrices, 11 per frame, 3 bones, which take 1156 bytes.
uint32_t MotionMatrix::boneLengthOf(uint64_t memberSize, uint32_t frameLength) {
    if (frameLength == 0 || memberSize < 4) return 0;
    return static_cast<uint32_t>((memberSize - 4) / kMatrixBytes / frameLength / 3);
}

MotionMatrix::MotionMatrix(const std::vector<uint8_t>& member, bool verbose) {
    if (verbose) {
        std::puts("MotionMatrix.this");
        std::fflush(stdout);
    }
    if (member.size() < 4) throw Error(format("motion matrix member of %zu bytes has no frame count", member.size()));
    frameLength_ = readWord(member.data());
    boneLength_ = boneLengthOf(member.size(), frameLength_);
    if (verbose) {
        std::printf("frameLength=%u boneLength=%u\n", frameLength_, boneLength_);
        std::fflush(stdout);
    }
    const size_t count = static_cast<size_t>(boneLength_) * frameLength_ * 3;
    matrices_.resize(count);
    const uint8_t* p = member.data() + 4;
    for (Matrix& m : matrices_) {
        for (float& f : m.m) {
            const uint32_t word = readWord(p);
            std::memcpy(&f, &word, sizeof f);
            p += 4;
        }
    }
}

void MotionMatrix::set(uint32_t bone, uint32_t frame, const Matrix& a, const Matrix& b, const Matrix& c) {
    // The argument order differs: `set` takes the bone first, `at` the frame. The call must
    // precede the writes, which index the table unchecked.
    at(frame, bone, 0);  // range check
    const size_t base = (static_cast<size_t>(frame) * boneLength_ + bone) * 3;
    matrices_[base] = a;
    matrices_[base + 1] = b;
    matrices_[base + 2] = c;
}

const Matrix& MotionMatrix::at(uint32_t frame, uint32_t bone, uint32_t which) const {
    if (frame >= frameLength_ || bone >= boneLength_)
        throw Error(format("motion matrix frame %u bone %u outside %u frames of %u bones", frame, bone, frameLength_,
                           boneLength_));
    // `which` must be 0, 1 or 2, as the accessors pass it. With 4 bones, frame 2, bone 1 and
    // `which` 2 give (2 * 4 + 1) * 3 + 2 = 29.
    return matrices_[(static_cast<size_t>(frame) * boneLength_ + bone) * 3 + which];
}

std::vector<uint8_t> MotionMatrix::toBytes() const {
    std::vector<uint8_t> out;
    out.reserve(4 + matrices_.size() * kMatrixBytes);
    appendWord(out, frameLength_);
    for (const Matrix& m : matrices_)
        for (float f : m.m) {
            // The bits are copied, not the value converted: 1.0f is written as the word
            // 0x3f800000.
            uint32_t word;
            std::memcpy(&word, &f, sizeof word);
            appendWord(out, word);
        }
    return out;
}

}  // namespace moriva
