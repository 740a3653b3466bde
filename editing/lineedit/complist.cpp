// Listing of completion matches: columns down or across, the "--More--"
// pager, the question before long lists, type characters and the LS_COLORS
// colours of file names.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editing/lineedit/complete.h"
#include "editing/lineedit/zkprivate.h"
#include "expand/tilde/tilde.h"

// This and the next name are references, so each shares its storage with the variable it is bound
// to: a write through either name is seen through the other.
int &zk_visible_stats = _zk_visible_stats;
int &_zk_completion_columns = _zk_completion_display_width;
// While this is null, display_matches uses the built-in listing.
zk_compdisp_func_t zk_completion_display_matches_hook = nullptr;

namespace {

// Also the shortest prefix worth shortening: a prefix of three columns or fewer would save nothing
// by becoming an ellipsis.
constexpr int ELLIPSIS_LEN = 3;

// ---------------------------------------------------------------- output

void put_text(const char *s, std::size_t n) { _zk_output_some_chars(s, static_cast<int>(n)); }
void put_char(int c) { _zk_output_character_function(c); }
// Zero or a negative count writes nothing.
void put_blanks(int n) {
  for (int i = 0; i < n; i++) put_char(' ');
}
void flush_output() { std::fflush(_zk_output_stream()); }

// ---------------------------------------------------------------- colours

constexpr const char *indicator_name[ZK_NUM_INDICATORS] = {
    "lc", "rc", "ec", "rs", "no", "fi", "di", "ln", "pi", "so", "bd", "cd",
    "mi", "or", "ex", "do", "su", "sg", "st", "ow", "tw", "ca", "mh", "cl"};

// The defaults, by index (see indicator_name).
#define DEFAULT_INDICATORS \
  {\
    {2, "\033["}, {1, "m"},     {0, nullptr}, {1, "0"},     {0, nullptr}, {0, nullptr},\
    {5, "01;34"}, {5, "01;36"}, {2, "33"},    {5, "01;35"}, {5, "01;33"}, {5, "01;33"},\
    {0, nullptr}, {0, nullptr}, {5, "01;32"}, {5, "01;35"}, {5, "37;41"}, {5, "30;43"},\
    {5, "37;44"}, {5, "34;42"}, {5, "30;42"}, {5, "30;41"}, {0, nullptr}, {3, "\033[K"}}
// Built from the same macro as the live table below, so reset_indicators restores exactly the
// values in force at load.
constexpr color_indicator default_indicator[ZK_NUM_INDICATORS] = DEFAULT_INDICATORS;

// Compared with an extension item's text after its '*' is stripped, so the completion prefix
// colour is set in LS_COLORS like a file extension.
constexpr const char prefix_color_key[] = "zelkor-colored-completion-prefix";

// The decoded copy of LS_COLORS that the indicators and extensions point into.
std::unique_ptr<char[]> color_buf;

// Deletes the nodes only. Their ext and seq texts point into color_buf, so the list has to go
// before that buffer is released or replaced.
void free_ext_list() {
  while (_zk_color_ext_list) {
    color_ext_entry *next = _zk_color_ext_list->next;
    delete _zk_color_ext_list;
    _zk_color_ext_list = next;
  }
}

void reset_indicators() {
  for (int i = 0; i < ZK_NUM_INDICATORS; i++) _zk_color_indicator[i] = default_indicator[i];
}

// True when the type has a sequence that really colours. An absent or empty one, "0" and "00" all
// count as uncoloured, so "ex=0" makes an executable fall through to the next test in
// _zk_print_color_indicator.
bool is_colored(int type) {
  const color_indicator &c = _zk_color_indicator[type];
  if (c.len == 0 || !c.string) return false;
  if (c.len == 1 && c.string[0] == '0') return false;
  if (c.len == 2 && c.string[0] == '0' && c.string[1] == '0') return false;
  return true;
}

void put_sequence(const color_indicator *s) {
  // With a normal colour active, an empty sequence (by default ESC [ m) resets the attributes
  // first, so that colour does not mix with the one that follows. A directory then gets ESC [ m
  // and ESC [ 01;34 m.
  if (is_colored(C_NORM)) {
    _zk_put_indicator(&_zk_color_indicator[C_LEFT]);
    _zk_put_indicator(&_zk_color_indicator[C_RIGHT]);
  }
  _zk_put_indicator(&_zk_color_indicator[C_LEFT]);
  _zk_put_indicator(s);
  _zk_put_indicator(&_zk_color_indicator[C_RIGHT]);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 also marks the end of the digits for the HEX state in get_funky_string.
  return -1;
}

// Decodes one sequence of LS_COLORS from *src into *dest, stopping at ':',
// the end, or (equals_end) '='.  Advances both; false on a syntax error.
bool get_funky_string(char **dest, const char **src, bool equals_end, std::size_t *count) {
  // A small state machine. Each byte written uses up at least one byte of input, so the output is
  // never longer than the source, which is what lets _zk_parse_colors size its buffer from the
  // value's length. The output is not terminated; *count gives its length. The stop character is
  // left unread for the caller to test.
  enum { GROUND, BACKSLASH, OCTAL, HEX, CARET, END, ERROR } state = GROUND;
  const char *p = *src;
  char *q = *dest;
  std::size_t n = 0;
  unsigned char num = 0;
  while (state != END && state != ERROR) {
    switch (state) {
      case GROUND:
        if (*p == ':' || *p == '\0' || (equals_end && *p == '=')) {
          state = END;
        } else if (*p == '\\') {
          state = BACKSLASH, ++p;
        } else if (*p == '^') {
          state = CARET, ++p;
        } else {
          *q++ = *p++, ++n;
        }
        break;
      case BACKSLASH:
        if (*p >= '0' && *p <= '7') {
          state = OCTAL, num = static_cast<unsigned char>(*p - '0'), ++p;
          break;
        }
        if (*p == 'x' || *p == 'X') {
          state = HEX, num = 0, ++p;
          break;
        }
        switch (*p) {
          // The value ends right after a backslash. The continue goes back to the loop condition,
          // which stops on ERROR before p can step past the terminator.
          case '\0': state = ERROR; continue;
          case 'a': num = '\a'; break;
          case 'b': num = '\b'; break;
          case 'e': num = 27; break;
          case 'f': num = '\f'; break;
          case 'n': num = '\n'; break;
          case 'r': num = '\r'; break;
          case 't': num = '\t'; break;
          case 'v': num = '\v'; break;
          case '?': num = 127; break;
          case '_': num = ' '; break;
          default: num = static_cast<unsigned char>(*p); break;
        }
        *q++ = static_cast<char>(num), ++n, ++p;
        state = GROUND;
        break;
      case OCTAL:
        // Takes octal digits until another character comes; that one is not consumed here but read
        // again in GROUND. For "\033[" num goes 0, 3, 27, then ESC is written and '[' is copied as
        // plain text. Values above 255 wrap, since num is an unsigned char.
        if (*p >= '0' && *p <= '7') {
          num = static_cast<unsigned char>((num << 3) + (*p++ - '0'));
        } else {
          *q++ = static_cast<char>(num), ++n;
          state = GROUND;
        }
        break;
      case HEX:
        // The same scheme as OCTAL with four bits per digit: "\x1b" gives 1, then 27.
        if (hex_value(*p) >= 0) {
          num = static_cast<unsigned char>((num << 4) + hex_value(*p++));
        } else {
          *q++ = static_cast<char>(num), ++n;
          state = GROUND;
        }
        break;
      case CARET:
        // Set first so that both valid forms return to plain text. Keeping the low five bits makes
        // the control character: '[' (0x5b) becomes 0x1b, ESC. "^?" is DEL.
        state = GROUND;
        if (*p >= '@' && *p <= '~') {
          *q++ = static_cast<char>(*p++ & 0x1f), ++n;
        } else if (*p == '?') {
          *q++ = 127, ++p, ++n;
        } else {
          state = ERROR;
        }
        break;
      case END:
      case ERROR:
        break;
    }
  }
  *dest = q;
  *src = p;
  *count = n;
  return state != ERROR;
}

// ---------------------------------------------------------------- names

int char_width_at(const char *s, std::size_t left, std::size_t *bytes, std::mbstate_t *ps) {
  // Width of the character at s, with its byte count in *bytes. fnwidth and fnprint both use it,
  // so the measured and the printed widths agree.
  unsigned char c = static_cast<unsigned char>(*s);
  if (c < 0x20 || c == 127) {
    *bytes = 1;
    // Control characters and DEL are shown in caret form, such as ^A, which takes two columns.
    return 2;
  }
  if (!_zk_multibyte() || c < 0x80) {
    *bytes = 1;
    return 1;
  }
  wchar_t wc;
  std::size_t n = std::mbrtowc(&wc, s, left, ps);
  // An invalid or cut-off sequence counts as one byte in one column. The conversion state is
  // cleared because it is unspecified after an error, and the caller can go on from the next byte.
  if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
    *ps = {};
    *bytes = 1;
    return 1;
  }
  *bytes = n;
  int w = _zk_wcwidth(wc);
  // A character without a known width counts as one column; a width of zero, as for combining
  // marks, is kept.
  return w < 0 ? 1 : w;
}

// The directory of full_path before to_print, as the listing resolves it.
std::string real_path_of(const char *to_print, const char *full_path) {
  // The name is shown whole, so there is no directory to split off; only a leading tilde needs
  // expanding.
  if (to_print == full_path) return tilde_expand_word(full_path);
  std::size_t flen = std::strlen(full_path);
  // std::less_equal gives a total order even for pointers into different arrays, where the plain
  // <= would be unspecified.
  std::less_equal<const char *> le;
  std::size_t dlen;
  if (le(full_path, to_print) && le(to_print, full_path + flen)) {
    dlen = static_cast<std::size_t>(to_print - full_path);
  } else {
    // to_print is not a part of full_path: take full_path's directory.
    const char *slash = std::strrchr(full_path, '/');
    if (!slash) return tilde_expand_word(full_path);
    dlen = static_cast<std::size_t>(slash - full_path) + 1;
  }
  std::string dir(full_path, dlen);
  // One trailing slash is dropped before the expansion and the hook, and one is put back below
  // when missing. For "~/src/ma" shown as "ma", "~/src/" becomes "~/src", is expanded, and ends as
  // the home directory plus "/src/ma". The cases below keep the root from ending up as an empty
  // name.
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (dir.empty())
    dir = "/";
  else if (dir == "/")
    dir = "//";
  else if (dir == "//")
    dir = "/";
  dir = tilde_expand_word(dir);
  if (zk_directory_completion_hook) {
    // The hook may free and replace the text, so it gets a malloc'd copy, and whatever d points to
    // afterwards is freed here.
    char *d = _zk_savestring(dir.c_str());
    zk_directory_completion_hook(&d);
    dir = d ? d : "";
    std::free(d);
  }
  std::string path = dir;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path += to_print;
  return path;
}

// Stops a listing when a signal other than a window-size change came in.
bool listing_interrupted() {
  // Read once into a local, so both tests look at the same value even if a signal handler changes
  // the variable in between.
  int sig = _zk_caught_signal;
  if (sig && sig != SIGWINCH) {
    _zk_complete_display_matches_interrupt = 1;
    return true;
  }
  return false;
}

}  // namespace

// The live table. Its entries point to string literals or into color_buf, so they must be reset
// before that buffer is freed.
color_indicator _zk_color_indicator[ZK_NUM_INDICATORS] = DEFAULT_INDICATORS;
#undef DEFAULT_INDICATORS
color_ext_entry *_zk_color_ext_list = nullptr;

// ---------------------------------------------------------------- colours

void _zk_put_indicator(const color_indicator *ind) {
  // Null and empty indicators write nothing, so callers can pass optional parts such as C_END
  // unchecked.
  if (ind && ind->string && ind->len) put_text(ind->string, ind->len);
}

void _zk_set_normal_color() {
  if (!is_colored(C_NORM)) return;
  _zk_put_indicator(&_zk_color_indicator[C_LEFT]);
  _zk_put_indicator(&_zk_color_indicator[C_NORM]);
  _zk_put_indicator(&_zk_color_indicator[C_RIGHT]);
}

void _zk_prep_non_filename_text() {
  // A set "ec" replaces the whole left, reset, right sequence. With the defaults it is null, and
  // ESC [ 0 m is written.
  if (_zk_color_indicator[C_END].string) {
    _zk_put_indicator(&_zk_color_indicator[C_END]);
  } else {
    _zk_put_indicator(&_zk_color_indicator[C_LEFT]);
    _zk_put_indicator(&_zk_color_indicator[C_RESET]);
    _zk_put_indicator(&_zk_color_indicator[C_RIGHT]);
  }
}

int _zk_print_prefix_color() {
  // The socket colour is the fallback when LS_COLORS has no item for the prefix key.
  const color_indicator *s = &_zk_color_indicator[C_SOCK];
  std::size_t klen = sizeof prefix_color_key - 1;
  for (color_ext_entry *e = _zk_color_ext_list; e; e = e->next)
    if (e->ext.len == klen && std::memcmp(e->ext.string, prefix_color_key, klen) == 0) {
      s = &e->seq;
      break;
    }
  if (!s->string || !s->len) return 1;
  put_sequence(s);
  return 0;
}

int _zk_print_color_indicator(const char *f) {
  // The stat hook may replace the name, so it works on a malloc'd copy, which is freed once the
  // extension match below is done.
  char *name = _zk_savestring(f ? f : "");
  if (zk_filename_stat_hook) zk_filename_stat_hook(&name);
  if (!name) return 1;
  struct stat st, target;
  int linkok;  // 1 fine, 0 dangling link, -1 cannot be examined
  mode_t mode = 0;
  nlink_t nlink = 1;
  if (lstat(name, &st) == 0) {
    mode = st.st_mode;
    nlink = st.st_nlink;
    linkok = 1;
    // lstat describes the link itself; stat then tells whether its target exists. When the "ln"
    // value is the word "target", a link with an existing target is classed by that target's mode
    // and link count.
    if (S_ISLNK(mode)) {
      linkok = stat(name, &target) == 0;
      const color_indicator &ln = _zk_color_indicator[C_LINK];
      if (linkok && ln.string && ln.len == 6 && std::memcmp(ln.string, "target", 6) == 0) {
        mode = target.st_mode;
        nlink = target.st_nlink;
      }
    }
  } else {
    linkok = -1;
    // An unreadable name is treated as a regular file, so without a colour for "mi" it can still
    // get an extension colour.
    mode = S_IFREG;
  }

  int type;
  // The order is the precedence. A special type is chosen only when it has a colour: a dangling
  // link without an "or" colour is shown as a link, and a setuid program without an "su" colour is
  // tried as setgid, then as executable.
  if (linkok == -1 && is_colored(C_MISSING)) {
    type = C_MISSING;
  } else if (linkok == 0 && is_colored(C_ORPHAN)) {
    type = C_ORPHAN;
  } else if (S_ISREG(mode)) {
    type = C_FILE;
    if (linkok != -1) {
      if ((mode & S_ISUID) && is_colored(C_SETUID))
        type = C_SETUID;
      else if ((mode & S_ISGID) && is_colored(C_SETGID))
        type = C_SETGID;
      else if ((mode & (S_IXUSR | S_IXGRP | S_IXOTH)) && is_colored(C_EXEC))
        type = C_EXEC;
      else if (nlink > 1 && is_colored(C_MULTIHARDLINK))
        type = C_MULTIHARDLINK;
    }
  } else if (S_ISDIR(mode)) {
    type = C_DIR;
    // The combined case has to come first, or a sticky directory writable by others would be taken
    // by one of the two single tests.
    if ((mode & S_ISVTX) && (mode & S_IWOTH) && is_colored(C_STICKY_OTHER_WRITABLE))
      type = C_STICKY_OTHER_WRITABLE;
    else if ((mode & S_IWOTH) && is_colored(C_OTHER_WRITABLE))
      type = C_OTHER_WRITABLE;
    else if ((mode & S_ISVTX) && is_colored(C_STICKY))
      type = C_STICKY;
  } else if (S_ISLNK(mode)) {
    type = C_LINK;
  } else if (S_ISFIFO(mode)) {
    type = C_FIFO;
  } else if (S_ISSOCK(mode)) {
    type = C_SOCK;
  } else if (S_ISBLK(mode)) {
    type = C_BLK;
  } else if (S_ISCHR(mode)) {
    type = C_CHR;
  } else {
    type = C_ORPHAN;
  }

  const color_indicator *s = &_zk_color_indicator[type];
  // Extensions count only for files still typed as plain: with an "ex" colour set, an executable
  // "run.sh" keeps that colour whatever "*.sh" says. The list is newest first, so the later item
  // wins: after "*.gz=31:*.tar.gz=32", "a.tar.gz" gets 32. The length test keeps the comparison
  // inside the name.
  if (type == C_FILE) {
    std::size_t len = std::strlen(name);
    for (color_ext_entry *e = _zk_color_ext_list; e; e = e->next)
      if (e->ext.len <= len && std::memcmp(name + len - e->ext.len, e->ext.string, e->ext.len) == 0) {
        s = &e->seq;
        break;
      }
  }
  std::free(name);
  if (!s->string || !s->len) return 1;
  put_sequence(s);
  return 0;
}

void _zk_parse_colors() {
  // The list and the table go back to their defaults before the buffer they point into is
  // released. An unset or empty LS_COLORS therefore leaves the defaults in force.
  free_ext_list();
  reset_indicators();
  color_buf.reset();
  const char *value = std::getenv("LS_COLORS");
  if (!value || !*value) return;

  std::size_t vlen = std::strlen(value);
  // Holds all decoded texts one after another; decoding never lengthens them, so the length of the
  // value is enough.
  color_buf = std::make_unique<char[]>(vlen + 1);
  char *buf = color_buf.get();
  const char *p = value;
  bool ok = true;
  color_ext_entry *reading_ext = nullptr;  // the extension item being read

  while (ok && *p) {
    // Items end at ':' without consuming it, so separators, including doubled ones, are skipped
    // here.
    if (*p == ':') {
      ++p;
      continue;
    }
    if (*p == '*') {
      ++p;
      // Linked into the list before it is parsed, so the error path frees it with the rest;
      // reading_ext lets the message name it.
      auto *e = new color_ext_entry{{0, buf}, {0, nullptr}, _zk_color_ext_list};
      _zk_color_ext_list = e;
      reading_ext = e;
      // Here '=' ends the text and must be present. In the sequence after it '=' is an ordinary
      // character.
      ok = get_funky_string(&buf, &p, true, &e->ext.len);
      if (ok && *p != '=') ok = false;
      if (!ok) {
        e->ext.len = static_cast<std::size_t>(buf - e->ext.string);
        break;
      }
      ++p;
      e->seq.string = buf;
      ok = get_funky_string(&buf, &p, false, &e->seq.len);
      // On failure reading_ext stays set, and the loop condition ends the parse.
      if (ok) reading_ext = nullptr;
      continue;
    }
    // A two-letter key, '=', a sequence.
    char label[3] = {p[0], p[0] ? p[1] : '\0', '\0'};
    // The label test comes first so that p[2] is not read past the end of a one-character item.
    if (!label[1] || p[2] != '=') {
      ok = false;
      break;
    }
    p += 3;
    int which = -1;
    for (int i = 0; i < ZK_NUM_INDICATORS; i++)
      if (label[0] == indicator_name[i][0] && label[1] == indicator_name[i][1]) {
        which = i;
        break;
      }
    char *start = buf;
    std::size_t len = 0;
    ok = get_funky_string(&buf, &p, false, &len);
    if (!ok) break;
    if (which < 0) {
      _zk_errmsg("LS_COLORS: unrecognized prefix: %s", label);
      // An unknown key costs only a message: its decoded bytes are given back to the buffer and
      // parsing goes on with the next item.
      buf = start;
      continue;
    }
    _zk_color_indicator[which] = {len, start};
  }

  if (!ok) {
    // The message uses the entry's text, so it has to come before the list and the buffer are
    // freed. After any syntax error nothing of the value is kept, not even the items that parsed.
    if (reading_ext)
      _zk_errmsg("LS_COLORS: syntax error: %.*s", static_cast<int>(reading_ext->ext.len), reading_ext->ext.string);
    _zk_errmsg("unparsable value for LS_COLORS environment variable");
    free_ext_list();
    reset_indicators();
    color_buf.reset();
    _zk_colored_stats = 0;
  }
}

// ---------------------------------------------------------------- names

const char *printable_part(const char *path) {
  if (!zk_filename_completion_desired || !path || !*path) return path;
  const char *slash = std::strrchr(path, '/');
  if (!slash) return path;
  // "/usr/lib" gives "lib". With a trailing slash the component before it is kept too: "/usr/lib/"
  // gives "lib/", and "lib/" is returned whole.
  if (slash[1] != '\0') return slash + 1;
  if (slash == path) return path;  // "/" itself
  // A name ending in '/': its last component with the slash.
  const char *x = slash - 1;
  while (x > path && *x != '/') x--;
  return *x == '/' ? x + 1 : path;
}

int fnwidth(const char *text) {
  if (!text) return 0;
  int width = 0;
  std::mbstate_t ps{};
  std::size_t left = std::strlen(text);
  for (const char *s = text; *s;) {
    std::size_t n;
    width += char_width_at(s, left, &n, &ps);
    s += n, left -= n;
  }
  return width;
}

// prefix_bytes is the length of the common prefix, which is replaced by an ellipsis or coloured
// according to the settings. real_path is used only to choose the file's colour. Returns the
// columns written, with escape sequences not counted.
int fnprint(const char *to_print, int prefix_bytes, const char *real_path) {
  if (!to_print) return 0;
  if (!real_path) real_path = to_print;
  int printed = 0;
  std::size_t tlen = std::strlen(to_print);
  // A name that is nothing but the prefix is printed in full, as shortening it would leave only
  // the ellipsis.
  if (_zk_completion_prefix_display_length > 0 && prefix_bytes >= static_cast<int>(tlen)) prefix_bytes = 0;
  if (prefix_bytes < 0 || prefix_bytes > static_cast<int>(tlen)) prefix_bytes = 0;

  bool ellipsis = _zk_completion_prefix_display_length > 0 && prefix_bytes > _zk_completion_prefix_display_length &&
                  prefix_bytes > ELLIPSIS_LEN;
  // The file colour starts here unless a coloured prefix comes first; in that case the loop below
  // switches to it after the prefix.
  if (_zk_colored_stats && (prefix_bytes == 0 || !_zk_colored_completion_prefix || ellipsis)) {
    _zk_set_normal_color();
    _zk_print_color_indicator(real_path);
  }

  int colored_prefix = 0;
  if (prefix_bytes && ellipsis) {
    // Underscores are used when the rest begins with a dot, to keep the two apart. With the prefix
    // "report" shortened, "report1" prints as "...1" and "report.txt" as "___.txt".
    char dot = to_print[prefix_bytes] == '.' ? '_' : '.';
    for (int i = 0; i < ELLIPSIS_LEN; i++) put_char(dot);
    printed = ELLIPSIS_LEN;
  } else if (prefix_bytes && _zk_colored_completion_prefix) {
    colored_prefix = prefix_bytes;
    // Printing starts at the first byte again, since a coloured prefix is shown, not skipped;
    // colored_prefix remembers where it ends.
    prefix_bytes = 0;
    _zk_print_prefix_color();
  }

  std::mbstate_t ps{};
  const char *s = to_print + prefix_bytes;
  const char *end = to_print + tlen;
  while (s < end) {
    unsigned char c = static_cast<unsigned char>(*s);
    std::size_t n;
    int w = char_width_at(s, static_cast<std::size_t>(end - s), &n, &ps);
    if (c < 0x20) {
      put_char('^');
      // Setting bit 0x40 gives the letter: 0x01 prints as ^A, the two columns char_width_at
      // counted.
      put_char(c | 0x40);
    } else if (c == 127) {
      put_char('^');
      put_char('?');
    } else {
      put_text(s, n);
    }
    printed += w;
    s += n;
    // Tested with >= because a multibyte character may run past the prefix end. Clearing
    // colored_prefix makes the switch happen once.
    if (colored_prefix > 0 && s - to_print >= colored_prefix) {
      _zk_prep_non_filename_text();
      _zk_put_indicator(&_zk_color_indicator[C_CLR_TO_EOL]);
      if (_zk_colored_stats) {
        _zk_set_normal_color();
        _zk_print_color_indicator(real_path);
      }
      colored_prefix = 0;
    }
  }
  if (_zk_colored_stats) {
    _zk_prep_non_filename_text();
    _zk_put_indicator(&_zk_color_indicator[C_CLR_TO_EOL]);
  }
  return printed;
}

int path_isdir(const char *name) {
  struct stat st;
  // stat follows links, so a link to a directory counts as a directory.
  return name && stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

int stat_char(const char *name) {
  char *fn = _zk_savestring(name ? name : "");
  if (zk_filename_stat_hook) zk_filename_stat_hook(&fn);
  if (!fn) return 0;
  struct stat st;
  int c = 0;
  // lstat does not follow links, so a link to a directory gives '@' here although path_isdir
  // accepts it. Other types, and names that cannot be examined, give 0.
  if (lstat(fn, &st) == 0) {
    if (S_ISDIR(st.st_mode))
      c = '/';
    else if (S_ISCHR(st.st_mode))
      c = '%';
    else if (S_ISBLK(st.st_mode))
      c = '#';
    else if (S_ISLNK(st.st_mode))
      c = '@';
    else if (S_ISSOCK(st.st_mode))
      c = '=';
    else if (S_ISFIFO(st.st_mode))
      c = '|';
    else if (S_ISREG(st.st_mode) && access(fn, X_OK) == 0)
      c = '*';
  }
  std::free(fn);
  return c;
}

int print_filename(const char *to_print, const char *full_path, int prefix_bytes) {
  if (!to_print) return 0;
  if (!full_path) full_path = to_print;
  int printed = 0;
  // Without file colours the name is printed at once. With them the full path is needed to pick
  // the colour, so printing waits until it has been built.
  if (!_zk_colored_stats || !zk_filename_completion_desired) printed = fnprint(to_print, prefix_bytes, to_print);
  if (!zk_filename_completion_desired) return printed;
  if (!zk_visible_stats && !_zk_colored_stats && !_zk_complete_mark_directories) return printed;

  std::string path = real_path_of(to_print, full_path);
  int type_char = 0;
  // Visible stats take precedence over directory marks: they show '/' for directories as well as
  // characters for the other types.
  if (zk_visible_stats) {
    type_char = stat_char(path.c_str());
  } else if (_zk_complete_mark_directories) {
    std::string checked = path;
    // A directory hook has already been applied in real_path_of; the stat hook is used only when
    // there is none.
    if (!zk_directory_completion_hook && zk_filename_stat_hook) {
      char *s = _zk_savestring(path.c_str());
      zk_filename_stat_hook(&s);
      checked = s ? s : "";
      std::free(s);
    }
    if (path_isdir(checked.c_str())) type_char = '/';
  }
  if (_zk_colored_stats) printed = fnprint(to_print, prefix_bytes, path.c_str());
  if (type_char) {
    put_char(type_char);
    printed++;
  }
  return printed;
}

// ---------------------------------------------------------------- questions

int get_y_or_n(int for_pager) {
  // In callback mode no key is read and the answer is yes, so the long-list question and the pager
  // both go on by themselves.
  if (ZK_ISSTATE(ZK_STATE_CALLBACK)) return 1;
  for (;;) {
    ZK_SETSTATE(ZK_STATE_MOREINPUT);
    int c = zk_read_key();
    ZK_UNSETSTATE(ZK_STATE_MOREINPUT);
    if (c == 'y' || c == 'Y' || c == ' ') return 1;
    if (c == 'n' || c == 'N') return 0;
    if (c < 0 || c == ZK_CTRL('G')) _zk_abort_internal();
    // Enter and 'q' are answers only at the pager; at the plain question they ring the bell and
    // the loop reads again.
    if (for_pager && (c == NEWLINE || c == RETURN)) return 2;
    if (for_pager && (c == 'q' || c == 'Q')) return 0;
    zk_ding();
  }
}

int _zk_internal_pager(int lines) {
  put_text("--More--", 8);
  flush_output();
  int answer = get_y_or_n(1);
  _zk_erase_entire_line();
  if (answer == 0) return -1;
  // One below the current count, so the next row reaches the limit again: on a 24-line screen the
  // pager stops at 23, returns 22, and one more row brings the prompt back. The 0 returned for yes
  // allows a full page.
  if (answer == 2) return lines - 1;
  return 0;
}

// ---------------------------------------------------------------- listing

void zk_display_match_list(char **matches, int len, int max) {
  if (!matches || len <= 0) return;
  int prefix_bytes = 0;
  if (_zk_completion_prefix_display_length > 0 || _zk_colored_completion_prefix) {
    const char *t = printable_part(matches[0]);
    // The names share a directory, so only what follows the last slash counts as their prefix.
    // When slot 0 ends in '/', that is empty and no prefix is marked.
    const char *slash = zk_filename_completion_desired ? std::strrchr(t, '/') : nullptr;
    if (slash) t = slash + 1;
    int width = fnwidth(t);
    int bytes = static_cast<int>(std::strlen(t));
    // max may come from another caller; a prefix wider than it is ignored.
    if (width > max || bytes > max) width = bytes = 0;
    if (_zk_completion_prefix_display_length > 0 && width > _zk_completion_prefix_display_length &&
        width > ELLIPSIS_LEN) {
      // The columns shrink by what the ellipsis saves: with max 20 and a prefix of 10 columns, max
      // becomes 13.
      max -= width - ELLIPSIS_LEN;
      prefix_bytes = bytes;
    } else if (_zk_colored_completion_prefix) {
      prefix_bytes = bytes;
    }
  }

  int screen = _zk_screenwidth;
  // A width setting from 0 up to the screen width wins; otherwise COLUMNS is used if it is
  // positive and fits, else the screen width.
  if (_zk_completion_columns >= 0 && _zk_completion_columns <= _zk_screenwidth) {
    screen = _zk_completion_columns;
  } else if (const char *cols = std::getenv("COLUMNS"); cols && *cols) {
    int c = std::atoi(cols);
    if (c > 0 && c <= _zk_screenwidth) screen = c;
  }

  int colwidth = max + 2;
  int limit = screen / colwidth;
  // Keeps a row from filling the screen to its last column, where a terminal may wrap: 80 columns
  // with colwidth 20 give 3 names a row, not 4. The minimum of 1 below also keeps the division for
  // rows valid when a name is wider than the screen.
  if (limit != 1 && limit * colwidth == screen) limit--;
  if (limit < 1) limit = 1;
  // Rounded up: 10 names at 3 a row need 4 rows.
  int rows = (len + limit - 1) / limit;

  if (!zk_ignore_completion_duplicates && zk_sort_completion_matches) {
    // Sorts the caller's array in place by byte value; slot 0 stays where it is.
    std::qsort(matches + 1, len, sizeof(char *), [](const void *a, const void *b) {
      return std::strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
    });
  }

  zk_crlf();
  int lines = 0;
  if (!_zk_print_completions_horizontally) {
    for (int row = 1; row <= rows; row++) {
      // Runs down the columns by stepping a whole column of rows at a time: with 10 names in 4
      // rows, the first row shows entries 1, 5 and 9, and the third 3 and 7.
      for (int col = 0, l = row; col < limit && l <= len && matches[l]; col++, l += rows) {
        int printed = print_filename(printable_part(matches[l]), matches[l], prefix_bytes);
        // Pads only when another name follows in the row, with at least one blank after a name
        // that is too wide.
        if (col + 1 < limit && l + rows <= len) put_blanks(printed >= colwidth ? 1 : colwidth - printed);
      }
      zk_crlf();
      if (listing_interrupted()) return;
      lines++;
      // One screen line is left for the prompt, and there is no prompt after the last row.
      if (_zk_page_completions && lines >= _zk_screenheight - 1 && row < rows) {
        lines = _zk_internal_pager(lines);
        if (lines < 0) return;
      }
    }
  } else {
    for (int i = 1; i <= len && matches[i]; i++) {
      int printed = print_filename(printable_part(matches[i]), matches[i], prefix_bytes);
      if (listing_interrupted()) return;
      // Breaks and padding are written only between names; the newline after the last one comes
      // after the loop.
      if (i < len && matches[i + 1]) {
        if (limit == 1 || i % limit == 0) {
          zk_crlf();
          lines++;
          if (_zk_page_completions && lines >= _zk_screenheight - 1) {
            lines = _zk_internal_pager(lines);
            if (lines < 0) return;
          }
        } else {
          put_blanks(printed >= colwidth ? 1 : colwidth - printed);
        }
      }
    }
    zk_crlf();
  }
  flush_output();
}

void display_matches(char **matches) {
  if (!matches || !matches[0]) return;
  // Moves below the last line of the input first, so the listing does not write over a line that
  // spans several rows.
  _zk_move_vert(_zk_vis_botlin);
  // The destructor redraws the input line on whichever path leaves the scope, including a "no" to
  // the question.
  struct redraw {
    ~redraw() {
      zk_forced_update_display();
      zk_display_fixed = 1;
    }
  };

  if (!matches[1]) {
    redraw r;
    zk_crlf();
    print_filename(printable_part(matches[0]), matches[0], 0);
    zk_crlf();
    return;
  }

  int len = 0, max = 0;
  for (int i = 1; matches[i]; i++) {
    len++;
    max = std::max(max, fnwidth(printable_part(matches[i])));
  }
  if (zk_completion_display_matches_hook) {
    // No redraw object exists yet, so after a hook the redrawing is left to the hook.
    zk_completion_display_matches_hook(matches, len, max);
    return;
  }
  redraw r;
  // At the default of 100, a list of exactly 100 already asks; zero or a negative setting turns
  // the question off.
  if (zk_completion_query_items > 0 && len >= zk_completion_query_items) {
    zk_crlf();
    char question[80];
    // The text with the longest int stays well under 80 bytes, so n is the length actually stored.
    int n = std::snprintf(question, sizeof question, "Display all %d possibilities? (y or n)", len);
    put_text(question, static_cast<std::size_t>(n));
    flush_output();
    if (get_y_or_n(0) == 0) {
      zk_crlf();
      return;
    }
  }
  zk_display_match_list(matches, len, max);
}
