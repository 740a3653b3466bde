// The command printer (command trees back to shell text) and the execution
// trace (set -x).
#pragma once

#include <cstdio>
#include <string>

#include "core/command.h"

// The text being built; other modules may reset command_string_index to 0
// to start a new text.
extern std::string the_printed_command;
extern int command_string_index;
extern int indentation_amount;

// The canonical text of command.  The result lives until the next printer
// call; copy it to keep it.
const std::string &make_command_string(const command_node *command);
// make_command_string written to standard output.
void print_command(const command_node *command);
// make_command_string for a $( ) body (newline separators kept).
const std::string &print_comsub(const command_node *command);

enum func_print_flags : int { FUNC_MULTILINE = 0x1, FUNC_EXTERNAL = 0x2 };
// The text of a function definition (a new string).  flags: FUNC_MULTILINE
// for the multi-line form, FUNC_EXTERNAL removes internal quoting bytes.
std::string named_function_string(const char *name, const command_node *command, int flags);

// Append one construct's text to the_printed_command.
void print_simple_command(const simple_command *simple);
// The text print_simple_command gives for simple, printed once and then kept
// in the node.  Lives as long as the node; the_printed_command is left
// unspecified.
const std::string &simple_command_text(simple_command *simple);
void print_for_command_head(const for_command *for_command);
void print_select_command_head(const for_command *select_command);
void print_case_command_head(const case_command *case_command);
void print_arith_command(const word_list *words);
// The same for an (( )) command, printed once and then kept in the record.
void print_arith_command(const arith_command *arith);
void print_cond_command(const cond_node *cond);
// The text print_arith_command / print_cond_command give for the record
// alone, printed once and then kept in it.  Lives as long as the record;
// the_printed_command is left unspecified.
const std::string &arith_command_text(const arith_command *arith);
const std::string &cond_command_text(const cond_node *cond);
void print_redirection_list(const redirection *redirects);
// Writes the words to standard output, separated by separator.
void print_word_list(const word_list *list, const char *separator);
// Appends the words to the printed text.
void command_print_word_list(const word_list *list, const char *separator);
// Appends a formatted piece (%%, %c, %d, %s only).
void cprintf(const char *format, ...);
// Clears printer state left by an abandoned print.
void reset_locals();

// The trace stream.
extern int xtrace_fd;
extern FILE *xtrace_fp;
void xtrace_init();
void xtrace_set(int fd, FILE *fp);
void xtrace_reset();
// A redirection is about to replace fd.
void xtrace_fdchk(int fd);
// The PS4 prefix, its first character repeated per indirection level.
std::string indirection_level_string();

enum xtrace_word_flags : int { XTRACE_PREFIX = 0x1, XTRACE_RAW = 0x2 };
void xtrace_print_word_list(const word_list *list, int flags);
void xtrace_print_assignment(const char *name, const char *value, int assign_list, int xflags);
void xtrace_print_for_command_head(const for_command *for_command);
void xtrace_print_select_command_head(const for_command *select_command);
void xtrace_print_case_command_head(const case_command *case_command);
void xtrace_print_arith_cmd(const word_list *list);
void xtrace_print_cond_term(int type, int invert, const word_desc *op, const char *arg1, const char *arg2);
