#include "mqo.h"
