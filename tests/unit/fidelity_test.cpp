// Models drawn as the modelling tool draws them: one small document per construct (the
// smoothing angle, flat objects, two-sided sheets, joined mirrors), converted whole, and
// what row 0 of the package then holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "extractors.h"
#include "fake_model.h"
#include "loaders.h"
#include "rig.h"
#include "tomoriva.h"

using namespace moriva;
using fake::face;
using fake::material;
using fake::object;

namespace {

struct Corner {
    Vector position, normal;
};

// Every corner of row 0 in walk order, after the document went through what the model
// reader does after parsing and through the whole conversion.
std::vector<Corner> drawnCorners(std::vector<MqoObject> objects, std::vector<MqoMaterial> materials = {material("")}) {
    Blackboard bb = fake::board(std::move(materials), std::move(objects));
    bb.mqo = withMirrorCopies(std::move(bb.mqo));
    testing::internal::CaptureStdout();
    runKnowledgeSources(bb);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(bb.archive.empty()) << out;
    std::vector<Corner> corners;
    for (const auto& cell : bb.vertexBuffer.at(0)) {
        const size_t n = cell->vertexLength();
        for (size_t v = 0; v < n; ++v) {
            const float* p = &cell->data[3 * v];
            const float* m = &cell->data[7 * n + 3 * v];
            corners.push_back({Vector(p[0], p[1], p[2]), Vector(m[0], m[1], m[2])});
        }
    }
    return corners;
}

MqoObject withFacet(MqoObject o, float facet, int shading = 1) {
    o.facet = facet;
    o.shading = shading;
    return o;
}

MqoObject box(const Float3& lo, const Float3& hi) {
    MqoObject o = object("box", {}, {});
    testing_support::addBox(o, lo, hi, 0);
    return o;
}

// A strip of four quads bent by 20 degrees at each joint: smooth by the default angle.
MqoObject bentStrip() {
    MqoObject o = object("strip", {}, {});
    float x = 0, z = 0;
    for (int k = 0; k <= 4; ++k) {
        testing_support::addVertex(o, x, 0, z);
        testing_support::addVertex(o, x, 1, z);
        const float a = 20.0f * static_cast<float>(k) * 3.14159265f / 180.0f;
        x += std::cos(a);
        z -= std::sin(a);
    }
    for (int k = 0; k < 4; ++k) testing_support::addFace(o, {2 * k, 2 * k + 2, 2 * k + 3, 2 * k + 1}, 0);
    return o;
}

std::tuple<float, float, float> key(const Vector& v) {
    const auto r = [](float f) { return std::round(f * 1000) / 1000 + 0.0f; };
    return {r(v.x), r(v.y), r(v.z)};
}

// The distinct normals (rounded) the corners at each position carry.
std::map<std::tuple<float, float, float>, std::set<std::tuple<float, float, float>>> normalsByPosition(
    const std::vector<Corner>& corners) {
    std::map<std::tuple<float, float, float>, std::set<std::tuple<float, float, float>>> by;
    for (const Corner& c : corners) by[key(c.position)].insert(key(c.normal));
    return by;
}

Vector faceNormalOfTriangle(const std::vector<Corner>& corners, size_t t) {
    return normalize(cross(corners[3 * t + 1].position - corners[3 * t].position,
                           corners[3 * t + 2].position - corners[3 * t].position));
}

}  // namespace

// Each case failed before: every normal was the average of every face at the vertex.
TEST(SmoothingAngle, NormalsFollowTheAngleTheObjectGives) {
    // A cube at the tool's default angle (absent facet, and facet 59.5): each corner has
    // the three axis-aligned normals of its faces.
    for (const float facet : {kNaN, 59.5f}) {
        const auto by = normalsByPosition(drawnCorners({withFacet(box({-1, -1, -1}, {1, 1, 1}), facet)}));
        ASSERT_EQ(by.size(), 8u);
        for (const auto& [position, normals] : by) {
            EXPECT_EQ(normals.size(), 3u);
            for (const auto& [x, y, z] : normals) EXPECT_EQ(std::fabs(x) + std::fabs(y) + std::fabs(z), 1.0f);
        }
    }
    // Above the right angle the cube is a ball again: one normal a corner, along the diagonal.
    for (const auto& [position, normals] : normalsByPosition(drawnCorners({withFacet(box({-1, -1, -1}, {1, 1, 1}), 91)}))) {
        ASSERT_EQ(normals.size(), 1u);
        const float d = 1 / std::sqrt(3.0f);
        EXPECT_EQ(*normals.begin(), key(Vector(std::get<0>(position) * d, std::get<1>(position) * d,
                                               std::get<2>(position) * d)));
    }

    // The strip bends by 20 degrees a joint: smooth at 59.5 (one normal per inner column,
    // half way between its faces), flat with `shading` 0 and at an angle below the bend.
    const std::vector<Corner> smooth = drawnCorners({bentStrip()});
    const auto smoothBy = normalsByPosition(smooth);
    for (const auto& [position, normals] : smoothBy) EXPECT_EQ(normals.size(), 1u);
    for (const auto& strip : {withFacet(bentStrip(), 59.5f, 0), withFacet(bentStrip(), 15)}) {
        const std::vector<Corner> flat = drawnCorners({strip});
        ASSERT_EQ(flat.size(), 24u);
        for (size_t c = 0; c < flat.size(); ++c) {
            const Vector n = faceNormalOfTriangle(flat, c / 3);
            EXPECT_NEAR(dot(flat[c].normal, n), 1, 1e-6) << c;
        }
    }
}

TEST(SmoothingAngle, TheTwoSidesOfASheetNeverMix) {
    // A square sheet of two triangles drawn twice on the same four vertices, once each way
    // round, inside a larger smooth angle than any the document could give.
    const std::vector<Float3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (const float facet : {59.5f, 180.0f}) {
        const MqoObject sheet = withFacet(
            object("sheet", square, {face({0, 1, 2}), face({0, 2, 3}), face({0, 2, 1}), face({0, 3, 2})}), facet);
        const std::vector<Corner> corners = drawnCorners({sheet});
        ASSERT_EQ(corners.size(), 12u);
        for (size_t c = 0; c < corners.size(); ++c) {
            const float side = c < 6 ? 1.0f : -1.0f;
            EXPECT_NEAR(corners[c].normal.z, side, 1e-6) << facet << " corner " << c;
        }
    }
}

TEST(SmoothingAngle, ObjectsOfOneNameKeepTheirOwnNormals) {
    // Two objects called alike, one facing +z and one +y: each corner keeps its object's.
    const std::vector<Corner> corners =
        drawnCorners({object("twin", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {face({0, 1, 2, 3})}),
                      object("twin", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {face({0, 1, 2})})});
    ASSERT_EQ(corners.size(), 9u);
    for (size_t c = 0; c < 6; ++c) EXPECT_EQ(key(corners[c].normal), key(Vector(0, 0, 1))) << c;
    for (size_t c = 6; c < 9; ++c) EXPECT_EQ(key(corners[c].normal), key(Vector(0, 1, 0))) << c;
}

// Failed before: the joined halves were drawn as two loose halves with nothing between.
TEST(JoinedMirror, OpenEdgesMeetTheirImages) {
    const auto mirrorOf = [](MqoObject o, float distance) {
        o.mirror = 2;
        o.mirror_axis = 1;
        o.mirror_dis = distance;
        return o;
    };
    struct Case {
        const char* name;
        MqoObject source;
        size_t triangles;
        Float3 lo, hi;
        // Row 0 is a closed surface: every edge between two of its triangles.
        bool closed;
    } cases[] = {
        // A plate's side at x = 1 (a number plate): its four open edges become the front,
        // back, top and bottom of a closed slab from x = -1 to 1.
        {"plate", mirrorOf(object("plate", {{1, 0, 0}, {1, 0, 1}, {1, 2, 1}, {1, 2, 0}}, {face({0, 1, 2, 3})}), kNaN),
         12, {-1, 0, 0}, {1, 2, 1}, true},
        // A half box open towards x = 0 from x = 0.5: its four open edges near the plane are
        // joined (within mirror_dis 0.6), into a closed box.
        {"half box within reach", mirrorOf([] {
             MqoObject o = box({0.5f, 0, 0}, {2, 1, 1});
             o.face.erase(o.face.begin() + 4);  // the side at x = 0.5
             return o;
         }(), 0.6f),
         10 * 2 + 8, {-2, 0, 0}, {2, 1, 1}, true},
        // The same with mirror_dis 0.4: too far, two open halves.
        {"half box out of reach", mirrorOf([] {
             MqoObject o = box({0.5f, 0, 0}, {2, 1, 1});
             o.face.erase(o.face.begin() + 4);
             return o;
         }(), 0.4f),
         10 * 2, {-2, 0, 0}, {2, 1, 1}, false},
        // A roof whose ridge lies on the plane: the ridge vertices are shared, and its eave
        // edges out at x = 1 (not within 0.1 of the plane) are not joined.
        {"roof on the plane", mirrorOf(object("roof", {{0, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 0, 0}}, {face({0, 1, 2, 3})}),
                                       0.1f),
         4, {-1, 0, 0}, {1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        const std::vector<Corner> corners = drawnCorners({c.source});
        EXPECT_EQ(corners.size() / 3, c.triangles) << c.name;
        Vector lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
        std::map<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>, int> edges;
        for (size_t k = 0; k < corners.size(); ++k) {
            const Vector& p = corners[k].position;
            lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
            const Vector& q = corners[k % 3 == 2 ? k - 2 : k + 1].position;
            ++edges[{key(p), key(q)}];
        }
        EXPECT_EQ(key(lo), key(Vector(c.lo.x, c.lo.y, c.lo.z))) << c.name;
        EXPECT_EQ(key(hi), key(Vector(c.hi.x, c.hi.y, c.hi.z))) << c.name;
        // Closed and consistently wound: each directed edge once, and its reverse once.
        bool closed = true;
        for (const auto& [edge, n] : edges) closed = closed && n == 1 && edges.count({edge.second, edge.first}) == 1;
        EXPECT_EQ(closed, c.closed) << c.name;
    }

    // The roof's ridge is shared: within an angle above the slopes' right angle, the ridge
    // points carry one normal, straight up.
    MqoObject roof = mirrorOf(object("roof", {{0, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 0, 0}}, {face({0, 1, 2, 3})}), 0.1f);
    roof.facet = 100;
    for (const auto& [position, normals] : normalsByPosition(drawnCorners({roof})))
        if (std::get<0>(position) == 0) {
            EXPECT_EQ(normals, (std::set{key(Vector(0, 1, 0))}));
        }
}
