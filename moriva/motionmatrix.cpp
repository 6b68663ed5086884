#include "motionmatrix.h"
