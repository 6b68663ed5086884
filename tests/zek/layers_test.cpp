// The texture, vertex buffer and shader layers, driven on the window thread with its real
// GL context; and errors raised during a frame, which end the window thread.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "base/error.h"
#include "openglarb.h"
#include "zekfixture.h"

using namespace zektest;
using zek::WrLayer7;

namespace {


// Zero bytes are enough because these tests check lengths, not geometry. Each float takes 4 bytes,
// so planar(6, 12) is 6 * 12 * 4 = 288 bytes.
std::string planar(uint32_t vertices, uint32_t floatsPerVertex) {
    return std::string(static_cast<size_t>(vertices) * floatsPerVertex * 4, '\0');
}

class LayersTest : public ZekTest {};

TEST_F(LayersTest, TexturesAreCountedOnceAndTakeAnySideUpToTheLimit) {
    zek::Window window;
    onWindowThread(window, [](WrLayer7& stack) {
        EXPECT_EQ(stack.totalTextureBytes(), 0u);
        // 16 pixels of 4 bytes each give the 64 bytes expected next.
        stack.addTexture(U"a", std::vector<uint32_t>(16, 0xff0000ffu), 4, 4);
        EXPECT_EQ(stack.totalTextureBytes(), 64u);
        // Adding a name again is no error. The total stays at 64 instead of growing to 128.
        stack.addTexture(U"a", std::vector<uint32_t>(16, 0), 4, 4);
        EXPECT_EQ(stack.totalTextureBytes(), 64u) << "the first texture of a name stays";
        EXPECT_TRUE(stack.hasTexture(U"a"));
        // Rows with 13 and 15 pixels disagree with width * height (12 and 16). In the other rows
        // the count agrees, as in 2049 * 4 = 8196, so they fail for their sides alone: two are too
        // wide, and two have a zero side even though 0 pixels match.
        const struct {
            size_t pixels;
            uint32_t width, height;
        } bad[] = {{13, 3, 4}, {8196, 2049, 4}, {16384, 4096, 4}, {15, 4, 4}, {0, 0, 0}, {0, 0, 4}};
        for (const auto& b : bad)
            EXPECT_EQ(errorOf([&] { stack.addTexture(U"b", std::vector<uint32_t>(b.pixels), b.width, b.height); }),
                      moriva::format("WrLayer4 rgba.length=%zu, width=%u, height=%u 223", b.pixels, b.width, b.height));
        // The texture class repeats the checks when it is built directly, with its own messages. 3
        // pixels fall short of 2 * 2, while 8196 matches 2049 * 4 and so reaches the check of the
        // sides.
        EXPECT_EQ(errorOf([] { zek::OglTexture(std::vector<uint32_t>(3), 2, 2); }), "OglTexture テクスチャのサイズが変 28");
        EXPECT_EQ(errorOf([] { zek::OglTexture(std::vector<uint32_t>(8196), 2049, 4); }),
                  "OglTexture throwIfTextureSizeError 79");
        // Any side up to the limit: the size stays the picture's own.
        stack.addTexture(U"odd", std::vector<uint32_t>(12), 3, 4);
        // textureSize answers through its two reference arguments. A 3 x 4 picture must come back
        // as 3 x 4, not rounded up to a power of two.
        uint32_t width = 0, height = 0;
        stack.textureSize(U"odd", width, height);
        EXPECT_EQ(width, 3u);
        EXPECT_EQ(height, 4u);
        EXPECT_EQ(errorOf([&] { stack.textureSize(U"nope", width, height); }), "WrLayer4 not found nope texture 198");
        EXPECT_EQ(errorOf([&] { stack.activateTextureUnit(4); }), "WrLayer4 activeTexture 192");
        // One unknown name fails the whole call, even though "a" exists. Empty names are not
        // looked up.
        EXPECT_EQ(errorOf([&] { stack.lockTextures(U"a", U"nope", U"", U""); }), "WrLayer4 not found nope texture 198");
    });
}

TEST_F(LayersTest, LockedTexturesBindUnitsAndRefuseChanges) {
    zek::Window window;
    onWindowThread(window, [](WrLayer7& stack) {
        stack.addTexture(U"a", std::vector<uint32_t>(1), 1, 1);
        stack.addTexture(U"b", std::vector<uint32_t>(4), 2, 2);
        // The position of a name selects its texture unit, and an empty name leaves that unit
        // disabled. Here "a" goes to unit 0 and "b" to unit 3.
        stack.lockTextures(U"a", U"", U"", U"b");
        GLint active = 0;
        // This has to be read before the loop below, which changes the active unit itself.
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
        EXPECT_EQ(active, GL_TEXTURE3_ARB);
        // GL keeps the GL_TEXTURE_2D switch per unit and glIsEnabled answers for the active one,
        // so each unit is made active before it is asked.
        for (GLenum unit = 0; unit < 4; ++unit) {
            zek::arb::glActiveTextureARB(GL_TEXTURE0_ARB + unit);
            EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D) == GL_TRUE, unit == 0 || unit == 3) << unit;
        }
        // While the textures are locked even the plain query hasTexture is refused, and so is a
        // second lock.
        const std::string locked = "WrLayer4 lock is true 203";
        EXPECT_EQ(errorOf([&] { stack.hasTexture(U"a"); }), locked);
        EXPECT_EQ(errorOf([&] { stack.addTexture(U"c", std::vector<uint32_t>(1), 1, 1); }), locked);
        EXPECT_EQ(errorOf([&] { stack.lockTextures(U"a", U"", U"", U""); }), locked);
        // clearTextures is accepted under the lock and also releases it; otherwise the hasTexture
        // call below would raise the lock error.
        stack.clearTextures();
        EXPECT_EQ(stack.totalTextureBytes(), 0u);
        EXPECT_FALSE(stack.hasTexture(U"a")) << "cleared and unlocked";
        for (GLenum unit = 0; unit < 4; ++unit) {
            zek::arb::glActiveTextureARB(GL_TEXTURE0_ARB + unit);
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << unit;
        }
    });
}

TEST_F(LayersTest, VertexBuffersCheckTheirLengthsAndLockWhileAttached) {
    zek::Window window;
    onWindowThread(window, [](WrLayer7& stack) {
        stack.addPcnt(U"six", planar(6, 12), 6);
        EXPECT_EQ(stack.totalVertexBufferBytes(), 288u);
        // Dropping one byte leaves 287 of the 288 that 6 vertices of 12 floats need.
        EXPECT_EQ(errorOf([&] { stack.addPcnt(U"short", planar(6, 12).substr(1), 6); }), "OglPcntVertexBuffer this 45");
        // The 192 bytes are right for 4 vertices of 12 floats, so only the rule of whole triangles
        // can refuse them.
        EXPECT_EQ(errorOf([&] { stack.addPcnt(U"four", planar(4, 12), 4); }),
                  "OglPcntVertexBuffer vertexLength % 3 == 0 44");
        // Zero vertices pass the division by 3 and match the empty data, yet an empty buffer is
        // still refused.
        EXPECT_EQ(errorOf([&] { stack.addPcnt(U"none", "", 0); }), "OglPcntVertexBuffer this 45");
        // Both vertex formats share one set of names: "six" is held with 12 floats a vertex, so it
        // can't be added with 15 either. Unlike a repeated texture name, a repeated buffer name is
        // an error.
        EXPECT_EQ(errorOf([&] { stack.addPcntmw(U"six", planar(3, 15), 3); }), "WrLayer5 addPcntmw 351");
        EXPECT_EQ(errorOf([&] { stack.addPcnt(U"six", planar(3, 12), 3); }), "WrLayer5 addPcnt 343");
        // 3 vertices * 15 floats * 4 bytes = 180 bytes, added to the 288 of "six".
        stack.addPcntmw(U"skin", planar(3, 15), 3);
        EXPECT_EQ(stack.totalVertexBufferBytes(), 288u + 180u);
        // A buffer attaches only through the call for its own format. A name of the other format
        // and a name that doesn't exist give different messages. These failed calls take no lock,
        // since the attach that follows succeeds.
        EXPECT_EQ(errorOf([&] { stack.attachPcnt(U"skin"); }), "WrLayer5 not found \"skin\" in pcnt map 376");
        EXPECT_EQ(errorOf([&] { stack.attachPcntmw(U"six", 1, 2); }), "WrLayer5 attach 386");
        EXPECT_EQ(errorOf([&] { stack.attachPcnt(U"gone"); }), "WrLayer5 gone not found 405");

        stack.attachPcnt(U"six");
        EXPECT_EQ(stack.getAttachingVertexBufferLength(), 6u);
        EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
        // Each lambda has its own type, so the list is spelled out as std::function to let one
        // loop run them all. Querying, adding and attaching are all refused until detach.
        for (auto call : std::initializer_list<std::function<void()>>{
                 [&] { stack.hasVertexBuffer(U"six"); }, [&] { stack.addPcnt(U"x", planar(3, 12), 3); },
                 [&] { stack.attachPcnt(U"six"); }})
            EXPECT_EQ(errorOf(call), "lock is true");
        stack.detach();
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));

        stack.attachPcntmw(U"skin", 1, 2);
        EXPECT_EQ(stack.getAttachingVertexBufferLength(), 3u);
        // The clear happens while "skin" is still attached. It must end the attachment too, so
        // asking for the attached length fails and hasVertexBuffer no longer meets the lock.
        stack.clearVertexBuffers();
        EXPECT_EQ(errorOf([&] { stack.getAttachingVertexBufferLength(); }),
                  "WrLayer5 getAttachingVertexBufferLength 410");
        EXPECT_EQ(stack.totalVertexBufferBytes(), 0u);
        EXPECT_FALSE(stack.hasVertexBuffer(U"six"));
    });
}

// A GLSL compiler may drop uniforms and attributes that don't affect the result, and a dropped one
// has no location. So everything the tests set feeds gl_Position, and m is read at its last index
// to keep all three elements. "unused" is declared but never read, which makes its lookup fail.
const char* const probeVertex =
    "uniform vec4 v;\nuniform mat4 m[3];\nuniform float f;\nuniform int i;\nattribute vec2 index;\n"
    "attribute float weight;\nuniform float unused;\n"
    "void main() { gl_Position = gl_Vertex * f + v + m[2][0] + vec4(float(i)) + vec4(index, weight, 0.0); }\n";
const char* const probeFragment = "void main() { gl_FragColor = vec4(1.0); }\n";

TEST_F(LayersTest, ShadersLoadFromTheirFilesOnFirstUse) {
    write("probe.vert", probeVertex);
    write("probe.frag", probeFragment);
    write("nofrag.vert", probeVertex);
    write("broken.vert", "this is no GLSL");
    write("broken.frag", probeFragment);
    zek::Window window;
    onWindowThread(window, [&](WrLayer7& stack) {
        // hasShader only reports what is loaded; the files on disk don't count. The first
        // setShaderFloat below does the loading.
        EXPECT_FALSE(stack.hasShader(U"probe"));
        stack.setShaderFloat(U"probe", "f", 0.5f);
        EXPECT_TRUE(stack.hasShader(U"probe"));
        // With the vertex file gone, the calls below can only succeed on the program already
        // loaded.
        std::filesystem::remove("probe.vert");
        stack.setShaderInt(U"probe", "i", 7) /* loaded once: the files are not read again */;
        stack.setShaderVector(U"probe", "v", moriva::Vector(1, 2, 3, 4));
        // Three different matrices, so that one stored at the wrong index would show in the
        // comparison below.
        std::vector<moriva::Matrix> matrices{moriva::identity(), moriva::scaling(2, 2, 2), moriva::translation(5, 6, 7)};
        stack.setShaderMatrixArray(U"probe", "m", matrices);

        GLint program = 0;
        // Setting a uniform leaves its program current, which is how the test gets a handle for
        // reading values back from GL itself.
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        float v[4] = {};
        zek::arb::glGetUniformfvARB(static_cast<GLhandleARB>(program),
                                    zek::arb::glGetUniformLocationARB(static_cast<GLhandleARB>(program), "v"), v);
        EXPECT_EQ(moriva::Vector(v[0], v[1], v[2], v[3]), moriva::Vector(1, 2, 3, 4));
        float m2[16] = {};
        zek::arb::glGetUniformfvARB(static_cast<GLhandleARB>(program),
                                    zek::arb::glGetUniformLocationARB(static_cast<GLhandleARB>(program), "m[2]"), m2);
        EXPECT_EQ(std::memcmp(m2, matrices[2].data(), sizeof m2), 0) << "the third matrix went to m[2]";
        GLint i = 0;
        zek::arb::glGetUniformivARB(static_cast<GLhandleARB>(program),
                                    zek::arb::glGetUniformLocationARB(static_cast<GLhandleARB>(program), "i"), &i);
        EXPECT_EQ(i, 7);

        EXPECT_GE(stack.getAttributeLocation(U"probe", "index"), 0);
        EXPECT_EQ(errorOf([&] { stack.getAttributeLocation(U"probe", "nothing"); }),
                  "OglShader getAttributeLocation: nothing 119");
        EXPECT_EQ(errorOf([&] { stack.setShaderFloat(U"probe", "unused", 1); }), "UniformLocation: unused");
        // A missing fragment file and a vertex file that doesn't compile end in the same "not
        // found" message when the shader is loaded by name. The compiler's own text shows only
        // through addShader, below.
        EXPECT_EQ(errorOf([&] { stack.setShaderFloat(U"nofrag", "f", 1); }), "WrLayer6 nofrag not found 289");
        EXPECT_EQ(errorOf([&] { stack.setShaderFloat(U"broken", "f", 1); }), "WrLayer6 broken not found 289");
        EXPECT_EQ(errorOf([&] { stack.addShader(U"probe", probeVertex, probeFragment); }), "WrLayer6 addShader 220");
        const std::string compile = errorOf([&] { stack.addShader(U"direct", "this is no GLSL", probeFragment); });
        // The middle of the message is the GL driver's log and differs between systems, so only
        // its start and end are compared.
        EXPECT_EQ(compile.rfind("OglShader shader compile error: ", 0), 0u) << compile;
        EXPECT_EQ(compile.substr(compile.size() - 4), " 176") << compile;

        // Attaching locks the shader layer, so a second attach and even hasShader are refused
        // until detachShader. Detaching with nothing attached is an error as well.
        stack.attachShader(U"probe");
        EXPECT_EQ(errorOf([&] { stack.attachShader(U"probe"); }), "WrLayer6 lock is true 275");
        EXPECT_EQ(errorOf([&] { stack.hasShader(U"probe"); }), "WrLayer6 lock is true 275");
        stack.detachShader();
        EXPECT_EQ(errorOf([&] { stack.detachShader(); }), "WrLayer6 detach 269");
        GLint still = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &still);
        EXPECT_EQ(still, program) << "detaching leaves the program current";
    });
}

TEST_F(LayersTest, EveryExtensionEntryPointIsResolved) {
    zek::Window window;
    onWindowThread(window, [](WrLayer7& stack) {
        namespace arb = zek::arb;
        // The casts to void* let pointers of different function types share one list.
        for (const void* p : {(void*)arb::glBindBufferARB, (void*)arb::glGetUniformivARB,
                              (void*)arb::glClientActiveTextureARB, (void*)arb::glVertexAttrib1fvARB,
                              (void*)arb::glGetBufferSubDataARB})
            EXPECT_NE(p, nullptr);
        // A direct commit on the layer stack is refused; frames are committed through zek::Window,
        // as in the next test.
        EXPECT_EQ(errorOf([&] { stack.commit(); }), "WrLayer6 呼ぶな 26");
    });
}

// Errors raised during a frame end the window thread with one line on standard output.
class FailingCommand : public zek::TerminableCommand {
public:
    explicit FailingCommand(std::function<void(WrLayer7&)> work) : work_(std::move(work)) {}
    // The cast to a reference throws std::bad_cast if the resources are not a WrLayer7. Whatever
    // work_ throws leaves execute uncaught, so it surfaces in the thread that runs the command.
    void execute(zek::WrLayers& resources) override { work_(dynamic_cast<WrLayer7&>(resources)); }
    // The command never reports itself as finished.
    bool isAlive() override { return true; }

private:
    std::function<void(WrLayer7&)> work_;
};

TEST_F(LayersTest, ErrorsDuringAFrameEndTheWindowThread) {
    write("probe.vert", probeVertex);
    write("probe.frag", probeFragment);
    write("nofrag.vert", probeVertex);
    const struct {
        // Runs on the test's thread and only records the call. The message belongs to the error
        // raised later, when the window thread carries out the frame.
        std::function<void(zek::Window&)> record;
        const char* message;
    } cases[] = {
        {[](zek::Window& w) { w.setShaderFloat(U"nofrag", "f", 1); }, "WrLayer6 nofrag not found 289"},
        {[](zek::Window& w) { w.setShaderFloat(U"probe", "unused", 1); }, "UniformLocation: unused"},
        {[](zek::Window& w) {
             w.addTerminableCommand(std::make_shared<FailingCommand>(
                 [](WrLayer7& s) { s.addTexture(U"t", std::vector<uint32_t>(13), 3, 4); }));
         },
         "WrLayer4 rgba.length=13, width=3, height=4 223"},
        {[](zek::Window& w) {
             w.addTerminableCommand(
                 std::make_shared<FailingCommand>([](WrLayer7& s) { s.addPcnt(U"v", planar(6, 12).substr(1), 6); }));
         },
         "OglPcntVertexBuffer this 45"},
        {[](zek::Window& w) { w.drawPcnt(U"probe", U"plain/file", U"", U"", U"", U""); },
         "WrLayer6 vertexBuffer read error 147"},
    };
    for (const auto& c : cases) {
        // Capturing starts before the window exists and is read after the inner block has
        // destroyed it, so the window's whole output is compared. An additional line would fail
        // the test as well.
        testing::internal::CaptureStdout();
        {
            zek::Window window;
            c.record(window);
            window.commit();
            // The failure happens on another thread, so the end is waited for, not checked at
            // once.
            EXPECT_TRUE(eventually([&] { return window.ended(); })) << c.message;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("zek.window.Window thread : ") + c.message + "\n");
    }
}

}  // namespace
