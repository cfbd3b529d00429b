#include "quorl/fatal.h"
