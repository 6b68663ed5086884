// The corner walk, the subset naming rule, cell membership and the per-vertex values.
#include <gtest/gtest.h>

#include <cmath>

#include "base/error.h"
#include "fake_model.h"
#include "support.h"
#include "walk/extractors.h"

using namespace moriva;
using fake::face;
using fake::material;
using fake::object;
using testing_support::errorOf;

namespace {

// A unit square in the z = 0 plane, listed counter-clockwise seen from +z, so faces that take its
// vertices in this order have the normal (0, 0, 1).
const std::vector<Float3> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// The cell's positions, as the position step extracts them.
std::vector<float> positions(Blackboard& bb, int row, int column) { return PositionExtractor(bb).extract(row, column); }

// NaN marks absent colours and undefined normals in these tests, and NaN never equals itself, so
// comparing the vectors with == would fail on matching data. Here two NaNs at the same place count
// as equal and other values must match exactly. Sizes are compared first, which keeps b[i] in
// range.
bool sameFloats(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    return true;
}

}  // namespace

// The slot list says which face corner each drawn corner uses. A quad is cut along its 0-2
// diagonal into 0 1 2 and 0 2 3; a two-corner face becomes 0 1 0, a triangle without area, so a
// line still takes three corners in the buffers.
TEST(MqoIterator, TriangulationTable) {
    const std::vector<std::pair<int, std::vector<int>>> table = {{2, {0, 1, 0}}, {3, {0, 1, 2}}, {4, {0, 1, 2, 0, 2, 3}}};
    for (const auto& [count, slots] : table) {
        for (size_t v = 0; v < slots.size(); ++v) EXPECT_EQ(toFacevIndex(static_cast<int>(v), count), slots[v]);
        // Asks for the first slot past the end, for example slot 6 of a quad. The init captures
        // are needed because C++17 does not let a lambda capture a structured binding directly.
        EXPECT_EQ(errorOf([count = count, n = slots.size()] { toFacevIndex(static_cast<int>(n), count); }),
                  "toFacevIndex");
    }
    for (int count : {0, 1, 5, -1}) EXPECT_EQ(errorOf([count] { toFacevIndex(0, count); }), "toFacevIndex");
}

// Objects without faces stand at the front and in the middle, so both the starting position and
// the step from one object to the next have to skip them. The iterator therefore starts at object
// 1, not 0.
TEST(MqoIterator, WalksObjectsFacesAndCornersInOrder) {
    fake::Mqo mqo;
    mqo.objects_ = {object("empty", {}, {}),
                    object("a", kSquare, {face({0, 1, 2}), face({3, 2}), face({0, 1, 2, 3})}),
                    object("no faces", kSquare, {}),
                    object("b", kSquare, {face({2, 1, 0})})};
    std::vector<std::string> seen;
    MqoIterator it(mqo);
    EXPECT_EQ(it.toString(), "MqoIterator objectIndex=1 faceIndex=0 vIndex=0");
    // Records object/face/corner=vertex. The two-corner face {3, 2} shows the mapping: its corners
    // 0, 1, 2 read vertices 3, 2, 3.
    for (; !it.isEnd(); it.opPostInc())
        seen.push_back(std::to_string(it.objectIndex()) + "/" + std::to_string(it.faceIndex()) + "/" +
                       std::to_string(it.vIndex()) + "=" + std::to_string(it.vertexIndex()));
    EXPECT_EQ(seen, (std::vector<std::string>{"1/0/0=0", "1/0/1=1", "1/0/2=2",                             //
                                              "1/1/0=3", "1/1/1=2", "1/1/2=3",                             //
                                              "1/2/0=0", "1/2/1=1", "1/2/2=2", "1/2/3=0", "1/2/4=2", "1/2/5=3",  //
                                              "3/0/0=2", "3/0/1=1", "3/0/2=0"}));
    // Stepping on from the end is an error, not a silent no-op, so loops must test isEnd() first.
    EXPECT_EQ(errorOf([&] { it.opPostInc(); }), "MqoIterator.opPostInc");

    fake::Mqo none;
    none.objects_ = {object("x", kSquare, {})};
    EXPECT_TRUE(MqoIterator(none).isEnd());
    // The iterator refers to the model it is given; this temporary lives until the end of the full
    // expression, just long enough for isEnd().
    EXPECT_TRUE(MqoIterator(fake::Mqo()).isEnd());
}

TEST(MqoIterator, CornerValues) {
    fake::Mqo mqo;
    // The second material has NaN in its four colour channels, which is how a material without a
    // colour looks to the walk.
    mqo.materials_ = {material("a.bmp", {0.5f, 0.25f, 1, 0.75f}), material("", {kNaN, kNaN, kNaN, kNaN})};
    mqo.objects_ = {object("o", kSquare,
                           {face({0, 1, 2}, 0, {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}}), face({0, 1}, 1),
                            face({3, 2, 1}, 7)},
                           0)};
    MqoIterator it(mqo);
    // Visibility is only reported here. The iterator still walks the hidden object and gives its
    // values; leaving it out is up to the code that uses the walk.
    EXPECT_FALSE(it.objectVisible());
    EXPECT_EQ(it.objectName(), "o");
    EXPECT_EQ(it.materialTex(), "a.bmp");
    EXPECT_EQ(it.color(), Vector(0.5f, 0.25f, 1, 0.75f));
    EXPECT_EQ(it.faceNormal(), Vector(0, 0, 1, 0));
    // Moves one corner on within the same face, so position and UV now come from slot 1, that is
    // V1 and the second UV pair.
    it.opPostInc();
    EXPECT_EQ(it.position(), Vector(1, 0, 0));
    EXPECT_EQ(it.texCoord(), Vector(0.3f, 0.4f));
    it.nextFace();  // the two-corner face: degenerate, no UV, a material without colour
    // Corners 0 1 0 span no area, so there is no direction to normalize and the normal is NaN.
    // Code that averages normals has to keep such faces out.
    EXPECT_TRUE(std::isnan(it.faceNormal().x));
    EXPECT_EQ(it.texCoord(), Vector(0, 0));
    EXPECT_TRUE(std::isnan(it.color().w));
    it.nextFace();  // a material index outside the list: no texture, white
    EXPECT_EQ(it.material(), nullptr);
    EXPECT_EQ(it.materialTex(), "");
    EXPECT_EQ(it.color(), Vector(1, 1, 1, 1));
    // This is the last object, so moving past it puts the iterator at the end instead of raising
    // an error.
    it.nextObject();
    EXPECT_TRUE(it.isEnd());
}

TEST(MqoIterator, IndicesOutsideTheirListsAreErrors) {
    struct Case {
        MqoFace face;
        std::string message;
    } cases[] = {
        {face({0, 1, 4}), "object \"bad\" face 1: vertex index 4 outside its 4 vertices"},
        {face({0, -1, 2}), "object \"bad\" face 1: vertex index -1 outside its 4 vertices"},
        {[] { MqoFace f = face({0, 1}); f.count = 3; return f; }(), "object \"bad\" face 1: 2 vertex indices for 3 corners"},
        {face({0, 1, 2}, 0, {{0, 0}}), "object \"bad\" face 1: 1 UV pairs for 3 corners"},
    };
    for (const Case& c : cases) {
        // A sound face goes first, so the messages must name face 1; a walk that reported a fixed
        // or wrong index would be caught.
        Blackboard bb = fake::board({material("")}, {object("bad", kSquare, {face({0, 1, 2}), c.face})});
        bb.textureFileName = {{""}};
        // Both extractions run because a position walk does not look at the UV pairs: in the last
        // case positions() returns normally and the tex coord walk raises the message.
        EXPECT_EQ(errorOf([&] {
                      positions(bb, 0, 0);
                      TexCoordExtractor(bb).extract(0, 0);
                  }),
                  c.message);
    }
}

TEST(MqoIterator, FaceCountsAreCheckedEvenWhereNoCornerIsUsed) {
    // A one-corner face in a hidden object that no cell takes still ends the walk.
    Blackboard bb = fake::board({material("")}, {object("shown", kSquare, {face({0, 1, 2})}),
                                                 object("hidden", kSquare, {face({0, 1, 2}), face({0})}, 0)});
    bb.textureFileName = {{""}};
    EXPECT_EQ(errorOf([&] { positions(bb, 0, 0); }), "toFacevIndex");
}

// Digits may stand before or after the word subset, and a colon must follow the two brackets.
// Qualifying and converting are separate: subset[][]:x and subset[99999999999][0]:x pass the
// naming rule, but the first has no digits to convert and the second does not fit an int.
TEST(SubsetName, RuleAndNumbers) {
    struct Case {
        const char* name;
        bool qualifies;
        int row, column;  // -1: the number does not convert
    } cases[] = {
        {"subset[1][0]:arm", true, 1, 0},   {"subset1[2][3]:x", true, 2, 3},  {"subset[12][34]:", true, 12, 34},
        {"subset[1][0]:a:b[9]", true, 1, 0}, {"1subset[2][0]:x", true, 2, 0}, {"subset[][]:x", true, -1, -1},
        {"subset[1][0]", false, 0, 0},      {"Subset[1][0]:x", false, 0, 0}, {"xsubset[1][0]:a", false, 0, 0},
        {"subset[a][0]:x", false, 0, 0},    {"", false, 0, 0},               {"subset[99999999999][0]:x", true, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSubsetName(c.name), c.qualifies) << c.name;
        if (!c.qualifies) {
            // A name that breaks the rule gives the fixed message SubsetName.
            EXPECT_EQ(errorOf([&] { SubsetName{c.name}; }), "SubsetName") << c.name;
        } else if (c.row < 0) {
            // The name qualifies but its number cannot be converted; only the error type is
            // checked, not the text.
            EXPECT_THROW(SubsetName{c.name}, Error) << c.name;
        } else {
            const SubsetName s(c.name);
            EXPECT_EQ(s.row(), c.row) << c.name;
            EXPECT_EQ(s.column(), c.column) << c.name;
        }
    }
}

TEST(ElementExtractor, CellMembership) {
    // Each of these objects repeats one value in its nine floats, so the extracted numbers show
    // directly which object a cell took and in what order.
    const std::vector<Float3> one = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    const std::vector<Float3> two = {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}};
    const std::vector<Float3> three = {{3, 3, 3}, {3, 3, 3}, {3, 3, 3}};
    Blackboard bb = fake::board(
        {material("a.bmp"), material(""), material("sub\\a.bmp")},
        {
            object("plain", kSquare, {face({0, 1, 2, 3}, 0), face({0, 1, 2}, 1), face({0, 1, 2}, 9), face({0, 1, 2}, 2)}),
            object("subset[1][0]:hidden", one, {face({0, 1, 2}, 0)}, 0),
            object("subset[1][0]:shown", two, {face({0, 1, 2}, 0)}),
            object("subset[1][1]:other", three, {face({0, 1, 2}, 1)}, 0),
            object("hidden", three, {face({0, 1, 2}, 0)}, 0),
        });
    // The last name keeps a directory part after /m/, so a.bmp and sub\a.bmp are different names
    // with the same base name. Row 1 has no texture names at all, yet its cells are filled from
    // the object names.
    bb.textureFileName = {{"/m/a.bmp", "", "/m/sub\\a.bmp"}, {"", ""}};
    // Row 0, a.bmp: the quad of "plain" (V0 V1 V2 V0 V2 V3), the triangle of the material
    // whose texture name has a directory part (the same base name), then the visible subset
    // object.
    EXPECT_EQ(positions(bb, 0, 0), (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0,  //
                                                       0, 0, 0, 1, 0, 0, 1, 1, 0,                          //
                                                       2, 2, 2, 2, 2, 2, 2, 2, 2}));
    // Row 0, no texture: the untextured material and the index outside the material list.
    EXPECT_EQ(positions(bb, 0, 1).size(), 18u);
    // A second column of the same base name takes nothing: every face lands in one cell.
    EXPECT_TRUE(positions(bb, 0, 2).empty());
    // Subset cells take their objects whatever the material or visibility, in document order.
    EXPECT_EQ(positions(bb, 1, 0), (std::vector<float>{1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
    // The only object of this cell is hidden; it is taken all the same, because a subset name
    // overrides visibility in its own cell.
    EXPECT_EQ(positions(bb, 1, 1), (std::vector<float>{3, 3, 3, 3, 3, 3, 3, 3, 3}));
    // A row that no object names gives an empty result, not an error.
    EXPECT_TRUE(positions(bb, 2, 0).empty());
}

// Runs the four steps in their required order on two cells. Each step adds a whole block behind
// the previous ones, so a buffer holds the positions of all its vertices, then the colours,
// normals and tex coords, and is not interleaved by vertex.
TEST(ElementExtractor, AppendsEveryKindToEveryBuffer) {
    Blackboard bb = fake::board({material("", {0.5f, 0.25f, 1, 1}), material("t.bmp", {kNaN, kNaN, kNaN, kNaN})},
                                {object("o", kSquare, {face({0, 1, 2}, 0, {{0.1f, 0.9f}, {0.2f, 0.8f}, {0.3f, 0.7f}}),
                                                       face({0, 2, 3}, 1)})});
    bb.textureFileName = {{"", "/m/t.bmp"}};
    // The texture grid has the same shape as the name grid, one row of two columns, and the log
    // below shows one buffer per column.
    bb.texture = {{Texture::nullTexture(), Texture::nullTexture()}};
    testing::internal::CaptureStdout();
    // The order of the calls fixes the layout; swapping two of them would change which floats
    // stand where. The lengths in the log are floats per vertex times three vertices: 9, 12, 9 and
    // 6.
    PositionExtractor(bb).execute();
    ColorExtractor(bb).execute();
    FlatNormalExtractor(bb).execute();
    TexCoordExtractor(bb).execute();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "position extracting...\n"
              "VertexBuffer[0][0] position floatLength=9\n"
              "VertexBuffer[0][1] position floatLength=9\n"
              "ok\n"
              "color extracting...\n"
              "VertexBuffer[0][0] color floatLength=12\n"
              "VertexBuffer[0][1] color floatLength=12\n"
              "ok\n"
              "flat normal extracting...\n"
              "VertexBuffer[0][0] flat normal floatLength=9\n"
              "VertexBuffer[0][1] flat normal floatLength=9\n"
              "ok\n"
              "tex coord extracting...\n"
              "VertexBuffer[0][0] tex coord floatLength=6\n"
              "VertexBuffer[0][1] tex coord floatLength=6\n"
              "ok\n");
    const VertexBuffer& a = *bb.vertexBuffer[0][0];
    // 3 + 4 + 3 + 2 = 12. With three vertices that is 36 floats: positions at 0 to 8, colours at 9
    // to 20, normals at 21 to 29 and tex coords at 30 to 35.
    EXPECT_EQ(a.sizeOfVertex, 12);
    EXPECT_TRUE(sameFloats(a.data, {0, 0, 0, 1, 0, 0, 1, 1, 0,                                       //
                                    0.5f, 0.25f, 1, 1, 0.5f, 0.25f, 1, 1, 0.5f, 0.25f, 1, 1,          //
                                    0, 0, 1, 0, 0, 1, 0, 0, 1,                                       //
                                    0.1f, 0.9f, 0.2f, 0.8f, 0.3f, 0.7f}));
    // The second cell covers the absent values: a NaN colour is copied through as NaN, while a
    // face without UV pairs gets zeros.
    const VertexBuffer& b = *bb.vertexBuffer[0][1];
    EXPECT_TRUE(sameFloats(b.data, {0, 0, 0, 1, 1, 0, 0, 1, 0,                                       //
                                    kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN,  //
                                    0, 0, 1, 0, 0, 1, 0, 0, 1,                                       //
                                    0, 0, 0, 0, 0, 0}));
}

TEST(SmoothNormalExtractor, AveragesPerVertexWithinTheAngle) {
    // Two triangles folded along the edge V0-V1: one in the z = 0 plane (normal +z), one in
    // the y = 0 plane (normal -y). V3 is used by no face; V4 only by a two-corner face.
    const std::vector<Float3> folded = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}, {0, 0, -1}};
    // Within a smoothing angle above the fold's right angle, so that both faces mix.
    MqoObject fold = object("fold", folded, {face({0, 1, 2}), face({0, 5, 1}), face({4, 2})});
    // The faces meet at 90 degrees. With an angle below that the shared vertices would keep one
    // normal per face, and the expected mix would not appear.
    fold.facet = 100;
    Blackboard bb = fake::board({material("")}, {fold});
    bb.textureFileName = {{""}};
    bb.texture = {{Texture::nullTexture()}};
    // A buffer preset to size 7 with no floats stands in for the position and colour steps, so the
    // data afterwards holds normals alone.
    bb.vertexBuffer = {{VertexBuffer(7, {})}};
    testing::internal::CaptureStdout();
    SmoothNormalExtractor(bb).execute();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "smooth normal extracting...\nVertexBuffer[0][0] smooth normal floatLength=27\nok\n");
    // On the fold the normals (0, 0, 1) and (0, -1, 0) add up to (0, -1, 1), whose length is the
    // root of 2; normalized that is (0, -h, h) with h about 0.707. V2 and V5 belong to one counted
    // face each and keep its normal. V4 has none to average, which leaves NaN.
    const float h = std::sqrt(0.5f);
    EXPECT_TRUE(sameFloats(bb.vertexBuffer[0][0]->data, {0, -h, h, 0, -h, h, 0, 0, 1,     // V0 V1 V2
                                                         0, -h, h, 0, -1, 0, 0, -h, h,    // V0 V5 V1
                                                         kNaN, kNaN, kNaN, 0, 0, 1,       // V4 (no counted face), V2
                                                         kNaN, kNaN, kNaN}));             // V4 again
    EXPECT_EQ(bb.vertexBuffer[0][0]->data.size(), 27u);
}

// The position step walks every cell once for all the steps' blocks, cells and long runs of
// faces on several threads; what the steps append is what their own walks give, and a fault
// anywhere leaves each step to walk and fail as it always has.
TEST(ElementExtractor, OneWalkGivesWhatEveryStepsOwnWalkGives) {
    // Two cells, one of them with more corners than one run takes and faces of five corners.
    std::vector<Float3> grid;
    std::vector<MqoFace> faces, other;
    constexpr int kSide = 120;
    // Vertices go row by row, 121 to a row, so vertex (x, y) has index y * 121 + x. The z pattern
    // repeats with period 5 and makes neighbouring faces tilt differently, so a normal taken from
    // the wrong face would show.
    for (int y = 0; y <= kSide; ++y)
        for (int x = 0; x <= kSide; ++x)
            grid.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>((x * 7 + y * 3) % 5)});
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // The lower left vertex of the quad; adding kSide + 1 goes one row up. For x = 0, y =
            // 1 the quad is 121, 122, 243, 242. Columns with x % 9 == 4, 13 of the 120, go to the
            // second material and so to the other cell.
            const int v = y * (kSide + 1) + x;
            const float u = static_cast<float>(x) / kSide;
            (x % 9 == 4 ? other : faces)
                .push_back(face({v, v + 1, v + kSide + 2, v + kSide + 1}, x % 9 == 4 ? 1 : 0, {{u, 0}, {u, 1}, {u, 0.5f}, {0, u}}));
        }
    faces.push_back(face({0, 1, 2, kSide + 3, kSide + 2}, 0));
    // The two kinds of normals come from different steps, so the comparison is made once for each;
    // the trace names the kind when a check fails.
    for (const bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "smooth");
        Blackboard bb = fake::board({material("a.bmp", {0.5f, 0.25f, 1, 1}), material("")},
                                    {object("a", grid, faces), object("b", grid, other), object("c", grid, faces)});
        bb.flatVertex = flat;
        bb.textureFileName = {{"/m/a.bmp", ""}};
        bb.texture = {{Texture::nullTexture(), Texture::nullTexture()}};
        // Built before the position step executes, while no shared blocks exist, so these floats
        // come from separate walks. The blocks are joined in step order: position, colour, normal,
        // tex coord.
        std::vector<std::vector<float>> expected;
        for (int c = 0; c < 2; ++c) {
            std::vector<float> floats = PositionExtractor(bb).extract(0, c);
            for (const std::vector<float>& block :
                 {ColorExtractor(bb).extract(0, c),
                  flat ? FlatNormalExtractor(bb).extract(0, c)
                       : [&] {
                             SmoothNormalExtractor smooth(bb);
                             testing::internal::CaptureStdout();
                             smooth.execute();  // builds its tables (no buffers yet: appends nothing)
                             testing::internal::GetCapturedStdout();
                             return smooth.extract(0, c);
                         }(),
                  TexCoordExtractor(bb).extract(0, c)})
                floats.insert(floats.end(), block.begin(), block.end());
            expected.push_back(floats);
        }
        // Guards the premise that the cell is large, so a smaller grid cannot quietly stop
        // covering long runs. The quads alone give 12840 quads x 2 objects x 6 corners x 12 floats
        // = 1848960, against a bound of 524288.
        ASSERT_GT(expected[0].size(), size_t{1} << 19);
        testing::internal::CaptureStdout();
        // This call does the shared walk; the three steps after it append the blocks prepared
        // here, so it has to come first.
        PositionExtractor(bb).execute();
        ColorExtractor(bb).execute();
        if (flat)
            FlatNormalExtractor(bb).execute();
        else
            SmoothNormalExtractor(bb).execute();
        TexCoordExtractor(bb).execute();
        testing::internal::GetCapturedStdout();
        // The comparison is exact, with no tolerance, so splitting the work over threads may
        // change neither the order of the corners nor the rounding of a normal.
        for (int c = 0; c < 2; ++c) EXPECT_TRUE(sameFloats(bb.vertexBuffer[0][static_cast<size_t>(c)]->data, expected[c])) << c;
        // The prepared blocks must be used up once the last step has run; a leftover would hold
        // memory and could be mistaken for current data.
        EXPECT_TRUE(bb.cellBlocks.empty());
    }

    // Too few UV pairs in the last face: the first three steps append, the fourth fails.
    Blackboard bb = fake::board({material("")}, {object("o", kSquare, {face({0, 1, 2}), face({0, 2, 3}, 0, {{0, 0}})})});
    bb.textureFileName = {{""}};
    bb.texture = {{Texture::nullTexture()}};
    testing::internal::CaptureStdout();
    // The shared walk meets the bad UV list already here, but the fault must not surface in this
    // step: its own output does not depend on UVs, and it appends 6 corners x 3 = 18 floats as
    // usual.
    PositionExtractor(bb).execute();
    ColorExtractor(bb).execute();
    SmoothNormalExtractor(bb).execute();
    // The error has to come from the step that needs the missing pairs, with the same text as a
    // direct walk gives. The log then ends after that step's opening line, with neither a length
    // nor an ok.
    const std::string failure = errorOf([&] { TexCoordExtractor(bb).execute(); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "position extracting...\nVertexBuffer[0][0] position floatLength=18\nok\n"
              "color extracting...\nVertexBuffer[0][0] color floatLength=24\nok\n"
              "smooth normal extracting...\nVertexBuffer[0][0] smooth normal floatLength=18\nok\n"
              "tex coord extracting...\n");
    EXPECT_EQ(failure, "object \"o\" face 1: 1 UV pairs for 3 corners");
}
