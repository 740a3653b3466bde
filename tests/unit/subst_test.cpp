// String entry points of word expansion that need no command execution.
#include <gtest/gtest.h>

#include <string>

#include "core/quoting_bytes.h"
#include "expand/subst.h"

// Checks expansion entry points on text whose results follow from quoting and control bytes alone.
// Tables of inputs run through one call each, and a failure prints the input.
TEST(Subst, ArithStringWithoutExpansionsSkipsThePass) {
  // Under Q_DOUBLE_QUOTES single quotes are ordinary characters and stay; the row that adds
  // Q_ARITH loses its double quotes.
  struct {
    std::string in;
    int quoted;
    std::string out;
  } cases[] = {
      {"1+2", 0, "1+2"},
      {"'1'+\"2\"", 0, "1+2"},
      {"'1'+2", Q_DOUBLE_QUOTES, "'1'+2"},
      {"\"1\"+2", Q_DOUBLE_QUOTES | Q_ARITH, "1+2"},
      {"", 0, ""},
  };
  for (const auto &c : cases) EXPECT_EQ(expand_arith_string(c.in, c.quoted), c.out) << c.in;
}

TEST(Subst, StringIfNecessaryKeepsPlainText) {
  EXPECT_EQ(expand_string_if_necessary("plain text", 0, expand_string_unsplit), "plain text");
  EXPECT_EQ(expand_string_if_necessary("'q' \"d\"", 0, expand_string_unsplit), "q d");
}

TEST(Subst, DollarQuoteRewriting) {
  // Only an unquoted, closed $'...' is decoded; an escaped dollar, one inside single quotes and an
  // unclosed one stay as written.
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"echo $'a\\tb' x", "echo 'a\tb' x"},
      {"echo '$'\\''x'", "echo '$'\\''x'"},
      {"echo \\$'x'", "echo \\$'x'"},
      {"a $ b$", "a $ b$"},
      {"$'", "$'"},
  };
  for (const auto &c : cases) EXPECT_EQ(expand_string_dollar_quote(c.in, 0), c.out) << c.in;
  // With 0 as second argument the CTLESC byte is removed, with 1 it is kept.
  EXPECT_EQ(expand_string_dollar_quote(std::string("a") + CTLESC + "b", 0), "ab");
  EXPECT_EQ(expand_string_dollar_quote(std::string("a") + CTLESC + "b", 1),
            std::string("a") + CTLESC + "b");
}
