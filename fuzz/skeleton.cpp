// The skeleton members as the player reads them from a package. The input is split in two:
// a 16-bit little-endian length, that many bytes of "skeleton_bones", and the rest as
// "skeleton_relations".
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/error.h"
#include "model/skeleton.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t bonesLength = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
    if (bonesLength > size - 2) bonesLength = size - 2;
    const std::vector<uint8_t> bones(data + 2, data + 2 + bonesLength);
    const std::vector<uint8_t> relations(data + 2 + bonesLength, data + size);
    try {
        const moriva::Skeleton skeleton = moriva::Skeleton::fromMembers(bones, relations);
        const size_t n = skeleton.bones().size();
        // A rebuilt skeleton is one tree: n bones, n - 1 relations, every bone but the root
        // with a parent before it in depth-first order.
        if (n == 0 || n > moriva::kMaxBones || skeleton.bonesData().size() != 9 * n ||
            skeleton.relationsData().size() != 2 * (n - 1) || &skeleton.root() != skeleton.bones()[0])
            std::abort();
        for (size_t i = 1; i < n; ++i)
            if (skeleton.parentIndex(i) >= i) std::abort();
        for (const moriva::_BoneRelation* relation : skeleton.relations())
            skeleton.relationIsLine(relation->parentBone(), relation->childBone());
        (void)moriva::toString(skeleton);
    } catch (const moriva::Error&) {
    }
    return 0;
}
