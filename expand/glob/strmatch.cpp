// The pattern matcher.  One engine, written once as a template over the
// character type, serves bytes (char) and wide characters (wchar_t); the
// character traits below hold everything that differs between the two.

#include "expand/glob/strmatch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "core/stackguard.h"
#include "exec/sig.h"

// Matches shell patterns against whole strings, in bytes or in wide characters, and offers the
// scanners and conversions that go with it. xstrmatch picks the engine: bytes while neither text
// holds a multibyte character and the class names are known, otherwise both texts are widened
// first. gmatch walks pattern and string together and hands an extended group to extmatch, which
// calls gmatch back for each alternative and for the pattern after the group. The bracket cache
// and the depth counter are plain static state shared by nested calls, with no locking. The cache
// holds pointers into the current pattern, so it must be reset before each top-level gmatch.
int glob_asciirange = 1;
int match_ignore_case = 0;

namespace {

// ---------------------------------------------------------------- tables

constexpr const char *cclass_name[] = {
    "",      "ascii", "alnum", "alpha", "blank", "cntrl", "digit", "graph",
    "lower", "print", "punct", "space", "upper", "word",  "xdigit"};
// class_test casts the index found in this table to char_class, so the names must stand in the
// enum's order. The assert checks the count only, not the order.
static_assert(sizeof cclass_name / sizeof cclass_name[0] == CC_XDIGIT + 1);

// Several names may share one code, as hyphen, minus and dash do with 45. The row with a null name
// ends the search loop in collsym.
struct collsym_entry {
  const char *name;
  int code;
};

// The POSIX portable character set's names for every character that is not
// a letter.
constexpr collsym_entry posix_collsyms[] = {
    {"NUL", 0}, {"SOH", 1}, {"STX", 2}, {"ETX", 3}, {"EOT", 4}, {"ENQ", 5},
    {"ACK", 6}, {"alert", 7}, {"BS", 8}, {"backspace", 8}, {"HT", 9}, {"tab", 9},
    {"LF", 10}, {"newline", 10}, {"VT", 11}, {"vertical-tab", 11}, {"FF", 12},
    {"form-feed", 12}, {"CR", 13}, {"carriage-return", 13}, {"SO", 14},
    {"SI", 15}, {"DLE", 16}, {"DC1", 17}, {"DC2", 18}, {"DC3", 19}, {"DC4", 20},
    {"NAK", 21}, {"SYN", 22}, {"ETB", 23}, {"CAN", 24}, {"EM", 25}, {"SUB", 26},
    {"ESC", 27}, {"IS4", 28}, {"FS", 28}, {"IS3", 29}, {"GS", 29}, {"IS2", 30},
    {"RS", 30}, {"IS1", 31}, {"US", 31}, {"space", 32}, {"exclamation-mark", 33},
    {"quotation-mark", 34}, {"number-sign", 35}, {"dollar-sign", 36},
    {"percent-sign", 37}, {"ampersand", 38}, {"apostrophe", 39},
    {"left-parenthesis", 40}, {"right-parenthesis", 41}, {"asterisk", 42},
    {"plus-sign", 43}, {"comma", 44}, {"hyphen", 45}, {"hyphen-minus", 45},
    {"minus", 45}, {"dash", 45}, {"period", 46}, {"full-stop", 46},
    {"slash", 47}, {"solidus", 47}, {"zero", 48}, {"one", 49}, {"two", 50},
    {"three", 51}, {"four", 52}, {"five", 53}, {"six", 54}, {"seven", 55},
    {"eight", 56}, {"nine", 57}, {"colon", 58}, {"semicolon", 59},
    {"less-than-sign", 60}, {"equals-sign", 61}, {"greater-than-sign", 62},
    {"question-mark", 63}, {"commercial-at", 64}, {"left-square-bracket", 91},
    {"backslash", 92}, {"reverse-solidus", 92}, {"right-square-bracket", 93},
    {"circumflex", 94}, {"circumflex-accent", 94}, {"underscore", 95},
    {"grave-accent", 96}, {"left-brace", 123}, {"left-curly-bracket", 123},
    {"vertical-line", 124}, {"right-brace", 125}, {"right-curly-bracket", 125},
    {"tilde", 126}, {"DEL", 127}, {nullptr, 0}};
// The 96 rows include the null-name row at the end.
static_assert(sizeof posix_collsyms / sizeof posix_collsyms[0] == 96);

// Deep extended-pattern repetition (+(a) over a long string) recurses once
// per repetition; past this depth the alternative is treated as failing so
// the C stack is never exhausted.
constexpr int MAX_EXTMATCH_DEPTH = 4000;
// The number of extmatch calls now active, counted together for both engines. extmatch raises and
// lowers it through a guard object, so each return path restores it.
int extmatch_depth = 0;

// ---------------------------------------------------------------- traits

template <typename C>
struct ctraits;

// Byte traits. Codes are kept non-negative because the ctype functions accept only unsigned char
// values and EOF.
template <>
struct ctraits<char> {
  using ch = unsigned;  // a character as a non-negative code
  // Going through unsigned char turns the byte 0xE9 into 233. A plain signed char would give a
  // negative code, which the ctype calls don't accept.
  static ch code(char c) { return static_cast<unsigned char>(c); }
  static ch fold(ch c) { return std::isupper(static_cast<int>(c)) ? std::tolower(static_cast<int>(c)) : c; }
  static int coll(ch a, ch b) {
    // strcoll compares terminated strings, so each character is wrapped in a string of its own.
    char s1[2] = {static_cast<char>(a), 0}, s2[2] = {static_cast<char>(b), 0};
    return std::strcoll(s1, s2);
  }
  static bool class_test(ch c, std::string_view name) {
    // An unknown name gives 0 here and so belongs to no class.
    int cls = is_valid_cclass(name);
    int ci = static_cast<int>(c);
    switch (static_cast<char_class>(cls)) {
      case CC_NO_CLASS: return false;
      case CC_ASCII: return c < 0x80;
      case CC_ALNUM: return std::isalnum(ci);
      case CC_ALPHA: return std::isalpha(ci);
      case CC_BLANK: return std::isblank(ci);
      case CC_CNTRL: return std::iscntrl(ci);
      case CC_DIGIT: return c >= '0' && c <= '9';
      case CC_GRAPH: return std::isgraph(ci);
      case CC_LOWER: return std::islower(ci);
      case CC_PRINT: return std::isprint(ci);
      case CC_PUNCT: return std::ispunct(ci);
      case CC_SPACE: return std::isspace(ci);
      case CC_UPPER: return std::isupper(ci);
      case CC_WORD: return std::isalnum(ci) || c == '_';
      case CC_XDIGIT: return std::isxdigit(ci);
    }
    return false;
  }
  // Orders two characters for a range: negative, 0 or positive. With glob_asciirange set and no
  // forcecoll, 'B' against 'a' is 66 - 97 = -31. By collation, a tie between different bytes is
  // broken by code, so 0 means the same byte.
  static int rangecmp(ch c1, ch c2, bool forcecoll) {
    if (c1 == c2) return 0;
    if (!forcecoll && glob_asciirange) return static_cast<int>(c1) - static_cast<int>(c2);
    int r = coll(c1, c2);
    return r != 0 ? r : static_cast<int>(c1) - static_cast<int>(c2);
  }
  static bool text_equal(const char *a, const char *ae, const char *b, const char *be) {
    return ae - a == be - b && std::memcmp(a, b, ae - a) == 0;
  }
};

template <>
struct ctraits<wchar_t> {
  using ch = unsigned;
  static ch code(wchar_t c) { return static_cast<ch>(c); }
  static ch fold(ch c) {
    wint_t w = static_cast<wint_t>(c);
    return std::iswupper(w) ? static_cast<ch>(std::towlower(w)) : c;
  }
  static int coll(ch a, ch b) {
    wchar_t s1[2] = {static_cast<wchar_t>(a), 0}, s2[2] = {static_cast<wchar_t>(b), 0};
    return std::wcscoll(s1, s2);
  }
  static bool class_test(ch c, std::string_view name) {
    wint_t w = static_cast<wint_t>(c);
    // "word" is tested by hand because it is not one of the standard wctype names. "ascii" is
    // worked out below only when the locale defines no class of that name.
    if (name == "word") return std::iswalnum(w) || c == L'_';
    // wctype needs a terminated string, which a string_view doesn't promise.
    std::string n(name);
    std::wctype_t t = std::wctype(n.c_str());
    if (t == 0) {
      if (name == "ascii") {
        int b = std::wctob(w);
        // wctob gives EOF for a character with no one-byte form, and such a character is not
        // ASCII.
        return b != EOF && b >= 0 && b <= 0x7f;
      }
      return false;
    }
    return std::iswctype(w, t);
  }
  // Plain code order applies only when both codes are at most 255; beyond that the locale decides.
  // With forcecoll a collation tie stays 0, so characters that collate equal count as inside the
  // range's bounds. Without it the code breaks the tie.
  static int rangecmp(ch c1, ch c2, bool forcecoll) {
    if (c1 == c2) return 0;
    if (!forcecoll && glob_asciirange && c1 <= 255 && c2 <= 255)
      return static_cast<int>(c1) - static_cast<int>(c2);
    int r = coll(c1, c2);
    if (r != 0 || forcecoll) return r;
    return c1 < c2 ? -1 : 1;
  }
  static bool text_equal(const wchar_t *a, const wchar_t *ae, const wchar_t *b,
                         const wchar_t *be) {
    return ae - a == be - b && std::wmemcmp(a, b, ae - a) == 0;
  }
};

// Polled inside the matching loops so that a long match can be abandoned. The engine then returns
// FNM_NOMATCH, so a caller that must tell the two apart has to look at these flags itself.
bool interrupted() { return interrupt_state || terminating_signal; }

// ---------------------------------------------------------------- engine

template <typename C>
int matchlen_t(std::basic_string_view<C> pat);

// Filled by gmatch when it stops at a '*'. A pattern that is still null after a successful call
// means the whole pattern matched and no star is left to resume from.
template <typename C>
struct star_match_point {
  const C *pattern = nullptr;  // the '*' reached
  const C *string = nullptr;   // the string position there
};

template <typename C>
struct engine {
  using T = ctraits<C>;
  using ch = typename T::ch;

  static ch fold_if(ch c, int flags) { return (flags & FNM_CASEFOLD) ? T::fold(c) : c; }

  static bool is_ext_op(ch c) { return c == '?' || c == '*' || c == '+' || c == '@' || c == '!'; }

  // The text s..se is exactly "." or "..".
  static bool sdot_or_dotdot(const C *s, const C *se) {
    if (s >= se || s[0] != '.') return false;
    return s + 1 == se || (s[1] == '.' && s + 2 == se);
  }
  // The component at s is "." or ".." followed by '/' or the end.
  static bool pdot_or_dotdot(const C *s, const C *se) {
    if (s >= se || s[0] != '.') return false;
    if (s + 1 == se || s[1] == '/') return true;
    return s[1] == '.' && (s + 2 == se || s[2] == '/');
  }

  // The period rule: a leading '.' needs a literal '.'.
  static bool period_forbids(const C *n, const C *string, const C *se, int flags) {
    // With FNM_PERIOD, * doesn't match ".profile" but .* does, since the literal '.' never comes
    // through this test.
    if (!(flags & FNM_PERIOD) || n >= se || *n != '.') return false;
    // n[-1] is read only when n is past string, so there is a character before it.
    return n == string || ((flags & FNM_PATHNAME) && n[-1] == '/');
  }
  // The dot rule: wildcards never match the whole of "." or "..".
  static bool dotdot_forbids(const C *n, const C *string, const C *se, int flags) {
    if (!(flags & FNM_DOTDOT)) return false;
    // With FNM_PATHNAME the name ends at the next '/', so "../x" is caught as well. Without it,
    // the whole string has to be "." or "..".
    if (n == string)
      return (flags & FNM_PATHNAME) ? pdot_or_dotdot(n, se) : sdot_or_dotdot(n, se);
    return (flags & FNM_PATHNAME) && n[-1] == '/' && pdot_or_dotdot(n, se);
  }

  // Position just after the ')' closing the group starting at s (delim 0),
  // or after the next top-level '|' (delim '|'); null when not closed.
  static const C *patscan(const C *s, const C *end, int delim) {
    if (s >= end) return nullptr;
    // Counts parentheses opened after s. The caller starts just past the group's own '(', so a ')'
    // met at depth 0 closes that group: from "a(b)c)d" the result points at d.
    int pnest = 0;
    bool bnest = false;
    for (; s < end; s++) {
      switch (*s) {
        case '\\':
          // The escaped character is stepped over so that it can't open, close or split anything.
          if (s + 1 < end) s++;
          break;
        case '[':
          if (!bnest) {
            bnest = true;
            // A '!' or '^' after the '[' and a ']' straight after that are part of the bracket and
            // don't close it, as in []a] or [!]a].
            if (s + 1 < end && (s[1] == '!' || s[1] == '^')) s++;
            if (s + 1 < end && s[1] == ']') s++;
          } else if (s + 1 < end && (s[1] == ':' || s[1] == '.' || s[1] == '=')) {
            C cc = s[1];
            const C *t = s + 2;
            while (t + 1 < end && !(t[0] == cc && t[1] == ']')) t++;
            // Lands on the ']' of the inner ":]", ".]" or "=]", and the loop's own step then
            // passes it. Otherwise that ']' would be taken for the end of the bracket. An inner
            // opener without its closer leaves s where it is.
            if (t + 1 < end) s = t + 1;
          }
          break;
        case ']':
          bnest = false;
          break;
        case '(':
          if (!bnest) pnest++;
          break;
        case ')':
          if (!bnest) {
            // This return serves both delimiters. A search for '|' from the last alternative ends
            // here too, and gives the same position as the search for the whole group; extmatch
            // uses that to notice the last alternative.
            if (pnest == 0) return s + 1;
            pnest--;
          }
          break;
        case '|':
          if (!bnest && pnest == 0 && delim == '|') return s + 1;
          break;
        default:
          break;
      }
    }
    return nullptr;
  }

  // Collating symbol starting at p (the '.' after '['): position after ".]"
  // or null; *code the symbol's code or -1.
  static const C *collsym(const C *p, const C *pe, long *code) {
    const C *name = p + 1, *t = name;
    while (t + 1 < pe && !(t[0] == '.' && t[1] == ']')) t++;
    // No ".]" was found. *code is left unset in this case, so callers must test the result before
    // using it.
    if (t + 1 >= pe) return nullptr;
    std::size_t len = t - name;
    *code = -1;
    for (const collsym_entry *cs = posix_collsyms; cs->name; cs++) {
      std::size_t nl = std::strlen(cs->name);
      if (nl != len) continue;
      bool eq = true;
      for (std::size_t i = 0; i < len; i++)
        if (T::code(name[i]) != static_cast<unsigned char>(cs->name[i])) {
          eq = false;
          break;
        }
      if (eq) {
        *code = cs->code;
        break;
      }
    }
    // A single character missing from the table stands for itself: [.a.] gives 97. A longer
    // unknown name keeps -1, and the position after ".]" is still returned.
    if (*code == -1 && len == 1) *code = T::code(name[0]);
    return t + 2;
  }

  enum class brack { match, nomatch, literal };
  struct brack_result {
    brack kind;
    const C *next;  // after the closing ']' on a match
  };

  // Bracket expression starting at p (just after '['), for test character
  // tc.  A bracket that is never closed is a literal '['.
  static brack_result brackmatch(const C *p, const C *pe, ch tc, int flags) {
    // test is the folded character used for comparisons, while tc stays as written for the class
    // test below.
    ch test = fold_if(tc, flags);
    bool negate = false;
    if (p < pe && (*p == '!' || *p == '^')) {
      negate = true;
      p++;
    }
    bool matched = false;
    // A ']' that comes first, also after '!' or '^', is an ordinary member: []a] matches ']' or
    // 'a'.
    bool first = true;
    // Set under FNM_PATHNAME by a '/' after the first member or as the upper end of a range, and
    // makes the bracket fail. That is decided only after the closing ']' is found, since an
    // unclosed bracket must still be reported as a literal '['.
    bool slash_seen = false;
    for (;;) {
      // The pattern ran out before a closing ']'. Matches found so far are dropped and the caller
      // treats the '[' as plain text.
      if (p >= pe) return {brack::literal, nullptr};
      C c = *p++;
      if (c == ']' && !first) break;
      if (!first && (flags & FNM_PATHNAME) && c == '/') slash_seen = true;
      first = false;

      long lo;
      bool lo_coll = false;
      if (c == '[' && p < pe && *p == '=') {
        // [=x=] with exactly one character x.
        if (p + 3 < pe && p[2] == '=' && p[3] == ']') {
          ch x = fold_if(T::code(p[1]), flags);
          if (x == test || T::coll(x, test) == 0) matched = true;
          p += 4;
          continue;
        }
        // Not a complete [=x=], so the '[' is a plain member and the '=' is read as the next one.
        lo = '[';
      } else if (c == '[' && p < pe && *p == ':') {
        const C *name = p + 1, *t = name;
        while (t + 1 < pe && !(t[0] == ':' && t[1] == ']')) t++;
        if (t + 1 >= pe) continue;  // no ":]": skip the '[' and read on
        std::string cname;
        for (const C *q = name; q < t; q++) {
          ch qc = T::code(*q);
          if (qc == '\\') continue;  // backslashes removed from the name
          if (qc > 0x7f) {
            cname.clear();
            cname.push_back('\x01');  // no class has such a name
            break;
          }
          cname.push_back(static_cast<char>(qc));
        }
        // Under case folding the class is tested on the character as
        // written too, so [[:upper:]] still matches upper case.
        if (T::class_test(test, cname) || T::class_test(tc, cname))
          matched = true;
        p = t + 2;
        continue;
      } else if (c == '[' && p < pe && *p == '.') {
        const C *after = collsym(p, pe, &lo);
        if (after) {
          p = after;
          lo_coll = true;
        } else {
          lo = '[';
        }
      } else if (c == '\\' && !(flags & FNM_NOESCAPE)) {
        if (p >= pe) return {brack::literal, nullptr};
        lo = T::code(*p++);
      } else {
        lo = T::code(c);
      }

      // An unknown collating symbol stays at -1, which later keeps it from matching or from
      // bounding a range.
      if (lo >= 0) lo = fold_if(static_cast<ch>(lo), flags);

      // A range: '-' not followed by ']'.
      if (p + 1 < pe && *p == '-' && p[1] != ']') {
        p++;
        C c2 = *p++;
        long hi;
        bool hi_coll = false;
        if (c2 == '\\' && !(flags & FNM_NOESCAPE)) {
          if (p >= pe) return {brack::literal, nullptr};
          hi = T::code(*p++);
        } else if (c2 == '[' && p < pe && *p == '.') {
          const C *after = collsym(p, pe, &hi);
          if (after) {
            p = after;
            hi_coll = true;
          } else {
            hi = '[';
          }
        } else {
          hi = T::code(c2);
        }
        if ((flags & FNM_PATHNAME) && hi == '/') slash_seen = true;
        if (hi >= 0) hi = fold_if(static_cast<ch>(hi), flags);
        if (lo < 0 || hi < 0) continue;  // an unknown symbol bounds nothing
        // A bound written as [.x.] asks for the locale's order even when glob_asciirange is set.
        bool force = lo_coll || hi_coll;
        ch l = static_cast<ch>(lo), h = static_cast<ch>(hi);
        // A range whose ends are in reverse order, such as [z-a] in code order, matches nothing,
        // and the other members still count.
        if (T::rangecmp(l, h, force) > 0) continue;
        // For [a-c] and 'b' in code order the two results are 98 - 97 = 1 and 98 - 99 = -1, so 'b'
        // lies inside.
        if (T::rangecmp(test, l, force) >= 0 && T::rangecmp(test, h, force) <= 0) matched = true;
        continue;
      }
      if (lo >= 0 && static_cast<ch>(lo) == test) matched = true;
    }
    if (slash_seen) return {brack::nomatch, nullptr};
    // The two being equal means failure: [!a] against 'b' has matched false and negate true, which
    // is a match, while 'a' makes both true.
    if (matched == negate) return {brack::nomatch, nullptr};
    return {brack::match, p};
  }

  // The last ']' before pe, cached per pattern end so that a pattern full
  // of unclosed '[' is not rescanned from each of them.  Reset by every
  // top-level match.
  static inline const C *cached_pe = nullptr;
  static inline const C *cached_from = nullptr;
  static inline const C *cached_close = nullptr;
  // The cache is keyed on addresses. A later pattern may reuse the same memory with other text, so
  // stale entries must not survive into the next top-level match.
  static void reset_cache() { cached_pe = cached_from = cached_close = nullptr; }
  static bool may_close(const C *p, const C *pe) {
    // A ']' once found is the last one before pe and so serves for each start p. If none was
    // found, only a p before the scanned part calls for a new scan.
    if (cached_pe != pe || (!cached_close && p < cached_from)) {
      cached_pe = pe;
      cached_from = p;
      cached_close = nullptr;
      for (const C *t = pe; t > p;)
        if (*--t == ']') {
          cached_close = t;
          break;
        }
    }
    // The ']' must lie beyond p, because one at p itself would be the first member and not the
    // close.
    return cached_close && cached_close > p;
  }

  static int gmatch(const C *string, const C *se, const C *pattern, const C *pe,
                    star_match_point<C> *ends, int flags);
  static int extmatch(ch xc, const C *s, const C *se, const C *p, const C *pe, int flags);
};

// Returns 0 when the pattern matches string..se, else FNM_NOMATCH. string also marks the start for
// the dot rules. With ends set, the walk stops with success at the first plain '*' and reports its
// place, so the caller's star can resume from there.
template <typename C>
int engine<C>::gmatch(const C *string, const C *se, const C *pattern, const C *pe,
                      star_match_point<C> *ends, int flags) {
  const C *p = pattern, *n = string;

  while (p < pe) {
    ch c = fold_if(T::code(*p++), flags);
    // At the end of the string sc is 0, the same as a real NUL character, so the cases below test
    // n against se before they rely on it.
    ch sc = n < se ? T::code(*n) : 0;

    if (interrupted()) return FNM_NOMATCH;

    // Tested before the switch so that ?( and *( are not read as plain wildcards. extmatch also
    // matches the rest of the pattern, so its result is final here.
    if ((flags & FNM_EXTMATCH) && p < pe && *p == '(' && is_ext_op(c)) {
      // extmatch takes the position it is given as the start of the string. Past the real start
      // the dot flags are therefore dropped, or a '.' in mid-name would be refused as a leading
      // one.
      int lflags = n == string ? flags : flags & ~(FNM_PERIOD | FNM_DOTDOT);
      return extmatch(c, n, se, p - 1, pe, lflags);
    }

    switch (c) {
      case '?':
        if (n >= se) return FNM_NOMATCH;
        if ((flags & FNM_PATHNAME) && sc == '/') return FNM_NOMATCH;
        if (period_forbids(n, string, se, flags) || dotdot_forbids(n, string, se, flags))
          return FNM_NOMATCH;
        n++;
        break;

      case '\\':
        if (flags & FNM_NOESCAPE) goto ordinary;
        // A lone backslash at the end of the pattern matches one backslash at the end of the
        // string.
        if (p == pe) return (n + 1 == se && sc == '\\') ? 0 : FNM_NOMATCH;
        c = fold_if(T::code(*p++), flags);
        if (n >= se || fold_if(sc, flags) != c) return FNM_NOMATCH;
        n++;
        break;

      case '*': {
        if (ends) {
          ends->pattern = p - 1;
          ends->string = n;
          return 0;
        }
        // This comes before the test for a trailing star, or a bare * would accept a name with a
        // leading '.'.
        if (period_forbids(n, string, se, flags) || dotdot_forbids(n, string, se, flags))
          return FNM_NOMATCH;
        if (p == pe) return 0;

        // A run of * and ? after this star.
        while (p < pe && (*p == '*' || *p == '?')) {
          ch rc = T::code(*p++);
          if ((flags & FNM_PATHNAME) && n < se && *n == '/') return FNM_NOMATCH;
          if ((flags & FNM_EXTMATCH) && p < pe && *p == '(') {
            if (rc == '?') {
              if (extmatch(rc, n, se, p - 1, pe, flags) == 0) return 0;
            } else {
              for (const C *t = n; t <= se; t++)
                if (extmatch(rc, t, se, p - 1, pe, flags) == 0) return 0;
            }
            // Matching through the group failed, so it is passed over as if it had matched the
            // empty text, which both ?(...) and *(...) allow. An unclosed group uses up the rest
            // of the pattern.
            const C *after = patscan(p + 1, pe, 0);
            p = after ? after : pe;
            continue;
          }
          if (rc == '?') {
            if (n >= se) return FNM_NOMATCH;
            n++;
          }
        }
        // A trailing star takes all that is left. With FNM_PATHNAME it can't cross a '/', unless
        // FNM_LEADING_DIR lets the match end before one.
        if (p == pe) {
          if ((flags & FNM_PATHNAME) && !(flags & FNM_LEADING_DIR)) {
            for (const C *t = n; t < se; t++)
              if (*t == '/') return FNM_NOMATCH;
          }
          return 0;
        }

        if ((flags & FNM_PATHNAME) && *p == '/') {
          // The rest after the '/' must match the string after the next
          // '/': a tail call, done as a loop so long paths don't recurse.
          while (n < se && *n != '/') n++;
          if (n >= se) return FNM_NOMATCH;
          // string moves along with n so that the dot rules see the next component's first
          // character as a start.
          string = n = n + 1;
          p = p + 1;
          continue;
        }

        // The general case: try the rest at every position up to the end
        // (the next '/' with FNM_PATHNAME).
        const C *cend = se;
        if (flags & FNM_PATHNAME) {
          cend = n;
          while (cend < se && *cend != '/') cend++;
        }
        // A bracket or an extended group can begin with many characters. Otherwise the rest must
        // start with the one character c1, and the loop skips positions without it, sparing a
        // recursive call for each.
        bool any_start = *p == '[';
        if ((flags & FNM_EXTMATCH) && is_ext_op(T::code(*p))) any_start = true;
        ch c1 = T::code(*p);
        if (c1 == '\\' && !(flags & FNM_NOESCAPE) && p + 1 < pe) c1 = T::code(p[1]);
        c1 = fold_if(c1, flags);
        // The recursive call gets n as its string start, but n is somewhere inside the name, so
        // the leading-dot rules must not apply there.
        int tflags = flags & ~(FNM_PERIOD | FNM_DOTDOT);
        bool committed = false;
        // cend itself is tried as well, because the rest may match empty text, as @(|x) does.
        for (; n <= cend; n++) {
          if (!any_start) {
            if (n >= se || fold_if(T::code(*n), flags) != c1) continue;
          }
          star_match_point<C> end;
          // For *b*c against "abxc" the call at 'b' stops at the second star with "xc" left. The
          // walk goes on from there, and the second star finds the final 'c'. What a later choice
          // of 'b' could reach, the second star can absorb, so going back is not needed.
          if (gmatch(n, se, p, pe, &end, tflags) == 0) {
            if (end.pattern == nullptr) return 0;
            // Commit to the first match of the text up to the next star:
            // the walk resumes there and never returns to this star.
            p = end.pattern;
            n = end.string;
            committed = true;
            break;
          }
          if (interrupted()) return FNM_NOMATCH;
        }
        if (!committed) return FNM_NOMATCH;
        break;
      }

      case '[': {
        if (n >= se) return FNM_NOMATCH;
        if (period_forbids(n, string, se, flags) || dotdot_forbids(n, string, se, flags))
          return FNM_NOMATCH;
        brack_result r = may_close(p, pe) ? brackmatch(p, pe, sc, flags)
                                          : brack_result{brack::literal, nullptr};
        if (r.kind == brack::literal) {
          // A literal '[' uses up just itself; p still stands right after it, and the characters
          // that follow are matched as ordinary pattern text.
          if (sc != '[') return FNM_NOMATCH;
          n++;
          break;
        }
        if (r.kind == brack::nomatch) return FNM_NOMATCH;
        p = r.next;
        n++;
        break;
      }

      default:
      ordinary:
        if (n >= se || c != fold_if(sc, flags)) return FNM_NOMATCH;
        n++;
        break;
    }
  }

  if (n == se) return 0;
  // With FNM_LEADING_DIR the pattern may cover only the leading directories: "a" matches "a/b".
  if ((flags & FNM_LEADING_DIR) && *n == '/') return 0;
  return FNM_NOMATCH;
}

// One extended pattern at p (the operator character, then '(') against
// s..se, followed by the rest of the pattern.
template <typename C>
int engine<C>::extmatch(ch xc, const C *s, const C *se, const C *p, const C *pe, int flags) {
  // Each nested extended pattern is another level of gmatch and extmatch.
  if (little_stack_left()) stack_exhausted();
  // p is the operator and p + 1 the '(', so the scan starts at the first alternative. prest is the
  // pattern after the group's ')'.
  const C *prest = patscan(p + 2, pe, 0);
  // A group that is never closed is compared as plain text, character for character, with no
  // wildcards and no case folding.
  if (prest == nullptr) return T::text_equal(p, pe, s, se) ? 0 : FNM_NOMATCH;

  struct depth_guard {
    depth_guard() { extmatch_depth++; }
    ~depth_guard() { extmatch_depth--; }
  } guard;
  if (extmatch_depth > MAX_EXTMATCH_DEPTH) return FNM_NOMATCH;

  // Flags for matching the pattern after the group: once the group has taken some text, what
  // follows is no longer at the start and the dot rules are dropped.
  auto rflags = [&](const C *m) { return m > s ? flags & ~(FNM_PERIOD | FNM_DOTDOT) : flags; };

  // Alternatives: [psub, pnext - 1) with pnext just after '|' or ')'.
  switch (xc) {
    case '*':
    case '+': {
      // The positions reachable after one or more repetitions of the group,
      // found breadth first so long repetitions don't recurse.  *( ) also
      // accepts zero repetitions.
      if (xc == '*' && gmatch(s, se, prest, pe, nullptr, flags) == 0) return 0;
      // One mark per offset from s. A position is pushed at most once after s itself, which bounds
      // the work and ends the loop even when an alternative matches empty text.
      std::vector<char> reached(se - s + 1, 0);
      std::vector<const C *> frontier{s};
      while (!frontier.empty()) {
        // The newest position is taken first. For +(ab)c against "ababc" offset 2 is reached
        // first, where 'c' fails against "abc"; from there offset 4 is reached, and 'c' matches.
        const C *x = frontier.back();
        frontier.pop_back();
        int xflags = x > s ? flags & ~(FNM_PERIOD | FNM_DOTDOT) : flags;
        for (const C *psub = p + 2;;) {
          const C *pnext = patscan(psub, pe, '|');
          if (!pnext) break;
          // A known length leaves one end position to try per repetition, and -1 means trying them
          // all. matchlen_t reads a backslash as an escape, so its result can't be used with
          // FNM_NOESCAPE.
          int alen = (flags & FNM_NOESCAPE) ? -1 : matchlen_t<C>(std::basic_string_view<C>(psub, pnext - 1 - psub));
          const C *mfrom = alen >= 0 ? x + alen : x;
          const C *mto = alen >= 0 ? x + alen : se;
          for (const C *m = mfrom; m <= mto && m <= se; m++) {
            if (reached[m - s]) continue;
            if (gmatch(x, m, psub, pnext - 1, nullptr, xflags) != 0) continue;
            reached[m - s] = 1;
            if (gmatch(m, se, prest, pe, nullptr, rflags(m)) == 0) return 0;
            // An empty repetition ends at s, which has been expanded already.
            if (m != s) frontier.push_back(m);
            if (interrupted()) return FNM_NOMATCH;
          }
          if (pnext == prest) break;
          psub = pnext;
        }
      }
      return FNM_NOMATCH;
    }

    case '?':
      // Tries the group as absent first, then falls through to match it exactly once.
      if (gmatch(s, se, prest, pe, nullptr, flags) == 0) return 0;
      [[fallthrough]];
    case '@':
      for (const C *psub = p + 2;;) {
        const C *pnext = patscan(psub, pe, '|');
        if (!pnext) break;
        // When nothing follows the group, the alternative has to take the whole string, so the
        // only split tried is at se.
        const C *srest = prest == pe ? se : s;
        const C *mto = se;
        int alen = (flags & FNM_NOESCAPE) ? -1 : matchlen_t<C>(std::basic_string_view<C>(psub, pnext - 1 - psub));
        // Setting srest beyond se makes the loop below run zero times. For @(ab) at the end of a
        // pattern and the string "abc", offset 2 is not the end, so nothing is tried.
        if (alen >= 0) {
          // A fixed-length alternative has one split point.
          if (alen > se - s || (prest == pe && s + alen != se)) srest = se + 1;
          else srest = mto = s + alen;
        }
        for (const C *m = srest; m <= mto; m++) {
          if (gmatch(s, m, psub, pnext - 1, nullptr, flags) == 0 &&
              gmatch(m, se, prest, pe, nullptr, rflags(m)) == 0)
            return 0;
          if (interrupted()) return FNM_NOMATCH;
        }
        if (pnext == prest) break;
        psub = pnext;
      }
      return FNM_NOMATCH;

    case '!':
      // Looks for a split where s..m matches none of the alternatives and the rest of the pattern
      // matches m..se. For !(*.o) against "x.c" the shorter splits leave text over, and m at the
      // end succeeds because "x.c" doesn't match *.o.
      for (const C *m = s; m <= se; m++) {
        bool any = false;
        for (const C *psub = p + 2;;) {
          const C *pnext = patscan(psub, pe, '|');
          if (!pnext) break;
          if (gmatch(s, m, psub, pnext - 1, nullptr, flags) == 0) {
            any = true;
            break;
          }
          if (pnext == prest) break;
          psub = pnext;
        }
        if (any) continue;
        // A negated group counts as a wildcard here, so it can't match at a leading '.'.
        if ((flags & FNM_PERIOD) && s < se && *s == '.') return FNM_NOMATCH;
        // FNM_DOTDOT only reaches here with s at the string's start.
        if ((flags & FNM_DOTDOT) &&
            ((flags & FNM_PATHNAME) ? pdot_or_dotdot(s, se) : sdot_or_dotdot(s, se)))
          return FNM_NOMATCH;
        if (gmatch(m, se, prest, pe, nullptr, rflags(m)) == 0) return 0;
        if (interrupted()) return FNM_NOMATCH;
      }
      return FNM_NOMATCH;

    default:
      return FNM_NOMATCH;
  }
}

// Whether a "[:" in the pattern names a class the byte engine can't test.
bool byte_engine_classes_ok(std::string_view p) {
  // Looks at each "[:" without checking that it stands inside a bracket. A hit elsewhere only
  // sends the match to the wide engine. That engine asks wctype, which may know classes the locale
  // adds.
  for (std::size_t i = 0; i + 1 < p.size(); i++) {
    if (p[i] != '[' || p[i + 1] != ':') continue;
    std::size_t close = p.find(":]", i + 2);
    if (close == std::string_view::npos) continue;
    std::string_view name = p.substr(i + 2, close - i - 2);
    if (name.size() > 15 || is_valid_cclass(name) == 0) return false;
  }
  return true;
}

// Whether s holds a character longer than one byte.
bool has_multibyte(std::string_view s) {
  if (MB_CUR_MAX == 1) return false;
  std::mbstate_t st{};
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      i++;
      continue;
    }
    // After a failed mbrlen the conversion state can't be relied on, so it is put back, and the
    // bad byte counts as a single character.
    std::mbstate_t save = st;
    std::size_t r = std::mbrlen(s.data() + i, std::min<std::size_t>(s.size() - i, 4), &st);
    if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2)) {
      st = save;
      i++;
      continue;
    }
    if (r > 1) return true;
    i += r ? r : 1;
  }
  return false;
}

// A quick test on the first character: 0 rules a match out, while nonzero only means one is
// possible and the full matcher must still run. Against an empty string just a leading '*' passes.
template <typename C>
int match_pattern_char_t(std::basic_string_view<C> pat, std::basic_string_view<C> s, int flags) {
  using T = ctraits<C>;
  if (s.empty()) return !pat.empty() && pat[0] == '*';
  if (pat.empty()) return 0;
  unsigned c = T::code(pat[0]);
  switch (c) {
    case '*': case '?': case '[':
      return 1;
    case '!': case '+': case '@':
      if (pat.size() > 1 && pat[1] == '(') return 1;
      break;
    case '\\':
      if (pat.size() > 1) c = T::code(pat[1]);
      break;
    default:
      break;
  }
  unsigned sc = T::code(s[0]);
  if (flags & FNM_CASEFOLD) return T::fold(c) == T::fold(sc);
  return c == sc;
}

// The number of characters a match of pat must have, or -1 when that varies or an extended group
// hides it: a[bc]\* gives 3. extmatch tries only the split this number implies, so the counting
// must agree with how gmatch and brackmatch read brackets and escapes.
template <typename C>
int matchlen_t(std::basic_string_view<C> pat) {
  int len = 0;
  std::size_t i = 0, n = pat.size();
  while (i < n) {
    C c = pat[i];
    if (c == '*') return -1;
    if ((c == '?' || c == '+' || c == '@' || c == '!') && i + 1 < n && pat[i + 1] == '(')
      return -1;
    if (c == '\\') {
      len++;
      // A backslash at the very end counts as one character, as gmatch matches it against a
      // backslash.
      i += i + 1 < n ? 2 : 1;
      continue;
    }
    if (c == '[') {
      // Find the bracket's end; unterminated counts each character.
      std::size_t j = i + 1;
      if (j < n && (pat[j] == '!' || pat[j] == '^')) j++;
      if (j < n && pat[j] == ']') j++;
      bool closed = false;
      while (j < n) {
        if (pat[j] == '\\' && j + 1 < n) {
          j += 2;
          continue;
        }
        if (pat[j] == '[' && j + 1 < n && (pat[j + 1] == ':' || pat[j + 1] == '.' || pat[j + 1] == '=')) {
          C cc = pat[j + 1];
          std::size_t k = j + 2;
          while (k + 1 < n && !(pat[k] == cc && pat[k + 1] == ']')) k++;
          if (k + 1 < n) {
            j = k + 2;
            continue;
          }
          j++;
          continue;
        }
        if (pat[j] == ']') {
          closed = true;
          break;
        }
        j++;
      }
      if (closed) {
        len++;
        i = j + 1;
      } else {
        len++;  // the '[' itself; the rest is counted as ordinary text
        i++;
      }
      continue;
    }
    len++;
    i++;
  }
  return len;
}

}  // namespace

// ---------------------------------------------------------------- interface

int is_valid_cclass(std::string_view name) {
  // Starts at 1 because 0 means unknown, so the empty name at index 0 is not a class.
  for (int i = 1; i <= CC_XDIGIT; i++)
    if (name == cclass_name[i]) return i;
  return 0;
}

// Takes the pattern first, whereas gmatch takes the string first. The views need no terminator
// because both ends are passed.
int internal_strmatch(std::string_view pattern, std::string_view string, int flags) {
  engine<char>::reset_cache();
  return engine<char>::gmatch(string.data(), string.data() + string.size(), pattern.data(),
                              pattern.data() + pattern.size(), nullptr, flags);
}

int internal_wstrmatch(std::wstring_view pattern, std::wstring_view string, int flags) {
  engine<wchar_t>::reset_cache();
  return engine<wchar_t>::gmatch(string.data(), string.data() + string.size(), pattern.data(),
                                 pattern.data() + pattern.size(), nullptr, flags);
}

int xstrmatch(std::string_view pattern, std::string_view string, int flags) {
  if (MB_CUR_MAX == 1 ||
      (!has_multibyte(string) && !has_multibyte(pattern) && byte_engine_classes_ok(pattern)))
    return internal_strmatch(pattern, string, flags);
  std::wstring wp, ws;
  // If either text holds an invalid sequence the match runs on bytes, so a name with a stray byte
  // can still be matched.
  if (xdupmbstowcs(wp, nullptr, pattern) < 0 || xdupmbstowcs(ws, nullptr, string) < 0)
    return internal_strmatch(pattern, string, flags);
  return internal_wstrmatch(wp, ws, flags);
}

// Looks at the class names in the pattern only. In a multibyte locale the caller has to make sure
// separately that neither text holds a multibyte character.
bool byte_engine_fits(std::string_view pattern) {
  return MB_CUR_MAX == 1 || byte_engine_classes_ok(pattern);
}

int strmatch(std::string_view pattern, std::string_view string, int flags) {
  return xstrmatch(pattern, string, flags);
}

int wcsmatch(std::wstring_view pattern, std::wstring_view string, int flags) {
  return internal_wstrmatch(pattern, string, flags);
}

int extglob_pattern_p(std::string_view t) {
  return t.size() >= 2 && t[1] == '(' &&
         (t[0] == '?' || t[0] == '*' || t[0] == '+' || t[0] == '@' || t[0] == '!');
}

int wextglob_pattern_p(std::wstring_view t) {
  return t.size() >= 2 && t[1] == L'(' &&
         (t[0] == L'?' || t[0] == L'*' || t[0] == L'+' || t[0] == L'@' || t[0] == L'!');
}

int match_pattern_char(std::string_view pattern, std::string_view string, int flags) {
  return match_pattern_char_t<char>(pattern, string, flags);
}

int match_pattern_wchar(std::wstring_view pattern, std::wstring_view string, int flags) {
  return match_pattern_char_t<wchar_t>(pattern, string, flags);
}

// The second argument is ignored; the length comes from the view.
int umatchlen(std::string_view pattern, std::size_t) { return matchlen_t<char>(pattern); }
int wmatchlen(std::wstring_view pattern, std::size_t) { return matchlen_t<wchar_t>(pattern); }

// start must be just past the group's '('. The result is the index after the ')' or '|', which may
// equal the pattern's size; npos means the group isn't closed.
std::size_t glob_patscan(std::string_view pattern, std::size_t start, int delim) {
  if (start > pattern.size()) return std::string_view::npos;
  const char *b = pattern.data();
  const char *r = engine<char>::patscan(b + start, b + pattern.size(), delim);
  return r ? static_cast<std::size_t>(r - b) : std::string_view::npos;
}

std::size_t glob_patscan_wc(std::wstring_view pattern, std::size_t start, int delim) {
  if (start > pattern.size()) return std::wstring_view::npos;
  const wchar_t *b = pattern.data();
  const wchar_t *r = engine<wchar_t>::patscan(b + start, b + pattern.size(), delim);
  return r ? static_cast<std::size_t>(r - b) : std::wstring_view::npos;
}

// Index of the last sep outside extended groups, or npos. In "a/@(b/c)d" the group starts at 2 and
// its scan ends at 8, so the '/' at 5 is passed over and the result is 1.
std::size_t glob_dirscan(std::string_view pat, int sep) {
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < pat.size(); i++) {
    if (extglob_pattern_p(pat.substr(i))) {
      std::size_t e = glob_patscan(pat, i + 2, 0);
      if (e != std::string_view::npos) {
        // One less than the position after the ')', because the loop's own step adds it back.
        i = e - 1;
        continue;
      }
      // An unclosed group is ordinary text.
    }
    if (pat[i] == sep) last = i;
  }
  return last;
}

// text starts at the '.' after the '['. A closed but unknown symbol still gives a position, with
// *code at -1; npos means that ".]" was not found.
std::size_t parse_collsym(std::string_view text, int *code) {
  long c = -1;
  const char *r = engine<char>::collsym(text.data(), text.data() + text.size(), &c);
  *code = static_cast<int>(c);
  return r ? static_cast<std::size_t>(r - text.data()) : std::string_view::npos;
}

// indices, when given, gets the byte offset of each wide character: in UTF-8 a two-byte character
// between 'a' and 'b' gives 0, 1, 3 and a result of 3. Invalid input empties both outputs and
// returns -1.
long xdupmbstowcs(std::wstring &out, std::vector<std::size_t> *indices, std::string_view text) {
  out.clear();
  if (indices) indices->clear();
  std::mbstate_t st{};
  std::size_t i = 0;
  while (i < text.size()) {
    // In the initial shift state a backslash is copied without asking the locale, so the matcher
    // is sure to see its escape character.
    if (text[i] == '\\' && std::mbsinit(&st)) {
      if (indices) indices->push_back(i);
      out.push_back(L'\\');
      i++;
      continue;
    }
    wchar_t wc;
    std::size_t r = std::mbrtowc(&wc, text.data() + i, text.size() - i, &st);
    if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2)) {
      out.clear();
      if (indices) indices->clear();
      return -1;
    }
    if (r == 0) {  // an embedded NUL
      wc = L'\0';
      // mbrtowc returns 0 for a NUL, which would leave i standing still.
      r = 1;
    }
    if (indices) indices->push_back(i);
    out.push_back(wc);
    i += r;
  }
  return static_cast<long>(out.size());
}

// len counts wide characters, not bytes. If dest fills up first, no terminator is written and *src
// points at the first unread byte, so the next call can go on there. Without ps each call starts
// from a fresh state.
std::size_t xmbsrtowcs(wchar_t *dest, const char **src, std::size_t len, std::mbstate_t *ps) {
  std::mbstate_t local{};
  if (!ps) ps = &local;
  std::size_t count = 0;
  const char *s = *src;
  // Without dest the loop ignores len and counts up to the NUL, and *src is left where it was.
  while (dest == nullptr || count < len) {
    if (*s == '\0') {
      if (dest) {
        dest[count] = L'\0';
        *src = nullptr;
      }
      return count;
    }
    wchar_t wc;
    std::size_t r;
    if (*s == '\\' && std::mbsinit(ps)) {
      wc = L'\\';
      r = 1;
    } else {
      r = std::mbrtowc(&wc, s, MB_LEN_MAX, ps);
      if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2)) {
        errno = EILSEQ;
        // Leaves *src at the sequence that could not be converted.
        if (dest) *src = s;
        return static_cast<std::size_t>(-1);
      }
    }
    if (dest) dest[count] = wc;
    count++;
    s += r;
  }
  *src = s;
  return count;
}

// len counts bytes here. A character with no multibyte form is an error when only counting, but
// when writing it is replaced by its low byte.
std::size_t xwcsrtombs(char *dest, const wchar_t **src, std::size_t len, std::mbstate_t *ps) {
  std::mbstate_t local{};
  if (!ps) ps = &local;
  const wchar_t *w = *src;
  std::size_t count = 0;
  char buf[MB_LEN_MAX];
  for (;;) {
    std::size_t r = std::wcrtomb(buf, *w, ps);
    if (r == static_cast<std::size_t>(-1)) {
      if (!dest) {
        errno = EILSEQ;
        return static_cast<std::size_t>(-1);
      }
      buf[0] = static_cast<char>(*w & 0xff);
      r = 1;
      *ps = std::mbstate_t{};
    }
    if (dest) {
      // A character is written whole or not at all. The loop stops before the one that doesn't
      // fit, and *src is left pointing at it.
      if (count + r > len) break;
      std::memcpy(dest + count, buf, r);
    }
    if (*w == L'\0') {
      if (dest) *src = nullptr;
      // r includes the terminator just converted, which the returned length leaves out.
      return count + r - 1;
    }
    count += r;
    w++;
  }
  *src = w;
  return count;
}

// Goes by the view's length, so an embedded NUL is converted like any other character and doesn't
// end the text.
std::string wide_to_mb(std::wstring_view w) {
  std::string out;
  std::mbstate_t st{};
  char buf[MB_LEN_MAX];
  for (wchar_t c : w) {
    std::size_t r = std::wcrtomb(buf, c, &st);
    if (r == static_cast<std::size_t>(-1)) {
      out.push_back(static_cast<char>(c & 0xff));
      // The state is unspecified after a failed conversion, so the next character starts from the
      // initial one.
      st = std::mbstate_t{};
      continue;
    }
    out.append(buf, r);
  }
  return out;
}
