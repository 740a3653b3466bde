// A guard against running out of C stack.  Recursion the language sets no
// limit on (functions calling themselves, eval and source of themselves,
// deeply nested substitutions) would otherwise end the shell with a
// segmentation fault; instead the command is abandoned with a message once
// the stack is nearly used up.
#pragma once

#include <cstddef>
#include <cstdint>

// Records the stack's base (call from main) and the usable depth.
void stack_guard_init(const void *base);
// Takes a new stack size limit (ulimit -s) into account.
void stack_limit_changed();
// True when the stack in use has passed the usable depth.
bool stack_nearly_exhausted();
// Below this address the stack left is too little for one more small level
// of recursion (a parser's or a pattern matcher's: a few frames, no command
// run inside) and the report of the error; 0 before stack_guard_init.
extern std::uintptr_t stack_floor;
// The stack pointer.  Read directly where possible: a local's address may
// lie on a sanitizer's fake stack, and __builtin_frame_address makes the
// function it is inlined into keep a frame pointer.
[[gnu::always_inline]] inline std::uintptr_t stack_position() {
#if defined(__x86_64__)
  std::uintptr_t sp;
  asm("mov %%rsp, %0" : "=r"(sp));
  return sp;
#else
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
}
// True when the stack in use has passed stack_floor.  Such small levels may
// go much further than the commands the shell runs.
inline bool little_stack_left() { return stack_position() < stack_floor; }
// Reports "maximum nesting level exceeded", sets status 2 and abandons the
// current command when the stack is nearly used up; otherwise does nothing.
void check_stack_depth();
// The same report and jump, unconditionally.
[[noreturn]] void stack_exhausted();
