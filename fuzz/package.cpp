// Package members read from arbitrary archive bytes: every member as a vertex buffer, a
// texture and a motion matrix table, the way the player reads them. Bad input must end in
// an Error, never a read outside the data.
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "package/package.h"
#include "package/zipex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace moriva;
    try {
        const ZipArchiveEx archive(std::vector<uint8_t>(data, data + size));
        const std::vector<std::string> names = archive.memberNames();
        for (size_t i = 0; i < names.size() && i < 64; ++i) {
            const std::string& name = names[i];
            if (!archive.hasMember(name)) continue;  // a name libzip cannot look up again
            try {
                uint32_t sizeOfVertex = 0, vertexLength = 0;
                const VertexBuffer buffer(static_cast<int32_t>(sizeOfVertex),
                                          archive.getFloats(name, sizeOfVertex, vertexLength));
                (void)buffer.vertexLength();
            } catch (const Error&) {
            }
            try {
                uint32_t width = 0, height = 0;
                std::vector<uint32_t> pixels = archive.getImage(name, width, height);
                const Texture texture(std::move(pixels), width, height);
                if (texture.width != 0 && texture.height != 0 && texture.width <= 64 && texture.height <= 64)
                    (void)Texture::lerp(texture, Texture::nullTexture(), 0.5f);
            } catch (const Error&) {
            }
            try {
                const MotionMatrix motion(archive.getMember(name), false);
                if (motion.frameLength() != 0 && motion.boneLength() != 0)
                    (void)motion.matrixC(motion.frameLength() - 1, motion.boneLength() - 1);
            } catch (const Error&) {
            }
            (void)archive.memberSize(name);
        }
    } catch (const Error&) {
    }
    return 0;
}
