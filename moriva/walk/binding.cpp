/*
 * Binds vertices to bones and puts the bone indices, weights and motion matrices on the
 * blackboard. BoneBinder decides for a single point, refinedBinding carries its choices from a
 * cage to the refined vertices, and the extractor steps append the results to the vertex buffers.
 * When the position step's walk has made the bone blocks already (bb.skinBlocks), the steps append
 * those. Otherwise the index step must come before the weight step, which reads the indices back
 * out of each buffer and then releases the document.
 */
#include "walk/binding.h"

#include <cstdio>
#include <map>

#include "base/error.h"
#include "model/motionmatrix.h"

namespace moriva {

bool isSkinObject(const MqoObject& object) { return object.name.starts_with("sdef:"); }

// Meant for names that isSkinObject accepts: substr throws on a name shorter than five bytes.
// "sdef:body" gives "body".
std::string skinTarget(const MqoObject& object) {
    return object.name.size() == 5 ? object.name : object.name.substr(5);
}

std::vector<std::vector<Anchor>> anchorTable(const _Mqo& mqo) {
    const std::vector<MqoObject>& objects = mqo.objects();
    // Each anchor object is cut once, when the first skin object it applies to needs it.
    std::map<size_t, std::vector<Anchor>> made;
    // One row per object, so that the table is indexed by object number; a row left empty sends
    // its object's vertices to the nearest bone.
    std::vector<std::vector<Anchor>> table(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!isSkinObject(objects[i])) continue;
        const std::string target = skinTarget(objects[i]);
        for (size_t j = 0; j < objects.size(); ++j) {
            if (!isAnchorObject(objects[j]) || anchorTarget(objects[j]) != target) continue;
            auto found = made.find(j);
            if (found == made.end()) found = made.emplace(j, makeAnchors(mqo.materials(), objects[j])).first;
            table[i].insert(table[i].end(), found->second.begin(), found->second.end());
        }
    }
    return table;
}

// The skeleton is held by reference and must outlive the binder. midpoints_[b] belongs to
// bones()[b], so a position in it is the bone number written to the buffers.
BoneBinder::BoneBinder(const _Skeleton& skeleton) : skeleton_(skeleton) {
    if (skeleton.bones().empty()) throw Error("the skeleton has no bones to bind vertices to");
    for (const _Bone* bone : skeleton.bones()) midpoints_.push_back(midpoint(*bone));
}

size_t BoneBinder::nearestBone(const Vector& p) const {
    // Starting from bone 0 relies on the constructor having refused an empty skeleton. The strict
    // comparison below keeps the lower bone number on a tie.
    size_t nearest = 0;
    float best = distance(p, midpoints_[0]);
    for (size_t b = 1; b < midpoints_.size(); ++b) {
        const float d = distance(p, midpoints_[b]);
        if (d < best) {
            best = d;
            nearest = b;
        }
    }
    return nearest;
}

std::optional<uint32_t> BoneBinder::boneNamed(const std::string& anchorName, const Vector& p) const {
    const std::string resolved = resolveMirrorName(anchorName, p.x);
    const std::vector<const _Bone*>& bones = skeleton_.bones();
    for (size_t b = 0; b < bones.size(); ++b)
        if (bones[b]->name() == resolved) return static_cast<uint32_t>(b);
    // Reached only when no bone has the resolved name. Source names are compared with the anchor's
    // name as written, before "[]" is resolved.
    for (size_t b = 0; b < bones.size(); ++b)
        if (bones[b]->sourceName() == anchorName) return static_cast<uint32_t>(b);
    return std::nullopt;
}

BoneIndices BoneBinder::indices(const std::vector<Anchor>& anchors, const Vector& p) const {
    // Kept in anchor order, which settles ties later. Two anchors that name the same bone both
    // enter it, so one bone can fill both places.
    std::vector<uint32_t> candidates;
    for (const Anchor& anchor : anchors)
        if (anchor.contains(p))
            if (const std::optional<uint32_t> b = boneNamed(anchor.name(), p)) candidates.push_back(*b);
    if (candidates.empty()) {
        const uint32_t b = static_cast<uint32_t>(nearestBone(p));
        return {b, b};
    }
    if (candidates.size() == 1) return {candidates[0], candidates[0]};

    std::vector<float> d;
    for (const uint32_t b : candidates) d.push_back(distance(p, midpoints_[b]));
    // The nearest position, skipping one; the earliest wins a tie.
    const auto nearestOther = [&](std::optional<size_t> skip) {
        // An empty skip equals no position, so nothing is left out then. With two or more
        // candidates there is always a best to return. Distances 3, 1, 1 give position 1 first,
        // then position 2.
        std::optional<size_t> best;
        for (size_t k = 0; k < d.size(); ++k)
            if (k != skip && (!best || d[k] < d[*best])) best = k;
        return *best;
    };
    const size_t first = nearestOther(std::nullopt);
    return {candidates[first], candidates[nearestOther(first)]};
}

// Distances 1 and 3 give 3 / 4 to the first bone; a bone used twice at distance 2 gives 2 / 4. The
// range check comes first because the midpoints are indexed unchecked.
float BoneBinder::weight(const BoneIndices& bones, const Vector& p) const {
    if (bones.first >= midpoints_.size() || bones.second >= midpoints_.size())
        throw Error(format("bone indices %u and %u outside %zu bones", bones.first, bones.second, midpoints_.size()));
    const float da = distance(p, midpoints_[bones.first]);
    const float db = distance(p, midpoints_[bones.second]);
    return db / (da + db);
}

std::vector<Binding> refinedBinding(const BoneBinder& binder, const std::vector<Anchor>& anchors,
                                    const Refinement& refinement) {
    std::vector<Binding> cage;
    cage.reserve(refinement.cage.size());
    for (const Float3& c : refinement.cage) {
        const Vector p(c.x, c.y, c.z);
        const BoneIndices bones = binder.indices(anchors, p);
        cage.push_back({bones, binder.weight(bones, p)});
    }
    std::vector<Binding> refined;
    // The offsets hold one entry more than there are vertices; the test for empty keeps the
    // subtraction from wrapping around.
    const size_t count = refinement.offsets.empty() ? 0 : refinement.offsets.size() - 1;
    refined.reserve(count);
    std::vector<std::pair<uint32_t, float>> shares;  // bone, share; in order of appearance
    const auto add = [&](uint32_t bone, float share) {
        for (auto& s : shares)
            if (s.first == bone) {
                s.second += share;
                return;
            }
        shares.emplace_back(bone, share);
    };
    for (size_t v = 0; v < count; ++v) {
        shares.clear();
        for (uint32_t k = refinement.offsets[v]; k < refinement.offsets[v + 1]; ++k) {
            // at() turns a cage index outside the cage into an exception; a negative one becomes a
            // huge size_t and fails too.
            const Binding& b = cage.at(static_cast<size_t>(refinement.cageVertex[k]));
            const float w = refinement.weights[k];
            // Example: half of a cage vertex on bones 2 and 5 with weight 0.75, and half of one on
            // bone 5 twice with weight 0.5, give bone 2 a share of 0.375 and bone 5 0.125 + 0.25 +
            // 0.25 = 0.625. Bone 5 comes first, with weight 0.625.
            add(b.bones.first, w * b.weight);
            add(b.bones.second, w * (1 - b.weight));
        }
        const auto largest = [&](std::optional<size_t> skip) {
            std::optional<size_t> best;
            for (size_t i = 0; i < shares.size(); ++i)
                if (i != skip && shares[i].second > 0 && (!best || shares[i].second > shares[*best].second)) best = i;
            return best;
        };
        const std::optional<size_t> first = largest(std::nullopt);
        // Without a positive share there is nothing to divide by, so the vertex takes the first
        // cage vertex's binding, or the default one when the cage is empty.
        if (!first) {
            refined.push_back(cage.empty() ? Binding{} : cage.front());
            continue;
        }
        const std::optional<size_t> second = largest(first);
        if (!second) {
            refined.push_back({{shares[*first].first, shares[*first].first}, 0.5f});
            continue;
        }
        // Shares past the second are dropped and the two kept are scaled to sum to one: 0.5, 0.3
        // and 0.2 give 0.5 / 0.8 = 0.625.
        const float a = shares[*first].second, b = shares[*second].second;
        refined.push_back({{shares[*first].first, shares[*second].first}, a / (a + b)});
    }
    return refined;
}

std::vector<std::vector<Binding>> refinedBindings(const Blackboard& bb, const BoneBinder& binder,
                                                  const std::vector<std::vector<Anchor>>& anchors) {
    std::vector<std::vector<Binding>> bindings(bb.mqo->objects().size());
    // The refinement list may be shorter than the object list, or empty; objects past its end keep
    // an empty row.
    for (size_t o = 0; o < bb.refinement.size() && o < bindings.size(); ++o)
        if (bb.refinement[o]) bindings[o] = refinedBinding(binder, anchors[o], *bb.refinement[o]);
    return bindings;
}

void MatrixIndexExtractor::execute() {
    std::puts("matrix index extracting...");
    std::fflush(stdout);
    if (bb.skinBlocks) {
        // The position step's walk chose them already.
        appendToEveryBuffer(layout::matrixIndexFloats, "VertexBuffer[%d][%d] matrix index floatLength=%d",
                            &CellBlocks::matrixIndex);
        std::puts("ok");
        return;
    }
    binder_.emplace(*bb.skeleton);
    anchors_ = anchorTable(*bb.mqo);
    chosen_.clear();
    // An empty slot for each vertex, filled by element() at the first corner that uses it. The
    // slots must exist before the buffers are appended to.
    for (const MqoObject& object : bb.mqo->objects()) chosen_.emplace_back(object.vertex.size());
    // The vertices of refined objects are bound through their cages.
    const std::vector<std::vector<Binding>> refined = refinedBindings(bb, *binder_, anchors_);
    // Filling these slots now keeps element() from choosing bones by the refined position, which
    // could differ from the choice mixed from the cage.
    for (size_t o = 0; o < refined.size(); ++o)
        for (size_t v = 0; v < refined[o].size() && v < chosen_[o].size(); ++v) chosen_[o][v] = refined[o][v].bones;
    appendToEveryBuffer(layout::matrixIndexFloats, "VertexBuffer[%d][%d] matrix index floatLength=%d");
    std::puts("ok");
}

void MatrixIndexExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const size_t object = static_cast<size_t>(corner.objectIndex());
    std::optional<BoneIndices>& chosen = chosen_[object][static_cast<size_t>(corner.vertexIndex())];
    if (!chosen) chosen = binder_->indices(anchors_[object], corner.position());
    // The buffer holds floats only; whole numbers this small are exact in a float, so the weight
    // step gets the same indices back.
    out.push_back(static_cast<float>(chosen->first));
    out.push_back(static_cast<float>(chosen->second));
}

void WeightExtractor::execute() {
    std::puts("weight extracting...");
    // canExecute() does not ask for a skeleton, so this must precede the binder, which
    // dereferences it.
    if (!bb.skeleton) throw Error("weight extracting: no skeleton to weigh the bones of");
    if (bb.skinBlocks) {
        appendToEveryBuffer(layout::weightFloats, "VertexBuffer[%d][%d] weight floatLength=%d", &CellBlocks::weight);
        // The weights are the last blocks taken from the walk. Clearing the flag with them keeps
        // the two in agreement. The position step has already released the document on this path.
        bb.cellBlocks.clear();
        bb.skinBlocks = false;
        std::puts("ok");
        return;
    }
    binder_.emplace(*bb.skeleton);
    // The anchors are cut again only for refined objects; other vertices need just the indices
    // already in the buffer.
    refined_ = bb.refinement.empty() ? std::vector<std::vector<Binding>>{}
                                     : refinedBindings(bb, *binder_, anchorTable(*bb.mqo));
    appendToEveryBuffer(layout::weightFloats, "VertexBuffer[%d][%d] weight floatLength=%d");
    bb.releaseDocument();  // its last reader
    std::puts("ok");
}

void WeightExtractor::beginBuffer(VertexBuffer& buffer, int, int) {
    buffer_ = &buffer;
    // The layout is planar: a block starts at its float offset within a vertex times the vertex
    // count, so an offset of 12 with 100 vertices means float 1200.
    indexBlock_ = static_cast<size_t>(layout::matrixIndexAt) * buffer.vertexLength();
    k_ = 0;
}

void WeightExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const std::vector<float>& data = buffer_->data;
    if (indexBlock_ + k_ + 1 >= data.size()) throw Error("weight extracting: more corners than bone indices");
    // Indices are whole numbers below 256; anything else did not come from the index step.
    const auto index = [](float f) {
        // Written as a negated range so that NaN, which fails every comparison, is refused as
        // well.
        if (!(f >= 0 && f < 256)) throw Error(format("weight extracting: %f is no bone index", static_cast<double>(f)));
        return static_cast<uint32_t>(f);
    };
    const BoneIndices bones{index(data[indexBlock_ + k_]), index(data[indexBlock_ + k_ + 1])};
    // Moves on before the refined case returns; otherwise the next corner would read this corner's
    // pair.
    k_ += 2;
    const auto object = static_cast<size_t>(corner.objectIndex());
    if (object < refined_.size() && !refined_[object].empty()) {
        // The weight comes from the mixed cage shares, since distances from the refined position
        // would give another value.
        out.push_back(refined_[object].at(static_cast<size_t>(corner.vertexIndex())).weight);
        return;
    }
    out.push_back(binder_->weight(bones, corner.position()));
}

void MotionMatrixExtractor::execute() {
    std::puts("motion matrix list extracting...");
    const std::vector<MotionMatrixFormat> tables = evaluateMotions(*bb.mkm, *bb.skeleton);
    bb.motionMatrix.resize(tables.size());
    for (size_t n = 0; n < tables.size(); ++n) {
        const MotionMatrixFormat& table = tables[n];
        // A fresh record for each motion, sized before any matrix is set. Note the order of
        // arguments below: set() takes bone then frame, the table's accessors frame then bone.
        MotionMatrix record(static_cast<uint32_t>(table.boneLength()), static_cast<uint32_t>(table.frameLength()));
        for (size_t f = 0; f < table.frameLength(); ++f)
            for (size_t b = 0; b < table.boneLength(); ++b)
                record.set(static_cast<uint32_t>(b), static_cast<uint32_t>(f), table.matrixA(f, b),
                           table.matrixB(f, b), table.matrixC(f, b));
        bb.motionMatrix[n] = std::move(record);
        // Reads the lengths from the stored record, as the local one has been moved from.
        std::printf("motionMatrix[%zu] boneLength=%u frameLength%u\n", n, bb.motionMatrix[n].boneLength(),
                    bb.motionMatrix[n].frameLength());
    }
    std::puts("ok");
}

}  // namespace moriva
