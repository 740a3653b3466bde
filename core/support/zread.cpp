// Interruptible descriptor reading and writing.
#include "core/support/zread.h"

#include <unistd.h>

#include <cerrno>

#include "exec/execute_cmd.h"
#include "exec/sig.h"

namespace {
constexpr std::size_t ZBUFSIZ = 4096;
char lbuf[ZBUFSIZ];
std::size_t lind = 0;   // next byte to hand out
std::size_t lused = 0;  // bytes held
}  // namespace

ssize_t zread(int fd, char *buf, std::size_t len) {
  check_signals();
  for (;;) {
    ssize_t r;
    if (read_builtin_timeout(fd) < 0)
      r = -1;
    else
      r = read(fd, buf, len);
    if (r < 0 && errno == EINTR) {
      int e = errno;
      if (executing_builtin)
        check_signals_and_traps();
      else
        check_signals();
      errno = e;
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
  return zbyte(cp, [fd] { return zread(fd, lbuf, ZBUFSIZ); });
}

ssize_t zreadcintr(int fd, char *cp) {
  return zbyte(cp, [fd] { return zreadintr(fd, lbuf, ZBUFSIZ); });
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
