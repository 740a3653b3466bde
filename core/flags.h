// The single-letter shell flags: the shell_flags table that `set`, `$-` and
// the command line share, and the flag variables themselves.
#pragma once

#include <string>

// The flag variables, in the table's letter order.  Each is 0 or 1.
extern int mark_modified_vars;          // -a
extern int asynchronous_notification;   // -b
extern int errexit_flag;                // -e
extern int disallow_filename_globbing;  // -f
extern int hashing_enabled;             // -h (1 at load)
extern int forced_interactive;          // -i
extern int place_keywords_in_env;       // -k
extern int jobs_m_flag;                 // -m
extern int read_but_dont_execute;       // -n
extern int privileged_mode;             // -p
extern int restricted;                  // -r
extern int just_one_command;            // -t
extern int unbound_vars_is_error;       // -u
extern int verbose_flag;                // -v
extern int echo_command_at_execute;     // -x
extern int brace_expansion;             // -B (1 at load)
extern int noclobber;                   // -C
extern int error_trace_mode;            // -E
extern int histexp_flag;                // -H
extern int no_symbolic_links;           // -P
extern int function_trace_mode;         // -T

// What set -e means right now: errexit_flag, unless a builtin that ignores
// errexit is running.
extern int exit_immediately_on_error;
// -v: echo input lines as they are read.
extern int echo_input_at_read;

// One row of the table: the letter and the flag's variable.
struct flag_alist {
  char name;
  int *value;
};
constexpr int NUM_SHELL_FLAGS = 21;
// The table, ended by a row with letter 0 (NUM_SHELL_FLAGS + 1 rows).
extern const flag_alist shell_flags[NUM_SHELL_FLAGS + 1];

// The option string of the set builtin: "+" then the 21 letters then "o;".
// Filled by initialize_flags; "+" before that.
extern char optflags[26];

constexpr int FLAG_ON = '-';
constexpr int FLAG_OFF = '+';
constexpr int FLAG_ERROR = -1;

// The address of the flag's variable, or null for an unknown letter.
int *find_flag(int name);
// Turns flag `name` on (sign '-') or off ('+') and applies its side effect.
// Returns the old value, or FLAG_ERROR (-1) for an unknown letter, a bad
// sign, or "+r" in a restricted shell (nothing changes then).
int change_flag(int name, int sign);
// The value of $-: the letters of the flags that are on, in table order,
// then "c" for a -c shell and "s" when reading standard input.
std::string which_set_flags();
// A snapshot of every flag, one byte per flag in table order.
std::string get_current_flags();
// Stores a snapshot back without side effects.
void set_current_flags(const std::string &bitmap);
// Clears the flags for a script run by the shell itself (see the .cpp).
void reset_shell_flags();
// Fills optflags.
void initialize_flags();
