#include "shaping/mirror.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace moriva {

namespace {

bool indicesInRange(const MqoObject& object) {
    for (const MqoFace& face : object.face)
        for (const int32_t v : face.V)
            if (v < 0 || static_cast<size_t>(v) >= object.vertex.size()) return false;
    return true;
}

float& coordinate(Float3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// A vertex this near a mirror plane lies on it: a joined mirror shares it with its image.
constexpr float kOnPlane = 0.0001f;

// An edge of exactly one face (of three or more corners), as that face runs along it.
struct OpenEdge {
    int32_t from, to;
    uint32_t face;
    uint32_t slot;  // `from`'s slot in the face
};

std::vector<OpenEdge> openEdges(const MqoObject& object) {
    struct Side {
        uint64_t key;
        OpenEdge edge;
    };
    std::vector<Side> sides;
    for (size_t f = 0; f < object.face.size(); ++f) {
        const MqoFace& face = object.face[f];
        if (face.V.size() < 3) continue;
        for (size_t k = 0; k < face.V.size(); ++k) {
            const int32_t a = face.V[k], b = face.V[(k + 1) % face.V.size()];
            const uint64_t key = uint64_t{static_cast<uint32_t>(std::min(a, b))} << 32 | static_cast<uint32_t>(std::max(a, b));
            sides.push_back({key, {a, b, static_cast<uint32_t>(f), static_cast<uint32_t>(k)}});
        }
    }
    std::stable_sort(sides.begin(), sides.end(), [](const Side& x, const Side& y) { return x.key < y.key; });
    std::vector<OpenEdge> open;
    for (size_t i = 0; i < sides.size();) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j].key == sides[i].key) ++j;
        if (j == i + 1 && sides[i].edge.from != sides[i].edge.to) open.push_back(sides[i].edge);
        i = j;
    }
    // In face order, so that the joining faces come out in the order of their sources.
    std::sort(open.begin(), open.end(), [](const OpenEdge& x, const OpenEdge& y) {
        return x.face != y.face ? x.face < y.face : x.slot < y.slot;
    });
    return open;
}

// The mirror axes (bits as in mirror_axis) across which an open edge joins its image: with
// a positive `mirror_dis`, each axis whose plane both ends lie within that distance of;
// without one, the axis whose plane is nearest to the edge (every open edge with a single
// axis).
int joinAxes(const MqoObject& object, const OpenEdge& edge, int axes) {
    const Float3& a = object.vertex[static_cast<size_t>(edge.from)];
    const Float3& b = object.vertex[static_cast<size_t>(edge.to)];
    const auto at = [](const Float3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
    if (object.mirror_dis > 0) {
        int joined = 0;
        for (int axis = 0; axis < 3; ++axis)
            if ((axes & (1 << axis)) && std::fabs(at(a, axis)) <= object.mirror_dis &&
                std::fabs(at(b, axis)) <= object.mirror_dis)
                joined |= 1 << axis;
        return joined;
    }
    int nearest = 0;
    float best = INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        if (!(axes & (1 << axis))) continue;
        const float d = std::fabs(at(a, axis) + at(b, axis));
        if (d < best) {
            best = d;
            nearest = 1 << axis;
        }
    }
    return nearest;
}

// The open edges a mirror object's halves are joined along: none unless it is joined.
std::vector<OpenEdge> joinedEdges(const MqoObject& source) {
    return source.mirror == 2 ? openEdges(source) : std::vector<OpenEdge>();
}

// The triangles the copies and joins of a mirror object draw: every face again in each
// copy, and each open edge joined to its image across every plane at most, in every copy on
// this side of that plane.
uint64_t mirrorTriangles(const MqoObject& source, const std::vector<OpenEdge>& open) {
    const int planes = std::popcount(static_cast<unsigned>(source.mirror_axis & 7));
    uint64_t triangles = 0;
    for (const MqoFace& face : source.face) triangles += drawnTriangles(face.V.size());
    return triangles * ((uint64_t{1} << planes) - 1) +
           open.size() * static_cast<uint64_t>(planes) * (uint64_t{1} << (planes - 1)) * 2;
}

// The object with its copies and joins; `open` are its joinedEdges.
MqoObject mirrored(const MqoObject& source, const std::vector<OpenEdge>& open) {
    MqoObject object = source;
    object.mirror = 0;
    const int axes = source.mirror_axis & 7;
    const size_t count = source.vertex.size();
    // Per vertex, the axes on whose plane it lies as an end of an open edge: a joined
    // mirror shares it with its image across them (moved exactly onto the plane).
    std::vector<int> onPlane(count);
    if (source.mirror == 2) {
        for (const OpenEdge& edge : open)
            for (const int32_t v : {edge.from, edge.to})
                for (int axis = 0; axis < 3; ++axis)
                    if ((axes & (1 << axis)) && std::fabs(coordinate(object.vertex[static_cast<size_t>(v)], axis)) <= kOnPlane)
                        onPlane[static_cast<size_t>(v)] |= 1 << axis;
        for (size_t v = 0; v < count; ++v)
            for (int axis = 0; axis < 3; ++axis)
                if (onPlane[v] & (1 << axis)) coordinate(object.vertex[v], axis) = 0;
    }
    // index[s][v]: the vertex standing for v in the copy reflected across the axes of s; a
    // vertex on some of those planes is the one of the copy without those reflections.
    std::vector<std::vector<int32_t>> index(8);
    index[0].resize(count);
    for (size_t v = 0; v < count; ++v) index[0][v] = static_cast<int32_t>(v);
    for (int s = 1; s < 8; ++s) {
        if (s & ~axes) continue;
        index[static_cast<size_t>(s)].resize(count);
        for (size_t v = 0; v < count; ++v) {
            const int same = s & ~onPlane[v];
            if (same != s) {
                index[static_cast<size_t>(s)][v] = index[static_cast<size_t>(same)][v];
                continue;
            }
            Float3 p = object.vertex[v];
            for (int axis = 0; axis < 3; ++axis)
                if (s & (1 << axis)) coordinate(p, axis) = -coordinate(p, axis);
            index[static_cast<size_t>(s)][v] = static_cast<int32_t>(object.vertex.size());
            object.vertex.push_back(p);
        }
        const bool reversed = std::popcount(static_cast<unsigned>(s)) % 2 == 1;
        for (const MqoFace& face : source.face) {
            MqoFace copy = face;
            for (int32_t& v : copy.V) v = index[static_cast<size_t>(s)][static_cast<size_t>(v)];
            if (reversed) {
                // Corner 0 stays first; the others run the other way round.
                if (copy.V.size() > 1) std::reverse(copy.V.begin() + 1, copy.V.end());
                if (copy.UV.size() > 1) std::reverse(copy.UV.begin() + 1, copy.UV.end());
            }
            object.face.push_back(std::move(copy));
        }
    }
    // The joins: each open edge of every copy to its image in the copy across the plane, by
    // a quad running against the edge's own face (a triangle where one end lies on the
    // plane), with that face's material and texture coordinates.
    for (const OpenEdge& edge : open) {
        const int across = joinAxes(source, edge, axes);
        const MqoFace& face = source.face[edge.face];
        const size_t slotB = (edge.slot + 1) % face.V.size();
        for (int axis = 0; axis < 3; ++axis) {
            const int bit = 1 << axis;
            if (!(across & bit)) continue;
            for (int s = 0; s < 8; ++s) {
                if ((s & ~axes) || (s & bit)) continue;
                const auto& here = index[static_cast<size_t>(s)];
                const auto& there = index[static_cast<size_t>(s | bit)];
                const auto a = static_cast<size_t>(edge.from), b = static_cast<size_t>(edge.to);
                // The copy's own face runs b to a when it was reflected an odd number of times.
                const bool reversed = std::popcount(static_cast<unsigned>(s)) % 2 == 1;
                std::vector<std::pair<int32_t, size_t>> corners;  // vertex, slot of its UV
                if (!reversed)
                    corners = {{here[b], slotB}, {here[a], edge.slot}, {there[a], edge.slot}, {there[b], slotB}};
                else
                    corners = {{here[a], edge.slot}, {here[b], slotB}, {there[b], slotB}, {there[a], edge.slot}};
                // A corner shared across the plane appears twice in a row: keep it once.
                std::vector<std::pair<int32_t, size_t>> kept;
                for (size_t k = 0; k < corners.size(); ++k)
                    if (corners[k].first != corners[(k + 1) % corners.size()].first) kept.push_back(corners[k]);
                if (kept.size() < 3) continue;
                MqoFace join;
                join.count = static_cast<int32_t>(kept.size());
                join.M = face.M;
                for (const auto& [v, slot] : kept) {
                    join.V.push_back(v);
                    if (face.UV.size() == face.V.size()) join.UV.push_back(face.UV[slot]);
                }
                object.face.push_back(std::move(join));
            }
        }
    }
    return object;
}

bool isMirrorObject(const MqoObject& object) {
    return (object.mirror == 1 || object.mirror == 2) && (object.mirror_axis & 7) != 0 &&
           !object.name.starts_with("bone:") && indicesInRange(object);
}

}  // namespace

std::unique_ptr<_Mqo> withMirrorCopies(std::unique_ptr<_Mqo> mqo) {
    ShapeBudget budget;
    return withMirrorCopies(std::move(mqo), budget);
}

std::unique_ptr<_Mqo> withMirrorCopies(std::unique_ptr<_Mqo> mqo, ShapeBudget& budget) {
    const std::vector<MqoObject>& objects = mqo->objects();
    if (std::none_of(objects.begin(), objects.end(), isMirrorObject)) return mqo;
    // Every copy is counted before any is made.
    std::vector<std::vector<OpenEdge>> open(objects.size());
    for (size_t o = 0; o < objects.size(); ++o)
        if (isMirrorObject(objects[o])) {
            open[o] = joinedEdges(objects[o]);
            budget.spend(objects[o], mirrorTriangles(objects[o], open[o]));
        }
    std::vector<MqoObject> drawn;
    drawn.reserve(objects.size());
    for (size_t o = 0; o < objects.size(); ++o)
        drawn.push_back(isMirrorObject(objects[o]) ? mirrored(objects[o], open[o]) : objects[o]);
    return std::make_unique<Mqo>(mqo->scene(), mqo->materials(), std::move(drawn), mqo->blobs());
}

}  // namespace moriva
