#include "quorl/checkcom.h"
