// Start-up variables, the special-variable handlers and the dynamic
// variables' hooks.

#include "expand/specialvars.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "builtins/cd.h"
#include "builtins/common.h"
#include "builtins/control.h"
#include "builtins/set.h"
#include "builtins/shopt.h"
#include "core/alias.h"
#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/input.h"
#include "core/locale.h"
#include "core/mailcheck.h"
#include "core/parser.h"
#include "core/print_cmd.h"
#include "core/shell.h"
#include "core/support/files.h"
#include "core/support/random.h"
#include "core/support/strings.h"
#include "exec/compound.h"
#include "exec/execute_cmd.h"
#include "exec/findcmd.h"
#include "exec/hashcmd.h"
#include "exec/jobs.h"
#include "expand/arith.h"
#include "expand/arrayfunc.h"
#include "expand/env.h"
#include "expand/glob/glob.h"
#include "expand/quote.h"
#include "expand/subst.h"
#include "editing/lineedit/zelkor.h"
#include "editing/histpolicy.h"
#include "editing/history/histexpand.h"
#include "editing/history/history.h"
#include "editing/lineedit/zelkor.h"
#include "editing/shellcomp.h"
#include "editing/shellglue.h"

#ifndef VESK_MACHTYPE
#define VESK_MACHTYPE "unknown-pc-linux-gnu"
#endif

// Offset that get_seconds adds to the time elapsed since shell_start_time. Only a start-up value
// or an assignment to SECONDS changes it here; a plain read leaves it alone.
std::int64_t seconds_value_assigned = 0;
// Previous result of get_random_number, which draws again while the new number equals this one.
int last_random_value = -1;
// Process id of the subshell whose generator has already been seeded, either by get_random_number
// or by an assignment to RANDOM. Comparing it with getpid shows whether a newly forked child still
// needs its own seed.
pid_t seeded_subshell = 0;
int shell_level = 0;
// Taken once in initialize_shell_variables. The VESKPID variable calls getpid at each read
// instead, so the two differ in a forked subshell that leaves this one alone.
pid_t dollar_dollar_pid = 0;

namespace {

constexpr const char *DEFAULT_PATH_VALUE =
    "/usr/local/bin:/usr/local/sbin:/usr/bin:/usr/sbin:/bin:/sbin:.";
constexpr const char *DEFAULT_LOADABLES_PATH =
    "/usr/local/lib/vesk:/usr/lib/vesk:/opt/local/lib/vesk:/usr/pkg/lib/vesk:/opt/pkg/lib/vesk:.";
constexpr const char *PRIMARY_PROMPT_DEFAULT = "\\s-\\v\\$ ";
constexpr const char *SECONDARY_PROMPT_DEFAULT = "> ";
constexpr const char *OSTYPE_VALUE = "linux-gnu";

// One row of the dispatch table. The handler receives the row's name, so a single function such as
// sv_locale or sv_mail can serve several variables and look up the right one.
struct special_var {
  const char *name;
  sh_sv_func_t function;
};

// Sorted by byte order; stupidly_hack_special_variables stops at the first
// row that sorts after the name.
constexpr std::array<special_var, 37> special_vars{{
    {"CHILD_MAX", sv_childmax},
    {"COMP_WORDBREAKS", sv_comp_wordbreaks},
    {"EXECIGNORE", sv_execignore},
    {"FUNCNEST", sv_funcnest},
    {"GLOBIGNORE", sv_globignore},
    {"HISTCONTROL", sv_history_control},
    {"HISTFILESIZE", sv_histsize},
    {"HISTIGNORE", sv_histignore},
    {"HISTSIZE", sv_histsize},
    {"HISTTIMEFORMAT", sv_histtimefmt},
    {"HOSTFILE", sv_hostfile},
    {"IFS", sv_ifs},
    {"IGNOREEOF", sv_ignoreeof},
    {"LANG", sv_locale},
    {"LC_ALL", sv_locale},
    {"LC_COLLATE", sv_locale},
    {"LC_CTYPE", sv_locale},
    {"LC_MESSAGES", sv_locale},
    {"LC_NUMERIC", sv_locale},
    {"LC_TIME", sv_locale},
    {"MAIL", sv_mail},
    {"MAILCHECK", sv_mail},
    {"MAILPATH", sv_mail},
    {"OPTERR", sv_opterr},
    {"OPTIND", sv_optind},
    {"PATH", sv_path},
    {"POSIXLY_CORRECT", sv_strict_posix},
    {"TERM", sv_terminal},
    {"TERMCAP", sv_terminal},
    {"TERMINFO", sv_terminal},
    {"TEXTDOMAIN", sv_locale},
    {"TEXTDOMAINDIR", sv_locale},
    {"TZ", sv_tz},
    {"VESK_COMPAT", sv_shcompat},
    {"VESK_XTRACEFD", sv_xtracefd},
    {"histchars", sv_histchars},
    {"ignoreeof", sv_ignoreeof},
}};

// Runs at compile time through the static_assert below, so a row put in the wrong place stops the
// build instead of making look-ups miss it. Neighbouring names are compared up to their first
// differing byte: HISTFILESIZE comes before HISTIGNORE because F is less than I.
constexpr bool table_is_sorted() {
  for (std::size_t i = 1; i < special_vars.size(); i++) {
    const char *a = special_vars[i - 1].name, *b = special_vars[i].name;
    while (*a && *a == *b) a++, b++;
    // Two equal names both end on the terminator, and 0 >= 0 fails the check, so duplicate rows
    // are refused as well. The casts keep the comparison unsigned, like the one in
    // find_special_var.
    if (static_cast<unsigned char>(*a) >= static_cast<unsigned char>(*b)) return false;
  }
  return true;
}
static_assert(table_is_sorted(), "special_vars must be in byte order");

// The number in a value, or 0 when it is not one.
std::int64_t number_or_zero(const std::string *s) {
  std::int64_t n = 0;
  if (!s || !legal_number(*s, &n)) return 0;
  return n;
}

// Saturates instead of dropping the high bits: 5000000000 becomes 2147483647, where a bare cast to
// a 32-bit int would typically give 705032704.
int clamp_int(std::int64_t n) {
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// Accepts null because callers pass the result of bind_variable straight in. The flag has to be
// raised along with the attribute, since it is what marks the export environment as out of date.
void set_auto_export(shell_variable *v) {
  if (!v) return;
  vsetattr(v, att_exported);
  array_needs_making = 1;
}

// The value of an integer-attribute assignment: arithmetic, else a number.
bool dynamic_number(shell_variable *self, std::optional<std::string_view> value, std::int64_t *out) {
  // A missing value is handled as empty text. The attribute decides the syntax: with it, "2+3" is
  // evaluated to 5; without it, the text itself has to be a number.
  std::string text = value ? std::string(*value) : std::string();
  int ok;
  if (integer_p(self)) {
    *out = evalexp(text, 0, &ok);
  } else {
    ok = legal_number(text, out);
  }
  return ok != 0;
}

// ---------------------------------------------------------------- hooks

shell_variable *null_assign(shell_variable *self, std::optional<std::string_view>, std::int64_t,
                            std::string_view) {
  // Drops the value and returns the variable unchanged, so assigning to a variable such as SRANDOM
  // or EPOCHSECONDS has no effect through this hook.
  return self;
}

// Read hook for arrays whose stored elements are already the value to show, so nothing is computed
// at read time.
shell_variable *get_self(shell_variable *self) { return self; }

// Derives the value at each read as the assigned offset plus the seconds since the start time.
// After SECONDS=100, a read five seconds later gives 105.
shell_variable *get_seconds(shell_variable *var) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Wrap rather than overflow for absurd assigned values.
  std::uint64_t n = static_cast<std::uint64_t>(seconds_value_assigned) +
                    static_cast<std::uint64_t>(tv.tv_sec - shell_start_time);
  return set_int_value(var, static_cast<std::int64_t>(n), 1);
}

// Restarts the count from the given number. Text that does not parse counts as 0, and the clock
// restarts in that case too.
shell_variable *assign_seconds(shell_variable *self, std::optional<std::string_view> value,
                               std::int64_t, std::string_view) {
  std::int64_t nval = 0;
  bool ok = dynamic_number(self, value, &nval);
  seconds_value_assigned = ok ? nval : 0;
  // The start time has to move together with the offset; otherwise the seconds that passed before
  // the assignment would be added on top of the new value.
  gettimeofday(&shellstart, nullptr);
  shell_start_time = shellstart.tv_sec;
  // Passing the current attribute means the assignment does not put the integer attribute back on
  // a variable that has lost it.
  return set_int_value(self, seconds_value_assigned, integer_p(self));
}

shell_variable *get_random(shell_variable *var) {
  return set_int_value(var, get_random_number(), 1);
}

// Seeds the generator, so assigning the same number again restarts the same sequence. A value that
// does not parse leaves both the generator and the variable as they were.
shell_variable *assign_random(shell_variable *self, std::optional<std::string_view> value,
                              std::int64_t, std::string_view) {
  std::int64_t seedval = 0;
  if (!dynamic_number(self, value, &seedval)) return self;
  // Only the low 32 bits reach the generator, so 4294967297 seeds it like 1, while the variable is
  // still given the full number.
  sbrand(static_cast<std::uint32_t>(seedval));
  // Marks this subshell as seeded. Without it, the next get_random_number call would see an
  // unknown process id, reseed, and throw away the seed just requested.
  if (subshell_environment) seeded_subshell = getpid();
  return set_int_value(self, seedval, integer_p(self));
}

// Draws from get_urandom32, not from the generator that RANDOM seeds, so assigning to RANDOM does
// not make this value repeatable.
shell_variable *get_urandom(shell_variable *var) {
  return set_int_value(var, get_urandom32(), 1);
}

shell_variable *get_lineno(shell_variable *var) {
  return set_int_value(var, executing_line_number(), 0);
}

// Changes the shell's own line counter and not the variable's text; reads go through get_lineno. A
// missing or malformed value sets the counter to 0, and large numbers are clamped to the int
// range.
shell_variable *assign_lineno(shell_variable *var, std::optional<std::string_view> value,
                              std::int64_t, std::string_view) {
  std::int64_t n = 0;
  if (!value || !legal_number(std::string(*value), &n)) n = 0;
  line_number = clamp_int(n);
  return var;
}

shell_variable *get_vesk_pid(shell_variable *var) { return set_int_value(var, getpid(), 1); }

shell_variable *get_subshell(shell_variable *var) { return set_int_value(var, subshell_level, 0); }

// Writes the nesting counter itself, which get_subshell reports on the next read. Anything that is
// not a number sets it to 0.
shell_variable *assign_subshell(shell_variable *var, std::optional<std::string_view> value,
                                std::int64_t, std::string_view) {
  std::int64_t n = 0;
  if (!value || !legal_number(std::string(*value), &n)) n = 0;
  subshell_level = clamp_int(n);
  return var;
}

shell_variable *get_vesk_argv0(shell_variable *var) {
  return set_string_value(var, dollar_vars[0] ? *dollar_vars[0] : std::string());
}

// Keeps the zeroth parameter and shell_name in step, so both change with one assignment. An
// assignment without a value changes neither.
shell_variable *assign_vesk_argv0(shell_variable *var, std::optional<std::string_view> value,
                                  std::int64_t, std::string_view) {
  if (!value) return var;
  dollar_vars[0] = std::string(*value);
  shell_name = std::string(*value);
  return var;
}

shell_variable *get_vesk_command(shell_variable *var) {
  return set_string_value(var, the_printed_command_except_trap);
}

shell_variable *get_epochseconds(shell_variable *var) {
  return set_int_value(var, static_cast<std::int64_t>(std::time(nullptr)), 0);
}

// Prints seconds and microseconds as one number. The fraction is padded to six digits, so 5
// microseconds after a full second ends in 000005 and not in 5, which would read as half a second.
shell_variable *get_epochrealtime(shell_variable *var) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // The locale's decimal point is used so the text matches how numbers are written there; '.'
  // remains when the locale supplies none.
  char point = '.';
  if (const struct lconv *lc = std::localeconv(); lc && lc->decimal_point && lc->decimal_point[0])
    point = lc->decimal_point[0];
  char buf[64];
  std::snprintf(buf, sizeof buf, "%llu%c%06u", static_cast<unsigned long long>(tv.tv_sec), point,
                static_cast<unsigned>(tv.tv_usec));
  return set_string_value(var, buf);
}

// Reports one less than history_number while a command is executing, and the plain number
// otherwise.
shell_variable *get_histcmd(shell_variable *var) {
  int n = history_number() - (executing ? 1 : 0);
  return set_int_value(var, n, 0);
}

// The text zk_completer_word_break_characters points at after an assignment
// to COMP_WORDBREAKS.
std::string assigned_word_breaks;

// Falls back to the library's basic set when no completer set is installed. An assigned empty
// string is a non-null pointer, so it is reported as empty and does not trigger the fallback.
shell_variable *get_comp_wordbreaks(shell_variable *var) {
  const char *breaks = zk_completer_word_break_characters;
  if (!breaks) breaks = zk_basic_word_break_characters;
  return set_string_value(var, breaks ? breaks : "");
}

// The library variable is a bare pointer, so the text has to live in assigned_word_breaks, which
// outlasts this call. The pointer is taken again after each assignment because storing new text
// can move the string's buffer.
shell_variable *assign_comp_wordbreaks(shell_variable *self, std::optional<std::string_view> value,
                                       std::int64_t, std::string_view) {
  assigned_word_breaks = value ? std::string(*value) : std::string();
  zk_completer_word_break_characters = assigned_word_breaks.c_str();
  return self;
}

// Rebuilds the array from the directory stack at each read. The word list belongs to this function
// and is released once the array exists; when no array comes back, an empty one is stored so the
// variable still holds an array.
shell_variable *get_dirstack(shell_variable *self) {
  word_list *l = get_directory_stack(0);
  std::unique_ptr<indexed_array> a = array_from_word_list(l);
  dispose_words(l);
  var_setarray(self, a ? std::move(a) : array_create());
  return self;
}

// Changes only the directory stack, at the given index. The variable's own array catches up on the
// next read, when get_dirstack rebuilds it.
shell_variable *assign_dirstack(shell_variable *self, std::optional<std::string_view> value,
                                std::int64_t ind, std::string_view) {
  set_dirstack_element(static_cast<long>(ind), 1, value ? std::string(*value) : std::string());
  return self;
}

// Fills the array on the first read that finds it empty, which spares start-up the group query.
// Later reads keep the stored elements and do not ask again.
shell_variable *get_groupset(shell_variable *self) {
  indexed_array *a = array_cell(self);
  if (a && a->num_elements == 0) {
    const strvec &groups = get_group_list();
    for (std::size_t i = 0; i < groups.size(); i++) array_insert(a, static_cast<std::int64_t>(i), groups[i]);
  }
  return self;
}

// Replaces the variable's value with a fresh copy of the command hash table, so entries removed
// from the table also vanish here. With no table or an empty one, the value is cleared instead.
shell_variable *build_hashcmd(shell_variable *self) {
  if (!hashed_filenames || hashed_filenames->size() == 0) {
    var_clearvalue(self);
    return self;
  }
  auto h = assoc_create(hashed_filenames->nbuckets);
  hashed_filenames->walk([&](auto *e) {
    assoc_insert(h.get(), e->key, e->data.path);
    return 0;
  });
  var_setassoc(self, std::move(h));
  return self;
}

// The key is the command name and the value its path. Unlike the alias hook, a refused assignment
// returns null after reporting the error.
shell_variable *assign_hashcmd(shell_variable *self, std::optional<std::string_view> value,
                               std::int64_t, std::string_view key) {
  std::string path = value ? std::string(*value) : std::string();
  // In a restricted shell a path containing a slash is refused before any file is looked at, so
  // only names found by the command search can be entered.
  if (restricted && path.find('/') != std::string::npos) {
    sh_restricted(path.c_str());
    return nullptr;
  }
  std::optional<std::string> full;
  // A value with a slash is checked as it stands; a bare name is first searched for like a
  // command.
  if (path.find('/') != std::string::npos)
    full = path;
  else
    full = find_user_command(path);
  struct stat st;
  // The regular-file test is needed besides the permission test: a directory usually passes access
  // with X_OK but cannot be run as a command.
  if (!full || full->empty() || stat(full->c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      access(full->c_str(), X_OK) != 0) {
    sh_notfound(path.c_str());
    return nullptr;
  }
  phash_insert(std::string(key), path, 0, 0);
  // The assignment went into the shell's table, so the variable is rebuilt at once to show the new
  // entry.
  return build_hashcmd(self);
}

// Same scheme as build_hashcmd, applied to the alias table: a new copy at each read, or a cleared
// value when there are no aliases.
shell_variable *build_aliasvar(shell_variable *self) {
  if (!aliases || aliases->size() == 0) {
    var_clearvalue(self);
    return self;
  }
  auto h = assoc_create(aliases->nbuckets);
  aliases->walk([&](auto *e) {
    assoc_insert(h.get(), e->key, e->data.value);
    return 0;
  });
  var_setassoc(self, std::move(h));
  return self;
}

// Adds the alias to the real table and then rebuilds the variable from it. An illegal name is
// reported and leaves both unchanged, returning the variable itself.
shell_variable *assign_aliasvar(shell_variable *self, std::optional<std::string_view> value,
                                std::int64_t, std::string_view key) {
  if (!legal_alias_name(key)) {
    report_error("`%s': invalid alias name", std::string(key).c_str());
    return self;
  }
  add_alias(std::string(key), value ? std::string(*value) : std::string());
  return build_aliasvar(self);
}

// Binds the variable before attaching the hooks, so on a newly made variable the initial value is
// stored plainly and does not pass through the assign hook. Unlike the array helpers, this also
// attaches hooks to a variable that already exists.
shell_variable *init_dynamic_var(std::string_view name, std::optional<std::string_view> value,
                                 sh_var_value_func_t get, sh_var_assign_func_t assign) {
  shell_variable *v = bind_variable(name, value, 0);
  if (!v) return nullptr;
  v->get_hook = get;
  v->assign_hook = assign;
  return v;
}

// An inherited SECONDS sets the starting offset: with SECONDS=100 in the environment, the count
// goes on from 100. Text that is not a number starts it at 0.
void initialize_dynamic_variables() {
  shell_variable *v = find_variable("SECONDS");
  std::optional<std::string> seconds;
  if (v) {
    if (const std::string *s = value_cell(v)) {
      // Copied, because binding SECONDS again below may replace the string that value_cell points
      // to.
      seconds = *s;
      if (!legal_number(*s, &seconds_value_assigned)) seconds_value_assigned = 0;
    }
  }
  if ((v = init_dynamic_var("SECONDS", seconds, get_seconds, assign_seconds))) vsetattr(v, att_integer);
  if ((v = init_dynamic_var("RANDOM", std::nullopt, get_random, assign_random))) vsetattr(v, att_integer);
  if ((v = init_dynamic_var("SRANDOM", std::nullopt, get_urandom, null_assign))) vsetattr(v, att_integer);
  if ((v = init_dynamic_var("LINENO", std::nullopt, get_lineno, assign_lineno))) vsetattr(v, att_regenerate);
  if ((v = init_dynamic_var("VESKPID", std::nullopt, get_vesk_pid, null_assign))) vsetattr(v, att_integer);
  init_dynamic_var("VESK_SUBSHELL", std::nullopt, get_subshell, assign_subshell);
  init_dynamic_var("VESK_ARGV0", std::nullopt, get_vesk_argv0, assign_vesk_argv0);
  init_dynamic_var("VESK_COMMAND", std::nullopt, get_vesk_command, nullptr);
  if ((v = init_dynamic_var("EPOCHSECONDS", std::nullopt, get_epochseconds, null_assign)))
    vsetattr(v, att_regenerate);
  if ((v = init_dynamic_var("EPOCHREALTIME", std::nullopt, get_epochrealtime, null_assign)))
    vsetattr(v, att_regenerate);
  if ((v = init_dynamic_var("HISTCMD", std::nullopt, get_histcmd, nullptr))) vsetattr(v, att_integer);
  init_dynamic_var("COMP_WORDBREAKS", std::nullopt, get_comp_wordbreaks, assign_comp_wordbreaks);

  // DIRSTACK carries no att_noassign because its elements can be set through assign_dirstack. The
  // arrays that pair null_assign with that attribute are maintained by the shell itself.
  init_dynamic_array_var("DIRSTACK", get_dirstack, assign_dirstack, 0);
  init_dynamic_array_var("GROUPS", get_groupset, null_assign, att_noassign);
  init_dynamic_array_var("VESK_ARGC", get_veskargcv, null_assign, att_noassign | att_nounset);
  init_dynamic_array_var("VESK_ARGV", get_veskargcv, null_assign, att_noassign | att_nounset);
  init_dynamic_array_var("VESK_SOURCE", get_self, null_assign, att_noassign | att_nounset);
  init_dynamic_array_var("VESK_LINENO", get_self, null_assign, att_noassign | att_nounset);
  init_dynamic_assoc_var("VESK_CMDS", build_hashcmd, assign_hashcmd, att_nofree);
  init_dynamic_assoc_var("VESK_ALIASES", build_aliasvar, assign_aliasvar, att_nofree);
  init_dynamic_array_var("FUNCNAME", get_self, null_assign, att_invisible | att_noassign);
}

// The absolute path of this shell for VESK.
std::string get_vesk_name() {
  // Tries the sources in order: the account's shell for a login shell without an absolute name,
  // the name itself if absolute, PWD for a name starting with "./", the command search, then an
  // executable relative to the current directory. The account's shell is also the last resort.
  const std::string &name = shell_name;
  auto login_shell_path = []() {
    if (!current_user.known) get_current_user_info();
    return current_user.shell;
  };
  // A login shell is often started under a name such as "-vesk", which is no path and could not be
  // searched for, so the account's shell is used.
  if (login_shell == 1 && (name.empty() || name[0] != '/')) return login_shell_path();
  if (!name.empty() && name[0] == '/') return name;
  if (name.size() >= 2 && name[0] == '.' && name[1] == '/') {
    // Dropping only the dot keeps the slash as separator: "./vesk" with PWD /opt/bin gives
    // /opt/bin/vesk. Without PWD the relative name is returned unchanged.
    if (const std::string *cdir = get_string_value("PWD")) return *cdir + name.substr(1);
    return name;
  }
  if (name.empty()) return login_shell_path();
  // The search can return a relative result when PATH has a relative entry, so it is passed
  // through full_pathname.
  if (std::optional<std::string> t = find_user_command(name)) return full_pathname(*t);
  if (access(name.c_str(), X_OK) == 0) {
    const std::string *pwd = get_string_value("PWD");
    std::string t = make_absolute(name, pwd ? pwd->c_str() : nullptr);
    // Names such as "../bin/vesk" are reduced to a canonical path. If that fails, the joined but
    // unreduced path is returned instead.
    if (name[0] == '.') {
      if (std::optional<std::string> c = sh_canonpath(t, PATH_CHECKDOTDOT | PATH_CHECKEXISTS))
        return *c;
    }
    return t;
  }
  return login_shell_path();
}

// Any inherited variable of this name is dropped first, so the array starts out holding only the
// elements set here. The readonly attribute comes last, after the elements are in place.
void make_vers_array() {
  unbind_variable_noref("VESK_VERSINFO");
  shell_variable *vv = make_new_array_variable("VESK_VERSINFO");
  indexed_array *a = array_cell(vv);
  array_insert(a, 0, "5");
  array_insert(a, 1, "2");
  array_insert(a, 2, "0");
  array_insert(a, 3, "1");
  array_insert(a, 4, "release");
  array_insert(a, 5, VESK_MACHTYPE);
  vsetattr(vv, att_readonly);
}

}  // namespace

// ---------------------------------------------------------------- helpers

shell_variable *set_int_value(shell_variable *var, std::int64_t n, int make_integer) {
  // The number is stored as decimal text. A nonzero make_integer adds the integer attribute, while
  // 0 leaves the attributes alone and does not remove it.
  var_setvalue(var, itos(n));
  if (make_integer) vsetattr(var, att_integer);
  return var;
}

shell_variable *set_string_value(shell_variable *var, std::string_view text) {
  var_setvalue(var, std::string(text));
  return var;
}

shell_variable *init_dynamic_array_var(std::string_view name, sh_var_value_func_t get,
                                       sh_var_assign_func_t assign, int attributes) {
  // A variable that already exists, for example one imported from the environment, is returned as
  // it is, without the hooks or attributes.
  if (shell_variable *v = find_variable(name)) return v;
  shell_variable *v = make_new_array_variable(name);
  v->get_hook = get;
  v->assign_hook = assign;
  if (attributes) vsetattr(v, attributes);
  return v;
}

shell_variable *init_dynamic_assoc_var(std::string_view name, sh_var_value_func_t get,
                                       sh_var_assign_func_t assign, int attributes) {
  if (shell_variable *v = find_variable(name)) return v;
  // The value is made afresh by the get hook on every read (and by the assign
  // hook after every assignment), so it starts as a table without elements and
  // with few buckets: a full-sized one would be cleared at every start for
  // nothing.
  shell_variable *v = make_new_variable(name, nullptr);
  var_setassoc(v, assoc_create(8));
  vsetattr(v, att_assoc);
  v->get_hook = get;
  v->assign_hook = assign;
  if (attributes) vsetattr(v, attributes);
  return v;
}

// A forked subshell starts with a copy of the parent's generator state, so sibling subshells would
// produce the same numbers. Each one is therefore reseeded on its first draw, recognised by its
// process id.
int get_random_number() {
  pid_t pid = getpid();
  if (subshell_environment && seeded_subshell != pid) {
    seedrand();
    seeded_subshell = pid;
  }
  // Redraws until the number differs from the previous one, so two consecutive calls do not return
  // the same value.
  int rv;
  do
    rv = brand();
  while (rv == last_random_value);
  return last_random_value = rv;
}

// Reads SHLVL, adds the change and exports the result. An unset or malformed SHLVL counts as 0, so
// the first shell gets 1; -5 plus 1 is raised to 0; 999 plus 1 gives 1000, which warns and
// restarts at 1.
void adjust_shell_level(int change) {
  std::int64_t old_level = number_or_zero(get_string_value("SHLVL"));
  // Keep the sum inside the range that can be printed exactly.
  if (old_level > INT_MAX) old_level = INT_MAX;
  if (old_level < INT_MIN) old_level = INT_MIN;
  std::int64_t level = old_level + change;
  if (level < 0) {
    level = 0;
  } else if (level > 999) {
    internal_warning("shell level (%lld) too high, resetting to 1", static_cast<long long>(level));
    level = 1;
  }
  shell_level = static_cast<int>(level);
  shell_variable *v = bind_variable("SHLVL", itos(level), 0);
  set_auto_export(v);
}

// Chooses the first usable source for the working directory: an imported PWD, then HOME for an
// interactive login shell, then the system's answer. The first two have to name the same directory
// as "."; they are preferred because they keep a path that runs through symbolic links.
void set_pwd() {
  shell_variable *temp_var = find_variable("PWD");
  shell_variable *home_var = find_variable("HOME");
  const std::string *pwd = temp_var ? value_cell(temp_var) : nullptr;
  const std::string *home = home_var ? value_cell(home_var) : nullptr;
  if (temp_var && imported_p(temp_var) && pwd && !pwd->empty() && (*pwd)[0] == '/' &&
      same_file(pwd->c_str(), ".", nullptr, nullptr)) {
    std::optional<std::string> current_dir = sh_canonpath(*pwd, PATH_CHECKDOTDOT | PATH_CHECKEXISTS);
    if (!current_dir)
      current_dir = get_working_directory("shell_init");
    else
      set_working_directory(*current_dir);
    // Outside posix mode the imported PWD text stays as it came; in posix mode it is replaced by
    // the canonical path.
    if (posixly_correct && current_dir) set_auto_export(bind_variable("PWD", *current_dir, 0));
  } else if (home && interactive_shell && login_shell && same_file(home->c_str(), ".", nullptr, nullptr)) {
    std::string h = *home;
    set_working_directory(h);
    set_auto_export(bind_variable("PWD", h, 0));
  } else if (std::optional<std::string> cwd = get_working_directory("shell-init")) {
    set_auto_export(bind_variable("PWD", *cwd, 0));
  }

  // An inherited OLDPWD is kept only if it names an existing directory. Otherwise it is bound
  // without a value but already marked for export, and stays invisible meanwhile.
  shell_variable *old = find_variable("OLDPWD");
  const std::string *oldval = old ? value_cell(old) : nullptr;
  if (!old || !oldval || !file_isdir(*oldval)) {
    old = bind_variable("OLDPWD", std::nullopt, 0);
    if (old) vsetattr(old, att_exported | att_invisible);
    array_needs_making = 1;
  }
}

// The attributes an existing PPID may carry are lifted first, since readonly stands in the way of
// a new value and export would pass this shell's parent id on to its children.
void set_ppid() {
  std::string name = itos(getppid());
  if (shell_variable *t = find_variable("PPID")) vunsetattr(t, att_readonly | att_exported);
  if (shell_variable *t = bind_variable("PPID", name, 0)) vsetattr(t, att_readonly | att_integer);
}

void sh_set_lines_and_columns(int lines, int columns) {
  bind_variable("LINES", itos(lines), 0);
  bind_variable("COLUMNS", itos(columns), 0);
}

std::string sh_get_home_dir() {
  if (!current_user.known) get_current_user_info();
  return current_user.home_dir;
}

// ---------------------------------------------------------------- start-up

namespace {
// The real and effective user ids at start-up.  shell_main has just asked
// the system for them (and disable_priv_mode keeps current_user in step
// with what it changes), so they are taken from there; a caller that did
// not fill current_user gets the system's answer.
uid_t start_up_uid() {
  // A uid of -1 marks current_user as not filled in, and only then is the system asked.
  return current_user.uid != static_cast<uid_t>(-1) ? current_user.uid : getuid();
}
uid_t start_up_euid() {
  return current_user.euid != static_cast<uid_t>(-1) ? current_user.euid : geteuid();
}
}  // namespace

// The order matters throughout. Environment entries are bound first, so set_if_not supplies
// defaults only where nothing was inherited, while bind_variable overrides what came in. Handlers
// run after the variables they read exist, and the dynamic variables get their hooks last.
void initialize_shell_variables(char **env, int privileged) {
  create_variable_tables();

  for (char **ep = env; ep && *ep; ep++) {
    const char *entry = *ep;
    // An entry that starts with '=' has no name, and one without any '=' has no value, so both are
    // skipped.
    if (entry[0] == '=') continue;
    const char *eq = std::strchr(entry, '=');
    if (!eq) continue;
    std::string name(entry, eq - entry);
    std::string_view value(eq + 1);
    shell_variable *temp_var = nullptr;

    constexpr std::string_view func_prefix = "VESK_FUNC_", func_suffix = "%%";
    std::string_view nv(name);
    // Recognises exported functions: VESK_FUNC_foo%% with a value starting "() {" defines foo, the
    // text left after cutting ten bytes in front and two behind. The length test demands at least
    // one byte of name. In a privileged or non-executing shell such an entry falls through and is
    // treated as an ordinary odd name.
    if (!privileged && !read_but_dont_execute && nv.size() > func_prefix.size() + func_suffix.size() &&
        nv.substr(0, func_prefix.size()) == func_prefix &&
        nv.substr(nv.size() - func_suffix.size()) == func_suffix && value.substr(0, 4) == "() {") {
      std::string fname(nv.substr(func_prefix.size(), nv.size() - func_prefix.size() - func_suffix.size()));
      if (!absolute_program(fname) && (!posixly_correct || legal_identifier(fname))) {
        // Putting the name before the value yields an ordinary definition, "foo () { ...", which
        // the shell's own parser can read.
        std::string text = fname + " " + std::string(value);
        parse_and_execute(text, fname, SEVAL_NONINT | SEVAL_NOHIST | SEVAL_FUNCDEF | SEVAL_ONECMD);
      }
      // Success is judged by whether the function now exists, not by the status of the parse, so a
      // refused name and a failed parse both end up in the error branch.
      if ((temp_var = find_function(fname))) {
        vsetattr(temp_var, att_exported | att_imported);
        array_needs_making = 1;
      } else {
        // The entry is kept under its full name as an invisible exported variable, so it is not
        // lost from the environment even though this shell cannot use it.
        if ((temp_var = bind_invalid_envvar(name, value))) {
          vsetattr(temp_var, att_exported | att_imported | att_invisible);
          array_needs_making = 1;
        }
        last_command_exit_value = 1;
        report_error("error importing function definition for `%s'", fname.c_str());
      }
      continue;
    }

    // SHELLOPTS may already exist as readonly here. The attribute is lifted for the import and put
    // back after binding, so the inherited options can be stored.
    bool ro = false;
    if (name == "SHELLOPTS") {
      shell_variable *so = find_variable("SHELLOPTS");
      if (so && readonly_p(so)) {
        ro = true;
        vunsetattr(so, att_readonly);
      }
    }
    if (legal_identifier(name)) {
      temp_var = bind_variable(name, value, 0);
      if (temp_var) {
        vsetattr(temp_var, att_exported | att_imported);
        if (ro) vsetattr(temp_var, att_readonly);
      }
    } else {
      // A name that is no identifier, such as "my.var", cannot be used in the shell language. It
      // is stored as invisible but exported, so it can still be handed to child processes.
      temp_var = bind_invalid_envvar(name, value);
      if (temp_var) vsetattr(temp_var, att_exported | att_imported | att_invisible);
    }
    if (temp_var) {
      array_needs_making = 1;
      // Reuses the original name=value text for export only while the stored value still equals
      // it. If binding altered the value, the old entry would export the wrong text.
      if (!function_p(temp_var) && value_cell(temp_var) && *value_cell(temp_var) == value)
        temp_var->exportstr = entry;
    }
  }

  // Runs after the import loop because it reads PWD, HOME and OLDPWD and checks whether PWD was
  // imported.
  set_pwd();
  set_if_not("_", dollar_vars[0] ? *dollar_vars[0] : shell_name);
  dollar_dollar_pid = getpid();

  set_if_not("PATH", DEFAULT_PATH_VALUE);
  set_if_not("TERM", "dumb");
  if (interactive_shell) {
    set_if_not("PS1", PRIMARY_PROMPT_DEFAULT);
    set_if_not("PS2", SECONDARY_PROMPT_DEFAULT);
  }
  // For effective user id 0 an inherited PS4 is overwritten; other users keep theirs.
  if (start_up_euid() == 0)
    bind_variable("PS4", "+ ", 0);
  else
    set_if_not("PS4", "+ ");

  // Bound without regard to the environment, so an inherited IFS does not affect word splitting.
  // setifs then brings the splitting tables in line with the new value.
  bind_variable("IFS", " \t\n", 0);
  setifs(find_variable("IFS"));

  {
    std::string machtype = VESK_MACHTYPE;
    // HOSTTYPE is the part before the first dash: "unknown-pc-linux-gnu" gives "unknown".
    set_if_not("HOSTTYPE", machtype.substr(0, machtype.find('-')));
    set_if_not("OSTYPE", OSTYPE_VALUE);
    set_if_not("MACHTYPE", machtype);
    set_if_not("HOSTNAME", current_host_name);
  }

  if (interactive_shell) {
    if (shell_variable *v = set_if_not("MAILCHECK", posixly_correct ? "600" : "60"))
      vsetattr(v, att_integer);
  }

  adjust_shell_level(1);
  set_ppid();

  // Has to come before VESK is bound further down, because get_vesk_name starts from shell_name.
  if (shell_variable *v = find_variable("VESK_ARGV0"); v && imported_p(v)) {
    if (const std::string *s = value_cell(v)) {
      dollar_vars[0] = *s;
      shell_name = *s;
    }
  }

  if (shell_variable *v = bind_variable("OPTIND", "1", 0)) vsetattr(v, att_integer);
  getopts_reset(0);
  bind_variable("OPTERR", "1", 0);
  sh_opterr = 1;

  if (login_shell == 1 && !posixly_correct) {
    if (!find_variable("HOME")) {
      std::string home = sh_get_home_dir();
      if (!home.empty()) bind_variable("HOME", home, 0);
    }
  }
  bind_variable("VESK", get_vesk_name(), 0);
  if (!find_variable("SHELL")) {
    if (!current_user.known) get_current_user_info();
    bind_variable("SHELL", current_user.shell, 0);
  }

  bind_variable("VESK_VERSION", shell_version_string(), 0);
  make_vers_array();

  if (want_pending_command) bind_variable("VESK_EXECUTION_STRING", command_execution_string, 0);

  // Only a variable that came from the environment switches posix mode on here, and
  // POSIXLY_CORRECT is looked at before POSIX_PEDANTIC. This precedes the history file default,
  // which depends on the mode.
  if (shell_variable *v = find_variable("POSIXLY_CORRECT"); v && imported_p(v))
    sv_strict_posix("POSIXLY_CORRECT");
  else if (shell_variable *p = find_variable("POSIX_PEDANTIC"); p && imported_p(p))
    sv_strict_posix("POSIX_PEDANTIC");

  if (remember_on_history)
    set_if_not("HISTFILE", vesk_tilde_expand(posixly_correct ? "~/.sh_history" : "~/.vesk_history", 0));

  seedrand();
  seedrand32();

  if (interactive_shell) {
    if (shell_variable *v = find_variable("IGNOREEOF"); v && imported_p(v))
      sv_ignoreeof("IGNOREEOF");
    else if (shell_variable *w = find_variable("ignoreeof"); w && imported_p(w))
      sv_ignoreeof("ignoreeof");
    if (remember_on_history) {
      sv_history_control("HISTCONTROL");
      sv_histignore("HISTIGNORE");
      sv_histtimefmt("HISTTIMEFORMAT");
    }
  }

  // An existing UID or EUID is left alone. A new one becomes readonly only after its value is
  // bound.
  if (!find_variable("UID")) {
    if (shell_variable *v = bind_variable("UID", itos(start_up_uid()), 0)) vsetattr(v, att_readonly | att_integer);
  }
  if (!find_variable("EUID")) {
    if (shell_variable *v = bind_variable("EUID", itos(start_up_euid()), 0)) vsetattr(v, att_readonly | att_integer);
  }

  set_if_not("VESK_LOADABLES_PATH", DEFAULT_LOADABLES_PATH);

  if (shell_variable *v = find_variable("VESK_XTRACEFD"); v && imported_p(v)) sv_xtracefd("VESK_XTRACEFD");
  sv_shcompat("VESK_COMPAT");
  sv_funcnest("FUNCNEST");

  // Comes last so that imported values are already bound as plain variables; the SECONDS offset in
  // particular is read from there.
  initialize_dynamic_variables();
}

// ---------------------------------------------------------------- special variables

namespace {
// The first row of special_vars for each first byte (-1: no row starts
// with it), so the common names cost one table look-up.
constexpr std::array<signed char, 256> first_rows = [] {
  // Filled from the last row to the first, so the lowest index for a byte is written last and
  // wins: 'H' ends at the row of HISTCONTROL. Indexes have to fit a signed char, which limits the
  // table to 128 rows.
  std::array<signed char, 256> t{};
  for (auto &x : t) x = -1;
  for (std::size_t i = special_vars.size(); i-- > 0;)
    t[static_cast<unsigned char>(special_vars[i].name[0])] = static_cast<signed char>(i);
  return t;
}();
}  // namespace

// Returns the row index, or -1 for an ordinary name. "HOME" starts at the first H row, passes the
// HIST names and stops at HOSTFILE, which sorts after it.
int find_special_var(std::string_view name) {
  if (name.empty()) return -1;
  unsigned char c0 = static_cast<unsigned char>(name[0]);
  int first = first_rows[c0];
  if (first < 0) return -1;
  for (std::size_t i = first; i < special_vars.size(); i++) {
    if (static_cast<unsigned char>(special_vars[i].name[0]) != c0) break;
    int c = name.compare(special_vars[i].name);
    if (c == 0) return static_cast<int>(i);
    if (c < 0) break;
  }
  return -1;
}

// Passes the table's own string to the handler, not the view, because handlers take a
// null-terminated name and compare it with strcmp.
void stupidly_hack_special_variables(std::string_view name) {
  int i = find_special_var(name);
  if (i >= 0) special_vars[i].function(special_vars[i].name);
}

void reinit_special_variables() {
  sv_comp_wordbreaks("COMP_WORDBREAKS");
  sv_globignore("GLOBIGNORE");
  sv_opterr("OPTERR");
}

void sv_ifs(const char *) { setifs(find_variable("IFS")); }

// Remembered command locations were found with the old PATH, so they are dropped and searched for
// again.
void sv_path(const char *) { phash_flush(); }

// MAILCHECK only affects the interval, so the timer is reset. The other names change which files
// are watched, so the list is discarded and rebuilt.
void sv_mail(const char *name) {
  if (std::strcmp(name, "MAILCHECK") == 0) {
    reset_mail_timer();
  } else {
    free_mail_files();
    remember_mail_dates();
  }
}

// An unset variable or text that is not a number gives 0; larger numbers are clamped to the int
// range.
void sv_funcnest(const char *name) {
  shell_variable *v = find_variable(name);
  std::int64_t num = 0;
  if (!v || !value_cell(v) || !legal_number(*value_cell(v), &num))
    funcnest_max = 0;
  else
    funcnest_max = clamp_int(num);
}

void sv_execignore(const char *) { setup_exec_ignore(); }

void sv_globignore(const char *name) {
  if (!privileged_mode) setup_glob_ignore(name);
}

// Acts only when the variable is gone, restoring the library's set. Assignments are handled by
// assign_comp_wordbreaks.
void sv_comp_wordbreaks(const char *name) {
  if (!find_variable(name)) reset_completer_word_break_chars();
}

void sv_terminal(const char *) {
  if (interactive_shell && !no_line_editing) {
    const std::string *t = get_string_value("TERM");
    zk_reset_terminal(t ? t->c_str() : nullptr);
  }
}

// Unsetting the variable empties the list at once. A new value only marks the list as not loaded.
void sv_hostfile(const char *name) {
  if (!find_variable(name))
    clear_hostname_list();
  else
    hostname_list_initialized = 0;
}

// Serves HISTSIZE, which limits the list in memory, and HISTFILESIZE, which truncates the file. A
// negative, empty or unset HISTSIZE removes the limit, while the same for HISTFILESIZE does
// nothing. Text that is not a number is ignored for both.
void sv_histsize(const char *name) {
  const std::string *temp = get_string_value(name);
  bool is_histsize = std::strcmp(name, "HISTSIZE") == 0;
  if (temp && !temp->empty()) {
    std::int64_t num;
    if (legal_number(*temp, &num)) {
      int hmax = clamp_int(num);
      if (hmax < 0 && is_histsize) {
        unstifle_history();
      } else if (is_histsize) {
        stifle_history(hmax);
        // Shortening the list can leave fewer entries than the session has counted, so the count
        // is lowered to match.
        hmax = where_history();
        if (history_lines_this_session > hmax) history_lines_this_session = hmax;
      } else if (hmax >= 0) {
        if (const std::string *hf = get_string_value("HISTFILE"))
          history_truncate_file(hf->c_str(), hmax);
        if (hmax < history_lines_in_file) history_lines_in_file = hmax;
      }
    }
  } else if (is_histsize) {
    unstifle_history();
  }
}

void sv_histignore(const char *name) { setup_history_ignore(name); }

// Starts from zero, so words removed from the value lose their effect. The words combine as bits:
// "ignorespace:erasedups" gives 0x1 | 0x4 = 0x5. Unknown words are skipped.
void sv_history_control(const char *name) {
  history_control = 0;
  const std::string *temp = get_string_value(name);
  if (!temp || temp->empty()) return;
  std::size_t i = 0;
  while (std::optional<std::string> val = extract_colon_unit(*temp, i)) {
    if (*val == "ignorespace")
      history_control |= 0x1;
    else if (*val == "ignoredups")
      history_control |= 0x2;
    else if (*val == "ignoreboth")
      history_control |= 0x3;
    else if (*val == "erasedups")
      history_control |= 0x4;
  }
}

// Timestamps depend only on the variable existing, even if it is empty. Timestamp lines in the
// history file begin with the comment character, so '#' is supplied when none is set.
void sv_histtimefmt(const char *name) {
  shell_variable *v = find_variable(name);
  if (v && history_comment_char == 0) history_comment_char = '#';
  history_write_timestamps = v != nullptr;
}

// The characters stand for expansion, substitution and comment, in that order. A short value
// changes only those it reaches, an empty one turns the expansion character off, and unsetting
// restores all the defaults.
void sv_histchars(const char *name) {
  const std::string *temp = get_string_value(name);
  if (temp) {
    history_expansion_char = temp->empty() ? '\0' : (*temp)[0];
    if (temp->size() > 1) {
      history_subst_char = (*temp)[1];
      if (temp->size() > 2) history_comment_char = (*temp)[2];
    }
  } else {
    history_expansion_char = '!';
    history_subst_char = '^';
    history_comment_char = '#';
  }
}

// tzset reads TZ from the process environment, so the export environment has to be rebuilt before
// the call. An unexported TZ alone does not trigger a rebuild.
void sv_tz(const char *name) {
  shell_variable *v = find_variable(name);
  if (!v || exported_p(v)) array_needs_making = 1;
  if (array_needs_making) {
    maybe_make_export_env();
    tzset();
  }
}

// Restarts the count of end-of-file characters and sets the limit: "3" gives 3, while an empty
// value or "abc" gives 10. Without a value the old limit stays, but the option itself is off when
// the variable is unset.
void sv_ignoreeof(const char *name) {
  eof_encountered = 0;
  shell_variable *v = find_variable(name);
  ignoreeof = v && var_isset(v);
  const std::string *temp = v ? value_cell(v) : nullptr;
  if (temp) {
    std::int64_t n;
    if (!temp->empty() && all_digits(*temp) && legal_number(*temp, &n))
      eof_encountered_limit = clamp_int(n);
    else
      eof_encountered_limit = 10;
  }
  set_shellopts();
}

// Hands getopts the index to go on from. 1, negative numbers, text and an unset variable all
// become 0, the restart value also used at start-up; "3" is passed as 3.
void sv_optind(const char *) {
  shell_variable *v = find_variable("OPTIND");
  const std::string *tt = v ? get_variable_value(v) : nullptr;
  int s = 0;
  if (tt && !tt->empty()) {
    s = clamp_int(number_or_zero(tt));
    if (s < 0 || s == 1) s = 0;
  }
  getopts_reset(s);
}

// Error messages are on by default, so an unset or empty value counts as 1. Other text goes
// through atoi, which yields 0 when it does not start with a number.
void sv_opterr(const char *) {
  const std::string *tt = get_string_value("OPTERR");
  sh_opterr = (tt && !tt->empty()) ? std::atoi(tt->c_str()) : 1;
}

// The mode is stored before the two initialisers and set_shellopts run, since it is what they are
// given or report.
void sv_strict_posix(const char *name) {
  shell_variable *v = find_variable(name);
  posixly_correct = v && var_isset(v);
  posix_initialize(posixly_correct);
  if (interactive_shell) posix_zelkor_initialize(posixly_correct);
  set_shellopts();
}

void sv_locale(const char *name) {
  // setlocale reads environ for the categories it is not given values for.
  shell_variable *v = find_variable(name);
  if (!v || exported_p(v)) array_needs_making = 1;
  maybe_make_export_env();
  const std::string *value = get_string_value(name);
  int r;
  if (std::strcmp(name, "LANG") == 0)
    r = set_lang(name, value ? value->c_str() : nullptr);
  else
    r = set_locale_var(name, value ? value->c_str() : nullptr);
  // Outside posix mode a locale that cannot be set does not change the exit status; in posix mode
  // the assignment counts as failed.
  if (r == 0 && posixly_correct) {
    last_command_exit_value = 1;
    assignment_set_status = 1;
  }
}

void sv_childmax(const char *name) {
  const std::string *tt = get_string_value(name);
  long s = (tt && !tt->empty()) ? std::atol(tt->c_str()) : 0;
  set_maxchild(s);
}

// Accepts two forms, "4.4" and "44", both giving 44. An empty or unset value selects 52 without a
// message.
void sv_shcompat(const char *name) {
  const std::string *val = get_string_value(name);
  if (!val || val->empty()) {
    shell_compatibility_level = 52;
    set_compatibility_opts();
    return;
  }
  const std::string &v = *val;
  int compatval = -1;
  auto dig = [](char c) { return c >= '0' && c <= '9'; };
  if (v.size() == 3 && dig(v[0]) && v[1] == '.' && dig(v[2]))
    compatval = (v[0] - '0') * 10 + (v[2] - '0');
  else if (v.size() == 2 && dig(v[0]) && dig(v[1]))
    compatval = (v[0] - '0') * 10 + (v[1] - '0');
  // Malformed text leaves compatval at -1, so this one range test catches both bad syntax and
  // levels outside 31 to 52. Either way an error is printed and 52 is used.
  if (compatval < 31 || compatval > 52) {
    internal_error("%s: %s: compatibility value out of range", name, v.c_str());
    shell_compatibility_level = 52;
  } else {
    shell_compatibility_level = compatval;
  }
  set_compatibility_opts();
}

// Sends trace output to the descriptor named by the value; unsetting or emptying the variable
// returns it to the default. A rejected value only prints an error and leaves the current trace
// target alone.
void sv_xtracefd(const char *name) {
  shell_variable *v = find_variable(name);
  const std::string *t = v ? value_cell(v) : nullptr;
  if (!t || t->empty()) {
    xtrace_reset();
    return;
  }
  char *e = nullptr;
  errno = 0;
  long fd = std::strtol(t->c_str(), &e, 10);
  // The whole text has to be a number: "7x" stops strtol at the x and is refused. errno, cleared
  // beforehand, catches overflow, and the INT_MAX test keeps the later casts exact.
  if (e != t->c_str() && *e == '\0' && errno == 0 && fd >= 0 && fd <= INT_MAX &&
      sh_validfd(static_cast<int>(fd))) {
    FILE *fp = fdopen(static_cast<int>(fd), "w");
    if (!fp)
      internal_error("%s: %s: cannot open as FILE", name, t->c_str());
    else
      xtrace_set(static_cast<int>(fd), fp);
  } else {
    internal_error("%s: %s: invalid value for trace file descriptor", name, t->c_str());
  }
}
