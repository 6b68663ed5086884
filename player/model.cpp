/*
 * Turns a model package into rows of cells that can be shown or hidden, with a bone chain and a
 * motion cursor when the package has motions. Drawing takes the visible cells that have vertices
 * and, for a skinned package, poses them at the cursor's motion and frame. Bone poses set by hand
 * replace single matrices of that pose and hold for one motion and frame only. The functions at
 * the end move the cursor and share a queued motion number with their caller, negative when
 * nothing waits.
 */
#include "model.h"

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/unicode.h"
#include "model/motionmatrix.h"
#include "package/zipex.h"

namespace player {

using moriva::BufferedZipFile;
using moriva::Error;
using moriva::format;

const std::u32string Model::staticShader = U"toon";
const std::u32string Model::skinnedShader = U"smesh_toon";
const std::u32string Model::toonTexture = U"toonbase.png";

namespace {

Error motionOutOfRange(uint32_t motion, size_t motions) {
    return Error(format("motion %u is out of range (%zu motions)", motion, motions));
}

// Drops the caller's fourth component, so only x, y and z of a target or up point enter the
// differences in aimBone.
Vector point(const Vector& v) { return {v.x, v.y, v.z, 0}; }

// The package a model is made from, opened once; "file name?" and the path when there is no
// such file, before anything is read.
std::shared_ptr<const moriva::ZipArchiveEx> openPackage(const std::u32string& path, const std::string& pathUtf8,
                                                        bool fresh) {
    if (!moriva::fileExists(pathUtf8)) throw Error("file name?" + pathUtf8);
    if (fresh) return std::make_shared<const moriva::ZipArchiveEx>(moriva::readFileBytes(moriva::ownFile(pathUtf8)));
    return BufferedZipFile::openArchive(path);
}

// Every bone a stored skeleton can have gets its matrix in the skinning program.
static_assert(moriva::kMaxBones <= Model::maxShaderBones);

}  // namespace

// The archive is opened from the two paths and the package is built from the archive, so the class
// must declare these members in that order: C++ initializes by declaration order, not by this
// list.
Model::Model(const std::u32string& path, bool verbose, bool fresh)
    : path_(path), pathUtf8_(moriva::toUtf8(path)), archive_(openPackage(path_, pathUtf8_, fresh)),
      package_(*archive_, pathUtf8_, verbose) {
    auto cellPath = [&](const std::string& member) { return moriva::toUtf32(pathUtf8_ + "\\" + member); };
    for (uint32_t y = 0; y < package_.rows(); ++y) {
        std::vector<std::u32string>& buffers = vertexBufferPaths_.emplace_back();
        std::vector<std::u32string>& textures = texturePaths_.emplace_back();
        for (uint32_t x = 0; x < package_.columns(y); ++x) {
            buffers.push_back(cellPath(moriva::member::vertexBuffer(y, x)));
            textures.push_back(cellPath(moriva::member::texture(y, x)));
        }
        // Row 0 is the body; the item and morph rows wait until the scenario shows them.
        visibility_.emplace_back(buffers.size(), y == 0);
    }

    if (!package_.motions().empty()) {
        // Bones are numbered depth-first from the root, so a parent always comes before
        // its children: the chain checks that once and keeps the parent indices.
        chain_.emplace(*package_.skeleton());
        iterator_ = std::make_unique<MotionIterator_>(*this);
    }

    modelView_ = moriva::lookAtRH(Vector(0, 0, 200), Vector(0, 0, 0), Vector(0, 1, 0));
    projection_ = moriva::perspective(1.0472f, 1.33333f, 1, 1000);
}

std::u32string Model::vertexBufferPath(uint32_t y, uint32_t x) const { return vertexBufferPaths_.at(y).at(x); }
std::u32string Model::texturePath(uint32_t y, uint32_t x) const { return texturePaths_.at(y).at(x); }

// The range is not checked here. For a cell the model does not have, isVisible and setVisible
// throw through bit, while exists answers false.
std::unique_ptr<Subset> Model::subset(uint32_t y, uint32_t x) { return std::make_unique<Subset_>(*this, y, x); }

uint32_t Model::xLength(uint32_t y) const {
    if (y >= yLength()) throw Error(format("row %u is out of range (%u rows)", y, yLength()));
    return static_cast<uint32_t>(visibility_[y].size());
}

// A vector<bool> packs its flags into bits, so no bool& can point at one; the returned proxy lets
// setVisible write straight into visibility_.
std::vector<bool>::reference Model::bit(uint32_t y, uint32_t x) {
    if (y >= visibility_.size() || x >= visibility_[y].size()) throw Error(format("Subset[%u][%u] is null", y, x));
    return visibility_[y][x];
}

uint32_t Model::boneLength() const {
    return hasSkeleton() ? static_cast<uint32_t>(package_.skeleton()->bones().size()) : 0;
}

const moriva::Skeleton& Model::skeleton() const {
    if (!hasSkeleton()) throw Error(pathUtf8_ + " has no skeleton");
    return *package_.skeleton();
}

const moriva::MotionMatrix& Model::motionAt(uint32_t motion) const {
    if (motion >= motionLength()) throw motionOutOfRange(motion, motionLength());
    return package_.motions()[motion];
}

MotionIterator& Model::cursor() const {
    if (!iterator_) throw Error(pathUtf8_ + " has no motion");
    return *iterator_;
}

// The frame must lie below the motion's length. A cursor resting at the end position fails here,
// which is why advanceMotion rewinds it before it returns.
const moriva::MotionMatrix& Model::motionWithFrame(uint32_t motion, uint32_t frame) const {
    const moriva::MotionMatrix& m = motionAt(motion);
    if (frame >= m.frameLength())
        throw Error(format("frame %u is out of range (motion %u has %u frames)", frame, motion, m.frameLength()));
    return m;
}

// Gives the motion's own matrix; an override placed by setBone is not looked at.
Matrix Model::boneMatrix(uint32_t motion, uint32_t frame, uint32_t bone) const {
    const moriva::MotionMatrix& m = motionWithFrame(motion, frame);
    if (bone >= m.boneLength()) throw Error(format("bone %u is out of range (%u bones)", bone, m.boneLength()));
    return chain_->matrices(m, frame)[bone];
}

// Overrides are dropped lazily, when a bone is set or the matrices are asked for, not at the
// moment the cursor moves. One set at frame 5 is cleared by the first such call at frame 6.
void Model::refreshOverrides() {
    const MotionIterator& it = cursor();
    if (it.frame() != cachedFrame_ || it.motion() != cachedMotion_) {
        overrides_.clear();
        cachedFrame_ = it.frame();
        cachedMotion_ = it.motion();
    }
}

std::vector<Matrix> Model::skinningMatrices() {
    const uint32_t motion = cursor().motion(), frame = cursor().frame();
    std::vector<Matrix> matrices = chain_->matrices(motionWithFrame(motion, frame), frame);
    refreshOverrides();
    // Overrides go in after the chain has been worked out, so a replaced bone does not carry its
    // children along; they keep the matrices of the motion.
    for (const auto& [index, matrix] : overrides_) matrices.at(index) = matrix;
    return matrices;
}

moriva::Bone Model::bone(uint32_t index) const {
    const Matrix m = boneMatrix(cursor().motion(), cursor().frame(), index);
    const moriva::_Bone& rest = *skeleton().bones().at(index);
    const Vector h = moriva::mul3(rest.head(), m), t = moriva::mul3(rest.tail(), m), s = moriva::mul3(rest.side(), m);
    return moriva::Bone(h.x, h.y, h.z, t.x, t.y, t.z, s.x, s.y, s.z);
}

// The refresh must come first: it records the cursor's present position. Otherwise the new
// override would count as belonging to an older frame and be thrown away at the next drawing.
void Model::setBone(uint32_t index, const moriva::_Bone& pose) {
    refreshOverrides();
    const uint32_t bones = motionAt(cursor().motion()).boneLength();
    if (index >= bones) throw Error(format("bone %u is out of range (%u bones)", index, bones));
    const moriva::_Bone& rest = *skeleton().bones().at(index);
    // In the bone's own axes (across, towards the side, along the bone) the rest bone is
    // stretched to the pose's lengths, then carried to where the pose lies.
    const float alongTail = moriva::distance(pose.tail(), pose.head()) / moriva::distance(rest.tail(), rest.head());
    // A side point 3 from the head in the pose and 2 at rest gives 1.5. The across axis has no
    // point to measure, so its scale stays 1.
    const float towardsSide = moriva::distance(pose.side(), pose.head()) / moriva::distance(rest.side(), rest.head());
    overrides_[index] = moriva::boneFrame(rest) * moriva::scaling(1, towardsSide, alongTail) *
                        moriva::rigidInverse(moriva::boneFrame(pose));
}

// Turns the bone about its head. The target gives only a direction: the tail lands at the bone's
// present length along it, not on the target. The starting pose comes from the motion, so a second
// call in the same frame does not build on the first.
void Model::aimBone(uint32_t index, const Vector& target, const Vector& up) {
    const moriva::Bone current = bone(index);
    const Vector h = current.head(), t = current.tail(), s = current.side();
    const Vector d = moriva::normalize(point(target) - h);
    const Vector e = moriva::normalize(point(up) - h);
    const Vector tail = h + d * moriva::distance(t, h);
    const Vector side = moriva::normalize(moriva::cross(d, e));
    // The second cross product squares the up direction to the bone. With the head at the origin,
    // target (1,0,0) and up (1,1,0), d is (1,0,0) and u becomes (0,1,0).
    const Vector u = moriva::normalize(moriva::cross(side, d));
    const Vector sidePoint = h + u * moriva::distance(s, h);
    setBone(index, moriva::Bone(h.x, h.y, h.z, tail.x, tail.y, tail.z, sidePoint.x, sidePoint.y, sidePoint.z));
}

// Does not check the indices; execute passes only cells within visibility_.
bool Model::drawable(uint32_t y, uint32_t x) const {
    return visibility_[y][x] && package_.hasVertices(y, x);
}

void Model::execute(zek::WrLayers& r) {
    r.depthTestWriting(true, true);
    // The packages' triangles face the viewer clockwise: GL's front faces are their backs.
    r.cullingEnableFront(true, true);
    r.modelView(modelView_);
    r.projection(projection_);
    const bool skinned = package_.skinned();
    const std::u32string& shader = skinned ? skinnedShader : staticShader;
    // The matrices are worked out once per drawing and shared by all cells. A skinned package
    // without motions throws here, through cursor().
    if (skinned) r.setShaderMatrixArray(shader, "matrixArray", skinningMatrices());
    r.setShaderVector(shader, "lightDirection", lightDirection_);
    r.setShaderFloat(shader, "alpha", alpha);
    r.setShaderInt(shader, "texture0", 0);
    r.setShaderInt(shader, "texture1", 1);
    for (uint32_t y = 0; y < visibility_.size(); ++y)
        for (uint32_t x = 0; x < visibility_[y].size(); ++x) {
            if (!drawable(y, x)) continue;
            if (skinned)
                r.drawPcntmw(shader, "matrixIndex", "weight", vertexBufferPaths_[y][x], texturePaths_[y][x],
                             toonTexture, U"", U"");
            else r.drawPcnt(shader, vertexBufferPaths_[y][x], texturePaths_[y][x], toonTexture, U"", U"");
        }
}

bool Subset_::isVisible() const { return model_.bit(y_, x_); }
void Subset_::setVisible(bool visible) { model_.bit(y_, x_) = visible; }
// The row test must come first, because xLength throws for a row that does not exist.
bool Subset_::exists() const { return y_ < model_.yLength() && x_ < model_.xLength(y_); }

bool MotionIterator_::isEnd() const {
    // A motion out of range counts as ended instead of reaching frameLength, which would throw.
    if (motion_ >= model_.motionLength()) return true;
    return frame_ >= frameLength();
}

uint32_t MotionIterator_::frameLength() const {
    if (motion_ >= model_.motionLength()) throw motionOutOfRange(motion_, model_.motionLength());
    return model_.motions()[motion_].frameLength();
}

// Steps the cursor once. When that brings a 30-frame motion to frame 30, a queued motion 2 starts
// at frame 0 and the queue becomes -1; with nothing queued, the same motion starts over. A model
// without a cursor is left alone.
void advanceMotion(_Model& model, int32_t& queuedMotion) {
    MotionIterator* iterator = model.motionIterator();
    if (iterator == nullptr) return;
    iterator->next();
    if (!iterator->isEnd()) return;
    if (queuedMotion >= 0) {
        iterator->setMotion(static_cast<uint32_t>(queuedMotion));
        queuedMotion = -1;
    }
    iterator->setFrame(0);
}

// Switches at once instead of waiting for the end. Both checks come before any change, so a failed
// call leaves cursor and queue as they were.
void startMotion(_Model& model, int32_t& queuedMotion, uint32_t motion) {
    MotionIterator* iterator = model.motionIterator();
    if (iterator == nullptr) throw Error("startMotion: the model has no motion");
    if (motion >= model.motionLength()) throw motionOutOfRange(motion, model.motionLength());
    // Forgets a motion queued earlier, which would otherwise follow when this one ends.
    queuedMotion = -1;
    iterator->setMotion(motion);
    iterator->setFrame(0);
}

}  // namespace player
