// Deep copies of command-tree records.  Each returns a new record the caller
// owns (null for a null argument); every field is copied, texts duplicated.
#pragma once

#include "core/command.h"

word_desc *copy_word(const word_desc *w);
word_list *copy_word_list(const word_list *list);
redirection *copy_redirect(const redirection *r);
redirection *copy_redirects(const redirection *list);
cond_node *copy_cond_command(const cond_node *cond);
for_command *copy_for_command(const for_command *com);
// Copies the contents of source into target (target's old contents are not
// freed); returns target.
function_def *copy_function_def_contents(const function_def *source, function_def *target);
function_def *copy_function_def(const function_def *com);
command_node *copy_command(const command_node *command);
