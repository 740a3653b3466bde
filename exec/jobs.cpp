// The job table, making children, reaping and waiting, process groups and
// the controlling terminal.
#include "exec/jobs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/bufstream.h"
#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/support/tty.h"
#include "core/support/zread.h"
#include "builtins/shopt.h"
#include "exec/compound.h"
#include "exec/coproc.h"
#include "exec/execute_cmd.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/comsub.h"
#include "expand/env.h"
#include "expand/variables.h"

// ---------------------------------------------------------------- state

job_stats js;
const job_stats zerojs{};
std::vector<std::unique_ptr<job_entry>> jobs;

// The ring of processes forked for the pipeline being built; its last node points back to the
// first. stop_pipeline moves the ring into a job entry and sets this to null, so the ring is owned
// here until then.
pipeline_process *the_pipeline = nullptr;
int already_making_children = 0;
pid_t last_made_pid = -1;
pid_t last_asynchronous_pid = -1;

bgpid_store bgpids;
// Head slot of the chain for a pid's low bits, or -1 when the chain is empty. Chains link slots of
// bgpids.storage by index, so they survive a reallocation of that vector.
static int pidstat_table[PIDSTAT_TABLE_SIZE];

procsub_chain procsubs;

int jobs_list_frozen = 0;
// While this is nonzero, sigchld_handler just counts the signal in sigchld and leaves the reaping
// to the code that raised it. Raise it around code that walks or changes the job table without
// blocking SIGCHLD.
volatile sig_atomic_t queue_sigchld = 0;
volatile sig_atomic_t sigchld = 0;

int job_control = 1;
pid_t shell_pgrp = -1;
// Process group for the next child. Under job control 0 makes that child the leader of a new
// group; when it equals shell_pgrp, children stay in the shell's own group.
pid_t pipeline_pgrp = 0;
pid_t terminal_pgrp = -1;
pid_t original_pgrp = -1;
int running_in_background = 0;
int shell_tty = -1;
struct termios shell_tty_info;
int check_window_size = 1;
// Holds back the first child of a pipeline under job control. The leader blocks reading this pipe
// until the parent closes its ends in stop_pipeline, so the group still exists when later members
// join it.
int pgrp_pipe[2] = {-1, -1};

int waiting_for_child = 0;
int last_command_exit_signal = 0;

// Set by wait_sigint_handler when SIGINT arrives during a wait; child_caught_sigint then records
// how the child took it. waitchld uses the pair: a child killed by SIGINT makes the shell act on
// the signal as well, while a child that ended otherwise is taken to have handled it.
static int wait_sigint_received = 0;
static int child_caught_sigint = 0;
static int wcontinued = -1;   // WCONTINUED until the system rejects it

// The SIGINT handler wait_for replaced; no_saved_handler means none.
static void no_saved_handler_fn(int) {}
// A function of its own serves as the marker, because SIG_DFL and SIG_IGN are real dispositions
// that may have to be restored.
static const SigHandler no_saved_handler = no_saved_handler_fn;
static SigHandler old_sigint_handler = no_saved_handler;

static SigHandler old_tstp = nullptr, old_ttin = nullptr, old_ttou = nullptr, old_cont = nullptr;

static std::vector<int> pstatuses;

struct saved_pipeline_node {
  pipeline_process *pipeline;
  int already_making_children;
};
// A stack, since building one pipeline can start another inside it. find_pipeline searches it too,
// so children of a pipeline set aside are still recognized when they are reaped.
static std::vector<saved_pipeline_node> saved_pipelines;

static int last_stopped_job = -1;

// ---------------------------------------------------------------- helpers

sigchld_block::sigchld_block() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  sigprocmask(SIG_BLOCK, &set, &old_);
}

// Restores the mask found at construction instead of unblocking SIGCHLD, so these blocks can be
// nested: after an inner one ends the signal is still blocked.
sigchld_block::~sigchld_block() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

// Raises queue_sigchld for a scope; reaps what arrived meanwhile at the end.
namespace {
class sigchld_queue {
 public:
  // Remembers the signal count on entry. If the count differs when the outermost scope ends, the
  // destructor calls waitchld with queue_sigchld raised again, so a signal arriving in the middle
  // does not start a second reaping inside the first.
  sigchld_queue() : saved_(sigchld) { queue_sigchld = queue_sigchld + 1; }
  ~sigchld_queue() {
    queue_sigchld = queue_sigchld - 1;
    if (queue_sigchld == 0 && saved_ != sigchld) {
      queue_sigchld = 1;
      waitchld(-1, 0);
      queue_sigchld = 0;
    }
  }
  sigchld_queue(const sigchld_queue &) = delete;
  sigchld_queue &operator=(const sigchld_queue &) = delete;

 private:
  int saved_;
};
}  // namespace

job_entry::~job_entry() {
  discard_pipeline(processes);
  processes = nullptr;
  dispose_command(deferred_command);
  deferred_command = nullptr;
}

static pipeline_process *ring_last(pipeline_process *first) {
  if (!first) return nullptr;
  pipeline_process *p = first;
  while (p->next && p->next != first) p = p->next;
  return p;
}

// Calls f on each process of a ring, first to last.
template <typename F>
static void for_each_process(pipeline_process *first, F f) {
  if (!first) return;
  pipeline_process *p = first;
  do {
    // The successor is read before f runs, so f may delete the node, as discard_pipeline does.
    pipeline_process *next = p->next;
    f(p);
    p = next;
  } while (p && p != first);
}

static bool process_alive(const pipeline_process *p) {
  // A stopped process has running set to PS_DONE and a stop status, so the status has to be looked
  // at to tell it from one that has ended.
  return p->running == PS_RUNNING || WIFSTOPPED(p->status);
}

static job_entry *job_at(int j) { return job_slot_valid(j) ? jobs[j].get() : nullptr; }

static int processes_in_job_entry_count(const job_entry *j);

// ---------------------------------------------------------------- building

void start_pipeline() {
  if (the_pipeline) cleanup_the_pipeline();
  // Keeps the value when children share the shell's group; otherwise forgets the last pipeline's
  // group so that the next child founds a new one.
  if (pipeline_pgrp != shell_pgrp) pipeline_pgrp = 0;
  close_pgrp_pipe();
  if (job_control) {
    if (pipe(pgrp_pipe) < 0) {
      sys_error("start_pipeline: pgrp pipe");
      pgrp_pipe[0] = pgrp_pipe[1] = -1;
    } else {
      fcntl(pgrp_pipe[0], F_SETFD, FD_CLOEXEC);
      fcntl(pgrp_pipe[1], F_SETFD, FD_CLOEXEC);
    }
  }
}

void making_children() {
  // The first child of a pipeline gets here with the flag clear and runs start_pipeline; the
  // following ones return at once, and so join the same ring and process group, until
  // stop_making_children clears the flag.
  if (already_making_children) return;
  already_making_children = 1;
  start_pipeline();
}

void stop_making_children() { already_making_children = 0; }

int discard_pipeline(pipeline_process *chain) {
  int n = 0;
  for_each_process(chain, [&n](pipeline_process *p) {
    delete p;
    ++n;
  });
  return n;
}

void cleanup_the_pipeline() {
  // The reaper never sets the_pipeline, so an empty one needs no block.
  // It only reads it (to record a status), so detaching the list by one
  // store needs no block either: the reaper sees the whole list or none.
  if (!the_pipeline) return;
  pipeline_process *disposer = the_pipeline;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  the_pipeline = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  discard_pipeline(disposer);
}

void save_pipeline(int clear) {
  sigchld_block block;
  // Pairs with restore_pipeline, which pops in reverse order. With clear 0 the saved node and
  // the_pipeline refer to the same ring.
  saved_pipelines.push_back({the_pipeline, already_making_children});
  if (clear) the_pipeline = nullptr;
}

pipeline_process *restore_pipeline(int discard) {
  pipeline_process *old;
  {
    sigchld_block block;
    // The ring being replaced is either freed or handed to the caller, who then owns it. It is
    // freed after the block ends, when the_pipeline no longer points to it. With nothing saved,
    // the_pipeline becomes null.
    old = the_pipeline;
    if (!saved_pipelines.empty()) {
      the_pipeline = saved_pipelines.back().pipeline;
      already_making_children = saved_pipelines.back().already_making_children;
      saved_pipelines.pop_back();
    } else {
      the_pipeline = nullptr;
    }
  }
  if (discard && old) {
    discard_pipeline(old);
    return nullptr;
  }
  return old;
}

static void add_process(std::string name, pid_t pid) {
  auto *t = new pipeline_process;
  t->pid = pid;
  t->status = 0;
  t->running = PS_RUNNING;
  t->command = std::move(name);
  // Kept in fork order: the newest child goes at the end of the ring.
  if (!the_pipeline) {
    t->next = t;
    the_pipeline = t;
  } else {
    pipeline_process *last = ring_last(the_pipeline);
    last->next = t;
    t->next = the_pipeline;
  }
}

void append_process(const std::string &name, pid_t pid, int status, int job) {
  sigchld_block block;
  job_entry *j = job_at(job);
  if (!j) return;
  auto *t = new pipeline_process;
  t->pid = pid;
  // Builds the layout of a wait status, with the exit code in the second byte: 3 becomes 0x300,
  // which WEXITSTATUS reads as 3. Unshifted it would read as death by signal 3.
  t->status = (status & 0xff) << 8;
  t->running = PS_DONE;
  t->command = name;
  if (!j->processes) {
    t->next = t;
    j->processes = t;
  } else {
    pipeline_process *last = ring_last(j->processes);
    last->next = t;
    t->next = j->processes;
  }
  js.reaped++;
}

// Grows or compacts the table and returns a free slot.
static int find_free_slot() {
  if (js.slot_count == 0) {
    jobs.clear();
    jobs.resize(8);
    js.slot_count = 8;
    js.first_slot = js.last_slot = js.job_count = 0;
  }
  int i = -1;
  // An interactive shell takes the slot after the highest used one and does not fill gaps: with
  // slots 0 and 2 in use the next job gets slot 3 and is shown as [4]. Other shells search upward
  // from last_slot.
  if (interactive) {
    int k;
    for (k = js.slot_count - 1; k >= 0; --k)
      if (jobs[k]) break;
    i = k + 1;
    if (i >= js.slot_count) i = -1;
  } else {
    int start = js.last_slot ? js.last_slot + 1 : 0;
    for (int k = start; k < js.slot_count; ++k)
      if (!jobs[k]) {
        i = k;
        break;
      }
  }

  // Compaction changes slot numbers, so it is confined to a large table in a shell that is not
  // interactive or in a subshell, and it is ruled out while the list is frozen by code that holds
  // a slot number.
  if (i < 0 && js.slot_count >= 4096 && (interactive_shell == 0 || subshell_environment) &&
      !jobs_list_frozen) {
    reap_dead_jobs();
    std::vector<std::unique_ptr<job_entry>> moved;
    int cur = -1, prev = -1;
    for (int k = 0; k < js.slot_count; ++k) {
      if (!jobs[k]) continue;
      if (k == js.current_job) cur = static_cast<int>(moved.size());
      if (k == js.previous_job) prev = static_cast<int>(moved.size());
      // Entries move by pointer, so last_made_job and last_async_job remain valid. current_job and
      // previous_job are slot numbers and are translated on the way.
      moved.push_back(std::move(jobs[k]));
    }
    int count = static_cast<int>(moved.size());
    int nsize = ((count + 7) / 8) * 8;
    // Rounds up to a multiple of 8 and adds 8 more when few slots would remain free: 10 jobs get
    // 16 slots, 13 get 24 because 13 % 8 is 5, and 8 get 16.
    if (count % 8 == 0 || count % 8 > 4) nsize += 8;
    if (nsize < 8) nsize = 8;
    js.dead_jobs = js.reaped = 0;
    for (auto &j : moved)
      if (j->state == JDEAD) {
        js.dead_jobs++;
        js.reaped += processes_in_job_entry_count(j.get());
      }
    moved.resize(nsize);
    jobs = std::move(moved);
    js.slot_count = nsize;
    js.first_slot = 0;
    js.last_slot = count ? count - 1 : 0;
    js.job_count = count;
    js.current_job = cur;
    js.previous_job = prev;
    if (js.current_job == -1 || js.previous_job == -1 || js.current_job > js.last_slot ||
        js.previous_job > js.last_slot)
      reset_current();
    i = js.last_slot ? js.last_slot + 1 : (jobs[0] ? 1 : 0);
    if (i >= js.slot_count) i = -1;
  }

  if (i < 0) {
    i = js.slot_count;
    js.slot_count += 8;
    jobs.resize(js.slot_count);
  }
  return i;
}

static int processes_in_job_entry_count(const job_entry *j) {
  int n = 0;
  for_each_process(j->processes, [&n](pipeline_process *) { ++n; });
  return n;
}

// Turns the ring under construction into a job and returns its slot, or the current job when there
// is no ring. SIGCHLD stays blocked throughout, so a child's end is entered either in the ring or
// in the finished job. Ownership of deferred passes to the job, or the command is disposed of
// here.
int stop_pipeline(int async, command_node *deferred) {
  sigchld_block block;
  // Closing the parent's ends gives the waiting group leader end of file and lets it go on. Should
  // it finish at once, it is not reaped before the job exists, because SIGCHLD is blocked.
  close_pgrp_pipe();
  cleanup_dead_jobs();

  int i = find_free_slot();
  job_entry *made = nullptr;

  if (the_pipeline) {
    auto newjob = std::make_unique<job_entry>();
    newjob->processes = the_pipeline;
    the_pipeline = nullptr;
    int n = processes_in_job_entry_count(newjob.get());
    newjob->pgrp = pipeline_pgrp;
    if (pipeline_pgrp != shell_pgrp) pipeline_pgrp = 0;
    newjob->flags = 0;
    if (pipefail_opt) newjob->flags |= J_PIPEFAIL;
    if (job_control) newjob->flags |= J_JOBCONTROL;

    bool any_running = false, any_stopped = false;
    // Children may have been reaped while the pipeline was still being built, so the state is
    // computed from their records. waitchld does no job accounting for such a ring, which is why a
    // job that starts out dead is counted below.
    for_each_process(newjob->processes, [&](pipeline_process *p) {
      if (p->running == PS_RUNNING) any_running = true;
      else if (WIFSTOPPED(p->status)) any_stopped = true;
    });
    newjob->state = any_running ? JRUNNING : (any_stopped ? JSTOPPED : JDEAD);
    newjob->working_dir = current_working_directory();
    newjob->deferred_command = deferred;
    deferred = nullptr;

    if (newjob->state == JDEAD) {
      js.reaped += n;
      js.dead_jobs++;
    }
    js.in_jobs += n;
    made = newjob.get();
    jobs[i] = std::move(newjob);
    js.last_slot = i;
    js.job_count++;
    js.last_made_job = made;
  }
  dispose_command(deferred);

  if (async) {
    if (made) {
      made->flags &= ~J_FOREGROUND;
      made->flags |= J_ASYNC;
      js.last_async_job = made;
    }
    reset_current();
  } else if (made) {
    made->flags |= J_FOREGROUND;
    if (job_control && made->pgrp && (subshell_environment & SUBSHELL_ASYNC) == 0 &&
        running_in_background == 0) {
      errno = 0;
      // The terminal is handed over only if the shell's own group holds it. If the job's leader
      // has already taken it, just the record is updated, and a third group holding it is left
      // alone.
      pid_t t = tcgetpgrp(shell_tty);
      if (t == -1 && errno == ENOTTY) {
        // no terminal to hand over
      } else if (t == made->pgrp) {
        terminal_pgrp = t;
      } else if (t == shell_pgrp) {
        give_terminal_to(made->pgrp, 0);
      }
    }
  }

  stop_making_children();
  return made ? i : js.current_job;
}

// ---------------------------------------------------------------- queries

pipeline_process *find_pid_in_pipeline(pid_t pid, pipeline_process *pipeline, int alive_only) {
  pipeline_process *found = nullptr;
  for_each_process(pipeline, [&](pipeline_process *p) {
    if (!found && p->pid == pid && (!alive_only || process_alive(p))) found = p;
  });
  return found;
}

pipeline_process *find_pipeline(pid_t pid, int alive_only, int *jobp) {
  // The search goes through the pipeline being built, the saved ones from the newest back, the
  // process substitutions and last the jobs. *jobp remains NO_JOB unless the record lies in a job,
  // which tells waitchld whether a job state has to be recomputed.
  if (jobp) *jobp = NO_JOB;
  if (pipeline_process *p = find_pid_in_pipeline(pid, the_pipeline, alive_only)) return p;
  for (auto it = saved_pipelines.rbegin(); it != saved_pipelines.rend(); ++it)
    if (pipeline_process *p = find_pid_in_pipeline(pid, it->pipeline, alive_only)) return p;
  if (procsubs.count > 0)
    for (pipeline_process *p = procsubs.first; p; p = p->next)
      if (p->pid == pid && (!alive_only || process_alive(p))) return p;
  pipeline_process *p = nullptr;
  int j = find_job(pid, alive_only, &p);
  if (jobp) *jobp = j;
  return j == NO_JOB ? nullptr : p;
}

int find_job(pid_t pid, int alive_only, pipeline_process **procp) {
  for (int i = 0; i < js.slot_count; ++i) {
    if (!jobs[i]) continue;
    if (pipeline_process *p = find_pid_in_pipeline(pid, jobs[i]->processes, alive_only)) {
      if (procp) *procp = p;
      return i;
    }
  }
  return NO_JOB;
}

int get_job_by_pid(pid_t pid, int block, pipeline_process **procp) {
  if (block) {
    sigchld_block b;
    return find_job(pid, 0, procp);
  }
  return find_job(pid, 0, procp);
}

int processes_in_job(int job) {
  job_entry *j = job_at(job);
  return j ? processes_in_job_entry_count(j) : 0;
}

pid_t find_last_pid(int job) {
  job_entry *j = job_at(job);
  if (!j || !j->processes) return -1;
  return ring_last(j->processes)->pid;
}

int process_exit_status(int status) {
  // Death by signal 15 gives 143 and exit 3 gives 3. A stopped process gives 0, so wait_for forms
  // 128 plus the stop signal on its own.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  if (WIFSTOPPED(status)) return 0;
  return WEXITSTATUS(status);
}

int raw_job_exit_status(int job) {
  job_entry *j = job_at(job);
  if (!j || !j->processes) return 0;
  // Under pipefail the last failing process decides, since later assignments overwrite earlier
  // ones: exit codes 1, 0, 2, 0 yield the status of the 2. If none failed the result is 0.
  if (j->flags & J_PIPEFAIL) {
    int s = 0;
    for_each_process(j->processes, [&s](pipeline_process *p) {
      if (p->status != 0) s = p->status;
    });
    return s;
  }
  return ring_last(j->processes)->status;
}

int job_exit_status(int job) { return process_exit_status(raw_job_exit_status(job)); }

int job_exit_signal(int job) {
  int s = raw_job_exit_status(job);
  return WIFSIGNALED(s) ? WTERMSIG(s) : 0;
}

int job_signal_status(int job) {
  job_entry *j = job_at(job);
  if (!j || !j->processes) return 0;
  int found = -1;
  bool have = false;
  // Takes the first process that was killed or stopped, so a signal in the middle of a pipeline is
  // noticed even when the last process exited normally.
  for_each_process(j->processes, [&](pipeline_process *p) {
    if (!have && (WIFSIGNALED(p->status) || WIFSTOPPED(p->status))) {
      found = p->status;
      have = true;
    }
  });
  return have ? found : ring_last(j->processes)->status;
}

int count_all_jobs() {
  sigchld_block b;
  int n = 0;
  for (int i = 0; i < js.slot_count; ++i)
    if (jobs[i] && jobs[i]->state != JDEAD) ++n;
  return n;
}

std::string current_working_directory() {
  if (const std::string *pwd = get_string_value("PWD"); pwd && !pwd->empty()) return *pwd;
  static char buf[1024];
  if (getcwd(buf, sizeof buf)) return buf;
  return "<unknown>";
}

// ---------------------------------------------------------------- changes

void set_job_running(int job) {
  job_entry *j = job_at(job);
  if (!j) return;
  for_each_process(j->processes, [](pipeline_process *p) {
    // Stopped processes are recorded as PS_DONE. Left that way, they would still be taken for
    // stopped when waitchld next recomputes the job's state.
    if (WIFSTOPPED(p->status)) p->running = PS_RUNNING;
  });
  j->state = JRUNNING;
}

void nohup_job(int job) {
  sigchld_block b;
  if (job_entry *j = job_at(job)) j->flags |= J_NOHUP;
}

void nohup_all_jobs(int running_only) {
  sigchld_block b;
  for (int i = 0; i < js.slot_count; ++i)
    if (jobs[i] && (!running_only || jobs[i]->state == JRUNNING)) jobs[i]->flags |= J_NOHUP;
}

void delete_job(int job, int dflags) {
  // A frozen list is left untouched. The callers here block or queue SIGCHLD, because the handler
  // walks the same table and must not meet a half-removed job.
  if (js.slot_count == 0 || jobs_list_frozen) return;
  job_entry *j = job_at(job);
  if (!j) return;
  if ((dflags & DEL_WARNSTOPPED) && subshell_environment == 0 && j->state == JSTOPPED)
    internal_warning("deleting stopped job %d with process group %ld", job + 1,
                     static_cast<long>(j->pgrp));
  // The status of a background job outlives its entry: the last pid and its exit status go to the
  // bgpids store, where wait_for_single_pid looks later. DEL_NOBGPID skips this, as when the pid
  // already belongs to a new child.
  if ((dflags & DEL_NOBGPID) == 0 && (j->flags & (J_ASYNC | J_FOREGROUND)) == J_ASYNC &&
      j->processes) {
    pipeline_process *last = ring_last(j->processes);
    bgp_add(last->pid, process_exit_status(last->status));
  }
  std::unique_ptr<job_entry> temp = std::move(jobs[job]);
  if (js.last_made_job == temp.get()) js.last_made_job = nullptr;
  if (js.last_async_job == temp.get()) js.last_async_job = nullptr;
  int n = processes_in_job_entry_count(temp.get());
  js.in_jobs -= n;
  if (temp->state == JDEAD) {
    js.reaped = std::max(0, js.reaped - n);
    js.dead_jobs--;
  }
  temp.reset();
  js.job_count--;

  if (js.job_count <= 0) {
    js.job_count = 0;
    js.first_slot = js.last_slot = 0;
  } else if (!jobs[js.first_slot] || !jobs[js.last_slot]) {
    // Move the ends to the nearest used slots, wrapping around the array.
    bool found = true;
    if (!jobs[js.first_slot]) {
      // If slots 2, 5 and 6 are used and 2 is freed, k runs through 3, 4 and 5, and first_slot
      // becomes 5. The count n ends the search after one full turn.
      int k = js.first_slot, n = 0;
      do {
        k = k + 1 == js.slot_count ? 0 : k + 1;
      } while (!jobs[k] && ++n < js.slot_count);
      if (jobs[k]) js.first_slot = k;
      else found = false;
    }
    if (found && !jobs[js.last_slot]) {
      int k = js.last_slot, n = 0;
      do {
        k = k == 0 ? js.slot_count - 1 : k - 1;
      } while (!jobs[k] && ++n < js.slot_count);
      if (jobs[k]) js.last_slot = k;
      else found = false;
    }
    if (!found) js.first_slot = js.last_slot = js.job_count = 0;
  }
  if (job == js.current_job || job == js.previous_job) reset_current();
}

void delete_all_jobs(int running_only) {
  sigchld_block b;
  if (js.slot_count) {
    // Cleared first, so that delete_job finds no match and does not choose a new current job after
    // each deletion.
    js.current_job = js.previous_job = -1;
    for (int i = 0; i < js.slot_count; ++i)
      if (jobs[i] && (!running_only || jobs[i]->state == JRUNNING))
        delete_job(i, DEL_WARNSTOPPED | DEL_NOBGPID);
    if (!running_only) {
      jobs.clear();
      js.slot_count = js.last_slot = js.first_slot = js.job_count = 0;
    }
  }
  if (!running_only) bgp_clear();
}

void cleanup_dead_jobs() {
  if (js.slot_count == 0 || jobs_list_frozen) return;
  // The signals are queued here without a change of mask. Children that end during the loop are
  // reaped when q goes out of scope. The loop removes a dead job once J_NOTIFIED is set, so a
  // result still to be reported stays in the table.
  sigchld_queue q;
  for (int i = 0; i < js.slot_count; ++i)
    if (jobs[i] && jobs[i]->state == JDEAD && (jobs[i]->flags & J_NOTIFIED)) delete_job(i, 0);
  procsub_prune();
  last_procsub_child = nullptr;
  coproc_reap();
}

static bool keep_for_async(const job_entry *j) {
  // In a shell that is not interactive, the job whose last process is the latest asynchronous pid
  // is exempt from marking, so its status can still be asked for.
  return interactive_shell == 0 && j->processes && ring_last(j->processes)->pid == last_asynchronous_pid;
}

void mark_dead_jobs_as_notified(int force) {
  if (js.slot_count == 0) return;
  sigchld_block b;
  if (force) {
    for (int i = 0; i < js.slot_count; ++i)
      if (jobs[i] && jobs[i]->state == JDEAD && !keep_for_async(jobs[i].get()))
        jobs[i]->flags |= J_NOTIFIED;
    return;
  }
  int ndead = 0;
  for (int i = 0; i < js.slot_count; ++i)
    if (jobs[i] && jobs[i]->state == JDEAD) ndead += processes_in_job(i);
  if (js.child_max < 0) set_maxchild(0);
  if (ndead <= js.child_max) return;
  for (int i = 0; i < js.slot_count; ++i) {
    if (!jobs[i] || jobs[i]->state != JDEAD || keep_for_async(jobs[i].get())) continue;
    int n = processes_in_job(i);
    // Marks jobs from the lowest slot up and stops before the one that would bring the number of
    // dead processes down to child_max. With child_max 100 and 103 dead jobs of one process each,
    // two are marked and 101 remain.
    if (ndead - n <= js.child_max) break;
    ndead -= n;
    jobs[i]->flags |= J_NOTIFIED;
  }
}

void reap_dead_jobs() {
  mark_dead_jobs_as_notified(0);
  cleanup_dead_jobs();
}

int freeze_jobs_list() {
  // The old value is returned so that nested users can put it back with set_jobs_list_frozen;
  // unfreezing outright would lift an outer freeze.
  int o = jobs_list_frozen;
  jobs_list_frozen = 1;
  return o;
}
void unfreeze_jobs_list() { jobs_list_frozen = 0; }
void set_jobs_list_frozen(int value) { jobs_list_frozen = value; }

int most_recent_job_in_state(int job, int state) {
  sigchld_block b;
  for (int i = job - 1; i >= 0; --i)
    if (job_slot_valid(i) && jobs[i]->state == state) return i;
  return NO_JOB;
}

static int job_last_stopped(int job) { return most_recent_job_in_state(job, JSTOPPED); }
static int job_last_running(int job) { return most_recent_job_in_state(job, JRUNNING); }

void set_current_job(int job) {
  if (js.current_job != job) {
    js.previous_job = js.current_job;
    js.current_job = job;
  }
  // A stopped previous job that differs from the current one is kept. Otherwise the choice is a
  // stopped job in a lower slot if the current one is stopped too, then a running job, and as a
  // last resort the current job itself.
  if (js.previous_job != js.current_job && js.previous_job != NO_JOB && STOPPED(js.previous_job))
    return;
  int candidate = NO_JOB;
  if (STOPPED(js.current_job)) {
    candidate = job_last_stopped(js.current_job);
    if (candidate != NO_JOB) {
      js.previous_job = candidate;
      return;
    }
  }
  candidate = RUNNING(js.current_job) ? job_last_running(js.current_job)
                                      : job_last_running(js.slot_count);
  if (candidate != NO_JOB) {
    js.previous_job = candidate;
    return;
  }
  js.previous_job = js.current_job;
}

void reset_current() {
  int candidate = NO_JOB;
  // Prefers a stopped job: the present current one, the present previous one, then the stopped job
  // in the highest slot. A running job is taken when none is stopped, and without either both
  // numbers become NO_JOB.
  if (js.slot_count > 0 && js.current_job != NO_JOB && STOPPED(js.current_job))
    candidate = js.current_job;
  else if (js.slot_count > 0 && js.previous_job != NO_JOB && STOPPED(js.previous_job))
    candidate = js.previous_job;
  else {
    candidate = job_last_stopped(js.slot_count);
    if (candidate == NO_JOB) candidate = job_last_running(js.slot_count);
  }
  if (candidate != NO_JOB)
    set_current_job(candidate);
  else
    js.current_job = js.previous_job = NO_JOB;
}

void init_job_stats() { js = zerojs; }

void setjstatus(int job) {
  job_entry *j = job_at(job);
  if (!j) return;
  int n = processes_in_job_entry_count(j);
  // Makes room for one status per process and the -1 that ends the list. The vector grows when
  // needed and is not shrunk, so n must be passed along with it.
  if (static_cast<int>(pstatuses.size()) < n + 1) pstatuses.resize(n + 1);
  int i = 0;
  for_each_process(j->processes, [&i](pipeline_process *p) { pstatuses[i++] = process_exit_status(p->status); });
  pstatuses[i] = -1;
  set_pipestatus_array(pstatuses.data(), n);
}

// ---------------------------------------------------------------- background pids

void pshash_delindex(int slot) {
  if (slot < 0 || slot >= bgpids.allocated) return;
  pidstat_entry &e = bgpids.storage[slot];
  if (e.pid < 0) return;
  // Unlinks a record before its slot is reused. A record without a predecessor heads its chain, so
  // the bucket itself has to move on to the next slot. The mask picks the bucket, which needs a
  // table size that is a power of two.
  if (e.bucket_next >= 0) bgpids.storage[e.bucket_next].bucket_prev = e.bucket_prev;
  if (e.bucket_prev >= 0)
    bgpids.storage[e.bucket_prev].bucket_next = e.bucket_next;
  else {
    int bucket = e.pid & (PIDSTAT_TABLE_SIZE - 1);
    if (pidstat_table[bucket] == slot) pidstat_table[bucket] = e.bucket_next;
  }
  e.pid = -1;
  e.bucket_next = e.bucket_prev = -1;
}

int bgp_getindex() {
  // Slots are handed out in a circle, so a full store overwrites its oldest record. The size
  // starts at 512 and doubles until it reaches child_max: 5000 gives 8192. The ceiling is 32768.
  if (bgpids.allocated < js.child_max || bgpids.head >= bgpids.allocated) {
    int nsize;
    if (bgpids.allocated == 0) {
      std::fill(std::begin(pidstat_table), std::end(pidstat_table), -1);
      bgpids.head = 0;
      nsize = 512;
    } else {
      nsize = bgpids.allocated;
    }
    long target = js.child_max < 0 ? 32768 : js.child_max;
    while (nsize > 0 && nsize < target) nsize <<= 1;
    if (nsize > 32768) nsize = 32768;
    if (bgpids.allocated < nsize) {
      bgpids.storage.resize(nsize);
      for (int k = bgpids.allocated; k < nsize; ++k) bgpids.storage[k] = pidstat_entry{};
      bgpids.allocated = nsize;
    } else if (bgpids.head >= bgpids.allocated) {
      bgpids.head = 0;
    }
  }
  pshash_delindex(bgpids.head);
  return bgpids.head++;
}

void bgp_add(pid_t pid, int status) {
  int bucket = pid & (PIDSTAT_TABLE_SIZE - 1);
  int slot = bgp_getindex();
  // Linking a slot that already heads this bucket would make it its own successor and turn the
  // chain into a loop, so the following slot is taken.
  if (slot == pidstat_table[bucket]) {
    bgpids.storage[slot].pid = -1;
    slot = bgp_getindex();
  }
  pidstat_entry &e = bgpids.storage[slot];
  e.pid = pid;
  e.status = static_cast<short>(status);
  // New records go to the front of the chain, so a search meets the latest status of a pid first.
  e.bucket_next = pidstat_table[bucket];
  e.bucket_prev = -1;
  if (pidstat_table[bucket] >= 0) bgpids.storage[pidstat_table[bucket]].bucket_prev = slot;
  pidstat_table[bucket] = slot;
  bgpids.count++;
}

int bgp_delete(pid_t pid) {
  if (bgpids.storage.empty() || bgpids.count == 0) return 0;
  for (int psi = pidstat_table[pid & (PIDSTAT_TABLE_SIZE - 1)]; psi >= 0;
       psi = bgpids.storage[psi].bucket_next) {
    if (bgpids.storage[psi].bucket_next == psi) {
      internal_warning("bgp_delete: LOOP: psi (%d) == storage[psi].bucket_next", psi);
      return 0;
    }
    if (bgpids.storage[psi].pid == pid) {
      pshash_delindex(psi);
      bgpids.count--;
      return 1;
    }
  }
  return 0;
}

int bgp_search(pid_t pid) {
  if (bgpids.storage.empty() || bgpids.count == 0) return -1;
  for (int psi = pidstat_table[pid & (PIDSTAT_TABLE_SIZE - 1)]; psi >= 0;
       psi = bgpids.storage[psi].bucket_next) {
    if (bgpids.storage[psi].pid == pid) return bgpids.storage[psi].status;
    if (bgpids.storage[psi].bucket_next == psi) {
      internal_warning("bgp_search: LOOP: psi (%d) == storage[psi].bucket_next", psi);
      return -1;
    }
  }
  return -1;
}

void bgp_clear() {
  if (bgpids.storage.empty() || bgpids.allocated == 0) return;
  bgpids.storage.clear();
  bgpids.storage.shrink_to_fit();
  bgpids.allocated = bgpids.count = bgpids.head = 0;
  std::fill(std::begin(pidstat_table), std::end(pidstat_table), -1);
}

// ---------------------------------------------------------------- process substitutions

void procsub_add(pipeline_process *p) {
  sigchld_block b;
  // Unlike a pipeline, these records form a list that ends in null. The list owns p from here on;
  // procsub_prune or procsub_clear deletes it.
  p->next = nullptr;
  if (!procsubs.first)
    procsubs.first = procsubs.last = p;
  else {
    procsubs.last->next = p;
    procsubs.last = p;
  }
  procsubs.count++;
}

pipeline_process *procsub_search(pid_t pid) {
  sigchld_block b;
  for (pipeline_process *p = procsubs.first; p; p = p->next)
    if (p->pid == pid) return p;
  return nullptr;
}

void procsub_prune() {
  // The reaper only marks records of the list; it never adds one.
  if (!procsubs.first) return;
  sigchld_block b;
  pipeline_process *keep_first = nullptr, *keep_last = nullptr;
  int count = 0;
  for (pipeline_process *p = procsubs.first; p;) {
    pipeline_process *next = p->next;
    if (p->running == PS_DONE) {
      // The status moves to the bgpids store before the record is freed, so a later wait for the
      // pid still gets an answer. Unfinished records are linked up again in their old order.
      bgp_add(p->pid, process_exit_status(p->status));
      if (p == last_procsub_child) last_procsub_child = nullptr;
      delete p;
    } else {
      p->next = nullptr;
      if (!keep_first) keep_first = p;
      else keep_last->next = p;
      keep_last = p;
      ++count;
    }
    p = next;
  }
  procsubs.first = keep_first;
  procsubs.last = keep_last;
  procsubs.count = count;
}

void procsub_clear() {
  sigchld_block b;
  for (pipeline_process *p = procsubs.first; p;) {
    pipeline_process *next = p->next;
    delete p;
    p = next;
  }
  procsubs = procsub_chain{};
  last_procsub_child = nullptr;
}

int procsub_waitpid(pid_t pid) {
  pipeline_process *p = procsub_search(pid);
  // -1 means that the list has no such pid. A finished substitution answers from its record
  // without a wait.
  if (!p) return -1;
  if (p->running == PS_DONE) return process_exit_status(p->status);
  return wait_for(p->pid, 0);
}

void procsub_waitall() {
  for (pipeline_process *p = procsubs.first; p; p = p->next)
    if (p->running == PS_RUNNING) wait_for(p->pid, 0);
}

// ---------------------------------------------------------------- listings

static const char *status_word(const pipeline_process *p, char *buf, std::size_t size) {
  // The text may lie in buf or in storage owned by strsignal, so use or copy it before the next
  // call.
  int s = p->status;
  if (p->running == PS_RUNNING) return "Running";
  if (WIFSTOPPED(s)) return strsignal(WSTOPSIG(s));
  if (WIFSIGNALED(s)) return strsignal(WTERMSIG(s));
  if (WIFEXITED(s)) {
    if (WEXITSTATUS(s) == 0) return "Done";
    snprintf(buf, size, posixly_correct ? "Done(%d)" : "Exit %d", WEXITSTATUS(s));
    return buf;
  }
  return "Unknown status";
}

void pretty_print_job(int job, int format, FILE *stream) {
  job_entry *j = job_at(job);
  if (!j || !j->processes) return;
  sigchld_block b;
  if (format == JLIST_PID_ONLY) {
    fprintf(stream, "%ld\n", static_cast<long>(j->processes->pid));
    return;
  }
  if (format == JLIST_CHANGED_ONLY) {
    if (j->flags & J_NOTIFIED) return;
    format = JLIST_STANDARD;
  }
  if (format != JLIST_NONINTERACTIVE) {
    int c = job == js.current_job ? '+' : (job == js.previous_job ? '-' : ' ');
    fprintf(stream, "[%d]%c ", job + 1, c);
  } else {
    // From here on the noninteractive form is the long one; it has merely skipped the job number
    // in front.
    format = JLIST_LONG;
  }

  pipeline_process *first = j->processes;
  pipeline_process *last = ring_last(first);
  pipeline_process *p = first;
  char buf[64];
  do {
    if (p != first) fputs(format ? "     " : " |", stream);
    if (format != JLIST_STANDARD) fprintf(stream, "%5ld", static_cast<long>(p->pid));
    fputc(' ', stream);

    bool show = p == first || format != JLIST_STANDARD;
    if (show) {
      // The standard form shows one status for the whole job, in front of the first command and
      // taken from the last process. The other forms show the status of the process on that line.
      const pipeline_process *sp = format == JLIST_STANDARD ? last : p;
      std::string word;
      if (format == JLIST_STANDARD && j->state == JSTOPPED) {
        if (posixly_correct && WIFSTOPPED(last->status)) {
          word = std::string("Stopped(") + signal_name(WSTOPSIG(last->status)) + ")";
        } else {
          word = "Stopped";
        }
      } else if (j->state == JRUNNING && format == JLIST_STANDARD) {
        word = "Running";
      } else {
        word = status_word(sp, buf, sizeof buf);
      }
      if (p != first && p->running == first->running && p->status == first->status) word.clear();
      // The status column is 24 wide: "Running" has 7 characters and gets 17 spaces. A word
      // cleared because it repeats the first process's state counts as 2 and gets 22.
      int len = word.empty() ? 2 : static_cast<int>(word.size());
      fputs(word.c_str(), stream);
      fprintf(stream, "%*s", 24 - len, "");
      if (WIFSIGNALED(sp->status) && WCOREDUMP(sp->status) && sp->running == PS_DONE)
        fputs("(core dumped) ", stream);
    }
    if (p != first && format != JLIST_STANDARD) fputs("| ", stream);
    fputs(p->command.c_str(), stream);

    if (p == last) {
      if (j->state == JRUNNING && (j->flags & J_FOREGROUND) == 0) fputs(" &", stream);
      std::string cwd = current_working_directory();
      if (j->working_dir != cwd)
        fprintf(stream, "  (wd: %s)", polite_directory_format(j->working_dir).c_str());
    }
    if (format != JLIST_STANDARD || p == last) {
      if (asynchronous_notification && interactive) fputc('\r', stream);
      fputc('\n', stream);
    }
    p = p->next;
  } while (p != first);
  fflush(stream);
  // Printing counts as reporting, so if the job is dead the next cleanup_dead_jobs may remove it.
  // The form that prints just the pid has returned earlier and leaves the flag as it was.
  j->flags |= J_NOTIFIED;
}

void print_job(job_entry *job, int format, int state, int job_index) {
  if (state == -1 || job->state == state) pretty_print_job(job_index, format, stdout);
}

void list_one_job(job_entry *, int format, int, int job_index) {
  pretty_print_job(job_index, format, stdout);
  cleanup_dead_jobs();
}

static void map_over_jobs(int state, int format) {
  if (js.slot_count == 0) return;
  // Cleaning up before the listing keeps dead jobs that were already reported from being shown
  // again; those printed here for the first time go at a later cleanup.
  cleanup_dead_jobs();
  sigchld_block b;
  for (int i = 0; i < js.slot_count; ++i)
    if (jobs[i]) print_job(jobs[i].get(), format, state, i);
}

void list_stopped_jobs(int format) { map_over_jobs(JSTOPPED, format); }
void list_running_jobs(int format) { map_over_jobs(JRUNNING, format); }
void list_all_jobs(int format) { map_over_jobs(-1, format); }

static void print_wd_now(job_entry *j) {
  std::string cwd = current_working_directory();
  if (cwd != j->working_dir) fprintf(stderr, "(wd now: %s)\n", polite_directory_format(cwd).c_str());
}

void notify_of_job_status() {
  if (js.slot_count == 0) return;
  sigset_t oset;
  // Decided once and kept, because the end of the function must undo the same form of protection
  // that was chosen here: the signal mask or the raised queue_sigchld.
  bool masked = old_ttou != nullptr;
  if (masked) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigaddset(&set, SIGTTOU);
    sigprocmask(SIG_BLOCK, &set, &oset);
  } else {
    queue_sigchld = queue_sigchld + 1;
  }

  for (int i = 0; i < js.slot_count; ++i) {
    job_entry *j = jobs[i].get();
    if (!j || (j->flags & J_NOTIFIED)) continue;
    int s = raw_job_exit_status(i);
    int termsig = WIFSIGNALED(s) ? WTERMSIG(s) : 0;

    // These jobs are passed over without setting J_NOTIFIED, so they stay in the table and a later
    // wait can still collect their status.
    if (startup_state == 0 && WIFSIGNALED(s) == 0 &&
        ((j->state == JDEAD && (j->flags & J_FOREGROUND) == 0) || j->state == JSTOPPED))
      continue;

    // No report is printed in these settings. Dead jobs are marked as if it had been, which lets
    // cleanup drop them, apart from one that keep_for_async holds.
    if ((job_control == 0 && interactive_shell) ||
        (startup_state == 2 && (posixly_correct || (subshell_environment & SUBSHELL_COMSUB)))) {
      if (j->state == JDEAD && !keep_for_async(j)) j->flags |= J_NOTIFIED;
      continue;
    }

    switch (j->state) {
      case JRUNNING:
        break;
      case JSTOPPED:
        fputc('\n', stderr);
        pretty_print_job(i, JLIST_STANDARD, stderr);
        print_wd_now(j);
        j->flags |= J_NOTIFIED;
        break;
      case JDEAD:
        // Outside an interactive shell, death by a signal is reported with the script name and
        // line, except for SIGINT, SIGPIPE, SIGTERM and trapped signals. Otherwise a foreground
        // job killed by a signal other than SIGINT or SIGPIPE gets just the signal's description,
        // and a background job under job control gets the usual listing line.
        if (interactive_shell == 0 && termsig && termsig != SIGINT && termsig != SIGPIPE &&
            termsig != SIGTERM && !signal_is_trapped(termsig)) {
          fprintf(stderr, "%s: line %d: ", get_name_for_error(), line_number ? line_number : 1);
          pretty_print_job(i, JLIST_NONINTERACTIVE, stderr);
        } else if ((j->flags & J_FOREGROUND) && termsig && termsig != SIGINT && termsig != SIGPIPE) {
          fputs(strsignal(termsig), stderr);
          if (WCOREDUMP(s)) fputs(" (core dumped)", stderr);
          fputc('\n', stderr);
        } else if (job_control && (j->flags & J_FOREGROUND) == 0) {
          pretty_print_job(i, JLIST_STANDARD, stderr);
          print_wd_now(j);
        }
        j->flags |= J_NOTIFIED;
        break;
      default:
        programming_error("notify_of_job_status");
    }
  }

  if (masked)
    sigprocmask(SIG_SETMASK, &oset, nullptr);
  else
    queue_sigchld = queue_sigchld - 1;
}

void notify_and_cleanup() {
  if (jobs_list_frozen) return;
  if (interactive || interactive_shell == 0 || sourcelevel) notify_of_job_status();
  cleanup_dead_jobs();
}

void describe_pid(pid_t pid) {
  sigchld_block b;
  int job = find_job(pid, 0, nullptr);
  if (job == NO_JOB) programming_error("describe_pid: %ld: no such pid", static_cast<long>(pid));
  fprintf(stderr, "[%d] %ld\n", job + 1, static_cast<long>(pid));
  fflush(stderr);
}

// ---------------------------------------------------------------- making children

static SigHandler original_tstp = SIG_DFL, original_ttin = SIG_DFL, original_ttou = SIG_DFL;

namespace {
void note_new_child(std::string command, pid_t pid, int async_p);

// A forked child binds on its own every library function that the parent has
// not called yet: without this, each child would repeat the dynamic linker's
// lookups for the same few functions (writing output, starting a program) and
// fault in the linker's pages and the symbol tables to do it.  Before its
// first fork the parent binds them once, with calls that change nothing: a
// write of no bytes, calls that fail on a bad descriptor or an empty path,
// and a throwaway memory stream.
void bind_child_calls() {
  static bool bound = false;
  if (bound) return;
  bound = true;
  // Several of the calls below set errno, and make_child's caller should not see a change from
  // them.
  int saved_errno = errno;
  (void)dup2(-1, -1);
  (void)close(-1);
  std::fwrite("", 1, 0, stdout);
  (void)std::ferror(stdout);
  (void)ferror_unlocked(stdout);
  (void)feof_unlocked(stdout);
  (void)__fpending(stdout);
  (void)write(-1, "", 0);
  sigset_t all;
  sigfillset(&all);
  struct stat st;
  (void)stat("", &st);
  (void)faccessat(AT_FDCWD, "", X_OK, AT_EACCESS);
  char *const no_args[] = {nullptr};
  (void)execve("", no_args, no_args);
  char buf[4];
  if (FILE *f = fmemopen(buf, sizeof buf, "w")) {
    std::putc(' ', f);
    std::fflush(f);
    std::clearerr(f);
    __fpurge(f);
    std::fclose(f);
  }
  errno = saved_errno;
}
}  // namespace

void flush_std_streams() {
  if (__fpending(stdout) > 0) std::fflush(stdout);
  if (__fpending(stderr) > 0) std::fflush(stderr);
}

pid_t make_child(std::string command, int flags) {
  // Returns 0 in the child and the pid in the parent; if fork fails for good, control leaves
  // through a jump to the top level. SIGCHLD, SIGINT and SIGTERM are blocked until the parent has
  // recorded the child, so a child that exits at once is not reaped before there is a record for
  // it.
  int async_p = flags & FORK_ASYNC;
  sigset_t set, oset;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_BLOCK, &set, &oset);
  // The mask before the block, with SIGTERM: the mask while waiting to retry.
  sigset_t retry_mask = oset;
  sigaddset(&retry_mask, SIGTERM);

  SigHandler oterm = nullptr;
  // A child inherits the disposition in force at fork, so SIGTERM is set to its default
  // beforehand. The parent puts its own handler back as soon as fork returns.
  if (interactive_shell) oterm = set_signal_handler(SIGTERM, SIG_DFL);

  making_children();
  if (default_buffered_input != -1 && (!async_p || default_buffered_input > 0))
    sync_buffered_stream(default_buffered_input);
  zsync_for_fork();
  bind_child_calls();

  pid_t pid;
  unsigned forksleep = 1;
  // At the process limit fork is tried up to five times, with sleeps of 1, 2, 4 and 8 seconds
  // between; after that forksleep is 16 and the loop ends. Finished children are reaped before
  // each sleep, which can make room, and the caller's mask is put back so that SIGINT can cut the
  // sleep short.
  while ((pid = fork()) < 0 && errno == EAGAIN && forksleep < 16) {
    sigprocmask(SIG_SETMASK, &retry_mask, nullptr);
    waitchld(-1, 0);
    // waitchld may have changed errno, and sys_error reports its value.
    errno = EAGAIN;
    sys_error("fork: retry");
    if (sleep(forksleep) != 0 || interrupt_state) break;
    forksleep <<= 1;
    sigprocmask(SIG_SETMASK, &set, nullptr);
  }

  if (pid != 0 && interactive_shell) set_signal_handler(SIGTERM, oterm);

  if (pid < 0) {
    sys_error("fork");
    // The pipeline cannot be completed, so the children already started are told to end and their
    // records are dropped. The mask must be restored before the jump, since control does not come
    // back here.
    terminate_current_pipeline();
    if (the_pipeline) kill_current_pipeline();
    set_exit_status(EX_NOEXEC);
    sigprocmask(SIG_SETMASK, &oset, nullptr);
    throw_to_top_level();
    jump_to_top_level(jump_discard);
  }

  if (pid == 0) {
    // Child.
    subshell_environment |= SUBSHELL_IGNTRAP;
    unset_vesk_input(0);
    if (interrupt_state) interrupt_state = 0;
    // The mask inherited from the parent has SIGCHLD, SIGINT and SIGTERM blocked at this point, so
    // the child switches to the top-level mask.
    sigprocmask(SIG_SETMASK, &top_level_mask, nullptr);
    if (job_control) {
      pid_t mypid = getpid();
      // The first child finds 0 and makes itself the group leader; later ones find the leader's
      // pid, which the parent has stored. The parent makes the same setpgid call, since after fork
      // either process may run first.
      if (pipeline_pgrp == 0) pipeline_pgrp = mypid;
      if (pipeline_pgrp == shell_pgrp)
        ignore_tty_job_signals();
      else
        default_tty_job_signals();
      if (setpgid(mypid, pipeline_pgrp) < 0)
        sys_error("child setpgid (%ld to %ld)", static_cast<long>(mypid), static_cast<long>(pipeline_pgrp));
      // A foreground child takes the terminal itself, because the program it is about to run may
      // read it before the parent gets to stop_pipeline.
      if ((flags & (FORK_ASYNC | FORK_NOTERM)) == 0 && pipeline_pgrp != shell_pgrp &&
          (subshell_environment & (SUBSHELL_ASYNC | SUBSHELL_PIPE)) == 0 && running_in_background == 0)
        give_terminal_to(pipeline_pgrp, 0);
      // The leader must close its own copy of the write end first. While that stayed open, the
      // read would not see end of file even after the parent closed its end.
      if (pipeline_pgrp == mypid && pgrp_pipe[0] >= 0) {
        // Wait until the parent has recorded the whole pipeline.
        if (pgrp_pipe[1] >= 0) close(pgrp_pipe[1]);
        pgrp_pipe[1] = -1;
        char c;
        while (read(pgrp_pipe[0], &c, 1) < 0 && errno == EINTR) continue;
      }
    } else {
      if (pipeline_pgrp == 0) pipeline_pgrp = shell_pgrp;
      default_tty_job_signals();
    }
    close_pgrp_pipe();
    return 0;
  }

  // Parent.
  if (job_control) {
    if (pipeline_pgrp == 0) pipeline_pgrp = pid;
    // The result is not checked: the call fails when the child has already started its program,
    // and by then the child has joined the group on its own.
    setpgid(pid, pipeline_pgrp);
  } else if (pipeline_pgrp == 0) {
    pipeline_pgrp = shell_pgrp;
  }
  note_new_child(std::move(command), pid, async_p);
  sigprocmask(SIG_SETMASK, &oset, nullptr);
  return pid;
}

namespace {

// What a child that runs a program at once does to its signals, worked out
// in the parent: the disposition each signal must have when the program
// starts (only "ignored" or "default" survive exec).  Follows make_child's
// child side and disk_command_child (default_tty_job_signals, then
// restore_original_signals) for a shell with no signal traps.
struct exec_signal_plan {
  SigHandler target[NSIG_MAX];
  bool change[NSIG_MAX];
};

void plan_exec_signals(exec_signal_plan &plan) {
  for (int i = 0; i < NSIG_MAX; i++) {
    plan.change[i] = false;
    plan.target[i] = SIG_DFL;
  }
  // Later calls override earlier ones for the same signal. What is not SIG_IGN becomes SIG_DFL,
  // because a handler's address means nothing in the new program.
  auto set = [&plan](int sig, SigHandler h) {
    plan.change[sig] = true;
    plan.target[sig] = (h == SIG_IGN) ? SIG_IGN : SIG_DFL;
  };
  set(SIGTSTP, original_tstp == SIG_IGN ? SIG_IGN : SIG_DFL);
  set(SIGTTIN, original_ttin == SIG_IGN ? SIG_IGN : SIG_DFL);
  set(SIGTTOU, original_ttou == SIG_IGN ? SIG_IGN : SIG_DFL);
  for (int i = 1; i < NSIG_MAX; i++) {
    // An original not fetched yet is the current disposition: no change.
    SigHandler orig;
    if ((sigmodes[i] & SIG_SPECIAL) && fetched_original_signal(i, &orig))
      set(i, orig);
    // A handler of ours left in place would become the default at exec;
    // the child drops it first so that no handler runs in shared memory.
    else if (!plan.change[i] && (caught_signal_set & (std::uint64_t{1} << i)))
      set(i, SIG_DFL);
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool running_under_sanitizer = true;
#else
constexpr bool running_under_sanitizer = false;
#endif

// Set by a vfork child whose execve failed (the memory is shared).
volatile int exec_child_errno = 0;

// Everything the vfork child needs, prepared by the parent.
struct exec_child_args {
  exec_signal_plan plan;
  // These point into strings owned by make_exec_child's caller. They stay valid because vfork
  // suspends the parent until the child runs the program or exits, and they are filled beforehand
  // so that the child need not allocate.
  std::vector<char *> argv, envp;
  std::vector<int> to_close;
  struct file_redirect {
    const char *file;
    int flags, fd;
    bool output;
  };
  std::vector<file_redirect> redirects;
  const char *file = nullptr;
  int input_fd = -1, pipe_in = -1, pipe_out = -1;
  sigset_t mask, all;
};

// The vfork child: only system calls, since it runs in the parent's memory.
[[noreturn]] __attribute__((noinline)) void exec_child(const exec_child_args &a) {
  // A handler running here would work on the parent's memory, so signals are blocked while the
  // dispositions are changed. The dispositions themselves belong to the child and do not affect
  // the parent.
  sigprocmask(SIG_SETMASK, &a.all, nullptr);
  struct sigaction act {};
  sigemptyset(&act.sa_mask);
  for (int i = 1; i < NSIG_MAX; i++) {
    if (!a.plan.change[i]) continue;
    act.sa_handler = a.plan.target[i];
    sigaction(i, &act, nullptr);
  }
  if (a.input_fd > 0) close(a.input_fd);
  for (int fd : a.to_close) close(fd);
  bool ok = true;
  if (a.pipe_in != -1) {
    ok = dup2(a.pipe_in, 0) >= 0;
    if (ok && a.pipe_in > 0) close(a.pipe_in);
  }
  // An output pipe that already is descriptor 1 needs no move, and closing it would cut off the
  // program's output. In the same way an input pipe on descriptor 0 is left open above.
  if (ok && a.pipe_out != -1 && a.pipe_out != 1) {
    ok = dup2(a.pipe_out, 1) >= 0;
    if (ok && (a.pipe_out == 0 || a.pipe_out > 1)) close(a.pipe_out);
  }
  for (const auto &r : a.redirects) {
    if (!ok) break;
    struct stat st;
    // Opening a FIFO can block until its other end is opened, and the parent would stay suspended
    // all that time. Only regular files, character devices and output files still to be created
    // are opened here; for the rest ok becomes false and the caller forks.
    if (stat(r.file, &st) == 0)
      ok = S_ISREG(st.st_mode) || S_ISCHR(st.st_mode);
    else
      ok = r.output && errno == ENOENT;
    if (!ok) break;
    int fd = open(r.file, r.flags, 0666);
    ok = fd >= 0;
    // If open happened to return the wanted descriptor there is nothing to move, and closing it
    // would undo the redirection.
    if (ok && fd != r.fd) {
      ok = dup2(fd, r.fd) >= 0;
      close(fd);
    }
  }
  if (ok) {
    // The program inherits the signal mask, so the top-level one is set at the last moment. If
    // execve returns, the signals are blocked again until the child is gone.
    sigprocmask(SIG_SETMASK, &a.mask, nullptr);
    execve(a.file, a.argv.data(), a.envp.data());
    sigprocmask(SIG_SETMASK, &a.all, nullptr);
  }
  // Only a nonzero value matters: the parent takes the ordinary path.
  exec_child_errno = EINVAL;
  // _exit runs no atexit handlers and flushes no streams; in shared memory either would act on the
  // parent's state.
  _exit(EX_NOEXEC);
}

}  // namespace

pid_t make_exec_child(const std::string &command, const std::string &path, const strvec &argv,
                      const strvec &envp, int pipe_in, int pipe_out, fd_bitmap *fds_to_close) {
  static const exec_child_extras none;
  return make_exec_child(command, path, argv, envp, pipe_in, pipe_out, fds_to_close, none);
}

// Starts a program through vfork and returns its pid, or 0 when this way is ruled out or the child
// failed; the caller then forks instead. It needs a shell without job control or signal traps that
// is not interactive, since the child handles just the simple setup planned here.
pid_t make_exec_child(const std::string &command, const std::string &path, const strvec &argv,
                      const strvec &envp, int pipe_in, int pipe_out, fd_bitmap *fds_to_close,
                      const exec_child_extras &extras) {
  // The sanitizer's run-time does not expect a child sharing its memory.
  if (running_under_sanitizer) return 0;
  if (job_control || interactive_shell || termsigs_initialized || pgrp_pipe[0] >= 0 ||
      pgrp_pipe[1] >= 0)
    return 0;
  for (int i = 1; i < NSIG_MAX; i++)
    if (sigmodes[i] & SIG_TRAPPED) return 0;

  exec_child_args a;
  plan_exec_signals(a.plan);
  a.argv.reserve(argv.size() + 1);
  for (const auto &s : argv) a.argv.push_back(const_cast<char *>(s.c_str()));
  a.argv.push_back(nullptr);
  a.envp.reserve(envp.size() + 2);
  bool underscore_placed = extras.underscore.empty();
  for (const auto &e : envp) {
    // The first "_=" entry is replaced by extras.underscore, and if there is none the string is
    // appended. Together with the closing null this accounts for the two extra places reserved
    // above.
    if (!underscore_placed && e.size() >= 2 && e[0] == '_' && e[1] == '=') {
      a.envp.push_back(const_cast<char *>(extras.underscore.c_str()));
      underscore_placed = true;
    } else {
      a.envp.push_back(const_cast<char *>(e.c_str()));
    }
  }
  if (!underscore_placed) a.envp.push_back(const_cast<char *>(extras.underscore.c_str()));
  a.envp.push_back(nullptr);
  if (fds_to_close)
    for (int i = 0; i < fds_to_close->size; i++)
      if (fds_to_close->bitmap[static_cast<std::size_t>(i)]) a.to_close.push_back(i);
  for (int fd : extras.close_fds) a.to_close.push_back(fd);
  a.redirects.reserve(extras.redirects.size());
  for (const auto &r : extras.redirects)
    a.redirects.push_back({r.file.c_str(), r.flags, r.fd, r.output});
  a.input_fd = default_buffered_input > 0 ? default_buffered_input : -1;
  a.file = path.c_str();
  a.pipe_in = pipe_in;
  a.pipe_out = pipe_out;
  a.mask = top_level_mask;
  sigfillset(&a.all);

  sigset_t set, oset;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // SIGCHLD must stay blocked until the child is recorded or collected by the waitpid below. The
  // handler reaps whichever child has ended and would otherwise take the status first.
  sigprocmask(SIG_BLOCK, &set, &oset);
  making_children();
  if (default_buffered_input != -1) sync_buffered_stream(default_buffered_input);
  zsync_for_fork();

  exec_child_errno = 0;
  pid_t pid = vfork();
  if (pid == 0) exec_child(a);

  // vfork returns in the parent after the child has started its program or exited, so
  // exec_child_errno has its final value here.
  if (pid < 0 || exec_child_errno != 0) {
    // No child, or one that could not run the program: the caller takes the
    // ordinary path, which reports whatever went wrong.
    if (pid > 0) {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) continue;
    }
    exec_child_errno = 0;
    sigprocmask(SIG_SETMASK, &oset, nullptr);
    return 0;
  }

  if (pipeline_pgrp == 0) pipeline_pgrp = shell_pgrp;
  note_new_child(command, pid, 0);
  sigprocmask(SIG_SETMASK, &oset, nullptr);
  return pid;
}

namespace {

void note_new_child(std::string command, pid_t pid, int async_p) {
  add_process(std::move(command), pid);
  if (async_p) last_asynchronous_pid = pid;

  // A pid that is still in the table was reused by the system.
  pipeline_process *old = nullptr;
  int oj = find_job(pid, 0, &old);
  if (oj != NO_JOB) {
    // A dead job goes without saving its status, because the pid now names the new child. In a job
    // still alive only the old record's pid is zeroed, so searches for the pid find the new
    // record.
    if (jobs[oj]->state == JDEAD)
      delete_job(oj, DEL_NOBGPID);
    else if (old)
      old->pid = 0;
  }
  bgp_delete(pid);
  last_made_pid = pid;
  js.total_forked++;
  js.living++;
}

}  // namespace

// ---------------------------------------------------------------- reaping

void sigchld_handler(int) {
  int saved = errno;
  // The count is raised even when reaping is queued. That is how sigchld_queue notices that a
  // child ended meanwhile, and why waitchld then polls instead of blocking. errno is kept for the
  // code that was interrupted.
  sigchld = sigchld + 1;
  if (queue_sigchld == 0) waitchld(-1, 0);
  errno = saved;
}

// The handler walks the job table, which static destruction frees at exit:
// from then on SIGCHLD only counts.
static void quiet_sigchld_at_exit() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  queue_sigchld = 1;
}

void set_sigchld_handler() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(quiet_sigchld_at_exit);
  }
  set_signal_handler(SIGCHLD, sigchld_handler);
}

// Every child that changed is reaped, whichever one the caller waits for.
int waitchld(pid_t, int block) {
  int children_exited = 0;
  bool any_job_changed = false;
  pid_t pid = 0;
  // True in a call from sigchld_handler, where the interrupted code may be in the middle of
  // something, so termination checks, SIGINT handling and job notices are skipped. It is also true
  // for a direct call with block 0 while nothing is queued, as in make_child's retry.
  bool from_handler = queue_sigchld == 0 && !block;

  if (wcontinued < 0) wcontinued = WCONTINUED;

  do {
    // Stops and continues are asked for only in the main shell under job control; elsewhere the
    // wait is for children that end.
    int waitpid_flags = (job_control && subshell_environment == 0) ? (WUNTRACED | wcontinued) : 0;
    if (sigchld || block == 0) waitpid_flags |= WNOHANG;
    if (block == 1 && queue_sigchld == 0 && (waitpid_flags & WNOHANG) == 0) {
      internal_warning("waitchld: turning on WNOHANG to avoid indefinite block");
      waitpid_flags |= WNOHANG;
    }
    if (!from_handler) CHECK_TERMSIG();
    if (wait_intr_flag && wait_signal_received && !from_handler) return children_exited;

    int status = 0;
    pid = waitpid(-1, &status, waitpid_flags);
    if (pid < 0 && errno == EINVAL && (waitpid_flags & WCONTINUED)) {
      wcontinued = 0;
      continue;
    }
    // One counted signal is used up per poll. Signals that arrive close together can merge, so the
    // count may be lower than the number of children; with block 0 the loop goes on until waitpid
    // has none to give.
    if (sigchld > 0 && (waitpid_flags & WNOHANG)) sigchld = sigchld - 1;
    if (pid < 0 && errno == ECHILD) {
      // -1 with errno still ECHILD tells wait_for that there is no child left. If this call has
      // already reaped some, their number is returned instead.
      if (children_exited == 0) return -1;
      break;
    }
    if (!from_handler) CHECK_TERMSIG();
    if (pid < 0 && errno == EINTR && wait_sigint_received) child_caught_sigint = 1;
    // In a do loop continue goes to the condition, and as pid is not positive the loop ends here,
    // whether no child had changed or the wait was interrupted.
    if (pid <= 0) {
      if (pid < 0 && errno == EINTR && wait_intr_flag && wait_signal_received) break;
      continue;
    }

    if (wait_sigint_received && (WIFSIGNALED(status) == 0 || WTERMSIG(status) != SIGINT))
      child_caught_sigint = 1;
    if (wait_sigint_received && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
      child_caught_sigint = 0;

    if (!WIFCONTINUED(status)) {
      children_exited++;
      js.living--;
    }

    int job = NO_JOB;
    // Asking for living records keeps an old finished record with the same pid from being
    // overwritten.
    pipeline_process *child = find_pipeline(pid, 1, &job);
    coproc_pidchk(pid, status);
    // A process substitution's descriptor learns that its child is gone.
    if (int fd = find_procsub_child(pid); fd >= 0 && !WIFCONTINUED(status) && !WIFSTOPPED(status))
      set_procsub_status(fd, pid, process_exit_status(status));
    if (!child) {
      if (WIFEXITED(status) || WIFSIGNALED(status)) js.reaped++;
      continue;
    }
    child->status = status;
    // A stop is stored as PS_DONE too; the stop status beside it is what process_alive uses to
    // tell it from an exit.
    child->running = WIFCONTINUED(status) ? PS_RUNNING : PS_DONE;
    if (child->running == PS_DONE && !WIFSTOPPED(status)) {
      js.total_reaped++;
      if (job != NO_JOB) js.reaped++;
    }
    // A child in a pipeline still being built, or in a process substitution, has no job state to
    // recompute; stop_pipeline works that out later from the records.
    if (job == NO_JOB) continue;

    // Recompute the job's state.
    job_entry *j = jobs[job].get();
    j->flags &= ~J_NOTIFIED;
    bool any_running = false, any_stopped = false, tstop = false;
    for_each_process(j->processes, [&](pipeline_process *p) {
      if (p->running == PS_RUNNING)
        any_running = true;
      else if (WIFSTOPPED(p->status)) {
        any_stopped = true;
        if (WSTOPSIG(p->status) == SIGTSTP) tstop = true;
      }
    });
    // In a pipeline of two, one process stopping while the other runs leaves the job JRUNNING.
    // When the second stops as well it becomes JSTOPPED, one of them continuing brings back
    // JRUNNING, and with both ended it is JDEAD.
    if (any_running && j->state != JSTOPPED) {
      // still running
    } else if (!any_running && any_stopped) {
      if (j->state != JSTOPPED) any_job_changed = true;
      j->state = JSTOPPED;
      j->flags &= ~(J_FOREGROUND | J_NOTIFIED);
      // After a stop by SIGTSTP the enclosing loops are left; otherwise the next iteration would
      // start at once.
      if (job_control && tstop && loop_level) breaking = loop_level;
    } else if (any_running) {
      j->state = JRUNNING;
      any_job_changed = true;
    } else {
      j->state = JDEAD;
      js.dead_jobs++;
      any_job_changed = true;
      if (j->cleanup_hook) {
        job_cleanup_hook h = j->cleanup_hook;
        // Cleared before the call, so the hook runs once even if it leads back to this job.
        j->cleanup_hook = nullptr;
        h(j->cleanup_arg, j);
      }
    }

    // SIGINT came while the shell was waiting. If the foreground child ended in another way, only
    // a trap is run. If the child died of it in a job without job control, the shell acts on the
    // signal now: through its trap, or else through the handler that wait_for had replaced.
    if (j->state == JDEAD && wait_sigint_received && !from_handler) {
      if (interactive_shell == 0 && child_caught_sigint && (j->flags & J_FOREGROUND) &&
          signal_is_trapped(SIGINT)) {
        wait_sigint_received = 0;
        last_command_exit_value = process_exit_status(ring_last(j->processes)->status);
        // The trap may run commands that clean up or compact the table, while j and job are still
        // needed below.
        int o = freeze_jobs_list();
        maybe_call_trap_handler(SIGINT);
        set_jobs_list_frozen(o);
      } else if (child_caught_sigint == 0 && (j->flags & (J_FOREGROUND | J_JOBCONTROL)) == J_FOREGROUND) {
        wait_sigint_received = 0;
        if (signal_is_trapped(SIGINT))
          last_command_exit_value = process_exit_status(ring_last(j->processes)->status);
        int o = freeze_jobs_list();
        int ran = maybe_call_trap_handler(SIGINT);
        set_jobs_list_frozen(o);
        if (ran == 0 && old_sigint_handler != no_saved_handler) {
          SigHandler h = old_sigint_handler;
          old_sigint_handler = no_saved_handler;
          if (h == trap_handler && !signal_is_trapped(SIGINT)) h = trap_to_sighandler(SIGINT);
          set_signal_handler(SIGINT, h);
          if (h == SIG_DFL)
            termsig_handler(SIGINT);
          else if (h != SIG_IGN && h != trap_handler)
            h(SIGINT);
        }
      }
    }

    if (j->state == JSTOPPED)
      last_stopped_job = job;
    else if (j->state == JDEAD && last_stopped_job == job)
      last_stopped_job = NO_JOB;
  } while ((sigchld || block == 0) && pid > 0);

  if (any_job_changed) {
    // The job that stopped last becomes the current one. If it has been resumed or has ended
    // since, reset_current makes the choice.
    if (last_stopped_job != NO_JOB && STOPPED(last_stopped_job))
      set_current_job(last_stopped_job);
    else
      reset_current();
  }

  if (children_exited && (signal_is_trapped(SIGCHLD) || trap_list[SIGCHLD].kind == TRAP_IMPOSSIBLE) &&
      !signal_is_ignored(SIGCHLD)) {
    // In posix mode a finished child also ends an interruptible wait: wait_for sees
    // wait_signal_received and returns 128 plus SIGCHLD.
    if (posixly_correct && wait_intr_flag) {
      queue_sigchld_trap(children_exited);
      wait_signal_received = SIGCHLD;
    } else {
      queue_sigchld_trap(children_exited);
    }
  }

  if (asynchronous_notification && interactive && executing_builtin == 0 && !from_handler)
    notify_of_job_status();

  return children_exited;
}

// ---------------------------------------------------------------- waiting

static void restore_sigint_handler() {
  if (old_sigint_handler != no_saved_handler) {
    set_signal_handler(SIGINT, old_sigint_handler);
    old_sigint_handler = no_saved_handler;
  }
  waiting_for_child = 0;
}

// Puts the saved SIGINT handler back before the shell sends itself SIGINT;
// with none saved the default action, so the signal cannot come back here.
static void resend_sigint(int sig) {
  if (old_sigint_handler == no_saved_handler) set_signal_handler(SIGINT, SIG_DFL);
  restore_sigint_handler();
  kill(getpid(), sig);
}

static void wait_sigint_handler(int sig) {
  // During an interruptible wait a trapped SIGINT is noted as pending and ends the wait with
  // status 130, that is 128 plus 2. An untrapped one is sent to the shell again under the handler
  // that was there before.
  if (wait_intr_flag) {
    last_command_exit_value = 128 + SIGINT;
    if (signal_is_trapped(SIGINT) && !signal_is_ignored(SIGINT)) {
      restore_sigint_handler();
      set_trap_state(SIGINT);
      wait_signal_received = SIGINT;
      return;
    }
    resend_sigint(sig);
    return;
  }
  if (waiting_for_child) {
    // The child's fate decides what the shell does (waitchld).
    wait_sigint_received = 1;
    return;
  }
  last_command_exit_value = 128 + SIGINT;
  resend_sigint(sig);
}

// Waits until the process and the job it belongs to are no longer running, and returns the shell
// status: 127 for a pid without a record, 128 plus the signal when a signal ends the wait. With
// pid -1 a single call of waitchld is enough, and the table is left uncleaned for the caller to
// examine.
int wait_for(pid_t pid, int flags) {
  sigchld_block block;
  wait_sigint_received = child_caught_sigint = 0;
  // A child the reaper has already seen finish is not waited for: the SIGINT
  // handler would come and go with nothing in between (a command
  // substitution's child has mostly exited by the time its output ends).
  bool already_done = false;
  if (pid != -1) {
    pipeline_process *p = find_pipeline(pid, 0, nullptr);
    if (p && p->running != PS_RUNNING) {
      int j = find_job(pid, 0, nullptr);
      already_done = j == NO_JOB || jobs[j]->state != JRUNNING;
    }
  }
  if (!already_done && (job_control == 0 || (subshell_environment & SUBSHELL_COMSUB))) {
    SigHandler old = set_signal_handler(SIGINT, wait_sigint_handler);
    // If this handler is already installed, saving it would lose the one to restore at the end. A
    // SIGINT that was ignored before stays ignored during the wait.
    if (old != wait_sigint_handler) old_sigint_handler = old;
    if (old == SIG_IGN) set_signal_handler(SIGINT, SIG_IGN);
  }
  waiting_for_child = 0;

  int r = last_command_exit_value;
  int job = NO_JOB;
  pipeline_process *child = nullptr;
  CHECK_TERMSIG();

  for (;;) {
    if (pid != -1) {
      child = find_pipeline(pid, 0, nullptr);
      if (!child) {
        give_terminal_to(shell_pgrp, 0);
        internal_warning("wait_for: No record of process %ld", static_cast<long>(pid));
        restore_sigint_handler();
        return 127;
      }
      if (job == NO_JOB) job = find_job(pid, 0, nullptr);
    }
    // The process waited for may finish before others in its pipeline, so the wait goes on while
    // the job as a whole is JRUNNING.
    bool keep = pid == -1 ? true
                          : (child->running == PS_RUNNING || (job != NO_JOB && jobs[job]->state == JRUNNING));
    if (!keep) break;

    // Raised so that a handler run in this window just counts and waitchld alone does the reaping.
    // It is also what allows waitchld to block: with queue_sigchld at 0 it would fall back to
    // polling with a warning.
    queue_sigchld = 1;
    waiting_for_child = 1;
    int rc = waitchld(pid, 1);
    waiting_for_child = 0;
    queue_sigchld = 0;
    // The system has no child left although the record says it is running, so its status can no
    // longer be had. The process is taken as finished with status 0 and the job as dead; otherwise
    // the loop would go on without end.
    if (rc < 0 && errno == ECHILD) {
      if (wait_intr_flag) {
        restore_sigint_handler();
        return -1;
      }
      if (child) {
        child->running = PS_DONE;
        child->status = 0;
      }
      js.living = 0;
      if (job != NO_JOB && jobs[job]->state != JDEAD) {
        jobs[job]->state = JDEAD;
        js.reaped++;
        js.dead_jobs++;
      }
      if (pid == -1) break;
    }
    if (wait_intr_flag && wait_signal_received) {
      restore_sigint_handler();
      return 128 + wait_signal_received;
    }
    CHECK_TERMSIG();
    if (pid == -1) {
      restore_sigint_handler();
      return r;
    }
    if (interrupt_state && (job_control == 0 || (subshell_environment & SUBSHELL_COMSUB)) &&
        !wait_sigint_received)
      break;
  }

  restore_sigint_handler();

  int status_word = 0;
  if (job != NO_JOB) {
    status_word = raw_job_exit_status(job);
    r = job_exit_status(job);
    if (jobs[job]->state == JSTOPPED) {
      pipeline_process *last = ring_last(jobs[job]->processes);
      // job_exit_status gives 0 for a stop, so the value is formed here: a stop by SIGTSTP, which
      // is 20 on Linux, gives 148.
      r = 128 + WSTOPSIG(last->status);
    }
  } else if (child) {
    status_word = child->status;
    r = WIFSTOPPED(child->status) ? 128 + WSTOPSIG(child->status) : process_exit_status(child->status);
  } else {
    r = 0;
  }
  last_command_exit_signal = WIFSIGNALED(status_word) ? WTERMSIG(status_word) : 0;

  // Takes the terminal back after a job that ran under job control or a process outside the job
  // table. Background and asynchronous shells and members of a pipeline do not hold it and must
  // not claim it.
  if ((job == NO_JOB || IS_JOBCONTROL(job)) && (flags & JWAIT_NOTERM) == 0 && running_in_background == 0 &&
      (subshell_environment & (SUBSHELL_ASYNC | SUBSHELL_PIPE)) == 0)
    give_terminal_to(shell_pgrp, 0);

  if (job != NO_JOB) {
    int s = job_signal_status(job);
    if (interactive_shell && subshell_environment == 0) {
      // A program that was killed or stopped may have left the terminal in a changed mode, so the
      // saved settings are put back. After a normal end the settings it left are adopted as the
      // saved ones.
      if (WIFSIGNALED(s) || WIFSTOPPED(s)) {
        set_tty_state();
        if (check_window_size && (job == js.current_job || IS_FOREGROUND(job)))
          get_new_window_size(0, nullptr, nullptr);
      } else {
        get_tty_state();
      }
      // The job had a process group of its own, so a SIGINT from the keyboard did not reach the
      // shell. Inside a loop interrupt_state is raised to end the loop as well; at top level a
      // newline is printed after the interrupted output.
      if (job_control && IS_JOBCONTROL(job) && IS_FOREGROUND(job) && WIFSIGNALED(s) &&
          WTERMSIG(s) == SIGINT) {
        if ((signal_is_trapped(SIGINT) == 0 && (loop_level || (shell_compatibility_level > 32 && executing_list))) ||
            (signal_is_trapped(SIGINT) && loop_level))
          interrupt_state = interrupt_state + 1;
        else {
          putchar('\n');
          fflush(stdout);
        }
      }
    } else if ((subshell_environment & (SUBSHELL_COMSUB | SUBSHELL_PIPE)) && wait_sigint_received &&
               child_caught_sigint == 0 && signal_is_trapped(SIGINT) == 0) {
      // A command substitution or pipeline member whose child died of SIGINT dies of it too, so
      // its own parent sees the same kind of end. The signal is unblocked and set to its default
      // first; otherwise it could be held back or caught.
      if (old_sigint_handler != SIG_IGN) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        set_signal_handler(SIGINT, SIG_DFL);
        kill(getpid(), SIGINT);
      }
    } else if (interactive_shell == 0 && subshell_environment == 0 && IS_FOREGROUND(job)) {
      if (IS_JOBCONTROL(job) && WIFSIGNALED(s) && WTERMSIG(s) == SIGINT) interrupt_state = interrupt_state + 1;
      if (check_window_size && isatty(fileno(stderr))) get_new_window_size(0, nullptr, nullptr);
    }
    // Must come before notify_and_cleanup, which may delete the job together with the statuses
    // copied here.
    if (jobs[job] && jobs[job]->state == JDEAD && IS_FOREGROUND(job)) setjstatus(job);
    notify_and_cleanup();
  }
  return r;
}

int wait_for_single_pid(pid_t pid, int flags) {
  pipeline_process *child;
  int job = NO_JOB;
  {
    sigchld_block b;
    child = find_pipeline(pid, 0, &job);
  }
  if (!child) {
    // The record may be gone while its status is still in the bgpids store. 257 lies outside the
    // range of real statuses and marks an unknown pid; wait_for_background_pids turns it into 127.
    int r = bgp_search(pid);
    if (r >= 0) return r;
    if (flags & JWAIT_PERROR) internal_error("wait: pid %ld is not a child of this shell", static_cast<long>(pid));
    return 257;
  }
  int r;
  do {
    r = wait_for(pid, 0);
    if (wait_intr_flag && wait_signal_received) return r;
  } while ((flags & JWAIT_FORCE) && child && process_alive(child) && find_pipeline(pid, 1, nullptr));
  {
    sigchld_block b;
    job = find_job(pid, 0, nullptr);
    // The caller has the result, so no further report is due, and the flag lets the next cleanup
    // remove the job.
    if (job != NO_JOB && jobs[job]->state == JDEAD) jobs[job]->flags |= J_NOTIFIED;
  }
  if (posixly_correct) {
    cleanup_dead_jobs();
    bgp_delete(pid);
  }
  return r;
}

int wait_for_job(int job, int flags, wait_result *result) {
  int r = 0;
  pid_t pid = -1;
  for (;;) {
    {
      sigchld_block b;
      if (!job_slot_valid(job)) return 127;
      if (jobs[job]->state == JSTOPPED) internal_warning("wait_for_job: job %d is stopped", job + 1);
      pid = find_last_pid(job);
    }
    r = wait_for(pid, 0);
    if (r == -1 && errno == ECHILD) mark_all_jobs_as_dead();
    if (wait_intr_flag && wait_signal_received) break;
    // One wait is enough unless JWAIT_FORCE is given; then a job that merely stopped is waited for
    // again until it is dead or its slot is empty.
    if (!(flags & JWAIT_FORCE) || !job_slot_valid(job) || jobs[job]->state == JDEAD) break;
  }
  {
    sigchld_block b;
    if (job_slot_valid(job) && jobs[job]->state == JDEAD) jobs[job]->flags |= J_NOTIFIED;
  }
  if (result) {
    result->pid = pid;
    result->status = r < 0 ? 127 : r;
  }
  return r;
}

static int report_dead_job(int flags, wait_result *result) {
  for (int i = 0; i < js.slot_count; ++i) {
    if (!jobs[i] || jobs[i]->state != JDEAD || (jobs[i]->flags & J_NOTIFIED)) continue;
    if ((flags & JWAIT_WAITING) && (jobs[i]->flags & J_WAITING) == 0) continue;
    int status = job_exit_status(i);
    if (result) {
      result->pid = find_last_pid(i);
      result->status = status;
    }
    // The pid and status are copied out before this point, because delete_job frees the entry they
    // came from.
    notify_of_job_status();
    delete_job(i, 0);
    coproc_reap();
    return status;
  }
  // -2 stands for no finished job to report, since wait_for_any_job uses -1 when there is nothing
  // left to wait for.
  return -2;
}

int wait_for_any_job(int flags, wait_result *result) {
  if (jobs_list_frozen) return -1;
  {
    sigchld_block b;
    int r = report_dead_job(flags, result);
    if (r != -2) return r;
  }
  for (;;) {
    bool any = false;
    {
      sigchld_block b;
      for (int i = 0; i < js.slot_count; ++i)
        if (jobs[i] && jobs[i]->state == JRUNNING && (jobs[i]->flags & J_FOREGROUND) == 0) any = true;
    }
    if (!any) return -1;
    CHECK_TERMSIG();
    if (wait_intr_flag && wait_signal_received) return 128 + wait_signal_received;
    // With pid -1 wait_for returns without cleaning up the table, so a job that has just ended is
    // still there for report_dead_job.
    int r = wait_for(-1, 0);
    if (r == -1 && errno == ECHILD) mark_all_jobs_as_dead();
    if (wait_intr_flag && wait_signal_received) return 128 + wait_signal_received;
    sigchld_block b;
    r = report_dead_job(flags, result);
    if (r != -2) return r;
  }
}

int wait_for_background_pids(wait_result *result) {
  int njobs = 0;
  for (;;) {
    pid_t pid = -1;
    {
      sigchld_block b;
      // Each round scans from slot 0 again, since a wait can mark or remove jobs. Jobs that ended
      // during an earlier wait are no longer JRUNNING and need no wait of their own.
      for (int i = 0; i < js.slot_count; ++i) {
        if (!jobs[i]) continue;
        if (jobs[i]->state == JSTOPPED)
          internal_warning("job %d[%d] stopped", i + 1, static_cast<int>(find_last_pid(i)));
        if (jobs[i]->state == JRUNNING && (jobs[i]->flags & J_FOREGROUND) == 0) {
          pid = find_last_pid(i);
          break;
        }
      }
    }
    if (pid == -1) break;
    int r = wait_for_single_pid(pid, JWAIT_PERROR);
    if (result) {
      result->pid = pid;
      result->status = (r < 0 || r > 256) ? 127 : r;
    }
    if (r == -1 && errno == ECHILD) mark_all_jobs_as_dead();
    ++njobs;
    if (wait_intr_flag && wait_signal_received) return njobs;
  }
  procsub_waitall();
  // Once the background jobs have been waited for, the dead ones are dropped and the remembered
  // statuses cleared, so a later wait for one of those pids finds nothing in the store.
  mark_dead_jobs_as_notified(1);
  cleanup_dead_jobs();
  bgp_clear();
  return njobs;
}

void wait_sigint_cleanup() {
  // Needed when control jumps out of wait_for past its own resets. With queue_sigchld still
  // raised, the handler would go on counting signals and reap nothing.
  queue_sigchld = 0;
  waiting_for_child = 0;
  restore_sigint_handler();
}

void mark_all_jobs_as_dead() {
  sigchld_block b;
  for (int i = 0; i < js.slot_count; ++i)
    if (jobs[i] && jobs[i]->state != JDEAD) {
      jobs[i]->state = JDEAD;
      js.dead_jobs++;
    }
}

// ---------------------------------------------------------------- resuming and signalling

int start_job(int job, int foreground) {
  sigchld_block b;
  job_entry *j = job_at(job);
  if (!j) return -1;
  if ((subshell_environment & SUBSHELL_COMSUB) && pipeline_pgrp == shell_pgrp) {
    internal_error("%s: no current jobs", this_command_name.c_str());
    return -1;
  }
  if (j->state == JDEAD) {
    internal_error("%s: job has terminated", this_command_name.c_str());
    return -1;
  }
  bool already_running = j->state == JRUNNING;
  if (!foreground && already_running) {
    internal_error("%s: job %d already in background", this_command_name.c_str(), job + 1);
    return 0;
  }
  j->flags &= ~J_NOTIFIED;
  if (foreground) {
    set_current_job(job);
    j->flags |= J_FOREGROUND;
  }

  if (!foreground) {
    const char *mark = posixly_correct ? " " : (job == js.current_job ? "+ " : (job == js.previous_job ? "- " : " "));
    printf("[%d]%s", job + 1, mark);
  }
  pipeline_process *first = j->processes;
  for_each_process(first, [&](pipeline_process *p) {
    fputs(p->command.c_str(), stdout);
    if (p->next != first) fputs(" | ", stdout);
  });
  if (!foreground) fputs(" &", stdout);
  std::string cwd = current_working_directory();
  if (cwd != j->working_dir) printf("\t(wd: %s)", polite_directory_format(j->working_dir).c_str());
  putchar('\n');
  fflush(stdout);

  if (!already_running) set_job_running(job);
  struct termios save{};
  if (foreground) {
    get_tty_state();
    // Kept in a local copy, because waiting for the job may replace shell_tty_info with the
    // settings the program left behind.
    save = shell_tty_info;
    if (job_control) give_terminal_to(j->pgrp, 0);
  } else {
    j->flags &= ~J_FOREGROUND;
  }
  // The terminal has been handed over by now. A job resumed earlier could read it from the
  // background and be stopped again by SIGTTIN.
  if (!already_running) {
    j->flags |= J_NOTIFIED;
    killpg(j->pgrp, SIGCONT);
  }
  if (foreground) {
    pid_t pid = find_last_pid(job);
    // Lifts the block for the length of the wait; the destructor of b later puts back the mask
    // that was in force before the call.
    sigprocmask(SIG_SETMASK, &top_level_mask, nullptr);
    int st = wait_for(pid, 0);
    shell_tty_info = save;
    set_tty_state();
    return st;
  }
  reset_current();
  return 0;
}

int kill_pid(pid_t pid, int sig, int group) {
  // A value below -1 names a process group. 0 and -1 keep the meaning the system's kill gives
  // them, unless group is set.
  bool negative = pid < -1;
  if (negative) {
    pid = -pid;
    group = 1;
  }
  if (!group) return kill(pid, sig);
  sigchld_block b;
  pipeline_process *p = nullptr;
  int job = find_job(pid, 0, &p);
  if (job == NO_JOB) return killpg(pid, sig);
  job_entry *j = jobs[job].get();
  j->flags &= ~J_NOTIFIED;
  int result = 0;
  if (negative && j->pgrp == shell_pgrp) {
    result = killpg(pid, sig);
  } else if (j->pgrp == shell_pgrp) {
    // The job shares the shell's process group, so killpg would signal the shell as well. Its
    // living processes are signalled one at a time instead.
    for_each_process(j->processes, [&](pipeline_process *q) {
      if (!process_alive(q)) return;
      kill(q->pid, sig);
      if (WIFSTOPPED(q->status) && q->running == PS_DONE && (sig == SIGTERM || sig == SIGHUP))
        kill(q->pid, SIGCONT);
    });
  } else {
    result = killpg(j->pgrp, sig);
    if (j->state == JSTOPPED) {
      // A stopped process does not act on SIGTERM or SIGHUP until it is continued, so SIGCONT
      // follows.
      if (sig == SIGTERM || sig == SIGHUP) killpg(j->pgrp, SIGCONT);
      if (sig == SIGCONT) {
        set_job_running(job);
        j->flags &= ~J_FOREGROUND;
        j->flags |= J_NOTIFIED;
      }
    }
  }
  return result;
}

void terminate_current_pipeline() {
  if (pipeline_pgrp && pipeline_pgrp != shell_pgrp) {
    killpg(pipeline_pgrp, SIGTERM);
    killpg(pipeline_pgrp, SIGCONT);
  }
}

void terminate_stopped_jobs() {
  for (int i = 0; i < js.slot_count; ++i)
    if (jobs[i] && jobs[i]->state == JSTOPPED) {
      killpg(jobs[i]->pgrp, SIGTERM);
      killpg(jobs[i]->pgrp, SIGCONT);
    }
}

void hangup_all_jobs() {
  for (int i = 0; i < js.slot_count; ++i)
    if (jobs[i] && (jobs[i]->flags & J_NOHUP) == 0) {
      // A job in the shell's own group gets no SIGHUP from here, since signalling that group would
      // hit the shell too.
      if (jobs[i]->pgrp > 0 && jobs[i]->pgrp != shell_pgrp) killpg(jobs[i]->pgrp, SIGHUP);
      if (jobs[i]->state == JSTOPPED && jobs[i]->pgrp > 0) killpg(jobs[i]->pgrp, SIGCONT);
    }
}

void kill_current_pipeline() {
  // With the flag cleared, start_pipeline drops the ring and begins afresh. This sends no signal;
  // make_child calls terminate_current_pipeline first for that.
  stop_making_children();
  start_pipeline();
}

// ---------------------------------------------------------------- terminal

int give_terminal_to(pid_t pgrp, int force) {
  if ((job_control == 0 && !force) || shell_tty < 0) return 0;
  sigset_t set, oset;
  sigemptyset(&set);
  // tcsetpgrp called from a background group raises SIGTTOU, which would stop the shell. While the
  // signal is blocked the call goes through.
  sigaddset(&set, SIGTTOU);
  sigaddset(&set, SIGTTIN);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCHLD);
  sigprocmask(SIG_BLOCK, &set, &oset);
  int r = 0;
  if (tcsetpgrp(shell_tty, pgrp) < 0) {
    // Kept across sigprocmask, because callers report the reason tcsetpgrp failed.
    int e = errno;
    r = -1;
    sigprocmask(SIG_SETMASK, &oset, nullptr);
    errno = e;
    return r;
  }
  terminal_pgrp = pgrp;
  sigprocmask(SIG_SETMASK, &oset, nullptr);
  return r;
}

int get_tty_state() {
  // Standard error stands in when the shell has no terminal descriptor of its own. If that is not
  // a terminal there is nothing to do, and the call counts as success.
  int fd = shell_tty >= 0 ? shell_tty : fileno(stderr);
  if (fd < 0 || !isatty(fd)) return 0;
  if (tcgetattr(fd, &shell_tty_info) < 0) return -1;
  return 0;
}

int set_tty_state() {
  int fd = shell_tty >= 0 ? shell_tty : fileno(stderr);
  if (fd < 0 || !isatty(fd)) return 0;
  if (tcsetattr(fd, TCSADRAIN, &shell_tty_info) < 0) {
    if (interactive) sys_error("[%ld: %d (%d)] tcsetattr", static_cast<long>(getpid()), shell_tty, fd);
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------- job-control signals

static bool originals_fetched = false;

void get_original_tty_job_signals() {
  // The dispositions are read once: after the shell has installed its own, another look would find
  // those instead of the ones it was started with.
  if (originals_fetched) return;
  originals_fetched = true;
  if (interactive_shell) {
    original_tstp = original_ttin = original_ttou = SIG_DFL;
    return;
  }
  auto fetch = [](int sig) {
    struct sigaction sa;
    if (sigaction(sig, nullptr, &sa) != 0) return SIG_DFL;
    learn_signal_disposition(sig, sa);
    SigHandler h = sa.sa_handler;
    if (h == SIG_IGN) set_signal_hard_ignored(sig);
    return h;
  };
  original_tstp = fetch(SIGTSTP);
  original_ttin = fetch(SIGTTIN);
  original_ttou = fetch(SIGTTOU);
}

void ignore_tty_job_signals() {
  set_signal_handler(SIGTSTP, SIG_IGN);
  set_signal_handler(SIGTTIN, SIG_IGN);
  set_signal_handler(SIGTTOU, SIG_IGN);
}

void default_tty_job_signals() {
  auto one = [](int sig, SigHandler orig) {
    // A signal that was ignored when the shell started stays ignored in children, unless it is
    // trapped; otherwise it goes back to the default.
    if (!signal_is_trapped(sig) && orig == SIG_IGN)
      set_signal_handler(sig, SIG_IGN);
    else
      set_signal_handler(sig, SIG_DFL);
  };
  one(SIGTSTP, original_tstp);
  one(SIGTTIN, original_ttin);
  one(SIGTTOU, original_ttou);
}

static void sigcont_sighandler(int);

static void sigstop_sighandler(int sig) {
  // Puts the earlier dispositions back so that the signal sent again at the end can stop the
  // shell, and arranges for SIGCONT to install these handlers once more.
  set_signal_handler(SIGTSTP, old_tstp);
  set_signal_handler(SIGTTOU, old_ttou);
  set_signal_handler(SIGTTIN, old_ttin);
  old_cont = set_signal_handler(SIGCONT, sigcont_sighandler);
  give_terminal_to(shell_pgrp, 0);
  kill(getpid(), sig);
}

static void sigcont_sighandler(int) {
  // Installs the stop handlers again after the shell was resumed, then restores the earlier
  // SIGCONT disposition and passes the signal on to it.
  initialize_job_signals();
  set_signal_handler(SIGCONT, old_cont);
  kill(getpid(), SIGCONT);
}

void initialize_job_signals() {
  if (interactive) {
    set_signal_handler(SIGINT, sigint_sighandler);
    set_signal_handler(SIGTSTP, SIG_IGN);
    set_signal_handler(SIGTTOU, SIG_IGN);
    set_signal_handler(SIGTTIN, SIG_IGN);
  } else if (job_control) {
    old_tstp = set_signal_handler(SIGTSTP, sigstop_sighandler);
    old_ttin = set_signal_handler(SIGTTIN, sigstop_sighandler);
    old_ttou = set_signal_handler(SIGTTOU, sigstop_sighandler);
  }
}

// ---------------------------------------------------------------- job control on and off

int initialize_job_control(int force) {
  shell_pgrp = getpgrp();
  if (shell_pgrp == -1) {
    sys_error("initialize_job_control: getpgrp failed");
    exit(1);
  }

  if (interactive == 0 && force == 0) {
    job_control = 0;
    original_pgrp = -1;
    shell_tty = fileno(stderr);
    terminal_pgrp = tcgetpgrp(shell_tty);
  } else {
    shell_tty = -1;
    if (forced_interactive && isatty(fileno(stderr)) == 0)
      shell_tty = open("/dev/tty", O_RDWR | O_NONBLOCK);
    if (shell_tty == -1) shell_tty = dup(fileno(stderr));
    if (shell_tty != -1) shell_tty = move_to_high_fd(shell_tty, 1, -1);

    if (shell_pgrp == 0) {
      shell_pgrp = getpid();
      setpgid(0, shell_pgrp);
      if (shell_tty != -1) tcsetpgrp(shell_tty, shell_pgrp);
    }

    bool bailed = false;
    int tries = 0;
    // A shell started in the background sends its own group SIGTTIN with the default action and so
    // stops until it is brought to the foreground; once resumed it checks again. After the
    // nineteenth attempt it gives up job control.
    while ((terminal_pgrp = tcgetpgrp(shell_tty)) != -1) {
      if (shell_pgrp == terminal_pgrp) break;
      CHECK_TERMSIG();
      SigHandler ottin = set_signal_handler(SIGTTIN, SIG_DFL);
      kill(0, SIGTTIN);
      set_signal_handler(SIGTTIN, ottin);
      if (++tries > 18) {
        sys_error("initialize_job_control: no job control in background");
        job_control = 0;
        original_pgrp = terminal_pgrp;
        bailed = true;
        break;
      }
    }

    if (!bailed) {
      if (terminal_pgrp == -1) errno = errno ? errno : ENOTTY;
      original_pgrp = shell_pgrp;
      shell_pgrp = getpid();
      if (original_pgrp != shell_pgrp && setpgid(0, shell_pgrp) < 0) {
        sys_error("initialize_job_control: setpgid");
        shell_pgrp = original_pgrp;
      }
      // Must be set before the call below, because give_terminal_to does nothing while job_control
      // is 0 and force is not given.
      job_control = 1;
      if (shell_pgrp != original_pgrp && shell_pgrp != terminal_pgrp) {
        if (give_terminal_to(shell_pgrp, 0) < 0) {
          int e = errno;
          // Without the terminal a group of its own is of no use to the shell, so it goes back to
          // the old group and runs without job control.
          setpgid(0, original_pgrp);
          shell_pgrp = original_pgrp;
          errno = e;
          sys_error("cannot set terminal process group (%d)", static_cast<int>(shell_pgrp));
          job_control = 0;
        }
      }
      if (job_control) {
        // Asks the terminal which group it has now, which also covers the case in which no
        // handover was tried above.
        pid_t t = tcgetpgrp(shell_tty);
        if (t == -1 || t != shell_pgrp) {
          sys_error("cannot set terminal process group (%d)", static_cast<int>(t));
          job_control = 0;
        }
      }
      if (job_control == 0) internal_error("no job control in this shell");
    }
  }

  running_in_background = terminal_pgrp != shell_pgrp;
  if (shell_tty != fileno(stderr) && shell_tty >= 0) fcntl(shell_tty, F_SETFD, FD_CLOEXEC);
  set_sigchld_handler();
  change_flag('m', job_control ? '-' : '+');
  if (interactive) get_tty_state();
  set_maxchild(0);
  return job_control;
}

void restart_job_control() {
  if (shell_tty != -1) close(shell_tty);
  initialize_job_control(0);
}

int set_job_control(int on) {
  int old = job_control;
  job_control = on;
  if (terminal_pgrp == -1 && shell_tty >= 0) terminal_pgrp = tcgetpgrp(shell_tty);
  if (on) {
    shell_pgrp = getpgrp();
    // Without job control pipeline_pgrp holds the shell's own group. Zero makes the next pipeline
    // found a new one.
    pipeline_pgrp = 0;
  }
  running_in_background = terminal_pgrp != shell_pgrp;
  return old;
}

void without_job_control() {
  stop_making_children();
  // With job control still on, this opens a new pgrp pipe, hence the close that follows. The
  // setting is turned off last.
  start_pipeline();
  close_pgrp_pipe();
  delete_all_jobs(0);
  set_job_control(0);
}

void end_job_control() {
  if (job_control) terminate_stopped_jobs();
  // The terminal is given back by force, because job_control may be off by now. In a shell set up
  // without job control original_pgrp is -1 and both steps are skipped.
  if (original_pgrp >= 0 && terminal_pgrp != original_pgrp) give_terminal_to(original_pgrp, 1);
  if (original_pgrp >= 0 && setpgid(0, original_pgrp) == 0) shell_pgrp = original_pgrp;
}

void set_maxchild(long n) {
  static long lmaxchild = -1;
  if (lmaxchild < 0) {
    errno = 0;
    long m = sysconf(_SC_CHILD_MAX);
    // sysconf returns -1 both when there is no limit and on failure; errno left at 0 means no
    // limit.
    if (m < 0) m = errno == 0 ? 32768 : 4096;
    lmaxchild = m;
  }
  // n can raise the value above the system's figure but not lower it, and 32768 is the ceiling:
  // with a limit of 4096, 0 gives 4096, 5000 stays 5000 and 50000 gives 32768.
  if (n < lmaxchild) n = lmaxchild;
  if (n > 32768) n = 32768;
  js.child_max = n;
}

// ---------------------------------------------------------------- process-group pipe

void save_pgrp_pipe(int *save, int clear) {
  save[0] = pgrp_pipe[0];
  save[1] = pgrp_pipe[1];
  // With clear set the descriptors belong to the saved copy alone, so a pipeline built in between
  // does not close them.
  if (clear) pgrp_pipe[0] = pgrp_pipe[1] = -1;
}

void restore_pgrp_pipe(const int *save) {
  // The present pair is overwritten, not closed; close or clear it first, or its descriptors stay
  // open.
  pgrp_pipe[0] = save[0];
  pgrp_pipe[1] = save[1];
}

void close_pgrp_pipe() {
  // Every child calls this; a pipe already closed is left unwritten (the
  // page would otherwise be copied in each child).
  if (pgrp_pipe[0] >= 0) {
    close(pgrp_pipe[0]);
    pgrp_pipe[0] = -1;
  }
  if (pgrp_pipe[1] >= 0) {
    close(pgrp_pipe[1]);
    pgrp_pipe[1] = -1;
  }
}
