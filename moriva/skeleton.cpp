#include "skeleton.h"
