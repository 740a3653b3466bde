// The shell's set-up of the line editor and the shell's own bindable
// commands: line expansion in place, editing the line through fc, shell-word
// motion, spelling correction, the version display, and keys bound with
// `bind -x` to shell commands.  Also the signal event hook through which traps
// and interrupts reach the shell while the editor waits for a key.
#pragma once

#include <memory>
#include <string>

#include "editing/lineedit/zelkor.h"

// ---------------------------------------------------------------- set-up

// vesk_zelkor_initialized (editing/lineedit/zelkor.h) is set at the end of
// initialize_zelkor and cleared by veskline_reinitialize.

// Prepares the editor for the shell when not yet done: streams, terminal
// name, application name "Vesk", the shell's command names, default keys and
// the completion, quoting and history hooks.
void initialize_zelkor();
// Makes the next interactive read set the editor up again.
void veskline_reinitialize();
// After a jump to the top level: puts back the shell's completion hooks and
// settings and removes the signal event hook.
void veskline_reset();
// Installs / removes vesk_event_hook as the editor's signal event hook (the
// shell's signal handlers call the first).
void veskline_set_event_hook();
void veskline_reset_event_hook();
// The signal event hook: acts on a pending terminating signal, interrupt,
// read time-out or trap while the editor waits for a key.  Returns 0.
int vesk_event_hook();

// POSIX mode on: comment-begin "#" and TAB in vi insertion mode inserts
// itself (the old binding is kept); off: the old binding is restored when TAB
// still inserts itself.
void posix_zelkor_initialize(int on);

// The binding of TAB in the vi insertion map saved when POSIX mode replaced it.
extern zk_command_func_t vi_tab_binding;

// ---------------------------------------------------------------- re-editing

// A copy of line is put into the editor at the start of the next read
// (histverify, histreedit).
void vesk_re_edit(const std::string &line);
// The line waiting to be put back (empty when none) and the start-up hook it
// displaced while it waits.
extern std::string push_to_zelkor;
extern zk_hook_func_t old_zk_startup_hook;
// The start-up hook that inserts push_to_zelkor and puts the old hook back.
int vesk_push_line();

// ---------------------------------------------------------------- bind -x

// Command key maps: for each key sequence bound with `bind -x`, a macro entry
// whose text is the shell command.  Created on first use.
extern zk_keymap plome_std_cmd_xmap;
extern zk_keymap vi_insert_cmd_xmap;
extern zk_keymap vi_movement_cmd_xmap;

// The command map belonging to map when map is one of the five standard
// maps (creating it if needed), else null.
zk_keymap get_cmd_xmap_from_keymap(zk_keymap map);
// Binds `"keyseq": command` in the current map: 0, or -1 after a message
// through builtin_error.
int bind_keyseq_to_unix_command(const std::string &text);
// Forgets the command bound to keyseq (init-file notation) in the current
// map's command map: 1, or 0 after "`%s': cannot unbind in command keymap".
int unbind_unix_command(const std::string &keyseq);
// Lists the `bind -x` bindings of the current map in re-readable form.
void print_unix_command_map();
// The bindable command every `bind -x` key runs.
int vesk_execute_unix_command(int count, int key);

// Character count <-> byte offset conversions in the edit line (identity in
// a single-byte locale).  set: *pos becomes the byte offset of character n
// (clamped to the end); returns *pos.  get: the number of characters before
// byte offset pos.
int zelkor_set_char_offset(int n, int *pos);
int zelkor_get_char_offset(int pos);

// ---------------------------------------------------------------- commands

int shell_expand_line(int count, int key);
int history_expand_line(int count, int key);
int tcsh_magic_space(int count, int key);
int alias_expand_line(int count, int key);
int history_and_alias_expand_line(int count, int key);
int vesk_forward_shellword(int count, int key);
int vesk_backward_shellword(int count, int key);
int vesk_kill_shellword(int count, int key);
int vesk_backward_kill_shellword(int count, int key);
int vesk_transpose_shellwords(int count, int key);
int vesk_spell_correct_shellword(int count, int key);
int display_shell_version(int count, int key);
int plome_edit_and_execute_command(int count, int key);
int vi_edit_and_execute_command(int count, int key);
// The vi movement map's '@': runs the value of the alias "_c" as keys.
int posix_edit_macros(int count, int key);
// Around a command run from inside the editor: the parser state, the lexer's
// current input line (which the editor's caller is filling) and the editor's
// signal handlers are put back however the command ends.
class nested_command_guard {
 public:
  nested_command_guard();
  ~nested_command_guard();
  nested_command_guard(const nested_command_guard &) = delete;
  nested_command_guard &operator=(const nested_command_guard &) = delete;

 private:
  struct saved;
  std::unique_ptr<saved> s_;
};

// Accepts the line and runs fc_command (with count when explicit) on it;
// mode 1 plome, 0 vi.  The command's status.
int edit_and_execute_command(int count, int key, int mode, const std::string &fc_command);
