/*
 * Turns the faces of a model object into named triangle lists and answers whether a point lies
 * within one. makeAnchors checks the faces, cuts them into triangles and gathers them by material
 * name, and each group becomes one Anchor. The name tests work on the object's name alone and need
 * no geometry.
 */
#include "anchor.h"

#include <map>

#include "error.h"
#include "mqo.h"

namespace moriva {

Anchor::Anchor(std::vector<Vector> triangles, std::string name)
    : triangles_(std::move(triangles)), name_(std::move(name)) {
    // contains reads three points per step without a bounds check, so the count must be a multiple
    // of three. The member is tested because the parameter has already been moved from.
    if (triangles_.size() % 3 != 0)
        throw Error(format("anchor \"%s\" has %zu points, not whole triangles", name_.c_str(), triangles_.size()));
}

// The point counts as inside once the line along each axis has met triangles on both sides of it.
// Flags are kept instead of hit counts, so a line meeting the shared diagonal of a quad twice
// changes nothing. An empty anchor contains no point.
bool Anchor::contains(const Vector& p) const {
    static constexpr Vector directions[3] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};
    bool ahead[3] = {false, false, false};
    bool behind[3] = {false, false, false};
    int unset = 6;
    for (size_t i = 0; i < triangles_.size(); i += 3) {
        for (int d = 0; d < 3; ++d) {
            float t;
            if (!intersectTriangle(triangles_[i], triangles_[i + 1], triangles_[i + 2], p, directions[d], t))
                continue;
            // The sign of t tells the side; a t of 0, a point on the triangle, sets both flags of
            // this axis.
            if (t >= 0 && !ahead[d]) {
                ahead[d] = true;
                --unset;
            }
            if (t <= 0 && !behind[d]) {
                behind[d] = true;
                --unset;
            }
        }
        // Once every flag is set no further triangle can change the answer.
        if (unset == 0) return true;
    }
    return false;
}

bool isAnchorObject(const MqoObject& object) { return object.name.starts_with("anchor"); }

// The text between the first two bars: "anchor|left|x" gives "left", and so does "anchor|left".
// Without a bar there is no value, while "anchor|" gives an empty string.
std::optional<std::string> anchorTarget(const MqoObject& object) {
    const size_t bar = object.name.find('|');
    if (bar == std::string::npos) return std::nullopt;
    const size_t next = object.name.find('|', bar + 1);
    return object.name.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
}

std::vector<Anchor> makeAnchors(const std::vector<MqoMaterial>& materials, const MqoObject& object) {
    std::map<std::string, std::vector<Vector>> groups;
    for (size_t f = 0; f < object.face.size(); ++f) {
        const MqoFace& face = object.face[f];
        if (face.V.size() < 3)
            throw Error(format("anchor object \"%s\": face %zu has %zu corners, fewer than a triangle",
                               object.name.c_str(), f, face.V.size()));
        if (face.M < 0 || static_cast<size_t>(face.M) >= materials.size())
            throw Error(format("anchor object \"%s\": face %zu uses material %d of %zu", object.name.c_str(), f,
                               face.M, materials.size()));
        // Keyed by name, so materials that share a name feed one anchor, and the anchors come out
        // sorted by name.
        std::vector<Vector>& group = groups[materials[static_cast<size_t>(face.M)].name];
        // A quad is split along its diagonal 0-2; a triangle stops after the first three slots.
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
    for (auto& [name, triangles] : groups) anchors.emplace_back(std::move(triangles), name);
    return anchors;
}

}  // namespace moriva
