// Quoted expansion text and the operations on it: quoting and dequoting with
// CTLESC and CTLNUL (core/quoting_bytes.h), the cached IFS state, field
// splitting by IFS, and joining word lists for $*, "$@" and arrays.
//
// Every string result is new and owned by the caller; word lists are made
// with make_word_list and freed with dispose_words.  A std::nullopt result is
// "no text" (an empty list joined, a null value), distinct from "".
#pragma once

#include <cstddef>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/locale.h"

struct shell_variable;

// ---------------------------------------------------------------- characters

// True for the 95 characters of the portable set that are always one byte
// (tab, VT, FF, space and printable ASCII except $, @ and backquote).
bool is_basic(unsigned char c);

// The length in bytes of the character at s[i] (0 at the end): one byte in a
// single-byte locale, for basic characters and, in UTF-8, below 0x80;
// otherwise mbrlen with state, an invalid or incomplete sequence counting as
// one byte (state restored).
std::size_t mb_char_len(std::string_view s, std::size_t i, std::mbstate_t &state);
// The same without a carried shift state.
std::size_t mb_char_len(std::string_view s, std::size_t i);

// ---------------------------------------------------------------- IFS cache

extern shell_variable *ifs_var;   // the IFS variable seen by the last setifs
extern std::string ifs_value;     // its value, " \t\n" when unset or valueless
extern int ifs_is_set;            // IFS exists
extern int ifs_is_null;           // IFS exists and is empty
extern unsigned char ifs_cmap[256];  // nonzero for each byte of ifs_value
extern char ifs_firstc[16];       // first IFS character, NUL-terminated
extern std::size_t ifs_firstc_len;  // its length; 1 for one byte or empty

// Set while an entry point expands without splitting; chooses how unquoted
// $* is joined.
extern int expand_no_split_dollar_star;

// Rebuilds the cache from the IFS variable v (null when unset).
void setifs(shell_variable *v);
// ifs_value.
const std::string &getifs();
// The first IFS character; stores its length (0 when IFS is empty) in *lenp.
std::string ifs_firstchar(int *lenp);

// ---------------------------------------------------------------- quoting

// CTLESC before every character; "" gives the one byte CTLNUL.
std::string quote_string(std::string_view s);
// CTLESC before CTLESC (unless IFS holds CTLESC) and CTLNUL (unless IFS holds
// CTLNUL), always with rhs nonzero, and before spaces when IFS is set and
// empty.
std::string quote_escapes_internal(std::string_view s, int rhs);
std::string quote_escapes(std::string_view s);
std::string quote_rhs(std::string_view s);
// Inverse of quote_escapes.
std::string dequote_escapes(std::string_view s);
// dequote_escapes in place; returns s.
std::string &remove_quoted_escapes(std::string &s);
// Removes every CTLESC, keeping what it quotes; the one byte CTLNUL gives "",
// a lone CTLESC is returned unchanged.
std::string dequote_string(std::string_view s);
// Dequotes w's text in place; clears W_HASQUOTEDNULL when it was CTLNUL.
void dequote_word(word_desc *w);
// dequote_word on every word; returns l.
word_list *dequote_list(word_list *l);
// Each text through quote_string, W_QUOTED on every word, W_HASQUOTEDNULL on
// words that were empty; returns l.
word_list *quote_list(word_list *l);
// In place: drops every unquoted CTLNUL; returns s.
std::string &remove_quoted_nulls(std::string &s);
// remove_quoted_nulls on every word, clearing W_HASQUOTEDNULL.
void word_list_remove_quoted_nulls(word_list *l);
// Without each CTLESC that precedes an IFS byte.
std::string remove_quoted_ifs(std::string_view s);
// Without each backslash (the byte after it kept).
std::string remove_backslashes(std::string_view s);
// Shell quote removal as for a here-document delimiter.  quoted holds
// expansion_quote_flags.
std::string string_quote_removal(std::string_view s, int quoted);

// ---------------------------------------------------------------- splitting

// The text from i up to the first character of charlist; i is left on it.
// flags: SX_NOCTLESC when IFS holds CTLESC, SX_NOESCCTLNUL when it holds
// CTLNUL (expand/scan.h).
std::string string_extract_verbatim(std::string_view s, std::size_t slen, std::size_t &i,
                                    std::string_view charlist, int flags);
// Field splitting of s by separators (std::nullopt: none).  Null for no
// fields.  quoted: expansion_quote_flags of the text.
word_list *list_string(std::string_view s, std::optional<std::string_view> separators,
                       int quoted);
// Splits one word; a W_QUOTED word or a null ifs is only stripped of nulls.
word_list *word_split(word_desc *w, std::optional<std::string_view> ifs);
// Splits every word of l with ifs_value; a new list (l is left as it is).
word_list *word_list_split(word_list *l);
// For read: cuts one field off the front of p (p advances past it and its
// separators).  *end, when given, receives the offset in the original p just
// past the field.  std::nullopt when nothing is left.
std::optional<std::string> get_word_from_string(std::string_view &p,
                                                std::optional<std::string_view> separators,
                                                std::size_t *end);
// For read: drops trailing IFS whitespace (never the first byte), with
// saw_escape also a CTLESC before such a byte.
void strip_trailing_ifs_whitespace(std::string &s, std::string_view separators, int saw_escape);

// ---------------------------------------------------------------- joining

// The word texts joined with sep; std::nullopt for an empty list.
std::optional<std::string> string_list_internal(const word_list *l, std::string_view sep);
// Joined with one space.
std::optional<std::string> string_list(const word_list *l);
// Joined with the first IFS character (nothing when IFS is empty).
std::optional<std::string> string_list_dollar_star(const word_list *l);
// "$@"-style join; changes the texts of l in place (quote_list or
// quote_escapes).  pflags: param_flags.
std::optional<std::string> string_list_dollar_at(word_list *l, int quoted, int pflags);
// Joins positional parameters or array elements for the character c ('*',
// '@' or another); may change the texts of l.
std::optional<std::string> string_list_pos_params(int c, word_list *l, int quoted, int pflags);
