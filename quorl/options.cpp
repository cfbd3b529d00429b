#include "quorl/options.h"
