// Stand-ins for the support library's callers-to-be.
#include "core/support/zread.h"

// The read builtin is not written yet: no time-out.
__attribute__((weak)) int read_builtin_timeout(int) { return 0; }
