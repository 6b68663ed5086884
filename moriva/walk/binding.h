// Skinning steps: bone indices and weights per vertex, and the per-frame bone matrices of
// every motion.
//
// Every vertex is bound to two bones. A vertex of a skin object ("sdef:target") takes its
// bones from the anchors around it (anchor objects "anchor...|target"); any other vertex,
// and a skin vertex inside no anchor, takes the bone whose midpoint is nearest, twice. The
// weight of the first bone is db / (da + db), da and db being the distances to the two
// bones' midpoints, so the nearer bone gets the larger share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/blackboard.h"
#include "model/anchor.h"
#include "walk/meshwalk.h"

namespace moriva {

// A name at least five bytes long that begins with "sdef:".
bool isSkinObject(const MqoObject& object);
// The name after "sdef:"; a name that is just "sdef:" keeps it whole.
std::string skinTarget(const MqoObject& object);

// For every object of the model, in document order: for a skin object the anchors of
// every anchor object aimed at its target (document order, each object's anchors in the
// order makeAnchors gives), for any other object none.
std::vector<std::vector<Anchor>> anchorTable(const _Mqo& mqo);

struct BoneIndices {
    uint32_t first = 0, second = 0;
};

// The bone choice and weight of single vertices against one skeleton.
class BoneBinder {
public:
    // A skeleton without bones is an error: there would be no bone to bind to.
    explicit BoneBinder(const _Skeleton& skeleton);

    // Candidates are the bones named by the anchors that contain p ("[]" becomes "[L]" for
    // p.x >= 0, else "[R]"; a name matching no bone's name is tried as a source name, then
    // dropped). Of two or more, the first index is the one nearest to p and the second the
    // nearest of the others (earliest on ties); one candidate is used twice; without any,
    // the nearest bone of the skeleton is used twice.
    BoneIndices indices(const std::vector<Anchor>& anchors, const Vector& p) const;
    // The first bone's weight; bone numbers outside the skeleton are errors.
    float weight(const BoneIndices& bones, const Vector& p) const;

private:
    size_t nearestBone(const Vector& p) const;
    std::optional<uint32_t> boneNamed(const std::string& anchorName, const Vector& p) const;

    const _Skeleton& skeleton_;
    std::vector<Vector> midpoints_;
};

// The bones and first weight of every vertex of a refined object (subdivision.h): each
// cage vertex is bound as any vertex is, and a refined vertex mixes the bone shares of its
// cage vertices with the weights that make its position; its two bones are the two largest
// shares (the earlier bone on a tie; one bone twice, weight one half, when only one has a
// share), and its weight is the first one's part of their sum.
struct Binding {
    BoneIndices bones;
    float weight = 0;
};
std::vector<Binding> refinedBinding(const BoneBinder& binder, const std::vector<Anchor>& anchors,
                                    const Refinement& refinement);

// Per object of the blackboard's model, the bindings of a refined object's vertices; empty
// for an object drawn as written.
std::vector<std::vector<Binding>> refinedBindings(const Blackboard& bb, const BoneBinder& binder,
                                                  const std::vector<std::vector<Anchor>>& anchors);

// Appends two bone indices per vertex (as floats) to every buffer that holds everything
// before them.
class MatrixIndexExtractor : public ElementExtractor {
public:
    using ElementExtractor::ElementExtractor;
    bool canExecute() override { return bb.skeleton && hasBufferOfSize(bb, layout::matrixIndexAt); }
    void execute() override;
    void element(const MqoIterator& corner, std::vector<float>& out) override;

private:
    std::optional<BoneBinder> binder_;
    std::vector<std::vector<Anchor>> anchors_;  // per object
    // Per object and vertex, the bones once chosen: the choice depends on nothing else,
    // and a vertex serves several corners.
    std::vector<std::vector<std::optional<BoneIndices>>> chosen_;
};

// Appends the first bone's weight per vertex, reading back the indices the step before
// appended (the walk visits the corners in the same order).
class WeightExtractor : public ElementExtractor {
public:
    using ElementExtractor::ElementExtractor;
    bool canExecute() override { return hasBufferOfSize(bb, layout::weightAt); }
    void execute() override;
    void element(const MqoIterator& corner, std::vector<float>& out) override;

protected:
    void beginBuffer(VertexBuffer& buffer, int row, int column) override;

private:
    std::optional<BoneBinder> binder_;
    std::vector<std::vector<Binding>> refined_;  // per object
    const VertexBuffer* buffer_ = nullptr;
    size_t indexBlock_ = 0;  // where the buffer's matrix indices start
    size_t k_ = 0;           // the next corner's offset into them
};

class MotionMatrixExtractor : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override { return bb.mkm && bb.skeleton && bb.motionMatrix.empty(); }
    void execute() override;
};

}  // namespace moriva
