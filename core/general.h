// General helpers: the options posix mode switches, checks of numbers,
// identifiers and assignment words, descriptor and path helpers, the shell's
// glue to tilde expansion, the user's group list, the default terminal width,
// and small list and string helpers.  Aliases are in core/alias.h.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"
#include "core/support/strvec.h"

// ---------------------------------------------------------------- posix mode

// shopt inherit_errexit (one of the five posix mode turns on).
extern int inherit_errexit;

// The five options posix mode turns on, in order: interactive_comments,
// source_uses_path, expand_aliases, inherit_errexit, print_shift_error.
constexpr int num_posix_options() { return 5; }
// on: the five become 1 and source_searches_cwd 0.  Off: the saved values
// come back when saved, else the defaults of a non-posix shell.
void posix_initialize(int on);
// One byte (0 or 1) per option.
std::string get_posix_options();
void save_posix_options();
void set_posix_options(const std::string &bitmap);

// ---------------------------------------------------------------- numbers, names, words

// 1 when every byte is a decimal digit (also for the empty text).
int all_digits(std::string_view s);
// Parses a signed decimal 64-bit number; blanks around it and a sign are
// allowed.  Stores the value (0 on failure) through result when given.
// 1 on success, 0 on overflow, no digits or trailing junk.
int legal_number(const char *s, std::int64_t *result);
inline int legal_number(const std::string &s, std::int64_t *result) { return legal_number(s.c_str(), result); }
// s when it is 1 to 18 decimal digits and nothing else (no sign, no blanks:
// the value cannot overflow), for the fast paths of number readers.  A
// leading zero is refused unless zero_ok: where the base comes from the
// text, it makes the number octal.
inline std::optional<std::int64_t> short_decimal(std::string_view s, bool zero_ok = false) {
  if (s.empty() || s.size() > 18 || (!zero_ok && s[0] == '0' && s.size() > 1)) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    unsigned d = static_cast<unsigned char>(c) - '0';
    if (d > 9) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}
// A letter or '_' followed by letters, digits or '_'.
int legal_identifier(std::string_view s);
// An ASCII name of letters, digits and underscores not starting with a
// digit: an identifier in every locale, decided without legal_identifier.
inline bool ascii_identifier(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](unsigned c) { return (c | 0x20u) - 'a' < 26u || c == '_'; };
  if (!letter(static_cast<unsigned char>(name[0]))) return false;
  for (std::size_t i = 1; i < name.size(); i++) {
    unsigned c = static_cast<unsigned char>(name[i]);
    if (!letter(c) && c - '0' >= 10u) return false;
  }
  return true;
}
// See the .cpp: 1 when value may be the value of a nameref.
int valid_nameref_value(const std::string &value, int flags);
// 1 when value is name, or an array reference whose base is name.
int check_selfref(const std::string &name, const std::string &value, int flags);
// Reports "`%s': not a valid identifier" and returns 0 for a word that is
// quoted or holds a '$', or (with check) is no legal identifier; else 1.
int check_identifier(const word_desc *word, int check);
// 0 when the name holds a blank, a shell break character, a quote, '$' or '/'.
int legal_alias_name(std::string_view s);
// The index of the '=' when word is an assignment, else 0 (flags 0x1: the
// word must start with '[', as inside a compound array value).
int assignment(std::string_view word, int flags);
// 1 for an empty or all-space text.
int line_isblank(std::string_view s);
std::int64_t string_to_rlimtype(std::string_view s);
void print_rlimtype(std::uint64_t n, int addnl);

// ---------------------------------------------------------------- descriptors

// Clears O_NONBLOCK; -1 when the flags cannot be read.
int sh_unset_nodelay_mode(int fd);
int sh_setclexec(int fd);
int sh_validfd(int fd);
int fd_ispipe(int fd);
void check_dev_tty();
// 1 when the two paths are the same file (stat results may be given).
int same_file(const char *path1, const char *path2, const struct stat *stp1, const struct stat *stp2);
// Moves fd to a high descriptor (see the .cpp); returns the new one or fd.
int move_to_high_fd(int fd, int check_new, int maxfd);
// 1 when the first bytes of a file look like a program rather than text.
int check_binary_file(const char *sample, int sample_len);
// A pipe with both ends moved high.  0, or -1 with errno.
int sh_openpipe(int pv[2]);
void sh_closepipe(int pv[2]);

// ---------------------------------------------------------------- files and paths

int file_exists(const std::string &path);
int file_isdir(const std::string &path);
int file_iswdir(const std::string &path);
int path_dot_or_dotdot(std::string_view path);
int absolute_pathname(std::string_view path);
// The text holds a '/'.
int absolute_program(std::string_view text);
int importable_function_name(std::string_view name, std::size_t len);
int exportable_function_name(std::string_view name);
std::string make_absolute(const std::string &path, const char *directory);
std::string full_pathname(const std::string &path);
// "/" stays "/"; otherwise the part after the last '/'.
std::string base_pathname(std::string_view path);
// $HOME at the front becomes "~".
std::string polite_directory_format(const std::string &path);
// PROMPT_DIRTRIM shortening of a prompt path.
std::string trim_pathname(const std::string &path, int maxlen);
// The name quoted for messages when it holds unprintable bytes (or, with
// flags, shell metacharacters); else the name itself.
std::string printable_filename(const std::string &name, int flags);
// The next element of a colon list from index on; nullopt at the end.
std::optional<std::string> extract_colon_unit(std::string_view text, std::size_t &index);
std::string conf_standard_path();

// ---------------------------------------------------------------- tilde glue

void tilde_initialize();
// ~+, ~- and ~N; nullopt lets the tilde library try the user database.
std::optional<std::string> vesk_special_tilde_expansions(const std::string &text);
// Tilde expansion with the shell's prefixes (assign: 0 none, 1 after '=' and
// ':', 2 after ':' only).
std::string vesk_tilde_expand(const std::string &text, int assign);
// The tilde word at the start of text; length 0 when quoting comes first.
std::string vesk_tilde_find_word(const std::string &text, int stop_at_colon, int *lenp);

// ---------------------------------------------------------------- groups

void initialize_group_array();
// 1 for the user's real or effective group or one of the supplementary
// groups.  The C library declares the same function; the shell's own
// definition replaces it for the whole program.
extern "C" int group_member(gid_t gid) noexcept;
// The group ids as decimal texts (cached).
const strvec &get_group_list();
const std::vector<gid_t> &get_group_array();

// ---------------------------------------------------------------- lists and strings

// Generic singly linked lists: any record whose `next` is its first field.
template <typename T>
T *list_reverse(T *list) {
  T *prev = nullptr;
  while (list) {
    T *next = list->next;
    list->next = prev;
    prev = list;
    list = next;
  }
  return prev;
}
template <typename T>
int list_length(const T *list) {
  int n = 0;
  for (; list; list = list->next) n++;
  return n;
}
template <typename T>
T *list_append(T *head, T *tail) {
  if (!head) return tail;
  T *t = head;
  while (t->next) t = t->next;
  t->next = tail;
  return head;
}

// A row of a text-to-number table; a null word ends the table.
struct alist_entry {
  const char *word;
  int token;
};
int find_string_in_alist(const char *string, const alist_entry *alist, int flags);
int find_index_in_alist(const char *string, const alist_entry *alist, int flags);
std::optional<std::string> find_token_in_alist(int token, const alist_entry *alist, int flags);

std::string substring(std::string_view s, std::size_t start, std::size_t end);
// Replaces the first (or every, with global) occurrence of pat by rep.
std::string strsub(const std::string &string, const std::string &pat, const std::string &rep, int global);
// Replaces every character c by text (see the .cpp for the backslash rules).
std::string strcreplace(const std::string &string, int c, const std::string &text, int flags);
// Removes trailing newlines (or blanks) from index last backwards.
void strip_trailing(std::string &string, int last, int newlines_only);
int default_columns();
