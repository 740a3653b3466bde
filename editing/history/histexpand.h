// History expansion: event designators (!!, !n, !-n, !string, !?string?,
// !#), word designators and modifiers, and the quick substitution ^old^new.
#pragma once

#include <optional>
#include <string>
#include <vector>

extern char history_expansion_char;      // '!'; NUL turns expansion off
extern char history_subst_char;          // '^'
extern std::string history_no_expand_chars;       // " \t\n\r="
extern std::string history_word_delimiters;       // " \t\n;&()|<>"
extern std::optional<std::string> history_search_delimiter_chars;
extern int history_quotes_inhibit_expansion;
extern int history_quoting_state;        // quote left open by the previous line
// Nonzero keeps the expansion character at index literal.
extern int (*history_inhibit_expansion_function)(const std::string &line, int index);

// -1 error (output holds the message), 0 nothing expanded (output is a copy),
// 1 expanded, 2 expanded with a p modifier (print, do not run).
int history_expand(const std::string &line, std::string *output);
// The text of the event at line[index] (index advanced past it), or nothing.
std::optional<std::string> get_history_event(const std::string &line, int *index, int quote);
// Words first..last of line joined by blanks; '$' is the last word; negative
// values count from the end.  Nothing for a bad range.
std::optional<std::string> history_arg_extract(int first, int last, const std::string &line);
// The words of line.
std::vector<std::string> history_tokenize(const std::string &line);
// Also reports in *wordindex the word holding byte wind (-1 for none).
std::vector<std::string> history_tokenize_internal(const std::string &line, int wind, int *wordindex);
// The index just past the word starting at start.
int history_tokenize_word(const std::string &line, int start);
