// Every model of the real-world corpus converts, and its package draws what the document
// shows: row 0 holds the triangles of the visible objects other than rig helpers, with
// their mirror copies, within the same box; every texture has sides the player can draw
// and opens in the window's texture layer. Skipped when the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/unicode.h"
#include "modelfixture.h"
#include "package/zipex.h"
#include "reading/mqo.h"
#include "support.h"
#include "zekfixture.h"

namespace {

struct Geometry {
    size_t triangles = 0;
    double lo[3] = {INFINITY, INFINITY, INFINITY};
    double hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    double reach = 0;  // how far a joined mirror may move a vertex onto its plane
    bool inside = false;  // a subdivision surface lies inside the box rather than spanning it

    void add(double x, double y, double z) {
        const double p[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
};

// The faces that join a `mirror` 2 object to its images: every open edge (of exactly
// one face of three or more corners) meets its image across the plane it lies within
// `mirror_dis` of (without one: the plane nearest to it, every plane when it has one axis),
// once per copy, by a quad, less one triangle for each end on that plane.
struct Joins {
    size_t triangles = 0, corners = 0;
};
Joins joiningFaces(const moriva::MqoObject& o, int axes) {
    std::map<std::pair<int32_t, int32_t>, int> edges;
    for (const moriva::MqoFace& f : o.face)
        if (f.V.size() >= 3)
            for (size_t k = 0; k < f.V.size(); ++k) {
                const int32_t a = f.V[k], b = f.V[(k + 1) % f.V.size()];
                ++edges[{std::min(a, b), std::max(a, b)}];
            }
    const auto at = [&](int32_t v, int axis) {
        const moriva::Float3& p = o.vertex.at(static_cast<size_t>(v));
        return std::fabs(axis == 0 ? p.x : axis == 1 ? p.y : p.z);
    };
    const size_t copies = size_t{1} << (std::popcount(static_cast<unsigned>(axes)) - 1);
    Joins joins;
    for (const auto& [edge, faces] : edges) {
        if (faces != 1 || edge.first == edge.second) continue;
        int nearest = -1;
        for (int axis = 0; axis < 3; ++axis)
            if ((axes & (1 << axis)) &&
                (nearest < 0 || at(edge.first, axis) + at(edge.second, axis) < at(edge.first, nearest) + at(edge.second, nearest)))
                nearest = axis;
        for (int axis = 0; axis < 3; ++axis) {
            if (!(axes & (1 << axis))) continue;
            const bool joined = o.mirror_dis > 0 ? at(edge.first, axis) <= o.mirror_dis && at(edge.second, axis) <= o.mirror_dis
                                                 : axis == nearest;
            if (!joined) continue;
            const int onPlane = (at(edge.first, axis) <= 1e-4f) + (at(edge.second, axis) <= 1e-4f);
            if (onPlane == 2) continue;
            joins.triangles += copies * static_cast<size_t>(2 - onPlane);
            joins.corners += copies * static_cast<size_t>(4 - onPlane);
        }
    }
    return joins;
}

// The refinement level of a subdivision object: `segment` levels for Catmull-Clark (patch
// 3 and 4), and for the tool's spline patches (1 and 2, `segment` divisions of an edge) the
// level that divides an edge at least as finely; 1 to 4 levels.
int levelOf(const moriva::MqoObject& o) {
    if (o.patch == 1 || o.patch == 2) {
        int level = 1;
        while (level < 4 && (1 << level) < o.segment) ++level;
        return level;
    }
    return std::clamp(o.segment, 1, 4);
}

// What the modelling tool shows, reckoned from the document alone: a face of n corners is
// n - 2 triangles (a line one degenerate triangle), a mirror object is drawn once per
// combination of its mirror axes, reflected across them, and a joined one with the
// triangles that join its halves. A lathe object sweeps each line of its profile round its
// axis, two triangles a step (one where an end lies on the axis) on each side it shows; a
// subdivision surface is two triangles per quad of its refined cage (one quad per corner
// at the first level, four times as many at each further one) and lies inside its cage.
Geometry drawnByTheDocument(const moriva::Mqo& mqo) {
    Geometry g;
    for (const moriva::MqoObject& o : mqo.objects()) {
        if (o.visible == 0 || o.name.starts_with("bone:") || o.name.starts_with("anchor")) continue;
        const int axes = o.mirror == 1 || o.mirror == 2 ? o.mirror_axis & 7 : 0;
        const bool lathe = o.lathe >= 1 && o.lathe <= 3;
        const bool patch = o.patch >= 1 && o.patch <= 4;
        size_t triangles = 0, cageCorners = 0;
        std::vector<bool> used(o.vertex.size());
        std::vector<std::vector<moriva::Float3>> turns;  // per step, the profile turned
        const int steps = std::clamp(o.lathe_seg, 3, 1024);
        for (const moriva::MqoFace& f : o.face) {
            if (f.V.size() < 2) continue;
            for (const int32_t v : f.V) used.at(static_cast<size_t>(v)) = true;
            if (f.V.size() == 2 && lathe) {
                const auto radius = [&](int32_t v) {
                    const moriva::Float3& p = o.vertex.at(static_cast<size_t>(v));
                    const int axis = o.lathe_axis;
                    return std::hypot(axis == 0 ? p.y : p.x, axis == 2 ? p.y : p.z);
                };
                const int onAxis = (radius(f.V[0]) <= 1e-4f) + (radius(f.V[1]) <= 1e-4f);
                triangles += static_cast<size_t>(steps * (2 - onAxis) * (o.lathe == 3 ? 2 : 1));
                continue;
            }
            if (patch && f.V.size() == 2) continue;
            triangles += f.V.size() == 2 ? 1 : f.V.size() - 2;
            cageCorners += f.V.size();
        }
        const Joins joins = o.mirror == 2 && axes != 0 ? joiningFaces(o, axes) : Joins{};
        if (patch) {
            const size_t corners = (cageCorners << std::popcount(static_cast<unsigned>(axes))) + joins.corners;
            g.triangles += 2 * (corners << (2 * (levelOf(o) - 1)));
        } else {
            g.triangles += (triangles << std::popcount(static_cast<unsigned>(axes))) + joins.triangles;
        }
        if (o.mirror == 2) g.reach = 1e-4;
        g.inside = g.inside || patch;
        for (size_t v = 0; v < used.size(); ++v) {
            if (!used[v]) continue;
            const moriva::Float3& p = o.vertex[v];
            for (int s = 0; s < 8; ++s) {
                if (s & ~axes) continue;
                const double q[3] = {s & 1 ? -p.x : p.x, s & 2 ? -p.y : p.y, s & 4 ? -p.z : p.z};
                if (!lathe) {
                    g.add(q[0], q[1], q[2]);
                    continue;
                }
                for (int k = 0; k < steps; ++k) {
                    const double a = 6.283185307179586 * k / steps, c = std::cos(a), si = std::sin(a);
                    if (o.lathe_axis == 0) g.add(q[0], q[1] * c - q[2] * si, q[1] * si + q[2] * c);
                    else if (o.lathe_axis == 1) g.add(q[0] * c + q[2] * si, q[1], -q[0] * si + q[2] * c);
                    else g.add(q[0] * c - q[1] * si, q[0] * si + q[1] * c, q[2]);
                }
            }
        }
    }
    return g;
}

Geometry rowZeroOf(const moriva::ZipArchiveEx& package) {
    Geometry g;
    for (const std::string& name : package.memberNames()) {
        if (!name.starts_with("vertex_buffer[0][")) continue;
        uint32_t size = 0, count = 0;
        const std::vector<float> floats = package.getFloats(name, size, count);
        g.triangles += count / 3;
        for (size_t v = 0; v < count; ++v) g.add(floats[3 * v], floats[3 * v + 1], floats[3 * v + 2]);
    }
    return g;
}

class RealWorldDrawnTest : public zektest::ZekTest {
protected:
    void SetUp() override {
        ZekTest::SetUp();
        modeltest::copyStage(std::filesystem::current_path().string());
        window = std::make_unique<zek::Window>();
    }
    void TearDown() override {
        window.reset();
        ZekTest::TearDown();
    }
    std::unique_ptr<zek::Window> window;
};

}  // namespace

TEST_F(RealWorldDrawnTest, EveryModelConvertsAndDrawsWhatItsDocumentShows) {
    const std::filesystem::path corpus = testing_support::realWorldDirectory();
    if (corpus.empty()) GTEST_SKIP() << "no real-world corpus";
    std::vector<std::filesystem::path> models;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
        if (entry.is_regular_file() && entry.path().extension() == ".mqo") models.push_back(entry.path());
    std::sort(models.begin(), models.end());
    EXPECT_EQ(models.size(), 44u);

    testing_support::TempDir out;
    for (const std::filesystem::path& model : models) {
        const std::string name = std::filesystem::relative(model, corpus).string();
        const std::string package = out.file("model.mrv");
        const auto run = testing_support::runProgram({TOMORIVA_PATH, model.string(), package}, "\n");
        ASSERT_EQ(run.status, 0) << name << "\n" << run.err;

        const moriva::Mqo document(moriva::readFile(model.string()), moriva::MqoStrings::CodePage932);
        const Geometry expected = drawnByTheDocument(document);
        const std::string bytes = moriva::readFile(package);
        const moriva::ZipArchiveEx archive(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        const Geometry drawn = rowZeroOf(archive);
        EXPECT_EQ(drawn.triangles, expected.triangles) << name;
        for (int k = 0; k < 3 && expected.triangles > 0; ++k) {
            const double tolerance = expected.reach + 1e-4 * (expected.hi[k] - expected.lo[k] + 1);
            if (expected.inside) {
                EXPECT_GE(drawn.lo[k], expected.lo[k] - tolerance) << name << " axis " << k;
                EXPECT_LE(drawn.hi[k], expected.hi[k] + tolerance) << name << " axis " << k;
            } else {
                EXPECT_NEAR(drawn.lo[k], expected.lo[k], tolerance) << name << " axis " << k;
                EXPECT_NEAR(drawn.hi[k], expected.hi[k], tolerance) << name << " axis " << k;
            }
        }

        size_t textures = 0;
        for (const std::string& member : archive.memberNames()) {
            if (!member.starts_with("texture[")) continue;
            uint32_t width = 0, height = 0;
            const std::vector<uint32_t> pixels = archive.getImage(member, width, height);
            EXPECT_TRUE(std::has_single_bit(width) && std::has_single_bit(height) && width <= 4096 && height <= 4096)
                << name << " " << member << " " << width << "x" << height;
            ++textures;
            zektest::onWindowThread(*window, [&](zek::WrLayer7& layers) {
                layers.addTexture(moriva::toUtf32(member), pixels, width, height);
            });
        }
        zektest::onWindowThread(*window, [](zek::WrLayer7& layers) { layers.clearTextures(); });
        std::printf("%-60s %8zu triangles %3zu textures\n", name.c_str(), drawn.triangles, textures);
    }
}
