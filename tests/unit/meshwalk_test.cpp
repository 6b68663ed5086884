// The mesh walk as the modelling tool draws a model: faces of any size, mirror copies, rig
// helpers kept out of sight, faces without a material, and subset cells found by number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "driver/tomoriva.h"
#include "fake_model.h"
#include "rig.h"
#include "shaping/mirror.h"
#include "walk/extractors.h"

using namespace moriva;
using fake::face;
using fake::material;
using fake::object;
using testing_support::errorOf;

namespace {

// Row 0 as the package holds it: triangles and the box around their corners.
struct Drawn {
    size_t triangles = 0;
    Float3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
};

// Converts the document as the converter does right after reading it (mirror copies made
// real) and measures row 0.
Drawn drawnRowZero(std::vector<MqoMaterial> materials, std::vector<MqoObject> objects) {
    Blackboard bb = fake::board(std::move(materials), std::move(objects));
    bb.mqo = withMirrorCopies(std::move(bb.mqo));
    testing::internal::CaptureStdout();
    runKnowledgeSources(bb);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(bb.archive.empty()) << out;
    Drawn drawn;
    for (const auto& cell : bb.vertexBuffer.at(0)) {
        const size_t n = cell->vertexLength();
        drawn.triangles += n / 3;
        for (size_t v = 0; v < n; ++v) {
            const float* p = &cell->data[3 * v];
            drawn.lo = {std::min(drawn.lo.x, p[0]), std::min(drawn.lo.y, p[1]), std::min(drawn.lo.z, p[2])};
            drawn.hi = {std::max(drawn.hi.x, p[0]), std::max(drawn.hi.y, p[1]), std::max(drawn.hi.z, p[2])};
        }
    }
    return drawn;
}

MqoObject mirrorObject(std::string name, std::vector<Float3> vertices, std::vector<MqoFace> faces, int mirror,
                       int axes, float distance = 0) {
    MqoObject o = object(std::move(name), std::move(vertices), std::move(faces));
    o.mirror = mirror;
    o.mirror_axis = axes;
    o.mirror_dis = distance;
    return o;
}

std::vector<Vector> points(const std::vector<Float3>& vertices) {
    std::vector<Vector> p;
    for (const Float3& v : vertices) p.emplace_back(v.x, v.y, v.z);
    return p;
}

float area(const Vector& a, const Vector& b, const Vector& c) { return length(cross(b - a, c - a)) / 2; }

// A pentagon, an L starting at its reflex corner and a U (concave: a fan from corner 0
// covers its notch), all in z = 0 and counter-clockwise seen from +z.
const std::vector<Float3> kPentagon = {{0, 0, 0}, {2, 0, 0}, {3, 2, 0}, {1, 3, 0}, {-1, 2, 0}};
const std::vector<Float3> kLOutline = {{1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}};
const std::vector<Float3> kU = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}};

std::vector<int32_t> slotsOf(size_t n) {
    std::vector<int32_t> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = static_cast<int32_t>(k);
    return v;
}

}  // namespace

// Each construct of a real model, small: what row 0 draws. The comment says what went wrong
// without the rule.
TEST(DrawnGeometry, EachConstructAsTheModellingToolDrawsIt) {
    const std::vector<Float3> tri = {{1, 0, 0}, {3, 0, 0}, {1, 2, 0}};
    const MqoObject triangle = object("tri", tri, {face({0, 1, 2})});
    MqoObject bone = object("bone:rig", {{0, 0, 0}, {0, 9, 0}, {1, 0, 0}}, {face({0, 1, 2})});
    MqoObject anchor = object("anchor1|body", {}, {});
    testing_support::addBox(anchor, {-5, -5, -5}, {5, 5, 5}, 0);
    struct Case {
        const char* name;
        std::vector<MqoMaterial> materials;
        std::vector<MqoObject> objects;
        size_t triangles;
        Float3 lo, hi;
    } cases[] = {
        // The walk failed with "toFacevIndex".
        {"pentagon", {material("")}, {object("p", kPentagon, {face(slotsOf(5))})}, 3, {-1, 0, 0}, {3, 3, 0}},
        {"concave", {material("")}, {object("u", kU, {face(slotsOf(8))})}, 6, {0, 0, 0}, {3, 3, 0}},
        // Only the modelled half was drawn.
        {"mirror x", {material("")}, {mirrorObject("m", tri, {face({0, 1, 2})}, 1, 1)}, 2, {-3, 0, 0}, {3, 2, 0}},
        {"mirror x and y",
         {material("")},
         {mirrorObject("m", tri, {face({0, 1, 2})}, 1, 3)},
         4,
         {-3, -2, 0},
         {3, 2, 0}},
        {"mirror z, connected", {material("")}, {mirrorObject("m", tri, {face({0, 1, 2})}, 2, 4)}, 2, {1, 0, 0}, {3, 2, 0}},
        // The rig's triangles and boxes covered the model.
        {"visible bone object", {material("")}, {triangle, bone}, 1, {1, 0, 0}, {3, 2, 0}},
        {"visible anchor", {material("")}, {triangle, anchor}, 1, {1, 0, 0}, {3, 2, 0}},
        // A model without materials gave an empty package.
        {"no material chunk", {}, {triangle}, 1, {1, 0, 0}, {3, 2, 0}},
        {"material index outside the list", {material("a.bmp")}, {object("o", tri, {face({0, 1, 2}, 7)})}, 1,
         {1, 0, 0}, {3, 2, 0}},
        // Faces whose texture name has a directory part were in no cell.
        {"texture with a directory", {material("C:\\models\\a.bmp")}, {triangle}, 1, {1, 0, 0}, {3, 2, 0}},
    };
    for (Case& c : cases) {
        const Drawn drawn = drawnRowZero(c.materials, c.objects);
        EXPECT_EQ(drawn.triangles, c.triangles) << c.name;
        EXPECT_EQ(std::vector<float>({drawn.lo.x, drawn.lo.y, drawn.lo.z, drawn.hi.x, drawn.hi.y, drawn.hi.z}),
                  std::vector<float>({c.lo.x, c.lo.y, c.lo.z, c.hi.x, c.hi.y, c.hi.z}))
            << c.name;
    }
}

TEST(Triangulate, EarsStayInsideTheOutlineAndKeepItsWinding) {
    // The tilted outline is the pentagon turned about x; the clockwise one runs the other way.
    std::vector<Float3> tilted, clockwise(kPentagon.rbegin(), kPentagon.rend());
    for (const Float3& p : kPentagon) tilted.push_back({p.x, p.y * 0.6f, p.y * 0.8f});
    struct Case {
        const char* name;
        std::vector<Float3> outline;
        float area;
    } cases[] = {
        {"pentagon", kPentagon, 8}, {"L", kLOutline, 3},  {"U", kU, 7},
        {"tilted", tilted, 8},      {"clockwise", clockwise, 8},
    };
    for (const Case& c : cases) {
        const std::vector<Vector> corners = points(c.outline);
        const std::vector<int> slots = triangulate(corners);
        ASSERT_EQ(slots.size(), 3 * (corners.size() - 2)) << c.name;
        // The outline's own normal: its area vector.
        Vector n;
        for (size_t k = 1; k + 1 < corners.size(); ++k) n += cross(corners[k] - corners[0], corners[k + 1] - corners[0]);
        float total = 0;
        for (size_t t = 0; t < slots.size(); t += 3) {
            const Vector& a = corners[static_cast<size_t>(slots[t])];
            const Vector& b = corners[static_cast<size_t>(slots[t + 1])];
            const Vector& d = corners[static_cast<size_t>(slots[t + 2])];
            EXPECT_GT(dot(cross(b - a, d - a), n), 0) << c.name << " triangle " << t / 3;
            total += area(a, b, d);
        }
        // Triangles that leave the outline cover more than its area.
        EXPECT_NEAR(total, c.area, 1e-4) << c.name;
    }
    // Degenerate outlines still give n - 2 triangles.
    EXPECT_EQ(triangulate(std::vector<Vector>(5, Vector(1, 1, 1))).size(), 9u);
    // A round cap of many corners: a fan, whose cost stays linear in the corners.
    std::vector<Vector> circle;
    for (int k = 0; k < 100000; ++k)
        circle.emplace_back(std::cos(static_cast<float>(k) * 6.2831853f / 100000), std::sin(static_cast<float>(k) * 6.2831853f / 100000), 0);
    const std::vector<int> fan = triangulate(circle);
    ASSERT_EQ(fan.size(), 3u * 99998);
    EXPECT_EQ(std::vector<int>(fan.begin(), fan.begin() + 6), (std::vector<int>{0, 1, 2, 0, 2, 3}));
}

TEST(MqoIterator, LargeFacesGiveTheirTrianglesWithUvAndNormals) {
    std::vector<Float2> uv;
    for (const Float3& p : kPentagon) uv.push_back({p.x / 4, p.y / 4});
    Blackboard bb = fake::board({material("")}, {object("p", kPentagon, {face(slotsOf(5), 0, uv)})});
    bb.textureFileName = {{""}};
    MqoIterator corner(*bb.mqo);
    int corners = 0;
    for (; !corner.isEnd(); corner.opPostInc(), ++corners) {
        const Vector p = corner.position();
        const Vector t = corner.texCoord();
        EXPECT_EQ(t.x, p.x / 4);
        EXPECT_EQ(t.y, p.y / 4);
        const Vector n = corner.faceNormal();
        EXPECT_NEAR(n.z, 1, 1e-6);
    }
    EXPECT_EQ(corners, 9);
    // A count as written, far beyond the face's vertex indices: an error, not an overflow.
    MqoFace huge = face({0, 1, 2});
    huge.count = 2147483645;
    Blackboard bad = fake::board({material("")}, {object("huge", kPentagon, {huge})});
    EXPECT_EQ(errorOf([&] { MqoIterator walk(*bad.mqo); }), "toFacevIndex");
    huge.count = 700000000;
    bad = fake::board({material("")}, {object("huge", kPentagon, {huge})});
    EXPECT_EQ(errorOf([&] { MqoIterator walk(*bad.mqo); }), "object \"huge\" face 0: 3 vertex indices for 700000000 corners");
    EXPECT_EQ(errorOf([] { toFacevIndex(0, 5); }), "toFacevIndex");
    EXPECT_EQ(errorOf([] { toFacevIndex(0, 1); }), "toFacevIndex");
}

TEST(WithMirrorCopies, CopiesPerAxisCombination) {
    const std::vector<Float3> tri = {{1, 0, 0}, {3, 0, 0}, {1, 2, 0}};
    const std::vector<Float2> uv = {{0, 0}, {1, 0}, {0, 1}};
    struct Case {
        const char* name;
        MqoObject source;
        size_t vertices, faces;
        // The last face: corners (as points) and UV in corner order.
        std::vector<Float3> lastCorners;
        std::vector<Float2> lastUv;
    } cases[] = {
        // Reflected once: winding reversed from corner 1 on, so the copy faces outwards.
        {"x", mirrorObject("m", tri, {face({0, 1, 2}, 0, uv)}, 1, 1), 6, 2,
         {{-1, 0, 0}, {-1, 2, 0}, {-3, 0, 0}}, {{0, 0}, {0, 1}, {1, 0}}},
        // Reflected twice (x and y): a half turn, winding kept.
        {"x and y", mirrorObject("m", tri, {face({0, 1, 2}, 0, uv)}, 1, 3), 12, 4,
         {{-1, 0, 0}, {-3, 0, 0}, {-1, -2, 0}}, uv},
        // Connected across z = 0: the face lies in the plane, its edges are open and on it,
        // so every vertex is shared with its image.
        {"z connected", mirrorObject("m", tri, {face({0, 1, 2}, 0, uv)}, 2, 4), 3, 2,
         {{1, 0, 0}, {1, 2, 0}, {3, 0, 0}}, {{0, 0}, {0, 1}, {1, 0}}},
        // Connected across x = 0 within mirror_dis: the open edge at x = 0.05 (from corner
        // 2 to corner 0) meets its image through a quad, last, with its corners' UVs.
        {"x connected within reach",
         mirrorObject("m", {{0.05f, 0, 0}, {3, 0, 0}, {0.05f, 2, 0}}, {face({0, 1, 2}, 0, uv)}, 2, 1, 0.1f), 6, 3,
         {{0.05f, 0, 0}, {0.05f, 2, 0}, {-0.05f, 2, 0}, {-0.05f, 0, 0}}, {{0, 0}, {0, 1}, {0, 1}, {0, 0}}},
        // Out of reach: separate halves, as with mirror 1.
        {"x connected out of reach",
         mirrorObject("m", {{0.5f, 0, 0}, {3, 0, 0}, {0.5f, 2, 0}}, {face({0, 1, 2}, 0, uv)}, 2, 1, 0.1f), 6, 2,
         {{-0.5f, 0, 0}, {-0.5f, 2, 0}, {-3, 0, 0}}, {{0, 0}, {0, 1}, {1, 0}}},
        // Left alone: no axis, the bone object, and a face naming a vertex that is not there.
        {"no axis", mirrorObject("m", tri, {face({0, 1, 2}, 0, uv)}, 1, 0), 3, 1, {{1, 0, 0}, {3, 0, 0}, {1, 2, 0}}, uv},
        {"bone object", mirrorObject("bone:b", tri, {face({0, 1, 2}, 0, uv)}, 1, 1), 3, 1,
         {{1, 0, 0}, {3, 0, 0}, {1, 2, 0}}, uv},
    };
    for (const Case& c : cases) {
        auto mqo = std::make_unique<fake::Mqo>();
        mqo->materials_ = {material("")};
        mqo->objects_ = {c.source};
        const std::unique_ptr<_Mqo> drawn = withMirrorCopies(std::move(mqo));
        const MqoObject& o = drawn->objects().at(0);
        EXPECT_EQ(o.vertex.size(), c.vertices) << c.name;
        ASSERT_EQ(o.face.size(), c.faces) << c.name;
        const MqoFace& last = o.face.back();
        std::vector<Float3> corners;
        for (const int32_t v : last.V) corners.push_back(o.vertex.at(static_cast<size_t>(v)));
        ASSERT_EQ(corners.size(), c.lastCorners.size()) << c.name;
        for (size_t k = 0; k < corners.size(); ++k) {
            EXPECT_EQ(corners[k].x, c.lastCorners[k].x) << c.name << " corner " << k;
            EXPECT_EQ(corners[k].y, c.lastCorners[k].y) << c.name << " corner " << k;
            EXPECT_EQ(corners[k].z, c.lastCorners[k].z) << c.name << " corner " << k;
            EXPECT_EQ(last.UV.at(k).x, c.lastUv[k].x) << c.name << " corner " << k;
            EXPECT_EQ(last.UV.at(k).y, c.lastUv[k].y) << c.name << " corner " << k;
        }
        EXPECT_EQ(o.mirror, c.faces > 1 ? 0 : c.source.mirror) << c.name;
    }

    // A vertex index outside the list: the walk still reports it as written.
    auto mqo = std::make_unique<fake::Mqo>();
    mqo->materials_ = {material("")};
    mqo->objects_ = {mirrorObject("bad", tri, {face({0, 1, 5})}, 1, 1)};
    Blackboard bb;
    bb.mqo = withMirrorCopies(std::move(mqo));
    bb.textureFileName = {{""}};
    EXPECT_EQ(errorOf([&] { PositionExtractor(bb).extract(0, 0); }),
              "object \"bad\" face 0: vertex index 5 outside its 3 vertices");
}

TEST(WithMirrorCopies, ConnectedHalvesShareTheirSeamNormals) {
    // A roof from x = 0 (the ridge, on the mirror plane) down to x = 1: mirrored apart, the
    // ridge keeps the normal of one slope; connected, the two slopes meet and (within a
    // smoothing angle above the slopes' right angle) the ridge normal points straight up.
    const std::vector<Float3> roof = {{0, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 0, 0}};
    for (const int mirror : {1, 2}) {
        MqoObject half = mirrorObject("roof", roof, {face({0, 1, 2, 3})}, mirror, 1, 0.1f);
        half.facet = 100;
        Blackboard bb = fake::board({material("")}, {half});
        bb.mqo = withMirrorCopies(std::move(bb.mqo));
        testing::internal::CaptureStdout();
        runKnowledgeSources(bb);
        testing::internal::GetCapturedStdout();
        const VertexBuffer& buffer = *bb.vertexBuffer.at(0).at(0);
        const size_t n = buffer.vertexLength();
        ASSERT_EQ(n, 12u);
        // Corner 0 of the first face is on the ridge; its normal follows the positions and
        // colours (7 floats a vertex before it).
        const float* normal = &buffer.data[7 * n];
        if (mirror == 1) {
            EXPECT_NEAR(normal[0], std::sqrt(0.5f), 1e-6);
        } else {
            EXPECT_NEAR(normal[0], 0, 1e-6);
            EXPECT_NEAR(normal[1], 1, 1e-6);
        }
    }
}

TEST(SubsetName, NumbersAreBounded) {
    struct Case {
        const char* name;
        std::string error;  // empty: accepted
    } cases[] = {
        {"subset[4096][4096]:edge", ""},
        {"subset[1][4097]:a", "SubsetName \"subset[1][4097]:a\": number above 4096"},
        {"subset[1][1000000]:a", "SubsetName \"subset[1][1000000]:a\": number above 4096"},
        {"subset[2000000000][0]:a", "SubsetName \"subset[2000000000][0]:a\": number above 4096"},
        {"subset[99999999999999999999][0]:a", "SubsetName \"subset[99999999999999999999][0]:a\": number above 4096"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { SubsetName{c.name}; }), c.error.empty() ? "(no error)" : c.error) << c.name;
        // The whole conversion refuses it by name instead of sizing a grid by it.
        const std::vector<Float3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        Blackboard bb = fake::board({material("")}, {object(c.name, tri, {face({0, 1, 2})}, 0)});
        testing::internal::CaptureStdout();
        const std::string error = errorOf([&] { runKnowledgeSources(bb); });
        testing::internal::GetCapturedStdout();
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(ElementExtractor, ManySubsetCellsEachTakeTheirOwnObjects) {
    // Thousands of key shapes in two rows: each cell walks its own objects only, and a
    // name is read once per step rather than once per cell.
    constexpr int kCells = 4096;
    std::vector<MqoObject> objects;
    for (int c = 0; c < kCells; ++c) {
        const auto x = static_cast<float>(c);
        objects.push_back(object(format("subset[1][%d]:key", c), {{x, 0, 0}, {x, 1, 0}, {x, 0, 1}}, {face({0, 1, 2})}, 0));
        objects.push_back(object(format("subset[2][%d]:key", c), {{x, 2, 0}, {x, 1, 0}, {x, 0, 1}}, {face({0, 1, 2})}, 0));
    }
    Blackboard bb = fake::board({material("")}, std::move(objects));
    PositionExtractor extractor(bb);
    for (int c = 0; c < kCells; ++c) {
        const auto x = static_cast<float>(c);
        ASSERT_EQ(extractor.extract(1, c), (std::vector<float>{x, 0, 0, x, 1, 0, x, 0, 1})) << c;
        ASSERT_EQ(extractor.extract(2, c), (std::vector<float>{x, 2, 0, x, 1, 0, x, 0, 1})) << c;
    }
    EXPECT_TRUE(extractor.extract(3, 0).empty());
}
