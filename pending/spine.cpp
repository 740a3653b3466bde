// Stand-ins for services nobody has written yet, as start-up, exit and the
// evaluation engines call them: the editor glue's reset, the history
// policy's set_history_remembering, line-buffering of stdio, and the
// completion item list of aliases.
#include <cstdio>

#include "builtins/set.h"
#include "editing/histpolicy.h"

__attribute__((weak)) void set_history_remembering() { remember_on_history = enable_history_list > 0; }
__attribute__((weak)) void sh_setlinebuf(FILE *stream) { std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ); }
__attribute__((weak)) void set_itemlist_dirty_aliases() {}
