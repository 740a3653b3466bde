// The tilde library.

#include "expand/tilde/tilde.h"

#include <pwd.h>

#include "expand/specialvars.h"
#include "expand/variables.h"

strvec tilde_additional_prefixes = {" ~", "\t~"};
strvec tilde_additional_suffixes = {" ", "\n"};
tilde_hook_func tilde_expansion_preexpansion_hook = nullptr;
tilde_hook_func tilde_expansion_failure_hook = nullptr;

namespace {

// Offset of the '~' that starts the next tilde prefix of s: 0 when s starts
// with '~', else the last character of the first additional prefix found,
// else the length of s.
std::size_t tilde_find_prefix(std::string_view s) {
  if (s.empty() || s[0] == '~') return 0;
  for (std::size_t i = 0; i < s.size(); i++)
    for (const std::string &p : tilde_additional_prefixes)
      if (!p.empty() && s.compare(i, p.size(), p) == 0) return i + p.size() - 1;
  return s.size();
}

// Offset of the end of the tilde word at the start of s.
std::size_t tilde_find_suffix(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i++) {
    if (s[i] == '/') return i;
    for (const std::string &p : tilde_additional_suffixes)
      if (!p.empty() && s.compare(i, p.size(), p) == 0) return i;
  }
  return s.size();
}

}  // namespace

std::string glue_prefix_and_suffix(std::string_view prefix, std::string_view s, std::size_t i) {
  std::string out(prefix);
  if (i < s.size()) out.append(s.substr(i));
  return out;
}

std::string tilde_expand(std::string_view s) {
  std::string result;
  result.reserve(s.size() + (s.find('~') != std::string_view::npos ? 16 : 1));
  std::size_t pos = 0;
  for (;;) {
    std::string_view rest = s.substr(pos);
    std::size_t start = tilde_find_prefix(rest);
    result.append(rest.substr(0, start));
    pos += start;
    rest = s.substr(pos);
    std::size_t end = tilde_find_suffix(rest);
    if (start == 0 && end == 0) break;
    if (end == 0) {
      if (pos >= s.size()) break;
      // No word here (a suffix right after the tilde): keep the character.
      result.push_back(s[pos++]);
      continue;
    }
    result += tilde_expand_word(rest.substr(0, end));
    pos += end;
  }
  return result;
}

std::string tilde_expand_word(std::string_view w) {
  if (w.empty() || w[0] != '~') return std::string(w);

  if (w.size() == 1 || w[1] == '/') {
    const std::string *home = sh_get_env_value("HOME");
    std::string h = home ? *home : sh_get_home_dir();
    return glue_prefix_and_suffix(h, w, 1);
  }

  std::size_t slash = w.find('/', 1);
  std::size_t uend = slash == std::string_view::npos ? w.size() : slash;
  std::string user(w.substr(1, uend - 1));

  if (tilde_expansion_preexpansion_hook) {
    if (std::optional<std::string> r = tilde_expansion_preexpansion_hook(user))
      return glue_prefix_and_suffix(*r, w, uend);
  }

  struct passwd *pw = getpwnam(user.c_str());
  std::string result;
  if (pw) {
    result = glue_prefix_and_suffix(pw->pw_dir ? pw->pw_dir : "", w, uend);
  } else if (std::optional<std::string> r =
                 tilde_expansion_failure_hook ? tilde_expansion_failure_hook(user) : std::nullopt) {
    result = glue_prefix_and_suffix(*r, w, uend);
  } else {
    result = std::string(w);
  }
  endpwent();
  return result;
}
