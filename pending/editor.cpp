// Weak stand-in for the line editor's vi completion command until the
// shell's completion commands define it.  A real definition anywhere else
// wins at link time.
#include "editing/lineedit/zelkor.h"

__attribute__((weak)) int zk_vi_complete(int, int) { return zk_ding(), 1; }
