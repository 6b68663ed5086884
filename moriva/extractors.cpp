#include "extractors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "error.h"

namespace moriva {

namespace {

// The modelling tool's smoothing angle for an object that does not give its own, and the
// largest one used: faces facing apart by more never mix.
constexpr float kDefaultSmoothingAngle = 59.5f;
constexpr float kMaxSmoothingAngle = 179.0f;
constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;

}  // namespace

// ---- The extractors --------------------------------------------------------------------

void PositionExtractor::execute() {
    std::puts("position extracting...");
    bb.vertexBuffer.clear();
    for (const auto& textures : bb.texture) bb.vertexBuffer.emplace_back(textures.size());
    for (size_t r = 0; r < bb.vertexBuffer.size(); ++r)
        for (size_t c = 0; c < bb.vertexBuffer[r].size(); ++c) {
            std::vector<float> floats = extract(static_cast<int>(r), static_cast<int>(c));
            if (floats.empty()) continue;
            const int length = static_cast<int>(floats.size());
            bb.vertexBuffer[r][c] = VertexBuffer(3, std::move(floats));
            std::printf("VertexBuffer[%d][%d] position floatLength=%d\n", static_cast<int>(r), static_cast<int>(c),
                        length);
        }
    std::puts("ok");
}

void PositionExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const Vector p = corner.position();
    out.insert(out.end(), {p.x, p.y, p.z});
}

void ColorExtractor::execute() {
    std::puts("color extracting...");
    appendToEveryBuffer(4, "VertexBuffer[%d][%d] color floatLength=%d");
    std::puts("ok");
}

void ColorExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const Vector c = corner.color();
    out.insert(out.end(), {c.x, c.y, c.z, c.w});
}

void FlatNormalExtractor::execute() {
    std::puts("flat normal extracting...");
    appendToEveryBuffer(3, "VertexBuffer[%d][%d] flat normal floatLength=%d");
    std::puts("ok");
}

void FlatNormalExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const Vector n = corner.faceNormal();
    out.insert(out.end(), {n.x, n.y, n.z});
}

float smoothingAngle(const MqoObject& object) {
    return std::isnan(object.facet) ? kDefaultSmoothingAngle : object.facet;
}

CornerNormals::CornerNormals(const MqoObject& object) : flat_(object.shading == 0) {
    if (flat_) return;
    const size_t faces = object.face.size();
    const auto usable = [](const Vector& n) { return !std::isnan(n.x) && !std::isnan(n.y) && !std::isnan(n.z); };
    // Every face but the two-corner ones adds its normal once per slot it names (a quad the
    // normal of its first triangle, a larger face that of its plane); a face without a
    // normal adds nothing, and a vertex without any normalises the zero vector into NaN.
    std::vector<Vector> faceNormal(faces);
    mean_.assign(object.vertex.size(), Vector());
    for (size_t f = 0; f < faces; ++f) {
        const MqoFace& face = object.face[f];
        if (face.count == 2) continue;
        const auto faceIndex = static_cast<int32_t>(f);
        for (int slot = 0; slot < face.count; ++slot) checkedVertex(object, faceIndex, slot);
        faceNormal[f] = faceNormalOf(object, faceIndex);
        if (!usable(faceNormal[f])) continue;
        for (int slot = 0; slot < face.count; ++slot)
            mean_[static_cast<size_t>(face.V[static_cast<size_t>(slot)])] += faceNormal[f];
    }
    for (Vector& sum : mean_) sum = normalize(sum);

    // The angle is kept below a half turn: faces facing exactly apart never mix, whatever
    // the document asks, as their normals would cancel.
    const float angle = std::clamp(smoothingAngle(object), 0.0f, kMaxSmoothingAngle);
    const float cosAngle = std::cos(angle * kRadiansPerDegree);
    const float cosHalf = std::cos(angle * 0.5f * kRadiansPerDegree);
    split_.assign(object.vertex.size(), 0);
    bool anySplit = false;
    for (size_t f = 0; f < faces; ++f) {
        const MqoFace& face = object.face[f];
        if (face.count == 2 || !usable(faceNormal[f])) continue;
        for (int slot = 0; slot < face.count; ++slot) {
            const auto v = static_cast<size_t>(face.V[static_cast<size_t>(slot)]);
            const Vector& n = faceNormal[f];
            const Vector& m = mean_[v];
            if (!split_[v] && !(n.x * m.x + n.y * m.y + n.z * m.z >= cosHalf)) split_[v] = anySplit = true;
        }
    }
    if (!anySplit) return;

    // The uses of each split vertex by the faces, in face order: counted, then filled, one
    // list per vertex laid end to end. Two-corner faces are among them, carrying the mean.
    first_.assign(object.vertex.size() + 1, 0);
    const auto eachSplitUse = [&](auto&& visit) {
        for (size_t f = 0; f < faces; ++f) {
            const MqoFace& face = object.face[f];
            const size_t slots = face.count == 2 ? std::min<size_t>(2, face.V.size()) : static_cast<size_t>(std::max(face.count, 0));
            for (size_t slot = 0; slot < slots; ++slot) {
                const int32_t v = face.V[slot];
                if (v >= 0 && static_cast<size_t>(v) < split_.size() && split_[static_cast<size_t>(v)])
                    visit(static_cast<size_t>(v), static_cast<uint32_t>(f), static_cast<uint32_t>(slot));
            }
        }
    };
    eachSplitUse([&](size_t v, uint32_t, uint32_t) { ++first_[v + 1]; });
    for (size_t v = 0; v < object.vertex.size(); ++v) first_[v + 1] += first_[v];
    uses_.resize(first_.back());
    {
        std::vector<uint32_t> next(first_.begin(), first_.end() - 1);
        eachSplitUse([&](size_t v, uint32_t f, uint32_t slot) { uses_[next[v]++] = {f, slot, Vector()}; });
    }
    for (size_t v = 0; v < object.vertex.size(); ++v) {
        Use* const begin = uses_.data() + first_[v];
        Use* const end = uses_.data() + first_[v + 1];
        for (Use* u = begin; u != end; ++u) {
            const Vector& own = faceNormal[u->face];
            if (object.face[u->face].count == 2 || !usable(own)) {
                u->normal = mean_[v];
                continue;
            }
            // The faces within the angle of this one; all of them give the vertex's mean.
            Vector mixed;
            bool all = true;
            for (const Use* w = begin; w != end; ++w) {
                if (object.face[w->face].count == 2) continue;
                const Vector& n = faceNormal[w->face];
                if (!usable(n)) continue;
                if (own.x * n.x + own.y * n.y + own.z * n.z >= cosAngle)
                    mixed += n;
                else
                    all = false;
            }
            u->normal = all ? mean_[v] : normalize(mixed);
        }
    }
}

void SmoothNormalExtractor::execute() {
    std::puts("smooth normal extracting...");
    byObject_.clear();
    for (const MqoObject& object : bb.mqo->objects()) byObject_.emplace_back(object);
    appendToEveryBuffer(3, "VertexBuffer[%d][%d] smooth normal floatLength=%d");
    std::puts("ok");
}

void SmoothNormalExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const CornerNormals& normals = byObject_[static_cast<size_t>(corner.objectIndex())];
    const Vector n =
        normals.flat() ? corner.faceNormal() : normals.at(corner.faceIndex(), corner.slot(), corner.vertexIndex());
    out.insert(out.end(), {n.x, n.y, n.z});
}

void TexCoordExtractor::execute() {
    std::puts("tex coord extracting...");
    appendToEveryBuffer(2, "VertexBuffer[%d][%d] tex coord floatLength=%d");
    std::puts("ok");
}

void TexCoordExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const Vector uv = corner.texCoord();
    out.insert(out.end(), {uv.x, uv.y});
}

}  // namespace moriva
