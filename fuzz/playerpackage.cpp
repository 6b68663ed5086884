// A package as the player loads and draws it: the model's grid, skeleton and motions, then
// every cell's vertex buffer and texture read through the archive cache the way the window
// thread reads them, and the bone matrices of the first and last frame of every motion.
// Bad input must end in an Error; memory must stay within what the package can hold.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/unicode.h"
#include "model.h"
#include "package/zipex.h"
#include "scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every motion read writes its record's progress lines.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moriva::BufferedZipFile;
    const std::u32string path = moriva::toUtf32(fuzzing::scratchFile("package.mrv", data, size));
    // The cache would hand the previous input's archive back for the same path.
    BufferedZipFile::clearArchives();
    try {
        player::Model model(path, false);
        for (uint32_t y = 0; y < model.yLength() && y < 16; ++y) {
            for (uint32_t x = 0; x < model.xLength(y) && x < 16; ++x) {
                try {
                    uint32_t floatsPerVertex = 0, vertexLength = 0;
                    (void)BufferedZipFile::readFloats(model.vertexBufferPath(y, x), floatsPerVertex, vertexLength);
                } catch (const moriva::Error&) {
                }
                try {
                    uint32_t width = 0, height = 0;
                    (void)BufferedZipFile::readImage(model.texturePath(y, x), width, height);
                } catch (const moriva::Error&) {
                }
            }
        }
        for (uint32_t m = 0; m < model.motionLength() && m < 8; ++m) {
            const uint32_t frames = model.motions()[m].frameLength();
            for (uint32_t frame : {0u, frames == 0 ? 0u : frames - 1})
                for (uint32_t bone = 0; bone < model.boneLength(); ++bone) (void)model.boneMatrix(m, frame, bone);
        }
        if (model.hasMotion()) (void)model.skinningMatrices();
    } catch (const moriva::Error&) {
    }
    BufferedZipFile::clearArchives();
    return 0;
}
