#include "driver/tomoriva.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include "base/error.h"
#include "base/files.h"
#include "driver/loaders.h"
#include "driver/packaging.h"
#include "driver/texturing.h"
#include "walk/binding.h"
#include "walk/extractors.h"

namespace moriva {

// The steps in their priority order: on every pass the driver runs the first one ready.
// The order they actually run in follows from their readiness tests, not from this list
// (brackets: only when some texture or buffer is absent):
//   without a motion: 1, 4, 5, [6], 7, 8, 9 or 10, 11, [12], 13;
//   with a motion:    1, 2, 3, 4, 5, [6], 7, 8, 9 or 10, 11, 14, 15, [12], 16, 13.
// The package is written (13) only after the motion matrices (16), which wait for the bone
// data (14, 15); completion (12) waits for the skinned size for the same reason.
KnowledgeSources makeKnowledgeSources(Blackboard& bb) {
    KnowledgeSources steps;
    steps.push_back(std::make_unique<MqoLoader>(bb));                 // 1
    steps.push_back(std::make_unique<MkmLoader>(bb));                 // 2
    steps.push_back(std::make_unique<SkeletonGenerator>(bb));         // 3
    steps.push_back(std::make_unique<TextureFileNameExtractor>(bb));  // 4
    steps.push_back(std::make_unique<TextureLoader>(bb));             // 5
    steps.push_back(std::make_unique<TextureCompletion>(bb));         // 6
    steps.push_back(std::make_unique<PositionExtractor>(bb));         // 7
    steps.push_back(std::make_unique<ColorExtractor>(bb));            // 8
    steps.push_back(std::make_unique<FlatNormalExtractor>(bb));       // 9
    steps.push_back(std::make_unique<SmoothNormalExtractor>(bb));     // 10
    steps.push_back(std::make_unique<TexCoordExtractor>(bb));         // 11
    steps.push_back(std::make_unique<VertexBufferCompletion>(bb));    // 12
    steps.push_back(std::make_unique<ZipGenerator>(bb));              // 13
    steps.push_back(std::make_unique<MatrixIndexExtractor>(bb));      // 14
    steps.push_back(std::make_unique<WeightExtractor>(bb));           // 15
    steps.push_back(std::make_unique<MotionMatrixExtractor>(bb));     // 16
    return steps;
}

namespace {

// Asks the steps in order; the first ready one is selected and the rest are not asked.
KnowledgeSource* firstReady(const KnowledgeSources& steps) {
    for (const auto& step : steps)
        if (step->canExecute()) return step.get();
    return nullptr;
}

}  // namespace

int selectKnowledgeSource(Blackboard& blackboard) {
    const KnowledgeSources steps = makeKnowledgeSources(blackboard);
    const KnowledgeSource* selected = firstReady(steps);
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].get() == selected) return static_cast<int>(i) + 1;
    return 0;
}

ToMoriva::ToMoriva(const ArgsInfo& args) {
    blackboard_.mqoFileName = args.mqoFileName();
    blackboard_.mkmFileName = args.mkmFileName();
    blackboard_.flatVertex = args.isFlatVertex();
    blackboard_.mqoDirectory = args.mqoDirectory();
    blackboard_.releaseEarly = true;  // the package is all this run keeps
    blackboard_.packageFile = args.morivaFileName();
}

void ToMoriva::writePackage(const std::string& path) {
    // A run that made no package (no step was ready to write one) has nothing to write.
    if (blackboard_.archive.empty()) throw Error("failed");
    if (blackboard_.streamed && path == blackboard_.packageFile) {
        blackboard_.streamed->finish(blackboard_.archive);
        blackboard_.streamed.reset();
        return;
    }
    blackboard_.archive.writeFile(path);
}

void runKnowledgeSources(Blackboard& blackboard, KnowledgeSourceFactory factory) {
    for (int pass = 1;; ++pass) {
        if (pass > kPassLimit) throw Error("loop?");
        blackboard.throwIfCancelled();
        const KnowledgeSources steps = factory(blackboard);
        KnowledgeSource* selected = firstReady(steps);
        if (!selected) return;
        selected->execute();
        std::fflush(stdout);
    }
}

void ToMoriva::run() { runKnowledgeSources(blackboard_); }

namespace {

void convert(std::vector<std::string> arguments) {
    std::map<std::string, std::string> alsoTried;
    if (!arguments.empty()) {
        // Files the caller's working directory holds are taken from there; the rest are
        // resolved against the program directory, to which the working directory then
        // changes. A relative program path is made absolute first, so that both name the
        // same place.
        char buffer[4096];
        const char* cwd = ::getcwd(buffer, sizeof buffer);
        if (cwd != nullptr) arguments = fromWorkingDirectory(std::move(arguments), cwd, &alsoTried);
        std::string& program = arguments.front();
        if (!directoryPart(program).empty() && !isAbsolutePath(program)) {
            if (cwd == nullptr) throw Error(format("cannot find the working directory: %s", std::strerror(errno)));
            program = joinPath(cwd, program);
        }
        const std::string directory = directoryPart(program);
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            throw Error(format("cannot change to \"%s\": %s", directory.c_str(), std::strerror(errno)));
    }
    const ArgsInfo args(std::move(arguments));
    ToMoriva converter(args);
    converter.blackboard().alsoTried = std::move(alsoTried);
    converter.run();
    const std::string package = args.morivaFileName();
    converter.writePackage(package);
    std::printf("created \"%s\"\n", package.c_str());
    std::fflush(stdout);
}

}  // namespace

int runConverter(const std::vector<std::string>& arguments) {
    try {
        convert(arguments);
        return 0;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
        std::puts("---- failed ----");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        std::puts("end of process");
        std::fflush(stdout);
        return 1;
    }
}

}  // namespace moriva
