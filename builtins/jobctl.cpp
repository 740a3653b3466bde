// The builtins that act on jobs and processes (fg, bg, jobs, disown, kill,
// suspend, wait) and on the shell's resources (times, ulimit, umask).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/getopt.h"
#include "core/dispose_cmd.h"
#include "core/general.h"
#include "core/make_cmd.h"
#include "core/shell.h"
#include "core/support/random.h"
#include "core/support/timeval.h"
#include "exec/execute_cmd.h"
#include "exec/jobs.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/arrayfunc.h"
#include "expand/variables.h"
#include "core/stackguard.h"

// The wait builtin's interruption state, read by the waiting code.
int wait_intr_flag = 0;
// Holds the number of the signal that cut a wait short, 0 for none; sig_atomic_t is the type a
// signal handler may store to. wait_builtin tests it after each waiting call.
volatile sig_atomic_t wait_signal_received = 0;

namespace {

// The order of the tests matters: *out is read after legal_number has accepted the text. Callers
// pass INT_MAX as the upper bound, so the later cast to pid_t keeps the value.
bool number_in_range(const std::string &s, std::int64_t lo, std::int64_t hi, std::int64_t *out) {
  return legal_number(s, out) && *out >= lo && *out <= hi;
}

void no_such_job(const char *word) { builtin_error("%s: no such job", word ? word : "current"); }

int fg_bg(word_list *list, int foreground) {
  // The block lasts until the function returns, so the job looked up is still the one in the slot
  // when it is started.
  sigchld_block block;
  int job = get_job_spec(list);
  if (job < 0 || job >= js.slot_count || !job_slot_valid(job)) {
    if (job != DUP_JOB) no_such_job(list ? list->word->word.c_str() : nullptr);
    return EXECUTION_FAILURE;
  }
  if (!IS_JOBCONTROL(job)) {
    builtin_error("job %d started without job control", job + 1);
    return EXECUTION_FAILURE;
  }
  pid_t old_async = last_asynchronous_pid;
  // Set before the job starts and put back if the start fails, so that a failed bg leaves the
  // previous value.
  if (!foreground) last_asynchronous_pid = jobs[job]->pgrp;
  int status = start_job(job, foreground);
  if (status >= 0) return foreground ? status : EXECUTION_SUCCESS;
  if (!foreground) last_asynchronous_pid = old_async;
  return EXECUTION_FAILURE;
}

}  // namespace

int fg_builtin(word_list *list) {
  if (no_options(list)) return EX_USAGE;
  if (list && list->word->word == "--") list = list->next;
  if (!job_control) {
    sh_nojobs(nullptr);
    return EXECUTION_FAILURE;
  }
  // A final "&" runs the job in the background instead.
  word_list *last = list;
  while (last && last->next) last = last->next;
  bool bg = last && last->word->word == "&";
  return fg_bg(list, !bg);
}

int bg_builtin(word_list *list) {
  if (no_options(list)) return EX_USAGE;
  if (list && list->word->word == "--") list = list->next;
  if (!job_control) {
    sh_nojobs(nullptr);
    return EXECUTION_FAILURE;
  }
  int r = EXECUTION_SUCCESS;
  if (list == nullptr) return fg_bg(nullptr, 0);
  for (; list; list = list->next) {
    // get_job_spec takes a list, so each word is wrapped in a one-node list that borrows it. A
    // failure is remembered and the remaining words are still tried.
    word_list one{nullptr, list->word};
    if (fg_bg(&one, 0) != EXECUTION_SUCCESS) r = EXECUTION_FAILURE;
  }
  return r;
}

int jobs_builtin(word_list *list) {
  int form = JLIST_STANDARD, state = 0;  // 1 running, 2 stopped
  bool execute = false;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "lpnxrs")) != GETOPT_EOF) {
    switch (opt) {
      case 'l': form = JLIST_LONG; break;
      case 'p': form = JLIST_PID_ONLY; break;
      case 'n': form = JLIST_CHANGED_ONLY; break;
      case 'x':
        if (form != JLIST_STANDARD) {
          builtin_error("no other options allowed with `-x'");
          return EXECUTION_FAILURE;
        }
        execute = true;
        break;
      case 'r': state = 1; break;
      case 's': state = 2; break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  list = loptend;

  if (execute) {
    // Replace job specs by their process groups and run the command.
    word_list *copy = nullptr;
    for (word_list *l = list; l; l = l->next) {
      // A spec such as "%2" becomes the number of that job's process group; one that names no job
      // is passed on as written.
      std::string w = l->word->word;
      if (!w.empty() && w[0] == '%') {
        sigchld_block block;
        word_list one{nullptr, l->word};
        int job = get_job_spec(&one);
        if (job >= 0 && job_slot_valid(job)) w = std::to_string(jobs[job]->pgrp);
      }
      copy = make_word_list(make_word(w), copy);
    }
    command_node *command = make_bare_simple_command();
    command->value.Simple->words = list_reverse(copy);
    // The words were expanded before jobs received them; a second expansion could split or change
    // them.
    command->flags |= CMD_INHIBIT_EXPANSION;
    command->value.Simple->flags |= CMD_INHIBIT_EXPANSION;
    // The guard frees the command after execute_command returns or if an exception leaves it.
    struct Dispose {
      command_node *c;
      ~Dispose() { dispose_command(c); }
    } guard{command};
    return execute_command(command);
  }

  if (list == nullptr) {
    if (state == 1)
      list_running_jobs(form);
    else if (state == 2)
      list_stopped_jobs(form);
    else
      list_all_jobs(form);
    return EXECUTION_SUCCESS;
  }
  int status = EXECUTION_SUCCESS;
  for (; list; list = list->next) {
    sigchld_block block;
    word_list one{nullptr, list->word};
    int job = get_job_spec(&one);
    if (job == DUP_JOB) continue;
    if (job < 0 || !job_slot_valid(job)) {
      no_such_job(list->word->word.c_str());
      status = EXECUTION_FAILURE;
      continue;
    }
    list_one_job(jobs[job].get(), form, 0, job);
  }
  return status;
}

int disown_builtin(word_list *list) {
  bool all = false, nohup_only = false, running = false;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "ahr")) != GETOPT_EOF) {
    switch (opt) {
      case 'a': all = true; break;
      case 'h': nohup_only = true; break;
      case 'r': running = true; break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  list = loptend;
  // Without operands -a and -r act on the whole table, -r passing its restriction along. With
  // operands both are ignored and the words choose the jobs.
  if (list == nullptr && (all || running)) {
    if (nohup_only)
      nohup_all_jobs(running);
    else
      delete_all_jobs(running);
    return EXECUTION_SUCCESS;
  }
  int status = EXECUTION_SUCCESS;
  // The body runs once even for an empty list, when get_job_spec(nullptr) picks the job.
  do {
    sigchld_block block;
    int job;
    std::int64_t pid;
    if (list && number_in_range(list->word->word, 0, INT_MAX, &pid)) {
      job = get_job_by_pid(static_cast<pid_t>(pid), 0, nullptr);
    } else if (list) {
      word_list one{nullptr, list->word};
      job = get_job_spec(&one);
    } else {
      job = get_job_spec(nullptr);
    }
    if (job < 0 || !job_slot_valid(job)) {
      if (job != DUP_JOB) no_such_job(list ? list->word->word.c_str() : nullptr);
      status = EXECUTION_FAILURE;
    } else if (nohup_only) {
      nohup_job(job);
    } else {
      delete_job(job, 1);
    }
    if (list) list = list->next;
  } while (list);
  return status;
}

// ---------------------------------------------------------------- kill

int kill_builtin(word_list *list) {
  if (list == nullptr) {
    builtin_usage();
    return EX_USAGE;
  }
  if (list->word->word == "--help") {
    builtin_help();
    return EX_USAGE;
  }
  // sig is what gets sent, sigspec the text it came from, kept for the error messages.
  int sig = SIGTERM;
  bool sig_given = false, listing = false;
  std::string sigspec = "TERM";
  int dflags = DSIG_NOCASE | (posixly_correct ? 0 : DSIG_SIGPREFIX);

  // Parsed by hand because the signal itself can be the option, as in "-9" or "-KILL". Once a
  // signal is given, a word like "-123" ends the options: in "kill -9 -123" it is a process group.
  while (list) {
    const std::string &w = list->word->word;
    if (w == "-l" || w == "-L") {
      listing = true;
      list = list->next;
    } else if (w == "-s" || w == "-n") {
      list = list->next;
      if (list == nullptr) {
        sh_needarg(w.c_str());
        return EXECUTION_FAILURE;
      }
      sigspec = list->word->word;
      // Signal 0 sends nothing; the system just checks that the target exists and may be
      // signalled.
      sig = sigspec == "0" ? 0 : decode_signal(sigspec, dflags);
      sig_given = true;
      list = list->next;
    } else if (w.size() > 2 && w[0] == '-' && w[1] == 's' && std::isalpha(static_cast<unsigned char>(w[2]))) {
      sigspec = w.substr(2);
      sig = decode_signal(sigspec, dflags);
      sig_given = true;
      list = list->next;
    } else if (w.size() > 2 && w[0] == '-' && w[1] == 'n' && std::isdigit(static_cast<unsigned char>(w[2]))) {
      sigspec = w.substr(2);
      sig = decode_signal(sigspec, dflags);
      sig_given = true;
      list = list->next;
    } else if (w == "--") {
      list = list->next;
      break;
    } else if (w.size() > 1 && w[0] == '-' && w.find_first_not_of("-?") == std::string::npos) {
      builtin_usage();
      return EX_USAGE;
    } else if (w.size() > 1 && w[0] == '-' && !sig_given) {
      sigspec = w.substr(1);
      sig = decode_signal(sigspec, dflags);
      sig_given = true;
      list = list->next;
    } else {
      break;
    }
  }

  if (listing) return display_signal_list(list, 0);
  if (sig == -1) {
    sh_invalidsig(sigspec.c_str());
    return EXECUTION_FAILURE;
  }
  if (list == nullptr) {
    builtin_usage();
    return EX_USAGE;
  }

  bool any = false;
  for (; list; list = list->next) {
    const std::string &w = list->word->word;
    std::int64_t pid;
    if (w.empty()) {
      builtin_error("`%s': not a pid or valid job spec", w.c_str());
      continue;
    }
    if (number_in_range(w, -static_cast<std::int64_t>(INT_MAX), INT_MAX, &pid)) {
      // A number below -1 stands for a process group, so the last argument asks for one; -1 itself
      // does not.
      if (kill_pid(static_cast<pid_t>(pid), sig, pid < -1) < 0) {
        if (errno == EINVAL)
          sh_invalidsig(sigspec.c_str());
        else
          builtin_error("(%ld) - %s", static_cast<long>(pid), std::strerror(errno));
      } else {
        any = true;
      }
      continue;
    }
    if (w[0] != '%') {
      builtin_error("%s: arguments must be process or job IDs", w.c_str());
      continue;
    }
    pid_t target;
    {
      sigchld_block block;
      word_list one{nullptr, list->word};
      int job = get_job_spec(&one);
      if (job < 0 || !job_slot_valid(job)) {
        if (job != DUP_JOB) no_such_job(w.c_str());
        continue;
      }
      // A job with job control is reached through its process group, another through its first
      // process. The number is copied out so that the block can end before the signal is sent.
      target = IS_JOBCONTROL(job) ? jobs[job]->pgrp : jobs[job]->processes->pid;
    }
    if (kill_pid(target, sig, 1) < 0) {
      if (errno == EINVAL)
        sh_invalidsig(sigspec.c_str());
      else
        builtin_error("(%ld) - %s", static_cast<long>(target), std::strerror(errno));
    } else {
      any = true;
    }
  }
  // One delivered signal is enough for success, even if other targets failed.
  return any ? EXECUTION_SUCCESS : EXECUTION_FAILURE;
}

// ---------------------------------------------------------------- suspend

static SigHandler old_cont = SIG_DFL;

// Works once: the first SIGCONT puts back the handler that was there before the suspend.
static void suspend_continue(int) { set_signal_handler(SIGCONT, old_cont); }

int suspend_builtin(word_list *list) {
  bool force = false;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "f")) != GETOPT_EOF) {
    switch (opt) {
      case 'f': force = true; break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  list = loptend;
  no_args(list);
  if (!force) {
    if (!job_control) {
      sh_nojobs("cannot suspend");
      return EXECUTION_FAILURE;
    }
    if (login_shell) {
      builtin_error("cannot suspend a login shell");
      return EXECUTION_FAILURE;
    }
  }
  // Installed before the stop, as SIGCONT is what ends it. SIGSTOP cannot be caught or ignored, so
  // the group halts at killpg and the function returns after it is continued.
  old_cont = set_signal_handler(SIGCONT, suspend_continue);
  killpg(shell_pgrp, SIGSTOP);
  return EXECUTION_SUCCESS;
}

// ---------------------------------------------------------------- wait

void unset_waitlist() {
  sigchld_block block;
  for (int i = 0; i < js.slot_count && i < static_cast<int>(jobs.size()); i++)
    if (jobs[i]) jobs[i]->flags &= ~J_WAITING;
}

// There are three forms: -n waits for one job, no operands waits for the background processes, and
// operands are waited for in turn, the last one giving the status. An interrupted wait returns 128
// plus the signal number in each form.
int wait_builtin(word_list *list) {
  int wflags = 0;
  bool nflag = false;
  std::optional<std::string> vname;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "fnp:")) != GETOPT_EOF) {
    switch (opt) {
      case 'f': wflags |= JWAIT_FORCE; break;
      case 'n': nflag = true; break;
      case 'p': vname = *list_optarg; break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  list = loptend;

  // Clears both flags on the returns below, errors included, so that waiting code outside this
  // builtin does not see them set.
  struct Clear {
    ~Clear() {
      wait_signal_received = 0;
      wait_intr_flag = 0;
    }
  } clear;

  if (vname) {
    if (!legal_identifier(*vname) && !valid_array_reference(*vname, 0)) {
      builtin_error("`%s': not a valid identifier", vname->c_str());
      return EXECUTION_FAILURE;
    }
    // Unset before waiting, so that an old value does not remain when no process ID is stored
    // later. A result of -2 is treated as a refusal, and the wait is not begun.
    if (builtin_unbind_variable(*vname) == -2) return EXECUTION_FAILURE;
  }

  wait_intr_flag = 1;
  wait_signal_received = 0;
  // The common exit of an interrupted wait: it also removes the J_WAITING marks a -n wait may have
  // set. For SIGINT, 2, the result is 130.
  auto interrupted = [&]() -> int {
    int sig = static_cast<int>(wait_signal_received);
    last_command_exit_signal = sig;
    wait_sigint_cleanup();
    unset_waitlist();
    return 128 + sig;
  };

  // A trap already waiting ends the wait at once.
  for (int s = 1; s < NSIG_MAX; s++) {
    // SIGCHLD counts only in POSIX mode, since a child ending is the very thing waited for. A
    // pending SIGTERM, 15, gives 143.
    if (pending_traps[s] && (s != SIGCHLD || posixly_correct)) return 128 + s;
  }

  if (nflag) {
    if (list) {
      bool marked = false;
      for (; list; list = list->next) {
        sigchld_block block;
        std::int64_t pid;
        int job;
        if (number_in_range(list->word->word, 0, INT_MAX, &pid)) {
          job = get_job_by_pid(static_cast<pid_t>(pid), 0, nullptr);
        } else {
          word_list one{nullptr, list->word};
          job = get_job_spec(&one);
        }
        if (job < 0 || !job_slot_valid(job)) {
          if (job != DUP_JOB) no_such_job(list->word->word.c_str());
          continue;
        }
        // The mark, with JWAIT_WAITING below, limits the wait to the jobs named. A bad operand is
        // reported but the others are still waited for.
        jobs[job]->flags |= J_WAITING;
        marked = true;
      }
      if (!marked) {
        unset_waitlist();
        return 127;
      }
      wflags |= JWAIT_WAITING;
    }
    wait_result result;
    int status = wait_for_any_job(wflags, &result);
    if (wait_signal_received) return interrupted();
    if (vname && status >= 0 && result.pid > 0) builtin_bind_var_to_int(*vname, result.pid, 0);
    if (status < 0) status = 127;
    // The marks are dropped also from the jobs that are still running, so that they do not select
    // jobs in a later wait -n.
    unset_waitlist();
    return status;
  }

  if (list == nullptr) {
    wait_result result;
    wait_for_background_pids(&result);
    if (wait_signal_received) return interrupted();
    return EXECUTION_SUCCESS;
  }

  int status = EXECUTION_SUCCESS;
  pid_t last_pid = -1;
  for (; list; list = list->next) {
    const std::string &w = list->word->word;
    if (!w.empty() && std::isdigit(static_cast<unsigned char>(w[0]))) {
      std::int64_t pid;
      if (!number_in_range(w, 0, INT_MAX, &pid)) {
        builtin_error("`%s': not a pid or valid job spec", w.c_str());
        return EXECUTION_FAILURE;
      }
      status = wait_for_single_pid(static_cast<pid_t>(pid), wflags | JWAIT_PERROR);
      if (status > 256) {
        status = 127;
        last_pid = -1;
      } else {
        last_pid = static_cast<pid_t>(pid);
      }
    } else if (!w.empty() && w[0] == '%') {
      int job;
      {
        sigchld_block block;
        word_list one{nullptr, list->word};
        job = get_job_spec(&one);
      }
      if (job < 0 || !job_slot_valid(job)) {
        if (job != DUP_JOB) no_such_job(w.c_str());
        status = 127;
        continue;
      }
      wait_result result;
      status = wait_for_job(job, wflags, &result);
      last_pid = result.pid;
    } else {
      builtin_error("`%s': not a pid or valid job spec", w.c_str());
      status = EXECUTION_FAILURE;
    }
    // Tested after each operand, so an interrupted wait does not go on to the next one.
    if (wait_signal_received) return interrupted();
  }
  if (vname && last_pid > 0) builtin_bind_var_to_int(*vname, last_pid, 0);
  return status;
}

// ---------------------------------------------------------------- times

int times_builtin(word_list *list) {
  if (no_options(list)) return EX_USAGE;
  struct rusage self, kids;
  // The first line of output is the shell itself, the second its children that have ended and been
  // waited for; each shows user time, then system time.
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &kids);
  print_timeval(stdout, &self.ru_utime);
  std::putchar(' ');
  print_timeval(stdout, &self.ru_stime);
  std::putchar('\n');
  print_timeval(stdout, &kids.ru_utime);
  std::putchar(' ');
  print_timeval(stdout, &kids.ru_stime);
  std::putchar('\n');
  return sh_chkwrite(EXECUTION_SUCCESS);
}

// ---------------------------------------------------------------- ulimit

namespace {

constexpr int RLIM_PSEUDO = 256;  // resource numbers from here on are not the kernel's
constexpr int RLIMIT_PIPESIZE = 257;
// Not a factor itself: block_factor() turns it into 512 or 1024.
constexpr int POSIXBLK = -2;

// One row per ulimit letter. parameter is a getrlimit resource or a pseudo number; block_factor is
// the size of one printed unit, by which values are divided for display and multiplied when set.
struct ulimit_limit {
  int option;
  int parameter;
  int block_factor;
  const char *description;
  const char *units;
};

// Resources this system lacks get numbers from RLIM_PSEUDO up.
#ifndef RLIMIT_NPTS
#define RLIMIT_NPTS (RLIM_PSEUDO + 10)
#endif
#ifndef RLIMIT_SBSIZE
#define RLIMIT_SBSIZE (RLIM_PSEUDO + 11)
#endif
#ifndef RLIMIT_VMEM
#define RLIMIT_VMEM (RLIM_PSEUDO + 12)
#endif
#ifndef RLIMIT_SWAP
#define RLIMIT_SWAP (RLIM_PSEUDO + 13)
#endif

// The order of the rows is the order of ulimit -a. A new letter needs no other registration, since
// the option string is built from this table, but the count asserted below must change with it.
const ulimit_limit limits[] = {
    {'P', RLIMIT_NPTS, 1, "number of pseudoterminals", nullptr},
    {'R', RLIMIT_RTTIME, 1, "real-time non-blocking time", "microseconds"},
    {'b', RLIMIT_SBSIZE, 1, "socket buffer size", "bytes"},
    {'c', RLIMIT_CORE, POSIXBLK, "core file size", "blocks"},
    {'d', RLIMIT_DATA, 1024, "data seg size", "kbytes"},
    {'e', RLIMIT_NICE, 1, "scheduling priority", nullptr},
    {'f', RLIMIT_FSIZE, POSIXBLK, "file size", "blocks"},
    {'i', RLIMIT_SIGPENDING, 1, "pending signals", nullptr},
    {'l', RLIMIT_MEMLOCK, 1024, "max locked memory", "kbytes"},
    {'m', RLIMIT_RSS, 1024, "max memory size", "kbytes"},
    {'n', RLIMIT_NOFILE, 1, "open files", nullptr},
    {'p', RLIMIT_PIPESIZE, 512, "pipe size", "512 bytes"},
    {'q', RLIMIT_MSGQUEUE, 1, "POSIX message queues", "bytes"},
    {'r', RLIMIT_RTPRIO, 1, "real-time priority", nullptr},
    {'s', RLIMIT_STACK, 1024, "stack size", "kbytes"},
    {'t', RLIMIT_CPU, 1, "cpu time", "seconds"},
    {'u', RLIMIT_NPROC, 1, "max user processes", nullptr},
    {'v', RLIMIT_VMEM, 1024, "virtual memory", "kbytes"},
    {'w', RLIMIT_SWAP, 1024, "swap size", "kbytes"},
    {'x', RLIMIT_LOCKS, 1, "file locks", nullptr},
};
constexpr int NCMDS = sizeof(limits) / sizeof(limits[0]);
static_assert(NCMDS == 20);

int find_limit(int opt) {
  for (int i = 0; i < NCMDS; i++)
    if (limits[i].option == opt) return i;
  return -1;
}

// With POSIXBLK, "ulimit -f 100" means 51200 bytes in POSIX mode and 102400 otherwise.
int block_factor(int i) {
  int f = limits[i].block_factor;
  return f == POSIXBLK ? (posixly_correct ? 512 : 1024) : f;
}

enum { LIMIT_HARD = 0x1, LIMIT_SOFT = 0x2 };

}  // namespace

// Takes a table row, not a letter, and returns raw values without the block factor. Pseudo
// resources other than the pipe size fail with EINVAL, which the -a listing skips quietly.
int get_limit(int ind, rlim_t *softlim, rlim_t *hardlim) {
  int res = limits[ind].parameter;
  if (res < RLIM_PSEUDO) {
    struct rlimit lim;
    if (getrlimit(res, &lim) < 0) return -1;
    *softlim = lim.rlim_cur;
    *hardlim = lim.rlim_max;
    return 0;
  }
  if (res == RLIMIT_PIPESIZE) {
    *softlim = *hardlim = PIPE_BUF;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

// value is raw: a stack limit of 8388608 is printed as 8192. The special values are compared
// first, since dividing them would hide them.
void printone(int i, rlim_t value, int with_description) {
  if (with_description) {
    char unitstr[64];
    if (limits[i].units)
      std::snprintf(unitstr, sizeof unitstr, "(%s, -%c) ", limits[i].units, limits[i].option);
    else
      std::snprintf(unitstr, sizeof unitstr, "(-%c) ", limits[i].option);
    std::printf("%-20s %20s", limits[i].description, unitstr);
  }
  if (value == RLIM_INFINITY)
    std::puts("unlimited");
  else if (value == RLIM_SAVED_MAX)
    std::puts("hard");
  else if (value == RLIM_SAVED_CUR)
    std::puts("soft");
  else
    print_rlimtype(value / static_cast<rlim_t>(block_factor(i)), 1);
}

static int set_limit(int ind, rlim_t newlim, int mode) {
  int res = limits[ind].parameter;
  if (res >= RLIM_PSEUDO) {
    errno = EINVAL;
    return -1;
  }
  struct rlimit lim;
  // setrlimit takes both limits at once, so the present pair is read first and the one not asked
  // for goes back unchanged.
  if (getrlimit(res, &lim) < 0) return -1;
  rlim_t val = newlim;
  // An unprivileged process cannot raise its soft limit past the hard one, so "unlimited" for the
  // soft limit alone becomes the hard limit.
  if (geteuid() != 0 && newlim == RLIM_INFINITY && !(mode & LIMIT_HARD) && lim.rlim_cur <= lim.rlim_max)
    val = lim.rlim_max;
  if (mode & LIMIT_HARD) lim.rlim_max = val;
  if (mode & LIMIT_SOFT) lim.rlim_cur = val;
  int r = setrlimit(res, &lim);
  if (r == 0 && res == RLIMIT_STACK) stack_limit_changed();
  return r;
}

static int ulimit_internal(int cmd, const std::optional<std::string> &cmdarg, int mode, int multiple) {
  int i = find_limit(cmd);
  if (i < 0) {
    builtin_error("`%c': bad command", cmd);
    return EX_USAGE;
  }
  rlim_t soft, hard;
  if (get_limit(i, &soft, &hard) < 0) {
    builtin_error("%s: cannot get limit: %s", limits[i].description, std::strerror(errno));
    return EXECUTION_FAILURE;
  }
  if (!cmdarg) {
    printone(i, (mode & LIMIT_SOFT) ? soft : hard, multiple);
    return EXECUTION_SUCCESS;
  }
  rlim_t real;
  // The words stand for the values just read, already raw, and so skip the scaling done for
  // digits.
  if (*cmdarg == "hard") {
    real = hard;
  } else if (*cmdarg == "soft") {
    real = soft;
  } else if (*cmdarg == "unlimited") {
    real = RLIM_INFINITY;
  } else if (all_digits(*cmdarg)) {
    std::int64_t n = string_to_rlimtype(*cmdarg);
    rlim_t f = static_cast<rlim_t>(block_factor(i));
    // Checked by division before multiplying, so the product cannot wrap around.
    if (n < 0 || static_cast<rlim_t>(n) > RLIM_INFINITY / f) {
      sh_erange(cmdarg->c_str(), "limit");
      return EXECUTION_FAILURE;
    }
    real = static_cast<rlim_t>(n) * f;
  } else {
    sh_invalidnum(cmdarg->c_str());
    return EXECUTION_FAILURE;
  }
  if (set_limit(i, real, mode) < 0) {
    builtin_error("%s: cannot modify limit: %s", limits[i].description, std::strerror(errno));
    return EXECUTION_FAILURE;
  }
  return EXECUTION_SUCCESS;
}

int ulimit_builtin(word_list *list) {
  static std::string optstring;
  // Built on the first call and kept: "aSH", then each letter of the table with ';' for its
  // optional argument.
  if (optstring.empty()) {
    optstring = "aSH";
    for (const ulimit_limit &l : limits) {
      optstring += static_cast<char>(l.option);
      optstring += ';';
    }
  }
  struct cmd {
    int letter;
    std::optional<std::string> arg;
  };
  // Requests are collected before any is carried out, so -S or -H applies to them wherever it
  // stands among the options, and an error in the options changes no limit.
  std::vector<cmd> cmdlist;
  int mode = 0;
  bool all = false;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, optstring.c_str())) != GETOPT_EOF) {
    switch (opt) {
      case 'a': all = true; break;
      case 'S': mode |= LIMIT_SOFT; break;
      case 'H': mode |= LIMIT_HARD; break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      case '?': builtin_usage(); return EX_USAGE;
      default: cmdlist.push_back({opt, list_optarg}); break;
    }
  }
  list = loptend;

  if (all) {
    for (int i = 0; i < NCMDS; i++) {
      rlim_t soft, hard;
      if (get_limit(i, &soft, &hard) < 0) {
        if (errno != EINVAL)
          builtin_error("%s: cannot get limit: %s", limits[i].description, std::strerror(errno));
        continue;
      }
      // The hard value is shown for -H alone; -S, both or neither show the soft one.
      printone(i, mode == LIMIT_HARD ? hard : soft, 1);
    }
    return sh_chkwrite(EXECUTION_SUCCESS);
  }

  if (cmdlist.empty()) {
    // A bare number sets the file size: "ulimit 100" is treated as "ulimit -f 100".
    cmdlist.push_back({'f', list ? std::optional<std::string>(list->word->word) : std::nullopt});
    if (list) list = list->next;
  }
  for (const cmd &c : cmdlist) {
    if (find_limit(c.letter) < 0) {
      builtin_error("`%c': bad command", c.letter);
      return EX_USAGE;
    }
  }
  // An operand left over goes to the last request if that has no argument. In "ulimit -n -S 100"
  // the parser does not give "-S" to -n, so 100 arrives here.
  if (list && !cmdlist.back().arg) cmdlist.back().arg = list->word->word;

  for (const cmd &c : cmdlist) {
    // Without -S or -H, setting changes both limits while showing reads the soft one.
    int m = mode ? mode : (c.arg ? LIMIT_HARD | LIMIT_SOFT : LIMIT_SOFT);
    int r = ulimit_internal(c.letter, c.arg, m, cmdlist.size() > 1);
    // Stops at the first failure; limits already changed stay changed.
    if (r != EXECUTION_SUCCESS) return r;
  }
  return sh_chkwrite(EXECUTION_SUCCESS);
}

// ---------------------------------------------------------------- umask

void print_symbolic_umask(mode_t um) {
  // Letters show what the mask permits, hence the complement: for 022 the shifts by 6, 3 and 0
  // give 7, 5 and 5 in the low three bits, printed as u=rwx,g=rx,o=rx.
  auto part = [&](int shift) {
    std::string s;
    mode_t bits = ~um >> shift;
    if (bits & 4) s += 'r';
    if (bits & 2) s += 'w';
    if (bits & 1) s += 'x';
    return s;
  };
  std::printf("u=%s,g=%s,o=%s\n", part(6).c_str(), part(3).c_str(), part(0).c_str());
}

// Works on permission bits, not on a mask; the caller inverts before and after. Clauses between
// commas are applied in turn to the result so far: "g-w,o=r" takes 0775 to 0755 and then 0754.
// Returns -1 after reporting a bad character.
int parse_symbolic_mode(const std::string &mode, int initial_bits) {
  int bits = initial_bits;
  std::size_t i = 0;
  for (;;) {
    int who = 0;
    for (; i < mode.size() && std::strchr("agou", mode[i]); i++) {
      switch (mode[i]) {
        case 'u': who |= 0700; break;
        case 'g': who |= 0070; break;
        case 'o': who |= 0007; break;
        case 'a': who |= 0777; break;
      }
    }
    char op = i < mode.size() ? mode[i] : '\0';
    // At the end of the text op is NUL, so an empty mode or a trailing comma, as in "u+r,", is an
    // error.
    if (op != '+' && op != '-' && op != '=') {
      builtin_error("`%c': invalid symbolic mode operator", op);
      return -1;
    }
    i++;
    int perm = 0;
    for (; i < mode.size() && std::strchr("rwx", mode[i]); i++) {
      switch (mode[i]) {
        case 'r': perm |= 0444; break;
        case 'w': perm |= 0222; break;
        case 'x': perm |= 0111; break;
      }
    }
    // Each letter set its bit in the three classes; who cuts that to the named ones, and without
    // who all three keep it.
    if (who) perm &= who;
    switch (op) {
      case '+': bits |= perm; break;
      case '-': bits &= ~perm; break;
      case '=':
        // '=' first clears the chosen classes, so "g=" leaves the group with nothing.
        bits &= ~(who ? who : 0777);
        bits |= perm;
        break;
    }
    if (i >= mode.size()) break;
    if (mode[i] != ',') {
      builtin_error("`%c': invalid symbolic mode character", mode[i]);
      return -1;
    }
    i++;
  }
  return bits;
}

int umask_builtin(word_list *list) {
  bool print_symbolically = false, pflag = false;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "Sp")) != GETOPT_EOF) {
    switch (opt) {
      case 'S': print_symbolically = true; break;
      case 'p': pflag = true; break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  list = loptend;
  if (list) {
    const std::string &arg = list->word->word;
    mode_t umask_value;
    if (!arg.empty() && std::isdigit(static_cast<unsigned char>(arg[0]))) {
      int v = read_octal(arg);
      if (v < 0) {
        sh_erange(arg.c_str(), "octal number");
        return EXECUTION_FAILURE;
      }
      umask_value = static_cast<mode_t>(v);
    } else {
      // The mask can be read just by setting it, so a value is put in and the old one restored at
      // once.
      mode_t um = umask(022);
      umask(um);
      // With mask 022 the bits are 0755; "g+w" makes them 0775, and inverting gives the mask 0002.
      int bits = parse_symbolic_mode(arg, ~um & 0777);
      if (bits < 0) return EXECUTION_FAILURE;
      umask_value = static_cast<mode_t>(~bits & 0777);
    }
    umask(umask_value);
    if (print_symbolically) print_symbolic_umask(umask_value);
    return sh_chkwrite(EXECUTION_SUCCESS);
  }
  mode_t um = umask(022);
  umask(um);
  // Together with the value this prints a command that can be given back to the shell.
  if (pflag) std::printf("umask%s ", print_symbolically ? " -S" : "");
  if (print_symbolically)
    print_symbolic_umask(um);
  else
    std::printf("%04lo\n", static_cast<unsigned long>(um));
  return sh_chkwrite(EXECUTION_SUCCESS);
}
