#include "board/blackboard.h"

#include "base/error.h"

namespace moriva {

void Blackboard::throwIfCancelled() const {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw Error("cancelled");
}

int Blackboard::forEachVertexBuffer(const Visitor& visitor) {
    for (size_t r = 0; r < vertexBuffer.size(); ++r)
        for (size_t c = 0; c < vertexBuffer[r].size(); ++c)
            if (vertexBuffer[r][c])
                if (const int result = visitor(*vertexBuffer[r][c], static_cast<int>(r), static_cast<int>(c)))
                    return result;
    return 0;
}

void Blackboard::releaseDocument() {
    if (!releaseEarly) return;
    // A document of millions of faces and vertices takes a while to free, and nothing waits
    // for it: the deflated package is written meanwhile.
    releasing = std::jthread([document = std::move(mqo)]() mutable { document.reset(); });
    mqoReleased = true;
}

bool hasBufferOfSize(Blackboard& blackboard, int32_t n) {
    return blackboard.forEachVertexBuffer(
               [n](VertexBuffer& buffer, int, int) { return buffer.sizeOfVertex == n ? 2 : 0; }) == 2;
}

}  // namespace moriva
