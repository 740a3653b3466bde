// Completion of shell words: the attempted-completion hook the editor calls
// first, the shell's default completion, the match generators (command
// names, variables, host names, services, groups, glob expansions, history
// words, words after a command substitution), the FIGNORE filter, the host
// list and the word-break characters.  The bindable completion commands and
// brace completion are in compcmds.cpp; file-name quoting and the directory
// hooks in fnquote.h.
//
// Match lists and generators follow the engine's C conventions
// (editing/lineedit/complete.h): malloc'd null-terminated char ** lists with
// the replacement text in slot 0, generators returning one malloc'd match
// per call (state 0 first) and null when done.
#pragma once

#include <string>

#include "core/support/strvec.h"
#include "expand/glob/glob.h"

// ---------------------------------------------------------------- settings

extern int perform_hostname_completion;  // shopt hostcomplete (1 at load)
extern int no_empty_command_completion;  // shopt no_empty_cmd_completion
extern int force_fignore;                // shopt force_fignore (1 at load)
extern int prog_completion_enabled;      // shopt progcomp (editing/progcomp.cpp)
extern int dot_in_path;                  // the last command-name search met "." in PATH
extern int dabbrev_expand_active;        // dabbrev-expand is running

// FIGNORE, parsed; its items are suffixes.
extern ignore_patterns fignore;

// vesk_default_completion flags.
enum default_completion_flags : int { DEFCOMP_CMDPOS = 0x1 };

// ---------------------------------------------------------------- the hook

// The editor's attempted-completion hook for the word text spanning
// [start, end) of the line: a match list, or null (with
// zk_attempted_completion_over set when nothing at all should be offered).
char **attempt_shell_completion(const char *text, int start, int end);
// The shell's own completion of a word: variables, users, hosts, commands
// (flags DEFCOMP_CMDPOS), glob expansions; null leaves it to the editor's
// file-name completion.  qc is the quote before the word, or 0.
char **vesk_default_completion(const char *text, int start, int end, int qc, int flags);

// ---------------------------------------------------------------- generators

char *command_word_completion_function(const char *hint_text, int state);
char *variable_completion_function(const char *text, int state);
char *hostname_completion_function(const char *text, int state);
char *vesk_servicename_completion_function(const char *text, int state);
char *vesk_groupname_completion_function(const char *text, int state);
// The expansions of the word as a pattern ('*' appended when an explicit
// numeric argument was given).
char *glob_complete_word(const char *text, int state);
char *history_completion_generator(const char *hint_text, int state);
char *command_subst_completion_function(const char *text, int state);
// Hands out the words programmable completion returned for this attempt.
char *prog_complete_return(const char *text, int matchnum);
// Always null.
char *return_zero(const char *text, int matchnum);

// The word glob_complete_word expanded last (tilde-expanded, '*' added), and
// the word as typed; vesk_glob_quote_filename compares against globorig.
extern std::string globtext;
extern std::string globorig;

// ---------------------------------------------------------------- ignoring names

// Ignore hooks (edit a match list in place; return 0).
int filename_completion_ignore(char **names);  // FIGNORE
int vesk_ignore_filenames(char **names);       // keeps directories only
int vesk_ignore_everything(char **names);      // drops every match
// Keeps the matches name_func accepts (nonzero); see force_fignore.
void _ignore_completion_names(char **names, int (*name_func)(const char *));
// 0 when name ends in a FIGNORE suffix (and is longer than it).
int name_is_acceptable(const char *name);

// ---------------------------------------------------------------- host names

// The names read from HOSTFILE (else hostname_completion_file, else
// "/etc/hosts"), in file order.
extern strvec hostname_list;
extern int hostname_list_initialized;
void initialize_hostname_list();
// Adds the names of a hosts file ("$include FILE" lines read FILE first).
// An unreadable file adds nothing.
void snarf_hosts_from_file(const std::string &filename);
void add_host_name(const std::string &name);
// The list, read on first use.
const strvec &get_hostname_list();
// HOSTFILE changed: forgets the names.
void clear_hostname_list();

// ---------------------------------------------------------------- word breaks

// Installs a fresh copy of the shell's word-break characters (with '@' when
// hostcomplete is on) as the editor's completer word breaks.
void reset_completer_word_break_chars();
// shopt hostcomplete: sets the special prefixes and puts '@' into or out of
// the word breaks.  Returns the old setting.
int enable_hostname_completion(int on);

// ---------------------------------------------------------------- completion commands
// (compcmds.cpp; each takes (count, key) and returns the engine's result)

int vesk_complete_filename(int count, int key);
int vesk_possible_filename_completions(int count, int key);
int vesk_complete_username(int count, int key);
int vesk_possible_username_completions(int count, int key);
int vesk_complete_hostname(int count, int key);
int vesk_possible_hostname_completions(int count, int key);
int vesk_complete_variable(int count, int key);
int vesk_possible_variable_completions(int count, int key);
int vesk_complete_command(int count, int key);
int vesk_possible_command_completions(int count, int key);
int vesk_glob_complete_word(int count, int key);
int vesk_glob_expand_word(int count, int key);
int vesk_glob_list_expansions(int count, int key);
int dynamic_complete_history(int count, int key);
int vesk_dabbrev_expand(int count, int key);
int vesk_brace_completion(int count, int key);
// The vi command keys '*', '=' and '\'.
int vesk_vi_complete(int count, int key);

// The brace text for names[first..last) (sorted, sharing prefix_len bytes):
// common parts factored out, alternatives in "{...}" separated by ",".
std::string really_munge_braces(const strvec &names, int first, int last, int prefix_len);
// The ignore hook of brace completion: replaces the list by one brace text.
int hack_braces_completion(char **names);
