// makeeffect: writes effect.zip, the archive the effects are drawn from. Its one member,
// "vertex_buffer", is the rectangle an effect strip is shown on: two triangles spanning
// -0.5 .. 0.5 in x and y at z = 0 (the effect box places it with its rectangle matrix),
// white, facing the viewer, the strip's top row (t = 0) at the top edge.
//
// Usage: makeeffect <output file>. The archive is the package writer's, so the player
// reads it as it reads a model package.
#include <cstdio>
#include <exception>
#include <vector>

#include "base/files.h"
#include "package/package.h"
#include "package/zipex.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeeffect <output file>\n");
        return 1;
    }
    const float positions[6][3] = {{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0},
                                   {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0},  {0.5f, -0.5f, 0}};
    const float texCoords[6][2] = {{0, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}};
    std::vector<float> floats;
    for (const auto& p : positions) floats.insert(floats.end(), p, p + 3);
    for (int i = 0; i < 6; ++i) floats.insert(floats.end(), {1, 1, 1, 1});
    for (int i = 0; i < 6; ++i) floats.insert(floats.end(), {0, 0, 1});
    for (const auto& t : texCoords) floats.insert(floats.end(), t, t + 2);
    try {
        moriva::ZipArchiveEx archive;
        archive.addFloats("vertex_buffer", floats, moriva::layout::staticVertex, 6);
        moriva::writeFileReplacing(argv[1], archive.toBytes());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
