// Pathname expansion: the shell glue that turns quoted expansion text into a
// pattern and filters and sorts the matches, the directory walker, and the
// parsed colon-separated pattern lists (GLOBIGNORE, HISTIGNORE, FIGNORE,
// EXECIGNORE).
//
// The walker's "no match / error" result (glob_error_return) is
// std::nullopt here; a vector result is owned by the caller.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/strvec.h"

// ---------------------------------------------------------------- options
// shopt rows of pathname expansion and matching; defined here.
extern int glob_dot_filenames;               // dotglob
extern int noglob_dot_filenames;             // !dotglob, set before each expansion
extern int glob_ignore_case;                 // nocaseglob
extern int extended_glob;                    // extglob
extern int glob_star;                        // globstar
extern int glob_always_skip_dot_and_dotdot;  // globskipdots (1 by default)
extern int allow_null_glob_expansion;        // nullglob
extern int fail_glob_expansion;              // failglob

// ---------------------------------------------------------------- flags
enum glob_flags : int {
  GX_MARKDIRS = 0x1,    // append '/' to directories
  GX_MATCHDIRS = 0x8,   // directories only
  GX_ALLDIRS = 0x10,    // the ** walk: every subdirectory (lstat)
  GX_NULLDIR = 0x100,   // empty directory part: names carry no prefix
  GX_ADDCURDIR = 0x200, // with GX_ALLDIRS, the directory itself is listed
  GX_GLOBSTAR = 0x400,  // a component that is exactly ** is special
  GX_RECURSE = 0x800,   // expanding the directory part of an outer pattern
  GX_SYMLINK = 0x1000   // the ** entry is a symbolic link to a directory
};

enum glob_quote_flags : int {
  QGLOB_CVTNULL = 0x1,   // a text that is only CTLNUL becomes the empty pattern
  QGLOB_FILENAME = 0x2,  // a quoted '/' gets no backslash
  QGLOB_REGEXP = 0x4,    // quote for an extended regular expression
  QGLOB_CTLESC = 0x8     // backslash + CTLESC + quoted 0x01/0x7F keeps the raw byte
};

// ---------------------------------------------------------------- shell glue

// 1 when the expansion text holds an unquoted pattern character.
int unquoted_glob_pattern_p(std::string_view text);
// 1 at *, ?, [, ], backslash, and at +, @ or ! followed by '('.
int glob_char_p(std::string_view s, std::size_t i);
// A backslash before every pattern character of text.
std::string quote_globbing_chars(std::string_view text);
// The backslash-quoted pattern of an expansion text (glob_quote_flags).
std::string quote_string_for_globbing(std::string_view text, int qflags);
// Pathname expansion of one expansion text: the sorted matches with
// GLOBIGNORE applied, or std::nullopt for no match (or an interrupted walk).
std::optional<strvec> shell_glob_filename(std::string_view text, int qflags);

// ---------------------------------------------------------------- ignore lists

struct ignore_item {
  std::string val;  // the pattern
  int len = 0;      // its length in bytes
  int flags = 0;    // 0 when made; the item callback may set bits
};

struct ignore_patterns {
  std::string varname;                   // GLOBIGNORE, HISTIGNORE, FIGNORE, EXECIGNORE
  std::vector<ignore_item> ignores;      // the parsed patterns
  int num_ignores = 0;
  std::optional<std::string> last_ignoreval;  // the value parsed last
  void (*item_func)(ignore_item *) = nullptr; // called for each new item
};

// GLOBIGNORE's descriptor.
extern ignore_patterns globignore;

// Re-parses ivp's variable when its value changed since the last call.
void setup_ignore_patterns(ignore_patterns *ivp);
// The GLOBIGNORE special-variable handler: parses it; a pattern turns dotglob
// on, unsetting the variable turns it off.
void setup_glob_ignore(const std::string &name);
// The number of GLOBIGNORE patterns.
int should_ignore_glob_matches();
// Removes from names (in place) every name GLOBIGNORE matches and every name
// whose base is "." or "..".
void ignore_glob_matches(strvec &names);

// ---------------------------------------------------------------- walker

// Expands a backslash-quoted path pattern; unsorted matches or std::nullopt
// (no match, or the walk was interrupted: the interrupt is acted on).
std::optional<strvec> glob_filename(std::string_view pattern, int flags);
// Matches the entries of one directory; newest match first.  std::nullopt
// when dir cannot be read or is no directory, or the walk was interrupted.
std::optional<strvec> glob_vector(std::string_view pattern, std::string_view dir, int flags);
// Each name prefixed with dir and '/'; GX_MARKDIRS appends '/' to directories.
strvec glob_dir_to_array(std::string_view dir, strvec names, int flags);
// 0 for a directory, -2 for a symbolic link (only with GX_ALLDIRS), else -1.
int glob_testdir(const std::string &path, int flags);
// 1 when the backslash-quoted pattern holds a pattern character.
int glob_pattern_p(std::string_view pattern);
int internal_glob_pattern_p(std::string_view pattern);

// 1 when the directory entry name is left out before matching pattern.
int skipname(std::string_view pattern, std::string_view name, int flags);
int mbskipname(std::string_view pattern, std::string_view name, int flags);
int wskipname(std::wstring_view pattern, std::wstring_view name, int flags);

// Remove every backslash, keeping the character after it (in place).
void udequote_pathname(std::string &text);
void wcdequote_pathname(std::wstring &text);
void wdequote_pathname(std::string &text);
