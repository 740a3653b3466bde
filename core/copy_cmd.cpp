// Deep copies of command-tree records.
#include "core/copy_cmd.h"

#include <vector>

#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/make_cmd.h"
#include "core/stackguard.h"

// The record caches live with the constructors.
command_node *alloc_command_node();
simple_command *alloc_simple_command();
connection *alloc_connection();
redirection *alloc_redirection();

// Null gives null, so callers can pass optional words unchecked. The text is a std::string, so the
// copy has its own characters.
word_desc *copy_word(const word_desc *w) {
  if (!w) return nullptr;
  word_desc *n = alloc_word_desc();
  n->word = w->word;
  n->flags = w->flags;
  return n;
}

word_list *copy_word_list(const word_list *list) {
  // tail points at the link to fill next: first head, then the next field of the newest cell. This
  // keeps the order without a special case for the first cell, and an empty list gives null.
  word_list *head = nullptr, **tail = &head;
  for (; list; list = list->next) {
    *tail = make_word_list(copy_word(list->word), nullptr);
    tail = &(*tail)->next;
  }
  return head;
}

redirection *copy_redirect(const redirection *r) {
  if (!r) return nullptr;
  redirection *n = alloc_redirection();
  // The struct assignment brings over the descriptor number but also the source's filename
  // pointer, which the code below replaces where the operand is a word.
  n->redirector = r->redirector;
  n->rflags = r->rflags;
  n->flags = r->flags;
  n->instruction = r->instruction;
  n->redirectee = r->redirectee;
  n->here_doc_eof = r->here_doc_eof;
  // With {name} as the source, the copy needs its own word, or disposing of both trees would free
  // one word twice.
  if (r->rflags & REDIR_VARASSIGN) n->redirector.filename = copy_word(r->redirector.filename);
  switch (static_cast<redirection_instruction>(r->instruction)) {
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
      // These instructions have a word as target, such as the file name in "> out" or the text of
      // a here-document, so it is duplicated.
      n->redirectee.filename = copy_word(r->redirectee.filename);
      break;
    case r_duplicating_input:
    case r_duplicating_output:
    case r_close_this:
    case r_move_input:
    case r_move_output:
      // The target is a number already copied in dest: for 2>&1 that is 1. Clearing filename makes
      // sure the copy owns no word here.
      n->redirectee.filename = nullptr;
      break;
  }
  return n;
}

redirection *copy_redirects(const redirection *list) {
  redirection *head = nullptr, **tail = &head;
  for (; list; list = list->next) {
    *tail = copy_redirect(list);
    tail = &(*tail)->next;
  }
  return head;
}

cond_node *copy_cond_command(const cond_node *cond) {
  if (!cond) return nullptr;
  cond_node *n = new cond_node;
  n->flags = cond->flags;
  n->line = cond->line;
  n->type = cond->type;
  n->op = copy_word(cond->op);
  // Terms without a left or right side end the recursion through the null check above.
  n->left = copy_cond_command(cond->left);
  n->right = copy_cond_command(cond->right);
  // The copied tree prints the same, so text already made for the source is kept instead of being
  // built again.
  n->text = cond->text;
  return n;
}

for_command *copy_for_command(const for_command *com) {
  for_command *n = new for_command;
  n->flags = com->flags;
  n->line = com->line;
  n->name = copy_word(com->name);
  n->map_list = copy_word_list(com->map_list);
  // May come back null when the stack runs low; the outermost copy_command then frees the whole
  // partial tree, so no check is needed here.
  n->action = copy_command(com->action);
  n->head = com->head;
  return n;
}

// Overwrites target's name and command without freeing them, so target must not own any when this
// is called. Returns target.
function_def *copy_function_def_contents(const function_def *source, function_def *target) {
  target->flags = source->flags;
  target->line = source->line;
  target->name = copy_word(source->name);
  target->command = copy_command(source->command);
  target->source_file = source->source_file;
  return target;
}

function_def *copy_function_def(const function_def *com) {
  if (!com) return nullptr;
  function_def *n = new function_def;
  return copy_function_def_contents(com, n);
}

static pattern_list *copy_case_clauses(const pattern_list *clauses) {
  pattern_list *head = nullptr, **tail = &head;
  for (; clauses; clauses = clauses->next) {
    pattern_list *n = new pattern_list;
    n->patterns = copy_word_list(clauses->patterns);
    n->action = copy_command(clauses->action);
    // The flags decide whether execution goes on into the next clause, so they belong to each
    // clause and not to the whole case.
    n->flags = clauses->flags;
    *tail = n;
    tail = &n->next;
  }
  return head;
}

// Copies the node itself (kind, flags, line, redirections) and its record;
// the record's nested commands are filled by the caller for the kinds that
// chain (connections), so long lists are copied without deep recursion.
static command_node *copy_node_shallow(const command_node *command, command_node ***chain_slot,
                                       const command_node **chain_next, bool copy_first) {
  // The two out-parameters tell the caller where to go on: chain_slot is the link still null in
  // the copy, chain_next the source node that belongs there. Kinds that are finished here leave
  // both null; an if without an else sets the slot but has a null next.
  command_node *n = alloc_command_node();
  n->type = command->type;
  n->flags = command->flags;
  n->line = command->line;
  n->redirects = copy_redirects(command->redirects);
  *chain_slot = nullptr;
  *chain_next = nullptr;
  switch (static_cast<command_type>(command->type)) {
    // for and select use the same record type, so one copier serves both.
    case cm_for:
    case cm_select:
      n->value.For = copy_for_command(command->value.For);
      break;
    case cm_arith_for: {
      const arith_for_command *c = command->value.ArithFor;
      arith_for_command *t = new arith_for_command;
      t->flags = c->flags;
      t->line = c->line;
      t->init = copy_word_list(c->init);
      t->test = copy_word_list(c->test);
      t->step = copy_word_list(c->step);
      t->action = copy_command(c->action);
      n->value.ArithFor = t;
      break;
    }
    case cm_group: {
      group_command *t = new group_command;
      t->ignore = command->value.Group->ignore;
      t->command = copy_command(command->value.Group->command);
      n->value.Group = t;
      break;
    }
    case cm_subshell: {
      subshell_command *t = new subshell_command;
      t->flags = command->value.Subshell->flags;
      t->line = command->value.Subshell->line;
      t->command = copy_command(command->value.Subshell->command);
      n->value.Subshell = t;
      break;
    }
    case cm_coproc: {
      coproc_command *t = new coproc_command;
      t->flags = command->value.Coproc->flags;
      t->name = command->value.Coproc->name;
      t->command = copy_command(command->value.Coproc->command);
      n->value.Coproc = t;
      break;
    }
    case cm_case: {
      const case_command *c = command->value.Case;
      case_command *t = new case_command;
      t->flags = c->flags;
      t->line = c->line;
      t->word = copy_word(c->word);
      t->clauses = copy_case_clauses(c->clauses);
      t->head = c->head;
      n->value.Case = t;
      break;
    }
    // until differs from while only in the node's type, which is already copied above.
    case cm_until:
    case cm_while: {
      while_command *t = new while_command;
      t->flags = command->value.While->flags;
      t->test = copy_command(command->value.While->test);
      t->action = copy_command(command->value.While->action);
      n->value.While = t;
      break;
    }
    // The test and the true branch are copied here, but the false branch is handed back. An elif
    // is another if in that place, so the caller can walk a long elif chain in a loop.
    case cm_if: {
      const if_command *c = command->value.If;
      if_command *t = new if_command;
      t->flags = c->flags;
      t->test = copy_command(c->test);
      t->true_case = copy_command(c->true_case);
      n->value.If = t;
      *chain_slot = &t->false_case;
      *chain_next = c->false_case;
      break;
    }
    case cm_arith: {
      arith_command *t = new arith_command;
      t->flags = command->value.Arith->flags;
      t->line = command->value.Arith->line;
      t->exp = copy_word_list(command->value.Arith->exp);
      t->text = command->value.Arith->text;
      n->value.Arith = t;
      break;
    }
    case cm_cond:
      n->value.Cond = copy_cond_command(command->value.Cond);
      break;
    case cm_simple: {
      const simple_command *c = command->value.Simple;
      simple_command *t = alloc_simple_command();
      t->flags = c->flags;
      t->line = c->line;
      t->words = copy_word_list(c->words);
      t->redirects = copy_redirects(c->redirects);
      // Still correct, as the words and redirections are equal. Code that changes them in the copy
      // has to reset text there too.
      t->text = c->text;
      n->value.Simple = t;
      break;
    }
    case cm_connection: {
      const connection *c = command->value.Connection;
      connection *t = alloc_connection();
      t->ignore = c->ignore;
      t->connector = c->connector;
      // When copy_first is false, first stays null and the caller links in a left side it has
      // already copied.
      if (copy_first) t->first = copy_command(c->first);
      n->value.Connection = t;
      *chain_slot = &t->second;
      *chain_next = c->second;
      break;
    }
    case cm_function_def:
      n->value.Function_def = copy_function_def(command->value.Function_def);
      break;
    default:
      command_error("copy_command", CMDERR_BADTYPE, command->type);
  }
  return n;
}

namespace {
// Nested compound commands are copied by recursion.  With the stack nearly
// used up the copy stops going deeper; the outermost call then frees what it
// made and abandons the command.
int copy_depth = 0;
// Set by the nested call that ran low on stack; the outermost call reads and clears it.
bool copy_gave_up = false;
command_node *copy_command_nodes(const command_node *command);
}  // namespace

command_node *copy_command(const command_node *command) {
  if (!command) return nullptr;
  // Every nested command passes through this function, so the stack is checked at each level. A
  // nested call only records the failure and returns null, which lets the levels above finish and
  // hand their partial tree to the outermost call.
  if (little_stack_left()) {
    // At depth 0 nothing has been copied yet, so there is nothing to free first.
    if (copy_depth == 0) stack_exhausted();
    copy_gave_up = true;
    return nullptr;
  }
  // The destructor lowers the count however the scope is left, even by an exception. Copying is
  // deleted because a second object would lower it twice.
  struct depth_guard {
    depth_guard() { ++copy_depth; }
    ~depth_guard() { --copy_depth; }
    depth_guard(const depth_guard &) = delete;
    depth_guard &operator=(const depth_guard &) = delete;
  };
  command_node *copy;
  {
    depth_guard depth;
    copy = copy_command_nodes(command);
  }
  // Tested after the inner block has ended, so the count is back to 0 only in the outermost call.
  // Tested inside the block, it would never be 0.
  if (copy_depth == 0 && copy_gave_up) {
    // Cleared before anything else, so that the next copy is not mistaken for one that failed.
    copy_gave_up = false;
    dispose_command(copy);
    stack_exhausted();
  }
  return copy;
}

namespace {
command_node *copy_command_nodes(const command_node *command) {
  // A list "a; b; c" is a chain of connections down the first part (and an
  // elif chain or async list may go down the right): walk the left chain
  // with a stack so that long lists are copied without deep recursion.
  if (command->type == cm_connection) {
    std::vector<const command_node *> chain;
    // "a; b; c" is stored as ((a; b); c): chain receives the outer node, then the inner one, and c
    // ends at a.
    const command_node *c = command;
    while (c && c->type == cm_connection) {
      chain.push_back(c);
      c = c->value.Connection->first;
    }
    command_node *copy = copy_command(c);
    // Rebuilds from the innermost node outwards. In the example, the copy of a becomes first of
    // the inner node with b as second, and that node becomes first of the outer one with c as
    // second.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      command_node **slot;
      const command_node *next;
      command_node *n = copy_node_shallow(*it, &slot, &next, false);
      n->value.Connection->first = copy;
      // The right side goes through copy_command, so a connection nested there gets its own walk,
      // and the stack check applies to it.
      n->value.Connection->second = copy_command(next);
      copy = n;
    }
    return copy;
  }
  // Follows else parts without recursion. For "if A; elif B; else C" the first pass copies the A
  // node, the second fills its false_case with the B node, and the third fills that node's
  // false_case with C.
  command_node *head = nullptr;
  command_node **slot = &head;
  while (command) {
    command_node **next_slot;
    const command_node *next;
    *slot = copy_node_shallow(command, &next_slot, &next, true);
    // Only an if hands back a slot at this point, so any other kind ends the chain.
    if (!next_slot) break;
    slot = next_slot;
    command = next;
    // An else part that is a list needs the left-chain walk above, so it goes back through
    // copy_command and the loop ends.
    if (command && command->type == cm_connection) {
      *slot = copy_command(command);
      break;
    }
  }
  return head;
}
}  // namespace
