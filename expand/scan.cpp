// Quote-aware scanners: find the ends of quoted strings, $(...), ${...},
// backquotes, subscripts and process substitutions in raw text.
#include "expand/scan.h"

#include <cstring>

#include "builtins/shopt.h"
#include "core/error.h"
#include "core/input.h"
#include "core/lexer.h"
#include "core/locale.h"
#include "core/make_cmd.h"
#include "core/parser.h"
#include "core/quoting_bytes.h"
#include "core/shell.h"
#include "core/stackguard.h"
#include "core/support/quote.h"
#include "exec/execute_cmd.h"
#include "expand/glob/glob.h"
#include "expand/quote.h"
#include "expand/specialvars.h"
#include "expand/subst.h"

namespace {

// Lookahead such as at(s, j + 1) relies on this: callers peek past the end without a bounds test,
// and the NUL they get matches no delimiter they compare with.
inline char at(std::string_view s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

// NUL is refused even if set holds one, so the past-the-end value from at() cannot pass for a
// delimiter.
inline bool member(char c, std::string_view set) {
  return c != '\0' && set.find(c) != std::string_view::npos;
}

// An empty what matches nowhere. Otherwise an empty opener would match at each position, and
// extract_delimited_string would recurse without moving forward.
inline bool starts_at(std::string_view s, std::size_t i, std::string_view what) {
  if (what.empty() || i >= s.size() || s[i] != what[0]) return false;
  return what.size() == 1 || s.substr(i, what.size()) == what;
}

// Moves at least one byte even when mb_char_len returns 0, so the scanning loops always make
// progress. The caller keeps state for the whole scan because multibyte decoding may carry over
// from one character to the next.
inline void advance(std::string_view s, std::size_t &i, std::mbstate_t &state) {
  std::size_t n = mb_char_len(s, i, state);
  i += n ? n : 1;
}

// Saves no_longjmp_on_fatal_error and sets it for the scope.
struct no_longjmp_guard {
  int saved;
  // With set false the guard only saves and restores, which lets skip_to_delim declare it
  // unconditionally and decide by SD_NOJMP. Nested guards unwind correctly because each one
  // restores the value it found.
  explicit no_longjmp_guard(bool set = true) : saved(no_longjmp_on_fatal_error) {
    if (set) no_longjmp_on_fatal_error = 1;
  }
  ~no_longjmp_guard() { no_longjmp_on_fatal_error = saved; }
  no_longjmp_guard(const no_longjmp_guard &) = delete;
  no_longjmp_guard &operator=(const no_longjmp_guard &) = delete;
};

// The error of an unclosed construct: a message and a discarded command, or
// quietly nothing while jumps are off.
void unclosed_construct(std::string_view closer, std::string_view text, int flags) {
  // Callers move their index to the end of the text before calling here, so the index is already
  // settled whether this returns quietly or jumps away.
  if (no_longjmp_on_fatal_error || (flags & (SX_NOLONGJMP | SX_COMPLETE))) return;
  last_command_exit_value = 1;
  // A string_view need not end in NUL, so both texts are copied before they are formatted with %s.
  std::string c(closer), t(text);
  report_error("bad substitution: no closing `%s' in %s", c.c_str(), t.c_str());
  exp_jump_to_top_level(jump_discard);
}

// Index after the closing backquote of the backquoted text starting at i
// (just after the opening one), or the end of s.
std::size_t skip_backquoted(std::string_view s, std::size_t i) {
  std::mbstate_t state{};
  while (i < s.size() && s[i] != '`') {
    // A backslash takes the next character with it, so an escaped backquote does not close the
    // text. For `a\`b`c with i = 1, the backquote at 3 is passed over, the one at 5 closes, and
    // the result is 6. A backslash that ends s is stepped over as an ordinary character.
    if (s[i] == '\\' && i + 1 < s.size()) i++;
    advance(s, i, state);
  }
  return i < s.size() ? i + 1 : s.size();
}

// Index of the ')' closing a $( or <( whose body starts at i, through the
// parser; s.size() when it is not found.
std::size_t parse_to_close_paren(std::string_view s, std::size_t i, int flags) {
  // The global setting is turned into a flag so that the parser, too, holds back from jumping on
  // an error.
  if (no_longjmp_on_fatal_error) flags |= SX_NOLONGJMP;
  // The parser takes a C string, so the view is copied to get a terminating NUL. The index keeps
  // its meaning because the copy starts at the same place as s.
  std::string base(s);
  int index = static_cast<int>(i);
  xparse_dolparen(base.c_str(), base.c_str() + i, &index, flags | SX_NOALLOC);
  // An index outside s is folded into s.size(), which leaves callers a single failure value to
  // test besides checking for the ')'.
  if (index < 0 || static_cast<std::size_t>(index) > s.size()) return s.size();
  return static_cast<std::size_t>(index);
}

}  // namespace

// ---------------------------------------------------------------- extractors

std::optional<std::string> string_extract(std::string_view s, std::size_t &i,
                                          std::string_view charlist, int flags) {
  std::size_t start = i, j = i;
  bool found = false;
  std::mbstate_t state{};
  while (j < s.size()) {
    char c = s[j];
    if (c == '\\') {
      if (j + 1 >= s.size()) break;
      j++;
    } else if ((flags & SX_VARNAME) && c == '[') {
      // A delimiter inside a subscript does not end a name: for a[x}y]} with charlist "}", j jumps
      // from 1 to the ']' at 5 and the scan stops at 6. If the subscript is unclosed,
      // skipsubscript returns the end, at() reads NUL, and the '[' counts as an ordinary
      // character.
      std::size_t ni = skipsubscript(s, j, 0);
      if (at(s, ni) == ']') j = ni;
    } else if (charlist.size() == 1 ? c == charlist[0] : member(c, charlist)) {
      found = true;
      break;
    }
    advance(s, j, state);
  }
  if (j > s.size()) j = s.size();
  // Without SX_REQMATCH a missing delimiter is no error, and the text scanned so far is returned.
  if ((flags & SX_REQMATCH) && !found) {
    i = j;
    return std::nullopt;
  }
  i = j;
  if (flags & SX_NOALLOC) return std::string();
  return std::string(s.substr(start, j - start));
}

std::string string_extract_single_quoted(std::string_view s, std::size_t &i, int allowesc) {
  std::size_t start = i, j = i;
  std::mbstate_t state{};
  while (j < s.size() && s[j] != '\'') {
    // The backslash stays in the returned text. It is only kept from letting an escaped quote end
    // the scan.
    if (allowesc && s[j] == '\\' && j + 1 < s.size()) j++;
    advance(s, j, state);
  }
  if (j > s.size()) j = s.size();
  std::string r(s.substr(start, j - start));
  i = j < s.size() ? j + 1 : j;
  return r;
}

std::size_t skip_single_quoted(std::string_view s, std::size_t len, std::size_t i, int flags) {
  if (len > s.size()) len = s.size();
  std::mbstate_t state{};
  while (i < len && s[i] != '\'') {
    // Under SX_COMPLETE a \' does not close the string, as in $'...'. For $'a\'b' scanned from 2,
    // the quote at 4 is passed and the result is 7; with flags 0 the result would be 5. The escape
    // is honoured only if something follows it before len.
    if ((flags & SX_COMPLETE) && s[i] == '\\' && at(s, i + 1) == '\'' && i + 2 < len) i++;
    advance(s, i, state);
  }
  if (i < len) i++;
  // The last character may be multibyte and reach past len, so the result is clamped.
  return i > len ? len : i;
}

std::string string_extract_double_quoted(std::string_view s, std::size_t &i, int flags) {
  bool stripdq = flags & SX_STRIPDQ;
  bool dquote = false;  // inside an embedded double-quoted string (stripdq)
  std::string r;
  r.reserve(s.size() - (i < s.size() ? i : s.size()) + 1);
  std::mbstate_t state{};
  std::size_t j = i;
  while (j < s.size()) {
    char c = s[j];
    // Normally only \" loses its backslash, so a\"b\$c becomes a"b\$c. With SX_STRIPDQ the
    // backslash is kept outside embedded quotes, and inside them only before $, backquote, double
    // quote, backslash or newline.
    if (c == '\\') {
      j++;
      if (j >= s.size()) {
        r += '\\';
        break;
      }
      char n = s[j];
      if (stripdq) {
        if (!dquote || n == '$' || n == '`' || n == '"' || n == '\\' || n == '\n') r += '\\';
      } else if (n != '"') {
        r += '\\';
      }
      std::size_t len = mb_char_len(s, j, state);
      r.append(s.data() + j, len);
      j += len;
      continue;
    }
    if (c == '`') {
      // Backquoted text is copied as it stands, so a double quote within it does not end the
      // string.
      std::size_t e = skip_backquoted(s, j + 1);
      r.append(s.substr(j, e - j));
      j = e;
      continue;
    }
    // The extractors serve only to find the closing character; their returned text is dropped and
    // the source is copied from s, opener and closer included. Quotes inside the substitution
    // therefore have no effect on this string.
    if (c == '$' && (at(s, j + 1) == '(' || at(s, j + 1) == '{')) {
      std::size_t si = j + 2;
      std::optional<std::string> t;
      if (at(s, j + 1) == '(')
        t = extract_command_subst(s, si, flags & SX_COMPLETE);
      else
        t = extract_dollar_brace_string(s, si, Q_DOUBLE_QUOTES, 0);
      // Reached when the construct is unclosed and no jump was made. The rest of s is kept
      // verbatim and ends the scan.
      if (!t) {
        r.append(s.substr(j));
        j = s.size();
        break;
      }
      // If the index came back at or before the opener, only the two opener characters are copied.
      // This keeps j moving forward.
      if (si <= j + 1) {
        r.append(s.substr(j, 2));
        j += 2;
        continue;
      }
      std::size_t e = si < s.size() ? si + 1 : s.size();
      r.append(s.substr(j, e - j));
      j = e;
      continue;
    }
    if (c == '"') {
      // With SX_STRIPDQ a double quote is dropped and merely toggles dquote, so no quote ends the
      // string and the scan runs to the end of s.
      if (stripdq) {
        dquote = !dquote;
        j++;
        continue;
      }
      j++;
      i = j;
      return r;
    }
    std::size_t len = mb_char_len(s, j, state);
    r.append(s.data() + j, len);
    j += len;
  }
  i = j > s.size() ? s.size() : j;
  return r;
}

std::size_t skip_double_quoted(std::string_view s, std::size_t len, std::size_t i, int flags) {
  // len limits only where the scan may stop. Lookahead and the nested extractors still see all of
  // s, so their indexes can pass len, and such cases return len.
  if (len > s.size()) len = s.size();
  std::mbstate_t state{};
  while (i < len) {
    char c = s[i];
    if (c == '\\') {
      i++;
      if (i >= len) break;
      advance(s, i, state);
      continue;
    }
    if (c == '`') {
      i = skip_backquoted(s, i + 1);
      continue;
    }
    if (c == '$' && (at(s, i + 1) == '(' || at(s, i + 1) == '{')) {
      std::size_t si = i + 2;
      if (at(s, i + 1) == '(')
        extract_command_subst(s, si, flags | SX_NOALLOC);
      else
        extract_dollar_brace_string(s, si, Q_DOUBLE_QUOTES, SX_NOALLOC);
      // An index at or past len means the substitution did not close within the limit, so the
      // string cannot close there either.
      if (si >= len) return len;
      i = si + 1;
      continue;
    }
    if (c == '"') return i + 1;
    advance(s, i, state);
  }
  return len;
}

std::optional<std::string> extract_delimited_string(std::string_view s, std::size_t &i,
                                                    std::string_view opener,
                                                    std::string_view alt_opener,
                                                    std::string_view closer, int flags) {
  // Nested openers recurse; deep nesting must not run out of C stack.
  check_stack_depth();
  std::size_t start = i, j = i, slen = s.size();
  // This count is not raised below. Nested openers are handled by recursion, so the first closer
  // met at this level brings it to 0 and ends the scan.
  int nesting = 1;
  bool in_comment = false;
  std::mbstate_t state{};
  while (j < slen) {
    char c = s[j];
    if (in_comment) {
      if (c == '\n') in_comment = false;
      j++;
      continue;
    }
    // A '#' starts a comment only at the beginning of the text or after a newline, space or tab,
    // so a#b has none. Until the newline, closers and quotes are ignored: in "a # )" the
    // parenthesis does not close the command.
    if ((flags & SX_COMMAND) && c == '#' &&
        (j == 0 || s[j - 1] == '\n' || s[j - 1] == ' ' || s[j - 1] == '\t')) {
      in_comment = true;
      j++;
      continue;
    }
    if (c == CTLESC || c == '\\') {
      j++;
      if (j < slen) advance(s, j, state);
      continue;
    }
    // Tested before the general opener so that a nested command goes through
    // extract_command_subst, which may use the parser. If it is unclosed, si is at the end, j
    // passes slen, the loop stops, and this level is unclosed as well.
    if ((flags & SX_COMMAND) && c == '$' && at(s, j + 1) == '(') {
      std::size_t si = j + 2;
      extract_command_subst(s, si, flags | SX_NOALLOC);
      j = si + 1;
      continue;
    }
    if (starts_at(s, j, opener)) {
      std::size_t si = j + opener.size();
      // The recursive call leaves si on the closer of the inner group, so scanning resumes one
      // past it. Its text is not needed, hence SX_NOALLOC.
      extract_delimited_string(s, si, opener, alt_opener, closer, flags | SX_NOALLOC);
      j = si + 1;
      continue;
    }
    if (starts_at(s, j, alt_opener)) {
      std::size_t si = j + alt_opener.size();
      // Within a group begun by alt_opener, that opener takes both roles. A longer form such as
      // "$[" is still balanced there, because its '$' passes as an ordinary character and its '['
      // matches.
      extract_delimited_string(s, si, alt_opener, alt_opener, closer, flags | SX_NOALLOC);
      j = si + 1;
      continue;
    }
    if (starts_at(s, j, closer)) {
      // Puts j on the last character of the closer, which is where callers expect the index.
      j += closer.size() - 1;
      if (--nesting == 0) break;
      j++;
      continue;
    }
    if (c == '`') {
      std::size_t si = j + 1;
      string_extract(s, si, "`", (flags | SX_NOALLOC) & ~SX_REQMATCH);
      j = si + 1;
      continue;
    }
    if (c == '\'' || c == '"') {
      // Closers and openers within quotes do not count. Both skippers return the index after the
      // closing quote, or slen when it is missing.
      j = c == '\'' ? skip_single_quoted(s, slen, j + 1, 0) : skip_double_quoted(s, slen, j + 1, 0);
      continue;
    }
    advance(s, j, state);
  }
  if (nesting > 0) {
    i = slen;
    unclosed_construct(closer, s, flags);
    return std::nullopt;
  }
  i = j;
  if (flags & SX_NOALLOC) return std::string();
  // j is on the last character of the closer, so the closer's earlier characters are taken off the
  // length. For a one-character closer nothing is subtracted.
  return std::string(s.substr(start, j - start - (closer.size() - 1)));
}

std::optional<std::string> extract_command_subst(std::string_view s, std::size_t &i, int flags) {
  // A '(' right after "$(" means the $(( form. It and completion are matched by the text scanner,
  // while everything else goes to the parser.
  if (at(s, i) == '(' || (flags & SX_COMPLETE))
    return extract_delimited_string(s, i, "$(", "(", ")", flags | SX_COMMAND);
  int xflags = flags;
  if (no_longjmp_on_fatal_error) xflags |= SX_NOLONGJMP;
  std::string base(s);
  int index = static_cast<int>(i);
  std::string body = xparse_dolparen(base.c_str(), base.c_str() + i, &index, xflags);
  if (index < 0) index = 0;
  std::size_t e = static_cast<std::size_t>(index);
  // Success requires the parser to have stopped exactly on a ')' inside s.
  if (e >= s.size() || s[e] != ')') {
    // Only reachable when the parser was told not to jump.
    i = s.size();
    return std::nullopt;
  }
  i = e;
  if (flags & SX_NOALLOC) return std::string();
  // This is the text the parser returned, not a slice of s, unlike in extract_process_subst.
  return body;
}

std::optional<std::string> extract_arithmetic_subst(std::string_view s, std::size_t &i) {
  // For the text 1+a[2]] with i = 0, the '[' at 3 matches the alternative opener and is closed at
  // 5. The ']' at 6 then ends the scan, giving 1+a[2] with i = 6.
  return extract_delimited_string(s, i, "$[", "[", "]", 0);
}

std::optional<std::string> extract_process_subst(std::string_view s, std::string_view,
                                                 std::size_t &i, int flags) {
  // The opener argument is not used: both directions are closed by the same kind of ')'.
  std::size_t start = i;
  std::size_t e = parse_to_close_paren(s, i, flags);
  if (e >= s.size() || s[e] != ')') {
    i = s.size();
    return std::nullopt;
  }
  i = e;
  if (flags & SX_NOALLOC) return std::string();
  return std::string(s.substr(start, e - start));
}

namespace {

// How far a ${...} scan has come: the parameter, its operator, the operator's word, or the pattern
// after one of % # ^ , (QUOTE) or after / (QUOTE2). The values are separate bits so that several
// states can be tested with one mask.
enum dolbrace_state : int {
  DOLBRACE_PARAM = 0x1,
  DOLBRACE_OP = 0x2,
  DOLBRACE_WORD = 0x4,
  DOLBRACE_QUOTE = 0x40,
  DOLBRACE_QUOTE2 = 0x80
};

// The state change after an ordinary character c at index j.
int next_dolbrace_state(int state_bits, char c, std::size_t j, std::size_t start) {
  // The position matters because a leading '#' is not a pattern operator. For x%y the '%' at 1
  // gives DOLBRACE_QUOTE. For #x the '#' at start gives DOLBRACE_OP, and x then gives
  // DOLBRACE_WORD. For x:-y both ':' and '-' stay in DOLBRACE_OP and y begins the word. The other
  // states are left unchanged.
  if (state_bits == DOLBRACE_PARAM) {
    if ((c == '%' || c == '#' || c == '^' || c == ',') && j > start) return DOLBRACE_QUOTE;
    if (c == '/' && j > start) return DOLBRACE_QUOTE2;
    if (member(c, "#%^,~:-=?+/")) return DOLBRACE_OP;
  } else if (state_bits == DOLBRACE_OP && !member(c, "#%^,~:-=?+/")) {
    return DOLBRACE_WORD;
  }
  return state_bits;
}

// The pattern word of ${...} inside a here-document: copied, with $'...'
// decoded and $"..." translated, up to the closing brace.
std::optional<std::string> extract_heredoc_dolbrace_string(std::string_view s, std::size_t &i,
                                                           int flags) {
  // i and j index the source while out is rewritten text, so the length of the result may differ
  // from the distance i moves.
  std::size_t start = i, j = i, slen = s.size();
  int nesting = 1;
  int state_bits = DOLBRACE_QUOTE;
  std::string out;
  out.reserve(64);
  std::mbstate_t state{};
  auto quoted_state = [&]() { return state_bits == DOLBRACE_QUOTE || state_bits == DOLBRACE_QUOTE2; };
  while (j < slen) {
    char c = s[j];
    if (c == CTLESC || c == '\\') {
      std::size_t e = j + 1;
      if (e < slen) advance(s, e, state);
      out.append(s.substr(j, e - j));
      j = e;
      continue;
    }
    if (c == '$' && at(s, j + 1) == '{') {
      nesting++;
      out.append("${");
      j += 2;
      if (state_bits & (DOLBRACE_QUOTE | DOLBRACE_QUOTE2 | DOLBRACE_WORD)) state_bits = DOLBRACE_PARAM;
      continue;
    }
    if (c == '}') {
      if (--nesting == 0) break;
      out += c;
      j++;
      continue;
    }
    // e marks the end of a construct that is to be copied verbatim. If it still equals j after the
    // tests below, c is an ordinary character and can change the state.
    std::size_t e = j;
    if (c == '`') {
      e = skip_backquoted(s, j + 1);
    } else if (c == '$' && at(s, j + 1) == '(') {
      std::size_t si = j + 2;
      extract_command_subst(s, si, (flags & SX_COMPLETE) | SX_NOALLOC);
      e = si < slen ? si + 1 : slen;
    } else if ((c == '<' || c == '>') && at(s, j + 1) == '(') {
      std::size_t si = j + 2;
      extract_process_subst(s, c == '<' ? "<(" : ">(", si, (flags & SX_COMPLETE) | SX_NOALLOC);
      e = si < slen ? si + 1 : slen;
    } else if (c == '$' && at(s, j + 1) == '\'') {
      std::size_t body = j + 2;
      // SX_COMPLETE makes the skipper step over \' here, since a backslash can quote a single
      // quote in $'...'.
      e = skip_single_quoted(s, slen, body, SX_COMPLETE);
      if (posixly_correct || !extended_quote) {
        out.append(s.substr(j, e - j));
      } else {
        // The closing quote is left out of the range to decode. When the string is unclosed, the
        // range runs to the end.
        std::size_t bend = (e > body && at(s, e - 1) == '\'') ? e - 1 : e;
        std::string decoded = ansiexpand(s, body, bend);
        // In a pattern state the decoded text is quoted again, so that characters produced by the
        // decoding are taken literally and not as pattern characters.
        out += quoted_state() ? sh_single_quote(decoded) : decoded;
      }
      j = e;
      continue;
    } else if (c == '$' && at(s, j + 1) == '"') {
      std::size_t si = j + 2;
      std::string body = string_extract_double_quoted(s, si, SX_COMPLETE);
      std::string translated = locale_expand(body, 0, body.size(), line_number);
      // The translation has lost its $"..." quoting, so it is put back in quotes, single or double
      // according to singlequote_translations.
      out += singlequote_translations ? sh_single_quote(translated)
                                      : sh_mkdoublequoted(translated, 0);
      j = si;
      continue;
    } else if (c == '"') {
      e = skip_double_quoted(s, slen, j + 1, 0);
    } else if (c == '\'') {
      // In POSIX mode above compatibility level 42, a single quote outside DOLBRACE_QUOTE has no
      // quoting effect, so just that one character is copied.
      if (posixly_correct && shell_compatibility_level > 42 && state_bits != DOLBRACE_QUOTE) {
        e = j + 1;
      } else {
        e = skip_single_quoted(s, slen, j + 1, 0);
      }
    }
    if (e != j) {
      out.append(s.substr(j, e - j));
      j = e;
      continue;
    }
    state_bits = next_dolbrace_state(state_bits, c, j, start);
    std::size_t n = mb_char_len(s, j, state);
    out.append(s.substr(j, n ? n : 1));
    j += n ? n : 1;
  }
  if (nesting > 0) {
    i = slen;
    unclosed_construct("}", s, flags);
    return std::nullopt;
  }
  i = j;
  return out;
}

}  // namespace

std::optional<std::string> extract_dollar_brace_string(std::string_view s, std::size_t &i,
                                                       int quoted, int flags) {
  // Nested ${ and subscripts recurse.
  if (little_stack_left()) stack_exhausted();
  std::size_t start = i, j = i, slen = s.size();
  int nesting = 1;
  int state_bits = (flags & SX_WORD) ? DOLBRACE_WORD : DOLBRACE_PARAM;
  if ((quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT)) && (flags & SX_POSIXEXP))
    state_bits = DOLBRACE_QUOTE;
  // Only this case needs rewritten text. With SX_NOALLOC just the index is wanted, so the plain
  // scan below serves. The comparison is for equality: a quoted value with further bits set does
  // not come here.
  if (quoted == Q_HERE_DOCUMENT && state_bits == DOLBRACE_QUOTE && !(flags & SX_NOALLOC))
    return extract_heredoc_dolbrace_string(s, i, flags);
  std::mbstate_t state{};
  while (j < slen) {
    char c = s[j];
    if (c == CTLESC || c == '\\') {
      j++;
      if (j < slen) advance(s, j, state);
      continue;
    }
    // Inner braces are counted here, not recursed into, and only "${" raises the count, so a bare
    // '{' needs no partner. For x:-${y}} with i = 0, nesting goes to 2 at 3 and back to 1 at 6.
    // The '}' at 7 ends the scan, giving x:-${y}.
    if (c == '$' && at(s, j + 1) == '{') {
      nesting++;
      j += 2;
      if (state_bits & (DOLBRACE_QUOTE | DOLBRACE_QUOTE2 | DOLBRACE_WORD))
        state_bits = DOLBRACE_PARAM;
      continue;
    }
    if (c == '}') {
      if (--nesting == 0) break;
      j++;
      continue;
    }
    if (c == '`') {
      j = skip_backquoted(s, j + 1);
      continue;
    }
    if (c == '$' && at(s, j + 1) == '(') {
      std::size_t si = j + 2;
      // An unclosed inner command leaves si at the end, so j passes slen and the brace is handled
      // as unclosed too.
      extract_command_subst(s, si, (flags & SX_COMPLETE) | SX_NOALLOC);
      j = si + 1;
      continue;
    }
    if ((c == '<' || c == '>') && at(s, j + 1) == '(') {
      std::size_t si = j + 2;
      extract_process_subst(s, c == '<' ? "<(" : ">(", si, (flags & SX_COMPLETE) | SX_NOALLOC);
      j = si + 1;
      continue;
    }
    if (c == '"') {
      j = skip_double_quoted(s, slen, j + 1, 0);
      continue;
    }
    if (c == '\'') {
      // Here the single quote is an ordinary character, so a '}' after it can still close the
      // expansion.
      if (posixly_correct && shell_compatibility_level > 42 && state_bits != DOLBRACE_QUOTE &&
          (quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT))) {
        j++;
        continue;
      }
      j = skip_single_quoted(s, slen, j + 1, 0);
      continue;
    }
    // Braces and operators inside a subscript must not end the name or change the state: in
    // a[x}y]} the closing brace is the one at 6. An unclosed '[' leaves j where it is.
    if (c == '[' && state_bits == DOLBRACE_PARAM) {
      std::size_t si = skipsubscript(s, j, 0);
      if (at(s, si) == ']') j = si;
    }
    // Reads s at j again instead of using c, because the subscript step may have moved j to the
    // ']'.
    state_bits = next_dolbrace_state(state_bits, at(s, j), j, start);
    advance(s, j, state);
  }
  if (nesting > 0) {
    i = slen;
    unclosed_construct("}", s, flags);
    return std::nullopt;
  }
  i = j;
  if (flags & SX_NOALLOC) return std::string();
  return std::string(s.substr(start, j - start));
}

std::optional<std::string> extract_array_assignment_list(std::string_view s, std::size_t &i) {
  // Only the last character is tested; the parentheses are not balanced. With i on that ')' the
  // result is an empty string, and with i beyond it std::nullopt.
  if (s.empty() || s.back() != ')') return std::nullopt;
  std::size_t e = s.size() - 1;
  if (i > e) return std::nullopt;
  std::string r(s.substr(i, e - i));
  i = e;
  return r;
}

std::size_t skipsubscript(std::string_view s, std::size_t start, int flags) {
  // Callers probe text that may hold no complete subscript, so an unclosed construct inside must
  // give the end index and not abandon the command.
  no_longjmp_guard guard;
  std::size_t i = (flags & 0x2) ? start : start + 1;
  std::size_t slen = s.size();
  int count = 1;
  std::mbstate_t state{};
  while (i < slen) {
    char c = s[i];
    if (flags & 0x1) {
      // In this mode '[' does not raise count, so the first ']' ends the scan and quotes,
      // backslashes and substitutions are passed like other characters.
      if (c == ']' && --count == 0) break;
      advance(s, i, state);
      continue;
    }
    if (c == '\\') {
      i++;
      if (i >= slen) break;
      advance(s, i, state);
      continue;
    }
    if (c == '`') {
      i = skip_backquoted(s, i + 1);
      continue;
    }
    if (c == '[') {
      // Nested brackets are balanced: in a[b[1]] with start = 1, the ']' at 5 closes the inner
      // pair and the result is 6.
      count++;
    } else if (c == ']') {
      if (--count == 0) break;
    } else if (c == '\'' || c == '"') {
      i = c == '\'' ? skip_single_quoted(s, slen, i + 1, 0) : skip_double_quoted(s, slen, i + 1, 0);
      continue;
    } else if (c == '$' && (at(s, i + 1) == '(' || at(s, i + 1) == '{')) {
      std::size_t si = i + 2;
      if (at(s, i + 1) == '(')
        extract_delimited_string(s, si, "$(", "(", ")", SX_NOALLOC | SX_COMMAND);
      else
        extract_dollar_brace_string(s, si, 0, SX_NOALLOC);
      // Returning slen for an unclosed substitution lets callers detect failure by looking for ']'
      // at the result.
      if (si >= slen) return slen;
      i = si + 1;
      continue;
    }
    advance(s, i, state);
  }
  return i > slen ? slen : i;
}

void de_backslash(std::string &s) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < s.size();) {
    // Both characters of a pair are consumed together, so \\$ becomes \$ and the second backslash
    // does not act on the '$'. In a\$b\c only the first backslash goes. The write index j cannot
    // pass the read index i, which makes the in-place copy possible.
    if (s[i] == '\\' && i + 1 < s.size() &&
        (s[i + 1] == '$' || s[i + 1] == '`' || s[i + 1] == '\\'))
      i++;
    s[j++] = s[i++];
  }
  s.resize(j);
}

// ---------------------------------------------------------------- line scanners

std::size_t skip_to_delim(std::string_view s, std::size_t start, std::string_view delims,
                          int flags) {
  no_longjmp_guard guard(flags & SD_NOJMP);
  std::size_t slen = s.size(), i = start;
  bool invert = flags & SD_INVERT;
  bool skipquote = flags & SD_NOQUOTEDELIM;
  bool skipcmd = !(flags & SD_NOSKIPCMD);
  bool arith = flags & SD_ARITHEXP;
  int complete = (flags & SD_COMPLETE) ? SX_COMPLETE : 0;
  int in_cond = 0;
  std::mbstate_t state{};
  while (i < slen) {
    char c = s[i];
    if (c == '\\') {
      i++;
      if (i >= slen) break;
      advance(s, i, state);
      continue;
    }
    if (c == '`') {
      i = skip_backquoted(s, i + 1);
      continue;
    }
    // Each '?' lets one later ':' pass without being taken as a delimiter. For a?b:c:d with delims
    // ":", the ':' at 3 belongs to the conditional and the scan stops at 5.
    if (arith && c == '?') {
      in_cond++;
    } else if (arith && c == ':' && in_cond > 0) {
      in_cond--;
      i++;
      continue;
    }
    bool is_quote = c == '\'' || c == '"';
    // This test comes before quotes and substitutions are skipped, so a quote or '$' listed in
    // delims stops the scan. Under SD_NOQUOTEDELIM a listed quote is instead passed as an ordinary
    // character and the text after it is scanned as unquoted.
    if (!invert && member(c, delims) && !(skipquote && is_quote)) break;
    // The '$' was already stepped over as an ordinary character, so the $' form is recognised by
    // looking back.
    if (complete && c == '\'' && i > 0 && s[i - 1] == '$') {
      i = skip_single_quoted(s, slen, i + 1, SX_COMPLETE);
      continue;
    }
    if (is_quote && !(skipquote && member(c, delims))) {
      i = c == '\'' ? skip_single_quoted(s, slen, i + 1, 0)
                    : skip_double_quoted(s, slen, i + 1, complete);
      continue;
    }
    if (arith && c == '(') {
      std::size_t si = i + 1;
      extract_delimited_string(s, si, "(", "(", ")", SX_NOALLOC);
      if (si >= slen) return slen;
      i = si + 1;
      continue;
    }
    if (c == '$' && ((skipcmd && at(s, i + 1) == '(') || at(s, i + 1) == '{')) {
      std::size_t si = i + 2;
      if (si >= slen) return si;
      if (s[i + 1] == '(')
        extract_delimited_string(s, si, "$(", "(", ")", SX_NOALLOC | SX_COMMAND | complete);
      else
        extract_dollar_brace_string(s, si, 0, SX_NOALLOC);
      // A closed construct leaves si on its closer, below slen. Reaching slen means it is unclosed
      // and no delimiter can follow.
      if (si >= slen) return slen;
      i = si + 1;
      continue;
    }
    if (skipcmd && !(flags & SD_NOPROCSUB) && (c == '<' || c == '>') && at(s, i + 1) == '(') {
      std::size_t si = i + 2;
      if (si >= slen) return si;
      extract_delimited_string(s, si, c == '<' ? "<(" : ">(", "(", ")",
                               SX_NOALLOC | SX_COMMAND | complete);
      if (si >= slen) return slen;
      i = si + 1;
      continue;
    }
    // Needs both the caller's flag and the extended_glob option; otherwise the '(' has no special
    // meaning here.
    if ((flags & SD_EXTGLOB) && extended_glob && member(c, "?*+!@") && at(s, i + 1) == '(') {
      std::size_t si = i + 2;
      if (si >= slen) return si;
      extract_delimited_string(s, si, "(", "(", ")", SX_NOALLOC);
      if (si >= slen) return slen;
      i = si + 1;
      continue;
    }
    if ((flags & SD_GLOB) && c == '[') {
      std::size_t si = i + 1;
      if (si >= slen) return si;
      extract_delimited_string(s, si, "[", "[", "]", SX_NOALLOC);
      if (si >= slen) return slen;
      i = si + 1;
      continue;
    }
    // Tested last, so that in inverted mode quoted strings and skipped constructs are passed over
    // and do not end the run of delimiters.
    if (invert && !member(c, delims)) break;
    advance(s, i, state);
  }
  return i > slen ? slen : i;
}

std::size_t skip_to_histexp(std::string_view s, std::size_t start, std::string_view delims,
                            int) {
  no_longjmp_guard guard;
  std::size_t slen = s.size(), i = start;
  char h = delims.empty() ? '!' : delims[0];
  // One entry per open backquote or $( context: the saved double-quote state.
  std::string saved_states;
  // Pushed and popped in step with saved_states, so a nonempty closers guarantees that
  // saved_states.back() exists.
  std::string closers;
  bool dquote = false;
  std::mbstate_t state{};
  while (i < slen) {
    char c = s[i];
    if (c == '\\') {
      i++;
      if (i >= slen) break;
      advance(s, i, state);
      continue;
    }
    // Must come before the test that opens a backquote, since the same character opens and closes:
    // otherwise a closing backquote would start another level.
    if (!closers.empty() && c == closers.back()) {
      closers.pop_back();
      dquote = saved_states.back() != 0;
      saved_states.pop_back();
      i++;
      continue;
    }
    if (c == '`') {
      closers += '`';
      saved_states += static_cast<char>(dquote);
      dquote = false;
      i++;
      continue;
    }
    // Inside double quotes, a history character directly before a '"' does not count.
    if (dquote && c == h && at(s, i + 1) == '"') {
      i += 2;
      continue;
    }
    if (c == h) break;
    if (c == '\'') {
      if (dquote) {
        i++;
        continue;
      }
      i = skip_single_quoted(s, slen, i + 1, 0);
      continue;
    }
    if (c == '"') {
      // In POSIX mode the whole double-quoted string is skipped. Otherwise only the state is
      // toggled and its contents are still searched: in "a!b" the result is 2, while POSIX mode
      // gives 5, the end.
      if (posixly_correct) {
        i = skip_double_quoted(s, slen, i + 1, 0);
      } else {
        dquote = !dquote;
        i++;
      }
      continue;
    }
    // The substitution starts with quoting of its own, so single quotes work inside it even when
    // it stands in double quotes. The $(( form is excluded and opens no new level.
    if ((c == '$' || c == '<' || c == '>') && at(s, i + 1) == '(' && at(s, i + 2) != '(') {
      closers += ')';
      saved_states += static_cast<char>(dquote);
      dquote = false;
      i += 2;
      continue;
    }
    advance(s, i, state);
  }
  return i > slen ? slen : i;
}

int char_is_quoted(std::string_view s, int eindex) {
  if (eindex < 0) return 0;
  no_longjmp_guard guard;
  std::size_t e = static_cast<std::size_t>(eindex), slen = s.size(), i = 0;
  std::mbstate_t state{};
  // On a continuation line a quote may still be open from earlier input, so s is taken to begin
  // inside it.
  if (current_command_line_count > 0) {
    int open = dstack_top();
    if (open == '\'' || open == '"') {
      i = open == '\'' ? skip_single_quoted(s, slen, 0, 0) : skip_double_quoted(s, slen, 0, SX_COMPLETE);
      if (i > e) return 1;
    }
  }
  while (i <= e && i < slen) {
    char c = s[i];
    if (c == '\\') {
      i++;
      // Both the backslash and the character after it count as quoted.
      if (i >= e) return 1;
      advance(s, i, state);
      continue;
    }
    if (c == '$' && at(s, i + 1) == '\'' && i + 2 < slen) {
      i = skip_single_quoted(s, slen, i + 2, SX_COMPLETE);
      if (i > e) return 1;
      continue;
    }
    if (c == '\'' || c == '"') {
      i = c == '\'' ? skip_single_quoted(s, slen, i + 1, 0)
                    : skip_double_quoted(s, slen, i + 1, SX_COMPLETE);
      // A skip that starts at or before eindex and ends beyond it covers that character. In a'b
      // c'd the skip from 1 ends at 6, so indexes 1 to 5 are quoted, both quote characters
      // included.
      if (i > e) return 1;
      continue;
    }
    advance(s, i, state);
  }
  return 0;
}

int unclosed_pair(std::string_view s, int eindex, std::string_view openstr) {
  if (eindex < 0 || openstr.empty()) return 0;
  no_longjmp_guard guard;
  std::size_t e = static_cast<std::size_t>(eindex), slen = s.size(), i = 0;
  int open = 0;
  std::mbstate_t state{};
  // The bound is inclusive, so an openstr that starts at eindex itself also toggles open.
  while (i <= e && i < slen) {
    char c = s[i];
    if (c == '\\') {
      i++;
      if (i >= e) return 0;
      advance(s, i, state);
      continue;
    }
    // Tested before the quote skipping so that openstr can itself be a quote character.
    if (starts_at(s, i, openstr)) {
      open = 1 - open;
      i += openstr.size();
      continue;
    }
    if (c == '\'' || c == '"') {
      i = c == '\'' ? skip_single_quoted(s, slen, i + 1, 0)
                    : skip_double_quoted(s, slen, i + 1, SX_COMPLETE);
      // eindex lies within another quoted string, so the answer is 0 whatever open holds.
      if (i > e) return 0;
      continue;
    }
    advance(s, i, state);
  }
  return open;
}

word_list *split_at_delims(std::string_view s, int slen_arg, std::optional<std::string_view> delims,
                           int sentinel, int flags, int *nwp, int *cwp) {
  // A negative or too large length means all of s. Cutting s here keeps lookahead from seeing text
  // beyond the limit.
  std::size_t slen = slen_arg >= 0 && static_cast<std::size_t>(slen_arg) < s.size()
                         ? static_cast<std::size_t>(slen_arg)
                         : s.size();
  s = s.substr(0, slen);
  if (s.empty()) {
    if (nwp) *nwp = 0;
    if (cwp) *cwp = 0;
    return nullptr;
  }
  std::string d = delims ? std::string(*delims) : ifs_value;
  // Filled only for explicit delims. These characters are not just separators but become words:
  // a=b c with delims "= " gives a, =, b and c.
  std::string nonblank;
  if (delims) {
    for (char c : d)
      if (c != ' ' && c != '\t') nonblank += c;
  }
  auto spctabnl = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  auto is_delim = [&](char c) { return member(c, d); };

  std::size_t i = 0;
  while (i < slen && is_delim(s[i]) && spctabnl(s[i])) i++;
  if (i >= slen) {
    if (nwp) *nwp = 0;
    // Blank text reports -1 as the current word, whereas empty text above reports 0.
    if (cwp) *cwp = -1;
    return nullptr;
  }
  word_list *result = nullptr;
  word_list **tail = &result;
  int nw = 0, cw = -1;
  std::size_t ts = i;
  // A negative sentinel is placed beyond slen, so it falls within no word during the loop.
  std::size_t sent = sentinel >= 0 ? static_cast<std::size_t>(sentinel) : slen + 1;
  for (;;) {
    std::size_t te = skip_to_delim(s, ts, d, flags | SD_NOJMP);
    // The scan stopped where it began, on a non-blank delimiter. The whole run becomes one word,
    // so a>>b with '>' in delims gives a, >> and b. Under SD_NOQUOTEDELIM a quote ends the run.
    if (te == ts && te < slen && member(s[te], nonblank)) {
      te++;
      while (te < slen && member(s[te], nonblank) &&
             !((flags & SD_NOQUOTEDELIM) && (s[te] == '\'' || s[te] == '"')))
        te++;
    }
    // The sentinel lies in the gap before this word, so an empty word is put there to stand for
    // it. For "a  b" with sentinel 2 the list is a, an empty word and b, with cw = 2 and nw = 3.
    if (cwp && cw == -1 && sent < ts) {
      *tail = make_word_list(make_bare_word(""), nullptr);
      tail = &(*tail)->next;
      cw = ++nw;
    }
    *tail = make_word_list(make_bare_word(s.substr(ts, te - ts)), nullptr);
    tail = &(*tail)->next;
    nw++;
    // te is included, so a sentinel right after a word still belongs to that word.
    if (cw == -1 && sent >= ts && sent <= te) cw = nw;
    if (te >= slen) break;
    // With explicit delims only blanks are skipped, leaving other delimiters to begin the next
    // word. With IFS all separators are skipped.
    i = te;
    while (i < slen && is_delim(s[i]) && (!delims || spctabnl(s[i]))) i++;
    if (i >= slen) break;
    ts = i;
  }
  if (cwp && cw == -1 && sent >= slen) {
    // A sentinel at the end after a space or tab is at the start of a new word, so an empty one is
    // added: "a " with sentinel 2 gives two words and cw = 2. The bounds test comes first because
    // sent may exceed slen.
    if (sent > 0 && sent - 1 < slen && (s[sent - 1] == ' ' || s[sent - 1] == '\t')) {
      *tail = make_word_list(make_bare_word(""), nullptr);
      nw++;
    }
    cw = nw;
  }
  if (nwp) *nwp = nw;
  if (cwp) *cwp = cw;
  return result;
}
