#include "sdlimage.h"
