// Linked only into the instrumented program of a profile-guided build
// (-Wl,--wrap=_exit): the shell ends with _exit, which skips the exit
// handlers that write the profile counts, so they are written here first.
// A vfork child that fails to exec also ends here and shares the parent's
// counters: they are written and then cleared, so the parent, which goes
// on counting from zero, adds only what comes after.
extern "C" {
void __gcov_dump(void);
void __gcov_reset(void);
[[noreturn]] void __real__exit(int status);

[[noreturn]] void __wrap__exit(int status) {
  __gcov_dump();
  __gcov_reset();
  __real__exit(status);
}
}
