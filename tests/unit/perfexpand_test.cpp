// The byte-order sort of string vectors against a plain sort by
// std::string::compare, over sets built to share long prefixes and to hold
// NULs, high bytes and prefixes of one another.
#include "core/support/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <random>

namespace {

strvec sorted_by_compare(strvec v) {
  std::sort(v.begin(), v.end(), [](const std::string &a, const std::string &b) { return a.compare(b) < 0; });
  return v;
}

}  // namespace

TEST(StrvecSort, ByteOrderMatchesCompare) {
  std::setlocale(LC_COLLATE, "C");
  std::mt19937 rng(12345);
  const std::string alphabet("ab\0\x01\x7f\x80\xff/", 9);
  for (int round = 0; round < 400; round++) {
    std::string prefix(rng() % 12, 'p');
    if (round % 3 == 0) prefix.clear();
    strvec v;
    int n = 2 + static_cast<int>(rng() % 60);
    for (int i = 0; i < n; i++) {
      std::string s = prefix;
      int len = static_cast<int>(rng() % 14);
      for (int k = 0; k < len; k++) s += alphabet[rng() % alphabet.size()];
      v.push_back(s);
      if (rng() % 5 == 0) v.push_back(s);                      // duplicates
      if (rng() % 5 == 0 && !s.empty()) v.push_back(s.substr(0, s.size() - 1));  // a prefix
    }
    strvec expect = sorted_by_compare(v);
    strvec_sort(v, 1);
    ASSERT_EQ(v, expect) << "round " << round;
  }
}

TEST(StrvecSort, DirectoryNames) {
  std::setlocale(LC_COLLATE, "C");
  strvec v;
  for (int i = 9999; i >= 0; i -= 7) v.push_back("files/f" + std::to_string(i));
  v.push_back("files/f");
  v.push_back("files/");
  strvec expect = sorted_by_compare(v);
  strvec_sort(v, 1);
  EXPECT_EQ(v, expect);
}

// Large sets take the radix sort of the keys: keys that differ in some of
// their bytes only, runs of equal keys (names longer than the key), NULs,
// high bytes, duplicates and prefixes.
TEST(StrvecSort, LargeSetsMatchCompare) {
  std::setlocale(LC_COLLATE, "C");
  std::mt19937 rng(777);
  const std::string alphabet("ab\0\x01\x7f\x80\xff/z", 10);
  for (int round = 0; round < 40; round++) {
    std::string prefix = round % 4 == 0 ? "" : "dir/f";
    strvec v;
    int n = 200 + static_cast<int>(rng() % 3000);
    int len_span = 1 + round % 16;
    for (int i = 0; i < n; i++) {
      std::string s = prefix;
      int len = static_cast<int>(rng() % len_span);
      for (int k = 0; k < len; k++) s += alphabet[rng() % (round % 2 ? 3 : alphabet.size())];
      if (round % 5 == 1) s += std::to_string(rng() % 100000);
      v.push_back(s);
      if (rng() % 7 == 0) v.push_back(s);
      if (rng() % 7 == 0 && !s.empty()) v.push_back(s.substr(0, s.size() - 1));
    }
    strvec expect = sorted_by_compare(v);
    strvec_sort(v, 1);
    ASSERT_EQ(v, expect) << "round " << round;
  }
  strvec v;
  for (int i = 0; i < 5000; i++) v.push_back("files/f" + std::to_string((i * 7919) % 10007));
  strvec expect = sorted_by_compare(v);
  strvec_sort(v, 1);
  EXPECT_EQ(v, expect);
}
