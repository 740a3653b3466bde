// What every fuzz target shares: one-time set-up of a non-interactive shell
// whose output goes nowhere, and parsing a text command by command.
#pragma once

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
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

// Parses text to the end, appending each command's printed form and a
// newline to out.  False when a syntax error stopped the parse.
inline bool fuzz_print_all(const std::string &text, std::string &out) {
  int saved = read_but_dont_execute;
  read_but_dont_execute = 1;
  // A fresh parse: the previous one ended at end of input.
  reset_parser();
  last_read_token = '\n';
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
  return ok;
}
