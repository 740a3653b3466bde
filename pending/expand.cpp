// Stand-ins for what the expansion code calls before its owners define it.
#include "pending/expand.h"

#include <unistd.h>

__attribute__((weak)) int shell_compatibility_level = 52;
__attribute__((weak)) int wordexp_only = 0;

__attribute__((weak)) int inherit_errexit = 0;


