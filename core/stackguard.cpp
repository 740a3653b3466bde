// The C stack guard.
#include "core/stackguard.h"

#include <sys/auxv.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>

#include "core/error.h"
#include "core/jump.h"
#include "core/shell.h"

std::uintptr_t stack_floor = 0;

namespace {
const char *stack_base = nullptr;
// Where the stack really starts: the kernel counts the program's arguments
// and environment, which lie above main's frame, against the limit too.
std::uintptr_t stack_top = 0;
std::size_t usable_depth = 0;
std::size_t starting_limit = 0;

// What is kept free below stack_floor: the work of one small level between
// two checks (for the parser: reading a word, a here-document, an alias) and
// the report of the error.  Frames are several times larger in a sanitizer
// build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t small_level_reserve = 192u << 10;
#else
constexpr std::size_t small_level_reserve = 64u << 10;
#endif

std::uintptr_t find_stack_top(std::uintptr_t base, std::size_t limit) {
  // The program's file name is the first thing the kernel copies to the top
  // of a new stack; only a pointer-sized end marker lies above it.
  const char *name = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
  if (name != nullptr) {
    std::uintptr_t top = reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void *);
    if (top > base && top - base <= limit) return top;
  }
  // Not found: the arguments and environment may take up to a quarter of
  // the limit.
  return base + limit / 4;
}

std::size_t stack_limit() {
  struct rlimit rl;
  std::size_t limit = 8u << 20;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) limit = rl.rlim_cur;
  if (limit > (1u << 30)) limit = 1u << 30;
  return limit;
}

void set_depths() {
  std::size_t limit = stack_limit();
  // The kernel placed the other mappings below the stack when the program
  // started, at least 128 MB away (less the guard gap), or the limit of the
  // time: a limit raised since does not move them.
  std::size_t room = (starting_limit > (128u << 20) ? starting_limit : 128u << 20) - (1u << 20);
  if (limit > room) limit = room;
  // Keep half in reserve: one level of nesting between two checks (a
  // command, its expansions and a function call) can take a lot of stack,
  // far more in a sanitizer build, and the report and the unwinding need
  // some too.
  usable_depth = limit / 2;
  std::size_t small_depth = limit > 2 * small_level_reserve ? limit - small_level_reserve : limit / 2;
  stack_floor = stack_top > small_depth ? stack_top - small_depth : 0;
}
}  // namespace

void stack_guard_init(const void *base) {
  // A sanitizer may keep the caller's variable on a fake stack of its own.
  std::uintptr_t sp = stack_position();
  std::uintptr_t b = reinterpret_cast<std::uintptr_t>(base);
  if (b < sp || b - sp > (1u << 16)) base = reinterpret_cast<const void *>(sp);
  stack_base = static_cast<const char *>(base);
  starting_limit = stack_limit();
  stack_top = find_stack_top(reinterpret_cast<std::uintptr_t>(base), starting_limit);
  set_depths();
}

void stack_limit_changed() {
  if (stack_base != nullptr) set_depths();
}

bool stack_nearly_exhausted() {
  if (stack_base == nullptr) return false;
  std::uintptr_t b = reinterpret_cast<std::uintptr_t>(stack_base);
  std::uintptr_t h = stack_position();
  std::size_t used = b > h ? b - h : h - b;
  return used > usable_depth;
}

void check_stack_depth() {
  if (stack_nearly_exhausted()) stack_exhausted();
}

void stack_exhausted() {
  internal_error("maximum nesting level exceeded");
  set_exit_status(2);
  jump_to_top_level(jump_discard);
}
