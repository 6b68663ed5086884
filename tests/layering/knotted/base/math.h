// A lower layer that reaches up into the walk, just after a line that leaves a "[" open.
#pragma once

constexpr int kSides[] = {3,
                          4};  // [
#include "walk/meshwalk.h"
