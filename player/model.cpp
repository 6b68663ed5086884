#include "model.h"

#include <algorithm>
#include <cstdio>

#include "error.h"
#include "files.h"
#include "motionmatrix.h"
#include "unicode.h"
#include "zipex.h"

namespace player {

using moriva::BufferedZipFile;
using moriva::Error;
using moriva::format;

const std::u32string Model::staticShader = U"toon";
const std::u32string Model::skinnedShader = U"smesh_toon";
const std::u32string Model::toonTexture = U"toonbase.png";

namespace {

void progress(bool verbose, const std::string& line) {
    if (!verbose) return;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string motionName(uint32_t n) { return format("motion_matrix[%u]", n); }

Error motionOutOfRange(uint32_t motion, size_t motions) {
    return Error(format("motion %u is out of range (%zu motions)", motion, motions));
}

Vector point(const Vector& v) { return {v.x, v.y, v.z, 0}; }

// The stored sizes of one bone (nine floats) and one relation (two bone numbers).
constexpr uint32_t kBoneRecordBytes = 36;
constexpr uint32_t kRelationBytes = 2;

// A member no larger than limit, refused by its recorded size before it is inflated.
std::vector<uint8_t> smallMember(const moriva::ZipArchiveEx& archive, const char* name, uint64_t limit) {
    const uint32_t size = archive.memberSize(name);
    if (size > limit) throw Error(format("%s of %u bytes is larger than a skeleton can be", name, size));
    return archive.getMember(name);
}

}  // namespace

Model::Model(const std::u32string& path, bool verbose) : path_(path), pathUtf8_(moriva::toUtf8(path)) {
    if (!moriva::fileExists(pathUtf8_)) throw Error("file name?" + pathUtf8_);

    auto cellPath = [&](const char* kind, uint32_t y, uint32_t x) {
        return moriva::toUtf32(format("%s\\%s[%u][%u]", pathUtf8_.c_str(), kind, y, x));
    };
    uint32_t rows = 0;
    while (BufferedZipFile::exists(cellPath("vertex_buffer", rows, 0))) ++rows;
    progress(verbose, format("yLength=%u", rows));
    for (uint32_t y = 0; y < rows; ++y) {
        std::vector<std::u32string>& buffers = vertexBufferPaths_.emplace_back();
        std::vector<std::u32string>& textures = texturePaths_.emplace_back();
        for (uint32_t x = 0;; ++x) {
            std::u32string buffer = cellPath("vertex_buffer", y, x);
            if (!BufferedZipFile::exists(buffer)) break;
            buffers.push_back(std::move(buffer));
            textures.push_back(cellPath("texture", y, x));
        }
        // Row 0 is the body; the item and morph rows wait until the scenario shows them.
        visibility_.emplace_back(buffers.size(), y == 0);
        progress(verbose, format("y=%u xLength=%zu", y, buffers.size()));
    }

    if (BufferedZipFile::exists(memberPath("skeleton_bones"))) {
        const auto archive = BufferedZipFile::openArchive(path_);
        skeleton_.emplace(moriva::Skeleton::fromMembers(
            smallMember(*archive, "skeleton_bones", moriva::kMaxBones * kBoneRecordBytes),
            smallMember(*archive, "skeleton_relations", moriva::kMaxBones * kRelationBytes)));
        progress(verbose, "loaded skeleton_bones");
    } else {
        progress(verbose, "not found skeleton_bones");
    }

    std::vector<std::string> motionNames;
    while (BufferedZipFile::exists(memberPath(motionName(static_cast<uint32_t>(motionNames.size())))))
        motionNames.push_back(motionName(static_cast<uint32_t>(motionNames.size())));
    if (!motionNames.empty()) {
        // Skinning walks the skeleton from every bone to the root, and the shader indexes
        // one matrix per bone: a package whose motions and skeleton disagree cannot be
        // drawn, so it is refused here rather than drawn wrongly. Each motion is judged by
        // its frame count and size before it is inflated, so a motion that cannot fit the
        // skeleton costs no memory.
        if (!skeleton_) throw Error(pathUtf8_ + " has motions but no skeleton");
        const size_t bones = skeleton_->bones().size();
        if (bones > maxShaderBones)
            throw Error(format("%zu bones, the skinning shader holds %u", bones, maxShaderBones));
        const auto archive = BufferedZipFile::openArchive(path_);
        for (const std::string& name : motionNames) {
            const std::vector<uint8_t> head = archive->getMemberHead(name, 4);
            if (head.size() < 4) continue;  // the record's own reader reports it
            const uint32_t frames = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
            const uint32_t motionBones = moriva::MotionMatrix::boneLengthOf(archive->memberSize(name), frames);
            if (frames != 0 && motionBones != bones)
                throw Error(format("%s has %u bones, the skeleton %zu", name.c_str(), motionBones, bones));
        }
        for (const std::string& name : motionNames) {
            if (verbose) {
                std::printf("load %s...", name.c_str());
                std::fflush(stdout);
            }
            motions_.emplace_back(archive->getMember(name), true);
            progress(verbose, "loaded " + name);
        }
    }
    firstMotionPath_ = memberPath(motionName(0));
    measureRestPose();

    if (!motions_.empty()) {
        // Bones are numbered depth-first from the root, so a parent always comes before
        // its children: the chain checks that once and keeps the parent indices.
        chain_.emplace(*skeleton_);
        iterator_ = std::make_unique<MotionIterator_>(*this);
    }

    modelView_ = moriva::lookAtRH(Vector(0, 0, 200), Vector(0, 0, 0), Vector(0, 1, 0));
    projection_ = moriva::perspective(1.0472f, 1.33333f, 1, 1000);
}

void Model::measureRestPose() {
    if (vertexBufferPaths_.empty()) return;
    bool first = true;
    for (const std::u32string& cell : vertexBufferPaths_[0]) {
        uint32_t sizeOfVertex = 0, vertices = 0;
        const std::vector<float> floats = BufferedZipFile::readFloats(cell, sizeOfVertex, vertices);
        // The buffer is planar: the vertices' positions come first, three floats each.
        const size_t positions = std::min<size_t>(vertices, floats.size() / 3);
        for (size_t i = 0; i < positions; ++i) {
            const Vector p(floats[3 * i], floats[3 * i + 1], floats[3 * i + 2], 0);
            if (first) restLow_ = restHigh_ = p;
            restLow_ = {std::min(restLow_.x, p.x), std::min(restLow_.y, p.y), std::min(restLow_.z, p.z), 0};
            restHigh_ = {std::max(restHigh_.x, p.x), std::max(restHigh_.y, p.y), std::max(restHigh_.z, p.z), 0};
            first = false;
        }
    }
}

std::u32string Model::memberPath(const std::string& member) const {
    return moriva::toUtf32(pathUtf8_ + "\\" + member);
}

std::u32string Model::vertexBufferPath(uint32_t y, uint32_t x) const { return vertexBufferPaths_.at(y).at(x); }
std::u32string Model::texturePath(uint32_t y, uint32_t x) const { return texturePaths_.at(y).at(x); }

std::unique_ptr<Subset> Model::subset(uint32_t y, uint32_t x) { return std::make_unique<Subset_>(*this, y, x); }

uint32_t Model::xLength(uint32_t y) const {
    if (y >= yLength()) throw Error(format("row %u is out of range (%u rows)", y, yLength()));
    return static_cast<uint32_t>(visibility_[y].size());
}

std::vector<bool>::reference Model::bit(uint32_t y, uint32_t x) {
    if (y >= visibility_.size() || x >= visibility_[y].size()) throw Error(format("Subset[%u][%u] is null", y, x));
    return visibility_[y][x];
}

uint32_t Model::boneLength() const {
    return skeleton_ ? static_cast<uint32_t>(skeleton_->bones().size()) : 0;
}

const moriva::Skeleton& Model::skeleton() const {
    if (!skeleton_) throw Error(pathUtf8_ + " has no skeleton");
    return *skeleton_;
}

const moriva::MotionMatrix& Model::motionAt(uint32_t motion) const {
    if (motion >= motions_.size()) throw motionOutOfRange(motion, motions_.size());
    return motions_[motion];
}

MotionIterator& Model::cursor() const {
    if (!iterator_) throw Error(pathUtf8_ + " has no motion");
    return *iterator_;
}

const moriva::MotionMatrix& Model::motionWithFrame(uint32_t motion, uint32_t frame) const {
    const moriva::MotionMatrix& m = motionAt(motion);
    if (frame >= m.frameLength())
        throw Error(format("frame %u is out of range (motion %u has %u frames)", frame, motion, m.frameLength()));
    return m;
}

Matrix Model::boneMatrix(uint32_t motion, uint32_t frame, uint32_t bone) const {
    const moriva::MotionMatrix& m = motionWithFrame(motion, frame);
    if (bone >= m.boneLength()) throw Error(format("bone %u is out of range (%u bones)", bone, m.boneLength()));
    return chain_->matrices(m, frame)[bone];
}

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
    for (const auto& [index, matrix] : overrides_) matrices.at(index) = matrix;
    return matrices;
}

moriva::Bone Model::bone(uint32_t index) const {
    const Matrix m = boneMatrix(cursor().motion(), cursor().frame(), index);
    const moriva::_Bone& rest = *skeleton().bones().at(index);
    const Vector h = moriva::mul3(rest.head(), m), t = moriva::mul3(rest.tail(), m), s = moriva::mul3(rest.side(), m);
    return moriva::Bone(h.x, h.y, h.z, t.x, t.y, t.z, s.x, s.y, s.z);
}

void Model::setBone(uint32_t index, const moriva::_Bone& pose) {
    refreshOverrides();
    const uint32_t bones = motionAt(cursor().motion()).boneLength();
    if (index >= bones) throw Error(format("bone %u is out of range (%u bones)", index, bones));
    const moriva::_Bone& rest = *skeleton().bones().at(index);
    // In the bone's own axes (across, towards the side, along the bone) the rest bone is
    // stretched to the pose's lengths, then carried to where the pose lies.
    const float alongTail = moriva::distance(pose.tail(), pose.head()) / moriva::distance(rest.tail(), rest.head());
    const float towardsSide = moriva::distance(pose.side(), pose.head()) / moriva::distance(rest.side(), rest.head());
    overrides_[index] = moriva::boneFrame(rest) * moriva::scaling(1, towardsSide, alongTail) *
                        moriva::rigidInverse(moriva::boneFrame(pose));
}

void Model::aimBone(uint32_t index, const Vector& target, const Vector& up) {
    const moriva::Bone current = bone(index);
    const Vector h = current.head(), t = current.tail(), s = current.side();
    const Vector d = moriva::normalize(point(target) - h);
    const Vector e = moriva::normalize(point(up) - h);
    const Vector tail = h + d * moriva::distance(t, h);
    const Vector side = moriva::normalize(moriva::cross(d, e));
    const Vector u = moriva::normalize(moriva::cross(side, d));
    const Vector sidePoint = h + u * moriva::distance(s, h);
    setBone(index, moriva::Bone(h.x, h.y, h.z, tail.x, tail.y, tail.z, sidePoint.x, sidePoint.y, sidePoint.z));
}

bool Model::drawable(uint32_t y, uint32_t x) const {
    // An empty cell keeps its member: the 8-byte header without vertices.
    return visibility_[y][x] && BufferedZipFile::memberSize(vertexBufferPaths_[y][x]) > 8;
}

void Model::execute(zek::WrLayers& r) {
    r.depthTestWriting(true, true);
    // The packages' triangles face the viewer clockwise: GL's front faces are their backs.
    r.cullingEnableFront(true, true);
    r.modelView(modelView_);
    r.projection(projection_);
    const bool skinned = BufferedZipFile::exists(firstMotionPath_);
    const std::u32string& shader = skinned ? skinnedShader : staticShader;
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
bool Subset_::exists() const { return y_ < model_.yLength() && x_ < model_.xLength(y_); }

bool MotionIterator_::isEnd() const {
    if (motion_ >= model_.motionLength()) return true;
    return frame_ >= frameLength();
}

uint32_t MotionIterator_::frameLength() const {
    if (motion_ >= model_.motionLength()) throw motionOutOfRange(motion_, model_.motionLength());
    return model_.motions()[motion_].frameLength();
}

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

void startMotion(_Model& model, int32_t& queuedMotion, uint32_t motion) {
    MotionIterator* iterator = model.motionIterator();
    if (iterator == nullptr) throw Error("startMotion: the model has no motion");
    if (motion >= model.motionLength()) throw motionOutOfRange(motion, model.motionLength());
    queuedMotion = -1;
    iterator->setMotion(motion);
    iterator->setFrame(0);
}

}  // namespace player
