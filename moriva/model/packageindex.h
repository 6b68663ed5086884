// What a model package holds, read once from one opened archive when a model is put on
// stage: the cell grid and which cells have any vertex, whether it is drawn skinned, the
// skeleton, every motion, and the rest-pose box of the body. Whoever draws the model asks the
// index, never the archive: nothing here is looked up by name after the index is made.
//
// Threads: made on whichever thread loads the model (never the window thread, which would
// stall its frames on the inflating), then read only; it keeps no reference to the archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/math.h"
#include "model/skeleton.h"
#include "package/package.h"

namespace moriva {

class ZipArchiveEx;

class PackageIndex {
public:
    // An axis-aligned box in model units (w of both corners 0).
    struct Box {
        Vector min, max;
    };

    // Reads the index of `archive`; `name` (UTF-8) names the package in errors. Rows count
    // while vertex_buffer[y][0] exists, the columns of a row while vertex_buffer[y][x] does;
    // motions count from motion_matrix[0] up to the first gap. A package with motions must
    // have a skeleton whose bone count every motion shares, judged before any motion is
    // inflated. `verbose` writes the progress lines of the loading ("yLength=%u", "y=%u
    // xLength=%u", "loaded skeleton_bones" or "not found skeleton_bones", and "load
    // <motion>..." / "loaded <motion>" around each motion); every motion read writes its
    // record's own two lines in any case.
    PackageIndex(const ZipArchiveEx& archive, const std::string& name, bool verbose);

    uint32_t rows() const { return static_cast<uint32_t>(vertices_.size()); }
    // The cells of a row; an `Error` for a row outside the grid.
    uint32_t columns(uint32_t row) const;
    // Whether the cell's vertex buffer holds any vertex (its member is longer than the
    // header); false for a cell outside the grid.
    bool hasVertices(uint32_t row, uint32_t column) const;
    // Drawn with the skinning program: the package has a motion (and so a skeleton).
    bool skinned() const { return !motions_.empty(); }
    const std::optional<Skeleton>& skeleton() const { return skeleton_; }
    const std::vector<MotionMatrix>& motions() const { return motions_; }
    // The box around the body's vertices (row 0) as stored, before any motion moves them, in
    // model units; none when the body has no vertex.
    const std::optional<Box>& restBox() const { return restBox_; }

private:
    std::vector<std::vector<bool>> vertices_;  // per row, per cell: has a vertex
    std::optional<Skeleton> skeleton_;
    std::vector<MotionMatrix> motions_;
    std::optional<Box> restBox_;
};

}  // namespace moriva
