// Time-value arithmetic and formatting.
#include "core/support/timeval.h"

#include <sys/select.h>

#include <cctype>
#include <csignal>

#include "core/locale.h"

// Arithmetic on seconds-and-microseconds pairs, the conversions that turn them into printable
// times, a parser for decimal seconds, and two timers. The sum and difference carry or borrow at
// most one second, so they expect inputs whose microseconds lie in 0..999999. CPU percentages
// build on the sum, and printing builds on the millisecond rounding, so both share one carry rule.
struct timeval *difftimeval(struct timeval *d, const struct timeval *t1, const struct timeval *t2) {
  d->tv_sec = t2->tv_sec - t1->tv_sec;
  d->tv_usec = t2->tv_usec - t1->tv_usec;
  if (d->tv_usec < 0) {
    d->tv_usec += 1000000;
    d->tv_sec -= 1;
    if (d->tv_sec < 0) {
      d->tv_sec = 0;
      d->tv_usec = 0;
    }
  }
  return d;
}

struct timeval *addtimeval(struct timeval *d, const struct timeval *t1, const struct timeval *t2) {
  d->tv_sec = t1->tv_sec + t2->tv_sec;
  d->tv_usec = t1->tv_usec + t2->tv_usec;
  if (d->tv_usec >= 1000000) {
    d->tv_usec -= 1000000;
    d->tv_sec += 1;
  }
  return d;
}

// The microseconds are multiplied in a wider type and whole seconds carried out: 1.6 s times 3
// gives 1800000 us, hence 4 s and 800000 us.
struct timeval *multimeval(struct timeval *t, int m) {
  long long usec = static_cast<long long>(t->tv_usec) * m;
  t->tv_sec = t->tv_sec * m + usec / 1000000;
  t->tv_usec = usec % 1000000;
  return t;
}

// Seconds left over by the division move into the microseconds: 5 s by 2 leaves 1, giving 2 s and
// 500000 us. m must not be zero.
struct timeval *divtimeval(struct timeval *t, int m) {
  long long rem = t->tv_sec % m;
  t->tv_sec /= m;
  t->tv_usec = (rem * 1000000 + t->tv_usec) / m;
  return t;
}

int timeval_to_cpu(const struct timeval *rt, const struct timeval *ut, const struct timeval *st) {
  struct timeval t1 = *rt, t2;
  addtimeval(&t2, ut, st);
  // Moves up to six decimal digits from microseconds into seconds on both sides alike, which keeps
  // their ratio while the integers gain precision.
  for (int i = 0; i < 6; i++) {
    if (t1.tv_sec > 99999999 || t2.tv_sec > 99999999) break;
    t1.tv_sec = t1.tv_sec * 10 + t1.tv_usec / 100000;
    t1.tv_usec = (t1.tv_usec * 10) % 1000000;
    t2.tv_sec = t2.tv_sec * 10 + t2.tv_usec / 100000;
    t2.tv_usec = (t2.tv_usec * 10) % 1000000;
  }
  // Scales the ratio by 10000, shrinking the divisor once the dividend is large. For 1 s of CPU in
  // 2 s, 1000000 and 2000000 become 100000000 and 20000, giving 5000.
  for (int i = 0; i < 4; i++) {
    if (t2.tv_sec > 99999999)
      t1.tv_sec /= 10;
    else
      t2.tv_sec *= 10;
  }
  return t1.tv_sec == 0 ? 0 : static_cast<int>(t2.tv_sec / t1.tv_sec);
}

void timeval_to_secs(const struct timeval *t, long *sp, int *sfp) {
  *sp = t->tv_sec;
  long us = t->tv_usec % 1000000;
  int ms = static_cast<int>(us / 1000);
  if (us % 1000 >= 500) ms++;
  // Rounding can reach a full second: 1.9996 s becomes 2 s and 0 ms.
  if (ms >= 1000) {
    *sp += 1;
    ms -= 1000;
  }
  *sfp = ms;
}

void print_timeval(FILE *fp, const struct timeval *t) {
  long secs;
  int ms;
  timeval_to_secs(t, &secs, &ms);
  long minutes = secs / 60;
  int s = static_cast<int>(secs % 60);
  std::fprintf(fp, "%ldm%d%c%03ds", minutes, s, locale_decpoint(), ms);
}

int uconvert(const char *s, long *ip, long *up, const char **ep) {
  long ipart = 0, upart = 0;
  int mult = 1;
  auto done = [&](int rv, const char *at) {
    if (ip) *ip = ipart * mult;
    if (up) *up = upart;
    if (ep) *ep = at;
    return rv;
  };
  // A null string counts as success with zero seconds.
  if (s == nullptr) return done(1, s);
  if (*s == '-') mult = -1, s++;
  else if (*s == '+') s++;
  for (; *s; s++) {
    if (std::isdigit(static_cast<unsigned char>(*s))) {
      ipart = ipart * 10 + (*s - '0');
      continue;
    }
    if (*s != '.') {
      upart = 0;
      return done(0, s);
    }
    s++;
    static const long scale[] = {100000, 10000, 1000, 100, 10, 1};
    int n = 0;
    for (; *s && n < 6; s++, n++) {
      if (!std::isdigit(static_cast<unsigned char>(*s))) return done(0, s);
      // Each digit adds its place value, so ".25" gives 200000 + 50000.
      upart += (*s - '0') * scale[n];
    }
    // The seventh digit only rounds: ".1234567" gives 123457.
    if (n == 6 && *s >= '5' && *s <= '9') upart++;
    if (ep)
      while (std::isdigit(static_cast<unsigned char>(*s))) s++;
    return done(1, s);
  }
  return done(1, s);
}

unsigned int falarm(unsigned int secs, unsigned int usecs) {
  struct itimerval it = {}, oit = {};
  it.it_value.tv_sec = secs;
  it.it_value.tv_usec = usecs;
  if (setitimer(ITIMER_REAL, &it, &oit) < 0) return static_cast<unsigned int>(-1);
  unsigned int left = static_cast<unsigned int>(oit.it_value.tv_sec);
  // Rounds up, so that a timer with under a second left is not reported as 0.
  if (oit.it_value.tv_usec) left++;
  return left;
}

int fsleep(unsigned int secs, unsigned int usecs) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGCHLD);
  struct timespec ts = {static_cast<time_t>(secs), static_cast<long>(usecs) * 1000};
  // The mask replaces the caller's for the length of the wait only.
  return pselect(0, nullptr, nullptr, nullptr, &ts, &mask);
}
