// History expansion.
#include "editing/history/histexpand.h"

#include <cstring>
#include <cwchar>

#include "core/support/quote.h"
#include "editing/history/history.h"

// A '\0' here turns expansion off: history_expand then hands its input back and returns 0.
char history_expansion_char = '!';
// A line that starts with this character is a substitution on the newest entry; '\0' switches that
// form off.
char history_subst_char = '^';
// Any of these right after the expansion character keeps it literal, so "a != b" passes through
// unchanged.
std::string history_no_expand_chars = " \t\n\r=";
// Serves two purposes: it splits lines into words, and a comment character counts only at the line
// start or after one of these.
std::string history_word_delimiters = " \t\n;&()|<>";
// Extra characters that end the text of a prefix search, on top of the fixed ones in
// get_history_event. "!?text" searches ignore them.
std::optional<std::string> history_search_delimiter_chars;
int history_quotes_inhibit_expansion = 0;
// The quote already open where the line begins, for input that continues a quoted string. Only the
// single and double quote characters have an effect.
int history_quoting_state = 0;
// Nonzero from this hook leaves the expansion character at the given index as plain text. The two
// passes of history_expand give it different strings, so it must rely only on the arguments.
int (*history_inhibit_expansion_function)(const std::string &, int) = nullptr;

namespace {

std::optional<std::string> search_string;
// The whole word in which that match began; this is what the '%' designator yields.
std::optional<std::string> search_match;
// The last pattern and replacement outlive the call so that ":&" can repeat them. The replacement
// is kept raw, with its '&' still unexpanded.
std::optional<std::string> subst_lhs;
std::string subst_rhs;

// The values index hist_messages, so both lists must keep the same order.
enum hist_error_type { EVENT_NOT_FOUND, BAD_WORD_SPEC, SUBST_FAILED, BAD_MODIFIER, NO_PREV_SUBST };

const char *const hist_messages[] = {"event not found", "bad word specifier", "substitution failed",
                                     "unrecognized history modifier", "no previous substitution"};

// The message quotes s from start up to but not including current. A start at or past the end
// leaves just ": " and the message.
std::string hist_error(const std::string &s, int start, int current, int type) {
  std::string out;
  if (start < static_cast<int>(s.size())) out = s.substr(start, current - start);
  return out + ": " + hist_messages[type];
}

// '\0' counts as no member, so callers can pass it for "no next character".
bool in(const std::string &set, char c) { return c != '\0' && set.find(c) != std::string::npos; }

// The length of the character at s[i] (1 for invalid bytes).
int char_len(const std::string &s, std::size_t i) {
  // Gives 0 at the end of the string, so a loop that advances by this length must test its index
  // as well.
  if (i >= s.size()) return 0;
  if (static_cast<unsigned char>(s[i]) < 0x80 || MB_CUR_MAX == 1) return 1;
  std::mbstate_t st{};
  std::size_t n = std::mbrlen(s.c_str() + i, s.size() - i, &st);
  // Invalid, incomplete and NUL sequences count as one byte, which keeps scans moving forward.
  return (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) ? 1 : static_cast<int>(n);
}

// Moves *idx to the closing single quote (or the end); with escapes a
// backslash skips the character after it.
void hist_string_extract_single_quoted(const std::string &s, int *idx, int flags) {
  // *idx must already be past the opening quote. It ends on the closing quote, not after it, or at
  // s.size() when there is none, so callers step over the quote only after a bounds check.
  int i = *idx;
  for (; i < static_cast<int>(s.size()) && s[i] != '\''; i++)
    if (flags && s[i] == '\\' && i + 1 < static_cast<int>(s.size())) i++;
  *idx = i;
}

// The text up to the delimiter; nothing for an empty left side.
std::optional<std::string> get_subst_pattern(const std::string &s, int *iptr, int delimiter, int is_rhs) {
  // Starts just after a delimiter and leaves *iptr after the next one, or at the end when it is
  // missing. From the 'a' of "a/b/" the result is "a" and the index lands on 'b'.
  int i = *iptr;
  std::string out;
  while (i < static_cast<int>(s.size()) && s[i] != delimiter) {
    int l = char_len(s, i);
    // Multibyte characters are copied whole so that none of their bytes is compared with the
    // delimiter or the backslash.
    if (l > 1) {
      out.append(s, i, l);
      i += l;
      continue;
    }
    // Only a backslash before the delimiter is dropped. Others stay, so "\&" reaches
    // postproc_subst_rhs intact.
    if (s[i] == '\\' && i + 1 < static_cast<int>(s.size()) && s[i + 1] == delimiter) i++;
    out += s[i++];
  }
  if (i < static_cast<int>(s.size()) && s[i] == delimiter) i++;
  *iptr = i;
  // No value tells the caller to keep the earlier pattern, while an empty right side is valid and
  // deletes the match.
  if (out.empty() && !is_rhs) return std::nullopt;
  return out;
}

// In text, '&' stands for the pattern; "\&" is a literal '&'.
std::string postproc_subst_rhs(const std::string &rhs, const std::string &lhs) {
  // With lhs "ab", the text "[&]\&" becomes "[ab]&".
  std::string out;
  for (std::size_t i = 0; i < rhs.size(); i++) {
    if (rhs[i] == '\\' && i + 1 < rhs.size() && rhs[i + 1] == '&') {
      out += '&';
      i++;
    } else if (rhs[i] == '&') {
      out += lhs;
    } else {
      out += rhs[i];
    }
  }
  return out;
}

// Each blank-separated word single-quoted on its own; the blanks between
// words stay as they are.
std::string quote_breaks(const std::string &s) {
  // For example, two words "a  b" give "'a'  'b'". A single quote inside a word closes the
  // quoting, adds an escaped quote and reopens it; empty input gives a pair of quotes.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::string out;
  bool word = false;
  for (char c : s) {
    if (blank(c)) {
      if (word) out += '\'';
      word = false;
      out += c;
      continue;
    }
    if (!word) out += '\'';
    word = true;
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  if (word) out += '\'';
  return out.empty() ? std::string("''") : out;
}

bool is_word_delimiter(char c) { return in(history_word_delimiters, c); }

// v * 10 + the digit, stuck at a bound no list or line reaches.
int saturating_digit(int v, char digit) {
  // The largest value computed is 99999999 * 10 + 9 = 999999999, which fits a 32-bit int; a
  // further digit gives the bound instead of overflowing.
  constexpr int big = 100000000;
  return v >= big ? big : v * 10 + (digit - '0');
}

// Words first..last of line; *_end makes a bound the last word.
std::optional<std::string> extract_words(int first, bool first_end, int last, bool last_end, const std::string &line);

// Word designators and modifiers after an event.  Returns -1 on error.
int history_expand_internal(const std::string &s, int start, int qc, int *end_of_event, std::string *ret,
                            const std::string &current_line) {
  // Works in three stages, each feeding the next: find the event line, pick words from it, apply
  // the modifiers. s[start] must be the expansion character. Success returns 1, or 2 after ":p",
  // with *end_of_event just past the consumed text. On -1 *ret holds the error message and
  // *end_of_event is not set.
  int i = start;
  int n = static_cast<int>(s.size());
  std::optional<std::string> event;
  auto newest = []() {
    return history_length > 0 ? std::optional<std::string>(the_history[history_length - 1]->line) : std::nullopt;
  };
  char second = i + 1 < n ? s[i + 1] : '\0';
  if (second == history_expansion_char) {
    i += 2;
    event = newest();
  } else if (second == '#') {
    i += 2;
    // "!#" stands for the line typed so far, with the earlier expansions in it already done.
    event = current_line;
  } else if (second != '\0' && std::strchr(":$*%^", second)) {
    // The newest entry; the word designator starts right away.
    i += 1;
    event = newest();
  } else {
    // get_history_event parses from the expansion character itself and moves the index even when
    // the search fails, so the error message can quote the whole event.
    int local = i;
    event = get_history_event(s, &local, qc);
    i = local;
  }
  if (!event) {
    *ret = hist_error(s, start, i, EVENT_NOT_FOUND);
    return -1;
  }

  // Word designators.
  int starting = i;
  // Without a designator the whole line is used.
  std::string word_text = *event;
  {
    auto is_digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    auto at = [&](int k) { return k < n ? s[k] : '\0'; };
    int j = i;
    bool colon = at(j) == ':';
    if (colon) j++;
    char c = at(j);
    // Digits need the colon: "!!:2" picks a word, while the 2 in "!!2" is ordinary text after the
    // event. If no designator follows the colon, i stays on it and the modifier loop reads it.
    bool designator = c == '^' || c == '$' || c == '*' || c == '%' || c == '-' || (colon && is_digit(c));
    if (designator) {
      auto read_num = [&]() {
        int v = 0;
        while (is_digit(at(j))) v = saturating_digit(v, s[j++]);
        return v;
      };
      std::optional<std::string> words;
      if (c == '%') {
        j++;
        words = search_match.value_or("");
      } else if (c == '*') {
        j++;
        // A line with only a command word has no word 1; that yields empty text here instead of a
        // bad word specifier.
        words = extract_words(1, false, 0, true, *event).value_or("");
      } else if (c == '$') {
        j++;
        words = extract_words(0, true, 0, true, *event);
      } else {
        // The remaining forms are a single word or a range. "2" is one word, "2-4" a closed range,
        // "-3" starts at word 0, "2*" runs to the last word and "2-" stops before it.
        int first = 0;
        if (c == '^') {
          j++;
          first = 1;
        } else if (c != '-') {
          first = read_num();
        }
        int last = first;
        bool last_end = false;
        bool lenient = false;  // x-$ and x-: no check of the order
        if (at(j) == '*') {
          j++;
          last_end = true;
          lenient = true;
        } else if (at(j) == '-') {
          j++;
          if (is_digit(at(j))) {
            last = read_num();
          } else if (at(j) == '$') {
            j++;
            last_end = true;
            lenient = true;
          } else if (at(j) == '^') {
            j++;
            last = 1;
          } else {
            // extract_words turns -1 into len - 2. With five words "1-" therefore picks words 1 to
            // 3.
            last = -1;  // the last but one
            lenient = true;
          }
        } else if (at(j) == '^' && c != '^') {
          j++;
          last = 1;
        }
        // Rejects ranges such as "3-1". Open-ended ones skip this test because their end is known
        // only once the line is split, and extract_words checks them.
        if (!lenient && last < first) {
          *ret = hist_error(s, starting, j, BAD_WORD_SPEC);
          return -1;
        }
        words = extract_words(first, false, last, last_end, *event);
      }
      if (!words) {
        *ret = hist_error(s, starting, j, BAD_WORD_SPEC);
        return -1;
      }
      word_text = *words;
      i = j;
    }
  }

  // Modifiers.
  std::string temp = word_text;
  // Quoting waits until the other modifiers are done, so ":q:h" cuts the unquoted path. Of several
  // 'q' and 'x' the last one counts.
  int want_quotes = 0;  // 'q' or 'x'
  bool print_only = false;
  int mod_start = i;
  // Modifiers apply from left to right, each to the result of the one before: "/src/main.c" with
  // ":t:r" becomes "main.c" and then "main".
  while (i < n && s[i] == ':') {
    int c = i + 1 < n ? s[i + 1] : '\0';
    bool global = false, wordwise = false;
    if (c == 'g' || c == 'a' || c == 'G') {
      global = c != 'G';
      wordwise = c == 'G';
      // Skips the prefix letter so that s[i + 1] is again the modifier and the shared step of 2 at
      // the loop's end still fits.
      i++;
      c = i + 1 < n ? s[i + 1] : '\0';
    }
    switch (c) {
      case 'h': {
        std::size_t p = temp.rfind('/');
        if (p != std::string::npos) temp.erase(p);
        break;
      }
      case 't': {
        std::size_t p = temp.rfind('/');
        if (p != std::string::npos) temp.erase(0, p + 1);
        break;
      }
      case 'r': {
        std::size_t p = temp.rfind('.');
        if (p != std::string::npos) temp.erase(p);
        break;
      }
      case 'e': {
        std::size_t p = temp.rfind('.');
        // The dot stays in the result: "main.c" gives ".c".
        if (p != std::string::npos) temp.erase(0, p);
        break;
      }
      case 'p': print_only = true; break;
      case 'q':
      case 'x': want_quotes = c; break;
      case '&':
      case 's': {
        if (c == 's') {
          int j = i + 2;
          if (j >= n) {  // "s" with nothing after it
            i += 2;
            continue;
          }
          int delimiter = char_len(s, j) > 1 ? '\0' : s[j];
          j += char_len(s, j);
          std::optional<std::string> lhs = get_subst_pattern(s, &j, delimiter, 0);
          // An empty left side keeps the stored pattern; only when there is none does the last
          // search text take its place.
          if (lhs)
            subst_lhs = lhs;
          else if (!subst_lhs && search_string)
            subst_lhs = search_string;
          std::optional<std::string> rhs = get_subst_pattern(s, &j, delimiter, 1);
          subst_rhs = rhs.value_or("");
          i = j - 2;  // so that i += 2 below lands at j
        }
        // Reached when ":&" or an empty left side has no earlier pattern or search to fall back
        // on.
        if (!subst_lhs) {
          *ret = hist_error(s, mod_start, i + 2, NO_PREV_SUBST);
          return -1;
        }
        const std::string &lhs = *subst_lhs;
        std::string rhs = postproc_subst_rhs(subst_rhs, lhs);
        if (lhs.size() > temp.size()) {
          *ret = hist_error(s, mod_start, i + 2, SUBST_FAILED);
          return -1;
        }
        // Doubles as the "nothing replaced yet" flag that stops a plain ":s" after one match.
        // Replacing "a" by "x" in "aa ab" gives "xa ab" plain, "xx xb" with 'g' and "xa xb" with
        // 'G'. Replacement text goes to out and is not searched again.
        bool failed = true;
        std::string out;
        std::size_t pos = 0;
        bool word_done = false;
        while (pos < temp.size()) {
          bool blank = temp[pos] == ' ' || temp[pos] == '\t';
          if ((!failed && !global && !wordwise) || (wordwise && word_done && !blank)) {
            out += temp[pos++];
            continue;
          }
          if (wordwise && blank) word_done = false;
          if (temp.compare(pos, lhs.size(), lhs) == 0 && !lhs.empty()) {
            out += rhs;
            pos += lhs.size();
            failed = false;
            if (wordwise) word_done = true;
            continue;
          }
          out += temp[pos++];
        }
        if (failed) {
          *ret = hist_error(s, mod_start, i + 2, SUBST_FAILED);
          return -1;
        }
        temp = out;
        break;
      }
      default:
        *ret = hist_error(s, i + 1, i + 2, BAD_MODIFIER);
        return -1;
    }
    i += 2;
  }
  if (want_quotes == 'q')
    temp = sh_single_quote(temp);
  else if (want_quotes == 'x')
    temp = quote_breaks(temp);
  *ret = temp;
  *end_of_event = i;
  return print_only ? 2 : 1;
}

}  // namespace

// Reads an event from the expansion character on: the newest entry, a number, a prefix or a
// "?text?" search. Searches also update shared state, namely the history position and, for a
// matching "?text?", search_string and possibly search_match.
std::optional<std::string> get_history_event(const std::string &s, int *caller_index, int quote) {
  int i = *caller_index;
  int n = static_cast<int>(s.size());
  if (s[i] != history_expansion_char) return std::nullopt;
  i++;
  if (i < n && s[i] == history_expansion_char) {
    *caller_index = i + 1;
    return history_length > 0 ? std::optional<std::string>(the_history[history_length - 1]->line) : std::nullopt;
  }
  // Numbers.
  int sign = 1;
  // A '-' without a digit after it is not an offset; it becomes the first character of the search
  // text.
  if (i < n && s[i] == '-' && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '9') {
    sign = -1;
    i++;
  }
  if (i < n && s[i] >= '0' && s[i] <= '9') {
    int which = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') which = saturating_digit(which, s[i++]);
    *caller_index = i;
    // Counts back from the end: with 10 entries and a history_base of 1, "!-1" gives 10 + 1 - 1 =
    // 10, the newest, and "!-3" gives 8.
    if (sign < 0) which = history_length + history_base - which;
    history_entry *e = history_get(which);
    return e ? std::optional<std::string>(e->line) : std::nullopt;
  }
  // Searches.
  bool substring = i < n && s[i] == '?';
  if (substring) i++;
  int local = i;
  for (; i < n; i++) {
    char c = s[i];
    if (substring) {
      if (c == '?' || c == '\n') break;
      continue;
    }
    // A '-' ends the text except in first place, so "!ls-1" searches for "ls" and leaves "-1" as a
    // word range. The quote open around the event ends it too.
    if (c == ' ' || c == '\t' || c == ':' || c == '\n' || (c == '-' && i != local) || std::strchr("^$*%", c) ||
        (history_search_delimiter_chars && in(*history_search_delimiter_chars, c)) || (quote && c == quote))
      break;
  }
  std::string text = s.substr(local, i - local);
  if (substring && i < n && s[i] == '?') i++;
  *caller_index = i;
  // Only the "?" form may be empty, and then only when an earlier search matched.
  if (text.empty()) {
    if (!substring || !search_string) return std::nullopt;
    text = *search_string;
  }
  if (history_offset > history_length) history_offset = history_length;
  int where = substring ? history_search(text, -1) : history_search_prefix(text, -1);
  std::optional<std::string> result;
  if (where >= 0) {
    // The search reports its hit through the current history position, so the entry must be read
    // before history_offset is reset below.
    history_entry *e = current_history();
    result = e->line;
    if (substring) {
      search_string = text;
      // The word of the matched line that holds the match.
      int wordindex = -1;
      std::vector<std::string> words = history_tokenize_internal(e->line, where, &wordindex);
      // A match that begins on a blank belongs to no word, and search_match then keeps its earlier
      // value.
      if (wordindex >= 0 && wordindex < static_cast<int>(words.size())) search_match = words[wordindex];
    }
  }
  // Back to the end, found or not, so that the next event search starts from the newest entry.
  history_offset = history_length;
  return result;
}

// Returns 0 when nothing was expanded, 1 when something was, 2 when the result should only be
// printed, and -1 on an error, with the message in *output. A first pass merely looks for
// something to expand; the second builds the result.
int history_expand(const std::string &hstring, std::string *output) {
  if (output == nullptr) return 0;
  if (history_expansion_char == '\0') {
    *output = hstring;
    return 0;
  }
  std::string string = hstring;
  if (history_subst_char != '\0' && !string.empty() && string[0] == history_subst_char) {
    // "^old^new" becomes "!!:s^old^new", so the leading character turns into the delimiter of the
    // 's' modifier.
    string = std::string(2, history_expansion_char) + ":s" + string;
  }
  const int n = static_cast<int>(string.size());

  // First pass: is there anything to expand?
  bool found = false;
  {
    int i = 0;
    bool dquote = false;
    // The line begins inside a single-quoted string, so everything up to its closing quote is left
    // out of the search.
    if (history_quoting_state == '\'' && history_quotes_inhibit_expansion) {
      hist_string_extract_single_quoted(string, &i, 0);
      if (i < n) i++;
    }
    for (; i < n; i += char_len(string, i)) {
      char c = string[i];
      if (!dquote && history_comment_char && c == history_comment_char &&
          (i == 0 || is_word_delimiter(string[i - 1])))
        break;
      if (c == history_expansion_char) {
        char nx = i + 1 < n ? string[i + 1] : '\0';
        if (nx == '\0' || in(history_no_expand_chars, nx) || (dquote && nx == '"')) continue;
        if (history_inhibit_expansion_function && history_inhibit_expansion_function(string, i)) continue;
        found = true;
        break;
      }
      if (dquote && c == '\\' && i + 1 < n && string[i + 1] == '"') {
        // An escaped double quote does not end the string; the loop's own step then moves past it.
        i++;
        continue;
      }
      if (history_quotes_inhibit_expansion) {
        if (c == '"') {
          dquote = !dquote;
        } else if (!dquote && c == '\'') {
          // In $'...' a backslash escapes the next character, so "\'" does not close the string
          // there.
          int flags = i > 0 && string[i - 1] == '$';
          i++;
          hist_string_extract_single_quoted(string, &i, flags);
        } else if (!dquote && c == '\\' && i + 1 < n &&
                   (string[i + 1] == '\'' || string[i + 1] == history_expansion_char)) {
          // Leaves i on the escaped character, which the loop step then skips, so "\!" does not
          // count as an expansion.
          i++;
        }
      }
    }
  }
  // Returns hstring rather than string, so a line rewritten for quick substitution comes back as
  // it was typed.
  if (!found) {
    *output = hstring;
    return 0;
  }

  // Second pass.
  std::string result;
  result.reserve(256);
  int modified = 0;
  bool passc = false, squote = false, dquote = history_quoting_state == '"';
  bool printonly = false;
  int i = 0;
  if (history_quoting_state == '\'') {
    // With quotes inhibiting expansion the rest of the quoted string is copied at once. Otherwise
    // squote only records the open quote, and expansion goes on inside it.
    if (history_quotes_inhibit_expansion) {
      hist_string_extract_single_quoted(string, &i, 0);
      if (i < n) i++;
      result.append(string, 0, i);
    } else {
      squote = true;
    }
  }
  while (i < n) {
    int l = char_len(string, i);
    if (l > 1) {
      result.append(string, i, l);
      i += l;
      continue;
    }
    char c = string[i];
    // The character after a backslash is copied unexamined, and the backslash stays in the result
    // as well.
    if (passc) {
      passc = false;
      result += c;
      i++;
      continue;
    }
    if (c == '\\') {
      passc = true;
      result += c;
      i++;
      continue;
    }
    // A comment is copied through to the end of the line without expansion.
    if (history_comment_char && c == history_comment_char && !(dquote && history_quotes_inhibit_expansion) &&
        (i == 0 || is_word_delimiter(string[i - 1]))) {
      result.append(string, i, std::string::npos);
      break;
    }
    if (c == '\'') {
      if (squote) {
        squote = false;
        result += c;
        i++;
      } else if (dquote) {
        result += c;
        i++;
      } else if (history_quotes_inhibit_expansion) {
        int flags = i > 0 && string[i - 1] == '$';
        int j = i + 1;
        hist_string_extract_single_quoted(string, &j, flags);
        // Takes in the closing quote when there is one; an unclosed string is copied up to the end
        // of the line.
        if (j < n) j++;
        result.append(string, i, j - i);
        i = j;
      } else {
        squote = true;
        result += c;
        i++;
      }
      continue;
    }
    if (c == '"') {
      dquote = !dquote;
      result += c;
      i++;
      continue;
    }
    if (c == history_expansion_char) {
      char nx = i + 1 < n ? string[i + 1] : '\0';
      if (nx == '\0' || in(history_no_expand_chars, nx) || (dquote && nx == '"')) {
        result += c;
        i++;
        continue;
      }
      if (history_inhibit_expansion_function) {
        // The hook looks ahead for closing brackets and braces, so it gets
        // the rest of the line behind the text built so far.
        std::string tentative = result + string.substr(i);
        // The expansion character sits right behind the text built so far, hence result.size() as
        // its index.
        if (history_inhibit_expansion_function(tentative, static_cast<int>(result.size()))) {
          result += c;
          i++;
          continue;
        }
      }
      int eindex;
      std::string piece;
      // result is passed as the current line, which is what "!#" inserts.
      int r = history_expand_internal(string, i, squote ? '\'' : (dquote ? '"' : 0), &eindex, &piece, result);
      if (r < 0) {
        *output = piece;
        return -1;
      }
      if (r == 2) printonly = true;
      // The inserted text is not scanned again, so an expansion character in a recalled line stays
      // as it is.
      result += piece;
      modified++;
      i = eindex;
      continue;
    }
    result += c;
    i++;
  }
  *output = result;
  // One ":p" anywhere makes the whole line print-only.
  return printonly ? 2 : (modified ? 1 : 0);
}

// ---------------------------------------------------------------- words

int history_tokenize_word(const std::string &s, int start) {
  // Returns the index just past the word that begins at start. On a blank it returns start itself,
  // so callers skip blanks first.
  int i = start;
  int n = static_cast<int>(s.size());
  if (i >= n) return i;
  char c = s[i];
  if (c == '(' || c == ')' || c == '\n') return i + 1;

  // Redirection operators, with an optional leading number.
  int j = i;
  while (j < n && s[j] >= '0' && s[j] <= '9') j++;
  // Keeps descriptor duplications together: "2>&1" is one word, and so is "3<&-" with its closing
  // '-'.
  if (j < n && (s[j] == '<' || s[j] == '>')) {
    if (j + 1 < n && s[j + 1] == '&') {
      int k = j + 2;
      while (k < n && s[k] >= '0' && s[k] <= '9') k++;
      if (k < n && s[k] == '-') k++;
      return k;
    }
  }
  if (j == i) {
    // The first match wins, so "<<<" and "<<-" must stand before "<<".
    static const char *const ops[] = {"<<<", "<<-", ">>", ";;", "&&", "||", "<<", ">|", "&>"};
    for (const char *op : ops)
      if (s.compare(i, std::strlen(op), op) == 0) return i + static_cast<int>(std::strlen(op));
  }
  // Other delimiters are gathered into one run, so "|&" is a single word.
  if (is_word_delimiter(c) && c != ' ' && c != '\t') {
    while (i < n && is_word_delimiter(s[i]) && s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '(' &&
           s[i] != ')')
      i++;
    return i;
  }
  // depth counts parentheses opened by forms such as "$(", and delim holds the open quote.
  // Delimiters end the word only when both are clear, so "$(ls -l)x" is one word. Quotes are
  // tested before parentheses, which keeps a quoted ')' from closing a group.
  int depth = 0;
  char delim = 0;
  for (; i < n; i++) {
    char ch = s[i];
    if (delim) {
      if (ch == '\\' && delim != '\'' && i + 1 < n) {
        i++;
        continue;
      }
      if (ch == '\\' && delim == '\'' && i + 1 < n && s[i + 1] == '\n') {
        i++;
        continue;
      }
      if (ch == delim) delim = 0;
      continue;
    }
    if (ch == '\\' && i + 1 < n) {
      i++;
      continue;
    }
    if (ch == '\'' || ch == '"' || ch == '`') {
      delim = ch;
      continue;
    }
    if (std::strchr("<>$!@?+*", ch) && i + 1 < n && s[i + 1] == '(') {
      depth++;
      i++;
      continue;
    }
    if (depth > 0) {
      if (ch == '(') depth++;
      if (ch == ')') depth--;
      continue;
    }
    if (is_word_delimiter(ch)) break;
  }
  return i;
}

// wind is a byte offset into s, and *wordindex receives the number of the word covering it, or -1
// when none does.
std::vector<std::string> history_tokenize_internal(const std::string &s, int wind, int *wordindex) {
  std::vector<std::string> words;
  if (wordindex) *wordindex = -1;
  int n = static_cast<int>(s.size());
  int i = 0;
  for (;;) {
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) i++;
    if (i >= n) break;
    // Words of a trailing comment are left out, so '$' means the last word before it.
    if (history_comment_char && s[i] == history_comment_char) break;
    int start = i;
    i = history_tokenize_word(s, start);
    // Consumes a byte even if the tokenizer did not advance, so the loop cannot stall.
    if (i == start) i++;
    if (wordindex && wind >= start && wind < i) *wordindex = static_cast<int>(words.size());
    words.push_back(s.substr(start, i - start));
  }
  return words;
}

std::vector<std::string> history_tokenize(const std::string &s) { return history_tokenize_internal(s, -1, nullptr); }

// Here the value of '$' stands for the last word. extract_words takes separate flags so that a
// designator with the same number, as in "!!:36", still means that word.
std::optional<std::string> history_arg_extract(int first, int last, const std::string &line) {
  return extract_words(first, first == '$', last, last == '$', line);
}

namespace {

std::optional<std::string> extract_words(int first, bool first_end, int last, bool last_end, const std::string &line) {
  std::vector<std::string> words = history_tokenize(line);
  // A negative bound counts from the end, with -1 as the last but one. Words are rejoined with one
  // blank each, whatever the spacing in the line was.
  int len = static_cast<int>(words.size());
  if (last_end)
    last = len - 1;
  else if (last < 0)
    last = len + last - 1;
  if (first_end)
    first = len - 1;
  else if (first < 0)
    first = len + first - 1;
  // From here last is exclusive. first may equal it, which gives empty text: "1-" on a two-word
  // line has last = 2 - 1 - 1 = 0, then 1.
  last++;
  if (first >= len || last > len || first < 0 || last < 0 || first > last) return std::nullopt;
  std::string out;
  for (int i = first; i < last; i++) {
    if (i > first) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace
