// Frame rate and CPU use of the framework window drawing a static display list every
// frame, and of the scenario player waiting in its test scenario, beside a bare SDL
// window that only clears and swaps at the same pacing. Run under X (or Xvfb) from any
// directory: each framework case writes its own "init.rj"/"input.rj" into a temporary
// directory, the scenario cases run in a copy of build/stage.
//
//   xvfb-run -a -s "-screen 0 1024x768x24 -noreset" build/bin/bench_window
//
// Counters: fps (frames per second over the run), cpu (process CPU time over wall time,
// in percent of one core; Mesa's rendering threads included), wakeups (context switches
// of all the process's threads, voluntary and not, per second: how often anything in the
// process was woken or preempted) and threads (how many there were at the end). The
// scenario cases (with SDL's "dummy" audio device open, and one of them with music
// streaming) add longestFrameMs, the longest time between two frames from the script's
// start (the first frames load the textures and, with the model, its buffers), and
// longestDrawMs, the longest time the control tree took to draw in one frame (text
// textures rendered on the way included); a scenario that rests at its wait draws almost
// no frames, and its fps is near 0. The reveal cases measure both from the start of a
// 600-character message appearing at a reading speed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sdlttf.h"
#include "zek/window.h"
#ifdef MORIVA_BENCH_SCENARIO
#include "stagecopy.h"
#include "window.h"
#endif

namespace {

constexpr auto runTime = std::chrono::seconds(5);

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct ThreadSwitches {
    long switches = 0;
    long threads = 0;
};

// The context switches of every thread of this process so far, from the kernel's count.
ThreadSwitches threadSwitches() {
    ThreadSwitches total;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total.switches += std::stol(line.substr(line.find(':') + 1));
        ++total.threads;
    }
    return total;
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
        // A 64 x 64 picture for the scene (SDL_image reads BMP as well as PNG).
        SDL_Surface* picture = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 64, 32, 0xff, 0xff00, 0xff0000, 0);
        auto* pixels = static_cast<uint32_t*>(picture->pixels);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) pixels[y * picture->pitch / 4 + x] = (x * 4) | (y * 4) << 8 | 0x800000;
        SDL_SaveBMP(picture, "picture.bmp");
        SDL_FreeSurface(picture);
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
    long switches = threadSwitches().switches;

    void report(benchmark::State& state, long frames) const {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        const ThreadSwitches now = threadSwitches();
        state.SetIterationTime(seconds);
        state.counters["fps"] = static_cast<double>(frames) / seconds;
        state.counters["cpu"] = (cpuSeconds() - cpu) / seconds * 100;
        state.counters["wakeups"] = static_cast<double>(now.switches - switches) / seconds;
        state.counters["threads"] = static_cast<double>(now.threads);
    }
};

// The baseline: a thread with its own SDL window that clears, swaps, pumps events and
// sleeps out a 16 ms frame, as the window thread paces itself. `prepare` runs once with
// the context current, `draw` every frame.
void runBareWindow(benchmark::State& state, const std::function<void()>& prepare, const std::function<void()>& draw) {
    Stage stage;
    for (auto _ : state) {
        std::atomic<bool> ready{false}, stop{false};
        std::atomic<long> frames{0};
        std::thread window([&] {
            SDL_Init(SDL_INIT_VIDEO);
            // The same visual as the framework's window asks for.
            SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            SDL_SetVideoMode(640, 480, 24, SDL_OPENGL);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            prepare();
            ready = true;
            uint32_t last = SDL_GetTicks();
            while (!stop) {
                draw();
                SDL_GL_SwapBuffers();
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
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
        // While the window's thread still runs: its context switches go with it.
        measure.report(state, frames);
        stop = true;
        window.join();
    }
}

void BareSdlWindow(benchmark::State& state) {
    runBareWindow(state, [] {}, [] {});
}

// A texture from a surface, for the hand-written scene.
GLuint upload(SDL_Surface* surface) {
    SDL_Surface* rgba = SDL_CreateRGBSurface(SDL_SWSURFACE, surface->w, surface->h, 32, 0xff, 0xff00, 0xff0000,
                                             0xff000000u);
    SDL_SetAlpha(surface, 0, 255);
    SDL_BlitSurface(surface, nullptr, rgba, nullptr);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    SDL_FreeSurface(rgba);
    return name;
}

void quad(float x, float y, float w, float h) {
    glBegin(GL_TRIANGLES);
    const float corners[6][4] = {{0, 0, 0, 1}, {0, 1, 0, 0}, {1, 1, 1, 0}, {0, 0, 0, 1}, {1, 1, 1, 0}, {1, 0, 1, 1}};
    for (const auto& c : corners) {
        glTexCoord2f(c[2], c[3]);
        glVertex2f(x + c[0] * w, y + c[1] * h);
    }
    glEnd();
}

// The scene of `recordScene`, drawn by hand with fixed-function GL: what the same picture
// costs without the framework.
void BareSdlWindowSameScene(benchmark::State& state) {
    GLuint picture = 0;
    std::vector<GLuint> lines;
    runBareWindow(
        state,
        [&] {
            SDL_Surface* image = SDL_LoadBMP("picture.bmp");
            picture = upload(image);
            SDL_FreeSurface(image);
            TTF_Init();
            TTF_Font* font = TTF_OpenFont(zek::chooseFontPath().c_str(), 31);
            for (const char* text : {"吾輩は猫である。", "名前はまだ無い。", "どこで生れたか"}) {
                SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, text, SDL_Color{255, 255, 255, 255});
                SDL_Surface* line = SDL_CreateRGBSurface(SDL_SWSURFACE, 512, 32, 32, 0xff, 0xff00, 0xff0000,
                                                         0xff000000u);
                SDL_SetAlpha(rendered, 0, 255);
                SDL_BlitSurface(rendered, nullptr, line, nullptr);
                lines.push_back(upload(line));
                SDL_FreeSurface(line);
                SDL_FreeSurface(rendered);
            }
            TTF_CloseFont(font);
            TTF_Quit();
        },
        [&] {
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glDisable(GL_TEXTURE_2D);
            glColor4f(0.1f, 0.1f, 0.2f, 1);
            quad(-1, -1, 2, 2);
            glColor4f(1, 0.5f, 0, 0.8f);
            for (int i = 0; i < 12; ++i) quad(-0.95f + 0.15f * i, 0.45f, 0.1f, 0.1f);
            glEnable(GL_TEXTURE_2D);
            glColor4f(1, 1, 1, 1);
            glBindTexture(GL_TEXTURE_2D, picture);
            quad(0.05f, -0.3f, 0.5f, 0.5f);
            for (size_t line = 0; line < lines.size(); ++line) {
                glBindTexture(GL_TEXTURE_2D, lines[line]);
                quad(-0.8f, -0.45f - 0.12f * static_cast<float>(line), 1.6f, 0.1f);
            }
        });
}

class FrameCounter : public zek::TerminableCommand {
public:
    void execute(zek::WrLayers&) override { ++frames; }
    bool isAlive() override { return true; }
    std::atomic<long> frames{0};
};

// A background, twelve rectangles, a picture and three text lines.
void recordScene(zek::Window& window) {
    window.projection(moriva::identity());
    window.depthTestWriting(false, false);
    window.modelView(moriva::scaling(2, 2, 1));
    window.drawRectangle(moriva::Vector(0.1f, 0.1f, 0.2f, 1));
    for (int i = 0; i < 12; ++i) {
        window.modelView(moriva::scaling(0.1f, 0.1f, 1) * moriva::translation(-0.9f + 0.15f * i, 0.5f, 0));
        window.drawRectangle(moriva::Vector(1, 0.5f, 0, 0.8f));
    }
    window.modelView(moriva::scaling(0.5f, 0.5f, 1) * moriva::translation(0.6f, -0.1f, 0));
    window.drawTexture(U"picture.bmp", moriva::Vector(1, 1, 1, 1));
    for (int line = 0; line < 3; ++line) {
        window.modelView(moriva::scaling(1.6f, 0.1f, 1) * moriva::translation(0, -0.4f - 0.12f * line, 0));
        window.drawText(line == 0 ? U"吾輩は猫である。" : line == 1 ? U"名前はまだ無い。" : U"どこで生れたか",
                        moriva::Vector(1, 1, 1, 1));
    }
}

// The framework window replaying a display list committed once: the scene with `full`,
// otherwise nothing (the frame loop's own cost). The frame counter, a terminable command
// that never ends, keeps it drawing every frame.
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

#ifdef MORIVA_BENCH_SCENARIO

// Notes the time at which a frame's tree starts to draw (drawn before every other control).
class FrameStart : public player::Control {
public:
    using Control::Control;
    void draw() override { at = std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::time_point at;  // under the scene mutex
};

// Notes the time of every frame (drawn after every other control), and how long the tree
// took to draw in it.
class FrameClock : public player::Control {
public:
    using Control::Control;
    void draw() override {
        const auto now = std::chrono::steady_clock::now();
        if (frames > 0) longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        if (start) longestDraw = std::max(longestDraw, std::chrono::duration<double, std::milli>(now - start->at).count());
        last = now;
        ++frames;
    }
    std::atomic<long> frames{0};
    double longest = 0, longestDraw = 0;  // under the scene mutex
    std::chrono::steady_clock::time_point last;
    std::shared_ptr<FrameStart> start;
};

class ScriptedScenario : public player::Window {
public:
    explicit ScriptedScenario(std::function<void(player::Window&)> script) : script_(std::move(script)) {
        auto root = player::rootControl(*this);
        player::SceneLock lock(*this);
        clock = player::make<FrameClock>(*root);
        clock->depth = 1000;
        clock->start = player::make<FrameStart>(*root);
        clock->start->depth = 0.001f;
    }
    ~ScriptedScenario() override { close(); }
    void run() override { script_(*this); }
    std::shared_ptr<FrameClock> clock;

private:
    std::function<void(player::Window&)> script_;
};

// The scenario screen waiting in `script`'s last wait: the frames from the script's start
// (the longest of them) and then the steady state.
void runScenario(benchmark::State& state, const std::function<void(player::Window&)>& script) {
    // Every scenario case with an open audio device (one that plays nothing), so that the
    // case with music differs from the others by the music alone.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    StageCopy stage;
    zek::SdlTtfThread font;
    for (auto _ : state) {
        ScriptedScenario window(script);
        std::thread app([&] {
            try {
                window.reset();
                window.run();
            } catch (const std::exception&) {
                // the window closed under the wait: the end of the case
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(2));  // everything loaded
        const long first = window.clock->frames;
        const Measure measure;
        std::this_thread::sleep_for(runTime);
        measure.report(state, window.clock->frames - first);
        {
            player::SceneLock lock(window);
            state.counters["longestFrameMs"] = window.clock->longest;
            state.counters["longestDrawMs"] = window.clock->longestDraw;
        }
        window.close();
        app.join();
    }
}

void ScenarioWaitingAtTheFirstMessage(benchmark::State& state) {
    runScenario(state, [](player::Window& w) {
        w.message(U"テスト開始");
        w.waitInput();
    });
}

// The first wait with the sample story's day theme streaming.
void ScenarioWaitingWithMusic(benchmark::State& state) {
    runScenario(state, [](player::Window& w) {
        w.music(U"day.ogg", 1.0, 0);
        w.message(U"テスト開始");
        w.waitInput();
    });
}

// Step 5 of the test scenario: the model on the left playing motion 0. Needs test.mrv
// in the stage.
void ScenarioWaitingWithTheModel(benchmark::State& state) {
    runScenario(state, [](player::Window& w) {
        w.message(U"モデルの設定、左");
        w.setModel(U"test", U"test.mrv");
        {
            player::SceneLock lock(w);
            player::ModelBox& box = *w.models().at(U"test");
            box.setPosition(moriva::Vector(-60, 0, 0, 0));
            box.playMotion(0);
        }
        w.waitInput();
    });
}

// Asks for frames until `count` more have been drawn.
void awaitFrames(ScriptedScenario& window, long count) {
    const long target = window.clock->frames + count;
    while (window.clock->frames < target) {
        window.redraw();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The resident set size of this process, in bytes.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// A story of two lines that never removes its model, restarted 50 times by the program's
// loop (reset, run): the resident size after the first run and what the 50 restarts add.
// Needs test.mrv in the stage.
void ScenarioRestartsWithTheModel(benchmark::State& state) {
    constexpr int restarts = 50;
    StageCopy stage;
    zek::SdlTtfThread font;
    for (auto _ : state) {
        ScriptedScenario window([](player::Window& w) {
            w.setModel(U"test", U"test.mrv");
            w.message(U"もう一度");
        });
        const auto start = std::chrono::steady_clock::now();
        window.reset();
        window.run();
        awaitFrames(window, 2);
        const double first = residentBytes();
        for (int i = 0; i < restarts; ++i) {
            window.reset();
            window.run();
            awaitFrames(window, 2);  // drawn (and what was detached collected)
        }
        const double last = residentBytes();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["rssFirstMB"] = first / 1e6;
        state.counters["rssAfter50MB"] = last / 1e6;
        state.counters["growthPerRestartKB"] = (last - first) / restarts / 1e3;
        std::size_t boxes = 0;
        {
            player::SceneLock lock(window);
            for (const auto& child : player::rootControl(window)->children())
                if (std::dynamic_pointer_cast<player::ModelBox>(child)) ++boxes;
        }
        state.counters["boxesOnStage"] = static_cast<double>(boxes);
        window.close();
    }
}

// A long message revealing itself at `speed` characters a second (the model on stage when
// `withModel`): longestFrameMs is the longest frame from the message's start, the reveal
// of its first page included.
void runReveal(benchmark::State& state, double speed, bool withModel) {
    runScenario(state, [=](player::Window& w) {
        if (withModel) {
            w.setModel(U"test", U"test.mrv");
            player::SceneLock lock(w);
            player::ModelBox& box = *w.models().at(U"test");
            box.setPosition(moriva::Vector(-60, 0, 0, 0));
            box.playMotion(0);
        }
        {
            player::SceneLock lock(w);
            player::Settings settings = w.view().settings();
            settings.textSpeed = speed;
            w.view().changeSettings(settings);
        }
        // The measurement starts 2 s after the script; the reveal starts inside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        std::u32string text;
        while (text.size() < 600) text += U"the quick brown fox jumps over the lazy dog while three friends wait ";
        {
            auto* scenario = dynamic_cast<ScriptedScenario*>(&w);
            player::SceneLock lock(w);
            scenario->clock->longest = 0;
            scenario->clock->longestDraw = 0;
        }
        w.message(text.substr(0, 600));
        w.waitInput();
    });
}

void ScenarioRevealingAt40PerSecond(benchmark::State& state) { runReveal(state, 40, false); }
void ScenarioRevealingAt200PerSecondWithTheModel(benchmark::State& state) { runReveal(state, 200, true); }

#endif

}  // namespace

BENCHMARK(BareSdlWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BareSdlWindowSameScene)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ZekWindowEmptyList)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ZekWindowStaticList)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
#ifdef MORIVA_BENCH_SCENARIO
BENCHMARK(ScenarioWaitingAtTheFirstMessage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ScenarioWaitingWithMusic)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ScenarioWaitingWithTheModel)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ScenarioRestartsWithTheModel)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ScenarioRevealingAt40PerSecond)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ScenarioRevealingAt200PerSecondWithTheModel)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
#endif
