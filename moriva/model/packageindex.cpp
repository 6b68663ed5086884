#include "model/packageindex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "package/zipex.h"

namespace moriva {

namespace {

void progress(bool verbose, const std::string& line) {
    if (!verbose) return;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4; ++b) word |= static_cast<uint32_t>(bytes[offset + b]) << (8 * b);
    return word;
}

// The stored sizes of one bone (nine floats) and one relation (two bone numbers).
constexpr uint32_t kBoneRecordBytes = 36;
constexpr uint32_t kRelationBytes = 2;

// A member no larger than limit, refused by its recorded size before it is inflated.
std::vector<uint8_t> smallMember(const ZipArchiveEx& archive, const char* name, uint64_t limit) {
    const uint32_t size = archive.memberSize(name);
    if (size > limit) throw Error(format("%s of %u bytes is larger than a skeleton can be", name, size));
    return archive.getMember(name);
}

// Widens box by the positions of one vertex buffer member. Planar data puts every position
// first, so only the header and the positions are inflated. Coordinates that are no number
// say nothing about the extent and are passed over; a member cut short gives the positions
// it has (drawing it reports the fault).
void addPositions(const ZipArchiveEx& archive, const std::string& name, std::optional<PackageIndex::Box>& box) {
    constexpr size_t positionBytes = 3 * sizeof(float);
    const std::vector<uint8_t> head = archive.getMemberHead(name, member::headerBytes);
    if (head.size() < member::headerBytes) return;
    const uint64_t available = (archive.memberSize(name) - member::headerBytes) / positionBytes;
    const size_t vertices = static_cast<size_t>(std::min<uint64_t>(wordAt(head, 4), available));
    const std::vector<uint8_t> bytes = archive.getMemberHead(name, member::headerBytes + vertices * positionBytes);
    for (size_t v = 0; v < vertices; ++v) {
        float p[3];
        std::memcpy(p, bytes.data() + member::headerBytes + v * positionBytes, positionBytes);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
        const Vector at(p[0], p[1], p[2]);
        if (!box) {
            box = PackageIndex::Box{at, at};
            continue;
        }
        box->min = Vector(std::min(box->min.x, at.x), std::min(box->min.y, at.y), std::min(box->min.z, at.z));
        box->max = Vector(std::max(box->max.x, at.x), std::max(box->max.y, at.y), std::max(box->max.z, at.z));
    }
}

}  // namespace

PackageIndex::PackageIndex(const ZipArchiveEx& archive, const std::string& name, bool verbose) {
    uint32_t rows = 0;
    while (archive.hasMember(member::vertexBuffer(rows, 0))) ++rows;
    progress(verbose, format("yLength=%u", rows));
    for (uint32_t y = 0; y < rows; ++y) {
        std::vector<bool>& cells = vertices_.emplace_back();
        for (uint32_t x = 0;; ++x) {
            const std::string buffer = member::vertexBuffer(y, x);
            if (!archive.hasMember(buffer)) break;
            // An empty cell keeps its member: the header without vertices.
            cells.push_back(archive.memberSize(buffer) > member::headerBytes);
        }
        progress(verbose, format("y=%u xLength=%zu", y, cells.size()));
    }

    if (archive.hasMember(member::skeletonBones)) {
        skeleton_.emplace(
            Skeleton::fromMembers(smallMember(archive, member::skeletonBones, kMaxBones * kBoneRecordBytes),
                                  smallMember(archive, member::skeletonRelations, kMaxBones * kRelationBytes)));
        progress(verbose, "loaded skeleton_bones");
    } else {
        progress(verbose, "not found skeleton_bones");
    }

    std::vector<std::string> motionNames;
    while (archive.hasMember(member::motionMatrix(static_cast<uint32_t>(motionNames.size()))))
        motionNames.push_back(member::motionMatrix(static_cast<uint32_t>(motionNames.size())));
    if (!motionNames.empty()) {
        // Skinning walks the skeleton from every bone to the root, and the shader indexes
        // one matrix per bone: a package whose motions and skeleton disagree cannot be
        // drawn, so it is refused here rather than drawn wrongly. Each motion is judged by
        // its frame count and size before it is inflated, so a motion that cannot fit the
        // skeleton costs no memory.
        if (!skeleton_) throw Error(name + " has motions but no skeleton");
        const size_t bones = skeleton_->bones().size();
        for (const std::string& motion : motionNames) {
            const std::vector<uint8_t> head = archive.getMemberHead(motion, 4);
            if (head.size() < 4) continue;  // the record's own reader reports it
            const uint32_t frames = wordAt(head, 0);
            const uint32_t motionBones = MotionMatrix::boneLengthOf(archive.memberSize(motion), frames);
            if (frames != 0 && motionBones != bones)
                throw Error(format("%s has %u bones, the skeleton %zu", motion.c_str(), motionBones, bones));
        }
        for (const std::string& motion : motionNames) {
            if (verbose) {
                std::printf("load %s...", motion.c_str());
                std::fflush(stdout);
            }
            motions_.emplace_back(archive.getMember(motion), true);
            progress(verbose, "loaded " + motion);
        }
    }

    if (rows > 0)
        for (uint32_t x = 0; x < vertices_[0].size(); ++x)
            if (vertices_[0][x]) addPositions(archive, member::vertexBuffer(0, x), restBox_);
}

uint32_t PackageIndex::columns(uint32_t row) const {
    if (row >= rows()) throw Error(format("row %u is out of range (%u rows)", row, rows()));
    return static_cast<uint32_t>(vertices_[row].size());
}

bool PackageIndex::hasVertices(uint32_t row, uint32_t column) const {
    return row < vertices_.size() && column < vertices_[row].size() && vertices_[row][column];
}

}  // namespace moriva
