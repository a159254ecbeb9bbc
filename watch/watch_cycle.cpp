#include "watch/watch_cycle.h"
