// Documents the reader accepted before it learnt the modelling tool's newer constructs read
// to exactly the same records: every field of every record (floats to the bit) is hashed,
// and the digests were taken from the earlier reader. The fixtures of the repository always
// run; the real-world files join when the corpus is present.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "reading/mqo.h"
#include "support.h"

using namespace moriva;

namespace {

// FNV-1a over a text form of the records that names every field.
class Digest {
public:
    void add(std::string_view bytes) {
        for (const char c : bytes) hash_ = (hash_ ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    }
    void add(int64_t v) { add(std::to_string(v) + ";"); }
    void add(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        add(static_cast<int64_t>(bits));
    }
    void add(const Float2& f) { add(f.x), add(f.y); }
    void add(const Float3& f) { add(f.x), add(f.y), add(f.z); }
    void add(const Float4& f) { add(f.x), add(f.y), add(f.z), add(f.w); }
    void addText(const std::string& s) {
        add(static_cast<int64_t>(s.size()));
        add(std::string_view(s));
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 0xcbf29ce484222325u;
};

// A list as the document announced it: the entries written, then the absent ones as the
// default entries they stand for.
template <class Entry>
std::vector<Entry> announced(const std::vector<Entry>& written, size_t absent) {
    std::vector<Entry> list = written;
    list.resize(written.size() + absent);
    return list;
}

uint64_t digestOf(const _Mqo& mqo) {
    Digest d;
    const MqoScene s = mqo.scene();
    d.add(s.pos), d.add(s.lookat), d.add(s.head), d.add(s.pich), d.add(int64_t{s.ortho}), d.add(s.zoom2), d.add(s.amb);
    const std::vector<MqoMaterial> materials = announced(mqo.materials(), mqo.absentMaterials());
    d.add(static_cast<int64_t>(materials.size()));
    for (const MqoMaterial& m : materials) {
        d.addText(m.name);
        d.add(int64_t{m.shader}), d.add(int64_t{m.vcol}), d.add(m.col);
        d.add(m.dif), d.add(m.amb), d.add(m.emi), d.add(m.spc), d.add(m.power);
        d.addText(m.tex), d.addText(m.aplane), d.addText(m.bump);
        d.add(int64_t{m.proj_type}), d.add(m.proj_pos), d.add(m.proj_scale), d.add(m.proj_angle);
    }
    d.add(static_cast<int64_t>(mqo.objects().size()));
    for (const MqoObject& o : mqo.objects()) {
        d.addText(o.name);
        for (const int32_t v : {o.depth, o.folding, o.patch, o.segment, o.visible, o.locking, o.shading})
            d.add(int64_t{v});
        d.add(o.facet), d.add(o.color), d.add(int64_t{o.color_type}), d.add(int64_t{o.mirror});
        d.add(int64_t{o.mirror_axis}), d.add(o.mirror_dis);
        d.add(int64_t{o.lathe}), d.add(int64_t{o.lathe_axis}), d.add(int64_t{o.lathe_seg});
        d.add(static_cast<int64_t>(o.vertex.size()));
        for (const Float3& v : o.vertex) d.add(v);
        const std::vector<MqoFace> faces = announced(o.face, static_cast<size_t>(o.absentFaces));
        d.add(static_cast<int64_t>(faces.size()));
        for (const MqoFace& f : faces) {
            d.add(int64_t{f.count}), d.add(static_cast<int64_t>(f.V.size()));
            for (const int32_t v : f.V) d.add(int64_t{v});
            d.add(int64_t{f.M}), d.add(static_cast<int64_t>(f.UV.size()));
            for (const Float2& uv : f.UV) d.add(uv);
        }
    }
    d.add(static_cast<int64_t>(mqo.blobs().size()));
    for (const MqoBlob& b : mqo.blobs()) {
        d.addText(b.kind);
        d.add(b.weight), d.add(b.pos), d.add(b.scale), d.add(b.angle), d.add(b.power);
    }
    return d.value();
}

struct Expected {
    const char* file;  // under the source tree, or under the corpus with a leading "realworld/"
    uint64_t digest;
};

}  // namespace

TEST(MqoRecords, AcceptedDocumentsReadAsBefore) {
    const Expected expected[] = {
        {"assets/character.mqo", 0x72b41e07cee1b548u},  // its smoothing angle is 80 now
        // Its second object gives no `shading`, which reads as the tool's smooth default (1).
        {"fuzz/corpus/mqo/full.mqo", 0x2e980dd5d2aa095bu},
        {"fuzz/corpus/mqo/minimal.mqo", 0x7ad9f4511777103eu},
        {"realworld/models/mqo_openGL_maid/maid.mqo", 0x02fd139e2a78defcu},
        {"realworld/mqo/GLFWMetaseq__ninja.mqo", 0xf62e8b77f183a175u},
        {"realworld/mqo/driving-simulator__ambulance.mqo", 0xe9c5bad0297fbb2au},
        {"realworld/mqo/mqo_loader__d-chan2.mqo", 0x8b659ef2985970b1u},
        {"realworld/mqo/mqo_loader__dsan.mqo", 0x84713d5490945d19u},
        {"realworld/mqo/mqo_loader__wild_dsan.mqo", 0xccb16856e6a69179u},
        {"realworld/mqo/rokdebone2__bonemark.mqo", 0xdb27bbf73fe23495u},
        {"realworld/mqo/rokdebone2__ground2.mqo", 0x978b7b0d8113a3a9u},
        {"realworld/mqo/vbinterface__torus.mqo", 0x8d139ed7e8914dbbu},
        {"realworld/mqo/webgl-metasequoia__isu.mqo", 0xf53a6b19a17b8f08u},
    };
    const std::filesystem::path source(MORIVA_SOURCE_DIR);
    const std::filesystem::path corpus = testing_support::realWorldDirectory();
    for (const Expected& e : expected) {
        const std::string file = e.file;
        const bool real = file.rfind("realworld/", 0) == 0;
        if (real && corpus.empty()) continue;
        const std::filesystem::path path = real ? corpus / file.substr(10) : source / file;
        SCOPED_TRACE(file);
        // As the converter reads it: the file's bytes, code page 932 strings.
        const Mqo mqo(readFile(path.string()), MqoStrings::CodePage932);
        EXPECT_EQ(digestOf(mqo), e.digest);
    }
}
