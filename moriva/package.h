// The records a model package is made of: planar vertex buffers, RGBA textures and the
// per-frame bone matrices of one motion. Their member byte layouts are little-endian with
// IEEE-754 single floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math.h"

namespace moriva {

// Planar vertex data: for n vertices, n positions (3 floats), then n colours (4), n normals
// (3), n texture coordinates (2), and with bone data n matrix-index pairs (2) and n
// weights (1). `sizeOfVertex` counts the floats per vertex appended so far.
struct VertexBuffer {
    int32_t sizeOfVertex = 0;
    std::vector<float> data;

    void add(const std::vector<float>& floats) { data.insert(data.end(), floats.begin(), floats.end()); }
    uint32_t vertexLength() const {
        return sizeOfVertex == 0 ? 0 : static_cast<uint32_t>(data.size() / static_cast<size_t>(sizeOfVertex));
    }
};

// Pixels are 32-bit words, red in the low byte (bytes R, G, B, A in memory), rows from the top.
struct Texture {
    std::vector<uint32_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The per-frame bone matrices of one motion: for every frame, 3 * boneLength matrices,
// A, B and C of bone b at 3b, 3b + 1 and 3b + 2. Member form: frameLength (uint32), then
// the matrices frame by frame, bone by bone, 64 bytes each; boneLength is not stored and
// follows from the member size.
class MotionMatrix {
public:
    MotionMatrix() = default;
    MotionMatrix(uint32_t boneLength, uint32_t frameLength);
    // Reads a "motion_matrix[n]" member; verbose writes the reader's progress lines.
    MotionMatrix(const std::vector<uint8_t>& member, bool verbose);

    void set(uint32_t bone, uint32_t frame, const Matrix& a, const Matrix& b, const Matrix& c);
    const Matrix& matrixA(uint32_t frame, uint32_t bone) const { return at(frame, bone, 0); }
    const Matrix& matrixB(uint32_t frame, uint32_t bone) const { return at(frame, bone, 1); }
    const Matrix& matrixC(uint32_t frame, uint32_t bone) const { return at(frame, bone, 2); }
    uint32_t boneLength() const { return frameLength_ == 0 ? 0 : boneLength_; }
    uint32_t frameLength() const { return frameLength_; }
    std::vector<uint8_t> toBytes() const;

private:
    // Indices outside the table are errors, never reads past it.
    const Matrix& at(uint32_t frame, uint32_t bone, uint32_t which) const;

    uint32_t boneLength_ = 0;
    uint32_t frameLength_ = 0;
    std::vector<Matrix> matrices_;  // frame-major, 3 per bone
};

}  // namespace moriva
