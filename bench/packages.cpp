// Package conversion speed and memory.
//
// BM_StaticConversion: a whole static conversion of a large generated model, about one
// million triangles over 16 textures plus one subset row with a missing key shape, run step
// by step in this process. Reports the seconds of every step as counters (the package writer's
// again as "deflate") and the whole run as the benchmark time.
//
// BM_ColumnsConversion: whole conversions of many faces over many textures (below).
//
// BM_PackageConversion: the real tomoriva on model files of 200 k, 1 M and 4 M triangles
// with eight 1024 x 1024 textures (and 1 M over one material and texture), beside the serial
// zlib level-6 deflate of the same member bytes, libdeflate's at the same level on one core
// and on every core (the floor), with the cores the converter kept busy and its peak memory
// against the model file's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "board/blackboard.h"
#include "driver/tomoriva.h"
#include "package/zipex.h"
#include "quietstdout.h"
#include "reading/mqo.h"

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
    bb.releaseEarly = true;  // as the converter runs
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
        double extraction = 0;
        for (const auto& [index, s] : stepSeconds) {
            state.counters[kStepNames[index - 1]] = s;
            if (index >= 7 && index <= 11) extraction += s;
        }
        state.counters["extraction_total"] = extraction;
        state.counters["deflate"] = stepSeconds[13];  // ZipGenerator: the package writer
        state.counters["whole"] = total;
        state.counters["triangles"] = static_cast<double>(triangleCount);
        state.counters["archive_MB"] = static_cast<double>(bb.archive.size()) / 1e6;
        state.SetIterationTime(total);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(directory);
}

BENCHMARK(BM_StaticConversion)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

// BM_ColumnsConversion: a whole static conversion, in this process, of `faces` faces of
// `corners` corners each (regular outlines side by side) over `textures` materials, each face
// on the next: the cost of the extraction should follow the faces, not faces times columns.
void BM_ColumnsConversion(benchmark::State& state) {
    const auto faces = static_cast<int>(state.range(0));
    const auto corners = static_cast<int>(state.range(1));
    const auto textures = static_cast<int>(state.range(2));
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("moriva-bench-columns-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<MqoMaterial> materials;
        for (int i = 0; i < textures; ++i) {
            MqoMaterial m;
            m.tex = "t" + std::to_string(i) + ".tga";
            materials.push_back(m);
            writeTinyTga((directory / m.tex).string(), static_cast<uint8_t>(i));
        }
        MqoObject o;
        o.name = "ngons";
        o.visible = 15;
        for (int f = 0; f < faces; ++f) {
            MqoFace face;
            face.count = corners;
            face.M = f % textures;
            for (int k = 0; k < corners; ++k) {
                const double a = 6.283185307179586 * k / corners;
                face.V.push_back(static_cast<int32_t>(o.vertex.size()));
                o.vertex.push_back({static_cast<float>(std::cos(a) * 10 + f * 25),
                                    static_cast<float>(std::sin(a) * 10 * (1 + 0.3 * std::cos(3 * a))), 0});
            }
            o.face.push_back(std::move(face));
        }
        Blackboard bb;
        bb.mqoFileName = (directory / "columns.mqo").string();
        bb.mqoDirectory = directory.string();
        bb.mqo = std::make_unique<Mqo>(MqoScene{}, std::move(materials), std::vector<MqoObject>{std::move(o)},
                                       std::vector<MqoBlob>{});
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        {
            const QuietStdout quiet;
            for (int pass = 0; pass < kPassLimit; ++pass) {
                const int selected = selectKnowledgeSource(bb);
                if (selected == 0) break;
                makeKnowledgeSources(bb)[static_cast<size_t>(selected - 1)]->execute();
            }
        }
        state.SetIterationTime(seconds(start));
    }
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_ColumnsConversion)
    ->Args({500, 128, 1})
    ->Args({500, 128, 200})
    ->Args({20000, 4, 1})
    ->Args({20000, 4, 200})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// ---- The whole conversion beside zlib ------------------------------------------------
//
// The real tomoriva, in its own process, converts a model file of `triangles` thousand
// triangles over eight (or one) 1024 x 1024 textures; its wall time, CPU time and peak
// resident memory are measured from outside (wait4). Then the members of the package it wrote
// are deflated once more in this process, one after another with zlib at level 6 (`ratio`)
// and with libdeflate at level 6 on every core, each member whole on one (`floor_ratio`):
// how close the whole conversion comes to the bare deflate of its members.

constexpr int kPackageTextures = 8;
constexpr uint32_t kTextureSide = 1024;

// Photographic enough to compress like a real texture: smooth gradients with a little noise.
void writeTexture(const std::string& path, int seed) {
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(kTextureSide & 0xff), bytes[13] = static_cast<char>(kTextureSide >> 8);
    bytes[14] = bytes[12], bytes[15] = bytes[13];
    bytes[16] = 32, bytes[17] = 0x28;
    bytes.reserve(18 + kTextureSide * kTextureSide * 4);
    uint32_t random = 2463534242u + static_cast<uint32_t>(seed);
    for (uint32_t y = 0; y < kTextureSide; ++y)
        for (uint32_t x = 0; x < kTextureSide; ++x) {
            random ^= random << 13, random ^= random >> 17, random ^= random << 5;
            const uint32_t noise = random & 7;
            bytes += {static_cast<char>((x / 4 + noise) & 0xff), static_cast<char>((y / 4 + seed * 32) & 0xff),
                      static_cast<char>(((x ^ y) / 8 + noise) & 0xff), '\xff'};
        }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Eight wavy n x n grids of quads, written as the modeller writes them: one texture each, or
// all of them over the first material (one cell, one vertex buffer of every triangle).
void writeModel(const std::string& path, int n, int materials) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fputs("Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\nScene {\r\n\tpos 0.0000 0.0000 1500.0000\r\n"
               "\tlookat 0.0000 0.0000 0.0000\r\n\thead -0.5236\r\n\tpich 0.5236\r\n\tortho 0\r\n"
               "\tzoom2 5.0000\r\n\tamb 0.250 0.250 0.250\r\n}\r\n",
               f);
    std::fprintf(f, "Material %d {\r\n", materials);
    for (int m = 0; m < materials; ++m)
        std::fprintf(f, "\t\"mat%d\" col(0.800 0.700 0.600 1.000) dif(0.800) tex(\"t%d.tga\")\r\n", m, m);
    std::fputs("}\r\n", f);
    const float inv = 1.0f / static_cast<float>(n);
    for (int o = 0; o < kPackageTextures; ++o) {
        std::fprintf(f, "Object \"body%d\" {\r\n\tvisible 15\r\n\tvertex %d {\r\n", o, (n + 1) * (n + 1));
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x)
                std::fprintf(f, "\t\t%.4f %.4f %.4f\r\n", static_cast<double>(x), static_cast<double>(y),
                             o + 0.1 * ((x * 7 + y * 3) % 11));
        std::fprintf(f, "\t}\r\n\tface %d {\r\n", n * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int v = y * (n + 1) + x;
                const double u0 = x * inv, u1 = (x + 1) * inv, v0 = y * inv, v1 = (y + 1) * inv;
                std::fprintf(f, "\t\t4 V(%d %d %d %d) M(%d) UV(%.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f)\r\n", v,
                             v + 1, v + n + 2, v + n + 1, o % materials, u0, v0, u1, v0, u1, v1, u0, v1);
            }
        std::fputs("\t}\r\n}\r\n", f);
    }
    std::fputs("Eof\r\n", f);
    std::fclose(f);
}

struct ProcessRun {
    double seconds = 0;
    double peakBytes = 0;
    double cpuSeconds = 0;  // user and system time of the converter
};

// The converter is started by a small Python process rather than by this one: a child's peak
// resident size starts from that of the process it was forked from, and this process holds
// hundreds of megabytes of members by the time the larger models run.
const char* const kRunner = R"(
import os, sys, time
null_in, null_out = os.open("/dev/null", os.O_RDONLY), os.open("/dev/null", os.O_WRONLY)
start = time.monotonic()
pid = os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ,
                     file_actions=[(os.POSIX_SPAWN_DUP2, null_in, 0), (os.POSIX_SPAWN_DUP2, null_out, 1)])
_, status, usage = os.wait4(pid, 0)
print(time.monotonic() - start, usage.ru_maxrss, os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime)
)";

ProcessRun runTomoriva(const std::string& directory, const std::string& model) {
    const std::string runner = directory + "/runner.py";
    std::ofstream(runner) << kRunner;
    // Another build's converter may be measured in its place, for figures before and after.
    const char* const other = std::getenv("MORIVA_BENCH_TOMORIVA");
    const std::string program = other && *other ? other : TOMORIVA_PATH;
    const std::string command = "python3 '" + runner + "' '" + program + "' '" + model + "'";
    std::FILE* out = ::popen(command.c_str(), "r");
    if (!out) throw std::runtime_error("cannot start python3");
    double wall = 0, peakKiB = 0, cpu = 0;
    int status = -1;
    const int read = std::fscanf(out, "%lf %lf %d %lf", &wall, &peakKiB, &status, &cpu);
    ::pclose(out);
    if (read != 4 || status != 0) throw std::runtime_error("tomoriva failed");
    return {wall, peakKiB * 1024.0, cpu};
}

// zlib level 6, raw deflate as ZIP members hold it, every member after the other.
double serialZlibSeconds(const std::vector<std::vector<uint8_t>>& members) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> out;
    for (const auto& member : members) {
        z_stream z{};
        if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
        out.resize(deflateBound(&z, member.size()));
        z.next_in = const_cast<Bytef*>(member.data());
        z.avail_in = static_cast<uInt>(member.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib");
        benchmark::DoNotOptimize(out.data());
        deflateEnd(&z);
    }
    return seconds(start);
}

// libdeflate at the same level on one core, the same way.
double serialLibdeflateSeconds(const std::vector<std::vector<uint8_t>>& members) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    if (!compressor) throw std::runtime_error("libdeflate");
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> out;
    for (const auto& member : members) {
        out.resize(libdeflate_deflate_compress_bound(compressor, member.size()));
        benchmark::DoNotOptimize(
            libdeflate_deflate_compress(compressor, member.data(), member.size(), out.data(), out.size()));
    }
    const double s = seconds(start);
    libdeflate_free_compressor(compressor);
    return s;
}

// The floor: libdeflate at the same level on every core, each member whole on one of them.
double parallelLibdeflateSeconds(const std::vector<std::vector<uint8_t>>& members) {
    const auto start = std::chrono::steady_clock::now();
    std::atomic<size_t> next{0};
    auto work = [&] {
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
        if (!compressor) return;
        std::vector<uint8_t> out;
        for (size_t i; (i = next.fetch_add(1)) < members.size();) {
            out.resize(libdeflate_deflate_compress_bound(compressor, members[i].size()));
            benchmark::DoNotOptimize(
                libdeflate_deflate_compress(compressor, members[i].data(), members[i].size(), out.data(), out.size()));
        }
        libdeflate_free_compressor(compressor);
    };
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t) pool.emplace_back(work);
        work();
    }
    return seconds(start);
}

double loadAverage() {
    double load = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

void BM_PackageConversion(benchmark::State& state) {
    const auto thousands = static_cast<double>(state.range(0));
    const int materials = static_cast<int>(state.range(1));
    const int n = static_cast<int>(std::lround(std::sqrt(thousands * 1000.0 / (2.0 * kPackageTextures))));
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("moriva-bench-conversion-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const std::string model = (directory / "model.mqo").string();
    writeModel(model, n, materials);
    for (int t = 0; t < materials; ++t) writeTexture((directory / ("t" + std::to_string(t) + ".tga")).string(), t);
    const double modelBytes = static_cast<double>(std::filesystem::file_size(model));
    const std::string package = (directory / "model.mrv").string();

    for (auto _ : state) {
        const double loadBefore = loadAverage();
        const ProcessRun run = runTomoriva(directory.string(), model);
        state.PauseTiming();
        const std::string archive = readFile(package);
        const ZipArchiveEx read(std::vector<uint8_t>(archive.begin(), archive.end()));
        std::vector<std::vector<uint8_t>> members;
        double memberBytes = 0;
        for (const std::string& name : read.memberNames()) {
            members.push_back(read.getMember(name));
            memberBytes += static_cast<double>(members.back().size());
        }
        const double zlib = serialZlibSeconds(members);
        const double libdeflate = serialLibdeflateSeconds(members);
        const double floor = parallelLibdeflateSeconds(members);
        state.counters["triangles"] = 2.0 * kPackageTextures * n * n;
        state.counters["model_MB"] = modelBytes / 1e6;
        state.counters["members_MB"] = memberBytes / 1e6;
        state.counters["package_MB"] = static_cast<double>(archive.size()) / 1e6;
        state.counters["whole_s"] = run.seconds;
        state.counters["zlib6_s"] = zlib;
        state.counters["libdeflate6_s"] = libdeflate;
        state.counters["ratio"] = run.seconds / zlib;
        state.counters["libdeflate6_all_s"] = floor;
        state.counters["floor_ratio"] = run.seconds / floor;
        state.counters["cores_used"] = run.cpuSeconds / run.seconds;
        state.counters["peak_MB"] = run.peakBytes / 1e6;
        state.counters["peak_per_model"] = run.peakBytes / modelBytes;
        state.counters["load1"] = loadBefore;
        state.counters["cores"] = std::thread::hardware_concurrency();
        state.SetIterationTime(run.seconds);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(directory);
}

// Thousands of triangles, and materials (textures): eight, or one for every triangle.
BENCHMARK(BM_PackageConversion)
    ->Args({200, 8})
    ->Args({1000, 8})
    ->Args({1000, 1})
    ->Args({4000, 8})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

// The maid of the real-world corpus, whose hair, apron, ribbon, skirt and legs are
// subdivision surfaces (patch 3): the whole conversion, copied out of the corpus so that
// the package lands beside the copy, and the triangles row 0 draws.
void BM_SubdividedModelConversion(benchmark::State& state) {
    const std::filesystem::path source = std::filesystem::path(MORIVA_REALWORLD_DIR) / "models" / "mqo_openGL_maid";
    if (std::string(MORIVA_REALWORLD_DIR).empty() || !std::filesystem::exists(source)) {
        state.SkipWithError("no real-world corpus");
        return;
    }
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("moriva-bench-maid-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    for (const auto& entry : std::filesystem::directory_iterator(source))
        std::filesystem::copy_file(entry.path(), directory / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    for (auto _ : state) {
        const double loadBefore = loadAverage();
        const ProcessRun run = runTomoriva(directory.string(), (directory / "maid.mqo").string());
        state.PauseTiming();
        const std::string archive = readFile((directory / "maid.mrv").string());
        const ZipArchiveEx read(std::vector<uint8_t>(archive.begin(), archive.end()));
        double triangles = 0;
        for (const std::string& name : read.memberNames()) {
            if (name.rfind("vertex_buffer[0][", 0) != 0) continue;
            uint32_t size = 0, count = 0;
            read.getFloats(name, size, count);
            triangles += count / 3;
        }
        state.counters["triangles"] = triangles;
        state.counters["whole_s"] = run.seconds;
        state.counters["peak_MB"] = run.peakBytes / 1e6;
        state.counters["load1"] = loadBefore;
        state.SetIterationTime(run.seconds);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(directory);
}

BENCHMARK(BM_SubdividedModelConversion)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();


}  // namespace
