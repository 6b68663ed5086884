/*
 * Walks the triangle corners of a parsed model and collects their floats for vertex buffers, each
 * filled for a cell of row and column. The walk is a cursor of object, face and corner numbers;
 * after a move, a settling step carries it past finished faces and objects to a real corner or the
 * end. Extraction first decides which objects and materials a cell takes, then steps over the
 * others whole. Vertex and UV slots are checked when a corner is read, so bad model data ends in
 * an Error.
 */
#include "meshwalk.h"

#include <cstdio>
#include <limits>

#include "error.h"

namespace moriva {

namespace {

Vector point(const MqoObject& object, int32_t vertex) {
    const Float3& p = object.vertex[static_cast<size_t>(vertex)];
    return Vector(p.x, p.y, p.z);
}

// Face slots of each corner, by corner count; index 0 and 1 are unused.
constexpr int kSlots2[] = {0, 1, 0};
constexpr int kSlots3[] = {0, 1, 2};
constexpr int kSlots4[] = {0, 1, 2, 0, 2, 3};

// Corners of a face's triangulation; fails with "toFacevIndex" for a count other than 2, 3, 4.
int32_t cornerCount(int32_t count) {
    // A two-corner face still gives three corners: slots 0, 1, 0 form a triangle without area, so
    // the output stays a plain triangle list.
    switch (count) {
    case 2:
    case 3:
        return 3;
    case 4:
        return 6;
    default:
        throw Error("toFacevIndex");
    }
}

const std::string kNoTexture;

// The decimal number of a subset name's bracket; only digits, at least one, fitting 32 bits.
int32_t subsetNumber(std::string_view digits, const std::string& name) {
    if (digits.empty()) throw Error(format("SubsetName \"%s\": empty number", name.c_str()));
    // 64 bits leave room for one digit too many: the test after each digit stops at 2147483648,
    // before another multiplication could overflow.
    int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') throw Error(format("SubsetName \"%s\": not a number", name.c_str()));
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int32_t>::max())
            throw Error(format("SubsetName \"%s\": number out of range", name.c_str()));
    }
    return static_cast<int32_t>(value);
}

// Which objects and materials one cell takes, decided once per walk.
struct CellMembership {
    std::vector<char> objects;    // by object index
    std::vector<char> materials;  // by material index
    bool noMaterial = false;      // faces whose material index lies outside the list

    bool takes(const MqoFace& face) const {
        return face.M >= 0 && static_cast<size_t>(face.M) < materials.size() ? materials[static_cast<size_t>(face.M)]
                                                                             : noMaterial;
    }
};

// Row 0 selects by texture: visible objects, and in them the faces whose material uses this
// column's texture. Other rows select by object name: "subset[2][1]:arm" goes whole into row 2,
// column 1, whatever its materials or visibility.
CellMembership membership(const Blackboard& bb, int row, int column) {
    const auto& objects = bb.mqo->objects();
    const auto& materials = bb.mqo->materials();
    CellMembership cell;
    cell.objects.resize(objects.size());
    cell.materials.resize(materials.size());
    if (row == 0) {
        if (bb.textureFileName.empty() || column < 0 ||
            static_cast<size_t>(column) >= bb.textureFileName[0].size())
            throw Error(format("extract: no texture file name for cell [0][%d]", column));
        // Only the file name is compared, against tex as it stands: "textures/skin.png" matches a
        // material whose tex is "skin.png". An empty name selects untextured faces.
        const std::string_view name = baseName(bb.textureFileName[0][static_cast<size_t>(column)]);
        for (size_t o = 0; o < objects.size(); ++o) cell.objects[o] = objects[o].visible != 0;
        for (size_t m = 0; m < materials.size(); ++m) cell.materials[m] = materials[m].tex == name;
        cell.noMaterial = name.empty();
    } else {
        for (size_t o = 0; o < objects.size(); ++o) {
            // The SubsetName constructor throws for other names, so they are passed over first.
            // "subset[][1]:" has the right shape but no row number, and still fails there.
            if (!isSubsetName(objects[o].name)) continue;
            const SubsetName subset(objects[o].name);
            cell.objects[o] = subset.row() == row && subset.column() == column;
        }
        cell.materials.assign(materials.size(), 1);
        cell.noMaterial = true;
    }
    return cell;
}

}  // namespace

std::string_view baseName(std::string_view path) {
    // The colon handles drive-relative names: "C:skin.png" gives "skin.png". The result views
    // path's own characters.
    const size_t cut = path.find_last_of("/\\:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

int32_t checkedVertex(const MqoObject& object, int32_t faceIndex, int slot) {
    const MqoFace& face = object.face[static_cast<size_t>(faceIndex)];
    // The slot follows from the face's corner count, but V is a separate list that may be shorter,
    // so its length is tested first.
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
    const Vector p0 = point(object, checkedVertex(object, faceIndex, toFacevIndex(0, count)));
    const Vector p1 = point(object, checkedVertex(object, faceIndex, toFacevIndex(1, count)));
    const Vector p2 = point(object, checkedVertex(object, faceIndex, toFacevIndex(2, count)));
    return normalize(cross(p1 - p0, p2 - p0));
}

int toFacevIndex(int vIndex, int count) {
    const int corners = cornerCount(count);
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
    settle();
}

void MqoIterator::failAtEnd() const { throw Error("MqoIterator.opPostInc"); }

// Carries like an odometer: corner 6 of a quad becomes corner 0 of the next face, and a face
// number equal to the face count becomes face 0 of the next object. Objects without faces are
// passed over the same way. The tests are for equality, so a caller may advance a number by one at
// most before calling.
void MqoIterator::settle() {
    for (;;) {
        if (static_cast<size_t>(objectIndex_) == objects_->size()) {
            // With object_ and face_ null from here on, the methods that read the current corner
            // must not be called.
            end_ = true;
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
        face_ = &object_->face[static_cast<size_t>(faceIndex_)];
        corners_ = cornerCount(face_->count);
        if (vIndex_ == corners_) {
            vIndex_ = 0;
            ++faceIndex_;
            continue;
        }
        return;
    }
}

void MqoIterator::nextFace() {
    if (end_) failAtEnd();
    vIndex_ = 0;
    ++faceIndex_;
    settle();
}

void MqoIterator::nextObject() {
    if (end_) failAtEnd();
    // Skipped faces still have their corner counts checked, so a malformed face fails the walk
    // even in an unwanted object. settle has already checked the current face.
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

int32_t MqoIterator::vertexIndex() const {
    return checkedVertex(*object_, faceIndex_, toFacevIndex(vIndex_, face_->count));
}

Vector MqoIterator::position() const { return point(*object_, vertexIndex()); }

Vector MqoIterator::color() const {
    const MqoMaterial* m = material();
    if (!m) return Vector(1, 1, 1, 1);
    return Vector(m->col.x, m->col.y, m->col.z, m->col.w);
}

Vector MqoIterator::faceNormal() const { return faceNormalOf(*object_, faceIndex_); }

Vector MqoIterator::texCoord() const {
    // A face with no UV list gives (0, 0); a list too short for the corner is an error.
    if (face_->UV.empty()) return Vector(0, 0);
    const int slot = toFacevIndex(vIndex_, face_->count);
    if (static_cast<size_t>(slot) >= face_->UV.size())
        throw Error(format("object \"%s\" face %d: %zu UV pairs for %d corners", object_->name.c_str(), faceIndex_,
                           face_->UV.size(), face_->count));
    const Float2& uv = face_->UV[static_cast<size_t>(slot)];
    return Vector(uv.x, uv.y);
}

std::string MqoIterator::toString() const {
    return format("MqoIterator objectIndex=%d faceIndex=%d vIndex=%d", objectIndex_, faceIndex_, vIndex_);
}

// ---- SubsetName ------------------------------------------------------------------------

bool isSubsetName(std::string_view name) {
    static constexpr std::string_view kPrefix = "subset[][]:";
    size_t matched = 0;
    // Digits are skipped wherever they stand. The match ends at the colon, so any text may follow,
    // and matched never runs past kPrefix.
    for (const char c : name) {
        if (c >= '0' && c <= '9') continue;
        if (c != kPrefix[matched]) return false;
        if (++matched == kPrefix.size()) return true;
    }
    return false;
}

SubsetName::SubsetName(std::string name) : name_(std::move(name)) {
    if (!isSubsetName(name_)) throw Error("SubsetName");
    const std::string_view text(name_);
    const size_t open = text.find('[');
    const size_t close = text.find(']');
    row_ = subsetNumber(text.substr(open + 1, close - open - 1), name_);
    // In "subset[1][12]:body" the pair is at 8, so the column text is positions 10 and 11. Without
    // a pair it is empty, and subsetNumber throws.
    const size_t pair = text.find("][");
    const size_t columnBegin = pair == std::string_view::npos ? text.size() : pair + 2;
    const size_t columnEnd = text.find(']', columnBegin);
    column_ = subsetNumber(text.substr(columnBegin, columnEnd == std::string_view::npos ? std::string_view::npos
                                                                                          : columnEnd - columnBegin),
                           name_);
}

// ---- ElementExtractor ------------------------------------------------------------------

std::vector<float> ElementExtractor::extract(int row, int column) {
    const CellMembership cell = membership(bb, row, column);
    std::vector<float> out;
    MqoIterator corner(*bb.mqo);
    while (!corner.isEnd()) {
        if (!cell.objects[static_cast<size_t>(corner.objectIndex())]) {
            corner.nextObject();
        } else if (!cell.takes(corner.face())) {
            corner.nextFace();
        } else {
            // Every corner of this face, up to the first corner of whatever follows it.
            do {
                // Object and material are fixed within a face, so the cell tests need not run per
                // corner. A quad calls element six times.
                element(corner, out);
                corner.opPostInc();
            } while (!corner.isEnd() && corner.vIndex() != 0);
        }
    }
    return out;
}

void ElementExtractor::beginBuffer(VertexBuffer&, int, int) {}

void ElementExtractor::appendToEveryBuffer(int32_t floatsPerVertex, const char* lineFormat) {
    bb.forEachVertexBuffer([&](VertexBuffer& buffer, int row, int column) {
        beginBuffer(buffer, row, column);
        const std::vector<float> floats = extract(row, column);
        // Added, not assigned, so extractors run in turn over the same buffers each widen the
        // vertex by their own floats.
        buffer.sizeOfVertex += floatsPerVertex;
        buffer.add(floats);
        // lineFormat must take three ints: row, column and the number of floats, not of vertices.
        std::printf(lineFormat, row, column, static_cast<int>(floats.size()));
        std::putchar('\n');
        return 0;
    });
}

}  // namespace moriva
