// The named options of `set -o` (the o_options table), SHELLOPTS, and the
// set and unset builtins.  Single-letter flags are core/flags.h's; this
// module names, lists, sets and mirrors them.
#pragma once

#include <string>

#include "core/support/strvec.h"

// Option variables whose home is this module's table.
extern int ignoreeof;               // set -o ignoreeof
extern int interactive_comments;    // set -o interactive-comments, shopt interactive_comments
extern int dont_save_function_defs; // set -o nolog
extern int enable_history_list;     // set -o history (start-up decides the value)

// Index of the row named name, or -1.
int find_minus_o_option(const std::string &name);
// 1 on, 0 off, -1 for an unknown name.
int minus_o_option_value(const std::string &name);
// on_or_off is '-' (on) or '+' (off).  0; 258 after "%s: invalid option
// name" for an unknown name; 1 after the same message when the flag refuses.
int set_minus_o_option(int on_or_off, const std::string &name);
// Prints every row (mode -1) or those whose value equals mode, as
// "%-15s\t%s\n" or, reusable, "set -o name" / "set +o name".
void list_minus_o_opts(int mode, int reusable);
// The option names, in table order (completion).
strvec get_minus_o_opts();
// One byte per row (its value) then the POSIX-mode option bytes (`local -`).
std::string get_current_options();
// Applies a get_current_options() snapshot: only options that differ change.
void set_current_options(const std::string &bitmap);

// Rebuilds the readonly SHELLOPTS from the table.
void set_shellopts();
// Before a fork whose child calls set_shellopts: brings its lookup of the
// variable up to date here, so that the child finds it without a search.
void keep_shellopts_lookup();
// Turns on each colon-separated known name of text.
void parse_shellopts(const std::string &text);
// Start-up: imports SHELLOPTS from the environment (unless no_shellopts),
// then rebuilds it.
void initialize_shell_options(int no_shellopts);
// For a script the shell runs itself: the table's non-letter options back to
// their defaults.
void reset_shell_options();

// set_posix_mode and friends are the table's setters; exposed for the
// command line (--posix) and POSIXLY_CORRECT.
int set_posix_mode(int on_or_off, const std::string &name);
int set_edit_mode(int on_or_off, const std::string &name);
