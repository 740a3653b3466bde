// The read-eval loop and the two evaluation engines every nested evaluation
// goes through: strings (parse_and_execute, parse_string, evalstring) and
// files (_evalfile and its wrappers).  Also the no-fork decisions for the
// last command of a string or subshell.
#pragma once

#include <string>

#include "core/command.h"
#include "core/support/strvec.h"

// ---------------------------------------------------------------- state

// The tree the grammar just built; whoever takes it sets this null.
extern command_node *global_command;
// Nonzero ends the reader loop.
extern int EOF_Reached;
// Nesting of reader loops and string evaluations (PS4 repeats by it).
extern int indirection_level;
// Raised before each command the reader loop runs (prompt escape \#); 1 at load.
extern int current_command_number;
// 1 while the reader loop runs a command.
extern int executing;
extern int parse_and_execute_level;
extern int sourcelevel;

// ---------------------------------------------------------------- flags

enum parse_and_execute_flags : int {
  SEVAL_NONINT = 0x1,    // interactive = 0 while evaluating
  SEVAL_INTERACT = 0x2,  // interactive = 1 unless SEVAL_NONINT
  SEVAL_NOHIST = 0x4,    // no history while evaluating
  SEVAL_NOFREE = 0x8,    // the caller keeps the string (the engine always copies it)
  SEVAL_RESETLINE = 0x10,  // the string's lines count from its start
  SEVAL_PARSEONLY = 0x20,  // parse and free, never run
  SEVAL_NOLONGJMP = 0x40,  // parse_string: a syntax error resets the parser and stops
  SEVAL_FUNCDEF = 0x80,  // only one function definition named from_file
  SEVAL_ONECMD = 0x100,  // one command, then reset the parser and stop
  SEVAL_NOHISTEXP = 0x200  // no history expansion
};

enum evalfile_flags : int {
  FEVAL_ENOENTOK = 0x1,   // a missing file is no error
  FEVAL_BUILTIN = 0x2,    // errors through builtin_error; results are statuses
  FEVAL_UNWINDPROT = 0x4, // saved state kept in the "_evalfile" frame
  FEVAL_NONINT = 0x8,     // run non-interactively
  FEVAL_LONGJMP = 0x10,   // open/read failure sets status 1 and jumps with jump_exit
  FEVAL_HISTORY = 0x20,   // keep history for the file's commands
  FEVAL_CHECKBINARY = 0x40,  // no caller asks for it
  FEVAL_REGFILE = 0x80,   // the file must be a regular file
  FEVAL_NOPUSHARGS = 0x100  // VESK_ARGV/VESK_ARGC are left alone
};

// ---------------------------------------------------------------- the loop

// Reads and runs commands until the input ends; returns last_command_exit_value.
int reader_loop();
// Parses one command into global_command (arming TMOUT interactively).
// 0 when a command (or nothing) was parsed, nonzero on a syntax error or EOF.
int read_command();
// Runs pending traps and PROMPT_COMMAND, then the grammar; its result (0 ok).
int parse_command();
// --pretty-print: prints each command reformatted.  0 at end of input, 1
// after a syntax error or a jump.
int pretty_print_loop();
// Run PROMPT_COMMAND text (a scalar value, or each non-empty array element).
void execute_variable_command(const std::string &command, const char *tag);
// The elements of an array value, in index order (array_to_argv's result).
void execute_array_command(const strvec &elements, const char *tag);

// ---------------------------------------------------------------- strings

// Parses and runs `string`; from_file names the input in messages ("-c",
// "command substitution", a file name, ...).  Returns the status of the last
// command run, or 2 after a syntax error.  Jumps that end the input, the
// shell or a subshell travel on after the engine has restored its state.
int parse_and_execute(const std::string &string, const std::string &from_file, int flags);
// Parses without running.  Each complete command is stored through
// command_out (the caller owns it; the last one wins, earlier ones freed) or
// freed when command_out is null.  Returns the number of characters
// consumed, stores it through end_out too; -2 after a caught jump_discard.
int parse_string(const std::string &string, const std::string &from_file, int flags,
                 command_node **command_out, int *end_out);
// parse_and_execute inside a return_catch frame when one is active, so that
// `return` inside eval ends the enclosing function.
int evalstring(const std::string &string, const std::string &from_file, int flags);
// Clean-up after a long jump out of a string evaluation.
void parse_and_execute_cleanup(int old_running_trap);

// ---------------------------------------------------------------- files

// Reads and runs the file.  Without FEVAL_BUILTIN: 1 when it was read and run
// (also when empty), 0 for a missing file under FEVAL_ENOENTOK, -1 for other
// failures.  With FEVAL_BUILTIN: the status of its last command, 0 for an
// empty file, 1 for failures, 126 for a binary file.
int _evalfile(const std::string &filename, int flags);
// Tilde-expands and reads a file that may be missing (start-up files).
int maybe_execute_file(const std::string &fname, int force_noninteractive);
// Tilde-expands and reads a file that must exist.
int force_execute_file(const std::string &fname, int force_noninteractive);
// The source builtin: sflags nonzero when arguments were given.
int source_file(const std::string &filename, int sflags);
// fc's edited file.
int fc_execute_file(const std::string &filename);

// ---------------------------------------------------------------- no-fork decisions

int should_optimize_fork(command_node *command, int subshell_flag);
int should_suppress_fork(command_node *command);
int can_optimize_connection(command_node *command);
void optimize_connection_fork(command_node *command);
void optimize_subshell_command(command_node *command);
void optimize_shell_function(command_node *command);
// The $(< file) shortcut.
int can_optimize_cat_file(command_node *command);
// Opens the target of a "<" redirection; the expanded name goes to name_out.
// Returns the descriptor or -1 (after reporting).
int open_redir_file(redirection *r, std::string *name_out);
