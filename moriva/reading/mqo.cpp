#include "reading/mqo.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "base/parallel.h"
#include "reading/lexing.h"
#include "reading/toutf8fromsjis.h"

namespace moriva {

// ---- tokenizer -------------------------------------------------------------------------

namespace {

const KeywordTable& mqoKeywords() {
    static const KeywordTable table(
        {"Metasequoia", "Document", "Format", "Text", "Ver", "Scene", "Material", "Object",
         "pos", "lookat", "head", "pich", "ortho", "zoom2", "amb",
         "shader", "vcol", "col", "dif", "emi", "spc", "power", "tex", "aplane", "bump",
         "proj_type", "proj_pos", "proj_scale", "proj_angle",
         "patch", "segment", "visible", "locking", "shading", "facet", "color", "color_type",
         "mirror", "mirror_axis", "mirror_dis", "lathe", "lathe_axis", "lathe_seg",
         "vertex", "face", "V", "M", "UV",
         "Blob", "blob1", "sphere", "cylinder", "box", "torus", "cone", "pyramid", "tube", "roundcube",
         "roundcylinder", "weight", "scale", "angle", "Eof", "depth", "folding", "BackImage", "pers",
         "rotation", "translation", "BVertex", "Vector", "CRS"},
        MqoToken::Metasequoia);
    return table;
}

const ScanRules& mqoRules() {
    static const ScanRules rules(mqoKeywords(), "{}()", false, "unexpected end of input", true);
    return rules;
}

}  // namespace

MqoLexicalAnalyzer::MqoLexicalAnalyzer(std::string_view input) : scanner_(input, mqoRules()) {}

// ---- parser ----------------------------------------------------------------------------

namespace {

using T = MqoToken;

bool isBlobShape(int32_t token) { return token >= T::sphere && token <= T::roundcylinder; }
// A word, known or not: what names an attribute or a chunk.
bool isWord(int32_t token) { return token == T::WORD || (token >= T::Metasequoia && token <= T::Vector); }

struct Document {
    MqoScene scene;
    std::vector<MqoMaterial> materials;
    size_t absentMaterials = 0;
    std::vector<MqoObject> objects;
    std::vector<MqoBlob> blobs;
};

// A vertex or face chunk that the reading of an object passed over, to be read in pieces:
// `body` runs from just after its "{" to its closing "}".
struct PassedChunk {
    size_t object;  // the object's index in the document
    bool faces;     // else vertices
    int32_t count;  // the entries the chunk announces
    std::string_view body;
};

// Thrown where a chunk follows another of its kind that was passed over: the later one
// replaces the earlier in a serial reading, so the object is read again without passing.
struct TwoChunksOfAKind {};

// Recursive descent over the chunks and items the converter uses; everything else is
// skipped whole. The parser keeps the current token; every primitive reads exactly one more.
class Parser {
public:
    // `documentSize` bounds the counts a document may announce: the whole document's size,
    // also when this parser reads one object of it.
    Parser(std::string_view text, MqoStrings strings, size_t documentSize)
        : lex_(text), size_(documentSize), strings_(strings) {}
    Parser(std::string_view text, MqoStrings strings) : Parser(text, strings, text.size()) {}

    // With `objects`, every Object chunk is only passed over and its text added there, for
    // `objectAlone` to read later; `d.objects` stays empty.
    void parse(Document& d, std::vector<std::string_view>* objects = nullptr) {
        header();
        next();
        for (;;) {
            switch (token_) {
            case T::END:
            case T::Eof:
                return;  // nothing after Eof is read
            case T::Scene:
                d.scene = sceneChunk();
                break;
            case T::Material:
                materialChunk(d);
                next();
                break;
            case T::Object:
                if (objects) {
                    objects->push_back(passObject());
                } else {
                    d.objects.push_back(object());
                }
                break;
            default:
                // The blob chunk's first token is not examined; any other named chunk
                // (Thumbnail, IncludeXml, BackImage, MaterialEx2, TrialNoise, ...) is skipped.
                if (blob1Follows()) {
                    blobChunk(d.blobs);
                    next();
                } else {
                    skipUnknown();
                }
            }
        }
    }

    // The text of one Object chunk that `parse` passed over: the object, and nothing after it.
    // With `passed`, vertex and face chunks from `piecesFrom` bytes are passed over and added
    // there (the object's lists stay empty), for `readPieces` to read; `index` names the
    // object in them.
    MqoObject objectAlone(std::vector<PassedChunk>* passed = nullptr, size_t index = 0, size_t piecesFrom = 0) {
        passed_ = passed;
        index_ = index;
        piecesFrom_ = piecesFrom;
        next();
        require(T::Object);
        MqoObject o = object();
        if (token_ != T::END) syntaxError();
        return o;
    }

    // The text of a piece of a chunk: exactly `count` faces (each starting with an integer
    // corner count) or vertices, and nothing after them. False, or a throw, where the
    // piece reads otherwise.
    bool facesAlone(MqoFace* faces, size_t count) {
        next();
        for (size_t i = 0; i < count; ++i) {
            if (token_ != T::INTEGER) return false;
            MqoFace& f = faces[i];
            f.count = lex_.toInt();
            next();
            faceItems(f);
        }
        return token_ == T::END;
    }
    bool verticesAlone(Float3* vertices, size_t count) {
        for (size_t i = 0; i < count; ++i) vertices[i] = readFloat3();
        return next() == T::END;
    }

private:
    int32_t next() {
        return located([&] { return token_ = lex_.nextToken(); });
    }

    // From the current "Object": its name's line with the block opened on it, the way an
    // unknown chunk is skipped. The text passed over is the object's, as long as its reading
    // ends where the skip did; a binary vertex chunk holding a brace makes it end elsewhere,
    // which `objectAlone` notices.
    std::string_view passObject() {
        const char* const start = lex_.text().data();
        located([&] { lex_.scanner().skipLine(); });
        const char* const end = lex_.scanner().mark().next;
        next();
        return std::string_view(start, static_cast<size_t>(end - start));
    }
    // The scanner's own failures (an unclosed string, the end of the input inside a skip)
    // get the place too.
    template <class Scan>
    auto located(Scan scan) -> decltype(scan()) {
        try {
            return scan();
        } catch (const Error& e) {
            fail(e.what());
        }
    }

    // Where the current token stands, for messages.
    std::string where() const {
        const size_t line = lex_.scanner().line();
        if (object_ != nullptr) return format(" in object \"%s\" at line %zu", object_->c_str(), line);
        return format(" at line %zu", line);
    }
    [[noreturn]] void fail(const std::string& message) const { throw Error(message + where()); }
    [[noreturn]] void syntaxError() const {
        if (token_ == T::END) fail("unexpected end of input");
        if (token_ == T::WORD) fail("unknown token: " + keep(lex_.text()));
        // A bracket's token text is empty; the message shows the bracket.
        const bool bracket = token_ == '{' || token_ == '}' || token_ == '(' || token_ == ')';
        fail("syntax error: " + (bracket ? std::string(1, static_cast<char>(token_)) : keep(lex_.text())));
    }
    void require(int32_t code) const {
        if (token_ != code) syntaxError();
    }
    void expect(int32_t code) {
        next();
        require(code);
    }
    int32_t readInt() {
        expect(T::INTEGER);
        return lex_.toInt();
    }
    // An integer where a float stands is that float.
    float readFloat() {
        next();
        if (token_ != T::FLOAT && token_ != T::INTEGER) syntaxError();
        return toFloat32(lex_.toFloat());
    }
    std::string readString() {
        expect(T::STRING);
        return keep(lex_.text());
    }
    Float2 readFloat2() {
        Float2 f;
        f.x = readFloat();
        f.y = readFloat();
        return f;
    }
    Float3 readFloat3() {
        Float3 f;
        f.x = readFloat();
        f.y = readFloat();
        f.z = readFloat();
        return f;
    }
    Float4 readFloat4() {
        Float4 f;
        f.x = readFloat();
        f.y = readFloat();
        f.z = readFloat();
        f.w = readFloat();
        return f;
    }

    // A string the document keeps, in UTF-8. Most are ASCII and are copied as they are.
    std::string keep(std::string_view text) const {
        if (strings_ == MqoStrings::CodePage932 &&
            std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return toUtf8FromSjis(text);
        return std::string(text);
    }

    // An attribute or chunk the reader does not use, at the current word: the rest of its
    // line goes, with any block opened on it.
    void skipUnknown() {
        if (!isWord(token_)) syntaxError();
        located([&] { lex_.scanner().skipLine(); });
        next();
    }
    // An item the reader does not use, at the current word, when "(" follows: its group.
    bool skipUnknownItem() {
        if (!isWord(token_) || lex_.scanner().peek() != '(') return false;
        located([&] { lex_.scanner().skipGroup(); });
        next();
        return true;
    }

    // Entries that a count announces without the document writing them are only counted;
    // a count beyond the size of the whole document cannot be meant and is refused.
    size_t absent(int32_t count, size_t written) const {
        if (count <= 0 || static_cast<size_t>(count) <= written) return 0;
        if (static_cast<size_t>(count) > size_) fail("count out of range: " + std::to_string(count));
        return static_cast<size_t>(count) - written;
    }
    // Room for `count` entries of at least `minBytes` each, no more than the rest of the
    // input could hold.
    size_t capacityFor(int32_t count, size_t minBytes) const {
        if (count <= 0) return 0;
        return std::min(static_cast<size_t>(count), lex_.remaining() / minBytes + 1);
    }

    void header() {
        expect(T::Metasequoia);
        expect(T::Document);
        expect(T::Format);
        expect(T::Text);
        expect(T::Ver);
        const float version = readFloat();
        // 1.1 differs from 1.0 in what it may hold (faces of any number of corners, the
        // binary vertex chunk), all of which the reader takes in either.
        if (version != 1.0f && version != 1.1f) throw Error("version");
    }

    bool blob1Follows() {
        const TokenScanner::Mark mark = lex_.scanner().mark();
        bool found = false;
        try {
            found = lex_.nextToken() == T::blob1;
        } catch (const Error&) {
        }
        lex_.scanner().reset(mark);
        return found;
    }

    MqoScene sceneChunk() {
        MqoScene s;
        expect('{');
        for (next(); token_ != '}';) {
            switch (token_) {
            case T::pos: s.pos = readFloat3(); break;
            case T::lookat: s.lookat = readFloat3(); break;
            case T::head: s.head = readFloat(); break;
            case T::pich: s.pich = readFloat(); break;
            case T::ortho: s.ortho = readInt(); break;
            case T::zoom2: s.zoom2 = readFloat(); break;
            case T::amb: s.amb = readFloat3(); break;
            default: skipUnknown(); continue;
            }
            next();
        }
        next();
        return s;
    }

    void materialChunk(Document& d) {
        const int32_t n = readInt();
        expect('{');
        next();
        std::vector<MqoMaterial>& materials = d.materials;
        materials.clear();
        if (token_ != '}') {
            // The first name must be a string; later ones are whatever token follows the
            // previous material's attributes.
            require(T::STRING);
            materials.reserve(capacityFor(n, 3));
            for (int32_t i = 0; i < n; ++i) {
                if (token_ == T::WORD || token_ == T::END) syntaxError();
                MqoMaterial& m = materials.emplace_back();
                m.name = keep(lex_.text());
                next();
                materialAttributes(m);
                if (token_ == '}') break;
            }
        }
        d.absentMaterials = absent(n, materials.size());
    }

    // Attributes are keyword "(" values ")" in any order. The first of a kind counts; a
    // repeated one (files carry a second tex) is skipped like an unknown one.
    void materialAttributes(MqoMaterial& m) {
        uint32_t seen = 0;
        for (;;) {
            if (!isWord(token_) || lex_.scanner().peek() != '(') return;
            const uint32_t bit = token_ >= T::shader && token_ <= T::proj_angle ? 1u << (token_ - T::shader)
                                 : token_ == T::amb                             ? 1u << 31
                                                                                : 0;
            if (bit == 0 || (seen & bit) != 0) {
                skipUnknownItem();
                continue;
            }
            seen |= bit;
            const int32_t keyword = token_;
            expect('(');
            switch (keyword) {
            case T::shader: m.shader = readInt(); break;
            case T::vcol: m.vcol = readInt(); break;
            case T::col: m.col = readFloat4(); break;
            case T::dif: m.dif = readFloat(); break;
            case T::amb: m.amb = readFloat(); break;
            case T::emi: m.emi = readFloat(); break;
            case T::spc: m.spc = readFloat(); break;
            case T::power: m.power = readFloat(); break;
            case T::tex: m.tex = readString(); break;
            case T::aplane: m.aplane = readString(); break;
            case T::bump: m.bump = readString(); break;
            case T::proj_type: m.proj_type = readInt(); break;
            case T::proj_pos: m.proj_pos = readFloat3(); break;
            case T::proj_scale: m.proj_scale = readFloat3(); break;
            case T::proj_angle: m.proj_angle = readFloat3(); break;
            }
            expect(')');
            next();
        }
    }

    MqoObject object() {
        MqoObject o;
        o.name = readString();
        object_ = &o.name;
        expect('{');
        for (next(); token_ != '}';) {
            switch (token_) {
            case T::depth: o.depth = readInt(); break;
            case T::folding: o.folding = readInt(); break;
            case T::patch: o.patch = readInt(); break;
            case T::segment: o.segment = readInt(); break;
            case T::visible: o.visible = readInt(); break;
            case T::locking: o.locking = readInt(); break;
            case T::shading: o.shading = readInt(); break;
            case T::facet: o.facet = readFloat(); break;
            case T::color: o.color = readFloat3(); break;
            case T::color_type: o.color_type = readInt(); break;
            case T::mirror: o.mirror = readInt(); break;
            case T::mirror_axis: o.mirror_axis = readInt(); break;
            case T::mirror_dis: o.mirror_dis = readFloat(); break;
            case T::lathe: o.lathe = readInt(); break;
            case T::lathe_axis: o.lathe_axis = readInt(); break;
            case T::lathe_seg: o.lathe_seg = readInt(); break;
            case T::scale: o.scale = readFloat3(); break;
            case T::rotation: o.rotation = readFloat3(); break;
            case T::translation: o.translation = readFloat3(); break;
            case T::vertex: vertexChunk(o.vertex); break;
            case T::BVertex: binaryVertexChunk(o.vertex); break;
            case T::face: faceChunk(o); break;
            default: skipUnknown(); continue;
            }
            next();
        }
        object_ = nullptr;
        next();
        return o;
    }

    // At the "{" of a large vertex or face chunk of `n` entries, while objects are read with
    // their chunks in pieces: passes over the chunk to its "}", which becomes the current
    // token as if the chunk had been read.
    bool passChunk(bool faces, int32_t n) {
        if (passed_ == nullptr || n <= 0) return false;
        const char* const close = lex_.scanner().closingBrace();
        const char* const body = lex_.scanner().mark().next;
        if (close == nullptr || static_cast<size_t>(close - body) < piecesFrom_) return false;
        passed_->push_back({index_, faces, n, std::string_view(body, static_cast<size_t>(close - body))});
        lex_.scanner().reset({close + 1, std::string_view(close, 0)});
        token_ = '}';
        return true;
    }
    // A chunk after a passed one of its kind.
    void replacing(bool faces) const {
        if (passed_ != nullptr)
            for (const PassedChunk& c : *passed_)
                if (c.object == index_ && c.faces == faces) throw TwoChunksOfAKind{};
    }

    void vertexChunk(std::vector<Float3>& vertices) {
        replacing(false);
        const int32_t n = readInt();
        expect('{');
        vertices.clear();
        if (passChunk(false, n)) return;
        vertices.reserve(capacityFor(n, 6));  // "0. 0. 0." is the shortest vertex
        for (int32_t i = 0; i < n; ++i) vertices.push_back(readFloat3());
        expect('}');
    }

    // "BVertex n {", then "Vector n [bytes]" and, from the next line on, the vertices as
    // little-endian 32-bit floats; other items of the chunk are skipped.
    void binaryVertexChunk(std::vector<Float3>& vertices) {
        static_assert(std::endian::native == std::endian::little);
        replacing(false);
        readInt();
        expect('{');
        for (next(); token_ != '}';) {
            if (token_ != T::Vector) {
                skipUnknown();
                continue;
            }
            const int32_t n = readInt();
            next();
            // The size in brackets, one word: "[96]".
            const std::string_view size = lex_.text();
            if (size.size() < 3 || size.front() != '[' || size.back() != ']') syntaxError();
            size_t bytes = 0;
            const char* const last = size.data() + size.size() - 1;
            const auto [end, ec] = std::from_chars(size.data() + 1, last, bytes);
            if (ec != std::errc() || end != last) syntaxError();
            if (n < 0 || bytes / sizeof(Float3) < static_cast<size_t>(n))
                fail(format("BVertex: %d vertices need more than %zu bytes", n, bytes));
            const std::string_view data = located([&] { return lex_.scanner().takeBinary(bytes); });
            vertices.resize(static_cast<size_t>(n));
            if (n > 0) std::memcpy(vertices.data(), data.data(), static_cast<size_t>(n) * sizeof(Float3));
            next();
        }
    }

    void faceChunk(MqoObject& o) {
        replacing(true);
        const int32_t n = readInt();
        expect('{');
        std::vector<MqoFace>& faces = o.face;
        faces.clear();
        o.absentFaces = 0;
        if (passChunk(true, n)) return;
        next();
        if (token_ == '}') {
            o.absentFaces = static_cast<int32_t>(absent(n, 0));
            return;
        }
        faces.reserve(capacityFor(n, 2));
        for (int32_t i = 0; i < n; ++i) {
            // Any token stands for a face's corner count, but the end of the text does not.
            if (token_ == T::END) syntaxError();
            MqoFace& f = faces.emplace_back();
            f.count = lex_.toInt();
            next();
            faceItems(f);
        }
        require('}');
    }

    // V, M, UV and CRS in any order; other items (COL, UID, ...) are skipped. The token
    // after the last item starts the next face.
    void faceItems(MqoFace& f) {
        for (;;) {
            switch (token_) {
            case T::V:
                expect('(');
                f.V.clear();
                f.V.reserve(capacityFor(f.count, 2));
                for (int32_t k = 0; k < f.count; ++k) f.V.push_back(readInt());
                break;
            case T::M:
                expect('(');
                f.M = readInt();
                break;
            case T::UV:
                expect('(');
                f.UV.clear();
                f.UV.reserve(capacityFor(f.count, 4));
                for (int32_t k = 0; k < f.count; ++k) f.UV.push_back(readFloat2());
                break;
            case T::CRS:
                // Taken when it holds one number per edge; any other count of numbers is
                // skipped as the item was before creases were read.
                expect('(');
                f.CRS.clear();
                for (next(); token_ == T::FLOAT || token_ == T::INTEGER; next())
                    f.CRS.push_back(toFloat32(lex_.toFloat()));
                if (token_ != ')') syntaxError();
                if (f.CRS.size() != static_cast<size_t>(std::max(f.count, 0))) f.CRS.clear();
                next();
                continue;
            default:
                if (skipUnknownItem()) continue;
                return;
            }
            expect(')');
            next();
        }
    }

    void blobChunk(std::vector<MqoBlob>& blobs) {
        // The current token stands for the chunk's keyword; its code is not examined.
        expect(T::blob1);
        const int32_t n = readInt();
        expect('{');
        blobs.reserve(capacityFor(n, 40));
        for (int32_t i = 0; i < n; ++i) {
            MqoBlob& b = blobs.emplace_back();
            next();
            const int32_t shape = token_;
            if (!isBlobShape(shape)) syntaxError();
            b.kind = lex_.text();
            expect('{');
            if (shape == T::torus || shape == T::tube) {
                expect(T::weight);
                b.weight = readFloat();
            }
            expect(T::pos);
            b.pos = readFloat3();
            expect(T::scale);
            b.scale = readFloat3();
            expect(T::angle);
            b.angle = readFloat3();
            expect(T::power);
            b.power = readFloat();
            expect('}');
        }
        expect('}');
    }

    MqoLexicalAnalyzer lex_;
    const size_t size_;
    const MqoStrings strings_;
    int32_t token_ = 0;
    const std::string* object_ = nullptr;  // the name of the object being read
    std::vector<PassedChunk>* passed_ = nullptr;
    size_t index_ = 0;
    size_t piecesFrom_ = 0;
};

}  // namespace

namespace {

unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// work(0) ... work(count - 1) on every core; the jobs here do not throw.
template <class Work>
void onEveryCore(size_t count, const Work& work) {
    forEachIndex(count, cores(), work);
}

// White space other than the line feed: what may stand before a line's first token.
bool isBlank(char c) { return c != '\n' && isWhiteSpace(static_cast<unsigned char>(c)); }
bool startsNumber(char c) { return isDigit(static_cast<unsigned char>(c)) || c == '-'; }

// The entries of a piece of a chunk, as its lines say: one for each line whose first token
// starts a number. Reading the piece must then give exactly as many.
size_t entriesOf(std::string_view piece) {
    size_t entries = 0;
    for (const char *p = piece.data(), *const end = p + piece.size(); p < end;) {
        while (p < end && isBlank(*p)) ++p;
        entries += p < end && startsNumber(*p);
        const void* lineEnd = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (lineEnd == nullptr) break;
        p = static_cast<const char*>(lineEnd) + 1;
    }
    return entries;
}

// Where a chunk's body may be cut before `at`: at the start of the first line from there
// whose first token starts a number, which can then only be the next entry's first token
// (a cut anywhere else leaves a piece whose reading fails). `end` where none is near.
const char* cutFrom(const char* at, const char* end) {
    for (int lines = 0; lines < 64; ++lines) {
        const void* lineEnd = std::memchr(at, '\n', static_cast<size_t>(end - at));
        if (lineEnd == nullptr) return end;
        at = static_cast<const char*>(lineEnd) + 1;
        const char* p = at;
        while (p < end && isBlank(*p)) ++p;
        if (p < end && startsNumber(*p)) return at;
    }
    return end;
}

// Reads the chunks the objects passed over, in pieces on every core, into the objects'
// lists. A piece is read as the chunk's reading would read its lines once the lines before
// it are read: its first token starts an entry, since the piece before ended exactly after
// its last entry with nothing left open; its last entry ends where the piece does, since the
// next piece's first token, a number, could not have continued it. Each piece's entries
// must be those its lines announce, and the chunk's those it announces, for the places of
// the pieces' entries to be right. Returns for each object whether one of its chunks failed
// that test; those objects are to be read again whole.
std::vector<char> readPieces(const std::vector<PassedChunk>& chunks, std::vector<MqoObject>& objects,
                             MqoStrings strings, size_t documentSize, const MqoSpread& spread) {
    struct Piece {
        size_t chunk;
        std::string_view text;
        size_t first = 0;    // the index of its first entry in the chunk
        size_t entries = 0;  // as its lines announce
    };
    size_t bytes = 0;
    for (const PassedChunk& c : chunks) bytes += c.body.size();
    // A few pieces per core, for the cores to finish together.
    const size_t pieceSize = spread.piece != 0 ? spread.piece : std::max<size_t>(256 << 10, bytes / (4 * cores()));
    std::vector<Piece> pieces;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const char* at = chunks[i].body.data();
        const char* const end = at + chunks[i].body.size();
        while (at < end) {
            const char* const cut = static_cast<size_t>(end - at) > pieceSize ? cutFrom(at + pieceSize - 1, end) : end;
            pieces.push_back({i, std::string_view(at, static_cast<size_t>(cut - at))});
            at = cut;
        }
    }
    onEveryCore(pieces.size(), [&](size_t i) { pieces[i].entries = entriesOf(pieces[i].text); });

    std::unique_ptr<std::atomic<bool>[]> failed(new std::atomic<bool>[chunks.size()]);
    std::vector<size_t> entries(chunks.size(), 0);
    for (Piece& piece : pieces) {
        piece.first = entries[piece.chunk];
        entries[piece.chunk] += piece.entries;
    }
    for (size_t i = 0; i < chunks.size(); ++i) failed[i] = entries[i] != static_cast<size_t>(chunks[i].count);
    onEveryCore(chunks.size(), [&](size_t i) {
        if (failed[i]) return;
        MqoObject& o = objects[chunks[i].object];
        try {
            if (chunks[i].faces) o.face.resize(entries[i]);
            else o.vertex.resize(entries[i]);
        } catch (...) {
            failed[i] = true;  // out of memory: the serial reading meets it again and throws
        }
    });
    onEveryCore(pieces.size(), [&](size_t i) {
        const Piece& piece = pieces[i];
        if (failed[piece.chunk].load(std::memory_order_relaxed)) return;
        MqoObject& o = objects[chunks[piece.chunk].object];
        bool read = false;
        try {
            Parser parser(piece.text, strings, documentSize);
            read = chunks[piece.chunk].faces ? parser.facesAlone(o.face.data() + piece.first, piece.entries)
                                             : parser.verticesAlone(o.vertex.data() + piece.first, piece.entries);
        } catch (...) {
        }
        if (!read) failed[piece.chunk] = true;
    });
    std::vector<char> again(objects.size(), 0);
    for (size_t i = 0; i < chunks.size(); ++i)
        if (failed[i]) again[chunks[i].object] = 1;
    if (spread.chunksInPieces != nullptr)
        for (const PassedChunk& c : chunks) *spread.chunksInPieces += again[c.object] == 0;
    return again;
}

// The document read with its Object chunks on several threads: one pass finds the chunks and
// reads everything else, then each object is read from its own text and the objects are
// joined in document order, their large vertex and face chunks read in pieces on every
// core. Any fault, or an object whose reading does not end where its chunk was found to
// end, sends the whole document through the serial reading, so that failures carry exactly
// the message and line of a serial read (the first fault in document order) and a document
// the quick pass misjudged is still read right.
bool readInParallel(std::string_view text, MqoStrings strings, const MqoSpread& spread, Document& d) {
    std::vector<std::string_view> chunks;
    try {
        Parser(text, strings).parse(d, &chunks);
    } catch (const Error&) {
        return false;
    }
    d.objects.resize(chunks.size());
    std::vector<std::vector<PassedChunk>> passed(chunks.size());
    std::atomic<bool> failed{false};
    // Objects to read whole: with `passing`, those not yet read; else those whose pieces failed.
    const auto readObjects = [&](const std::vector<char>& which, bool passing) {
        if (std::find(which.begin(), which.end(), 1) == which.end()) return;
        onEveryCore(chunks.size(), [&](size_t i) {
            if (!which[i] || failed.load(std::memory_order_relaxed)) return;
            try {
                try {
                    d.objects[i] = Parser(chunks[i], strings, text.size())
                                       .objectAlone(passing ? &passed[i] : nullptr, i, spread.piecesFrom);
                } catch (const TwoChunksOfAKind&) {
                    passed[i].clear();
                    d.objects[i] = Parser(chunks[i], strings, text.size()).objectAlone();
                }
            } catch (...) {
                failed = true;
            }
        });
    };
    readObjects(std::vector<char>(chunks.size(), 1), true);
    if (failed) return false;
    std::vector<PassedChunk> all;
    for (const std::vector<PassedChunk>& p : passed) all.insert(all.end(), p.begin(), p.end());
    if (all.empty()) return true;
    readObjects(readPieces(all, d.objects, strings, text.size(), spread), false);
    return !failed;
}

}  // namespace

Mqo::Mqo(std::string_view text, MqoStrings strings, const MqoSpread& spread) {
    Document d;
    if (text.size() < spread.parallelFrom || !readInParallel(text, strings, spread, d)) {
        d = Document{};
        Parser(text, strings).parse(d);
    }
    scene_ = d.scene;
    materials_ = std::move(d.materials);
    absentMaterials_ = d.absentMaterials;
    objects_ = std::move(d.objects);
    blobs_ = std::move(d.blobs);
}

Mqo::Mqo(MqoScene scene, std::vector<MqoMaterial> materials, std::vector<MqoObject> objects,
         std::vector<MqoBlob> blobs, size_t absentMaterials)
    : scene_(scene), materials_(std::move(materials)), objects_(std::move(objects)), blobs_(std::move(blobs)),
      absentMaterials_(absentMaterials) {}

// ---- writer ----------------------------------------------------------------------------

namespace {

constexpr const char* kEol = "\r\n";

void writeScene(std::string& out, const MqoScene& s) {
    out += "Scene {\r\n";
    out += format("\tpos %.4f %.4f %.4f\r\n", s.pos.x, s.pos.y, s.pos.z);
    out += format("\tlookat %.4f %.4f %.4f\r\n", s.lookat.x, s.lookat.y, s.lookat.z);
    out += format("\thead %.4f\r\n", s.head);
    out += format("\tpich %.4f\r\n", s.pich);
    out += format("\tortho %d\r\n", s.ortho);
    out += format("\tzoom2 %.4f\r\n", s.zoom2);
    out += format("\tamb %.3f %.3f %.3f\r\n", s.amb.x, s.amb.y, s.amb.z);
    out += "}\r\n";
}

void writeMaterial(std::string& out, const MqoMaterial& m) {
    out += "\t\"" + m.name + "\" ";
    out += format("shader(%d) ", m.shader);
    if (m.vcol != 0) out += format("vcol(%d) ", m.vcol);
    out += format("col(%.3f %.3f %.3f %.3f) ", m.col.x, m.col.y, m.col.z, m.col.w);
    out += format("dif(%.3f) amb(%.3f) emi(%.3f) spc(%.3f) power(%.2f)", m.dif, m.amb, m.emi, m.spc, m.power);
    if (!m.tex.empty()) out += " tex(\"" + m.tex + "\")";
    if (!m.aplane.empty()) out += " aplane(\"" + m.aplane + "\")";
    if (!m.bump.empty()) out += " bump(\"" + m.bump + "\")";
    if (m.proj_type != 0) {
        out += format(" proj_type(%d)", m.proj_type);
        out += format(" proj_pos(%.3f %.3f %.3f)", m.proj_pos.x, m.proj_pos.y, m.proj_pos.z);
        out += format(" proj_scale(%.3f %.3f %.3f)", m.proj_scale.x, m.proj_scale.y, m.proj_scale.z);
        out += format(" proj_angle(%.3f %.3f %.3f)", m.proj_angle.x, m.proj_angle.y, m.proj_angle.z);
    }
    out += kEol;
}

void writeFace(std::string& out, const MqoFace& f, bool withMaterial) {
    out += format("\t\t%d ", f.count);
    // Only as many entries as the lists hold: a face without a V item has none to write.
    const auto& v = f.V;
    if (f.count == 2 && v.size() >= 2) out += format("V(%d %d)", v[0], v[1]);
    if (f.count == 3 && v.size() >= 3) out += format("V(%d %d %d)", v[0], v[1], v[2]);
    if (f.count == 4 && v.size() >= 4) out += format("V(%d %d %d %d)", v[0], v[1], v[2], v[3]);
    if (withMaterial) out += format(" M(%d)", f.M);
    const auto& uv = f.UV;
    if (f.count == 3 && uv.size() >= 3)
        out += format(" UV(%.5f %.5f %.5f %.5f %.5f %.5f)", uv[0].x, uv[0].y, uv[1].x, uv[1].y, uv[2].x, uv[2].y);
    if (f.count == 4 && uv.size() >= 4)
        out += format(" UV(%.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f)", uv[0].x, uv[0].y, uv[1].x, uv[1].y, uv[2].x,
                      uv[2].y, uv[3].x, uv[3].y);
    out += kEol;
}

void writeObject(std::string& out, const MqoObject& o, bool withMaterial) {
    out += "Object \"" + o.name + "\" {\r\n";
    if (o.patch != 0) out += format("\tpatch %d\r\n", o.patch);
    if (o.patch == 3) out += format("\tsegment %d\r\n", o.segment);
    out += format("\tvisible %d\r\n", o.visible);
    out += format("\tlocking %d\r\n", o.locking);
    out += format("\tshading %d\r\n", o.shading);
    out += format("\tfacet %.1f\r\n", o.facet);
    out += format("\tcolor %.3f %.3f %.3f\r\n", o.color.x, o.color.y, o.color.z);
    out += format("\tcolor_type %d\r\n", o.color_type);
    if (o.mirror != 0) {
        out += format("\tmirror %d\r\n", o.mirror);
        out += format("\tmirror_axis %d\r\n", o.mirror_axis);
    }
    if (o.mirror == 2 && o.mirror_dis != 0) out += format("\tmirror_dis %.3f\r\n", o.mirror_dis);
    if (o.lathe != 0) {
        out += format("\tlathe %d\r\n", o.lathe);
        out += format("\tlathe_axis %d\r\n", o.lathe_axis);
        out += format("\tlathe_seg %d\r\n", o.lathe_seg);
    }
    out += format("\tvertex %d {\r\n", static_cast<int>(o.vertex.size()));
    for (const Float3& v : o.vertex) out += format("\t\t%.4f %.4f %.4f\r\n", v.x, v.y, v.z);
    out += "\t}\r\n";
    // Absent faces read back from an empty chunk as they were; beside written faces they
    // are written out as the empty faces they stand for.
    out += format("\tface %d {\r\n", static_cast<int>(o.face.size()) + o.absentFaces);
    for (const MqoFace& f : o.face) writeFace(out, f, withMaterial);
    if (!o.face.empty())
        for (int32_t i = 0; i < o.absentFaces; ++i) writeFace(out, MqoFace{}, withMaterial);
    out += "\t}\r\n";
    out += "}\r\n";
}

void writeBlob(std::string& out, const MqoBlob& b) {
    out += "\t" + b.kind + " {\r\n";
    if (b.kind == "torus" || b.kind == "tube") out += format("\t\tweight %.3f\r\n", b.weight);
    out += format("\t\tpos %.4f %.4f %.4f\r\n", b.pos.x, b.pos.y, b.pos.z);
    out += format("\t\tscale %.4f %.4f %.4f\r\n", b.scale.x, b.scale.y, b.scale.z);
    out += format("\t\tangle %.4f %.4f %.4f\r\n", b.angle.x, b.angle.y, b.angle.z);
    out += format("\t\tpower %.4f\r\n", b.power);
    out += "\t}\r\n";
}

}  // namespace

std::string toString(const _Mqo& mqo) {
    std::string out = "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\n";
    writeScene(out, mqo.scene());
    const auto& materials = mqo.materials();
    // A chunk closed early reads back with the same absent materials.
    out += format("Material %d {\r\n", static_cast<int>(materials.size() + mqo.absentMaterials()));
    for (const MqoMaterial& m : materials) writeMaterial(out, m);
    out += "}\r\n";
    for (const MqoObject& o : mqo.objects()) writeObject(out, o, !materials.empty());
    const auto& blobs = mqo.blobs();
    if (!blobs.empty()) {
        out += format("Blob blob1 %d {\r\n", static_cast<int>(blobs.size()));
        for (const MqoBlob& b : blobs) writeBlob(out, b);
        out += "}\r\n";
    }
    out += "Eof\r\n";
    return out;
}

std::string Mqo::toString() const { return moriva::toString(*this); }

namespace {

// The bytes of records without padding or pointers, as they lie in memory.
template <class Plain>
void appendBytes(std::string& out, const Plain& value) {
    static_assert(std::has_unique_object_representations_v<Plain> || std::is_floating_point_v<Plain> ||
                  std::is_same_v<Plain, Float2> || std::is_same_v<Plain, Float3> || std::is_same_v<Plain, Float4>);
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
template <class Plain>
void appendBytes(std::string& out, const std::vector<Plain>& values) {
    appendBytes(out, values.size());
    for (const Plain& v : values) appendBytes(out, v);
}
template <class Plain, size_t N>
void appendBytes(std::string& out, const SmallVector<Plain, N>& values) {
    appendBytes(out, values.size());
    for (const Plain& v : values) appendBytes(out, v);
}
void appendBytes(std::string& out, const std::string& text) {
    appendBytes(out, text.size());
    out += text;
}
template <class... Values>
void appendAll(std::string& out, const Values&... values) {
    (appendBytes(out, values), ...);
}

}  // namespace

std::string recordBytes(const _Mqo& mqo) {
    std::string out;
    const MqoScene s = mqo.scene();
    appendAll(out, s.pos, s.lookat, s.head, s.pich, s.ortho, s.zoom2, s.amb, mqo.absentMaterials());
    for (const MqoMaterial& m : mqo.materials())
        appendAll(out, m.name, m.shader, m.vcol, m.col, m.dif, m.amb, m.emi, m.spc, m.power, m.tex, m.aplane, m.bump,
                  m.proj_type, m.proj_pos, m.proj_scale, m.proj_angle);
    for (const MqoObject& o : mqo.objects()) {
        appendAll(out, o.name, o.depth, o.folding, o.patch, o.segment, o.visible, o.locking, o.shading, o.facet,
                  o.color, o.color_type, o.mirror, o.mirror_axis, o.mirror_dis, o.lathe, o.lathe_axis, o.lathe_seg,
                  o.scale, o.rotation, o.translation, o.vertex, o.face.size(), o.absentFaces);
        for (const MqoFace& f : o.face) appendAll(out, f.count, f.V, f.M, f.UV, f.CRS);
    }
    for (const MqoBlob& b : mqo.blobs()) appendAll(out, b.kind, b.weight, b.pos, b.scale, b.angle, b.power);
    appendAll(out, mqo.materials().size(), mqo.objects().size(), mqo.blobs().size());
    return out;
}

}  // namespace moriva
