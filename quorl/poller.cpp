#include "quorl/poller.h"
