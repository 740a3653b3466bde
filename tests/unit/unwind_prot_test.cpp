// The unwind-protect stack: frames, runs, discards and saved variables.
#include "core/unwind_prot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/jump.h"

namespace {

// Exercises one shared stack of clean-up actions in which frame markers sit between the entries.
// Tests push actions that count or record their order, then run, discard or clear the stack and
// check what ran and what is left. The fixture empties the stack before and after each test, so
// leftovers from one can't run in the next.
class UnwindProt : public ::testing::Test {
 protected:
  void SetUp() override {
    uwp_init();
    clear_unwind_protect_list(1);
  }
  void TearDown() override { clear_unwind_protect_list(1); }
};

}  // namespace

TEST_F(UnwindProt, RunFrameRunsNewestFirstAndStopsAtItsMarker) {
  // The actions refer to this local, so they must run or be dropped before it goes out of scope.
  std::vector<int> order;
  add_unwind_protect([&] { order.push_back(0); });
  begin_unwind_frame("outer");
  add_unwind_protect([&] { order.push_back(1); });
  add_unwind_protect([&] { order.push_back(2); });
  run_unwind_frame("outer");
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(have_unwind_protects(), 1);  // the entry below the frame stays
  run_unwind_protects();
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(have_unwind_protects(), 0);
}

TEST_F(UnwindProt, NestedFramesAndOtherMarkers) {
  std::vector<std::string> order;
  begin_unwind_frame("a");
  add_unwind_protect([&] { order.push_back("a1"); });
  begin_unwind_frame("b");
  add_unwind_protect([&] { order.push_back("b1"); });
  EXPECT_EQ(unwind_protect_tag_on_stack("a"), 1);
  EXPECT_EQ(unwind_protect_tag_on_stack("b"), 1);
  EXPECT_EQ(unwind_protect_tag_on_stack("c"), 0);
  // Running "a" passes b's marker silently.
  run_unwind_frame("a");
  EXPECT_EQ(order, (std::vector<std::string>{"b1", "a1"}));
  EXPECT_EQ(have_unwind_protects(), 0);
}

TEST_F(UnwindProt, DiscardRunsNothing) {
  int runs = 0;
  begin_unwind_frame("f");
  add_unwind_protect([&] { runs++; });
  // Drops the marker and the entries above it without calling them.
  discard_unwind_frame("f");
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(have_unwind_protects(), 0);
}

TEST_F(UnwindProt, MissingFrameRunsEverythingThenWarns) {
  int runs = 0;
  add_unwind_protect([&] { runs++; });
  add_unwind_protect([&] { runs++; });
  testing::internal::CaptureStderr();
  // No marker named "x" exists to stop the run, so it empties the stack before it warns.
  run_unwind_frame("x");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(runs, 2);
  EXPECT_NE(err.find("warning: unwind_frame_run: x: frame not found"), std::string::npos) << err;
  EXPECT_EQ(have_unwind_protects(), 0);
}

TEST_F(UnwindProt, SavedVariableComesBackOnRunNotOnDiscard) {
  int v = 1;
  begin_unwind_frame("v");
  // Saves the value 1 and refers to v itself, so v must outlive the frame. Running the frame
  // writes 1 back; discarding it, as below, loses the saved copy and v keeps 3.
  unwind_protect_int(v);
  v = 2;
  run_unwind_frame("v");
  EXPECT_EQ(v, 1);

  begin_unwind_frame("v");
  unwind_protect_int(v);
  v = 3;
  discard_unwind_frame("v");
  EXPECT_EQ(v, 3);
}

TEST_F(UnwindProt, RemoveAndClear) {
  int runs = 0;
  add_unwind_protect([&] { runs++; });
  add_unwind_protect([&] { runs += 10; });
  // Takes off the newest entry only, the one adding 10, so the run gives 1 and not 11.
  remove_unwind_protect();
  run_unwind_protects();
  EXPECT_EQ(runs, 1);
  add_unwind_protect([&] { runs++; });
  clear_unwind_protect_list(0);
  EXPECT_EQ(have_unwind_protects(), 0);
  // Running an empty stack does nothing, which shows that the cleared entry was not just
  // postponed.
  run_unwind_protects();
  EXPECT_EQ(runs, 1);
}

TEST_F(UnwindProt, CleanupMayPushAndJump) {
  // A clean-up that registers more work runs it in the same sweep; one that
  // jumps leaves the rest of the stack for the catcher.
  std::vector<int> order;
  add_unwind_protect([&] { order.push_back(0); });
  add_unwind_protect([&] {
    order.push_back(1);
    add_unwind_protect([&] { order.push_back(2); });
  });
  // Entry 1 pushes 2 on top of 0, so 2 runs before the older entry.
  run_unwind_protects();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));

  int runs = 0;
  add_unwind_protect([&] { runs++; });
  add_unwind_protect([] { jump_to_top_level(jump_discard); });
  EXPECT_THROW(run_unwind_protects(), top_level_jump);
  EXPECT_EQ(have_unwind_protects(), 1);
  // Does not throw again, so the jumping entry had left the stack before it was called. Only the
  // counter remained to run.
  run_unwind_protects();
  EXPECT_EQ(runs, 1);
}
