// A model drawn by the real window thread while the application thread opens a large
// package: the drawing model asks nothing of the archive cache, and the cache reads no file
// under its lock, so none of its frames waits for that reading. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "base/unicode.h"
#include "model.h"
#include "modelfixture.h"
#include "package/zipex.h"
#include "support.h"
#include "zekfixture.h"

using namespace player;
using Clock = std::chrono::steady_clock;

namespace {

// Draws a model and keeps when each of its draws began and ended.
class TimedDraw : public zek::TerminableCommand {
public:
    explicit TimedDraw(std::shared_ptr<Model> model) : model_(std::move(model)) {}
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

private:
    std::shared_ptr<Model> model_;
    std::mutex mutex_;
    std::vector<Draw> draws_;
};

// The static package's members stored (not deflated) beside a padding member of `bytes`
// bytes: a package whose file takes a while to read. Written by Python's zipfile.
void writeLargePackage(const std::string& from, const std::string& to, size_t bytes) {
    const char* script =
        "import sys, zipfile\n"
        "src = zipfile.ZipFile(sys.argv[1])\n"
        "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_STORED) as dst:\n"
        "    for info in src.infolist():\n"
        "        dst.writestr(info.filename, src.read(info.filename))\n"
        "    dst.writestr('padding', bytes(int(sys.argv[3])))\n";
    const auto r = testing_support::runProgram({"/usr/bin/python3", "-c", script, from, to, std::to_string(bytes)});
    ASSERT_EQ(r.status, 0) << r.err;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

class PackageLoadingTest : public zektest::ZekTest {};

TEST_F(PackageLoadingTest, AModelOnStageKeepsItsFramesWhileALargePackageLoads) {
    const std::string dir = std::filesystem::current_path().string();
    modeltest::copyStage(dir);
    moriva::BufferedZipFile::clearArchives();
    const std::string drawn = modeltest::writeStaticPackage(dir);
    const std::string large = dir + "/large.mrv";
    writeLargePackage(drawn, large, size_t{256} << 20);
    ASSERT_FALSE(HasFailure());

    auto window = std::make_unique<zek::Window>();
    testing::internal::CaptureStdout();
    auto timed = std::make_shared<TimedDraw>(std::make_shared<Model>(moriva::toUtf32(drawn), false));
    window->addTerminableCommand(timed);
    // Two frames drawn: the drawn model's buffers and textures are on the GPU.
    window->readBackBuffer();
    window->readBackBuffer();

    const Clock::time_point begin = Clock::now();
    const Model loaded(moriva::toUtf32(large), false);
    const Clock::time_point end = Clock::now();
    window->readBackBuffer();
    window.reset();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded.xLength(0), 3u);

    // The draws that overlapped the loading, and those that ended in each half of it.
    const Clock::time_point middle = begin + (end - begin) / 2;
    double longest = 0;
    size_t firstHalf = 0, secondHalf = 0;
    for (const TimedDraw::Draw& draw : timed->draws()) {
        if (draw.end <= begin || draw.begin >= end) continue;
        longest = std::max(longest, milliseconds(draw.end - draw.begin));
        if (draw.end < middle) ++firstHalf;
        else if (draw.end < end) ++secondHalf;
    }
    const double loading = milliseconds(end - begin);
    RecordProperty("loading_ms", std::to_string(loading));
    RecordProperty("longest_draw_ms", std::to_string(longest));
    // How long a frame takes is the benchmark's to measure (bench/loading.cpp). Here only
    // that the frames did not wait for the loading: a draw held up by it would end after it,
    // and none would end in between.
    if (loading > 8 * zek::Window::frameMilliseconds) {
        EXPECT_GE(firstHalf, 1u) << "no frame ended in the first half of " << loading << " ms of loading";
        EXPECT_GE(secondHalf, 1u) << "no frame ended in the second half of " << loading << " ms of loading";
    }
}
