// The program's entry point; the shell itself starts in shell_main.
#include "core/shell.h"

int main(int argc, char **argv, char **env) { return shell_main(argc, argv, env); }
