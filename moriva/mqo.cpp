/*
 * Reads a Metasequoia text document into a scene, materials, objects and blobs, and writes such
 * data back as text. The parser pulls tokens from a lexical analyzer one at a time and holds the
 * latest in a single member, so each parsing step depends on which token the step before left
 * current. Reading fills the four lists in document order, and the first mismatch throws an Error.
 * The writer is a set of functions that append to one string in the item order the parser asks
 * for, so a change to an item's order or condition usually has to be made on both sides.
 */
#include "mqo.h"

#include <algorithm>
#include <utility>

#include "error.h"
#include "lexing.h"

namespace moriva {

// ---- tokenizer -------------------------------------------------------------------------

namespace {

// Only the code of the first word is passed along with the list, so a word's position is what ties
// it to its MqoToken value. A new word has to go into the list and the enum at the same place.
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
         "roundcylinder", "weight", "scale", "angle", "Eof", "depth", "folding", "BackImage", "pers"},
        MqoToken::Metasequoia);
    return table;
}

// Building the rules calls mqoKeywords() first, so the keyword table is complete before the rules
// exist and, as static locals are destroyed in reverse order, outlives them. The four bracket
// characters are the ones the parser later expects by their own character codes.
const ScanRules& mqoRules() {
    static const ScanRules rules(mqoKeywords(), "{}()", false, "a");
    return rules;
}

}  // namespace

MqoLexicalAnalyzer::MqoLexicalAnalyzer(std::string_view input) : scanner_(input, mqoRules()) {}

// ---- parser ----------------------------------------------------------------------------

namespace {

using T = MqoToken;

// Works as a range test, so the shape codes from sphere to roundcylinder must stay contiguous in
// MqoToken, with no other keyword between them.
bool isBlobShape(int32_t token) { return token >= T::sphere && token <= T::roundcylinder; }

// Recursive descent over the fixed chunk and item order of the version 1.0 dialect. The
// parser keeps the current token; every primitive reads exactly one more.
class Parser {
public:
    explicit Parser(std::string_view text) : lex_(text), size_(text.size()) {}

    // The chunk readers leave different tokens current. sceneChunk() stops on its closing brace,
    // hence the next() after it, while object() has already read past its own brace, so the loop
    // can test for another Object at once.
    void parse(MqoScene& scene, std::vector<MqoMaterial>& materials, std::vector<MqoObject>& objects,
               std::vector<MqoBlob>& blobs) {
        header();
        scene = sceneChunk();
        next();
        if (token_ == T::BackImage) {
            // Skipped by content: whatever it holds, the Material chunk must follow.
            do next();
            while (token_ != T::Material);
        }
        // The Material chunk may be absent, in which case the current token is tested directly as
        // an Object, then as Eof.
        if (token_ == T::Material) {
            materialChunk(materials);
            next();
        }
        while (token_ == T::Object) objects.push_back(object());
        if (token_ != T::Eof) blobChunk(blobs);
        // Nothing after Eof is read.
    }

private:
    // Overwrites the current token. Code that needs a token's code or text later has to save it
    // before calling this or any expect() or read function.
    int32_t next() { return token_ = lex_.nextToken(); }

    // Reports the text of the current token, so it must be called before anything more is read.
    [[noreturn]] void syntaxError() const { throw Error("syntax error: " + std::string(lex_.text())); }
    // Checks the token already read, whereas expect() reads a new one first. Using the wrong one
    // of the two shifts the parse by one token.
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
    // There is no widening from integers: a token scanned as INTEGER is a syntax error here, just
    // as a FLOAT is in readInt().
    float readFloat() {
        expect(T::FLOAT);
        return toFloat32(lex_.toFloat());
    }
    std::string readString() {
        expect(T::STRING);
        return std::string(lex_.text());
    }
    // Each component is read in its own statement so that x is taken before y. As arguments of one
    // function call the two reads could run in either order.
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

    // Entries that a count announces without the document writing them (materials after
    // an early "}", the faces of an empty face chunk) cost memory but no input; a count
    // beyond the size of the whole document cannot be meant and is refused.
    void checkAnnounced(int32_t count) const {
        // The count is tested for being positive before the cast, since a negative one would turn
        // into a huge size_t. In a document of 300 bytes, 300 passes and 301 is refused.
        if (count > 0 && static_cast<size_t>(count) > size_)
            throw Error("count out of range: " + std::to_string(count));
    }
    // Room for `count` entries of at least `minBytes` each, no more than the rest of the
    // input could hold.
    size_t capacityFor(int32_t count, size_t minBytes) const {
        if (count <= 0) return 0;
        // The result is only a reservation, and the vectors still grow if it is too small. With
        // 1000000 vertices announced, 60 bytes left and 6 bytes per vertex, it is 60 / 6 + 1 = 11.
        // The extra one covers an entry whose first token has already been consumed, as with
        // material names and face counts.
        return std::min(static_cast<size_t>(count), lex_.remaining() / minBytes + 1);
    }

    void header() {
        expect(T::Metasequoia);
        expect(T::Document);
        expect(T::Format);
        expect(T::Text);
        expect(T::Ver);
        // 1.0 is exact in binary floating point, so the comparison needs no tolerance. Any other
        // version is refused before the scene is read.
        if (readFloat() != 1.0f) throw Error("version");
    }

    // Unlike material and object attributes, every scene item is required, and in this order. The
    // closing brace is left as the current token.
    MqoScene sceneChunk() {
        MqoScene s;
        expect(T::Scene);
        expect('{');
        expect(T::pos);
        s.pos = readFloat3();
        expect(T::lookat);
        s.lookat = readFloat3();
        expect(T::head);
        s.head = readFloat();
        expect(T::pich);
        s.pich = readFloat();
        expect(T::ortho);
        s.ortho = readInt();
        expect(T::zoom2);
        s.zoom2 = readFloat();
        expect(T::amb);
        s.amb = readFloat3();
        expect('}');
        return s;
    }

    // An optional material attribute at the current token: keyword "(" values ")". When
    // present, `read` takes the values and the token after ")" becomes current.
    template <class Read>
    void attribute(int32_t keyword, Read read) {
        // An absent attribute leaves the current token alone for the next call to test. Since
        // materialChunk() tries the keywords once each in a fixed order, an attribute that comes
        // after its turn is not picked up: with dif written before col, col is still the current
        // token when the tests end.
        if (token_ != keyword) return;
        expect('(');
        read();
        expect(')');
        next();
    }

    // The first name is read before the loop, and each round ends with the token after the last
    // attribute, so every round starts with a name already current.
    void materialChunk(std::vector<MqoMaterial>& materials) {
        const int32_t n = readInt();
        expect('{');
        expect(T::STRING);
        materials.reserve(capacityFor(n, 3));
        for (int32_t i = 0; i < n; ++i) {
            // The first name must be a string; later ones are whatever token follows the
            // previous material's attributes.
            MqoMaterial& m = materials.emplace_back();
            m.name = lex_.text();
            next();
            attribute(T::shader, [&] { m.shader = readInt(); });
            attribute(T::vcol, [&] { m.vcol = readInt(); });
            attribute(T::col, [&] { m.col = readFloat4(); });
            attribute(T::dif, [&] { m.dif = readFloat(); });
            attribute(T::amb, [&] { m.amb = readFloat(); });
            attribute(T::emi, [&] { m.emi = readFloat(); });
            attribute(T::spc, [&] { m.spc = readFloat(); });
            attribute(T::power, [&] { m.power = readFloat(); });
            attribute(T::tex, [&] { m.tex = readString(); });
            attribute(T::aplane, [&] { m.aplane = readString(); });
            attribute(T::bump, [&] { m.bump = readString(); });
            attribute(T::proj_type, [&] { m.proj_type = readInt(); });
            attribute(T::proj_pos, [&] { m.proj_pos = readFloat3(); });
            attribute(T::proj_scale, [&] { m.proj_scale = readFloat3(); });
            attribute(T::proj_angle, [&] { m.proj_angle = readFloat3(); });
            // Ends the list before the announced count is reached, or on the last material in the
            // normal case.
            if (token_ == '}') break;
        }
        // The list has as many entries as announced, also when "}" came early.
        if (n > 0 && materials.size() < static_cast<size_t>(n)) {
            checkAnnounced(n);
            // With 3 announced and one written, the list ends up with 3 entries, the last two
            // default-constructed. The check above runs first so that a huge count is refused
            // before memory is taken for it.
            materials.resize(static_cast<size_t>(n));
        }
    }

    // An optional object attribute at the current token: keyword and value, no brackets.
    template <class Read>
    void value(int32_t keyword, Read read) {
        // Follows the same rule as attribute(): no match consumes nothing, and the order of the
        // calls in object() is the order the document must use.
        if (token_ != keyword) return;
        read();
        next();
    }

    // Entered with the Object keyword current and left with the token after the object's closing
    // brace current.
    MqoObject object() {
        MqoObject o;
        o.name = readString();
        expect('{');
        next();
        value(T::depth, [&] { o.depth = readInt(); });
        value(T::folding, [&] { o.folding = readInt(); });
        value(T::patch, [&] { o.patch = readInt(); });
        value(T::segment, [&] { o.segment = readInt(); });
        value(T::visible, [&] { o.visible = readInt(); });
        value(T::locking, [&] { o.locking = readInt(); });
        value(T::shading, [&] { o.shading = readInt(); });
        value(T::facet, [&] { o.facet = readFloat(); });
        value(T::color, [&] { o.color = readFloat3(); });
        value(T::color_type, [&] { o.color_type = readInt(); });
        value(T::mirror, [&] { o.mirror = readInt(); });
        value(T::mirror_axis, [&] { o.mirror_axis = readInt(); });
        value(T::mirror_dis, [&] { o.mirror_dis = readFloat(); });
        value(T::lathe, [&] { o.lathe = readInt(); });
        value(T::lathe_axis, [&] { o.lathe_axis = readInt(); });
        value(T::lathe_seg, [&] { o.lathe_seg = readInt(); });

        // The token was already fetched while looking for optional attributes, so it is checked
        // without reading another. An unknown or misplaced attribute ends up here as a syntax
        // error.
        require(T::vertex);
        const int32_t vertices = readInt();
        expect('{');
        o.vertex.reserve(capacityFor(vertices, 6));  // "0. 0. 0." is the shortest vertex
        // The count is strict: with too few vertices readFloat() meets the brace and fails, with
        // too many the expect() below does.
        for (int32_t i = 0; i < vertices; ++i) o.vertex.push_back(readFloat3());
        expect('}');

        expect(T::face);
        faceChunk(o.face);
        // faceChunk() stops on the brace that closes the face list; this one closes the object.
        expect('}');
        next();
        return o;
    }

    void faceChunk(std::vector<MqoFace>& faces) {
        const int32_t n = readInt();
        expect('{');
        next();
        // Only an entirely empty list may fall short of its count. "face 4 { }" gives four
        // default-constructed faces, while a list with at least one face is read entry by entry.
        if (token_ == '}') {
            if (n > 0) {
                checkAnnounced(n);
                faces.resize(static_cast<size_t>(n));
            }
            return;
        }
        faces.reserve(capacityFor(n, 2));
        for (int32_t i = 0; i < n; ++i) {
            MqoFace& f = faces.emplace_back();
            // The corner count is already current, from the look-ahead before the loop or at the
            // end of the previous face, so it is converted without reading on.
            f.count = lex_.toInt();
            next();
            // V, M and UV are each optional but must come in this order. A face without V keeps
            // its count with an empty index list, so f.count and f.V.size() may differ.
            if (token_ == T::V) {
                expect('(');
                f.V.reserve(capacityFor(f.count, 2));
                for (int32_t k = 0; k < f.count; ++k) f.V.push_back(readInt());
                expect(')');
                next();
            }
            if (token_ == T::M) {
                expect('(');
                f.M = readInt();
                expect(')');
                next();
            }
            if (token_ == T::UV) {
                expect('(');
                f.UV.reserve(capacityFor(f.count, 4));
                // One pair per corner, so a triangle takes six floats.
                for (int32_t k = 0; k < f.count; ++k) f.UV.push_back(readFloat2());
                expect(')');
                next();
            }
        }
        require('}');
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
            // Saved because the expect() calls below replace token_, while the shape is still
            // needed to decide about the weight.
            const int32_t shape = token_;
            if (!isBlobShape(shape)) syntaxError();
            // Copied while the shape word is still the current token; writeBlob() later prints it
            // and compares it by this spelling.
            b.kind = lex_.text();
            expect('{');
            // These two shapes must have a weight and the others must not, as a weight elsewhere
            // fails the expect() for pos. writeBlob() makes the same choice by name, so keep the
            // two in step.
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
        // parse() returns right after this chunk, so the end marker is checked here; without blobs
        // parse() has already seen it.
        expect(T::Eof);
    }

    MqoLexicalAnalyzer lex_;
    // The length of the whole input, fixed at construction, unlike lex_.remaining(), which
    // capacityFor() uses for what is left.
    const size_t size_;
    // Holds no real token until the first expect() in header() sets it.
    int32_t token_ = 0;
};

}  // namespace

// Fills the members in place. If the parser throws, the constructor does too and no half-read Mqo
// exists. Names are copied into strings, so the text need not outlive the call.
Mqo::Mqo(std::string_view text) { Parser(text).parse(scene_, materials_, objects_, blobs_); }

Mqo::Mqo(MqoScene scene, std::vector<MqoMaterial> materials, std::vector<MqoObject> objects,
         std::vector<MqoBlob> blobs)
    : scene_(scene), materials_(std::move(materials)), objects_(std::move(objects)), blobs_(std::move(blobs)) {}

// ---- writer ----------------------------------------------------------------------------

namespace {

constexpr const char* kEol = "\r\n";

// Values are rounded to the printed decimals, so reading the text back can give slightly different
// numbers: a position of 0.12345678 is written as 0.1235.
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
    // The items up to col end with a space, but this one does not, so each optional item below
    // begins with its own.
    out += format("dif(%.3f) amb(%.3f) emi(%.3f) spc(%.3f) power(%.2f)", m.dif, m.amb, m.emi, m.spc, m.power);
    if (!m.tex.empty()) out += " tex(\"" + m.tex + "\")";
    if (!m.aplane.empty()) out += " aplane(\"" + m.aplane + "\")";
    if (!m.bump.empty()) out += " bump(\"" + m.bump + "\")";
    // With a proj_type of 0 the position, scale and angle are left out too, whatever they hold.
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
    // Indices are written for two to four corners and UV pairs for three or four. For any other
    // count the line holds just the count and, where wanted, M.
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

// The attribute lines keep the order in which object() tries them, as a line out of turn would not
// be accepted. The depth and folding values have no line here.
void writeObject(std::string& out, const MqoObject& o, bool withMaterial) {
    out += "Object \"" + o.name + "\" {\r\n";
    if (o.patch != 0) out += format("\tpatch %d\r\n", o.patch);
    // The segment count goes out only for patch type 3; for other types the stored value is
    // dropped.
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
    // The distance needs both mirror type 2 and a nonzero value, so type 1 with a distance writes
    // only mirror and mirror_axis.
    if (o.mirror == 2 && o.mirror_dis != 0) out += format("\tmirror_dis %.3f\r\n", o.mirror_dis);
    if (o.lathe != 0) {
        out += format("\tlathe %d\r\n", o.lathe);
        out += format("\tlathe_axis %d\r\n", o.lathe_axis);
        out += format("\tlathe_seg %d\r\n", o.lathe_seg);
    }
    // The count comes from the list itself, so it matches the lines that follow, as the parser
    // demands. The cast gives %d the int it expects.
    out += format("\tvertex %d {\r\n", static_cast<int>(o.vertex.size()));
    for (const Float3& v : o.vertex) out += format("\t\t%.4f %.4f %.4f\r\n", v.x, v.y, v.z);
    out += "\t}\r\n";
    out += format("\tface %d {\r\n", static_cast<int>(o.face.size()));
    for (const MqoFace& f : o.face) writeFace(out, f, withMaterial);
    out += "\t}\r\n";
    out += "}\r\n";
}

// The kind is written as it stands, so for the parser to accept it, it must be one of the shape
// words that isBlobShape() covers.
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

// Works through the _Mqo interface, so it serves any implementation, not just parsed documents. A
// BackImage chunk skipped in reading is not stored and so does not reappear.
std::string toString(const _Mqo& mqo) {
    std::string out = "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\n";
    writeScene(out, mqo.scene());
    const auto& materials = mqo.materials();
    out += format("Material %d {\r\n", static_cast<int>(materials.size()));
    for (const MqoMaterial& m : materials) writeMaterial(out, m);
    out += "}\r\n";
    // Without materials the faces get no M item.
    for (const MqoObject& o : mqo.objects()) writeObject(out, o, !materials.empty());
    const auto& blobs = mqo.blobs();
    // An empty blob list must write no chunk at all, so that Eof directly follows the objects.
    if (!blobs.empty()) {
        out += format("Blob blob1 %d {\r\n", static_cast<int>(blobs.size()));
        for (const MqoBlob& b : blobs) writeBlob(out, b);
        out += "}\r\n";
    }
    out += "Eof\r\n";
    return out;
}

// The namespace qualifier is needed: inside the class the plain name finds this member, which
// takes no argument, and hides the free function.
std::string Mqo::toString() const { return moriva::toString(*this); }

}  // namespace moriva
