// Stand-ins for what the variable code calls in modules not written yet.
#include "pending/vars.h"

__attribute__((weak)) int hostname_list_initialized = 0;
__attribute__((weak)) void clear_hostname_list() {}
__attribute__((weak)) void reset_completer_word_break_chars() {
  zk_completer_word_break_characters = zk_basic_word_break_characters;
}
