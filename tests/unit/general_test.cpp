// Checks of numbers, identifiers and assignment words; path, colon-list and
// text helpers; aliases.
#include "core/general.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/alias.h"
#include "exec/jobs.h"
#include "expand/variables.h"

TEST(General, LegalNumber) {
  std::int64_t v = 99;
  EXPECT_EQ(legal_number(" 42 ", &v), 1);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(legal_number("-7", &v), 1);
  EXPECT_EQ(v, -7);
  // A failed conversion also writes the result: v was -7 and becomes 0.
  EXPECT_EQ(legal_number("", &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(legal_number("12ab", &v), 0);
  // Decimal digits alone are accepted, so the hexadecimal prefix is refused.
  EXPECT_EQ(legal_number("0x10", &v), 0);
  EXPECT_EQ(legal_number("99999999999999999999", &v), 0);
  EXPECT_EQ(legal_number(nullptr, &v), 0);
}

// Covers the ends of the 64-bit range: both limits convert, and one past the maximum fails. Long
// digit strings are tried with and without trailing junk.
TEST(General, LegalNumberEdges) {
  struct row {
    const char *text;
    int ok;
    std::int64_t value;
  };
  const row rows[] = {
      {"+5", 1, 5},
      {"5\t ", 1, 5},
      {"007", 1, 7},
      {"123456789012345678", 1, 123456789012345678},
      {"1234567890123456789", 1, 1234567890123456789},
      {"9223372036854775807", 1, INT64_MAX},
      {"-9223372036854775808", 1, INT64_MIN},
      {"9223372036854775808", 0, 0},
      {"-", 0, 0},
      {"+", 0, 0},
      {"- 5", 0, 0},
      {"5 x", 0, 0},
      {"1234567890123456789x", 0, 0},
  };
  for (const row &r : rows) {
    // Starts at 99, a value no row expects, so an untouched result would show up.
    std::int64_t v = 99;
    EXPECT_EQ(legal_number(r.text, &v), r.ok) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
}

TEST(General, IdentifiersAndDigits) {
  EXPECT_EQ(legal_identifier("_a1"), 1);
  EXPECT_EQ(legal_identifier("1a"), 0);
  EXPECT_EQ(legal_identifier(""), 0);
  EXPECT_EQ(legal_identifier("a-b"), 0);
  EXPECT_EQ(all_digits("0123"), 1);
  // An empty string passes all_digits, though it is not a legal identifier; callers that need a
  // digit must check for emptiness.
  EXPECT_EQ(all_digits(""), 1);
  EXPECT_EQ(all_digits("1a"), 0);
  EXPECT_EQ(legal_alias_name("ll"), 1);
  for (const char *bad : {"a b", "a;b", "a/b", "a$b", "a'b", "a|b", "a\\b"}) EXPECT_EQ(legal_alias_name(bad), 0) << bad;
}

// The result is the index of the "=", so "ab+=c" gives 3, past the "+". Zero can mean "not an
// assignment" because a name has to come before the sign.
TEST(General, Assignment) {
  EXPECT_EQ(assignment("a=b", 0), 1);
  EXPECT_EQ(assignment("ab+=c", 0), 3);
  EXPECT_EQ(assignment("a[1]=x", 0), 4);
  EXPECT_EQ(assignment("a[1]+=x", 0), 5);
  EXPECT_EQ(assignment("1a=b", 0), 0);
  EXPECT_EQ(assignment("a[1]x=y", 0), 0);
  EXPECT_EQ(assignment("ab", 0), 0);
  // A nonzero second argument accepts a bare subscript, as in a compound array value, and then
  // refuses a plain name.
  EXPECT_EQ(assignment("[3]=x", 1), 3);
  EXPECT_EQ(assignment("a=b", 1), 0);
}

TEST(General, Paths) {
  // The text after the last slash is returned, so a trailing slash gives an empty name; "/" alone
  // is kept whole.
  EXPECT_EQ(base_pathname("a/b/"), "");
  EXPECT_EQ(base_pathname("/"), "/");
  EXPECT_EQ(base_pathname("/usr/bin/vesk"), "vesk");
  EXPECT_EQ(base_pathname("vesk"), "vesk");
  EXPECT_EQ(absolute_program("a/b"), 1);
  EXPECT_EQ(absolute_program("ab"), 0);
  EXPECT_EQ(absolute_pathname("/x"), 1);
  // "Absolute" here includes names starting with "./" and "..", which name a place without a
  // search.
  EXPECT_EQ(absolute_pathname("./x"), 1);
  EXPECT_EQ(absolute_pathname(".."), 1);
  EXPECT_EQ(absolute_pathname("x"), 0);
  // The dots must be the whole component; "..x" is an ordinary name.
  EXPECT_EQ(path_dot_or_dotdot("..x"), 0);
  EXPECT_EQ(make_absolute("x", "/d"), "/d/x");
  EXPECT_EQ(make_absolute("/x", "/d"), "/x");
  EXPECT_EQ(exportable_function_name("f"), 1);
  EXPECT_EQ(exportable_function_name("a=b"), 0);
  EXPECT_EQ(importable_function_name("f ", 2), 0);
  EXPECT_EQ(importable_function_name("f", 1), 1);
}

TEST(General, ColonUnits) {
  auto units = [](std::string_view s) {
    // The index i is the cursor: extract_colon_unit moves it forward and returns nothing at the
    // end. It must tell "a:", which still owes an empty last unit, from an empty string, which has
    // no units.
    strvec out;
    std::size_t i = 0;
    while (auto u = extract_colon_unit(s, i)) out.push_back(*u);
    return out;
  };
  EXPECT_EQ(units("a::b"), (strvec{"a", "", "b"}));
  EXPECT_EQ(units("a:"), (strvec{"a", ""}));
  EXPECT_EQ(units(":a"), (strvec{"", "a"}));
  EXPECT_EQ(units(""), strvec{});
}

TEST(General, BinaryFileSample) {
  // Lengths are passed explicitly because the samples contain NUL bytes.
  EXPECT_EQ(check_binary_file("\177ELF....", 8), 1);
  // The NUL here is after the first newline and still counts, because the sample begins with "#!".
  // Without that start, as in "ab\nc\0" below, a NUL after the first line is ignored.
  EXPECT_EQ(check_binary_file("#!/bin/sh\n\0", 11), 1);
  EXPECT_EQ(check_binary_file("#!/bin/sh\necho", 14), 0);
  EXPECT_EQ(check_binary_file("ab\0c\n", 5), 1);
  EXPECT_EQ(check_binary_file("ab\nc\0", 5), 0);
  EXPECT_EQ(check_binary_file("", 0), 0);
}

TEST(General, TextReplacement) {
  // The last argument chooses between the first match (0) and all matches (1).
  EXPECT_EQ(strsub("aXbXc", "X", "-", 0), "a-bXc");
  EXPECT_EQ(strsub("aXbXc", "X", "-", 1), "a-b-c");
  // An empty pattern matches at a character and replaces it: one character, or each of the three.
  EXPECT_EQ(strsub("abc", "", "-", 0), "-bc");
  EXPECT_EQ(strsub("abc", "", "-", 1), "---");
  // A backslash protects the following "&" and is itself dropped.
  EXPECT_EQ(strcreplace("a&b\\&c", '&', "X", 0), "aXb&c");
  EXPECT_EQ(strcreplace("a&b", '&', "", 0), "ab");
  // The end index is exclusive: positions 1 and 2.
  EXPECT_EQ(substring("abcdef", 1, 3), "bc");
  std::string t = "line\n\n";
  // The second argument is the index of the last character, not the length. A last argument of 1
  // strips newlines; 0, used below, strips blanks and tabs.
  strip_trailing(t, static_cast<int>(t.size()) - 1, 1);
  EXPECT_EQ(t, "line");
  std::string u = "x \t";
  strip_trailing(u, static_cast<int>(u.size()) - 1, 0);
  EXPECT_EQ(u, "x");
}

TEST(General, Lists) {
  struct node {
    node *next;
    int v;
  };
  node c{nullptr, 3}, b{&c, 2}, a{&b, 1};
  EXPECT_EQ(list_length(&a), 3);
  // The nodes are relinked in place: the old tail c is now the head, and a is the tail that d is
  // appended to.
  node *r = list_reverse(&a);
  EXPECT_EQ(r->v, 3);
  EXPECT_EQ(r->next->v, 2);
  EXPECT_EQ(r->next->next->v, 1);
  node d{nullptr, 4};
  EXPECT_EQ(list_append(r, &d), r);
  EXPECT_EQ(list_length(r), 4);
}

TEST(General, Alist) {
  static const alist_entry table[] = {{"one", 1}, {"two", 2}, {nullptr, 0}};
  EXPECT_EQ(find_string_in_alist("two", table, 0), 2);
  EXPECT_EQ(find_string_in_alist("three", table, 0), -1);
  // This returns the position, 0, while the lookup by string returns the stored value, which for
  // "one" is 1.
  EXPECT_EQ(find_index_in_alist("one", table, 0), 0);
  EXPECT_EQ(find_token_in_alist(2, table, 0).value_or(""), "two");
  EXPECT_FALSE(find_token_in_alist(9, table, 0));
}

TEST(Alias, TableAndLineExpansion) {
  // The alias table is global, so entries from elsewhere are cleared before the counts below.
  delete_all_aliases();
  // The trailing blank in the value sets AL_EXPANDNEXT, which makes the word after the alias a
  // candidate for expansion too.
  add_alias("ll", "ls -l ");
  add_alias("g", "grep");
  add_alias("b", "echo b");
  ASSERT_NE(find_alias("ll"), nullptr);
  EXPECT_EQ(find_alias("ll")->flags & AL_EXPANDNEXT, AL_EXPANDNEXT);
  EXPECT_EQ(find_alias("g")->flags & AL_EXPANDNEXT, 0);
  EXPECT_EQ(get_alias_value("g").value_or(""), "grep");

  auto all = all_aliases();
  ASSERT_EQ(all.size(), 3u);
  // The list is sorted by name, not by order of insertion.
  EXPECT_EQ(all[0]->name, "b");
  EXPECT_EQ(all[1]->name, "g");
  EXPECT_EQ(all[2]->name, "ll");

  EXPECT_EQ(alias_expand("g x; g y"), "grep x; grep y");
  // One of the two blanks comes from the alias value and the other from the line itself.
  EXPECT_EQ(alias_expand("ll g"), "ls -l  grep");   // value ends in a blank
  EXPECT_EQ(alias_expand("b g"), "echo b g");
  EXPECT_EQ(alias_expand("\\g x"), "\\g x");         // a backslash prevents it
  EXPECT_EQ(alias_expand("x g"), "x g");

  add_alias("g", "git");
  EXPECT_EQ(get_alias_value("g").value_or(""), "git");
  // Returns how many aliases remain, 2 of 3; for an unknown name it returns -1.
  EXPECT_EQ(remove_alias("g"), 2);
  EXPECT_EQ(remove_alias("g"), -1);
  delete_all_aliases();
  EXPECT_EQ(find_alias("ll"), nullptr);
  EXPECT_TRUE(all_aliases().empty());
}

TEST(General, PromptPathShortening) {
  // Two trailing directories are kept and the rest becomes "...". A leading "~" survives, a path
  // with just two parts is unchanged, and a setting that is not a number turns shortening off.
  bind_variable("PROMPT_DIRTRIM", std::string_view("2"), 0);
  EXPECT_EQ(trim_pathname("/usr/local/share/doc", 0), ".../share/doc");
  EXPECT_EQ(trim_pathname("~/a/b/c/d", 0), "~/.../c/d");
  EXPECT_EQ(trim_pathname("/a/b", 0), "/a/b");
  bind_variable("PROMPT_DIRTRIM", std::string_view("x"), 0);
  EXPECT_EQ(trim_pathname("/usr/local/share/doc", 0), "/usr/local/share/doc");
  bind_variable("HOME", std::string_view("/home/u"), 0);
  EXPECT_EQ(polite_directory_format("/home/u/src"), "~/src");
  EXPECT_EQ(polite_directory_format("/home/u"), "~");
  // "/home/u" is a prefix of this text but does not end at a slash, so it is not the home
  // directory.
  EXPECT_EQ(polite_directory_format("/home/user2"), "/home/user2");
  bind_variable("COLUMNS", std::string_view("0"), 0);
  check_window_size = 0;
  // A COLUMNS of 0 is no usable width, so the default of 80 applies.
  EXPECT_EQ(default_columns(), 80);
  bind_variable("COLUMNS", std::string_view("132"), 0);
  EXPECT_EQ(default_columns(), 132);
}
