// Brace expansion.

#include "expand/braces.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/general.h"
#include "core/stackguard.h"
#include "exec/sig.h"
#include "expand/quote.h"
#include "expand/scan.h"

namespace {

constexpr char brace_arg_separator = ',';

bool brace_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

enum seq_kind { ST_BAD, ST_INT, ST_CHAR, ST_ZINT };

// The largest number of sequence elements made at all.
constexpr std::int64_t max_seq_elements = 0x7ffffffc;

// Whether n strings of about len bytes each could be held at all: a
// sequence whose words (the vector here, then the word list the expansion
// builds from it) would take more than half the machine's memory is
// refused up front, as an allocation failure, instead of running the
// system out of memory.
bool seq_fits_in_memory(std::uint64_t n, std::size_t len) {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pagesize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pagesize <= 0) return true;
  std::uint64_t per = 4 * sizeof(std::string) + 2 * (len + 1);
  std::uint64_t total = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pagesize);
  return n <= total / per / 2;
}

// Decimal text of v, zero-padded to width (the sign counts).
std::string format_seq(std::int64_t v, int kind, int width) {
  if (kind == ST_CHAR) return std::string(1, static_cast<char>(v));
  char buf[64];
  if (kind == ST_ZINT)
    std::snprintf(buf, sizeof buf, "%0*" PRId64, width, v);
  else
    std::snprintf(buf, sizeof buf, "%" PRId64, v);
  return buf;
}

// The elements start, start+incr, ... up to end; nullopt when the sequence
// cannot be made.
std::optional<strvec> mkseq(std::int64_t start, std::int64_t end, std::int64_t incr, int kind,
                            int width) {
  if (incr == 0) incr = 1;
  if (start > end && incr > 0) {
    incr = -incr;
  } else if (start < end && incr < 0) {
    if (incr == INT64_MIN) return std::nullopt;
    incr = -incr;
  }
  if (start > end && incr == INT64_MIN) return std::nullopt;

  // end - start must stay clear of the 64-bit limits.
  __int128 diff = static_cast<__int128>(end) - static_cast<__int128>(start);
  if (diff > static_cast<__int128>(INT64_MAX) - 2 || diff < static_cast<__int128>(INT64_MIN) + 3)
    return std::nullopt;
  std::uint64_t dist = start > end ? static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(end)
                                   : static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
  std::uint64_t step = incr < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(incr)
                                : static_cast<std::uint64_t>(incr);
  std::uint64_t n = dist / step;
  if (n > static_cast<std::uint64_t>(max_seq_elements)) return std::nullopt;

  strvec result;
  std::size_t len = kind == ST_CHAR ? 1 : std::max<std::size_t>(20, width);
  if (!seq_fits_in_memory(n + 2, len)) {
    internal_error("brace expansion: failed to allocate memory for %u elements",
                   static_cast<unsigned>(n + 1));
    return std::nullopt;
  }
  try {
    result.reserve(n + 1);
  } catch (const std::bad_alloc &) {
    internal_error("brace expansion: failed to allocate memory for %u elements",
                   static_cast<unsigned>(n + 1));
    return std::nullopt;
  }

  std::int64_t i = start;
  for (;;) {
    QUIT();  // a pending interrupt abandons the expansion
    result.push_back(format_seq(i, kind, width));
    // Stop when the next value would pass end or overflow.
    if ((incr > 0 && i > INT64_MAX - incr) || (incr < 0 && i < INT64_MIN - incr)) break;
    i += incr;
    if ((incr > 0 && i > end) || (incr < 0 && i < end)) break;
  }
  return result;
}

// The right side of a sequence: an integer up to the end or a '.'.
bool parse_rhs_int(std::string_view s, std::int64_t *value, std::size_t *endp) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) i++;
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  std::string copy(s);
  errno = 0;
  char *ep;
  long long v = std::strtoll(copy.c_str(), &ep, 10);
  if (errno == ERANGE) return false;
  std::size_t e = static_cast<std::size_t>(ep - copy.c_str());
  if (e != copy.size() && copy[e] != '.') return false;
  *value = v;
  *endp = e;
  return true;
}

// Expands the text between the braces as a sequence; nullopt when it is not
// a valid one.
std::optional<strvec> expand_seqterm(std::string_view text) {
  std::size_t dots = text.find("..");
  if (dots == std::string_view::npos) return std::nullopt;
  std::string lhs(text.substr(0, dots));
  std::string_view rest = text.substr(dots + 2);
  if (lhs.empty() || rest.empty()) return std::nullopt;

  int lhs_t, rhs_t;
  std::int64_t lval = 0, rval = 0;
  if (legal_number(lhs, &lval))
    lhs_t = ST_INT;
  else if (lhs.size() == 1 && std::isalpha(static_cast<unsigned char>(lhs[0])))
    lhs_t = ST_CHAR;
  else
    return std::nullopt;

  std::size_t rend = 0;
  if (parse_rhs_int(rest, &rval, &rend)) {
    rhs_t = ST_INT;
  } else if (std::isalpha(static_cast<unsigned char>(rest[0])) &&
             (rest.size() == 1 || rest[1] == '.')) {
    rhs_t = ST_CHAR;
    rend = 1;
  } else {
    return std::nullopt;
  }

  std::int64_t incr = 1;
  if (rend < rest.size()) {
    std::string_view tail = rest.substr(rend);
    if (tail.size() < 3 || tail.substr(0, 2) != "..") return std::nullopt;
    std::string inc(tail.substr(2));
    std::size_t k = 0;
    if (k < inc.size() && (inc[k] == '-' || inc[k] == '+')) k++;
    if (k >= inc.size() || !std::isdigit(static_cast<unsigned char>(inc[k]))) return std::nullopt;
    errno = 0;
    char *ep;
    long long v = std::strtoll(inc.c_str(), &ep, 10);
    if (errno == ERANGE || *ep != '\0') return std::nullopt;
    incr = v;
  }

  if (lhs_t != rhs_t) return std::nullopt;

  if (lhs_t == ST_CHAR) {
    lval = static_cast<unsigned char>(lhs[0]);
    rval = static_cast<unsigned char>(rest[0]);
    return mkseq(lval, rval, incr, ST_CHAR, 1);
  }

  std::string_view rtext = rest.substr(0, rend);
  auto padded = [](std::string_view s) {
    return (s.size() > 1 && s[0] == '0') || (s.size() > 2 && s[0] == '-' && s[1] == '0');
  };
  int kind = ST_INT, width = 0;
  if (padded(lhs) || padded(rtext)) {
    kind = ST_ZINT;
    width = static_cast<int>(std::max(lhs.size(), rtext.size()));
  }
  return mkseq(lval, rval, incr, kind, width);
}

// Splits the amble at its top-level commas and expands each piece.
strvec expand_amble(std::string_view text) {
  strvec result;
  std::size_t tlen = text.size();
  std::size_t start = 0, i = 0;
  for (;;) {
    int c = brace_gobbler(text, tlen, i, brace_arg_separator);
    strvec partial = brace_expand(text.substr(start, i - start));
    for (auto &s : partial) result.push_back(std::move(s));
    if (c == 0) break;
    start = ++i;
  }
  return result;
}

bool has_unescaped_comma(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\') {
      i++;
      continue;
    }
    if (s[i] == brace_arg_separator) return true;
  }
  return false;
}

}  // namespace

int brace_gobbler(std::string_view text, std::size_t tlen, std::size_t &indx, int satisfy) {
  int level = 0, commas = satisfy == '}' ? 0 : 1;
  char quoted = 0;
  bool pass_next = false;
  std::size_t i = indx;
  std::mbstate_t state{};
  auto at = [&](std::size_t k) -> char { return k < tlen ? text[k] : '\0'; };
  int c = 0;

  while (i < tlen && (c = static_cast<unsigned char>(text[i])) != 0) {
    if (pass_next) {
      pass_next = false;
      i += std::max<std::size_t>(1, mb_char_len(text.substr(0, tlen), i, state));
      continue;
    }
    if (c == '\\' && (quoted == 0 || quoted == '"' || quoted == '`')) {
      pass_next = true;
      i++;
      continue;
    }
    if (c == '$' && at(i + 1) == '{' && quoted != '\'') {
      pass_next = true;
      i++;
      if (quoted == 0) level++;
      continue;
    }
    if (quoted) {
      if (c == quoted) {
        quoted = 0;
      } else if (quoted == '"' && c == '$' && at(i + 1) == '(') {
        std::size_t si = i + 2;
        extract_command_subst(text.substr(0, tlen), si, SX_NOLONGJMP);
        i = si + 1;
        continue;
      }
      i += std::max<std::size_t>(1, mb_char_len(text.substr(0, tlen), i, state));
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') {
      quoted = static_cast<char>(c);
      i++;
      continue;
    }
    if ((c == '$' || c == '<' || c == '>') && at(i + 1) == '(') {
      std::size_t si = i + 2;
      extract_command_subst(text.substr(0, tlen), si, SX_NOLONGJMP);
      i = si + 1;
      continue;
    }
    if (c == satisfy && level == 0 && commas > 0) {
      // A '{' standing alone between blanks (or before '}') is literal.
      if (c == '{' && (i == 0 || brace_whitespace(text[i - 1])) &&
          (i + 1 >= tlen || brace_whitespace(at(i + 1)) || at(i + 1) == '}')) {
        i++;
        continue;
      }
      break;
    }
    if (c == '{') {
      level++;
    } else if (c == '}' && level) {
      level--;
    } else if (satisfy == '}' && level == 0) {
      if (c == brace_arg_separator) commas++;
      else if (c == '.' && at(i + 1) == '.' && at(i + 2) != '}') commas++;
    }
    i += std::max<std::size_t>(1, mb_char_len(text.substr(0, tlen), i, state));
  }
  if (i >= tlen) {
    i = tlen;
    c = 0;
  }
  indx = i;
  return c;
}

strvec array_concat(strvec a, strvec b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.size() == 1 && a[0].empty()) return b;
  if (b.size() == 1 && b[0].empty()) return a;
  strvec result;
  result.reserve(a.size() * b.size());
  for (const std::string &x : a)
    for (const std::string &y : b) result.push_back(x + y);
  return result;
}

strvec brace_expand(std::string_view text) {
  // Each nested brace expression recurses: deep nesting must not run out
  // of C stack.
  check_stack_depth();
  std::size_t tlen = text.size();
  std::size_t i = 0;
  int c;

  // The first '{' that starts a brace expression: one with a '}' that
  // counts after it.
  for (;;) {
    c = brace_gobbler(text, tlen, i, '{');
    if (c == 0) break;
    std::size_t j = i + 1;
    if (brace_gobbler(text, tlen, j, '}') != 0) break;
    i++;
  }
  std::string preamble(text.substr(0, i));
  if (c == 0) return strvec{preamble};

  std::size_t start = i + 1;
  std::size_t j = start;
  c = brace_gobbler(text, tlen, j, '}');
  if (c == 0) return strvec{std::string(text)};

  std::string_view amble = text.substr(start, j - start);
  bool more = j + 1 < tlen;
  strvec middle;
  if (!has_unescaped_comma(amble)) {
    std::optional<strvec> seq = expand_seqterm(amble);
    if (seq) {
      middle = std::move(*seq);
    } else if (more) {
      middle = strvec{std::string(text.substr(i, j + 1 - i))};
    } else {
      return strvec{std::string(text)};
    }
  } else {
    middle = expand_amble(amble);
  }

  strvec result = array_concat(strvec{preamble}, std::move(middle));
  if (more) result = array_concat(std::move(result), brace_expand(text.substr(j + 1)));
  return result;
}
