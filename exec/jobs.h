// The job table and the children of the shell: making children, reaping
// them, waiting for them, process groups and the controlling terminal.
//
// Every read-modify-write of the table (jobs, js, the_pipeline, the saved
// pipelines, bgpids, procsubs) happens with SIGCHLD blocked or with
// queue_sigchld raised, because the SIGCHLD handler reaps children and
// updates the same records.  Use sigchld_block (below) for that.
#pragma once

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>
#include <termios.h>

#include "core/support/strvec.h"

struct command_node;
struct fd_bitmap;

// ---------------------------------------------------------------- records

// One child process.  The processes of a job (and the pipeline under
// construction) form a circular list through `next`, first process first.
// The ring owns its records; discard_pipeline frees one.
struct pipeline_process {
  pipeline_process *next = nullptr;
  int pid = 0;
  int status = 0;        // wait status (appended processes: exit status << 8)
  int running = 0;       // PS_RUNNING or PS_DONE
  std::string command;   // text shown in listings
};

enum process_state : int { PS_DONE = 0, PS_RUNNING = 1 };

// job_entry::state
enum job_state : int { JNONE = -1, JRUNNING = 1, JSTOPPED = 2, JDEAD = 4 };

// job_entry::flags
enum job_flags : int {
  J_FOREGROUND = 0x1,   // the job runs in the foreground
  J_NOTIFIED = 0x2,     // the user has been told of its current state
  J_JOBCONTROL = 0x4,   // started under job control
  J_NOHUP = 0x8,        // no SIGHUP at exit (disown -h)
  J_ASYNC = 0x20,       // asynchronous
  J_PIPEFAIL = 0x40,    // pipefail was on when it was made
  J_WAITING = 0x80      // candidate for wait -n
};

// Results of job lookups (get_job_spec and friends).
enum : int { NO_JOB = -1, DUP_JOB = -2 };

struct job_entry;
using job_cleanup_hook = void (*)(void *arg, job_entry *job);

// One job.  Owns its process ring and its deferred command.
struct job_entry {
  std::string working_dir;
  pipeline_process *processes = nullptr;  // first process of the ring
  int pgrp = 0;
  int state = JRUNNING;
  int flags = 0;
  command_node *deferred_command = nullptr;
  job_cleanup_hook cleanup_hook = nullptr;
  void *cleanup_arg = nullptr;

  job_entry() = default;
  job_entry(const job_entry &) = delete;
  job_entry &operator=(const job_entry &) = delete;
  ~job_entry();
};

struct job_stats {
  long child_max = -1;   // statuses to keep; -1 until set_maxchild
  int living = 0;        // children running or stopped
  int reaped = 0;        // dead children still in jobs
  int in_jobs = 0;       // children in jobs
  int total_forked = 0;
  int total_reaped = 0;
  int slot_count = 0;    // size of jobs
  int last_slot = 0;     // index of the newest job
  int first_slot = 0;    // index of the oldest job
  int job_count = 0;     // non-null slots
  int dead_jobs = 0;
  int current_job = -1;
  int previous_job = -1;
  job_entry *last_made_job = nullptr;
  job_entry *last_async_job = nullptr;
};

extern job_stats js;
extern const job_stats zerojs;
// The table: js.slot_count slots, null for a free one.  Job number = index + 1.
extern std::vector<std::unique_ptr<job_entry>> jobs;

// The pipeline under construction.
extern pipeline_process *the_pipeline;
extern int already_making_children;
extern pid_t last_made_pid;
extern pid_t last_asynchronous_pid;

// Statuses of asynchronous children whose jobs were removed.
struct pidstat_entry {
  int bucket_next = -1;
  int bucket_prev = -1;
  pid_t pid = -1;        // -1: free
  short status = 0;      // exit status as process_exit_status gives it
};
struct bgpid_store {
  std::vector<pidstat_entry> storage;
  int head = 0;
  int allocated = 0;
  int count = 0;
};
extern bgpid_store bgpids;
constexpr int PIDSTAT_TABLE_SIZE = 4096;

// Process-substitution children (a plain list, not a ring).
struct procsub_chain {
  pipeline_process *first = nullptr;
  pipeline_process *last = nullptr;
  int count = 0;
};
extern procsub_chain procsubs;
// The newest process-substitution child (defined with process substitution).
extern pipeline_process *last_procsub_child;

extern int jobs_list_frozen;
extern volatile sig_atomic_t queue_sigchld;
extern volatile sig_atomic_t sigchld;

// Process groups and the terminal.
extern int job_control;
extern pid_t shell_pgrp;
extern pid_t pipeline_pgrp;
extern pid_t terminal_pgrp;
extern pid_t original_pgrp;
extern int running_in_background;
extern int shell_tty;
extern struct termios shell_tty_info;
extern int check_window_size;
extern int pgrp_pipe[2];

extern int waiting_for_child;
extern int last_command_exit_signal;

// The wait builtin's interruption state (defined by the wait builtin).
// There is no long jump: the waits
// below return early when wait_intr_flag and wait_signal_received are both
// set, and the wait builtin checks wait_signal_received after every call.
extern int wait_intr_flag;
extern volatile sig_atomic_t wait_signal_received;

// Filled for the wait builtin.
struct wait_result {
  pid_t pid = -1;
  int status = 0;
};

// Flags of make_child.
enum : int { FORK_ASYNC = 0x1, FORK_NOTERM = 0x4 };
// Flags of wait_for.
enum : int { JWAIT_NOTERM = 0x100 };
// Flags of the single-pid and job waits.
enum : int { JWAIT_PERROR = 0x1, JWAIT_FORCE = 0x2, JWAIT_WAITING = 0x8 };

// Listing formats of pretty_print_job.
enum : int {
  JLIST_STANDARD = 0,
  JLIST_LONG = 1,
  JLIST_PID_ONLY = 2,
  JLIST_CHANGED_ONLY = 3,
  JLIST_NONINTERACTIVE = 4
};

// delete_job flags.
enum : int { DEL_WARNSTOPPED = 0x1, DEL_NOBGPID = 0x2 };

// Blocks SIGCHLD for the lifetime of the guard, restoring the previous mask.
class sigchld_block {
 public:
  sigchld_block();
  ~sigchld_block();
  sigchld_block(const sigchld_block &) = delete;
  sigchld_block &operator=(const sigchld_block &) = delete;

 private:
  sigset_t old_;
};

// ---------------------------------------------------------------- building

// Discards an unfinished pipeline and readies the process-group pipe.
void start_pipeline();
// Starts a pipeline the first time children are made for one command.
void making_children();
void stop_making_children();
// Turns the_pipeline into a job; returns its index, or current_job when
// there was no pipeline.  Takes ownership of deferred (may be null).
int stop_pipeline(int async, command_node *deferred);
// Appends a finished process (lastpipe) to job's ring.
void append_process(const std::string &name, pid_t pid, int status, int job);
// Pushes the_pipeline (around traps and process substitution); with clear
// the_pipeline starts empty.
void save_pipeline(int clear);
// Pops the saved pipeline; returns the one it replaced (caller owns it, free
// with discard_pipeline) or null with discard nonzero.
pipeline_process *restore_pipeline(int discard);
// Detaches and frees the_pipeline.
void cleanup_the_pipeline();
// Frees every record of a ring; returns how many.
int discard_pipeline(pipeline_process *chain);

// ---------------------------------------------------------------- queries

// The process record of pid (not owned by the caller); job receives the job
// index or -1 when non-null.
pipeline_process *find_pipeline(pid_t pid, int alive_only, int *job);
// Index of the first job holding pid (NO_JOB when none); procp, when
// non-null, receives its process record.  alive_only: running or stopped only.
int find_job(pid_t pid, int alive_only, pipeline_process **procp);
pipeline_process *find_pid_in_pipeline(pid_t pid, pipeline_process *pipeline, int alive_only);
// find_job(pid, 0, procp), with SIGCHLD blocked when block is nonzero.
int get_job_by_pid(pid_t pid, int block, pipeline_process **procp);
int processes_in_job(int job);
// The pid of the job's last process, -1 for an empty slot.
pid_t find_last_pid(int job);
// 128+signal when killed, 0 when stopped, else the exit status.
int process_exit_status(int status);
// The wait status that stands for the job: the last process's, or under
// pipefail the last nonzero one.
int raw_job_exit_status(int job);
int job_exit_status(int job);
int job_exit_signal(int job);
// The signal that killed the job (0 none); the first killed-or-stopped
// process's status, else the last one's.
int job_signal_status(int job);
// Jobs that are not dead.
int count_all_jobs();
// PWD, the remembered directory under set -P, getcwd, or "<unknown>".
std::string current_working_directory();

// Job-state helpers for the builtins.
inline bool job_slot_valid(int j) {
  return j >= 0 && j < js.slot_count && j < static_cast<int>(jobs.size()) && jobs[j] != nullptr;
}
inline int JOBSTATE(int j) { return job_slot_valid(j) ? jobs[j]->state : JNONE; }
inline bool STOPPED(int j) { return JOBSTATE(j) == JSTOPPED; }
inline bool RUNNING(int j) { return JOBSTATE(j) == JRUNNING; }
inline bool DEADJOB(int j) { return JOBSTATE(j) == JDEAD; }
inline bool IS_FOREGROUND(int j) { return job_slot_valid(j) && (jobs[j]->flags & J_FOREGROUND); }
inline bool IS_NOTIFIED(int j) { return job_slot_valid(j) && (jobs[j]->flags & J_NOTIFIED); }
inline bool IS_JOBCONTROL(int j) { return job_slot_valid(j) && (jobs[j]->flags & J_JOBCONTROL); }
inline bool IS_ASYNC(int j) { return job_slot_valid(j) && (jobs[j]->flags & J_ASYNC); }

// ---------------------------------------------------------------- changes

void set_job_running(int job);
void nohup_job(int job);
void nohup_all_jobs(int running_only);
// Frees a job (DEL_* flags); an asynchronous job leaves its last status in
// the background-pid store.  Nothing while the list is frozen.
void delete_job(int job, int dflags);
// Every job (or only the running ones), with the stopped-job warning; the
// whole table and the background-pid store without running_only.
void delete_all_jobs(int running_only);
// Deletes dead jobs the user has been told about.
void cleanup_dead_jobs();
// Marks the oldest dead jobs notified beyond child_max, then cleans up.
void reap_dead_jobs();
// force: every dead job (a script's $! job excepted); else only enough of
// the oldest to keep child_max dead processes.
void mark_dead_jobs_as_notified(int force);
// While frozen nothing is deleted.  Returns the previous value.
int freeze_jobs_list();
void unfreeze_jobs_list();
void set_jobs_list_frozen(int value);
// The + and - jobs.
void set_current_job(int job);
void reset_current();
// Highest index below job whose state is state, or NO_JOB.
int most_recent_job_in_state(int job, int state);
// js back to its start image (a child shell that runs a script).
void init_job_stats();
// Sets PIPESTATUS from the job's processes.
void setjstatus(int job);

// Background pids.
// Records pid's exit status; the oldest entry goes when the store is full.
void bgp_add(pid_t pid, int status);
// 1 when pid was stored (and is now removed), else 0.
int bgp_delete(pid_t pid);
void bgp_clear();
int bgp_getindex();
void pshash_delindex(int slot);
// The stored status of pid, or -1 when it is not stored.
int bgp_search(pid_t pid);

// Process-substitution children.
void procsub_add(pipeline_process *p);   // takes ownership
pipeline_process *procsub_search(pid_t pid);
// Finished children move to the background-pid store.
void procsub_prune();
void procsub_clear();
// The child's exit status (waiting while it runs), -1 when unknown.
int procsub_waitpid(pid_t pid);
void procsub_waitall();

// ---------------------------------------------------------------- listings

// Writes a job in a JLIST_* format and marks it notified.
void pretty_print_job(int job, int format, FILE *stream);
void print_job(job_entry *job, int format, int state, int job_index);
void list_one_job(job_entry *job, int format, int ignore, int job_index);
void list_stopped_jobs(int format);
void list_running_jobs(int format);
void list_all_jobs(int format);
// Tells the user (standard error) about jobs that changed state.
void notify_of_job_status();
void notify_and_cleanup();
// "[N] PID" on standard error.
void describe_pid(pid_t pid);

// ---------------------------------------------------------------- children

// Writes out what standard output and standard error hold (before a fork,
// so that no child repeats it).  A stream with nothing buffered is left
// alone: flushing it would still write its lock and position, two pages a
// forking loop would otherwise fault in again at every pass.
void flush_std_streams();

// Forks.  Returns the child's pid in the parent and 0 in the child; takes
// the command text for the process record (may be empty).  A failed fork
// reports "fork", sets $? to 126 and throws to the top level.
pid_t make_child(std::string command, int flags);
// Starts the program at path in a child made with vfork that does nothing
// but set up its signals, the pipe ends and the descriptors to close, and
// exec: what make_child plus the disk-command child would do for a shell
// without job control or signal traps.  Returns the child's pid (recorded
// like make_child's), or 0 when this path does not apply or the program
// could not be started; the caller then takes the ordinary path.
pid_t make_exec_child(const std::string &command, const std::string &path, const strvec &argv,
                      const strvec &envp, int pipe_in, int pipe_out, fd_bitmap *fds_to_close);

// A file redirection a make_exec_child child makes after the pipe ends: the
// file opened with flags (mode 0666) becomes descriptor fd.  Only a regular
// file or a character device is opened (or, for output, a missing file,
// which the open creates); anything else (a FIFO could block the child
// while the parent waits for it) makes the child give up.
struct exec_file_redirect {
  std::string file;
  int flags = 0;
  int fd = 0;
  bool output = false;
};

// What a pipeline element's child does beyond make_exec_child's lone
// program: file redirections, more descriptors to close, and the value of
// `_' in the program's environment (replacing the first "_=" entry of envp,
// or added at its end).
struct exec_child_extras {
  std::vector<exec_file_redirect> redirects;
  std::vector<int> close_fds;
  std::string underscore;  // "_=path"
};
pid_t make_exec_child(const std::string &command, const std::string &path, const strvec &argv,
                      const strvec &envp, int pipe_in, int pipe_out, fd_bitmap *fds_to_close,
                      const exec_child_extras &extras);

void sigchld_handler(int sig);
void set_sigchld_handler();
// Reaps children; returns how many exited (not merely continued), or -1 when
// there are no children at all.
int waitchld(pid_t wpid, int block);
// Waits for pid (-1: any child) and returns its exit status (128+n when
// killed or stopped by signal n); 127 for an unknown pid.
int wait_for(pid_t pid, int flags);
// Back ends of the wait builtin.  257: pid is not a child.
int wait_for_single_pid(pid_t pid, int flags);
// The job's status; result gets its last pid and the status (127 if none).
int wait_for_job(int job, int flags, wait_result *result);
// -1 when no background job exists.
int wait_for_any_job(int flags, wait_result *result);
// Waits for every background job and process substitution; the number of
// jobs waited for.
int wait_for_background_pids(wait_result *result);
void wait_sigint_cleanup();
void mark_all_jobs_as_dead();

// Resumes a job in the foreground (returns its status) or the background
// (returns 0); -1 after an error message.
int start_job(int job, int foreground);
// kill(2), or the job's group with group nonzero (a pid below -1 is a
// group too); the system call's result.
int kill_pid(pid_t pid, int sig, int group);
void terminate_current_pipeline();
void terminate_stopped_jobs();
void hangup_all_jobs();
void kill_current_pipeline();

// Makes pgrp the terminal's foreground group (only under job control
// unless forced); 0, or -1 with errno.
int give_terminal_to(pid_t pgrp, int force);
// Save and restore shell_tty_info; 0 or -1.
int get_tty_state();
int set_tty_state();

// Start-up: returns whether job control is on.
int initialize_job_control(int force);
void restart_job_control();
// set -m; returns the previous value.
int set_job_control(int on);
// A child shell: no pipeline, no jobs, job control off.
void without_job_control();
// At exit: gives the terminal and the process group back.
void end_job_control();
void initialize_job_signals();
void ignore_tty_job_signals();
void default_tty_job_signals();
void get_original_tty_job_signals();
void set_maxchild(long n);

void save_pgrp_pipe(int *save, int clear);
void restore_pgrp_pipe(const int *save);
void close_pgrp_pipe();
