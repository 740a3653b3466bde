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
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/general.h"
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
  // The machine's memory is looked up once (each lookup is a system call).
  static const std::uint64_t total = [] {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pagesize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pagesize <= 0) return std::uint64_t{0};
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pagesize);
  }();
  if (total == 0) return true;
  std::uint64_t per = 4 * sizeof(std::string) + 2 * (len + 1);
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

// The walk every brace scan makes over a word (text already cut at the
// scan's bound): a backslash pair, a quoted run and the body of a $( ), <( )
// or >( ) pass over whole.  next() says what the byte at i is for the scan.
struct brace_walk {
  enum step { passed, dollar_brace, plain };
  std::string_view text;
  std::size_t i;
  char quoted = 0;
  bool pass_next = false;
  std::mbstate_t state{};

  char at(std::size_t k) const { return k < text.size() ? text[k] : '\0'; }
  void advance() { i += std::max<std::size_t>(1, mb_char_len(text, i, state)); }
  void skip_substitution() {
    std::size_t si = i + 2;
    extract_command_subst(text, si, SX_NOLONGJMP);
    i = si + 1;
  }
  // passed: the byte c at i was walked over.  dollar_brace: a "${" outside
  // single quotes (quoted tells whether it is in double quotes or
  // backquotes); the scan takes it.  plain: an unquoted byte for the scan,
  // which advances past it.
  step next(int c) {
    if (pass_next) {
      pass_next = false;
      advance();
      return passed;
    }
    if (c == '\\' && (quoted == 0 || quoted == '"' || quoted == '`')) {
      pass_next = true;
      i++;
      return passed;
    }
    if (c == '$' && at(i + 1) == '{' && quoted != '\'') return dollar_brace;
    if (quoted) {
      if (c == quoted) {
        quoted = 0;
      } else if (quoted == '"' && c == '$' && at(i + 1) == '(') {
        skip_substitution();
        return passed;
      }
      advance();
      return passed;
    }
    if (c == '"' || c == '\'' || c == '`') {
      quoted = static_cast<char>(c);
      i++;
      return passed;
    }
    if ((c == '$' || c == '<' || c == '>') && at(i + 1) == '(') {
      skip_substitution();
      return passed;
    }
    return plain;
  }
  // Past a "${": its '{' is not looked at again.
  void take_dollar_brace() {
    pass_next = true;
    i++;
  }
};

}  // namespace

int brace_gobbler(std::string_view text, std::size_t tlen, std::size_t &indx, int satisfy) {
  int level = 0, commas = satisfy == '}' ? 0 : 1;
  brace_walk walk{text.substr(0, tlen), indx};
  std::size_t &i = walk.i;
  auto at = [&](std::size_t k) { return walk.at(k); };
  int c = 0;

  while (i < tlen && (c = static_cast<unsigned char>(text[i])) != 0) {
    brace_walk::step step = walk.next(c);
    if (step == brace_walk::passed) continue;
    if (step == brace_walk::dollar_brace) {
      walk.take_dollar_brace();
      if (walk.quoted == 0) level++;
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
    walk.advance();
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


namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

// One word being brace-expanded, with what one pass over it finds, so that
// no scan has to walk through a nested brace expression again and no
// expression is scanned once per level that encloses it.
struct brace_word {
  std::string_view text;
  // For each position where the scans raise their nesting level (an
  // unquoted '{' or "${"), the position of the '}' that lowers it again;
  // `none` there when it is never closed, and at every other position.
  std::vector<std::size_t> closer;
  std::vector<bool> opens;
  // For each position, the first ',' at or after it that is not the second
  // character of a backslash pair counted from there (text size when none).
  std::vector<std::size_t> next_comma;
  // What the scans for a closing '}' found from a position where they were
  // at level 0 with no comma seen yet: valid for the scans of one search
  // (one bound), marked with that search's number.
  std::vector<std::pair<std::uint32_t, std::size_t>> close_memo;
  std::uint32_t search = 0;
  std::vector<std::size_t> points;
  // Short words go without the tables: rescanning one costs less than
  // making them.
  bool studied = false;
};


// Whether text[a, b) holds a ',' outside backslash pairs.
bool has_unescaped_comma(const brace_word &w, std::size_t a, std::size_t b) {
  if (w.studied) return w.next_comma[a] < b;
  for (std::size_t i = a; i < b; i++) {
    if (w.text[i] == '\\') {
      i++;
      continue;
    }
    if (w.text[i] == brace_arg_separator) return true;
  }
  return false;
}

void study_word(brace_word &w) {
  std::string_view text = w.text;
  std::size_t tlen = text.size();
  w.studied = true;
  w.closer.assign(tlen, none);
  w.opens.assign(tlen, false);
  w.next_comma.assign(tlen + 1, tlen);
  for (std::size_t k = tlen; k-- > 0;) {
    if (text[k] == brace_arg_separator)
      w.next_comma[k] = k;
    else if (text[k] == '\\')
      w.next_comma[k] = k + 2 <= tlen ? w.next_comma[k + 2] : tlen;
    else
      w.next_comma[k] = w.next_comma[k + 1];
  }

  // The same walk as brace_gobbler's, pairing the level changes.
  std::vector<std::size_t> open;
  brace_walk walk{text, 0};
  std::size_t &i = walk.i;
  int c;
  while (i < tlen && (c = static_cast<unsigned char>(text[i])) != 0) {
    brace_walk::step step = walk.next(c);
    if (step == brace_walk::passed) continue;
    if (step == brace_walk::dollar_brace) {
      if (walk.quoted == 0) {
        w.opens[i] = true;
        open.push_back(i);
      }
      walk.take_dollar_brace();
      continue;
    }
    if (c == '{') {
      w.opens[i] = true;
      open.push_back(i);
    } else if (c == '}' && !open.empty()) {
      w.closer[open.back()] = i;
      open.pop_back();
    }
    walk.advance();
  }
}

// brace_gobbler over text[start, tlen) of the whole word, with positions
// counted in the whole word.  Where the walk would go into a nested level,
// it goes straight to the '}' that ends it (nothing inside one can stop the
// walk or count as a comma).  With memo set, a '}' search records and uses
// what it finds from the points where it is at level 0 before any comma.
int gobble(brace_word &w, std::size_t start, std::size_t tlen, std::size_t &indx, int satisfy,
           bool memo) {
  std::string_view text = w.text.substr(0, tlen);
  int level = 0, commas = satisfy == '}' ? 0 : 1;
  brace_walk walk{text, indx};
  std::size_t &i = walk.i;
  auto at = [&](std::size_t k) { return walk.at(k); };
  int c = 0;
  std::vector<std::size_t> &points = w.points;  // level 0, no comma yet: the memo's keys
  points.clear();
  memo = memo && satisfy == '}' && w.studied;
  // Steps over the nested level opened at i when its end is inside the
  // bound; false when the walk has to go on through it.
  auto skip_level = [&]() {
    if (!w.studied || !w.opens[i]) return false;
    std::size_t e = w.closer[i];
    if (e == none || e >= tlen) return false;
    i = e + 1;
    walk.state = std::mbstate_t{};
    return true;
  };
  auto memo_point = [&]() {
    if (!memo || commas != 0 || level != 0) return false;
    if (w.close_memo.empty()) w.close_memo.assign(w.text.size() + 1, {0, 0});
    if (w.close_memo[i].first == w.search) {
      i = w.close_memo[i].second;
      return true;
    }
    points.push_back(i);
    return false;
  };

  while (i < tlen && (c = static_cast<unsigned char>(text[i])) != 0) {
    brace_walk::step step = walk.next(c);
    if (step == brace_walk::passed) continue;
    if (step == brace_walk::dollar_brace) {
      if (walk.quoted == 0 && level == 0 && skip_level()) {
        if (memo_point()) break;
        continue;
      }
      walk.take_dollar_brace();
      if (walk.quoted == 0) level++;
      continue;
    }
    if (c == satisfy && level == 0 && commas > 0) {
      if (c == '{' && (i == start || brace_whitespace(text[i - 1])) &&
          (i + 1 >= tlen || brace_whitespace(at(i + 1)) || at(i + 1) == '}')) {
        i++;
        continue;
      }
      break;
    }
    if (c == '{') {
      if (level == 0 && skip_level()) {
        if (memo_point()) break;
        continue;
      }
      level++;
    } else if (c == '}' && level) {
      level--;
    } else if (satisfy == '}' && level == 0) {
      if (c == brace_arg_separator) commas++;
      else if (c == '.' && at(i + 1) == '.' && at(i + 2) != '}') commas++;
      else if (c == '}') {
        i++;
        if (memo_point()) break;
        continue;
      }
    }
    walk.advance();
  }
  if (i >= tlen) i = tlen;
  c = i < tlen ? static_cast<unsigned char>(text[i]) : 0;
  for (std::size_t p : points) w.close_memo[p] = {w.search, i};
  indx = i;
  return c;
}

// words = words x [pre] x middle, where an empty `words` with `unit` set
// stands for [""].
void cross(strvec &words, bool &unit, std::string_view pre, strvec &&middle) {
  if (unit) {
    unit = false;
    if (pre.empty()) {
      words = std::move(middle);
      return;
    }
    words.clear();
    words.reserve(middle.size());
    for (std::string &m : middle) {
      std::string s(pre);
      s += m;
      words.push_back(std::move(s));
    }
    return;
  }
  if (middle.size() == 1) {
    for (std::string &x : words) {
      x += pre;
      x += middle[0];
    }
    return;
  }
  strvec result;
  result.reserve(words.size() * middle.size());
  for (const std::string &x : words)
    for (const std::string &m : middle) {
      std::string s;
      s.reserve(x.size() + pre.size() + m.size());
      s += x;
      s += pre;
      s += m;
      result.push_back(std::move(s));
    }
  words = std::move(result);
}

// The expansion of one part of the word, in progress.  The parts nest (a
// comma list's pieces are parts of their own) on an explicit stack, so the
// depth of nesting costs no C stack.
struct brace_part {
  std::size_t start = 0, end = 0;  // the part's text
  std::size_t dest = none;         // where its words go when it is done:
                                   // that part's own_middle, or the result
  strvec words;            // what it has made so far (see cross)
  bool unit = true;
  // While the pieces of a comma list are expanded:
  bool in_list = false;
  std::string pre;          // the text before the list
  std::size_t close = 0;    // the list's '}'
  std::size_t next = none;  // where the next piece starts
  strvec own_middle;
  bool direct = false;      // the pieces' words go straight to dest
};

brace_part make_part(std::size_t start, std::size_t end, std::size_t dest) {
  brace_part f;
  f.start = start;
  f.end = end;
  f.dest = dest;
  return f;
}

void finish_part(brace_part &f, strvec &dest, std::string_view last) {
  if (f.unit) {
    dest.emplace_back(last);
    return;
  }
  if (!last.empty())
    for (std::string &x : f.words) x += last;
  if (dest.empty()) {
    dest = std::move(f.words);
  } else {
    dest.reserve(dest.size() + f.words.size());
    for (std::string &x : f.words) dest.push_back(std::move(x));
  }
}

}  // namespace

std::size_t brace_study_threshold = 128;

strvec brace_expand(std::string_view text) {
  brace_word w;
  w.text = text;
  if (text.size() > brace_study_threshold) study_word(w);

  strvec result;
  std::vector<brace_part> stack;
  stack.push_back(make_part(0, text.size(), none));
  while (!stack.empty()) {
    std::size_t top = stack.size() - 1;
    brace_part &f = stack[top];
    strvec &dest = f.dest == none ? result : stack[f.dest].own_middle;

    if (f.in_list) {
      if (f.next == none) {
        // Every piece is done.
        f.in_list = false;
        if (f.direct) {
          stack.pop_back();
          continue;
        }
        cross(f.words, f.unit, f.pre, std::move(f.own_middle));
        f.own_middle.clear();
        f.pre.clear();
        if (f.close + 1 < f.end) {
          f.start = f.close + 1;
        } else {
          finish_part(f, dest, "");
          stack.pop_back();
        }
        continue;
      }
      std::size_t piece = f.next, k = piece;
      int c = gobble(w, piece, f.close, k, brace_arg_separator, false);
      f.next = c == 0 ? none : k + 1;
      std::size_t to = f.direct ? f.dest : top;
      stack.push_back(make_part(piece, k, to));
      continue;
    }

    // The first '{' that starts a brace expression: one with a '}' that
    // counts after it.
    w.search++;
    std::size_t s = f.start, e = f.end;
    std::size_t i = s, j = 0;
    int c;
    for (;;) {
      c = gobble(w, s, e, i, '{', false);
      if (c == 0) break;
      j = i + 1;
      if (gobble(w, s, e, j, '}', true) != 0) break;
      i++;
    }
    if (c == 0) {
      finish_part(f, dest, text.substr(s, i - s));
      stack.pop_back();
      continue;
    }

    std::string_view pre = text.substr(s, i - s);
    std::size_t a = i + 1;
    bool more = j + 1 < e;
    if (!has_unescaped_comma(w, a, j)) {
      std::optional<strvec> seq = expand_seqterm(text.substr(a, j - a));
      strvec middle;
      if (seq) {
        middle = std::move(*seq);
      } else if (more) {
        middle = strvec{std::string(text.substr(i, j + 1 - i))};
      } else {
        finish_part(f, dest, text.substr(s, e - s));
        stack.pop_back();
        continue;
      }
      cross(f.words, f.unit, pre, std::move(middle));
      if (more) {
        f.start = j + 1;
      } else {
        finish_part(f, dest, "");
        stack.pop_back();
      }
      continue;
    }

    f.in_list = true;
    f.pre = std::string(pre);
    f.close = j;
    f.next = a;
    f.direct = f.unit && pre.empty() && !more;
  }
  return result;
}
