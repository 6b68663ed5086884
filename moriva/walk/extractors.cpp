#include "walk/extractors.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "base/error.h"
#include "package/zipwriter.h"
#include "walk/binding.h"

namespace moriva {

namespace {

// The modelling tool's smoothing angle for an object that does not give its own, and the
// largest one used: faces facing apart by more never mix.
constexpr float kDefaultSmoothingAngle = 59.5f;
constexpr float kMaxSmoothingAngle = 179.0f;
constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;

// A corner's normal from its object's table, or its face's when the object is drawn flat.
Vector cornerNormal(const CornerNormals& normals, const MqoIterator& corner) {
    return normals.flat() ? corner.faceNormal() : normals.at(corner.faceIndex(), corner.slot(), corner.vertexIndex());
}

// Faces of one cell that one job walks: a run of the cell's face list, and where its corners
// begin in the cell's blocks.
struct CellRun {
    size_t row, column;
    size_t first, last;  // into the cell's face list
    size_t corner;       // the run's first corner within the cell
    size_t corners = 0;  // how many it walks
};
// Corners one job walks at most: cells of many objects or faces are walked in several runs.
constexpr size_t kRunCorners = size_t{1} << 17;
// The floats of cells deflated during the walk that it holds at once: a cell is begun while
// the floats begun and not yet deflated come to less than this with it, or when there are
// none. Nearly three cells of a four-million-triangle model over eight textures, so that the
// pieces of two are deflated while the next is walked; more gains no time and only memory.
constexpr size_t kAheadBytes = size_t{192} << 20;

// A cell's floats in pages of their own, so that the pages of each deflated piece go back to
// the system at once, long before the cell's last piece is done. The archive's pieces are
// whole pages (they start at multiples of a megabyte), so a piece's pages hold nothing else.
class PageFloats {
public:
    PageFloats() = default;
    explicit PageFloats(size_t count) : bytes_(std::max<size_t>(count * sizeof(float), 1)) {
        void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        floats_ = static_cast<float*>(p);
    }
    ~PageFloats() { reset(); }
    PageFloats(const PageFloats&) = delete;
    PageFloats& operator=(const PageFloats&) = delete;
    PageFloats& operator=(PageFloats&& other) noexcept {
        std::swap(floats_, other.floats_);
        std::swap(bytes_, other.bytes_);
        return *this;
    }

    float* get() const { return floats_; }
    explicit operator bool() const { return floats_ != nullptr; }
    // Bytes [from, to) are not read again: their whole pages are dropped.
    void release(size_t from, size_t to) const {
        const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t first = (from + page - 1) / page * page, last = std::min(bytes_, (to + page - 1) / page * page);
        if (first < last) ::madvise(reinterpret_cast<char*>(floats_) + first, last - first, MADV_DONTNEED);
    }
    void reset() {
        if (floats_) ::munmap(floats_, bytes_);
        floats_ = nullptr;
    }

private:
    float* floats_ = nullptr;
    size_t bytes_ = 0;
};

// A cell deflated during the walk: every block at once in the planar layout of a finished
// buffer, each piece of its member deflated as soon as every run that writes into it is done,
// and its pages released.
struct AheadCell {
    size_t corners = 0;
    int32_t sizeOfVertex = 0;  // the finished layout's floats per vertex
    size_t firstRun = 0;       // its runs, consecutive in the walk's list
    size_t runsLeft = 0;
    PageFloats floats;  // while it is walked and deflated
    std::optional<MemberDeflation> deflation;
    std::vector<uint32_t> writers;  // per piece, the runs still to write into it
    size_t piecesLeft = 0;
    std::shared_ptr<const DeflatedMember> member;
};

struct Walked {
    Grid<std::vector<float>> position;
    Grid<CellBlocks> blocks;
    Grid<std::optional<AheadCell>> ahead;  // the cells deflated during the walk, whose blocks stay empty
    Grid<std::shared_ptr<const DeflatedMember>> texture;  // the textures deflated during the walk, or none
    bool skinned = false;                   // the bone steps' blocks were made too
};

// Whether a cell's buffer is finished by the walk and read by no later step, so that it can
// go into its member at once: a row that no key shape is blended for (the blend reads its
// neighbours' floats).
bool deflatedInWalk(const Blackboard& bb, const Grid<std::vector<FaceRef>>& cells, size_t row) {
    if (!bb.releaseEarly) return false;
    if (row == 0) return true;
    for (const std::vector<FaceRef>& faces : cells[row])
        if (faces.empty()) return false;
    return true;
}

// One object's table during the walk (its smooth normals, its vertices' bones): made by the
// first run that takes it, dropped when the last run that needs it puts it back.
template <class Table>
struct ObjectTable {
    std::atomic<size_t> runsLeft{0};
    std::once_flag made;
    std::optional<Table> table;

    template <class Make>
    void take(Make&& make) {
        std::call_once(made, [&] { table.emplace(make()); });
    }
    void put() {
        if (runsLeft.fetch_sub(1) == 1) table.reset();
    }
};
using ObjectNormals = ObjectTable<CornerNormals>;

// What the bone steps bind with, as they make it (and fail on it).
struct Skin {
    BoneBinder binder;
    std::vector<std::vector<Anchor>> anchors;  // per object
    std::vector<std::vector<Binding>> refined;  // per object; empty for objects drawn as written

    explicit Skin(const Blackboard& bb)
        : binder(*bb.skeleton), anchors(anchorTable(*bb.mqo)), refined(refinedBindings(bb, binder, anchors)) {}

    // The bones of every vertex of object o, as the matrix index step chooses them: a refined
    // vertex through its cage, any other from the anchors around it.
    std::vector<BoneIndices> bonesOf(const MqoObject& object, size_t o) const {
        std::vector<BoneIndices> bones(object.vertex.size());
        for (size_t v = 0; v < bones.size(); ++v) {
            const Float3& p = object.vertex[v];
            bones[v] = v < refined[o].size() ? refined[o][v].bones : binder.indices(anchors[o], Vector(p.x, p.y, p.z));
        }
        return bones;
    }
    // The first bone's weight at a corner of vertex v of object o, as the weight step weighs it.
    float weight(size_t o, int32_t v, const BoneIndices& bones, const Vector& p) const {
        // The weight step reads the indices back from floats and takes whole numbers below 256.
        if (bones.first >= 256 || bones.second >= 256) throw Error("a bone index past 255");
        if (o < refined.size() && !refined[o].empty()) return refined[o].at(static_cast<size_t>(v)).weight;
        return binder.weight(bones, p);
    }
};

// Where one run writes its blocks; the bone blocks only with a skin.
struct RunOut {
    float *position, *color, *normal, *texCoord, *matrixIndex, *weight;
};

// Each object whose faces a run walks, once for every stretch of its faces there.
template <class Visit>
void forEachObjectOf(const Grid<std::vector<FaceRef>>& cells, const CellRun& run, Visit&& visit) {
    const std::vector<FaceRef>& faces = cells[run.row][run.column];
    for (size_t f = run.first; f < run.last; ++f)
        if (f == run.first || faces[f].object != faces[f - 1].object) visit(faces[f].object);
}

// The blocks of one run of faces, written where `out` points.
void walkRun(const Blackboard& bb, const Grid<std::vector<FaceRef>>& cells, const std::vector<ObjectNormals>& normals,
             const Skin* skin, const std::vector<ObjectTable<std::vector<BoneIndices>>>& bones, MqoIterator corner,
             const CellRun& run, RunOut out) {
    for (size_t f = run.first; f < run.last; ++f) {
        const FaceRef& face = cells[run.row][run.column][f];
        const auto o = static_cast<size_t>(face.object);
        corner.atFace(face.object, face.face);
        const Vector col = corner.color();
        const Vector flat = bb.flatVertex ? corner.faceNormal() : Vector();
        const CornerNormals* table = bb.flatVertex ? nullptr : &*normals[o].table;
        for (int32_t v = 0; v < corner.faceCorners(); ++v) {
            corner.atCorner(v);
            const Vector p = corner.position();
            const Vector n = table ? cornerNormal(*table, corner) : flat;
            const Vector uv = corner.texCoord();
            *out.position++ = p.x, *out.position++ = p.y, *out.position++ = p.z;
            *out.color++ = col.x, *out.color++ = col.y, *out.color++ = col.z, *out.color++ = col.w;
            *out.normal++ = n.x, *out.normal++ = n.y, *out.normal++ = n.z;
            *out.texCoord++ = uv.x, *out.texCoord++ = uv.y;
            if (!skin) continue;
            const int32_t vertex = corner.vertexIndex();
            const BoneIndices& b = (*bones[o].table)[static_cast<size_t>(vertex)];
            *out.matrixIndex++ = static_cast<float>(b.first), *out.matrixIndex++ = static_cast<float>(b.second);
            *out.weight++ = skin->weight(o, vertex, b, p);
        }
    }
}

// The pieces of a cell's member that one of its runs writes into: in every block of the
// planar layout, the bytes of the run's corners. The pieces come in order, each once.
std::vector<size_t> piecesWritten(const AheadCell& cell, const CellRun& run, bool skinned) {
    constexpr std::pair<int32_t, int32_t> kBlocks[] = {
        {layout::positionAt, layout::positionFloats},       {layout::colourAt, layout::colourFloats},
        {layout::normalAt, layout::normalFloats},           {layout::texCoordAt, layout::texCoordFloats},
        {layout::matrixIndexAt, layout::matrixIndexFloats}, {layout::weightAt, layout::weightFloats}};
    std::vector<size_t> pieces;
    for (const auto& [at, floats] : kBlocks) {
        if (!skinned && at >= layout::staticVertex) break;
        const size_t start = (static_cast<size_t>(at) * cell.corners + run.corner * static_cast<size_t>(floats)) * sizeof(float);
        const auto [first, last] = cell.deflation->piecesOf(start, start + run.corners * static_cast<size_t>(floats) * sizeof(float));
        for (size_t k = first; k < last; ++k)
            if (pieces.empty() || pieces.back() < k) pieces.push_back(k);
    }
    return pieces;
}

// Deflation outside the cells that the walk's threads take on as well: the textures, whose
// members are whole when the walk begins.
struct AheadMember {
    MemberDeflation deflation;
    std::shared_ptr<const DeflatedMember> member;
    size_t piecesLeft = 0;
};

// What the walk's runs need made first: per run the objects it walks, and how one object's
// tables (its smooth normals, its vertices' bones) are made. Without tables, no objects.
struct RunTables {
    std::vector<std::vector<int32_t>> objects;  // per run, each object once, in order
    std::function<void(int32_t object)> make;
    size_t count = 0;  // objects in the document
};

// Runs the walk's jobs on `threads` threads (the calling thread among them): the pieces of
// `others`, the runs in order (a cell deflated in the walk begun only within kAheadBytes),
// and every piece of such a cell as soon as the runs that write into it are done. Pieces go
// first while there are as many waiting as threads, so that the walk's floats go back; below
// that the walk goes on, so that pieces keep coming. A run starts once the tables of its
// objects are made; each table is made once, as a job of its own, by the first thread that
// reaches a run needing it, and threads that would wait for one make the tables of the runs
// just after instead (an object of a million corners takes a tenth of a second). Rethrows
// the first failure once every thread has stopped.
void runWalk(const std::vector<CellRun>& runs, const RunTables& tables, Walked& walked,
             std::vector<AheadMember>& others, unsigned threads, const std::function<void(const CellRun&)>& walk,
             const std::function<void(const std::string&, const std::shared_ptr<const DeflatedMember>&)>& done) {
    std::mutex mutex;
    std::condition_variable changed;
    size_t nextRun = 0, busy = 0, liveBytes = 0;
    enum : uint8_t { kToMake, kMaking, kMade };
    std::vector<uint8_t> table(tables.count, kToMake);
    // The first object of a run whose table is still to be made, or -1.
    const auto toMake = [&](size_t r) -> int32_t {
        if (tables.objects.empty()) return -1;
        for (const int32_t o : tables.objects[r])
            if (table[static_cast<size_t>(o)] == kToMake) return o;
        return -1;
    };
    const auto tablesMade = [&](size_t r) {
        if (tables.objects.empty()) return true;
        for (const int32_t o : tables.objects[r])
            if (table[static_cast<size_t>(o)] != kMade) return false;
        return true;
    };
    struct Piece {
        MemberDeflation* deflation;
        size_t piece;
        AheadCell* cell;     // one of these
        AheadMember* other;
    };
    std::deque<Piece> pieces;
    for (AheadMember& other : others) {
        other.piecesLeft = other.deflation.pieces();
        for (size_t k = 0; k < other.piecesLeft; ++k) pieces.push_back({&other.deflation, k, nullptr, &other});
    }
    const size_t otherPieces = pieces.size();
    std::exception_ptr failure;
    // The pieces of a cell that have all their runs behind them, to be deflated next.
    const auto queueWritten = [&](AheadCell& cell, const std::vector<size_t>& written) {
        for (const size_t k : written)
            if (--cell.writers[k] == 0) pieces.push_back({&*cell.deflation, k, &cell, nullptr});
    };
    const auto begin = [&](AheadCell& cell, const CellRun& first) {
        const size_t floats = cell.corners * static_cast<size_t>(cell.sizeOfVertex);
        cell.floats = PageFloats(floats);
        cell.deflation.emplace(ZipMemberSource::headedWords(
            member::vertexBuffer(static_cast<uint32_t>(first.row), static_cast<uint32_t>(first.column)),
            static_cast<uint32_t>(cell.sizeOfVertex), static_cast<uint32_t>(cell.corners),
            std::span<const float>(cell.floats.get(), floats)));
        cell.piecesLeft = cell.deflation->pieces();
        cell.writers.assign(cell.piecesLeft, 0);
        for (size_t r = cell.firstRun; r < cell.firstRun + cell.runsLeft; ++r)
            for (const size_t k : piecesWritten(cell, runs[r], walked.skinned)) ++cell.writers[k];
        liveBytes += floats * sizeof(float);
    };
    auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            if (failure) return;
            std::optional<Piece> piece;
            const CellRun* run = nullptr;
            int32_t object = -1;  // whose tables this thread makes
            // The next run, or the table of an object that it or one of the runs just after
            // it needs, when one of them may start now.
            std::optional<AheadCell>* ahead = nullptr;
            bool walkNow = false;
            if (nextRun < runs.size()) {
                ahead = &walked.ahead[runs[nextRun].row][runs[nextRun].column];
                const bool roomFor = !*ahead || (*ahead)->floats || liveBytes == 0 ||
                                     liveBytes + (*ahead)->corners * static_cast<size_t>((*ahead)->sizeOfVertex) *
                                                     sizeof(float) <= kAheadBytes;
                object = toMake(nextRun);
                walkNow = object >= 0 || (roomFor && tablesMade(nextRun));
                for (size_t r = nextRun + 1; !walkNow && r < std::min(runs.size(), nextRun + 2 * size_t{threads}); ++r)
                    walkNow = (object = toMake(r)) >= 0;
            }
            // Pieces first while there are enough of them to keep every thread busy, so that
            // what the walk holds goes back; otherwise the walk goes on ahead of them.
            if (!pieces.empty() && (pieces.size() >= threads || !walkNow)) {
                piece = pieces.front();
                pieces.pop_front();
                object = -1;
            } else if (walkNow) {
                if (object >= 0) {
                    table[static_cast<size_t>(object)] = kMaking;
                } else {
                    if (*ahead && !(*ahead)->floats) {
                        try {
                            begin(**ahead, runs[nextRun]);
                        } catch (...) {
                            failure = std::current_exception();
                            changed.notify_all();
                            return;
                        }
                    }
                    run = &runs[nextRun++];
                }
            } else if (nextRun == runs.size() && busy == 0) {
                return;
            } else {
                changed.wait(lock);
                continue;
            }
            ++busy;
            lock.unlock();
            std::vector<size_t> written;
            try {
                if (object >= 0) {
                    tables.make(object);
                } else if (piece) {
                    piece->deflation->deflatePiece(piece->piece);
                    if (piece->cell) {
                        const auto [from, to] = piece->deflation->pieceBytes(piece->piece);
                        piece->cell->floats.release(from, to);
                    }
                } else {
                    walk(*run);
                    if (const std::optional<AheadCell>& ahead = walked.ahead[run->row][run->column])
                        written = piecesWritten(*ahead, *run, walked.skinned);
                }
                lock.lock();
            } catch (...) {
                lock.lock();
                if (!failure) failure = std::current_exception();
            }
            --busy;
            if (object >= 0) table[static_cast<size_t>(object)] = kMade;
            // Finishing a member and queueing pieces allocate, and may fail like the job
            // itself: the failure stays with the walk, which every thread then leaves.
            try {
                if (!failure && piece && piece->cell) {
                    AheadCell& cell = *piece->cell;
                    const auto [from, to] = cell.deflation->pieceBytes(piece->piece);
                    liveBytes -= to - from;
                    if (--cell.piecesLeft == 0) {
                        faultPoint("walk");
                        cell.member = cell.deflation->finish();
                        done(cell.deflation->name(), cell.member);
                        cell.deflation.reset();
                        cell.floats.reset();
                    }
                }
                if (!failure && piece && piece->other && --piece->other->piecesLeft == 0) {
                    piece->other->member = piece->other->deflation.finish();
                    done(piece->other->deflation.name(), piece->other->member);
                }
                if (!failure && run) {
                    std::optional<AheadCell>& ahead = walked.ahead[run->row][run->column];
                    if (ahead) {
                        --ahead->runsLeft;
                        queueWritten(*ahead, written);
                    }
                }
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
            changed.notify_all();
        }
    };
    {
        std::vector<std::jthread> pool;
        for (size_t t = 1; t < std::min<size_t>(threads, runs.size() + otherPieces); ++t) pool.emplace_back(work);
        work();
    }
    if (failure) std::rethrow_exception(failure);
}

// Every block of every cell in one walk of its faces, the cells and long runs of faces on
// several threads, each run writing its own range of the cell's blocks; the same floats, in
// the same order, as the steps' own walks. Cells that no later step reads (deflatedInWalk)
// go into their members during the walk. Nothing when anything fails on the way: the steps
// then walk one by one as they always have, and fail where and as they always have (a
// cancelled conversion fails at once). Every
// face is checked for its corner count first, as the steps' walks check even the faces they
// pass over.
std::optional<Walked> walkCells(Blackboard& bb) {
    try {
        const auto& objects = bb.mqo->objects();
        for (const MqoObject& object : objects)
            for (const MqoFace& face : object.face) cornerCount(face.count);
        const Grid<std::vector<FaceRef>> cells = cellFaces(bb);
        const unsigned threads = deflateThreads();
        bool drawn = false;
        for (const auto& row : cells)
            for (const std::vector<FaceRef>& faces : row) drawn |= !faces.empty();

        // Every object's table, as the smooth normal step makes them (and fails on them), made
        // when the first run that needs it starts and dropped after the last: with a split
        // vertex on every corner the tables weigh about as much as the floats of their cells.
        std::vector<ObjectNormals> normals(drawn && !bb.flatVertex ? objects.size() : 0);
        // With a skeleton, the bone steps' blocks as well, the bones of each object's vertices
        // chosen the same way.
        const std::optional<Skin> skin = drawn && bb.skeleton ? std::optional<Skin>(std::in_place, bb) : std::nullopt;
        std::vector<ObjectTable<std::vector<BoneIndices>>> bones(skin ? objects.size() : 0);
        const int32_t finished = skin ? layout::skinnedVertex : layout::staticVertex;

        Walked walked;
        walked.skinned = skin.has_value();
        std::vector<CellRun> runs;
        for (size_t r = 0; r < cells.size(); ++r) {
            walked.position.emplace_back(cells[r].size());
            walked.blocks.emplace_back(cells[r].size());
            walked.ahead.emplace_back(cells[r].size());
            const bool ahead = deflatedInWalk(bb, cells, r);
            for (size_t c = 0; c < cells[r].size(); ++c) {
                const std::vector<FaceRef>& faces = cells[r][c];
                size_t corners = 0, runCorners = 0;
                const size_t firstRun = runs.size();
                for (size_t f = 0; f < faces.size(); ++f) {
                    if (runCorners == 0) runs.push_back({r, c, f, f, corners});
                    const auto n = static_cast<size_t>(
                        cornerCount(objects[static_cast<size_t>(faces[f].object)].face[static_cast<size_t>(faces[f].face)].count));
                    corners += n;
                    runCorners += n;
                    runs.back().last = f + 1;
                    runs.back().corners += n;
                    if (runCorners >= kRunCorners) runCorners = 0;
                }
                if (corners == 0) continue;
                if (ahead) {
                    AheadCell& cell = walked.ahead[r][c].emplace();
                    cell.corners = corners;
                    cell.sizeOfVertex = finished;
                    cell.firstRun = firstRun;
                    cell.runsLeft = runs.size() - firstRun;
                    continue;
                }
                // Room for the whole vertex of the static layout, so that the steps append the
                // blocks in place rather than moving the buffer as it grows.
                walked.position[r][c].reserve(corners * static_cast<size_t>(finished));
                walked.position[r][c].resize(corners * layout::positionFloats);
                CellBlocks& blocks = walked.blocks[r][c];
                blocks.color.resize(corners * layout::colourFloats);
                blocks.normal.resize(corners * layout::normalFloats);
                blocks.texCoord.resize(corners * layout::texCoordFloats);
                if (skin) {
                    blocks.matrixIndex.resize(corners * layout::matrixIndexFloats);
                    blocks.weight.resize(corners * layout::weightFloats);
                }
            }
        }

        const MqoIterator start(*bb.mqo);
        const auto walkOf = [&](const CellRun& run) {
            if (std::optional<AheadCell>& ahead = walked.ahead[run.row][run.column]) {
                float* const base = ahead->floats.get();
                const size_t n = ahead->corners, k = run.corner;
                walkRun(bb, cells, normals, skin ? &*skin : nullptr, bones, start, run,
                        {base + k * layout::positionFloats, base + layout::colourAt * n + k * layout::colourFloats,
                         base + layout::normalAt * n + k * layout::normalFloats,
                         base + layout::texCoordAt * n + k * layout::texCoordFloats,
                         skin ? base + layout::matrixIndexAt * n + k * layout::matrixIndexFloats : nullptr,
                         skin ? base + layout::weightAt * n + k * layout::weightFloats : nullptr});
                return;
            }
            CellBlocks& blocks = walked.blocks[run.row][run.column];
            const size_t k = run.corner;
            walkRun(bb, cells, normals, skin ? &*skin : nullptr, bones, start, run,
                    {walked.position[run.row][run.column].data() + k * layout::positionFloats,
                     blocks.color.data() + k * layout::colourFloats, blocks.normal.data() + k * layout::normalFloats,
                     blocks.texCoord.data() + k * layout::texCoordFloats,
                     skin ? blocks.matrixIndex.data() + k * layout::matrixIndexFloats : nullptr,
                     skin ? blocks.weight.data() + k * layout::weightFloats : nullptr});
        };

        for (const CellRun& run : runs)
            forEachObjectOf(cells, run, [&](int32_t o) {
                if (!normals.empty()) ++normals[static_cast<size_t>(o)].runsLeft;
                if (skin) ++bones[static_cast<size_t>(o)].runsLeft;
            });

        // The textures are whole: their members are deflated by the walk's threads as well.
        std::vector<AheadMember> textures;
        if (bb.releaseEarly)
            for (size_t r = 0; r < bb.texture.size(); ++r)
                for (size_t c = 0; c < bb.texture[r].size(); ++c) {
                    const Texture& texture = bb.texture[r][c].value();
                    textures.push_back({MemberDeflation(ZipMemberSource::headedWords(
                                            member::texture(static_cast<uint32_t>(r), static_cast<uint32_t>(c)),
                                            texture.width, texture.height, texture.pixels)),
                                        nullptr});
                }
        // A run's objects' tables, as the smooth normal step and the bone steps make them (and
        // fail on them); the walk makes each once before the runs that need it.
        const auto makeTables = [&](int32_t object) {
            const auto o = static_cast<size_t>(object);
            if (!normals.empty()) normals[o].take([&] { return CornerNormals(objects[o]); });
            if (skin) bones[o].take([&] { return skin->bonesOf(objects[o], o); });
        };
        RunTables tables;
        if (!normals.empty() || skin) {
            tables.count = objects.size();
            tables.make = makeTables;
            for (const CellRun& run : runs) {
                std::vector<int32_t>& of = tables.objects.emplace_back();
                forEachObjectOf(cells, run, [&](int32_t o) {
                    if (std::find(of.begin(), of.end(), o) == of.end()) of.push_back(o);
                });
            }
        }
        runWalk(runs, tables, walked, textures, threads, [&](const CellRun& run) {
            bb.throwIfCancelled();
            forEachObjectOf(cells, run, makeTables);
            walkOf(run);
            forEachObjectOf(cells, run, [&](int32_t object) {
                const auto o = static_cast<size_t>(object);
                if (!normals.empty()) normals[o].put();
                if (skin) bones[o].put();
            });
        }, [&](const std::string& name, const std::shared_ptr<const DeflatedMember>& member) {
            if (bb.streamed) bb.streamed->put(name, member);
        });
        walked.texture.resize(bb.texture.size());
        for (size_t r = 0, t = 0; r < bb.texture.size() && !textures.empty(); ++r)
            for (size_t c = 0; c < bb.texture[r].size(); ++c) walked.texture[r].push_back(textures[t++].member);
        return walked;
    } catch (const std::exception&) {
        // A conversion given up is not walked again step by step.
        bb.throwIfCancelled();
        return std::nullopt;
    }
}


}  // namespace

// ---- The extractors --------------------------------------------------------------------

void PositionExtractor::execute() {
    std::puts("position extracting...");
    bb.vertexBuffer.clear();
    bb.cellBlocks.clear();
    bb.skinBlocks = false;
    for (const auto& textures : bb.texture) bb.vertexBuffer.emplace_back(textures.size());
    // The members the walk deflates go to the package file as they are done, in the order
    // the archive lays them out (ZipGenerator: each cell's vertex buffer, then its texture).
    // Without the file (it cannot be made), the package is written whole at the end, and
    // fails there as it always has.
    if (bb.releaseEarly && !bb.packageFile.empty()) {
        std::vector<std::string> order;
        for (size_t r = 0; r < bb.texture.size(); ++r)
            for (size_t c = 0; c < bb.texture[r].size(); ++c) {
                order.push_back(member::vertexBuffer(static_cast<uint32_t>(r), static_cast<uint32_t>(c)));
                order.push_back(member::texture(static_cast<uint32_t>(r), static_cast<uint32_t>(c)));
            }
        try {
            bb.streamed = std::make_unique<StreamedArchive>(bb.packageFile, std::move(order));
        } catch (const Error&) {
            bb.streamed.reset();
        }
    }
    if (std::optional<Walked> walked = walkCells(bb)) {
        for (size_t r = 0; r < bb.vertexBuffer.size(); ++r)
            for (size_t c = 0; c < bb.vertexBuffer[r].size(); ++c) {
                std::vector<float>& floats = walked->position[r][c];
                VertexBuffer& buffer = bb.vertexBuffer[r][c].emplace(layout::positionFloats, std::move(floats));
                if (const std::optional<AheadCell>& ahead = walked->ahead[r][c]) {
                    buffer.deflated = ahead->member;
                    buffer.deflatedLength = static_cast<uint32_t>(ahead->corners);
                }
                if (buffer.vertexLength() == 0) {
                    bb.vertexBuffer[r][c].reset();
                    continue;
                }
                std::printf("VertexBuffer[%d][%d] position floatLength=%d\n", static_cast<int>(r), static_cast<int>(c),
                            static_cast<int>(buffer.vertexLength() * layout::positionFloats));
            }
        for (size_t r = 0; r < walked->texture.size(); ++r)
            for (size_t c = 0; c < walked->texture[r].size(); ++c) {
                Texture& texture = bb.texture[r][c].value();
                texture.deflated = std::move(walked->texture[r][c]);
                std::vector<uint32_t>().swap(texture.pixels);
            }
        bb.cellBlocks = std::move(walked->blocks);
        bb.skinBlocks = walked->skinned;
        bb.releaseDocument();  // every later step takes its block from the walk
        std::puts("ok");
        return;
    }
    for (size_t r = 0; r < bb.vertexBuffer.size(); ++r)
        for (size_t c = 0; c < bb.vertexBuffer[r].size(); ++c) {
            std::vector<float> floats = extract(static_cast<int>(r), static_cast<int>(c));
            if (floats.empty()) continue;
            const int length = static_cast<int>(floats.size());
            bb.vertexBuffer[r][c] = VertexBuffer(layout::positionFloats, std::move(floats));
            std::printf("VertexBuffer[%d][%d] position floatLength=%d\n", static_cast<int>(r), static_cast<int>(c),
                        length);
        }
    std::puts("ok");
}

void PositionExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const Vector p = corner.position();
    out.insert(out.end(), {p.x, p.y, p.z});
}

void ColorExtractor::execute() {
    std::puts("color extracting...");
    appendToEveryBuffer(layout::colourFloats, "VertexBuffer[%d][%d] color floatLength=%d", &CellBlocks::color);
    std::puts("ok");
}

void ColorExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const Vector c = corner.color();
    out.insert(out.end(), {c.x, c.y, c.z, c.w});
}

void FlatNormalExtractor::execute() {
    std::puts("flat normal extracting...");
    appendToEveryBuffer(layout::normalFloats, "VertexBuffer[%d][%d] flat normal floatLength=%d", &CellBlocks::normal);
    std::puts("ok");
}

void FlatNormalExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const Vector n = corner.faceNormal();
    out.insert(out.end(), {n.x, n.y, n.z});
}

float smoothingAngle(const MqoObject& object) {
    return std::isnan(object.facet) ? kDefaultSmoothingAngle : object.facet;
}

CornerNormals::CornerNormals(const MqoObject& object) : flat_(object.shading == 0) {
    if (flat_) return;
    const size_t faces = object.face.size();
    const auto usable = [](const Vector& n) { return !std::isnan(n.x) && !std::isnan(n.y) && !std::isnan(n.z); };
    // Every face but the two-corner ones adds its normal once per slot it names (a quad the
    // normal of its first triangle, a larger face that of its plane); a face without a
    // normal adds nothing, and a vertex without any normalises the zero vector into NaN.
    // Two-corner faces have no normal (NaN), like faces without area.
    std::vector<Vector> faceNormal(faces, normalize(Vector()));
    mean_.assign(object.vertex.size(), Vector());
    for (size_t f = 0; f < faces; ++f) {
        const MqoFace& face = object.face[f];
        if (face.count == 2) continue;
        const auto faceIndex = static_cast<int32_t>(f);
        for (int slot = 0; slot < face.count; ++slot) checkedVertex(object, faceIndex, slot);
        faceNormal[f] = faceNormalOf(object, faceIndex);
        if (!usable(faceNormal[f])) continue;
        for (int slot = 0; slot < face.count; ++slot)
            mean_[static_cast<size_t>(face.V[static_cast<size_t>(slot)])] += faceNormal[f];
    }
    for (Vector& sum : mean_) sum = normalize(sum);

    // The angle is kept below a half turn: faces facing exactly apart never mix, whatever
    // the document asks, as their normals would cancel.
    const float angle = std::clamp(smoothingAngle(object), 0.0f, kMaxSmoothingAngle);
    const float cosAngle = std::cos(angle * kRadiansPerDegree);
    const float cosHalf = std::cos(angle * 0.5f * kRadiansPerDegree);
    split_.assign(object.vertex.size(), 0);
    bool anySplit = false;
    for (size_t f = 0; f < faces; ++f) {
        const MqoFace& face = object.face[f];
        if (!usable(faceNormal[f])) continue;
        for (int slot = 0; slot < face.count; ++slot) {
            const auto v = static_cast<size_t>(face.V[static_cast<size_t>(slot)]);
            const Vector& n = faceNormal[f];
            const Vector& m = mean_[v];
            if (!split_[v] && !(n.x * m.x + n.y * m.y + n.z * m.z >= cosHalf)) split_[v] = anySplit = true;
        }
    }
    if (!anySplit) return;

    // The uses of each split vertex by the faces, in face order: counted, then filled, one
    // list per vertex laid end to end. Two-corner faces are among them, carrying the mean.
    first_.assign(object.vertex.size() + 1, 0);
    const auto eachSplitUse = [&](auto&& visit) {
        for (size_t f = 0; f < faces; ++f) {
            const MqoFace& face = object.face[f];
            const size_t slots = face.count == 2 ? std::min<size_t>(2, face.V.size()) : static_cast<size_t>(std::max(face.count, 0));
            for (size_t slot = 0; slot < slots; ++slot) {
                const int32_t v = face.V[slot];
                if (v >= 0 && static_cast<size_t>(v) < split_.size() && split_[static_cast<size_t>(v)])
                    visit(static_cast<size_t>(v), static_cast<uint32_t>(f), static_cast<uint32_t>(slot));
            }
        }
    };
    eachSplitUse([&](size_t v, uint32_t, uint32_t) { ++first_[v + 1]; });
    for (size_t v = 0; v < object.vertex.size(); ++v) first_[v + 1] += first_[v];
    uses_.resize(first_.back());
    {
        std::vector<uint32_t> next(first_.begin(), first_.end() - 1);
        eachSplitUse([&](size_t v, uint32_t f, uint32_t slot) { uses_[next[v]++] = {f, slot, 0, 0, 0}; });
    }
    for (size_t v = 0; v < object.vertex.size(); ++v) {
        Use* const begin = uses_.data() + first_[v];
        Use* const end = uses_.data() + first_[v + 1];
        for (Use* u = begin; u != end; ++u) {
            const Vector& own = faceNormal[u->face];
            const auto put = [&](const Vector& n) { u->x = n.x, u->y = n.y, u->z = n.z; };
            if (!usable(own)) {
                put(mean_[v]);
                continue;
            }
            // The faces within the angle of this one; all of them give the vertex's mean.
            Vector mixed;
            bool all = true;
            for (const Use* w = begin; w != end; ++w) {
                const Vector& n = faceNormal[w->face];
                if (!usable(n)) continue;
                if (own.x * n.x + own.y * n.y + own.z * n.z >= cosAngle)
                    mixed += n;
                else
                    all = false;
            }
            put(all ? mean_[v] : normalize(mixed));
        }
    }
}

void SmoothNormalExtractor::execute() {
    std::puts("smooth normal extracting...");
    byObject_.clear();
    // The position step's walk made the normals already, unless it did not walk.
    if (bb.cellBlocks.empty())
        for (const MqoObject& object : bb.mqo->objects()) byObject_.emplace_back(object);
    appendToEveryBuffer(layout::normalFloats, "VertexBuffer[%d][%d] smooth normal floatLength=%d", &CellBlocks::normal);
    std::puts("ok");
}

void SmoothNormalExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const Vector n = cornerNormal(byObject_[static_cast<size_t>(corner.objectIndex())], corner);
    out.insert(out.end(), {n.x, n.y, n.z});
}

void TexCoordExtractor::execute() {
    std::puts("tex coord extracting...");
    appendToEveryBuffer(layout::texCoordFloats, "VertexBuffer[%d][%d] tex coord floatLength=%d", &CellBlocks::texCoord);
    // The bone steps take theirs after it, when the walk made them.
    if (!bb.skinBlocks) bb.cellBlocks.clear();
    std::puts("ok");
}

void TexCoordExtractor::element(const MqoIterator& corner, std::vector<float>& out) {
    const Vector uv = corner.texCoord();
    out.insert(out.end(), {uv.x, uv.y});
}

}  // namespace moriva
