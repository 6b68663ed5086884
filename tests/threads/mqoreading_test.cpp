// The model reader's threads: objects read on several threads and their chunks cut into
// pieces read on every core, as large documents are; also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>

#include "reading/mqo.h"

using namespace moriva;

TEST(MqoReading, ObjectsAndTheirPiecesOnThreadsReadAsTheSerialReading) {
    std::string text = "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\nMaterial 1 {\r\n\t\"m\" dif(0.8)\r\n}\r\n";
    for (int o = 0; o < 6; ++o) {
        text += "Object \"o" + std::to_string(o) + "\" {\r\n\tvertex 300 {\r\n";
        for (int i = 0; i < 300; ++i) text += "\t\t" + std::to_string(o) + " " + std::to_string(i) + ".5 -1\r\n";
        text += "\t}\r\n\tface 299 {\r\n";
        for (int i = 0; i < 299; ++i)
            text += "\t\t3 V(" + std::to_string(i) + " " + std::to_string(i + 1) + " 0) M(0) UV(0 0 1 0 1 1)\r\n";
        text += "\t}\r\n}\r\n";
    }
    text += "Eof\r\n";
    size_t pieced = 0;
    const std::string spread = recordBytes(Mqo(text, MqoStrings::CodePage932, MqoSpread{0, 0, 64, &pieced}));
    EXPECT_TRUE(spread == recordBytes(Mqo(text, MqoStrings::CodePage932, MqoSpread{SIZE_MAX, SIZE_MAX})));
    EXPECT_EQ(pieced, 12u);
}
