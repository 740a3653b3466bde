// Compound commands, connections, pipelines, subshells and function calls.
#include "exec/compound.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cwchar>
#include <unordered_map>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/control.h"
#include "core/copy_cmd.h"
#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/input.h"
#include "core/make_cmd.h"
#include "core/print_cmd.h"
#include "core/quoting_bytes.h"
#include "core/shell.h"
#include "core/stackguard.h"
#include "exec/jobs.h"
#include "exec/redir.h"
#include "exec/run_builtin.h"
#include "exec/sig.h"
#include "exec/test.h"
#include "exec/trap.h"
#include "expand/arith.h"
#include "expand/array.h"
#include "expand/comsub.h"
#include "expand/env.h"
#include "expand/glob/glob.h"
#include "expand/glob/strmatch.h"
#include "expand/quote.h"
#include "expand/specialvars.h"
#include "expand/subst.h"
#include "expand/variables.h"
#include "builtins/shopt.h"
#include "core/alias.h"
#include "exec/coproc.h"
#include "expand/specialvars.h"

// Runs compound commands: loops, case, if, arithmetic and condition commands, lists, pipelines,
// subshells and function calls. Each runner sets flags on its child nodes and hands them back to
// execute_command or execute_command_internal, so a flag must be set before the child runs. A
// pending break, continue or return travels in the globals below: the body returns normally and
// the enclosing construct tests them. Other exits are exceptions, which is why temporary state is
// put back by destructors. Function calls run a private copy of the body, whose flags are reset
// from the definition before the copy is used again.
int loop_level = 0;
// Loop levels still to be left. `break 2` inside two loops starts at 2; the inner loop lowers it
// to 1 and stops, the outer one lowers it to 0 and stops.
int breaking = 0;
// Like breaking, but the loop that lowers it to 0 goes on with its next pass. `continue 2` stops
// the inner loop at 1 and resumes the outer one at 0.
int continuing = 0;
// Counts the list nodes being run, not the lists: a chain of three nodes adds 3 at once and takes
// 3 off when it ends, also when it ends by an exception.
int executing_list = 0;
// Nonzero while a `return` unwinds without an exception. Loops, case clauses and pipelines stop on
// it untouched; run_function or execute_in_subshell clears it and takes the status from
// return_catch_value.
int returning = 0;
// The value return_catch_flag had just after the running call raised it. The call's frame puts the
// former value back, and -1 stands for no call.
int function_return_level = -1;
int funcnest = 0;
// Zero or less switches the nesting limit off, since run_function compares funcnest with it only
// when it is positive.
int funcnest_max = 0;
shell_variable *this_shell_function = nullptr;
// Line of the running function's body. function_relative_line subtracts it, so it has to be set
// together with line_number when a call starts.
int function_line_number = 0;
// Cleared at the start of each call. When it is nonzero as a return_catch_jump arrives,
// run_function does not run the RETURN trap, so a return out of that trap cannot start it again.
int from_return_trap = 0;
int showing_function_line = 0;
int lastpipe_opt = 0;
int pipefail_opt = 0;

namespace {

// Owns a word list made by expansion.
struct owned_list {
  word_list *list = nullptr;
  explicit owned_list(word_list *l = nullptr) : list(l) {}
  // The error markers expand_word_error and expand_word_fatal are not lists that may be freed.
  // Callers that put an expansion result here directly must reset list to null when they see one
  // of them, before this destructor runs.
  ~owned_list() { dispose_words(list); }
  owned_list(const owned_list &) = delete;
  owned_list &operator=(const owned_list &) = delete;
};

// loop_level += 1 for the life of a loop.
struct loop_guard {
  // A constructor and destructor pair, because loops are left by early returns and by exceptions
  // as well as by their normal end.
  loop_guard() { loop_level++; }
  ~loop_guard() { loop_level--; }
  loop_guard(const loop_guard &) = delete;
  loop_guard &operator=(const loop_guard &) = delete;
};

// Restores line_number when the scope ends.
struct line_guard {
  // Taken when the guard is created, so the guard must exist before line_number is changed.
  // execute_arith_for_command also reads the saved value, to switch back to it between its
  // expressions.
  int saved = line_number;
  ~line_guard() { line_number = saved; }
};

void reap() {
  // Called on each pass so that jobs which ended during a long loop are cleared while it runs. An
  // interactive shell with job control is left out.
  if (job_control == 0 || interactive_shell == 0) reap_dead_jobs();
}

// The printed head becomes the command text unless a trap is running.
void note_printed_command() {
  if (!signal_in_progress(DEBUG_TRAP) && running_trap == 0)
    the_printed_command_except_trap = the_printed_command;
}

void start_printed_command() {
  command_string_index = 0;
  the_printed_command.clear();
}

void function_relative_line() {
  if (variable_context && interactive_shell && sourcelevel == 0) {
    line_number -= function_line_number - 1;
    if (line_number < 1) line_number = 1;
  }
}

// After a loop body: true when the loop must stop.
bool loop_should_stop() {
  // A pending return outranks break and continue. Their counters are left alone here, as the call
  // frame puts the caller's loop_level back itself.
  if (returning) return true;
  if (breaking) {
    breaking--;
    return true;
  }
  if (continuing) {
    // Only a count that is still nonzero stops this loop, so that the outer one sees it. With
    // `continue 1` the count reaches 0 and false is returned, so the loop goes on to its next
    // word, step or test.
    continuing--;
    if (continuing) return true;
  }
  return false;
}

std::string join_words(const word_list *list) {
  std::string text;
  for (const word_list *l = list; l; l = l->next) {
    // The second test matters when the first word is empty: the words "" and "a" must give " a",
    // with the separator kept.
    if (!text.empty() || l != list) text += ' ';
    text += l->word->word;
  }
  return text;
}

// Binds a for/select variable; null when the loop must end.  name_lookup is
// name's kept lookup, which the loop keeps for all its passes.
shell_variable *bind_loop_variable(kept_lookup &name_lookup, const std::string &name,
                                   const std::string &value) {
  // The lookup stops at the last nameref instead of following it to its target, so a loop variable
  // that is a nameref is pointed at a new name on each pass rather than having its target
  // assigned.
  shell_variable *v = find_variable_last_nameref_cached(name_lookup, 1);
  if (v && nameref_p(v)) {
    // The word becomes the name the nameref refers to, so it must be acceptable as one. Null tells
    // the loop to give up with a failure.
    if (valid_nameref_value(value, 1) == 0) {
      sh_invalidid(value.c_str());
      return nullptr;
    }
    if (readonly_p(v)) {
      err_readonly(v->name.c_str());
      // The variable is returned, not null, so that the caller finds it readonly and can apply the
      // stricter rule for a noninteractive posix shell.
      return v;
    }
    return bind_variable_value(v, value, ASS_NAMEREF);
  }
  return bind_variable(name, value, 0);
}

}  // namespace

// ---------------------------------------------------------------- for

int execute_for_command(for_command *record) {
  if (!check_identifier(record->name, 1)) {
    // A bad variable name ends a noninteractive posix shell with a usage status. In other modes
    // only this command fails.
    if (posixly_correct && !interactive_shell) {
      last_command_exit_value = EX_BADUSAGE;
      jump_to_top_level(jump_errexit);
    }
    return EXECUTION_FAILURE;
  }

  // Both guards come after the name check, so a rejected name leaves loop_level and line_number as
  // they were. From here on each way out, jumps included, undoes them.
  loop_guard loop;
  line_guard line;
  // A copy of the name, made before the body runs and used on every pass for the lookup, the
  // binding and the special variable hook.
  const std::string identifier = record->name->word;
  kept_lookup identifier_lookup(identifier);
  // The parser supplies "$@" for an omitted in-list; null means no words.
  owned_list list(record->map_list ? expand_words_no_vars(record->map_list) : nullptr);
  if (list.list == expand_word_error || list.list == expand_word_fatal) {
    // The marker is dropped before the guard's destructor would hand it to dispose_words.
    list.list = nullptr;
    return EXECUTION_FAILURE;
  }

  if (record->action && (record->flags & CMD_IGNORE_RETURN))
    record->action->flags |= CMD_IGNORE_RETURN;

  // The status of a loop that runs no body: an empty word list gives success.
  int retval = EXECUTION_SUCCESS;
  // The head's text is the same on every pass: print it once, then put the
  // saved text back as one piece.
  std::string head;
  for (word_list *l = list.list; l; l = l->next) {
    QUIT();
    // Set again on every pass because the body has moved line_number on to its own commands.
    line_number = record->line;
    start_printed_command();
    // A head with a zero byte cannot be put back through c_str, which would cut it there, so such
    // a head is printed anew on each pass.
    if (head.empty() || head.find('\0') != std::string::npos) {
      print_for_command_head(record);
      head = the_printed_command;
    } else {
      // The text goes in as an argument of "%s", so a percent sign in one of the loop's words is
      // not read as a format.
      cprintf("%s", head.c_str());
    }
    if (echo_command_at_execute) xtrace_print_for_command_head(record);
    note_printed_command();
    int r = debug_trap_if_set();
    // With debugging on, a failing DEBUG trap skips this word alone: the variable is not bound,
    // the body does not run, and the loop goes on with the next word.
    if (debugging_mode && r != EXECUTION_SUCCESS) continue;
    this_command_name.clear();

    shell_variable *v = bind_loop_variable(identifier_lookup, identifier, l->word->word);
    // The binding calls hand back the variable even when it may not be assigned, so its attributes
    // are tested afterwards. Null comes from a value that is no valid nameref target.
    if (!v || readonly_p(v) || noassign_p(v)) {
      if (v && readonly_p(v) && !interactive_shell && posixly_correct) {
        last_command_exit_value = EXECUTION_FAILURE;
        jump_to_top_level(jump_end_input);
      }
      return EXECUTION_FAILURE;
    }
    // Must follow the binding: the loop variable may be one the shell itself acts on, and its
    // effect has to be in place before the body runs.
    stupidly_hack_special_variables(identifier);

    retval = execute_command(record->action);
    reap();
    QUIT();
    if (loop_should_stop()) break;
  }
  return retval;
}

// ---------------------------------------------------------------- arithmetic for

namespace {
// Declared ahead because the definition stands further down, next to the (( )) command that shares
// it.
bool arith_text_unchanged_by_expansion(std::string_view s);

// The expanded text of an arithmetic command's words.  One word (the usual
// case) is read where it is, and a text the expansion would give back
// unchanged is not expanded; JOINED and EXPANDED hold the text otherwise.
std::string_view expanded_arith_text(const word_list *words, std::string &joined,
                                     std::string &expanded) {
  // The returned view may point into joined, expanded or the word list itself, so all of these
  // must outlive it. With no words at all, joined stays empty and the text is empty.
  if (words && words->next) joined = join_words(words);
  std::string_view text = words && !words->next ? std::string_view(words->word->word)
                                                : std::string_view(joined);
  if (!arith_text_unchanged_by_expansion(text)) {
    expanded = expand_arith_string(text, Q_DOUBLE_QUOTES | Q_ARITH);
    text = expanded;
  }
  return text;
}
}  // namespace

std::intmax_t eval_arith_for_expr(word_list *words, int *ok) {
  std::string joined, expanded;
  std::string_view text = expanded_arith_text(words, joined, expanded);
  // The word is only traced, printed and evaluated: its flags play no part.
  word_list *w = make_word_list(make_bare_word(text), nullptr);
  // Takes ownership of the one-word list at once, so an exception from the trap or the evaluation
  // still frees it.
  owned_list hold(w);
  if (echo_command_at_execute) xtrace_print_arith_cmd(w);
  start_printed_command();
  print_arith_command(w);
  note_printed_command();
  int r = run_debug_trap();
  // A failing DEBUG trap skips the evaluation but is no error: ok becomes 1 and the value 0. For
  // the test expression that 0 ends the loop; the values of the other two expressions are not
  // used.
  if (debugging_mode && r != EXECUTION_SUCCESS) {
    if (ok) *ok = 1;
    return 0;
  }
  int flags = shell_compatibility_level > 51 ? 0 : EXP_EXPANDED;
  int valid = 1;
  std::int64_t value = evalexp(w->word->word, flags, &valid);
  if (ok) *ok = valid;
  return value;
}

int execute_arith_for_command(arith_for_command *record) {
  if (record->action && (record->flags & CMD_IGNORE_RETURN))
    record->action->flags |= CMD_IGNORE_RETURN;
  loop_guard loop;
  line_guard line;
  this_command_name = "((";

  // The line for all three expressions is worked out once, with the function offset applied.
  // Applying function_relative_line on each pass to an already adjusted number would subtract the
  // offset again.
  int arith_line = record->line;
  line_number = arith_line;
  function_relative_line();
  arith_line = line_number;

  int ok = 1;
  eval_arith_for_expr(record->init, &ok);
  // The caller's line is put back after each expression, so the body does not start from the line
  // of the loop's head.
  line_number = line.saved;
  if (!ok) return EXECUTION_FAILURE;

  int body_status = EXECUTION_SUCCESS;
  for (;;) {
    line_number = arith_line;
    // An omitted test counts as true, so such a loop runs until break, return, a jump or an error
    // in the step ends it.
    std::intmax_t test = 1;
    if (record->test) test = eval_arith_for_expr(record->test, &ok);
    line_number = line.saved;
    // A test that cannot be evaluated fails the command, even when earlier passes of the body
    // succeeded.
    if (!ok) {
      body_status = EXECUTION_FAILURE;
      break;
    }
    reap();
    if (test == 0) break;

    QUIT();
    body_status = execute_command(record->action);
    QUIT();
    // For a plain continue this is false, so the step below still runs before the next test.
    // Skipping the step would repeat the same pass for ever in a counting loop.
    if (loop_should_stop()) break;

    line_number = arith_line;
    eval_arith_for_expr(record->step, &ok);
    line_number = line.saved;
    if (!ok) {
      body_status = EXECUTION_FAILURE;
      break;
    }
  }
  return body_status;
}

// ---------------------------------------------------------------- while, until

int execute_while_or_until(while_command *record, int until) {
  loop_guard loop;
  // The test decides when to stop, so its failure must not trigger errexit. The body is marked
  // only when the whole loop is being ignored.
  if (record->test) record->test->flags |= CMD_IGNORE_RETURN;
  if (record->action && (record->flags & CMD_IGNORE_RETURN))
    record->action->flags |= CMD_IGNORE_RETURN;

  // The status is that of the last body run, not of the test that ended the loop. When the body
  // never runs it is success.
  int body_status = EXECUTION_SUCCESS;
  for (;;) {
    int test = execute_command(record->test);
    reap();
    if (returning) break;
    bool stop = until ? test == EXECUTION_SUCCESS : test != EXECUTION_SUCCESS;
    if (stop) {
      // A break or continue issued by the test command itself has this loop as its first level, so
      // that level is used up here. The code after the body, which normally does it, is not
      // reached.
      if (breaking) breaking--;
      if (continuing) continuing--;
      break;
    }
    QUIT();
    body_status = execute_command(record->action);
    QUIT();
    if (loop_should_stop()) break;
  }
  return body_status;
}

// ---------------------------------------------------------------- select

int displen(const std::string &text) {
  // Width in terminal columns. The text is converted to wide characters in two passes, first to
  // count and then to fill. Bytes that do not convert in the locale, or characters without a
  // printable width, make it fall back to the number of bytes.
  if (text.empty()) return 0;
  std::mbstate_t state{};
  const char *src = text.c_str();
  std::size_t n = std::mbsrtowcs(nullptr, &src, 0, &state);
  if (n == static_cast<std::size_t>(-1)) return static_cast<int>(text.size());
  std::wstring wide(n, L'\0');
  src = text.c_str();
  // Both the source pointer and the conversion state start afresh, since the second pass must read
  // the same text from its beginning.
  state = std::mbstate_t{};
  std::mbsrtowcs(wide.data(), &src, n, &state);
  int w = wcswidth(wide.c_str(), n);
  return w < 0 ? static_cast<int>(text.size()) : w;
}

namespace {

int digits_of(int n) {
  // Number of decimal digits, capped at 6. It is used as a minimum field width, so a larger number
  // is still printed in full and only the alignment suffers.
  if (n < 10) return 1;
  if (n < 100) return 2;
  if (n < 1000) return 3;
  if (n < 10000) return 4;
  if (n < 100000) return 5;
  return 6;
}

constexpr int select_tabsize = 8;

void indent_to(int from, int to) {
  // Moves from one column to another with tabs as far as a tab stop does not pass the target, then
  // with spaces. From 5 to 20 it writes a tab to 8, a tab to 16 and four spaces.
  while ((from / select_tabsize) < (to / select_tabsize)) {
    std::putc('\t', stderr);
    from += select_tabsize - from % select_tabsize;
  }
  while (from++ < to) std::putc(' ', stderr);
}

}  // namespace

void print_select_list(word_list *list, int count, int max_width, int index_width) {
  if (!list) {
    std::putc('\n', stderr);
    return;
  }
  std::vector<const std::string *> items;
  for (word_list *l = list; l; l = l->next) items.push_back(&l->word->word);
  int cols = max_width > 0 ? default_columns() / max_width : 1;
  // A column wider than the terminal gives 0 here; one column is used then, which also avoids
  // dividing by zero below.
  if (cols == 0) cols = 1;
  // Rows are rounded up. Ten items of width 20 on 80 columns give 4 columns and (10 + 3) / 4 = 3
  // rows, so the first row shows items 1, 4, 7 and 10.
  int rows = count ? (count + cols - 1) / cols : 0;
  cols = rows ? (count + rows - 1) / rows : 1;
  // Items that would all fit on one row are listed one to a line instead: three items in three
  // columns become three rows of one column.
  if (rows == 1) {
    rows = cols;
    cols = 1;
  }
  // The first column holds the numbers 1 to rows, so it may need fewer digits than the later ones,
  // which use the width of the highest number.
  int first_width = digits_of(rows);
  for (int row = 0; row < rows; row++) {
    int ind = row;
    int pos = 0;
    int width = first_width;
    for (;;) {
      // ind steps by a whole column at a time, so the last row or rows may end early when the
      // items do not fill the grid.
      if (ind >= count) break;
      std::fprintf(stderr, "%*d%s%s", width, ind + 1, ") ", items[ind]->c_str());
      int len = width + 2 + displen(*items[ind]);
      ind += rows;
      if (ind >= count) break;
      // Padding is written only when another item follows on the row, so lines do not end in
      // blanks. pos counts from the start of the column, which keeps columns aligned whatever the
      // lengths of the items.
      indent_to(pos + len, pos + max_width);
      pos += max_width;
      width = index_width;
    }
    std::putc('\n', stderr);
  }
}

namespace {

// One round of the select menu: the chosen item, or nullopt at end of input.
std::optional<std::string> select_query(word_list *list, int count, int max_width,
                                        int index_width, bool print_menu) {
  for (;;) {
    if (print_menu) print_select_list(list, count, max_width, index_width);
    const std::string *ps3 = get_string_value("PS3");
    std::fputs(ps3 ? ps3->c_str() : "#? ", stderr);
    std::fflush(stderr);

    // Marks a builtin as running while the reply is read, because read_builtin is called directly
    // here, and puts the former value back afterwards.
    int saved = executing_builtin;
    executing_builtin = 1;
    int r = read_builtin(nullptr);
    executing_builtin = saved;
    if (r != EXECUTION_SUCCESS) {
      // The newline closes the prompt line after end of input or a failed read. The caller turns
      // nullopt into a failing status.
      std::putchar('\n');
      std::fflush(stdout);
      return std::nullopt;
    }
    const std::string *reply = get_string_value("REPLY");
    if (!reply) return std::nullopt;
    // An empty reply runs no body; it asks again and shows the menu, even if this round began
    // without it.
    if (reply->empty()) {
      print_menu = true;
      continue;
    }
    std::int64_t n = 0;
    // A reply that is no number or lies outside 1 to count still counts as an answer: the variable
    // is set to the empty string and the body runs, with the raw text left in REPLY.
    if (!legal_number(*reply, &n) || n < 1 || n > count) return std::string();
    word_list *l = list;
    for (std::int64_t i = 1; i < n && l; i++) l = l->next;
    return l ? l->word->word : std::string();
  }
}

}  // namespace

int execute_select_command(for_command *record) {
  if (!check_identifier(record->name, 1)) return EXECUTION_FAILURE;
  line_guard line;
  line_number = record->line;
  start_printed_command();
  print_select_command_head(record);
  if (echo_command_at_execute) xtrace_print_select_command_head(record);
  note_printed_command();
  int r = run_debug_trap();
  // Unlike the for loop, the head is printed and the DEBUG trap run once, before the expansion. A
  // failing trap therefore skips the whole command, with success.
  if (debugging_mode && r != EXECUTION_SUCCESS) return EXECUTION_SUCCESS;
  this_command_name.clear();

  loop_guard loop;
  const std::string identifier = record->name->word;
  kept_lookup identifier_lookup(identifier);
  owned_list list(record->map_list ? expand_words_no_vars(record->map_list) : nullptr);
  if (list.list == expand_word_error || list.list == expand_word_fatal) {
    list.list = nullptr;
    return EXECUTION_FAILURE;
  }
  if (!list.list) return EXECUTION_SUCCESS;
  if (record->action && (record->flags & CMD_IGNORE_RETURN))
    record->action->flags |= CMD_IGNORE_RETURN;

  int count = 0, max_len = 0;
  for (word_list *l = list.list; l; l = l->next) {
    count++;
    int w = displen(l->word->word);
    if (w > max_len) max_len = w;
  }
  int index_width = digits_of(count);
  // The column width is the number, ") ", the longest item and two blanks. With 12 items and a
  // longest item of 6 columns that is 6 + 2 + 4 = 12, of which the text fills at most 10.
  int max_width = max_len + index_width + 4;

  int retval = EXECUTION_SUCCESS;
  bool show_menu = true;
  for (;;) {
    line_number = record->line;
    auto selection = select_query(list.list, count, max_width, index_width, show_menu);
    if (!selection) {
      retval = EXECUTION_FAILURE;
      break;
    }
    shell_variable *v = bind_loop_variable(identifier_lookup, identifier, *selection);
    if (!v || readonly_p(v) || noassign_p(v)) {
      if (v && readonly_p(v) && !interactive_shell && posixly_correct) {
        last_command_exit_value = EXECUTION_FAILURE;
        jump_to_top_level(jump_end_input);
      }
      return EXECUTION_FAILURE;
    }
    stupidly_hack_special_variables(identifier);

    retval = execute_command(record->action);
    reap();
    QUIT();
    if (loop_should_stop()) break;
    const std::string *reply = get_string_value("REPLY");
    // The menu appears again only when the body has left REPLY set and empty; otherwise the next
    // round shows just the prompt.
    show_menu = reply && reply->empty();
  }
  return retval;
}

// ---------------------------------------------------------------- case

namespace {

// The value of NAME when text is exactly $NAME or ${NAME}, possibly wholly
// inside double quotes, and NAME is a plain set scalar (plain_scalar_value):
// what the expansion and quote removal below make of such a word.
const std::string *lone_case_reference(const word_desc *word) {
  // The flags must match exactly, so a word carrying one more property takes the normal expansion.
  if (word->flags != W_HASDOLLAR && word->flags != (W_HASDOLLAR | W_QUOTED)) return nullptr;
  std::string_view text = word->word;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  if (text.size() < 2 || text[0] != '$') return nullptr;
  std::string_view name = text.substr(1);
  // For "${ab}" in double quotes the quotes go first, then the dollar sign, then the braces,
  // leaving ab. The size test refuses an empty ${}, and legal_identifier refuses operators such as
  // in ${ab:-c}.
  if (name[0] == '{') {
    if (name.size() < 3 || name.back() != '}') return nullptr;
    name = name.substr(1, name.size() - 2);
  }
  if (!legal_identifier(name)) return nullptr;
  return plain_scalar_value(name);
}

std::string expand_case_text(word_desc *word) {
  // The value is copied into the result because a later pattern expansion may assign to the
  // variable while the text is still being matched.
  if (const std::string *v = lone_case_reference(word)) return *v;
  word_list *l = expand_word_leave_quoted(word, 0);
  // A failed expansion gives the empty string, so matching goes on against an empty word. The
  // markers are tested before the guard takes the list.
  if (l == expand_word_error || l == expand_word_fatal) return {};
  owned_list hold(l);
  auto joined = string_list(l);
  return joined ? dequote_string(*joined) : std::string();
}

}  // namespace

namespace {

// A pattern word with nothing to expand, quote or remove: no expansion
// characters, quotes, backslashes, tilde, process substitution or quoting
// bytes, and no flags.
constexpr std::array<bool, 256> case_pattern_active = [] {
  std::array<bool, 256> t{};
  // These bytes may make expansion or quoting change the text. Glob characters such as * are not
  // among them, since strmatch must see them unchanged in either route.
  for (unsigned char c : {'$', '`', '\\', '\'', '"', '~', '<', '>', ' '}) t[c] = true;
  t[static_cast<unsigned char>(CTLESC)] = true;
  t[static_cast<unsigned char>(CTLNUL)] = true;
  return t;
}();

bool literal_case_pattern(const word_desc *w) {
  // An empty word is sent the long way, where an empty expansion result likewise leaves the
  // pattern empty.
  if (!w || w->flags != 0 || w->word.empty()) return false;
  for (unsigned char c : w->word)
    if (case_pattern_active[c]) return false;
  return true;
}

}  // namespace

int execute_case_command(case_command *record) {
  line_guard line;
  line_number = record->line;
  start_printed_command();
  print_case_command_head(record);
  if (echo_command_at_execute) xtrace_print_case_command_head(record);
  note_printed_command();
  int r = run_debug_trap();
  if (debugging_mode && r != EXECUTION_SUCCESS) return EXECUTION_SUCCESS;

  std::string word = record->word ? expand_case_text(record->word) : std::string();
  bool ignore = record->flags & CMD_IGNORE_RETURN;
  // Worked out after the subject word is expanded and then kept for all clauses, so a pattern that
  // changes these options while expanding does not affect this command.
  int match_flags = (extended_glob ? FNM_EXTMATCH : 0) | (match_ignore_case ? FNM_CASEFOLD : 0);

  // The status when no clause matches.
  int retval = EXECUTION_SUCCESS;
  for (pattern_list *clause = record->clauses; clause;) {
    QUIT();
    bool matched = false;
    for (word_list *p = clause->patterns; p; p = p->next) {
      if (literal_case_pattern(p->word)) {
        // Expansion and quoting for matching both leave such a text as it is.
        if (strmatch(p->word->word, word, match_flags) != FNM_NOMATCH) {
          matched = true;
          break;
        }
        continue;
      }
      // Patterns are expanded one by one as matching reaches them, so side effects of patterns
      // after the first match do not happen.
      word_list *es = expand_word_leave_quoted(p->word, 0);
      if (es == expand_word_error || es == expand_word_fatal) es = nullptr;
      owned_list hold(es);
      std::string pattern;
      // Quoting is left in the expansion and turned into a form the matcher understands, so a
      // quoted * matches a plain star. A null or failed expansion becomes the empty pattern, which
      // matches an empty word.
      if (es && es->word && !es->word->word.empty())
        pattern = quote_string_for_globbing(es->word->word, 9);
      if (strmatch(pattern, word, match_flags) != FNM_NOMATCH) {
        matched = true;
        break;
      }
    }
    if (!matched) {
      clause = clause->next;
      continue;
    }
    // last is the clause whose action ran most recently. After a fallthrough it differs from the
    // clause that matched, and its flags decide what happens next.
    pattern_list *last;
    do {
      last = clause;
      if (clause->action && ignore) clause->action->flags |= CMD_IGNORE_RETURN;
      retval = execute_command(clause->action);
    } while (!returning && (clause->flags & CASEPAT_FALLTHROUGH) && (clause = clause->next));
    if (returning || !clause || !(last->flags & CASEPAT_TESTNEXT)) break;
    // Matching resumes with the clause after the last one run, so a command can run several
    // actions that do not stand next to each other.
    clause = last->next;
  }
  return retval;
}

// ---------------------------------------------------------------- if

int execute_if_command(if_command *record) {
  int save_line = line_number;
  if (record->test) record->test->flags |= CMD_IGNORE_RETURN;
  int test = execute_command(record->test);
  // The test may have moved line_number, so the chosen part starts again from the line the command
  // began with.
  line_number = save_line;
  // Without a fitting part this is null, and null is what execute_command receives.
  command_node *part = test == EXECUTION_SUCCESS ? record->true_case : record->false_case;
  QUIT();
  if (part && (record->flags & CMD_IGNORE_RETURN)) part->flags |= CMD_IGNORE_RETURN;
  return execute_command(part);
}

// ---------------------------------------------------------------- (( )) and [[ ]]

namespace {

// A text that expand_arith_string(text, Q_DOUBLE_QUOTES | Q_ARITH) gives
// back as it is: no byte that can start an expansion ('$', '`', '~',
// CTLESC, "<(" or ">(") and nothing that quote removal would change.  Bytes
// are looked at one by one whatever the locale: a multibyte character whose
// later bytes look like one of these only makes the text go the full way.
bool arith_text_unchanged_by_expansion(std::string_view s) {
  // 1: the pass acts on the byte; 2: it may, when '(' follows.
  static constexpr auto kind = [] {
    std::array<unsigned char, 256> t{};
    for (char c : {'$', '`', '~', '\'', '"', '\\', CTLESC, CTLNUL}) t[static_cast<unsigned char>(c)] = 1;
    t['<'] = t['>'] = 2;
    return t;
  }();
  for (std::size_t i = 0; i < s.size(); i++) {
    unsigned char k = kind[static_cast<unsigned char>(s[i])];
    if (k == 0) continue;
    // `a<b` passes, as < matters only directly before an opening parenthesis, while `a<(b` goes
    // through the expansion. A < at the very end has no next byte and passes too.
    if (k == 1 || (i + 1 < s.size() && s[i + 1] == '(')) return false;
  }
  return true;
}

}  // namespace

int execute_arith_command(arith_command *record) {
  line_guard line;
  // Two bytes compared in place (a library compare costs more).
  if (this_command_name.size() != 2 || this_command_name[0] != '(' || this_command_name[1] != '(')
    this_command_name = "((";
  line_number = record->line;
  // Recorded before function_relative_line changes the number, so the ERR trap line is not counted
  // from the start of the function.
  set_err_trap_line(line_number);
  function_relative_line();

  {
    // The kept text is the command text; the_printed_command is not needed.
    const std::string &text = arith_command_text(record);
    if (!debug_trap_in_progress() && running_trap == 0) the_printed_command_except_trap = text;
  }
  int r = debug_trap_if_set();
  if (debugging_mode && r != EXECUTION_SUCCESS) return EXECUTION_SUCCESS;

  std::string joined, expanded;
  std::string_view text = expanded_arith_text(record->exp, joined, expanded);
  if (echo_command_at_execute) {
    // The trace shows the expanded text. The one-word list is built only when tracing is on, since
    // the evaluator takes the text directly.
    word_list *w = make_word_list(make_word(std::string(text)), nullptr);
    owned_list hold(w);
    xtrace_print_arith_cmd(w);
  }
  int ok = 1;
  std::int64_t value = 0;
  int flags = shell_compatibility_level > 51 ? 0 : EXP_EXPANDED;
  value = evalexp(text, flags, &ok);
  if (!ok) return EXECUTION_FAILURE;
  // Truth is turned into a status: ((0)) fails and ((5)) succeeds. An expression that cannot be
  // evaluated fails as well, so the two failures look the same to the caller.
  return value == 0 ? EXECUTION_FAILURE : EXECUTION_SUCCESS;
}

int execute_cond_command(cond_node *record) {
  line_guard line;
  line_number = record->line;
  set_err_trap_line(line_number);
  function_relative_line();

  {
    // The kept text is the command text; the_printed_command is not needed.
    const std::string &text = cond_command_text(record);
    if (!debug_trap_in_progress() && running_trap == 0) the_printed_command_except_trap = text;
  }
  int r = debug_trap_if_set();
  if (debugging_mode && r != EXECUTION_SUCCESS) return EXECUTION_SUCCESS;
  this_command_name = "[[";
  int result = execute_cond_node(record);
  // The result is stored as the last status here as well as being returned.
  last_command_exit_value = result;
  return result;
}

// ---------------------------------------------------------------- function definitions

int execute_intern_function(word_desc *name, function_def *def) {
  if (!name || !def) return EXECUTION_FAILURE;
  if (!check_identifier(name, posixly_correct)) {
    // In a noninteractive posix shell a bad function name ends the shell with a usage status;
    // elsewhere only the definition fails.
    if (posixly_correct && !interactive_shell) {
      last_command_exit_value = EX_BADUSAGE;
      jump_to_top_level(jump_errexit);
    }
    return EXECUTION_FAILURE;
  }
  std::string fname = name->word;
  // Quoting marks left in the name are removed first, so that the checks and the binding below use
  // the name as it will be called.
  if (fname.find(CTLESC) != std::string::npos) fname = dequote_escapes(fname);

  if (posixly_correct && find_special_builtin(fname)) {
    internal_error("`%s': is a special builtin", fname.c_str());
    last_command_exit_value = EX_BADUSAGE;
    // In posix mode a function may not take the name of a special builtin. An interactive shell
    // drops the current command, another one exits.
    jump_to_top_level(interactive_shell ? jump_discard : jump_errexit);
  }
  shell_variable *var = find_function(fname);
  // An existing function that may not be replaced stays as it is. The readonly case prints a
  // message; the noassign case fails silently.
  if (var && (readonly_p(var) || noassign_p(var))) {
    if (readonly_p(var)) internal_error("%s: readonly function", fname.c_str());
    return EXECUTION_FAILURE;
  }
  bind_function_def(fname, def, 1);
  bind_function(fname, def->command);
  return EXECUTION_SUCCESS;
}

// ---------------------------------------------------------------- connections

namespace {

// The chains of the lists being run, each above the chains of the lists it
// runs in: one vector that keeps its storage, instead of one per list run.
std::vector<command_node *> list_chains;

// The left-deep chain of list connections below node, node first: for
// `;'/newline lists (and_or false) or for && and || (and_or true).  A part
// that needs more than the list walk (redirections, a subshell, timing,
// inversion) ends the chain and is run as an ordinary command.  The chain
// lives on list_chains until the object goes (also by a jump), so it is
// read by index: lists run meanwhile push and pop above it.
class list_chain {
 public:
  list_chain(command_node *node, bool and_or) : base_(list_chains.size()) {
    // For `a ; b ; c ; d` the tree is ((a;b);c);d, so the chain holds the nodes ending in d, c and
    // b. back() is the innermost node, whose left side is the first command to run.
    list_chains.push_back(node);
    for (command_node *last = node;;) {
      command_node *first = last->value.Connection->first;
      if (!continues_chain(first, and_or)) break;
      list_chains.push_back(first);
      last = first;
    }
    n_ = list_chains.size() - base_;
  }
  // Whether first, the left side of a list node, is itself a list of the
  // same kind that the walk takes in.
  static bool continues_chain(const command_node *first, bool and_or) {
    if (!first || first->type != cm_connection || !first->value.Connection || first->redirects)
      return false;
    if (first->flags & ~(CMD_IGNORE_RETURN | CMD_TRY_OPTIMIZING)) return false;
    int conn = first->value.Connection->connector;
    return and_or ? (conn == CONN_AND_AND || conn == CONN_OR_OR)
                  : (conn == CONN_SEMICOLON || conn == CONN_NEWLINE);
  }
  ~list_chain() {
    // Cuts the vector back to where this chain began. Chains must therefore end in the reverse
    // order of their creation, which scopes guarantee, also during an exception.
    list_chains.resize(base_);
    // A very long list does not keep its storage.
    if (base_ == 0 && list_chains.capacity() > 4096) list_chains.shrink_to_fit();
  }
  list_chain(const list_chain &) = delete;
  list_chain &operator=(const list_chain &) = delete;

  std::size_t size() const { return n_; }
  // Indexes from base_ on each access. A pointer or reference kept into the vector could dangle,
  // since a nested list may make it grow and move.
  command_node *operator[](std::size_t i) const { return list_chains[base_ + i]; }
  command_node *back() const { return list_chains[base_ + n_ - 1]; }

 private:
  std::size_t base_;
  std::size_t n_ = 0;
};

// executing_list += 1 for the life of a two-command list.
struct one_list_guard {
  one_list_guard() { executing_list += 1; }
  ~one_list_guard() { executing_list -= 1; }
  one_list_guard(const one_list_guard &) = delete;
  one_list_guard &operator=(const one_list_guard &) = delete;
};

// A `;' list of two commands (a ; b): execute_connection's walk with a chain
// of one node.  This and the next one have frames of their own in an
// unoptimised build, so that the walk's frame does not carry their locals.
VESK_OWN_FRAME_UNOPTIMISED int execute_two_command_list(command_node *command, int asynchronous,
                                               int pipe_in, int pipe_out,
                                               fd_bitmap *fds_to_close) {
  connection *c = command->value.Connection;
  one_list_guard guard;
  if (command->flags & CMD_IGNORE_RETURN) {
    if (c->first) c->first->flags |= CMD_IGNORE_RETURN;
    if (c->second) c->second->flags |= CMD_IGNORE_RETURN;
  }
  QUIT();
  // The left command runs in the foreground without the list's pipes; only the last command gets
  // the asynchronous flag and the descriptors.
  execute_command(c->first);
  QUIT();
  // Done after the first command has run, so the decision for the second rests on the state that
  // command left behind, such as a trap it set.
  optimize_connection_fork(command);
  return execute_command_internal(c->second, asynchronous, pipe_in, pipe_out, fds_to_close);
}

// An && or || list of two commands, not asynchronous.
VESK_OWN_FRAME_UNOPTIMISED int execute_two_command_and_or(command_node *command) {
  connection *c = command->value.Connection;
  one_list_guard guard;
  // The left side is a condition, so it is marked unconditionally. The right side is marked only
  // when the whole list is ignored, because its failure is the list's own.
  if (c->first) c->first->flags |= CMD_IGNORE_RETURN;
  int exec_result = execute_command(c->first);
  QUIT();
  if ((c->connector == CONN_AND_AND && exec_result == EXECUTION_SUCCESS) ||
      (c->connector == CONN_OR_OR && exec_result != EXECUTION_SUCCESS)) {
    optimize_connection_fork(command);
    if ((command->flags & CMD_IGNORE_RETURN) && c->second) c->second->flags |= CMD_IGNORE_RETURN;
    exec_result = execute_command(c->second);
  }
  // When the right side is skipped, the status of the left side stands: `a && b` with a failing a
  // returns a's status.
  return exec_result;
}

}  // namespace


int execute_connection(command_node *command, int asynchronous, int pipe_in, int pipe_out,
                       fd_bitmap *fds_to_close) {
  connection *c = command->value.Connection;
  bool ignore = command->flags & CMD_IGNORE_RETURN;
  int exec_result = EXECUTION_SUCCESS;

  switch (c->connector) {
    case CONN_AMPERSAND: {
      command_node *tc = c->first;
      if (tc) {
        if (ignore) tc->flags |= CMD_IGNORE_RETURN;
        tc->flags |= CMD_AMPERSAND;
        // Asks for a replacement of standard input for a background command without job control.
        // execute_in_subshell acts on the flag only if the command has no input pipe and no stdin
        // redirection of its own.
        if ((subshell_environment || !job_control) && !stdin_redir) tc->flags |= CMD_STDIN_REDIR;
        exec_result = execute_command_internal(tc, 1, pipe_in, pipe_out, fds_to_close);
        QUIT();
        // Cleared again because the node may be run later under other conditions, for example on
        // the next pass of a loop.
        tc->flags &= ~CMD_STDIN_REDIR;
      }
      if (c->second) {
        if (ignore) c->second->flags |= CMD_IGNORE_RETURN;
        exec_result = execute_command_internal(c->second, asynchronous, pipe_in, pipe_out,
                                               fds_to_close);
      }
      break;
    }

    case CONN_SEMICOLON:
    case CONN_NEWLINE: {
      if (!list_chain::continues_chain(c->first, false)) {
        exec_result = execute_two_command_list(command, asynchronous, pipe_in, pipe_out,
                                               fds_to_close);
        break;
      }
      // Lists are left-deep ((a ; b) ; c): walk the chain instead of
      // recursing, so a long list cannot exhaust the stack.
      list_chain chain(command, false);
      struct list_guard {
        std::size_t n;
        ~list_guard() { executing_list -= static_cast<int>(n); }
      } guard{chain.size()};
      // Adds the whole chain at once, as nested calls would have done one by one; the guard
      // declared just above takes the same number off.
      executing_list += static_cast<int>(chain.size());
      for (std::size_t i = 0; i < chain.size(); i++) {
        command_node *n = chain[i];
        // The mark is passed down from the outermost node inwards. chain[i + 1] is the left child
        // of chain[i], so it has its mark by the time its own turn comes.
        if (!(n->flags & CMD_IGNORE_RETURN)) continue;
        connection *nc = n->value.Connection;
        if (nc->first) nc->first->flags |= CMD_IGNORE_RETURN;
        if (nc->second) nc->second->flags |= CMD_IGNORE_RETURN;
      }
      QUIT();
      execute_command(chain.back()->value.Connection->first);
      QUIT();
      // Runs from the innermost node outwards, which is source order. For `a ; b ; c ; d`, a has
      // just run, i = 2 runs b, i = 1 runs c, and d is left for the call after the loop.
      for (std::size_t i = chain.size() - 1; i >= 1; i--) {
        command_node *inner = chain[i];
        optimize_connection_fork(inner);
        last_command_exit_value = execute_command_internal(inner->value.Connection->second, 0, -1,
                                                           -1, &empty_fd_set);
        // Traps are run between the commands of the list, after the last status has been stored so
        // that a handler sees it.
        run_pending_traps();
        QUIT();
      }
      optimize_connection_fork(command);
      exec_result = execute_command_internal(c->second, asynchronous, pipe_in, pipe_out,
                                             fds_to_close);
      break;
    }

    case CONN_PIPE: {
      // Read before the pipeline runs, because a last element run in this shell could set or
      // remove the trap.
      bool was_error_trap = err_trap_armed();
      bool invert = command->flags & CMD_INVERT_RETURN;
      set_err_trap_line(line_number);
      exec_result = execute_pipeline(command, asynchronous, pipe_in, pipe_out, fds_to_close);
      if (returning) break;  // a lastpipe `return': no status tests
      // A background pipeline succeeds as soon as it is started, so its status is neither inverted
      // nor tested for the ERR trap and errexit.
      if (asynchronous) {
        exec_result = EXECUTION_SUCCESS;
        invert = false;
      }
      // Failure is reported here only when nobody is testing it: an ignored or inverted pipeline
      // skips both the ERR trap and errexit. The trap runs first, since errexit may leave for
      // good.
      if (!ignore && !invert && exec_result != EXECUTION_SUCCESS) {
        if (was_error_trap) {
          last_command_exit_value = exec_result;
          exec_run_err_trap();
        }
        if (exit_immediately_on_error) exec_errexit(exec_result);
      }
      break;
    }

    case CONN_AND_AND:
    case CONN_OR_OR: {
      if (asynchronous) {
        // The whole list goes to the background as one subshell. execute_in_subshell clears this
        // flag and runs the node with asynchronous 0, so the second arrival here takes the
        // synchronous path.
        command->flags |= CMD_FORCE_SUBSHELL;
        exec_result = execute_command_internal(command, 1, pipe_in, pipe_out, fds_to_close);
        break;
      }
      if (!list_chain::continues_chain(c->first, true)) {
        exec_result = execute_two_command_and_or(command);
        break;
      }
      list_chain chain(command, true);
      struct list_guard {
        std::size_t n;
        ~list_guard() { executing_list -= static_cast<int>(n); }
      } guard{chain.size()};
      executing_list += static_cast<int>(chain.size());
      // Every part but the last is tested, so errexit ignores it.
      for (std::size_t i = 1; i < chain.size(); i++) chain[i]->flags |= CMD_IGNORE_RETURN;
      command_node *leaf = chain.back()->value.Connection->first;
      if (leaf) leaf->flags |= CMD_IGNORE_RETURN;
      exec_result = execute_command(leaf);
      QUIT();
      // For `a && b || c` the chain is the || node, then the && node. If a fails, i = 1 skips b
      // and keeps the failure, and i = 0 then runs c because of it.
      for (std::size_t i = chain.size(); i-- > 0;) {
        command_node *n = chain[i];
        connection *nc = n->value.Connection;
        if ((nc->connector == CONN_AND_AND && exec_result == EXECUTION_SUCCESS) ||
            (nc->connector == CONN_OR_OR && exec_result != EXECUTION_SUCCESS)) {
          optimize_connection_fork(n);
          if ((n->flags & CMD_IGNORE_RETURN) && nc->second)
            nc->second->flags |= CMD_IGNORE_RETURN;
          exec_result = execute_command(nc->second);
        }
        // Between parts the status is stored and traps are run. After the outermost node this is
        // left out, as the result goes back to the caller.
        if (i > 0) {
          last_command_exit_value = exec_result;
          run_pending_traps();
          QUIT();
        }
      }
      break;
    }

    default:
      command_error("execute_connection", CMDERR_BADCONN, c->connector);
  }
  return exec_result;
}

// ---------------------------------------------------------------- pipelines

namespace {

// SIGCHLD stays blocked from the first fork until the job exists.
class child_block {
 public:
  child_block() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    // If a child could be reaped before its pipeline is recorded as a job, its status would have
    // no place to go.
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~child_block() { release(); }
  child_block(const child_block &) = delete;
  child_block &operator=(const child_block &) = delete;
  void release() {
    // Puts back the former mask instead of just unblocking SIGCHLD, so a caller that had it
    // blocked keeps it so. held_ makes a second call harmless, as the destructor calls this too.
    if (held_) sigprocmask(SIG_SETMASK, &old_, nullptr);
    held_ = false;
  }

 private:
  sigset_t old_;
  bool held_ = true;
};

// Both pipe ends of one stage and the descriptor set of its left element.
struct stage_fds : frame_epoch {
  int prev_to_close = -1;
  int write_end = -1;
  ~stage_fds() {
    // A stale object closes nothing: its descriptor numbers are not this frame's to close.
    if (stale()) return;
    if (prev_to_close >= 0) close(prev_to_close);
    if (write_end >= 0) close(write_end);
  }
};

// The clean-up of the lastpipe set-up: standard input back, job list thawed.
struct lastpipe_state : frame_epoch {
  bool stdin_saved = false;
  int saved_stdin = -1;
  bool frozen = false;
  int old_frozen = 0;
  ~lastpipe_state() {
    if (stale()) return;
    // Standard input is put back before the job list is thawed. Both steps clear their own flag,
    // so the explicit calls in execute_pipeline do not repeat here.
    restore();
    thaw();
  }
  void restore() {
    if (stdin_saved) restore_stdin(saved_stdin);
    stdin_saved = false;
  }
  void thaw() {
    if (frozen) lastpipe_cleanup(old_frozen);
    frozen = false;
  }
};

}  // namespace

void lastpipe_cleanup(int old) { set_jobs_list_frozen(old); }

int execute_pipeline(command_node *command, int asynchronous, int pipe_in, int pipe_out,
                     fd_bitmap *fds_to_close) {
  bool ignore = command->flags & CMD_IGNORE_RETURN;
  child_block block;
  bool stdin_valid = sh_validfd(0);
  int prev = pipe_in;
  command_node *cmd = command;

  // Pipelines nest to the right, a | (b | c), so the loop starts one left element per turn and
  // ends with cmd on the last element, which is run further down.
  while (cmd && cmd->type == cm_connection && cmd->value.Connection &&
         cmd->value.Connection->connector == CONN_PIPE) {
    int fildes[2];
    // Close-on-exec keeps both ends out of programs that elements start, apart from the copies
    // made for their standard input or output.
    if (pipe2(fildes, O_CLOEXEC) < 0) {
      sys_error("pipe error");
      terminate_current_pipeline();
      kill_current_pipeline();
      if (prev >= 0 && prev != pipe_in) close(prev);
      block.release();
      last_command_exit_value = EXECUTION_FAILURE;
      throw_to_top_level();
      return EXECUTION_FAILURE;
    }
    int size = fds_to_close ? fds_to_close->size : 0;
    // Makes room for the new read end. With no incoming set and read end 3 the size becomes 3 + 8
    // = 11.
    if (fildes[0] >= size) size = fildes[0] + 8;
    auto fd_table = new_fd_bitmap(size);
    if (fds_to_close)
      for (int i = 0; i < fds_to_close->size; i++) fd_table->bitmap[i] = fds_to_close->bitmap[i];
    // The left element must not hold the read end of its own output pipe; otherwise the pipe would
    // still have a reader after the right side has gone, and the writer would get no SIGPIPE.
    fd_table->bitmap[fildes[0]] = 1;
    {
      stage_fds stage;
      stage.prev_to_close = prev;
      // The shell's copy of the write end is closed as soon as the element has started. While it
      // stayed open, the reader on the right would not see end of file.
      stage.write_end = fildes[1];
      command_node *left = cmd->value.Connection->first;
      if (ignore && left) left->flags |= CMD_IGNORE_RETURN;
      try {
        execute_command_internal(left, asynchronous, prev, fildes[1], fd_table.get());
      } catch (...) {
        // The new read end has no owner yet: stage closes the other two descriptors, and prev
        // takes this one over only after the block.
        close(fildes[0]);
        throw;
      }
    }
    prev = fildes[0];
    cmd = cmd->value.Connection->second;
  }

  // Taken now, because the last element may start processes of its own and change last_made_pid.
  // The lastpipe code below waits for this process.
  pid_t lastpid = last_made_pid;
  if (ignore && cmd) cmd->flags |= CMD_IGNORE_RETURN;

  lastpipe_state lastpipe;
  int lastpipe_jid = -1;
  bool lastpipe_flag = false;
  // The last element runs in this shell only without job control, in the foreground, with standard
  // output not going to a further pipe and with an input pipe to read from.
  if (lastpipe_opt && !job_control && !asynchronous && pipe_out == -1 && prev >= 0) {
    // Keeps a copy of standard input out of the way before the pipe takes its place. If there is
    // none to keep, or prev is 0 itself, -1 is recorded.
    int lstdin = (prev > 0 && stdin_valid) ? move_to_high_fd(0, 1, -1) : -1;
    if (lstdin > 0 || lstdin == -1) {
      do_piping(prev, -1);
      lastpipe.stdin_saved = true;
      lastpipe.saved_stdin = lstdin;
      lastpipe.old_frozen = freeze_jobs_list();
      lastpipe.frozen = true;
      // The elements started so far become a job now, and the job list is frozen first so that the
      // number stays valid while the last element runs commands of its own.
      lastpipe_jid = stop_pipeline(0, nullptr);
      // Released early, because the last element runs in this shell and its own children must be
      // able to report their end.
      block.release();
      lastpipe_flag = true;
      // The pipe is on standard input already, so the last element gets no input descriptor and
      // the close below is skipped.
      prev = -1;
    }
    if (cmd) cmd->flags |= CMD_LASTPIPE;
  }

  int exec_result;
  try {
    exec_result = execute_command_internal(cmd, asynchronous, prev, pipe_out, fds_to_close);
  } catch (...) {
    if (prev >= 0) close(prev);
    throw;
  }
  if (prev >= 0) close(prev);
  // Standard input comes back before any waiting, so the rest of the script does not go on reading
  // from the pipe.
  lastpipe.restore();
  block.release();
  QUIT();

  if (lastpipe_flag) {
    if (job_slot_valid(lastpipe_jid)) {
      // Adds this shell's own run to the job as its final process, so that after the wait
      // job_exit_status judges the whole pipeline with the last element's status in its place.
      append_process(the_printed_command_except_trap, dollar_dollar_pid, exec_result,
                     lastpipe_jid);
      wait_for(lastpid, 0);
      exec_result = job_exit_status(lastpipe_jid);
    } else {
      int st = wait_for_single_pid(lastpid, 0);
      if (st > 256) st = 127;
      if (pipefail_opt) exec_result |= st;
    }
    // Thawed last: until here lastpipe_jid must keep meaning the same job.
    lastpipe.thaw();
  }
  return exec_result;
}

// ---------------------------------------------------------------- subshells

int execute_in_subshell(command_node *command, int asynchronous, int pipe_in, int pipe_out,
                        fd_bitmap *fds_to_close) {
  subshell_level++;
  // Worked out before anything is changed: asynchronous is set to 0 and the redirections are freed
  // further down.
  bool should_redir_stdin = asynchronous && (command->flags & CMD_STDIN_REDIR) && pipe_in == -1 &&
                            stdin_redirects(command->redirects) == 0;
  bool user_subshell = command->type == cm_subshell || (command->flags & CMD_WANT_SUBSHELL);
  bool user_coproc = command->type == cm_coproc;
  bool node_inverted = command->flags & CMD_INVERT_RETURN;
  // Cleared because for types other than a subshell or coproc this same node is run again below,
  // and the flags would ask for another subshell or a second inversion.
  command->flags &= ~(CMD_FORCE_SUBSHELL | CMD_WANT_SUBSHELL | CMD_INVERT_RETURN);

  if (asynchronous) {
    original_pgrp = -1;
    int was_interactive = interactive_shell;
    interactive_shell = 0;
    if (was_interactive) expand_aliases = 0;
  }
  interactive = login_shell = 0;
  // Newer compatibility levels cut the child off from the loops around it, so a break inside finds
  // no loop of the parent to leave.
  if (shell_compatibility_level > 44) loop_level = 0;

  if (user_subshell) {
    subshell_environment = SUBSHELL_PAREN;
    if (asynchronous) subshell_environment |= SUBSHELL_ASYNC;
  } else {
    subshell_environment = 0;
    if (asynchronous) subshell_environment |= SUBSHELL_ASYNC;
    if (pipe_in != -1 || pipe_out != -1) subshell_environment |= SUBSHELL_PIPE;
    if (user_coproc) subshell_environment |= SUBSHELL_COPROC;
  }

  QUIT();
  reset_terminating_signals();
  // Traps the parent had waiting are dropped before the child sets up its own handlers, so one
  // signal is not handled in both processes.
  clear_pending_traps();
  reset_signal_handlers();
  subshell_environment |= SUBSHELL_RESETTRAP;
  subshell_environment &= ~SUBSHELL_IGNTRAP;
  // running_trap holds the trap's slot plus one, with 0 for none, hence the subtraction. The child
  // is no longer inside the handler it was forked from.
  if (running_trap > 0) {
    run_trap_cleanup(running_trap - 1);
    running_trap = 0;
  }
  if (asynchronous) {
    setup_async_signals();
    // The background nature is dealt with at this point. The command itself must run in the
    // foreground of this child, or it would be put in the background a second time.
    asynchronous = 0;
  } else {
    set_sigint_handler();
  }
  set_sigchld_handler();
  without_job_control();
  // Closes the pipe ends the parent marked for this child, as execute_pipeline does with the read
  // end of the child's own output pipe.
  close_fd_bitmap(fds_to_close);
  do_piping(pipe_in, pipe_out);
  coproc_closeall();
  clear_fifo_list();

  if (user_subshell)
    stdin_redir = stdin_redirects(command->redirects) || pipe_in != -1;
  else if (command->type != cm_simple && command->type != cm_connection && pipe_in != -1)
    stdin_redir = 1;
  // Must wait until stdin_redir is known and the pipes are in place, since a child whose input
  // comes from elsewhere keeps it.
  if (should_redir_stdin && stdin_redir == 0) async_redirect_stdin();
  default_buffered_input = -1;

  if (command->type == cm_subshell && command->value.Subshell)
    optimize_subshell_command(command->value.Subshell->command);

  if (command->redirects) {
    if (do_redirections(command->redirects, RX_ACTIVE) != 0)
      exec_child_exit(node_inverted ? EXECUTION_SUCCESS : EXECUTION_FAILURE);
    dispose_redirects(command->redirects);
    // Freed and removed once done, so that running the same node below does not perform the
    // redirections twice.
    command->redirects = nullptr;
  }

  command_node *tcom = command;
  if (command->type == cm_subshell)
    tcom = command->value.Subshell ? command->value.Subshell->command : nullptr;
  else if (user_coproc)
    tcom = command->value.Coproc ? command->value.Coproc->command : nullptr;

  if (tcom) {
    if (command->flags & CMD_TIME_PIPELINE) tcom->flags |= CMD_TIME_PIPELINE;
    if (command->flags & CMD_TIME_POSIX) tcom->flags |= CMD_TIME_POSIX;
    if ((command->flags & CMD_IGNORE_RETURN) && tcom != command) tcom->flags |= CMD_IGNORE_RETURN;
    // The child has nothing to do after such a command, so it can run without a further fork.
    // Timing or inversion still needs this process afterwards and rules it out.
    if ((user_subshell || user_coproc) && (tcom->type == cm_simple || tcom->type == cm_subshell) &&
        !(tcom->flags & CMD_TIME_PIPELINE) && !(tcom->flags & CMD_INVERT_RETURN)) {
      tcom->flags |= CMD_NO_FORK;
      if (tcom->type == cm_simple && tcom->value.Simple) tcom->value.Simple->flags |= CMD_NO_FORK;
    }
  }
  // The inversion of the inner command is taken off its node and applied to the status below, so
  // that an exit can pass its status through unchanged.
  bool invert = tcom && (tcom->flags & CMD_INVERT_RETURN);
  if (tcom) tcom->flags &= ~CMD_INVERT_RETURN;

  int return_code;
  try {
    return_code = execute_command_internal(tcom, 0, -1, -1, fds_to_close);
  } catch (const top_level_jump &j) {
    // Exceptions end here, because the child must not unwind into the parent's code. An exit keeps
    // its exact status, while other jumps end in failure if the last status was 0.
    if (j.code == jump_exit || j.code == jump_exit_builtin) {
      return_code = last_command_exit_value;
      invert = false;
    } else {
      return_code = last_command_exit_value ? last_command_exit_value : EXECUTION_FAILURE;
    }
  } catch (const return_catch_jump &) {
    return_code = return_catch_value;
  }
  // A return that arrives without an exception ends the child with the value given to it, and is
  // not inverted.
  if (returning) {
    returning = 0;
    return_code = return_catch_value;
    invert = false;
  }

  if (invert) return_code = return_code == EXECUTION_SUCCESS ? EXECUTION_FAILURE : EXECUTION_SUCCESS;
  // Only a subshell written by the user runs an EXIT trap here. The status is stored first so that
  // the trap can read it, and the trap's result becomes the child's status.
  if (user_subshell && signal_is_trapped(EXIT_TRAP)) {
    last_command_exit_value = return_code;
    return_code = run_exit_trap();
  }
  return return_code;
}

// ---------------------------------------------------------------- functions

namespace {

// A call runs a private copy of its function's body: running marks the nodes
// (flags that come from the calling context, declaration words marked before
// expansion, no-fork decisions), and the definition may be replaced or unset
// while the call runs.  The copy a finished call leaves is kept with its
// definition and brought back to the definition's flags (resync_body) for the
// next call, which saves copying and freeing the whole body on every call.
// A copy whose shape or text no longer matches is freed instead.
struct body_copy {
  command_node *copy = nullptr;
  bool busy = false;  // a call is running it
};
// Once this many functions have a kept copy, further ones get a new copy on every call, which is
// freed afterwards.
constexpr std::size_t MAX_BODY_COPIES = 64;
// Set when the table is destroyed at exit, where freeing a function's tree
// (a global's destructor) may come later.
bool body_copies_closed = false;
struct body_copy_table {
  std::unordered_map<const command_node *, body_copy> map;
  // Runs before the map member is destroyed, so forget_function_body_copy can tell from the flag
  // that it must not touch the map.
  ~body_copy_table() { body_copies_closed = true; }
};
body_copy_table body_copy_store;
auto &body_copies = body_copy_store.map;

bool sync_word(word_desc *c, const word_desc *o) {
  // True only when both are null: a word present on one side alone is a difference in shape.
  if (!c || !o) return c == o;
  if (c != o) {
    if (c->word != o->word) return false;
    // Flags can be put back, but text cannot: a changed word makes the whole copy unusable.
    c->flags = o->flags;
  }
  return true;
}

bool sync_words(word_list *c, const word_list *o) {
  for (; c && o; c = c->next, o = o->next)
    if (!sync_word(c->word, o->word)) return false;
  // Both lists must end together, so a word added or removed at the tail is noticed.
  return c == nullptr && o == nullptr;
}

bool sync_redirects(redirection *c, const redirection *o) {
  for (; c && o; c = c->next, o = o->next) {
    if (c->instruction != o->instruction || c->redirector.dest != o->redirector.dest ||
        c->redirectee.dest != o->redirectee.dest || c->here_doc_eof != o->here_doc_eof)
      return false;
    c->rflags = o->rflags;
    c->flags = o->flags;
    if (!sync_word(c->redirector.filename, o->redirector.filename) ||
        !sync_word(c->redirectee.filename, o->redirectee.filename))
      return false;
  }
  return c == nullptr && o == nullptr;
}

// Gives every flag word of copy (commands, records, words, redirections) the
// value it has in orig.  False when the two trees differ in anything else
// that running could have changed (shape, kinds, word texts).  Walks with a
// stack of its own, so long lists and deep nesting do not recurse.
bool resync_body(command_node *copy, const command_node *orig) {
  struct item {
    void *c;
    const void *o;
    bool cond;
  };
  // Static so that its storage is kept from call to call. This is possible because the walk calls
  // neither itself nor anything that could start another one.
  static std::vector<item> stack;
  stack.clear();
  auto push = [](void *c, const void *o, bool cond) {
    // Two absent children agree and need no visit; a child on one side alone means the shapes
    // differ.
    if (!c && !o) return true;
    if (!c || !o) return false;
    stack.push_back({c, o, cond});
    return true;
  };
  if (!push(copy, orig, false)) return false;
  while (!stack.empty()) {
    item it = stack.back();
    stack.pop_back();
    // Conditions are trees of another type than commands. The cond mark tells which type the two
    // untyped pointers have, so each push must pass the right value.
    if (it.cond) {
      auto *c = static_cast<cond_node *>(it.c);
      auto *o = static_cast<const cond_node *>(it.o);
      if (c->type != o->type || !sync_word(c->op, o->op)) return false;
      c->flags = o->flags;
      if (!push(c->left, o->left, true) || !push(c->right, o->right, true)) return false;
      continue;
    }
    auto *c = static_cast<command_node *>(it.c);
    auto *o = static_cast<const command_node *>(it.o);
    if (c->type != o->type) return false;
    // Flags are written as the walk goes. If it later returns false, the copy is partly reset, so
    // it has to be freed and not run again.
    c->flags = o->flags;
    if ((c->redirects || o->redirects) && !sync_redirects(c->redirects, o->redirects)) return false;
    // A command without a record is equal only to another without one, and has no children to
    // follow.
    if (!c->value.any || !o->value.any) {
      if (c->value.any || o->value.any) return false;
      continue;
    }
    bool ok = true;
    switch (static_cast<command_type>(c->type)) {
      case cm_for:
      case cm_select: {
        for_command *cr = c->value.For;
        const for_command *orr = o->value.For;
        cr->flags = orr->flags;
        ok = sync_word(cr->name, orr->name) && sync_words(cr->map_list, orr->map_list) &&
             push(cr->action, orr->action, false);
        break;
      }
      case cm_arith_for: {
        arith_for_command *cr = c->value.ArithFor;
        const arith_for_command *orr = o->value.ArithFor;
        cr->flags = orr->flags;
        ok = sync_words(cr->init, orr->init) && sync_words(cr->test, orr->test) &&
             sync_words(cr->step, orr->step) && push(cr->action, orr->action, false);
        break;
      }
      case cm_group:
        c->value.Group->ignore = o->value.Group->ignore;
        ok = push(c->value.Group->command, o->value.Group->command, false);
        break;
      case cm_subshell:
        c->value.Subshell->flags = o->value.Subshell->flags;
        ok = push(c->value.Subshell->command, o->value.Subshell->command, false);
        break;
      case cm_coproc:
        c->value.Coproc->flags = o->value.Coproc->flags;
        ok = c->value.Coproc->name == o->value.Coproc->name &&
             push(c->value.Coproc->command, o->value.Coproc->command, false);
        break;
      case cm_case: {
        case_command *cr = c->value.Case;
        const case_command *orr = o->value.Case;
        cr->flags = orr->flags;
        ok = sync_word(cr->word, orr->word);
        pattern_list *cp = cr->clauses;
        const pattern_list *op = orr->clauses;
        // Stops at the first difference or at the end of the shorter list; the test after the loop
        // then demands that both have ended.
        for (; ok && cp && op; cp = cp->next, op = op->next) {
          cp->flags = op->flags;
          ok = sync_words(cp->patterns, op->patterns) && push(cp->action, op->action, false);
        }
        ok = ok && cp == nullptr && op == nullptr;
        break;
      }
      case cm_while:
      case cm_until:
        c->value.While->flags = o->value.While->flags;
        ok = push(c->value.While->test, o->value.While->test, false) &&
             push(c->value.While->action, o->value.While->action, false);
        break;
      case cm_if:
        c->value.If->flags = o->value.If->flags;
        ok = push(c->value.If->test, o->value.If->test, false) &&
             push(c->value.If->true_case, o->value.If->true_case, false) &&
             push(c->value.If->false_case, o->value.If->false_case, false);
        break;
      case cm_arith:
        c->value.Arith->flags = o->value.Arith->flags;
        ok = sync_words(c->value.Arith->exp, o->value.Arith->exp);
        break;
      case cm_cond:
        ok = push(c->value.Cond, o->value.Cond, true);
        break;
      case cm_simple: {
        simple_command *cr = c->value.Simple;
        const simple_command *orr = o->value.Simple;
        cr->flags = orr->flags;
        ok = sync_words(cr->words, orr->words) &&
             (!(cr->redirects || orr->redirects) || sync_redirects(cr->redirects, orr->redirects));
        break;
      }
      case cm_connection: {
        connection *cr = c->value.Connection;
        const connection *orr = o->value.Connection;
        cr->ignore = orr->ignore;
        ok = cr->connector == orr->connector && push(cr->first, orr->first, false) &&
             push(cr->second, orr->second, false);
        break;
      }
      case cm_function_def: {
        function_def *cr = c->value.Function_def;
        const function_def *orr = o->value.Function_def;
        cr->flags = orr->flags;
        ok = sync_word(cr->name, orr->name) && cr->source_file == orr->source_file &&
             push(cr->command, orr->command, false);
        break;
      }
    }
    if (!ok) return false;
  }
  return true;
}

// The body a call of the function whose definition is orig runs.
command_node *take_body_copy(const command_node *orig) {
  if (!orig) return nullptr;
  auto it = body_copies.find(orig);
  if (it != body_copies.end()) {
    // The kept copy belongs to a call still running, whose flags must not be disturbed. This extra
    // copy is not entered in the table, so give_back_body_copy frees it.
    if (it->second.busy) return copy_command(orig);  // a recursive call
    it->second.busy = true;
    return it->second.copy;
  }
  command_node *copy = copy_command(orig);
  if (body_copies.size() < MAX_BODY_COPIES) body_copies.emplace(orig, body_copy{copy, true});
  return copy;
}

// The call that ran copy is over: keep it for the next call of orig, or
// free it.
void give_back_body_copy(const command_node *orig, command_node *copy) {
  if (!copy) return;
  auto it = orig ? body_copies.find(orig) : body_copies.end();
  // The pointer test tells the kept copy from the extra one of a recursive call. orig is followed
  // only after it succeeds, so a definition forgotten during the call is not read.
  if (it != body_copies.end() && it->second.copy == copy) {
    if (resync_body(copy, orig)) {
      it->second.busy = false;
      return;
    }
    body_copies.erase(it);
  }
  dispose_command(copy);
}

}  // namespace

void forget_function_body_copy(const command_node *body) {
  // The table goes by address. The entry must go before the body is freed, or a later body at the
  // same address would be given the old function's copy.
  if (body_copies_closed || body_copies.empty()) return;
  auto it = body_copies.find(body);
  if (it == body_copies.end()) return;
  // A copy in use is freed by its call, which no longer finds it here.
  if (!it->second.busy) dispose_command(it->second.copy);
  body_copies.erase(it);
}

namespace {

// Pops what a call pushed onto FUNCNAME, VESK_SOURCE and VESK_LINENO.
void unwind_funcarrays(const funcarray_state &state) {
  if (state.source_array) array_drop_first(state.source_array);
  if (state.lineno_array) array_drop_first(state.lineno_array);
  static kept_lookup funcname("FUNCNAME");
  shell_variable *nfv = find_variable_cached(funcname);
  // FUNCNAME is looked up again, since the function may have unset or replaced it. Its entry is
  // dropped only if the same variable is still found.
  if (state.funcname_array && nfv == state.funcname_var) array_drop_first(state.funcname_array);
}

}  // namespace

void restore_funcarray_state(funcarray_state *state) {
  if (!state) return;
  unwind_funcarrays(*state);
  delete state;
}

namespace {

// Null for a variable that is unset or no longer an array; pushing and popping then leave that one
// out.
indexed_array *array_of(shell_variable *v) { return v && array_p(v) ? array_cell(v) : nullptr; }

// The getopts state each call saves, in records kept from call to call.
std::vector<std::unique_ptr<sh_getopt_istate>> spare_getopt_states;

std::unique_ptr<sh_getopt_istate> save_getopt_state() {
  if (spare_getopt_states.empty()) return sh_getopt_save_istate();
  std::unique_ptr<sh_getopt_istate> s = std::move(spare_getopt_states.back());
  spare_getopt_states.pop_back();
  sh_getopt_save_istate(*s);
  return s;
}

// Puts the saved state back when the call asked for it (OPTIND was local).
void restore_getopt_state(std::unique_ptr<sh_getopt_istate> s) {
  if (!s) return;
  // Bit 1 is set by run_function when the call ends with an OPTIND of its own. Otherwise the
  // option parsing done in the function stays in effect for the caller.
  if (s->flags & 1) sh_getopt_restore_istate(*s);
  if (spare_getopt_states.size() < 8) spare_getopt_states.push_back(std::move(s));
}

// Everything one call in the shell changes and puts back when it ends,
// normally or by a jump.  Members are restored in the reverse order of
// their saving.
class function_call_frame : frame_epoch {
 public:
  function_call_frame(shell_variable *var, std::unique_ptr<sh_getopt_istate> getopt_state,
                      command_node *body, const command_node *definition, bool subshell)
      : subshell_(subshell),
        getopt_state_(std::move(getopt_state)),
        body_(body),
        definition_(definition) {
    // The assignments in front of the call move into the new scope. The global is cleared so that
    // commands in the body do not take them for their own.
    push_context(var->name, subshell ? 1 : 0, std::move(temporary_env));
    temporary_env = nullptr;
    // A call made in a subshell saves nothing more: that process ends with the call, so the
    // caller's values are not needed again.
    if (subshell_) return;
    saved_line_ = line_number;
    saved_err_line_ = line_number_for_err_trap;
    saved_function_line_ = function_line_number;
    saved_return_catch_flag_ = return_catch_flag;
    saved_function_ = this_shell_function;
    saved_funcnest_ = funcnest;
    saved_loop_level_ = loop_level;
  }
  void set_return_level(int level) {
    saved_return_level_ = function_return_level;
    function_return_level = level;
  }
  ~function_call_frame() {
    if (stale()) return;
    returning = 0;
    function_return_level = saved_return_level_;
    // The call-stack entries go before pop_context, as FUNCNAME is looked up while the call's
    // scope is still there.
    restore_funcarrays();
    if (!subshell_) {
      // Latest first. The traps are reinstated before the body copy is given back and the scope
      // popped.
      for (auto it = traps_.rbegin(); it != traps_.rend(); ++it) {
        switch (it->first) {
          case DEBUG_TRAP:
            maybe_set_debug_trap(it->second);
            break;
          case ERROR_TRAP:
            maybe_set_error_trap(it->second);
            break;
          default:
            maybe_set_return_trap(it->second);
            break;
        }
      }
      loop_level = saved_loop_level_;
      funcnest = saved_funcnest_;
      this_shell_function = saved_function_;
    }
    give_back_body_copy(definition_, body_);
    if (subshell_) return;
    return_catch_flag = saved_return_catch_flag_;
    function_line_number = saved_function_line_;
    line_number_for_err_trap = saved_err_line_;
    line_number = saved_line_;
    pop_context();
    // After pop_context, so the getopts state is put back when the caller's OPTIND is visible
    // again.
    restore_getopt_state(std::move(getopt_state_));
  }
  function_call_frame(const function_call_frame &) = delete;
  function_call_frame &operator=(const function_call_frame &) = delete;

  // A trap reset for the call, reinstated afterwards.
  void save_trap(int slot) {
    const trap_value &t = trap_list[slot];
    // The command text is copied before the slot is reset on the next line. Traps of other kinds
    // are reset too but not reinstated.
    if (!subshell_ && t.kind == TRAP_COMMAND) traps_.emplace_back(slot, t.command);
    restore_default_signal(slot);
  }

  void set_funcarrays(const funcarray_state &fa) {
    funcarrays_ = fa;
    funcarrays_set_ = true;
  }
  void restore_funcarrays() {
    // Can be called twice: run_function does so at its normal end, and the destructor covers calls
    // left by an exception. Dropping the entries twice would take off the caller's.
    if (!funcarrays_set_) return;
    funcarrays_set_ = false;
    unwind_funcarrays(funcarrays_);
  }
  sh_getopt_istate *getopt_state() { return getopt_state_.get(); }

 private:
  bool subshell_;
  std::unique_ptr<sh_getopt_istate> getopt_state_;
  command_node *body_;
  const command_node *definition_;
  std::vector<std::pair<int, std::string>> traps_;
  funcarray_state funcarrays_{};
  bool funcarrays_set_ = false;
  int saved_line_ = 0, saved_err_line_ = 0, saved_function_line_ = 0;
  int saved_return_catch_flag_ = 0, saved_funcnest_ = 0, saved_loop_level_ = 0;
  int saved_return_level_ = -1;
  shell_variable *saved_function_ = nullptr;
};

// The call-stack arrays as find_variable sees them now.  This and
// push_funcarrays are kept out of run_function so that their temporaries are
// not part of every level of a recursion.
[[gnu::noinline]] funcarray_state find_funcarrays() {
  static kept_lookup funcname("FUNCNAME");
  static kept_lookup source("VESK_SOURCE");
  static kept_lookup lineno("VESK_LINENO");
  funcarray_state fa;
  fa.funcname_var = find_variable_cached(funcname);
  fa.source_var = find_variable_cached(source);
  fa.lineno_var = find_variable_cached(lineno);
  fa.funcname_array = array_of(fa.funcname_var);
  fa.source_array = array_of(fa.source_var);
  fa.lineno_array = array_of(fa.lineno_var);
  return fa;
}

// Puts the call in front of FUNCNAME, VESK_SOURCE and VESK_LINENO; the frame
// takes them off again.
[[gnu::noinline]] void push_funcarrays(function_call_frame &frame, shell_variable *var,
                                       const funcarray_state &fa) {
  std::string_view source_file;
  if (function_def *def = find_function_def(var->name)) source_file = def->source_file;
  // When the call is made by the ERR trap, the line noted for the failed command is recorded, not
  // the line of the trap's own text. running_trap holds the slot plus one.
  int call_line = (signal_in_progress(ERROR_TRAP) && running_trap == ERROR_TRAP + 1)
                      ? line_number_for_err_trap
                      : executing_line_number();
  // Shifts the array by one and puts the new value at index 0, so index 0 describes the running
  // function and higher indexes its callers.
  if (fa.funcname_array) array_rshift(fa.funcname_array, 1, std::string_view(var->name));
  if (fa.source_array) array_rshift(fa.source_array, 1, source_file);
  if (fa.lineno_array) {
    // The longest int, -2147483648, takes 11 characters, so the conversion fits.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, call_line);
    array_rshift(fa.lineno_array, 1, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  }
  frame.set_funcarrays(fa);
}

int run_function(shell_variable *var, word_list *words, int flags, fd_bitmap *fds_to_close,
                 int async, int subshell) {
  check_stack_depth();
  // With a limit of 3, calls made at depth 0, 1 and 2 run and the fourth is refused. The depth is
  // set to 0 before the jump, which abandons the calls in progress.
  if (funcnest_max > 0 && funcnest >= funcnest_max) {
    internal_error("%s: maximum function nesting level exceeded (%d)", var->name.c_str(),
                   funcnest);
    funcnest = 0;
    jump_to_top_level(jump_discard);
  }

  // Looked up before the frame pushes the new scope, so these are the arrays the caller sees.
  const funcarray_state arrays = find_funcarrays();

  const command_node *definition = function_cell(var);
  command_node *tc = take_body_copy(definition);
  // Without assignments in front of the call the new scope starts empty, so
  // FUNCNAME still names the record found above.
  bool scope_starts_empty = temporary_env == nullptr;
  // From here on each way out puts the caller's state back. Changes to traps, line numbers or
  // nesting must come after this line to be undone.
  function_call_frame frame(var, save_getopt_state(), tc, definition, subshell != 0);
  // Flags go on the private copy, so the definition keeps its own and the next call starts from
  // them.
  if (tc && (flags & CMD_IGNORE_RETURN)) tc->flags |= CMD_IGNORE_RETURN;
  if (tc && (flags & CMD_NO_FORK) && (subshell_environment & SUBSHELL_COMSUB))
    optimize_shell_function(tc);

  this_shell_function = var;
  if (scope_starts_empty)
    make_funcname_visible(arrays.funcname_var, 1);
  else
    make_funcname_visible(1);

  // The three traps a call may reset, tested together first (none is the
  // usual case).
  if ((sigmodes[DEBUG_TRAP] | sigmodes[ERROR_TRAP] | sigmodes[RETURN_TRAP]) & SIG_TRAPPED) {
    // DEBUG and RETURN traps carry over into a function only when tracing is on for the shell or
    // for this function; ERR has its own switch. The frame brings back those reset here.
    bool tracing = function_trace_mode || trace_p(var);
    if (signal_is_trapped(DEBUG_TRAP) && !tracing) frame.save_trap(DEBUG_TRAP);
    if (signal_is_trapped(ERROR_TRAP) && !error_trace_mode) frame.save_trap(ERROR_TRAP);
    if (signal_is_trapped(RETURN_TRAP) && (signal_in_progress(DEBUG_TRAP) || !tracing))
      frame.save_trap(RETURN_TRAP);
  }

  funcnest++;
  push_funcarrays(frame, var, arrays);

  if (debugging_mode || shell_compatibility_level <= 44) init_vesk_argv();
  // The caller's words are read again only by push_args below.
  if (debugging_mode)
    remember_args(words ? words->next : nullptr, 1);
  else
    remember_offered_args(words ? words->next : nullptr);
  // Remembers the mode as it was when the arguments were pushed, so that a function which switches
  // debugging on or off does not leave push_args and pop_args unpaired.
  struct args_guard {
    bool on;
    ~args_guard() {
      if (on) pop_args();
    }
  } pushed{debugging_mode != 0};
  if (debugging_mode) push_args(words ? words->next : nullptr);

  if (tc) line_number = function_line_number = tc->line;
  if (subshell) stop_pipeline(async, nullptr);
  // Makes break and continue inside the function ignore the loops of its caller. The frame
  // restores the caller's count.
  if (shell_compatibility_level > 43) loop_level = 0;

  from_return_trap = 0;
  return_catch_flag++;
  // The level is the raised value of return_catch_flag, so nested calls each have a level of their
  // own.
  frame.set_return_level(return_catch_flag);
  int result = EXECUTION_SUCCESS;
  try {
    showing_function_line = 1;
    // Kept across the trap, which runs commands of its own, so that the body starts with the
    // caller's current command still noted.
    command_node *save_current = currently_executing_command;
    int r = run_debug_trap();
    showing_function_line = 0;
    if (debugging_mode == 0 || r == EXECUTION_SUCCESS) {
      currently_executing_command = save_current;
      result = execute_command_internal(tc, 0, -1, -1, fds_to_close);
      // The body can end by a flagged return, seen here, or by a return_catch_jump, caught below.
      // Both take the status from return_catch_value.
      if (returning) {
        returning = 0;
        result = return_catch_value;
      }
      if (sigmodes[RETURN_TRAP] & SIG_TRAPPED) {
        save_current = currently_executing_command;
        run_return_trap();
        currently_executing_command = save_current;
        // A return inside the RETURN trap replaces the status of the function.
        if (returning) {
          returning = 0;
          result = return_catch_value;
        }
      }
    } else {
      // With debugging on, a failing DEBUG trap skips the body. A trap status of 2 is passed on as
      // the result; others count as success.
      result = r == 2 ? r : EXECUTION_SUCCESS;
    }
  } catch (const return_catch_jump &) {
    showing_function_line = 0;
    result = return_catch_value;
    command_node *save_current = currently_executing_command;
    // The jump skipped the normal trap call above, so it is made here, unless the return came out
    // of that trap.
    if (from_return_trap == 0) run_return_trap();
    currently_executing_command = save_current;
  }
  return_catch_flag--;

  static const std::uint32_t optind_hash = hash_string("OPTIND");
  // Looks only in the innermost scope, which still belongs to the call. An OPTIND found there was
  // local to the function, so the frame is told to restore the caller's getopts state.
  if (shell_variables && shell_variables->table &&
      shell_variables->table->search_hashed("OPTIND", optind_hash))
    if (auto *gs = frame.getopt_state()) gs->flags |= 1;

  frame.restore_funcarrays();
  return result;
}

}  // namespace

int execute_function(shell_variable *var, word_list *words, int flags, fd_bitmap *fds_to_close,
                     int async, int subshell) {
  // Kept apart from run_function so that the frame's destructor has already restored
  // variable_context and this_shell_function when they are tested below.
  int result = run_function(var, words, flags, fds_to_close, async, subshell);
  // The call's frame is gone: hide FUNCNAME when no function remains active.
  if (variable_context == 0 || this_shell_function == nullptr) {
    make_funcname_visible(0);
    unlink_fifo_list();
  }
  return result;
}
