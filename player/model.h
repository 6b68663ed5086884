// Model playback: one model package (.mrv) opened for display, its motion cursor and the
// playback rule of the model box.
//
// A `Model` opens its package once, when it is made, and reads its index (package index):
// the cells, which of them have vertices, the skeleton, every motion and the rest-pose box.
// Vertex buffers and textures stay in the package and reach the window by member path
// ("<package>\vertex_buffer[y][x]"), loaded by the framework on first use; drawing asks
// the index, never the archive cache. Drawing sends render state, uniforms (the light, the
// toon ramp, the model's "alpha") and one draw per visible cell: "toon" for a package
// without motion, "smesh_toon" with one "matrixArray" entry per bone for a package with
// motion.
//
// Threads: a model is made on the scenario thread, by its model box. From then on the
// window thread draws it (the box's `draw`, or `execute` when it is registered as a
// terminable command) and advances its motion cursor, in both cases with the window's
// scene mutex held. The scenario thread changes the matrices, the light, the visibility
// bits, the motion and the bone overrides, and reads anything of the model, only while
// it holds a `SceneLock` on the window. The model takes no lock of its own: every field
// is guarded by the scene mutex. `Subset` handles and the motion cursor are views on the
// model's fields and follow the same rule. Loading reads the package through the archive
// cache, which has its own lock, and belongs off the window thread: the model box takes a
// model made beforehand.
//
// The model holds its package's archive for as long as it lives (see `archive_`).
//
// Indices the model is asked about are checked: a motion, frame, bone or cell outside the
// package is an `Error`, never a read past the end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/math.h"
#include "model/motionmatrix.h"
#include "model/packageindex.h"
#include "model/skeleton.h"
#include "package/package.h"
#include "wr.h"

namespace player {

using moriva::Matrix;
using moriva::Vector;

// A view on one cell's visibility bit. It refers to its model and must not outlive it.
class Subset {
public:
    virtual ~Subset() = default;
    // The cell's bit; `Error` "Subset[y][x] is null" for a cell outside the grid.
    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool exists() const = 0;
};

// The playback cursor: a motion index and a frame index. Setting them is not checked;
// `isEnd` is how the model box learns that an index ran out of range.
class MotionIterator {
public:
    virtual ~MotionIterator() = default;
    virtual uint32_t frame() const = 0;
    virtual void setFrame(uint32_t frame) = 0;
    virtual uint32_t motion() const = 0;
    virtual void setMotion(uint32_t motion) = 0;
    // True when the motion index is past the model's motions or the frame index past the
    // current motion's frames.
    virtual bool isEnd() const = 0;
    // The current motion's frames; an `Error` when the motion index is out of range.
    virtual uint32_t frameLength() const = 0;
    virtual uint32_t motionLength() const = 0;
    virtual void next() = 0;
    // Wraps below 0 as an unsigned value.
    virtual void previous() = 0;
};

class _Model {
public:
    virtual ~_Model() = default;
    virtual void setAlive(bool alive) = 0;
    virtual void setModelView(const Matrix& m) = 0;
    virtual void setProjection(const Matrix& m) = 0;
    // The direction the light travels, in the model's own coordinates.
    virtual void setLightDirection(const Vector& direction) = 0;
    // A new handle on cell (y, x); the cell is checked when the handle is used.
    virtual std::unique_ptr<Subset> subset(uint32_t y, uint32_t x) = 0;
    // The subsets of row y; an `Error` for a row outside the grid.
    virtual uint32_t xLength(uint32_t y) const = 0;
    virtual uint32_t yLength() const = 0;
    // The playback cursor; null for a package without motion.
    virtual MotionIterator* motionIterator() = 0;
    virtual bool hasMotion() const = 0;
    virtual uint32_t motionLength() const = 0;
    virtual bool hasSkeleton() const = 0;
    virtual uint32_t boneLength() const = 0;
    // The pose of a bone at the cursor's frame, without overrides.
    virtual moriva::Bone bone(uint32_t index) const = 0;
    // Overrides the bone's skinning matrix with the one that carries the rest bone onto
    // `pose`, until the cursor moves to another frame or motion.
    virtual void setBone(uint32_t index, const moriva::_Bone& pose) = 0;
    // Points the bone at `target`, its side towards `up`, keeping its head and lengths.
    virtual void aimBone(uint32_t index, const Vector& target, const Vector& up) = 0;
};

class Model : public _Model, public zek::TerminableCommand {
public:
    // The program the packages without motion are drawn with.
    static const std::u32string staticShader;
    // The program the packages with motion are drawn with; its "matrixArray" holds
    // `maxShaderBones` matrices, as many as a stored skeleton can have bones.
    static const std::u32string skinnedShader;
    static constexpr uint32_t maxShaderBones = 256;
    // The toon ramp, a file beside the program bound as the second texture.
    static const std::u32string toonTexture;

    // Opens the package at `path` (UTF-32). Fails with "file name?" followed by the path
    // when there is no such file, and with the reader's `Error` for a malformed package.
    // A package with motions must have a skeleton whose bone count every motion shares.
    // `verbose` writes the progress lines of the loading; every motion read writes its
    // record's own two lines in any case. `fresh` reads the file as it is now, leaving the
    // archive cache (which the drawing of the models on stage reads from) alone.
    Model(const std::u32string& path, bool verbose, bool fresh = false);
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    void setAlive(bool alive) override { alive_ = alive; }
    void setModelView(const Matrix& m) override { modelView_ = m; }
    void setProjection(const Matrix& m) override { projection_ = m; }
    void setLightDirection(const Vector& direction) override { lightDirection_ = direction; }
    std::unique_ptr<Subset> subset(uint32_t y, uint32_t x) override;
    uint32_t xLength(uint32_t y) const override;
    uint32_t yLength() const override { return static_cast<uint32_t>(visibility_.size()); }
    MotionIterator* motionIterator() override { return iterator_.get(); }
    bool hasMotion() const override { return !package_.motions().empty(); }
    uint32_t motionLength() const override { return static_cast<uint32_t>(package_.motions().size()); }
    bool hasSkeleton() const override { return package_.skeleton().has_value(); }
    uint32_t boneLength() const override;
    moriva::Bone bone(uint32_t index) const override;
    void setBone(uint32_t index, const moriva::_Bone& pose) override;
    void aimBone(uint32_t index, const Vector& target, const Vector& up) override;

    // Draws one frame on the window thread: every visible cell whose vertex buffer has
    // any vertex, static or skinned.
    void execute(zek::WrLayers& resources) override;
    bool isAlive() override { return alive_; }

    const std::u32string& path() const { return path_; }
    const Matrix& modelView() const { return modelView_; }
    const Matrix& projection() const { return projection_; }
    const Vector& lightDirection() const { return lightDirection_; }
    const std::vector<moriva::MotionMatrix>& motions() const { return package_.motions(); }
    // What the package holds, read when the model was made.
    const moriva::PackageIndex& package() const { return package_; }
    // The box around the body's vertices at rest, in model units (none without vertices).
    const std::optional<moriva::PackageIndex::Box>& restBox() const { return package_.restBox(); }
    // Its corners; both 0 for a package whose body has no vertex.
    Vector restLow() const { return restBox() ? restBox()->min : Vector(); }
    Vector restHigh() const { return restBox() ? restBox()->max : Vector(); }
    // How opaque the model is drawn, 0 .. 1 (1 when made).
    float alpha = 1;
    // The skinning matrix of a bone: A * B * C of the bone, then B * C of every ancestor
    // (the bone chain of the whole frame).
    Matrix boneMatrix(uint32_t motion, uint32_t frame, uint32_t bone) const;
    // The "matrixArray" of the cursor's frame: every bone's matrix, overrides applied.
    std::vector<Matrix> skinningMatrices();
    // The members a cell is drawn from.
    std::u32string vertexBufferPath(uint32_t y, uint32_t x) const;
    std::u32string texturePath(uint32_t y, uint32_t x) const;

private:
    friend class Subset_;

    // The bit of an existing cell; "Subset[y][x] is null" otherwise.
    std::vector<bool>::reference bit(uint32_t y, uint32_t x);
    const moriva::Skeleton& skeleton() const;
    const moriva::MotionMatrix& motionAt(uint32_t motion) const;
    // The motion, checked to have the frame.
    const moriva::MotionMatrix& motionWithFrame(uint32_t motion, uint32_t frame) const;
    // The cursor; "has no motion" for a package without one.
    MotionIterator& cursor() const;
    // Forgets the overrides once the cursor has moved on.
    void refreshOverrides();
    bool drawable(uint32_t y, uint32_t x) const;

    std::u32string path_;
    std::string pathUtf8_;
    // The window loads the cells' vertex buffers and textures by member path, through the
    // archive cache, which keeps an archive only while somebody holds it: the model holds its
    // own, so those loads inflate what is in memory and never read the file, and the package
    // leaves memory with the model.
    std::shared_ptr<const moriva::ZipArchiveEx> archive_;
    moriva::PackageIndex package_;
    std::vector<std::vector<bool>> visibility_;
    std::optional<moriva::BoneChain> chain_;  // with the motions
    bool alive_ = true;
    Matrix modelView_;
    Matrix projection_;
    Vector lightDirection_{0, -1, 0, 0};
    std::unique_ptr<MotionIterator> iterator_;
    std::map<uint32_t, Matrix> overrides_;
    uint32_t cachedFrame_ = 0;
    uint32_t cachedMotion_ = 0;
    // Member paths, made once: the drawing names them every frame.
    std::vector<std::vector<std::u32string>> vertexBufferPaths_;
    std::vector<std::vector<std::u32string>> texturePaths_;
};

class Subset_ : public Subset {
public:
    Subset_(Model& model, uint32_t y, uint32_t x) : model_(model), y_(y), x_(x) {}
    bool isVisible() const override;
    void setVisible(bool visible) override;
    bool exists() const override;

private:
    Model& model_;
    uint32_t y_, x_;
};

class MotionIterator_ : public MotionIterator {
public:
    explicit MotionIterator_(const Model& model) : model_(model) {}
    uint32_t frame() const override { return frame_; }
    void setFrame(uint32_t frame) override { frame_ = frame; }
    uint32_t motion() const override { return motion_; }
    void setMotion(uint32_t motion) override { motion_ = motion; }
    bool isEnd() const override;
    uint32_t frameLength() const override;
    uint32_t motionLength() const override { return model_.motionLength(); }
    void next() override { ++frame_; }
    void previous() override { --frame_; }

private:
    const Model& model_;
    uint32_t frame_ = 0;
    uint32_t motion_ = 0;
};

// The model box's playback, once per drawn frame before the model draws: one frame on;
// past the end, the queued motion (when one is queued, >= 0) takes over and the queue is
// cleared, and in any case the frame goes back to 0. A motion thus loops until another is
// queued or started; the first frame shown after a start is frame 1. Nothing happens for a
// model without motion.
void advanceMotion(_Model& model, int32_t& queuedMotion);

// Starts a motion at frame 0 and clears the queue. A model without motion, or a motion it
// does not have, is an `Error`.
void startMotion(_Model& model, int32_t& queuedMotion, uint32_t motion);

}  // namespace player
