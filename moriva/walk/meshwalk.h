// The mesh walk shared by every extraction step: the corner walk over a model document,
// the triangulation of its faces, the subset naming rule, which corners belong to a
// package cell, and the extractor base that turns one walk into one block of floats.
//
// The walk (`MqoIterator`) visits every face corner of the model: object by object in
// document order, face by face, and within a face the corners of its triangulation (a
// two-corner face is the degenerate triangle 0, 1, 0; a quad is 0, 1, 2 and 0, 2, 3; a face
// of five or more corners is cut into n - 2 triangles by ear clipping, see `triangulate`).
// Every walk visits the corners in the same order, which is what lets each extractor append
// its own block of a planar buffer and the bone steps read earlier blocks back.
//
// Package cells: row 0, column c takes the corners of visible objects other than rig
// helpers whose face material has the texture of textureFileName[0][c] (base names
// compared, each material in the first column of its base name, or of its trimmed base name
// when no column has the name as written; a face whose material index
// lies outside the material list counts as having no texture); row r >= 1, column c takes
// every corner of the objects named by the subset rule with numbers r and c, visible or not.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/math.h"
#include "board/blackboard.h"

namespace moriva {

// The text after the last directory separator or drive colon: the texture name a material
// gave before it was joined to the model directory.
std::string_view baseName(std::string_view path);
// A texture name without the spaces (and tabs) before and after it that hand-edited models
// leave in `tex(" body.bmp")`: the file is looked for under that name too.
std::string_view trimmedName(std::string_view name);

// The triangulation of one face outline, as slots (indices into `corners`), three per
// triangle, each triangle in the outline's winding. The corners are clipped as ears in the
// plane that fits the outline best (across its Newell normal), so a concave outline stays
// inside itself; an outline with no ear left (degenerate, self-touching) ends as a fan, and
// so does an outline of more than kMaxClippedCorners corners, to bound the cost.
constexpr int kMaxClippedCorners = 128;
std::vector<int> triangulate(const std::vector<Vector>& corners);

// The face slot (index into the face's V list) of corner vIndex of a face with `count`
// corners as written; fails with "toFacevIndex" for a count other than 2, 3 or 4 (larger
// faces need their geometry: the walk triangulates them).
int toFacevIndex(int vIndex, int count);

// V[slot] of a face, checked against the face's V list and the object's vertex list (an
// Error naming the object and the face otherwise).
int32_t checkedVertex(const MqoObject& object, int32_t faceIndex, int slot);

// normalize(cross(P1 - P0, P2 - P0)) over the first three corners of the face's
// triangulation; for a face of five or more corners the normal of its best-fit plane.
Vector faceNormalOf(const MqoObject& object, int32_t faceIndex);

// The corner walk over one model document. The document must outlive the iterator.
class MqoIterator {
public:
    explicit MqoIterator(const _Mqo& mqo);

    // The next corner; fails with "MqoIterator.opPostInc" when the walk is at its end.
    void opPostInc() {
        if (end_) failAtEnd();
        if (++vIndex_ < corners_) return;
        settle();
    }
    bool isEnd() const { return end_; }

    // Skip the rest of the current face, or of the current object. Faces passed over are
    // still checked for their corner count, as a full walk would.
    void nextFace();
    void nextObject();
    // Jump forward to the first corner of object `objectIndex` or of the next object with
    // faces; nothing happens when the walk is there or past it already. The objects passed
    // over are not looked at.
    void moveToObject(int32_t objectIndex);
    // For walks over chosen faces: the first corner of that face, forwards or backwards, and
    // then a corner of it by its index in the face's triangulation (below `faceCorners`).
    // Moving within the face never moves on to another.
    void atFace(int32_t objectIndex, int32_t faceIndex);
    void atCorner(int32_t vIndex) { vIndex_ = vIndex; }
    int32_t faceCorners() const { return corners_; }

    int32_t objectIndex() const { return objectIndex_; }
    int32_t faceIndex() const { return faceIndex_; }
    int32_t vIndex() const { return vIndex_; }
    const MqoObject& object() const { return *object_; }
    const MqoFace& face() const { return *face_; }

    // The current face's material, or nullptr when its index lies outside the material list.
    const MqoMaterial* material() const;
    // The material's texture name; empty without a material.
    const std::string& materialTex() const;
    bool objectVisible() const { return object_->visible != 0; }
    const std::string& objectName() const { return object_->name; }
    // The current corner's slot in the face's V list.
    int slot() const;
    // V[slot()], checked against the face's V list and the object's vertex list (an Error
    // naming the object and the face otherwise).
    int32_t vertexIndex() const;
    Vector position() const;
    // The material's col (NaN components when the material has none); white without a material.
    Vector color() const;
    // faceNormalOf the current face.
    Vector faceNormal() const;
    // The corner's UV pair; (0, 0) when the face has no UV list.
    Vector texCoord() const;

    // "MqoIterator objectIndex=%d faceIndex=%d vIndex=%d"
    std::string toString() const;

private:
    [[noreturn]] void failAtEnd() const;
    // Moves forward from the current position to the first existing corner, or to the end.
    void settle();
    // The ear clipping of the current face of five or more corners into ngonSlots_.
    void triangulateFace();

    const std::vector<MqoObject>* objects_;
    const std::vector<MqoMaterial>* materials_;
    int32_t objectIndex_ = 0;
    int32_t faceIndex_ = 0;
    int32_t vIndex_ = 0;
    bool end_ = false;
    const MqoObject* object_ = nullptr;
    const MqoFace* face_ = nullptr;
    int32_t corners_ = 0;  // corners of the current face's triangulation
    std::vector<int> ngonSlots_;       // slots of the current face when it has five or more corners
    std::vector<Vector> ngonCorners_;  // its outline, kept to reuse the memory
};

// The corners a face of `count` corners is drawn with (three a triangle of its
// triangulation); fails with "toFacevIndex" for fewer than two corners.
int32_t cornerCount(int32_t count);

// One face of the document.
struct FaceRef {
    int32_t object;
    int32_t face;
};

// The faces that every cell of the package grid (the shape of bb.texture) takes, in the
// order ElementExtractor::extract walks them, found in one pass over the document: each
// drawn face is looked at once, whatever the number of columns.
Grid<std::vector<FaceRef>> cellFaces(const Blackboard& bb);

// The subset rule: with every decimal digit removed, the name begins with "subset[][]:".
bool isSubsetName(std::string_view name);

// An object name that satisfies the subset rule, with its row number (between the first
// '[' and the first ']') and column number (after the first "][" up to the next ']').
// Constructing one from a name that does not qualify fails with "SubsetName"; a number that
// is empty or larger than kMaxSubsetNumber fails as well, naming the object: the package
// grid is as large as the numbers, so they are bounded.
constexpr int32_t kMaxSubsetNumber = 4096;

class SubsetName {
public:
    explicit SubsetName(std::string name);

    const std::string& name() const { return name_; }
    int32_t row() const { return row_; }
    int32_t column() const { return column_; }

private:
    std::string name_;
    int32_t row_ = 0;
    int32_t column_ = 0;
};

// The common scheme of the per-vertex extractors, this module's five and the bone steps.
//
// `extract`(row, column) walks the model once and calls `element` for every corner of that
// cell, in walk order, with the growing result list; `element` appends that corner's floats
// (the same number for every corner) and nothing else. The walk decides once per call which
// objects and materials belong to the cell, so `element` runs only for corners that count.
//
// Writing an extractor:
//   class WidthExtractor : public ElementExtractor {
//   public:
//       using ElementExtractor::ElementExtractor;
//       bool canExecute() override { return hasBufferOfSize(bb, layout::staticVertex); }
//       void execute() override {
//           std::puts("width extracting...");
//           // Tables for the whole run (built once here, keyed by object index rather than
//           // by name, so that `element` looks nothing up by string).
//           appendToEveryBuffer(layout::widthFloats, "VertexBuffer[%d][%d] width floatLength=%d");
//           std::puts("ok");
//       }
//       void element(const MqoIterator& corner, std::vector<float>& out) override {
//           out.push_back(corner.position().x);  // the corner's position, object, face...
//       }
//   };
// `element` must not allocate per corner beyond appending to out. An extractor that needs
// per-buffer state (the weight step remembers its buffer and a running offset into the
// buffer's matrix-index block) resets it in `beginBuffer`, which runs right before that
// buffer's `extract`, while the buffer still has its previous size and data.
class ElementExtractor : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;

    virtual std::vector<float> extract(int row, int column);
    virtual void element(const MqoIterator& corner, std::vector<float>& out) = 0;

protected:
    // For every present buffer in row-major order: beginBuffer, extract, add floatsPerVertex
    // to its size, append the floats and write lineFormat with row, column and the number of
    // floats appended.
    // With `made`, a block the position step's one walk already made for the cell is taken
    // from bb.cellBlocks instead of walking again.
    void appendToEveryBuffer(int32_t floatsPerVertex, const char* lineFormat,
                             std::vector<float> CellBlocks::*made = nullptr);
    virtual void beginBuffer(VertexBuffer& buffer, int row, int column);

private:
    // The objects of each subset cell in document order, keyed by row << 32 | column: every
    // object name is parsed once per step, however many cells there are.
    const std::unordered_map<uint64_t, std::vector<int32_t>>& subsetCells();
    std::optional<std::unordered_map<uint64_t, std::vector<int32_t>>> subsetCells_;
};

}  // namespace moriva
