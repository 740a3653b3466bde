// Start-up variables, special variables and dynamic variables.
//
// initialize_shell_variables fills the store from the environment at
// start-up.  Special variables are the names whose assignment or unsetting
// changes the shell at once: stupidly_hack_special_variables runs the
// handler (sv_*) of such a name.  Dynamic variables compute their value when
// read (get_* hooks) or act when assigned (assign_* hooks).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "expand/variables.h"

// ---------------------------------------------------------------- state

extern std::int64_t seconds_value_assigned;
// shell_start_time is core/shell.h's.
extern int last_random_value;
extern pid_t seeded_subshell;
extern int shell_level;        // SHLVL
extern pid_t dollar_dollar_pid; // $$

// ---------------------------------------------------------------- start-up

// Called once at start-up with the process environment.
void initialize_shell_variables(char **env, int privileged);

// ---------------------------------------------------------------- special

using sh_sv_func_t = void (*)(const char *name);

// Runs the handler of name when it is a special variable.
void stupidly_hack_special_variables(std::string_view name);
// The row of name in the special-variable table, or -1.
int find_special_var(std::string_view name);
// Runs the handlers of COMP_WORDBREAKS, GLOBIGNORE and OPTERR.
void reinit_special_variables();

void sv_shcompat(const char *name);
void sv_xtracefd(const char *name);
void sv_childmax(const char *name);
void sv_comp_wordbreaks(const char *name);
void sv_execignore(const char *name);
void sv_funcnest(const char *name);
void sv_globignore(const char *name);
void sv_history_control(const char *name);
void sv_histsize(const char *name);
void sv_histignore(const char *name);
void sv_histtimefmt(const char *name);
void sv_hostfile(const char *name);
void sv_ifs(const char *name);
void sv_ignoreeof(const char *name);
void sv_locale(const char *name);
void sv_mail(const char *name);
void sv_opterr(const char *name);
void sv_optind(const char *name);
void sv_path(const char *name);
void sv_strict_posix(const char *name);
void sv_terminal(const char *name);
void sv_tz(const char *name);
void sv_histchars(const char *name);

// ---------------------------------------------------------------- helpers

// SHLVL += change (0 to 999, warning and 1 above), exported.
void adjust_shell_level(int change);
void set_pwd();
void set_ppid();
void sh_set_lines_and_columns(int lines, int columns);
// The current user's home directory from the user database ("" if none).
std::string sh_get_home_dir();
// The next value of RANDOM.
int get_random_number();
// Replaces the value by the decimal text of n; make_integer adds att_integer.
shell_variable *set_int_value(shell_variable *var, std::int64_t n, int make_integer);
shell_variable *set_string_value(shell_variable *var, std::string_view text);
// An indexed array variable with hooks, kept as it is when it exists.
shell_variable *init_dynamic_array_var(std::string_view name, sh_var_value_func_t get,
                                       sh_var_assign_func_t assign, int attributes);
// An associative one, likewise.
shell_variable *init_dynamic_assoc_var(std::string_view name, sh_var_value_func_t get,
                                       sh_var_assign_func_t assign, int attributes);
