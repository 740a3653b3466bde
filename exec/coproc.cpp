// Coprocesses and the `time` keyword.
#include "exec/coproc.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/error.h"
#include "core/general.h"
#include "core/jump.h"
#include "core/locale.h"
#include "core/print_cmd.h"
#include "core/shell.h"
#include "core/support/timeval.h"
#include "exec/compound.h"
#include "exec/execute_cmd.h"
#include "exec/jobs.h"
#include "exec/trap.h"
#include "expand/arrayfunc.h"
#include "expand/comsub.h"
#include "expand/subst.h"
#include "expand/variables.h"

// Starts a command as a coprocess, keeps the shell's one record of it, and times pipelines.
// execute_coproc makes two pipes, forks, and fills sh_coproc with the pid and the shell's two pipe
// ends, which coproc_setvars publishes as shell variables. The end of the child arrives in two
// steps: coproc_pidchk only marks the record dead, and coproc_reap later unsets the variables,
// closes the pipes and clears the record. time_command samples clocks and resource usage around
// execute_command_internal, and format_times turns the differences into the report by way of
// mkfmt.
coproc sh_coproc;

// Forgets the record without closing anything: a caller that still owns open descriptors has to
// call coproc_close first, as coproc_dispose does.
void coproc_init(coproc *cp) {
  cp->name.clear();
  cp->pid = -1;
  cp->read_fd = cp->write_fd = -1;
  cp->saved_read_fd = cp->saved_write_fd = -1;
  cp->flags = cp->exit_status = cp->lock = 0;
}

coproc *coproc_alloc(const std::string &name, int pid) {
  coproc *cp = &sh_coproc;
  coproc_init(cp);
  cp->lock = 2;
  cp->pid = pid;
  cp->name = name;
  cp->lock = 0;
  return cp;
}

void coproc_close(coproc *cp) {
  // A closed end is -1, so an end that coproc_fdchk has given up is skipped here, and a second
  // call cannot close a number the system has since handed out again.
  if (cp->read_fd >= 0) close(cp->read_fd);
  if (cp->write_fd >= 0) close(cp->write_fd);
  // Every pipeline child gets here, mostly with nothing open: a record that
  // is clear already is left unwritten.
  if (cp->read_fd != -1 || cp->write_fd != -1 || cp->saved_read_fd != -1 || cp->saved_write_fd != -1)
    cp->read_fd = cp->write_fd = cp->saved_read_fd = cp->saved_write_fd = -1;
}

void coproc_closeall() { coproc_close(&sh_coproc); }

// Publishes the record: element 0 of the array is the end the shell reads, element 1 the end it
// writes, and NAME_PID the process id. With read_fd 63, write_fd 60 and name CP, CP[0] is 63 and
// CP[1] is 60. An empty or illegal name leaves the variables alone.
void coproc_setvars(coproc *cp) {
  if (cp->name.empty() || !legal_identifier(cp->name)) return;
  shell_variable *v = find_variable(cp->name);
  if (v == nullptr) {
    // The name may be a nameref whose target does not exist yet. The record then takes the
    // target's name, so that the bindings below and the later unsetting reach the same variable.
    shell_variable *ref = find_variable_nameref_for_create(cp->name, 1);
    if (ref == &nameref_invalid_value) return;
    if (ref && nameref_p(ref)) {
      if (const std::string *target = value_cell(ref)) cp->name = *target;
      v = make_new_array_variable(cp->name);
    }
  }
  // A variable that cannot be assigned ends the publishing, with a message only for the readonly
  // case; the coprocess itself keeps running.
  if (v && (readonly_p(v) || noassign_p(v))) {
    if (readonly_p(v)) err_readonly(cp->name.c_str());
    return;
  }
  if (v == nullptr)
    v = make_new_array_variable(cp->name);
  else if (!array_p(v))
    v = convert_var_to_array(v);
  if (v == nullptr) return;
  bind_array_variable(cp->name, 0, std::string_view(std::to_string(cp->read_fd)), 0);
  bind_array_variable(cp->name, 1, std::string_view(std::to_string(cp->write_fd)), 0);
  bind_variable(cp->name + "_PID", std::string_view(std::to_string(cp->pid)), 0);
}

void coproc_unsetvars(coproc *cp) {
  if (cp->name.empty()) return;
  unbind_variable_noref(cp->name + "_PID");
  check_unbind_variable(cp->name);
}

static void coproc_dispose(coproc *cp) {
  // SIGCHLD stays blocked while the record is taken apart, so coproc_pidchk cannot mark it
  // halfway. The variables and descriptors go before coproc_init, which wipes the name and numbers
  // they are found by.
  sigchld_block block;
  cp->lock = 3;
  coproc_unsetvars(cp);
  coproc_close(cp);
  coproc_init(cp);
  cp->lock = 0;
}

void coproc_pidchk(int pid, int status) {
  // The pid > 0 test keeps an idle record, whose pid is -1, from matching. Only integers are
  // written here; unsetting variables and closing pipes wait for coproc_reap.
  if (sh_coproc.pid == pid && pid > 0) {
    sh_coproc.exit_status = status;
    sh_coproc.flags |= COPROC_DEAD;
    sh_coproc.flags &= ~COPROC_RUNNING;
  }
}

void coproc_reap() {
  if (sh_coproc.flags & COPROC_DEAD) coproc_dispose(&sh_coproc);
}

void coproc_flush() { coproc_dispose(&sh_coproc); }

// Forgets an end without closing it, since the caller is about to do that or to reuse the number.
// The variables are bound again, so the element for that end then reads -1.
void coproc_fdchk(int fd) {
  bool changed = false;
  if (fd >= 0 && sh_coproc.read_fd == fd) {
    sh_coproc.read_fd = -1;
    changed = true;
  }
  if (fd >= 0 && sh_coproc.write_fd == fd) {
    sh_coproc.write_fd = -1;
    changed = true;
  }
  if (changed) coproc_setvars(&sh_coproc);
}

int execute_coproc(command_node *command, int pipe_in, int pipe_out, fd_bitmap *fds_to_close) {
  bool invert = command->flags & CMD_INVERT_RETURN;
  coproc_command *cc = command->value.Coproc;

  // Warns only when the earlier coprocess still has a pid and at least one open end; a record
  // whose two ends are gone is replaced silently.
  if (sh_coproc.pid != -1 && (sh_coproc.read_fd >= 0 || sh_coproc.write_fd >= 0))
    internal_warning("execute_coproc: coproc [%d:%s] still exists", sh_coproc.pid, sh_coproc.name.c_str());
  coproc_init(&sh_coproc);

  std::string name = expand_string_unsplit_to_string(cc->name, 0);
  if (!legal_identifier(name)) {
    internal_error("`%s': not a valid identifier", name.c_str());
    return invert ? EXECUTION_SUCCESS : EXECUTION_FAILURE;
  }
  cc->name = name;

  command_string_index = 0;
  std::string text = make_command_string(command);

  int rpipe[2], wpipe[2];
  if (sh_openpipe(rpipe) < 0) {
    sys_error("cannot make pipe for coprocess");
    return EXECUTION_FAILURE;
  }
  if (sh_openpipe(wpipe) < 0) {
    sys_error("cannot make pipe for coprocess");
    close(rpipe[0]);
    close(rpipe[1]);
    return EXECUTION_FAILURE;
  }

  pid_t pid;
  {
    // SIGCHLD is held back from before the fork until the record is filled. A child that exits at
    // once would otherwise be reported while the record has no matching pid, and its death would
    // be missed.
    sigchld_block block;
    pid = make_child(text, FORK_ASYNC);
    if (pid == 0) {
      // The child drops the shell's ends. If it kept wpipe[1], the write end of its own input, it
      // would not see end of file when the shell closes its copy.
      close(rpipe[0]);
      close(wpipe[1]);
      sigset_t none;
      sigemptyset(&none);
      // The child inherited the blocked mask, and it leaves through exit, so the destructor of
      // block does not run here; the mask is emptied by hand before the command starts.
      sigprocmask(SIG_SETMASK, &none, nullptr);
      int status = execute_in_subshell(command, 1, wpipe[0], rpipe[1], fds_to_close);
      flush_std_streams();
      std::exit(status);
    }
    // The parent drops the child's ends for the same reason: holding rpipe[1] would keep the
    // shell's reads from reaching end of file after the coprocess ends.
    close(rpipe[1]);
    close(wpipe[0]);
    coproc *cp = coproc_alloc(name, pid);
    cp->read_fd = rpipe[0];
    cp->write_fd = wpipe[1];
    cp->flags |= COPROC_RUNNING;
    // Close-on-exec keeps programs the shell starts later from inheriting these ends and holding
    // the pipes open.
    sh_setclexec(cp->read_fd);
    sh_setclexec(cp->write_fd);
    coproc_setvars(cp);
  }
  if (pipe_in >= 0) close(pipe_in);
  if (pipe_out >= 0) close(pipe_out);
  unlink_fifo_list();
  stop_pipeline(1, nullptr);
  if (interactive) describe_pid(pid);
  run_pending_traps();
  // Starting the coprocess counts as success whatever the command does later, so `!' turns this
  // into failure.
  return invert ? EXECUTION_FAILURE : EXECUTION_SUCCESS;
}

// ---------------------------------------------------------------- time

int mkfmt(std::string &buf, int prec, int lng, long sec, int sec_fraction) {
  static const int precs[] = {0, 100, 10, 1};
  if (lng) {
    buf += std::to_string(sec / 60);
    buf += 'm';
    sec %= 60;
  }
  std::size_t before = buf.size();
  buf += std::to_string(sec);
  if (prec > 0) {
    buf += static_cast<char>(locale_decpoint());
    // sec_fraction is in thousandths and each divisor picks one digit: 234 with prec 2 gives
    // 234/100 = 2, then 23 % 10 = 3. The table ends at three decimals, the limit format_times puts
    // on prec.
    for (int a = 1; a <= prec; a++) buf += static_cast<char>('0' + (sec_fraction / precs[a]) % 10);
  }
  if (lng) buf += 's';
  return static_cast<int>(buf.size() - before);
}

namespace {

struct times_taken {
  long rs;
  int rsf;
  long us;
  int usf;
  long ss;
  int ssf;
  int cpu;
};

// The report of fmt, or nothing after an invalid escape.
std::optional<std::string> format_times(const std::string &fmt, const times_taken &t) {
  // Each % takes an optional digit, an optional l and a letter, in that order; "%2lU" is user time
  // with two decimals and minutes. A lone % at the end is copied, while a format that stops after
  // the digit or the l is an error and yields no report.
  std::string out;
  for (std::size_t i = 0; i < fmt.size(); i++) {
    if (fmt[i] != '%') {
      out += fmt[i];
      continue;
    }
    if (i + 1 >= fmt.size()) {
      out += '%';
      break;
    }
    char c = fmt[++i];
    if (c == '%') {
      out += '%';
      continue;
    }
    if (c == 'P') {
      // t.cpu holds hundredths of a percent: 1234 splits into 12 and 34, and 34 * 10 = 340
      // thousandths prints as 12.34.
      mkfmt(out, 2, 0, t.cpu / 100, (t.cpu % 100) * 10);
      continue;
    }
    int prec = 3;
    bool lng = false;
    if (c >= '0' && c <= '9') {
      prec = c - '0';
      if (prec > 3) prec = 3;
      if (i + 1 >= fmt.size()) {
        internal_error("TIMEFORMAT: `%c': invalid format character", c);
        return std::nullopt;
      }
      c = fmt[++i];
    }
    if (c == 'l') {
      lng = true;
      if (i + 1 >= fmt.size()) {
        internal_error("TIMEFORMAT: `%c': invalid format character", c);
        return std::nullopt;
      }
      c = fmt[++i];
    }
    if (c == 'R' || c == 'E')
      mkfmt(out, prec, lng, t.rs, t.rsf);
    else if (c == 'U')
      mkfmt(out, prec, lng, t.us, t.usf);
    else if (c == 'S')
      mkfmt(out, prec, lng, t.ss, t.ssf);
    else {
      internal_error("TIMEFORMAT: `%c': invalid format character", c);
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

int time_command(command_node *command, int pipe_in, int pipe_out, fd_bitmap *fds_to_close) {
  struct timeval before, after;
  struct rusage selfb, selfa, kidsb, kidsa;
  gettimeofday(&before, nullptr);
  getrusage(RUSAGE_SELF, &selfb);
  getrusage(RUSAGE_CHILDREN, &kidsb);
  int old_subshell = subshell_environment;

  bool empty = command->type == cm_simple && command->value.Simple->words == nullptr &&
               command->value.Simple->redirects == nullptr;
  // A bare `time' in POSIX mode reports on the whole shell: the start becomes the shell's own
  // start and the usage counters start from zero.
  if (posixly_correct && empty) {
    before = shellstart;
    selfb.ru_utime = selfb.ru_stime = kidsb.ru_utime = kidsb.ru_stime = timeval{0, 0};
  }

  int old_flags = command->flags;
  // Without clearing the time flags, execute_command_internal would send the node straight back
  // here. The saved flags are put back afterwards because the node may run again.
  command->flags &= ~(CMD_TIME_PIPELINE | CMD_TIME_POSIX);
  int status = 0;
  std::optional<top_level_jump> pending;
  try {
    status = execute_command_internal(command, 0, pipe_in, pipe_out, fds_to_close);
  } catch (const top_level_jump &j) {
    pending = j;
  }
  command->flags = old_flags;
  // A changed subshell_environment means the jump surfaced in a child forked by the command. It
  // leaves at once, so that only the process that started the timing prints a report.
  if (pending && subshell_environment && subshell_environment != old_subshell) throw *pending;

  gettimeofday(&after, nullptr);
  getrusage(RUSAGE_SELF, &selfa);
  getrusage(RUSAGE_CHILDREN, &kidsa);

  struct timeval real, user, sys, t1, t2;
  difftimeval(&real, &before, &after);
  difftimeval(&t1, &selfb.ru_utime, &selfa.ru_utime);
  difftimeval(&t2, &kidsb.ru_utime, &kidsa.ru_utime);
  addtimeval(&user, &t1, &t2);
  difftimeval(&t1, &selfb.ru_stime, &selfa.ru_stime);
  difftimeval(&t2, &kidsb.ru_stime, &kidsa.ru_stime);
  addtimeval(&sys, &t1, &t2);
  times_taken t;
  timeval_to_secs(&real, &t.rs, &t.rsf);
  timeval_to_secs(&user, &t.us, &t.usf);
  timeval_to_secs(&sys, &t.ss, &t.ssf);
  t.cpu = timeval_to_cpu(&real, &user, &sys);

  std::string fmt;
  // The POSIX flag of the keyword outranks TIMEFORMAT, which outranks the two built-in formats. An
  // empty TIMEFORMAT prints nothing, not even the newline.
  if (old_flags & CMD_TIME_POSIX) {
    fmt = "real %2R\nuser %2U\nsys %2S";
  } else if (const std::string *tf = get_string_value("TIMEFORMAT")) {
    fmt = *tf;
  } else if (posixly_correct && empty) {
    fmt = "user\t%2lU\nsys\t%2lS";
  } else {
    fmt = "\nreal\t%3lR\nuser\t%3lU\nsys\t%3lS";
  }
  if (!fmt.empty()) {
    if (std::optional<std::string> report = format_times(fmt, t)) {
      std::fprintf(stderr, "%s\n", report->c_str());
      std::fflush(stderr);
    }
  }
  // A jump out of the command was held back so its times could be printed; it goes on now, in
  // place of a return.
  if (pending) throw *pending;
  return status;
}
