// A lower layer that reaches up into the walk.
#pragma once

#include "walk/meshwalk.h"
