// Anchor objects, their cut into one anchor per material, and the inside test.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "base/error.h"
#include "model/anchor.h"
#include "rig.h"

using namespace moriva;
using testing_support::addBox;
using testing_support::addFace;
using testing_support::addVertex;
using testing_support::FakeMqo;

namespace {

// The anchors of one object holding the given boxes, all of material "m".
std::vector<Anchor> boxes(const std::vector<std::pair<Float3, Float3>>& corners) {
    FakeMqo mqo;
    const int32_t m = mqo.material("m");
    MqoObject& object = mqo.object("anchor|skin");
    for (const auto& [lo, hi] : corners) addBox(object, lo, hi, m);
    return makeAnchors(mqo.materials(), object);
}

}  // namespace

TEST(Anchor, InsideAClosedCube) {
    const std::vector<Anchor> cube = boxes({{{-1, -1, -1}, {1, 1, 1}}});
    ASSERT_EQ(cube.size(), 1u);
    EXPECT_EQ(cube[0].triangles().size(), 36u);
    struct Case {
        Vector p;
        bool inside;
    };
    const Case cases[] = {
        {Vector(0, 0, 0), true},     {Vector(0.5f, -0.9f, 0.2f), true}, {Vector(2, 0, 0), false},
        {Vector(0, 0, 1.5f), false}, {Vector(1, 0, 0), true},            // on the surface
        {Vector(NAN, 0, 0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(cube[0].contains(c.p), c.inside) << toString(c.p);
}

TEST(Anchor, NoParityAndNoClosednessRequired) {
    // A cube inside a cube: the inner space is enclosed by both surfaces, and a point in it
    // sees a surface on every side just as a point between the two does.
    const std::vector<Anchor> nested = boxes({{{-2, -2, -2}, {2, 2, 2}}, {{-1, -1, -1}, {1, 1, 1}}});
    EXPECT_TRUE(nested[0].contains(Vector(0, 0, 0)));
    EXPECT_TRUE(nested[0].contains(Vector(1.5f, 0, 0)));
    // A point beside the anchor, in a pocket whose axis lines meet the anchor both ways.
    const std::vector<Anchor> pocket = boxes({{{-3, -1, -1}, {-2, 1, 1}},
                                              {{2, -1, -1}, {3, 1, 1}},
                                              {{-1, -3, -1}, {1, -2, 1}},
                                              {{-1, 2, -1}, {1, 3, 1}},
                                              {{-1, -1, -3}, {1, 1, -2}},
                                              {{-1, -1, 2}, {1, 1, 3}}});
    EXPECT_TRUE(pocket[0].contains(Vector(0, 0, 0)));
    EXPECT_FALSE(pocket[0].contains(Vector(0, 1.5f, 1.5f)));
    // An open anchor, a single quad at z = 0, is never met along x or y.
    FakeMqo mqo;
    const int32_t m = mqo.material("m");
    MqoObject& quad = mqo.object("anchor|skin");
    addFace(quad, {addVertex(quad, -1, -1, 0), addVertex(quad, 1, -1, 0), addVertex(quad, 1, 1, 0),
                   addVertex(quad, -1, 1, 0)},
            m);
    const std::vector<Anchor> open = makeAnchors(mqo.materials(), quad);
    for (const Vector& p : {Vector(0, 0, 0), Vector(0, 0, 1), Vector(0.5f, 0.5f, -1)})
        EXPECT_FALSE(open[0].contains(p)) << toString(p);
}

TEST(Anchor, OneAnchorPerMaterialName) {
    FakeMqo mqo;
    const int32_t hand = mqo.material("hand");
    const int32_t arm = mqo.material("arm[]");
    const int32_t armAgain = mqo.material("arm[]");  // a second material of the same name
    MqoObject& object = mqo.object("anchor1|body");
    const int32_t a = addVertex(object, 0, 0, 0), b = addVertex(object, 1, 0, 0), c = addVertex(object, 1, 1, 0),
                  d = addVertex(object, 0, 1, 0), e = addVertex(object, 5, 5, 5);
    addFace(object, {a, b, c, d}, arm);       // a quad: (a b c) and (a c d)
    addFace(object, {a, b, e}, hand);         // a triangle
    addFace(object, {e, d, c}, armAgain);     // joins the arm[] group, not connected to it
    addFace(object, {a, b, c, d, e}, hand);   // corners past the fourth are not used

    const std::vector<Anchor> anchors = makeAnchors(mqo.materials(), object);
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_EQ(anchors[0].name(), "arm[]");
    EXPECT_EQ(anchors[1].name(), "hand");
    const auto text = [](const Anchor& anchor) {
        std::string s;
        for (const Vector& p : anchor.triangles()) s += toString(p) + "\n";
        return s;
    };
    const auto points = [](std::vector<Vector> ps) {
        std::string s;
        for (const Vector& p : ps) s += toString(p) + "\n";
        return s;
    };
    const Vector A(0, 0, 0), B(1, 0, 0), C(1, 1, 0), D(0, 1, 0), E(5, 5, 5);
    EXPECT_EQ(text(anchors[0]), points({A, B, C, A, C, D, E, D, C}));
    EXPECT_EQ(text(anchors[1]), points({A, B, E, A, B, C, A, C, D}));
}

TEST(Anchor, FacesOutsideTheDataModelAreErrors) {
    struct Case {
        const char* name;
        std::vector<int32_t> corners;
        int32_t material;
        const char* error;
    };
    const Case cases[] = {
        {"a line", {0, 1}, 0, "anchor object \"anchor|x\": face 0 has 2 corners, fewer than a triangle"},
        {"a vertex past the list", {0, 1, 3}, 0, "anchor object \"anchor|x\": face 0 uses vertex 3 of 3"},
        {"a negative vertex", {0, -1, 2}, 0, "anchor object \"anchor|x\": face 0 uses vertex -1 of 3"},
        {"a material past the list", {0, 1, 2}, 1, "anchor object \"anchor|x\": face 0 uses material 1 of 1"},
    };
    for (const Case& c : cases) {
        FakeMqo mqo;
        mqo.material("m");
        MqoObject& object = mqo.object("anchor|x");
        for (int i = 0; i < 3; ++i) addVertex(object, float(i), 0, 0);
        addFace(object, c.corners, c.material);
        try {
            makeAnchors(mqo.materials(), object);
            ADD_FAILURE() << c.name;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.error) << c.name;
        }
    }
}

TEST(Anchor, ObjectNamesAndTargets) {
    struct Case {
        const char* name;
        bool isAnchor;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        {"anchor1|body", true, "body"}, {"anchor|a|b", true, "a"}, {"anchor|", true, ""},
        {"anchor", true, std::nullopt}, {"anchorX", true, std::nullopt}, {"ancho", false, std::nullopt},
        {"Anchor|body", false, "body"}, {"xanchor|body", false, "body"},
    };
    for (const Case& c : cases) {
        MqoObject object;
        object.name = c.name;
        EXPECT_EQ(isAnchorObject(object), c.isAnchor) << c.name;
        EXPECT_EQ(anchorTarget(object), c.target) << c.name;
    }
}

TEST(Anchor, SameAnswerAsTheDirectTriangleTests) {
    // The inside test straight from its definition: every triangle against every axis.
    const auto direct = [](const std::vector<Vector>& triangles, const Vector& p) {
        const Vector directions[3] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};
        bool ahead[3] = {}, behind[3] = {};
        for (size_t i = 0; i < triangles.size(); i += 3)
            for (int d = 0; d < 3; ++d) {
                float t;
                if (!intersectTriangle(triangles[i], triangles[i + 1], triangles[i + 2], p, directions[d], t)) continue;
                if (t >= 0) ahead[d] = true;
                if (t <= 0) behind[d] = true;
            }
        return ahead[0] && ahead[1] && ahead[2] && behind[0] && behind[1] && behind[2];
    };
    // Coordinates on a coarse grid give exact edge and vertex hits and triangles parallel to
    // an axis; a few are not numbers or infinite.
    std::mt19937 random(7);
    const float specials[] = {NAN, INFINITY, -INFINITY, 1e-7f, 0.5f};
    const auto coordinate = [&] {
        const unsigned r = random() % 100;
        if (r < 3) return specials[random() % 5];
        if (r < 70) return static_cast<float>(static_cast<int>(random() % 5) - 2);
        return std::uniform_real_distribution<float>(-2.5f, 2.5f)(random);
    };
    int inside = 0;
    for (int a = 0; a < 400; ++a) {
        std::vector<Vector> triangles;
        const int count = 1 + static_cast<int>(random() % 16);
        for (int i = 0; i < 3 * count; ++i) triangles.emplace_back(coordinate(), coordinate(), coordinate());
        const Anchor anchor(triangles, "a");
        for (int k = 0; k < 60; ++k) {
            const Vector p(coordinate(), coordinate(), coordinate());
            const bool expected = direct(triangles, p);
            inside += expected;
            ASSERT_EQ(anchor.contains(p), expected) << toString(p);
        }
    }
    EXPECT_GT(inside, 100);  // the cases include points inside
}
