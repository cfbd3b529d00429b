#include "quorl/cmdtable.h"
