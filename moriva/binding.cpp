/*
 * Each execute here throws an Error that names its own class and leaves the blackboard untouched.
 */
#include "binding.h"

#include "error.h"

namespace moriva {

void MatrixIndexExtractor::execute() { throw Error("MatrixIndexExtractor is not built yet"); }
void WeightExtractor::execute() { throw Error("WeightExtractor is not built yet"); }
void MotionMatrixExtractor::execute() { throw Error("MotionMatrixExtractor is not built yet"); }

}  // namespace moriva
