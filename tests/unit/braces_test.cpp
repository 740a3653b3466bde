// Brace expansion: lists, nesting, sequences and the texts that stay literal.
#include <gtest/gtest.h>

#include <string>

#include "expand/braces.h"

namespace {

// The blank goes in front of every result but the first, so an empty first result shows up as a
// leading blank: "{,a}" gives " a".
std::string joined(const strvec &v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); i++) {
    if (i) out += ' ';
    out += v[i];
  }
  return out;
}

struct brace_case {
  const char *text;
  const char *expansion;  // the results joined by spaces
};

// A text that does not expand is expected back unchanged as a single result. In sequences the
// endpoints set the direction and the sign of the step is ignored, so "{1..10..-2}" still counts
// up. A leading zero pads all numbers to the wider endpoint, with a minus sign counted in the
// width: "{-05..5..5}" has width 3 and gives -05 000 005.
const brace_case cases[] = {
    // lists
    {"a{b,c}d", "abd acd"},
    {"{a,b}{1,2}", "a1 a2 b1 b2"},
    {"{a,{b,c}}", "a b c"},
    {"x{a,b{1,2}c}y", "xay xb1cy xb2cy"},
    {"{,a}", " a"},
    {"a{,}b", "ab ab"},
    {"{a,b}", "a b"},
    {"pre{a,b}", "prea preb"},
    {"{a,b}post", "apost bpost"},
    {"{a\\,b,c}", "a\\,b c"},
    {"{'a,b',c}", "'a,b' c"},
    {"{\"a,b\",c}", "\"a,b\" c"},
    {"{$(echo a,b),c}", "$(echo a,b) c"},
    {"{a,`x,y`}", "a `x,y`"},
    // sequences
    {"{1..5}", "1 2 3 4 5"},
    {"{5..1}", "5 4 3 2 1"},
    {"{1..5..2}", "1 3 5"},
    {"{1..5..-2}", "1 3 5"},
    {"{10..1..3}", "10 7 4 1"},
    {"{1..10..-2}", "1 3 5 7 9"},
    {"{3..3}", "3"},
    {"{-2..2}", "-2 -1 0 1 2"},
    {"{1..3..0}", "1 2 3"},
    {"{a..e}", "a b c d e"},
    {"{e..a}", "e d c b a"},
    {"{a..z..5}", "a f k p u z"},
    {"{01..10}", "01 02 03 04 05 06 07 08 09 10"},
    {"{1..010..3}", "001 004 007 010"},
    {"{-05..5..5}", "-05 000 005"},
    {"{9..11}", "9 10 11"},
    {"{1..3}{a,b}", "1a 1b 2a 2b 3a 3b"},
    {"{1..3}{", "1{ 2{ 3{"},
    {"x{1..2}y{a..b}z", "x1yaz x1ybz x2yaz x2ybz"},
    // literal
    {"{}", "{}"},
    {"{a}", "{a}"},
    {"{ a,b }", "{ a,b }"},
    {"${x,y}", "${x,y}"},
    {"{1..a}", "{1..a}"},
    {"{a..1}", "{a..1}"},
    {"{1..}", "{1..}"},
    {"{..2}", "{..2}"},
    {"{1..2..x}", "{1..2..x}"},
    {"{ab..cd}", "{ab..cd}"},
    {"{1..3", "{1..3"},
    {"a{b", "a{b"},
    {"a}b", "a}b"},
    {"{1..a}{x,y}", "{1..a}x {1..a}y"},
    {"\\{a,b}", "\\{a,b}"},
    {"{0..2147483647}", "{0..2147483647}"},
    {"{-9223372036854775807..9223372036854775807}", "{-9223372036854775807..9223372036854775807}"},
    {"{1..99999999999999999999}", "{1..99999999999999999999}"},
    {"", ""},
    {"plain", "plain"},
};

TEST(BraceExpand, Table) {
  for (const brace_case &c : cases) EXPECT_EQ(joined(brace_expand(c.text)), c.expansion) << c.text;
}

TEST(BraceExpand, LargeSequence) {
  strvec v = brace_expand("{1..100000}");
  // Stops the test here on a wrong size, because front and back must not be called on an empty
  // vector.
  ASSERT_EQ(v.size(), 100000u);
  EXPECT_EQ(v.front(), "1");
  EXPECT_EQ(v.back(), "100000");
  // The step after ...806 would be ...809, beyond the 64-bit maximum ...807, so the sequence has
  // to end without computing a wrapped value.
  v = brace_expand("{9223372036854775800..9223372036854775807..3}");
  EXPECT_EQ(joined(v), "9223372036854775800 9223372036854775803 9223372036854775806");
}

TEST(BraceExpand, ArrayConcat) {
  // The left list varies slowest: each left string is paired with all the right ones in turn.
  EXPECT_EQ(joined(array_concat({"a", "b"}, {"1", "2"})), "a1 a2 b1 b2");
  EXPECT_EQ(joined(array_concat({""}, {"x", "y"})), "x y");
  EXPECT_EQ(joined(array_concat({"x", "y"}, {""})), "x y");
  // An empty list on the left yields the right list itself, not an empty product.
  EXPECT_EQ(joined(array_concat({}, {"x"})), "x");
}

TEST(BraceExpand, Gobbler) {
  std::string t = "a{b,c}d";
  std::size_t i = 0;
  // i is both the starting point and the result: it is moved to the position of the brace that was
  // found.
  EXPECT_EQ(brace_gobbler(t, t.size(), i, '{'), '{');
  EXPECT_EQ(i, 1u);
  // Starting just behind the opening brace, the scan ends at the brace that closes it, at position
  // 5.
  i = 2;
  EXPECT_EQ(brace_gobbler(t, t.size(), i, '}'), '}');
  EXPECT_EQ(i, 5u);
  std::string u = "abc";
  i = 0;
  // Without a match the return is 0 and i is left at the end of the text.
  EXPECT_EQ(brace_gobbler(u, u.size(), i, '{'), 0);
  EXPECT_EQ(i, 3u);
}

}  // namespace
