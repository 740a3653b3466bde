// The program's entry point; the shell itself starts in shell_main.
#include "core/shell.h"
#include "core/stackguard.h"

int main(int argc, char **argv, char **env) {
  int base = 0;
  stack_guard_init(&base);
  return shell_main(argc, argv, env);
}
