// Models drawn by the real window thread with the staged shaders: where the cells of a
// static and of a skinned package land in the picture (against the projection of the
// model's own matrices), which cells are drawn, the toon bands, and the skinning matrix
// array's room for every bone a package can store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <memory>
#include <thread>

#include "base/files.h"
#include "base/unicode.h"
#include "control.h"
#include "controlfixture.h"
#include "model.h"
#include "model/motionmatrix.h"
#include "modelfixture.h"
#include "package/sdlimage.h"
#include "package/zipex.h"
#include "support.h"
#include "zekfixture.h"

using namespace player;
using moriva::Matrix;
using moriva::Vector;
using zektest::Rgba;
using zektest::windowSize;

namespace {

const Rgba black{0, 0, 0, 255};
const Rgba red{255, 0, 0, 255};
const Rgba green{0, 255, 0, 255};
const Rgba blue{0, 0, 255, 255};

class ModelWindowTest : public zektest::ZekTest {
protected:
    void SetUp() override {
        ZekTest::SetUp();
        dir = std::filesystem::current_path().string();
        modeltest::copyStage(dir);
        window = std::make_unique<zek::Window>();  // reads the init.rj just written
    }
    void TearDown() override {
        window.reset();
        ZekTest::TearDown();
    }

    // Draws the model every frame, as a terminable command, and returns the next frame.
    std::shared_ptr<Model> show(const std::string& package) {
        testing::internal::CaptureStdout();
        auto model = std::make_shared<Model>(moriva::toUtf32(package), false);
        testing::internal::GetCapturedStdout();
        window->addTerminableCommand(model);
        return model;
    }

    std::string dir;
    std::unique_ptr<zek::Window> window;
};

Rgba pixel(const std::vector<uint32_t>& pixels, float column, float row) {
    const auto c = static_cast<uint32_t>(std::clamp(column, 0.0f, windowSize - 1.0f));
    const auto r = static_cast<uint32_t>(std::clamp(row, 0.0f, windowSize - 1.0f));
    return zektest::pixelAt(pixels, windowSize, c, r);
}

// The square (x0, y0) .. (x1, y1) at z = 0 of the model: its colour a few pixels inside
// every corner and the background a few pixels outside every edge.
void expectSquare(const std::vector<uint32_t>& pixels, const Model& model, float x0, float y0, float x1, float y1,
                  const Rgba& colour, const std::string& what) {
    const auto a = modeltest::project(Vector(x0, y0, 0), model.modelView(), model.projection(), windowSize);
    const auto b = modeltest::project(Vector(x1, y1, 0), model.modelView(), model.projection(), windowSize);
    const float left = std::min(a.column, b.column), right = std::max(a.column, b.column);
    const float top = std::min(a.row, b.row), bottom = std::max(a.row, b.row);
    const float in = 2.5f, out = 2.5f;
    for (const auto& [c, r] : {std::pair{left + in, top + in}, {right - in, top + in}, {left + in, bottom - in},
                               {right - in, bottom - in}})
        EXPECT_TRUE(zektest::near(pixel(pixels, c, r), colour)) << what << " at " << c << ", " << r << ": "
                                                                << pixel(pixels, c, r);
    const float midC = (left + right) / 2, midR = (top + bottom) / 2;
    for (const auto& [c, r] : {std::pair{left - out, midR}, {right + out, midR}, {midC, top - out}, {midC, bottom + out}})
        EXPECT_EQ(pixel(pixels, c, r), black) << what << " outside, at " << c << ", " << r;
}

void expectEmpty(const std::vector<uint32_t>& pixels, const Model& model, float x0, float y0, float x1, float y1,
                 const std::string& what) {
    const auto centre = modeltest::project(Vector((x0 + x1) / 2, (y0 + y1) / 2, 0), model.modelView(),
                                           model.projection(), windowSize);
    EXPECT_EQ(pixel(pixels, centre.column, centre.row), black) << what;
}

// The covered pixels of one colour: columns left .. right, rows top .. bottom.
struct Box {
    int left = windowSize, top = windowSize, right = -1, bottom = -1;
};
Box boxOf(const std::vector<uint32_t>& pixels, const Rgba& colour) {
    Box box;
    for (uint32_t r = 0; r < windowSize; ++r)
        for (uint32_t c = 0; c < windowSize; ++c)
            if (zektest::near(zektest::pixelAt(pixels, windowSize, c, r), colour, 8)) {
                box.left = std::min(box.left, static_cast<int>(c));
                box.right = std::max(box.right, static_cast<int>(c));
                box.top = std::min(box.top, static_cast<int>(r));
                box.bottom = std::max(box.bottom, static_cast<int>(r));
            }
    return box;
}

// The pixels whose centres the projection of the corners, each moved by `m`, encloses.
Box expectedBox(const Model& model, const std::vector<Vector>& corners, const Matrix& m) {
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const Vector& p : corners) {
        const auto q = modeltest::project(moriva::mul3(p, m), model.modelView(), model.projection(), windowSize);
        left = std::min(left, q.column), right = std::max(right, q.column);
        top = std::min(top, q.row), bottom = std::max(bottom, q.row);
    }
    return {static_cast<int>(std::ceil(left - 0.5f)), static_cast<int>(std::ceil(top - 0.5f)),
            static_cast<int>(std::floor(right - 0.5f)), static_cast<int>(std::floor(bottom - 0.5f))};
}

void expectBox(const Box& seen, const Box& expected, const std::string& what) {
    EXPECT_NEAR(seen.left, expected.left, 1) << what << ": left";
    EXPECT_NEAR(seen.right, expected.right, 1) << what << ": right";
    EXPECT_NEAR(seen.top, expected.top, 1) << what << ": top";
    EXPECT_NEAR(seen.bottom, expected.bottom, 1) << what << ": bottom";
}

std::vector<Vector> square(float x0, float y0, float x1, float y1) {
    return {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
}

}  // namespace

TEST_F(ModelWindowTest, StaticCellsLandWhereTheProjectionPutsThem) {
    const std::shared_ptr<Model> model = show(modeltest::writeStaticPackage(dir));
    std::vector<uint32_t> pixels = window->readBackBuffer();
    // The texture times the vertex colour, lit: a face towards the camera is edge-on to the
    // default light from above, which the toon ramp counts as lit.
    expectSquare(pixels, *model, -50, -50, 50, 50, red, "cell [0][0]");
    expectSquare(pixels, *model, -90, 60, -70, 80, green, "cell [0][2], untextured");
    expectEmpty(pixels, *model, 60, -10, 80, 10, "cell [1][0], hidden");
    expectEmpty(pixels, *model, -80, -10, -60, 10, "cell [1][1], hidden");
    // Cell [0][1] is an 8-byte member, visible but skipped: drawing it would have ended the
    // window thread ("vertex size=0").
    EXPECT_TRUE(model->subset(0, 1)->isVisible());
    EXPECT_TRUE(window->isOpen());

    {
        SceneLock lock(*window);
        model->subset(1, 0)->setVisible(true);
        model->subset(0, 2)->setVisible(false);
    }
    pixels = window->readBackBuffer();
    expectSquare(pixels, *model, 60, -10, 80, 10, blue, "cell [1][0], shown");
    expectEmpty(pixels, *model, -90, 60, -70, 80, "cell [0][2], hidden");
    expectEmpty(pixels, *model, -80, -10, -60, 10, "cell [1][1], still hidden");

    // Another camera: the square moves where the new matrices put it.
    {
        SceneLock lock(*window);
        model->setModelView(moriva::translation(30, -20, 0) *
                            moriva::lookAtRH(Vector(0, 0, 300), Vector(), Vector(0, 1, 0)));
    }
    pixels = window->readBackBuffer();
    expectSquare(pixels, *model, -50, -50, 50, 50, red, "cell [0][0], moved");

    {
        SceneLock lock(*window);
        model->setAlive(false);
    }
    pixels = window->readBackBuffer();
    expectEmpty(pixels, *model, -50, -50, 50, 50, "a model no longer alive is dropped");
}

TEST_F(ModelWindowTest, TheLightDirectionPicksTheToonBand) {
    const std::shared_ptr<Model> model = show(modeltest::writeStaticPackage(dir));
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> ramp = moriva::readImage(U"toonbase.png", w, h);
    ASSERT_EQ(w, 256u);
    const Rgba shadow = zektest::pixelAt(ramp, w, 0, 0), light = zektest::pixelAt(ramp, w, w - 1, 0);
    EXPECT_EQ(light, (Rgba{255, 255, 255, 255}));
    const struct {
        Vector direction;
        Rgba seen;
        const char* what;
    } cases[] = {
        {{0, -1, 0}, red, "from above: the default, edge-on, lit"},
        {{0, 0, -1}, red, "from the camera's side"},
        {{0, 0, 1}, {shadow.r, 0, 0, 255}, "from behind"},
        {{0, 1, 0}, red, "from below, edge-on as well"},
        {{0, 0.7071f, 0.7071f}, {shadow.r, 0, 0, 255}, "from behind and below"},
    };
    for (const auto& c : cases) {
        {
            SceneLock lock(*window);
            model->setLightDirection(c.direction);
        }
        expectSquare(window->readBackBuffer(), *model, -50, -50, 50, 50, c.seen, c.what);
    }
}

TEST_F(ModelWindowTest, SkinnedVerticesLandWhereTheBoneMatricesPutThem) {
    const std::shared_ptr<Model> model = show(modeltest::writeRigPackage(dir));
    const std::vector<Vector> lower = square(-10, 2, 10, 36), upper = square(-10, 44, 10, 78);
    const struct {
        uint32_t motion, frame;
    } poses[] = {{0, 0}, {0, 1}, {0, 2}, {2, 2}, {2, 3}};
    for (const auto& p : poses) {
        {
            SceneLock lock(*window);
            model->motionIterator()->setMotion(p.motion);
            model->motionIterator()->setFrame(p.frame);
        }
        const std::vector<uint32_t> pixels = window->readBackBuffer();
        const std::string at = "motion " + std::to_string(p.motion) + " frame " + std::to_string(p.frame);
        expectBox(boxOf(pixels, red), expectedBox(*model, lower, model->boneMatrix(p.motion, p.frame, 0)),
                  at + ", bone 0's square");
        expectBox(boxOf(pixels, green), expectedBox(*model, upper, model->boneMatrix(p.motion, p.frame, 1)),
                  at + ", bone 1's square");
    }
    // The middle of the bent square, at frame 2 of "bend": (0, 61) turned by 90 degrees
    // about (0, 40) is (-21, 40).
    const auto middle = modeltest::project(Vector(-21, 40, 0), model->modelView(), model->projection(), windowSize);
    {
        SceneLock lock(*window);
        model->motionIterator()->setMotion(0);
        model->motionIterator()->setFrame(2);
    }
    EXPECT_EQ(pixel(window->readBackBuffer(), middle.column, middle.row), green);
}

TEST_F(ModelWindowTest, TheSkinnedShaderHoldsAMatrixForEveryStorableBone) {
    // A chain of 256 bones (as many as a package can store) built in code: one frame in
    // which every matrix is the identity but bone 255's own A, which moves it 40 along x.
    const uint32_t bones = Model::maxShaderBones;
    std::vector<uint32_t> bonesData;
    std::vector<uint8_t> relations;
    for (uint32_t b = 0; b < bones; ++b) {
        const float y = 2.0f * static_cast<float>(b);
        for (const float f : {0.0f, y, 0.0f, 0.0f, y + 2, 0.0f, 0.5f, y, 0.0f}) {
            uint32_t word;
            std::memcpy(&word, &f, 4);
            bonesData.push_back(word);
        }
        if (b + 1 < bones) relations.insert(relations.end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(b + 1)});
    }
    moriva::MotionMatrix motion(bones, 1);
    for (uint32_t b = 0; b < bones; ++b)
        motion.set(b, 0, b == bones - 1 ? moriva::translation(40, 0, 0) : moriva::identity(), moriva::identity(),
                   moriva::identity());
    // Two squares, one on bone 255 (red) and one on bone 254 (green), both weighted fully.
    std::vector<float> positions, colours, normals, texCoords, indices, weights;
    auto addSquare = [&](float x0, float y0, float x1, float y1, const Vector& colour, float bone) {
        const Vector c[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
        for (const int k : {0, 1, 2, 0, 2, 3}) {
            positions.insert(positions.end(), {c[k].x, c[k].y, c[k].z});
            colours.insert(colours.end(), {colour.x, colour.y, colour.z, 1});
            normals.insert(normals.end(), {0, 0, -1});
            texCoords.insert(texCoords.end(), {0, 0});
            indices.insert(indices.end(), {bone, bone});
            weights.push_back(1);
        }
    };
    addSquare(-40, -10, -20, 10, {1, 0, 0}, 255);
    addSquare(-40, 20, -20, 40, {0, 1, 0}, 254);
    std::vector<float> floats;
    for (const auto* block : {&positions, &colours, &normals, &texCoords, &indices, &weights})
        floats.insert(floats.end(), block->begin(), block->end());
    moriva::ZipArchiveEx archive;
    archive.addFloats("vertex_buffer[0][0]", floats, 15, 12);
    archive.addImage("texture[0][0]", {0xffffffffu}, 1, 1);
    std::vector<uint8_t> bonesMember(bonesData.size() * 4);
    std::memcpy(bonesMember.data(), bonesData.data(), bonesMember.size());
    archive.addMember("skeleton_bones", bonesMember);
    archive.addMember("skeleton_relations", relations);
    archive.addMember("motion_matrix[0]", motion.toBytes());
    const std::string package = dir + "/chain.mrv";
    moriva::writeFileReplacing(package, archive.toBytes());

    const std::shared_ptr<Model> model = show(package);
    ASSERT_EQ(model->boneLength(), bones);
    const std::vector<uint32_t> pixels = window->readBackBuffer();
    expectBox(boxOf(pixels, red), expectedBox(*model, square(-40, -10, -20, 10), moriva::translation(40, 0, 0)),
              "bone 255's square, moved");
    expectBox(boxOf(pixels, green), expectedBox(*model, square(-40, 20, -20, 40), moriva::identity()),
              "bone 254's square, in place");
}

namespace {

class ModelBoxTest : public controltest::ControlTest {};

// What the model box will be: a control whose draw plays the motion and draws the model.
class PlayingModel : public Control {
public:
    PlayingModel(Key key, std::shared_ptr<Model> model) : Control(key), model(std::move(model)) {}
    void draw() override {
        advanceMotion(*model, queuedMotion);
        if (zek::WrLayers* r = currentResources()) model->execute(*r);
    }
    std::shared_ptr<Model> model;
    int32_t queuedMotion = -1;
};

}  // namespace

TEST_F(ModelBoxTest, TheScenarioChangesAModelWhileTheWindowThreadPlaysIt) {
    const std::string dir = std::filesystem::current_path().string();
    modeltest::copyStage(dir);
    testing::internal::CaptureStdout();
    auto model = std::make_shared<Model>(moriva::toUtf32(modeltest::writeRigPackage(dir)), false);
    testing::internal::GetCapturedStdout();
    controltest::ControlWindow window;
    std::shared_ptr<PlayingModel> box;
    {
        SceneLock lock(window);
        box = make<PlayingModel>(*window.root(), model);
    }
    // The scenario's side of the hand-over: every change under the scene lock, while the
    // window thread advances and draws the model in its frames.
    for (int i = 0; i < 200; ++i) {
        {
            SceneLock lock(window);
            model->setLightDirection(Vector(0, i % 2 ? -1.0f : 1.0f, 0));
            model->setModelView(moriva::lookAtRH(Vector(static_cast<float>(i % 7), 0, 200), Vector(), Vector(0, 1, 0)));
            model->subset(0, 0)->setVisible(i % 5 != 0);
            if (i % 20 == 0) startMotion(*model, box->queuedMotion, static_cast<uint32_t>(i / 20 % 3));
            if (i % 20 == 10) box->queuedMotion = 1;
            if (i % 3 == 0) model->aimBone(1, Vector(30, 80, 0), Vector(0, 40, 100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        SceneLock lock(window);
        model->subset(0, 0)->setVisible(true);
        model->setModelView(moriva::lookAtRH(Vector(0, 0, 200), Vector(), Vector(0, 1, 0)));
        startMotion(*model, box->queuedMotion, 1);  // the rig at rest
    }
    window.waitFrames(3);
    ASSERT_TRUE(window.isOpen());
    const auto middle = modeltest::project(Vector(0, 61, 0), model->modelView(), model->projection(), windowSize);
    EXPECT_EQ(pixel(window.capture(), middle.column, middle.row), green);
}

#ifdef VIEWMODEL_PATH
// `viewmodel --fit` frames a model whatever its size: a board five thousand units wide (past
// the far plane of a model's own view, 1000) shows whole, in the middle of the picture,
// with the backdrop round it.
TEST(ViewModelFit, FramesAModelLargerThanTheViewsFarPlane) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir.file("big.mqo"),
                               std::string(testing_support::kMqoHeader) +
                                   "Material 1 {\r\n\t\"m\" col(1.000 0.500 0.000 1.000) dif(1.000) amb(1.000)\r\n}\r\n"
                                   "Object \"board\" {\r\n\tvisible 15\r\n\tvertex 4 {\r\n"
                                   "\t\t-2500.0 0.0 0.0\r\n\t\t2500.0 0.0 0.0\r\n\t\t2500.0 5000.0 0.0\r\n"
                                   "\t\t-2500.0 5000.0 0.0\r\n\t}\r\n\tface 1 {\r\n\t\t4 V(0 3 2 1) M(0)\r\n\t}\r\n}\r\nEof\r\n");
    const auto converted = testing_support::runProgram({TOMORIVA_PATH, dir.file("big.mqo")});
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    const auto viewed = testing_support::runProgram(
        {VIEWMODEL_PATH, dir.path().string(), dir.file("big.mrv"), "--fit", "--out", dir.file("fit")});
    ASSERT_EQ(viewed.status, 0) << viewed.out << viewed.err;
    uint32_t width = 0, height = 0;
    const std::vector<uint32_t> picture = moriva::readImage(moriva::toUtf32(dir.file("fit-1.png")), width, height);
    ASSERT_GT(width, 0u);
    if (const char* shots = std::getenv("MORIVA_SHOTS_DIR"))
        std::filesystem::copy_file(dir.file("fit-1.png"), std::string(shots) + "/viewmodel-fit.png",
                                   std::filesystem::copy_options::overwrite_existing);
    const uint32_t backdrop = picture[0];
    const auto at = [&](uint32_t x, uint32_t y) { return picture[y * width + x]; };
    // The board in the middle; the backdrop at the middle of every side, outside it.
    EXPECT_NE(at(width / 2, height / 2), backdrop);
    for (const auto& [x, y] : {std::pair{width / 2, 2u}, {width / 2, height - 3}, {2u, height / 2}, {width - 3, height / 2}})
        EXPECT_EQ(at(x, y), backdrop) << x << "," << y;
}
#endif
