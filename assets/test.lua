-- The test scenario as a story script: one walk through every call a script can make.
message("テスト開始")
wait()

message("背景の選択")
local i = choice('"test0.png"', '"test1.png"', "null")
-- The third option leaves the background empty (nil).
background(({"test0.png", "test1.png"})[i])

message("モデルの設定、左")
local test = model("test", "test.mrv")
test:place(-60)
test:play(0)
wait()

message("中央")
test:place(0)
test:play(1)
wait()

message("右")
test:place(60)
test:play(2)
wait()

message("跳ぶ")
test:place(0)
test:play(3)
test:queue(4)  -- lands when the jump ends, then loops
wait()

message("playEffect")
test:play(0)
effect("effect.png", 4, 0, 0, 0.5, 0.5)
wait()

message("visibleItem")
test:show(0)
wait()
test:hide(0)

message("playMorph")
test:morph(0, 0.4, 0.5)
wait()

message("stopMorph")
test:stop_morph(0)
wait()

remove("test")

message("テスト終了")
wait()
