// Metasequoia text model documents (version 1.0 dialect).
//
// `Mqo` parses a whole document in its constructor and afterwards only answers queries;
// the records below are plain data. Indices inside faces are stored as written: users of
// the records (the mesh walk, the skeleton, the anchors) check them against the lists.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace moriva {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Float2 {
    float x = kNaN, y = kNaN;
};
struct Float3 {
    float x = kNaN, y = kNaN, z = kNaN;
};
struct Float4 {
    float x = kNaN, y = kNaN, z = kNaN, w = kNaN;
};

struct MqoScene {
    Float3 pos;
    Float3 lookat;
    float head = kNaN;
    float pich = kNaN;
    int32_t ortho = 0;
    float zoom2 = kNaN;
    Float3 amb;
};

struct MqoMaterial {
    std::string name;
    int32_t shader = 0;
    int32_t vcol = 0;
    Float4 col;
    float dif = kNaN;
    float amb = kNaN;
    float emi = kNaN;
    float spc = kNaN;
    float power = kNaN;
    std::string tex;
    std::string aplane;
    std::string bump;
    int32_t proj_type = 0;
    Float3 proj_pos;
    Float3 proj_scale;
    Float3 proj_angle;
};

struct MqoFace {
    int32_t count = 0;         // corners as written before the face's items
    std::vector<int32_t> V;    // vertex indices; empty without a V item
    int32_t M = 0;             // material index; 0 without an M item
    std::vector<Float2> UV;    // one pair per corner; empty without a UV item
};

struct MqoObject {
    std::string name;
    int32_t depth = 0;
    int32_t folding = 0;
    int32_t patch = 0;
    int32_t segment = 0;
    int32_t visible = 0;
    int32_t locking = 0;
    int32_t shading = 0;
    float facet = kNaN;
    Float3 color;
    int32_t color_type = 0;
    int32_t mirror = 0;
    int32_t mirror_axis = 0;
    float mirror_dis = kNaN;
    int32_t lathe = 0;
    int32_t lathe_axis = 0;
    int32_t lathe_seg = 0;
    std::vector<Float3> vertex;
    std::vector<MqoFace> face;
};

struct MqoBlob {
    std::string kind;  // sphere, cylinder, box, torus, cone, pyramid, tube, roundcube, roundcylinder
    float weight = 0;  // read only for torus and tube
    Float3 pos;
    Float3 scale;
    Float3 angle;
    float power = kNaN;
};

class _Mqo {
public:
    virtual ~_Mqo() = default;
    virtual MqoScene scene() const = 0;
    virtual const std::vector<MqoMaterial>& materials() const = 0;
    virtual const std::vector<MqoObject>& objects() const = 0;
    virtual const std::vector<MqoBlob>& blobs() const = 0;
};

}  // namespace moriva
