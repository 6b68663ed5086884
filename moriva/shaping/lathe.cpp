/*
 * Replaces the two-cornered faces of lathe objects by the surface they sweep out when turned about
 * an axis. A document without such objects is handed back as it came; otherwise the cost of the
 * sweeps is first charged to a budget, and then a new document is built with each lathe object
 * swept and the rest copied. A sweep works out a texture coordinate along the profile, makes a
 * ring of vertices for each profile vertex, and joins neighbouring rings with quads or triangles.
 */
#include "shaping/lathe.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <vector>

namespace moriva {

namespace {

// A vertex this near the axis lies on it and is not copied round.
constexpr float kOnAxis = 0.0001f;
constexpr double kTurn = 6.283185307179586;

// Checks both indices against the vertex list, which is what lets the rest of the sweep index
// vertices without further tests. A face that names the same vertex twice is no edge, since it
// would sweep out no surface.
bool isProfileEdge(const MqoObject& object, const MqoFace& face) {
    if (face.count != 2 || face.V.size() != 2) return false;
    for (const int32_t v : face.V)
        if (v < 0 || static_cast<size_t>(v) >= object.vertex.size()) return false;
    return face.V[0] != face.V[1];
}

// The point turned by `angle` about the axis through `origin`.
Float3 turned(const Float3& p, const Float3& origin, int axis, double angle) {
    // A positive angle turns y towards z on axis 0, z towards x on axis 1 and x towards y on axis
    // 2. The winding of the swept faces depends on this direction.
    const double c = std::cos(angle), s = std::sin(angle);
    const double x = p.x - origin.x, y = p.y - origin.y, z = p.z - origin.z;
    double rx = x, ry = y, rz = z;
    if (axis == 0) {
        ry = y * c - z * s;
        rz = y * s + z * c;
    } else if (axis == 1) {
        rx = x * c + z * s;
        rz = -x * s + z * c;
    } else {
        rx = x * c - y * s;
        ry = x * s + y * c;
    }
    return {static_cast<float>(rx + origin.x), static_cast<float>(ry + origin.y), static_cast<float>(rz + origin.z)};
}

float along(const Float3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

float distanceFromAxis(const Float3& p, const Float3& origin, int axis) {
    const double x = p.x - origin.x, y = p.y - origin.y, z = p.z - origin.z;
    const double r2 = axis == 0 ? y * y + z * z : axis == 1 ? x * x + z * z : x * x + y * y;
    return static_cast<float>(std::sqrt(r2));
}

float distance3(const Float3& a, const Float3& b) {
    const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

// Per vertex, its place along the profile from 0 to 1: the length from the start of its
// connected run of edges (the end highest along the axis) over the run's longest length.
std::vector<float> profileParameter(const MqoObject& object, const std::vector<const MqoFace*>& edges, int axis) {
    const size_t n = object.vertex.size();
    std::vector<std::vector<int32_t>> next(n);
    for (const MqoFace* e : edges) {
        next[static_cast<size_t>(e->V[0])].push_back(e->V[1]);
        next[static_cast<size_t>(e->V[1])].push_back(e->V[0]);
    }
    // A length of -1 marks a vertex not yet reached; vertices without an edge keep the parameter
    // 0.
    std::vector<float> length(n, -1), v(n, 0);
    std::vector<char> seen(n);
    for (size_t s = 0; s < n; ++s) {
        if (next[s].empty() || seen[s]) continue;
        // The run's vertices, then its start: an end (one edge) highest along the axis, or
        // the highest vertex of a closed run.
        std::vector<int32_t> run;
        // A breadth-first walk collects everything connected to s, and the seen marks make sure
        // that each run is handled once.
        std::queue<int32_t> todo;
        todo.push(static_cast<int32_t>(s));
        seen[s] = 1;
        while (!todo.empty()) {
            const int32_t a = todo.front();
            todo.pop();
            run.push_back(a);
            for (const int32_t b : next[static_cast<size_t>(a)])
                if (!seen[static_cast<size_t>(b)]) {
                    seen[static_cast<size_t>(b)] = 1;
                    todo.push(b);
                }
        }
        // An end beats a vertex with more edges whatever their heights; between equals the higher
        // one wins, and on a tie the earlier choice stays.
        const auto better = [&](int32_t a, int32_t b) {  // is a the better start than b
            const bool endA = next[static_cast<size_t>(a)].size() == 1, endB = next[static_cast<size_t>(b)].size() == 1;
            if (endA != endB) return endA;
            return along(object.vertex[static_cast<size_t>(a)], axis) > along(object.vertex[static_cast<size_t>(b)], axis);
        };
        int32_t start = run.front();
        for (const int32_t a : run)
            if (better(a, start)) start = a;
        // Lengths along the edges from the start, nearest first.
        using Item = std::pair<float, int32_t>;
        // The ordering by std::greater puts the shortest length on top, as Dijkstra's algorithm
        // needs.
        std::priority_queue<Item, std::vector<Item>, std::greater<>> frontier;
        frontier.push({0.0f, start});
        float longest = 0;
        while (!frontier.empty()) {
            const auto [d, a] = frontier.top();
            frontier.pop();
            // A vertex can be queued once for each neighbour that reaches it; the first time it is
            // taken out has the shortest length, so later entries are dropped.
            if (length[static_cast<size_t>(a)] >= 0) continue;
            length[static_cast<size_t>(a)] = d;
            longest = std::max(longest, d);
            for (const int32_t b : next[static_cast<size_t>(a)])
                if (length[static_cast<size_t>(b)] < 0)
                    frontier.push({d + distance3(object.vertex[static_cast<size_t>(a)], object.vertex[static_cast<size_t>(b)]), b});
        }
        // For example, lengths 0, 1 and 4 become 0, 0.25 and 1. A run whose points all coincide
        // has a longest length of 0 and gets 0 throughout instead of a division by zero.
        for (const int32_t a : run) v[static_cast<size_t>(a)] = longest > 0 ? length[static_cast<size_t>(a)] / longest : 0;
    }
    return v;
}

// The budget count and the sweep both take their steps from here, so they agree; a lathe_seg of 0
// gives 3 steps, the fewest that enclose a volume.
int32_t latheSteps(const MqoObject& object) { return std::clamp(object.lathe_seg, 3, kMaxLatheSteps); }

}  // namespace

bool isLatheObject(const MqoObject& object) {
    if (object.lathe < 1 || object.lathe > 3) return false;
    return std::any_of(object.face.begin(), object.face.end(),
                       [&](const MqoFace& face) { return isProfileEdge(object, face); });
}

MqoObject lathed(const MqoObject& source) {
    // Starting from a copy keeps the source vertices at their old indices, so the faces carried
    // over stay valid and new vertices are only appended. Clearing lathe keeps the result from
    // being swept a second time.
    MqoObject object = source;
    object.lathe = 0;
    object.face.clear();
    const int axis = source.lathe_axis >= 0 && source.lathe_axis <= 2 ? source.lathe_axis : 0;
    const int32_t steps = latheSteps(source);
    // The axis runs through the object's translation, or through the origin when any component of
    // it is absent (NaN).
    const Float3 origin = std::isnan(source.translation.x) || std::isnan(source.translation.y) ||
                                  std::isnan(source.translation.z)
                              ? Float3{0, 0, 0}
                              : source.translation;

    // These pointers refer to the faces of source, which stays unchanged while object is filled.
    std::vector<const MqoFace*> edges;
    for (const MqoFace& face : source.face)
        if (isProfileEdge(source, face))
            edges.push_back(&face);
        else
            object.face.push_back(face);
    const std::vector<float> v = profileParameter(source, edges, axis);

    // ring[p][k]: the vertex standing for profile vertex p turned k steps (k = steps is
    // step 0 again); a vertex on the axis stands for itself at every step.
    const size_t n = source.vertex.size();
    std::vector<std::vector<int32_t>> ring(n);
    for (const MqoFace* e : edges)
        for (const int32_t p : e->V) {
            std::vector<int32_t>& r = ring[static_cast<size_t>(p)];
            // A vertex shared by several edges gets one ring, so the strips on either side of it
            // use the same vertices.
            if (!r.empty()) continue;
            const Float3& at = source.vertex[static_cast<size_t>(p)];
            // Filling the ring with p settles three cases at once: step 0, the closing step, and a
            // vertex on the axis. With 4 steps and 10 vertices so far, an off-axis p gets p, 10,
            // 11, 12, p.
            r.assign(static_cast<size_t>(steps) + 1, p);
            if (distanceFromAxis(at, origin, axis) <= kOnAxis) continue;
            for (int32_t k = 1; k < steps; ++k) {
                r[static_cast<size_t>(k)] = static_cast<int32_t>(object.vertex.size());
                object.vertex.push_back(turned(at, origin, axis, kTurn * k / steps));
            }
        }

    const bool front = source.lathe == 1 || source.lathe == 3;
    const bool back = source.lathe == 2 || source.lathe == 3;
    for (const MqoFace* e : edges) {
        const int32_t a = e->V[0], b = e->V[1];
        const std::vector<int32_t>& ra = ring[static_cast<size_t>(a)];
        const std::vector<int32_t>& rb = ring[static_cast<size_t>(b)];
        for (int32_t k = 0; k < steps; ++k) {
            // The last step ends at u = 1 although its vertices are those of step 0 again; with 4
            // steps it spans 0.75 to 1. This works because texture coordinates are stored per
            // corner and not per vertex.
            const float u0 = static_cast<float>(k) / static_cast<float>(steps);
            const float u1 = static_cast<float>(k + 1) / static_cast<float>(steps);
            const auto ku = static_cast<size_t>(k);
            // Front: a, a turned, b turned, b; corners that coincide (on the axis) once.
            const std::pair<int32_t, Float2> quad[4] = {{ra[ku], {u0, v[static_cast<size_t>(a)]}},
                                                        {ra[ku + 1], {u1, v[static_cast<size_t>(a)]}},
                                                        {rb[ku + 1], {u1, v[static_cast<size_t>(b)]}},
                                                        {rb[ku], {u0, v[static_cast<size_t>(b)]}}};
            MqoFace face;
            face.M = e->M;
            for (size_t c = 0; c < 4; ++c) {
                // Dropping a corner equal to its successor turns the quad into a triangle when a
                // or b lies on the axis. When both do, only two corners remain and the size test
                // below skips the piece.
                if (quad[c].first == quad[(c + 1) % 4].first) continue;
                face.V.push_back(quad[c].first);
                face.UV.push_back(quad[c].second);
            }
            if (face.V.size() < 3) continue;
            face.count = static_cast<int32_t>(face.V.size());
            if (front) object.face.push_back(face);
            if (back) {
                // Keeping the first corner and reversing the others flips the winding: a, a
                // turned, b turned, b becomes a, b, b turned, a turned. The coordinates are
                // reversed alike to stay with their corners. The front copy must be stored before
                // this, as the face is changed in place and then moved.
                std::reverse(face.V.begin() + 1, face.V.end());
                std::reverse(face.UV.begin() + 1, face.UV.end());
                object.face.push_back(std::move(face));
            }
        }
    }
    return object;
}

std::unique_ptr<_Mqo> withLathes(std::unique_ptr<_Mqo> mqo) {
    // This form starts a fresh budget for each call; pass one in to count several shaping steps
    // together.
    ShapeBudget budget;
    return withLathes(std::move(mqo), budget);
}

std::unique_ptr<_Mqo> withLathes(std::unique_ptr<_Mqo> mqo, ShapeBudget& budget) {
    // The list belongs to mqo, which therefore has to stay alive until the new document is built.
    const std::vector<MqoObject>& objects = mqo->objects();
    if (std::none_of(objects.begin(), objects.end(), isLatheObject)) return mqo;
    // Every sweep is counted before any is made: each profile edge makes a quad (or a
    // triangle) a step on each side it is seen from.
    for (const MqoObject& object : objects) {
        if (!isLatheObject(object)) continue;
        const auto edges = static_cast<uint64_t>(std::count_if(
            object.face.begin(), object.face.end(), [&](const MqoFace& face) { return isProfileEdge(object, face); }));
        const uint64_t sides = object.lathe == 3 ? 2 : 1;
        // The last factor counts two per quad, so 10 edges in 12 steps seen from both sides cost
        // 480. Pieces that touch the axis are charged in full, which makes this an upper bound.
        budget.spend(object, edges * static_cast<uint64_t>(latheSteps(object)) * sides * 2);
    }
    std::vector<MqoObject> drawn;
    drawn.reserve(objects.size());
    for (const MqoObject& object : objects) drawn.push_back(isLatheObject(object) ? lathed(object) : object);
    // Materials are passed on in the same order with their absent count, so the material indices
    // in the faces keep their meaning.
    return std::make_unique<Mqo>(mqo->scene(), mqo->materials(), std::move(drawn), mqo->blobs(), mqo->absentMaterials());
}

}  // namespace moriva
