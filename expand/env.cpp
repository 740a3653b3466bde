// The export environment, temporary environments, function call frames and
// positional parameters, VESK_ARGV/VESK_ARGC and PIPESTATUS.

#include "expand/env.h"

#include <charconv>

#include <array>
#include <charconv>
#include <cstring>

#include "builtins/common.h"
#include "builtins/set.h"
#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/print_cmd.h"
#include "core/shell.h"
#include "core/support/strings.h"
#include "expand/arrayfunc.h"
#include "expand/param.h"
#include "expand/quote.h"
#include "expand/specialvars.h"
#include "expand/subst.h"

// Builds the environment strings handed to child processes and keeps the variable and parameter
// state that changes around a command or function call. Assignments before a command collect in
// temporary_env; when it ends, a rule function takes each record and either rebinds it in a
// lasting scope or lets it go. Code that changes exported state sets array_needs_making, and
// maybe_make_export_env then rebuilds export_env and the pointers environ uses. A function call
// pairs push_context with pop_context, which move the positional parameters through a stack of
// frames. The last part maintains the argument stacks and PIPESTATUS.
extern char **environ;

// Owns the "NAME=value" strings; envp_ptrs only points into them, so a change here has to be
// followed by refresh_envp before environ is read.
strvec export_env;
std::unique_ptr<var_table> temporary_env;
std::unique_ptr<var_table> invalid_env;
// assigning_in_environment is defined with the expansion driver (expand/subst.cpp).
std::optional<std::string> dollar_vars[10];
// Holds the positional parameters after $9. The list has one owner at a time: this variable while
// current, or the frame push_dollar_vars moved it to.
word_list *rest_of_args = nullptr;
int posparam_count = 0;
int vesk_argv_initialized = 0;

namespace {

constexpr int TEMPENV_HASH_BUCKETS = 4;
constexpr int INVALID_ENV_BUCKETS = 64;
constexpr int VARIABLES_HASH_BUCKETS = 1024;

// environ points here: pointers into export_env's strings.
std::vector<char *> envp_ptrs{nullptr};

// At exit, let environ go before the vector it points into does.
struct envp_guard {
  // Static objects of one file are destroyed in reverse order, so this guard has to stay declared
  // after envp_ptrs. The comparison leaves environ alone if something else has replaced it.
  ~envp_guard() {
    if (environ == envp_ptrs.data()) environ = nullptr;
  }
} forget_envp_at_exit;

// Rebuilds all pointers rather than patching one, because growing the vector or assigning to a
// string can move the characters. The closing null is the end mark that exec and getenv rely on.
void refresh_envp() {
  envp_ptrs.clear();
  envp_ptrs.reserve(export_env.size() + 1);
  for (auto &s : export_env) envp_ptrs.push_back(s.data());
  envp_ptrs.push_back(nullptr);
  environ = envp_ptrs.data();
}

// Names of special variables whose handlers run once a temporary
// environment has been emptied; null when none is being emptied.
strvec *tempvar_list = nullptr;

// Does nothing outside dispose_temporary_env. The name is copied into the list, since the record
// may be gone by the time the handlers run.
void note_special(const std::string &name) {
  if (tempvar_list && find_special_var(name) >= 0) tempvar_list->push_back(name);
}

// The view borrows the record's own string, so it is good only while that record lives unchanged.
// A record without a string value gives std::nullopt.
std::optional<std::string_view> string_of(const shell_variable *v) {
  if (const std::string *s = value_cell(v)) return std::string_view(*s);
  return std::nullopt;
}

// An indexed or associative value moves to the bound record as a copy.
void copy_array_value(shell_variable *to, const shell_variable *from) {
  // Without the second test a record would have its own array replaced by a copy of itself.
  if (!to || to == from) return;
  if (auto *a = array_cell(from))
    var_setarray(to, array_copy(a));
  else if (auto *h = assoc_cell(from))
    var_setassoc(to, assoc_copy(h));
}

// Creates the current scope's table on first need. The argument affects only the size at creation:
// 1024 buckets when it is non-zero or the scope is global, otherwise 4. An existing table is
// returned as it is.
var_table *innermost_table(int buckets_for_function) {
  if (!shell_variables->table) {
    int n = (shell_variables == global_variables) ? VARIABLES_HASH_BUCKETS : TEMPENV_HASH_BUCKETS;
    if (buckets_for_function) n = VARIABLES_HASH_BUCKETS;
    shell_variables->table = std::make_unique<var_table>(n);
  }
  return shell_variables->table.get();
}

using temp_rule = void (*)(std::unique_ptr<shell_variable>);

// Empties the temporary environment in three stages: detach the records, let the rule consume each
// one, then run the special-variable handlers. The rule receives ownership, so a record it doesn't
// pass on is destroyed when it returns.
void dispose_temporary_env(temp_rule rule) {
  if (!temporary_env) return;
  strvec names;
  names.reserve(temporary_env->size() + 1);
  // The previous list is put back at the end, so a nested call collects its names separately and
  // leaves the outer list intact.
  strvec *saved = tempvar_list;
  tempvar_list = &names;
  // This leaves temporary_env null while the rules run, so the binding calls they make can't find
  // the old temporary records through it.
  std::unique_ptr<var_table> t = std::move(temporary_env);
  std::vector<std::unique_ptr<shell_variable>> recs;
  t->walk([&](auto *e) {
    recs.push_back(std::move(e->data));
    return 0;
  });
  // The records were moved out during the walk, so this removes entries whose data pointers are
  // already null.
  t->flush();
  for (auto &r : recs)
    if (r) rule(std::move(r));
  t.reset();
  tempvar_list = saved;
  array_needs_making = 1;
  // Handlers wait until all records are rebound or dropped, so they see the final values and not a
  // half-merged state. tempvar_list is already restored here.
  for (const auto &n : names) stupidly_hack_special_variables(n);
}

// Decides what happens to a variable of a scope that is going away. A local named "-" holds saved
// options, which are put back. A temporary variable is rebound further out if posix rules for a
// builtin or its propagate mark ask for it. Anything else is recycled, and a special name has its
// handler run so that dependent state follows.
void push_func_var_internal(std::unique_ptr<shell_variable> var, bool is_builtin) {
  if (local_p(var.get()) && var->name == "-") {
    if (const std::string *s = value_cell(var.get())) set_current_options(*s);
    set_shellopts();
    return;
  }
  note_special(var->name);
  if (tempvar_p(var.get()) && posixly_correct && is_builtin) {
    shell_variable *v = bind_variable(var->name, string_of(var.get()), ASS_FORCE | ASS_NOLONGJMP);
    if (!v) return;
    copy_array_value(v, var.get());
    v->attributes |= var->attributes;
    // This has to follow the merge of attributes above, which would otherwise bring the temporary
    // marks back onto a global variable.
    if (v->context == 0) vunsetattr(v, att_tempvar | att_propagate);
  } else if (tempvar_p(var.get()) && propagate_p(var.get())) {
    bool want_big = (shell_variables->flags & (VC_FUNCENV | VC_TEMPENV)) != 0;
    var_table *table = innermost_table(want_big);
    shell_variable *v = bind_variable_internal(var->name, string_of(var.get()), table, 0, 0);
    if (v) v->context = shell_variables->scope;
    // The marks are removed from the source record before its attributes are merged into v. In an
    // inner scope they stay, so the variable can move outward again when that scope ends.
    if (shell_variables == global_variables)
      vunsetattr(var.get(), att_tempvar | att_propagate);
    else
      shell_variables->flags |= VC_HASTMPVAR;
    if (v) {
      copy_array_value(v, var.get());
      v->attributes |= var->attributes;
    }
  } else if (find_special_var(var->name) < 0) {
    recycle_variable(std::move(var));
  } else {
    // The name is taken out first because recycling gives up the record, while the handler still
    // needs the name afterwards.
    std::string name = std::move(var->name);
    recycle_variable(std::move(var));
    stupidly_hack_special_variables(name);
  }
}

}  // namespace

// ---------------------------------------------------------------- export env

int export_environment_candidate(shell_variable *var) {
  // An invisible variable is normally held back, but one that was imported is still passed on to
  // children.
  return exported_p(var) && (!invisible_p(var) || imported_p(var));
}

// An attribute word with att_function and a value selects the function form: name f with value "()
// { :; }" gives "VESK_FUNC_f%%=() { :; }". Everything else gives "name=value", and a missing value
// gives "name=".
std::string mk_env_string(std::string_view name, std::optional<std::string_view> value,
                          int attributes) {
  std::string out;
  std::string_view v = value ? *value : std::string_view();
  if ((attributes & att_function) && value) {
    out.reserve(name.size() + v.size() + 14);
    out += "VESK_FUNC_";
    out += name;
    out += "%%=";
  } else {
    out.reserve(name.size() + v.size() + 1);
    out += name;
    out += '=';
  }
  out += v;
  return out;
}

// Turns variables into environment strings, caching each result in exportstr. Indexed and
// associative arrays are left out unless they already carry a cached string, and so are variables
// without a value.
strvec make_env_array_from_var_list(const var_list &vars) {
  strvec out;
  out.reserve(vars.size());
  for (shell_variable *var : vars) {
    // A variable computed on demand is refreshed through its hook, and its cached string is
    // cleared so that the new value is formatted. A null result drops it from the environment.
    if (regen_p(var) && var->get_hook) {
      var = var->get_hook(var);
      if (!var) continue;
      var->exportstr.clear();
    }
    // A cached string is used without looking at the value, so code that changes a value must also
    // clear or replace exportstr.
    if (!var->exportstr.empty()) {
      out.push_back(var->exportstr);
      continue;
    }
    std::string text;
    if (function_p(var)) {
      command_node *c = function_cell(var);
      if (!c) continue;
      text = mk_env_string(var->name, dequote_escapes(named_function_string(nullptr, c, 0)),
                           var->attributes);
    } else if (array_p(var) || assoc_p(var)) {
      continue;
    } else {
      const std::string *v = value_cell(var);
      if (!v) continue;
      text = mk_env_string(var->name, *v, var->attributes);
    }
    var->exportstr = text;
    out.push_back(std::move(text));
  }
  return out;
}

// Returns at once unless array_needs_making is set. Otherwise it walks the scope chain with two
// extra scopes on top, formats the exported variables, adds exported functions and republishes
// environ.
void maybe_make_export_env() {
  if (!array_needs_making) return;
  if (!shell_variables) create_variable_tables();

  // Scratch scopes over the chain: invalid names on top, then the temporary
  // environment.  Their tables are borrowed and given back below.
  var_context tcxt, icxt;
  var_context *top = shell_variables;
  if (temporary_env) {
    tcxt.table = std::move(temporary_env);
    tcxt.down = top;
    top = &tcxt;
  }
  if (invalid_env) {
    icxt.table = std::move(invalid_env);
    icxt.down = top;
    top = &icxt;
  }
  var_list vars = map_over(export_environment_candidate, top);
  // Both tables must go back before the local scopes are destroyed, or their records would be
  // freed with them. The pointers in vars stay valid, because moving a table's owner doesn't move
  // its records.
  if (tcxt.table) temporary_env = std::move(tcxt.table);
  if (icxt.table) invalid_env = std::move(icxt.table);

  export_env = make_env_array_from_var_list(vars);
  // A restricted shell passes no functions to its children.
  if (!restricted) {
    strvec funcs = make_env_array_from_var_list(map_over_funcs(visible_and_exported));
    for (auto &f : funcs) export_env.push_back(std::move(f));
  }
  array_needs_making = 0;
  refresh_envp();
}

// Refreshes the pointers but doesn't rebuild export_env, so pending variable changes need
// maybe_make_export_env first. The result is valid until the next refresh.
char **export_envp() {
  refresh_envp();
  return envp_ptrs.data();
}

// Forces an immediate rebuild when the variable is exported, and returns 1 for that case, 0
// otherwise.
int chkexport(std::string_view name) {
  shell_variable *v = find_variable(name);
  if (v && exported_p(v)) {
    array_needs_making = 1;
    maybe_make_export_env();
    return 1;
  }
  return 0;
}

// Edits export_env directly, without a variable behind it, so the next full rebuild discards the
// entry unless a variable supplies it too. Text with no '=' or with nothing before it is ignored.
void add_or_supercede_exported_var(std::string text) {
  std::size_t equal = text.find('=');
  if (equal == std::string::npos || equal == 0) return;
  std::size_t len = equal + 1;
  // The compared prefix includes the '=', so "PATH=/bin" uses 5 characters and can't match
  // "PATHX=". For "f=() {" the length grows from 2 to 6, so a function replaces only another
  // function definition, not a plain f.
  if (text.compare(len, 4, "() {") == 0) len += 4;
  for (auto &e : export_env) {
    if (e.size() >= len && e.compare(0, len, text, 0, len) == 0) {
      e = std::move(text);
      refresh_envp();
      return;
    }
  }
  export_env.push_back(std::move(text));
  refresh_envp();
}

void update_export_env_inplace(std::string_view prefix, std::string_view value) {
  std::string text;
  text.reserve(prefix.size() + value.size());
  text += prefix;
  text += value;
  add_or_supercede_exported_var(std::move(text));
}

void put_command_name_into_env(std::string_view command_name) {
  update_export_env_inplace("_=", command_name);
}

// Keeps these names in a table of their own, created on first use. maybe_make_export_env lays it
// above the ordinary scopes when it collects variables to export.
shell_variable *bind_invalid_envvar(std::string_view name, std::string_view value) {
  if (!invalid_env) invalid_env = std::make_unique<var_table>(INVALID_ENV_BUCKETS);
  return bind_variable_internal(name, value, invalid_env.get(), HASH_NOSRCH, 0);
}

// ---------------------------------------------------------------- temporary env

int assign_in_env(const word_desc *word, int is_builtin_or_function) {
  // Returns 1 once the assignment is stored, and 0 for an illegal name or a variable that refuses
  // assignment. In that case the temporary environment is not touched.
  const std::string &string = word->word;
  int offset = assignment(string, 0);
  std::string name = string;
  std::string newname;
  std::optional<std::string> value;
  int aflags = 0;

  if (offset > 0 && string[offset] == '=') {
    name = string.substr(0, offset);
    // For "x+=1" the offset is 2, so name starts as "x+", becomes "x" and the append flag is set.
    if (!name.empty() && name.back() == '+') {
      name.pop_back();
      aflags |= ASS_APPEND;
    }
    if (!legal_identifier(name)) {
      sh_invalidid(name.c_str());
      return 0;
    }
    shell_variable *var = find_variable(name);
    if (!var) {
      // No variable was found, but name may be a reference whose target doesn't exist yet. The
      // assignment then goes to the target's name, and var stays null because there is no old
      // value to append to.
      var = find_variable_last_nameref(name, 1);
      if (var && nameref_p(var) && nameref_cell(var) && valid_nameref_value(*nameref_cell(var), 2)) {
        newname = *nameref_cell(var);
        var = nullptr;
      }
    } else {
      newname = var->name;
    }
    if (newname.empty()) newname = name;
    // This is tested before the right-hand side is expanded, so a refused assignment causes no
    // expansion side effects. Only the readonly case prints a message.
    if (var && (readonly_p(var) || noassign_p(var))) {
      if (readonly_p(var)) err_readonly(name.c_str());
      return 0;
    }
    value = expand_assignment_string_to_string(std::string_view(string).substr(offset + 1), 0);
    // Appending uses the existing variable's value; with no such variable the expanded text stands
    // alone.
    if (var && (aflags & ASS_APPEND)) value = make_variable_value(var, *value, aflags);
  } else {
    newname = name;
  }

  if (!temporary_env) temporary_env = std::make_unique<var_table>(TEMPENV_HASH_BUCKETS);
  // A repeated name reuses its record, so in "a=1 a=2 cmd" the second value replaces the first.
  shell_variable *var = hash_lookup(newname, temporary_env.get());
  if (!var) var = make_new_variable(newname, temporary_env.get());
  std::string v = value ? std::move(*value) : std::string();
  var_setvalue(var, v);
  var->attributes |= att_exported | att_tempvar;
  var->context = variable_context;
  // Filled in here because make_env_array_from_var_list prefers a cached string; a reused record
  // would otherwise export its earlier text.
  var->exportstr = mk_env_string(newname, v, 0);
  array_needs_making = 1;

  if (is_builtin_or_function) {
    // The options are saved before the handler runs, so that the saved copy predates this
    // assignment's effect.
    if (newname == "POSIXLY_CORRECT" || newname == "POSIX_PEDANTIC") save_posix_options();
    stupidly_hack_special_variables(newname);
  }
  if (echo_command_at_execute) xtrace_print_assignment(name.c_str(), v.c_str(), 0, 1);
  return 1;
}

// The record still belongs to temporary_env, so the pointer must not be kept past its disposal.
shell_variable *find_tempenv_variable(std::string_view name) {
  return temporary_env ? hash_lookup(name, temporary_env.get()) : nullptr;
}

// Rebinds a temporary variable in the innermost scope. In the global table it becomes an ordinary
// variable; elsewhere it gets att_propagate, which push_func_var_internal later tests to carry it
// outward again.
void push_temp_var(std::unique_ptr<shell_variable> var) {
  var_table *binding_table = innermost_table(0);
  shell_variable *v = bind_variable_internal(var->name, string_of(var.get()), binding_table, 0,
                                             ASS_FORCE | ASS_NOLONGJMP);
  if (v) v->context = shell_variables->scope;
  if (binding_table == global_variables->table.get()) {
    vunsetattr(var.get(), att_tempvar | att_propagate);
  } else {
    vsetattr(var.get(), att_propagate);
    shell_variables->flags |= VC_HASTMPVAR;
  }
  if (v) v->attributes |= var->attributes;
  note_special(var->name);
}

// A record without both marks is simply destroyed on return. Its name is still noted, so a special
// variable's handler can react to the temporary value going away.
void propagate_temp_var(std::unique_ptr<shell_variable> var) {
  if (tempvar_p(var.get()) && propagate_p(var.get())) {
    push_temp_var(std::move(var));
    return;
  }
  note_special(var->name);
}

// Binds through bind_variable rather than straight into the innermost table. A global result loses
// its temporary marks, and only a non-local variable in a function scope keeps att_propagate, so a
// local stays with its function.
void push_posix_temp_var(std::unique_ptr<shell_variable> var) {
  shell_variable *v = bind_variable(var->name, string_of(var.get()), ASS_FORCE | ASS_NOLONGJMP);
  if (v) {
    if (v->context == 0) vunsetattr(var.get(), att_tempvar | att_propagate);
    v->attributes |= var->attributes & ~att_propagate;
    if (v->context > 0 && !local_p(v))
      vsetattr(v, att_propagate);
    else
      vunsetattr(v, att_propagate);
  }
  note_special(var->name);
}

void push_func_var(std::unique_ptr<shell_variable> var) {
  push_func_var_internal(std::move(var), false);
}

void push_builtin_var(std::unique_ptr<shell_variable> var) {
  push_func_var_internal(std::move(var), true);
}

void push_exported_var(std::unique_ptr<shell_variable> var) {
  if (exported_p(var.get()) && tempvar_p(var.get()) && propagate_p(var.get())) {
    // Cleared before the merge below, so the rebound variable counts as ordinary and not
    // temporary.
    vunsetattr(var.get(), att_tempvar);
    shell_variable *v =
        bind_variable_internal(var->name, string_of(var.get()), innermost_table(0), 0, 0);
    if (shell_variables == global_variables) vunsetattr(var.get(), att_propagate);
    if (v) {
      v->attributes |= var->attributes;
      v->context = shell_variables->scope;
    }
  } else {
    // The copy outlives the record, which must be gone before the handler looks up the name's
    // current value.
    std::string name = var->name;
    var.reset();
    stupidly_hack_special_variables(name);
  }
}

void dispose_used_env_vars() {
  if (temporary_env) {
    dispose_temporary_env(propagate_temp_var);
    // Rebuilt straight away, so the dropped assignments don't linger in environ.
    maybe_make_export_env();
  }
}

void merge_temporary_env() {
  // Posix mode binds through the normal lookup, while the other rule always targets the innermost
  // scope.
  if (temporary_env) dispose_temporary_env(posixly_correct ? push_posix_temp_var : push_temp_var);
}

void merge_function_temporary_env() {
  if (temporary_env) dispose_temporary_env(push_temp_var);
}

// Discards the records without applying a rule or running special-variable handlers; only the
// export environment is marked stale.
void flush_temporary_env() {
  if (temporary_env) {
    temporary_env.reset();
    array_needs_making = 1;
  }
}

// ---------------------------------------------------------------- call frames

namespace {

struct saved_dollar_vars {
  std::array<std::optional<std::string>, 10> first_ten;
  word_list *rest = nullptr;
  int count = 0;
};

// Frames [0, dollar_arg_depth) are in use; the ones above are empty and kept
// for the next calls.
std::vector<saved_dollar_vars> dollar_arg_stack;
std::size_t dollar_arg_depth = 0;

// Empties a frame that is no longer in use.
void clear_frame(saved_dollar_vars &f) {
  for (auto &v : f.first_ten) v.reset();
  // Only the pointer is dropped, so the caller must have disposed of the list or handed it on
  // already.
  f.rest = nullptr;
  f.count = 0;
}

}  // namespace

// A subshell keeps its current positional parameters, so no frame is pushed. pop_context always
// pops a frame and therefore pairs with a push made with is_subshell 0.
void push_context(std::string_view name, int is_subshell, std::unique_ptr<var_table> table) {
  if (!is_subshell) push_dollar_vars();
  variable_context++;
  push_var_context(name, VC_FUNCENV, std::move(table));
}

void pop_context() {
  pop_dollar_vars();
  variable_context--;
  // IFS changes only when the scope going away held its own.
  static const std::uint32_t ifs_hash = hash_string("IFS");
  // This has to be found out before pop_var_context, which takes the table away. sv_ifs runs after
  // the pop, so it works from the outer scope's IFS.
  bool scope_had_ifs = false;
  if (shell_variables && shell_variables != global_variables && shell_variables->table) {
    var_table *t = shell_variables->table.get();
    if (auto *e = t->search_hashed("IFS", ifs_hash)) {
      last_table_searched = t;
      scope_had_ifs = e->data != nullptr;
    }
  }
  pop_var_context();
  if (scope_had_ifs) sv_ifs("IFS");
}

void push_dollar_vars() {
  if (dollar_arg_depth == dollar_arg_stack.size()) {
    // Reserves room in steps of ten: with 9 frames and a capacity of 10 it asks for 20.
    if (dollar_arg_stack.size() + 1 >= dollar_arg_stack.capacity())
      dollar_arg_stack.reserve(dollar_arg_stack.capacity() + 10);
    dollar_arg_stack.emplace_back();
  }
  saved_dollar_vars &f = dollar_arg_stack[dollar_arg_depth++];
  // The set ones among $1..$9 are always a run from $1 ("$@" and $# read
  // them so); the walks over them stop at the first unset one.
  for (int i = 1; i < 10 && dollar_vars[i]; i++) {
    f.first_ten[i] = std::move(dollar_vars[i]);
    dollar_vars[i].reset();
  }
  // The list moves to the frame by pointer. Clearing rest_of_args below keeps clear_dollar_vars
  // from freeing words the frame still owns.
  f.rest = rest_of_args;
  f.count = posparam_count;
  rest_of_args = nullptr;
  posparam_count = 0;
}

void clear_dollar_vars() {
  // Starts at 1, as do the loops that save and restore, so $0 is the same before and after a call.
  for (int i = 1; i < 10 && dollar_vars[i]; i++) dollar_vars[i].reset();
  dispose_words(rest_of_args);
  rest_of_args = nullptr;
  posparam_count = 0;
}

void pop_dollar_vars() {
  if (dollar_arg_depth == 0) return;
  // Frees the ending call's parameters before the caller's are moved back; the reverse order would
  // destroy the restored ones.
  clear_dollar_vars();
  saved_dollar_vars &f = dollar_arg_stack[dollar_arg_depth - 1];
  for (int i = 1; i < 10 && f.first_ten[i]; i++) {
    dollar_vars[i] = std::move(f.first_ten[i]);
    f.first_ten[i].reset();
  }
  rest_of_args = f.rest;
  posparam_count = f.count;
  f.rest = nullptr;
  f.count = 0;
  dollar_arg_depth--;
  set_dollar_vars_unchanged();
  // A cached expansion of "$@" would still describe the parameters of the call that ended.
  invalidate_cached_quoted_dollar_at();
}

// Drops the newest frame but keeps the current parameters in force, unlike pop_dollar_vars, which
// would restore the saved ones.
void dispose_saved_dollar_vars() {
  if (dollar_arg_depth == 0) return;
  saved_dollar_vars &f = dollar_arg_stack[dollar_arg_depth - 1];
  dispose_words(f.rest);
  clear_frame(f);
  dollar_arg_depth--;
}

// ---------------------------------------------------------------- VESK_ARGV

namespace {
indexed_array *array_of(std::string_view name) {
  shell_variable *v = find_variable(name);
  return (v && array_p(v)) ? array_cell(v) : nullptr;
}
}  // namespace

// Each word goes in at the front, so the last argument ends up first. Calling with a, b, c puts c,
// b, a ahead of older entries and 3 at the front of VESK_ARGC. The words are counted even when
// VESK_ARGV is missing.
void push_args(const word_list *words) {
  int i = 0;
  if (indexed_array *argv = array_of("VESK_ARGV"))
    for (const word_list *l = words; l; l = l->next, i++) array_rshift(argv, 1, l->word->word);
  else
    for (const word_list *l = words; l; l = l->next) i++;
  if (indexed_array *argc = array_of("VESK_ARGC")) array_rshift(argc, 1, itos(i));
}

void pop_args() {
  indexed_array *argc = array_of("VESK_ARGC");
  indexed_array *argv = array_of("VESK_ARGV");
  if (!argc) return;
  // The front count tells how many words the latest push added: a 3 here removes three elements
  // from VESK_ARGV. A count that isn't a legal number leaves VESK_ARGV alone.
  std::optional<array_element> ce = array_unshift_element(argc);
  std::int64_t i;
  if (ce && argv && legal_number(ce->value, &i)) array_shift(argv, i, AS_DISPOSE);
}

void save_vesk_argv() {
  word_list *list = list_rest_of_args();
  push_args(list);
  dispose_words(list);
}

void init_vesk_argv() {
  if (!vesk_argv_initialized) {
    save_vesk_argv();
    vesk_argv_initialized = 1;
  }
}

shell_variable *get_veskargcv(shell_variable *var) {
  static int self = 0;
  // At top level outside debugging mode, the first read fills the arrays. init_vesk_argv sets its
  // flag only after looking the arrays up, so self stops a lookup that calls this hook again from
  // recursing.
  if (variable_context == 0 && !debugging_mode && !self) {
    self = 1;
    init_vesk_argv();
    self = 0;
  }
  return var;
}

// ---------------------------------------------------------------- PIPESTATUS

namespace {

shell_variable *pipestatus_variable() {
  static kept_lookup pipestatus("PIPESTATUS");
  return find_variable_cached(pipestatus);
}

// Stores nproc statuses while reusing existing elements where it can. If PIPESTATUS exists but
// isn't an indexed array, nothing is stored.
void set_pipestatus_of(shell_variable *v, const int *ps, int nproc) {
  if (!v) v = make_new_array_variable("PIPESTATUS");
  if (!array_p(v)) return;
  indexed_array *a = array_cell(v);
  if (!a) {
    var_setarray(v, array_create());
    a = array_cell(v);
  }
  if (a->num_elements == 0) {
    for (int i = 0; i < nproc; i++) array_insert(a, i, itos(ps[i]));
  } else if (a->num_elements == 1 && nproc == 1) {
    // The usual case, one status after another: no new string.
    char buf[16];
    // Sixteen bytes suffice, since a 32-bit int needs at most 11 characters, as in -2147483648.
    auto r = std::to_chars(buf, buf + sizeof buf, ps[0]);
    a->elements.front().value.assign(buf, static_cast<std::size_t>(r.ptr - buf));
  } else if (a->num_elements > nproc) {
    // Overwriting alone would leave old statuses at the end: going from three elements to one must
    // not keep the last two.
    array_flush(a);
    for (int i = 0; i < nproc; i++) array_insert(a, i, itos(ps[i]));
  } else {
    // There are at most nproc elements here, so reading ps stays in range. With one element and
    // three statuses, the first is overwritten and indexes 1 and 2 are inserted.
    int i = 0;
    for (auto &e : a->elements) e.value = itos(ps[i++]);
    for (; i < nproc; i++) array_insert(a, i, itos(ps[i]));
  }
}

}  // namespace

void set_pipestatus_array(const int *ps, int nproc) {
  set_pipestatus_of(pipestatus_variable(), ps, nproc);
}

void set_pipestatus_from_exit(int status) {
  shell_variable *v = pipestatus_variable();
  if (v && array_p(v)) {
    indexed_array *a = array_cell(v);
    if (a && a->num_elements == 1) {
      // The usual case, one status after another, most often the same one.
      char buf[16];
      auto r = std::to_chars(buf, buf + sizeof buf, status);
      std::size_t n = static_cast<std::size_t>(r.ptr - buf);
      std::string &e = a->elements.front().value;
      // An unchanged status costs only a comparison, with no write to the string.
      if (!same_text(e, std::string_view(buf, n))) e.assign(buf, n);
      return;
    }
  }
  set_pipestatus_of(v, &status, 1);
}

// The caller owns the copy, so later commands can't change it. Null means there was nothing to
// save, and restore_pipestatus_array then leaves PIPESTATUS as it is.
std::unique_ptr<indexed_array> save_pipestatus_array() {
  shell_variable *v = find_variable("PIPESTATUS");
  if (!v || !array_p(v) || !array_cell(v)) return nullptr;
  return array_copy(array_cell(v));
}

void restore_pipestatus_array(std::unique_ptr<indexed_array> saved) {
  shell_variable *v = find_variable("PIPESTATUS");
  // If PIPESTATUS has since been unset or is no longer an indexed array, the saved copy is just
  // freed on return.
  if (v && array_p(v) && array_cell(v) && saved) var_setarray(v, std::move(saved));
}
