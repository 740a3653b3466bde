// The C stack guard.
#include "core/stackguard.h"

#include <sys/resource.h>

#include <cstdint>

#include "core/error.h"
#include "core/jump.h"
#include "core/shell.h"

namespace {
const char *stack_base = nullptr;
std::size_t usable_depth = 0;
}  // namespace

void stack_guard_init(const void *base) {
  stack_base = static_cast<const char *>(base);
  struct rlimit rl;
  std::size_t limit = 8u << 20;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) limit = rl.rlim_cur;
  if (limit > (1u << 30)) limit = 1u << 30;
  // Keep half in reserve: one level of nesting between two checks (a
  // command, its expansions and a function call) can take a lot of stack,
  // far more in a sanitizer build, and the report and the unwinding need
  // some too.
  usable_depth = limit / 2;
}

bool stack_nearly_exhausted() {
  if (stack_base == nullptr) return false;
  char here;
  std::uintptr_t b = reinterpret_cast<std::uintptr_t>(stack_base);
  std::uintptr_t h = reinterpret_cast<std::uintptr_t>(&here);
  std::size_t used = b > h ? b - h : h - b;
  return used > usable_depth;
}

void check_stack_depth() {
  if (!stack_nearly_exhausted()) return;
  internal_error("maximum nesting level exceeded");
  set_exit_status(2);
  jump_to_top_level(jump_discard);
}
