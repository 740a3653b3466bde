// Disposal of command-tree records.  A null argument does nothing.
#pragma once

#include "core/command.h"

// Frees the word (the record goes back to the word cache).
void dispose_word(word_desc *w);
// Returns the record to the cache; for callers that have moved the text out.
void dispose_word_desc(word_desc *w);
// Frees every word and list element.
void dispose_words(word_list *list);
// Frees list elements only; the words are kept (now owned by the caller).
void dispose_word_array_only(word_list *list);
void dispose_redirects(redirection *list);
void dispose_cond_node(cond_node *cond);
void dispose_function_def_contents(function_def *c);
void dispose_function_def(function_def *c);
// Frees the node, its redirections and everything below it.
void dispose_command(command_node *command);
