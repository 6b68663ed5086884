message("one")
wait(
message("two")
