// The grammar and its entry points.  A hand-written recursive-descent parser
// over the lexer's tokens (core/lexer.h) builds one top-level command per
// call and never reads past the newline that ends it.
#pragma once

#include <string>

#include "core/command.h"
#include "core/lexer.h"
#include "core/input.h"

// The command just parsed, or null.  The caller takes it (and sets this null).
extern command_node *global_command;
// Consecutive end-of-file count, cleared when a command is accepted.
extern int eof_encountered;
extern int eof_encountered_limit;

// Parses one unit of input into global_command.  0 when it accepted (the
// command may be null), 1 after a syntax error, 2 when nesting was too deep.
int yyparse();
// The syntax-error report for the current token; returns 0.
int yyerror(const char *message);
// Runs pending traps and PROMPT_COMMAND, then yyparse and pending
// here-documents.  Returns yyparse's result.
int parse_command();
// Selects PS1, arms TMOUT when interactive, and calls parse_command.  0 when
// a command (or nothing) was parsed, nonzero on a syntax error or end of input.
int read_command();

// The [[ ]] expression parser (called by the lexer after [[).
cond_node *cond_or();
extern int cond_token;

// Text naming a token for messages (empty when it has none).
std::string error_token_from_token(int token);
void print_offending_line();

struct saved_parser_state;   // everything a nested parse changes
// Fills a new snapshot of the parser state; the caller passes it back to
// restore_parser_state, which frees it (null does nothing).
saved_parser_state *save_parser_state();
void restore_parser_state(saved_parser_state *ps);
// The same, leaving the pushed strings as they are now (after a $( ) body).
void restore_parser_state_keep_strings(saved_parser_state *ps);

// The words of string in order (null when none); flags 0x1: the value of a
// compound array assignment.  On error: status 1 and a jump.
word_list *parse_string_to_word_list(const char *string, int flags, const char *whom);
extern word_list *const parse_string_error;
// string points just past the "$(" inside base; parses to the matching ")"
// and returns the text between (flags 0x1: returns empty); index gets the
// position of the ")" in base.  Errors jump unless flags has 0x40.
std::string xparse_dolparen(const char *base, const char *string, int *index, int flags);
// The command tree of a command substitution's text, or null.
command_node *parse_string_to_command(const char *string, int flags);

// Deepest nesting of commands (and of nested quotes and substitutions) the
// parser accepts; deeper input is a syntax error, not a stack overflow.
constexpr int MAX_PARSE_NESTING = 2500;
extern int parse_nesting;
// Counts what a parse did or consulted outside the parser's own state
// (function definitions bound, here-document bodies read, warnings,
// translations, lookups in the alias and builtin tables).  A parse that left
// it unchanged depended only on its text and the parser's state.
extern int parse_outside_effects;
