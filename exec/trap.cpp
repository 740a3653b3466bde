// Trap slots, the inherited dispositions, pending trapped signals and the
// runners of trap commands.
#include "exec/trap.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>
#include <strings.h>
#include <utility>

#include <unistd.h>

#include "core/error.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/parser.h"
#include "core/shell.h"
#include "editing/lineedit/zelkor.h"
#include "editing/shellglue.h"
#include "exec/execute_cmd.h"
#include "exec/compound.h"
#include "exec/jobs.h"
#include "exec/sig.h"
#include "expand/array.h"
#include "expand/env.h"
#include "expand/subst.h"
#include "expand/variables.h"

std::array<int, TRAP_SLOTS> sigmodes{};
std::array<trap_value, TRAP_SLOTS> trap_list{};
std::array<volatile sig_atomic_t, NSIG_MAX> pending_traps{};
volatile sig_atomic_t catch_flag = 0;
volatile sig_atomic_t trapped_signal_received = 0;
int running_trap = 0;
int trap_saved_exit_value = 0;
int suppress_debug_trap_verbose = 0;

namespace {

// Dispositions inherited at start-up, fetched lazily.
void original_not_fetched(int) {}
const SigHandler IMPOSSIBLE_TRAP_HANDLER = original_not_fetched;
SigHandler original_signals[NSIG_MAX];

bool valid_signal(int sig) { return sig > 0 && sig < NSIG_MAX; }
bool special_trap(int sig) {
  return sig == EXIT_TRAP || sig == DEBUG_TRAP || sig == ERROR_TRAP || sig == RETURN_TRAP;
}

struct named_signal {
  int number;
  const char *name;
};

// The names of the signals this system has; numbers are the run-time ones.
constexpr named_signal known_signals[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},
    {SIGILL, "SIGILL"},       {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"},
    {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},       {SIGKILL, "SIGKILL"},
    {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"},
    {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
    {SIGCHLD, "SIGCHLD"},     {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"},
    {SIGTSTP, "SIGTSTP"},     {SIGTTIN, "SIGTTIN"},     {SIGTTOU, "SIGTTOU"},
    {SIGURG, "SIGURG"},       {SIGXCPU, "SIGXCPU"},     {SIGXFSZ, "SIGXFSZ"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},     {SIGWINCH, "SIGWINCH"},
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
    {SIGSYS, "SIGSYS"},
#ifdef SIGINFO
    {SIGINFO, "SIGINFO"},
#endif
#ifdef SIGEMT
    {SIGEMT, "SIGEMT"},
#endif
};

// One slot's name, short enough for a string's inline buffer.
struct slot_name {
  char text[16] = {};
  std::size_t size = 0;
  constexpr void append(std::string_view s) {
    for (char c : s) text[size++] = c;
  }
};

// The names by slot, worked out when the program is compiled: the table's
// names at their numbers (the first one given for a number wins), 63 is
// SIGINFO when nothing else has it, every other signal SIGJUNK(n).
constexpr std::array<slot_name, TRAP_SLOTS> slot_names = [] {
  std::array<slot_name, TRAP_SLOTS> t{};
  t[EXIT_TRAP].append("EXIT");
  for (const named_signal &s : known_signals)
    if (s.number > 0 && s.number < NSIG_MAX && t[s.number].size == 0) t[s.number].append(s.name);
  if (63 < NSIG_MAX && t[63].size == 0) t[63].append("SIGINFO");
  for (int i = 1; i < NSIG_MAX; ++i)
    if (t[i].size == 0) {
      t[i].append("SIGJUNK(");
      char digits[4];
      int k = 0;
      for (int n = i; n > 0; n /= 10) digits[k++] = static_cast<char>('0' + n % 10);
      while (k > 0) t[i].text[t[i].size++] = digits[--k];
      t[i].append(")");
    }
  t[DEBUG_TRAP].append("DEBUG");
  t[ERROR_TRAP].append("ERR");
  t[RETURN_TRAP].append("RETURN");
  return t;
}();
static_assert(std::string_view(slot_names[SIGHUP].text) == "SIGHUP");
static_assert(std::string_view(slot_names[RETURN_TRAP].text) == "RETURN");

}  // namespace

#if defined(__GNUC__) && !defined(__clang__) && defined(__cpp_lib_constexpr_string)
// The compiler can build the strings themselves in place, so the program
// starts with the names filled in.
namespace {
template <std::size_t... I>
constexpr std::array<std::string, TRAP_SLOTS> make_signal_names(std::index_sequence<I...>) {
  return {std::string(slot_names[I].text, slot_names[I].size)...};
}
}  // namespace
constinit std::array<std::string, TRAP_SLOTS> signal_names =
    make_signal_names(std::make_index_sequence<TRAP_SLOTS>{});

namespace {
void initialize_signames() {}
#else
std::array<std::string, TRAP_SLOTS> signal_names{};

namespace {
void initialize_signames() {
  for (int i = 0; i < TRAP_SLOTS; ++i) signal_names[i].assign(slot_names[i].text, slot_names[i].size);
}
#endif

void fetch_original(int sig) {
  // A default or ignored disposition (what a program finds at its start) is
  // only looked at: putting it back would change nothing.  A handler is
  // installed again the shell's way, as before.
  struct sigaction cur {};
  SigHandler h;
  if (sigaction(sig, nullptr, &cur) == 0 && !(cur.sa_flags & SA_SIGINFO) &&
      (cur.sa_handler == SIG_DFL || cur.sa_handler == SIG_IGN)) {
    h = cur.sa_handler;
  } else {
    h = set_signal_handler(sig, SIG_DFL);
    set_signal_handler(sig, h);
  }
  original_signals[sig] = h;
  if (h == SIG_IGN) sigmodes[sig] |= SIG_HARD_IGNORE;
}

void get_orig_sig(int sig) {
  if (valid_signal(sig) && original_signals[sig] == IMPOSSIBLE_TRAP_HANDLER) fetch_original(sig);
}

}  // namespace

bool fetched_original_signal(int sig, SigHandler *handler) {
  if (!valid_signal(sig) || original_signals[sig] == IMPOSSIBLE_TRAP_HANDLER) return false;
  *handler = original_signals[sig];
  return true;
}

namespace {

// Saves what a trap command may change and restores it on every path.
class trap_run_state {
 public:
  explicit trap_run_state(bool save_pipeline_too)
      : saved_status_(last_command_exit_value),
        pipestatus_(save_pipestatus_array()),
        parser_(save_parser_state()),
        running_(running_trap),
        interrupt_(interrupt_state),
        with_pipeline_(save_pipeline_too),
        varlist_(subst_assign_varlist),
        tempenv_(std::move(temporary_env)),
        exceptions_(std::uncaught_exceptions()) {
    subst_assign_varlist = nullptr;
    interrupt_state = 0;
    if (with_pipeline_) save_pipeline(1);
  }
  ~trap_run_state() {
    if (with_pipeline_) restore_pipeline(1);
    subst_assign_varlist = varlist_;
    temporary_env = std::move(tempenv_);
    // A jump out of the trap (exit, an interrupt) keeps the status the trap
    // set; the saved parser state would put the old one back.
    int status = last_command_exit_value;
    restore_parser_state(parser_);
    if (std::uncaught_exceptions() > exceptions_) last_command_exit_value = status;
    restore_pipestatus_array(std::move(pipestatus_));
    running_trap = running_;
    interrupt_state = interrupt_;
  }
  trap_run_state(const trap_run_state &) = delete;
  trap_run_state &operator=(const trap_run_state &) = delete;
  int saved_status() const { return saved_status_; }

 private:
  int saved_status_;
  std::unique_ptr<indexed_array> pipestatus_;
  saved_parser_state *parser_;
  int running_;
  int interrupt_;
  bool with_pipeline_;
  word_list *varlist_;
  std::unique_ptr<var_table> tempenv_;
  int exceptions_;
};

// Counts evalnest for the duration of a trap command.
struct evalnest_scope {
  evalnest_scope() { ++evalnest; }
  ~evalnest_scope() { --evalnest; }
  evalnest_scope(const evalnest_scope &) = delete;
  evalnest_scope &operator=(const evalnest_scope &) = delete;
};

// Runs a trap's text.  `return` inside a function's trap travels on to the
// function (return_catch_jump) after the callers' guards restored their state.
int run_trap_text(const std::string &text, const char *tag, int flags) {
  evalnest_scope scope;
  return parse_and_execute(text, tag, flags);
}

}  // namespace

// ---------------------------------------------------------------- names

const char *signal_name(int slot) {
  if (slot < 0 || slot >= TRAP_SLOTS || signal_names[slot].empty()) return "invalid signal number";
  return signal_names[slot].c_str();
}

int decode_signal(const std::string &text, int flags) {
  if (text.empty()) return -1;
  std::int64_t n;
  if (legal_number(text, &n)) return (n >= 0 && n < NSIG_MAX) ? static_cast<int>(n) : -1;

  auto same = [flags](const std::string &a, const char *b) {
    return (flags & DSIG_NOCASE) ? strcasecmp(a.c_str(), b) == 0 : a == b;
  };
  for (int sig = 0; sig < TRAP_SLOTS; ++sig) {
    const std::string &name = signal_names[sig];
    if (name.empty() || name.compare(0, 7, "SIGJUNK") == 0) continue;
    if (name.size() > 3 && name.compare(0, 3, "SIG") == 0) {
      if (same(text, name.c_str() + 3)) return sig;
      if ((flags & DSIG_SIGPREFIX) && same(text, name.c_str())) return sig;
    } else if (same(text, name.c_str())) {
      return sig;
    }
  }
  return -1;
}

// ---------------------------------------------------------------- set-up

// Empties a trap slot; a slot that is clear already is not written (every
// child resets its traps, and an unchanged store would still copy the page).
static void clear_trap_value(trap_value &v) {
  if (v.kind != TRAP_DEFAULT || !v.command.empty()) v = trap_value{};
}

void initialize_traps() {
  initialize_signames();
  for (int i : {EXIT_TRAP, DEBUG_TRAP, ERROR_TRAP, RETURN_TRAP}) {
    clear_trap_value(trap_list[i]);
    sigmodes[i] = 0;
  }
  for (int i = 1; i < NSIG_MAX; ++i) {
    pending_traps[i] = 0;
    clear_trap_value(trap_list[i]);
    sigmodes[i] = 0;
    original_signals[i] = IMPOSSIBLE_TRAP_HANDLER;
  }
  fetch_original(SIGCHLD);
  sigmodes[SIGCHLD] |= SIG_SPECIAL | SIG_NO_TRAP;
  fetch_original(SIGINT);
  sigmodes[SIGINT] |= SIG_SPECIAL;
  fetch_original(SIGQUIT);
  sigmodes[SIGQUIT] |= SIG_SPECIAL;
  if (interactive) {
    fetch_original(SIGTERM);
    sigmodes[SIGTERM] |= SIG_SPECIAL;
  }
  get_original_tty_job_signals();
}

// ---------------------------------------------------------------- queries

int signal_is_trapped(int sig) { return sig >= 0 && sig < TRAP_SLOTS && (sigmodes[sig] & SIG_TRAPPED); }
int signal_is_special(int sig) { return sig >= 0 && sig < TRAP_SLOTS && (sigmodes[sig] & SIG_SPECIAL); }
int signal_is_ignored(int sig) { return sig >= 0 && sig < TRAP_SLOTS && (sigmodes[sig] & SIG_IGNORED); }
int signal_is_hard_ignored(int sig) { return sig >= 0 && sig < TRAP_SLOTS && (sigmodes[sig] & SIG_HARD_IGNORE); }
int signal_in_progress(int sig) { return sig >= 0 && sig < TRAP_SLOTS && (sigmodes[sig] & SIG_INPROGRESS); }
int signal_is_pending(int sig) { return valid_signal(sig) ? pending_traps[sig] : 0; }

void set_signal_hard_ignored(int sig) {
  if (!valid_signal(sig)) return;
  sigmodes[sig] |= SIG_HARD_IGNORE;
  original_signals[sig] = SIG_IGN;
}

void set_signal_ignored(int sig) {
  if (valid_signal(sig)) original_signals[sig] = SIG_IGN;
}

int any_signals_trapped() {
  for (int i = 1; i < NSIG_MAX; ++i)
    if ((sigmodes[i] & SIG_TRAPPED) && !(sigmodes[i] & SIG_IGNORED)) return i;
  return -1;
}

int next_pending_trap(int n) {
  for (int i = n < 1 ? 1 : n; i < NSIG_MAX; ++i)
    if (pending_traps[i]) return i;
  return -1;
}

int first_pending_trap() { return next_pending_trap(1); }

void clear_pending_traps() {
  for (int i = 1; i < NSIG_MAX; ++i) pending_traps[i] = 0;
}

SigHandler trap_to_sighandler(int sig) {
  if (sigmodes[sig] & (SIG_IGNORED | SIG_HARD_IGNORE)) return SIG_IGN;
  if (sigmodes[sig] & SIG_TRAPPED) return trap_handler;
  return SIG_DFL;
}

void get_original_signal(int sig) { get_orig_sig(sig); }

void get_all_original_signals() {
  for (int i = 1; i < NSIG_MAX; ++i) get_orig_sig(i);
}

void set_original_signal(int sig, SigHandler handler) {
  if (valid_signal(sig) && original_signals[sig] == IMPOSSIBLE_TRAP_HANDLER) {
    original_signals[sig] = handler;
    if (handler == SIG_IGN) sigmodes[sig] |= SIG_HARD_IGNORE;
  }
}

// ---------------------------------------------------------------- changing traps

static void change_signal(int sig, trap_value value) {
  bool ignore = value.kind == TRAP_IGNORE;
  // The running command was copied before it ran, so the old text can go.
  trap_list[sig] = std::move(value);
  sigmodes[sig] |= SIG_TRAPPED;
  if (ignore)
    sigmodes[sig] |= SIG_IGNORED;
  else
    sigmodes[sig] &= ~SIG_IGNORED;
  if (sigmodes[sig] & SIG_INPROGRESS) sigmodes[sig] |= SIG_CHANGED;
}

static void block_signal(int sig, sigset_t *oset) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, oset);
}

void set_signal(int sig, const std::string &command) {
  if (sig < 0 || sig >= TRAP_SLOTS) return;
  trap_value v{TRAP_COMMAND, command};
  if (special_trap(sig)) {
    change_signal(sig, std::move(v));
    if (sig == EXIT_TRAP && interactive == 0) initialize_terminating_signals();
    return;
  }
  if (sigmodes[sig] & SIG_HARD_IGNORE) return;
  if ((sigmodes[sig] & SIG_TRAPPED) == 0) {
    get_orig_sig(sig);
    if (original_signals[sig] == SIG_IGN) return;
  }
  if ((sigmodes[sig] & SIG_NO_TRAP) == 0) {
    sigset_t oset;
    block_signal(sig, &oset);
    change_signal(sig, std::move(v));
    set_signal_handler(sig, trap_handler);
    sigprocmask(SIG_SETMASK, &oset, nullptr);
  } else {
    change_signal(sig, std::move(v));
  }
}

void restore_default_signal(int sig) {
  if (sig < 0 || sig >= TRAP_SLOTS) return;
  if (special_trap(sig)) {
    if ((sig != DEBUG_TRAP && sig != ERROR_TRAP && sig != RETURN_TRAP) ||
        (sigmodes[sig] & SIG_INPROGRESS) == 0)
      trap_list[sig] = trap_value{};
    else {
      trap_list[sig] = trap_value{};
      sigmodes[sig] |= SIG_CHANGED;
    }
    sigmodes[sig] &= ~(SIG_TRAPPED | SIG_IGNORED);
    return;
  }
  get_orig_sig(sig);
  if (sigmodes[sig] & SIG_HARD_IGNORE) return;
  if ((sigmodes[sig] & SIG_TRAPPED) == 0 &&
      (sig != SIGCHLD || (sigmodes[sig] & SIG_INPROGRESS) == 0 || trap_list[sig].kind != TRAP_IMPOSSIBLE))
    return;
  sigset_t oset;
  block_signal(sig, &oset);
  if ((sigmodes[sig] & SIG_NO_TRAP) == 0) set_signal_handler(sig, original_signals[sig]);
  trap_list[sig] = trap_value{};
  sigmodes[sig] &= ~(SIG_TRAPPED | SIG_IGNORED);
  if (sigmodes[sig] & SIG_INPROGRESS) sigmodes[sig] |= SIG_CHANGED;
  sigprocmask(SIG_SETMASK, &oset, nullptr);
}

void ignore_signal(int sig) {
  if (sig < 0 || sig >= TRAP_SLOTS) return;
  if (special_trap(sig)) {
    change_signal(sig, trap_value{TRAP_IGNORE, {}});
    return;
  }
  get_orig_sig(sig);
  if (sigmodes[sig] & SIG_HARD_IGNORE) return;
  if (sigmodes[sig] & SIG_IGNORED) return;
  if ((sigmodes[sig] & SIG_NO_TRAP) == 0) set_signal_handler(sig, SIG_IGN);
  change_signal(sig, trap_value{TRAP_IGNORE, {}});
}

void free_trap_string(int sig) {
  if (sig < 0 || sig >= TRAP_SLOTS) return;
  trap_list[sig] = trap_value{};
  sigmodes[sig] &= ~SIG_TRAPPED;
}

void free_trap_strings() {
  for (int i = 0; i < NSIG_MAX; ++i)
    if (trap_list[i].kind != TRAP_IGNORE) free_trap_string(i);
  for (int i : {DEBUG_TRAP, ERROR_TRAP, RETURN_TRAP})
    if ((sigmodes[i] & SIG_TRAPPED) == 0) free_trap_string(i);
}

void run_trap_cleanup(int sig) {
  if (sig >= 0 && sig < TRAP_SLOTS) sigmodes[sig] &= ~(SIG_INPROGRESS | SIG_CHANGED);
}

void set_debug_trap(const std::string &command) { set_signal(DEBUG_TRAP, command); }
void set_error_trap(const std::string &command) { set_signal(ERROR_TRAP, command); }
void set_return_trap(const std::string &command) { set_signal(RETURN_TRAP, command); }

static void trap_if_untrapped(int sig, const std::string &command) {
  if ((sigmodes[sig] & SIG_TRAPPED) == 0) set_signal(sig, command);
}
void maybe_set_debug_trap(const std::string &command) { trap_if_untrapped(DEBUG_TRAP, command); }
void maybe_set_error_trap(const std::string &command) { trap_if_untrapped(ERROR_TRAP, command); }
void maybe_set_return_trap(const std::string &command) { trap_if_untrapped(RETURN_TRAP, command); }

void maybe_set_sigchld_trap(const std::string &command) {
  if ((sigmodes[SIGCHLD] & SIG_TRAPPED) == 0 && trap_list[SIGCHLD].kind == TRAP_IMPOSSIBLE)
    set_signal(SIGCHLD, command);
}

void set_impossible_sigchld_trap() {
  restore_default_signal(SIGCHLD);
  change_signal(SIGCHLD, trap_value{TRAP_IMPOSSIBLE, {}});
  sigmodes[SIGCHLD] &= ~SIG_TRAPPED;
}

// ---------------------------------------------------------------- children

// Every child resets its traps; this leaves a slot that is already clear
// unwritten, so that a child does not copy the tables' pages for nothing.
static void clear_trapped(int slot) {
  if (sigmodes[slot] & SIG_TRAPPED) sigmodes[slot] &= ~SIG_TRAPPED;
}

// leave_sigchld: the caller installs the reaper for SIGCHLD next, so the
// child does not set SIGCHLD's disposition twice (a fresh child has no
// signal pending that setting it would discard).
static void reset_or_restore_signal_handlers(bool restore, bool leave_sigchld) {
  if (sigmodes[EXIT_TRAP] & SIG_TRAPPED) {
    sigmodes[EXIT_TRAP] &= ~SIG_TRAPPED;
    if (restore) clear_trap_value(trap_list[EXIT_TRAP]);
  }
  for (int i = 1; i < NSIG_MAX; ++i) {
    bool install = !(leave_sigchld && i == SIGCHLD);
    if (sigmodes[i] & SIG_TRAPPED) {
      if (trap_list[i].kind == TRAP_IGNORE) {
        if (install) set_signal_handler(i, SIG_IGN);
      } else {
        get_orig_sig(i);
        if (install) set_signal_handler(i, original_signals[i]);
        sigmodes[i] &= ~SIG_TRAPPED;
        if (restore) clear_trap_value(trap_list[i]);
      }
    } else if (sigmodes[i] & SIG_SPECIAL) {
      get_orig_sig(i);
      if (install) set_signal_handler(i, original_signals[i]);
    }
    if (pending_traps[i]) pending_traps[i] = 0;
  }
  if (function_trace_mode == 0) {
    clear_trapped(DEBUG_TRAP);
    clear_trapped(RETURN_TRAP);
    if (restore) {
      clear_trap_value(trap_list[DEBUG_TRAP]);
      clear_trap_value(trap_list[RETURN_TRAP]);
    }
  }
  if (error_trace_mode == 0) {
    clear_trapped(ERROR_TRAP);
    if (restore) clear_trap_value(trap_list[ERROR_TRAP]);
  }
  if (catch_flag) catch_flag = 0;
}

void reset_signal_handlers() { reset_or_restore_signal_handlers(false, false); }
void restore_original_signals() { reset_or_restore_signal_handlers(true, false); }
void reset_signal_handlers_but_sigchld() { reset_or_restore_signal_handlers(false, true); }
void restore_original_signals_but_sigchld() { reset_or_restore_signal_handlers(true, true); }

void restore_traps() {
  if (trap_list[EXIT_TRAP].kind != TRAP_DEFAULT) sigmodes[EXIT_TRAP] |= SIG_TRAPPED;
  if (function_trace_mode == 0) {
    if (trap_list[DEBUG_TRAP].kind != TRAP_DEFAULT) sigmodes[DEBUG_TRAP] |= SIG_TRAPPED;
    if (trap_list[RETURN_TRAP].kind != TRAP_DEFAULT) sigmodes[RETURN_TRAP] |= SIG_TRAPPED;
  }
  if (error_trace_mode == 0 && trap_list[ERROR_TRAP].kind != TRAP_DEFAULT) sigmodes[ERROR_TRAP] |= SIG_TRAPPED;
  for (int i = 1; i < NSIG_MAX; ++i) {
    const trap_value &v = trap_list[i];
    if (sigmodes[i] & SIG_SPECIAL) {
      if (v.kind != TRAP_DEFAULT) {
        sigmodes[i] |= SIG_TRAPPED;
        if (v.kind == TRAP_IGNORE) {
          sigmodes[i] |= SIG_IGNORED;
          if ((sigmodes[i] & SIG_NO_TRAP) == 0) set_signal_handler(i, SIG_IGN);
        }
      }
    } else if (v.kind == TRAP_IGNORE) {
      sigmodes[i] |= SIG_TRAPPED | SIG_IGNORED;
      set_signal_handler(i, SIG_IGN);
    } else if (v.kind == TRAP_COMMAND) {
      std::string cmd = v.command;
      set_signal(i, cmd);
    }
    pending_traps[i] = 0;
  }
}

// ---------------------------------------------------------------- handlers

void set_trap_state(int sig) {
  catch_flag = 1;
  if (valid_signal(sig)) pending_traps[sig] = pending_traps[sig] + 1;
  trapped_signal_received = sig;
}

void trap_handler(int sig) {
  if (!valid_signal(sig) || (sigmodes[sig] & SIG_TRAPPED) == 0) return;
  if ((subshell_environment & SUBSHELL_IGNTRAP) && trap_list[sig].kind != TRAP_IGNORE) {
    // A child that has not reset its traps gets the default action.
    if (original_signals[sig] == IMPOSSIBLE_TRAP_HANDLER) original_signals[sig] = SIG_DFL;
    set_signal_handler(sig, original_signals[sig]);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    kill(getpid(), sig);
    return;
  }
  if (trap_list[sig].kind != TRAP_COMMAND) return;  // nothing to run; never abort in a handler
  int saved = errno;
  set_trap_state(sig);
  if (wait_intr_flag) wait_signal_received = sig;
  // The editor waiting for a key runs the trap once it returns.
  if (ZK_ISSTATE(ZK_STATE_SIGHANDLER)) veskline_set_event_hook();
  errno = saved;
}

int maybe_call_trap_handler(int sig) {
  if (!signal_is_trapped(sig) || signal_is_ignored(sig)) return 0;
  switch (sig) {
    case SIGINT:
      run_interrupt_trap(0);
      break;
    case EXIT_TRAP:
      run_exit_trap();
      break;
    case DEBUG_TRAP:
      run_debug_trap();
      break;
    case ERROR_TRAP:
      run_error_trap();
      break;
    default:
      trap_handler(sig);
      break;
  }
  return 1;
}

void queue_sigchld_trap(int count) {
  if (count > 0) {
    catch_flag = 1;
    trapped_signal_received = SIGCHLD;
    pending_traps[SIGCHLD] = pending_traps[SIGCHLD] + count;
  }
}

// ---------------------------------------------------------------- running

void run_pending_traps() {
  if (catch_flag == 0) return;
  if (running_trap == SIGWINCH + 1 && pending_traps[SIGWINCH]) return;

  catch_flag = 0;
  trapped_signal_received = 0;
  int old_exit_value = last_command_exit_value;
  trap_saved_exit_value = old_exit_value;
  std::unique_ptr<indexed_array> ps = save_pipestatus_array();
  int old_running = running_trap;

  // A jump out of a trap (exit, an interrupt) leaves $? as the trap set it.
  struct restore_guard {
    int old_running;
    ~restore_guard() { running_trap = old_running; }
  } guard{old_running};

  for (int sig = 1; sig < NSIG_MAX; ++sig) {
    if (pending_traps[sig] == 0) continue;
    running_trap = sig + 1;
    if (sig == SIGINT) {
      pending_traps[sig] = 0;
      run_interrupt_trap(0);
      interrupt_state = 0;
    } else if (sig == SIGCHLD && trap_list[SIGCHLD].kind != TRAP_IMPOSSIBLE &&
               (sigmodes[SIGCHLD] & SIG_INPROGRESS) == 0) {
      sigmodes[SIGCHLD] |= SIG_INPROGRESS;
      int count = pending_traps[sig];
      pending_traps[sig] = 0;
      {
        evalnest_scope scope;
        run_sigchld_trap(count);
      }
      running_trap = 0;
      sigmodes[SIGCHLD] &= ~SIG_INPROGRESS;
      continue;
    } else if (sig == SIGCHLD) {
      running_trap = 0;
      continue;
    } else if (trap_list[sig].kind != TRAP_COMMAND) {
      if (trap_list[sig].kind == TRAP_DEFAULT) {
        internal_warning("run_pending_traps: bad value in trap_list[%d]: %p", sig,
                         static_cast<void *>(nullptr));
        internal_warning("run_pending_traps: signal handler is SIG_DFL, resending %d (%s) to myself", sig,
                         signal_name(sig));
        kill(getpid(), sig);
      }
      pending_traps[sig] = 0;
    } else {
      std::string text = trap_list[sig].command;
      pending_traps[sig] = 0;
      trap_run_state state(true);
      running_trap = sig + 1;
      run_trap_text(text, "trap", SEVAL_NONINT | SEVAL_NOHIST | SEVAL_RESETLINE);
    }
    pending_traps[sig] = 0;
    running_trap = old_running;
  }
  restore_pipestatus_array(std::move(ps));
  last_command_exit_value = old_exit_value;
}

// Runs the trap of slot (not EXIT) with tag; returns its status.
static int run_trap_internal(int sig, const char *tag) {
  int saved_exit_value = last_command_exit_value;
  trap_saved_exit_value = saved_exit_value;
  if ((sigmodes[sig] & SIG_TRAPPED) == 0 || (sigmodes[sig] & SIG_IGNORED) ||
      trap_list[sig].kind != TRAP_COMMAND)
    return 0;
  bool pseudo = sig == DEBUG_TRAP || sig == ERROR_TRAP || sig == RETURN_TRAP;
  if (pseudo && (sigmodes[sig] & SIG_INPROGRESS)) return 0;

  int old_modes = sigmodes[sig];
  sigmodes[sig] |= SIG_INPROGRESS;
  sigmodes[sig] &= ~SIG_CHANGED;
  std::string text = trap_list[sig].command;
  int flags = pseudo ? (SEVAL_NONINT | SEVAL_NOHIST) : (SEVAL_NONINT | SEVAL_NOHIST | SEVAL_RESETLINE);
  int status = 0;
  {
    struct modes_guard {
      int sig, old_modes;
      ~modes_guard() {
        if ((old_modes & SIG_INPROGRESS) == 0) sigmodes[sig] &= ~SIG_INPROGRESS;
        sigmodes[sig] &= ~SIG_CHANGED;
      }
    } mg{sig, old_modes};
    trap_run_state state(sig != DEBUG_TRAP);
    running_trap = sig + 1;
    run_trap_text(text, tag, flags);
    status = last_command_exit_value;
  }
  // The command after the trap still sees the status of the one before it.
  last_command_exit_value = saved_exit_value;
  return status;
}

int run_exit_trap() {
  trap_saved_exit_value = last_command_exit_value;
  int saved = last_command_exit_value;
  std::unique_ptr<indexed_array> ps = save_pipestatus_array();

  if ((sigmodes[EXIT_TRAP] & SIG_TRAPPED) && (sigmodes[EXIT_TRAP] & (SIG_IGNORED | SIG_INPROGRESS)) == 0 &&
      trap_list[EXIT_TRAP].kind == TRAP_COMMAND) {
    std::string text = trap_list[EXIT_TRAP].command;
    sigmodes[EXIT_TRAP] &= ~SIG_TRAPPED;
    sigmodes[EXIT_TRAP] |= SIG_INPROGRESS;
    running_trap = 1;
    int result = saved;
    try {
      reset_parser();
      run_trap_text(text, "exit trap", SEVAL_NONINT | SEVAL_NOHIST | SEVAL_RESETLINE);
      result = saved;
    } catch (const top_level_jump &j) {
      if (j.code == jump_errexit || j.code == jump_exit || j.code == jump_exit_builtin)
        result = last_command_exit_value;
      else
        result = saved;
    } catch (const return_catch_jump &) {
      result = return_catch_value;
    }
    running_trap = 0;
    sigmodes[EXIT_TRAP] &= ~SIG_INPROGRESS;
    return result;
  }
  restore_pipestatus_array(std::move(ps));
  return saved;
}

int run_debug_trap() {
  if ((sigmodes[DEBUG_TRAP] & SIG_TRAPPED) == 0 || (sigmodes[DEBUG_TRAP] & (SIG_IGNORED | SIG_INPROGRESS)))
    return 0;
  pid_t save_pgrp = pipeline_pgrp;
  pipeline_pgrp = 0;
  save_pipeline(1);
  int save_pipe[2];
  save_pgrp_pipe(save_pipe, 1);
  int old_making = already_making_children;
  stop_making_children();
  int old_verbose = echo_input_at_read;
  if (suppress_debug_trap_verbose) echo_input_at_read = 0;
  int status;
  {
    struct guard {
      pid_t save_pgrp;
      int *save_pipe;
      int old_verbose, old_making;
      ~guard() {
        echo_input_at_read = old_verbose;
        pipeline_pgrp = save_pgrp;
        restore_pipeline(1);
        close_pgrp_pipe();
        restore_pgrp_pipe(save_pipe);
        already_making_children = old_making;
      }
    } g{save_pgrp, save_pipe, old_verbose, old_making};
    status = run_trap_internal(DEBUG_TRAP, "debug trap");
  }
  if (pipeline_pgrp > 0 && (subshell_environment & (SUBSHELL_ASYNC | SUBSHELL_PIPE)) == 0)
    give_terminal_to(pipeline_pgrp, 1);
  notify_and_cleanup();
  if (debugging_mode && status == 2 && (funcnest || sourcelevel)) throw_return(2);
  return status;
}

void run_error_trap() {
  if ((sigmodes[ERROR_TRAP] & SIG_TRAPPED) && (sigmodes[ERROR_TRAP] & (SIG_IGNORED | SIG_INPROGRESS)) == 0)
    run_trap_internal(ERROR_TRAP, "error trap");
}

void run_return_trap() {
  if ((sigmodes[RETURN_TRAP] & SIG_TRAPPED) && (sigmodes[RETURN_TRAP] & (SIG_IGNORED | SIG_INPROGRESS)) == 0) {
    int old = last_command_exit_value;
    run_trap_internal(RETURN_TRAP, "return trap");
    last_command_exit_value = old;
  }
}

void run_interrupt_trap(int cleanup) {
  if (cleanup && running_trap > 0) {
    run_trap_cleanup(running_trap - 1);
    running_trap = 0;
  }
  pending_traps[SIGINT] = 0;
  catch_flag = 0;
  run_trap_internal(SIGINT, "interrupt trap");
}

void run_sigchld_trap(int count) {
  if (trap_list[SIGCHLD].kind != TRAP_COMMAND) return;
  std::string text = trap_list[SIGCHLD].command;
  int saved_status = last_command_exit_value;
  int saved_signal = last_command_exit_signal;
  pid_t saved_made = last_made_pid;
  int saved_frozen = jobs_list_frozen;
  sh_builtin_func_t *saved_builtin = this_shell_builtin;
  word_list *saved_varlist = subst_assign_varlist;
  std::unique_ptr<var_table> saved_tempenv = std::move(temporary_env);
  subst_assign_varlist = nullptr;
  save_pipeline(1);
  running_trap = SIGCHLD + 1;
  set_impossible_sigchld_trap();
  jobs_list_frozen = 1;

  struct guard {
    std::string &text;
    int saved_status, saved_signal;
    pid_t saved_made;
    int saved_frozen;
    sh_builtin_func_t *saved_builtin;
    word_list *saved_varlist;
    std::unique_ptr<var_table> &saved_tempenv;
    ~guard() {
      last_command_exit_value = saved_status;
      last_command_exit_signal = saved_signal;
      last_made_pid = saved_made;
      jobs_list_frozen = saved_frozen;
      this_shell_builtin = saved_builtin;
      subst_assign_varlist = saved_varlist;
      temporary_env = std::move(saved_tempenv);
      restore_pipeline(1);
      maybe_set_sigchld_trap(text);
      running_trap = 0;
    }
  } g{text, saved_status, saved_signal, saved_made, saved_frozen, saved_builtin, saved_varlist, saved_tempenv};

  for (int i = 0; i < count; ++i) parse_and_execute(text, "trap", SEVAL_NOHIST | SEVAL_RESETLINE);
}
