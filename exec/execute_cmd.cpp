// The executor core: the fork decisions, redirections around a node, the
// dispatch on the command kind, the simple-command road, the status mapping
// of internal builtin statuses, the ERR trap and set -e.
#include "exec/execute_cmd.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "core/bufstream.h"
#include "core/make_cmd.h"
#include "core/copy_cmd.h"
#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/input.h"
#include "core/print_cmd.h"
#include "core/shell.h"
#include "core/stackguard.h"
#include "core/unwind_prot.h"
#include "exec/compound.h"
#include "exec/findcmd.h"
#include "exec/jobs.h"
#include "exec/redir.h"
#include "exec/run_builtin.h"
#include "exec/run_program.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/arrayfunc.h"
#include "expand/comsub.h"
#include "expand/env.h"
#include "expand/subst.h"
#include "expand/variables.h"
#include "builtins/shopt.h"
#include "core/alias.h"
#include "exec/coproc.h"
#include "expand/specialvars.h"

// ---------------------------------------------------------------- state

int last_command_exit_value = 0;
// Set on entry to execute_command_internal and cleared when a node ends normally.
// executing_line_number takes a line from it, so it must not outlive the node it points to.
command_node *currently_executing_command = nullptr;
std::string this_command_name;
sh_builtin_func_t *this_shell_builtin = nullptr;
sh_builtin_func_t *last_shell_builtin = nullptr;
int executing_builtin = 0;
int executing_command_builtin = 0;
std::string the_printed_command_except_trap;
int line_number_for_err_trap = 0;
int stdin_redir = 0;
// Cleared before each simple command and set when a special builtin returns one of the internal
// failure statuses. run_simple_node reads it to end a non-interactive POSIX shell.
int special_builtin_failed = 0;
// A counter, not a flag, because expansions nest. It is raised while the words of a command whose
// failure is to be ignored are expanded.
int comsub_ignore_return = 0;
int evalnest = 0, evalnest_max = 0, sourcenest = 0, sourcenest_max = 0;
int builtin_ignoring_errexit = 0;
int subshell_environment = 0;
int subshell_level = 0;
// Set only while run_simple_command expands words, so that processes started by the expansion can
// find the descriptors they should close; null at other times.
fd_bitmap *current_fds_to_close = nullptr;
int return_catch_flag = 0;
int return_catch_value = 0;
int autocd = 0;
unsigned exec_frames_abandoned = 0;

// ---------------------------------------------------------------- helpers

namespace {
// Standard output and error written out before a fork.  A stream with
// nothing buffered is left alone: flushing it would change nothing, but
// would write to its pages (copied again after the fork).
void flush_std_streams() {
  if (__fpending(stdout) != 0) std::fflush(stdout);
  if (__fpending(stderr) != 0) std::fflush(stderr);
}
}  // namespace

// Maps the internal statuses above EX_SHERRBASE to ones a user may see. The two usage statuses are
// tested first, or the wider test would turn them into a plain failure; ordinary statuses pass
// through unchanged.
int builtin_status_to_exit(int status) {
  if (status == EX_BADSYNTAX || status == EX_USAGE) return EX_BADUSAGE;
  if (status > EX_SHERRBASE) return EXECUTION_FAILURE;
  return status;
}

void throw_return(int status) {
  // The exception carries no value, so the status has to be stored before the throw; catchers read
  // it from return_catch_value.
  return_catch_value = status;
  throw return_catch_jump{};
}

[[noreturn]] void exec_child_exit(int status) {
  // _exit skips the stdio cleanup, so buffered output is written here by hand. Only the low eight
  // bits of the status survive: 257 leaves as 1 and 256 as 0.
  std::fflush(nullptr);
  _exit(status & 0xff);
}

int exec_child_jump_status(int code) {
  // An exit jump keeps the last status even when it is 0. Other jumps mean the command was cut
  // short, so a 0 becomes EXECUTION_FAILURE while, say, 3 stays 3.
  if (code == jump_exit || code == jump_exit_builtin) return last_command_exit_value;
  return last_command_exit_value ? last_command_exit_value : EXECUTION_FAILURE;
}

void exec_run_err_trap() {
  int saved = line_number;
  // The trap runs with the line of the command that failed, since line_number may have moved on by
  // now; the current value is put back afterwards.
  line_number = line_number_for_err_trap;
  run_error_trap();
  line_number = saved;
}

void exec_errexit(int status) {
  // The status is stored before the pending traps run and before the jump, because the jump itself
  // takes only a code. Control does not come back to the caller.
  last_command_exit_value = status;
  run_pending_traps();
  jump_to_top_level(jump_errexit);
}

exec_frame::exec_frame(const char *tag) : tag_(tag) { begin_unwind_frame(tag); }

exec_frame::~exec_frame() {
  if (stale()) return;
  // The tag is looked up first because other code can run a frame by name, as run_simple_node does
  // with saved-redirects; a frame that is already gone must not be unwound twice.
  if (active_ && unwind_protect_tag_on_stack(tag_)) run_unwind_frame(tag_);
}

// Undoes the frame now instead of at scope end, while discard drops its entries without running
// them. Both clear active_, which leaves the destructor nothing to do.
void exec_frame::run() {
  if (active_ && unwind_protect_tag_on_stack(tag_)) run_unwind_frame(tag_);
  active_ = false;
}

void exec_frame::discard() {
  if (active_ && unwind_protect_tag_on_stack(tag_)) discard_unwind_frame(tag_);
  active_ = false;
}

// ---------------------------------------------------------------- fd_bitmap

std::unique_ptr<fd_bitmap> new_fd_bitmap(int size) {
  auto map = std::make_unique<fd_bitmap>();
  if (size < 0) size = 0;
  map->size = size;
  map->bitmap.assign(static_cast<std::size_t>(size), 0);
  return map;
}

void dispose_fd_bitmap(fd_bitmap *map) { delete map; }

void close_fd_bitmap(fd_bitmap *map) {
  if (!map) return;
  for (int i = 0; i < map->size; i++) {
    if (map->bitmap[static_cast<std::size_t>(i)]) {
      close(i);
      // The mark is cleared with the close, so a second pass over the same map does not close an
      // unrelated file that got the same number.
      map->bitmap[static_cast<std::size_t>(i)] = 0;
    }
  }
}

// ---------------------------------------------------------------- small services

void do_piping(int pipe_in, int pipe_out) {
  // Moves the pipe ends onto descriptors 0 and 1 and closes the originals: with pipe_in 5 and
  // pipe_out 8, 5 becomes 0, 8 becomes 1, and 5 and 8 are closed. An end that already has the
  // wanted number is kept open, since closing it would lose the stream. -1 means no pipe on that
  // side.
  if (pipe_in != -1) {
    if (dup2(pipe_in, 0) < 0) sys_error("cannot duplicate fd %d to fd %d", pipe_in, 0);
    if (pipe_in > 0) close(pipe_in);
  }
  if (pipe_out != -1) {
    if (pipe_out != 1) {
      if (dup2(pipe_out, 1) < 0) sys_error("cannot duplicate fd %d to fd %d", pipe_out, 1);
      if (pipe_out == 0 || pipe_out > 1) close(pipe_out);
    }
  }
}

void close_pipes(int pipe_in, int pipe_out) {
  if (pipe_in >= 0) close(pipe_in);
  if (pipe_out >= 0) close(pipe_out);
}

void restore_stdin(int fd) {
  // -1 records that standard input was closed to begin with, so restoring it means closing it
  // again.
  if (fd == -1) {
    close(0);
    return;
  }
  dup2(fd, 0);
  close(fd);
}

void setup_async_signals() {
  // With job control a background job has a process group of its own and the keyboard signals do
  // not reach it. Without it the job shares the shell's group, so it has to ignore interrupt and
  // quit. The original dispositions are fetched first, before they are overwritten.
  if (job_control) return;
  get_original_signal(SIGINT);
  set_signal_handler(SIGINT, SIG_IGN);
  get_original_signal(SIGQUIT);
  set_signal_handler(SIGQUIT, SIG_IGN);
}

void async_redirect_stdin() {
  int fd = open("/dev/null", O_RDONLY);
  // open returns the lowest free number, so 0 means standard input was closed and /dev/null has
  // already landed in its place; only a higher number has to be moved.
  if (fd > 0) {
    dup2(fd, 0);
    close(fd);
  } else if (fd < 0) {
    internal_error("cannot redirect standard input from /dev/null: %s", std::strerror(errno));
  }
}

void bind_lastarg(const std::string &text) { bind_lastarg_variable(text); }

void cleanup_redirects(redirection *list) {
  if (!list) return;
  // An undo list is itself a list of redirections, so undoing means performing it. RX_UNDOABLE is
  // left out, or the undoing would record an undo list of its own.
  do_redirections(list, RX_ACTIVE);
  dispose_redirects(list);
}

void undo_partial_redirects() {
  if (redirection_undo_list) {
    redirection *list = redirection_undo_list;
    // The global is emptied before the list is performed, so code that runs during the undoing
    // does not find the same list and free it a second time.
    redirection_undo_list = nullptr;
    cleanup_redirects(list);
  }
}

// The counterpart that keeps the redirections in force: the records are freed without being
// performed.
void dispose_partial_redirects() {
  if (redirection_undo_list) {
    dispose_redirects(redirection_undo_list);
    redirection_undo_list = nullptr;
  }
}

void dispose_exec_redirects() {
  if (exec_redirection_undo_list) {
    dispose_redirects(exec_redirection_undo_list);
    exec_redirection_undo_list = nullptr;
  }
}

void restore_signal_mask(const sigset_t *set) { sigprocmask(SIG_SETMASK, set, nullptr); }

int executing_line_number() {
  // The three arithmetic and conditional kinds carry their own line in the node, which is
  // preferred while such a node runs. In a function of an interactive shell, or while
  // showing_function_line is set, line_number is used instead.
  if (executing && showing_function_line == 0 && (variable_context == 0 || interactive_shell == 0) &&
      currently_executing_command) {
    command_node *c = currently_executing_command;
    switch (c->type) {
      case cm_cond:
        if (c->value.Cond) return c->value.Cond->line;
        break;
      case cm_arith:
        if (c->value.Arith) return c->value.Arith->line;
        break;
      case cm_arith_for:
        if (c->value.ArithFor) return c->value.ArithFor->line;
        break;
      default:
        break;
    }
  }
  return line_number;
}

// ---------------------------------------------------------------- execute_command

// A fresh set has nothing marked, and every reader goes by its size, so one
// shared empty set serves every top-level call without an allocation.
// Nobody marks it: pipelines copy the set they are given into their own.
fd_bitmap empty_fd_set;

// The entry for a whole command: not asynchronous, with no pipe on either side. FIFOs are removed
// only outside lists and functions, because a command further out may still be using them.
int execute_command(command_node *command) {
  current_fds_to_close = nullptr;
  int result = execute_command_internal(command, 0, -1, -1, &empty_fd_set);
  if (executing_list == 0 && variable_context == 0) unlink_fifo_list();
  QUIT();
  return result;
}

namespace {

// The compound kinds that need a child of their own when piped or asynchronous. Simple commands
// and connections are absent because execute_simple_command and execute_connection make that
// decision themselves.
bool is_control_structure(int type) {
  switch (type) {
    case cm_for:
    case cm_case:
    case cm_while:
    case cm_if:
    case cm_select:
    case cm_function_def:
    case cm_until:
    case cm_group:
    case cm_arith:
    case cm_cond:
    case cm_arith_for:
      return true;
    default:
      return false;
  }
}

// The redirections a node took over after do_redirections, performed and
// freed when the node is done (also when it is left by a jump).
class taken_redirects : frame_epoch {
 public:
  taken_redirects() : undo_(redirection_undo_list), exec_(exec_redirection_undo_list) {
    // The globals are emptied once taken, so the commands run inside the node start with no undo
    // records and cannot undo or free those of this node.
    redirection_undo_list = nullptr;
    exec_redirection_undo_list = nullptr;
  }
  ~taken_redirects() {
    if (!stale()) finish();
  }
  taken_redirects(const taken_redirects &) = delete;
  taken_redirects &operator=(const taken_redirects &) = delete;
  void finish() {
    redirection *u = undo_, *e = exec_;
    // The members are cleared before use, so the destructor after an explicit finish does nothing.
    // Only the first list is performed; the exec list is just freed.
    undo_ = exec_ = nullptr;
    if (u) cleanup_redirects(u);
    if (e) dispose_redirects(e);
  }

 private:
  redirection *undo_;
  redirection *exec_;
};

// The FIFO list remembered around a command run inside a function or list,
// so FIFOs it opened are closed when it ends.
class fifo_guard : frame_epoch {
 public:
  explicit fifo_guard(bool on) : on_(on) {
    if (on_) {
      count_ = num_fifos();
      // With no FIFO open the copy is empty.
      if (count_ > 0) saved_ = copy_fifo_list(&size_);
    }
  }
  ~fifo_guard() {
    if (!stale()) finish();
  }
  fifo_guard(const fifo_guard &) = delete;
  fifo_guard &operator=(const fifo_guard &) = delete;
  void finish() {
    if (!on_) return;
    on_ = false;
    // Only FIFOs beyond the starting count belong to this command. When the count has not grown
    // nothing is closed, and those of an enclosing command stay open for it.
    if (num_fifos() > count_) close_new_fifos(saved_, size_);
  }
  void drop() { on_ = false; }

 private:
  bool on_;
  int count_ = 0;  // open FIFOs when the command started
  int size_ = 0;   // size of the copied list
  std::vector<int> saved_;
};

[[gnu::always_inline]] inline int execute_simple_command(simple_command *simple, int pipe_in,
                                                         int pipe_out, int async,
                                                         fd_bitmap *fds_to_close,
                                                         bool *by_command);
int execute_null_command(redirection *redirects, int pipe_in, int pipe_out, int async);

// The fork branch: the node runs in a child; the parent waits unless the
// node is asynchronous or feeds a pipe.
// Kept out of line: the in-shell road of execute_command_internal is the
// hot one, and this branch's locals would crowd it.
[[gnu::noinline]] int execute_forked(command_node *command, int asynchronous, int pipe_in,
                                     int pipe_out, fd_bitmap *fds_to_close) {
  // Tells a subshell the user wrote from a fork the shell needed for its own reasons. Only the
  // former gets the ERR trap and errexit tests after the wait below.
  bool user_subshell = command->type == cm_subshell || (command->flags & CMD_WANT_SUBSHELL);
  int save_line_number = line_number;
  if (command->type == cm_subshell && command->value.Subshell) {
    line_number = command->value.Subshell->line;
    set_err_trap_line(line_number);
  }
  std::string text = make_command_string(command);
  // Buffered output must leave before the fork, or parent and child would each write their copy of
  // it.
  flush_std_streams();
  pid_t pid = make_child(text, asynchronous ? FORK_ASYNC : 0);
  if (pid == 0) {
    bool run_exit_trap_too = false;
    if (command->type == cm_group && !user_subshell) {
      bool piped = pipe_in != -1 || pipe_out != -1;
      // True when exactly one of the two holds: `{ a; } &' and `{ a; } | b' run the EXIT trap step
      // in the child, while a piped group that is also asynchronous does not.
      run_exit_trap_too = (asynchronous && !piped) || (piped && !asynchronous);
    }
    int status;
    // Nothing may be thrown past this point in the child, or it would go on running the parent's
    // callers. Both kinds of jump are turned into an exit status instead.
    try {
      status = execute_in_subshell(command, asynchronous, pipe_in, pipe_out, fds_to_close);
    } catch (const top_level_jump &j) {
      status = exec_child_jump_status(j.code);
    } catch (const return_catch_jump &) {
      status = return_catch_value;
    }
    last_command_exit_value = status;
    if (run_exit_trap_too) subshell_exit(status);
    exec_child_exit(status);
  }

  if (user_subshell && err_trap_armed() && !signal_in_progress(DEBUG_TRAP) && running_trap == 0)
    the_printed_command_except_trap = text;
  // The child has its own copies of the pipe ends. A write end left open here would keep the
  // reader from seeing end of file.
  close_pipes(pipe_in, pipe_out);
  if (variable_context == 0) unlink_fifo_list();
  // A node that feeds a pipe is not the end of its pipeline: the job stays open for the next
  // element, and there is no status to wait for yet.
  if (pipe_out != -1) return EXECUTION_SUCCESS;

  stop_pipeline(asynchronous, nullptr);
  line_number = save_line_number;

  if (asynchronous) {
    if (interactive) describe_pid(pid);
    run_pending_traps();
    last_command_exit_value = 0;
    return EXECUTION_SUCCESS;
  }

  bool was_error_trap = err_trap_armed();
  bool invert = command->flags & CMD_INVERT_RETURN;
  bool ignore_return = command->flags & CMD_IGNORE_RETURN;
  int status = wait_for(pid, 0);
  if (invert) status = status == 0 ? EXECUTION_FAILURE : EXECUTION_SUCCESS;
  last_command_exit_value = status;
  // An inverted or ignored status is exempt, as is a group or loop that was forked only because it
  // is piped. The ERR trap comes first because exec_errexit does not return.
  if (user_subshell && !invert && !ignore_return && status != 0) {
    if (was_error_trap) exec_run_err_trap();
    if (exit_immediately_on_error) exec_errexit(status);
  }
  return last_command_exit_value;
}

// The nodes execute_command_internal does not run in the shell itself: a
// subshell node, a coprocess, a node that forks, a timed pipeline.
[[gnu::noinline]] int execute_elsewhere(command_node *command, int asynchronous, int pipe_in,
                                        int pipe_out, fd_bitmap *fds_to_close) {
  // The flag says this process may be used up, so the subshell body runs here without another
  // fork.
  if (command->type == cm_subshell && (command->flags & CMD_NO_FORK))
    return execute_in_subshell(command, asynchronous, pipe_in, pipe_out, fds_to_close);

  if (command->type == cm_coproc) {
    last_command_exit_value = execute_coproc(command, pipe_in, pipe_out, fds_to_close);
    return last_command_exit_value;
  }

  bool piped = pipe_in != -1 || pipe_out != -1;
  if (command->type == cm_subshell || (command->flags & (CMD_WANT_SUBSHELL | CMD_FORCE_SUBSHELL)) ||
      ((piped || asynchronous) && is_control_structure(command->type)))
    return execute_forked(command, asynchronous, pipe_in, pipe_out, fds_to_close);

  // Only a timed pipeline is left.
  if (asynchronous) {
    // A timed pipeline in the background has to be timed in the child. With the force flag set,
    // the second call takes the fork branch above instead of arriving here again.
    command->flags |= CMD_FORCE_SUBSHELL;
    return execute_command_internal(command, 1, pipe_in, pipe_out, fds_to_close);
  }
  int status = time_command(command, pipe_in, pipe_out, fds_to_close);
  currently_executing_command = nullptr;
  return status;
}

// ERR trap and errexit after (( )), [[ ]] and function definitions.
void after_inline_kind(int status, bool was_error_trap, bool ignore_return, bool invert) {
  // was_error_trap is the state from before the command ran, so a trap the command itself installs
  // does not fire for it. The status is stored first for the trap to read.
  if (ignore_return || invert || status == 0) return;
  if (was_error_trap) {
    last_command_exit_value = status;
    exec_run_err_trap();
  }
  if (exit_immediately_on_error) exec_errexit(status);
}

// The simple-command arm of execute_command_internal: runs the command and
// applies the ERR trap and errexit.  invert is cleared when the status must
// not be inverted (`return' ran in place, an asynchronous job).
[[gnu::always_inline]] inline int run_simple_node(command_node *command, int pipe_in,
                                                  int pipe_out, int asynchronous,
                                                  fd_bitmap *fds_to_close, bool ignore_return,
                                                  bool &invert, int save_line_number) {
  simple_command *simple = command->value.Simple;
  // Reset so that the test below can tell whether this command made a process: a value still at -1
  // means there is nothing to wait for.
  last_made_pid = -1;
  bool was_error_trap = err_trap_armed();
  // The runner gets only the simple_command, so flags that concern it are copied down from the
  // node.
  if (ignore_return && simple) simple->flags |= CMD_IGNORE_RETURN;
  if ((command->flags & CMD_STDIN_REDIR) && simple) simple->flags |= CMD_STDIN_REDIR;
  if (simple) {
    line_number = simple->line;
    set_err_trap_line(line_number);
  }
  bool by_command = false;
  int exec_result =
      execute_simple_command(simple, pipe_in, pipe_out, asynchronous, fds_to_close, &by_command);
  line_number = save_line_number;
  dispose_used_env_vars();
  if (returning) {
    // `return' ran in place: no status tests on its way out.
    invert = false;
    return return_catch_value;
  }

  // The command made a child and ends its pipeline, so the job is closed here. A foreground job
  // yields the status of its last process; a background job counts as success, which `!' does not
  // turn around.
  if (already_making_children && pipe_out == -1) {
    stop_pipeline(asynchronous, nullptr);
    if (asynchronous) {
      if (interactive) describe_pid(last_made_pid);
      exec_result = EXECUTION_SUCCESS;
      invert = false;
    } else if (last_made_pid != -1) {
      exec_result = wait_for(last_made_pid, 0);
    }
  }

  bool simple_piped = pipe_in != -1 || pipe_out != -1;
  // A failed command fires the ERR trap unless it is tested, inverted, part of a pipe, or was run
  // through `command'. by_command reports the last case, since run_simple_command only changes its
  // own copy of the flags.
  if (was_error_trap && !ignore_return && !invert && !simple_piped && simple &&
      !(simple->flags & CMD_COMMAND_BUILTIN) && !by_command &&
      exec_result != EXECUTION_SUCCESS) {
    last_command_exit_value = exec_result;
    exec_run_err_trap();
  }
  // Two reasons to leave the shell: set -e with a failed command outside a pipe, or a failed
  // special builtin in a non-interactive POSIX shell, which applies without set -e too.
  if (!ignore_return && !invert &&
      ((posixly_correct && !interactive && special_builtin_failed) ||
       (exit_immediately_on_error && !simple_piped && exec_result != EXECUTION_SUCCESS))) {
    last_command_exit_value = exec_result;
    run_pending_traps();
    // With an EXIT trap set, the saved-redirects frame is run before the jump, so that what it
    // holds is undone before that trap can run.
    if (exit_immediately_on_error && signal_is_trapped(EXIT_TRAP) &&
        unwind_protect_tag_on_stack("saved-redirects"))
      run_unwind_frame("saved-redirects");
    jump_to_top_level(jump_errexit);
  }
  return exec_result;
}

// The same for the simple commands that may fork or have redirections, out
// of line so that execute_command_internal's own frame stays small.
[[gnu::noinline]] int run_simple_node_anywhere(command_node *command, int pipe_in, int pipe_out,
                                               int asynchronous, fd_bitmap *fds_to_close,
                                               bool ignore_return, bool &invert,
                                               int save_line_number) {
  return run_simple_node(command, pipe_in, pipe_out, asynchronous, fds_to_close, ignore_return,
                         invert, save_line_number);
}

// Only an optimising build takes the road below: in an unoptimised one every
// function keeps a frame of its own, and a second frame per simple command
// would change how deep a recursion (functions, eval, source) goes before
// the stack guard stops it and which of its checks does.
#if defined(__OPTIMIZE__)
#define VESK_PLAIN_SIMPLE_ROAD 1
#else
#define VESK_PLAIN_SIMPLE_ROAD 0
#endif

#if VESK_PLAIN_SIMPLE_ROAD
// execute_command_internal for a simple command without redirections that
// runs in the shell, not piped and not asynchronous: the same steps without
// the dispatch and the redirection frame.
int execute_plain_simple(command_node *command, fd_bitmap *fds_to_close) {
  fifo_guard fifos(variable_context != 0 || executing_list != 0);
  bool ignore_return = command->flags & CMD_IGNORE_RETURN;
  QUIT();
  bool invert = command->flags & CMD_INVERT_RETURN;
  int exec_result =
      run_simple_node(command, -1, -1, 0, fds_to_close, ignore_return, invert, line_number);
  fifos.finish();
  // From here to the end the order is that of execute_here: settle the status, store it, run
  // traps, clear the node. A change to one belongs in the other, or commands with and without
  // redirections would behave differently.
  if (returning) {
    invert = false;
    exec_result = return_catch_value;
  }
  if (invert) exec_result = exec_result == EXECUTION_SUCCESS ? EXECUTION_FAILURE : EXECUTION_SUCCESS;
  last_command_exit_value = exec_result;
  run_pending_traps();
  currently_executing_command = nullptr;
  return last_command_exit_value;
}
#endif

int execute_here(command_node *command, int asynchronous, int pipe_in, int pipe_out,
                 fd_bitmap *fds_to_close);

}  // namespace

// Runs one node and returns its status, after sorting it onto one of three roads: a process of its
// own or a timed run, the short road for plain simple commands, or execute_here. pipe_in and
// pipe_out are -1 when there is no pipe; otherwise the chosen road has to use them up or close
// them.
int execute_command_internal(command_node *command, int asynchronous, int pipe_in, int pipe_out,
                             fd_bitmap *fds_to_close) {
  // This is how break, continue and an in-place return get out of nested nodes: while one of them
  // is pending, every node still ahead is skipped and the last status is passed on untouched.
  if (breaking || continuing || returning || read_but_dont_execute) return last_command_exit_value;
  if (!command) return EXECUTION_SUCCESS;

  // Unbounded recursion (functions, eval, source) ends the command with a
  // message instead of overflowing the C stack.
  check_stack_depth();
  QUIT();
  run_pending_traps();
  currently_executing_command = command;

  // Under set -e, a failure below `!' is an answer and not an error. The ignore flag is handed
  // down to the parts of the node, so none of them fires the ERR trap or ends the shell.
  if (exit_immediately_on_error && (command->flags & CMD_INVERT_RETURN))
    command->flags |= CMD_IGNORE_RETURN;

  bool piped = pipe_in != -1 || pipe_out != -1;
  // One test for every node that does not simply run here.
  if (command->type == cm_subshell || command->type == cm_coproc ||
      (command->flags & (CMD_WANT_SUBSHELL | CMD_FORCE_SUBSHELL | CMD_TIME_PIPELINE)) ||
      ((piped || asynchronous) && is_control_structure(command->type)))
    return execute_elsewhere(command, asynchronous, pipe_in, pipe_out, fds_to_close);

  // ---- the node runs in the shell
#if VESK_PLAIN_SIMPLE_ROAD
  if (command->type == cm_simple && !command->redirects && !piped && !asynchronous)
    return execute_plain_simple(command, fds_to_close);
#endif
  return execute_here(command, asynchronous, pipe_in, pipe_out, fds_to_close);
}

namespace {

// The rest of execute_command_internal for a node that runs in the shell
// (its own frame in an unoptimised build, so that the common simple command
// does not pay for this part's locals at every level of a recursion).
VESK_OWN_FRAME_UNOPTIMISED int execute_here(command_node *command, int asynchronous,
                                            int pipe_in, int pipe_out, fd_bitmap *fds_to_close) {
  bool piped = pipe_in != -1 || pipe_out != -1;
  if (command->redirects && is_control_structure(command->type))
    stdin_redir = stdin_redirects(command->redirects);

  fifo_guard fifos(variable_context != 0 || executing_list != 0);

  // Only a failed redirection below reads this value; the kinds that test
  // the ERR trap after running look again.
  bool was_error_trap = command->redirects && err_trap_armed();
  bool ignore_return = command->flags & CMD_IGNORE_RETURN;

  // Some redirections of the list may have taken effect before one failed, so those are undone and
  // the command is not run. The failure gets the ERR trap and errexit tests here, because the
  // usual places for them are not reached.
  if (command->redirects && do_redirections(command->redirects, RX_ACTIVE | RX_UNDOABLE) != 0) {
    undo_partial_redirects();
    dispose_exec_redirects();
    fifos.drop();
    last_command_exit_value = EXECUTION_FAILURE;
    if (!(command->flags & CMD_INVERT_RETURN) && !ignore_return && !piped) {
      if (was_error_trap) exec_run_err_trap();
      if (exit_immediately_on_error) exec_errexit(EXECUTION_FAILURE);
    }
    return EXECUTION_FAILURE;
  }
  std::optional<taken_redirects> redirects_taken;
  // From here the undo records belong to this frame, which performs them at the normal end or when
  // a jump passes through.
  if (command->redirects) redirects_taken.emplace();

  QUIT();

  int exec_result = EXECUTION_SUCCESS;
  bool invert = command->flags & CMD_INVERT_RETURN;
  // Kept because the runners move line_number as they go; simple, arithmetic, conditional and
  // definition nodes put it back from this copy.
  int save_line_number = line_number;

  bool handled = true;
  switch (static_cast<command_type>(command->type)) {
    case cm_simple:
      exec_result = run_simple_node_anywhere(command, pipe_in, pipe_out, asynchronous,
                                             fds_to_close, ignore_return, invert, save_line_number);
      break;

    case cm_for:
      if (ignore_return) command->value.For->flags |= CMD_IGNORE_RETURN;
      exec_result = execute_for_command(command->value.For);
      break;

    case cm_arith_for:
      if (ignore_return) command->value.ArithFor->flags |= CMD_IGNORE_RETURN;
      exec_result = execute_arith_for_command(command->value.ArithFor);
      break;

    case cm_select:
      if (ignore_return) command->value.Select->flags |= CMD_IGNORE_RETURN;
      exec_result = execute_select_command(command->value.Select);
      break;

    case cm_case:
      if (ignore_return) command->value.Case->flags |= CMD_IGNORE_RETURN;
      exec_result = execute_case_command(command->value.Case);
      break;

    case cm_while:
      if (ignore_return) command->value.While->flags |= CMD_IGNORE_RETURN;
      exec_result = execute_while_or_until(command->value.While, 0);
      break;

    case cm_until:
      if (ignore_return) command->value.While->flags |= CMD_IGNORE_RETURN;
      exec_result = execute_while_or_until(command->value.While, 1);
      break;

    case cm_if:
      if (ignore_return) command->value.If->flags |= CMD_IGNORE_RETURN;
      exec_result = execute_if_command(command->value.If);
      break;

    case cm_group:
      if (asynchronous) {
        command->flags |= CMD_FORCE_SUBSHELL;
        exec_result = execute_command_internal(command, 1, pipe_in, pipe_out, fds_to_close);
      } else {
        command_node *inner = command->value.Group ? command->value.Group->command : nullptr;
        if (ignore_return && inner) inner->flags |= CMD_IGNORE_RETURN;
        exec_result = execute_command_internal(inner, 0, pipe_in, pipe_out, fds_to_close);
      }
      break;

    case cm_connection:
      exec_result = execute_connection(command, asynchronous, pipe_in, pipe_out, fds_to_close);
      // The status only says that the job was started, which `!' must not turn around.
      if (asynchronous) invert = false;
      break;

    case cm_arith:
    case cm_cond:
    case cm_function_def: {
      // Both values are taken before the command runs: the trap state so that the command cannot
      // change the answer, and the line because running it may move line_number.
      was_error_trap = err_trap_armed();
      line_number_for_err_trap = line_number;
      if (command->type == cm_arith) {
        if (ignore_return) command->value.Arith->flags |= CMD_IGNORE_RETURN;
        exec_result = execute_arith_command(command->value.Arith);
      } else if (command->type == cm_cond) {
        if (ignore_return) command->value.Cond->flags |= CMD_IGNORE_RETURN;
        exec_result = execute_cond_command(command->value.Cond);
      } else {
        function_def *def = command->value.Function_def;
        exec_result = execute_intern_function(def ? def->name : nullptr, def);
      }
      line_number = save_line_number;
      after_inline_kind(exec_result, was_error_trap, ignore_return, invert);
      break;
    }

    case cm_subshell:
    case cm_coproc:
      handled = false;  // both were run before the dispatch
      break;
  }
  if (!handled || command->type < cm_for || command->type > cm_coproc)
    command_error("execute_command", CMDERR_BADTYPE, command->type);

  // The shell's own descriptors are back before the pending traps run below, so trap output does
  // not end up in this node's redirections.
  if (redirects_taken) redirects_taken->finish();
  fifos.finish();

  if (returning) {
    invert = false;
    exec_result = return_catch_value;
  }
  if (invert) exec_result = exec_result == EXECUTION_SUCCESS ? EXECUTION_FAILURE : EXECUTION_SUCCESS;
  // These two kinds start no process to report on, so PIPESTATUS is set by hand, with the status
  // after inversion: `! (( 0 ))' stores 0.
  if (command->type == cm_arith || command->type == cm_cond) set_pipestatus_from_exit(exec_result);

  last_command_exit_value = exec_result;
  run_pending_traps();
  currently_executing_command = nullptr;
  return last_command_exit_value;
}

}  // namespace

// ---------------------------------------------------------------- simple commands

namespace {

// Whether text holds c at or after from.  Command words are short: a plain
// loop costs less than the library call.
bool holds_byte(const std::string &text, char c, std::size_t from = 0) {
  for (std::size_t i = from; i < text.size(); i++)
    if (text[i] == c) return true;
  return false;
}

// An option word that can change how a declaration builtin's assignments
// are taken: "-" followed by a text holding "A", "a" or "g".
bool declaration_option(const std::string &text) {
  if (text.empty() || text[0] != '-') return false;
  for (std::size_t i = 1; i < text.size(); i++)
    if (text[i] == 'A' || text[i] == 'a' || text[i] == 'g') return true;
  return false;
}

bool is_command_word(const std::string &text) { return std::string_view(text) == "command"; }

// Declaration builtins (declare, local, export, readonly, ...) take their
// name=value arguments as assignments: mark them before expansion.
void mark_declaration_words(word_list *words) {
  word_list *w = words;
  while (w && (w->word->flags & W_ASSIGNMENT)) w = w->next;
  // In POSIX mode `command export a=b' still counts as a declaration, so leading `command' words
  // are stepped over; in the default mode the lookup would find `command' itself and stop.
  if (posixly_correct)
    while (w && is_command_word(w->word->word)) w = w->next;
  if (!w) return;
  word_list *cmd = w;
  shell_builtin *b = nullptr;
  bool looked = false;
  bool opt_A = false, opt_a = false, opt_g = false;
  for (word_list *l = cmd->next; l; l = l->next) {
    const std::string &text = l->word->word;
    bool is_assign = l->word->flags & W_ASSIGNMENT;
    bool is_opt = declaration_option(text);
    if (!is_assign && !is_opt) continue;
    // The builtin table is consulted at most once, at the first word that could matter; a command
    // that is not an assignment builtin ends the walk there with nothing marked.
    if (!looked) {
      looked = true;
      b = builtin_address_internal(cmd->word->word, 0);
      if (!b || !(b->flags & ASSIGNMENT_BUILTIN)) return;
      cmd->word->flags |= W_ASSNBLTIN;
    }
    // Options take effect from left to right, on the words after them only. In `declare -gA
    // m=(...)' the option word sets opt_g and opt_A, and m is then marked global and associative.
    // A word holding both A and a counts as A.
    if (is_opt && !is_assign) {
      bool A = holds_byte(text, 'A', 1);
      if (A) opt_A = true;
      else if (holds_byte(text, 'a', 1)) opt_a = true;
      if (holds_byte(text, 'g', 1)) opt_g = true;
      continue;
    }
    // The value is to be assigned, not turned into arguments, so word splitting and pathname
    // expansion are switched off for it.
    l->word->flags |= W_NOSPLIT | W_NOGLOB | W_TILDEEXP | W_ASSIGNARG;
    if (opt_A) l->word->flags |= W_ASSIGNASSOC;
    else if (opt_a) l->word->flags |= W_ASSIGNARRAY;
    if (opt_g) l->word->flags |= W_ASSNGLOBAL;
    // A builtin that does not create locals assigns to the global variable, with a check for a
    // local first. One that does create them makes the variable local, but only inside a function.
    if (!(b->flags & LOCALVAR_BUILTIN))
      l->word->flags |= W_ASSNGLOBAL | W_CHKLOCAL;
    else if (variable_context)
      l->word->flags |= W_FORCELOCAL;
  }
}

// Builtins such as unset and read take name[subscript] arguments.
void mark_array_reference_words(word_list *words) {
  word_list *w = words;
  while (w && ((w->word->flags & W_ASSIGNMENT) || is_command_word(w->word->word))) w = w->next;
  if (!w) return;
  bool any = false;
  for (word_list *l = w->next; l && !any; l = l->next)
    any = holds_byte(l->word->word, '[');
  // Looking for a bracket first spares most commands the builtin lookup.
  if (!any) return;
  shell_builtin *b = builtin_address_internal(w->word->word, 0);
  if (!b || !(b->flags & ARRAYREF_BUILTIN)) return;
  for (word_list *l = w->next; l; l = l->next) {
    std::string text = l->word->word;
    if (holds_byte(text, '[') && tokenize_array_reference(text, 0, nullptr))
      l->word->flags |= W_ARRAYREF;
  }
}

// Both markings above, after one look at the words: most commands have no
// assignment or option word and no `[' after the command word, and then
// neither applies.  A leading `command' word leaves it to the two walks.
void mark_words_before_expansion(word_list *words) {
  word_list *w = words;
  while (w && (w->word->flags & W_ASSIGNMENT)) w = w->next;
  if (!w) return;
  if (is_command_word(w->word->word)) {
    mark_declaration_words(words);
    mark_array_reference_words(words);
    return;
  }
  bool declaration = false, bracket = false;
  for (word_list *l = w->next; l; l = l->next) {
    const std::string &text = l->word->word;
    if ((l->word->flags & W_ASSIGNMENT) || declaration_option(text)) declaration = true;
    if (!bracket && holds_byte(text, '[')) bracket = true;
  }
  if (declaration) mark_declaration_words(words);
  if (bracket) mark_array_reference_words(words);
}

// Forces a fork of a null command whose redirections would otherwise
// disturb the shell's own input.
bool null_command_must_fork(redirection *redirects) {
  for (redirection *rd = redirects; rd; rd = rd->next) {
    if (rd->rflags & REDIR_VARASSIGN) return true;
    int fd = rd->redirector.dest;
    if (fd == 0 || fd_is_vesk_input(fd)) {
      switch (rd->instruction) {
        case r_input_direction:
        case r_inputa_direction:
        case r_close_this:
        case r_input_output:
        case r_duplicating_input_word:
        case r_duplicating_output_word:
        case r_move_input_word:
        case r_move_output_word:
          return true;
        default:
          break;
      }
    }
  }
  return false;
}

int execute_null_command(redirection *redirects, int pipe_in, int pipe_out, int async) {
  bool forcefork = null_command_must_fork(redirects);
  if (forcefork || pipe_in != -1 || pipe_out != -1 || async) {
    flush_std_streams();
    pid_t pid = make_child("", async ? FORK_ASYNC : 0);
    if (pid == 0) {
      restore_original_signals();
      do_piping(pipe_in, pipe_out);
      coproc_closeall();
      interactive = 0;
      subshell_environment = 0;
      if (async) subshell_environment |= SUBSHELL_ASYNC;
      if (pipe_in != -1 || pipe_out != -1) subshell_environment |= SUBSHELL_PIPE;
      int r;
      try {
        // The child exists only to perform the redirections, so their outcome is its exit status.
        r = do_redirections(redirects, RX_ACTIVE) == 0 ? EXECUTION_SUCCESS : EXECUTION_FAILURE;
      } catch (const top_level_jump &j) {
        r = exec_child_jump_status(j.code);
      }
      exec_child_exit(r);
    }
    close_pipes(pipe_in, pipe_out);
    if (pipe_out == -1) unlink_fifo_list();
    // Not the real status yet: run_simple_node waits for the child when this is the end of a
    // pipeline.
    return EXECUTION_SUCCESS;
  }

  // Without redirections and without undo records left over, the three
  // steps below would do nothing.
  if (redirects || redirection_undo_list || exec_redirection_undo_list) {
    // The redirections are performed and undone at once. What remains is their effect on files,
    // such as creating or emptying one, and the status if one failed.
    int r = do_redirections(redirects, RX_ACTIVE | RX_UNDOABLE);
    undo_partial_redirects();
    dispose_exec_redirects();
    if (r != 0) return EXECUTION_FAILURE;
  }
  // An assignment alone takes the status of its last command substitution, so `x=$(false)' gives
  // 1. execute_simple_command resets both variables beforehand, so older values do not leak in.
  if (last_command_subst_pid != -1 || assignment_set_status) return last_command_exit_value;
  return EXECUTION_SUCCESS;
}

// Owns an expanded word list.
struct owned_words {
  word_list *list = nullptr;
  ~owned_words() { dispose_words(list); }
};

// Puts executing_builtin and executing_command_builtin back.
struct builtin_counters_guard : frame_epoch {
  int builtin = executing_builtin;
  int command_builtin = executing_command_builtin;
  bool armed = true;
  ~builtin_counters_guard() {
    if (!stale()) restore();
  }
  // Disarming lets run_simple_command restore the counters early, before it falls back from a
  // builtin to a program, without the destructor doing it again.
  void restore() {
    if (!armed) return;
    armed = false;
    executing_builtin = builtin;
    executing_command_builtin = command_builtin;
  }
};

sh_builtin_func_t *special_builtin_of(const std::string &name, bool *special) {
  shell_builtin *b = builtin_address_internal(name, 0);
  *special = b && (b->flags & SPECIAL_BUILTIN);
  return b ? b->function : nullptr;
}

// The part of a simple command after the fork decision: expansion, lookup
// and the run.  Arguments by value are the caller's state at that point;
// already_forked: this is the child made for a pipeline or &.
int run_simple_command(simple_command *simple, int pipe_in, int pipe_out, int async,
                       fd_bitmap *fds_to_close, bool *by_command, int cmdflags,
                       bool already_forked) {
  // ---- expansion
  owned_words words;
  if (cmdflags & CMD_INHIBIT_EXPANSION) {
    // A copy, because words frees its list at the end and the one in the node is needed when the
    // command runs again.
    words.list = copy_word_list(simple->words);
  } else if (simple->words) {
    mark_words_before_expansion(simple->words);
    current_fds_to_close = fds_to_close;
    if (cmdflags & CMD_IGNORE_RETURN) comsub_ignore_return++;
    word_list *expanded;
    // Expansion can leave by a jump, and without this handler the counter and the descriptor
    // pointer would stay set for unrelated commands.
    try {
      expanded = expand_words(simple->words);
    } catch (...) {
      if (cmdflags & CMD_IGNORE_RETURN) comsub_ignore_return--;
      current_fds_to_close = nullptr;
      throw;
    }
    if (cmdflags & CMD_IGNORE_RETURN) comsub_ignore_return--;
    current_fds_to_close = nullptr;
    // The two error results are markers, not lists. They are tested before words takes the
    // pointer, or its destructor would try to free them.
    if (expanded == expand_word_error) jump_to_top_level(jump_discard);
    if (expanded == expand_word_fatal) jump_to_top_level(jump_end_input);
    words.list = expanded;
  }

  // ---- nothing left: only assignments and redirections
  if (!words.list) {
    this_command_name.clear();
    // A child made for `&' passes 0 for async, which keeps the null command from forking a second
    // time.
    int r = execute_null_command(simple->redirects, pipe_in, pipe_out,
                                 already_forked ? 0 : async);
    if (already_forked) exec_child_exit(r);
    bind_lastarg("");
    set_pipestatus_from_exit(r);
    return r;
  }

  // ---- lookup
  if (echo_command_at_execute && !(cmdflags & CMD_COMMAND_BUILTIN))
    xtrace_print_word_list(words.list, 1);

  sh_builtin_func_t *builtin = nullptr;
  shell_variable *func = nullptr;
  bool builtin_is_special = false;
  if (!(cmdflags & CMD_NO_FUNCTIONS)) {
    // POSIX mode puts special builtins ahead of functions of the same name; otherwise a function
    // wins. Ordinary builtins are looked up further down, after functions in both modes.
    if (posixly_correct) {
      builtin = find_special_builtin(words.list->word->word);
      if (builtin) builtin_is_special = true;
    }
    if (!builtin) func = find_function(words.list->word->word);
  }

  // An assignment in front of the command failed. In POSIX mode the command is given up, and a
  // special builtin in a non-interactive shell ends the input too; in the default mode the mark is
  // just cleared.
  if (posixly_correct && tempenv_assign_error) {
    tempenv_assign_error = 0;
    last_command_exit_value = EXECUTION_FAILURE;
    jump_to_top_level((!interactive_shell && builtin_is_special) ? jump_end_input : jump_discard);
  }
  tempenv_assign_error = 0;

  builtin_counters_guard counters;
  if (!builtin && !func) {
    bool stripped = false;
    // Each pass takes off one `command' with its -p and --. `command -p -- ls -l' becomes `ls -l'
    // with CMD_STDPATH and CMD_NO_FUNCTIONS set, and `command command ls' takes two passes. With
    // another option, as in `command -v ls', or with no word after it, the loop ends with
    // `command' itself as the builtin to run.
    for (;;) {
      sh_builtin_func_t *b = find_shell_builtin(words.list->word->word);
      if (b != command_builtin) {
        builtin = b;
        break;
      }
      word_list *w = words.list->next;
      bool stdpath = false;
      builtin = b;
      if (w && w->word->word == "-p") {
        if (restricted) break;
        stdpath = true;
        w = w->next;
      }
      if (w && w->word->word == "--") {
        if (!w->next) break;
        w = w->next;
      }
      if (!w) break;
      if (!w->word->word.empty() && w->word->word[0] == '-') break;
      // Free the `command' words in front of w.
      word_list *head = words.list;
      while (head->next != w) head = head->next;
      // The list is cut in front of w before the front part is freed; otherwise the words that are
      // kept would go with it.
      head->next = nullptr;
      dispose_words(words.list);
      words.list = w;
      cmdflags |= CMD_COMMAND_BUILTIN | CMD_NO_FUNCTIONS;
      *by_command = true;
      if (stdpath) cmdflags |= CMD_STDPATH;
      builtin = nullptr;
      stripped = true;
    }
    if (stripped) executing_command_builtin |= 1;
  }

  // Copied now because the run may use up or replace the words before the last argument is
  // recorded.
  std::string lastarg;
  for (word_list *l = words.list; l; l = l->next)
    if (!l->next) lastarg = l->word->word;

  // ---- %job
  const std::string &first = words.list->word->word;
  // A job word stands for a command: `%1' runs fg and `%1 &' runs bg, with the word itself as the
  // first argument. execute_simple_command takes care not to fork for it, since the job table
  // belongs to the shell.
  if (!first.empty() && first[0] == '%' && !already_forked) {
    this_command_name = async ? "bg" : "fg";
    last_shell_builtin = this_shell_builtin;
    this_shell_builtin = async ? bg_builtin : fg_builtin;
    int r = this_shell_builtin(words.list);
    bind_lastarg(lastarg);
    this_command_name.clear();
    return r;
  }

  // ---- auto_resume
  if (job_control && !already_forked && !async && !(words.list->word->flags & W_QUOTED) &&
      !words.list->next && !first.empty() && !simple->redirects && pipe_in == -1 &&
      pipe_out == -1) {
    const std::string *ar = get_string_value("auto_resume");
    // A single unquoted word may name a stopped job to bring back. The variable picks the match:
    // exact, substring, or, with any other value, a prefix of the job's name. Without a match the
    // word is run as a command.
    if (ar) {
      int match = *ar == "exact" ? JM_EXACT : *ar == "substring" ? JM_SUBSTRING : JM_PREFIX;
      int job = get_job_by_name(first, match | JM_STOPPED | JM_FIRSTMATCH);
      if (job >= 0) {
        last_shell_builtin = this_shell_builtin;
        this_shell_builtin = fg_builtin;
        int r = start_job(job, 1);
        return r < 0 ? EXECUTION_FAILURE : r;
      }
    }
  }

  bool autocd_done = false;
// Reached a second time when autocd has rewritten the words. The name, and then the builtin, are
// therefore worked out again from the list as it stands.
run_builtin_or_function:
  this_command_name = words.list->word->word;
  QUIT();
  if (!builtin && !func) builtin = find_shell_builtin(this_command_name);
  last_shell_builtin = this_shell_builtin;
  this_shell_builtin = builtin;

  if (builtin || func) {
    if (already_forked) {
      reset_signal_handlers();
      subshell_environment &= ~SUBSHELL_IGNTRAP;
      subshell_environment |= SUBSHELL_RESETTRAP;
      if (async) {
        if ((cmdflags & CMD_STDIN_REDIR) && pipe_in == -1 &&
            stdin_redirects(simple->redirects) == 0)
          async_redirect_stdin();
        setup_async_signals();
      } else {
        // Only the case without `&' counts the level here; for `&' execute_simple_command raised
        // it already.
        subshell_level++;
      }
      word_list *l = words.list;
      // The list is handed over, so the destructor must not free it as well. The call has to end
      // the process: the code after it reads words.list, which is now null.
      words.list = nullptr;
      execute_subshell_builtin_or_function(l, simple->redirects, builtin, func, pipe_in,
                                           pipe_out, async, fds_to_close, cmdflags);
    }
    // A plain `return 3' sets return_catch_value to 3 and returning to 1, and the nodes above give
    // up one by one without a throw. Redirections, a running trap, a `command' prefix, --help, or
    // a temporary environment in POSIX mode take the ordinary road through the builtin.
    if (builtin == return_builtin && !already_forked && !simple->redirects &&
        return_catch_flag > 0 && return_catch_flag == function_return_level &&
        running_trap == 0 &&
        !(cmdflags & CMD_COMMAND_BUILTIN) && !(posixly_correct && temporary_env) &&
        !(words.list->next && words.list->next->word->word == "--help")) {
      // The innermost catcher is this function call: return in place.
      return_catch_value = get_exitstat(words.list->next);
      returning = 1;
      last_command_exit_value = return_catch_value;
      this_command_name.clear();
      return return_catch_value;
    }
    // The words are freed unread below: set or the function called may keep
    // them as $10 and on.
    positional_words_offer offer(builtin == set_builtin || (!builtin && func) ? &words.list
                                                                              : nullptr);
    int r = execute_in_shell_process(words.list, builtin, func, simple->redirects,
                                     fds_to_close, cmdflags);
    if (builtin) {
      bool special = builtin_is_special;
      // In the default mode nobody has asked yet whether the builtin is special. The lookup is
      // made only when the answer can matter, which is after an internal failure or with POSIX
      // temporary variables.
      if (!special && (r > EX_SHERRBASE || (posixly_correct && temporary_env)))
        special_builtin_of(this_command_name, &special);
      // POSIX mode ends a non-interactive shell when a special builtin fails on a redirection, an
      // assignment or an expansion.
      if ((r == EX_REDIRFAIL || r == EX_BADASSIGN || r == EX_EXPFAIL) && special &&
          posixly_correct && !interactive_shell) {
        last_command_exit_value = EXECUTION_FAILURE;
        jump_to_top_level(jump_errexit);
      }
      // The builtin declined and asks for the program of that name. The counters go back first, so
      // the program does not appear to run inside a builtin.
      if (r == EX_DISKFALLBACK) {
        counters.restore();
        builtin = nullptr;
        this_shell_builtin = nullptr;
        pipe_in = pipe_out = -1;
        goto run_program;
      }
      if (r > EX_SHERRBASE) {
        r = builtin_status_to_exit(r);
        if (special) special_builtin_failed = 1;
      }
      // In POSIX mode, assignments in front of a special builtin outlive it, so the temporary
      // variables are merged into the shell's own.
      if (posixly_correct && special && temporary_env) merge_temporary_env();
    } else {
      if (r == EX_USAGE) r = EX_BADUSAGE;
      else if (r > EX_SHERRBASE) r = EXECUTION_FAILURE;
    }
    set_pipestatus_from_exit(r);
    bind_lastarg(lastarg);
    this_command_name.clear();
    return r;
  }

  // ---- autocd
  if (!autocd_done && autocd && interactive && words.list->word) {
    auto found = search_for_command(words.list->word->word, 0);
    std::string dir = found ? *found : words.list->word->word;
    if (file_isdir(dir)) {
      autocd_done = true;
      words.list = make_word_list(make_word("--"), words.list);
      words.list = make_word_list(make_word("cd"), words.list);
      xtrace_print_word_list(words.list, 0);
      func = find_function("cd");
      goto run_builtin_or_function;
    }
  }

run_program: {
  std::string command_line = the_printed_command_except_trap;
  // Replacing the shell with the program would leave nobody to clean up the pending FIFOs, so a
  // fork is made after all. A child that was already forked leaves that to its parent.
  if (!already_forked && (cmdflags & CMD_NO_FORK) && fifos_pending() > 0)
    cmdflags &= ~CMD_NO_FORK;
  int r = execute_disk_command(words.list, simple->redirects, std::move(command_line), pipe_in,
                               pipe_out, async, fds_to_close, cmdflags);
  bind_lastarg(lastarg);
  this_command_name.clear();
  return r;
}
}

inline int execute_simple_command(simple_command *simple, int pipe_in, int pipe_out, int async,
                           fd_bitmap *fds_to_close, bool *by_command) {
  if (!simple) return EXECUTION_SUCCESS;
  special_builtin_failed = 0;
  if (variable_context && interactive_shell && sourcelevel == 0) {
    line_number -= function_line_number - 1;
    if (line_number < 1) line_number = 1;
  }

  {
    const std::string &text = simple->text ? *simple->text : simple_command_text(simple);
    // While a trap runs, the text stays that of the command that set the trap off, not that of the
    // trap's own commands.
    if (!debug_trap_in_progress() && running_trap == 0) the_printed_command_except_trap = text;
  }

  int result = debug_trap_if_set();
  // In debugging mode a DEBUG trap that returns non-zero skips the command, and the skipped
  // command counts as successful.
  if (debugging_mode && result != EXECUTION_SUCCESS) return EXECUTION_SUCCESS;

  // Cleared before the expansion, so that execute_null_command sees only substitutions and
  // assignments made by this command.
  last_command_subst_pid = -1;
  assignment_set_status = 0;
  pid_t old_last_async_pid = last_asynchronous_pid;
  int cmdflags = simple->flags;
  bool already_forked = false;

  // Builtins and functions fork here as well when they are piped or asynchronous. The exception is
  // a job word such as `%1 &', which has to act on the shell's own jobs.
  bool dofork = pipe_in != -1 || pipe_out != -1 || async;
  if (dofork && pipe_in == -1 && pipe_out == -1 && simple->words && simple->words->word &&
      !simple->words->word->word.empty() && simple->words->word->word[0] == '%')
    dofork = false;

  if (dofork) {
    // The export environment is brought up to date in the parent, so the result stays with the
    // shell instead of being lost with the child.
    maybe_make_export_env();
    flush_std_streams();
    pid_t pid = 0;
    // A plain program in a pipeline may be started directly. A result of 0 means that road was not
    // taken, and the ordinary fork below follows.
    if (!async)
      pid = start_pipeline_program(simple, cmdflags, the_printed_command_except_trap, pipe_in,
                                   pipe_out, fds_to_close);
    if (pid == 0) pid = make_child(the_printed_command_except_trap, async ? FORK_ASYNC : 0);
    if (pid != 0) {
      // A placeholder status: the real one comes from the wait in run_simple_node when this is the
      // last element.
      int r = pipe_out != -1 ? last_command_exit_value : EXECUTION_SUCCESS;
      close_pipes(pipe_in, pipe_out);
      return r;
    }
    // Assigned and not or-ed, so the child starts from its own flags and does not keep those of
    // the shell it came from.
    subshell_environment = SUBSHELL_FORK | SUBSHELL_IGNTRAP;
    if (pipe_in != -1 || pipe_out != -1) subshell_environment |= SUBSHELL_PIPE;
    if (async) subshell_environment |= SUBSHELL_ASYNC;
    simple->flags |= CMD_NO_FORK;
    // This process exists for the one command, so a program may replace it without another fork.
    cmdflags |= CMD_NO_FORK;
    // The marked descriptors are other ends of the pipeline that the child inherited; held open,
    // they could keep a reader from seeing end of file.
    close_fd_bitmap(fds_to_close);
    if (pipe_in != -1) stdin_redir = 1;
    do_piping(pipe_in, pipe_out);
    // The ends now sit on descriptors 0 and 1. With both at -1, the code below does not move or
    // close them a second time.
    pipe_in = pipe_out = -1;
    coproc_closeall();
    // The child gets back the value from before its own fork, so `$!' in it names the previous
    // background job and not the child itself.
    last_asynchronous_pid = old_last_async_pid;
    if (async) subshell_level++;
    already_forked = true;
  }

  if (!already_forked)
    return run_simple_command(simple, pipe_in, pipe_out, async, fds_to_close, by_command, cmdflags,
                              false);

  // A forked child never returns into its parent's frames.
  int status;
  try {
    status = run_simple_command(simple, pipe_in, pipe_out, async, fds_to_close, by_command, cmdflags,
                                true);
  } catch (const top_level_jump &j) {
    status = exec_child_jump_status(j.code);
  } catch (const return_catch_jump &) {
    status = return_catch_value;
  }
  exec_child_exit(status);
}

}  // namespace
