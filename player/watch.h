// Live reload, `player --watch story.lua`: the story plays as it always does, and when its
// script or any file it has used changes on disk, it is played again up to the wait the
// reader is at (or the nearest one the changed script still has), by the replay a load
// uses; a changed sound file is read afresh by that replay, and music that changed plays
// anew. A changed model (.mqo) or motion (.mkm) beside a package the story uses, with the
// package's name (mia.mqo and mia.mkm for mia.mrv), is converted again by the converter's
// own code first; the old package stays on stage until the new one is whole, and a
// conversion that fails shows its error in a banner and changes nothing. The new package
// may have another shape (motions, rows, cells): the replay makes the stage anew from it,
// or, when the story cannot get to the reader's place on it, the old one stays. A folder
// deleted and made again is watched again. A close gives a running conversion up.
//
// Threads, and who owns what:
//  - The application thread runs the story (`run`, the window's operations) as in any
//    scenario; it records every file the story names in `used_`, under `mutex_`.
//  - The watcher thread (started by the constructor, ended by the destructor before the
//    window goes) waits on inotify for changes in the story's folder and in the folders of
//    the files used, converts packages again, compiles a changed script, and finds where
//    the reader will stand: under the scene lock it reads the reader's place, seeks it in
//    the story as it now reads (a checker's run, check.h, which reads the packages that
//    changed from their files, past the archive cache the stage still draws from) and
//    hands the place to the `Reloader`. The story's text is swapped under `mutex_`; the next run takes it.
//    The destructor's `stopping_` is also the conversion's cancel flag, which the
//    converter's threads read. The error screen's Reload (window thread) sets `recheck_`,
//    and the watcher then reads the script again as if it had changed; a plain player's
//    watcher watches nothing and sleeps until then.
//  - The window thread, in the `Reloader`'s draw (scene mutex held), takes the model boxes
//    off the stage and clears the textures, vertex buffers and archives it keeps, so every
//    file is read afresh, and starts the replay as a load does (the view's `replay`, which
//    suspends it until the replay has got there).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "location.h"
#include "script.h"
#include "window.h"

namespace player {

// The window thread's part of a reload.
class Reloader : public Control {
public:
    Reloader(Key key, View& view, zek::Window& window) : Control(key), view_(view), window_(window) {}
    void draw() override;
    bool animates() const override { return pending_.has_value(); }
    // Scene lock held: replay to `place` in the next frame.
    void request(const Location& place) { pending_ = place; }

protected:
    void build() override { depth -= 0.5f; }

private:
    View& view_;
    zek::Window& window_;
    std::optional<Location> pending_;
};

class LiveScript : public Window {
public:
    // `name` as given on the command line; the player runs in the script's folder. Without
    // `watching` nothing is watched, and the story is read again only when the reader asks
    // for it on the error screen (Reload), the one way of a reload a plain player has.
    LiveScript(std::string name, std::string text, bool watching = true);
    ~LiveScript() override;

    void run() override;
    // Each run, a replay too, starts on an empty stage.
    void reset() override;
    using Window::background;
    void background(const std::u32string& fileName, float fadeSeconds) override;
    ModelBox& addModel(const std::u32string& name, const std::u32string& packagePath, float height,
                       float fadeSeconds) override;
    void playEffect(const std::u32string& texture, uint32_t frameCount, const Rect& rect) override;
    void title(const TitleInfo& info) override;
    void music(const std::u32string& file, double volume, double fade) override;
    uint64_t sound(const std::u32string& file, double volume, bool loop) override;
    void voice(const std::u32string& file) override;
    void usedScript(const std::u32string& path) override { use(path); }

private:
    void use(const std::u32string& path);
    void watch();
    // The watcher's answer to the files that changed (paths from the story's folder).
    void changed(const std::set<std::string>& paths);
    // Converts the package's model and motion again; false (and a banner) when it fails.
    bool convert(const std::string& package);
    // Replays to where the reader stands in `story`; a fault on the way shows a banner instead.
    void reload(const Story& story);
    void banner(const std::string& text);
    // The error screen of a fault in `story`, and its text on standard error.
    void showError(const std::string& text, const Story& story);

    const std::string name_;
    const std::string file_;  // the script's path from the story's folder
    std::mutex mutex_;
    Story story_;                 // guarded by mutex_
    std::set<std::string> used_;  // guarded by mutex_
    std::shared_ptr<Reloader> reloader_;
    // The watcher's: packages that changed since the stage's were read (the seek reads
    // them from their files, not from the archive cache the stage draws from).
    std::set<std::string> changedPackages_;
    std::atomic<bool> stopping_{false};
    const bool watching_;
    // The reader's Reload: the watcher reads the script again as if it had changed. A
    // watcher that watches nothing sleeps on `recheckChanged_` (with `mutex_`) until then.
    std::atomic<bool> recheck_{false};
    std::condition_variable recheckChanged_;
    std::thread watcher_;
};

}  // namespace player
