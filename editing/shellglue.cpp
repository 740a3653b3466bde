// The shell's set-up of the line editor: streams and names, the shell's
// command names and default keys, the completion and quoting hooks, the
// signal event hook, re-editing of lines, POSIX-mode behaviour, and the
// machinery behind `bind -x`.  The bindable commands are in shellcmds.cpp.
#include "editing/shellglue.h"

#include "core/support/zread.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/general.h"
#include "core/input.h"
#include "core/jump.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/shell.h"
#include "editing/fnquote.h"
#include "editing/histpolicy.h"
#include "editing/history/histexpand.h"
#include "editing/lineedit/complete.h"
#include "editing/lineedit/zelkor.h"
#include "editing/lineedit/zkprivate.h"
#include "editing/shellcomp.h"
#include "exec/execute_cmd.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/scan.h"
#include "expand/variables.h"

// Ties the shell to the line editor through global hooks, key maps and variables.
// initialize_zelkor registers command names, then installs default keys and hooks, and does
// nothing more until veskline_reinitialize clears its flag; veskline_reset puts back a smaller set
// of hooks after a jump. While the editor waits for a key, vesk_event_hook passes signals and
// traps to the shell. For `bind -x`, the command text goes into a command map that parallels the
// current key map, and the key itself runs vesk_execute_unix_command, which finds the text again
// by key sequence and exchanges the line with the command through ZELKOR_ variables.
zk_command_func_t vi_tab_binding = zk_complete;
std::string push_to_zelkor;
zk_hook_func_t old_zk_startup_hook = nullptr;
zk_keymap plome_std_cmd_xmap = nullptr;
zk_keymap vi_insert_cmd_xmap = nullptr;
zk_keymap vi_movement_cmd_xmap = nullptr;

namespace {

// A line is waiting in push_to_zelkor.
bool line_pushed = false;

// The editor's quoted-character test over the shell's scanner.
int shell_char_is_quoted(const char *line, int index) {
  // A null line must be turned away here, because building a string_view from a null pointer is
  // undefined.
  if (!line || index < 0) return 0;
  return char_is_quoted(std::string_view(line), index);
}

struct command_row {
  const char *name;
  zk_command_func_t function;
};

// Registered in this order; spell-correct-word also gets Control-X s.
constexpr command_row shell_commands[] = {
    {"shell-expand-line", shell_expand_line},
    {"history-expand-line", history_expand_line},
    {"magic-space", tcsh_magic_space},
    {"shell-forward-word", vesk_forward_shellword},
    {"shell-backward-word", vesk_backward_shellword},
    {"shell-kill-word", vesk_kill_shellword},
    {"shell-backward-kill-word", vesk_backward_kill_shellword},
    {"shell-transpose-words", vesk_transpose_shellwords},
    {"spell-correct-word", vesk_spell_correct_shellword},
    {"alias-expand-line", alias_expand_line},
    {"history-and-alias-expand-line", history_and_alias_expand_line},
    {"insert-last-argument", zk_yank_last_arg},
    {"display-shell-version", display_shell_version},
    {"edit-and-execute-command", plome_edit_and_execute_command},
    {"vi-edit-and-execute-command", vi_edit_and_execute_command},
    {"complete-into-braces", vesk_brace_completion},
    {"complete-filename", vesk_complete_filename},
    {"possible-filename-completions", vesk_possible_filename_completions},
    {"complete-username", vesk_complete_username},
    {"possible-username-completions", vesk_possible_username_completions},
    {"complete-hostname", vesk_complete_hostname},
    {"possible-hostname-completions", vesk_possible_hostname_completions},
    {"complete-variable", vesk_complete_variable},
    {"possible-variable-completions", vesk_possible_variable_completions},
    {"complete-command", vesk_complete_command},
    {"possible-command-completions", vesk_possible_command_completions},
    {"glob-complete-word", vesk_glob_complete_word},
    {"glob-expand-word", vesk_glob_expand_word},
    {"glob-list-expansions", vesk_glob_list_expansions},
    {"dynamic-complete-history", dynamic_complete_history},
    {"dabbrev-expand", vesk_dabbrev_expand},
};
// Adding or removing a row stops the build until this count is changed to match.
static_assert(sizeof shell_commands / sizeof shell_commands[0] == 31, "31 shell command names");

struct key_row {
  int key;
  zk_command_func_t function;
};

// Bound only where the key is still free, so an existing binding wins over this table.
constexpr key_row meta_keys[] = {
    {ZK_CTRL('E'), shell_expand_line},    {'^', history_expand_line},
    {'{', vesk_brace_completion},         {'/', vesk_complete_filename},
    {'@', vesk_complete_hostname},        {'$', vesk_complete_variable},
    {'!', vesk_complete_command},         {'g', vesk_glob_complete_word},
    {ZK_CTRL('B'), vesk_backward_shellword}, {ZK_CTRL('D'), vesk_kill_shellword},
    {ZK_CTRL('F'), vesk_forward_shellword},  {ZK_CTRL('T'), vesk_transpose_shellwords},
};

constexpr key_row ctlx_keys[] = {
    {ZK_CTRL('V'), display_shell_version},
    {'/', vesk_possible_filename_completions},
    {'~', vesk_possible_username_completions},
    {'@', vesk_possible_hostname_completions},
    {'$', vesk_possible_variable_completions},
    {'!', vesk_possible_command_completions},
    {'*', vesk_glob_expand_word},
    {'g', vesk_glob_list_expansions},
    {ZK_CTRL('E'), plome_edit_and_execute_command},
};

// The type is tested first because function counts only in an ISFUNC entry; prefix maps and macros
// use the keymap and macro fields instead.
bool slot_is(const keymap_entry &e, zk_command_func_t f) { return e.type == ISFUNC && e.function == f; }
// A free key is an ISFUNC entry with a null function, so a key holding a macro or a prefix map
// counts as bound.
bool slot_unbound(const keymap_entry &e) { return e.type == ISFUNC && e.function == nullptr; }

// Works in two passes: first fills free keys, then replaces particular library bindings. The
// slot_is tests in the second pass compare with the library's own command, so a key that was
// rebound to something else keeps its binding.
void bind_default_keys() {
  for (const auto &k : meta_keys) zk_bind_key_if_unbound_in_map(k.key, k.function, plome_meta_keymap);
  for (const auto &k : ctlx_keys) zk_bind_key_if_unbound_in_map(k.key, k.function, plome_ctlx_keymap);
  zk_bind_key_if_unbound_in_map('v', vi_edit_and_execute_command, vi_movement_keymap);
  zk_bind_key_if_unbound_in_map('@', posix_edit_macros, vi_movement_keymap);

  // Keys the library gives to mode switches or to commands the shell does better.
  for (int k : {ZK_CTRL('J'), ZK_CTRL('M')})
    if (slot_is(plome_meta_keymap[k], zk_vi_editing_mode)) zk_unbind_key_in_map(k, plome_meta_keymap);
  if (slot_is(vi_movement_keymap[ZK_CTRL('E')], zk_plome_editing_mode))
    zk_unbind_key_in_map(ZK_CTRL('E'), vi_movement_keymap);
  if (slot_unbound(plome_meta_keymap['~']) || slot_is(plome_meta_keymap['~'], zk_tilde_expand))
    zk_bind_key_in_map('~', vesk_complete_username, plome_meta_keymap);
  if (slot_unbound(plome_meta_keymap[TAB]) || slot_is(plome_meta_keymap[TAB], zk_tab_insert))
    zk_bind_key_in_map(TAB, dynamic_complete_history, plome_meta_keymap);
  // Unlike the keys above, these three are bound without a test, so each set-up replaces whatever
  // the vi movement map held for them.
  for (int k : {'\\', '*', '='}) zk_bind_key_in_map(k, vesk_vi_complete, vi_movement_keymap);
}

void install_completion_hooks() {
  zk_attempted_completion_function = attempt_shell_completion;
  set_directory_hook();
  zk_filename_rewrite_hook = vesk_filename_rewrite_hook;
  zk_filename_stat_hook = vesk_filename_stat_hook;
  zk_ignore_some_completions_function = filename_completion_ignore;
  zk_completer_quote_characters = "'\"";
  // Passing the current setting back in leaves it unchanged; the call is made for its side effect
  // of bringing the special prefixes and the '@' word break into line with it.
  enable_hostname_completion(perform_hostname_completion);
  reset_filename_quote_chars();
  zk_filename_quoting_function = vesk_quote_filename;
  zk_filename_dequoting_function = vesk_dequote_filename;
  zk_char_is_quoted_p = shell_char_is_quoted;
}

}  // namespace

// ---------------------------------------------------------------- set-up

void initialize_zelkor() {
  if (vesk_zelkor_initialized) return;
  _zk_init_default_keymaps();
  // The editor keeps the pointer: the text lives as long as the program.
  static std::string term;
  // TERM may be unset (null) or empty; both end up as a null terminal name. Assigning to term can
  // move its buffer, so zk_terminal_name has to be set again after each assignment.
  const std::string *t = get_string_value("TERM");
  term = t ? *t : std::string();
  zk_terminal_name = term.empty() ? nullptr : term.c_str();
  zk_instream = stdin;
  // Prompt and edited line go to stderr, so they stay out of a redirected standard output.
  zk_outstream = stderr;
  zk_zelkor_name = "Vesk";

  // The names stay registered when the shell sets the editor up again.
  static bool names_added = false;
  for (const auto &c : shell_commands) {
    if (!names_added) zk_add_defun(c.name, c.function, -1);
    // Outside the names_added test, so a repeated set-up binds Control-X s again if it has become
    // free, although the names are not registered twice.
    if (c.function == vesk_spell_correct_shellword)
      zk_bind_key_if_unbound_in_map('s', vesk_spell_correct_shellword, plome_ctlx_keymap);
  }
  names_added = true;
  // Runs after the names are registered, so they already exist for anything that looks up commands
  // by name from here on. A repeated set-up skips it once the editor is initialized.
  if (!zk_initialized) zk_initialize();

  bind_default_keys();
  install_completion_hooks();
  history_inhibit_expansion_function = vesk_history_inhibit_expansion;
  veskline_set_event_hook();
  // Set last: if set-up is left early, the flag stays clear and the next call starts over.
  vesk_zelkor_initialized = 1;
}

// Only clears the flag and tears nothing down. The current keys and hooks stay in force until
// initialize_zelkor runs again.
void veskline_reinitialize() { vesk_zelkor_initialized = 0; }

// A jump can skip the code that would have restored a hook swapped for the length of one command,
// so the swappable ones are set again here unconditionally. Key bindings and the quoting functions
// are not touched.
void veskline_reset() {
  tilde_initialize();
  zk_attempted_completion_function = attempt_shell_completion;
  zk_completion_entry_function = nullptr;
  zk_ignore_some_completions_function = filename_completion_ignore;
  restore_user_fullquote();  // full quoting as the user left it
  reset_filename_quote_chars();
  set_directory_hook();
  zk_filename_stat_hook = vesk_filename_stat_hook;
  veskline_reset_event_hook();
  zk_sort_completion_matches = 1;
}

void veskline_set_event_hook() { zk_signal_event_hook = vesk_event_hook; }
void veskline_reset_event_hook() { zk_signal_event_hook = nullptr; }

// Picks one cause in a fixed order: terminating signal, interrupt, read time-out, pending trap.
// The chosen number matters only for the POSIX `read` test below; check_signals_and_traps does the
// general handling.
int vesk_event_hook() {
  // An interactive shell that was sent SIGTERM is on its way out.
  if (terminating_signal == SIGTERM) return 0;
  int sig;
  bool timed_out = false;
  if (terminating_signal) {
    sig = terminating_signal;
  } else if (interrupt_state) {
    sig = SIGINT;
  } else if (read_builtin_timeout_fired(0) || ZK_ISSTATE(ZK_STATE_TIMEOUT)) {
    sig = SIGALRM;
    timed_out = true;
    read_builtin_timeout_fired(1);
  } else {
    sig = first_pending_trap();
  }
  // The editor is cleaned up before anything below can leave it by a jump. A pending trap alone
  // skips this, since the read may go on after the trap has run.
  if (terminating_signal || interrupt_state || timed_out) zk_cleanup_after_signal();
  // The hook and the time-out state are cleared before the jump and the trap handling, as control
  // may not come back here. The signal handlers install the hook again when the next signal
  // arrives.
  veskline_reset_event_hook();
  ZK_UNSETSTATE(ZK_STATE_TIMEOUT);
  // In POSIX mode an interrupt during the `read` builtin abandons the command at once with status
  // 128 + SIGINT, which is 130 where SIGINT is 2.
  if (posixly_correct && sig == SIGINT && this_shell_builtin == read_builtin) {
    last_command_exit_value = 128 + SIGINT;
    jump_to_top_level(jump_discard);
  }
  check_signals_and_traps();
  return 0;
}

// Switching on, on, off with TAB bound to zk_complete: the first call saves zk_complete and binds
// self-insert, the second sees self-insert and saves nothing, the third puts zk_complete back.
void posix_zelkor_initialize(int on) {
  _zk_init_default_keymaps();
  keymap_entry &tab = vi_insertion_keymap[TAB];
  if (on) {
    zk_variable_bind("comment-begin", "#");
    // Saved only once: a second switch must not save self-insert itself.
    if (!slot_is(tab, zk_self_insert)) {
      if (tab.type == ISFUNC) vi_tab_binding = tab.function;
      zk_bind_key_in_map(TAB, zk_self_insert, vi_insertion_keymap);
    }
  } else if (slot_is(tab, zk_self_insert)) {
    // Reached only while TAB still inserts itself, so a binding made during POSIX mode survives
    // switching it off.
    zk_bind_key_in_map(TAB, vi_tab_binding, vi_insertion_keymap);
  }
}

// ---------------------------------------------------------------- re-editing

int vesk_push_line() {
  // The flag, not the text, says whether a line is waiting, because the waiting line may itself be
  // empty.
  if (line_pushed) {
    line_pushed = false;
    // The global is emptied before the insertion; the explicit clear is needed because a
    // moved-from string has an unspecified value.
    std::string text = std::move(push_to_zelkor);
    push_to_zelkor.clear();
    zk_insert_text(text.c_str());
  }
  // The hook works once: it puts back the one it displaced, so later reads start with an empty
  // line again.
  zk_startup_hook = old_zk_startup_hook;
  old_zk_startup_hook = nullptr;
  return 0;
}

// A second call before the next read replaces only the text. Saving the hook again would record
// vesk_push_line as its own predecessor, and it would then never be removed.
void vesk_re_edit(const std::string &line) {
  push_to_zelkor = line;
  if (!line_pushed) {
    old_zk_startup_hook = zk_startup_hook;
    zk_startup_hook = vesk_push_line;
  }
  line_pushed = true;
}

// ---------------------------------------------------------------- character offsets

namespace {

// When this is false, characters and bytes coincide and the offset conversions skip the scan.
bool line_is_multibyte() { return !zk_byte_oriented && MB_CUR_MAX > 1; }

// The byte length of the character at pos (at least 1).
int char_bytes_at(int pos, std::mbstate_t *ps) {
  // An invalid (-1) or incomplete (-2) sequence counts as one character of one byte, and the shift
  // state is reset because it can't be used after an error. A NUL byte gives 0 and is also counted
  // as 1, so the callers' loops always move forward.
  std::size_t n = std::mbrlen(zk_line_buffer + pos, static_cast<std::size_t>(zk_end - pos), ps);
  if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
    *ps = std::mbstate_t{};
    return 1;
  }
  return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace

// With the UTF-8 line "aéb" (4 bytes), n = 2 steps over 1 and then 2 bytes and gives 3; n = 9
// stops at the end and gives 4. A negative n gives 0, and pos may be null when only the result is
// wanted.
int zelkor_set_char_offset(int n, int *pos) {
  if (n < 0) n = 0;
  int p = 0;
  if (!line_is_multibyte()) {
    p = n;
  } else {
    std::mbstate_t ps{};
    while (n > 0 && p < zk_end) {
      p += char_bytes_at(p, &ps);
      n--;
    }
  }
  if (p > zk_end) p = zk_end;
  if (pos) *pos = p;
  return p;
}

// An offset inside a character counts that character too: in UTF-8 "aéb", both 2 (inside é) and 3
// (after it) give 2.
int zelkor_get_char_offset(int pos) {
  if (pos > zk_end) pos = zk_end;
  if (pos < 0) pos = 0;
  if (!line_is_multibyte()) return pos;
  std::mbstate_t ps{};
  int count = 0;
  for (int p = 0; p < pos; count++) p += char_bytes_at(p, &ps);
  return count;
}

// ---------------------------------------------------------------- nested commands

struct nested_command_guard::saved {
  // Comes from save_parser_state and goes back to restore_parser_state once; the guard can't be
  // copied, so no second object can restore the same state.
  saved_parser_state *ps = nullptr;
  std::string line;
  std::size_t index = 0, len = 0;
  int terminator = 0;
  std::vector<char> property;
};

// The editor's signal handlers are removed first, so the nested command runs under the shell's
// own. The line is saved together with its index, length, terminator and properties, which only
// make sense for that text.
nested_command_guard::nested_command_guard() : s_(std::make_unique<saved>()) {
  zk_clear_signals();
  s_->ps = save_parser_state();
  s_->line = shell_input_line;
  s_->index = shell_input_line_index;
  s_->len = shell_input_line_len;
  s_->terminator = shell_input_line_terminator;
  s_->property = shell_input_line_property;
}

// The editor's handlers return last, once the parser state and input line are whole again. Because
// this is a destructor, it also runs when the scope is left by an exception.
nested_command_guard::~nested_command_guard() {
  restore_parser_state(s_->ps);
  shell_input_line = std::move(s_->line);
  shell_input_line_index = s_->index;
  shell_input_line_len = s_->len;
  shell_input_line_terminator = s_->terminator;
  shell_input_line_property = std::move(s_->property);
  zk_set_signals();
}

// ---------------------------------------------------------------- bind -x

zk_keymap get_cmd_xmap_from_keymap(zk_keymap map) {
  // Each vi map has a command map of its own, while the three plome maps share one tree. A command
  // for Control-X a bound from the standard map and one for a bound from the Control-X map
  // therefore land in the same slot.
  if (map == vi_insertion_keymap) {
    if (!vi_insert_cmd_xmap) vi_insert_cmd_xmap = zk_make_bare_keymap();
    return vi_insert_cmd_xmap;
  }
  if (map == vi_movement_keymap) {
    if (!vi_movement_cmd_xmap) vi_movement_cmd_xmap = zk_make_bare_keymap();
    return vi_movement_cmd_xmap;
  }
  if (map != plome_standard_keymap && map != plome_meta_keymap && map != plome_ctlx_keymap) return nullptr;
  // Both prefix maps are linked in as soon as the tree is made, so the returns below can rely on
  // them whichever of the three maps is asked for first.
  if (!plome_std_cmd_xmap) {
    plome_std_cmd_xmap = zk_make_bare_keymap();
    plome_std_cmd_xmap[ESC].type = ISKMAP;
    plome_std_cmd_xmap[ESC].keymap = zk_make_bare_keymap();
    plome_std_cmd_xmap[ZK_CTRL('X')].type = ISKMAP;
    plome_std_cmd_xmap[ZK_CTRL('X')].keymap = zk_make_bare_keymap();
  }
  if (map == plome_meta_keymap) return plome_std_cmd_xmap[ESC].keymap;
  if (map == plome_ctlx_keymap) return plome_std_cmd_xmap[ZK_CTRL('X')].keymap;
  return plome_std_cmd_xmap;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The macro slot holding the command of the raw key sequence keys in the
// command map xmap, or null.  A sequence that is a prefix of longer bindings
// keeps its command in the prefix map's shadow slot.
keymap_entry *command_slot(zk_keymap xmap, const std::string &keys) {
  zk_keymap map = xmap;
  for (std::size_t i = 0; map && i < keys.size(); i++) {
    // Through unsigned char, since a byte of 0x80 or more could otherwise give a negative index.
    int ic = static_cast<unsigned char>(keys[i]);
    // With meta conversion on, a byte with the high bit set is looked up as ESC plus the plain
    // character: 0xE1 goes through the ESC map and then to 'a' (0x61).
    if (ZK_META_CHAR(ic) && _zk_convert_meta_chars_to_ascii) {
      if (map[ESC].type != ISKMAP) return nullptr;
      map = map[ESC].keymap;
      ic = ZK_UNMETA(ic);
    }
    keymap_entry *e = &map[ic];
    if (i + 1 < keys.size()) {
      if (e->type != ISKMAP) return nullptr;
      map = e->keymap;
      continue;
    }
    if (e->type == ISKMAP) e = &e->keymap[ANYOTHERKEY];
    // Anything but a macro means that no command is stored for these keys. An empty sequence never
    // enters the loop and also gives null.
    return e->type == ISMACR ? e : nullptr;
  }
  return nullptr;
}

// The shell command part of a `bind -x` text starting at i: in double quotes
// (a backslash takes the next character literally), in single quotes, or the
// rest of the text.
std::string command_text(const std::string &text, std::size_t i) {
  while (i < text.size() && is_blank(text[i])) i++;
  if (i >= text.size()) return std::string();
  char q = text[i];
  // Unquoted text is taken as it stands, including trailing blanks. In the quoted forms below,
  // whatever follows the closing quote is dropped.
  if (q != '"' && q != '\'') return text.substr(i);
  std::string out;
  for (i++; i < text.size() && text[i] != q; i++) {
    // So "echo \"hi\"" yields echo "hi". In single quotes a backslash stays an ordinary character,
    // and a backslash that ends the text is kept.
    if (q == '"' && text[i] == '\\' && i + 1 < text.size()) i++;
    out.push_back(text[i]);
  }
  return out;
}

void set_exported(const char *name, const std::string &value) {
  shell_variable *v = bind_variable(name, value, 0);
  // A readonly variable keeps its attributes, so it isn't exported on the command's behalf.
  if (v && !readonly_p(v)) {
    v->attributes |= att_exported;
    // Marks the exported environment as out of date, so that it is rebuilt with the new value.
    array_needs_making = 1;
  }
}

void unset_unless_readonly(const char *name) {
  shell_variable *v = find_variable(name);
  if (v && !readonly_p(v)) unbind_variable(name);
}

}  // namespace

// For "\C-xa": echo hi, the key sequence is \C-xa and the command is echo hi. The key sequence
// keeps its backslashes, since the bind functions translate that notation themselves.
int bind_keyseq_to_unix_command(const std::string &text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) i++;
  if (i >= text.size() || text[i] != '"') {
    builtin_error("%s: first non-whitespace character is not `\"'", text.c_str());
    return -1;
  }
  std::size_t j = i + 1;
  // A backslash and the character after it are skipped as a pair, so \" inside the key sequence
  // doesn't end it.
  while (j < text.size() && text[j] != '"') {
    if (text[j] == '\\' && j + 1 < text.size()) j++;
    j++;
  }
  if (j >= text.size()) {
    builtin_error("no closing `%c' in %s", '"', text.c_str());
    return -1;
  }
  std::string kseq = text.substr(i + 1, j - i - 1);
  // The search starts after the closing quote, so a colon within the key sequence isn't taken for
  // the separator.
  std::size_t colon = text.find(':', j + 1);
  if (colon == std::string::npos) {
    builtin_error("%s: missing colon separator", text.c_str());
    return -1;
  }
  std::string command = command_text(text, colon + 1);
  zk_keymap xmap = get_cmd_xmap_from_keymap(zk_get_keymap());
  if (!xmap) {
    builtin_error("%s: cannot bind in this keymap", text.c_str());
    return -1;
  }
  // The command is stored before the key is bound, so a failure here leaves the key's current
  // binding alone. The map keeps the macro pointer, hence the copy that outlives the local string.
  if (kseq.empty() || zk_generic_bind(ISMACR, kseq.c_str(), _zk_savestring(command.c_str()), xmap) != 0) {
    builtin_error("`%s': cannot bind", kseq.c_str());
    return -1;
  }
  // The second half of the pair: the current map sends the key to the common command, which looks
  // up the text stored above.
  zk_bind_keyseq_in_map(kseq.c_str(), vesk_execute_unix_command, zk_get_keymap());
  return 0;
}

// Only the command map changes here; the key's entry in the current map stays as it is.
int unbind_unix_command(const std::string &keyseq) {
  zk_keymap xmap = get_cmd_xmap_from_keymap(zk_get_keymap());
  if (!xmap || zk_bind_keyseq_in_map(keyseq.c_str(), nullptr, xmap) != 0) {
    builtin_error("`%s': cannot unbind in command keymap", keyseq.c_str());
    return 0;
  }
  return 1;
}

void print_unix_command_map() {
  zk_keymap xmap = get_cmd_xmap_from_keymap(zk_get_keymap());
  if (!xmap) return;
  // The macro dumper lists the current keymap; point it at the command map.
  zk_keymap saved = _zk_keymap;
  _zk_keymap = xmap;
  zk_macro_dumper(1);
  _zk_keymap = saved;
}

int vesk_execute_unix_command(int count, int) {
  // The length is passed explicitly because a key sequence may contain NUL bytes, such as
  // Control-@.
  std::string keys(zk_executing_keyseq ? zk_executing_keyseq : "",
                   zk_executing_keyseq ? static_cast<std::size_t>(zk_key_sequence_length) : 0);
  bool with_arg = count > 1 || zk_explicit_arg;
  if (with_arg) {
    // The keys that typed the numeric argument are part of the executing sequence but not of the
    // binding, so they are cut off before the lookup.
    int skip = zk_trim_arg_from_keyseq(keys.data(), keys.size(), zk_get_keymap());
    if (skip > 0) keys.erase(0, static_cast<std::size_t>(skip));
  }
  zk_keymap xmap = get_cmd_xmap_from_keymap(zk_get_keymap());
  keymap_entry *slot = xmap ? command_slot(xmap, keys) : nullptr;
  if (!slot || !slot->macro) {
    zk_crlf();
    internal_error("vesk_execute_unix_command: cannot find keymap for command");
    zk_forced_update_display();
    return 1;
  }
  // A copy, because the command may rebind or unbind its own key and so change the slot while it
  // runs.
  std::string command = slot->macro;

  // "ce" is the termcap capability for clearing to the end of the line. With it the command's
  // output takes the place of the edited line; without it, output starts on a new line.
  const bool can_clear = zk_get_termcap("ce") != nullptr;
  if (can_clear)
    zk_clear_visible_line();
  else
    zk_crlf();
  // Flushed so that the clearing or the newline reaches the terminal before the command's own
  // output.
  std::fflush(zk_outstream ? zk_outstream : stderr);

  std::string line(zk_line_buffer ? zk_line_buffer : "", static_cast<std::size_t>(zk_end));
  set_exported("ZELKOR_LINE", line);
  // Positions are passed in characters, not bytes: with the cursor after é in UTF-8 "aéb",
  // zk_point is 3 and the command sees 2.
  set_exported("ZELKOR_POINT", std::to_string(zelkor_get_char_offset(zk_point)));
  set_exported("ZELKOR_MARK", std::to_string(zelkor_get_char_offset(zk_mark)));
  if (with_arg) set_exported("ZELKOR_ARGUMENT", std::to_string(count));

  int r;
  {
    // The inner block ends the guard before the results are read back, so the edits below happen
    // with the parser state and the editor's signal handlers restored.
    nested_command_guard g;
    r = parse_and_execute(command, "vesk_execute_unix_command", SEVAL_NOHIST);
  }

  const std::string *nl = get_string_value("ZELKOR_LINE");
  // An unchanged or unset ZELKOR_LINE leaves the buffer and its undo list alone. A changed one is
  // replaced within an undo group, so a single undo brings the old line back.
  if (nl && *nl != line) {
    zk_begin_undo_group();
    zk_delete_text(0, zk_end);
    zk_point = zk_end = zk_mark = 0;
    zk_insert_text(nl->c_str());
    zk_end_undo_group();
  }
  std::int64_t n;
  const std::string *v = get_string_value("ZELKOR_POINT");
  // Applied after the text, because the position refers to the new line. The value is capped at
  // zk_end before it is narrowed to int; this loses nothing, as a line never has more characters
  // than bytes.
  if (v && legal_number(*v, &n)) zelkor_set_char_offset(n > zk_end ? zk_end : static_cast<int>(n), &zk_point);
  v = get_string_value("ZELKOR_MARK");
  if (v && legal_number(*v, &n)) zelkor_set_char_offset(n > zk_end ? zk_end : static_cast<int>(n), &zk_mark);
  // Covers a variable that was unset or isn't a number, in which case the conversion above, with
  // its own clamping, was skipped.
  if (zk_point > zk_end) zk_point = zk_end;
  if (zk_mark > zk_end) zk_mark = zk_end;
  // The variables exist only while the command runs, so later commands don't see stale values or
  // an old ZELKOR_ARGUMENT.
  for (const char *name : {"ZELKOR_LINE", "ZELKOR_POINT", "ZELKOR_MARK", "ZELKOR_ARGUMENT"})
    unset_unless_readonly(name);
  array_needs_making = 1;

  // Redrawing just the last prompt line is enough when the line was cleared in place; status 124
  // or a terminal without "ce" gets a full redisplay. The command's status isn't passed on: the
  // editor gets 0.
  if (can_clear && r != 124)
    zk_redraw_prompt_last_line();
  else
    zk_forced_update_display();
  return 0;
}
