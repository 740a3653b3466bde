// The read-eval loop and the string and file evaluation engines.
//
// Every engine saves what it changes in an unwind frame named after it
// ("parse_and_execute top", "parse_string top", "pe_dispose", "evalstring",
// "_evalfile").  The frame is run on the normal path and also when a jump
// (a top_level_jump or a `return`) passes through the engine, so an outer
// catcher finds the inner levels already restored.
#include "core/eval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/control.h"
#include "builtins/set.h"
#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/input.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/print_cmd.h"
#include "core/prompt.h"
#include "core/shell.h"
#include "core/support/zread.h"
#include "core/unwind_prot.h"
#include "editing/histpolicy.h"
#include "exec/compound.h"
#include "exec/execute_cmd.h"
#include "exec/jobs.h"
#include "exec/redir.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/array.h"
#include "expand/comsub.h"
#include "expand/env.h"
#include "expand/quote.h"
#include "expand/variables.h"

// Sets remember_on_history from enable_history_list (history policy).
// The compatibility level (VESK_COMPAT, shopt compat*).
extern int shell_compatibility_level;

// Hand-over slot between the parser and whoever asked for a command. The taker copies the pointer
// and nulls the slot, so that a tree has one owner and is not freed twice.
command_node *global_command = nullptr;
// Zero while reader_loop and pretty_print_loop should go on; setting it to EOF ends them at their
// next test.
int EOF_Reached = 0;
int indirection_level = 0;
int current_command_number = 1;
// Cleared before reader_loop reads a command and set just before it executes one.
int executing = 0;
// Depth of running parse_and_execute calls. It is raised after the frame has saved it, so running
// the frame brings back the outer depth.
int parse_and_execute_level = 0;
// Raised by _evalfile for the length of each file and restored by its frame.
int sourcelevel = 0;

// The jump is an ordinary C++ exception, so destructors run on the way and each engine's catch
// clauses can restore its frame.
[[noreturn]] void jump_to_top_level(int code) { throw top_level_jump{code}; }

namespace {

// Set by the SIGALRM handler while TMOUT is armed; the reader loop acts on it.
volatile sig_atomic_t tmout_expired = 0;
// The status to exit with after the time-out: that of the last command.
int tmout_exit_status = 0;

constexpr const char tmout_message[] = "\atimed out waiting for input: auto-logout\n";
// Guards the byte count handed to write(2): 42 characters, without the terminating NUL.
static_assert(sizeof(tmout_message) - 1 == 42);

// TMOUT ran out while the shell waited for a command.  Only flags are set
// here: the message is written with write(2) and the wait is interrupted the
// way SIGINT interrupts it; the reader loop then logs out.
void alrm_catcher(int) {
  // Signal handlers may use write(2) but not stdio, whose buffers could be in the middle of an
  // update.
  ssize_t n = write(1, tmout_message, sizeof(tmout_message) - 1);
  (void)n;
  tmout_expired = 1;
  interrupt_state = 1;
}

// One evaluation's own frame.  Nested evaluations share the frame tags, so
// each also pushes a marker no other frame has; while that marker is on the
// stack the nearest frame of the tag is this evaluation's.  When the
// interrupt and error paths have unwound the stack already, the frame is
// gone and must not be looked for again (that would run the frame of the
// evaluation around this one).
class eval_frame {
 public:
  // The third evaluation opened with tag "evalstring" gets the tag frame plus a marker such as
  // "evalstring #3". The marker lies above the tag frame, so running the tag frame removes it too,
  // and a second run() finds nothing and returns false.
  explicit eval_frame(const char *tag) : tag_(tag), marker_(std::string(tag) + " #" + std::to_string(++serial_)) {
    begin_unwind_frame(tag_);
    begin_unwind_frame(marker_.c_str());
  }
  // Copying is barred because two objects would then claim one marker.
  eval_frame(const eval_frame &) = delete;
  eval_frame &operator=(const eval_frame &) = delete;
  bool present() const { return unwind_protect_tag_on_stack(marker_.c_str()) != 0; }
  // Runs the frame when it is still there; says whether it was.
  bool run() const {
    if (!present()) return false;
    run_unwind_frame(tag_);
    return true;
  }

 private:
  // Held as a bare pointer, so the tag must outlive the object; the callers here pass string
  // literals.
  const char *tag_;
  std::string marker_;
  // Shared by all frames and never reset, which is what makes each marker unique, even among
  // evaluations with the same tag.
  static inline unsigned long serial_ = 0;
};

// No unread text is left in the string being evaluated.
bool string_input_exhausted() {
  // Input that is not a string counts as exhausted, which also ends the evaluation loops if the
  // stream has been switched under them.
  if (vesk_input.type != st_string) return true;
  const char *s = vesk_input.location.string;
  return s == nullptr || *s == '\0';
}

bool string_input_remains() { return !string_input_exhausted(); }

// The end of the TMOUT wait after a jump out of reading.
void logout_after_tmout() {
  tmout_expired = 0;
  // The jump that led here may have turned a zero status into a failure, so the status saved when
  // the alarm was armed is put back before the logout code runs.
  set_exit_status(tmout_exit_status);
  vesk_logout();
  EOF_Reached = EOF;
}

// The prologue shared by parse_and_execute and parse_string; the caller has
// opened its frame.
void parse_prologue(int flags) {
  unwind_protect_int(parse_and_execute_level);
  unwind_protect_int(indirection_level);
  unwind_protect_int(line_number);
  unwind_protect_int(line_number_for_err_trap);
  unwind_protect_int(loop_level);
  unwind_protect_int(executing_list);
  unwind_protect_int(comsub_ignore_return);
  // Saved under the same flag test that guards the assignment further down; the two conditions
  // must stay alike, or the change would outlast the evaluation.
  if (flags & (SEVAL_NONINT | SEVAL_INTERACT)) unwind_protect_int(interactive);

  // The outermost evaluation recomputes whether history is kept, so a change made by the evaluated
  // text takes effect; a nested one puts back the value its caller had.
  if (parse_and_execute_level == 0)
    add_unwind_protect([] { set_history_remembering(); });
  else
    unwind_protect_int(remember_on_history);
  unwind_protect_int(history_expansion_inhibited);

  if (interactive_shell) {
    int level = get_current_prompt_level();
    add_unwind_protect([level] { set_current_prompt_level(level); });
  }
  if (!the_printed_command_except_trap.empty()) {
    // Captured by value, because running the text will overwrite the global.
    std::string lastcom = the_printed_command_except_trap;
    add_unwind_protect([lastcom] { the_printed_command_except_trap = lastcom; });
  }

  // Registered ahead of the push_stream call that each caller makes right after this prologue.
  // Nothing should be put between the two, as the pop would then have no matching push.
  add_unwind_protect([] { pop_stream(); });
  if (parser_expanding_alias()) add_unwind_protect([] { parser_restore_alias(); });

  // The settings change only now, after their old values have been recorded.
  if (flags & (SEVAL_NONINT | SEVAL_INTERACT)) interactive = (flags & SEVAL_NONINT) ? 0 : 1;
  if (flags & SEVAL_NOHIST) vesk_history_disable();
  if (flags & SEVAL_NOHISTEXP) history_expansion_inhibited = 1;
}

}  // namespace

// ---------------------------------------------------------------- the reader loop

int reader_loop() {
  // Kept so that a jump out of nested evaluations, which skips their own decrements, can be
  // followed by a reset to this loop's depth.
  int our_indirection_level = ++indirection_level;
  if (just_one_command) reset_readahead_token();

  while (EOF_Reached == 0) {
    command_node *current_command = nullptr;
    try {
      unlink_fifo_list();
      // Reinstalled before each command, since the previous one may have changed the handler. A
      // SIGINT the user ignores or traps is left alone.
      if (interactive_shell && signal_is_ignored(SIGINT) == 0 && signal_is_trapped(SIGINT) == 0)
        set_signal_handler(SIGINT, sigint_sighandler);

      executing = 0;
      if (temporary_env) dispose_used_env_vars();

      if (read_command() == 0) {
        // The no-execute option is honoured only in a shell that is not interactive; there
        // commands are parsed, for their syntax errors, and freed.
        if (interactive_shell == 0 && read_but_dont_execute) {
          set_exit_status(last_command_exit_value);
          dispose_command(global_command);
          global_command = nullptr;
        } else if ((current_command = global_command) != nullptr) {
          // From here the local pointer owns the tree, and the catch clauses below free it if
          // execution jumps.
          global_command = nullptr;
          if (interactive && ps0_prompt) {
            std::string ps0 = decode_prompt_string(*ps0_prompt);
            if (!ps0.empty()) {
              std::fputs(ps0.c_str(), stderr);
              std::fflush(stderr);
            }
          }
          current_command_number++;
          executing = 1;
          stdin_redir = 0;
          execute_command(current_command);
        }
      } else if (interactive == 0) {
        // A parse failure ends a non-interactive reader, while an interactive one loops and
        // prompts again.
        EOF_Reached = EOF;
      }

      CHECK_TERMSIG();
      // Tested before the tree is freed: the jump lands in the catch below, which does the freeing
      // itself.
      if (interrupt_state) throw_to_top_level();
      dispose_command(current_command);
      current_command = nullptr;
    } catch (const top_level_jump &j) {
      indirection_level = our_indirection_level;
      bool stop = false;
      switch (j.code) {
        case jump_errexit:
          if (exit_immediately_on_error) reset_local_contexts();
          stop = true;
          break;
        case jump_end_input:
        case jump_exit:
        case jump_exit_builtin:
          stop = true;
          break;
        case jump_discard:
          // A discarded command must not look successful, so 0 becomes a failure while any other
          // status stays.
          if (last_command_exit_value == 0) set_exit_status(EXECUTION_FAILURE);
          if (tmout_expired) {
            dispose_command(current_command);
            logout_after_tmout();
            continue;
          }
          // A subshell has no prompt to return to, so it stops where the main shell goes on with
          // the next command.
          if (subshell_environment) {
            stop = true;
            break;
          }
          dispose_command(current_command);
          restore_sigmask();
          continue;
        default:
          command_error("reader_loop", CMDERR_BADJUMP, j.code);
      }
      if (stop) {
        // The tree is no longer referenced once the jump has unwound the
        // executor, so it is freed rather than dropped.
        dispose_command(current_command);
        current_command = nullptr;
        EOF_Reached = EOF;
        CHECK_TERMSIG();
        if (interrupt_state) {
          // The loop is already ending, so the jump raised for the pending interrupt is swallowed
          // here instead of leaving reader_loop.
          try {
            throw_to_top_level();
          } catch (const top_level_jump &) {
          }
        }
      }
    } catch (...) {
      // Anything else (a child starting over as a script) leaves this loop
      // for good; the tree it was running is no longer referenced.
      dispose_command(current_command);
      throw;
    }
    if (just_one_command) EOF_Reached = EOF;
  }
  indirection_level--;
  return last_command_exit_value;
}

int read_command() {
  set_current_prompt_level(1);
  // Cleared first so that a parse that fails or jumps cannot leave an old tree to be run or freed
  // again.
  global_command = nullptr;

  bool armed = false;
  SigHandler old_alrm = SIG_DFL;
  if (interactive) {
    if (const std::string *tmout = get_string_value("TMOUT")) {
      // Text that does not start with a number gives 0 and arms nothing; "30" and "30s" both arm
      // 30 seconds.
      int secs = std::atoi(tmout->c_str());
      if (secs > 0) {
        tmout_expired = 0;
        // Remembered now because the interrupt path changes the last status before
        // logout_after_tmout can use it.
        tmout_exit_status = last_command_exit_value;
        old_alrm = set_signal_handler(SIGALRM, alrm_catcher);
        alarm(static_cast<unsigned>(secs));
        armed = true;
      }
    }
  }
  // Its destructor disarms the timer both on return and when a jump leaves the parser. The alarm
  // is cancelled before the old handler comes back, since a late SIGALRM under the default action
  // would kill the shell.
  struct alarm_guard {
    bool armed;
    SigHandler old;
    ~alarm_guard() {
      if (armed) {
        alarm(0);
        set_signal_handler(SIGALRM, old);
      }
    }
  } guard{armed, old_alrm};

  QUIT();
  current_command_line_count = 0;
  return parse_command();
}

int parse_command() {
  need_here_doc = 0;
  // Traps run before the parser starts, not in the middle of a command being read.
  run_pending_traps();

  // PROMPT_COMMAND belongs to the moment before a prompt. String input and a pending alias
  // expansion show no prompt, so both are excluded.
  if (interactive && vesk_input.type != st_string && parser_expanding_alias() == 0) {
    if (no_line_editing || (vesk_input.type == st_stdin && parser_will_prompt())) {
      shell_variable *pc = find_variable("PROMPT_COMMAND");
      if (pc && var_isset(pc) && !invisible_p(pc)) {
        // An indexed array runs its non-empty elements in turn, a plain variable runs its value,
        // and an associative array is ignored.
        if (array_p(pc)) {
          if (indexed_array *a = array_cell(pc); a && a->num_elements > 0)
            execute_array_command(array_to_argv(a), "PROMPT_COMMAND");
        } else if (!assoc_p(pc)) {
          const std::string *v = value_cell(pc);
          if (v && !v->empty()) execute_variable_command(*v, "PROMPT_COMMAND");
        }
      }
    }
    if (running_under_plome == 2) {
      const std::string *pwd = get_string_value("PWD");
      std::string dir = pwd ? *pwd : get_working_directory("eterm").value_or("");
      std::fprintf(stderr, "\032/%s\n", dir.c_str());
    }
  }

  // Reset again because the prompt commands go through this same parser and may have moved the
  // count.
  current_command_line_count = 0;
  // Zero means a complete command was parsed. Here-documents announced on its line are read only
  // then; after an error the pending ones are dropped so they cannot attach to a later command.
  int r = yyparse();
  if (r != 0)
    discard_here_documents();
  else if (need_here_doc)
    gather_here_documents();
  return r;
}

// Works on a list of strings rather than on the array variable, so a command may change
// PROMPT_COMMAND without upsetting the loop.
void execute_array_command(const strvec &elements, const char *tag) {
  for (const std::string &e : elements)
    if (!e.empty()) execute_variable_command(e, tag);
}

void execute_variable_command(const std::string &command, const char *tag) {
  // The prompt command runs between two commands of the user, so parser state and $_ must look
  // untouched afterwards. A destructor does this, which covers jumps as well as normal return.
  struct parser_state_guard {
    saved_parser_state *ps = save_parser_state();
    std::optional<std::string> last_lastarg;
    parser_state_guard() {
      if (const std::string *v = get_string_value("_")) last_lastarg = *v;
    }
    ~parser_state_guard() {
      restore_parser_state(ps);
      bind_variable("_", last_lastarg ? std::optional<std::string_view>(*last_lastarg) : std::nullopt, 0);
      // A newline token left waiting would be read as an empty command by the next parse.
      if (token_to_read == '\n') token_to_read = 0;
    }
  } guard;
  parse_and_execute(command, tag, SEVAL_NONINT | SEVAL_NOHIST);
}

// Reads commands and prints them back without executing them. Returns 1 at the first parse failure
// or jump and 0 at the end of input.
int pretty_print_loop() {
  int global_posix_mode = posixly_correct;
  bool last_was_newline = false;
  while (EOF_Reached == 0) {
    try {
      if (read_command() != 0) return 1;
    } catch (const top_level_jump &) {
      return 1;
    }
    command_node *current = global_command;
    global_command = nullptr;
    // Posix mode is on just while the text is built and printed; the saved value comes back before
    // the next command is parsed, so parsing follows the user's setting.
    posixly_correct = 1;
    std::string text = current ? make_command_string(current) : std::string();
    // The tree keeps the lexer's escapes of literal quoting bytes; the
    // printed text carries the bytes themselves.
    remove_quoted_escapes(text);
    if (!text.empty()) {
      std::puts(text.c_str());
      // Runs of empty commands collapse: three in a row print one blank line, and the next printed
      // command clears the flag.
      last_was_newline = false;
    } else if (!last_was_newline) {
      std::putchar('\n');
      last_was_newline = true;
    }
    posixly_correct = global_posix_mode;
    dispose_command(current);
  }
  return 0;
}

// ---------------------------------------------------------------- the string engine

int parse_and_execute(const std::string &string, const std::string &from_file, int flags) {
  // The input layer reads the text in place; this copy outlives the reading.
  const std::string text = string;
  // Copied like the text, because the input layer receives a bare pointer to it.
  const std::string tag_name = from_file;

  eval_frame frame("parse_and_execute top");
  parse_prologue(flags);
  parse_and_execute_level++;
  sigset_t pe_sigmask;
  // Blocks nothing; it just reads the current mask so that a discarded command can be followed by
  // a return to it.
  sigprocmask(SIG_BLOCK, nullptr, &pe_sigmask);

  int last_result = EXECUTION_SUCCESS;
  bool should_jump_to_top_level = false;
  int code = 0;
  // The frame of the command being run once it is taken.  It lives as long
  // as the engine's own frame, whose run may pop its marker.
  std::optional<eval_frame> pe_dispose;

  try {
    push_stream(flags & SEVAL_RESETLINE);
    if (parser_expanding_alias()) parser_save_alias();
    if ((flags & SEVAL_RESETLINE) == 0) line_number--;

    indirection_level++;
    // An end-of-input token left by an earlier parse becomes a newline, so it is not mistaken for
    // the end of this string.
    if (current_token == yacc_EOF) current_token = '\n';
    with_input_from_string(text.c_str(), tag_name.c_str());
    clear_shell_input_line();

    // An alias expansion can still supply text after the string itself is used up, hence the
    // second condition.
    while (string_input_remains() || parser_expanding_alias()) {
      if (interrupt_state) {
        last_result = EXECUTION_FAILURE;
        break;
      }
      command_node *command = nullptr;
      try {
        if (parse_command() == 0) {
          if ((flags & SEVAL_PARSEONLY) || (interactive_shell == 0 && read_but_dont_execute)) {
            last_result = EXECUTION_SUCCESS;
            dispose_command(global_command);
            global_command = nullptr;
          } else if ((command = global_command) != nullptr) {
            // With SEVAL_FUNCDEF, from_file is also the expected function name. The text must
            // parse to one definition of that name with nothing after it: for "f", the text "f() {
            // :; }; ls" parses to a connection and is refused with a warning.
            if ((flags & SEVAL_FUNCDEF) &&
                (command->type != cm_function_def || !parser_remaining_input().empty() ||
                 command->value.Function_def->name->word != from_file)) {
              internal_warning("%s: ignoring function definition attempt", from_file.c_str());
              should_jump_to_top_level = false;
              last_result = last_command_exit_value = EX_BADUSAGE;
              set_pipestatus_from_exit(last_command_exit_value);
              dispose_command(command);
              global_command = nullptr;
              reset_parser();
              break;
            }

            // The bitmap leaves its smart pointer, and from the registration below the frame owns
            // it, so that a jump during execution still frees it.
            fd_bitmap *bitmap = new_fd_bitmap(FD_BITMAP_SIZE).release();
            pe_dispose.emplace("pe_dispose");
            add_unwind_protect([bitmap] { dispose_fd_bitmap(bitmap); });
            add_unwind_protect([command] { dispose_command(command); });
            // The pe_dispose frame now owns the tree; leaving the global set would let a later
            // cleanup free it a second time.
            global_command = nullptr;

            if ((subshell_environment & SUBSHELL_COMSUB) && comsub_ignore_return)
              command->flags |= CMD_IGNORE_RETURN;

            // The test already implies a simple command, so the access to value.Simple is valid.
            if (should_suppress_fork(command)) {
              command->flags |= CMD_NO_FORK;
              command->value.Simple->flags |= CMD_NO_FORK;
            } else if (command->type == cm_connection && can_optimize_connection(command)) {
              // Marks the last command of the list as a candidate only. Whether it really runs
              // without a fork is settled in optimize_connection_fork, which checks the conditions
              // again.
              command->value.Connection->second->flags |= CMD_TRY_OPTIMIZING;
              command->value.Connection->second->value.Simple->flags |= CMD_TRY_OPTIMIZING;
            }

            if (startup_state == 2 && (subshell_environment & SUBSHELL_COMSUB) && string_input_exhausted() &&
                can_optimize_cat_file(command)) {
              // $(< file): copy the file without running a command.
              std::string fname;
              // On failure the function has already printed its message, so only the status
              // remains to be set.
              int fd = open_redir_file(command->value.Simple->redirects, &fname);
              if (fd >= 0) {
                int r = zcatfd(fd, 1, fname.c_str());
                close(fd);
                last_result = r < 0 ? EXECUTION_FAILURE : EXECUTION_SUCCESS;
              } else {
                last_result = EXECUTION_FAILURE;
              }
            } else {
              last_result = execute_command_internal(command, 0, -1, -1, bitmap);
            }
            pe_dispose->run();  // frees the command and the bitmap
            // Emptied so that the catch clause below does not treat a finished command as one
            // still running.
            pe_dispose.reset();

            if (flags & SEVAL_ONECMD) {
              reset_parser();
              break;
            }
          }
        } else {
          last_result = EX_BADUSAGE;
          // In a non-interactive posix-mode shell, a syntax error inside eval or source ends the
          // shell. Going through the command builtin lifts this, which is what the last condition
          // checks.
          if (interactive_shell == 0 && this_shell_builtin &&
              (this_shell_builtin == source_builtin || this_shell_builtin == eval_builtin) &&
              last_command_exit_value == EX_BADSYNTAX && posixly_correct && executing_command_builtin == 0) {
            should_jump_to_top_level = true;
            code = jump_errexit;
            last_command_exit_value = EX_BADUSAGE;
          }
          break;
        }
      } catch (const top_level_jump &j) {
        // Frees the tree and bitmap of the command the jump left. If the interrupt path has
        // already unwound the stack, the marker is gone and the call does nothing.
        if (pe_dispose) pe_dispose->run();
        pe_dispose.reset();
        switch (j.code) {
          case jump_errexit:
            if (exit_immediately_on_error && variable_context) reset_local_contexts();
            should_jump_to_top_level = true;
            code = j.code;
            break;
          case jump_end_input:
          case jump_exit:
          case jump_exit_builtin:
            should_jump_to_top_level = true;
            code = j.code;
            break;
          case jump_discard:
            last_result = last_command_exit_value = EXECUTION_FAILURE;
            set_pipestatus_from_exit(last_command_exit_value);
            if (subshell_environment || !frame.present()) {
              // A subshell stops; so does an evaluation whose state the
              // interrupt path has already unwound.
              should_jump_to_top_level = true;
              code = j.code;
              break;
            }
            // The jump may have left a section that had signals blocked, so the mask from entry is
            // restored before the next command is parsed.
            sigprocmask(SIG_SETMASK, &pe_sigmask, nullptr);
            continue;
          default:
            command_error("parse_and_execute", CMDERR_BADJUMP, j.code);
        }
        break;
      }
    }
  } catch (...) {
    // A jump this engine does not catch (or a `return`) travels on with the
    // engine's state restored.
    frame.run();
    // For a return, pe_dispose was not run by hand. Its frame lies above this engine's frame on
    // the stack, so the run just made has released the command and bitmap as well.
    throw;
  }

  frame.run();

  // The frame has restored the level, so 0 means this was the outermost evaluation. Nested ones
  // leave interrupt_state set for the loop around them, which tests it before its next command.
  if (interrupt_state && parse_and_execute_level == 0) {
    interactive = interactive_shell;
    throw_to_top_level();
  }
  CHECK_TERMSIG();
  // Held back until here so that the outer catcher sees the state as it was before this
  // evaluation.
  if (should_jump_to_top_level) jump_to_top_level(code);
  return last_result;
}

// Parses without executing and returns the number of bytes used, or -2 after a syntax error or
// discard unless SEVAL_NOLONGJMP covers the syntax error. Other jumps are passed on once the state
// is restored. If command_out is given, *command_out must be null or a tree the function may free,
// and it ends up holding the last tree parsed.
int parse_string(const std::string &string, const std::string &from_file, int flags,
                 command_node **command_out, int *end_out) {
  const std::string text = string;
  const std::string tag_name = from_file;

  eval_frame frame("parse_string top");
  parse_prologue(flags);
  sigset_t ps_sigmask;
  sigprocmask(SIG_BLOCK, nullptr, &ps_sigmask);

  // The caller may itself be holding a tree in the global, so the value is put back on both ways
  // out.
  command_node *oglobal = global_command;
  bool should_jump_to_top_level = false;
  int code = 0;
  int consumed = 0;

  try {
    push_stream(0);
    if (parser_expanding_alias()) parser_save_alias();
    with_input_from_string(text.c_str(), tag_name.c_str());
    const char *ostring = text.c_str();

    while (string_input_remains()) {
      try {
        if (parse_command() == 0) {
          if (command_out) {
            // Each parsed command replaces the one before it, and the earlier tree is freed.
            if (*command_out) dispose_command(*command_out);
            *command_out = global_command;
          } else {
            dispose_command(global_command);
          }
          global_command = nullptr;
          if (current_token == yacc_EOF || current_token == shell_eof_token) {
            // The closing token belongs to the caller's text, so the input is moved back before
            // the length is measured below.
            if (current_token == shell_eof_token) rewind_input_string();
            break;
          }
        } else {
          if (flags & SEVAL_NOLONGJMP) {
            reset_parser();
          } else {
            should_jump_to_top_level = true;
            code = jump_discard;
          }
          break;
        }
      } catch (const top_level_jump &j) {
        switch (j.code) {
          case jump_end_input:
          case jump_discard:
          case jump_exit:
          case jump_errexit:
          case jump_exit_builtin:
            dispose_command(global_command);
            global_command = nullptr;
            should_jump_to_top_level = true;
            code = j.code;
            break;
          default:
            sigprocmask(SIG_SETMASK, &ps_sigmask, nullptr);
            command_error("parse_string", CMDERR_BADJUMP, j.code);
        }
        break;
      }
    }

    global_command = oglobal;
    // Must be read before the frame runs, because the frame pops this input. For the text "ls; x"
    // with the reader standing at the x, the difference is 4.
    const char *end = (vesk_input.type == st_string && vesk_input.location.string) ? vesk_input.location.string
                                                                                  : ostring + text.size();
    // A pointer outside the text means the input now reads some other string; the whole text then
    // counts as used.
    if (end < ostring || end > ostring + text.size()) end = ostring + text.size();
    consumed = static_cast<int>(end - ostring);
    if (end_out) *end_out = consumed;
  } catch (...) {
    global_command = oglobal;
    frame.run();
    throw;
  }

  frame.run();

  if (should_jump_to_top_level) {
    if (parse_and_execute_level == 0) top_level_cleanup();
    // A discard is reported by value, so the caller decides what to do; the remaining codes
    // continue as jumps.
    if (code == jump_discard) return -2;
    jump_to_top_level(code);
  }
  return consumed;
}

namespace {

// A `return` left a trap it interrupted.
void trap_cleanup_after_return(int old_running_trap) {
  // Zero means no trap is running; otherwise the variable is one more than the number the cleanup
  // takes, so 3 cleans up 2. A trap that was already running when the evaluation began is still in
  // progress and is not cleaned up.
  if (running_trap > 0) {
    if (running_trap != old_running_trap) run_trap_cleanup(running_trap - 1);
    unfreeze_jobs_list();
  }
}

}  // namespace

int evalstring(const std::string &string, const std::string &from_file, int flags) {
  int old_running_trap = running_trap;
  // With nothing around to catch a return, no extra frame or catch is needed.
  if (return_catch_flag == 0) return parse_and_execute(string, from_file, flags);

  eval_frame frame("evalstring");
  unwind_protect_int(return_catch_flag);
  return_catch_flag++;
  int result;
  bool returned = false;
  try {
    result = parse_and_execute(string, from_file, flags);
  } catch (const return_catch_jump &) {
    // parse_and_execute ran its own frame as the return passed through it.
    trap_cleanup_after_return(old_running_trap);
    result = return_catch_value;
    returned = true;
  } catch (...) {
    frame.run();
    throw;
  }
  // Brings return_catch_flag back to the caller's count, which the test below relies on before it
  // passes the return outward.
  frame.run();
  // `return` inside eval ends the enclosing function (or sourced file).
  if (returned && return_catch_flag) throw_return(result);
  return result;
}

// Unwinds the innermost string evaluation before a jump leaves it (the
// interrupt and error paths call this until parse_and_execute_level is 0).
// Running its frame restores the level of the evaluation around it.
void parse_and_execute_cleanup(int old_running_trap) {
  trap_cleanup_after_return(old_running_trap);
  // The fallback to 0 matters for callers that loop until the level is 0: without a frame to
  // restore it, the level would never fall.
  if (unwind_protect_tag_on_stack("parse_and_execute top"))
    run_unwind_frame("parse_and_execute top");
  else
    parse_and_execute_level = 0;
}

// ---------------------------------------------------------------- the file engine

namespace {

// Yields a variable only if it exists, is an indexed array and has its storage, so callers may use
// array_cell on the result without further tests.
shell_variable *array_variable_named(const char *name) {
  shell_variable *v = find_variable(name);
  return (v && array_p(v) && array_cell(v)) ? v : nullptr;
}

// Reads all of fd into text; -1 with errno on a read error.
ssize_t read_whole_file(int fd, std::string &text) {
  text.clear();
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      // An interrupted read is retried, but QUIT gets a chance first, so that SIGINT can break off
      // a read that would otherwise go on waiting.
      if (errno == EINTR) {
        QUIT();
        continue;
      }
      return -1;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return static_cast<ssize_t>(text.size());
}

}  // namespace

// Evaluates a whole file in the current shell. With FEVAL_BUILTIN the result is an exit status.
// Otherwise it is 1 for a file that was evaluated or empty, 0 for a missing file that
// FEVAL_ENOENTOK permits, and -1 for a failure.
int _evalfile(const std::string &filename, int flags) {
  shell_variable *funcname_v = array_variable_named("FUNCNAME");
  shell_variable *vsource_v = array_variable_named("VESK_SOURCE");
  shell_variable *vlineno_v = array_variable_named("VESK_LINENO");
  shell_variable *vargv_v = array_variable_named("VESK_ARGV");
  shell_variable *vargc_v = array_variable_named("VESK_ARGC");

  auto open_failure = [&](int e) -> int {
    // file_error prints the text for errno, so the saved code is put back first. A missing file
    // under FEVAL_ENOENTOK stays silent, while a permission error is still reported.
    errno = e;
    if ((flags & FEVAL_ENOENTOK) == 0 || e != ENOENT) file_error(filename.c_str());
    if (flags & FEVAL_LONGJMP) {
      last_command_exit_value = EXECUTION_FAILURE;
      jump_to_top_level(jump_exit);
    }
    if (flags & FEVAL_BUILTIN) return EXECUTION_FAILURE;
    return e == ENOENT && (flags & FEVAL_ENOENTOK) ? 0 : -1;
  };

  int fd = open(filename.c_str(), O_RDONLY);
  struct stat finfo;
  if (fd < 0) return open_failure(errno);
  if (fstat(fd, &finfo) == -1) {
    // Saved because close may overwrite errno.
    int e = errno;
    close(fd);
    return open_failure(e);
  }

  auto report = [&](const char *format) {
    if (flags & FEVAL_BUILTIN)
      builtin_error(format, filename.c_str());
    else
      internal_error(format, filename.c_str());
  };
  if (S_ISDIR(finfo.st_mode)) {
    report("%s: is a directory");
    close(fd);
    return (flags & FEVAL_BUILTIN) ? EXECUTION_FAILURE : -1;
  }
  if ((flags & FEVAL_REGFILE) && !S_ISREG(finfo.st_mode)) {
    report("%s: not a regular file");
    close(fd);
    return (flags & FEVAL_BUILTIN) ? EXECUTION_FAILURE : -1;
  }
  if (finfo.st_size < 0) {
    report("%s: file is too large");
    close(fd);
    return (flags & FEVAL_BUILTIN) ? EXECUTION_FAILURE : -1;
  }

  // Read the whole file: one read(2) may return less than asked.
  std::string string;
  // Regular files go through the read loop above; pipes, devices and the like are left to zmapfd.
  ssize_t nr = S_ISREG(finfo.st_mode) ? read_whole_file(fd, string) : zmapfd(fd, string, filename.c_str());
  int read_errno = errno;
  close(fd);
  if (nr < 0) return open_failure(read_errno);
  // An empty file returns before any frame is opened or call-stack array is touched.
  if (nr == 0) return (flags & FEVAL_BUILTIN) ? EXECUTION_SUCCESS : 1;

  // NUL bytes are removed; a builtin refuses a file with many of them.
  if (string.find('\0') != std::string::npos) {
    // Compacts in place; out never passes the position being read, so no unread byte is
    // overwritten. The bytes a, NUL, b become "ab" with nnull 1.
    std::size_t nnull = 0, out = 0;
    for (char c : string) {
      if (c == '\0')
        nnull++;
      else
        string[out++] = c;
    }
    string.resize(out);
    // Exactly 256 NULs still pass. Without FEVAL_BUILTIN the count is not tested and the stripped
    // text is run.
    if ((flags & FEVAL_BUILTIN) && nnull > 256) {
      report("%s: cannot execute binary file");
      return EX_NOEXEC;
    }
  }

  // The state this evaluation changes, restored on every path.
  eval_frame frame("_evalfile");
  unwind_protect_int(return_catch_flag);
  if (flags & FEVAL_NONINT) unwind_protect_int(interactive);
  unwind_protect_int(sourcelevel);
  if (flags & FEVAL_NONINT) interactive = 0;

  return_catch_flag++;
  sourcelevel++;

  // These arrays run in parallel: each gets one new first element, so one index describes one
  // call. The line is recorded now, before parse_and_execute resets the numbering for the file.
  if (vsource_v) array_rshift(array_cell(vsource_v), 1, filename);
  if (vlineno_v) array_rshift(array_cell(vlineno_v), 1, std::to_string(executing_line_number()));
  if (funcname_v) array_rshift(array_cell(funcname_v), 1, "source");
  {
    // restore_funcarray_state deletes the record it is given.
    auto *fa = new funcarray_state{funcname_v ? array_cell(funcname_v) : nullptr, funcname_v,
                                   vsource_v ? array_cell(vsource_v) : nullptr, vsource_v,
                                   vlineno_v ? array_cell(vlineno_v) : nullptr, vlineno_v};
    add_unwind_protect([fa] { restore_funcarray_state(fa); });
  }

  if ((flags & FEVAL_NOPUSHARGS) == 0) {
    if (shell_compatibility_level <= 44) init_vesk_argv();
    // Looked up again, because init_vesk_argv may have changed what these names refer to.
    vargv_v = array_variable_named("VESK_ARGV");
    vargc_v = array_variable_named("VESK_ARGC");
    if (vargv_v) array_rshift(array_cell(vargv_v), 1, filename);
    if (vargc_v) array_rshift(array_cell(vargc_v), 1, "1");
    if (flags & FEVAL_UNWINDPROT) {
      add_unwind_protect([] { pop_args(); });
    } else {
      // The names are resolved when the frame runs, not now, since the file may have unset or
      // replaced the variables and a saved pointer could be stale.
      add_unwind_protect([] {
        if (shell_variable *c = array_variable_named("VESK_ARGC")) array_shift(array_cell(c), 1, 1);
        if (shell_variable *v = array_variable_named("VESK_ARGV")) array_shift(array_cell(v), 1, 1);
      });
    }
  }

  // Line numbers start afresh for the file, and its commands stay out of the history unless
  // FEVAL_HISTORY asks for them.
  int pflags = SEVAL_RESETLINE | ((flags & FEVAL_HISTORY) ? 0 : SEVAL_NOHIST);
  int result;
  try {
    result = parse_and_execute(string, filename, pflags);
  } catch (const return_catch_jump &) {
    // No running trap has the value -1, so whichever trap the return left is cleaned up.
    trap_cleanup_after_return(-1);
    result = return_catch_value;
  } catch (...) {
    frame.run();
    throw;
  }
  frame.run();

  // The end of this file must not look like the end of the caller's input, so a newline is
  // supplied in its place.
  if (current_token == yacc_EOF) push_token('\n');
  return (flags & FEVAL_BUILTIN) ? result : 1;
}

// A missing file is silently accepted and gives 0; force_execute_file below differs in reporting
// it and returning -1.
int maybe_execute_file(const std::string &fname, int force_noninteractive) {
  std::string filename = vesk_tilde_expand(fname, 0);
  int flags = FEVAL_ENOENTOK | (force_noninteractive ? FEVAL_NONINT : 0);
  return _evalfile(filename, flags);
}

int force_execute_file(const std::string &fname, int force_noninteractive) {
  std::string filename = vesk_tilde_expand(fname, 0);
  return _evalfile(filename, force_noninteractive ? FEVAL_NONINT : 0);
}

int source_file(const std::string &filename, int sflags) {
  int flags = FEVAL_BUILTIN | FEVAL_UNWINDPROT | FEVAL_NONINT;
  if (sflags) flags |= FEVAL_NOPUSHARGS;
  // In a non-interactive posix-mode shell, failing to open the file ends the shell, unless source
  // was run through the command builtin.
  if (posixly_correct && interactive_shell == 0 && executing_command_builtin == 0) flags |= FEVAL_LONGJMP;
  int rval = _evalfile(filename, flags);
  // Runs after the file's frame is gone. The result is already in rval, so the trap cannot alter
  // it.
  run_return_trap();
  return rval;
}

int fc_execute_file(const std::string &filename) {
  // FEVAL_ENOENTOK only silences the message here: with FEVAL_BUILTIN a missing file still returns
  // a failure status.
  return _evalfile(filename, FEVAL_ENOENTOK | FEVAL_BUILTIN | FEVAL_HISTORY | FEVAL_REGFILE);
}

// ---------------------------------------------------------------- no-fork decisions

namespace {

bool simple_with(command_node *c) { return c && c->type == cm_simple && c->value.Simple; }

// Sets the flag on the node and on its simple command alike, so the argument must have passed
// simple_with.
void mark_no_fork(command_node *c) {
  c->flags |= CMD_NO_FORK;
  c->value.Simple->flags |= CMD_NO_FORK;
}

void mark_try_optimizing(command_node *c) {
  c->flags |= CMD_TRY_OPTIMIZING;
  c->value.Simple->flags |= CMD_TRY_OPTIMIZING;
}

// With these connectors the second command starts after the first has finished, so it can be the
// last thing the shell does. Pipelines and background lists are not accepted.
bool optimizable_connector(int connector) {
  return connector == CONN_SEMICOLON || connector == CONN_AND_AND || connector == CONN_OR_OR;
}

bool nothing_remains() { return string_input_exhausted() && parser_remaining_input().empty(); }

}  // namespace

// Running a command without a fork replaces the shell, so nothing may be left to do afterwards: no
// trap to run, no status to invert, no time to print and no redirection to undo. A nonzero
// subshell_flag waives the redirection test.
int should_optimize_fork(command_node *command, int subshell_flag) {
  return running_trap == 0 && simple_with(command) && signal_is_trapped(EXIT_TRAP) == 0 &&
         signal_is_trapped(ERROR_TRAP) == 0 && any_signals_trapped() < 0 &&
         (subshell_flag || (command->redirects == nullptr && command->value.Simple->redirects == nullptr)) &&
         (command->flags & CMD_TIME_PIPELINE) == 0 && (command->flags & CMD_INVERT_RETURN) == 0;
}

int should_suppress_fork(command_node *command) {
  int subshell = subshell_environment & SUBSHELL_PROCSUB;
  // Level 1 means the outermost string is being run. Within a nested evaluation the outer text
  // could still hold commands, even when the inner one is exhausted.
  return startup_state == 2 && parse_and_execute_level == 1 && nothing_remains() &&
         parser_expanding_alias() == 0 && should_optimize_fork(command, subshell);
}

int can_optimize_connection(command_node *command) {
  return nothing_remains() && parser_expanding_alias() == 0 && command && command->type == cm_connection &&
         optimizable_connector(command->value.Connection->connector) &&
         simple_with(command->value.Connection->second);
}

// Turns the earlier candidate mark into a decision. In "a; b", b is marked to replace the shell if
// it is the last command of the string, or if the list runs in a parenthesised subshell; without
// CMD_TRY_OPTIMIZING on b nothing changes.
void optimize_connection_fork(command_node *command) {
  if (!command || command->type != cm_connection) return;
  connection *conn = command->value.Connection;
  if (!optimizable_connector(conn->connector) || !simple_with(conn->second) ||
      (conn->second->flags & CMD_TRY_OPTIMIZING) == 0)
    return;
  if ((startup_state == 2 && should_suppress_fork(conn->second)) ||
      ((subshell_environment & SUBSHELL_PAREN) && should_optimize_fork(conn->second, 0)))
    mark_no_fork(conn->second);
}

// A single simple command is marked at once. For a list, the last command is only made a
// candidate, since the commands before it may still set traps that forbid the step.
void optimize_subshell_command(command_node *command) {
  if (!command) return;
  if (should_optimize_fork(command, 0)) {
    mark_no_fork(command);
  } else if (command->type == cm_connection && optimizable_connector(command->value.Connection->connector) &&
             simple_with(command->value.Connection->second) && parser_expanding_alias() == 0) {
    mark_try_optimizing(command->value.Connection->second);
  }
}

void optimize_shell_function(command_node *command) {
  command_node *fc = command;
  // Looks through one pair of braces, the usual function body; a group nested inside it is not
  // opened.
  if (fc && fc->type == cm_group) fc = fc->value.Group->command;
  if (!fc) return;
  if (simple_with(fc) && should_suppress_fork(fc)) {
    mark_no_fork(fc);
  } else if (fc->type == cm_connection && can_optimize_connection(fc) &&
             should_suppress_fork(fc->value.Connection->second)) {
    mark_no_fork(fc->value.Connection->second);
  }
}

// Accepts exactly one input redirection to descriptor 0 and no words: "< f" qualifies, while "< a
// < b", "3< f" and "cat < f" do not.
int can_optimize_cat_file(command_node *command) {
  if (!simple_with(command) || command->redirects || (command->flags & CMD_TIME_PIPELINE)) return 0;
  simple_command *s = command->value.Simple;
  redirection *r = s->redirects;
  return s->words == nullptr && r && r->next == nullptr && r->instruction == r_input_direction &&
         r->redirector.dest == 0;
}

// Returns a descriptor the caller must close, or -1; a failed expansion or open is reported here.
// name_out receives the expanded name and is cleared when the open fails.
int open_redir_file(redirection *r, std::string *name_out) {
  if (!r || r->instruction != r_input_direction) return -1;
  std::optional<std::string> fn;
  {
    int saved = disallow_filename_globbing;
    // A non-interactive posix-mode shell does not glob redirection targets. The old value is
    // restored even if the expansion throws, or globbing would stay off for later commands.
    if (posixly_correct && interactive_shell == 0) disallow_filename_globbing++;
    try {
      fn = redirection_expand(r->redirectee.filename);
    } catch (...) {
      disallow_filename_globbing = saved;
      throw;
    }
    disallow_filename_globbing = saved;
  }
  if (!fn) {
    redirection_error(r, -1, std::string());
    return -1;
  }
  int fd = open(fn->c_str(), O_RDONLY);
  if (fd < 0) {
    file_error(fn->c_str());
    if (name_out) name_out->clear();
    return -1;
  }
  if (name_out) *name_out = *fn;
  return fd;
}
