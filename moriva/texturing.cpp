/*
 * Lets texture completion run only while the blackboard's texture table has entries and one of
 * them is still absent; a full table skips it.
 */
#include "texturing.h"

#include "error.h"

namespace moriva {

bool TextureCompletion::canExecute() { return !bb.texture.empty() && hasAbsentEntry(bb.texture); }

void TextureFileNameExtractor::execute() { throw Error("TextureFileNameExtractor is not built yet"); }
void TextureLoader::execute() { throw Error("TextureLoader is not built yet"); }
void TextureCompletion::execute() { throw Error("TextureCompletion is not built yet"); }

}  // namespace moriva
