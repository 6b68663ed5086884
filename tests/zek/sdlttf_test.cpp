// The font thread: line splitting and rendering with the real Japanese font, its
// failures, and what requests do once it has ended.
#include <sys/stat.h>

#include <numeric>

#include "base/error.h"
#include "base/unicode.h"
#include "linebreak.h"
#include "sdlttf.h"
#include "zekfixture.h"

using namespace zektest;
using zek::SdlTtfThread;

namespace {

// Checks what SdlTtfThread returns for its requests: splitLines breaks a text, width and advances
// measure it, and render gives an image of 512 by 32 words, one per pixel, row by row. A test
// makes its own thread object, whose font comes from a path given to it or from chooseFontPath,
// which looks at "init.rj" in the fixture's working directory. Two tests also open SdlTtf and
// SdlTtfFontMap directly to look at the font itself. A second live SdlTtf throws, so such direct
// use must end before a font thread starts. An error on the thread reaches the caller as an
// exception and is printed to stderr, which is why some tests capture that stream.
class SdlTtfTest : public ZekTest {};


// Holds no line break, so the splits found in it come from the width limit alone.
const std::u32string japanese =
    U"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所でニャーニャー"
    U"泣いていた事だけは記憶している。Latin text, too: the quick brown fox jumps over the lazy dog.";

TEST_F(SdlTtfTest, LongTextSplitsIntoLinesThatFitAndJoinBackToTheText) {
    SdlTtfThread font;
    const std::vector<std::u32string> lines = font.splitLines(japanese);
    ASSERT_GT(lines.size(), 3u);
    // Joining without separators must give the text back, so a space at a break has to stay in one
    // of the two lines.
    EXPECT_EQ(std::accumulate(lines.begin(), lines.end(), std::u32string()), japanese);
    for (const std::u32string& line : lines) {
        EXPECT_FALSE(line.empty());
        EXPECT_LE(font.width(line), 512) << moriva::toUtf8(line);
    }
    // Lines are filled, not cut short: full-width characters are about 31 pixels wide.
    EXPECT_GE(lines[0].size(), 16u);
}

TEST_F(SdlTtfTest, ShortAndEmptyTexts) {
    SdlTtfThread font;
    EXPECT_EQ(font.splitLines(U"短い"), std::vector<std::u32string>{U"短い"});
    EXPECT_TRUE(font.splitLines(U"").empty());
    const std::vector<uint32_t> empty = font.render(U"");
    ASSERT_EQ(empty.size(), 512u * 32u);
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](uint32_t p) { return p == 0; }))
        << "an empty text is a fully transparent image";
}

TEST_F(SdlTtfTest, RenderIsWhiteGlyphCoverageOnTransparent) {
    SdlTtfThread font;
    const std::vector<uint32_t> image = font.render(U"A");
    ASSERT_EQ(image.size(), 512u * 32u);
    int opaque = 0, partial = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 512; ++x) {
            const uint32_t p = image[y * 512 + x];
            if (x >= 32) {
                // ASSERT leaves the test at the first stray pixel instead of reporting thousands
                // of them.
                ASSERT_EQ(p, 0u) << "outside the glyph's box at " << x << ", " << y;
                continue;
            }
            if (p == 0) continue;
            EXPECT_EQ(p & 0xffffffu, 0xffffffu) << "white at " << x << ", " << y;
            // Alpha is the top byte: 0xffffffff counts as opaque, 0x80ffffff has alpha 128 and
            // counts as partial.
            const uint32_t alpha = p >> 24;
            if (alpha == 255) ++opaque;
            else if (alpha > 0) ++partial;
        }
    EXPECT_GT(opaque, 20);
    EXPECT_GT(partial, 5) << "blended edges";
}

// A text wider than the texture used to fail its request, and a window thread drawing it
// ended with it: it draws as far as the texture reaches.
TEST_F(SdlTtfTest, ATextWiderThanTheTextureDrawsWhatFits) {
    // A font thread that fails prints its error to stderr, so an empty capture at the end shows
    // that it survived all the requests.
    testing::internal::CaptureStderr();
    SdlTtfThread font;
    EXPECT_GT(font.width(japanese), 512);
    // The last text is extreme: 100000 characters of about 31 pixels would be some 3.1 million
    // pixels wide.
    for (const std::u32string& text : {japanese, japanese + japanese, std::u32string(100000, U'吾')}) {
        const std::vector<uint32_t> image = font.render(text);
        ASSERT_EQ(image.size(), 512u * 32u);
        int inked = 0, atTheRightEnd = 0;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 512; ++x) {
                const bool ink = (image[y * 512 + x] >> 24) > 0;
                inked += ink;
                // Counts ink in the last 64 columns, about two full-width characters, so a text
                // cut off well before the edge fails.
                atTheRightEnd += ink && x >= 448;
            }
        EXPECT_GT(inked, 2000) << "glyphs, not a blank or a white box";
        // Half the image is 8192 pixels; a filled box would ink up to 16384.
        EXPECT_LT(inked, 512 * 32 / 2);
        EXPECT_GT(atTheRightEnd, 20) << "drawn up to the texture's edge";
    }
    EXPECT_EQ(font.render(U"A").size(), 512u * 32u) << "the next request is served";
    EXPECT_EQ(font.width(U""), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing ended";
}

// Any font SDL_ttf opens draws: a proportional gothic reaches below its own descent ("g",
// "("), so it opens at a size at which such a line fits the texture's 32 rows, and its
// lines, broken by their advances and measured again, fit its 512 columns.
TEST_F(SdlTtfTest, EveryFontOpensAtASizeWhoseLinesFitTheTexture) {
    const std::u32string text = japanese + U" (Gyps{ÅÉ}jumped|quietly) " + japanese;
    for (const char* file : {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                             "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"}) {
        SCOPED_TRACE(file);
        {
            // The inner scope destroys this SdlTtf before the font thread below is made, as two
            // may not be alive together.
            zek::SdlTtf ttf;
            zek::SdlTtfFontMap fonts;
            TTF_Font* opened = fonts.getFont(file);
            int w = 0, h = 0;
            ASSERT_EQ(TTF_SizeUTF8(opened, "\u00c5gjpqy()[]|", &w, &h), 0);
            EXPECT_LE(h, 32) << "the tallest and deepest glyphs fit the rows";
            // The lower bound keeps a font opened far too small from passing the height check.
            EXPECT_GE(TTF_FontHeight(opened), 28) << "not smaller than it must be";
        }
        SdlTtfThread font(moriva::toUtf32(file));
        const std::vector<std::u32string> lines = zek::breakLinesToFit(
            text, 512, [&](const std::u32string& t) { return font.advances(t); },
            [&](const std::u32string& t) { return font.width(t); });
        ASSERT_GT(lines.size(), 3u);
        for (const std::u32string& line : lines) {
            EXPECT_LE(font.width(line), 512) << moriva::toUtf8(line);
            EXPECT_EQ(font.render(line).size(), 512u * 32u);
        }
    }
}

TEST_F(SdlTtfTest, AdvancesAreOnePerCodePointAndAddUpToTheMeasuredWidth) {
    SdlTtfThread font;
    EXPECT_TRUE(font.advances(U"").empty());
    // The last character lies outside the 16-bit range: it is one char32_t here but would be two
    // units in UTF-16, so the size check catches counting by UTF-16 units.
    const std::u32string text = U"Mia: 「こんにちは」 𠮷";
    const std::vector<int32_t> widths = font.advances(text);
    // Must hold before the loop and the fixed indexes below read from widths.
    ASSERT_EQ(widths.size(), text.size());
    for (size_t i = 0; i < text.size(); ++i) EXPECT_GT(widths[i], 0) << i;
    EXPECT_EQ(widths[5], widths[6]) << "full-width characters share one width";
    // Compares 「 or こ with three quarters of "M", a wide Latin letter: if "M" advanced 20 pixels,
    // the full-width one would need more than 10 + 5 = 15.
    EXPECT_GT(widths[6], widths[0] / 2 + widths[0] / 4) << "full width is about twice the Latin width";
    // The lines the split makes agree with the sums: each line's sum fits 512 pixels.
    const std::vector<std::u32string> lines = font.splitLines(japanese);
    for (const std::u32string& line : lines) {
        const std::vector<int32_t> w = font.advances(line);
        EXPECT_LE(std::accumulate(w.begin(), w.end(), 0), 512) << moriva::toUtf8(line);
    }
}

TEST_F(SdlTtfTest, FontComesFromInitOrFontconfig) {
    EXPECT_NE(zek::chooseFontPath().find("/"), std::string::npos) << "fontconfig's Japanese gothic";
    write("init.rj", initText("font: /no/such/font.ttf\r\n"));
    // The configured path comes back as written, without a check that the file exists; the failure
    // appears with the first request.
    EXPECT_EQ(zek::chooseFontPath(), "/no/such/font.ttf");
    testing::internal::CaptureStderr();
    {
        SdlTtfThread font;
        // Making the thread object does not throw for a bad font; the caller of splitLines gets
        // the error.
        EXPECT_EQ(errorOf([&] { font.splitLines(U"A"); }), "TTF_OpenFont");
    }
    // Read after the inner scope, when the thread object has been destroyed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SdlTtfThread:TTF_OpenFont\n");

    // A FIFO used to hold the font thread, and every text after, for ever.
    ASSERT_EQ(::mkfifo(path("pipe.ttf").c_str(), 0600), 0);
    // The name is relative to the test's working directory, and the error quotes it as written
    // here.
    write("init.rj", initText("font: pipe.ttf\r\n"));
    testing::internal::CaptureStderr();
    {
        SdlTtfThread font;
        EXPECT_EQ(errorOf([&] { font.splitLines(U"A"); }), "cannot read \"pipe.ttf\": a FIFO");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SdlTtfThread:cannot read \"pipe.ttf\": a FIFO\n");
}

TEST_F(SdlTtfTest, OneSdlTtfAtATimeAndFontsFitThirtyTwoPixels) {
    zek::SdlTtf ttf;
    EXPECT_EQ(errorOf([] { zek::SdlTtf second; }), "SdlTtf initialized 131");
    // Declared after ttf, so it is destroyed first, while ttf is still alive.
    zek::SdlTtfFontMap fonts;
    TTF_Font* font = fonts.getFont(zek::chooseFontPath());
    EXPECT_EQ(TTF_FontHeight(font), 32) << "the largest size whose line fits";
    EXPECT_EQ(fonts.getFont(zek::chooseFontPath()), font) << "opened once";
}

TEST_F(SdlTtfTest, TheProcessHasOneFontThread) {
    // instance() gives access to an object that somebody else made: it throws before the object's
    // construction and again after its destruction, and does not create one itself.
    EXPECT_THROW(SdlTtfThread::instance(), moriva::Error);
    {
        SdlTtfThread font;
        EXPECT_EQ(&SdlTtfThread::instance(), &font);
    }
    EXPECT_THROW(SdlTtfThread::instance(), moriva::Error);
}

}  // namespace
