// The whole conversion in this process, with the converter's way of holding less at once:
// cells deflated into their members during the walk, on the walk's threads, give the bytes
// of cells deflated when the archive is made, for every thread count; a fault on the way
// still gives the serial steps' own lines and error; a cancelled conversion stops at the
// next step or run. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../unit/fake_model.h"
#include "base/error.h"
#include "driver/tomoriva.h"
#include "support.h"

using namespace moriva;
using fake::face;
using fake::material;
using fake::object;
using testing_support::errorOf;

namespace {

const std::string kNoError = "(no error)";  // what errorOf says of a run without one

// A wavy n x n grid of quads over material m, its UVs across the grid.
MqoObject grid(std::string name, int n, int32_t m, float lift) {
    std::vector<Float3> vertices;
    std::vector<MqoFace> faces;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            vertices.push_back({static_cast<float>(x), static_cast<float>(y), lift + 0.1f * static_cast<float>((x * 7 + y * 3) % 11)});
    const float inv = 1.0f / static_cast<float>(n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int v = y * (n + 1) + x;
            const float u0 = x * inv, u1 = (x + 1) * inv, v0 = y * inv, v1 = (y + 1) * inv;
            faces.push_back(face({v, v + 1, v + n + 2, v + n + 1}, m, {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}));
        }
    return object(std::move(name), std::move(vertices), std::move(faces));
}

const std::vector<Float3> kPentagon = {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 2, 0}, {-1, 1, 0}};

// Row 0: a cell past one deflate piece (8 MiB of floats) and one of a pentagon and twenty
// small objects (runs of several objects, whose tables are made ahead of them); row 1 has a
// gap at column 1 that is blended from its neighbours (their floats must stay), row 2 is
// whole (deflated in the walk like row 0).
Blackboard board(bool flat) {
    std::vector<MqoObject> objects = {grid("big", 185, 0, 0), object("small", kPentagon, {face({0, 1, 2, 3, 4}, 1)}),
                                      grid("subset[1][0]:a", 6, 0, 1), grid("subset[1][2]:b", 6, 1, 2),
                                      grid("subset[2][0]:c", 3, 0, 3), grid("subset[2][1]:d", 3, 1, 4)};
    for (int k = 0; k < 20; ++k) objects.push_back(grid("piece" + std::to_string(k), 2 + k % 3, 1, static_cast<float>(k)));
    Blackboard bb = fake::board({material("a.bmp", {0.5f, 0.25f, 1, 1}), material("")}, std::move(objects));
    bb.flatVertex = flat;
    bb.textureFileName = {{"/m/a.bmp", ""}, {"", "", ""}, {"", ""}};
    bb.texture = {{Texture::nullTexture(), Texture::nullTexture()},
                  {Texture::nullTexture(), Texture::nullTexture(), Texture::nullTexture()},
                  {Texture::nullTexture(), Texture::nullTexture()}};
    return bb;
}

struct Converted {
    std::string out, error;
    std::vector<uint8_t> bytes;
};

// The steps run to their end on `threads` threads ("" for every core), as the converter runs
// them, or keeping every buffer's floats until the archive is made.
Converted convert(Blackboard bb, bool releaseEarly, const char* threads) {
    bb.releaseEarly = releaseEarly;
    if (*threads)
        ::setenv("MORIVA_DEFLATE_THREADS", threads, 1);
    else
        ::unsetenv("MORIVA_DEFLATE_THREADS");
    Converted c;
    testing::internal::CaptureStdout();
    c.error = errorOf([&] { runKnowledgeSources(bb); });
    c.out = testing::internal::GetCapturedStdout();
    ::unsetenv("MORIVA_DEFLATE_THREADS");
    if (!bb.archive.empty()) c.bytes = bb.archive.toBytes();
    if (releaseEarly && c.error == kNoError) {
        // What the walk deflated gave up its floats, and nothing reads the document again.
        EXPECT_TRUE(bb.vertexBuffer[0][0]->deflated && bb.vertexBuffer[0][0]->data.empty());
        EXPECT_TRUE(bb.vertexBuffer[2][1]->deflated);
        EXPECT_FALSE(bb.vertexBuffer[1][0]->deflated || bb.vertexBuffer[1][1]->deflated);
        EXPECT_TRUE(!bb.mqo && bb.mqoReleased);
        // The textures went into their members on the walk's threads too.
        for (const auto& row : bb.texture)
            for (const std::optional<Texture>& texture : row)
                EXPECT_TRUE(texture->deflated && texture->pixels.empty());
    }
    return c;
}

}  // namespace

TEST(Conversion, CellsDeflatedDuringTheWalkGiveTheSameBytes) {
    for (const bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "smooth");
        const Converted reference = convert(board(flat), false, "1");
        ASSERT_EQ(reference.error, kNoError) << reference.out;
        ASSERT_GT(reference.bytes.size(), 1000u);
        for (const char* threads : {"1", "2", "8", ""}) {
            const Converted early = convert(board(flat), true, threads);
            EXPECT_EQ(early.error, kNoError) << threads;
            EXPECT_EQ(early.out, reference.out) << threads;
            EXPECT_TRUE(early.bytes == reference.bytes) << "MORIVA_DEFLATE_THREADS=" << threads;
        }
    }
}

TEST(Conversion, AFaultDuringTheWalkGivesTheSerialStepsError) {
    // Each fault lies in a cell walked after the big one, which is deflated by then.
    struct Case {
        const char* what;
        void (*spoil)(MqoObject& small);
    } cases[] = {
        {"vertex index outside the list", [](MqoObject& o) { o.face[0].V[3] = 99; }},
        {"too few UV pairs", [](MqoObject& o) { o.face[0].UV = {{0, 0}}; }},
    };
    for (const Case& c : cases) {
        const auto spoiled = [&] {
            Blackboard bb = board(false);
            c.spoil(static_cast<fake::Mqo&>(*bb.mqo).objects_[1]);
            return bb;
        };
        const Converted serial = convert(spoiled(), false, "1");
        EXPECT_NE(serial.error, kNoError) << c.what;
        for (const char* threads : {"1", "8", ""}) {
            const Converted early = convert(spoiled(), true, threads);
            EXPECT_EQ(early.error, serial.error) << c.what << ", " << threads;
            EXPECT_EQ(early.out, serial.out) << c.what << ", " << threads;
            EXPECT_TRUE(early.bytes.empty()) << c.what;
        }
    }
}

namespace {

// Set by the steps' factory below as the driver is about to run the position step, whose
// walk then finds it at its first run.
std::atomic<bool> cancelled{false};
KnowledgeSources cancelledAtTheWalk(Blackboard& bb) {
    if (selectKnowledgeSource(bb) == 7) cancelled = true;
    return makeKnowledgeSources(bb);
}

}  // namespace

TEST(Conversion, ACancelledConversionStopsAtItsNextStepOrRunAndWritesNothing) {
    struct Case {
        const char* what;
        bool cancelledBefore;
        KnowledgeSourceFactory factory;
        const char* lastLine;  // of the progress lines
    } cases[] = {
        {"before the first step", true, makeKnowledgeSources, nullptr},
        {"as the walk begins", false, cancelledAtTheWalk, "position extracting..."},
    };
    for (const Case& c : cases)
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(std::string(c.what) + ", MORIVA_DEFLATE_THREADS=" + threads);
            const testing_support::TempDir dir;
            Blackboard bb = board(false);
            bb.releaseEarly = true;
            bb.packageFile = dir.file("board.mrv");
            cancelled = c.cancelledBefore;
            bb.cancel = &cancelled;
            ::setenv("MORIVA_DEFLATE_THREADS", threads, 1);
            testing::internal::CaptureStdout();
            const std::string error = errorOf([&] { runKnowledgeSources(bb, c.factory); });
            const std::string out = testing::internal::GetCapturedStdout();
            ::unsetenv("MORIVA_DEFLATE_THREADS");
            EXPECT_EQ(error, "cancelled");
            // Given up, the walk is not walked again step by step.
            if (c.lastLine == nullptr) EXPECT_EQ(out, "");
            else EXPECT_TRUE(out.ends_with(std::string(c.lastLine) + "\n")) << out;
            EXPECT_TRUE(bb.archive.empty());
            bb.streamed.reset();  // as the blackboard goes
            EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        }
}

// The conversion as a program that converts in its own process runs it (ToMoriva, then the
// package written): a failure on any of its threads reaches the caller as the Error it is,
// the old package stays as it was and no temporary file is left, for any thread count. The
// walk's own failures are taken back by the steps.
TEST(Conversion, AFaultOnAnyThreadReachesTheCaller) {
    const std::string model = std::string(testing_support::kMqoHeader) +
                              "Material 1 {\r\n\t\"mat\" col(1 1 1 1) tex(\"a.tga\")\r\n}\r\n"
                              "Object \"quad\" {\r\n\tvisible 15\r\n\tvertex 4 {\r\n\t\t0 0 0\r\n\t\t1 0 0\r\n\t\t1 1 0\r\n\t\t0 1 0\r\n\t}\r\n"
                              "\tface 1 {\r\n\t\t4 V(0 1 2 3) M(0) UV(0 0 1 0 1 1 0 1)\r\n\t}\r\n}\r\nEof\r\n";
    const struct {
        const char* place;
        bool fails;
    } cases[] = {{"writer", true}, {"deflate", true}, {"texture", true}, {"walk", false}};
    for (const char* threads : {"1", "8"}) {
        ::setenv("MORIVA_DEFLATE_THREADS", threads, 1);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.place) + ", MORIVA_DEFLATE_THREADS=" + threads);
            testing_support::TempDir dir;
            testing_support::writeTga(dir.file("a.tga"), 2, 2, {1, 2, 3, 4});
            testing_support::writeFile(dir.file("m.mqo"), model);
            testing_support::writeFile(dir.file("m.mrv"), "the old package");
            ::setenv("MORIVA_FAULT", c.place, 1);
            testing::internal::CaptureStdout();
            const std::string error = errorOf([&] {
                ToMoriva converter(ArgsInfo({"/bin/tomoriva", dir.file("m.mqo")}));
                converter.run();
                converter.writePackage(dir.file("m.mrv"));
            });
            testing::internal::GetCapturedStdout();
            ::unsetenv("MORIVA_FAULT");
            EXPECT_EQ(error, c.fails ? std::string("fault at ") + c.place : kNoError);
            if (c.fails)
                EXPECT_EQ(testing_support::readFile(dir.file("m.mrv")), "the old package");
            else
                EXPECT_EQ(testing_support::independentReadersFault(dir.file("m.mrv")), "");
            size_t files = 0;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
            EXPECT_EQ(files, 3u) << "no temporary file is left";
        }
    }
    ::unsetenv("MORIVA_DEFLATE_THREADS");
}
