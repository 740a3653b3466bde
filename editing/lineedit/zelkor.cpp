// The editor's core: reading one line (set-up, the key loop, teardown), the
// key dispatcher that walks keymaps, the executing key sequence, abort, the
// locale and the multibyte character helpers.
#include "editing/lineedit/zelkor.h"

#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <langinfo.h>

#include "core/general.h"
#include "editing/history/history.h"
#include "editing/lineedit/complete.h"
#include "editing/lineedit/zkprivate.h"
#include "expand/variables.h"

// ---------------------------------------------------------------- globals

unsigned long zk_zelkor_state = 0;
int zk_zelkor_version = 0x0802;
const char *zk_library_version = "8.2";
int zk_yeb_zelkor_p = 1;
const char *zk_zelkor_name = "other";

// Heap buffer reused from line to line and grown with realloc. the_line aliases it, so a pointer
// kept across zk_extend_line_buffer may be stale; byte offsets stay valid.
char *zk_line_buffer = nullptr;
int zk_line_buffer_len = 0;
char *the_line = nullptr;
// Byte offsets into the_line, not character counts. zk_end is where the text stops, and the cursor
// code keeps zk_point on character boundaries.
int zk_point = 0, zk_end = 0, zk_mark = 0;
int zk_done = 0;
int zk_eof_found = 0;
int zk_num_chars_to_read = 0;
int zk_erase_empty_line = 0;
int zk_initialized = 0;
int vesk_zelkor_initialized = 0;
FILE *zk_instream = nullptr, *zk_outstream = nullptr;
FILE *_zk_in_stream = nullptr, *_zk_out_stream = nullptr;
const char *zk_terminal_name = nullptr;
char *zk_prompt = nullptr;
int zk_already_prompted = 0;
int zk_byte_oriented = 0;
zk_command_func_t zk_last_func = nullptr;

char *zk_executing_keyseq = nullptr;
// Allocated size of zk_executing_keyseq; zk_key_sequence_length is the part in use.
static int executing_keyseq_size = 0;
int zk_key_sequence_length = 0;
zk_keymap zk_executing_keymap = nullptr;
int zk_executing_key = 0;
int zk_dispatching = 0;
zk_keymap _zk_dispatching_keymap = nullptr;
zk_command_func_t _zk_executing_func = nullptr;
// Set by a command that wants more work done after the screen is refreshed; zelkor_internal_char
// takes it and clears it once the key's own dispatch has returned.
_zk_pending_command *_zk_command_to_execute = nullptr;

zk_hook_func_t zk_startup_hook = nullptr;
zk_hook_func_t _zk_internal_startup_hook = nullptr;
zk_hook_func_t zk_pre_input_hook = nullptr;
zk_hook_func_t zk_event_hook = nullptr;
zk_hook_func_t zk_signal_event_hook = nullptr;
zk_hook_func_t zk_input_available_hook = nullptr;
zk_hook_func_t zk_timeout_event_hook = nullptr;
zk_getc_func_t zk_getc_function = zk_getc;
zk_voidfunc_t zk_redisplay_function = zk_redisplay;
zk_vintfunc_t zk_prep_term_function = zk_prep_terminal;
zk_voidfunc_t zk_deprep_term_function = zk_deprep_terminal;

const char *zk_basic_word_break_characters = " \t\n\"\\'`@$><=;|&{(";
const char *zk_completer_word_break_characters = nullptr;
const char *zk_basic_quote_characters = "\"'";

int _zk_meta_flag = 0;
int _zk_utf8locale = 0;
int _zk_allow_pathname_alphabetic_chars = 0;
std::string _zk_current_locale;
static bool meta_on_sent = false;
static int previous_key = -1;

// ---------------------------------------------------------------- small helpers

FILE *_zk_input_stream() {
  if (_zk_in_stream) return _zk_in_stream;
  return zk_instream ? zk_instream : stdin;
}

// The stream of the line being read comes first, then the one the host configured, then stdout.
// The working pointer is null between lines, so output then follows whatever the host has set.
FILE *_zk_output_stream() {
  if (_zk_out_stream) return _zk_out_stream;
  return zk_outstream ? zk_outstream : stdout;
}

// Between lines the host may close or change its streams.
static void forget_working_streams() { _zk_in_stream = _zk_out_stream = nullptr; }

// s must not be null. The result comes from malloc and belongs to the caller, who releases it with
// zk_free or free.
char *_zk_savestring(const char *s) {
  std::size_t n = std::strlen(s) + 1;
  char *r = static_cast<char *>(std::malloc(n));
  std::memcpy(r, s, n);
  return r;
}

void zk_free(void *p) {
  if (p) std::free(p);
}

void _zk_set_the_line() { the_line = zk_line_buffer; }

// Makes index len writable, which leaves room for a terminator after len bytes. With a capacity of
// 256, a len of 255 changes nothing while 256 raises it to 512.
void zk_extend_line_buffer(int len) {
  while (len >= zk_line_buffer_len) zk_line_buffer_len += 256;
  zk_line_buffer = static_cast<char *>(std::realloc(zk_line_buffer, zk_line_buffer_len));
  // realloc may have moved the block, so the alias has to be refreshed before anyone reads
  // the_line again.
  _zk_set_the_line();
}

// Allocates only on the first call. Later calls keep the grown buffer and its capacity and just
// empty the text.
void _zk_init_line_state() {
  if (!zk_line_buffer) {
    zk_line_buffer_len = 256;
    zk_line_buffer = static_cast<char *>(std::calloc(zk_line_buffer_len, 1));
  }
  zk_point = zk_end = zk_mark = 0;
  zk_line_buffer[0] = '\0';
  _zk_set_the_line();
}

// Copies the bytes from the lower offset up to, not including, the higher one; the caller frees
// the result. Offsets may come in either order and are clipped: with zk_end 5, a call with 9 and 2
// becomes 2 to 5 and yields three bytes.
char *zk_copy_text(int from, int to) {
  if (from > to) std::swap(from, to);
  if (from < 0) from = 0;
  if (to > zk_end) to = zk_end;
  // Both offsets can lie past the end. With zk_end 5 and a range of 7 to 9, to has just become 5,
  // so from must follow it or the length would be negative.
  if (from > to) from = to;
  int length = to - from;
  char *copy = static_cast<char *>(std::malloc(length + 1));
  std::memcpy(copy, the_line + from, length);
  copy[length] = '\0';
  return copy;
}

void _zk_init_executing_keyseq() {
  if (!zk_executing_keyseq) {
    executing_keyseq_size = 16;
    zk_executing_keyseq = static_cast<char *>(std::calloc(executing_keyseq_size, 1));
  }
  zk_key_sequence_length = 0;
  zk_executing_keyseq[0] = '\0';
}

void _zk_add_executing_keyseq(int key) {
  if (!zk_executing_keyseq) _zk_init_executing_keyseq();
  // Keeps space for this key and a later terminator. At length 14 of 16 the test 14 + 2 >= 16
  // already grows the buffer to 32.
  if (zk_key_sequence_length + 2 >= executing_keyseq_size) {
    executing_keyseq_size += 16;
    zk_executing_keyseq = static_cast<char *>(std::realloc(zk_executing_keyseq, executing_keyseq_size));
  }
  // No terminator is written here, so call _zk_term_executing_keyseq before reading the sequence
  // as a C string.
  zk_executing_keyseq[zk_key_sequence_length++] = static_cast<char>(key);
}

// Drops the last key when the dispatcher pushes it back. Only the length changes; the old byte
// stays in the buffer, unlike in _zk_end_executing_keyseq.
void _zk_del_executing_keyseq() {
  if (zk_key_sequence_length > 0) zk_key_sequence_length--;
}

void _zk_end_executing_keyseq() {
  if (zk_key_sequence_length > 0) zk_executing_keyseq[--zk_key_sequence_length] = '\0';
}

void _zk_term_executing_keyseq() {
  if (zk_executing_keyseq) zk_executing_keyseq[zk_key_sequence_length] = '\0';
}

void _zk_errmsg(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("zelkor: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  va_end(args);
}

void _zk_ttymsg(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("zelkor: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  va_end(args);
  zk_forced_update_display();
}

int zk_alphabetic(int c) {
  // isalnum is defined only for unsigned char values and EOF, so other key codes are turned away
  // first.
  if (c < 0 || c > 255) return 0;
  if (std::isalnum(c)) return 1;
  // strchr also finds the terminating zero of its string, so without the test on c a NUL would
  // count as alphabetic.
  return _zk_allow_pathname_alphabetic_chars && c && std::strchr("/-_=~.#$", c) != nullptr;
}

int _zk_walphabetic(wchar_t c) {
  if (std::iswalnum(static_cast<wint_t>(c))) return 1;
  // The range test comes before the narrowing to int: it keeps NUL from matching the string's
  // terminator and wide characters from matching by their low byte.
  return _zk_allow_pathname_alphabetic_chars && c > 0 && c < 128 && std::strchr("/-_=~.#$", static_cast<int>(c));
}

// Finds t in s without regard to case and returns a pointer into s, or null. An empty t matches at
// once; the final return covers the case where s is empty too and the loop never ran.
const char *_zk_strindex(const char *s, const char *t) {
  std::size_t l = std::strlen(t);
  for (; *s; s++)
    if (strncasecmp(s, t, l) == 0) return s;
  return l == 0 ? s : nullptr;
}

int _zk_qsort_string_compare(const char *a, const char *b) { return std::strcoll(a, b); }

int _zk_null_function(int, int) { return 0; }

// ---------------------------------------------------------------- locale and characters

bool _zk_multibyte() { return !zk_byte_oriented && MB_CUR_MAX > 1; }

// Returns 1 for a named locale other than C or POSIX, and turns on eight-bit input and output for
// it. For the rest it returns 0 and touches the flags only when force is set.
int _zk_set_localevars(const char *locale, int force) {
  if (locale && *locale && std::strcmp(locale, "C") != 0 && std::strcmp(locale, "POSIX") != 0) {
    _zk_meta_flag = 1;
    _zk_convert_meta_chars_to_ascii = 0;
    _zk_output_meta_chars = 1;
    return 1;
  }
  if (force) {
    _zk_meta_flag = 0;
    _zk_convert_meta_chars_to_ascii = 1;
    _zk_output_meta_chars = 0;
  }
  return 0;
}

void _zk_init_locale() {
  std::string name;
  // The first variable that is set and non-empty wins, in the POSIX order of precedence. An empty
  // LC_ALL is passed over, so LC_CTYPE or LANG can still decide.
  for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string *v = sh_get_env_value(var);
    if (v && !v->empty()) {
      name = *v;
      break;
    }
  }
  if (name.empty()) {
    const char *cur = std::setlocale(LC_CTYPE, nullptr);
    name = cur ? cur : "C";
  }
  const char *set = std::setlocale(LC_CTYPE, name.c_str());
  if (!set) set = std::setlocale(LC_CTYPE, nullptr);
  // Read after setlocale, because the codeset belongs to the locale now in force. If the requested
  // one was refused, that is still the previous locale.
  const char *codeset = nl_langinfo(CODESET);
  _zk_utf8locale = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  // Keeps the requested name, which zk_initialize compares before the next line to notice that the
  // environment has changed.
  _zk_current_locale = name;
}

// Returns the byte length of the character at s, 0 at the end of the string, -1 for an invalid
// sequence and -2 for one cut short.
int _zk_get_char_len(const char *s, std::mbstate_t *ps) {
  if (!*s) return 0;
  // In UTF-8 a byte below 0x80 is a whole character, so the common case skips the mbrlen call.
  if (!_zk_multibyte() || (_zk_utf8locale && static_cast<unsigned char>(*s) < 0x80)) return 1;
  std::size_t n = std::strlen(s);
  std::size_t r = std::mbrlen(s, n < 4 ? n : 4, ps);
  if (r == static_cast<std::size_t>(-1)) {
    // After an error the conversion state is undefined, so it is cleared before the caller uses it
    // again.
    std::memset(ps, 0, sizeof *ps);
    return -1;
  }
  if (r == static_cast<std::size_t>(-2)) {
    std::memset(ps, 0, sizeof *ps);
    return -2;
  }
  return r == 0 ? 0 : static_cast<int>(r);
}

// Bytes of the (possibly invalid) character at s, at least 1 unless at the end.
static int char_bytes(const char *s, int avail) {
  if (avail <= 0) return 0;
  if (!_zk_multibyte() || (_zk_utf8locale && static_cast<unsigned char>(*s) < 0x80)) return 1;
  std::mbstate_t ps{};
  std::size_t r = std::mbrlen(s, avail < 4 ? avail : 4, &ps);
  // An invalid, incomplete or NUL character counts as one byte, so loops that add this result to a
  // position move forward until the text runs out.
  if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2) || r == 0) return 1;
  return static_cast<int>(r);
}

// Column width of the character at s, with undecodable bytes counted as 1. The callers below only
// ask whether it is 0, which marks a combining character.
static int char_width_at(const char *s, int avail) {
  if (!_zk_multibyte()) return 1;
  std::mbstate_t ps{};
  wchar_t wc;
  std::size_t r = std::mbrtowc(&wc, s, avail < 4 ? avail : 4, &ps);
  if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2) || r == 0) return 1;
  return _zk_wcwidth(wc);
}

// Returns how many bytes point lies inside a character, 0 on a boundary, or -1 when it is out of
// range. For a two-byte character at offset 0, point 1 gives 1 and point 2 gives 0. It scans from
// the start because boundaries are only known by decoding forwards.
int _zk_adjust_point(const char *s, int point, std::mbstate_t *) {
  int len = static_cast<int>(std::strlen(s));
  if (point < 0 || point > len) return -1;
  int pos = 0;
  while (pos < point) {
    int n = char_bytes(s + pos, len - pos);
    if (n <= 0) break;
    if (pos + n > point) return point - pos;
    pos += n;
  }
  return 0;
}

// Moves count characters forward from seed and returns the new byte offset, at most the string
// length. With nonzero set, zero-width characters do not use up count.
int _zk_find_next_mbchar(const char *s, int seed, int count, int nonzero) {
  int len = static_cast<int>(std::strlen(s));
  if (seed < 0) seed = 0;
  if (seed > len) return len;
  if (!_zk_multibyte()) return std::min(seed + count, len);
  int adj = _zk_adjust_point(s, seed, nullptr);
  if (adj < 0) return seed + 1;
  // A seed inside a character is first moved back to its start, so the walk below decodes whole
  // characters.
  int pos = seed - adj;
  while (count > 0 && pos < len) {
    int n = char_bytes(s + pos, len - pos);
    if (nonzero && char_width_at(s + pos, len - pos) == 0) {
      pos += n;
      continue;
    }
    pos += n;
    count--;
  }
  // Also steps over the combining marks that belong to the last character. For e, a two-byte
  // accent and x, one step from 0 ends at 3 instead of 1, so the cursor does not land between a
  // letter and its accent.
  if (nonzero)
    while (pos < len && char_width_at(s + pos, len - pos) == 0) pos += char_bytes(s + pos, len - pos);
  return pos;
}

// Walks forward from 0 and remembers the last character start before seed. For e, a two-byte
// accent and x, seed 3 gives 1, or 0 with nonzero set because the accent has no width.
int _zk_find_prev_mbchar(const char *s, int seed, int nonzero) {
  int len = static_cast<int>(std::strlen(s));
  if (seed <= 0) return 0;
  if (seed > len) return len;
  if (!_zk_multibyte()) return seed - 1;
  int pos = 0, prev = 0;
  while (pos < seed) {
    int n = char_bytes(s + pos, len - pos);
    if (!nonzero || char_width_at(s + pos, len - pos) != 0 || pos == 0) prev = pos;
    // seed lies inside this character, so the start just recorded in prev is the answer.
    if (pos + n > seed) break;
    pos += n;
  }
  return prev;
}

// Compares one whole character from each string by its bytes, so a shared first byte is not
// enough. Two strings that both end at the given positions compare equal.
int _zk_compare_chars(const char *a, int i, std::mbstate_t *, const char *b, int j, std::mbstate_t *) {
  int la = char_bytes(a + i, static_cast<int>(std::strlen(a + i)));
  int lb = char_bytes(b + j, static_cast<int>(std::strlen(b + j)));
  return la == lb && std::memcmp(a + i, b + j, la) == 0;
}

int _zk_is_mbchar_matched(const char *s, int seed, int end, const char *c, int len) {
  // Checked before memcmp so that the comparison does not read beyond end.
  if (end - seed < len) return 0;
  return std::memcmp(s + seed, c, len) == 0;
}

// Decodes the character that starts at index i. A byte that cannot be decoded is returned as its
// own value, so a caller gets something to compare even for invalid text.
wchar_t _zk_char_value(const char *s, int i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (!_zk_multibyte() || (_zk_utf8locale && b < 0x80)) return b;
  int avail = static_cast<int>(std::strlen(s + i));
  if (avail <= 1) return b;
  std::mbstate_t ps{};
  wchar_t wc;
  std::size_t r = std::mbrtowc(&wc, s + i, avail < 4 ? avail : 4, &ps);
  if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2)) return b;
  return wc;
}

int _zk_wcwidth(wchar_t c) {
  // Printable ASCII is one column wide without asking the system; 0x24, 0x40 and 0x60 fall outside
  // the ranges and go to wcwidth like other characters. Control characters can therefore give -1.
  if ((c >= 0x20 && c <= 0x23) || (c >= 0x25 && c <= 0x3f) || (c >= 0x41 && c <= 0x5f) || (c >= 0x61 && c <= 0x7e))
    return 1;
  return ::wcwidth(c);
}

int _zk_next_char(int pos) {
  if (pos >= zk_end) return zk_end;
  // The bytes left before zk_end limit the decoding, so the result cannot pass the end of the
  // line.
  return pos + char_bytes(the_line + pos, zk_end - pos);
}

int _zk_prev_char(int pos) {
  if (pos <= 0) return 0;
  if (!_zk_multibyte()) return pos - 1;
  // In a multibyte locale each step back rescans the line from its start, so the cost grows with
  // the position.
  return _zk_find_prev_mbchar(the_line, pos, 0);
}

// ---------------------------------------------------------------- abort

[[noreturn]] void _zk_abort_internal() {
  // A timeout ends the line by itself rather than as a user error, so it does not ring the bell.
  if (!ZK_ISSTATE(ZK_STATE_TIMEOUT)) zk_ding();
  zk_clear_message();
  _zk_reset_argument();
  zk_clear_pending_input();
  zk_deactivate_mark();
  while (zk_executing_macro) _zk_pop_executing_macro();
  // A definition in progress is cancelled; the last finished macro stays.
  if (ZK_ISSTATE(ZK_STATE_MACRODEF)) _zk_kill_kbd_macro();
  ZK_UNSETSTATE(ZK_STATE_MULTIKEY);
  zk_last_func = nullptr;
  // Unwinds to the handler in zelkor_internal_char. Code between a command and that handler must
  // restore its temporary state in destructors, since nothing after the call runs.
  throw zk_abort_jump{};
}

int zk_abort(int, int) { _zk_abort_internal(); }

int zk_tty_status(int, int) {
  zk_ding();
  return 0;
}

// Expands the word around the cursor if it begins with a tilde. For "ls ~/x" with point 6, the
// scan goes back from 5 to the space at 2, steps to 3, then finds the end at 6 and replaces "~/x".
int zk_tilde_expand(int, int) {
  int start = zk_point - 1, end;
  if (zk_point == zk_end && zk_point > 0) start = zk_point - 1;
  if (start < 0) start = 0;
  if (start < zk_end && the_line[start] != '~')
    while (start > 0 && !std::isspace(static_cast<unsigned char>(the_line[start]))) start--;
  // The backward scan stops on the blank before the word, so step onto its first character; at the
  // start of the line there may be no blank to skip.
  if (start < zk_end && std::isspace(static_cast<unsigned char>(the_line[start]))) start++;
  end = start;
  while (end < zk_end && !std::isspace(static_cast<unsigned char>(the_line[end]))) end++;
  if (start < zk_end && the_line[start] == '~' && end > start) {
    std::string word(the_line + start, end - start);
    std::string expanded = vesk_tilde_expand(word, 0);
    // Groups the deletion and the insertion so that one undo brings back the unexpanded word.
    zk_begin_undo_group();
    zk_delete_text(start, end);
    zk_point = start;
    zk_insert_text(expanded.c_str());
    zk_end_undo_group();
  }
  return 0;
}

// ---------------------------------------------------------------- dispatch

static bool slot_bound(const keymap_entry &e) { return e.type != ISFUNC || e.function != nullptr; }

// Gives a key back so it is read again. During macro replay the macro position is stepped back
// instead, which keeps the key in order with the rest of the macro.
static void push_back_key(int key) {
  if (ZK_ISSTATE(ZK_STATE_MACROINPUT))
    _zk_prev_macro_key();
  else
    _zk_unget_char(key);
}

// Starts a dispatch at map with no enclosing fallback. The map is recorded because
// _zk_subseq_result looks there for the fallback binding.
int _zk_dispatch(int key, zk_keymap map) {
  _zk_dispatching_keymap = map;
  return _zk_dispatch_subseq(key, map, 0);
}

// Decides what follows when a longer key sequence did not match. A result of -2 means the map
// below has an ANYOTHERKEY fallback to run; -1 means keep unwinding. If ESC [ 3 x fails at x and
// only the map under ESC has a fallback, x, 3 and [ are pushed back in turn and the fallback then
// runs for ESC.
static int _zk_subseq_result(int r, zk_keymap map, int key, int got_subseq) {
  if (r == -2) {
    zk_keymap m = _zk_dispatching_keymap;
    keymap_entry shadow = m[ANYOTHERKEY];
    // The fallback is itself a macro or keymap, so it is dispatched through its own slot instead
    // of being called as a function.
    if (shadow.type != ISFUNC) return _zk_dispatch(ANYOTHERKEY, m);
    if (shadow.function == zk_do_lowercase_version) {
      // The same prefix again would read the same pushed-back key for ever.
      if (_zk_to_lower(key) == key) return zk_ding(), 1;
      return _zk_dispatch(_zk_to_lower(key), map);
    }
    if (!shadow.function) return -1;
    // Let the shadowed command see the prefix key itself.
    keymap_entry saved = m[key];
    // The fallback is placed in the slot of the prefix key for one dispatch, so the command
    // receives that key rather than ANYOTHERKEY.
    m[key].type = ISFUNC;
    m[key].function = shadow.function;
    _zk_dispatching_keymap = map;
    // A destructor puts the slot back because the command may leave by throwing zk_abort_jump;
    // otherwise the borrowed binding would stay in the keymap.
    struct restore {
      keymap_entry *slot;
      keymap_entry saved;
      ~restore() { *slot = saved; }
    } guard{&m[key], saved};
    return _zk_dispatch_subseq(key, m, 0);
  }
  if (r < 0 && slot_bound(map[ANYOTHERKEY])) {
    // This map has a fallback of its own: give the key back and tell the caller, one level up, to
    // run it from this map.
    push_back_key(key);
    _zk_del_executing_keyseq();
    _zk_dispatching_keymap = map;
    return -2;
  }
  if (r < 0 && got_subseq) {
    // No fallback here but one further out. The key is pushed back and -1 passed on, so that each
    // level returns its key until the map with the fallback is reached.
    push_back_key(key);
    _zk_del_executing_keyseq();
    _zk_dispatching_keymap = map;
    return -1;
  }
  return r;
}

// Runs what key is bound to in map. got_subseq says that some enclosing map has a fallback, so an
// unbound key must be handed back rather than abort. Negative results are read by
// _zk_subseq_result; others come from the command.
int _zk_dispatch_subseq(int key, zk_keymap map, int got_subseq) {
  if (key < 0 || key > ANYOTHERKEY || !map) return -1;
  // A meta key is treated as ESC followed by the plain key, so bindings under ESC serve both ways
  // of typing it.
  if (ZK_META_CHAR(key) && _zk_convert_meta_chars_to_ascii) {
    if (map[ESC].type == ISKMAP && map[ESC].keymap) {
      if (ZK_ISSTATE(ZK_STATE_MACRODEF)) _zk_add_macro_char(ESC);
      _zk_add_executing_keyseq(ESC);
      return _zk_dispatch(ZK_UNMETA(key), map[ESC].keymap);
    }
    zk_ding();
    return 0;
  }
  // ANYOTHERKEY is a slot number and not something typed, so it must not enter a macro being
  // recorded.
  if (ZK_ISSTATE(ZK_STATE_MACRODEF) && key != ANYOTHERKEY) _zk_add_macro_char(key);

  int r = 0;
  switch (map[key].type) {
    case ISFUNC: {
      zk_command_func_t func = map[key].function;
      if (func) {
        if (func == zk_do_lowercase_version) {
          // A key that is its own lower-case form would only come back here.
          if (_zk_to_lower(key) == key) return zk_ding(), 1;
          return _zk_dispatch(_zk_to_lower(key), map);
        }
        zk_executing_keymap = map;
        zk_executing_key = key;
        _zk_executing_func = func;
        _zk_add_executing_keyseq(key);
        ZK_SETSTATE(ZK_STATE_DISPATCHING);
        zk_dispatching = 1;
        // Clears the dispatching marks on a normal return and also when the command throws.
        struct clear {
          ~clear() {
            ZK_UNSETSTATE(ZK_STATE_DISPATCHING);
            zk_dispatching = 0;
          }
        } guard;
        // The command receives the signed count: an argument of 3 with sign -1 arrives as -3.
        r = func(zk_numeric_arg * zk_arg_sign, key);
        // Digit arguments are left out, so a command typed after a count still sees the command
        // before the count as its predecessor.
        if (zk_pending_input == 0 && func != zk_digit_argument && func != zk_vi_arg_digit) zk_last_func = func;
        // vi: a text-modifying command typed in command mode is what '.' repeats.
        if (zk_editing_mode == 0 && _zk_keymap == vi_movement_keymap && map == vi_movement_keymap &&
            _zk_vi_textmod_command(key))
          _zk_vi_set_last(key, zk_numeric_arg, zk_arg_sign);
        zk_check_signals();
      } else if (slot_bound(map[ANYOTHERKEY])) {
        // The caller has already stored this map in _zk_dispatching_keymap, so -2 is enough for it
        // to find the fallback.
        push_back_key(key);
        _zk_del_executing_keyseq();
        return -2;
      } else if (got_subseq) {
        push_back_key(key);
        _zk_del_executing_keyseq();
        return -1;
      } else {
        ZK_UNSETSTATE(ZK_STATE_MULTIKEY);
        // Nothing is bound and no outer map can take the key back, so the whole sequence is
        // dropped with a bell.
        _zk_abort_internal();
      }
      break;
    }
    case ISKMAP: {
      zk_keymap sub = map[key].keymap;
      if (!sub) _zk_abort_internal();
      // In vi insertion ESC may stand alone or begin an arrow-key sequence. If it is the last key
      // of a macro, or nothing more arrives within the wait, it is taken as a lone ESC and its
      // fallback runs at once.
      if (zk_editing_mode == 0 && key == ESC && map == vi_insertion_keymap) {
        bool macro_last = ZK_ISSTATE(ZK_STATE_MACROINPUT) && _zk_peek_macro_key() == 0;
        if (macro_last ||
            (zk_pending_input == 0 && !ZK_ISSTATE(ZK_STATE_MACROINPUT) && !_zk_pushed_input_available() &&
             _zk_input_queued(_zk_keyseq_timeout > 0 ? _zk_keyseq_timeout * 1000 : 0) == 0))
          return _zk_dispatch(ANYOTHERKEY, sub);
      }
      _zk_add_executing_keyseq(key);
      // Must be set before the next key is read, since _zk_subseq_result finds the fallback
      // through this variable.
      _zk_dispatching_keymap = sub;
      // The prefix has a command of its own and no further key came in time, so that command runs
      // now. Without a timeout or a fallback the read below simply waits.
      if (_zk_keyseq_timeout > 0 && zk_pending_input == 0 && !ZK_ISSTATE(ZK_STATE_MACROINPUT) &&
          !_zk_pushed_input_available() && slot_bound(sub[ANYOTHERKEY]) &&
          _zk_input_queued(_zk_keyseq_timeout * 1000) == 0)
        return _zk_subseq_result(-2, map, key, got_subseq);
      int newkey = _zk_subseq_getchar(key);
      if (newkey < 0) _zk_abort_internal();
      // The flag accumulates on the way down: once one level has a fallback, the deeper levels
      // know their keys must be returned.
      r = _zk_dispatch_subseq(newkey, sub, got_subseq || slot_bound(map[ANYOTHERKEY]));
      return _zk_subseq_result(r, map, key, got_subseq);
    }
    case ISMACR:
      // Replays a copy, so that rebinding this key from within the macro does not change the text
      // being read.
      if (map[key].macro) _zk_with_macro_input(_zk_savestring(map[key].macro));
      break;
  }
  return r;
}

// ---------------------------------------------------------------- reading a line

int zk_set_prompt(const char *prompt) {
  // The old prompt is released before the new one is copied, so the argument must not point into
  // zk_prompt itself.
  zk_free(zk_prompt);
  zk_prompt = prompt ? _zk_savestring(prompt) : nullptr;
  zk_display_prompt = zk_prompt ? zk_prompt : const_cast<char *>("");
  zk_visible_prompt_length = zk_expand_prompt(zk_prompt);
  return 0;
}

// Binds the cursor keys in both forms terminals send, ESC [ and ESC O, plus some modified keys.
// Sequences that are already bound are left alone.
static void bind_arrow_keys_internal(zk_keymap map) {
  static const struct {
    const char *seq;
    zk_command_func_t func;
  } keys[] = {
      {"\033[A", zk_previous_history}, {"\033[B", zk_next_history},     {"\033[C", zk_forward_char},
      {"\033[D", zk_backward_char},    {"\033[H", zk_beginning_of_line}, {"\033[F", zk_end_of_line},
      {"\033OA", zk_previous_history}, {"\033OB", zk_next_history},     {"\033OC", zk_forward_char},
      {"\033OD", zk_backward_char},    {"\033OH", zk_beginning_of_line}, {"\033OF", zk_end_of_line},
      {"\033[1;5C", zk_forward_word},  {"\033[1;3C", zk_forward_word},  {"\033[1;5D", zk_backward_word},
      {"\033[1;3D", zk_backward_word}, {"\033[3;5~", zk_kill_word},
  };
  for (auto &k : keys) zk_bind_keyseq_if_unbound_in_map(k.seq, k.func, map);
}

// One-time set-up, where the order matters: keymaps exist before anything binds into them, and the
// locale sets its defaults before the init file is read, so the file can override them.
static void first_initialize() {
  ZK_SETSTATE(ZK_STATE_INITIALIZING);
  _zk_init_default_keymaps();
  if (!zk_instream) zk_instream = stdin;
  if (!zk_outstream) zk_outstream = stdout;
  _zk_init_line_state();
  if (!zk_terminal_name) {
    const std::string *t = sh_get_env_value("TERM");
    static std::string term_copy;
    if (t) {
      term_copy = *t;
      zk_terminal_name = term_copy.c_str();
    }
  }
  _zk_init_terminal_io(zk_terminal_name);
  if (_zk_bind_stty_chars) zk_tty_set_default_bindings(_zk_keymap);
  zk_initialize_funmap();
  _zk_init_locale();
  _zk_set_localevars(_zk_current_locale.c_str(), 0);
  zk_read_init_file(nullptr);
  if (_zk_horizontal_scroll_mode && _zk_term_autowrap) {
    // Keeps the last column unused so that the terminal does not wrap. On 80 by 24 the width
    // becomes 79 and the total drops from 1920 to 1896, which is 79 times 24.
    _zk_screenwidth--;
    _zk_screenchars -= _zk_screenheight;
  }
  zk_set_keymap_from_edit_mode();
  // Runs after the init file so that a user's own binding for these sequences wins.
  bind_arrow_keys_internal(plome_standard_keymap);
  bind_arrow_keys_internal(vi_movement_keymap);
  bind_arrow_keys_internal(vi_insertion_keymap);
  if (vi_movement_keymap[ESC].type == ISKMAP) zk_bind_keyseq_in_map("\033", nullptr, vi_movement_keymap);
  zk_bind_keyseq_if_unbound_in_map("\033[200~", zk_bracketed_paste_begin, plome_standard_keymap);
  zk_bind_keyseq_if_unbound_in_map("\033[200~", zk_bracketed_paste_begin, vi_insertion_keymap);
  if (!zk_completer_word_break_characters) zk_completer_word_break_characters = zk_basic_word_break_characters;
  _zk_init_executing_keyseq();
  ZK_UNSETSTATE(ZK_STATE_INITIALIZING);
  ZK_SETSTATE(ZK_STATE_INITIALIZED);
  zk_initialized++;
}

// Called before each line. The first call does the full set-up; later ones only look for a changed
// locale and then reset the state that belongs to a single line.
int zk_initialize() {
  if (!zk_initialized) {
    first_initialize();
  } else {
    std::string old = _zk_current_locale;
    _zk_init_locale();
    // Forced here, unlike in the first set-up, so a change back to the C locale also switches the
    // eight-bit flags off again.
    if (old != _zk_current_locale) _zk_set_localevars(_zk_current_locale.c_str(), 1);
  }
  // LS_COLORS may have changed since the last line.
  if (_zk_colored_stats || _zk_colored_completion_prefix) _zk_parse_colors();
  _zk_init_line_state();
  zk_done = 0;
  ZK_UNSETSTATE(ZK_STATE_DONE | ZK_STATE_TIMEOUT | ZK_STATE_EOF);
  _zk_start_using_history();
  zk_reset_line_state();
  zk_last_func = nullptr;
  _zk_reenable_init_parsing();
  _zk_timeout_init();
  if (zk_editing_mode == 0) _zk_vi_initialize_line();
  zk_insert_mode = 1;
  return 0;
}

static void zelkor_internal_setup() {
  // Fixes the streams for this line; the hooks and the drawing below already use them.
  _zk_in_stream = zk_instream;
  _zk_out_stream = zk_outstream;
  if (_zk_enable_meta && terminal_prepped) _zk_enable_meta_key();
  if (zk_startup_hook) zk_startup_hook();
  if (_zk_internal_startup_hook) _zk_internal_startup_hook();
  zk_deactivate_mark();
  if (zk_editing_mode == 0) {
    zk_vi_insertion_mode(1, 'i');
  } else if (_zk_show_mode_in_prompt) {
    _zk_reset_prompt();
  }
  // With echo off and the standard display in use, only the prompt is written and the line itself
  // is not drawn. A host with its own redisplay function still has it called.
  if (_zk_echoing_p == 0 && zk_redisplay_function == zk_redisplay) {
    if (zk_prompt && !zk_already_prompted) {
      std::string stripped = _zk_strip_prompt(zk_prompt);
      std::fwrite(stripped.data(), 1, stripped.size(), _zk_out_stream);
      std::fflush(_zk_out_stream);
    }
  } else {
    // If the host has printed the prompt already, the display code is only told so, which avoids
    // printing it twice.
    if (zk_prompt && zk_already_prompted)
      zk_on_new_line_with_prompt();
    else
      zk_on_new_line();
    zk_redisplay_function();
  }
  if (zk_pre_input_hook) zk_pre_input_hook();
  zk_check_signals();
}

void _zk_internal_char_cleanup() {
  // A command sets this flag to keep the region active. It is used up here, so the region lasts
  // only until the next command unless that one sets it again.
  if (_zk_keep_mark_active)
    _zk_keep_mark_active = 0;
  else
    zk_deactivate_mark();
  if (zk_editing_mode == 0 && _zk_keymap == vi_movement_keymap && zk_end > 0 && zk_point >= zk_end)
    zk_point = _zk_prev_char(zk_end);
  if (zk_num_chars_to_read && zk_end >= zk_num_chars_to_read) {
    // Draws the final character before the line is accepted on reaching the requested length.
    zk_redisplay_function();
    zk_accept_line(1, '\n');
  }
  if (!zk_done) zk_redisplay_function();
  if (zk_erase_empty_line && zk_done && zk_last_func == zk_accept_line && zk_point == 0 && zk_end == 0)
    _zk_erase_entire_line();
}

// Reads one key and runs its command. Returns 1 when input ends without a line, else 0; an
// accepted line shows as 0 with zk_done set.
static int zelkor_internal_char() {
  // Compared after the command has run: an unchanged value is reset to 0. A command that wants to
  // count as a kill must therefore alter the value, not just store the same one again.
  int lk = _zk_last_command_was_kill;
  previous_key = -1;
  try {
    // With pending input the count and the key sequence so far belong to the command still being
    // built, so they are kept.
    if (zk_pending_input == 0) {
      _zk_reset_argument();
      _zk_init_executing_keyseq();
    }
    ZK_SETSTATE(ZK_STATE_READCMD);
    int c = zk_read_key();
    ZK_UNSETSTATE(ZK_STATE_READCMD);
    if (c == -2) {
      ZK_SETSTATE(ZK_STATE_DONE);
      zk_done = 1;
      return 1;
    }
    if (c == EOF && zk_end) {
      if (zk_pending_signal()) {
        zk_check_signals();
        if (zk_signal_event_hook) zk_signal_event_hook();
      }
      if (terminal_prepped) {
        // Emptying the line makes zk_end 0 while c is still EOF, so the test below then ends the
        // input.
        _zk_init_line_state();  // the partial line is not returned
      } else {
        // Input that is not from a prepared terminal may lack a final newline; treating EOF as one
        // lets its last line be returned.
        c = NEWLINE;
      }
    }
    if (((c == _zk_eof_char && previous_key != c) || c == EOF) && zk_end == 0) {
      ZK_SETSTATE(ZK_STATE_DONE);
      zk_done = 1;
      return 1;
    }
    previous_key = c;
    // The cast keeps the key between 0 and 255, as the keymap index requires.
    _zk_dispatch(static_cast<unsigned char>(c), _zk_keymap);
    zk_check_signals();
    if (_zk_command_to_execute) {
      // Copied and cleared before it runs, so the command can queue another one.
      _zk_pending_command cmd = *_zk_command_to_execute;
      _zk_command_to_execute = nullptr;
      zk_redisplay_function();
      zk_executing_keymap = cmd.map;
      zk_executing_key = cmd.key;
      ZK_SETSTATE(ZK_STATE_DISPATCHING);
      zk_dispatching = 1;
      cmd.func(cmd.count, cmd.key);
      zk_dispatching = 0;
      ZK_UNSETSTATE(ZK_STATE_DISPATCHING);
    }
    if (zk_pending_input == 0 && lk == _zk_last_command_was_kill) _zk_last_command_was_kill = 0;
    _zk_internal_char_cleanup();
    return 0;
  } catch (const zk_abort_jump &) {
    // The throw skipped the code that clears these marks, so they are cleared here before the next
    // key is read.
    ZK_UNSETSTATE(ZK_STATE_READCMD | ZK_STATE_DISPATCHING | ZK_STATE_MOREINPUT | ZK_STATE_METANEXT |
                  ZK_STATE_NUMERICARG);
    zk_dispatching = 0;
    zk_redisplay_function();
    // After a timeout the line ends as if input had finished; any other abort returns 0 and the
    // loop reads on.
    if (ZK_ISSTATE(ZK_STATE_TIMEOUT)) {
      ZK_SETSTATE(ZK_STATE_DONE);
      zk_done = 1;
      return 1;
    }
    return 0;
  }
}

// Finishes a line: restores an edited history entry, frees the undo records and returns the text,
// or nullopt at end of input.
static std::optional<std::string> zelkor_internal_teardown(int eof) {
  zk_check_signals();
  if (eof) ZK_SETSTATE(ZK_STATE_EOF);
  history_entry *entry = current_history();
  if (entry && entry->data && zk_undo_list) {
    // The recalled line was edited: keep the text, put the entry back as it was.
    char *temp = _zk_savestring(the_line);
    // Undoing the edits leaves the recalled text in the_line, and that is what the entry gets
    // back; the edited text waits in temp. The entry is stored with null data, so it no longer
    // refers to the undo list freed below.
    zk_revert_line(1, 0);
    history_entry_ptr old = replace_history_entry(where_history(), the_line, nullptr);
    if (old) free_history_entry(std::move(old));
    std::strcpy(the_line, "");
    zk_end = zk_point = 0;
    zk_insert_text(temp);  // recorded, then freed below
    std::free(temp);
  }
  if (_zk_revert_all_at_newline) _zk_revert_all_lines();
  zk_free_undo_list();
  if (meta_on_sent) _zk_disable_meta_key();
  meta_on_sent = false;
  _zk_set_insert_mode(1, 0);
  if (eof) return std::nullopt;
  // Built from zk_end, so a NUL inside the line does not cut it short.
  return std::string(the_line, zk_end);
}

// Returns the line without a newline, or nullopt at end of input. An empty line is an empty
// string, so the two can be told apart.
std::optional<std::string> zelkor(const char *prompt) {
  // End of input is already known, so return before printing a prompt or changing the terminal.
  if (zk_pending_input == EOF) {
    zk_clear_pending_input();
    return std::nullopt;
  }
  zk_set_prompt(prompt);
  // Has to come before the terminal is prepared, because it sets _zk_meta_flag from the locale.
  zk_initialize();
  if (zk_prep_term_function) zk_prep_term_function(_zk_meta_flag);
  zk_set_signals();
  // A jump out of a hook must not leave the terminal in editing mode.
  struct terminal_guard {
    // Cleared on the normal path, which does the same clean-up itself; the destructor acts only
    // when an exception leaves this function.
    bool active = true;
    ~terminal_guard() {
      if (!active) return;
      if (zk_deprep_term_function) zk_deprep_term_function();
      zk_clear_signals();
      forget_working_streams();
    }
  } guard;
  zelkor_internal_setup();
  // If a hook sets zk_done during set-up, the loop never runs and this value makes the call report
  // end of input.
  int eof = 1;
  while (!zk_done) eof = zelkor_internal_char();
  zk_eof_found = eof;
  std::optional<std::string> value = zelkor_internal_teardown(eof);
  guard.active = false;
  if (zk_deprep_term_function) zk_deprep_term_function();
  zk_clear_signals();
  forget_working_streams();
  return value;
}

// ---------------------------------------------------------------- state snapshots

int zk_save_state(saved_editor_state *sp) {
  // Saves pointers, not contents. A nested use must install its own line buffer, prompt and key
  // sequence before editing, or it will change the saved ones.
  if (!sp) return -1;
  sp->point = zk_point;
  sp->end = zk_end;
  sp->mark = zk_mark;
  sp->buflen = zk_line_buffer_len;
  sp->buffer = zk_line_buffer;
  sp->ul = zk_undo_list;
  sp->prompt = zk_prompt;
  sp->rlstate = zk_zelkor_state;
  sp->done = zk_done;
  sp->kmap = _zk_keymap;
  sp->lastfunc = zk_last_func;
  sp->insmode = zk_insert_mode;
  sp->edmode = zk_editing_mode;
  sp->kseq = zk_executing_keyseq;
  sp->kseqlen = zk_key_sequence_length;
  sp->pendingin = zk_pending_input;
  sp->inf = zk_instream;
  sp->outf = zk_outstream;
  sp->macro = zk_executing_macro;
  sp->catchsigs = zk_catch_signals;
  sp->catchsigwinch = zk_catch_sigwinch;
  sp->word_break_chars = zk_completer_word_break_characters;
  return 0;
}

int zk_restore_state(saved_editor_state *sp) {
  if (!sp) return -1;
  zk_point = sp->point;
  zk_end = sp->end;
  zk_mark = sp->mark;
  zk_line_buffer = sp->buffer;
  zk_line_buffer_len = sp->buflen;
  // the_line is not part of the snapshot and has to be pointed at the restored buffer.
  _zk_set_the_line();
  zk_undo_list = sp->ul;
  zk_prompt = sp->prompt;
  zk_zelkor_state = sp->rlstate;
  zk_done = sp->done;
  _zk_keymap = sp->kmap;
  zk_last_func = sp->lastfunc;
  zk_insert_mode = sp->insmode;
  zk_editing_mode = sp->edmode;
  zk_executing_keyseq = sp->kseq;
  zk_key_sequence_length = sp->kseqlen;
  zk_pending_input = sp->pendingin;
  zk_instream = sp->inf;
  zk_outstream = sp->outf;
  zk_executing_macro = sp->macro;
  zk_catch_signals = sp->catchsigs;
  zk_catch_sigwinch = sp->catchsigwinch;
  zk_completer_word_break_characters = sp->word_break_chars;
  return 0;
}

// ---------------------------------------------------------------- callback interface

int zk_persistent_signal_handlers = 0;
// Null means no handler is installed; a handler may clear it by removing itself while it runs.
static zk_vcpfunc_t zk_linefunc = nullptr;
// True while the terminal is prepared for callback reading, so that preparing and restoring stay
// paired.
static bool in_handler = false;

// Starts the next line. Terminal and persistent signal handlers are set up only if they are not
// already in place, but the line state and prompt are renewed on each call.
static void _zk_callback_newline() {
  zk_initialize();
  if (!in_handler) {
    in_handler = true;
    if (zk_prep_term_function) zk_prep_term_function(_zk_meta_flag);
    if (zk_persistent_signal_handlers) zk_set_signals();
  }
  zelkor_internal_setup();
}

void zk_callback_handler_install(const char *prompt, zk_vcpfunc_t linefunc) {
  zk_set_prompt(prompt);
  ZK_SETSTATE(ZK_STATE_CALLBACK);
  zk_linefunc = linefunc;
  _zk_callback_newline();
}

// The host calls this when input is ready. It handles one key plus those already taken from the
// stream, and calls the handler once a line is complete. Calling it without a handler aborts the
// process.
void zk_callback_read_char() {
  if (!zk_linefunc) {
    _zk_errmsg("zelkor_callback_read_char() called with no handler!");
    std::abort();
  }
  // Unless the host asked for persistent handlers, signals are caught only during this call and
  // given back at its end.
  if (!zk_persistent_signal_handlers) zk_set_signals();
  do {
    int eof = zelkor_internal_char();
    if (eof) {
      zk_eof_found = 1;
      ZK_SETSTATE(ZK_STATE_EOF);
    }
    if (zk_done) {
      std::optional<std::string> line = zelkor_internal_teardown(eof);
      // The terminal is back to normal before the handler runs, so the handler can print or start
      // programs as usual.
      if (zk_deprep_term_function) zk_deprep_term_function();
      zk_clear_signals();
      in_handler = false;
      // The handler receives a malloc copy that is its own to free, or null at end of input.
      char *text = line ? _zk_savestring(line->c_str()) : nullptr;
      zk_linefunc(text);
      if (zk_line_buffer[0]) _zk_init_line_state();
      if (in_handler) in_handler = false;
      // Starts another line with the same prompt unless the handler removed itself.
      if (zk_linefunc) _zk_callback_newline();
      break;
    }
  } while (zk_pending_input || _zk_pushed_input_available() || ZK_ISSTATE(ZK_STATE_MACROINPUT));
  if (!zk_persistent_signal_handlers) zk_clear_signals();
  forget_working_streams();
}

void zk_callback_handler_remove() {
  zk_linefunc = nullptr;
  ZK_UNSETSTATE(ZK_STATE_CALLBACK);
  // The terminal is restored only if it is still prepared; when called from inside the handler
  // that has already been done.
  if (in_handler) {
    in_handler = false;
    if (zk_deprep_term_function) zk_deprep_term_function();
    zk_clear_signals();
  }
}

// Drops the marks of searches, counts and key sequences that a signal cut short, so the next key
// starts a fresh command. It does nothing outside callback use.
void zk_callback_sigcleanup() {
  if (!ZK_ISSTATE(ZK_STATE_CALLBACK)) return;
  ZK_UNSETSTATE(ZK_STATE_ISEARCH | ZK_STATE_NSEARCH | ZK_STATE_VIMOTION | ZK_STATE_NUMERICARG |
                ZK_STATE_MULTIKEY | ZK_STATE_CHARSEARCH);
}
