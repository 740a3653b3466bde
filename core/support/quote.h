// Quoting strings so the shell can read them back (single quotes, double
// quotes, backslashes and the $'...' form), decoding backslash escapes for
// $'...' and echo -e, case modification, and Unicode code points to the
// locale's bytes.  Every result is a new string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 'text' with each ' written as '\''.  A lone ' gives \'.
std::string sh_single_quote(std::string_view s);
// "text" with \ before " $ \ and `.
std::string sh_double_quote(std::string_view s);
// "text" as is; with flags nonzero \ before each ".
std::string sh_mkdoublequoted(std::string_view s, int flags);
// Removes the backslash before " $ \ ` and newline.
std::string sh_un_double_quote(std::string_view s);

enum backslash_quote_flags : int {
  BSQ_TILDE = 0x1,   // also a ~ at the start or after ':' or '='
  BSQ_BLANKS = 0x2   // also the locale's blanks
};
// The 256-entry table of bytes sh_backslash_quote always escapes.
extern const unsigned char bstab[256];
// s with a backslash before every byte marked in table (bstab when null), a
// '#' that is the first byte, and what flags add.  Multibyte characters are
// copied whole.
std::string sh_backslash_quote(std::string_view s, const unsigned char *table, int flags);
// \ before " $ \ `, CTLESC before each CTLESC and CTLNUL byte.
std::string sh_backslash_quote_for_double_quotes(std::string_view s);
// '' for the empty text; $'...' when ansic_shouldquote; else backslashes
// (flags nonzero) or single quotes.
std::string sh_quote_reusable(std::string_view s, int flags);
int sh_contains_shell_metas(std::string_view s);
int sh_contains_quotes(std::string_view s);

enum ansicstr_flags : int {
  ANSIC_ECHO = 0x1,     // echo -e rules
  ANSIC_DOLLAR = 0x2,   // $'...' rules: CTLESC before decoded CTLESC/CTLNUL
  ANSIC_DROPBS = 0x4    // drop the backslash of an unrecognised escape
};
// Decodes backslash escapes.  \c sets *saw_c and ends the text when saw_c is
// given.  The result may hold NUL bytes.
std::string ansicstr(std::string_view s, int flags, int *saw_c);
// ansicstr(s[start..end), ANSIC_DOLLAR).
std::string ansiexpand(std::string_view s, std::size_t start, std::size_t end);
// The $'...' form of s; empty for an empty s.
std::string ansic_quote(std::string_view s);
// 1 when s holds an unprintable character (then $'...' is needed).
int ansic_shouldquote(std::string_view s);

enum case_modify_op : int {
  CASE_LOWER = 0x1,
  CASE_UPPER = 0x2,
  CASE_CAPITALIZE = 0x4,
  CASE_UNCAP = 0x8,
  CASE_TOGGLE = 0x10,
  CASE_TOGGLEALL = 0x20,
  CASE_UPFIRST = 0x40,
  CASE_LOWFIRST = 0x80,
  CASE_USEWORDS = 0x1000  // with 0x4, 0x8, 0x40, 0x80: the first character of every word
};
// s with its case changed as mode says; only characters matching pattern
// (an extended pattern, when given) are changed.
std::string sh_modcase(std::string_view s, const std::string *pattern, int mode);

// Code point c in the locale's encoding, or its \u / \U escape when the
// locale cannot hold it.
std::string u32cconv(std::uint32_t c);
void u32reset();
std::string u32toutf8(std::uint32_t c);
// Returns the number of units written to units[0..1] (a zero unit follows).
int u32toutf16(std::uint32_t c, std::uint16_t units[3]);
std::string u32tochar(std::uint32_t c);
std::string u32tocesc(std::uint32_t c);
