#include "check.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "audiofile.h"
#include "base/error.h"
#include "base/unicode.h"
#include "model.h"
#include "package/sdlimage.h"
#include "package/zipex.h"
#include "pngwriter.h"

namespace player {

using moriva::Error;
using moriva::format;
using moriva::toUtf32;
using moriva::toUtf8;

namespace {

// The place of a call as a key part: every level of the script's calls.
std::string joined(const std::vector<std::string>& place) {
    std::string key;
    for (const std::string& level : place) key += level + "\n";
    return key;
}

// What a key kept in a set of strings takes: its text and, roughly, the node, the string
// and the bucket around it.
size_t keyBytes(const std::string& key) { return key.size() + 64; }

// 4 000, 49 999, 100 000: a long count of a trail in groups of three digits.
std::string groupedNumber(uint64_t n) {
    std::string digits = std::to_string(n);
    for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, " ");
    return digits;
}

// "story.lua:12: ", for a message about the innermost level.
std::string whereOf(const std::vector<std::string>& place) { return place.empty() ? std::string() : place[0] + ": "; }

}  // namespace

Checker::Checker(const Story& story, CheckLimits limits, std::shared_ptr<Control> parent)
    : story_(story), limits_(limits), ownRoot_(parent ? nullptr : RootControl::create(nullptr)),
      parent_(parent ? std::move(parent) : ownRoot_), cast_(*parent_, false) {}

Checker::~Checker() {
    reset();
    cast_.leave();
    if (ownRoot_) network().remove(ownRoot_);
}

std::optional<Location> Checker::seek(const Location& place, const std::set<std::string>& changed) {
    seeking_ = &place;
    changed_ = &changed;
    nearest_.reset();
    reset();
    run();
    seeking_ = nullptr;
    changed_ = nullptr;
    return nearest_;
}

CheckReport Checker::check() {
    for (;;) {
        if (report_.paths >= limits_.paths) {
            report_.pathLimitReached = true;
            break;
        }
        reset();
        run();
        ++report_.paths;
        // The waits this run found first share its choices.
        if (runWaitsFrom_ < report_.waitPlaces.size()) {
            const auto choices = std::make_shared<const std::string>(location_.choices());
            keep(choices->size());  // reached, it stops the walk below
            for (size_t i = runWaitsFrom_; i < report_.waitPlaces.size(); ++i) report_.waitPlaces[i].choices = choices;
        }
        // And so do the choices.
        if (runNodesFrom_ < nodeOrder_.size()) {
            const auto taken = std::make_shared<const std::vector<Taken>>(
                path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(std::min(depth_, path_.size())));
            keep(taken->size() * sizeof(Taken));
            for (size_t i = runNodesFrom_; i < nodeOrder_.size(); ++i) nodes_.at(nodeOrder_[i]).path = taken;
        }
        path_.resize(depth_);
        while (!path_.empty() && path_.back().option + 1 >= path_.back().options) path_.pop_back();
        // Past a bound the walk stops and the report says which: the steps only when paths
        // are left (the path's own fault tells the rest), the memory always (the run itself
        // was cut short).
        if (path_.empty()) {
            report_.stepLimitReached = false;
            break;
        }
        if (report_.stepLimitReached || report_.memoryLimitReached) break;
        ++path_.back().option;
    }
    report_.waits = static_cast<uint32_t>(waitKeys_.size());
    report_.choices = static_cast<uint32_t>(choiceKeys_.size());
    report_.messages = static_cast<uint32_t>(messageKeys_.size());
    // What the whole walk tells holds only of a walk that went everywhere.
    if (!report_.pathLimitReached && !report_.memoryLimitReached && !cut_) {
        reportTraps();
        // A fault ends its paths, and the lines after it would be told as well.
        if (report_.faults.empty()) reportUnreached();
    }
    return report_;
}

Location WaitPlace::location() const {
    return Location((choices ? choices->substr(0, length) : std::string()) + "_" + std::to_string(count));
}

bool Checker::keep(size_t bytes) {
    kept_ += bytes;
    if (kept_ > size_t{limits_.memory} << 20) report_.memoryLimitReached = true;
    return report_.memoryLimitReached;
}

void Checker::run() {
    try {
        story_.run(*this);
    } catch (const Stopped&) {
        // The checker ended the path; what it found is reported already.
    } catch (const std::exception& e) {
        if (!ended_) fault(e.what());
    }
    // The last choice of a run that ends otherwise than coming back to a choice leads to an
    // end: the story's, or a fault that is reported as such.
    if (seeking_ == nullptr && trap_ == nullptr && lastChoice_ != nullptr && !loopedBack_)
        nodes_.at(lastChoice_).ends = true;
}

void Checker::reset() {
    cast_.clear();
    location_ = Location();
    depth_ = 0;
    text_.clear();
    steps_ = 0;
    repeats_.clear();
    choicesOnPath_.clear();
    runWaitsFrom_ = report_.waitPlaces.size();
    runNodesFrom_ = nodeOrder_.size();
    lastChoice_ = nullptr;
    loopedBack_ = false;
    ended_ = false;
}

void Checker::endRun(const std::string& message) {
    if (!message.empty()) fault(message);
    ended_ = true;
    throw Error(message.empty() ? "the path comes back to a choice it has made" : message);
}

void Checker::fault(const std::string& message) {
    // Going round a loop only tells whether the reader can leave it.
    if (trap_ != nullptr) return;
    const auto [at, added] = faultIndex_.emplace(message, report_.faults.size());
    if (added) report_.faults.push_back({message, choicesText(), 0});
    ++report_.faults[at->second].paths;
}

std::string choiceTrail(const std::vector<uint32_t>& options) {
    struct Run {
        uint32_t option, times;
    };
    std::vector<Run> runs;
    for (const uint32_t option : options) {
        if (runs.empty() || runs.back().option != option) runs.push_back({option, 0});
        ++runs.back().times;
    }
    constexpr size_t shownAtEachEnd = 8;
    constexpr uint32_t longestUncounted = 3;
    const auto runText = [](const Run& run) {
        const std::string option = std::to_string(run.option + 1);
        if (run.times > longestUncounted) return option + " ×" + groupedNumber(run.times);
        std::string text = option;
        for (uint32_t i = 1; i < run.times; ++i) text += ", " + option;
        return text;
    };
    std::string text;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs.size() > 2 * shownAtEachEnd + 1 && i == shownAtEachEnd) {
            uint64_t left = 0;
            for (size_t j = i; j < runs.size() - shownAtEachEnd; ++j) left += runs[j].times;
            text += ", … " + groupedNumber(left) + " more …";
            i = runs.size() - shownAtEachEnd - 1;
            continue;
        }
        text += (text.empty() ? "" : ", ") + runText(runs[i]);
    }
    return text;
}

std::string Checker::choicesText() const {
    std::vector<uint32_t> options;
    for (size_t i = 0; i < depth_ && i < path_.size(); ++i) options.push_back(path_[i].option);
    return choiceTrail(options);
}

void Checker::step() {
    if (++steps_ > limits_.steps) {
        // Going round a loop of choices that long is a way out of it, and no bound of the walk.
        if (trap_ != nullptr) endRun("");
        report_.stepLimitReached = true;
        cut_ = true;
        endRun(whereOf(storyPlace()) +
               format("more than %u waits and choices on one path (an endless loop? --steps raises the bound)",
                      limits_.steps));
    }
}

bool Checker::playing() const { return !ended_; }

// The speaker's name belongs to what the wait shows.
void Checker::message(const std::u32string& text, const std::u32string& name) {
    text_ = name.empty() ? text : name + U"\n" + text;
    if (seeking_ != nullptr || trap_ != nullptr || depth_ < path_.size()) return;
    // Counted only: a hash of place and text keeps the walk's memory for what it needs.
    if (messageKeys_.insert(std::hash<std::string>()(joined(storyPlace()) + toUtf8(text_))).second &&
        keep(sizeof(size_t) + 32))
        endRun("");
}

void Checker::waitInput() {
    if (seeking_ != nullptr) {
        step();
        nearest_ = location_;
        if (location_.equals(*seeking_)) endRun("");
        location_.next();
        return;
    }
    // The replayed part of the path was walked by an earlier run, which saw these waits; a
    // run round a loop of choices counts its choices only.
    if (depth_ < path_.size() || trap_ != nullptr) {
        step();
        location_.next();
        return;
    }
    const std::vector<std::string> place = storyPlace();
    const std::string key = joined(place) + toUtf8(text_);
    const auto seen = waitKeys_.find(key);
    // A loop is told before the bound of steps would end the path: going round until the
    // steps run out, rather than a long repeat that ends.
    if (seen != waitKeys_.end() && ++repeats_[&*seen] >= limits_.repeats &&
        (loops_.contains(&*seen) || steps_ + 1 > limits_.steps)) {
        loops_.insert(&*seen);
        endRun(whereOf(place) + format("this wait comes back with no choice between for as long as the check "
                                       "follows it (%u waits and choices): a loop the reader cannot leave",
                                       limits_.steps));
    }
    step();
    if (seen == waitKeys_.end()) {
        repeats_[&*waitKeys_.insert(key).first] = 1;
        report_.waitPlaces.push_back({nullptr, location_.choicesLength(), location_.count()});
        if (keep(keyBytes(key) + sizeof(WaitPlace))) endRun("");
    }
    location_.next();
}

uint8_t Checker::choice(const std::vector<std::u32string>& options) {
    // As the player's choice refuses them.
    if (options.empty() || options.size() >= ChoiceDialogBox::none)
        throw Error(format("choice: %zu options", options.size()));
    step();
    if (seeking_ != nullptr) {
        // A reader at the choice itself stays there.
        if (location_.equals(*seeking_)) {
            nearest_ = location_;
            endRun("");
        }
        // Only the choices of the place sought; where they end or no longer fit, so does the walk.
        if (location_.choices().size() >= seeking_->choices().size()) endRun("");
        const uint32_t option = nextChoice(location_, *seeking_);
        if (option >= options.size()) endRun("");
        location_.addChoice(option);
        return static_cast<uint8_t>(option);
    }
    // The message shown belongs to the key: a loop that asks the same question over a
    // changing message is no loop back.
    const std::vector<std::string> place = storyPlace();
    std::string key = joined(place) + toUtf8(text_) + "\n";
    for (const std::u32string& option : options) key += toUtf8(option) + "\n";
    if (trap_ != nullptr && depth_ >= path_.size()) return goRound(key, options.size());
    const auto [known, added] = choiceKeys_.insert(std::move(key));
    if (added && keep(keyBytes(*known))) endRun("");
    if (trap_ == nullptr) {
        if (added) {
            nodes_[&*known] = {whereOf(place), static_cast<uint32_t>(options.size()), nullptr, depth_, {}, false};
            nodeOrder_.push_back(&*known);
            if (keep(sizeof(ChoiceNode) + 64)) endRun("");
        }
        if (lastChoice_ != nullptr && nodes_.at(lastChoice_).next.insert(&*known).second && keep(48)) endRun("");
        lastChoice_ = &*known;
        // A loop back to a choice made on this path: its options are walked from the first visit.
        if (!choicesOnPath_.insert(&*known).second) {
            loopedBack_ = true;
            endRun("");
        }
    }
    repeats_.clear();
    uint32_t option = 0;
    if (depth_ < path_.size()) {
        option = path_[depth_].option;
    } else {
        path_.push_back({0, static_cast<uint32_t>(options.size())});
    }
    ++depth_;
    location_.addChoice(option);
    return static_cast<uint8_t>(option);
}

uint8_t Checker::goRound(const std::string& key, size_t options) {
    const auto known = choiceKeys_.find(key);
    // Out of the loop: a choice the walk did not see (a round counted in a variable), or one
    // outside the loop.
    if (known == choiceKeys_.end() || !trap_->contains(&*known)) endRun("");
    if (roundsLeft_ == 0) {
        cameOut_ = false;
        endRun("");
    }
    --roundsLeft_;
    const uint32_t option = turns_[&*known]++ % static_cast<uint32_t>(options);
    location_.addChoice(option);
    return static_cast<uint8_t>(option);
}

bool Checker::leaves(const std::string* from, const std::set<const std::string*>& trap) {
    const ChoiceNode& node = nodes_.at(from);
    path_.assign(node.path->begin(), node.path->begin() + static_cast<std::ptrdiff_t>(node.length));
    uint64_t options = 0;
    for (const std::string* choice : trap) options += nodes_.at(choice).options;
    trap_ = &trap;
    turns_.clear();
    roundsLeft_ = options * limits_.repeats;
    // Any end but going round for all its rounds (the script's, a fault, the steps' bound)
    // is a way out.
    cameOut_ = true;
    reset();
    run();
    trap_ = nullptr;
    return cameOut_;
}

void Checker::reportTraps() {
    // The choices from which an end can be reached: back from those that lead to one.
    std::unordered_map<const std::string*, std::vector<const std::string*>> before;
    std::unordered_set<const std::string*> out;
    std::vector<const std::string*> todo;
    for (const auto& [key, node] : nodes_) {
        for (const std::string* next : node.next) before[next].push_back(key);
        if (node.ends && out.insert(key).second) todo.push_back(key);
    }
    while (!todo.empty()) {
        const std::string* key = todo.back();
        todo.pop_back();
        for (const std::string* earlier : before[key])
            if (out.insert(earlier).second) todo.push_back(earlier);
    }
    // The choices reached from `key` (itself only by a way back).
    const auto reach = [&](const std::string* key) {
        std::set<const std::string*> reached;
        std::vector<const std::string*> stack{key};
        while (!stack.empty()) {
            const std::string* at = stack.back();
            stack.pop_back();
            for (const std::string* next : nodes_.at(at).next)
                if (reached.insert(next).second) stack.push_back(next);
        }
        return reached;
    };
    // Each loop once, told at its first choice found: a choice before a loop, which leads
    // only into it, is no loop itself.
    std::unordered_set<const std::string*> told;
    for (const std::string* key : nodeOrder_) {
        if (out.contains(key) || told.contains(key)) continue;
        const std::set<const std::string*> loop = reach(key);
        const bool closed = loop.contains(key) && std::all_of(loop.begin(), loop.end(), [&](const std::string* m) {
            return reach(m).contains(key);
        });
        if (!closed) continue;
        told.insert(loop.begin(), loop.end());
        if (leaves(key, loop)) continue;
        const ChoiceNode& node = nodes_.at(key);
        std::vector<uint32_t> taken;
        for (size_t i = 0; i < node.length; ++i) taken.push_back((*node.path)[i].option);
        report_.faults.push_back({node.where +
                                      "a choice the reader cannot leave: every option leads back to it, and none "
                                      "to the story's end or a wait outside it",
                                  choiceTrail(taken), 1});
    }
}

void Checker::reportUnreached() {
    for (const auto& [file, lines] : coverage_.files) {
        // Runs of code lines none reached, from their first line to their last.
        const auto tell = [&, &file = file](int first, int last) {
            report_.warnings.push_back(first == last ? format("%s:%d: no path reaches this line", file.c_str(), first)
                                                     : format("%s:%d-%d: no path reaches these lines",
                                                              file.c_str(), first, last));
        };
        int first = 0, last = 0;
        for (const int line : lines.code) {
            if (!lines.reached.contains(line)) {
                if (first == 0) first = line;
                last = line;
                continue;
            }
            if (first != 0) tell(first, last);
            first = 0;
        }
        if (first != 0) tell(first, last);
    }
}

void Checker::requirePicture(const char* call, const std::string& path) {
    if (seeking_ != nullptr || decoded_.contains(path)) return;
    if (call != nullptr) {
        checkPicture(call, toUtf32(path));
        decoded_.insert(path);
        return;
    }
    try {
        uint32_t width = 0, height = 0;
        if (moriva::BufferedZipFile::isArchivePath(toUtf32(path)))
            moriva::BufferedZipFile::readImage(toUtf32(path), width, height);
        else
            moriva::readImage(toUtf32(path), width, height);
    } catch (const std::exception& e) {
        throw Error(format("\"%s\" cannot be shown: %s", path.c_str(), e.what()));
    }
    decoded_.insert(path);
}

void Checker::background(const std::u32string& fileName, float) {
    if (fileName.empty()) return;
    const std::string path = toUtf8(fileName);
    report_.files.insert(path);
    requirePicture("background", path);
}

ModelBox& Checker::addModel(const std::u32string& name, const std::u32string& packagePath, float height, float) {
    if (cast_.contains(name)) alreadyOnStage(name);
    const std::string path = toUtf8(packagePath);
    report_.files.insert(path);
    // A seek tells whether the story plays on the packages as they are now on disk.
    const bool changed = changed_ != nullptr && changed_->contains(std::filesystem::path(path).lexically_normal());
    std::unique_ptr<Model> model = readPackage(name, packagePath, changed);
    // Its textures, once.
    if (seeking_ == nullptr && !decoded_.contains(path)) {
        for (uint32_t y = 0; y < model->yLength(); ++y)
            for (uint32_t x = 0; x < model->xLength(y); ++x) {
                const std::string texture = format("%s\\texture[%u][%u]", path.c_str(), y, x);
                if (moriva::BufferedZipFile::exists(toUtf32(texture))) requirePicture(nullptr, texture);
            }
        decoded_.insert(path);
    }
    return cast_.add(name, std::move(model), height, 0);
}

void Checker::removeModel(const std::u32string& name, float) { cast_.remove(name, 0); }

void Checker::setCamera(const Camera& camera, float) { cast_.stage().setCamera(camera, 0); }

void Checker::warning(const std::string& line) {
    if (warned_.insert(line).second) report_.warnings.push_back(line);
}

void Checker::title(const TitleInfo& info) {
    if (!info.music.empty()) requireSound(info.music, true);
    if (info.background.empty()) return;
    report_.files.insert(toUtf8(info.background));
    requirePicture("title", toUtf8(info.background));
}

void Checker::requireSound(const std::u32string& file, bool music) {
    use(file);
    const std::string path = toUtf8(file);
    // One key for each way of reading: a sound's length is bounded, Ogg Vorbis music's is not.
    const std::string key = (music ? "music\n" : "sound\n") + path;
    if (seeking_ != nullptr || decoded_.contains(key)) return;
    if (music)
        readMusicFile(path);
    else
        readSoundFile(path);
    decoded_.insert(key);
}

void Checker::music(const std::u32string& file, double, double) {
    if (!file.empty()) requireSound(file, true);
}

uint64_t Checker::sound(const std::u32string& file, double, bool) {
    requireSound(file, false);
    return 0;
}

void Checker::voice(const std::u32string& file) { requireSound(file, false); }

void Checker::playEffect(const std::u32string& texture, uint32_t, const Rect&) {
    const std::string path = toUtf8(texture);
    report_.files.insert(path);
    requirePicture("effect", path);
}

namespace {

// Takes the window's picture in the second frame after it is asked, once everything else is
// drawn: what the story took off stage just before is drawn one frame more, until the
// frame's collection takes it out of the network.
class Camera : public Control {
public:
    Camera(Key key, zek::Window& window) : Control(key), window_(window) {}
    // Scene lock held.
    void take(std::string path) {
        path_ = std::move(path);
        done_ = false;
        framesLeft_ = 1;
    }
    bool done() const { return done_; }
    void draw() override {
        if (path_.empty()) return;
        if (framesLeft_ > 0) {
            --framesLeft_;
            return;
        }
        const std::vector<uint32_t> pixels = currentResources()->readBackBuffer();
        writePngWriter(path_.c_str(), pixels.data(), static_cast<int>(currentResources()->width()),
                       static_cast<int>(currentResources()->height()));
        path_.clear();
        done_ = true;
        window_.wakeWaiters();
    }
    bool animates() const override { return !path_.empty(); }

protected:
    // After the save thumbnail's reader, after everything.
    void build() override { depth += 21.0f; }

private:
    zek::Window& window_;
    std::string path_;
    int framesLeft_ = 0;
    std::atomic<bool> done_{false};
};

// The story in the window, played down the choices of one place at a time without
// waiting; a wait asked for is taken.
class Photographer : public Window {
public:
    Photographer(const Story& story, std::vector<Location> places, std::string dir)
        : story_(story), places_(std::move(places)), dir_(std::move(dir)) {
        std::shared_ptr<RootControl> root = player::rootControl(*this);
        SceneLock lock(*this);
        camera_ = make<Camera>(*root, *this);
    }
    ~Photographer() override { close(); }

    void photograph() {
        std::set<std::string> wanted;
        for (const Location& place : places_) wanted.insert(place.toString());
        // One run per path of choices, in the order the check found them.
        std::set<std::string> walked;
        for (const Location& place : places_) {
            if (!walked.insert(place.choices()).second) continue;
            target_ = place;
            wanted_ = &wanted;
            reset();
            location_ = Location();
            try {
                story_.run(*this);
            } catch (const std::exception&) {
                // The run went past the choices of its place, or met a fault the check reported.
            }
            if (!isOpen()) throw Error("waitInput");
        }
    }

    void reset() override {
        {
            SceneLock lock(*this);
            for (auto& [name, box] : models()) box->detach();
        }
        Window::reset();
    }
    void waitInput() override {
        if (wanted_->contains(location_.toString())) {
            {
                SceneLock lock(*this);
                camera_->take(format("%s/wait-%s.png", dir_.c_str(), location_.toString().c_str()));
            }
            waitForInput([&] { return camera_->done() || !isOpen(); });
        }
        location_.next();
    }
    // The pictures are of the story's waits: no title screen waits for a reader first.
    void title(const TitleInfo&) override {}
    // Each picture shows where its wait's transitions end.
    float transitionSeconds(float) const override { return 0; }
    uint8_t choice(const std::vector<std::u32string>& options) override {
        if (location_.choices().size() >= target_.choices().size()) throw Error("the place's choices end here");
        const uint32_t option = nextChoice(location_, target_);
        if (option >= options.size()) throw Error("nextChoice");
        location_.addChoice(option);
        return static_cast<uint8_t>(option);
    }

private:
    const Story& story_;
    const std::vector<Location> places_;
    const std::string dir_;
    std::shared_ptr<Camera> camera_;
    const std::set<std::string>* wanted_ = nullptr;
    Location target_, location_;
};

}  // namespace

void writeWaitPictures(const Story& story, const CheckReport& report, const std::string& dir) {
    std::filesystem::create_directories(dir);
    std::vector<Location> places;
    for (const WaitPlace& place : report.waitPlaces) places.push_back(place.location());
    Photographer photographer(story, std::move(places), std::filesystem::absolute(dir).string());
    photographer.photograph();
}

int checkStory(const Story& story, const CheckLimits& limits, std::FILE* out, const std::string& picturesDir) {
    // The checker's model boxes leave the network with it, before any window's tree is made.
    const CheckReport report = Checker(story, limits).check();
    for (const CheckReport::Fault& f : report.faults) {
        std::fprintf(out, "%s\n", f.message.c_str());
        if (f.choices.empty()) continue;
        std::string found = "after choosing " + f.choices;
        if (f.paths > 1) found += format(", and on %u more path%s", f.paths - 1, f.paths == 2 ? "" : "s");
        std::fprintf(out, "    (%s)\n", found.c_str());
    }
    for (const std::string& w : report.warnings) std::fprintf(out, "%s\n", w.c_str());
    const char* const pathsWord = report.paths == 1 ? "path" : "paths";
    if (report.pathLimitReached)
        std::fprintf(out, "stopped after %u paths: more are left (--paths raises the bound)\n", limits.paths);
    if (report.stepLimitReached)
        std::fprintf(out,
                     "stopped after %u %s: a path ran past %u waits and choices, and the paths that branch off it "
                     "are left (--steps raises the bound)\n",
                     report.paths, pathsWord, limits.steps);
    if (report.memoryLimitReached)
        std::fprintf(out,
                     "stopped after %u %s: the walk keeps %u MiB of the waits and choices it has seen (--memory "
                     "raises the bound)\n",
                     report.paths, pathsWord, limits.memory);
    const size_t n = report.faults.size();
    const auto counted = [](size_t count, const char* one, const char* many) {
        return format("%zu %s", count, count == 1 ? one : many);
    };
    std::fprintf(out, "%s: %s, %s, %s, %s, %s, %s, %s\n", story.name().c_str(), counted(n, "fault", "faults").c_str(),
                 counted(report.warnings.size(), "warning", "warnings").c_str(),
                 counted(report.messages, "message shown", "messages shown").c_str(),
                 counted(report.paths, "path", "paths").c_str(), counted(report.choices, "choice", "choices").c_str(),
                 counted(report.waits, "distinct wait", "distinct waits").c_str(),
                 counted(report.files.size(), "file used", "files used").c_str());
    std::fflush(out);
    if (!picturesDir.empty()) {
        writeWaitPictures(story, report, picturesDir);
        std::fprintf(out, "%zu pictures in %s\n", report.waitPlaces.size(), picturesDir.c_str());
        std::fflush(out);
    }
    return n == 0 ? 0 : 1;
}

}  // namespace player
