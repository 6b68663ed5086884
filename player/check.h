// The story checker, `player --check story.lua`: plays a story without a window, as fast as
// it runs, down every path of its choices, and reports what would go wrong for a reader on
// any of them.
//
// The walk is depth first: each run starts the script afresh and replays the choices of
// the path being walked by the replay that save and load use (a `Location` as the loaded
// place, `nextChoice` at every choice), then takes option 1 at every choice the path has
// not settled yet. After the run the deepest choice with an option left takes its next
// option. A run ends where the script ends (the player would start it again), at a script
// error, or where the path comes back to a choice it has already made (a loop the reader
// may leave; its other options are walked from the first visit). A path that runs past its
// steps ends the walk: the paths branching off an endless stretch would each run as long.
// A path's cost grows with its steps alone: a choice is replayed from the path's own record,
// a loop back is found in a set, and the waits a run finds first share that run's choices.
// What the walk keeps of its waits and choices counts against the memory bound. `math.random` is seeded as in the
// player, so a check is repeatable.
//
// It reports, each once and in the order found: every script error with the script's name
// and line (missing files, a motion, item or morph a package does not have, pictures and
// packages that cannot be decoded: the calls raise those themselves, and the checker also
// decodes every picture and package texture a call names, and reads every sound file as
// the player reads it); a story that never waits; a wait that comes back without end and
// no choice between; a run that goes on without a wait or a choice. The stage's warnings
// (a model outside the view) are listed too, each once, and are no fault.
//
// Once every path is walked (no bound reached), two findings of the whole walk follow:
// - Choices the reader cannot leave: the walk keeps, for each distinct choice, the choices
//   its options lead to next and whether one of them leads to an end (the script's end, or
//   a fault, which is reported on its own). A choice from which no end can be reached is a
//   fault at its line. As the walk ends a path where it comes back to a choice, a loop that
//   counts its rounds in a variable looks alike; so before the fault, a run goes round the
//   loop taking each choice's options in turn, and the loop is one only when that run stays
//   in it for `repeats` rounds of all its options.
// - Lines no path reaches: the runs record, by the Lua hook, the lines that hold code in
//   every function they entered and the lines they executed, per file; the lines never
//   executed are warnings, as ranges ("story.lua:12-15: no path reaches these lines"). A
//   function no run ever called is not seen: its lines are not among those known to hold code.
//
// The stage is worked out as in the window (named places, turns, the camera, the view),
// with every transition over at once, and nothing is drawn.
//
// Threads: one, the caller's. Without a window the model boxes and the stage hang under a
// root of the checker's own; a checker beside a window (a seek of the live reload) puts
// them under the window's root while it holds the scene lock, and takes them out again
// before it goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "control.h"
#include "location.h"
#include "script.h"
#include "window.h"

namespace player {

// The bounds of a check; reaching one is reported.
struct CheckLimits {
    uint32_t paths = 10000;   // paths walked at most
    uint32_t steps = 100000;  // waits and choices on one path at most
    // Instructions a run may spend between two waits or choices (in the hook's steps of
    // a thousand).
    uint64_t instructions = 20'000'000;
    // The same wait (place and message) this often on one path with no choice between,
    // and still coming back when the path runs out of steps, is a loop the reader cannot
    // leave; so is that wait coming back this often on any later path. A repeat that ends
    // before the steps do (a hundred days that pass alike) is none.
    uint32_t repeats = 100;
    // What the walk keeps of what it has seen (the distinct waits and choices, their keys and
    // where each wait was first reached), in MiB at most.
    uint32_t memory = 512;
};

// Where a wait was first reached, kept small: every wait of one run shares that run's
// choices (as `Location` writes them), of which this wait's are the first `length`
// characters, and `count` waits came after its last choice.
struct WaitPlace {
    std::shared_ptr<const std::string> choices;
    size_t length = 0;
    uint32_t count = 0;
    Location location() const;
};

struct CheckReport {
    // The faults, each once, with where the first one was found.
    struct Fault {
        std::string message;
        std::string choices;  // the path's choices, "1, 3", empty before any
        uint32_t paths = 0;   // how many paths met it
    };
    std::vector<Fault> faults;
    std::vector<std::string> warnings;  // each once, in the order found
    uint32_t paths = 0;
    uint32_t messages = 0;  // distinct messages shown (place and text)
    uint32_t choices = 0;  // distinct choices (place and options)
    uint32_t waits = 0;    // distinct waits (place and message)
    std::set<std::string> files;
    // The bound that stopped the walk with paths left, if one did.
    bool pathLimitReached = false;
    bool stepLimitReached = false;    // a path ran past its steps: its branches are left
    bool memoryLimitReached = false;  // the walk kept as much as it may
    // Where each distinct wait was first reached, for screenshots.
    std::vector<WaitPlace> waitPlaces;
};

// A path's choices as a fault names them, from the options taken (0 for the first): "2, 1",
// with a run of more than three alike counted ("1 ×4 000, 2") and a trail of more than
// seventeen runs shortened to its first and last eight ("…, … 3 000 more …, …").
std::string choiceTrail(const std::vector<uint32_t>& options);

class Checker : public _Window {
public:
    // The model boxes hang under `parent`: a root of the checker's own when none is given
    // (no window), else a control of the window's tree (which takes them out again
    // before the scene lock goes).
    Checker(const Story& story, CheckLimits limits, std::shared_ptr<Control> parent = nullptr);
    ~Checker() override;

    CheckReport check();
    // Where a reader who stood at `place` stands in the story as it reads now: `place`
    // itself when a run still reaches it, else the last wait before it on the same
    // choices (the first run's start when there is none). Files are not decoded. The
    // packages `changed` names (as the story does) are read from their files: the archive
    // cache, which the stage beside still draws from, holds them as they were.
    std::optional<Location> seek(const Location& place, const std::set<std::string>& changed = {});
    const CheckReport& report() const { return report_; }

    // The stage, for one run of the story.
    void run() override;
    void reset() override;
    void message(const std::u32string& text, const std::u32string& name) override;
    void waitInput() override;
    uint8_t choice(const std::vector<std::u32string>& options) override;
    ModelMap& models() override { return cast_.models(); }
    void playEffect(const std::u32string& texture, uint32_t frameCount, const Rect& rect) override;
    // The title's picture and music are checked as the calls' own.
    void title(const TitleInfo& info) override;
    // Sound files are read and checked by the player's own reading (audiofile.h), as the
    // player reads them at the call whether or not it has an audio device.
    void music(const std::u32string& file, double, double) override;
    uint64_t sound(const std::u32string& file, double, bool) override;
    void stopSound(uint64_t, double) override {}
    void voice(const std::u32string& file) override;
    bool playing() const override;
    std::optional<uint64_t> instructionLimit() const override { return limits_.instructions; }
    // A check records the lines of every run but a seek's.
    Coverage* coverage() override { return seeking_ == nullptr ? &coverage_ : nullptr; }
    void lockScene() override {}
    void unlockScene() override {}
    // Stage direction: checked as the window checks it, every transition at once.
    float transitionSeconds(float) const override { return 0; }
    using _Window::background;
    void background(const std::u32string& fileName, float fadeSeconds) override;
    ModelBox& addModel(const std::u32string& name, const std::u32string& packagePath, float height,
                       float fadeSeconds) override;
    using _Window::removeModel;
    void removeModel(const std::u32string& name, float fadeSeconds) override;
    void transition(const Vector&, float) override {}
    void setCamera(const Camera& camera, float) override;
    Stage& stage() override { return cast_.stage(); }
    void warning(const std::string& line) override;

private:
    void use(const std::u32string& file) {
        if (!file.empty()) report_.files.insert(moriva::toUtf8(file));
    }
    // Ends the run with a fault found by the checker itself.
    [[noreturn]] void endRun(const std::string& message);
    // A step (wait or choice): counted against the bound.
    void step();
    void fault(const std::string& message);
    // Checks a picture once per check as the window checks what `call` shows
    // (`checkPicture`), or decodes it (no call: a package's texture, the title's picture);
    // an `Error` when it cannot be shown.
    void requirePicture(const char* call, const std::string& path);
    // Reads and checks a sound file once per check (Ogg Vorbis music takes any length).
    void requireSound(const std::u32string& file, bool music);
    std::string choicesText() const;
    // After the walk: the loops of choices the reader cannot leave (faults), the lines no
    // path reaches (warnings).
    void reportTraps();
    void reportUnreached();
    // Whether a run that starts at the choice `from` and goes round among `trap`, taking each
    // choice's options in turn, comes out of it.
    bool leaves(const std::string* from, const std::set<const std::string*>& trap);
    // The option a run round a loop takes at the choice `key`; ends the run out of the loop
    // or once its rounds are gone.
    uint8_t goRound(const std::string& key, size_t options);

    const Story& story_;
    const CheckLimits limits_;
    std::shared_ptr<RootControl> ownRoot_;
    std::shared_ptr<Control> parent_;
    Cast cast_;
    CheckReport report_;
    std::map<std::string, size_t> faultIndex_;
    // Counts what a new record keeps against the memory bound; true once the bound is
    // reached (the run then ends, and the walk after it).
    bool keep(size_t bytes);

    // The walk's records of waits and choices; a path refers to their keys (which stay where
    // they are in the sets) rather than copying them.
    std::unordered_set<std::string> waitKeys_, choiceKeys_, decoded_, warned_;
    std::unordered_set<const std::string*> loops_;  // waits found coming back without end
    size_t kept_ = 0;         // bytes of the records, as `keep` counts them
    size_t runWaitsFrom_ = 0;  // the first wait place this run recorded

    // The path being walked: the option taken and the options offered at each choice.
    struct Taken {
        uint32_t option, options;
    };
    std::vector<Taken> path_;
    // This run: where it stands, the place it is sought to (seek), what it shows.
    Location location_;
    size_t depth_ = 0;  // choices made in this run
    std::u32string text_;
    uint32_t steps_ = 0;
    std::unordered_map<const std::string*, uint32_t> repeats_;  // waits since the last choice
    std::unordered_set<const std::string*> choicesOnPath_;
    const Location* seeking_ = nullptr;
    const std::set<std::string>* changed_ = nullptr;  // while seeking
    std::optional<Location> nearest_;
    bool ended_ = false;  // the checker ended this run; its error is not the script's

    // What the walk knows of each distinct choice (by its key): its line, the path that first
    // reached it, the choices its options led to next, and whether an option led to an end.
    struct ChoiceNode {
        std::string where;
        uint32_t options = 0;
        // The choices of the run that found it (shared by the choices found in that run), of
        // which the first `length` lead to it.
        std::shared_ptr<const std::vector<Taken>> path;
        size_t length = 0;
        std::set<const std::string*> next;
        bool ends = false;
    };
    std::unordered_map<const std::string*, ChoiceNode> nodes_;
    std::vector<const std::string*> nodeOrder_;  // in the order found
    size_t runNodesFrom_ = 0;                    // the first choice this run found
    bool cut_ = false;                           // a path ran past its steps
    const std::string* lastChoice_ = nullptr;    // this run's
    bool loopedBack_ = false;                    // this run ended coming back to a choice
    std::unordered_set<size_t> messageKeys_;  // the messages shown, by their keys' hashes
    Coverage coverage_;
    // While a run goes round a loop of choices (`leaves`): the loop, each choice's next
    // option, the choices left to it, and whether it came out.
    const std::set<const std::string*>* trap_ = nullptr;
    std::unordered_map<const std::string*, uint32_t> turns_;
    uint64_t roundsLeft_ = 0;
    bool cameOut_ = false;
};

// Opens the player's window and writes one picture of each distinct wait of the report,
// "<dir>/wait-<place>.png" (wait-1_3.png: after choosing 2 and then 1, the fourth wait):
// the story is played down the choices of each place without waiting, and the window is
// taken at the waits asked for. Needs a display and the font thread.
void writeWaitPictures(const Story& story, const CheckReport& report, const std::string& dir);

// `player --check`: checks the story, prints the faults and the summary to `out`, and
// returns the exit status (0 clean, 1 otherwise); with `picturesDir`, also writes the
// pictures of the waits there.
int checkStory(const Story& story, const CheckLimits& limits, std::FILE* out, const std::string& picturesDir = {});

}  // namespace player
