// Models drawn as the modelling tool draws them: one small document per construct (the
// smoothing angle, flat objects, two-sided sheets, joined mirrors, lathes, subdivision
// surfaces, a subdivided skin), converted whole, and what row 0 of the package then holds.
#include <gtest/gtest.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "driver/loaders.h"
#include "driver/tomoriva.h"
#include "fake_model.h"
#include "model/motionmatrix.h"
#include "model/skeleton.h"
#include "rig.h"
#include "walk/extractors.h"

using namespace moriva;
using fake::face;
using fake::material;
using fake::object;

namespace {

struct Corner {
    Vector position, normal;
    Vector uv;
    float bones[2] = {0, 0};
    float weight = 0;
};

// Every corner of row 0 in walk order, after the document went through what the model
// reader does after parsing and through the whole conversion (with a motion, when given).
std::vector<Corner> drawnCorners(Blackboard& bb) {
    shapeAsDrawn(bb);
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
            const float* t = &cell->data[10 * n + 2 * v];
            Corner c{Vector(p[0], p[1], p[2]), Vector(m[0], m[1], m[2]), Vector(t[0], t[1])};
            if (cell->sizeOfVertex == 15) {
                c.bones[0] = cell->data[12 * n + 2 * v];
                c.bones[1] = cell->data[12 * n + 2 * v + 1];
                c.weight = cell->data[14 * n + v];
            }
            corners.push_back(c);
        }
    }
    return corners;
}

std::vector<Corner> drawnCorners(std::vector<MqoObject> objects, std::vector<MqoMaterial> materials = {material("")}) {
    Blackboard bb = fake::board(std::move(materials), std::move(objects));
    return drawnCorners(bb);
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

// Failed before: the profile was drawn as lines, which draw nothing.
TEST(Lathe, AProfileSweptRoundItsAxisIsAClosedSurface) {
    // Three profile edges in the xy plane from the axis out, up and back in: a closed can.
    MqoObject can = object("can", {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}}, {face({0, 1}), face({1, 2}), face({2, 3})});
    can.lathe = 1;
    can.lathe_axis = 1;
    can.lathe_seg = 8;
    Blackboard bb = fake::board({material("")}, {can});
    const std::vector<Corner> corners = drawnCorners(bb);
    // The document: 8 triangles for each cap edge (one end on the axis), 8 quads round the
    // side, the axis vertices once and the rim vertices once per step.
    const MqoObject& swept = bb.mqo->objects().at(0);
    EXPECT_EQ(swept.vertex.size(), 2u + 2 * 8);
    size_t quads = 0, triangles = 0;
    for (const MqoFace& f : swept.face) (f.count == 4 ? quads : triangles) += 1;
    EXPECT_EQ(quads, 8u);
    EXPECT_EQ(triangles, 16u);
    ASSERT_EQ(corners.size(), 3u * (16 + 2 * 8));

    // Closed and consistently wound, every triangle facing away from the can's centre, and
    // the rim at the radius of the profile; texture coordinates within the unit square.
    std::map<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>, int> edges;
    for (size_t t = 0; t < corners.size() / 3; ++t) {
        Vector centre;
        for (int k = 0; k < 3; ++k) {
            const Corner& c = corners[3 * t + k];
            centre += c.position * (1.0f / 3);
            ++edges[{key(c.position), key(corners[3 * t + (k + 1) % 3].position)}];
            const float r = std::hypot(c.position.x, c.position.z);
            EXPECT_TRUE(std::fabs(r) < 1e-5 || std::fabs(r - 1) < 1e-5) << r;
            EXPECT_TRUE(c.uv.x >= 0 && c.uv.x <= 1 && c.uv.y >= 0 && c.uv.y <= 1);
        }
        EXPECT_GT(dot(faceNormalOfTriangle(corners, t), centre - Vector(0, 1, 0)), 0) << t;
    }
    for (const auto& [edge, n] : edges) {
        EXPECT_EQ(n, 1);
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u);
    }
    // The back alone faces in; both sides give the surface twice, once each way round.
    for (const int sides : {2, 3}) {
        can.lathe = sides;
        const std::vector<Corner> other = drawnCorners({can});
        ASSERT_EQ(other.size(), corners.size() * (sides == 3 ? 2 : 1)) << sides;
        size_t inwards = 0;
        for (size_t t = 0; t < other.size() / 3; ++t) {
            const Vector centre = (other[3 * t].position + other[3 * t + 1].position + other[3 * t + 2].position) * (1.0f / 3);
            if (dot(faceNormalOfTriangle(other, t), centre - Vector(0, 1, 0)) < 0) ++inwards;
        }
        EXPECT_EQ(inwards, corners.size() / 3) << sides;
    }
}

// The cage refined by OpenSubdiv directly: Catmull-Clark, boundaries as edges and corners.
std::vector<Vector> refinedByOpenSubdiv(const MqoObject& cage, int level) {
    using namespace OpenSubdiv;
    std::vector<int> sizes, indices;
    for (const MqoFace& f : cage.face) {
        sizes.push_back(static_cast<int>(f.V.size()));
        indices.insert(indices.end(), f.V.begin(), f.V.end());
    }
    Far::TopologyDescriptor d;
    d.numVertices = static_cast<int>(cage.vertex.size());
    d.numFaces = static_cast<int>(sizes.size());
    d.numVertsPerFace = sizes.data();
    d.vertIndicesPerFace = indices.data();
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
    std::unique_ptr<Far::TopologyRefiner> refiner(Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(
        d, Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options(Sdc::SCHEME_CATMARK, options)));
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(level));
    struct P {
        float x = 0, y = 0, z = 0;
        void Clear() { x = y = z = 0; }
        void AddWithWeight(const P& p, float w) { x += p.x * w, y += p.y * w, z += p.z * w; }
    };
    std::vector<P> points;
    for (const Float3& v : cage.vertex) points.push_back({v.x, v.y, v.z});
    const Far::PrimvarRefiner primvars(*refiner);
    for (int l = 1; l <= level; ++l) {
        std::vector<P> next(static_cast<size_t>(refiner->GetLevel(l).GetNumVertices()));
        primvars.Interpolate(l, points, next);
        points = std::move(next);
    }
    std::vector<Vector> out;
    for (const P& p : points) out.emplace_back(p.x, p.y, p.z);
    return out;
}

// Failed before: the cage itself was drawn, a box where the tool shows a ball.
TEST(Subdivision, AQuadBallCageBecomesOpenSubdivsSurface) {
    MqoObject ball = box({-1, -1, -1}, {1, 1, 1});
    ball.patch = 3;
    ball.segment = 2;
    const std::vector<Vector> surface = refinedByOpenSubdiv(ball, 2);
    ASSERT_EQ(surface.size(), 98u);  // 96 quads on a closed surface
    const std::vector<Corner> corners = drawnCorners({ball});
    ASSERT_EQ(corners.size(), 96u * 6);
    std::set<std::tuple<float, float, float>> used;
    for (const Corner& c : corners) {
        const auto near = std::find_if(surface.begin(), surface.end(),
                                       [&](const Vector& s) { return distance(s, c.position) < 1e-5f; });
        ASSERT_NE(near, surface.end()) << c.position.x << " " << c.position.y << " " << c.position.z;
        used.insert(key(c.position));
        // Smooth all over: the refined faces meet at well under the smoothing angle, and
        // the normals point out of the ball.
        EXPECT_GT(dot(c.normal, normalize(c.position)), 0.9f);
    }
    EXPECT_EQ(used.size(), surface.size());

    // The spline patches are drawn as Catmull-Clark surfaces: patch 1 with 3 divisions an
    // edge is 2 levels, patch 2 with 6 is 3; patch 4 takes its segment as levels.
    for (const auto& [patch, segment, level] : {std::tuple{1, 3, 2}, {2, 6, 3}, {4, 1, 1}, {3, 9, 4}}) {
        ball.patch = patch;
        ball.segment = segment;
        EXPECT_EQ(subdivisionLevel(ball), level) << patch << " " << segment;
        EXPECT_EQ(drawnCorners({ball}).size(), 6u * 4 * 6 << (2 * (level - 1))) << patch << " " << segment;
    }
}

TEST(Subdivision, TextureCoordinatesCreasesAndMaterialsCarryOver) {
    // A flat grid of two quads with a texture seam between them (different UVs on the
    // shared edge) and two materials: the refined quads keep their cage face's material,
    // and the seam stays where it was on both sides.
    MqoObject grid = object("grid", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                            {face({0, 1, 4, 3}, 0, {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}}),
                             face({1, 2, 5, 4}, 1, {{0.6f, 0}, {1, 0}, {1, 1}, {0.6f, 1}})});
    grid.patch = 3;
    grid.segment = 1;
    Blackboard bb = fake::board({material("a.bmp"), material("b.bmp")}, {grid});
    shapeAsDrawn(bb);
    const MqoObject& refined = bb.mqo->objects().at(0);
    ASSERT_EQ(refined.face.size(), 8u);
    for (const MqoFace& f : refined.face) {
        Vector centre;
        for (const int32_t v : f.V) {
            const Float3& p = refined.vertex.at(static_cast<size_t>(v));
            centre += Vector(p.x, p.y, p.z) * 0.25f;
        }
        EXPECT_EQ(f.M, centre.x < 1 ? 0 : 1);
        for (size_t k = 0; k < f.V.size(); ++k) {
            const Float3& p = refined.vertex.at(static_cast<size_t>(f.V[k]));
            // The seam's corners keep their own side's u; the corners of the grid keep theirs.
            if (std::fabs(p.x - 1) < 1e-6f) {
                EXPECT_FLOAT_EQ(f.UV[k].x, f.M == 0 ? 0.5f : 0.6f);
            }
            if (std::fabs(p.x) < 1e-6f && std::fabs(p.y) < 1e-6f) {
                EXPECT_FLOAT_EQ(f.UV[k].x, 0);
            }
        }
    }

    // A crease: a cube whose four vertical edges are marked keeps them as sharp lines, so
    // its refined corners at the top reach further out than those of a smooth ball.
    MqoObject creased = box({-1, -1, -1}, {1, 1, 1});
    creased.patch = 3;
    creased.segment = 2;
    MqoObject smooth = creased;
    for (MqoFace& f : creased.face) {
        f.CRS.assign(4, 0);
        for (size_t k = 0; k < 4; ++k) {
            const Float3& a = creased.vertex.at(static_cast<size_t>(f.V[k]));
            const Float3& b = creased.vertex.at(static_cast<size_t>(f.V[(k + 1) % 4]));
            if (a.x == b.x && a.z == b.z) f.CRS[k] = 1;
        }
    }
    const auto widest = [](MqoObject o) {
        float r = 0;
        for (const Corner& c : drawnCorners({std::move(o)})) r = std::max(r, std::hypot(c.position.x, c.position.z));
        return r;
    };
    EXPECT_GT(widest(creased), widest(smooth) + 0.05f);
}

// Failed before: the skin was bound as its cage, and refined vertices could not follow.
TEST(Subdivision, ASubdividedSkinFollowsItsBentBone) {
    // Two bones up the y axis (lower 0 to 10, upper 10 to 20), an anchor box for each, and a
    // tube of eight sides round them with rings every 4 units, refined two levels.
    auto mqo = std::make_unique<testing_support::FakeMqo>();
    const int32_t skin = mqo->material("skin"), lower = mqo->material("lower"), upper = mqo->material("upper");
    MqoObject& rig = mqo->object("bone:rig");
    using testing_support::addVertex;
    using testing_support::addFace;
    addFace(rig, {addVertex(rig, 0, 0, 0), addVertex(rig, 0, 10, 0), addVertex(rig, 1, 0, 0)}, lower);
    addFace(rig, {addVertex(rig, 0, 10, 0), addVertex(rig, 0, 20, 0), addVertex(rig, 1, 10, 0)}, upper);
    addFace(rig, {1, 3}, lower);
    MqoObject& anchor = mqo->object("anchor1|body");
    testing_support::addBox(anchor, {-5, -1, -5}, {5, 10, 5}, lower);
    testing_support::addBox(anchor, {-5, 10, -5}, {5, 21, 5}, upper);
    MqoObject& tube = mqo->object("sdef:body");
    constexpr int kSides = 8, kRings = 6;
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSides; ++s) {
            const float a = 6.2831853f * static_cast<float>(s) / kSides;
            addVertex(tube, 2 * std::cos(a), 4.0f * static_cast<float>(r), 2 * std::sin(a));
        }
    for (int r = 0; r + 1 < kRings; ++r)
        for (int s = 0; s < kSides; ++s) {
            const int t = (s + 1) % kSides;
            addFace(tube, {r * kSides + s, (r + 1) * kSides + s, (r + 1) * kSides + t, r * kSides + t}, skin);
        }
    tube.patch = 3;
    tube.segment = 2;

    Blackboard bb;
    bb.mqoFileName = "/m/model.mqo";
    bb.mqoDirectory = "/m";
    bb.mqo = std::move(mqo);
    const Skeleton skeleton(*bb.mqo);
    ASSERT_EQ(skeleton.bones().size(), 2u);
    const size_t upperBone = skeleton.bones()[0]->name() == "upper" ? 0 : 1;
    // The rest pose, with the upper bone turned.
    MkmMotion bent = testing_support::restMotion(skeleton);
    for (auto& key : bent.quaternionTracks.at(upperBone).keys) {
        const Vector q = normalize(Vector(key.x, key.y, key.z + 0.7f, key.w + 0.7f));
        key.x = q.x, key.y = q.y, key.z = q.z, key.w = q.w;
    }
    auto mkm = std::make_unique<testing_support::FakeMkm>();
    mkm->motions_ = {bent};
    bb.mkm = std::move(mkm);
    const std::vector<Corner> corners = drawnCorners(bb);
    ASSERT_EQ(corners.size(), 5u * 8 * 16 * 6);  // 40 cage quads, 16 quads each

    const BoneMotion motion(*bb.skeleton, bent);
    const Matrix upperMatrix = motion.boneMatrix(1, upperBone), lowerMatrix = motion.boneMatrix(1, 1 - upperBone);
    const auto skinned = [&](const Corner& c) {
        const Matrix& a = motion.boneMatrix(1, static_cast<size_t>(c.bones[0]));
        const Matrix& b = motion.boneMatrix(1, static_cast<size_t>(c.bones[1]));
        return mul3(c.position, a) * c.weight + mul3(c.position, b) * (1 - c.weight);
    };
    size_t blended = 0;
    for (const Corner& c : corners) {
        const float y = c.position.y;
        // The upper bone's share of the corner.
        const float share = (c.bones[0] == static_cast<float>(upperBone) ? c.weight : 0) +
                            (c.bones[1] == static_cast<float>(upperBone) ? 1 - c.weight : 0);
        if (y >= 15) {
            EXPECT_LT(distance(skinned(c), mul3(c.position, upperMatrix)), 1e-4f) << y;
            EXPECT_GT(distance(skinned(c), c.position), 1.0f) << y;  // the bend moves it
        } else if (y <= 5) {
            EXPECT_LT(distance(skinned(c), mul3(c.position, lowerMatrix)), 1e-4f) << y;
        } else if (share > 0.01f && share < 0.99f) {
            ++blended;  // between the rings of the two anchors: weights mixed like positions
        }
    }
    EXPECT_GT(blended, 0u);
}
