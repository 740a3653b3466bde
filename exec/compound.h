// Compound commands, connections, pipelines, subshells and function calls:
// the kinds execute_command_internal dispatches to.
#pragma once

#include <cstdint>
#include <string>

#include "core/command.h"
#include "exec/execute_cmd.h"

struct shell_variable;
struct indexed_array;

// ---------------------------------------------------------------- loop control

extern int loop_level;      // number of loops being run
extern int breaking;        // enclosing loops still to leave
extern int continuing;      // enclosing loops still to continue
extern int executing_list;  // depth of ; newline && || lists being run

// A `return' run directly in a function body (no eval, source or trap
// catcher in between, no trap running) does not throw: it sets returning, every node returns
// at once while it is set, loops stop, and execute_function clears it.
// function_return_level is the return_catch_flag value of the innermost
// function call, so a catcher set up since (which raised the flag) sends
// `return' back to the exception.
extern int returning;
extern int function_return_level;

// ---------------------------------------------------------------- functions

extern int funcnest;       // depth of function calls
extern int funcnest_max;   // FUNCNEST, 0 for no limit
extern shell_variable *this_shell_function;  // function being run, or null
extern int function_line_number;             // line where its body starts
extern int from_return_trap;                 // `return` ran from the RETURN trap
extern int showing_function_line;

// ---------------------------------------------------------------- options

extern int lastpipe_opt;   // shopt lastpipe
extern int pipefail_opt;   // set -o pipefail

// The call-stack arrays of one function call or sourced file: the arrays
// behind FUNCNAME, VESK_SOURCE and VESK_LINENO and the variables holding them
// (null when missing or not an array).
struct funcarray_state {
  indexed_array *funcname_array = nullptr;
  shell_variable *funcname_var = nullptr;
  indexed_array *source_array = nullptr;
  shell_variable *source_var = nullptr;
  indexed_array *lineno_array = nullptr;
  shell_variable *lineno_var = nullptr;
};

// A function's body tree is being freed: drops the copy of it kept for the
// next call (a copy still running is freed when its call ends).
void forget_function_body_copy(const command_node *body);

// Removes the first element of VESK_SOURCE and VESK_LINENO, and of FUNCNAME
// when that variable is still the recorded one; frees state.
void restore_funcarray_state(funcarray_state *state);

// ---------------------------------------------------------------- runners
// Each returns the command's status.

int execute_for_command(for_command *record);
int execute_arith_for_command(arith_for_command *record);
int execute_while_or_until(while_command *record, int until);
int execute_select_command(for_command *record);
int execute_case_command(case_command *record);
int execute_if_command(if_command *record);
int execute_arith_command(arith_command *record);
int execute_cond_command(cond_node *record);
// Defines a function; status 0, 1 or 2 (may jump in POSIX mode).
int execute_intern_function(word_desc *name, function_def *def);
int execute_connection(command_node *node, int asynchronous, int pipe_in, int pipe_out,
                       fd_bitmap *fds_to_close);
int execute_pipeline(command_node *node, int asynchronous, int pipe_in, int pipe_out,
                     fd_bitmap *fds_to_close);
// The body of a subshell or forced subshell; runs in the child (or in the
// shell for a no-fork subshell node).  Returns the status to exit with.
int execute_in_subshell(command_node *node, int asynchronous, int pipe_in, int pipe_out,
                        fd_bitmap *fds_to_close);

// Calls a shell function: var is its variable, words the whole command
// (words->word is the name).  subshell is 1 in a forked child, where nothing
// is restored afterwards.  Returns the function's status.
int execute_function(shell_variable *var, word_list *words, int flags, fd_bitmap *fds_to_close,
                     int async, int subshell);

// Evaluates one expression of an arithmetic for; ok receives 0 when it is
// invalid.
std::intmax_t eval_arith_for_expr(word_list *words, int *ok);
// Display width of text (bytes when it is not valid in the locale).
int displen(const std::string &text);
// Prints the select menu to standard error.
void print_select_list(word_list *list, int count, int max_width, int index_width);
// = set_jobs_list_frozen(old).
void lastpipe_cleanup(int old);
