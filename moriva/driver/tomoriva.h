// The conversion driver. On every pass it creates the sixteen steps afresh in their fixed
// priority order, runs the first whose readiness test passes, and flushes standard output;
// it stops when none is ready, and fails with "loop?" on the 101st pass (and with "cancelled"
// before a step once the blackboard's `cancel` is set). Read
// `makeKnowledgeSources` top to bottom and the whole conversion is visible.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/blackboard.h"
#include "driver/argsinfo.h"

namespace moriva {

inline constexpr int kPassLimit = 100;

using KnowledgeSources = std::vector<std::unique_ptr<KnowledgeSource>>;
using KnowledgeSourceFactory = KnowledgeSources (*)(Blackboard&);

// The sixteen steps bound to the blackboard, in priority order.
KnowledgeSources makeKnowledgeSources(Blackboard& blackboard);

// The driver loop over the steps that `factory` makes anew on every pass.
void runKnowledgeSources(Blackboard& blackboard, KnowledgeSourceFactory factory = makeKnowledgeSources);

// The 1-based priority number of the step the driver would run next, or 0 when none is ready.
int selectKnowledgeSource(Blackboard& blackboard);

class ToMoriva {
public:
    explicit ToMoriva(const ArgsInfo& args);

    void run();
    const DeflatedArchive& archive() const { return blackboard_.archive; }
    // The package to its file, as much of it as the conversion wrote ahead completed; "failed"
    // when the run made none.
    void writePackage(const std::string& path);
    Blackboard& blackboard() { return blackboard_; }

private:
    Blackboard blackboard_;
};

// The program entry without the process around it: converts, writes the package, reports.
// `arguments` are already UTF-8. Returns the exit status.
int runConverter(const std::vector<std::string>& arguments);

}  // namespace moriva
