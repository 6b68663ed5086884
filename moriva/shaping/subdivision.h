// Subdivision surfaces: objects the modelling tool draws refined from their control cage
// (`patch` 1 to 4), refined here with OpenSubdiv's Catmull-Clark scheme.
//
// `patch` 3 (Catmull-Clark) and 4 are refined `segment` levels (1 to kMaxSubdivisionLevel;
// an absent or smaller `segment` is one level). `patch` 1 and 2 are the tool's own spline
// patches, whose `segment` is the number of divisions of each cage edge; they are drawn as
// Catmull-Clark surfaces with the level that divides an edge at least as finely (2^level >=
// segment, so 3 gives 2 levels and 6 gives 3). Triangles and larger faces are legal cage
// faces (the first level turns everything into quads); two-corner faces (lines) are left
// out of the cage. Open boundaries keep their edges (sharp boundary corners); texture
// coordinates are face-varying, welded where neighbouring corners of a vertex agree, and
// interpolated linearly at the corners of their seams; edges whose faces give a positive
// `CRS` value are infinitely sharp creases. Each refined quad keeps the material of the cage
// face it came from. A level is dropped while the refined object would exceed
// kMaxRefinedFaces faces.
//
// The refined vertices remember where they came from (`Refinement`): the cage vertices and
// weights that make each of them, so that skin binding can follow the surface (a refined
// vertex takes the weights of its cage vertices mixed like its position).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reading/mqo.h"
#include "shaping/shaping.h"

namespace moriva {

constexpr int32_t kMaxSubdivisionLevel = 4;
constexpr size_t kMaxRefinedFaces = size_t{1} << 22;

// Where the vertices of one refined object came from: vertex v of the refined object is
// the sum over k in [offsets[v], offsets[v + 1]) of weights[k] times cage vertex
// cageVertex[k].
struct Refinement {
    std::vector<Float3> cage;
    std::vector<uint32_t> offsets;
    std::vector<int32_t> cageVertex;
    std::vector<float> weights;
};

// True when the object asks for a subdivision surface and can have one: `patch` 1 to 4, a
// face of three or more corners, every vertex index inside its list, and not a rig helper.
bool isSubdivisionObject(const MqoObject& object);

// The refinement level for the object's `patch` and `segment` (see above).
int32_t subdivisionLevel(const MqoObject& object);

struct Subdivided {
    std::unique_ptr<_Mqo> mqo;
    // Per object of mqo: how it was refined, or null for an object drawn as written.
    std::vector<std::shared_ptr<const Refinement>> refinements;
    // Progress lines for the user: the spline patches drawn as Catmull-Clark surfaces.
    std::vector<std::string> notes;
};

// The document with every subdivision object replaced by its refined surface (`patch` 0,
// `segment` 0); a document without any is returned as it is, with no refinements.
Subdivided withSubdivision(std::unique_ptr<_Mqo> mqo);
// The same, the refined faces counted against the shaping of the whole model.
Subdivided withSubdivision(std::unique_ptr<_Mqo> mqo, ShapeBudget& budget);

}  // namespace moriva
