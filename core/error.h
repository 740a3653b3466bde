// The shell's own messages on standard error, with their uniform prefixes.
//
// Prefixes: "NAME: " or, in a non-interactive shell while a line is known,
// "NAME: line N: " (yeb_error_format: "NAME:N: ").  NAME is VESK_SOURCE[0] or
// $0 in a non-interactive shell, else the base name of the shell.
#pragma once

#define VESK_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Command error codes for command_error and command_errstr.
enum cmd_error_code : int {
  CMDERR_DEFAULT = 0,   // "unknown command error"
  CMDERR_BADTYPE = 1,   // "bad command type"
  CMDERR_BADCONN = 2,   // "bad connector"
  CMDERR_BADJUMP = 3    // "bad jump"
};

extern const char *const vesk_badsub_errmsg;  // "bad array subscript"

// The name that opens every message.
const char *get_name_for_error();
// Writes the prefix; with_line asks for the line number when there is one.
void error_prolog(int with_line);

// Prefix with line, message; under set -e ends the shell (status 1 if it was 0).
void report_error(const char *format, ...) VESK_PRINTF(1, 2);
// "NAME: FILE: strerror(errno)", as report_error.
void file_error(const char *filename);
// Prefix without line, message; exits with status 2 at once.
[[noreturn]] void fatal_error(const char *format, ...) VESK_PRINTF(1, 2);
void internal_error(const char *format, ...) VESK_PRINTF(1, 2);
void internal_warning(const char *format, ...) VESK_PRINTF(1, 2);
void internal_inform(const char *format, ...) VESK_PRINTF(1, 2);
void internal_debug(const char *format, ...) VESK_PRINTF(1, 2);
// Prefix without line, message, ": strerror(errno)".
void sys_error(const char *format, ...) VESK_PRINTF(1, 2);
// Syntax errors: names the input; under set -e exits with status 2.
void parser_error(int line, const char *format, ...) VESK_PRINTF(2, 3);
// Impossible states: prints the message and the last command, aborts.
[[noreturn]] void programming_error(const char *format, ...) VESK_PRINTF(1, 2);
[[noreturn]] void command_error(const char *func, int code, int value);
const char *command_errstr(int code);

void err_badarraysub(const char *s);
void err_unboundvar(const char *name);
void err_readonly(const char *name);
