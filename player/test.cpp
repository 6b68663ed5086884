/*
 * Plays a fixed sequence of scenes in a straight line, announcing most steps with a message and
 * pausing for input between them. One model is moved, animated and morphed through a single
 * reference, and each change to it sits in a short scope whose scene lock is released before the
 * next wait.
 */
#include "test.h"

namespace player {

void Test::run() {
    message(U"テスト開始");
    waitInput();

    message(U"背景の選択");
    const uint8_t i = choice({U"\"test0.png\"", U"\"test1.png\"", U"null"});
    // The chosen index picks directly from this array, so both lists must keep the same order: the
    // second option gives 1 and so test1.png.
    static const char32_t* const backgrounds[] = {U"test0.png", U"test1.png", U""};
    background(backgrounds[i]);

    message(U"モデルの設定、左");
    setModel(U"test", U"test.mrv");
    ModelBox& box = *models().at(U"test");
    // The box is on stage: every change of it is made under the scene lock.
    const auto place = [&](float x, uint32_t motion) {
        SceneLock lock(*this);
        box.setPosition(Vector(x, 0, 0, 0));
        box.playMotion(motion);
    };
    place(-60, 0);
    waitInput();

    message(U"中央");
    place(0, 1);
    waitInput();

    message(U"右");
    place(60, 2);
    waitInput();

    message(U"跳ぶ");
    place(0, 3);
    {
        SceneLock lock(*this);
        box.queuedMotion = 4;  // lands when the jump ends, then loops
    }
    waitInput();

    message(U"playEffect");
    {
        SceneLock lock(*this);
        box.playMotion(0);
    }
    playEffect(U"effect.png", 4, Rect{0, 0, 0.5f, 0.5f});
    waitInput();

    message(U"visibleItem");
    {
        SceneLock lock(*this);
        box.visibleItem(0, true);
    }
    waitInput();
    {
        SceneLock lock(*this);
        box.visibleItem(0, false);
    }

    message(U"playMorph");
    {
        SceneLock lock(*this);
        box.playMorph(0, 0.4f, 0.5f);
    }
    waitInput();

    message(U"stopMorph");
    {
        SceneLock lock(*this);
        box.stopMorph(0);
    }
    waitInput();

    // The box reference must not be used after this removal.
    removeModel(U"test");

    message(U"テスト終了");
    waitInput();
}

}  // namespace player
