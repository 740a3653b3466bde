// Running programs from the file system.
#include "exec/run_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/set.h"
#include "builtins/shopt.h"
#include "core/alias.h"
#include "core/bufstream.h"
#include "core/copy_cmd.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/lexer.h"
#include "core/make_cmd.h"
#include "core/shell.h"
#include "core/support/zread.h"
#include "core/unwind_prot.h"
#include "editing/histpolicy.h"
#include "exec/compound.h"
#include "exec/coproc.h"
#include "exec/findcmd.h"
#include "exec/jobs.h"
#include "exec/redir.h"
#include "exec/run_builtin.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/comsub.h"
#include "expand/env.h"
#include "expand/specialvars.h"
#include "expand/variables.h"

// Runs external programs, either through make_exec_child for plain commands or through an ordinary
// fork. start_pipeline_program takes only the first route and returns 0 when a command does not
// qualify; execute_disk_command tries it and otherwise forks, or stays in the current process when
// no fork is wanted, and goes on in disk_command_child. That sets up signals, pipes and
// redirections and then calls shell_execve. When execve reports ENOEXEC and the file is neither
// empty nor binary, shell_execve resets the shell's state, leaves the script's arguments and
// environment in these three variables and throws subshell_top_level_jump.
int subshell_argc = 0;
strvec subshell_argv;
strvec subshell_envp;

namespace {

constexpr int sample_len = 128;

strvec argv_of(word_list *words) {
  strvec v;
  for (word_list *l = words; l; l = l->next) v.push_back(l->word->word);
  return v;
}

// The child's part of a disk command; never returns.
[[noreturn]] void disk_command_child(word_list *words, redirection *redirects,
                                     const std::optional<std::string> &command,
                                     const std::string &pathname, int pipe_in, int pipe_out,
                                     int async, fd_bitmap *fds_to_close, int cmdflags) {
  int status;
  try {
    reset_terminating_signals();
    restore_original_signals();
    subshell_environment &= ~SUBSHELL_IGNTRAP;
    if (async) {
      // The default stdin is installed only when nothing else supplies descriptor 0: with `prog <
      // file &` stdin_redirects is not 0, so the file is kept.
      if ((cmdflags & CMD_STDIN_REDIR) && pipe_in == -1 && stdin_redirects(redirects) == 0)
        async_redirect_stdin();
      setup_async_signals();
    }
    close_fd_bitmap(fds_to_close);
    // Pipes go in before the redirections, so that in `a 2>&1 | b` descriptor 1 is already the
    // pipe when 2 is copied from it, and an explicit `>file` overrides the pipe.
    do_piping(pipe_in, pipe_out);

    int old_interactive = interactive;
    // Cleared only while the redirections are performed; shell_execve tests interactive again if
    // it has to start the file as a script.
    if (async) interactive = 0;
    subshell_environment |= SUBSHELL_FORK;
    // No RX_UNDOABLE: this process never returns to the command that started it, so nothing has to
    // be put back.
    if (redirects && do_redirections(redirects, RX_ACTIVE) != 0) {
      unlink_fifo_list();
      exec_child_exit(EXECUTION_FAILURE);
    }
    interactive = old_interactive;

    // A failed lookup is dealt with only now, after the redirections, so that `nosuch 2>/dev/null`
    // hides the message too.
    if (!command) {
      shell_variable *hookf = find_function("command_not_found_handle");
      if (!hookf) {
        internal_error("%s: command not found", printable_filename(pathname, 0).c_str());
        exec_child_exit(EX_NOTFOUND);
      }
      without_job_control();
      set_sigchld_handler();
      // The whole original command follows the function's name: for `foo a` the list is
      // command_not_found_handle, foo, a, so the function gets foo as its first argument.
      word_list *wl = make_word_list(make_word("command_not_found_handle"), copy_word_list(words));
      status = execute_shell_function(hookf, wl);
    } else {
      status = shell_execve(*command, argv_of(words), export_env);
    }
  } catch (const top_level_jump &j) {
    status = exec_child_jump_status(j.code);
  } catch (const return_catch_jump &) {
    status = return_catch_value;
  }
  exec_child_exit(status);
}

}  // namespace

namespace {

// A word that expands to itself: letters, digits and a few punctuation
// characters that no expansion, quoting or splitting looks at.
bool literal_word(const word_desc *w) {
  // Built at compile time and indexed by unsigned char. Bytes above 127 stay false, so a name with
  // such bytes takes the general route, as does anything with `$`, `*`, `~`, `=` or a quote.
  static constexpr auto allowed = [] {
    std::array<bool, 256> t{};
    for (int c = 'a'; c <= 'z'; c++) t[static_cast<std::size_t>(c)] = true;
    for (int c = 'A'; c <= 'Z'; c++) t[static_cast<std::size_t>(c)] = true;
    for (int c = '0'; c <= '9'; c++) t[static_cast<std::size_t>(c)] = true;
    for (char c : std::string_view("/._-+,:%@")) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  if (!w || w->word.empty() || (w->flags & W_ASSIGNMENT)) return false;
  for (unsigned char c : w->word)
    if (!allowed[c]) return false;
  return true;
}

// The redirection as make_exec_child makes it, when it is a plain `<', `>'
// or `>>' of descriptor 0, 1 or 2 to a literal file name that the child's
// do_redirections would open as it is.
bool plain_file_redirect(const redirection *r, exec_file_redirect *out) {
  if (r->rflags & REDIR_VARASSIGN) return false;
  int ri = r->instruction;
  if (ri != r_output_direction && ri != r_appending_to && ri != r_input_direction) return false;
  // Under noclobber a plain `>` may have to be refused because of an existing file, which is left
  // to do_redirections; `>>` and `<` do not overwrite and stay eligible.
  if (ri == r_output_direction && noclobber) return false;
  if (restricted && ri != r_input_direction) return false;
  int fd = r->redirector.dest;
  if (fd < 0 || fd > 2 || fd_is_vesk_input(fd)) return false;
  const word_desc *target = r->redirectee.filename;
  if (!literal_word(target)) return false;
  const std::string &name = target->word;
  // Network names the redirection code opens itself.
  if (name.compare(0, 9, "/dev/tcp/") == 0 || name.compare(0, 9, "/dev/udp/") == 0) return false;
  out->file = name;
  out->flags = r->flags;
  out->fd = fd;
  out->output = ri != r_input_direction;
  return true;
}

// All of a command's redirections as make_exec_child makes them, or false.
bool plain_file_redirects(const redirection *list, exec_child_extras *extras) {
  for (const redirection *r = list; r; r = r->next) {
    exec_file_redirect fr;
    // Records before the refused one are already in extras by then, so a caller must drop extras
    // after false. An empty list gives true and adds nothing.
    if (!plain_file_redirect(r, &fr)) return false;
    extras->redirects.push_back(std::move(fr));
  }
  return true;
}

}  // namespace

// A 0 from one of the checks means that nothing was started and the pipe ends are still open.
// export_env is used as it stands, so it must be current before the call.
pid_t start_pipeline_program(simple_command *simple, int cmdflags,
                             const std::string &command_line, int pipe_in, int pipe_out,
                             fd_bitmap *fds_to_close) {
  if (cmdflags & (CMD_INHIBIT_EXPANSION | CMD_NO_FUNCTIONS | CMD_COMMAND_BUILTIN | CMD_STDPATH))
    return 0;
  if (echo_command_at_execute || restricted || interrupt_state || terminating_signal) return 0;
  if (!simple->words) return 0;
  for (word_list *l = simple->words; l; l = l->next)
    if (!literal_word(l->word)) return 0;

  const std::string &name = simple->words->word->word;
  // Functions and builtins take precedence over files, so a name that is either one must not be
  // looked up as a program here.
  if (find_function(name) || find_shell_builtin(name)) return 0;

  exec_child_extras extras;
  if (!plain_file_redirects(simple->redirects, &extras)) return 0;
  // The child closes the coprocess descriptors after the pipe ends are in
  // place; one of them below 3 would make that order matter.
  for (int fd : {sh_coproc.read_fd, sh_coproc.write_fd}) {
    if (fd < 0) continue;
    if (fd <= 2) return 0;
    extras.close_fds.push_back(fd);
  }

  std::optional<std::string> command = search_for_command_quietly(name);
  if (!command) return 0;
  // `_` goes to the child as an extra string, where execute_disk_command calls
  // put_command_name_into_env instead.
  extras.underscore = "_=" + *command;
  return make_exec_child(command_line, *command, argv_of(simple->words), export_env, pipe_in,
                         pipe_out, fds_to_close, extras);
}

int execute_disk_command(word_list *words, redirection *redirects, std::string command_line,
                         int pipe_in, int pipe_out, int async, fd_bitmap *fds_to_close,
                         int cmdflags) {
  // With a pipe on either side the command is forked even if CMD_NO_FORK is set.
  bool nofork = (cmdflags & CMD_NO_FORK) && pipe_in == -1 && pipe_out == -1;
  std::string pathname = words && words->word ? words->word->word : std::string();

  if (restricted && pathname.find('/') != std::string::npos) {
    internal_error("%s: restricted: cannot specify `/' in command names", pathname.c_str());
    last_command_exit_value = EXECUTION_FAILURE;
    // Without a fork this process exists only to become the program, so it exits; otherwise the
    // shell closes its pipe ends and carries on.
    if (nofork) exec_child_exit(EXECUTION_FAILURE);
    close_pipes(pipe_in, pipe_out);
    return EXECUTION_FAILURE;
  }

  int sflags = CMDSRCH_HASH | ((cmdflags & CMD_STDPATH) ? CMDSRCH_STDPATH : 0);
  // Searched before any fork, so that what the search records stays in this shell. A miss does not
  // stop the command: the child still performs the redirections, then calls
  // command_not_found_handle or reports the error.
  std::optional<std::string> command = search_for_command(pathname, sflags);
  QUIT();

  if (command) {
    // The program replaces this shell, so the level is lowered again; this has to come before the
    // export environment is built from it.
    if (nofork && !(subshell_environment & SUBSHELL_PIPE)) adjust_shell_level(-1);
    maybe_make_export_env();
    put_command_name_into_env(*command);
  }

  if (!nofork) {
    // Output still buffered at the fork would be copied into the child and could be written twice.
    flush_std_streams();
    exec_child_extras extras;
    // Asynchronous commands are left out because their signal and stdin setup is done in
    // disk_command_child.
    if (command && !async && plain_file_redirects(redirects, &extras)) {
      pid_t pid = make_exec_child(command_line, *command, argv_of(words), export_env, pipe_in,
                                  pipe_out, fds_to_close, extras);
      // Any other result falls through to the ordinary fork below, which performs the redirections
      // from the original list, not from extras.
      if (pid > 0) {
        QUIT();
        // The parent must drop its pipe ends, or a reader would not see end of file while the
        // shell holds the write end. The success returned next only says that the command was
        // started.
        close_pipes(pipe_in, pipe_out);
        return EXECUTION_SUCCESS;
      }
    }
    pid_t pid = make_child(std::move(command_line), async ? FORK_ASYNC : 0);
    if (pid != 0) {
      QUIT();
      close_pipes(pipe_in, pipe_out);
      return EXECUTION_SUCCESS;
    }
  }
  // Reached in the forked child, where pid is 0, or in the shell itself when nofork is set.
  disk_command_child(words, redirects, command, pathname, pipe_in, pipe_out, async, fds_to_close,
                     cmdflags);
}

namespace {

// The interpreter named on a "#!" line, for the bad-interpreter message.
std::string interpreter_name(const char *sample, int len) {
  // Starts after the "#!". For "#! /bin/sh -x" the blank at 2 is skipped, the name starts at 3 and
  // ends at the next blank, giving "/bin/sh".
  int i = 2;
  while (i < len && (sample[i] == ' ' || sample[i] == '\t')) i++;
  int start = i;
  while (i < len && sample[i] != ' ' && sample[i] != '\t' && sample[i] != '\n' &&
         sample[i] != '\0')
    i++;
  std::string name(sample + start, static_cast<std::size_t>(i - start));
  // A script with CRLF line ends names an interpreter ending in a carriage return; it is shown as
  // "^M" because the raw byte would be invisible in the message.
  if (!name.empty() && name.back() == '\r') {
    name.pop_back();
    name += "^M";
  }
  return name;
}

// Reads the first bytes of path; -1 when it cannot be opened or read.
int read_sample(const std::string &path, char *sample) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // At most sample_len bytes, without a terminating null; 0 means an empty file.
  ssize_t n = read(fd, sample, sample_len);
  close(fd);
  return static_cast<int>(n);
}

// The pointers borrow the strings of v, so v must outlive the result and stay unchanged. The null
// at the end is what execve needs to find the end of the array.
std::vector<char *> c_vector(const strvec &v) {
  std::vector<char *> out;
  out.reserve(v.size() + 1);
  for (const auto &s : v) out.push_back(const_cast<char *>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

// Returns only when the program could not be run, or with success for an empty file. A script
// leaves by the throw at the end, so callers must let that exception through.
int shell_execve(const std::string &path, const strvec &argv, const strvec &envp) {
  zsync_for_fork();
  {
    auto args = c_vector(argv);
    auto env = c_vector(envp);
    execve(path.c_str(), args.data(), env.data());
  }
  // Kept because the checks below can overwrite errno; it is put back before the calls that report
  // it.
  int i = errno;
  CHECK_TERMSIG();

  if (i != ENOEXEC) {
    last_command_exit_value = i == ENOENT ? EX_NOTFOUND : EX_NOEXEC;
    // Tested first, so that a directory is reported as one instead of with the error execve gave.
    if (is_directory(path)) {
      internal_error("%s: %s", path.c_str(), std::strerror(EISDIR));
    } else if (!executable_file(path) || i == E2BIG || i == ENOMEM) {
      errno = i;
      file_error(path.c_str());
    } else if (i == ENOENT) {
      internal_error("%s: cannot execute: required file not found", path.c_str());
    } else {
      char sample[sample_len + 1];
      int n = read_sample(path, sample);
      if (n >= 3 && sample[0] == '#' && sample[1] == '!') {
        sample[n - 1] = '\0';
        std::string interp = interpreter_name(sample, n - 1);
        errno = i;
        sys_error("%s: %s: bad interpreter", path.c_str(), interp.c_str());
        return EX_NOEXEC;
      }
      errno = i;
      file_error(path.c_str());
    }
    return last_command_exit_value;
  }

  char sample[sample_len + 1];
  int n = read_sample(path, sample);
  // An empty file is a script with no commands, so it succeeds without restarting the shell.
  if (n == 0) return EXECUTION_SUCCESS;
  if (n > 0 && check_binary_file(sample, n)) {
    internal_error("%s: cannot execute binary file: %s", path.c_str(), std::strerror(i));
    errno = i;
    return EX_NOEXEC;
  }

  // Run the file as a script in this child: start the shell over.
  reset_parser();
  delete_all_aliases();
  history_lines_this_session = 0;
  without_job_control();
  set_sigchld_handler();
  init_job_stats();
  reset_shell_flags();
  reset_shell_options();
  reset_shopt_options();
  if (shell_variables && (shell_variables->flags & VC_BLTNENV)) pop_scope(0);
  clear_unwind_protect_list(0);
  parse_and_execute_level = 0;
  variable_context = 0;
  // The calls that would lower these counters are abandoned by the restart, so they are set to
  // zero directly.
  evalnest = sourcenest = funcnest = return_catch_flag = executing_list = 0;
  if (!interactive) unset_vesk_input(1);
  set_sigint_handler();

  strvec args;
  std::string name = shell_name;
  // A leading `-` marks a login shell by convention; it is removed so that the script's shell is
  // not taken for one.
  if (!name.empty() && name[0] == '-') name.erase(0, 1);
  args.push_back(name);
  args.push_back(path);
  // argv[0] is dropped in favour of the full path: running /tmp/foo as {"foo", "a"} gives {shell
  // name, "/tmp/foo", "a"}.
  for (std::size_t k = 1; k < argv.size(); k++) args.push_back(argv[k]);
  if (restricted) change_flag('r', FLAG_OFF);

  subshell_argc = static_cast<int>(args.size());
  subshell_argv = std::move(args);
  subshell_envp = envp;
  unbind_args();
  clear_fifo_list();
  // Must be raised before the throw, which unwinds through frames whose saved state belongs to the
  // shell that was just reset.
  exec_frames_abandoned++;
  throw subshell_top_level_jump{};
}
