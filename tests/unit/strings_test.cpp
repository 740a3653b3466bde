// Integer formatting, string vectors and the UTF-8 and width helpers.
#include "core/support/strings.h"

#include "core/dispose_cmd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>

// Compares string support calls with literal results. The number cases cover both ends of the
// 64-bit range, base prefixes and the digit order of base 64. The vector and list tests change one
// container step by step, so a later expectation depends on the calls before it. The UTF-8 and
// width cases are independent calls that fix the results for whole, cut and malformed input.
TEST(Fmtumax, Bases) {
  EXPECT_EQ(itos(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(itos(0), "0");
  EXPECT_EQ(itos(-42), "-42");
  EXPECT_EQ(uitos(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(fmtumax(255, 16, FL_PREFIX | FL_HEXUPPER), "0XFF");
  EXPECT_EQ(fmtumax(255, 16, FL_PREFIX), "0xff");
  EXPECT_EQ(fmtumax(255, 16, FL_ADDBASE), "16#ff");
  EXPECT_EQ(fmtumax(8, 8, FL_PREFIX), "010");
  EXPECT_EQ(fmtumax(0, 8, FL_PREFIX), "0");
  EXPECT_EQ(fmtumax(63, 64, 0), "_");
  EXPECT_EQ(fmtumax(62, 64, 0), "@");
  EXPECT_EQ(fmtumax(36, 64, 0), "A");
  EXPECT_EQ(fmtumax(5, 2, 0), "101");
  EXPECT_EQ(fmtumax(10, 0, 0), "10");
  // Cleared first, so the EINVAL below must come from the call with base 65.
  errno = 0;
  EXPECT_EQ(fmtumax(1, 65, 0), "invalid base");
  EXPECT_EQ(errno, EINVAL);
}

TEST(Strvec, Operations) {
  strvec v = {"b", "a", "c", "a"};
  EXPECT_EQ(strvec_search(v, "a"), 1);
  EXPECT_EQ(strvec_search(v, "z"), -1);
  EXPECT_EQ(strvec_remove(v, "a"), 1);
  EXPECT_EQ(v, (strvec{"b", "c", "a"}));
  EXPECT_EQ(strvec_remove(v, "z"), 0);
  strvec_sort(v, 1);
  EXPECT_EQ(v, (strvec{"a", "b", "c"}));
  // The second argument is a start index: from 1 the list skips "a". Index 3, the vector's size,
  // gives a null list.
  word_list *l = strvec_to_word_list(v, 1);
  strvec back = strvec_from_word_list(l, 0);
  EXPECT_EQ(back, (strvec{"b", "c"}));
  dispose_words(l);
  EXPECT_EQ(strvec_to_word_list(v, 3), nullptr);
}

TEST(Strlist, PrefixSuffixMergeAppend) {
  strlist a{{"x", "y"}}, b{{"z"}};
  strlist_prefix_suffix(a, "<", ">");
  EXPECT_EQ(a.items, (strvec{"<x>", "<y>"}));
  strlist m = strlist_merge(a, b);
  EXPECT_EQ(m.count(), 3);
  strlist_append(b, a);
  EXPECT_EQ(b.items, (strvec{"z", "<x>", "<y>"}));
  int seen = 0;
  // Returning -1 ends the walk, so the third item is not visited.
  strlist_walk(b, [&](const std::string &) { return ++seen == 2 ? -1 : 0; });
  EXPECT_EQ(seen, 2);
}

TEST(Utf8, Mblen) {
  EXPECT_EQ(utf8_mblen("", 1), 0);
  EXPECT_EQ(utf8_mblen("a", 1), 1);
  EXPECT_EQ(utf8_mblen("\xc3\xa9", 2), 2);
  EXPECT_EQ(utf8_mblen("\xe2\x98\xba", 3), 3);
  EXPECT_EQ(utf8_mblen("\xf0\x9f\x98\x80", 4), 4);
  // A character cut short gives -2, kept apart from -1 for bytes that can't be valid.
  EXPECT_EQ(utf8_mblen("\xe2\x98", 2), -2);
  EXPECT_EQ(utf8_mblen("\xc0\x80", 2), -1);      // overlong
  EXPECT_EQ(utf8_mblen("\xed\xa0\x80", 3), -1);  // surrogate
  EXPECT_EQ(utf8_mblen("\xf4\x90\x80\x80", 4), -1);  // above U+10FFFF
  EXPECT_EQ(utf8_mblen("\x80", 1), -1);
  EXPECT_EQ(utf8_mblen("a", 0), -1);
  EXPECT_EQ(utf8_mbstrlen("a\xc3\xa9\xff"), 3u);
  // 3 is the index of the continuation byte 0xa9; the lead byte 0xc3 is at 2.
  EXPECT_EQ(utf8_mbsmbchar("ab\xc3\xa9"), 3u);
  EXPECT_EQ(utf8_mbsmbchar("abc"), std::string_view::npos);
}

TEST(Visible, CharvisAndStrvis) {
  EXPECT_EQ(sh_strvis("a\tb\001\177 "), "a\tb^A^? ");
  EXPECT_EQ(sh_strvis(""), "");
}

TEST(Width, Wcsnwidth) {
  EXPECT_EQ(wcsnwidth(L"ab", 10, 10), 3);  // both characters and the terminator
  EXPECT_EQ(wcsnwidth(L"abcd", 10, 2), 2);
  EXPECT_EQ(wcsnwidth(L"abcd", 1, 10), 1);
}
