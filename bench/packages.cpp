// A whole static conversion of a large generated model: about one million triangles over 16
// textures, plus one subset row with a missing key shape. Reports the seconds of every step
// as counters, the whole run as the benchmark time, and separately the time libzip spends
// serialising (deflating) the package members, which is what the extraction steps are
// measured against.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "blackboard.h"
#include "mqo.h"
#include "quietstdout.h"
#include "tomoriva.h"
#include "zipex.h"

using namespace moriva;

namespace {

// A wavy n x n grid of quads; faces take materials in bands, UVs across the grid.
MqoObject grid(const std::string& name, int n, int32_t visible, int firstMaterial, int materials, float lift) {
    MqoObject o;
    o.name = name;
    o.visible = visible;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            o.vertex.push_back({static_cast<float>(x), static_cast<float>(y), lift + 0.1f * ((x * 7 + y * 3) % 11)});
    const float inv = 1.0f / static_cast<float>(n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            MqoFace f;
            f.count = 4;
            const int32_t v = y * (n + 1) + x;
            f.V = {v, v + 1, v + n + 2, v + n + 1};
            f.M = firstMaterial + (y * materials / n);
            f.UV = {{x * inv, y * inv}, {(x + 1) * inv, y * inv}, {(x + 1) * inv, (y + 1) * inv}, {x * inv, (y + 1) * inv}};
            o.face.push_back(std::move(f));
        }
    return o;
}

void writeTinyTga(const std::string& path, uint8_t shade) {
    std::string bytes(18, '\0');
    bytes[2] = 2, bytes[12] = 4, bytes[14] = 4, bytes[16] = 32, bytes[17] = 0x28;
    for (int i = 0; i < 16; ++i) bytes += {static_cast<char>(shade), static_cast<char>(i * 16), 0, '\xff'};
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

constexpr int kTextures = 16;
constexpr int kGrid = 250;
constexpr int kSubsetGrid = 60;

Blackboard generatedBoard(const std::string& directory) {
    std::vector<MqoMaterial> materials;
    std::vector<MqoObject> objects;
    for (int i = 0; i < kTextures; ++i) {
        MqoMaterial m;
        m.tex = "t" + std::to_string(i) + ".tga";
        m.col = {0.8f, 0.7f, 0.6f, 1.0f};
        materials.push_back(m);
        writeTinyTga(directory + "/" + m.tex, static_cast<uint8_t>(i * 15));
    }
    // 8 objects of 250 x 250 quads, each over two materials: 1,000,000 triangles.
    for (int i = 0; i < kTextures / 2; ++i)
        objects.push_back(grid("body" + std::to_string(i), kGrid, 15, 2 * i, 2, static_cast<float>(i)));
    // Subset row 1: key shapes at columns 0, 1 and 3; column 2 is blended.
    for (int c : {0, 1, 3})
        objects.push_back(
            grid("subset[1][" + std::to_string(c) + "]:key", kSubsetGrid, 0, c, 1, static_cast<float>(c)));
    Blackboard bb;
    bb.mqoFileName = directory + "/generated.mqo";
    bb.mqoDirectory = directory;
    bb.mqo = std::make_unique<Mqo>(MqoScene{}, std::move(materials), std::move(objects), std::vector<MqoBlob>{});
    return bb;
}

size_t triangles(const _Mqo& mqo) {
    size_t n = 0;
    for (const MqoObject& o : mqo.objects())
        if (o.visible) n += o.face.size() * 2;
    return n;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

const char* const kStepNames[] = {"MqoLoader",         "MkmLoader",           "SkeletonGenerator",
                                  "TextureFileNameExtractor", "TextureLoader", "TextureCompletion",
                                  "PositionExtractor", "ColorExtractor",      "FlatNormalExtractor",
                                  "SmoothNormalExtractor", "TexCoordExtractor", "VertexBufferCompletion",
                                  "ZipGenerator",      "MatrixIndexExtractor", "WeightExtractor",
                                  "MotionMatrixExtractor"};

void BM_StaticConversion(benchmark::State& state) {
    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "moriva-bench-packages";
    std::filesystem::create_directories(directory);
    for (auto _ : state) {
        state.PauseTiming();
        Blackboard bb = generatedBoard(directory.string());
        const size_t triangleCount = triangles(*bb.mqo);
        state.ResumeTiming();

        std::map<int, double> stepSeconds;
        const auto start = std::chrono::steady_clock::now();
        {
            const QuietStdout quiet;
            for (int pass = 0; pass < kPassLimit; ++pass) {
                const int selected = selectKnowledgeSource(bb);
                if (selected == 0) break;
                const KnowledgeSources steps = makeKnowledgeSources(bb);
                const auto stepStart = std::chrono::steady_clock::now();
                steps[static_cast<size_t>(selected - 1)]->execute();
                stepSeconds[selected] += seconds(stepStart);
            }
        }
        const double total = seconds(start);

        state.PauseTiming();
        // The serialisation alone, over the same members: libzip deflating them.
        ZipArchiveEx zip;
        for (size_t r = 0; r < bb.vertexBuffer.size(); ++r)
            for (size_t c = 0; c < bb.vertexBuffer[r].size(); ++c) {
                const std::string suffix = "[" + std::to_string(r) + "][" + std::to_string(c) + "]";
                const VertexBuffer& b = *bb.vertexBuffer[r][c];
                zip.addFloats("vertex_buffer" + suffix, b.data, static_cast<uint32_t>(b.sizeOfVertex), b.vertexLength());
                const Texture& t = *bb.texture[r][c];
                zip.addImage("texture" + suffix, t.pixels, t.width, t.height);
            }
        const auto deflateStart = std::chrono::steady_clock::now();
        const size_t archiveBytes = zip.toBytes().size();
        const double deflate = seconds(deflateStart);

        double extraction = 0;
        for (const auto& [index, s] : stepSeconds) {
            state.counters[kStepNames[index - 1]] = s;
            if (index >= 7 && index <= 11) extraction += s;
        }
        state.counters["extraction_total"] = extraction;
        state.counters["deflate"] = deflate;
        state.counters["whole"] = total;
        state.counters["triangles"] = static_cast<double>(triangleCount);
        state.counters["archive_MB"] = static_cast<double>(archiveBytes) / 1e6;
        state.SetIterationTime(total);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(directory);
}

BENCHMARK(BM_StaticConversion)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

}  // namespace
