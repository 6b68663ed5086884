// Bone skeletons: built by the converter from the model's bone object, stored in the
// package as "skeleton_bones" and "skeleton_relations", rebuilt by the player from them.
// Bones are numbered in skeleton order (depth-first pre-order from the root); those numbers
// are the matrix indices of skinned vertices and the bone order of every motion.
#pragma once

#include <cstdint>
#include <vector>

namespace moriva {

class _Skeleton {
public:
    virtual ~_Skeleton() = default;
    // The package members: nine floats per bone (head, tail, side) as 32-bit words, and two
    // bytes per relation (parent index, child index).
    virtual std::vector<uint32_t> bonesData() const = 0;
    virtual std::vector<uint8_t> relationsData() const = 0;
};

}  // namespace moriva
