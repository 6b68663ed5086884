// The bound on what lathes, mirror copies and subdivision make of a document, over the whole
// model: counted before anything is made, so that a small hostile model fails at once, with
// the object that passes the bound named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "driver/loaders.h"
#include "fake_model.h"
#include "shaping/lathe.h"
#include "shaping/mirror.h"
#include "shaping/subdivision.h"
#include "support.h"
#include "walk/meshwalk.h"

using namespace moriva;
using fake::face;
using fake::material;
using fake::object;
using testing_support::errorOf;

namespace {

std::string boundError(const std::string& object) {
    return "object \"" + object + "\": its shape passes the model's bound of 16777216 triangles";
}

// An n x n grid of quads in the xy plane.
MqoObject grid(std::string name, int n) {
    std::vector<Float3> vertices;
    std::vector<MqoFace> faces;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) vertices.push_back({static_cast<float>(x), static_cast<float>(y), 0});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int v = y * (n + 1) + x;
            faces.push_back(face({v, v + 1, v + n + 2, v + n + 1}));
        }
    return object(std::move(name), std::move(vertices), std::move(faces));
}

// A profile of `edges` edges beside the y axis, swept round it.
MqoObject profile(std::string name, int edges, int32_t lathe, int32_t steps) {
    std::vector<Float3> vertices;
    std::vector<MqoFace> faces;
    for (int k = 0; k <= edges; ++k) vertices.push_back({1.0f + static_cast<float>(k % 7) * 0.1f, static_cast<float>(k) * 0.01f, 0});
    for (int k = 0; k < edges; ++k) faces.push_back(face({k, k + 1}));
    MqoObject o = object(std::move(name), std::move(vertices), std::move(faces));
    o.lathe = lathe;
    o.lathe_axis = 1;
    o.lathe_seg = steps;
    return o;
}

MqoObject subdivided(MqoObject o, int32_t segment) {
    o.patch = 3;
    o.segment = segment;
    return o;
}

MqoObject mirrored(MqoObject o, int32_t mirror, int32_t axes) {
    o.mirror = mirror;
    o.mirror_axis = axes;
    return o;
}

std::string shapingError(std::vector<MqoObject> objects) {
    Blackboard bb = fake::board({material("")}, std::move(objects));
    return errorOf([&] { shapeAsDrawn(bb); });
}

}  // namespace

// Small files that ask for tens of millions of faces: a profile of 8192 edges swept both
// ways in 1024 steps, and four grids of 128 x 128 quads refined four levels (each alone
// within the bound of one object).
TEST(ShapeBudget, HostileModelsFailBeforeTheirShapeIsMade) {
    EXPECT_EQ(shapingError({profile("profile", 8192, 3, 1024)}), boundError("profile"));
    EXPECT_EQ(shapingError({subdivided(grid("grid1", 128), 16), subdivided(grid("grid2", 128), 16),
                            subdivided(grid("grid3", 128), 16), subdivided(grid("grid4", 128), 16)}),
              boundError("grid3"));
}

// Each shaping counts what it makes exactly where that is known (a sweep, the refined quads)
// and at most what it can make otherwise (a mirror's joins): with a budget left of just that
// many triangles the object is made, with one fewer it fails, naming itself.
TEST(ShapeBudget, EachShapingCountsWhatItMakes) {
    const struct Case {
        const char* name;
        MqoObject object;
        uint64_t triangles;
        std::unique_ptr<_Mqo> (*shape)(std::unique_ptr<_Mqo>, ShapeBudget&);
    } cases[] = {
        // Three edges, eight steps, both sides: two triangles a quad.
        {"lathe", profile("can", 3, 3, 8), 3 * 8 * 2 * 2, withLathes},
        {"lathe of fewer than 3 steps", profile("can", 3, 1, 1), 3 * 3 * 2, withLathes},
        // Two quads copied across three planes: seven copies.
        {"mirror", mirrored(grid("half", 1), 1, 7), 7 * 2, withMirrorCopies},
        // A quad joined across one plane: a copy, and its four open edges joined.
        {"joined mirror", mirrored(grid("half", 1), 2, 1), 2 + 4 * 2, withMirrorCopies},
        // Four corners, two levels: 4 * 4 quads.
        {"subdivision", subdivided(grid("cage", 1), 2), 4 * 4 * 2,
         [](std::unique_ptr<_Mqo> mqo, ShapeBudget& budget) { return withSubdivision(std::move(mqo), budget).mqo; }},
    };
    MqoObject filler = object("filler", {}, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const uint64_t left : {c.triangles, c.triangles - 1}) {
            ShapeBudget budget;
            budget.spend(filler, kMaxShapedTriangles - left);
            const std::string error = errorOf([&] {
                auto mqo = std::make_unique<fake::Mqo>();
                mqo->objects_ = {c.object};
                c.shape(std::move(mqo), budget);
            });
            EXPECT_EQ(error, left == c.triangles ? "(no error)" : boundError(c.object.name));
        }
    }
}
