// The quote-aware scanners over raw command text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dispose_cmd.h"
#include "expand/scan.h"
#include "expand/subst.h"

namespace {

// While one lives, an unclosed construct makes the extractors return nullopt instead of jumping
// out of the test. The old value is saved before the constructor body changes it.
struct nojump_scope {
  int saved = no_longjmp_on_fatal_error;
  nojump_scope() { no_longjmp_on_fatal_error = 1; }
  ~nojump_scope() { no_longjmp_on_fatal_error = saved; }
};

}  // namespace

TEST(Extract, StringExtract) {
  // The index goes in as the start and comes out on the delimiter, not after it: the ':' at 3 is
  // escaped and passed over, the one at 5 stops the scan. The backslash stays in the text.
  std::size_t i = 0;
  EXPECT_EQ(string_extract("ab\\:c:d", i, ":", 0), "ab\\:c");
  EXPECT_EQ(i, 5u);
  i = 0;
  EXPECT_EQ(string_extract("abc", i, "`", SX_REQMATCH), std::nullopt);
  EXPECT_EQ(i, 3u);
  i = 0;
  // SX_VARNAME passes over a subscript as a whole, so the '}' inside the brackets does not end the
  // name.
  EXPECT_EQ(string_extract("a[x}y]}z", i, "}", SX_VARNAME), "a[x}y]");
}

TEST(Extract, Quoted) {
  // Unlike string_extract, these leave the index after the closing quote: the quote is at 2, the
  // index ends at 3.
  std::size_t i = 0;
  EXPECT_EQ(string_extract_single_quoted("ab'c", i, 0), "ab");
  EXPECT_EQ(i, 3u);
  i = 0;
  EXPECT_EQ(string_extract_double_quoted("a\\\"b$(echo \")\")c\"d", i, 0), "a\"b$(echo \")\")c");
  EXPECT_EQ(i, 17u);
  EXPECT_EQ(skip_single_quoted("x'y", 3, 0, 0), 2u);
  EXPECT_EQ(skip_double_quoted("a${b\"}\"}c\"d", 11, 0, 0), 10u);
}

TEST(Extract, DelimitedString) {
  // The scan starts after "$(" and stops on the matching ')'. The quoted one does not count.
  std::size_t i = 2;
  std::string s = "$(echo \")\")x";
  EXPECT_EQ(extract_delimited_string(s, i, "$(", "(", ")", SX_COMMAND), "echo \")\"");
  EXPECT_EQ(s[i], ')');
  // A '#' after a blank starts a comment in which ')' does not close.
  std::string c = "$(a #)\n)";
  i = 2;
  EXPECT_EQ(extract_delimited_string(c, i, "$(", "(", ")", SX_COMMAND), "a #)\n");
  // A '#' inside a word or right after '(' is ordinary.
  std::string d = "$(#)";
  i = 2;
  EXPECT_EQ(extract_delimited_string(d, i, "$(", "(", ")", SX_COMMAND), "#");
  std::string e = "$(a#b)";
  i = 2;
  EXPECT_EQ(extract_delimited_string(e, i, "$(", "(", ")", SX_COMMAND), "a#b");
}

TEST(Extract, UnclosedWithoutJumps) {
  nojump_scope nj;
  std::string s = "${x";
  std::size_t i = 2;
  EXPECT_EQ(extract_dollar_brace_string(s, i, 0, 0), std::nullopt);
  EXPECT_EQ(i, s.size());
  std::string t = "$(abc";
  i = 2;
  EXPECT_EQ(extract_delimited_string(t, i, "$(", "(", ")", 0), std::nullopt);
}

TEST(Extract, DollarBrace) {
  std::size_t i = 0;
  EXPECT_EQ(extract_dollar_brace_string("x:-${y}}rest", i, 0, 0), "x:-${y}");
  EXPECT_EQ(i, 7u);
  i = 0;
  EXPECT_EQ(extract_dollar_brace_string("x#'}'}", i, 0, 0), "x#'}'");
  i = 0;
  EXPECT_EQ(extract_dollar_brace_string("a[}]}", i, 0, 0), "a[}]");
  // Starts after the '(' and ends on the ')' at 4.
  std::size_t j = 1;
  EXPECT_EQ(extract_array_assignment_list("(a b)", j), "a b");
  EXPECT_EQ(j, 4u);
}

// Takes the index of the '[' and returns that of its ']'. Nested brackets, quotes and command
// substitutions are passed over; with no match the answer is the length of the text.
TEST(Scan, SkipSubscript) {
  EXPECT_EQ(skipsubscript("a[$(echo ])]", 1, 0), 11u);
  EXPECT_EQ(skipsubscript("a[b[c]]d", 1, 0), 6u);
  EXPECT_EQ(skipsubscript("a['x]']", 1, 0), 6u);
  EXPECT_EQ(skipsubscript("a[x", 1, 0), 3u);
}

TEST(Scan, SkipToDelim) {
  // With SD_ARITHEXP the first ':' after a '?' belongs to the conditional, so "a?b:c:d" stops at
  // 5, not 3. SD_INVERT looks for the first character outside the set. With no hit the length is
  // returned.
  struct {
    std::string s;
    std::string delims;
    int flags;
    std::size_t out;
  } cases[] = {
      {"a:b", ":", 0, 1},
      {"'a:b':c", ":", 0, 5},
      {"${x:y}:z", ":", 0, 6},
      {"a?b:c:d", ":", SD_ARITHEXP, 5},
      {"(a:b):c", ":", SD_ARITHEXP, 5},
      {"\\::x", ":", 0, 2},
      {"abc", ":", 0, 3},
      {"  x", " ", SD_INVERT, 2},
  };
  for (const auto &c : cases) EXPECT_EQ(skip_to_delim(c.s, 0, c.delims, c.flags), c.out) << c.s;
}

TEST(Scan, CharIsQuotedAndUnclosedPair) {
  EXPECT_EQ(char_is_quoted("a\\b", 2), 1);
  EXPECT_EQ(char_is_quoted("'ab'c", 4), 0);
  EXPECT_EQ(char_is_quoted("'ab'c", 2), 1);
  // An open quote that never closes still quotes what follows it.
  EXPECT_EQ(char_is_quoted("\"ab", 2), 1);
  EXPECT_EQ(unclosed_pair("echo '`'", 7, "`"), 0);
  EXPECT_EQ(unclosed_pair("echo `a", 6, "`"), 1);
}

TEST(Scan, SplitAtDelims) {
  // The last blank ends "b" and the cursor at 4 stands after it, so an empty third word is added
  // for it. Word positions count from 1.
  int nw = 0, cw = 0;
  word_list *l = split_at_delims("a b ", 4, std::nullopt, 4, 0, &nw, &cw);
  std::vector<std::string> words;
  for (word_list *t = l; t; t = t->next) words.push_back(t->word->word);
  dispose_words(l);
  EXPECT_EQ(words, (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(nw, 3);
  EXPECT_EQ(cw, 3);
  l = split_at_delims("x 'y z'", 7, std::nullopt, 1, 0, &nw, &cw);
  EXPECT_EQ(nw, 2);
  EXPECT_EQ(cw, 1);
  dispose_words(l);
}

TEST(Scan, DeBackslash) {
  // Backslashes go before '$', a backquote and another backslash, but stay before 'e'.
  std::string s = "a\\$b\\`c\\\\d\\e";
  de_backslash(s);
  EXPECT_EQ(s, "a$b`c\\d\\e");
}
