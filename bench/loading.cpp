// What a model on stage costs the window thread per frame, and whether its frames go on
// while another package loads. Run under X (or Xvfb) from any directory; each case works in
// a copy of build/stage:
//
//   xvfb-run -a -s "-screen 0 1024x768x24 -noreset" build/bin/bench_loading
//
// ModelCostPerFrame/character, ModelCostPerFrame/dsan: one frame of the model against
// drawing layers that do nothing (the motion advanced, the matrices, the choice of cells and
// whatever the model looks up): the model's own share of a frame; counter cells, the draws.
// DrawPerFrame/character, DrawPerFrame/dsan: the model's own drawing on the window thread
// (`Model::execute`: render state, uniforms and one draw per visible cell, the buffers and
// textures already on the GPU), the sample character of the stage and the real-world dsan
// with its motion; counter drawUs, the mean per frame.
// LongestFrameWhileLoading: the sample character drawn every frame while the bench thread
// makes a model of a package of 400 MB (the character's members beside 400 MB of stored
// padding); counters loadMs (the loading), longestFrameMs (the longest time between two
// frames' draws of the character during it, goal <= 32) and longestDrawMs (the longest
// drawing of the character itself during it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/unicode.h"
#include "board/blackboard.h"
#include "driver/tomoriva.h"
#include "model.h"
#include "package/zipex.h"
#include "quietstdout.h"
#include "sdlttf.h"
#include "stagecopy.h"
#include "zek/window.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Draws a model every frame and keeps when each draw began and ended.
class TimedDraw : public zek::TerminableCommand {
public:
    explicit TimedDraw(std::unique_ptr<player::Model> model) : model_(std::move(model)) {}
    void execute(zek::WrLayers& resources) override {
        const Clock::time_point begin = Clock::now();
        model_->execute(resources);
        const Clock::time_point end = Clock::now();
        const std::lock_guard lock(mutex_);
        draws_.push_back({begin, end});
    }
    bool isAlive() override { return true; }

    struct Draw {
        Clock::time_point begin, end;
    };
    std::vector<Draw> draws() {
        const std::lock_guard lock(mutex_);
        return draws_;
    }
    void forget() {
        const std::lock_guard lock(mutex_);
        draws_.clear();
    }
    size_t count() {
        const std::lock_guard lock(mutex_);
        return draws_.size();
    }

private:
    std::unique_ptr<player::Model> model_;
    std::mutex mutex_;
    std::vector<Draw> draws_;
};

std::unique_ptr<player::Model> quietModel(const std::string& package) {
    QuietStdout quiet;
    return std::make_unique<player::Model>(moriva::toUtf32(package), false);
}

// Shows the model; returns once its buffers and textures are on the GPU.
std::shared_ptr<TimedDraw> show(zek::Window& window, std::unique_ptr<player::Model> model) {
    auto timed = std::make_shared<TimedDraw>(std::move(model));
    window.addTerminableCommand(timed);
    window.readBackBuffer();
    window.readBackBuffer();
    timed->forget();
    return timed;
}

void drawPerFrame(benchmark::State& state, const std::string& package) {
    zek::Window window;
    const auto timed = show(window, quietModel(package));
    for (auto _ : state) {
        timed->forget();
        while (timed->count() < 300) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        double total = 0;
        const std::vector<TimedDraw::Draw> draws = timed->draws();
        for (const auto& draw : draws) total += milliseconds(draw.end - draw.begin);
        state.SetIterationTime(total / 1000);
        state.counters["drawUs"] = total * 1000 / static_cast<double>(draws.size());
    }
}

// Takes every drawing operation and does nothing: what is left of `Model::execute` is the
// model's own work per frame (its matrices, its choice of cells, any lookups it makes).
class NullLayers : public zek::WrLayers {
public:
    void commit() override {}
    void projection(const moriva::Matrix&) override {}
    void modelView(const moriva::Matrix&) override {}
    void depthTestWriting(bool, bool) override {}
    void cullingEnableFront(bool, bool) override {}
    void setShaderFloat(const std::u32string&, const std::string&, float) override {}
    void setShaderInt(const std::u32string&, const std::string&, int32_t) override {}
    void setShaderVector(const std::u32string&, const std::string&, const moriva::Vector&) override {}
    void setShaderMatrixArray(const std::u32string&, const std::string&, const std::vector<moriva::Matrix>&) override {}
    void drawPcnt(const std::u32string&, const std::u32string&, const std::u32string&, const std::u32string&,
                  const std::u32string&, const std::u32string&) override {
        ++draws;
    }
    void drawPcntmw(const std::u32string&, const std::string&, const std::string&, const std::u32string&,
                    const std::u32string&, const std::u32string&, const std::u32string&,
                    const std::u32string&) override {
        ++draws;
    }
    void drawRectangle(const moriva::Vector&) override {}
    void drawTexture(const std::u32string&, const moriva::Vector&) override {}
    void drawTexturePart(const std::u32string&, const moriva::Vector&, const moriva::Vector&) override {}
    void pictureSize(const std::u32string&, uint32_t& width, uint32_t& height) override { width = height = 1; }
    void drawText(const std::u32string&, const moriva::Vector&) override {}
    uint32_t width() override { return 640; }
    uint32_t height() override { return 480; }
    int32_t eachInput(const zek::InputCallback&) override { return 0; }
    void setInputListener(zek::InputListener) override {}
    float mouseX() override { return 0; }
    float mouseY() override { return 0; }
    void addTerminableCommand(std::shared_ptr<zek::TerminableCommand>) override {}
    std::vector<uint32_t> readBackBuffer() override { return {}; }
    bool update() override { return true; }
    uint32_t totalResourceSize() override { return 0; }
    void clearResources() override {}
    long draws = 0;
};

void modelCostPerFrame(benchmark::State& state, const std::string& package) {
    const auto model = quietModel(package);
    NullLayers layers;
    int32_t queued = -1;
    for (auto _ : state) {
        player::advanceMotion(*model, queued);
        model->execute(layers);
    }
    state.counters["cells"] = static_cast<double>(layers.draws) / static_cast<double>(state.iterations());
}

void ModelCostPerFrameCharacter(benchmark::State& state) {
    StageCopy stage;
    modelCostPerFrame(state, "test.mrv");
}

// The real-world dsan with its motion, converted into the working directory.
bool writeDsan(benchmark::State& state) {
    const std::filesystem::path root(MORIVA_REALWORLD_DIR);
    const std::filesystem::path mqo = root / "mqo" / "mqo_loader__dsan.mqo";
    const std::filesystem::path mkm = root / "mkm" / "derived__normal1_flat.mkm";
    if (!std::filesystem::exists(mqo) || !std::filesystem::exists(mkm)) {
        state.SkipWithError("the real-world models are absent");
        return false;
    }
    moriva::Blackboard bb;
    bb.mqoFileName = mqo.string();
    bb.mkmFileName = mkm.string();
    bb.mqoDirectory = mqo.parent_path().string();
    QuietStdout quiet;
    moriva::runKnowledgeSources(bb);
    moriva::writeFileReplacing("dsan.mrv", bb.archive.toBytes());
    return true;
}

void ModelCostPerFrameDsan(benchmark::State& state) {
    StageCopy stage;
    if (writeDsan(state)) modelCostPerFrame(state, "dsan.mrv");
}

void DrawPerFrameCharacter(benchmark::State& state) {
    StageCopy stage;
    zek::SdlTtfThread font;
    drawPerFrame(state, "test.mrv");
}

void DrawPerFrameDsan(benchmark::State& state) {
    StageCopy stage;
    zek::SdlTtfThread font;
    if (writeDsan(state)) drawPerFrame(state, "dsan.mrv");
}

void LongestFrameWhileLoading(benchmark::State& state) {
    StageCopy stage;
    zek::SdlTtfThread font;
    // Stored, so the file is as large as its members: Python's zipfile writes it.
    const std::string script =
        "import sys, zipfile\n"
        "src = zipfile.ZipFile('test.mrv')\n"
        "with zipfile.ZipFile('large.mrv', 'w', zipfile.ZIP_STORED) as dst:\n"
        "    for info in src.infolist():\n"
        "        dst.writestr(info.filename, src.read(info.filename))\n"
        "    dst.writestr('padding', bytes(400 << 20))\n";
    if (std::system(("/usr/bin/python3 -c \"" + script + "\"").c_str()) != 0) {
        state.SkipWithError("python3 could not write the large package");
        return;
    }
    zek::Window window;
    const auto timed = show(window, quietModel("test.mrv"));
    for (auto _ : state) {
        moriva::BufferedZipFile::clearArchives();
        // The character's buffers stay on the GPU; only the archive is read again.
        window.readBackBuffer();
        const Clock::time_point begin = Clock::now();
        const auto loaded = quietModel("large.mrv");
        const Clock::time_point end = Clock::now();
        window.readBackBuffer();
        benchmark::DoNotOptimize(loaded.get());
        double longestFrame = 0, longestDraw = 0;
        const std::vector<TimedDraw::Draw> draws = timed->draws();
        for (size_t i = 0; i < draws.size(); ++i) {
            if (draws[i].end <= begin || draws[i].begin >= end) continue;
            longestDraw = std::max(longestDraw, milliseconds(draws[i].end - draws[i].begin));
            if (i + 1 < draws.size())
                longestFrame = std::max(longestFrame, milliseconds(draws[i + 1].begin - draws[i].begin));
        }
        timed->forget();
        state.SetIterationTime(milliseconds(end - begin) / 1000);
        state.counters["loadMs"] = milliseconds(end - begin);
        state.counters["longestFrameMs"] = longestFrame;
        state.counters["longestDrawMs"] = longestDraw;
    }
}

}  // namespace

BENCHMARK(ModelCostPerFrameCharacter)->Name("ModelCostPerFrame/character")->Unit(benchmark::kMicrosecond);
BENCHMARK(ModelCostPerFrameDsan)->Name("ModelCostPerFrame/dsan")->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawPerFrameCharacter)
    ->Name("DrawPerFrame/character")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DrawPerFrameDsan)->Name("DrawPerFrame/dsan")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LongestFrameWhileLoading)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
