// Hand-built model documents for the converter's steps: records filled in code instead of
// parsed from text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "board/blackboard.h"
#include "reading/mqo.h"

namespace fake {

struct Mqo : moriva::_Mqo {
    moriva::MqoScene scene() const override { return {}; }
    const std::vector<moriva::MqoMaterial>& materials() const override { return materials_; }
    const std::vector<moriva::MqoObject>& objects() const override { return objects_; }
    const std::vector<moriva::MqoBlob>& blobs() const override { return blobs_; }
    std::vector<moriva::MqoMaterial> materials_;
    std::vector<moriva::MqoObject> objects_;
    std::vector<moriva::MqoBlob> blobs_;
};

inline moriva::MqoMaterial material(std::string tex, moriva::Float4 col = {1, 1, 1, 1}) {
    moriva::MqoMaterial m;
    m.tex = std::move(tex);
    m.col = col;
    return m;
}

// A face with one corner per vertex index; M and UV as given.
inline moriva::MqoFace face(std::vector<int32_t> v, int32_t m = 0, std::vector<moriva::Float2> uv = {}) {
    moriva::MqoFace f;
    f.count = static_cast<int32_t>(v.size());
    f.V = std::move(v);
    f.M = m;
    f.UV = std::move(uv);
    return f;
}

inline moriva::MqoObject object(std::string name, std::vector<moriva::Float3> vertices,
                                std::vector<moriva::MqoFace> faces, int32_t visible = 15) {
    moriva::MqoObject o;
    o.name = std::move(name);
    o.visible = visible;
    o.vertex = std::move(vertices);
    o.face = std::move(faces);
    return o;
}

// A blackboard holding the model, as the model reader would leave it.
inline moriva::Blackboard board(std::vector<moriva::MqoMaterial> materials, std::vector<moriva::MqoObject> objects,
                                const std::string& directory = "/m") {
    moriva::Blackboard bb;
    bb.mqoFileName = directory + "/model.mqo";
    bb.mqoDirectory = directory;
    auto mqo = std::make_unique<Mqo>();
    mqo->materials_ = std::move(materials);
    mqo->objects_ = std::move(objects);
    bb.mqo = std::move(mqo);
    return bb;
}

}  // namespace fake
