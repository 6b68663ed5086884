// viewmodel: shows one model package in the player's window, the way a model box plays it
// (one motion frame per window frame), and writes screenshots of chosen frames.
//
// Usage: viewmodel <working directory> <package> [options]
//   Any folder: what it lacks of the player's own data (init.rj, input.rj, the shaders,
//   toonbase.png) comes from the installation or the build tree, as for the player. A
//   relative package path is taken from the directory viewmodel was started in.
// Options:
//   --motion N        the motion to play (default 0, for a package with motions)
//   --shots A,B,...   write a screenshot of the A-th, B-th ... drawn frame (default 1)
//   --out PREFIX      screenshot files PREFIX-<frame>.png (default "viewmodel")
//   --eye X,Y,Z       camera position    (default: the model's own camera,
//   --at X,Y,Z        camera target       eye 0,0,200 looking at the origin)
//   --light X,Y,Z     light direction (default 0,-1,0)
//   --show Y,X        shows subset (Y, X) too (may be repeated)
//   --fit             frames the whole model at rest, whatever its size: the camera looks
//                     at the middle of its box from in front, far enough for the box to
//                     fit the view, and the near and far planes are set around it (a
//                     model's own view ends at 1000, which a large model passes)
// It prints one line per screenshot: the file, the window frame and the motion frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/folders.h"
#include "base/unicode.h"
#include "model.h"
#include "pngwriter.h"
#include "window.h"

namespace {

using moriva::Matrix;
using moriva::Vector;

std::vector<float> numbers(const std::string& text) {
    std::vector<float> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) values.push_back(std::stof(item));
    return values;
}

Vector vector3(const std::string& text) {
    const std::vector<float> v = numbers(text);
    if (v.size() != 3) throw std::runtime_error("three numbers expected: " + text);
    return {v[0], v[1], v[2]};
}

struct Shot {
    uint64_t windowFrame = 0;
    uint32_t motionFrame = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// Draws a backdrop and the model once per frame, advancing the motion first as a model
// box does, and keeps the frames asked for. Runs on the window thread.
class Stage : public zek::TerminableCommand {
public:
    Stage(player::Model& model, std::vector<uint64_t> wanted) : model_(model), wanted_(std::move(wanted)) {}

    void execute(zek::WrLayers& r) override {
        r.depthTestWriting(false, false);
        r.cullingEnableFront(false, true);
        r.projection(moriva::identity());
        r.modelView(moriva::scaling(2, 2, 1));
        r.drawRectangle(Vector(0.25f, 0.27f, 0.32f, 1));
        player::advanceMotion(model_, queued_);
        model_.execute(r);
        ++frame_;
        for (const uint64_t w : wanted_)
            if (w == frame_) {
                Shot shot;
                shot.windowFrame = frame_;
                if (const player::MotionIterator* it = model_.motionIterator()) shot.motionFrame = it->frame();
                shot.width = r.width();
                shot.height = r.height();
                shot.pixels = r.readBackBuffer();
                std::lock_guard lock(mutex_);
                shots_.push_back(std::move(shot));
            }
    }
    bool isAlive() override { return true; }

    std::vector<Shot> takeShots() {
        std::lock_guard lock(mutex_);
        return std::move(shots_);
    }

private:
    player::Model& model_;
    std::vector<uint64_t> wanted_;
    int32_t queued_ = -1;
    uint64_t frame_ = 0;
    std::mutex mutex_;
    std::vector<Shot> shots_;
};

int run(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: viewmodel <working directory> <package> [--motion N] [--shots A,B,...] "
                             "[--out PREFIX] [--eye X,Y,Z] [--at X,Y,Z] [--fit] [--light X,Y,Z] [--show Y,X]...\n");
        return 1;
    }
    const std::filesystem::path directory = argv[1];
    const std::filesystem::path package = std::filesystem::absolute(argv[2]);
    uint32_t motion = 0;
    std::vector<uint64_t> shots{1};
    std::filesystem::path out = std::filesystem::absolute("viewmodel");
    std::optional<Vector> eye, at, light;
    std::vector<std::vector<float>> shown;
    bool fit = false;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--fit") {
            fit = true;
            continue;
        }
        if (i + 1 >= argc) throw std::runtime_error(option + " needs a value");
        const std::string value = argv[++i];
        if (option == "--motion") motion = static_cast<uint32_t>(std::stoul(value));
        else if (option == "--shots") {
            shots.clear();
            for (const float f : numbers(value)) shots.push_back(static_cast<uint64_t>(f));
        } else if (option == "--out") out = std::filesystem::absolute(value);
        else if (option == "--eye") eye = vector3(value);
        else if (option == "--at") at = vector3(value);
        else if (option == "--light") light = vector3(value);
        else if (option == "--show") shown.push_back(numbers(value));
        else throw std::runtime_error("unknown option " + option);
    }

    std::filesystem::current_path(directory);
    // What the folder lacks of the player's own data comes from the installation.
    moriva::setDataFolder(moriva::installedDataFolder());
    player::Model model(moriva::toUtf32(package.string()), true);
    if (eye || at)
        model.setModelView(moriva::lookAtRH(eye.value_or(Vector(0, 0, 200)), at.value_or(Vector()), Vector(0, 1, 0)));
    if (fit) {
        if (eye || at) throw std::runtime_error("--fit sets the camera: it takes no --eye or --at");
        if (!model.restBox()) throw std::runtime_error("--fit: the package has no vertices to frame");
        const Vector low = model.restLow(), high = model.restHigh();
        const Vector middle = (low + high) * 0.5f;
        // The sphere round the box, seen in the 60° height of the model's view (narrower
        // than its width), with a little room about it.
        const float radius = std::max(moriva::length(Vector(high.x - low.x, high.y - low.y, high.z - low.z)) * 0.5f,
                                      1e-3f);
        const float fieldOfView = 1.0472f;
        const float distance = radius / std::sin(fieldOfView / 2) * 1.1f;
        model.setModelView(moriva::lookAtRH(Vector(middle.x, middle.y, middle.z + distance),
                                            Vector(middle.x, middle.y, middle.z), Vector(0, 1, 0)));
        model.setProjection(moriva::perspective(fieldOfView, 1.33333f, std::max(distance - radius * 1.5f, distance * 1e-3f),
                                                distance + radius * 1.5f));
    }
    if (light) model.setLightDirection(*light);
    for (const auto& cell : shown) {
        if (cell.size() != 2) throw std::runtime_error("--show takes Y,X");
        model.subset(static_cast<uint32_t>(cell[0]), static_cast<uint32_t>(cell[1]))->setVisible(true);
    }
    int32_t queued = -1;
    if (model.hasMotion()) player::startMotion(model, queued, motion);

    auto stage = std::make_shared<Stage>(model, shots);
    zek::Window window;
    window.addTerminableCommand(stage);
    std::vector<Shot> taken;
    while (taken.size() < shots.size()) {
        if (!window.isOpen()) throw std::runtime_error("the window closed before the last screenshot");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (Shot& s : stage->takeShots()) taken.push_back(std::move(s));
    }
    window.close();
    for (const Shot& s : taken) {
        const std::string file = out.string() + "-" + std::to_string(s.windowFrame) + ".png";
        if (writePngWriter(file.c_str(), s.pixels.data(), static_cast<int>(s.width), static_cast<int>(s.height)) != 0)
            throw std::runtime_error("cannot write " + file);
        std::printf("%s: window frame %llu, motion %u frame %u\n", file.c_str(),
                    static_cast<unsigned long long>(s.windowFrame), motion, s.motionFrame);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
