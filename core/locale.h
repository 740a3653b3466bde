// Locale handling: the shell's own copies of LC_ALL and LANG, the locale
// categories applied from shell variables, the character-set facts the
// multibyte code reads, and $"..." strings.
#pragma once

#include <cstddef>
#include <string>

extern int locale_mb_cur_max;   // MB_CUR_MAX of the character type
extern int locale_utf8locale;   // the codeset is exactly "UTF-8" or "utf8"
extern int locale_shiftstates;  // the encoding has shift states

// At start-up, before variables exist: the system's locale and its facts.
void set_default_locale();
// After the variables exist: LC_ALL for categories whose variable is unset,
// TEXTDOMAIN and TEXTDOMAINDIR remembered.
void set_default_locale_vars();
void set_default_lang();
// LANG changed: 1 success, 0 failure.
int set_lang(const char *var, const char *value);
// LC_ALL, LC_CTYPE, LC_COLLATE, LC_MESSAGES, LC_NUMERIC, LC_TIME,
// TEXTDOMAIN or TEXTDOMAINDIR changed: 1 success, 0 failure (with a warning).
int set_locale_var(const char *var, const char *value);
// The effective value of a category variable.
std::string get_locale_var(const char *var);
int reset_locale_vars();
// Recomputes the blank classes of the lexer's character table.
void locale_setblanks();
int locale_isutf8();
// The locale's decimal point character ('.' when it has none).
int locale_decpoint();

// The text of a $"..." string between start and end (dumped under -D).
std::string locale_expand(const std::string &string, std::size_t start, std::size_t end, int lineno);
// The translation of a string: the string itself.
std::string localetrans(const std::string &string);
// The string quoted for a message catalogue; found_newline set when it
// holds a newline.
std::string mk_msgstr(const std::string &string, int *found_newline);
