// The builtin table: one row per builtin command and per help topic, sorted
// once at start-up and searched by bisection.  The rows are written once, in
// builtins/builtins.def.
//
// The executor finds a builtin with find_shell_builtin (or
// find_special_builtin in POSIX mode) and calls its handler with the words
// after the command name.  A handler returns 0, 1, or one of the internal
// statuses of exec/execute_cmd.h (258 usage, 260 bad assignment, ...).
#pragma once

#include <string_view>

#include "core/command.h"
#include "exec/execute_cmd.h"  // sh_builtin_func_t

// Bits of shell_builtin::flags.
enum shell_builtin_flags : int {
  BUILTIN_ENABLED = 0x1,     // lookup finds it; `enable` sets and clears it
  BUILTIN_DELETED = 0x2,     // lookup skips the row (no static row has it)
  STATIC_BUILTIN = 0x4,      // part of the built-in table (every row)
  SPECIAL_BUILTIN = 0x8,     // POSIX special builtin
  ASSIGNMENT_BUILTIN = 0x10, // name=value arguments are assignment words
  POSIX_BUILTIN = 0x20,      // POSIX regular builtin (documentation only)
  LOCALVAR_BUILTIN = 0x40,   // declaration builtin that makes locals (with 0x10)
  ARRAYREF_BUILTIN = 0x80    // arguments may be name[subscript] references
};
static_assert(SPECIAL_BUILTIN == 0x8 && ASSIGNMENT_BUILTIN == 0x10 && ARRAYREF_BUILTIN == 0x80);

// One row of the table.  A help-only row (a topic such as "for ((") has a
// null function.  long_doc is a null-terminated array holding one text.
struct shell_builtin {
  const char *name;
  sh_builtin_func_t *function;
  int flags;
  const char *const *long_doc;
  const char *short_doc;
};

// The table: num_shell_builtins rows and an all-empty end row.  The rows
// themselves are static; only their flags change (enable).
extern shell_builtin *shell_builtins;
extern int num_shell_builtins;  // 76
// The row of the last lookup (builtin_usage and builtin_help print from it);
// null before the first.
extern shell_builtin *current_builtin;

// Sorts the table; called once at start-up.  Calling it again is harmless.
void initialize_shell_builtins();

// The row named name, or null.  A row is returned only when it has a
// handler, is not deleted and is enabled or disabled_ok is set; a help topic
// ends the search with null.  Does not set current_builtin.
shell_builtin *builtin_address_internal(std::string_view name, int disabled_ok);
// Handler of an enabled builtin, or null; sets current_builtin.
sh_builtin_func_t *find_shell_builtin(std::string_view name);
// Handler even of a disabled builtin, or null; sets current_builtin.
sh_builtin_func_t *builtin_address(std::string_view name);
// Handler only when the enabled row is a special builtin; sets
// current_builtin to the row found even when it is not special.
sh_builtin_func_t *find_special_builtin(std::string_view name);

// ---------------------------------------------------------------- handlers
// Each takes the words after the command name (possibly null).

int alias_builtin(word_list *list);
int unalias_builtin(word_list *list);
int bind_builtin(word_list *list);
int break_builtin(word_list *list);
int continue_builtin(word_list *list);
int builtin_builtin(word_list *list);
int caller_builtin(word_list *list);
int cd_builtin(word_list *list);
int pwd_builtin(word_list *list);
int colon_builtin(word_list *list);  // ":" and "true"
int false_builtin(word_list *list);
int command_builtin(word_list *list);
int declare_builtin(word_list *list);  // "declare" and "typeset"
int local_builtin(word_list *list);
int echo_builtin(word_list *list);
int enable_builtin(word_list *list);
int eval_builtin(word_list *list);
int getopts_builtin(word_list *list);
int exec_builtin(word_list *list);
int exit_builtin(word_list *list);
int logout_builtin(word_list *list);
int fc_builtin(word_list *list);
int fg_builtin(word_list *list);
int bg_builtin(word_list *list);
int hash_builtin(word_list *list);
int help_builtin(word_list *list);
int history_builtin(word_list *list);
int jobs_builtin(word_list *list);
int disown_builtin(word_list *list);
int kill_builtin(word_list *list);
int let_builtin(word_list *list);
int read_builtin(word_list *list);
int return_builtin(word_list *list);
int set_builtin(word_list *list);
int unset_builtin(word_list *list);
int export_builtin(word_list *list);
int readonly_builtin(word_list *list);
int shift_builtin(word_list *list);
int source_builtin(word_list *list);  // "source" and "."
int suspend_builtin(word_list *list);
int test_builtin(word_list *list);    // "test" and "["
int times_builtin(word_list *list);
int trap_builtin(word_list *list);
int type_builtin(word_list *list);
int ulimit_builtin(word_list *list);
int umask_builtin(word_list *list);
int wait_builtin(word_list *list);
int pushd_builtin(word_list *list);
int popd_builtin(word_list *list);
int dirs_builtin(word_list *list);
int shopt_builtin(word_list *list);
int printf_builtin(word_list *list);
int complete_builtin(word_list *list);
int compgen_builtin(word_list *list);
int compopt_builtin(word_list *list);
int mapfile_builtin(word_list *list);  // "mapfile" and "readarray"
