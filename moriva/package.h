// The records a model package is made of: planar vertex buffers, RGBA textures and the
// per-frame bone matrices of one motion. Their member byte layouts are little-endian with
// IEEE-754 single floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// For every frame, 3 * boneLength matrices: A, B and C of bone b at 3b, 3b + 1, 3b + 2.
class MotionMatrix {
public:
    MotionMatrix() = default;
};

}  // namespace moriva
