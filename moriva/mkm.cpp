#include "mkm.h"
