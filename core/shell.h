// Start-up, options and exit: the shell's global state of what kind of shell
// this is, and the ways out of it.
#pragma once

// Runs the whole shell; returns the exit status.
int shell_main(int argc, char **argv, char **env);
