#include "sdlttf.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/unicode.h"
#include "package/sdlimage.h"
#include "recordjar.h"

namespace zek {

using moriva::Error;
using moriva::format;
using moriva::toUtf32;
using moriva::toUtf8;
using moriva::ZekError;

namespace {

// Set while an `SdlTtf` exists (on the font thread).
std::atomic<bool> sdlTtfExists{false};
// The process's font thread; written by its constructor and destructor on the program's
// main thread, before and after every request.
std::atomic<SdlTtfThread*> current{nullptr};

}  // namespace

// A font that cannot be opened: unlike a failing text, it ends the font thread.
class FontFailure : public Error {
public:
    using Error::Error;
};

namespace {

void measure(TTF_Font* font, const std::string& text, int& width, int& height) {
    if (TTF_SizeUTF8(font, text.c_str(), &width, &height) == -1) throw Error(std::string("TTF_SizeUTF8:") + SDL_GetError());
}

// Capitals with marks above, letters and brackets that reach below the line, and Japanese.
// A font's own line height may leave these out: a proportional gothic draws "g" and "("
// below its descent, and SDL_ttf makes such a line taller than the font's height.
constexpr const char* tallestText = "\u00c5\u00c9gjpqy()[]{}|@\u5409\u300c\u300d\u304e";

TTF_Font* openHeight32Font(const std::string& path) {
    // SDL_ttf would wait on a FIFO for ever; a missing font is SDL_ttf's to report.
    if (moriva::fileExists(path)) moriva::requireRegularFile(path);
    for (int size = 31; size >= 1; --size) {
        TTF_Font* font = TTF_OpenFont(path.c_str(), size);
        if (font == nullptr) throw Error("TTF_OpenFont");
        int width = 0, height = 0;
        if (TTF_FontHeight(font) <= SdlTtf::lineHeight &&
            (TTF_SizeUTF8(font, tallestText, &width, &height) == -1 || height <= SdlTtf::lineHeight))
            return font;
        TTF_CloseFont(font);
    }
    throw Error("createHeight32Font");
}


}  // namespace

SdlTtfFontMap::~SdlTtfFontMap() {
    for (auto& [path, font] : fonts_) TTF_CloseFont(font);
}

TTF_Font* SdlTtfFontMap::getFont(const std::string& path) {
    auto found = fonts_.find(path);
    if (found == fonts_.end()) {
        TTF_Font* font = nullptr;
        try {
            font = openHeight32Font(path);
        } catch (const std::exception& e) {
            throw FontFailure(e.what());
        }
        found = fonts_.emplace(path, font).first;
    }
    TTF_SetFontStyle(found->second, TTF_STYLE_NORMAL);
    return found->second;
}

SdlTtf::SdlTtf() {
    if (sdlTtfExists.exchange(true)) throw ZekError("SdlTtf", "initialized", 131);
    TTF_Init();
    fonts_ = std::make_unique<SdlTtfFontMap>();
}

SdlTtf::~SdlTtf() {
    // The fonts go before TTF_Quit releases FreeType under them.
    fonts_.reset();
    TTF_Quit();
    sdlTtfExists.store(false);
}

std::vector<std::u32string> SdlTtf::splitLines(const std::u32string& text, const std::string& fontPath) {
    const std::vector<int32_t> widths = advances(text, fontPath);
    std::vector<std::u32string> lines;
    size_t start = 0;
    int64_t width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A single character wider than a line still makes a line of its own.
        if (i > start && width + widths[i] > lineWidth) {
            lines.push_back(text.substr(start, i - start));
            start = i;
            width = 0;
        }
        width += widths[i];
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<int32_t> SdlTtf::advances(const std::u32string& text, const std::string& fontPath) {
    TTF_Font* font = fonts_->getFont(fontPath);
    std::vector<int32_t> widths;
    widths.reserve(text.size());
    for (const char32_t c : text) {
        auto found = advances_.find({fontPath, c});
        if (found == advances_.end()) {
            int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
            // SDL_ttf's glyph metrics take the basic plane only; any other character is
            // measured as a text of its own.
            if (c > 0xFFFF || TTF_GlyphMetrics(font, static_cast<Uint16>(c), &minX, &maxX, &minY, &maxY, &advance) != 0) {
                int height = 0;
                measure(font, toUtf8(std::u32string(1, c)), advance, height);
            }
            found = advances_.emplace(std::make_pair(fontPath, c), std::max(advance, maxX)).first;
        }
        widths.push_back(found->second);
    }
    return widths;
}

std::vector<uint32_t> SdlTtf::render(const std::string& text, const std::string& fontPath) {
    TTF_Font* font = fonts_->getFont(fontPath);
    std::string drawn = text;
    int w = 0, h = 0;
    measure(font, drawn, w, h);
    if (w > lineWidth) {
        // Only the characters the texture reaches are drawn (one more for a glyph that
        // begins inside it), so that a long text costs no more than a line.
        const std::u32string characters = toUtf32(text);
        const std::vector<int32_t> widths = advances(characters, fontPath);
        size_t n = 0;
        for (int64_t x = 0; n < characters.size() && x <= lineWidth; ++n) x += widths[n];
        drawn = toUtf8(characters.substr(0, n));
        measure(font, drawn, w, h);
    }
    std::vector<uint32_t> pixels;
    int pw = w, ph = h;  // the size of `pixels`
    try {
        SDL_Surface* surface = TTF_RenderUTF8_Blended(font, drawn.c_str(), SDL_Color{255, 255, 255, 255});
        if (surface == nullptr) throw ZekError("SdlTtf", format("!textSurface \"%s\"", text.c_str()), 224);
        try {
            pixels = moriva::toPixels(surface);
            pw = surface->w;
            ph = surface->h;
        } catch (...) {
            SDL_FreeSurface(surface);
            throw;
        }
        SDL_FreeSurface(surface);
    } catch (const std::exception& e) {
        // A text that cannot be rendered shows as a white box rather than stopping the
        // player.
        std::printf("%s\n", e.what());
        std::fflush(stdout);
        pw = w;
        ph = h;
        pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0xffffffffu);
    }
    // What does not fit the texture is left out: the layout breaks a message's lines by
    // `width`, so that only a glyph drawn beyond the font's own box (or a label measured
    // short) loses its edge, and no text ever fails to show.
    std::vector<uint32_t> image(static_cast<size_t>(lineWidth) * lineHeight, 0);
    for (int y = 0; y < std::min(ph, lineHeight); ++y)
        for (int x = 0; x < std::min(pw, lineWidth); ++x)
            image[static_cast<size_t>(y) * lineWidth + x] = pixels[static_cast<size_t>(y) * pw + x];
    return image;
}

int32_t SdlTtf::width(const std::string& text, const std::string& fontPath) {
    int w = 0, h = 0;
    measure(fonts_->getFont(fontPath), text, w, h);
    return w;
}

std::string chooseFontPath() {
    if (const std::string path = moriva::ownFile("init.rj"); moriva::fileExists(path)) {
        const RecordJar init = RecordJar::fromFile(path);
        // A relative name is the story folder's file, else the player's own (a bundle
        // carries its font among the player's data).
        if (init.size() > 0 && init.record(0).has("font")) return moriva::ownFile(init.record(0).field("font"));
    }
    std::string path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic:lang=ja"));
    if (pattern == nullptr) return path;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        FcLangSet* languages = nullptr;
        // Only a font that covers Japanese will do; any other best match is no match.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetLangSet(match, FC_LANG, 0, &languages) == FcResultMatch &&
            FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang)
            path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

SdlTtfThread::SdlTtfThread(std::u32string fontPath) : fontPath_(std::move(fontPath)) {
    SdlTtfThread* none = nullptr;
    current.compare_exchange_strong(none, this);
    start();
}

SdlTtfThread::~SdlTtfThread() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    changed_.notify_all();
    join();
    SdlTtfThread* self = this;
    current.compare_exchange_strong(self, nullptr);
}

SdlTtfThread& SdlTtfThread::instance() {
    SdlTtfThread* thread = current.load();
    if (thread == nullptr) throw Error("SdlTtfThread: no font thread");
    return *thread;
}

template <class Result, class Work>
void SdlTtfThread::serve(std::unique_lock<std::mutex>& lock, std::optional<std::u32string>& request,
                         std::optional<Result>& result, const Work& work) {
    if (!request || result) return;
    const std::u32string text = std::move(*request);
    lock.unlock();
    std::optional<Result> answer;
    std::exception_ptr failure;
    try {
        answer = work(text);
    } catch (const FontFailure&) {
        // A font that cannot be opened never will be: that ends the thread.
        lock.lock();
        request.reset();
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    request.reset();
    if (answer) result = std::move(answer);
    else requestFailure_ = failure;
    changed_.notify_all();
}

int SdlTtfThread::threadMain() {
    try {
        SdlTtf ttf;
        const std::string path = fontPath_.empty() ? chooseFontPath() : toUtf8(fontPath_);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock,
                          [&] { return !running_ || lineRequest_ || renderRequest_ || advanceRequest_ || widthRequest_; });
            if (!running_) break;
            // The text is taken under the lock; the work runs without it, so a caller that
            // waits is never the one blocking the font thread.
            serve(lock, lineRequest_, lineResult_, [&](const std::u32string& text) { return ttf.splitLines(text, path); });
            serve(lock, renderRequest_, renderResult_,
                  [&](const std::u32string& text) { return ttf.render(toUtf8(text), path); });
            serve(lock, advanceRequest_, advanceResult_,
                  [&](const std::u32string& text) { return ttf.advances(text, path); });
            serve(lock, widthRequest_, widthResult_,
                  [&](const std::u32string& text) { return ttf.width(toUtf8(text), path); });
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "SdlTtfThread:%s\n", e.what());
        std::fflush(stderr);
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    return 0;
}

template <class Result>
Result SdlTtfThread::ask(std::optional<std::u32string>& request, std::optional<Result>& result,
                         const std::u32string& text) {
    std::lock_guard oneAtATime(requestMutex_);
    std::unique_lock lock(mutex_);
    if (stopped_) throw Error("SdlTtfThread: the font thread has ended");
    result.reset();
    requestFailure_ = nullptr;
    request = text;
    changed_.notify_all();
    changed_.wait(lock, [&] { return result.has_value() || requestFailure_ || stopped_; });
    if (requestFailure_) {
        std::exception_ptr failure = requestFailure_;
        requestFailure_ = nullptr;
        std::rethrow_exception(failure);
    }
    if (!result) {
        // The font thread ended under this request: its failure is this request's.
        if (failure_) std::rethrow_exception(failure_);
        throw Error("SdlTtfThread: the font thread has ended");
    }
    Result answer = std::move(*result);
    result.reset();
    return answer;
}

std::vector<std::u32string> SdlTtfThread::splitLines(const std::u32string& text) {
    if (text.empty()) return {};
    return ask(lineRequest_, lineResult_, text);
}

std::vector<uint32_t> SdlTtfThread::render(const std::u32string& text) {
    return ask(renderRequest_, renderResult_, text);
}

std::vector<int32_t> SdlTtfThread::advances(const std::u32string& text) {
    if (text.empty()) return {};
    return ask(advanceRequest_, advanceResult_, text);
}

int32_t SdlTtfThread::width(const std::u32string& text) {
    if (text.empty()) return 0;
    return ask(widthRequest_, widthResult_, text);
}

}  // namespace zek
