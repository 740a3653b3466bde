// The string toolkit: integers to text in any base from 2 to 64, string
// vector and string list helpers, and the multibyte helpers that step over
// characters, count them and make control characters visible.  Quoting for
// reuse is in core/support/quote.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/support/strvec.h"

// ---------------------------------------------------------------- integers

enum fmtumax_flags : int {
  FL_PREFIX = 0x1,     // 0x / 0 in front of base 16 / 8
  FL_ADDBASE = 0x2,    // "BASE#" in front of a base other than 10
  FL_HEXUPPER = 0x4,   // upper-case hexadecimal digits
  FL_UNSIGNED = 0x8    // the value is unsigned
};
// The value in base (0 means 10).  A base outside 2..64 gives "invalid base"
// and sets errno to EINVAL.
std::string fmtumax(std::uint64_t value, int base, int flags);
inline std::string fmtulong(std::uint64_t value, int base, int flags) { return fmtumax(value, base, flags); }
std::string itos(std::int64_t i);
std::string uitos(std::uint64_t i);
inline std::string inttostr(std::int64_t i) { return itos(i); }
inline std::string uinttostr(std::uint64_t i) { return uitos(i); }

// ---------------------------------------------------------------- string vectors

// Removes the first element equal to name; 1 when one was removed.
int strvec_remove(strvec &v, std::string_view name);
// Index of the first element equal to name, or -1.
int strvec_search(const strvec &v, std::string_view name);
// Collation order (strcoll); with posix, texts that collate equal are then
// ordered by their first byte and plain byte comparison.
void strvec_sort(strvec &v, int posix);
int strvec_strcmp(const std::string &a, const std::string &b);
int strvec_posixcmp(const std::string &a, const std::string &b);
// The words' texts after start empty slots (start is usually 0).
strvec strvec_from_word_list(const word_list *list, int start);
// A new word list of the texts from index start on; null when none.
word_list *strvec_to_word_list(const strvec &v, int start);

// A growable list of strings (completion results): the strings in use.
struct strlist {
  strvec items;
  int count() const { return static_cast<int>(items.size()); }
};
// Every text t becomes prefix + t + suffix.
void strlist_prefix_suffix(strlist &sl, std::string_view prefix, std::string_view suffix);
strlist strlist_merge(const strlist &a, const strlist &b);
void strlist_append(strlist &a, const strlist &b);
int strlist_remove(strlist &sl, std::string_view name);
// "%s%s\n" with prefix for each text, on standard output.
void strlist_print(const strlist &sl, const char *prefix);
// Calls f(text) in order; stops after the first negative result.
template <typename F>
void strlist_walk(const strlist &sl, F &&f) {
  for (const auto &s : sl.items)
    if (f(s) < 0) break;
}
inline void strlist_sort(strlist &sl) { strvec_sort(sl.items, 0); }

// ---------------------------------------------------------------- multibyte helpers

// Number of characters of s (invalid bytes count as one).
std::size_t mbstrlen(std::string_view s);
// Index of the first character longer than one byte, or npos.
std::size_t mbsmbchar(std::string_view s);
// Characters of s[0..length) that start at or before byte index max.
std::size_t sh_mbsnlen(std::string_view s, std::size_t length, std::size_t max);
// Index of byte c outside any multibyte character, or npos.
std::size_t mbschr(std::string_view s, int c);
// Appends the visible form of the character at s[index] to out; returns the
// index after it.
std::size_t sh_charvis(std::string_view s, std::size_t index, std::string &out);
// The visible form of all of s (^X for controls, ^? for DEL, M-x for high
// bytes in a single-byte locale).
std::string sh_strvis(std::string_view s);
// How many of the first n wide characters fit in max columns (see the .cpp).
int wcsnwidth(const wchar_t *ws, std::size_t n, int max);

// UTF-8 under RFC 3629: 0 for a NUL, 1 for ASCII, 2..4 for a valid
// sequence, -2 when n bytes cannot finish a valid prefix, -1 when invalid.
int utf8_mblen(const char *s, std::size_t n);
std::size_t utf8_mbstrlen(std::string_view s);
std::size_t utf8_mbsnlen(std::string_view s, std::size_t length, std::size_t max);
// Index of the first continuation byte, or npos.
std::size_t utf8_mbsmbchar(std::string_view s);

// File names need no conversion; the text comes back unchanged.
inline const std::string &fnx_tofs(const std::string &s) { return s; }
inline const std::string &fnx_fromfs(const std::string &s) { return s; }
