// The printf builtin.
//
// The format is scanned here, one conversion at a time.  A numeric
// conversion is handed to the C library only after it has been rebuilt from
// pieces this scanner checked (flags, width, precision, our own length
// modifier, the conversion letter), so user text never reaches snprintf as a
// format, and %n is done here.
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/getopt.h"
#include "core/general.h"
#include "core/shell.h"
#include "core/support/quote.h"
#include "exec/sig.h"
#include "expand/arrayfunc.h"
#include "expand/specialvars.h"
#include "expand/variables.h"

// Expands a format over a list of words and sends the bytes to standard output or, with -v, into a
// buffer that is assigned to a variable at the end. printf_builtin resets the shared state, parses
// the option and repeats printf_pass while words remain and the last pass consumed some. Within a
// pass the getters advance garglist from left to right, so a '*' width is fetched before a '*'
// precision, and both before the value. The output helpers pick the destination from vflag and
// keep tw current. Once a pass has run, each exit goes through printf_finish, where
// conversion_error overrides the status.
extern int assoc_expand_once;

namespace {

// State shared by the argument getters and the output step.
word_list *garglist = nullptr;
// Sticky for the whole call: a bad number sets it and output carries on, then printf_finish turns
// the final status into failure.
int conversion_error = 0;
long tw = 0;  // characters output by this pass (%n)
// Nonzero sends output to vbuf instead of stdout. It must not change once output has begun, or the
// text would be split between the two.
int vflag = 0;
std::string vname;
// vname is an identifier (never an array reference).
bool vname_identifier = false;
// ASS_ flags collected while -v is parsed and handed to the bind call in printf_finish.
int bindflags = 0;
// Text collected for -v. It keeps its storage between calls, up to the limit applied in
// printf_finish.
std::string vbuf;
bool output_stopped = false;  // \c in a %b argument

constexpr const char *SKIP1 = "#'-+ 0";
constexpr const char *LENMODS = "hjlLtz";

// Every output byte goes through here.
void vbadd(const char *text, std::size_t length) {
  // Counted in bytes and before the write, so a failed fwrite does not show here; printf_finish
  // finds it through ferror.
  tw += static_cast<long>(length);
  if (vflag)
    vbuf.append(text, length);
  else if (length)
    std::fwrite(text, 1, length, stdout);
}

void vbadd(const std::string &s) { vbadd(s.data(), s.size()); }

void vbaddc(char c) { vbadd(&c, 1); }

// n blanks of padding, written in pieces so a huge field width needs no
// buffer of its size.
void vbpad(std::size_t n) {
  static const std::string blanks(256, ' ');
  while (n > 0) {
    // Writes at most one block per turn: n = 600 goes out as 256, 256 and 88.
    std::size_t k = n < blanks.size() ? n : blanks.size();
    vbadd(blanks.data(), k);
    n -= k;
  }
}

// snprintf of a format this file built; appended through vbadd.
void vbprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void vbprintf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (!vflag) {
    // Straight to the stream: a huge field width is never held in memory.
    int n = std::vfprintf(stdout, format, args);
    // The copy in again does not exist yet on this path, so args is the one list to end.
    va_end(args);
    // A negative result leaves tw alone; a stream error is picked up later by the ferror checks.
    if (n > 0) tw += n;
    return;
  }
  char small[128];
  va_list again;
  // The first vsnprintf uses up args, so a second list is needed in case the text has to be
  // formatted again.
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    conversion_error = 1;
    return;
  }
  // The result n leaves out the terminating NUL, which needs a byte too: 127 characters fit in
  // small, 128 take the other branch.
  if (static_cast<std::size_t>(n) < sizeof small) {
    vbadd(small, static_cast<std::size_t>(n));
  } else {
    // One byte more than the text, for the NUL that vsnprintf writes; only the n text bytes are
    // passed on.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    vbadd(big.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
}

// Warns only. conversion_error is left as it is, so an out-of-range number alone does not make
// printf fail.
void printf_erange(const std::string &text) {
  builtin_warning("%s: %s", text.c_str(), std::strerror(ERANGE));
}

// ---------------------------------------------------------------- arguments

const std::string empty_arg;

// Takes the next word, or yields an empty string when the words have run out, so surplus
// conversions still print something. The result refers to the word in the list (or to empty_arg),
// not to a copy; a caller that wants to change it must copy it first.
const std::string &getstr() {
  if (!garglist) return empty_arg;
  const std::string &s = garglist->word->word;
  garglist = garglist->next;
  return s;
}

// The code of the character after a leading quote (wide value of a
// multibyte character).
std::int64_t asciicode(const std::string &arg) {
  // A lone quote has no character after it and counts as 0.
  if (arg.size() < 2) return 0;
  std::mbstate_t state{};
  wchar_t wc = 0;
  std::size_t n = std::mbrtowc(&wc, arg.data() + 1, arg.size() - 1, &state);
  // An invalid or incomplete sequence, or a NUL, falls back to the value of the single byte, 0 to
  // 255.
  if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0)
    return static_cast<unsigned char>(arg[1]);
  return static_cast<std::int64_t>(wc);
}

// Marks an argument such as 'A or "A, which the numeric getters read as a character code (65 in
// ASCII) instead of parsing digits.
bool starts_with_quote(const std::string &s) { return !s.empty() && (s[0] == '\'' || s[0] == '"'); }

// Trailing text after a number: report it; the converted prefix is used.
void check_number_end(const std::string &arg, const char *end) {
  if (*end != '\0' || end == arg.c_str()) {
    if (end == arg.c_str() && arg.empty()) return;  // "" reads as 0
    sh_invalidnum(arg.c_str());
    conversion_error = 1;
  }
}

// Signed value of the next word, 0 when none is left. Base 0 lets the prefix choose the base: 010
// gives 8 and 0x1f gives 31. On overflow strtoimax returns the nearest limit, which is used after
// a warning.
std::int64_t getintmax() {
  if (!garglist) return 0;
  const std::string &arg = getstr();
  // A plain decimal reads in base 0 as it does in base 10, with no range error.
  if (auto v = short_decimal(arg)) return *v;
  if (starts_with_quote(arg)) return asciicode(arg);
  // strtoimax sets errno only on failure, so an old ERANGE would otherwise be reported against
  // this argument.
  errno = 0;
  char *end = nullptr;
  std::intmax_t v = std::strtoimax(arg.c_str(), &end, 0);
  check_number_end(arg, end);
  if (errno == ERANGE) printf_erange(arg);
  return v;
}

// Unsigned counterpart of getintmax. strtoumax accepts a minus sign and wraps, so -1 gives the
// largest value without a range error.
std::uint64_t getuintmax() {
  if (!garglist) return 0;
  const std::string &arg = getstr();
  if (starts_with_quote(arg)) return static_cast<std::uint64_t>(asciicode(arg));
  errno = 0;
  char *end = nullptr;
  std::uintmax_t v = std::strtoumax(arg.c_str(), &end, 0);
  check_number_end(arg, end);
  if (errno == ERANGE) printf_erange(arg);
  return v;
}

// Reads at long double precision whatever the conversion; the caller narrows to double when it
// wants that.
long double getfloatmax() {
  if (!garglist) return 0;
  const std::string &arg = getstr();
  if (starts_with_quote(arg)) return static_cast<long double>(asciicode(arg));
  errno = 0;
  char *end = nullptr;
  long double v = std::strtold(arg.c_str(), &end);
  check_number_end(arg, end);
  if (errno == ERANGE) printf_erange(arg);
  return v;
}

// Used for '*' widths and precisions, which are passed to the C library as int. Values outside
// that range are clamped with a warning rather than cut to their low bits.
int getint() {
  if (!garglist) return 0;
  // Taken before getintmax moves garglist on, so that the warnings below can still quote the word.
  const std::string &arg = garglist->word->word;
  std::int64_t v = getintmax();
  if (v > INT_MAX) {
    printf_erange(arg);
    return INT_MAX;
  }
  if (v < INT_MIN) {
    printf_erange(arg);
    return INT_MIN;
  }
  return static_cast<int>(v);
}

// ---------------------------------------------------------------- escapes

int hexvalue(char c) {
  // Returns 0 to 15, or -1 for anything that is not a hex digit; tescape's loops use the negative
  // value as their stop sign.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Translates the escape whose text (after the backslash) starts at esc.
// Returns the characters consumed, 0 for an unrecognised escape (the caller
// keeps the backslash).  saw_c is given only for %b arguments.
int tescape(std::string_view esc, std::string &out, int *saw_c) {
  out.clear();
  if (esc.empty()) return 0;
  // The presence of saw_c selects the %b rules: a longer octal form, \c recognised, and
  // backslashed quotes and question marks left alone.
  bool bmode = saw_c != nullptr;
  char c = esc[0];
  switch (c) {
    case 'a': out = "\a"; return 1;
    case 'b': out = "\b"; return 1;
    case 'e':
    case 'E': out = "\033"; return 1;
    case 'f': out = "\f"; return 1;
    case 'n': out = "\n"; return 1;
    case 'r': out = "\r"; return 1;
    case 't': out = "\t"; return 1;
    case 'v': out = "\v"; return 1;
    case '\\': out = "\\"; return 1;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
      // Up to three octal digits; in %b a leading 0 may have three more.
      std::size_t i = 0, limit = (bmode && c == '0') ? 4 : 3;
      // With \0101 a %b argument takes all four digits and gives 65, 'A'; in the format three
      // digits are taken, giving 8, and the last 1 stays as plain text.
      int value = 0;
      while (i < limit && i < esc.size() && esc[i] >= '0' && esc[i] <= '7')
        value = value * 8 + (esc[i++] - '0');
      // Three digits can exceed a byte, so only the low eight bits are kept: \400 is 256 and
      // becomes a NUL. The string constructor with a count keeps that NUL as a real character.
      out = std::string(1, static_cast<char>(value & 0xff));
      return static_cast<int>(i);
    }
    case 'x': {
      std::size_t i = 1;
      int value = 0;
      while (i < 3 && i < esc.size() && hexvalue(esc[i]) >= 0) value = value * 16 + hexvalue(esc[i++]);
      // The index starts past the letter x, so 1 means that no digit was found. Returning 0 makes
      // the caller print the backslash and go on with the x as ordinary text.
      if (i == 1) {
        builtin_error("missing hex digit for \\x");
        return 0;
      }
      out = std::string(1, static_cast<char>(value & 0xff));
      return static_cast<int>(i);
    }
    case 'u':
    case 'U': {
      // The limits include the letter itself: up to four digits after u and up to eight after U,
      // which is as much as the 32-bit value holds.
      std::size_t i = 1, limit = c == 'u' ? 5 : 9;
      std::uint32_t value = 0;
      while (i < limit && i < esc.size() && hexvalue(esc[i]) >= 0)
        value = value * 16 + static_cast<std::uint32_t>(hexvalue(esc[i++]));
      if (i == 1) {
        builtin_error("missing unicode digit for \\%c", c);
        return 0;
      }
      // ASCII codes are the byte itself; only larger ones need u32cconv.
      if (value <= 0x7f)
        out = std::string(1, static_cast<char>(value));
      else
        out = u32cconv(value);
      return static_cast<int>(i);
    }
    case '\'':
    case '"':
    case '?':
      if (bmode) return 0;
      out = std::string(1, c);
      return 1;
    case 'c':
      if (bmode) {
        *saw_c = 1;
        // Here out is empty and the count does not matter, since bexpand looks at saw_c first and
        // stops.
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

// The %b expansion of an argument; sets *saw_c at a \c (the rest dropped).
std::string bexpand(const std::string &s, int *saw_c) {
  std::string result, piece;
  *saw_c = 0;
  for (std::size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\') {
      result += s[i];
      continue;
    }
    // A backslash at the very end passes an empty view, for which tescape returns 0, so the
    // backslash is kept.
    int n = tescape(std::string_view(s).substr(i + 1), piece, saw_c);
    if (*saw_c) return result;
    if (n == 0) {
      result += '\\';
      // Only the backslash has been dealt with; the character after it is read as ordinary text on
      // the next turn.
      continue;
    }
    result += piece;
    // Skips the escape's text, while the loop's own i++ accounts for the backslash.
    i += static_cast<std::size_t>(n);
  }
  return result;
}

// ---------------------------------------------------------------- conversions

// Writes text under a %s-like conversion: flags, width ('*' takes
// fieldwidth), precision ('*' takes precision).
void printstr(const char *spec, const char *text, std::size_t length, int fieldwidth,
              int precision) {
  // Reads only flags, width and precision and ignores what follows, which is why a whole %(fmt)T
  // specification can be passed as spec.
  const char *p = spec;
  if (*p == '%') p++;
  bool ljust = false;
  while (*p && std::strchr(SKIP1, *p)) {
    if (*p == '-') ljust = true;
    p++;
  }
  long fw = 0;
  if (*p == '*') {
    p++;
    fw = fieldwidth;
    // A negative '*' width means left justification in the absolute width, as in C.
    if (fw < 0) {
      ljust = true;
      fw = -fw;
    }
  } else {
    while (*p >= '0' && *p <= '9') {
      fw = fw * 10 + (*p++ - '0');
      // Clamped after each digit, so a long run of digits cannot keep growing the value.
      if (fw > INT_MAX) fw = INT_MAX;
    }
  }
  // -1 stands for no limit. A bare "." gives 0 and prints no text, while a negative precision goes
  // back to no limit.
  long pr = -1;
  if (*p == '.') {
    p++;
    if (*p == '*') {
      p++;
      pr = precision;
    } else {
      bool negative = *p == '-';
      if (negative) p++;
      pr = 0;
      while (*p >= '0' && *p <= '9') {
        pr = pr * 10 + (*p++ - '0');
        if (pr > INT_MAX) pr = INT_MAX;
      }
      if (negative) pr = -1;
    }
  }
  std::size_t n = (pr >= 0 && static_cast<std::size_t>(pr) < length) ? static_cast<std::size_t>(pr)
                                                                    : length;
  // Padding is measured in bytes. For "%-6.2s" and the text hello, n is 2 and pad is 4, which
  // gives "he" followed by four blanks.
  std::size_t pad = fw > static_cast<long>(n) ? static_cast<std::size_t>(fw) - n : 0;
  if (!ljust) vbpad(pad);
  vbadd(text, n);
  if (ljust) vbpad(pad);
}

// The pieces of one conversion, as scanned.
struct conv_spec {
  // Only characters from SKIP1 get in here, in the order written and with repeats kept.
  std::string flags;
  bool star_width = false;
  std::string width;      // digits
  bool has_precision = false;
  bool star_precision = false;
  std::string precision;  // digits; empty for "."
  // A negative precision counts as none: mklong then leaves out the precision, and print_number
  // must leave out its argument too.
  bool negative_precision = false;
  // Values of the '*' forms, filled in by getint; they stay 0 when the numbers are written in the
  // format.
  int fieldwidth = 0, precision_value = 0;
};

// Digits as written, or the int maximum when they exceed it.
std::string clamp_digits(const std::string &digits) {
  long v = 0;
  for (char d : digits) {
    v = v * 10 + (d - '0');
    // Returns as soon as the limit is passed, so v stays small however many digits there are. The
    // library takes widths and precisions as int and could not use a larger one.
    if (v > INT_MAX) return std::to_string(INT_MAX);
  }
  return digits;
}

// The conversion rebuilt with modifier before its letter.
std::string mklong(const conv_spec &s, const char *modifier, char conv) {
  // For example, flags "-", width 8, precision 3, modifier "ll" and letter d give "%-8.3lld". A
  // '*' stays a '*', so the caller has to pass the matching int before the value.
  std::string f = "%";
  f += s.flags;
  f += s.star_width ? "*" : clamp_digits(s.width);
  if (s.has_precision && !s.negative_precision) {
    f += '.';
    f += s.star_precision ? "*" : clamp_digits(s.precision);
  }
  f += modifier;
  f += conv;
  return f;
}

// Digits as written, or -1 when there are more than three of them.
int small_digits(const std::string &digits) {
  // The three-digit cap is what bounds the fixed buffer in print_decimal. An empty string gives 0,
  // which is right both for no width and for a bare "." precision.
  if (digits.size() > 3) return -1;
  int v = 0;
  for (char d : digits) v = v * 10 + (d - '0');
  return v;
}

// %d and %i with the flags - 0 + blank #, written width and precision of
// at most three digits: the text the C library gives, made here without a
// format string.  False for anything else.
bool print_decimal(const conv_spec &s, long long value) {
  if (s.star_width || s.star_precision) return false;
  bool left = false, zero = false, plus = false, space = false;
  for (char f : s.flags) {
    switch (f) {
      case '-': left = true; break;
      case '0': zero = true; break;
      case '+': plus = true; break;
      case ' ': space = true; break;
      case '#': break;
      // The quote flag ends up here: digit grouping depends on the locale and is left to the C
      // library.
      default: return false;
    }
  }
  int width = small_digits(s.width);
  bool has_prec = s.has_precision && !s.negative_precision;
  int prec = has_prec ? small_digits(s.precision) : 0;
  if (width < 0 || prec < 0) return false;

  char digits[24];
  int nd = 0;
  // Negating in unsigned arithmetic also works for the smallest long long, whose positive value
  // does not fit the signed type.
  unsigned long long u = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                   : static_cast<unsigned long long>(value);
  // In C, zero printed with precision zero has no digits at all; a sign or padding may still
  // appear.
  if (!(has_prec && prec == 0 && u == 0)) {
    do {
      // Digits are produced lowest first and copied out in reverse below.
      digits[nd++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
  }
  // A plus flag wins over a blank flag, and a minus sign wins over both.
  char sign = value < 0 ? '-' : plus ? '+' : space ? ' ' : '\0';
  int zeros = prec > nd ? prec - nd : 0;
  int len = (sign ? 1 : 0) + zeros + nd;
  // The 0 flag counts only without '-' and without a precision. For "%+06d" and 42, len is 3,
  // three zeros are added and the result is "+00042".
  if (zero && !left && !has_prec && width > len) {
    zeros += width - len;
    len = width;
  }
  int pad = width > len ? width - len : 0;

  // Large enough because width and precision are at most 999 each: the text is the longer of the
  // width and the sign plus digits, about 1000 bytes.
  char out[2048];
  int n = 0;
  if (!left)
    while (pad-- > 0) out[n++] = ' ';
  // The sign goes after the blanks and before the zeros; swapping these steps would print
  // something like 00+42.
  if (sign) out[n++] = sign;
  while (zeros-- > 0) out[n++] = '0';
  while (nd > 0) out[n++] = digits[--nd];
  if (left)
    while (pad-- > 0) out[n++] = ' ';
  if (vflag) {
    vbadd(out, static_cast<std::size_t>(n));
  } else if (n > 0 && std::fwrite(out, 1, static_cast<std::size_t>(n), stdout) == static_cast<std::size_t>(n)) {
    tw += n;
  }
  return true;
}

// Formats one number through vbprintf. T must match the modifier and letter: long long types with
// "ll", long double with "L", double with an empty modifier.
template <typename T>
void print_number(const conv_spec &s, const char *modifier, char conv, T value) {
  std::string f = mklong(s, modifier, conv);
  // These two tests must agree with mklong about which '*' is in the format, or the variable
  // arguments would not line up with it.
  bool w = s.star_width, p = s.has_precision && s.star_precision && !s.negative_precision;
  if (w && p)
    vbprintf(f.c_str(), s.fieldwidth, s.precision_value, value);
  else if (w)
    vbprintf(f.c_str(), s.fieldwidth, value);
  else if (p)
    vbprintf(f.c_str(), s.precision_value, value);
  else
    vbprintf(f.c_str(), value);
}

// The end of printf, for every way out: the -v assignment or the check of
// standard output.  Returns the final status.
int printf_finish(int status) {
  if (vflag) {
    shell_variable *v;
    if (vname_identifier) {
      // What builtin_bind_variable does for a name without a subscript.
      v = bind_variable(vname, vbuf, bindflags);
      if (v && !readonly_p(v) && !noassign_p(v)) vunsetattr(v, att_invisible);
    } else {
      v = builtin_bind_variable(vname, vbuf, bindflags);
    }
    stupidly_hack_special_variables(vname);
    // A failed or refused assignment turns into a failure status, even if all the formatting
    // succeeded.
    if (v == nullptr || readonly_p(v) || noassign_p(v)) status = EXECUTION_FAILURE;
    // Gives back a large buffer instead of holding it until the next call; smaller ones are kept
    // for reuse.
    if (vbuf.capacity() > 4096) {
      vbuf.clear();
      vbuf.shrink_to_fit();
    }
  } else {
    // Flushing comes first because a write error may surface only when the buffered bytes are
    // written out.
    std::fflush(stdout);
    if (std::ferror(stdout)) {
      sh_wrerror();
      // Clears the error after reporting it, so that it is not charged to a later user of stdout.
      std::clearerr(stdout);
      status = EXECUTION_FAILURE;
    }
  }
  return conversion_error ? EXECUTION_FAILURE : status;
}

// One pass over the format.  Returns -1 to go on, otherwise the status to end
// with.
int printf_pass(const std::string &format) {
  std::string piece;
  // fmt may rest on end and still be read, because c_str() supplies a NUL there; the digit and '*'
  // tests below rely on it.
  const char *fmt = format.c_str();
  const char *end = fmt + format.size();
  for (; fmt < end; fmt++) {
    if (output_stopped) return EXECUTION_SUCCESS;
    if (*fmt == '\\') {
      int n = tescape(std::string_view(fmt + 1, static_cast<std::size_t>(end - fmt - 1)), piece,
                      nullptr);
      if (n == 0) {
        // Unrecognised escape: print the backslash and let the next turn handle the following
        // character normally.
        vbaddc('\\');
      } else {
        vbadd(piece);
        fmt += n;
      }
      continue;
    }
    if (*fmt != '%') {
      vbaddc(*fmt);
      continue;
    }

    // Kept at the '%' for error messages, for the spec text given to printstr, and for going back
    // after a bad time format.
    const char *start = fmt++;
    if (*fmt == '%') {
      vbaddc('%');
      continue;
    }

    // The bound on the next loop matters: strchr also matches the terminating NUL, so without the
    // test the scan would run past the end of the format. The length modifier loop has the same
    // need.
    conv_spec s;
    while (fmt < end && std::strchr(SKIP1, *fmt)) s.flags += *fmt++;
    if (*fmt == '*') {
      fmt++;
      s.star_width = true;
      s.fieldwidth = getint();
    } else {
      while (*fmt >= '0' && *fmt <= '9') s.width += *fmt++;
    }
    if (*fmt == '.') {
      fmt++;
      s.has_precision = true;
      if (*fmt == '*') {
        fmt++;
        s.star_precision = true;
        s.precision_value = getint();
        // Decided here because the value is known only now; a written "-" after the dot leads to
        // the same flag.
        if (s.precision_value < 0) s.negative_precision = true;
      } else {
        if (*fmt == '-') {
          s.negative_precision = true;
          fmt++;
        }
        while (*fmt >= '0' && *fmt <= '9') s.precision += *fmt++;
      }
    }

    // %(fmt)T
    if (*fmt == '(') {
      const char *tstart = ++fmt;
      // Nested parentheses belong to the time format: in "%(a(b)c)T" the loop stops at the last
      // ')' and timefmt is "a(b)c".
      int depth = 1;
      while (fmt < end && depth > 0) {
        if (*fmt == '(')
          depth++;
        else if (*fmt == ')')
          depth--;
        if (depth > 0) fmt++;
      }
      if (fmt >= end) {
        builtin_error("`%s': missing format character", start);
        return EXECUTION_FAILURE;
      }
      std::string timefmt(tstart, fmt);
      fmt++;  // past ')'
      if (fmt >= end) {
        builtin_error("`%s': missing format character", start);
        return EXECUTION_FAILURE;
      }
      if (*fmt != 'T') {
        builtin_warning("`%c': invalid time format specification", *fmt);
        vbaddc('%');
        fmt = start;  // scanning goes on after the '%'
        continue;
      }
      if (timefmt.empty()) timefmt = "%X";
      // With no argument left this stays -1, which stands for the current time just as a written
      // -1 does; -2 selects the shell's start time.
      std::int64_t secs = -1;
      if (garglist) secs = getintmax();
      time_t t;
      if (secs == -1)
        t = std::time(nullptr);
      else if (secs == -2)
        t = shell_start_time;
      else
        t = static_cast<time_t>(secs);
      // Comes before the conversion because localtime_r is not required to notice a changed TZ by
      // itself.
      sv_tz("TZ");
      struct tm tmbuf;
      struct tm *tm = localtime_r(&t, &tmbuf);
      // localtime_r fails when the year cannot be represented; time 0 is shown instead.
      if (tm == nullptr) {
        t = 0;
        tm = localtime_r(&t, &tmbuf);
      }
      char timebuf[128];
      // strftime also returns 0 when the result does not fit the buffer. The text is then treated
      // as empty and only the padding is printed.
      std::size_t n = tm ? std::strftime(timebuf, sizeof timebuf, timefmt.c_str(), tm) : 0;
      if (n == 0) timebuf[0] = '\0';
      std::string spec(start, fmt + 1);
      printstr(spec.c_str(), timebuf, n, s.fieldwidth, s.precision_value);
      continue;
    }

    // The user's length modifiers are skipped, since values are read at full width and get our own
    // modifier. Only L is remembered, for floating conversions in posix mode.
    bool long_double = false;
    while (fmt < end && std::strchr(LENMODS, *fmt)) {
      if (*fmt == 'L') long_double = true;
      fmt++;
    }
    if (fmt >= end) {
      builtin_error("`%s': missing format character", start);
      return EXECUTION_FAILURE;
    }

    char convch = *fmt;
    std::string spec(start, fmt + 1);
    switch (convch) {
      case 'c': {
        std::string arg = getstr();
        std::size_t n = 1;
        // In a multibyte locale the first whole character is taken; an invalid sequence leaves n
        // at 1, a single byte.
        if (!arg.empty() && MB_CUR_MAX > 1) {
          std::mbstate_t state{};
          std::size_t m = std::mbrlen(arg.data(), arg.size(), &state);
          if (m != static_cast<std::size_t>(-1) && m != static_cast<std::size_t>(-2) && m > 0) n = m;
        }
        // A missing or empty argument prints one NUL byte, since n is still 1.
        if (arg.empty()) arg.assign(1, '\0');
        std::string cspec = spec;
        // The precision of %c means nothing; the character is printed whole.
        conv_spec noprec = s;
        noprec.has_precision = false;
        cspec = mklong(noprec, "", 's');
        printstr(cspec.c_str(), arg.data(), n, s.fieldwidth, 0);
        break;
      }
      case 's': {
        const std::string &arg = getstr();
        printstr(spec.c_str(), arg.data(), arg.size(), s.fieldwidth, s.precision_value);
        break;
      }
      case 'b': {
        const std::string &arg = getstr();
        int saw_c = 0;
        std::string text = bexpand(arg, &saw_c);
        // Text before a \c is still written, with its padding, before printing ends.
        printstr(spec.c_str(), text.data(), text.size(), s.fieldwidth, s.precision_value);
        if (saw_c) {
          output_stopped = true;
          // A status of 0 or more ends the whole command, so the remaining format and arguments
          // are dropped, not just this pass.
          return EXECUTION_SUCCESS;
        }
        break;
      }
      case 'q':
      case 'Q': {
        std::string arg = getstr();
        std::string qspec = spec;
        // For Q the precision cuts the argument before quoting and is then removed from the spec.
        // For q it stays in the spec and cuts the quoted text, so "%.3q" may end in the middle of
        // an escape.
        if (convch == 'Q' && s.has_precision) {
          long pr = s.star_precision ? s.precision_value : 0;
          if (!s.star_precision)
            for (char d : s.precision) pr = pr >= INT_MAX / 10 ? INT_MAX : pr * 10 + (d - '0');
          if (pr >= 0 && static_cast<std::size_t>(pr) < arg.size()) arg.resize(static_cast<std::size_t>(pr));
          conv_spec whole = s;
          whole.has_precision = false;
          qspec = mklong(whole, "", 's');
        }
        std::string quoted;
        // Written as a pair of quotes, so that an empty argument is still one word when the output
        // is read again.
        if (arg.empty())
          quoted = "''";
        else if (ansic_shouldquote(arg))
          quoted = ansic_quote(arg);
        else
          quoted = sh_backslash_quote(arg, nullptr, 3);
        printstr(qspec.c_str(), quoted.data(), quoted.size(), s.fieldwidth, s.precision_value);
        break;
      }
      case 'd':
      case 'i': {
        long long v = static_cast<long long>(getintmax());
        // The common forms are made directly; print_decimal returns false before writing anything,
        // so the fallback cannot print the number twice.
        if (!print_decimal(s, v)) print_number(s, "ll", convch, v);
        break;
      }
      case 'o':
      case 'u':
      case 'x':
      case 'X': {
        unsigned long long v = static_cast<unsigned long long>(getuintmax());
        print_number(s, "ll", convch, v);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        long double v = getfloatmax();
        // Posix mode formats at double precision unless L was written; otherwise the long double
        // value is printed with all its digits.
        if (posixly_correct && !long_double)
          print_number(s, "", convch, static_cast<double>(v));
        else
          print_number(s, "L", convch, v);
        break;
      }
      case 'n': {
        const std::string &name = getstr();
        // An empty or missing name is skipped without an error.
        if (name.empty()) break;
        if (!legal_identifier(name)) {
          sh_invalidid(name.c_str());
          return EXECUTION_FAILURE;
        }
        // Stores the count so far in this pass; printf_builtin sets tw back to 0 when the format
        // is reused.
        bind_var_to_int(name, tw, 0);
        break;
      }
      default:
        builtin_error("`%c': invalid format character", convch);
        return EXECUTION_FAILURE;
    }
    QUIT();
  }
  // Must stay negative, because the caller takes any value from 0 up as a final status.
  return -1;
}

}  // namespace

int printf_builtin(word_list *list) {
  // These variables outlive the call, so leftovers from the previous printf have to be cleared
  // before anything can return.
  vflag = 0;
  vname.clear();
  vname_identifier = false;
  bindflags = 0;
  conversion_error = 0;
  output_stopped = false;
  vbuf.clear();

  reset_internal_getopt();
  int opt;
  const bool only_v = lone_option_word(list, 'v', true);
  // With only_v set, the body runs once and internal_getopt is not called; it then relies on
  // lone_option_word for list_optarg, list_optflags and loptend.
  for (bool first = true; only_v ? first : (opt = internal_getopt(list, "v:")) != GETOPT_EOF; first = false) {
    if (only_v) opt = 'v';
    switch (opt) {
      case 'v': {
        const std::string &name = *list_optarg;
        int arrayflags = assoc_expand_once ? VA_NOEXPAND : 0;
        if (list_optflags & W_ARRAYREF) arrayflags |= VA_ONEWORD;
        bool identifier = ascii_identifier(name) || legal_identifier(name);
        // The target is checked before any output, so a bad name is a usage error and no argument
        // is consumed.
        if (identifier || valid_array_reference(name, arrayflags)) {
          vflag = 1;
          vname = name;
          vname_identifier = identifier;
          if (assoc_expand_once) bindflags |= ASS_NOEXPAND;
          if (list_optflags & W_ARRAYREF) bindflags |= ASS_ONEWORD;
        } else {
          sh_invalidid(name.c_str());
          return EX_USAGE;
        }
        break;
      }
      case GETOPT_HELP:
        builtin_help();
        return EX_USAGE;
      default:
        builtin_usage();
        return EX_USAGE;
    }
  }
  list = loptend;

  if (list == nullptr) {
    builtin_usage();
    return EX_USAGE;
  }

  const std::string &format = list->word->word;
  if (format.empty()) {
    // An empty format prints nothing, but with -v the variable must still be set to the empty
    // string.
    if (!vflag) return EXECUTION_SUCCESS;
    return printf_finish(EXECUTION_SUCCESS);
  }

  garglist = list->next;
  // Drops an error left by earlier output, so the ferror checks below concern this command only.
  if (!vflag) std::clearerr(stdout);
  for (;;) {
    tw = 0;
    word_list *before = garglist;
    int r = printf_pass(format);
    // Also reached after a failed conversion, so the text made before it is still assigned or
    // flushed.
    if (r >= 0) return printf_finish(r);
    if (!vflag && std::ferror(stdout)) return printf_finish(EXECUTION_FAILURE);
    // With '%s\n' and three words the format runs three times. A format that takes no arguments
    // leaves garglist where it was and stops after one pass instead of looping for ever.
    if (garglist == nullptr || garglist == before) break;
  }
  return printf_finish(EXECUTION_SUCCESS);
}
