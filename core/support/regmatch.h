// Regular-expression matching for the =~ operator of [[ ]].
#pragma once

#include <string>

enum regmatch_flags : int { SHMAT_SUBEXP = 0x1 };

// Matches string against the extended regular expression pattern (ignoring
// case under nocasematch): 0 match, 1 no match, 2 the pattern does not
// compile.  When it compiles, VESK_REMATCH is made anew; with SHMAT_SUBEXP
// and a match it holds the whole match and each group's text.
int sh_regmatch(const std::string &string, const std::string &pattern, int flags);
