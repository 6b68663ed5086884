// The model document: tokens, the reader's cases and messages, the writer's text, and
// reading back what the writer wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "reading/mqo.h"

using namespace moriva;

namespace {

const std::string kHeader = "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\n";
const std::string kScene =
    "Scene {\r\n\tpos 0.0000 0.0000 1500.0000\r\n\tlookat 0.0000 0.0000 0.0000\r\n\thead -0.5236\r\n"
    "\tpich 0.5236\r\n\tortho 0\r\n\tzoom2 5.0000\r\n\tamb 0.250 0.250 0.250\r\n}\r\n";
// A material with just a colour and a diffuse value. Attributes it leaves out are read as
// defaults, which is enough for tests that look at other chunks.
const std::string kMaterial = "Material 1 {\r\n\t\"mat1\" col(1.000 1.000 1.000 1.000) dif(0.800)\r\n}\r\n";
const std::string kVertices = "\tvertex 3 {\r\n\t\t0.0 0.0 0.0\r\n\t\t1.0 0.0 0.0\r\n\t\t0.0 1.0 0.0\r\n\t}\r\n";
// Built from `kVertices`, so it has to stay defined after it: namespace-scope strings in one
// source file are initialised in the order of their definitions.
const std::string kObject = "Object \"obj1\" {\r\n" + kVertices + "\tface 1 {\r\n\t\t3 V(0 1 2)\r\n\t}\r\n}\r\n";

// A document from its chunks after the header and scene.
std::string document(const std::string& materials, const std::string& objects = kObject,
                     const std::string& end = "Eof\r\n") {
    return kHeader + kScene + materials + objects + end;
}
std::string withFaces(const std::string& faces) {
    return document(kMaterial, "Object \"obj1\" {\r\n" + kVertices + faces + "}\r\n");
}
// Changes one place in an otherwise valid document. The replacement may have another length, but
// should keep the number of line breaks if the expected message names a later line.
std::string withSceneLine(const std::string& from, const std::string& to) {
    std::string text = document(kMaterial);
    // The first match is the one replaced, and the scene comes before the materials and objects,
    // so a scene line is found first. `from` has to occur in the text: with no match `find` gives
    // `npos` and `replace` throws `std::out_of_range`.
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Turns the outcome of reading into a string, so a table of cases can compare messages with one
// equality. Exceptions other than `Error` are not caught and fail the running test.
std::string parseError(const std::string& text) {
    try {
        Mqo mqo(text);
    } catch (const Error& e) {
        return e.what();
    }
    // Differs from each message the tests expect, so a document that should fail but reads shows
    // up as a mismatch and not as an empty string.
    return "(parsed)";
}

// A document that reads, and what its records must hold.
struct ReadCase {
    // Shown through `SCOPED_TRACE` when a check fails; it is what tells the cases of a table
    // apart, since they share the same loop.
    const char* name;
    std::string text;
    // Runs only after the document was read without an `Error`. It gets the document by const
    // reference and must not keep it, because the document is destroyed at the end of that case.
    std::function<void(const Mqo&)> check;
};

// Runs a table of documents that must read. A failed `ASSERT_` inside a check returns from that
// lambda alone, so the later cases still run.
void expectReads(std::span<const ReadCase> cases) {
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const Mqo mqo(c.text);
            c.check(mqo);
        } catch (const Error& e) {
            // An `Error` is turned into a test failure here instead of leaving the loop, so one
            // document that no longer reads does not hide the results of those after it.
            ADD_FAILURE() << "failed with: " << e.what();
        }
    }
}

}  // namespace

// Pins how text is split. A minus starts a new number even without a space, so `1-2` is 1 and -2.
// An exponent belongs to a number only when digits follow it: `1e3` is one FLOAT, while `4e+`
// falls apart into the INTEGER 4 and the WORD `e+`.
TEST(MqoLexicalAnalyzer, Tokens) {
    struct Token {
        // Either one of the `MqoToken` codes or, for brackets and braces, the character itself.
        int32_t code;
        // Strings are expected without their quotes, and brackets and braces with empty text.
        std::string text;
    };
    struct Case {
        const char* input;
        std::vector<Token> tokens;
    };
    using T = MqoToken;
    // The table also fixes that a lone `-` counts as an INTEGER and `1.2.3` as one FLOAT, that two
    // strings may touch without a space between them, and that `COL`, unlike `col`, is a plain
    // WORD. `Eof` is recognised with or without white space behind it.
    const Case cases[] = {
        {"-1.5 ", {{T::FLOAT, "-1.5"}}},
        {"1-2 ", {{T::INTEGER, "1"}, {T::INTEGER, "-2"}}},
        {"V(0 1) ", {{T::V, "V"}, {'(', ""}, {T::INTEGER, "0"}, {T::INTEGER, "1"}, {')', ""}}},
        {"{}() ", {{'{', ""}, {'}', ""}, {'(', ""}, {')', ""}}},
        {"\"\" \"a b\"\"c\" ", {{T::STRING, ""}, {T::STRING, "a b"}, {T::STRING, "c"}}},
        {"\"\xE3\x82\xA2.bmp\" ", {{T::STRING, "\xE3\x82\xA2.bmp"}}},
        {"tex(\"a.bmp\") ", {{T::tex, "tex"}, {'(', ""}, {T::STRING, "a.bmp"}, {')', ""}}},
        {"- 1.2.3 5. ", {{T::INTEGER, "-"}, {T::FLOAT, "1.2.3"}, {T::FLOAT, "5."}}},
        {"\r\n\t\v\fEof\r\n", {{T::Eof, "Eof"}}},
        {"Eof", {{T::Eof, "Eof"}}},
        {"1.5e-05 2E+03 1e3 -3e 4e+ ", {{T::FLOAT, "1.5e-05"}, {T::FLOAT, "2E+03"}, {T::FLOAT, "1e3"},
                                         {T::INTEGER, "-3"}, {T::WORD, "e"}, {T::INTEGER, "4"}, {T::WORD, "e+"}}},
        {"COL(1) [96] ", {{T::WORD, "COL"}, {'(', ""}, {T::INTEGER, "1"}, {')', ""}, {T::WORD, "[96]"}}},
    };
    for (const Case& c : cases) {
        MqoLexicalAnalyzer lex(c.input);
        for (const Token& t : c.tokens) {
            EXPECT_EQ(lex.nextToken(), t.code) << c.input;
            // `text()` belongs to the token that `nextToken()` has just returned, so the two are
            // checked in this order for each token.
            EXPECT_EQ(lex.text(), t.text) << c.input;
        }
        EXPECT_EQ(lex.nextToken(), T::END) << c.input << " has more tokens";
        // The end is asked for twice because it has to be repeatable: a caller that asks again
        // after the end must get END once more.
        EXPECT_EQ(lex.nextToken(), T::END) << c.input;
    }
}

// The same token can be asked for as an integer or as a float, whatever its kind. The reader
// depends on this where a file writes `60` for a float attribute or `3.7` for a corner count.
TEST(MqoLexicalAnalyzer, NumberValues) {
    struct Case {
        const char* input;
        int32_t asInt;
        double asFloat;
    };
    // `toInt` takes the digits before the point and ignores the exponent: `1.5e-05` gives 1, not
    // 0, and `-2E+3` gives -2 while `toFloat` gives -2000. With a second point the value ends
    // before it, so `1.2.3e2` is 1.2 and its exponent has no effect. A lone minus is 0.
    const Case cases[] = {
        {"-1.5 ", -1, -1.5}, {"42 ", 42, 42}, {"- ", 0, 0}, {"1.2.3 ", 1, 1.2}, {"-.5 ", 0, -0.5}, {"007 ", 7, 7},
        {"1.5e-05 ", 1, 1.5e-05}, {"-2E+3 ", -2, -2000}, {"1.2.3e2 ", 1, 1.2},
    };
    for (const Case& c : cases) {
        MqoLexicalAnalyzer lex(c.input);
        lex.nextToken();
        EXPECT_EQ(lex.toInt(), c.asInt) << c.input;
        // Compared exactly, without a tolerance: the expected values are the nearest doubles to
        // the written decimals, so a conversion that rounds differently in the last bit fails.
        EXPECT_EQ(lex.toFloat(), c.asFloat) << c.input;
    }
}

// The codes are consecutive in the order of this list, from 203 for `Metasequoia` to 269 for
// `pers`. A keyword put in the middle shifts the code of each one after it, so both the order and
// the length of the list are part of what is tested.
TEST(MqoLexicalAnalyzer, KeywordCodesFollowTheTable) {
    const char* keywords[] = {
        "Metasequoia", "Document", "Format", "Text", "Ver", "Scene", "Material", "Object", "pos", "lookat",
        "head", "pich", "ortho", "zoom2", "amb", "shader", "vcol", "col", "dif", "emi", "spc", "power", "tex",
        "aplane", "bump", "proj_type", "proj_pos", "proj_scale", "proj_angle", "patch", "segment", "visible",
        "locking", "shading", "facet", "color", "color_type", "mirror", "mirror_axis", "mirror_dis", "lathe",
        "lathe_axis", "lathe_seg", "vertex", "face", "V", "M", "UV", "Blob", "blob1", "sphere", "cylinder",
        "box", "torus", "cone", "pyramid", "tube", "roundcube", "roundcylinder", "weight", "scale", "angle",
        "Eof", "depth", "folding", "BackImage", "pers"};
    // Checks the list itself before its order is used, so that a word dropped here by mistake is
    // reported as such and not as a long run of wrong codes.
    ASSERT_EQ(std::size(keywords), 67u);
    int32_t code = 203;
    for (const char* k : keywords) {
        const std::string input = std::string(k) + " ";
        MqoLexicalAnalyzer lex(input);
        // The expected code is increased in the same expression, once per keyword; `V`, the 46th
        // word, therefore has to give 203 + 45 = 248.
        EXPECT_EQ(lex.nextToken(), code++) << k;
        EXPECT_EQ(lex.text(), k);
    }
    // Case-sensitive, whole words only; the kind names are no keywords here.
    for (const char* other : {"eof ", "Vertex ", "UVs ", "pos) ", "INTEGER ", "COL "}) {
        // `pos) ` shows a rule the failure tests build on: a closing parenthesis directly behind a
        // word is part of that word, so it is the unknown word `pos)` and not `pos` followed by a
        // bracket.
        MqoLexicalAnalyzer lex(other);
        EXPECT_EQ(lex.nextToken(), MqoToken::WORD) << other;
    }
}

TEST(MqoReader, Failures) {
    // Each message names what is wrong and where: the line, and the object when inside one.
    struct Case {
        // Printed when the message differs, as the documents themselves are too long to tell apart
        // in a report.
        const char* name;
        std::string text;
        // The full text of the error, compared for equality. A change in wording, in the object's
        // name or in the line number fails the case.
        std::string message;
    };
    const Case cases[] = {
        {"version 1.2", "Metasequoia Document\r\nFormat Text Ver 1.2\r\n" + kScene, "version"},
        {"ortho written 0.0", withSceneLine("ortho 0", "ortho 0.0"), "syntax error: 0.0 at line 9"},
        {"an unknown word where a number stands", withSceneLine("head -0.5236", "head left"),
         "unknown token: left at line 7"},
        {"keyword run into a closing parenthesis",
         document(kMaterial, "Object \"o\" {\r\n\tvertex 1 {\r\n\t\t0.0 0.0 pos)\r\n\t}\r\n}\r\n"),
         "unknown token: pos) in object \"o\" at line 18"},
        {"a stray number between chunks", document(kMaterial, "3\r\n" + kObject), "syntax error: 3 at line 16"},
        {"empty document", "", "unexpected end of input at line 1"},
        {"only white space", "\r\n \t", "unexpected end of input at line 2"},
        {"cut after a number", document(kMaterial, "Object \"o\" {\r\n\tvertex 1 {\r\n\t\t0.5", ""),
         "unexpected end of input in object \"o\" at line 18"},
        {"cut inside a skipped block", document(kMaterial, "MaterialEx2 1 {\r\n\tmaterial 0 {\r\n", ""),
         "unexpected end of input at line 16"},
        {"cut inside a skipped item", withFaces("\tface 1 {\r\n\t\t3 V(0 1 2) COL(1 1"),
         "unexpected end of input in object \"obj1\" at line 23"},
        {"the text ends inside a face chunk announcing many faces",
         document("", "Object \"o\" {\r\n\tface 2000000000 {\r\n\t\t3 V(0 1 2)\r\n\t\t3", ""),
         "unexpected end of input in object \"o\" at line 16"},
        {"unclosed string", document("Material 1 {\r\n\t\"mat1 col(1.000 1.000 1.000 1.000)\r\n}\r\n", "", ""),
         "unterminated string at line 14"},
        {"unclosed string in a skipped chunk", document("Thumbnail {\r\n\t\"a\r\n}\r\n" + kMaterial),
         "unterminated string at line 13"},
        {"fewer vertices than announced",
         document(kMaterial, "Object \"o\" {\r\n\tvertex 2 {\r\n\t\t0.0 0.0 0.0\r\n\t}\r\n"),
         "syntax error: } in object \"o\" at line 19"},
        {"fewer faces than announced", withFaces("\tface 2 {\r\n\t\t3 V(0 1 2)\r\n\t}\r\n"),
         "unexpected end of input in object \"obj1\" at line 27"},
        {"more faces than announced",
         withFaces("\tface 1 {\r\n\t\t3 V(0 1 2)\r\n\t\t3 V(0 1 2)\r\n\t}\r\n"),
         "syntax error: 3 in object \"obj1\" at line 24"},
        {"V item with too few indices", withFaces("\tface 1 {\r\n\t\t3 V(0 1)\r\n\t}\r\n"),
         "syntax error: ) in object \"obj1\" at line 23"},
        {"a material name that is an unknown word", document("Material 2 {\r\n\t\"m\" dif(0.800) left\r\n}\r\n"),
         "unknown token: left at line 14"},
        {"binary vertices shorter than their vertex count",
         document("", "Object \"o\" {\r\n\tBVertex 2 {\r\n\t\tVector 2 [12]\r\n" + std::string(12, '\0') +
                          "\r\n\t}\r\n}\r\n"),
         "BVertex: 2 vertices need more than 12 bytes in object \"o\" at line 15"},
        {"binary vertices cut off", document("", "Object \"o\" {\r\n\tBVertex 1 {\r\n\t\tVector 1 [12]\r\n\0\0", ""),
         "unexpected end of input in object \"o\" at line 15"},
        {"binary size not in brackets", document("", "Object \"o\" {\r\n\tBVertex 1 {\r\n\t\tVector 1 [1x]\r\n", ""),
         "unknown token: [1x] in object \"o\" at line 15"},
        {"blob of an unknown shape",
         document(kMaterial, kObject, "Blob blob1 1 {\r\n\tpos {\r\n\t}\r\n}\r\nEof\r\n"), "syntax error: pos at line 27"},
        {"torus blob without its weight",
         document(kMaterial, kObject,
                  "Blob blob1 1 {\r\n\ttorus {\r\n\t\tpos 0.0 0.0 0.0\r\n\t}\r\n}\r\nEof\r\n"),
         "syntax error: pos at line 28"},
        {"an empty face chunk announcing more faces than the document has bytes",
         withFaces("\tface 2000000000 {\r\n\t}\r\n"), "count out of range: 2000000000 in object \"obj1\" at line 23"},
        {"a material chunk closed early announcing too many materials",
         document("Material 2000000000 {\r\n\t\"m\" dif(0.800)\r\n}\r\n"), "count out of range: 2000000000 at line 15"},
    };
    // A document that reads by mistake gives `(parsed)` here, so the table needs no separate check
    // that an error was thrown.
    for (const Case& c : cases) EXPECT_EQ(parseError(c.text), c.message) << c.name;
}

// The basic dialect: what is stored for each record, and what an attribute that was not written
// looks like. Integers mostly stay 0, floats are NaN and strings are empty, so a caller can tell
// an unwritten float from a written 0.
TEST(MqoReader, Documents) {
    using Case = ReadCase;
    // The cases also mark the borders of what is accepted. A negative count gives an empty list,
    // and a face chunk closed at once counts its announced faces as absent. A number can stand
    // where the next material's name is expected, as in `5 shader(2)`. An unclosed string behind
    // `Eof` does no harm, since reading stops there.
    const Case cases[] = {
        {"the version written 1.0000", "Metasequoia Document\r\nFormat Text Ver 1.0000\r\n\r\n" + kScene + kObject + "Eof\r\n",
         [](const Mqo& m) { EXPECT_EQ(m.objects().size(), 1u); }},
        {"scene values", document(kMaterial),
         [](const Mqo& m) {
             // The values below each come from a different line of `kScene`, so two attributes
             // swapped by the reader would show.
             const MqoScene s = m.scene();
             EXPECT_FLOAT_EQ(s.pos.z, 1500.0f);
             EXPECT_FLOAT_EQ(s.head, -0.5236f);
             EXPECT_FLOAT_EQ(s.pich, 0.5236f);
             EXPECT_EQ(s.ortho, 0);
             EXPECT_FLOAT_EQ(s.zoom2, 5.0f);
             EXPECT_FLOAT_EQ(s.amb.y, 0.25f);
         }},
        {"a material with only col and tex",
         document("Material 1 {\r\n\t\"m\" col(1.000 0.500 0.250 1.000) tex(\"a.bmp\")\r\n}\r\n"),
         [](const Mqo& m) {
             ASSERT_EQ(m.materials().size(), 1u);
             const MqoMaterial& mat = m.materials()[0];
             EXPECT_EQ(mat.name, "m");
             EXPECT_EQ(mat.shader, 0);
             EXPECT_FLOAT_EQ(mat.col.y, 0.5f);
             // NaN is unequal to itself, so an unwritten float can only be checked with `isnan`;
             // `EXPECT_EQ` against a NaN would fail even when the record is right.
             EXPECT_TRUE(std::isnan(mat.dif));
             EXPECT_TRUE(std::isnan(mat.power));
             EXPECT_EQ(mat.tex, "a.bmp");
             EXPECT_EQ(mat.aplane, "");
             EXPECT_EQ(mat.proj_type, 0);
             EXPECT_TRUE(std::isnan(mat.proj_pos.x));
         }},
        {"every material attribute",
         document("Material 2 {\r\n\t\"a\" shader(3) vcol(1) col(0.1 0.2 0.3 0.4) dif(0.5) amb(0.6) emi(0.7) spc(0.8) "
                  "power(9.5) tex(\"t.bmp\") aplane(\"p.bmp\") bump(\"b.bmp\") proj_type(2) proj_pos(1.0 2.0 3.0) "
                  "proj_scale(4.0 5.0 6.0) proj_angle(7.0 8.0 9.0)\r\n\t\"b\"\r\n}\r\n"),
         [](const Mqo& m) {
             ASSERT_EQ(m.materials().size(), 2u);
             const MqoMaterial& a = m.materials()[0];
             EXPECT_EQ(a.shader, 3);
             EXPECT_EQ(a.vcol, 1);
             EXPECT_FLOAT_EQ(a.col.w, 0.4f);
             EXPECT_FLOAT_EQ(a.amb, 0.6f);
             EXPECT_FLOAT_EQ(a.power, 9.5f);
             EXPECT_EQ(a.bump, "b.bmp");
             EXPECT_EQ(a.proj_type, 2);
             EXPECT_FLOAT_EQ(a.proj_scale.y, 5.0f);
             EXPECT_FLOAT_EQ(a.proj_angle.z, 9.0f);
             EXPECT_EQ(m.materials()[1].name, "b");
             // The second material is a bare name. Its NaN colour shows that it starts from the
             // defaults and inherits nothing from the material before it.
             EXPECT_TRUE(std::isnan(m.materials()[1].col.x));
         }},
        {"a later material name is whatever token follows", document("Material 2 {\r\n\t\"a\" shader(1) 5 shader(2)\r\n}\r\n"),
         [](const Mqo& m) {
             ASSERT_EQ(m.materials().size(), 2u);
             // The reader had finished `shader(1)` and met a token that is no attribute. With two
             // materials announced and one begun, that token is taken as the second name, and
             // `shader(2)` then belongs to it.
             EXPECT_EQ(m.materials()[1].name, "5");
             EXPECT_EQ(m.materials()[1].shader, 2);
         }},
        {"a material chunk closed early counts the announced materials it does not write",
         document("Material 3 {\r\n\t\"a\" dif(0.5)\r\n}\r\n"),
         [](const Mqo& m) {
             ASSERT_EQ(m.materials().size(), 1u);
             EXPECT_EQ(m.materials()[0].name, "a");
             // Three were announced and one is written, so the other two are kept as a number.
             // `materials()` holds written entries alone, and the total is the sum of both.
             EXPECT_EQ(m.absentMaterials(), 2u);
         }},
        {"no material chunk", document(""),
         [](const Mqo& m) {
             EXPECT_TRUE(m.materials().empty());
             EXPECT_EQ(m.objects().size(), 1u);
             EXPECT_TRUE(m.blobs().empty());
         }},
        {"a face with V only", withFaces("\tface 1 {\r\n\t\t3 V(0 1 2)\r\n\t}\r\n"),
         [](const Mqo& m) {
             const MqoFace& f = m.objects()[0].face.at(0);
             EXPECT_EQ(f.count, 3);
             EXPECT_EQ(f.V, (std::vector<int32_t>{0, 1, 2}));
             // A face that gives no `M` has material 0, the same as one that writes `M(0)`; the
             // records do not tell the two apart.
             EXPECT_EQ(f.M, 0);
             EXPECT_TRUE(f.UV.empty());
         }},
        {"a four-corner face with M and decimal UV",
         withFaces("\tface 1 {\r\n\t\t4 V(0 1 2 7) M(3) UV(0.00000 0.00000 1.00000 0.00000 1.00000 1.00000 0.00000 0.50000)"
                   "\r\n\t}\r\n"),
         [](const Mqo& m) {
             const MqoFace& f = m.objects()[0].face.at(0);
             // Index 7 lies outside the three vertices of the object and still reads. Whoever uses
             // the faces has to check the indices against the vertex list.
             EXPECT_EQ(f.V, (std::vector<int32_t>{0, 1, 2, 7}));  // indices stay as written
             EXPECT_EQ(f.M, 3);
             ASSERT_EQ(f.UV.size(), 4u);
             EXPECT_FLOAT_EQ(f.UV[2].x, 1.0f);
             EXPECT_FLOAT_EQ(f.UV[3].y, 0.5f);
         }},
        {"faces without items, and a count written as a float",
         withFaces("\tface 3 {\r\n\t\t2 M(1)\r\n\t\t3\r\n\t\t3.7 V(2 1 0)\r\n\t}\r\n"),
         [](const Mqo& m) {
             const auto& f = m.objects()[0].face;
             ASSERT_EQ(f.size(), 3u);
             EXPECT_EQ(f[0].count, 2);
             // The corner count and the list of indices are separate: a face may announce two
             // corners and give no `V`. Code that walks the corners has to go by the size of `V`,
             // not by `count`.
             EXPECT_TRUE(f[0].V.empty());
             EXPECT_EQ(f[0].M, 1);
             EXPECT_EQ(f[1].count, 3);
             // The count was written as 3.7 and is cut to 3, not rounded to 4.
             EXPECT_EQ(f[2].count, 3);
             EXPECT_EQ(f[2].V, (std::vector<int32_t>{2, 1, 0}));
         }},
        {"an empty face chunk counts the announced faces", withFaces("\tface 2 {\r\n\t}\r\n"),
         [](const Mqo& m) {
             EXPECT_TRUE(m.objects()[0].face.empty());
             // Closed at once, the chunk is accepted and both faces are absent. If one of the two
             // had been written, the same count would be an error, as the failure cases show.
             EXPECT_EQ(m.objects()[0].absentFaces, 2);
         }},
        {"negative counts give empty lists",
         document("", "Object \"o\" {\r\n\tvertex -1 {\r\n\t}\r\n\tface -2 {\r\n\t}\r\n}\r\n"),
         [](const Mqo& m) {
             EXPECT_TRUE(m.objects()[0].vertex.empty());
             EXPECT_TRUE(m.objects()[0].face.empty());
         }},
        {"every object attribute",
         document(kMaterial,
                  "Object \"o\" {\r\n\tdepth 1\r\n\tfolding 1\r\n\tpatch 3\r\n\tsegment 4\r\n\tvisible 15\r\n\tlocking 1\r\n"
                  "\tshading 1\r\n\tfacet 59.5\r\n\tcolor 0.898 0.498 0.698\r\n\tcolor_type 1\r\n\tmirror 2\r\n"
                  "\tmirror_axis 1\r\n\tmirror_dis 0.5\r\n\tlathe 1\r\n\tlathe_axis 2\r\n\tlathe_seg 12\r\n" +
                      kVertices + "\tface 0 {\r\n\t}\r\n}\r\nObject \"second\" {\r\n" + kVertices +
                      "\tface 0 {\r\n\t}\r\n}\r\n"),
         [](const Mqo& m) {
             ASSERT_EQ(m.objects().size(), 2u);
             const MqoObject& o = m.objects()[0];
             EXPECT_EQ(o.depth, 1);
             EXPECT_EQ(o.folding, 1);
             EXPECT_EQ(o.patch, 3);
             EXPECT_EQ(o.segment, 4);
             EXPECT_EQ(o.visible, 15);
             EXPECT_EQ(o.shading, 1);
             EXPECT_FLOAT_EQ(o.facet, 59.5f);
             EXPECT_FLOAT_EQ(o.color.z, 0.698f);
             EXPECT_EQ(o.mirror, 2);
             EXPECT_EQ(o.mirror_axis, 1);
             EXPECT_FLOAT_EQ(o.mirror_dis, 0.5f);
             EXPECT_EQ(o.lathe_seg, 12);
             ASSERT_EQ(o.vertex.size(), 3u);
             EXPECT_FLOAT_EQ(o.vertex[1].x, 1.0f);
             EXPECT_EQ(m.objects()[1].name, "second");
             // The first object set this to 15, so the 0 here shows that each object starts from
             // fresh defaults.
             EXPECT_EQ(m.objects()[1].visible, 0);
             EXPECT_TRUE(std::isnan(m.objects()[1].facet));
         }},
        {"a BackImage chunk is skipped",
         document("BackImage {\r\n\tpers \"a.bmp\" 0.0 0.0 1.0 1.0\r\n}\r\n" + kMaterial),
         [](const Mqo& m) { EXPECT_EQ(m.materials().size(), 1u); }},
        {"blobs",
         document(kMaterial, kObject,
                  "Blob blob1 2 {\r\n\ttorus {\r\n\t\tweight 0.250\r\n\t\tpos 1.0 2.0 3.0\r\n\t\tscale 1.0 1.0 1.0\r\n"
                  "\t\tangle 0.0 90.0 0.0\r\n\t\tpower 1.5\r\n\t}\r\n\tsphere {\r\n\t\tpos 0.0 0.0 0.0\r\n"
                  "\t\tscale 2.0 2.0 2.0\r\n\t\tangle 0.0 0.0 0.0\r\n\t\tpower 1.0\r\n\t}\r\n}\r\nEof\r\n"),
         [](const Mqo& m) {
             ASSERT_EQ(m.blobs().size(), 2u);
             EXPECT_EQ(m.blobs()[0].kind, "torus");
             EXPECT_FLOAT_EQ(m.blobs()[0].weight, 0.25f);
             EXPECT_FLOAT_EQ(m.blobs()[0].angle.y, 90.0f);
             EXPECT_EQ(m.blobs()[1].kind, "sphere");
             // A sphere has no weight line, and its weight is 0 rather than NaN, unlike the other
             // unwritten floats checked in this test.
             EXPECT_EQ(m.blobs()[1].weight, 0.0f);
             EXPECT_FLOAT_EQ(m.blobs()[1].scale.x, 2.0f);
         }},
        {"nothing after Eof is read", document(kMaterial, kObject, "Eof\r\n\"unclosed garbage"),
         [](const Mqo& m) { EXPECT_EQ(m.objects().size(), 1u); }},
        {"LF line ends and no blank line", "Metasequoia Document\nFormat Text Ver 1.0\n" + kScene + "Eof\n",
         [](const Mqo& m) { EXPECT_TRUE(m.objects().empty()); }},
    };
    expectReads(cases);
}

namespace {

// Bytes of little-endian 32-bit floats, as the binary vertex chunk holds them.
std::string floatBytes(std::initializer_list<float> values) {
    // The bytes are copied as they lie in memory, so they are little-endian only on a
    // little-endian machine. Three values make one vertex, which is 12 bytes in the chunk.
    std::string bytes;
    for (const float v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

// The triangle of `kVertices` with its coordinates written as integers, which makes each object
// built from it also a test that integers are taken for floats.
const std::string kTriangle = "\tvertex 3 {\r\n\t\t0 0 0\r\n\t\t1 0 0\r\n\t\t0 1 0\r\n\t}\r\n";

}  // namespace

// What the modelling tool writes beyond the 1.0 dialect, one fixture per construct; each
// failed to read before, with the error the comment names.
TEST(MqoReader, ModellingToolConstructs) {
    using Case = ReadCase;
    // Header of the later version. Constructs that are not tied to it are tested under 1.0 as
    // well, since the reader accepts them by what is written and not by the version number.
    const std::string v11 = "Metasequoia Document\r\nFormat Text Ver 1.1\r\n\r\n";
    // Cases that skip something put known content behind it and check that content. A skip that
    // stops too early or too late would misread what follows, so a check that nothing was thrown
    // would not be enough.
    const Case cases[] = {
        // "version"
        {"version 1.1 with a face of five corners",
         v11 + kScene +
             "Object \"o\" {\r\n\tvertex 5 {\r\n\t\t0 0 0\r\n\t\t1 0 0\r\n\t\t2 1 0\r\n\t\t1 2 0\r\n\t\t0 1 0\r\n\t}\r\n"
             "\tface 1 {\r\n\t\t5 V(0 1 2 3 4) UV(0 0 1 0 1 1 0.5 1 0 1)\r\n\t}\r\n}\r\nEof\r\n",
         [](const Mqo& m) {
             const MqoFace& f = m.objects().at(0).face.at(0);
             EXPECT_EQ(f.count, 5);
             EXPECT_EQ(f.V, (std::vector<int32_t>{0, 1, 2, 3, 4}));
             ASSERT_EQ(f.UV.size(), 5u);
             // Corner 3 is the one with a value unlike the others, 0.5 and 1, so a list shifted by
             // one number or cut to four corners is noticed.
             EXPECT_EQ(f.UV[3].x, 0.5f);
         }},
        // "syntax error: 1"
        {"the version written as an integer", "Metasequoia Document\r\nFormat Text Ver 1\r\n" + kScene + "Eof\r\n",
         [](const Mqo& m) { EXPECT_EQ(m.scene().zoom2, 5.0f); }},
        // "unknown token: Thumbnail"; the hex data is never tokenized
        {"a Thumbnail chunk", kHeader + "Thumbnail 2 1 24 rgb raw 6 {\r\n\tffffff00ff0g\r\n}\r\n" + kScene + kObject + "Eof\r\n",
         [](const Mqo& m) { EXPECT_EQ(m.objects().size(), 1u); }},
        // "unknown token: IncludeXml"
        {"a one-line IncludeXml chunk", kHeader + "IncludeXml \"a.mqx\"\r\n" + kScene + kObject + "Eof\r\n",
         [](const Mqo& m) { EXPECT_EQ(m.objects().size(), 1u); }},
        // "unknown token: left"
        {"a BackImage chunk with words the reader does not know",
         document("BackImage {\r\n\tleft \"a.jpg\" -354.5 -149.5 354.5 149.5\r\n}\r\n" + kMaterial),
         [](const Mqo& m) { EXPECT_EQ(m.materials().at(0).name, "mat1"); }},
        // "unknown token: MaterialEx2"
        {"a MaterialEx2 chunk with blocks inside",
         document(kMaterial + "MaterialEx2 1 {\r\n\tmaterial 0 {\r\n\t\tshadertype \"hlsl\"\r\n\t\tshaderparam 1 {\r\n"
                              "\t\t\tMetallic float 0.25\r\n\t\t}\r\n\t}\r\n}\r\n"),
         [](const Mqo& m) { EXPECT_EQ(m.objects().at(0).name, "obj1"); }},
        // "unknown token: TrialNoise"
        {"an empty TrialNoise chunk before the scene", kHeader + "TrialNoise {\r\n}\r\n" + kScene + kObject + "Eof\r\n",
         [](const Mqo& m) { EXPECT_EQ(m.objects().size(), 1u); }},
        // a brace in a quoted string, and the two-byte character 0x83 0x7D whose second
        // byte is "}", must not end the skipped block early
        {"a skipped block with a brace in a string and in a code page 932 character",
         document(kMaterial + "Custom 1 {\r\n\tlabel \"}\" \x83\x7D\r\n\tinner {\r\n\t}\r\n}\r\n"),
         [](const Mqo& m) { EXPECT_EQ(m.objects().size(), 1u); }},
        // "unknown token: bank"
        {"scene attributes in any order, unknown ones and their blocks skipped",
         kHeader +
             "Scene {\r\n\tamb 0.250 0.250 0.250\r\n\tbank 0.0000\r\n\tpos 1 2 3\r\n\tfrontclip 225.000015\r\n"
             "\tdirlights 1 {\r\n\t\tlight {\r\n\t\t\tdir 0.408 0.408 0.816\r\n\t\t\tcolor 1.000 1.000 1.000\r\n"
             "\t\t}\r\n\t}\r\n\tortho 1\r\n}\r\n" + kObject + "Eof\r\n",
         [](const Mqo& m) {
             const MqoScene s = m.scene();
             EXPECT_EQ(s.pos.z, 3.0f);
             // `ortho` stands behind the unknown `dirlights` block, which has two levels of
             // braces. Reading 1 here proves that the skip ended at the outer brace and the scene
             // was then continued.
             EXPECT_EQ(s.ortho, 1);
             EXPECT_EQ(s.amb.x, 0.25f);
             EXPECT_TRUE(std::isnan(s.head));  // not written
         }},
        // "syntax error: Material"
        {"no Scene chunk", kHeader + kMaterial + kObject + "Eof\r\n",
         [](const Mqo& m) {
             // Without the chunk the scene still exists as a record with unwritten values, so
             // callers have to be ready for NaN in the camera fields.
             EXPECT_TRUE(std::isnan(m.scene().pos.x));
             EXPECT_EQ(m.materials().size(), 1u);
         }},
        // "unknown token: reflect", or a second tex read as the next material's name
        {"material attributes in any order, unknown ones and a second tex skipped",
         document("Material 2 {\r\n\t\"a\" tex(\"a.bmp\") uid(1) col(1 0.5 0.25 1) shader(3) reflect(0.188) "
                  "tex(\"b.bmp\") dif(0.8)\r\n\t\"b\" refract(1.300) power(5)\r\n}\r\n"),
         [](const Mqo& m) {
             ASSERT_EQ(m.materials().size(), 2u);
             const MqoMaterial& a = m.materials()[0];
             // The first `tex` is kept and the second one dropped. The values written after `uid`,
             // `reflect` and the second `tex` are checked too, which shows that skipping ends at
             // the right parenthesis.
             EXPECT_EQ(a.tex, "a.bmp");
             EXPECT_EQ(a.shader, 3);
             EXPECT_EQ(a.col.y, 0.5f);
             EXPECT_EQ(a.dif, 0.8f);
             EXPECT_EQ(m.materials()[1].name, "b");
             EXPECT_EQ(m.materials()[1].power, 5.0f);
         }},
        // "syntax error: scale"; the placement is kept, the vertices are not moved by it
        {"object attributes in any order, the placement read, unknown ones and blocks skipped",
         document("",
                  "Object \"o\" {\r\n\tuid 2\r\n\tvisible 15\r\n\tscale 2 2 2\r\n\trotation 0 90 0\r\n"
                  "\ttranslation 10 0 0\r\n\tdepth 1\r\n\tnormal_weight 1\r\n" + kTriangle +
                      "\tvertexattr {\r\n\t\tuid {\r\n\t\t\t1 2 3\r\n\t\t}\r\n\t}\r\n\tface 1 {\r\n\t\t3 V(0 1 2)\r\n"
                      "\t}\r\n}\r\n"),
         [](const Mqo& m) {
             const MqoObject& o = m.objects().at(0);
             EXPECT_EQ(o.visible, 15);
             EXPECT_EQ(o.depth, 1);
             EXPECT_EQ(o.scale.y, 2.0f);
             EXPECT_EQ(o.rotation.y, 90.0f);
             EXPECT_EQ(o.translation.x, 10.0f);
             // The vertex is still at x = 1 as written, although the object has a scale of 2 and a
             // translation of 10. Applying the placement is left to the user of the record.
             EXPECT_EQ(o.vertex.at(1).x, 1.0f);
             EXPECT_EQ(o.face.size(), 1u);
         }},
        // "unknown token: COL"
        {"face items in any order, unknown ones skipped",
         withFaces("\tface 2 {\r\n\t\t3 UV(0 0 1 0 0 1) COL(4294967295 1 1) M(1) V(2 1 0) UID(7)\r\n"
                   "\t\t3 CRS(0 1) V(0 1 2)\r\n\t}\r\n"),
         [](const Mqo& m) {
             const auto& f = m.objects().at(0).face;
             ASSERT_EQ(f.size(), 2u);
             // `V` is read although it comes after `UV`, `COL` and `M`. The 4294967295 in `COL`
             // does not fit a signed 32-bit number, and must not disturb the face, as the item is
             // skipped.
             EXPECT_EQ(f[0].V, (std::vector<int32_t>{2, 1, 0}));
             EXPECT_EQ(f[0].M, 1);
             ASSERT_EQ(f[0].UV.size(), 3u);
             EXPECT_EQ(f[0].UV[1].x, 1.0f);
             EXPECT_EQ(f[1].V, (std::vector<int32_t>{0, 1, 2}));
         }},
        // "syntax error: 0" and "unknown token: e-05"
        {"integers and exponent forms where floats stand",
         document("Material 1 {\r\n\t\"m\" col(1 1 1 1) dif(8E-1)\r\n}\r\n",
                  "Object \"o\" {\r\n\tfacet 60\r\n\tvertex 2 {\r\n\t\t-100 100 1.5e-05\r\n\t\t2.5E+2 1e3 -3e-1\r\n\t}\r\n"
                  "}\r\n"),
         [](const Mqo& m) {
             EXPECT_EQ(m.materials().at(0).col.w, 1.0f);
             EXPECT_EQ(m.materials().at(0).dif, 0.8f);
             const MqoObject& o = m.objects().at(0);
             EXPECT_EQ(o.facet, 60.0f);
             EXPECT_EQ(o.vertex.at(0).x, -100.0f);
             // Compared exactly with the float literal: the text has to be converted to the
             // nearest float, and any drift from scaling by powers of ten by hand would fail.
             EXPECT_EQ(o.vertex.at(0).z, 1.5e-05f);
             EXPECT_EQ(o.vertex.at(1).x, 250.0f);
             EXPECT_EQ(o.vertex.at(1).y, 1000.0f);
             EXPECT_EQ(o.vertex.at(1).z, -0.3f);
         }},
        // "a"
        {"no Eof", document(kMaterial, kObject, ""), [](const Mqo& m) { EXPECT_EQ(m.objects().size(), 1u); }},
        // "a"
        {"Eof as the very last bytes", document(kMaterial, kObject, "Eof"),
         [](const Mqo& m) { EXPECT_EQ(m.objects().size(), 1u); }},
        // "unknown token: BVertex"; the data holds the bytes of "}" and a quote
        {"a binary vertex chunk",
         v11 + kScene + "Object \"o\" {\r\n\tBVertex 2 {\r\n\t\tVector 2 [24]\r\n" +
             floatBytes({1.0f, -2.5f, 3.0f, 0x1.fa7d22p+1f, 0x1.000044p+0f, 0.0f}) +
             "\r\n\t}\r\n\tface 1 {\r\n\t\t2 V(0 1)\r\n\t}\r\n}\r\nEof\r\n",
         [](const Mqo& m) {
             const MqoObject& o = m.objects().at(0);
             ASSERT_EQ(o.vertex.size(), 2u);
             EXPECT_EQ(o.vertex[0].y, -2.5f);
             // This float has the bits 0x407D3E91, so the byte 0x7D, a closing brace, is among its
             // four bytes. The next one is 0x3F800022 and holds 0x22, a quote. The data has to be
             // taken by its announced 24 bytes, 2 vertices of 3 floats, and not searched for an
             // end.
             EXPECT_EQ(o.vertex[1].x, 0x1.fa7d22p+1f);
             EXPECT_EQ(o.vertex[1].y, 0x1.000044p+0f);
             // The face chunk follows the binary data, so finding it shows that the reader stepped
             // over exactly the announced bytes.
             EXPECT_EQ(o.face.size(), 1u);
         }},
        {"a binary vertex chunk of no vertices",
         document("", "Object \"o\" {\r\n\tBVertex 0 {\r\n\t\tVector 0 [0]\r\n\r\n\t}\r\n}\r\n"),
         [](const Mqo& m) { EXPECT_TRUE(m.objects().at(0).vertex.empty()); }},
        // "syntax error: " (the writer's own text for a document without materials)
        {"an empty material chunk", document("Material 0 {\r\n}\r\n"),
         [](const Mqo& m) {
             EXPECT_TRUE(m.materials().empty());
             // Zero announced and none written, so nothing is absent; this tells the case apart
             // from a chunk that was closed early.
             EXPECT_EQ(m.absentMaterials(), 0u);
         }},
    };
    expectReads(cases);
}

// ---- writer ----------------------------------------------------------------------------

namespace {

// Sets each scene field to a real number. A default scene holds NaN in its floats, which would
// neither print as expected text nor compare equal after reading back.
MqoScene sampleScene() {
    MqoScene s;
    s.pos = {1, 2, 3};
    s.lookat = {0.5f, 0, -1};
    s.head = -0.5236f;
    s.pich = 0.25f;
    s.ortho = 1;
    s.zoom2 = 5;
    s.amb = {0.25f, 0.25f, 0.25f};
    return s;
}

// Leaves `vcol`, the textures and the projection at their defaults, so that the tests can check
// both that these are not written and, after setting them, that they are.
MqoMaterial sampleMaterial(std::string name) {
    MqoMaterial m;
    m.name = std::move(name);
    m.shader = 3;
    m.col = {1, 0.5f, 0.25f, 1};
    m.dif = 0.8f;
    m.amb = 0.6f;
    m.emi = 0;
    m.spc = 0.125f;
    m.power = 5;
    return m;
}

// One face each of two, three and four corners over four vertices. The two-corner face has no
// texture coordinates, while the others have one pair per corner, so the writer gets both forms.
MqoObject sampleObject() {
    MqoObject o;
    o.name = "obj";
    o.visible = 15;
    o.shading = 1;
    o.facet = 59.5f;
    o.color = {0.898f, 0.498f, 0.698f};
    o.vertex = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Aggregate initialisation: the values are the corner count, the vertex indices, the material
    // and the texture coordinates, in that order, with the last member left empty.
    MqoFace line{2, {0, 1}, 0, {}, {}};
    MqoFace triangle{3, {0, 1, 2}, 1, {{0, 0}, {1, 0}, {0, 1}}, {}};
    MqoFace quad{4, {0, 1, 3, 2}, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}};
    o.face = {line, triangle, quad};
    return o;
}

}  // namespace

// Fixes the written text byte for byte: the order of the lines, the CRLF line ends and the number
// of decimals, which differs between attributes. Positions have four, colours three, a material's
// power two, the facet angle one and texture coordinates five.
TEST(MqoWriter, WholeDocument) {
    MqoMaterial textured = sampleMaterial("skin");
    textured.vcol = 1;
    textured.tex = "skin.bmp";
    textured.bump = "bump.bmp";
    textured.proj_type = 1;
    textured.proj_pos = {1, 2, 3};
    textured.proj_scale = {1, 1, 1};
    textured.proj_angle = {0, 90, 0};
    MqoObject o = sampleObject();
    o.depth = 1;  // neither depth nor folding is written
    o.folding = 1;
    o.patch = 3;
    o.segment = 2;
    o.mirror = 2;
    o.mirror_axis = 1;
    o.mirror_dis = 0.5f;
    o.lathe = 1;
    o.lathe_axis = 2;
    o.lathe_seg = 12;
    MqoBlob torus;
    torus.kind = "torus";
    torus.weight = 0.25f;
    torus.pos = {1, 2, 3};
    torus.scale = {1, 1, 1};
    torus.angle = {0, 0, 0};
    torus.power = 1.5f;
    // Copied from the torus, so the box carries a weight of 0.25 as well. The expected text has no
    // weight line for it: the kind decides whether the weight is written, not its value.
    MqoBlob box = torus;
    box.kind = "box";

    // The header says Ver 1.0 whatever the records hold, as nothing given to this constructor
    // names a version.
    const Mqo mqo(sampleScene(), {sampleMaterial("plain"), textured}, {o}, {torus, box});
    const std::string expected =
        "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\n"
        "Scene {\r\n\tpos 1.0000 2.0000 3.0000\r\n\tlookat 0.5000 0.0000 -1.0000\r\n\thead -0.5236\r\n"
        "\tpich 0.2500\r\n\tortho 1\r\n\tzoom2 5.0000\r\n\tamb 0.250 0.250 0.250\r\n}\r\n"
        "Material 2 {\r\n"
        "\t\"plain\" shader(3) col(1.000 0.500 0.250 1.000) dif(0.800) amb(0.600) emi(0.000) spc(0.125) power(5.00)\r\n"
        "\t\"skin\" shader(3) vcol(1) col(1.000 0.500 0.250 1.000) dif(0.800) amb(0.600) emi(0.000) spc(0.125) "
        "power(5.00) tex(\"skin.bmp\") bump(\"bump.bmp\") proj_type(1) proj_pos(1.000 2.000 3.000) "
        "proj_scale(1.000 1.000 1.000) proj_angle(0.000 90.000 0.000)\r\n"
        "}\r\n"
        "Object \"obj\" {\r\n\tpatch 3\r\n\tsegment 2\r\n\tvisible 15\r\n\tlocking 0\r\n\tshading 1\r\n\tfacet 59.5\r\n"
        "\tcolor 0.898 0.498 0.698\r\n\tcolor_type 0\r\n\tmirror 2\r\n\tmirror_axis 1\r\n\tmirror_dis 0.500\r\n"
        "\tlathe 1\r\n\tlathe_axis 2\r\n\tlathe_seg 12\r\n"
        "\tvertex 4 {\r\n\t\t0.0000 0.0000 0.0000\r\n\t\t1.0000 0.0000 0.0000\r\n\t\t0.0000 1.0000 0.0000\r\n"
        "\t\t1.0000 1.0000 0.0000\r\n\t}\r\n"
        "\tface 3 {\r\n\t\t2 V(0 1) M(0)\r\n"
        "\t\t3 V(0 1 2) M(1) UV(0.00000 0.00000 1.00000 0.00000 0.00000 1.00000)\r\n"
        "\t\t4 V(0 1 3 2) M(0) UV(0.00000 0.00000 1.00000 0.00000 1.00000 1.00000 0.00000 1.00000)\r\n\t}\r\n"
        "}\r\n"
        "Blob blob1 2 {\r\n"
        "\ttorus {\r\n\t\tweight 0.250\r\n\t\tpos 1.0000 2.0000 3.0000\r\n\t\tscale 1.0000 1.0000 1.0000\r\n"
        "\t\tangle 0.0000 0.0000 0.0000\r\n\t\tpower 1.5000\r\n\t}\r\n"
        "\tbox {\r\n\t\tpos 1.0000 2.0000 3.0000\r\n\t\tscale 1.0000 1.0000 1.0000\r\n"
        "\t\tangle 0.0000 0.0000 0.0000\r\n\t\tpower 1.5000\r\n\t}\r\n"
        "}\r\n"
        "Eof\r\n";
    EXPECT_EQ(mqo.toString(), expected);
    // The free function must give the same text as the member, so callers can use either of them.
    EXPECT_EQ(toString(mqo), expected);
}

// Checks which lines depend on a value. Each case changes a fresh sample object and material list,
// then looks for pieces of text that must or must not appear, so the cases do not affect each
// other.
TEST(MqoWriter, OptionalLines) {
    struct Case {
        const char* name;
        // Gets both the object and the materials because the `M` item of a face depends on the
        // document having materials, not on the face itself.
        std::function<void(MqoObject&, std::vector<MqoMaterial>&)> change;
        std::vector<std::string> present, absent;
    };
    // Some values are set only to show that they are dropped: a `mirror_dis` of 2 under mirror 1,
    // or a `segment` of 5 under patch 1. In the last case the faces have five corners or lists
    // shorter than their count, and are written with count and material alone; the two spaces in
    // `5  M(0)` are the gap where the `V` item would stand.
    const Case cases[] = {
        {"no materials: an empty chunk and no M items",
         [](MqoObject&, std::vector<MqoMaterial>& m) { m.clear(); }, {"Material 0 {\r\n}\r\n", "\t\t2 V(0 1)\r\n"},
         {" M("}},
        {"a face without M in a document with materials", [](MqoObject&, std::vector<MqoMaterial>&) {},
         {"\t\t2 V(0 1) M(0)\r\n"}, {}},
        {"mirror 1: mirror lines without a distance",
         [](MqoObject& o, std::vector<MqoMaterial>&) {
             o.mirror = 1;
             o.mirror_axis = 4;
             o.mirror_dis = 2;
         },
         {"\tmirror 1\r\n\tmirror_axis 4\r\n"}, {"mirror_dis"}},
        {"mirror 2 with distance 0: no distance line",
         [](MqoObject& o, std::vector<MqoMaterial>&) {
             o.mirror = 2;
             o.mirror_dis = 0;
         },
         {"\tmirror 2\r\n"}, {"mirror_dis"}},
        {"patch other than 3 writes no segment",
         [](MqoObject& o, std::vector<MqoMaterial>&) {
             o.patch = 1;
             o.segment = 5;
         },
         {"\tpatch 1\r\n"}, {"segment"}},
        {"defaults write no patch, mirror or lathe lines", [](MqoObject&, std::vector<MqoMaterial>&) {}, {},
         {"patch", "segment", "mirror", "lathe", "vcol", "tex(", "aplane(", "bump(", "proj_", "Blob"}},
        {"faces of other corner counts, and lists shorter than their count",
         [](MqoObject& o, std::vector<MqoMaterial>&) {
             o.face = {MqoFace{5, {0, 1, 2, 3, 0}, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}},
                       MqoFace{3, {}, 0, {}, {}}, MqoFace{4, {0, 1}, 0, {{0, 0}}, {}}};
         },
         {"\t\t5  M(0)\r\n\t\t3  M(0)\r\n\t\t4  M(0)\r\n"}, {"V(", "UV("}},
    };
    for (const Case& c : cases) {
        MqoObject o = sampleObject();
        std::vector<MqoMaterial> materials = {sampleMaterial("m")};
        c.change(o, materials);
        // The document is built after the change, and its scene and blobs stay the same
        // throughout, so a difference in the text comes from the object or the materials.
        const std::string text = toString(Mqo(sampleScene(), materials, {o}, {}));
        for (const std::string& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << c.name << ": " << p;
        // The whole document is searched, not just the object's part. A piece listed here must
        // therefore not occur in any other chunk either.
        for (const std::string& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << c.name << ": " << a;
    }
}

// ---- reading back what was written -----------------------------------------------------

namespace {

// Equal within what "%.<digits>f" keeps (half a unit in the last printed place, plus the
// float's own rounding).
void expectNear(float written, float read, int digits, const std::string& what) {
    // For 1500 printed with four digits this allows 0.00005 for the printing and 1500 * 1.2e-7 =
    // 0.00018 for the float, 0.00023 together. The second part matters for large values, where
    // neighbouring floats lie further apart than the last printed digit.
    const double tolerance = 0.5 * std::pow(10.0, -digits) + std::fabs(written) * 1.2e-7;
    // A NaN on either side fails, because its difference is never within the tolerance. Callers
    // have to leave out fields that may be unwritten.
    EXPECT_NEAR(read, written, tolerance) << what;
}
void expectNear(const Float2& a, const Float2& b, int digits, const std::string& what) {
    expectNear(a.x, b.x, digits, what + ".x");
    expectNear(a.y, b.y, digits, what + ".y");
}
void expectNear(const Float3& a, const Float3& b, int digits, const std::string& what) {
    expectNear(a.x, b.x, digits, what + ".x");
    expectNear(a.y, b.y, digits, what + ".y");
    expectNear(a.z, b.z, digits, what + ".z");
}
void expectNear(const Float4& a, const Float4& b, int digits, const std::string& what) {
    expectNear(a.x, b.x, digits, what + ".x");
    expectNear(a.y, b.y, digits, what + ".y");
    expectNear(a.z, b.z, digits, what + ".z");
    expectNear(a.w, b.w, digits, what + ".w");
}

// The records of `read` against those of `written`, within the writer's digits; depth and
// folding are not written and read back as 0.
void expectSameRecords(const _Mqo& written, const _Mqo& read) {
    const MqoScene a = written.scene(), b = read.scene();
    expectNear(a.pos, b.pos, 4, "scene.pos");
    expectNear(a.lookat, b.lookat, 4, "scene.lookat");
    expectNear(a.head, b.head, 4, "scene.head");
    expectNear(a.pich, b.pich, 4, "scene.pich");
    EXPECT_EQ(a.ortho, b.ortho);
    expectNear(a.zoom2, b.zoom2, 4, "scene.zoom2");
    expectNear(a.amb, b.amb, 3, "scene.amb");

    // The sizes are asserted before the loop because it indexes both lists with the same counter.
    // A failed assertion leaves this function only, and the calling test goes on.
    ASSERT_EQ(written.materials().size(), read.materials().size());
    for (size_t i = 0; i < written.materials().size(); ++i) {
        const MqoMaterial &x = written.materials()[i], &y = read.materials()[i];
        const std::string at = "material " + std::to_string(i);
        EXPECT_EQ(x.name, y.name) << at;
        EXPECT_EQ(x.shader, y.shader) << at;
        EXPECT_EQ(x.vcol, y.vcol) << at;
        expectNear(x.col, y.col, 3, at + " col");
        expectNear(x.dif, y.dif, 3, at + " dif");
        expectNear(x.amb, y.amb, 3, at + " amb");
        expectNear(x.emi, y.emi, 3, at + " emi");
        expectNear(x.spc, y.spc, 3, at + " spc");
        expectNear(x.power, y.power, 2, at + " power");
        EXPECT_EQ(x.tex, y.tex) << at;
        EXPECT_EQ(x.aplane, y.aplane) << at;
        EXPECT_EQ(x.bump, y.bump) << at;
        EXPECT_EQ(x.proj_type, y.proj_type) << at;
        // With a `proj_type` of 0 the three vectors are not written and read back as NaN, which
        // the near comparison would report as a difference.
        if (x.proj_type != 0) {
            expectNear(x.proj_pos, y.proj_pos, 3, at + " proj_pos");
            expectNear(x.proj_scale, y.proj_scale, 3, at + " proj_scale");
            expectNear(x.proj_angle, y.proj_angle, 3, at + " proj_angle");
        }
    }

    ASSERT_EQ(written.objects().size(), read.objects().size());
    for (size_t i = 0; i < written.objects().size(); ++i) {
        const MqoObject &x = written.objects()[i], &y = read.objects()[i];
        const std::string at = "object " + std::to_string(i);
        EXPECT_EQ(x.name, y.name) << at;
        // Compared with 0 and not with the written object, which does have other values here: the
        // generated documents set `folding` to 1 and `depth` to the object's number.
        EXPECT_EQ(y.depth, 0) << at;
        EXPECT_EQ(y.folding, 0) << at;
        EXPECT_EQ(x.patch, y.patch) << at;
        // The writer gives a segment line only under patch 3, so any other patch has to read back
        // with segment 0.
        EXPECT_EQ(x.patch == 3 ? x.segment : 0, y.segment) << at;
        EXPECT_EQ(x.visible, y.visible) << at;
        EXPECT_EQ(x.locking, y.locking) << at;
        EXPECT_EQ(x.shading, y.shading) << at;
        expectNear(x.facet, y.facet, 1, at + " facet");
        expectNear(x.color, y.color, 3, at + " color");
        EXPECT_EQ(x.color_type, y.color_type) << at;
        EXPECT_EQ(x.mirror, y.mirror) << at;
        EXPECT_EQ(x.mirror != 0 ? x.mirror_axis : 0, y.mirror_axis) << at;
        // The distance belongs to mirror 2 alone. In the other modes the writer leaves it out, and
        // there is no value to compare.
        if (x.mirror == 2) expectNear(x.mirror_dis, y.mirror_dis, 3, at + " mirror_dis");
        EXPECT_EQ(x.lathe, y.lathe) << at;
        EXPECT_EQ(x.lathe != 0 ? x.lathe_axis : 0, y.lathe_axis) << at;
        EXPECT_EQ(x.lathe != 0 ? x.lathe_seg : 0, y.lathe_seg) << at;
        ASSERT_EQ(x.vertex.size(), y.vertex.size()) << at;
        for (size_t v = 0; v < x.vertex.size(); ++v) expectNear(x.vertex[v], y.vertex[v], 4, at + " vertex");
        ASSERT_EQ(x.face.size(), y.face.size()) << at;
        for (size_t f = 0; f < x.face.size(); ++f) {
            const MqoFace &p = x.face[f], &q = y.face[f];
            EXPECT_EQ(p.count, q.count) << at;
            EXPECT_EQ(p.V, q.V) << at << " face " << f;
            EXPECT_EQ(p.M, q.M) << at << " face " << f;
            // Asserted for each face, as the number of texture pairs changes from face to face and
            // the next loop uses one index for both lists.
            ASSERT_EQ(p.UV.size(), q.UV.size()) << at << " face " << f;
            for (size_t k = 0; k < p.UV.size(); ++k) expectNear(p.UV[k], q.UV[k], 5, at + " UV");
        }
    }

    ASSERT_EQ(written.blobs().size(), read.blobs().size());
    for (size_t i = 0; i < written.blobs().size(); ++i) {
        const MqoBlob &x = written.blobs()[i], &y = read.blobs()[i];
        const std::string at = "blob " + std::to_string(i);
        EXPECT_EQ(x.kind, y.kind) << at;
        // Holds for kinds without a weight line as long as the first document came from the
        // reader, where such a blob has weight 0. A hand-made box with a weight of its own would
        // fail here.
        expectNear(x.weight, y.weight, 3, at + " weight");
        expectNear(x.pos, y.pos, 4, at + " pos");
        expectNear(x.scale, y.scale, 4, at + " scale");
        expectNear(x.angle, y.angle, 4, at + " angle");
        expectNear(x.power, y.power, 4, at + " power");
    }
}

// A document with every attribute, arbitrary digits and some large magnitudes.
std::string generatedDocument(unsigned seed) {
    std::mt19937 random(seed);
    // `any` is scaled down where a smaller range is wanted: `three(0.001)` gives values from -2 to
    // 2 and `three(0.1)` from -200 to 200. Negative numbers thus appear in each kind of vector,
    // colours included.
    std::uniform_real_distribution<double> any(-2000, 2000), unit(0, 1);
    // Seven decimals are more than the writer prints for any attribute, so writing has to round
    // and the comparison with a tolerance is really put to use.
    auto f = [&](double v) { return format("%.7f", v); };
    auto three = [&](double scale) {
        return f(any(random) * scale) + " " + f(any(random) * scale) + " " + f(any(random) * scale);
    };
    std::string t = kHeader;
    t += "Scene {\r\n\tpos " + three(1) + "\r\n\tlookat " + three(1) + "\r\n\thead " + f(any(random)) + "\r\n\tpich " +
         f(any(random)) + "\r\n\tortho 1\r\n\tzoom2 " + f(unit(random) * 10) + "\r\n\tamb " + three(0.001) + "\r\n}\r\n";
    // Skipped by the reader and not written again. It stands between the scene and the materials
    // to show that the chunks around it are not affected.
    t += "BackImage {\r\n\tpers \"back.bmp\" 0.0 0.0 1.0 1.0\r\n}\r\n";
    t += "Material 3 {\r\n";
    // A name of three bytes outside ASCII, one with a space and an empty one. The empty name must
    // still count as a material, or the later ones would move up.
    const char* names[] = {"\xE8\x82\x8C", "with space", ""};
    for (int i = 0; i < 3; ++i) {
        t += format("\t\"%s\" shader(%d) ", names[i], i);
        if (i == 1) t += "vcol(1) ";
        t += "col(" + f(unit(random)) + " " + f(unit(random)) + " " + f(unit(random)) + " " + f(unit(random)) + ") ";
        t += "dif(" + f(unit(random)) + ") amb(" + f(unit(random)) + ") emi(" + f(unit(random)) + ") spc(" +
             f(unit(random)) + ") power(" + f(unit(random) * 100) + ")";
        // The path holds a backslash, `tex\0.bmp` for the first material, which has to be kept as
        // a plain character. The third material has no texture, so the case without the item is
        // covered too.
        if (i != 2) t += " tex(\"tex\\" + std::to_string(i) + ".bmp\")";
        if (i == 1) t += " aplane(\"a.bmp\") bump(\"b.bmp\") proj_type(1) proj_pos(" + three(1) + ") proj_scale(" +
                         three(0.01) + ") proj_angle(" + three(0.1) + ")";
        t += "\r\n";
    }
    t += "}\r\n";
    for (int object = 0; object < 3; ++object) {
        t += format("Object \"obj%d\" {\r\n\tdepth %d\r\n\tfolding 1\r\n", object, object);
        // The three objects differ in their optional lines: the first has none, the second has
        // patch and lathe, the third has mirror. Both the written and the left-out form of each
        // are therefore read back.
        if (object == 1) t += "\tpatch 3\r\n\tsegment 4\r\n";
        t += format("\tvisible 15\r\n\tlocking %d\r\n\tshading 1\r\n\tfacet %s\r\n\tcolor %s\r\n\tcolor_type 1\r\n",
                    object % 2, f(unit(random) * 180).c_str(), three(0.0005).c_str());
        if (object == 2) t += "\tmirror 2\r\n\tmirror_axis 4\r\n\tmirror_dis " + f(unit(random) * 10) + "\r\n";
        if (object == 1) t += "\tlathe 3\r\n\tlathe_axis 1\r\n\tlathe_seg 16\r\n";
        const int vertices = 50;
        t += format("\tvertex %d {\r\n", vertices);
        for (int v = 0; v < vertices; ++v) t += "\t\t" + three(1) + "\r\n";
        t += "\t}\r\n\tface 30 {\r\n";
        for (int face = 0; face < 30; ++face) {
            // Corner counts go 2, 3, 4 in turn, ten faces of each. These are the counts for which
            // the writer keeps the indices.
            const int count = 2 + face % 3;
            t += format("\t\t%d V(", count);
            // Indices are taken modulo the vertex count and stay in range, but one may appear
            // twice in a face. The reader does not look at this.
            for (int k = 0; k < count; ++k) t += format(k ? " %d" : "%d", static_cast<int>(random() % vertices));
            t += format(") M(%d)", face % 3);
            // Two-corner faces get no `UV` item. The others get two numbers per corner, so a
            // triangle has six and a quad eight.
            if (count > 2) {
                t += " UV(";
                for (int k = 0; k < 2 * count; ++k) t += (k ? " " : "") + f(unit(random));
                t += ")";
            }
            t += "\r\n";
        }
        t += "\t}\r\n}\r\n";
    }
    t += "Blob blob1 2 {\r\n\ttube {\r\n\t\tweight " + f(unit(random)) + "\r\n\t\tpos " + three(1) + "\r\n\t\tscale " +
         three(0.001) + "\r\n\t\tangle " + three(0.1) + "\r\n\t\tpower " + f(unit(random)) +
         "\r\n\t}\r\n\troundcube {\r\n\t\tpos " + three(1) + "\r\n\t\tscale " + three(0.001) + "\r\n\t\tangle " +
         three(0.1) + "\r\n\t\tpower " + f(unit(random)) + "\r\n\t}\r\n}\r\nEof\r\n";
    return t;
}

}  // namespace

// The first reading starts from text with more digits than the writer keeps, so it is compared
// within a tolerance. The second text is compared exactly: after one pass through the writer the
// numbers are already rounded, and writing them again must change nothing.
TEST(MqoRoundTrip, WrittenDocumentsReadBackToTheSameRecords) {
    // Fixed seeds, so a failure can be repeated; the seed is shown with it.
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        const Mqo original(generatedDocument(seed));
        const std::string written = original.toString();
        const Mqo reread(written);
        expectSameRecords(original, reread);
        // What is already at the printed digits stays as it is.
        EXPECT_EQ(reread.toString(), written);
    }
}

// ---- announced counts ------------------------------------------------------------------

TEST(MqoReader, AnnouncedEntriesCostOnlyWhatIsWritten) {
    // Counts up to the document's size are taken at their word; the entries the document
    // does not write are kept as a number, not as records (a default material is some
    // hundred bytes: a few bytes of text used to cost gigabytes). Read back from the text
    // form, the lists are as announced.
    constexpr int kAnnounced = 500000;
    // Real vertices are the padding that makes the text long enough. Each line has 15 bytes, and
    // 40000 of them make 600000, more than the 500000 materials and faces announced; a count above
    // the size of the document would be refused.
    std::string vertices = "\tvertex 40000 {\r\n";
    for (int i = 0; i < 40000; ++i) vertices += "\t\t0.0 0.0 0.0\r\n";
    vertices += "\t}\r\n";
    const std::string text =
        document("Material 500000 {\r\n\t\"a\" dif(0.5)\r\n}\r\n",
                 "Object \"o\" {\r\n" + vertices + "\tface 500000 {\r\n\t}\r\n}\r\n");
    // Guards the set-up: were the text shorter than the count, the reading below would fail with a
    // count out of range and say nothing about the storage.
    ASSERT_GT(text.size(), static_cast<size_t>(kAnnounced));
    const Mqo mqo(text);
    EXPECT_EQ(mqo.materials().size(), 1u);
    EXPECT_EQ(mqo.objects().at(0).face.size(), 0u);
    EXPECT_EQ(mqo.objects().at(0).vertex.size(), 40000u);
    const std::string written = mqo.toString();
    // The writer has to add the absent entries back to the count. Writing the number of stored
    // records would give `Material 1`, and the announced number would be lost.
    EXPECT_NE(written.find("Material 500000 {\r\n\t\"a\" "), std::string::npos);
    EXPECT_NE(written.find("\tface 500000 {\r\n\t}\r\n"), std::string::npos);
}

// ---- large documents -------------------------------------------------------------------

namespace {

// An object of `n` vertices and `n` triangles; `extra` goes in before its closing brace.
std::string bigObject(int index, int n, const std::string& extra = "") {
    std::string t = "Object \"o" + std::to_string(index) + "\" {\r\n\tfacet 59.5\r\n\tvertex " + std::to_string(n) + " {\r\n";
    for (int i = 0; i < n; ++i)
        t += "\t\t" + std::to_string(index) + "." + std::to_string(i % 100) + " " + std::to_string(i) + ".25 -" +
             std::to_string(i % 7) + ".5\r\n";
    t += "\t}\r\n\tface " + std::to_string(n) + " {\r\n";
    // The second and third corners wrap round at the end: the last face is n-1, 0, 1. All indices
    // stay below `n`.
    for (int i = 0; i < n; ++i)
        t += "\t\t3 V(" + std::to_string(i) + " " + std::to_string((i + 1) % n) + " " + std::to_string((i + 2) % n) +
             ") M(0) UV(0.5 0.25 0.125 1 0 0.75)\r\n";
    return t + "\t}\r\n" + extra + "}\r\n";
}

}  // namespace

// Documents of a megabyte and more are read with their objects on several threads; what they
// read, and the first fault in document order with its line, are those of the objects read
// one by one.
TEST(MqoReader, LargeDocumentsReadAsTheirObjectsAlone) {
    // Enough objects of this size make a text of well over a megabyte, while a document with one
    // of them stays far below it. The same object is thus read in a large document and in a small
    // one.
    constexpr int kObjects = 24, kVertices = 1500;
    std::vector<std::string> objects;
    for (int i = 0; i < kObjects; ++i) objects.push_back(bigObject(i, kVertices));
    std::string all;
    for (const std::string& o : objects) all += o;
    const std::string text = document(kMaterial, all);
    // If the objects were made smaller, the document could fall below the size for reading on
    // several threads and the test would pass without testing it.
    ASSERT_GT(text.size(), size_t{1} << 20);
    const Mqo mqo(text);
    // Checked before the loop, which uses the index both for the objects read and for the texts
    // they came from.
    ASSERT_EQ(mqo.objects().size(), static_cast<size_t>(kObjects));
    for (int i = 0; i < kObjects; ++i) {
        const Mqo alone(document(kMaterial, objects[i]));
        // The object is put into a document of its own, with the scene and materials of the large
        // one, so that both sides can be compared as text. The order is checked too, since object
        // i must match text i.
        EXPECT_EQ(Mqo(mqo.scene(), mqo.materials(), {mqo.objects()[i]}, {}).toString(), alone.toString()) << i;
    }

    // Faults in objects 5 and 17, or in a chunk after every object: the first one is named.
    auto lineOf = [](const std::string& t, size_t at) { return 1 + std::count(t.begin(), t.begin() + at, '\n'); };
    struct Case {
        const char* name;
        // Numbers of the objects to damage. A `second` equal to `kObjects` matches no object in
        // the loop and stands for a fault behind the last one.
        int first, second;
    };
    // In both cases the later fault may be met first by another thread. The reader still has to
    // report the earlier one, so the message must not depend on which thread finishes first.
    for (const Case& c : {Case{"two bad objects", 5, 17}, Case{"a bad object before a bad chunk", 17, kObjects}}) {
        std::string faulty = kHeader + kScene + kMaterial;
        size_t at = 0;
        for (int i = 0; i < kObjects; ++i) {
            const bool bad = i == c.first || i == c.second;
            std::string o = objects[i];
            // Damages the first vertex of the object, whose line ends in ` 0.25 -0.5`, by putting
            // the unknown word `pos)` where its z value stands.
            if (bad) o.replace(o.find(" 0.25 -0.5\r\n"), 11, " 0.25 pos)\r\n");
            // Has to be taken before the object is appended: `faulty.size()` is then the place
            // where the object will start, and the position inside the object is added to it.
            if (i == c.first) at = faulty.size() + o.find("pos)");
            faulty += o;
        }
        // The stray `3` between the last object and `Eof` is an error on its own, as the failure
        // cases show, but here an earlier object is bad and its message has to win.
        faulty += c.second == kObjects ? "3\r\nEof\r\n" : "Eof\r\n";
        EXPECT_EQ(parseError(faulty),
                  "unknown token: pos) in object \"o" + std::to_string(c.first) + "\" at line " + std::to_string(lineOf(faulty, at)))
            << c.name;
    }

    // Binary vertices may hold a closing brace and a quote: the objects still read whole.
    const std::string braces = "}}}\"{\"}}}}}}";
    std::string binary = kHeader + kScene + kMaterial + objects[0] + "Object \"b\" {\r\n\tBVertex 1 {\r\n\t\tVector 1 [12]\r\n" +
                         braces + "\r\n\t}\r\n}\r\n" + objects[1] + "Eof\r\n";
    std::string padded = binary;
    // Inserted before the last five bytes, which are `Eof` and its line break, so the objects stay
    // in order. They are there for size: two text objects and the binary one would be too short to
    // be read on several threads.
    for (int i = 2; i < kObjects; ++i) padded.insert(padded.size() - 5, objects[i]);
    const Mqo withBinary(padded);
    ASSERT_EQ(withBinary.objects().size(), static_cast<size_t>(kObjects + 1));
    EXPECT_EQ(withBinary.objects()[1].name, "b");
    ASSERT_EQ(withBinary.objects()[1].vertex.size(), 1u);
    // Compared as bytes, because the values are not meant as numbers and the test is that all
    // twelve bytes arrive unchanged.
    EXPECT_EQ(std::memcmp(&withBinary.objects()[1].vertex[0], braces.data(), 12), 0);
    // The object right behind the binary one has its full number of vertices, so the end of the
    // binary object was found correctly.
    EXPECT_EQ(withBinary.objects()[2].vertex.size(), static_cast<size_t>(kVertices));
}

// Large vertex and face chunks are cut at line starts into pieces read on several threads.
// Read with every line a piece of its own, each document below gives what the serial reading
// gives, records or message; where the cut rule cannot stand for a piece, its chunk's object
// is read whole again, and `pieced` says how many chunks were read in pieces.
TEST(MqoReader, ChunksReadInPiecesAsTheyReadWhole) {
    const std::string v4 = "\tvertex 4 {\r\n\t\t0 0 0\r\n\t\t1 0 0\r\n\t\t-1 1 0\r\n\t\t0 -1.5 2\r\n\t}\r\n";
    const auto object = [](const std::string& body) { return "Object \"o\" {\r\n" + body + "}\r\n"; };
    // The announced count is given apart from the lines, so a case can announce more or fewer
    // faces than it writes.
    const auto faces = [](int n, const std::string& lines) {
        return "\tface " + std::to_string(n) + " {\r\n" + lines + "\t}\r\n";
    };
    // Two ordinary faces, each on its own line; the second has an unknown item, which does not
    // keep the chunk from being cut.
    const std::string two = "\t\t3 V(0 1 2) M(0) UV(0 0 1 0 1 1)\r\n\t\t4 V(0 1 2 3) M(0) CRS(1 0 1 0)\r\n";
    struct Case {
        const char* name;
        std::string objects;
        // Counts chunks, not pieces: an object with a vertex and a face chunk gives 2. It is 0
        // where the object was read whole again, even if one of its chunks could have been cut.
        size_t pieced;
        std::string message = "";  // the serial reading's, "" where the document reads
    };
    // A cut stands only if each piece begins with an entry. A line holding just `M(0)` belongs to
    // the face before it and does no harm, but `2) M(0)` starts with a number like a new face
    // would, so the object is read whole. A fault inside a cut chunk or behind it also leads to a
    // whole reading, which gives the message its usual text and line.
    const Case cases[] = {
        {"one entry per line", object(v4 + faces(2, two)), 2},
        {"two objects, LF line ends", object("\tvertex 2 {\n 0 0 0\n 1 1 1\n }\n\tface 1 {\n 2 V(0 1)\n }\n") + object(v4), 3},
        {"a vertex over two lines", object("\tvertex 2 {\r\n\t\t0 0\r\n\t\t0 1 1\r\n\t\t1\r\n\t}\r\n"), 0},
        {"a vertex over two lines, the second not a number", object("\tvertex 1 {\r\n\t\t0 0\r\n\t\tx\r\n\t}\r\n"), 0,
         "unknown token: x in object \"o\" at line 19"},
        {"a face over two lines, the second starting with a number",
         object(v4 + faces(2, "\t\t3 V(0 1\r\n2) M(0)\r\n" + two.substr(two.find("\t\t4")))), 0},
        {"a face's item on a line of its own", object(v4 + faces(2, "\t\t3 V(0 1 2)\r\n\t\tM(0)\r\n\t\t3 V(1 2 3)\r\n")), 2},
        {"two faces on one line", object(v4 + faces(2, "\t\t3 V(0 1 2) 3 V(1 2 3)\r\n")), 0},
        {"a corner count that is no integer", object(v4 + faces(2, "\t\t3.0 V(0 1 2)\r\n\t\t3 V(1 2 3)\r\n")), 0},
        {"a string over lines in an unknown item",
         object(v4 + faces(2, "\t\t3 V(0 1 2) X(\"a\r\n3 V(0 1 2)\r\n\") M(0)\r\n\t\t3 V(1 2 3)\r\n")), 0},
        {"closing braces in a string and a character", object(v4 + faces(1, "\t\t3 V(0 1 2) X(\"}\" \x81})\r\n")), 2},
        {"an opening brace in an unknown item", object(v4 + faces(1, "\t\t3 V(0 1 2) X({)\r\n")), 0},
        {"the closing brace after the last face", object(v4 + "\tface 1 {\r\n\t\t3 V(0 1 2) }\r\n"), 2},
        {"a second vertex chunk", object(v4 + "\tvertex 1 {\r\n\t\t5 5 5\r\n\t}\r\n" + faces(1, "\t\t3 V(0 1 2)\r\n")), 0},
        {"a binary vertex chunk after a vertex chunk",
         object(v4 + "\tBVertex 1 {\r\n\t\tVector 1 [12]\r\n" + std::string(12, '\x01') + "\r\n\t}\r\n"), 0},
        {"an empty face chunk that announces faces", object(v4 + "\tface 3 {\r\n\t}\r\n"), 0},
        {"fewer vertices than announced", object("\tvertex 3 {\r\n\t\t0 0 0\r\n\t\t1 1 1\r\n\t}\r\n"), 0,
         "syntax error: } in object \"o\" at line 20"},
        {"more faces than written", object(v4 + faces(3, two)), 0,
         "unexpected end of input in object \"o\" at line 29"},
        {"a bad token in a vertex", object("\tvertex 2 {\r\n\t\t0 0 0\r\n\t\t1 pos) 1\r\n\t}\r\n"), 0,
         "unknown token: pos) in object \"o\" at line 19"},
        {"a bad token in a face", object(v4 + faces(2, "\t\t3 V(0 1 2)\r\n\t\t3 V(1 2 ))\r\n")), 0,
         "syntax error: ) in object \"o\" at line 25"},
        {"a fault after the chunks", object(v4 + faces(2, two) + "\tfacet }\r\n"), 0,
         "syntax error: } in object \"o\" at line 27"},
    };
    for (const Case& c : cases) {
        const std::string text = document(kMaterial, c.objects);
        // Both string encodings are tried because they differ in which bytes belong to one
        // character: 0x81 followed by a closing brace is a single character in code page 932.
        for (const MqoStrings strings : {MqoStrings::Utf8, MqoStrings::CodePage932}) {
            // The records, or the message.
            const auto reading = [&](const MqoSpread& spread) {
                try {
                    // The prefix keeps the two kinds of result apart, so records can never be
                    // taken for a message. The records are compared as bytes, which also covers
                    // differences that the written text would round away.
                    return "read " + recordBytes(Mqo(text, strings, spread));
                } catch (const Error& e) {
                    return std::string(e.what());
                }
            };
            // Set back for each encoding, so the number checked below comes from this reading
            // alone.
            size_t pieced = 0;
            // With both sizes at the largest value no document reaches them, and the reading stays
            // serial. This is the reference for the reading in pieces.
            const std::string serial = reading(MqoSpread{SIZE_MAX, SIZE_MAX});
            // The serial result is checked against the table first. Otherwise a fault common to
            // both ways of reading would pass as agreement.
            EXPECT_EQ(serial.substr(0, 5) == "read " ? "" : serial, c.message) << c.name;
            // Zero for both sizes and a piece size of 1 lets even these tiny chunks be cut at each
            // line. The comparison is made inside `EXPECT_TRUE`, so a failure prints the case's
            // name and not the raw record bytes.
            EXPECT_TRUE(reading(MqoSpread{0, 0, 1, &pieced}) == serial) << c.name;
            // Equal records alone would not show that anything was cut; this number proves that
            // the pieces were used where they should be, and given up where they should not.
            EXPECT_EQ(pieced, c.pieced) << c.name;
        }
    }

    // With the converter's sizes: a chunk of megabytes in pieces of a quarter megabyte and
    // more, each with its first and last line at a cut.
    size_t pieced = 0;
    // One object with 60000 vertices and as many faces, so both of its chunks are long enough to
    // be cut at the default sizes.
    const std::string large = document(kMaterial, bigObject(0, 60000));
    ASSERT_GT(large.size(), size_t{4} << 20);
    // The left side sets nothing but the counter and keeps the default sizes, the right side reads
    // serially. Both use code page 932, so the way of reading is the one difference between them.
    EXPECT_TRUE(recordBytes(Mqo(large, MqoStrings::CodePage932, MqoSpread{.chunksInPieces = &pieced})) ==
                recordBytes(Mqo(large, MqoStrings::CodePage932, MqoSpread{SIZE_MAX, SIZE_MAX})));
    // The vertex chunk and the face chunk. A smaller number would mean that the default sizes no
    // longer cut this document and the comparison above had tested the serial way twice.
    EXPECT_EQ(pieced, 2u);
}
