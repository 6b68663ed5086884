// makescenes: paints the stage pictures of the test scenario from code.
//
//   test0.png     a sunny meadow under a blue sky (1024 x 768)
//   test1.png     a moonlit lake between mountains (1024 x 768)
//   effect.png    a strip of four sparkle frames, 64 x 64 each (256 x 64)
//   toonbase.png  the toon ramp: a shadow band and a light band (256 x 4)
//
// Usage: makescenes <output directory>. Everything is deterministic, so the committed
// pictures in assets/ can be made again byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "canvas.h"

namespace {

// The stage pictures have the sample window's shape (800 x 600), so that a background that
// covers the window shows all of them.
constexpr int kWidth = 1024, kHeight = 768;

using canvas::Color;
using canvas::disc;
using canvas::Image;
using canvas::mix;
using canvas::smoothstep;

// Smooth value noise over a lattice, summed over octaves.
class Noise {
public:
    explicit Noise(uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0, 1);
        for (float& v : lattice_) v = unit(random);
    }

    float fbm(float x, float y, int octaves) const {
        float sum = 0, amplitude = 0.5f, total = 0;
        for (int i = 0; i < octaves; ++i) {
            sum += amplitude * value(x, y);
            total += amplitude;
            x *= 2.03f;
            y *= 2.03f;
            amplitude *= 0.5f;
        }
        return sum / total;
    }

private:
    static constexpr int kSize = 256;

    float corner(int x, int y) const { return lattice_[static_cast<size_t>((x & (kSize - 1)) + (y & (kSize - 1)) * kSize)]; }

    float value(float x, float y) const {
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        const float fx = smoothstep(0, 1, x - static_cast<float>(ix)), fy = smoothstep(0, 1, y - static_cast<float>(iy));
        const float top = corner(ix, iy) + (corner(ix + 1, iy) - corner(ix, iy)) * fx;
        const float bottom = corner(ix, iy + 1) + (corner(ix + 1, iy + 1) - corner(ix, iy + 1)) * fx;
        return top + (bottom - top) * fy;
    }

    std::vector<float> lattice_ = std::vector<float>(kSize * kSize);
};

// Day: sky, sun, clouds, two rows of hills and a meadow with flowers.
Image meadow() {
    const int width = kWidth, height = kHeight;
    Image image(width, height);
    const Noise noise(7);
    const float horizon = 0.6f;
    const Color skyTop{0.22f, 0.47f, 0.88f}, skyLow{0.72f, 0.87f, 0.99f};
    const Color sunColor{1.0f, 0.96f, 0.78f};
    const float sunX = 0.76f, sunY = 0.2f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / width, v = (static_cast<float>(y) + 0.5f) / height;
            Color c = mix(skyTop, skyLow, v / horizon);
            const float sunDistance = std::hypot(u - sunX, v - sunY);
            c = mix(c, sunColor, 0.55f * std::exp(-sunDistance * 9));  // glow
            const float cloud = noise.fbm(u * 5, v * 11, 5);
            const float cloudiness = smoothstep(0.52f, 0.7f, cloud) * smoothstep(horizon, 0.1f, v);
            c = mix(c, Color{1, 1, 1}, cloudiness * 0.9f);
            image.at(x, y) = c;
        }
    disc(image, sunX * width, sunY * height, 46, sunColor);

    auto hills = [&](float base, float amplitude, float frequency, float phase, const Color& top, const Color& bottom,
                     uint32_t seed) {
        const Noise grass(seed);
        for (int x = 0; x < width; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / width;
            const float ridge = base - amplitude * (0.6f * std::sin(u * frequency + phase) +
                                                    0.4f * std::sin(u * frequency * 2.3f + phase * 1.7f));
            for (int y = static_cast<int>(ridge * height); y < height; ++y) {
                const float v = (static_cast<float>(y) + 0.5f) / height;
                const float depth = (v - ridge) / (1 - ridge);
                Color c = mix(top, bottom, depth);
                const float texture = grass.fbm(u * 40, v * 90, 3);
                c = mix(c, Color{c.r * 0.82f, c.g * 0.9f, c.b * 0.8f}, smoothstep(0.45f, 0.75f, texture));
                // The sun lights the crest.
                c = mix(c, Color{0.85f, 0.95f, 0.55f}, 0.35f * std::exp(-(v - ridge) * height / 6));
                image.blend(x, y, c);
            }
        }
    };
    hills(horizon, 0.05f, 5.0f, 0.7f, Color{0.45f, 0.66f, 0.55f}, Color{0.36f, 0.58f, 0.42f}, 11);
    hills(horizon + 0.09f, 0.06f, 3.4f, 2.1f, Color{0.46f, 0.76f, 0.32f}, Color{0.24f, 0.55f, 0.2f}, 12);

    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0, 1);
    const Color petals[] = {{1.0f, 0.55f, 0.7f}, {1.0f, 0.92f, 0.35f}, {1, 1, 1}, {0.75f, 0.6f, 1.0f}};
    for (int i = 0; i < 420; ++i) {
        const float v = 0.78f + 0.22f * std::pow(unit(random), 0.7f);
        const float u = unit(random);
        const float radius = 1.5f + 5.0f * (v - 0.78f) / 0.22f;
        const Color& petal = petals[static_cast<size_t>(unit(random) * 4) % 4];
        disc(image, u * width, v * height, radius, petal);
        disc(image, u * width, v * height, radius * 0.35f, Color{1.0f, 0.8f, 0.2f});
    }
    return image;
}

// Night: stars, the moon, mountains and their reflection in a lake.
Image moonlitLake() {
    const int width = kWidth, height = kHeight;
    Image image(width, height);
    const float horizon = 0.62f;
    const Color skyTop{0.03f, 0.04f, 0.16f}, skyLow{0.36f, 0.22f, 0.46f};
    const float moonX = 0.27f, moonY = 0.22f;
    const Color moonColor{1.0f, 0.97f, 0.85f};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / width, v = (static_cast<float>(y) + 0.5f) / height;
            Color c = mix(skyTop, skyLow, std::pow(v / horizon, 1.6f));
            c = mix(c, Color{0.6f, 0.6f, 0.8f}, 0.35f * std::exp(-std::hypot(u - moonX, v - moonY) * 7));
            image.at(x, y) = c;
        }
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int i = 0; i < 900; ++i) {
        const float u = unit(random), v = unit(random) * horizon * 0.95f;
        const float brightness = 0.35f + 0.65f * unit(random) * unit(random);
        const float radius = brightness > 0.8f ? 1.6f : 0.9f;
        disc(image, u * width, v * height, radius, Color{0.9f, 0.92f, 1.0f, brightness});
    }
    // A crescent: the moon's disc without the part a second, shifted disc covers.
    const float moonRadius = 58, shadowX = (moonX + 0.028f) * width, shadowY = (moonY - 0.014f) * height;
    for (int y = static_cast<int>(moonY * height - 64); y < static_cast<int>(moonY * height + 64); ++y)
        for (int x = static_cast<int>(moonX * width - 64); x < static_cast<int>(moonX * width + 64); ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            const float lit = std::clamp(moonRadius - std::hypot(px - moonX * width, py - moonY * height) + 0.5f, 0.0f, 1.0f);
            const float shade = std::clamp(52 - std::hypot(px - shadowX, py - shadowY) + 0.5f, 0.0f, 1.0f);
            image.blend(x, y, moonColor, lit * (1 - shade));
        }

    const Noise rock(21);
    auto mountains = [&](float base, float rise, float frequency, float phase, const Color& color) {
        for (int x = 0; x < width; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / width;
            const float peak = base - rise * (0.55f + 0.45f * std::sin(u * frequency + phase)) *
                                          (0.6f + 0.8f * rock.fbm(u * 6 + phase, 0.5f, 4));
            for (int y = std::max(0, static_cast<int>(peak * height)); y < static_cast<int>(horizon * height); ++y) {
                const float v = (static_cast<float>(y) + 0.5f) / height;
                image.blend(x, y, mix(color, Color{color.r * 0.6f, color.g * 0.6f, color.b * 0.7f},
                                      (v - peak) / (horizon - peak + 1e-3f)));
            }
        }
    };
    mountains(horizon, 0.2f, 7.0f, 1.3f, Color{0.16f, 0.14f, 0.3f});
    mountains(horizon, 0.1f, 11.0f, 4.0f, Color{0.08f, 0.08f, 0.2f});

    // The lake mirrors what stands above the horizon, darker and rippled.
    const Noise ripple(9);
    const int horizonRow = static_cast<int>(horizon * height);
    for (int y = horizonRow; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / width, v = (static_cast<float>(y) + 0.5f) / height;
            const float wave = (ripple.fbm(u * 8, v * 120, 3) - 0.5f) * 18;
            const int sx = std::clamp(x + static_cast<int>(wave), 0, width - 1);
            const int sy = std::clamp(2 * horizonRow - y, 0, height - 1);
            Color c = image.at(sx, sy);
            c = mix(c, Color{0.02f, 0.03f, 0.1f}, 0.35f + 0.4f * (v - horizon) / (1 - horizon));
            // The moon's streak of light on the water.
            const float streak = std::exp(-std::pow((u - moonX) * 14, 2)) * smoothstep(0.55f, 0.75f, ripple.fbm(u * 30, v * 200, 2));
            c = mix(c, moonColor, 0.6f * streak);
            image.at(x, y) = c;
        }
    return image;
}

// Four frames of a sparkle that bursts out and fades: rays, a ring and a bright core.
Image sparkleStrip() {
    const int frame = 64, frames = 4;
    Image image(frame * frames, frame);
    for (int y = 0; y < frame; ++y)
        for (int x = 0; x < frame * frames; ++x) image.at(x, y) = Color{1, 1, 1, 0};
    for (int k = 0; k < frames; ++k) {
        const float t = (static_cast<float>(k) + 1) / frames;  // 0.25 .. 1
        const float fade = 1 - 0.75f * t * t;
        const float rayLength = 10 + 20 * t;
        const float ringRadius = 6 + 22 * t;
        for (int y = 0; y < frame; ++y)
            for (int x = 0; x < frame; ++x) {
                const float dx = static_cast<float>(x) + 0.5f - frame / 2.0f, dy = static_cast<float>(y) + 0.5f - frame / 2.0f;
                const float r = std::hypot(dx, dy);
                const float angle = std::atan2(dy, dx);
                const float rays = std::pow(std::fabs(std::cos(2 * angle)), 10.0f) * smoothstep(rayLength, 0, r) +
                                   0.7f * std::pow(std::fabs(std::cos(2 * angle + 0.785f)), 16.0f) *
                                       smoothstep(rayLength * 0.65f, 0, r);
                const float ring = std::exp(-std::pow((r - ringRadius) / 2.5f, 2));
                const float core = std::exp(-r * r / (30 * (1.2f - t)));
                const float alpha = std::clamp((rays + ring + core) * fade, 0.0f, 1.0f);
                const Color tint = mix(mix(Color{1.0f, 0.85f, 0.3f}, Color{0.5f, 0.8f, 1.0f}, r / 32), Color{1, 1, 1}, core);
                image.at(k * frame + x, y) = Color{tint.r, tint.g, tint.b, alpha};
            }
    }
    return image;
}

// The toon ramp, looked up by how much a surface faces the light (0 away, 0.5 edge-on,
// 1 facing): a cool shadow band, a narrow soft edge and a full light band. The edge sits
// well below the middle: under the default light, straight from above, a surface facing
// the camera is edge-on to the light and must be lit; only what turns downwards by more
// than about 20 degrees falls into the shadow.
Image toonRamp() {
    Image image(256, 4);
    const Color shadow{0.58f, 0.56f, 0.7f}, light{1, 1, 1};
    for (int x = 0; x < 256; ++x) {
        const float u = (static_cast<float>(x) + 0.5f) / 256;
        const Color c = mix(shadow, light, smoothstep(0.31f, 0.35f, u));
        for (int y = 0; y < 4; ++y) image.at(x, y) = c;
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makescenes <output directory>\n");
        return 1;
    }
    const std::string dir = argv[1];
    const struct {
        const char* name;
        Image (*paint)();
    } pictures[] = {{"test0.png", meadow}, {"test1.png", moonlitLake}, {"effect.png", sparkleStrip},
                    {"toonbase.png", toonRamp}};
    for (const auto& picture : pictures) {
        const std::string path = dir + "/" + picture.name;
        if (!picture.paint().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
