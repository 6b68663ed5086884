// Readiness and selection of the conversion steps on hand-filled blackboards, and the
// driver loop's pass limit.
#include <gtest/gtest.h>

#include "base/error.h"
#include "driver/tomoriva.h"
#include "fake_model.h"
#include "model/skeleton.h"

using namespace moriva;

namespace {

// motions_ is left empty in this file, so the cases with a motion show that selection goes by the
// presence of the object and the state of the board, not by motion content.
struct FakeMkm : _Mkm {
    const std::vector<MkmMotion>& motions() const override { return motions_; }
    std::vector<MkmMotion> motions_;
};

// One bone and no line relations. The skeleton takes the bones by move, and the board that
// receives the pointer owns it.
std::unique_ptr<Skeleton> oneBoneSkeleton() {
    std::vector<Bone> bones{Bone("b", Vector(0, 0, 0), Vector(0, 1, 0), Vector(1, 0, 0))};
    return std::make_unique<Skeleton>(std::move(bones), std::vector<LineRelation>{});
}

// Sets the vertex size and leaves the float data alone. Selection reads progress from the size, so
// no real vertices are needed; the walk test below uses the size as a tag to tell buffers apart.
VertexBuffer buffer(int32_t size) {
    VertexBuffer b;
    b.sizeOfVertex = size;
    return b;
}

// A blackboard at a named stage of a conversion; each stage adds to the previous ones.
enum class Stage { Loaded, Names, Textures, Positions, Colors, Normals, TexCoords };

// Stages are compared with >=, so the order of the enumerators is the order of the conversion and
// must stay so. Row 0 gets two columns and row 1 gets one, which lets a case clear [0][1] or
// [1][0] and still leave other cells present.
Blackboard board(Stage stage, bool withMotion = false) {
    Blackboard bb;
    bb.mqoFileName = "/m/a.mqo";
    bb.mqoDirectory = "/m";
    bb.mqo = std::make_unique<fake::Mqo>();
    if (withMotion) {
        bb.mkmFileName = "/m/a.mkm";
        bb.mkm = std::make_unique<FakeMkm>();
        bb.skeleton = oneBoneSkeleton();
    }
    if (stage >= Stage::Names) bb.textureFileName = {{"/m/a.bmp", ""}, {""}};
    if (stage >= Stage::Textures) bb.texture = {{Texture{}, Texture{}}, {Texture{}}};
    // Indexed by the enumerator's position, so it has to change together with Stage. The values
    // are running totals of floats per vertex: 3 for position, +4 colour = 7, +3 normal = 10, +2
    // tex coord = 12.
    const int sizes[] = {0, 0, 0, 3, 7, 10, 12};
    const int size = sizes[static_cast<int>(stage)];
    // Stages before Positions leave the grid empty instead of filling it with buffers of size 0,
    // because a grid that exists already means something to the selection.
    if (size > 0) bb.vertexBuffer = {{buffer(size), buffer(size)}, {buffer(size)}};
    return bb;
}

}  // namespace

// The expected value is the number of the step that would run next, and 0 means none is ready.
// Read in order, the cases trace a run: 1 loads the model, 4 finds names, 5 loads textures, 6
// completes absent ones, 7 positions, 8 colours, 9 or 10 normals, 11 tex coords, 12 completes
// absent buffers, 13 writes the archive.
TEST(Selection, StagesOfARunWithoutMotion) {
    struct Case {
        const char* name;
        std::function<void(Blackboard&)> fill;
        int expected;
    };
    const Case cases[] = {
        {"nothing loaded", [](Blackboard& bb) { bb = Blackboard(); bb.mqoFileName = "a.mqo"; }, 1},
        {"no model name at all", [](Blackboard& bb) { bb = Blackboard(); }, 0},
        {"model loaded", [](Blackboard& bb) { bb = board(Stage::Loaded); }, 4},
        {"names", [](Blackboard& bb) { bb = board(Stage::Names); }, 5},
        {"an absent texture: completion before positions",
         [](Blackboard& bb) { bb = board(Stage::Textures); bb.texture[0][1].reset(); }, 6},
        {"textures complete", [](Blackboard& bb) { bb = board(Stage::Textures); }, 7},
        {"row 0 without columns still counts as textures",
         [](Blackboard& bb) { bb = board(Stage::Names); bb.textureFileName = {{}}; bb.texture = {{}}; }, 7},
        {"positions", [](Blackboard& bb) { bb = board(Stage::Positions); }, 8},
        {"colours, smooth normals", [](Blackboard& bb) { bb = board(Stage::Colors); }, 10},
        {"colours, flat normals", [](Blackboard& bb) { bb = board(Stage::Colors); bb.flatVertex = true; }, 9},
        {"normals", [](Blackboard& bb) { bb = board(Stage::Normals); }, 11},
        {"finished buffers", [](Blackboard& bb) { bb = board(Stage::TexCoords); }, 13},
        {"finished with an absent buffer",
         [](Blackboard& bb) { bb = board(Stage::TexCoords); bb.vertexBuffer[1][0].reset(); }, 12},
        {"only absent buffers", [](Blackboard& bb) {
             // With no buffer present there is no size to judge progress by, and completion is
             // still expected to run; otherwise such a model would never reach the archive.
             bb = board(Stage::TexCoords);
             bb.vertexBuffer = {{std::nullopt, std::nullopt}, {std::nullopt}};
         }, 12},
        {"empty buffers from completion never feed the extractors", [](Blackboard& bb) {
             // The zero size sits in the first cell, the one a check of the grid meets first. The
             // other two cells are at 12, and the archive step is still expected.
             bb = board(Stage::TexCoords);
             bb.vertexBuffer[0][0] = buffer(0);
         }, 13},
        {"completion waits for the first present buffer to be finished", [](Blackboard& bb) {
             // The first present buffer is [0][0] at size 10, so tex coords (11) go ahead of
             // completion (12).
             bb = board(Stage::Normals);
             bb.vertexBuffer[0][1].reset();
         }, 11},
        {"archive written: nothing more", [](Blackboard& bb) { bb = board(Stage::TexCoords); bb.archive = deflateMembers({}, 1); }, 0},
        {"zip waits for every texture",
         [](Blackboard& bb) { bb = board(Stage::TexCoords); bb.texture[1][0].reset(); }, 6},
    };
    for (const Case& c : cases) {
        Blackboard bb;
        c.fill(bb);
        // The case name is streamed because the whole table shares this one line; without it a
        // failure would not say which row broke.
        EXPECT_EQ(selectKnowledgeSource(bb), c.expected) << c.name;
    }
}

// With a motion, size 12 is no longer the end: two matrix indices bring it to 14 and one weight to
// 15, then the motion matrices follow. Step numbers are therefore not the running order, since 14,
// 15 and 16 come before 13.
TEST(Selection, StagesOfARunWithMotion) {
    struct Case {
        const char* name;
        std::function<void(Blackboard&)> fill;
        int expected;
    };
    const Case cases[] = {
        {"model loaded, motion not", [](Blackboard& bb) {
             // Only the name is set and mkm stays null, which is what makes loading the motion (2)
             // due ahead of the texture names (4).
             bb = board(Stage::Loaded);
             bb.mkmFileName = "/m/a.mkm";
         }, 2},
        {"both loaded, no skeleton", [](Blackboard& bb) { bb = board(Stage::Loaded, true); bb.skeleton.reset(); }, 3},
        {"skeleton built", [](Blackboard& bb) { bb = board(Stage::Loaded, true); }, 4},
        {"finished without bone data: matrix indices", [](Blackboard& bb) { bb = board(Stage::TexCoords, true); }, 14},
        {"matrix indices", [](Blackboard& bb) {
             bb = board(Stage::TexCoords, true);
             // Returning 0 keeps the walk going, so the three buffers all get the new size; a
             // non-zero value would stop after the first.
             bb.forEachVertexBuffer([](VertexBuffer& b, int, int) { b.sizeOfVertex = 14; return 0; });
         }, 15},
        {"weights, absent buffer: completion first", [](Blackboard& bb) {
             bb = board(Stage::TexCoords, true);
             bb.forEachVertexBuffer([](VertexBuffer& b, int, int) { b.sizeOfVertex = 15; return 0; });
             // Cleared after the resize, so the present buffers are at 15 and completion (12) wins
             // over the motion matrices (16).
             bb.vertexBuffer[1][0].reset();
         }, 12},
        {"absent buffer at size 12 waits for the bone data", [](Blackboard& bb) {
             // The same gap without a motion gives 12 at this size; here the present buffers still
             // lack bone data, so 14 is expected.
             bb = board(Stage::TexCoords, true);
             bb.vertexBuffer[1][0].reset();
         }, 14},
        {"weights: motion matrices", [](Blackboard& bb) {
             bb = board(Stage::TexCoords, true);
             bb.forEachVertexBuffer([](VertexBuffer& b, int, int) { b.sizeOfVertex = 15; return 0; });
         }, 16},
        {"motion matrices: zip last", [](Blackboard& bb) {
             bb = board(Stage::TexCoords, true);
             bb.forEachVertexBuffer([](VertexBuffer& b, int, int) { b.sizeOfVertex = 15; return 0; });
             // One default entry is enough to count the matrices as made, which lets the archive
             // step become ready.
             bb.motionMatrix.emplace_back();
         }, 13},
    };
    for (const Case& c : cases) {
        Blackboard bb;
        c.fill(bb);
        EXPECT_EQ(selectKnowledgeSource(bb), c.expected) << c.name;
    }
}

TEST(Blackboard, ForEachVertexBufferOrderAndStop) {
    Blackboard bb;
    // An absent buffer in the middle of a row and an empty row in the middle of the grid: both are
    // passed over, yet the reported indices stay those of the grid, so the buffer tagged 2 is seen
    // at column 2, not 1.
    bb.vertexBuffer = {{buffer(1), std::nullopt, buffer(2)}, {}, {buffer(3)}};
    std::vector<std::tuple<int, int, int>> seen;
    EXPECT_EQ(bb.forEachVertexBuffer([&](VertexBuffer& b, int r, int c) {
        seen.emplace_back(b.sizeOfVertex, r, c);
        return 0;
    }), 0);
    EXPECT_EQ(seen, (std::vector<std::tuple<int, int, int>>{{1, 0, 0}, {2, 0, 2}, {3, 2, 0}}));
    int visits = 0;
    // The second buffer returns 7, which ends the walk and becomes its result, so the third is not
    // visited.
    EXPECT_EQ(bb.forEachVertexBuffer([&](VertexBuffer& b, int, int) { ++visits; return b.sizeOfVertex == 2 ? 7 : 0; }),
              7);
    EXPECT_EQ(visits, 2);
    // The callback would return 1, so a result of 0 shows it was not called on an empty board.
    EXPECT_EQ(Blackboard().forEachVertexBuffer([](VertexBuffer&, int, int) { return 1; }), 0);
}

namespace {

// Shared by both step types below and not reset by them, so a test must set it to 0 before each
// run.
int executions = 0;

struct AlwaysReady : KnowledgeSource {
    bool canExecute() override { return true; }
    void execute() override { ++executions; }
};

// Readiness depends on the shared counter, so executions of another step count towards the three
// as well.
struct ReadyThreeTimes : KnowledgeSource {
    bool canExecute() override { return executions < 3; }
    void execute() override { ++executions; }
};

KnowledgeSources alwaysReady(Blackboard&) {
    KnowledgeSources steps;
    steps.push_back(std::make_unique<AlwaysReady>());
    return steps;
}

// Position in the list is priority: the first ready step runs, and the next pass starts again from
// the front.
KnowledgeSources readyThreeTimes(Blackboard&) {
    KnowledgeSources steps;
    steps.push_back(std::make_unique<ReadyThreeTimes>());
    steps.push_back(std::make_unique<AlwaysReady>());  // never asked while the first is ready
    return steps;
}

}  // namespace

TEST(Driver, PassLimitStopsAStepThatStaysReady) {
    Blackboard bb;
    executions = 0;
    try {
        // Returning normally would reach FAIL, so the test passes only through the exception.
        runKnowledgeSources(bb, alwaysReady);
        FAIL() << "no loop? error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "loop?");
    }
    // The limit is exact: 100 passes execute and the error comes instead of another one.
    EXPECT_EQ(executions, 100);
}

TEST(Driver, PriorityDecidesAndNoReadyStepEndsTheRun) {
    Blackboard bb;
    executions = 0;
    // Three passes go to the first step; after that the second is ready for good and uses up the
    // remaining passes until the limit throws.
    EXPECT_THROW(runKnowledgeSources(bb, readyThreeTimes), Error);  // the second takes over
    executions = 0;
    // With the ever-ready step left out, the fourth pass finds nothing to do and the loop returns
    // without an error.
    runKnowledgeSources(bb, [](Blackboard&) {
        KnowledgeSources steps;
        steps.push_back(std::make_unique<ReadyThreeTimes>());
        return steps;
    });
    EXPECT_EQ(executions, 3);
}

TEST(Driver, ConstructorFillsTheBlackboardFromTheArguments) {
    // Relative names are resolved against the directory of the first argument: /p/tomoriva gives
    // /p, so m/a.mqo becomes /p/m/a.mqo and its directory /p/m. Construction runs no conversion,
    // hence the empty archive below.
    ToMoriva converter(ArgsInfo({"/p/tomoriva", "m/a.mqo", "b.mkm", "-flatvertex"}));
    Blackboard& bb = converter.blackboard();
    EXPECT_EQ(bb.mqoFileName, "/p/m/a.mqo");
    EXPECT_EQ(bb.mkmFileName, "/p/b.mkm");
    EXPECT_TRUE(bb.flatVertex);
    EXPECT_EQ(bb.mqoDirectory, "/p/m");
    EXPECT_TRUE(converter.archive().empty());
    try {
        // Without a model name the constructor itself throws, and the usage text is the error's
        // message.
        ToMoriva none(ArgsInfo({"/p/tomoriva"}));
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kUsage);
    }
}
