// Parameter expansion: $name, the special and positional parameters,
// ${...} with its operators, $(( )) and $[ ], and the value lookups,
// indirection and lengths behind them.  Results are quoted expansion text
// (expand/quote.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.h"

// param_flags: the pflags argument.
enum param_flags : int {
  PF_NOCOMSUB = 0x1,    // keep command substitutions as text
  PF_IGNUNBOUND = 0x2,  // ignore set -u
  PF_NOSPLIT2 = 0x4,    // the context does not split
  PF_ASSIGNRHS = 0x8,   // an assignment's right-hand side
  PF_COMPLETE = 0x10,   // completion
  PF_EXPANDRHS = 0x20,  // (reserved)
  PF_ALLINDS = 0x40     // an array name means the whole array
};

// match_flags for substitution and the array operations.
enum match_flags : int {
  MATCH_ANY = 0x0,
  MATCH_BEG = 0x1,
  MATCH_END = 0x2,
  MATCH_TYPEMASK = 0x3,
  MATCH_GLOBREP = 0x10,
  MATCH_QUOTED = 0x20,
  MATCH_ASSIGNRHS = 0x40,
  MATCH_STARSUB = 0x80,
  MATCH_EXPREP = 0x100
};

// value_type of get_var_and_type.
enum value_type : int {
  VT_VARIABLE = 0,
  VT_POSPARMS = 1,
  VT_ARRAYVAR = 2,
  VT_ARRAYMEMBER = 3,
  VT_STARSUB = 0x80
};

// Removal types of remove_pattern.
enum remove_pattern_type : int {
  RP_LONG_LEFT = 1,
  RP_SHORT_LEFT = 2,
  RP_LONG_RIGHT = 3,
  RP_SHORT_RIGHT = 4
};

// Expands the construct at text[index] (a '$'); index ends just past it.
// Returns a new word (its text quoted expansion text, possibly empty) or
// expand_wdesc_error / expand_wdesc_fatal after the message.
word_desc *param_expand(std::string_view text, std::size_t &index, int quoted,
                        int *expanded_something, int *contains_dollar_at,
                        int *quoted_dollar_at, int *had_quoted_null, int pflags);

// The value of text when it is exactly ${NAME#WORD}, ${NAME##WORD},
// ${NAME%WORD}, ${NAME%%WORD}, ${NAME/WORD/WORD} (and its //, /#, /% forms),
// ${NAME:OFFSET}, ${NAME:OFFSET:LENGTH} or ${#NAME}, NAME a plain set scalar
// (plain_scalar_value), each WORD literal text the pass would not change and
// OFFSET and LENGTH plain decimals: the unquoted result of the expansion,
// which never fails.  nullopt (nothing done) for any other text.
std::optional<std::string> plain_brace_operator(std::string_view text);

// Positional parameters.
// New list of bare words $1 ... (rest_of_args after $9).
// The value of $(( body )), body as written; nullopt after an error (the
// message is out; the caller sets the status and abandons the command).
// needs_no_expansion: the caller knows body holds nothing that expanding
// arithmetic text changes ($ ` ' " \ ~ < > or quoting bytes), so it is
// evaluated as it is.
std::optional<std::int64_t> evaluate_arith_substitution(std::string_view body,
                                                        bool needs_no_expansion = false);

word_list *list_rest_of_args();
// Copy of $n, std::nullopt when unset.
std::optional<std::string> get_dollar_var_value(std::intmax_t n);
// The parameters joined with the first IFS character (dollar_star) or spaces.
std::string string_rest_of_args(int dollar_star);
// Forgets the cached expansion of "$@"; call whenever the parameters change.
void invalidate_cached_quoted_dollar_at();

// True for all digits, a special parameter, a valid array reference or an
// identifier.
bool valid_brace_expansion_word(std::string_view name, int special);
// True when name is @, unquoted *, or name[@] (name[*] unquoted); sets the
// dollar-at outputs.
bool chk_atstar(std::string_view name, int quoted, int *quoted_dollar_at, int *contains_dollar_at);

// Pattern operations on one string (also used by the array code).
// ${s#pat} and kin: type is a remove_pattern_type.
std::string remove_pattern(const std::string &s, const std::string &pat, int type);
// The first match of mtype (match_flags type bits) as [*start, *end); false
// when there is none.
bool match_pattern(std::string_view s, const std::string &pat, int mtype, std::size_t *start,
                   std::size_t *end);
// ${s/pat/rep} with match_flags mflags.
std::string pat_subst(const std::string &s, const std::string &pat, const std::string &rep,
                      int mflags);
// An operator word expanded into a backslash-quoted pattern (std::nullopt
// for an empty word).
std::optional<std::string> getpattern(std::string_view word, int quoted);
