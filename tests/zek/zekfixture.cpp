/*
 * Lets a test drive a zek window from outside its thread. Work for the window's layers is wrapped
 * in a one-shot command, queued on the window and awaited through a future, which carries both
 * completion and exceptions back to the test thread. Keyboard, mouse and close requests instead go
 * through the X server, as a user's would. Since both routes are asynchronous, the helpers poll
 * with a time limit. The pixel helpers share one layout: 32-bit words with red in the lowest byte,
 * rows running from the top.
 */
#include "zekfixture.h"

#include <X11/Xlib.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <sstream>
#include <thread>

namespace zektest {

// The fixed part ends in a line break, so extraFields starts on a line of its own and needs its
// own line ends.
std::string initText(const std::string& extraFields) {
    return "width: 256\r\nheight: 256\r\ncaption: zek テスト\r\ntotalResourceSizeLimit: 100_000_000\r\n" + extraFields;
}

const char* const inputText =
    "device: mouse\nstate: on\ncode: 1\nresult: 0\n%%\n"
    "device: mouse\nstate: off\ncode: 1\nresult: 1\n%%\n"
    "device: keyboard\nstate: on\ncode: 97\nresult: 2\n%%\n"
    "device: keyboard\nstate: off\ncode: 98\nresult: 3\n%%\n"
    "device: joystick\nstate: on\ncode: 0\nresult: 10\n%%\n"
    "device: joystick\nstate: on\ncode: 1\nresult: 11\n%%\n"
    "device: joystick\nstate: off\ncode: 0\nresult: 12\n%%\n"
    "device: joystick\nstate: on\ncode: 4\nresult: 20\n";

void ZekTest::SetUp() {
    // Saved before the switch, because the current directory is process-wide and TearDown has to
    // put it back.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    write("init.rj", initText());
    write("input.rj", inputText);
}

void ZekTest::TearDown() { std::filesystem::current_path(previous_); }

void ZekTest::write(const std::string& name, const std::string& text) { testing_support::writeFile(dir_.file(name), text); }

namespace {

class OnceCommand : public zek::TerminableCommand {
public:
    explicit OnceCommand(std::function<void(zek::WrLayer7&)> work) : work_(std::move(work)) {}
    void execute(zek::WrLayers& resources) override {
        // A repeated call must do nothing: a promise accepts one result, and a second set_value
        // would throw.
        if (done_) return;
        // Set before the work runs, so isAlive turns false even when the work throws.
        done_ = true;
        try {
            // The reference cast throws std::bad_cast for any other kind of stack; the catch below
            // hands that to the waiting test like a failure of the work itself.
            work_(dynamic_cast<zek::WrLayer7&>(resources));
            result_.set_value();
        } catch (...) {
            result_.set_exception(std::current_exception());
        }
    }
    bool isAlive() override { return !done_; }
    std::future<void> result() { return result_.get_future(); }

private:
    std::function<void(zek::WrLayer7&)> work_;
    bool done_ = false;
    std::promise<void> result_;
};

}  // namespace

void onWindowThread(zek::Window& window, const std::function<void(zek::WrLayer7&)>& work) {
    auto command = std::make_shared<OnceCommand>(work);
    std::future<void> result = command->result();
    window.addTerminableCommand(command);
    // Waiting in 5 ms slices leaves room to check the window: if it closes without reaching the
    // command, the test gets an exception instead of hanging.
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        if (!window.isOpen()) throw std::runtime_error("the window thread ended");
    }
    result.get();
}

moriva::Matrix placed(float x, float y, float w, float h) {
    // Scaling stands on the left and so applies first; the other order would scale the offset too.
    // For placed(10, 20, 100, 50) the centre moves to (60, 45), covering 10 to 110 and 20 to 70.
    return moriva::scaling(w, h, 1) * moriva::translation(x + w / 2, y + h / 2, 0);
}

void place(zek::Window& window, const moriva::Matrix& where) {
    window.projection(moriva::identity());
    window.modelView(where);
    window.depthTestWriting(false, false);
}

uint32_t totalOf(zek::Window& window) {
    uint32_t total = 0;
    // Capturing a local by reference works because onWindowThread returns only after the work has
    // finished.
    onWindowThread(window, [&](zek::WrLayer7& stack) { total = stack.totalResourceSize(); });
    return total;
}

Rgba pixelAt(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t x, uint32_t y) {
    // For the word 0x80402010 the result is r 16, g 32, b 64, a 128. An index past the end throws,
    // but an x beyond the width reads from a later row.
    const uint32_t p = pixels.at(static_cast<size_t>(y) * width + x);
    return {static_cast<int>(p & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>((p >> 16) & 0xff),
            static_cast<int>(p >> 24)};
}

std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

bool near(const Rgba& a, const Rgba& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

void writePng(const std::string& path, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so file and png must be set before it
    // and stay unchanged afterwards.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("libpng failed on " + path);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(pixels.data() + static_cast<size_t>(y) * width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

std::string windowId() {
    std::string id;
    // The window may show up late, so the search repeats until it prints something; of several
    // matches the first line wins.
    eventually([&] {
        const auto result =
            testing_support::runProgram({"/usr/bin/xdotool", "search", "--pid", std::to_string(::getpid())});
        std::istringstream lines(result.out);
        std::getline(lines, id);
        return !id.empty();
    });
    if (id.empty()) throw std::runtime_error("no X window of this process");
    return id;
}

void xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = testing_support::runProgram(command);
    // A failed ASSERT leaves only this function: the test is marked as failed, but its caller
    // carries on.
    ASSERT_EQ(result.status, 0) << result.err;
}

void sendDeleteWindow(const std::string& windowId) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(windowId);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check, for a condition that came true during the final sleep.
    return done();
}

bool rests(const std::function<uint64_t()>& frames) {
    uint64_t seen = frames();
    return eventually([&] {
        // Compares samples at least 250 ms apart. With counts 7, 9, 9 the first poll sees a change
        // and stores 9, and the second finds it still.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const uint64_t now = frames();
        const bool still = now == seen;
        seen = now;
        return still;
    });
}

}  // namespace zektest
