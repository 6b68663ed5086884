// The real `player` program for end-to-end tests: run in a copy of build/stage, driven by
// real X input (xdotool), observed through its console output, its save files and what
// its window shows. It runs with MORIVA_TRACE set, so it prints a line at every wait
// ("wait <location> <message>"), choice and banner.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"
#include "xgrab.h"
#include "zekfixture.h"

namespace playertest {

class PlayerProcess {
public:
    static constexpr uint32_t width = 800, height = 600;

    // Copies the stage into a temporary directory; the test may change the copy before
    // it starts the player there.
    PlayerProcess();
    // The program at `program` in an empty temporary directory, for a story folder the
    // test makes from nothing.
    struct Empty {};
    PlayerProcess(Empty, std::string program);
    // Ends a player that is still running.
    ~PlayerProcess();
    // Starts the player with `arguments` and waits for `firstLine` (the test scenario's
    // first wait by default); then looks up its window.
    bool start(const std::vector<std::string>& arguments = {}, const std::string& firstLine = "wait _0 テスト開始");
    // Only starts the player, for a run that may end before it opens a window.
    void launch(const std::vector<std::string>& arguments);
    // Looks up the window of the launched player and gives it the focus.
    bool findWindow();
    // The X window found, as xdotool names it.
    const std::string& windowId() const { return window_; }

    std::string file(const std::string& name) const { return dir_.file(name); }
    // An environment variable for the program, set before `start`. Unless the test or the
    // caller's environment names one, the program's audio driver is SDL's "dummy" (a
    // device that plays nothing): the tests hear no sound and print no lines about it.
    void setEnvironment(const std::string& name, const std::string& value) { extra_.push_back(name + "=" + value); }
    // Waits (30 s at most) until the player has printed `line` on a line of its own, `n`
    // times in all; false when it did not, or ended first.
    bool await(const std::string& line, size_t n = 1);
    // How often `line` stands as a line of its own in the output so far.
    size_t occurrences(const std::string& line) const;
    // The player's standard output and error so far.
    std::string out() const;
    std::string err() const;
    // Number of complete output lines so far.
    size_t lineCount() const;

    // Input in window pixels.
    void click(int x, int y, int button = 1);
    // A click at a place of the whole screen, for a window that has gone full screen.
    void clickScreen(int x, int y, int button = 1);
    void moveTo(int x, int y);
    void key(const std::string& action, const std::string& name);
    // Ends the wait in progress: a press above the message area, away from every button.
    void next() { click(400, 30); }
    void clickSave() { click(80, 465); }
    void clickLoad() { click(80, 525); }
    // Slot s (0 .. 5, left to right, top to bottom) of the save and load pages.
    void clickSlot(int s) { click(s % 2 == 0 ? 200 : 590, 130 + 120 * (s / 2)); }
    // Button i of the title screen: start, continue, load, preferences, quit.
    void clickTitle(int i) { click(400, 248 + 48 * i); }
    // Option i of the choice of three, once its button is on screen: the trace line of a
    // choice comes before the frame that shows the dialog, and a click before that frame
    // would miss the button.
    void choose(int i);

    xgrab::Picture shot();
    // What the whole screen shows (the root window).
    xgrab::Picture screenShot(const std::string& name);
    // Also writes the picture to MORIVA_SHOTS_DIR/<name>.png when that variable is set.
    xgrab::Picture shot(const std::string& name);
    // The window's picture once it has stopped changing: two shots a fifth of a second apart
    // that agree (a slow build draws its first frames late); kept as `shot(name)` keeps one
    // when a name is given.
    xgrab::Picture settled(const std::string& name = "");
    void requestClose();
    // Waits for the error screen a fault of the story shows ("error <message>"), closes the
    // window from it and returns the exit status (-1 when no error screen came).
    int closeErrorScreen();
    // A signal to the program, as a terminal or a session manager sends one.
    void signal(int number);
    // Waits for the program to end; its exit status, -1 when it did not end normally.
    int wait();

private:
    // Writes the picture to MORIVA_SHOTS_DIR/<name>.png when that variable is set.
    static xgrab::Picture keep(xgrab::Picture picture, const std::string& name);
    // True once the program has ended (and has been waited for).
    bool reaped();

    testing_support::TempDir dir_;
    std::string program_ = PLAYER_PATH;
    std::vector<std::string> extra_;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string window_;
};

// The stage the build assembles.
std::string stageDirectory();
bool stageHasModel();

// Pixel helpers on an 800 x 600 picture.
zektest::Rgba pixel(const xgrab::Picture& p, int x, int y);
// The bounding box and centre of the pixels that differ from `background` by more than
// `tolerance` in some channel, within the rows [top, bottom).
struct Blob {
    int count = 0;
    int left = 0, right = 0, top = 0, bottom = 0;
    double centreX = 0, centreY = 0;
};
Blob blobOf(const xgrab::Picture& p, const zektest::Rgba& background, int top, int bottom, int tolerance = 24);

}  // namespace playertest
