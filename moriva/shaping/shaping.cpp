/*
 * Keeps the running triangle total of one model's shaping and throws before it passes the bound.
 */
#include "shaping/shaping.h"

#include "base/error.h"

namespace moriva {

void ShapeBudget::spend(const MqoObject& object, uint64_t triangles) {
    // spent_ never exceeds the bound, so subtracting cannot wrap, whereas spent_ + triangles
    // could.
    if (triangles > kMaxShapedTriangles - spent_)
        throw Error(format("object \"%s\": its shape passes the model's bound of %llu triangles", object.name.c_str(),
                           static_cast<unsigned long long>(kMaxShapedTriangles)));
    spent_ += triangles;
}

}  // namespace moriva
