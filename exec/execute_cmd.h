// The executor: runs one command tree node and everything below it.
//
// execute_command is the entry for callers that run a whole tree (the reader
// loop, traps, eval); execute_command_internal is the recursive worker that
// decides whether a node runs in the shell or in a forked child, applies and
// undoes the node's redirections and dispatches on its kind.  Compound kinds
// live in compound.h, the program runner in run_program.h, the builtin and
// function runners in run_builtin.h.
//
// How return, break and continue travel:
//  - break and continue are counters (breaking, continuing in compound.h):
//    the builtins set them, execute_command_internal returns at once while
//    either is nonzero, and each loop consumes one level.
//  - return is an exception, return_catch_jump, thrown by throw_return()
//    after it stored the status in return_catch_value.  Its catchers are
//    function calls, source, eval, trap actions, subshells and substitutions
//    (the shell's "return_catch"); return_catch_flag counts how many are
//    active, so the return builtin can refuse when it is zero.  Nothing else
//    catches it: catch (...) blocks must rethrow.  The throw keeps every
//    frame's clean-up in its destructor, but unwinding a deep executor stack
//    costs more than the rest of a function call, so the common case -- a
//    plain `return' in a function body with no other catcher in between --
//    is run in place by the executor instead: it sets `returning'
//    (compound.h), every node returns at once while that is set, and the
//    function call clears it.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "core/command.h"
#include "exec/trap.h"

struct shell_variable;

// A builtin handler: takes the words after the command name.
using sh_builtin_func_t = int(word_list *);

// ---------------------------------------------------------------- statuses

// Internal statuses builtins and the evaluation engines return; the executor
// maps them (builtin_status_to_exit) before they become $?.
enum exec_status : int {
  EXECUTION_SUCCESS = 0,
  EXECUTION_FAILURE = 1,
  EX_BADUSAGE = 2,
  EX_NOEXEC = 126,
  EX_NOTFOUND = 127,
  EX_SHERRBASE = 256,
  EX_BADSYNTAX = 257,     // syntax error in text a builtin parsed
  EX_USAGE = 258,         // usage error
  EX_REDIRFAIL = 259,     // redirection failure
  EX_BADASSIGN = 260,     // bad assignment
  EX_EXPFAIL = 261,       // expansion failure
  EX_DISKFALLBACK = 262   // run the name as a program instead
};
static_assert(EX_DISKFALLBACK == 262);

// Maps an internal status of a builtin run in the shell: 257 and 258 give 2,
// any other value above 256 gives 1; others are returned unchanged.
int builtin_status_to_exit(int status);

// ---------------------------------------------------------------- fd_bitmap

// The descriptors a child closes before it runs a command.
struct fd_bitmap {
  int size = 0;
  std::vector<char> bitmap;  // one byte per descriptor, nonzero: close it
};

constexpr int FD_BITMAP_SIZE = 32;

// An empty set (size 0) for calls that close nothing; never marked.
extern fd_bitmap empty_fd_set;

// A new set covering size descriptors, all clear.  Never null.
std::unique_ptr<fd_bitmap> new_fd_bitmap(int size);
// Frees a set made by new_fd_bitmap and released from its unique_ptr.
void dispose_fd_bitmap(fd_bitmap *map);
// Closes every marked descriptor and clears its mark (in a child).
void close_fd_bitmap(fd_bitmap *map);

// The set of the command being run while its words are expanded (process
// substitution closes the same descriptors in its child); null otherwise.
extern fd_bitmap *current_fds_to_close;

// ---------------------------------------------------------------- subshells

// Bits of subshell_environment: what kind of child shell this process is.
enum subshell_bits : int {
  SUBSHELL_ASYNC = 0x1,      // asynchronous child
  SUBSHELL_PAREN = 0x2,      // ( ) subshell
  SUBSHELL_COMSUB = 0x4,     // command substitution
  SUBSHELL_FORK = 0x8,       // forked to run a simple command
  SUBSHELL_PIPE = 0x10,      // element of a pipeline
  SUBSHELL_PROCSUB = 0x20,   // process substitution
  SUBSHELL_COPROC = 0x40,    // coprocess
  SUBSHELL_RESETTRAP = 0x80, // signal handlers already reset in this child
  SUBSHELL_IGNTRAP = 0x100   // forked, traps not yet reset
};
extern int subshell_environment;
// Depth shown by VESK_SUBSHELL; incremented in forked children.
extern int subshell_level;

// ---------------------------------------------------------------- state

extern int last_command_exit_value;    // $?
extern command_node *currently_executing_command;  // null between commands
// Name of the running command, for messages; empty when none.
extern std::string this_command_name;
// Handler of the builtin being run, and of the previous one (null: none).
extern sh_builtin_func_t *this_shell_builtin;
extern sh_builtin_func_t *last_shell_builtin;
extern int executing_builtin;          // count of nested builtins
extern int executing_command_builtin;  // bit 1 while `command` runs
// Printed text of the last command run outside a trap; the job's text.
// Empty when there is none.
extern std::string the_printed_command_except_trap;
extern int line_number_for_err_trap;   // the line the ERR trap reports
extern int stdin_redir;                // stdin of the current compound is redirected
extern int special_builtin_failed;     // a special builtin failed (POSIX mode)
extern int comsub_ignore_return;       // raised while expanding a status-ignored command
// redirection_undo_list and exec_redirection_undo_list: exec/redir.h.
// Nesting of eval and source; their limits are 0 (no limit).
extern int evalnest, evalnest_max, sourcenest, sourcenest_max;
// Nonzero while a builtin runs commands whose failure must not trigger set -e.
extern int builtin_ignoring_errexit;

// ---------------------------------------------------------------- return

// The exception `return` travels as; see the head of this file.
struct return_catch_jump {};
extern int return_catch_flag;    // number of active return catchers
extern int return_catch_value;   // the status `return` carries
// Stores status in return_catch_value and throws return_catch_jump.
[[noreturn]] void throw_return(int status);

// ---------------------------------------------------------------- entries

// Runs a whole tree: makes a fresh 32-descriptor fd_bitmap, runs the node,
// removes process-substitution FIFOs at the outermost level and acts on a
// pending fatal signal or interrupt.  Returns the status (also left in
// last_command_exit_value).  Jumps (top_level_jump, return_catch_jump) pass
// through.
int execute_command(command_node *command);

// Runs one node.  pipe_in/pipe_out are descriptors or -1; fds_to_close is the
// set a forked child closes (may be null).  Returns the status.
int execute_command_internal(command_node *command, int asynchronous, int pipe_in, int pipe_out,
                             fd_bitmap *fds_to_close);

// The line messages report (LINENO, the error reporters).
int executing_line_number();

// In a child: pipe_in becomes descriptor 0, pipe_out descriptor 1; each is
// closed afterwards.  dup2 failures are reported and ignored.
void do_piping(int pipe_in, int pipe_out);
// Closes each of the two that is not negative (the parent's side of a fork).
void close_pipes(int pipe_in, int pipe_out);
// -1 closes descriptor 0; otherwise fd is moved onto 0.
void restore_stdin(int fd);
// Unless job control is on, SIGINT and SIGQUIT are ignored (asynchronous child).
void setup_async_signals();
// Standard input from /dev/null; failure is reported, the command still runs.
void async_redirect_stdin();
// Sets $_ to text and clears its exported attribute.
void bind_lastarg(const std::string &text);
// Performs the undo records of list and frees them.
void cleanup_redirects(redirection *list);
// cleanup_redirects(redirection_undo_list) and clears it.
void undo_partial_redirects();
// Frees redirection_undo_list without performing it, and clears it.
void dispose_partial_redirects();
// Frees exec_redirection_undo_list and clears it.
void dispose_exec_redirects();
// sigprocmask(SIG_SETMASK, set, null).
void restore_signal_mask(const sigset_t *set);

// Runs the ERR trap if it is set and not ignored, with line_number set to
// line_number_for_err_trap for the call.
void exec_run_err_trap();

// Option: shopt autocd.
extern int autocd;

// ---------------------------------------------------------------- executor internals
// Shared by the executor's own files (compound, run_builtin, run_program).

// Leaves a forked child: flushes stdio and _exits with status's low 8 bits,
// so the parent's static destructors never run in the child.
[[noreturn]] void exec_child_exit(int status);
// The status a child exits with after catching a jump with code.
int exec_child_jump_status(int code);
// Whether an ERR trap is set and not ignored.  (These few trap tests run
// for every command: inline over sigmodes.)
inline bool err_trap_armed() {
  return (sigmodes[ERROR_TRAP] & (SIG_TRAPPED | SIG_IGNORED)) == SIG_TRAPPED;
}
// line_number_for_err_trap = line, unless the ERR trap is running.
inline void set_err_trap_line(int line) {
  // The ERR trap keeps reporting the line of the command that failed while
  // it runs.
  if (!(sigmodes[ERROR_TRAP] & SIG_INPROGRESS) && running_trap != ERROR_TRAP + 1)
    line_number_for_err_trap = line;
}
// Whether the DEBUG trap is running.
inline bool debug_trap_in_progress() { return sigmodes[DEBUG_TRAP] & SIG_INPROGRESS; }
// run_debug_trap, called only when a DEBUG trap is set (it does nothing
// otherwise).
inline int debug_trap_if_set() { return (sigmodes[DEBUG_TRAP] & SIG_TRAPPED) ? run_debug_trap() : 0; }
// set -e: last_command_exit_value = status, pending traps, jump code 4.
[[noreturn]] void exec_errexit(int status);

// Raised by shell_execve just before it leaves every frame of a child to
// run a script without "#!": guards made before that restore nothing (the
// child's descriptors and variables must stay as they are).
extern unsigned exec_frames_abandoned;

// Out of line in an unoptimised build, where every block's locals take room
// in the frame of the function that holds them: helpers of the executor's
// recursive path keep their locals out of the frames every level of a deep
// recursion pays for.  An optimising build inlines as it sees fit.
#if defined(__OPTIMIZE__)
#define VESK_OWN_FRAME_UNOPTIMISED
#else
#define VESK_OWN_FRAME_UNOPTIMISED [[gnu::noinline]]
#endif

// Base of the executor's guards: stale() is true once the frames it was made
// in have been abandoned.
struct frame_epoch {
  unsigned epoch = exec_frames_abandoned;
  bool stale() const { return epoch != exec_frames_abandoned; }
};

// A frame of the unwind-protect stack owned by one C++ scope: begun by the
// constructor; run() or discard() ends it on the normal path, and the
// destructor runs it when the scope is left by a jump (unless the catcher's
// throw_to_top_level already ran the whole stack).
class exec_frame : frame_epoch {
 public:
  explicit exec_frame(const char *tag);
  ~exec_frame();
  exec_frame(const exec_frame &) = delete;
  exec_frame &operator=(const exec_frame &) = delete;
  void run();
  void discard();

 private:
  const char *tag_;
  bool active_ = true;
};

