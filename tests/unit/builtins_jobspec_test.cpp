// Job specifications: get_job_spec and get_job_by_name over a hand-made job
// table.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "builtins/common.h"
#include "core/dispose_cmd.h"
#include "core/make_cmd.h"
#include "exec/jobs.h"

namespace {

// Replaces the job table with one job per command text (job N at index N-1)
// and puts the old table back afterwards.
struct job_table_fixture {
  std::vector<std::unique_ptr<job_entry>> saved;
  job_stats saved_js;
  explicit job_table_fixture(std::initializer_list<const char *> commands) {
    saved.swap(jobs);
    saved_js = js;
    for (const char *c : commands) {
      auto j = std::make_unique<job_entry>();
      auto *p = new pipeline_process;
      p->pid = 1000 + static_cast<int>(jobs.size());
      p->command = c;
      p->next = p;  // a ring of one
      j->processes = p;
      j->state = JRUNNING;
      jobs.push_back(std::move(j));
    }
    js.slot_count = static_cast<int>(jobs.size());
    js.job_count = js.slot_count;
    js.current_job = js.slot_count - 1;
    js.previous_job = js.slot_count > 1 ? js.slot_count - 2 : -1;
  }
  ~job_table_fixture() {
    jobs.swap(saved);
    js = saved_js;
  }
};

int spec(const char *text) {
  word_list *w = make_word_list(make_word(text), nullptr);
  int r = get_job_spec(w);
  dispose_words(w);
  return r;
}

TEST(JobSpec, NumbersCurrentAndPrevious) {
  job_table_fixture t{"sleep 10", "make all", "vi notes"};
  EXPECT_EQ(spec("%1"), 0);
  EXPECT_EQ(spec("3"), 2);
  EXPECT_EQ(spec("%4"), NO_JOB);
  EXPECT_EQ(spec("%%"), 2);
  EXPECT_EQ(spec("%+"), 2);
  EXPECT_EQ(spec("%"), 2);
  EXPECT_EQ(spec("%-"), 1);
  EXPECT_EQ(spec(""), NO_JOB);
  EXPECT_EQ(get_job_spec(nullptr), 2);
}

TEST(JobSpec, PrefixAndSubstring) {
  job_table_fixture t{"sleep 10", "make all", "vi notes"};
  EXPECT_EQ(spec("%make"), 1);
  EXPECT_EQ(spec("%?NOTE"), 2);  // substrings ignore case
  EXPECT_EQ(spec("%xyz"), NO_JOB);
  EXPECT_EQ(get_job_by_name("vi notes", JM_EXACT), 2);
  EXPECT_EQ(get_job_by_name("vi", JM_EXACT), NO_JOB);
}

TEST(JobSpec, AmbiguousPrefix) {
  job_table_fixture t{"sleep 10", "sleep 20"};
  EXPECT_EQ(spec("%sle"), DUP_JOB);
  EXPECT_EQ(get_job_by_name("sle", JM_PREFIX | JM_FIRSTMATCH), 1);  // highest index first
}

}  // namespace
