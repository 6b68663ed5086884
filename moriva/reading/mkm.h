// Mikoto motion text documents (version 2).
//
// `Mkm` parses a whole document in its constructor; the records below are plain data.
// The motion evaluation takes every track's key frames from the first Quaternion track.
//
// Motions may nest: after its name, endframe and loop a motion may hold further motions
// before its own tracks (the animation tool writes each motion as a group holding the
// motion of the animated object, followed by tracks that move the object as a whole). The
// document's motions are the motions that nest none, in depth-first order; inside a group
// only those that hold tracks. A group's own tracks are read and dropped. The writer
// writes the flat form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "reading/lexing.h"

namespace moriva {

struct MkmVectorKey {
    int32_t frame = 0;
    float x = 0, y = 0, z = 0;
};

struct MkmQuaternionKey {
    int32_t frame = 0;
    float x = 0, y = 0, z = 0, w = 0;  // w is the scalar part
};

struct MkmVectorTrack {
    int32_t index = 0;  // position among all tracks of the motion, from 0
    std::string name, klass, member, curve;
    std::vector<MkmVectorKey> keys;
};

struct MkmQuaternionTrack {
    int32_t index = 0;
    std::string name, klass, member, curve;
    std::vector<MkmQuaternionKey> keys;
};

struct MkmMotion {
    std::string name;
    int32_t endframe = 0;  // frames 0 .. endframe - 1
    int32_t loop = 0;
    MkmVectorTrack vectorTrack;
    std::vector<MkmQuaternionTrack> quaternionTracks;
};

class _Mkm {
public:
    virtual ~_Mkm() = default;
    virtual const std::vector<MkmMotion>& motions() const = 0;
};

// The motion parser's error: a token of another code than the one needed arrived. The
// message is "syntax error: ", the expected code in decimal, a blank, the token's text.
class SyntaxError : public Error {
public:
    SyntaxError(int32_t expected, std::string_view found);
};

// Token codes of the motion tokenizer: the kinds and keywords share one numbering from
// 200, so the word INTEGER in a document reads as an INTEGER token (whose value is 0).
// "{", "}", "(", ")" and "=" are their character codes.
struct MkmToken {
    enum : int32_t {
        INTEGER = kIntegerToken, FLOAT = kFloatToken, STRING = kStringToken,
        Mikoto, Motion, Ver, name, endframe, loop, Vector, Quaternion, klass, member, curve, Eof,
    };
};
static_assert(MkmToken::Mikoto == 203 && MkmToken::Eof == 214);

class _MkmLexicalAnalyzer {
public:
    virtual ~_MkmLexicalAnalyzer() = default;
    virtual int32_t nextToken() = 0;
    virtual int32_t toInt() const = 0;   // the token text by atoi's rules
    virtual double toFloat() const = 0;  // the token text by atof's rules
    virtual std::string_view text() const = 0;
};

// The motion tokenizer (the shared TokenScanner with "=" besides the brackets, each such
// token's text being its character). It never reads past the end of the text, which the
// caller holds: a token asked for after the last byte, or a word the input ends in, fails
// with "unexpected end of input"; an unclosed string with "unterminated string".
class MkmLexicalAnalyzer final : public _MkmLexicalAnalyzer {
public:
    explicit MkmLexicalAnalyzer(std::string_view input);
    explicit MkmLexicalAnalyzer(const char* input) : MkmLexicalAnalyzer(std::string_view(input)) {}
    MkmLexicalAnalyzer(std::string&&) = delete;  // the tokens would view a temporary
    int32_t nextToken() override { return scanner_.next(); }
    int32_t toInt() const override { return toIntLikeAtoi(scanner_.text()); }
    double toFloat() const override { return scanner_.toDouble(); }
    std::string_view text() const override { return scanner_.text(); }

private:
    TokenScanner scanner_;
};

// A parsed motion document. The constructor reads the whole text and throws `Error` (or
// `SyntaxError`) on the first fault; the document keeps no reference to the text.
class Mkm final : public _Mkm {
public:
    explicit Mkm(std::string_view text);
    explicit Mkm(std::vector<MkmMotion> motions);

    const std::vector<MkmMotion>& motions() const override { return motions_; }

    std::string toString() const;  // see toString below

private:
    std::vector<MkmMotion> motions_;
};

// Any motion document as Mikoto motion text; lines end with CR LF. The tracks of a motion
// are written in index order.
std::string toString(const _Mkm& mkm);

}  // namespace moriva
