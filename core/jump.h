// Non-local exits.  jump_to_top_level throws a top_level_jump carrying the
// code; each catcher of the language (main, the reader loop, the one-command
// runner, the evaluation engines, subshells, substitutions, the EXIT trap) is
// a try/catch on this type.  Never thrown from a signal handler.
#pragma once

enum jump_code : int {
  jump_none = 0,
  jump_end_input = 1,     // end the input
  jump_discard = 2,       // discard the current command
  jump_exit = 3,          // exit the shell
  jump_errexit = 4,       // end the shell after a fatal error (set -e)
  jump_exit_builtin = 6   // the exit and logout builtins
};

struct top_level_jump {
  int code;
};

// Abandons the current command: throws top_level_jump{code}.
[[noreturn]] void jump_to_top_level(int code);
