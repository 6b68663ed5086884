// Text rasterisation: the process-wide font thread and the SDL_ttf code it runs.
//
// Threads: the font thread alone calls SDL_ttf and fontconfig; `SdlTtf` and
// `SdlTtfFontMap` live inside its body. Any thread may send a request: `splitLines`
// (the scenario, for wrapping messages) and `render` (the window thread, for text
// textures). A request holds `requestMutex_` from storing its text until it has taken its
// answer, so one request is in flight at a time; the text and the answer cross under
// `mutex_`, and `changed_` wakes whichever side waits, so neither side polls. A request
// that fails (a text SDL_ttf cannot measure, say) fails for its caller alone; the font thread
// serves the next one. When the font thread ends (its destructor, or a font it cannot
// open), waiting requests wake and fail, and later requests fail at once.
#pragma once

#include <SDL/SDL_ttf.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "thread.h"

namespace zek {

class FontFailure;

// Opens each font once, at the largest point size whose line height fits 32 pixels and at
// which a line of its tallest and deepest glyphs renders no taller.
class SdlTtfFontMap {
public:
    SdlTtfFontMap() = default;
    SdlTtfFontMap(const SdlTtfFontMap&) = delete;
    SdlTtfFontMap& operator=(const SdlTtfFontMap&) = delete;
    ~SdlTtfFontMap();
    TTF_Font* getFont(const std::string& path);

private:
    std::map<std::string, TTF_Font*> fonts_;
};

class SdlTtf {
public:
    static constexpr int lineWidth = 512;
    static constexpr int lineHeight = 32;

    SdlTtf();
    SdlTtf(const SdlTtf&) = delete;
    SdlTtf& operator=(const SdlTtf&) = delete;
    ~SdlTtf();

    // Lines no wider than 512 pixels whose concatenation is the text, cut wherever the
    // width runs out.
    std::vector<std::u32string> splitLines(const std::u32string& text, const std::string& fontPath);
    // The advance of every character of the text in pixels, one per code point. Measured
    // once per character and font, so a text costs its length.
    std::vector<int32_t> advances(const std::u32string& text, const std::string& fontPath);
    // The width in pixels the text takes when rendered, kerning and the glyphs' overhangs
    // included: it may differ from the sum of its advances.
    int32_t width(const std::string& text, const std::string& fontPath);
    // 512 x 32 RGBA pixels: the text in white, glyph coverage as alpha, at the top left;
    // what lies beyond the texture is cut off.
    std::vector<uint32_t> render(const std::string& text, const std::string& fontPath);

private:
    std::unique_ptr<SdlTtfFontMap> fonts_;
    std::map<std::pair<std::string, char32_t>, int32_t> advances_;
};

// The font file the player uses: field `font` of record 0 of "init.rj" when present (a
// relative name found as the player's own files are, moriva/base/folders.h), otherwise fontconfig's best match for a Japanese gothic; empty when neither gives one.
std::string chooseFontPath();

class SdlTtfThread : public Thread {
public:
    // An empty path means `chooseFontPath`, asked on the font thread when it starts.
    explicit SdlTtfThread(std::u32string fontPath = {});
    ~SdlTtfThread() override;

    virtual std::vector<std::u32string> splitLines(const std::u32string& text);
    virtual std::vector<uint32_t> render(const std::u32string& text);
    // One width in pixels per code point of the text (see `SdlTtf::advances`).
    virtual std::vector<int32_t> advances(const std::u32string& text);
    // The rendered width of the text (see `SdlTtf::width`).
    virtual int32_t width(const std::u32string& text);

    // The font thread of the process: the first one constructed and not yet destroyed. It
    // is created before the scenario and destroyed after it, so it outlives its callers.
    static SdlTtfThread& instance();

protected:
    int threadMain() override;

private:
    // Hands `text` to the font thread as `request` and waits for `result`.
    // On the font thread, `lock` held: answers the request when there is one, or hands
    // its failure to the caller.
    template <class Result, class Work>
    void serve(std::unique_lock<std::mutex>& lock, std::optional<std::u32string>& request,
               std::optional<Result>& result, const Work& work);
    template <class Result>
    Result ask(std::optional<std::u32string>& request, std::optional<Result>& result, const std::u32string& text);

    std::u32string fontPath_;
    std::mutex requestMutex_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = true;
    bool stopped_ = false;
    std::exception_ptr failure_;
    // The failure of the request in flight, which ends that request only.
    std::exception_ptr requestFailure_;
    std::optional<std::u32string> lineRequest_;
    std::optional<std::vector<std::u32string>> lineResult_;
    std::optional<std::u32string> renderRequest_;
    std::optional<std::vector<uint32_t>> renderResult_;
    std::optional<std::u32string> advanceRequest_;
    std::optional<std::vector<int32_t>> advanceResult_;
    std::optional<std::u32string> widthRequest_;
    std::optional<int32_t> widthResult_;
};

}  // namespace zek
