// The builtin table's lookup, the shared option parser and read_octal.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/getopt.h"
#include "core/dispose_cmd.h"
#include "core/make_cmd.h"

namespace {

// A word list owned for the duration of a test.
struct words {
  word_list *list = nullptr;
  words(std::initializer_list<const char *> texts) {
    // tail is the address of the link to fill next, so words are appended in order and the first
    // one needs no special case.
    word_list **tail = &list;
    for (const char *t : texts) {
      *tail = make_word_list(make_word(t), nullptr);
      tail = &(*tail)->next;
    }
  }
  // The list goes with this object, so pointers into it must not be used once the object is out of
  // scope.
  ~words() { dispose_words(list); }
};

TEST(BuiltinTable, HasEveryRowSorted) {
  initialize_shell_builtins();
  EXPECT_EQ(num_shell_builtins, 76);
  // Strictly less also rules out two rows with the same name.
  for (int i = 1; i < num_shell_builtins; i++)
    EXPECT_LT(std::string(shell_builtins[i - 1].name), std::string(shell_builtins[i].name));
  // The row after the last one has a null name and marks the end of the table.
  EXPECT_EQ(shell_builtins[num_shell_builtins].name, nullptr);
}

TEST(BuiltinTable, HelpTopicsAreNotCommands) {
  initialize_shell_builtins();
  EXPECT_EQ(find_shell_builtin("for"), nullptr);
  EXPECT_EQ(find_shell_builtin("variables"), nullptr);
  // The help-only name is refused even with 1 as the second argument.
  EXPECT_EQ(builtin_address_internal("for ((", 1), nullptr);
  EXPECT_EQ(find_shell_builtin("echo"), &echo_builtin);
  EXPECT_EQ(find_shell_builtin("["), &test_builtin);
  EXPECT_EQ(find_shell_builtin("nosuch"), nullptr);
}

TEST(BuiltinTable, SpecialBuiltins) {
  initialize_shell_builtins();
  for (const char *name : {".", ":", "break", "continue", "eval", "exec", "exit", "export",
                           "readonly", "return", "set", "shift", "source", "times", "trap",
                           "unset"}) {
    EXPECT_NE(find_special_builtin(name), nullptr) << name;
  }
  EXPECT_EQ(find_special_builtin("echo"), nullptr);
  ASSERT_NE(current_builtin, nullptr);  // the row is found even when not special
  EXPECT_STREQ(current_builtin->name, "echo");
}

TEST(BuiltinTable, DisabledRowsOnlyByBuiltinAddress) {
  initialize_shell_builtins();
  shell_builtin *row = builtin_address_internal("echo", 0);
  ASSERT_NE(row, nullptr);
  // The row belongs to the shared table, so the flag has to be set again below or later tests
  // would find echo disabled.
  row->flags &= ~BUILTIN_ENABLED;
  EXPECT_EQ(find_shell_builtin("echo"), nullptr);
  EXPECT_EQ(builtin_address("echo"), &echo_builtin);
  row->flags |= BUILTIN_ENABLED;
  EXPECT_EQ(find_shell_builtin("echo"), &echo_builtin);
}

TEST(InternalGetopt, GroupedLettersThenDashDash) {
  words w{"-ab", "--", "-c"};
  // The parser keeps its place between calls, even within a word of grouped letters, so each new
  // list needs a reset first.
  reset_internal_getopt();
  EXPECT_EQ(internal_getopt(w.list, "ab"), 'a');
  EXPECT_EQ(internal_getopt(w.list, "ab"), 'b');
  // The "--" is consumed, so loptend is the word after it even though that word looks like an
  // option.
  EXPECT_EQ(internal_getopt(w.list, "ab"), GETOPT_EOF);
  ASSERT_NE(loptend, nullptr);
  EXPECT_EQ(loptend->word->word, "-c");
}

TEST(InternalGetopt, LoneDashEndsOptions) {
  words w{"-", "x"};
  reset_internal_getopt();
  EXPECT_EQ(internal_getopt(w.list, "ab"), GETOPT_EOF);
  ASSERT_NE(loptend, nullptr);
  // Unlike "--", a lone dash is an operand itself, so loptend stays on it.
  EXPECT_EQ(loptend->word->word, "-");
}

TEST(InternalGetopt, PlusOptionsAndOptionalArguments) {
  words w{"+o", "-o", "+x"};
  reset_internal_getopt();
  // The leading + in the option string admits options that start with a plus, and the ; after o
  // makes its argument optional.
  EXPECT_EQ(internal_getopt(w.list, "+o;x"), 'o');
  EXPECT_EQ(list_opttype, '+');
  // +o's optional argument would be "-o", which looks like an option.
  EXPECT_FALSE(list_optarg.has_value());
  EXPECT_EQ(internal_getopt(w.list, "+o;x"), 'o');
  EXPECT_EQ(list_opttype, '-');
  EXPECT_FALSE(list_optarg.has_value());
  EXPECT_EQ(internal_getopt(w.list, "+o;x"), 'x');
  EXPECT_EQ(list_opttype, '+');
  EXPECT_EQ(internal_getopt(w.list, "+o;x"), GETOPT_EOF);
  // All words were options, so no operand is left to point to.
  EXPECT_EQ(loptend, nullptr);
}

TEST(InternalGetopt, RequiredArgumentsAttachedOrSeparate) {
  words w{"-vname", "-v", "other", "rest"};
  reset_internal_getopt();
  EXPECT_EQ(internal_getopt(w.list, "v:"), 'v');
  // value_or turns a missing argument into a failed comparison instead of an exception.
  EXPECT_EQ(list_optarg.value_or("?"), "name");
  EXPECT_EQ(internal_getopt(w.list, "v:"), 'v');
  // The second -v has nothing attached and takes the whole next word, so the operands begin at
  // "rest".
  EXPECT_EQ(list_optarg.value_or("?"), "other");
  EXPECT_EQ(internal_getopt(w.list, "v:"), GETOPT_EOF);
  EXPECT_EQ(loptend->word->word, "rest");
}

TEST(InternalGetopt, HelpAndErrors) {
  {
    words w{"--help"};
    reset_internal_getopt();
    EXPECT_EQ(internal_getopt(w.list, "a"), GETOPT_HELP);
  }
  {
    words w{"-z", "operand"};
    reset_internal_getopt();
    EXPECT_EQ(internal_getopt(w.list, "a"), '?');
    // list_optopt keeps the letter that was not recognised, since the return value is only '?'.
    EXPECT_EQ(list_optopt, 'z');
  }
  {
    words w{"-v"};
    reset_internal_getopt();
    // A required argument missing at the end of the list gives the same '?' as an unknown letter.
    EXPECT_EQ(internal_getopt(w.list, "v:"), '?');
  }
  reset_internal_getopt();
  EXPECT_EQ(internal_getopt(nullptr, "a"), GETOPT_EOF);
}

TEST(ReadOctal, Limits) {
  EXPECT_EQ(read_octal("0777"), 511);
  // Octal 7777, or 4095, is the largest value accepted. Octal 10000, which is 4096, is already
  // refused with -1, as are non-octal digits and empty text.
  EXPECT_EQ(read_octal("7777"), 07777);
  EXPECT_EQ(read_octal("10000"), -1);
  EXPECT_EQ(read_octal("8"), -1);
  EXPECT_EQ(read_octal(""), -1);
}

}  // namespace
