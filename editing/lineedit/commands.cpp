// The bindable commands of text insertion and deletion, motion, killing and
// yanking, case changes, transposition, character search, the mark and
// region, screen clearing, bracketed paste, parenthesis blinking, mode
// switches and the numeric argument.
#include <sys/select.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "editing/history/histexpand.h"
#include "editing/history/history.h"
#include "editing/lineedit/zkprivate.h"

// Edits a single in-memory line, the_line, through key-bound commands that take a count and the
// invoking key and move zk_point, change text up to zk_end, or both. A negative count usually
// hands over to the command of the opposite direction, and failures ring the bell. Counts come
// from the argument loop at the top, which gathers digits in shared globals and then dispatches
// the key that ends them. Kill commands move point first and then pass the old and new positions
// to zk_kill_text, so they reuse the motion commands. Commands that need another key read it
// themselves, some through the bracketed-paste reader, so pasted text can answer them.
int zk_numeric_arg = 1, zk_arg_sign = 1, zk_explicit_arg = 0;
int zk_insert_mode = 1;
int _zk_optimize_typeahead = 1;
// Bits describe the argument being typed: 1 after a leading minus, 2 once a digit has been seen, 4
// when zk_universal_argument came after digits and so ended the number.
static int _zk_argcxt = 0;
static int paren_blink_usec = 500000;

// Pending bytes of an incomplete multibyte character typed key by key.
static char pending_bytes[16];
static int pending_bytes_length = 0;
// The count given with the first byte of a multibyte character, kept because its later bytes
// arrive in calls that carry counts of their own.
static int stored_count = 0;

// ---------------------------------------------------------------- numeric argument

void _zk_reset_argument() {
  zk_numeric_arg = zk_arg_sign = 1;
  zk_explicit_arg = 0;
  _zk_argcxt = 0;
}

int zk_discard_argument() {
  zk_ding();
  zk_clear_message();
  _zk_reset_argument();
  return 0;
}

// Runs before each further key of the loop, so the value is at most 1000000 when it is next
// multiplied; the largest result is then 10000009, well inside int. Past the limit the argument is
// dropped, the prompt is put back and 1 tells the loop to stop.
int _zk_arg_overflow() {
  if (zk_numeric_arg > 1000000) {
    _zk_argcxt = 0;
    zk_explicit_arg = zk_numeric_arg = 0;
    zk_ding();
    zk_restore_prompt();
    zk_clear_message();
    ZK_UNSETSTATE(ZK_STATE_NUMERICARG);
    return 1;
  }
  return 0;
}

// Saves the prompt because arg_getchar replaces it with the argument display; each way out of
// argument mode has to restore it and clear ZK_STATE_NUMERICARG.
static void arg_init() {
  zk_save_prompt();
  _zk_argcxt = 0;
  ZK_SETSTATE(ZK_STATE_NUMERICARG);
}

static int arg_getchar() {
  zk_message("(arg: %d) ", zk_arg_sign * zk_numeric_arg);
  ZK_SETSTATE(ZK_STATE_MOREINPUT);
  int c = zk_read_key();
  ZK_UNSETSTATE(ZK_STATE_MOREINPUT);
  return c;
}

// Handles one key of argument mode: 1 when the argument goes on, 0 when key
// was dispatched, -1 when it was abandoned.
static int arg_dispatch(int key) {
  int c = key;
  // The keymap is indexed only for 0 to 255, so a negative or larger key simply has no function
  // here.
  zk_command_func_t f = (c >= 0 && c < 256 && _zk_keymap[c].type == ISFUNC) ? _zk_keymap[c].function : nullptr;
  if (f == zk_universal_argument) {
    // Without digits, each further press multiplies by four: 4 after the first, then 16, then 64.
    if ((_zk_argcxt & 2) == 0) {
      zk_numeric_arg *= 4;
      return 1;
    }
    // After digits the number is finished, and the next key runs as a command even if it is itself
    // a digit. Typing 1, 2, the universal argument and then 3 dispatches '3' with an argument of
    // 12.
    _zk_argcxt |= 4;
    zk_clear_message();
    zk_restore_prompt();
    ZK_UNSETSTATE(ZK_STATE_NUMERICARG);
    int k = _zk_bracketed_read_key();
    if (k < 0) return -1;
    return _zk_dispatch(k, _zk_keymap) < 0 ? -1 : 0;
  }
  // Stripping the meta bit lets a meta digit count like a plain one. The original key is kept for
  // the dispatch at the end, where the meta bit matters.
  c = ZK_UNMETA(key);
  if (_zk_digit_p(c)) {
    int d = _zk_digit_value(c);
    // The first digit replaces the starting value and later ones append: 4 then 2 gives 4 and then
    // 42. After a universal argument, a first digit 7 likewise replaces the 4 instead of making
    // 47.
    zk_numeric_arg = zk_explicit_arg ? zk_numeric_arg * 10 + d : d;
    zk_explicit_arg = 1;
    _zk_argcxt |= 2;
    return 1;
  }
  // A minus is a sign only before the first digit; after one, it ends the argument and is
  // dispatched as an ordinary key.
  if (c == '-' && !zk_explicit_arg) {
    zk_numeric_arg = 1;
    zk_arg_sign = -1;
    _zk_argcxt |= 1;
    return 1;
  }
  // A minus with no digits stands for an explicit -1, so commands that test zk_explicit_arg treat
  // it as a given argument.
  if ((_zk_argcxt & 1) && !(_zk_argcxt & 2)) zk_explicit_arg = 1;
  zk_clear_message();
  zk_restore_prompt();
  ZK_UNSETSTATE(ZK_STATE_NUMERICARG);
  return _zk_dispatch(key, _zk_keymap) < 0 ? -1 : 0;
}

// Returns 0 once a command has been dispatched and 1 on overflow or an abandoned argument. The
// terminating key is run from inside arg_dispatch, so its command has already finished when this
// returns.
int zk_digit_loop() {
  for (;;) {
    if (_zk_arg_overflow()) return 1;
    int c = arg_getchar();
    if (c < 0) {
      _zk_abort_internal();
    }
    int r = arg_dispatch(c);
    if (r <= 0) return r < 0;
  }
}

int zk_digit_argument(int, int key) {
  arg_init();
  int r = arg_dispatch(key);
  if (r <= 0) return r < 0;
  return zk_digit_loop();
}

int zk_universal_argument(int, int) {
  arg_init();
  zk_numeric_arg *= 4;
  return zk_digit_loop();
}

// ---------------------------------------------------------------- motion

int _zk_forward_char_internal(int count) {
  int point = _zk_multibyte() ? _zk_find_next_mbchar(the_line, zk_point, count, 1) : zk_point + count;
  // In vi movement mode the cursor rests on a character, not after the last one, so a move that
  // reaches the end is pulled back to the start of the last character. The zk_end test leaves an
  // empty line at 0.
  if (zk_editing_mode == 0 && _zk_keymap == vi_movement_keymap && point >= zk_end && zk_end > 0)
    point = _zk_prev_char(zk_end);
  if (point > zk_end) point = zk_end;
  if (point < 0) point = 0;
  return point;
}

int _zk_backward_char_internal(int count) {
  int point = zk_point;
  while (count-- > 0 && point > 0) point = _zk_prev_char(point);
  return point;
}

// Moves by bytes without regard to character boundaries. A move past the limit stops there and
// rings; in vi movement mode the limit is the last byte rather than the position after it.
int zk_forward_byte(int count, int key) {
  if (count < 0) return zk_backward_byte(-count, key);
  if (count > 0) {
    int end = zk_point + count;
    int lend = zk_end > 0 && zk_editing_mode == 0 && _zk_keymap == vi_movement_keymap ? zk_end - 1 : zk_end;
    if (end > lend) {
      zk_point = lend;
      zk_ding();
    } else {
      zk_point = end;
    }
  }
  if (zk_end < 0) zk_end = 0;
  return 0;
}

int zk_backward_byte(int count, int key) {
  if (count < 0) return zk_forward_byte(-count, key);
  if (count > 0) {
    if (zk_point < count) {
      zk_point = 0;
      zk_ding();
    } else {
      zk_point -= count;
    }
  }
  return 0;
}

int zk_forward_char(int count, int key) {
  if (count < 0) return zk_backward_char(-count, key);
  if (count > 0) {
    if (zk_point == zk_end && zk_editing_mode == 1) {
      zk_ding();
      return 0;
    }
    int point = _zk_forward_char_internal(count);
    // Reached at the end of the line in vi mode, where the internal move may give back the same
    // position; an unchanged point is how that is noticed.
    if (zk_point == point) zk_ding();
    zk_point = point;
  }
  return 0;
}

int zk_backward_char(int count, int key) {
  if (count < 0) return zk_forward_char(-count, key);
  if (count > 0) {
    int point = zk_point;
    while (count > 0 && point > 0) {
      point = _zk_prev_char(point);
      count--;
    }
    // A count left over means the start was reached too early. Point still moves as far as it
    // could before the bell rings.
    if (count > 0) zk_ding();
    zk_point = point;
  }
  return 0;
}

int zk_beginning_of_line(int, int) {
  zk_point = 0;
  return 0;
}

int zk_end_of_line(int, int) {
  zk_point = zk_end;
  return 0;
}

// Positions outside the line count as non-word, so callers can probe either edge. In a multibyte
// locale the whole character at pos is classified, so pos must be the first byte of a character.
static bool word_char_at(int pos) {
  if (pos < 0 || pos >= zk_end) return false;
  if (!_zk_multibyte()) return zk_alphabetic(static_cast<unsigned char>(the_line[pos]));
  return _zk_walphabetic(_zk_char_value(the_line, pos));
}

// Each step skips the non-word characters ahead and then the word, leaving point just after it. In
// "foo  bar" with point at 3, one step passes the two blanks and ends at 8.
int zk_forward_word(int count, int key) {
  if (count < 0) return zk_backward_word(-count, key);
  while (count-- > 0) {
    if (zk_point > zk_end) zk_point = zk_end;
    if (zk_point == zk_end) return 0;
    while (zk_point < zk_end && !word_char_at(zk_point)) zk_point = _zk_next_char(zk_point);
    while (zk_point < zk_end && word_char_at(zk_point)) zk_point = _zk_next_char(zk_point);
  }
  return 0;
}

// Mirrors the forward motion by testing the character before point, so it stops on a word's first
// character: from 8 in "foo  bar" it goes to 5.
int zk_backward_word(int count, int key) {
  if (count < 0) return zk_forward_word(-count, key);
  while (count-- > 0) {
    if (zk_point == 0) return 0;
    while (zk_point > 0 && !word_char_at(_zk_prev_char(zk_point))) zk_point = _zk_prev_char(zk_point);
    while (zk_point > 0 && word_char_at(_zk_prev_char(zk_point))) zk_point = _zk_prev_char(zk_point);
  }
  return 0;
}

// Screen-line motion is plain character motion by this amount. With a width of 80 and autowrap, a
// count of 2 moves 160 characters, so wide characters make the landing column differ.
static int screen_line_chars() { return _zk_screenwidth + (_zk_term_autowrap ? 0 : 1); }

int zk_previous_screen_line(int count, int key) {
  return zk_backward_char(count * screen_line_chars(), key);
}

int zk_next_screen_line(int count, int key) { return zk_forward_char(count * screen_line_chars(), key); }

// ---------------------------------------------------------------- screen

int zk_refresh_line(int, int) {
  _zk_refresh_line();
  return 0;
}

int zk_clear_screen(int, int key) {
  // With an explicit argument only the current line is redrawn and the screen is kept.
  if (zk_explicit_arg) {
    zk_refresh_line(1, key);
    return 0;
  }
  _zk_clear_screen(0);
  zk_forced_update_display();
  _zk_keep_mark_active = 1;
  return 0;
}

int zk_clear_display(int, int) {
  _zk_clear_screen(1);
  zk_forced_update_display();
  return 0;
}

// Swallows the rest of a terminal control sequence so that an unbound one does not leave its tail
// in the line. Parameter and intermediate bytes lie in 0x20 to 0x3f, and the first byte outside
// that range ends it: for "1;5C" the loop reads through 'C'.
int zk_skip_csi_sequence(int, int) {
  int ch;
  ZK_SETSTATE(ZK_STATE_MOREINPUT);
  do ch = zk_read_key();
  while (ch >= 0x20 && ch < 0x40);
  ZK_UNSETSTATE(ZK_STATE_MOREINPUT);
  return ch < 0 ? 1 : 0;
}

int zk_arrow_key_prefix(int count, int key) {
  ZK_SETSTATE(ZK_STATE_MOREINPUT);
  int ch = zk_read_key();
  ZK_UNSETSTATE(ZK_STATE_MOREINPUT);
  if (ch < 0) return 1;
  switch (_zk_to_upper(ch)) {
    case 'A': return zk_previous_history(count, ch);
    case 'B': return zk_next_history(count, ch);
    case 'C': return zk_forward_char(count, ch);
    case 'D': return zk_backward_char(count, ch);
    default: zk_ding(); break;
  }
  (void)key;
  return 0;
}

// ---------------------------------------------------------------- insertion

void _zk_set_insert_mode(int mode, int) { zk_insert_mode = mode; }

// Inserts count copies of a character that may arrive one byte per call. Returns 1 while a
// multibyte character is incomplete, with nothing inserted yet, and 0 otherwise. A count of zero
// or less does nothing.
int _zk_insert_char(int count, int c) {
  if (count <= 0) return 0;
  char buf[16];
  int len = 1;
  if (!_zk_multibyte() || (_zk_utf8locale && c < 0x80)) {
    buf[0] = static_cast<char>(c);
    pending_bytes_length = 0;
  } else {
    // For a two-byte character typed with a count of 3, the first call stores 3; the second call
    // may carry 1, but the stored 3 is used and six bytes go in.
    if (pending_bytes_length == 0) stored_count = count;
    else count = stored_count;
    pending_bytes[pending_bytes_length++] = static_cast<char>(c);
    // The conversion state is fresh on each call because the whole run of bytes collected so far
    // is measured again from its start.
    std::mbstate_t ps{};
    std::size_t r = std::mbrlen(pending_bytes, pending_bytes_length, &ps);
    if (r == static_cast<std::size_t>(-2) && pending_bytes_length < static_cast<int>(sizeof pending_bytes) - 1)
      return 1;  // wait for the rest of the character
    if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2)) {
      // An invalid byte goes in alone.
      buf[0] = pending_bytes[0];
      len = 1;
    } else if (r == 0) {
      // A NUL character would end the C string passed to zk_insert_text, so it is discarded.
      pending_bytes_length = 0;
      return 0;
    } else {
      std::memcpy(buf, pending_bytes, pending_bytes_length);
      len = pending_bytes_length;
    }
    pending_bytes_length = 0;
  }
  buf[len] = '\0';
  if (count > 1) {
    std::string s;
    // Large counts go in by pieces of at most 1024 characters, which bounds the temporary string.
    // A count of 2500 inserts 1024, 1024 and 452; the last piece is cut at n * len bytes, so no
    // character is split.
    int chunk = count > 1024 ? 1024 : count;
    for (int i = 0; i < chunk; i++) s.append(buf, len);
    while (count > 0) {
      int n = count > 1024 ? 1024 : count;
      if (n == 1024)
        zk_insert_text(s.c_str());
      else
        zk_insert_text(s.substr(0, static_cast<std::size_t>(n) * len).c_str());
      count -= n;
    }
    return 0;
  }
  if (!_zk_multibyte() && !ZK_ISSTATE(ZK_STATE_MACROINPUT) && _zk_pushed_input_available())
    return _zk_insert_typein(c);
  zk_insert_text(buf);
  return 0;
}

int _zk_overwrite_char(int count, int c) {
  char mbkey[16];
  int len = 1;
  mbkey[0] = static_cast<char>(c);
  mbkey[1] = '\0';
  // The remaining bytes are read here at once, unlike in insert mode, where they are collected
  // over several calls.
  if (_zk_multibyte() && c >= 0x80) {
    int k = _zk_read_mbstring(c, mbkey, static_cast<int>(sizeof mbkey) - 1);
    (void)k;
    len = static_cast<int>(std::strlen(mbkey));
    if (len == 0) len = 1;
  }
  mbkey[len] = '\0';
  // Each round inserts first and then deletes the character that follows, so at the end of the
  // line nothing is lost and the line grows. The group makes one undo take back both halves of all
  // rounds.
  zk_begin_undo_group();
  for (int i = 0; i < count; i++) {
    zk_insert_text(mbkey);
    if (zk_point < zk_end) zk_delete_text(zk_point, _zk_next_char(zk_point));
  }
  zk_end_undo_group();
  return 0;
}

// Inserts the key and then, while more input is already waiting, keeps taking self-inserting keys
// without going back to the dispatcher. Keys coming from a macro or pushed input are left alone,
// and so is everything after an accepted line or an incomplete character.
int zk_insert(int count, int c) {
  int r = zk_insert_mode ? _zk_insert_char(count, c) : _zk_overwrite_char(count, c);
  // Batch keys typed ahead that insert themselves.
  while (_zk_optimize_typeahead && zk_num_chars_to_read == 0 && zk_pending_input == 0 &&
         !ZK_ISSTATE(ZK_STATE_MACROINPUT) && !_zk_pushed_input_available() && _zk_input_queued(0) &&
         !zk_done && r == 0) {
    int key = zk_read_key();
    if (key < 0) break;
    if (_zk_keymap[key].type == ISFUNC && _zk_keymap[key].function == zk_self_insert) {
      // The dispatcher does not see this key: record it for a macro being defined.
      if (ZK_ISSTATE(ZK_STATE_MACRODEF)) _zk_add_macro_char(key);
      r = zk_insert_mode ? _zk_insert_char(1, key) : _zk_overwrite_char(1, key);
      if (r == 1) r = 0;  // an incomplete character waits for its next byte
    } else {
      // A NUL cannot be the pending key (0 means none): it goes back into the ring.
      if (key == 0)
        _zk_unget_char(key);
      else
        zk_execute_next(key);
      // This command was no kill: the kill after it must not join the one before.
      _zk_last_command_was_kill = 0;
      // The dispatcher saw only the first key, so its bookkeeping is done here before the
      // held-over key runs: the last function is recorded, and the argument and key sequence are
      // reset so that the next command does not inherit them.
      zk_last_func = zk_self_insert;
      _zk_reset_argument();
      _zk_init_executing_keyseq();
      break;
    }
  }
  return r;
}

int zk_self_insert(int count, int key) { return zk_insert(count, key); }

int zk_tab_insert(int count, int) { return _zk_insert_char(count, '\t'); }

int _zk_insert_next(int count) {
  ZK_SETSTATE(ZK_STATE_MOREINPUT);
  int c = _zk_bracketed_read_key();
  ZK_UNSETSTATE(ZK_STATE_MOREINPUT);
  if (c < 0) return 1;
  if (ZK_ISSTATE(ZK_STATE_MACRODEF)) _zk_add_macro_char(c);
  return _zk_insert_char(count, c);
}

// Terminal signals are off while the key is read, so that characters such as the interrupt key can
// be inserted literally. Each path must reach the restore below.
int zk_quoted_insert(int count, int) {
  _zk_disable_tty_signals();
  int r = 0;
  if (count < 0) {
    // A negative count reads that many separate keys, while a positive one repeats a single key:
    // -2 reads and inserts two keys, 2 inserts one key twice.
    do r = _zk_insert_next(1);
    while (r == 0 && ++count < 0);
  } else {
    r = _zk_insert_next(count);
  }
  _zk_restore_tty_signals();
  return r;
}

int zk_newline(int, int) { return zk_accept_line(1, '\n'); }

int zk_accept_line(int, int) {
  if (_zk_mark_active) {
    zk_deactivate_mark();
    zk_redisplay_function();
  }
  zk_done = 1;
  // The end of the line is stored as -1 rather than as an offset, so it stays distinct from a
  // position inside the line.
  if (_zk_history_preserve_point) _zk_history_saved_point = (zk_point == zk_end) ? -1 : zk_point;
  ZK_SETSTATE(ZK_STATE_DONE);
  if (zk_editing_mode == 0) {
    _zk_vi_done_inserting();
    if (!_zk_vi_textmod_command(_zk_vi_last_command)) _zk_vi_reset_last();
  }
  // An empty line skips the final display update when zk_erase_empty_line is set, so the cursor is
  // not moved on for it.
  if (zk_erase_empty_line && zk_point == 0 && zk_end == 0) return 0;
  if (_zk_echoing_p) _zk_update_final();
  return 0;
}

// ---------------------------------------------------------------- deletion

int _zk_rubout_char(int count, int key) {
  if (count < 0) return zk_delete_char(-count, key);
  if (zk_point == 0) {
    zk_ding();
    return 1;
  }
  int orig = zk_point;
  // A counted or explicitly numbered deletion goes through zk_kill_text, so it can be yanked back;
  // a plain single one is just deleted.
  if (count > 1 || zk_explicit_arg) {
    zk_backward_char(count, key);
    zk_kill_text(orig, zk_point);
  } else {
    zk_point = _zk_prev_char(zk_point);
    zk_delete_text(zk_point, orig);
  }
  return 0;
}

// Deletes backward but fills the gap with blanks, so that the text after point keeps its screen
// column.
int _zk_overwrite_rubout(int count, int key) {
  if (zk_point == 0) {
    zk_ding();
    return 1;
  }
  int opoint = zk_point, lspace = 0;
  for (int i = 0; i < count; i++) {
    zk_backward_char(1, key);
    // Adds up display widths, not bytes: a control character shown in two columns needs two
    // blanks.
    lspace += zk_character_len(static_cast<unsigned char>(the_line[zk_point]), zk_point);
  }
  zk_begin_undo_group();
  if (count > 1 || zk_explicit_arg)
    zk_kill_text(opoint, zk_point);
  else
    zk_delete_text(opoint, zk_point);
  if (zk_point < zk_end) {
    opoint = zk_point;
    std::string spaces(lspace, ' ');
    zk_insert_text(spaces.c_str());
    // Inserting the blanks moved point past them, so it is set back to where the deleted text
    // began.
    zk_point = opoint;
  }
  zk_end_undo_group();
  return 0;
}

int zk_backward_delete_char(int count, int key) {
  if (count < 0) return zk_delete_char(-count, key);
  if (zk_point == 0) {
    zk_ding();
    return 1;
  }
  if (!zk_insert_mode) return _zk_overwrite_rubout(count, key);
  return _zk_rubout_char(count, key);
}

int zk_delete_char(int count, int key) {
  if (count < 0) return _zk_rubout_char(-count, key);
  if (zk_point == zk_end) {
    zk_ding();
    return 1;
  }
  if (count > 1 || zk_explicit_arg) {
    int orig = zk_point;
    zk_forward_char(count, key);
    zk_kill_text(orig, zk_point);
    // The killed text lay after orig, so that is where point belongs again.
    zk_point = orig;
  } else {
    zk_delete_text(zk_point, _zk_next_char(zk_point));
  }
  return 0;
}

int zk_forward_backward_delete_char(int count, int key) {
  if (zk_point == zk_end && zk_end > 0) return zk_backward_delete_char(count, key);
  return zk_delete_char(count, key);
}

int zk_delete_char_or_list(int count, int key) {
  // An empty line has point equal to zk_end as well, but the zk_end test sends it to
  // zk_delete_char, which rings.
  if (zk_point == zk_end && zk_end > 0) return zk_possible_completions(count, key);
  return zk_delete_char(count, key);
}

// Widens in both directions from point and then removes the run of blanks and tabs in one
// deletion.
int zk_delete_horizontal_space(int, int) {
  int start;
  while (zk_point > 0 && (the_line[zk_point - 1] == ' ' || the_line[zk_point - 1] == '\t')) zk_point--;
  start = zk_point;
  while (zk_point < zk_end && (the_line[zk_point] == ' ' || the_line[zk_point] == '\t')) zk_point++;
  if (start != zk_point) {
    zk_delete_text(start, zk_point);
    zk_point = start;
  }
  _zk_fix_point(0);
  return 0;
}

// ---------------------------------------------------------------- killing

int zk_kill_line(int direction, int key) {
  if (direction < 0) return zk_backward_kill_line(1, key);
  int orig = zk_point;
  zk_end_of_line(1, key);
  if (orig != zk_point) zk_kill_text(orig, zk_point);
  zk_point = orig;
  if (zk_editing_mode == 1) zk_mark = zk_point;
  return 0;
}

int zk_backward_kill_line(int direction, int key) {
  if (direction < 0) return zk_kill_line(1, key);
  if (zk_point == 0) {
    zk_ding();
    return 0;
  }
  int orig = zk_point;
  zk_beginning_of_line(1, key);
  if (zk_point != orig) zk_kill_text(orig, zk_point);
  if (zk_editing_mode == 1) zk_mark = zk_point;
  return 0;
}

int zk_kill_whole_line(int, int) {
  zk_begin_undo_group();
  zk_point = 0;
  zk_kill_text(zk_point, zk_end);
  zk_mark = 0;
  zk_end_undo_group();
  return 0;
}

int zk_unix_line_discard(int, int) {
  if (zk_point == 0) {
    zk_ding();
    return 0;
  }
  zk_kill_text(zk_point, 0);
  zk_point = 0;
  if (zk_editing_mode == 1) zk_mark = zk_point;
  return 0;
}

int zk_kill_word(int count, int key) {
  if (count < 0) return zk_backward_kill_word(-count, key);
  int orig = zk_point;
  zk_forward_word(count, key);
  if (zk_point != orig) zk_kill_text(orig, zk_point);
  zk_point = orig;
  if (zk_editing_mode == 1) zk_mark = zk_point;
  return 0;
}

int zk_backward_kill_word(int count, int key) {
  if (count < 0) return zk_kill_word(-count, key);
  int orig = zk_point;
  zk_backward_word(count, key);
  if (zk_point != orig) zk_kill_text(orig, zk_point);
  if (zk_editing_mode == 1) zk_mark = zk_point;
  return 0;
}

static bool blank(int c) { return c == ' ' || c == '\t'; }

int zk_unix_word_rubout(int count, int) {
  if (zk_point == 0) {
    zk_ding();
    return 0;
  }
  int orig = zk_point;
  if (count <= 0) count = 1;
  // Removes blanks before point and then the non-blank run before those, so only whitespace
  // separates words: in "cat a/b" with point at the end, "a/b" goes as a whole.
  while (count--) {
    while (zk_point && blank(the_line[zk_point - 1])) zk_point--;
    while (zk_point && !blank(the_line[zk_point - 1])) zk_point--;
  }
  zk_kill_text(orig, zk_point);
  if (zk_editing_mode == 1) zk_mark = zk_point;
  return 0;
}

int zk_unix_filename_rubout(int count, int) {
  if (zk_point == 0) {
    zk_ding();
    return 0;
  }
  int orig = zk_point;
  if (count <= 0) count = 1;
  // Like the word version, but a slash also ends a word. From the end of "cat /usr/lib",
  // successive single steps leave "cat /usr/", then "cat /", then "cat ", the last one through the
  // branch for slashes that follow a blank.
  while (count--) {
    int c = the_line[zk_point - 1];
    while (zk_point && blank(c)) {
      zk_point--;
      c = zk_point ? the_line[zk_point - 1] : 0;
    }
    // Slashes directly before point, preceded by a blank or the start, go alone.
    if (c == '/') {
      int k = zk_point;
      while (k > 0 && the_line[k - 1] == '/') k--;
      if (k == 0 || blank(the_line[k - 1])) {
        zk_point = k;
        continue;
      }
    }
    while (zk_point && (blank(c) || c == '/')) {
      zk_point--;
      c = zk_point ? the_line[zk_point - 1] : 0;
    }
    while (zk_point && !blank(c) && c != '/') {
      zk_point--;
      c = zk_point ? the_line[zk_point - 1] : 0;
    }
  }
  zk_kill_text(orig, zk_point);
  if (zk_editing_mode == 1) zk_mark = zk_point;
  return 0;
}

int zk_kill_region(int, int) {
  // The smaller end is noted before the kill, since the text between the two positions disappears
  // and that end is the one still valid.
  int npoint = zk_point < zk_mark ? zk_point : zk_mark;
  zk_kill_text(zk_point, zk_mark);
  zk_point = npoint;
  _zk_fix_point(1);
  return 0;
}

// Copies without changing the line. The second argument tells the kill ring whether the range ran
// backward, which is why callers pass point first and do not sort the ends. An empty range leaves
// the ring and the kill flag untouched.
static int region_copy(int from, int to) {
  if (from == to) return 0;
  char *text = zk_copy_text(from, to);
  _zk_copy_to_kill_ring(text, to < from);
  std::free(text);
  _zk_last_command_was_kill++;
  return 0;
}

int zk_copy_region_to_kill(int, int) { return region_copy(zk_point, zk_mark); }
int zk_copy_region_as_kill(int count, int key) { return zk_copy_region_to_kill(count, key); }

int zk_copy_forward_word(int count, int key) {
  if (count < 0) return zk_copy_backward_word(-count, key);
  // Point and mark serve as scratch for the region and are both put back, so the copy is not
  // visible as cursor movement.
  int om = zk_mark, op = zk_point;
  zk_forward_word(count, key);
  zk_mark = zk_point;
  zk_point = op;
  int r = region_copy(zk_point, zk_mark);
  zk_mark = om;
  return r;
}

int zk_copy_backward_word(int count, int key) {
  if (count < 0) return zk_copy_forward_word(-count, key);
  int om = zk_mark, op = zk_point;
  zk_backward_word(count, key);
  zk_mark = zk_point;
  zk_point = op;
  int r = region_copy(zk_point, zk_mark);
  zk_mark = om;
  return r;
}

// ---------------------------------------------------------------- yanking

int zk_yank(int, int) {
  // The abort must not return, because the next lines use the ring without another check.
  if (!zk_kill_ring) _zk_abort_internal();
  _zk_set_mark_at_pos(zk_point);
  zk_insert_text(zk_kill_ring[zk_kill_index]);
  return 0;
}

int zk_yank_pop(int, int) {
  // Valid only straight after a yank or another pop, since it works by replacing the text that the
  // previous one left before point.
  if ((zk_last_func != zk_yank_pop && zk_last_func != zk_yank) || !zk_kill_ring) _zk_abort_internal();
  int l = static_cast<int>(std::strlen(zk_kill_ring[zk_kill_index]));
  int n = zk_point - l;
  // The text before point must still equal the current ring entry; this keeps the command from
  // deleting text that was not yanked.
  if (n >= 0 && std::strncmp(the_line + n, zk_kill_ring[zk_kill_index], l) == 0) {
    zk_delete_text(n, zk_point);
    zk_point = n;
    zk_kill_index--;
    // The index steps to an older slot and wraps: with three entries, 0 is followed by 2.
    if (zk_kill_index < 0) zk_kill_index = zk_kill_ring_length - 1;
    zk_yank(1, 0);
    return 0;
  }
  _zk_abort_internal();
}

// Inserts a word of an earlier history line. history_skip says how many lines to pass over before
// the one used: 0 takes the previous line, 2 the third one back.
int zk_yank_nth_arg_internal(int count, int key, int history_skip) {
  int pos = where_history();
  history_entry *entry = nullptr;
  if (history_skip) {
    for (int i = 0; i < history_skip; i++) entry = previous_history();
  }
  entry = previous_history();
  // The walk above moved the history position, so it is restored before any return and the user's
  // place in the list is unchanged.
  history_set_pos(pos);
  if (!entry) {
    zk_ding();
    return 1;
  }
  std::optional<std::string> arg = history_arg_extract(count, count, entry->line);
  if (!arg || arg->empty()) {
    zk_ding();
    return 1;
  }
  zk_begin_undo_group();
  _zk_set_mark_at_pos(zk_point);
  // In vi movement mode point is on a character, so the command first switches to appending and
  // adds a separating blank; both fall in the same undo group as the word.
  if (zk_editing_mode == 0 && _zk_keymap == vi_movement_keymap) {
    zk_vi_append_mode(1, key);
    zk_insert_text(" ");
  }
  zk_insert_text(arg->c_str());
  zk_end_undo_group();
  return 0;
}

int zk_yank_nth_arg(int count, int key) { return zk_yank_nth_arg_internal(count, key, 0); }

// Repeated calls walk back through history, replacing the word inserted before. The statics carry
// the state between calls and are reset when another command came in between. The first call fixes
// whether an argument number was given, and later ones reuse it.
int zk_yank_last_arg(int count, int key) {
  static int history_skip = 0;
  static int explicit_arg_p = 0;
  static int count_passed = 1;
  static int direction = 1;
  static int undo_needed = 0;
  if (zk_last_func != zk_yank_last_arg) {
    history_skip = 0;
    explicit_arg_p = zk_explicit_arg;
    count_passed = count;
    direction = 1;
  } else {
    // One undo is enough because the insertion was made as a single group. It is skipped when the
    // last call inserted nothing, or it would take back an unrelated change.
    if (undo_needed) zk_do_undo();
    // A negative count reverses the walk and stays in force: skips of 0, 1 and 2 followed by a
    // negative count give 1, then 0, where it is held.
    if (count < 0) direction = -direction;
    history_skip += direction;
    if (history_skip < 0) history_skip = 0;
  }
  int r;
  if (explicit_arg_p)
    r = zk_yank_nth_arg_internal(count_passed, key, history_skip);
  else
    r = zk_yank_nth_arg_internal('$', key, history_skip);
  undo_needed = r == 0;
  return r;
}

// ---------------------------------------------------------------- undo

int zk_undo(int count, int) {
  if (count < 0) return 0;
  while (count-- > 0) {
    if (!zk_do_undo()) {
      zk_ding();
      break;
    }
  }
  return 0;
}

int zk_revert_line(int, int) {
  if (!zk_undo_list) {
    zk_ding();
    return 0;
  }
  while (zk_undo_list) zk_do_undo();
  if (zk_editing_mode == 0) zk_point = zk_mark = 0;
  return 0;
}

// ---------------------------------------------------------------- case and transposition

enum { UpCase = 1, DownCase = 2, CapCase = 3 };

// Applies op to the characters between point and where count words of motion lead, leaving point
// at the later end. CapCase raises the first character of each word and lowers the rest, so "hELLO
// wORLD" becomes "Hello World".
int zk_change_case(int count, int op) {
  int start = zk_point;
  zk_forward_word(count, 0);
  int end = zk_point;
  if (op != UpCase && op != DownCase && op != CapCase) {
    zk_ding();
    return 1;
  }
  // A negative count moved point backward, so the ends are swapped to let the loop run forward;
  // point then finishes where it started.
  if (count < 0) std::swap(start, end);
  zk_modifying(start, end);
  bool inword = false;
  for (int i = start; i < end;) {
    if (!word_char_at(i)) {
      inword = false;
      i = _zk_next_char(i);
      if (i > end) i = end;
      continue;
    }
    bool up = op == UpCase || (op == CapCase && !inword);
    inword = true;
    unsigned char c = static_cast<unsigned char>(the_line[i]);
    if (!_zk_multibyte() || c < 0x80) {
      the_line[i] = static_cast<char>(up ? std::toupper(c) : std::tolower(c));
      i++;
      continue;
    }
    std::mbstate_t ps{};
    wchar_t wc;
    std::size_t n = std::mbrtowc(&wc, the_line + i, zk_end - i, &ps);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
      i++;
      continue;
    }
    wchar_t nwc = static_cast<wchar_t>(up ? std::towupper(wc) : std::towlower(wc));
    char mb[16];
    std::mbstate_t ps2{};
    std::size_t m = std::wcrtomb(mb, nwc, &ps2);
    if (m == static_cast<std::size_t>(-1)) {
      i += static_cast<int>(n);
      continue;
    }
    if (m == n) {
      std::memcpy(the_line + i, mb, m);
    } else {
      int diff = static_cast<int>(m) - static_cast<int>(n);
      // Changing case can change a character's byte length. The buffer must hold the new text and
      // its closing NUL before the tail is shifted, and the extra byte in the move carries that
      // NUL along. Both zk_end and the loop's end move by the difference.
      if (zk_end + diff >= zk_line_buffer_len) zk_extend_line_buffer(zk_end + diff);
      std::memmove(the_line + i + m, the_line + i + n, zk_end - i - n + 1);
      std::memcpy(the_line + i, mb, m);
      zk_end += diff;
      end += diff;
    }
    i += static_cast<int>(m);
  }
  zk_point = end;
  return 0;
}

int zk_upcase_word(int count, int) { return zk_change_case(count, UpCase); }
int zk_downcase_word(int count, int) { return zk_change_case(count, DownCase); }
int zk_capitalize_word(int count, int) { return zk_change_case(count, CapCase); }

// Finds both words by motion. In "one two" with point at 3 and a count of 1, the second word is 4
// to 7 and the first 0 to 3; the result is "two one" with point at 7.
int zk_transpose_words(int count, int key) {
  int orig_point = zk_point;
  if (!count) return 0;
  zk_forward_word(count, key);
  int w2_end = zk_point;
  zk_backward_word(1, key);
  int w2_beg = zk_point;
  zk_backward_word(count, key);
  int w1_beg = zk_point;
  zk_forward_word(1, key);
  int w1_end = zk_point;
  // One word or overlapping ranges cannot be swapped, so point is restored and the line is left
  // unchanged.
  if (w1_beg == w2_beg || w2_beg < w1_end) {
    zk_ding();
    zk_point = orig_point;
    return 1;
  }
  char *word1 = zk_copy_text(w1_beg, w1_end);
  char *word2 = zk_copy_text(w2_beg, w2_end);
  zk_begin_undo_group();
  // The later word is replaced first, because a change there leaves the offsets of the earlier one
  // valid. The total length does not change, so w2_end is still the right final position.
  zk_point = w2_beg;
  zk_delete_text(w2_beg, w2_end);
  zk_insert_text(word1);
  zk_point = w1_beg;
  zk_delete_text(w1_beg, w1_end);
  zk_insert_text(word2);
  zk_point = w2_end;
  zk_end_undo_group();
  std::free(word1);
  std::free(word2);
  return 0;
}

// Takes out the character before point and puts it back count characters further on. At the end of
// the line, point first steps back: "abc" with point at 3 removes "b", leaving "ac", and reinserts
// it at 2 to give "acb".
int zk_transpose_chars(int count, int) {
  if (count == 0) return 0;
  if (!zk_point || zk_end < 2) {
    zk_ding();
    return 1;
  }
  zk_begin_undo_group();
  if (zk_point == zk_end) {
    zk_point = _zk_prev_char(zk_point);
    count = 1;
  }
  int prev = _zk_prev_char(zk_point);
  std::string dummy(the_line + prev, zk_point - prev);
  zk_delete_text(prev, zk_point);
  zk_point = prev;
  int target = count > 0 ? _zk_find_next_mbchar(the_line, zk_point, count, 0)
                         : _zk_backward_char_internal(-count);
  if (!_zk_multibyte()) target = zk_point + count;
  if (target > zk_end) target = zk_end;
  if (target < 0) target = 0;
  zk_point = target;
  zk_insert_text(dummy.c_str());
  zk_end_undo_group();
  return 0;
}

// ---------------------------------------------------------------- character search

int _zk_char_search_internal(int count, int dir, const char *smbchar, int len) {
  int pos = zk_point;
  int inc = dir < 0 ? -1 : 1;
  while (count) {
    if ((dir < 0 && pos <= 0) || (dir > 0 && pos >= zk_end)) {
      zk_ding();
      return 1;
    }
    // Steps off the current character first, so a match under point is not found again.
    pos = inc > 0 ? _zk_next_char(pos) : _zk_prev_char(pos);
    do {
      if (_zk_is_mbchar_matched(the_line, pos, zk_end, smbchar, len)) {
        count--;
        if (dir < 0)
          zk_point = dir == -2 ? pos : _zk_next_char(pos);
        else
          zk_point = dir == 2 ? pos : _zk_prev_char(pos);
        break;
      }
      int prev = pos;
      pos = inc > 0 ? _zk_next_char(pos) : _zk_prev_char(pos);
      // A position that no longer changes means the edge of the line, which ends a backward search
      // that would otherwise stay at 0 forever.
      if (pos == prev) {
        zk_ding();
        return 1;
      }
    } while ((dir < 0) ? pos >= 0 : pos < zk_end);
    if (count && ((dir < 0 && pos <= 0 && !_zk_is_mbchar_matched(the_line, 0, zk_end, smbchar, len)) ||
                  (dir > 0 && pos >= zk_end))) {
      zk_ding();
      return 1;
    }
  }
  return 0;
}

// Reads the character to look for; a negative count searches with the opposite direction code and
// a positive number.
static int char_search(int count, int fdir, int bdir) {
  char mbchar[16];
  ZK_SETSTATE(ZK_STATE_MOREINPUT | ZK_STATE_CHARSEARCH);
  int len = _zk_read_mbchar(mbchar, static_cast<int>(sizeof mbchar) - 1);
  ZK_UNSETSTATE(ZK_STATE_MOREINPUT | ZK_STATE_CHARSEARCH);
  if (len <= 0) return 1;
  if (count < 0) return _zk_char_search_internal(-count, bdir, mbchar, len);
  return _zk_char_search_internal(count, fdir, mbchar, len);
}

int zk_character_search(int count, int) { return char_search(count, 2, -2); }
int zk_character_search_backward(int count, int) { return char_search(count, -2, 2); }

// ---------------------------------------------------------------- mark

int zk_set_mark(int count, int) {
  return _zk_set_mark_at_pos(zk_explicit_arg ? count : zk_point);
}

int zk_exchange_point_and_mark(int, int) {
  // A mark can be left beyond the end after text was deleted; it is treated as unset and reset to
  // 0 rather than letting point leave the line.
  if (zk_mark > zk_end) zk_mark = -1;
  if (zk_mark < 0) {
    zk_ding();
    zk_mark = 0;
    return 1;
  }
  std::swap(zk_point, zk_mark);
  zk_activate_mark();
  return 0;
}

// ---------------------------------------------------------------- comments, modes

int zk_insert_comment(int, int key) {
  const char *prefix = _zk_comment_begin.empty() ? "#" : _zk_comment_begin.c_str();
  zk_beginning_of_line(1, key);
  if (!zk_explicit_arg) {
    zk_insert_text(prefix);
  } else {
    int l = static_cast<int>(std::strlen(prefix));
    if (std::strncmp(the_line, prefix, l) == 0)
      zk_delete_text(zk_point, zk_point + l);
    else
      zk_insert_text(prefix);
  }
  zk_redisplay_function();
  zk_newline(1, '\n');
  return 0;
}

int zk_overwrite_mode(int count, int) {
  if (!zk_explicit_arg)
    _zk_set_insert_mode(!zk_insert_mode, 0);
  else
    _zk_set_insert_mode(count > 0 ? 0 : 1, 0);
  return 0;
}

int zk_vi_editing_mode(int, int key) {
  _zk_set_insert_mode(1, 1);
  zk_editing_mode = 0;
  zk_vi_insertion_mode(1, key);
  return 0;
}

int zk_plome_editing_mode(int, int) {
  zk_editing_mode = 1;
  _zk_set_insert_mode(1, 1);
  _zk_keymap = plome_standard_keymap;
  if (_zk_show_mode_in_prompt) _zk_reset_prompt();
  return 0;
}

// ---------------------------------------------------------------- bracketed paste

static const char BRACK_PASTE_PREF[] = "\033[200~";
static const char BRACK_PASTE_SUFF[] = "\033[201~";

// Reads pasted bytes up to the closing marker, which is not part of the result, or until input
// fails, when what was read so far is returned. Carriage returns become newlines. The result is
// NUL-terminated, but *lenp is the true length, and the caller frees the buffer.
char *_zk_bracketed_text(std::size_t *lenp) {
  std::size_t cap = 64, len = 0;
  char *buf = static_cast<char *>(std::malloc(cap));
  ZK_SETSTATE(ZK_STATE_MOREINPUT);
  for (;;) {
    int c = zk_read_key();
    if (c < 0) break;
    if (ZK_ISSTATE(ZK_STATE_MACRODEF)) _zk_add_macro_char(c);
    if (c == '\r') c = '\n';
    // Keeps one byte spare, so the terminator written after the loop fits.
    if (len + 1 >= cap) {
      cap *= 2;
      buf = static_cast<char *>(std::realloc(buf, cap));
    }
    buf[len++] = static_cast<char>(c);
    if (len >= 6 && std::memcmp(buf + len - 6, BRACK_PASTE_SUFF, 6) == 0) {
      len -= 6;
      break;
    }
  }
  ZK_UNSETSTATE(ZK_STATE_MOREINPUT);
  buf[len] = '\0';
  *lenp = len;
  return buf;
}

int zk_bracketed_paste_begin(int, int) {
  std::size_t len;
  char *buf = _zk_bracketed_text(&len);
  // The mark is set before inserting, so the region spans the pasted text when it is activated.
  zk_mark = zk_point;
  // Bytes after an embedded NUL cannot enter the buffer.
  int inserted = zk_insert_text(buf);
  int r = static_cast<std::size_t>(inserted) == len ? 0 : 1;
  std::free(buf);
  if (_zk_enable_active_region) zk_activate_mark();
  return r;
}

// Checks whether an escape already read begins a paste. Returns 1 with the whole marker consumed,
// 0 with the later keys given back, or a negative read error. The escape itself stays with the
// caller.
int _zk_read_bracketed_paste_prefix(int c) {
  if (c != ESC) return 0;
  if (zk_pending_input || ZK_ISSTATE(ZK_STATE_MACROINPUT) || _zk_pushed_input_available()) return 0;
  char pbuf[8];
  int ind = 0;
  pbuf[ind++] = static_cast<char>(c);
  // Reads further only while input is waiting, so a lone escape key does not block here.
  while (ind < 6 && _zk_input_queued(0)) {
    int k = zk_read_key();
    if (k < 0) return k;
    pbuf[ind++] = static_cast<char>(k);
    if (pbuf[ind - 1] != BRACK_PASTE_PREF[ind - 1]) break;
  }
  // For an arrow key sending ESC [ A, the loop stops at 'A'; then 'A' and '[' are pushed back, in
  // that order, so '[' is read first again.
  if (ind == 6 && std::memcmp(pbuf, BRACK_PASTE_PREF, 6) == 0) return 1;
  // Not a paste: push the keys read back, in order.
  while (ind > 1) _zk_unget_char(static_cast<unsigned char>(pbuf[--ind]));
  return 0;
}

// Reads one key for a command that wants a character, taking the first byte of a paste if one
// arrives. An empty paste gives 0, and a negative result means the read failed.
int _zk_bracketed_read_key() {
  ZK_SETSTATE(ZK_STATE_MOREINPUT);
  int c = zk_read_key();
  ZK_UNSETSTATE(ZK_STATE_MOREINPUT);
  if (c < 0) return c;
  if (_zk_enable_bracketed_paste && c == ESC && _zk_read_bracketed_paste_prefix(c) == 1) {
    std::size_t len;
    char *pbuf = _zk_bracketed_text(&len);
    if (len == 0) {
      std::free(pbuf);
      return 0;
    }
    c = static_cast<unsigned char>(pbuf[0]);
    // The rest is pushed back last byte first, so it is read in its original order: pasting "abc"
    // returns 'a' and pushes 'c', then 'b'.
    for (std::size_t i = len; i > 1; i--) _zk_unget_char(static_cast<unsigned char>(pbuf[i - 1]));
    std::free(pbuf);
  }
  return c;
}

int _zk_bracketed_read_mbstring(char *buf, int size) {
  int c = _zk_bracketed_read_key();
  if (c < 0) return -1;
  return _zk_read_mbstring(c, buf, size);
}

// ---------------------------------------------------------------- parenthesis blinking

int zk_set_paren_blink_timeout(int usec) {
  int old = paren_blink_usec;
  if (usec > 0) paren_blink_usec = usec;
  return old;
}

static int find_matching_open(const char *string, int from, int closer) {
  int opener = closer == ')' ? '(' : closer == ']' ? '[' : '{';
  // Starts at 1 for the closer just typed, which lies outside the scan. For "(a(b))" the scan
  // starts at 4: that closer makes 2, the opener at 2 makes 1 and the one at 0 makes 0, so 0 is
  // returned.
  int level = 1;
  int delimiter = 0;
  for (int i = from; i > -1; i--) {
    int c = static_cast<unsigned char>(string[i]);
    // Going backward, a quote character opens a quoted stretch that lasts until the same character
    // appears again; brackets inside it are not counted.
    if (delimiter && c == delimiter) {
      delimiter = 0;
    } else if (!delimiter && zk_basic_quote_characters && std::strchr(zk_basic_quote_characters, c)) {
      delimiter = c;
    } else if (!delimiter && c == closer) {
      level++;
    } else if (!delimiter && c == opener) {
      level--;
    }
    if (!level) return i;
  }
  return -1;
}

int zk_insert_close(int count, int invoking_key) {
  if (zk_explicit_arg || !_zk_blink_matching_paren) {
    _zk_insert_char(count, invoking_key);
    return 0;
  }
  _zk_insert_char(1, invoking_key);
  zk_redisplay_function();
  // Point is after the new closer, so point - 2 is the character just before it.
  int match = find_matching_open(the_line, zk_point - 2, invoking_key);
  if (match < 0) return 1;
  int orig = zk_point;
  // Point moves to the opener only for display and must be put back before returning, or the next
  // key would be inserted there.
  zk_point = match;
  zk_redisplay_function();
  int fd = fileno(zk_instream ? zk_instream : stdin);
  fd_set readfds;
  FD_ZERO(&readfds);
  FD_SET(fd, &readfds);
  struct timeval timer;
  timer.tv_sec = paren_blink_usec / 1000000;
  timer.tv_usec = paren_blink_usec % 1000000;
  // Waits for the timeout or for input, whichever comes first, so typing on cuts the blink short.
  // The default of 500000 splits into 0 seconds and 500000 microseconds.
  select(fd + 1, &readfds, nullptr, nullptr, &timer);
  zk_point = orig;
  return 0;
}

// Rebinds the three closing brackets in both inserting keymaps, replacing whatever they were bound
// to; turning it off makes them plain self-inserting keys.
void _zk_enable_paren_matching(int on) {
  zk_command_func_t f = on ? zk_insert_close : zk_self_insert;
  for (int c : {')', ']', '}'}) {
    plome_standard_keymap[c].type = ISFUNC;
    plome_standard_keymap[c].function = f;
    vi_insertion_keymap[c].type = ISFUNC;
    vi_insertion_keymap[c].function = f;
  }
}
