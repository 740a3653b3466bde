// Traps: the slots of the signals and pseudo-signals, the dispositions the
// shell inherited, the pending trapped signals and the runners of trap
// commands.  Trap commands run only at safe points of the main line.
#pragma once

#include <array>
#include <string>

#include "exec/sig.h"

// Trap slots: 0 EXIT, 1..63 signals by run-time number, then the pseudo
// signals.
enum : int {
  EXIT_TRAP = 0,
  DEBUG_TRAP = 64,
  ERROR_TRAP = 65,
  RETURN_TRAP = 66,
  TRAP_SLOTS = 67,      // number of slots
  NSIG_MAX = 64         // signals are 1 .. NSIG_MAX-1
};

// sigmodes bits.
enum : int {
  SIG_TRAPPED = 0x1,      // a trap command or ignore is set
  SIG_HARD_IGNORE = 0x2,  // ignored at start-up: cannot be trapped or reset
  SIG_SPECIAL = 0x4,      // the shell has its own handler
  SIG_NO_TRAP = 0x8,      // trapping only records the command (SIGCHLD)
  SIG_INPROGRESS = 0x10,  // the trap command is running
  SIG_CHANGED = 0x20,     // the trap was changed while it ran
  SIG_IGNORED = 0x40      // the trap is ignore
};

// decode_signal flags.
enum : int { DSIG_SIGPREFIX = 0x1, DSIG_NOCASE = 0x2 };

// The value of one trap slot.
enum trap_kind : int {
  TRAP_DEFAULT = 0,     // default action (no trap)
  TRAP_IGNORE = 1,      // trap '' SIG
  TRAP_IMPOSSIBLE = 2,  // SIGCHLD trap disabled while it runs
  TRAP_COMMAND = 3      // command text
};
struct trap_value {
  int kind = TRAP_DEFAULT;
  std::string command;   // TRAP_COMMAND only
};

extern std::array<int, TRAP_SLOTS> sigmodes;
extern std::array<trap_value, TRAP_SLOTS> trap_list;
extern std::array<volatile sig_atomic_t, NSIG_MAX> pending_traps;
extern volatile sig_atomic_t catch_flag;
extern volatile sig_atomic_t trapped_signal_received;
extern int running_trap;            // slot + 1 of the running trap, 0 none
extern int trap_saved_exit_value;   // $? when the running trap started
extern int suppress_debug_trap_verbose;

// Names by slot ("EXIT", "SIGHUP", ..., "DEBUG", "ERR", "RETURN"), made from
// the system's signal numbers when the program is compiled.
extern std::array<std::string, TRAP_SLOTS> signal_names;
// The name of slot, or "invalid signal number".
const char *signal_name(int slot);
// Slot of a signal name or number, -1 when unknown (see DSIG_*).
int decode_signal(const std::string &text, int flags);

// Start-up: empty slots, signal names, the inherited dispositions of the
// signals the shell handles itself.
void initialize_traps();

// Queries.
int signal_is_trapped(int sig);
int signal_is_special(int sig);
int signal_is_ignored(int sig);
int signal_is_hard_ignored(int sig);
int signal_in_progress(int sig);
int signal_is_pending(int sig);
void set_signal_hard_ignored(int sig);
void set_signal_ignored(int sig);
// The first trapped, not ignored signal, or -1.
int any_signals_trapped();
int first_pending_trap();
int next_pending_trap(int n);
void clear_pending_traps();
// The handler the slot's state asks for: ignore, trap_handler or default.
SigHandler trap_to_sighandler(int sig);

// Fetch (once) the disposition the shell inherited; an inherited ignore
// makes the signal hard-ignored.
void get_original_signal(int sig);
void get_all_original_signals();
void set_original_signal(int sig, SigHandler handler);
// The disposition sig had at start-up, when it has been fetched already.
bool fetched_original_signal(int sig, SigHandler *handler);

// Changing traps (the trap builtin, function calls).
// trap COMMAND SIG.  A signal ignored at start-up is left alone (no error).
void set_signal(int sig, const std::string &command);
// trap - SIG.
void restore_default_signal(int sig);
// trap '' SIG.
void ignore_signal(int sig);
// Drops the command and the trapped bit.
void free_trap_string(int sig);
void free_trap_strings();
void run_trap_cleanup(int sig);
void set_debug_trap(const std::string &command);
void set_error_trap(const std::string &command);
void set_return_trap(const std::string &command);
void maybe_set_debug_trap(const std::string &command);
void maybe_set_error_trap(const std::string &command);
void maybe_set_return_trap(const std::string &command);
void maybe_set_sigchld_trap(const std::string &command);
void set_impossible_sigchld_trap();

// Children: reset keeps the texts for `trap` listings, restore drops them.
void reset_signal_handlers();
void restore_original_signals();
// The same, leaving SIGCHLD's disposition alone: for a child that installs
// the reaper (set_sigchld_handler) right afterwards.
void reset_signal_handlers_but_sigchld();
void restore_original_signals_but_sigchld();
// Reinstates, in a child that reset them, the traps still recorded
// (command substitution running `trap`).
void restore_traps();

// Running traps.
// The handler of trapped signals: only counts the delivery.
void trap_handler(int sig);
void set_trap_state(int sig);
// Runs the commands of the trapped signals that arrived, at a safe point;
// $? and PIPESTATUS are kept across them.
void run_pending_traps();
// Runs the EXIT trap; returns the status the shell should exit with.
int run_exit_trap();
// The pseudo-signal traps; none triggers itself, and $? is kept across
// each.  run_debug_trap returns the trap's status (0 when it did not run).
int run_debug_trap();
void run_error_trap();
void run_return_trap();
void run_interrupt_trap(int cleanup);
void run_sigchld_trap(int count);
// Runs (or, for a signal, queues) sig's trap; 1 when it is trapped.
int maybe_call_trap_handler(int sig);
void queue_sigchld_trap(int count);
