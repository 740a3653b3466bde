// Random numbers.
#include "core/support/random.h"

#include <sys/random.h>
#include <sys/time.h>
#include <unistd.h>

#include "builtins/shopt.h"
#include "core/shell.h"
#include "exec/execute_cmd.h"
#include "expand/specialvars.h"

namespace {
// Two generators share the step function intrand32 but keep separate state: brand advances rseed,
// while get_urandom32 asks the kernel first and steps rseed32 only when that fails. genseed can
// seed either one.
std::uint32_t rseed = 1;
std::uint32_t rseed32 = 1073741823;
std::uint32_t last_rand32 = 0;
int urandfd = -1;
}  // namespace

std::uint32_t intrand32(std::uint32_t last) {
  // Zero would step to zero for good, so a fixed nonzero value replaces it.
  if (last == 0) last = 123459876;
  std::uint32_t h = last / 127773;
  std::uint32_t l = last % 127773;
  // Computes 16807 * last modulo 2^31-1 without 64-bit arithmetic, since 2^31-1 = 127773 * 16807 +
  // 2836. For last = 127774, h and l are both 1 and t is 13971.
  std::int32_t t = static_cast<std::int32_t>(16807 * l - 2836 * h);
  if (t < 0) t += 0x7fffffff;
  return static_cast<std::uint32_t>(t);
}

std::uint32_t genseed() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  std::uint32_t uid = static_cast<std::uint32_t>(current_user.uid);
  std::uint32_t addr = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&seedrand));
  return static_cast<std::uint32_t>(tv.tv_sec) ^ static_cast<std::uint32_t>(tv.tv_usec) ^ uid ^ addr ^
         static_cast<std::uint32_t>(getpid() ^ getppid());
}

void seedrand() {
  rseed = genseed();
  last_random_value = 0;
}

void sbrand(std::uint32_t seed) {
  rseed = seed;
  last_random_value = 0;
}

int brand() {
  rseed = intrand32(rseed);
  std::uint32_t v = shell_compatibility_level > 50 ? ((rseed & 0xffff) ^ (rseed >> 16)) : rseed;
  return static_cast<int>(v & 0x7fff);
}

void seedrand32() { rseed32 = last_rand32 = genseed(); }

std::uint32_t get_urandom32() {
  std::uint32_t v;
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v)) {
    last_rand32 = v;
    return v;
  }
  // Without fresh bits, a subshell holding a copy of rseed32 would repeat its parent's numbers.
  if (subshell_environment) rseed32 ^= genseed();
  do {
    rseed32 = intrand32(rseed32);
  } while ((rseed32 & 0x7fffffff) == last_rand32);
  last_rand32 = rseed32 & 0x7fffffff;
  return last_rand32;
}

void urandom_close() {
  if (urandfd >= 0) close(urandfd);
  urandfd = -1;
}
