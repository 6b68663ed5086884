// A "motion_matrix[n]" member as the player reads it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "package/package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> member(data, data + size);
    try {
        const moriva::MotionMatrix table(member, false);
        // Whatever was read writes back as the same bytes: the frame count and the whole
        // matrices that the member holds.
        const std::vector<uint8_t> bytes = table.toBytes();
        const size_t expected = 4 + size_t{192} * table.boneLength() * table.frameLength();
        if (bytes.size() != expected || expected > size || std::memcmp(bytes.data(), data, expected) != 0)
            std::abort();
        if (table.frameLength() > 0 && table.boneLength() > 0)
            (void)table.matrixC(table.frameLength() - 1, table.boneLength() - 1);
    } catch (const moriva::Error&) {
    }
    return 0;
}
