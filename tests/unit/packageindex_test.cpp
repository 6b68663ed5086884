// The package index: the grid, the cells with vertices and the rest-pose box, read from one
// archive. The skeleton, the motions and the malformed packages are the player model's
// tests (tests/player/unit/model_test.cpp), which load real converted packages through it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "base/error.h"
#include "model/packageindex.h"
#include "package/zipex.h"

using namespace moriva;

namespace {

// A static vertex buffer member of the given positions (colours, normals and texture
// coordinates zero), planar as the converter writes it.
void addBuffer(ZipArchiveEx& zip, uint32_t row, uint32_t column, const std::vector<Vector>& positions) {
    const size_t n = positions.size();
    std::vector<float> floats(12 * n, 0.0f);
    for (size_t v = 0; v < n; ++v) {
        floats[3 * v] = positions[v].x;
        floats[3 * v + 1] = positions[v].y;
        floats[3 * v + 2] = positions[v].z;
    }
    zip.addFloats(member::vertexBuffer(row, column), floats, n == 0 ? 0 : 12, static_cast<uint32_t>(n));
}

PackageIndex quietIndex(const ZipArchiveEx& zip) { return PackageIndex(zip, "p.mrv", false); }

}  // namespace

TEST(PackageIndex, ReadsTheGridAndWhichCellsHaveVertices) {
    ZipArchiveEx zip;
    addBuffer(zip, 0, 0, {{1, 2, 3}});
    addBuffer(zip, 0, 1, {});
    addBuffer(zip, 0, 2, {{4, 5, 6}});
    addBuffer(zip, 1, 0, {{7, 8, 9}});
    addBuffer(zip, 1, 1, {});
    addBuffer(zip, 2, 1, {{0, 0, 0}});  // no column 0: not a row
    addBuffer(zip, 1, 3, {{0, 0, 0}});  // after the gap at column 2: not a cell
    testing::internal::CaptureStdout();
    const PackageIndex index(zip, "p.mrv", true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "yLength=2\ny=0 xLength=3\ny=1 xLength=2\nnot found skeleton_bones\n");
    EXPECT_EQ(index.rows(), 2u);
    EXPECT_EQ(index.columns(0), 3u);
    EXPECT_EQ(index.columns(1), 2u);
    EXPECT_THROW(index.columns(2), Error);
    const struct {
        uint32_t row, column;
        bool vertices;
    } cells[] = {{0, 0, true}, {0, 1, false}, {0, 2, true}, {1, 0, true}, {1, 1, false},
                 {1, 3, false}, {2, 1, false}, {9, 9, false}};
    for (const auto& c : cells) EXPECT_EQ(index.hasVertices(c.row, c.column), c.vertices) << c.row << " " << c.column;
    EXPECT_FALSE(index.skinned());
    EXPECT_FALSE(index.skeleton().has_value());
    EXPECT_TRUE(index.motions().empty());
}

TEST(PackageIndex, TheRestBoxSpansTheBodyOnly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    ZipArchiveEx zip;
    addBuffer(zip, 0, 0, {{-10, 0, 5}, {10, 170, -5}});
    addBuffer(zip, 0, 1, {});
    // A coordinate that is no number says nothing about the extent.
    addBuffer(zip, 0, 2, {{-30, 20, 1}, {nan, 500, 0}, {0, -infinity, 0}});
    addBuffer(zip, 1, 0, {{1000, 1000, 1000}});  // an item: not the body
    const PackageIndex index = quietIndex(zip);
    ASSERT_TRUE(index.restBox().has_value());
    EXPECT_EQ(index.restBox()->min, Vector(-30, 0, -5));
    EXPECT_EQ(index.restBox()->max, Vector(10, 170, 5));
}

TEST(PackageIndex, WithoutABodyVertexThereIsNoBox) {
    ZipArchiveEx emptyBody;
    addBuffer(emptyBody, 0, 0, {});
    addBuffer(emptyBody, 1, 0, {{1, 1, 1}});
    ZipArchiveEx noCells;
    noCells.addImage("texture[0][0]", {0xffffffff}, 1, 1);
    for (const ZipArchiveEx* zip : {&emptyBody, &noCells}) EXPECT_FALSE(quietIndex(*zip).restBox().has_value());
    EXPECT_EQ(quietIndex(noCells).rows(), 0u);
}

TEST(PackageIndex, AMemberCutShortGivesThePositionsItHolds) {
    // The header promises 1000 vertices; the member holds two positions and part of a third.
    std::vector<uint8_t> bytes(8 + 12 * 2 + 4, 0);
    const uint32_t header[2] = {12, 1000};
    const float positions[6] = {1, 2, 3, -1, -2, -3};
    std::memcpy(bytes.data(), header, sizeof header);
    std::memcpy(bytes.data() + 8, positions, sizeof positions);
    ZipArchiveEx zip;
    zip.addMember(member::vertexBuffer(0, 0), bytes);
    const PackageIndex index = quietIndex(zip);
    EXPECT_TRUE(index.hasVertices(0, 0));
    ASSERT_TRUE(index.restBox().has_value());
    EXPECT_EQ(index.restBox()->min, Vector(-1, -2, -3));
    EXPECT_EQ(index.restBox()->max, Vector(1, 2, 3));
}
