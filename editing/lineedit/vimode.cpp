// vi editing mode: insertion and command mode, the insert buffer and '.',
// operators with motions, word motions, replace mode, character search,
// marks, bracket matching, put, case change and the other vi commands.
#include "editing/lineedit/vimode.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "editing/lineedit/complete.h"
#include "editing/lineedit/search.h"
#include "editing/lineedit/zkprivate.h"

// These are vi-style commands that move between the insertion, command and replace keymaps. An
// operator takes a motion key, runs it, and deletes, changes or yanks the text between point and
// mark. Starting an insertion opens an undo group; ending it closes the open groups and copies the
// typed text to vi_insert_buffer. For '.', zk_vi_redo sets _zk_vi_redoing, and the commands then
// use the stored motion, search character, replacement and inserted text where they would
// otherwise read keys. _zk_vi_initialize_line has to run for each new line to reset marks,
// insertion flags and the group level.
int _zk_vi_last_command = 'i';
int _zk_vi_last_repeat = 1;
int _zk_vi_last_arg_sign = 1;
int _zk_vi_last_motion = 0;
int _zk_vi_redoing = 0;

std::string vi_insert_buffer;
// Set by the change operator and by replace mode, where the insertion's undo group lies in or
// around another one. _zk_vi_done_inserting then closes a group before it looks for the typed
// text.
int _zk_vi_doing_insert = 0;
int _zk_vi_last_key_before_insert = 0;

zk_keymap vi_replace_map = nullptr;
// How much overstruck text backspace may still take back in replace mode. It is also the length
// saved for '.' when the mode ends.
int vi_replace_count = 0;

// Byte offsets, with -1 for a mark that is not set. Edits do not adjust them, so a mark can end up
// on a different character.
int vi_mark_chars[26] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The sign is the direction, and the size is 1 for t and T, 2 for f and F. The second variable
// keeps the direction of the last t, T, f or F, so that ',' can reverse it without changing what
// ';' does next.
int _zk_cs_dir = 0, _zk_cs_orig_dir = 0;
char _zk_vi_last_search_mbchar[16];
int _zk_vi_last_search_mblen = 0;
char _zk_vi_last_replacement[17];

vi_motion_context *_zk_vimvcxt = nullptr;

namespace {

// An insertion is open (entered by i, a, I, A, c, s, S, R or at line start).
bool insertion_open = false;
// The insertion group of replace mode has been opened by the first overstrike.
bool overstrike_group_open = false;
// The key and point of the last put, for vi-yank-pop.
int last_put_key = 'p';
int last_put_point = 0;

vi_motion_context motion_context;

constexpr const char vi_textmod[] = "_*\\AaIiCcDdPpYyRrSsXx~";
constexpr const char vi_motion[] = " hl^$0ftFT;,%wbeWBE|`";

bool blank(int c) { return c == ' ' || c == '\t'; }

// Character kinds for the word motions: 0 blank (or the end), 1 a word
// character (alphanumeric or '_'), 2 any other non-blank.
int char_kind(int pos) {
  if (pos < 0 || pos >= zk_end) return 0;
  unsigned char c = static_cast<unsigned char>(the_line[pos]);
  if (blank(c)) return 0;
  if (c == '_') return 1;
  // isalnum looks at a single byte, so in a multibyte locale a byte from 0x80 up has to be decoded
  // with its followers first.
  if (c < 0x80 || !_zk_multibyte()) return std::isalnum(c) ? 1 : 2;
  return std::iswalnum(static_cast<wint_t>(_zk_char_value(the_line, pos))) ? 1 : 2;
}
// For big words only blanks and non-blanks count.
int big_kind(int pos) { return char_kind(pos) == 0 ? 0 : 1; }

int next(int pos) {
  int n = _zk_next_char(pos);
  return n > zk_end ? zk_end : n;
}
int prev(int pos) { return pos <= 0 ? 0 : _zk_prev_char(pos); }

void fword(int count, int (*kind)(int)) {
  // Each round leaves the run of one kind under point and then skips blanks. In "foo-bar baz" from
  // 0, char_kind stops at 3, 4 and 8, while big_kind goes straight to 8.
  for (; count > 0 && zk_point < zk_end - 1; count--) {
    int k = kind(zk_point);
    if (k != 0)
      while (zk_point < zk_end && kind(zk_point) == k) zk_point = next(zk_point);
    while (zk_point < zk_end && kind(zk_point) == 0) zk_point = next(zk_point);
  }
}

void bword(int count, int (*kind)(int)) {
  for (; count > 0 && zk_point > 0; count--) {
    // Starting one character back lets a word's first letter lead to the word before. In "foo bar"
    // from 4, the blank at 3 is skipped and the run is followed from 2 back to 0.
    int p = prev(zk_point);
    while (p > 0 && kind(p) == 0) p = prev(p);
    int k = kind(p);
    if (k != 0)
      while (p > 0 && kind(prev(p)) == k) p = prev(p);
    zk_point = p;
  }
}

void eword(int count, int (*kind)(int)) {
  for (; count > 0 && zk_point < zk_end - 1; count--) {
    // The current character is left first, so that the end of one word leads to the end of the
    // next. In "foo bar" from 2, p goes to 3, skips to 4 and stops at 6. When only blanks follow,
    // point goes to zk_end.
    int p = zk_point;
    if (kind(p) != 0) p = next(p);
    while (p < zk_end && kind(p) == 0) p = next(p);
    if (p >= zk_end) {
      zk_point = zk_end;
      break;
    }
    int k = kind(p);
    while (next(p) < zk_end && kind(next(p)) == k) p = next(p);
    zk_point = p;
  }
}

void enter_insertion_keymap(int key) {
  _zk_keymap = vi_insertion_keymap;
  // _zk_vi_done_inserting uses this key to decide where the typed text is to be found.
  _zk_vi_last_key_before_insert = key;
  insertion_open = true;
  if (_zk_show_mode_in_prompt) _zk_reset_prompt();
}

void close_open_groups() {
  while (_zk_undo_group_level > 0) zk_end_undo_group();
}

// Reads one more key for a command (m, `, r): through the bracketed-paste
// reader, with the state bit telling signal handlers a command waits.
int read_command_key() {
  ZK_SETSTATE(ZK_STATE_MOREINPUT);
  int c = _zk_bracketed_read_key();
  ZK_UNSETSTATE(ZK_STATE_MOREINPUT);
  return c;
}

// The multibyte character starting with first, read to its end into buf
// (terminated); its length in bytes.
int complete_mbchar(int first, char *buf, int size) {
  if (!_zk_multibyte() || first < 0x80) {
    buf[0] = static_cast<char>(first);
    buf[1] = '\0';
    return 1;
  }
  _zk_read_mbstring(first, buf, size - 1);
  // The reader gets one byte less than the buffer has, and the last byte is set to NUL, so strlen
  // finds an end in any case.
  buf[size - 1] = '\0';
  int len = static_cast<int>(std::strlen(buf));
  return len > 0 ? len : 1;
}

}  // namespace

// ---------------------------------------------------------------- helpers

void _zk_vi_initialize_line() {
  for (int &m : vi_mark_chars) m = -1;
  ZK_UNSETSTATE(ZK_STATE_VICMDONCE);
  // A line that ended inside an insertion (end of input) left it open; its
  // undo list is gone with the line.
  _zk_vi_doing_insert = 0;
  insertion_open = false;
  overstrike_group_open = false;
  _zk_undo_group_level = 0;
}

void _zk_vi_reset_last() {
  _zk_vi_last_command = 'i';
  _zk_vi_last_repeat = 1;
  _zk_vi_last_arg_sign = 1;
  _zk_vi_last_motion = 0;
}

void _zk_vi_set_last(int key, int repeat, int sign) {
  _zk_vi_last_command = key;
  _zk_vi_last_repeat = repeat;
  _zk_vi_last_arg_sign = sign;
}

// The test for key > 0 is needed because strchr finds the terminator when it is asked for 0, which
// would turn a NUL key into a command. The motion test below relies on the same check.
bool _zk_vi_textmod_command(int key) { return key > 0 && key < 256 && std::strchr(vi_textmod, key) != nullptr; }

bool _zk_vi_motion_command(int key) { return key > 0 && key < 256 && std::strchr(vi_motion, key) != nullptr; }

// The group opened here makes the whole insertion undo as one step. It stays open while text is
// typed, until _zk_vi_done_inserting closes it.
void zk_vi_start_inserting(int key, int repeat, int sign) {
  _zk_vi_set_last(key, repeat, sign);
  zk_begin_undo_group();
  enter_insertion_keymap(key);
}

void vi_save_insert_buffer(int start, int len) {
  if (start < 0) start = 0;
  // len is one more than the number of bytes to copy, so callers add 1. The range is clipped to
  // the line, and an empty one clears the buffer.
  int n = len - 1;
  if (start > zk_end) start = zk_end;
  if (n < 0) n = 0;
  if (start + n > zk_end) n = zk_end - start;
  vi_insert_buffer.assign(the_line + start, n);
}

void _zk_vi_save_insert(undo_entry *up) {
  if (!up || up->what != UNDO_INSERT) return;
  // Typed characters share a record only up to a limit: adjacent insert
  // records below this one belong to the same run of typing.
  int start = up->start;
  // With 25 characters typed from 0, the records are 20 to 25 and, below it, 0 to 20. The lower
  // one ends where the upper starts, so start becomes 0 and all 25 bytes are saved.
  for (undo_entry *e = up->next; e && e->what == UNDO_INSERT && e->end == start && e->start < start; e = e->next)
    start = e->start;
  vi_save_insert_buffer(start, up->end - start + 1);
}

void _zk_vi_done_inserting() {
  if (_zk_vi_doing_insert) {
    if (_zk_undo_group_level > 0) zk_end_undo_group();  // the insertion's group
    // Overstriking also removes text, so the typed run is taken from the line itself: with point
    // at 5 and a count of 3, bytes 2 to 4 are saved.
    if (_zk_vi_last_key_before_insert == 'R') {
      if (zk_undo_list && zk_undo_list->what == UNDO_END)
        vi_save_insert_buffer(zk_point - vi_replace_count, vi_replace_count + 1);
    } else if (zk_undo_list) {
      // Closing the group has just put an END record on top, so the typed text is in the record
      // below it.
      _zk_vi_save_insert(zk_undo_list->next);
    }
    if (_zk_undo_group_level > 0) zk_end_undo_group();  // the command's own group
    _zk_vi_doing_insert = 0;
  } else if (insertion_open) {
    int k = _zk_vi_last_key_before_insert;
    // No group has been closed yet on this path, so the newest record is the typed text itself.
    if ((k == 'i' || k == 'a' || k == 'I' || k == 'A') && zk_undo_list)
      _zk_vi_save_insert(zk_undo_list);
    else if (k == 'C' && _zk_undo_group_level > 0)
      zk_end_undo_group();
  }
  close_open_groups();
  insertion_open = false;
  overstrike_group_open = false;
}

int _zk_vi_advance_point() {
  int old = zk_point;
  if (zk_point < zk_end) zk_point = next(zk_point);
  return old;
}

void _zk_vi_backup() { zk_point = prev(zk_point); }

int _zk_vi_backup_point() {
  int old = zk_point;
  zk_point = prev(zk_point);
  return old;
}

// In command mode the cursor rests on a character, so a point past the last one steps back. On an
// empty line it stays at 0.
int zk_vi_check() {
  if (zk_point > 0 && zk_point >= zk_end) zk_point = prev(zk_end);
  return 0;
}

// Opening brackets are positive and closing ones negative, and a pair shares its number.
// zk_vi_match depends on this when it looks for -brack.
int zk_vi_bracktype(int c) {
  switch (c) {
    case '(': return 1;
    case ')': return -1;
    case '[': return 2;
    case ']': return -2;
    case '{': return 3;
    case '}': return -3;
    default: return 0;
  }
}

vi_motion_context *_zk_mvcxt_alloc(int op, int key) {
  motion_context = vi_motion_context{op, 0, 0, 0, -1, zk_point, zk_end, key, -1};
  // There is a single context, so a nested call would overwrite the one in use. A non-null pointer
  // here is also how run_operator notices that an operator is already active.
  _zk_vimvcxt = &motion_context;
  return _zk_vimvcxt;
}

// ---------------------------------------------------------------- mode switches

int zk_vi_insertion_mode(int count, int key) {
  // Typed as a command, i starts an insertion recorded for redo; at the start
  // of a line, or from plome mode, only the keymap changes.
  if (ZK_ISSTATE(ZK_STATE_DISPATCHING) && _zk_keymap == vi_movement_keymap) {
    zk_vi_start_inserting(key, 1, zk_arg_sign);
  } else {
    (void)count;
    enter_insertion_keymap(key);
  }
  return 0;
}

int zk_vi_movement_mode(int, int) {
  // The insertion ends first: replace mode saves the text before point.
  _zk_vi_done_inserting();
  if (zk_point > 0) zk_point = prev(zk_point);
  _zk_keymap = vi_movement_keymap;
  // The first switch to command mode on a line drops the undo list, so later undos cannot go back
  // beyond that point. The state bit set below keeps the list on later switches, until
  // _zk_vi_initialize_line clears it.
  if (!ZK_ISSTATE(ZK_STATE_VICMDONCE)) zk_free_undo_list();
  if (_zk_show_mode_in_prompt) _zk_reset_prompt();
  ZK_SETSTATE(ZK_STATE_VICMDONCE);
  return 0;
}

int zk_vi_append_mode(int, int key) {
  if (zk_point < zk_end) zk_point = next(zk_point);
  zk_vi_start_inserting(key, 1, zk_arg_sign);
  return 0;
}

int zk_vi_append_eol(int count, int key) {
  zk_point = zk_end;
  zk_vi_start_inserting(key, 1, zk_arg_sign);
  (void)count;
  return 0;
}

int zk_vi_insert_beg(int, int key) {
  zk_point = 0;
  zk_vi_start_inserting(key, 1, zk_arg_sign);
  return 0;
}

int zk_vi_eof_maybe(int, int) { return zk_newline(1, '\n'); }

int zk_vi_arg_digit(int count, int key) {
  // 0 is a motion to the start of the line unless a count has been started; in 10l it is the
  // second digit.
  if (key == '0' && zk_numeric_arg == 1 && !zk_explicit_arg) return zk_beginning_of_line(1, key);
  return zk_digit_argument(count, key);
}

// ---------------------------------------------------------------- word motions

int zk_vi_next_word_cmd(int count, int) {
  fword(count, char_kind);
  return 0;
}
int zk_vi_next_bigword_cmd(int count, int) {
  fword(count, big_kind);
  return 0;
}
int zk_vi_prev_word_cmd(int count, int) {
  bword(count, char_kind);
  return 0;
}
int zk_vi_prev_bigword_cmd(int count, int) {
  bword(count, big_kind);
  return 0;
}
int zk_vi_eword(int count, int) {
  eword(count, char_kind);
  return 0;
}
int zk_vi_end_bigword_cmd(int count, int) {
  eword(count, big_kind);
  return 0;
}

int zk_vi_next_word(int count, int key) {
  if (count < 0) return zk_vi_prev_word(-count, key);
  // Point on the last character already counts as the end here. Under an operator, the blank that
  // run_motion appends raises zk_end by one, so the same test lets dw work on that character.
  if (zk_point >= zk_end - 1) {
    zk_ding();
    return 1;
  }
  // The case of the key picks the kind of word, so one function serves both w and W.
  fword(count, _zk_uppercase_p(key) ? big_kind : char_kind);
  return 0;
}

int zk_vi_prev_word(int count, int key) {
  if (count < 0) return zk_vi_next_word(-count, key);
  if (zk_point == 0) {
    zk_ding();
    return 1;
  }
  bword(count, _zk_uppercase_p(key) ? big_kind : char_kind);
  return 0;
}

int zk_vi_end_word(int count, int key) {
  if (count < 0) {
    zk_ding();
    return 1;
  }
  eword(count, _zk_uppercase_p(key) ? big_kind : char_kind);
  return 0;
}

int zk_vi_first_print(int, int) {
  zk_point = 0;
  while (zk_point < zk_end && blank(the_line[zk_point])) zk_point++;
  return 0;
}
int zk_vi_back_to_indent(int count, int key) { return zk_vi_first_print(count, key); }

int zk_vi_column(int count, int) {
  if (count < 1) count = 1;
  int p = 0;
  // Columns count characters from 1, so 3 moves two characters from the start. A count beyond the
  // line stops at its end.
  for (int col = 1; col < count && p < zk_end; col++) p = next(p);
  zk_point = p < zk_end ? p : zk_end;
  return 0;
}

int zk_vi_match(int, int) {
  int pos = zk_point;
  int brack = zk_vi_bracktype(static_cast<unsigned char>(the_line[zk_point]));
  // When point is not on a bracket, the first one to its right is used.
  while (brack == 0 && zk_point < zk_end) {
    zk_point = next(zk_point);
    if (zk_point >= zk_end) break;
    brack = zk_vi_bracktype(static_cast<unsigned char>(the_line[zk_point]));
  }
  if (brack == 0) {
    zk_point = pos;
    zk_ding();
    return 1;
  }
  int b = zk_point, depth = 1;
  if (brack > 0) {
    // Only brackets of the same shape change the depth. In "(a[)]" from 0, the '[' at 2 is passed
    // over and the ')' at 3 brings the depth to 0.
    while (depth) {
      b = next(b);
      if (b >= zk_end) {
        zk_ding();
        return 1;
      }
      int t = zk_vi_bracktype(static_cast<unsigned char>(the_line[b]));
      if (t == brack) depth++;
      else if (t == -brack) depth--;
    }
  } else {
    while (depth) {
      if (b <= 0) {
        zk_ding();
        return 1;
      }
      b = prev(b);
      int t = zk_vi_bracktype(static_cast<unsigned char>(the_line[b]));
      if (t == brack) depth++;
      else if (t == -brack) depth--;
    }
  }
  zk_point = b;
  return 0;
}

// ---------------------------------------------------------------- character search

int zk_vi_char_search(int count, int key) {
  if (key == ';' || key == ',') {
    // There is nothing to repeat until a search has stored both a direction and a character.
    if (_zk_cs_orig_dir == 0 || _zk_vi_last_search_mblen == 0) return 1;
    _zk_cs_dir = key == ';' ? _zk_cs_orig_dir : -_zk_cs_orig_dir;
  } else {
    switch (key) {
      case 't': _zk_cs_orig_dir = _zk_cs_dir = 1; break;
      case 'T': _zk_cs_orig_dir = _zk_cs_dir = -1; break;
      case 'f': _zk_cs_orig_dir = _zk_cs_dir = 2; break;
      case 'F': _zk_cs_orig_dir = _zk_cs_dir = -2; break;
      default:
        zk_ding();
        return 1;
    }
    // A redone operator searches for the character it searched for before.
    if (!_zk_vi_redoing || _zk_vi_last_search_mblen == 0) {
      char buf[16];
      ZK_SETSTATE(ZK_STATE_MOREINPUT | ZK_STATE_CHARSEARCH);
      int len = _zk_read_mbchar(buf, static_cast<int>(sizeof buf) - 1);
      ZK_UNSETSTATE(ZK_STATE_MOREINPUT | ZK_STATE_CHARSEARCH);
      // No character came, so the one stored earlier is kept for ';' and ','.
      if (len <= 0) return -1;
      std::memcpy(_zk_vi_last_search_mbchar, buf, sizeof buf);
      _zk_vi_last_search_mblen = len;
    }
  }
  int dir = _zk_cs_dir;
  // A negative count searches the other way, without touching the stored direction.
  if (count < 0) {
    count = -count;
    dir = -dir;
  }
  if (count == 0) return 0;
  return _zk_char_search_internal(count, dir, _zk_vi_last_search_mbchar, _zk_vi_last_search_mblen);
}

// ---------------------------------------------------------------- marks

int zk_vi_set_mark(int, int) {
  int c = read_command_key();
  if (c < 'a' || c > 'z') {
    zk_ding();
    return 1;
  }
  vi_mark_chars[c - 'a'] = zk_point;
  return 0;
}

int zk_vi_goto_mark(int, int) {
  int c = read_command_key();
  if (c == '`') {
    zk_point = zk_mark;
    _zk_fix_point(0);
    return 0;
  }
  if (c < 'a' || c > 'z' || vi_mark_chars[c - 'a'] == -1) {
    zk_ding();
    return 1;
  }
  // The line may have shrunk since the mark was set.
  zk_point = vi_mark_chars[c - 'a'];
  if (zk_point > zk_end) zk_point = zk_end;
  return 0;
}

// ---------------------------------------------------------------- operators

namespace {

// The listed motions already stop where the operator should. Others, such as e or f, land on the
// last character they cover, so zk_vi_domove extends the range by one. w and W are listed for the
// change operator only, because the range is trimmed separately there.
bool excluded_from_extension(int op, int motion) {
  const char *list = op == VIM_DELETE ? " l|h^0bBFT`" : op == VIM_CHANGE ? " l|hwW^0bBFT`" : " l|h^0%bBFT`";
  return motion > 0 && motion < 256 && std::strchr(list, motion) != nullptr;
}

// Point 0 and mark at the end: the whole line.
void whole_line() {
  zk_mark = zk_end;
  zk_point = 0;
}

// Reads digits of a motion count after the first digit; multiplies the
// operator's own count in.  The key after the digits is pushed back.
void read_motion_count(int first) {
  // The operator's count is set aside while the motion's is built up: 2d3w saves 2, reads 3 and
  // ends with 6.
  int save = zk_numeric_arg;
  zk_numeric_arg = _zk_digit_value(first);
  zk_explicit_arg = 1;
  for (;;) {
    int c = _zk_bracketed_read_key();
    if (c < 0) break;
    if (_zk_digit_p(c)) {
      // Digits are ignored once the value reaches 1000000, which keeps the next multiplication
      // within an int. The product is formed in a long long and limited to the same value.
      if (zk_numeric_arg < 1000000) zk_numeric_arg = zk_numeric_arg * 10 + _zk_digit_value(c);
      continue;
    }
    if (_zk_keymap[c].type == ISFUNC && _zk_keymap[c].function == zk_universal_argument) {
      if (zk_numeric_arg < 1000000) zk_numeric_arg *= 4;
      continue;
    }
    _zk_unget_char(c);
    break;
  }
  long long product = static_cast<long long>(zk_numeric_arg) * save;
  zk_numeric_arg = product > 1000000 ? 1000000 : static_cast<int>(product);
}

// Runs motion key c with a blank appended to the line, so that motions can
// reach the character after the last one.
void run_motion(int c) {
  _zk_vi_last_motion = c;
  int old_end = zk_end;
  if (zk_end + 1 >= zk_line_buffer_len) zk_extend_line_buffer(zk_end + 2);
  the_line[zk_end++] = ' ';
  the_line[zk_end] = '\0';
  struct restore {
    int end;
    // A destructor does the restoring, so the extra blank is also removed if the dispatch throws.
    ~restore() {
      // A rebound motion key may have replaced the line: only our blank goes.
      if (zk_end == end + 1 && the_line[end] == ' ') {
        zk_end = end;
        the_line[zk_end] = '\0';
      }
      if (zk_point > zk_end) zk_point = zk_end;
    }
  } guard{old_end};
  _zk_dispatch(c, _zk_keymap);
}

}  // namespace

// The motion part of an operator: point and mark end up around the text it
// acts on.  0 when the operator goes on, 1 when the key was no motion, -1
// when the motion failed (after the bell).
int zk_vi_domove(int key, int *nextkey) {
  vi_motion_context *m = _zk_vimvcxt;
  // The mark stays at the starting position while the motion moves point, and together they give
  // the range.
  _zk_set_mark_at_pos(zk_point);
  int c;
  // A redo reuses the stored motion, D, C and Y bring their own, and a key is read only when there
  // is neither.
  if (_zk_vi_redoing && _zk_vi_last_motion) {
    c = _zk_vi_last_motion;
  } else if (m && m->motion > 0) {
    c = m->motion;
  } else {
    c = _zk_bracketed_read_key();
    if (c < 0) return 1;
    // 0 is itself a motion, so it cannot begin a count.
    if (_zk_digit_p(c) && c != '0') {
      read_motion_count(c);
      c = _zk_bracketed_read_key();
      if (c < 0) return 1;
    }
  }
  if (nextkey) *nextkey = c;
  if (m) m->motion = c;
  // A doubled key such as dd or cc takes the whole line. run_operator passes the lowercase letter
  // for this comparison.
  if (c == key) {
    _zk_vi_last_motion = c;
    whole_line();
    return 0;
  }
  // The key is given up without being run, so an unknown motion leaves the line and point as they
  // were.
  if (!_zk_vi_motion_command(c)) return 1;
  int start = zk_point;
  run_motion(c);
  if (zk_point == start) {
    // c with a motion that went nowhere still changes (an empty range).
    if (m && m->op == VIM_CHANGE) return 0;
    zk_ding();
    return -1;
  }
  // w stops on the first letter of the next word, one too far for the extension below. For dw at 0
  // in "foo bar", point goes from 4 back to 3, and the extension sets the end to 4, so "foo " is
  // deleted.
  if ((c == 'w' || c == 'W') && zk_point > start && zk_point < zk_end && !blank(the_line[zk_point]))
    zk_point = prev(zk_point);
  // Changing a word leaves the blanks after it. For cw at 0 in "foo bar", point has come back to
  // 3, steps over the blank to 2 and then forward to 3, so only "foo" is replaced.
  if (m && m->op == VIM_CHANGE && (c == 'w' || c == 'W') && zk_point > zk_mark) {
    while (zk_point > zk_mark && blank(the_line[zk_point])) zk_point = prev(zk_point);
    if (zk_point == zk_mark)
      zk_point = next(zk_point);
    else if (zk_point < zk_end - 1 && !blank(the_line[zk_point]))
      zk_point = next(zk_point);
  }
  bool moved_back = zk_point < zk_mark;
  if (zk_mark < zk_point) std::swap(zk_point, zk_mark);
  // After a backward motion the far end is the old point, whose character is not part of the
  // range, so it is not extended.
  if (m && !excluded_from_extension(m->op, c) && !moved_back && zk_mark < zk_end) zk_mark = next(zk_mark);
  return 0;
}

namespace {

int run_operator(int op, int count, int key, int motion) {
  // An operator key rebound as a motion must not start another operator.
  if (_zk_vimvcxt) {
    zk_ding();
    return -1;
  }
  vi_motion_context *m = _zk_mvcxt_alloc(op, key);
  m->numeric_arg = zk_explicit_arg ? count : -1;
  m->motion = motion;
  // The context has to be cleared on every return, or the next operator would be refused as
  // nested.
  struct clear {
    ~clear() {
      ZK_UNSETSTATE(ZK_STATE_VIMOTION);
      _zk_vimvcxt = nullptr;
    }
  } guard;
  ZK_SETSTATE(ZK_STATE_VIMOTION);
  int opkey = _zk_to_lower(key);
  int r = zk_vi_domove(opkey, nullptr);
  ZK_UNSETSTATE(ZK_STATE_VIMOTION);
  if (r != 0) return r < 0 ? -1 : 1;
  int from = zk_point, to = zk_mark;
  // The range is held to the line's current end, since the motion's handler may have changed the
  // line.
  if (to > zk_end) to = zk_end;
  switch (op) {
    case VIM_DELETE:
      if (from < to) zk_kill_text(from, to);
      zk_point = from;
      _zk_fix_point(1);
      break;
    case VIM_CHANGE:
      // This outer group holds both the deletion and the text typed afterwards, so one undo brings
      // back the old text. It is left open here and closed by _zk_vi_done_inserting.
      zk_begin_undo_group();
      if (from < to) zk_kill_text(from, to);
      zk_point = from;
      _zk_fix_point(1);
      // A redo inserts the saved text at once and closes the group, with no insertion mode in
      // between.
      if (_zk_vi_redoing) {
        if (!vi_insert_buffer.empty()) zk_insert_text(vi_insert_buffer.c_str());
        zk_end_undo_group();
        if (zk_point > 0) zk_point = prev(zk_point);
      } else {
        // The text typed after C is saved too, so that '.' repeats it.
        _zk_vi_doing_insert = 1;
        zk_vi_start_inserting(key, zk_numeric_arg, zk_arg_sign);
      }
      break;
    case VIM_YANK: {
      // Killing and undoing at once leaves the text in the kill ring only.
      if (from < to) {
        zk_begin_undo_group();
        zk_kill_text(from, to);
        zk_end_undo_group();
        // One call reverses the whole group. The text returns to the line, and the copy in the
        // kill ring stays.
        zk_do_undo();
      }
      // The motion and the undo have both moved point, so it returns to where the operator
      // started.
      zk_point = m->start;
      _zk_fix_point(1);
      break;
    }
  }
  return 0;
}

}  // namespace

int zk_vi_delete_to(int count, int key) {
  return run_operator(VIM_DELETE, count, key, key == 'D' ? '$' : -1);
}

int zk_vi_change_to(int count, int key) {
  if (key == 'C') return run_operator(VIM_CHANGE, count, key, '$');
  return run_operator(VIM_CHANGE, count, key, -1);
}

int zk_vi_yank_to(int count, int key) {
  if (key == 'Y') return run_operator(VIM_YANK, count, key, '$');
  return run_operator(VIM_YANK, count, key, -1);
}

int zk_vi_subst(int count, int key) {
  // A redone s or S reuses the recorded motion.
  int motion = key == 'S' ? 'c' : 'l';
  // The key is passed as c, so the motion c for S matches it in zk_vi_domove and takes the whole
  // line, while s uses l and covers characters to the right.
  return run_operator(VIM_CHANGE, count, 'c', _zk_vi_redoing && _zk_vi_last_motion ? -1 : motion);
}

// ---------------------------------------------------------------- simple edits

int zk_vi_delete(int count, int key) {
  if (count < 0) return zk_vi_rubout(-count, key);
  if (zk_end == 0) {
    zk_ding();
    return 1;
  }
  int end = zk_point;
  // A count larger than the rest of the line deletes up to its end.
  for (int i = 0; i < count && end < zk_end; i++) end = next(end);
  if (end > zk_point) zk_kill_text(zk_point, end);
  // Deleting the last character leaves point past the end, so it moves to the new last character.
  if (zk_point > 0 && zk_point >= zk_end) zk_point = prev(zk_end);
  return 0;
}

int zk_vi_rubout(int count, int key) {
  if (count < 0) return zk_vi_delete(-count, key);
  if (zk_point == 0) {
    zk_ding();
    return 1;
  }
  int start = zk_point;
  for (int i = 0; i < count && start > 0; i++) start = prev(start);
  zk_kill_text(start, zk_point);
  zk_point = start;
  return 0;
}

int zk_vi_change_case(int count, int) {
  if (zk_point >= zk_end) return 0;
  for (; count > 0 && zk_point < zk_end; count--) {
    int p = zk_point, n = next(p);
    wchar_t wc;
    unsigned char c = static_cast<unsigned char>(the_line[p]);
    if (!_zk_multibyte() || c < 0x80) wc = c;
    else wc = _zk_char_value(the_line, p);
    wchar_t nwc = wc;
    if (std::iswupper(static_cast<wint_t>(wc))) nwc = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wc)));
    else if (std::iswlower(static_cast<wint_t>(wc))) nwc = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(wc)));
    if (nwc == wc) {
      zk_point = n;
      continue;
    }
    char mb[16];
    std::size_t m;
    if (!_zk_multibyte() || c < 0x80) {
      mb[0] = static_cast<char>(nwc);
      m = 1;
    } else {
      std::mbstate_t ps{};
      m = std::wcrtomb(mb, nwc, &ps);
      // The character cannot be encoded in the current locale, so it is left unchanged and passed
      // over.
      if (m == static_cast<std::size_t>(-1)) {
        zk_point = n;
        continue;
      }
    }
    mb[m] = '\0';
    // The other case may take a different number of bytes, so the character is deleted and
    // inserted, not overwritten. The group makes that a single undo step.
    zk_begin_undo_group();
    zk_delete_text(p, n);
    zk_point = p;
    zk_insert_text(mb);
    zk_end_undo_group();
    zk_vi_check();
  }
  zk_vi_check();
  return 0;
}

int zk_vi_change_char(int count, int) {
  char mb[17];
  if (_zk_vi_redoing && _zk_vi_last_replacement[0]) {
    std::memcpy(mb, _zk_vi_last_replacement, sizeof mb);
  } else {
    int c = read_command_key();
    // Cancelling returns before the replacement is stored, so '.' still repeats the earlier one.
    if (c < 0 || c == ESC || c == ZK_CTRL('C')) return -1;
    if (c == 0) return -1;  // a NUL cannot live in the line
    complete_mbchar(c, mb, static_cast<int>(sizeof mb));
    std::memcpy(_zk_vi_last_replacement, mb, sizeof mb);
  }
  if (zk_point >= zk_end) return 0;
  zk_begin_undo_group();
  bool replaced = false;
  for (; count > 0 && zk_point < zk_end; count--) {
    // Each round handles one whole character, and the replacement may have a different byte
    // length. Rounds stop at the end of the line even if count is larger.
    int p = zk_point;
    zk_delete_text(p, next(p));
    zk_point = p;
    zk_insert_text(mb);
    replaced = true;
  }
  zk_end_undo_group();
  // Point is past the last replacement; it moves back onto it.
  if (replaced) zk_point = prev(zk_point);
  return 0;
}

int zk_vi_put(int count, int key) {
  if (!zk_kill_ring || zk_kill_ring_length == 0) {
    zk_ding();
    return 1;
  }
  last_put_key = key == 'P' ? 'P' : 'p';
  last_put_point = zk_point;
  // p puts the text after the character under the cursor, P before it.
  if (key != 'P' && zk_point < zk_end) zk_point = next(zk_point);
  if (count < 1) count = 1;
  // The group joins all the repeated yanks, which lets zk_vi_yank_pop remove them with one undo.
  zk_begin_undo_group();
  while (count--) zk_yank(1, key);
  zk_end_undo_group();
  // Leaves the cursor on the last character that was put.
  zk_point = prev(zk_point);
  return 0;
}

int zk_vi_yank_pop(int, int) {
  // Only a put directly before this may be undone here; after any other command the undo would
  // reverse an unrelated edit.
  if ((zk_last_func != zk_vi_put && zk_last_func != zk_vi_yank_pop) || !zk_kill_ring || zk_kill_ring_length == 0) {
    zk_ding();
    return 1;
  }
  zk_do_undo();
  // Undo leaves point where the text was inserted, which for p is one character to the right of
  // the original place. Without this, each further pop would start one character later.
  zk_point = last_put_point;
  _zk_fix_point(1);
  zk_kill_index--;
  // Below the oldest slot it wraps around to the newest.
  if (zk_kill_index < 0) zk_kill_index = zk_kill_ring_length - 1;
  return zk_vi_put(1, last_put_key);
}

int zk_vi_yank_arg(int count, int key) {
  if (zk_explicit_arg) return zk_yank_nth_arg_internal(count - 1, key, 0);
  return zk_yank_nth_arg_internal('$', key, 0);
}

int zk_vi_fetch_history(int count, int key) { return zk_fetch_history(count, key); }

int zk_vi_undo(int count, int key) { return zk_undo(count, key); }

int zk_vi_tilde_expand(int, int key) {
  zk_tilde_expand(0, key);
  zk_vi_start_inserting(key, 1, zk_arg_sign);
  return 0;
}

// '*' inserts every match of the word under the cursor, '=' lists them,
// '\' (and any other key) completes; the word is the bigword the cursor is
// on, completed from its end.
int zk_vi_complete(int count, int key) {
  if (zk_point < zk_end && !blank(zk_line_buffer[zk_point])) {
    // eword always leaves its current character, so it is called only when the word goes on. With
    // "ab cd" and point at 1, it would otherwise end up at 4, in the wrong word.
    if (zk_point + 1 < zk_end && !blank(zk_line_buffer[next(zk_point)])) eword(1, big_kind);
    zk_point = next(zk_point);
  }
  int r;
  if (key == '*')
    r = zk_complete_internal('*');
  else if (key == '=')
    r = zk_complete_internal('?');
  else
    r = zk_complete(count, key);
  if (key == '*' || key == '\\') zk_vi_start_inserting(key, 1, zk_arg_sign);
  return r;
}

int zk_vi_search(int count, int key) {
  _zk_free_saved_history_line();
  switch (key) {
    case '/': return zk_noninc_reverse_search(count, key);
    case '?': return zk_noninc_forward_search(count, key);
    default:
      zk_ding();
      return 1;
  }
}

int zk_vi_search_again(int count, int key) {
  // The key alone picks the function; whether '/' or '?' was used before makes no difference here.
  switch (key) {
    case 'n': return zk_noninc_reverse_search_again(count, key);
    case 'N': return zk_noninc_forward_search_again(count, key);
    default:
      zk_ding();
      return 1;
  }
}

int zk_vi_unix_word_rubout(int count, int) {
  if (zk_point == 0) {
    zk_ding();
    return 1;
  }
  if (count < 1) count = 1;
  // Punctuation ends a word here, and that includes '_', which char_kind counts as a word
  // character. With point at the end of "foo-bar", only "bar" is removed.
  auto boundary = [](int pos) {
    unsigned char c = static_cast<unsigned char>(the_line[pos]);
    return blank(c) || (c < 0x80 && std::ispunct(c));
  };
  int orig = zk_point;
  while (count--) {
    if (zk_point > 0 && zk_point >= zk_end && blank(the_line[zk_point - 1]))
      while (--zk_point > 0 && blank(the_line[zk_point])) {
      }
    if (zk_point > 0 && zk_point < zk_end && !boundary(zk_point) && boundary(zk_point - 1)) zk_point--;
    if (zk_point > 0 && zk_point < zk_end && boundary(zk_point)) {
      while (zk_point > 0 && boundary(zk_point - 1)) zk_point--;
    } else if (zk_point > 0) {
      while (zk_point > 0 && !boundary(zk_point - 1)) zk_point = prev(zk_point);
    }
  }
  // Passing the larger position first marks a backward kill, so that joined kills keep the order
  // of the line. Point is already at the lower end.
  if (zk_point < orig) zk_kill_text(orig, zk_point);
  return 0;
}

// ---------------------------------------------------------------- redo

int zk_vi_redo(int count, int) {
  // '.' never repeats itself (a key rebound to vi-redo could loop).
  if (_zk_vi_redoing) {
    zk_ding();
    return 1;
  }
  // A count typed before '.' takes the place of the stored one.
  if (!zk_explicit_arg) {
    zk_numeric_arg = _zk_vi_last_repeat;
    zk_arg_sign = _zk_vi_last_arg_sign;
    count = zk_numeric_arg * zk_arg_sign;
  }
  int last = _zk_vi_last_command;
  int r = 0;
  _zk_vi_redoing = 1;
  struct clear {
    ~clear() { _zk_vi_redoing = 0; }
  } guard;
  // Insertions are replayed from the saved text, because dispatching the key would open an
  // insertion and wait for typing.
  if ((last == 'i' || last == 'a' || last == 'I' || last == 'A' || last == 'R') && !vi_insert_buffer.empty()) {
    if (count < 1) count = 1;
    zk_begin_undo_group();
    if (last == 'a' && zk_point < zk_end) zk_point = next(zk_point);
    else if (last == 'I') zk_point = 0;
    else if (last == 'A') zk_point = zk_end;
    for (int i = 0; i < count; i++) {
      if (last == 'R') {
        // Each round first removes as many bytes as it will insert, limited by the end of the
        // line. Replaying "xy" at 1 in "abcd" deletes "bc" and gives "axyd".
        int len = static_cast<int>(vi_insert_buffer.size());
        int to = zk_point + len > zk_end ? zk_end : zk_point + len;
        if (to > zk_point) zk_delete_text(zk_point, to);
      }
      zk_insert_text(vi_insert_buffer.c_str());
    }
    zk_end_undo_group();
    if (zk_point > 0) zk_point = prev(zk_point);
  } else if (last == '.' && _zk_keymap == vi_movement_keymap) {
    zk_ding();
    r = 1;
  } else {
    // Other commands run through the keymap as if typed, with the redo flag telling them to use
    // their stored input.
    r = _zk_dispatch(last, _zk_keymap);
  }
  return r;
}

// ---------------------------------------------------------------- replace mode

namespace {

void open_overstrike_group() {
  // The group is opened by the first change, so a replace mode left without typing has no empty
  // inner group.
  if (!overstrike_group_open) {
    zk_begin_undo_group();
    overstrike_group_open = true;
  }
}

// Runs an editing command in replace mode, counting the change in the
// line's length as overstruck text.
int overstrike_with(zk_command_func_t f, int count, int key) {
  open_overstrike_group();
  int before = zk_end;
  int r = f(count, key);
  // A command that shortens the line by 3 takes 3 from the count, and a yank of 3 more bytes adds
  // 3. The count stops at 0, since the command may also remove text that was there before.
  vi_replace_count += zk_end - before;
  if (vi_replace_count < 0) vi_replace_count = 0;
  return r;
}

int vi_overstrike_kill_line(int count, int key) { return overstrike_with(zk_unix_line_discard, count, key); }
int vi_overstrike_kill_word(int count, int key) { return overstrike_with(zk_vi_unix_word_rubout, count, key); }
int vi_overstrike_yank(int count, int key) { return overstrike_with(zk_yank, count, key); }

int vi_overstrike_bracketed_paste(int, int) {
  std::size_t len;
  char *text = _zk_bracketed_text(&len);
  for (std::size_t i = 0; i < len; i++) zk_vi_overstrike(1, static_cast<unsigned char>(text[i]));
  // The buffer from the paste reader belongs to this function, which frees it after the last byte.
  std::free(text);
  return 0;
}

bool bound_to(int key, zk_command_func_t f) {
  return vi_insertion_keymap[key].type == ISFUNC && vi_insertion_keymap[key].function == f;
}

void build_replace_map() {
  // The map is built once, from the insertion bindings of that moment; later rebinding of those
  // keys does not reach it. The general loops come first, since the assignments after them
  // override single keys.
  vi_replace_map = zk_make_bare_keymap();
  for (int i = 0; i < ' '; i++)
    if (vi_insertion_keymap[i].type == ISFUNC) vi_replace_map[i].function = vi_insertion_keymap[i].function;
  for (int i = ' '; i < KEYMAP_SIZE; i++) {
    vi_replace_map[i].type = ISFUNC;
    vi_replace_map[i].function = zk_vi_overstrike;
  }
  vi_replace_map[RUBOUT].function = zk_vi_overstrike_delete;
  vi_replace_map[ESC].type = ISFUNC;
  vi_replace_map[ESC].function = zk_vi_movement_mode;
  vi_replace_map[RETURN].function = zk_newline;
  vi_replace_map[NEWLINE].function = zk_newline;
  // These four keys get their replace-mode versions only while they have their default binding, so
  // a key the user has bound to something else keeps that command.
  if (bound_to(ZK_CTRL('H'), zk_backward_delete_char)) vi_replace_map[ZK_CTRL('H')].function = zk_vi_overstrike_delete;
  if (bound_to(ZK_CTRL('U'), zk_unix_line_discard)) vi_replace_map[ZK_CTRL('U')].function = vi_overstrike_kill_line;
  if (bound_to(ZK_CTRL('W'), zk_vi_unix_word_rubout)) vi_replace_map[ZK_CTRL('W')].function = vi_overstrike_kill_word;
  if (bound_to(ZK_CTRL('Y'), zk_yank)) vi_replace_map[ZK_CTRL('Y')].function = vi_overstrike_yank;
  vi_replace_map[ANYOTHERKEY].function = nullptr;
}

}  // namespace

int zk_vi_overstrike(int count, int key) {
  open_overstrike_group();
  if (count > 0) {
    _zk_overwrite_char(count, key);
    vi_replace_count += count;
  }
  return 0;
}

int zk_vi_overstrike_delete(int count, int) {
  if (count < 1) count = 1;
  for (int i = 0; i < count; i++) {
    // Backspace goes no further than the text overstruck since the mode began.
    if (vi_replace_count == 0) {
      zk_ding();
      break;
    }
    int s = zk_point;
    // Undo is used in place of deleting, so the characters that were overwritten come back.
    if (zk_do_undo()) vi_replace_count--;
    if (zk_point == s && zk_point > 0) zk_point = prev(zk_point);
  }
  if (vi_replace_count == 0 && overstrike_group_open) {
    // All overstrikes are taken back, so the group holds no more of them. Closing it and undoing
    // once removes its BEGIN and END records, and the next overstrike opens a new group.
    zk_end_undo_group();
    zk_do_undo();
    overstrike_group_open = false;
  }
  return 0;
}

int zk_vi_replace(int, int key) {
  vi_replace_count = 0;
  if (!vi_replace_map) build_replace_map();
  _zk_vi_doing_insert = 1;
  // This call installs the insertion keymap, so the replace map has to be set after it.
  zk_vi_start_inserting(key, 1, zk_arg_sign);
  // The group opened just above belongs to the command; the one for the overstruck text is still
  // to come.
  overstrike_group_open = false;
  _zk_keymap = vi_replace_map;
  if (_zk_enable_bracketed_paste)
    zk_bind_keyseq_if_unbound_in_map("\033[200~", vi_overstrike_bracketed_paste, vi_replace_map);
  return 0;
}
