#include "cast.h"

namespace player {

Cast::Cast(Control& parent, bool collected)
    : parent_(parent), collected_(collected), stage_(make<Stage>(parent)) {}

ModelBox& Cast::add(const std::u32string& name, std::unique_ptr<Model> model, float height, float fadeSeconds) {
    auto box = make<ModelBox>(parent_, std::move(model));
    stage_->add(box, height);
    if (fadeSeconds > 0) box->fadeIn(fadeSeconds);
    models_.emplace(name, box);
    return *box;
}

void Cast::letGo(const std::shared_ptr<ModelBox>& box) {
    box->detach();
    // No frame collects a detached box: it leaves the network now, and its package with it.
    if (!collected_) network().remove(box);
}

void Cast::remove(const std::u32string& name, float fadeSeconds) {
    const auto found = models_.find(name);
    if (found == models_.end()) return;
    if (fadeSeconds > 0)
        found->second->fadeOut(fadeSeconds);
    else
        letGo(found->second);
    models_.erase(found);
    stage_->layout();
}

void Cast::clear() {
    // A new run starts with an empty stage: a box left there would stand beside the one the
    // run makes again, and the boxes of every restart would pile up.
    for (const auto& [name, box] : models_) letGo(box);
    models_.clear();
    stage_->setCamera(Camera(), 0);
}

void Cast::leave() {
    stage_->detach();
    if (!collected_) network().remove(stage_);
}

}  // namespace player
