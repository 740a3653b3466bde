// Locale handling.
#include "core/locale.h"

#include <langinfo.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/input.h"
#include "core/lexer.h"
#include "core/shell.h"
#include "core/support/quote.h"
#include "expand/env.h"
#include "expand/variables.h"

int locale_mb_cur_max = 1;
int locale_utf8locale = 0;
int locale_shiftstates = 0;

namespace {
std::optional<std::string> default_locale;
std::string lc_all;
std::string lang;
std::optional<std::string> default_domain, default_dir;

std::string string_value_or_empty(const char *name) {
  const std::string *v = get_string_value(name);
  return v ? *v : std::string();
}

bool var_is_set(const char *name) { return get_string_value(name) != nullptr; }

struct category {
  const char *name;
  int cat;
};
constexpr category categories[] = {
    {"LC_CTYPE", LC_CTYPE},     {"LC_COLLATE", LC_COLLATE}, {"LC_MESSAGES", LC_MESSAGES},
    {"LC_NUMERIC", LC_NUMERIC}, {"LC_TIME", LC_TIME},
};

// Whether a locale name (as setlocale gives it) is the C locale, whose
// character facts are fixed: one byte per character, no shift states, not
// UTF-8.  A name for several categories at once is not.
bool is_c_locale(const char *name) {
  return name && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0);
}

// The character-type facts, after LC_CTYPE may have changed.
void refresh_ctype(bool utf8_too) {
  locale_setblanks();
  if (is_c_locale(setlocale(LC_CTYPE, nullptr))) {
    locale_mb_cur_max = 1;
    if (utf8_too) locale_utf8locale = 0;
    locale_shiftstates = 0;
  } else {
    locale_mb_cur_max = static_cast<int>(MB_CUR_MAX);
    if (utf8_too) locale_utf8locale = locale_isutf8();
    locale_shiftstates = mblen(nullptr, 0);
  }
  u32reset();
}

void warn_refused(const char *var, const std::string &value) {
  if (errno == 0)
    internal_warning("setlocale: %s: cannot change locale (%s)", var, value.c_str());
  else
    internal_warning("setlocale: %s: cannot change locale (%s): %s", var, value.c_str(), std::strerror(errno));
}
}  // namespace

void set_default_locale() {
  const char *l = setlocale(LC_ALL, "");
  if (l) default_locale = l;
  if (is_c_locale(l)) {
    locale_mb_cur_max = 1;
    locale_utf8locale = 0;
    locale_shiftstates = 0;
    return;
  }
  locale_mb_cur_max = static_cast<int>(MB_CUR_MAX);
  locale_utf8locale = locale_isutf8();
  locale_shiftstates = mblen(nullptr, 0);
}

void set_default_locale_vars() {
  for (const category &c : categories) {
    if (!var_is_set(c.name) && !lc_all.empty()) {
      setlocale(c.cat, lc_all.c_str());
      if (c.cat == LC_CTYPE) refresh_ctype(true);
    }
  }
  std::string d = string_value_or_empty("TEXTDOMAIN");
  if (!d.empty()) default_domain = d;
  d = string_value_or_empty("TEXTDOMAINDIR");
  if (!d.empty()) default_dir = d;
}

void set_default_lang() {
  const std::string *v = get_string_value("LC_ALL");
  set_locale_var("LC_ALL", v ? v->c_str() : nullptr);
  v = get_string_value("LANG");
  set_lang("LANG", v ? v->c_str() : nullptr);
}

int set_lang(const char *, const char *value) {
  lang = value ? value : "";
  if (lc_all.empty()) return reset_locale_vars();
  return 0;
}

std::string get_locale_var(const char *var) {
  if (!lc_all.empty()) return lc_all;
  std::string v = string_value_or_empty(var);
  if (!v.empty()) return v;
  return lang;
}

int reset_locale_vars() {
  if (lang.empty()) maybe_make_export_env();
  if (setlocale(LC_ALL, lang.c_str()) == nullptr) return 0;
  bool ctype_ok = true;
  for (const category &c : categories) {
    const char *r = setlocale(c.cat, get_locale_var(c.name).c_str());
    if (c.cat == LC_CTYPE) ctype_ok = r != nullptr;
  }
  refresh_ctype(ctype_ok);
  return 1;
}

int set_locale_var(const char *var, const char *value) {
  errno = 0;
  if (std::strcmp(var, "TEXTDOMAIN") == 0 || std::strcmp(var, "TEXTDOMAINDIR") == 0) {
    auto &slot = var[10] == 'D' ? default_dir : default_domain;
    if (value)
      slot = value;
    else
      slot.reset();
    return 1;
  }
  if (std::strcmp(var, "LC_ALL") == 0) {
    lc_all = value ? value : "";
    int r;
    bool accepted = false;
    if (!lc_all.empty()) {
      accepted = setlocale(LC_ALL, lc_all.c_str()) != nullptr;
      if (!accepted) warn_refused("LC_ALL", lc_all);
      r = accepted;
    } else {
      r = reset_locale_vars();
    }
    refresh_ctype(accepted);
    return r;
  }
  for (const category &c : categories) {
    if (std::strcmp(var, c.name) != 0) continue;
    if (!lc_all.empty()) return 1;
    std::string v = get_locale_var(var);
    bool ok = setlocale(c.cat, v.c_str()) != nullptr;
    if (c.cat == LC_CTYPE) refresh_ctype(ok);
    if (!ok) warn_refused(var, v);
    return ok;
  }
  return 1;
}

namespace {
// The bytes that break words whatever the locale: "()<>;&| \t\n".
constexpr std::array<bool, 256> word_breaks = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("()<>;&| \t\n")) t[c] = true;
  return t;
}();
}  // namespace

void locale_setblanks() {
  // The table follows the character-type locale only: when LC_CTYPE names
  // the same locale as at the last pass (start-up sets it twice to the same
  // name), found along the same LOCPATH, the bits would come out the same:
  // the C library keeps a locale it has loaded under its name and path.
  // A key too long for the buffer is not remembered.  Until the first pass
  // the table is the one the lexer builds at load, which is how the C locale
  // classifies (space and tab blank).
  static char table_key[256];
  static bool keyed = false;
  const char *ctype = setlocale(LC_CTYPE, nullptr);
  const char *path = std::getenv("LOCPATH");
  std::string key = ctype ? ctype : "";
  key += '\n';
  if (path) key += path;
  const char *last = keyed ? table_key : "C\n";
  if (ctype && last[0] && key == last) return;
  keyed = true;
  if (ctype && key.size() < sizeof table_key)
    std::memcpy(table_key, key.c_str(), key.size() + 1);
  else
    table_key[0] = '\0';
  for (int c = 0; c < 256; c++) {
    int bits = sh_syntaxtab[c] & ~(CSHBRK | CBLANK);
    if (isblank(c))
      bits |= CSHBRK | CBLANK;
    else if (word_breaks[static_cast<std::size_t>(c)])
      bits |= CSHBRK;
    sh_syntaxtab[c] = bits;
  }
}

int locale_isutf8() {
  const char *cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

int locale_decpoint() {
  struct lconv *lv = localeconv();
  return (lv && lv->decimal_point && lv->decimal_point[0]) ? lv->decimal_point[0] : '.';
}

std::string locale_expand(const std::string &string, std::size_t start, std::size_t end, int lineno) {
  std::string text = end > start ? string.substr(start, end - start) : std::string();
  if (dump_translatable_strings) {
    if (dump_po_strings) {
      int nl = 0;
      std::string msg = mk_msgstr(text, &nl);
      std::printf("#: %s:%d\nmsgid %s%s\nmsgstr \"\"\n", yy_input_name(), lineno, nl ? "\"\"\n" : "",
                  msg.c_str());
    } else {
      std::printf("\"%s\"\n", text.c_str());
    }
    return text;
  }
  if (text.empty()) return text;
  return localetrans(text);
}

std::string localetrans(const std::string &string) { return string; }

std::string mk_msgstr(const std::string &string, int *found_newline) {
  std::string out = "\"";
  for (char c : string) {
    if (c == '\n') {
      out += "\\n\"\n\"";
      if (found_newline) *found_newline = 1;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}
