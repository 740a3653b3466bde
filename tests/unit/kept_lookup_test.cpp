// Kept lookups of fixed names against find_variable, through every change of
// the scope chain; tables that keep their emptied entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hashlib.h"
#include "expand/env.h"
#include "expand/variables.h"

namespace {

class Kept : public ::testing::Test {
 protected:
  void SetUp() override {
    create_variable_tables();
    reset_local_contexts();
  }
  void TearDown() override {
    // The scopes go first, so that the unsets below reach the global variables and not a local
    // left by a failed test.
    reset_local_contexts();
    unbind_variable("k_x");
    unbind_variable("k_other");
  }
};

// The kept lookup and a plain find_variable agree, and both leave
// last_table_searched the same.
void expect_agree(kept_lookup &k, const char *where) {
  shell_variable *plain = find_variable(k.name);
  // Saved before the kept lookup runs, because that call sets the same global.
  var_table *plain_table = last_table_searched;
  shell_variable *kept = find_variable_cached(k);
  // Compares record pointers, so a different variable with equal text would not pass.
  EXPECT_EQ(kept, plain) << where;
  EXPECT_EQ(last_table_searched, plain_table) << where;
}

}  // namespace

TEST_F(Kept, FollowsEveryChangeOfTheChain) {
  // One kept_lookup serves the whole test, so each check starts from whatever the previous one
  // remembered. That includes the first, which remembers that there is no such variable.
  kept_lookup k("k_x");
  expect_agree(k, "nothing yet");
  bind_variable("k_x", "global", 0);
  expect_agree(k, "made globally");
  expect_agree(k, "again, unchanged");

  push_context("f", 0, nullptr);
  expect_agree(k, "empty function scope");
  // Adds a local of another name: the scope's table changes, but the answer for k_x must still be
  // the global.
  make_local_variable("k_other", 0);
  expect_agree(k, "another local");
  shell_variable *local = make_local_variable("k_x", 0);
  ASSERT_NE(local, nullptr);
  bind_variable_value(local, "local", 0);
  expect_agree(k, "local made");
  EXPECT_EQ(find_variable_cached(k), local);

  push_context("g", 0, nullptr);
  expect_agree(k, "inner scope");
  unbind_variable("k_x");  // the outer local, seen from the inner call
  expect_agree(k, "outer local unset from the inner call");
  // The lookup made in the inner call must not outlive it. After the second pop the global is
  // visible again with its value untouched.
  pop_context();
  expect_agree(k, "inner scope gone");
  pop_context();
  expect_agree(k, "function scope gone");
  ASSERT_NE(find_variable_cached(k), nullptr);
  EXPECT_EQ(*value_cell(find_variable_cached(k)), "global");

  unbind_variable("k_x");
  expect_agree(k, "global unset");
  EXPECT_EQ(find_variable_cached(k), nullptr);
}

TEST_F(Kept, TemporaryEnvironmentAndNamerefs) {
  kept_lookup k("k_x");
  bind_variable("k_x", "global", 0);
  expect_agree(k, "global");

  // A scope made from assignments in front of a call.
  temporary_env = std::make_unique<var_table>(4);
  // The record is built directly in the temporary table, which is how an assignment such as
  // k_x=temp in front of a call reaches the function.
  shell_variable *t = make_new_variable("k_x", temporary_env.get());
  var_setvalue(t, "temp");
  vsetattr(t, att_tempvar | att_exported);
  // The table moves into the scope of the call, so the binding lasts until pop_context, after
  // which the global is seen again.
  push_context("f", 0, std::move(temporary_env));
  temporary_env = nullptr;
  expect_agree(k, "temporary binding moved into the call's scope");
  EXPECT_EQ(*value_cell(find_variable_cached(k)), "temp");
  pop_context();
  expect_agree(k, "call over");

  // A nameref is followed on every lookup.
  bind_variable("k_other", "target", 0);
  shell_variable *g = find_variable("k_x");
  var_setvalue(g, "k_other");
  // The attribute is set straight on the record, with no change to the scope chain, so the lookup
  // has to check the record itself to notice it.
  vsetattr(g, att_nameref);
  expect_agree(k, "now a nameref");
  EXPECT_EQ(find_variable_cached(k), find_variable("k_other"));
  // Cleared again so that the unset in TearDown acts on k_x and not on the variable it points to.
  vunsetattr(g, att_nameref);
  expect_agree(k, "no longer a nameref");
}

TEST_F(Kept, AssignmentsFindTheRecordInScope) {
  shell_variable *g = bind_variable("k_x", "g1", 0);
  EXPECT_EQ(bind_variable("k_x", "g2", 0), g);
  push_context("f", 0, nullptr);
  // With no local of that name, an assignment inside the function goes to the global record.
  EXPECT_EQ(bind_variable("k_x", "g3", 0), g);
  shell_variable *l = make_local_variable("k_x", 0);
  ASSERT_NE(l, g);
  EXPECT_EQ(bind_variable("k_x", "l1", 0), l);
  EXPECT_EQ(*value_cell(g), "g3");
  push_context("g", 0, nullptr);
  // Scoping is dynamic: called from f, g assigns to the local of f because it has none of its own.
  EXPECT_EQ(bind_variable("k_x", "l2", 0), l);
  EXPECT_EQ(unbind_variable("k_x"), 0);  // leaves f's placeholder local
  shell_variable *after_unset = bind_variable("k_x", "l3", 0);
  EXPECT_EQ(after_unset, find_variable("k_x"));
  pop_context();
  pop_context();
  // Both calls are over, so the assignment must come back to the same global record as at the
  // start, not to one remembered from a scope that is gone.
  EXPECT_EQ(bind_variable("k_x", "g4", 0), g);
  EXPECT_EQ(*value_cell(g), "g4");
  // A nameref made after the record was kept is resolved again.
  bind_variable("k_other", "o", 0);
  var_setvalue(g, "k_other");
  vsetattr(g, att_nameref);
  EXPECT_EQ(bind_variable("k_x", "through", 0), find_variable("k_other"));
  EXPECT_EQ(*value_cell(find_variable("k_other")), "through");
  // With the attribute still set, the unset below would go through to k_other.
  vunsetattr(g, att_nameref);
  EXPECT_EQ(unbind_variable("k_x"), 0);
  shell_variable *fresh = bind_variable("k_x", "new", 0);
  EXPECT_EQ(fresh, find_variable("k_x"));
  // The old record g is not compared here, since the unset ended its use; the new one is checked
  // by lookup and value.
  EXPECT_EQ(*value_cell(fresh), "new");
}

TEST(KeptEntries, RefilledTableWalksAsANewOne) {
  hash_table<std::string> fresh(4), reused(4);
  // The first fill has more entries than this limit, and the second fill has four, so the refill
  // goes beyond two kept entries.
  reused.spare_limit = 2;
  const std::vector<std::string> first = {"a", "b", "c", "d", "e"};
  for (const auto &k : first) reused.insert(k)->data = "old-" + k;
  // Gives "a" a hit count, so an entry reused without being reset would show up in the times_found
  // check below.
  reused.search("a");
  reused.flush();
  EXPECT_EQ(reused.size(), 0);
  EXPECT_EQ(reused.search("a"), nullptr);
  const std::vector<std::string> second = {"q", "a", "zz", "b"};
  for (const auto &k : second) {
    auto *e = reused.insert(k);
    // Data left from the first fill reads "old-" and the key; a reused entry has to come back
    // empty even when the key is the same, as for "a" and "b".
    EXPECT_EQ(e->data, "") << k;
    EXPECT_EQ(e->times_found, 0) << k;
    e->data = k;
    fresh.insert(k)->data = k;
  }
  std::vector<std::string> walk_fresh, walk_reused;
  fresh.walk([&](auto *e) {
    walk_fresh.push_back(e->key + "=" + e->data);
    return 0;
  });
  reused.walk([&](auto *e) {
    walk_reused.push_back(e->key + "=" + e->data);
    return 0;
  });
  // The vectors compare order as well as content, so a reused table has to place its entries in
  // the same buckets and the same order within them as a new one.
  EXPECT_EQ(walk_reused, walk_fresh);
  ASSERT_NE(reused.search("zz"), nullptr);
  EXPECT_EQ(reused.search("zz")->data, "zz");
  EXPECT_EQ(reused.remove("q")->key, "q");
  EXPECT_EQ(reused.size(), 3);
}
