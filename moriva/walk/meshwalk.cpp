/*
 * Walks the triangulated faces of a model document corner by corner and turns the corners into
 * blocks of floats, one block per grid cell. MqoIterator holds a position of object, face and
 * corner; settle carries it over empty objects and finished faces, and the triangulation helpers
 * map the corner to a slot in the face's vertex list. ElementExtractor drives that walk for a
 * cell, passes the corners to element, and appends the result to the cell's vertex buffer. Row 0
 * is filled by material texture, later rows by the numbers parsed from object names. Accessors
 * that read the current object or face need a walk that is not at its end.
 */
#include "walk/meshwalk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/error.h"
#include "model/anchor.h"

namespace moriva {

namespace {

// Does no range check of its own: the callers here pass an index that has been through
// checkedVertex.
Vector point(const MqoObject& object, int32_t vertex) {
    const Float3& p = object.vertex[static_cast<size_t>(vertex)];
    return Vector(p.x, p.y, p.z);
}

// Face slots of each corner, by corner count; index 0 and 1 are unused.
constexpr int kSlots2[] = {0, 1, 0};
constexpr int kSlots3[] = {0, 1, 2};
// The split is fixed along the diagonal from slot 0 to slot 2, so toFacevIndex needs the corner
// count alone and no positions.
constexpr int kSlots4[] = {0, 1, 2, 0, 2, 3};


// The sum of the cross products of the outline's edges (Newell): its length is twice the
// area, its direction the normal of the best-fit plane in the outline's winding.
Vector newellNormal(const std::vector<Vector>& corners) {
    // For the square (0,0), (1,0), (1,1), (0,1) in the xy plane, only the edge from (1,1) to (0,1)
    // adds to n.z: (1 - 0) * (1 + 1) = 2. That is twice the area, and positive because the outline
    // runs counter-clockwise.
    Vector n;
    for (size_t i = 0; i < corners.size(); ++i) {
        const Vector& a = corners[i];
        const Vector& b = corners[(i + 1) % corners.size()];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

// The positions of a face's corners as written, into corners (reused storage).
void outlineOf(const MqoObject& object, int32_t faceIndex, std::vector<Vector>& corners) {
    corners.clear();
    const int count = object.face[static_cast<size_t>(faceIndex)].count;
    // Going through checkedVertex makes a face whose V list is shorter than its count fail here,
    // so on return corners holds exactly count positions.
    for (int slot = 0; slot < count; ++slot) corners.push_back(point(object, checkedVertex(object, faceIndex, slot)));
}

struct Point2 {
    double x, y;
};

// Twice the signed area of the triangle o, a, b: positive when the turn is counter-clockwise, zero
// when the points lie on a line. With o (0,0), a (1,0) and b (0,1) it gives 1 * 1 - 0 * 0 = 1.
double cross2(const Point2& o, const Point2& a, const Point2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// materialTex returns a reference to this when a face has no material, so it has to outlive the
// call and cannot be a local.
const std::string kNoTexture;

// The decimal number of a subset name's bracket: only digits, at least one, at most
// kMaxSubsetNumber (checked digit by digit, so no length of digits overflows).
int32_t subsetNumber(std::string_view digits, const std::string& name) {
    if (digits.empty()) throw Error(format("SubsetName \"%s\": empty number", name.c_str()));
    int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') throw Error(format("SubsetName \"%s\": not a number", name.c_str()));
        // The limit is tested after each digit, so value is at most 4096 * 10 + 9 = 40969 here.
        // Leading zeros are accepted: "007" gives 7 and so names the same cell as "7".
        value = value * 10 + (c - '0');
        if (value > kMaxSubsetNumber)
            throw Error(format("SubsetName \"%s\": number above %d", name.c_str(), kMaxSubsetNumber));
    }
    return static_cast<int32_t>(value);
}

// Which faces of the drawn objects one row-0 cell takes, decided once per walk: each
// material goes to the first column of its texture's base name, and faces without a
// material to the first column without a texture.
struct RowZeroCell {
    std::vector<char> materials;  // by material index
    bool noMaterial = false;      // faces whose material index lies outside the list

    bool takes(const MqoFace& face) const {
        // The sign is tested before the cast, because a negative index cast to size_t would turn
        // into a huge one. Negative and too large indices both fall to noMaterial.
        return face.M >= 0 && static_cast<size_t>(face.M) < materials.size() ? materials[static_cast<size_t>(face.M)]
                                                                             : noMaterial;
    }
};

// The key of a subset cell in ElementExtractor::subsetCells.
uint64_t cellKey(int32_t row, int32_t column) {
    // Both halves go through uint32_t first, so that a negative column would not spread its sign
    // bits over the row half. Row 2, column 3 gives 2 * 4294967296 + 3 = 8589934595.
    return uint64_t{static_cast<uint32_t>(row)} << 32 | static_cast<uint32_t>(column);
}

// Builds the filter for one column by looking up every material's column and comparing it with the
// one asked for. Since the lookup yields a single column per name, two cells of row 0 cannot both
// take the same material.
RowZeroCell rowZeroCell(const Blackboard& bb, int column) {
    if (bb.textureFileName.empty() || column < 0 || static_cast<size_t>(column) >= bb.textureFileName[0].size())
        throw Error(format("extract: no texture file name for cell [0][%d]", column));
    const std::vector<std::string>& names = bb.textureFileName[0];
    // A name whose file was found only trimmed has its column under the trimmed name.
    const auto columnOf = [&](std::string_view tex) {
        // The name as written is tried against all columns before the trimmed name is tried at
        // all, so an exact match in a late column wins over a trimmed match in an early one.
        for (const std::string_view base : {baseName(tex), trimmedName(baseName(tex))})
            for (size_t c = 0; c < names.size(); ++c)
                if (baseName(names[c]) == base) return static_cast<int>(c);
        // column was checked to be non-negative, so a texture without a column matches no cell and
        // its faces are left out of row 0.
        return -1;
    };
    const auto& materials = bb.mqo->materials();
    RowZeroCell cell;
    cell.materials.resize(materials.size());
    for (size_t m = 0; m < materials.size(); ++m) cell.materials[m] = columnOf(materials[m].tex) == column;
    cell.noMaterial = columnOf("") == column;
    return cell;
}

}  // namespace

// Corners of a face's triangulation; fails with "toFacevIndex" for fewer than two corners,
// and for more than any face could give a triangle each (the count is as written, and no
// vertex list holds a third of the 32-bit range).
int32_t cornerCount(int32_t count) {
    switch (count) {
    case 2:
    case 3:
        return 3;
    case 4:
        return 6;
    default:
        // The upper bound keeps 3 * (count - 2) within 32 bits. A count of 5 gives 9 corners,
        // which are three triangles; 0, 1 and negative counts fail.
        if (count < 2 || count > std::numeric_limits<int32_t>::max() / 3) throw Error("toFacevIndex");
        return 3 * (count - 2);
    }
}

// The result is a view into path, so it lives no longer than the text behind it. "tex/body.bmp"
// gives "body.bmp"; a path ending in a separator gives an empty view.
std::string_view baseName(std::string_view path) {
    const size_t cut = path.find_last_of("/\\:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view trimmedName(std::string_view name) {
    const size_t first = name.find_first_not_of(" \t");
    // A name of nothing but blanks has to leave here, since substr throws when its start is npos.
    if (first == std::string_view::npos) return {};
    return name.substr(first, name.find_last_not_of(" \t") - first + 1);
}

int32_t checkedVertex(const MqoObject& object, int32_t faceIndex, int slot) {
    const MqoFace& face = object.face[static_cast<size_t>(faceIndex)];
    // A negative slot becomes a huge value through the cast and fails here too. The check runs per
    // slot, so a quad with three V entries fails once slot 3 is asked for, not before. faceIndex
    // itself must already be valid.
    if (static_cast<size_t>(slot) >= face.V.size())
        throw Error(format("object \"%s\" face %d: %zu vertex indices for %d corners", object.name.c_str(), faceIndex,
                           face.V.size(), face.count));
    const int32_t v = face.V[static_cast<size_t>(slot)];
    if (v < 0 || static_cast<size_t>(v) >= object.vertex.size())
        throw Error(format("object \"%s\" face %d: vertex index %d outside its %zu vertices", object.name.c_str(),
                           faceIndex, v, object.vertex.size()));
    return v;
}

Vector faceNormalOf(const MqoObject& object, int32_t faceIndex) {
    const int count = object.face[static_cast<size_t>(faceIndex)].count;
    if (count >= 5) {
        std::vector<Vector> corners;
        outlineOf(object, faceIndex, corners);
        return normalize(newellNormal(corners));
    }
    // A two-corner face has slots 0, 1, 0, so p2 equals p0 and the cross product handed to
    // normalize is zero.
    const Vector p0 = point(object, checkedVertex(object, faceIndex, toFacevIndex(0, count)));
    const Vector p1 = point(object, checkedVertex(object, faceIndex, toFacevIndex(1, count)));
    const Vector p2 = point(object, checkedVertex(object, faceIndex, toFacevIndex(2, count)));
    return normalize(cross(p1 - p0, p2 - p0));
}

// Works in two stages: clips ears while it can, then covers what is left with a fan. Clipping k
// ears gives k triangles and the fan n - k - 2, so the total is n - 2 either way. MqoIterator
// relies on this: slot indexes the result with corners up to cornerCount(n) = 3 * (n - 2).
std::vector<int> triangulate(const std::vector<Vector>& corners) {
    const int n = static_cast<int>(corners.size());
    std::vector<int> slots;
    if (n < 3) return slots;
    // Project onto the coordinate plane the normal is most across, oriented so that the
    // outline runs counter-clockwise there.
    const Vector normal = newellNormal(corners);
    const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    std::vector<Point2> p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const Vector& c = corners[static_cast<size_t>(i)];
        // The axis with the largest normal component is dropped, which keeps the outline from
        // collapsing to a line. The pairs (x, y), (z, x) and (y, z) are in cyclic order, so a
        // positive component already means counter-clockwise; a negative one is put right by
        // flipping the second coordinate.
        if (az >= ax && az >= ay)
            p[static_cast<size_t>(i)] = {c.x, normal.z >= 0 ? c.y : -c.y};
        else if (ay >= ax)
            p[static_cast<size_t>(i)] = {c.z, normal.y >= 0 ? c.x : -c.x};
        else
            p[static_cast<size_t>(i)] = {c.y, normal.x >= 0 ? c.z : -c.z};
    }
    // The slots not clipped yet, in outline order. Neighbours in this list, wrapping round at its
    // ends, are neighbours in the remaining outline.
    std::vector<int> left(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) left[static_cast<size_t>(i)] = i;

    const auto at = [&](int k) -> const Point2& { return p[static_cast<size_t>(k)]; };
    const auto isEar = [&](size_t i) {
        const size_t m = left.size();
        const int a = left[(i + m - 1) % m], b = left[i], c = left[(i + 1) % m];
        // In a counter-clockwise outline a convex corner has a positive cross product; cutting at
        // any other would cover area outside the outline or give a triangle of no area.
        if (cross2(at(a), at(b), at(c)) <= 0) return false;  // reflex or flat corner
        for (const int k : left) {
            if (k == a || k == b || k == c) continue;
            const Point2& q = at(k);
            if ((q.x == at(a).x && q.y == at(a).y) || (q.x == at(b).x && q.y == at(b).y) ||
                (q.x == at(c).x && q.y == at(c).y))
                continue;  // the same point again, as where an outline touches itself
            // Points on the triangle's edge count as inside, hence >= 0: a corner lying on the cut
            // also blocks the ear.
            if (cross2(at(a), at(b), q) >= 0 && cross2(at(b), at(c), q) >= 0 && cross2(at(c), at(a), q) >= 0)
                return false;
        }
        return true;
    };
    // Clipping costs up to the cube of the corner count; outlines larger than
    // kMaxClippedCorners (caps of round shapes) are convex in practice, and a fan keeps
    // their cost linear.
    while (left.size() > 3 && n <= kMaxClippedCorners) {
        // left.size() stands for "none found". The search restarts at the front after each cut. A
        // regular pentagon gives 4, 0, 1, then 4, 1, 2, and leaves 2, 3, 4 for the fan below.
        size_t ear = left.size();
        for (size_t i = 0; i < left.size() && ear == left.size(); ++i)
            if (isEar(i)) ear = i;
        if (ear == left.size()) break;  // nothing clips cleanly: the rest becomes a fan
        const size_t m = left.size();
        slots.insert(slots.end(), {left[(ear + m - 1) % m], left[ear], left[(ear + 1) % m]});
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(ear));
    }
    // Also emits the last triangle after complete clipping, when three slots remain.
    for (size_t i = 1; i + 1 < left.size(); ++i) slots.insert(slots.end(), {left[0], left[i], left[i + 1]});
    return slots;
}

int toFacevIndex(int vIndex, int count) {
    if (count >= 5) throw Error("toFacevIndex");
    const int corners = cornerCount(count);
    // cornerCount has already refused counts below 2, so vIndex is checked against 3 or 6 and the
    // table reads below stay in range.
    if (vIndex < 0 || vIndex >= corners) throw Error("toFacevIndex");
    switch (count) {
    case 2:
        return kSlots2[vIndex];
    case 3:
        return kSlots3[vIndex];
    default:
        return kSlots4[vIndex];
    }
}

// ---- MqoIterator -----------------------------------------------------------------------

MqoIterator::MqoIterator(const _Mqo& mqo)
    : objects_(&mqo.objects()), materials_(&mqo.materials()) {
    // Places a new walk on its first corner, past any leading objects without faces, or at the end
    // straight away when no object has a face.
    settle();
}

void MqoIterator::failAtEnd() const { throw Error("MqoIterator.opPostInc"); }

// Each turn of the loop either stops or makes one step forward: to the next object when the faces
// are used up, or to the next face when the corners are. Callers may therefore leave an index one
// past its last value and let this resolve it.
void MqoIterator::settle() {
    for (;;) {
        // Equality is enough as a test: the index grows by one at a time, and moveToObject refuses
        // anything beyond the object count.
        if (static_cast<size_t>(objectIndex_) == objects_->size()) {
            end_ = true;
            // object_ and face_ are null from here on, so callers must ask isEnd before reading
            // the object, the face or the corner.
            object_ = nullptr;
            face_ = nullptr;
            corners_ = 0;
            return;
        }
        object_ = &(*objects_)[static_cast<size_t>(objectIndex_)];
        if (static_cast<size_t>(faceIndex_) == object_->face.size()) {
            faceIndex_ = 0;
            ++objectIndex_;
            continue;
        }
        const MqoFace* face = &object_->face[static_cast<size_t>(faceIndex_)];
        corners_ = cornerCount(face->count);
        if (vIndex_ == corners_) {
            vIndex_ = 0;
            ++faceIndex_;
            continue;
        }
        // face_ still names the face visited before, so the clipping runs once on entering a face
        // and is not repeated for its corners. ngonSlots_ is left stale for smaller faces, which
        // slot answers from the fixed tables.
        if (face != face_ && face->count >= 5) {
            face_ = face;
            triangulateFace();
        }
        face_ = face;
        return;
    }
}

void MqoIterator::triangulateFace() {
    outlineOf(*object_, faceIndex_, ngonCorners_);
    ngonSlots_ = triangulate(ngonCorners_);
}

void MqoIterator::moveToObject(int32_t objectIndex) {
    // The walk only goes forward here, so a caller with several objects has to ask for them in
    // ascending order.
    if (end_ || objectIndex <= objectIndex_) return;
    // An index equal to the object count is allowed and simply ends the walk.
    if (static_cast<size_t>(objectIndex) > objects_->size())
        throw Error(format("MqoIterator.moveToObject %d of %zu objects", objectIndex, objects_->size()));
    objectIndex_ = objectIndex;
    faceIndex_ = 0;
    vIndex_ = 0;
    settle();
}

void MqoIterator::atFace(int32_t objectIndex, int32_t faceIndex) {
    const MqoObject& object = (*objects_)[static_cast<size_t>(objectIndex)];
    const MqoFace& face = object.face[static_cast<size_t>(faceIndex)];
    objectIndex_ = objectIndex;
    faceIndex_ = faceIndex;
    vIndex_ = 0;
    // Clearing end_ lets a finished walk be placed on a face again. The two indices are not
    // range-checked, so the caller must pass ones that exist.
    end_ = false;
    object_ = &object;
    corners_ = cornerCount(face.count);
    // Returning to the face the walk is already on keeps its triangulation; coming back after
    // visiting another face computes it anew.
    if (&face != face_ && face.count >= 5) {
        face_ = &face;
        triangulateFace();
    }
    face_ = &face;
}

void MqoIterator::nextFace() {
    if (end_) failAtEnd();
    vIndex_ = 0;
    ++faceIndex_;
    settle();
}

void MqoIterator::nextObject() {
    if (end_) failAtEnd();
    // Called for its error alone. It starts after the current face, whose count was checked when
    // the walk arrived there.
    for (size_t f = static_cast<size_t>(faceIndex_) + 1; f < object_->face.size(); ++f)
        cornerCount(object_->face[f].count);
    vIndex_ = 0;
    faceIndex_ = 0;
    ++objectIndex_;
    settle();
}

const MqoMaterial* MqoIterator::material() const {
    const int32_t m = face_->M;
    return m >= 0 && static_cast<size_t>(m) < materials_->size() ? &(*materials_)[static_cast<size_t>(m)] : nullptr;
}

const std::string& MqoIterator::materialTex() const {
    const MqoMaterial* m = material();
    return m ? m->tex : kNoTexture;
}

int MqoIterator::slot() const {
    // vIndex_ must be below corners_. Only faces of five or more corners use the stored
    // triangulation, since toFacevIndex refuses them.
    return face_->count >= 5 ? ngonSlots_[static_cast<size_t>(vIndex_)] : toFacevIndex(vIndex_, face_->count);
}

int32_t MqoIterator::vertexIndex() const { return checkedVertex(*object_, faceIndex_, slot()); }

Vector MqoIterator::position() const { return point(*object_, vertexIndex()); }

Vector MqoIterator::color() const {
    const MqoMaterial* m = material();
    if (!m) return Vector(1, 1, 1, 1);
    return Vector(m->col.x, m->col.y, m->col.z, m->col.w);
}

Vector MqoIterator::faceNormal() const { return faceNormalOf(*object_, faceIndex_); }

Vector MqoIterator::texCoord() const {
    if (face_->UV.empty()) return Vector(0, 0);
    // UV pairs are indexed by the same slot as V, so a vertex shared by two triangles of the face
    // gets the same pair in both.
    const int k = slot();
    if (static_cast<size_t>(k) >= face_->UV.size())
        throw Error(format("object \"%s\" face %d: %zu UV pairs for %d corners", object_->name.c_str(), faceIndex_,
                           face_->UV.size(), face_->count));
    const Float2& uv = face_->UV[static_cast<size_t>(k)];
    return Vector(uv.x, uv.y);
}

// Reads the indices alone, so it also works when the walk is at its end.
std::string MqoIterator::toString() const {
    return format("MqoIterator objectIndex=%d faceIndex=%d vIndex=%d", objectIndex_, faceIndex_, vIndex_);
}

// ---- SubsetName ------------------------------------------------------------------------

bool isSubsetName(std::string_view name) {
    static constexpr std::string_view kPrefix = "subset[][]:";
    size_t matched = 0;
    for (const char c : name) {
        // Digits are skipped wherever they stand, not just inside the brackets, and nothing after
        // the colon is looked at. "subset[1][2]:body" qualifies, and so does "subset[][]:", which
        // the SubsetName constructor then refuses for its empty number.
        if (c >= '0' && c <= '9') continue;
        if (c != kPrefix[matched]) return false;
        if (++matched == kPrefix.size()) return true;
    }
    return false;
}

SubsetName::SubsetName(std::string name) : name_(std::move(name)) {
    if (!isSubsetName(name_)) throw Error("SubsetName");
    const std::string_view text(name_);
    // The rule just checked guarantees both brackets, in this order, so the subtraction below
    // cannot go negative.
    const size_t open = text.find('[');
    const size_t close = text.find(']');
    row_ = subsetNumber(text.substr(open + 1, close - open - 1), name_);
    const size_t pair = text.find("][");
    // Digits between the bracket pairs pass the rule but leave no "][", as in "subset[1]5[2]:".
    // The column text is then empty, and subsetNumber reports it.
    const size_t columnBegin = pair == std::string_view::npos ? text.size() : pair + 2;
    const size_t columnEnd = text.find(']', columnBegin);
    column_ = subsetNumber(text.substr(columnBegin, columnEnd == std::string_view::npos ? std::string_view::npos
                                                                                          : columnEnd - columnBegin),
                           name_);
}

// ---- ElementExtractor ------------------------------------------------------------------

const std::unordered_map<uint64_t, std::vector<int32_t>>& ElementExtractor::subsetCells() {
    // Built on first use and kept for the extractor's life, so objects renamed or added afterwards
    // are not seen. One badly numbered subset name fails the step, whichever cell was asked for.
    if (!subsetCells_) {
        subsetCells_.emplace();
        const auto& objects = bb.mqo->objects();
        for (size_t o = 0; o < objects.size(); ++o) {
            if (!isSubsetName(objects[o].name)) continue;
            const SubsetName subset(objects[o].name);
            (*subsetCells_)[cellKey(subset.row(), subset.column())].push_back(static_cast<int32_t>(o));
        }
    }
    return *subsetCells_;
}

Grid<std::vector<FaceRef>> cellFaces(const Blackboard& bb) {
    Grid<std::vector<FaceRef>> cells;
    // The grid takes its shape from bb.texture, while the names come from bb.textureFileName;
    // rowZeroCell fails if the latter's first row is shorter.
    for (const auto& textures : bb.texture) cells.emplace_back(textures.size());
    if (cells.empty()) return cells;
    const auto& objects = bb.mqo->objects();
    // Row 0: each face goes to the one column its material belongs to.
    const size_t columns = cells[0].size();
    std::vector<int32_t> materialColumn(bb.mqo->materials().size(), -1);
    int32_t noMaterialColumn = -1;
    for (size_t c = columns; c-- > 0;) {
        const RowZeroCell cell = rowZeroCell(bb, static_cast<int>(c));
        // With the column names a.bmp, b.bmp, a.bmp, a material using a.bmp is marked in column 0
        // alone, and column 2 takes no material. What no column claims stays at -1 and is dropped
        // below.
        for (size_t m = 0; m < materialColumn.size(); ++m)
            if (cell.materials[m]) materialColumn[m] = static_cast<int32_t>(c);
        if (cell.noMaterial) noMaterialColumn = static_cast<int32_t>(c);
    }
    for (size_t o = 0; o < objects.size(); ++o) {
        const MqoObject& object = objects[o];
        // Must stay the same test as in extract, or the two would disagree about row 0. Subset
        // names are not tested, so a visible subset object that is no rig helper can appear in row
        // 0 as well as in its own cell.
        if (object.visible == 0 || isRigHelper(object)) continue;
        for (size_t f = 0; f < object.face.size(); ++f) {
            const int32_t m = object.face[f].M;
            const int32_t c = m >= 0 && static_cast<size_t>(m) < materialColumn.size() ? materialColumn[static_cast<size_t>(m)]
                                                                                       : noMaterialColumn;
            if (c >= 0) cells[0][static_cast<size_t>(c)].push_back({static_cast<int32_t>(o), static_cast<int32_t>(f)});
        }
    }
    // Rows 1 and on: every face of the subset objects of the cell, in document order.
    for (size_t o = 0; o < objects.size(); ++o) {
        if (!isSubsetName(objects[o].name)) continue;
        const SubsetName subset(objects[o].name);
        const auto r = static_cast<size_t>(subset.row()), c = static_cast<size_t>(subset.column());
        // Subset objects numbered for row 0 or for a cell outside the grid are passed over without
        // an error.
        if (r == 0 || r >= cells.size() || c >= cells[r].size()) continue;
        for (size_t f = 0; f < objects[o].face.size(); ++f)
            cells[r][c].push_back({static_cast<int32_t>(o), static_cast<int32_t>(f)});
    }
    return cells;
}

std::vector<float> ElementExtractor::extract(int row, int column) {
    std::vector<float> out;
    MqoIterator corner(*bb.mqo);
    // Every corner of the current face, up to the first corner of whatever follows it.
    const auto takeFace = [&] {
        // The do-while is sound because a face has at least three corners: after the first step
        // vIndex returns to 0 only on a new face. Without the isEnd test the loop would not stop
        // after the last face of the model, as vIndex is 0 there too.
        do {
            element(corner, out);
            corner.opPostInc();
        } while (!corner.isEnd() && corner.vIndex() != 0);
    };
    if (row == 0) {
        const RowZeroCell cell = rowZeroCell(bb, column);
        // Each branch moves the walk forward, so the loop ends. Whole objects are ruled out before
        // the material of a face is looked at.
        while (!corner.isEnd()) {
            if (!corner.objectVisible() || isRigHelper(corner.object()))
                corner.nextObject();
            else if (!cell.takes(corner.face()))
                corner.nextFace();
            else
                takeFace();
        }
        return out;
    }
    // A subset cell walks only its own objects, so that the whole grid costs one walk of
    // the model rather than one per cell.
    const auto& cells = subsetCells();
    const auto found = cells.find(cellKey(row, column));
    if (found == cells.end()) return out;
    // The list is in ascending object order, as moveToObject needs. For an object without faces
    // the walk lands on a later one, and the index test in the inner loop then takes nothing.
    for (const int32_t o : found->second) {
        corner.moveToObject(o);
        while (!corner.isEnd() && corner.objectIndex() == o) takeFace();
    }
    return out;
}

void ElementExtractor::beginBuffer(VertexBuffer&, int, int) {}

void ElementExtractor::appendToEveryBuffer(int32_t floatsPerVertex, const char* lineFormat,
                                           std::vector<float> CellBlocks::*made) {
    // lineFormat is used as a printf format with three int arguments: row, column and float count.
    bb.forEachVertexBuffer([&](VertexBuffer& buffer, int row, int column) {
        beginBuffer(buffer, row, column);
        const auto r = static_cast<size_t>(row), c = static_cast<size_t>(column);
        // Tests just that the grid has such a cell, not that its block was filled.
        const bool taken = made && r < bb.cellBlocks.size() && c < bb.cellBlocks[r].size();
        if (buffer.deflated) {
            // The walk put this block into the member with the others: the step only counts it.
            if (!taken) throw Error(format("VertexBuffer[%d][%d] is deflated already", row, column));
            buffer.sizeOfVertex += floatsPerVertex;
            std::printf(lineFormat, row, column, static_cast<int>(buffer.vertexLength() * static_cast<uint32_t>(floatsPerVertex)));
            std::putchar('\n');
            return 0;
        }
        // The block is moved out of bb.cellBlocks, which saves a copy but means each member can be
        // taken once per cell.
        const std::vector<float> floats = taken ? std::move(bb.cellBlocks[r][c].*made) : extract(row, column);
        buffer.sizeOfVertex += floatsPerVertex;
        buffer.add(floats);
        std::printf(lineFormat, row, column, static_cast<int>(floats.size()));
        std::putchar('\n');
        return 0;
    });
}

}  // namespace moriva
