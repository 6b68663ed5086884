#include "reading/mkm.h"

#include <utility>

namespace moriva {

SyntaxError::SyntaxError(int32_t expected, std::string_view found)
    : Error("syntax error: " + std::to_string(expected) + " " + std::string(found)) {}

// ---- tokenizer -------------------------------------------------------------------------

namespace {

const ScanRules& mkmRules() {
    static const KeywordTable keywords({"INTEGER", "FLOAT", "STRING", "Mikoto", "Motion", "Ver", "name",
                                        "endframe", "loop", "Vector", "Quaternion", "class", "member",
                                        "curve", "Eof"},
                                       MkmToken::INTEGER);
    static const ScanRules rules(keywords, "{}()=", true, "unexpected end of input");
    return rules;
}

}  // namespace

MkmLexicalAnalyzer::MkmLexicalAnalyzer(std::string_view input) : scanner_(input, mkmRules()) {}

// ---- parser ----------------------------------------------------------------------------

namespace {

using T = MkmToken;

class Parser {
public:
    explicit Parser(std::string_view text) : lex_(text) {}

    std::vector<MkmMotion> parse() {
        expect(T::Mikoto);
        expect(T::Motion);
        expect(T::Ver);
        if (readInt() != 2) throw Error("not supported file");
        std::vector<MkmMotion> motions;
        // Anything but Motion ends the document; normally that is Eof.
        for (next(); token_ == T::Motion; next()) motion(motions, 0);
        return motions;
    }

private:
    int32_t next() { return token_ = lex_.nextToken(); }

    void expect(int32_t code) {
        next();
        if (token_ != code) throw SyntaxError(code, lex_.text());
    }
    int32_t readInt() {
        expect(T::INTEGER);
        return lex_.toInt();
    }
    float readFloat() {
        expect(T::FLOAT);
        return toFloat32(lex_.toFloat());
    }
    std::string readString() {
        expect(T::STRING);
        return std::string(lex_.text());
    }
    // keyword "=" value
    template <class Read>
    auto field(int32_t keyword, Read read) {
        expect(keyword);
        expect('=');
        return read();
    }
    std::string stringField(int32_t keyword) {
        return field(keyword, [&] { return readString(); });
    }
    int32_t intField(int32_t keyword) {
        return field(keyword, [&] { return readInt(); });
    }

    // One motion and the motions nested in it, appended to `motions` depth-first. A motion
    // that holds nested motions is a group (a scene's motion around the motion of each
    // object in it): its own tracks move the whole object and are read but not kept. The
    // motions kept are those that nest none; inside a group only those that hold tracks.
    void motion(std::vector<MkmMotion>& motions, int depth) {
        // Every level is a recursion; no real document nests more than two.
        if (depth == kMaxNesting) throw Error(format("motions nested deeper than %d", kMaxNesting));
        MkmMotion m;
        expect('{');
        m.name = stringField(T::name);
        m.endframe = intField(T::endframe);
        m.loop = intField(T::loop);
        bool group = false;
        for (next(); token_ == T::Motion; next()) {
            motion(motions, depth + 1);
            group = true;
        }
        const int32_t trackCount = tracks(m);
        if (!group && (depth == 0 || trackCount > 0)) motions.push_back(std::move(m));
    }

    // Tracks from the current token on, returning how many; the first token that starts no
    // track stands for the motion's closing brace.
    int32_t tracks(MkmMotion& m) {
        int32_t index = 0;
        for (; token_ == T::Vector || token_ == T::Quaternion; next()) {
            if (token_ == T::Vector) {
                // A second Vector track takes over the texts and index and adds its keys.
                MkmVectorTrack& track = m.vectorTrack;
                trackHeader(track, index++);
                keys([&](int32_t frame) {
                    MkmVectorKey& k = track.keys.emplace_back();
                    k.frame = frame;
                    k.x = readFloat();
                    k.y = readFloat();
                    k.z = readFloat();
                });
            } else {
                MkmQuaternionTrack& track = m.quaternionTracks.emplace_back();
                trackHeader(track, index++);
                keys([&](int32_t frame) {
                    MkmQuaternionKey& k = track.keys.emplace_back();
                    k.frame = frame;
                    k.x = readFloat();
                    k.y = readFloat();
                    k.z = readFloat();
                    k.w = readFloat();
                });
            }
        }
        return index;
    }

    static constexpr int kMaxNesting = 16;

    template <class Track>
    void trackHeader(Track& track, int32_t index) {
        expect('{');
        track.index = index;
        track.name = stringField(T::name);
        track.klass = stringField(T::klass);
        track.member = stringField(T::member);
        track.curve = stringField(T::curve);
    }

    // Keys until "}": frame "(" coordinates ")", the frame taken from whatever token is
    // current.
    template <class ReadCoordinates>
    void keys(ReadCoordinates readCoordinates) {
        for (next(); token_ != '}'; next()) {
            const int32_t frame = lex_.toInt();
            expect('(');
            readCoordinates(frame);
            expect(')');
        }
    }

    MkmLexicalAnalyzer lex_;
    int32_t token_ = 0;
};

}  // namespace

Mkm::Mkm(std::string_view text) : motions_(Parser(text).parse()) {}

Mkm::Mkm(std::vector<MkmMotion> motions) : motions_(std::move(motions)) {}

// ---- writer ----------------------------------------------------------------------------

namespace {

template <class Track>
void writeTrackHeader(std::string& out, const char* kind, const Track& track) {
    out += format("\t%s {\r\n", kind);
    out += "\t\tname = \"" + track.name + "\"\r\n";
    out += "\t\tclass = \"" + track.klass + "\"\r\n";
    out += "\t\tmember = \"" + track.member + "\"\r\n";
    out += "\t\tcurve = \"" + track.curve + "\"\r\n";
}

void writeTrack(std::string& out, const MkmVectorTrack& track) {
    writeTrackHeader(out, "Vector", track);
    for (const MkmVectorKey& k : track.keys) out += format("\t\t%d (%f %f %f)\r\n", k.frame, k.x, k.y, k.z);
    out += "\t}\r\n";
}

void writeTrack(std::string& out, const MkmQuaternionTrack& track) {
    writeTrackHeader(out, "Quaternion", track);
    for (const MkmQuaternionKey& k : track.keys)
        out += format("\t\t%d (%f %f %f %f)\r\n", k.frame, k.x, k.y, k.z, k.w);
    out += "\t}\r\n";
}

// The Quaternion track written at position `index`: the first with that index, or the
// first of the motion when none has it; none when the motion has no Quaternion track.
const MkmQuaternionTrack* quaternionTrackAt(const MkmMotion& m, int32_t index) {
    for (const MkmQuaternionTrack& track : m.quaternionTracks)
        if (track.index == index) return &track;
    return m.quaternionTracks.empty() ? nullptr : &m.quaternionTracks.front();
}

void writeMotion(std::string& out, const MkmMotion& m) {
    out += "Motion {\r\n";
    out += "\tname = \"" + m.name + "\"\r\n";
    out += format("\tendframe = %d\r\n", m.endframe);
    out += format("\tloop = %d\r\n", m.loop);
    // One Vector track and the Quaternion tracks: positions 0 to their count.
    const auto positions = static_cast<int32_t>(m.quaternionTracks.size());
    for (int32_t i = 0; i <= positions; ++i) {
        if (i == m.vectorTrack.index)
            writeTrack(out, m.vectorTrack);
        else if (const MkmQuaternionTrack* track = quaternionTrackAt(m, i))
            writeTrack(out, *track);
    }
    out += "}\r\n";
}

}  // namespace

std::string toString(const _Mkm& mkm) {
    std::string out = "Mikoto Motion Ver 2\r\n";
    for (const MkmMotion& m : mkm.motions()) writeMotion(out, m);
    out += "Eof\r\n";
    return out;
}

std::string Mkm::toString() const { return moriva::toString(*this); }

}  // namespace moriva
