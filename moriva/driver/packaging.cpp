#include "driver/packaging.h"

#include <cstdio>

#include "base/error.h"
#include "driver/texturing.h"
#include "package/zipwriter.h"

namespace moriva {

bool VertexBufferCompletion::canExecute() {
    if (bb.vertexBuffer.empty()) return false;
    // Only the first present buffer is looked at: all buffers pass the stages together.
    int32_t firstSize = -1;
    bb.forEachVertexBuffer([&](VertexBuffer& buffer, int, int) {
        firstSize = buffer.sizeOfVertex;
        return 1;
    });
    const int32_t finished = bb.skeleton ? layout::skinnedVertex : layout::staticVertex;
    if (firstSize != -1 && firstSize != finished) return false;
    return hasAbsentEntry(bb.vertexBuffer);
}

bool ZipGenerator::canExecute() {
    if (!bb.archive.empty() || bb.texture.empty() || bb.vertexBuffer.empty()) return false;
    if (bb.mkm && bb.skeleton && bb.motionMatrix.empty()) return false;
    for (size_t r = 0; r < bb.texture.size(); ++r)
        for (size_t c = 0; c < bb.texture[r].size(); ++c) {
            if (!bb.texture[r][c]) return false;
            if (r >= bb.vertexBuffer.size() || c >= bb.vertexBuffer[r].size() || !bb.vertexBuffer[r][c])
                return false;
        }
    return true;
}

void VertexBufferCompletion::execute() {
    std::puts("vertex buffer completing...");
    // Row 0 cells without geometry stay empty.
    for (auto& entry : bb.vertexBuffer[0])
        if (!entry) entry = VertexBuffer();
    // A subset row is a sequence of key shapes; missing keys are blended from the keys on
    // either side, left to right, each new key the left neighbour of the next. Column 0 is
    // never made up.
    for (size_t r = 1; r < bb.vertexBuffer.size(); ++r) {
        auto& row = bb.vertexBuffer[r];
        const int ri = static_cast<int>(r);
        size_t k = 0;  // the next present entry, found once per run of absent ones
        for (size_t c = 1; c < row.size(); ++c) {
            if (row[c]) continue;
            if (k <= c)
                for (k = c + 1; k < row.size() && !row[k];) ++k;
            if (!row[c - 1] || k == row.size()) throw Error("VertexBufferCompletion");
            const auto t = static_cast<float>(1.0 / static_cast<double>(k - (c - 1)));
            row[c] = VertexBuffer::lerp(*row[c - 1], *row[k], t);
            std::printf(
                "vertexBuffer[%d][%d] sizeOfVertex=%d vertexLength=%d lerp(vertexBuffer[%d][%d], vertexBuffer[%d][%d], "
                "%f)\n",
                ri, static_cast<int>(c), row[c]->sizeOfVertex, static_cast<int>(row[c]->vertexLength()), ri,
                static_cast<int>(c - 1), ri, static_cast<int>(k), t);
        }
    }
    std::puts("ok");
}

void ZipGenerator::execute() {
    std::printf("zip generating...");
    // The members are deflated from the blackboard's own buffers: a vertex buffer's floats and
    // a texture's pixels are never copied on their way into the archive.
    std::vector<ZipMemberSource> members;
    for (size_t r = 0; r < bb.vertexBuffer.size(); ++r)
        for (size_t c = 0; c < bb.vertexBuffer[r].size(); ++c) {
            const auto row = static_cast<uint32_t>(r), column = static_cast<uint32_t>(c);
            const VertexBuffer& buffer = bb.vertexBuffer[r][c].value();
            if (buffer.deflated)
                members.push_back(ZipMemberSource::deflatedAhead(member::vertexBuffer(row, column), buffer.deflated));
            else
                members.push_back(ZipMemberSource::headedWords(member::vertexBuffer(row, column),
                                                               static_cast<uint32_t>(buffer.sizeOfVertex),
                                                               buffer.vertexLength(), buffer.data));
            const Texture& texture = bb.texture.at(r).at(c).value();
            if (texture.deflated)
                members.push_back(ZipMemberSource::deflatedAhead(member::texture(row, column), texture.deflated));
            else
                members.push_back(ZipMemberSource::headedWords(member::texture(row, column), texture.width,
                                                               texture.height, texture.pixels));
        }
    if (bb.skeleton) {
        const std::vector<uint32_t> bones = bb.skeleton->bonesData();
        std::vector<uint8_t> bytes(bones.size() * 4);
        for (size_t i = 0; i < bones.size(); ++i)
            for (size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(bones[i] >> (8 * b));
        members.push_back(ZipMemberSource::ownedBytes(member::skeletonBones, std::move(bytes)));
        members.push_back(ZipMemberSource::ownedBytes(member::skeletonRelations, bb.skeleton->relationsData()));
    }
    for (size_t n = 0; n < bb.motionMatrix.size(); ++n)
        members.push_back(ZipMemberSource::ownedBytes(member::motionMatrix(static_cast<uint32_t>(n)),
                                                      bb.motionMatrix[n].toBytes()));
    bb.archive = deflateMembers(members, deflateThreads());
    std::puts("ok");
}

}  // namespace moriva
