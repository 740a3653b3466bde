// The pathname-expansion glue without a shell-level view: quoting expansion
// text as a pattern, the pattern tests, dequoting, the skip rules and the
// parsing of colon-separated ignore lists.
#include <gtest/gtest.h>

#include <string>

#include "core/quoting_bytes.h"
#include "expand/glob/glob.h"
#include "expand/variables.h"

namespace {

// For example, q("a*") yields four characters: CTLESC, a, CTLESC, *. That is the form of expansion
// text whose characters were all quoted. The loop stops at the first NUL, so s cannot carry one.
std::string q(const char *s) {  // CTLESC-quote every character of s
  std::string out;
  for (; *s; s++) {
    out += CTLESC;
    out += *s;
  }
  return out;
}

TEST(GlobQuote, ForGlobbing) {
  EXPECT_EQ(quote_string_for_globbing("a*", 0), "a*");
  // Each CTLESC turns into a backslash whatever follows it, so the quoted letter becomes \a just
  // as the quoted star becomes \*.
  EXPECT_EQ(quote_string_for_globbing(q("a*"), 0), "\\a\\*");
  // A slash separates pathname components, so under QGLOB_FILENAME its quoting is dropped; without
  // the flag it is escaped like other characters.
  EXPECT_EQ(quote_string_for_globbing("x" + q("/") + "y", QGLOB_FILENAME), "x/y");
  EXPECT_EQ(quote_string_for_globbing("x" + q("/") + "y", 0), "x\\/y");
  // A lone CTLNUL vanishes under QGLOB_CVTNULL and passes through unchanged without it.
  EXPECT_EQ(quote_string_for_globbing(std::string(1, CTLNUL), QGLOB_CVTNULL), "");
  EXPECT_EQ(quote_string_for_globbing(std::string(1, CTLNUL), 0), std::string(1, CTLNUL));
  EXPECT_EQ(quote_string_for_globbing("a\\*", 0), "a\\*");       // unquoted backslash pair
  EXPECT_EQ(quote_string_for_globbing("a\\", 0), "a\\");         // trailing backslash
  // A CTLESC at the very end has nothing to quote and is kept as it is.
  EXPECT_EQ(quote_string_for_globbing(std::string("a") + CTLESC, 0), std::string("a") + CTLESC);
  // A backslash before a quoted character keeps both, each escaped.
  EXPECT_EQ(quote_string_for_globbing("\\" + q("x"), QGLOB_CTLESC), "\\\\x");
  // Quoted 0x01 and 0x7F bytes stay raw.
  std::string raw = std::string(1, CTLESC) + CTLESC;
  EXPECT_EQ(quote_string_for_globbing(raw, QGLOB_CTLESC), std::string(1, CTLESC));
}

TEST(GlobQuote, ForRegularExpressions) {
  // In regexp mode a backslash goes before characters special to regular expressions, here the
  // dot. The quoted letters stay bare, unlike the \a of the globbing form.
  EXPECT_EQ(quote_string_for_globbing(q("a.c"), QGLOB_REGEXP), "a\\.c");
  EXPECT_EQ(quote_string_for_globbing(q("(x)+"), QGLOB_REGEXP), "\\(x\\)\\+");
  EXPECT_EQ(quote_string_for_globbing(q("ab"), QGLOB_REGEXP), "ab");
  // A backslash inside a bracket expression would be a literal member in a POSIX regular
  // expression, so the quoted ] is written without one.
  EXPECT_EQ(quote_string_for_globbing("^[a" + q("]") + "b]$", QGLOB_REGEXP), "^[a]b]$");
  // The ] that closes [:alpha:] must not be taken for the end of the outer bracket.
  EXPECT_EQ(quote_string_for_globbing("[[:alpha:]]x", QGLOB_REGEXP), "[[:alpha:]]x");
  EXPECT_EQ(quote_string_for_globbing("a\\.", QGLOB_REGEXP), "a\\.");
}

TEST(GlobQuote, QuoteGlobbingChars) {
  EXPECT_EQ(quote_globbing_chars("a*b?[c]\\"), "a\\*b\\?\\[c\\]\\\\");
  // The characters @ and + are escaped because ( follows them. The ! stands before y and is left
  // alone, as are the parentheses.
  EXPECT_EQ(quote_globbing_chars("@(x)!y+("), "\\@(x)!y\\+(");
}

TEST(GlobPattern, UnquotedPatternP) {
  // A bracket counts when it is closed with no slash inside: [ab] gives 1, while [ab and [a/b]
  // give 0. A backslash or CTLESC takes the next character out of consideration. An extended-group
  // opener counts even if unclosed, as /(x shows.
  struct { std::string s; int r; } cases[] = {
      {"abc", 0}, {"a*", 1}, {"a?", 1}, {"[ab]", 1}, {"[ab", 0}, {"ab]", 0},
      {"+(x)", 1}, {"@(x)", 1}, {"!(x)", 1}, {"/(x", 1}, {"[a/b]", 0}, {"a\\*", 0},
      {q("*"), 0}, {"a\\", 0}, {std::string("a") + CTLESC, 0}, {"x" + q("[") + "]", 0},
  };
  for (auto &c : cases) EXPECT_EQ(unquoted_glob_pattern_p(c.s), c.r) << c.s;
}

TEST(GlobPattern, GlobPatternP) {
  EXPECT_EQ(glob_pattern_p("a*"), 1);
  EXPECT_EQ(glob_pattern_p("a\\*"), 0);
  EXPECT_EQ(glob_pattern_p("[a]"), 1);
  EXPECT_EQ(glob_pattern_p("a]"), 0);
  EXPECT_EQ(glob_pattern_p("@(a)"), 1);
  EXPECT_EQ(glob_pattern_p("dir/"), 0);
  EXPECT_EQ(glob_pattern_p("x\\"), 0);
  EXPECT_EQ(internal_glob_pattern_p("?"), 1);
  // An ordinary letter before ( opens no group, while ! before ( does.
  EXPECT_EQ(glob_char_p("a(", 0), 0);
  EXPECT_EQ(glob_char_p("!(", 0), 1);
}

TEST(GlobPattern, Dequote) {
  std::string s = "a\\*b\\\\c\\";
  udequote_pathname(s);
  EXPECT_EQ(s, "a*b\\c");
  std::wstring w = L"\\x\\";
  wcdequote_pathname(w);
  EXPECT_EQ(w, L"x");
  std::string m = "\\a\\b";
  wdequote_pathname(m);
  EXPECT_EQ(m, "ab");
}

TEST(GlobSkip, SkipRules) {
  // Both settings are globals shared with the other tests. The checks below are EXPECTs, which do
  // not leave the function on failure, so the restoring lines at the end are still reached.
  int save_dot = noglob_dot_filenames, save_skip = glob_always_skip_dot_and_dotdot;
  noglob_dot_filenames = 1;
  glob_always_skip_dot_and_dotdot = 1;
  // A result of 1 means the name is skipped. A leading dot has to be matched by an explicit dot in
  // the pattern, plain or behind a backslash.
  EXPECT_EQ(skipname("*", ".hidden", 0), 1);
  EXPECT_EQ(skipname(".*", ".hidden", 0), 0);
  EXPECT_EQ(skipname("\\.*", ".hidden", 0), 0);
  EXPECT_EQ(skipname(".*", ".", 0), 1);
  EXPECT_EQ(skipname(".*", "..", 0), 1);
  EXPECT_EQ(skipname("*", "file", 0), 0);
  // Extended groups: each alternative decides.
  EXPECT_EQ(skipname("@(.x|y)", ".x", 0), 0);
  // Neither y nor z begins with a dot, so the hidden name is skipped; in the group before, the .x
  // alternative was enough to keep it.
  EXPECT_EQ(skipname("@(y|z)", ".x", 0), 1);
  EXPECT_EQ(skipname("!(*.c)", ".x", 0), 1);
  // The group ?(foo) can match nothing, so the dot after it may stand first in the name.
  EXPECT_EQ(skipname("?(foo).*", ".bashrc", 0), 0);
  EXPECT_EQ(skipname("@(foo", ".x", 0), 0);  // unclosed: nothing skipped
  glob_always_skip_dot_and_dotdot = 0;
  EXPECT_EQ(skipname(".*", ".", 0), 0);
  noglob_dot_filenames = 0;  // dotglob
  EXPECT_EQ(skipname("*", ".hidden", 0), 0);
  // Even with dotglob on, "." needs a pattern that begins with a dot, although .hidden no longer
  // does.
  EXPECT_EQ(skipname("*", ".", 0), 1);
  EXPECT_EQ(skipname(".*", "..", 0), 0);
  noglob_dot_filenames = save_dot;
  glob_always_skip_dot_and_dotdot = save_skip;
}

TEST(GlobIgnore, ParsingColonLists) {
  ignore_patterns ip{"VESK_TEST_IGNORE", {}, 0, std::nullopt, nullptr};
  // The leading colon makes an empty first item, the colon inside [x:y] does not split, and the
  // two colons at the end add one empty item: five in all.
  bind_variable("VESK_TEST_IGNORE", ":a:[x:y]:b::", 0);
  setup_ignore_patterns(&ip);
  ASSERT_EQ(ip.num_ignores, 5);
  EXPECT_EQ(ip.ignores[0].val, "");
  EXPECT_EQ(ip.ignores[1].val, "a");
  EXPECT_EQ(ip.ignores[2].val, "[x:y]");
  EXPECT_EQ(ip.ignores[2].len, 5);
  EXPECT_EQ(ip.ignores[3].val, "b");
  EXPECT_EQ(ip.ignores[4].val, "");

  // Static storage lets the hook below count without capturing anything. The separate reset on the
  // next line keeps a repeated run of the test from starting at the old count.
  static int calls;
  calls = 0;
  ip.item_func = [](ignore_item *it) {
    calls++;
    it->flags = 7;
  };
  setup_ignore_patterns(&ip);  // unchanged value: not parsed again
  EXPECT_EQ(calls, 0);
  bind_variable("VESK_TEST_IGNORE", "p:q", 0);
  setup_ignore_patterns(&ip);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ip.ignores[1].flags, 7);
  // An empty value clears the list and also forgets the remembered value.
  bind_variable("VESK_TEST_IGNORE", "", 0);
  setup_ignore_patterns(&ip);
  EXPECT_EQ(ip.num_ignores, 0);
  EXPECT_FALSE(ip.last_ignoreval.has_value());
}

TEST(GlobIgnore, RemovingMatches) {
  bind_variable("GLOBIGNORE", "*.o:dir/*", 0);
  setup_glob_ignore("GLOBIGNORE");
  EXPECT_EQ(should_ignore_glob_matches(), 2);
  EXPECT_EQ(glob_dot_filenames, 1);
  // "*.o" must match the whole name, so a.o goes and c.o.d stays. The names ".", ".." and "x/.."
  // match neither pattern, yet they are removed too.
  strvec v = {"a.o", "b.c", ".", "..", "x/..", "dir/f", "dir/sub/g", "c.o.d"};
  ignore_glob_matches(v);
  // A trailing * matches across slashes too.
  EXPECT_EQ(v, (strvec{"b.c", "c.o.d"}));
  // Unsetting the variable is not enough: the second setup call is what empties the pattern list
  // and turns glob_dot_filenames off again.
  unbind_variable("GLOBIGNORE");
  setup_glob_ignore("GLOBIGNORE");
  EXPECT_EQ(should_ignore_glob_matches(), 0);
  EXPECT_EQ(glob_dot_filenames, 0);
}

TEST(GlobWalker, DirToArray) {
  // One slash joins directory and name, so an empty name leaves "d/". A directory that already
  // ends in a slash gets no second one, and an empty directory adds nothing.
  EXPECT_EQ(glob_dir_to_array("d", {"a", ""}, 0), (strvec{"d/a", "d/"}));
  EXPECT_EQ(glob_dir_to_array("d/", {"a"}, 0), (strvec{"d/a"}));
  EXPECT_EQ(glob_dir_to_array("", {"a", "b"}, 0), (strvec{"a", "b"}));
  // GX_MARKDIRS adds a slash to names that are directories, so this check relies on /tmp existing.
  EXPECT_EQ(glob_dir_to_array("/", {"tmp"}, GX_MARKDIRS), (strvec{"/tmp/"}));
  EXPECT_EQ(glob_testdir("/", 0), 0);
  EXPECT_EQ(glob_testdir("/nonexistent-dir-q", 0), -1);
}

}  // namespace
