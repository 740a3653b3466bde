// The variable store: records, the chain of scopes, lookups with name
// references and get hooks, bindings with attributes and assign hooks,
// locals, unsetting, the function table, listings and printing.

#include "expand/variables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "builtins/common.h"
#include "core/copy_cmd.h"
#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/jump.h"
#include "core/print_cmd.h"
#include "core/shell.h"
#include "core/support/quote.h"
#include "core/support/strings.h"
#include "exec/compound.h"
#include "exec/execute_cmd.h"
#include "exec/redir.h"
#include "exec/sig.h"
#include "expand/arith.h"
#include "expand/arrayfunc.h"
#include "expand/env.h"
#include "expand/quote.h"
#include "expand/specialvars.h"

var_context *shell_variables = nullptr;
var_context *global_variables = nullptr;
std::unique_ptr<var_table> shell_functions;
int variable_context = 0;
var_table *last_table_searched = nullptr;
// The two sentinel records are recognised by address. find_nameref_at_context returns
// &nameref_maxloop_value for a chain that is too long, and the nameref lookups for creating and
// assigning return &nameref_invalid_value for a bad target, because null already means that
// nothing was found. Callers have to compare the pointer before they use the result as a variable.
shell_variable nameref_invalid_value;
shell_variable nameref_maxloop_value;
int array_needs_making = 1;
// One counter per hash slot, picked with hash & (BINDING_EPOCH_SLOTS - 1), so the slot count must
// be a power of two. Two names that share a slot merely invalidate each other's kept lookups,
// which costs a fresh search but gives no wrong answer.
std::uint64_t variable_binding_epochs[BINDING_EPOCH_SLOTS] = {};
int localvar_inherit = 0;
int localvar_unset = 0;

namespace {

// Most reference walks count from 0 and test ++level > NAMEREF_MAX, so eight references in a row
// are followed and a ninth gives null. find_nameref_at_context counts from 1 and therefore gives
// up at the eighth.
constexpr int NAMEREF_MAX = 8;
constexpr int VARIABLES_HASH_BUCKETS = 1024;
constexpr int FUNCTIONS_HASH_BUCKETS = 512;
constexpr int TEMPENV_HASH_BUCKETS = 4;

// Owns every scope; the head of the chain is the last element.
std::vector<std::unique_ptr<var_context>> context_stack;

// At exit, forget the chain before its scopes are destroyed, so that a late
// getenv (which reads the store) falls back to environ.
struct chain_guard {
  // Objects of one source file are destroyed in reverse order of their definition. This guard is
  // defined after context_stack, so it runs first and the raw chain pointers are null before the
  // scopes they point to are freed.
  ~chain_guard() { shell_variables = global_variables = nullptr; }
} forget_chain_at_exit;

// The lookup flags find_variable uses: the temporary environment comes first
// while a builtin runs or assignments go to the environment.
int tempenv_flags() {
  return (expanding_redir == 0 && (assigning_in_environment || executing_builtin))
             ? FV_FORCETEMPENV
             : 0;
}

// The hook's return value replaces v, so callers must use what comes back, and test it for null,
// instead of holding on to the record they passed in.
shell_variable *run_get_hook(shell_variable *v) {
  if (v && v->get_hook) return v->get_hook(v);
  return v;
}

// After a value change: set -a and the export environment.
void note_modified(shell_variable *v) {
  // The attribute is set before exported_p is asked, so a variable that set -a exports just now
  // also marks the export environment as out of date in the same call.
  if (mark_modified_vars) vsetattr(v, att_exported);
  if (exported_p(v)) array_needs_making = 1;
}

// No value and an empty string are different states: nullopt clears the value and leaves the
// record in its table, while "" is stored as a real, empty value.
void store_value(shell_variable *v, std::optional<std::string> val) {
  if (val)
    var_setvalue(v, std::move(*val));
  else
    var_clearvalue(v);
}

// Walks past temporary and builtin scopes that may lie above the function's own scope. The level
// has to match too, so a caller's function scope is not taken by mistake. Null means that no
// function scope exists at the current level, and callers must handle that.
var_context *function_scope_of_current_level() {
  for (var_context *vc = shell_variables; vc; vc = vc->down)
    if ((vc->flags & VC_FUNCENV) && vc->scope == variable_context) return vc;
  return nullptr;
}

void unlink_head(var_context *vc) {
  shell_variables = vc->down;
  if (shell_variables) shell_variables->up = nullptr;
}

// Records and table entries are kept for reuse only outside sanitizer builds,
// where a stale pointer to a freed one must still be caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool reuse_allowed = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool reuse_allowed = false;
#else
constexpr bool reuse_allowed = true;
#endif
#else
constexpr bool reuse_allowed = true;
#endif

// Function name to a copy of its definition record without name or body:
// flags, line and source file.  Every definition the parser reads is bound
// here (also under -n and in a $( ) body parsed only to find its end), so a
// definition is a small packed row: the rows live in fixed blocks that never
// move, the name and the source file's text (each after its length) in
// fixed blocks of text, and a function_def record is made only for a name
// someone looks up (find); that record stays the same object, kept in step
// with the row, until the definition is removed.
class function_def_table {
 public:
  function_def *find(std::string_view name) {
    // Without a match no record is made. A match builds the function_def from the row once, and
    // later calls return the same pointer, which stays good until remove() resets it.
    def_row *r = row_of(name, hash_string(name));
    if (!r) return nullptr;
    if (!r->shown) {
      r->shown = std::make_unique<function_def>();
      r->shown->flags = r->flags;
      r->shown->line = r->line;
      r->shown->source_file.assign(texts_of(*r).source);
    }
    return r->shown.get();
  }

  // With replace, an existing definition takes def's flags, line and source
  // file; without, an existing one stays as it is.
  void bind(std::string_view name, const function_def &def, bool replace) {
    std::uint32_t h = hash_string(name);
    if (def_row *r = row_of(name, h)) {
      if (!replace) return;
      r->flags = def.flags;
      r->line = def.line;
      // Texts are placed again only when the source file differs, since the name is the same. The
      // old size is added to garbage_ first: once place_texts has pointed the row at its new text,
      // the old bytes can no longer be measured through it.
      if (texts_of(*r).source != def.source_file) {
        garbage_ += texts_of(*r).size;
        place_texts(*r, name, def.source_file);
      }
      if (r->shown) {
        r->shown->flags = def.flags;
        r->shown->line = def.line;
        r->shown->source_file = def.source_file;
      }
      compact_if_wasteful();
      return;
    }
    // The bucket count stays a power of two, as the masking below needs. Growth is checked before
    // the new row is linked: with 64 buckets, the 129th definition finds live_ at 128 and moves
    // the table to 256 buckets.
    if (buckets_.empty())
      buckets_.assign(first_buckets, 0);
    else if (live_ >= buckets_.size() * 2)
      grow();
    std::uint32_t at = take_row();
    def_row &r = row_at(at);
    r.khash = h;
    r.flags = def.flags;
    r.line = def.line;
    place_texts(r, name, def.source_file);
    // Taken after any growth, since grow() replaces the bucket array. The row becomes the head of
    // its chain, and links hold the row index plus one, so row 0 is stored as 1 and 0 can end a
    // chain.
    std::uint32_t &head = buckets_[h & (buckets_.size() - 1)];
    r.next = head;
    head = at + 1;
    live_++;
  }

  bool remove(std::string_view name) {
    // Also guards the bucket access below: before the first definition buckets_ is empty, and
    // size() - 1 would wrap round to a huge mask.
    if (live_ == 0) return false;
    std::uint32_t h = hash_string(name);
    // link points at whichever field refers to the current row, a bucket or the previous row's
    // next, so the first row of a chain is unlinked in the same way as a later one.
    std::uint32_t *link = &buckets_[h & (buckets_.size() - 1)];
    while (*link) {
      std::uint32_t at = *link - 1;
      def_row &r = row_at(at);
      if (r.khash == h && same_text(texts_of(r).name, name)) {
        *link = r.next;
        // The size must be read while text_block still names a block. After free_mark is stored,
        // texts_of can no longer be used on this row, and compaction skips it.
        garbage_ += texts_of(r).size;
        r.shown.reset();
        r.text_block = free_mark;
        // next is used again as the link of the free list, in the same index-plus-one form, so a
        // removed row needs no extra storage until take_row hands it out.
        r.next = free_head_;
        free_head_ = at + 1;
        live_--;
        compact_if_wasteful();
        return true;
      }
      link = &r.next;
    }
    return false;
  }

 private:
  struct def_row {
    std::uint32_t khash = 0;
    std::uint32_t next = 0;        // 1 + the next row of the chain (or free list); 0 ends it
    int flags = 0;
    int line = 0;
    std::uint32_t text_block = 0;  // where the texts are: text_blocks_ index (free_mark: a free row)
    std::uint32_t text_at = 0;     // and offset in it
    std::unique_ptr<function_def> shown;  // the record find() handed out
  };
  struct row_texts {
    std::string_view name, source;
    std::size_t size;  // bytes in the text block, lengths included
  };
  static constexpr std::uint32_t free_mark = static_cast<std::uint32_t>(-1);
  static constexpr std::uint32_t block_rows = 128;
  static constexpr std::size_t text_block_bytes = 8192 - 16;
  static constexpr std::size_t first_buckets = 64;

  std::vector<std::unique_ptr<def_row[]>> blocks_;
  std::uint32_t used_rows_ = 0;   // rows ever taken from the blocks
  std::uint32_t free_head_ = 0;   // 1 + a removed row for reuse; 0 none
  std::vector<std::uint32_t> buckets_;  // 1 + chain head; made by the first definition
  std::size_t live_ = 0;
  // Texts: per row, the name's length, the name, the source file's length and
  // the source file (lengths 7 bits a byte, low bits first, high bit: more).
  // The last block takes new texts while they fit; a text larger than a block
  // gets a block of its own.
  std::vector<std::unique_ptr<unsigned char[]>> text_blocks_;
  std::size_t last_used_ = 0, last_size_ = 0;  // of the last text block
  std::size_t text_bytes_ = 0;    // all texts placed, used or not
  std::size_t garbage_ = 0;       // bytes of texts no row uses

  def_row &row_at(std::uint32_t at) { return blocks_[at / block_rows][at % block_rows]; }

  // Reads a length and leaves p on the first byte after it, which is where texts_of expects the
  // text. Bytes 0xC8 0x01 give 0x48 from the first byte, and its high bit asks for another; the
  // second adds 1 << 7, so the result is 72 + 128 = 200.
  static std::size_t read_length(const unsigned char *&p) {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
      unsigned char b = *p++;
      n |= static_cast<std::size_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return n;
    }
  }
  // The inverse of read_length. For 200 the loop stores 0xC8, the low seven bits with the high bit
  // set, shifts n down to 1 and ends with 0x01. A length below 128 takes a single byte. The
  // returned pointer is where the text goes.
  static unsigned char *write_length(unsigned char *p, std::size_t n) {
    while (n >= 0x80) {
      *p++ = static_cast<unsigned char>(n | 0x80);
      n >>= 7;
    }
    *p++ = static_cast<unsigned char>(n);
    return p;
  }
  // Must agree with write_length, because place_texts reserves space from this count and then
  // writes without further checks: 127 needs one byte, 128 two and 16384 three.
  static std::size_t length_bytes(std::size_t n) {
    std::size_t k = 1;
    while (n >= 0x80) n >>= 7, k++;
    return k;
  }

  // The views point into the text block, so they hold only until the next compaction. The size
  // covers both lengths and both texts: name "foo" with source "a.sh" takes 1 + 3 + 1 + 4 = 9
  // bytes, the same number place_texts added when it stored them.
  row_texts texts_of(const def_row &r) const {
    const unsigned char *start = text_blocks_[r.text_block].get() + r.text_at;
    const unsigned char *p = start;
    std::size_t n = read_length(p);
    std::string_view name(reinterpret_cast<const char *>(p), n);
    p += n;
    std::size_t m = read_length(p);
    std::string_view source(reinterpret_cast<const char *>(p), m);
    return {name, source, static_cast<std::size_t>(p - start) + m};
  }

  def_row *row_of(std::string_view name, std::uint32_t h) {
    if (live_ == 0) return nullptr;
    for (std::uint32_t at = buckets_[h & (buckets_.size() - 1)]; at;) {
      def_row &r = row_at(at - 1);
      // The stored hash is compared first, so the name has to be decoded from the text block only
      // for a row that is very likely the right one.
      if (r.khash == h && same_text(texts_of(r).name, name)) return &r;
      at = r.next;
    }
    return nullptr;
  }

  // Prefers a removed row. Otherwise it takes the next unused one and adds a block whenever the
  // count reaches a multiple of 128, so row 128 becomes blocks_[1][0]. A reused row still has its
  // old hash, line and link; bind() overwrites those, and remove() has already reset shown.
  std::uint32_t take_row() {
    if (free_head_) {
      std::uint32_t at = free_head_ - 1;
      free_head_ = row_at(at).next;
      return at;
    }
    if (used_rows_ % block_rows == 0) blocks_.push_back(std::make_unique<def_row[]>(block_rows));
    return used_rows_++;
  }

  // Appends both texts to the last block and points the row at them. It does not account for a
  // text the row had before; the caller adds that to garbage_.
  void place_texts(def_row &r, std::string_view name, std::string_view source) {
    std::size_t size = length_bytes(name.size()) + name.size() + length_bytes(source.size()) + source.size();
    // last_used_ never exceeds last_size_, so the subtraction cannot wrap. When the text does not
    // fit, the rest of the block is given up. A text larger than text_block_bytes gets a block of
    // exactly its size, which is full at once, so the next text opens another.
    if (text_blocks_.empty() || last_size_ - last_used_ < size) {
      last_size_ = std::max(size, text_block_bytes);
      last_used_ = 0;
      text_blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(last_size_));
    }
    r.text_block = static_cast<std::uint32_t>(text_blocks_.size() - 1);
    r.text_at = static_cast<std::uint32_t>(last_used_);
    unsigned char *p = text_blocks_.back().get() + last_used_;
    p = write_length(p, name.size());
    std::memcpy(p, name.data(), name.size());
    p = write_length(p + name.size(), source.size());
    if (!source.empty()) std::memcpy(p, source.data(), source.size());
    last_used_ += size;
    text_bytes_ += size;
  }

  // Four times the buckets when there are twice as many definitions.
  void grow() {
    // Rows stay where they are and just their links change, so row indexes and records already
    // handed out remain valid. The stored khash is used, so no name is hashed again. next must be
    // saved before r.next is overwritten, or the rest of the old chain would be lost.
    std::vector<std::uint32_t> fresh(buckets_.size() * 4);
    for (std::uint32_t head : buckets_) {
      for (std::uint32_t at = head; at;) {
        def_row &r = row_at(at - 1);
        std::uint32_t next = r.next;
        std::uint32_t &dst = fresh[r.khash & (fresh.size() - 1)];
        r.next = dst;
        dst = at;
        at = next;
      }
    }
    buckets_ = std::move(fresh);
  }

  // Removed and replaced definitions leave their texts behind; once those are
  // most of the texts, the live ones are copied into new blocks.
  void compact_if_wasteful() {
    // Both limits must be reached. With 20000 bytes placed, 9000 bytes of garbage pass the first
    // test but stay under the half, 10000, and nothing happens; from 10000 on the live texts are
    // copied. The first limit keeps a small table from being copied over and over.
    if (garbage_ < text_block_bytes || garbage_ < text_bytes_ / 2) return;
    // The old blocks stay alive in this local until the loop ends, because the names and sources
    // are read from them while place_texts fills the new ones.
    std::vector<std::unique_ptr<unsigned char[]>> old = std::move(text_blocks_);
    text_blocks_.clear();
    last_used_ = last_size_ = text_bytes_ = garbage_ = 0;
    for (std::uint32_t at = 0; at < used_rows_; at++) {
      def_row &r = row_at(at);
      if (r.text_block == free_mark) continue;
      // texts_of cannot be used here: it looks in text_blocks_, which is already the new set,
      // while the row still holds its position in the old one.
      const unsigned char *p = old[r.text_block].get() + r.text_at;
      std::size_t n = read_length(p);
      std::string_view name(reinterpret_cast<const char *>(p), n);
      p += n;
      std::size_t m = read_length(p);
      place_texts(r, name, std::string_view(reinterpret_cast<const char *>(p), m));
    }
  }
};

function_def_table function_defs;

// Emptied function-scope tables kept for the next call's locals (a table of
// the initial size only, so a reused table walks its records in the same
// order as a new one).
constexpr std::size_t SPARE_LOCAL_TABLES = 4;
std::vector<std::unique_ptr<var_table>> spare_local_tables;

std::unique_ptr<var_table> new_local_table() {
  if (spare_local_tables.empty()) {
    auto t = std::make_unique<var_table>(TEMPENV_HASH_BUCKETS);
    t->spare_limit = reuse_allowed ? 8 : 0;
    return t;
  }
  std::unique_ptr<var_table> t = std::move(spare_local_tables.back());
  spare_local_tables.pop_back();
  return t;
}

void keep_spare_local_table(std::unique_ptr<var_table> t) {
  // A table that grew, or that still holds records, is not kept. It is destroyed with t on return,
  // as is one that arrives when all the spare places are taken.
  if (t && t->size() == 0 && t->nbuckets == TEMPENV_HASH_BUCKETS &&
      spare_local_tables.size() < SPARE_LOCAL_TABLES)
    spare_local_tables.push_back(std::move(t));
}

// What a lookup of a name on the scope chain finds changes only when a
// variable of that name is made or removed, or a scope holding one comes or
// goes.  Each such change moves on the epoch of the name's hash slot (every
// slot for a change of a whole table); a kept_lookup holds the epoch of its
// slot from when it found its record.
constexpr std::uint32_t EPOCH_SLOTS = BINDING_EPOCH_SLOTS;
auto &binding_epochs = variable_binding_epochs;

// Has to be called for each record that enters or leaves a table on the chain. If one were missed,
// a kept lookup would go on returning a record that is gone, or overlook a newer one that hides
// it.
void binding_changed(std::uint32_t hash) { ++binding_epochs[hash & (EPOCH_SLOTS - 1)]; }

void all_bindings_changed() {
  for (auto &e : binding_epochs) ++e;
}

// Where bind_variable's search last found a name (a record that was not a
// nameref), one per hash slot, valid while the slot's epoch stays the same.
// Names longer than the buffer are not kept.
struct kept_binding {
  // The epoch vouches just for the record's place on the chain. Attributes can change without
  // moving it, so bind_variable asks again whether the record has become a nameref.
  std::uint64_t epoch = 0;
  shell_variable *var = nullptr;  // null: nothing kept
  var_table *table = nullptr;
  bool local = false;  // found in a function or builtin scope
  std::uint8_t len = 0;
  char name[30]{};
};
// Zero from the start (constant-initialised: no constructor runs and no
// page of it is written before the first bind).
constinit kept_binding kept_bindings[EPOCH_SLOTS];

void keep_binding(std::uint32_t h, std::string_view name, shell_variable *v, var_table *t,
                  bool local) {
  kept_binding &kb = kept_bindings[h & (EPOCH_SLOTS - 1)];
  // A longer name empties the slot instead of being cut short, since a shortened copy could match
  // a different name.
  if (name.size() > sizeof kb.name) {
    kb.var = nullptr;
    return;
  }
  kb.epoch = binding_epochs[h & (EPOCH_SLOTS - 1)];
  kb.var = v;
  kb.table = t;
  kb.local = local;
  kb.len = static_cast<std::uint8_t>(name.size());
  std::memcpy(kb.name, name.data(), name.size());
}

// Records of variables that went away (a function's locals, every call),
// cleared, for the next new variable.
constexpr std::size_t SPARE_RECORDS = 16;
std::vector<std::unique_ptr<shell_variable>> spare_records;

// recycle_variable has already reset the value, name, hooks, attributes and context of a spare
// record, so callers can treat both kinds alike. The name is still empty and must be set by the
// caller.
std::unique_ptr<shell_variable> new_record() {
  if (spare_records.empty()) return std::make_unique<shell_variable>();
  std::unique_ptr<shell_variable> r = std::move(spare_records.back());
  spare_records.pop_back();
  return r;
}

// Popped function scopes, cleared, for the next call.
std::vector<std::unique_ptr<var_context>> spare_var_contexts;

void keep_spare_var_context(std::unique_ptr<var_context> vc) {
  if (spare_var_contexts.size() >= SPARE_LOCAL_TABLES) return;
  // The table has to go, since the caller keeps or frees tables separately. The name is left alone
  // because new_var_context assigns it anyway.
  vc->table.reset();
  vc->scope = vc->flags = 0;
  vc->up = vc->down = nullptr;
  spare_var_contexts.push_back(std::move(vc));
}

// Takes the head scope out of context_stack.
// Its table must be emptied by the caller (drain_table or
// delete_all_variables), which tells kept lookups.
std::unique_ptr<var_context> take_head() {
  // The last element of context_stack and shell_variables are the same scope, as push_var_context
  // adds to both. They must be shortened together, or the chain head would point to a freed scope.
  // Callers check beforehand that the head is not the global scope.
  std::unique_ptr<var_context> out = std::move(context_stack.back());
  context_stack.pop_back();
  unlink_head(out.get());
  return out;
}

// Empties a table handing every record to rule.
template <typename F>
void drain_table(var_table *t, F &&rule) {
  if (!t || t->size() == 0) return;
  if (t->size() == 1) {
    // One record (a call with one local): no holder needed.
    std::unique_ptr<shell_variable> one;
    t->walk([&](auto *e) {
      binding_changed(e->khash);
      one = std::move(e->data);
      // A negative result ends the walk; with one record there is nothing more to visit.
      return -1;
    });
    t->flush();
    if (one) {
      // Asked before the record is handed over, because rule may free it. An exported variable
      // that leaves a scope changes the environment even if rule then discards it.
      if (exported_p(one.get())) array_needs_making = 1;
      rule(std::move(one));
    }
    return;
  }
  // The records' holder is kept for the next scope (a rule that drains
  // another table meanwhile makes its own).
  static std::vector<std::unique_ptr<shell_variable>> spare_recs;
  // Moving the static holder into a local leaves the static one empty, so a nested drain_table
  // cannot touch the records being walked here.
  std::vector<std::unique_ptr<shell_variable>> recs = std::move(spare_recs);
  recs.clear();
  recs.reserve(t->size());
  t->walk([&](auto *e) {
    binding_changed(e->khash);
    recs.push_back(std::move(e->data));
    return 0;
  });
  t->flush();
  for (auto &r : recs) {
    if (!r) continue;
    if (exported_p(r.get())) array_needs_making = 1;
    rule(std::move(r));
  }
  recs.clear();
  // A holder that grew past 64 entries is freed, so that one scope with many variables does not
  // tie up memory for the rest of the run.
  if (recs.capacity() <= 64) spare_recs = std::move(recs);
}

// Copies a value for an inheriting local.
var_value copy_value(const shell_variable *v) {
  if (auto *a = array_cell(v)) return array_copy(a);
  if (auto *h = assoc_cell(v)) return assoc_copy(h);
  if (auto *s = value_cell(v)) return *s;
  return std::monostate{};
}

}  // namespace

void command_tree_deleter::operator()(command_node *c) const {
  forget_function_body_copy(c);
  dispose_command(c);
}

// ---------------------------------------------------------------- lookup

shell_variable *hash_lookup(std::string_view name, var_table *table) {
  // last_table_searched changes only on a hit, so after a miss it still names the table of an
  // earlier lookup. Code that wants to rely on it clears it first, as find_variable does.
  if (!table) return nullptr;
  auto *e = table->search(name);
  if (!e) return nullptr;
  last_table_searched = table;
  return e->data.get();
}

// The innermost scope wins. Neither the temporary environment nor get hooks are consulted and name
// references are not followed; callers add those steps where they want them.
shell_variable *var_lookup(std::string_view name, var_context *scope) {
  for (var_context *vc = scope; vc; vc = vc->down)
    if (shell_variable *v = hash_lookup(name, vc->table.get())) return v;
  return nullptr;
}

namespace {

// The scope chain's part of a lookup: the first scope holding name.
shell_variable *chain_lookup_hashed(std::string_view name, std::uint32_t h, int flags) {
  // One hash of the name serves every scope on the chain.
  for (var_context *vc = shell_variables; vc; vc = vc->down) {
    var_table *table = vc->table.get();
    // Empty scopes are skipped before any bucket is touched, which matters because a function call
    // without locals still adds a scope to the chain.
    if (!table || table->size() == 0) continue;
    auto *e = table->search_hashed(name, h);
    if (!e) continue;
    last_table_searched = table;
    shell_variable *v = e->data.get();
    // An invisible record, such as a local declared without a value, does not end this search, so
    // a visible variable of the same name in an outer scope can still be found.
    if (v && (flags & FV_SKIPINVISIBLE) && invisible_p(v)) continue;
    if (v) return v;
  }
  return nullptr;
}

// The order is temporary environment, then scope chain, then get hook. The flags beyond
// FV_FORCETEMPENV act on the chain alone, so an invisible record in the temporary environment is
// returned even with FV_SKIPINVISIBLE.
shell_variable *find_variable_internal_hashed(std::string_view name, std::uint32_t h, int flags) {
  shell_variable *var = nullptr;
  if (temporary_env &&
      ((flags & FV_FORCETEMPENV) || (expanding_redir == 0 && subshell_environment))) {
    if (auto *e = temporary_env->search_hashed(name, h)) {
      last_table_searched = temporary_env.get();
      var = e->data.get();
    }
  }
  if (!var) var = chain_lookup_hashed(name, h, flags);
  return run_get_hook(var);
}

}  // namespace

shell_variable *find_variable_internal(std::string_view name, int flags) {
  return find_variable_internal_hashed(name, hash_string(name), flags);
}

shell_variable *find_variable_nameref(shell_variable *v) {
  shell_variable *orig = v;
  int level = 0;
  while (v && nameref_p(v)) {
    if (++level > NAMEREF_MAX) return nullptr;
    const std::string *newname = nameref_cell(v);
    if (!newname || newname->empty()) return nullptr;
    shell_variable *oldv = v;
    v = find_variable_internal(*newname, tempenv_flags());
    // Catches a reference that leads to itself or back to the start. A loop that never returns to
    // the start, such as a to b, b to c, c to b, ends at the NAMEREF_MAX test instead, without a
    // warning.
    if (v == orig || v == oldv) {
      internal_warning("%s: circular name reference", orig->name.c_str());
      // Inside a function, a local reference named after its own target, such as local -n x=x,
      // means the global x. The result is that record as it stands, without following it further.
      if (variable_context && v->context) return find_global_variable_noref(v->name);
      return nullptr;
    }
  }
  return v;
}

shell_variable *find_variable(std::string_view name) {
  // Cleared so that afterwards a null means the name was not found, and a table is the one that
  // held the last record reached. make_local_variable depends on this.
  last_table_searched = nullptr;
  shell_variable *v = find_variable_internal(name, tempenv_flags());
  if (v && nameref_p(v)) v = find_variable_nameref(v);
  return v;
}

shell_variable *find_variable_hashed(std::string_view name, std::uint32_t hash) {
  last_table_searched = nullptr;
  shell_variable *v = find_variable_internal_hashed(name, hash, tempenv_flags());
  if (v && nameref_p(v)) v = find_variable_nameref(v);
  return v;
}

shell_variable *find_variable_kept_slow(kept_lookup &k) {
  // A temporary environment may come first: look it up as usual.
  if (temporary_env || !shell_variables) return find_variable_hashed(k.name, k.hash);
  std::uint64_t epoch = binding_epochs[k.hash & (EPOCH_SLOTS - 1)];
  if (!k.kept || k.epoch != epoch) {
    last_table_searched = nullptr;
    // A miss is kept as well: creating the variable later moves the slot's epoch on, which makes
    // the next call search again.
    k.found = chain_lookup_hashed(k.name, k.hash, 0);
    k.table = last_table_searched;
    k.epoch = epoch;
    k.kept = true;
  }
  last_table_searched = k.table;
  // What is kept is the raw record from the chain. The hook and the reference are worked out on
  // each call, because a hook may compute a new value and the target of a reference belongs to
  // another name with its own epoch.
  shell_variable *v = run_get_hook(k.found);
  if (v && nameref_p(v)) v = find_variable_nameref(v);
  return v;
}

shell_variable *find_variable_for_assignment(std::string_view name) { return find_variable(name); }

shell_variable *find_variable_noref(std::string_view name) {
  return find_variable_internal(name, tempenv_flags());
}

shell_variable *find_variable_no_invisible(std::string_view name) {
  last_table_searched = nullptr;
  shell_variable *v = find_variable_internal(name, tempenv_flags() | FV_SKIPINVISIBLE);
  if (v && nameref_p(v)) v = find_variable_nameref(v);
  return v;
}

shell_variable *find_variable_tempenv(std::string_view name) {
  shell_variable *v = find_variable_internal(name, FV_FORCETEMPENV);
  if (v && nameref_p(v)) v = find_variable_nameref(v);
  return v;
}

// Flags of 0 merely drop the forced look. In a subshell environment, while no redirection is being
// expanded, find_variable_internal still asks temporary_env first.
shell_variable *find_variable_notempenv(std::string_view name) {
  shell_variable *v = find_variable_internal(name, 0);
  if (v && nameref_p(v)) v = find_variable_nameref(v);
  return v;
}

shell_variable *find_shell_variable(std::string_view name) {
  shell_variable *v = var_lookup(name, shell_variables);
  if (v && nameref_p(v)) v = find_variable_nameref(v);
  return run_get_hook(v);
}

shell_variable *find_global_variable(std::string_view name) {
  shell_variable *v = var_lookup(name, global_variables);
  // The search starts at the global scope, but a reference found there is resolved through the
  // whole chain, so the result can be a local variable of a running function.
  if (v && nameref_p(v)) v = find_variable_nameref(v);
  return run_get_hook(v);
}

shell_variable *find_global_variable_noref(std::string_view name) {
  return run_get_hook(var_lookup(name, global_variables));
}

// An array stands for its element 0 and an associative array for its key "0", as $name does
// without a subscript. The result points at stored text instead of being a copy, so it must be
// used or copied before the variable changes.
const std::string *get_variable_value(shell_variable *var) {
  if (!var) return nullptr;
  if (auto *a = array_cell(var)) return array_reference(a, 0);
  if (auto *h = assoc_cell(var)) return assoc_reference(h, "0");
  return value_cell(var);
}

const std::string *get_string_value(std::string_view name) {
  return get_variable_value(find_variable(name));
}

const std::string *sh_get_env_value(std::string_view name) { return get_string_value(name); }

// ---------------------------------------------------------------- namerefs

shell_variable *find_nameref_at_context(shell_variable *v, var_context *vc) {
  // Follows references as far as this one scope allows. If the next target is not in vc's table,
  // the reference reached so far is returned, and bind_variable carries on from it in the next
  // scope down. Null means a reference without a target.
  shell_variable *nv = v;
  int level = 1;
  while (nv && nameref_p(nv)) {
    if (++level > NAMEREF_MAX) return &nameref_maxloop_value;
    const std::string *newname = nameref_cell(nv);
    if (!newname || newname->empty()) return nullptr;
    shell_variable *nv2 = hash_lookup(*newname, vc->table.get());
    if (!nv2) break;
    nv = nv2;
  }
  return nv;
}

namespace {

// find_variable_last_nameref once the first lookup gave nv.
shell_variable *last_nameref_from(shell_variable *nv, int vflags) {
  // nv stays one step behind v, so when v reaches a plain variable or nothing, nv is the last
  // reference. With a to b to c and c plain, the result is b. A name that is no reference gives
  // its own record, so callers still have to test nameref_p.
  shell_variable *v = nv;
  int level = 0;
  while (v && nameref_p(v)) {
    if (++level > NAMEREF_MAX) return nullptr;
    const std::string *newname = nameref_cell(v);
    // A reference that was declared but not given a target is returned only when it is invisible
    // and vflags is set. Callers use that to turn it into an ordinary variable.
    if (!newname || newname->empty()) return (vflags && invisible_p(v)) ? v : nullptr;
    nv = v;
    v = find_variable_internal(*newname, tempenv_flags());
  }
  return nv;
}

}  // namespace

shell_variable *find_variable_last_nameref(std::string_view name, int vflags) {
  return last_nameref_from(find_variable_noref(name), vflags);
}

shell_variable *find_variable_noref_cached(kept_lookup &k) {
  if (temporary_env || !shell_variables)
    return find_variable_internal_hashed(k.name, k.hash, tempenv_flags());
  std::uint64_t epoch = binding_epochs[k.hash & (EPOCH_SLOTS - 1)];
  if (!k.kept || k.epoch != epoch) {
    // As find_variable_noref: last_table_searched changes only where the
    // name is found.
    k.found = chain_lookup_hashed(k.name, k.hash, 0);
    // On a miss the table is recorded as null, because last_table_searched may still hold the
    // result of some earlier lookup that has nothing to do with this name.
    k.table = k.found ? last_table_searched : nullptr;
    k.epoch = epoch;
    k.kept = true;
  } else if (k.found) {
    last_table_searched = k.table;
  }
  return run_get_hook(k.found);
}

shell_variable *find_variable_last_nameref_cached(kept_lookup &k, int vflags) {
  return last_nameref_from(find_variable_noref_cached(k), vflags);
}

shell_variable *find_global_variable_last_nameref(std::string_view name, int vflags) {
  shell_variable *nv = var_lookup(name, global_variables);
  shell_variable *v = nv;
  int level = 0;
  while (v && nameref_p(v)) {
    if (++level > NAMEREF_MAX) return nullptr;
    const std::string *newname = nameref_cell(v);
    if (!newname || newname->empty()) return (vflags && invisible_p(v)) ? v : nullptr;
    nv = v;
    v = var_lookup(*newname, global_variables);
  }
  return nv;
}

shell_variable *find_variable_nameref_for_create(std::string_view name, int flags) {
  shell_variable *var = find_variable_last_nameref(name, 1);
  // A declared reference without a target cannot lead anywhere, so with bit 1 of flags it becomes
  // an ordinary variable. The target check below then no longer applies to it.
  if ((flags & 1) && var && nameref_p(var) && invisible_p(var)) {
    internal_warning("%s: removing nameref attribute", std::string(name).c_str());
    vunsetattr(var, att_nameref);
  }
  if (var && nameref_p(var)) {
    const std::string *val = nameref_cell(var);
    if (!val || !legal_identifier(*val)) {
      sh_invalidid(val ? val->c_str() : "");
      return &nameref_invalid_value;
    }
  }
  return var;
}

// Differs from the lookup for creating in two ways: an invisible reference loses its attribute
// whatever flags says, and the target is checked with valid_nameref_value instead of
// legal_identifier.
shell_variable *find_variable_nameref_for_assignment(std::string_view name, int flags) {
  shell_variable *var = find_variable_last_nameref(name, 1);
  if (var && nameref_p(var) && invisible_p(var)) {
    internal_warning("%s: removing nameref attribute", std::string(name).c_str());
    vunsetattr(var, att_nameref);
  }
  (void)flags;
  if (var && nameref_p(var)) {
    const std::string *val = nameref_cell(var);
    if (!val || !valid_nameref_value(*val, 1)) {
      sh_invalidid(val ? val->c_str() : "");
      return &nameref_invalid_value;
    }
  }
  return var;
}

std::string nameref_transform_name(std::string_view name, int flags) {
  shell_variable *v = nullptr;
  if (flags & ASS_MKLOCAL) {
    v = find_variable_last_nameref(name, 1);
    // A reference from an outer scope must not redirect a new local, so one that does not belong
    // to the current level is ignored and the name is used as given.
    if (v && v->context != variable_context) v = nullptr;
  } else if (flags & ASS_MKGLOBAL) {
    v = (flags & ASS_CHKLOCAL) ? find_variable_last_nameref(name, 1)
                               : find_global_variable_last_nameref(name, 1);
  }
  if (v && nameref_p(v)) {
    const std::string *val = nameref_cell(v);
    if (val && valid_nameref_value(*val, 1)) return *val;
  }
  // Also the result when the reference has no valid target, so the caller gets a usable name in
  // any case and no message is printed here.
  return std::string(name);
}

// ---------------------------------------------------------------- making values

std::optional<std::string> make_variable_value(shell_variable *var,
                                               std::optional<std::string_view> value,
                                               int flags) {
  // Turns the assigned text into what the variable's attributes require, without storing it;
  // callers store the result. With ASS_NOEVAL the integer and case attributes are ignored and the
  // text is taken, or appended, as it is.
  if (!(flags & ASS_NOEVAL)) {
    if (integer_p(var)) {
      if (!value) return std::nullopt;
      std::int64_t lval = 0, rval;
      int ok = 1;
      if (flags & ASS_APPEND) {
        const std::string *oval = value_cell(var);
        // An integer append evaluates the old value too and adds the numbers: 5 with +=3 gives
        // "8", not "53". A variable without a value is evaluated as empty text.
        lval = evalexp(oval ? std::string_view(*oval) : std::string_view(), 0, &ok);
      }
      if (ok) rval = evalexp(*value, 0, &ok);
      // The sum is formed in unsigned arithmetic, because signed overflow is undefined in C++.
      // Adding 1 to 9223372036854775807 thus wraps to -9223372036854775808.
      if (ok) return itos((flags & ASS_APPEND) ? static_cast<std::int64_t>(
                                                    static_cast<std::uint64_t>(lval) +
                                                    static_cast<std::uint64_t>(rval))
                                              : rval);
      // Normally a failed evaluation jumps to the top level and never returns to the caller. With
      // ASS_NOLONGJMP control goes on to the plain text code below, so the unevaluated text
      // becomes the value.
      if (!(flags & ASS_NOLONGJMP)) {
        top_level_cleanup();
        jump_to_top_level(jump_discard);
      }
    } else if (var->attributes & (att_uppercase | att_lowercase | att_capcase)) {
      // An append joins the old and new text before changing case, so the rule applies to the
      // whole and not to the added part alone: under capitalisation the new part is no separate
      // start. With no value given, the result is the old text or "" and not nullopt.
      std::string text;
      if (flags & ASS_APPEND) {
        if (const std::string *o = get_variable_value(var)) text = *o;
      }
      if (value) text.append(*value);
      int op = capcase_p(var) ? CASE_CAPITALIZE : uppercase_p(var) ? CASE_UPPER : CASE_LOWER;
      return sh_modcase(text, nullptr, op);
    }
  }
  if (!value) return std::nullopt;
  if (flags & ASS_APPEND) {
    std::string out;
    if (const std::string *o = get_variable_value(var)) out = *o;
    out.append(*value);
    return out;
  }
  return std::string(*value);
}

// ---------------------------------------------------------------- binding

shell_variable *make_new_variable(std::string_view name, var_table *table) {
  if (!shell_variables) create_variable_tables();
  // A null table means the global one. No check is made for an existing entry of that name, so
  // callers have to know there is none in that table.
  if (!table) table = global_variables->table.get();
  auto *e = table->insert(name, HASH_NOSRCH);
  // A new record can hide one in an outer scope or end a kept miss, so kept results for this slot
  // must be dropped at once.
  binding_changed(e->khash);
  e->data = new_record();
  e->data->name.assign(name.data(), name.size());
  return e->data.get();
}

namespace {
shell_variable *bind_variable_entry(std::string_view name, std::optional<std::string_view> value,
                                    var_table *table, shell_variable *entry, int aflags);
}  // namespace

shell_variable *bind_variable_internal(std::string_view name,
                                       std::optional<std::string_view> value,
                                       var_table *table, int hflags, int aflags) {
  shell_variable *entry = (hflags & HASH_NOSRCH) ? nullptr : hash_lookup(name, table);
  return bind_variable_entry(name, value, table, entry, aflags);
}

namespace {

// Gives s the text value, which may lie inside s itself.
void assign_in_place(std::string &s, std::string_view value) {
  // A value can be a view of this same string, as when a variable is assigned part of itself.
  // Writing over s while reading from it could spoil the text, so it is copied first. The end
  // position counts as inside, which covers an empty view there.
  if (value.data() >= s.data() && value.data() <= s.data() + s.size()) {
    std::string tmp(value);
    s.swap(tmp);
  } else if (value.size() <= s.size()) {
    // No longer than the old text (a counter, the last argument): over it.
    if (!value.empty()) std::memcpy(s.data(), value.data(), value.size());
    // The size is no larger than before, so no memory is allocated and the buffer is kept for the
    // next assignment.
    s.resize(value.size());
  } else {
    s.assign(value.data(), value.size());
  }
}

}  // namespace

namespace {

// bind_variable_internal once the lookup of name in table gave entry.
shell_variable *bind_variable_entry(std::string_view name, std::optional<std::string_view> value,
                                    var_table *table, shell_variable *entry, int aflags) {
  // At global scope a reference is followed before anything else. If its target exists, the target
  // is assigned. If not, find_variable_last_nameref gives the reference itself, and the nameref
  // branch further down creates the target. A null from both ends the assignment.
  if (entry && nameref_p(entry) && !invisible_p(entry) && global_variables &&
      table == global_variables->table.get()) {
    shell_variable *target = find_global_variable(entry->name);
    if (!target) target = find_variable_last_nameref(name, 0);
    if (!target) return nullptr;
    entry = target;
  }

  if (!entry) {
    entry = make_new_variable(name, table);
    store_value(entry, make_variable_value(entry, value, aflags));
    note_modified(entry);
    return entry;
  }

  if (!entry->assign_hook && nameref_p(entry)) {
    if (invisible_p(entry)) {
      if (!(aflags & ASS_FORCE) && value && !valid_nameref_value(std::string(*value), 0)) {
        sh_invalidid(std::string(*value).c_str());
        return nullptr;
      }
      // Bound as a plain value below: the declared nameref takes the name.
    } else {
      std::string target = nameref_cell(entry) ? *nameref_cell(entry) : std::string();
      if (!valid_nameref_value(target, 0)) {
        sh_invalidid(target.c_str());
        return nullptr;
      }
      if (valid_array_reference(target, 0)) {
        // For a target such as arr[2] this is "arr". If that base is itself a reference, it loses
        // the attribute and its value, so that assign_array_element can make it an array.
        std::string aname = target.substr(0, target.find('['));
        shell_variable *ae = find_variable_noref(aname);
        if (ae && nameref_p(ae)) {
          internal_warning("%s: removing nameref attribute", aname.c_str());
          vunsetattr(ae, att_nameref);
          var_clearvalue(ae);
        }
        entry = assign_array_element(target, value, aflags | ASS_NAMEREF, nullptr);
        if (!entry) return nullptr;
      } else {
        shell_variable *existing = hash_lookup(target, table);
        // An ordinary variable of the target's name in this same table takes the value. Otherwise
        // the target is created here, even if an outer scope has one; bind_variable has searched
        // the other scopes before it gets this far.
        if (existing && !nameref_p(existing)) return bind_variable_value(existing, value, aflags);
        entry = make_new_variable(target, table);
        store_value(entry, make_variable_value(entry, value, aflags));
      }
      note_modified(entry);
      return entry;
    }
  }

  if (entry->assign_hook) {
    // A refused assignment prints its message and still returns the record, so a non-null result
    // does not prove that the value was stored. Variables marked noassign are left alone without a
    // message.
    if (readonly_p(entry) && !(aflags & ASS_FORCE)) {
      err_readonly(entry->name.c_str());
      return entry;
    }
    if (noassign_p(entry)) return entry;
    entry->exportstr.clear();
    std::optional<std::string> appended;
    std::optional<std::string_view> v = value;
    if (aflags & ASS_APPEND) {
      // The hook gets the complete new value, old text plus new, because it is given no sign that
      // this was an append.
      appended = make_variable_value(entry, value, aflags);
      v = appended ? std::optional<std::string_view>(*appended) : std::nullopt;
    }
    if (assoc_p(entry)) return entry->assign_hook(entry, v, -1, "0");
    if (array_p(entry)) return entry->assign_hook(entry, v, 0, "");
    return entry->assign_hook(entry, v, -1, "");
  }

  if (readonly_p(entry) && !(aflags & ASS_FORCE)) {
    err_readonly(entry->name.c_str());
    return entry;
  }
  if (noassign_p(entry)) return entry;
  // Assigning makes a declared but unset variable visible. It comes after the refusals above, so a
  // rejected assignment leaves the variable hidden.
  vunsetattr(entry, att_invisible);

  std::string *sv = value_cell(entry);
  if ((aflags & ASS_APPEND) && value && sv && !(entry->attributes & 0x4756)) {
    // Grow the old value in place; copy first when the text is our own.
    entry->exportstr.clear();
    if (value->data() >= sv->data() && value->data() <= sv->data() + sv->size()) {
      std::string tmp(*value);
      sv->append(tmp);
    } else {
      sv->append(*value);
    }
  } else if (array_p(entry) || assoc_p(entry)) {
    // Assigning to an array by its bare name sets element 0, or key "0" of an associative array,
    // and leaves the other elements alone. The container is created first if the attribute was set
    // before any storage existed.
    std::optional<std::string> nv = make_array_variable_value(entry, 0, "0", value, aflags);
    entry->exportstr.clear();
    if (assoc_p(entry)) {
      if (!assoc_cell(entry)) var_setassoc(entry, assoc_create());
      if (nv) assoc_insert(assoc_cell(entry), "0", *nv);
    } else {
      if (!array_cell(entry)) var_setarray(entry, array_create());
      if (nv) array_insert(array_cell(entry), 0, *nv);
    }
  } else if (value && sv && !(aflags & ASS_APPEND) && !(entry->attributes & 0x4756)) {
    // A plain scalar takes the new text in its own buffer.
    entry->exportstr.clear();
    assign_in_place(*sv, *value);
  } else {
    store_value(entry, make_variable_value(entry, value, aflags));
  }
  // Comes after the value is in place and serves each of the branches above, including those that
  // wrote straight into the old buffer.
  note_modified(entry);
  return entry;
}

}  // namespace

shell_variable *bind_global_variable(std::string_view name,
                                     std::optional<std::string_view> value, int flags) {
  if (!shell_variables) create_variable_tables();
  return bind_variable_internal(name, value, global_variables->table.get(), 0, flags);
}

shell_variable *bind_variable(std::string_view name, std::optional<std::string_view> value,
                              int flags) {
  if (!shell_variables) create_variable_tables();

  if (temporary_env && value) {
    if (shell_variable *t = hash_lookup(name, temporary_env.get())) {
      // The value may be a view of the very text being replaced, so it is copied before it is
      // stored. The temporary entry is updated in addition to the ordinary variable, which is
      // still bound below; otherwise a lookup that starts in the temporary environment would see
      // the old value.
      std::string copy(*value);
      var_setvalue(t, std::move(copy));
      array_needs_making = 1;
    }
  }

  // The name is hashed once, at the first local scope that has a table.
  std::uint32_t h = 0;
  bool hashed = false;
  if (!temporary_env) {
    h = hash_string(name);
    hashed = true;
    const kept_binding &kb = kept_bindings[h & (EPOCH_SLOTS - 1)];
    if (kb.var && kb.len == name.size() && kb.epoch == binding_epochs[h & (EPOCH_SLOTS - 1)] &&
        same_text(std::string_view(kb.name, kb.len), name) && !nameref_p(kb.var)) {
      // The search below would find the same record again.
      last_table_searched = kb.table;
      return bind_variable_entry(kb.local ? std::string_view(kb.var->name) : name, value,
                                 kb.table, kb.var, flags);
    }
  }
  var_context *first = shell_variables;
  // With no scope above the global one there is nothing to search in the loop, and the code goes
  // straight to the global table.
  if (first == global_variables && !(first->flags & (VC_FUNCENV | VC_BLTNENV))) first = nullptr;
  for (var_context *vc = first; vc; vc = vc->down) {
    // Assignments look at function and builtin scopes and pass over other temporary ones, so a
    // name held only there is bound in the global table further down.
    if (!(vc->flags & (VC_FUNCENV | VC_BLTNENV)) || !vc->table || vc->table->size() == 0) continue;
    if (!hashed) {
      h = hash_string(name);
      hashed = true;
    }
    auto *e = vc->table->search_hashed(name, h);
    if (!e) continue;
    last_table_searched = vc->table.get();
    shell_variable *v = e->data.get();
    if (!v) continue;
    if (!nameref_p(v)) {
      // References are not kept. Where they lead depends on other names, whose changes move
      // different epochs.
      if (!temporary_env) keep_binding(h, name, v, vc->table.get(), true);
      return bind_variable_entry(v->name, value, vc->table.get(), v, flags);
    }

    // Resolve the reference scope by scope, down to the global one.
    shell_variable *cur = v;
    var_context *cvc = vc;
    for (var_context *t = vc; t; t = t->down) {
      shell_variable *r = find_nameref_at_context(cur, t);
      if (r == &nameref_maxloop_value) {
        internal_warning("%s: circular name reference", v->name.c_str());
        std::string n = v->name;
        // Gives up on the loop and binds the name globally. The name is copied so that the text
        // does not depend on the record while other records are being changed.
        return bind_global_variable(n, value, flags);
      }
      if (!r) continue;
      cur = r;
      cvc = t;
      if (!nameref_p(cur)) return bind_variable_internal(cur->name, value, cvc->table.get(), 0, flags);
    }
    const std::string *cell = nameref_cell(cur);
    if (!cell || cell->empty())
      return bind_variable_internal(cur->name, value, cvc->table.get(), 0, flags);
    // No scope holds the target. A scope without it hands back cur unchanged and still moves cvc
    // on, so by now cvc is the last scope of the chain, the global one, and the new variable is
    // created there and not as a local.
    std::string target = *cell;
    if (valid_array_reference(target, 0)) return assign_array_element(target, value, flags, nullptr);
    return bind_variable_internal(target, value, cvc->table.get(), 0, flags);
  }
  var_table *global_table = global_variables->table.get();
  if (!hashed) h = hash_string(name);
  shell_variable *entry = nullptr;
  if (auto *e = global_table->search_hashed(name, h)) {
    last_table_searched = global_table;
    entry = e->data.get();
    if (entry && !nameref_p(entry) && !temporary_env)
      keep_binding(h, name, entry, global_table, false);
  }
  return bind_variable_entry(name, value, global_table, entry, flags);
}

shell_variable *bind_lastarg_variable(std::string_view text) {
  // Most often `_' is the plain global scalar the last binding found: the
  // text goes straight into its buffer (nothing else bind_variable does
  // applies to such a record).
  static const std::uint32_t h = hash_string("_");
  if (!temporary_env && !mark_modified_vars) {
    const kept_binding &kb = kept_bindings[h & (EPOCH_SLOTS - 1)];
    shell_variable *v = kb.var;
    // A record with one of these bits, or with an assign hook, needs work that the short path
    // leaves out, so it goes through bind_variable.
    constexpr int slow = att_exported | att_nameref | att_invisible | 0x4756;
    if (v && kb.len == 1 && kb.name[0] == '_' &&
        kb.epoch == binding_epochs[h & (EPOCH_SLOTS - 1)] && !(v->attributes & slow) &&
        !v->assign_hook) {
      if (std::string *sv = value_cell(v)) {
        last_table_searched = kb.table;
        v->exportstr.clear();
        if (std::string_view(*sv) != text) assign_in_place(*sv, text);
        return v;
      }
    }
  }
  shell_variable *v = bind_variable("_", text, 0);
  // Done after binding because note_modified exports the variable while set -a is on; clearing the
  // attribute earlier would have no lasting effect.
  if (v) vunsetattr(v, att_exported);
  return v;
}

// Assigns to a record the caller has already chosen and does not consult the readonly or noassign
// attributes. Null is returned just for a refused reference target, and the old value is then
// still in place.
shell_variable *bind_variable_value(shell_variable *var, std::optional<std::string_view> value,
                                    int aflags) {
  // Remembered because visibility is granted before the new value is checked. When a reference
  // target is refused, the variable has to be hidden again as it was.
  bool invis = invisible_p(var);
  vunsetattr(var, att_invisible);
  if (!var->assign_hook && value && !(aflags & (ASS_APPEND | ASS_NAMEREF)) &&
      !(var->attributes & (att_integer | att_uppercase | att_lowercase | att_capcase))) {
    // A plain value: the text as it is, into the record's own string.
    if (std::string *sv = std::get_if<std::string>(&var->value)) {
      assign_in_place(*sv, *value);
    } else {
      var->value = std::string(*value);
    }
    var->exportstr.clear();
    note_modified(var);
    return var;
  }
  if (var->assign_hook) {
    std::optional<std::string> appended;
    std::optional<std::string_view> v = value;
    if (aflags & ASS_APPEND) {
      appended = make_variable_value(var, value, aflags);
      v = appended ? std::optional<std::string_view>(*appended) : std::nullopt;
    }
    var->assign_hook(var, v, -1, "");
  } else {
    std::optional<std::string> t = make_variable_value(var, value, aflags);
    if ((aflags & (ASS_NAMEREF | ASS_FORCE)) == ASS_NAMEREF && t &&
        check_selfref(var->name, *t, 0)) {
      // Within a function, local -n x=x is allowed with a warning, since it can refer to the
      // global x. At the top level it could lead only to itself, so it is an error and nothing is
      // stored.
      if (variable_context) {
        internal_warning("%s: circular name reference", var->name.c_str());
      } else {
        internal_error("%s: nameref variable self references not allowed", var->name.c_str());
        if (invis) vsetattr(var, att_invisible);
        return nullptr;
      }
    }
    if ((aflags & ASS_NAMEREF) && t && !valid_nameref_value(*t, 0)) {
      if (invis) vsetattr(var, att_invisible);
      return nullptr;
    }
    store_value(var, std::move(t));
  }
  var->exportstr.clear();
  note_modified(var);
  return var;
}

namespace {

// What find_int_target last returned for a name (a legal identifier), one
// per hash slot, valid while the slot's epoch stays the same: the record is
// then still the first one the scope chain holds for the name.
struct kept_target {
  std::uint64_t epoch = 0;
  shell_variable *var = nullptr;  // null: nothing kept
  var_table *table = nullptr;
  std::uint8_t len = 0;
  char name[31]{};
};
constinit kept_target kept_int_targets[EPOCH_SLOTS];

// find_int_target's answer from the kept one, or null.
shell_variable *kept_int_target(std::string_view name, std::uint32_t h, var_table **table) {
  // Stricter than the epoch test: a name in a non-empty temporary environment could answer first
  // without moving any epoch.
  if (temporary_env && temporary_env->size() != 0) return nullptr;
  const kept_target &k = kept_int_targets[h & (EPOCH_SLOTS - 1)];
  if (!k.var || k.len != name.size() || k.epoch != binding_epochs[h & (EPOCH_SLOTS - 1)] ||
      !same_text(std::string_view(k.name, name.size()), name))
    return nullptr;
  // Hooks and attributes can be set on a record after it was kept, with no change of epoch, so
  // both are checked on each use.
  if (k.var->get_hook || nameref_p(k.var)) return nullptr;
  last_table_searched = k.table;
  *table = k.table;
  return k.var;
}

// The lookup find_variable makes for a plain name, when its result is also the
// record bind_variable would assign: no temporary environment, no get hook, no
// nameref, and found in a function or builtin scope or the global one (the
// scopes bind_variable searches).  *table is that record's table.  Otherwise
// null, and *v is what find_variable(name) returns (its hooks have run).
// h is hash_string(name).
shell_variable *find_int_target(std::string_view name, std::uint32_t h, var_table **table,
                                shell_variable **v) {
  last_table_searched = nullptr;
  *v = nullptr;
  if (temporary_env && temporary_env->size() != 0) {
    *v = find_variable(name);
    return nullptr;
  }
  for (var_context *vc = shell_variables; vc; vc = vc->down) {
    var_table *t = vc->table.get();
    if (!t || t->size() == 0) continue;
    auto *e = t->search_hashed(name, h);
    if (!e) continue;
    last_table_searched = t;
    if (!e->data) continue;
    shell_variable *raw = e->data.get();
    // bind_variable would reach this record too only under these conditions. If the name is found
    // in some other scope, or has a hook or a reference, the caller must take the general path
    // with *v.
    if (!raw->get_hook && !nameref_p(raw) &&
        (vc == global_variables || (vc->flags & (VC_FUNCENV | VC_BLTNENV)))) {
      *v = raw;
      *table = t;
      kept_target &k = kept_int_targets[h & (EPOCH_SLOTS - 1)];
      // A name too long for the buffer is simply not kept. What the slot already holds stays valid
      // for its own name.
      if (name.size() <= sizeof k.name) {
        k.epoch = binding_epochs[h & (EPOCH_SLOTS - 1)];
        k.var = raw;
        k.table = t;
        k.len = static_cast<std::uint8_t>(name.size());
        std::memcpy(k.name, name.data(), name.size());
      }
      return raw;
    }
    shell_variable *r = run_get_hook(raw);
    if (r && nameref_p(r)) r = find_variable_nameref(r);
    *v = r;
    return nullptr;
  }
  return nullptr;
}

}  // namespace

shell_variable *bind_int_variable(std::string_view lhs, std::optional<std::string_view> rhs,
                                  int flags) {
  bool isarr = false, implicitarray = false;
  int isint = 0;
  shell_variable *v = nullptr;
  int vflags = ((flags & ASS_NOEXPAND) ? VA_NOEXPAND : 0) | ((flags & ASS_ONEWORD) ? VA_ONEWORD : 0);
  // A name assigned before (a loop counter) is found again without the scans.
  std::uint32_t h = hash_string(lhs);
  var_table *kept_table = nullptr;
  shell_variable *kept = kept_int_target(lhs, h, &kept_table);
  if (kept || lhs.find('[') == std::string_view::npos) {
    // Not an array reference.
    if (!kept && !legal_identifier(lhs)) {
      sh_invalidid(std::string(lhs).c_str());
      return nullptr;
    }
    var_table *table = kept_table;
    shell_variable *entry = kept;
    if (kept)
      v = kept;
    else
      entry = find_int_target(lhs, h, &table, &v);
    // An array is left to the general path below, where the value goes to element 0 through
    // bind_array_variable.
    if (entry && !array_p(entry)) {
      // bind_variable would find this same record again: assign it directly.
      isint = integer_p(entry);
      // The right side is already the final number, so the integer attribute is lifted during the
      // assignment to keep make_variable_value from evaluating it again. It goes back on the
      // record found, and on the one returned, which may differ.
      vunsetattr(entry, att_integer);
      shell_variable *r = bind_variable_entry(entry->name, rhs, table, entry, 0);
      if (isint) {
        vsetattr(entry, att_integer);
        if (r) vsetattr(r, att_integer);
      }
      if (r) vunsetattr(r, att_invisible);
      if (r && nameref_p(r))
        internal_warning("%s: assigning integer to name reference", std::string(lhs).c_str());
      return r;
    }
  } else if (valid_array_reference(lhs, vflags)) {
    isarr = true;
    int avflags = ((flags & ASS_NOEXPAND) ? AV_NOEXPAND : 0) | ((flags & ASS_ONEWORD) ? AV_ONEWORD : 0);
    v = array_variable_part(lhs, avflags, nullptr, nullptr);
  } else if (!legal_identifier(lhs)) {
    sh_invalidid(std::string(lhs).c_str());
    return nullptr;
  } else {
    v = find_variable(lhs);
  }
  // Kept because v is overwritten by the result of the assignment, which can be null or another
  // record. The integer attribute lifted below must return to the original in either case.
  shell_variable *orig = v;
  if (v) {
    isint = integer_p(v);
    vunsetattr(v, att_integer);
    // For an array named without a subscript, as in a=5, the value is meant for element 0.
    if (array_p(v) && !isarr) implicitarray = true;
  }
  if (isarr)
    v = assign_array_element(lhs, rhs, flags, nullptr);
  else if (implicitarray)
    v = bind_array_variable(lhs, 0, rhs, 0);
  else
    v = bind_variable(lhs, rhs, 0);
  if (isint) {
    if (orig) vsetattr(orig, att_integer);
    if (v) vsetattr(v, att_integer);
  }
  if (v) vunsetattr(v, att_invisible);
  if (v && nameref_p(v))
    internal_warning("%s: assigning integer to name reference", std::string(lhs).c_str());
  return v;
}

shell_variable *bind_var_to_int(std::string_view name, std::int64_t value, int flags) {
  return bind_int_variable(name, itos(value), flags);
}

// An existing variable is returned untouched, even if it has no value. The given text serves only
// when the lookup finds nothing, and the new variable is global.
shell_variable *set_if_not(std::string_view name, std::string_view value) {
  if (!shell_variables) create_variable_tables();
  shell_variable *v = find_variable(name);
  if (!v) v = bind_variable_internal(name, value, global_variables->table.get(), HASH_NOSRCH, 0);
  return v;
}

void set_var_read_only(std::string_view name) {
  shell_variable *v = find_variable(name);
  if (!v) {
    v = bind_variable(name, "", 0);
    // A name made readonly before it was set exists to carry the attribute but must still count as
    // unset, so the empty value it was bound with is hidden.
    if (v) vsetattr(v, att_invisible);
  }
  if (v) vsetattr(v, att_readonly);
}

// Creates the array in the global table, even within a function, and without looking for an
// existing variable, so callers look the name up first.
shell_variable *make_new_array_variable(std::string_view name) {
  shell_variable *v = make_new_variable(name, nullptr);
  var_setarray(v, array_create());
  vsetattr(v, att_array);
  return v;
}

shell_variable *make_new_assoc_variable(std::string_view name) {
  shell_variable *v = make_new_variable(name, nullptr);
  var_setassoc(v, assoc_create(ASSOC_HASH_BUCKETS));
  vsetattr(v, att_assoc);
  return v;
}

// ---------------------------------------------------------------- locals

namespace {

// make_local_variable once name has been looked up: refvar is the nameref
// find_variable_noref gave (null for none), old_var what find_variable gave
// and found_in the table it came from.
shell_variable *make_local_from(std::string_view name_in, int flags, shell_variable *refvar,
                                shell_variable *old_var, var_table *found_in);

}  // namespace

shell_variable *make_local_variable(std::string_view name, int flags) {
  // Cleared so that a name found nowhere passes a null table on, and not one left by an earlier
  // lookup.
  last_table_searched = nullptr;
  shell_variable *refvar = find_variable_noref(name);
  if (!refvar || (!nameref_p(refvar) && !refvar->get_hook)) {
    // Not a reference and no hook to run again: the second lookup would find
    // the same record in the same table.
    return make_local_from(name, flags, nullptr, refvar, last_table_searched);
  }
  if (!nameref_p(refvar)) refvar = nullptr;
  // Looked up afresh to follow the reference, or to run the hook once more. The table passed on is
  // the one where this second lookup ended, which for a reference is the table of its target.
  shell_variable *old_var = find_variable(name);
  return make_local_from(name, flags, refvar, old_var, last_table_searched);
}

shell_variable *make_local_variable_found(std::string_view name, int flags, shell_variable *found,
                                          var_table *found_in) {
  if (!found) found_in = nullptr;
  last_table_searched = found_in;
  return make_local_from(name, flags, nullptr, found, found_in);
}

namespace {

shell_variable *make_local_from(std::string_view name_in, int flags, shell_variable *refvar,
                                shell_variable *old_var, var_table *found_in) {
  std::string_view name = name_in;
  bool inherit = localvar_inherit || (flags & MKLOC_INHERIT);
  // The reference itself comes before its target. A second declaration of a local reference
  // therefore returns the reference, and a repeated local x returns the existing record with its
  // value unchanged.
  shell_variable *var = refvar ? refvar : old_var;
  if (var && local_p(var) && var->context == variable_context) return var;

  bool was_tmpvar = var && tempvar_p(var);
  std::optional<std::string> tmp_value;
  shell_variable *new_var = nullptr;

  // For x=1 f, the assignment is already a record in f's own scope. local x then takes over that
  // record with its value, instead of making a second one of the same name.
  if (was_tmpvar && var->context == variable_context && found_in != temporary_env.get()) {
    // Already moved into this function's scope by push_context.
    vunsetattr(var, att_invisible);
    new_var = var;
  } else {
    if (was_tmpvar) {
      // Copied now, while the old record is certain to be there; the new local receives this text
      // further down.
      if (const std::string *s = value_cell(var)) tmp_value = *s;
    }
    var_context *vc = function_scope_of_current_level();
    if (!vc) {
      internal_error("make_local_variable: no function context at current scope");
      return nullptr;
    }
    if (!vc->table) vc->table = new_local_table();

    // A readonly global cannot be hidden by a local, but a readonly local of a calling function
    // can, since its context is not 0. A noassign variable is refused at any level.
    if (old_var && (noassign_p(old_var) || (readonly_p(old_var) && old_var->context == 0))) {
      std::string n(name);
      if (readonly_p(old_var))
        sh_readonly(n.c_str());
      else
        builtin_error("%s: variable may not be assigned value", n.c_str());
      return nullptr;
    }

    new_var = hash_lookup(name, vc->table.get());
    // The scope already holds a record of that name which is not a local of this level. It is
    // wiped and used again, and since it stays in its place in the table, no epoch has to move.
    if (new_var) {
      var_clearvalue(new_var);
      new_var->attributes = 0;
      new_var->get_hook = nullptr;
      new_var->assign_hook = nullptr;
    } else {
      new_var = make_new_variable(name, vc->table.get());
    }
    if (old_var) {
      // The value from a temporary assignment goes before an inherited one. With neither, the
      // local starts without a value.
      if (was_tmpvar && tmp_value)
        var_setvalue(new_var, *tmp_value);
      else if (inherit)
        new_var->value = copy_value(old_var);
      if (inherit) {
        // The inherited value is the target's, so a copied nameref attribute would turn that text
        // into the name of a variable. Without inheritance the local takes over nothing but the
        // export attribute.
        new_var->attributes = old_var->attributes & ~att_nameref;
        new_var->get_hook = old_var->get_hook;
        new_var->assign_hook = old_var->assign_hook;
      } else {
        new_var->attributes = exported_p(old_var) ? att_exported : 0;
      }
    }
    vc->flags |= VC_HASLOCAL;
  }

  if (var_context *vc = function_scope_of_current_level()) vc->flags |= VC_HASLOCAL;
  new_var->context = variable_context;
  vsetattr(new_var, att_local);
  if (name == "IFS") setifs(new_var);
  // local x without a value still has to hide an outer x, yet count as unset. The record stays in
  // the table and is marked invisible until something is assigned.
  if (!was_tmpvar && !var_isset(new_var)) vsetattr(new_var, att_invisible);
  return new_var;
}

}  // namespace

shell_variable *make_local_array_variable(std::string_view name, int flags) {
  shell_variable *var = make_local_variable(name, flags & MKLOC_INHERIT);
  if (!var) return nullptr;
  if (array_p(var) || (assoc_p(var) && (flags & MKLOC_ASSOCOK))) return var;
  // An inherited scalar is converted so that its value is kept in the array. An associative array
  // cannot be converted, so the local gets a warning and starts as an empty array below.
  if (localvar_inherit && !assoc_p(var)) {
    convert_var_to_array(var);
    return var;
  }
  if (localvar_inherit && assoc_p(var)) {
    internal_warning("%s: cannot inherit value from incompatible type", var->name.c_str());
    vunsetattr(var, att_assoc);
  }
  var_setarray(var, array_create());
  vunsetattr(var, att_assoc);
  vsetattr(var, att_array);
  return var;
}

shell_variable *make_local_assoc_variable(std::string_view name, int flags) {
  shell_variable *var = make_local_variable(name, flags & MKLOC_INHERIT);
  if (!var) return nullptr;
  // The mirror image of make_local_array_variable: an indexed array is accepted as it is only if
  // the caller passes MKLOC_ARRAYOK, and with inheritance it is otherwise dropped for an empty
  // associative array.
  if (assoc_p(var) || (array_p(var) && (flags & MKLOC_ARRAYOK))) return var;
  if (localvar_inherit && !array_p(var)) {
    convert_var_to_assoc(var);
    return var;
  }
  if (localvar_inherit && array_p(var)) {
    internal_warning("%s: cannot inherit value from incompatible type", var->name.c_str());
    vunsetattr(var, att_array);
  }
  var_setassoc(var, assoc_create(ASSOC_HASH_BUCKETS));
  vunsetattr(var, att_array);
  vsetattr(var, att_assoc);
  return var;
}

// ---------------------------------------------------------------- unsetting

int makunbound(std::string_view name_in, var_context *scope) {
  // Copied because the argument may be a view of text that goes away with the record, while the
  // name is still needed for the special-variable hook at the end.
  std::string name(name_in);
  std::unique_ptr<shell_variable> old;
  var_context *vc = scope;
  for (; vc; vc = vc->down) {
    if (!vc->table) continue;
    if (auto e = vc->table->remove(name)) {
      binding_changed(e->khash);
      old = std::move(e->data);
      break;
    }
  }
  if (!old) return -1;

  if (exported_p(old.get())) array_needs_making = 1;

  // If a function runs local x and then unset x, $x must stay unset and not show the global x.
  // With localvar_unset the same holds for locals of calling functions. Other records are really
  // removed, which lets an outer one show again.
  if (local_p(old.get()) &&
      (old->context == variable_context || (localvar_unset && old->context < variable_context))) {
    // Keep a placeholder so the local still hides outer variables.
    int attrs = att_local | att_invisible;
    if (exported_p(old.get()) && tempvar_p(old.get())) attrs |= att_exported;
    var_clearvalue(old.get());
    old->attributes = attrs;
    old->get_hook = nullptr;
    old->assign_hook = nullptr;
    // Goes back into the table it came from. The epoch moved when the record was taken out, and no
    // lookup happens in between, so it need not move again.
    vc->table->insert(name, HASH_NOSRCH)->data = std::move(old);
    stupidly_hack_special_variables(name);
    return 0;
  }
  dispose_variable(std::move(old));
  stupidly_hack_special_variables(name);
  return 0;
}

int unbind_variable(std::string_view name) {
  shell_variable *v = var_lookup(name, shell_variables);
  // unset through a reference removes the target. If the reference leads to no existing variable,
  // nv is null and the reference itself is removed.
  shell_variable *nv = (v && nameref_p(v)) ? find_variable_nameref(v) : nullptr;
  if (nv) {
    std::string target = nv->name;
    return makunbound(target, shell_variables);
  }
  return makunbound(name, shell_variables);
}

// The result tells three cases apart: -2 for a variable that may not be unset, -1 for none found,
// 0 for success. The attributes tested are those of a reference's target, as find_variable follows
// references.
int check_unbind_variable(std::string_view name) {
  shell_variable *v = find_variable(name);
  if (v && readonly_p(v)) {
    internal_error("%s: cannot unset: readonly %s", std::string(name).c_str(), "variable");
    return -2;
  }
  if (v && non_unsettable_p(v)) {
    internal_error("%s: cannot unset", std::string(name).c_str());
    return -2;
  }
  return unbind_variable(name);
}

// A name that is absent or not a reference counts as success and nothing is changed.
int unbind_nameref(std::string_view name) {
  shell_variable *v = var_lookup(name, shell_variables);
  if (v && nameref_p(v)) return makunbound(name, shell_variables);
  return 0;
}

int unbind_variable_noref(std::string_view name) {
  if (var_lookup(name, shell_variables)) return makunbound(name, shell_variables);
  return 0;
}

int unbind_global_variable(std::string_view name) {
  shell_variable *v = var_lookup(name, global_variables);
  if (!v) return 0;
  shell_variable *nv = nameref_p(v) ? find_variable_nameref(v) : nullptr;
  if (nv) {
    std::string target = nv->name;
    // The target is removed from the innermost scope that holds it, because find_variable_nameref
    // resolved it along the whole chain and it need not be global.
    return makunbound(target, shell_variables);
  }
  return makunbound(name, global_variables);
}

int unbind_global_variable_noref(std::string_view name) {
  if (var_lookup(name, global_variables)) return makunbound(name, global_variables);
  return 0;
}

// ---------------------------------------------------------------- functions

shell_variable *find_function(std::string_view name) {
  return shell_functions ? hash_lookup(name, shell_functions.get()) : nullptr;
}

function_def *find_function_def(std::string_view name) { return function_defs.find(name); }

shell_variable *bind_function(std::string_view name, const command_node *command) {
  if (!shell_variables) create_variable_tables();
  shell_variable *entry = find_function(name);
  if (!entry) {
    // The table is made with the first function (a start-up that defines
    // none writes no page for it).
    if (!shell_functions) shell_functions = std::make_unique<var_table>(FUNCTIONS_HASH_BUCKETS);
    auto *e = shell_functions->insert(name, HASH_NOSRCH);
    e->data = std::make_unique<shell_variable>();
    e->data->name = std::string(name);
    entry = e->data.get();
  }
  // The function gets its own copy of the tree, so the caller's tree can be freed independently.
  // An existing record is kept and gets the new body, so its other attributes survive a
  // redefinition.
  if (command)
    var_setfunc(entry, copy_command(command));
  else
    var_clearvalue(entry);
  vsetattr(entry, att_function);
  if (mark_modified_vars) vsetattr(entry, att_exported);
  vunsetattr(entry, att_invisible);
  if (exported_p(entry)) array_needs_making = 1;
  return entry;
}

void bind_function_def(std::string_view name, const function_def *def, int flags) {
  if (!shell_variables) create_variable_tables();
  if (!def) return;
  // Bit 1 of flags asks for an existing definition to be replaced; without it the first one
  // stands.
  function_defs.bind(name, *def, (flags & 1) != 0);
}

int unbind_func(std::string_view name) {
  if (!shell_functions) return -1;
  // The removed entry is owned by e and freed on return, so the export check has to come before
  // that.
  auto e = shell_functions->remove(name);
  if (!e) return -1;
  if (e->data && exported_p(e->data.get())) array_needs_making = 1;
  return 0;
}

int unbind_function_def(std::string_view name) { return function_defs.remove(name) ? 0 : -1; }

// ---------------------------------------------------------------- scopes

void create_variable_tables() {
  // Can be called again at any time: the tables are made just once, though kept lookups are
  // dropped on each call.
  all_bindings_changed();
  if (!shell_variables) {
    auto g = std::make_unique<var_context>();
    g->scope = 0;
    g->table = std::make_unique<var_table>(VARIABLES_HASH_BUCKETS);
    shell_variables = global_variables = g.get();
    context_stack.clear();
    context_stack.push_back(std::move(g));
  }
  // shell_functions is made by the first definition.
}

std::unique_ptr<var_context> new_var_context(std::string_view name, int flags) {
  std::unique_ptr<var_context> vc;
  if (!spare_var_contexts.empty()) {
    vc = std::move(spare_var_contexts.back());
    spare_var_contexts.pop_back();
  } else {
    vc = std::make_unique<var_context>();
  }
  vc->name.assign(name.data(), name.size());
  // The level is read here, so a caller that enters a function must have raised variable_context
  // before this. Otherwise function_scope_of_current_level would not find the scope.
  vc->scope = variable_context;
  vc->flags = flags;
  return vc;
}

var_context *push_var_context(std::string_view name, int flags, std::unique_ptr<var_table> table) {
  if (!shell_variables) create_variable_tables();
  auto vc = new_var_context(name, flags);
  if (table) {
    table->walk([](auto *e) {
      binding_changed(e->khash);
      // Marks the passed-in assignments as belonging to this level, which is how make_local_from
      // recognises one that it can take over. Each name's epoch moves because the new scope may
      // hide an outer variable; a scope without a table hides nothing and moves none.
      if (e->data) e->data->context = variable_context;
      return 0;
    });
    vc->table = std::move(table);
    vc->flags |= VC_HASTMPVAR;
  }
  vc->down = shell_variables;
  shell_variables->up = vc.get();
  shell_variables = vc.get();
  // Moving the pointer does not move the scope itself, so the raw pointers stored just above
  // remain valid. From here on context_stack owns it.
  context_stack.push_back(std::move(vc));
  return shell_variables;
}

var_context *push_scope(int flags, std::unique_ptr<var_table> table) {
  return push_var_context("", flags, std::move(table));
}

void pop_var_context() {
  var_context *vcxt = shell_variables;
  // A wrong head, or a function scope with nothing below it, is reported and left alone. Removing
  // it would put the chain out of step with the nesting of calls.
  if (!vcxt || !(vcxt->flags & VC_FUNCENV)) {
    internal_error("pop_var_context: head of shell_variables not a function context");
    return;
  }
  if (!vcxt->down) {
    internal_error("pop_var_context: no global_variables context");
    return;
  }
  std::unique_ptr<var_context> vc = take_head();
  // The scope is already off the chain here, so whatever push_func_var does with a record acts on
  // the scopes below. Only after that can the emptied table and scope be kept for the next call.
  drain_table(vc->table.get(), push_func_var);
  keep_spare_local_table(std::move(vc->table));
  keep_spare_var_context(std::move(vc));
}

void pop_scope(int is_special) {
  var_context *vcxt = shell_variables;
  if (!vcxt || !(vcxt->flags & (VC_TEMPENV | VC_BLTNENV)) || vcxt == global_variables) {
    internal_error("pop_scope: head of shell_variables not a temporary environment scope");
    return;
  }
  std::unique_ptr<var_context> vc = take_head();
  // A special builtin hands its temporary assignments to a different rule than other commands do,
  // so callers must pass the right kind.
  if (is_special)
    drain_table(vc->table.get(), push_builtin_var);
  else
    drain_table(vc->table.get(), push_exported_var);
  vc.reset();
  // The scope may have held its own IFS, so whatever is derived from that variable has to be
  // refreshed from the one now in force.
  sv_ifs("IFS");
}

void dispose_var_context(std::unique_ptr<var_context> vc) {
  if (vc && vc->table) delete_all_variables(vc->table.get());
}

void reset_local_contexts() {
  while (shell_variables && shell_variables != global_variables) dispose_var_context(take_head());
  // Scopes are dropped without handing any record to an outer scope, unlike in pop_var_context.
  // Afterwards the global scope is the head and the level is 0 again, as at the top level.
  if (global_variables) shell_variables = global_variables;
  variable_context = 0;
}

void delete_all_contexts(var_context *) {
  // The argument is not used. The global scope survives as an empty one, so the store can still be
  // used afterwards.
  reset_local_contexts();
  if (global_variables) delete_all_variables(global_variables->table.get());
}

void kill_all_local_variables() {
  var_context *vc = function_scope_of_current_level();
  // Nothing is done unless a local was declared. The table itself goes too, and make_local_from
  // makes a new one when the function declares another local.
  if (vc && vc->table && (vc->flags & VC_HASLOCAL)) {
    delete_all_variables(vc->table.get());
    vc->table.reset();
    all_bindings_changed();
  }
}

// ---------------------------------------------------------------- records

void dispose_variable(std::unique_ptr<shell_variable> var) {
  if (!var) return;
  if (exported_p(var.get())) array_needs_making = 1;
  recycle_variable(std::move(var));
}

void recycle_variable(std::unique_ptr<shell_variable> var) {
  if (!var) return;
  // Dropping the value frees what it owns (an array, a function's tree) now,
  // as destroying the record would.
  var->value = std::monostate{};
  // When the record is not kept, it is destroyed on return with its value already gone. The fields
  // reset below are what new_record's callers expect to find empty.
  if (!reuse_allowed || spare_records.size() >= SPARE_RECORDS) return;
  var->name.clear();
  var->exportstr.clear();
  var->get_hook = nullptr;
  var->assign_hook = nullptr;
  var->attributes = 0;
  var->context = 0;
  spare_records.push_back(std::move(var));
}

void dispose_variable_value(shell_variable *var) { var_clearvalue(var); }

// Plainer than makunbound: no placeholder is left for a local and no special-variable hook runs,
// so an outer variable of the same name shows at once.
int delete_var(std::string_view name, var_context *scope) {
  for (var_context *vc = scope; vc; vc = vc->down) {
    if (!vc->table) continue;
    if (auto e = vc->table->remove(name)) {
      binding_changed(e->khash);
      dispose_variable(std::move(e->data));
      return 0;
    }
  }
  return -1;
}

void delete_all_variables(var_table *table) {
  if (!table) return;
  // The export check needs its own pass, because flush() destroys the records. A single step of
  // all epochs then takes the place of one per name.
  table->walk([](auto *e) {
    if (e->data && exported_p(e->data.get())) array_needs_making = 1;
    return 0;
  });
  table->flush();
  all_bindings_changed();
}

// Indexed and associative arrays cannot inherit from each other, so those two pairings give 0 and
// any other gives 1.
int validate_inherited_value(shell_variable *var, int type) {
  if (type == att_array && assoc_p(var)) return 0;
  if (type == att_assoc && array_p(var)) return 0;
  return 1;
}

void make_funcname_visible(int on) {
  static kept_lookup funcname("FUNCNAME");
  make_funcname_visible(find_variable_cached(funcname), on);
}

void make_funcname_visible(shell_variable *v, int on) {
  // Without its hook the variable is no longer the special one, so its visibility is left as it
  // is.
  if (!v || !v->get_hook) return;
  if (on)
    vunsetattr(v, att_invisible);
  else
    vsetattr(v, att_invisible);
}

// ---------------------------------------------------------------- listings

namespace {

void flatten(var_table *t, sh_var_map_func_t pred, var_list &list,
             std::unordered_set<std::string_view> &seen) {
  if (!t) return;
  t->walk([&](auto *e) {
    shell_variable *v = e->data.get();
    // Scopes are visited from the inside out, so the first record of a name that passes pred is
    // listed and outer ones are dropped. pred is asked before the name is noted: an inner record
    // that fails it, such as an invisible local, does not hide an outer one that passes.
    if (v && (!pred || pred(v)) && seen.insert(v->name).second) list.push_back(v);
    return 0;
  });
}

bool name_less(const shell_variable *a, const shell_variable *b) {
  return std::strcmp(a->name.c_str(), b->name.c_str()) < 0;
}

}  // namespace

void sort_variables(var_list &list) { std::sort(list.begin(), list.end(), name_less); }

var_list map_over(sh_var_map_func_t pred, var_context *scope) {
  var_list list;
  std::size_t total = 0;
  // The total counts names once per scope, so it is an upper bound on the length of the list. With
  // 0 the function returns before it builds a set.
  for (var_context *vc = scope; vc; vc = vc->down) total += hash_size(vc->table.get());
  if (total == 0) return list;
  list.reserve(total);
  // Sized by its bucket count: reserve() works the count out in floating
  // point (a call of ceil), which alone would tie the program to libm.
  std::unordered_set<std::string_view> seen(total);
  for (var_context *vc = scope; vc; vc = vc->down) flatten(vc->table.get(), pred, list, seen);
  return list;
}

var_list map_over_funcs(sh_var_map_func_t pred) {
  var_list list;
  if (!shell_functions || shell_functions->size() == 0) return list;
  std::unordered_set<std::string_view> seen;
  flatten(shell_functions.get(), pred, list, seen);
  return list;
}

var_list vapply(sh_var_map_func_t pred) {
  var_list l = map_over(pred, shell_variables);
  sort_variables(l);
  return l;
}

static var_list fapply(sh_var_map_func_t pred) {
  var_list l = map_over_funcs(pred);
  sort_variables(l);
  return l;
}

int visible_var(shell_variable *v) { return !invisible_p(v); }
int visible_and_exported(shell_variable *v) { return !invisible_p(v) && exported_p(v); }
int local_and_exported(shell_variable *v) {
  return !invisible_p(v) && local_p(v) && v->context == variable_context && exported_p(v);
}
int variable_in_context(shell_variable *v) { return local_p(v) && v->context == variable_context; }
int visible_variable_in_context(shell_variable *v) {
  return !invisible_p(v) && local_p(v) && v->context == variable_context;
}
int visible_array_vars(shell_variable *v) { return !invisible_p(v) && (array_p(v) || assoc_p(v)); }

var_list all_shell_variables() { return vapply(nullptr); }
var_list all_visible_variables() { return vapply(visible_var); }
var_list all_exported_variables() { return vapply(visible_and_exported); }
var_list local_exported_variables() { return vapply(local_and_exported); }
var_list all_array_variables() { return vapply(visible_array_vars); }
var_list all_shell_functions() { return fapply(nullptr); }
var_list all_visible_functions() { return fapply(visible_var); }

var_list all_local_variables(int visible_only) {
  var_list list;
  var_context *vc = function_scope_of_current_level();
  if (!vc) {
    internal_error("all_local_variables: no function context at current scope");
    return list;
  }
  // Variables that came only from assignments before the call do not set VC_HASLOCAL, so until
  // something is declared local the list is empty.
  if (!vc->table || vc->table->size() == 0 || !(vc->flags & VC_HASLOCAL)) return list;
  std::unordered_set<std::string_view> seen;
  flatten(vc->table.get(), visible_only ? visible_variable_in_context : variable_in_context, list,
          seen);
  sort_variables(list);
  return list;
}

strvec all_variables_matching_prefix(std::string_view prefix) {
  strvec out;
  // The names come out sorted because the list they are taken from is.
  var_list vars = all_visible_variables();
  for (shell_variable *v : vars)
    if (prefix.empty() || v->name.compare(0, prefix.size(), prefix) == 0) out.push_back(v->name);
  return out;
}

// ---------------------------------------------------------------- printing

void print_var_value(shell_variable *var, int quote) {
  const std::string *v = value_cell(var);
  if (!v) return;
  // $'...' quoting comes first, for text it is needed for, but is not used in posix mode, where
  // such text is left to the single-quote test. Text that needs neither is written by length.
  if (quote && !posixly_correct && ansic_shouldquote(*v))
    std::fputs(ansic_quote(*v).c_str(), stdout);
  else if (quote && sh_contains_shell_metas(*v))
    std::fputs(sh_single_quote(*v).c_str(), stdout);
  else
    std::fwrite(v->data(), 1, v->size(), stdout);
}

void print_var_function(shell_variable *var) {
  if (command_node *c = function_cell(var)) {
    std::string text = named_function_string(nullptr, c, FUNC_MULTILINE | FUNC_EXTERNAL);
    std::fputs(text.c_str(), stdout);
  }
}

void print_assignment(shell_variable *var) {
  // A variable without a value prints nothing. Functions and arrays have to be sorted out before
  // the last branch, since print_var_value can print only a text value.
  if (!var_isset(var)) return;
  if (function_p(var)) {
    std::printf("%s", var->name.c_str());
    print_var_function(var);
    std::printf("\n");
  } else if (array_p(var)) {
    print_array_assignment(var, 0);
  } else if (assoc_p(var)) {
    print_assoc_assignment(var, 0);
  } else {
    std::printf("%s=", var->name.c_str());
    print_var_value(var, 1);
    std::printf("\n");
  }
}

void print_var_list(const var_list &list) {
  for (shell_variable *v : list)
    if (!invisible_p(v)) print_assignment(v);
}

// The name is printed here because print_var_function passes no name to named_function_string.
// Unlike print_var_list it does not leave out invisible entries; the caller chooses the list.
void print_func_list(const var_list &list) {
  for (shell_variable *v : list) {
    std::printf("%s ", v->name.c_str());
    print_var_function(v);
    std::printf("\n");
  }
}
