// The shell's pattern matcher: *, ?, bracket expressions (ranges, classes,
// equivalence classes, collating symbols), backslash escapes and, with
// FNM_EXTMATCH, the extended patterns ?(...) *(...) +(...) @(...) !(...).
//
// Two engines of one structure: a byte engine used when neither text holds a
// multibyte character, and a wide-character engine otherwise.  Results are
// 0 for a match and FNM_NOMATCH (1) for no match.  Nothing here allocates
// state that survives a call.
#pragma once

#include <cstddef>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

// Flags of strmatch and its relatives.
enum strmatch_flags : int {
  FNM_PATHNAME = 0x1,     // * and ? never match '/'; a bracket holding '/' matches nothing
  FNM_NOESCAPE = 0x2,     // backslash is an ordinary character
  FNM_PERIOD = 0x4,       // a leading '.' (after '/' with FNM_PATHNAME) needs a literal '.'
  FNM_LEADING_DIR = 0x8,  // the pattern may end where the string continues with '/'
  FNM_CASEFOLD = 0x10,    // compare after folding upper case to lower case
  FNM_EXTMATCH = 0x20,    // recognise the extended patterns
  FNM_DOTDOT = 0x80       // wildcards never match the whole of "." or ".."
};
static_assert(FNM_DOTDOT == 0x80 && FNM_EXTMATCH == 0x20, "pinned by callers");

constexpr int FNM_NOMATCH = 1;

// shopt globasciiranges (1 by default): ranges compare character codes.
extern int glob_asciirange;
// shopt nocasematch: case patterns, [[ == ]] and =~ ignore case.
extern int match_ignore_case;

// Matches string against pattern; 0 on a match, 1 otherwise.  Chooses the
// byte or the wide engine (xstrmatch).  A pending interrupt gives 1.
int strmatch(std::string_view pattern, std::string_view string, int flags);
// The wide engine over whole wide texts.
int wcsmatch(std::wstring_view pattern, std::wstring_view string, int flags);
// Engine choice: bytes unless a text holds a multibyte character or a
// bracket names a class the byte engine cannot test; wide otherwise, falling
// back to bytes when a conversion fails.
int xstrmatch(std::string_view pattern, std::string_view string, int flags);
int internal_strmatch(std::string_view pattern, std::string_view string, int flags);
// For a pattern and strings with no byte >= 0x80: true when strmatch of
// them is internal_strmatch (the byte engine), so that a caller matching
// one pattern many times can decide once.
bool byte_engine_fits(std::string_view pattern);
int internal_wstrmatch(std::wstring_view pattern, std::wstring_view string, int flags);

// Character classes, in the order that numbers them (0 is "none").
enum char_class : int {
  CC_NO_CLASS = 0, CC_ASCII, CC_ALNUM, CC_ALPHA, CC_BLANK, CC_CNTRL, CC_DIGIT,
  CC_GRAPH, CC_LOWER, CC_PRINT, CC_PUNCT, CC_SPACE, CC_UPPER, CC_WORD, CC_XDIGIT
};
// The number (1..14) of a class name, 0 when it names no class.
int is_valid_cclass(std::string_view name);

// 1 when text starts with one of ? * + @ ! followed by '('.
int extglob_pattern_p(std::string_view text);
int wextglob_pattern_p(std::wstring_view text);

// Whether a match of pattern could begin at the first character of string
// (used to skip start positions); 1 yes, 0 no.
int match_pattern_char(std::string_view pattern, std::string_view string, int flags);
int match_pattern_wchar(std::wstring_view pattern, std::wstring_view string, int flags);

// The fixed number of characters every match of pattern has, or -1 when the
// pattern holds * or an extended pattern.  The second argument is unused.
int umatchlen(std::string_view pattern, std::size_t max);
int wmatchlen(std::wstring_view pattern, std::size_t max);

// Offset just after the ')' closing the group whose text starts at `start`
// (delim 0), or after the next top-level '|' (delim '|'); npos when the
// group is not closed or start is the end.
std::size_t glob_patscan(std::string_view pattern, std::size_t start, int delim);
std::size_t glob_patscan_wc(std::wstring_view pattern, std::size_t start, int delim);

// Offset of the last sep in pattern outside extended-pattern groups; npos
// when there is none.
std::size_t glob_dirscan(std::string_view pattern, int sep);

// Collating symbol at text (the '.' after '['): stores the code (-1 for an
// unknown multi-character name) and returns the offset just after ".]", or
// npos when ".]" never comes.
std::size_t parse_collsym(std::string_view text, int *code);

// Converts text to wide characters; with indices, also the byte offset of
// each wide character.  A backslash in the initial state is always the wide
// backslash.  Returns the count, or -1 for an invalid sequence (out and
// indices are then cleared).
long xdupmbstowcs(std::wstring &out, std::vector<std::size_t> *indices, std::string_view text);
// mbsrtowcs with the backslash rule above.
std::size_t xmbsrtowcs(wchar_t *dest, const char **src, std::size_t len, std::mbstate_t *ps);
// wcsrtombs, except that a wide character the locale cannot encode is written
// as its low 8 bits (state reset); measuring (dest null) fails with EILSEQ.
std::size_t xwcsrtombs(char *dest, const wchar_t **src, std::size_t len, std::mbstate_t *ps);
// Convenience: the multibyte form of a wide text through xwcsrtombs.
std::string wide_to_mb(std::wstring_view w);
