// Integers to text, string vector and list helpers, multibyte helpers.
#include "core/support/strings.h"

#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

#include "core/locale.h"
#include "core/make_cmd.h"
#include "expand/quote.h"

// ---------------------------------------------------------------- integers

std::string fmtumax(std::uint64_t ui, int base, int flags) {
  if (base == 0) base = 10;
  if (base < 2 || base > 64) {
    errno = EINVAL;
    return "invalid base";
  }
  static const char lower_digits[] = "0123456789abcdef";
  static const char upper_digits[] = "0123456789ABCDEF";
  static const char wide_digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@_";

  bool negative = false;
  if ((flags & FL_UNSIGNED) == 0 && static_cast<std::int64_t>(ui) < 0) {
    negative = true;
    ui = 0 - ui;  // the most negative value comes out as its magnitude
  }

  std::string digits;
  if (base == 10 || base == 2 || base == 8 || base == 16) {
    const char *set = (flags & FL_HEXUPPER) ? upper_digits : lower_digits;
    do {
      digits += set[ui % static_cast<unsigned>(base)];
      ui /= static_cast<unsigned>(base);
    } while (ui);
  } else {
    do {
      digits += wide_digits[ui % static_cast<unsigned>(base)];
      ui /= static_cast<unsigned>(base);
    } while (ui);
  }
  std::reverse(digits.begin(), digits.end());

  std::string prefix;
  if ((flags & FL_PREFIX) && base == 16)
    prefix = (flags & FL_HEXUPPER) ? "0X" : "0x";
  else if ((flags & FL_PREFIX) && base == 8)
    prefix = digits[0] == '0' ? "" : "0";
  else if ((flags & FL_ADDBASE) && base != 10)
    prefix = std::to_string(base) + "#";
  return (negative ? "-" : "") + prefix + digits;
}

std::string itos(std::int64_t i) { return fmtumax(static_cast<std::uint64_t>(i), 10, 0); }

std::string uitos(std::uint64_t i) { return fmtumax(i, 10, FL_UNSIGNED); }

// ---------------------------------------------------------------- string vectors

int strvec_remove(strvec &v, std::string_view name) {
  auto it = std::find(v.begin(), v.end(), name);
  if (it == v.end()) return 0;
  v.erase(it);
  return 1;
}

int strvec_search(const strvec &v, std::string_view name) {
  auto it = std::find(v.begin(), v.end(), name);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

int strvec_strcmp(const std::string &a, const std::string &b) { return std::strcoll(a.c_str(), b.c_str()); }

int strvec_posixcmp(const std::string &a, const std::string &b) {
  int r = std::strcoll(a.c_str(), b.c_str());
  if (r) return r;
  unsigned char a0 = a.empty() ? 0 : a[0], b0 = b.empty() ? 0 : b[0];
  if (a0 != b0) return a0 < b0 ? -1 : 1;
  return a.compare(b);
}

namespace {
// True when the collation in force orders by bytes, as strcmp does.
bool collation_is_bytes() {
  const char *name = std::setlocale(LC_COLLATE, nullptr);
  if (name && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)) return true;
#if defined(__GLIBC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // glibc's strcoll is strcmp when the collation has no rules (C.UTF-8 is
  // such a locale).  The count is a word item: nl_langinfo hands it back in
  // the low half of the pointer.
  auto rules = static_cast<std::uint32_t>(
      reinterpret_cast<std::uintptr_t>(nl_langinfo(_NL_COLLATE_NRULES)));
  return rules == 0;
#else
  return false;
#endif
}
// Sorts into std::string::compare order.  Each string gets a key of the 8
// bytes after the prefix all share (big-endian, zero-padded): unequal keys
// order their strings as compare does, so compare runs only on ties.  (File
// names from one directory share their directory prefix.)
void sort_by_bytes(std::vector<std::string *> &order) {
  const std::string &first = *order[0];
  std::size_t common = first.size();
  for (const std::string *s : order) {
    std::size_t n = std::min(common, s->size());
    if (std::memcmp(s->data(), first.data(), n) == 0) {
      common = n;
      continue;
    }
    std::size_t k = 0;
    while ((*s)[k] == first[k]) k++;
    common = k;
  }
  struct item {
    std::uint64_t key;
    std::string *s;
  };
  const std::size_t n = order.size();
  std::vector<item> items;
  items.reserve(n);
  std::uint64_t any_set = 0, all_set = ~std::uint64_t{0};
  for (std::string *s : order) {
    // Every string holds the common prefix, so size() >= common.
    const std::size_t avail = std::min<std::size_t>(8, s->size() - common);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s->data()) + common;
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < avail; k++) key = (key << 8) | p[k];
    if (avail < 8) key = avail == 0 ? 0 : key << (8 * (8 - avail));
    any_set |= key;
    all_set &= key;
    items.push_back({key, s});
  }
  auto by_key_then_text = [](const item &a, const item &b) {
    if (a.key != b.key) return a.key < b.key;
    return a.s->compare(*b.s) < 0;
  };
  if (n < 256) {
    std::sort(items.begin(), items.end(), by_key_then_text);
  } else {
    // Many strings (a large directory): a stable byte-at-a-time radix sort
    // of the keys, least significant byte first, over the key bytes that
    // are not the same in all keys; then each run of equal keys is sorted
    // by compare.
    const std::uint64_t varying = any_set ^ all_set;
    std::unique_ptr<item[]> other = std::make_unique_for_overwrite<item[]>(n);
    item *src = items.data(), *dst = other.get();
    std::size_t counts[256];
    for (int b = 0; b < 8; b++) {
      const int shift = 8 * b;
      if (((varying >> shift) & 0xff) == 0) continue;  // one value: order unchanged
      std::fill(std::begin(counts), std::end(counts), 0);
      for (std::size_t i = 0; i < n; i++) counts[(src[i].key >> shift) & 0xff]++;
      std::size_t sum = 0;
      for (std::size_t &c : counts) {
        std::size_t k = c;
        c = sum;
        sum += k;
      }
      for (std::size_t i = 0; i < n; i++) dst[counts[(src[i].key >> shift) & 0xff]++] = src[i];
      std::swap(src, dst);
    }
    if (src != items.data()) std::copy(src, src + n, items.begin());
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && items[j].key == items[i].key) j++;
      if (j - i > 1)
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(i),
                  items.begin() + static_cast<std::ptrdiff_t>(j), by_key_then_text);
      i = j;
    }
  }
  for (std::size_t i = 0; i < n; i++) order[i] = items[i].s;
}
}  // namespace

void strvec_sort(strvec &v, int posix) {
  if (v.size() < 2) return;
  // Pointers are sorted and the strings moved once into place (swapping
  // short strings costs a copy each).
  std::vector<std::string *> order;
  order.reserve(v.size());
  for (std::string &s : v) order.push_back(&s);
  if (collation_is_bytes()) {
    // strcoll is strcmp here.  For the posix order the ties it leaves (equal
    // up to a NUL) are broken by the bytes, so the whole order is that of
    // std::string::compare, under which only identical strings are equal and
    // stability cannot show.
    if (posix)
      sort_by_bytes(order);
    else
      std::stable_sort(order.begin(), order.end(), [](const std::string *a, const std::string *b) {
        return std::strcmp(a->c_str(), b->c_str()) < 0;
      });
  } else if (posix) {
    std::stable_sort(order.begin(), order.end(),
                     [](const std::string *a, const std::string *b) { return strvec_posixcmp(*a, *b) < 0; });
  } else {
    std::stable_sort(order.begin(), order.end(),
                     [](const std::string *a, const std::string *b) { return strvec_strcmp(*a, *b) < 0; });
  }
  strvec sorted;
  sorted.reserve(v.size());
  for (std::string *s : order) sorted.push_back(std::move(*s));
  v.swap(sorted);
}

strvec strvec_from_word_list(const word_list *list, int start) {
  strvec v(static_cast<std::size_t>(start > 0 ? start : 0));
  for (; list; list = list->next) v.push_back(list->word->word);
  return v;
}

word_list *strvec_to_word_list(const strvec &v, int start) {
  if (start < 0) start = 0;
  word_list *head = nullptr, **tail = &head;
  for (std::size_t i = static_cast<std::size_t>(start); i < v.size(); i++) {
    *tail = make_word_list(make_word(v[i]), nullptr);
    tail = &(*tail)->next;
  }
  return head;
}

// ---------------------------------------------------------------- string lists

void strlist_prefix_suffix(strlist &sl, std::string_view prefix, std::string_view suffix) {
  if (prefix.empty() && suffix.empty()) return;
  for (auto &s : sl.items) s = std::string(prefix) + s + std::string(suffix);
}

strlist strlist_merge(const strlist &a, const strlist &b) {
  strlist r;
  r.items.reserve(a.items.size() + b.items.size());
  r.items.insert(r.items.end(), a.items.begin(), a.items.end());
  r.items.insert(r.items.end(), b.items.begin(), b.items.end());
  return r;
}

void strlist_append(strlist &a, const strlist &b) { a.items.insert(a.items.end(), b.items.begin(), b.items.end()); }

int strlist_remove(strlist &sl, std::string_view name) { return strvec_remove(sl.items, name); }

void strlist_print(const strlist &sl, const char *prefix) {
  for (const auto &s : sl.items) std::printf("%s%s\n", prefix ? prefix : "", s.c_str());
}

// ---------------------------------------------------------------- multibyte helpers

namespace {

// The length of the character at s[i], at most max_bytes examined; invalid
// or incomplete sequences count as one byte.  0 for a NUL character.
std::size_t mb_step(std::string_view s, std::size_t i, std::mbstate_t &state, std::size_t max_bytes) {
  if (locale_mb_cur_max == 1) return s[i] == '\0' ? 0 : 1;
  unsigned char c = s[i];
  if (is_basic(c) || (locale_utf8locale && c < 0x80)) return c == '\0' ? 0 : 1;
  std::mbstate_t save = state;
  std::size_t n = std::mbrlen(s.data() + i, std::min(max_bytes, s.size() - i), &state);
  if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
    state = save;
    return 1;
  }
  return n;
}

}  // namespace

std::size_t mbstrlen(std::string_view s) {
  if (locale_mb_cur_max == 1) {
    // One byte per character, up to a NUL as below.
    std::size_t z = s.find('\0');
    return z == std::string_view::npos ? s.size() : z;
  }
  std::mbstate_t state{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size();) {
    // ASCII in UTF-8 is one character per byte, in any shift state.
    if (locale_utf8locale) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c != 0 && c < 0x80) {
        i++;
        count++;
        continue;
      }
    }
    std::size_t n = mb_step(s, i, state, 4);
    if (n == 0) break;
    i += n;
    count++;
  }
  return count;
}

std::size_t mbsmbchar(std::string_view s) {
  if (locale_utf8locale) return utf8_mbsmbchar(s);
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = mb_step(s, i, state, 4);
    if (n == 0) break;
    if (n > 1) return i;
    i += n;
  }
  return std::string_view::npos;
}

std::size_t sh_mbsnlen(std::string_view s, std::size_t length, std::size_t max) {
  std::mbstate_t state{};
  std::size_t count = 0;
  s = s.substr(0, std::min(length, s.size()));
  for (std::size_t i = 0; i < s.size() && i <= max;) {
    std::size_t n = mb_step(s, i, state, s.size() - i);
    if (n == 0) n = 1;
    i += n;
    count++;
  }
  return count;
}

std::size_t mbschr(std::string_view s, int c) {
  if ((locale_utf8locale && c < 0x80) || c < 0x30 || locale_mb_cur_max == 1) {
    std::size_t p = s.find(static_cast<char>(c));
    return p;
  }
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = mb_step(s, i, state, s.size() - i);
    if (n == 0) break;
    if (n == 1 && static_cast<unsigned char>(s[i]) == static_cast<unsigned char>(c)) return i;
    i += n;
  }
  return std::string_view::npos;
}

std::size_t sh_charvis(std::string_view s, std::size_t i, std::string &out) {
  unsigned char c = s[i];
  if (c == ' ' || c == '\t') {
    out += static_cast<char>(c);
    return i + 1;
  }
  if (c == 0x7f) {
    out += "^?";
    return i + 1;
  }
  if (c < 0x20) {
    out += '^';
    out += static_cast<char>(c ^ 0x40);
    return i + 1;
  }
  if (locale_mb_cur_max > 1 && c >= 0x80) {
    std::mbstate_t state{};
    std::size_t n = mb_step(s, i, state, s.size() - i);
    if (n == 0) n = 1;
    out.append(s.substr(i, n));
    return i + n;
  }
  if (locale_mb_cur_max == 1 && c >= 0x80) {
    out += "M-";
    out += static_cast<char>(c & 0x7f);
    return i + 1;
  }
  out += static_cast<char>(c);
  return i + 1;
}

std::string sh_strvis(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) i = sh_charvis(s, i, out);
  return out;
}

int wcsnwidth(const wchar_t *ws, std::size_t n, int max) {
  int len = 0;
  std::size_t count = 0;
  for (; count < n; count++) {
    wchar_t wc = ws[count];
    if (wc == L'\0') return static_cast<int>(count + 1);
    int l = ::wcwidth(wc);
    if (l < 0) return -1;
    if (l == max - len) return static_cast<int>(count + 1);
    if (l > max - len) return static_cast<int>(count);
    len += l;
  }
  return static_cast<int>(count);
}

// ---------------------------------------------------------------- UTF-8

int utf8_mblen(const char *s, std::size_t n) {
  if (s == nullptr) return 0;
  if (n == 0) return -1;
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  unsigned char c = u[0];
  if (c == 0) return 0;
  if (c < 0x80) return 1;
  int len;
  unsigned char lo = 0x80, hi = 0xbf;  // range of the second byte
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    if (c == 0xe0) lo = 0xa0;  // no overlong forms
    if (c == 0xed) hi = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int k = 1; k < len; k++) {
    if (static_cast<std::size_t>(k) >= n) return -2;
    unsigned char b = u[k];
    unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xbf;
    if (b < l || b > h) return -1;
  }
  return len;
}

std::size_t utf8_mbstrlen(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size();) {
    int n = utf8_mblen(s.data() + i, s.size() - i);
    i += n > 0 ? static_cast<std::size_t>(n) : 1;
    count++;
  }
  return count;
}

std::size_t utf8_mbsnlen(std::string_view s, std::size_t length, std::size_t max) {
  std::size_t count = 0;
  for (std::size_t i = 0; i <= max && i < length && i < s.size(); i++)
    if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) count++;
  return count;
}

std::size_t utf8_mbsmbchar(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i++)
    if ((static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) return i;
  return std::string_view::npos;
}
