// Stage direction: what a director asks of the stage, worked out in one place. Models are
// sized in stage heights (the sample character's height), stand at named places on one
// floor line, turn and glide; the camera moves smoothly and the far plane follows the
// scene; a curtain fades the whole picture out and back in.
//
// Everything that changes over time here is a `Glide`: a value on its way from where it
// was to where it was sent, eased in and out over wall-clock seconds. The script sets the
// target (the end state, which replay and skipping reach at once, with no seconds); the
// window thread reads where the value is at the frame's time.
//
// Threads: the `Stage` and the `Curtain` are controls (control.h): the application thread
// makes them, sends them and reads them under a `SceneLock`; the window thread draws them
// with the scene mutex held. `Stage::draw` runs before every model box (its depth is
// lower) and hands each placed box its matrices for the frame. No lock of their own.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "control.h"
#include "widgets.h"

namespace player {

class ModelBox;

// The height of the sample character in its own units: one stage height. A model asked to
// be `height` stage heights tall is scaled by height * stageHeight / its own height.
constexpr float stageHeight = 83.6919f;
// The sizes a model may be asked for, in stage heights (and the factors `scale` may add):
// a thousandth of the sample is a speck no pixel shows, a thousand times it stands around
// the camera, and far beyond either the model's matrices lose their meaning.
constexpr double smallestSize = 0.001, largestSize = 1000;

using StageClock = std::chrono::steady_clock;

// 0 .. 1 onto 0 .. 1, slow at both ends (smoothstep); clamped outside.
float ease(float t);

// A vector value gliding from where it was to a target.
class Glide {
public:
    Glide() = default;
    explicit Glide(const Vector& v) : from_(v), to_(v) {}
    // From the value at `now` to `to`, over `seconds` (0 or less: there at once).
    void start(const Vector& to, float seconds, StageClock::time_point now);
    Vector at(StageClock::time_point now) const;
    // On its way, or just arrived (the frame showing the end may not be drawn yet).
    bool moving(StageClock::time_point now) const;
    const Vector& target() const { return to_; }

private:
    Vector from_, to_;
    StageClock::time_point start_{};
    float seconds_ = 0;
};

// The camera of the model boxes: where the eye is and what it looks at, y up.
struct Camera {
    Vector eye{0, 40, 150, 1};
    Vector at{0, 40, 0, 1};
};
// The view matrix of a camera.
Matrix viewOf(const Camera& camera);
// Why a camera has no view (its eye is the point it looks at, straight above or below it,
// or too far from it for the view's numbers), or null when it has one.
const char* cameraFault(const Camera& camera);
// The projection every placed model is drawn with; `far` follows the scene.
Matrix projectionOf(float far);
// The far plane of a scene: today's 1000, or further when a corner of a model lies beyond.
float farPlaneFor(float farthestDistance);

// The named places, from the left: farleft, left, center, right, farright as -2 .. 2.
int placeSlot(const std::string& name);
// The x of the five named places (index slot + 2) for the widths of what stands there
// (0: nothing): centre at 0, left and right 60 from it and the far places 34 beyond (94
// for the sample, which is a little wider); wider neighbours are pushed apart until they
// keep a small gap between them.
std::array<float, 5> slotPositions(const std::array<float, 5>& widths);

// Whether any part of the box (lo .. hi, in the coordinates `modelView` takes to the eye)
// can be seen through the projection of `projectionOf`: false only when all eight corners
// lie beyond one side of the view or behind the eye.
bool boxInView(const Vector& lo, const Vector& hi, const Matrix& modelView);

// The camera and the far plane of every model box on stage, and the layout of the named
// places. It draws nothing itself.
class Stage : public Control {
public:
    using Control::Control;
    // Window thread: every placed box gets its model-view (placement times the camera's
    // view) and every box the projection whose far plane holds the whole scene.
    void draw() override;
    bool animates() const override;

    // Application thread, scene lock held.
    // Takes the box on stage; sized `height` stage heights tall (0: in its own units), it
    // stands at the centre until the story places it.
    void add(const std::shared_ptr<ModelBox>& box, float height = 0);
    // The named places anew, for the widths of the boxes standing at them now.
    void layout();
    void setCamera(const Camera& camera, float seconds);
    // The camera the stage is going to (where it rests once it has got there).
    Camera cameraTarget() const;
    // Whether the box can be seen once it and the camera have arrived.
    bool inView(const ModelBox& box) const;

    // The view at a time.
    Matrix view(StageClock::time_point now) const;
    // The boxes still on stage.
    std::vector<std::shared_ptr<ModelBox>> boxes() const;

protected:
    void build() override;

private:

    std::vector<std::weak_ptr<ModelBox>> boxes_;
    Glide eye_{Camera().eye};
    Glide at_{Camera().at};
};

// A full-window colour that fades the picture out (`close`) and back in (`open`), drawn
// above everything; once open again it detaches itself.
class Curtain : public Canvas {
public:
    // Over the whole window in `colour`, still transparent.
    Curtain(Key key, const Vector& colour);
    void draw() override;
    // While it fades, and until it has gone once open.
    bool animates() const override;
    // Application thread, scene lock held.
    void close(float seconds);
    void open(float seconds);
    // Whether the picture is hidden entirely.
    bool closed() const;

protected:
    void build() override;

private:
    Glide cover_;  // x: how much the colour covers, 0 .. 1
    bool opening_ = false;
};

// The colours a transition knows by name: "black" and "white"; an `Error` listing them
// for any other.
Vector transitionColour(const std::string& name);

}  // namespace player
