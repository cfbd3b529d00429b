#include "quorl/work_demo.h"
