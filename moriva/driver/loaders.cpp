#include "driver/loaders.h"

#include <cstdio>
#include <memory>

#include "base/error.h"
#include "base/files.h"
#include "model/anchor.h"
#include "reading/toutf8fromsjis.h"
#include "shaping/lathe.h"
#include "shaping/mirror.h"
#include "shaping/subdivision.h"
#include "walk/meshwalk.h"

namespace moriva {

namespace {

// What `read` makes of a source file; its failure says where else a relative name was
// looked for.
template <class Read>
auto readSource(const Blackboard& bb, const std::string& path, Read read) {
    try {
        return read(path);
    } catch (const Error& e) {
        const auto besideProgram = bb.alsoTried.find(path);
        if (besideProgram == bb.alsoTried.end()) throw;
        throw Error(format("%s (the program's folder was tried too: \"%s\")", e.what(), besideProgram->second.c_str()));
    }
}

}  // namespace

// The documents come from Japanese Windows tools, in code page 932. A model is parsed from
// its bytes and decodes only the strings it keeps: decoding the whole text would cost more
// than the parse, and would break the binary vertex chunks.
void MqoLoader::execute() {
    std::printf("\"%s\" loading...", bb.mqoFileName.c_str());
    bb.mqo = std::make_unique<Mqo>(
        readSource(bb, bb.mqoFileName, [](const std::string& path) { return readFileContent(path); }).view(),
        MqoStrings::CodePage932);
    // The modelling tool draws no hidden object, and neither does the package; an author who
    // saved the model with a part hidden is told, not left to find it missing (a subset
    // object is taken into its row hidden or not).
    for (const MqoObject& object : bb.mqo->objects())
        if (object.visible == 0 && !object.face.empty() && !isRigHelper(object) && !isSubsetName(object.name))
            std::fprintf(stderr, "warning: object \"%s\" is hidden in the model (visible 0) and left out\n",
                         object.name.c_str());
    const std::vector<std::string> notes = shapeAsDrawn(bb);
    std::puts("ok");
    for (const std::string& note : notes) std::puts(note.c_str());
}

std::vector<std::string> shapeAsDrawn(Blackboard& bb) {
    ShapeBudget budget;
    bb.mqo = withMirrorCopies(withLathes(std::move(bb.mqo), budget), budget);
    Subdivided subdivided = withSubdivision(std::move(bb.mqo), budget);
    bb.mqo = std::move(subdivided.mqo);
    bb.refinement = std::move(subdivided.refinements);
    return std::move(subdivided.notes);
}

// The motion is decoded whole before it is parsed.
void MkmLoader::execute() {
    std::printf("\"%s\" loading...", bb.mkmFileName.c_str());
    bb.mkm = std::make_unique<Mkm>(
        toUtf8FromSjis(readSource(bb, bb.mkmFileName, [](const std::string& path) { return readFile(path); })));
    std::puts("ok");
}

void SkeletonGenerator::execute() {
    std::printf("skeleton generating...");
    bb.skeleton = std::make_unique<Skeleton>(*bb.mqo);
    std::puts("ok");
}

}  // namespace moriva
