#include "serialutil/config.h"
