// Weak stand-ins for the line editor's commands whose modules are not written
// yet (vi mode, history searches, completion).  A real definition anywhere
// else wins at link time.  Each rings the bell, except the two vi mode
// switches, which change the keymap so that vi editing stays usable.
#include "editing/lineedit/zelkor.h"
#include "editing/lineedit/zkprivate.h"

__attribute__((weak)) int zk_vi_insertion_mode(int, int) {
  _zk_keymap = vi_insertion_keymap;
  return 0;
}

__attribute__((weak)) int zk_vi_movement_mode(int, int) {
  if (zk_point > 0) zk_point = _zk_prev_char(zk_point);
  _zk_keymap = vi_movement_keymap;
  ZK_SETSTATE(ZK_STATE_VICMDONCE);
  return 0;
}

#define PENDING_COMMAND(function) \
  __attribute__((weak)) int function(int, int) { return zk_ding(), 1; }
PENDING_COMMAND(zk_complete)
PENDING_COMMAND(zk_forward_search_history)
PENDING_COMMAND(zk_history_search_backward)
PENDING_COMMAND(zk_history_search_forward)
PENDING_COMMAND(zk_history_substr_search_backward)
PENDING_COMMAND(zk_history_substr_search_forward)
PENDING_COMMAND(zk_insert_completions)
PENDING_COMMAND(zk_menu_complete)
PENDING_COMMAND(zk_backward_menu_complete)
PENDING_COMMAND(zk_noninc_forward_search)
PENDING_COMMAND(zk_noninc_reverse_search)
PENDING_COMMAND(zk_noninc_forward_search_again)
PENDING_COMMAND(zk_noninc_reverse_search_again)
PENDING_COMMAND(zk_old_menu_complete)
PENDING_COMMAND(zk_possible_completions)
PENDING_COMMAND(zk_reverse_search_history)
PENDING_COMMAND(zk_vi_append_eol)
PENDING_COMMAND(zk_vi_append_mode)
PENDING_COMMAND(zk_vi_arg_digit)
PENDING_COMMAND(zk_vi_back_to_indent)
PENDING_COMMAND(zk_vi_prev_bigword_cmd)
PENDING_COMMAND(zk_vi_prev_word_cmd)
PENDING_COMMAND(zk_vi_change_case)
PENDING_COMMAND(zk_vi_change_char)
PENDING_COMMAND(zk_vi_change_to)
PENDING_COMMAND(zk_vi_char_search)
PENDING_COMMAND(zk_vi_column)
PENDING_COMMAND(zk_vi_complete)
PENDING_COMMAND(zk_vi_delete)
PENDING_COMMAND(zk_vi_delete_to)
PENDING_COMMAND(zk_vi_end_bigword_cmd)
PENDING_COMMAND(zk_vi_end_word)
PENDING_COMMAND(zk_vi_eof_maybe)
PENDING_COMMAND(zk_vi_eword)
PENDING_COMMAND(zk_vi_next_bigword_cmd)
PENDING_COMMAND(zk_vi_fetch_history)
PENDING_COMMAND(zk_vi_first_print)
PENDING_COMMAND(zk_vi_next_word_cmd)
PENDING_COMMAND(zk_vi_goto_mark)
PENDING_COMMAND(zk_vi_insert_beg)
PENDING_COMMAND(zk_vi_match)
PENDING_COMMAND(zk_vi_next_word)
PENDING_COMMAND(zk_vi_overstrike)
PENDING_COMMAND(zk_vi_overstrike_delete)
PENDING_COMMAND(zk_vi_prev_word)
PENDING_COMMAND(zk_vi_put)
PENDING_COMMAND(zk_vi_redo)
PENDING_COMMAND(zk_vi_replace)
PENDING_COMMAND(zk_vi_rubout)
PENDING_COMMAND(zk_vi_search)
PENDING_COMMAND(zk_vi_search_again)
PENDING_COMMAND(zk_vi_set_mark)
PENDING_COMMAND(zk_vi_subst)
PENDING_COMMAND(zk_vi_tilde_expand)
PENDING_COMMAND(zk_vi_undo)
PENDING_COMMAND(zk_vi_unix_word_rubout)
PENDING_COMMAND(zk_vi_yank_arg)
PENDING_COMMAND(zk_vi_yank_pop)
PENDING_COMMAND(zk_vi_yank_to)
#undef PENDING_COMMAND
