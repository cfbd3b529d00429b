#include "serialutil/exchange.h"
