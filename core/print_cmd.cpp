// The command printer and the execution trace.
#include "core/print_cmd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/copy_cmd.h"
#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/lexer.h"
#include "core/prompt.h"
#include "core/quoting_bytes.h"
#include "core/shell.h"
#include "core/stackguard.h"
#include "core/support/quote.h"
#include "core/unwind_prot.h"
#include "expand/quote.h"
#include "expand/variables.h"

// Turns parsed command trees back into shell text that can be read again, and writes the set -x
// trace. The printing half appends to one shared buffer, the_printed_command, through add and
// cprintf, while make_command_string_internal recurses over the tree and file-wide counters steer
// indentation, separators and where here-document bodies go. Entry points such as
// make_command_string rewind the buffer first, so a reference to it lasts only until the next
// print. Heads and short commands are also kept as text in their own records and reused. The trace
// half bypasses the buffer and writes straight to xtrace_fp, falling back to stderr.
std::string the_printed_command;
// Length of the valid text in the_printed_command. Setting it back to 0 rewinds the buffer; the
// old characters stay until the next add cuts them off.
int command_string_index = 0;
// Spaces per nesting level. named_function_string sets it to 0 for its compact form and has
// print_function_body put it back.
int indentation_amount = 4;

// The descriptor behind xtrace_fp, or -1 when the stream is not the trace's own to close.
int xtrace_fd = -1;
FILE *xtrace_fp = nullptr;

namespace {

// Current left margin in spaces, not in levels; each nested body raises it by indentation_amount
// and must lower it by the same amount.
int indentation = 0;
// Number of coming nodes that must not indent, because their parent has already put text on the
// line. print_prefix uses up one per node.
int skip_this_indent = 0;
// Depth of function bodies being printed. Nonzero puts list members and { } groups on separate
// lines instead of joining them with "; ".
int inside_function_def = 0;
// Connections still open. While nonzero, print_redirection_list defers here-document bodies, since
// the rest of the line must come before them.
int printing_connection = 0;
// Nonzero while a command substitution is printed: newline connectors then stay newlines instead
// of becoming ';'.
int printing_comsub = 0;
// Set while a here-document body is the last thing printed. Its text ends in a newline, which
// already separates commands, so no ';' may follow.
int was_heredoc = 0;
int group_command_nesting = 0;
redirection *deferred_heredocs = nullptr;  // copies, owned here

// ---------------------------------------------------------------- the text

void add(std::string_view s) {
  if (command_string_index < 0) command_string_index = 0;
  if (static_cast<std::size_t>(command_string_index) < the_printed_command.size())
    the_printed_command.resize(command_string_index);
  the_printed_command.append(s);
  command_string_index = static_cast<int>(the_printed_command.size());
  // Anything printed after a here-document body means the body is no
  // longer the last thing: a following ';' is needed again.
  if (!s.empty()) was_heredoc = 0;
}

void add_char(char c) { add(std::string_view(&c, 1)); }

// Where the next add() puts its text.
int text_start() {
  if (command_string_index < 0) return 0;
  return std::min(command_string_index, static_cast<int>(the_printed_command.size()));
}

// Gives 0 when there is no text or the index lies outside it, so callers can compare the result
// without checking first.
char last_char() {
  if (command_string_index <= 0 || static_cast<std::size_t>(command_string_index) > the_printed_command.size())
    return 0;
  return the_printed_command[command_string_index - 1];
}

void indent(int amount) {
  if (amount > 0) add(std::string(amount, ' '));
}

// Ends a command unless '&' or a newline has already done so: "a &;" would be a syntax error, and
// a ';' on the line after a here-document would stand alone.
void semicolon() {
  char c = last_char();
  if (command_string_index > 0 && (c == '&' || c == '\n')) return;
  add(";");
}

// Starts a new line at the current margin and then adds string. A string ending in "\n", such as
// "do\n", leaves the next node at the start of a line, where print_prefix indents it.
void newline(const char *string) {
  add("\n");
  indent(indentation);
  if (string && *string) add(string);
}

void make_command_string_internal(const command_node *command);

// Nested compound commands are printed by recursion.  With the stack nearly
// used up the printer stops going deeper (its own state unwinds as usual);
// the entry points then abandon the command.
bool printing_gave_up = false;
// The flag and the partial text are cleared before stack_exhausted is called, so nothing half
// printed is left for a later print.
void give_up_if_stack_ran_out() {
  if (!printing_gave_up) return;
  printing_gave_up = false;
  the_printed_command.clear();
  command_string_index = 0;
  stack_exhausted();
}

// The printed text keeps the internal quoting of the words it comes from:
// the lexer puts CTLESC before each CTLESC and CTLNUL byte of its input,
// and readers of the text (pretty printing, function export, $( ) bodies)
// take those escapes out again.  A quoted here-document's delimiter and
// body are kept as they were read, without escapes, so they get them here.
std::string with_quoting_escapes(const std::string &s) {
  static constexpr char quoting[] = {CTLESC, CTLNUL};
  // Text without either byte, the usual case, is returned as it is.
  if (s.find_first_of(std::string_view(quoting, sizeof quoting)) == std::string::npos) return s;
  std::string r;
  r.reserve(s.size() + 8);
  for (char c : s) {
    // Each of the two bytes gets a CTLESC in front: a lone CTLNUL becomes CTLESC CTLNUL, and a
    // CTLESC becomes two.
    if (c == CTLESC || c == CTLNUL) r += CTLESC;
    r += c;
  }
  return r;
}

// A quoted delimiter is recognised by W_QUOTED on the word that holds the body, not on the
// delimiter itself.
bool quoted_heredoc(const redirection *r) {
  return r->redirectee.filename && (r->redirectee.filename->flags & W_QUOTED);
}

// Prints only the operator and delimiter, such as 3<<EOF. Descriptor 0 is the default and is left
// out; a {name} redirector is always written.
void print_heredoc_header(const redirection *r) {
  bool kill_leading = r->instruction == r_deblank_reading_until;
  if (r->rflags & REDIR_VARASSIGN)
    cprintf("{%s}", r->redirector.filename->word.c_str());
  else if (r->redirector.dest != 0)
    cprintf("%d", r->redirector.dest);
  if (quoted_heredoc(r)) {
    // Quoting has to survive the round trip, or the shell would expand the body when the text is
    // read again.
    std::string x = sh_single_quote(with_quoting_escapes(r->here_doc_eof));
    cprintf("<<%s%s", kill_leading ? "-" : "", x.c_str());
  } else {
    // "<<" directly before a delimiter "-x" or "<(x)" would read back as
    // "<<-" and "x", or as "<<<".
    const char first = r->here_doc_eof.empty() ? '\0' : r->here_doc_eof[0];
    // After "<<-" a leading '-' is harmless, because the operator is already complete; after plain
    // "<<" it needs the space.
    const bool apart = first == '<' || first == '>' || (first == '-' && !kill_leading);
    const char *op = kill_leading ? (apart ? "<<- " : "<<-") : (apart ? "<< " : "<<");
    cprintf("%s%s", op, r->here_doc_eof.c_str());
  }
}

void print_heredoc_body(const redirection *r) {
  // An empty quoted delimiter reads no line at all: there is neither body
  // nor delimiter line to print.
  if (r->here_doc_eof.empty() && quoted_heredoc(r)) return;
  if (quoted_heredoc(r)) {
    // The delimiter follows the body directly, so the body text has to bring its own final
    // newline.
    add(with_quoting_escapes(r->redirectee.filename->word));
    add(with_quoting_escapes(r->here_doc_eof));
  } else {
    add(r->redirectee.filename ? r->redirectee.filename->word : std::string());
    add(r->here_doc_eof);
  }
  add("\n");
}

// The first newline ends the command line the headers are on. The flag is set last because each
// add that prints something clears it.
void print_heredoc_bodies(const redirection *heredocs) {
  add("\n");
  for (const redirection *h = heredocs; h; h = h->next) print_heredoc_body(h);
  was_heredoc = 1;
}

void print_deferred_heredocs(const char *cstring) {
  // An empty string or a lone ";" is not printed, since the newline after the bodies separates the
  // commands. Text such as " &&" or " |" must go on the header's line, ahead of the bodies.
  bool print_text = cstring && cstring[0] && (cstring[0] != ';' || cstring[1]);
  if (print_text) add(cstring);
  if (deferred_heredocs) {
    print_heredoc_bodies(deferred_heredocs);
    if (print_text) add(" ");
    dispose_redirects(deferred_heredocs);
    // The space added after the bodies cleared the flag, so it is set again.
    was_heredoc = 1;
  }
  deferred_heredocs = nullptr;
}

// Unlike a direct call to print_deferred_heredocs, this does nothing at all when no body is
// waiting; the text x is not printed either.
inline void PRINT_DEFERRED_HEREDOCS(const char *x) {
  if (deferred_heredocs) print_deferred_heredocs(x);
}

const char *wtext(const word_desc *w) { return w ? w->word.c_str() : ""; }

void print_redirection(const redirection *r) {
  const int redirector = r->redirector.dest;
  const int redir_fd = r->redirectee.dest;
  const char *target = wtext(r->redirectee.filename);
  const bool var = r->rflags & REDIR_VARASSIGN;
  const char *var_name = var ? wtext(r->redirector.filename) : "";
  // Leaves out the descriptor when it is the operator's default: output on 1 prints "> f", on 2
  // "2> f". A {name} form is always shown.
  auto prefix = [&](int dflt) {
    if (var)
      cprintf("{%s}", var_name);
    else if (redirector != dflt)
      cprintf("%d", redirector);
  };
  // Always writes the descriptor, for operators where the text should not rely on a default.
  auto source = [&]() {
    if (var)
      cprintf("{%s}", var_name);
    else
      cprintf("%d", redirector);
  };
  switch (static_cast<redirection_instruction>(r->instruction)) {
    case r_input_direction:
      prefix(0);
      cprintf("< %s", target);
      break;
    case r_output_direction:
      prefix(1);
      cprintf("> %s", target);
      break;
    case r_inputa_direction:
      add("&");
      break;
    case r_output_force:
      prefix(1);
      cprintf(">| %s", target);
      break;
    case r_appending_to:
      prefix(1);
      cprintf(">> %s", target);
      break;
    case r_input_output:
      // The descriptor is always written: no default reads back wrongly.
      source();
      cprintf("<> %s", target);
      break;
    case r_reading_until:
    case r_deblank_reading_until:
      print_heredoc_header(r);
      add("\n");
      print_heredoc_body(r);
      break;
    case r_reading_string:
      prefix(0);
      cprintf("<<< %s", target);
      break;
    case r_duplicating_input:
      source();
      cprintf("<&%d", redir_fd);
      break;
    case r_duplicating_output:
      source();
      cprintf(">&%d", redir_fd);
      break;
    case r_duplicating_input_word:
      if (var)
        cprintf("{%s}<&%s", var_name, target);
      else if (redirector == 0)
        cprintf("<&%s", target);
      else
        cprintf("%d<&%s", redirector, target);
      break;
    case r_duplicating_output_word:
      if (var)
        cprintf("{%s}>&%s", var_name, target);
      else if (redirector == 1)
        cprintf(">&%s", target);
      else
        cprintf("%d>&%s", redirector, target);
      break;
    case r_move_input:
      source();
      cprintf("<&%d-", redir_fd);
      break;
    case r_move_output:
      source();
      cprintf(">&%d-", redir_fd);
      break;
    case r_move_input_word:
      source();
      cprintf("<&%s-", target);
      break;
    case r_move_output_word:
      source();
      cprintf(">&%s-", target);
      break;
    case r_close_this:
      source();
      // Closing is the same for input and output descriptors, so one spelling serves both:
      // standard input prints as 0>&-.
      add(">&-");
      break;
    case r_err_and_out:
      cprintf("&> %s", target);
      break;
    case r_append_err_and_out:
      cprintf("&>> %s", target);
      break;
  }
}

// Prints the expression in source order. Parentheses have their own COND_EXPR nodes, so no
// precedence has to be worked out here; operands are COND_TERM nodes that carry their word in op.
void print_cond_node(const cond_node *cond) {
  if (!cond) return;
  if (cond->flags & CMD_INVERT_RETURN) add("! ");
  switch (cond->type) {
    case COND_EXPR:
      add("( ");
      print_cond_node(cond->left);
      add(" )");
      break;
    case COND_AND:
      print_cond_node(cond->left);
      add(" && ");
      print_cond_node(cond->right);
      break;
    case COND_OR:
      print_cond_node(cond->left);
      add(" || ");
      print_cond_node(cond->right);
      break;
    case COND_UNARY:
      add(wtext(cond->op));
      add(" ");
      print_cond_node(cond->left);
      break;
    case COND_BINARY:
      print_cond_node(cond->left);
      add(" ");
      add(wtext(cond->op));
      add(" ");
      print_cond_node(cond->right);
      break;
    case COND_TERM:
      add(wtext(cond->op));
      break;
    default:
      break;
  }
}

// Expects the loop head to be in the buffer already. With a margin of 0, "for i in a;" is
// continued by "do", "echo $i;" four spaces in, and "done", each on its own line.
void print_loop_body(const command_node *action) {
  newline("do\n");
  indentation += indentation_amount;
  make_command_string_internal(action);
  // Bodies go out before semicolon, which then sees their final newline and adds nothing; the
  // other way round, a ';' would be put on the header's line.
  PRINT_DEFERRED_HEREDOCS("");
  semicolon();
  indentation -= indentation_amount;
  newline("done");
}

// Patterns stand one level in and actions two. From a margin of 0 with 4 spaces per level, "a |
// b)" and its ";;" start at column 4 and the action at column 8, and esac returns to 0.
void print_case_clauses(const pattern_list *clauses) {
  indentation += indentation_amount;
  for (; clauses; clauses = clauses->next) {
    newline("");
    command_print_word_list(clauses->patterns, " | ");
    add(")\n");
    indentation += indentation_amount;
    make_command_string_internal(clauses->action);
    indentation -= indentation_amount;
    PRINT_DEFERRED_HEREDOCS("");
    // The terminator decides whether matching goes on: ";&" runs the next action, ";;&" tests the
    // next patterns, ";;" ends the case.
    if (clauses->flags & CASEPAT_FALLTHROUGH)
      newline(";&");
    else if (clauses->flags & CASEPAT_TESTNEXT)
      newline(";;&");
    else
      newline(";;");
  }
  indentation -= indentation_amount;
}

void print_until_or_while(const while_command *w, const char *which) {
  cprintf("%s ", which);
  // Keeps the test on the keyword's line, giving "while test; do".
  skip_this_indent++;
  make_command_string_internal(w->test);
  PRINT_DEFERRED_HEREDOCS("");
  semicolon();
  add(" do\n");
  indentation += indentation_amount;
  make_command_string_internal(w->action);
  PRINT_DEFERRED_HEREDOCS("");
  indentation -= indentation_amount;
  semicolon();
  newline("done");
}

void print_if_command(const if_command *ic) {
  add("if ");
  skip_this_indent++;
  make_command_string_internal(ic->test);
  semicolon();
  add(" then\n");
  indentation += indentation_amount;
  make_command_string_internal(ic->true_case);
  PRINT_DEFERRED_HEREDOCS("");
  indentation -= indentation_amount;
  // A nested if in the else part prints as a complete if ... fi of its own inside else.
  if (ic->false_case) {
    semicolon();
    newline("else\n");
    indentation += indentation_amount;
    make_command_string_internal(ic->false_case);
    PRINT_DEFERRED_HEREDOCS("");
    indentation -= indentation_amount;
  }
  semicolon();
  newline("fi");
}

// Outside a function the group stays on one line as "{ a; }", where the ';' is needed for '}' to
// be recognised. Inside a function the body gets its own indented lines, and the newline does that
// job.
void print_group_command(const group_command *g) {
  group_command_nesting++;
  add("{ ");
  if (inside_function_def == 0) {
    skip_this_indent++;
  } else {
    add("\n");
    indentation += indentation_amount;
  }
  make_command_string_internal(g->command);
  PRINT_DEFERRED_HEREDOCS("");
  if (inside_function_def) {
    add("\n");
    indentation -= indentation_amount;
    indent(indentation);
  } else {
    semicolon();
    add(" ");
  }
  add("}");
  group_command_nesting--;
}

// Prints a copy of a function body: a { } group's own redirections are set
// aside and printed after the closing brace.
void print_function_body(const command_node *body, const char *close_plain, const char *close_redir,
                         int restore_indent, int restore_amount, bool restore) {
  // Works on a copy because the redirections are unhooked below and the caller's tree is const.
  command_node *cmdcopy = copy_command(body);
  redirection *func_redirects = nullptr;
  if (cmdcopy && cmdcopy->type == cm_group) {
    func_redirects = cmdcopy->redirects;
    cmdcopy->redirects = nullptr;
  }
  // For a group only the inner command is printed, as the caller has already written the opening
  // brace. Other bodies, such as a subshell, are printed whole inside the added braces.
  make_command_string_internal(cmdcopy && cmdcopy->type == cm_group ? cmdcopy->value.Group->command : cmdcopy);
  PRINT_DEFERRED_HEREDOCS("");
  // The margin returns to the outer level before the closing brace is printed.
  // named_function_string passes its saved values, since it may have replaced both settings;
  // print_function_def only steps back one level.
  if (restore) {
    indentation = restore_indent;
    indentation_amount = restore_amount;
  } else {
    indentation -= indentation_amount;
  }
  // Pairs with the increment in the caller, so each caller must raise the counter once before
  // calling.
  inside_function_def--;
  if (func_redirects) {
    newline(close_redir);
    print_redirection_list(func_redirects);
    // Hooked back onto the copy so that dispose_command frees them with it.
    cmdcopy->redirects = func_redirects;
  } else {
    newline(close_plain);
  }
  dispose_command(cmdcopy);
}

void print_function_def(const function_def *func) {
  if (!posixly_correct)
    cprintf("function %s () \n", wtext(func->name));
  else
    cprintf("%s () \n", wtext(func->name));
  // Should the print be abandoned partway, reset_locals brings the nesting counters back to zero;
  // once the body is printed it is no longer needed.
  add_unwind_protect([] { reset_locals(); });
  indent(indentation);
  add("{ \n");
  inside_function_def++;
  indentation += indentation_amount;
  print_function_body(func->command, "}", "} ", 0, 0, false);
  remove_unwind_protect();
}

// Steps common to every node before its own text: indentation and the
// time / ! prefixes.
void print_prefix(const command_node *command) {
  if (skip_this_indent)
    skip_this_indent--;
  else
    indent(indentation);
  if (command->flags & CMD_TIME_PIPELINE) {
    add("time ");
    if (command->flags & CMD_TIME_POSIX) add("-p ");
  }
  if (command->flags & CMD_INVERT_RETURN) add("! ");
}

void print_node_redirects(const command_node *command) {
  if (command->redirects) {
    add(" ");
    print_redirection_list(command->redirects);
  }
}

// The connector and second part of one connection.
void print_connection_rest(const connection *c) {
  switch (c->connector) {
    case '&':
    case '|': {
      char s[3] = {' ', static_cast<char>(c->connector), 0};
      print_deferred_heredocs(s);
      // A trailing '&' has nothing after it, so neither the space nor the skipped indent is
      // wanted.
      if (c->connector != '&' || c->second) {
        add(" ");
        skip_this_indent++;
      }
      break;
    }
    case CONN_AND_AND:
      print_deferred_heredocs(" && ");
      if (c->second) skip_this_indent++;
      break;
    case CONN_OR_OR:
      print_deferred_heredocs(" || ");
      if (c->second) skip_this_indent++;
      break;
    case ';':
    case '\n': {
      // A list written on several lines is joined with ';' in ordinary output; only a command
      // substitution keeps its newlines.
      char s[2] = {static_cast<char>(printing_comsub ? c->connector : ';'), 0};
      if (!deferred_heredocs) {
        // A body has just ended the line, so the separator is dropped and the flag used up.
        if (!was_heredoc)
          add(s);
        else
          was_heredoc = 0;
      } else {
        print_deferred_heredocs(inside_function_def ? "" : ";");
      }
      // In a function each list member starts a new line and indents itself; elsewhere it stays on
      // this line, as in "a; b".
      if (inside_function_def) {
        add("\n");
      } else {
        if (c->connector == ';') add(" ");
        skip_this_indent++;
      }
      break;
    }
    default:
      cprintf("print_command: bad connector `%d'", c->connector);
      break;
  }
  make_command_string_internal(c->second);
  // An enclosing connection still has its connector to print on this line;
  // the bodies follow it.
  if (printing_connection == 1) PRINT_DEFERRED_HEREDOCS("");
  // Closes the count opened for this connection in make_command_string_internal.
  printing_connection--;
}

// Central recursive step. A null command prints nothing. On low stack it only sets
// printing_gave_up and returns, so callers still restore their counters, and the text they go on
// adding is thrown away by the entry point.
void make_command_string_internal(const command_node *command) {
  if (!command) return;
  if (little_stack_left()) {
    printing_gave_up = true;
    return;
  }

  if (command->type == cm_connection) {
    // A list "a; b; c" nests down the first parts; walk that chain with a
    // stack instead of recursion so that long lists print safely.
    std::vector<const command_node *> chain;
    const command_node *c = command;
    while (c && c->type == cm_connection) {
      print_prefix(c);
      // The first part starts at the same place on the line as its connection, so only the
      // outermost node may indent.
      skip_this_indent++;
      printing_connection++;
      chain.push_back(c);
      c = c->value.Connection->first;
    }
    make_command_string_internal(c);
    // Innermost connection first. "a; b; c" is ((a; b); c): the walk stacks the outer node and
    // then the inner one, a is printed, the inner node adds "; b", and the outer adds "; c".
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      print_connection_rest((*it)->value.Connection);
      print_node_redirects(*it);
    }
    return;
  }

  print_prefix(command);
  switch (static_cast<command_type>(command->type)) {
    case cm_for:
      print_for_command_head(command->value.For);
      add(";");
      print_loop_body(command->value.For->action);
      break;
    case cm_select:
      print_select_command_head(command->value.Select);
      add(";");
      print_loop_body(command->value.Select->action);
      break;
    case cm_arith_for: {
      const arith_for_command *af = command->value.ArithFor;
      add("for ((");
      command_print_word_list(af->init, " ");
      add("; ");
      command_print_word_list(af->test, " ");
      add("; ");
      command_print_word_list(af->step, " ");
      add("))");
      print_loop_body(af->action);
      break;
    }
    case cm_case:
      print_case_command_head(command->value.Case);
      if (command->value.Case->clauses) print_case_clauses(command->value.Case->clauses);
      newline("esac");
      break;
    case cm_while:
      print_until_or_while(command->value.While, "while");
      break;
    case cm_until:
      print_until_or_while(command->value.While, "until");
      break;
    case cm_if:
      print_if_command(command->value.If);
      break;
    case cm_arith:
      print_arith_command(command->value.Arith->exp);
      break;
    case cm_cond:
      print_cond_command(command->value.Cond);
      break;
    case cm_simple:
      // Only "! !" (two negations that cancel, before no command) reads as
      // an empty command without prefixes: printed as nothing it would
      // leave a bare ';' behind.
      if (!command->value.Simple->words && !command->value.Simple->redirects &&
          !(command->flags & (CMD_INVERT_RETURN | CMD_TIME_PIPELINE)))
        add("! !");
      else
        print_simple_command(command->value.Simple);
      break;
    case cm_connection:
      break;  // handled above
    case cm_function_def:
      print_function_def(command->value.Function_def);
      break;
    case cm_group:
      print_group_command(command->value.Group);
      break;
    case cm_subshell:
      // The space matters: a subshell directly inside another would otherwise begin with "((",
      // which reads back as an arithmetic command.
      add("( ");
      skip_this_indent++;
      make_command_string_internal(command->value.Subshell->command);
      PRINT_DEFERRED_HEREDOCS("");
      add(" )");
      break;
    case cm_coproc:
      // A simple command reads back only without a name (the grammar has
      // no named form for it), and its name is always COPROC.
      if (command->value.Coproc->command && command->value.Coproc->command->type == cm_simple)
        add("coproc ");
      else
        cprintf("coproc %s ", command->value.Coproc->name.c_str());
      skip_this_indent++;
      make_command_string_internal(command->value.Coproc->command);
      break;
    default:
      command_error("print_command", CMDERR_BADTYPE, command->type);
  }
  // Redirections on a compound command belong after its closing word, as in "done > f".
  print_node_redirects(command);
}

}  // namespace

// ---------------------------------------------------------------- interface

void cprintf(const char *control, ...) {
  va_list args;
  va_start(args, control);
  if (control[0] == '%' && control[1] == 's' && control[2] == '\0') {
    // The common "%s": one piece, no format to walk.
    const char *t = va_arg(args, const char *);
    if (t) add(t);
    va_end(args);
    return;
  }
  for (const char *s = control; *s; s++) {
    if (*s != '%') {
      const char *e = s;
      while (*e && *e != '%') e++;
      add(std::string_view(s, e - s));
      // The loop's own increment then lands on the '%' or the end of the string.
      s = e - 1;
      continue;
    }
    s++;
    if (*s == '\0') {
      add("%");
      break;
    }
    switch (*s) {
      case '%':
        add("%");
        break;
      case 'c':
        add_char(static_cast<char>(va_arg(args, int)));
        break;
      case 'd':
        add(std::to_string(va_arg(args, int)));
        break;
      case 's': {
        const char *t = va_arg(args, const char *);
        if (t) add(t);
        break;
      }
      default:
        va_end(args);
        programming_error("cprintf: `%c': invalid format character", *s);
    }
  }
  va_end(args);
}

// Drops nesting state left behind by an abandoned print and frees the here-document copies that
// were still waiting.
void reset_locals() {
  inside_function_def = 0;
  indentation = 0;
  printing_connection = 0;
  printing_comsub = 0;
  dispose_redirects(deferred_heredocs);
  deferred_heredocs = nullptr;
}

// Returns the shared buffer itself; copy the string if it must outlive the next print. Bodies left
// from an abandoned print are freed first so that they cannot turn up in this text.
const std::string &make_command_string(const command_node *command) {
  command_string_index = 0;
  was_heredoc = 0;
  dispose_redirects(deferred_heredocs);
  deferred_heredocs = nullptr;
  the_printed_command.clear();
  printing_gave_up = false;
  make_command_string_internal(command);
  give_up_if_stack_ran_out();
  the_printed_command.resize(command_string_index);
  return the_printed_command;
}

void print_command(const command_node *command) {
  command_string_index = 0;
  std::fputs(make_command_string(command).c_str(), stdout);
}

const std::string &print_comsub(const command_node *command) {
  printing_comsub++;
  const std::string &r = make_command_string(command);
  printing_comsub--;
  return r;
}

// Unlike make_command_string, returns its own copy. With FUNC_MULTILINE, f with body { echo hi; }
// gives "f () ", "{ ", "    echo hi" and "}" on four lines; without it, the opening brace and
// first command follow the name on one line.
std::string named_function_string(const char *name, const command_node *command, int flags) {
  const int old_indent = indentation, old_amount = indentation_amount;
  command_string_index = 0;
  was_heredoc = 0;
  dispose_redirects(deferred_heredocs);
  deferred_heredocs = nullptr;
  printing_comsub = 0;
  the_printed_command.clear();
  printing_gave_up = false;

  if (name && *name) {
    // A function named like a reserved word can only be read back with the function keyword before
    // it.
    if (find_reserved_word(name) >= 0) add("function ");
    cprintf("%s ", name);
  }
  add("() ");
  if (!(flags & FUNC_MULTILINE)) {
    // The compact form uses a fixed margin of one space at all depths.
    indentation = 1;
    indentation_amount = 0;
  } else {
    add("\n");
    indentation += indentation_amount;
  }
  inside_function_def++;
  add((flags & FUNC_MULTILINE) ? "{ \n" : "{ ");
  print_function_body(command, "}", "} ", old_indent, old_amount, true);
  give_up_if_stack_ran_out();

  std::string result = the_printed_command.substr(0, command_string_index);
  if (!(flags & FUNC_MULTILINE) && result.size() > 2 && result[2] == '\n') result.erase(2, 1);
  // Text that leaves the shell must not carry the internal CTLESC bytes.
  if (flags & FUNC_EXTERNAL) remove_quoted_escapes(result);
  return result;
}

void print_simple_command(const simple_command *simple) {
  // A command read as redirections followed by a word such as "{" or "!"
  // keeps that order: with the word first it would read back as a
  // reserved word.
  if (simple->redirects && simple->words && !(simple->words->word->flags & W_QUOTED) &&
      find_reserved_word(simple->words->word->word) >= 0) {
    // Here-document bodies wait until the words are printed.
    printing_connection++;
    print_redirection_list(simple->redirects);
    printing_connection--;
    add(" ");
    command_print_word_list(simple->words, " ");
    // Inside an enclosing connection the bodies keep waiting, as that connection prints them.
    if (printing_connection == 0) PRINT_DEFERRED_HEREDOCS("");
    return;
  }
  command_print_word_list(simple->words, " ");
  if (simple->redirects) {
    if (simple->words) add(" ");
    print_redirection_list(simple->redirects);
  }
}

// Returns text kept in the record after the first call. The unkept case returns the shared buffer
// instead, which lasts only until the next print.
const std::string &simple_command_text(simple_command *simple) {
  if (simple->text) return *simple->text;
  // Left-over state of an abandoned print would change the text: such a
  // text is not kept.
  const bool clean = printing_connection == 0 && deferred_heredocs == nullptr;
  command_string_index = 0;
  the_printed_command.clear();
  print_simple_command(simple);
  if (static_cast<std::size_t>(command_string_index) < the_printed_command.size())
    the_printed_command.resize(command_string_index);
  // For example, a leftover printing_connection would defer the here-document bodies, and they
  // would be missing from the kept text.
  if (!clean) return the_printed_command;
  simple->text = the_printed_command;
  return *simple->text;
}

namespace {
// Adds what print adds, the first time, and keeps that text in kept; later
// calls add the kept text.
template <typename F>
void print_kept(std::optional<std::string> &kept, F print) {
  if (kept) {
    add(*kept);
    return;
  }
  // Taken before print runs, and through text_start, because characters beyond the index are stale
  // and are cut by the first add.
  const int start = text_start();
  print();
  kept.emplace(the_printed_command, static_cast<std::size_t>(start),
               static_cast<std::size_t>(command_string_index - start));
}

// The head of a for or select command after its keyword, kept in the record.
void print_loop_head(const for_command *f, const char *keyword) {
  print_kept(f->head, [&] {
    add(keyword);
    add(wtext(f->name));
    add(" in ");
    command_print_word_list(f->map_list, " ");
  });
}
}  // namespace

void print_for_command_head(const for_command *f) { print_loop_head(f, "for "); }

void print_select_command_head(const for_command *s) { print_loop_head(s, "select "); }

void print_case_command_head(const case_command *c) {
  print_kept(c->head, [&] {
    add("case ");
    add(wtext(c->word));
    add(" in ");
  });
}

void print_arith_command(const word_list *words) {
  add("((");
  command_print_word_list(words, " ");
  add("))");
}

void print_arith_command(const arith_command *arith) {
  print_kept(arith->text, [&] { print_arith_command(arith->exp); });
}

// A null expression has no record to keep its text in, so it is printed afresh each time as an
// empty pair of brackets.
void print_cond_command(const cond_node *cond) {
  auto print = [&] {
    add("[[ ");
    print_cond_node(cond);
    add(" ]]");
  };
  if (cond)
    print_kept(cond->text, print);
  else
    print();
}

// print_arith_command fills arith->text through print_kept, so the dereference at the end is
// valid. The reference points into the record and is not affected by later prints.
const std::string &arith_command_text(const arith_command *arith) {
  if (arith->text) return *arith->text;
  command_string_index = 0;
  the_printed_command.clear();
  print_arith_command(arith);
  return *arith->text;
}

// Needs a non-null cond, unlike print_cond_command, because the text is returned from the node
// itself.
const std::string &cond_command_text(const cond_node *cond) {
  if (cond->text) return *cond->text;
  command_string_index = 0;
  the_printed_command.clear();
  print_cond_command(cond);
  return *cond->text;
}

// Prints redirections in order, but only the headers of here-documents; their bodies follow
// together once the line is complete. "<<A <<B" is thus followed by the body of A and then that of
// B, the order in which the shell reads them.
void print_redirection_list(const redirection *redirects) {
  redirection *heredocs = nullptr, **hdtail = &heredocs;
  was_heredoc = 0;
  while (redirects) {
    if (redirects->instruction == r_reading_until || redirects->instruction == r_deblank_reading_until) {
      // Copies are needed because next is relinked and a deferred body outlives this call.
      // Ownership passes to deferred_heredocs, or the copies are freed below after printing.
      redirection *newredir = copy_redirect(redirects);
      newredir->next = nullptr;
      print_heredoc_header(newredir);
      *hdtail = newredir;
      hdtail = &newredir->next;
    } else {
      print_redirection(redirects);
    }
    redirects = redirects->next;
    if (redirects) add(" ");
  }
  if (heredocs && printing_connection) {
    // Bodies wait for the end of the connection's line.
    redirection **tail = &deferred_heredocs;
    while (*tail) tail = &(*tail)->next;
    *tail = heredocs;
  } else if (heredocs) {
    print_heredoc_bodies(heredocs);
    dispose_redirects(heredocs);
  }
}

void print_word_list(const word_list *list, const char *separator) {
  for (const word_list *w = list; w; w = w->next)
    std::printf("%s%s", w->word->word.c_str(), w->next ? separator : "");
}

void command_print_word_list(const word_list *list, const char *separator) {
  for (const word_list *w = list; w; w = w->next) {
    add(w->word->word);
    if (w->next) add(separator);
  }
}

// ---------------------------------------------------------------- trace

namespace {
// Makes tracing work before xtrace_init or xtrace_set has run.
FILE *trace_stream() {
  if (!xtrace_fp) xtrace_fp = stderr;
  return xtrace_fp;
}

std::string trace_quote(const std::string &t) {
  if (sh_contains_shell_metas(t)) return sh_single_quote(t);
  if (ansic_shouldquote(t)) return ansic_quote(t);
  return t;
}
}  // namespace

void xtrace_init() { xtrace_set(-1, stderr); }

// Checks everything before changing anything, so an error leaves the old trace target in place. A
// mismatch between fd and fp only warns. The previous stream is not closed here; xtrace_reset does
// that.
void xtrace_set(int fd, FILE *fp) {
  if (fd >= 0 && !sh_validfd(fd)) {
    internal_error("xtrace_set: %d: invalid file descriptor", fd);
    return;
  }
  if (!fp) {
    internal_error("xtrace_set: NULL file pointer");
    return;
  }
  if (fd >= 0 && fileno(fp) != fd) internal_warning("xtrace fd (%d) != fileno xtrace fp (%d)", fd, fileno(fp));
  xtrace_fd = fd;
  xtrace_fp = fp;
}

// Closes only what the trace owns, marked by xtrace_fd >= 0. fclose also closes the descriptor
// beneath the stream; close is used only when there is no stream. stderr and stdout are left open.
void xtrace_reset() {
  if (xtrace_fd >= 0 && xtrace_fp && xtrace_fp != stderr && xtrace_fp != stdout) {
    std::fflush(xtrace_fp);
    std::fclose(xtrace_fp);
  } else if (xtrace_fd >= 0 && !xtrace_fp) {
    close(xtrace_fd);
  }
  xtrace_fd = -1;
  xtrace_fp = stderr;
}

// Sends the trace back to stderr when fd is the descriptor it is using, so the trace does not go
// on writing to a descriptor that now serves something else.
void xtrace_fdchk(int fd) {
  if (fd == xtrace_fd) xtrace_reset();
}

// Builds the trace prefix from PS4 by repeating its first character once per indirection level: "+
// " gives "+ " at level 1 and "+++ " at level 3.
std::string indirection_level_string() {
  const std::string *ps4v = get_string_value("PS4");
  if (!ps4v || ps4v->empty()) return std::string();
  std::string ps4src = *ps4v;
  // Tracing is off while PS4 is decoded; a command run by the expansion would otherwise be traced
  // and need the prefix again. It is turned back on only if it was on before.
  int old = change_flag('x', FLAG_OFF);
  std::string ps4 = decode_prompt_string(ps4src);
  if (old == 1) change_flag('x', FLAG_ON);
  if (ps4.empty()) return std::string();
  // Measured in bytes so that a multibyte character is repeated whole. mblen gives -1 for an
  // invalid sequence, and the first byte is then repeated alone.
  int firstc_len = std::mblen(ps4.data(), std::min<std::size_t>(ps4.size(), 4));
  if (firstc_len <= 1) firstc_len = 1;
  std::string result;
  result.reserve(ps4.size() + indirection_level * firstc_len);
  for (int i = 0; i < indirection_level; i++) result.append(ps4, 0, firstc_len);
  result.append(ps4, firstc_len, std::string::npos);
  return result;
}

// Also ends the line and flushes it, so text must not stay in the stdio buffer where a forked
// child could write it a second time. An empty word is shown as '' even with XTRACE_RAW, or it
// would be invisible.
void xtrace_print_word_list(const word_list *list, int xtflags) {
  FILE *fp = trace_stream();
  if (xtflags & XTRACE_PREFIX) std::fputs(indirection_level_string().c_str(), fp);
  for (const word_list *w = list; w; w = w->next) {
    const std::string &t = w->word->word;
    const char *sep = w->next ? " " : "";
    if (t.empty())
      std::fprintf(fp, "''%s", sep);
    else if (xtflags & XTRACE_RAW)
      std::fprintf(fp, "%s%s", t.c_str(), sep);
    else
      std::fprintf(fp, "%s%s", trace_quote(t).c_str(), sep);
  }
  std::fputc('\n', fp);
  std::fflush(fp);
}

void xtrace_print_assignment(const char *name, const char *value, int assign_list, int xflags) {
  FILE *fp = trace_stream();
  if (xflags) std::fputs(indirection_level_string().c_str(), fp);
  std::string v = value ? value : "";
  // A list value is already the text of several words, and quoting it would turn them into one: it
  // prints as x=(a b).
  std::string nval = (v.empty() || assign_list) ? v : trace_quote(v);
  if (assign_list)
    std::fprintf(fp, "%s=(%s)\n", name, nval.c_str());
  else
    std::fprintf(fp, "%s=%s\n", name, nval.c_str());
  std::fflush(fp);
}

void xtrace_print_for_command_head(const for_command *f) {
  FILE *fp = trace_stream();
  std::fputs(indirection_level_string().c_str(), fp);
  std::fprintf(fp, "for %s in ", wtext(f->name));
  // XTRACE_PREFIX is left out because the prefix is already on this line; the call also adds the
  // newline and flushes.
  xtrace_print_word_list(f->map_list, XTRACE_RAW);
}

void xtrace_print_select_command_head(const for_command *s) {
  FILE *fp = trace_stream();
  std::fputs(indirection_level_string().c_str(), fp);
  std::fprintf(fp, "select %s in ", wtext(s->name));
  xtrace_print_word_list(s->map_list, XTRACE_RAW);
}

void xtrace_print_case_command_head(const case_command *c) {
  FILE *fp = trace_stream();
  std::fputs(indirection_level_string().c_str(), fp);
  std::fprintf(fp, "case %s in\n", wtext(c->word));
  std::fflush(fp);
}

void xtrace_print_arith_cmd(const word_list *list) {
  FILE *fp = trace_stream();
  std::fputs(indirection_level_string().c_str(), fp);
  std::fputs("(( ", fp);
  for (const word_list *w = list; w; w = w->next) std::fprintf(fp, "%s%s", w->word->word.c_str(), w->next ? " " : "");
  std::fputs(" ))\n", fp);
  std::fflush(fp);
}

// Traces one test with its operands already expanded, such as [[ -n '' ]] or [[ ! a == b ]]. Empty
// or null operands appear as '', and others are written without quoting.
void xtrace_print_cond_term(int type, int invert, const word_desc *op, const char *arg1, const char *arg2) {
  FILE *fp = trace_stream();
  command_string_index = 0;
  std::fputs(indirection_level_string().c_str(), fp);
  std::fputs("[[ ", fp);
  if (invert) std::fputs("! ", fp);
  if (type == COND_UNARY) {
    std::fprintf(fp, "%s ", wtext(op));
    std::fputs(arg1 && *arg1 ? arg1 : "''", fp);
  } else if (type == COND_BINARY) {
    std::fputs(arg1 && *arg1 ? arg1 : "''", fp);
    std::fprintf(fp, " %s ", wtext(op));
    std::fputs(arg2 && *arg2 ? arg2 : "''", fp);
  }
  std::fputs(" ]]\n", fp);
  std::fflush(fp);
}
