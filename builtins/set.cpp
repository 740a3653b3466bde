// The `set -o' option table, SHELLOPTS, and the set and unset builtins.
#include "builtins/set.h"

#include <cstdio>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/getopt.h"
#include "builtins/shopt.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/input.h"
#include "core/shell.h"
#include "editing/histpolicy.h"
#include "exec/compound.h"
#include "expand/arrayfunc.h"
#include "expand/specialvars.h"
#include "expand/variables.h"

// Keeps the shell options in one table whose rows lead to a flag letter, a plain int or a setter
// function, and reads and writes them through it. The set builtin changes rows and then has
// set_shellopts rebuild the readonly SHELLOPTS text; at start-up the flow first runs the other
// way, from an imported SHELLOPTS into the table. Snapshots turn the same rows into a byte string
// and back, so row order matters. The unset builtin stands apart: it works out for each name
// whether a variable, an array element, a name reference or a function is meant.
extern int assoc_expand_once;
// The line editor: its variable binder and its mode (1 plome, 0 vi).
int zk_variable_bind(const char *name, const char *value);
extern int zk_editing_mode;

int ignoreeof = 0;
int interactive_comments = 1;
int dont_save_function_defs = 0;
int enable_history_list = -1;  // start-up turns -1 into 1 (interactive) or 0

namespace {

using setopt_func_t = int (*)(int on_or_off, const std::string &name);
using getopt_func_t = int (*)(const std::string &name);

// The first usable member decides how a row works: a nonzero letter goes through the flag table
// and the rest is ignored; without one, a function is preferred to the value pointer. A row may
// have a setter but no getter, as history does, and is then read through value.
struct minus_o_option {
  const char *name;
  int letter;
  int *value;
  setopt_func_t set_func;
  getopt_func_t get_func;
};

int get_edit_mode(const std::string &name);
int vesk_set_history(int on_or_off, const std::string &name);
int set_ignoreeof(int on_or_off, const std::string &name);

// Variable work is skipped while the command line is parsed, before the
// variable tables exist; start-up binds the variables itself later.
bool variables_ready() { return global_variables != nullptr; }

// Row order is part of the snapshot format: get_current_options writes one byte per row and
// set_current_options reads them back by index. Listings and SHELLOPTS follow the same order.
constexpr minus_o_option o_options[] = {
    {"allexport", 'a', nullptr, nullptr, nullptr},
    {"braceexpand", 'B', nullptr, nullptr, nullptr},
    {"plome", 0, nullptr, set_edit_mode, get_edit_mode},
    {"errexit", 'e', nullptr, nullptr, nullptr},
    {"errtrace", 'E', nullptr, nullptr, nullptr},
    {"functrace", 'T', nullptr, nullptr, nullptr},
    {"hashall", 'h', nullptr, nullptr, nullptr},
    {"histexpand", 'H', nullptr, nullptr, nullptr},
    {"history", 0, &enable_history_list, vesk_set_history, nullptr},
    {"ignoreeof", 0, &ignoreeof, set_ignoreeof, nullptr},
    {"interactive-comments", 0, &interactive_comments, nullptr, nullptr},
    {"keyword", 'k', nullptr, nullptr, nullptr},
    {"monitor", 'm', nullptr, nullptr, nullptr},
    {"noclobber", 'C', nullptr, nullptr, nullptr},
    {"noexec", 'n', nullptr, nullptr, nullptr},
    {"noglob", 'f', nullptr, nullptr, nullptr},
    {"nolog", 0, &dont_save_function_defs, nullptr, nullptr},
    {"notify", 'b', nullptr, nullptr, nullptr},
    {"nounset", 'u', nullptr, nullptr, nullptr},
    {"onecmd", 't', nullptr, nullptr, nullptr},
    {"physical", 'P', nullptr, nullptr, nullptr},
    {"pipefail", 0, &pipefail_opt, nullptr, nullptr},
    {"posix", 0, &posixly_correct, set_posix_mode, nullptr},
    {"privileged", 'p', nullptr, nullptr, nullptr},
    {"verbose", 'v', nullptr, nullptr, nullptr},
    {"vi", 0, nullptr, set_edit_mode, get_edit_mode},
    {"xtrace", 'x', nullptr, nullptr, nullptr},
};
constexpr int N_O_OPTIONS = sizeof(o_options) / sizeof(o_options[0]);
// Catches a row added or lost, but not two rows swapped.
static_assert(N_O_OPTIONS == 27, "set -o has 27 options");

// With line editing off both modes read as 0, so neither appears in SHELLOPTS. With it on, mode 1
// gives 1 for plome and 0 for vi.
int get_edit_mode(const std::string &name) {
  if (no_line_editing) return 0;
  return name == "plome" ? zk_editing_mode == 1 : zk_editing_mode == 0;
}

// The history file is loaded only while this session has no lines yet, so switching history off
// and on again after some commands does not load it a second time. The result is 0 after enabling
// and 1 after disabling; the callers through the table ignore it.
int vesk_set_history(int on_or_off, const std::string &) {
  if (on_or_off == FLAG_ON) {
    enable_history_list = 1;
    vesk_history_enable();
    if (history_lines_this_session == 0) load_history();
  } else {
    enable_history_list = 0;
    vesk_history_disable();
  }
  return 1 - enable_history_list;
}

// The int is stored before the readiness test, so an option given on the command line takes effect
// even though the variable work is skipped. The sv_ignoreeof hook comes last because it must see
// IGNOREEOF as already bound or unbound.
int set_ignoreeof(int on_or_off, const std::string &) {
  ignoreeof = on_or_off == FLAG_ON;
  if (!variables_ready()) return 0;
  unbind_variable_noref("ignoreeof");
  if (ignoreeof)
    bind_variable("IGNOREEOF", "10", 0);
  else
    unbind_variable_noref("IGNOREEOF");
  sv_ignoreeof("IGNOREEOF");
  return 0;
}

// Gives -1 when the letter has no flag behind it. Callers that want a yes or no therefore test for
// > 0 or clamp the value first, as a plain truth test would take -1 for on.
int option_value(const minus_o_option &o) {
  if (o.letter) {
    int *p = find_flag(o.letter);
    return p ? *p : -1;
  }
  if (o.get_func) return o.get_func(o.name);
  return o.value ? *o.value : 0;
}

// Stores the value of row i without messages; used to apply snapshots.
void apply_option(int i, int on) {
  const minus_o_option &o = o_options[i];
  // Snapshots carry 0 or 1, but change_flag and the setters compare against FLAG_ON and FLAG_OFF,
  // so the value is translated for them; only the plain int takes it directly.
  int sign = on ? FLAG_ON : FLAG_OFF;
  if (o.letter)
    change_flag(o.letter, sign);
  else if (o.set_func)
    o.set_func(sign, o.name);
  else if (o.value)
    *o.value = on;
}

// The reusable form is a command that restores the state when run again: "set -o errexit" if on,
// "set +o errexit" if off.
void print_minus_o_option(const minus_o_option &o, int value, int reusable) {
  if (reusable)
    std::printf("set %co %s\n", value ? '-' : '+', o.name);
  else
    std::printf("%-15s\t%s\n", o.name, value ? "on" : "off");
}

}  // namespace

// Both modes share one editor setting, so turning vi on turns plome off without a separate call.
// Turning a mode off acts only if that mode is the active one: "set +o vi" while plome is in use
// leaves line editing on.
int set_edit_mode(int on_or_off, const std::string &name) {
  if (on_or_off == FLAG_ON) {
    zk_variable_bind("editing-mode", name.c_str());
    if (interactive) with_input_from_stdin();
    no_line_editing = 0;
  } else {
    int active = !no_line_editing && get_edit_mode(name);
    if (active) {
      if (interactive) with_input_from_stream(stdin, "stdin");
      no_line_editing = 1;
    }
  }
  // Equals 0 when line editing is on and 1 when it is off.
  return 1 - !no_line_editing;
}

// A request for the mode already in force returns at once, so the POSIXLY_CORRECT binding and the
// sv_strict_posix hook run only on a real change.
int set_posix_mode(int on_or_off, const std::string &) {
  int on = on_or_off == FLAG_ON;
  if (on == (posixly_correct != 0)) return 0;
  posixly_correct = on;
  if (!variables_ready()) return 0;
  if (on)
    bind_variable("POSIXLY_CORRECT", "y", 0);
  else
    unbind_variable_noref("POSIXLY_CORRECT");
  sv_strict_posix("POSIXLY_CORRECT");
  return 0;
}

int find_minus_o_option(const std::string &name) {
  for (int i = 0; i < N_O_OPTIONS; i++)
    if (name == o_options[i].name) return i;
  return -1;
}

int minus_o_option_value(const std::string &name) {
  int i = find_minus_o_option(name);
  return i < 0 ? -1 : option_value(o_options[i]);
}

// An unknown name yields EX_USAGE and a flag that change_flag refuses yields EXECUTION_FAILURE;
// what a setter returns is dropped. SHELLOPTS is not rebuilt here, so callers follow up with
// set_shellopts, once for a whole batch of changes.
int set_minus_o_option(int on_or_off, const std::string &name) {
  int i = find_minus_o_option(name);
  if (i < 0) {
    sh_invalidoptname(name.c_str());
    return EX_USAGE;
  }
  const minus_o_option &o = o_options[i];
  if (o.letter) {
    if (change_flag(o.letter, on_or_off) == FLAG_ERROR) {
      sh_invalidoptname(name.c_str());
      return EXECUTION_FAILURE;
    }
    return EXECUTION_SUCCESS;
  }
  if (o.set_func)
    o.set_func(on_or_off, name);
  else if (o.value)
    *o.value = on_or_off == FLAG_ON;
  return EXECUTION_SUCCESS;
}

// Mode -1 lists every option, 0 those that are off and 1 those that are on. A flag that cannot be
// found (-1) is listed as off.
void list_minus_o_opts(int mode, int reusable) {
  for (const minus_o_option &o : o_options) {
    int value = option_value(o);
    if (value < 0) value = 0;
    if (mode == -1 || value == mode) print_minus_o_option(o, value, reusable);
  }
}

strvec get_minus_o_opts() {
  strvec names;
  for (const minus_o_option &o : o_options) names.emplace_back(o.name);
  return names;
}

// The result holds raw 0 and 1 bytes, not digits, so it contains NULs and must be carried with its
// length. The posix options follow the table rows.
std::string get_current_options() {
  std::string bitmap;
  for (const minus_o_option &o : o_options) bitmap += static_cast<char>(option_value(o) > 0);
  bitmap += get_posix_options();
  return bitmap;
}

// A bitmap shorter than the table is ignored whole. One of exactly table length is fine: substr
// then yields an empty string.
void set_current_options(const std::string &bitmap) {
  if (bitmap.size() < static_cast<size_t>(N_O_OPTIONS)) return;
  for (int i = 0; i < N_O_OPTIONS; i++) {
    int want = bitmap[i] != 0;
    // Rows that already match are skipped, which keeps setters with side effects, such as loading
    // history, from running needlessly. The value is read afresh for each row because an earlier
    // row can change a later one: going from vi to plome, the plome row switches the editor, and
    // the vi row then already reads 0.
    if ((option_value(o_options[i]) > 0) != want) apply_option(i, want);
  }
  set_posix_options(bitmap.substr(N_O_OPTIONS));
}

namespace {
// Room for every option name and the colons between them.
constexpr std::size_t shellopts_room() {
  // Counts one colon per name, one more than the joined text can need. set_shellopts relies on
  // this bound, since it copies without checking for room.
  std::size_t n = 0;
  for (const minus_o_option &o : o_options) n += std::char_traits<char>::length(o.name) + 1;
  return n;
}

// A kept lookup: a child finds the record its parent found without a search
// (a search counts a hit in the table's entry: a page write in the child).
kept_lookup &shellopts_lookup() {
  static kept_lookup k("SHELLOPTS");
  return k;
}
}  // namespace

void keep_shellopts_lookup() { (void)find_variable_cached(shellopts_lookup()); }

void set_shellopts() {
  // Built on the stack: a child of every command substitution comes here,
  // and heap work in a fresh child copies the pages it touches.
  char text[shellopts_room()];
  // The text has no closing NUL; len alone marks its end. With only braceexpand and hashall on it
  // becomes "braceexpand:hashall".
  std::size_t len = 0;
  for (const minus_o_option &o : o_options) {
    if (option_value(o) > 0) {
      if (len > 0) text[len++] = ':';
      std::size_t n = std::char_traits<char>::length(o.name);
      std::memcpy(text + len, o.name, n);
      len += n;
    }
  }
  std::string_view value(text, len);
  shell_variable *v = find_variable_cached(shellopts_lookup());
  // Already this text (every command substitution's child comes here): the
  // rebinding would change nothing but rebuild the same environment.
  if (v && readonly_p(v) && !array_p(v) && !assoc_p(v) && !nameref_p(v)) {
    const std::string *cur = value_cell(v);
    if (cur && *cur == value) return;
  }
  // Has to be sampled before the assignment, which may itself mark the variable exported under set
  // -a.
  bool exported_before = v && exported_p(v);
  // The variable is readonly between calls, so the attribute is lifted for the assignment and put
  // back afterwards.
  if (v) vunsetattr(v, att_readonly);
  v = bind_variable("SHELLOPTS", value, 0);
  if (v) {
    vsetattr(v, att_readonly);
    // set -a must not export it as a side effect of this assignment.
    if (mark_modified_vars && !exported_before && exported_p(v)) {
      vunsetattr(v, att_exported);
      // The export mark has just changed, so the environment has to be built again.
      array_needs_making = 1;
    }
  }
}

// Options are only ever turned on here; names absent from the text keep their state. Empty units,
// as in "errexit::nounset", are skipped, and an unknown name gets a message without stopping the
// rest.
void parse_shellopts(const std::string &text) {
  std::size_t index = 0;
  while (std::optional<std::string> name = extract_colon_unit(text, index)) {
    if (name->empty()) continue;
    set_minus_o_option(FLAG_ON, *name);
  }
}

void initialize_shell_options(int no_shellopts) {
  if (!no_shellopts) {
    shell_variable *v = find_variable("SHELLOPTS");
    // Only a value that came from the environment is obeyed.
    if (v && imported_p(v) && !array_p(v) && !assoc_p(v)) {
      if (const std::string *s = value_cell(v)) {
        std::string text = *s;  // the variable is rebuilt while we parse
        parse_shellopts(text);
      }
    }
  }
  // Runs even when the import was skipped, so that SHELLOPTS exists and matches the flags.
  set_shellopts();
}

// Assigns the ints directly without their setters, so IGNOREEOF, POSIXLY_CORRECT and SHELLOPTS are
// not updated here. Options kept behind a flag letter are not touched either.
void reset_shell_options() {
  pipefail_opt = 0;
  ignoreeof = 0;
  posixly_correct = 0;
  dont_save_function_defs = 0;
  enable_history_list = 1;
  remember_on_history = 1;
}

// ---------------------------------------------------------------- set

int set_builtin(word_list *list) {
  if (list == nullptr) {
    print_var_list(all_shell_variables());
    if (!posixly_correct) print_func_list(all_shell_functions());
    return sh_chkwrite(EXECUTION_SUCCESS);
  }

  // A first pass checks every option letter before anything changes.
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, optflags)) != GETOPT_EOF) {
    switch (opt) {
      case 'i': {
        // The sign is taken from the word as typed, so the message names -i or +i accordingly.
        char s[3] = {static_cast<char>(list_opttype), 'i', '\0'};
        sh_invalidopt(s);
        builtin_usage();
        return EX_USAGE;
      }
      case GETOPT_HELP:
        builtin_help();
        return EX_USAGE;
      case '?':
        builtin_usage();
        // A literal ? asks for the usage text and succeeds; any other letter that lands here was
        // not recognised and is an error.
        return list_optopt == '?' ? EXECUTION_SUCCESS : EX_USAGE;
      default:
        break;
    }
  }

  // force_assignment tells "set --", which clears the positional parameters, from "set -e", which
  // leaves them alone, although both end with an empty list.
  int opts_changed = 0, force_assignment = 0;
  while (list) {
    const std::string &arg = list->word->word;
    if (arg == "-" || arg == "--") {
      bool dashdash = arg == "--";
      list = list->next;
      if (dashdash) {
        force_assignment = 1;
      } else {
        change_flag('x', FLAG_OFF);
        change_flag('v', FLAG_OFF);
        opts_changed = 1;
      }
      break;
    }
    // An empty argument gives 0, which is neither sign, so it ends the options and becomes the
    // first positional parameter. Otherwise the sign character itself is passed on as on_or_off.
    int on_or_off = arg.empty() ? 0 : arg[0];
    if (on_or_off != '-' && on_or_off != '+') break;

    for (std::size_t i = 1; i < arg.size(); i++) {
      int flag_name = static_cast<unsigned char>(arg[i]);
      if (flag_name == '?') {
        builtin_usage();
        return EXECUTION_SUCCESS;
      }
      if (flag_name == 'o') {
        word_list *opt_word = list->next;
        if (opt_word == nullptr || opt_word->word->word.empty() ||
            opt_word->word->word[0] == '-' || opt_word->word->word[0] == '+') {
          list_minus_o_opts(-1, on_or_off == '+');
          if (opt_word == nullptr) return sh_chkwrite(EXECUTION_SUCCESS);
          continue;
        }
        // In "set -eo pipefail" the o takes the next word, and the step at the end of the outer
        // loop then moves past it. arg still refers to the original word, so its remaining letters
        // are handled too: "-oo errexit nounset" consumes both names.
        list = opt_word;  // the name is consumed
        opts_changed = 1;
        int r = set_minus_o_option(on_or_off, opt_word->word->word);
        if (r != EXECUTION_SUCCESS) {
          // Options set earlier in the same command stay set, so SHELLOPTS must be brought up to
          // date before failing.
          set_shellopts();
          return r;
        }
        continue;
      }
      if (change_flag(flag_name, on_or_off) == FLAG_ERROR) {
        char s[3] = {static_cast<char>(on_or_off), static_cast<char>(flag_name), '\0'};
        sh_invalidopt(s);
        builtin_usage();
        set_shellopts();
        return EXECUTION_FAILURE;
      }
      opts_changed = 1;
    }
    list = list->next;
  }

  // Without operands and without "--" the positional parameters stay as they are.
  if (list || force_assignment) remember_offered_args(list);
  if (opts_changed) set_shellopts();
  return EXECUTION_SUCCESS;
}

// ---------------------------------------------------------------- unset

int unset_builtin(word_list *list) {
  int unset_function = 0, unset_variable = 0, nameref = 0;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "fnv")) != GETOPT_EOF) {
    switch (opt) {
      case 'f':
        unset_function = 1;
        break;
      case 'v':
        unset_variable = 1;
        break;
      case 'n':
        nameref = 1;
        break;
      case GETOPT_HELP:
        builtin_help();
        return EX_USAGE;
      default:
        builtin_usage();
        return EX_USAGE;
    }
  }
  list = loptend;

  if (unset_function && unset_variable) {
    builtin_error("cannot simultaneously unset a function and a variable");
    return EXECUTION_FAILURE;
  }
  // With -f the names are functions, so -n has no meaning and is dropped.
  if (unset_function && nameref) nameref = 0;

  int base_vflags = assoc_expand_once ? VA_NOEXPAND : 0;
  int any_failed = 0;

  for (; list; list = list->next) {
    std::string name = list->word->word;
    int vflags = builtin_arrayref_flags(list->word, base_vflags);
    int as_function = unset_function;
    bool element = false;
    std::string subscript;

    if (!unset_function && !nameref && valid_array_reference(name, vflags)) {
      // For "a[3]" lb is 1 and the size is 4, so the subscript is the single character at index 2,
      // "3", and the name is cut to "a".
      std::size_t lb = name.find('[');
      subscript = name.substr(lb + 1, name.size() - lb - 2);
      name.erase(lb);
      element = true;
    }

    // Function names need not be identifiers, so without -v such a name is taken as a function;
    // with -v it is an error, and the loop goes on to the next name.
    if (!element && !legal_identifier(name)) {
      if (unset_variable) {
        sh_invalidid(name.c_str());
        any_failed++;
        continue;
      }
      as_function = 1;
    }

    // With -n the lookup stops at the reference itself instead of following it to the variable it
    // names.
    shell_variable *var = as_function ? find_function(name)
                          : nameref   ? find_variable_last_nameref(name, 1)
                                      : find_variable(name);

    if (var && !as_function && non_unsettable_p(var)) {
      builtin_error("%s: cannot unset", name.c_str());
      any_failed++;
      continue;
    }
    // Reached through a name reference: unset the variable it names.
    if (var && !as_function && !nameref && var->name != name) name = var->name;

    // A plain "unset foo" falls back to a function foo when no variable exists. Finding it here,
    // before the readonly test, lets that test protect functions as well.
    if (!var && !unset_variable && !as_function && !nameref) {
      if ((var = find_function(name)) != nullptr) as_function = 1;
    }

    if (var && readonly_p(var)) {
      builtin_error("%s: cannot unset: readonly %s", var->name.c_str(),
                    as_function ? "function" : "variable");
      any_failed++;
      continue;
    }

    int tem;
    if (var && element) {
      int uflags = vflags;
      if (shell_compatibility_level <= 51) uflags |= VA_ALLSUBS;
      tem = unbind_array_element(var, subscript, uflags);
      // A -2 on a variable that is no array gets its own message; other negative results only
      // count as failures.
      if (tem == -2 && !array_p(var) && !assoc_p(var)) {
        builtin_error("%s: not an array variable", var->name.c_str());
        any_failed++;
        continue;
      }
      if (tem < 0) any_failed++;
    } else if (!var && !nameref && !as_function) {
      // The name may be a reference whose target was not found as a variable, for instance one
      // naming "a[2]". That target is split like the operand above, and element 2 of a is removed.
      shell_variable *ref = find_variable_last_nameref(name, 0);
      if (ref && nameref_p(ref) && nameref_cell(ref)) {
        std::string target = *nameref_cell(ref);
        if (valid_array_reference(target, 0)) {
          std::size_t lb = target.find('[');
          std::string sub = target.substr(lb + 1, target.size() - lb - 2);
          shell_variable *tv = find_variable(target.substr(0, lb));
          tem = tv ? unbind_array_element(tv, sub, vflags) : -1;
          // A result of -1, which includes a missing array, is not counted as a failure.
          if (tem < -1) any_failed++;
        } else {
          tem = unbind_variable(target);
        }
      } else {
        tem = unbind_variable(name);
      }
    } else {
      tem = as_function ? unbind_func(name) : nameref ? unbind_nameref(name) : unbind_variable(name);
    }

    // Nothing was removed as a variable, so a function of that name is tried. If there is none
    // either, the status stays successful: unsetting an unknown name is no error.
    if (tem == -1 && !as_function && !unset_variable && !nameref && !element) {
      if (unbind_func(name) == 0) as_function = 1;
    }

    // Lets shell state tied to a special variable follow its removal. By now name is the array's
    // name for an element, or the target's name when a reference was followed.
    if (!as_function) stupidly_hack_special_variables(name);
  }
  return any_failed ? EXECUTION_FAILURE : EXECUTION_SUCCESS;
}
