#include "zipex.h"
