// The thumbnails of saves: the window's picture sampled down to 256 x 256 pixels, taken
// once everything else of a frame has been drawn.
//
// Threads: the `PngSaver` is made by the application window under a `SceneLock`; a
// capture is asked for under the scene mutex (by either thread) and served in the
// saver's draw on the window thread, which hands the pixels to the asker's callback there.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "widgets.h"

namespace player {

// 256 x 256 pixels sampled (nearest) from a `width` x `height` picture, rows from the top.
std::vector<uint32_t> thumbnail(const std::vector<uint32_t>& picture, uint32_t width, uint32_t height);

// Takes the thumbnails: in the frame after a `capture`, once everything else of that frame
// has been drawn (its depth puts it last), it samples the back buffer and calls back.
class PngSaver : public Control {
public:
    static constexpr uint32_t thumbnailSize = 256;
    // Called on the window thread with the scene mutex held; it may change the tree.
    using Taken = std::function<void(const std::vector<uint32_t>& thumbnail)>;

    // Takes the window's size once (application thread).
    PngSaver(Key key, zek::WindowResource& window);
    void capture(Taken taken) { pending_.push_back(std::move(taken)); }
    void draw() override;
    // A thumbnail is due in the next frame.
    bool animates() const override { return !pending_.empty(); }

protected:
    void build() override;

private:
    uint32_t width_;
    uint32_t height_;
    std::vector<Taken> pending_;
};

}  // namespace player
