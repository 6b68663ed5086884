// Metasequoia text model documents (format versions 1.0 and 1.1).
//
// `Mqo` parses a whole document in its constructor and afterwards only answers queries;
// the records below are plain data. Indices inside faces are stored as written: users of
// the records (the mesh walk, the skeleton, the anchors) check them against the lists.
//
// The modelling tool writes more than the converter uses: chunks (Thumbnail, IncludeXml,
// BackImage, MaterialEx2, ...) and attributes (of the scene, materials, objects and face
// lines) the reader does not know are skipped whole, and the known ones may come in any
// order. A count that announces more entries than the document writes (a material chunk
// closed early, an empty face chunk) costs no memory: the list holds the entries written,
// and the rest are counted (`absentMaterials`, `MqoObject::absentFaces`); they stand for
// default entries.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/smallvector.h"
#include "reading/lexing.h"

namespace moriva {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Float2 {
    float x = kNaN, y = kNaN;
};
struct Float3 {
    float x = kNaN, y = kNaN, z = kNaN;
};
struct Float4 {
    float x = kNaN, y = kNaN, z = kNaN, w = kNaN;
};

struct MqoScene {
    Float3 pos;
    Float3 lookat;
    float head = kNaN;
    float pich = kNaN;
    int32_t ortho = 0;
    float zoom2 = kNaN;
    Float3 amb;
};

struct MqoMaterial {
    std::string name;
    int32_t shader = 0;
    int32_t vcol = 0;
    Float4 col;
    float dif = kNaN;
    float amb = kNaN;
    float emi = kNaN;
    float spc = kNaN;
    float power = kNaN;
    std::string tex;
    std::string aplane;
    std::string bump;
    int32_t proj_type = 0;
    Float3 proj_pos;
    Float3 proj_scale;
    Float3 proj_angle;
};

// The corner lists hold a triangle's or a quad's entries in the face itself (SmallVector).
struct MqoFace {
    int32_t count = 0;              // corners as written before the face's items (any number)
    SmallVector<int32_t, 4> V;      // vertex indices, one per corner; empty without a V item
    int32_t M = 0;                  // material index; 0 without an M item
    SmallVector<Float2, 4> UV;      // one pair per corner; empty without a UV item
    SmallVector<float, 4> CRS;      // crease per edge (corner k to k + 1); empty without a CRS item
};

struct MqoObject {
    std::string name;
    int32_t depth = 0;
    int32_t folding = 0;
    int32_t patch = 0;
    int32_t segment = 0;
    int32_t visible = 0;
    int32_t locking = 0;
    int32_t shading = 1;  // 0 draws the object flat; absent, the tool draws it smooth
    float facet = kNaN;
    Float3 color;
    int32_t color_type = 0;
    int32_t mirror = 0;
    int32_t mirror_axis = 0;
    float mirror_dis = kNaN;
    int32_t lathe = 0;
    int32_t lathe_axis = 0;
    int32_t lathe_seg = 0;
    // The object's placement as the tool shows it. The vertices are already in model
    // coordinates, so nothing applies these.
    Float3 scale;
    Float3 rotation;
    Float3 translation;
    std::vector<Float3> vertex;  // from a vertex chunk or the binary BVertex chunk
    std::vector<MqoFace> face;
    int32_t absentFaces = 0;     // empty faces an empty face chunk announced beyond `face`
};

struct MqoBlob {
    std::string kind;  // sphere, cylinder, box, torus, cone, pyramid, tube, roundcube, roundcylinder
    float weight = 0;  // read only for torus and tube
    Float3 pos;
    Float3 scale;
    Float3 angle;
    float power = kNaN;
};

class _Mqo {
public:
    virtual ~_Mqo() = default;
    virtual MqoScene scene() const = 0;
    virtual const std::vector<MqoMaterial>& materials() const = 0;
    virtual const std::vector<MqoObject>& objects() const = 0;
    virtual const std::vector<MqoBlob>& blobs() const = 0;
    // Default materials the material chunk announced beyond those it wrote.
    virtual size_t absentMaterials() const { return 0; }
};

// Token codes of the model tokenizer: the three kinds, then the keywords in table order.
// A bracket token ("{", "}", "(", ")") is its own character code.
struct MqoToken {
    enum : int32_t {
        INTEGER = kIntegerToken, FLOAT = kFloatToken, STRING = kStringToken,
        Metasequoia, Document, Format, Text, Ver, Scene, Material, Object,
        pos, lookat, head, pich, ortho, zoom2, amb,
        shader, vcol, col, dif, emi, spc, power, tex, aplane, bump,
        proj_type, proj_pos, proj_scale, proj_angle,
        patch, segment, visible, locking, shading, facet, color, color_type,
        mirror, mirror_axis, mirror_dis, lathe, lathe_axis, lathe_seg,
        vertex, face, V, M, UV,
        Blob, blob1, sphere, cylinder, box, torus, cone, pyramid, tube, roundcube, roundcylinder,
        weight, scale, angle, Eof, depth, folding, BackImage, pers,
        rotation, translation, BVertex, Vector, CRS,
        WORD = kWordToken,  // a word that is no keyword: an attribute or chunk the reader skips
        END = kEndToken,    // the end of the text
    };
};
static_assert(MqoToken::Metasequoia == 203 && MqoToken::pers == 269);

class _MqoLexicalAnalyzer {
public:
    virtual ~_MqoLexicalAnalyzer() = default;
    virtual int32_t nextToken() = 0;
    virtual int32_t toInt() const = 0;     // the token text by atoi's rules
    virtual double toFloat() const = 0;    // the token text by atof's rules
    virtual std::string_view text() const = 0;
};

// The model tokenizer (the shared TokenScanner with "{", "}", "(", ")" as bracket tokens
// whose text is empty, and tolerant rules: WORD for words outside the keyword table, END
// after the last byte, exponents in numbers). It never reads past the end of the text,
// which the caller holds; a quoted string that is never closed fails with "unterminated
// string".
class MqoLexicalAnalyzer final : public _MqoLexicalAnalyzer {
public:
    explicit MqoLexicalAnalyzer(std::string_view input);
    explicit MqoLexicalAnalyzer(const char* input) : MqoLexicalAnalyzer(std::string_view(input)) {}
    MqoLexicalAnalyzer(std::string&&) = delete;  // the tokens would view a temporary
    int32_t nextToken() override { return scanner_.next(); }
    int32_t toInt() const override { return toIntLikeAtoi(scanner_.text()); }
    double toFloat() const override { return scanner_.toDouble(); }
    std::string_view text() const override { return scanner_.text(); }

    // Bytes not yet consumed (the look-ahead included).
    size_t remaining() const { return scanner_.remaining(); }
    // The skips and look-ahead of the shared scanner, for the parser.
    TokenScanner& scanner() { return scanner_; }
    const TokenScanner& scanner() const { return scanner_; }

private:
    TokenScanner scanner_;
};

// How the names and file names inside the quotes are written. The structure of a document
// is ASCII either way; a document from the modelling tool is code page 932, and only the
// strings the document keeps are decoded, not the whole text.
enum class MqoStrings { Utf8, CodePage932 };

// How a large document's reading is spread over threads. Its objects are read on several
// threads, and its large vertex and face chunks are cut at line starts into pieces read on
// every core and joined in order; whatever the pieces do not read exactly as the whole
// chunk would is read again the serial way, so the document and its first fault are the
// same either way. The sizes serve the converter; the fuzz entry and the tests make them
// small, so that small documents take every path.
struct MqoSpread {
    size_t parallelFrom = size_t{1} << 20;  // documents from this size read objects in parallel
    size_t piecesFrom = size_t{1} << 20;    // vertex and face chunks from this size read in pieces
    size_t piece = 0;  // the bytes of a piece; 0: a few pieces per core, of 256 KiB at least
    size_t* chunksInPieces = nullptr;  // when given, counts the chunks that were read in pieces
};

// A parsed model document. The constructor reads the whole text and throws `Error` on the
// first fault, with a message that names what is wrong and where ("... at line 12", "... in
// object "body" at line 40"); the document keeps no reference to the text.
class Mqo final : public _Mqo {
public:
    explicit Mqo(std::string_view text, MqoStrings strings = MqoStrings::Utf8) : Mqo(text, strings, MqoSpread{}) {}
    Mqo(std::string_view text, MqoStrings strings, const MqoSpread& spread);
    Mqo(MqoScene scene, std::vector<MqoMaterial> materials, std::vector<MqoObject> objects,
        std::vector<MqoBlob> blobs, size_t absentMaterials = 0);

    MqoScene scene() const override { return scene_; }
    const std::vector<MqoMaterial>& materials() const override { return materials_; }
    const std::vector<MqoObject>& objects() const override { return objects_; }
    const std::vector<MqoBlob>& blobs() const override { return blobs_; }
    size_t absentMaterials() const override { return absentMaterials_; }

    // The document as Metasequoia text, CRLF line ends (see toString below).
    std::string toString() const;

private:
    MqoScene scene_;
    std::vector<MqoMaterial> materials_;
    std::vector<MqoObject> objects_;
    std::vector<MqoBlob> blobs_;
    size_t absentMaterials_ = 0;
};

// Any model document as Metasequoia text in the dialect the reader accepts; lines end with
// CR LF. Depth and folding are not written.
std::string toString(const _Mqo& mqo);

// Every record of a document as bytes, floats by their bits (NaN included): two readings
// hold the same document exactly when these are equal.
std::string recordBytes(const _Mqo& mqo);

}  // namespace moriva
