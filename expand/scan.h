// Quote-aware scanners over raw command text: extractors that return the text
// of one construct and advance an index, skippers that return only an index,
// and the line-level questions completion asks (is this character quoted, is
// this pair unclosed, where are the word boundaries).  Nothing is expanded.
//
// Texts are std::string_view; a position at or past the end reads as NUL.
// Extractors take i just after the opening delimiter and leave it on the
// closing one; skippers take the index after the opening quote and return the
// index after the closing one (or the end).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.h"

// extract_flags of the extractors.
enum extract_flags : int {
  SX_NOALLOC = 0x1,      // only move the index
  SX_VARNAME = 0x2,      // a variable name: skip a [...] subscript
  SX_REQMATCH = 0x4,     // the closing delimiter is required
  SX_COMMAND = 0x8,      // a command: comments, nested $( skipped
  SX_NOCTLESC = 0x10,    // CTLESC does not quote
  SX_NOESCCTLNUL = 0x20, // CTLESC before CTLNUL does not quote
  SX_NOLONGJMP = 0x40,   // do not jump on errors
  SX_ARITHSUB = 0x80,    // (unused here; reserved)
  SX_POSIXEXP = 0x100,   // the ${} word belongs to a pattern operator
  SX_WORD = 0x200,       // the word of a ${} operator
  SX_COMPLETE = 0x400,   // completion: unclosed constructs accepted
  SX_STRIPDQ = 0x800,    // strip unescaped double quotes
  SX_NOERROR = 0x1000    // no message for a missing ')'
};

// Flags of skip_to_delim.
enum skip_delim_flags : int {
  SD_NOJMP = 0x1,         // do not jump on errors
  SD_INVERT = 0x2,        // stop at the first non-delimiter
  SD_NOQUOTEDELIM = 0x4,  // quotes are never delimiters
  SD_NOSKIPCMD = 0x8,     // do not skip $(...) or process substitutions
  SD_EXTGLOB = 0x10,      // skip ?( *( +( !( @( groups under extglob
  SD_IGNOREQUOTE = 0x20,  // (reserved)
  SD_GLOB = 0x40,         // skip bracket expressions
  SD_NOPROCSUB = 0x80,    // do not skip process substitutions
  SD_COMPLETE = 0x100,    // completion
  SD_HISTEXP = 0x200,     // history expansion (no extra meaning here)
  SD_ARITHEXP = 0x400     // arithmetic: skip (...) groups, ?: pairs
};

// The text up to the first unquoted character of charlist; i is left on it.
// With SX_REQMATCH and no delimiter: i at the end and std::nullopt (the
// extract_string_error case).  With SX_NOALLOC the text is "".
std::optional<std::string> string_extract(std::string_view s, std::size_t &i,
                                          std::string_view charlist, int flags);
// Text up to the next '\''; i ends after the quote (or at the end).
std::string string_extract_single_quoted(std::string_view s, std::size_t &i, int allowesc);
std::size_t skip_single_quoted(std::string_view s, std::size_t len, std::size_t i, int flags);
// Text of a double-quoted string; i ends after the closing '"'.
std::string string_extract_double_quoted(std::string_view s, std::size_t &i, int flags);
std::size_t skip_double_quoted(std::string_view s, std::size_t len, std::size_t i, int flags);
// Text up to the closer matching opener (nesting opener and alt_opener).  An
// unclosed construct reports "bad substitution: no closing `%s' in %s" and
// discards the command (exp_jump_to_top_level(2)), or, while
// no_longjmp_on_fatal_error is set (or with SX_NOLONGJMP), returns
// std::nullopt with i at the end.
std::optional<std::string> extract_delimited_string(std::string_view s, std::size_t &i,
                                                    std::string_view opener,
                                                    std::string_view alt_opener,
                                                    std::string_view closer, int flags);
// Body of $( ... ): i is just past "$(" and ends on the ")".
std::optional<std::string> extract_command_subst(std::string_view s, std::size_t &i, int flags);
// Body of $[ ... ].
std::optional<std::string> extract_arithmetic_subst(std::string_view s, std::size_t &i);
// Body of <( ... ) or >( ... ); opener is "<(" or ">(".
std::optional<std::string> extract_process_subst(std::string_view s, std::string_view opener,
                                                 std::size_t &i, int flags);
// Text up to the '}' closing "${"; errors as extract_delimited_string.
// quoted: expansion_quote_flags.
std::optional<std::string> extract_dollar_brace_string(std::string_view s, std::size_t &i,
                                                       int quoted, int flags);
// When s ends with ')': the text from i to before it, i on the ')'.
std::optional<std::string> extract_array_assignment_list(std::string_view s, std::size_t &i);
// Index of the ']' closing the '[' at start (or the end of s).  flags 0x1:
// only ']' counts; 0x2: start is already past the '['.
std::size_t skipsubscript(std::string_view s, std::size_t start, int flags);
// In place: removes a backslash before $, backquote or backslash.
void de_backslash(std::string &s);
// Index of the first unquoted character of delims at or after start.
std::size_t skip_to_delim(std::string_view s, std::size_t start, std::string_view delims,
                          int flags);
// Index of the history character delims[0] outside quoting.
std::size_t skip_to_histexp(std::string_view s, std::size_t start, std::string_view delims,
                            int flags);
// Nonzero when s[eindex] is quoted.
int char_is_quoted(std::string_view s, int eindex);
// 1 when openstr occurs an odd number of times before eindex outside quotes.
int unclosed_pair(std::string_view s, int eindex, std::string_view openstr);
// Words of s for programmable completion (delims std::nullopt: IFS);
// *nwp the count and *cwp the 1-based index of the word holding sentinel
// (-1 when none).  A new list or null.
word_list *split_at_delims(std::string_view s, int slen, std::optional<std::string_view> delims,
                           int sentinel, int flags, int *nwp, int *cwp);
