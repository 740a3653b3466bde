// Runners of builtins and shell functions, in the shell or in a child.
#include "exec/run_builtin.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "builtins/builtins.h"
#include "builtins/control.h"
#include "core/dispose_cmd.h"
#include "core/flags.h"
#include "core/shell.h"
#include "core/unwind_prot.h"
#include "exec/compound.h"
#include "exec/jobs.h"
#include "exec/redir.h"
#include "exec/run_program.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/comsub.h"
#include "expand/env.h"
#include "expand/variables.h"

namespace {

// FIFOs opened while a builtin or function runs are closed when it ends.
class saved_fifos : frame_epoch {
 public:
  // With no FIFO open the copy is empty.
  saved_fifos() : count_(num_fifos()) {
    if (count_ > 0) saved_ = copy_fifo_list(&size_);
  }
  ~saved_fifos() {
    if (!stale()) finish();
  }
  saved_fifos(const saved_fifos &) = delete;
  saved_fifos &operator=(const saved_fifos &) = delete;
  void finish() {
    if (done_) return;
    done_ = true;
    if (num_fifos() > count_) close_new_fifos(saved_, size_);
  }

 private:
  int count_ = 0;  // open FIFOs before the builtin or function
  int size_ = 0;   // size of the copied list
  std::vector<int> saved_;
  bool done_ = false;
};

// After a builtin or function run in the shell: what it left in stdout is
// written and the stream's flags cleared.  Nothing buffered and no error or
// end-of-file flag: the flush, purge and clear would change nothing.
inline void settle_stdout() {
  if (__fpending(stdout) != 0 || ferror_unlocked(stdout) || feof_unlocked(stdout)) {
    std::fflush(stdout);
    __fpurge(stdout);
    std::clearerr(stdout);
  }
}

}  // namespace

int execute_in_shell_process(word_list *words, sh_builtin_func_t *builtin, shell_variable *var,
                             redirection *redirects, fd_bitmap *fds_to_close, int flags) {
  saved_fifos fifos;

  if (!redirects && !redirection_undo_list && !exec_redirection_undo_list &&
      builtin != exec_builtin && builtin != command_builtin) {
    // No redirections and no undo records: nothing to set up or put back
    // around the run but the output stream and the FIFOs.
    int result = builtin ? execute_builtin(builtin, words, flags, 0)
                         : execute_function(var, words, flags, fds_to_close, 0, 0);
    settle_stdout();
    if (redirection_undo_list) undo_partial_redirects();
    fifos.finish();
    return result;
  }

  if (redirects && do_redirections(redirects, RX_ACTIVE | RX_UNDOABLE) != 0) {
    undo_partial_redirects();
    dispose_exec_redirects();
    return EX_REDIRFAIL;
  }

  if (builtin == exec_builtin) {
    // exec's redirections stay: what survives is the exec undo list.
    dispose_partial_redirects();
    redirection_undo_list = exec_redirection_undo_list;
    exec_redirection_undo_list = nullptr;
  } else if (exec_redirection_undo_list) {
    dispose_exec_redirects();
  }

  // The undo list lives on the unwind stack as "saved-redirects", so that an
  // errexit exit can put the descriptors back before the EXIT trap runs.
  redirection *saved_undo_list = redirection_undo_list;
  redirection_undo_list = nullptr;
  std::optional<exec_frame> frame;
  if (saved_undo_list) frame.emplace("saved-redirects");
  if (saved_undo_list)
    add_unwind_protect([&saved_undo_list]() {
      redirection *l = saved_undo_list;
      saved_undo_list = nullptr;
      cleanup_redirects(l);
    });

  int result;
  if (builtin)
    result = execute_builtin(builtin, words, flags, 0);
  else
    result = execute_function(var, words, flags, fds_to_close, 0, 0);

  settle_stdout();

  if (builtin == command_builtin && this_shell_builtin == exec_builtin) {
    dispose_redirects(saved_undo_list);
    saved_undo_list = nullptr;
    redirection_undo_list = exec_redirection_undo_list;
    exec_redirection_undo_list = nullptr;
  } else if (saved_undo_list) {
    redirection_undo_list = saved_undo_list;
    saved_undo_list = nullptr;
  }
  if (frame) frame->discard();
  if (redirection_undo_list) undo_partial_redirects();
  fifos.finish();
  return result;
}

void execute_subshell_builtin_or_function(word_list *words, redirection *redirects,
                                          sh_builtin_func_t *builtin, shell_variable *var,
                                          int pipe_in, int pipe_out, int asynchronous,
                                          fd_bitmap *fds_to_close, int flags) {
  bool jobs_hack = builtin == jobs_builtin &&
                   ((subshell_environment & SUBSHELL_ASYNC) == 0 || pipe_out != -1);
  interactive = login_shell = 0;
  if (builtin == eval_builtin)
    evalnest = 0;
  else if (builtin == source_builtin)
    sourcenest = 0;
  if (asynchronous) subshell_environment |= SUBSHELL_ASYNC;
  if (pipe_in != -1 || pipe_out != -1) subshell_environment |= SUBSHELL_PIPE;
  maybe_make_export_env();

  if (jobs_hack)
    kill_current_pipeline();
  else
    without_job_control();
  set_sigchld_handler();
  set_sigint_handler();

  close_fd_bitmap(fds_to_close);
  do_piping(pipe_in, pipe_out);

  int result;
  try {
    if (do_redirections(redirects, RX_ACTIVE) != 0) exec_child_exit(EXECUTION_FAILURE);
    if (builtin) {
      result = execute_builtin(builtin, words, flags, 1);
      std::fflush(stdout);
      if (result == EX_USAGE) {
        result = EX_BADUSAGE;
      } else if (result == EX_DISKFALLBACK) {
        execute_disk_command(words, nullptr, the_printed_command_except_trap, -1, -1,
                             asynchronous, nullptr, flags | CMD_NO_FORK);
        result = EXECUTION_FAILURE;
      }
    } else {
      result = execute_function(var, words, flags, fds_to_close, asynchronous, 1);
      std::fflush(stdout);
    }
  } catch (const top_level_jump &j) {
    result = (j.code == jump_exit || j.code == jump_exit_builtin) ? last_command_exit_value
                                                                  : EXECUTION_FAILURE;
  } catch (const return_catch_jump &) {
    result = return_catch_value;
  }
  subshell_exit(result);
}

namespace {

// The errexit shield of eval, source and command when their status is
// tested: set -e and the ERR trap are off while they run.
class errexit_shield : frame_epoch {
 public:
  errexit_shield()
      : saved_exit_(exit_immediately_on_error), saved_ignoring_(builtin_ignoring_errexit) {
    if (err_trap_armed()) {
      err_trap_ = trap_list[ERROR_TRAP].command;
      restore_default_signal(ERROR_TRAP);
    }
    exit_immediately_on_error = 0;
    builtin_ignoring_errexit = 1;
  }
  ~errexit_shield() {
    if (stale()) return;
    builtin_ignoring_errexit = saved_ignoring_;
    exit_immediately_on_error = builtin_ignoring_errexit ? 0 : errexit_flag;
    if (err_trap_) set_error_trap(*err_trap_);
    (void)saved_exit_;
  }
  errexit_shield(const errexit_shield &) = delete;
  errexit_shield &operator=(const errexit_shield &) = delete;

 private:
  int saved_exit_;
  int saved_ignoring_;
  std::optional<std::string> err_trap_;
};

// The temporary environment of source, eval, unset, mapfile, fc and read
// as a scope of its own, popped when the builtin ends.
class builtin_env_scope : frame_epoch {
 public:
  builtin_env_scope(bool keep, bool subshell) : keep_(keep), subshell_(subshell) {
    if (temporary_env) {
      push_scope(VC_BLTNENV, std::move(temporary_env));
      temporary_env = nullptr;
      pushed_ = true;
    }
  }
  ~builtin_env_scope() {
    if (stale()) return;
    if (pushed_ && !subshell_) pop_scope(keep_ ? 1 : 0);
  }
  builtin_env_scope(const builtin_env_scope &) = delete;
  builtin_env_scope &operator=(const builtin_env_scope &) = delete;

 private:
  bool keep_;
  bool subshell_;
  bool pushed_ = false;
};

// A counter raised for the call and put back afterwards.
struct nest_guard : frame_epoch {
  int *counter;
  int saved;
  explicit nest_guard(int *c) : counter(c), saved(c ? *c : 0) {
    if (counter) ++*counter;
  }
  ~nest_guard() {
    if (counter && !stale()) *counter = saved;
  }
  nest_guard(const nest_guard &) = delete;
  nest_guard &operator=(const nest_guard &) = delete;
};

// POSIX: the assignments before `return' survive when it jumps out.
struct return_temp_env : frame_epoch {
  bool armed;
  ~return_temp_env() {
    if (armed && !stale() && std::uncaught_exceptions() > 0) merge_temporary_env();
  }
};

}  // namespace

int execute_builtin(sh_builtin_func_t *builtin, word_list *words, int flags, int subshell) {
  // Most builtins need none of the guards below: no errexit shield, no
  // scope for the temporary environment, no nesting counter, no return.
  if (!(flags & CMD_COMMAND_BUILTIN) && builtin != eval_builtin && builtin != source_builtin &&
      builtin != command_builtin &&
      builtin != unset_builtin && builtin != mapfile_builtin && builtin != fc_builtin &&
      builtin != read_builtin && builtin != return_builtin) {
    executing_builtin++;
    return builtin(words ? words->next : nullptr);
  }
  bool is_eval = builtin == eval_builtin;
  bool is_source = builtin == source_builtin;

  std::optional<errexit_shield> shield;
  if (!subshell && (flags & CMD_IGNORE_RETURN) &&
      (is_eval || is_source || (flags & CMD_COMMAND_BUILTIN)))
    shield.emplace();

  std::optional<builtin_env_scope> env_scope;
  if (is_source || is_eval || builtin == unset_builtin || builtin == mapfile_builtin ||
      builtin == fc_builtin || builtin == read_builtin) {
    bool keep = (is_source || is_eval || builtin == unset_builtin) &&
                !(flags & CMD_COMMAND_BUILTIN);
    env_scope.emplace(keep, subshell != 0);
  }

  nest_guard nest(subshell ? nullptr : is_eval ? &evalnest : is_source ? &sourcenest : nullptr);

  return_temp_env rtenv{{}, posixly_correct && !subshell && builtin == return_builtin &&
                        !(flags & CMD_COMMAND_BUILTIN) && temporary_env != nullptr};

  executing_builtin++;
  if (builtin == command_builtin) executing_command_builtin |= 1;
  return builtin(words ? words->next : nullptr);
}

int execute_shell_function(shell_variable *var, word_list *words) {
  auto bitmap = new_fd_bitmap(FD_BITMAP_SIZE);
  return execute_function(var, words, 0, bitmap.get(), 0, 0);
}

void maybe_restore_getopt_state(sh_getopt_istate *state) {
  std::unique_ptr<sh_getopt_istate> owned(state);
  if (owned && (owned->flags & 1)) sh_getopt_restore_istate(*owned);
  sh_getopt_dispose_istate(std::move(owned));
}
