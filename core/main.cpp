// The program's entry point; the shell itself starts in shell_main.
#include <cstdlib>

#include "core/shell.h"
#include "core/stackguard.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The shell never destroys its static objects: it ends with _exit (sh_exit),
// and its tables refer to each other, so tearing them down at exit in some
// order could only do harm.  Registering a destructor for each of them (about
// 170, one list entry and a lock each, five list blocks from the heap) was
// pure start-up cost, so the program keeps its own registration entry point:
// a registration that carries an object (a static object's destructor) is
// dropped; one without (a function given to atexit, or a clean-up of a static
// array) goes to the C library's exit list as before, in the same order.
// Only this program has it: the unit tests link the same objects without it.
namespace {
void run_exit_function(int, void *fn) { reinterpret_cast<void (*)(void *)>(fn)(nullptr); }
}  // namespace

extern "C" __attribute__((visibility("hidden"))) int __cxa_atexit(void (*fn)(void *), void *object, void *) noexcept {
  if (object != nullptr) return 0;
  return on_exit(run_exit_function, reinterpret_cast<void *>(fn));
}
#endif

int main(int argc, char **argv, char **env) {
  int base = 0;
  stack_guard_init(&base);
  return shell_main(argc, argv, env);
}
