// Reading speed of the model and motion documents, on texts generated in memory in the
// shape the modelling tools write them (a model of at least 50 MB: vertex lines and
// triangle/quad lines with materials and texture coordinates).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "reading/mkm.h"
#include "reading/mqo.h"

namespace {

// Formats one piece into a fixed buffer and appends it. Each call must format to at most 255
// characters: snprintf returns the full length it wanted to write, and append copies that many
// bytes from the buffer.
void appendf(std::string& out, const char* fmt, auto... args) {
    char line[256];
    const int n = std::snprintf(line, sizeof line, fmt, args...);
    out.append(line, static_cast<size_t>(n));
}

// Built on the first call and kept for the life of the process, so the three model cases share one
// text. Each of them fetches it before its timed loop, which keeps the generation out of the
// figures.
const std::string& generatedModel() {
    static const std::string text = [] {
        constexpr size_t kMinimumBytes = 50u << 20;
        constexpr int kVertices = 10000, kFaces = 20000, kMaterials = 8;
        // The fixed seed makes a given build produce the same text on every run, so figures from
        // separate runs compare.
        std::mt19937 random(1);
        std::uniform_real_distribution<double> coordinate(-200, 200), unit(0, 1);
        std::string t;
        // The loop below tests the size only between objects, so the text runs past the minimum by
        // up to one object, about 2 MB here. The extra 4 MB lets it finish without a reallocation.
        t.reserve(kMinimumBytes + (4u << 20));
        t += "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\nScene {\r\n\tpos 0.0000 0.0000 1500.0000\r\n"
             "\tlookat 0.0000 0.0000 0.0000\r\n\thead -0.5236\r\n\tpich 0.5236\r\n\tortho 0\r\n\tzoom2 5.0000\r\n"
             "\tamb 0.250 0.250 0.250\r\n}\r\n";
        appendf(t, "Material %d {\r\n", kMaterials);
        for (int m = 0; m < kMaterials; ++m)
            appendf(t,
                    "\t\"mat%d\" shader(3) col(1.000 1.000 1.000 1.000) dif(0.800) amb(0.600) emi(0.000) spc(0.000) "
                    "power(5.00) tex(\"tex%d.bmp\")\r\n",
                    m, m);
        t += "}\r\n";
        for (int object = 0; t.size() < kMinimumBytes; ++object) {
            appendf(t,
                    "Object \"obj%d\" {\r\n\tdepth 0\r\n\tfolding 0\r\n\tvisible 15\r\n\tlocking 0\r\n\tshading 1\r\n"
                    "\tfacet 59.5\r\n\tcolor 0.898 0.498 0.698\r\n\tcolor_type 0\r\n",
                    object);
            appendf(t, "\tvertex %d {\r\n", kVertices);
            for (int v = 0; v < kVertices; ++v)
                appendf(t, "\t\t%.4f %.4f %.4f\r\n", coordinate(random), coordinate(random), coordinate(random));
            appendf(t, "\t}\r\n\tface %d {\r\n", kFaces);
            for (int f = 0; f < kFaces; ++f) {
                // The remainder gives 0 to 9999, a valid index into this object's own vertices.
                // The corners are drawn independently, so a face may name the same vertex twice.
                const int a = static_cast<int>(random() % kVertices), b = static_cast<int>(random() % kVertices),
                          c = static_cast<int>(random() % kVertices), d = static_cast<int>(random() % kVertices);
                // Eight materials and two alternating shapes stay in step: faces 0, 2, 4 and 6 are
                // triangles, and so is face 8, which is back on material 0. Even materials
                // therefore hold only triangles and odd ones only quads.
                const int m = f % kMaterials;
                if (f % 2 == 0)
                    appendf(t, "\t\t3 V(%d %d %d) M(%d) UV(%.5f %.5f %.5f %.5f %.5f %.5f)\r\n", a, b, c, m, unit(random),
                            unit(random), unit(random), unit(random), unit(random), unit(random));
                else
                    appendf(t, "\t\t4 V(%d %d %d %d) M(%d) UV(%.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f)\r\n", a, b, c, d,
                            m, unit(random), unit(random), unit(random), unit(random), unit(random), unit(random),
                            unit(random), unit(random));
            }
            t += "\t}\r\n}\r\n";
        }
        t += "Eof\r\n";
        return t;
    }();
    return text;
}

// Works like generatedModel: built once, with whole motions added until the text reaches 20 MB.
// Each motion holds 600 position keys and 40 bones of 300 rotation keys, 12 600 key lines in all,
// so rotations dominate the reading.
const std::string& generatedMotion() {
    static const std::string text = [] {
        constexpr size_t kMinimumBytes = 20u << 20;
        std::mt19937 random(2);
        std::uniform_real_distribution<double> coordinate(-50, 50), unit(-1, 1);
        std::string t = "Mikoto Motion Ver 2\r\n";
        for (int motion = 0; t.size() < kMinimumBytes; ++motion) {
            appendf(t, "Motion {\r\n\tname = \"motion[%02d]\"\r\n\tendframe = 600\r\n\tloop = 1\r\n", motion);
            t += "\tVector {\r\n\t\tname = \"j_root\"\r\n\t\tclass = \"Locate\"\r\n\t\tmember = \"pos\"\r\n"
                 "\t\tcurve = \"linear\"\r\n";
            for (int frame = 0; frame < 600; ++frame)
                appendf(t, "\t\t%d (%f %f %f)\r\n", frame, coordinate(random), coordinate(random), coordinate(random));
            t += "\t}\r\n";
            for (int bone = 0; bone < 40; ++bone) {
                appendf(t,
                        "\tQuaternion {\r\n\t\tname = \"bone%d\"\r\n\t\tclass = \"Bone\"\r\n\t\tmember = \"rot\"\r\n"
                        "\t\tcurve = \"spline\"\r\n",
                        bone);
                // Keys fall on even frames only, 0 to 598. Their four components are drawn
                // independently, so the quaternions are not of unit length.
                for (int frame = 0; frame < 600; frame += 2)
                    appendf(t, "\t\t%d (%f %f %f %f)\r\n", frame, unit(random), unit(random), unit(random), unit(random));
                t += "\t}\r\n";
            }
            t += "}\r\n";
        }
        t += "Eof\r\n";
        return t;
    }();
    return text;
}

void BM_ReadModel(benchmark::State& state) {
    const std::string& text = generatedModel();
    for (auto _ : state) {
        auto mqo = std::make_unique<moriva::Mqo>(text);
        benchmark::DoNotOptimize(mqo->objects().data());
        // Freeing the records is no part of reading (the converter keeps them to the end).
        state.PauseTiming();
        // The document is held by pointer so that it can be freed here, while the clock is
        // stopped. A local object would be destroyed at the end of the loop body, after timing has
        // resumed.
        mqo.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    // Divides by 1 048 576, so 52 428 800 bytes show as 50.
    state.counters["MB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond)->MinTime(2);

// What the converter's model step does with the file's bytes: the document parsed and the
// code page 932 strings it keeps decoded.
void BM_LoadModel(benchmark::State& state) {
    // The same text as in BM_ReadModel, so the string mode passed below is the only difference in
    // the timed work. The text is plain ASCII, so no double-byte characters are met.
    const std::string& bytes = generatedModel();
    for (auto _ : state) {
        auto mqo = std::make_unique<moriva::Mqo>(bytes, moriva::MqoStrings::CodePage932);
        benchmark::DoNotOptimize(mqo->objects().data());
        state.PauseTiming();
        mqo.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ReadMotion(benchmark::State& state) {
    const std::string& text = generatedMotion();
    for (auto _ : state) {
        auto mkm = std::make_unique<moriva::Mkm>(text);
        benchmark::DoNotOptimize(mkm->motions().data());
        state.PauseTiming();
        mkm.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_ReadMotion)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_WriteModel(benchmark::State& state) {
    // Parsed once, outside the loop, so only the writing is timed.
    const moriva::Mqo mqo(generatedModel());
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = mqo.toString();
        // Throughput counts the bytes written, not the size of the source text, as the two need
        // not be equal. The string is freed at the end of each pass with the clock running, so
        // that cost is included.
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteModel)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
