#include "script.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/unicode.h"
#include "persistent.h"
#include "recordjar.h"
#include "stage.h"

namespace player {

using moriva::Error;
using moriva::format;

namespace {

// The metatable of the handles `model` returns; a handle keeps the model's name as its
// user value and finds the box by that name at every call.
constexpr const char* modelHandle = "moriva.model";
// The metatable of the handles `sound` returns: a full userdata holding the sound's number.
constexpr const char* soundHandle = "moriva.sound";
// Instructions between two looks at the window: often enough to notice a close within a
// frame or two, rare enough to cost nothing.
constexpr int hookInterval = 1000;
// Every run starts from this seed, so that a replayed run draws the same numbers.
constexpr lua_Integer randomSeed = 0;
// A script's memory without "scriptMemoryLimit" in init.rj.
constexpr uint64_t defaultMemoryLimit = 512ull << 20;
// Instructions between two waits without "scriptInstructionLimit" in init.rj: several
// seconds of the plainest loop, far beyond what a story's own work between two messages
// takes.
constexpr uint64_t defaultInstructionLimit = 4'000'000'000ull;
// Registry fields: the numbers `tostring` gives tables and functions (a table with weak
// keys, and the count), and the key orders `next` has worked out (weak keys too).
constexpr const char* objectNumbers = "moriva.numbers";
constexpr const char* objectCount = "moriva.count";
constexpr const char* keyOrders = "moriva.orders";

// What the calls of one run reach: its stage, and how often the story has waited for the
// reader (a wait or a choice) in this run; the hook's count since the last of them against
// the run's instruction bound, and the fault once the bound is passed ("<name>:<line>:
// the story runs on ...").
struct Run {
    _Window& stage;
    uint64_t instructionLimit;
    const Translation* translation;
    uint32_t waits = 0;
    uint64_t hooksSinceWait = 0;
    std::string runaway;
    Coverage* coverage = nullptr;
    // The functions whose lines are recorded (by source and first line), and the file of
    // the source the last line event was in: the chunk's functions share one source string.
    std::set<std::pair<const char*, int>> entered = {};
    const char* lastSource = nullptr;
    Coverage::Lines* lastLines = nullptr;
};

Run& runOf(lua_State* L) { return **static_cast<Run**>(lua_getextraspace(L)); }
_Window& windowOf(lua_State* L) { return runOf(L).stage; }

// The stage's scene lock for the life of a scope.
class StageLock {
public:
    explicit StageLock(_Window& stage) : stage_(stage) { stage_.lockScene(); }
    ~StageLock() { stage_.unlockScene(); }
    StageLock(const StageLock&) = delete;
    StageLock& operator=(const StageLock&) = delete;

private:
    _Window& stage_;
};

// Lua reports errors by a long jump, which would skip the destructors of C++ objects, so
// the bindings below never raise Lua errors themselves: they throw, and `bound` turns the
// exception into a Lua error once nothing of C++ is left on the way.
using Binding = int (*)(lua_State*, _Window&);

// Set in the registry by every call but `title`, which must come before all of them.
constexpr const char* calledKey = "moriva.called";

int title(lua_State* L, _Window& window);
// A story's files may be loaded, and its persistent data written, before its title.
int compileModule(lua_State* L, _Window& window);
int keepValue(lua_State* L, _Window& window);

template <Binding binding>
int bound(lua_State* L) {
    try {
        if constexpr (binding != &title && binding != &compileModule && binding != &keepValue) {
            lua_pushboolean(L, 1);
            lua_setfield(L, LUA_REGISTRYINDEX, calledKey);
        }
        return binding(L, windowOf(L));
    } catch (const std::exception& e) {
        luaL_where(L, 1);
        lua_pushstring(L, e.what());
        lua_concat(L, 2);
    } catch (...) {
        luaL_where(L, 1);
        lua_pushliteral(L, "unknown exception");
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// The arguments of one call, checked as Lua's own functions check theirs. For a method the
// handle itself is not counted.
class Arguments {
public:
    Arguments(lua_State* L, const char* function, int self = 0) : L_(L), function_(function), self_(self) {}

    // A string or a number, as Lua turns numbers into text.
    std::u32string text(int i) const {
        const int at = i + self_;
        if (lua_type(L_, at) != LUA_TSTRING && lua_type(L_, at) != LUA_TNUMBER) fail(i, "string");
        size_t length = 0;
        const char* s = lua_tolstring(L_, at, &length);
        return moriva::toUtf32(std::string_view(s, length));
    }
    // Nothing (nil or no argument) gives the empty text.
    std::u32string optionalText(int i) const { return lua_isnoneornil(L_, i + self_) ? std::u32string() : text(i); }
    // A text the reader reads (a message, a name, a choice), in the reader's language when
    // the story has a translation into it.
    std::u32string shownText(int i) const {
        const Translation* translation = runOf(L_).translation;
        if (translation == nullptr) return text(i);
        text(i);  // checked as any text is
        return moriva::toUtf32(translation->of(lua_tostring(L_, i + self_)));
    }
    std::u32string optionalShownText(int i) const {
        return lua_isnoneornil(L_, i + self_) ? std::u32string() : shownText(i);
    }
    // The name of a file in the story's folder (or of the player's own), as the path to
    // read; a name reaching out of the folder or a file that is missing fails here, at
    // the call that names it.
    std::u32string file(int i) const { return moriva::toUtf32(moriva::existingStoryFile(moriva::toUtf8(text(i)))); }
    // A number the stage can hold: NaN, an infinity or a number past the largest float
    // would turn a model's matrices into NaN and make it vanish without a word.
    float number(int i) const {
        int isNumber = 0;
        const lua_Number n = lua_tonumberx(L_, i + self_, &isNumber);
        if (!isNumber) fail(i, "number");
        const float f = static_cast<float>(n);
        if (std::isfinite(f)) return f;
        if (std::isfinite(n))
            throw Error(format("bad argument #%d to '%s' (%g is too large a number)", i, function_, n));
        throw Error(format("bad argument #%d to '%s' (a finite number expected, got %s)", i, function_,
                           std::isnan(n) ? "nan" : n > 0 ? "inf" : "-inf"));
    }
    float optionalNumber(int i, float otherwise) const {
        return lua_isnoneornil(L_, i + self_) ? otherwise : number(i);
    }
    // A count or an index: an integer from 0.
    uint32_t whole(int i) const {
        int isInteger = 0;
        const lua_Integer n = lua_tointegerx(L_, i + self_, &isInteger);
        if (!isInteger) fail(i, "integer");
        if (n < 0 || n > std::numeric_limits<uint32_t>::max())
            throw Error(
                format("bad argument #%d to '%s' (%lld is out of range)", i, function_, static_cast<long long>(n)));
        return static_cast<uint32_t>(n);
    }

private:
    [[noreturn]] void fail(int i, const char* expected) const {
        throw Error(format("bad argument #%d to '%s' (%s expected, got %s)", i, function_, expected,
                           luaL_typename(L_, i + self_)));
    }

    lua_State* L_;
    const char* function_;
    int self_;
};

// A fade or a glide longer than this (in seconds) is a mistake, not a fade.
constexpr double longestFade = 600;

// The table of options a call may end with, `{height = 1.0, fade = 0.5}`: nothing, or a
// table whose keys are all options the call knows.
class Options {
public:
    Options(lua_State* L, int at, const char* function, std::initializer_list<const char*> known)
        : L_(L), at_(lua_isnoneornil(L, at) ? 0 : at), function_(function) {
        if (at_ == 0) return;
        if (!lua_istable(L, at))
            throw Error(format("bad argument #%d to '%s' (table of options expected, got %s)", at, function,
                               luaL_typename(L, at)));
        lua_pushnil(L);
        while (lua_next(L, at) != 0) {
            lua_pop(L, 1);
            const bool named = lua_type(L, -1) == LUA_TSTRING;
            const std::string key = named ? lua_tostring(L, -1) : luaL_typename(L, -1);
            if (named && std::any_of(known.begin(), known.end(), [&](const char* k) { return key == k; })) continue;
            std::string list;
            for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
            throw Error(format("'%s' has no option '%s' (it knows %s)", function, key.c_str(), list.c_str()));
        }
    }

    // A number from `minimum` up to `maximum`; `otherwise` when the option is not given.
    double number(const char* key, double otherwise, double maximum, double minimum = 0) const {
        if (!get(key)) return otherwise;
        int isNumber = 0;
        const lua_Number n = lua_tonumberx(L_, -1, &isNumber);
        lua_pop(L_, 1);
        if (!isNumber || !(n >= minimum && n <= maximum))
            throw Error(format("option '%s' of '%s' must be a number from %g to %g", key, function_, minimum, maximum));
        return n;
    }
    bool flag(const char* key, bool otherwise) const {
        if (!get(key)) return otherwise;
        const bool isBoolean = lua_isboolean(L_, -1), value = lua_toboolean(L_, -1);
        lua_pop(L_, 1);
        if (!isBoolean) throw Error(format("option '%s' of '%s' must be true or false", key, function_));
        return value;
    }
    std::string text(const char* key, const char* otherwise) const {
        if (!get(key)) return otherwise;
        const char* s = lua_type(L_, -1) == LUA_TSTRING ? lua_tostring(L_, -1) : nullptr;
        const std::string value = s ? s : "";
        lua_pop(L_, 1);
        if (!s) throw Error(format("option '%s' of '%s' must be a string", key, function_));
        return value;
    }
    // A point written {x, y, z}.
    std::optional<Vector> point(const char* key) const {
        if (!get(key)) return std::nullopt;
        float xyz[3] = {};
        bool ok = lua_istable(L_, -1);
        for (int i = 0; ok && i < 3; ++i) {
            int isNumber = 0;
            lua_rawgeti(L_, -1, i + 1);
            xyz[i] = static_cast<float>(lua_tonumberx(L_, -1, &isNumber));
            lua_pop(L_, 1);
            ok = isNumber != 0;
        }
        lua_pop(L_, 1);
        if (!ok) throw Error(format("option '%s' of '%s' must be a point {x, y, z}", key, function_));
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
            throw Error(format("option '%s' of '%s' must be a point {x, y, z} of finite numbers", key, function_));
        return Vector(xyz[0], xyz[1], xyz[2], 1);
    }

private:
    // Pushes the option's value when it is given. Raw: a metamethod could raise a Lua
    // error past the C++ objects of the call.
    bool get(const char* key) const {
        if (at_ == 0) return false;
        lua_pushstring(L_, key);
        if (lua_rawget(L_, at_) != LUA_TNIL) return true;
        lua_pop(L_, 1);
        return false;
    }

    lua_State* L_;
    int at_;
    const char* function_;
};

// ---- The window's operations

int message(lua_State* L, _Window& window) {
    const Arguments arguments(L, "message");
    window.message(arguments.shownText(1), arguments.optionalShownText(2));
    return 0;
}

int wait(lua_State* L, _Window& window) {
    ++runOf(L).waits;
    window.waitInput();
    runOf(L).hooksSinceWait = 0;
    return 0;
}

int choice(lua_State* L, _Window& window) {
    const Arguments arguments(L, "choice");
    std::vector<std::u32string> options;
    for (int i = 1; i <= lua_gettop(L); ++i) options.push_back(arguments.shownText(i));
    ++runOf(L).waits;
    // Lua counts from 1.
    lua_pushinteger(L, window.choice(options) + 1);
    runOf(L).hooksSinceWait = 0;
    return 1;
}

int background(lua_State* L, _Window& window) {
    const std::u32string file = lua_isnoneornil(L, 1) ? std::u32string() : Arguments(L, "background").file(1);
    window.background(file, Options(L, 2, "background", {"fade"}).number("fade", 0, longestFade));
    return 0;
}

int transition(lua_State* L, _Window& window) {
    const Options options(L, 1, "transition", {"fade", "color"});
    window.transition(transitionColour(options.text("color", "black")), options.number("fade", 1, longestFade));
    return 0;
}

// title{background = "title.png", music = "theme.ogg", caption = "…"}
int title(lua_State* L, _Window& window) {
    lua_getfield(L, LUA_REGISTRYINDEX, calledKey);
    const bool late = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (late) throw Error("title must come first, before any other call of the story");
    if (lua_type(L, 1) != LUA_TTABLE)
        throw Error(format("bad argument #1 to 'title' (table expected, got %s)", luaL_typename(L, 1)));
    TitleInfo info;
    const struct {
        const char* name;
        std::u32string TitleInfo::*field;
    } fields[] = {{"background", &TitleInfo::background}, {"music", &TitleInfo::music}, {"caption", &TitleInfo::caption}};
    for (const auto& f : fields) {
        // Raw: a metamethod could raise a Lua error past the texts made here.
        lua_pushstring(L, f.name);
        lua_rawget(L, 1);
        if (!lua_isnil(L, -1)) {
            if (lua_type(L, -1) != LUA_TSTRING)
                throw Error(format("title: %s must be a string, not %s", f.name, luaL_typename(L, -1)));
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            info.*f.field = moriva::toUtf32(std::string_view(text, length));
            // The picture and the music are files of the story's folder, as any call names them.
            if (f.field != &TitleInfo::caption)
                info.*f.field = moriva::toUtf32(moriva::existingStoryFile(moriva::toUtf8(info.*f.field)));
        }
        lua_pop(L, 1);
    }
    window.title(info);
    return 0;
}

int effect(lua_State* L, _Window& window) {
    const Arguments arguments(L, "effect");
    const Rect rect{arguments.number(3), arguments.number(4), arguments.number(5), arguments.number(6)};
    window.playEffect(arguments.file(1), arguments.whole(2), rect);
    return 0;
}

[[noreturn]] void noSuchModel(const std::u32string& name) {
    throw Error(format("no model \"%s\" on stage", moriva::toUtf8(name).c_str()));
}

// A warning for the author at the line the script is at; the story goes on.
void warn(lua_State* L, _Window& window, const std::string& what) {
    luaL_where(L, 1);
    const std::string where = lua_tostring(L, -1);
    lua_pop(L, 1);
    window.warning(where + "warning: " + what);
}

// Scene lock held.
void warnIfOutside(lua_State* L, _Window& window, const ModelBox& box, const std::string& name) {
    if (!window.stage().inView(box))
        warn(L, window, format("model \"%s\" stands entirely outside the view", name.c_str()));
}

int model(lua_State* L, _Window& window) {
    const Arguments arguments(L, "model");
    const std::u32string name = arguments.text(1);
    const std::u32string package = arguments.file(2);
    const Options options(L, 3, "model", {"height", "fade"});
    window.addModel(name, package, options.number("height", 0, largestSize, smallestSize),
                    options.number("fade", 0, longestFade));
    lua_newuserdatauv(L, 0, 1);
    lua_pushvalue(L, 1);
    lua_setiuservalue(L, -2, 1);
    luaL_setmetatable(L, modelHandle);
    return 1;
}

int remove(lua_State* L, _Window& window) {
    const std::u32string name = Arguments(L, "remove").text(1);
    if (!window.models().contains(name)) noSuchModel(name);
    window.removeModel(name, Options(L, 2, "remove", {"fade"}).number("fade", 0, longestFade));
    return 0;
}

int camera(lua_State* L, _Window& window) {
    const Options options(L, 1, "camera", {"eye", "at", "seconds"});
    Camera camera;  // called with nothing: back to the default at once
    if (!lua_isnoneornil(L, 1)) {
        StageLock lock(window);
        camera = window.stage().cameraTarget();
    }
    if (const auto eye = options.point("eye")) camera.eye = *eye;
    if (const auto at = options.point("at")) camera.at = *at;
    if (const char* fault = cameraFault(camera)) throw Error(format("camera: %s", fault));
    window.setCamera(camera, options.number("seconds", 0, longestFade));
    StageLock lock(window);
    for (const auto& [name, box] : window.models()) warnIfOutside(L, window, *box, moriva::toUtf8(name));
    return 0;
}

// ---- Sound: music("theme.ogg", {fade = 2}), sound("door.wav"):stop(0.5), voice("mia_001.ogg")

int music(lua_State* L, _Window& window) {
    const Arguments arguments(L, "music");
    const std::u32string file = lua_isnoneornil(L, 1) ? std::u32string() : arguments.file(1);
    const Options options(L, 2, "music", {"fade", "volume"});
    // A fade left out is the music's own (negative).
    window.music(file, options.number("volume", 1, 1), options.number("fade", -1, longestFade));
    return 0;
}

int sound(lua_State* L, _Window& window) {
    const Arguments arguments(L, "sound");
    const std::u32string file = arguments.file(1);
    const Options options(L, 2, "sound", {"volume", "loop"});
    const uint64_t handle = window.sound(file, options.number("volume", 1, 1), options.flag("loop", false));
    *static_cast<uint64_t*>(lua_newuserdatauv(L, sizeof handle, 0)) = handle;
    luaL_setmetatable(L, soundHandle);
    return 1;
}

int stopSound(lua_State* L, _Window& window) {
    const auto* handle = static_cast<const uint64_t*>(luaL_testudata(L, 1, soundHandle));
    if (handle == nullptr)
        throw Error(format("calling 'stop' on %s, not on a sound (write sound:stop(...))", luaL_typename(L, 1)));
    double fade = 0;
    const Arguments arguments(L, "stop", 1);
    if (!lua_isnoneornil(L, 2)) fade = arguments.number(1);
    if (!(fade >= 0 && fade <= longestFade))
        throw Error("bad argument #1 to 'stop' (the fade must be a number of seconds)");
    window.stopSound(*handle, fade);
    return 0;
}

int voice(lua_State* L, _Window& window) {
    window.voice(Arguments(L, "voice").file(1));
    return 0;
}

// ---- The model box's operations, called on a handle: hero:play(1)

// The box behind the handle in argument 1; its name in `*nameOut` when asked.
ModelBox& boxOf(lua_State* L, _Window& window, const char* method, std::string* nameOut = nullptr) {
    if (luaL_testudata(L, 1, modelHandle) == nullptr)
        throw Error(
            format("calling '%s' on %s, not on a model (write model:%s(...))", method, luaL_typename(L, 1), method));
    lua_getiuservalue(L, 1, 1);
    size_t length = 0;
    const char* s = lua_tolstring(L, -1, &length);
    const std::u32string name = moriva::toUtf32(std::string_view(s, length));
    lua_pop(L, 1);
    const auto found = window.models().find(name);
    if (found == window.models().end()) noSuchModel(name);
    if (nameOut != nullptr) *nameOut = moriva::toUtf8(name);
    return *found->second;
}

// Where place and move send a box: a named place or x (then y and z for place, which
// default to 0; move keeps them).
int direct(lua_State* L, _Window& window, const char* method, bool glide) {
    std::string name;
    ModelBox& box = boxOf(L, window, method, &name);
    const Arguments arguments(L, method, 1);
    const bool named = lua_type(L, 2) == LUA_TSTRING;
    const float asked = glide ? arguments.optionalNumber(2, 1) : 0;
    if (!(asked >= 0)) throw Error(format("bad argument #2 to '%s' (seconds from 0 expected)", method));
    StageLock lock(window);
    const float seconds = window.transitionSeconds(asked);
    if (named) {
        box.takeSlot(placeSlot(lua_tostring(L, 2)), seconds);
    } else {
        const Vector& was = box.position();
        const float x = arguments.number(1);
        box.glideTo(glide ? Vector(x, was.y, was.z, 0)
                          : Vector(x, arguments.optionalNumber(2, 0), arguments.optionalNumber(3, 0), 0),
                    seconds);
    }
    window.stage().layout();
    warnIfOutside(L, window, box, name);
    return 0;
}

int place(lua_State* L, _Window& window) { return direct(L, window, "place", false); }
int move(lua_State* L, _Window& window) { return direct(L, window, "move", true); }

// A method that changes how the box stands: the stage is laid out anew.
int stand(lua_State* L, _Window& window, const char* method, void (*apply)(ModelBox&, float)) {
    std::string name;
    ModelBox& box = boxOf(L, window, method, &name);
    const float n = Arguments(L, method, 1).number(1);
    StageLock lock(window);
    apply(box, n);
    window.stage().layout();
    warnIfOutside(L, window, box, name);
    return 0;
}

int turn(lua_State* L, _Window& window) {
    return stand(L, window, "turn", [](ModelBox& box, float degrees) { box.setTurn(degrees); });
}

int scale(lua_State* L, _Window& window) {
    return stand(L, window, "scale", [](ModelBox& box, float factor) {
        if (!(factor >= smallestSize && factor <= largestSize))
            throw Error(
                format("bad argument #1 to 'scale' (a number from %g to %g expected)", smallestSize, largestSize));
        box.setScale(factor);
    });
}

// How many items, motions and morphs a box has.
uint32_t items(ModelBox& box) { return box.model().yLength() >= 2 ? box.model().xLength(1) : 0; }
uint32_t motions(ModelBox& box) { return box.model().motionLength(); }
uint32_t morphs(ModelBox& box) { return static_cast<uint32_t>(box.morphSlots()); }

// A method that takes an item, motion or morph number: the box and the number are checked
// before the scene lock is taken.
template <class Apply>
int numbered(lua_State* L, _Window& window, const char* method, const char* what, uint32_t (*count)(ModelBox&),
             Apply apply) {
    std::string name;
    ModelBox& box = boxOf(L, window, method, &name);
    const uint32_t n = Arguments(L, method, 1).whole(1);
    if (const uint32_t has = count(box); n >= has)
        throw Error(format("model \"%s\" has no %s %u (it has %u)", name.c_str(), what, n, has));
    StageLock lock(window);
    apply(box, n);
    return 0;
}

int play(lua_State* L, _Window& window) {
    return numbered(L, window, "play", "motion", motions,
                    [](ModelBox& box, uint32_t motion) { box.playMotion(motion); });
}

int queue(lua_State* L, _Window& window) {
    return numbered(L, window, "queue", "motion", motions,
                    [](ModelBox& box, uint32_t motion) { box.queueMotion(motion); });
}

template <bool visible>
int item(lua_State* L, _Window& window) {
    return numbered(L, window, visible ? "show" : "hide", "item", items,
                    [](ModelBox& box, uint32_t x) { box.visibleItem(x, visible); });
}

int morph(lua_State* L, _Window& window) {
    const Arguments arguments(L, "morph", 1);
    const float rate = arguments.number(2), seconds = arguments.number(3);
    return numbered(L, window, "morph", "morph", morphs,
                    [&](ModelBox& box, uint32_t slot) { box.playMorph(slot, rate, seconds); });
}

int stopMorph(lua_State* L, _Window& window) {
    return numbered(L, window, "stop_morph", "morph", morphs,
                    [](ModelBox& box, uint32_t slot) { box.stopMorph(slot); });
}

const luaL_Reg windowFunctions[] = {
    {"message", bound<message>},       {"wait", bound<wait>},   {"choice", bound<choice>},
    {"background", bound<background>}, {"model", bound<model>}, {"remove", bound<remove>},
    {"effect", bound<effect>},         {"title", bound<title>}, {"music", bound<music>},
    {"sound", bound<sound>},           {"voice", bound<voice>}, {"transition", bound<transition>},
    {"camera", bound<camera>},         {nullptr, nullptr},
};

const luaL_Reg soundMethods[] = {{"stop", bound<stopSound>}, {nullptr, nullptr}};

const luaL_Reg modelMethods[] = {
    {"place", bound<place>},          {"play", bound<play>},        {"queue", bound<queue>},
    {"show", bound<item<true>>},      {"hide", bound<item<false>>}, {"morph", bound<morph>},
    {"stop_morph", bound<stopMorph>}, {"move", bound<move>},        {"turn", bound<turn>},
    {"scale", bound<scale>},          {nullptr, nullptr},
};

// Every method of a handle, for the hints.
std::vector<std::string> methodNames() {
    std::vector<std::string> names;
    for (const luaL_Reg* methods : {modelMethods, soundMethods})
        for (const luaL_Reg* m = methods; m->name != nullptr; ++m) names.emplace_back(m->name);
    return names;
}

// ---- Memory

void closeHook(lua_State* L, lua_Debug*);

// About what one entry of the births' maps takes, node and bucket.
constexpr uint64_t birthEntryBytes = 64;

// The budget of one state. Lua asks for every block here; a request past the budget fails,
// Lua collects what it can and asks once more, and a second failure ends the run with its
// memory error. After a refusal, requests are granted again only while they leave an
// eighth of the budget free: a script that lives at its limit and makes a little garbage
// would otherwise have every request collect the whole heap first, and crawl for ever
// instead of failing. Two refusals in a row exhaust the budget for good: the run ends
// there even if the script catches the error.
struct ScriptMemory {
    uint64_t limit = defaultMemoryLimit;
    uint64_t used = 0;
    bool refused = false;
    bool exhausted = false;
    lua_State* L = nullptr;  // set once the state exists, to tell where a request failed
    char where[256] = "";    // "<name>:<line>" of the request that exhausted the budget
    // Every living table and function by the order in which the run made it: unlike its
    // address, the same in every process that runs the same steps (see `pushKeyOrder`).
    std::unordered_map<const void*, uint64_t> born;
    // The same for userdata (a model's handle), by where each block starts and its size:
    // Lua shows a userdata by its contents, which lie inside the block after a header.
    std::map<const char*, std::pair<size_t, uint64_t>> bornUserdata;
    uint64_t births = 0;
};

ScriptMemory& memoryOf(lua_State* L) {
    void* memory = nullptr;
    lua_getallocf(L, &memory);
    return *static_cast<ScriptMemory*>(memory);
}

// The script line running now: the innermost Lua function's. Reads the call chain only (a
// request may come from anywhere inside the interpreter, so nothing here allocates).
void noteWhere(ScriptMemory& memory) {
    if (memory.L == nullptr || memory.exhausted) return;
    lua_Debug ar;
    for (int level = 0; lua_getstack(memory.L, level, &ar) != 0; ++level)
        if (lua_getinfo(memory.L, "Sl", &ar) != 0 && ar.currentline > 0) {
            std::snprintf(memory.where, sizeof memory.where, "%s:%d", ar.short_src, ar.currentline);
            return;
        }
}

void* allocate(void* data, void* block, size_t oldSize, size_t newSize) {
    ScriptMemory& memory = *static_cast<ScriptMemory*>(data);
    // Without a block, oldSize is the kind of object Lua is about to make.
    const uint64_t old = block == nullptr ? 0 : oldSize;
    if (newSize == 0) {
        if (block != nullptr) {
            const size_t counted = (memory.born.empty() ? 0 : memory.born.erase(block)) +
                                   (memory.bornUserdata.empty() ? 0 : memory.bornUserdata.erase(static_cast<const char*>(block)));
            memory.used -= counted * birthEntryBytes;
        }
        std::free(block);
        memory.used -= old;
        return nullptr;
    }
    const bool object = block == nullptr && (oldSize == LUA_TTABLE || oldSize == LUA_TFUNCTION);
    const bool userdata = block == nullptr && oldSize == LUA_TUSERDATA;
    // The entry that keeps the object's birth is the script's memory too.
    const uint64_t entry = object || userdata ? birthEntryBytes : 0;
    if (newSize > old) {
        const uint64_t wanted = memory.used - old + newSize + entry;
        if (wanted > memory.limit || (memory.refused && wanted > memory.limit - memory.limit / 8)) {
            noteWhere(memory);
            if (memory.refused && !memory.exhausted && memory.L != nullptr) {
                memory.exhausted = true;
                // Lua allows setting a hook from anywhere; this one ends the run.
                lua_sethook(memory.L, closeHook, LUA_MASKCOUNT, 1);
            }
            memory.refused = true;
            return nullptr;
        }
        memory.refused = false;
    }
    void* moved = std::realloc(block, newSize);
    if (moved == nullptr) {
        noteWhere(memory);
        return nullptr;
    }
    if (object || userdata) {
        // Called from inside the interpreter: nothing may be thrown through it.
        try {
            if (object) memory.born[moved] = ++memory.births;
            else memory.bornUserdata[static_cast<const char*>(moved)] = {newSize, ++memory.births};
        } catch (const std::bad_alloc&) {
            std::free(moved);
            noteWhere(memory);
            return nullptr;
        }
    }
    memory.used = memory.used - old + newSize + entry;
    return moved;
}

// The order in which the run made the table, function or userdata at `at`; 0 for what it
// did not make itself (a light function or userdata, a coroutine).
uint64_t birthOf(lua_State* L, int at) {
    const int type = lua_type(L, at);
    const ScriptMemory& memory = memoryOf(L);
    if (type == LUA_TTABLE || type == LUA_TFUNCTION) {
        const auto found = memory.born.find(lua_topointer(L, at));
        return found == memory.born.end() ? 0 : found->second;
    }
    if (type != LUA_TUSERDATA) return 0;
    const auto* contents = static_cast<const char*>(lua_touserdata(L, at));
    auto block = memory.bornUserdata.upper_bound(contents);
    if (block == memory.bornUserdata.begin()) return 0;
    --block;
    // A userdata of no bytes (a model's handle) has its contents at its block's very end.
    return contents <= block->first + block->second.first ? block->second.second : 0;
}

// ---- A run that does not depend on the process
//
// These functions may raise Lua errors (memory), so they keep nothing on the C++ side that
// needs a destructor: what they gather lives in Lua's memory.

// The run's number for a table, function or other object: given the first time it is
// asked for, so it follows the order of the script's own steps.
lua_Integer objectNumber(lua_State* L, int at) {
    at = lua_absindex(L, at);
    lua_getfield(L, LUA_REGISTRYINDEX, objectNumbers);
    lua_pushvalue(L, at);
    if (lua_rawget(L, -2) == LUA_TNUMBER) {
        const lua_Integer n = lua_tointeger(L, -1);
        lua_pop(L, 2);
        return n;
    }
    lua_pop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, objectCount);
    const lua_Integer n = lua_tointeger(L, -1) + 1;
    lua_pop(L, 1);
    lua_pushinteger(L, n);
    lua_setfield(L, LUA_REGISTRYINDEX, objectCount);
    lua_pushvalue(L, at);
    lua_pushinteger(L, n);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return n;
}

bool hasAddress(int type) {
    return type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA ||
           type == LUA_TTHREAD;
}

// Pushes the value's text as `tostring` gives it, with the run's number where Lua would
// show an address.
void pushText(lua_State* L, int at, int tostring) {
    at = lua_absindex(L, at);
    if (hasAddress(lua_type(L, at)) && luaL_getmetafield(L, at, "__tostring") == LUA_TNIL) {
        const int name = luaL_getmetafield(L, at, "__name");
        const char* kind = name == LUA_TSTRING ? lua_tostring(L, -1) : luaL_typename(L, at);
        lua_pushfstring(L, "%s: %I", kind, static_cast<LUAI_UACINT>(objectNumber(L, at)));
        if (name != LUA_TNIL) lua_remove(L, -2);
        return;
    }
    if (hasAddress(lua_type(L, at))) lua_pop(L, 1);  // the __tostring found: Lua's own text
    lua_pushvalue(L, tostring);
    lua_pushvalue(L, at);
    lua_call(L, 1, 1);
}

// `tostring`; upvalue 1 is Lua's.
int fixedToString(lua_State* L) {
    luaL_checkany(L, 1);
    pushText(L, 1, lua_upvalueindex(1));
    return 1;
}

// `string.format`, whose "%s" shows an object by the same text as `tostring`, and which has
// no "%p"; upvalue 1 is Lua's, upvalue 2 Lua's `tostring`.
int fixedFormat(lua_State* L) {
    size_t length = 0;
    const char* f = luaL_checklstring(L, 1, &length);
    for (size_t i = 0; i < length; ++i) {
        if (f[i] != '%') continue;
        if (++i < length && f[i] == '%') continue;
        while (i < length && std::strchr("-+ #0123456789.", f[i]) != nullptr) ++i;
        if (i < length && f[i] == 'p')
            return luaL_error(L, "bad argument #1 to 'format' ('%%p' shows an address, which differs from run to run)");
    }
    for (int at = 2; at <= lua_gettop(L); ++at)
        if (hasAddress(lua_type(L, at))) {
            pushText(L, at, lua_upvalueindex(2));
            lua_replace(L, at);
        }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// One key of a table as the fixed order sorts it: numbers by value, then strings by their
// bytes, then false and true, then tables, functions and userdata in the order the run made them,
// then every other key by its run number.
struct OrderedKey {
    int rank;
    bool integer;
    lua_Integer whole;
    lua_Number real;
    const char* text;
    size_t length;
    int slot;  // where the key itself is kept, in the table of keys being built
};

bool before(const OrderedKey& a, const OrderedKey& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.rank == 0) {
        if (a.integer && b.integer) return a.whole < b.whole;
        const lua_Number x = a.integer ? static_cast<lua_Number>(a.whole) : a.real;
        const lua_Number y = b.integer ? static_cast<lua_Number>(b.whole) : b.real;
        if (x != y) return x < y;
        return a.integer && !b.integer;
    }
    if (a.rank == 1) {
        const int c = std::memcmp(a.text, b.text, std::min(a.length, b.length));
        return c != 0 ? c < 0 : a.length < b.length;
    }
    return a.whole < b.whole;
}

// Pushes the keys of the table at 1 in the fixed order: an array of them, with the map
// from key to place at index 0, and keeps it for the `next` calls that follow.
void pushKeyOrder(lua_State* L) {
    size_t count = 0;
    for (lua_pushnil(L); lua_next(L, 1) != 0; lua_pop(L, 1)) ++count;
    lua_createtable(L, static_cast<int>(std::min<size_t>(count, INT32_MAX)), 1);  // the keys, by place
    const int keys = lua_gettop(L);
    auto* sorted = static_cast<OrderedKey*>(lua_newuserdatauv(L, count * sizeof(OrderedKey), 0));
    size_t n = 0;
    for (lua_pushnil(L); lua_next(L, 1) != 0 && n < count; lua_pop(L, 1)) {
        OrderedKey& key = sorted[n] = OrderedKey{3, false, 0, 0, nullptr, 0, static_cast<int>(n + 1)};
        switch (lua_type(L, -2)) {
        case LUA_TNUMBER:
            key.rank = 0;
            key.integer = lua_isinteger(L, -2) != 0;
            key.whole = key.integer ? lua_tointeger(L, -2) : 0;
            key.real = key.integer ? 0 : lua_tonumber(L, -2);
            break;
        case LUA_TSTRING:
            key.rank = 1;
            key.text = lua_tolstring(L, -2, &key.length);
            break;
        case LUA_TBOOLEAN:
            key.rank = 2;
            key.whole = lua_toboolean(L, -2);
            break;
        default:
            if (const uint64_t birth = birthOf(L, -2); birth != 0) {
                key.whole = static_cast<lua_Integer>(birth);
            } else {
                key.rank = 4;
                key.whole = objectNumber(L, -2);
            }
        }
        // Kept in the table of keys, so that a string's bytes stay where `text` points.
        lua_pushvalue(L, -2);
        lua_rawseti(L, keys, key.slot);
        ++n;
    }
    std::sort(sorted, sorted + n, before);
    lua_createtable(L, static_cast<int>(std::min<size_t>(n, INT32_MAX)), 1);  // the order
    const int order = lua_gettop(L);
    lua_createtable(L, 0, static_cast<int>(std::min<size_t>(n, INT32_MAX)));  // key -> place
    for (size_t i = 0; i < n; ++i) {
        lua_rawgeti(L, keys, sorted[i].slot);
        lua_pushvalue(L, -1);
        lua_rawseti(L, order, static_cast<lua_Integer>(i + 1));
        lua_pushinteger(L, static_cast<lua_Integer>(i + 1));
        lua_rawset(L, -3);
    }
    lua_rawseti(L, order, 0);
    lua_getfield(L, LUA_REGISTRYINDEX, keyOrders);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, order);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_replace(L, keys);
    lua_settop(L, keys);
}

// The place after which `next` goes on for the key at 2 in the order on top of the stack;
// 0 when the order does not hold the key.
lua_Integer placeOf(lua_State* L) {
    lua_rawgeti(L, -1, 0);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    const lua_Integer place = lua_tointeger(L, -1);
    lua_pop(L, 2);
    return place;
}

// `next` in the fixed order. The order is worked out at the first step of a walk and kept
// for the steps after it; keys added during a walk are not visited, as Lua leaves their
// visit undefined.
int fixedNext(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    lua_Integer place = 0;
    if (lua_isnil(L, 2)) {
        pushKeyOrder(L);
    } else {
        lua_getfield(L, LUA_REGISTRYINDEX, keyOrders);
        lua_pushvalue(L, 1);
        const bool kept = lua_rawget(L, -2) == LUA_TTABLE;
        lua_remove(L, -2);
        place = kept ? placeOf(L) : 0;
        if (place == 0) {
            lua_pop(L, 1);
            pushKeyOrder(L);
            place = placeOf(L);
            if (place == 0) return luaL_error(L, "invalid key to 'next'");
        }
    }
    const int order = lua_gettop(L);
    for (lua_Integer i = place + 1;; ++i) {
        if (lua_rawgeti(L, order, i) == LUA_TNIL) return 1;  // the walk is over: nil
        lua_pushvalue(L, -1);
        if (lua_rawget(L, 1) != LUA_TNIL) return 2;
        lua_pop(L, 2);
    }
}

// `pairs`, walking with the fixed `next` (upvalue 1) unless the table has its own __pairs.
int fixedPairs(lua_State* L) {
    luaL_checkany(L, 1);
    if (luaL_getmetafield(L, 1, "__pairs") != LUA_TNIL) {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 3);
        return 3;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

// Registry tables with weak keys, for the run's numbers and the key orders.
void newWeakTable(lua_State* L, const char* field) {
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, field);
}

// ---- The sandbox

// Calls the wrapped library function (upvalue 1) with the arguments on the stack and
// returns all its results.
int callWrapped(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// `load` for text only: a binary chunk could break the interpreter's own checks.
int loadText(lua_State* L) {
    if (lua_gettop(L) < 3) lua_settop(L, 3);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    return callWrapped(L);
}

// `math.randomseed` without a seed would take one from the clock.
int randomSeedGiven(lua_State* L) {
    if (lua_gettop(L) == 0) return luaL_error(L, "math.randomseed needs a seed (a script has no clock)");
    return callWrapped(L);
}

// ---- Stories of several files

std::string errorText(lua_State* L);

// Registry field: the modules this run has loaded, by name (false while one is loading).
constexpr const char* loadedModules = "moriva.loaded";

// A module's name is a file name in the story's folder without ".lua": letters, digits,
// '_' and '-', so that no name reaches another folder, the player's own data or Lua's
// search path.
bool plainModuleName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The module named in argument 1, compiled from its file: the function and nil, or nil and
// the syntax error. Its errors and traces name the file ("chapter2.lua:3: ...").
int compileModule(lua_State* L, _Window& window) {
    size_t length = 0;
    const char* s = lua_tolstring(L, 1, &length);
    const std::string name(s, length);
    if (!plainModuleName(name))
        throw Error(format("bad argument #1 to 'require' (\"%s\" is not a module name: write the file's name in the "
                           "story's folder without \".lua\", as require \"chapter2\" for chapter2.lua)",
                           name.c_str()));
    const std::string file = name + ".lua";
    // The player's own data holds no story's modules: only the story's folder counts.
    if (moriva::existingStoryFile(file) != file)
        throw Error(format("\"%s\" is missing: put it in the story's folder (names are taken from there)",
                           file.c_str()));
    window.usedScript(moriva::toUtf32(file));
    const std::string text = moriva::readFile(file);
    // A syntax error comes back as nil and its message, which names the file's line.
    if (luaL_loadbufferx(L, text.data(), text.size(), ("@" + file).c_str(), "t") != LUA_OK) lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// `require "chapter2"`: runs chapter2.lua once per run and gives what it returns (true
// when it returns nothing), as Lua's own require does, from the story's folder only. No
// C++ object lives here, since the module's own errors jump through this function.
int requireModule(lua_State* L) {
    luaL_checktype(L, 1, LUA_TSTRING);
    lua_settop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, loadedModules);
    lua_pushvalue(L, 1);
    const int kept = lua_rawget(L, 2);
    if (kept == LUA_TBOOLEAN && !lua_toboolean(L, -1))
        return luaL_error(L, "require \"%s\" again while it loads (two files require each other)",
                          lua_tostring(L, 1));
    if (kept != LUA_TNIL) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 1);
    lua_pushboolean(L, 0);
    lua_rawset(L, 2);
    lua_pushcfunction(L, bound<compileModule>);
    lua_pushvalue(L, 1);
    if (lua_pcall(L, 1, 2, 0) != LUA_OK) {
        // A bad name or a missing file is the fault of the line that requires it.
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
        return lua_error(L);
    }
    if (lua_isnil(L, -2)) return lua_error(L);
    lua_pop(L, 1);
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushboolean(L, 1);
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -2);
    lua_rawset(L, 2);
    return 1;
}

// ---- Persistent data

// Registry fields: the run's copy of the persistent data (plain tables), and the handles
// the story sees of its tables (weak keys: handle to table).
constexpr const char* keptRoot = "moriva.persistent";
constexpr const char* keptHandles = "moriva.handles";

// The Lua value at `at` as persistent data; an `Error` for anything else.
Kept keptOf(lua_State* L, int at, size_t depth) {
    at = lua_absindex(L, at);
    switch (lua_type(L, at)) {
    case LUA_TBOOLEAN: return {lua_toboolean(L, at) != 0};
    case LUA_TNUMBER:
        if (lua_isinteger(L, at)) return {static_cast<int64_t>(lua_tointeger(L, at))};
        return {static_cast<double>(lua_tonumber(L, at))};
    case LUA_TSTRING: {
        size_t length = 0;
        const char* s = lua_tolstring(L, at, &length);
        return {std::string(s, length)};
    }
    case LUA_TTABLE: {
        if (depth >= keptDepth)
            throw Error(format("persistent tables nest at most %zu deep (a table that holds itself?)", keptDepth));
        // A handle of the persistent data stands for its table.
        lua_getfield(L, LUA_REGISTRYINDEX, keptHandles);
        lua_pushvalue(L, at);
        if (lua_rawget(L, -2) == LUA_TTABLE) at = lua_absindex(L, -1);
        KeptTable table;
        lua_pushnil(L);
        while (lua_next(L, at) != 0) {
            const int k = lua_type(L, -2);
            if (k != LUA_TSTRING && k != LUA_TNUMBER)
                throw Error(format("persistent keys are strings and numbers, not a %s", luaL_typename(L, -2)));
            Kept key = keptOf(L, -2, depth + 1);
            table.emplace_back(std::move(key), keptOf(L, -1, depth + 1));
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
        return {std::move(table)};
    }
    default:
        throw Error(format("persistent keeps strings, numbers, booleans and tables of those, not a %s",
                           luaL_typename(L, at)));
    }
}

// Pushes a copy of the data as plain Lua values.
void pushKept(lua_State* L, const Kept& kept) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                lua_pushboolean(L, v);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                lua_pushinteger(L, static_cast<lua_Integer>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                lua_pushnumber(L, static_cast<lua_Number>(v));
            } else if constexpr (std::is_same_v<T, std::string>) {
                lua_pushlstring(L, v.data(), v.size());
            } else {
                lua_createtable(L, 0, static_cast<int>(v.size()));
                for (const auto& [key, value] : v) {
                    pushKept(L, key);
                    pushKept(L, value);
                    lua_rawset(L, -3);
                }
            }
        },
        kept.value);
}

// `persistent.key = value` (or a table of it): the value is checked and copied in, and the
// whole data written to the reader's folder at once. A value the data cannot keep, or one
// past its size, changes nothing.
int keepValue(lua_State* L, _Window& window) {
    lua_settop(L, 3);
    if (lua_type(L, 2) != LUA_TSTRING && lua_type(L, 2) != LUA_TNUMBER)
        throw Error(format("persistent keys are strings and numbers, not a %s", luaL_typename(L, 2)));
    if (lua_type(L, 2) == LUA_TNUMBER && !lua_isinteger(L, 2) && std::isnan(lua_tonumber(L, 2)))
        throw Error("persistent keys are strings and numbers, not nan");
    const bool removing = lua_isnil(L, 3);
    const Kept value = removing ? Kept{} : keptOf(L, 3, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, keptHandles);
    lua_pushvalue(L, 1);
    lua_rawget(L, -2);
    const int table = lua_gettop(L);
    lua_pushvalue(L, 2);
    lua_rawget(L, table);
    const int old = lua_gettop(L);
    lua_pushvalue(L, 2);
    if (removing)
        lua_pushnil(L);
    else
        pushKept(L, value);
    lua_rawset(L, table);
    lua_getfield(L, LUA_REGISTRYINDEX, keptRoot);
    try {
        writeKept(window.persistentFile(), keptOf(L, -1, 0));
    } catch (...) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, old);
        lua_rawset(L, table);
        throw;
    }
    return 0;
}

// Reading, walking and counting a table of the persistent data, through its handle (a
// table of its own, so that every write comes to `keepValue`).
constexpr std::string_view keptHandleCode = R"(
local handles, keep, next, rawget, setmetatable, type = ...
local handleOf = setmetatable({}, {__mode = "k"})
local meta = {__newindex = keep, __metatable = false}
local function handle(t)
  local h = handleOf[t]
  if not h then
    h = setmetatable({}, meta)
    handles[h] = t
    handleOf[t] = h
  end
  return h
end
local function shown(v) if type(v) == "table" then return handle(v) end return v end
function meta.__index(h, k) return shown(rawget(handles[h], k)) end
function meta.__len(h) return #handles[h] end
function meta.__pairs(h)
  local t = handles[h]
  return function(_, k)
    local key, v = next(t, k)
    return key, shown(v)
  end, h, nil
end
return handle
)";

// Makes the global `persistent` of the data (light userdata 1); run as a protected call.
int openPersistent(lua_State* L) {
    const Kept& kept = *static_cast<const Kept*>(lua_touserdata(L, 1));
    pushKept(L, kept);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, keptRoot);
    const int root = lua_gettop(L);
    newWeakTable(L, keptHandles);
    if (luaL_loadbufferx(L, keptHandleCode.data(), keptHandleCode.size(), "=persistent", "t") != LUA_OK)
        return lua_error(L);
    lua_getfield(L, LUA_REGISTRYINDEX, keptHandles);
    lua_pushcfunction(L, bound<keepValue>);
    lua_pushcfunction(L, fixedNext);
    lua_getglobal(L, "rawget");
    lua_getglobal(L, "setmetatable");
    lua_getglobal(L, "type");
    lua_call(L, 6, 1);
    lua_pushvalue(L, root);
    lua_call(L, 1, 1);
    lua_setglobal(L, "persistent");
    return 0;
}

// Opens what a script may use and the story's functions; run as a protected call, so that
// running out of memory here is an error like any other.
int prepare(lua_State* L) {
    static const luaL_Reg libraries[] = {
        {LUA_GNAME, luaopen_base},       {LUA_STRLIBNAME, luaopen_string}, {LUA_TABLIBNAME, luaopen_table},
        {LUA_MATHLIBNAME, luaopen_math}, {LUA_UTF8LIBNAME, luaopen_utf8},
    };
    for (const luaL_Reg& library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    // Files stay out of reach.
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, loadedModules);
    lua_pushcfunction(L, requireModule);
    lua_setglobal(L, "require");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, loadText, 1);
    lua_setglobal(L, "load");

    lua_getglobal(L, LUA_MATHLIBNAME);
    lua_getfield(L, -1, "randomseed");
    lua_pushvalue(L, -1);
    lua_pushinteger(L, randomSeed);
    lua_call(L, 1, 0);
    lua_pushcclosure(L, randomSeedGiven, 1);
    lua_setfield(L, -2, "randomseed");
    lua_pop(L, 1);

    newWeakTable(L, objectNumbers);
    newWeakTable(L, keyOrders);
    lua_pushcfunction(L, fixedNext);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "next");
    lua_pushcclosure(L, fixedPairs, 1);
    lua_setglobal(L, "pairs");
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_getfield(L, -1, "format");
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, fixedToString, 1);
    lua_setglobal(L, "tostring");
    lua_pushcclosure(L, fixedFormat, 2);
    lua_setfield(L, -2, "format");
    lua_pop(L, 1);

    lua_pushglobaltable(L);
    luaL_setfuncs(L, windowFunctions, 0);
    lua_pop(L, 1);
    luaL_newmetatable(L, modelHandle);
    luaL_newlib(L, modelMethods);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    luaL_newmetatable(L, soundHandle);
    luaL_newlib(L, soundMethods);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    return 0;
}

// The text of the error the hook raises once the stage has stopped playing.
constexpr std::string_view stoppedText = "the window has been closed";

std::string runawayText(uint64_t instructions) {
    return format("the story runs on for %llu instructions without a wait or a choice (an endless loop?)",
                  static_cast<unsigned long long>(instructions));
}

// Once the window has gone, a load has thrown the rest of the run away, the memory budget
// is exhausted or the run has spent its instruction bound without waiting, every
// instruction fails, so that not even a script that catches errors with pcall goes on (one
// that loops over a choice would go on for ever while a load waits for it: every choice
// answers 0 then).
// A line or call event of a run that records its coverage: only the story's own files (a
// chunk named "@file"; C functions are "=[C]").
void recordCoverage(lua_State* L, lua_Debug* ar, Run& run) {
    lua_getinfo(L, "S", ar);
    if (ar->source == nullptr || ar->source[0] != '@') return;
    if (ar->source != run.lastSource) {
        run.lastSource = ar->source;
        run.lastLines = &run.coverage->files[ar->source + 1];
    }
    if (ar->event == LUA_HOOKLINE) {
        run.lastLines->reached.insert(ar->currentline);
        return;
    }
    if (!run.entered.insert({ar->source, ar->linedefined}).second) return;
    lua_getinfo(L, "L", ar);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        run.lastLines->code.insert(static_cast<int>(lua_tointeger(L, -2)));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void closeHook(lua_State* L, lua_Debug* ar) {
    Run& run = runOf(L);
    if (ar->event != LUA_HOOKCOUNT) {
        recordCoverage(L, ar, run);
        return;
    }
    const _Window& stage = run.stage;
    const bool exhausted = memoryOf(L).exhausted;
    if (run.runaway.empty() && ++run.hooksSinceWait > run.instructionLimit / hookInterval) {
        // Level 0: in a hook, the function the hook interrupted.
        luaL_where(L, 0);
        run.runaway = lua_tostring(L, -1) + runawayText(run.instructionLimit);
        lua_pop(L, 1);
    }
    if (stage.playing() && !stage.abandoned() && !exhausted && run.runaway.empty()) return;
    lua_sethook(L, closeHook, LUA_MASKCOUNT, 1);
    luaL_where(L, 0);
    if (exhausted)
        lua_pushliteral(L, "not enough memory");
    else if (!run.runaway.empty() && stage.playing())
        lua_pushstring(L, runawayText(run.instructionLimit).c_str());
    else if (stage.playing())
        lua_pushliteral(L, "the run is left for a load");
    else
        lua_pushlstring(L, stoppedText.data(), stoppedText.size());
    lua_concat(L, 2);
    lua_error(L);
}

// The message of the error on top of the stack.
std::string errorText(lua_State* L) {
    if (const char* s = lua_tostring(L, -1)) return s;
    return format("(error object is a %s value)", luaL_typename(L, -1));
}

// ---- Hints for a misspelt name

// The edits (a letter put in, left out, changed, or two neighbours swapped) that make `a`
// into `b`.
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The known name nearest to `name`, if it is near enough to be what was meant: one edit
// in a short name, two in a longer one. Ties go to the first in alphabetical order, so
// that the hint does not depend on the order names were found in.
std::optional<std::string> nearest(const std::string& name, std::vector<std::string> known) {
    std::sort(known.begin(), known.end());
    const size_t allowed = name.size() <= 4 ? 1 : 2;
    std::optional<std::string> best;
    size_t bestDistance = allowed + 1;
    for (const std::string& k : known) {
        // Lengths further apart than the edits allowed need no closer look.
        if (k == name || k.size() > name.size() + allowed || k.size() + allowed < name.size()) continue;
        const size_t distance = editDistance(name, k);
        if (distance < bestDistance) best = k, bestDistance = distance;
    }
    return best;
}

// The names of the global table (the story's own and the player's).
std::vector<std::string> globalNames(lua_State* L) {
    std::vector<std::string> names;
    lua_pushglobaltable(L);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TSTRING) names.emplace_back(lua_tostring(L, -1));
    }
    lua_pop(L, 1);
    return names;
}

// Lua's message for a name that has no value ("attempt to call a nil value (global
// 'mesage')"), with "did you mean `message`?" when a known global or method is near it.
std::string withHint(lua_State* L, const std::string& text) {
    for (const auto& [tag, global] : {std::pair{"(global '", true}, std::pair{"(method '", false}}) {
        const size_t at = text.find(tag);
        if (at == std::string::npos || text.find("a nil value", 0) == std::string::npos) continue;
        const size_t from = at + std::strlen(tag), to = text.find("')", from);
        if (to == std::string::npos) continue;
        const std::string name = text.substr(from, to - from);
        if (const auto meant = nearest(name, global ? globalNames(L) : methodNames()))
            return format("%s: did you mean `%s`?", text.c_str(), meant->c_str());
    }
    return text;
}

using LuaState = std::unique_ptr<lua_State, decltype(&lua_close)>;

int panic(lua_State* L) {
    std::fprintf(stderr, "script: %s\n", lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "panic");
    return 0;
}

LuaState newState(ScriptMemory& memory) {
    LuaState state(lua_newstate(allocate, &memory), lua_close);
    if (!state) throw Error("not enough memory for a script");
    lua_atpanic(state.get(), panic);
    memory.L = state.get();
    return state;
}

// Compiles the script onto the stack; a syntax error is an `Error`.
void compile(lua_State* L, const std::string& name, const std::string& text) {
    if (luaL_loadbufferx(L, text.data(), text.size(), ("@" + name).c_str(), "t") != LUA_OK) throw Error(errorText(L));
}

}  // namespace

void checkScript(const std::string& name, const std::string& text) {
    ScriptMemory memory;
    compile(newState(memory).get(), name, text);
}

namespace {

// Field `field` of init.rj's record 0 as a number ("_" may group digits), or `otherwise`.
uint64_t initNumber(const char* field, uint64_t otherwise) {
    const std::string path = moriva::ownFile("init.rj");
    if (!moriva::fileExists(path)) return otherwise;
    const zek::RecordJar init = zek::RecordJar::fromFile(path);
    if (init.size() == 0 || !init.record(0).has(field)) return otherwise;
    std::string number = init.record(0).field(field);
    number.erase(std::remove(number.begin(), number.end(), '_'), number.end());
    return zek::parseNumber(number);
}

}  // namespace

uint64_t scriptMemoryLimit() { return initNumber("scriptMemoryLimit", defaultMemoryLimit); }

uint64_t scriptInstructionLimit() { return initNumber("scriptInstructionLimit", defaultInstructionLimit); }

namespace {

// The state of the story that runs on this thread, for `storyPlace`.
thread_local lua_State* running = nullptr;

class Running {
public:
    explicit Running(lua_State* L) : previous_(running) { running = L; }
    ~Running() { running = previous_; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    lua_State* previous_;
};

}  // namespace

std::vector<std::string> storyPlace() {
    std::vector<std::string> place;
    lua_Debug ar;
    for (int level = 0; running != nullptr && lua_getstack(running, level, &ar) != 0; ++level) {
        lua_getinfo(running, "Sl", &ar);
        if (ar.currentline > 0) place.push_back(std::string(ar.short_src) + ":" + std::to_string(ar.currentline));
    }
    return place;
}

Story::Story(std::string name, std::string text)
    : name_(std::move(name)),
      text_(std::move(text)),
      memoryLimit_(scriptMemoryLimit()),
      instructionLimit_(scriptInstructionLimit()) {}

void Story::run(_Window& stage) const {
    ScriptMemory memory;
    memory.limit = memoryLimit_;
    const LuaState state = newState(memory);
    lua_State* L = state.get();
    const Running running(L);
    Run run{stage, stage.instructionLimit().value_or(instructionLimit_), translation_.get(), 0, 0, {}, stage.coverage()};
    *static_cast<Run**>(lua_getextraspace(L)) = &run;
    lua_pushcfunction(L, prepare);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) throw Error(errorText(L));
    // Read at every run, a replay's too: a load does not take the data back.
    std::string damaged;
    const std::string keptFile = stage.persistentFile();
    const Kept kept = keptFile.empty() ? Kept{KeptTable{}} : readKept(keptFile, damaged);
    if (!damaged.empty()) stage.warning(damaged);
    lua_pushcfunction(L, openPersistent);
    lua_pushlightuserdata(L, const_cast<Kept*>(&kept));
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) throw Error(errorText(L));
    compile(L, name_, text_);
    lua_sethook(L, closeHook, LUA_MASKCOUNT | (run.coverage ? LUA_MASKLINE | LUA_MASKCALL : 0), hookInterval);
    const int status = lua_pcall(L, 0, 0, 0);
    if (status == LUA_OK) {
        // A run that never waits would only start again at once, for ever, with nothing
        // for the reader to see; its end is the script's last line.
        if (run.waits > 0 || !stage.playing() || stage.abandoned()) return;
        const auto lines = std::count(text_.begin(), text_.end(), '\n') + (text_.ends_with('\n') ? 0 : 1);
        throw Error(format("%s:%ld: the story ended without waiting for the reader", name_.c_str(),
                           static_cast<long>(std::max<std::ptrdiff_t>(lines, 1))));
    }
    // Whatever the script was doing, it stopped because the stage stopped playing.
    if (!stage.playing()) throw Stopped();
    if (memory.exhausted || status == LUA_ERRMEM)
        throw Error(memory.where[0] != '\0' ? format("%s: not enough memory", memory.where) : "not enough memory");
    if (!run.runaway.empty()) throw Runaway(run.runaway);
    // Or because a load threw the rest of this run away: the next run replays.
    if (stage.abandoned()) return;
    throw Error(withHint(L, errorText(L)));
}

void playStory(const Story& story, Window& window) {
    try {
        story.run(window);
    } catch (const Stopped&) {
        throw;
    } catch (const Error& e) {
        // Whatever the story did wrong, the window stays and says so.
        try {
            window.showFault(e.what(), story.name(), story.text());
        } catch (const Error&) {
            // The reader has closed the window: that is how the fault is left.
            if (window.isOpen()) throw;
        }
    }
}

void translateStory(Story& story, Window& window) {
    std::string language;
    {
        const StageLock lock(window);
        language = window.view().settings().language;
    }
    try {
        story.translate(loadTranslation(story.name(), language));
    } catch (const Error& e) {
        window.warning(e.what());
    }
}

}  // namespace player
