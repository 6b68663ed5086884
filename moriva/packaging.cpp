/*
 * Gates two packaging steps on what the shared bb already holds: each canExecute only inspects
 * that state and answers whether its step's inputs are ready and its output still absent.
 */
#include "packaging.h"

#include "error.h"
#include "texturing.h"

namespace moriva {

bool VertexBufferCompletion::canExecute() {
    if (bb.vertexBuffer.empty()) return false;
    // Only the first present buffer is looked at: all buffers pass the stages together.
    int32_t firstSize = -1;
    bb.forEachVertexBuffer([&](VertexBuffer& buffer, int, int) {
        firstSize = buffer.sizeOfVertex;
        return 1;
    });
    const int32_t finished = bb.skeleton ? 15 : 12;
    // With a skeleton, a first size of 12 stops here and 15 goes on; -1, no buffer met, also goes
    // on.
    if (firstSize != -1 && firstSize != finished) return false;
    return hasAbsentEntry(bb.vertexBuffer);
}

bool ZipGenerator::canExecute() {
    if (!bb.archive.empty() || bb.texture.empty() || bb.vertexBuffer.empty()) return false;
    if (bb.mkm && bb.skeleton && bb.motionMatrix.empty()) return false;
    for (size_t r = 0; r < bb.texture.size(); ++r)
        for (size_t c = 0; c < bb.texture[r].size(); ++c) {
            if (!bb.texture[r][c]) return false;
            // The bounds tests must precede the indexing, as the two grids may differ in shape;
            // vertex buffers outside the texture grid go unchecked.
            if (r >= bb.vertexBuffer.size() || c >= bb.vertexBuffer[r].size() || !bb.vertexBuffer[r][c])
                return false;
        }
    return true;
}

void VertexBufferCompletion::execute() { throw Error("VertexBufferCompletion is not built yet"); }
void ZipGenerator::execute() { throw Error("ZipGenerator is not built yet"); }

}  // namespace moriva
