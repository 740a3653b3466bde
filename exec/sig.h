// Signal handling of the shell itself: the flags the handlers set, the
// handlers, the orderly death on a fatal signal and the throw to the top
// level after an interrupt.
//
// Handlers only record what happened (interrupt_state, terminating_signal,
// sigwinch_received, the pending-trap counts of trap.h); the main line acts
// on them at safe points with QUIT / CHECK_TERMSIG or check_signals().
#pragma once

#include <csignal>
#include <cstdint>

using SigHandler = void (*)(int);

// Count of SIGINTs not acted on yet.
extern volatile sig_atomic_t interrupt_state;
// A fatal signal waiting to be acted on (0 none).
extern volatile sig_atomic_t terminating_signal;
// Act on a fatal signal inside its handler.
extern volatile sig_atomic_t terminate_immediately;
extern volatile sig_atomic_t sigwinch_received;
// The signal mask of the top level, restored after jumps.
extern sigset_t top_level_mask;

// Start-up: fills the run-time signal numbers, installs the shell's handlers.
void initialize_signals(int reinit);
void initialize_terminating_signals();
void reset_terminating_signals();

// Installs handler with an empty mask (SA_RESTART for SIGCHLD and SIGWINCH);
// returns the previous handler, or SIG_DFL when sigaction fails.
SigHandler set_signal_handler(int sig, SigHandler handler);
void set_sigint_handler();
void set_sigwinch_handler();
void unset_sigwinch_handler();

void sigint_sighandler(int sig);
void termsig_sighandler(int sig);
void sigwinch_sighandler(int sig);

// The orderly death on a fatal signal: runs the EXIT trap, then dies of sig.
[[noreturn]] void termsig_handler(int sig);
// After an interrupt: unwinds everything and jumps to the top level (code 2
// when interactive, else 3).  Returns only when more interrupts are pending.
void throw_to_top_level();
// The same unwinding without a jump.
void top_level_cleanup();
void restore_sigmask();
// Acts on a fatal signal, then on an interrupt.
void check_signals();
// check_signals, then run_pending_traps.
void check_signals_and_traps();

// Safe points.
inline void CHECK_TERMSIG() {
  if (terminating_signal) termsig_handler(terminating_signal);
}
inline void QUIT() {
  CHECK_TERMSIG();
  if (interrupt_state) throw_to_top_level();
}

// The 18 signals that end the shell, with their saved dispositions.
struct termsig_entry {
  int signum;
  SigHandler orig_handler;
  int orig_flags;
  int core_dump;
};
extern int termsigs_initialized;
// What the shell knows of its signal dispositions, in one record (on one
// page: a child that resets its signals writes only this page of it).
//   caught: signals whose disposition is a handler of this shell (bit N:
//     signal N), as installed by set_signal_handler and the terminating-
//     signal set-up.
//   known[N]: nonzero when signal N's disposition is handler[N] exactly as
//     set_signal_handler installs it (its flags, an empty mask), so that
//     setting the same again can be skipped.  Code that sets a disposition
//     with sigaction itself calls forget_signal_disposition(N) (a vfork
//     child, whose dispositions are its own, must not touch the record).
struct alignas(1024) signal_disposition_record {
  std::uint64_t caught = 0;
  volatile unsigned char known[64] = {};
  volatile unsigned changes = 0;  // sigaction calls made by set_signal_handler
  SigHandler volatile handler[64] = {};
};
extern signal_disposition_record signal_dispositions;
inline std::uint64_t &caught_signal_set = signal_dispositions.caught;
void forget_signal_disposition(int sig);
// Takes a disposition read with sigaction into the record when it is the
// default exactly as set_signal_handler installs it.
void learn_signal_disposition(int sig, const struct sigaction &sa);
