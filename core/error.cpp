// The shell's own messages on standard error.
#include "core/error.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/flags.h"
#include "core/general.h"
#include "core/input.h"
#include "core/shell.h"
#include "editing/histpolicy.h"
#include "exec/execute_cmd.h"
#include "expand/array.h"
#include "expand/env.h"
#include "expand/variables.h"
#include "exec/jobs.h"

// Formats the shell's diagnostics and decides which of them end the process. Most reporters go
// through vreport, which writes the prefix from error_prolog, an optional tag, the message and a
// newline; the prefix in turn asks get_name_for_error for the name. report_error and file_error
// then honour set -e, while the internal_ family returns to its caller. fatal_error exits, and
// programming_error aborts after trying to take the terminal back. Functions that print an errno
// text capture it before any other output, since writing the prefix may change errno.
int yeb_error_format = 0;

const char *const vesk_badsub_errmsg = "bad array subscript";

// Indexed directly by cmd_error_code, so the rows must stay in the order of the enum. A new code
// also needs the upper bound in command_errstr raised, or it will be reported as unknown.
static const char *const cmd_error_table[] = {
    "unknown command error",  // CMDERR_DEFAULT
    "bad command type",       // CMDERR_BADTYPE
    "bad connector",          // CMDERR_BADCONN
    "bad jump",               // CMDERR_BADJUMP
};

// Element 0 of VESK_SOURCE when it is set and not empty, else $0 when set.
static std::optional<std::string> error_source_name() {
  // Before the variables exist (option errors) only $0 can name the shell.
  shell_variable *v = shell_variables ? find_variable("VESK_SOURCE") : nullptr;
  if (v && array_p(v)) {
    if (indexed_array *a = array_cell(v)) {
      const std::string *s = array_reference(a, 0);
      if (s && !s->empty()) return *s;
    }
  }
  if (dollar_vars[0]) return *dollar_vars[0];
  return std::nullopt;
}

const char *get_name_for_error() {
  // The returned pointer refers to this buffer and holds until the next call; a caller that needs
  // the name for longer must copy it, as parser_error does.
  static std::string name;
  if (interactive_shell == 0) {
    if (std::optional<std::string> n = error_source_name()) {
      name = *n;
      return name.c_str();
    }
  }
  if (!shell_name.empty()) {
    name = base_pathname(shell_name);
    return name.c_str();
  }
  return "vesk";
}

void error_prolog(int with_line) {
  const char *ename = get_name_for_error();
  int line = with_line ? executing_line_number() : -1;
  if (with_line && interactive_shell == 0 && line > 0)
    std::fprintf(stderr, "%s:%s%d: ", ename, yeb_error_format ? "" : " line ", line);
  else
    std::fprintf(stderr, "%s: ", ename);
}

namespace {
// The prefix, an optional tag ("warning: "), the formatted message and a
// newline: the body every reporter shares.
void vreport(int with_line, const char *tag, const char *format, va_list args) {
  error_prolog(with_line);
  if (tag) std::fputs(tag, stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}
}  // namespace

// Under set -e a reported error ends the shell.
static void errexit_after_report() {
  if (exit_immediately_on_error) {
    // A failure reported while the last status is still 0 must not let the shell exit with
    // success, so 0 becomes 1; a status such as 3 is kept.
    if (last_command_exit_value == 0) last_command_exit_value = 1;
    exit_shell(last_command_exit_value);
  }
}

void report_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vreport(1, nullptr, format, args);
  va_end(args);
  errexit_after_report();
}

void file_error(const char *filename) {
  // Taken before error_prolog, whose lookups and output may overwrite errno.
  const char *text = std::strerror(errno);
  error_prolog(1);
  std::fprintf(stderr, "%s: %s\n", filename, text);
  errexit_after_report();
}

void fatal_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vreport(0, nullptr, format, args);
  va_end(args);
  sh_exit(2);
}

void internal_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vreport(1, nullptr, format, args);
  va_end(args);
}

void internal_warning(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vreport(1, "warning: ", format, args);
  va_end(args);
}

void internal_inform(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vreport(1, "INFORM: ", format, args);
  va_end(args);
}

void internal_debug(const char *, ...) {}

void sys_error(const char *format, ...) {
  // Saved first for the same reason: the prefix and the message are both written before the text
  // of the error is needed.
  int e = errno;
  error_prolog(0);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, ": %s\n", std::strerror(e));
}

void parser_error(int line, const char *format, ...) {
  std::string ename = get_name_for_error();
  const char *iname_p = yy_input_name();
  std::string iname = iname_p ? iname_p : "stdin";
  const char *lword = yeb_error_format ? "" : " line ";
  if (interactive)
    std::fprintf(stderr, "%s: ", ename.c_str());
  else if (interactive_shell)
    std::fprintf(stderr, "%s: %s:%s%d: ", ename.c_str(), iname.c_str(), lword, line);
  else if (ename == iname)
    std::fprintf(stderr, "%s:%s%d: ", ename.c_str(), lword, line);
  else
    std::fprintf(stderr, "%s: %s:%s%d: ", ename.c_str(), iname.c_str(), lword, line);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  if (exit_immediately_on_error) {
    // A syntax error sets status 2 whatever the last status was, unlike errexit_after_report.
    last_command_exit_value = 2;
    exit_shell(2);
  }
}


void programming_error(const char *format, ...) {
  // The shell's process group takes the terminal before anything is printed, because a job may
  // still hold it in the foreground.
  give_terminal_to(shell_pgrp, 0);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  if (remember_on_history) {
    const char *h = last_history_line();
    std::fprintf(stderr, "last command: %s\n", h ? h : "(null)");
  }
  std::fputs("Aborting...", stderr);
  // abort() need not flush stdio buffers, so the output is pushed out first.
  std::fflush(stderr);
  std::abort();
}

const char *command_errstr(int code) {
  // Out-of-range codes map to the default row, which keeps the table access in bounds: 7 or -1
  // both give "unknown command error".
  if (code < CMDERR_DEFAULT || code > CMDERR_BADJUMP) code = CMDERR_DEFAULT;
  return cmd_error_table[code];
}

void command_error(const char *func, int code, int value) {
  // Gives, for example, "dispose_command: bad command type: 99", and does not return.
  programming_error("%s: %s: %d", func, command_errstr(code), value);
}

// These three wrappers use report_error, so under set -e they do not return.
void err_badarraysub(const char *s) { report_error("%s: %s", s, vesk_badsub_errmsg); }
void err_unboundvar(const char *name) { report_error("%s: unbound variable", name); }
void err_readonly(const char *name) { report_error("%s: readonly variable", name); }
