// Disposal of command-tree records.
#include "core/dispose_cmd.h"

#include <vector>

#include "core/error.h"

// The word caches live with the constructors.
void cache_word_desc(word_desc *w);
void cache_word_list(word_list *l);
void cache_command_node(command_node *c);
void cache_simple_command(simple_command *c);
void cache_connection(connection *c);
void cache_for_command(for_command *c);
void cache_case_command(case_command *c);
void cache_pattern_list(pattern_list *c);
void cache_if_command(if_command *c);
void cache_while_command(while_command *c);
void cache_group_command(group_command *c);
void cache_function_def(function_def *c);
void cache_redirection(redirection *r);

// The record goes to the cache whole, with whatever text it still holds, so the caller must drop
// its pointer once this returns.
void dispose_word(word_desc *w) {
  if (w) cache_word_desc(w);
}

void dispose_word_desc(word_desc *w) {
  if (w) cache_word_desc(w);
}

// Frees both levels: the word goes back before the element that points to it, and the element's
// link is read before the element is given up.
void dispose_words(word_list *list) {
  while (list) {
    word_list *next = list->next;
    dispose_word(list->word);
    cache_word_list(list);
    list = next;
  }
}

void dispose_word_array_only(word_list *list) {
  while (list) {
    // The link must be read first, because the cache owns the element after the next call and may
    // reuse its fields.
    word_list *next = list->next;
    cache_word_list(list);
    list = next;
  }
}

void dispose_redirects(redirection *list) {
  while (list) {
    redirection *next = list->next;
    // With REDIR_VARASSIGN the left side is a word rather than a descriptor number. The flag tells
    // which union member is live, so it has to be tested before the word is freed.
    if (list->rflags & REDIR_VARASSIGN) dispose_word(list->redirector.filename);
    // The instruction selects the live member of redirectee. The forms in the first group carry a
    // word that belongs to the redirection; those in the second hold no word, and treating their
    // value as a pointer would free garbage.
    switch (static_cast<redirection_instruction>(list->instruction)) {
      case r_reading_until:
      case r_deblank_reading_until:
      case r_reading_string:
      case r_output_direction:
      case r_input_direction:
      case r_inputa_direction:
      case r_appending_to:
      case r_err_and_out:
      case r_append_err_and_out:
      case r_input_output:
      case r_output_force:
      case r_duplicating_input_word:
      case r_duplicating_output_word:
      case r_move_input_word:
      case r_move_output_word:
        dispose_word(list->redirectee.filename);
        break;
      case r_duplicating_input:
      case r_duplicating_output:
      case r_close_this:
      case r_move_input:
      case r_move_output:
        break;
    }
    cache_redirection(list);
    list = next;
  }
}

void dispose_cond_node(cond_node *cond) {
  // Iterate down the right spine so long && chains do not recurse deeply.
  while (cond) {
    // Only the left branch recurses, so stack use grows with nesting on the left and not with the
    // length of a right-linked chain.
    dispose_cond_node(cond->left);
    dispose_word(cond->op);
    // The right child is saved before the node is deleted, since the loop continues from it.
    cond_node *right = cond->right;
    delete cond;
    cond = right;
  }
}

// Empties the record but leaves it allocated. The pointers are nulled, so emptying the same record
// twice does no harm. The argument itself must not be null; dispose_function_def makes that check
// for its callers.
void dispose_function_def_contents(function_def *c) {
  dispose_word(c->name);
  c->name = nullptr;
  dispose_command(c->command);
  c->command = nullptr;
  c->source_file.clear();
}

void dispose_function_def(function_def *c) {
  if (!c) return;
  dispose_function_def_contents(c);
  cache_function_def(c);
}

void dispose_command(command_node *command) {
  // An explicit stack instead of recursion: lists of many thousand commands
  // and deeply nested constructs must not exhaust the C stack.
  // A work stack instead of recursion; the first entries live on the C
  // stack, so most trees are freed without allocating.
  struct work_stack {
    // The array is left uninitialised on purpose: nsmall marks how many slots are valid.
    command_node *small[64];
    std::size_t nsmall = 0;
    std::vector<command_node *> big;
    bool empty() const { return nsmall == 0 && big.empty(); }
    void push(command_node *c) {
      // Once an entry has spilled into big, later pushes go there too until big is empty again.
      // This keeps last-in, first-out order: the 65th pending node lands in big and is popped
      // before the 64 in small.
      if (nsmall < 64 && big.empty())
        small[nsmall++] = c;
      else
        big.push_back(c);
    }
    command_node *pop() {
      if (!big.empty()) {
        command_node *c = big.back();
        big.pop_back();
        return c;
      }
      // Must not be called on an empty stack, because nsmall would wrap below zero; the main loop
      // tests empty() first.
      return small[--nsmall];
    }
  } todo;
  if (command) todo.push(command);
  while (!todo.empty()) {
    command = todo.pop();
    // Child commands are queued, not freed at once, so the record that holds the pointer can be
    // released straight after. Null children, such as a missing else branch, are dropped here,
    // which lets pop() results be used unchecked.
    auto later = [&todo](command_node *c) {
      if (c) todo.push(c);
    };
    dispose_redirects(command->redirects);
    switch (static_cast<command_type>(command->type)) {
      case cm_for:
      case cm_select: {
        for_command *c = command->value.For;
        dispose_word(c->name);
        dispose_words(c->map_list);
        later(c->action);
        cache_for_command(c);
        break;
      }
      case cm_arith_for: {
        arith_for_command *c = command->value.ArithFor;
        dispose_words(c->init);
        dispose_words(c->test);
        dispose_words(c->step);
        later(c->action);
        delete c;
        break;
      }
      case cm_group:
        later(command->value.Group->command);
        cache_group_command(command->value.Group);
        break;
      case cm_subshell:
        later(command->value.Subshell->command);
        delete command->value.Subshell;
        break;
      case cm_coproc:
        later(command->value.Coproc->command);
        delete command->value.Coproc;
        break;
      case cm_case: {
        case_command *c = command->value.Case;
        dispose_word(c->word);
        for (pattern_list *p = c->clauses; p;) {
          // The next clause is fetched before this one goes back to the cache.
          pattern_list *pn = p->next;
          dispose_words(p->patterns);
          later(p->action);
          cache_pattern_list(p);
          p = pn;
        }
        cache_case_command(c);
        break;
      }
      case cm_until:
      case cm_while:
        later(command->value.While->test);
        later(command->value.While->action);
        cache_while_command(command->value.While);
        break;
      case cm_if:
        later(command->value.If->test);
        later(command->value.If->true_case);
        later(command->value.If->false_case);
        cache_if_command(command->value.If);
        break;
      case cm_simple: {
        simple_command *c = command->value.Simple;
        dispose_words(c->words);
        // A simple command has a redirection list of its own besides the one on the node, which
        // was freed before the switch.
        dispose_redirects(c->redirects);
        cache_simple_command(c);
        break;
      }
      case cm_connection:
        later(command->value.Connection->first);
        later(command->value.Connection->second);
        cache_connection(command->value.Connection);
        break;
      case cm_arith:
        dispose_words(command->value.Arith->exp);
        delete command->value.Arith;
        break;
      case cm_cond:
        dispose_cond_node(command->value.Cond);
        break;
      case cm_function_def: {
        function_def *c = command->value.Function_def;
        dispose_word(c->name);
        // The body is queued here; calling dispose_function_def instead would re-enter
        // dispose_command for each nested definition.
        later(c->command);
        cache_function_def(c);
        break;
      }
      default:
        // Does not return: command_error aborts the shell, so a node of unknown type never reaches
        // the cache call below.
        command_error("dispose_command", CMDERR_BADTYPE, command->type);
    }
    // The node goes last, since the cases above still read its value union.
    cache_command_node(command);
  }
}
