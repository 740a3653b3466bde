// The grammar: a recursive-descent parser over the lexer's tokens that
// builds command trees, the [[ ]] expression parser, the syntax-error report,
// the parser-state snapshot, and the entry points for text that is not the
// main input.
//
// Each grammar function is entered with the current token (current_token,
// its value in the parser's val) being the first token of its construct, and
// leaves with the first token after it current.  A token is fetched only
// when the grammar needs it, so the parser never reads past the newline that
// ends a top-level command.  Errors set `failed`; every caller then frees
// what it holds and returns, up to yyparse, which skips to the end of the line.
#include "core/parser.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/mailcheck.h"
#include "core/make_cmd.h"
#include "core/prompt.h"
#include "core/shell.h"
#include "core/support/quote.h"
#include "exec/execute_cmd.h"
#include "exec/test.h"
#include "expand/array.h"
#include "expand/env.h"
#include "expand/glob/glob.h"
#include "expand/quote.h"
#include "editing/histpolicy.h"
#include "core/alias.h"
#include "core/bufstream.h"
#include "core/locale.h"
#include "core/stackguard.h"
#include "builtins/shopt.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/subst.h"

// Goes back to 0 when a command is accepted and when recover has skipped a bad line. It is also
// part of the saved_parser_state snapshot, so a nested parse leaves the outer value as it was.
int eof_encountered = 0;
int eof_encountered_limit = 10;
// Lookahead of the [[ ]] functions, which do not use current_token for it. Each of them leaves the
// first token it did not consume here, and COND_ERROR marks a failed expression.
int cond_token = 0;
// Recursion depth shared by pipeline_unit, the elif branch of if_tail and cond_term. Local guard
// objects raise and lower it, so early returns keep it balanced. It must be 0 before
// comsub_idle_start lets a $( ) parse use the table of known bodies.
int parse_nesting = 0;
// xparse_dolparen compares this before and after a parse. If the value moved, the parse did more
// than find the closing parenthesis, and its end is not remembered, because a later lookup would
// skip that effect.
int parse_outside_effects = 0;

namespace {
word_list parse_string_error_record;
}
// A marker address, distinct from null and from any allocated list, to be recognised by comparing
// pointers. The record has static storage, so it must not be handed to dispose_words.
word_list *const parse_string_error = &parse_string_error_record;

namespace {

inline bool should_prompt() {
  return interactive && (vesk_input.type == st_stdin || vesk_input.type == st_stream);
}

// NUMBER and REDIR_WORD count because they are the optional prefix of a redirection, as the 2 in
// 2>file. redirect_item still checks that an operator follows.
bool redirection_start(int t) {
  switch (t) {
    case NUMBER: case REDIR_WORD: case '<': case '>': case GREATER_GREATER: case GREATER_BAR:
    case LESS_GREATER: case LESS_LESS: case LESS_LESS_MINUS: case LESS_LESS_LESS: case LESS_AND:
    case GREATER_AND: case AND_GREATER: case AND_GREATER_GREATER:
      return true;
    default:
      return false;
  }
}

// Must stay in step with the cases of compound_command, since a token accepted here without a case
// there ends as a syntax error. FUNCTION and COPROC are left out because command_unit handles
// them, which also means neither can be a function body.
bool compound_start(int t) {
  switch (t) {
    case FOR: case CASE: case WHILE: case UNTIL: case SELECT: case IF: case '(': case '{':
    case ARITH_CMD: case COND_START:
      return true;
    default:
      return false;
  }
}

// Decides after a separator whether the list goes on. In "a; b; done" the token after the second
// ";" is DONE, which is not in this set, so inner_list stops and leaves DONE for the loop to
// check.
bool starts_command(int t) {
  return t == WORD || t == ASSIGNMENT_WORD || redirection_start(t) || compound_start(t) || t == FUNCTION ||
         t == COPROC || t == TIME || t == BANG;
}

bool command_end(int t) { return t == '\n' || t == ';' || t == yacc_EOF; }

// Appends chain to the end of list; returns the head.
redirection *append_redirects(redirection *list, redirection *chain) {
  // With an empty list the chain itself is the head, so callers have to store the result. Order
  // matters because redirections take effect from left to right.
  if (!list) return chain;
  redirection *t = list;
  while (t->next) t = t->next;
  t->next = chain;
  return list;
}

// One object serves one yyparse call. It cannot be copied because the destructor frees what val
// points to, and two copies would free the same word twice.
struct parser {
  token_value val;       // the value of current_token
  bool failed = false;   // a syntax error was found (and reported)
  // Set when the nesting limit or the stack check stops the parse; recover then returns 2 at once
  // instead of reading on to the end of the line.
  bool too_deep = false;
  bool accepted_early = false;  // a $( ) body ended at its end token
  bool comsub_body = false;     // this parse reads a $( ) body

  parser() = default;
  parser(const parser &) = delete;
  parser &operator=(const parser &) = delete;
  ~parser() { drop_value(); }

  // ---------------------------------------------------------------- tokens

  int next() {
    // A current token of 0 or newline means a new line of input is about to start, the one point
    // where mail is checked and a prompt may be printed from here.
    if (interactive && (current_token == 0 || current_token == '\n')) {
      if ((!prompt_string_pointer || prompt_string_pointer == &ps1_prompt) && parse_and_execute_level == 0 &&
          time_to_check_mail()) {
        check_mail();
        reset_mail_timer();
      }
      // A token waiting in token_to_read is delivered without asking the user for input, so no
      // prompt is due for it.
      if (token_to_read == 0 && (vesk_input.type == st_stdin || vesk_input.type == st_stream)) prompt_again();
    }
    // The history shifts oldest first; in another order a value would be overwritten before it was
    // copied. After FOR and a WORD, the call that fetches the third token runs the lexer with
    // last_read_token WORD and token_before_that FOR.
    two_tokens_ago = token_before_that;
    token_before_that = last_read_token;
    last_read_token = current_token;
    yylval = token_value{};
    current_token = read_token(READ);
    // The old val is overwritten without being freed, so a word, list or command in it must be
    // taken or dropped before the next call. Clearing yylval afterwards leaves val as the single
    // owner.
    val = yylval;
    yylval = token_value{};
    return current_token;
  }

  // The current word, taken over by the caller.
  word_desc *take_word() {
    word_desc *w = val.word;
    val.word = nullptr;
    return w;
  }

  // The members are set to null after the release because the destructor runs this again, and
  // error and recover may have run it before.
  void drop_value() {
    dispose_word(val.word);
    val.word = nullptr;
    dispose_words(val.words);
    val.words = nullptr;
    dispose_command(val.command);
    val.command = nullptr;
  }

  // The parse is abandoned: the partial tree is freed on the way out, so
  // here-documents queued for its redirections must not be read into it.
  void mark_failed() {
    failed = true;
    discard_here_documents();
  }

  // Reports a syntax error at the current token (unless the lexer already
  // reported one) and marks the parse as failed.
  void error() {
    // The first error wins. While the grammar functions unwind, later calls return here, so one
    // mistake gives one message.
    if (failed) return;
    mark_failed();
    // A negative token stands for an error the lexer has already reported. Otherwise yyerror finds
    // the token's value in yylval, so val is lent to it for the call and withdrawn again before
    // drop_value frees it.
    if (current_token >= 0) {
      yylval = val;
      yyerror(nullptr);
      yylval = token_value{};
    }
    drop_value();
  }

  void skip_newlines() {
    while (current_token == '\n') next();
  }

  // ---------------------------------------------------------------- lists

  // and_or: pipelines joined by && and ||.
  command_node *and_or() {
    // && and || have equal rank and group to the left: "a && b || c" becomes (a && b) || c,
    // because the tree built so far is the left side of the next connection.
    command_node *c = pipeline_unit();
    while (!failed && (current_token == AND_AND || current_token == OR_OR)) {
      int op = current_token;
      next();
      skip_newlines();
      command_node *c2 = pipeline_unit();
      if (failed) {
        dispose_command(c);
        dispose_command(c2);
        return nullptr;
      }
      c = command_connect(c, c2, op);
    }
    if (failed) {
      dispose_command(c);
      return nullptr;
    }
    return c;
  }

  // c must not be null, while c2 is null for a trailing "&". For "a; b & c" the left side is
  // already the connection a ; b, and connecting it directly with "&" would put a in the
  // background too.
  static command_node *async(command_node *c, command_node *c2) {
    if (c->type == cm_connection) return connect_async_list(c, c2, '&');
    return command_connect(c, c2, '&');
  }

  // A list inside a compound command; consumes its trailing separators and
  // newlines.
  command_node *inner_list() {
    // A separator is consumed before it is known whether another command follows. In "do a; b &
    // done" the ";" joins a and b, then the "&" is followed by DONE, so it is applied with a null
    // right side and the loop ends.
    command_node *c = and_or();
    while (!failed && (current_token == ';' || current_token == '&' || current_token == '\n')) {
      int sep = current_token;
      next();
      skip_newlines();
      if (!starts_command(current_token)) {
        // A trailing ";" or newline adds nothing to the tree, but a trailing "&" still changes how
        // the last command runs.
        if (sep == '&') c = async(c, nullptr);
        break;
      }
      command_node *c2 = and_or();
      // and_or has already freed its own part and returned null, so c is all that is left to
      // release.
      if (failed) {
        dispose_command(c);
        return nullptr;
      }
      // A newline between commands is stored as ";" in an ordinary parse, but stays a newline
      // connector while PST_CMDSUBST is set.
      if (sep == '&')
        c = async(c, c2);
      else
        c = command_connect(c, c2, sep == '\n' ? ((parser_state & PST_CMDSUBST) ? '\n' : ';') : sep);
    }
    if (failed) {
      dispose_command(c);
      return nullptr;
    }
    return c;
  }

  command_node *body_list() {
    skip_newlines();
    // An empty body is a syntax error, so "then fi" fails here with fi as the unexpected token.
    // Because of this check, inner_list starts on a token that can begin a command.
    if (!starts_command(current_token)) {
      error();
      return nullptr;
    }
    return inner_list();
  }

  // The top-level list: ends at a newline or end of input (not consumed).
  command_node *line_list() {
    command_node *c = and_or();
    while (!failed && (current_token == ';' || current_token == '&')) {
      int sep = current_token;
      next();
      // The separator may be the last thing on the line. The token that ends the list stays
      // current, since fetching another would make the shell wait for a further line before
      // running this one.
      if (current_token == '\n' || current_token == yacc_EOF ||
          ((parser_state & PST_CMDSUBST) && current_token == shell_eof_token)) {
        if (sep == '&') c = async(c, nullptr);
        break;
      }
      command_node *c2 = and_or();
      if (failed) {
        dispose_command(c);
        return nullptr;
      }
      c = sep == '&' ? async(c, c2) : command_connect(c, c2, ';');
    }
    if (failed) {
      dispose_command(c);
      return nullptr;
    }
    // Here-document bodies follow the line that announced them, so they are gathered once the
    // whole list is parsed and before the tree is handed over for execution.
    if (need_here_doc) gather_here_documents();
    // Reaching the end token of a command substitution completes the command without a newline.
    // accepted_early tells top_input not to demand one.
    if ((parser_state & PST_CMDSUBST) && current_token == shell_eof_token) {
      accepted_early = true;
      if (vesk_input.type == st_string) rewind_input_string();
    }
    return c;
  }

  // ---------------------------------------------------------------- pipelines

  command_node *empty_command(int flags) {
    // "!" or "time" with no command after it still needs a node to carry the flags, so a simple
    // command without words or redirections is made.
    command_node *c = make_simple_command(element{}, nullptr);
    c = clean_simple_command(c);
    c->flags |= flags;
    parser_state &= ~PST_REDIRLIST;
    return c;
  }

  // The prefixes "!" and "time" recurse into this function, so they can be mixed and repeated in
  // front of one pipeline.
  command_node *pipeline_unit() {
    struct guard {
      guard() { ++parse_nesting; }
      ~guard() { --parse_nesting; }
    } depth;
    // Deeply nested input would otherwise use up the C++ stack through recursion. The counter
    // bounds the grammar's depth, and the stack check covers a stack that is already nearly full
    // on entry.
    if (parse_nesting > MAX_PARSE_NESTING || little_stack_left()) {
      too_deep = true;
      error();
      return nullptr;
    }
    if (current_token == BANG) {
      next();
      if (command_end(current_token)) return empty_command(CMD_INVERT_RETURN);
      command_node *c = pipeline_unit();
      // Toggled rather than set, so in "! ! cmd" the inner call sets the flag and the outer one
      // clears it again, leaving the status as it is.
      if (c) c->flags ^= CMD_INVERT_RETURN;
      return c;
    }
    if (current_token == TIME) {
      int flags = CMD_TIME_PIPELINE;
      next();
      // TIMEOPT, TIMEIGN, or TIMEOPT followed by TIMEIGN are accepted here, and each of these
      // forms sets CMD_TIME_POSIX.
      if (current_token == TIMEOPT) {
        flags |= CMD_TIME_POSIX;
        next();
        if (current_token == TIMEIGN) next();
      } else if (current_token == TIMEIGN) {
        flags |= CMD_TIME_POSIX;
        next();
      }
      if (command_end(current_token)) return empty_command(flags);
      command_node *c = pipeline_unit();
      if (c) c->flags |= flags;
      return c;
    }
    return pipe_chain();
  }

  // Pipelines group to the left: "a | b | c" becomes (a | b) | c. Newlines are allowed after the
  // bar but not before it, because a newline ends the loop.
  command_node *pipe_chain() {
    command_node *c = command_unit();
    while (!failed && (current_token == '|' || current_token == BAR_AND)) {
      int op = current_token;
      next();
      skip_newlines();
      command_node *c2 = command_unit();
      if (failed) {
        dispose_command(c);
        dispose_command(c2);
        return nullptr;
      }
      // The extra redirection goes after those the left command already has, so in "cmd >f |&
      // next" standard error follows standard output into f. Simple commands keep their
      // redirections in their own record, other kinds in the node.
      if (op == BAR_AND) {
        // cmd1 |& cmd2 is cmd1 2>&1 | cmd2.
        redirection *r = make_redirection(redirect_fd(2), r_duplicating_output, redirect_fd(1), 0);
        if (c->type == cm_simple)
          c->value.Simple->redirects = append_redirects(c->value.Simple->redirects, r);
        else
          c->redirects = append_redirects(c->redirects, r);
      }
      c = command_connect(c, c2, '|');
    }
    if (failed) {
      dispose_command(c);
      return nullptr;
    }
    return c;
  }

  command_node *command_unit() {
    if (compound_start(current_token)) {
      command_node *c = compound_command();
      if (failed) return nullptr;
      return with_redirects(c);
    }
    switch (current_token) {
      case FUNCTION:
        return function_keyword_def();
      case COPROC:
        return coproc_statement();
      case WORD: {
        word_desc *w = take_word();
        // The line is noted before the lookahead is read, since fetching the next token can move
        // line_number on. It becomes the start line of the definition if a "(" follows.
        int line = line_number;
        next();
        // One token of lookahead separates "f ()" from a plain command. If no parenthesis follows,
        // w becomes the first word and plain_command continues from the token already read.
        if (current_token == '(') return function_paren_def(w, line);
        command_node *c = make_simple_command(element{w, nullptr}, nullptr);
        return plain_command(c);
      }
      case ASSIGNMENT_WORD:
        return plain_command(nullptr);
      default:
        if (redirection_start(current_token)) return plain_command(nullptr);
        error();
        return nullptr;
    }
  }

  // Optional redirections after a compound command.
  command_node *with_redirects(command_node *c) {
    // Takes over c. The result is c with its redirections, or null with both c and the chain
    // collected so far freed.
    if (!redirection_start(current_token)) return c;
    redirection *chain = nullptr;
    while (redirection_start(current_token)) {
      redirection *r = redirect_item();
      if (failed) {
        dispose_redirects(chain);
        dispose_command(c);
        return nullptr;
      }
      chain = append_redirects(chain, r);
      // The next token is fetched after the redirection has joined the chain, as redirect_item
      // requires: it returns with its target still current.
      next();
    }
    c->redirects = append_redirects(c->redirects, chain);
    return c;
  }

  // ---------------------------------------------------------------- simple commands

  command_node *plain_command(command_node *cmd) {
    // cmd may be null when the current token is a word, an assignment or a redirection. One round
    // of the loop then creates the command, so clean_simple_command does not receive null.
    while (true) {
      if (current_token == WORD || current_token == ASSIGNMENT_WORD) {
        // Elements are added at the front, so "echo a b" is held as b, a, echo until
        // clean_simple_command turns the list round.
        cmd = make_simple_command(element{take_word(), nullptr}, cmd);
        next();
      } else if (redirection_start(current_token)) {
        redirection *r = redirect_item();
        if (failed) {
          dispose_command(cmd);
          parser_state &= ~PST_REDIRLIST;
          return nullptr;
        }
        cmd = make_simple_command(element{nullptr, r}, cmd);
        next();
      } else {
        break;
      }
    }
    return clean_simple_command(cmd);
  }

  // One redirection; leaves its last token (the target) current so that the
  // caller adds it to the command before the next token is read.
  redirection *redirect_item() {
    // Parsed in three steps: optional prefix, operator, target. For "2>&1" the tokens are NUMBER
    // 2, GREATER_AND and NUMBER 1, which give source 2, r_duplicating_output and destination 1.
    redirect_operand source{};
    int rflags = 0;
    bool prefix = false;
    if (current_token == NUMBER) {
      source = redirect_fd(val.number);
      prefix = true;
      next();
    } else if (current_token == REDIR_WORD) {
      source = redirect_word(take_word());
      rflags = REDIR_VARASSIGN;
      prefix = true;
      next();
    }
    // source holds a word to free only when REDIR_VARASSIGN is set; otherwise it holds a
    // descriptor number, and reading filename from it would be wrong.
    auto fail = [&]() -> redirection * {
      if (rflags & REDIR_VARASSIGN) dispose_word(source.filename);
      error();
      return nullptr;
    };
    int op = current_token;
    int default_source;
    switch (op) {
      case '>': case GREATER_GREATER: case GREATER_BAR: case GREATER_AND: case AND_GREATER:
      case AND_GREATER_GREATER:
        default_source = 1;
        break;
      case '<': case LESS_GREATER: case LESS_LESS: case LESS_LESS_MINUS: case LESS_LESS_LESS: case LESS_AND:
        default_source = 0;
        break;
      default:
        return fail();
    }
    // These two operators redirect output and errors together, so a descriptor in front of them
    // has no meaning and is refused.
    if (prefix && (op == AND_GREATER || op == AND_GREATER_GREATER)) return fail();
    // Without a prefix, input operators act on descriptor 0 and output operators on 1. "<>" counts
    // as input, so "<>f" opens f on 0.
    if (!prefix) source = redirect_fd(default_source);
    next();
    int t = current_token;
    redirection *r = nullptr;
    // The duplicating operators take a number, "-" to close the source, or a word. A word's
    // descriptor is not known until expansion, so it gets its own instruction.
    if (op == LESS_AND || op == GREATER_AND) {
      if (t == NUMBER)
        r = make_redirection(source, op == LESS_AND ? r_duplicating_input : r_duplicating_output,
                             redirect_fd(val.number), rflags);
      else if (t == '-')
        r = make_redirection(source, r_close_this, redirect_fd(0), rflags);
      else if (t == WORD)
        r = make_redirection(source, op == LESS_AND ? r_duplicating_input_word : r_duplicating_output_word,
                             redirect_word(take_word()), rflags);
      else
        return fail();
      return r;
    }
    if (t != WORD) return fail();
    int instruction = 0;
    switch (op) {
      case '>': instruction = r_output_direction; break;
      case '<': instruction = r_input_direction; break;
      case GREATER_GREATER: instruction = r_appending_to; break;
      case GREATER_BAR: instruction = r_output_force; break;
      case LESS_GREATER: instruction = r_input_output; break;
      case LESS_LESS: instruction = r_reading_until; break;
      case LESS_LESS_MINUS: instruction = r_deblank_reading_until; break;
      case LESS_LESS_LESS: instruction = r_reading_string; break;
      case AND_GREATER: instruction = r_err_and_out; break;
      case AND_GREATER_GREATER: instruction = r_append_err_and_out; break;
      default: break;
    }
    r = make_redirection(source, instruction, redirect_word(take_word()), rflags);
    // The word just read is the delimiter; the body comes later in the input. The record is queued
    // here while the command tree goes on owning it, which is why mark_failed empties the queue
    // before the tree is freed.
    if (instruction == r_reading_until || instruction == r_deblank_reading_until) push_heredoc(r);
    return r;
  }

  // ---------------------------------------------------------------- compound commands

  // A do ... done or { ... } loop body.
  command_node *loop_body() {
    // "for" and "select" accept braces in place of do and done, and the closing token must match
    // the opening one: "do ... }" is refused.
    int close;
    if (current_token == DO)
      close = DONE;
    else if (current_token == '{')
      close = '}';
    else {
      error();
      return nullptr;
    }
    next();
    command_node *body = body_list();
    if (failed) return nullptr;
    if (current_token != close) {
      dispose_command(body);
      error();
      return nullptr;
    }
    next();
    return body;
  }

  // Checks without advancing: a matching token stays current and the caller fetches the next one.
  // After a mismatch the error is reported and the caller frees what it holds.
  bool expect(int t) {
    if (current_token != t) {
      error();
      return false;
    }
    return true;
  }

  // Reads the top of a stack of line numbers and pops it, but keeps the bottom entry. With
  // word_top 2 it returns entry 2 and leaves 1; with 0 it returns entry 0 and leaves 0; below 0 it
  // falls back to line_number.
  int take_word_line() {
    int line = word_top >= 0 ? word_lineno[word_top] : line_number;
    if (word_top > 0) word_top--;
    return line;
  }

  command_node *for_or_select(bool is_select) {
    next();
    // The "for (( ))" form belongs to for alone; after select the same token fails the test for a
    // name below.
    if (!is_select && current_token == ARITH_FOR_EXPRS) {
      word_list *exprs = val.words;
      val.words = nullptr;
      next();
      // The separator between the "(( ))" header and the body is optional, so a token that is
      // neither separator nor end of input goes straight to loop_body.
      if (command_end(current_token) && current_token != yacc_EOF) {
        next();
        skip_newlines();
      } else if (current_token == yacc_EOF) {
        next();
      }
      command_node *body = loop_body();
      if (failed) {
        dispose_words(exprs);
        return nullptr;
      }
      // exprs is consumed by this call whether it succeeds or not, so the failure branch releases
      // the body alone.
      command_node *c = make_arith_for_command(exprs, body, arith_for_lineno);
      if (!c) {
        // The header was rejected and reported; recover without a message.
        dispose_command(body);
        // mark_failed rather than error, because error would print a second message for the same
        // header.
        mark_failed();
        return nullptr;
      }
      // The line comes from arith_for_lineno here, but the entry on the line stack must still be
      // popped, as take_word_line does for the other forms.
      if (word_top > 0) word_top--;
      return c;
    }
    if (current_token != WORD) {
      error();
      return nullptr;
    }
    word_desc *name = take_word();
    next();
    word_list *words = nullptr;
    if (current_token == ';') {
      next();
      skip_newlines();
      // "for x; do" walks the positional parameters, as does leaving out "in" altogether. That
      // differs from "for x in; do", where words stays null and the list is empty.
      words = make_word_list(make_word("\"$@\""), nullptr);
    } else {
      skip_newlines();
      if (current_token == IN) {
        next();
        while (current_token == WORD) {
          words = make_word_list(take_word(), words);
          next();
        }
        // The word list has to end at a newline, a ";" or the end of input; any other token, such
        // as "&" or "|", is an error.
        if (!command_end(current_token)) {
          dispose_word(name);
          dispose_words(words);
          error();
          return nullptr;
        }
        // Words were collected at the front, so "a b c" is held as c, b, a and has to be reversed
        // before the loop is built.
        words = reverse_word_list(words);
        next();
        skip_newlines();
      } else {
        words = make_word_list(make_word("\"$@\""), nullptr);
      }
    }
    command_node *body = loop_body();
    if (failed) {
      dispose_word(name);
      dispose_words(words);
      return nullptr;
    }
    int line = take_word_line();
    return is_select ? make_select_command(name, words, body, line) : make_for_command(name, words, body, line);
  }

  // Clauses are collected newest first and put in order by make_case_command. An error may come
  // between two clauses or inside one, so patterns not yet part of a clause are freed where the
  // error is found and finished clauses by fail.
  command_node *case_statement() {
    next();
    if (current_token != WORD) {
      error();
      return nullptr;
    }
    word_desc *word = take_word();
    next();
    skip_newlines();
    if (!expect(IN)) {
      dispose_word(word);
      return nullptr;
    }
    next();
    pattern_list *clauses = nullptr;
    // Frees the word and the finished clauses but reports nothing: callers have called error or
    // got a failure from inner_list. The next pointer is read before cache_pattern_list, as the
    // record may be reused once given back.
    auto fail = [&]() -> command_node * {
      dispose_word(word);
      for (pattern_list *p = clauses; p;) {
        pattern_list *n = p->next;
        dispose_words(p->patterns);
        dispose_command(p->action);
        cache_pattern_list(p);
        p = n;
      }
      return nullptr;
    };
    while (true) {
      skip_newlines();
      // Covers both "case x in esac", which has no clauses, and an esac that comes after a
      // terminated clause.
      if (current_token == ESAC) {
        next();
        break;
      }
      // The opening parenthesis before a pattern is optional, so "(a)" and "a)" give the same
      // clause.
      if (current_token == '(') next();
      word_list *patterns = nullptr;
      if (current_token != WORD) {
        error();
        return fail();
      }
      patterns = make_word_list(take_word(), nullptr);
      next();
      while (current_token == '|') {
        next();
        if (current_token != WORD) {
          dispose_words(patterns);
          error();
          return fail();
        }
        patterns = make_word_list(take_word(), patterns);
        next();
      }
      if (current_token != ')') {
        dispose_words(patterns);
        error();
        return fail();
      }
      next();
      skip_newlines();
      command_node *action = nullptr;
      // A clause may have no commands, as in "a) ;;"; its action then stays null.
      if (starts_command(current_token)) {
        action = inner_list();
        if (failed) {
          dispose_words(patterns);
          return fail();
        }
      }
      pattern_list *clause = make_pattern_list(patterns, action);
      clause->next = clauses;
      clauses = clause;
      // ";;" sets no flag, while the other two terminators mark how to go on: into the next
      // action, or on to testing the next patterns. The last clause may leave its terminator out
      // before esac.
      if (current_token == SEMI_SEMI || current_token == SEMI_AND || current_token == SEMI_SEMI_AND) {
        if (current_token == SEMI_AND) clause->flags |= CASEPAT_FALLTHROUGH;
        if (current_token == SEMI_SEMI_AND) clause->flags |= CASEPAT_TESTNEXT;
        next();
        continue;
      }
      if (current_token == ESAC) {
        next();
        break;
      }
      // The clause is already linked into clauses here, so fail frees its patterns and action;
      // freeing them separately would release them twice.
      error();
      return fail();
    }
    int line = take_word_line();
    return make_case_command(word, clauses, line);
  }

  // Serves "if" and "elif" alike and stops before fi. "if a; then b; elif c; then d; else e; fi"
  // becomes if(a, b, if(c, d, e)), where the inner part is the else branch and if_statement checks
  // the single fi.
  command_node *if_tail(bool is_elif) {
    (void)is_elif;
    next();
    command_node *test = body_list();
    if (failed) return nullptr;
    if (!expect(THEN)) {
      dispose_command(test);
      return nullptr;
    }
    next();
    command_node *then_part = body_list();
    if (failed) {
      dispose_command(test);
      return nullptr;
    }
    command_node *else_part = nullptr;
    if (current_token == ELSE) {
      next();
      else_part = body_list();
    } else if (current_token == ELIF) {
      // A long elif chain recurses through if_tail itself and not through pipeline_unit, so it
      // needs its own count to stay under the same limit.
      struct guard {
        guard() { ++parse_nesting; }
        ~guard() { --parse_nesting; }
      } depth;
      if (parse_nesting > MAX_PARSE_NESTING || little_stack_left()) {
        too_deep = true;
        error();
      } else {
        else_part = if_tail(true);
      }
    }
    // Shared by failures of the else and elif branches. Whichever failed returned null, so the two
    // earlier parts are what remains to free.
    if (failed) {
      dispose_command(test);
      dispose_command(then_part);
      return nullptr;
    }
    return make_if_command(test, then_part, else_part);
  }

  command_node *if_statement() {
    command_node *c = if_tail(false);
    if (failed) return nullptr;
    if (!expect(FI)) {
      dispose_command(c);
      return nullptr;
    }
    next();
    return c;
  }

  // Entered on the opening token, left on the token after close. It also reads the body of while
  // and until, where the opening token is DO.
  command_node *delimited(int close) {
    next();
    command_node *list = body_list();
    if (failed) return nullptr;
    if (!expect(close)) {
      dispose_command(list);
      return nullptr;
    }
    next();
    return list;
  }

  command_node *compound_command() {
    switch (current_token) {
      case FOR:
        return for_or_select(false);
      case SELECT:
        return for_or_select(true);
      case CASE:
        return case_statement();
      case IF:
        return if_statement();
      case WHILE:
      case UNTIL: {
        bool is_while = current_token == WHILE;
        next();
        command_node *test = body_list();
        if (failed) return nullptr;
        // Unlike for and select, while and until do not accept a brace body: the test must be
        // followed by do.
        if (!expect(DO)) {
          dispose_command(test);
          return nullptr;
        }
        command_node *body = delimited(DONE);
        if (failed) {
          dispose_command(test);
          return nullptr;
        }
        return is_while ? make_while_command(test, body) : make_until_command(test, body);
      }
      case '(': {
        command_node *list = delimited(')');
        if (failed) return nullptr;
        command_node *c = make_subshell_command(list);
        c->flags |= CMD_WANT_SUBSHELL;
        return c;
      }
      case '{': {
        command_node *list = delimited('}');
        if (failed) return nullptr;
        return make_group_command(list);
      }
      case ARITH_CMD: {
        // The list is moved out of val before next is called, because next overwrites val and the
        // pointer would be lost.
        word_list *w = val.words;
        val.words = nullptr;
        command_node *c = make_arith_command(w);
        next();
        return c;
      }
      case COND_START: {
        next();
        // The whole expression arrives as a single COND_CMD token with its finished tree in
        // val.command, so all that is left to check here is the closing bracket token.
        if (current_token != COND_CMD) {
          error();
          return nullptr;
        }
        command_node *c = val.command;
        val.command = nullptr;
        next();
        if (!expect(COND_END)) {
          dispose_command(c);
          return nullptr;
        }
        next();
        return c;
      }
      default:
        error();
        return nullptr;
    }
  }

  // ---------------------------------------------------------------- functions and coprocesses

  command_node *function_body_part() {
    // A function body has to be a compound command, so "f() echo hi" is an error. Redirections
    // after the body are attached to it and so belong to the definition.
    if (!compound_start(current_token)) {
      error();
      return nullptr;
    }
    command_node *c = compound_command();
    if (failed) return nullptr;
    return with_redirects(c);
  }

  // newlines body, after a function's name (and its "()"): the definition,
  // or null with the name freed when the body does not parse.
  command_node *function_def_rest(word_desc *name) {
    skip_newlines();
    command_node *body = function_body_part();
    if (failed) {
      dispose_word(name);
      return nullptr;
    }
    return make_function_def(name, body, function_dstart, function_bstart);
  }

  // WORD "(" ")" newlines body; the name is taken, "(" is current.
  command_node *function_paren_def(word_desc *name, int line) {
    // Owns name from the start and frees it on each failing path, here or in function_def_rest.
    next();
    if (current_token != ')') {
      dispose_word(name);
      error();
      return nullptr;
    }
    function_dstart = line;
    next();
    return function_def_rest(name);
  }

  command_node *function_keyword_def() {
    next();
    if (current_token != WORD) {
      error();
      return nullptr;
    }
    word_desc *name = take_word();
    next();
    // The parentheses are optional after the keyword, but an opening one must be closed at once.
    // In "function f (cmd)" the "(" is therefore not read as a subshell body, and the definition
    // fails at cmd.
    if (current_token == '(') {
      next();
      if (current_token != ')') {
        dispose_word(name);
        error();
        return nullptr;
      }
      next();
    }
    return function_def_rest(name);
  }

  // A coprocess is named COPROC unless a word is directly followed by a compound command. "coproc
  // N { a; }" is named N, while in "coproc a b" the word a is the first word of the command.
  command_node *coproc_statement() {
    next();
    command_node *c = nullptr;
    if (compound_start(current_token)) {
      command_node *body = function_body_part();
      if (failed) return nullptr;
      c = make_coproc_command("COPROC", body);
    } else if (current_token == WORD) {
      word_desc *w = take_word();
      next();
      if (compound_start(current_token)) {
        command_node *body = function_body_part();
        if (failed) {
          dispose_word(w);
          return nullptr;
        }
        // The name is passed as a view into w, so w is freed after the call and not before.
        c = make_coproc_command(w->word, body);
        dispose_word(w);
      } else {
        command_node *simple = make_simple_command(element{w, nullptr}, nullptr);
        simple = plain_command(simple);
        if (failed) return nullptr;
        c = make_coproc_command("COPROC", simple);
      }
    } else if (current_token == ASSIGNMENT_WORD || redirection_start(current_token)) {
      command_node *simple = plain_command(nullptr);
      if (failed) return nullptr;
      c = make_coproc_command("COPROC", simple);
    } else {
      error();
      return nullptr;
    }
    c->flags |= CMD_WANT_SUBSHELL | CMD_COPROC_SUBSHELL;
    return c;
  }

  // ---------------------------------------------------------------- the unit

  // 0 accepted, 1 gave up, 2 too deep.
  int top_input() {
    // Sorts the first token into four cases: a $( ) body, an empty line, the end of input, or a
    // command. Accepted input leaves its tree, or null when there is nothing to run, in
    // global_command.
    next();
    // xparse_dolparen places this token in token_to_read, so the body of a $( ) starts here and
    // has to end at its ")" instead of at a newline.
    if (current_token == DOLPAREN) {
      comsub_body = true;
      next();
      skip_newlines();
      // An empty body, as in "$( )", is accepted with a null command, where body_list would report
      // an error.
      if (current_token == ')') {
        global_command = nullptr;
        eof_encountered = 0;
        return 0;
      }
      command_node *c = body_list();
      if (!failed && current_token != ')') {
        dispose_command(c);
        c = nullptr;
        error();
      }
      if (!failed) {
        global_command = c;
        eof_encountered = 0;
        return 0;
      }
      return recover();
    }
    if (current_token == '\n') {
      global_command = nullptr;
      if (parser_state & PST_CMDSUBST) parser_state |= PST_EOFTOKEN;
      return 0;
    }
    if (current_token == yacc_EOF) {
      global_command = nullptr;
      handle_eof_input_unit();
      return 0;
    }
    // The lexer has already given its message, so the parse is marked as failed without going
    // through error.
    if (current_token < 0) {
      mark_failed();
      return recover();
    }
    command_node *c = line_list();
    // A complete command must be followed by a newline or the end of input. In "a )" the list ends
    // at ")", and that is the token reported.
    if (!failed && !accepted_early && current_token != '\n' && current_token != yacc_EOF) {
      dispose_command(c);
      c = nullptr;
      error();
    }
    if (failed) return recover();
    global_command = c;
    eof_encountered = 0;
    if (!accepted_early && (parser_state & PST_CMDSUBST)) parser_state |= PST_EOFTOKEN;
    return 0;
  }

  // Error recovery: skip to the end of the line (or input), as the grammar's
  // "error NEWLINE" and "error EOF" rules do.
  int recover() {
    global_command = nullptr;
    drop_value();
    // Returns before any more input is read, so the caller sees the distinct result 2.
    if (too_deep) return 2;
    if (parser_pending_jump) {
      // The nested reader has set the status; the command is abandoned.
      if (!(parser_state & PST_CMDSUBST)) reset_parser();
      return 1;
    }
    // A message from the lexer has been given; the status says so too.
    if (last_command_exit_value == 0 || current_token < 0) {
      int status = (executing_builtin && parse_and_execute_level) ? 257 : 2;
      // Only 0 and 1 are replaced. After a negative token with status 127, for example, 127 stays
      // and is copied to the pipe status below.
      if (last_command_exit_value == 0 || last_command_exit_value == 1) last_command_exit_value = status;
      set_pipestatus_from_exit(last_command_exit_value);
    }
    // A $( ) body gives up at once: its caller abandons the whole command,
    // and reading on would only report the rest of the line again.
    if (parser_state & PST_CMDSUBST) return 1;
    while (current_token != '\n' && current_token != yacc_EOF) {
      next();
      drop_value();
    }
    // The token that ended the skip is put back after reset_parser. next looks at current_token,
    // and a newline there makes it check mail and prompt for the following line.
    int tok = current_token;
    reset_parser();
    token_to_read = 0;
    current_token = tok;
    if (tok == yacc_EOF) {
      if (last_command_exit_value == 0) last_command_exit_value = 2;
      if (interactive && parse_and_execute_level == 0) {
        handle_eof_input_unit();
        return 0;
      }
      return 1;
    }
    eof_encountered = 0;
    // An interactive shell treats the bad line as handled and goes on with the next one; other
    // input gets 1 so that its reader can stop.
    if (interactive && parse_and_execute_level == 0) return 0;
    return 1;
  }
};

}  // namespace

// The inner scope destroys the parser, and with it any value still held, before jump_to_top_level
// abandons this call. comsub_body is copied out first because it is needed after the object is
// gone.
int yyparse() {
  int r;
  bool comsub_body;
  {
    parser p;
    r = p.top_input();
    comsub_body = p.comsub_body;
  }
  // A nested reader failed: the parse has unwound, now abandon the command.
  if (parser_pending_jump && !comsub_body) {
    int code = parser_pending_jump;
    parser_pending_jump = 0;
    global_command = nullptr;
    jump_to_top_level(code);
  }
  return r;
}

// ---------------------------------------------------------------- messages

std::string error_token_from_token(int tok) {
  // Tokens with a fixed name are settled by tok, but the rest are rendered from yylval according
  // to current_token, so callers must set both. An empty result tells them to use a message
  // without a token.
  if (const char *n = token_name(tok)) return n;
  switch (current_token) {
    case WORD:
    case ASSIGNMENT_WORD:
      return yylval.word ? yylval.word->word : std::string();
    case NUMBER:
      return std::to_string(yylval.number);
    case ARITH_CMD:
      return yylval.words ? string_list(yylval.words).value_or(std::string()) : std::string();
    case ARITH_FOR_EXPRS:
      return yylval.words ? string_list_internal(yylval.words, " ; ").value_or(std::string()) : std::string();
    default:
      return std::string();
  }
}

void print_offending_line() {
  std::string msg = shell_input_line.substr(0, shell_input_line_len);
  while (!msg.empty() && msg.back() == '\n') msg.pop_back();
  parser_error(line_number, "`%s'", msg.c_str());
}

int yyerror(const char *) {
  // In this mode the parse fails silently: neither the message nor the exit status is touched.
  if (parser_state & PST_NOERROR) {
    reset_parser();
    return 0;
  }
  std::string etext = current_token ? error_token_from_token(current_token) : std::string();
  // Three reports are possible: the offending token if it has a text, else the piece of the input
  // line around the read position, else a general or end-of-file message.
  if (current_token != 0 && EOF_Reached == 0 && !etext.empty()) {
    if (ansic_shouldquote(etext)) etext = ansic_quote(etext);
    parser_error(line_number, "syntax error near unexpected token `%s'", etext.c_str());
    if (!interactive) print_offending_line();
  } else if (shell_input_line_len > 0 && !shell_input_line.empty()) {
    const std::string &line = shell_input_line;
    std::size_t i = shell_input_line_index;
    // The read position may lie just past the last character, so it is moved back inside the line
    // before any character is looked at.
    if (i >= line.size() || line[i] == 0) i = i > 0 ? i - 1 : 0;
    if (i >= line.size()) i = line.size() - 1;
    while (i > 0 && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) i--;
    std::string msg;
    if (i == 0) {
      msg = line.substr(0, 1);
    } else {
      // From the last non-blank character, i goes back to a delimiter and then forward over
      // blanks. For "echo foo " and a newline, with index 10, i moves to 7, back to the space at 4
      // and on to 5, giving "foo".
      std::size_t end = i;
      while (i > 0 && !std::strchr(" \n\t;|&", line[i])) i--;
      while (i < end && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) i++;
      msg = line.substr(i, end - i + 1);
    }
    parser_error(line_number, "syntax error near `%s'", msg.c_str());
    if (!interactive) print_offending_line();
  } else {
    if (EOF_Reached && shell_eof_token && current_token != shell_eof_token)
      parser_error(line_number, "unexpected EOF while looking for matching `%c'", shell_eof_token);
    else
      parser_error(line_number, "%s", EOF_Reached ? "syntax error: unexpected end of file" : "syntax error");
    // An end of file at the terminal is forgotten here, so that an interactive shell can go on
    // reading.
    if (interactive) EOF_Reached = 0;
  }
  // Syntax errors give status 2, except while a builtin is evaluating text, where 257 sets them
  // apart from an ordinary failing status.
  last_command_exit_value = (executing_builtin && parse_and_execute_level) ? 257 : 2;
  set_pipestatus_from_exit(last_command_exit_value);
  reset_parser();
  return 0;
}

// ---------------------------------------------------------------- [[ ]]

namespace {

cond_node *cond_term();

void cond_skip_newlines() {
  // Reads at least one token, then passes over newlines, so an expression may be split over lines
  // wherever this is called. At a terminal each newline brings another prompt.
  while ((cond_token = read_token(READ)) == '\n')
    if (should_prompt()) prompt_again();
}

word_desc *take_cond_word() {
  word_desc *w = yylval.word;
  yylval.word = nullptr;
  return w;
}

// Recursion to the right gives "a && b && c" the tree a && (b && c), and since cond_or is built
// from this, && binds tighter than ||. If the right side fails a node is still returned, so
// success is judged by cond_token.
cond_node *cond_and() {
  cond_node *l = cond_term();
  if (cond_token == AND_AND) {
    cond_node *r = cond_and();
    l = make_cond_node(COND_AND, nullptr, l, r);
  }
  return l;
}

cond_node *cond_error_result(cond_node *free_me = nullptr) {
  // Frees the partial node given, if any, and then sets cond_token, so that outer levels see the
  // failure and do not report it again.
  dispose_cond_node(free_me);
  cond_token = COND_ERROR;
  return nullptr;
}

std::string cond_token_text(int tok) { return error_token_from_token(tok); }

// Reads its own first token, so callers must not fetch one beforehand. On success cond_token holds
// the first token after the term, which cond_and and cond_or then examine.
cond_node *cond_term() {
  struct guard {
    guard() { ++parse_nesting; }
    ~guard() { --parse_nesting; }
  } depth;
  if (parse_nesting > MAX_PARSE_NESTING || little_stack_left()) {
    parser_error(line_number, "syntax error in conditional expression");
    return cond_error_result();
  }
  // Noted before reading, so that a missing ")" is reported at the line where the group began and
  // not where the search for it ended.
  const int lineno = line_number;
  cond_skip_newlines();
  int tok = cond_token;
  if (tok == COND_END) return cond_error_result();
  if (tok == '(') {
    cond_node *inner = cond_or();
    if (cond_token != ')') {
      if (inner) dispose_cond_node(inner);
      // On COND_ERROR the inner expression has already failed in its own way, and a complaint
      // about the missing parenthesis would only repeat it.
      if (cond_token != COND_ERROR) {
        std::string etext = cond_token_text(cond_token);
        if (!etext.empty())
          parser_error(lineno, "unexpected token `%s', expected `)'", etext.c_str());
        else
          parser_error(lineno, "expected `)'");
      }
      return cond_error_result();
    }
    // The wrapper node keeps the grouping visible in the tree, which makes "(a || b) && c" differ
    // from the same text without parentheses.
    cond_node *t = make_cond_node(COND_EXPR, nullptr, inner, nullptr);
    cond_skip_newlines();
    return t;
  }
  // Negation applies to a single term: "! a && b" means (! a) && b. The flag is toggled, so two in
  // a row cancel each other.
  if (tok == BANG || (tok == WORD && yylval.word && yylval.word->word == "!")) {
    if (tok == WORD) dispose_word(take_cond_word());
    cond_node *t = cond_term();
    if (t) t->flags ^= CMD_INVERT_RETURN;
    return t;
  }
  // A two-character word such as -f counts as an operator if test_unop knows it, and then a word
  // must follow. Other words starting with "-" are ordinary operands.
  if (tok == WORD && yylval.word && yylval.word->word.size() == 2 && yylval.word->word[0] == '-' &&
      test_unop(yylval.word->word)) {
    word_desc *op = take_cond_word();
    tok = read_token(READ);
    if (tok == WORD) {
      cond_node *tleft = make_cond_node(COND_TERM, take_cond_word(), nullptr, nullptr);
      cond_node *term = make_cond_node(COND_UNARY, op, tleft, nullptr);
      cond_skip_newlines();
      return term;
    }
    dispose_word(op);
    // Taken before cond_error_result, because the text is built from the token value still in
    // yylval.
    std::string etext = cond_token_text(tok);
    if (!etext.empty())
      parser_error(line_number, "unexpected argument `%s' to conditional unary operator", etext.c_str());
    else
      parser_error(line_number, "unexpected argument to conditional unary operator");
    cond_token = tok;
    return cond_error_result();
  }
  if (tok == WORD) {
    cond_node *tleft = make_cond_node(COND_TERM, take_cond_word(), nullptr, nullptr);
    tok = read_token(READ);
    word_desc *op = nullptr;
    if (tok == WORD && yylval.word && test_binop(yylval.word->word)) {
      op = take_cond_word();
      // These operators take a pattern on their right, so the flag changes how the next token is
      // read; "=~" below has a flag of its own for a regular expression.
      if (op->word == "=" || op->word == "==" || op->word == "!=") parser_state |= PST_EXTPAT;
    } else if (tok == WORD && yylval.word && yylval.word->word == "=~") {
      op = take_cond_word();
      parser_state |= PST_REGEXP;
    } else if (tok == '<' || tok == '>') {
      op = make_word_from_token(tok);
    } else if (tok == COND_END || tok == AND_AND || tok == OR_OR || tok == ')') {
      cond_token = tok;
      // A word standing alone tests for a non-empty string, so "[[ $x ]]" is stored as "-n $x".
      // The token that ended it stays in cond_token for the caller.
      return make_cond_node(COND_UNARY, make_word("-n"), tleft, nullptr);
    } else {
      // The text has to be copied before the word is freed on the next line, since it comes from
      // that same word.
      std::string etext = cond_token_text(tok);
      if (tok == WORD) dispose_word(take_cond_word());
      if (!etext.empty())
        parser_error(line_number, "unexpected token `%s', conditional binary operator expected", etext.c_str());
      else
        parser_error(line_number, "conditional binary operator expected");
      cond_token = tok;
      return cond_error_result(tleft);
    }
    // Extended patterns are on for exactly one token, the right operand. Both the option and the
    // parser flags go back before the token is examined, so the error path leaves them restored as
    // well.
    const int saved_extglob = extended_glob;
    if (parser_state & PST_EXTPAT) extended_glob = 1;
    tok = read_token(READ);
    if (parser_state & PST_EXTPAT) extended_glob = saved_extglob;
    parser_state &= ~(PST_REGEXP | PST_EXTPAT);
    if (tok == WORD) {
      cond_node *tright = make_cond_node(COND_TERM, take_cond_word(), nullptr, nullptr);
      cond_node *term = make_cond_node(COND_BINARY, op, tleft, tright);
      cond_skip_newlines();
      return term;
    }
    std::string etext = cond_token_text(tok);
    if (!etext.empty())
      parser_error(line_number, "unexpected argument `%s' to conditional binary operator", etext.c_str());
    else
      parser_error(line_number, "unexpected argument to conditional binary operator");
    dispose_word(op);
    cond_token = tok;
    return cond_error_result(tleft);
  }
  // The end of input is passed up as yacc_EOF without a message, so it can be told apart from an
  // error that was already reported.
  if (tok == yacc_EOF) {
    cond_token = tok;
    return nullptr;
  }
  // Single-character tokens are printed as characters and others by their text or number. A
  // negative token gets no message, since the lexer has given one.
  if (tok > 0 && tok < 256)
    parser_error(line_number, "unexpected token `%c' in conditional command", tok);
  else if (tok >= 0) {
    std::string etext = cond_token_text(tok);
    if (!etext.empty())
      parser_error(line_number, "unexpected token `%s' in conditional command", etext.c_str());
    else
      parser_error(line_number, "unexpected token %d in conditional command", tok);
  }
  if (tok == WORD) dispose_word(take_cond_word());
  return cond_error_result();
}

}  // namespace

cond_node *cond_or() {
  cond_node *l = cond_and();
  if (cond_token == OR_OR) {
    cond_node *r = cond_or();
    l = make_cond_node(COND_OR, nullptr, l, r);
  }
  return l;
}

// ---------------------------------------------------------------- parser state

struct saved_parser_state {
  int parser_state = 0;
  // Filled by save_token_state and handed back through restore_token_state, so a snapshot can be
  // restored once.
  token_state *token_state_record = nullptr;
  int eof_token = 0;
  int line_terminator = 0;
  int eof_encountered = 0;
  int eol_lookahead = 0;
  std::optional<std::string> *prompt_string_pointer = nullptr;
  int current_command_line_count = 0;
  int remember_on_history = 0;
  int history_expansion_inhibited = 0;
  int last_command_exit_value = 0;
  std::unique_ptr<indexed_array> pipestatus;
  sh_builtin_func_t *last_shell_builtin = nullptr;
  sh_builtin_func_t *this_shell_builtin = nullptr;
  int expand_aliases = 0;
  int echo_input_at_read = 0;
  int need_here_doc = 0;
  int here_doc_first_line = 0;
  int esacs_needed = 0;
  int expecting_in = 0;
  std::vector<pushed_string> pushed_strings;
  redirection *redir_stack[16] = {};
};

saved_parser_state *save_parser_state() {
  // The caller owns the snapshot, and both restore functions delete it. Each save must be matched
  // by one restore, and the pointer must not be used afterwards.
  auto *ps = new saved_parser_state;
  ps->parser_state = parser_state;
  ps->token_state_record = save_token_state();
  ps->eof_token = shell_eof_token;
  ps->line_terminator = shell_input_line_terminator;
  ps->eof_encountered = eof_encountered;
  ps->eol_lookahead = eol_ungetc_lookahead;
  ps->prompt_string_pointer = prompt_string_pointer;
  ps->current_command_line_count = current_command_line_count;
  ps->remember_on_history = remember_on_history;
  ps->history_expansion_inhibited = history_expansion_inhibited;
  ps->last_command_exit_value = last_command_exit_value;
  ps->pipestatus = save_pipestatus_array();
  ps->last_shell_builtin = last_shell_builtin;
  ps->this_shell_builtin = this_shell_builtin;
  ps->expand_aliases = expand_aliases;
  ps->echo_input_at_read = echo_input_at_read;
  ps->need_here_doc = need_here_doc;
  ps->here_doc_first_line = here_doc_first_line;
  ps->esacs_needed = esacs_needed_count;
  ps->expecting_in = expecting_in_token;
  // A copy, so callers may clear the live list for a nested parse, as xparse_dolparen does, and
  // still get the outer strings back.
  ps->pushed_strings = pushed_string_list;
  // The queued here-document redirections are copied as pointers; the records still belong to the
  // tree under construction. The array holds up to 16 entries.
  if (need_here_doc)
    for (int i = 0; i < 16; i++) ps->redir_stack[i] = redir_stack[i];
  return ps;
}

static void restore_parser_state_internal(saved_parser_state *ps, bool strings) {
  if (!ps) return;
  parser_state = ps->parser_state;
  restore_token_state(ps->token_state_record);
  shell_eof_token = ps->eof_token;
  shell_input_line_terminator = ps->line_terminator;
  eof_encountered = ps->eof_encountered;
  eol_ungetc_lookahead = ps->eol_lookahead;
  prompt_string_pointer = ps->prompt_string_pointer;
  current_command_line_count = ps->current_command_line_count;
  remember_on_history = ps->remember_on_history;
  history_expansion_inhibited = ps->history_expansion_inhibited;
  last_command_exit_value = ps->last_command_exit_value;
  restore_pipestatus_array(std::move(ps->pipestatus));
  last_shell_builtin = ps->last_shell_builtin;
  this_shell_builtin = ps->this_shell_builtin;
  expand_aliases = ps->expand_aliases;
  echo_input_at_read = ps->echo_input_at_read;
  need_here_doc = ps->need_here_doc;
  here_doc_first_line = ps->here_doc_first_line;
  esacs_needed_count = ps->esacs_needed;
  expecting_in_token = ps->expecting_in;
  // With nothing pending the array was not saved, so emptying the first slot is enough to drop
  // entries left by the nested parse.
  if (ps->need_here_doc)
    for (int i = 0; i < 16; i++) redir_stack[i] = ps->redir_stack[i];
  else
    redir_stack[0] = nullptr;
  // The other variant leaves the live list alone, and the saved copy disappears with the snapshot.
  if (strings) pushed_string_list = std::move(ps->pushed_strings);
  delete ps;
}

void restore_parser_state(saved_parser_state *ps) { restore_parser_state_internal(ps, true); }

void restore_parser_state_keep_strings(saved_parser_state *ps) { restore_parser_state_internal(ps, false); }

// ---------------------------------------------------------------- other entry points

word_list *parse_string_to_word_list(const char *s, int flags, const char *whom) {
  // Splits s into words with the lexer alone, without the grammar. All state is saved first and
  // put back in the opposite order before returning or jumping, because the call can come in the
  // middle of another parse.
  const int orig_line_number = line_number;
  saved_parser_state *ps = save_parser_state();
  vesk_history_disable();
  push_stream(1);
  const bool ea = parser_expanding_alias();
  if (ea) parser_save_alias();

  last_read_token = WORD;
  current_command_line_count = 0;
  echo_input_at_read = expand_aliases = 0;
  with_input_from_string(s, whom);
  int orig_parser_state = 0;
  if (flags & 1) {
    orig_parser_state = parser_state;
    parser_state &= ~PST_NOEXPAND;
    parser_state |= PST_COMPASSIGN | PST_REPARSE;
  }

  word_list *wl = nullptr;
  bool failed = false;
  int tok;
  while ((tok = read_token(READ)) != yacc_EOF) {
    // A newline ends the reading when no text is left after it; earlier newlines merely separate
    // words.
    if (tok == '\n' && (!vesk_input.location.string || *vesk_input.location.string == 0)) break;
    if (tok == '\n') continue;
    if (tok != WORD && tok != ASSIGNMENT_WORD) {
      line_number = orig_line_number + line_number - 1;
      int saved_current = current_token;
      // yyerror looks at current_token to describe the error, but this loop keeps its token in
      // tok, so the global is lent for the call and then put back.
      current_token = tok;
      if (tok >= 0) yyerror(nullptr);
      current_token = saved_current;
      dispose_words(wl);
      wl = nullptr;
      failed = true;
      break;
    }
    // The list takes over the word, and yylval is cleared so that no second owner remains.
    wl = make_word_list(yylval.word, wl);
    yylval.word = nullptr;
  }

  last_read_token = '\n';
  parser_pending_jump = 0;  // this reader jumps by itself below
  pop_stream();
  if (ea) parser_restore_alias();
  restore_parser_state(ps);
  if (flags & 1) parser_state = orig_parser_state;

  if (failed) {
    set_exit_status(1);
    // The jump comes after the stream, alias and parser state are back in place, as nothing after
    // it in this function would run. A non-interactive shell in POSIX mode ends its input;
    // otherwise the current command is discarded.
    jump_to_top_level((!interactive && posixly_correct) ? jump_end_input : jump_discard);
  }
  return reverse_word_list(wl);
}

namespace {

// Where command substitution bodies end, from earlier parses.  Expanding
// $( ) parses the body only to find its closing parenthesis, and a word's
// body is the same text at every expansion.  The parse reads its text left
// to right and stops at the ")" that closes it, so its course depends only on
// the text up to there and on the state it starts from: a text that begins
// with a body B that once parsed to its last byte from state S ends at the
// same byte when parsed from S.  Kept are parses from an idle parser that
// ended at the closing ")", left parse_outside_effects unchanged, and read
// ASCII text whose bytes have the syntax table's fixed blank classes (so
// neither the locale's blanks nor its multibyte characters play a part).
struct comsub_start_state {
  // Comparison covers all fields, so a known end is used only from an identical start. Any further
  // setting that can change where a body ends has to be added here, or a stale end could be
  // returned.
  int state, last, before, two_ago, current, esacs, expecting;
  int extglob, posix, compat, extquote, sqtrans, mb_max, utf8;
  bool operator==(const comsub_start_state &) const = default;
};

struct comsub_end_entry {
  comsub_start_state start{};
  std::string body;  // through the closing ")"; empty: a free slot
};

constexpr std::size_t comsub_end_slots = 64;
// Allocated when the first body is remembered. Each body has one possible slot, and a new body
// replaces whatever that slot held.
std::unique_ptr<std::array<comsub_end_entry, comsub_end_slots>> comsub_ends;

// The blank and break classes the syntax table starts with, for ASCII.
constexpr auto fixed_break_class = [] {
  std::array<int, 128> t{};
  for (unsigned char c : std::string_view("\t\n &();<>|")) t[c] = CSHBRK;
  t[static_cast<unsigned char>(' ')] |= CBLANK;
  t[static_cast<unsigned char>('\t')] |= CBLANK;
  return t;
}();

inline bool fixed_class_byte(unsigned char c) {
  // The range test comes first because fixed_break_class has 128 entries, and a larger byte would
  // index past its end.
  return c < 128 && (sh_syntaxtab[c] & (CSHBRK | CBLANK)) == fixed_break_class[c];
}

// The state a body parse starts from, or nullopt when the parser is in the
// middle of something, or a signal or trap is pending (a parse would act on
// it), or the script's descriptor moved (the parse's stream switch would
// follow it).
std::optional<comsub_start_state> comsub_idle_start() {
  if (parse_nesting || token_to_read || word_desc_to_read || open_brace_count || !dstack.empty() ||
      need_here_doc || eol_ungetc_lookahead || catch_flag || interrupt_state || terminating_signal ||
      sigwinch_received || vesk_input_fd_changed)
    return std::nullopt;
  return comsub_start_state{parser_state,       last_read_token, token_before_that, two_tokens_ago,
                            current_token,      esacs_needed_count, expecting_in_token, extended_glob,
                            posixly_correct,    shell_compatibility_level, extended_quote,
                            singlequote_translations, locale_mb_cur_max, locale_utf8locale};
}

// The slot of the bodies whose text up to the first ")" is that of s.
std::size_t comsub_end_slot(const char *s) {
  // This is 32-bit FNV-1a, whose unsigned arithmetic wraps. Hashing stops at the first ")" because
  // a lookup does not yet know where the body ends: "date) x" and the stored "date)" both hash
  // "date" and meet in one slot.
  std::uint32_t h = 2166136261u;
  for (; *s && *s != ')'; s++) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
  return h % comsub_end_slots;
}

// The length of the known body that string starts with, or 0.
std::size_t known_comsub_end(const char *string, const comsub_start_state &start) {
  if (!comsub_ends) return 0;
  const comsub_end_entry &e = (*comsub_ends)[comsub_end_slot(string)];
  if (e.body.empty() || !(e.start == start)) return 0;
  // The full text is compared, since different bodies can share a slot. A shorter string differs
  // at its terminating null, so the loop does not run past it. The class test is repeated because
  // the syntax table may have changed since the body was stored.
  for (std::size_t k = 0; k < e.body.size(); k++) {
    const unsigned char c = static_cast<unsigned char>(string[k]);
    if (c != static_cast<unsigned char>(e.body[k]) || !fixed_class_byte(c)) return 0;
  }
  return e.body.size();
}

void remember_comsub_end(const char *string, std::size_t len, const comsub_start_state &start) {
  // Bodies over 4096 bytes are not kept, which bounds the table's memory, and one that does not
  // end in ")" has no known end to offer.
  if (len == 0 || len > 4096 || string[len - 1] != ')') return;
  for (std::size_t k = 0; k < len; k++)
    if (!fixed_class_byte(static_cast<unsigned char>(string[k]))) return;
  if (!comsub_ends) comsub_ends = std::make_unique<std::array<comsub_end_entry, comsub_end_slots>>();
  comsub_end_entry &e = (*comsub_ends)[comsub_end_slot(string)];
  e.start = start;
  e.body.assign(string, len);
}

}  // namespace

// Finds the ")" that closes the $( ) whose body starts at string, stores its index in base through
// indp and returns the body without it. For base "$(date) x" with string at offset 2, the index is
// 6 and the result "date". Flag 0x1 skips the text, 0x40 returns instead of jumping, 0x400
// silences syntax errors and 0x1000 the missing-parenthesis message.
std::string xparse_dolparen(const char *base, const char *string, int *indp, int flags) {
  if (!*string) return std::string();

  // A body seen before ends where it ended then; what the parse would have
  // left changed is changed the same way.
  const std::optional<comsub_start_state> start = comsub_idle_start();
  if (start) {
    if (const std::size_t len = known_comsub_end(string, *start)) {
      global_extglob = extended_glob;
      EOF_Reached = 0;
      yylval = token_value{};
      redir_stack[0] = nullptr;
      forget_nesting_report();
      set_line_mbstate();
      *indp = static_cast<int>(string - base) + static_cast<int>(len) - 1;
      // A length of 1 is the closing parenthesis alone, so the body is empty.
      if ((flags & 0x1) || len == 1) return std::string();
      return std::string(string, len - 1);
    }
  }
  const int effects_before = parse_outside_effects;

  int sflags = SEVAL_NONINT | SEVAL_NOHIST | SEVAL_NOFREE;
  if (flags & 0x40) sflags |= SEVAL_NOLONGJMP;
  const int orig_line_number = line_number;
  saved_parser_state *ps = save_parser_state();
  input_line_state ls;
  save_input_line_state(ls);
  // The outer pushed strings are in the snapshot by now. Left in the live list, they could be read
  // in the middle of the body.
  pushed_string_list.clear();

  const int orig_eof_token = shell_eof_token;
  shell_eof_token = ')';
  parser_state |= PST_CMDSUBST | PST_EOFTOKEN;
  if (flags & 0x400) parser_state |= PST_NOERROR;
  global_extglob = extended_glob;
  expand_aliases = 0;
  // Makes top_input take its $( ) branch before it reads any of the string.
  token_to_read = DOLPAREN;

  int end = 0;
  int nc = parse_string(string, "command substitution", sflags, nullptr, &end);
  // Has to be read before the resets below, which replace current_token with the outer parser's
  // value.
  const bool closed = current_token == shell_eof_token;
  if (closed) yylval = token_value{};

  reset_parser();
  restore_input_line_state(ls);
  shell_eof_token = orig_eof_token;
  restore_parser_state(ps);
  token_to_read = 0;

  // A negative result is the negated jump code. With flag 0x40 no jump is made, and the code below
  // still works out an index for the caller.
  if (nc < 0) {
    clear_shell_input_line();
    if (vesk_input.type != st_string) parser_state &= ~(PST_CMDSUBST | PST_EOFTOKEN);
    if (!(flags & 0x40)) jump_to_top_level(-nc);
  }

  // end is an offset into string.
  const char *ep = string + end;
  // When the parse stopped somewhere other than after a ")", trailing newlines are stepped back
  // over, so the index points at the last character before them.
  if (ep > string && ep[-1] != ')')
    while (ep > string && ep[-1] == '\n') ep--;
  std::ptrdiff_t nindex = ep - base - 1;
  *indp = static_cast<int>(nindex);
  // The character at the index decides whether the body was really closed. With flag 0x40 the
  // caller still gets the index and has to make this test itself.
  if (nindex < 0 || base[nindex] != ')') {
    if (!(flags & 0x40)) {
      if (!(flags & 0x1000))
        parser_error(orig_line_number, "unexpected EOF while looking for matching `%c'", ')');
      jump_to_top_level(jump_discard);
    }
  }
  // Stored only after a clean end: the parser was idle at the start, the closing token was
  // reached, no error occurred and parse_outside_effects did not move.
  if (start && closed && nc >= 0 && nindex >= 0 && base[nindex] == ')' && parse_outside_effects == effects_before)
    remember_comsub_end(string, static_cast<std::size_t>(base + nindex + 1 - string), *start);
  if (flags & 0x1) return std::string();
  // Nothing lies between the start and the closing parenthesis, so there is no text to copy.
  if (ep - 1 <= string) return std::string();
  return std::string(string, ep - 1);
}

// Parses the whole string as one command and gives the tree to the caller. Null is returned for an
// empty string, and also when the parse ended before the end of the text.
command_node *parse_string_to_command(const char *string, int flags) {
  if (!*string) return nullptr;
  const std::size_t slen = std::strlen(string);
  int sflags = SEVAL_NONINT | SEVAL_NOHIST | SEVAL_NOFREE;
  if (flags & 0x40) sflags |= SEVAL_NOLONGJMP;
  saved_parser_state *ps = save_parser_state();
  input_line_state ls;
  save_input_line_state(ls);
  pushed_string_list.clear();
  if (flags & 0x400) parser_state |= PST_NOERROR;
  expand_aliases = 0;

  command_node *cmd = nullptr;
  int end = 0;
  int nc = parse_string(string, "command substitution", sflags, &cmd, &end);
  // The outer state is put back before the result is examined, because the error branch may jump
  // and would leave the nested state behind.
  reset_parser();
  restore_input_line_state(ls);
  restore_parser_state(ps);

  if (nc < 0) {
    clear_shell_input_line();
    if (!(flags & 0x40)) jump_to_top_level(-nc);
    return cmd;
  }
  // nc is the number of characters consumed. If 6 of 10 were used, the rest is not part of the
  // command, so the tree is freed and not returned as if it stood for the full string.
  if (static_cast<std::size_t>(nc) < slen) {
    dispose_command(cmd);
    return nullptr;
  }
  return cmd;
}
