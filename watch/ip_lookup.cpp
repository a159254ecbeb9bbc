#include "watch/ip_lookup.h"
