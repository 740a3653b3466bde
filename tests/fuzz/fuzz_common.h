// What every fuzz target shares: one-time set-up of a non-interactive shell
// whose output goes nowhere, and parsing a text command by command.
#pragma once

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "core/command.h"
#include "core/dispose_cmd.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/input.h"
#include "core/lexer.h"
#include "core/jump.h"
#include "core/locale.h"
#include "core/print_cmd.h"
#include "core/shell.h"
#include "core/xmalloc.h"
#include "expand/env.h"
#include "expand/quote.h"

extern char **environ;

// The original standard error, for reports of findings.
inline FILE *fuzz_report = nullptr;

inline bool fuzz_init() {
  install_new_handler();
  fuzz_report = fdopen(dup(2), "w");
  std::freopen("/dev/null", "w", stdout);
#ifndef VESK_LIBFUZZER
  // Under libFuzzer -close_fd_mask silences the target and keeps the
  // fuzzer's own reports.
  std::freopen("/dev/null", "w", stderr);
#endif
  xtrace_init();
  set_default_locale();
  current_user.uid = getuid();
  current_user.gid = getgid();
  current_user.euid = geteuid();
  current_user.egid = getegid();
  shell_environment = environ;
  shell_name = "vesk";
  dollar_vars[0] = shell_name;
  gettimeofday(&shellstart, nullptr);
  shell_start_time = shellstart.tv_sec;
  init_noninteractive();
  shell_initialize();
  set_default_lang();
  shell_initialized = 1;
  return true;
}

// More than 16 here-documents pending on one line end the shell (a
// non-interactive shell exits with status 2), which would end the fuzzer
// too: true for texts that might do that.
inline bool fuzz_too_many_heredocs(const std::string &text) {
  int heredocs = 0;
  for (std::size_t p = text.find("<<"); p != std::string::npos; p = text.find("<<", p + 2)) heredocs++;
  return heredocs >= 16;
}

// Here-documents that run to the end of the input (the parser warns
// "delimited by end-of-file"): the printed form adds a delimiter line the
// input did not have, and when no line can equal the delimiter (it holds a
// newline, or bytes the line reader stores otherwise) text printed after
// the body is read back as more body.  The warnings of a parse are caught
// in a scratch file to find them, also inside $( ) and <( ) bodies.
class fuzz_warning_catcher {
 public:
  fuzz_warning_catcher() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    if (file_) {
      saved_ = dup(2);
      dup2(fileno(file_), 2);
    }
  }
  ~fuzz_warning_catcher() {
    if (!file_) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::fclose(file_);
  }
  fuzz_warning_catcher(const fuzz_warning_catcher &) = delete;
  fuzz_warning_catcher &operator=(const fuzz_warning_catcher &) = delete;
  // True when a here-document ended at the end of the input.
  bool saw_unmatchable_delimiter() {
    if (!file_) return false;
    std::fflush(stderr);
    std::string text;
    std::rewind(file_);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text.append(buf, n);
    return text.find("delimited by end-of-file") != std::string::npos;
  }

 private:
  FILE *file_ = nullptr;
  int saved_ = -1;
};

// Parses text to the end, appending each command's printed form and a
// newline to out.  False when a syntax error stopped the parse, or, when
// unmatchable is given, when a here-document can only end at the end of
// the input (see fuzz_warning_catcher).
inline bool fuzz_print_all(const std::string &text, std::string &out, bool *unmatchable = nullptr) {
  if (fuzz_too_many_heredocs(text)) return false;
  int saved = read_but_dont_execute;
  read_but_dont_execute = 1;
  // A fresh parse: the previous one ended at end of input.
  reset_parser();
  last_read_token = '\n';
  std::optional<fuzz_warning_catcher> warnings;
  if (unmatchable) warnings.emplace();
  push_stream(0);
  with_input_from_string(text.c_str(), "fuzz");
  bool ok = true;
  for (;;) {
    try {
      if (parse_command() != 0) {
        ok = false;
        reset_parser();
        break;
      }
    } catch (const top_level_jump &) {
      ok = false;
      reset_parser();
      break;
    }
    command_node *c = global_command;
    global_command = nullptr;
    if (c) {
      // As --pretty-print writes it: without the lexer's internal escapes.
      std::string text = make_command_string(c);
      remove_quoted_escapes(text);
      out += text;
      out += '\n';
    }
    dispose_command(c);
    if (current_token == yacc_EOF || EOF_Reached) break;
  }
  pop_stream();
  EOF_Reached = 0;
  read_but_dont_execute = saved;
  if (warnings && warnings->saw_unmatchable_delimiter()) {
    *unmatchable = true;
    ok = false;
  }
  return ok;
}
