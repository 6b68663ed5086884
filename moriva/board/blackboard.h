// The converter's blackboard: one record holding every intermediate result of a conversion.
//
// Knowledge sources never call each other; each reads a few fields here and fills others,
// and the order of the conversion follows from their readiness tests alone (see tomoriva.h).
// The three grids share one shape: row 0 is the base model, one column per distinct texture
// name; row r >= 1 is the group of subset objects named "subset[r][c]:...". An absent entry
// is an empty optional.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/skeleton.h"
#include "package/package.h"
#include "package/zipwriter.h"
#include "reading/mkm.h"
#include "reading/mqo.h"
#include "shaping/subdivision.h"

namespace moriva {

template <class T>
using Grid = std::vector<std::vector<T>>;

// A cell's blocks that the position step's one walk also made, waiting for the steps that
// append them: each is moved out by its own step, in the order of the steps. The bone
// steps' blocks are made when the skeleton is there at the walk (Blackboard::skinBlocks).
struct CellBlocks {
    std::vector<float> color, normal, texCoord, matrixIndex, weight;
};

struct Blackboard {
    std::string mqoFileName;   // resolved model path; never empty
    std::string mkmFileName;   // resolved motion path; empty without a motion
    std::string mqoDirectory;  // texture names resolve against it
    // A model or motion path given relative that neither the working directory nor the
    // program's directory held, to the path beside the program that was looked at too: the
    // loader's failure names both.
    std::map<std::string, std::string> alsoTried;
    bool flatVertex = false;
    // The converter's way of holding less at once: the position step's one walk deflates
    // every finished cell into its member right away and releases its floats (see
    // VertexBuffer), and the document is released after the last step that reads it. Off,
    // the buffers and the document stay for whoever runs the steps in its own process.
    bool releaseEarly = false;
    DeflatedArchive archive;  // the finished package
    // With releaseEarly, where the package goes: the walk writes the members it deflates
    // there as they are done (`streamed`), and the converter finishes that file with `archive`.
    std::string packageFile;
    std::unique_ptr<StreamedArchive> streamed;
    std::unique_ptr<_Mqo> mqo;
    bool mqoReleased = false;  // mqo was read and released after its last reader: not to be read again
    // Per object of mqo, how a subdivision surface was refined from its cage; empty, or
    // null entries, for objects drawn as written.
    std::vector<std::shared_ptr<const Refinement>> refinement;
    std::unique_ptr<_Mkm> mkm;
    std::unique_ptr<_Skeleton> skeleton;
    Grid<std::string> textureFileName;
    Grid<std::optional<Texture>> texture;
    Grid<std::optional<VertexBuffer>> vertexBuffer;
    Grid<CellBlocks> cellBlocks;  // empty unless the position step's one walk made them
    bool skinBlocks = false;      // they hold the bone steps' blocks too
    std::vector<MotionMatrix> motionMatrix;
    // Set by a caller that may give the conversion up (the player's live reload, when its
    // window closes): the driver looks at it between steps and the walk between its runs,
    // and the conversion then fails with "cancelled", its file not written.
    const std::atomic<bool>* cancel = nullptr;
    void throwIfCancelled() const;

    // Visits every present vertexBuffer entry in row-major order. A non-zero visitor result
    // stops the visit and becomes the result; 0 when everything was visited.
    using Visitor = std::function<int(VertexBuffer& buffer, int row, int column)>;
    int forEachVertexBuffer(const Visitor& visitor);
    // After the document's last reader, with releaseEarly: mqo is marked read and freed
    // beside the steps that follow (`releasing`, joined when the blackboard goes).
    void releaseDocument();

    std::jthread releasing;  // last: it is joined before anything else goes
};

// True when some entry of the grid is absent.
template <class T>
bool hasAbsentEntry(const Grid<std::optional<T>>& grid) {
    for (const auto& row : grid)
        for (const auto& entry : row)
            if (!entry) return true;
    return false;
}

// True when some present vertex buffer has exactly n floats per vertex.
bool hasBufferOfSize(Blackboard& blackboard, int32_t n);

// The interface of every conversion step. `canExecute` only reads the blackboard;
// `execute` does the step and writes its progress lines to standard output.
class KnowledgeSource {
public:
    virtual ~KnowledgeSource() = default;
    virtual bool canExecute() = 0;
    virtual void execute() = 0;
};

// Base of the steps: each holds only its blackboard.
class BlackboardStep : public KnowledgeSource {
public:
    explicit BlackboardStep(Blackboard& blackboard) : bb(blackboard) {}

protected:
    Blackboard& bb;
};

}  // namespace moriva
