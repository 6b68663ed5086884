// Every model of the real-world corpus parses; every motion parses or fails with one of
// the reader's own messages; nothing crashes or hangs. Skipped when the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "reading/mkm.h"
#include "reading/mqo.h"
#include "reading/toutf8fromsjis.h"
#include "support.h"

using namespace moriva;

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool isMotionMessage(const std::string& m) {
    return startsWith(m, "unknown token: ") || startsWith(m, "syntax error: ") || m == "not supported file";
}

// Whether every motion's tracks hold the positions 0 .. count - 1 once each, as a motion of
// one Vector track does; several Vector tracks in one motion are merged into one on reading.
bool hasOneTrackPerPosition(const Mkm& mkm) {
    for (const MkmMotion& m : mkm.motions()) {
        std::vector<int> seen(m.quaternionTracks.size() + 1, 0);
        const auto mark = [&](int32_t index) {
            if (index >= 0 && static_cast<size_t>(index) < seen.size()) ++seen[static_cast<size_t>(index)];
        };
        mark(m.vectorTrack.index);
        for (const MkmQuaternionTrack& t : m.quaternionTracks) mark(t.index);
        if (std::count(seen.begin(), seen.end(), 1) != static_cast<std::ptrdiff_t>(seen.size())) return false;
    }
    return true;
}
bool hasOneTrackPerPosition(const Mqo&) { return true; }

// What the writer makes of a parsed document must, when it reads back, write the same text.
template <class Document>
void expectStableText(const Document& parsed, const std::string& file) {
    if (!hasOneTrackPerPosition(parsed)) return;
    const std::string written = parsed.toString();
    try {
        EXPECT_EQ(Document(written).toString(), written) << file;
    } catch (const Error&) {
        // Absent attributes are written as "nan" and an empty material chunk is not read;
        // such documents are not expected to read back.
    }
}

}  // namespace

TEST(RealWorldDocuments, ModelsParseMotionsParseOrFailWithTheirMessages) {
    const std::filesystem::path root = testing_support::realWorldDirectory();
    if (root.empty()) GTEST_SKIP() << "no real-world corpus";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".mqo" || ext == ".mkm")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        const std::string name = std::filesystem::relative(path, root).string();
        const bool model = path.extension() == ".mqo";
        const std::string bytes = readFile(path.string());
        std::string outcome = "parses";
        try {
            // As the converter reads them: a model from its bytes, a motion decoded whole.
            if (model)
                expectStableText(Mqo(bytes, MqoStrings::CodePage932), name);
            else
                expectStableText(Mkm(toUtf8FromSjis(bytes)), name);
        } catch (const Error& e) {
            outcome = e.what();
            if (model)
                ADD_FAILURE() << name << ": " << outcome;
            else
                EXPECT_TRUE(isMotionMessage(outcome)) << name << ": " << outcome;
        }
        std::printf("%-60s %s\n", name.c_str(), outcome.c_str());
    }
}
