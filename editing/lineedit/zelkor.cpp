// The line editor.  Not built yet: the shell reads plain lines.
#include "editing/lineedit/zelkor.h"

int vesk_zelkor_initialized = 0;

void zk_set_screen_size(int, int) {}
