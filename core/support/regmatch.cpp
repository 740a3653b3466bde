// [[ string =~ pattern ]].
#include "core/support/regmatch.h"

#include <regex.h>

#include <vector>

#include "expand/array.h"
#include "expand/glob/strmatch.h"
#include "expand/variables.h"

// Compiles the pattern, runs it once, then rebuilds VESK_REMATCH from the match offsets. A pattern
// that fails to compile returns before the array is touched.
int sh_regmatch(const std::string &string, const std::string &pattern, int flags) {
  regex_t regex;
  int rflags = REG_EXTENDED | (match_ignore_case ? REG_ICASE : 0);
  if (regcomp(&regex, pattern.c_str(), rflags) != 0) return 2;
  struct Freer {
    regex_t *r;
    ~Freer() { regfree(r); }
  } freer{&regex};

  // Slot 0 is the whole match, followed by one slot per group.
  std::vector<regmatch_t> matches(regex.re_nsub + 1);
  int result = regexec(&regex, string.c_str(), matches.size(), matches.data(), 0) == 0 ? 0 : 1;

  unbind_global_variable_noref("VESK_REMATCH");
  shell_variable *rematch = make_new_array_variable("VESK_REMATCH");
  indexed_array *amatch = rematch ? array_cell(rematch) : nullptr;
  if (amatch && (flags & SHMAT_SUBEXP) && result == 0) {
    for (std::size_t i = 0; i < matches.size(); i++) {
      const regmatch_t &m = matches[i];
      // An unused group has rm_so -1 and stores empty text, so later groups keep their index:
      // (a)|(b) on "b" stores "b", "", "b".
      std::string text = m.rm_so >= 0 ? string.substr(m.rm_so, m.rm_eo - m.rm_so) : std::string();
      array_insert(amatch, static_cast<std::int64_t>(i), text);
    }
  }
  return result;
}
