// The two bytes that quote inside expanded text.
//
// CTLESC quotes the character after it (a whole multibyte character in a
// multibyte locale); CTLNUL stands for a quoted empty string.  The lexer
// escapes these bytes when they occur in input (CTLESC before each), word
// expansion adds them while it expands quoted text, and quote removal
// (string_quote_removal, dequote_string) drops them.  Nowhere else writes the
// raw values.
#pragma once

constexpr char CTLESC = '\001';
constexpr char CTLNUL = '\177';
