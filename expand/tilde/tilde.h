// The tilde library: replaces a leading ~ or ~user prefix with a home
// directory.  The shell installs the pre-expansion hook (~+, ~-, ~N) and
// chooses the prefix and suffix lists per call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/strvec.h"

// Called with the user part (the text after '~' up to '/'); a value is the
// expansion.
using tilde_hook_func = std::optional<std::string> (*)(const std::string &user);

// Strings after which a '~' also starts a prefix (default " ~", "\t~").
extern strvec tilde_additional_prefixes;
// Strings that end a tilde prefix besides '/' (default " ", "\n").
extern strvec tilde_additional_suffixes;
// Consulted before the user database.
extern tilde_hook_func tilde_expansion_preexpansion_hook;
// Consulted when the user database has no entry (the shell sets none).
extern tilde_hook_func tilde_expansion_failure_hook;

// s with every tilde prefix expanded (a new string).
std::string tilde_expand(std::string_view s);
// w with its leading tilde prefix expanded; a copy when w does not start with
// '~' or the prefix names nobody.
std::string tilde_expand_word(std::string_view w);
// prefix followed by s from index i.
std::string glue_prefix_and_suffix(std::string_view prefix, std::string_view s, std::size_t i);
