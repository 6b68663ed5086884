#include "extractors.h"

#include <cstdio>
#include <limits>

#include "error.h"

namespace moriva {

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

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
            bb.vertexBuffer[r][c] = VertexBuffer(layout::positionFloats, std::move(floats));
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
    appendToEveryBuffer(layout::colourFloats, "VertexBuffer[%d][%d] color floatLength=%d");
    std::puts("ok");
}

void ColorExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const Vector c = corner.color();
    out.insert(out.end(), {c.x, c.y, c.z, c.w});
}

void FlatNormalExtractor::execute() {
    std::puts("flat normal extracting...");
    appendToEveryBuffer(layout::normalFloats, "VertexBuffer[%d][%d] flat normal floatLength=%d");
    std::puts("ok");
}

void FlatNormalExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const Vector n = corner.faceNormal();
    out.insert(out.end(), {n.x, n.y, n.z});
}

void SmoothNormalExtractor::execute() {
    std::puts("smooth normal extracting...");
    // Every face but the two-corner ones adds its normal once per slot it names (a quad
    // adds the normal of its first triangle to all four vertices, a larger face the normal
    // of its plane to all of its); a vertex that no face names normalises the zero vector
    // into NaN.
    const auto& objects = bb.mqo->objects();
    for (const MqoObject& object : objects) {
        std::vector<Vector> sums(object.vertex.size());
        for (size_t f = 0; f < object.face.size(); ++f) {
            const MqoFace& face = object.face[f];
            if (face.count == 2) continue;
            const auto faceIndex = static_cast<int32_t>(f);
            const Vector normal = faceNormalOf(object, faceIndex);
            for (int slot = 0; slot < face.count; ++slot)
                sums[static_cast<size_t>(checkedVertex(object, faceIndex, slot))] += normal;
        }
        for (Vector& sum : sums) sum = normalize(sum);
        normals_[object.name] = std::move(sums);
    }
    byObject_.clear();
    for (const MqoObject& object : objects) byObject_.push_back(&normals_.at(object.name));
    appendToEveryBuffer(layout::normalFloats, "VertexBuffer[%d][%d] smooth normal floatLength=%d");
    std::puts("ok");
}

void SmoothNormalExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const std::vector<Vector>& normals = *byObject_[static_cast<size_t>(corner.objectIndex())];
    const auto v = static_cast<size_t>(corner.vertexIndex());
    // Objects share the list of the last object of their name; a vertex that list does not
    // have gets no normal rather than another object's memory.
    if (v >= normals.size()) {
        out.insert(out.end(), {kNaNf, kNaNf, kNaNf});
        return;
    }
    const Vector& n = normals[v];
    out.insert(out.end(), {n.x, n.y, n.z});
}

void TexCoordExtractor::execute() {
    std::puts("tex coord extracting...");
    appendToEveryBuffer(layout::texCoordFloats, "VertexBuffer[%d][%d] tex coord floatLength=%d");
    std::puts("ok");
}

void TexCoordExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const Vector uv = corner.texCoord();
    out.insert(out.end(), {uv.x, uv.y});
}

}  // namespace moriva
