// Runners of builtins and shell functions: in the shell process with their
// redirections applied and undone around them, or in a child forked earlier;
// the wrapper every builtin call goes through; and the entry other parts of
// the shell use to call a function.
#pragma once

#include "core/command.h"
#include "exec/execute_cmd.h"

struct shell_variable;
struct sh_getopt_istate;

// Runs builtin (or, when it is null, the function var) in the shell with
// redirects applied and undone (kept for exec).  Returns the status,
// internal statuses included (259 when a redirection failed).
int execute_in_shell_process(word_list *words, sh_builtin_func_t *builtin, shell_variable *var,
                             redirection *redirects, fd_bitmap *fds_to_close, int flags);

// In a forked child: runs the builtin or function and exits with its status.
[[noreturn]] void execute_subshell_builtin_or_function(word_list *words, redirection *redirects,
                                                       sh_builtin_func_t *builtin,
                                                       shell_variable *var, int pipe_in,
                                                       int pipe_out, int asynchronous,
                                                       fd_bitmap *fds_to_close, int flags);

// Runs a builtin handler on the words after the first (with the errexit
// shield of eval/source/command, and the temporary environment as a scope for
// source, eval, unset, mapfile, fc and read).  Returns the handler's status.
int execute_builtin(sh_builtin_func_t *builtin, word_list *words, int flags, int subshell);

// Calls a shell function from outside the executor (completion,
// command_not_found_handle); words->word is the function's name.
int execute_shell_function(shell_variable *var, word_list *words);

// Unwind action of a function call: puts the saved getopts state back when
// its flag bit 1 is set; frees it in every case.
void maybe_restore_getopt_state(sh_getopt_istate *state);
