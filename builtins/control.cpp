// The control builtins: :, true, false, eval, source and ., exec, exit and
// logout, return, break and continue, shift, let, test and [, trap, getopts,
// alias and unalias, caller.
#include "builtins/control.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/getopt.h"
#include "builtins/shopt.h"
#include "core/alias.h"
#include "core/bufstream.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/shell.h"
#include "core/support/quote.h"
#include "editing/histpolicy.h"
#include "core/unwind_prot.h"
#include "exec/compound.h"
#include "exec/execute_cmd.h"
#include "exec/findcmd.h"
#include "exec/jobs.h"
#include "exec/run_program.h"
#include "exec/sig.h"
#include "exec/test.h"
#include "exec/trap.h"
#include "expand/arith.h"
#include "expand/array.h"
#include "expand/env.h"
#include "expand/param.h"
#include "expand/specialvars.h"
#include "expand/variables.h"

int no_exit_on_failed_exec = 0;  // shopt execfail
int check_jobs_at_exit = 0;      // shopt checkjobs

// `source' looks in the current directory after PATH (off in POSIX mode).
int source_searches_cwd = 1;
// Counts passes through vesk_logout in a login shell, so the logout file is not started a second
// time when that file itself runs exit.
int sourced_logout = 0;
// Argument zero chosen with `exec -a'. Each exec clears it first, and `exec -l' alone does not set
// it.
std::string exec_argv0;

namespace {

// break, continue, exit, logout, return, shift and let take no options but
// answer a first word "--help".
bool answered_help(word_list *list) {
  if (list && list->word->word == "--help") {
    builtin_help();
    return true;
  }
  return false;
}

// "-" followed by name: argument zero of a login shell.
std::string mkdashname(const std::string &name) { return "-" + name; }

// The word after an optional leading "--": the one a count came from.
const char *count_word(word_list *list) {
  // Only one "--" is skipped. The result is null when no word follows, and otherwise points into
  // the word list, so it is good only while that list lives.
  if (list && list->word->word == "--") list = list->next;
  return list ? list->word->word.c_str() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- : true false

int colon_builtin(word_list *) { return EXECUTION_SUCCESS; }
int false_builtin(word_list *) { return EXECUTION_FAILURE; }

// ---------------------------------------------------------------- eval

int eval_builtin(word_list *list) {
  // no_options leaves the first operand in loptend, which is why list is reloaded from there
  // before the words are read.
  if (no_options(list)) return EX_USAGE;
  list = loptend;
  if (list == nullptr) return EXECUTION_SUCCESS;
  std::string text;
  for (word_list *l = list; l; l = l->next) {
    // The words are joined with single spaces and parsed as one string, so a construct may be
    // spread over several arguments: `eval 'x=1;' 'echo $x'' becomes `x=1; echo $x'.
    if (l != list) text += ' ';
    text += l->word->word;
  }
  return evalstring(text, "eval", SEVAL_NOHIST);
}

// ---------------------------------------------------------------- break continue

namespace {

// Returns the current loop depth, 0 meaning no loop. The complaint is dropped in POSIX mode, but
// the caller sees the same 0 either way.
int check_loop_level() {
  if (loop_level == 0 && !posixly_correct)
    builtin_error("only meaningful in a `for', `while', or `until' loop");
  return loop_level;
}

// Shared body of break and continue. It stops no loop itself: it stores how many levels are
// affected in the given counter, breaking or continuing, for the loop code to act on. Outside a
// loop it still returns success.
int loop_control(word_list *list, int *counter) {
  if (answered_help(list)) return EX_USAGE;
  if (check_loop_level() == 0) return EXECUTION_SUCCESS;
  std::int64_t n = 1;
  if (!get_numeric_arg(list, 1, &n)) return EXECUTION_FAILURE;
  if (n < 1) {
    sh_erange(count_word(list), "loop count");
    // A count below 1 abandons all enclosing loops, and does so through breaking even when the
    // caller was continue.
    breaking = loop_level;
    return EXECUTION_FAILURE;
  }
  // Too large a count means the outermost loop: at depth 2, `break 5' stores 2. Clamping to
  // loop_level, an int, also makes the narrowing below lossless.
  if (n > loop_level) n = loop_level;
  *counter = static_cast<int>(n);
  return EXECUTION_SUCCESS;
}

}  // namespace

int break_builtin(word_list *list) { return loop_control(list, &breaking); }
int continue_builtin(word_list *list) { return loop_control(list, &continuing); }

// ---------------------------------------------------------------- return

int return_builtin(word_list *list) {
  if (answered_help(list)) return EX_USAGE;
  // The status is worked out and stored before the check for a place to return to, so
  // return_catch_value changes even when the call ends in the error below.
  return_catch_value = get_exitstat(list);
  // throw_return does not come back; the error is reached only when return_catch_flag is zero,
  // that is, when nothing is waiting to catch the return.
  if (return_catch_flag) throw_return(return_catch_value);
  builtin_error("can only `return' from a function or sourced script");
  return EX_USAGE;
}

// ---------------------------------------------------------------- exit logout

void vesk_logout() {
  // The order of the tests matters: the counter moves only in a login shell, and it moves before
  // the subshell test. The first pass sees 0 and may run the file; an exit inside that file sees 1
  // and goes straight on.
  if (login_shell && sourced_logout++ == 0 && subshell_environment == 0)
    maybe_execute_file("~/.vesk_logout", 1);
}

namespace {

// Common end of exit and logout. It either refuses once because of jobs and returns failure, or
// leaves through jump_to_top_level and does not return.
int exit_or_logout(word_list *list) {
  // The job check is skipped when the previous builtin was exit, logout or jobs, since the user
  // has then just been warned or has just seen the list.
  if (interactive && last_shell_builtin != exit_builtin && last_shell_builtin != logout_builtin &&
      last_shell_builtin != jobs_builtin) {
    int stopmsg = 0;
    {
      // SIGCHLD is held off while the table is walked, so that a child changing state cannot alter
      // the jobs under the loop. The guard's block ends before anything is printed.
      sigchld_block guard;
      // Taking the smaller of the two sizes keeps the index inside the jobs container even if
      // slot_count is larger.
      int top = std::min(js.slot_count, static_cast<int>(jobs.size()));
      for (int i = 0; i < top; i++) {
        // A stopped job ends the search at once and so outranks a running one, which is noted only
        // under checkjobs and may be overwritten by a later stopped job.
        if (STOPPED(i)) {
          stopmsg = JSTOPPED;
          break;
        }
        if (check_jobs_at_exit && RUNNING(i)) stopmsg = JRUNNING;
      }
    }
    if (stopmsg == JSTOPPED)
      std::fputs("There are stopped jobs.\n", stderr);
    else if (stopmsg == JRUNNING)
      std::fputs("There are running jobs.\n", stderr);
    if (stopmsg) {
      if (check_jobs_at_exit) list_all_jobs(JLIST_STANDARD);
      // A second exit right after this one leaves.
      this_shell_builtin = last_shell_builtin = exit_builtin;
      return EXECUTION_FAILURE;
    }
  }
  int status;
  // A bare `exit' or `exit --' while running_trap is 1 takes the status saved for the trap, not
  // that of the last command the trap ran. An explicit count, as in `exit 3', still goes through
  // get_exitstat.
  if (running_trap == 1 && (list == nullptr || (list->word->word == "--" && !list->next)))
    status = trap_saved_exit_value;
  else
    status = get_exitstat(list);
  // The status is already fixed at this point, so commands in the logout file cannot change it;
  // last_command_exit_value is set afterwards for the same reason.
  vesk_logout();
  last_command_exit_value = status;
  jump_to_top_level(jump_exit_builtin);
}

}  // namespace

int exit_builtin(word_list *list) {
  if (answered_help(list)) return EX_USAGE;
  if (interactive) {
    // The notice goes out before the job check, so it appears even when the exit is then refused.
    std::fputs(login_shell ? "logout\n" : "exit\n", stderr);
    std::fflush(stderr);
  }
  return exit_or_logout(list);
}

int logout_builtin(word_list *list) {
  if (answered_help(list)) return EX_USAGE;
  if (login_shell == 0) {
    builtin_error("not login shell: use `exit'");
    return EXECUTION_FAILURE;
  }
  return exit_or_logout(list);
}

// ---------------------------------------------------------------- shift

int shift_builtin(word_list *list) {
  if (answered_help(list)) return EX_USAGE;
  std::int64_t times = 1;
  if (!get_numeric_arg(list, 0, &times)) return EXECUTION_FAILURE;
  // Zero is a successful no-op and returns before the parameters or the cached "$@" are touched.
  if (times == 0) return EXECUTION_SUCCESS;
  if (times < 0) {
    sh_erange(count_word(list), "shift count");
    return EXECUTION_FAILURE;
  }
  int nargs = number_of_args();
  // Asking for too many shifts nothing: with three parameters `shift 4' fails and leaves all
  // three. The message depends on print_shift_error, the failure status does not.
  if (times > nargs) {
    if (print_shift_error) sh_erange(count_word(list), "shift count");
    return EXECUTION_FAILURE;
  }
  if (times == nargs)
    clear_dollar_vars();
  else
    shift_args(static_cast<int>(times));
  // The cached expansion of "$@" was built from the old parameters and must be dropped after
  // either branch above.
  invalidate_cached_quoted_dollar_at();
  return EXECUTION_SUCCESS;
}

// ---------------------------------------------------------------- let

int let_builtin(word_list *list) {
  if (answered_help(list)) return EX_USAGE;
  if (list && list->word->word == "--") list = list->next;
  if (list == nullptr) {
    builtin_error("expression expected");
    return EXECUTION_FAILURE;
  }
  std::int64_t value = 0;
  // Expressions are evaluated left to right and only the last value decides the status. A bad one
  // stops the loop, but assignments made by earlier ones remain.
  for (; list; list = list->next) {
    int ok = 1;
    value = evalexp(list->word->word, EXP_EXPANDED, &ok);
    if (!ok) return EXECUTION_FAILURE;
  }
  // Arithmetic truth is the reverse of an exit status: `let 0' fails with 1, `let 5' succeeds with
  // 0.
  return value == 0 ? EXECUTION_FAILURE : EXECUTION_SUCCESS;
}

// ---------------------------------------------------------------- test [

int test_builtin(word_list *list) {
  // With no words `test' is simply false, while `[' lacks its closing bracket and is a usage
  // error. The name the command was called by tells the two apart.
  if (list == nullptr) {
    if (this_command_name == "[") {
      builtin_error("missing `]'");
      return EX_BADUSAGE;
    }
    return EXECUTION_FAILURE;
  }
  return test_word_list(this_command_name, list);
}

// ---------------------------------------------------------------- source .

namespace {

// Unwind action of `source' with arguments.
void maybe_pop_dollar_vars() {
  // Outside a function, a `set' done by the sourced file replaces the caller's parameters for
  // good, so the saved copy is thrown away. Inside a function the saved parameters come back
  // regardless.
  if (variable_context == 0 && (dollar_vars_changed() & ARGS_SETBLTIN))
    dispose_saved_dollar_vars();  // the file's own `set' wins
  else
    pop_dollar_vars();
  if (debugging_mode) pop_args();
  set_dollar_vars_unchanged();
  invalidate_cached_quoted_dollar_at();
}

}  // namespace

int source_builtin(word_list *list) {
  if (no_options(list)) return EX_USAGE;
  list = loptend;
  if (list == nullptr) {
    builtin_error("filename argument required");
    builtin_usage();
    return EX_USAGE;
  }
  const std::string &name = list->word->word;
  // A restricted shell may source only names without a slash; this is tested before any lookup.
  if (restricted && name.find('/') != std::string::npos) {
    sh_restricted(name.c_str());
    return EXECUTION_FAILURE;
  }

  // Stays empty when no rule yields a path, which leads to the current directory fallback or the
  // error below. A path that is chosen here is not yet known to be readable.
  std::optional<std::string> filename;
  if (posixly_correct && name.find('/') != std::string::npos)
    filename = name;
  else if (absolute_pathname(name))
    filename = name;
  else if (source_uses_path)
    filename = find_path_file(name);
  if (!filename) {
    if (source_searches_cwd == 0 || posixly_correct) {
      builtin_error("%s: file not found", printable_filename(name, 0).c_str());
      // In POSIX mode a missing file ends a non-interactive shell, unless the builtin was run
      // through `command'. The status has to be stored first because the jump does not return.
      if (posixly_correct && interactive_shell == 0 && executing_command_builtin == 0) {
        last_command_exit_value = EXECUTION_FAILURE;
        jump_to_top_level(jump_exit);
      }
      return EXECUTION_FAILURE;
    }
    filename = name;
  }

  // Everything changed from here on registers its undo action in this frame, and run_unwind_frame
  // carries them out after the file has run. An early return added in between would have to run
  // the frame too.
  begin_unwind_frame("source");
  // Only when arguments follow the file name does the file get parameters of its own. Otherwise it
  // works on the caller's, and a `set' or `shift' inside it stays in effect.
  if (list->next) {
    push_dollar_vars();
    add_unwind_protect(maybe_pop_dollar_vars);
    if (debugging_mode || shell_compatibility_level <= 44) init_vesk_argv();
    remember_args(list->next, 1);
    if (debugging_mode) push_args(list->next);
  }
  // Clears the mark left by remember_args or by an earlier `set', so that maybe_pop_dollar_vars
  // sees only changes made by the file itself.
  set_dollar_vars_unchanged();

  // Without function tracing the DEBUG trap does not run inside the file.
  if (signal_is_trapped(DEBUG_TRAP) && !signal_is_ignored(DEBUG_TRAP) &&
      function_trace_mode == 0 && trap_list[DEBUG_TRAP].kind == TRAP_COMMAND) {
    // The command is copied before the trap is reset, and the lambda holds its own copy, because
    // it runs after this block and its local string are gone.
    std::string saved = trap_list[DEBUG_TRAP].command;
    add_unwind_protect([saved]() { set_debug_trap(saved); });
    restore_default_signal(DEBUG_TRAP);
  }

  int result = source_file(*filename, list->next != nullptr);
  run_unwind_frame("source");
  return result;
}

// ---------------------------------------------------------------- exec

int exec_builtin(word_list *list) {
  int cleanenv = 0, login = 0;
  std::optional<std::string> argv0;
  // Drops a name left from an earlier `exec -a' whose program could not be run.
  exec_argv0.clear();
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "cla:")) != GETOPT_EOF) {
    switch (opt) {
      case 'c':
        cleanenv = 1;
        break;
      case 'l':
        login = 1;
        break;
      case 'a':
        argv0 = list_optarg;
        break;
      case GETOPT_HELP:
        builtin_help();
        return EX_USAGE;
      default:
        builtin_usage();
        return EX_USAGE;
    }
  }
  list = loptend;

  // Redirections given to exec stay in force.
  dispose_partial_redirects();

  if (list == nullptr) return EXECUTION_SUCCESS;

  if (restricted) {
    sh_restricted(nullptr);
    return EXECUTION_FAILURE;
  }

  strvec args;
  for (word_list *l = list; l; l = l->next) args.push_back(l->word->word);
  int exit_value = EXECUTION_FAILURE;
  std::optional<std::string> command;
  if (absolute_program(args[0]))
    command = args[0];
  else
    command = search_for_command(args[0], CMDSRCH_HASH);

  if (!command) {
    // The lookup failed; a directory of that name gets the more exact message and EX_NOEXEC in
    // place of EX_NOTFOUND.
    if (file_isdir(args[0])) {
      builtin_error("%s: cannot execute: %s", args[0].c_str(), std::strerror(EISDIR));
      exit_value = EX_NOEXEC;
    } else {
      sh_notfound(args[0].c_str());
      exit_value = EX_NOTFOUND;
    }
  } else {
    std::string path = full_pathname(*command);
    // Only argument zero changes here; path still names the file to run. `exec -l -a foo prog'
    // passes "-foo", and `exec -l prog' passes "-prog".
    if (argv0) {
      args[0] = login ? mkdashname(*argv0) : *argv0;
      exec_argv0 = args[0];
    } else if (login) {
      args[0] = mkdashname(args[0]);
    }

    strvec env;
    if (!cleanenv) {
      // The shell is about to be replaced, not nested, so its level is taken back by one. This
      // must come before the export environment is built, or the new program would receive the old
      // level.
      if (!(subshell_environment & SUBSHELL_PAREN)) adjust_shell_level(-1);
      maybe_make_export_env();
      env = export_env;
    }
    // A successful exec never comes back to the normal exit path, so history has to be saved now.
    if (interactive_shell && subshell_environment == 0) maybe_save_shell_history();
    // Remembered before end_job_control, so that the failure path knows whether job control has to
    // be started again.
    int orig_job_control = job_control;
    restore_original_signals();
    if (subshell_environment == 0) end_job_control();
    if (interactive || orig_job_control) default_tty_job_signals();
    if (default_buffered_input >= 0) sync_buffered_stream(default_buffered_input);

    // Returns only on failure. What was undone above for the new program must then be put back if
    // this shell is to live on.
    exit_value = shell_execve(path, args, env);

    // Still here: the program could not be run.  shell_execve has already
    // said why; a second report of the same failure would only repeat it.
    if (!cleanenv) adjust_shell_level(1);
    if (exit_value != EX_NOTFOUND && executable_file(path) == 0) exit_value = EX_NOEXEC;
    // The negation of the test further down: when the shell survives a failed exec, its signal
    // handlers, traps and job control are restored first. When it is about to exit, that work is
    // skipped.
    if (!(subshell_environment || (interactive == 0 && no_exit_on_failed_exec == 0))) {
      initialize_signals(1);
      restore_traps();
      if (orig_job_control) restart_job_control();
      return exit_value;
    }
  }

  // A subshell, or a non-interactive shell without execfail, ends when exec fails, both for a
  // command not found and for one that would not run.
  if (subshell_environment || (interactive == 0 && no_exit_on_failed_exec == 0)) {
    last_command_exit_value = exit_value;
    exit_shell(exit_value);
  }
  return exit_value;
}

// ---------------------------------------------------------------- trap

namespace {

// Prints one trap as a command that can be read back in. A signal with neither a command nor an
// ignore prints nothing, unless show_default asks for "-".
void showtrap(int sig, int show_default) {
  std::string action;
  const trap_value &t = trap_list[sig];
  if (t.kind == TRAP_COMMAND) {
    action = sh_single_quote(t.command);
  } else if (t.kind == TRAP_IGNORE || signal_is_hard_ignored(sig)) {
    action = "''";
  } else if (show_default) {
    action = "-";
  } else {
    return;
  }
  const char *name = signal_name(sig);
  // A signal without a proper name is written by number, so that the line can still be given back
  // to trap.
  if (std::strncmp(name, "SIGJUNK", 7) == 0 || std::strncmp(name, "unknown", 7) == 0) {
    std::printf("trap -- %s %d\n", action.c_str(), sig);
    return;
  }
  // POSIX output omits the prefix: SIGINT becomes INT. Names without it, such as those of
  // pseudo-signals, pass unchanged.
  if (posixly_correct && std::strncmp(name, "SIG", 3) == 0) name += 3;
  std::printf("trap -- %s %s\n", action.c_str(), name);
}

int display_traps(word_list *list, int show_all) {
  initialize_terminating_signals();
  get_all_original_signals();
  if (list == nullptr) {
    for (int i = 0; i < TRAP_SLOTS; i++) showtrap(i, show_all);
    return EXECUTION_SUCCESS;
  }
  int result = EXECUTION_SUCCESS;
  for (; list; list = list->next) {
    int sig = decode_signal(list->word->word, DSIG_SIGPREFIX | DSIG_NOCASE);
    // A bad name is reported and remembered in the result, but the remaining names are still
    // shown.
    if (sig < 0) {
      sh_invalidsig(list->word->word.c_str());
      result = EXECUTION_FAILURE;
    } else {
      showtrap(sig, show_all);
    }
  }
  return result;
}

}  // namespace

int trap_builtin(word_list *list) {
  int list_signal_names = 0, display = 0;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "lp")) != GETOPT_EOF) {
    switch (opt) {
      case 'l':
        list_signal_names = 1;
        break;
      case 'p':
        display = 1;
        break;
      case GETOPT_HELP:
        builtin_help();
        return EX_USAGE;
      default:
        builtin_usage();
        return EX_USAGE;
    }
  }
  list = loptend;

  // -l wins over -p, and any operands are ignored.
  if (list_signal_names) return sh_chkwrite(display_signal_list(nullptr, 1));
  if (display || list == nullptr) {
    // Defaults are shown as "-" only for an explicit -p in POSIX mode; a plain `trap' lists just
    // what is set or ignored.
    int r = display_traps(list, display && posixly_correct);
    return sh_chkwrite(r);
  }

  enum { SET, IGNORE, REVERT } operation = SET;
  // Points at the first operand's text, which stays valid while list moves on to the signals
  // below.
  const std::string *action = &list->word->word;
  bool first_is_signal = false;
  // Decides whether the first word is an action or already a signal. `trap INT' reverts INT
  // outside POSIX mode, and `trap 2 TERM' reverts both in either mode. `trap INT TERM', however,
  // makes the string INT the command for TERM.
  if (list->next == nullptr && !posixly_correct && !action->empty() && *action != "-" &&
      decode_signal(*action, DSIG_SIGPREFIX | DSIG_NOCASE) != -1)
    first_is_signal = true;
  else if (all_digits(*action) && !action->empty() &&
           decode_signal(*action, DSIG_SIGPREFIX | DSIG_NOCASE) != -1)
    first_is_signal = true;

  if (first_is_signal) {
    operation = REVERT;
  } else {
    list = list->next;
    // An action with no signal after it, such as `trap -' or `trap ""' alone, is a usage error.
    if (list == nullptr) {
      builtin_usage();
      return EX_USAGE;
    }
    if (action->empty())
      operation = IGNORE;
    else if (*action == "-")
      operation = REVERT;
  }

  // Trap strings kept from the parent are freed at the first change made in the subshell. Listing
  // returns earlier and so can still show them. Clearing the flag keeps later calls from freeing
  // the traps set here.
  if (subshell_environment & SUBSHELL_RESETTRAP) {
    free_trap_strings();
    subshell_environment &= ~SUBSHELL_RESETTRAP;
  }

  int result = EXECUTION_SUCCESS;
  for (; list; list = list->next) {
    int sig = decode_signal(list->word->word, DSIG_SIGPREFIX | DSIG_NOCASE);
    if (sig < 0) {
      sh_invalidsig(list->word->word.c_str());
      result = EXECUTION_FAILURE;
      continue;
    }
    switch (operation) {
      case SET:
        set_signal(sig, *action);
        break;
      case IGNORE:
        ignore_signal(sig);
        break;
      case REVERT:
        restore_default_signal(sig);
        // Dropping the trap is not enough for these signals, since the shell needs its own
        // disposition for them: a handler for SIGINT, ignoring for SIGQUIT, and in an interactive
        // shell ignoring for SIGTERM and the terminal stop signals.
        switch (sig) {
          case SIGINT:
            if (interactive ||
                (interactive_shell && (sourcelevel || running_trap || parse_and_execute_level)))
              set_signal_handler(SIGINT, sigint_sighandler);
            else
              set_signal_handler(SIGINT, termsig_sighandler);
            break;
          case SIGQUIT:
            set_signal_handler(SIGQUIT, SIG_IGN);
            break;
          case SIGTERM:
          case SIGTTIN:
          case SIGTTOU:
          case SIGTSTP:
            if (interactive) set_signal_handler(sig, SIG_IGN);
            break;
          default:
            break;
        }
        break;
    }
  }
  return result;
}

// ---------------------------------------------------------------- getopts

int sh_optind = 0;
std::string sh_optarg;
int sh_optarg_set = 0;
int sh_curopt = 0;
int sh_charindex = 0;
int sh_optopt = '?';
int sh_opterr = 1;
int sh_badopt = 0;

namespace {

// A word is being scanned: its index is sh_curopt, the next character is at
// sh_charindex.
bool nextchar_active = false;

}  // namespace

// Index 0 asks sh_getopt for a fresh start at word 1 and forgets a half-scanned word. Another
// index forgets it only if it differs from sh_curopt.
void getopts_reset(int newind) {
  sh_optind = newind;
  sh_badopt = 0;
}

// The arguments may differ from those of the previous call. Scanning resumes only if the saved
// word and character still exist; otherwise sh_getopt would index past the end.
void sh_getopt_restore_state(const strvec &argv) {
  if (nextchar_active &&
      (sh_curopt < 0 || static_cast<size_t>(sh_curopt) >= argv.size() ||
       static_cast<size_t>(sh_charindex) >= argv[sh_curopt].size()))
    nextchar_active = false;
}

// Returns one option per call and keeps its place in the globals. With words -ab and val and the
// string "ab:", the first call returns a and leaves sh_optind at 1. The second reaches b, moves to
// 2, takes val as argument and ends at 3; the third returns -1.
int sh_getopt(const strvec &argv, const char *optstring) {
  int argc = static_cast<int>(argv.size());
  sh_optarg.clear();
  sh_optarg_set = 0;

  if (sh_optind >= argc || sh_optind < 0) {
    sh_optind = argc;
    nextchar_active = false;
    return -1;
  }
  if (sh_optind == 0) {
    sh_optind = 1;
    nextchar_active = false;
  }
  // OPTIND moved by hand while a word was half scanned: start afresh there.
  if (nextchar_active && sh_curopt != sh_optind) nextchar_active = false;

  if (!nextchar_active) {
    if (sh_optind >= argc) return -1;
    const std::string &w = argv[sh_optind];
    // A word without a leading dash, or a lone "-", ends the options and is not consumed. "--"
    // ends them too, but is stepped over.
    if (w.size() < 2 || w[0] != '-') return -1;
    if (w == "--") {
      sh_optind++;
      return -1;
    }
    sh_curopt = sh_optind;
    sh_charindex = 1;
    nextchar_active = true;
  }

  const std::string &w = argv[sh_curopt];
  int c = static_cast<unsigned char>(w[sh_charindex++]);
  sh_optopt = c;
  // A colon is a marker in the option string, not an option, and strchr would match a zero byte at
  // the string's end, so both are treated as unknown.
  const char *spec = (c == ':' || c == 0) ? nullptr : std::strchr(optstring, c);
  // Advances past a used-up word before arguments are handled, so sh_optind already names the
  // following word when the option needs one.
  if (static_cast<size_t>(sh_charindex) >= w.size()) {
    sh_optind++;
    nextchar_active = false;
  }
  sh_badopt = 0;

  if (spec == nullptr) {
    if (sh_opterr) std::fprintf(stderr, "%s: illegal option -- %c\n", argv[0].c_str(), c);
    sh_badopt = 1;
    return '?';
  }

  if (spec[1] == ':') {
    // Characters left in the word are the argument: for -bval it is val. Otherwise the whole next
    // word is taken, even if it begins with a dash.
    if (nextchar_active) {
      sh_optarg = w.substr(sh_charindex);
      sh_optarg_set = 1;
      sh_optind++;
      nextchar_active = false;
    } else if (sh_optind >= argc) {
      if (sh_opterr)
        std::fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0].c_str(), c);
      sh_optarg.clear();
      // Set although the argument is empty: getopts_builtin tells a missing argument from an
      // unknown option by this flag, as both can come back as '?'.
      sh_optarg_set = 1;
      sh_badopt = 1;
      return optstring[0] == ':' ? ':' : '?';
    } else {
      sh_optarg = argv[sh_optind++];
      sh_optarg_set = 1;
    }
  }
  return c;
}

std::unique_ptr<sh_getopt_istate> sh_getopt_alloc_istate() {
  return std::make_unique<sh_getopt_istate>();
}

std::unique_ptr<sh_getopt_istate> sh_getopt_save_istate() {
  auto s = sh_getopt_alloc_istate();
  sh_getopt_save_istate(*s);
  return s;
}

void sh_getopt_save_istate(sh_getopt_istate &s) {
  s.optarg = sh_optarg;
  s.optind = sh_optind;
  s.curopt = sh_curopt;
  s.charindex = sh_charindex;
  // Saved along with the positions so that a scan interrupted in the middle of a word such as -abc
  // resumes at the right letter. sh_optopt, sh_badopt and sh_opterr are not part of the saved
  // state.
  s.nextchar_set = nextchar_active;
  s.flags = 0;
}

void sh_getopt_restore_istate(const sh_getopt_istate &state) {
  sh_optarg = state.optarg;
  sh_optind = state.optind;
  sh_curopt = state.curopt;
  sh_charindex = state.charindex;
  nextchar_active = state.nextchar_set;
}

// The body is empty because the pointer is taken by value: the caller must move it in, and the
// state is freed when the parameter is destroyed.
void sh_getopt_dispose_istate(std::unique_ptr<sh_getopt_istate>) {}

namespace {

// 0 bound, 1 failed, 2 readonly or no-assign.
int getopts_bind_variable(const std::string &name, const std::string &value) {
  if (!legal_identifier(name)) {
    sh_invalidid(name.c_str());
    return EXECUTION_FAILURE;
  }
  shell_variable *v = bind_variable(name, value, 0);
  if (v && (readonly_p(v) || noassign_p(v))) return EX_BADUSAGE;
  return v ? EXECUTION_SUCCESS : EXECUTION_FAILURE;
}

}  // namespace

int getopts_builtin(word_list *list) {
  reset_internal_getopt();
  int opt = internal_getopt(list, "");
  if (opt == GETOPT_HELP) {
    builtin_help();
    return EX_USAGE;
  }
  if (opt != GETOPT_EOF) {
    builtin_usage();
    return EX_USAGE;
  }
  list = loptend;
  if (list == nullptr || list->next == nullptr) {
    builtin_usage();
    return EX_USAGE;
  }

  std::string optstring = list->word->word;
  const std::string name = list->next->word->word;
  word_list *args = list->next->next;

  // A leading colon selects silent reporting. It is removed here, so sh_getopt returns '?' for a
  // missing argument too and the cases are sorted out below.
  bool silent = !optstring.empty() && optstring[0] == ':';
  if (silent) optstring.erase(0, 1);

  strvec argv;
  // $0 fills slot 0, which makes index 1 the first argument and keeps sh_optind in step with the
  // 1-based OPTIND.
  argv.push_back(dollar_vars[0].value_or(""));
  if (args) {
    for (word_list *l = args; l; l = l->next) argv.push_back(l->word->word);
  } else {
    // Without explicit words the positional parameters are scanned. The first nine live in
    // dollar_vars and the others in rest_of_args, which matters only if all nine are set and i
    // reaches 10.
    int i = 1;
    for (; i < 10 && dollar_vars[i]; i++) argv.push_back(*dollar_vars[i]);
    if (i == 10)
      for (word_list *l = rest_of_args; l; l = l->next) argv.push_back(l->word->word);
  }

  int old_opterr = sh_opterr;
  if (silent) sh_opterr = 0;
  sh_getopt_restore_state(argv);
  int ret = sh_getopt(argv, optstring.c_str());
  sh_opterr = old_opterr;

  // Published on every outcome, including the end of options, so that a script can shift by OPTIND
  // minus 1.
  bind_variable("OPTIND", std::to_string(sh_optind), 0);

  // The failure status is what ends a `while getopts' loop; the result of binding the name is
  // ignored here.
  if (ret == -1) {
    unbind_variable_noref("OPTARG");
    getopts_bind_variable(name, "?");
    return EXECUTION_FAILURE;
  }

  std::string optchar(1, static_cast<char>(sh_optopt));
  // In silent mode the script learns the offending letter from OPTARG and gets "?" in the name;
  // the missing-argument case below gives ":" instead.
  if (ret == '?' && !sh_optarg_set) {
    // Invalid option.
    if (silent)
      bind_variable("OPTARG", optchar, 0);
    else
      unbind_variable_noref("OPTARG");
    return getopts_bind_variable(name, "?");
  }
  if (ret == '?' || ret == ':') {
    // Missing argument.
    if (silent) {
      bind_variable("OPTARG", optchar, 0);
      return getopts_bind_variable(name, ":");
    }
    unbind_variable_noref("OPTARG");
    return getopts_bind_variable(name, "?");
  }

  bind_variable("OPTARG", sh_optarg, 0);
  return getopts_bind_variable(name, std::string(1, static_cast<char>(ret)));
}

// ---------------------------------------------------------------- alias unalias

namespace {

void print_alias(const alias_entry *alias, int reusable) {
  std::string value = sh_single_quote(alias->value);
  // The "-- " keeps an alias name that begins with a dash from being read as an option when the
  // line is run again.
  if (reusable) std::printf("alias %s", !alias->name.empty() && alias->name[0] == '-' ? "-- " : "");
  std::printf("%s=%s\n", alias->name.c_str(), value.c_str());
  std::fflush(stdout);
}

}  // namespace

int alias_builtin(word_list *list) {
  int pflag = 0;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "p")) != GETOPT_EOF) {
    switch (opt) {
      case 'p':
        pflag = 1;
        break;
      case GETOPT_HELP:
        builtin_help();
        return EX_USAGE;
      default:
        builtin_usage();
        return EX_USAGE;
    }
  }
  list = loptend;
  int reusable = !posixly_correct || pflag;

  // `alias -p' followed by names prints the whole list and then still handles each name below.
  if (list == nullptr || pflag) {
    if (aliases)
      for (alias_entry *a : all_aliases()) print_alias(a, reusable);
    if (list == nullptr) return sh_chkwrite(EXECUTION_SUCCESS);
  }

  int result = EXECUTION_SUCCESS;
  for (; list; list = list->next) {
    const std::string &w = list->word->word;
    size_t eq = w.find('=');
    // Splits at the first '=', so the value may contain more of them: a=b=c defines a as b=c. A
    // word starting with '=' has no name and is looked up as it stands.
    if (eq != std::string::npos && eq > 0) {
      std::string name = w.substr(0, eq);
      if (!legal_alias_name(name)) {
        builtin_error("`%s': invalid alias name", name.c_str());
        result = EXECUTION_FAILURE;
      } else {
        add_alias(name, w.substr(eq + 1));
      }
    } else {
      alias_entry *a = find_alias(w);
      if (a) {
        print_alias(a, reusable);
      } else {
        sh_notfound(w.c_str());
        result = EXECUTION_FAILURE;
      }
    }
  }
  return result;
}

int unalias_builtin(word_list *list) {
  int aflag = 0;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "a")) != GETOPT_EOF) {
    switch (opt) {
      case 'a':
        aflag = 1;
        break;
      case GETOPT_HELP:
        builtin_help();
        return EX_USAGE;
      default:
        builtin_usage();
        return EX_USAGE;
    }
  }
  list = loptend;
  // -a ignores any names given and succeeds even when there was nothing to remove.
  if (aflag) {
    delete_all_aliases();
    return EXECUTION_SUCCESS;
  }
  if (list == nullptr) {
    builtin_usage();
    return EX_USAGE;
  }
  int result = EXECUTION_SUCCESS;
  for (; list; list = list->next) {
    if (remove_alias(list->word->word) == -1) {
      sh_notfound(list->word->word.c_str());
      result = EXECUTION_FAILURE;
    }
  }
  return result;
}

// ---------------------------------------------------------------- caller

namespace {

// Null when the variable is missing or is not an indexed array, for instance after a script has
// replaced it; callers must test the result.
indexed_array *call_stack_array(const char *name) {
  shell_variable *v = find_variable(name);
  if (!v || !array_p(v)) return nullptr;
  return array_cell(v);
}

const char *element_or_null(indexed_array *a, std::int64_t i) {
  const std::string *s = a ? array_reference(a, i) : nullptr;
  return s ? s->c_str() : nullptr;
}

}  // namespace

int caller_builtin(word_list *list) {
  if (no_options(list)) return EX_USAGE;
  list = loptend;
  indexed_array *funcname = call_stack_array("FUNCNAME");
  indexed_array *source = call_stack_array("VESK_SOURCE");
  indexed_array *lineno = call_stack_array("VESK_LINENO");
  if (!lineno || lineno->empty() || !source || source->empty())
    return EXECUTION_FAILURE;

  // Without an operand a missing element is printed as NULL and the call succeeds, unlike the
  // numbered form, which fails.
  if (list == nullptr) {
    const char *l = element_or_null(lineno, 0);
    const char *s = element_or_null(source, 1);
    std::printf("%s %s\n", l ? l : "NULL", s ? s : "NULL");
    return sh_chkwrite(EXECUTION_SUCCESS);
  }

  if (!funcname || funcname->empty()) return EXECUTION_FAILURE;
  std::int64_t n = 0;
  if (!legal_number(list->word->word, &n)) {
    sh_invalidnum(list->word->word.c_str());
    builtin_usage();
    return EX_USAGE;
  }
  const char *l = element_or_null(lineno, n);
  const char *f = n < INT64_MAX ? element_or_null(funcname, n + 1) : nullptr;
  const char *s = n < INT64_MAX ? element_or_null(source, n + 1) : nullptr;
  // A frame past the end of the stack fails without a message, so a script can count upwards until
  // caller fails.
  if (!l || !f || !s) return EXECUTION_FAILURE;
  std::printf("%s %s %s\n", l, f, s);
  return sh_chkwrite(EXECUTION_SUCCESS);
}
