// The editor's contact with the terminal: the terminal description (through
// the termcap interface), the screen size, character-at-a-time mode and back,
// the terminal's own editing characters, the bell, and the output helpers
// that redisplay uses.  Output of one redisplay frame is gathered and written
// in one go.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <termcap.h>

#include "editing/lineedit/zkprivate.h"
#include "expand/specialvars.h"
#include "expand/variables.h"

// The size is taken from the kernel, the environment, the terminal description or built-in
// defaults, and stays zero until one of the sizing routines runs. The width is the usable one:
// with _zk_term_autowrap at 0 it is one less than the terminal's. _zk_screenchars is their
// product, so code that changes either must recompute it.
int _zk_screenwidth = 0, _zk_screenheight = 0, _zk_screenchars = 0;
int zk_prefer_env_winsize = 0;
int zk_change_environment = 1;
// -1 means that no description has been looked up yet, which makes zk_set_screen_size start the
// lookup itself. 0 costs one column of width, and 1 allows the full width.
int _zk_term_autowrap = -1;
int _zk_terminal_can_insert = 0;
int _zk_echoing_p = 0;
int _zk_echoctl = 0;
int _zk_eof_char = 4;
int _zk_intr_char = 0, _zk_quit_char = 0, _zk_susp_char = 0;
// Bit flags: 1 while the terminal is in editing mode, with 2 added when bracketed paste was
// switched on as well, so a prepared terminal reads 1 or 3.
int terminal_prepped = 0;

// These pointers are borrowed: they point into term_string_buffer or at literals, and a null one
// means the terminal lacks the capability. _zk_init_terminal_io replaces them, so no pointer may
// be kept across it.
const char *_zk_term_cr = nullptr, *_zk_term_clreol = nullptr, *_zk_term_clrpag = nullptr,
           *_zk_term_clrscroll = nullptr;
const char *_zk_term_backspace = nullptr, *_zk_term_forward_char = nullptr, *_zk_term_up = nullptr;
const char *_zk_term_IC = nullptr, *_zk_term_DC = nullptr, *_zk_term_ic = nullptr, *_zk_term_im = nullptr,
           *_zk_term_ei = nullptr, *_zk_term_dc = nullptr;
const char *_zk_term_so = nullptr, *_zk_term_se = nullptr, *_zk_visible_bell = nullptr;
static const char *_zk_term_at7, *_zk_term_kD, *_zk_term_kH, *_zk_term_kI, *_zk_term_kN, *_zk_term_kP;
static const char *_zk_term_kd, *_zk_term_kl, *_zk_term_kr, *_zk_term_ku, *_zk_term_ke, *_zk_term_ks;
static const char *_zk_term_kh, *_zk_term_mm, *_zk_term_mo, *_zk_term_pc, *_zk_term_vs, *_zk_term_ve;
// Unlike the capability pointers, these two are heap strings owned here and released with free.
char *_zk_active_region_start_color = nullptr, *_zk_active_region_end_color = nullptr;

namespace {

bool term_has_meta = false;
bool meta_key_sent = false;
bool termcap_read = false;  // a description was read successfully
char *term_buffer = nullptr;
char *term_string_buffer = nullptr;
// Set by any lookup, even a failed one, since the table then holds usable fallbacks; termcap_read
// is the flag that tells whether tgetnum may be asked.
bool tcap_initialized = false;

// Ties a two-letter termcap name to the variable that receives its string, so that one loop can
// fill, clear or search them all.
struct termcap_string_entry {
  const char *tc_var;
  const char **tc_value;
};

const termcap_string_entry tc_strings[] = {
    {"@7", &_zk_term_at7},
    {"DC", &_zk_term_DC},
    {"E3", &_zk_term_clrscroll},
    {"IC", &_zk_term_IC},
    {"ce", &_zk_term_clreol},
    {"cl", &_zk_term_clrpag},
    {"cr", &_zk_term_cr},
    {"dc", &_zk_term_dc},
    {"ei", &_zk_term_ei},
    {"ic", &_zk_term_ic},
    {"im", &_zk_term_im},
    {"kD", &_zk_term_kD},
    {"kH", &_zk_term_kH},
    {"kI", &_zk_term_kI},
    {"kN", &_zk_term_kN},
    {"kP", &_zk_term_kP},
    {"kd", &_zk_term_kd},
    {"ke", &_zk_term_ke},
    {"kh", &_zk_term_kh},
    {"kl", &_zk_term_kl},
    {"kr", &_zk_term_kr},
    {"ks", &_zk_term_ks},
    {"ku", &_zk_term_ku},
    {"le", &_zk_term_backspace},
    {"mm", &_zk_term_mm},
    {"mo", &_zk_term_mo},
    {"nd", &_zk_term_forward_char},
    {"pc", &_zk_term_pc},
    {"se", &_zk_term_se},
    {"so", &_zk_term_so},
    {"up", &_zk_term_up},
    {"vb", &_zk_visible_bell},
    {"ve", &_zk_term_ve},
    {"vs", &_zk_term_vs},
};
static_assert(sizeof tc_strings / sizeof tc_strings[0] == 34, "34 capability strings");

// ---------------------------------------------------------------- output

std::string frame;
// Frames nest: output is held while this is above zero, and only the outermost end writes it.
int frame_depth = 0;

FILE *out_stream() { return _zk_output_stream(); }

}  // namespace

void _zk_frame_begin() { frame_depth++; }

// An end without a begin is ignored. The write goes to the stdio stream without a flush, so a
// caller that needs the frame on screen at once must flush.
void _zk_frame_end() {
  if (frame_depth > 0 && --frame_depth == 0 && !frame.empty()) {
    std::fwrite(frame.data(), 1, frame.size(), out_stream());
    frame.clear();
  }
}

// Has the signature tputs expects of its output callback, so capability strings join the frame in
// order with ordinary text.
int _zk_output_character_function(int c) {
  if (frame_depth > 0)
    frame.push_back(static_cast<char>(c));
  else
    std::putc(c, out_stream());
  return c;
}

void _zk_output_some_chars(const char *text, int count) {
  // A negative count would turn into a huge size in append or fwrite.
  if (count <= 0) return;
  if (frame_depth > 0)
    frame.append(text, count);
  else
    std::fwrite(text, 1, count, out_stream());
}

void _zk_output_text(const std::string &text) { _zk_output_some_chars(text.data(), static_cast<int>(text.size())); }

// Every capability should go out through here: tputs interprets any padding in the string, and
// affcnt is the number of lines it scales that padding by. A null or empty capability sends
// nothing.
void _zk_tputs(const char *cap, int affcnt) {
  if (cap && *cap) tputs(cap, affcnt, _zk_output_character_function);
}

// Sends a newline alone. zk_prep_terminal leaves the output flags as they were, so whether a
// carriage return is added is up to the terminal driver.
int zk_crlf() {
  _zk_output_character_function('\n');
  return 0;
}

void _zk_cr() { _zk_tputs(_zk_term_cr ? _zk_term_cr : "\r"); }

void _zk_backspace(int count) {
  if (_zk_term_backspace && *_zk_term_backspace) {
    for (int i = 0; i < count; i++) _zk_tputs(_zk_term_backspace);
  } else {
    for (int i = 0; i < count; i++) _zk_output_character_function('\b');
  }
}

void _zk_standout_on() {
  // Both strings are required, since a terminal that could start standout but not end it would
  // stay highlighted.
  if (_zk_term_so && _zk_term_se) _zk_tputs(_zk_term_so);
}
void _zk_standout_off() {
  if (_zk_term_so && _zk_term_se) _zk_tputs(_zk_term_se);
}
void _zk_region_color_on() {
  if (_zk_active_region_start_color && _zk_active_region_end_color) _zk_tputs(_zk_active_region_start_color);
}
void _zk_region_color_off() {
  if (_zk_active_region_start_color && _zk_active_region_end_color) _zk_tputs(_zk_active_region_end_color);
}

void _zk_enable_meta_key() {
  if (term_has_meta && _zk_term_mm) {
    _zk_tputs(_zk_term_mm);
    meta_key_sent = true;
  }
}

// Sends the off string only if the on string went out before, so a terminal whose meta mode was
// left alone is not changed.
void _zk_disable_meta_key() {
  if (term_has_meta && _zk_term_mo && meta_key_sent) {
    _zk_tputs(_zk_term_mo);
    meta_key_sent = false;
  }
}

void _zk_control_keypad(int on) {
  if (on && _zk_term_ks)
    _zk_tputs(_zk_term_ks);
  else if (!on && _zk_term_ke)
    _zk_tputs(_zk_term_ke);
}

// Selects the start color for 0 and the end color for any other value. A null or empty value just
// clears the slot, and with either slot empty the region color functions send nothing.
int _zk_reset_region_color(int which, const char *value) {
  char **slot = which == 0 ? &_zk_active_region_start_color : &_zk_active_region_end_color;
  std::free(*slot);
  *slot = nullptr;
  if (value && *value) {
    // Room for two bytes for each character of the notation, plus a terminator.
    char *keys = static_cast<char *>(std::malloc(2 * std::strlen(value) + 1));
    int len = 0;
    zk_translate_keyseq(value, keys, &len);
    *slot = keys;
  }
  return 0;
}

// The result is borrowed and holds only until the next _zk_init_terminal_io, which overwrites or
// frees the buffer behind it.
const char *zk_get_termcap(const char *cap) {
  if (!tcap_initialized || !cap) return nullptr;
  for (auto &e : tc_strings)
    if (std::strcmp(e.tc_var, cap) == 0) return *e.tc_value;
  return nullptr;
}

// Returns -1 without ringing when the terminal does not echo. A visible bell that the terminal
// lacks falls through to the audible one, which goes to stderr and so bypasses any open frame.
int zk_ding() {
  if (_zk_echoing_p == 0) return -1;
  switch (_zk_bell_preference) {
    case NO_BELL:
      break;
    case VISIBLE_BELL:
      if (_zk_visible_bell) {
        _zk_tputs(_zk_visible_bell);
        std::fflush(out_stream());
        break;
      }
      [[fallthrough]];
    default:
      std::fputc(7, stderr);
      std::fflush(stderr);
      break;
  }
  return 0;
}

// ---------------------------------------------------------------- screen size

void _zk_get_screen_size(int tty, int ignore_env) {
  struct winsize ws {};
  // -1 stands for no answer. The kernel may also report 0, so the tests below treat every value up
  // to 0 as unknown.
  int wc = -1, wr = -1;
  if (ioctl(tty, TIOCGWINSZ, &ws) == 0) {
    wc = ws.ws_col;
    wr = ws.ws_row;
  }
  // Decides who is asked first. Normally the kernel's size wins and the environment only fills
  // gaps: a reported width of 0 with COLUMNS=100 gives 100. When the environment is preferred, -1
  // forces the lookup below and the kernel becomes the fallback.
  if (ignore_env || !zk_prefer_env_winsize) {
    _zk_screenwidth = wc;
    _zk_screenheight = wr;
  } else {
    _zk_screenwidth = _zk_screenheight = -1;
  }
  if (_zk_screenwidth <= 0) {
    const std::string *v = ignore_env ? nullptr : sh_get_env_value("COLUMNS");
    if (v && !v->empty()) _zk_screenwidth = std::atoi(v->c_str());
    if (_zk_screenwidth <= 0) _zk_screenwidth = wc;
    if (_zk_screenwidth <= 0 && termcap_read) _zk_screenwidth = tgetnum("co");
  }
  if (_zk_screenheight <= 0) {
    const std::string *v = ignore_env ? nullptr : sh_get_env_value("LINES");
    if (v && !v->empty()) _zk_screenheight = std::atoi(v->c_str());
    if (_zk_screenheight <= 0) _zk_screenheight = wr;
    if (_zk_screenheight <= 0 && termcap_read) _zk_screenheight = tgetnum("li");
  }
  // A width of 1 is refused too, so that at least one column is left after the reduction below.
  if (_zk_screenwidth <= 1) _zk_screenwidth = 80;
  if (_zk_screenheight <= 0) _zk_screenheight = 24;
  // The variables must be set before the reduction so that they show the real width: on an 80 by
  // 24 terminal without usable autowrap, COLUMNS becomes 80 while _zk_screenwidth becomes 79 and
  // _zk_screenchars 79 * 24 = 1896.
  if (zk_change_environment) sh_set_lines_and_columns(_zk_screenheight, _zk_screenwidth);
  if (_zk_term_autowrap == 0) _zk_screenwidth--;
  _zk_screenchars = _zk_screenwidth * _zk_screenheight;
}

static int input_fd() { return zk_instream ? fileno(zk_instream) : 0; }

// Overrides the size by hand; a value of 0 or less leaves that dimension alone. The description
// must be read first, because the width correction depends on _zk_term_autowrap. The environment
// variables are not updated from the values given.
void zk_set_screen_size(int rows, int cols) {
  if (_zk_term_autowrap == -1) _zk_init_terminal_io(zk_terminal_name);
  if (rows > 0) _zk_screenheight = rows;
  if (cols > 0) {
    _zk_screenwidth = cols;
    if (_zk_term_autowrap == 0) _zk_screenwidth--;
  }
  if (rows > 0 || cols > 0) _zk_screenchars = _zk_screenwidth * _zk_screenheight;
}

void zk_get_screen_size(int *rows, int *cols) {
  if (rows) *rows = _zk_screenheight;
  if (cols) *cols = _zk_screenwidth;
}

void zk_reset_screen_size() { _zk_get_screen_size(input_fd(), 0); }

// After a resize the environment is ignored, since LINES and COLUMNS may still hold the old size
// that _zk_get_screen_size itself stored there.
void _zk_sigwinch_resize_terminal() { _zk_get_screen_size(input_fd(), 1); }

void zk_resize_terminal() {
  int ow = _zk_screenwidth, oh = _zk_screenheight;
  _zk_get_screen_size(input_fd(), 1);
  // Redraws only on a real change. An application's own redisplay function gets a forced update,
  // while the built-in one is skipped if a redisplay is already running, so that it is not
  // re-entered.
  if (_zk_echoing_p && (ow != _zk_screenwidth || oh != _zk_screenheight)) {
    if (zk_redisplay_function != zk_redisplay)
      zk_forced_update_display();
    else if (!ZK_ISSTATE(ZK_STATE_REDISPLAYING))
      _zk_redisplay_after_sigwinch();
  }
}

// ---------------------------------------------------------------- the description

static void bind_termcap_arrow_keys(zk_keymap map) {
  // The bind helper works on the global _zk_keymap, so the map is swapped in here and must be put
  // back before returning.
  zk_keymap saved = _zk_keymap;
  _zk_keymap = map;
  auto bind = [](const char *seq, zk_command_func_t f) {
    // Binding only unbound sequences keeps key bindings made earlier, and makes it harmless to run
    // this again for another terminal.
    if (seq && *seq) zk_bind_keyseq_if_unbound_in_map(seq, f, _zk_keymap);
  };
  // The capability strings are raw bytes; escape backslashes for the notation.
  auto raw = [](const char *s) -> std::string {
    std::string r;
    for (; s && *s; s++) {
      if (*s == '\\') r.push_back('\\');
      r.push_back(*s);
    }
    return r;
  };
  std::string ku = raw(_zk_term_ku), kd = raw(_zk_term_kd), kr = raw(_zk_term_kr), kl = raw(_zk_term_kl);
  std::string kh = raw(_zk_term_kh), at7 = raw(_zk_term_at7), kD = raw(_zk_term_kD), kI = raw(_zk_term_kI);
  std::string kN = raw(_zk_term_kN), kP = raw(_zk_term_kP);
  bind(ku.c_str(), zk_previous_history);
  bind(kd.c_str(), zk_next_history);
  bind(kr.c_str(), zk_forward_char);
  bind(kl.c_str(), zk_backward_char);
  bind(kh.c_str(), zk_beginning_of_line);
  bind(at7.c_str(), zk_end_of_line);
  bind(kD.c_str(), zk_delete_char);
  bind(kI.c_str(), zk_overwrite_mode);
  bind(kN.c_str(), zk_history_search_forward);
  bind(kP.c_str(), zk_history_search_backward);
  _zk_keymap = saved;
}

// Loads the description and derives the editor's abilities from it. If there is none, or the
// application supplies its own redisplay function, it falls back to a minimal terminal with only
// carriage return and backspace. Both paths return 0, and both settle _zk_term_autowrap before
// asking for the size, which depends on it.
int _zk_init_terminal_io(const char *terminal_name) {
  std::string term;
  if (terminal_name && *terminal_name) {
    term = terminal_name;
  } else {
    const std::string *t = sh_get_env_value("TERM");
    term = (t && !t->empty()) ? *t : "dumb";
  }
  _zk_term_cr = _zk_term_clrscroll = _zk_term_clreol = _zk_term_clrpag = nullptr;
  // Stays -1 when a custom redisplay function is in use, which sends control down the fallback
  // path without touching the termcap library.
  int tgetent_ret = -1;
  if (zk_redisplay_function == zk_redisplay) {
    if (!term_buffer) term_buffer = static_cast<char *>(std::malloc(4080));
    if (!term_string_buffer) term_string_buffer = static_cast<char *>(std::malloc(2032));
    tgetent_ret = tgetent(term_buffer, term.c_str());
  }
  tcap_initialized = true;
  if (tgetent_ret <= 0) {
    std::free(term_buffer);
    std::free(term_string_buffer);
    term_buffer = term_string_buffer = nullptr;
    termcap_read = false;
    _zk_term_autowrap = 0;
    if (_zk_screenwidth <= 0 || _zk_screenheight <= 0) _zk_get_screen_size(input_fd(), 0);
    if (_zk_screenwidth <= 0 || _zk_screenheight <= 0) {
      _zk_screenwidth = 79;
      _zk_screenheight = 24;
    }
    _zk_screenchars = _zk_screenwidth * _zk_screenheight;
    // Must come before the two fallbacks below, since both of those variables are in the table and
    // would be cleared again.
    for (auto &e : tc_strings) *e.tc_value = nullptr;
    _zk_term_cr = "\r";
    _zk_term_backspace = "\b";
    // BC, UP and PC are globals of the termcap library, which its own output routines read.
    BC = const_cast<char *>("\b");
    UP = nullptr;
    PC = 0;
    _zk_terminal_can_insert = 0;
    term_has_meta = false;
    _zk_enable_bracketed_paste = 0;
    _zk_enable_active_region = 0;
    _zk_reset_region_color(0, nullptr);
    _zk_reset_region_color(1, nullptr);
    return 0;
  }
  termcap_read = true;
  // No padding characters: the terminals of today do not need them.
  ospeed = 0;
  char *buffer = term_string_buffer;
  // tgetstr advances buffer past each string it stores, so the strings lie one after another in
  // term_string_buffer.
  for (auto &e : tc_strings) *e.tc_value = tgetstr(const_cast<char *>(e.tc_var), &buffer);
  PC = _zk_term_pc ? *_zk_term_pc : 0;
  BC = const_cast<char *>(_zk_term_backspace);
  UP = const_cast<char *>(_zk_term_up);
  if (!_zk_term_cr) _zk_term_cr = "\r";
  // The last column is usable only if the terminal both wraps by itself (am) and holds the wrap
  // back until another character arrives (xn).
  _zk_term_autowrap = tgetflag(const_cast<char *>("am")) && tgetflag(const_cast<char *>("xn"));
  if (_zk_screenwidth <= 0 || _zk_screenheight <= 0) _zk_get_screen_size(input_fd(), 0);
  _zk_terminal_can_insert = (_zk_term_IC || _zk_term_im || _zk_term_ic) ? 1 : 0;
  term_has_meta = tgetflag(const_cast<char *>("km")) != 0;
  if (!term_has_meta) _zk_term_mm = _zk_term_mo = nullptr;
  bind_termcap_arrow_keys(plome_standard_keymap);
  bind_termcap_arrow_keys(vi_movement_keymap);
  bind_termcap_arrow_keys(vi_insertion_keymap);
  if (term == "dumb") {
    _zk_enable_bracketed_paste = 0;
    _zk_enable_active_region = 0;
  }
  // The colors are copied because they are later released with free, while the originals lie
  // inside the shared string buffer.
  auto copy = [](const char *s) -> char * { return s ? _zk_savestring(s) : nullptr; };
  std::free(_zk_active_region_start_color);
  std::free(_zk_active_region_end_color);
  _zk_active_region_start_color = copy(_zk_term_so);
  _zk_active_region_end_color = copy(_zk_term_se);
  return 0;
}

int zk_reset_terminal(const char *terminal_name) {
  // A size of zero makes the initialization query it again; otherwise the old terminal's size
  // would be kept.
  _zk_screenwidth = _zk_screenheight = 0;
  _zk_init_terminal_io(terminal_name);
  return 0;
}

// ---------------------------------------------------------------- terminal modes

namespace {

struct termios otio;
bool otio_valid = false;
bool bracketed_paste_on = false;
int sigint_blocked = 0;
struct termios sigstty;
bool tty_sigs_disabled = false;

// The editing characters most recently bound or seen, with -1 for one that is disabled. They are
// remembered so that the old keys can be released after the user changes them.
struct saved_specials {
  int erase = -1, kill = -1, lnext = -1, werase = -1;
  bool saved = false;
} tty_chars;

// Reads the modes, retrying when a signal interrupts the call. On failure errno is left for
// zk_prep_terminal, which uses it to recognize an input that is not a terminal.
int get_tty_settings(int fd, struct termios *tio) {
  struct winsize w;
  if (ioctl(fd, TIOCGWINSZ, &w) == 0) ioctl(fd, TIOCSWINSZ, &w);
  for (;;) {
    if (tcgetattr(fd, tio) == 0) break;
    if (errno != EINTR) return -1;
  }
#ifdef FLUSHO
  if (tio->c_lflag & FLUSHO) {
    _zk_errmsg("warning: turning off output flushing");
    // Cleared before the caller copies the settings, so the saved modes do not bring output
    // discarding back.
    tio->c_lflag &= ~FLUSHO;
  }
#endif
  return 0;
}

int set_tty_settings(int fd, struct termios *tio) {
  // TCSADRAIN lets pending output finish under the old modes and, unlike TCSAFLUSH, keeps keys
  // typed ahead.
  while (tcsetattr(fd, TCSADRAIN, tio) < 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

int cc_value(const struct termios &t, int idx) {
  cc_t c = t.c_cc[idx];
  // A disabled character becomes -1, which the range checks in set_special_char and
  // reset_special_char reject.
  if (c == _POSIX_VDISABLE) return -1;
  return static_cast<unsigned char>(c);
}

void set_special_char(zk_keymap map, int c, zk_command_func_t f) {
  // Only a plain function entry is replaced; a key that begins longer sequences holds a keymap,
  // and overwriting it would lose them.
  if (c >= 0 && c < 256 && map[c].type == ISFUNC) map[c].function = f;
}

void reset_special_char(zk_keymap map, int c) {
  if (c >= 0 && c < 256 && map[c].type == ISFUNC) map[c].function = zk_self_insert;
}

// In vi mode the insertion map is used even while the movement map is active, so the erase and
// kill characters do not displace movement commands.
zk_keymap special_chars_map() { return zk_editing_mode == 0 ? vi_insertion_keymap : _zk_keymap; }

void bind_tty_special_chars(zk_keymap map, const struct termios &t) {
  int erase = cc_value(t, VERASE), kill = cc_value(t, VKILL);
#ifdef VLNEXT
  int lnext = cc_value(t, VLNEXT);
#else
  int lnext = -1;
#endif
#ifdef VWERASE
  int werase = cc_value(t, VWERASE);
#else
  int werase = -1;
#endif
  set_special_char(map, erase, zk_backward_delete_char);
  set_special_char(map, kill, zk_unix_line_discard);
  set_special_char(map, lnext, zk_quoted_insert);
  set_special_char(map, werase, zk_editing_mode == 0 ? zk_vi_unix_word_rubout : zk_unix_word_rubout);
}

void save_tty_chars(const struct termios &t) {
  tty_chars.erase = cc_value(t, VERASE);
  tty_chars.kill = cc_value(t, VKILL);
#ifdef VLNEXT
  tty_chars.lnext = cc_value(t, VLNEXT);
#endif
#ifdef VWERASE
  tty_chars.werase = cc_value(t, VWERASE);
#endif
  tty_chars.saved = true;
  _zk_intr_char = cc_value(t, VINTR);
  _zk_quit_char = cc_value(t, VQUIT);
  _zk_susp_char = cc_value(t, VSUSP);
  ZK_SETSTATE(ZK_STATE_TTYCSAVED);
}

}  // namespace

// Does not mask the signal; it only counts nesting. Each call needs one _zk_release_sigint, and
// the release that brings the count to zero handles signals that arrived meanwhile.
void _zk_block_sigint() { sigint_blocked++; }

void _zk_release_sigint() {
  if (sigint_blocked > 0) sigint_blocked--;
  if (sigint_blocked == 0) zk_check_signals();
}

void zk_tty_set_default_bindings(zk_keymap map) {
  _zk_init_default_keymaps();
  struct termios t;
  if (get_tty_settings(input_fd(), &t) == 0) bind_tty_special_chars(map, t);
}

// Works from the remembered characters, not the terminal's present ones. If erase was DEL and is
// now Ctrl-H, DEL is what goes back to inserting itself.
void zk_tty_unset_default_bindings(zk_keymap map) {
  if (!tty_chars.saved) return;
  _zk_init_default_keymaps();
  reset_special_char(map, tty_chars.erase);
  reset_special_char(map, tty_chars.kill);
  reset_special_char(map, tty_chars.lnext);
  reset_special_char(map, tty_chars.werase);
}

// Switches to character-at-a-time input, keeping the earlier modes in otio for zk_deprep_terminal.
// A second call does nothing, and each return after the block releases it again. terminal_prepped
// is set only once the new modes are in force.
void zk_prep_terminal(int meta_flag) {
  if (terminal_prepped) return;
  _zk_init_default_keymaps();
  _zk_block_sigint();
  int tty = input_fd();
  struct termios tio;
  if (get_tty_settings(tty, &tio) < 0) {
    // Input that is not a terminal has no echo setting to read, so echoing is assumed and the line
    // is still displayed.
    if (errno == ENOTTY || errno == EINVAL || errno == ENOTSUP) _zk_echoing_p = 1;
    _zk_release_sigint();
    return;
  }
  otio = tio;
  otio_valid = true;
  if (_zk_bind_stty_chars) {
    zk_keymap map = special_chars_map();
    // The order matters: the old keys are released using tty_chars before save_tty_chars
    // overwrites it, and the new ones are bound last.
    zk_tty_unset_default_bindings(map);
    save_tty_chars(tio);
    bind_tty_special_chars(map, tio);
  } else {
    save_tty_chars(tio);
  }
  // Taken from the saved modes because ECHO is switched off in tio just below; _zk_echoing_p tells
  // whether the user wants to see what is typed.
  _zk_echoing_p = (otio.c_lflag & ECHO) ? 1 : 0;
#ifdef ECHOCTL
  _zk_echoctl = (otio.c_lflag & ECHOCTL) ? 1 : 0;
#endif
  tio.c_lflag &= ~(ICANON | ECHO);
  if (static_cast<unsigned char>(otio.c_cc[VEOF]) != _POSIX_VDISABLE)
    _zk_eof_char = static_cast<unsigned char>(otio.c_cc[VEOF]);
  if ((tio.c_cflag & CSIZE) == CS8 || meta_flag) tio.c_iflag &= ~(ISTRIP | INPCK);
  // Without these translations Return and newline arrive as different characters and can be bound
  // separately.
  tio.c_iflag &= ~(ICRNL | INLCR);
  tio.c_lflag |= ISIG;
  // With these two values a read waits, without a time limit, until at least one byte is there.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
#ifdef FLUSHO
  tio.c_lflag &= ~FLUSHO;
#endif
#ifdef VLNEXT
  // Otherwise the driver would act on this key itself and the editor's quoted insert would never
  // see it.
  tio.c_cc[VLNEXT] = _POSIX_VDISABLE;
#endif
#ifdef VDISCARD
  {
    int d = cc_value(otio, VDISCARD);
    zk_keymap map = special_chars_map();
    // The driver's discard key is disabled only if the keymap has a function for that character.
    if (d >= 0 && map[d].type == ISFUNC) tio.c_cc[VDISCARD] = _POSIX_VDISABLE;
  }
#endif
  if (set_tty_settings(tty, &tio) < 0) {
    _zk_release_sigint();
    return;
  }
  if (_zk_enable_keypad) _zk_control_keypad(1);
  terminal_prepped = 1;
  if (_zk_enable_bracketed_paste) {
    std::fputs("\033[?2004h", out_stream());
    bracketed_paste_on = true;
    terminal_prepped |= 2;
  }
  std::fflush(out_stream());
  ZK_SETSTATE(ZK_STATE_TERMPREPPED);
  _zk_release_sigint();
}

void zk_deprep_terminal() {
  if (!terminal_prepped) return;
  _zk_block_sigint();
  int tty = input_fd();
  // Tests what was actually sent, not the current setting, so the mode is still ended if the
  // variable was turned off in between.
  if (bracketed_paste_on) {
    std::fputs("\033[?2004l\r", out_stream());
    // The sequence above ends with a carriage return, so the recorded cursor column has to follow.
    _zk_last_c_pos = 0;
    if ((ZK_ISSTATE(ZK_STATE_EOF) && !ZK_ISSTATE(ZK_STATE_TIMEOUT)) || !_zk_echoing_p)
      std::fputc('\n', out_stream());
    bracketed_paste_on = false;
  }
  if (_zk_enable_keypad) _zk_control_keypad(0);
  std::fflush(out_stream());
  // If the modes cannot be restored, terminal_prepped stays set and a later call tries again.
  if (otio_valid && set_tty_settings(tty, &otio) == 0) {
    terminal_prepped = 0;
    ZK_UNSETSTATE(ZK_STATE_TERMPREPPED);
  } else if (!otio_valid) {
    terminal_prepped = 0;
    ZK_UNSETSTATE(ZK_STATE_TERMPREPPED);
  }
  _zk_release_sigint();
}

// Returns the previous value so that a caller can put it back.
int zk_tty_set_echoing(int on) {
  int old = _zk_echoing_p;
  _zk_echoing_p = on;
  return old;
}

int zk_restart_output(int, int) {
  tcflow(fileno(out_stream()), TCOON);
  return 0;
}

int zk_stop_output(int, int) {
  tcflow(input_fd(), TCOOFF);
  return 0;
}

// Lets the signal keys and the flow control keys (Ctrl-S and Ctrl-Q by default) arrive as ordinary
// input. A second call returns early, since saving again would overwrite sigstty with the already
// changed modes.
int _zk_disable_tty_signals() {
  if (tty_sigs_disabled) return 0;
  int tty = input_fd();
  if (get_tty_settings(tty, &sigstty) < 0) return -1;
  struct termios nt = sigstty;
  nt.c_lflag &= ~ISIG;
  nt.c_iflag &= ~IXON;
  if (set_tty_settings(tty, &nt) < 0) {
    set_tty_settings(tty, &sigstty);
    return -1;
  }
  tty_sigs_disabled = true;
  return 0;
}

int _zk_restore_tty_signals() {
  if (!tty_sigs_disabled) return 0;
  int r = set_tty_settings(input_fd(), &sigstty);
  // The flag is kept on failure, so the restore can be tried again.
  if (r == 0) tty_sigs_disabled = false;
  return r;
}
