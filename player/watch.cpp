#include "watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>

#include "base/error.h"
#include "base/files.h"
#include "base/unicode.h"
#include "check.h"
#include "driver/argsinfo.h"
#include "driver/tomoriva.h"
#include "network.h"
#include "screen.h"

namespace player {

using moriva::Error;
using moriva::format;
using moriva::toUtf32;
using moriva::toUtf8;

namespace fs = std::filesystem;

namespace {

// Changes that arrive together (an editor's save, a converter's rename) are taken as one.
constexpr auto settleTime = std::chrono::milliseconds(150);
// What a banner's one line holds of a message, in characters.
constexpr size_t bannerLength = 30;
// How often the watcher looks whether it is to stop.
constexpr int pollMilliseconds = 100;

// "a/./b" and "./b" as "a/b" and "b", so that names from inotify and from the story meet.
std::string normal(const fs::path& path) { return path.lexically_normal().string(); }

// The package a model or motion file would be converted into: its name with ".mrv".
std::string packageOf(const std::string& source) { return fs::path(source).replace_extension(".mrv").string(); }

// What a failure says, whatever was thrown.
std::string messageOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

bool hasExtension(const std::string& path, const char* extension) {
    std::string e = fs::path(path).extension().string();
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e == extension;
}

}  // namespace

void Reloader::draw() {
    if (!pending_) return;
    const Location place = *pending_;
    pending_.reset();
    // The models on stage were made from their packages as they were: drawn over members
    // read afresh from a package converted into another shape (a motion dropped or added,
    // other rows and cells) they would name buffers of the wrong kind, or none. They leave
    // with the resources, from this frame on; the replay makes the stage anew.
    std::vector<std::shared_ptr<ModelBox>> boxes;
    for (const NodePtr& node : network().nodes())
        if (auto box = std::dynamic_pointer_cast<ModelBox>(node)) boxes.push_back(std::move(box));
    for (const std::shared_ptr<ModelBox>& box : boxes) {
        box->setVisible(false);
        box->detach();
    }
    // Every file is read again: the pictures and packages a replay names may have changed.
    currentResources()->clearResources();
    view_.replay(place);
    window_.wakeWaiters();
}

LiveScript::LiveScript(std::string name, std::string text, bool watching)
    : name_(name),
      file_(normal(fs::path(name).filename())),
      story_(std::move(name), std::move(text)),
      watching_(watching) {
    setStory(storyIdentity(story_.name(), story_.text()));
    rememberSeen(story_.name());
    translateStory(story_, *this);
    std::shared_ptr<RootControl> root = player::rootControl(*this);
    {
        SceneLock lock(*this);
        reloader_ = make<Reloader>(*root, view(), *this);
        view().reloadStory = [this] {
            std::lock_guard stored(mutex_);
            recheck_ = true;
            recheckChanged_.notify_all();
        };
    }
    watcher_ = std::thread([this] { watch(); });
}

LiveScript::~LiveScript() {
    {
        std::lock_guard stored(mutex_);
        stopping_ = true;
        recheckChanged_.notify_all();
    }
    watcher_.join();
    close();
}

void LiveScript::run() {
    Story story = [&] {
        std::lock_guard lock(mutex_);
        return story_;
    }();
    playStory(story, *this);
}

void LiveScript::reset() {
    {
        SceneLock lock(*this);
        for (auto& [name, box] : models()) box->detach();
    }
    Window::reset();
}

void LiveScript::use(const std::u32string& path) {
    if (path.empty()) return;
    std::lock_guard lock(mutex_);
    used_.insert(normal(toUtf8(path)));
}

void LiveScript::background(const std::u32string& fileName, float fadeSeconds) {
    use(fileName);
    Window::background(fileName, fadeSeconds);
}

ModelBox& LiveScript::addModel(const std::u32string& name, const std::u32string& packagePath, float height,
                               float fadeSeconds) {
    use(packagePath);
    return Window::addModel(name, packagePath, height, fadeSeconds);
}

void LiveScript::playEffect(const std::u32string& texture, uint32_t frameCount, const Rect& rect) {
    use(texture);
    Window::playEffect(texture, frameCount, rect);
}

void LiveScript::title(const TitleInfo& info) {
    use(info.background);
    use(info.music);
    Window::title(info);
}

void LiveScript::music(const std::u32string& file, double volume, double fade) {
    use(file);
    Window::music(file, volume, fade);
}

uint64_t LiveScript::sound(const std::u32string& file, double volume, bool loop) {
    use(file);
    return Window::sound(file, volume, loop);
}

void LiveScript::voice(const std::u32string& file) {
    use(file);
    Window::voice(file);
}

void LiveScript::watch() {
    // Nothing to watch: the script is read again at the reader's Reload only.
    while (!watching_) {
        {
            std::unique_lock lock(mutex_);
            recheckChanged_.wait(lock, [this] { return recheck_ || stopping_; });
            if (stopping_) return;
            recheck_ = false;
        }
        try {
            changed({file_});
        } catch (...) {
            if (!stopping_) banner(messageOf(std::current_exception()));
        }
    }
    try {
        const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) throw Error(format("cannot watch the story's folder: %s", std::strerror(errno)));
        std::map<int, std::string> folders;  // watch descriptor → folder
        // Folders whose watch went with them (deleted, or moved away): when one is there
        // again, its files may have been written before the new watch saw them.
        std::set<std::string> lost;
        std::set<std::string> changes;
        auto settled = std::chrono::steady_clock::now();
        const auto watchFolder = [&](const std::string& folder, const std::set<std::string>& used) {
            for (const auto& [wd, f] : folders)
                if (f == folder) return;
            const int wd = ::inotify_add_watch(fd, folder.c_str(),
                                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_MOVE_SELF | IN_ONLYDIR);
            if (wd < 0) return;
            folders.emplace(wd, folder);
            if (lost.erase(folder) == 0) return;
            std::error_code missing;
            for (const std::string& file : used)
                if (normal(fs::path(file).parent_path() / ".") == folder && fs::exists(file, missing)) changes.insert(file);
            settled = std::chrono::steady_clock::now() + settleTime;
        };
        alignas(inotify_event) char buffer[8192];
        while (!stopping_ && isOpen()) {
            // The story's folder, and the folder of every file used so far inside it.
            std::set<std::string> used;
            {
                std::lock_guard lock(mutex_);
                used = used_;
            }
            if (watching_) {
                watchFolder(".", used);
                for (const std::string& file : used)
                    if (!fs::path(file).is_absolute()) watchFolder(normal(fs::path(file).parent_path() / "."), used);
            }
            if (recheck_.exchange(false)) {
                changes.insert(file_);
                settled = std::chrono::steady_clock::now();
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, pollMilliseconds) > 0) {
                for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                    for (char* at = buffer; at < buffer + n;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(at);
                        at += sizeof(inotify_event) + event->len;
                        const auto folder = folders.find(event->wd);
                        if (folder == folders.end()) continue;
                        if (event->mask & (IN_IGNORED | IN_MOVE_SELF)) {
                            // A watch follows its folder's inode: one moved away would report
                            // another folder's files under this name, and a deleted one none.
                            if (event->mask & IN_MOVE_SELF) ::inotify_rm_watch(fd, event->wd);
                            lost.insert(folder->second);
                            folders.erase(folder);
                        } else if (event->len > 0) {
                            changes.insert(normal(fs::path(folder->second) / event->name));
                        }
                    }
                settled = std::chrono::steady_clock::now() + settleTime;
            }
            if (!changes.empty() && std::chrono::steady_clock::now() >= settled) {
                const std::set<std::string> batch = std::move(changes);
                changes.clear();
                // Whatever goes wrong with one change, the story plays on and is watched.
                try {
                    changed(batch);
                } catch (...) {
                    if (!stopping_) banner(messageOf(std::current_exception()));
                }
            }
        }
        ::close(fd);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "watch: %s\n", e.what());
    }
}

void LiveScript::changed(const std::set<std::string>& paths) {
    std::set<std::string> used;
    {
        std::lock_guard lock(mutex_);
        used = used_;
    }
    bool reread = false, replay = false;
    std::set<std::string> packages;  // to convert again, once each
    for (const std::string& path : paths) {
        if (path == file_) {
            reread = true;
        } else if (used.contains(path)) {
            replay = true;
            if (hasExtension(path, ".mrv")) changedPackages_.insert(path);
        } else if ((hasExtension(path, ".mqo") || hasExtension(path, ".mkm")) && used.contains(packageOf(path))) {
            packages.insert(packageOf(path));
        }
    }
    // The package's file changes when the conversion is done; that change replays.
    for (const std::string& package : packages) {
        convert(package);
        if (stopping_) return;
    }
    if (!reread && !replay) return;
    Story story = [&] {
        std::lock_guard lock(mutex_);
        return story_;
    }();
    if (reread) {
        try {
            const std::shared_ptr<const Translation> translation = story.translation();
            story = Story(name_, moriva::readFile(file_));
            story.translate(translation);
            checkScript(story.name(), story.text());
        } catch (const std::exception& e) {
            // Shown until the script compiles again: the author reads it whole while editing.
            showError(e.what(), story);
            return;
        }
    }
    reload(story);
}

bool LiveScript::convert(const std::string& package) {
    const fs::path mrv = fs::absolute(package);
    fs::path mqo = mrv, mkm = mrv;
    mqo.replace_extension(".mqo");
    mkm.replace_extension(".mkm");
    const bool withMotion = moriva::fileExists(mkm.string());
    std::string failing = mqo.filename().string();  // the file a failure is told of
    try {
        std::vector<std::string> arguments{"tomoriva", mqo.string()};
        if (withMotion) arguments.push_back(mkm.string());
        arguments.push_back(mrv.string());
        const moriva::ArgsInfo args(arguments);
        moriva::ToMoriva converter(args);
        // A close does not wait for the conversion: it is given up between its steps and
        // between the runs of its walk, and leaves no file.
        converter.blackboard().cancel = &stopping_;
        try {
            converter.run();
        } catch (...) {
            // The motion is read right after the model: a model read without its motion is
            // the motion's fault.
            const moriva::Blackboard& read = converter.blackboard();
            if (withMotion && (read.mqo || read.mqoReleased) && !read.mkm) failing = mkm.filename().string();
            throw;
        }
        // Written beside the old package and renamed over it: the old one stays whole
        // until the new one is.
        converter.writePackage(args.morivaFileName());
        std::fflush(stdout);
        return true;
    } catch (...) {
        const std::string error = messageOf(std::current_exception());
        // Ends the converter's progress line as the converter itself does.
        std::puts(stopping_ ? "---- cancelled ----" : "---- failed ----");
        std::fflush(stdout);
        if (!stopping_) banner(format("%s: %s", failing.c_str(), error.c_str()));
        return false;
    }
}

void LiveScript::reload(const Story& story) {
    std::string fault;
    bool faulted = false;
    {
        SceneLock lock(*this);
        faulted = view().faulted();
        Checker seeker(story, CheckLimits{}, player::rootControl(*this));
        const std::optional<Location> place = seeker.seek(view().location(), changedPackages_);
        // What goes wrong on the way to the reader's place would end the replay: the
        // author sees it, and the story plays on as it was.
        if (!seeker.report().faults.empty()) {
            fault = seeker.report().faults.front().message;
        } else {
            // Taken by the run that follows the one the replay ends.
            std::lock_guard stored(mutex_);
            story_ = story;
            reloader_->request(place.value_or(Location()));
            // The replay reads them afresh.
            changedPackages_.clear();
        }
    }
    // A story on its error screen stays there, with the fault it now meets.
    if (!fault.empty()) faulted ? showError(fault, story) : banner(fault);
}

void LiveScript::showError(const std::string& text, const Story& story) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    const ErrorReport report = errorReport(text, story.name(), story.text());
    SceneLock lock(*this);
    view().showError(report);
}

void LiveScript::banner(const std::string& text) {
    // The whole message for the author's terminal; the banner's line holds its start.
    std::fprintf(stderr, "watch: %s\n", text.c_str());
    std::fflush(stderr);
    std::u32string line = toUtf32(text);
    if (line.size() > bannerLength) line = line.substr(0, bannerLength - 1) + U"…";
    SceneLock lock(*this);
    make<MessageBox>(view(), line);
}

}  // namespace player
