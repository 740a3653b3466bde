// Time values for `time` and `times`, and the seconds parser of `read -t`.
#pragma once

#include <sys/time.h>

#include <cstdio>

struct timeval *difftimeval(struct timeval *d, const struct timeval *t1, const struct timeval *t2);
struct timeval *addtimeval(struct timeval *d, const struct timeval *t1, const struct timeval *t2);
struct timeval *multimeval(struct timeval *t, int m);
struct timeval *divtimeval(struct timeval *t, int m);
// (user + sys) / real in hundredths of a percent (10000 is 100.00%).
int timeval_to_cpu(const struct timeval *rt, const struct timeval *ut, const struct timeval *st);
// Whole seconds and rounded milliseconds.
void timeval_to_secs(const struct timeval *t, long *sp, int *sfp);
// Writes "NmS.MMMs" with the locale's decimal point.
void print_timeval(FILE *fp, const struct timeval *t);
// Parses [+-]digits[.digits] seconds: 1 on success, 0 on failure (end, when
// given, points at the offending character).
int uconvert(const char *s, long *ip, long *up, const char **ep);
// One-shot real-time timer; the seconds left of the previous one, or -1.
unsigned int falarm(unsigned int secs, unsigned int usecs);
// Sleeps with SIGCHLD blocked; -1 when interrupted.
int fsleep(unsigned int secs, unsigned int usecs);
