// Constructors of the command tree, the word caches and the reading of
// here-document bodies.
#include "core/make_cmd.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/flags.h"
#include "core/input.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/shell.h"
#include "expand/array.h"
#include "expand/quote.h"
#include "expand/scan.h"
#include "expand/variables.h"

// ---------------------------------------------------------------- caches

namespace {

// Records of one kind, carved from blocks and kept on a free list when
// given back (a word list of thousands of words costs a few block
// allocations instead of one heap allocation per record).  The sanitizer
// build bypasses it so that a record used after it was freed is caught.
template <typename T>
struct object_cache {
  // Blocks start small (a short script needs a handful of records and should
  // not touch pages for hundreds) and double up to block_records.
  static constexpr std::size_t first_block_records = 16;
  static constexpr std::size_t block_records = 256;
  std::vector<std::unique_ptr<T[]>> blocks;
  std::size_t block_size = 0;  // records in blocks.back()
  T *block_next = nullptr;     // the unused records of blocks.back()
  T *block_end = nullptr;
  bool enabled = false;

  // The free list is a stack of chunks of pointers, kept once made.  The
  // bottom chunk doubles from 8 up to chunk_size pointers (most scripts
  // never need more); above it come chunks of chunk_size, so thousands of
  // records given back at once fill new chunks instead of copying the whole
  // list into a vector twice its size at every doubling.  Every chunk below
  // the top one is full.
  static constexpr std::size_t first_chunk = 8;
  static constexpr std::size_t chunk_size = 1024;
  std::vector<std::unique_ptr<T *[]>> chunks;
  std::size_t bottom_capacity = 0;  // pointers in chunks[0]
  std::size_t top_index = 0;        // chunks[top_index] is the top chunk, when there is one
  T **top = nullptr;
  std::size_t top_used = 0;
  std::size_t top_capacity = 0;

  // Records may still be in trees that outlive this cache at exit: the
  // blocks are left to the end of the process.
  ~object_cache() {
    for (auto &b : blocks) static_cast<void>(b.release());
  }

  // List cells given back are chained through their own next pointers (no
  // free-list memory at all); other records use the chunks.
  static constexpr bool linked = std::is_same_v<T, word_list>;
  T *free_cells = nullptr;

  // The common cases are kept small; refilling and growing are out of line.
  // (Records are on the free list only while the cache is enabled.)
  T *take() {
    if constexpr (linked) {
      if (T *r = free_cells) [[likely]] {
        free_cells = r->next;
        r->next = nullptr;
        return r;
      }
    } else {
      if (top_used) [[likely]]
        return top[--top_used];
    }
    return take_new();
  }
  // The free list is empty or its top chunk is: the next record of the
  // current block (kept free of the refill's register saves), else more.
  [[gnu::noinline]] T *take_new() {
    if (top_index == 0 && block_next != block_end) [[likely]]
      return block_next++;
    return take_more();
  }
  [[gnu::noinline]] T *take_more() {
    if (top_index > 0) {
      // The top chunk is empty: the one below is full.
      top_index--;
      top = chunks[top_index].get();
      top_capacity = top_used = top_index ? chunk_size : bottom_capacity;
      return top[--top_used];
    }
    if (!enabled) return new T;  // (no blocks are made then)
    block_size = block_size ? std::min(block_size * 2, block_records) : first_block_records;
    blocks.push_back(std::make_unique<T[]>(block_size));
    block_next = blocks.back().get();
    block_end = block_next + block_size;
    return block_next++;
  }
  // Records from before the cache was enabled are plain heap records; once
  // enabled every record, whatever its origin, stays on the free list.
  void give(T *r) {
    if constexpr (linked) {
      if (enabled) [[likely]] {
        r->word = nullptr;
        r->next = free_cells;
        free_cells = r;
        return;
      }
    }
    if (enabled && top_used < top_capacity) [[likely]] {
      reset(r);
      top[top_used++] = r;
    } else {
      give_slow(r);
    }
  }
  [[gnu::noinline]] void give_slow(T *r) {
    if (!enabled) {
      delete r;
      return;
    }
    reset(r);
    // The top chunk is full (or there is none yet).
    if (top_index == 0 && bottom_capacity < chunk_size) {
      std::size_t n = bottom_capacity ? bottom_capacity * 2 : first_chunk;
      auto c = std::make_unique_for_overwrite<T *[]>(n);
      std::copy_n(top, top_used, c.get());
      if (chunks.empty())
        chunks.push_back(std::move(c));
      else
        chunks[0] = std::move(c);
      bottom_capacity = n;
    } else {
      top_index++;
      if (top_index == chunks.size())
        chunks.push_back(std::make_unique_for_overwrite<T *[]>(chunk_size));
      top_used = 0;
    }
    top = chunks[top_index].get();
    top_capacity = top_index ? chunk_size : bottom_capacity;
    top[top_used++] = r;
  }
  static void reset(T *r) {
    if constexpr (std::is_same_v<T, word_desc>) {
      // A word record is its text and flags (see the assertion below).
      r->word.clear();  // keeps the buffer, as assigning an empty record would
      r->flags = 0;
    } else if constexpr (std::is_same_v<T, redirection>) {
      // Likewise (see the assertion below): the delimiter keeps its buffer.
      r->next = nullptr;
      r->redirector = redirect_operand{};
      r->rflags = 0;
      r->flags = 0;
      r->instruction = 0;
      r->redirectee = redirect_operand{};
      r->here_doc_eof.clear();
    } else {
      *r = T{};
    }
  }
};

static_assert(sizeof(word_desc) == sizeof(std::string) + alignof(word_desc),
              "object_cache::reset clears word records member by member");
static_assert(sizeof(redirection) ==
                  sizeof(redirection *) + 2 * sizeof(redirect_operand) + 4 * sizeof(int) + sizeof(std::string),
              "object_cache::reset clears redirection records member by member");
object_cache<word_desc> wdcache;
object_cache<word_list> wlcache;
object_cache<command_node> cncache;
object_cache<simple_command> sccache;
object_cache<connection> cxcache;
object_cache<for_command> forcache;
object_cache<case_command> casecache;
object_cache<pattern_list> patcache;
object_cache<if_command> ifcache;
object_cache<while_command> whilecache;
object_cache<group_command> groupcache;
object_cache<function_def> fndefcache;
object_cache<redirection> rdcache;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool caches_allowed = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool caches_allowed = false;
#else
constexpr bool caches_allowed = true;
#endif
#else
constexpr bool caches_allowed = true;
#endif

}  // namespace

void cmd_init() {
  wdcache.enabled = caches_allowed;
  wlcache.enabled = caches_allowed;
  cncache.enabled = caches_allowed;
  sccache.enabled = caches_allowed;
  cxcache.enabled = caches_allowed;
  forcache.enabled = caches_allowed;
  casecache.enabled = caches_allowed;
  patcache.enabled = caches_allowed;
  ifcache.enabled = caches_allowed;
  whilecache.enabled = caches_allowed;
  groupcache.enabled = caches_allowed;
  fndefcache.enabled = caches_allowed;
  rdcache.enabled = caches_allowed;
}

// Used by dispose_cmd.cpp to give records back.
void cache_word_desc(word_desc *w) { wdcache.give(w); }
void cache_word_list(word_list *l) { wlcache.give(l); }

// The most frequent command records, shared with copy_cmd.cpp and
// dispose_cmd.cpp in the same way.
command_node *alloc_command_node() { return cncache.take(); }
simple_command *alloc_simple_command() { return sccache.take(); }
connection *alloc_connection() { return cxcache.take(); }
void cache_command_node(command_node *c) { cncache.give(c); }
void cache_simple_command(simple_command *c) { sccache.give(c); }
void cache_connection(connection *c) { cxcache.give(c); }
// The compound commands' records, given back by dispose_cmd.cpp; copy_cmd.cpp
// may make them with new (a plain heap record also stays on the free list).
void cache_for_command(for_command *c) { forcache.give(c); }
void cache_case_command(case_command *c) { casecache.give(c); }
void cache_pattern_list(pattern_list *c) { patcache.give(c); }
void cache_if_command(if_command *c) { ifcache.give(c); }
void cache_while_command(while_command *c) { whilecache.give(c); }
void cache_group_command(group_command *c) { groupcache.give(c); }
void cache_function_def(function_def *c) { fndefcache.give(c); }
// Redirection records: made by make_redirection and copy_redirect, given
// back by dispose_redirects (the executor makes and frees undo records for
// every redirection it performs).
redirection *alloc_redirection() { return rdcache.take(); }
void cache_redirection(redirection *r) { rdcache.give(r); }

// ---------------------------------------------------------------- words

word_desc *alloc_word_desc() { return wdcache.take(); }

word_desc *make_bare_word(std::string_view text) {
  word_desc *w = alloc_word_desc();
  w->word.assign(text);
  w->flags = 0;
  return w;
}

word_desc *make_word_flags(word_desc *w, std::string_view text) {
  std::mbstate_t state{};
  std::size_t i = 0;
  while (i < text.size()) {
    switch (text[i]) {
      case '$':
        w->flags |= W_HASDOLLAR;
        break;
      case '\'':
      case '`':
      case '"':
        w->flags |= W_QUOTED;
        break;
      default:
        break;
    }
    std::size_t n = locale_mb_cur_max > 1 ? mb_char_len(text, i, state) : 1;
    i += n ? n : 1;
  }
  return w;
}

word_desc *make_word(std::string_view text) { return make_word_flags(make_bare_word(text), text); }

word_desc *make_word_from_token(int c) {
  char buf[1] = {static_cast<char>(c)};
  return make_word(std::string_view(buf, 1));
}

word_list *make_word_list(word_desc *word, word_list *next) {
  word_list *l = wlcache.take();
  l->word = word;
  l->next = next;
  return l;
}

word_list *add_string_to_list(std::string_view text, word_list *list) {
  return make_word_list(make_word(text), list);
}

word_list *make_arith_for_expr(std::string_view text) {
  if (text.empty()) return nullptr;
  word_desc *w = make_word(text);
  w->flags |= W_NOGLOB | W_NOSPLIT | W_QUOTED | W_NOTILDE | W_NOPROCSUB;
  return make_word_list(w, nullptr);
}

word_list *reverse_word_list(word_list *list) {
  word_list *prev = nullptr;
  while (list) {
    word_list *next = list->next;
    list->next = prev;
    prev = list;
    list = next;
  }
  return prev;
}

redirection *reverse_redirects(redirection *list) {
  redirection *prev = nullptr;
  while (list) {
    redirection *next = list->next;
    list->next = prev;
    prev = list;
    list = next;
  }
  return prev;
}

int word_list_length(const word_list *list) {
  int n = 0;
  for (; list; list = list->next) n++;
  return n;
}

// ---------------------------------------------------------------- commands

command_node *make_command(int type, void *record) {
  command_node *c = alloc_command_node();
  c->type = type;
  c->value.any = record;
  // Every per-kind record starts with its flags word.
  if (record) *static_cast<int *>(record) = 0;
  return c;
}

command_node *command_connect(command_node *first, command_node *second, int connector) {
  connection *t = alloc_connection();
  t->first = first;
  t->second = second;
  t->connector = connector;
  return make_command(cm_connection, t);
}

static command_node *make_for_or_select(int type, word_desc *name, word_list *map_list,
                                        command_node *action, int line) {
  for_command *t = forcache.take();
  t->name = name;
  t->line = line;
  t->map_list = map_list;
  t->action = action;
  return make_command(type, t);
}

command_node *make_for_command(word_desc *name, word_list *map_list, command_node *action, int line) {
  return make_for_or_select(cm_for, name, map_list, action, line);
}

command_node *make_select_command(word_desc *name, word_list *map_list, command_node *action,
                                  int line) {
  return make_for_or_select(cm_select, name, map_list, action, line);
}

command_node *make_arith_for_command(word_list *exprs, command_node *action, int lineno) {
  const std::string text = exprs->word->word;
  word_list *init = nullptr, *test = nullptr, *step = nullptr;
  int nsemi = 0;
  std::size_t i = 0;
  const std::size_t len = text.size();
  while (true) {
    while (i < len && (text[i] == ' ' || text[i] == '\t')) i++;
    std::size_t start = i;
    i = skip_to_delim(text, start, ";", SD_NOJMP | SD_NOPROCSUB);
    std::string_view part(text.data() + start, (i < len ? i : len) - start);
    switch (nsemi) {
      case 0: init = make_arith_for_expr(part); break;
      case 1: test = make_arith_for_expr(part); break;
      case 2: step = make_arith_for_expr(part); break;
      default: break;
    }
    nsemi++;
    if (i >= len) break;
    i++;  // past the ';'
  }
  if (nsemi != 3) {
    if (nsemi < 3)
      parser_error(lineno, "syntax error: arithmetic expression required");
    else
      parser_error(lineno, "syntax error: `;' unexpected");
    parser_error(lineno, "syntax error: `((%s))'", text.c_str());
    dispose_words(init);
    dispose_words(test);
    dispose_words(step);
    dispose_words(exprs);
    set_exit_status(2);
    return nullptr;
  }
  arith_for_command *t = new arith_for_command;
  t->line = lineno;
  t->init = init ? init : make_arith_for_expr("1");
  t->test = test ? test : make_arith_for_expr("1");
  t->step = step ? step : make_arith_for_expr("1");
  t->action = action;
  dispose_words(exprs);
  return make_command(cm_arith_for, t);
}

command_node *make_group_command(command_node *command) {
  group_command *t = groupcache.take();
  t->command = command;
  return make_command(cm_group, t);
}

static pattern_list *reverse_clauses(pattern_list *list) {
  pattern_list *prev = nullptr;
  while (list) {
    pattern_list *next = list->next;
    list->next = prev;
    prev = list;
    list = next;
  }
  return prev;
}

command_node *make_case_command(word_desc *word, pattern_list *clauses, int lineno) {
  case_command *t = casecache.take();
  t->line = lineno;
  t->word = word;
  t->clauses = reverse_clauses(clauses);
  return make_command(cm_case, t);
}

pattern_list *make_pattern_list(word_list *patterns, command_node *action) {
  pattern_list *t = patcache.take();
  t->patterns = reverse_word_list(patterns);
  t->action = action;
  return t;
}

command_node *make_if_command(command_node *test, command_node *then_part, command_node *else_part) {
  if_command *t = ifcache.take();
  t->test = test;
  t->true_case = then_part;
  t->false_case = else_part;
  return make_command(cm_if, t);
}

static command_node *make_until_or_while(int type, command_node *test, command_node *action) {
  while_command *t = whilecache.take();
  t->test = test;
  t->action = action;
  return make_command(type, t);
}

command_node *make_while_command(command_node *test, command_node *action) {
  return make_until_or_while(cm_while, test, action);
}

command_node *make_until_command(command_node *test, command_node *action) {
  return make_until_or_while(cm_until, test, action);
}

command_node *make_arith_command(word_list *exp) {
  arith_command *t = new arith_command;
  t->line = line_number;
  t->exp = exp;
  return make_command(cm_arith, t);
}

cond_node *make_cond_node(int type, word_desc *op, cond_node *left, cond_node *right) {
  cond_node *n = new cond_node;
  n->line = line_number;
  n->type = type;
  n->op = op;
  n->left = left;
  n->right = right;
  return n;
}

command_node *make_cond_command(cond_node *cond) {
  command_node *c = alloc_command_node();
  c->type = cm_cond;
  c->value.Cond = cond;
  c->line = cond ? cond->line : 0;
  return c;
}

command_node *make_bare_simple_command() {
  command_node *c = alloc_command_node();
  simple_command *s = alloc_simple_command();
  s->line = line_number;
  c->type = cm_simple;
  c->value.Simple = s;
  return c;
}

command_node *make_simple_command(element el, command_node *command) {
  if (!command) {
    command = make_bare_simple_command();
    parser_state |= PST_REDIRLIST;
  }
  simple_command *s = command->value.Simple;
  if (el.word) {
    s->words = make_word_list(el.word, s->words);
    parser_state &= ~PST_REDIRLIST;
  } else if (el.redirect) {
    redirection *r = el.redirect;
    // The chain comes in source order; the record keeps reverse order, so
    // reverse the chain and link its (new) last element to the old list.
    r = reverse_redirects(r);
    redirection *last = r;
    while (last->next) last = last->next;
    last->next = s->redirects;
    s->redirects = r;
  }
  return command;
}

command_node *clean_simple_command(command_node *command) {
  if (command->type != cm_simple) command_error("clean_simple_command", CMDERR_BADTYPE, command->type);
  command->value.Simple->words = reverse_word_list(command->value.Simple->words);
  command->value.Simple->redirects = reverse_redirects(command->value.Simple->redirects);
  parser_state &= ~PST_REDIRLIST;
  return command;
}

// ---------------------------------------------------------------- here-documents

void make_here_document(redirection *temp, int lineno) {
  parse_outside_effects++;
  if (temp->instruction != r_deblank_reading_until && temp->instruction != r_reading_until) {
    internal_error("make_here_document: bad instruction type %d", temp->instruction);
    return;
  }
  word_desc *delimw = temp->redirectee.filename;
  const bool kill_leading = temp->instruction == r_deblank_reading_until;
  const bool delim_unquoted = !(delimw->flags & W_QUOTED);
  std::string redir_word;
  if (!delim_unquoted) {
    // The body's lines are read as they are, so the delimiter loses the
    // escapes the lexer put before 0x01 and 0x7F bytes too.
    redir_word = string_quote_removal(delimw->word, 0);
    remove_quoted_escapes(redir_word);
  } else
    redir_word = delimw->word;
  delimw->word.clear();

  std::string document;
  if (!delim_unquoted && redir_word.empty()) {
    temp->here_doc_eof = redir_word;
    delimw->word = document;
    here_doc_first_line = 0;
    return;
  }
  temp->here_doc_eof = redir_word;
  const std::size_t delim_len = redir_word.size();

  bool ended = false;
  while (auto line_opt = read_secondary_line(delim_unquoted)) {
    std::string &full_line = *line_opt;
    here_doc_first_line = 0;
    line_number++;
    if (echo_input_at_read) {
      std::fputs(full_line.c_str(), stderr);
      std::fflush(stderr);
    }
    std::string_view line = full_line;
    if (kill_leading && !line.empty()) {
      // A delimiter line ends the body before tabs are stripped.
      if (line.size() == delim_len + 1 && line.compare(0, delim_len, redir_word) == 0 &&
          line[delim_len] == '\n') {
        ended = true;
        break;
      }
      while (!line.empty() && line.front() == '\t') line.remove_prefix(1);
    }
    if (line.empty()) continue;
    if (line.compare(0, delim_len, redir_word) == 0) {
      if (line.size() > delim_len && line[delim_len] == '\n') {
        ended = true;
        break;
      }
      // Inside a $( ) body the delimiter may be followed by the body's end.
      if ((parser_state & PST_EOFTOKEN) && shell_eof_token &&
          line.substr(delim_len).find(static_cast<char>(shell_eof_token)) != std::string_view::npos) {
        shell_ungets(line.substr(delim_len));
        internal_warning("here-document at line %d delimited by end-of-file (wanted `%s')", lineno,
                         redir_word.c_str());
        ended = true;
        break;
      }
    }
    document.append(line);
  }
  if (!ended)
    internal_warning("here-document at line %d delimited by end-of-file (wanted `%s')", lineno,
                     redir_word.c_str());
  delimw->word = std::move(document);
  here_doc_first_line = 0;
}

// ---------------------------------------------------------------- redirections

// All digits and a decimal number that fits an int.
static bool fd_number(const std::string &s, int *out) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  errno = 0;
  char *end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno || *end || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

redirection *make_redirection(redirect_operand source, int instruction, redirect_operand dest_and_filename,
                              int source_flags) {
  redirection *temp = alloc_redirection();
  temp->redirector = source;
  temp->redirectee = dest_and_filename;
  temp->instruction = instruction;
  temp->rflags = source_flags;
  if (instruction < 0 || instruction > r_append_err_and_out)
    programming_error("make_redirection: redirection instruction `%d' out of range", instruction);

  switch (static_cast<redirection_instruction>(instruction)) {
    case r_output_direction:
    case r_output_force:
    case r_err_and_out:
      temp->flags = O_TRUNC | O_WRONLY | O_CREAT;
      break;
    case r_appending_to:
    case r_append_err_and_out:
      temp->flags = O_APPEND | O_WRONLY | O_CREAT;
      break;
    case r_input_direction:
    case r_inputa_direction:
      temp->flags = O_RDONLY;
      break;
    case r_input_output:
      temp->flags = O_RDWR | O_CREAT;
      break;
    case r_deblank_reading_until:
    case r_reading_until:
    case r_reading_string:
    case r_close_this:
    case r_duplicating_input:
    case r_duplicating_output:
    case r_move_input:
    case r_move_output:
    case r_move_input_word:
    case r_move_output_word:
      break;
    case r_duplicating_input_word:
    case r_duplicating_output_word: {
      word_desc *w = dest_and_filename.filename;
      if (w && !w->word.empty() && w->word.back() == '-') {
        w->word.pop_back();
        int fd;
        if (fd_number(w->word, &fd)) {
          dispose_word(w);
          temp->redirectee = redirect_fd(fd);
          temp->instruction = instruction == r_duplicating_input_word ? r_move_input : r_move_output;
        } else {
          temp->instruction =
              instruction == r_duplicating_input_word ? r_move_input_word : r_move_output_word;
        }
      }
      break;
    }
  }
  return temp;
}

// ---------------------------------------------------------------- functions

static std::string function_source_file() {
  static kept_lookup vesk_source("VESK_SOURCE");
  if (shell_variable *v = find_variable_cached(vesk_source)) {
    if (indexed_array *a = array_cell(v); a && array_p(v) && a->num_elements > 0) {
      if (const std::string *s = array_reference(a, 0)) return *s;
      return a->elements.front().value;
    }
  }
  return shell_initialized ? "main" : "environment";
}

command_node *make_function_def(word_desc *name, command_node *body, int lineno, int lstart) {
  function_def *temp = fndefcache.take();
  temp->line = lineno;
  temp->name = name;
  temp->command = body;
  if (body) body->line = lstart;
  parse_outside_effects++;
  temp->source_file = function_source_file();
  bind_function_def(name->word, temp, 0);
  return make_command(cm_function_def, temp);
}

command_node *make_subshell_command(command_node *command) {
  subshell_command *t = new subshell_command;
  t->command = command;
  t->line = line_number;
  return make_command(cm_subshell, t);
}

command_node *make_coproc_command(std::string_view name, command_node *command) {
  coproc_command *t = new coproc_command;
  t->name.assign(name);
  t->command = command;
  return make_command(cm_coproc, t);
}

command_node *connect_async_list(command_node *command, command_node *command2, int connector) {
  command_node *t = command;
  if (t->type == cm_connection && !(t->flags & CMD_WANT_SUBSHELL) &&
      t->value.Connection->connector == ';' && t->value.Connection->second) {
    command_node *t1 = t;
    command_node *t2 = t->value.Connection->second;
    while (t2->type == cm_connection && !(t2->flags & CMD_WANT_SUBSHELL) &&
           t2->value.Connection->connector == ';' && t2->value.Connection->second) {
      t1 = t2;
      t2 = t2->value.Connection->second;
    }
    t1->value.Connection->second = command_connect(t2, command2, connector);
    return command;
  }
  return command_connect(command, command2, connector);
}
