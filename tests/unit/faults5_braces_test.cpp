// Brace expansion against a direct recursive reading of the same rules (each
// brace expression found by rescanning its text with brace_gobbler), over a
// table of shapes and many random words; and deep nesting and long chains,
// which must come out whole without running out of stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "expand/braces.h"

namespace {

// Declared ahead because reference_expand and reference_amble call each other.
strvec reference_expand(std::string_view text);

// The sequence between braces, or nothing when it is not one.
bool reference_sequence(std::string_view amble, strvec &out) {
  // Asks brace_expand about a word holding just this expression. "1..3" becomes "x{1..3}", which
  // gives x1 x2 x3, and cutting the leading x leaves 1 2 3. Sequence values therefore come from
  // the code under test; the comparison is about finding and joining the brace expressions.
  std::string word = "x{" + std::string(amble) + "}";
  strvec r = brace_expand(word);
  // A single word equal to the input means nothing was expanded. The size alone would not do:
  // "x{1..1}" also gives one word, "x1", yet it is a sequence.
  if (r.size() == 1 && r[0] == word) return false;
  out.clear();
  for (std::string &s : r) out.push_back(s.substr(1));
  return true;
}

// Splits the text between braces at the commas brace_gobbler reports and expands each piece in
// turn. Empty pieces count, so "a,,b" gives three pieces with an empty one in the middle.
strvec reference_amble(std::string_view text) {
  strvec result;
  std::size_t tlen = text.size();
  std::size_t start = 0, i = 0;
  for (;;) {
    int c = brace_gobbler(text, tlen, i, ',');
    strvec partial = reference_expand(text.substr(start, i - start));
    for (auto &s : partial) result.push_back(std::move(s));
    // Tested after the piece is expanded, since the last piece ends at the end of the text and not
    // at a comma.
    if (c == 0) break;
    start = ++i;
  }
  return result;
}

// Looks for a comma not escaped by a backslash: "a\,b" has none. Quotes are not considered here,
// so a quoted comma counts.
bool reference_has_comma(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\') {
      i++;
      continue;
    }
    if (s[i] == ',') return true;
  }
  return false;
}

// Takes the first complete brace expression, builds the words for its inside, and joins preamble,
// inside and the expanded rest. "a{b,c}d" becomes "a" with b and c, then "d": abd, acd. The rest
// is expanded by recursion, so the depth grows with the number of expressions in the word.
strvec reference_expand(std::string_view text) {
  std::size_t tlen = text.size();
  std::size_t i = 0;
  int c;
  for (;;) {
    c = brace_gobbler(text, tlen, i, '{');
    if (c == 0) break;
    std::size_t j = i + 1;
    // An opening brace without a closing one is literal text; the search then resumes just past
    // it.
    if (brace_gobbler(text, tlen, j, '}') != 0) break;
    i++;
  }
  std::string preamble(text.substr(0, i));
  if (c == 0) return strvec{preamble};
  std::size_t start = i + 1;
  std::size_t j = start;
  c = brace_gobbler(text, tlen, j, '}');
  if (c == 0) return strvec{std::string(text)};
  std::string_view amble = text.substr(start, j - start);
  bool more = j + 1 < tlen;
  strvec middle;
  if (!reference_has_comma(amble)) {
    if (!reference_sequence(amble, middle)) {
      // Neither commas nor a sequence: the braces are literal. With text following, they become a
      // one-word middle so that the rest still expands: "{a}{b,c}" gives {a}b and {a}c.
      if (!more) return strvec{std::string(text)};
      middle = strvec{std::string(text.substr(i, j + 1 - i))};
    }
  } else {
    middle = reference_amble(amble);
  }
  strvec result = array_concat(strvec{preamble}, std::move(middle));
  if (more) result = array_concat(std::move(result), reference_expand(text.substr(j + 1)));
  return result;
}

// Both readings give the same words, or both give up (a substitution
// that does not parse abandons the expansion).
void expect_same_as(const std::string &word, std::size_t threshold) {
  strvec got, want;
  bool got_jump = false, want_jump = false;
  // The threshold is global and is put back after the catch, so a throw cannot leave it changed.
  // It is also restored before the reference runs, because reference_sequence calls brace_expand
  // itself.
  std::size_t saved = brace_study_threshold;
  brace_study_threshold = threshold;
  try {
    got = brace_expand(word);
  } catch (...) {
    // A throw leaves the list empty, so when both readings give up the lists still compare equal.
    got_jump = true;
  }
  brace_study_threshold = saved;
  try {
    want = reference_expand(word);
  } catch (...) {
    want_jump = true;
  }
  EXPECT_EQ(got_jump, want_jump) << "word: " << word << " threshold " << threshold;
  EXPECT_EQ(got, want) << "word: " << word << " threshold " << threshold;
}

// Studied first and rescanned.
void expect_same(const std::string &word) {
  expect_same_as(word, 0);
  // The cast turns -1 into the largest size_t, the opposite extreme from 0.
  expect_same_as(word, static_cast<std::size_t>(-1));
}

TEST(Faults5Braces, TableAgreesWithRescanning) {
  const char *words[] = {
      "a{b,c}d", "{a,b}{1,2}", "{a,{b,c}}", "x{a,b{1,2}c}y", "{,a}", "{a,}", "{}", "{a}",
      "{a}{b,c}", "{a}x{b,c}y{d}", "{{a}b,c}", "{a}b,c}", "}{a,b}", "{a,b}}", "{{a,b}",
      "{ a,b }", "x { a,b }", "{a,b} {c,d}", "{1..3}{a,b}", "{a..c}x{1..2}", "{1..3..2}",
      "{a..}", "{..a}", "{1..2}}", "{x..y}{1,2}", "{a.b,c}", "{a..b..c}", "a{b..c}d{e,f}",
      "${a,b}{c,d}", "${a}{b,c}", "{${a},b}", "{\"a,b\",c}", "{'a,b',c}", "{a\\,b,c}",
      "\\{a,b}", "{a,b\\}", "{$(echo a,b),c}", "{`a,b`,c}", "{<(a,b),c}", "{\"$(x,y)\",z}",
      "{a,{b,{c,{d,e}}}}", "{{{{a,b}}}}", "{{a,b},{c,d}}{e,{f,g}}", "x{a{b{c,d}e}f,g}h",
      "{a,b{}c}", "{a,b{c}d}", "{a{,}b}", "{,}", "{,,}", "{a,,b}", "pre{a,b}",
      "{a,b}post", "{1..1}{2..2}{3..3}", "{a}{b}{c}{d,e}{f}", "{a\"}\",b}", "{a'}',b}",
      "{a,b}{", "{a,b}{c", "{a,b}}c,d}", "{{a}}{b,c}", "{{a},{b}}", "{-1..1}", "{01..3}",
      "{a,b}$", "{a,b}${", "{a,$}", "{\\\\,a}", "{a,\\\\}", "{a,b\\",
  };
  for (const char *w : words) expect_same(w);
}

TEST(Faults5Braces, RandomWordsAgreeWithRescanning) {
  // Braces and commas are repeated to make them likelier: 9 of the 27 characters, so about a third
  // of each word is brace syntax.
  const std::string alphabet = "{{{}}},,,..ab12 \\\"'$-()`<>\t";
  // The fixed seed produces the same words on each run, so a failure can be repeated.
  std::mt19937 gen(12345);
  for (int n = 0; n < 20000; n++) {
    std::size_t len = 1 + gen() % 18;
    std::string w;
    for (std::size_t k = 0; k < len; k++) w += alphabet[gen() % alphabet.size()];
    expect_same(w);
    // Stops at the first word that disagrees instead of flooding the output.
    if (HasFailure()) break;
  }
}

TEST(Faults5Braces, DeepNestingComesOutWhole) {
  const int depth = 50000;
  std::string w;
  // Each level adds one "a" and the innermost ends in "b". With two levels, "{a,{a,b}}" gives a a
  // b, so 50000 levels give 50001 words.
  for (int k = 0; k < depth; k++) w += "{a,";
  w += "b";
  w += std::string(depth, '}');
  strvec r = brace_expand(w);
  ASSERT_EQ(r.size(), static_cast<std::size_t>(depth + 1));
  for (int k = 0; k < depth; k++) ASSERT_EQ(r[k], "a");
  EXPECT_EQ(r[depth], "b");
}

TEST(Faults5Braces, LongChainsAndLiteralBracesComeOutWhole) {
  const int n = 50000;
  std::string chain, literal, nested;
  // Each link yields exactly one word, so the product stays at one word however long the chain is.
  for (int k = 0; k < n; k++) chain += "{1..1}";
  for (int k = 0; k < n; k++) literal += "{a}";
  // The comma belongs to the innermost pair alone, so the other n - 1 pairs stay literal:
  // "{{a,b}}" gives {a} and {b}.
  nested = std::string(n, '{') + "a,b" + std::string(n, '}');
  strvec r = brace_expand(chain);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], std::string(n, '1'));
  r = brace_expand(literal);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], literal);
  r = brace_expand(nested);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], std::string(n - 1, '{') + "a" + std::string(n - 1, '}'));
  EXPECT_EQ(r[1], std::string(n - 1, '{') + "b" + std::string(n - 1, '}'));
}

}  // namespace
