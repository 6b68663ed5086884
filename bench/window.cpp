// Frame rate and CPU use of a window that shows a static display list, beside a bare SDL
// window that only clears and swaps at the same pacing. Run under X (or Xvfb) from any
// directory: each case writes its own "init.rj"/"input.rj" into a temporary directory.
//
//   xvfb-run -a -s "-screen 0 1024x768x24 -noreset" build/bin/bench_window
//
// Counters: fps (frames per second over the run) and cpu (process CPU time over wall
// time, in percent of one core; Mesa's rendering threads included).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <GL/gl.h>
#include <SDL/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sdlttf.h"
#include "window.h"

namespace {

constexpr auto runTime = std::chrono::seconds(5);

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A working directory with the configuration, for the lifetime of one case.
class Stage {
public:
    Stage() {
        char pattern[] = "/tmp/zek-bench-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        std::ofstream("init.rj") << "width: 640\nheight: 480\ncaption: bench\ntotalResourceSizeLimit: 100_000_000\n";
        std::ofstream("input.rj") << "device: mouse\nstate: on\ncode: 1\nresult: 0\n";
    }
    ~Stage() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

private:
    std::filesystem::path dir_, previous_;
};

struct Measure {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = cpuSeconds();

    void report(benchmark::State& state, long frames) const {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        state.SetIterationTime(seconds);
        state.counters["fps"] = static_cast<double>(frames) / seconds;
        state.counters["cpu"] = (cpuSeconds() - cpu) / seconds * 100;
    }
};

// The baseline: a thread with its own SDL window that clears, swaps, pumps events and
// sleeps out a 16 ms frame, as the window thread paces itself.
void BareSdlWindow(benchmark::State& state) {
    Stage stage;
    for (auto _ : state) {
        std::atomic<bool> ready{false}, stop{false};
        long frames = 0;
        std::thread window([&] {
            SDL_Init(SDL_INIT_VIDEO);
            // The same visual as the framework's window asks for.
            SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            SDL_SetVideoMode(640, 480, 24, SDL_OPENGL);
            ready = true;
            uint32_t last = SDL_GetTicks();
            while (!stop) {
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                SDL_GL_SwapBuffers();
                SDL_Event event;
                while (SDL_PollEvent(&event) != 0) {
                }
                uint32_t elapsed = SDL_GetTicks() - last;
                do {
                    SDL_Delay(elapsed + 1 < 16 ? 16 - elapsed : 1);
                    elapsed = SDL_GetTicks() - last;
                } while (elapsed < 16);
                last = SDL_GetTicks();
                ++frames;
            }
            SDL_Quit();
        });
        while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const Measure measure;
        std::this_thread::sleep_for(runTime);
        stop = true;
        window.join();
        measure.report(state, frames);
    }
}

class FrameCounter : public zek::TerminableCommand {
public:
    void execute(zek::WrLayers&) override { ++frames; }
    bool isAlive() override { return true; }
    std::atomic<long> frames{0};
};

// A background, twelve rectangles and three text lines.
void recordScene(zek::Window& window) {
    window.projection(moriva::identity());
    window.depthTestWriting(false, false);
    window.modelView(moriva::scaling(2, 2, 1));
    window.drawRectangle(moriva::Vector(0.1f, 0.1f, 0.2f, 1));
    for (int i = 0; i < 12; ++i) {
        window.modelView(moriva::scaling(0.1f, 0.1f, 1) * moriva::translation(-0.9f + 0.15f * i, 0.5f, 0));
        window.drawRectangle(moriva::Vector(1, 0.5f, 0, 0.8f));
    }
    for (int line = 0; line < 3; ++line) {
        window.modelView(moriva::scaling(1.6f, 0.1f, 1) * moriva::translation(0, -0.4f - 0.12f * line, 0));
        window.drawText(line == 0 ? U"吾輩は猫である。" : line == 1 ? U"名前はまだ無い。" : U"どこで生れたか",
                        moriva::Vector(1, 1, 1, 1));
    }
}

// The framework window replaying a display list committed once: the scene with `full`,
// otherwise nothing (the frame loop's own cost).
void runZekWindow(benchmark::State& state, bool full) {
    Stage stage;
    zek::SdlTtfThread font;
    for (auto _ : state) {
        zek::Window window;
        if (full) recordScene(window);
        window.commit();
        window.readBackBuffer();  // every resource is loaded from here on
        auto counter = std::make_shared<FrameCounter>();
        window.addTerminableCommand(counter);
        while (counter->frames == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const long first = counter->frames;
        const Measure measure;
        std::this_thread::sleep_for(runTime);
        measure.report(state, counter->frames - first);
    }
}

void ZekWindowEmptyList(benchmark::State& state) { runZekWindow(state, false); }
void ZekWindowStaticList(benchmark::State& state) { runZekWindow(state, true); }

}  // namespace

BENCHMARK(BareSdlWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ZekWindowEmptyList)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ZekWindowStaticList)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
