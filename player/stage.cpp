#include "stage.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "screen.h"

namespace player {

using moriva::Error;

namespace {

// The view's opening: 60 degrees high, 4:3 wide, from 1 unit in front of the eye.
constexpr float fieldOfView = 1.0472f;
constexpr float aspect = 1.33333f;
constexpr float nearPlane = 1;
// Today's far plane: a scene that fits keeps exactly today's projection.
constexpr float shortestFar = 1000;

// How far the named places stand apart for models no wider than the sample: centre to
// left and right, then on to the far places.
constexpr float nearSpacing = 60;
constexpr float farSpacing = 34;
// What neighbours keep between them at least, in stage heights.
constexpr float neighbourGap = 0.02f;

constexpr const char* slotNames[] = {"farleft", "left", "center", "right", "farright"};

}  // namespace

float ease(float t) {
    t = moriva::clamp(t, 0, 1);
    return t * t * (3 - 2 * t);
}

// ---- Glide

void Glide::start(const Vector& to, float seconds, StageClock::time_point now) {
    from_ = at(now);
    to_ = to;
    start_ = now;
    seconds_ = seconds > 0 ? seconds : 0;
}

Vector Glide::at(StageClock::time_point now) const {
    if (seconds_ <= 0) return to_;
    const float t = ease(std::chrono::duration<float>(now - start_).count() / seconds_);
    return from_ + (to_ - from_) * t;
}

bool Glide::moving(StageClock::time_point now) const {
    // A moment past the end too: the window draws only while something moves, and the
    // frame that shows the end must come.
    constexpr float settling = 0.05f;
    return seconds_ > 0 && std::chrono::duration<float>(now - start_).count() < seconds_ + settling;
}

// ---- The camera and the view

Matrix viewOf(const Camera& camera) { return moriva::lookAtRH(camera.eye, camera.at, Vector(0, 1, 0, 0)); }

const char* cameraFault(const Camera& camera) {
    const Vector& eye = camera.eye;
    const Vector& at = camera.at;
    // The view's up is the stage's: a camera on one vertical line with its target has no
    // sideways to make the picture's right from.
    if (eye.x == at.x && eye.z == at.z)
        return eye.y == at.y ? "the eye is the point it looks at"
                             : "the eye is straight above or below the point it looks at, so the picture has no up";
    const Matrix view = viewOf(camera);
    if (!std::all_of(view.m.begin(), view.m.end(), [](float v) { return std::isfinite(v); }))
        return "the eye is too far from the point it looks at";
    return nullptr;
}

Matrix projectionOf(float far) { return moriva::perspective(fieldOfView, aspect, nearPlane, far); }

float farPlaneFor(float farthestDistance) {
    // A margin, so that a model touching the far plane is not cut by rounding either.
    return std::max(shortestFar, farthestDistance * 1.05f + 10);
}

int placeSlot(const std::string& name) {
    for (int i = 0; i < 5; ++i)
        if (name == slotNames[i]) return i - 2;
    throw Error(moriva::format("no place \"%s\" (the places are farleft, left, center, right, farright)",
                               name.c_str()));
}

std::array<float, 5> slotPositions(const std::array<float, 5>& widths) {
    const float gap = neighbourGap * stageHeight;
    std::array<float, 5> x{};
    // Outwards from the centre, each place far enough from the one inside it.
    for (int side : {-1, 1})
        for (int i = 1; i <= 2; ++i) {
            const size_t inner = static_cast<size_t>(2 + side * (i - 1)), outer = static_cast<size_t>(2 + side * i);
            const float nominal = i == 1 ? nearSpacing : farSpacing;
            const float apart = std::max(nominal, (widths[inner] + widths[outer]) / 2 + gap);
            x[outer] = x[inner] + static_cast<float>(side) * apart;
        }
    return x;
}

bool boxInView(const Vector& lo, const Vector& hi, const Matrix& modelView) {
    const float tanY = std::tan(fieldOfView / 2), tanX = tanY * aspect;
    // For each of the five planes, whether every corner lies beyond it.
    bool left = true, right = true, below = true, above = true, behind = true;
    for (int i = 0; i < 8; ++i) {
        const Vector corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z, 1);
        const Vector e = corner * modelView;
        // In front of the eye z is negative; the view's sides open with the distance -z.
        const float d = -e.z;
        left = left && e.x < -d * tanX;
        right = right && e.x > d * tanX;
        below = below && e.y < -d * tanY;
        above = above && e.y > d * tanY;
        behind = behind && d < nearPlane;
    }
    return !(left || right || below || above || behind);
}

// ---- Stage

void Stage::build() {
    // Just before the model boxes (1 + 1.5), so that they draw with this frame's matrices.
    depth += 1.4f;
}

std::vector<std::shared_ptr<ModelBox>> Stage::boxes() const {
    std::vector<std::shared_ptr<ModelBox>> on;
    for (const std::weak_ptr<ModelBox>& weak : boxes_)
        if (std::shared_ptr<ModelBox> box = weak.lock(); box && box->parent()) on.push_back(std::move(box));
    return on;
}

void Stage::add(const std::shared_ptr<ModelBox>& box, float height) {
    std::erase_if(boxes_, [](const std::weak_ptr<ModelBox>& weak) {
        const std::shared_ptr<ModelBox> box = weak.lock();
        return !box || !box->parent();
    });
    boxes_.push_back(box);
    if (height > 0) {
        box->setHeight(height);
        box->takeSlot(0, 0);
        layout();
    }
}

void Stage::layout() {
    const std::vector<std::shared_ptr<ModelBox>> on = boxes();
    std::array<float, 5> widths{};
    for (const auto& box : on)
        if (const auto slot = box->slot()) {
            float& width = widths[static_cast<size_t>(*slot + 2)];
            width = std::max(width, box->standingWidth());
        }
    const std::array<float, 5> x = slotPositions(widths);
    for (const auto& box : on)
        if (const auto slot = box->slot()) box->standAt(x[static_cast<size_t>(*slot + 2)]);
}

void Stage::setCamera(const Camera& camera, float seconds) {
    const auto now = StageClock::now();
    eye_.start(camera.eye, seconds, now);
    at_.start(camera.at, seconds, now);
}

Camera Stage::cameraTarget() const { return {eye_.target(), at_.target()}; }

Matrix Stage::view(StageClock::time_point now) const { return viewOf({eye_.at(now), at_.at(now)}); }

bool Stage::inView(const ModelBox& box) const {
    // A box never placed is seen through its model's own camera.
    if (!box.placed()) return true;
    const Model& model = box.model();
    return boxInView(model.restLow(), model.restHigh(), box.restingPlacement() * viewOf(cameraTarget()));
}

bool Stage::animates() const {
    const auto now = StageClock::now();
    return eye_.moving(now) || at_.moving(now);
}

void Stage::draw() {
    const auto now = StageClock::now();
    const Matrix view = this->view(now);
    float farthest = 0;
    const std::vector<std::shared_ptr<ModelBox>> on = boxes();
    for (const auto& box : on) {
        if (!box->placed()) continue;
        Model& model = box->model();
        const Matrix modelView = box->placement(now) * view;
        model.setModelView(modelView);
        const Vector &lo = model.restLow(), &hi = model.restHigh();
        for (int i = 0; i < 8; ++i) {
            const Vector corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z, 1);
            farthest = std::max(farthest, -(corner * modelView).z);
        }
    }
    const Matrix projection = projectionOf(farPlaneFor(farthest));
    for (const auto& box : on) box->model().setProjection(projection);
}

// ---- Curtain

Curtain::Curtain(Key key, const Vector& colour) : Canvas(key) { color = colour; }

void Curtain::build() {
    Canvas::build();
    // Above the message layer, the dialogs and the banners: the whole picture goes.
    depth += 8;
    modelView = rectMatrix({-1, -1, 2, 2});
    color.w = 0;
}

void Curtain::close(float seconds) {
    opening_ = false;
    cover_.start(Vector(1, 0, 0, 0), seconds, StageClock::now());
}

void Curtain::open(float seconds) {
    opening_ = true;
    cover_.start(Vector(0, 0, 0, 0), seconds, StageClock::now());
}

bool Curtain::closed() const { return !opening_ && !cover_.moving(StageClock::now()); }

bool Curtain::animates() const { return opening_ || cover_.moving(StageClock::now()); }

void Curtain::draw() {
    const auto now = StageClock::now();
    color.w = cover_.at(now).x;
    if (opening_ && !cover_.moving(now)) {
        detach();
        return;
    }
    Canvas::draw();
}

Vector transitionColour(const std::string& name) {
    if (name == "black") return {0, 0, 0, 1};
    if (name == "white") return {1, 1, 1, 1};
    throw Error(moriva::format("no colour \"%s\" (a transition knows black and white)", name.c_str()));
}

}  // namespace player
