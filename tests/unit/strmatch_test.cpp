// The pattern matcher: a table of (pattern, string, flags, match?) run through
// both engines, plus the small pattern tests and the wide conversions.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "exec/sig.h"
#include "expand/glob/strmatch.h"

namespace {

// Runs one table of patterns through the byte matcher and the wide matcher, so both engines must
// agree on each row. The fixtures choose the process locale before each of their tests: the C
// locale for the table and the stress cases, a UTF-8 one for multibyte text, where the tests skip
// if none can be set. Separate tests cover long inputs, interruption, range order and the helpers
// that scan or classify a pattern. The short flag names keep a row on one line and are reused by
// the later tests.
constexpr int P = FNM_PATHNAME, NE = FNM_NOESCAPE, PD = FNM_PERIOD, LD = FNM_LEADING_DIR,
              CF = FNM_CASEFOLD, X = FNM_EXTMATCH, DD = FNM_DOTDOT;

// One case; match is true when the matcher must return 0. Both texts are C strings, so a row can't
// contain a null byte.
struct row {
  const char *pattern;
  const char *string;
  int flags;
  bool match;
};

// An unclosed bracket is literal, so "[abc" matches its own text but not "a". The reversed range
// "[z-a]" matches nothing, not even "z". In "[[.zero.]-[.two.]]" the names stand for 0 and 2, so
// "1" lies inside. "[[=ab=]]" is no equivalence class: it is a set holding '=', closed by the
// first ']', then a literal ']', hence the match on "=]". "!(a)" accepts "aa" because the negation
// applies to the whole text the group covers. Rows with group syntax but no X flag treat it as
// plain characters.
const row table[] = {
    // literals, ?, *
    {"abc", "abc", 0, true},
    {"abc", "abd", 0, false},
    {"", "", 0, true},
    {"", "a", 0, false},
    {"a", "", 0, false},
    {"?", "a", 0, true},
    {"?", "", 0, false},
    {"??", "a", 0, false},
    {"*", "", 0, true},
    {"*", "anything", 0, true},
    {"a*", "a", 0, true},
    {"a*b", "axxb", 0, true},
    {"a*b", "axxbc", 0, false},
    {"*a*b*c", "xaybzc", 0, true},
    {"*a*b*c", "xaybz", 0, false},
    {"a*?", "a", 0, false},
    {"a*?", "ab", 0, true},
    {"*?*", "", 0, false},
    {"**b", "ab", 0, true},
    {"*.c", "foo.c", 0, true},
    {"*.c", "foo.h", 0, false},
    // backslash quoting
    {"\\*", "*", 0, true},
    {"\\*", "a", 0, false},
    {"a\\?b", "a?b", 0, true},
    {"a\\?b", "axb", 0, false},
    {"a\\", "a\\", 0, true},
    {"a\\", "a", 0, false},
    {"\\", "\\", 0, true},
    {"a\\b", "a\\b", NE, true},
    {"a\\*", "a\\xyz", NE, true},
    // brackets
    {"[abc]", "b", 0, true},
    {"[abc]", "d", 0, false},
    {"[a-c]", "b", 0, true},
    {"[a-c]", "d", 0, false},
    {"[!a-c]", "d", 0, true},
    {"[^a-c]", "b", 0, false},
    {"[a-]", "a", 0, true},
    {"[a-]", "-", 0, true},
    {"[]a]", "]", 0, true},
    {"[]a]", "a", 0, true},
    {"[!]]", "x", 0, true},
    {"[!]]", "]", 0, false},
    {"[z-a]", "m", 0, false},
    {"[z-a]", "z", 0, false},
    {"[\\]]", "]", 0, true},
    {"[\\-]", "-", 0, true},
    {"[a\\-z]", "m", 0, false},
    {"[abc", "[abc", 0, true},
    {"[abc", "a", 0, false},
    {"[", "[", 0, true},
    {"x[", "x[", 0, true},
    {"[a", "a", 0, false},
    {"[[:alpha:]]", "a", 0, true},
    {"[[:alpha:]]", "1", 0, false},
    {"[[:digit:]]", "7", 0, true},
    {"[[:word:]]", "_", 0, true},
    {"[[:word:]]", "-", 0, false},
    {"[[:foo:]]", "f", 0, false},
    {"[[:upper:][:digit:]]", "5", 0, true},
    {"[[:space:]]", "\t", 0, true},
    {"[[:blank:]]", " ", 0, true},
    {"[[:xdigit:]]", "F", 0, true},
    {"[[:punct:]]", "!", 0, true},
    {"[[:ascii:]]", "a", 0, true},
    {"[![:alpha:]]", "1", 0, true},
    {"[[:al\\pha:]]", "q", 0, true},
    {"[[.hyphen.]]", "-", 0, true},
    {"[[.space.]]", " ", 0, true},
    {"[[.a.]]", "a", 0, true},
    {"[[.nosuch.]]", "n", 0, false},
    {"[[.zero.]-[.two.]]", "1", 0, true},
    {"[[=a=]]", "a", 0, true},
    {"[[=a=]]", "b", 0, false},
    {"[[=ab=]]", "=]", 0, true},
    // pathname
    {"a*b", "a/b", P, false},
    {"a/*b", "a/xb", P, true},
    {"a?b", "a/b", P, false},
    {"[a/]", "a", P, false},
    {"*", "a/b", P, true},
    {"*/b", "a/b", P, true},
    {"*/b", "a/c/b", P, false},
    {"a*", "a/b", 0, true},
    {"a/*/c", "a/b/c", P, true},
    // period
    {"*", ".x", PD, false},
    {"?x", ".x", PD, false},
    {"[.]x", ".x", PD, false},
    {".*", ".x", PD, true},
    {"*", "x.y", PD, true},
    {"a/*", "a/.x", P | PD, false},
    {"a/.*", "a/.x", P | PD, true},
    {"*", ".x", 0, true},
    // leading dir
    {"a", "a/b", LD, true},
    {"a", "ab", LD, false},
    {"a*", "ab/c", P | LD, true},
    // dot and dot-dot
    {"*", ".", DD, false},
    {"*", "..", DD, false},
    {".*", ".x", DD, true},
    {"?", ".", DD, false},
    {"*", ".x", DD, true},
    // case folding
    {"[A-Z]", "a", CF, true},
    {"A", "a", CF, true},
    {"a", "A", CF, true},
    {"abc", "ABC", CF, true},
    {"[[:upper:]]", "A", CF, true},
    {"a", "A", 0, false},
    {"\\A", "a", CF, true},
    // extended patterns
    {"@(a|b)", "a", X, true},
    {"@(a|b)", "b", X, true},
    {"@(a|b)", "c", X, false},
    {"@(a|b)", "ab", X, false},
    {"!(a)", "b", X, true},
    {"!(a)", "", X, true},
    {"!(a)", "a", X, false},
    {"!(a)", "aa", X, true},
    {"+(ab)", "abab", X, true},
    {"+(ab)", "", X, false},
    {"+(ab)", "aba", X, false},
    {"*(x)", "", X, true},
    {"*(x)", "xxx", X, true},
    {"*(x)", "xyx", X, false},
    {"?(a)b", "b", X, true},
    {"?(a)b", "ab", X, true},
    {"?(a)b", "aab", X, false},
    {"@(abc", "@(abc", X, true},
    {"@(abc", "abc", X, false},
    {"@(a|b)*", "bcd", X, true},
    {"*@(.c|.h)", "x.h", X, true},
    {"*@(.c|.h)", "x.o", X, false},
    {"!(*.c)", "x.h", X, true},
    {"!(*.c)", "x.c", X, false},
    {"!(*.c)", ".x", X | PD, false},
    {"a*(b|c)d", "abcbd", X, true},
    {"a*(b|c)d", "abxd", X, false},
    {"+(a|b)c", "ababc", X, true},
    {"x@(a|@(b|c))y", "xcy", X, true},
    {"*?(x)", "abc", X, true},
    {"*!(a)", "", X, true},
    {"@(a|b)", "@(a|b)", 0, true},
    {"!([[:digit:]])", "a", X, true},
    {"!([[:digit:]])", "5", X, false},
    {"@(\\|)", "|", X, true},
    {"@(a)", "A", X | CF, true},
};

// In the C locale each byte is one character and collation is byte order, so results don't depend
// on the user's environment. The locale belongs to the whole process, so it is set again before
// each test.
class StrmatchC : public ::testing::Test {
 protected:
  void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

// Only zero against nonzero is compared, so another nonzero result would pass as a mismatch too.
// The failure text prints the row, since the loop alone would not tell which one failed.
TEST_F(StrmatchC, TableByteEngine) {
  for (const row &r : table)
    EXPECT_EQ(strmatch(r.pattern, r.string, r.flags) == 0, r.match)
        << "pattern '" << r.pattern << "' string '" << r.string << "' flags " << r.flags;
}

// Widens byte by byte without using the locale, which is right only because the table is plain
// ASCII. The cast to unsigned char keeps a byte above 0x7f from being sign-extended.
std::wstring widen(const char *s) {
  std::wstring out;
  for (; *s; s++) out.push_back(static_cast<unsigned char>(*s));
  return out;
}

TEST_F(StrmatchC, TableWideEngine) {
  for (const row &r : table)
    EXPECT_EQ(wcsmatch(widen(r.pattern), widen(r.string), r.flags) == 0, r.match)
        << "pattern '" << r.pattern << "' string '" << r.string << "' flags " << r.flags;
}

// The text has no 'b', so a matcher that went back to every earlier star would try a huge number
// of splits for six "*a" parts. There is no time limit here: a regression shows up as a test that
// hangs.
TEST_F(StrmatchC, NoExponentialBacktracking) {
  std::string a(20000, 'a');
  EXPECT_EQ(strmatch("*a*a*a*a*a*a*b", a, 0), FNM_NOMATCH);
  EXPECT_EQ(strmatch("a*b*c", a, 0), FNM_NOMATCH);
  EXPECT_EQ(strmatch("*a*a*a*a*a*a*a", a, 0), 0);
  // One recursive call per pattern character would need 100000 stack frames here, so these lengths
  // also guard against stack overflow.
  std::string longpat(100000, '?');
  EXPECT_EQ(strmatch(longpat, std::string(100000, 'x'), 0), 0);
  EXPECT_EQ(strmatch(std::string(100000, '*'), "abc", 0), 0);
  // Each '[' is unclosed and therefore literal. Searching to the end again from each one would
  // cost about 5 billion steps (100000 * 100000 / 2).
  EXPECT_EQ(strmatch(std::string(100000, '['), std::string(100000, '['), 0), 0);
}

TEST_F(StrmatchC, DeepExtendedRepetitionDoesNotCrash) {
  std::string a(50000, 'a');
  EXPECT_EQ(strmatch("+(a)", a, X), 0);
  // The repetition has to switch alternatives at the end: 50000 times 'a', then one 'b'.
  EXPECT_EQ(strmatch("*(a|b)", a + "b", X), 0);
  EXPECT_EQ(strmatch("+(a)", a + "b", X), FNM_NOMATCH);
  std::string deep;
  // The groups stand side by side and make a pattern of 80000 characters, where matching one group
  // leads on to all those after it.
  for (int i = 0; i < 20000; i++) deep += "@(a)";
  int r = strmatch(deep, std::string(20000, 'a'), X);  // deeply nested groups: must return
  // Either answer passes, because the point is that the call returns at all; an implementation may
  // give up at some depth.
  EXPECT_TRUE(r == 0 || r == FNM_NOMATCH);
  EXPECT_EQ(strmatch(std::string(30000, '*') + "/" + std::string(30000, 'x'), "a/b", P),
            FNM_NOMATCH);
  // An ordinary match afterwards shows that the deep calls left no state behind that spoils later
  // ones.
  EXPECT_EQ(strmatch("+(a)", std::string(100, 'a'), X), 0);
}

TEST_F(StrmatchC, InterruptGivesNoMatch) {
  // While this is nonzero even "abc" against "abc" fails, so during an interrupt FNM_NOMATCH does
  // not prove that the text differs.
  interrupt_state = 1;
  EXPECT_EQ(strmatch("*", "abc", 0), FNM_NOMATCH);
  EXPECT_EQ(strmatch("abc", "abc", 0), FNM_NOMATCH);
  // The flag is global. Left set, it would make later matches in this process fail.
  interrupt_state = 0;
  EXPECT_EQ(strmatch("abc", "abc", 0), 0);
}

TEST_F(StrmatchC, AsciiRangesAndCollation) {
  // The setting is global, so it is put back at the end. EXPECT_EQ does not leave the test on
  // failure, so that last line is still reached.
  int save = glob_asciirange;
  glob_asciirange = 1;
  EXPECT_EQ(strmatch("[A-c]", "_", 0), 0);  // '_' lies between 'Z' and 'a'
  glob_asciirange = 0;
  EXPECT_EQ(strmatch("[a-c]", "b", 0), 0);  // C locale: collation is byte order
  glob_asciirange = save;
}

// The result is a number for the class, not just true, so changing the numbering breaks these
// cases. 0 means no such class, and names are case-sensitive.
TEST(StrmatchHelpers, ValidClasses) {
  EXPECT_EQ(is_valid_cclass("ascii"), 1);
  EXPECT_EQ(is_valid_cclass("alnum"), 2);
  EXPECT_EQ(is_valid_cclass("word"), 13);
  EXPECT_EQ(is_valid_cclass("xdigit"), 14);
  EXPECT_EQ(is_valid_cclass(""), 0);
  EXPECT_EQ(is_valid_cclass("ALPHA"), 0);
}

// An operator counts only with '(' straight after it. "!(" is enough although nothing closes the
// group, while a bare "(" is not.
TEST(StrmatchHelpers, ExtglobPatternP) {
  EXPECT_EQ(extglob_pattern_p("@(x)"), 1);
  EXPECT_EQ(extglob_pattern_p("!("), 1);
  EXPECT_EQ(extglob_pattern_p("*x"), 0);
  EXPECT_EQ(extglob_pattern_p("("), 0);
  EXPECT_EQ(extglob_pattern_p(""), 0);
  EXPECT_EQ(wextglob_pattern_p(L"+(a)"), 1);
}

// Answers only whether a match could begin here, looking no further than the first pattern
// element. A 1 is therefore not a match: "[b]" and "@(b)" give 1 for "a" without their contents
// being compared. "@b" has no group, so '@' is compared as itself and fails.
TEST(StrmatchHelpers, MatchPatternChar) {
  EXPECT_EQ(match_pattern_char("*x", "", 0), 1);
  EXPECT_EQ(match_pattern_char("x", "", 0), 0);
  EXPECT_EQ(match_pattern_char("?", "a", 0), 1);
  EXPECT_EQ(match_pattern_char("[b]", "a", 0), 1);
  EXPECT_EQ(match_pattern_char("@(b)", "a", 0), 1);
  EXPECT_EQ(match_pattern_char("@b", "a", 0), 0);
  EXPECT_EQ(match_pattern_char("\\a", "a", 0), 1);
  EXPECT_EQ(match_pattern_char("\\b", "a", 0), 0);
  EXPECT_EQ(match_pattern_char("A", "a", CF), 1);
  EXPECT_EQ(match_pattern_char("A", "a", 0), 0);
}

// Gives the number of characters a pattern must match, or -1 when that is not fixed, as with a
// star or a group. In "[]]x" the first ']' is a member of the set, so the set and 'x' make 2. The
// unclosed "[ab" counts as three literals, and the trailing backslash in "a\\" counts as a
// character, giving 2.
TEST(StrmatchHelpers, MatchLength) {
  struct { const char *p; int len; } cases[] = {
      {"abc", 3}, {"", 0}, {"a?c", 3}, {"\\*x", 2}, {"[abc]d", 2}, {"[[:alpha:]]", 1},
      {"[]]x", 2}, {"[!a]", 1}, {"a*", -1}, {"@(a)", -1}, {"x+(a)", -1}, {"a\\", 2},
      {"[ab", 3}, {"[[.hyphen.]]", 1}};
  for (auto &c : cases) EXPECT_EQ(umatchlen(c.p, 0), c.len) << c.p;
  EXPECT_EQ(wmatchlen(L"a?[xy]", 0), 3);
}

TEST(StrmatchHelpers, PatscanAndDirscan) {
  std::string p = "@(a|b)c";
  // Scanning starts at 2, just inside the group, and the result is the offset after the character
  // that ended it: the ')' at 5 gives 6, the '|' at 3 gives 4. A ')' in brackets or in an inner
  // group does not end the scan.
  EXPECT_EQ(glob_patscan(p, 2, 0), 6u);
  EXPECT_EQ(glob_patscan(p, 2, '|'), 4u);
  EXPECT_EQ(glob_patscan("@(a[)]b)", 2, 0), 8u);
  EXPECT_EQ(glob_patscan("@(a(b)c)", 2, 0), 8u);
  EXPECT_EQ(glob_patscan("@(abc", 2, 0), std::string::npos);
  EXPECT_EQ(glob_patscan("@(", 2, 0), std::string::npos);
  // Finds the last slash outside any group. In "a/@(b/c)" the slash at 5 is hidden, leaving 1;
  // without the closing ')' there is no group, so 5 counts again.
  EXPECT_EQ(glob_dirscan("a/b/c", '/'), 3u);
  EXPECT_EQ(glob_dirscan("a/@(b/c)", '/'), 1u);
  EXPECT_EQ(glob_dirscan("a/@(b/c", '/'), 5u);
  EXPECT_EQ(glob_dirscan("abc", '/'), std::string::npos);
}

TEST(StrmatchHelpers, CollatingSymbols) {
  int code = 0;
  // The text starts after the opening '[', and the result is the offset past the closing ']'. Here
  // ".hyphen.]" takes up 0 to 8, giving 9. An unknown name is still consumed but sets the code to
  // -1; only a missing end gives npos.
  std::string t = ".hyphen.]x";
  EXPECT_EQ(parse_collsym(t, &code), 9u);
  EXPECT_EQ(code, '-');
  EXPECT_EQ(parse_collsym(".q.]", &code), 4u);
  EXPECT_EQ(code, 'q');
  EXPECT_EQ(parse_collsym(".bogus.]", &code), 8u);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(parse_collsym(".tab", &code), std::string::npos);
}

// Tries two locale names because systems differ in what they install, and records the outcome in
// ok for the tests to check. TearDown goes back to the C locale, since setlocale affects the whole
// process.
class StrmatchUtf8 : public ::testing::Test {
 protected:
  void SetUp() override {
    ok = std::setlocale(LC_ALL, "C.UTF-8") != nullptr || std::setlocale(LC_ALL, "en_US.UTF-8") != nullptr;
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
  bool ok = false;
};

TEST_F(StrmatchUtf8, MultibyteCharacters) {
  if (!ok) GTEST_SKIP() << "no UTF-8 locale";
  // The literals are UTF-8 bytes, so these rows pass only if the matcher works on decoded
  // characters. By code point é (U+00E9) lies between à (U+00E0) and ü (U+00FC).
  const row cases[] = {
      {"?", "é", 0, true},  // one character, two bytes
      {"??", "é", 0, false},
      {"caf?", "café", 0, true},
      {"*é", "café", 0, true},
      {"[é]", "é", 0, true},
      {"[!é]", "e", 0, true},
      {"[à-ü]", "é", 0, true},
      {"[[:alpha:]]", "é", 0, true},
      {"[[:upper:]]", "É", 0, true},
      {"É", "é", CF, true},
      {"[[:word:]]", "ß", 0, true},
      {"@(é|ü)x", "üx", X, true},
      {"!(é)", "é", X, false},
      {"*[[:digit:]]", "日本9", 0, true},
      {"日?語", "日本語", 0, true},
      {"\\日", "日", 0, true},
  };
  for (const row &r : cases)
    EXPECT_EQ(strmatch(r.pattern, r.string, r.flags) == 0, r.match)
        << "pattern '" << r.pattern << "' string '" << r.string << "'";
}

TEST_F(StrmatchUtf8, InvalidSequencesFallBackToBytes) {
  if (!ok) GTEST_SKIP() << "no UTF-8 locale";
  EXPECT_EQ(strmatch("?\xff", "é\xff", 0), FNM_NOMATCH);  // bytes: ? is one byte of é
  // The text is three bytes, C3 A9 FF: the two '?' take é apart and the last byte matches itself.
  EXPECT_EQ(strmatch("??\xff", "é\xff", 0), 0);
  EXPECT_EQ(strmatch("*", "\xff\xfe", 0), 0);
}

TEST_F(StrmatchUtf8, Conversions) {
  if (!ok) GTEST_SKIP() << "no UTF-8 locale";
  std::wstring w;
  std::vector<std::size_t> idx;
  EXPECT_EQ(xdupmbstowcs(w, &idx, "aé\\b"), 4);
  EXPECT_EQ(w, L"a\u00e9\\b");
  // Each entry is the byte offset where a wide character began. The é takes bytes 1 and 2, so the
  // backslash is at 3.
  EXPECT_EQ(idx, (std::vector<std::size_t>{0, 1, 3, 4}));
  // Both outputs still hold the previous conversion, so finding them empty shows that a failure
  // clears them.
  EXPECT_EQ(xdupmbstowcs(w, &idx, "a\xff"), -1);
  EXPECT_TRUE(w.empty());
  EXPECT_TRUE(idx.empty());
  EXPECT_EQ(wide_to_mb(L"a\u00e9"), "aé");
  const wchar_t *src = L"x\u00e9";
  char buf[16];
  // The 3 leaves out the terminator, but the buffer has room for it, and the next line needs it to
  // find the end.
  EXPECT_EQ(xwcsrtombs(buf, &src, sizeof buf, nullptr), 3u);
  EXPECT_EQ(std::string(buf), "xé");
}

}  // namespace
