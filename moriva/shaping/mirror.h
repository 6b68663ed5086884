// Mirror objects are drawn with their mirror copies; `withMirrorCopies` makes those copies
// real faces of the object right after the document is read, so that every step (the
// walk, normals, anchors, skin binding) sees the geometry the modelling tool shows.
#pragma once

#include <memory>

#include "reading/mqo.h"
#include "shaping/shaping.h"

namespace moriva {

// The document with the mirror copies of its mirror objects made real: for `mirror` 1 or 2
// and every non-empty combination of the set bits of `mirror_axis` (1 = x, 2 = y, 4 = z)
// the object gains the reflection of its vertices and faces across those coordinate
// planes, material and texture coordinates as in the source face, winding reversed for an
// odd number of reflections so the copy faces outwards. With `mirror` 2 the halves are
// joined: every open edge (an edge of exactly one face) meets its image through a quad with
// that face's material and texture coordinates; with a positive `mirror_dis`, only the open
// edges whose two ends lie within that distance of the plane, and without one (several
// axes) each open edge across the plane nearest to it. Ends of open edges that lie on the plane are shared
// with their images rather than doubled (the quad becomes a triangle, or nothing). The bone
// object is left alone (its triangles are bones, not shape), and so is an object with a
// vertex index outside its list, so the walk reports it as written. Copies have `mirror` 0.
// A document without mirror objects is returned as it is.
std::unique_ptr<_Mqo> withMirrorCopies(std::unique_ptr<_Mqo> mqo);
// The same, the copies and joins counted against the shaping of the whole model.
std::unique_ptr<_Mqo> withMirrorCopies(std::unique_ptr<_Mqo> mqo, ShapeBudget& budget);

}  // namespace moriva
