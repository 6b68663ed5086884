/*
 * Writes small model and motion files as text, runs the converter program on them and returns the
 * path of the package it produced. The text builders for materials, squares and motion tracks are
 * joined into whole documents, which must be on disk before convert() starts the program. The
 * rig's bone object and its motions both come from kBones, so they agree on where the joint lies.
 * repack() starts from a finished package instead, and project() gives the pixel at which a drawn
 * model point is expected.
 */
#include "modelfixture.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "base/error.h"
#include "base/files.h"
#include "model/motionmatrix.h"
#include "model/skeleton.h"
#include "package/zipex.h"
#include "support.h"

namespace modeltest {

using moriva::format;
using moriva::Vector;

namespace {

struct Material {
    std::string name;
    float r, g, b;
    std::string texture;  // empty: none
};

// The order of the list matters: a square names its material by position, so in the static model
// the object "plain" with material 2 gets the third entry.
std::string materials(const std::vector<Material>& list) {
    std::string s = format("Material %zu {\r\n", list.size());
    for (const Material& m : list) {
        s += format("\t\"%s\" col(%.3f %.3f %.3f 1.000) dif(0.800)", m.name.c_str(), m.r, m.g, m.b);
        if (!m.texture.empty()) s += " tex(\"" + m.texture + "\")";
        s += "\r\n";
    }
    return s + "}\r\n";
}

// A square in the z = 0 plane whose corners run clockwise seen from +z (the modeller's
// front), with the whole texture on it.
std::string square(const std::string& name, float x0, float y0, float x1, float y1, int material,
                   bool visible = true) {
    // The corners go (x0,y0), (x0,y1), (x1,y1), (x1,y0), so x0 < x1 and y0 < y1 must hold or the
    // winding turns round. The UV pairs follow the same order: v is 1 along y0 and 0 along y1.
    return format("Object \"%s\" {\r\n\tvisible %d\r\n\tvertex 4 {\r\n", name.c_str(), visible ? 15 : 0) +
           format("\t\t%.4f %.4f 0.0000\r\n\t\t%.4f %.4f 0.0000\r\n\t\t%.4f %.4f 0.0000\r\n\t\t%.4f %.4f 0.0000\r\n",
                  x0, y0, x0, y1, x1, y1, x1, y0) +
           format("\t}\r\n\tface 1 {\r\n\t\t4 V(0 1 2 3) M(%d) UV(0.00000 1.00000 0.00000 0.00000 1.00000 0.00000 "
                  "1.00000 1.00000)\r\n\t}\r\n}\r\n",
                  material);
}

void writeSolidTga(const std::string& path, uint32_t rgba) {
    testing_support::writeTga(path, 2, 2, std::vector<uint32_t>(4, rgba));
}

// Runs the converter as a user does; the package is written beside the model.
std::string convert(const std::string& dir, const std::string& model, const std::string& motion = {}) {
    std::vector<std::string> arguments{TOMORIVA_PATH, dir + "/" + model};
    if (!motion.empty()) arguments.push_back(dir + "/" + motion);
    // Cuts at the last dot, so "rig.mqo" gives "rig.mrv".
    const std::string package = dir + "/" + model.substr(0, model.rfind('.')) + ".mrv";
    arguments.push_back(package);
    const testing_support::ProgramResult r = testing_support::runProgram(arguments, "\n");
    if (r.status != 0) throw std::runtime_error("tomoriva failed:\n" + r.out + r.err);
    // An exit status of 0 is not enough: the package must also pass this check, so a test fails
    // here with the reason and not later while drawing.
    if (const std::string fault = testing_support::independentReadersFault(package); !fault.empty())
        throw std::runtime_error(package + ": " + fault);
    return package;
}

// The rig's bones: head, tail, side.
const Vector kBones[2][3] = {{{0, 0, 0}, {0, 40, 0}, {5, 0, 0}}, {{0, 40, 0}, {0, 80, 0}, {5, 40, 0}}};

moriva::Skeleton rigSkeleton() {
    std::vector<moriva::Bone> bones;
    for (const auto& b : kBones) bones.emplace_back("", b[0], b[1], b[2]);
    return moriva::Skeleton(std::move(bones), {});
}

// The key that turns bone 1 by `degrees` about the model's z axis through its head, bone 0
// staying at rest: both bones share one frame, so it is the turn about the model's z axis
// as seen in that frame.
Vector bend(const moriva::_Skeleton& skeleton, float degrees) {
    // With w = 0 the axis is a direction, so only the frame's rotation acts on it and not its
    // position.
    const Vector axis = Vector(0, 0, 1, 0) * moriva::boneFrame(*skeleton.bones()[1]);
    // A quaternion holds half the angle, hence 360 and not 180: for 90 degrees half is 0.7854, and
    // both sine and cosine are 0.7071.
    const float half = degrees * 3.14159265f / 360;
    const Vector q = axis * std::sin(half);
    return {q.x, q.y, q.z, std::cos(half)};
}

// The first letter of `kind` decides the layout: 'V' writes class "Locate" with three numbers a
// key, anything else class "Bone" with four. A key's position in `keys` is its frame number.
std::string track(const char* kind, const char* name, const char* member, const std::vector<Vector>& keys) {
    std::string s = format("\t%s {\r\n\t\tname = \"%s\"\r\n\t\tclass = \"%s\"\r\n\t\tmember = \"%s\"\r\n"
                           "\t\tcurve = \"linear\"\r\n",
                           kind, name, kind[0] == 'V' ? "Locate" : "Bone", member);
    for (size_t k = 0; k < keys.size(); ++k) {
        const Vector& v = keys[k];
        if (kind[0] == 'V') s += format("\t\t%zu (%f %f %f)\r\n", k, v.x, v.y, v.z);
        else s += format("\t\t%zu (%f %f %f %f)\r\n", k, v.x, v.y, v.z, v.w);
    }
    return s + "\t}\r\n";
}

// One motion with a key on every frame: bone 1 at the given angles.
std::string rigMotion(const char* name, const std::vector<float>& degrees) {
    const moriva::Skeleton skeleton = rigSkeleton();
    // Bone 0's key is its own rest rotation, while bone 1's key at 0 degrees is (0, 0, 0, 1), no
    // turn at all.
    const Vector rest = moriva::restRotation(skeleton, 0);
    std::vector<Vector> root, child, location;
    for (const float d : degrees) {
        root.push_back(rest);
        child.push_back(bend(skeleton, d));
        location.push_back(skeleton.root().head());
    }
    // endframe is one past the last key: angles 0, 45, 90 give keys 0 to 2 and endframe 3.
    return format("Motion {\r\n\tname = \"%s\"\r\n\tendframe = %zu\r\n\tloop = 1\r\n", name, degrees.size()) +
           track("Vector", "j_root", "pos", location) + track("Quaternion", "root", "rot", root) +
           track("Quaternion", "child", "rot", child) + "}\r\n";
}

}  // namespace

// kBones stands earlier in this file, so it is initialised first.
const Vector rigHinge = kBones[1][0];

std::string writeStaticPackage(const std::string& dir) {
    // Red is the lowest byte and alpha the highest: this one is opaque red, the next opaque blue.
    writeSolidTga(dir + "/a.tga", 0xff0000ff);
    writeSolidTga(dir + "/b.tga", 0xffff0000);
    // Objects named subset[r][c] land in that cell; the other two share row 0, where the cell
    // follows the material index.
    const std::string model = std::string(testing_support::kMqoHeader) +
                              materials({{"ta", 1, 1, 1, "a.tga"}, {"tb", 1, 1, 1, "b.tga"}, {"plain", 0, 1, 0, ""}}) +
                              square("base", -50, -50, 50, 50, 0) + square("plain", -90, 60, -70, 80, 2) +
                              square("subset[1][0]:blue", 60, -10, 80, 10, 1, false) +
                              square("subset[1][1]:green", -80, -10, -60, 10, 2, false) + "Eof\r\n";
    testing_support::writeFile(dir + "/static.mqo", model);
    return convert(dir, "static.mqo");
}

std::string rigModelText() {
    std::string bones = "Object \"bone:rig\" {\r\n\tvisible 0\r\n\tvertex 6 {\r\n";
    for (const auto& b : kBones)
        for (const Vector& p : b) bones += format("\t\t%.4f %.4f %.4f\r\n", p.x, p.y, p.z);
    // The vertices were written bone by bone as head, tail, side, so each triangle is one bone and
    // its corner order carries meaning.
    bones += "\t}\r\n\tface 2 {\r\n\t\t3 V(0 1 2) M(2)\r\n\t\t3 V(3 4 5) M(2)\r\n\t}\r\n}\r\n";
    return std::string(testing_support::kMqoHeader) + materials({{"red", 1, 0, 0, ""}, {"green", 0, 1, 0, ""}, {"bone", 1, 1, 1, ""}}) +
           square("lower", -10, 2, 10, 36, 0) + square("upper", -10, 44, 10, 78, 1) + bones + "Eof\r\n";
}

std::string rigMotionText() {
    // Tests pick motions by number, which is their order here.
    return "Mikoto Motion Ver 2\r\n" + rigMotion("bend", {0, 45, 90}) + rigMotion("still", {0, 0}) +
           rigMotion("back", {0, -30, -60, -90}) + "Eof\r\n";
}

std::string writeRigPackage(const std::string& dir) {
    testing_support::writeFile(dir + "/rig.mqo", rigModelText());
    testing_support::writeFile(dir + "/rig.mkm", rigMotionText());
    return convert(dir, "rig.mqo", "rig.mkm");
}

std::string writeMorphPackage(const std::string& dir) {
    std::string objects = square("body", -50, -50, 50, 50, 0) + square("subset[1][0]:item", 60, 60, 80, 80, 0, false);
    // Each square is 15 wide on a step of 20, leaving gaps of 5: the first spans -100 to -85, the
    // last 80 to 95.
    for (int x = 0; x < 10; ++x)
        objects += square(format("subset[2][%d]:frame", x), -100.0f + 20 * x, -90, -85.0f + 20 * x, -75, 0, false);
    testing_support::writeFile(dir + "/morph.mqo",
                               std::string(testing_support::kMqoHeader) + materials({{"red", 1, 0, 0, ""}}) + objects + "Eof\r\n");
    return convert(dir, "morph.mqo");
}

void repack(const std::string& from, const std::string& to, const MemberFilter& keep,
            const std::vector<std::pair<std::string, std::vector<uint8_t>>>& extra) {
    const std::string bytes = moriva::readFile(from);
    const moriva::ZipArchiveEx source(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    moriva::ZipArchiveEx target;
    for (const std::string& name : source.memberNames()) {
        // `keep` gets this copy by reference, so its edits reach the target while the source stays
        // as read.
        std::vector<uint8_t> member = source.getMember(name);
        if (keep(name, member)) target.addMember(name, std::move(member));
    }
    // The extras do not pass through `keep`.
    for (const auto& [name, member] : extra) target.addMember(name, member);
    moriva::writeFileReplacing(to, target.toBytes());
}

void copyStage(const std::string& dir) {
    const std::filesystem::path stage = std::filesystem::path(MORIVA_BINARY_DIR) / "stage";
    // Overwriting lets several tests share one directory; a missing stage file throws.
    for (const char* file : {"toon.vert", "toon.frag", "smesh_toon.vert", "smesh_toon.frag", "effect.vert",
                             "effect.frag", "effect.zip", "toonbase.png"})
        std::filesystem::copy_file(stage / file, std::filesystem::path(dir) / file,
                                   std::filesystem::copy_options::overwrite_existing);
}

PixelPoint project(const Vector& p, const moriva::Matrix& modelView, const moriva::Matrix& projection,
                   uint32_t size) {
    const Vector clip = Vector(p.x, p.y, p.z, 1) * modelView * projection;
    const float s = static_cast<float>(size);
    // Dividing by w gives -1 to 1, scaled to 0 to size with y flipped: in a 200 pixel window (0.5,
    // 0.5) becomes column 150, row 50. The point must have a nonzero w.
    return {(clip.x / clip.w + 1) / 2 * s, (1 - clip.y / clip.w) / 2 * s};
}

}  // namespace modeltest
