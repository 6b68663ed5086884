#include "test.h"

namespace player {

void Test::run() {
    message(U"テスト開始");
    waitInput();

    message(U"背景の選択");
    const uint8_t i = choice({U"\"test0.png\"", U"\"test1.png\"", U"null"});
    static const char32_t* const backgrounds[] = {U"test0.png", U"test1.png", U""};
    background(backgrounds[i]);

    message(U"モデルの設定、左");
    setModel(U"test", U"test.mrv");
}

}  // namespace player
