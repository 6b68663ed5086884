// The bound on what shaping makes of a document: lathe sweeps, mirror copies and joins, and
// subdivision surfaces multiply the faces a few lines ask for, and a small model could ask
// for more geometry than memory holds or a package member can take. The faces they make
// are counted over the whole model as the triangles the walk draws of them (a quad is two),
// each object's before it is made; the object that would pass kMaxShapedTriangles fails the
// conversion, naming itself and the bound. The faces a document has itself do not count.
#pragma once

#include <cstdint>

#include "reading/mqo.h"

namespace moriva {

// Sixteen million triangles: a cell of them all, skinned, stays below the 4 GiB a package
// member may hold.
constexpr uint64_t kMaxShapedTriangles = uint64_t{1} << 24;

// The triangles the walk draws of a face of `corners` corners (a line is one, degenerate).
inline uint64_t drawnTriangles(size_t corners) { return corners > 3 ? corners - 2 : 1; }

// What the shaping of one document has made so far.
class ShapeBudget {
public:
    // Counts the triangles `object`'s shaping is about to make; fails when the model's
    // shaping would then pass the bound.
    void spend(const MqoObject& object, uint64_t triangles);

private:
    uint64_t spent_ = 0;
};

}  // namespace moriva
