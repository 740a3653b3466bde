// Input sources, the current input line, pushed strings and here-document
// lines.
#include "core/input.h"

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

#include "builtins/builtins.h"
#include "builtins/set.h"
#include "core/alias.h"
#include "core/bufstream.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/prompt.h"
#include "core/shell.h"
#include "core/support/tty.h"
#include "exec/execute_cmd.h"
#include "exec/jobs.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/quote.h"
#include "core/quoting_bytes.h"
#include "editing/histpolicy.h"
#include "editing/lineedit/zelkor.h"
#include "editing/shellglue.h"
#include "editing/history/histexpand.h"

// Turns several kinds of input into one stream of characters for the parser. The getter and
// ungetter in vesk_input deliver raw bytes; read_input_line gathers them into shell_input_line,
// and shell_getc hands that line out by index. Two stacks allow nesting: stream_list suspends
// whole sources, while pushed_string_list suspends a partly read line so that alias text can be
// read in its place. Here-document lines bypass the current line, since read_secondary_line takes
// them straight from the source. The line, its index, length, terminator and property table
// describe one state, so code that replaces the line must update the others with it.
input_source vesk_input;

std::string shell_input_line;
std::size_t shell_input_line_index = 0;
// Length without the newline that read_input_line puts at the end: for "ls\n" it is 2 while size()
// is 3. For pushed text it is the full size.
std::size_t shell_input_line_len = 0;
// EOF when the source ended before giving a single byte for this line, otherwise 0.
int shell_input_line_terminator = 0;
// One entry per byte: 1 for a byte that is a character by itself, 0 for a byte of a multibyte
// character. An empty table stands for all 1.
std::vector<char> shell_input_line_property;
int line_number = 0;
int current_command_line_count = 0;
// A character given back when the line had no position to step back to. shell_getc returns it
// before anything else; 0 means there is none.
int eol_ungetc_lookahead = 0;
// Nonzero while the last byte handed out was a backslash not itself escaped by the one before it.
int unquoted_backslash = 0;
// The innermost level is at the back; each holds the line state to resume when its text is used
// up.
std::vector<pushed_string> pushed_string_list;

namespace {

// One saved input source.
struct pushed_stream {
  input_source saved;
  int line = 0;
  buffered_stream *bstream = nullptr;  // detached from its descriptor
};
std::vector<pushed_stream> stream_list;


// The byte at i of the current line, NUL past its end.
inline unsigned char line_byte(std::size_t i) {
  return i < shell_input_line.size() ? static_cast<unsigned char>(shell_input_line[i]) : 0;
}

// Strings and buffered scripts do not prompt, even in an interactive shell.
inline bool should_prompt() {
  return interactive && (vesk_input.type == st_stdin || vesk_input.type == st_stream);
}

// The terminal source: lines from the line editor.
std::string current_zelkor_line;
bool have_zelkor_line = false;
std::size_t current_zelkor_line_index = 0;

// Serves the edited line byte by byte and calls the editor again only when that line is used up.
int yy_zelkor_get() {
  while (!have_zelkor_line || current_zelkor_line_index >= current_zelkor_line.size()) {
    have_zelkor_line = false;
    if (job_control) give_terminal_to(shell_pgrp, 0);
    // The editor is interrupted by SIGINT while it waits for a line.
    SigHandler old_sigint = nullptr;
    // An ignored SIGINT stays ignored: installing the handler here would make the shell react to
    // it.
    const bool catch_sigint = !signal_is_ignored(SIGINT);
    if (catch_sigint) old_sigint = set_signal_handler(SIGINT, sigint_sighandler);
    sh_unset_nodelay_mode(fileno(stdin));
    if (!vesk_zelkor_initialized) initialize_zelkor();
    auto line = zelkor(current_zelkor_prompt.c_str());
    CHECK_TERMSIG();
    if (catch_sigint) set_signal_handler(SIGINT, old_sigint);
    // have_zelkor_line is still false here, so a later call asks the editor again instead of
    // repeating the end of input.
    if (!line) return EOF;
    current_zelkor_line = std::move(*line);
    // The editor's line gets the newline that read_input_line stops at. It also makes an empty
    // line one byte long, so the loop ends and the empty line is delivered.
    current_zelkor_line.push_back('\n');
    current_zelkor_line_index = 0;
    have_zelkor_line = true;
  }
  return static_cast<unsigned char>(current_zelkor_line[current_zelkor_line_index++]);
}

int yy_zelkor_unget(int c) {
  // Puts c itself into the buffer, so the next read returns c even if another byte stood there. At
  // index 0 nothing is given back.
  if (have_zelkor_line && current_zelkor_line_index > 0) current_zelkor_line[--current_zelkor_line_index] = static_cast<char>(c);
  return c;
}

int yy_string_get() {
  const char *p = vesk_input.location.string;
  // The pointer stays on the NUL, so repeated calls keep returning EOF.
  if (!p || !*p) return EOF;
  vesk_input.location.string = p + 1;
  return static_cast<unsigned char>(*p);
}

int yy_string_unget(int c) {
  // Only moves the pointer: the next read returns the string's own byte, not c. A byte must have
  // been read before, or the pointer would leave the string.
  if (vesk_input.location.string) vesk_input.location.string--;
  return c;
}

int yy_stream_get() {
  if (!vesk_input.location.file) return EOF;
  return getc_with_restart(vesk_input.location.file);
}

int yy_stream_unget(int c) { return ungetc_with_restart(c, vesk_input.location.file); }

}  // namespace

// ---------------------------------------------------------------- sources

int return_EOF() { return EOF; }

void initialize_vesk_input() {
  vesk_input = input_source{};
}

void init_yy_io(sh_cget_func_t get, sh_cunget_func_t unget, int type, const char *name,
                input_location loc) {
  // The name is copied, so the caller's buffer may go away afterwards. The location holds plain
  // pointers: a string source must stay alive as long as it is read.
  vesk_input.name = name ? std::optional<std::string>(name) : std::nullopt;
  vesk_input.type = type;
  vesk_input.location = loc;
  vesk_input.getter = get;
  vesk_input.ungetter = unget;
}

void with_input_from_stdin() {
  // A terminal source that is already current or suspended is left alone; pop_stream brings a
  // suspended one back.
  if (vesk_input.type == st_stdin || stream_on_stack(st_stdin)) return;
  input_location loc{};
  loc.string = "";
  init_yy_io(yy_zelkor_get, yy_zelkor_unget, st_stdin, "zelkor stdin", loc);
}

void with_input_from_stream(FILE *stream, const char *name) {
  input_location loc{};
  loc.file = stream;
  init_yy_io(yy_stream_get, yy_stream_unget, st_stream, name, loc);
}

void with_input_from_string(const char *string, const char *name) {
  input_location loc{};
  loc.string = string;
  init_yy_io(yy_string_get, yy_string_unget, st_string, name, loc);
}

const char *yy_input_name() { return vesk_input.name ? vesk_input.name->c_str() : "stdin"; }

int yy_getc() { return vesk_input.getter ? vesk_input.getter() : EOF; }

int yy_ungetc(int c) { return vesk_input.ungetter ? vesk_input.ungetter(c) : EOF; }

// ---------------------------------------------------------------- stream stack

void push_stream(int reset_lineno) {
  pushed_stream saver;
  // The source is copied, not cleared: apart from the name, vesk_input keeps its old values until
  // the caller installs a new source.
  saver.saved = vesk_input;
  // The buffer is detached along with its unread bytes, so a nested source on the same descriptor
  // cannot disturb it. pop_stream attaches it again.
  if (vesk_input.type == st_bstream && vesk_input.location.buffered_fd >= 0)
    saver.bstream = set_buffered_stream(vesk_input.location.buffered_fd, nullptr);
  saver.line = line_number;
  vesk_input.name.reset();
  stream_list.push_back(std::move(saver));
  EOF_Reached = 0;
  if (reset_lineno) line_number = 0;
}

void pop_stream() {
  // With nothing left to resume, the end of this source is the end of all input.
  if (stream_list.empty()) {
    EOF_Reached = 1;
    return;
  }
  pushed_stream saver = std::move(stream_list.back());
  stream_list.pop_back();
  EOF_Reached = 0;
  // Points into saver, which outlives the call below; init_yy_io makes its own copy.
  const char *name = saver.saved.name ? saver.saved.name->c_str() : nullptr;
  init_yy_io(saver.saved.getter, saver.saved.ungetter, saver.saved.type, name, saver.saved.location);
  if (vesk_input.type == st_bstream && vesk_input.location.buffered_fd >= 0) {
    // The script's descriptor was moved while this source was suspended, so both the location and
    // the detached buffer must take the new number before the buffer is attached.
    if (vesk_input_fd_changed) {
      vesk_input_fd_changed = 0;
      if (default_buffered_input >= 0) {
        vesk_input.location.buffered_fd = default_buffered_input;
        if (saver.bstream) saver.bstream->b_fd = default_buffered_input;
        sh_setclexec(default_buffered_input);
      }
    }
    // A buffer that a nested source left on this descriptor is freed, unless it is the very one
    // being restored.
    buffered_stream *old = set_buffered_stream(vesk_input.location.buffered_fd, saver.bstream);
    if (old && old != saver.bstream) free_buffered_stream(old);
  }
  line_number = saver.line;
}

int stream_on_stack(int type) {
  // Looks only at suspended sources; the current one in vesk_input is not counted.
  for (const pushed_stream &s : stream_list)
    if (s.saved.type == type) return 1;
  return 0;
}

// ---------------------------------------------------------------- pushed strings

void push_string(std::string text, int expand_next, alias_entry *ap) {
  pushed_string temp;
  temp.expand_alias = expand_next;
  temp.expander = ap;
  temp.flags = ap ? PSH_ALIAS : 0;
  // This must come before the new text is installed, because it moves the current line out and
  // clears the globals. With "ll /tmp" read up to index 2 and "ls -l" pushed, reading goes through
  // "ls -l" and then resumes at " /tmp".
  save_input_line_state(temp.saved);
  // The mark stays on the alias until its level is popped or freed.
  if (ap) ap->flags |= AL_BEINGEXPANDED;
  pushed_string_list.push_back(std::move(temp));
  shell_input_line = std::move(text);
  shell_input_line_len = shell_input_line.size();
  shell_input_line_index = 0;
  // The end of pushed text must not look like the end of input; the outer line's own terminator
  // returns with pop_string.
  shell_input_line_terminator = 0;
  set_line_mbstate();
}

void pop_string() {
  if (pushed_string_list.empty()) return;
  pushed_string t = std::move(pushed_string_list.back());
  pushed_string_list.pop_back();
  shell_input_line = std::move(t.saved.line);
  shell_input_line_index = t.saved.index;
  shell_input_line_len = t.saved.len;
  shell_input_line_property = std::move(t.saved.property);
  shell_input_line_terminator = t.saved.terminator;
  // Restores the choice made at the push: whether the word after the alias may be expanded as an
  // alias too.
  if (t.expand_alias)
    parser_state |= PST_ALEXPNEXT;
  else
    parser_state &= ~PST_ALEXPNEXT;
  if (t.expander) t.expander->flags &= ~AL_BEINGEXPANDED;
  set_line_mbstate();
}

void free_string_list() {
  // Unlike pop_string, this drops the saved lines without restoring them and leaves the current
  // line as it is. The alias marks must still be cleared, or those aliases would stay marked as
  // being expanded.
  while (!pushed_string_list.empty()) {
    pushed_string &t = pushed_string_list.back();
    if (t.expander) t.expander->flags &= ~AL_BEINGEXPANDED;
    pushed_string_list.pop_back();
  }
}

void free_pushed_string_input() { free_string_list(); }

int parser_expanding_alias() {
  // Judges by the innermost level alone, so a marker from parser_save_alias hides an alias below
  // it.
  return !pushed_string_list.empty() && pushed_string_list.back().expander != nullptr;
}

void parser_save_alias() {
  pushed_string temp;
  // shell_getc neither pops a level with this flag nor adds a space at its end, so reading cannot
  // fall through to the levels below.
  temp.flags = PSH_SOURCE;
  // The marker keeps the current line as it is: only its position in the
  // stack matters.
  temp.saved.line = shell_input_line;
  temp.saved.index = shell_input_line_index;
  temp.saved.len = shell_input_line_len;
  temp.saved.property = shell_input_line_property;
  temp.saved.terminator = shell_input_line_terminator;
  temp.expand_alias = (parser_state & PST_ALEXPNEXT) != 0;
  pushed_string_list.push_back(std::move(temp));
}

void parser_restore_alias() {
  // Pops whatever level is innermost, so anything pushed after the matching parser_save_alias must
  // be gone by now. The line returns to the state copied at the save.
  if (!pushed_string_list.empty()) pop_string();
}

void clear_string_list_expander(alias_entry *ap) {
  // Afterwards no level refers to ap, so popping or freeing does not touch its flags and the entry
  // can be destroyed while its text is still being read.
  for (pushed_string &t : pushed_string_list)
    if (t.expander == ap) t.expander = nullptr;
}


// ---------------------------------------------------------------- line state

namespace {
// No byte of s has its high bit set (eight bytes at a time).
bool all_ascii(const std::string &s) {
  const char *p = s.data();
  std::size_t n = s.size();
  // Collects the OR of all bytes; a high bit set anywhere survives to the single test at the end.
  std::uint64_t acc = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    acc |= w;
  }
  // The last 0 to 7 bytes land in the lowest byte of acc, which the mask tests too. A line of 11
  // bytes takes one word and three single steps.
  for (; n; p++, n--) acc |= static_cast<unsigned char>(*p);
  return (acc & 0x8080808080808080ULL) == 0;
}
}  // namespace

void set_line_mbstate() {
  const std::size_t len = shell_input_line.size();
  // An empty line leaves the table as it was.
  if (len == 0) return;
  // Gives back the memory of a very long line once lines are short again.
  if (shell_input_line_property.capacity() >= 32768 && len < 16384)
    std::vector<char>().swap(shell_input_line_property);
  // In a single-byte locale every byte is a whole character: no table (a
  // missing entry reads as 1).
  if (locale_mb_cur_max <= 1) {
    shell_input_line_property.clear();
    return;
  }
  // Neither does a line of ASCII bytes in UTF-8.
  if (locale_utf8locale) {
    if (all_ascii(shell_input_line)) {
      shell_input_line_property.clear();
      return;
    }
  }
  // One entry more than the line has bytes, for the end byte that read_input_line may append.
  shell_input_line_property.assign(len + 1, 1);
  std::mbstate_t state{}, prev{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < len; i++) {
    unsigned char c = static_cast<unsigned char>(shell_input_line[i]);
    // At the start of a character such a byte is complete by itself and keeps its 1 without a call
    // to mbrlen.
    if (i == start && (c < 0x80 && (locale_utf8locale || is_basic(c)))) {
      start = i + 1;
      continue;
    }
    prev = state;
    // Measures from the start of the character through byte i, so the count grows until the
    // character is complete. For "aé" in UTF-8, byte 1 alone is incomplete and gets 0, bytes 1 and
    // 2 together give 2 and byte 2 gets 0: the table is 1, 0, 0, 1.
    std::size_t r = std::mbrlen(shell_input_line.data() + start, i - start + 1, &state);
    // An invalid sequence makes only its first byte a character of its own; scanning restarts at
    // the byte after it with a fresh state.
    if (r == static_cast<std::size_t>(-1)) {
      state = prev;
      shell_input_line_property[start] = 1;
      i = start;
      start = i + 1;
      state = std::mbstate_t{};
    } else if (r == static_cast<std::size_t>(-2)) {
      // The state is put back because the next round passes the same leading bytes again.
      shell_input_line_property[i] = 0;
      state = prev;
    } else if (r == 0) {
      break;
    } else if (r == 1) {
      start = i + 1;
    } else {
      shell_input_line_property[i] = 0;
      start = i + 1;
    }
  }
}

void save_input_line_state(input_line_state &state) {
  state.line = std::move(shell_input_line);
  state.index = shell_input_line_index;
  state.len = shell_input_line_len;
  state.property = std::move(shell_input_line_property);
  state.terminator = shell_input_line_terminator;
  // A moved-from string has no guaranteed content, so the globals are emptied explicitly.
  shell_input_line.clear();
  shell_input_line_property.clear();
  shell_input_line_index = shell_input_line_len = 0;
  shell_input_line_terminator = 0;
}

void restore_input_line_state(input_line_state &state) {
  shell_input_line = std::move(state.line);
  shell_input_line_index = state.index;
  shell_input_line_len = state.len;
  shell_input_line_property = std::move(state.property);
  shell_input_line_terminator = state.terminator;
  set_line_mbstate();
}

void clear_shell_input_line() {
  shell_input_line.clear();
  shell_input_line_index = 0;
  shell_input_line_len = 0;
}

std::string parser_remaining_input() {
  // The rest is copied and the index does not move; a newline at the end of the line is included.
  if (shell_input_line_index >= shell_input_line.size()) return std::string();
  return shell_input_line.substr(shell_input_line_index);
}

int parser_will_prompt() {
  // True when the next yy_zelkor_get would have to open the editor.
  return !have_zelkor_line || current_zelkor_line_index >= current_zelkor_line.size();
}

void rewind_input_string() {
  // Only a line read from the string can be given back (so the byte before
  // the position belongs to the string).
  if (vesk_input.type != st_string || !vesk_input.location.string || shell_input_line.empty()) return;
  // Counts the unread bytes. For the string "foo bar\nbaz" with the line read up to index 4, that
  // is 7 - 4 = 3, plus 1 for the newline: the pointer goes from 8 back to 4, onto "bar".
  std::size_t xchars = shell_input_line_len > shell_input_line_index ? shell_input_line_len - shell_input_line_index : 0;
  // The line's own newline was read from the string but is not in the line.
  if (vesk_input.location.string[-1] == '\n') xchars++;
  vesk_input.location.string -= xchars;
}

// ---------------------------------------------------------------- characters

static void check_input_signals() {
  QUIT();
  if (sigwinch_received) {
    // Cleared before the size is fetched, so a signal arriving meanwhile is noticed next time.
    sigwinch_received = 0;
    get_new_window_size(0, nullptr, nullptr);
  }
}

// Reads the next line into shell_input_line.  Returns false when history
// handling consumed the line and another must be read.
static bool read_input_line(int remove_quoted_newline) {
  if (shell_input_line.capacity() > 32767) std::string().swap(shell_input_line);
  bool last_was_backslash = false;
  QUIT();
  shell_input_line.clear();
  shell_input_line_terminator = 0;

  if (!interactive || vesk_input.type == st_stdin || vesk_input.type == st_stream) notify_and_cleanup();

  // With line editing on a terminal nothing is printed here, because the editor is given the
  // prompt and shows it.
  if (interactive && (vesk_input.type == st_stream || (vesk_input.type == st_stdin && no_line_editing)))
    print_prompt();
  // The end-of-file mark of a stdio stream is sticky; left set, it could make later reads report
  // the end again.
  if (vesk_input.type == st_stream) clearerr(stdin);

  int c = EOF;
  // The line's newline is already in shell_input_line (whole lines from the
  // buffer come with it); it is taken off while something below needs the
  // line without it.
  bool newline_kept = false;
  if (vesk_input.getter == buffered_getchar) {
    // Whole lines from the buffer at once.
    c = buffered_getline(shell_input_line);
    if (terminating_signal || interrupt_state) {
      // A jump from here leaves the line without its newline, as before.
      if (c == '\n') shell_input_line.pop_back();
      QUIT();
      if (c == '\n') shell_input_line.push_back('\n');
    }
    if (c == '\n') {
      current_command_line_count++;
      newline_kept = true;
    } else if (shell_input_line.empty()) {
      shell_input_line_terminator = EOF;
    }
    std::size_t n = 0;
    // An odd number of trailing backslashes means the last one is unescaped: three give an escaped
    // pair and one that acts, two give only a pair. The byte loop below gets the same answer by
    // toggling.
    for (auto it = shell_input_line.rbegin() + (newline_kept ? 1 : 0); it != shell_input_line.rend() && *it == '\\'; ++it)
      n++;
    last_was_backslash = n % 2 == 1;
    // The conversion table, history and echo all want the line without its newline. When none
    // applies, it stays in place and need not be removed and appended again.
    if (newline_kept && (locale_mb_cur_max > 1 || !shell_input_line_property.empty() || remember_on_history ||
                         echo_input_at_read)) {
      shell_input_line.pop_back();
      newline_kept = false;
    }
  }
  // Runs only for other sources; the condition is false from the start when the buffer has
  // supplied the line.
  while (vesk_input.getter != buffered_getchar) {
    c = yy_getc();
    if (interrupt_state || terminating_signal) QUIT();
    if (c == 0) continue;  // NUL bytes are dropped (a string source ends at one)
    if (c == EOF) {
      if (vesk_input.type == st_stream) clearerr(stdin);
      // Text without a final newline is still delivered as a line; the end is reported by the next
      // read, which finds nothing.
      if (shell_input_line.empty()) shell_input_line_terminator = EOF;
      break;
    }
    if (c == '\n') {
      current_command_line_count++;
      break;
    }
    shell_input_line.push_back(static_cast<char>(c));
    last_was_backslash = c == '\\' && !last_was_backslash;
  }
  shell_input_line_index = 0;
  shell_input_line_len = shell_input_line.size() - (newline_kept ? 1 : 0);
  // In a single-byte locale the table stays empty (set_line_mbstate would
  // only clear it again).
  if (locale_mb_cur_max > 1 || !shell_input_line_property.empty()) set_line_mbstate();

  if (remember_on_history && !shell_input_line.empty()) {
    int ds = dstack_top();
    // Tells history expansion that the line starts inside an open quote; it is reset right after
    // the call so that it holds for this line only.
    history_quoting_state = (ds == '\'' || ds == '"') ? ds : 0;
    auto expansions = pre_process_line(shell_input_line, 1, 1);
    history_quoting_state = 0;
    // No result means there is nothing to run: the line no longer counts as part of the command,
    // and the false return makes shell_getc_slow read another.
    if (!expansions) {
      current_command_line_count--;
      prompt_string_pointer = &ps1_prompt;
      if (should_prompt()) prompt_again();
      return false;
    }
    if (*expansions != shell_input_line) {
      shell_input_line = std::move(*expansions);
      shell_input_line_len = shell_input_line.size();
      if (shell_input_line.empty()) current_command_line_count--;
      set_line_mbstate();
    }
  } else if (remember_on_history && shell_input_line.empty() && current_command_line_count > 1) {
    // An empty line inside a longer command goes to history only where it matters: within open
    // quotes, or where the delimiter would be ";".
    int ds = dstack_top();
    if (ds == '\'' || ds == '"' || std::strcmp(history_delimiting_chars(""), ";") == 0)
      maybe_add_history(shell_input_line);
  }

  if (echo_input_at_read && (!shell_input_line.empty() || shell_input_line_terminator != EOF) &&
      shell_eof_token == 0) {
    std::fprintf(stderr, "%s\n", shell_input_line.c_str());
    std::fflush(stderr);
  }

  if (shell_input_line_terminator != EOF) {
    // The line's end byte: a newline, or a backslash for a string that ends
    // in an unescaped backslash (so that the backslash is kept literally).
    if (vesk_input.type == st_string && !parser_expanding_alias() && last_was_backslash && c == EOF &&
        remove_quoted_newline)
      shell_input_line.push_back('\\');
    else if (!newline_kept)
      shell_input_line.push_back('\n');
    // The end byte needs an entry too, and it is always a character by itself.
    if (!shell_input_line_property.empty()) {
      if (shell_input_line_property.size() < shell_input_line.size() + 1)
        shell_input_line_property.resize(shell_input_line.size() + 1, 1);
      shell_input_line_property[shell_input_line.size() - 1] = 1;
    }
  }
  return true;
}

[[gnu::noinline]] static int shell_getc_slow(int remove_quoted_newline);

int shell_getc(int remove_quoted_newline) {
  // The common case: an ordinary byte of the current line, no signal.
  if (!terminating_signal && !interrupt_state && !sigwinch_received && !eol_ungetc_lookahead &&
      shell_input_line_index < shell_input_line.size()) {
    unsigned char uc = static_cast<unsigned char>(shell_input_line[shell_input_line_index]);
    // A NUL means the end of the line and a backslash may join lines, so both need the slow path.
    if (uc && uc != '\\') {
      shell_input_line_index++;
      unquoted_backslash = 0;
      return uc;
    }
  }
  return shell_getc_slow(remove_quoted_newline);
}

static int shell_getc_slow(int remove_quoted_newline) {
  check_input_signals();

  if (eol_ungetc_lookahead) {
    int c = eol_ungetc_lookahead;
    eol_ungetc_lookahead = 0;
    return c;
  }

  // When pushed text runs out, the line below it comes first, so no new line is read while any
  // level remains.
  bool need_line = shell_input_line_index >= shell_input_line.size() && pushed_string_list.empty();
  // Counted outside the loop, so a line consumed by history handling does not raise the number
  // twice.
  if (need_line) line_number++;

  while (true) {
    if (need_line) {
      need_line = false;
      if (!read_input_line(remove_quoted_newline)) {
        need_line = true;
        continue;
      }
    }

  next_alias_char:
    if (shell_input_line_index == 0) unquoted_backslash = 0;
    unsigned char uc = line_byte(shell_input_line_index);
    if (uc) {
      shell_input_line_index++;
      // Toggles along a run of backslashes: the first sets it, the second, being escaped, clears
      // it.
      unquoted_backslash = uc == '\\' ? !unquoted_backslash : 0;
    }

    // The end of an alias value is a word boundary: hand out one space.
    if (uc == 0 && !pushed_string_list.empty() && pushed_string_list.back().flags != PSH_DPAREN &&
        pushed_string_list.back().flags != PSH_SOURCE &&
        !(parser_state & (PST_COMMENT | PST_ENDALIAS)) && shell_input_line_index > 0) {
      unsigned char prev = line_byte(shell_input_line_index - 1);
      int ds = dstack_top();
      if (prev != '\n' && !shellblank(prev) && !shellmeta(prev) && !unquoted_backslash && ds != '\'' &&
          ds != '"') {
        // Remembers that the space was handed out. The index has not moved, so the next call
        // arrives here again, skips this block and pops the level.
        parser_state |= PST_ENDALIAS;
        if (shell_input_line_index == shell_input_line_len && shell_input_line_index > 1 &&
            shell_input_line_property.size() >= shell_input_line_index)
          shell_input_line_property[shell_input_line_index - 1] = 1;
        return ' ';
      }
    }

  pop_alias:
    // The alias text is used up: go on in the line that was suspended, at the position saved with
    // it.
    if (uc == 0 && !pushed_string_list.empty() && pushed_string_list.back().flags != PSH_SOURCE) {
      parser_state &= ~PST_ENDALIAS;
      pop_string();
      uc = line_byte(shell_input_line_index);
      if (uc) shell_input_line_index++;
    }

    if (uc == '\\' && remove_quoted_newline && line_byte(shell_input_line_index) == '\n' &&
        (shell_input_line_index <= 1 || shell_input_line_property.size() < shell_input_line_index - 1 ||
         shell_input_line_property[shell_input_line_index - 2] == 1)) {
      if (should_prompt()) prompt_again();
      line_number++;
      if (parser_expanding_alias()) {
        // The alias value ends with this joined newline, so reading continues directly in the line
        // below it.
        if (line_byte(shell_input_line_index + 1) == 0) {
          uc = 0;
          shell_input_line_index++;
          goto pop_alias;
        }
        shell_input_line_index++;  // past the newline
        goto next_alias_char;
      }
      // The backslash and newline are never returned; the next line read takes the place of this
      // one.
      need_line = true;
      continue;
    }

    if (uc) return uc;
    if (shell_input_line_terminator == EOF) return shell_input_line_index != 0 ? '\n' : EOF;
    // Because of the marker on the stack, need_line was false on entry even though the string has
    // more lines, so the next one is requested here.
    if (vesk_input.type == st_string && vesk_input.location.string && *vesk_input.location.string &&
        !pushed_string_list.empty() && pushed_string_list.back().flags == PSH_SOURCE &&
        shell_input_line_terminator == 0) {
      shell_input_line_index = 0;
      line_number++;
      need_line = true;
      continue;
    }
    return 0;
  }
}

void shell_ungetc(int c) {
  // Overwrites the byte before the index with c, which need not be the byte that was read. The
  // lookahead holds a single character, so a second one replaces the first.
  if (!shell_input_line.empty() && shell_input_line_index > 0)
    shell_input_line[--shell_input_line_index] = static_cast<char>(c);
  else
    eol_ungetc_lookahead = c;
}

void shell_ungets(std::string_view s) {
  const std::size_t slen = s.size();
  // Nothing is left to read, so s simply becomes the line.
  if (line_byte(shell_input_line_index) == 0) {
    shell_input_line.assign(s);
    shell_input_line_index = 0;
    shell_input_line_len = slen;
    shell_input_line_terminator = 0;
  } else if (shell_input_line_index >= slen) {
    shell_input_line_index -= slen;
    shell_input_line.replace(shell_input_line_index, slen, s);
  } else if (!s.empty() && s.back() == '\n') {
    push_string(std::string(s), 0, nullptr);
    return;
  } else {
    // Too little room in front: the part already read is dropped and s is joined to the unread
    // rest.
    std::string rest = shell_input_line.substr(shell_input_line_index);
    shell_input_line.assign(s);
    shell_input_line.append(rest);
    shell_input_line_index = 0;
    shell_input_line_len = shell_input_line.size();
  }
  set_line_mbstate();
}

// ---------------------------------------------------------------- here-document lines

std::optional<std::string> read_secondary_line(int remove_quoted_newline) {
  prompt_string_pointer = &ps2_prompt;
  if (should_prompt()) prompt_again();
  if (interactive && should_prompt() && (no_line_editing || vesk_input.type == st_stream)) print_prompt();

  std::string line;
  bool pass_next = false;
  while (true) {
    // From the script's buffer, the bytes the loop below would only append
    // one by one are taken as one run.
    if (!pass_next && vesk_input.getter == buffered_getchar && buffered_take_line_run(line, remove_quoted_newline))
      QUIT();
    int c = yy_getc();
    QUIT();
    if (c == 0) continue;
    if (c == EOF) {
      if (interactive && vesk_input.type == st_stream) clearerr(stdin);
      // Only an end with nothing collected counts as no line; a last line without a newline is
      // given one.
      if (line.empty()) return std::nullopt;
      c = '\n';
    }
    // The byte after a backslash is taken as it is. Thus two backslashes before a newline stay as
    // text and the newline ends the line.
    if (pass_next) {
      line.push_back(static_cast<char>(c));
      pass_next = false;
      if (c == '\n') break;
      continue;
    }
    if (remove_quoted_newline && c == '\\') {
      int peekc = yy_getc();
      // Both bytes are dropped and the line goes on: "a\", newline, "b", newline gives "ab" and
      // one newline.
      if (peekc == '\n') {
        line_number++;
        if (should_prompt()) {
          prompt_again();
          if (no_line_editing || vesk_input.type == st_stream) print_prompt();
        }
        continue;
      }
      // The peeked byte goes back to be read again as an ordinary one; EOF is no byte and cannot
      // be returned.
      if (peekc != EOF) yy_ungetc(peekc);
      line.push_back('\\');
      pass_next = peekc != EOF;
      continue;
    }
    // Data bytes equal to the shell's own quoting markers get a CTLESC in front, so that later
    // quote handling does not mistake them for markers.
    if (remove_quoted_newline && (c == CTLESC || c == CTLNUL)) line.push_back(CTLESC);
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (remember_on_history && (parser_state & PST_HEREDOC)) {
    current_command_line_count++;
    maybe_add_history(line);
  }
  return line;
}

// ---------------------------------------------------------------- end of input

void handle_eof_input_unit() {
  if (!interactive) {
    EOF_Reached = 1;
    return;
  }
  EOF_Reached = 0;
  // With a limit of 10, ten ends of input in a row print the hint and the eleventh leaves the
  // shell.
  if (ignoreeof && eof_encountered < eof_encountered_limit) {
    std::fprintf(stderr, "Use \"%s\" to leave the shell.\n", login_shell ? "logout" : "exit");
    eof_encountered++;
    prompt_string_pointer = nullptr;
    // Makes the parser go on as if a newline had just ended a command.
    last_read_token = current_token = '\n';
    prompt_again();
    return;
  }
  reset_parser();
  // Sets the builtin globals as if exit had been typed as a command; the null argument means no
  // exit status was given.
  last_shell_builtin = this_shell_builtin;
  this_shell_builtin = exit_builtin;
  exit_builtin(nullptr);
}
