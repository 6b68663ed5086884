// The records a model package is made of: planar vertex buffers, RGBA textures and the
// per-frame bone matrices of one motion. Their member byte layouts are little-endian with
// IEEE-754 single floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/math.h"

namespace moriva {

struct DeflatedMember;  // zipwriter.h

// The members of a package by name; cells are addressed (row, column), numbers written in
// decimal without leading zeros. Row 0 is the body grouped by texture, rows from 1 are the
// subset groups. The writer and every reader take the names from here.
namespace member {
inline constexpr char skeletonBones[] = "skeleton_bones";
inline constexpr char skeletonRelations[] = "skeleton_relations";
// "vertex_buffer[r][c]", a VertexBuffer.
std::string vertexBuffer(uint32_t row, uint32_t column);
// "texture[r][c]", a Texture.
std::string texture(uint32_t row, uint32_t column);
// "motion_matrix[n]", a MotionMatrix; motions are numbered from 0 without gaps.
std::string motionMatrix(uint32_t n);
// Vertex buffer and texture members open with two 32-bit words (sizeOfVertex and
// vertexLength, width and height): a vertex buffer member no longer than that is empty.
inline constexpr uint32_t headerBytes = 8;
}  // namespace member

// The planar layout of a vertex buffer: for n vertices, n positions, then n colours, n
// normals, n texture coordinates, and with bone data n matrix-index pairs and n weights.
// Each kind has its floats per vertex (`...Floats`) and the running offset of its block
// (`...At`: the floats per vertex of every kind before it, so the block of n vertices
// starts at `At` * n floats). A buffer that holds exactly the kinds before one has
// `sizeOfVertex` equal to that kind's offset, which is how the converter's steps know
// whose turn it is.
namespace layout {
inline constexpr int32_t positionFloats = 3;
inline constexpr int32_t colourFloats = 4;
inline constexpr int32_t normalFloats = 3;
inline constexpr int32_t texCoordFloats = 2;
inline constexpr int32_t matrixIndexFloats = 2;
inline constexpr int32_t weightFloats = 1;

inline constexpr int32_t positionAt = 0;
inline constexpr int32_t colourAt = positionAt + positionFloats;
inline constexpr int32_t normalAt = colourAt + colourFloats;
inline constexpr int32_t texCoordAt = normalAt + normalFloats;
inline constexpr int32_t matrixIndexAt = texCoordAt + texCoordFloats;
inline constexpr int32_t weightAt = matrixIndexAt + matrixIndexFloats;

// The floats per vertex of a finished buffer: without bone data (drawn "pcnt") and with
// it (drawn skinned, "pcntmw").
inline constexpr int32_t staticVertex = matrixIndexAt;
inline constexpr int32_t skinnedVertex = weightAt + weightFloats;
static_assert(staticVertex == 12 && skinnedVertex == 15, "the stored layout");

// Where the block of a kind starts and how long it is, in bytes, for n vertices.
constexpr size_t blockBytes(int32_t floatsPerVertex, size_t n) {
    return static_cast<size_t>(floatsPerVertex) * n * sizeof(float);
}
}  // namespace layout

// Planar vertex data in the layout above. `sizeOfVertex` counts the floats per vertex
// appended so far.
//
// Member "vertex_buffer[r][c]": sizeOfVertex (uint32), vertexLength (uint32), then the
// floats; an empty buffer is the 8-byte header with two zeros (ZipMemberSource::headedWords).
//
// A buffer whose every block was made at once may have gone into its member already
// (`deflated`, the converter's walk does this to hold fewer floats at a time): its floats
// are released, `deflatedLength` keeps its vertex count, and the steps that follow only
// count their blocks in `sizeOfVertex`.
struct VertexBuffer {
    int32_t sizeOfVertex = 0;
    std::vector<float> data;
    std::shared_ptr<const DeflatedMember> deflated;
    uint32_t deflatedLength = 0;

    VertexBuffer() = default;
    VertexBuffer(int32_t sizeOfVertex_, std::vector<float> data_)
        : sizeOfVertex(sizeOfVertex_), data(std::move(data_)) {}

    void add(const std::vector<float>& floats) { data.insert(data.end(), floats.begin(), floats.end()); }
    uint32_t vertexLength() const {
        if (deflated) return deflatedLength;
        return sizeOfVertex <= 0 ? 0 : static_cast<uint32_t>(data.size() / static_cast<size_t>(sizeOfVertex));
    }

    // The blend of two key shapes: size and float count of a; positions, colours, texture
    // coordinates and bone data blended linearly, normals blended and renormalised. b must
    // hold at least as many floats as a (an Error otherwise).
    static VertexBuffer lerp(const VertexBuffer& a, const VertexBuffer& b, float t);
};

// Pixels are 32-bit words, red in the low byte (bytes R, G, B, A in memory), rows from the
// top; pixels holds width * height words.
//
// Member "texture[r][c]": width (uint32), height (uint32), then the pixel words
// (ZipMemberSource::headedWords).
//
// A texture may have gone into its member already (`deflated`, during the converter's walk):
// its pixels are released then, and width and height stay.
struct Texture {
    std::vector<uint32_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    std::shared_ptr<const DeflatedMember> deflated;

    Texture() = default;
    // Loads an image file (UTF-8 name) with readImage.
    explicit Texture(const std::string& fileName);
    // Fails when pixels does not hold width * height words.
    Texture(std::vector<uint32_t> pixels_, uint32_t width_, uint32_t height_);

    // 1 x 1, opaque white.
    static Texture nullTexture();
    // max(widths) x max(heights), both sampled at the nearest pixel, each byte blended
    // (b - a) * t + a and truncated. Textures without pixels cannot be sampled (an Error).
    static Texture lerp(const Texture& a, const Texture& b, float t);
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
    // The bone count a member of memberSize bytes with the given frame count is read with
    // (0 without frames), known before the member is read.
    static uint32_t boneLengthOf(uint64_t memberSize, uint32_t frameLength);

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
