// Fuzz entry point of the mesh walk over whatever the model reader accepts: the model
// shaped as the tool draws it (lathes swept, mirror copies and joins, subdivision surfaces
// refined), then every corner of every face visited with the values the extractors read
// (faces of any size triangulated on the way) and the smoothing-angle normals. Faults of
// the document end in an Error, never in a read outside its lists.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "driver/loaders.h"
#include "reading/mqo.h"
#include "walk/extractors.h"
#include "walk/meshwalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<moriva::_Mqo> mqo;
    try {
        mqo = std::make_unique<moriva::Mqo>(std::string_view(reinterpret_cast<const char*>(data), size),
                                            moriva::MqoStrings::CodePage932);
    } catch (const moriva::Error&) {
        return 0;
    }
    try {
        moriva::Blackboard bb;
        bb.mqo = std::move(mqo);
        moriva::shapeAsDrawn(bb);
        float sum = 0;
        for (const moriva::MqoObject& object : bb.mqo->objects()) {
            const moriva::CornerNormals normals(object);
            if (normals.flat() || object.face.empty() || object.face[0].V.empty()) continue;
            const int32_t v = object.face[0].V[0];
            if (v >= 0 && static_cast<size_t>(v) < object.vertex.size()) sum += normals.at(0, 0, v).x;
        }
        for (moriva::MqoIterator corner(*bb.mqo); !corner.isEnd(); corner.opPostInc()) {
            const moriva::Vector p = corner.position(), n = corner.faceNormal(), uv = corner.texCoord(),
                                 c = corner.color();
            sum += p.x + n.y + uv.x + c.w;
        }
        volatile float kept = sum;
        (void)kept;
    } catch (const moriva::Error&) {
    }
    return 0;
}
