#include "loaders.h"

#include <cstdio>
#include <memory>

#include "error.h"
#include "files.h"
#include "meshwalk.h"
#include "toutf8fromsjis.h"

namespace moriva {

// The documents come from Japanese Windows tools: the whole file is decoded from code
// page 932 before the parser sees it.
void MqoLoader::execute() {
    std::printf("\"%s\" loading...", bb.mqoFileName.c_str());
    bb.mqo = std::make_unique<Mqo>(toUtf8FromSjis(readFile(bb.mqoFileName)));
    bb.mqo = withMirrorCopies(std::move(bb.mqo));
    std::puts("ok");
}

void MkmLoader::execute() {
    std::printf("\"%s\" loading...", bb.mkmFileName.c_str());
    bb.mkm = std::make_unique<Mkm>(toUtf8FromSjis(readFile(bb.mkmFileName)));
    std::puts("ok");
}

void SkeletonGenerator::execute() {
    std::printf("skeleton generating...");
    bb.skeleton = std::make_unique<Skeleton>(*bb.mqo);
    std::puts("ok");
}

}  // namespace moriva
