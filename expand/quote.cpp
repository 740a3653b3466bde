// Quoted expansion text: quoting and dequoting, the IFS cache, field
// splitting and the joins of $*, "$@" and array expansions.
#include "expand/quote.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/dispose_cmd.h"
#include "core/make_cmd.h"
#include "core/quoting_bytes.h"
#include "expand/param.h"
#include "expand/scan.h"
#include "expand/subst.h"
#include "expand/variables.h"

// ---------------------------------------------------------------- characters

namespace {

// Bit c%32 of word c/32: tab, VT, FF, space and printable ASCII except $, @
// and backquote.
constexpr unsigned is_basic_table[8] = {0x00001a00, 0xffffffef, 0xfffffffe, 0x7ffffffe,
                                        0, 0, 0, 0};

}  // namespace

// The top three bits of c choose the word and the low five the bit: 'A' is 65, so word 2, bit 1,
// which is set, while '@' is 64, bit 0 of the same word, which is clear.
bool is_basic(unsigned char c) { return (is_basic_table[c >> 5] >> (c & 31)) & 1; }

namespace {
// A byte that is a whole character wherever a character starts.
inline bool one_byte_char(unsigned char c) {
  // In a multibyte locale other than UTF-8 only the table decides, so '$', '@' and backquote still
  // go through mbrlen there.
  return locale_mb_cur_max == 1 || (locale_utf8locale && c < 0x80) || is_basic(c);
}
}  // namespace

// For any i inside s the result is at least 1, which the scanning loops here rely on to move
// forward.
std::size_t mb_char_len(std::string_view s, std::size_t i, std::mbstate_t &state) {
  if (i >= s.size()) return 0;
  if (one_byte_char(static_cast<unsigned char>(s[i]))) return 1;
  // After an error mbrlen leaves the state unspecified, and after an incomplete sequence it has
  // taken in the partial bytes. Restoring the copy lets the next character be decoded from a known
  // state.
  std::mbstate_t saved = state;
  std::size_t r = std::mbrlen(s.data() + i, s.size() - i, &state);
  if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2)) {
    state = saved;
    return 1;
  }
  // mbrlen reports 0 for a NUL byte. It counts as one byte here, so that text holding NULs is
  // walked to its end.
  return r == 0 ? 1 : r;
}

std::size_t mb_char_len(std::string_view s, std::size_t i) {
  std::mbstate_t state{};
  return mb_char_len(s, i, state);
}

// ---------------------------------------------------------------- IFS cache

shell_variable *ifs_var = nullptr;
std::string ifs_value = " \t\n";
int ifs_is_set = 0;
int ifs_is_null = 0;
unsigned char ifs_cmap[256] = {};
char ifs_firstc[16] = {' ', 0};
std::size_t ifs_firstc_len = 1;
int expand_no_split_dollar_star = 0;

namespace {

// The default map, so splitting works before the first setifs.
struct ifs_cmap_init {
  // Matches the initial ifs_value, so the map and the string agree until setifs rebuilds both.
  ifs_cmap_init() {
    ifs_cmap[static_cast<unsigned char>(' ')] = 1;
    ifs_cmap[static_cast<unsigned char>('\t')] = 1;
    ifs_cmap[static_cast<unsigned char>('\n')] = 1;
  }
} ifs_cmap_initializer;

bool isifs(unsigned char c) { return ifs_cmap[c] != 0; }

}  // namespace

// All the cached IFS variables are derived here from one value, so they change together. Splitting
// and joining read the cache and not the variable, so a change to IFS has no effect on them until
// this runs.
void setifs(shell_variable *v) {
  ifs_var = v;
  // Both a null v and a variable without a value give the default separators, but only the first
  // leaves ifs_is_set at 0. ifs_is_null needs a variable whose value is really empty.
  const std::string *value = v ? get_variable_value(v) : nullptr;
  ifs_value = value ? *value : std::string(" \t\n");
  ifs_is_set = v != nullptr;
  ifs_is_null = ifs_is_set && ifs_value.empty();

  std::memset(ifs_cmap, 0, sizeof ifs_cmap);
  // The map is by byte, so a multibyte IFS character marks each of its bytes: in UTF-8 an é sets
  // the entries for 0xC3 and 0xA9.
  for (unsigned char c : ifs_value) ifs_cmap[c] = 1;

  int len;
  if (ifs_value.empty()) {
    len = 0;
  } else if (locale_utf8locale && static_cast<unsigned char>(ifs_value[0]) < 0x80) {
    len = 1;
  } else if (locale_mb_cur_max == 1) {
    len = 1;
  } else {
    std::size_t n = ifs_value.size() < 4 ? ifs_value.size() : 4;
    // A null pointer resets the shift state inside mblen, so an earlier call cannot affect the
    // length found next.
    std::mblen(nullptr, 0);
    len = std::mblen(ifs_value.data(), n);
  }
  // A length of 1, an empty value and a failed mblen (-1) all take the else branch, which keeps
  // just the first byte.
  if (len >= 2) {
    std::memcpy(ifs_firstc, ifs_value.data(), static_cast<std::size_t>(len));
    ifs_firstc[len] = '\0';
    ifs_firstc_len = static_cast<std::size_t>(len);
  } else {
    // An empty IFS stores a NUL but still gets length 1 below. Users of ifs_firstc must therefore
    // test ifs_value for emptiness first, or they would join with a NUL byte.
    ifs_firstc[0] = ifs_value.empty() ? '\0' : ifs_value[0];
    ifs_firstc[1] = '\0';
    ifs_firstc_len = 1;
  }
}

const std::string &getifs() { return ifs_value; }

std::string ifs_firstchar(int *lenp) {
  std::string r;
  if (!ifs_value.empty()) r.assign(ifs_firstc, ifs_firstc_len);
  if (lenp) *lenp = static_cast<int>(r.size());
  return r;
}

// ---------------------------------------------------------------- quoting

std::string quote_string(std::string_view s) {
  // An empty text has no character to carry a CTLESC, so CTLNUL stands for it and keeps a quoted
  // empty word distinct from no text.
  if (s.empty()) return std::string(1, CTLNUL);
  // Two bytes for each input byte is the worst case, reached when every character is one byte. A
  // two-byte character needs only three, and the resize at the end trims the rest.
  std::string r(s.size() * 2, '\0');
  char *out = r.data();
  // A hot loop: in a single-byte locale every byte is a character.
  if (locale_mb_cur_max == 1) {
    for (char c : s) {
      *out++ = CTLESC;
      *out++ = c;
    }
    return r;
  }
  const bool utf8 = locale_utf8locale;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The cheap tests are repeated inline to spare a call for common bytes; they give the same
    // length as mb_char_len would.
    std::size_t n = ((utf8 && c < 0x80) || is_basic(c)) ? 1 : mb_char_len(s, i, state);
    *out++ = CTLESC;
    // One CTLESC covers the whole character, so code that removes or skips the quoting by
    // character has to step over the same number of bytes.
    for (std::size_t k = 0; k < n; k++) *out++ = s[i + k];
    i += n;
  }
  r.resize(static_cast<std::size_t>(out - r.data()));
  return r;
}

// Unlike quote_string, this marks only the bytes that later steps could mistake for quoting, or
// for a separator when IFS is empty. The result depends on the IFS cache at the time of the call.
std::string quote_escapes_internal(std::string_view s, int rhs) {
  bool skip_ctlesc = !rhs && ifs_cmap[static_cast<unsigned char>(CTLESC)];
  bool skip_ctlnul = !rhs && ifs_cmap[static_cast<unsigned char>(CTLNUL)];
  bool quote_space = ifs_is_set && ifs_is_null;
  // Nothing to protect (the usual case): the text as it is.
  {
    // This scan goes byte by byte and may hit a byte inside a multibyte character. That only
    // selects the slower loop below, which tests again at character starts.
    bool any = false;
    for (char c : s) {
      if ((c == CTLESC && !skip_ctlesc) || (c == CTLNUL && !skip_ctlnul) ||
          (quote_space && c == ' ')) {
        any = true;
        break;
      }
    }
    if (!any) return std::string(s);
  }
  std::string r;
  r.reserve(s.size() * 2 + 1);
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if ((c == CTLESC && !skip_ctlesc) || (c == CTLNUL && !skip_ctlnul) ||
        (quote_space && c == ' '))
      r += CTLESC;
    std::size_t n = mb_char_len(s, i, state);
    r.append(s.data() + i, n);
    i += n;
  }
  return r;
}

std::string quote_escapes(std::string_view s) { return quote_escapes_internal(s, 0); }

// The 4 is only tested for being nonzero; it turns off the exceptions for an IFS that holds CTLESC
// or CTLNUL.
std::string quote_rhs(std::string_view s) { return quote_escapes_internal(s, 4); }

std::string dequote_escapes(std::string_view s) {
  if (s.find(CTLESC) == std::string_view::npos) return std::string(s);
  // The IFS state must be the same as when the text was quoted, otherwise a CTLESC before a space
  // is left in or wrongly taken out.
  bool quote_space = ifs_is_set && ifs_is_null;
  std::string r;
  r.reserve(s.size() + 1);
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    // A CTLESC before any other character is kept as data. After the skip the protected byte is
    // copied without being examined, so a pair of CTLESC gives one.
    if (s[i] == CTLESC && i + 1 < s.size() &&
        (s[i + 1] == CTLESC || s[i + 1] == CTLNUL || (quote_space && s[i + 1] == ' ')))
      i++;
    std::size_t n = mb_char_len(s, i, state);
    r.append(s.data() + i, n);
    i += n;
  }
  return r;
}

std::string &remove_quoted_escapes(std::string &s) {
  if (s.find(CTLESC) != std::string::npos) s = dequote_escapes(s);
  return s;
}

std::string dequote_string(std::string_view s) {
  if (s.size() == 1 && s[0] == CTLNUL) return std::string();
  if (s.size() == 1 && s[0] == CTLESC) return std::string(s);
  // Without a CTLESC the text is returned as it is, including any CTLNUL in a longer text;
  // remove_quoted_nulls is what drops those.
  if (s.find(CTLESC) == std::string_view::npos) return std::string(s);
  std::string r(s.size(), '\0');
  char *out = r.data();
  const bool single_byte = locale_mb_cur_max == 1;
  const bool utf8 = locale_utf8locale;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    // The character after a CTLESC is copied unexamined, so a quoted CTLESC survives as data. A
    // CTLESC that ends a longer text is dropped.
    if (s[i] == CTLESC) {
      i++;
      if (i >= s.size()) break;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = (single_byte || (utf8 && c < 0x80) || is_basic(c)) ? 1 : mb_char_len(s, i, state);
    for (std::size_t k = 0; k < n; k++) *out++ = s[i + k];
    i += n;
  }
  r.resize(static_cast<std::size_t>(out - r.data()));
  return r;
}

void dequote_word(word_desc *w) {
  if (!w) return;
  // The flag has to be settled before the text is replaced, since afterwards the lone CTLNUL can
  // no longer be seen.
  if (w->word.size() == 1 && w->word[0] == CTLNUL) w->flags &= ~W_HASQUOTEDNULL;
  w->word = dequote_string(w->word);
}

word_list *dequote_list(word_list *l) {
  for (word_list *t = l; t; t = t->next) dequote_word(t->word);
  return l;
}

// Call it once per list: a second pass would quote the CTLESC bytes added by the first, and one
// dequoting would no longer undo it.
word_list *quote_list(word_list *l) {
  for (word_list *t = l; t; t = t->next) {
    // Tested before quoting, because quote_string turns the empty text into a one-byte text.
    if (t->word->word.empty()) t->word->flags |= W_HASQUOTEDNULL;
    t->word->word = quote_string(t->word->word);
    t->word->flags |= W_QUOTED;
  }
  return l;
}

std::string &remove_quoted_nulls(std::string &s) {
  if (s.find(CTLNUL) == std::string::npos) return s;
  // The text is compacted in place. The write index j never passes the read index i, so no unread
  // byte is overwritten.
  std::size_t j = 0;
  for (std::size_t i = 0; i < s.size(); i++) {
    // A CTLESC and the byte it quotes are copied as a pair, so a quoted CTLNUL is kept as data and
    // only bare ones disappear.
    if (s[i] == CTLESC) {
      s[j++] = s[i++];
      if (i >= s.size()) break;
      s[j++] = s[i];
    } else if (s[i] != CTLNUL) {
      s[j++] = s[i];
    }
  }
  s.resize(j);
  return s;
}

void word_list_remove_quoted_nulls(word_list *l) {
  for (word_list *t = l; t; t = t->next) {
    remove_quoted_nulls(t->word->word);
    t->word->flags &= ~W_HASQUOTEDNULL;
  }
}

std::string remove_quoted_ifs(std::string_view s) {
  std::string r;
  r.reserve(s.size() + 1);
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == CTLESC) {
      i++;
      // The CTLESC is put back unless the byte after it is in the current IFS map; one at the very
      // end is kept too.
      if (i >= s.size() || !isifs(static_cast<unsigned char>(s[i]))) r += CTLESC;
      if (i >= s.size()) break;
    }
    std::size_t n = mb_char_len(s, i, state);
    r.append(s.data() + i, n);
    i += n;
  }
  return r;
}

std::string remove_backslashes(std::string_view s) {
  std::string r;
  r.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size(); i++) {
    // The byte after a backslash is taken as it is, so two backslashes give one. A backslash at
    // the end is dropped, where string_quote_removal keeps it.
    if (s[i] == '\\') {
      i++;
      if (i >= s.size()) break;
    }
    r += s[i];
  }
  return r;
}

std::string string_quote_removal(std::string_view s, int quoted) {
  std::string r;
  r.reserve(s.size() + 1);
  bool dquote = false;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\\') {
      i++;
      if (i >= s.size()) {
        r += '\\';
        break;
      }
      char n = s[i];
      // Inside double quotes a backslash is removed only before the characters listed here. So \a
      // stays \a there but becomes a outside, while \$ becomes $ in both.
      if ((dquote || (quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT))) &&
          !(n == '$' || n == '`' || n == '"' || n == '\\' || n == '\n'))
        r += '\\';
      std::size_t len = mb_char_len(s, i, state);
      r.append(s.data() + i, len);
      i += len;
    } else if (c == '\'') {
      // Within double quotes or a here-document a single quote is an ordinary character and stays
      // in the result.
      if (dquote || (quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT))) {
        r += c;
        i++;
      } else {
        i++;
        std::size_t start = i;
        while (i < s.size() && s[i] != '\'') i++;
        r.append(s.data() + start, i - start);
        // An unclosed single quote takes the rest of the text, and there is then no closing quote
        // to step over.
        if (i < s.size()) i++;
      }
    } else if (c == '"') {
      dquote = !dquote;
      i++;
    } else {
      std::size_t len = mb_char_len(s, i, state);
      r.append(s.data() + i, len);
      i += len;
    }
  }
  return r;
}

// ---------------------------------------------------------------- splitting

std::string string_extract_verbatim(std::string_view s, std::size_t slen, std::size_t &i,
                                    std::string_view charlist, int flags) {
  // Callers may limit the scan to a prefix of s; a limit past the end is cut back to the size.
  if (slen > s.size()) slen = s.size();
  if ((flags & SX_NOCTLESC) && charlist == "'") {
    std::size_t j = i;
    std::string r = string_extract_single_quoted(s, j, 0);
    i = j > 0 ? j - 1 : 0;
    return r;
  }
  // With no separators the rest up to slen is one field. i goes to the end of s, which ends the
  // loop in list_string.
  if (charlist.empty()) {
    std::string r(s.substr(i < slen ? i : slen));
    i = s.size();
    return r;
  }
  std::size_t start = i;
  std::mbstate_t state{};
  std::wstring wcharlist;
  bool have_wcharlist = false;
  // Membership of a byte that is a whole character, by table; the table of
  // the last separator list is kept (field splitting asks with the same one
  // for every field).
  static std::string table_for;
  static bool single[256] = {};
  static bool table_valid = false;
  if (!table_valid || charlist != table_for) {
    // Only the entries set for the previous list are cleared, so this must run before table_for
    // takes the new one. The table persists between calls.
    for (unsigned char c : table_for) single[c] = false;
    table_for.assign(charlist);
    for (unsigned char c : table_for) single[c] = true;
    table_valid = true;
  }
  while (i < slen) {
    char c = s[i];
    // A quoted character can't end the field. Both bytes stay in the result, since callers dequote
    // later; a CTLESC as the last byte would carry i past slen, hence the clamp.
    if (!(flags & SX_NOCTLESC) && c == CTLESC) {
      i += 2;
      if (i > slen) i = slen;
      continue;
    }
    // Reached with a CTLESC only when SX_NOCTLESC makes it an ordinary byte. A CTLESC and CTLNUL
    // pair is still kept together unless SX_NOESCCTLNUL is set as well.
    if (!(flags & SX_NOESCCTLNUL) && c == CTLESC && i + 1 < slen && s[i + 1] == CTLNUL) {
      i += 2;
      continue;
    }
    if (one_byte_char(static_cast<unsigned char>(c)) &&
        (static_cast<unsigned char>(c) < 0x80 || locale_mb_cur_max == 1)) {
      if (single[static_cast<unsigned char>(c)]) break;
      i++;
      continue;
    }
    std::size_t n = mb_char_len(s, i, state);
    if (n == 1) {
      if (charlist.size() == 1 ? c == charlist[0]
                               : charlist.find(c) != std::string_view::npos) {
        // A byte inside a multibyte character of charlist must not match.
        bool inside_mb = false;
        if (charlist.size() > 1 && locale_mb_cur_max > 1 &&
            static_cast<unsigned char>(c) >= 0x80) {
          std::size_t k = 0;
          std::mbstate_t cs{};
          // Walks charlist by character to see whether c stands there on its own. In UTF-8 with
          // the list " é", a stray 0xA9 in s equals the second byte of é but is no separator, so
          // the scan goes on.
          inside_mb = true;
          while (k < charlist.size()) {
            std::size_t cn = mb_char_len(charlist, k, cs);
            if (cn == 1 && charlist[k] == c) {
              inside_mb = false;
              break;
            }
            k += cn;
          }
        }
        if (!inside_mb) break;
      }
    } else {
      wchar_t wc;
      std::string one(s.substr(i, n));
      int r = std::mbtowc(&wc, one.c_str(), n);
      if (r > 0) {
        // The wide form of charlist is built once, at the first multibyte character. If charlist
        // can't be converted it stays empty and no wide character matches.
        if (!have_wcharlist) {
          std::string cl(charlist);
          std::size_t wl = std::mbstowcs(nullptr, cl.c_str(), 0);
          if (wl != static_cast<std::size_t>(-1)) {
            wcharlist.resize(wl + 1);
            std::mbstowcs(wcharlist.data(), cl.c_str(), wl + 1);
            wcharlist.resize(wl);
          }
          have_wcharlist = true;
        }
        if (wcharlist.find(wc) != std::wstring::npos) break;
      } else if (charlist.find(c) != std::string_view::npos) {
        break;
      }
    }
    i += n;
  }
  // Characters are measured against all of s, so one that straddles slen can push i beyond it.
  if (i > slen) i = slen;
  return std::string(s.substr(start, i - start));
}

namespace {

// How a list_string call classifies characters.
struct splitter {
  std::string_view seps;
  bool have_seps;
  bool traditional;

  bool issep(unsigned char c) const {
    if (!have_seps || seps.empty()) return false;
    if (seps.size() == 1) return c == static_cast<unsigned char>(seps[0]);
    // With two or more separators the answer comes from the IFS map and not from seps, so such a
    // list has to be the current IFS.
    return ifs_cmap[c] != 0;
  }
  bool sep_ws(unsigned char c) const {
    if (traditional || !have_seps) return c == ' ' || c == '\t' || c == '\n';
    return std::isspace(c) != 0;
  }
};

int extraction_flags_for(std::string_view v) {
  int xflags = 0;
  for (char c : v) {
    if (c == CTLESC) xflags |= SX_NOCTLESC;
    else if (c == CTLNUL) xflags |= SX_NOESCCTLNUL;
  }
  return xflags;
}

// Appends a new word with text and flags after *tail.
void append_word(word_list **&tail, std::string text, int flags) {
  word_desc *w = alloc_word_desc();
  w->word = std::move(text);
  w->flags = flags;
  *tail = make_word_list(w, nullptr);
  tail = &(*tail)->next;
}

// The same for text in place: appended to the record's empty string (one
// copy; a given-back record keeps its buffer for it).
void append_word(word_list **&tail, std::string_view text) {
  word_desc *w = alloc_word_desc();
  w->word.append(text);
  w->flags = 0;
  *tail = make_word_list(w, nullptr);
  tail = &(*tail)->next;
}

}  // namespace

namespace {

// Text whose bytes field splitting can take one at a time: no quoting
// bytes, and every byte a whole character.
bool bytewise_split_text(std::string_view s) {
  if (std::memchr(s.data(), CTLESC, s.size()) || std::memchr(s.data(), CTLNUL, s.size()))
    return false;
  if (locale_mb_cur_max == 1) return true;
  // Other multibyte encodings can use ASCII values as later bytes of a character, so bytes can't
  // be judged one at a time there.
  if (!locale_utf8locale) return false;
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

word_list *list_string(std::string_view s, std::optional<std::string_view> separators,
                       int quoted) {
  if (s.empty()) return nullptr;
  splitter sp{separators ? *separators : std::string_view(), separators.has_value(),
              separators && *separators == " \t\n"};
  // Unquoted text split by the default IFS with nothing quoted in it (the
  // common `set -- $list`): the fields are the runs of other bytes.
  if (!quoted && sp.traditional && ifs_value == " \t\n" && bytewise_split_text(s)) {
    static const auto default_seps = [] {
      std::array<bool, 256> t{};
      t[' '] = t['\t'] = t['\n'] = true;
      return t;
    }();
    auto sep = [](char c) { return default_seps[static_cast<unsigned char>(c)]; };
    word_list *result = nullptr;
    word_list **tail = &result;
    std::size_t n = s.size();
    for (std::size_t i = 0;;) {
      while (i < n && sep(s[i])) i++;
      if (i >= n) break;
      std::size_t j = i + 1;
      while (j < n && !sep(s[j])) j++;
      append_word(tail, s.substr(i, j - i));
      i = j;
    }
    return result;
  }
  int xflags = extraction_flags_for(ifs_value);
  std::size_t slen = s.size();
  std::size_t i = 0;
  std::mbstate_t state{};

  if (!quoted && separators && !separators->empty()) {
    // Leading IFS whitespace makes no empty field. Text made only of it yields no words at all.
    while (i < slen && sp.issep(static_cast<unsigned char>(s[i])) &&
           std::isspace(static_cast<unsigned char>(s[i])))
      i++;
    if (i >= slen) return nullptr;
  }

  word_list *result = nullptr;
  word_list **tail = &result;
  const std::string_view charlist = sp.have_seps ? sp.seps : std::string_view();
  while (i < slen) {
    std::string field = string_extract_verbatim(s, slen, i, charlist, xflags);
    // A field that is just CTLNUL is a quoted empty string. It stays as a word with
    // W_HASQUOTEDNULL, where an unquoted empty one could vanish.
    if (field.size() == 1 && field[0] == CTLNUL) {
      append_word(tail, std::move(field), W_QUOTED | W_HASQUOTEDNULL);
    } else if (!field.empty()) {
      remove_quoted_nulls(field);
      int flags = 0;
      if (quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT)) flags |= W_QUOTED;
      // The field held nothing but several CTLNULs. The flag lets word_list_split tell this word
      // from one that was empty without quotes.
      if (field.empty()) flags |= W_SAWQUOTEDNULL;
      append_word(tail, std::move(field), flags);
    } else if (!sp.traditional && !(i < slen && std::isspace(static_cast<unsigned char>(s[i])))) {
      append_word(tail, std::string(1, CTLNUL), W_QUOTED | W_HASQUOTEDNULL);
    }

    // Recorded before i moves past the separator, because the test below needs to know what kind
    // it was.
    bool was_sep_ws = i < slen && sp.sep_ws(static_cast<unsigned char>(s[i]));
    if (i < slen) i += mb_char_len(s, i, state);
    while (i < slen && sp.sep_ws(static_cast<unsigned char>(s[i])) &&
           sp.issep(static_cast<unsigned char>(s[i])))
      i++;
    // Whitespace around one other separator belongs to the same delimiter. With IFS " :" the text
    // "a : b" passes the space, then the colon here, then the next space, and gives a and b with
    // no empty field between.
    if (i < slen && was_sep_ws && sp.issep(static_cast<unsigned char>(s[i])) &&
        !sp.sep_ws(static_cast<unsigned char>(s[i]))) {
      i += mb_char_len(s, i, state);
      while (i < slen && sp.sep_ws(static_cast<unsigned char>(s[i])) &&
             isifs(static_cast<unsigned char>(s[i])))
        i++;
    }
  }
  return result;
}

word_list *word_split(word_desc *w, std::optional<std::string_view> ifs) {
  if (!w) return nullptr;
  std::optional<std::string_view> xifs =
      ((w->flags & W_QUOTED) || !ifs) ? std::optional<std::string_view>("") : ifs;
  return list_string(w->word, xifs, w->flags & W_QUOTED);
}

word_list *word_list_split(word_list *l) {
  word_list *result = nullptr;
  word_list **tail = &result;
  for (word_list *t = l; t; t = t->next) {
    word_list *fields = word_split(t->word, std::string_view(ifs_value));
    // Splitting returns null for an empty text. A word that held quoted nulls must still count as
    // an argument, so an empty word takes its place.
    if (!fields && (t->word->flags & W_SAWQUOTEDNULL)) {
      fields = make_word_list(alloc_word_desc(), nullptr);
    }
    // The array reference mark is carried over only for the last word of l, and only when
    // splitting left it as a single field with the same text.
    if (!t->next && fields && !fields->next && (t->word->flags & W_ARRAYREF) &&
        fields->word->word == t->word->word)
      fields->word->flags |= W_ARRAYREF;
    *tail = fields;
    while (*tail) tail = &(*tail)->next;
  }
  return result;
}

std::optional<std::string> get_word_from_string(std::string_view &p,
                                                std::optional<std::string_view> separators,
                                                std::size_t *end) {
  if (p.empty()) return std::nullopt;
  bool traditional = !separators || *separators == " \t\n";
  // The map is built from the caller's separators, so this works with a list that differs from the
  // cached IFS.
  unsigned char map[256] = {};
  std::string_view seps = separators ? *separators : std::string_view(" \t\n");
  for (unsigned char c : seps) map[c] = 1;
  int xflags = extraction_flags_for(seps);
  auto is_ws = [&](unsigned char c) {
    return traditional ? (c == ' ' || c == '\t' || c == '\n') : std::isspace(c) != 0;
  };
  auto is_spctabnl = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; };

  std::size_t i = 0;
  while (i < p.size() && map[static_cast<unsigned char>(p[i])] &&
         is_ws(static_cast<unsigned char>(p[i])))
    i++;
  // Only separator whitespace was left, so p is emptied and no field is reported. A leading
  // separator of another kind gives an empty field instead: ":b" split at ":" returns "" and
  // leaves b.
  if (i >= p.size()) {
    if (end) *end = p.size();
    p = p.substr(p.size());
    return std::nullopt;
  }
  std::string field = string_extract_verbatim(p, p.size(), i, seps, xflags);
  // Taken before the separators are consumed. With separators " :" and p "a : b", the field is a,
  // *end is 1 and p is left as b.
  if (end) *end = i;
  std::mbstate_t state{};
  bool was_ws = i < p.size() && is_ws(static_cast<unsigned char>(p[i]));
  if (i < p.size()) i += mb_char_len(p, i, state);
  while (i < p.size() && is_spctabnl(static_cast<unsigned char>(p[i])) &&
         map[static_cast<unsigned char>(p[i])])
    i++;
  if (i < p.size() && was_ws && map[static_cast<unsigned char>(p[i])] &&
      !is_ws(static_cast<unsigned char>(p[i]))) {
    i++;
    while (i < p.size() && is_ws(static_cast<unsigned char>(p[i])) &&
           map[static_cast<unsigned char>(p[i])])
      i++;
  }
  p = p.substr(i);
  return field;
}

void strip_trailing_ifs_whitespace(std::string &s, std::string_view, int saw_escape) {
  if (s.empty()) return;
  auto spctabnl = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::size_t n = s.size();
  // n is one past the last kept byte; the first byte is never dropped.
  while (n > 1) {
    unsigned char c = static_cast<unsigned char>(s[n - 1]);
    if (spctabnl(c) && isifs(c)) {
      n--;
    } else if (saw_escape && c == static_cast<unsigned char>(CTLESC) && n < s.size() &&
               spctabnl(static_cast<unsigned char>(s[n]))) {
      n--;
    } else {
      break;
    }
  }
  s.resize(n);
}

// ---------------------------------------------------------------- joining

std::optional<std::string> string_list_internal(const word_list *l, std::string_view sep) {
  if (!l) return std::nullopt;
  // A single word is returned as a copy, and sep plays no part.
  if (!l->next) return l->word->word;
  std::size_t total = 0;
  for (const word_list *t = l; t; t = t->next) total += t->word->word.size() + sep.size();
  std::string r;
  r.reserve(total);
  for (const word_list *t = l; t; t = t->next) {
    if (t != l) r.append(sep);
    r.append(t->word->word);
  }
  return r;
}

std::optional<std::string> string_list(const word_list *l) { return string_list_internal(l, " "); }

std::optional<std::string> string_list_dollar_star(const word_list *l) {
  // The emptiness test is needed because ifs_firstc_len is 1 even for an empty IFS.
  std::string_view sep = ifs_value.empty() ? std::string_view()
                                           : std::string_view(ifs_firstc, ifs_firstc_len);
  return string_list_internal(l, sep);
}

std::optional<std::string> string_list_dollar_at(word_list *l, int quoted, int pflags) {
  std::string_view sep;
  // An empty IFS still gives a space here, where string_list_dollar_star joins with nothing; the
  // separate parameters remain distinguishable.
  if ((pflags & PF_ASSIGNRHS) || !ifs_is_set || ifs_value.empty())
    sep = " ";
  else
    sep = std::string_view(ifs_firstc, ifs_firstc_len);
  // Quoting comes before the join, so the separators added between the words carry no CTLESC and
  // can still be told from the same characters inside a word.
  if (quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT | Q_PATQUOTE)) {
    quote_list(l);
  } else {
    for (word_list *t = l; t; t = t->next) t->word->word = quote_escapes(t->word->word);
  }
  return string_list_internal(l, sep);
}

std::optional<std::string> string_list_pos_params(int c, word_list *l, int quoted, int pflags) {
  if (c == '*') {
    if (quoted & Q_DOUBLE_QUOTES) {
      quote_list(l);
      // quote_list turned empty parameters into CTLNUL. Removing those leaves them as empty text,
      // so they add only their separator to the joined string.
      word_list_remove_quoted_nulls(l);
      return string_list_dollar_star(l);
    }
    if (quoted & Q_HERE_DOCUMENT) {
      quote_list(l);
      word_list_remove_quoted_nulls(l);
      return string_list(l);
    }
    // In these cases expand_no_split_dollar_star decides. With an empty IFS and the words a and b,
    // the first join gives ab and the second, which also quotes escapes, gives "a b".
    if (quoted == 0 && (ifs_is_null || (pflags & PF_ASSIGNRHS)))
      return expand_no_split_dollar_star ? string_list_dollar_star(l)
                                         : string_list_dollar_at(l, 0, 0);
    return string_list_dollar_star(l);
  }
  if (c == '@') {
    if (quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT)) return string_list_dollar_at(l, quoted, 0);
    if (quoted == 0 && ifs_is_null) return string_list_dollar_at(l, 0, 0);
    // pflags is passed on because PF_ASSIGNRHS forces a space as the separator whatever IFS holds.
    // The call above can pass 0, since an empty IFS already leads to a space.
    if (quoted == 0 && (pflags & PF_ASSIGNRHS)) return string_list_dollar_at(l, 0, pflags);
    return string_list_dollar_star(l);
  }
  if (quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT)) return string_list(quote_list(l));
  return string_list(l);
}
