// Stand-in start-up until the real one exists.
#include "core/shell.h"

__attribute__((weak)) int shell_main(int, char **, char **) { return 0; }
