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
    faceStart_.resize(faces + 1);
    for (size_t f = 0; f < faces; ++f)
        faceStart_[f + 1] = faceStart_[f] + static_cast<size_t>(std::max(object.face[f].count, 0));
    normals_.resize(faceStart_[faces]);

    // The faces of each vertex (and the slot each names it by), in face order: counted
    // first, then filled, one list per vertex laid end to end.
    struct Use {
        uint32_t face;
        size_t slot;  // into normals_
    };
    std::vector<size_t> first(object.vertex.size() + 1);
    for (size_t f = 0; f < faces; ++f) {
        const MqoFace& face = object.face[f];
        if (face.count == 2) continue;
        for (int slot = 0; slot < face.count; ++slot)
            ++first[static_cast<size_t>(checkedVertex(object, static_cast<int32_t>(f), slot)) + 1];
    }
    for (size_t v = 0; v < object.vertex.size(); ++v) first[v + 1] += first[v];
    std::vector<Use> uses(first.back());
    std::vector<size_t> next(first.begin(), first.end() - 1);
    std::vector<Vector> faceNormal(faces);
    for (size_t f = 0; f < faces; ++f) {
        const MqoFace& face = object.face[f];
        if (face.count == 2) continue;
        faceNormal[f] = faceNormalOf(object, static_cast<int32_t>(f));
        for (int slot = 0; slot < face.count; ++slot)
            uses[next[static_cast<size_t>(face.V[static_cast<size_t>(slot)])]++] = {static_cast<uint32_t>(f),
                                                                                    faceStart_[f] + static_cast<size_t>(slot)};
    }

    // The angle is kept below a half turn: faces facing exactly apart never mix, whatever
    // the document asks, as their normals would cancel.
    const float angle = std::clamp(smoothingAngle(object), 0.0f, kMaxSmoothingAngle);
    const float cosAngle = std::cos(angle * kRadiansPerDegree);
    const float cosHalf = std::cos(angle * 0.5f * kRadiansPerDegree);
    const auto usable = [](const Vector& n) { return !std::isnan(n.x) && !std::isnan(n.y) && !std::isnan(n.z); };
    std::vector<Vector> around(object.vertex.size());  // every usable face of the vertex, for unused slots
    for (size_t v = 0; v < object.vertex.size(); ++v) {
        const Use* begin = uses.data() + first[v];
        const Use* end = uses.data() + first[v + 1];
        Vector sum;
        for (const Use* u = begin; u != end; ++u)
            if (const Vector& n = faceNormal[u->face]; usable(n)) sum += n;
        const Vector mean = normalize(sum);
        around[v] = mean;
        bool together = true;
        for (const Use* u = begin; u != end && together; ++u)
            if (const Vector& n = faceNormal[u->face]; usable(n)) together = dot(n, mean) >= cosHalf;
        for (const Use* u = begin; u != end; ++u) {
            const Vector& own = faceNormal[u->face];
            if (together || !usable(own)) {
                normals_[u->slot] = mean;
                continue;
            }
            Vector mixed;
            for (const Use* w = begin; w != end; ++w)
                if (const Vector& n = faceNormal[w->face]; usable(n) && dot(own, n) >= cosAngle) mixed += n;
            normals_[u->slot] = normalize(mixed);
        }
    }
    // Two-corner faces draw nothing; their corners carry the vertex's mean all the same.
    for (size_t f = 0; f < faces; ++f) {
        const MqoFace& face = object.face[f];
        if (face.count != 2) continue;
        for (int slot = 0; slot < 2 && static_cast<size_t>(slot) < face.V.size(); ++slot) {
            const int32_t v = face.V[static_cast<size_t>(slot)];
            normals_[faceStart_[f] + static_cast<size_t>(slot)] =
                v >= 0 && static_cast<size_t>(v) < around.size() ? around[static_cast<size_t>(v)] : normalize(Vector());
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
    const Vector n = normals.flat() ? corner.faceNormal() : normals.at(corner.faceIndex(), corner.slot());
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
