/*
 * Samples the back buffer once per draw that has captures waiting and hands the same pixels to
 * each waiting callback.
 */
#include "png.h"

#include "base/error.h"

namespace player {

using moriva::Error;

std::vector<uint32_t> thumbnail(const std::vector<uint32_t>& picture, uint32_t width, uint32_t height) {
    constexpr uint32_t size = PngSaver::thumbnailSize;
    if (picture.size() < static_cast<size_t>(width) * height)
        throw Error(moriva::format("thumbnail: %zu pixels for a %ux%u picture", picture.size(), width, height));
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size);
    // The shift by 8 divides by 256, the thumbnail's size: at width 1280, column 255 reads 1280 *
    // 255 / 256 = 1275, still inside the row.
    for (uint32_t j = 0; j < size; ++j)
        for (uint32_t i = 0; i < size; ++i)
            pixels[static_cast<size_t>(j) * size + i] = picture[((height * j) >> 8) * width + ((width * i) >> 8)];
    return pixels;
}

PngSaver::PngSaver(Key key, zek::WindowResource& window)
    : Control(key), width_(window.width()), height_(window.height()) {}

void PngSaver::build() { depth += 20; }

void PngSaver::draw() {
    if (pending_.empty()) return;
    // Emptied before the callbacks run, so one that asks for another capture queues it for a later
    // draw.
    const std::vector<Taken> taking = std::move(pending_);
    pending_.clear();
    const std::vector<uint32_t> pixels = thumbnail(currentResources()->readBackBuffer(), width_, height_);
    for (const Taken& taken : taking) taken(pixels);
}

}  // namespace player
