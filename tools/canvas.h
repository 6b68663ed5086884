// A small floating-point RGBA canvas for the asset generators: colours, blending with
// coverage for anti-aliased shapes, and saving through the PNG writer library.
//
// Everything here is deterministic, so the committed pictures in assets/ can be made again
// byte for byte.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pngwriter.h"

namespace canvas {

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};

inline Color mix(const Color& x, const Color& y, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

inline float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

class Image {
public:
    Image(int width, int height) : width_(width), height_(height), pixels_(static_cast<size_t>(width * height)) {}

    int width() const { return width_; }
    int height() const { return height_; }
    Color& at(int x, int y) { return pixels_[static_cast<size_t>(y * width_ + x)]; }

    // Paints over the pixel with the colour's alpha.
    void blend(int x, int y, const Color& c, float coverage = 1) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        Color& p = at(x, y);
        p = mix(p, Color{c.r, c.g, c.b, 1}, c.a * coverage);
    }

    bool save(const std::string& path) const {
        std::vector<uint32_t> words(pixels_.size());
        for (size_t i = 0; i < pixels_.size(); ++i) {
            const Color& c = pixels_[i];
            auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
            words[i] = byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | byte(c.a) << 24;
        }
        return writePngWriter(path.c_str(), words.data(), width_, height_) == 0;
    }

private:
    int width_, height_;
    std::vector<Color> pixels_;
};

// A filled disc with an anti-aliased rim.
inline void disc(Image& image, float cx, float cy, float radius, const Color& c) {
    for (int y = static_cast<int>(cy - radius - 2); y <= static_cast<int>(cy + radius + 2); ++y)
        for (int x = static_cast<int>(cx - radius - 2); x <= static_cast<int>(cx + radius + 2); ++x) {
            const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
            image.blend(x, y, c, std::clamp(radius - d + 0.5f, 0.0f, 1.0f));
        }
}

}  // namespace canvas
