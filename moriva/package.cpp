/*
 * Converts the bone matrices of one motion between a flat table in memory and little-endian member
 * bytes. A table is either sized by its two counts and filled through `set`, or rebuilt from a
 * member, and `toBytes` writes the form that the reading constructor takes. Reads and `set` share
 * the range check in `at`.
 */
#include "package.h"

#include <cstdio>
#include <cstring>

#include "error.h"

namespace moriva {

namespace {

constexpr size_t kMatrixBytes = 64;

void appendWord(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// The casts come before the shifts because a byte promotes to a signed int, where a top byte of
// 128 or more shifted by 24 would not fit.
uint32_t readWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

MotionMatrix::MotionMatrix(uint32_t boneLength, uint32_t frameLength)
    : boneLength_(boneLength),
      frameLength_(frameLength),
      matrices_(static_cast<size_t>(boneLength) * frameLength * 3, zero()) {}

MotionMatrix::MotionMatrix(const std::vector<uint8_t>& member, bool verbose) {
    if (verbose) {
        std::puts("MotionMatrix.this");
        std::fflush(stdout);
    }
    if (member.size() < 4) throw Error(format("motion matrix member of %zu bytes has no frame count", member.size()));
    frameLength_ = readWord(member.data());
    // Only whole bones count: with 5 frames, a member of 1924 bytes holds 30 matrices, 6 per
    // frame, so 2 bones. Without frames the count keeps its initial 0.
    if (frameLength_ != 0) boneLength_ = static_cast<uint32_t>((member.size() - 4) / kMatrixBytes / frameLength_ / 3);
    if (verbose) {
        std::printf("frameLength=%u boneLength=%u\n", frameLength_, boneLength_);
        std::fflush(stdout);
    }
    const size_t count = static_cast<size_t>(boneLength_) * frameLength_ * 3;
    matrices_.resize(count);
    const uint8_t* p = member.data() + 4;
    for (Matrix& m : matrices_) {
        for (float& f : m.m) {
            const uint32_t word = readWord(p);
            std::memcpy(&f, &word, sizeof f);
            p += 4;
        }
    }
}

void MotionMatrix::set(uint32_t bone, uint32_t frame, const Matrix& a, const Matrix& b, const Matrix& c) {
    // Called for its exception alone: a bad index throws before any of the three matrices is
    // written.
    at(frame, bone, 0);  // range check
    const size_t base = (static_cast<size_t>(frame) * boneLength_ + bone) * 3;
    matrices_[base] = a;
    matrices_[base + 1] = b;
    matrices_[base + 2] = c;
}

const Matrix& MotionMatrix::at(uint32_t frame, uint32_t bone, uint32_t which) const {
    if (frame >= frameLength_ || bone >= boneLength_)
        throw Error(format("motion matrix frame %u bone %u outside %u frames of %u bones", frame, bone, frameLength_,
                           boneLength_));
    return matrices_[(static_cast<size_t>(frame) * boneLength_ + bone) * 3 + which];
}

std::vector<uint8_t> MotionMatrix::toBytes() const {
    std::vector<uint8_t> out;
    out.reserve(4 + matrices_.size() * kMatrixBytes);
    appendWord(out, frameLength_);
    for (const Matrix& m : matrices_)
        for (float f : m.m) {
            uint32_t word;
            std::memcpy(&word, &f, sizeof word);
            appendWord(out, word);
        }
    return out;
}

}  // namespace moriva
