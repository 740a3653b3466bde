// The lexer: tokens for the grammar, read through shell_getc (core/input.h).
// It decides command position, expands aliases, reads quoted text and nested
// constructs as pieces of a word, queues here-documents until the end of
// their line and keeps the parser's state bits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/command.h"

// Token codes handed to the grammar.  Single-character operators are their
// own byte ('\n', '&', '(', ')', '-', ';', '<', '>', '{', '|', '}').
enum token_code : int {
  IF = 258, THEN, ELSE, ELIF, FI, CASE, ESAC, FOR, SELECT, WHILE, UNTIL, DO, DONE,
  FUNCTION, COPROC, COND_START, COND_END, COND_ERROR, IN, BANG, TIME, TIMEOPT,
  TIMEIGN, WORD, ASSIGNMENT_WORD, REDIR_WORD, NUMBER, ARITH_CMD, ARITH_FOR_EXPRS,
  COND_CMD, AND_AND, OR_OR, GREATER_GREATER, LESS_LESS, LESS_AND, LESS_LESS_LESS,
  GREATER_AND, SEMI_SEMI, SEMI_AND, SEMI_SEMI_AND, LESS_LESS_MINUS, AND_GREATER,
  AND_GREATER_GREATER, LESS_GREATER, GREATER_BAR, BAR_AND, DOLPAREN, yacc_EOF
};
static_assert(IF == 258 && COND_END == 274 && WORD == 281 && AND_AND == 288);
static_assert(SEMI_SEMI_AND == 297 && BAR_AND == 303 && yacc_EOF == 305);

// parser_state bits.
enum parser_state_bits : int {
  PST_CASEPAT = 0x1,       // reading case patterns
  PST_ALEXPNEXT = 0x2,     // alias-expand the next word
  PST_ALLOWOPNBRC = 0x4,   // after "name ()" or "function name"
  PST_SUBSHELL = 0x20,     // inside ( )
  PST_CMDSUBST = 0x40,     // parsing a $( ) body
  PST_CASESTMT = 0x80,     // inside a case command
  PST_CONDCMD = 0x100,     // inside [[ ]]
  PST_CONDEXPR = 0x200,    // reading the expression of [[ ]]
  PST_EXTPAT = 0x1000,     // extended pattern operand of [[ ]]
  PST_COMPASSIGN = 0x2000, // name=( ... )
  PST_ASSIGNOK = 0x4000,   // assignment words allowed as arguments
  PST_EOFTOKEN = 0x8000,   // a nested parse has an end token
  PST_REGEXP = 0x10000,    // the regular expression of =~
  PST_HEREDOC = 0x20000,   // reading here-document bodies
  PST_REPARSE = 0x40000,   // re-reading already quoted text
  PST_REDIRLIST = 0x80000, // the simple command so far holds only redirections
  PST_COMMENT = 0x100000,  // inside a comment
  PST_ENDALIAS = 0x200000, // the space ending an alias value was returned
  PST_NOEXPAND = 0x400000, // a backslash always quotes the next byte
  PST_NOERROR = 0x800000   // syntax errors are not reported
};

// Character classes of sh_syntaxtab.
enum syntax_class : int {
  CSHMETA = 0x1, CSHBRK = 0x2, CBACKQ = 0x4, CQUOTE = 0x8, CSPECL = 0x10, CEXP = 0x20,
  CBSDQUOTE = 0x40, CBSHDOC = 0x80, CGLOB = 0x100, CXGLOB = 0x200, CXQUOTE = 0x400,
  CSPECVAR = 0x800, CSUBSTOP = 0x1000, CBLANK = 0x2000
};
extern int sh_syntaxtab[256];
inline bool shellmeta(int c) { return sh_syntaxtab[static_cast<unsigned char>(c)] & CSHMETA; }
inline bool shellbreak(int c) { return sh_syntaxtab[static_cast<unsigned char>(c)] & CSHBRK; }
inline bool shellblank(int c) { return sh_syntaxtab[static_cast<unsigned char>(c)] & CBLANK; }
inline bool shellquote(int c) { return sh_syntaxtab[static_cast<unsigned char>(c)] & CQUOTE; }
// The blank classes (CSHBRK, CBLANK) are recomputed per locale by
// locale_setblanks (core/locale.h).

// The value a token carries.
struct token_value {
  word_desc *word = nullptr;        // WORD, ASSIGNMENT_WORD, REDIR_WORD
  int number = 0;                   // NUMBER
  word_list *words = nullptr;       // ARITH_CMD, ARITH_FOR_EXPRS
  command_node *command = nullptr;  // COND_CMD
};
extern token_value yylval;

extern int parser_state;
extern int current_token, last_read_token, token_before_that, two_tokens_ago;
extern int token_to_read;
extern word_desc *word_desc_to_read;
extern int shell_eof_token;     // the token that ends a nested parse, or 0
extern int need_here_doc;       // queued here-documents
extern int here_doc_first_line;
extern int open_brace_count;
extern int expecting_in_token;
extern int esacs_needed_count;
extern int global_extglob;
// A jump code a nested reader ($( ) body, compound assignment) asks for
// after an error; the grammar unwinds first and then jumps (so nothing it
// holds leaks).
extern int parser_pending_jump;
extern int function_dstart, function_bstart, arith_for_lineno, cond_lineno;
extern int word_top;
extern int word_lineno[129];
// Open quotes and nested substitutions at the current point, innermost last.
extern std::string dstack;
int dstack_top();               // the innermost open delimiter, or 0

enum read_token_command : int { READ = 0, RESET = 1 };
// Next token code, or -1 after an error it already reported.
int read_token(int command);
void push_token(int token);

struct token_state { int last, before, two_ago, current; };
token_state *save_token_state();
// Puts the state back and frees it (null does nothing).
void restore_token_state(token_state *ts);

// Forgets all pending lexer state (after an error, at end of input).
void reset_parser();
// Allows the once-per-command nesting report again, as reset_parser does.
void forget_nesting_report();
void reset_readahead_token();

int reserved_word_acceptable(int token);
int parser_in_command_position();
int time_command_acceptable();
// Index of text among the reserved words, or -1.
int find_reserved_word(std::string_view text);
// The reserved word or operator name of a token code, or null.
const char *token_name(int token);

// The here-document queue (16 slots).  push_heredoc exits the shell when full.
void push_heredoc(redirection *r);
// Forgets the queued here-documents: the command that held them was
// discarded after a syntax error, so their records are gone.
void discard_here_documents();
void gather_here_documents();
extern redirection *redir_stack[16];

// Readers of nested constructs; nullopt after an error already reported.
std::optional<std::string> parse_matched_pair(int qc, int open, int close, int flags);
std::optional<std::string> parse_comsub(int qc);
// 1 arithmetic command, 0 not one (text is then "(" + what was read), -1 error.
int parse_arith_cmd(std::string &text, bool adddq);
std::optional<std::string> parse_compound_assignment();

// Separator for joining a continuation line to its command's history entry.
const char *history_delimiting_chars(const char *line);
