// The motion document: tokens, the reader's cases and messages, the writer's text, and
// reading back what the writer wrote.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "reading/mkm.h"

using namespace moriva;

namespace {

// Checks the motion text format from both ends, mostly by exact comparison. Small builders put
// together documents as strings, a lexer test pins the token codes, and two case tables feed whole
// documents to Mkm, one expecting a given error and the other inspecting the records read. The
// writer tests go the other way, from hand-built MkmMotion records to exact text, and the round
// trip joins both directions. The builders and the expected texts spell out spacing, field order
// and line ends, so a change to the format has to be made in them as well.
const std::string kHeader = "Mikoto Motion Ver 2\r\n";

// The kind and the keys go in unchecked, so a caller can build a broken track by passing broken
// key lines. The member is "rot" for a Vector track too; the reader takes it as plain text.
std::string track(const char* kind, const char* name, const std::string& keys) {
    return std::string("\t") + kind + " {\r\n\t\tname = \"" + name + "\"\r\n\t\tclass = \"Bone\"\r\n\t\tmember = \"rot\"\r\n" +
           "\t\tcurve = \"linear\"\r\n" + keys + "\t}\r\n";
}
// A key is a frame number, then its coordinates in parentheses. Coordinates carry a decimal point
// because the reader wants FLOAT tokens there: "(1 2 3)" is refused in the failure table.
const std::string kVectorKeys = "\t\t0 (0.810646 1.252165 -0.223438)\r\n\t\t29 (2.609116 12.340689 -2.022558)\r\n";
// Four coordinates in the order x, y, z, w: the first key reads back with w = 0.707107, the second
// with y = 1.
const std::string kQuaternionKeys = "\t\t0 (0.707107 0.000000 0.000000 0.707107)\r\n\t\t29 (0.0 1.0 0.0 0.0)\r\n";

// Name, endframe and loop stand in the one order the reader accepts. An empty tracks string gives
// a valid motion without tracks.
std::string motion(const std::string& tracks, const char* name = "walk", int endframe = 30, int loop = 1) {
    return "Motion {\r\n\tname = \"" + std::string(name) + "\"\r\n\tendframe = " + std::to_string(endframe) +
           "\r\n\tloop = " + std::to_string(loop) + "\r\n" + tracks + "}\r\n";
}
// A motion that holds other motions before its own tracks.
std::string group(const char* name, const std::string& motions, const std::string& tracks = "") {
    // The end frame 61 differs from the 60 given to the motion inside the group test, so a mix-up
    // of the two levels shows in the values.
    return "Motion {\r\n\tname = \"" + std::string(name) + "\"\r\n\tendframe = 61\r\n\tloop = 0\r\n" + motions +
           tracks + "}\r\n";
}
// The line break after Eof matters: a document whose last bytes are "Eof" fails with "unexpected
// end of input". Callers replace the end to test this.
std::string document(const std::string& motions, const std::string& end = "Eof\r\n") {
    return kHeader + motions + end;
}

// Turns the outcome into text, so that a document which parses against expectation shows up as
// "(parsed)" in the failed comparison. Exceptions that are not an Error pass through.
std::string parseError(const std::string& text) {
    try {
        // The object needs its name: "Mkm(text);" would declare a new variable called text instead
        // of parsing the parameter.
        Mkm mkm(text);
    } catch (const Error& e) {
        return e.what();
    }
    return "(parsed)";
}

}  // namespace

// Punctuation comes back as its own character code, while words and literals have codes of their
// own. The words INTEGER, FLOAT and STRING get the same codes as real literals, which is why the
// reader later accepts "endframe = INTEGER".
TEST(MkmLexicalAnalyzer, Tokens) {
    using T = MkmToken;
    MkmLexicalAnalyzer lex("name = \"a\" 10 (1.5 -2) {} INTEGER FLOAT STRING Eof\n");
    // The text of a string token comes without its quotes, and a minus sign belongs to the number:
    // "-2" is one INTEGER token.
    const std::pair<int32_t, std::string> expected[] = {
        {T::name, "name"}, {'=', "="}, {T::STRING, "a"}, {T::INTEGER, "10"}, {'(', "("}, {T::FLOAT, "1.5"},
        {T::INTEGER, "-2"}, {')', ")"}, {'{', "{"}, {'}', "}"}, {T::INTEGER, "INTEGER"}, {T::FLOAT, "FLOAT"},
        {T::STRING, "STRING"}, {T::Eof, "Eof"}};
    for (const auto& [code, text] : expected) {
        // nextToken() has to run before text(), which gives the spelling of the token just read.
        EXPECT_EQ(lex.nextToken(), code) << text;
        EXPECT_EQ(lex.text(), text);
    }
    // The number itself is pinned because it appears in messages: a track whose class is missing
    // reports "syntax error: 211 member".
    EXPECT_EQ(T::klass, 211);
}

namespace {

// `levels` motions, each inside the one before, the innermost with a track.
std::string deepNest(int levels) {
    std::string text = motion(track("Quaternion", "B", kQuaternionKeys), "leaf");
    // Starts at 1 because the leaf counts as a level. deepNest(17) wraps the leaf in 16 groups,
    // one level more than the reader's limit of 16.
    for (int i = 1; i < levels; ++i) text = group("level", text);
    return text;
}

}  // namespace

TEST(MkmReader, Failures) {
    struct Case {
        const char* name;
        std::string text;
        // A syntax error names the token code expected, then the text found. "61 walk" means '='
        // (character code 61) was wanted and the string walk came; 123 is '{' and 40 is '('.
        std::string message;
        bool syntaxError;  // thrown as SyntaxError
    };
    // A complete motion, so that the cases using it can fail over nothing but the way the document
    // ends.
    const std::string oneMotion = motion(track("Vector", "j", kVectorKeys));
    // The syntaxError flag separates two kinds of failure. A known token in the wrong place is a
    // SyntaxError: with three quaternion coordinates, the ')' arrives where the fourth FLOAT is
    // due. Unknown words, an unsupported version, unclosed strings, early ends and too much
    // nesting are plain Errors. Version 3 has the right token with the wrong value, so it is a
    // plain Error, while 2.0 is already the wrong token.
    const Case cases[] = {
        {"version 3", "Mikoto Motion Ver 3\r\nEof\r\n", "not supported file", false},
        {"version written 2.0", "Mikoto Motion Ver 2.0\r\nEof\r\n", "syntax error: 200 2.0", true},
        {"integer coordinates", document(motion(track("Vector", "j", "\t\t10 (1 2 3)\r\n"))), "syntax error: 201 1", true},
        {"too few quaternion coordinates",
         document(motion(track("Quaternion", "b", "\t\t10 (1.0 2.0 3.0)\r\n"))), "syntax error: 201 )", true},
        {"a field without its =", document("Motion {\r\n\tname \"walk\"\r\n"), "syntax error: 61 walk", true},
        {"fields out of order", document("Motion {\r\n\tendframe = 30\r\n"), "syntax error: 206 endframe", true},
        {"a motion without its brace", document("Motion\r\n\tname = \"w\"\r\n"), "syntax error: 123 name", true},
        {"a track without its brace", document(motion("\tVector\r\n\t\tname = \"j\"\r\n")), "syntax error: 123 name",
         true},
        {"a key without its parenthesis", document(motion(track("Vector", "j", "\t\t10 1.0 2.0 3.0)\r\n"))),
         "syntax error: 40 1.0", true},
        {"a track field missing",
         document(motion("\tVector {\r\n\t\tname = \"j\"\r\n\t\tmember = \"pos\"\r\n")), "syntax error: 211 member",
         true},
        {"not a motion header", "Mikoto Scene Ver 1\r\n", "unknown token: Scene", false},
        {"unknown word", document(motion("\tKeys {\r\n")), "unknown token: Keys", false},
        {"Eof as the very last bytes", document(oneMotion, "Eof"), "unexpected end of input", false},
        {"nothing after the last brace", document(oneMotion, ""), "unexpected end of input", false},
        {"cut after a number", kHeader + "Motion {\r\n\tname = \"w\"\r\n\tendframe = 3", "unexpected end of input",
         false},
        {"empty document", "", "unexpected end of input", false},
        {"unclosed string", document("Motion {\r\n\tname = \"walk\r\n}\r\n"), "unterminated string", false},
        {"a group's motion cut short", document(group("outer", "Motion {\r\n\tname = \"in\"\r\n}\r\n")),
         "syntax error: 207 }", true},
        {"motions nested too deep", document(deepNest(17)), "motions nested deeper than 16", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseError(c.text), c.message) << c.name;
        bool syntax = false;
        // Parses a second time because parseError keeps the message and loses the exception's
        // type.
        try {
            Mkm mkm(c.text);
        } catch (const SyntaxError&) {
            // This handler has to stand before the one for Error: handlers are tried in order, and
            // the general one would also take a SyntaxError.
            syntax = true;
        } catch (const Error&) {
        }
        EXPECT_EQ(syntax, c.syntaxError) << c.name;
    }
}

TEST(MkmReader, Documents) {
    struct Case {
        const char* name;
        std::string text;
        std::function<void(const Mkm&)> check;
    };
    const Case cases[] = {
        {"a Vector track then two Quaternion tracks",
         document(motion(track("Vector", "j_Body", kVectorKeys) + track("Quaternion", "Body", kQuaternionKeys) +
                         track("Quaternion", "Leg", kQuaternionKeys))),
         [](const Mkm& m) {
             // ASSERT returns from this lambda alone. It keeps [0] from being reached on an empty
             // list, and the remaining cases still run.
             ASSERT_EQ(m.motions().size(), 1u);
             const MkmMotion& mo = m.motions()[0];
             EXPECT_EQ(mo.name, "walk");
             EXPECT_EQ(mo.endframe, 30);
             EXPECT_EQ(mo.loop, 1);
             // The index is the track's position among all tracks of the motion, counted over both
             // kinds: here the Vector track has 0 and the Quaternion tracks 1 and 2. The writer
             // relies on it to restore the order.
             EXPECT_EQ(mo.vectorTrack.index, 0);
             EXPECT_EQ(mo.vectorTrack.name, "j_Body");
             EXPECT_EQ(mo.vectorTrack.klass, "Bone");
             EXPECT_EQ(mo.vectorTrack.member, "rot");
             EXPECT_EQ(mo.vectorTrack.curve, "linear");
             ASSERT_EQ(mo.vectorTrack.keys.size(), 2u);
             EXPECT_EQ(mo.vectorTrack.keys[1].frame, 29);
             EXPECT_FLOAT_EQ(mo.vectorTrack.keys[1].y, 12.340689f);
             EXPECT_FLOAT_EQ(mo.vectorTrack.keys[0].z, -0.223438f);
             ASSERT_EQ(mo.quaternionTracks.size(), 2u);
             EXPECT_EQ(mo.quaternionTracks[0].index, 1);
             EXPECT_EQ(mo.quaternionTracks[1].index, 2);
             EXPECT_EQ(mo.quaternionTracks[1].name, "Leg");
             ASSERT_EQ(mo.quaternionTracks[0].keys.size(), 2u);
             EXPECT_FLOAT_EQ(mo.quaternionTracks[0].keys[0].w, 0.707107f);
             EXPECT_FLOAT_EQ(mo.quaternionTracks[0].keys[1].y, 1.0f);
         }},
        {"the Vector track second",
         document(motion(track("Quaternion", "Body", kQuaternionKeys) + track("Vector", "j", kVectorKeys))),
         [](const Mkm& m) {
             EXPECT_EQ(m.motions()[0].vectorTrack.index, 1);
             EXPECT_EQ(m.motions()[0].quaternionTracks.at(0).index, 0);
         }},
        {"a motion without tracks, and several motions",
         document(motion("", "idle", 1, 0) + motion(track("Quaternion", "B", kQuaternionKeys), "run")),
         [](const Mkm& m) {
             ASSERT_EQ(m.motions().size(), 2u);
             EXPECT_EQ(m.motions()[0].name, "idle");
             // At the top level a motion without tracks is kept, unlike an empty one inside a
             // group.
             EXPECT_TRUE(m.motions()[0].quaternionTracks.empty());
             EXPECT_TRUE(m.motions()[0].vectorTrack.keys.empty());
             EXPECT_EQ(m.motions()[1].name, "run");
             EXPECT_EQ(m.motions()[1].quaternionTracks.size(), 1u);
         }},
        {"a track without keys", document(motion(track("Quaternion", "B", ""))),
         [](const Mkm& m) { EXPECT_TRUE(m.motions()[0].quaternionTracks.at(0).keys.empty()); }},
        {"a second Vector track takes over the texts and adds its keys",
         document(motion(track("Vector", "first", kVectorKeys) + track("Quaternion", "B", kQuaternionKeys) +
                         track("Vector", "second", "\t\t5 (1.0 2.0 3.0)\r\n"))),
         [](const Mkm& m) {
             const MkmVectorTrack& v = m.motions()[0].vectorTrack;
             // A motion has a single Vector record, so the later track overwrites index and texts:
             // first is 0, B is 1, second is 2. The keys are appended instead, giving 2 + 1 = 3.
             EXPECT_EQ(v.index, 2);
             EXPECT_EQ(v.name, "second");
             ASSERT_EQ(v.keys.size(), 3u);
             // Keys stay in reading order and are not sorted: frame 5 follows frame 29.
             EXPECT_EQ(v.keys[2].frame, 5);
         }},
        {"the word INTEGER reads as the integer 0",
         document("Motion {\r\n\tname = \"w\"\r\n\tendframe = INTEGER\r\n\tloop = 7\r\n}\r\n"),
         [](const Mkm& m) {
             // The word has the INTEGER code but no digits, and its value comes out as 0. The loop
             // of 7 shows that reading goes on normally and that loop is not limited to 0 and 1.
             EXPECT_EQ(m.motions()[0].endframe, 0);
             EXPECT_EQ(m.motions()[0].loop, 7);
         }},
        {"a group: the motion it holds, not the group's own tracks",
         document(group("normal1",
                        motion(track("Vector", "j_Body", kVectorKeys) + track("Quaternion", "Body", kQuaternionKeys) +
                                   track("Quaternion", "Leg", kQuaternionKeys),
                               "dsan.mqo", 60, 0),
                        track("Vector", "dsan.mqo", kVectorKeys) + track("Quaternion", "dsan.mqo", kQuaternionKeys)) +
                  motion(track("Quaternion", "Body", kQuaternionKeys), "flat")),
         [](const Mkm& m) {
             // The group leaves no record of its own: the two motions are the one it holds and the
             // flat one after it.
             ASSERT_EQ(m.motions().size(), 2u);
             const MkmMotion& inner = m.motions()[0];
             EXPECT_EQ(inner.name, "dsan.mqo");
             EXPECT_EQ(inner.endframe, 60);
             EXPECT_EQ(inner.vectorTrack.name, "j_Body");
             // Two keys, not four: the group's own Vector track, read after the inner motion, must
             // not add its keys to it.
             EXPECT_EQ(inner.vectorTrack.keys.size(), 2u);
             ASSERT_EQ(inner.quaternionTracks.size(), 2u);
             EXPECT_EQ(inner.quaternionTracks[1].name, "Leg");
             EXPECT_EQ(inner.quaternionTracks[1].index, 2);
             EXPECT_EQ(m.motions()[1].name, "flat");
         }},
        {"nested motions in depth-first order; an empty one inside a group is dropped",
         document(group("outer",
                        group("a", motion(track("Quaternion", "B", kQuaternionKeys), "a1")) + motion("", "empty") +
                            motion(track("Quaternion", "B", kQuaternionKeys), "b")) +
                  motion(track("Quaternion", "B", kQuaternionKeys), "c")),
         [](const Mkm& m) {
             std::vector<std::string> names;
             for (const MkmMotion& motion : m.motions()) names.push_back(motion.name);
             // Neither outer nor a appears, since groups give no record. The order is that of the
             // text: a1 from inside a, then b, then c after the group.
             EXPECT_EQ(names, (std::vector<std::string>{"a1", "b", "c"}));
         }},
        {"no motions at all", document(""), [](const Mkm& m) { EXPECT_TRUE(m.motions().empty()); }},
        {"the key frame is taken from whatever token stands there",
         document(motion(track("Vector", "j", "\t\t12.9 (1.0 2.0 3.0)\r\n\t\t\"7\" (1.0 2.0 3.0)\r\n"))),
         [](const Mkm& m) {
             const auto& keys = m.motions()[0].vectorTrack.keys;
             ASSERT_EQ(keys.size(), 2u);
             // 12.9 is cut to 12, not rounded, and the string "7" gives 7. The frame position is
             // thus looser than the coordinates, which must be FLOAT tokens.
             EXPECT_EQ(keys[0].frame, 12);
             EXPECT_EQ(keys[1].frame, 7);
         }},
        {"nothing after Eof is read", document(motion(""), "Eof\r\n\"unclosed"),
         [](const Mkm& m) { EXPECT_EQ(m.motions().size(), 1u); }},
    };
    for (const Case& c : cases) {
        // The check lambdas do not know their case, so the trace puts its name on their failures.
        SCOPED_TRACE(c.name);
        try {
            const Mkm mkm(c.text);
            c.check(mkm);
        } catch (const Error& e) {
            // Catching here turns an unexpected error into one failure and lets the later cases
            // run.
            ADD_FAILURE() << "failed with: " << e.what();
        }
    }
}

// ---- writer ----------------------------------------------------------------------------

namespace {

MkmQuaternionTrack quaternionTrack(int32_t index, std::string name) {
    MkmQuaternionTrack t;
    t.index = index;
    t.name = std::move(name);
    t.klass = "Bone";
    t.member = "rot";
    t.curve = "linear";
    // Frame, then x, y, z, w. The values are exact in binary and need at most three decimals, so
    // the six written digits can be compared as text.
    t.keys = {{0, 0, 0, 0, 1}, {29, 0.5f, -0.5f, 0.25f, 0.625f}};
    return t;
}

MkmMotion sampleMotion(int32_t vectorIndex) {
    MkmMotion m;
    m.name = "walk";
    m.endframe = 30;
    m.loop = 1;
    m.vectorTrack.index = vectorIndex;
    m.vectorTrack.name = "j_Body";
    // Class, member and curve differ from those of the Quaternion tracks, so texts written to the
    // wrong track would show.
    m.vectorTrack.klass = "Locate";
    m.vectorTrack.member = "pos";
    m.vectorTrack.curve = "spline";
    m.vectorTrack.keys = {{0, 1, 2, 3}, {29, -0.5f, 0.25f, 100}};
    // Here i runs over all positions and q counts the Quaternion tracks made; the Vector track's
    // position is skipped. With vectorIndex 1, bone0 gets index 0 and bone1 gets index 2.
    for (int32_t i = 0, q = 0; q < 2; ++i)
        if (i != vectorIndex) m.quaternionTracks.push_back(quaternionTrack(i, "bone" + std::to_string(q++)));
    return m;
}

// The exact text of sampleMotion's Vector track; the two have to be changed together. Numbers are
// written with six decimals.
const std::string kVectorText =
    "\tVector {\r\n\t\tname = \"j_Body\"\r\n\t\tclass = \"Locate\"\r\n\t\tmember = \"pos\"\r\n\t\tcurve = \"spline\"\r\n"
    "\t\t0 (1.000000 2.000000 3.000000)\r\n\t\t29 (-0.500000 0.250000 100.000000)\r\n\t}\r\n";
std::string quaternionText(const char* name) {
    return std::string("\tQuaternion {\r\n\t\tname = \"") + name +
           "\"\r\n\t\tclass = \"Bone\"\r\n\t\tmember = \"rot\"\r\n\t\tcurve = \"linear\"\r\n"
           "\t\t0 (0.000000 0.000000 0.000000 1.000000)\r\n\t\t29 (0.500000 -0.500000 0.250000 0.625000)\r\n\t}\r\n";
}
// Leaves the brace open: the tests append the tracks and then the closing "}".
const std::string kMotionHead = "Motion {\r\n\tname = \"walk\"\r\n\tendframe = 30\r\n\tloop = 1\r\n";

}  // namespace

TEST(MkmWriter, TracksInIndexOrder) {
    struct Case {
        const char* name;
        int32_t vectorIndex;
        std::string tracks;
    };
    // The records keep the Vector track apart from the Quaternion tracks, so the index values
    // alone decide where it lands in the text.
    const Case cases[] = {
        {"Vector first", 0, kVectorText + quaternionText("bone0") + quaternionText("bone1")},
        {"Vector second", 1, quaternionText("bone0") + kVectorText + quaternionText("bone1")},
        {"Vector last", 2, quaternionText("bone0") + quaternionText("bone1") + kVectorText},
    };
    for (const Case& c : cases) {
        const Mkm mkm({sampleMotion(c.vectorIndex)});
        const std::string expected = "Mikoto Motion Ver 2\r\n" + kMotionHead + c.tracks + "}\r\nEof\r\n";
        EXPECT_EQ(mkm.toString(), expected) << c.name;
        EXPECT_EQ(toString(mkm), expected) << c.name;
    }
}

TEST(MkmWriter, PositionsWithoutTheirTrack) {
    // No Quaternion track has index 1: the first one stands in for it.
    MkmMotion gap = sampleMotion(0);
    // Three tracks give positions 0, 1 and 2. Position 0 is the Vector track, 1 has no owner and
    // takes bone0, and 2 is bone0 by its own index. Index 3 lies past the last position, so bone1
    // is not written.
    gap.quaternionTracks[0].index = 2;
    gap.quaternionTracks[1].index = 3;
    EXPECT_EQ(toString(Mkm({gap})), "Mikoto Motion Ver 2\r\n" + kMotionHead + kVectorText + quaternionText("bone0") +
                                        quaternionText("bone0") + "}\r\nEof\r\n");

    // A motion of no tracks writes its (empty) Vector track at position 0.
    MkmMotion empty;
    empty.name = "idle";
    EXPECT_EQ(toString(Mkm({empty})),
              "Mikoto Motion Ver 2\r\nMotion {\r\n\tname = \"idle\"\r\n\tendframe = 0\r\n\tloop = 0\r\n"
              "\tVector {\r\n\t\tname = \"\"\r\n\t\tclass = \"\"\r\n\t\tmember = \"\"\r\n\t\tcurve = \"\"\r\n\t}\r\n"
              "}\r\nEof\r\n");

    // Without any Quaternion track nothing stands in for a position the Vector track misses.
    MkmMotion lone = sampleMotion(0);
    lone.quaternionTracks.clear();
    // One track means one position, 0. The Vector track claims 1 and there is no Quaternion track
    // to stand in, so the motion is written with no tracks.
    lone.vectorTrack.index = 1;
    EXPECT_EQ(toString(Mkm({lone})), "Mikoto Motion Ver 2\r\n" + kMotionHead + "}\r\nEof\r\n");

    // The vector type is spelled out because Mkm can also be built from text, and bare braces
    // would not say which is meant.
    EXPECT_EQ(toString(Mkm(std::vector<MkmMotion>{})), "Mikoto Motion Ver 2\r\nEof\r\n");
}

TEST(MkmRoundTrip, WrittenDocumentsReadBackToTheSameRecords) {
    // A fixed seed, so a failure comes back on the next run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> any(-100, 100);
    std::vector<MkmMotion> motions;
    for (int n = 0; n < 3; ++n) {
        MkmMotion m;
        m.name = "motion[" + std::to_string(n) + "]";
        m.endframe = 60 + n;
        m.loop = n % 2;
        // Gives 1, 5 and 9 tracks with the Vector track at 0, 1 and 2, so the motions hold 0, 4
        // and 8 Quaternion tracks.
        const int32_t tracks = 1 + 4 * n;
        m.vectorTrack.index = n % tracks;
        m.vectorTrack.name = "j_root";
        m.vectorTrack.klass = "Locate";
        m.vectorTrack.member = "pos";
        m.vectorTrack.curve = "linear";
        for (int32_t frame = 0; frame < m.endframe; frame += 7)
            m.vectorTrack.keys.push_back({frame, any(random), any(random), any(random)});
        for (int32_t i = 0; i < tracks; ++i) {
            // The other positions are filled without gaps. A gap would make the writer repeat the
            // first Quaternion track, and the records would not read back the same.
            if (i == m.vectorTrack.index) continue;
            MkmQuaternionTrack& t = m.quaternionTracks.emplace_back();
            t.index = i;
            // Bytes above 0x7F have to pass through writer and lexer unchanged.
            t.name = "\xE9\xAA\xA8" + std::to_string(i);
            t.klass = "Bone";
            t.member = "rot";
            t.curve = "spline";
            for (int32_t frame = 0; frame < m.endframe; frame += 10)
                t.keys.push_back({frame, any(random), any(random), any(random), any(random)});
        }
        motions.push_back(m);
    }
    const Mkm original(motions);
    const std::string written = original.toString();
    const Mkm reread(written);
    ASSERT_EQ(reread.motions().size(), motions.size());
    // Half of the last written decimal, plus float rounding at the largest magnitude of 100:
    // 0.0000005 + 0.000012 = 0.0000125. A wider range for the random values needs a wider
    // tolerance.
    const float tolerance = 0.5e-6f + 100 * 1.2e-7f;
    for (size_t n = 0; n < motions.size(); ++n) {
        const MkmMotion &a = motions[n], &b = reread.motions()[n];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.endframe, b.endframe);
        EXPECT_EQ(a.loop, b.loop);
        EXPECT_EQ(a.vectorTrack.index, b.vectorTrack.index);
        EXPECT_EQ(a.vectorTrack.name, b.vectorTrack.name);
        EXPECT_EQ(a.vectorTrack.curve, b.vectorTrack.curve);
        ASSERT_EQ(a.vectorTrack.keys.size(), b.vectorTrack.keys.size());
        for (size_t k = 0; k < a.vectorTrack.keys.size(); ++k) {
            // Frames are written as integers and must match exactly; the tolerance is for
            // coordinates.
            EXPECT_EQ(a.vectorTrack.keys[k].frame, b.vectorTrack.keys[k].frame);
            EXPECT_NEAR(a.vectorTrack.keys[k].x, b.vectorTrack.keys[k].x, tolerance);
            EXPECT_NEAR(a.vectorTrack.keys[k].z, b.vectorTrack.keys[k].z, tolerance);
        }
        ASSERT_EQ(a.quaternionTracks.size(), b.quaternionTracks.size());
        for (size_t t = 0; t < a.quaternionTracks.size(); ++t) {
            const MkmQuaternionTrack &p = a.quaternionTracks[t], &q = b.quaternionTracks[t];
            EXPECT_EQ(p.index, q.index);
            EXPECT_EQ(p.name, q.name);
            EXPECT_EQ(p.klass, q.klass);
            EXPECT_EQ(p.member, q.member);
            ASSERT_EQ(p.keys.size(), q.keys.size());
            for (size_t k = 0; k < p.keys.size(); ++k) {
                EXPECT_EQ(p.keys[k].frame, q.keys[k].frame);
                EXPECT_NEAR(p.keys[k].x, q.keys[k].x, tolerance);
                EXPECT_NEAR(p.keys[k].y, q.keys[k].y, tolerance);
                EXPECT_NEAR(p.keys[k].z, q.keys[k].z, tolerance);
                EXPECT_NEAR(p.keys[k].w, q.keys[k].w, tolerance);
            }
        }
    }
    // Compared without tolerance: once the values have been rounded to six decimals, another
    // reading and writing must give the same digits.
    EXPECT_EQ(reread.toString(), written);
}
