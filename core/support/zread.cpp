// Interruptible descriptor reading and writing.
#include "core/support/zread.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "exec/execute_cmd.h"
#include "exec/sig.h"

namespace {
constexpr std::size_t ZBUFSIZ = 4096;
char lbuf[ZBUFSIZ];
std::size_t lind = 0;   // next byte to hand out
std::size_t lused = 0;  // bytes held

// The pending descriptor's position (what its offset would be had every
// refill used read and every finished read sought back), and the offset the
// kernel really has.
off_t zlazy_pos = 0;
off_t zlazy_kernel = 0;
// Where the current read of the pending descriptor began, and how much its
// first refill asks for: a few times the last line, so that short lines do
// not copy a whole buffer each (what is read is the same either way).
off_t zlazy_start = 0;
std::size_t zlazy_hint = ZBUFSIZ;
}  // namespace

int zlazy_fd = -1;
std::uint64_t zfork_epoch = 0;
std::uint64_t zfresh_fds = 0;
std::uint64_t zfresh_regular = 0;

// A read interrupted by a signal: run what the signal asks for (traps too
// while a builtin runs), keeping errno for the caller.
static void signal_work_after_eintr() {
  int e = errno;
  if (executing_builtin)
    check_signals_and_traps();
  else
    check_signals();
  errno = e;
}

ssize_t zread(int fd, char *buf, std::size_t len) {
  check_signals();
  for (;;) {
    ssize_t r;
    if (read_builtin_timeout(fd) < 0)
      r = -1;
    else
      r = read(fd, buf, len);
    if (r < 0 && errno == EINTR) {
      signal_work_after_eintr();
      continue;
    }
    return r;
  }
}

ssize_t zreadretry(int fd, char *buf, std::size_t len) {
  for (int attempt = 0; attempt < 3; attempt++) {
    ssize_t r = read(fd, buf, len);
    if (r >= 0 || errno != EINTR) return r;
  }
  errno = EINTR;
  return -1;
}

ssize_t zreadintr(int fd, char *buf, std::size_t len) {
  check_signals();
  return read(fd, buf, len);
}

ssize_t zread_known_pipe(int fd, char *buf, std::size_t cap, std::string_view text, int delim, bool intr) {
  check_signals();
  for (;;) {
    std::size_t want = 1;
    int held = 0;
    if (ioctl(fd, FIONREAD, &held) == 0 && held >= 0 && static_cast<std::size_t>(held) <= text.size()) {
      std::string_view rest = text.substr(text.size() - static_cast<std::size_t>(held));
      std::size_t d = delim < 0 ? std::string_view::npos : rest.find(static_cast<char>(delim));
      want = d == std::string_view::npos ? rest.size() : d + 1;
      want = std::clamp<std::size_t>(want, 1, cap);
    }
    ssize_t r = read(fd, buf, want);
    if (r < 0 && errno == EINTR && !intr) {
      signal_work_after_eintr();
      continue;
    }
    return r;
  }
}

// A refill of the shared buffer for the pending descriptor: zread (or, with
// intr, zreadintr) reading at the pending position.  Pending signal work and
// traps may end the pending state (or move it to another descriptor), after
// which fd is read as any other.
static ssize_t pending_fill(int fd, std::size_t len, bool intr) {
  check_signals();
  for (;;) {
    ssize_t r;
    if (!intr && read_builtin_timeout(fd) < 0) {
      r = -1;
    } else if (fd == zlazy_fd) {
      std::size_t want = zlazy_pos == zlazy_start && zlazy_hint < len ? zlazy_hint : len;
      r = pread(fd, lbuf, want, zlazy_pos);
      if (r > 0) {
        zlazy_pos += r;
      } else if (r < 0 && errno == ESPIPE) {
        // Not the file the state was begun for after all: read as before.
        zfd_forget(fd);
        continue;
      }
    } else {
      r = read(fd, lbuf, len);
    }
    if (!intr && r < 0 && errno == EINTR) {
      signal_work_after_eintr();
      continue;
    }
    return r;
  }
}

template <typename Refill>
static ssize_t zbyte(char *cp, Refill refill) {
  if (lind == lused || lused == 0) {
    ssize_t n = refill();
    if (n <= 0) {
      lind = lused = 0;
      return n;
    }
    lused = static_cast<std::size_t>(n);
    lind = 0;
  }
  if (cp) *cp = lbuf[lind];
  lind++;
  return 1;
}

ssize_t zreadc(int fd, char *cp) {
  return zbyte(cp, [fd] { return fd == zlazy_fd ? pending_fill(fd, ZBUFSIZ, false) : zread(fd, lbuf, ZBUFSIZ); });
}

ssize_t zreadcintr(int fd, char *cp) {
  return zbyte(cp, [fd] { return fd == zlazy_fd ? pending_fill(fd, ZBUFSIZ, true) : zreadintr(fd, lbuf, ZBUFSIZ); });
}

ssize_t zreadn(int fd, char *cp, std::size_t len) {
  if (len > ZBUFSIZ) len = ZBUFSIZ;
  if (len == 0) len = 1;
  return zbyte(cp, [fd, len] { return zread(fd, lbuf, len); });
}

void zreset() { lind = lused = 0; }

void zsyncfd(int fd) {
  off_t k = static_cast<off_t>(lused) - static_cast<off_t>(lind);
  if (k > 0) {
    if (lseek(fd, -k, SEEK_CUR) < 0) return;
  }
  lind = lused = 0;
}

std::string_view zbuffered() {
  if (lind >= lused) return {};
  return std::string_view(lbuf + lind, lused - lind);
}

void zconsume(std::size_t n) { lind += n; }

void zlazy_sync_now() {
  int fd = zlazy_fd;
  zlazy_fd = -1;
  if (fd >= 0 && zlazy_pos != zlazy_kernel) lseek(fd, zlazy_pos, SEEK_SET);
}

void zfd_opened(int fd) {
  zfd_forget(fd);
  if (fd >= 0 && fd < 64) zfresh_fds |= std::uint64_t{1} << fd;
}

bool zlazy_begin(int fd, off_t pos) {
  // (Bytes still in the buffer would not be this descriptor's.)
  if (!zfd_fresh(fd) || lind < lused) return false;
  std::uint64_t bit = std::uint64_t{1} << fd;
  if (!(zfresh_regular & bit)) {
    struct stat st;
    if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
      zfresh_fds &= ~bit;
      return false;
    }
    zfresh_regular |= bit;
  }
  zlazy_sync();
  zlazy_fd = fd;
  zlazy_pos = zlazy_kernel = zlazy_start = pos;
  zlazy_hint = ZBUFSIZ;
  return true;
}

void zfinish(int fd) {
  if (fd != zlazy_fd) {
    zsyncfd(fd);
    return;
  }
  zlazy_pos -= static_cast<off_t>(lused - lind);
  lind = lused = 0;
  off_t took = zlazy_pos - zlazy_start;
  zlazy_hint = took >= static_cast<off_t>(ZBUFSIZ / 4) ? ZBUFSIZ : std::max<std::size_t>(256, static_cast<std::size_t>(took) * 4);
  zlazy_start = zlazy_pos;
  // The real offset never lags a buffer's length behind, so that another
  // process looking at it from outside (/proc/PID/fdinfo) sees about what a
  // read that seeks back after every line would show.
  if (zlazy_pos - zlazy_kernel >= static_cast<off_t>(ZBUFSIZ) || zlazy_pos < zlazy_kernel) {
    if (lseek(fd, zlazy_pos, SEEK_SET) >= 0) zlazy_kernel = zlazy_pos;
  }
}

int zcatfd(int fd, int ofd, const char *) {
  char buf[ZBUFSIZ];
  for (;;) {
    ssize_t n = zread(fd, buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0) return -1;
    if (zwrite(ofd, buf, static_cast<std::size_t>(n)) < 0) return -1;
  }
}

ssize_t zmapfd(int fd, std::string &out, const char *) {
  out.clear();
  char buf[ZBUFSIZ];
  for (;;) {
    ssize_t n = zread(fd, buf, sizeof buf);
    if (n == 0) return static_cast<ssize_t>(out.size());
    if (n < 0) {
      out.clear();
      return -1;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

ssize_t zgetline(int fd, std::string &line, int delim, int unbuffered) {
  line.clear();
  for (;;) {
    char c;
    ssize_t r = unbuffered ? zread(fd, &c, 1) : zreadc(fd, &c);
    if (r <= 0) break;
    line += c;
    if (static_cast<unsigned char>(c) == static_cast<unsigned char>(delim)) break;
  }
  return static_cast<ssize_t>(line.size()) - 1;
}

ssize_t zwrite(int fd, const char *buf, std::size_t len) {
  std::size_t done = 0;
  int zeros = 0;
  while (done < len) {
    ssize_t n = write(fd, buf + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) {
      if (++zeros > 3) return static_cast<ssize_t>(done);
      continue;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(len);
}
