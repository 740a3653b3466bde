// Start-up, options and exit.
//
// shell_main parses the command line, brings the subsystems up, reads the
// start-up files and hands control to the reader loop (or runs a -c string).
// The shell leaves through exit_shell, subshell_exit or sh_exit.
#include "core/shell.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/control.h"
#include "builtins/set.h"
#include "builtins/shopt.h"
#include "core/alias.h"
#include "core/bufstream.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/input.h"
#include "core/locale.h"
#include "core/mailcheck.h"
#include "core/make_cmd.h"
#include "core/dispose_cmd.h"
#include "core/print_cmd.h"
#include "core/prompt.h"
#include "core/support/files.h"
#include "core/unwind_prot.h"
#include "core/xmalloc.h"
#include "editing/histpolicy.h"
#include "editing/lineedit/zelkor.h"
#include "exec/coproc.h"
#include "exec/execute_cmd.h"
#include "exec/findcmd.h"
#include "exec/jobs.h"
#include "exec/run_program.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/array.h"
#include "expand/comsub.h"
#include "expand/env.h"
#include "expand/specialvars.h"
#include "expand/subst.h"
#include "expand/variables.h"

// ---------------------------------------------------------------- services of other modules
// (locale, mail, history policy, line editor, read builtin, coprocesses),
// declared here as this module calls them.

void veskline_reinitialize();
int read_tty_modified();
void read_tty_cleanup();

// ---------------------------------------------------------------- state

int interactive = 0;
// Tells what kind of shell this is, while interactive tells how input is being read. For a script
// run with -i, open_shell_script sets this one to 1 and leaves interactive at 0.
int interactive_shell = 0;
int startup_state = 0;
// 0 for no login shell, positive when argv[0] began with a dash, negative when -l or --login asked
// for it. run_startup_files depends on the sign.
int login_shell = 0;
int make_login_shell = 0;
int act_like_sh = 0;
int su_shell = 0;
int posixly_correct = 0;
int running_setuid = 0;
int restricted_shell = 0;
int read_from_stdin = 0;
int want_pending_command = 0;
std::string command_execution_string;
std::string shell_script_filename;
std::string shell_name;
int no_rc = 0, no_profile = 0;
std::string veskrc_file = "~/.veskrc";
int sourced_env = 0;
int reading_shell_script = 0;
int shell_initialized = 0;
int shell_reinitialized = 0;
FILE *default_input = nullptr;
// -1 while no descriptor is in use for buffered input; unset_vesk_input puts it back to that
// value.
int default_buffered_input = -1;
char **shell_environment = nullptr;
struct timeval shellstart;
time_t shell_start_time = 0;
std::string current_host_name;
int debugging_mode = 0;
int debugging = 0;
int pretty_print_mode = 0;
int dump_translatable_strings = 0;
int dump_po_strings = 0;
int running_under_plome = 0;
int debugging_login_shell = 0;
int no_line_editing = 0;
user_info current_user;
// shopt huponexit: an interactive login shell sends SIGHUP to its jobs at exit.
int hup_on_exit = 0;

namespace {

int want_initial_help = 0;
int do_version = 0;
// Start-up files skipped because a jump abandoned them.
int skip_startup_files = 0;
bool host_name_known = false;

// ---------------------------------------------------------------- long options

enum long_arg_kind : int { Int = 1, Charp = 2 };

// One long option. An Int entry sets *int_value to 1, and a Charp entry copies the following word
// to *char_value; the pointer that is not used stays null. A null name ends the table.
struct long_arg {
  const char *name;
  int type;
  int *int_value;
  std::string *char_value;
};

const long_arg long_args[] = {
    {"debug", Int, &debugging, nullptr},
    {"debugger", Int, &debugging_mode, nullptr},
    {"dump-po-strings", Int, &dump_po_strings, nullptr},
    {"dump-strings", Int, &dump_translatable_strings, nullptr},
    {"help", Int, &want_initial_help, nullptr},
    {"init-file", Charp, nullptr, &veskrc_file},
    {"login", Int, &make_login_shell, nullptr},
    {"noediting", Int, &no_line_editing, nullptr},
    {"noprofile", Int, &no_profile, nullptr},
    {"norc", Int, &no_rc, nullptr},
    {"posix", Int, &posixly_correct, nullptr},
    {"pretty-print", Int, &pretty_print_mode, nullptr},
    {"rcfile", Charp, nullptr, &veskrc_file},
    {"restricted", Int, &restricted, nullptr},
    {"verbose", Int, &verbose_flag, nullptr},
    {"version", Int, &do_version, nullptr},
    {nullptr, Int, nullptr, nullptr},
};
// Sixteen options and the null entry that stops the loops in parse_long_options and
// show_shell_usage. The count has to change with the table.
static_assert(sizeof(long_args) / sizeof(long_args[0]) == 17);

// decode_prompt_string works with its own copies of this value and patch_level for \v and \V, so
// both places have to change together.
constexpr const char *dist_version = "5.2";
constexpr int patch_level = 0;
constexpr int build_version = 1;
constexpr const char *release_status = "release";

#ifndef VESK_MACHTYPE
#define VESK_MACHTYPE "unknown-pc-linux-gnu"
#endif

// The order matters: execute_login_files stops at the first file for which maybe_execute_file
// returns nonzero.
constexpr const char *login_files[] = {"~/.vesk_profile", "~/.vesk_login", "~/.profile"};
constexpr const char *debugger_start_file = "/zip/share/veskdb/veskdb-main.inc";

// Where option parsing stopped, kept across a jump to the second catcher.
int saved_arg_index = 0;

// Long options (step 11).  Returns the index of the first word not taken.
int parse_long_options(char **argv, int arg_start, int arg_end) {
  int arg_index = arg_start;
  while (arg_index != arg_end) {
    char *arg_string = argv[arg_index];
    if (arg_string == nullptr || *arg_string != '-') break;
    bool longarg = arg_string[1] == '-' && arg_string[2] != '\0';
    // One or two dashes may stand before a long name, so -norc and --norc are both compared as
    // norc.
    const char *text = arg_string + (arg_string[1] == '-' ? 2 : 1);
    bool found = false;
    for (int i = 0; long_args[i].name; i++) {
      if (text[0] != long_args[i].name[0] || std::strcmp(text, long_args[i].name) != 0) continue;
      if (long_args[i].type == Int) {
        *long_args[i].int_value = 1;
      } else if (argv[++arg_index] == nullptr) {
        report_error("%s: option requires an argument", long_args[i].name);
        sh_exit(EX_BADUSAGE);
      } else {
        *long_args[i].char_value = argv[arg_index];
      }
      found = true;
      break;
    }
    // An unknown name after two dashes is an error, but a word such as -x or a bare -- is left for
    // parse_shell_options. For that reason long options have to come before the single-letter
    // ones.
    if (!found) {
      if (longarg) {
        report_error("%s: invalid option", arg_string);
        show_shell_usage(stderr, 0);
        sh_exit(EX_BADUSAGE);
      }
      break;  // a single-letter option
    }
    arg_index++;
  }
  return arg_index;
}

// The -O and +O requests in command-line order, each with its sign character. They are only
// collected during parsing; run_shopt_alist applies them later and empties the list.
std::vector<std::pair<std::string, int>> shopt_alist;

// Single-letter options (step 14).  Returns the index of the first operand.
int parse_shell_options(char **argv, int arg_start, int arg_end) {
  int arg_index = arg_start;
  while (arg_index != arg_end) {
    char *arg_string = argv[arg_index];
    if (arg_string == nullptr || (arg_string[0] != '-' && arg_string[0] != '+')) break;
    // The index moves past the option word before its letters are read, so argv[arg_index] is the
    // word that o or O takes. In "-eo posix script", o takes posix and the index ends on script.
    arg_index++;
    // "-" and "--" end the options.
    if (arg_string[0] == '-' &&
        (arg_string[1] == '\0' || (arg_string[1] == '-' && arg_string[2] == '\0')))
      return arg_index;

    int on_or_off = arg_string[0];
    for (int i = 1; arg_string[i]; i++) {
      char arg_character = arg_string[i];
      switch (arg_character) {
        case 'c':
          want_pending_command = 1;
          break;
        case 'l':
          make_login_shell = 1;
          break;
        case 's':
          read_from_stdin = 1;
          break;
        case 'o': {
          const char *o_option = argv[arg_index];
          // With no word left, o lists the options instead of setting one. The history setting is
          // 0 for the listing and then returns to -1, the value for "not decided yet".
          if (o_option == nullptr) {
            enable_history_list = 0;
            list_minus_o_opts(-1, on_or_off == '+');
            enable_history_list = -1;
            break;
          }
          if (set_minus_o_option(on_or_off, o_option) != EXECUTION_SUCCESS) sh_exit(EX_BADUSAGE);
          arg_index++;
          break;
        }
        case 'O': {
          const char *o_option = argv[arg_index];
          if (o_option == nullptr) {
            shopt_listopt(std::string(), on_or_off == '+');
            break;
          }
          shopt_alist.emplace_back(o_option, on_or_off);
          arg_index++;
          break;
        }
        case 'D':
          dump_translatable_strings = 1;
          break;
        default:
          if (change_flag(arg_character, on_or_off) == FLAG_ERROR) {
            report_error("%c%c: invalid option", on_or_off, arg_character);
            show_shell_usage(stderr, 0);
            sh_exit(EX_BADUSAGE);
          }
      }
    }
  }
  return arg_index;
}

void run_shopt_alist() {
  for (const auto &[name, sign] : shopt_alist)
    if (shopt_setopt(name, sign == '-') != EXECUTION_SUCCESS) sh_exit(EX_BADUSAGE);
  shopt_alist.clear();
}

// Pushes value at the front of the array variable name, when it is one.
void push_front_of_array(const char *name, const std::string &value) {
  // Shifting by one place makes value the first element and keeps the older ones behind it. A
  // variable that is missing or is not an array is left alone.
  if (shell_variable *v = find_variable(name); v && array_p(v))
    if (indexed_array *a = array_cell(v)) array_rshift(a, 1, value);
}

// ---------------------------------------------------------------- the script

// Opens the script named by shell_script_filename and makes it the buffered
// input (step 30).  Exits with 126 or 127 when it cannot be run.
int open_shell_script(const std::string &script_name) {
  std::string filename = script_name;
  int fd = open(filename.c_str(), O_RDONLY);
  // The name is tried as given first, and the path search runs only when that file does not exist.
  // A file that exists but cannot be opened therefore fails below without a search. When the
  // search finds nothing, the errno of the first open is put back, because the message and the
  // exit status depend on it.
  if (fd < 0 && errno == ENOENT && !absolute_program(filename)) {
    int e = errno;
    if (std::optional<std::string> path = find_path_file(script_name)) {
      filename = *path;
      fd = open(filename.c_str(), O_RDONLY);
    } else {
      errno = e;
    }
  }
  if (fd < 0) {
    int e = errno;
    file_error(filename.c_str());
    end_job_control();
    sh_exit(e == ENOENT ? EX_NOTFOUND : EX_NOEXEC);
  }

  // exec_argv0, when it is set, replaces the script's name as $0. It is cleared here and not in
  // startup_files_with_saved_state, which needs the same value earlier.
  dollar_vars[0] = exec_argv0.empty() ? script_name : exec_argv0;
  exec_argv0.clear();

  struct stat sb;
  // Opening a directory for reading succeeds, so a directory has to be turned away separately.
  if (fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode)) {
    errno = EISDIR;
    file_error(filename.c_str());
    end_job_control();
    sh_exit(EX_NOEXEC);
  }

  // The three arrays are pushed together so that their first elements describe the same frame, the
  // script itself, which goes by the name main.
  push_front_of_array("VESK_SOURCE", filename);
  push_front_of_array("VESK_LINENO", std::to_string(executing_line_number()));
  push_front_of_array("FUNCNAME", "main");

  // Only input that can seek is sampled, since bytes taken from a pipe or a terminal could not be
  // given back. The lseek at the end returns to the start for the reader. An empty file gives a
  // length of 0 and passes as a script.
  if (!isatty(fd) && lseek(fd, 0L, SEEK_CUR) != -1) {
    char sample[80];
    ssize_t sample_len = read(fd, sample, sizeof sample);
    if (sample_len < 0) {
      int e = errno;
      if (fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode)) e = EISDIR;
      errno = e;
      file_error(filename.c_str());
      end_job_control();
      sh_exit(EX_NOEXEC);
    }
    if (sample_len > 0 && check_binary_file(sample, static_cast<int>(sample_len))) {
      internal_error("%s: cannot execute binary file", filename.c_str());
      end_job_control();
      sh_exit(EX_NOEXEC);
    }
    lseek(fd, 0L, SEEK_SET);
  }

  // The script's descriptor moves away from the low numbers that redirections commonly use, and
  // close-on-exec keeps it out of the programs the shell runs.
  fd = move_to_high_fd(fd, 1, -1);
  sh_setclexec(fd);
  default_buffered_input = fd;

  if (interactive_shell && isatty(fd)) {
    // A terminal given as the script becomes standard input.
    dup2(fd, 0);
    // Descriptor 0 now refers to the terminal, and it stays open across exec because dup2 does not
    // copy the close-on-exec flag.
    close(fd);
    fd = 0;
    default_buffered_input = 0;
  } else if (forced_interactive && !isatty(fd)) {
    // -i with a script that is not a terminal: an interactive script.
    if (enable_history_list == -1) enable_history_list = 1;
    // This call clears interactive_shell, expand_aliases and startup_state and turns an undecided
    // history setting into 0. The history choice is therefore made before it and the flags are set
    // after it. interactive stays 0, so shell_main_body reads the script through the buffered
    // stream.
    init_noninteractive();
    expand_aliases = interactive_shell = startup_state = 1;
    remember_on_history = enable_history_list;
  }
  reading_shell_script = 1;
  return fd;
}

// ---------------------------------------------------------------- start-up files

void execute_login_files() {
  maybe_execute_file("/etc/profile", 1);
  if (act_like_sh) {
    maybe_execute_file("~/.profile", 1);
    return;
  }
  for (const char *f : login_files)
    if (maybe_execute_file(f, 1) != 0) break;
}

void run_startup_files() {
  int old_job_control = 0;

  // A remote shell started by rshd/sshd with a command: the rc file only.
  if (interactive_shell == 0 && login_shell == 0 && no_rc == 0 && act_like_sh == 0 &&
      !command_execution_string.empty() && isnetconn(0) && shell_level < 2) {
    maybe_execute_file(veskrc_file, 1);
    return;
  }
  // Job control is off while the files run, and the old value is put back on each later way out
  // that an interactive shell can take. When a jump leaves in between, the catcher in
  // shell_main_body sets job control again.
  if (interactive_shell) old_job_control = set_job_control(0);

  bool sourced_login = false;
  // A negative value means -l or --login, and then the login files are read even by a shell that
  // is not interactive. Raising no_rc keeps the rc file from being read as well, and sourced_login
  // stops the later block from reading the login files twice.
  if (login_shell < 0 && posixly_correct == 0) {
    no_rc++;
    if (no_profile == 0) execute_login_files();
    sourced_login = true;
  }

  if (interactive_shell == 0 && !(su_shell && login_shell)) {
    // sourced_env is tested last, so it is counted only when the other conditions hold, and the
    // file is not read a second time. shell_main sets it back to 0 for a script that is started
    // over.
    if (posixly_correct == 0 && act_like_sh == 0 && privileged_mode == 0 && sourced_env++ == 0) {
      if (const std::string *v = get_string_value("VESK_ENV")) execute_env_file(*v);
    }
    return;
  }

  if (posixly_correct) {
    if (interactive_shell && privileged_mode == 0 && sourced_env++ == 0)
      if (const std::string *v = get_string_value("ENV")) execute_env_file(*v);
    if (interactive_shell) set_job_control(old_job_control);
    return;
  }

  // This is the case of a name with a leading dash: -vesk has login_shell 1, which the test for a
  // negative value passed over. It reads the login files and then skips the rc file.
  if (login_shell && !sourced_login) {
    no_rc++;
    if (no_profile == 0) execute_login_files();
  }

  if (act_like_sh) {
    if (privileged_mode == 0 && sourced_env++ == 0)
      if (const std::string *v = get_string_value("ENV")) execute_env_file(*v);
  } else if (no_rc == 0) {
    maybe_execute_file(veskrc_file, 1);
  }

  if (interactive_shell) set_job_control(old_job_control);
}

// The start-up files with $0 standing for the script and set -e off.
void startup_files_with_saved_state() {
  int old_errexit = exit_immediately_on_error;
  exit_immediately_on_error = 0;
  std::optional<std::string> saved_zero;
  bool swapped = false;
  if (!shell_script_filename.empty()) {
    saved_zero = dollar_vars[0];
    dollar_vars[0] = exec_argv0.empty() ? shell_script_filename : exec_argv0;
    swapped = true;
  }
  // The destructor restores the state on a normal return and also when a jump passes through as an
  // exception. saved_zero is held by reference, so it has to be declared before the guard in order
  // to outlive it.
  struct restore_guard {
    int old_errexit;
    bool swapped;
    std::optional<std::string> &saved_zero;
    ~restore_guard() {
      if (swapped) dollar_vars[0] = saved_zero;
      // Adding, instead of assigning, keeps a set -e made by the start-up files: old 0 and new 1
      // give 1, and so do old 1 and new 0. Both together give 2, so the flag may only be tested
      // for zero or nonzero.
      exit_immediately_on_error += old_errexit;
    }
  } guard{old_errexit, swapped, saved_zero};
  run_startup_files();
}

// Terminal and editor facts of an interactive shell (step 21).
void check_plome_terminal() {
  const std::string *term_p = get_string_value("TERM");
  std::string term = term_p ? *term_p : "dumb";
  const std::string *plome = get_string_value("PLOME");
  const std::string *inside = get_string_value("INSIDE_PLOME");
  int inside_flag = 0, term_flag = 0;
  if (inside) {
    inside_flag = 1;
    term_flag = inside->find(",term:") != std::string::npos;
  } else if (plome) {
    if (plome->find(" (term:") != std::string::npos)
      inside_flag = term_flag = 1;
    else
      inside_flag = *plome == "t";
  }
  // An unset TERM counts as dumb here, so inside PLOME it turns line editing off too.
  if (term == "plome" || (inside_flag && term == "dumb")) no_line_editing = 1;
  // The result is 0, 1 or 2. TERM=plome alone gives 1. An INSIDE_PLOME value with ",term:" in it
  // together with TERM=eterm-color makes both parts true and gives 2.
  running_under_plome = (inside_flag || term.compare(0, 5, "plome") == 0) +
                        (term_flag && term.compare(0, 5, "eterm") == 0);
  if (running_under_plome) yeb_error_format = 1;
}

// Re-initialisation of a shell started again in a child (step 8).
void shell_reinitialize() {
  if (!shell_name.empty() && shell_name[0] == '-') shell_name.erase(0, 1);
  ps1_prompt = "\\s-\\v\\$ ";
  ps2_prompt = "> ";
  interactive = interactive_shell = 0;
  last_command_exit_value = 0;
  line_number = 0;
  forced_interactive = 0;
  executing = 0;
  do_version = 0;
  vesk_argv_initialized = 0;
  subshell_environment = 0;
  expand_aliases = 0;
  debugging = 0;
  enable_history_list = 0;
  // A script that is started over reads neither the login files nor the rc file. VESK_ENV can
  // still apply, because shell_main clears sourced_env.
  no_profile = no_rc = 1;
  current_command_number = 1;
  vesk_history_reinit(0);
  restricted = 0;
  veskrc_file = "~/.veskrc";
  // The old shell's variables and functions go away here. shell_initialize later fills the
  // variables again from the environment vector that shell_main passed in.
  delete_all_contexts(shell_variables);
  if (shell_functions) delete_all_variables(shell_functions.get());
  reinit_special_variables();
  veskline_reinitialize();
  shell_reinitialized = 1;
}

// Argument vector of a re-entry; kept alive for the rest of the process.
std::vector<char *> reentry_argv, reentry_envp;

int shell_main_body(int argc, char **argv, char **env);

}  // namespace

// ---------------------------------------------------------------- main

int shell_main(int argc, char **argv, char **env) {
  install_new_handler();
  set_allocator_thresholds();
  // The handler below only sets this flag. The new argument vectors are built on the next turn of
  // the loop, after the exception has been dealt with.
  bool reentered = false;
  for (;;) {
    try {
      if (reentered) {
        // The child re-enters start-up to run a script that has no "#!".
        reentry_argv.clear();
        // The pointers lead into the strings of subshell_argv, so those strings must stay
        // unchanged for as long as this vector is in use. The same holds for the environment
        // below.
        for (auto &s : subshell_argv) reentry_argv.push_back(s.data());
        reentry_argv.push_back(nullptr);
        reentry_envp.clear();
        for (auto &s : subshell_envp) reentry_envp.push_back(s.data());
        reentry_envp.push_back(nullptr);
        argc = subshell_argc;
        argv = reentry_argv.data();
        env = reentry_envp.data();
        sourced_env = 0;
      }
      return shell_main_body(argc, argv, env);
    } catch (const subshell_top_level_jump &) {
      reentered = true;
    } catch (const top_level_jump &) {
      // A jump that no catcher of the start-up took.
      sh_exit(EX_BADUSAGE);
    }
  }
}

namespace {

int shell_main_body(int argc, char **argv, char **env) {
  if (!shell_initialized && !shell_reinitialized) {
    xtrace_init();
    check_dev_tty();
    while (debugging_login_shell) sleep(3);
    set_default_locale();

    uid_t uid = getuid();
    // A different real uid makes the cached name, shell and home directory stale. Clearing known
    // makes get_current_user_info look them up again.
    if (uid != current_user.uid) {
      current_user.known = false;
      current_user.user_name.clear();
      current_user.shell.clear();
      current_user.home_dir.clear();
    }
    current_user.uid = uid;
    current_user.gid = getgid();
    current_user.euid = geteuid();
    current_user.egid = getegid();
    running_setuid = (current_user.uid != current_user.euid) || (current_user.gid != current_user.egid);

    if (std::getenv("POSIXLY_CORRECT") || std::getenv("POSIX_PEDANTIC")) posixly_correct = 1;
  }

  shell_reinitialized = 0;
  // With an argc of 0 there is no program name to step over.
  int arg_index = argc > 0 ? 1 : argc;
  default_input = stdin;
  login_shell = 0;
  default_buffered_input = -1;
  shell_script_filename.clear();
  command_execution_string.clear();
  want_pending_command = read_from_stdin = 0;
  make_login_shell = 0;
  skip_startup_files = 0;

  // shell_name is still empty on the first pass, so a name here shows that the process has been
  // through start-up before. That also covers a shell that ran a -c string, which never gets as
  // far as setting shell_initialized.
  if (shell_initialized || !shell_name.empty()) shell_reinitialize();

  shell_environment = env;
  {
    const char *a0 = (argc > 0 && argv[0]) ? argv[0] : nullptr;
    std::string base = a0 ? base_pathname(a0) : "vesk";
    if (a0 && a0[0] == '-') {
      // The dash of a login shell is not part of the name: -sh sets login_shell and, with base now
      // sh, act_like_sh as well.
      if (!base.empty() && base[0] == '-') base.erase(0, 1);
      login_shell = 1;
    }
    if (base == "sh") act_like_sh++;
    if (base == "su") su_shell++;
    shell_name = a0 ? a0 : "vesk";
    // $0 keeps the name exactly as it was passed. Only shell_name falls back to vesk when the name
    // is empty or a lone dash.
    dollar_vars[0] = shell_name;
    if (shell_name.empty() || shell_name == "-") shell_name = "vesk";
  }

  gettimeofday(&shellstart, nullptr);
  shell_start_time = shellstart.tv_sec;

  arg_index = parse_long_options(argv, arg_index, argc);

  if (want_initial_help) {
    show_shell_usage(stdout, 1);
    sh_exit(EXECUTION_SUCCESS);
  }
  if (do_version) {
    show_shell_version(1);
    sh_exit(EXECUTION_SUCCESS);
  }

  // --verbose writes straight to verbose_flag through the option table, so the value used for
  // reading has to be brought up to date here.
  echo_input_at_read = verbose_flag;
  this_command_name = shell_name;

  arg_index = parse_shell_options(argv, arg_index, argc);

  // The complement turns 0 into -1 and 1 into -2. An explicit request thus becomes negative and
  // still counts as nonzero wherever the code only asks for a login shell. Both option passes can
  // set make_login_shell, so this has to follow them.
  if (make_login_shell) login_shell = ~login_shell;
  shopt_login_shell = login_shell != 0;
  if (dump_po_strings) dump_translatable_strings = 1;
  if (dump_translatable_strings) read_but_dont_execute = 1;

  // The real ids are taken back before a command string, start-up file or script is read.
  // running_setuid keeps its value, so the start-up files are still skipped and shell_initialize
  // still sets no_import.
  if (running_setuid && privileged_mode == 0) disable_priv_mode();

  if (want_pending_command) {
    if (arg_index >= argc || argv[arg_index] == nullptr) {
      report_error("%s: option requires an argument", "-c");
      sh_exit(EX_BADUSAGE);
    }
    // The string is the first word after all the options, not the word right after the letter. In
    // vesk -c -x 'echo hi' it is echo hi.
    command_execution_string = argv[arg_index++];
  }
  this_command_name.clear();

  // The shell is interactive with -i, or reading commands from a terminal.
  if (forced_interactive ||
      (!want_pending_command && (arg_index == argc || read_from_stdin) && isatty(0) && isatty(2))) {
    interactive = interactive_shell = startup_state = expand_aliases = 1;
    // -n was taken before the shell knew it was interactive; an interactive
    // shell ignores it (-D still only prints its strings).
    if (!dump_translatable_strings) read_but_dont_execute = 0;
    // -1 means that nothing on the command line decided about history. An interactive shell then
    // turns it on, and init_noninteractive turns it off.
    if (enable_history_list == -1) enable_history_list = 1;
    remember_on_history = enable_history_list;
    histexp_flag = history_expansion;
  } else {
    init_noninteractive();
  }

  // A login shell can inherit open descriptors from the program that started it. Marking 3 to 19
  // close-on-exec keeps them out of the commands it runs.
  if (interactive_shell && login_shell)
    for (int fd = 3; fd < 20; fd++) fcntl(fd, F_SETFD, FD_CLOEXEC);

  if (posixly_correct) {
    bind_variable("POSIXLY_CORRECT", std::string_view("y"), 0);
    sv_strict_posix("POSIXLY_CORRECT");
  }
  run_shopt_alist();

  shell_initialize();

  set_default_lang();
  set_default_locale_vars();
  if (interactive_shell) check_plome_terminal();

  // The second catcher: a start-up file abandoned by a jump skips the rest.
  saved_arg_index = arg_index;
  int saved_errexit = exit_immediately_on_error;
  int restricted_seen = 0;
  // A normal pass ends in exit_shell, so only a jump leads to another turn. By then
  // skip_startup_files is nonzero, and the next turn binds the same arguments again and goes on
  // without the start-up files.
  for (;;) {
    try {
      if (interactive_shell) {
        change_flag('i', FLAG_ON);
        interactive = 1;
      } else {
        unbind_variable("PS1");
        unbind_variable("PS2");
        interactive = 0;
      }
      restricted_shell = shell_is_restricted(shell_name);
      restricted_seen = restricted;
      restricted = 0;

      if (want_pending_command) {
        // After a -c string the remaining words begin with $0; in the other two cases they begin
        // with $1.
        bind_args(argv, arg_index, argc, 0);
      } else if (arg_index != argc && read_from_stdin == 0) {
        // The index moves past the script's name. The handler at the end restores it from
        // saved_arg_index, or a second turn would take the script's first argument for the script.
        shell_script_filename = argv[arg_index++];
        bind_args(argv, arg_index, argc, 1);
      } else {
        bind_args(argv, arg_index, argc, 1);
      }

      if (skip_startup_files == 0 && running_setuid == 0) startup_files_with_saved_state();

      // For a shell called sh, posix mode begins only after the start-up files. With
      // posixly_correct already set, run_startup_files would return before it reached the login
      // files.
      if (act_like_sh) {
        bind_variable("POSIXLY_CORRECT", std::string_view("y"), 0);
        sv_strict_posix("POSIXLY_CORRECT");
      }

      restricted = restricted_seen || restricted;
      if (shell_reinitialized == 0) maybe_make_restricted(shell_name);

      cmd_init();
      uwp_init();

      // A command string ends the process in this block, so none of the input, history and reader
      // set-up below happens for it.
      if (want_pending_command) {
        startup_state = 2;
        if (debugging_mode) start_debugger();
        executing = 1;
        run_one_command(command_execution_string);
        exit_shell(last_command_exit_value);
      }

      if (!shell_script_filename.empty()) {
        open_shell_script(shell_script_filename);
      } else if (interactive == 0) {
        default_buffered_input = fileno(stdin);
        read_from_stdin = 1;
      } else if (saved_arg_index == argc) {
        read_from_stdin = 1;
      }

      // Another program may have left the descriptor in non-blocking mode, and reads would then
      // fail whenever no input is waiting.
      sh_unset_nodelay_mode(interactive ? fileno(stdin) : default_buffered_input);
      {
        // The text names the input source. A shell that does not read interactively uses the
        // buffered stream, an interactive one without line editing uses default_input, and the
        // remaining case is the line editor.
        std::string zero = dollar_vars[0] ? *dollar_vars[0] : shell_name;
        if (interactive == 0)
          with_input_from_buffered_stream(default_buffered_input, zero.c_str());
        else if (no_line_editing)
          with_input_from_stream(default_input, zero.c_str());
        else
          with_input_from_stdin();
      }

      if (debugging_mode && skip_startup_files == 0 && running_setuid == 0 &&
          (reading_shell_script || interactive_shell == 0))
        start_debugger();

      if (interactive_shell) {
        reset_mail_timer();
        init_mail_dates();
        vesk_initialize_history();
        // The history file is loaded on the first start only, and not when lines have already been
        // added in this session, for example by a start-up file.
        if (!shell_initialized && history_lines_this_session == 0) load_history();
        get_tty_state();
      }

      shell_initialized = 1;
      if (pretty_print_mode && interactive_shell) {
        internal_warning("pretty-printing mode ignored in interactive shells");
        pretty_print_mode = 0;
      }
      if (pretty_print_mode) exit_shell(pretty_print_loop());
      reader_loop();
      exit_shell(last_command_exit_value);
    } catch (const top_level_jump &j) {
      if (j.code == jump_exit || j.code == jump_errexit || j.code == jump_exit_builtin)
        exit_shell(last_command_exit_value);
      // The jump may have left run_startup_files before it could turn job control back on.
      set_job_control(interactive_shell);
      // The start-up files put set -e back themselves as the jump left them.
      if (exit_immediately_on_error == 0) exit_immediately_on_error = saved_errexit;
      skip_startup_files++;
      arg_index = saved_arg_index;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- initialisation

void shell_initialize() {
  if (shell_initialized == 0) {
    sh_setlinebuf(stderr);
    sh_setlinebuf(stdout);
  }
  initialize_shell_builtins();
  initialize_traps();
  initialize_signals(0);

  if (!host_name_known) {
    // gethostname need not add a terminating null when it cuts a long name, so the last byte is
    // reserved for one.
    char hostname[256];
    if (gethostname(hostname, 255) < 0) {
      current_host_name = "??host??";
    } else {
      hostname[255] = '\0';
      current_host_name = hostname;
    }
    host_name_known = true;
  }

  if (interactive_shell) get_current_user_info();
  tilde_initialize();

  int should_be_restricted = shell_is_restricted(shell_name);
  // Any one of these conditions is enough. The same value goes to the variables, the shell options
  // and the vesk options, so that the three agree on how to treat the environment.
  int no_import = privileged_mode || restricted || should_be_restricted || running_setuid;
  initialize_shell_variables(shell_environment, no_import);
  initialize_job_control(jobs_m_flag);
  initialize_vesk_input();
  initialize_flags();
  initialize_shell_options(no_import);
  initialize_veskopts(no_import);
}

// Also used for a script run with -i, where the caller sets interactive_shell, expand_aliases and
// startup_state again afterwards. Aliases are expanded here only in posix mode, and job control is
// on only when forced_interactive or jobs_m_flag asks for it.
void init_noninteractive() {
  if (enable_history_list == -1) enable_history_list = 0;
  vesk_history_reinit(0);
  interactive = 0;
  expand_aliases = posixly_correct;
  startup_state = interactive_shell = 0;
  no_line_editing = 1;
  set_job_control(forced_interactive || jobs_m_flag);
}

// Looks up the real uid once and keeps the answer until known is cleared. The strings are copied
// because a later password lookup may overwrite the returned record. A uid without an entry gets
// fixed values, so callers need no separate failure case.
void get_current_user_info() {
  if (current_user.known) return;
  struct passwd *entry = getpwuid(current_user.uid);
  if (entry) {
    current_user.user_name = entry->pw_name ? entry->pw_name : "";
    current_user.shell = (entry->pw_shell && *entry->pw_shell) ? entry->pw_shell : "/bin/sh";
    current_user.home_dir = entry->pw_dir ? entry->pw_dir : "";
  } else {
    current_user.user_name = "I have no name!";
    current_user.shell = "/bin/sh";
    current_user.home_dir = "/";
  }
  current_user.known = true;
  endpwent();
}

int bind_args(char **argv, int arg_start, int arg_end, int start_index) {
  word_list *args = nullptr;
  // Each word goes to the front of the list, which builds it backwards, and list_reverse then
  // restores the order. A null pointer in argv ends the loop early.
  for (int i = arg_start; i < arg_end && argv[i]; i++) args = make_word_list(make_word(argv[i]), args);
  args = list_reverse(args);
  if (args) {
    word_list *rest = args;
    // In vesk -c 'echo $0 $1' foo bar, foo becomes $0 and the shell's name, and bar becomes $1.
    // With foo alone, rest is null and no positional parameters are set.
    if (start_index == 0) {
      // The first word after a -c string is $0 and the name in messages.
      shell_name = args->word->word;
      dollar_vars[0] = shell_name;
      rest = args->next;
    }
    remember_args(rest, 1);
    if (debugging_mode) {
      push_args(rest);
      vesk_argv_initialized = 1;
    }
    // rest points into args, so freeing the list from its head covers both. Nothing may hold on to
    // these words after this point.
    dispose_words(args);
  } else if (start_index == 1 || start_index == 0) {
    remember_args(nullptr, 1);
  }
  return arg_start > arg_end ? arg_start : arg_end;
}

void unbind_args() {
  remember_args(nullptr, 1);
  pop_args();
}

void execute_env_file(const std::string &env_file) {
  if (env_file.empty()) return;
  // The value is expanded first, so that a setting like $HOME/.envrc names a real file. When
  // nothing is left after expansion, no file is run.
  std::string fn = expand_string_unsplit_to_string(env_file, 1);
  if (!fn.empty()) maybe_execute_file(fn, 1);
}

void start_debugger() {
  int old_errexit = exit_immediately_on_error;
  // With set -e off, a failing command in the debugger's file does not end the shell. The old
  // value is added back at the end, which also keeps a set -e made by that file.
  exit_immediately_on_error = 0;
  if (force_execute_file(debugger_start_file, 1) < 0) {
    internal_warning("cannot start debugger; debugging mode disabled");
    debugging_mode = 0;
  }
  // When the file could not be run, debugging_mode is 0 by now, and both trace modes go off with
  // it.
  error_trace_mode = function_trace_mode = debugging_mode;
  set_shellopts();
  set_veskopts();
  exit_immediately_on_error += old_errexit;
}

// Either the restricted flag or the name is enough. The directory and a login dash are ignored, so
// /bin/rvesk and -rvesk both count.
int shell_is_restricted(const std::string &name) {
  if (restricted) return 1;
  std::string temp = base_pathname(name);
  if (!temp.empty() && temp[0] == '-') temp.erase(0, 1);
  return temp == "rvesk" ? 1 : 0;
}

int maybe_make_restricted(const std::string &name) {
  std::string temp = base_pathname(name);
  if (!temp.empty() && temp[0] == '-') temp.erase(0, 1);
  if (restricted || temp == "rvesk") {
    for (const char *v : {"PATH", "SHELL", "ENV", "VESK_ENV", "HISTFILE"}) set_var_read_only(v);
    restricted++;
  }
  return restricted;
}

// Dropping privileges is all or nothing: a shell that failed to drop them
// must not go on running as if it had.
void disable_priv_mode() {
  bool failed = false;
  if (setresuid(current_user.uid, current_user.uid, current_user.uid) < 0) {
    sys_error("cannot set uid to %d: effective uid %d", static_cast<int>(current_user.uid),
              static_cast<int>(current_user.euid));
    failed = true;
  }
  if (!failed && setresgid(current_user.gid, current_user.gid, current_user.gid) < 0) {
    sys_error("cannot set gid to %d: effective gid %d", static_cast<int>(current_user.gid),
              static_cast<int>(current_user.egid));
    failed = true;
  }
  if (failed) sh_exit(EXECUTION_FAILURE);
  // The messages above print the old effective ids, so the record changes only after both calls
  // have succeeded.
  current_user.euid = current_user.uid;
  current_user.egid = current_user.gid;
}

void unset_vesk_input(int check_zero) {
  // check_zero decides whether descriptor 0 may be dropped. With 0 passed, a shell that reads its
  // commands from standard input keeps it, and a value of -1 fails both tests.
  if ((check_zero && default_buffered_input >= 0) || (check_zero == 0 && default_buffered_input > 0)) {
    // Only a forked child or a shell about to start a script over gets here:
    // the stream's memory is left alone (drop_buffered_fd).
    drop_buffered_fd(default_buffered_input);
    default_buffered_input = -1;
    vesk_input.type = st_none;
    vesk_input.location.buffered_fd = -1;
  }
}

// ---------------------------------------------------------------- -c

int run_one_command(const std::string &command) {
  // A jump out of the string becomes an exit status here, so the listed kinds do not reach the
  // start-up catcher, which would start another turn. For the three exit kinds,
  // last_command_exit_value already holds the status.
  try {
    return parse_and_execute(command, "-c", SEVAL_NOHIST | SEVAL_RESETLINE);
  } catch (const top_level_jump &j) {
    unlink_fifo_list();
    switch (j.code) {
      case jump_end_input:
        return last_command_exit_value = EX_NOTFOUND;
      case jump_discard:
        return last_command_exit_value = EXECUTION_FAILURE;
      case jump_exit:
      case jump_errexit:
      case jump_exit_builtin:
        return last_command_exit_value;
      default:
        command_error("run_one_command", CMDERR_BADJUMP, j.code);
    }
  }
}

// ---------------------------------------------------------------- exits

void exit_shell(int s) {
  // The order matters. The terminal is put back before the EXIT trap runs, so that the trap's
  // commands find it in its normal state. The trap's result replaces s, and the history is saved
  // after it. sh_exit has to be last, because it ends the process.
  std::fflush(stdout);
  std::fflush(stderr);
  if (ZK_ISSTATE(ZK_STATE_TERMPREPPED) && zk_deprep_term_function) zk_deprep_term_function();
  if (read_tty_modified()) read_tty_cleanup();
  if (signal_is_trapped(EXIT_TRAP)) s = run_exit_trap();
  unlink_all_fifos();
  if (remember_on_history) maybe_save_shell_history();
  coproc_flush();
  if (interactive_shell && login_shell && hup_on_exit) hangup_all_jobs();
  // Only the main shell ends job control; a subshell would otherwise disturb what its parent still
  // uses.
  if (subshell_environment == 0) end_job_control();
  sh_exit(s);
}

void subshell_exit(int s) {
  std::fflush(stdout);
  std::fflush(stderr);
  // The status is stored before the trap runs, so that $? has this value when the trap begins.
  // Unlike exit_shell, this path does not save history, hang up jobs or end job control.
  last_command_exit_value = s;
  if (signal_is_trapped(EXIT_TRAP)) s = run_exit_trap();
  sh_exit(s);
}

// The process ends without running static destructors: the shell's tables
// refer to each other (function bodies free through the command-tree
// caches, the SIGCHLD handler walks the job table), so tearing them down in
// an arbitrary order at exit can only do harm.  Output is flushed first; a
// sanitizer build still checks for leaks, with the tables as roots.
void sh_exit(int s) {
  // With signals blocked, no handler can run in the middle of the last flush.
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  std::fflush(nullptr);
#ifdef __SANITIZE_ADDRESS__
  __lsan_do_leak_check();
#endif
  // Only the low eight bits reach the parent: 256 becomes 0 and -1 becomes 255.
  _exit(s & 0xff);
}

void set_exit_status(int s) {
  last_command_exit_value = s;
  set_pipestatus_from_exit(s);
}

// ---------------------------------------------------------------- usage and version

namespace {
// The version text, "%s.%d(%d)-%s" of the four values above, made when the
// program is compiled (32 bytes with the terminating null at most, cut like
// snprintf would cut it).
constexpr std::array<char, 32> version_text = [] {
  // The array starts out as all zeros, and put stops after 31 characters, so the last byte is
  // never written and the text is always terminated.
  std::array<char, 32> t{};
  std::size_t n = 0;
  auto put = [&](std::string_view s) {
    for (char c : s)
      if (n + 1 < t.size()) t[n++] = c;
  };
  auto number = [&](int v) {
    char digits[12] = {};
    int k = 0;
    // Testing at the end of the loop makes 0 produce one digit. The digits come out last one
    // first, so 120 is stored as 0, 2, 1 and then emitted from the back. Twelve bytes are enough
    // for the ten digits of the largest int.
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (k > 0) put(std::string_view(&digits[--k], 1));
  };
  put(dist_version);
  put(".");
  number(patch_level);
  put("(");
  number(build_version);
  put(")-");
  put(release_status);
  return t;
}();
static_assert(patch_level >= 0 && build_version >= 0, "the version numbers are not negative");
// The expected text has to be changed along with the version values, or the build stops here.
static_assert(std::string_view(version_text.data()) == "5.2.0(1)-release");
}  // namespace

const char *shell_version_string() { return version_text.data(); }

void show_shell_version(int extended) {
  std::printf("YEB vesk, version %s (%s)\n", shell_version_string(), VESK_MACHTYPE);
  if (extended) {
    std::printf("Copyright (C) 2026 the vesk authors.\n");
    std::printf("License: GPLv3+ <https://www.gnu.org/licenses/gpl-3.0.html>\n");
    std::printf("\nThis is free software; you are free to change and redistribute it.\n");
    std::printf("There is NO WARRANTY, to the extent permitted by law.\n");
  }
}

void show_shell_usage(FILE *fp, int extended) {
  const char *name = shell_name.c_str();
  if (extended) std::fprintf(fp, "YEB vesk, version %s-(%s)\n", shell_version_string(), VESK_MACHTYPE);
  std::fprintf(fp, "Usage:\t%s [YEB long option] [option] ...\n\t%s [YEB long option] [option] script-file ...\n",
               name, name);
  std::fputs("YEB long options:\n", fp);
  for (int i = 0; long_args[i].name; i++) std::fprintf(fp, "\t--%s\n", long_args[i].name);

  std::fputs("Shell options:\n", fp);
  std::fputs("\t-ilrsD or -c command or -O shopt_option\t\t(invocation only)\n", fp);

  initialize_shell_builtins();  // option errors come before start-up indexes the table
  if (shell_builtin *b = builtin_address_internal("set", 1); b && b->short_doc) {
    std::string set_opts = b->short_doc;
    // Cuts the option letters out of the help line of set. From "set [-abc] [-o name]", s moves
    // past the first bracket and the dash, t finds the bracket that closes the group, and abc is
    // printed. Without an opening bracket the text is taken from the start, and without a closing
    // one it runs to the end.
    std::size_t s = set_opts.find('[');
    s = (s == std::string::npos) ? 0 : s + 1;
    while (s < set_opts.size() && set_opts[s] == '-') s++;
    std::size_t t = set_opts.find(']', s);
    std::fprintf(fp, "\t-%s or -o option\n", set_opts.substr(s, t == std::string::npos ? t : t - s).c_str());
  }

  if (extended) {
    std::fprintf(fp, "Type `%s -c \"help set\"' for more information about shell options.\n", name);
    std::fprintf(fp, "Type `%s -c help' for more information about shell builtin commands.\n", name);
    std::fputs("Use the `veskbug' command to report bugs.\n", fp);
    std::fputs("\n", fp);
    std::fputs("vesk home page: <https://vesk.invalid/>\n", fp);
    std::fputs("General help using YEB software: <https://yeb.invalid/gethelp/>\n", fp);
  }
}
