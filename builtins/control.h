// The control builtins' shared state: the getopts scanner and its saved
// copies (function calls keep OPTIND local), the logout file, exec's argv0.
#pragma once

#include <memory>
#include <string>

#include "core/support/strvec.h"

// ---------------------------------------------------------------- getopts

extern int sh_optind;         // next argument to scan (OPTIND); 0 restarts
extern std::string sh_optarg; // argument of the last option
extern int sh_optarg_set;     // sh_optarg is meaningful
extern int sh_curopt;         // index of the word being scanned
extern int sh_charindex;      // offset of the next character in it
extern int sh_optopt;         // last option character looked at ('?')
extern int sh_opterr;         // print the scanner's messages (OPTERR)
extern int sh_badopt;         // the last option was invalid

// A saved copy of the scanner state.
struct sh_getopt_istate {
  std::string optarg;
  int optind = 0;
  int curopt = 0;
  int charindex = 0;  // the scan's position inside argv[curopt]; nextchar
  int nextchar_set = 0;  // a word is being scanned
  int flags = 0;      // 0x1: restore when the function returns
};

// The scanner: the option character, '?' or ':' for an error, -1 at the end.
// argv[0] names the messages.
int sh_getopt(const strvec &argv, const char *optstring);
// Re-points the scan into argv after the words changed.
void sh_getopt_restore_state(const strvec &argv);
// OPTIND was assigned.
void getopts_reset(int newind);

std::unique_ptr<sh_getopt_istate> sh_getopt_alloc_istate();
// A new record filled from the scanner's globals (flags 0).
std::unique_ptr<sh_getopt_istate> sh_getopt_save_istate();
// The same into a record the caller holds.
void sh_getopt_save_istate(sh_getopt_istate &state);
// Copies the record back into the globals; the caller keeps the record.
void sh_getopt_restore_istate(const sh_getopt_istate &state);
// Frees a record (ownership ends here).
void sh_getopt_dispose_istate(std::unique_ptr<sh_getopt_istate> state);

// ---------------------------------------------------------------- the rest

extern int sourced_logout;     // the logout file has run
extern std::string exec_argv0; // exec -a's name; empty when none

// Runs ~/.vesk_logout once for a login shell.
void vesk_logout();
