// Stand-ins for what the expansion code calls before its owners define it.
#include "pending/expand.h"

__attribute__((weak)) int wordexp_only = 0;
