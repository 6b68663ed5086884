// The cast: the models on stage under their names, and the stage that places them. The
// window and the checker each own one and differ only in what they hand it: how long a
// fade runs (none while skipping, replaying or checking), the package read and looked at
// beforehand (the checker decodes its textures), and whether a frame collects the boxes
// that leave (the window's; the checker has no frames).
//
// Threads: the application thread's. Where the tree is a window's, every operation but
// `contains` and `models` is called with the scene lock held; the boxes and the stage are
// controls (control.h) the window thread draws.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "control.h"
#include "screen.h"
#include "stage.h"

namespace player {

using ModelMap = std::map<std::u32string, std::shared_ptr<ModelBox>>;

class Cast {
public:
    // The stage and the boxes hang under `parent`. `collected`: a frame takes the boxes that
    // leave out of the network; else they leave it at once.
    Cast(Control& parent, bool collected);
    Cast(const Cast&) = delete;
    Cast& operator=(const Cast&) = delete;

    ModelMap& models() { return models_; }
    bool contains(const std::u32string& name) const { return models_.contains(name); }
    Stage& stage() { return *stage_; }

    // A box for a model read beforehand, under a name not on stage (the caller checks, with
    // `alreadyOnStage`), `height` stage heights tall (0: its own units), fading in over
    // `fadeSeconds` (0: at once).
    ModelBox& add(const std::u32string& name, std::unique_ptr<Model> model, float height, float fadeSeconds);
    // Takes the name off stage at once and its box after fading it out; a name not on stage
    // is nothing.
    void remove(const std::u32string& name, float fadeSeconds);
    // Every box off stage and the camera back where a run starts.
    void clear();
    // The stage out of the tree too, for an owner that goes before the tree does.
    void leave();

private:
    void letGo(const std::shared_ptr<ModelBox>& box);

    Control& parent_;
    const bool collected_;
    std::shared_ptr<Stage> stage_;
    ModelMap models_;
};

}  // namespace player
