// Bone skeletons: built by the converter from the model's bone object, stored in the
// package as "skeleton_bones" and "skeleton_relations", rebuilt by the player from them.
// Bones are numbered in skeleton order (depth-first pre-order from the root); those numbers
// are the matrix indices of skinned vertices and the bone order of every motion.
#pragma once

namespace moriva {

class _Skeleton {
public:
    virtual ~_Skeleton() = default;
};

}  // namespace moriva
