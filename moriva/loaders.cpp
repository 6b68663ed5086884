#include "loaders.h"

#include <cstdio>

#include "error.h"
#include "files.h"
#include "toutf8fromsjis.h"

namespace moriva {

void MqoLoader::execute() {
    std::printf("\"%s\" loading...", bb.mqoFileName.c_str());
    const std::string text = toUtf8FromSjis(readFile(bb.mqoFileName));
    (void)text;
    throw Error("the model reader is not built yet");
}

void MkmLoader::execute() {
    std::printf("\"%s\" loading...", bb.mkmFileName.c_str());
    const std::string text = toUtf8FromSjis(readFile(bb.mkmFileName));
    (void)text;
    throw Error("the motion reader is not built yet");
}

void SkeletonGenerator::execute() {
    std::printf("skeleton generating...");
    bb.skeleton = std::make_unique<Skeleton>(*bb.mqo);
    std::puts("ok");
}

}  // namespace moriva
