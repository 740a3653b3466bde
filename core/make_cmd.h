// Constructors of the command tree (records in core/command.h).
//
// Every make_* returns a newly allocated record that the caller owns; it is
// freed with the matching dispose_* of core/dispose_cmd.h.  Records passed in
// (words, lists, nested commands, redirections) are taken over by the result.
#pragma once

#include <string_view>

#include "core/command.h"

// Creates the word and word-list caches.  Called once at start-up; the
// constructors also work before it (they then allocate every record).
void cmd_init();

// A word with empty text and flags 0.
word_desc *alloc_word_desc();
// A word holding a copy of text, flags 0.
word_desc *make_bare_word(std::string_view text);
// Adds W_HASDOLLAR / W_QUOTED to word according to what text contains;
// returns word.
word_desc *make_word_flags(word_desc *word, std::string_view text);
// make_word_flags(make_bare_word(text), text).
word_desc *make_word(std::string_view text);
// The word of the one-character text c.
word_desc *make_word_from_token(int c);
// A list element holding word, linked in front of next.
word_list *make_word_list(word_desc *word, word_list *next);
// Prepends a new word made from text to list; returns the new head.
word_list *add_string_to_list(std::string_view text, word_list *list);
// Null for an empty text; else a one-word list whose word is marked quoted,
// no split, no glob, no tilde, no process substitution.
word_list *make_arith_for_expr(std::string_view text);

// Reverses a word list in place; returns the new head.
word_list *reverse_word_list(word_list *list);
// Reverses a redirection chain in place; returns the new head.
redirection *reverse_redirects(redirection *list);
// Number of elements of a word list.
int word_list_length(const word_list *list);

// A node of the given kind around record (flags 0, no redirections).
command_node *make_command(int type, void *record);
// A connection node first CONNECTOR second (second may be null).
command_node *command_connect(command_node *first, command_node *second, int connector);

command_node *make_for_command(word_desc *name, word_list *map_list, command_node *action, int line);
command_node *make_select_command(word_desc *name, word_list *map_list, command_node *action, int line);
// expressions holds one word: the text between "((" and "))".  Reports a
// malformed header through parser_error, sets status 2 and returns null
// (expressions is freed either way).
command_node *make_arith_for_command(word_list *expressions, command_node *action, int line);
command_node *make_group_command(command_node *command);
// clauses are given newest first and put into source order.
command_node *make_case_command(word_desc *word, pattern_list *clauses, int line);
// patterns are given newest first and put into source order.
pattern_list *make_pattern_list(word_list *patterns, command_node *action);
// Gives a clause record back (its patterns and action already freed).
void cache_pattern_list(pattern_list *p);
command_node *make_if_command(command_node *test, command_node *then_part, command_node *else_part);
command_node *make_while_command(command_node *test, command_node *action);
command_node *make_until_command(command_node *test, command_node *action);
command_node *make_arith_command(word_list *exp);
cond_node *make_cond_node(int type, word_desc *op, cond_node *left, cond_node *right);
command_node *make_cond_command(cond_node *cond);
// An empty simple command (line = line_number).
command_node *make_bare_simple_command();
// Adds the word or redirection chain of el to command (made when null).
// Lists stay in reverse order until clean_simple_command.
command_node *make_simple_command(element el, command_node *command);
// Puts the words and redirections of a simple command into source order.
command_node *clean_simple_command(command_node *command);
// Reads the body of a pending here-document from the input (see input.h).
void make_here_document(redirection *temp, int lineno);
// A redirection record with the open flags of its instruction; n>&word- and
// n<&word- forms are resolved into move instructions.
redirection *make_redirection(redirect_operand source, int instruction, redirect_operand dest, int source_flags);
// Binds the definition in the function-definition table and returns the node.
command_node *make_function_def(word_desc *name, command_node *body, int line, int start_line);
command_node *make_subshell_command(command_node *command);
command_node *make_coproc_command(std::string_view name, command_node *command);
// Connects command2 so that in "a; b; c &" only the last command is
// asynchronous; returns the root of the list.
command_node *connect_async_list(command_node *command, command_node *command2, int connector);

// Redirection operands.
inline redirect_operand redirect_fd(int fd) { redirect_operand r; r.dest = fd; return r; }
inline redirect_operand redirect_word(word_desc *w) { redirect_operand r; r.filename = w; return r; }
