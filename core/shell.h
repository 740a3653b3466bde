// Start-up, options and exit: the shell's global state of what kind of shell
// this is, and the ways out of it.
#pragma once

#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "core/jump.h"

// Forked children end through _exit.  Called through the global offset table
// it is bound once when the program is loaded, instead of lazily (a symbol
// lookup and a dozen page faults) in every child.
extern "C" void _exit(int) __attribute__((noreturn, noplt));

// Runs the whole shell; returns the exit status (normally it exits itself).
int shell_main(int argc, char **argv, char **env);

// ---------------------------------------------------------------- state

extern int interactive;           // the reader loop prompts (may differ from interactive_shell)
extern int interactive_shell;     // the shell as a whole is interactive
extern int startup_state;         // 0 non-interactive, 1 interactive, 2 running a -c string
extern int login_shell;           // 1 for a '-' argv[0]; bitwise-negated by -l/--login
extern int make_login_shell;      // -l or --login was given
extern int act_like_sh;           // base name of argv[0] is "sh"
extern int su_shell;              // base name of argv[0] is "su"
extern int posixly_correct;       // posix mode
extern int running_setuid;        // real and effective ids differ
extern int restricted_shell;      // the shell was started restricted
extern int read_from_stdin;       // -s, or commands come from standard input
extern int want_pending_command;  // -c given
extern std::string command_execution_string;  // the -c text
extern std::string shell_script_filename;     // the script operand as given
extern std::string shell_name;    // the name used in messages; empty when unset
extern int no_rc, no_profile;     // --norc, --noprofile
extern std::string veskrc_file;   // "~/.veskrc" unless --rcfile/--init-file
extern int sourced_env;           // ENV / VESK_ENV was considered
extern int reading_shell_script;  // a script file was opened as input
extern int shell_initialized;     // start-up completed once
extern int shell_reinitialized;   // this start-up re-initialised the shell
extern FILE *default_input;       // stream of unedited interactive input
extern int default_buffered_input;  // descriptor of buffered script input, -1 when none
extern char **shell_environment;  // the environment passed to main
extern struct timeval shellstart; // time of day at start-up
extern time_t shell_start_time;   // its seconds
extern std::string current_host_name;  // host name or "??host??"
extern int debugging_mode;        // --debugger
extern int debugging;             // --debug (nothing reads it)
extern int pretty_print_mode;     // --pretty-print
extern int dump_translatable_strings;  // -D, --dump-strings
extern int dump_po_strings;       // --dump-po-strings
extern int running_under_plome;   // 0, 1 or 2
extern int debugging_login_shell; // while nonzero start-up sleeps
extern int no_line_editing;       // --noediting, or editing is impossible
extern int hup_on_exit;           // shopt huponexit
// Message prefixes leave out " line " ("NAME:N: "); defined in core/error.cpp.
extern int yeb_error_format;

// The user the shell runs as; ids are -1 and texts empty until filled.
struct user_info {
  uid_t uid = static_cast<uid_t>(-1), euid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1), egid = static_cast<gid_t>(-1);
  bool known = false;     // user_name, shell and home_dir have been filled
  std::string user_name;
  std::string shell;
  std::string home_dir;
};
extern user_info current_user;

// Thrown (by the runner of external programs, in a forked child) to start the
// shell again from its argument parsing with subshell_argc/argv/envp, to run
// a file without "#!" as a script.  Caught only by shell_main.
struct subshell_top_level_jump {};

// ---------------------------------------------------------------- exits

// Orderly exit of the main shell: EXIT trap, history, job control; exits.
[[noreturn]] void exit_shell(int status);
// Exit of a subshell or a builtin run in a child: flushes, runs the EXIT
// trap (whose result becomes the status) and exits.
[[noreturn]] void subshell_exit(int status);
// Exits at once with the status.
[[noreturn]] void sh_exit(int status);
// Sets last_command_exit_value and PIPESTATUS from it.
void set_exit_status(int status);

// ---------------------------------------------------------------- start-up pieces

// Brings the subsystems up in their fixed order.
void shell_initialize();
// Runs a -c string; returns its status.
int run_one_command(const std::string &command);
// Binds argv[first..argc-1] as positional parameters; with start_index 0 the
// first becomes $0 and shell_name.  Returns argc, or first when larger.
int bind_args(char **argv, int first, int argc, int start_index);
// Clears the positional parameters and pops the saved argument frame.
void unbind_args();
// Expands the value of ENV/VESK_ENV and sources the result.
void execute_env_file(const std::string &value);
void start_debugger();
// 1 when restricted is set or the base name (less one '-') is "rvesk".
int shell_is_restricted(const std::string &name);
// Makes PATH, SHELL, ENV, VESK_ENV and HISTFILE read-only when restricted;
// returns restricted.
int maybe_make_restricted(const std::string &name);
// Drops set-id privileges (real ids become the effective ones too).  When the
// system refuses, reports it and exits with status 1: the shell never runs on
// with privileges it believes dropped.
void disable_priv_mode();
// Closes the buffered script input (descriptor > 0, or >= 0 with check_zero).
void unset_vesk_input(int check_zero);
// Fills current_user's names from the password database (once).
void get_current_user_info();
void init_noninteractive();

// The usage text; extended adds the version line and the help pointers.
void show_shell_usage(FILE *stream, int extended);
// "5.2.0(1)-release".
const char *shell_version_string();
// "YEB vesk, version ... (triplet)"; extended adds the licence notice.
void show_shell_version(int extended);
