// declare, typeset, local, export and readonly.
#include "builtins/declare.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/shopt.h"
#include "builtins/getopt.h"
#include "builtins/set.h"
#include "core/dispose_cmd.h"
#include "core/general.h"
#include "core/make_cmd.h"
#include "core/print_cmd.h"
#include "core/shell.h"
#include "core/support/quote.h"
#include "expand/arrayfunc.h"
#include "expand/env.h"
#include "expand/specialvars.h"
#include "expand/subst.h"
#include "expand/variables.h"

// Gives variables and functions their attributes, assigns values along the way, and prints them
// back in a form that can be read in again as commands. The export and readonly entry points share
// one routine, while declare and local share declare_internal; that shared routine hands array
// assignments to declare as well. Listings run through show_list, which prints each entry with
// show_var_attributes. In both routines options are parsed first, and a command without names
// becomes a listing; otherwise words are handled one by one, so one bad word usually leaves the
// rest to be processed. Failed assignments and other failures are counted separately, because they
// end in different statuses.
extern int assoc_expand_once;

// ---------------------------------------------------------------- display

std::string var_attribute_string(const shell_variable *var, int pattr) {
  // The letter order is fixed by these tests, so an exported integer gives "ix" and an exported
  // function "fx". With pattr set in posix mode only a, A and f can appear, since the remaining
  // letters would not fit an export or readonly line.
  std::string s;
  if (array_p(var)) s += 'a';
  if (assoc_p(var)) s += 'A';
  if (function_p(var)) s += 'f';
  if (pattr == 0 || !posixly_correct) {
    if (integer_p(var)) s += 'i';
    if (nameref_p(var)) s += 'n';
    if (readonly_p(var)) s += 'r';
    if (trace_p(var)) s += 't';
    if (exported_p(var)) s += 'x';
    if (capcase_p(var)) s += 'c';
    if (lowercase_p(var)) s += 'l';
    if (uppercase_p(var)) s += 'u';
  }
  return s;
}

int show_var_attributes(shell_variable *var, int pattr, int nodefs) {
  std::string flags = var_attribute_string(var, pattr);

  // A function's body has to come before its attribute line, because that line only names the
  // function. One with no other attribute is finished after the body; an exported one goes on to
  // print "declare -fx name". Setting nodefs keeps the body from being printed a second time
  // further down.
  if (function_p(var) && nodefs == 0 && (pattr == 0 || !posixly_correct)) {
    std::string def =
        named_function_string(var->name.c_str(), function_cell(var), FUNC_MULTILINE | FUNC_EXTERNAL);
    std::printf("%s\n", def.c_str());
    nodefs = 1;
    if (pattr == 0 && flags == "f") return 0;
  }

  // Normally the line starts with "declare", and "--" stands in when there are no letters. With
  // pattr set in posix mode it starts with the running command's own name instead, so a plain
  // exported variable is shown as "export x=...".
  if (pattr == 0 || !posixly_correct)
    std::printf("declare -%s ", flags.empty() ? "-" : flags.c_str());
  else if (!flags.empty())
    std::printf("%s -%s ", this_command_name.c_str(), flags.c_str());
  else
    std::printf("%s ", this_command_name.c_str());

  // An invisible array was declared but never given a value, so only its name is printed. Printing
  // an empty list instead would turn it into a set array when the output is read back.
  if ((array_p(var) || assoc_p(var)) && invisible_p(var)) {
    std::printf("%s\n", var->name.c_str());
  } else if (array_p(var)) {
    print_array_assignment(var, 0);
  } else if (assoc_p(var)) {
    print_assoc_assignment(var, 0);
  } else if (function_p(var)) {
    if (nodefs || (pattr && posixly_correct)) {
      std::printf("%s\n", var->name.c_str());
    } else {
      std::string def = named_function_string(var->name.c_str(), function_cell(var),
                                              FUNC_MULTILINE | FUNC_EXTERNAL);
      std::printf("%s\n", def.c_str());
    }
  } else if (invisible_p(var) || !value_cell(var)) {
    // Declared but unset: leaving out the "=" keeps this apart from a variable holding an empty
    // string, which is printed with its quotes.
    std::printf("%s\n", var->name.c_str());
  } else {
    const std::string &value = *value_cell(var);
    // Values that ansic_shouldquote picks out take the ansic form; the others go in double quotes.
    // Either way the printed line is meant to be parsed again, so the value must not be written
    // raw.
    std::string quoted = ansic_shouldquote(value) ? ansic_quote(value) : sh_double_quote(value);
    std::printf("%s=%s\n", var->name.c_str(), quoted.c_str());
  }
  return 0;
}

namespace {

// Shows each variable of list that keep() accepts; stops at a write error.
template <typename F>
int show_list(const var_list &list, int pattr, int nodefs, F keep) {
  for (shell_variable *v : list) {
    if (!keep(v)) continue;
    // Skips names that came in from the environment but were never made visible as variables.
    if (imported_p(v) && invisible_p(v)) continue;
    // The "-" entry is the one `local -` makes to hold the saved shell options. It is not an
    // ordinary name, so it is shown as the command that created it.
    if (v->name == "-") {
      std::printf("local -\n");
    } else {
      show_var_attributes(v, pattr, nodefs);
    }
    if (std::ferror(stdout)) return sh_chkwrite(EXECUTION_SUCCESS);
  }
  return EXECUTION_SUCCESS;
}

// The filter for listings that leave nothing out by attribute.
bool any(shell_variable *) { return true; }

}  // namespace

int show_all_var_attributes(int variables_not_functions, int nodefs) {
  // Passes pattr 0 to show_list, so these listings use the "declare" form with all letters, even
  // in posix mode.
  var_list list = variables_not_functions ? all_shell_variables() : all_shell_functions();
  return show_list(list, 0, nodefs, any);
}

int show_local_var_attributes(int nodefs) {
  return show_list(all_local_variables(0), 0, nodefs, any);
}

int show_name_attributes(const std::string &name, int nodefs) {
  // Looks the name up without following a reference, so a nameref is shown itself and not the
  // variable it points to. A result of 1 means not found; the message is left to the caller.
  shell_variable *var = find_variable_noref(name);
  if (var == nullptr) return 1;
  show_var_attributes(var, 0, nodefs);
  return 0;
}

int show_localname_attributes(const std::string &name, int nodefs) {
  shell_variable *var = find_variable_noref(name);
  // The context must equal the current one: a local belonging to a calling function is visible
  // here, but counts as not found.
  if (var == nullptr || !local_p(var) || var->context != variable_context) return 1;
  show_var_attributes(var, 0, nodefs);
  return 0;
}

int show_func_attributes(const std::string &name, int nodefs) {
  shell_variable *var = find_function(name);
  if (var == nullptr) return 1;
  show_var_attributes(var, 0, nodefs);
  return 0;
}

// ---------------------------------------------------------------- set_var_attribute

void set_var_attribute(const std::string &name, int attribute, int undo) {
  // There are three routes: undo clears bits on whatever find_variable returns, a name assigned in
  // front of the command is first copied to a real variable, and any other name is found or
  // created outside the temporary environment.
  shell_variable *var = nullptr;
  if (undo) {
    var = find_variable(name);
    // Undoing an attribute on an unknown name does nothing; no variable is created just to clear a
    // bit.
    if (var) vunsetattr(var, attribute);
  } else {
    shell_variable *tv = find_tempenv_variable(name);
    if (tv && tempvar_p(tv)) {
      // Assigned in front of this command: make the value a real variable.
      std::optional<std::string> value;
      // Copied into an optional so that a temporary variable with no value is bound with no value,
      // not with an empty string.
      if (const std::string *s = value_cell(tv)) value = *s;
      var = bind_variable(tv->name, value ? std::optional<std::string_view>(*value) : std::nullopt, 0);
      if (var) {
        // The new variable inherits the temporary one's attributes except att_tempvar, which would
        // wrongly mark it as belonging to a single command.
        var->attributes |= tv->attributes & ~att_tempvar;
        if (posixly_correct || shell_compatibility_level <= 44) {
          // A readonly variable at global level is the exception: it gets no propagate mark. Other
          // cases mark the temporary entry, and the new variable too when that lives in a function
          // context.
          if (!(var->context == 0 && (attribute & att_readonly))) {
            tv->attributes |= att_propagate;
            if (var->context != 0) var->attributes |= att_propagate;
          }
        }
      }
      // The temporary entry takes the attribute as well, so both copies agree while the command is
      // still running.
      tv->attributes |= attribute;
      stupidly_hack_special_variables(name);
    } else {
      var = find_variable_notempenv(name);
      if (var == nullptr) {
        // The name may be a reference whose target cannot be used as a variable. Nothing is
        // created or marked then, and no message is given here.
        shell_variable *ref = find_variable_last_nameref(name, 1);
        if (ref && nameref_p(ref) && nameref_cell(ref) &&
            !valid_nameref_value(*nameref_cell(ref), 2))
          return;
        var = bind_variable(name, std::nullopt, 0);
        // A name such as x in `export x` may not exist yet. It gets the attribute but stays
        // invisible, so it does not pass for a variable set to an empty value.
        if (var && !var_isset(var)) vsetattr(var, att_invisible);
      } else if (local_p(var)) {
        vsetattr(var, att_propagate);
      }
    }
    if (var) vsetattr(var, attribute);
  }
  // Tests the variable as well as the request: making an already exported variable readonly raises
  // the flag too, as does taking the export attribute away.
  if (var && (exported_p(var) || (attribute & att_exported))) array_needs_making = 1;
}

// ---------------------------------------------------------------- export readonly

int set_or_show_attributes(word_list *list, int attribute, int nodefs) {
  int assign_error = 0, any_failed = 0, undo = 0, functions_only = 0;
  // Holds the option letter itself, 'a' or 'A', because it is later appended to declare's option
  // word as it stands. When both are given, the last one wins.
  char arrays_only = 0;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "aAfnp")) != GETOPT_EOF) {
    switch (opt) {
      case 'n':
        undo = 1;
        break;
      case 'f':
        functions_only = 1;
        break;
      case 'a':
      case 'A':
        arrays_only = static_cast<char>(opt);
        break;
      case 'p':
        // Accepted without effect of its own: a command without names lists anyway, and with names
        // the option changes nothing.
        break;
      case GETOPT_HELP:
        builtin_help();
        return EX_USAGE;
      default:
        builtin_usage();
        return EX_USAGE;
    }
  }
  // The position is saved in list right away. The loop below may call declare_builtin, which
  // restarts the shared option scanner and moves loptend.
  list = loptend;

  if (list == nullptr) {
    bool funcs = functions_only || (attribute & att_function);
    var_list vars = funcs ? all_shell_functions() : all_shell_variables();
    int r = show_list(vars, 1, nodefs, [&](shell_variable *v) {
      // The -a and -A filters combine with the attribute test, so `readonly -a` lists indexed
      // arrays that are readonly and nothing else.
      if (arrays_only == 'a' && !array_p(v)) return false;
      if (arrays_only == 'A' && !assoc_p(v)) return false;
      return (v->attributes & attribute) != 0;
    });
    return sh_chkwrite(r);
  }

  if (attribute & att_exported) array_needs_making = 1;
  // readonly cannot be taken away.
  if (undo && (attribute & att_readonly)) attribute &= ~att_readonly;

  for (; list; list = list->next) {
    const std::string &word = list->word->word;

    if (functions_only) {
      shell_variable *var = find_function(word);
      if (var == nullptr) {
        // Functions are never created here, so an unknown name is an error, unlike a variable
        // name, which set_var_attribute may create.
        builtin_error("%s: not a function", word.c_str());
        any_failed++;
      } else if ((attribute & att_exported) && !undo && !exportable_function_name(word)) {
        // This test applies when exporting, not when undoing, so the attribute can still be taken
        // off a function whose name would be refused.
        builtin_error("%s: cannot export", word.c_str());
        any_failed++;
      } else {
        if (undo)
          vunsetattr(var, attribute);
        else
          vsetattr(var, attribute);
        if (attribute & att_exported) array_needs_making = 1;
      }
      continue;
    }

    std::string name = word;
    // The offset is the position of the "=". For `x+=5` it is 2, so the name is first "x+" and
    // then "x" once the plus is dropped. For `a[1]=v` the name is "a[1]" and base is "a".
    int offset = assignment(word, 0);
    if (offset > 0) {
      name = word.substr(0, offset);
      if (!name.empty() && name.back() == '+') name.pop_back();
      std::string base = name.substr(0, name.find('['));
      bool ok = name.find('[') == std::string::npos ? legal_identifier(name) != 0
                                                    : valid_array_reference(name, 0) != 0;
      if (!ok) {
        sh_invalidid(name.c_str());
        assign_error++;
        continue;
      }
      if (arrays_only) {
        // Let declare assign the array value, globally.
        std::string optword = "-g";
        if (attribute & att_readonly) optword += 'r';
        if (attribute & att_exported) optword += 'x';
        // Builds a single option word: `readonly -a x=(1 2)` becomes `declare -gra x=(1 2)`, and
        // the export form gives -gxa.
        optword += arrays_only;
        word_list *args = make_word_list(make_word(optword),
                                         make_word_list(make_word(word), nullptr));
        // The word flags travel with the copy, because declare_internal looks at W_COMPASSIGN to
        // recognise a compound value. The temporary list belongs to this block and is disposed of
        // after the call.
        args->next->word->flags = list->word->flags;
        int r = declare_builtin(args);
        dispose_words(args);
        if (r != EXECUTION_SUCCESS) assign_error++;
        continue;
      }
      // The value goes in before the attribute; with `readonly x=5` the reverse order would make
      // the variable refuse its own value. When the assignment fails the attribute is not applied
      // either.
      if (!do_assignment_no_expand(word)) {
        assign_error++;
        continue;
      }
      // The attribute belongs to the whole array, not to one element, so the subscript is dropped
      // here.
      name = base;
    } else if (!legal_identifier(name)) {
      sh_invalidid(name.c_str());
      any_failed++;
      continue;
    }
    set_var_attribute(name, attribute, undo);
  }
  // An assignment error outranks other failures when both happened in one command.
  return assign_error ? EX_BADASSIGN : any_failed ? EXECUTION_FAILURE : EXECUTION_SUCCESS;
}

int export_builtin(word_list *list) { return set_or_show_attributes(list, att_exported, 0); }
int readonly_builtin(word_list *list) { return set_or_show_attributes(list, att_readonly, 0); }

// ---------------------------------------------------------------- declare local

namespace {

// declare with no options and no names: the same listing as `set'.
int list_like_set() {
  // Functions are left out in posix mode.
  print_var_list(all_shell_variables());
  if (!posixly_correct) print_func_list(all_shell_functions());
  return sh_chkwrite(EXECUTION_SUCCESS);
}

bool is_compound_value(const std::string &v) {
  // The size test rejects a lone "(" or ")"; "()" is the shortest value that counts and means an
  // empty list.
  return v.size() >= 2 && v.front() == '(' && v.back() == ')';
}

// `local NAME` or `local NAME=VALUE` with no options, NAME an identifier and
// VALUE not a compound value: the steps of declare_internal's loop that
// apply to such a word, without its general machinery.  False when the word
// is not of that form (nothing has been done).
bool plain_local_word(const std::string &word, int &assign_error, int &any_failed) {
  auto starter = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
  auto namechar = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
  std::size_t n = word.size();
  if (n == 0 || !starter(static_cast<unsigned char>(word[0]))) return false;
  std::size_t i = 1;
  while (i < n && namechar(static_cast<unsigned char>(word[i]))) i++;
  bool has_value = i < n;
  std::string_view value;
  if (has_value) {
    // What follows the name has to be a plain "=". Words such as `x+=1` or `a[0]=1` stop at
    // another character and return to the general loop untouched.
    if (word[i] != '=') return false;
    value = std::string_view(word).substr(i + 1);
    if (value.size() >= 2 && value.front() == '(' && value.back() == ')') return false;
  }
  std::string_view name = std::string_view(word).substr(0, i);
  // Owns the target's name when a reference is followed. name is only a view, so it needs text
  // that lives as long as this function.
  std::string target;

  // A reference of this function's own level names the variable.
  shell_variable *ref = find_variable_noref(name);
  shell_variable *var;
  if (ref && nameref_p(ref) && local_p(ref) && ref->context == variable_context &&
      nameref_cell(ref) && legal_identifier(*nameref_cell(ref))) {
    target = *nameref_cell(ref);
    name = target;
    var = make_local_variable(name, 0);
  } else if (!ref || (!nameref_p(ref) && !ref->get_hook)) {
    // Reuses the lookup made above: last_table_searched must still describe the
    // find_variable_noref call, so no other variable lookup may be placed between the two.
    // References and variables with a get_hook take the ordinary call instead.
    var = make_local_variable_found(name, 0, ref, last_table_searched);
  } else {
    var = make_local_variable(name, 0);
  }
  if (var == nullptr) {
    any_failed++;
    // From here on true means the word has been dealt with, even on failure; the outcome is
    // reported through the two counters. Returning false would make the caller process the word
    // again.
    return true;
  }
  if (nameref_p(var) && has_value && !value.empty() && !valid_nameref_value(std::string(value), 1)) {
    builtin_error("`%s': invalid variable name for name reference", std::string(value).c_str());
    any_failed++;
    return true;
  }
  if (has_value && (readonly_p(var) || noassign_p(var))) {
    // A noassign variable is refused without a message, but still counts as an assignment error.
    if (readonly_p(var)) sh_readonly(std::string(name).c_str());
    assign_error++;
    return true;
  }
  if (has_value) {
    if (array_p(var)) {
      // A plain value given to an existing array goes to element 0, or to key "0" in an
      // associative one, and leaves the other elements alone.
      bind_array_element(var, 0, value, 0);
    } else if (assoc_p(var)) {
      bind_assoc_var_internal(var, assoc_cell(var), "0", value, 0);
    } else {
      shell_variable *r = bind_variable_value(var, value, 0);
      if (r == nullptr) {
        assign_error++;
        return true;
      }
      // The variable may have been declared earlier without a value; it must become visible now
      // that it has one.
      vunsetattr(r, att_invisible);
    }
  }
  stupidly_hack_special_variables(name);
  return true;
}

}  // namespace

int declare_builtin(word_list *list) { return declare_internal(list, 0); }

int local_builtin(word_list *list) {
  // Checked before the context test, so help is available outside a function too.
  if (list && list->word->word == "--help") {
    builtin_help();
    return EX_USAGE;
  }
  if (variable_context) return declare_internal(list, 1);
  builtin_error("can only be used in a function");
  return EXECUTION_FAILURE;
}

int declare_internal(word_list *list, int local_var) {
  int flags_on = 0, flags_off = 0;
  int pflag = 0, nodefs = 0, mkglobal = 0, chklocal = 0, inherit = 0;

  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "+acfgilnprtuxAFGI")) != GETOPT_EOF) {
    // A leading plus collects the same bits in flags_off, so `+x` clears what `-x` sets. Options
    // that are not attributes, such as -g, -G and -I, act only in their minus form.
    int *flags = list_opttype == '+' ? &flags_off : &flags_on;
    bool on = flags == &flags_on;
    switch (opt) {
      case 'a': *flags |= att_array; break;
      case 'A': *flags |= att_assoc; break;
      case 'p': pflag = 1; break;
      case 'F':
        // Implies -f and also asks for names in place of definitions.
        nodefs = 1;
        *flags |= att_function;
        break;
      case 'f': *flags |= att_function; break;
      case 'g':
        if (on) mkglobal = 1;
        break;
      case 'G':
        if (on) mkglobal = chklocal = 1;
        break;
      case 'i': *flags |= att_integer; break;
      case 'n': *flags |= att_nameref; break;
      case 'r': *flags |= att_readonly; break;
      case 't': *flags |= att_trace; break;
      case 'x':
        *flags |= att_exported;
        array_needs_making = 1;
        break;
      case 'c':
        *flags |= att_capcase;
        // Choosing one case conversion schedules the other two for removal. With both -u and -l,
        // each would cancel the other; the mask after the loop prevents that and leaves just
        // att_capcase to be cleared.
        if (on) flags_off |= att_uppercase | att_lowercase;
        break;
      case 'l':
        *flags |= att_lowercase;
        if (on) flags_off |= att_capcase | att_uppercase;
        break;
      case 'u':
        *flags |= att_uppercase;
        if (on) flags_off |= att_capcase | att_lowercase;
        break;
      case 'I':
        if (on) inherit = 1;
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

  // -c, -l and -u remove the other two case letters, but not one that was
  // asked for in the same command.
  flags_off &= ~(flags_on & (att_capcase | att_lowercase | att_uppercase));

  // ---- listings
  if (list == nullptr) {
    // Plus and minus options select alike in a listing, so `declare +x` picks the same variables
    // as `declare -x`.
    int attrs = (flags_on | flags_off);
    int r;
    if (local_var && attrs == 0)
      r = show_local_var_attributes(nodefs);
    else if (attrs == 0)
      r = pflag ? show_all_var_attributes(1, nodefs) : list_like_set();
    else if (attrs & att_function) {
      // The function bit chooses the table, and the remaining bits filter it: -f alone lists all
      // functions, while -fx keeps the exported ones.
      int want = attrs & ~att_function;
      r = show_list(all_shell_functions(), 0, nodefs,
                    [&](shell_variable *v) { return want == 0 || (v->attributes & want); });
    } else {
      r = show_list(all_shell_variables(), 0, nodefs,
                    [&](shell_variable *v) { return (v->attributes & attrs) != 0; });
    }
    return sh_chkwrite(r);
  }

  if (pflag) {
    int any_failed = 0;
    for (; list; list = list->next) {
      const std::string &name = list->word->word;
      // With names, -p reports on existing entries and changes nothing. A failed lookup prints its
      // message and fails the command, but later names are still shown.
      int r = (flags_on & att_function) ? show_func_attributes(name, nodefs)
              : local_var               ? show_localname_attributes(name, nodefs)
                                        : show_name_attributes(name, nodefs);
      if (r) {
        sh_notfound(name.c_str());
        any_failed++;
      }
    }
    return sh_chkwrite(any_failed ? EXECUTION_FAILURE : EXECUTION_SUCCESS);
  }

  int assign_error = 0, any_failed = 0;
  bool printed = false;  // function definitions or names were written
  const int mkloc_flags = inherit ? MKLOC_INHERIT : 0;

  // local (or declare in a function) without options: plain names and
  // NAME=VALUE words take the short way.
  const bool plain_local = variable_context && (flags_on | flags_off) == 0 && !mkglobal && !inherit;

  for (; list; list = list->next) {
    // Words the short way declines, including "-", array elements and compound values, go on
    // through the general steps below.
    if (plain_local && plain_local_word(list->word->word, assign_error, any_failed)) continue;
    const std::string word = list->word->word;
    const int wflags = list->word->flags;

    std::string name, value;
    bool has_value = false, append = false;
    int offset = assignment(word, 0);
    if (offset > 0) {
      has_value = true;
      // The offset marks the "=": `n+=3` gives "n+" and "3", then the plus is dropped and append
      // is set.
      name = word.substr(0, offset);
      value = word.substr(offset + 1);
      if (!name.empty() && name.back() == '+') {
        append = true;
        name.pop_back();
      }
    } else {
      name = word;
    }

    // local -: the shell options become local to the function.
    if (local_var && variable_context && name == "-" && !has_value) {
      // The current options are saved as the value of a local named "-", which is kept invisible.
      // This has to be handled before the identifier check, which would reject the name.
      shell_variable *v = make_local_variable("-", 0);
      if (v) {
        var_setvalue(v, get_current_options());
        vsetattr(v, att_invisible);
      }
      continue;
    }

    // ---- functions
    if ((flags_on | flags_off) & att_function) {
      if (has_value) {
        builtin_error("cannot use `-f' to make functions");
        // Ends the whole command, unlike most errors here, which skip just the current word. Words
        // already handled keep their changes.
        return EXECUTION_FAILURE;
      }
      if (posixly_correct && !legal_identifier(name)) {
        sh_invalidid(name.c_str());
        assign_error++;
        continue;
      }
      shell_variable *fv = find_function(name);
      if (fv == nullptr) {
        // An unknown function is counted without a message.
        any_failed++;
        continue;
      }
      if (readonly_p(fv) && (flags_off & att_readonly)) {
        // The readonly attribute of a function cannot be taken away; other changes to it are still
        // allowed.
        builtin_error("%s: readonly function", name.c_str());
        any_failed++;
        continue;
      }
      // With the function bit removed, nothing left means a request to print the function;
      // anything left means its attributes are to change.
      int on = flags_on & ~att_function, off = flags_off & ~att_function;
      if ((on | off) == 0) {
        if (nodefs) {
          // The line and source file are added only in debugging mode and when a definition record
          // is found; otherwise the bare name is printed.
          function_def *def = debugging_mode ? find_function_def(name) : nullptr;
          if (def)
            std::printf("%s %d %s\n", name.c_str(), def->line, def->source_file.c_str());
          else
            std::printf("%s\n", name.c_str());
        } else {
          std::string def =
              named_function_string(name.c_str(), function_cell(fv), FUNC_MULTILINE | FUNC_EXTERNAL);
          std::printf("%s\n", def.c_str());
        }
        printed = true;
      } else {
        vsetattr(fv, on);
        vunsetattr(fv, off);
        if ((on | off) & att_exported) array_needs_making = 1;
      }
      continue;
    }

    // ---- name references
    if (flags_on & att_nameref) {
      if (valid_array_reference(name, 0)) {
        builtin_error("%s: reference variable cannot be an array", name.c_str());
        any_failed++;
        continue;
      }
      if (has_value && check_selfref(name, value, 0)) {
        // At global level a self reference could only lead back to itself, so it is refused.
        // Within a function it merely draws a warning, and processing continues.
        if (variable_context == 0) {
          builtin_error("%s: nameref variable self references not allowed", name.c_str());
          assign_error++;
          continue;
        }
        builtin_warning("%s: circular name reference", name.c_str());
      }
      if (has_value && !value.empty() && !append && !valid_nameref_value(value, 1)) {
        builtin_error("`%s': invalid variable name for name reference", value.c_str());
        assign_error++;
        continue;
      }
    }

    // Counts how often a reference has been followed for this word. It sits before the label so
    // that restarting does not reset it; references leading to one another would otherwise loop
    // forever.
    int rounds = 0;
  restart:
    // ---- subscript
    std::string subscript;
    bool has_sub = false;
    std::size_t lb = name.find('[');
    if (lb != std::string::npos) {
      if (!has_value && !valid_array_reference(name, 0)) {
        sh_invalidid(word.c_str());
        assign_error++;
        continue;
      }
      // For `a[2]=v` the name becomes "a" and the subscript "[2]", brackets included, so that the
      // two can be joined again for the element assignment.
      subscript = name.substr(lb);
      name.erase(lb);
      has_sub = true;
    }
    if (!legal_identifier(name)) {
      sh_invalidid(name.c_str());
      assign_error++;
      continue;
    }

    // ---- find or make the variable
    shell_variable *var = nullptr, *refvar = nullptr;
    bool created = false;
    if (variable_context && !mkglobal) {
      if (!(flags_on & att_nameref) && !(flags_off & att_nameref)) {
        // A reference of this function's own level names the variable.
        shell_variable *ref = find_variable_noref(name);
        if (ref && nameref_p(ref) && local_p(ref) && ref->context == variable_context &&
            nameref_cell(ref) && legal_identifier(*nameref_cell(ref))) {
          refvar = ref;
          name = *nameref_cell(ref);
        }
      }
      // The kind of local is chosen up front, with -A taking priority. A subscript alone, as in
      // `local a[3]`, is enough to ask for an indexed array.
      if (flags_on & att_assoc)
        var = make_local_assoc_variable(name, mkloc_flags);
      else if ((flags_on & att_array) || has_sub)
        var = make_local_array_variable(name, mkloc_flags);
      else
        var = make_local_variable(name, mkloc_flags);
      if (var == nullptr) {
        any_failed++;
        continue;
      }
      // Dropping the reference attribute and assigning at once would change a readonly reference,
      // so it is stopped before any flag is touched.
      if (readonly_p(var) && nameref_p(var) && (flags_off & att_nameref) && has_value) {
        sh_readonly(name.c_str());
        any_failed++;
        continue;
      }
    } else {
      // -g: the global variable; -G: a local of this function level, else the
      // global one; otherwise the variable in scope.
      auto lookup = [&](const std::string &n) -> shell_variable * {
        // These lookups do not follow references, because the code below has to see the reference
        // itself to decide whether to follow it.
        if (chklocal) {
          shell_variable *l = find_variable_noref(n);
          if (l && local_p(l) && l->context == variable_context) return l;
          return find_global_variable_noref(n);
        }
        return mkglobal ? find_global_variable_noref(n) : find_variable_noref(n);
      };
      if ((flags_on & att_nameref) || (flags_off & att_nameref)) {
        var = lookup(name);
        // A bare `+n` is complete here: the reference bit is cleared on the reference itself.
        // Going on would run the checks and conversions meant for ordinary declarations.
        if (var && nameref_p(var) && (flags_off & att_nameref) && !(flags_on & ~att_nameref) &&
            !has_value) {
          if (readonly_p(var)) {
            sh_readonly(name.c_str());
            any_failed++;
          } else {
            vunsetattr(var, att_nameref);
          }
          continue;
        }
      } else {
        shell_variable *ref = lookup(name);
        if (ref && nameref_p(ref) && nameref_cell(ref) && !nameref_cell(ref)->empty()) {
          // An element assignment through a reference turns the reference into the array: its
          // attribute is removed and the conversion step below changes the variable itself.
          if (has_sub && has_value) {
            builtin_warning("%s: removing nameref attribute", name.c_str());
            vunsetattr(ref, att_nameref);
            var = ref;
          } else {
            std::string target = *nameref_cell(ref);
            // Only the part before "[" is looked up, since that is the variable's name. The full
            // target is kept for the restart.
            shell_variable *tv = lookup(target.substr(0, target.find('[')));
            if (tv == nullptr || target.find('[') != std::string::npos) {
              // Rebuild the word from the target and start over.
              if (++rounds > 8 || (!valid_nameref_value(target, 1))) {
                sh_invalidid(target.c_str());
                assign_error++;
                continue;
              }
              refvar = ref;
              // If r refers to a[2], `declare r=5` restarts with the name "a[2]" and ends as an
              // element assignment to a. A target that does not exist yet also restarts, and is
              // then created under its own name.
              name = target + subscript;
              goto restart;
            }
            refvar = ref;
            var = tv;
            name = tv->name;
          }
        } else {
          var = ref;
        }
      }
      // ASS_FORCE goes with the scalar forms; -A outranks -a and a subscript here as well. Without
      // a value the new variable stays invisible, so declaring a name does not make it set.
      if (var == nullptr) {
        created = true;
        if (flags_on & att_assoc)
          var = make_new_assoc_variable(name);
        else if ((flags_on & att_array) || has_sub)
          var = make_new_array_variable(name);
        else if (mkglobal)
          var = bind_global_variable(name, std::nullopt, ASS_FORCE);
        else
          var = bind_variable(name, std::nullopt, ASS_FORCE);
        if (var == nullptr) {
          any_failed++;
          continue;
        }
        if (!has_value) vsetattr(var, att_invisible);
      }
    }

    // ---- checks
    if ((flags_on & att_nameref) && (array_p(var) || assoc_p(var))) {
      builtin_error("%s: reference variable cannot be an array", name.c_str());
      any_failed++;
      continue;
    }
    // The variable is already a reference and stays one, so the new value is a target name and
    // must be valid as such.
    if (nameref_p(var) && !(flags_off & att_nameref) && has_value && !value.empty() && !has_sub &&
        !valid_nameref_value(value, 1)) {
      builtin_error("`%s': invalid variable name for name reference", value.c_str());
      any_failed++;
      continue;
    }
    // Adding -n without a value turns the present contents into the target, so those contents have
    // to pass the same kind of test.
    if ((flags_on & att_nameref) && !nameref_p(var) && !has_value && value_cell(var) &&
        !invisible_p(var) && !valid_nameref_value(*value_cell(var), 0)) {
      builtin_error("`%s': invalid variable name for name reference", value_cell(var)->c_str());
      any_failed++;
      continue;
    }
    // These readonly tests come before the new flags are applied. That is why `declare -r x=1`
    // works on a fresh variable, while a later `declare x=2` fails.
    if (readonly_p(var) && ((flags_on & att_nameref) || (flags_off & att_readonly))) {
      sh_readonly(name.c_str());
      any_failed++;
      continue;
    }
    if (has_value && (readonly_p(var) || noassign_p(var))) {
      if (readonly_p(var)) sh_readonly(name.c_str());
      assign_error++;
      continue;
    }
    // Clearing the array bit would leave a list stored where a string is expected, so `+a` and
    // `+A` are refused on arrays of that kind.
    if (((flags_off & att_array) && array_p(var)) || ((flags_off & att_assoc) && assoc_p(var))) {
      builtin_error("%s: cannot destroy array variables in this way", name.c_str());
      any_failed++;
      continue;
    }
    if ((flags_on & att_array) && assoc_p(var)) {
      builtin_error("%s: cannot convert associative to indexed array", name.c_str());
      any_failed++;
      continue;
    }
    if ((flags_on & att_assoc) && array_p(var)) {
      builtin_error("%s: cannot convert indexed to associative array", name.c_str());
      any_failed++;
      continue;
    }

    // ---- compound or element assignment?
    bool making_array = (flags_on & (att_array | att_assoc)) != 0;
    bool element_assign = has_sub && has_value;
    bool compound = false;
    if (!element_assign && has_value && is_compound_value(value)) {
      if ((wflags & W_COMPASSIGN) || shell_compatibility_level < 44 || array_p(var) ||
          assoc_p(var) || making_array)
        compound = true;
      else
        builtin_warning("%s: quoted compound array assignment deprecated", word.c_str());
    }

    // ---- conversion
    if ((flags_on & att_assoc) && !assoc_p(var))
      var = convert_var_to_assoc(var);
    else if (((flags_on & att_array) || has_sub || compound) && !array_p(var) && !assoc_p(var))
      var = convert_var_to_array(var);
    // Conversion may return a different pointer, so var is replaced by the result, and a null
    // result must be caught before the attributes are set.
    if (var == nullptr) {
      any_failed++;
      continue;
    }

    // ---- attributes
    if (flags_on & att_nameref)
      vunsetattr(var, att_integer | att_uppercase | att_lowercase | att_capcase);
    // The reference bit is held back until the value is stored. The other attributes go on first,
    // so that -i, for example, is in place when the value is bound.
    vsetattr(var, flags_on & ~(att_nameref | att_function));
    vunsetattr(var, flags_off & ~att_function);
    if ((flags_on | flags_off) & att_exported) array_needs_making = 1;

    // ---- the value
    int aflags = append ? ASS_APPEND : 0;
    if (compound) {
      if (!assign_array_var_from_string(var, value, aflags | ASS_FORCE)) assign_error++;
    } else if (element_assign) {
      // A subscript is joined back to the name, which by now may be a reference's target. With
      // assoc_expand_once set, the subscript is not expanded again.
      int eflags = aflags | ASS_ALLOWALLSUB;
      if (assoc_expand_once) eflags |= ASS_NOEXPAND;
      if (!assign_array_element(name + subscript, value, eflags, nullptr)) assign_error++;
    } else if (has_value && array_p(var)) {
      bind_array_element(var, 0, value, aflags);
    } else if (has_value && assoc_p(var)) {
      bind_assoc_var_internal(var, assoc_cell(var), "0", value, aflags);
    } else if (has_value) {
      // ASS_NAMEREF tells the binding that the value is a target name, which var itself does not
      // show yet because its bit is set later.
      int bflags = aflags | ((flags_on & att_nameref) ? ASS_NAMEREF : 0);
      shell_variable *r = bind_variable_value(var, value, bflags);
      if (r == nullptr) {
        if (flags_on & att_nameref) {
          sh_invalidid(value.c_str());
          if (created) delete_var(name, variable_context ? shell_variables : global_variables);
        }
        assign_error++;
        continue;
      }
      // Binding may return another variable, and the remaining steps must work on that one.
      var = r;
      vunsetattr(var, att_invisible);
    }

    // ---- assigned in front of this command: -x and -r make it stay
    if ((flags_on & (att_exported | att_readonly)) && tempvar_p(var)) {
      // Confirms that this very variable is in the command's temporary environment. Its value and
      // attributes are then copied to a real variable, without att_tempvar, so they outlast the
      // command.
      if (temporary_env && hash_lookup(name, temporary_env.get()) == var) {
        std::optional<std::string> tvalue;
        if (const std::string *t = value_cell(var)) tvalue = *t;
        int tattrs = var->attributes & ~att_tempvar;
        shell_variable *nv = bind_variable(
            name, tvalue ? std::optional<std::string_view>(*tvalue) : std::nullopt, 0);
        // Binding can give back the same variable, in which case there is nothing to copy.
        if (nv && nv != var) {
          nv->attributes |= tattrs;
          if (nv->context != 0) nv->attributes |= att_propagate;
        }
      }
      vsetattr(var, att_propagate);
    }

    // ---- the nameref bit last, after the value was checked as a target
    if ((flags_on & att_nameref) && !array_p(var) && !assoc_p(var)) vsetattr(var, att_nameref);
    // When a reference was followed, the removed attributes are cleared on it as well as on the
    // target, but its own readonly and reference bits are kept.
    if (refvar) vunsetattr(refvar, flags_off & ~att_readonly & ~att_nameref);

    stupidly_hack_special_variables(name);
  }

  int status = assign_error ? EX_BADASSIGN : any_failed ? EXECUTION_FAILURE : EXECUTION_SUCCESS;
  // Output is checked only if something was printed, so a command that just sets attributes is not
  // affected by the state of stdout.
  return printed ? sh_chkwrite(status) : status;
}
