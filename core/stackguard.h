// A guard against running out of C stack.  Recursion the language sets no
// limit on (functions calling themselves, eval and source of themselves,
// deeply nested substitutions) would otherwise end the shell with a
// segmentation fault; instead the command is abandoned with a message once
// the stack is nearly used up.
#pragma once

#include <cstddef>

// Records the stack's base (call from main) and the usable depth.
void stack_guard_init(const void *base);
// True when the stack in use has passed the usable depth.
bool stack_nearly_exhausted();
// Reports "maximum nesting level exceeded", sets status 2 and abandons the
// current command when the stack is nearly used up; otherwise does nothing.
void check_stack_depth();
