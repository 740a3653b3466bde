// Brace expansion: pre{a,b}post lists and {x..y[..incr]} sequences, nested
// and repeated, in left-to-right cross-product order.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/support/strvec.h"

// The expansions of text, in order; text without a valid brace expression
// gives a one-element copy.  Never empty.
strvec brace_expand(std::string_view text);

// Words longer than this are studied once (where each nested level ends,
// where the commas are) before they are expanded; shorter ones are rescanned
// as needed, which costs less for them.  The result is the same either way.
extern std::size_t brace_study_threshold;

// Scans text from i to the next unquoted satisfy character that counts;
// returns it (0 at the end) and leaves i on it.
int brace_gobbler(std::string_view text, std::size_t len, std::size_t &i, int satisfy);

// Cross product a x b (a-major).  A side holding only "" yields the other
// side; an empty side yields the other.
strvec array_concat(strvec a, strvec b);
