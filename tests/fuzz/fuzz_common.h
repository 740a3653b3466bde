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

// More than 16 here-documents pending on one line end the shell (a
// non-interactive shell exits with status 2), which would end the fuzzer
// too: true for texts that might do that.
inline bool fuzz_too_many_heredocs(const std::string &text) {
  int heredocs = 0;
  for (std::size_t p = text.find("<<"); p != std::string::npos; p = text.find("<<", p + 2)) heredocs++;
  return heredocs >= 16;
}

// True when a here-document of the tree has a delimiter holding a newline:
// no line can match it, so its body runs to the end of the input, and the
// text printed after that body is read back as more body.
inline bool fuzz_unmatchable_heredoc(const command_node *c);

inline bool fuzz_unmatchable_heredoc(const redirection *r) {
  for (; r; r = r->next)
    if ((r->instruction == r_reading_until || r->instruction == r_deblank_reading_until) &&
        r->here_doc_eof.find('\n') != std::string::npos)
      return true;
  return false;
}

inline bool fuzz_unmatchable_heredoc(const command_node *c) {
  if (!c) return false;
  if (fuzz_unmatchable_heredoc(c->redirects)) return true;
  switch (static_cast<command_type>(c->type)) {
    case cm_for:
    case cm_select:
      return fuzz_unmatchable_heredoc(c->value.For->action);
    case cm_arith_for:
      return fuzz_unmatchable_heredoc(c->value.ArithFor->action);
    case cm_case:
      for (const pattern_list *p = c->value.Case->clauses; p; p = p->next)
        if (fuzz_unmatchable_heredoc(p->action)) return true;
      return false;
    case cm_while:
    case cm_until:
      return fuzz_unmatchable_heredoc(c->value.While->test) || fuzz_unmatchable_heredoc(c->value.While->action);
    case cm_if:
      return fuzz_unmatchable_heredoc(c->value.If->test) || fuzz_unmatchable_heredoc(c->value.If->true_case) ||
             fuzz_unmatchable_heredoc(c->value.If->false_case);
    case cm_simple:
      return fuzz_unmatchable_heredoc(c->value.Simple->redirects);
    case cm_connection:
      return fuzz_unmatchable_heredoc(c->value.Connection->first) ||
             fuzz_unmatchable_heredoc(c->value.Connection->second);
    case cm_function_def:
      return fuzz_unmatchable_heredoc(c->value.Function_def->command);
    case cm_group:
      return fuzz_unmatchable_heredoc(c->value.Group->command);
    case cm_subshell:
      return fuzz_unmatchable_heredoc(c->value.Subshell->command);
    case cm_coproc:
      return fuzz_unmatchable_heredoc(c->value.Coproc->command);
    case cm_arith:
    case cm_cond:
      return false;
  }
  return false;
}

// Parses text to the end, appending each command's printed form and a
// newline to out.  False when a syntax error stopped the parse, or, when
// unmatchable is given, when a here-document can only end at the end of
// the input (see fuzz_unmatchable_heredoc).
inline bool fuzz_print_all(const std::string &text, std::string &out, bool *unmatchable = nullptr) {
  if (fuzz_too_many_heredocs(text)) return false;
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
    if (c && unmatchable && fuzz_unmatchable_heredoc(c)) {
      *unmatchable = true;
      ok = false;
    }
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
