// General helpers of the shell.
#include "core/general.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "builtins/cd.h"
#include "builtins/set.h"
#include "builtins/shopt.h"
#include "core/alias.h"
#include "core/error.h"
#include "core/shell.h"
#include "core/support/files.h"
#include "core/support/quote.h"
#include "core/support/tty.h"
#include "exec/jobs.h"
#include "exec/sig.h"
#include "expand/glob/glob.h"
#include "expand/glob/strmatch.h"
#include "expand/scan.h"
#include "expand/tilde/tilde.h"
#include "expand/variables.h"

// shopt inherit_errexit: command substitutions keep set -e.
int inherit_errexit = 0;

// The source builtin's cwd rule (defined with source).
extern int source_searches_cwd;

// ---------------------------------------------------------------- posix mode

static int *const posix_vars[] = {&interactive_comments, &source_uses_path, &expand_aliases,
                                  &inherit_errexit, &print_shift_error};
// The array takes its length from its initialisers, so adding an option without raising
// num_posix_options() stops the build. set_posix_options uses that count as its bound.
static_assert(sizeof(posix_vars) / sizeof(posix_vars[0]) == num_posix_options());
// Empty means nothing was saved, which differs from a saved bitmap of five zeros.
static std::optional<std::string> saved_posix_vars;

// Turning the mode on saves nothing by itself: save_posix_options has to run first if the old
// values are to come back. A snapshot is used once, so a second "off" without a new save takes the
// defaults branch.
void posix_initialize(int on) {
  if (on) {
    for (int *v : posix_vars) *v = 1;
    source_searches_cwd = 0;
  } else if (saved_posix_vars) {
    set_posix_options(*saved_posix_vars);
    saved_posix_vars.reset();
  } else {
    source_searches_cwd = 1;
    expand_aliases = interactive_shell;
    print_shift_error = 0;
  }
}

std::string get_posix_options() {
  std::string bitmap;
  for (int *v : posix_vars) bitmap += static_cast<char>(*v);
  return bitmap;
}

void save_posix_options() { saved_posix_vars = get_posix_options(); }

void set_posix_options(const std::string &bitmap) {
  // The order of posix_vars is the format of the bitmap. A short bitmap changes only the options
  // it covers.
  for (std::size_t i = 0; i < num_posix_options() && i < bitmap.size(); i++) *posix_vars[i] = bitmap[i];
}

// ---------------------------------------------------------------- numbers, names, words

int all_digits(std::string_view s) {
  // The unsigned type matters: std::isdigit is undefined for the negative values a plain char can
  // hold.
  for (unsigned char c : s)
    if (!std::isdigit(c)) return 0;
  return 1;
}

int legal_number(const char *string, std::int64_t *result) {
  // Cleared first, so each failing return below leaves 0 in *result.
  if (result) *result = 0;
  if (string == nullptr) return 0;
  errno = 0;
  // Up to 18 digits with an optional sign cannot overflow: read them here,
  // and leave everything else (leading blanks, long numbers) to strtoimax.
  {
    const char *p = string;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    const char *digits = p;
    std::int64_t v = 0;
    while (*p >= '0' && *p <= '9' && p - digits < 18) v = v * 10 + (*p++ - '0');
    // The loop also stops after 18 digits. If a 19th follows, this test fails and strtoimax reads
    // the whole text again. Otherwise the answer is settled here: "12 " gives 12, and "12x" fails
    // at once. Text with no digit at this point, such as " 12", goes on to strtoimax.
    if (p > digits && !(*p >= '0' && *p <= '9')) {
      while (*p == ' ' || *p == '\t') p++;
      if (*p == '\0') {
        if (result) *result = negative ? -v : v;
        return 1;
      }
      return 0;
    }
  }
  // strtoimax reports overflow only through errno and leaves it alone on success, so an old value
  // would look like a failure.
  errno = 0;
  char *ep = nullptr;
  std::intmax_t value = std::strtoimax(string, &ep, 10);
  // ep is still at the start when no digits were read, as for an empty text or a lone sign.
  if (errno || ep == string) return 0;
  while (*ep == ' ' || *ep == '\t') ep++;
  if (*ep) return 0;
  if (result) *result = static_cast<std::int64_t>(value);
  return 1;
}

static bool legal_variable_starter(unsigned char c) { return std::isalpha(c) || c == '_'; }
static bool legal_variable_char(unsigned char c) { return std::isalnum(c) || c == '_'; }

int legal_identifier(std::string_view name) {
  if (name.empty() || !legal_variable_starter(name[0])) return 0;
  for (std::size_t i = 1; i < name.size(); i++)
    if (!legal_variable_char(name[i])) return 0;
  return 1;
}

// An identifier followed by one complete [subscript] that ends the text.
static bool looks_like_array_reference(const std::string &value) {
  std::size_t b = value.find('[');
  if (b == std::string::npos || b == 0 || !legal_identifier(std::string_view(value).substr(0, b))) return false;
  std::size_t e = skipsubscript(value, b, 0);
  // For "a[1]" b is 1 and e must be 3, the last index. "a[1]x" fails because text follows the
  // bracket, and "a[]" fails because e is only b + 1.
  return e < value.size() && value[e] == ']' && e + 1 == value.size() && e > b + 1;
}

int valid_nameref_value(const std::string &value, int flags) {
  if (value.empty()) return 0;
  if (legal_identifier(value)) return 1;
  // With flags 2 only a plain identifier will do, so "a[1]" is refused; other flag values go on to
  // the array form.
  if (flags == 2) return 0;
  return looks_like_array_reference(value) ? 1 : 0;
}

int check_selfref(const std::string &name, const std::string &value, int /*flags*/) {
  if (name == value) return 1;
  // Compares just the part before '[': name "a" matches value "a[1]" but not "ab[1]".
  if (looks_like_array_reference(value)) return value.compare(0, value.find('['), name) == 0 ? 1 : 0;
  return 0;
}

int check_identifier(const word_desc *word, int check_word) {
  if ((word->flags & (W_HASDOLLAR | W_QUOTED)) ||
      (check_word && (all_digits(word->word) || !legal_identifier(word->word)))) {
    internal_error("`%s': not a valid identifier", word->word.c_str());
    return 0;
  }
  return 1;
}

int legal_alias_name(std::string_view s) {
  // A NUL byte is refused as well, since strchr matches the terminator of its list. The empty name
  // passes.
  for (unsigned char c : s) {
    // blanks, newline, the shell's break characters, quotes, '$' and '/'
    if (c == ' ' || c == '\t' || c == '\n' || std::strchr("&();<>|\"'\\`$/", c)) return 0;
  }
  return 1;
}

// 0 can stand for "no assignment" because the first character must be a letter, '_' or '[', so '='
// is never at index 0. For "a+=1" the result is 2, the index of '=' and not of '+'; a caller that
// needs to know about appending looks at the character before it.
int assignment(std::string_view word, int flags) {
  if (word.empty()) return 0;
  unsigned char c = word[0];
  if ((flags & 0x1) && c != '[') return 0;
  if (!(flags & 0x1) && !legal_variable_starter(c)) return 0;
  for (std::size_t i = 0; i < word.size(); i++) {
    c = word[i];
    if (c == '[') {
      // The subscript is skipped as a unit, so an '=' inside it does not count. In "a[1]=x" the
      // bracket closes at 3 and the result is 4; "a[1]+=x" gives 5. After the bracket only "=" or
      // "+=" is accepted.
      std::size_t ni = skipsubscript(word, i, flags & 0x2);
      if (ni >= word.size() || word[ni] != ']') return 0;
      ni++;
      if (ni + 1 < word.size() && word[ni] == '+' && word[ni + 1] == '=') return static_cast<int>(ni + 1);
      return (ni < word.size() && word[ni] == '=') ? static_cast<int>(ni) : 0;
    }
    if (c == '=') return static_cast<int>(i);
    if (c == '+' && i + 1 < word.size() && word[i + 1] == '=') return static_cast<int>(i + 1);
    if (!legal_variable_char(c)) return 0;
  }
  return 0;
}

int line_isblank(std::string_view s) {
  for (unsigned char c : s)
    if (!std::isspace(c)) return 0;
  return 1;
}

std::int64_t string_to_rlimtype(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  std::uint64_t ret = 0;
  // Stops at the first non-digit and reports no error: "12k" gives 12, and a text without digits
  // gives 0. Callers that must reject such input have to check it beforehand.
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); i++) ret = ret * 10 + (s[i] - '0');
  return neg ? -static_cast<std::int64_t>(ret) : static_cast<std::int64_t>(ret);
}

void print_rlimtype(std::uint64_t n, int addnl) {
  std::printf("%s%s", std::to_string(n).c_str(), addnl ? "\n" : "");
}

// ---------------------------------------------------------------- descriptors

int sh_unset_nodelay_mode(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return -1;
  // The flags are written back only when O_NONBLOCK is set; a descriptor that already blocks costs
  // one call and returns 0.
  if (flags & O_NONBLOCK) return fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

int sh_setclexec(int fd) { return fcntl(fd, F_SETFD, FD_CLOEXEC); }

int sh_validfd(int fd) { return fcntl(fd, F_GETFD, 0) >= 0 ? 1 : 0; }

int fd_ispipe(int fd) {
  errno = 0;
  // lseek fails with ESPIPE on FIFOs and sockets too, so they also count as pipes here. A closed
  // descriptor fails with EBADF and gives 0.
  return (lseek(fd, 0L, SEEK_CUR) < 0 && errno == ESPIPE) ? 1 : 0;
}

// Nothing is kept from the open; its side effect is the point. When /dev/tty cannot be opened,
// opening the terminal by name without O_NOCTTY can make it the controlling terminal of a session
// leader. O_NONBLOCK keeps the open from waiting on the line.
void check_dev_tty() {
  int tty_fd = open("/dev/tty", O_RDWR | O_NONBLOCK);
  if (tty_fd < 0) {
    const char *tty = ttyname(0);
    if (tty == nullptr) return;
    tty_fd = open(tty, O_RDWR | O_NONBLOCK);
  }
  if (tty_fd >= 0) close(tty_fd);
}

int same_file(const char *path1, const char *path2, const struct stat *stp1, const struct stat *stp2) {
  struct stat st1, st2;
  if (stp1 == nullptr) {
    if (stat(path1, &st1) != 0) return 0;
    stp1 = &st1;
  }
  if (stp2 == nullptr) {
    if (stat(path2, &st2) != 0) return 0;
    stp2 = &st2;
  }
  // Both fields are needed, since inode numbers repeat between file systems. A path is looked up
  // only when its stat result was not given, and a failed lookup counts as "not the same".
  return (stp1->st_dev == stp2->st_dev && stp1->st_ino == stp2->st_ino) ? 1 : 0;
}

// The result is always the descriptor to use from now on: when no high slot is found or dup2
// fails, fd comes back still open. A maxfd below 20 means "choose from the descriptor table size",
// capped at 256; otherwise the search starts at maxfd - 1, so 64 starts at 63.
int move_to_high_fd(int fd, int check_new, int maxfd) {
  int nfds;
  if (maxfd < 20) {
    nfds = getdtablesize();
    if (nfds <= 0) nfds = 20;
    if (nfds > 256) nfds = 256;
  } else {
    nfds = maxfd;
  }
  int script_fd = nfds - 1;
  // Walks down to the first closed descriptor and gives up at 3. Without check_new the top slot is
  // taken as it is, and dup2 closes whatever was open there.
  if (check_new) {
    for (; script_fd > 3; script_fd--)
      if (fcntl(script_fd, F_GETFD, 0) < 0) break;
  }
  if (script_fd <= 3 || script_fd == fd) return fd;
  if (dup2(fd, script_fd) < 0) return fd;
  // Standard error stays open after being copied with check_new; any other source descriptor is
  // closed, so the caller must drop the old number.
  if (!(check_new && fd == STDERR_FILENO)) close(fd);
  return script_fd;
}

int check_binary_file(const char *sample, int sample_len) {
  if (sample_len > 3 && sample[0] == 0x7f && sample[1] == 'E' && sample[2] == 'L' && sample[3] == 'F') return 1;
  // For a "#!" script the whole sample is searched for a NUL, while other text is judged by its
  // first line only. So "ab\n\0" is text, but "#!/x\n\0" is binary.
  if (sample_len >= 2 && sample[0] == '#' && sample[1] == '!')
    return std::memchr(sample, '\0', sample_len) != nullptr ? 1 : 0;
  for (int i = 0; i < sample_len; i++) {
    if (sample[i] == '\n') return 0;
    if (sample[i] == '\0') return 1;
  }
  return 0;
}

int sh_openpipe(int pv[2]) {
  if (pipe(pv) < 0) return -1;
  // The read end moves first: with 62 and 63 both free it gets 63 and the write end 62. An end
  // that cannot be moved keeps its low number and still works.
  pv[0] = move_to_high_fd(pv[0], 1, 64);
  pv[1] = move_to_high_fd(pv[1], 1, 64);
  return 0;
}

void sh_closepipe(int pv[2]) {
  if (pv[0] >= 0) close(pv[0]);
  if (pv[1] >= 0) close(pv[1]);
  // Marks both ends closed, so a second call does nothing and cannot close a descriptor that has
  // since reused the number.
  pv[0] = pv[1] = -1;
}

// ---------------------------------------------------------------- files and paths

int file_exists(const std::string &path) {
  struct stat sb;
  // stat follows symbolic links, so a link whose target is missing counts as absent.
  return stat(path.c_str(), &sb) == 0 ? 1 : 0;
}

int file_isdir(const std::string &path) {
  struct stat sb;
  return (stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) ? 1 : 0;
}

int file_iswdir(const std::string &path) { return (file_isdir(path) && sh_eaccess(path, W_OK) == 0) ? 1 : 0; }

int path_dot_or_dotdot(std::string_view p) {
  if (p.empty() || p[0] != '.') return 0;
  if (p.size() == 1 || p[1] == '/') return 1;
  // Accepts ".." and "../x", but not "..x" or "...", whose dots are part of a longer name.
  return (p[1] == '.' && (p.size() == 2 || p[2] == '/')) ? 1 : 0;
}

int absolute_pathname(std::string_view p) {
  if (p.empty()) return 0;
  if (p[0] == '/') return 1;
  return path_dot_or_dotdot(p);
}

int absolute_program(std::string_view text) { return text.find('/') != std::string_view::npos ? 1 : 0; }

int importable_function_name(std::string_view s, std::size_t len) {
  len = std::min(len, s.size());
  if (s.substr(0, len).find('/') != std::string_view::npos) return 0;
  // The empty name has to be settled before s[0] and s[len - 1] are read below. It passes outside
  // posix mode and fails inside it, where legal_identifier refuses it.
  if (len == 0) return posixly_correct ? legal_identifier(s.substr(0, len)) : 1;
  if (s[0] == '\n' || s[0] == ' ' || s[0] == '\t') return 0;
  if (s[len - 1] == ' ' || s[len - 1] == '\t') return 0;
  return posixly_correct ? legal_identifier(s.substr(0, len)) : 1;
}

int exportable_function_name(std::string_view s) {
  return (s.find('/') == std::string_view::npos && s.find('=') == std::string_view::npos) ? 1 : 0;
}

std::string make_absolute(const std::string &path, const char *directory) {
  if (directory == nullptr || (!path.empty() && path[0] == '/')) return path;
  return sh_makepath(directory, path, 0);
}

std::string full_pathname(const std::string &path) {
  std::string ret = (!path.empty() && path[0] == '~') ? vesk_tilde_expand(path, 0) : path;
  // A tilde word that did not expand to an absolute path is treated like any relative path and
  // goes on to sh_makepath.
  if (!ret.empty() && ret[0] == '/') return ret;
  return sh_makepath(nullptr, ret, MP_DOCWD | MP_RMDOT);
}

std::string base_pathname(std::string_view path) {
  if (path == "/") return "/";
  std::size_t p = path.rfind('/');
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string polite_directory_format(const std::string &name) {
  const std::string *home = get_string_value("HOME");
  std::size_t l = home ? home->size() : 0;
  // The character after the prefix must be '/' or the end: with HOME=/home/u, "/home/u/x" becomes
  // "~/x" but "/home/u2" stays. Requiring l > 1 keeps "/" from turning into "~" when HOME is "/".
  if (l > 1 && name.compare(0, l, *home) == 0 && (name.size() == l || name[l] == '/')) {
    // At most a path's worth of the rest, as the prompt's path buffer holds.
    return "~" + name.substr(l, PATH_MAX - 2);
  }
  return name;
}

std::string trim_pathname(const std::string &name, int /*maxlen*/) {
  const std::string *v = get_string_value("PROMPT_DIRTRIM");
  std::int64_t nskip;
  if (v == nullptr || !legal_number(*v, &nskip) || nskip <= 0) return name;

  std::size_t nbeg = 0;
  if (!name.empty() && name[0] == '~') {
    std::size_t s = name.find('/');
    if (s == std::string::npos) return name;
    nbeg = s + 1;
  }
  std::size_t nend = name.size();
  // A trailing slash is left out of the count but still appears in the result, which is cut from
  // the full name.
  if (nend > nbeg && name[nend - 1] == '/') nend--;
  // For "~/work/a/b" and a trim value of 2, nbeg is 2 and two slashes are counted. The backward
  // scan passes the slash at 8 and stops at the one at 6, giving "~/.../a/b". With fewer slashes
  // than nskip there is nothing to drop.
  std::int64_t ndirs = std::count(name.begin() + nbeg, name.begin() + nend, '/');
  if (ndirs < nskip) return name;

  std::size_t ntail = nend;
  while (ntail > nbeg) {
    ntail--;
    if (name[ntail] == '/' && --nskip == 0) break;
  }
  if (nskip != 0 || ntail <= nbeg) return name;
  // Three or more bytes between the kept prefix and the tail become "...".
  if (ntail - nbeg < 3) return name;
  return name.substr(0, nbeg) + "..." + name.substr(ntail);
}

std::string printable_filename(const std::string &name, int flags) {
  if (ansic_shouldquote(name)) return ansic_quote(name);
  if (flags && sh_contains_shell_metas(name)) return sh_single_quote(name);
  return name;
}

std::optional<std::string> extract_colon_unit(std::string_view text, std::size_t &index) {
  if (index >= text.size()) return std::nullopt;
  std::size_t i = index;
  // Between calls index rests on the colon that ended the last element, and that colon is skipped
  // here. A colon at index 0 is not skipped, because an empty element comes before it.
  if (i && text[i] == ':') i++;
  std::size_t start = i;
  while (i < text.size() && text[i] != ':') i++;
  index = i;
  if (i == start) {
    // For ":a" this moves index from 0 to 1; without it the next call would return the same empty
    // element again. "a:" gives "a", then an empty element, then nullopt.
    if (i < text.size() && text[i] == ':') index++;
    return std::string();
  }
  return std::string(text.substr(start, i - start));
}

std::string conf_standard_path() {
  // The first call only asks for the size, which includes the NUL; the resize after the second
  // call drops that byte. The fixed path below serves when the system gives none.
  std::size_t len = confstr(_CS_PATH, nullptr, 0);
  if (len > 0) {
    std::string p(len, '\0');
    confstr(_CS_PATH, p.data(), len);
    p.resize(std::strlen(p.c_str()));
    if (!p.empty()) return p;
  }
  return "/bin:/usr/bin:/sbin:/usr/sbin:/etc:/usr/etc";
}

// ---------------------------------------------------------------- tilde glue

// Plain constant texts (no constructor runs for them at start-up); copied
// into the tilde library's lists when it needs them.
static constexpr std::string_view vesk_tilde_prefixes[] = {"=~", ":~"};
static constexpr std::string_view vesk_tilde_prefixes2[] = {":~"};
static constexpr std::string_view vesk_tilde_suffixes[] = {":", "=~"};
static constexpr std::string_view vesk_tilde_suffixes2[] = {":"};

template <std::size_t N>
static void set_tilde_list(strvec &list, const std::string_view (&texts)[N]) {
  list.assign(std::begin(texts), std::end(texts));
}

static std::optional<std::string> special_tilde_hook(const std::string &text) {
  return vesk_special_tilde_expansions(text);
}

void tilde_initialize() {
  static bool times_called = false;
  tilde_expansion_preexpansion_hook = special_tilde_hook;
  // The hook is set on every call but the lists only on the first, so a later call does not
  // overwrite the lists vesk_tilde_expand has chosen.
  if (!times_called) {
    times_called = true;
    set_tilde_list(tilde_additional_prefixes, vesk_tilde_prefixes);
    set_tilde_list(tilde_additional_suffixes, vesk_tilde_suffixes);
  }
}

std::optional<std::string> vesk_special_tilde_expansions(const std::string &text) {
  auto var = [](const char *name) -> std::optional<std::string> {
    const std::string *v = get_string_value(name);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  };
  // text is the word without its tilde. An unset PWD or OLDPWD gives nullopt, as an ordinary user
  // name does, while "2", "+1" and "-0" go to the directory stack.
  if (text == "+") return var("PWD");
  if (text == "-") return var("OLDPWD");
  if (!text.empty()) {
    unsigned char c0 = text[0];
    if (std::isdigit(c0) ||
        ((c0 == '+' || c0 == '-') && text.size() > 1 && std::isdigit(static_cast<unsigned char>(text[1]))))
      return get_dirstack_from_string(text);
  }
  return std::nullopt;
}

// True when the tilde word (up to '/', ':' or the end) holds a quote.
static bool tilde_word_is_quoted(const std::string &s) {
  for (std::size_t i = 1; i < s.size() && s[i] != '/' && s[i] != ':'; i++)
    if (s[i] == '"' || s[i] == '\'' || s[i] == '\\') return true;
  return false;
}

std::string vesk_tilde_expand(const std::string &s, int assign_p) {
  // The prefix list is a global of the tilde library, so each call has to set it for its own mode
  // or it would inherit the previous caller's.
  if (assign_p == 0)
    tilde_additional_prefixes.clear();
  else if (assign_p == 2)
    set_tilde_list(tilde_additional_prefixes, vesk_tilde_prefixes2);
  else
    set_tilde_list(tilde_additional_prefixes, vesk_tilde_prefixes);
  if (assign_p == 2) set_tilde_list(tilde_additional_suffixes, vesk_tilde_suffixes2);

  // Quoting inside the leading tilde word turns expansion off for the whole text, so ~"u"/x comes
  // back unchanged. A quote after the first '/' or ':' does not count.
  std::string ret = (!s.empty() && s[0] == '~' && tilde_word_is_quoted(s)) ? s : tilde_expand(s);
  QUIT();
  return ret;
}

std::string vesk_tilde_find_word(const std::string &s, int flags, int *lenp) {
  for (std::size_t r = 0; r < s.size(); r++) {
    char c = s[r];
    if (c == '"' || c == '\'' || c == '\\') {
      // The full text is returned in this case too, so only the length 0 tells the caller that
      // quoting was found. In the other cases the length counts the tilde itself: "~u/x" gives 2.
      if (lenp) *lenp = 0;
      return s;
    }
    if (c == '/' || (flags && c == ':')) {
      if (lenp) *lenp = static_cast<int>(r);
      return s.substr(0, r);
    }
  }
  if (lenp) *lenp = static_cast<int>(s.size());
  return s;
}

// ---------------------------------------------------------------- groups

static std::vector<gid_t> group_array;
static bool group_array_filled = false;
static strvec group_vector;
static bool group_vector_filled = false;

void initialize_group_array() {
  long maxgroups = sysconf(_SC_NGROUPS_MAX);
  if (maxgroups <= 0) maxgroups = 64;
  group_array.assign(static_cast<std::size_t>(maxgroups), 0);
  int n = getgroups(static_cast<int>(maxgroups), group_array.data());
  // A failed getgroups is treated as an empty list, which then receives the user's real group
  // alone.
  if (n < 0) n = 0;
  group_array.resize(static_cast<std::size_t>(n));
  if (group_array.empty()) {
    group_array.push_back(current_user.gid);
  } else {
    // The real group is put first. With gid 100, {4, 24, 100} becomes {100, 24, 4}; when it is
    // missing it is inserted in front, unless the list is already at maxgroups.
    auto it = std::find(group_array.begin(), group_array.end(), current_user.gid);
    if (it == group_array.end()) {
      if (static_cast<long>(group_array.size()) < maxgroups) group_array.insert(group_array.begin(), current_user.gid);
    } else if (it != group_array.begin()) {
      std::iter_swap(it, group_array.begin());
    }
  }
  group_array_filled = true;
}

extern "C" int group_member(gid_t gid) noexcept {
  // Answered from current_user alone, so the group array is loaded only for other groups.
  if (gid == current_user.gid || gid == current_user.egid) return 1;
  if (!group_array_filled) initialize_group_array();
  return std::find(group_array.begin(), group_array.end(), gid) != group_array.end() ? 1 : 0;
}

const strvec &get_group_list() {
  if (!group_vector_filled) {
    // The texts are made from the numeric array, so that has to be filled first. Their order is
    // the array's, with the real group normally in front.
    if (!group_array_filled) initialize_group_array();
    for (gid_t g : group_array) group_vector.push_back(std::to_string(g));
    group_vector_filled = true;
  }
  return group_vector;
}

const std::vector<gid_t> &get_group_array() {
  if (!group_array_filled) initialize_group_array();
  return group_array;
}

// ---------------------------------------------------------------- lists and strings

int find_index_in_alist(const char *string, const alist_entry *alist, int flags) {
  for (int i = 0; alist[i].word; i++) {
    // With flags the table's words are the patterns and string is the text matched, not the other
    // way round. The first matching row wins, so row order matters.
    int r = flags ? (strmatch(alist[i].word, string, FNM_EXTMATCH) != FNM_NOMATCH) : (std::strcmp(alist[i].word, string) == 0);
    if (r) return i;
  }
  return -1;
}

int find_string_in_alist(const char *string, const alist_entry *alist, int flags) {
  int i = find_index_in_alist(string, alist, flags);
  return i < 0 ? -1 : alist[i].token;
}

std::optional<std::string> find_token_in_alist(int token, const alist_entry *alist, int /*flags*/) {
  for (int i = 0; alist[i].word; i++)
    if (alist[i].token == token) return std::string(alist[i].word);
  return std::nullopt;
}

std::string substring(std::string_view s, std::size_t start, std::size_t end) {
  // end is one past the last character and may lie beyond the text, where substr clamps it:
  // "hello" with 1 and 3 gives "el".
  if (start >= s.size() || end <= start) return std::string();
  return std::string(s.substr(start, end - start));
}

std::string strsub(const std::string &string, const std::string &pat, const std::string &rep, int global) {
  if (string.empty()) return string;
  std::string temp;
  bool repl = true;
  std::size_t plen = pat.size();
  for (std::size_t i = 0; i < string.size();) {
    if (repl && string.compare(i, plen, pat) == 0) {
      temp += rep;
      // Scanning resumes after the match, so matches do not overlap and rep is not searched again:
      // "aaa" with "aa" replaced by "b" gives "ba". An empty pat matches everywhere and still
      // consumes one character, which keeps the loop moving.
      i += plen ? plen : 1;
      repl = global != 0;
    } else {
      temp += string[i++];
    }
  }
  return temp;
}

std::string strcreplace(const std::string &string, int c, const std::string &text, int flags) {
  // The replacement is quoted once, before the loop, and only when it holds something that
  // globbing could interpret.
  bool do_glob = (flags & 0x1) && (glob_pattern_p(text) || text.find('\\') != std::string::npos);
  std::string rep = do_glob ? quote_globbing_chars(text) : text;
  std::string ret;
  for (std::size_t i = 0; i < string.size(); i++) {
    unsigned char ch = string[i];
    if (ch == static_cast<unsigned char>(c)) {
      ret += rep;
      continue;
    }
    // A backslash before c protects it and is itself removed: with c '&' and text "X", "a&\&"
    // becomes "aX&". Flag 0x2 also reduces a doubled backslash to one; other backslashes are
    // copied.
    if (ch == '\\' && i + 1 < string.size() &&
        (static_cast<unsigned char>(string[i + 1]) == static_cast<unsigned char>(c) ||
         ((flags & 0x2) && string[i + 1] == '\\'))) {
      ret += string[++i];
      continue;
    }
    ret += static_cast<char>(ch);
  }
  return ret;
}

void strip_trailing(std::string &string, int len, int newlines_only) {
  // len is the index of the last character to look at, not a length. An empty string makes it -1,
  // so the loop is skipped and the resize gives size 0.
  if (len >= static_cast<int>(string.size())) len = static_cast<int>(string.size()) - 1;
  while (len >= 0) {
    char c = string[len];
    if ((newlines_only && c == '\n') || (!newlines_only && (c == ' ' || c == '\t')))
      len--;
    else
      break;
  }
  // Everything after the last kept character goes, including text beyond the index passed in.
  // "ab\n\n" with index 3 stops at 1 and is cut to two characters.
  string.resize(static_cast<std::size_t>(len + 1));
}

int default_columns() {
  std::int64_t n;
  const std::string *v = get_string_value("COLUMNS");
  // A COLUMNS value that is not a number, not positive or too large for int is ignored, and the
  // window size is tried next. c starts at 0, so a query that sets nothing falls through to 80.
  if (v && legal_number(*v, &n) && n > 0 && n <= INT_MAX) return static_cast<int>(n);
  if (check_window_size) {
    int r = 0, c = 0;
    get_new_window_size(0, &r, &c);
    if (c > 0) return c;
  }
  return 80;
}
