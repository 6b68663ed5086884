/*
 * Runs the player as a child process in a directory of its own, drives it with X input, and lets a
 * test judge it by its console output, window pictures and exit status. launch sends the two
 * output streams to files, which await polls for whole lines. start then looks up the window id
 * that moves, shots and close requests rely on, so those need a successful start first. reaped
 * keeps the exit status in status_, where -1 means not collected yet, and await, wait and the
 * destructor all depend on that. The functions at the end measure colours and lit areas in a
 * picture.
 */
#include "playerprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "pngwriter.h"

extern char** environ;

namespace playertest {

namespace fs = std::filesystem;

std::string stageDirectory() { return MORIVA_BINARY_DIR "/stage"; }
bool stageHasModel() { return fs::exists(stageDirectory() + "/test.mrv"); }

PlayerProcess::PlayerProcess() {
    fs::copy(stageDirectory(), dir_.path(), fs::copy_options::recursive);
    // Saves lying in the stage would otherwise fill slots before the test begins.
    fs::remove_all(dir_.path() / "save");
}

// Nothing is copied from the stage here, so the caller supplies the files the program needs.
PlayerProcess::PlayerProcess(Empty, std::string program) : program_(std::move(program)) {}

PlayerProcess::~PlayerProcess() {
    // Once a child is reaped the system may give its pid to another process, so a collected status
    // must prevent the kill.
    if (pid_ > 0 && status_ == -1) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool PlayerProcess::start(const std::vector<std::string>& arguments, const std::string& firstLine) {
    launch(arguments);
    // SDL replaces its first window while it sets the video mode: look once the script runs.
    return await(firstLine) && findWindow();
}

void PlayerProcess::launch(const std::vector<std::string>& arguments) {
    // A player started again after the last one ended.
    status_ = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.path().c_str());
    // O_TRUNC drops the lines of an earlier run, so after a restart await cannot match old output.
    posix_spawn_file_actions_addopen(&actions, 1, file("player.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, file("player.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Order decides which value wins: the trace setting, then extra_, then whatever is inherited
    // under a name not yet present.
    std::vector<std::string> environment{"MORIVA_TRACE=1"};
    environment.insert(environment.end(), extra_.begin(), extra_.end());
    auto named = [&](const std::string& prefix) {
        return std::any_of(environment.begin(), environment.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // The name is compared with its "=", so PATH= does not match PATHS=x. An entry without "="
        // gives an empty prefix, which matches at once, and is left out.
        if (!named(entry.substr(0, entry.find('=') + 1))) environment.push_back(entry);
    }
    // Comes after the inherited entries so that a driver chosen by the test or the caller's
    // environment is kept.
    if (!named("SDL_AUDIODRIVER=")) environment.emplace_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    // These pointers refer to the strings' own storage, so environment must not change from here
    // until the spawn.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string& program = program_;
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + program);
}

bool PlayerProcess::findWindow() {
    const bool found = zektest::eventually([&] {
        const auto r = testing_support::runProgram({"/usr/bin/xdotool", "search", "--pid", std::to_string(pid_)});
        std::istringstream lines(r.out);
        // When xdotool prints nothing, getline empties window_, so an id left from an earlier run
        // does not pass as found.
        std::getline(lines, window_);
        return !window_.empty();
    });
    if (!found) return false;
    zektest::xdotool({"windowfocus", "--sync", window_});
    moveTo(400, 30);
    return true;
}

namespace {

std::string contentsOf(const std::string& path) {
    return fs::exists(path) ? testing_support::readFile(path) : std::string();
}

}  // namespace

std::string PlayerProcess::out() const { return contentsOf(file("player.out")); }
std::string PlayerProcess::err() const { return contentsOf(file("player.err")); }

// Counts line ends, so a last line still being written is left out.
size_t PlayerProcess::lineCount() const {
    const std::string text = out();
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

size_t PlayerProcess::occurrences(const std::string& line) const {
    const std::string text = "\n" + out();
    const std::string wanted = "\n" + line + "\n";
    size_t n = 0;
    // Neighbouring matches share a newline, so the search moves on by one character. For the line
    // "a" in "\na\na\n" it finds 0 and 2; skipping the whole match would miss the second.
    for (size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) ++n;
    return n;
}

bool PlayerProcess::await(const std::string& line, size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // Asked before the output is read: if the player has ended, that read sees all it wrote.
        // In the other order, a line printed just before the end could be missed.
        const bool ended = reaped();
        if (occurrences(line) >= n) return true;
        if (ended) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void PlayerProcess::moveTo(int x, int y) {
    zektest::xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
}

void PlayerProcess::click(int x, int y, int button) {
    moveTo(x, y);
    zektest::xdotool({"click", std::to_string(button)});
}

void PlayerProcess::choose(int i) {
    // Options 0, 1 and 2 are clicked at y 135, 225 and 315.
    const int y = 135 + 90 * i;
    // The button's right end (no label there) is lighter than the panel just above it.
    zektest::eventually([&] {
        const xgrab::Picture p = shot();
        const zektest::Rgba button = pixel(p, 590, y), panel = pixel(p, 590, y - 20);
        // The margin of 45 is on the sum of the three channels. If it is never reached, the click
        // below is still made.
        return button.r + button.g + button.b > panel.r + panel.g + panel.b + 45;
    });
    click(400, y);
}

// Takes coordinates of the whole screen and needs no window_, unlike click.
void PlayerProcess::clickScreen(int x, int y, int button) {
    zektest::xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    zektest::xdotool({"click", std::to_string(button)});
}

xgrab::Picture PlayerProcess::screenShot(const std::string& name) {
    const auto info = testing_support::runProgram({"/usr/bin/xwininfo", "-root"});
    const size_t at = info.out.find("Window id: ");
    if (info.status != 0 || at == std::string::npos) throw std::runtime_error("xwininfo -root: " + info.err);
    // Skips the 11 characters of the label. Base 16 accepts the 0x prefix and stops at the first
    // character that is no digit, so "0x1e7 (" becomes "487".
    const std::string root = std::to_string(std::stoul(info.out.substr(at + 11), nullptr, 16));
    return keep(xgrab::grab(root), name);
}

void PlayerProcess::key(const std::string& action, const std::string& name) { zektest::xdotool({action, name}); }

xgrab::Picture PlayerProcess::shot() { return xgrab::grab(window_); }

xgrab::Picture PlayerProcess::shot(const std::string& name) { return keep(shot(), name); }

// Two equal shots 200 ms apart count as settled. A picture that keeps changing is returned as it
// stands after 50 rounds, about ten seconds.
xgrab::Picture PlayerProcess::settled(const std::string& name) {
    xgrab::Picture last = shot();
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        xgrab::Picture next = shot();
        if (next.pixels == last.pixels) break;
        last = std::move(next);
    }
    return name.empty() ? last : keep(std::move(last), name);
}

// Writes a file only when MORIVA_SHOTS_DIR is set; the picture is handed back either way.
xgrab::Picture PlayerProcess::keep(xgrab::Picture picture, const std::string& name) {
    if (const char* dir = std::getenv("MORIVA_SHOTS_DIR")) {
        fs::create_directories(dir);
        const std::string path = std::string(dir) + "/" + name + ".png";
        writePngWriter(path.c_str(), picture.pixels.data(), static_cast<int>(picture.width),
                       static_cast<int>(picture.height));
    }
    return picture;
}

void PlayerProcess::requestClose() { xgrab::requestClose(window_); }

// Gives -1 when the player ends or 30 seconds pass before an error line is seen, or when no window
// is found.
int PlayerProcess::closeErrorScreen() {
    const auto shown = [&] {
        const std::string o = out();
        return o.starts_with("error ") || o.find("\nerror ") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!shown()) {
        if (reaped() || std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After a bare launch no window has been looked up yet.
    if (window_.empty() && !findWindow()) return -1;
    requestClose();
    return wait();
}

void PlayerProcess::signal(int number) { ::kill(pid_, number); }

bool PlayerProcess::reaped() {
    int status = 0;
    // waitpid hands over a child's status once, so it is stored and not asked for again.
    if (status_ == -1 && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_ != -1;
}

// A player that does not end in time and one killed by a signal both give -1.
int PlayerProcess::wait() {
    if (!zektest::eventually([&] { return reaped(); })) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

zektest::Rgba pixel(const xgrab::Picture& p, int x, int y) {
    return zektest::pixelAt(p.pixels, p.width, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

// Looks at rows from top up to but not including bottom. With nothing lit, count is 0, left is the
// picture's width and top equals bottom, so check count before trusting the box.
Blob blobOf(const xgrab::Picture& p, const zektest::Rgba& background, int top, int bottom, int tolerance) {
    Blob b;
    b.left = static_cast<int>(p.width);
    b.top = bottom;
    double sumX = 0, sumY = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < static_cast<int>(p.width); ++x) {
            if (zektest::near(pixel(p, x, y), background, tolerance)) continue;
            ++b.count;
            sumX += x;
            sumY += y;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    if (b.count > 0) {
        b.centreX = sumX / b.count;
        b.centreY = sumY / b.count;
    }
    return b;
}

}  // namespace playertest
