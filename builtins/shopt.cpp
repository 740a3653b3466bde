// The shopt option table, VESKOPTS, the compatibility switches and the
// shopt builtin.
#include "builtins/shopt.h"

#include <cstdio>

#include "builtins/builtins.h"
#include "builtins/cd.h"
#include "builtins/common.h"
#include "builtins/getopt.h"
#include "builtins/set.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/shell.h"
#include "editing/histpolicy.h"
#include "exec/compound.h"
#include "exec/findcmd.h"
#include "exec/jobs.h"
#include "exec/redir.h"
#include "expand/env.h"
#include "expand/variables.h"

// Options whose variables live in the modules they switch.
extern int autocd, check_jobs_at_exit, complete_fullquote, dircomplete_expand,
    dircomplete_spelling, glob_dot_filenames, no_exit_on_failed_exec, expand_aliases,
    extended_glob, extended_quote, fail_glob_expansion, force_fignore, glob_asciirange,
    glob_always_skip_dot_and_dotdot, glob_star, perform_hostname_completion, hup_on_exit,
    inherit_errexit, mail_warning, no_empty_command_completion, glob_ignore_case,
    match_ignore_case, singlequote_translations, allow_null_glob_expansion,
    patsub_replacement, prog_completion_enabled, progcomp_alias, promptvars;
int assoc_expand_once = 0;  // what the expansion code reads; set_assoc_expand mirrors it
// Completion's hooks.
int enable_hostname_completion(int on);
void set_directory_hook();
void clear_directory_hook();

int shell_compatibility_level = 52;
int shopt_compat31 = 0, shopt_compat32 = 0, shopt_compat40 = 0, shopt_compat41 = 0,
    shopt_compat42 = 0, shopt_compat43 = 0, shopt_compat44 = 0;
int expand_once_flag = 0;
int shopt_login_shell = 0;
int xpg_echo = 0;
int source_uses_path = 1;
int print_shift_error = 0;

namespace {

using shopt_set_func_t = int (*)(const std::string &name, int mode);

struct shopt_var {
  const char *name;
  int *value;
  shopt_set_func_t set_func;
  int start;  // the value when the program starts (reset_shopt_options)
};

int set_compatibility_level(const std::string &name, int mode);
int set_assoc_expand(const std::string &, int) {
  assoc_expand_once = expand_once_flag;
  return 0;
}
int set_login_shell(const std::string &, int) {
  shopt_login_shell = login_shell != 0;
  return 0;
}
int save_restricted = -1;
int set_restricted_shell(const std::string &, int) {
  if (save_restricted == -1) save_restricted = shell_is_restricted(shell_name);
  restricted_shell = save_restricted;
  return 0;
}
int shopt_set_debug_mode(const std::string &, int) {
  function_trace_mode = error_trace_mode = debugging_mode;
  set_shellopts();
  if (debugging_mode) init_vesk_argv();
  return 0;
}
int shopt_set_complete_direxpand(const std::string &, int) {
  if (dircomplete_expand)
    set_directory_hook();
  else
    clear_directory_hook();
  return 0;
}
int shopt_enable_hostname_completion(const std::string &, int mode) {
  return enable_hostname_completion(mode);
}
int set_shellopts_after_change(const std::string &, int) {
  set_shellopts();
  return 0;
}

constexpr shopt_var shopt_vars[] = {
    {"autocd", &autocd, nullptr, 0},
    {"assoc_expand_once", &expand_once_flag, set_assoc_expand, 0},
    {"cdable_vars", &cdable_vars, nullptr, 0},
    {"cdspell", &cdspelling, nullptr, 0},
    {"checkhash", &check_hashed_filenames, nullptr, 0},
    {"checkjobs", &check_jobs_at_exit, nullptr, 0},
    {"checkwinsize", &check_window_size, nullptr, 1},
    {"cmdhist", &command_oriented_history, nullptr, 1},
    {"compat31", &shopt_compat31, set_compatibility_level, 0},
    {"compat32", &shopt_compat32, set_compatibility_level, 0},
    {"compat40", &shopt_compat40, set_compatibility_level, 0},
    {"compat41", &shopt_compat41, set_compatibility_level, 0},
    {"compat42", &shopt_compat42, set_compatibility_level, 0},
    {"compat43", &shopt_compat43, set_compatibility_level, 0},
    {"compat44", &shopt_compat44, set_compatibility_level, 0},
    {"complete_fullquote", &complete_fullquote, nullptr, 1},
    {"direxpand", &dircomplete_expand, shopt_set_complete_direxpand, 0},
    {"dirspell", &dircomplete_spelling, nullptr, 0},
    {"dotglob", &glob_dot_filenames, nullptr, 0},
    {"execfail", &no_exit_on_failed_exec, nullptr, 0},
    {"expand_aliases", &expand_aliases, nullptr, 0},
    {"extdebug", &debugging_mode, shopt_set_debug_mode, 0},
    {"extglob", &extended_glob, nullptr, 0},
    {"extquote", &extended_quote, nullptr, 1},
    {"failglob", &fail_glob_expansion, nullptr, 0},
    {"force_fignore", &force_fignore, nullptr, 1},
    {"globasciiranges", &glob_asciirange, nullptr, 1},
    {"globskipdots", &glob_always_skip_dot_and_dotdot, nullptr, 1},
    {"globstar", &glob_star, nullptr, 0},
    {"yeb_errfmt", &yeb_error_format, nullptr, 0},
    {"histappend", &force_append_history, nullptr, 0},
    {"histreedit", &history_reediting, nullptr, 0},
    {"histverify", &hist_verify, nullptr, 0},
    {"hostcomplete", &perform_hostname_completion, shopt_enable_hostname_completion, 1},
    {"huponexit", &hup_on_exit, nullptr, 0},
    {"inherit_errexit", &inherit_errexit, nullptr, 0},
    {"interactive_comments", &interactive_comments, set_shellopts_after_change, 1},
    {"lastpipe", &lastpipe_opt, nullptr, 0},
    {"lithist", &literal_history, nullptr, 0},
    {"localvar_inherit", &localvar_inherit, nullptr, 0},
    {"localvar_unset", &localvar_unset, nullptr, 0},
    {"login_shell", &shopt_login_shell, set_login_shell, 0},
    {"mailwarn", &mail_warning, nullptr, 0},
    {"no_empty_cmd_completion", &no_empty_command_completion, nullptr, 0},
    {"nocaseglob", &glob_ignore_case, nullptr, 0},
    {"nocasematch", &match_ignore_case, nullptr, 0},
    {"noexpand_translation", &singlequote_translations, nullptr, 0},
    {"nullglob", &allow_null_glob_expansion, nullptr, 0},
    {"patsub_replacement", &patsub_replacement, nullptr, 1},
    {"progcomp", &prog_completion_enabled, nullptr, 1},
    {"progcomp_alias", &progcomp_alias, nullptr, 0},
    {"promptvars", &promptvars, nullptr, 1},
    {"restricted_shell", &restricted_shell, set_restricted_shell, 0},
    {"shift_verbose", &print_shift_error, nullptr, 0},
    {"sourcepath", &source_uses_path, nullptr, 1},
    {"varredir_close", &varassign_redir_autoclose, nullptr, 0},
    {"xpg_echo", &xpg_echo, nullptr, 0},
};
constexpr int N_SHOPT_VARS = sizeof(shopt_vars) / sizeof(shopt_vars[0]);
static_assert(N_SHOPT_VARS == 57, "shopt has 57 options");

// The compat switches, lowest level first, and the level each one means.
struct compat_switch {
  int *value;
  int level;
};
constexpr compat_switch compat_switches[] = {
    {&shopt_compat31, 31}, {&shopt_compat32, 32}, {&shopt_compat40, 40}, {&shopt_compat41, 41},
    {&shopt_compat42, 42}, {&shopt_compat43, 43}, {&shopt_compat44, 44},
};

int set_compatibility_level(const std::string &name, int mode) {
  if (mode) {
    // Only the switch just turned on stays on.
    int *keep = shopt_vars[find_shopt(name)].value;
    for (const compat_switch &c : compat_switches)
      if (c.value != keep) *c.value = 0;
  }
  int level = 0;
  for (const compat_switch &c : compat_switches) {
    if (*c.value) {
      level = c.level;
      break;
    }
  }
  if (level)
    shell_compatibility_level = level;
  else if (shell_compatibility_level < 45 || shell_compatibility_level > 51)
    shell_compatibility_level = 52;
  bind_variable("VESK_COMPAT", std::to_string(shell_compatibility_level), 0);
  return 0;
}

void print_shopt(const char *name, int value, int reusable) {
  if (reusable)
    std::printf("shopt %s %s\n", value ? "-s" : "-u", name);
  else
    std::printf("%-15s\t%s\n", name, value ? "on" : "off");
}

void invalid_shopt_name(const std::string &name) {
  builtin_error("%s: invalid shell option name", name.c_str());
}

// Stores mode in row i and runs its setter.
void set_shopt_row(int i, int mode) {
  *shopt_vars[i].value = mode;
  if (shopt_vars[i].set_func) shopt_vars[i].set_func(shopt_vars[i].name, mode);
}

void rebuild_veskopts_if_present() {
  if (find_variable("VESKOPTS")) set_veskopts();
}

// Lists the shopt options whose value is mode (-1: all).
void list_shopts(int mode, int reusable) {
  for (const shopt_var &v : shopt_vars) {
    int value = *v.value != 0;
    if (mode == -1 || value == mode) print_shopt(v.name, value, reusable);
  }
}

}  // namespace

int find_shopt(const std::string &name) {
  for (int i = 0; i < N_SHOPT_VARS; i++)
    if (name == shopt_vars[i].name) return i;
  return -1;
}

int shopt_setopt(const std::string &name, int mode) {
  int i = find_shopt(name);
  if (i < 0) {
    invalid_shopt_name(name);
    return EXECUTION_FAILURE;
  }
  set_shopt_row(i, mode ? 1 : 0);
  rebuild_veskopts_if_present();
  return EXECUTION_SUCCESS;
}

int shopt_listopt(const std::string &name, int reusable) {
  if (name.empty()) {
    list_shopts(-1, reusable);
    return sh_chkwrite(EXECUTION_SUCCESS);
  }
  int i = find_shopt(name);
  if (i < 0) {
    invalid_shopt_name(name);
    return EXECUTION_FAILURE;
  }
  print_shopt(shopt_vars[i].name, *shopt_vars[i].value != 0, reusable);
  return sh_chkwrite(EXECUTION_SUCCESS);
}

strvec get_shopt_options() {
  strvec names;
  for (const shopt_var &v : shopt_vars) names.emplace_back(v.name);
  return names;
}

void set_veskopts() {
  std::string value;
  value.reserve(256);  // the usual set of options, without regrowing
  for (const shopt_var &v : shopt_vars) {
    if (*v.value) {
      if (!value.empty()) value += ':';
      value += v.name;
    }
  }
  shell_variable *var = find_variable("VESKOPTS");
  bool exported_before = var && exported_p(var);
  if (var) vunsetattr(var, att_readonly);
  var = bind_variable("VESKOPTS", value, 0);
  if (var) {
    vsetattr(var, att_readonly);
    if (mark_modified_vars && !exported_before && exported_p(var)) {
      vunsetattr(var, att_exported);
      array_needs_making = 1;
    }
  }
}

void parse_veskopts(const std::string &text) {
  std::size_t index = 0;
  while (std::optional<std::string> name = extract_colon_unit(text, index)) {
    int i = find_shopt(*name);
    if (i >= 0) set_shopt_row(i, 1);
  }
}

void initialize_veskopts(int no_veskopts) {
  if (!no_veskopts) {
    shell_variable *v = find_variable("VESKOPTS");
    if (v && imported_p(v) && !array_p(v) && !assoc_p(v)) {
      if (const std::string *s = value_cell(v)) {
        std::string text = *s;
        parse_veskopts(text);
      }
    }
  }
  set_veskopts();
}

void reset_shopt_options() {
  for (const shopt_var &v : shopt_vars) {
    if (v.set_func == set_compatibility_level || v.value == &debugging_mode ||
        v.value == &glob_always_skip_dot_and_dotdot || v.value == &restricted_shell)
      continue;
    *v.value = v.start;
  }
  assoc_expand_once = 0;
  shopt_login_shell = login_shell != 0;
}

void set_compatibility_opts() {
  for (const compat_switch &c : compat_switches) *c.value = c.level == shell_compatibility_level;
}

// ---------------------------------------------------------------- shopt

int shopt_builtin(word_list *list) {
  int sflag = 0, uflag = 0, qflag = 0, oflag = 0, pflag = 0;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "psuoq")) != GETOPT_EOF) {
    switch (opt) {
      case 's':
        sflag = 1;
        break;
      case 'u':
        uflag = 1;
        break;
      case 'q':
        qflag = 1;
        break;
      case 'o':
        oflag = 1;
        break;
      case 'p':
        pflag = 1;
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

  if (sflag && uflag) {
    builtin_error("cannot set and unset shell options simultaneously");
    return EXECUTION_FAILURE;
  }

  int rval = EXECUTION_SUCCESS;
  if (oflag) {
    if (!sflag && !uflag) {
      if (list == nullptr) {
        if (!qflag) list_minus_o_opts(-1, pflag);
        return sh_chkwrite(EXECUTION_SUCCESS);
      }
      for (; list; list = list->next) {
        const std::string &name = list->word->word;
        int value = minus_o_option_value(name);
        if (value < 0) {
          sh_invalidoptname(name.c_str());
          rval = EXECUTION_FAILURE;
          continue;
        }
        if (!qflag) {
          if (pflag)
            std::printf("set %co %s\n", value ? '-' : '+', name.c_str());
          else
            std::printf("%-15s\t%s\n", name.c_str(), value ? "on" : "off");
        }
        if (value == 0) rval = EXECUTION_FAILURE;
      }
      return sh_chkwrite(rval);
    }
    if (list == nullptr) {
      if (!qflag) list_minus_o_opts(sflag ? 1 : 0, pflag);
      return sh_chkwrite(EXECUTION_SUCCESS);
    }
    for (; list; list = list->next)
      if (set_minus_o_option(sflag ? FLAG_ON : FLAG_OFF, list->word->word) != EXECUTION_SUCCESS)
        rval = EXECUTION_FAILURE;
    set_shellopts();
    return rval;
  }

  if (sflag || uflag) {
    if (list == nullptr) {
      if (!qflag) list_shopts(sflag ? 1 : 0, pflag);
      return sh_chkwrite(EXECUTION_SUCCESS);
    }
    for (; list; list = list->next) {
      int i = find_shopt(list->word->word);
      if (i < 0) {
        invalid_shopt_name(list->word->word);
        rval = EXECUTION_FAILURE;
        continue;
      }
      set_shopt_row(i, sflag);
    }
    rebuild_veskopts_if_present();
    return rval;
  }

  if (list == nullptr) {
    if (!qflag) list_shopts(-1, pflag);
    return sh_chkwrite(EXECUTION_SUCCESS);
  }
  for (; list; list = list->next) {
    int i = find_shopt(list->word->word);
    if (i < 0) {
      invalid_shopt_name(list->word->word);
      rval = EXECUTION_FAILURE;
      continue;
    }
    int value = *shopt_vars[i].value != 0;
    if (!qflag) print_shopt(shopt_vars[i].name, value, pflag);
    if (!value) rval = EXECUTION_FAILURE;
  }
  return sh_chkwrite(rval);
}
