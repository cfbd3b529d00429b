#include "quorl/listener.h"
