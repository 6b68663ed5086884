-- A short story with the sample character. It uses every call a script can make; see
-- "Writing a story" in README.md.
title{background = "test0.png", caption = "Mia on the Hill"}

background("test0.png")
music("day.ogg", {volume = 0.8})  -- the day theme, looping
message("A sunny morning on the hill.")
wait()

-- A long text shows a page at a time: a click turns the page, and the last page's click
-- ends the wait. "\n" starts a new line.
message("The hill is quiet at this hour. Dew still hangs on the long grass, and a cat " ..
        "sleeps on a warm stone by the path.\n" ..
        "You sit down on the bench under the oak tree and wait for your friend.")
wait()

local mia = model("mia", "test.mrv", {fade = 0.5})  -- she fades in
mia:place("left")
mia:turn(60)              -- facing the way she walks
mia:play(2)               -- walks on the spot
mia:move("center", 2)     -- and up to the middle of the stage
message("Someone comes up the path.")
wait()

mia:turn(0)               -- she faces us
mia:play(1)               -- waves
mia:morph(0, 0.4, 0.3)    -- and blinks now and then
voice("mia_001.ogg")      -- her line, heard with the message
message("Hello! Sun or stars?", "Mia")
local answer = choice("Stay in the sun", "Wait for the stars")
sound("click.wav")

if answer == 1 then
  mia:play(0)
  mia:show(0)             -- her straw hat
  camera{eye = {0, 55, 100}, at = {0, 50, 0}, seconds = 2}  -- the camera comes closer
  message("Then I need my hat.", "Mia")
  wait()
  camera{eye = {0, 40, 150}, at = {0, 40, 0}, seconds = 1}  -- and steps back for the jump
  mia:play(3)
  mia:queue(4)            -- a jump for joy, then she lands and settles
  message("She jumps for joy.")
  wait()
  mia:hide(0)
else
  background("test1.png", {fade = 1.5})  -- the day dissolves into the night
  music("night.ogg", {fade = 3.0})  -- the day theme gives way to the night's
  mia:play(0)
  message("The sun goes down and the stars come out.")
  wait()
  effect("effect.png", 4, 0.15, 0.15, 0.5, 0.5)  -- beside her, up and right
  sound("chime.wav")
  message("A spark flies up into the night.")
  wait()
end

mia:stop_morph(0)
voice("mia_002.ogg")
message("See you tomorrow!", "Mia")
wait()
remove("mia", {fade = 0.5})  -- she fades away
music(nil, {fade = 2.0})  -- the music dies away
transition{fade = 1.0, color = "black"}  -- and the scene goes dark and comes back
message("The end.")
wait()
