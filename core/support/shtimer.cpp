// The shell timer.
#include "core/support/shtimer.h"

#include <sys/select.h>
#include <sys/time.h>

#include "core/support/timeval.h"
#include "exec/sig.h"

// Runs a timer in one of two modes. With SHTIMER_ALARM, shtimer_set installs a handler and arms an
// alarm, and shtimer_chktimeout reports alrmflag; otherwise shtimer_set stores an absolute
// deadline that is compared with the clock. The flag and alrm_handler must be in place before
// shtimer_set reads them.
std::unique_ptr<shtimer> shtimer_alloc() { return std::make_unique<shtimer>(); }

void shtimer_flush(shtimer *t) { *t = shtimer(); }

void shtimer_set(shtimer *t, std::int64_t secs, std::int64_t usecs) {
  if (t->flags & SHTIMER_ALARM) {
    t->alrmflag = 0;
    // The handler goes in before falarm, or a very short alarm could reach the old one.
    t->old_handler = set_signal_handler(SIGALRM, t->alrm_handler);
    t->tmout_sec = secs;
    t->tmout_usec = usecs;
    t->flags |= SHTIMER_SIGSET;
    falarm(static_cast<unsigned>(secs), static_cast<unsigned>(usecs));
    t->flags |= SHTIMER_ALRMSET;
    return;
  }
  struct timeval now;
  if (gettimeofday(&now, nullptr) < 0) now.tv_sec = now.tv_usec = 0;
  t->tmout_sec = now.tv_sec + secs;
  t->tmout_usec = now.tv_usec + usecs;
  // One carry is enough while usecs is below a second: 900000 + 300000 becomes 1 s and 200000.
  if (t->tmout_usec >= 1000000) {
    t->tmout_sec += 1;
    t->tmout_usec -= 1000000;
  }
}

void shtimer_unset(shtimer *t) {
  t->tmout_sec = t->tmout_usec = 0;
  if (t->flags & SHTIMER_ALARM) {
    t->alrmflag = 0;
    // Cancelled before the old handler returns, so that handler does not receive this timer's
    // alarm.
    if (t->flags & SHTIMER_ALRMSET) falarm(0, 0);
    if (t->old_handler && (t->flags & SHTIMER_SIGSET)) {
      set_signal_handler(SIGALRM, t->old_handler);
      t->old_handler = nullptr;
      t->flags &= ~SHTIMER_SIGSET;
    }
  }
}

void shtimer_cleanup(shtimer *t) { shtimer_unset(t); }

int shtimer_chktimeout(shtimer *t) {
  if (t->flags & SHTIMER_ALARM) return t->alrmflag;
  // Both fields zero, as shtimer_unset leaves them, means no deadline.
  if (t->tmout_sec == 0 && t->tmout_usec == 0) return 0;
  struct timeval now;
  if (gettimeofday(&now, nullptr) < 0) return 0;
  return now.tv_sec > t->tmout_sec || (now.tv_sec == t->tmout_sec && now.tv_usec >= t->tmout_usec);
}

static int expire(shtimer *t) {
  if (t->flags & SHTIMER_LONGJMP) return SHTIMER_EXPIRED;
  return t->tm_handler ? t->tm_handler(t) : 0;
}

int shtimer_select(shtimer *t) {
  struct timeval now;
  if (gettimeofday(&now, nullptr) < 0) return (t->flags & SHTIMER_LONGJMP) ? SHTIMER_EXPIRED : -1;
  if (now.tv_sec > t->tmout_sec || (now.tv_sec == t->tmout_sec && now.tv_usec >= t->tmout_usec))
    return expire(t);
  std::int64_t sec = t->tmout_sec - now.tv_sec;
  std::int64_t usec = t->tmout_usec - now.tv_usec;
  // Borrows a second: deadline 10 s 200000 at time 8 s 700000 leaves 1 s 500000.
  if (usec < 0) {
    usec += 1000000;
    sec -= 1;
  }
  struct timespec ts = {static_cast<time_t>(sec), static_cast<long>(usec * 1000)};
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGCHLD);
  fd_set rd;
  FD_ZERO(&rd);
  if (t->fd >= 0) FD_SET(t->fd, &rd);
  // This mask replaces the thread's own during the wait, holding back only SIGCHLD. Without a
  // descriptor the call just sleeps.
  int r = pselect(t->fd >= 0 ? t->fd + 1 : 0, t->fd >= 0 ? &rd : nullptr, nullptr, nullptr, &ts, &mask);
  if (r != 0) return r;
  return expire(t);
}

int shtimer_alrm(shtimer *) { return 0; }
