// The shell's signal handlers, the orderly death on a fatal signal and the
// throw to the top level after an interrupt.
#include "exec/sig.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "core/error.h"
#include "core/eval.h"
#include "core/lexer.h"
#include "core/shell.h"
#include "core/unwind_prot.h"
#include "editing/histpolicy.h"
#include "editing/lineedit/zelkor.h"
#include "editing/shellglue.h"
#include "exec/compound.h"
#include "exec/execute_cmd.h"
#include "exec/jobs.h"
#include "exec/trap.h"
#include "expand/comsub.h"
#include "expand/env.h"

volatile sig_atomic_t interrupt_state = 0;
volatile sig_atomic_t terminating_signal = 0;
volatile sig_atomic_t terminate_immediately = 0;
volatile sig_atomic_t sigwinch_received = 0;
sigset_t top_level_mask;
int termsigs_initialized = 0;

// The read builtin's terminal modes (builtins/read.cpp has no header yet).
int read_tty_modified();
void read_tty_cleanup();

namespace {

// The signals that end the shell, in the order of the table.  Rows whose
// signal this system lacks have number 0 and are skipped everywhere.
termsig_entry terminating_signals[] = {
    {SIGHUP, nullptr, 0, 0},
    {SIGINT, nullptr, 0, 0},
    {SIGILL, nullptr, 0, 1},
    {SIGTRAP, nullptr, 0, 1},
    {SIGABRT, nullptr, 0, 1},
#ifdef SIGEMT
    {SIGEMT, nullptr, 0, 0},
#else
    {0, nullptr, 0, 0},
#endif
    {SIGFPE, nullptr, 0, 1},
    {SIGBUS, nullptr, 0, 1},
    {SIGSEGV, nullptr, 0, 1},
    {SIGSYS, nullptr, 0, 1},
    {SIGPIPE, nullptr, 0, 0},
    {SIGALRM, nullptr, 0, 0},
    {SIGTERM, nullptr, 0, 0},
    {SIGXCPU, nullptr, 0, 1},
    {SIGXFSZ, nullptr, 0, 1},
    {SIGVTALRM, nullptr, 0, 0},
    {SIGUSR1, nullptr, 0, 0},
    {SIGUSR2, nullptr, 0, 0},
};
static_assert(sizeof terminating_signals / sizeof terminating_signals[0] == 18);

SigHandler old_winch = SIG_DFL;

void termsig_mask(sigset_t *set) {
  sigemptyset(set);
  for (const termsig_entry &t : terminating_signals)
    if (t.signum > 0) sigaddset(set, t.signum);
}

// Signals that may repeat before the first one was handled without ending
// the shell at once.
bool repeat_tolerated(int sig) {
  return sig == SIGHUP || sig == SIGINT || sig == SIGPIPE || sig == SIGALRM || sig == SIGTERM ||
         sig == SIGXCPU || sig == SIGXFSZ || sig == SIGVTALRM || sig == SIGUSR1 || sig == SIGUSR2;
}

void zero_counters() {
  funcnest = breaking = continuing = loop_level = 0;
  wait_intr_flag = 0;
  return_catch_flag = 0;
  comsub_ignore_return = 0;
  executing_list = 0;
}

void unwind_everything() {
  // Each clean-up ends one string evaluation; one that cannot (its frame is
  // gone already) must not keep us here for ever.
  while (parse_and_execute_level) {
    int before = parse_and_execute_level;
    parse_and_execute_cleanup(-1);
    if (parse_and_execute_level >= before) {
      parse_and_execute_level = 0;
      break;
    }
  }
  if (running_trap > 0) {
    run_trap_cleanup(running_trap - 1);
    running_trap = 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- installation

signal_disposition_record signal_dispositions;

namespace {
void note_disposition(int sig, SigHandler handler) {
  if (sig <= 0 || sig >= 64) return;
  std::uint64_t bit = std::uint64_t{1} << sig;
  // Written only when it changes: children reset dispositions that are
  // mostly default already.
  std::uint64_t set = (handler == SIG_DFL || handler == SIG_IGN) ? caught_signal_set & ~bit
                                                                 : caught_signal_set | bit;
  if (set != caught_signal_set) caught_signal_set = set;
}

// Signals whose default action is to ignore them: setting the default, like
// setting "ignore", discards one that is pending, so such a setting is
// always made.
constexpr std::uint64_t default_ignored = (std::uint64_t{1} << SIGCHLD) |
                                          (std::uint64_t{1} << SIGURG) |
                                          (std::uint64_t{1} << SIGWINCH) |
                                          (std::uint64_t{1} << SIGCONT);
}  // namespace

void forget_signal_disposition(int sig) {
  if (sig <= 0 || sig >= 64) return;
  if (signal_dispositions.known[sig]) signal_dispositions.known[sig] = 0;
}

void learn_signal_disposition(int sig, const struct sigaction &sa) {
  if (sig <= 0 || sig >= 64 || sa.sa_handler != SIG_DFL) return;
  int flags = (sig == SIGCHLD || sig == SIGWINCH) ? SA_RESTART : 0;
  // Only what set_signal_handler(sig, SIG_DFL) would have put there (the
  // C library adds its restorer flag, 0x04000000, to what it installs).
  constexpr int restorer_flag = 0x04000000;
  if ((sa.sa_flags & ~restorer_flag) != flags || !sigisemptyset(&sa.sa_mask)) return;
  signal_dispositions.handler[sig] = SIG_DFL;
  signal_dispositions.known[sig] = 1;
}

SigHandler set_signal_handler(int sig, SigHandler handler) {
  signal_disposition_record &d = signal_dispositions;
  std::uint64_t bit = (sig > 0 && sig < 64) ? std::uint64_t{1} << sig : 0;
  // Already in place, as this function put it there: nothing to change.
  // "Ignore" is always set again (that discards a pending signal).
  bool in_record = bit != 0;
  if (in_record && d.known[sig] && d.handler[sig] == handler && handler != SIG_IGN &&
      !(handler == SIG_DFL && (default_ignored & bit)))
    return handler;
  // A signal handler may set a disposition while this call is under way
  // (wait_sigint_handler does): the entry is not trusted while it changes,
  // and taken as known afterwards only when no other call came in between.
  unsigned serial = d.changes + 1;
  d.changes = serial;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (in_record && d.known[sig]) d.known[sig] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  struct sigaction act {}, oact{};
  act.sa_handler = handler;
  act.sa_flags = 0;
  if (sig == SIGCHLD || sig == SIGWINCH) act.sa_flags |= SA_RESTART;
  sigemptyset(&act.sa_mask);
  sigemptyset(&oact.sa_mask);
  if (sigaction(sig, &act, &oact) == 0) {
    note_disposition(sig, handler);
    if (in_record) {
      if (d.handler[sig] != handler) d.handler[sig] = handler;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      d.known[sig] = d.changes == serial ? 1 : 0;
    }
    return oact.sa_handler;
  }
  return SIG_DFL;
}

void initialize_terminating_signals() {
  if (termsigs_initialized) return;
  struct sigaction act {}, oact{};
  act.sa_handler = termsig_sighandler;
  act.sa_flags = 0;
  termsig_mask(&act.sa_mask);
  for (termsig_entry &t : terminating_signals) {
    if (t.signum <= 0) continue;
    if (signal_is_trapped(t.signum)) continue;
    sigaction(t.signum, &act, &oact);
    forget_signal_disposition(t.signum);
    note_disposition(t.signum, termsig_sighandler);
    t.orig_handler = oact.sa_handler;
    t.orig_flags = oact.sa_flags;
    set_original_signal(t.signum, oact.sa_handler == SIG_IGN ? SIG_IGN : termsig_sighandler);
    if (interactive_shell == 0 && oact.sa_handler == SIG_IGN) {
      sigaction(t.signum, &oact, nullptr);
      note_disposition(t.signum, oact.sa_handler);
      set_signal_hard_ignored(t.signum);
    }
  }
  termsigs_initialized = 1;
}

void reset_terminating_signals() {
  if (!termsigs_initialized) return;
  struct sigaction act {};
  for (const termsig_entry &t : terminating_signals) {
    if (t.signum <= 0) continue;
    if (signal_is_trapped(t.signum) || signal_is_special(t.signum)) continue;
    act.sa_handler = t.orig_handler;
    act.sa_flags = t.orig_flags;
    sigemptyset(&act.sa_mask);
    sigaction(t.signum, &act, nullptr);
    forget_signal_disposition(t.signum);
    note_disposition(t.signum, t.orig_handler);
  }
  termsigs_initialized = 0;
}

// Re-initialisation does the same work as the first call.
void initialize_signals(int) {
  if (interactive) initialize_terminating_signals();
  sigemptyset(&top_level_mask);
  sigprocmask(SIG_BLOCK, nullptr, &top_level_mask);
  if (sigismember(&top_level_mask, SIGCHLD)) {
    sigdelset(&top_level_mask, SIGCHLD);
    sigprocmask(SIG_SETMASK, &top_level_mask, nullptr);
  }
  set_signal_handler(SIGQUIT, SIG_IGN);
  if (interactive) {
    set_signal_handler(SIGINT, sigint_sighandler);
    get_original_signal(SIGTERM);
    set_signal_handler(SIGTERM, SIG_IGN);
    set_sigwinch_handler();
  }
  initialize_job_signals();
}

void set_sigint_handler() {
  if (signal_is_hard_ignored(SIGINT)) return;
  if (signal_is_ignored(SIGINT))
    set_signal_handler(SIGINT, SIG_IGN);
  else if (signal_is_trapped(SIGINT))
    set_signal_handler(SIGINT, trap_handler);
  else if (interactive)
    set_signal_handler(SIGINT, sigint_sighandler);
  else
    set_signal_handler(SIGINT, termsig_sighandler);
}

void set_sigwinch_handler() { old_winch = set_signal_handler(SIGWINCH, sigwinch_sighandler); }
void unset_sigwinch_handler() { set_signal_handler(SIGWINCH, old_winch); }

// ---------------------------------------------------------------- handlers

void sigint_sighandler(int sig) {
  if (interrupt_state == 0) interrupt_state = interrupt_state + 1;
  if (wait_intr_flag) {
    last_command_exit_value = 128 + sig;
    wait_signal_received = sig;
    return;
  }
  if (signal_is_trapped(SIGINT)) set_trap_state(SIGINT);
  // The editor waiting for a key runs the shell's hook once it returns.
  if (ZK_ISSTATE(ZK_STATE_SIGHANDLER)) veskline_set_event_hook();
}

void termsig_sighandler(int sig) {
  if (sig == terminating_signal && !repeat_tolerated(sig)) terminate_immediately = 1;
  terminating_signal = sig;
  if (terminate_immediately) {
    // Dying from inside the handler: saving the history could deadlock.
    if (!(interactive_shell && interactive && (sig == SIGHUP || sig == SIGTERM))) history_lines_this_session = 0;
    terminate_immediately = 0;
    termsig_handler(sig);
  }
  if (ZK_ISSTATE(ZK_STATE_SIGHANDLER | ZK_STATE_TERMPREPPED)) veskline_set_event_hook();
}

void sigwinch_sighandler(int) { sigwinch_received = 1; }

[[noreturn]] void termsig_handler(int sig) {
  static int handling_termsig = 0;
  if (handling_termsig) _exit(128 + sig);
  handling_termsig = 1;
  terminating_signal = 0;

  if (sig == SIGINT && signal_is_trapped(SIGINT)) run_interrupt_trap(0);
  // The history of an interactive shell survives a hangup or a TERM.
  if (interactive_shell && interactive && (sig == SIGHUP || sig == SIGTERM) && remember_on_history)
    maybe_save_shell_history();
  if (read_tty_modified()) read_tty_cleanup();
  if (sig == SIGHUP && (interactive || (subshell_environment & (SUBSHELL_COMSUB | SUBSHELL_PROCSUB))))
    hangup_all_jobs();
  if ((subshell_environment & (SUBSHELL_COMSUB | SUBSHELL_PROCSUB)) == 0) end_job_control();
  unlink_fifo_list();
  procsub_clear();
  zero_counters();
  try {
    run_exit_trap();
  } catch (...) {
    // Dying anyway: a jump out of the EXIT trap changes nothing now.
  }
  sigprocmask(SIG_SETMASK, &top_level_mask, nullptr);
  set_signal_handler(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  kill(getpid(), sig);

  // Still alive (process 1, or the signal is blocked by the system).
  for (const termsig_entry &t : terminating_signals)
    if (t.signum > 0) set_signal_handler(t.signum, SIG_DFL);
  termsig_mask(&set);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  exit(128 + sig);
}

// ---------------------------------------------------------------- top level

void throw_to_top_level() {
  int print_newline = 0;
  if (interrupt_state) {
    if (last_command_exit_value < 128) last_command_exit_value = 128 + SIGINT;
    set_pipestatus_from_exit(last_command_exit_value);
    print_newline = 1;
    interrupt_state = interrupt_state - 1;
  }
  if (interrupt_state) return;

  last_command_exit_signal = last_command_exit_value > 128 ? last_command_exit_value - 128 : 0;
  last_command_exit_value |= 128;
  set_pipestatus_from_exit(last_command_exit_value);

  if (signal_is_trapped(SIGINT) && signal_is_pending(SIGINT)) run_interrupt_trap(1);

  unwind_everything();
  give_terminal_to(shell_pgrp, 0);
  sigprocmask(SIG_SETMASK, &top_level_mask, nullptr);
  reset_parser();
  if (interactive_shell) veskline_reset();
  unlink_fifo_list();
  run_unwind_protects();
  zero_counters();

  if (interactive && print_newline) {
    fflush(stdout);
    fputc('\n', stderr);
    fflush(stderr);
  }

  if (interactive || (interactive_shell && !shell_initialized) ||
      (print_newline && signal_is_trapped(SIGINT)))
    jump_to_top_level(jump_discard);
  jump_to_top_level(jump_exit);
}

void top_level_cleanup() {
  unwind_everything();
  unlink_fifo_list();
  run_unwind_protects();
  zero_counters();
}

void restore_sigmask() { sigprocmask(SIG_SETMASK, &top_level_mask, nullptr); }

void check_signals() {
  QUIT();
}

void check_signals_and_traps() {
  check_signals();
  run_pending_traps();
}
