// Quoting for reuse, backslash-escape decoding, case modification and code
// points to the locale's bytes.
#include "core/support/quote.h"

#include <iconv.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "core/lexer.h"
#include "core/locale.h"
#include "core/quoting_bytes.h"
#include "expand/glob/strmatch.h"
#include "expand/quote.h"

namespace {

// The length of the character at s[i] (at least 1 before the end).
std::size_t char_len(std::string_view s, std::size_t i, std::mbstate_t &state) {
  // Past the end the answer is 0; before it a length of 0 from mb_char_len is raised to 1, so that
  // loops adding the result to their index move on.
  if (i >= s.size()) return 0;
  std::size_t n = mb_char_len(s, i, state);
  return n == 0 ? 1 : n;
}

bool is_octal(unsigned char c) { return c >= '0' && c <= '7'; }

int hexval(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes three digits even for small values, so a digit that follows in the text is not read as
// part of the escape. Byte 1 becomes \001 and byte 0xe9 becomes \351.
void append_octal(std::string &r, unsigned char c) {
  r += '\\';
  r += static_cast<char>('0' + ((c >> 6) & 07));
  r += static_cast<char>('0' + ((c >> 3) & 07));
  r += static_cast<char>('0' + (c & 07));
}

}  // namespace

// Tab, newline, space and ! " $ & ' ( ) * , ; < > ? [ ] \ ^ ` { } |.
const unsigned char bstab[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0,  // 0x00: TAB NL
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0,  // 0x20: SPACE ! " $ & ' ( ) * ,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1,  // 0x30: ; < > ?
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0,  // 0x50: [ \ ] ^
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x60: `
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0,  // 0x70: { | }
};

// ---------------------------------------------------------------- quoting for reuse

std::string sh_single_quote(std::string_view s) {
  // A lone quote is shorter with a backslash than by the general rule, which would give ''\'''.
  if (s == "'") return "\\'";
  std::string r = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the quoted part is closed, an escaped quote
    // is added and a new part is opened: it's becomes 'it'\''s'.
    if (c == '\'')
      r += "'\\''";
    else
      r += c;
  }
  r += '\'';
  return r;
}

std::string sh_double_quote(std::string_view s) {
  std::string r = "\"";
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = char_len(s, i, state);
    // Only single-byte characters are compared with the four that stay special inside double
    // quotes. In encodings such as Shift_JIS a later byte of a character can equal a backslash,
    // and escaping it would break the character.
    if (n == 1) {
      char c = s[i];
      if (c == '"' || c == '$' || c == '\\' || c == '`') r += '\\';
      r += c;
    } else {
      r.append(s.substr(i, n));
    }
    i += n;
  }
  r += '"';
  return r;
}

std::string sh_mkdoublequoted(std::string_view s, int flags) {
  std::string r = "\"";
  // With flags 0 the text is only wrapped. Otherwise double quotes inside it are escaped, but $, `
  // and backslashes are left alone, unlike in sh_double_quote.
  if (flags == 0) {
    r.append(s);
  } else {
    std::mbstate_t state{};
    for (std::size_t i = 0; i < s.size();) {
      std::size_t n = char_len(s, i, state);
      if (n == 1 && s[i] == '"') r += '\\';
      r.append(s.substr(i, n));
      i += n;
    }
  }
  r += '"';
  return r;
}

std::string sh_un_double_quote(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    // A backslash is removed only before a character it can escape inside double quotes: a\$b\c
    // becomes a$b\c. One at the very end has nothing to escape and stays.
    if (c == '\\' && i + 1 < s.size() && std::strchr("\"$\\`\n", s[i + 1])) {
      r += s[++i];
      continue;
    }
    r += c;
  }
  return r;
}

std::string sh_backslash_quote(std::string_view s, const unsigned char *table, int flags) {
  // A caller's table replaces bstab entirely. It is indexed only with bytes below 0x80, and an
  // entry must be exactly 1 to ask for a backslash.
  const unsigned char *backslash_table = table ? table : bstab;
  std::string r;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = char_len(s, i, state);
    if (n > 1) {
      r.append(s.substr(i, n));
      i += n;
      continue;
    }
    unsigned char c = s[i];
    // Some characters are special only by position: # starts a comment at the front of a word, and
    // ~ is expanded there or after : or =. So "#a#" becomes "\#a#", and with BSQ_TILDE "x=~"
    // becomes "x=\~".
    if ((c < 0x80 && backslash_table[c] == 1) || (c == '#' && i == 0) ||
        ((flags & BSQ_TILDE) && c == '~' && (i == 0 || s[i - 1] == ':' || s[i - 1] == '=')) ||
        ((flags & BSQ_BLANKS) && shellblank(c)))
      r += '\\';
    r += static_cast<char>(c);
    i++;
  }
  return r;
}

std::string sh_backslash_quote_for_double_quotes(std::string_view s) {
  std::string r;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = char_len(s, i, state);
    if (n > 1) {
      r.append(s.substr(i, n));
      i += n;
      continue;
    }
    char c = s[i++];
    // The four characters special in double quotes get a backslash. The shell's own quoting bytes
    // get CTLESC in front instead, which marks them as data.
    if (c == '"' || c == '$' || c == '\\' || c == '`')
      r += '\\';
    else if (c == CTLESC || c == CTLNUL)
      r += CTLESC;
    r += c;
  }
  return r;
}

std::string sh_quote_reusable(std::string_view s, int flags) {
  // The order matters. An empty word must be written as '' or it would vanish when read back, and
  // text with unprintable characters needs $'...' before either plain style is considered.
  if (s.empty()) return "''";
  if (ansic_shouldquote(s)) return ansic_quote(s);
  if (flags) return sh_backslash_quote(s, nullptr, BSQ_TILDE);
  return sh_single_quote(s);
}

int sh_contains_shell_metas(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i++) {
    unsigned char c = s[i];
    // bstab marks the comma for quoting, but a comma alone does not make a word special here, so
    // it is skipped before the table is consulted.
    if (c == ',') continue;
    if (c < 0x80 && bstab[c]) return 1;
    if (c == '#' && i == 0) return 1;
    if (c == '~' && (i == 0 || s[i - 1] == '=' || s[i - 1] == ':')) return 1;
  }
  return 0;
}

int sh_contains_quotes(std::string_view s) {
  return s.find_first_of("\"'\\") != std::string_view::npos ? 1 : 0;
}

// ---------------------------------------------------------------- $'...' and echo -e

std::string ansicstr(std::string_view s, int flags, int *saw_c) {
  std::string r;
  if (s.empty()) return r;
  // Scans character by character so that a backslash byte inside a multibyte character does not
  // start an escape. Text outside escapes is copied without CTLESC protection; put adds that for
  // decoded bytes only.
  std::mbstate_t state{};
  // A decoded byte; with $'...' rules the quoting bytes are protected.
  auto put = [&](int v) {
    char c = static_cast<char>(v & 0xff);
    if ((flags & ANSIC_DOLLAR) && (c == CTLESC || c == CTLNUL)) r += CTLESC;
    r += c;
  };
  std::size_t i = 0, len = s.size();
  while (i < len) {
    std::size_t n = char_len(s, i, state);
    // A backslash at the very end has nothing after it to decode, so it is copied as it is.
    if (n > 1 || s[i] != '\\' || i + 1 >= len) {
      r.append(s.substr(i, n));
      i += n;
      continue;
    }
    i++;  // past the backslash
    unsigned char c = s[i++];
    switch (c) {
      case 'a': put('\a'); break;
      case 'b': put('\b'); break;
      case 'e':
      case 'E': put('\033'); break;
      case 'f': put('\f'); break;
      case 'n': put('\n'); break;
      case 'r': put('\r'); break;
      case 't': put('\t'); break;
      case 'v': put('\v'); break;
      case '\\': r += '\\'; break;
      case '\'':
      case '"':
      case '?':
        // The echo rules do not treat these three as escapes, so the backslash is kept.
        if (flags & ANSIC_ECHO) r += '\\';
        r += static_cast<char>(c);
        break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        // With the echo rules an octal escape must begin with \0, so \1 to \7 are copied
        // unchanged.
        if ((flags & ANSIC_ECHO) && c != '0') {
          r += '\\';
          r += static_cast<char>(c);
          break;
        }
        // Counts the digits still allowed after the first: three after echo's \0, otherwise two.
        // Both \101 and echo's \0101 end at 65, the letter A. Values over 255 lose their high bits
        // in put.
        int temp = (c == '0') ? ((flags & ANSIC_ECHO) ? 3 : 2) : 2;
        int v = c - '0';
        for (; temp-- > 0 && i < len && is_octal(s[i]); i++) v = v * 8 + (s[i] - '0');
        put(v);
        break;
      }
      case 'x': {
        int v = 0, ndig = 0;
        if ((flags & ANSIC_DOLLAR) && i < len && s[i] == '{') {
          i++;
          // Takes as many digits as there are. The mask keeps v from overflowing, and put then
          // uses only the low byte: \x{141} gives 0x41, an A. A missing closing brace is accepted.
          for (; i < len && hexval(s[i]) >= 0; i++, ndig++) v = (v * 16 + hexval(s[i])) & 0xffff;
          if (i < len && s[i] == '}') i++;
          put(v);
          break;
        }
        // Without braces at most two digits are read, so \x414 gives an A followed by the
        // character 4. With no digit the text \x is kept.
        for (; ndig < 2 && i < len && hexval(s[i]) >= 0; i++, ndig++) v = v * 16 + hexval(s[i]);
        if (ndig == 0) {
          r += "\\x";
          break;
        }
        put(v);
        break;
      }
      case 'u':
      case 'U': {
        int maxdig = (c == 'u') ? 4 : 8;
        // Eight hex digits fill 32 bits exactly, so v is unsigned and cannot overflow.
        std::uint32_t v = 0;
        int ndig = 0;
        for (; ndig < maxdig && i < len && hexval(s[i]) >= 0; i++, ndig++) v = v * 16 + hexval(s[i]);
        if (ndig == 0) {
          r += '\\';
          r += static_cast<char>(c);
          break;
        }
        // ASCII is the same in UTF-8, and going through put also protects the quoting bytes among
        // these values. Larger code points are converted to the locale's character set.
        if (v < 0x80)
          put(static_cast<int>(v));
        else
          r += u32cconv(v);
        break;
      }
      case 'c':
        // With saw_c given, \c ends the output: the caller gets what was decoded up to here and
        // learns from the flag that the rest was dropped.
        if (saw_c) {
          *saw_c = 1;
          return r;
        }
        // Otherwise \c and a character make a control character by keeping the low five bits: \ca
        // and \cA give 1, and \c? is special as DEL. With the echo rules, or at the end of the
        // text, \c is handled as unrecognised.
        if ((flags & ANSIC_ECHO) == 0 && i < len) {
          unsigned char x = s[i++];
          if (x == '?') {
            put(0x7f);
            break;
          }
          // In $'...' a backslash is itself written as two, so both are consumed for the one
          // control character 0x1c.
          if ((flags & ANSIC_DOLLAR) && x == '\\' && i < len && s[i] == '\\') i++;
          put(std::toupper(x) & 0x1f);
          break;
        }
        [[fallthrough]];
      default: {
        // Unrecognised: the character (a whole multibyte one) with or
        // without its backslash.
        std::size_t start = i - 1;
        // Measured again from the character after the backslash, since only its first byte was
        // read above; stepping by one byte could split it.
        std::size_t cn = char_len(s, start, state);
        if ((flags & ANSIC_DROPBS) == 0) r += '\\';
        r.append(s.substr(start, cn));
        i = start + cn;
        break;
      }
    }
  }
  return r;
}

std::string ansiexpand(std::string_view s, std::size_t start, std::size_t end) {
  // The range excludes end, and substr clips an end past the string. The tests come first because
  // a start past the end would make substr throw.
  if (start >= end || start >= s.size()) return std::string();
  return ansicstr(s.substr(start, end - start), ANSIC_DOLLAR, nullptr);
}

std::string ansic_quote(std::string_view s) {
  // Returns nothing at all for empty text, not a pair of quotes; sh_quote_reusable deals with the
  // empty word before it calls this.
  if (s.empty()) return std::string();
  std::string r = "$'";
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    const char *esc = nullptr;
    switch (c) {
      case '\033': esc = "\\E"; break;
      case '\a': esc = "\\a"; break;
      case '\b': esc = "\\b"; break;
      case '\t': esc = "\\t"; break;
      case '\n': esc = "\\n"; break;
      case '\v': esc = "\\v"; break;
      case '\f': esc = "\\f"; break;
      case '\r': esc = "\\r"; break;
      case '\'': esc = "\\'"; break;
      case '\\': esc = "\\\\"; break;
      default: break;
    }
    // Escapes with a letter of their own are settled first, then the basic character set byte by
    // byte, and what remains is decoded as multibyte text.
    if (esc) {
      r += esc;
      i++;
      continue;
    }
    if (is_basic(c)) {
      if (std::isprint(c))
        r += static_cast<char>(c);
      else
        append_octal(r, c);
      i++;
      continue;
    }
    wchar_t wc;
    // Decoding works on a copy of the state, which is stored back only on success, so a bad
    // sequence does not disturb the decoding of what follows.
    std::mbstate_t ps = state;
    std::size_t n = std::mbrtowc(&wc, s.data() + i, std::min<std::size_t>(4, s.size() - i), &ps);
    // On failure only one byte is written in octal and the scan moves on by one, so the remaining
    // bytes are looked at afresh and none is lost.
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0 || !std::iswprint(wc)) {
      append_octal(r, c);
      i++;
      continue;
    }
    state = ps;
    r.append(s.substr(i, n));
    i += n;
  }
  r += '\'';
  return r;
}

int ansic_shouldquote(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i++) {
    unsigned char c = s[i];
    // The first loop can judge basic characters by byte. At the first other byte the decoding loop
    // takes over for the whole rest of the text, so its 0 is the final answer.
    if (!is_basic(c)) {
      // From the first character outside the basic set on: every character
      // must decode and be printable.
      std::mbstate_t state{};
      std::size_t j = i;
      while (j < s.size()) {
        wchar_t wc;
        std::size_t n = std::mbrtowc(&wc, s.data() + j, s.size() - j, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return 1;
        if (n == 0) return 1;  // an embedded NUL cannot be written literally
        if (!std::iswprint(wc)) return 1;
        j += n;
      }
      return 0;
    }
    if (!std::isprint(c)) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- case modification

std::string sh_modcase(std::string_view s, const std::string *pattern, int mode) {
  std::string r;
  if (s.empty()) return r;
  // mode holds one operation with CASE_USEWORDS as an extra bit, so the two are separated before
  // the switch compares op.
  int usewords = mode & CASE_USEWORDS;
  int op = mode & ~CASE_USEWORDS;
  bool in_word = false;
  std::mbstate_t state{};

  for (std::size_t i = 0; i < s.size();) {
    wchar_t wc = 0;
    std::mbstate_t ps = state;
    std::size_t n = std::mbrtowc(&wc, s.data() + i, s.size() - i, &ps);
    bool decoded = !(n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0);
    // A byte that cannot be decoded is treated as a character of one byte, and the conversion
    // state is left as it was before the attempt.
    if (decoded)
      state = ps;
    else
      n = 1, wc = static_cast<unsigned char>(s[i]);
    std::string_view ch = s.substr(i, n);

    if (!std::iswalnum(static_cast<wint_t>(wc))) {
      // Characters outside words are copied and end the current word.
      in_word = false;
      r.append(ch);
      i += n;
      continue;
    }
    // The pattern is matched against this single character. One that does not match is copied, yet
    // it still counts as part of the word, so the letter after it is not taken for the word's
    // first.
    if (pattern && strmatch(*pattern, ch, FNM_EXTMATCH) != 0) {
      r.append(ch);
      in_word = true;
      i += n;
      continue;
    }

    enum { keep, upper, lower, toggle } action = keep;
    // Without CASE_USEWORDS only the very first character of the string is first. Capitalising
    // "foo bar" gives "Foo bar", and with the flag "Foo Bar".
    bool first = usewords ? !in_word : (i == 0);
    switch (op) {
      case CASE_CAPITALIZE: action = first ? upper : lower; in_word = true; break;
      case CASE_UNCAP: action = first ? lower : upper; in_word = true; break;
      case CASE_UPFIRST: action = first ? upper : keep; in_word = true; break;
      case CASE_LOWFIRST: action = first ? lower : keep; in_word = true; break;
      // Goes by in_word rather than first, so the start of each word is toggled with or without
      // CASE_USEWORDS.
      case CASE_TOGGLE: action = !in_word ? toggle : keep; in_word = true; break;
      case CASE_LOWER: action = lower; break;
      case CASE_UPPER: action = upper; break;
      case CASE_TOGGLEALL: action = toggle; break;
      default: break;
    }

    if (action == keep) {
      r.append(ch);
    } else if (decoded) {
      wint_t w = static_cast<wint_t>(wc), nw = w;
      if (action == upper || (action == toggle && std::iswlower(w)))
        nw = std::towupper(w);
      else if (action == lower || (action == toggle && std::iswupper(w)))
        nw = std::towlower(w);
      // Changing case can change the number of bytes, so the result is encoded anew; one in the
      // basic set is a single byte and needs no conversion.
      if (nw < 256 && is_basic(static_cast<unsigned char>(nw))) {
        r += static_cast<char>(nw);
      } else {
        char buf[MB_LEN_MAX];
        std::mbstate_t ws{};
        std::size_t m = std::wcrtomb(buf, static_cast<wchar_t>(nw), &ws);
        // If the locale cannot encode the changed character, the original is kept.
        if (m == static_cast<std::size_t>(-1))
          r.append(ch);
        else
          r.append(buf, m);
      }
    } else {
      // An undecodable byte is changed with the single-byte functions, since there is no wide
      // character to work on.
      unsigned char b = s[i];
      if (action == upper || (action == toggle && std::islower(b)))
        b = static_cast<unsigned char>(std::toupper(b));
      else if (action == lower || (action == toggle && std::isupper(b)))
        b = static_cast<unsigned char>(std::tolower(b));
      r += static_cast<char>(b);
    }
    i += n;
  }
  return r;
}

// ---------------------------------------------------------------- code points

namespace {

// The converter u32cconv keeps between calls. A cd of -1, iconv's own error value, means that none
// is open; while utf8 is set none is needed.
struct u32_converter {
  bool initialized = false;
  bool utf8 = false;
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::string charset;
};
u32_converter u32;

}  // namespace

// Has to run after a change of locale, or u32cconv would go on converting to the former character
// set. Storing -1 after the close keeps a second reset from closing the same descriptor twice.
void u32reset() {
  if (u32.initialized && u32.cd != reinterpret_cast<iconv_t>(-1)) iconv_close(u32.cd);
  u32.cd = reinterpret_cast<iconv_t>(-1);
  u32.initialized = false;
  u32.utf8 = false;
}

std::string u32toutf8(std::uint32_t c) {
  std::string r;
  // Adds one continuation byte with six bits of c, so each branch writes its lead byte and then
  // the shifts from high to low. 0x20ac gives e2, 82, ac.
  auto cont = [&](int shift) { r += static_cast<char>(0x80 | ((c >> shift) & 0x3f)); };
  if (c < 0x80) {
    r += static_cast<char>(c);
  } else if (c < 0x800) {
    r += static_cast<char>(0xc0 | (c >> 6));
    cont(0);
  } else if (c <= 0xffff) {
    r += static_cast<char>(0xe0 | (c >> 12));
    cont(6), cont(0);
  } else if (c <= 0x1fffff) {
    r += static_cast<char>(0xf0 | (c >> 18));
    cont(12), cont(6), cont(0);
  } else if (c <= 0x3ffffff) {
    // Five- and six-byte forms cover values up to 0x7fffffff, beyond the Unicode range. Above that
    // nothing is added and the result is empty.
    r += static_cast<char>(0xf8 | (c >> 24));
    cont(18), cont(12), cont(6), cont(0);
  } else if (c <= 0x7fffffff) {
    r += static_cast<char>(0xfc | (c >> 30));
    cont(24), cont(18), cont(12), cont(6), cont(0);
  }
  return r;
}

int u32toutf16(std::uint32_t c, std::uint16_t units[3]) {
  int n = 0;
  // Surrogates and values above 0x10ffff fit neither branch, so only the terminator is stored and
  // 0 is returned. The array needs three places: two for a pair and one for the terminator.
  if (c < 0xd800 || (c >= 0xe000 && c <= 0xffff)) {
    units[n++] = static_cast<std::uint16_t>(c);
  } else if (c >= 0x10000 && c <= 0x10ffff) {
    // Subtracting 0x10000 does not touch the low ten bits, so the second unit can use c directly.
    // 0x1f600 gives 0xd83d and 0xde00.
    units[n++] = static_cast<std::uint16_t>(0xd800 + ((c - 0x10000) >> 10));
    units[n++] = static_cast<std::uint16_t>(0xdc00 | (c & 0x3ff));
  }
  units[n] = 0;
  return n;
}

std::string u32tochar(std::uint32_t c) {
  std::string r;
  // Stores the value with its high byte first, in one, two or four bytes: 0x20ac gives 20, ac. No
  // character set is involved.
  if (c <= 0xff) {
    r += static_cast<char>(c);
  } else if (c <= 0xffff) {
    r += static_cast<char>(c >> 8);
    r += static_cast<char>(c & 0xff);
  } else {
    for (int shift = 24; shift >= 0; shift -= 8) r += static_cast<char>((c >> shift) & 0xff);
  }
  return r;
}

std::string u32tocesc(std::uint32_t c) {
  char buf[16];
  // Four digits are enough up to 0xffff, and longer values take the eight-digit form, so ansicstr
  // can read either back. The longest text is ten characters and its terminator, which fits buf.
  if (c <= 0xffff)
    std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
  else
    std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(c));
  return buf;
}

std::string u32cconv(std::uint32_t c) {
  // The setup is done at the first call and kept until u32reset, since opening a converter for
  // each character would be costly.
  if (!u32.initialized) {
    u32.utf8 = locale_utf8locale != 0;
    if (!u32.utf8) {
      std::string ctype = get_locale_var("LC_CTYPE");
      std::string cs;
      if (!ctype.empty()) {
        // Takes the character set from the locale name: "de_DE.ISO-8859-1@euro" gives
        // "ISO-8859-1". A name without a dot is tried whole, and if iconv does not know it, ASCII
        // is used.
        std::size_t dot = ctype.rfind('.');
        cs = (dot == std::string::npos) ? ctype : ctype.substr(dot + 1);
        cs = cs.substr(0, 39);
        std::size_t at = cs.find('@');
        if (at != std::string::npos) cs.erase(at);
      }
      if (cs.empty()) cs = "ASCII";
      u32.charset = cs;
      u32.cd = iconv_open(cs.c_str(), "UTF-8");
      if (u32.cd == reinterpret_cast<iconv_t>(-1)) u32.cd = iconv_open("ASCII", "UTF-8");
    }
    u32.initialized = true;
  }

  std::string utf8 = u32toutf8(c);
  // With no converter even for ASCII, the UTF-8 bytes are returned as they are.
  if (u32.utf8 || u32.cd == reinterpret_cast<iconv_t>(-1)) return utf8;

  // Puts the converter back into its initial state, since an earlier character or a failed
  // conversion may have left it in the middle of a sequence.
  iconv(u32.cd, nullptr, nullptr, nullptr, nullptr);
  char obuf[25];
  char *in = utf8.data();
  std::size_t inleft = utf8.size();
  char *out = obuf;
  std::size_t outleft = sizeof obuf;
  if (iconv(u32.cd, &in, &inleft, &out, &outleft) == static_cast<std::size_t>(-1)) return u32tocesc(c);
  return std::string(obuf, static_cast<std::size_t>(out - obuf));
}
