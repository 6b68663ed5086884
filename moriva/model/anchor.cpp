/*
 * Builds closed triangle meshes from the faces of a model object, one per material name, and tests
 * whether a point lies inside one. The test runs a line through the point along x, y and z and
 * looks for surface on both sides. Construction prepares what depends on triangle and direction
 * alone, so each query finishes the intersection with a few products.
 */
#include "model/anchor.h"

#include <cmath>
#include <map>

#include "base/error.h"
#include "reading/mqo.h"

namespace moriva {

namespace {

constexpr Vector kDirections[3] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};

}  // namespace

Anchor::Anchor(std::vector<Vector> triangles, std::string name)
    : triangles_(std::move(triangles)), name_(std::move(name)) {
    // The loop below reads points in threes, so a leftover point would send it past the end.
    if (triangles_.size() % 3 != 0)
        throw Error(format("anchor \"%s\" has %zu points, not whole triangles", name_.c_str(), triangles_.size()));
    constexpr float epsilon = 0.000001f;
    for (size_t i = 0; i < triangles_.size(); i += 3)
        for (int d = 0; d < 3; ++d) {
            Facing f;
            f.p0 = triangles_[i];
            f.e1 = triangles_[i + 1] - f.p0;
            f.e2 = triangles_[i + 2] - f.p0;
            f.p = cross(kDirections[d], f.e2);
            const float det = dot(f.e1, f.p);
            // Parallel to the ray: never a hit. A NaN det ends in a NaN t, which is neither
            // ahead nor behind, so such a triangle can never set a flag either.
            if ((-epsilon < det && det < epsilon) || std::isnan(det)) continue;
            // det keeps its sign and both signs are accepted, so the winding of a triangle does
            // not matter.
            f.inv = 1 / det;
            facing_[d].push_back(f);
        }
}

bool Anchor::contains(const Vector& p) const {
    // Each axis line must meet the surface at least once ahead of p and once behind it;
    // the first direction that fails decides, and a direction is done once both are seen.
    for (int d = 0; d < 3; ++d) {
        bool ahead = false, behind = false;
        for (const Facing& f : facing_[d]) {
            const Vector s = p - f.p0;
            // u and v are the hit's weights along e1 and e2, and t its signed distance from p.
            // With p at the origin, direction x and the triangle (2,-1,-1), (2,3,-1), (2,-1,3),
            // inv is -1/16, u and v are 0.25 and t is 2: a hit ahead.
            const float u = dot(s, f.p) * f.inv;
            if (u < 0 || u > 1) continue;
            const Vector q = cross(s, f.e1);
            const float v = dot(kDirections[d], q) * f.inv;
            if (v < 0 || u + v > 1) continue;
            const float t = dot(f.e2, q) * f.inv;
            ahead = ahead || t >= 0;
            behind = behind || t <= 0;
            if (ahead && behind) break;
        }
        if (!ahead || !behind) return false;
    }
    return true;
}

bool isAnchorObject(const MqoObject& object) { return object.name.starts_with("anchor"); }

bool isRigHelper(const MqoObject& object) { return object.name.starts_with("bone:") || isAnchorObject(object); }

std::optional<std::string> anchorTarget(const MqoObject& object) {
    const size_t bar = object.name.find('|');
    if (bar == std::string::npos) return std::nullopt;
    const size_t next = object.name.find('|', bar + 1);
    // "anchor1|body|left" gives "body"; "anchor1|" gives an empty text, which is not the same as
    // none.
    return object.name.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
}

std::vector<Anchor> makeAnchors(const std::vector<MqoMaterial>& materials, const MqoObject& object) {
    // Materials that share a name share a group, and the map's key order sets the order of the
    // anchors.
    std::map<std::string, std::vector<Vector>> groups;
    for (size_t f = 0; f < object.face.size(); ++f) {
        const MqoFace& face = object.face[f];
        if (face.V.size() < 3)
            throw Error(format("anchor object \"%s\": face %zu has %zu corners, fewer than a triangle",
                               object.name.c_str(), f, face.V.size()));
        if (face.M < 0 || static_cast<size_t>(face.M) >= materials.size())
            throw Error(format("anchor object \"%s\": face %zu uses material %d of %zu", object.name.c_str(), f,
                               face.M, materials.size()));
        std::vector<Vector>& group = groups[materials[static_cast<size_t>(face.M)].name];
        static constexpr size_t slots[] = {0, 1, 2, 0, 2, 3};
        const size_t corners = face.V.size() == 3 ? 3 : 6;
        for (size_t k = 0; k < corners; ++k) {
            const int32_t v = face.V[slots[k]];
            if (v < 0 || static_cast<size_t>(v) >= object.vertex.size())
                throw Error(format("anchor object \"%s\": face %zu uses vertex %d of %zu", object.name.c_str(), f, v,
                                   object.vertex.size()));
            const Float3& p = object.vertex[static_cast<size_t>(v)];
            group.emplace_back(p.x, p.y, p.z);
        }
    }
    std::vector<Anchor> anchors;
    // The points are moved out of the map, but its keys are const, so the name is copied.
    for (auto& [name, triangles] : groups) anchors.emplace_back(std::move(triangles), name);
    return anchors;
}

}  // namespace moriva
