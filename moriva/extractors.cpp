#include "extractors.h"

#include "error.h"

namespace moriva {

void PositionExtractor::execute() { throw Error("PositionExtractor is not built yet"); }
void ColorExtractor::execute() { throw Error("ColorExtractor is not built yet"); }
void FlatNormalExtractor::execute() { throw Error("FlatNormalExtractor is not built yet"); }
void SmoothNormalExtractor::execute() { throw Error("SmoothNormalExtractor is not built yet"); }
void TexCoordExtractor::execute() { throw Error("TexCoordExtractor is not built yet"); }

}  // namespace moriva
