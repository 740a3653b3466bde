// The job table without children: slots, current and previous job, the
// background-pid store, exit statuses and listings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "core/shell.h"
#include "exec/compound.h"
#include "exec/jobs.h"
#include "exec/trap.h"

namespace {

// Wait statuses as the system builds them.
int exited(int code) { return (code & 0xff) << 8; }
// Termination by a signal keeps the signal number in the low seven bits, with the exit-code byte
// zero.
int killed(int sig) { return sig & 0x7f; }
// The low byte 0x7f marks a stop, and the signal moves up to the byte where an exit code would be.
int stopped(int sig) { return ((sig & 0xff) << 8) | 0x7f; }

// Puts a ring of processes with the given pids and statuses in the_pipeline
// and makes a job of it.
int make_job(const std::vector<int> &pids, const std::vector<int> &statuses, bool running, int async = 1) {
  // The pids are invented and nothing is forked, so a test can set up any mix of states. All
  // processes of one job share the running flag, while each has its own status.
  pipeline_process *first = nullptr, *last = nullptr;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    auto *p = new pipeline_process;
    p->pid = pids[i];
    p->status = statuses[i];
    p->running = running ? PS_RUNNING : PS_DONE;
    p->command = "cmd" + std::to_string(i);
    if (!first) first = p;
    else last->next = p;
    last = p;
  }
  // Closes the list into a ring, the shape a pipeline has here. An empty pids would leave last
  // null, so callers pass at least one.
  last->next = first;
  the_pipeline = first;
  already_making_children = 1;
  // The result is the slot of the new job, one less than the number in brackets in listings.
  return stop_pipeline(async, nullptr);
}

// A status word padded to its column.
std::string col(const std::string &word) { return word + std::string(24 - (word.empty() ? 2 : word.size()), ' '); }

std::string capture(int job, int format) {
  FILE *f = tmpfile();
  pretty_print_job(job, format, f);
  std::string out;
  // The C library requires a repositioning call between writing to a stream and reading from it,
  // and reading has to begin at the start.
  rewind(f);
  // An int, so that EOF stays distinct from every byte value.
  int c;
  while ((c = fgetc(f)) != EOF) out += static_cast<char>(c);
  fclose(f);
  return out;
}

class JobTable : public ::testing::Test {
 protected:
  // The shell modes and the table are globals. These tests start non-interactive, without job
  // control or pipefail, and with an empty table so that the first job gets slot 0.
  void SetUp() override {
    interactive = interactive_shell = 0;
    initialize_traps();
    job_control = 0;
    pipefail_opt = 0;
    jobs_list_frozen = 0;
    delete_all_jobs(0);
    init_job_stats();
    set_maxchild(0);
  }
  void TearDown() override {
    for (int i = 0; i < js.slot_count; ++i)
      if (jobs[i]) jobs[i]->state = JDEAD;
    delete_all_jobs(0);
  }
};

TEST_F(JobTable, ExitStatusOfWaitStatuses) {
  EXPECT_EQ(process_exit_status(exited(0)), 0);
  EXPECT_EQ(process_exit_status(exited(3)), 3);
  // Death by a signal maps to 128 plus its number, as shells report it: SIGTERM is 15, giving 143.
  // A stopped process counts as 0.
  EXPECT_EQ(process_exit_status(killed(SIGTERM)), 128 + SIGTERM);
  EXPECT_EQ(process_exit_status(stopped(SIGTSTP)), 0);
}

TEST_F(JobTable, PipefailTakesLastNonzeroStatus) {
  // Without J_PIPEFAIL the last process decides, giving 0. With it the rightmost nonzero status of
  // 2, 5, 0 wins, giving 5.
  int j = make_job({101, 102, 103}, {exited(2), exited(5), exited(0)}, false);
  EXPECT_EQ(job_exit_status(j), 0);
  jobs[j]->flags |= J_PIPEFAIL;
  EXPECT_EQ(job_exit_status(j), 5);
  int k = make_job({104, 105}, {exited(0), exited(0)}, false);
  jobs[k]->flags |= J_PIPEFAIL;
  EXPECT_EQ(job_exit_status(k), 0);
}

TEST_F(JobTable, SignalStatusPrefersFirstKilledProcess) {
  int j = make_job({201, 202}, {killed(SIGPIPE), exited(0)}, false);
  // This is the raw wait status of the killed process, even though the last one exited with 0. The
  // exit signal of the same job is still 0.
  EXPECT_EQ(job_signal_status(j), killed(SIGPIPE));
  EXPECT_EQ(job_exit_signal(j), 0);
}

TEST_F(JobTable, JobsAreNumberedBySlot) {
  int a = make_job({301}, {0}, true);
  int b = make_job({302}, {0}, true);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(find_job(302, 0, nullptr), 1);
  EXPECT_EQ(find_last_pid(b), 302);
  EXPECT_EQ(count_all_jobs(), 2);
}

TEST_F(JobTable, CurrentAndPreviousFollowTheNewestJobs) {
  int a = make_job({401}, {0}, true);
  EXPECT_EQ(js.current_job, a);
  EXPECT_EQ(js.previous_job, a);  // the only job is both
  int b = make_job({402}, {0}, true);
  EXPECT_EQ(js.current_job, b);
  EXPECT_EQ(js.previous_job, a);
  // DEL_NOBGPID deletes the job without recording its status. Since it was the current job, the
  // remaining one takes that place again.
  delete_job(b, DEL_NOBGPID);
  EXPECT_EQ(js.current_job, a);
}

TEST_F(JobTable, StoppedJobIsPreferredAsCurrent) {
  int a = make_job({501}, {stopped(SIGTSTP)}, false);
  ASSERT_EQ(jobs[a]->state, JSTOPPED);
  int b = make_job({502}, {0}, true);
  (void)b;
  // The newer running job does not displace a stopped one as the current job.
  EXPECT_EQ(js.current_job, a);
}

TEST_F(JobTable, DeletedAsyncJobLeavesItsStatus) {
  int a = make_job({601}, {exited(7)}, false);
  ASSERT_EQ(jobs[a]->state, JDEAD);
  delete_job(a, 0);
  // The store holds the exit code 7, not the wait status 0x700. Deleting reports 1 when the pid
  // was there and 0 when it was not, and a missing pid searches as -1.
  EXPECT_EQ(bgp_search(601), 7);
  EXPECT_EQ(bgp_delete(601), 1);
  EXPECT_EQ(bgp_search(601), -1);
  EXPECT_EQ(bgp_delete(601), 0);
}

TEST_F(JobTable, BackgroundStoreSharesChainsAndWraps) {
  // 0x1000 apart: the same chain.
  bgp_add(0x1005, 1);
  bgp_add(0x2005, 2);
  bgp_add(0x3005, 3);
  EXPECT_EQ(bgp_search(0x2005), 2);
  // Removes an entry while others share its chain; both neighbours must still be reachable
  // afterwards.
  EXPECT_EQ(bgp_delete(0x2005), 1);
  EXPECT_EQ(bgp_search(0x1005), 1);
  EXPECT_EQ(bgp_search(0x3005), 3);
  // Fill past the store's size: the oldest entries are overwritten.
  for (int pid = 100000; pid < 100000 + bgpids.allocated + 10; ++pid) bgp_add(pid, pid & 0x7f);
  EXPECT_EQ(bgp_search(0x1005), -1);
  int newest = 100000 + bgpids.allocated + 9;
  EXPECT_EQ(bgp_search(newest), newest & 0x7f);
  bgp_clear();
  EXPECT_EQ(bgp_search(newest), -1);
}

TEST_F(JobTable, FullTableIsCompactedInNonInteractiveShell) {
  for (int i = 0; i < 4096; ++i) make_job({10000 + i}, {0}, true);
  ASSERT_EQ(js.slot_count, 4096);
  job_entry *cur = jobs[js.current_job].get();
  job_entry *prev = jobs[js.previous_job].get();
  // Leaves the 96 jobs in slots 4000 to 4095, so the table is full at its end and mostly empty in
  // front when the next job is made.
  for (int i = 0; i < 4000; ++i) delete_job(i, DEL_NOBGPID);
  ASSERT_EQ(js.last_slot, 4095);
  int n = make_job({20000}, {0}, true);
  EXPECT_EQ(n, 96);            // after the 96 kept jobs, moved to the front
  // After compaction 104 slots hold 97 jobs, which leaves seven free.
  EXPECT_EQ(js.slot_count, 104);
  // The job from slot 4000 is now in slot 0. A slot number kept across the making of a job can
  // therefore go stale in a non-interactive shell.
  EXPECT_EQ(find_job(10000 + 4000, 0, nullptr), 0);
  EXPECT_EQ(find_job(20000, 0, nullptr), 96);
  (void)cur;
  (void)prev;
  EXPECT_EQ(js.job_count, 97);
}

TEST_F(JobTable, InteractiveShellGrowsInsteadOfCompacting) {
  interactive = interactive_shell = 1;
  for (int i = 0; i < 4096; ++i) make_job({30000 + i}, {0}, true);
  for (int i = 0; i < 100; ++i) delete_job(i, DEL_NOBGPID);
  int n = make_job({40000}, {0}, true);
  // Slots 0 to 99 are free, yet the new job goes after the last one and the table grows by eight.
  // Existing jobs keep the numbers a user may have seen.
  EXPECT_EQ(n, 4096);
  EXPECT_EQ(js.slot_count, 4104);
  interactive = interactive_shell = 0;
}

TEST_F(JobTable, StandardAndLongListings) {
  int j = make_job({701, 702, 703}, {exited(0), exited(0), exited(1)}, false);
  EXPECT_EQ(capture(j, JLIST_PID_ONLY), "701\n");
  std::string standard = capture(j, JLIST_STANDARD);
  // A dead job is neither the current nor the previous one.
  EXPECT_EQ(standard, "[1]   " + col("Exit 1") + "cmd0 | cmd1 | cmd2\n");
  std::string longer = capture(j, JLIST_LONG);
  // The long form gives each process its own line. The second one ended like the first, so its
  // status column is left blank.
  EXPECT_EQ(longer, "[1]    701 " + col("Done") + "cmd0\n" +
                        "       702 " + col("") + "| cmd1\n" +
                        "       703 " + col("Exit 1") + "| cmd2\n");
}

TEST_F(JobTable, RunningBackgroundJobShowsAmpersand) {
  int j = make_job({801}, {0}, true);
  EXPECT_EQ(capture(j, JLIST_STANDARD), "[1]+  " + col("Running") + "cmd0 &\n");
  // Listing the job marks it as notified, which is why the listing of changed jobs that follows
  // prints nothing.
  EXPECT_TRUE(jobs[j]->flags & J_NOTIFIED);
  EXPECT_EQ(capture(j, JLIST_CHANGED_ONLY), "");
}

TEST_F(JobTable, PosixModeStatusWords) {
  posixly_correct = 1;
  int j = make_job({901}, {exited(3)}, false);
  EXPECT_EQ(capture(j, JLIST_STANDARD), "[1]   " + col("Done(3)") + "cmd0\n");
  // The listed dead job was deleted when the next job was made.
  int k = make_job({902}, {stopped(SIGTSTP)}, false);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(capture(k, JLIST_STANDARD), "[1]+  " + col("Stopped(SIGTSTP)") + "cmd0\n");
  // SetUp does not reset this global, so it has to be cleared here.
  posixly_correct = 0;
}

TEST_F(JobTable, ChildMaxStaysWithinTheSystemLimitAnd32768) {
  set_maxchild(0);
  // Asking for 0 gives the smallest limit in use. A request of 1 is raised to it at the end, and
  // one of 1000000 is cut to 32768.
  long floor = js.child_max;
  EXPECT_GE(floor, 1);
  EXPECT_LE(floor, 32768);
  set_maxchild(1000000);
  EXPECT_EQ(js.child_max, 32768);
  set_maxchild(1);
  EXPECT_EQ(js.child_max, floor);
}

TEST_F(JobTable, SavedPipelinesAreSearchedAndRestored) {
  auto *p = new pipeline_process;
  p->pid = 1001;
  p->running = PS_RUNNING;
  // A single process is a ring of one, linked to itself.
  p->next = p;
  the_pipeline = p;
  save_pipeline(1);
  EXPECT_EQ(the_pipeline, nullptr);
  // Starts at a valid slot number, so the check for NO_JOB shows that find_pipeline wrote the
  // result.
  int job = 0;
  // A saved pipeline is no longer in the_pipeline but can still be found by pid, and it belongs to
  // no job.
  EXPECT_EQ(find_pipeline(1001, 1, &job), p);
  EXPECT_EQ(job, NO_JOB);
  EXPECT_EQ(restore_pipeline(0), nullptr);
  EXPECT_EQ(the_pipeline, p);
  cleanup_the_pipeline();
  EXPECT_EQ(the_pipeline, nullptr);
}

TEST_F(JobTable, ProcessSubstitutionChildrenArePrunedIntoTheStore) {
  auto *a = new pipeline_process;
  a->pid = 2001;
  a->running = PS_DONE;
  a->status = exited(4);
  auto *b = new pipeline_process;
  b->pid = 2002;
  b->running = PS_RUNNING;
  procsub_add(a);
  procsub_add(b);
  EXPECT_EQ(procsub_search(2001), a);
  // Pruning moves the finished child out of the list and its exit code, 4, into the background
  // store. The running child stays. From here on, a serves just as a pointer to compare and is not
  // read through.
  procsub_prune();
  EXPECT_EQ(procsub_search(2001), nullptr);
  EXPECT_EQ(procsub_search(2002), b);
  EXPECT_EQ(bgp_search(2001), 4);
  procsub_clear();
  EXPECT_EQ(procsubs.count, 0);
}

TEST(SignalNames, DecodeByNameAndNumber) {
  initialize_traps();
  EXPECT_EQ(decode_signal("int", DSIG_NOCASE), SIGINT);
  // The SIG prefix is accepted with DSIG_SIGPREFIX, and lower case with DSIG_NOCASE; with neither
  // flag the plain upper-case name is needed.
  EXPECT_EQ(decode_signal("SIGINT", 0), -1);
  EXPECT_EQ(decode_signal("SIGINT", DSIG_SIGPREFIX), SIGINT);
  EXPECT_EQ(decode_signal("INT", 0), SIGINT);
  // Number 64 is already out of range, while 63 still has a name below.
  EXPECT_EQ(decode_signal("64", 0), -1);
  EXPECT_EQ(decode_signal("0", 0), 0);
  EXPECT_EQ(decode_signal("EXIT", 0), 0);
  EXPECT_EQ(decode_signal("ERR", 0), ERROR_TRAP);
  EXPECT_EQ(decode_signal("DEBUG", 0), DEBUG_TRAP);
  EXPECT_EQ(decode_signal("RETURN", 0), RETURN_TRAP);
  EXPECT_EQ(decode_signal("nosuch", DSIG_NOCASE), -1);
  EXPECT_STREQ(signal_name(SIGTERM), "SIGTERM");
  EXPECT_STREQ(signal_name(67), "invalid signal number");
  // A number inside the table without a name of its own gets SIGJUNK with the number; one beyond
  // it, as 67 above, gets a fixed message.
  EXPECT_STREQ(signal_name(29), "SIGJUNK(29)");
  EXPECT_STREQ(signal_name(40), "SIGJUNK(40)");
  EXPECT_STREQ(signal_name(63), "SIGINFO");
  EXPECT_EQ(decode_signal("INFO", 0), 63);
  EXPECT_EQ(decode_signal("RTMIN+1", 0), -1);
}

}  // namespace
