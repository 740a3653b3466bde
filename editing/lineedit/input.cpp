// Key input: the pending key, keyboard macros, the type-ahead ring and the
// input stream, with the line time limit; recording keyboard macros; and the
// signal handling that restores the terminal before a signal takes effect.
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/time.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/general.h"
#include "exec/sig.h"
#include "editing/lineedit/zkprivate.h"

// Supplies keys one at a time to the editor. zk_read_key takes the pending key first, then macro
// text, then the type-ahead ring and last the stream. Waiting goes through one select wrapper that
// also applies the line's time limit. Signal handlers mostly just record the signal number;
// ordinary code later calls zk_check_signals, which restores the terminal, sends the signal again
// under the host's own disposition and then takes the terminal and handlers back. Zero here means
// no key is pending.
int zk_pending_input = 0;
// In microseconds, so the default wait is a tenth of a second.
int _zk_keyboard_input_timeout = 100000;
char *zk_executing_macro = nullptr;
int zk_catch_signals = 1;
int zk_catch_sigwinch = 1;
// Written by the handlers and read by ordinary code. It holds one number, 0 for none, so a later
// signal replaces an earlier one not yet handled.
volatile sig_atomic_t _zk_caught_signal = 0;

namespace {

// ---------------------------------------------------------------- type-ahead ring

constexpr int IBUFFER_SIZE = 512;
unsigned char ibuffer[IBUFFER_SIZE];
// Equal indexes mean an empty ring. One slot stays unused to tell full from empty, so the ring
// holds at most 511 keys.
int push_index = 0, pop_index = 0;

// With push at 10 and pop at 5, five keys are held and 506 fit; with push at 5 and pop at 10, 4
// fit.
int ibuffer_space() {
  if (pop_index > push_index) return pop_index - push_index - 1;
  return IBUFFER_SIZE - (push_index - pop_index) - 1;
}

int input_fd() { return fileno(_zk_input_stream()); }

// ---------------------------------------------------------------- time limit

struct timeval timeout_duration {};
// The moment on the gettimeofday clock when the line expires; both fields zero mean no limit.
struct timeval timeout_point {};

// ---------------------------------------------------------------- macros

struct executing_macro_entry {
  // The entries form a stack of suspended macros, innermost first; each holds the text and the
  // index at which reading resumes.
  executing_macro_entry *next;
  char *string;
  int sindex;
};
executing_macro_entry *macro_list = nullptr;
int executing_macro_index = 0;
int macro_level = 0;
constexpr int MAX_MACRO_LEVEL = 16;
// The macro being recorded or last recorded, kept apart from the text being executed.
char *current_macro = nullptr;
int current_macro_size = 0;
int current_macro_index = 0;

}  // namespace

int _zk_pushed_input_available() { return push_index != pop_index; }
int _zk_any_typein() { return push_index != pop_index; }

int zk_get_char(int *key) {
  if (push_index == pop_index) return 0;
  *key = ibuffer[pop_index++];
  if (pop_index >= IBUFFER_SIZE) pop_index = 0;
  return 1;
}

// Steps the read index back, so the key is the next one read, ahead of those already waiting.
// Returns 0 when the ring is full.
int _zk_unget_char(int key) {
  if (ibuffer_space()) {
    pop_index--;
    if (pop_index < 0) pop_index = IBUFFER_SIZE - 1;
    ibuffer[pop_index] = static_cast<unsigned char>(key);
    return 1;
  }
  return 0;
}

int zk_stuff_char(int key) {
  if (ibuffer_space() == 0) return 0;
  // A byte cannot hold EOF, so it goes into the pending key and a newline into the ring;
  // zk_read_key then returns EOF before that newline.
  if (key == EOF) {
    key = NEWLINE;
    zk_pending_input = EOF;
    ZK_SETSTATE(ZK_STATE_INPUTPENDING);
  }
  ibuffer[push_index++] = static_cast<unsigned char>(key);
  if (push_index >= IBUFFER_SIZE) push_index = 0;
  return 1;
}

int zk_execute_next(int key) {
  zk_pending_input = key;
  ZK_SETSTATE(ZK_STATE_INPUTPENDING);
  return 0;
}

int zk_clear_pending_input() {
  zk_pending_input = 0;
  ZK_UNSETSTATE(ZK_STATE_INPUTPENDING);
  return 0;
}

int zk_set_keyboard_input_timeout(int usec) {
  int old = _zk_keyboard_input_timeout;
  // A negative value changes nothing, so it can be used to ask for the current setting.
  if (usec >= 0) _zk_keyboard_input_timeout = usec;
  return old;
}

// ---------------------------------------------------------------- time limit

int zk_set_timeout(unsigned int sec, unsigned int usec) {
  // Microseconds beyond a second are carried over: 2 s and 1500000 us become 3 s and 500000 us.
  // The limit starts to run when _zk_timeout_init sets the deadline.
  timeout_duration.tv_sec = sec + usec / 1000000;
  timeout_duration.tv_usec = usec % 1000000;
  return 0;
}

int _zk_timeout_init() {
  ZK_UNSETSTATE(ZK_STATE_TIMEOUT);
  timeout_point = {};
  if (timeout_duration.tv_sec == 0 && timeout_duration.tv_usec == 0) return 0;
  struct timeval now;
  if (gettimeofday(&now, nullptr) < 0) return -1;
  timeout_point.tv_sec = now.tv_sec + timeout_duration.tv_sec;
  timeout_point.tv_usec = now.tv_usec + timeout_duration.tv_usec;
  if (timeout_point.tv_usec >= 1000000) {
    timeout_point.tv_sec++;
    timeout_point.tv_usec -= 1000000;
  }
  return 0;
}

// Returns 1 with the time left, 0 when the deadline has passed and -1 when there is none or the
// clock fails; errno is 0 when there is no limit.
int zk_timeout_remaining(unsigned int *sec, unsigned int *usec) {
  if (timeout_point.tv_sec == 0 && timeout_point.tv_usec == 0) {
    errno = 0;
    return -1;
  }
  struct timeval now;
  if (gettimeofday(&now, nullptr) < 0) return -1;
  // Works in microseconds so a negative fraction is absorbed: a deadline of 10.2 s at 8.9 s gives
  // 2000000 - 700000 = 1300000, that is 1 s and 300000 us.
  long long left = (timeout_point.tv_sec - now.tv_sec) * 1000000LL + (timeout_point.tv_usec - now.tv_usec);
  if (left <= 0) {
    if (sec) *sec = 0;
    if (usec) *usec = 0;
    return 0;
  }
  if (sec) *sec = static_cast<unsigned int>(left / 1000000);
  if (usec) *usec = static_cast<unsigned int>(left % 1000000);
  return 1;
}

void _zk_timeout_handle() {
  if (zk_timeout_event_hook) zk_timeout_event_hook();
  ZK_SETSTATE(ZK_STATE_TIMEOUT);
  _zk_abort_internal();
}

int _zk_timeout_handle_sigalrm() { return -1; }

// pselect with the smaller of the caller's timeout and the time left of the
// line; an expired line limit is handled (aborting the line).
static int _zk_timeout_select(int nfd, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,
                              const struct timeval *timeout, const sigset_t *sigmask) {
  unsigned int sec, usec;
  int r = zk_timeout_remaining(&sec, &usec);
  // A limit that has already run out is handled before any waiting starts.
  if (r == 0) _zk_timeout_handle();
  struct timespec ts {}, *tsp = nullptr;
  bool line_limit_shorter = false;
  if (r == 1) {
    long long left = sec * 1000000LL + usec;
    long long caller = timeout ? timeout->tv_sec * 1000000LL + timeout->tv_usec : -1;
    long long use = left;
    // With 5 s left and a caller's timeout of 0.1 s, the wait is 0.1 s and its end is an ordinary
    // 0 for the caller. If both are equal, the line limit counts as the shorter.
    if (caller >= 0 && caller < left)
      use = caller;
    else
      line_limit_shorter = true;
    ts.tv_sec = use / 1000000;
    ts.tv_nsec = (use % 1000000) * 1000;
    tsp = &ts;
  } else if (timeout) {
    ts.tv_sec = timeout->tv_sec;
    ts.tv_nsec = timeout->tv_usec * 1000;
    tsp = &ts;
  }
  // With neither limit tsp is null and the wait has no end. The mask is swapped in atomically for
  // the wait, so a signal cannot slip in between unblocking and waiting.
  int result = pselect(nfd, readfds, writefds, exceptfds, tsp, sigmask);
  if (result == 0 && line_limit_shorter) _zk_timeout_handle();
  return result;
}

// The signal mask zk_getc uses while it waits; it means something once zk_set_signals has filled
// it and set the flag below.
static sigset_t _zk_orig_sigset;
static bool orig_sigset_valid = false;

// Asks about the stream, not the ring; waits up to the keyboard timeout unless a hook answers
// instead.
int _zk_input_available() {
  if (zk_input_available_hook) return zk_input_available_hook();
  int tty = input_fd();
  fd_set readfds, exceptfds;
  FD_ZERO(&readfds);
  FD_ZERO(&exceptfds);
  FD_SET(tty, &readfds);
  FD_SET(tty, &exceptfds);
  struct timeval tv;
  tv.tv_sec = _zk_keyboard_input_timeout / 1000000;
  tv.tv_usec = _zk_keyboard_input_timeout % 1000000;
  return _zk_timeout_select(tty + 1, &readfds, nullptr, &exceptfds, &tv, nullptr) > 0;
}

// Borrows the global timeout for one check and then puts it back.
int _zk_input_queued(int usec) {
  int old = zk_set_keyboard_input_timeout(usec);
  int r = _zk_input_available();
  _zk_keyboard_input_timeout = old;
  return r;
}

int _zk_nchars_available() {
  int chars = 0;
  if (ioctl(input_fd(), FIONREAD, &chars) < 0) return 0;
  return chars;
}

// Moves waiting input into the ring. Returns 1 if it took something, 0 if there was nothing to
// take and -1 on an I/O error of the terminal.
int zk_gather_tyi() {
  int tty = input_fd();
  fd_set readfds, exceptfds;
  FD_ZERO(&readfds);
  FD_ZERO(&exceptfds);
  FD_SET(tty, &readfds);
  FD_SET(tty, &exceptfds);
  struct timeval tv;
  tv.tv_sec = _zk_keyboard_input_timeout / 1000000;
  tv.tv_usec = _zk_keyboard_input_timeout % 1000000;
  int result = _zk_timeout_select(tty + 1, &readfds, nullptr, &exceptfds, &tv, nullptr);
  if (result <= 0) return 0;
  int chars_avail = 0;
  errno = 0;
  result = ioctl(tty, FIONREAD, &chars_avail);
  if (result == -1 && errno == EIO) return -1;
  if (result == -1) {
    // When the number of waiting bytes cannot be had, one byte is tried without blocking. errno is
    // saved before the flags are restored, since that call may overwrite it.
    int flags = fcntl(tty, F_GETFL, 0);
    fcntl(tty, F_SETFL, flags | O_NONBLOCK);
    unsigned char c;
    ssize_t n = read(tty, &c, 1);
    int e = errno;
    fcntl(tty, F_SETFL, flags);
    if (n == -1 && e == EAGAIN) return 0;
    if (n == -1 && e == EIO) return -1;
    if (n == 0) {
      zk_stuff_char(EOF);
      return 0;
    }
    if (n == 1) zk_stuff_char(c);
    return 1;
  }
  if (chars_avail <= 0) return 0;
  // Refills an empty ring only: 511 free slots mean no key is waiting in it.
  if (ibuffer_space() != IBUFFER_SIZE - 1) return 0;
  int limit = ibuffer_space();
  if (chars_avail > limit) chars_avail = limit;
  while (chars_avail-- > 0) {
    zk_check_signals();
    int k = zk_getc_function(_zk_input_stream());
    if (k < 0) break;
    if (zk_stuff_char(k) == 0) break;
    // Stops after the end of a line, so that what follows stays in the stream.
    if (k == NEWLINE || k == RETURN) break;
  }
  return 1;
}

// ---------------------------------------------------------------- reading a key

int zk_read_key() {
  int c;
  // A pending key comes before macros and the ring, and is cleared before it is returned so it is
  // delivered once.
  if (zk_pending_input) {
    c = zk_pending_input;
    zk_clear_pending_input();
    return c;
  }
  if (zk_executing_macro && (c = _zk_next_macro_key()) != 0) return c & 0xff;
  if (zk_event_hook) {
    // While a hook is installed the read polls instead of blocking: when a wait finds no input,
    // the hook runs and the loop looks again. The hook may remove itself, which ends the loop.
    while (zk_event_hook) {
      if (zk_get_char(&c)) return c;
      int r = zk_gather_tyi();
      if (r < 0) {
        zk_done = 1;
        ZK_SETSTATE(ZK_STATE_DONE);
        // -2 marks a failure while a command key is being read; elsewhere an I/O error gives -1
        // and other errors end the line as a newline.
        return ZK_ISSTATE(ZK_STATE_READCMD) ? -2 : (errno == EIO ? -1 : NEWLINE);
      }
      if (r > 0) continue;
      zk_check_signals();
      // A signal's handling may have finished the line, so this is tested before the hook runs
      // again.
      if (zk_done) return NEWLINE;
      zk_event_hook();
    }
  }
  if (zk_get_char(&c) == 0) c = zk_getc_function(_zk_input_stream());
  zk_check_signals();
  return c;
}

int zk_getc(FILE *stream) {
  int fd = fileno(stream ? stream : stdin);
  for (;;) {
    zk_check_signals();
    fd_set readfds;
    FD_ZERO(&readfds);
    FD_SET(fd, &readfds);
    int result = _zk_timeout_select(fd + 1, &readfds, nullptr, nullptr, nullptr,
                                    orig_sigset_valid ? &_zk_orig_sigset : nullptr);
    unsigned char c;
    // Stays -1 if the wait itself failed, so that the errno tests below cover both the wait and
    // the read.
    ssize_t n = -1;
    if (result == 0) continue;  // the line limit ran out (handled there)
    if (result > 0) n = read(fd, &c, 1);
    if (n == 1) return c;
    if (n == 0) return EOF;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // The descriptor was left in non-blocking mode; that is switched off and the read tried
      // again, and failure to do so counts as end of input.
      if (sh_unset_nodelay_mode(fd) < 0) return EOF;
      continue;
    }
    int sig = _zk_caught_signal;
    // Interruption by a signal normally leads to another try, but a hangup, a termination request
    // or a real error ends the read.
    if (errno != EINTR || sig == SIGHUP || sig == SIGTERM) return ZK_ISSTATE(ZK_STATE_READCMD) ? -2 : EOF;
    if (sig == SIGINT || sig == SIGQUIT || sig == SIGTSTP || sig == SIGWINCH || sig == SIGALRM ||
        sig == SIGVTALRM)
      zk_check_signals();
    if (zk_signal_event_hook) zk_signal_event_hook();
  }
}

// Gathers the run of waiting keys that would insert themselves and inserts them together with c.
// The first key bound to something else goes back into the ring to be handled normally.
int _zk_insert_typein(int c) {
  std::string text(1, static_cast<char>(c));
  int key = 0;
  bool pushed = false;
  while (zk_get_char(&key)) {
    if (_zk_keymap[key].type == ISFUNC && _zk_keymap[key].function == zk_self_insert) {
      text.push_back(static_cast<char>(key));
    } else {
      _zk_unget_char(key);
      pushed = true;
      break;
    }
  }
  (void)pushed;
  zk_insert_text(text.c_str());
  return 0;
}

int _zk_read_mbstring(int first, char *buf, int size) {
  int c = first;
  std::memset(buf, 0, size);
  std::mbstate_t ps{};
  for (int i = 0; c >= 0 && i < size; i++) {
    buf[i] = static_cast<char>(c);
    // The whole prefix is parsed afresh each time, so the state must be reset. In UTF-8 the byte
    // C3 alone is incomplete (-2); with A9 added it is a character and reading stops.
    std::memset(&ps, 0, sizeof ps);
    std::size_t r = std::mbrlen(buf, i + 1, &ps);
    if (r != static_cast<std::size_t>(-2)) break;
    if (i + 1 >= size) break;
    ZK_SETSTATE(ZK_STATE_MOREINPUT);
    c = zk_read_key();
    ZK_UNSETSTATE(ZK_STATE_MOREINPUT);
  }
  return c;
}

// Returns the number of bytes stored, 0 if the first read fails. A null character counts as one
// byte, although mbrlen reports 0 for it.
int _zk_read_mbchar(char *buf, int size) {
  int len = 0;
  std::mbstate_t ps{};
  std::memset(buf, 0, size);
  while (len < size) {
    int c = len == 0 ? _zk_bracketed_read_key() : zk_read_key();
    if (c < 0) break;
    buf[len++] = static_cast<char>(c);
    if (!_zk_multibyte()) break;
    std::memset(&ps, 0, sizeof ps);
    std::size_t r = std::mbrlen(buf, len, &ps);
    if (r == static_cast<std::size_t>(-2)) continue;
    if (r == 0) return 1;
    break;
  }
  return len;
}

int _zk_subseq_getchar(int key) {
  // The extra flag marks a key that follows ESC; both flags are set just for the duration of this
  // read.
  if (key == ESC) ZK_SETSTATE(ZK_STATE_METANEXT);
  ZK_SETSTATE(ZK_STATE_MOREINPUT);
  int k = zk_read_key();
  ZK_UNSETSTATE(ZK_STATE_MOREINPUT);
  if (key == ESC) ZK_UNSETSTATE(ZK_STATE_METANEXT);
  return k;
}

// ---------------------------------------------------------------- keyboard macros

void _zk_push_executing_macro() {
  // Saves the running text and its index, even when no macro is running; the caller then installs
  // the new text.
  auto *saver = new executing_macro_entry{macro_list, zk_executing_macro, executing_macro_index};
  macro_list = saver;
  macro_level++;
}

void _zk_pop_executing_macro() {
  // Frees the finished text, then resumes the one it interrupted. The macro input flag goes off
  // once no text is left.
  std::free(zk_executing_macro);
  zk_executing_macro = nullptr;
  executing_macro_index = 0;
  if (macro_list) {
    executing_macro_entry *m = macro_list;
    zk_executing_macro = m->string;
    executing_macro_index = m->sindex;
    macro_list = m->next;
    delete m;
  }
  macro_level--;
  if (macro_level < 0) macro_level = 0;
  if (!zk_executing_macro) ZK_UNSETSTATE(ZK_STATE_MACROINPUT);
}

// Takes ownership of text, which must come from malloc: it is freed here if nesting is too deep,
// otherwise when the macro is popped.
void _zk_with_macro_input(char *text) {
  if (macro_level > MAX_MACRO_LEVEL) {
    std::free(text);
    _zk_errmsg("maximum macro execution nesting level exceeded");
    _zk_abort_internal();
  }
  _zk_push_executing_macro();
  zk_executing_macro = text;
  executing_macro_index = 0;
  ZK_SETSTATE(ZK_STATE_MACROINPUT);
}

void zk_push_macro_input(char *macro) { _zk_with_macro_input(macro); }

int _zk_next_macro_key() {
  while (zk_executing_macro) {
    // The terminator ends this text, and the loop goes on with the outer one where it stopped. A
    // result of 0 therefore means no macro input is left.
    if (zk_executing_macro[executing_macro_index] == 0) {
      _zk_pop_executing_macro();
      continue;
    }
    return static_cast<unsigned char>(zk_executing_macro[executing_macro_index++]);
  }
  return 0;
}

int _zk_peek_macro_key() {
  if (!zk_executing_macro) return 0;
  // At the end of a text the next key belongs to the suspended macro, which is looked at without
  // popping anything.
  if (zk_executing_macro[executing_macro_index] == 0) {
    if (macro_list && macro_list->string) return static_cast<unsigned char>(macro_list->string[macro_list->sindex]);
    return 0;
  }
  return static_cast<unsigned char>(zk_executing_macro[executing_macro_index]);
}

// Moves back one key within the current text, so the key returned will be read again; it does not
// go back into an outer macro.
int _zk_prev_macro_key() {
  if (!zk_executing_macro) return 0;
  if (executing_macro_index == 0) return 0;
  executing_macro_index--;
  return static_cast<unsigned char>(zk_executing_macro[executing_macro_index]);
}

void _zk_add_macro_char(int c) {
  // Keeps room for the terminator: with size 25 and index 24 the buffer grows to 50 before the
  // character is stored.
  if (current_macro_index + 1 >= current_macro_size) {
    current_macro_size += 25;
    current_macro = static_cast<char *>(std::realloc(current_macro, current_macro_size));
  }
  current_macro[current_macro_index++] = static_cast<char>(c);
  current_macro[current_macro_index] = '\0';
}

void _zk_kill_kbd_macro() {
  std::free(current_macro);
  current_macro = nullptr;
  current_macro_size = current_macro_index = 0;
  std::free(zk_executing_macro);
  zk_executing_macro = nullptr;
  executing_macro_index = 0;
  ZK_UNSETSTATE(ZK_STATE_MACRODEF);
}

int zk_start_kbd_macro(int, int) {
  if (ZK_ISSTATE(ZK_STATE_MACRODEF)) _zk_abort_internal();
  // With an argument the old macro is replayed and recording continues after it, since the index
  // is kept; without one recording starts over at 0.
  if (zk_explicit_arg) {
    if (current_macro) _zk_with_macro_input(_zk_savestring(current_macro));
  } else {
    current_macro_index = 0;
  }
  ZK_SETSTATE(ZK_STATE_MACRODEF);
  return 0;
}

int zk_end_kbd_macro(int count, int) {
  if (!ZK_ISSTATE(ZK_STATE_MACRODEF)) _zk_abort_internal();
  // The keys that ended the recording were recorded too and are cut off: 5 characters ending in a
  // 2-key sequence leave 3.
  current_macro_index -= zk_key_sequence_length;
  if (current_macro_index < 0) current_macro_index = 0;
  if (current_macro) current_macro[current_macro_index] = '\0';
  ZK_UNSETSTATE(ZK_STATE_MACRODEF);
  // Typing the macro counted as its first run, so a count of 3 replays it twice more.
  return zk_call_last_kbd_macro(count - 1, 0);
}

// Pushes a separate copy for each repetition, because popping frees the text. During recording it
// refuses and removes the last recorded character, so the macro does not come to call itself.
int zk_call_last_kbd_macro(int count, int) {
  if (!current_macro) _zk_abort_internal();
  if (ZK_ISSTATE(ZK_STATE_MACRODEF)) {
    zk_ding();
    if (current_macro_index > 0) current_macro[--current_macro_index] = '\0';
    return 0;
  }
  while (count-- > 0) _zk_with_macro_input(_zk_savestring(current_macro));
  return 0;
}

int zk_print_last_kbd_macro(int, int) {
  if (!current_macro) {
    zk_ding();
    return 0;
  }
  char *m = _zk_untranslate_macro_value(current_macro, 1);
  zk_crlf();
  // Two streams may be in use, so each is flushed to keep the output in order.
  std::fflush(_zk_output_stream());
  std::printf("%s", m);
  std::fflush(stdout);
  zk_crlf();
  std::free(m);
  _zk_refresh_line();
  return 0;
}

// ---------------------------------------------------------------- signals

namespace {

// The host's dispositions, kept so that they can be put back by zk_clear_signals.
struct sigaction old_int, old_term, old_hup, old_quit, old_alrm, old_tstp, old_ttou, old_ttin, old_winch;
bool signals_set = false, sigwinch_set = false;
sigset_t bset;
bool bset_built = false;

// Just stores the number, since little else may be done inside a signal handler.
extern "C" void zk_recording_handler(int sig) { _zk_caught_signal = sig; }

extern "C" void zk_sigwinch_handler(int sig) {
  ZK_SETSTATE(ZK_STATE_SIGHANDLER);
  _zk_caught_signal = sig;
  // Passes the signal on to the host's handler if it has one; the comparison with this handler
  // prevents endless recursion.
  if (old_winch.sa_handler != SIG_IGN && old_winch.sa_handler != SIG_DFL &&
      old_winch.sa_handler != zk_sigwinch_handler) {
    if (old_winch.sa_flags & SA_SIGINFO)
      old_winch.sa_sigaction(sig, nullptr, nullptr);
    else
      old_winch.sa_handler(sig);
  }
  ZK_UNSETSTATE(ZK_STATE_SIGHANDLER);
}

void set_sighandler(int sig, void (*handler)(int), struct sigaction *ohandler) {
  struct sigaction act {}, old {};
  act.sa_handler = handler;
  // Calls interrupted by a resize are restarted where the system allows it; other signals are left
  // to interrupt them.
  act.sa_flags = sig == SIGWINCH ? SA_RESTART : 0;
  sigemptyset(&act.sa_mask);
  sigaction(sig, &act, &old);
  // The shell's record of its dispositions no longer holds for sig.
  forget_signal_disposition(sig);
  // One of our own handlers is not stored as the host's, or restoring would install it again.
  if (old.sa_handler != zk_recording_handler && old.sa_handler != zk_sigwinch_handler) *ohandler = old;
}

void maybe_set_sighandler(int sig, void (*handler)(int), struct sigaction *ohandler) {
  set_sighandler(sig, handler, ohandler);
  // A signal the host ignores stays ignored.
  if (ohandler->sa_handler == SIG_IGN) sigaction(sig, ohandler, nullptr);
}

void maybe_restore(int sig, struct sigaction *handler) {
  struct sigaction cur {};
  sigaction(sig, nullptr, &cur);
  // If the signal is being ignored by now, that choice is left in place.
  if (cur.sa_handler != SIG_IGN) {
    sigaction(sig, handler, nullptr);
    forget_signal_disposition(sig);
  }
}

}  // namespace

int zk_set_signals() {
  if (!bset_built) {
    sigemptyset(&bset);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&bset, s);
    bset_built = true;
  }
  if (zk_catch_signals && !signals_set) {
    sigset_t oset;
    // Holds the signals back while handlers are exchanged, so none arrives halfway. The mask from
    // before becomes the one zk_getc waits with.
    sigprocmask(SIG_BLOCK, &bset, &oset);
    _zk_orig_sigset = oset;
    orig_sigset_valid = true;
    maybe_set_sighandler(SIGINT, zk_recording_handler, &old_int);
    maybe_set_sighandler(SIGTERM, zk_recording_handler, &old_term);
    maybe_set_sighandler(SIGHUP, zk_recording_handler, &old_hup);
    maybe_set_sighandler(SIGQUIT, zk_recording_handler, &old_quit);
    set_sighandler(SIGALRM, zk_recording_handler, &old_alrm);
    // A host that ignores SIGALRM, or handles it with restarting calls, keeps its own disposition.
    if (old_alrm.sa_handler == SIG_IGN ||
        (old_alrm.sa_handler != SIG_DFL && (old_alrm.sa_flags & SA_RESTART)))
      sigaction(SIGALRM, &old_alrm, nullptr);  // set_sighandler forgot SIGALRM
    maybe_set_sighandler(SIGTSTP, zk_recording_handler, &old_tstp);
    maybe_set_sighandler(SIGTTOU, zk_recording_handler, &old_ttou);
    maybe_set_sighandler(SIGTTIN, zk_recording_handler, &old_ttin);
    signals_set = true;
    sigprocmask(SIG_SETMASK, &oset, nullptr);
  } else if (!zk_catch_signals) {
    // With a null set this changes nothing and merely reads the current mask, which zk_getc still
    // needs.
    sigprocmask(SIG_BLOCK, nullptr, &_zk_orig_sigset);
    orig_sigset_valid = true;
  }
  if (zk_catch_sigwinch && !sigwinch_set) {
    maybe_set_sighandler(SIGWINCH, zk_sigwinch_handler, &old_winch);
    sigwinch_set = true;
  }
  return 0;
}

int zk_clear_signals() {
  if (signals_set) {
    maybe_restore(SIGINT, &old_int);
    maybe_restore(SIGTERM, &old_term);
    maybe_restore(SIGHUP, &old_hup);
    maybe_restore(SIGQUIT, &old_quit);
    maybe_restore(SIGALRM, &old_alrm);
    maybe_restore(SIGTSTP, &old_tstp);
    maybe_restore(SIGTTOU, &old_ttou);
    maybe_restore(SIGTTIN, &old_ttin);
    signals_set = false;
  }
  if (sigwinch_set) {
    maybe_restore(SIGWINCH, &old_winch);
    sigwinch_set = false;
  }
  return 0;
}

void zk_free_line_state() {
  zk_free_undo_list();
  zk_clear_message();
  _zk_kill_kbd_macro();
  _zk_reset_argument();
}

// Restores the terminal before giving back the handlers, so the host's handler finds it in its
// normal state.
void zk_cleanup_after_signal() {
  _zk_clean_up_for_exit();
  if (zk_deprep_term_function) zk_deprep_term_function();
  zk_clear_pending_input();
  zk_clear_signals();
}

// Counterpart of the cleanup: prepares the terminal again, then installs the handlers.
void zk_reset_after_signal() {
  if (zk_prep_term_function) zk_prep_term_function(_zk_meta_flag);
  zk_set_signals();
}

void zk_echo_signal_char(int sig) {
  if (!_zk_echoctl || !_zk_echo_control_chars) return;
  int c;
  switch (sig) {
    case SIGINT: c = _zk_intr_char; break;
    case SIGQUIT: c = _zk_quit_char; break;
    case SIGTSTP: c = _zk_susp_char; break;
    default: return;
  }
  // A negative value means no character is assigned to this signal.
  if (c < 0) return;
  char buf[3];
  int n = 0;
  // Control characters are shown with a caret: code 3 becomes 3 | 0x40 = 0x43, printed as ^C.
  if (ZK_CTRL_CHAR(c)) {
    buf[n++] = '^';
    buf[n++] = static_cast<char>(_zk_to_upper(c | 0x40));
  } else if (c == RUBOUT) {
    buf[n++] = '^';
    buf[n++] = '?';
  } else {
    buf[n++] = static_cast<char>(c);
  }
  FILE *out = _zk_output_stream();
  std::fwrite(buf, 1, n, out);
  std::fflush(out);
}

int zk_pending_signal() { return _zk_caught_signal; }

void _zk_signal_handler(int sig) {
  // Cleared first, so that a signal arriving during the handling is recorded for the next check.
  _zk_caught_signal = 0;
  ZK_SETSTATE(ZK_STATE_SIGHANDLER);
  // The destructor clears the flag on every way out of this function, including the early returns
  // and an exception.
  struct clear {
    ~clear() { ZK_UNSETSTATE(ZK_STATE_SIGHANDLER); }
  } guard;
  // A resize needs no terminal teardown and is not sent again; the host's handler was already
  // called in the handler itself.
  if (sig == SIGWINCH) {
    zk_resize_terminal();
    if (zk_signal_event_hook) zk_signal_event_hook();
    return;
  }
  switch (sig) {
    case SIGINT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGHUP:
    case SIGTERM:
    case SIGQUIT:
    case SIGALRM:
      break;
    default:
      return;
  }
  // An interrupt also drops the line's undo list, message, macros and argument.
  if (sig == SIGINT) zk_free_line_state();
  sigset_t set, oset;
  bool blocked = false;
  if (sig == SIGINT || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU) {
    sigemptyset(&set);
    // Changing terminal settings from a background process can raise SIGTTOU and stop the process
    // halfway through the cleanup, so it is held back until that is done.
    sigaddset(&set, SIGTTOU);
    sigprocmask(SIG_BLOCK, &set, &oset);
    blocked = true;
  }
  if (sig == SIGALRM) _zk_timeout_handle_sigalrm();
  zk_echo_signal_char(sig);
  zk_cleanup_after_signal();
  if (blocked) sigprocmask(SIG_SETMASK, &oset, nullptr);
  // The host's handler (or the default action) runs with the terminal restored.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  // Unblocked so that the signal sent next takes effect at once. For SIGTSTP with the default
  // action the process stops at kill and goes on from there when continued.
  sigprocmask(SIG_UNBLOCK, &unblock, &oset);
  kill(getpid(), sig);
  sigprocmask(SIG_SETMASK, &oset, nullptr);
  // Reached if the process survives the signal; editing then takes the terminal back.
  zk_reset_after_signal();
}

// Called from ordinary code at points where it is fit to do the work the handlers leave undone.
void zk_check_signals() {
  int sig = _zk_caught_signal;
  if (sig) {
    _zk_signal_handler(sig);
  }
}
