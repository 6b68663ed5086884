// Anchors: closed meshes drawn around a region of a skin object, one per bone name, that
// bind the vertices inside them to that bone.
//
// An anchor object is a model object named "anchor...|target": it applies to the skin
// object "sdef:target". Its faces are grouped by material, and each material name is a
// bone name (possibly with "[]", resolved per vertex side by the binding step).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/math.h"

namespace moriva {

struct MqoMaterial;
struct MqoObject;

class _Anchor {
public:
    virtual ~_Anchor() = default;
    // True when each of the three axis lines through p meets the anchor's surface on both
    // sides of p (a point on the surface counts as being on both sides of that axis).
    virtual bool contains(const Vector& p) const = 0;
    virtual const std::string& name() const = 0;
};

class Anchor : public _Anchor {
public:
    // Three points per triangle.
    Anchor(std::vector<Vector> triangles, std::string name);

    bool contains(const Vector& p) const override;
    const std::string& name() const override { return name_; }
    const std::vector<Vector>& triangles() const { return triangles_; }

private:
    // The part of intersectTriangle that does not depend on the ray's origin, for one
    // triangle and one probe direction: computed once, the rest is the same arithmetic.
    struct Facing {
        Vector p0, e1, e2, p;
        float inv;
    };

    std::vector<Vector> triangles_;
    std::string name_;
    // Per probe direction, the triangles the ray can meet (not parallel to it).
    std::vector<Facing> facing_[3];
};

// The object's name is at least six bytes long and begins with "anchor".
bool isAnchorObject(const MqoObject& object);

// The bone object ("bone:...") and anchor objects: they shape the skeleton and the skin
// binding and are never drawn.
bool isRigHelper(const MqoObject& object);

// The text between the first "|" of the name and the next "|" (or the end); none when the
// name has no "|", so such an anchor object applies to no skin object.
std::optional<std::string> anchorTarget(const MqoObject& object);

// One anchor per distinct material name of the object's faces, in the byte order of the
// names. A triangle gives itself; a quad (or a larger face, whose corners past the fourth
// are not used) gives (0, 1, 2) and (0, 2, 3). Faces of fewer than three corners, and
// vertex or material indices outside their lists, are errors.
std::vector<Anchor> makeAnchors(const std::vector<MqoMaterial>& materials, const MqoObject& object);

}  // namespace moriva
