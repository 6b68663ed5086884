#include "package.h"
