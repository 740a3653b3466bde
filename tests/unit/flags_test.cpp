// The single-letter flag table: lookups, changes and their side effects, $-
// and the option string of set.
#include "core/flags.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/shell.h"

TEST(Flags, TableOrderAndOptionString) {
  std::string letters;
  // The table ends with an entry whose name is 0. Its order matters, since the option string
  // repeats it between "+" and "o;", and $- lists the set flags in the same order.
  for (int i = 0; shell_flags[i].name; i++) letters += shell_flags[i].name;
  EXPECT_EQ(letters, "abefhikmnprtuvxBCEHPT");
  initialize_flags();
  EXPECT_STREQ(optflags, "+abefhikmnprtuvxBCEHPTo;");
}

TEST(Flags, FindAndChange) {
  EXPECT_EQ(find_flag('x'), &echo_command_at_execute);
  EXPECT_EQ(find_flag('Z'), nullptr);
  EXPECT_EQ(change_flag('Z', FLAG_ON), FLAG_ERROR);
  // The second argument must be FLAG_ON or FLAG_OFF; another character is refused even for a known
  // flag.
  EXPECT_EQ(change_flag('x', '?'), FLAG_ERROR);

  // On success change_flag returns the previous value, not the new one: 0 when turning on, then 1
  // when turning off.
  EXPECT_EQ(change_flag('x', FLAG_ON), 0);
  EXPECT_EQ(echo_command_at_execute, 1);
  EXPECT_EQ(change_flag('x', FLAG_OFF), 1);
  EXPECT_EQ(echo_command_at_execute, 0);
}

TEST(Flags, SideEffects) {
  EXPECT_EQ(change_flag('e', FLAG_ON), 0);
  EXPECT_EQ(exit_immediately_on_error, 1);
  change_flag('e', FLAG_OFF);
  EXPECT_EQ(exit_immediately_on_error, 0);

  change_flag('v', FLAG_ON);
  EXPECT_EQ(echo_input_at_read, 1);
  change_flag('v', FLAG_OFF);
  EXPECT_EQ(echo_input_at_read, 0);

  interactive_shell = 1;
  change_flag('n', FLAG_ON);
  EXPECT_EQ(read_but_dont_execute, 0);  // an interactive shell ignores -n
  interactive_shell = 0;
  change_flag('n', FLAG_ON);
  EXPECT_EQ(read_but_dont_execute, 1);
  // The flags are globals shared by the tests in this program, so each one is turned off again.
  change_flag('n', FLAG_OFF);
}

TEST(Flags, PlusRIsRefusedWhenRestricted) {
  restricted = 1;
  EXPECT_EQ(change_flag('r', FLAG_OFF), FLAG_ERROR);
  EXPECT_EQ(restricted, 1);
  // Cleared directly, because change_flag refuses to do it.
  restricted = 0;
}

TEST(Flags, DollarHyphenAndSnapshots) {
  int saved_h = hashing_enabled, saved_b = brace_expansion;
  hashing_enabled = brace_expansion = 1;
  want_pending_command = 1;
  read_from_stdin = 0;
  // Flags come in table order, h before B, followed by c for a pending command string; s takes its
  // place below, when input is read from stdin.
  EXPECT_EQ(which_set_flags(), "hBc");
  want_pending_command = 0;
  read_from_stdin = 1;
  change_flag('u', FLAG_ON);
  EXPECT_EQ(which_set_flags(), "huBs");

  std::string snap = get_current_flags();
  // A snapshot holds one character per table entry, so set_current_flags can restore by position.
  // Here it brings back u, which was turned off after the snapshot.
  EXPECT_EQ(snap.size(), static_cast<std::size_t>(NUM_SHELL_FLAGS));
  change_flag('u', FLAG_OFF);
  set_current_flags(snap);
  EXPECT_EQ(unbound_vars_is_error, 1);
  unbound_vars_is_error = 0;
  read_from_stdin = 0;
  hashing_enabled = saved_h;
  brace_expansion = saved_b;
}

TEST(Flags, ResetShellFlags) {
  errexit_flag = noclobber = verbose_flag = 1;
  // These two start at the opposite of their defaults: the reset turns them on, while the other
  // three go off.
  hashing_enabled = brace_expansion = 0;
  reset_shell_flags();
  EXPECT_EQ(errexit_flag, 0);
  EXPECT_EQ(noclobber, 0);
  EXPECT_EQ(verbose_flag, 0);
  EXPECT_EQ(hashing_enabled, 1);
  EXPECT_EQ(brace_expansion, 1);
}
