// The shell's history policy: which input lines enter the history list, how
// the lines of one command are joined into one entry, when history
// expansion applies, and when the history file is read and written.
#pragma once

#include <optional>
#include <string>

extern int remember_on_history;          // lines are being saved now
extern int history_expansion;            // set -H
extern int history_expansion_inhibited;  // expansion is off for input lines
extern int command_oriented_history;     // shopt cmdhist
extern int literal_history;              // shopt lithist
extern int force_append_history;         // shopt histappend
extern int hist_verify;                  // shopt histverify
extern int history_reediting;            // shopt histreedit
extern int history_control;              // HISTCONTROL bits below
enum : int { HC_IGNSPACE = 0x1, HC_IGNDUPS = 0x2, HC_IGNBOTH = 0x3, HC_ERASEDUPS = 0x4 };
extern int history_lines_this_session;   // entries added since start-up or the last write
extern int history_lines_in_file;
extern int hist_last_line_added;
extern int hist_last_line_pushed;        // the last entry came from history -s

void vesk_initialize_history();
void vesk_history_reinit(int interactive);
void vesk_history_disable();
void vesk_history_enable();

// At start-up of an interactive shell: HISTSIZE, HISTFILESIZE, the file.
void load_history();
// At exit: writes or appends the new lines; the status of the write.
int maybe_save_shell_history();
// history -a: appends the new lines to filename.
int maybe_append_history(const std::string &filename);

// The line to parse after history expansion (and saving it), or nothing
// when nothing is to run.
// remember_on_history back from set -o history, once a string evaluation
// that changed it ends.
void set_history_remembering();

std::optional<std::string> pre_process_line(const std::string &line, int print_changes, int add_it);
void maybe_add_history(const std::string &line);
// 1 when the line was saved.
int check_add_history(const std::string &line, int force);
void vesk_add_history(const std::string &line);

void vesk_clear_history();
int vesk_delete_histent(int index);
int vesk_delete_history_range(int first, int last);
int vesk_delete_last_history();

// The number the next command gets.
int history_number();
// The newest entry's text, or null.
const char *last_history_line();
void setup_history_ignore(const char *name);
// 1 when the line is a comment after blanks, 2 when an unquoted '#' starts
// a comment later in it, 0 otherwise.
int shell_comment(const std::string &line);
// 1 to keep the expansion character at index literal.
int vesk_history_inhibit_expansion(const std::string &line, int index);
