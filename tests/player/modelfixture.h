// Model packages for the playback tests, written by the real converter from small model and
// motion files made here (or re-packed from such a package with our own archive writer),
// and the stage files a window needs to draw them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/math.h"

namespace modeltest {

// The static package: row 0 holds a red textured square (-50 .. 50 in x and y, z = 0,
// cell [0][0]), an empty cell [0][1] (its texture serves only hidden objects: an 8-byte
// member) and a green untextured square at (-90 .. -70, 60 .. 80) (cell [0][2]); row 1
// holds a blue textured square at (60 .. 80, -10 .. 10) ([1][0]) and a green one at
// (-80 .. -60, -10 .. 10) ([1][1]), both hidden at first. Every face looks at +z.
std::string writeStaticPackage(const std::string& dir);

// The two-bone rig: bone 0 from (0, 0, 0) to (0, 40, 0), bone 1 from there to (0, 80, 0),
// both with their side towards +x; a red square (-10 .. 10, 2 .. 36) follows bone 0, a green
// one (-10 .. 10, 44 .. 78) bone 1. Its motions, every one holding bone 0 at rest:
//   0 "bend"   3 frames: bone 1 turns about +z through its head, 0, 45 and 90 degrees;
//   1 "still"  2 frames at rest;
//   2 "back"   4 frames: bone 1 turns the other way, 0 to -90 degrees.
std::string writeRigPackage(const std::string& dir);
// The rig's model and motion files as the converter reads them (for the in-process checks).
std::string rigModelText();
std::string rigMotionText();
extern const moriva::Vector rigHinge;  // the head of bone 1

// Row 0 a red square, row 1 one item, row 2 a morph of ten subsets side by side.
std::string writeMorphPackage(const std::string& dir);

// Copies a package member by member into a new archive (our package writer); `keep` sees
// each member and may change its bytes or drop it (false). Members `extra` are added.
using MemberFilter = std::function<bool(const std::string& name, std::vector<uint8_t>& bytes)>;
void repack(const std::string& from, const std::string& to, const MemberFilter& keep,
            const std::vector<std::pair<std::string, std::vector<uint8_t>>>& extra = {});

// Copies the built stage's shaders, toon ramp and effect archive into `dir`.
void copyStage(const std::string& dir);

// Where a model point lands in a square window of `size` pixels: column and row (row 0 at
// the top) of p * modelView * projection.
struct PixelPoint {
    float column, row;
};
PixelPoint project(const moriva::Vector& p, const moriva::Matrix& modelView, const moriva::Matrix& projection,
                   uint32_t size);

}  // namespace modeltest
