#pragma once

#include "base/math.h"
#include "meshwalk_detail.h"
