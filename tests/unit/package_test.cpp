#include <gtest/gtest.h>

#include <cmath>

#include "base/error.h"
#include "package/package.h"

using namespace moriva;

TEST(PackageFormat, MemberNamesAndThePlanarLayout) {
    EXPECT_EQ(member::vertexBuffer(0, 2), "vertex_buffer[0][2]");
    EXPECT_EQ(member::texture(12, 0), "texture[12][0]");
    EXPECT_EQ(member::motionMatrix(10), "motion_matrix[10]");
    EXPECT_STREQ(member::skeletonBones, "skeleton_bones");
    EXPECT_STREQ(member::skeletonRelations, "skeleton_relations");
    // Each kind's block follows the one before it; the offsets are floats per vertex.
    const struct {
        const char* kind;
        int32_t at, floats;
    } kinds[] = {{"position", 0, 3}, {"colour", 3, 4},       {"normal", 7, 3},
                 {"texture coordinate", 10, 2}, {"matrix index", 12, 2}, {"weight", 14, 1}};
    const int32_t layoutAt[] = {layout::positionAt, layout::colourAt,      layout::normalAt,
                                layout::texCoordAt, layout::matrixIndexAt, layout::weightAt};
    const int32_t layoutFloats[] = {layout::positionFloats, layout::colourFloats,      layout::normalFloats,
                                    layout::texCoordFloats, layout::matrixIndexFloats, layout::weightFloats};
    for (size_t k = 0; k < std::size(kinds); ++k) {
        EXPECT_EQ(layoutAt[k], kinds[k].at) << kinds[k].kind;
        EXPECT_EQ(layoutFloats[k], kinds[k].floats) << kinds[k].kind;
    }
    EXPECT_EQ(layout::staticVertex, 12);
    EXPECT_EQ(layout::skinnedVertex, 15);
    // For 5 vertices the colours start 60 bytes in and take 80.
    EXPECT_EQ(layout::blockBytes(layout::colourAt, 5), 60u);
    EXPECT_EQ(layout::blockBytes(layout::colourFloats, 5), 80u);
    EXPECT_EQ(member::headerBytes, 8u);
}

TEST(MotionMatrix, BytesRoundTripAndBoneCountFromSize) {
    MotionMatrix table(3, 10);
    EXPECT_EQ(table.boneLength(), 3u);
    EXPECT_EQ(table.frameLength(), 10u);
    EXPECT_EQ(table.matrixB(9, 2).m, zero().m);
    table.set(2, 9, translation(1, 2, 3), scaling(4, 5, 6), identity());
    const std::vector<uint8_t> bytes = table.toBytes();
    ASSERT_EQ(bytes.size(), 5764u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{10, 0, 0, 0}));

    const MotionMatrix read(bytes, false);
    EXPECT_EQ(read.boneLength(), 3u);
    EXPECT_EQ(read.frameLength(), 10u);
    EXPECT_EQ(read.matrixA(9, 2).m, translation(1, 2, 3).m);
    EXPECT_EQ(read.matrixB(9, 2).m, scaling(4, 5, 6).m);
    EXPECT_EQ(read.matrixC(9, 2).m, identity().m);
    EXPECT_EQ(read.matrixA(0, 0).m, zero().m);
}

TEST(MotionMatrix, MemberEdgeCases) {
    EXPECT_EQ(MotionMatrix(std::vector<uint8_t>{0, 0, 0, 0}, false).boneLength(), 0u);
    EXPECT_THROW(MotionMatrix(std::vector<uint8_t>{1, 0}, false), Error);
    // A frame count larger than the data gives no bones rather than a read past the end.
    const MotionMatrix huge(std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff, 1, 2, 3}, false);
    EXPECT_EQ(huge.boneLength(), 0u);
    EXPECT_THROW(huge.matrixA(0, 0), Error);
    EXPECT_EQ(MotionMatrix(2, 0).boneLength(), 0u);
}

TEST(MotionMatrix, VerboseReaderLines) {
    testing::internal::CaptureStdout();
    MotionMatrix(MotionMatrix(1, 2).toBytes(), true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MotionMatrix.this\nframeLength=2 boneLength=1\n");
}

TEST(MotionMatrix, OutsideTheTableIsAnError) {
    MotionMatrix table(2, 2);
    EXPECT_THROW(table.set(2, 0, identity(), identity(), identity()), Error);
    EXPECT_THROW(table.matrixC(2, 0), Error);
}

namespace {

bool allNaN(const std::vector<float>& v, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
        if (!std::isnan(v[i])) return false;
    return true;
}

}  // namespace

TEST(VertexBuffer, LengthAndAdd) {
    VertexBuffer empty;
    EXPECT_EQ(empty.sizeOfVertex, 0);
    EXPECT_EQ(empty.vertexLength(), 0u);
    VertexBuffer b(3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(b.vertexLength(), 2u);
    b.sizeOfVertex += 4;
    b.add({7, 8, 9, 10, 11, 12, 13, 14});
    EXPECT_EQ(b.vertexLength(), 2u);
    EXPECT_EQ(b.data.size(), 14u);
}

TEST(VertexBuffer, LerpBlendsBlocksAndRenormalisesNormals) {
    // Two vertices, size 12: positions 0..5, colours 6..13, normals 14..19, uv 20..23.
    std::vector<float> a(24, 0.0f), b(24, 0.0f);
    for (size_t i = 0; i < 14; ++i) b[i] = 10.0f;
    a[14] = 1, a[15] = 0, a[16] = 0;  // vertex 0: x towards y
    b[14] = 0, b[15] = 1, b[16] = 0;
    a[17] = 0, a[18] = 0, a[19] = 1;  // vertex 1: z towards -z
    b[17] = 0, b[18] = 0, b[19] = -1;
    a[20] = 0, b[20] = 1;
    const VertexBuffer va(12, a), vb(12, b);
    const VertexBuffer r = VertexBuffer::lerp(va, vb, 0.5f);
    EXPECT_EQ(r.sizeOfVertex, 12);
    ASSERT_EQ(r.data.size(), 24u);
    for (size_t i = 0; i < 14; ++i) EXPECT_FLOAT_EQ(r.data[i], 5.0f) << i;
    EXPECT_FLOAT_EQ(r.data[14], std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(r.data[15], std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(r.data[16], 0.0f);
    EXPECT_TRUE(allNaN(r.data, 17, 3));  // opposite normals blend to zero, which has no direction
    EXPECT_FLOAT_EQ(r.data[20], 0.5f);

    // The size and count follow a; a longer b is read only as far as a goes.
    std::vector<float> longer = b;
    longer.resize(36, 3.0f);
    EXPECT_EQ(VertexBuffer::lerp(va, VertexBuffer(12, longer), 1.0f).data, VertexBuffer::lerp(va, vb, 1.0f).data);
    // A shorter b is never read past its end.
    EXPECT_THROW(VertexBuffer::lerp(VertexBuffer(12, longer), vb, 0.5f), Error);
    // Bone data (size 15) is blended like any float, indices included.
    std::vector<float> a15(30, 0.0f), b15(30, 4.0f);
    const VertexBuffer r15 = VertexBuffer::lerp(VertexBuffer(15, a15), VertexBuffer(15, b15), 0.25f);
    for (size_t i = 24; i < 30; ++i) EXPECT_FLOAT_EQ(r15.data[i], 1.0f);
    EXPECT_TRUE(VertexBuffer::lerp(VertexBuffer(), VertexBuffer(), 0.5f).data.empty());
}

TEST(Texture, NullTextureAndPixelConstructor) {
    const Texture white = Texture::nullTexture();
    EXPECT_EQ(white.width, 1u);
    EXPECT_EQ(white.height, 1u);
    EXPECT_EQ(white.pixels, std::vector<uint32_t>{0xffffffffu});
    const Texture t({1, 2, 3, 4, 5, 6}, 3, 2);
    EXPECT_EQ(t.width, 3u);
    EXPECT_EQ(t.height, 2u);
    EXPECT_THROW(Texture({1, 2, 3}, 2, 2), Error);
}

TEST(Texture, LerpSamplesNearestAndTruncates) {
    // 2 x 2 and 4 x 1 give 4 x 2; the 2 x 2 one is sampled at its pixel 0 for x = 0 and 1.
    const Texture a({0x00000000, 0x000000ff, 0x0000ff00, 0x00ff0000}, 2, 2);
    const Texture b({0xffffffff, 0x80808080, 0x40404040, 0x00000000}, 4, 1);
    const Texture half = Texture::lerp(a, b, 0.5f);
    EXPECT_EQ(half.width, 4u);
    EXPECT_EQ(half.height, 2u);
    // Row 0: a samples 0, 0, 1, 1; b samples 0, 1, 2, 3. Row 1: a samples 2, 2, 3, 3; b the same row.
    // 0 -> 255 at 0.5 gives 127 (truncation); 255 -> 64 gives trunc(159.5) = 159.
    const std::vector<uint32_t> expected = {0x7f7f7f7f, 0x40404040, 0x2020209f, 0x0000007f,
                                            0x7f7fff7f, 0x4040bf40, 0x209f2020, 0x007f0000};
    EXPECT_EQ(half.pixels, expected);
    const Texture t0 = Texture::lerp(a, b, 0.0f);
    EXPECT_EQ(t0.pixels, (std::vector<uint32_t>{0, 0, 0xff, 0xff, 0xff00, 0xff00, 0xff0000, 0xff0000}));
    const Texture t1 = Texture::lerp(a, b, 1.0f);
    EXPECT_EQ(t1.pixels, (std::vector<uint32_t>{0xffffffff, 0x80808080, 0x40404040, 0, 0xffffffff, 0x80808080,
                                                0x40404040, 0}));
    EXPECT_THROW(Texture::lerp(Texture(), b, 0.5f), Error);
}
