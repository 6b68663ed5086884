#include "driver/texturing.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <bit>

#include "base/error.h"
#include "base/files.h"
#include "base/parallel.h"
#include "driver/argsinfo.h"
#include "model/anchor.h"
#include "package/sdlimage.h"
#include "package/zipwriter.h"
#include "walk/meshwalk.h"

namespace moriva {

namespace {

// The material whose texture a subset object shows: that of the first face, in the first
// object of that name, whose material has one. Only the first textured face counts.
const MqoMaterial* subsetMaterial(const _Mqo& mqo, const MqoObject& object) {
    const auto& materials = mqo.materials();
    for (const MqoFace& face : object.face)
        if (face.M >= 0 && static_cast<size_t>(face.M) < materials.size() &&
            !materials[static_cast<size_t>(face.M)].tex.empty())
            return &materials[static_cast<size_t>(face.M)];
    return nullptr;
}

// The paths a texture name is looked for at, beside the model, in order. Models come from
// Windows tools, whose texture names separate directories with '\'; here '/' does that job,
// as in every other path rule of the converter. A name with a directory or drive part was
// often written on another machine: the path as given (relative to the model) comes first,
// then the base name beside the model.
std::vector<std::string> texturePaths(const Blackboard& bb, std::string tex) {
    const std::string_view base = baseName(tex);
    if (base.size() == tex.size()) return {joinPath(bb.mqoDirectory, tex)};
    const bool drive = tex.size() >= 2 && tex[1] == ':';
    const std::string beside = joinPath(bb.mqoDirectory, base);
    if (drive) return {beside};
    std::replace(tex.begin(), tex.end(), '\\', '/');
    return {joinPath(bb.mqoDirectory, tex), beside};
}

// Where a material's texture name leads.
struct TextureLookup {
    std::string name;  // the name the texture is known by: as written, or trimmed when only that was found
    std::string path;  // the file found, or the last path the name as written leads to
    std::vector<std::string> tried;  // every path looked at, in order
    bool found = false;
};

// The file of a texture name: the name as written, then trimmed of the spaces hand-edited
// models leave around it.
TextureLookup lookUpTexture(const Blackboard& bb, const std::string& tex) {
    TextureLookup lookup{tex, {}, {}, false};
    if (tex.empty()) return lookup;
    lookup.tried = texturePaths(bb, tex);
    lookup.path = lookup.tried.back();
    const std::string trimmed(trimmedName(tex));
    const size_t asWritten = lookup.tried.size();
    if (!trimmed.empty() && trimmed != tex)
        for (std::string& path : texturePaths(bb, trimmed)) lookup.tried.push_back(std::move(path));
    for (size_t k = 0; k < lookup.tried.size(); ++k)
        if (fileExists(lookup.tried[k])) {
            lookup.found = true;
            lookup.path = lookup.tried[k];
            if (k >= asWritten) lookup.name = trimmed;
            break;
        }
    return lookup;
}

// Some drawn face lacks a material: a vertex colour of white in a column without texture.
bool hasFaceWithoutMaterial(const _Mqo& mqo) {
    const size_t materials = mqo.materials().size();
    for (const MqoObject& object : mqo.objects()) {
        if (object.visible == 0 || isRigHelper(object)) continue;
        for (const MqoFace& face : object.face)
            if (face.M < 0 || static_cast<size_t>(face.M) >= materials) return true;
    }
    return false;
}

uint32_t drawableSide(uint32_t side) { return std::min<uint32_t>(std::bit_ceil(std::max<uint32_t>(side, 1)), kMaxTextureSide); }

// The texture at sides the player can draw everywhere: powers of two, at most kMaxTextureSide.
Texture drawable(Texture texture) {
    const uint32_t width = drawableSide(texture.width), height = drawableSide(texture.height);
    if (width == texture.width && height == texture.height) return texture;
    return Texture(resampleImage(texture.pixels, texture.width, texture.height, width, height), width, height);
}

}  // namespace

bool TextureCompletion::canExecute() { return !bb.texture.empty() && hasAbsentEntry(bb.texture); }

void TextureFileNameExtractor::execute() {
    std::puts("texture file name extracting...");
    const _Mqo& mqo = *bb.mqo;
    const auto& objects = mqo.objects();

    std::vector<SubsetName> subsets;
    std::unordered_map<std::string, const MqoObject*> firstOfName;
    int64_t lastRow = 0;
    for (const MqoObject& object : objects) {
        firstOfName.emplace(object.name, &object);
        if (!isSubsetName(object.name)) continue;
        subsets.emplace_back(object.name);
        lastRow = std::max<int64_t>(lastRow, subsets.back().row());
    }

    // A missing file is no error (its cells are white), but the author hears of it, once
    // for every file.
    std::vector<std::string> warnings;
    std::unordered_set<std::string> warned;
    const auto lookUp = [&](const MqoMaterial& material) {
        TextureLookup lookup = lookUpTexture(bb, material.tex);
        if (!lookup.found && !material.tex.empty() && warned.insert(lookup.path).second) {
            std::string line = format("warning: material \"%s\": no texture file \"%s\"", material.name.c_str(),
                                      lookup.tried.front().c_str());
            for (size_t k = 1; k < lookup.tried.size(); ++k) line += format(" nor \"%s\"", lookup.tried[k].c_str());
            warnings.push_back(line + ", drawn white");
        }
        return lookup;
    };

    Grid<std::string> names(static_cast<size_t>(lastRow + 1));
    // Row 0: one column per distinct texture name in material order, used or not.
    std::unordered_set<std::string> seen;
    for (const MqoMaterial& material : mqo.materials()) {
        TextureLookup lookup = lookUp(material);
        if (seen.insert(lookup.name).second) names[0].push_back(std::move(lookup.path));
    }
    // Faces without a material are drawn white, in the untextured column.
    if (!seen.contains("") && hasFaceWithoutMaterial(mqo)) names[0].emplace_back();

    // A subset row is as wide as its largest column number allows; a row without subset
    // objects has one column.
    std::vector<int64_t> columns(names.size(), 1);
    for (const SubsetName& subset : subsets) {
        int64_t& width = columns[static_cast<size_t>(subset.row())];
        width = std::max<int64_t>(width, int64_t{subset.column()} + 1);
    }
    for (size_t r = 1; r < names.size(); ++r) names[r].resize(static_cast<size_t>(columns[r]));
    // Objects of one name share the texture of the first: it is looked for once.
    std::unordered_map<std::string, std::string> textureOfName;
    for (const SubsetName& subset : subsets) {
        if (subset.row() == 0) continue;  // an ordinary object of row 0
        auto [found, added] = textureOfName.try_emplace(subset.name());
        if (added)
            if (const MqoMaterial* material = subsetMaterial(mqo, *firstOfName.at(subset.name())))
                found->second = lookUp(*material).path;
        if (!found->second.empty())
            names[static_cast<size_t>(subset.row())][static_cast<size_t>(subset.column())] = found->second;
    }

    std::printf("textureFileName.length = %d;\n", static_cast<int>(names.size()));
    for (size_t r = 0; r < names.size(); ++r) {
        std::printf("textureFileName[%d].length = %d;\n", static_cast<int>(r), static_cast<int>(names[r].size()));
        for (size_t c = 0; c < names[r].size(); ++c)
            if (!names[r][c].empty())
                std::printf("textureFileName[%d][%d] = \"%s\";\n", static_cast<int>(r), static_cast<int>(c),
                            names[r][c].c_str());
    }
    bb.textureFileName = std::move(names);
    std::fflush(stdout);
    for (const std::string& line : warnings) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::puts("ok");
}

void TextureLoader::execute() {
    std::puts("texture loading...");
    bb.texture.clear();
    for (const auto& row : bb.textureFileName) bb.texture.emplace_back(row.size());
    // The images are read and decoded on several threads, then reported and kept in grid
    // order: the lines, and the first failure with the lines before it, are those of one
    // image after the other.
    struct Loaded {
        size_t row = 0, column = 0;
        uint32_t width = 0, height = 0;  // as the file has it
        bool read = false;               // the failure, if any, came after the file was read
        std::optional<Texture> texture;
        std::exception_ptr failure;
    };
    std::vector<Loaded> loaded;
    for (size_t r = 0; r < bb.textureFileName.size(); ++r)
        for (size_t c = 0; c < bb.textureFileName[r].size(); ++c)
            if (!bb.textureFileName[r][c].empty()) {
                Loaded& image = loaded.emplace_back();
                image.row = r;
                image.column = c;
            }
    forEachIndex(loaded.size(), deflateThreads(), [&](size_t i) {
        Loaded& image = loaded[i];
        try {
            faultPoint("texture");
            const std::string& name = bb.textureFileName[image.row][image.column];
            // A missing file is no error: the cell shows plain white.
            Texture texture = fileExists(name) ? Texture(name) : Texture::nullTexture();
            image.width = texture.width;
            image.height = texture.height;
            image.read = true;
            image.texture = drawable(std::move(texture));
        } catch (...) {
            image.failure = std::current_exception();
        }
    });
    for (Loaded& image : loaded) {
        if (image.failure && !image.read) std::rethrow_exception(image.failure);
        const int r = static_cast<int>(image.row), c = static_cast<int>(image.column);
        std::printf("texture[%d][%d] width=%d height=%d \"%s\"\n", r, c, static_cast<int>(image.width),
                    static_cast<int>(image.height), bb.textureFileName[image.row][image.column].c_str());
        if (image.failure) std::rethrow_exception(image.failure);
        const Texture& texture = *image.texture;
        if (texture.width != image.width || texture.height != image.height)
            std::printf("texture[%d][%d] resampled to width=%d height=%d\n", r, c, static_cast<int>(texture.width),
                        static_cast<int>(texture.height));
        bb.texture[image.row][image.column] = std::move(image.texture);
    }
    std::puts("ok");
}

void TextureCompletion::execute() {
    std::puts("texture completing...");
    for (size_t c = 0; c < bb.texture[0].size(); ++c)
        if (!bb.texture[0][c]) {
            bb.texture[0][c] = Texture::nullTexture();
            std::printf("texture[%d][%d] null texture\n", 0, static_cast<int>(c));
        }
    for (size_t r = 1; r < bb.texture.size(); ++r) {
        auto& row = bb.texture[r];
        const int ri = static_cast<int>(r);
        if (row.empty()) continue;
        if (!row.front()) {
            row.front() = Texture::nullTexture();
            std::printf("texture[%d][%d] null texture\n", ri, 0);
        }
        if (!row.back()) {
            row.back() = Texture::nullTexture();
            std::printf("texture[%d][%d] set null texture\n", ri, static_cast<int>(row.size() - 1));
        }
        // Absent runs are blended left to right, each new entry the left key of the next,
        // so every blend lies on the straight line between the two present textures.
        // k, the next present entry, is found once per run of absent ones.
        size_t k = 0;
        for (size_t c = 1; c + 1 < row.size(); ++c) {
            if (row[c]) continue;
            if (k <= c)
                for (k = c + 1; !row[k];) ++k;  // the last entry is present
            const auto t = static_cast<float>(1.0 / static_cast<double>(k - (c - 1)));
            row[c] = Texture::lerp(*row[c - 1], *row[k], t);
            std::printf("texture[%d][%d] width=%d height=%d lerp(texture[%d][%d], texture[%d][%d], %f)\n", ri,
                        static_cast<int>(c), static_cast<int>(row[c]->width), static_cast<int>(row[c]->height), ri,
                        static_cast<int>(c - 1), ri, static_cast<int>(k), t);
        }
    }
    std::puts("ok");
}

}  // namespace moriva
