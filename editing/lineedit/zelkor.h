// zelkor, the line-editing library: reads one line from the terminal with
// editing.  Layers: key input (input.cpp: pending key, macros, type-ahead ring,
// the stream) -> keymaps and dispatch (keymaps.cpp, zelkor.cpp) -> the line
// buffer with its undo records (text.cpp, commands.cpp, histmotion.cpp) ->
// redisplay (display.cpp), which talks to the terminal through terminal.cpp.
//
// Public names begin zk_, internal ones _zk_ (editing/lineedit/zkprivate.h).
// Bindable commands take (count, key) and return 0, or 1 after ringing the
// bell with zk_ding.  Messages go to standard error after "zelkor: ".
#pragma once

#include <cstdio>
#include <optional>
#include <string>

// ---------------------------------------------------------------- types

using zk_command_func_t = int (*)(int count, int key);
using zk_hook_func_t = int (*)();
using zk_getc_func_t = int (*)(FILE *stream);
using zk_voidfunc_t = void (*)();
using zk_vintfunc_t = void (*)(int);
using zk_icppfunc_t = int (*)(char **);

// One slot of a keymap.  type is ISFUNC (function: null = unbound), ISKMAP
// (a prefix leading to keymap) or ISMACR (macro: owned raw bytes).
struct keymap_entry {
  unsigned char type;
  union {
    zk_command_func_t function;
    keymap_entry *keymap;
    char *macro;
  };
};

enum : unsigned char { ISFUNC = 0, ISKMAP = 1, ISMACR = 2 };
constexpr int KEYMAP_SIZE = 257;
constexpr int ANYOTHERKEY = KEYMAP_SIZE - 1;  // the shadow slot of a prefix
using zk_keymap = keymap_entry *;

// One record of the undo list; start and end -1 mean point and -2 the end of
// the line at undo time.
enum undo_kind : int { UNDO_DELETE = 0, UNDO_INSERT = 1, UNDO_BEGIN = 2, UNDO_END = 3 };
struct undo_entry {
  undo_entry *next;
  int start, end;
  char *text;  // owned; the deleted text of a delete record
  undo_kind what;
};

// ---------------------------------------------------------------- state word

// editor_state_flags: the bits of zk_zelkor_state.  The shell's signal
// handlers, read, wait_for and compopt test it.
static_assert(sizeof(unsigned long) >= 8, "the editor state word holds 64 bits");
extern unsigned long zk_zelkor_state;
enum editor_state_flags : unsigned long {
  ZK_STATE_INITIALIZING = 0x1,
  ZK_STATE_INITIALIZED = 0x2,
  ZK_STATE_TERMPREPPED = 0x4,
  ZK_STATE_READCMD = 0x8,
  ZK_STATE_METANEXT = 0x10,
  ZK_STATE_DISPATCHING = 0x20,
  ZK_STATE_MOREINPUT = 0x40,
  ZK_STATE_ISEARCH = 0x80,
  ZK_STATE_NSEARCH = 0x100,
  ZK_STATE_SEARCH = 0x200,
  ZK_STATE_NUMERICARG = 0x400,
  ZK_STATE_MACROINPUT = 0x800,
  ZK_STATE_MACRODEF = 0x1000,
  ZK_STATE_COMPLETING = 0x4000,
  ZK_STATE_SIGHANDLER = 0x8000,
  ZK_STATE_UNDOING = 0x10000,
  ZK_STATE_INPUTPENDING = 0x20000,
  ZK_STATE_TTYCSAVED = 0x40000,
  ZK_STATE_CALLBACK = 0x80000,
  ZK_STATE_VIMOTION = 0x100000,
  ZK_STATE_MULTIKEY = 0x200000,
  ZK_STATE_VICMDONCE = 0x400000,
  ZK_STATE_CHARSEARCH = 0x800000,
  ZK_STATE_REDISPLAYING = 0x1000000,
  ZK_STATE_DONE = 0x2000000,
  ZK_STATE_TIMEOUT = 0x4000000,
  ZK_STATE_EOF = 0x8000000,
};
inline void ZK_SETSTATE(unsigned long bits) { zk_zelkor_state |= bits; }
inline void ZK_UNSETSTATE(unsigned long bits) { zk_zelkor_state &= ~bits; }
inline bool ZK_ISSTATE(unsigned long bits) { return (zk_zelkor_state & bits) != 0; }

// ---------------------------------------------------------------- identity

extern int zk_zelkor_version;           // 0x0802
extern const char *zk_library_version;  // "8.2"
extern int zk_yeb_zelkor_p;             // 1
extern const char *zk_zelkor_name;      // tested by $if in the init file

// ---------------------------------------------------------------- the line

extern char *zk_line_buffer;  // owned by the editor, NUL-terminated at zk_end
extern int zk_line_buffer_len;
extern char *the_line;        // alias of zk_line_buffer
extern int zk_point, zk_end, zk_mark;
extern int zk_done;
extern int zk_eof_found;
extern int zk_num_chars_to_read;
extern int zk_erase_empty_line;
extern int zk_initialized;
extern int vesk_zelkor_initialized;  // the shell's view: set after the first set-up
extern FILE *zk_instream, *zk_outstream;
extern const char *zk_terminal_name;
extern char *zk_prompt;          // owned copy of the prompt of the current line
extern char *zk_display_prompt;  // what is shown as prompt (prompt or message)
extern int zk_already_prompted;
extern int zk_pending_input;     // a key to return next; -1 = end of file
extern int zk_insert_mode;       // 1 insert, 0 overwrite
extern int zk_editing_mode;      // 1 plome, 0 vi
extern int zk_byte_oriented;
extern zk_command_func_t zk_last_func;

// Key-sequence state.
extern char *zk_executing_keyseq;
extern int zk_key_sequence_length;
extern zk_keymap zk_executing_keymap;
extern int zk_executing_key;
extern int zk_dispatching;
extern zk_keymap zk_binding_keymap;

// Numeric argument, mark, kill ring, undo.
extern int zk_numeric_arg, zk_arg_sign, zk_explicit_arg;
extern undo_entry *zk_undo_list;
extern char **zk_kill_ring;
extern int zk_kill_ring_length, zk_kill_index;

// ---------------------------------------------------------------- hooks

extern zk_hook_func_t zk_startup_hook;
extern zk_hook_func_t zk_pre_input_hook;
extern zk_hook_func_t zk_event_hook;
extern zk_hook_func_t zk_signal_event_hook;
extern zk_hook_func_t zk_input_available_hook;
extern zk_hook_func_t zk_timeout_event_hook;
extern zk_getc_func_t zk_getc_function;
extern zk_voidfunc_t zk_redisplay_function;
extern zk_vintfunc_t zk_prep_term_function;
extern zk_voidfunc_t zk_deprep_term_function;

// Signals and terminal.
extern int zk_catch_signals, zk_catch_sigwinch;
extern int zk_prefer_env_winsize, zk_change_environment;
extern const char *zk_basic_word_break_characters;
extern const char *zk_completer_word_break_characters;
extern const char *zk_basic_quote_characters;

// ---------------------------------------------------------------- entry points

// Reads one line with editing after showing prompt (null: no prompt).  The
// result is the line without its newline, or nullopt at end of file, after a
// read error, or at once when zk_pending_input is -1 (which is cleared).
std::optional<std::string> zelkor(const char *prompt);
// Keeps a copy of prompt (null stays null) and expands it for the display.
int zk_set_prompt(const char *prompt);
// First call: the library's one-time set-up; every call: starts a new line.
// Returns 0.
int zk_initialize();

// Key input.  zk_read_key returns the next key (0-255), -1 at end of file or
// -2 after a read error while a command key is read.
int zk_read_key();
int zk_getc(FILE *stream);
int zk_stuff_char(int key);   // appends to the type-ahead ring; 0 when full
int zk_execute_next(int key);  // key becomes the pending input
int zk_clear_pending_input();
int zk_set_keyboard_input_timeout(int usec);
int zk_set_timeout(unsigned int sec, unsigned int usec);
int zk_timeout_remaining(unsigned int *sec, unsigned int *usec);
void zk_push_macro_input(char *macro);  // takes ownership of macro

// Terminal.
void zk_prep_terminal(int meta_flag);
void zk_deprep_terminal();
int zk_reset_terminal(const char *terminal_name);
void zk_set_screen_size(int rows, int cols);
void zk_get_screen_size(int *rows, int *cols);
void zk_reset_screen_size();
void zk_resize_terminal();
int zk_tty_set_echoing(int on);
const char *zk_get_termcap(const char *cap);
int zk_ding();
int zk_crlf();
void zk_tty_set_default_bindings(zk_keymap map);
void zk_tty_unset_default_bindings(zk_keymap map);
// Flow control on the output (TCOON) and input (TCOOFF) descriptors.
int zk_restart_output(int count, int key);
int zk_stop_output(int count, int key);

// Signals.
int zk_set_signals();
int zk_clear_signals();
void zk_cleanup_after_signal();
void zk_reset_after_signal();
void zk_free_line_state();
void zk_echo_signal_char(int sig);
int zk_pending_signal();
void zk_check_signals();

// Display.
void zk_redisplay();
int zk_forced_update_display();
int zk_on_new_line();
int zk_on_new_line_with_prompt();
int zk_reset_line_state();
int zk_expand_prompt(const char *prompt);
void zk_save_prompt();
void zk_restore_prompt();
int zk_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
int zk_clear_message();
void zk_redraw_prompt_last_line();
int zk_clear_visible_line();
int zk_show_char(int c);
int zk_character_len(int c, int pos);

// Buffer primitives (undo recorded unless undoing).
int zk_insert_text(const char *text);
int zk_delete_text(int from, int to);
int zk_kill_text(int from, int to);
void zk_replace_line(const char *text, int clear_undo);
char *zk_copy_text(int from, int to);  // malloc'd; the caller frees it
void zk_extend_line_buffer(int len);
void zk_free(void *p);
int zk_add_undo(undo_kind what, int start, int end, char *text);
int zk_begin_undo_group();
int zk_end_undo_group();
int zk_modifying(int start, int end);
int zk_do_undo();
void zk_free_undo_list();
int zk_set_retained_kills(int n);
void zk_keep_mark_active();
void zk_activate_mark();
void zk_deactivate_mark();
int zk_mark_active_p();
int zk_alphabetic(int c);

// Keymaps and binding (0 on success, -1 on failure unless noted).
zk_keymap zk_make_bare_keymap();
zk_keymap zk_make_keymap();
zk_keymap zk_copy_keymap(zk_keymap map);
void zk_discard_keymap(zk_keymap map);
void zk_free_keymap(zk_keymap map);
int zk_empty_keymap(zk_keymap map);
zk_keymap zk_get_keymap();
void zk_set_keymap(zk_keymap map);
zk_keymap zk_get_keymap_by_name(const char *name);
const char *zk_get_keymap_name(zk_keymap map);
int zk_set_keymap_name(const char *name, zk_keymap map);
void zk_set_keymap_from_edit_mode();
const char *zk_get_keymap_name_from_edit_mode();
int zk_generic_bind(int type, const char *keyseq, char *data, zk_keymap map);
int zk_bind_keyseq(const char *keyseq, zk_command_func_t function);
int zk_bind_keyseq_in_map(const char *keyseq, zk_command_func_t function, zk_keymap map);
int zk_set_key(const char *keyseq, zk_command_func_t function, zk_keymap map);
int zk_macro_bind(const char *keyseq, const char *macro, zk_keymap map);
int zk_bind_key(int key, zk_command_func_t function);
int zk_bind_key_in_map(int key, zk_command_func_t function, zk_keymap map);
int zk_unbind_key(int key);
int zk_unbind_key_in_map(int key, zk_keymap map);
int zk_add_defun(const char *name, zk_command_func_t function, int key);
int zk_add_funmap_entry(const char *name, zk_command_func_t function);
int zk_bind_keyseq_if_unbound_in_map(const char *keyseq, zk_command_func_t function, zk_keymap map);
int zk_bind_keyseq_if_unbound(const char *keyseq, zk_command_func_t function);
int zk_bind_key_if_unbound_in_map(int key, zk_command_func_t function, zk_keymap map);
int zk_bind_key_if_unbound(int key, zk_command_func_t function);
int zk_unbind_function_in_map(zk_command_func_t function, zk_keymap map);
int zk_unbind_command_in_map(const char *command, zk_keymap map);
zk_command_func_t zk_named_function(const char *name);
// A new null-terminated array of the names (borrowed strings); delete[] it.
const char **zk_funmap_names();
void zk_list_funmap_names();
// The binding of keyseq (null when none); *type gets its kind when asked.
zk_command_func_t zk_function_of_keyseq(const char *keyseq, zk_keymap map, int *type);
zk_command_func_t zk_function_of_keyseq_len(const char *keyseq, std::size_t len, zk_keymap map, int *type);
// A new null-terminated list of malloc'd strings, or null; free each and the array.
char **zk_invoking_keyseqs_in_map(zk_command_func_t function, zk_keymap map);
char **zk_invoking_keyseqs(zk_command_func_t function);
int zk_trim_arg_from_keyseq(const char *keyseq, std::size_t len, zk_keymap map);
int zk_translate_keyseq(const char *seq, char *array, int *len);
char *zk_untranslate_keyseq(int seq);
int zk_variable_bind(const char *name, const char *value);
// The value as text (a static or internal buffer), null for unknown names.
const char *zk_variable_value(const char *name);
int zk_parse_and_bind(char *line);
int zk_read_init_file(const char *filename);
void zk_function_dumper(int print_readably);
void zk_macro_dumper(int print_readably);
void zk_variable_dumper(int print_readably);

// History motion helpers.
int zk_maybe_save_line();
int zk_maybe_unsave_line();
int zk_maybe_replace_line();
void zk_clear_history();

// A snapshot of the editor state.  The snapshot borrows the buffer, undo
// list, prompt and key sequence; restoring puts them back as they are (the
// screen is not redrawn).  Completion hooks are not part of it yet.
struct saved_editor_state {
  int point, end, mark, buflen;
  char *buffer;
  undo_entry *ul;
  char *prompt;
  unsigned long rlstate;
  int done;
  zk_keymap kmap;
  zk_command_func_t lastfunc;
  int insmode, edmode;
  char *kseq;
  int kseqlen;
  int pendingin;
  FILE *inf, *outf;
  char *macro;
  int catchsigs, catchsigwinch;
  const char *word_break_chars;
};
// Both return -1 for a null record, else 0.
int zk_save_state(saved_editor_state *sp);
int zk_restore_state(saved_editor_state *sp);

// The callback (event-driven) interface.  The host calls zk_callback_read_char
// when input is available; a finished line goes to linefunc as a malloc'd
// text (null at end of file) that linefunc owns.  A key sequence of several
// keys is read to its end within one call.
using zk_vcpfunc_t = void (*)(char *line);
extern int zk_persistent_signal_handlers;
void zk_callback_handler_install(const char *prompt, zk_vcpfunc_t linefunc);
void zk_callback_read_char();
void zk_callback_handler_remove();
void zk_callback_sigcleanup();

// ---------------------------------------------------------------- commands

// The bindable commands of the library, by command name with '-' as '_'.
#define ZK_FUNMAP(name, function) int function(int count, int key);
#include "editing/lineedit/commands.def"
#undef ZK_FUNMAP
// Commands bound by default but not named in the table.
int zk_insert_close(int count, int key);  // the paren-blinking insert
