// The options of `shopt` (the shopt_vars table), VESKOPTS, the compatibility
// switches compat31..compat44 and the shopt builtin.
#pragma once

#include <string>

#include "core/support/strvec.h"

// Option variables whose home is this module (the rest belong to the
// modules whose behaviour they switch).
extern int shopt_compat31, shopt_compat32, shopt_compat40, shopt_compat41, shopt_compat42,
    shopt_compat43, shopt_compat44;
extern int expand_once_flag;   // shopt assoc_expand_once (mirrored into assoc_expand_once)
extern int shopt_login_shell;  // shopt login_shell
extern int xpg_echo;           // shopt xpg_echo
extern int source_uses_path;   // shopt sourcepath
extern int print_shift_error;  // shopt shift_verbose
// The compatibility level (compat31..compat44, VESK_COMPAT); 52 by default.
extern int shell_compatibility_level;

// Index of the row named name, or -1.
int find_shopt(const std::string &name);
// Command line -O/+O name: mode 1 sets, 0 unsets.  0, or 1 after
// "%s: invalid shell option name".
int shopt_setopt(const std::string &name, int mode);
// Command line -O/+O alone (name empty: every option) or with a name;
// reusable prints `shopt -s/-u NAME' lines.  0, or 1 for an unknown name.
int shopt_listopt(const std::string &name, int reusable);
// The option names, in table order (completion).
strvec get_shopt_options();
// Rebuilds VESKOPTS (readonly) from the table.
void set_veskopts();
void parse_veskopts(const std::string &text);
void initialize_veskopts(int no_veskopts);
void reset_shopt_options();
// After VESK_COMPAT changes: the compat switch that matches the level is on,
// the others off.
void set_compatibility_opts();
