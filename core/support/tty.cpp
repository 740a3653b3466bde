// Terminal attributes and input availability.
#include "core/support/tty.h"

#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "core/shell.h"
#include "editing/lineedit/zelkor.h"
#include "exec/jobs.h"
#include "expand/specialvars.h"

namespace {
// Keeps one saved copy of the terminal attributes of descriptors 0 and 1, and derives changed
// modes from it. ttsave must run before the calls that act on descriptor 0 without a caller's
// copy, and ttrestore ends that period. The window-size query and the input tests do not use the
// saved state.
struct termios ttin, ttout;
bool ttsaved = false;
}  // namespace

int ttgetattr(int fd, struct termios *t) { return tcgetattr(fd, t); }
int ttsetattr(int fd, const struct termios *t) { return tcsetattr(fd, TCSADRAIN, t); }

void ttsave() {
  // A second save would record already changed modes as the ones to restore.
  if (ttsaved) return;
  ttgetattr(0, &ttin);
  ttgetattr(1, &ttout);
  ttsaved = true;
}

void ttrestore() {
  if (!ttsaved) return;
  ttsetattr(0, &ttin);
  ttsetattr(1, &ttout);
  ttsaved = false;
}

// The pointer leads to the saved copy itself, so a change made through it is what ttrestore will
// apply.
struct termios *ttattr(int fd) {
  if (!ttsaved) return nullptr;
  if (fd == 0) return &ttin;
  if (fd == 1) return &ttout;
  return nullptr;
}

void tt_setonechar(struct termios *t) {
  t->c_lflag &= ~ICANON;
  // Keeps signal keys such as Ctrl-C working although line mode is off.
  t->c_lflag |= ISIG | IEXTEN;
  t->c_iflag |= ICRNL;
  t->c_iflag &= ~INLCR;
  t->c_oflag |= OPOST | ONLCR;
  t->c_oflag &= ~(OCRNL | ONOCR | ONLRET);
  // A read returns as soon as one byte is there, with no time limit.
  t->c_cc[VMIN] = 1;
  t->c_cc[VTIME] = 0;
}

void tt_setnoecho(struct termios *t) { t->c_lflag &= ~(ECHO | ECHOK | ECHONL); }

void tt_seteightbit(struct termios *t) {
  t->c_iflag &= ~ISTRIP;
  t->c_cflag |= CS8;
  t->c_cflag &= ~PARENB;
}

void tt_setnocanon(struct termios *t) { t->c_lflag &= ~ICANON; }

void tt_setcbreak(struct termios *t) {
  tt_setonechar(t);
  tt_setnoecho(t);
}

int ttfd_onechar(int fd, struct termios *t) { tt_setonechar(t); return ttsetattr(fd, t); }
int ttfd_noecho(int fd, struct termios *t) { tt_setnoecho(t); return ttsetattr(fd, t); }
int ttfd_eightbit(int fd, struct termios *t) { tt_seteightbit(t); return ttsetattr(fd, t); }
int ttfd_nocanon(int fd, struct termios *t) { tt_setnocanon(t); return ttsetattr(fd, t); }
int ttfd_cbreak(int fd, struct termios *t) { tt_setcbreak(t); return ttsetattr(fd, t); }

template <int (*F)(int, struct termios *)>
static int on_stdin() {
  if (!ttsaved) return -1;
  // Works on a fresh copy, so the saved attributes stay intact and modes do not add up: ttnoecho
  // after ttonechar brings line mode back if it was saved that way.
  struct termios t = ttin;
  return F(0, &t);
}
int ttonechar() { return on_stdin<ttfd_onechar>(); }
int ttnoecho() { return on_stdin<ttfd_noecho>(); }
int tteightbit() { return on_stdin<ttfd_eightbit>(); }
int ttnocanon() { return on_stdin<ttfd_nocanon>(); }
int ttcbreak() { return on_stdin<ttfd_cbreak>(); }

void get_new_window_size(int, int *rows, int *cols) {
  int fd = shell_tty >= 0 ? shell_tty : 2;
  struct winsize win;
  // A size with a zero row or column count is treated as unknown, leaving the old values in place.
  if (ioctl(fd, TIOCGWINSZ, &win) < 0 || win.ws_row == 0 || win.ws_col == 0) return;
  sh_set_lines_and_columns(win.ws_row, win.ws_col);
  if ((interactive_shell && !no_line_editing) || vesk_zelkor_initialized)
    zk_set_screen_size(win.ws_row, win.ws_col);
  if (rows) *rows = win.ws_row;
  if (cols) *cols = win.ws_col;
}

int input_avail(int fd) {
  if (fd < 0) return -1;
  fd_set rd, ex;
  FD_ZERO(&rd);
  FD_ZERO(&ex);
  FD_SET(fd, &rd);
  FD_SET(fd, &ex);
  // A zero timeout makes select poll instead of wait.
  struct timeval tv = {0, 0};
  return select(fd + 1, &rd, nullptr, &ex, &tv) > 0 ? 1 : 0;
}

int nchars_avail(int fd, int n) {
  if (fd < 0 || n < 0) return -1;
  if (n == 0) return input_avail(fd);
  sigset_t mask;
  // With a null new set this only reads the current mask; SIGCHLD is then added to the copy, so an
  // exiting child does not interrupt the wait.
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  sigaddset(&mask, SIGCHLD);
  for (;;) {
    fd_set rd, ex;
    FD_ZERO(&rd);
    FD_ZERO(&ex);
    FD_SET(fd, &rd);
    FD_SET(fd, &ex);
    if (pselect(fd + 1, &rd, nullptr, &ex, nullptr, &mask) < 0) return -1;
    int avail = 0;
    errno = 0;
    if (ioctl(fd, FIONREAD, &avail) < 0 && errno == EIO) return -1;
    // Readable may mean a single byte, so the count held decides whether to go round again.
    if (avail >= n) return 0;
  }
}
