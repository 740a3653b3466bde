// The shell timer: a deadline measured by select or by SIGALRM, used by the
// read builtin for -t and by TMOUT.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>

enum shtimer_flags : int {
  SHTIMER_ALARM = 0x1,     // SIGALRM mode
  SHTIMER_SELECT = 0x2,    // select mode
  SHTIMER_LONGJMP = 0x4,   // expiry is reported as SHTIMER_EXPIRED
  SHTIMER_SIGSET = 0x100,  // the alarm handler is installed
  SHTIMER_ALRMSET = 0x200  // the alarm is armed
};

// What shtimer_select returns on expiry when SHTIMER_LONGJMP is set.  (The
// caller unwinds from there; a jump across C++ frames would skip their
// destructors.)
constexpr int SHTIMER_EXPIRED = -2;

struct shtimer {
  std::int64_t tmout_sec = 0;   // deadline: absolute (select) or interval (alarm)
  std::int64_t tmout_usec = 0;
  int fd = -1;                  // watched descriptor
  int flags = 0;
  volatile std::sig_atomic_t alrmflag = 0;  // set by the caller's SIGALRM handler
  void (*alrm_handler)(int) = nullptr;
  void (*old_handler)(int) = nullptr;
  std::function<int(shtimer *)> tm_handler;  // expiry callback
  std::shared_ptr<void> data;                // the caller's data
};

std::unique_ptr<shtimer> shtimer_alloc();
void shtimer_flush(shtimer *t);
void shtimer_set(shtimer *t, std::int64_t secs, std::int64_t usecs);
void shtimer_unset(shtimer *t);
void shtimer_cleanup(shtimer *t);
// 1 when the deadline has passed (or the alarm fired), else 0.
int shtimer_chktimeout(shtimer *t);
// Waits for the watched descriptor until the deadline: the pselect result,
// or on expiry SHTIMER_EXPIRED (with SHTIMER_LONGJMP), the callback's
// result, or 0.  -1 (or SHTIMER_EXPIRED) when the clock cannot be read.
int shtimer_select(shtimer *t);
int shtimer_alrm(shtimer *t);
