/*
 * Turns the patch objects of a document into Catmull-Clark surfaces through OpenSubdiv.
 * withSubdivision first picks a level for each eligible object and charges its triangles to the
 * budget, and only then refines, so a model over the bound fails before the costly work. refine
 * hands the cage faces to OpenSubdiv, takes positions from stencils and texture coordinates from
 * level-by-level interpolation, and records which cage vertices shape each new vertex. An object
 * that cannot be refined is passed on unchanged, so objects keep their order and the refinements
 * can be matched to them by index.
 */
#include "shaping/subdivision.h"

#include <opensubdiv/far/error.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/stencilTableFactory.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "base/error.h"
#include "model/anchor.h"

namespace moriva {

namespace {

using namespace OpenSubdiv;

// A texture coordinate as OpenSubdiv's primvar refiner mixes it.
struct Uv {
    float u = 0, v = 0;
    // PrimvarRefiner calls these two by name: it clears a target value, then adds each weighted
    // source to it.
    void Clear() { u = v = 0; }
    void AddWithWeight(const Uv& src, float weight) {
        u += src.u * weight;
        v += src.v * weight;
    }
};

// The refiner reports what it refuses through these; a refused object is drawn as
// written, so nothing needs printing.
void ignoreError(Far::ErrorType, const char*) {}
void ignoreWarning(const char*) {}

// Comparing bits gives the map below a strict order even for NaN; it also keeps 0 and -0 apart as
// different values.
uint32_t bitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A face that fails this test adds nothing to the cage and is absent from the refined object.
bool isCageFace(const MqoFace& face) { return face.V.size() >= 3 && face.count == static_cast<int32_t>(face.V.size()); }

struct Refined {
    MqoObject object;
    std::shared_ptr<const Refinement> refinement;
};

// Catmull-Clark splits a face of n corners into n quads, so this sum is the face count of the
// first level: a cube of six quads has 24 corners and gives 24 quads, then 96, then 384.
size_t cageCorners(const MqoObject& object) {
    size_t corners = 0;
    for (const MqoFace& face : object.face)
        if (isCageFace(face)) corners += face.V.size();
    return corners;
}

// The level the object is refined at: its own, lowered while the refined faces would be too
// many (the first level makes one quad per cage corner, every further one four of each);
// nothing for a cage too large for even one.
std::optional<int> refinedLevel(const MqoObject& object) {
    const size_t corners = cageCorners(object);
    if (corners > kMaxRefinedFaces) return std::nullopt;
    int level = subdivisionLevel(object);
    while (level > 1 && (corners << (2 * (level - 1))) > kMaxRefinedFaces) --level;
    return level;
}

// The object refined at `level`, or nothing when OpenSubdiv refuses its cage.
std::optional<Refined> refine(const MqoObject& source, int level) {
    std::vector<int32_t> cageFaces;  // the faces of the source that make the cage
    std::vector<int> vertsPerFace;
    std::vector<int> vertIndices;
    bool anyUv = false;
    for (size_t f = 0; f < source.face.size(); ++f) {
        const MqoFace& face = source.face[f];
        if (!isCageFace(face)) continue;
        // The refiner numbers its faces in the order they are added here, so this list leads from
        // a refiner face back to its source face.
        cageFaces.push_back(static_cast<int32_t>(f));
        vertsPerFace.push_back(static_cast<int>(face.V.size()));
        vertIndices.insert(vertIndices.end(), face.V.begin(), face.V.end());
        anyUv = anyUv || face.UV.size() == face.V.size();
    }

    // Texture coordinates: one value per distinct (vertex, u, v), so that corners that agree
    // stay joined and only real seams are seams.
    std::vector<Uv> uvValues;
    std::vector<int> uvIndices;
    if (anyUv) {
        std::map<std::tuple<int32_t, uint32_t, uint32_t>, int> values;
        for (const int32_t f : cageFaces) {
            const MqoFace& face = source.face[static_cast<size_t>(f)];
            for (size_t k = 0; k < face.V.size(); ++k) {
                // Once one cage face has coordinates the channel needs an index for every cage
                // corner, so faces without a full set take (0, 0).
                const Float2 uv = face.UV.size() == face.V.size() ? face.UV[k] : Float2{0, 0};
                const auto [at, added] =
                    values.try_emplace({face.V[k], bitsOf(uv.x), bitsOf(uv.y)}, static_cast<int>(uvValues.size()));
                if (added) uvValues.push_back({uv.x, uv.y});
                uvIndices.push_back(at->second);
            }
        }
    }

    // Creases: the edges some face marks with a positive CRS value.
    std::vector<int> creasePairs;
    std::vector<float> creaseWeights;
    {
        std::map<std::pair<int32_t, int32_t>, bool> creased;
        for (const int32_t f : cageFaces) {
            const MqoFace& face = source.face[static_cast<size_t>(f)];
            if (face.CRS.size() != face.V.size()) continue;
            for (size_t k = 0; k < face.V.size(); ++k) {
                // CRS[k] belongs to the edge from corner k to the next one, so in a quad the value
                // at corner 3 marks the edge back to corner 0. The negated test also skips NaN.
                if (!(face.CRS[k] > 0)) continue;
                const int32_t a = face.V[k], b = face.V[(k + 1) % face.V.size()];
                // The key orders the two ends, so an edge marked by both of its faces, which
                // usually run along it in opposite directions, becomes a single crease.
                if (creased.emplace(std::pair{std::min(a, b), std::max(a, b)}, true).second) {
                    creasePairs.insert(creasePairs.end(), {a, b});
                    creaseWeights.push_back(Sdc::Crease::SHARPNESS_INFINITE);
                }
            }
        }
    }

    using Descriptor = Far::TopologyDescriptor;
    // The descriptor only points into the vectors above, so they must stay alive and unchanged
    // until Create has returned.
    Descriptor descriptor;
    descriptor.numVertices = static_cast<int>(source.vertex.size());
    descriptor.numFaces = static_cast<int>(cageFaces.size());
    descriptor.numVertsPerFace = vertsPerFace.data();
    descriptor.vertIndicesPerFace = vertIndices.data();
    descriptor.numCreases = static_cast<int>(creaseWeights.size());
    descriptor.creaseVertexIndexPairs = creasePairs.data();
    descriptor.creaseWeights = creaseWeights.data();
    Descriptor::FVarChannel channel;
    if (anyUv) {
        channel.numValues = static_cast<int>(uvValues.size());
        channel.valueIndices = uvIndices.data();
        descriptor.numFVarChannels = 1;
        descriptor.fvarChannels = &channel;
    }
    Sdc::Options options;
    // Open borders are smoothed along their own curve, and a border vertex with just one face
    // stays where it is.
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
    options.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_CORNERS_ONLY);
    std::unique_ptr<Far::TopologyRefiner> refiner(Far::TopologyRefinerFactory<Descriptor>::Create(
        descriptor, Far::TopologyRefinerFactory<Descriptor>::Options(Sdc::SCHEME_CATMARK, options)));
    if (!refiner) return std::nullopt;

    Far::TopologyRefiner::UniformOptions uniform(level);
    // The last level otherwise keeps a reduced set of relations, and the faces are read from that
    // level below.
    uniform.fullTopologyInLastLevel = true;
    refiner->RefineUniform(uniform);

    // Positions, and what makes each refined vertex, from the stencils of the last level.
    // The factory of single floats itself: the derived StencilTableFactory casts its table
    // down to a type it does not have.
    using StencilFactory = Far::StencilTableFactoryReal<float>;
    StencilFactory::Options stencilOptions;
    // Leaving out the intermediate levels makes stencil s belong to vertex s of the last level, so
    // the face indices read there fit object.vertex directly.
    stencilOptions.generateIntermediateLevels = false;
    stencilOptions.generateOffsets = true;
    std::unique_ptr<const Far::StencilTableReal<float>> stencils(StencilFactory::Create(*refiner, stencilOptions));
    if (!stencils) return std::nullopt;
    auto refinement = std::make_shared<Refinement>();
    refinement->cage = source.vertex;
    const int count = stencils->GetNumStencils();
    const std::vector<int>& sizes = stencils->GetSizes();
    const std::vector<Far::Index>& offsets = stencils->GetOffsets();
    const std::vector<Far::Index>& indices = stencils->GetControlIndices();
    const std::vector<float>& weights = stencils->GetWeights();
    // Starting from a copy keeps the fields that refining does not touch. With patch 0 the result
    // no longer counts as a subdivision object and would not be refined again.
    Refined refined{source, nullptr};
    MqoObject& object = refined.object;
    object.patch = 0;
    object.segment = 0;
    object.vertex.assign(static_cast<size_t>(count), Float3{0, 0, 0});
    object.face.clear();
    refinement->offsets.reserve(static_cast<size_t>(count) + 1);
    for (int s = 0; s < count; ++s) {
        // The entries of vertex s run from offsets[s] up to offsets[s + 1]; the closing offset
        // pushed after the loop gives the last vertex its end. Stencils of 4 and 6 entries give 0,
        // 4, 10.
        refinement->offsets.push_back(static_cast<uint32_t>(refinement->cageVertex.size()));
        Float3& p = object.vertex[static_cast<size_t>(s)];
        for (int k = 0; k < sizes[static_cast<size_t>(s)]; ++k) {
            const auto at = static_cast<size_t>(offsets[static_cast<size_t>(s)] + k);
            const Float3& c = source.vertex[static_cast<size_t>(indices[at])];
            const float w = weights[at];
            p.x += c.x * w;
            p.y += c.y * w;
            p.z += c.z * w;
            // The weights stored are the ones just used for the position, so summing them over the
            // cage gives the same vertex again.
            refinement->cageVertex.push_back(indices[at]);
            refinement->weights.push_back(w);
        }
    }
    refinement->offsets.push_back(static_cast<uint32_t>(refinement->cageVertex.size()));

    // Texture coordinates, refined level by level.
    std::vector<Uv> uvs = uvValues;
    if (anyUv) {
        const Far::PrimvarRefiner primvars(*refiner);
        // Each step reads the values of the level before, starting from the cage's, so the levels
        // must run upwards without a gap.
        for (int l = 1; l <= level; ++l) {
            std::vector<Uv> next(static_cast<size_t>(refiner->GetLevel(l).GetNumFVarValues(0)));
            primvars.InterpolateFaceVarying(l, uvs, next, 0);
            uvs = std::move(next);
        }
    }

    const Far::TopologyLevel& last = refiner->GetLevel(level);
    object.face.reserve(static_cast<size_t>(last.GetNumFaces()));
    for (int f = 0; f < last.GetNumFaces(); ++f) {
        int base = f;
        // GetFaceParentFace goes back one level at a time. At level 2 the first step gives a face
        // of level 1 and the second a cage face, whose material the quad takes.
        for (int l = level; l >= 1; --l) base = refiner->GetLevel(l).GetFaceParentFace(base);
        const MqoFace& cage = source.face[static_cast<size_t>(cageFaces[static_cast<size_t>(base)])];
        const Far::ConstIndexArray v = last.GetFaceVertices(f);
        MqoFace face;
        face.count = v.size();
        face.M = cage.M;
        for (int k = 0; k < v.size(); ++k) face.V.push_back(v[k]);
        if (anyUv) {
            const Far::ConstIndexArray uv = last.GetFaceFVarValues(f, 0);
            for (int k = 0; k < uv.size(); ++k) {
                const Uv& value = uvs[static_cast<size_t>(uv[k])];
                face.UV.push_back({value.u, value.v});
            }
        }
        object.face.push_back(std::move(face));
    }
    refined.refinement = std::move(refinement);
    return refined;
}

}  // namespace

// One index out of range in any face, even one outside the cage, rules out the whole object,
// because refine uses the indices unchecked. At least one cage face is needed as well.
bool isSubdivisionObject(const MqoObject& object) {
    if (object.patch < 1 || object.patch > 4 || isRigHelper(object)) return false;
    bool cage = false;
    for (const MqoFace& face : object.face) {
        for (const int32_t v : face.V)
            if (v < 0 || static_cast<size_t>(v) >= object.vertex.size()) return false;
        cage = cage || isCageFace(face);
    }
    return cage;
}

int32_t subdivisionLevel(const MqoObject& object) {
    if (object.patch == 1 || object.patch == 2) {
        // For patch 1 and 2 segment is a number of divisions along an edge, and each level doubles
        // them. The loop takes the first level that reaches it: 5 gives level 3, since 4 is too
        // few and 8 is enough, unless the maximum is lower. Zero or a negative value gives 1.
        int32_t level = 1;
        while (level < kMaxSubdivisionLevel && (int32_t{1} << level) < object.segment) ++level;
        return level;
    }
    // For the other patch kinds segment is itself the level, held between 1 and the maximum.
    return std::clamp(object.segment, 1, kMaxSubdivisionLevel);
}

Subdivided withSubdivision(std::unique_ptr<_Mqo> mqo) {
    // A fresh budget counts the subdivision of this document alone; the overload below shares one
    // with other shaping steps.
    ShapeBudget budget;
    return withSubdivision(std::move(mqo), budget);
}

Subdivided withSubdivision(std::unique_ptr<_Mqo> mqo, ShapeBudget& budget) {
    Subdivided result;
    // This refers into the document, so mqo must stay alive until the new one is built.
    const std::vector<MqoObject>& objects = mqo->objects();
    if (std::none_of(objects.begin(), objects.end(), isSubdivisionObject)) {
        // On this path refinements and notes stay empty; otherwise refinements has one entry per
        // object, null where the object was not refined.
        result.mqo = std::move(mqo);
        return result;
    }
    // OpenSubdiv keeps these callbacks globally, so they are set before the first refiner is
    // created.
    Far::SetErrorCallback(ignoreError);
    Far::SetWarningCallback(ignoreWarning);
    // Every refinement is counted before any is made: quads, one per cage corner at the
    // first level and four of each at every further one.
    std::vector<std::optional<int>> levels(objects.size());
    // The condition also stores the level. An object without one costs nothing and is later copied
    // as written. A cube at level 3 makes 24 << 4 = 384 quads and is charged 768 triangles.
    for (size_t o = 0; o < objects.size(); ++o)
        if (isSubdivisionObject(objects[o]) && (levels[o] = refinedLevel(objects[o])))
            budget.spend(objects[o], uint64_t{2} * (cageCorners(objects[o]) << (2 * (*levels[o] - 1))));
    std::vector<MqoObject> drawn;
    drawn.reserve(objects.size());
    result.refinements.resize(objects.size());
    for (size_t o = 0; o < objects.size(); ++o) {
        const MqoObject& object = objects[o];
        std::optional<Refined> refined;
        if (levels[o]) refined = refine(object, *levels[o]);
        if (!refined) {
            drawn.push_back(object);
            continue;
        }
        if (object.patch == 1 || object.patch == 2)
            result.notes.push_back(format("object \"%s\": patch %d drawn as a Catmull-Clark surface of %d levels",
                                          object.name.c_str(), object.patch, subdivisionLevel(object)));
        drawn.push_back(std::move(refined->object));
        result.refinements[o] = std::move(refined->refinement);
    }
    result.mqo =
        std::make_unique<Mqo>(mqo->scene(), mqo->materials(), std::move(drawn), mqo->blobs(), mqo->absentMaterials());
    return result;
}

}  // namespace moriva
