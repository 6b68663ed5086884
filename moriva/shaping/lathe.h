// Lathe objects: a profile of two-corner faces (edges) that the modelling tool sweeps round
// an axis into a surface of revolution.
//
// An object with `lathe` 1 (front), 2 (back) or 3 (both sides) and a profile is swept round
// the coordinate axis `lathe_axis` (0 x, 1 y, 2 z) through the object's origin (its
// `translation` where the document gives one) in `lathe_seg` equal steps: every profile
// edge becomes one quad per step, a triangle where one end lies on the axis (the vertices
// on the axis are not copied), nothing where both do. Front faces run from the edge's
// first end to its image one step further round (the right-handed turn about the axis),
// then along the edge's image back to its second end; back faces run the other way round,
// and both sides give both. Texture coordinates go round (u from 0 at the first step to 1
// at the last) and along the profile (v from 0 to 1 by length along each connected run of
// edges). The quads take the material of their profile edge. The profile edges themselves
// are replaced; faces of three or more corners stay as they are.
#pragma once

#include <memory>

#include "reading/mqo.h"
#include "shaping/shaping.h"

namespace moriva {

// Steps round the axis: fewer than 3 are taken as 3, more than kMaxLatheSteps as that many.
constexpr int32_t kMaxLatheSteps = 1024;

// True when the object asks for a lathe (`lathe` 1 to 3) and has a profile edge whose
// vertex indices lie in its list.
bool isLatheObject(const MqoObject& object);

// The object with its profile swept (see above); `lathe` is 0 in the result.
MqoObject lathed(const MqoObject& object);

// The document with every lathe object swept; a document without any is returned as it is.
std::unique_ptr<_Mqo> withLathes(std::unique_ptr<_Mqo> mqo);
// The same, the sweeps counted against the shaping of the whole model (they fail there).
std::unique_ptr<_Mqo> withLathes(std::unique_ptr<_Mqo> mqo, ShapeBudget& budget);

}  // namespace moriva
