// Word expansion: the driver that turns a simple command's words into its
// argument list, the single left-to-right expansion pass, its forms for
// strings, single words, [[ ]] operands, arithmetic text, prompts and
// subscripts, and assignment statements.
//
// Results are new and owned by the caller (word lists freed with
// dispose_words).  Errors are the sentinels below, compared by address and
// never freed; the entry points that do not return sentinels discard the
// command themselves (jump code 2 for an error, 1 for a fatal error) after
// setting last_command_exit_value to 1.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/command.h"

// expansion_quote_flags: the quoted argument of the expanders.
enum expansion_quote_flags : int {
  Q_DOUBLE_QUOTES = 0x1,   // inside double quotes
  Q_HERE_DOCUMENT = 0x2,   // inside a here-document body
  Q_KEEP_BACKSLASH = 0x4,  // (reserved)
  Q_PATQUOTE = 0x8,        // a quoted pattern operand
  Q_QUOTED = 0x10,         // (reserved)
  Q_ADDEDQUOTES = 0x20,    // (reserved)
  Q_QUOTEDNULL = 0x40,     // (reserved)
  Q_DOLBRACE = 0x80,       // inside ${ } that is inside double quotes
  Q_ARITH = 0x100          // arithmetic text
};

// expand_words_flags.  Only WEXP_VARASSIGN and WEXP_PATHEXP are tested.
enum expand_words_flags : int {
  WEXP_VARASSIGN = 0x1,
  WEXP_BRACEEXP = 0x2,
  WEXP_TILDEEXP = 0x4,
  WEXP_PARAMEXP = 0x8,
  WEXP_PATHEXP = 0x10,
  WEXP_ALL = 0x1f,
  WEXP_NOVARS = 0x1e,
  WEXP_SHELLEXP = 0x0e
};

// Error sentinels.  The error kind discards the command (jump code 2), the
// fatal kind ends the input (code 1).
extern word_list *const expand_word_error;
extern word_list *const expand_word_fatal;
extern word_desc *const expand_wdesc_error;
extern word_desc *const expand_wdesc_fatal;

// Driver state.
extern word_list *garglist;             // the copied list being expanded
extern word_list *subst_assign_varlist; // leading assignment words
extern int tempenv_assign_error;        // failed temporary-env assignments
extern word_list *cached_quoted_dollar_at;  // last expansion of a lone "$@"
extern int assigning_in_environment;
// Set when an assignment of the current command set the exit status itself
// (a variable that ignores assignments, a refused locale in POSIX mode); a
// command of nothing but assignments then keeps that status.
extern int assignment_set_status;
extern int no_longjmp_on_fatal_error;   // unclosed constructs give none
extern int singlequote_translations;    // shopt noexpand_translation
extern int patsub_replacement;          // shopt patsub_replacement (1 by default)
extern int extended_quote;              // shopt extquote (1 by default)

// Sets PIPESTATUS, resets the expansion state, cleans up a partial
// redirection and jumps to the top level with code.
[[noreturn]] void exp_jump_to_top_level(int code);

// The single expansion pass over one word (tilde, parameter, arithmetic,
// command and process substitution, quotes).  Returns a new list, null, or
// expand_word_error / expand_word_fatal (the word's text is then cleared).
word_list *expand_word_internal(word_desc *word, int quoted, int isexp, int *contains_dollar_at,
                                int *expanded_something);
// The same, jumping instead of returning a sentinel.
word_list *call_expand_word_internal(word_desc *w, int quoted, int isexp, int *has_dollar_at);

// The full expansion of a command's words: assignments (performed here),
// brace expansion, the pass, splitting, pathname expansion, quote removal.
// Null when nothing remains.
word_list *expand_words(word_list *l);
// Without the leading assignments (for, select, case).
word_list *expand_words_no_vars(word_list *l);
// Without assignments and pathname expansion (completion).
word_list *expand_words_shellexp(word_list *l);

// One word, split and dequoted.
word_list *expand_word(word_desc *w, int quoted);
// One word, not split, quoting kept (case words and patterns).
word_list *expand_word_leave_quoted(word_desc *w, int quoted);
// One word, not split, dequoted.
word_list *expand_word_unsplit(word_desc *w, int quoted);

// Strings: expanded, split and dequoted.
word_list *expand_string(std::string_view s, int quoted);
// Not split: one word at most.
word_list *expand_string_unsplit(std::string_view s, int quoted);
// As an assignment's right-hand side (tilde after = and :).
word_list *expand_string_assignment(std::string_view s, int quoted);
// The same lists joined with spaces; "" when the expansion is empty.
std::string expand_string_to_string(std::string_view s, int quoted);
std::string expand_string_unsplit_to_string(std::string_view s, int quoted);
std::string expand_assignment_string_to_string(std::string_view s, int quoted);
// An array subscript (or associative key).
std::string expand_subscript_string(std::string_view s, int quoted);
// An operand of [[ ]]: kind 0 plain, 1 pattern, 2 regular expression,
// 3 arithmetic.
std::string cond_expand_word(word_desc *w, int kind);
// Arithmetic text; runs the pass only when s can hold an expansion.
std::string expand_arith_string(std::string_view s, int quoted);
// A prompt string; never jumps: on an error the unexpanded text comes back
// as a one-word list.
word_list *expand_prompt_string(std::string_view s, int quoted, int wflags);

// The stored value of NAME when it is a set scalar whose expansion is that
// text with nothing else happening (no hook, name reference, array,
// temporary binding, or quoting bytes in the value); null otherwise.  The
// pointer lives until the variable next changes.
const std::string *plain_scalar_value(std::string_view name);

// The expander type of the *_if_necessary helpers.
using string_expander = word_list *(*)(std::string_view, int);
// Runs func and joins its list only when s holds $, backquote, <, >, CTLESC
// or ~; otherwise s with quotes removed (or copied).
std::string expand_string_if_necessary(std::string_view s, int quoted, string_expander func);
std::string expand_string_to_string_internal(std::string_view s, int quoted,
                                             string_expander func);

// Appends piece (when present) to buf.
void sub_append_string(const std::optional<std::string> &piece, std::string &buf);

// Assignment statements.  Each returns 1 when the assignment was performed
// (also to a variable that ignores assignments) and 0 on failure (the
// message has been printed).
int do_word_assignment(word_desc *w, int flags);
int do_assignment(std::string_view s);
int do_assignment_no_expand(std::string_view s);
int do_assignment_internal(const word_desc *w, int expand);

// Rewrites $'...' and $"..." of a command line (shell-expand-line).
std::string expand_string_dollar_quote(std::string_view s, int keep_ctlesc);
