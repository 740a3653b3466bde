// The variable store: every shell variable and every shell function.
//
// Variables live in a chain of scopes (var_context): the global scope at the
// bottom, one scope per running shell function, and short-lived scopes for a
// command's temporary assignments or a builtin's environment.  Lookups run a
// variable's get hook; assignments apply the integer and case attributes, the
// readonly and noassign checks and the assign hook.  Special-variable
// handlers (specialvars.h) run where a caller asks for them.
//
// Records are owned by their scope's table; pointers handed out stay valid
// until the variable is unset or its scope ends.  Strings handed out as
// `const std::string *` are borrowed from the record and valid until the
// variable next changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/command.h"
#include "core/hashlib.h"
#include "core/support/strvec.h"
#include "expand/array.h"

struct shell_variable;

// A get hook returns the record to use (usually the same one, refreshed).
using sh_var_value_func_t = shell_variable *(*)(shell_variable *);
// An assign hook stores value itself: (record, value, index, key); index is
// -1 and key empty unless an element is assigned.  Returns the record.
using sh_var_assign_func_t = shell_variable *(*)(shell_variable *,
                                                 std::optional<std::string_view> value,
                                                 std::int64_t index, std::string_view key);

// Attribute bits; the letters are those declare shows.
enum var_attribute : int {
  att_exported = 0x1,      // x
  att_readonly = 0x2,      // r
  att_array = 0x4,         // a
  att_function = 0x8,      // f
  att_integer = 0x10,      // i
  att_local = 0x20,
  att_assoc = 0x40,        // A
  att_trace = 0x80,        // t
  att_uppercase = 0x100,   // u
  att_lowercase = 0x200,   // l
  att_capcase = 0x400,     // c
  att_nameref = 0x800,     // n
  att_invisible = 0x1000,  // declared but unset
  att_nounset = 0x2000,    // cannot be unset
  att_noassign = 0x4000,   // assignments silently ignored
  att_imported = 0x8000,   // came from the environment
  att_nofree = 0x20000,    // value is shared; see dispose_variable_value
  att_regenerate = 0x40000,  // dynamic value rebuilt on each use
  att_tempvar = 0x100000,  // belongs to a temporary environment
  att_propagate = 0x200000 // copy to the enclosing scope when the scope ends
};

constexpr int attmask_user = 0xfff;   // the bits declare can set or show
constexpr int attmask_int = 0xff000;
constexpr int attmask_scope = 0xf00000;

// The flags word of every binding operation.
enum assign_flags : int {
  ASS_APPEND = 0x1,      // +=
  ASS_MKLOCAL = 0x2,     // make local (declare inside a function)
  ASS_MKASSOC = 0x4,     // make associative
  ASS_MKGLOBAL = 0x8,    // declare -g
  ASS_NAMEREF = 0x10,    // the value is a nameref target and must be valid
  ASS_FORCE = 0x20,      // assign even when readonly; don't check unset namerefs
  ASS_CHKLOCAL = 0x40,   // with ASS_MKGLOBAL: resolve namerefs through all scopes
  ASS_NOEXPAND = 0x80,   // the subscript is already expanded
  ASS_NOEVAL = 0x100,    // no integer or case attributes
  ASS_NOLONGJMP = 0x200, // keep an invalid arithmetic value as text
  ASS_NOINVIS = 0x400,   // passed through (declare)
  ASS_ALLOWALLSUB = 0x800,  // @ and * are plain keys of an assoc
  ASS_ONEWORD = 0x1000   // the whole subscript is one word
};

// Flags of the making of locals.
enum local_flags : int {
  MKLOC_ASSOCOK = 0x1,  // an associative local may stay when indexed is asked for
  MKLOC_ARRAYOK = 0x2,  // an indexed local may stay when associative is asked for
  MKLOC_INHERIT = 0x4   // inherit value and attributes (declare -I)
};

// Frees a function's command tree with dispose_command.
struct command_tree_deleter {
  void operator()(command_node *c) const;
};
using function_tree = std::unique_ptr<command_node, command_tree_deleter>;

// The value of a variable: none, a string, an indexed array, an associative
// array or a function's command tree.  The attributes say which one a
// variable is meant to have; the accessors below return null on a mismatch.
using var_value = std::variant<std::monostate, std::string, std::unique_ptr<indexed_array>,
                               std::unique_ptr<assoc_array>, function_tree>;

struct shell_variable {
  std::string name;
  var_value value;
  std::string exportstr;   // cached "name=value" for children; empty: none
  sh_var_value_func_t get_hook = nullptr;
  sh_var_assign_func_t assign_hook = nullptr;
  int attributes = 0;      // var_attribute bits
  int context = 0;         // function nesting level of the owning scope
};

using var_table = hash_table<std::unique_ptr<shell_variable>>;

// Scope flags.
enum var_context_flags : int {
  VC_HASLOCAL = 0x1,
  VC_HASTMPVAR = 0x2,
  VC_FUNCENV = 0x4,
  VC_BLTNENV = 0x8,
  VC_TEMPENV = 0x10
};

// One scope of the chain.
struct var_context {
  std::string name;          // function name; empty for none
  int scope = 0;             // variable_context when the scope was made
  int flags = 0;             // var_context_flags
  var_context *up = nullptr;    // newer scope
  var_context *down = nullptr;  // older scope, towards the global one
  std::unique_ptr<var_table> table;
};

// A growable, sorted list of records; the form of every listing.
using var_list = std::vector<shell_variable *>;

// Predicate of the listings.
using sh_var_map_func_t = int (*)(shell_variable *);

// ---------------------------------------------------------------- state

extern var_context *shell_variables;   // innermost scope
extern var_context *global_variables;  // the global scope
extern std::unique_ptr<var_table> shell_functions;
extern int variable_context;           // function nesting level
extern var_table *last_table_searched;
extern shell_variable nameref_invalid_value;  // sentinels; compare addresses
extern shell_variable nameref_maxloop_value;
extern int array_needs_making;         // export environment is stale
// mark_modified_vars (set -a) is core/flags.h's.
extern int localvar_inherit;           // shopt localvar_inherit
extern int localvar_unset;             // shopt localvar_unset

// ---------------------------------------------------------------- accessors

inline bool var_isset(const shell_variable *v) {
  return !std::holds_alternative<std::monostate>(v->value);
}
inline bool var_isnull(const shell_variable *v) { return !var_isset(v); }
inline std::string *value_cell(shell_variable *v) { return std::get_if<std::string>(&v->value); }
inline const std::string *value_cell(const shell_variable *v) {
  return std::get_if<std::string>(&v->value);
}
inline indexed_array *array_cell(const shell_variable *v) {
  auto p = std::get_if<std::unique_ptr<indexed_array>>(&v->value);
  return p ? p->get() : nullptr;
}
inline assoc_array *assoc_cell(const shell_variable *v) {
  auto p = std::get_if<std::unique_ptr<assoc_array>>(&v->value);
  return p ? p->get() : nullptr;
}
inline command_node *function_cell(const shell_variable *v) {
  auto p = std::get_if<function_tree>(&v->value);
  return p ? p->get() : nullptr;
}
// A nameref's value: the name it refers to.
inline const std::string *nameref_cell(const shell_variable *v) { return value_cell(v); }

// Setting a value drops the cached export string.
inline void var_setvalue(shell_variable *v, std::string s) {
  v->value = std::move(s);
  v->exportstr.clear();
}
inline void var_setarray(shell_variable *v, std::unique_ptr<indexed_array> a) {
  v->value = std::move(a);
  v->exportstr.clear();
}
inline void var_setassoc(shell_variable *v, std::unique_ptr<assoc_array> h) {
  v->value = std::move(h);
  v->exportstr.clear();
}
// Takes ownership of the tree.
inline void var_setfunc(shell_variable *v, command_node *c) {
  v->value = function_tree(c);
  v->exportstr.clear();
}
inline void var_clearvalue(shell_variable *v) {
  v->value = std::monostate{};
  v->exportstr.clear();
}

inline void vsetattr(shell_variable *v, int a) { v->attributes |= a; }
inline void vunsetattr(shell_variable *v, int a) { v->attributes &= ~a; }

inline bool exported_p(const shell_variable *v) { return v->attributes & att_exported; }
inline bool readonly_p(const shell_variable *v) { return v->attributes & att_readonly; }
inline bool array_p(const shell_variable *v) { return v->attributes & att_array; }
inline bool function_p(const shell_variable *v) { return v->attributes & att_function; }
inline bool integer_p(const shell_variable *v) { return v->attributes & att_integer; }
inline bool local_p(const shell_variable *v) { return v->attributes & att_local; }
inline bool assoc_p(const shell_variable *v) { return v->attributes & att_assoc; }
inline bool trace_p(const shell_variable *v) { return v->attributes & att_trace; }
inline bool uppercase_p(const shell_variable *v) { return v->attributes & att_uppercase; }
inline bool lowercase_p(const shell_variable *v) { return v->attributes & att_lowercase; }
inline bool capcase_p(const shell_variable *v) { return v->attributes & att_capcase; }
inline bool nameref_p(const shell_variable *v) { return v->attributes & att_nameref; }
inline bool invisible_p(const shell_variable *v) { return v->attributes & att_invisible; }
inline bool non_unsettable_p(const shell_variable *v) { return v->attributes & att_nounset; }
inline bool noassign_p(const shell_variable *v) { return v->attributes & att_noassign; }
inline bool imported_p(const shell_variable *v) { return v->attributes & att_imported; }
inline bool nofree_p(const shell_variable *v) { return v->attributes & att_nofree; }
inline bool regen_p(const shell_variable *v) { return v->attributes & att_regenerate; }
inline bool tempvar_p(const shell_variable *v) { return v->attributes & att_tempvar; }
inline bool propagate_p(const shell_variable *v) { return v->attributes & att_propagate; }

// ---------------------------------------------------------------- lookup
// Each returns the record or null.

// One table; records last_table_searched.  No nameref following, no hook.
shell_variable *hash_lookup(std::string_view name, var_table *table);
// The first table from scope downwards that holds name.  No hook.
shell_variable *var_lookup(std::string_view name, var_context *scope);
enum find_variable_flags : int { FV_FORCETEMPENV = 0x1, FV_SKIPINVISIBLE = 0x2 };
shell_variable *find_variable_internal(std::string_view name, int flags);
// The ordinary lookup: temporary environment when a builtin runs or
// assignments go to the environment, then the chain; namerefs followed.
shell_variable *find_variable(std::string_view name);
// find_variable for a caller that has hash_string(name) already (a fixed
// name looked up again and again).
shell_variable *find_variable_hashed(std::string_view name, std::uint32_t hash);
// find_variable of a fixed name looked up after every command or call
// (PIPESTATUS, FUNCNAME, ...), keeping what the scope chain gave for the
// name until a variable of that name is made or removed or a scope holding
// one comes or goes.  The get hook and a nameref are followed on every call
// as find_variable does; a temporary environment is searched as usual.
struct kept_lookup {
  std::string_view name;
  std::uint32_t hash;
  bool kept = false;
  std::uint64_t epoch = 0;
  shell_variable *found = nullptr;
  var_table *table = nullptr;
  explicit kept_lookup(std::string_view n) : name(n), hash(hash_string(n)) {}
};
// The scope-chain epochs kept_lookup compares with (one per hash slot; see
// variables.cpp).
constexpr std::uint32_t BINDING_EPOCH_SLOTS = 64;
extern std::uint64_t variable_binding_epochs[BINDING_EPOCH_SLOTS];
extern std::unique_ptr<var_table> temporary_env;  // expand/env.h
shell_variable *find_variable_kept_slow(kept_lookup &k);
shell_variable *find_variable_nameref(shell_variable *var);
inline shell_variable *find_variable_cached(kept_lookup &k) {
  if (!temporary_env && shell_variables && k.kept &&
      k.epoch == variable_binding_epochs[k.hash & (BINDING_EPOCH_SLOTS - 1)]) {
    last_table_searched = k.table;
    shell_variable *v = k.found;
    if (v && v->get_hook) v = v->get_hook(v);
    if (v && nameref_p(v)) v = find_variable_nameref(v);
    return v;
  }
  return find_variable_kept_slow(k);
}
shell_variable *find_variable_for_assignment(std::string_view name);
shell_variable *find_variable_noref(std::string_view name);
shell_variable *find_variable_no_invisible(std::string_view name);
shell_variable *find_variable_tempenv(std::string_view name);
shell_variable *find_variable_notempenv(std::string_view name);
shell_variable *find_shell_variable(std::string_view name);
shell_variable *find_global_variable(std::string_view name);
shell_variable *find_global_variable_noref(std::string_view name);

// The string value: element 0 of an indexed array, key "0" of an
// associative one, else the string; null for none.  Borrowed.
const std::string *get_variable_value(shell_variable *var);
// find_variable then get_variable_value.
const std::string *get_string_value(std::string_view name);
// The lookup the line editor, history and tilde libraries use.
const std::string *sh_get_env_value(std::string_view name);

// ---------------------------------------------------------------- namerefs

// Follows a nameref for reading; null when it loops or is too long.
shell_variable *find_variable_nameref(shell_variable *var);
// Follows references inside one scope's table (assignment).
shell_variable *find_nameref_at_context(shell_variable *var, var_context *scope);
// The last nameref of the chain starting at name; flags nonzero also
// returns an unset (invisible) nameref.
shell_variable *find_variable_last_nameref(std::string_view name, int flags);
shell_variable *find_global_variable_last_nameref(std::string_view name, int flags);
// find_variable_noref and find_variable_last_nameref through a kept lookup
// (see kept_lookup): the same results, hooks run the same way.
shell_variable *find_variable_noref_cached(kept_lookup &k);
shell_variable *find_variable_last_nameref_cached(kept_lookup &k, int flags);
// For creation and assignment: &nameref_invalid_value when the nameref's
// value is not a valid name (after the invalid-identifier message).
shell_variable *find_variable_nameref_for_create(std::string_view name, int flags);
shell_variable *find_variable_nameref_for_assignment(std::string_view name, int flags);
// The name an assignment with these flags really targets.
std::string nameref_transform_name(std::string_view name, int assign_flags);

// ---------------------------------------------------------------- binding
// value nullopt is the null value (declared without a value).

// The main assignment: innermost function or builtin scope that holds the
// name, else the global table.  Returns the record, or null on failure; a
// readonly variable reports "%s: readonly variable" and is returned
// unchanged (callers test readonly_p to tell failure).
shell_variable *bind_variable(std::string_view name, std::optional<std::string_view> value,
                              int flags);
shell_variable *bind_global_variable(std::string_view name,
                                     std::optional<std::string_view> value, int flags);
// `_' after a command: bound to text, its exported attribute cleared.
shell_variable *bind_lastarg_variable(std::string_view text);
// hash_flags HASH_NOSRCH creates without looking first.
shell_variable *bind_variable_internal(std::string_view name,
                                       std::optional<std::string_view> value,
                                       var_table *table, int hash_flags, int flags);
// Assigns to a given record.
shell_variable *bind_variable_value(shell_variable *var, std::optional<std::string_view> value,
                                    int flags);
// The text that would be stored: attributes applied, append joined.
// nullopt for a null value.  May jump (invalid arithmetic, no 0x200).
std::optional<std::string> make_variable_value(shell_variable *var,
                                               std::optional<std::string_view> value,
                                               int flags);
// For arithmetic, read and completion: value already evaluated.
shell_variable *bind_int_variable(std::string_view name, std::optional<std::string_view> value,
                                  int flags);
shell_variable *bind_var_to_int(std::string_view name, std::int64_t value, int flags);
// The variable, made global with value when find_variable finds nothing.
shell_variable *set_if_not(std::string_view name, std::string_view value);
// Sets readonly, making the variable (empty, invisible) when missing.
void set_var_read_only(std::string_view name);
// A new record in table (value none), or in the global table when null.
shell_variable *make_new_variable(std::string_view name, var_table *table);
// New global variables holding an empty array or a 1024-bucket table.
shell_variable *make_new_array_variable(std::string_view name);
shell_variable *make_new_assoc_variable(std::string_view name);

// ---------------------------------------------------------------- locals
// Null on failure (message printed).

shell_variable *make_local_variable(std::string_view name, int flags);
// make_local_variable for a caller that has just looked name up with
// find_variable_noref and got found (null, or a record that is neither a
// nameref nor has a get hook) from the table found_in.
shell_variable *make_local_variable_found(std::string_view name, int flags, shell_variable *found,
                                          var_table *found_in);
shell_variable *make_local_array_variable(std::string_view name, int flags);
shell_variable *make_local_assoc_variable(std::string_view name, int flags);

// ---------------------------------------------------------------- unsetting
// 0 on success, -1 when nothing was found, -2 when refused.

int unbind_variable(std::string_view name);
// Refuses readonly ("%s: cannot unset: readonly variable") and nounset.
int check_unbind_variable(std::string_view name);
int unbind_nameref(std::string_view name);
int unbind_variable_noref(std::string_view name);
int unbind_global_variable(std::string_view name);
int unbind_global_variable_noref(std::string_view name);
int makunbound(std::string_view name, var_context *scope);

// ---------------------------------------------------------------- functions

shell_variable *find_function(std::string_view name);
// The copy of name's definition record (flags, line, source file; no name or
// body), or null.  The record stays the same object while the definition
// exists (a replacing bind_function_def updates it in place); unbinding the
// definition frees it.
function_def *find_function_def(std::string_view name);
// Stores a copy of command (copy_command); null stays null.
shell_variable *bind_function(std::string_view name, const command_node *command);
// Keeps a copy of def without its body; flags 0x1 replaces an existing one.
void bind_function_def(std::string_view name, const function_def *def, int flags);
int unbind_func(std::string_view name);
int unbind_function_def(std::string_view name);

// ---------------------------------------------------------------- scopes

void create_variable_tables();
// A new unlinked scope named name (empty: none) at the current level.
std::unique_ptr<var_context> new_var_context(std::string_view name, int flags);
// Links a new scope above the head.  A given table becomes the scope's; its
// records take the current level and the scope gets VC_HASTMPVAR.
var_context *push_var_context(std::string_view name, int flags, std::unique_ptr<var_table> table);
var_context *push_scope(int flags, std::unique_ptr<var_table> table);
// Leaves a function scope; survivors move down (push_func_var).
void pop_var_context();
// Leaves a builtin or temporary-environment scope.
void pop_scope(int is_special);
void dispose_var_context(std::unique_ptr<var_context> vc);
// Drops every scope above the global one; variable_context = 0.
void reset_local_contexts();
// Drops every scope from vc (null: the head) down, empties the global table.
void delete_all_contexts(var_context *vc);
// Empties the function scope of the current level.
void kill_all_local_variables();

// ---------------------------------------------------------------- records

// Frees a record (it must already be out of its table).
void dispose_variable(std::unique_ptr<shell_variable> var);
// Frees a record out of its table, keeping its storage for a later
// make_new_variable (no export bookkeeping: see dispose_variable).
void recycle_variable(std::unique_ptr<shell_variable> var);
void dispose_variable_value(shell_variable *var);
int delete_var(std::string_view name, var_context *scope);
void delete_all_variables(var_table *table);
int validate_inherited_value(shell_variable *var, int type);
// FUNCNAME becomes visible (on) or invisible (off).
void make_funcname_visible(int on);
// The same for v, the record find_variable("FUNCNAME") gives now.
void make_funcname_visible(shell_variable *v, int on);

// ---------------------------------------------------------------- listings
// Sorted by name in byte order; empty when there is nothing.

var_list map_over(sh_var_map_func_t predicate, var_context *scope);
var_list map_over_funcs(sh_var_map_func_t predicate);
var_list vapply(sh_var_map_func_t predicate);
void sort_variables(var_list &list);
var_list all_shell_variables();
var_list all_visible_variables();
var_list all_exported_variables();
var_list local_exported_variables();
var_list all_array_variables();
var_list all_local_variables(int visible_only);
var_list all_shell_functions();
var_list all_visible_functions();
strvec all_variables_matching_prefix(std::string_view prefix);

int visible_var(shell_variable *v);
int visible_and_exported(shell_variable *v);
int local_and_exported(shell_variable *v);
int variable_in_context(shell_variable *v);
int visible_variable_in_context(shell_variable *v);
int visible_array_vars(shell_variable *v);

// ---------------------------------------------------------------- printing
// On standard output (set, declare).

void print_var_list(const var_list &list);
void print_func_list(const var_list &list);
void print_assignment(shell_variable *var);
void print_var_value(shell_variable *var, int quote);
void print_var_function(shell_variable *var);
