// Temporary and exported environments, function call frames, the
// positional parameters, VESK_ARGV/VESK_ARGC and PIPESTATUS.
//
// The export environment is rebuilt lazily: anything that changes an
// exported variable or function sets array_needs_making, and the executor
// calls maybe_make_export_env before it runs a program.  The process's
// environ always points at export_envp(), so the C library (tzset,
// setlocale) sees what children would see.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"
#include "core/support/strvec.h"
#include "expand/variables.h"

// ---------------------------------------------------------------- state

extern strvec export_env;                 // "name=value" texts for children
extern std::unique_ptr<var_table> temporary_env;  // prefix assignments, or null
extern std::unique_ptr<var_table> invalid_env;    // imported entries with bad names
extern int assigning_in_environment;      // expanding a command's prefix assignments

// $0 to $9; nullopt when not set.
extern std::optional<std::string> dollar_vars[10];
// The positional parameters after $9 (owned).
extern word_list *rest_of_args;
extern int posparam_count;
extern int vesk_argv_initialized;

// ---------------------------------------------------------------- export env

// Rebuilds export_env (and environ) when array_needs_making is set.
void maybe_make_export_env();
// The null-terminated vector for execve; stays valid until export_env
// changes next.
char **export_envp();
// If name is exported, rebuilds the export environment now and returns 1.
int chkexport(std::string_view name);
// Export texts of a list of records (caching each record's exportstr).
strvec make_env_array_from_var_list(const var_list &vars);
// One export text; the function form when attributes has att_function.
std::string mk_env_string(std::string_view name, std::optional<std::string_view> value,
                          int attributes);
// Replaces the entry of the same name or appends; a text without "="
// changes nothing.
void add_or_supercede_exported_var(std::string text);
// prefix (ending in "=") and value joined, then add_or_supercede_exported_var.
void update_export_env_inplace(std::string_view prefix, std::string_view value);
// Sets "_=" plus the command's path before a program runs.
void put_command_name_into_env(std::string_view command_name);
int export_environment_candidate(shell_variable *var);
// Stores an entry whose name is no identifier in invalid_env.
shell_variable *bind_invalid_envvar(std::string_view name, std::string_view value);

// ---------------------------------------------------------------- temporary env

// One NAME=value prefix into temporary_env; 1 done, 0 failed (message
// printed).  is_builtin_or_function runs the special-variable handler.
int assign_in_env(const word_desc *word, int is_builtin_or_function);
shell_variable *find_tempenv_variable(std::string_view name);
// After a command: end the temporary environment, keep what propagates.
void dispose_used_env_vars();
// Make every temporary assignment permanent (special builtins; POSIX rule
// in POSIX mode).
void merge_temporary_env();
void merge_function_temporary_env();
// Drop it (command and process substitution children).
void flush_temporary_env();

// Per-record rules used when a temporary table is emptied; each takes the
// record out of the table being emptied.
void push_temp_var(std::unique_ptr<shell_variable> var);
void propagate_temp_var(std::unique_ptr<shell_variable> var);
void push_posix_temp_var(std::unique_ptr<shell_variable> var);
void push_func_var(std::unique_ptr<shell_variable> var);
void push_builtin_var(std::unique_ptr<shell_variable> var);
void push_exported_var(std::unique_ptr<shell_variable> var);

// ---------------------------------------------------------------- call frames

// Enters a function: saves the positional parameters (unless is_subshell),
// raises variable_context and pushes a function scope whose table is the
// given one (the command's temporary environment; may be null).
void push_context(std::string_view name, int is_subshell, std::unique_ptr<var_table> table);
// Leaves it: restores the positional parameters, pops the scope.
void pop_context();

void push_dollar_vars();
void pop_dollar_vars();
void dispose_saved_dollar_vars();
// Frees $1 to $9 and the rest list; count 0.
void clear_dollar_vars();

// VESK_ARGV and VESK_ARGC.
void push_args(const word_list *words);
void pop_args();
void save_vesk_argv();
void init_vesk_argv();
shell_variable *get_veskargcv(shell_variable *var);

// ---------------------------------------------------------------- PIPESTATUS

void set_pipestatus_array(const int *statuses, int count);
void set_pipestatus_from_exit(int status);
// A copy of the current value; null when there is none.
std::unique_ptr<indexed_array> save_pipestatus_array();
void restore_pipestatus_array(std::unique_ptr<indexed_array> saved);
