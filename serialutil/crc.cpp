#include "serialutil/crc.h"
