// makecharacter: builds the sample character of the test scenario from code.
//
//   character.mqo        the model (Shift-JIS): a friendly toon figure about 80 units tall,
//                        feet at y = 0, facing +z; its skeleton, skin anchors, two items
//                        and a blink
//   character.mkm        its motions (Shift-JIS): 0 idle, 1 wave, 2 walk in place, 3 jump,
//                        4 land and settle
//   character_face.png   the face painted on the front of the head (256 x 256)
//   character_shirt.png  the striped shirt with a star (128 x 128)
//
// Usage: makecharacter <output directory>. Everything is deterministic, so the committed
// sources in assets/ can be made again byte for byte (a test compares them).
//
// The model, object by object:
//   bone:骨格         hidden; one triangle per bone (head, tail and a side point beside the
//                     head), two-point lines from the hips to the thighs and from the chest
//                     to the shoulders; materials named "[]" serve both sides
//   anchor1..4|...    hidden closed boxes, one material per bone: which bone owns the skin
//                     vertices inside; where two boxes overlap (elbows, knees, waist) a
//                     vertex gets both bones, weighted by distance
//   sdef:頭 胴 腕 脚   the visible skin: head and hair, torso and neck, arms and hands, legs
//                     and shoes
//   subset[1][0]:帽子  hidden item: a straw hat; subset[1][1]:花, a flower in the hair
//   subset[2][c]:...   hidden blink frames (eyelids over the painted eyes): open (0), closed
//                     (3, 4), nearly open (7); the converter blends the frames between
//
// Faces are wound clockwise as seen from outside, as the model format has them (the
// converter's face normal, cross(P1 - P0, P2 - P0), then points inwards).
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/files.h"
#include "canvas.h"
#include "model/motionmatrix.h"
#include "model/skeleton.h"
#include "reading/mkm.h"
#include "reading/mqo.h"

namespace {

using canvas::Color;
using canvas::Image;
using canvas::mix;
using canvas::smoothstep;
using moriva::Float2;
using moriva::Float3;

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) { return degrees * kPi / 180; }

// ---- Geometry in double precision

struct P {
    double x = 0, y = 0, z = 0;
};

P operator+(P a, P b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P operator-(P a, P b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P operator*(P a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(P a, P b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P cross(P a, P b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(P a) { return std::sqrt(dot(a, a)); }
P normalize(P a) { return a * (1 / length(a)); }
P lerp(P a, P b, double t) { return a + (b - a) * t; }

const P kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// A unit quaternion (x, y, z, w), w the scalar part. rotate(q, v) turns v the way
// v * rotation(q) does in the motion matrices, and q2 * q1 turns by q1 first, then q2.
struct Q {
    double x = 0, y = 0, z = 0, w = 1;
};

Q operator*(Q a, Q b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
Q conjugate(Q q) { return {-q.x, -q.y, -q.z, q.w}; }

// A right-handed turn about an axis of the model.
Q about(P axis, double degrees) {
    const P a = normalize(axis);
    const double half = radians(degrees) / 2;
    return {a.x * std::sin(half), a.y * std::sin(half), a.z * std::sin(half), std::cos(half)};
}

P rotate(Q q, P v) {
    const P u{q.x, q.y, q.z};
    const P t = cross(u, v) * 2;
    return v + t * q.w + cross(u, t);
}

Q fromVector(const moriva::Vector& v) { return {v.x, v.y, v.z, v.w}; }

// ---- Text in the model's code page

std::string toCp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open CP932");
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t result = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1) || inLeft != 0) throw std::runtime_error("text not in code page 932");
    out.resize(out.size() - outLeft);
    return out;
}

// ---- Materials

struct MaterialTable {
    std::vector<moriva::MqoMaterial> list;

    int32_t add(const std::string& name, Color col, const std::string& tex = "") {
        moriva::MqoMaterial m;
        m.name = name;
        m.shader = 3;
        m.col = {col.r, col.g, col.b, col.a};
        m.dif = 0.8f;
        m.amb = 0.6f;
        m.emi = 0;
        m.spc = 0;
        m.power = 5;
        m.tex = tex;
        list.push_back(m);
        return static_cast<int32_t>(list.size()) - 1;
    }
};

// The skin colour of the untextured parts and of the face texture: the two must agree, or
// the edge of the face would show.
const Color kSkin{1.0f, 0.851f, 0.741f};
const Color kHair{0.42f, 0.26f, 0.17f};

// ---- Meshes

// What a face looks like: its material, and for a textured material its texture coordinate
// at a point (the face's corners are mapped one by one).
struct Look {
    int32_t material = 0;
    std::function<Float2(P)> uv;
};
using Painter = std::function<Look(size_t band, P centroid)>;

Painter plain(int32_t material) {
    return [material](size_t, P) { return Look{material, {}}; };
}

class Mesh {
public:
    explicit Mesh(moriva::MqoObject& object) : object_(object) {}

    int32_t vertex(P p) {
        object_.vertex.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
        return static_cast<int32_t>(object_.vertex.size()) - 1;
    }
    P position(int32_t i) const {
        const Float3& v = object_.vertex[static_cast<size_t>(i)];
        return {v.x, v.y, v.z};
    }
    size_t faceCount() const { return object_.face.size(); }

    void face(const std::vector<int32_t>& corners, const Look& look) {
        moriva::MqoFace f;
        f.count = static_cast<int32_t>(corners.size());
        f.V = corners;
        f.M = look.material;
        if (look.uv)
            for (const int32_t c : corners) f.UV.push_back(look.uv(position(c)));
        object_.face.push_back(f);
    }

    // Turns the faces from `first` on so that their normals point inwards, as seen from a
    // point inside the part: the volume they enclose around that point, with the normals the
    // converter computes, must be negative. The faces of one part are wound alike, so one
    // test decides for all of them.
    void orientInwards(size_t first, P inside) {
        double volume = 0;
        for (size_t f = first; f < object_.face.size(); ++f) {
            const auto& v = object_.face[f].V;
            for (size_t k = 1; k + 1 < v.size(); ++k) {
                const P p0 = position(v[0]) - inside, p1 = position(v[k]) - inside, p2 = position(v[k + 1]) - inside;
                volume += dot(p0, cross(p1 - p0, p2 - p0));
            }
        }
        if (volume < 0) return;
        for (size_t f = first; f < object_.face.size(); ++f) {
            std::reverse(object_.face[f].V.begin(), object_.face[f].V.end());
            std::reverse(object_.face[f].UV.begin(), object_.face[f].UV.end());
        }
    }

private:
    moriva::MqoObject& object_;
};

// Connects rings of points into a surface: ring k to ring k + 1 with quads, a ring of one
// point (a pole) with triangles. Rings of more than one point all have the same count and
// run round in the same sense; open rings (a sheet rather than a tube) do not join their
// last point to their first. Band k is the strip between ring k and ring k + 1.
void connectRings(Mesh& mesh, const std::vector<std::vector<P>>& rings, const Painter& paint, P inside,
                  bool open = false) {
    const size_t first = mesh.faceCount();
    std::vector<std::vector<int32_t>> index;
    for (const auto& ring : rings) {
        std::vector<int32_t> row;
        for (const P& p : ring) row.push_back(mesh.vertex(p));
        index.push_back(row);
    }
    for (size_t k = 0; k + 1 < rings.size(); ++k) {
        const auto& a = index[k];
        const auto& b = index[k + 1];
        const size_t n = std::max(a.size(), b.size());
        for (size_t i = 0; i < (open ? n - 1 : n); ++i) {
            const size_t j = (i + 1) % n;
            std::vector<int32_t> corners;
            if (a.size() == 1)
                corners = {a[0], b[i], b[j]};
            else if (b.size() == 1)
                corners = {a[i], b[0], a[j]};
            else
                corners = {a[i], b[i], b[j], a[j]};
            P centroid;
            for (const int32_t c : corners) centroid = centroid + mesh.position(c);
            mesh.face(corners, paint(k, centroid * (1.0 / static_cast<double>(corners.size()))));
        }
    }
    mesh.orientInwards(first, inside);
}

// One cross-section of a loft: a superellipse round `centre` in the plane across `along`,
// with half sizes a (along the axis nearest `hint`) and b across it, b2 on the other side
// of the axis when given; a = b = 0 makes a pole.
struct Ring {
    P centre;
    P along;
    double a = 0, b = 0;
    P hint = kZ;
    double exponent = 2;  // 2 an ellipse; larger values square it off
    double b2 = -1;       // the half size opposite b; -1 for b itself
};

std::vector<P> ringPoints(const Ring& r, int segments) {
    if (r.a == 0 && r.b == 0) return {r.centre};
    const P d = normalize(r.along);
    const P e1 = normalize(r.hint - d * dot(r.hint, d));
    const P e2 = cross(d, e1);
    std::vector<P> points;
    for (int i = 0; i < segments; ++i) {
        const double t = 2 * kPi * i / segments;
        auto shape = [&](double c) { return std::copysign(std::pow(std::fabs(c), 2 / r.exponent), c); };
        const double b = std::sin(t) < 0 && r.b2 >= 0 ? r.b2 : r.b;
        points.push_back(r.centre + e1 * (r.a * shape(std::cos(t))) + e2 * (b * shape(std::sin(t))));
    }
    return points;
}

// A closed solid through the rings (the first and last are normally poles).
void loft(Mesh& mesh, const std::vector<Ring>& rings, int segments, const Painter& paint) {
    std::vector<std::vector<P>> points;
    P inside;
    for (const Ring& r : rings) {
        points.push_back(ringPoints(r, segments));
        inside = inside + r.centre;
    }
    connectRings(mesh, points, paint, inside * (1.0 / static_cast<double>(rings.size())));
}

// An ellipsoid round `centre`: half axis `half` along `along`, radii a (towards `hint`)
// and b across it.
void ellipsoid(Mesh& mesh, P centre, P along, double half, double a, double b, P hint, int segments, int bands,
               const Painter& paint) {
    const P d = normalize(along);
    std::vector<Ring> rings;
    for (int k = 0; k <= bands; ++k) {
        const double phi = kPi * k / bands;
        const double s = std::sin(phi);
        rings.push_back({centre - d * (half * std::cos(phi)), d, a * s, b * s, hint});
    }
    rings.front().a = rings.front().b = 0;
    rings.back().a = rings.back().b = 0;
    loft(mesh, rings, segments, paint);
}

// A closed box (anchor volumes: only inside and outside matter).
void box(Mesh& mesh, P lo, P hi, int32_t material) {
    int32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = mesh.vertex({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const size_t first = mesh.faceCount();
    for (const auto& q : quads) mesh.face({v[q[0]], v[q[1]], v[q[2]], v[q[3]]}, {material, {}});
    mesh.orientInwards(first, (lo + hi) * 0.5);
}

// ---- The figure's measurements

// The head: round, but for the lower face, with the face texture projected on its front
// from straight ahead. The stage's light comes from straight above, and a toon ramp darkens
// what turns down by more than about 20 degrees: on a round head that would be the whole
// lower face, and any jaw that curves under where the camera sees it shows a dark band.
// So below its middle the front of the head is upright: the equator's own cross-section
// carried straight down, each column of it ending at the chin line, a curve through the
// chin's front (straight below the centre, at the bottom) and up the sides of the head:
// seen from the front, a round chin. Under that line the head closes with
// an underside of its own vertices (faces that look down, which a camera level with the
// face does not see), so the upright front keeps its normals to the edge. The back of the
// head stays round, under the hair.
const P kHeadCentre{0, 66, 0};
const P kHeadRadii{12, 12.5, 11.5};
// The hair: a shell a little larger than the head.
const P kHairRadii{13.3, 14.0, 12.8};

// A point of the head's surface below the equator. `t` runs round the head as in a ring of
// the loft (sin t < 0 at the front, sin t > 0 at the back); `s` runs from the equator (0) to
// the chin line (1), which lies kChinSide below the equator at the sides of the head and
// goes down to the chin's front and the nape (a whole radius below the centre) in an arc.
// The back rounds off towards the nape; at the sides both halves are upright and meet.
constexpr double kChinSide = 0.4;
P lowerHeadPoint(double t, double s) {
    const double across = std::fabs(std::sin(t));
    const double y = -s * (kChinSide + (1 - kChinSide) * across);
    const double round = std::sin(t) < 0 ? 1 : std::sqrt(std::max(0.0, 1 - y * y * across * across));
    return kHeadCentre + P{kHeadRadii.x * std::cos(t) * round, y * kHeadRadii.y, -kHeadRadii.z * std::sin(t) * round};
}

// The head from the crown down to the chin line, and the underside under that line, as
// two sheets of their own vertices.
void addHeadSurface(Mesh& mesh, const Painter& paint, int segments, int upperBands, int lowerBands) {
    std::vector<std::vector<P>> rings;
    // Half a segment off the sides, where the columns of the front have no height.
    auto ringAt = [&](auto point) {
        std::vector<P> ring;
        for (int i = 0; i < segments; ++i) ring.push_back(point(2 * kPi * (i + 0.5) / segments));
        return ring;
    };
    for (int k = lowerBands; k >= 1; --k) {
        const double s = static_cast<double>(k) / lowerBands;
        rings.push_back(ringAt([s](double t) { return lowerHeadPoint(t, s); }));
    }
    for (int k = 0; k < upperBands; ++k) {
        const double phi = kPi / 2 * k / upperBands;  // from the equator up
        rings.push_back(ringAt([phi](double t) {
            return kHeadCentre + P{kHeadRadii.x * std::cos(t) * std::cos(phi), kHeadRadii.y * std::sin(phi),
                                   -kHeadRadii.z * std::sin(t) * std::cos(phi)};
        }));
    }
    rings.push_back({kHeadCentre + P{0, kHeadRadii.y, 0}});
    connectRings(mesh, rings, paint, kHeadCentre);
    // The underside: from the chin line in to a point below the centre.
    connectRings(mesh, {{kHeadCentre + P{0, -kHeadRadii.y, 0}}, rings.front()}, paint, kHeadCentre);
}

// A point of the head's front under a face texture coordinate (the texture spans the
// head's width and height); below the equator the front is upright.
P headSurfaceAt(double u, double v) {
    const double x = (u - 0.5) * 2 * kHeadRadii.x;
    const double y = -(v - 0.5) * 2 * kHeadRadii.y;
    const double across = x / kHeadRadii.x;
    const double round = y >= 0 ? std::sqrt(std::max(0.0, 1 - std::pow(y / kHeadRadii.y, 2))) : 1;
    const double z = kHeadRadii.z * std::sqrt(std::max(0.0, round * round - across * across));
    return kHeadCentre + P{x, y, z};
}

// The painted eyes in face texture coordinates (v from the top): centres at u = 0.5 +- kEyeU.
constexpr double kEyeU = 0.175, kEyeV = 0.55, kEyeHalfU = 0.055, kEyeHalfV = 0.08;

// A point of the head's front seen through the face texture: the texture spans the head's
// width and height.
Float2 faceUv(P p) {
    return {static_cast<float>(0.5 + (p.x - kHeadCentre.x) / (2 * kHeadRadii.x)),
            static_cast<float>(0.5 - (p.y - kHeadCentre.y) / (2 * kHeadRadii.y))};
}

// The same, lifted off the surface by `lift` along its normal.
P headPointAt(double u, double v, double lift) {
    const double e = 1e-4;
    const P across = headSurfaceAt(u + e, v) - headSurfaceAt(u - e, v);
    const P down = headSurfaceAt(u, v + e) - headSurfaceAt(u, v - e);
    return headSurfaceAt(u, v) + normalize(cross(down, across)) * lift;
}

// The shirt texture is projected from the front over the torso (and the sleeves take its
// striped edge): u across x = -10 .. 10, v down from y = 53.5 to 35.
Float2 shirtUv(P p) {
    return {static_cast<float>(std::clamp(0.5 + p.x / 20, 0.0, 1.0)),
            static_cast<float>(std::clamp((53.5 - p.y) / 18.5, 0.0, 1.0))};
}
Float2 sleeveUv(P p) { return {0.06f, shirtUv(p).y}; }

// A bone as the modeller draws it: head, tail and a side point 1.5 beside the head. The
// side point fixes the bone's roll; the motions never rely on it (they are built on each
// bone's rest rotation).
struct BoneSpec {
    std::string material;  // "[]" for a mirrored pair
    P head, tail, side;
};

// The left side (x >= 0); the right side mirrors it.
struct Joints {
    P hips{0, 30, 0}, waist{0, 36, 0}, chestBase{0, 44, 0}, neckBase{0, 52, 0}, skull{0, 56, 0}, crown{0, 78, 0};
    P shoulder{9.5, 50.5, 0}, elbow{12.3, 41.5, 0}, wrist{14.0, 33.5, 0}, fingertips{15.0, 28.5, 0};
    P hip{5.5, 29, 0}, knee{5.5, 16, 0}, ankle{5.5, 4, 0}, toes{5.5, 1, 7};
};
const Joints kJoint;

P mirrored(P p, double side) { return {p.x * side, p.y, p.z}; }

// ---- Painting the textures

// Coverage of an ellipse with an anti-aliased rim, at pixel centre (x + 0.5, y + 0.5).
float ellipseCoverage(float px, float py, float cx, float cy, float rx, float ry) {
    const float e = std::hypot((px - cx) / rx, (py - cy) / ry);
    return std::clamp((1 - e) * std::min(rx, ry) + 0.5f, 0.0f, 1.0f);
}

template <typename Shade>
void paint(Image& image, Shade shade) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) shade(x, y, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
}

Image faceTexture() {
    const int size = 256;
    const float s = size;
    Image image(size, size);
    paint(image, [&](int x, int y, float, float) { image.at(x, y) = kSkin; });
    const Color outline{0.24f, 0.14f, 0.12f}, white{1, 1, 1};
    for (const float side : {-1.0f, 1.0f}) {
        const float cx = (0.5f + side * static_cast<float>(kEyeU)) * s, cy = static_cast<float>(kEyeV) * s;
        const float hu = static_cast<float>(kEyeHalfU) * s, hv = static_cast<float>(kEyeHalfV) * s;
        paint(image, [&](int x, int y, float px, float py) {
            if (std::fabs(px - cx) > hu + 8 || std::fabs(py - cy) > hv + 8) return;
            // Outline, white, iris darker at the top, pupil, two highlights.
            image.blend(x, y, outline, ellipseCoverage(px, py, cx, cy, hu + 1.8f, hv + 1.8f));
            image.blend(x, y, white, ellipseCoverage(px, py, cx, cy, hu, hv));
            const float irisY = cy + 0.1f * hv;
            const Color iris =
                mix(Color{0.27f, 0.16f, 0.1f}, Color{0.6f, 0.38f, 0.2f}, (py - (irisY - 0.86f * hv)) / (1.72f * hv));
            image.blend(x, y, iris, ellipseCoverage(px, py, cx, irisY, 0.82f * hu, 0.86f * hv));
            image.blend(x, y, Color{0.12f, 0.07f, 0.05f}, ellipseCoverage(px, py, cx, irisY, 0.42f * hu, 0.5f * hv));
            image.blend(x, y, white, ellipseCoverage(px, py, cx - 0.3f * hu, cy - 0.35f * hv, 0.3f * hu, 0.3f * hu));
            image.blend(x, y, Color{1, 1, 1, 0.9f},
                        ellipseCoverage(px, py, cx + 0.3f * hu, cy + 0.38f * hv, 0.14f * hu, 0.14f * hu));
            // The upper lash line: a thicker rim over the top of the eye.
            if (py < cy - 0.2f * hv) {
                const float ring = ellipseCoverage(px, py, cx, cy, hu + 3.2f, hv + 3.2f) *
                                   (1 - ellipseCoverage(px, py, cx, cy, hu, hv));
                image.blend(x, y, outline, ring);
            }
        });
        // The brow: a thin arch over the eye.
        const float bx = (0.5f + side * 0.17f) * s, by = 0.415f * s, half = 0.07f * s;
        paint(image, [&](int x, int y, float px, float py) {
            const float t = (px - bx) / half;
            if (std::fabs(t) > 1.1f) return;
            const float arch = by - 4.5f * (1 - t * t);
            const float thickness = 1.6f * (1 - 0.5f * t * t);
            image.blend(x, y, Color{kHair.r, kHair.g, kHair.b, std::clamp(1.2f - std::fabs(t), 0.0f, 1.0f)},
                        std::clamp(thickness - std::fabs(py - arch) + 0.5f, 0.0f, 1.0f));
        });
        // A blush on the cheek.
        const float kx = (0.5f + side * 0.265f) * s, ky = 0.67f * s;
        paint(image, [&](int x, int y, float px, float py) {
            const float e = std::hypot((px - kx) / (0.055f * s), (py - ky) / (0.03f * s));
            image.blend(x, y, Color{1.0f, 0.55f, 0.6f, 0.5f}, 1 - smoothstep(0.55f, 1.0f, e));
        });
    }
    // The nose, a touch darker than the skin, and an open smile with its tongue.
    paint(image, [&](int x, int y, float px, float py) {
        image.blend(x, y, Color{0.92f, 0.66f, 0.58f}, ellipseCoverage(px, py, 0.5f * s, 0.655f * s, 2.2f, 1.6f));
        const float mx = 0.5f * s, my = 0.725f * s, rx = 0.045f * s, ry = 0.038f * s;
        if (py < my - 2 || std::fabs(px - mx) > rx + 3 || py > my + ry + 3) return;
        const float lower = std::clamp(py - my + 0.5f, 0.0f, 1.0f);  // the lower half only
        image.blend(x, y, Color{0.43f, 0.16f, 0.16f},
                    ellipseCoverage(px, py, mx, my, rx + 1.5f, ry + 1.5f) * std::clamp(py - my + 2.0f, 0.0f, 1.0f));
        image.blend(x, y, Color{0.69f, 0.24f, 0.28f}, ellipseCoverage(px, py, mx, my, rx, ry) * lower);
        image.blend(x, y, Color{0.93f, 0.45f, 0.48f},
                    ellipseCoverage(px, py, mx, my + 0.6f * ry, 0.5f * rx, 0.42f * ry) *
                        ellipseCoverage(px, py, mx, my, rx, ry) * lower);
    });
    return image;
}

// Inside a five-pointed star (outer radius r, inner radius 0.42 r, one point up).
bool inStar(float x, float y, float r) {
    const float angle = std::atan2(x, -y);  // 0 pointing up
    const float sector = 2 * static_cast<float>(kPi) / 5;
    float a = std::fmod(angle + sector / 2 + 4 * static_cast<float>(kPi), sector) - sector / 2;
    a = std::fabs(a);
    // The edge from the point (r, 0) to the inner corner (0.42 r, sector / 2), in polar form.
    const float inner = 0.42f * r;
    const P tip{r, 0, 0}, corner{inner * std::cos(sector / 2), inner * std::sin(sector / 2), 0};
    const P q{std::hypot(x, y) * std::cos(a), std::hypot(x, y) * std::sin(a), 0};
    return cross(corner - tip, q - tip).z >= 0;
}

Image shirtTexture() {
    const int size = 128;
    Image image(size, size);
    const Color blue{0.45f, 0.7f, 0.92f}, stripe{0.95f, 0.97f, 1.0f}, gold{1.0f, 0.83f, 0.25f};
    paint(image, [&](int x, int y, float, float py) {
        const float phase = std::fmod(py, 16.0f);
        const float white = std::clamp(std::min(phase - 11.5f, 16.0f - phase) + 0.5f, 0.0f, 1.0f);
        image.at(x, y) = mix(blue, stripe, white);
    });
    const float cx = 64, cy = 0.38f * size, r = 17;
    paint(image, [&](int x, int y, float px, float py) {
        if (std::fabs(px - cx) > r + 2 || std::fabs(py - cy) > r + 2) return;
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
            for (int sx = 0; sx < 4; ++sx)
                if (inStar(px - 0.5f + (sx + 0.5f) / 4 - cx, py - 0.5f + (sy + 0.5f) / 4 - cy, r)) ++hits;
        image.blend(x, y, gold, static_cast<float>(hits) / 16);
    });
    return image;
}

// ---- The model

struct Character {
    MaterialTable materials;
    std::vector<moriva::MqoObject> objects;
    // Every shoe vertex, per side (0 left, 1 right): the soles the motions plant on the ground.
    std::array<std::vector<P>, 2> shoes;
};

moriva::MqoObject& newObject(Character& c, const std::string& name, bool visible) {
    moriva::MqoObject o;
    o.name = name;
    o.visible = visible ? 15 : 0;
    o.shading = 1;
    // Neighbouring faces of the rounded parts (limbs, head, face) meet at less than 80
    // degrees, so they stay smooth; the rims of caps, soles and the hat's brim, nearer a
    // right angle, stay hard.
    o.facet = 80.0f;
    o.color = {0.898f, 0.498f, 0.698f};
    c.objects.push_back(o);
    return c.objects.back();
}

struct Palette {
    int32_t face, shirt, skin, hair, shorts, socks, shoes, soles, eyelid, lash, straw, ribbon, petal, pistil;
    std::map<std::string, int32_t> bone;  // by material name
};

Palette makeMaterials(MaterialTable& m) {
    Palette p;
    // Textured first: row 0 of the package then holds the face, the shirt and the rest.
    p.face = m.add("顔", {1, 1, 1, 1}, "character_face.png");
    p.shirt = m.add("服", {1, 1, 1, 1}, "character_shirt.png");
    p.skin = m.add("肌", kSkin);
    p.hair = m.add("髪", kHair);
    p.shorts = m.add("ズボン", {0.25f, 0.3f, 0.55f, 1});
    p.socks = m.add("靴下", {0.97f, 0.97f, 0.97f, 1});
    p.shoes = m.add("靴", {0.9f, 0.25f, 0.22f, 1});
    p.soles = m.add("靴底", {0.95f, 0.92f, 0.85f, 1});
    p.eyelid = m.add("まぶた", kSkin);
    p.lash = m.add("まつげ", {0.24f, 0.14f, 0.12f, 1});
    p.straw = m.add("麦わら", {0.98f, 0.85f, 0.5f, 1});
    p.ribbon = m.add("リボン", {0.85f, 0.2f, 0.3f, 1});
    p.petal = m.add("花びら", {1.0f, 0.6f, 0.75f, 1});
    p.pistil = m.add("花芯", {1.0f, 0.85f, 0.25f, 1});
    for (const char* bone : {"腰", "背骨", "胸", "首", "頭", "上腕[]", "前腕[]", "手[]", "太もも[]", "すね[]", "足[]"})
        p.bone[bone] = m.add(bone, {0.6f, 0.6f, 0.6f, 1});
    return p;
}

std::vector<BoneSpec> boneSpecs() {
    const Joints& j = kJoint;
    const P forward{0, 0, 1.5};
    std::vector<BoneSpec> bones = {
        {"腰", j.hips, j.waist, j.hips + forward},
        {"背骨", j.waist, j.chestBase, j.waist + forward},
        {"胸", j.chestBase, j.neckBase, j.chestBase + forward},
        {"首", j.neckBase, j.skull, j.neckBase + forward},
        {"頭", j.skull, j.crown, j.skull + forward},
    };
    for (const double side : {1.0, -1.0}) {
        auto m = [side](P p) { return mirrored(p, side); };
        bones.push_back({"上腕[]", m(j.shoulder), m(j.elbow), m(j.shoulder + forward)});
        bones.push_back({"前腕[]", m(j.elbow), m(j.wrist), m(j.elbow + forward)});
        bones.push_back({"手[]", m(j.wrist), m(j.fingertips), m(j.wrist + forward)});
    }
    for (const double side : {1.0, -1.0}) {
        auto m = [side](P p) { return mirrored(p, side); };
        bones.push_back({"太もも[]", m(j.hip), m(j.knee), m(j.hip + forward)});
        bones.push_back({"すね[]", m(j.knee), m(j.ankle), m(j.knee + forward)});
        bones.push_back({"足[]", m(j.ankle), m(j.toes), m(j.ankle + P{1.2, 0, 0})});
    }
    return bones;
}

void addSkeleton(Character& c, const Palette& p) {
    moriva::MqoObject& object = newObject(c, "bone:骨格", false);
    Mesh mesh(object);
    for (const BoneSpec& b : boneSpecs())
        mesh.face({mesh.vertex(b.head), mesh.vertex(b.tail), mesh.vertex(b.side)}, {p.bone.at(b.material), {}});
    // Lines hang the thighs from the hips and the upper arms from the chest.
    for (const double side : {1.0, -1.0}) {
        mesh.face({mesh.vertex(kJoint.waist), mesh.vertex(mirrored(kJoint.hip, side))}, {p.bone.at("太もも[]"), {}});
        mesh.face({mesh.vertex(kJoint.neckBase), mesh.vertex(mirrored(kJoint.shoulder, side))},
                  {p.bone.at("上腕[]"), {}});
    }
}

// Anchor boxes are horizontal slabs: every part they cover runs up and down, so a slab of
// heights picks the bone. Overlapping slabs blend two bones at a joint.
void addAnchors(Character& c, const Palette& p) {
    struct Slab {
        const char* bone;
        double bottom, top;
    };
    const struct {
        const char* name;
        std::vector<Slab> slabs;
    } anchors[] = {
        {"anchor1|胴", {{"腰", -1, 37}, {"背骨", 35, 45.5}, {"胸", 43.5, 53.2}, {"首", 52.2, 62}}},
        {"anchor2|腕", {{"上腕[]", 40.3, 58}, {"前腕[]", 32.8, 42.7}, {"手[]", 20, 34.2}}},
        {"anchor3|脚", {{"太もも[]", 15, 40}, {"すね[]", 3, 17}, {"足[]", -1, 5}}},
        {"anchor4|頭", {{"頭", 50, 95}}},
    };
    for (const auto& a : anchors) {
        Mesh mesh(newObject(c, a.name, false));
        for (const Slab& s : a.slabs) box(mesh, {-30, s.bottom, -20}, {30, s.top, 20}, p.bone.at(s.bone));
    }
}

void addHead(Character& c, const Palette& p) {
    Mesh mesh(newObject(c, "sdef:頭", true));
    // The front of the head carries the face texture.
    const Painter headPaint = [&p](size_t, P centroid) {
        const P d = normalize(centroid - kHeadCentre);
        return d.z > 0.2 ? Look{p.face, faceUv} : Look{p.skin, {}};
    };
    addHeadSurface(mesh, headPaint, 32, 8, 8);

    // The hair: a shell from the crown down to a fringe of points over the brow, lower at
    // the sides and the nape; its rim folds in to the scalp.
    const int segments = 60, rows = 12;
    auto lowerEdge = [](double theta) {  // polar angle from the top, theta 0 facing front
        const double base = 62 + 58 * (1 - std::cos(theta)) / 2;
        const double phase = std::fmod(std::fabs(theta) / radians(24), 1.0);
        const double spike = 1 - std::fabs(2 * phase - 1);
        return radians(base + 9 * spike * std::max(0.0, std::cos(theta)));
    };
    auto shellPoint = [](double theta, double phi, P radii) {
        return kHeadCentre + P{radii.x * std::sin(phi) * std::sin(theta), radii.y * std::cos(phi),
                               radii.z * std::sin(phi) * std::cos(theta)};
    };
    std::vector<std::vector<P>> rings{{kHeadCentre + P{0, kHairRadii.y, 0}}};
    for (int k = 1; k <= rows + 1; ++k) {
        std::vector<P> ring;
        for (int i = 0; i < segments; ++i) {
            const double theta = 2 * kPi * i / segments - kPi;
            const double s = std::min(1.0, static_cast<double>(k) / rows);
            const P radii = k <= rows ? kHairRadii : kHeadRadii * 0.97;
            ring.push_back(shellPoint(theta, s * lowerEdge(theta), radii));
        }
        rings.push_back(ring);
    }
    connectRings(mesh, rings, plain(p.hair), kHeadCentre);

    // A tuft springing from the crown.
    std::vector<Ring> tuft;
    const P b0{0, 79.0, 0.5}, b1{0, 84.5, -1.8}, b2{0.4, 83.4, 3.0};
    for (int k = 0; k <= 8; ++k) {
        const double t = k / 8.0;
        const P at = lerp(lerp(b0, b1, t), lerp(b1, b2, t), t);
        const P tangent = lerp(b1 - b0, b2 - b1, t);
        const double r = k == 8 ? 0 : 0.9 * std::pow(1 - t, 0.8);
        tuft.push_back({at, tangent, r, 0.55 * r, kX});
    }
    tuft.insert(tuft.begin(), Ring{b0 - normalize(b1 - b0) * 0.6, b1 - b0, 0, 0, kX});
    loft(mesh, tuft, 10, plain(p.hair));
}

void addTorso(Character& c, const Palette& p) {
    Mesh mesh(newObject(c, "sdef:胴", true));
    // Cross-sections from the crotch up to the shoulders: height, half width, half depth.
    const double profile[][3] = {{25.8, 0, 0},   {27, 7.5, 5.6}, {29, 9.0, 6.4}, {32, 9.2, 6.5},   {35, 8.7, 6.2},
                                 {38, 8.3, 6.0}, {42, 8.6, 6.3}, {46, 9.3, 6.8}, {49.5, 9.4, 6.6}, {51.5, 8.6, 6.0},
                                 {53, 6.5, 4.8}, {54, 3.4, 3.0}, {54.3, 0, 0}};
    std::vector<Ring> rings;
    for (const auto& s : profile) rings.push_back({{0, s[0], 0}, kY, s[1], s[2], kX, 2.2});
    loft(mesh, rings, 24, [&p](size_t, P centroid) {
        return centroid.y < 35.5 ? Look{p.shorts, {}} : Look{p.shirt, shirtUv};
    });
    // The neck, its ends hidden in the torso and the head.
    std::vector<Ring> neck;
    for (const double y : {50.5, 51.0, 54.5, 58.0, 58.5}) neck.push_back({{0, y, 0}, kY, 2.9, 2.7, kX});
    neck.front().a = neck.front().b = neck.back().a = neck.back().b = 0;
    loft(mesh, neck, 12, plain(p.skin));
}

void addArms(Character& c, const Palette& p) {
    Mesh mesh(newObject(c, "sdef:腕", true));
    for (const double side : {1.0, -1.0}) {
        const P shoulder = mirrored(kJoint.shoulder, side), elbow = mirrored(kJoint.elbow, side);
        const P wrist = mirrored(kJoint.wrist, side), tips = mirrored(kJoint.fingertips, side);
        const P upper = normalize(elbow - shoulder), lower = normalize(wrist - elbow);
        // Rings along the arm: position, radius; the sleeve ends a little above the elbow.
        std::vector<Ring> rings{{shoulder - upper * 2.8, upper, 0, 0, kZ}};
        const int sleeveRings = 4;
        const double sleeve[][2] = {{-0.12, 2.9}, {0.0, 3.05}, {0.3, 2.95}, {0.5, 2.85}};
        for (const auto& s : sleeve) rings.push_back({lerp(shoulder, elbow, s[0]), upper, s[1], s[1], kZ});
        const double bare[][2] = {{0.53, 2.45}, {0.75, 2.4},  {1.0, 2.3}, {1.25, 2.25},
                                  {1.5, 2.2},   {1.75, 2.05}, {2.0, 1.9}};
        for (const auto& s : bare) {
            const double t = s[0];
            const P at = t <= 1 ? lerp(shoulder, elbow, t) : lerp(elbow, wrist, t - 1);
            const P along = t < 1 ? upper : t > 1 ? lower : normalize(upper + lower);
            rings.push_back({at, along, s[1], s[1], kZ});
        }
        rings.push_back({wrist + lower * 0.8, lower, 0, 0, kZ});
        // The sleeve's bands, its hem (the step down to the bare arm) included.
        loft(mesh, rings, 16, [&p](size_t band, P) {
            return band <= sleeveRings ? Look{p.shirt, sleeveUv} : Look{p.skin, {}};
        });
        // A mitten hand, flat across the arm's swing, and its thumb pointing forward.
        const P hand = normalize(tips - wrist);
        ellipsoid(mesh, wrist + hand * 2.6, hand, 3.0, 1.6, 2.3, cross(hand, kZ), 12, 8, plain(p.skin));
        ellipsoid(mesh, wrist + hand * 1.6 + P{0, 0, 1.9}, normalize(hand + P{0, 0, 1.2}), 1.2, 0.75, 0.75, kX, 8, 6,
                  plain(p.skin));
    }
}

void addLegs(Character& c, const Palette& p) {
    Mesh mesh(newObject(c, "sdef:脚", true));
    for (const double side : {1.0, -1.0}) {
        const double x = kJoint.hip.x * side;
        // Shorts down to above the knee, bare knees, white socks.
        const double profile[][2] = {{32.5, 0},   {31, 3.5},  {28, 3.55},  {24, 3.45}, {21.2, 3.35},
                                     {20.8, 3.0}, {18, 2.85}, {16, 2.7},   {14, 2.75}, {10, 2.6},
                                     {7.2, 2.4},  {6.8, 2.5}, {4.5, 2.35}, {3.2, 2.2}, {2.5, 0}};
        std::vector<Ring> rings;
        for (const auto& s : profile) rings.push_back({{x, s[0], 0}, P{0, -1, 0}, s[1], s[1], kZ});
        loft(mesh, rings, 16, [&p](size_t, P centroid) {
            return Look{centroid.y > 21 ? p.shorts : centroid.y < 7 ? p.socks : p.skin, {}};
        });
        // The shoe: rounded and boxy, heel to toe, its sole flat on the ground.
        const double shoe[][3] = {{-3.4, 0, 0},    {-3.0, 2.4, 2.3}, {-1.5, 2.9, 2.6}, {1.5, 3.1, 2.5},
                                  {4.5, 3.3, 2.1}, {7.0, 2.8, 1.7},  {8.3, 1.8, 1.2},  {8.7, 0, 0}};
        std::vector<Ring> shoeRings;
        for (const auto& s : shoe) {
            const double lift = s[2] == 0 ? 1.5 : s[2];
            shoeRings.push_back({{x, lift, s[0]}, kZ, s[1], s[2], kX, 3.0});
        }
        loft(mesh, shoeRings, 16, [&p](size_t, P centroid) { return Look{centroid.y < 0.7 ? p.soles : p.shoes, {}}; });
        for (const Ring& r : shoeRings)
            for (const P& q : ringPoints(r, 16)) c.shoes[side > 0 ? 0 : 1].push_back(q);
    }
}

void addHat(Character& c, const Palette& p) {
    Mesh mesh(newObject(c, "subset[1][0]:帽子", false));
    // Worn tilted a little to the left and back.
    const P pivot{0, 75.5, 0};
    const Q tilt = about(kX, -6) * about(kZ, -8);
    auto place = [&](P q) { return pivot + rotate(tilt, q - pivot); };
    const P up = rotate(tilt, kY), side = rotate(tilt, kX);
    std::vector<Ring> brim;
    for (const auto& s :
         std::vector<std::array<double, 2>>{{75.0, 0}, {75.15, 15.6}, {75.6, 16.2}, {76.1, 15.6}, {76.3, 0}})
        brim.push_back({place({0, s[0], 0}), up, s[1], s[1], side});
    loft(mesh, brim, 32, plain(p.straw));
    std::vector<Ring> crown;
    const double rows[][2] = {{75.2, 0},    {75.5, 10.3}, {77.0, 10.4}, {77.1, 10.55}, {79.0, 10.5},
                              {79.1, 10.2}, {82.5, 9.6},  {84.6, 8.4},  {85.6, 6.0},   {86.0, 0}};
    for (const auto& s : rows) crown.push_back({place({0, s[0], 0}), up, s[1], s[1], side});
    // The ribbon round the crown: the bands between the rings at 77.0 and 79.1.
    loft(mesh, crown, 32, [&p](size_t band, P) { return Look{band >= 2 && band <= 4 ? p.ribbon : p.straw, {}}; });
}

void addFlower(Character& c, const Palette& p) {
    Mesh mesh(newObject(c, "subset[1][1]:花", false));
    // Above the left ear, on the hair, facing out and a little forward.
    const P direction = normalize({0.9, 0.3, 0.33});
    const double scale = 1 / std::sqrt((direction.x / kHairRadii.x) * (direction.x / kHairRadii.x) +
                                       (direction.y / kHairRadii.y) * (direction.y / kHairRadii.y) +
                                       (direction.z / kHairRadii.z) * (direction.z / kHairRadii.z));
    const P surface = kHeadCentre + direction * scale;
    const P facing =
        normalize({direction.x / (kHairRadii.x * kHairRadii.x), direction.y / (kHairRadii.y * kHairRadii.y),
                   direction.z / (kHairRadii.z * kHairRadii.z)});
    const P centre = surface + facing * 0.6;
    const P t1 = normalize(cross(facing, kY)), t2 = cross(facing, t1);
    for (int k = 0; k < 5; ++k) {
        const double a = 2 * kPi * k / 5 + 0.3;
        const P out = t1 * std::cos(a) + t2 * std::sin(a);
        ellipsoid(mesh, centre + out * 2.2, out, 2.1, 0.5, 1.45, facing, 10, 6, plain(p.petal));
    }
    ellipsoid(mesh, centre + facing * 0.35, facing, 0.75, 1.2, 1.2, t1, 10, 6, plain(p.pistil));
}

// How far the lids stand in front of the face: clear of it even in a 16-bit depth buffer
// at the scenario's viewing distance (150 units, where one depth step is about 0.35).
constexpr double kLidLift = 0.5;

// The eyelids of one blink frame: closed is 0 for open eyes, 1 for shut ones. Every frame
// has the same grid, so the converter can blend between them. Each lid follows the head's
// surface just in front of it, from above the painted eye down to a curved lash line.
void addEyelids(Character& c, const Palette& p, int column, double closed) {
    Mesh mesh(newObject(c, "subset[2][" + std::to_string(column) + "]:まばたき", false));
    // The lid is an ellipse a little larger than the painted eye with its lash line, cut
    // into columns that crowd towards the corners, where the ellipse closes.
    const int columns = 12, lidRows = 3;
    const double halfU = kEyeHalfU + 0.024, halfV = kEyeHalfV + 0.02;
    for (const double side : {-1.0, 1.0}) {
        const double eu = 0.5 + side * kEyeU;
        std::vector<std::vector<P>> grid(lidRows + 2);
        for (int i = 0; i <= columns; ++i) {
            const double s = 0.98 * std::sin(kPi / 2 * (2.0 * i / columns - 1));
            const double arc = std::sqrt(1 - s * s);
            const double top = kEyeV - halfV * arc;
            const double shut = kEyeV + (halfV - 0.004) * arc;
            const double open = top + 0.006;
            const double bottom = open + closed * (shut - open);
            const double u = eu + s * halfU;
            for (int r = 0; r <= lidRows; ++r)
                grid[static_cast<size_t>(r)].push_back(headPointAt(u, top + (bottom - top) * r / lidRows, kLidLift));
            grid[lidRows + 1].push_back(headPointAt(u, bottom + 0.012 * (0.5 + 0.5 * arc), kLidLift));
        }
        connectRings(
            mesh, grid,
            [&p](size_t band, P) {
                return Look{band < lidRows ? p.eyelid : p.lash, {}};
            },
            kHeadCentre, true);
    }
}

Character buildCharacter() {
    Character c;
    const Palette p = makeMaterials(c.materials);
    addSkeleton(c, p);
    addAnchors(c, p);
    addHead(c, p);
    addTorso(c, p);
    addArms(c, p);
    addLegs(c, p);
    addHat(c, p);
    addFlower(c, p);
    // Blink keys; the converter fills columns 1, 2, 5 and 6 with blends.
    addEyelids(c, p, 0, 0.0);
    addEyelids(c, p, 3, 1.0);
    addEyelids(c, p, 4, 1.0);
    addEyelids(c, p, 7, 0.15);
    return c;
}

moriva::Mqo modelDocument(const Character& c) {
    moriva::MqoScene scene;
    scene.pos = {0, 0, 1500};
    scene.lookat = {0, 40, 0};
    scene.head = -0.5236f;
    scene.pich = 0.3f;
    scene.ortho = 0;
    scene.zoom2 = 5;
    scene.amb = {0.25f, 0.25f, 0.25f};
    return moriva::Mqo(scene, c.materials.list, c.objects, {});
}

// ---- Motions
//
// How a pose becomes rotation keys. The evaluation chains, for bone b with parent p,
//   boneMatrix(b) = A(b) * B(b) * C(b) * [B(p) * C(p) * ... up to the root],
// with A(b) = translation(-head b) * R(b) (R(b) the rotation of the bone's frame) and
// C(b) = translation((head b - head p) * R(p)). Write the key as B(b) = R(b)^T * X(b) * R(p)
// for a rotation X(b) in the model's own axes. Then
//   A(b) * B(b) * C(b) = translation(-head b) * X(b) * translation(head b) * A(p),
// so boneMatrix(b) = [turn by X(b) about the rest head of b] * boneMatrix(p): the bone turns
// about its own joint and then goes wherever its parent takes it, forearm and hand with the
// upper arm, and so on down every chain. For the root, B = R(root)^T * X(root) and the
// location is its head plus how far the whole figure moves. X = identity gives back the
// rest key of restRotation (every vertex where it was modelled).
//
// In quaternions (rotation(q1) * rotation(q2) = rotation(q2 * q1)), with r(b) the rest
// rotation of b into the model's axes, R(b)^T = rotation(r(b)) and R(p) = rotation(r(p)*):
//   key(b) = r(p)* * X(b) * r(b).

// Turns in the model's axes. The figure faces +z, its left is +x.
Q pitch(double degrees) { return about(kX, degrees); }  // + leans forward, swings a hanging limb back
Q yaw(double degrees) { return about(kY, degrees); }    // + turns to the figure's left
Q roll(double degrees) { return about(kZ, degrees); }   // + tips an upright part to the figure's right

struct Pose {
    std::map<std::string, Q> turn;  // by bone name; missing bones keep their rest pose
    P move;                         // how far the root moves from its rest head
};

// Sides: +1 for the left ([L], x >= 0), -1 for the right.
std::string sided(const std::string& bone, double side) { return bone + (side > 0 ? "[L]" : "[R]"); }

// Swings an arm forwards (degrees to the front, negative to the back), then raises it
// sideways (degrees away from the body); raising keeps how far it reaches forwards.
void armOut(Pose& pose, double side, double outwards, double forwards = 0) {
    pose.turn[sided("上腕", side)] = roll(side * outwards) * pitch(-forwards);
}

class Animator {
public:
    explicit Animator(const moriva::Skeleton& skeleton) : skeleton_(skeleton) {
        for (const moriva::_Bone* b : skeleton.bones()) rest_.push_back(fromVector(moriva::restRotation(*b, nullptr)));
    }

    // The world turn and shift of every bone under a pose: a point x of bone b goes to
    // turn * x + shift.
    struct Placement {
        Q turn;
        P shift;
    };
    std::vector<Placement> place(const Pose& pose) const {
        const auto& bones = skeleton_.bones();
        std::vector<Placement> out(bones.size());
        for (size_t b = 0; b < bones.size(); ++b) {
            const Q x = turnOf(pose, b);
            const P head = toP(bones[b]->head());
            if (skeleton_.isRoot(b)) {
                out[b] = {x, head + pose.move - rotate(x, head)};
            } else {
                const Placement& parent = out[skeleton_.parentIndex(b)];  // parents come first
                out[b] = {parent.turn * x, rotate(parent.turn, head - rotate(x, head)) + parent.shift};
            }
        }
        return out;
    }

    // Moves the root so that the lower foot touches the ground where it stood at rest: the
    // figure crouches over its feet instead of sliding (with both feet down, over both).
    void plantFeet(Pose& pose, const std::array<std::vector<P>, 2>& shoes) const {
        pose.move = {};
        const std::vector<Placement> placed = place(pose);
        std::array<double, 2> lowest{1e9, 1e9};
        std::array<P, 2> drift;
        for (size_t side = 0; side < 2; ++side) {
            const Placement& foot = placed[boneIndex(side == 0 ? "足[L]" : "足[R]")];
            for (const P& q : shoes[side]) {
                const P at = rotate(foot.turn, q) + foot.shift;
                lowest[side] = std::min(lowest[side], at.y);
                drift[side] = drift[side] + (at - q) * (1.0 / static_cast<double>(shoes[side].size()));
            }
        }
        const double gap = lowest[0] - lowest[1];
        const P d = std::fabs(gap) < 1e-6 ? (drift[0] + drift[1]) * 0.5 : gap < 0 ? drift[0] : drift[1];
        pose.move = {-d.x, -std::min(lowest[0], lowest[1]), -d.z};
    }

    // The key of every bone in skeleton order (key(b) = r(p)* * X(b) * r(b)).
    std::vector<Q> keys(const Pose& pose) const {
        std::vector<Q> out;
        for (size_t b = 0; b < skeleton_.bones().size(); ++b) {
            const Q x = turnOf(pose, b);
            out.push_back(skeleton_.isRoot(b) ? x * rest_[b]
                                              : conjugate(rest_[skeleton_.parentIndex(b)]) * x * rest_[b]);
        }
        return out;
    }

    size_t boneIndex(const std::string& name) const {
        const auto& bones = skeleton_.bones();
        for (size_t b = 0; b < bones.size(); ++b)
            if (bones[b]->name() == name) return b;
        throw std::runtime_error("no bone " + name);
    }

    const moriva::Skeleton& skeleton() const { return skeleton_; }

private:
    static P toP(const moriva::Vector& v) { return {v.x, v.y, v.z}; }
    Q turnOf(const Pose& pose, size_t b) const {
        const auto it = pose.turn.find(skeleton_.bones()[b]->name());
        return it == pose.turn.end() ? Q{} : it->second;
    }

    const moriva::Skeleton& skeleton_;
    std::vector<Q> rest_;
};

struct Key {
    int32_t frame;
    Pose pose;
};

moriva::MkmMotion motionOf(const Animator& animator, const std::string& name, int32_t endframe, int32_t loop,
                           const std::vector<Key>& keys) {
    const moriva::Skeleton& skeleton = animator.skeleton();
    moriva::MkmMotion m;
    m.name = name;
    m.endframe = endframe;
    m.loop = loop;
    const moriva::_Bone& root = *skeleton.bones()[0];
    m.vectorTrack = {0, "j_" + root.name(), "Locate", "pos", "linear", {}};
    for (const Key& k : keys) {
        const moriva::Vector head = root.head();
        m.vectorTrack.keys.push_back({k.frame, static_cast<float>(head.x + k.pose.move.x),
                                      static_cast<float>(head.y + k.pose.move.y),
                                      static_cast<float>(head.z + k.pose.move.z)});
    }
    // Rotation tracks go by position: track b turns bone b in skeleton order. Every track
    // has its keys at the same frames (the evaluation takes them from the first one).
    for (size_t b = 0; b < skeleton.bones().size(); ++b)
        m.quaternionTracks.push_back(
            {static_cast<int32_t>(b + 1), skeleton.bones()[b]->name(), "Bone", "rot", "linear", {}});
    for (const Key& k : keys) {
        const std::vector<Q> q = animator.keys(k.pose);
        for (size_t b = 0; b < q.size(); ++b)
            m.quaternionTracks[b].keys.push_back({k.frame, static_cast<float>(q[b].x), static_cast<float>(q[b].y),
                                                  static_cast<float>(q[b].z), static_cast<float>(q[b].w)});
    }
    return m;
}

// 0: standing, breathing and swaying a little; starts and ends in the rest pose.
moriva::MkmMotion idle(const Animator& a, const Character& c) {
    std::vector<Key> keys;
    for (const int32_t frame : {0, 22, 45, 67, 90}) {
        const double t = frame / 90.0;
        const double breath = std::pow(std::sin(kPi * t), 2);  // in at the middle
        const double sway = std::sin(2 * kPi * t);
        Pose pose;
        pose.turn["背骨"] = roll(1.5 * sway) * pitch(-1.2 * breath);
        pose.turn["胸"] = pitch(-1.5 * breath);
        pose.turn["首"] = pitch(1.2 * breath);
        pose.turn["頭"] = roll(-2.5 * sway) * pitch(1.5 * breath);
        for (const double side : {1.0, -1.0}) {
            armOut(pose, side, 3 * breath);
            pose.turn[sided("前腕", side)] = pitch(-4 * breath);
        }
        a.plantFeet(pose, c.shoes);
        keys.push_back({frame, pose});
    }
    return motionOf(a, "待機", 90, 1, keys);
}

// 1: waving with the right hand raised beside the head.
moriva::MkmMotion wave(const Animator& a, const Character& c) {
    std::vector<Key> keys;
    for (const int32_t frame : {0, 10, 20, 30, 40, 50, 60}) {
        const double swing = (frame / 10) % 2 == 0 ? 1 : -1;
        Pose pose;
        pose.turn["背骨"] = roll(-2);
        pose.turn["頭"] = roll(4) * pitch(-3);
        // The upper arm out and up, the forearm rocking about the upright.
        armOut(pose, -1, 115, 12);
        pose.turn["前腕[R]"] = roll(-(32 + 20 * swing));
        pose.turn["手[R]"] = roll(-(5 + 10 * swing));
        armOut(pose, 1, 6);
        pose.turn["前腕[L]"] = pitch(-10);
        a.plantFeet(pose, c.shoes);
        keys.push_back({frame, pose});
    }
    return motionOf(a, "手を振る", 60, 1, keys);
}

// The legs of a crouch: thighs forward by `bend`, shins back by twice that, feet flat.
void crouch(Pose& pose, double bend, double lean) {
    for (const double side : {1.0, -1.0}) {
        pose.turn[sided("太もも", side)] = pitch(-bend);
        pose.turn[sided("すね", side)] = pitch(2 * bend);
        pose.turn[sided("足", side)] = pitch(-bend);
    }
    pose.turn["背骨"] = pitch(lean);
    pose.turn["頭"] = pitch(-0.6 * lean);
}

// 2: marching in place, knees high, arms swinging against the legs.
moriva::MkmMotion walk(const Animator& a, const Character& c) {
    std::vector<Key> keys;
    for (const int32_t frame : {0, 15, 30, 45, 60}) {
        // 0 at the passing frames, +1 with the left knee up, -1 with the right.
        const double step = frame % 30 == 0 ? 0 : frame == 15 ? 1 : -1;
        Pose pose;
        for (const double side : {1.0, -1.0}) {
            const double lift = std::max(0.0, step * side);
            pose.turn[sided("太もも", side)] = pitch(-50 * lift);
            pose.turn[sided("すね", side)] = pitch(75 * lift);
            pose.turn[sided("足", side)] = pitch(-15 * lift);
            armOut(pose, side, 5, 28 * step * -side);
            pose.turn[sided("前腕", side)] = pitch(-20);
        }
        pose.turn["背骨"] = yaw(-5 * step);
        pose.turn["頭"] = yaw(4 * step) * roll(2 * step);
        a.plantFeet(pose, c.shoes);
        keys.push_back({frame, pose});
    }
    return motionOf(a, "足踏み", 60, 1, keys);
}

// The peak of the jump, where motion 3 ends and motion 4 begins.
Pose jumpPeak() {
    Pose pose;
    for (const double side : {1.0, -1.0}) {
        pose.turn[sided("太もも", side)] = pitch(-35);
        pose.turn[sided("すね", side)] = pitch(55);
        pose.turn[sided("足", side)] = pitch(10);
        armOut(pose, side, 140, 5);
        pose.turn[sided("前腕", side)] = roll(side * 15);
    }
    pose.turn["頭"] = pitch(-8);
    pose.move = {0, 24, 0};
    return pose;
}

// 3: crouch, spring up with the arms thrown high, rise to the top.
moriva::MkmMotion jump(const Animator& a, const Character& c) {
    std::vector<Key> keys;
    Pose start;
    crouch(start, 15, 6);
    for (const double side : {1.0, -1.0}) armOut(start, side, 8, -15);
    a.plantFeet(start, c.shoes);
    keys.push_back({0, start});

    Pose low;
    crouch(low, 48, 24);
    for (const double side : {1.0, -1.0}) armOut(low, side, 10, -45);
    a.plantFeet(low, c.shoes);
    keys.push_back({10, low});

    Pose push;  // on the toes, arms swinging up and out
    for (const double side : {1.0, -1.0}) {
        push.turn[sided("足", side)] = pitch(30);
        armOut(push, side, 100, 50);
    }
    push.turn["背骨"] = pitch(-4);
    a.plantFeet(push, c.shoes);
    keys.push_back({16, push});

    Pose rise;
    for (const double side : {1.0, -1.0}) {
        rise.turn[sided("太もも", side)] = pitch(-20);
        rise.turn[sided("すね", side)] = pitch(35);
        rise.turn[sided("足", side)] = pitch(20);
        armOut(rise, side, 125, 20);
    }
    rise.turn["頭"] = pitch(-5);
    rise.move = {0, 16, 0};
    keys.push_back({26, rise});

    keys.push_back({39, jumpPeak()});
    return motionOf(a, "ジャンプ", 40, 0, keys);
}

// 4: from the top of the jump down to the ground, a soft landing, standing up again.
moriva::MkmMotion land(const Animator& a, const Character& c) {
    std::vector<Key> keys{{0, jumpPeak()}};

    Pose falling;
    for (const double side : {1.0, -1.0}) {
        falling.turn[sided("太もも", side)] = pitch(-15);
        falling.turn[sided("すね", side)] = pitch(20);
        falling.turn[sided("足", side)] = pitch(15);
        armOut(falling, side, 110, 10);
    }
    falling.move = {0, 18, 0};
    keys.push_back({6, falling});

    Pose touch;  // toes reach the ground, arms out for balance
    for (const double side : {1.0, -1.0}) {
        touch.turn[sided("足", side)] = pitch(18);
        armOut(touch, side, 75, 10);
    }
    a.plantFeet(touch, c.shoes);
    keys.push_back({12, touch});

    Pose absorb;
    crouch(absorb, 42, 20);
    for (const double side : {1.0, -1.0}) {
        armOut(absorb, side, 45, 35);
        absorb.turn[sided("前腕", side)] = pitch(-20);
    }
    a.plantFeet(absorb, c.shoes);
    keys.push_back({18, absorb});

    Pose rising;
    crouch(rising, 12, 5);
    for (const double side : {1.0, -1.0}) armOut(rising, side, 15, 5);
    a.plantFeet(rising, c.shoes);
    keys.push_back({30, rising});

    Pose stand;
    a.plantFeet(stand, c.shoes);
    keys.push_back({42, stand});
    keys.push_back({59, stand});
    return motionOf(a, "着地", 60, 0, keys);
}

// ---- Output

void writeText(const std::string& path, const std::string& bytes) {
    moriva::writeFileReplacing(path, bytes);
    std::printf("%s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makecharacter <output directory>\n");
        return 1;
    }
    const std::string dir = argv[1];
    try {
        const Character character = buildCharacter();
        const std::string modelText = moriva::toString(modelDocument(character));
        // The motions are made against the skeleton the converter will find: the one in the
        // model as written, every coordinate rounded as the text has it.
        const moriva::Mqo written(modelText);
        const moriva::Skeleton skeleton(written);
        const Animator animator(skeleton);
        const moriva::Mkm motions({idle(animator, character), wave(animator, character), walk(animator, character),
                                   jump(animator, character), land(animator, character)});
        const std::string motionText = moriva::toString(motions);
        moriva::evaluateMotions(moriva::Mkm(motionText), skeleton);  // fails here rather than in the converter

        writeText(dir + "/character.mqo", toCp932(modelText));
        writeText(dir + "/character.mkm", toCp932(motionText));
        for (const auto& [name, image] :
             {std::pair{"character_face.png", faceTexture()}, std::pair{"character_shirt.png", shirtTexture()}}) {
            const std::string path = dir + "/" + name;
            if (!image.save(path)) throw std::runtime_error("cannot write " + path);
            std::printf("%s\n", path.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "makecharacter: %s\n", e.what());
        return 1;
    }
    return 0;
}
