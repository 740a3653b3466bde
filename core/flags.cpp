// The single-letter shell flags.
#include "core/flags.h"

#include "builtins/set.h"
#include "core/shell.h"
#include "editing/histpolicy.h"
#include "exec/compound.h"
#include "exec/execute_cmd.h"
#include "exec/jobs.h"

// Keeps the shell's one-letter options in plain ints and reaches them through one table that pairs
// each letter with the address of its variable. Lookup, the `$-` text, snapshots and the option
// string all walk that table until the zero letter. change_flag is the path that also updates
// dependent state, such as job control and history expansion; set_current_flags and
// reset_shell_flags store into the variables directly. A new flag therefore needs a variable, a
// table row, a larger NUM_SHELL_FLAGS and a place in reset_shell_flags.
int mark_modified_vars = 0;
int asynchronous_notification = 0;
int errexit_flag = 0;
int disallow_filename_globbing = 0;
int hashing_enabled = 1;
int forced_interactive = 0;
int place_keywords_in_env = 0;
int jobs_m_flag = 0;
int read_but_dont_execute = 0;
int privileged_mode = 0;
int restricted = 0;
int just_one_command = 0;
int unbound_vars_is_error = 0;
int verbose_flag = 0;
int echo_command_at_execute = 0;
int brace_expansion = 1;
int noclobber = 0;
int error_trace_mode = 0;
int histexp_flag = 0;
int no_symbolic_links = 0;
int function_trace_mode = 0;

int exit_immediately_on_error = 0;
int echo_input_at_read = 0;


// Letter order is the order of $- and of optflags.
const flag_alist shell_flags[NUM_SHELL_FLAGS + 1] = {
    {'a', &mark_modified_vars},
    {'b', &asynchronous_notification},
    {'e', &errexit_flag},
    {'f', &disallow_filename_globbing},
    {'h', &hashing_enabled},
    {'i', &forced_interactive},
    {'k', &place_keywords_in_env},
    {'m', &jobs_m_flag},
    {'n', &read_but_dont_execute},
    {'p', &privileged_mode},
    {'r', &restricted},
    {'t', &just_one_command},
    {'u', &unbound_vars_is_error},
    {'v', &verbose_flag},
    {'x', &echo_command_at_execute},
    {'B', &brace_expansion},
    {'C', &noclobber},
    {'E', &error_trace_mode},
    {'H', &histexp_flag},
    {'P', &no_symbolic_links},
    {'T', &function_trace_mode},
    {0, nullptr},
};
static_assert(sizeof(shell_flags) / sizeof(shell_flags[0]) == NUM_SHELL_FLAGS + 1);

char optflags[26] = "+";
// "+", 21 letters, "o", ";" and the final NUL take 1 + 21 + 3 = 25 bytes.
static_assert(sizeof(optflags) >= 1 + NUM_SHELL_FLAGS + 3);

int *find_flag(int name) {
  for (int i = 0; shell_flags[i].name; i++)
    if (shell_flags[i].name == name) return shell_flags[i].value;
  return nullptr;
}

int change_flag(int name, int sign) {
  int *value = find_flag(name);
  if (value == nullptr || (sign != FLAG_ON && sign != FLAG_OFF)) return FLAG_ERROR;
  if (name == 'r' && sign == FLAG_OFF && restricted) return FLAG_ERROR;

  int old_value = *value;
  *value = (sign == FLAG_ON) ? 1 : 0;

  switch (name) {
    case 'e':
      // While such a builtin runs, only errexit_flag records the change; the effective value stays
      // as it was.
      if (builtin_ignoring_errexit == 0) exit_immediately_on_error = errexit_flag;
      break;
    case 'm':
      set_job_control(sign == FLAG_ON);
      break;
    case 'n':
      // Undoes the store above, so an interactive shell goes on executing commands after -n.
      if (interactive_shell) read_but_dont_execute = 0;
      break;
    case 'p':
      if (sign == FLAG_OFF) disable_priv_mode();
      break;
    case 'r':
      // Until start-up has finished, -r only sets the variable.
      if (sign == FLAG_ON && shell_initialized) maybe_make_restricted(shell_name);
      break;
    case 'v':
      echo_input_at_read = verbose_flag;
      break;
    case 'H':
      history_expansion = histexp_flag;
      if (sign == FLAG_ON) vesk_initialize_history();
      break;
    default:
      break;
  }
  return old_value;
}

std::string which_set_flags() {
  std::string temp;
  for (int i = 0; shell_flags[i].name; i++)
    if (*shell_flags[i].value) temp += shell_flags[i].name;
  if (want_pending_command) temp += 'c';
  if (read_from_stdin) temp += 's';
  return temp;
}

std::string get_current_flags() {
  std::string temp;
  // The bytes are the raw values 0 and 1, not the digits, so the text holds NULs and its size()
  // has to be used.
  for (int i = 0; shell_flags[i].name; i++) temp += static_cast<char>(*shell_flags[i].value);
  return temp;
}

void set_current_flags(const std::string &bitmap) {
  // A snapshot shorter than the table leaves the remaining flags unchanged.
  for (int i = 0; shell_flags[i].name && i < static_cast<int>(bitmap.size()); i++)
    *shell_flags[i].value = bitmap[i];
}

// Before the shell runs a script in its own process: everything off except
// the flags that are on by default.  history_expansion is left alone.
void reset_shell_flags() {
  // These stores bypass change_flag, so the derived exit_immediately_on_error and
  // echo_input_at_read have to be cleared by hand too.
  restricted = histexp_flag = exit_immediately_on_error = errexit_flag = 0;
  read_but_dont_execute = echo_input_at_read = verbose_flag = 0;
  disallow_filename_globbing = mark_modified_vars = just_one_command = 0;
  place_keywords_in_env = unbound_vars_is_error = noclobber = 0;
  forced_interactive = jobs_m_flag = echo_command_at_execute = no_symbolic_links = 0;
  pipefail_opt = privileged_mode = function_trace_mode = error_trace_mode = 0;
  asynchronous_notification = 0;
  interactive_comments = hashing_enabled = brace_expansion = 1;
}

void initialize_flags() {
  int i = 0;
  // Slot 0 keeps the "+", so letter i goes to slot i + 1. The loop ends with i = 21, which puts
  // 'o' in slot 22, ';' in 23 and the NUL in 24.
  for (; shell_flags[i].name; i++) optflags[i + 1] = shell_flags[i].name;
  optflags[++i] = 'o';
  optflags[++i] = ';';
  optflags[i + 1] = '\0';
}
