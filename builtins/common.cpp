// Services the builtins share; see common.h.
#include "builtins/common.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/getopt.h"
#include "builtins/shopt.h"
#include "core/copy_cmd.h"
#include "core/dispose_cmd.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/jump.h"
#include "core/shell.h"
#include "core/unwind_prot.h"
#include "exec/execute_cmd.h"
#include "exec/jobs.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/arrayfunc.h"
#include "expand/env.h"
#include "expand/param.h"
#include "expand/variables.h"

// Gathers what builtins need around their real work: uniform messages, operand parsing, changes to
// $1 and up, the cached directory, job lookup, signal names and assignment to variables. Messages
// from builtin_error and builtin_warning share one prolog, which takes the command's name from a
// global, so that global must be current when a helper is called. Failures travel in two ways:
// some helpers hand back a code for the caller to test, others report and then unwind to the top
// level. The positional parameters are spread over nine numbered slots, an overflow list and a
// count, which have to be changed together.
extern int assoc_expand_once;

// ---------------------------------------------------------------- reporting

namespace {

void builtin_error_prolog() {
  const char *name = get_name_for_error();
  if (interactive_shell == 0) {
    int line = executing_line_number();
    std::fprintf(stderr, yeb_error_format ? "%s:%d: " : "%s: line %d: ", name, line);
  } else {
    std::fprintf(stderr, "%s: ", name);
  }
  if (!this_command_name.empty()) std::fprintf(stderr, "%s: ", this_command_name.c_str());
}

}  // namespace

// The format goes straight to vfprintf, so text from the user must travel as a %s argument, as in
// the sh_ helpers below; a percent sign in a file name would otherwise be read as a conversion.
// The newline is added here, so formats carry none.
void builtin_error(const char *format, ...) {
  builtin_error_prolog();
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void builtin_warning(const char *format, ...) {
  builtin_error_prolog();
  std::fputs("warning: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void builtin_usage() {
  if (!this_command_name.empty()) std::fprintf(stderr, "%s: usage: ", this_command_name.c_str());
  // Without a synopsis the line begun above still has to end, hence the bare newline in the other
  // branch.
  if (current_builtin && current_builtin->short_doc)
    std::fprintf(stderr, "%s\n", current_builtin->short_doc);
  else
    std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Gives no status to test: callers such as get_numeric_arg simply carry on after it when the list
// is empty.
void no_args(word_list *list) {
  if (list) {
    builtin_error("too many arguments");
    top_level_cleanup();
    jump_to_top_level(jump_discard);
  }
}

int no_options(word_list *list) {
  // The option scanner keeps its position between calls, so it is reset before this list is
  // parsed. The empty option string then accepts no letters at all.
  reset_internal_getopt();
  int opt = internal_getopt(list, "");
  if (opt == GETOPT_EOF) return 0;
  if (opt == GETOPT_HELP) {
    builtin_help();
    return 2;
  }
  builtin_usage();
  return 1;
}

void sh_needarg(const char *s) { builtin_error("%s: option requires an argument", s); }
void sh_neednumarg(const char *s) { builtin_error("%s: numeric argument required", s); }
void sh_notfound(const char *s) { builtin_error("%s: not found", s); }
void sh_invalidopt(const char *s) { builtin_error("%s: invalid option", s); }
void sh_invalidoptname(const char *s) { builtin_error("%s: invalid option name", s); }
void sh_invalidid(const char *s) { builtin_error("`%s': not a valid identifier", s); }

// Picks the wording from the first two characters: "09" is called a bad octal number, "0xg" a bad
// hex number, and "12z" or a lone "0" just a bad number. s must not be null.
void sh_invalidnum(const char *s) {
  const char *msg;
  if (s[0] == '0' && std::isdigit(static_cast<unsigned char>(s[1])))
    msg = "invalid octal number";
  else if (s[0] == '0' && s[1] == 'x')
    msg = "invalid hex number";
  else
    msg = "invalid number";
  builtin_error("%s: %s", s, msg);
}

void sh_invalidsig(const char *s) { builtin_error("%s: invalid signal specification", s); }
void sh_badpid(const char *s) { builtin_error("`%s': not a pid or valid job spec", s); }
void sh_readonly(const char *s) { builtin_error("%s: readonly variable", s); }
void sh_noassign(const char *s) { internal_error("%s: cannot assign", s); }

void sh_erange(const char *s, const char *what) {
  if (!what) what = "argument";
  if (s)
    builtin_error("%s: %s out of range", s, what);
  else
    builtin_error("%s out of range", what);
}

void sh_badjob(const char *s) { builtin_error("%s: no such job", s); }

void sh_nojobs(const char *s) {
  if (s)
    builtin_error("%s: no job control", s);
  else
    builtin_error("no job control");
}

void sh_restricted(const char *s) {
  if (s)
    builtin_error("%s: restricted", s);
  else
    builtin_error("restricted");
}

void sh_notbuiltin(const char *s) { builtin_error("%s: not a shell builtin", s); }
// strerror is evaluated as an argument, before the prolog writes anything that could change errno.
void sh_wrerror() { builtin_error("write error: %s", std::strerror(errno)); }

void sh_ttyerror(int set) {
  if (set)
    builtin_error("error setting terminal attributes: %s", std::strerror(errno));
  else
    builtin_error("error getting terminal attributes: %s", std::strerror(errno));
}

int sh_chkwrite(int status) {
  // QUIT stands on both sides of the flush: a signal already pending is acted on before fflush can
  // block, and one that arrives during the wait is acted on before the stream's state is judged.
  QUIT();
  std::fflush(stdout);
  QUIT();
  if (std::ferror(stdout)) {
    sh_wrerror();
    // Drop what could not be written so later output does not repeat it.
    __fpurge(stdout);
    // The stream's error flag is sticky; left set, it would make the next check fail for this same
    // old error.
    std::clearerr(stdout);
    return EXECUTION_FAILURE;
  }
  return status;
}

// ---------------------------------------------------------------- positional parameters

int changed_dollar_vars = 0;

namespace {

// Whether list is one of the cells of the offered list (positional_words_offer).
bool offered_cell(const word_list *list) {
  // Compares cell addresses, not text, because the question is who owns the cells. A tail of the
  // offered list counts too, since the walk tests each cell, not just the head.
  if (word_list **owner = positional_words_offer::current())
    for (const word_list *l = *owner; l; l = l->next)
      if (l == list) return true;
  return false;
}

// remember_args; with may_take, the words after $9 are cut off the list
// instead of copied when it belongs to the offered list.
void remember_args_internal(word_list *list, int destructive, bool may_take) {
  // list advances through the loop below, so the starting cell is kept for the ownership test.
  word_list *const first = list;
  posparam_count = 0;
  int i = 1;
  word_list *ninth = nullptr;
  // The first nine words take $1..$9 (a kept string takes the text in place).
  for (; i < 10 && list; i++, list = list->next) {
    if (dollar_vars[i])
      dollar_vars[i]->assign(list->word->word);
    else
      dollar_vars[i].emplace(list->word->word);
    posparam_count = i;
    ninth = list;
  }
  // Fewer words than nine: a destructive set unsets the rest (the set ones
  // are always a run from $1, so the first unset one ends it).
  if (destructive)
    for (; i < 10 && dollar_vars[i]; i++) dollar_vars[i].reset();
  // A non-destructive call with nine words or fewer leaves the old overflow list alone. Otherwise
  // that list is freed before the new one is copied, so the incoming words must not be cells of
  // rest_of_args.
  if (destructive || list) {
    if (rest_of_args) dispose_words(rest_of_args);
    if (list && may_take && offered_cell(first)) {
      // With eleven words, ninth is the ninth cell and list the tenth. Cutting between them leaves
      // nine cells to the list's owner and gives the last two to the parameters; without the cut
      // both sides would free the same tail. ninth cannot be null here, as list is non-null only
      // after nine rounds.
      ninth->next = nullptr;
      rest_of_args = list;
    } else {
      rest_of_args = list ? copy_word_list(list) : nullptr;
    }
    // Adds the overflow to the count from the first loop: nine plus two for eleven words.
    for (word_list *l = list; l; l = l->next) posparam_count++;
  }
  if (destructive) set_dollar_vars_changed();
  invalidate_cached_quoted_dollar_at();
}

}  // namespace

void remember_args(word_list *list, int destructive) {
  remember_args_internal(list, destructive, false);
}

void remember_offered_args(word_list *list) { remember_args_internal(list, 1, true); }

// Works one place per round. With eleven parameters and n = 2, the tenth and then the eleventh
// word pass through $9, leaving rest_of_args empty and a count of 9. n is not compared with the
// count: a larger value just unsets everything, and the test at the end keeps the count from going
// negative.
void shift_args(int n) {
  if (n <= 0) return;
  while (n-- > 0) {
    // Ascending order matters, as each slot must be read before the next round overwrites it. An
    // unset slot moves down as unset.
    for (int i = 1; i < 9; i++) dollar_vars[i] = std::move(dollar_vars[i + 1]);
    if (rest_of_args) {
      word_list *first = rest_of_args;
      dollar_vars[9] = first->word->word;
      rest_of_args = first->next;
      // Detached first, so that dispose_words frees this one cell and not the rest of the overflow
      // list.
      first->next = nullptr;
      dispose_words(first);
    } else {
      dollar_vars[9].reset();
    }
    if (posparam_count > 0) posparam_count--;
  }
}

int number_of_args() { return posparam_count; }

int dollar_vars_changed() { return changed_dollar_vars; }

void set_dollar_vars_changed() {
  // A function context takes precedence, so `set' run inside a function records ARGS_FUNC and not
  // ARGS_SETBLTIN. Bits accumulate until set_dollar_vars_unchanged clears them.
  if (variable_context)
    changed_dollar_vars |= ARGS_FUNC;
  else if (this_shell_builtin == set_builtin)
    changed_dollar_vars |= ARGS_SETBLTIN;
  else
    changed_dollar_vars |= ARGS_INVOC;
}

void set_dollar_vars_unchanged() { changed_dollar_vars = 0; }

strvec make_builtin_argv(word_list *list) {
  strvec argv;
  std::size_t n = 1;
  for (word_list *l = list; l; l = l->next) n++;
  argv.reserve(n);
  argv.push_back(this_command_name);
  for (; list; list = list->next) argv.push_back(list->word->word);
  return argv;
}

// ---------------------------------------------------------------- arguments

int get_numeric_arg(word_list *list, int fatal, std::int64_t *count) {
  *count = 1;
  if (list && list->word->word == "--") list = list->next;
  if (list) {
    const std::string &arg = list->word->word;
    if (arg.empty() || !legal_number(arg, count)) {
      // An empty word is shown as a pair of quotes, since the message would otherwise start with
      // nothing before its colon.
      sh_neednumarg(arg.empty() ? "`'" : arg.c_str());
      if (fatal == 0) return 0;
      if (fatal == 1) {
        throw_to_top_level();
        return 0;  // more interrupts pending: treat as a failure
      }
      top_level_cleanup();
      jump_to_top_level(jump_discard);
    }
    // Extra words are refused after the number has been accepted, so for `x y' the complaint is
    // about x.
    no_args(list->next);
  }
  return 1;
}

int get_exitstat(word_list *list) {
  if (list && list->word->word == "--") list = list->next;
  if (list == nullptr) {
    // `return' inside a trap action other than DEBUG's leaves with the
    // status the trap started with.
    if (this_shell_builtin == return_builtin && running_trap > 0 &&
        running_trap != DEBUG_TRAP + 1)
      return trap_saved_exit_value;
    return last_command_exit_value;
  }
  const std::string &arg = list->word->word;
  std::int64_t status = 0;
  if (arg.empty() || !legal_number(arg, &status)) {
    sh_neednumarg(arg.empty() ? "`'" : arg.c_str());
    return EX_BADUSAGE;
  }
  no_args(list->next);
  // Keeps the low eight bits: 256 becomes 0 and -1 becomes 255.
  return static_cast<int>(status & 0xff);
}

// Accumulates base eight: "755" goes 7, 61, 493. The limit is tested after each digit, so long
// input is refused before the int can overflow; "10000" fails at its fifth digit. Signs, blanks
// and the digits 8 and 9 give -1.
int read_octal(std::string_view text) {
  if (text.empty()) return -1;
  int result = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return -1;
    result = result * 8 + (c - '0');
    if (result > 07777) return -1;
  }
  return result;
}

// ---------------------------------------------------------------- working directory

std::string the_current_working_directory;

std::optional<std::string> get_working_directory(const std::string &for_whom) {
  if (no_symbolic_links) the_current_working_directory.clear();
  if (the_current_working_directory.empty()) {
    std::vector<char> buf(4096);
    for (;;) {
      if (::getcwd(buf.data(), buf.size())) break;
      // ERANGE is the one error a larger buffer can cure. The size doubles from 4096 and may reach
      // 2 MiB, because 1 MiB is not yet above the limit.
      if (errno != ERANGE || buf.size() > (1u << 20)) {
        // Saved before the calls below can change errno. The cache stays empty on this path, so
        // the next call asks getcwd again.
        int e = errno;
        std::fprintf(stderr, "%s: error retrieving current directory: %s: %s\n",
                     for_whom.empty() ? get_name_for_error() : for_whom.c_str(),
                     "getcwd: cannot access parent directories", std::strerror(e));
        return std::nullopt;
      }
      buf.resize(buf.size() * 2);
    }
    the_current_working_directory = buf.data();
  }
  return the_current_working_directory;
}

void set_working_directory(const std::string &path) { the_current_working_directory = path; }

// ---------------------------------------------------------------- jobs and signals

int get_job_spec(word_list *list) {
  if (list == nullptr) return js.current_job;
  std::string_view word = list->word->word;
  if (word.empty()) return NO_JOB;
  // One leading % is dropped, so "%2" and "2" mean the same and "%%" is left as "%", the current
  // job.
  if (word[0] == '%') word.remove_prefix(1);
  if (!word.empty() && all_digits(word)) {
    std::int64_t n = 0;
    // Job numbers start at 1 and slots at 0, so "%3" yields 2. Just the range is checked, not
    // whether the slot holds a job; the caller must look. A word of digits is not tried as a
    // command name.
    if (legal_number(std::string(word), &n) && n >= 0 && n <= js.slot_count)
      return static_cast<int>(n - 1);
    return NO_JOB;
  }
  if (word.empty() || word == "%" || word == "+") return js.current_job;
  if (word == "-") return js.previous_job;
  if (word[0] == '?') return get_job_by_name(std::string(word.substr(1)), JM_SUBSTRING);
  return get_job_by_name(std::string(word), JM_PREFIX);
}

namespace {

// Plain quadratic scan over each starting position. The casts to unsigned char are required
// because tolower is undefined for negative char values.
bool contains_nocase(const std::string &haystack, const std::string &needle) {
  if (needle.empty()) return true;
  if (needle.size() > haystack.size()) return false;
  for (size_t i = 0; i + needle.size() <= haystack.size(); i++) {
    size_t k = 0;
    while (k < needle.size() &&
           std::tolower(static_cast<unsigned char>(haystack[i + k])) ==
               std::tolower(static_cast<unsigned char>(needle[k])))
      k++;
    if (k == needle.size()) return true;
  }
  return false;
}

}  // namespace

// Tests the commands of each pipeline from the highest slot down. A second matching job makes the
// name ambiguous, unless JM_FIRSTMATCH accepts the first hit. JM_EXACT takes precedence over
// JM_SUBSTRING; with neither, the name is a prefix, and an empty one matches any command. The
// substring form alone ignores case.
int get_job_by_name(const std::string &name, int flags) {
  int job = NO_JOB;
  sigchld_block guard;
  int top = std::min(js.slot_count, static_cast<int>(jobs.size()));
  for (int i = top - 1; i >= 0; i--) {
    job_entry *j = jobs[i].get();
    if (!j || ((flags & JM_STOPPED) && j->state != JSTOPPED)) continue;
    pipeline_process *p = j->processes;
    if (!p) continue;
    do {
      bool match;
      if (flags & JM_EXACT)
        match = p->command == name;
      else if (flags & JM_SUBSTRING)
        match = contains_nocase(p->command, name);
      else
        match = p->command.compare(0, name.size(), name) == 0;
      if (match) {
        if (flags & JM_FIRSTMATCH) return i;
        if (job != NO_JOB) {
          if (this_shell_builtin)
            builtin_error("%s: ambiguous job spec", name.c_str());
          else
            internal_error("%s: ambiguous job spec", name.c_str());
          return DUP_JOB;
        }
        job = i;
        // One hit settles this job. Going on would count `grep a | grep b' twice for "grep" and
        // call it ambiguous.
        break;
      }
      p = p->next;
    } while (p && p != j->processes);
  }
  return job;
}

namespace {

bool junk_signal_name(const char *name) {
  return std::strncmp(name, "SIGJUNK", 7) == 0 || std::strncmp(name, "Unknown", 7) == 0;
}

}  // namespace

int display_signal_list(word_list *list, int forcecols) {
  if (list == nullptr) {
    int column = 0;
    for (int i = 1; i < NSIG_MAX; i++) {
      const char *name = signal_name(i);
      if (junk_signal_name(name)) continue;
      // The posix form is one line of names without SIG, separated by blanks; forcecols selects
      // the numbered table even in posix mode.
      if (posixly_correct && !forcecols) {
        if (std::strncmp(name, "SIG", 3) == 0) name += 3;
        std::printf("%s%s", name, i == NSIG_MAX - 1 ? "" : " ");
        continue;
      }
      std::printf("%2d) %s", i, name);
      if (++column < 5) {
        std::putchar('\t');
      } else {
        std::putchar('\n');
        column = 0;
      }
    }
    // The table has already ended its last row when column is 0, so a newline is due only after a
    // partial row.
    if ((posixly_correct && !forcecols) || column != 0) std::putchar('\n');
    return EXECUTION_SUCCESS;
  }

  int result = EXECUTION_SUCCESS;
  bool is_kill = this_command_name == "kill";
  for (; list; list = list->next) {
    const std::string &w = list->word->word;
    std::int64_t n = 0;
    if (legal_number(w, &n)) {
      // Numbers above 128 are taken as the exit status of a process killed by a signal: 137
      // becomes 9, which `kill -l' prints as KILL.
      if (n > 128) n -= 128;
      if (n < 0 || n >= NSIG_MAX) {
        sh_invalidsig(w.c_str());
        result = EXECUTION_FAILURE;
        // A bad word makes the result a failure, but the words after it are still answered.
        continue;
      }
      const char *name = signal_name(static_cast<int>(n));
      if (junk_signal_name(name)) continue;
      if (is_kill && n != 0 && std::strncmp(name, "SIG", 3) == 0) name += 3;
      std::printf("%s\n", name);
    } else {
      int dflags = DSIG_NOCASE;
      if (!is_kill || !posixly_correct) dflags |= DSIG_SIGPREFIX;
      int sig = decode_signal(w, dflags);
      if (sig < 0) {
        sh_invalidsig(w.c_str());
        result = EXECUTION_FAILURE;
        continue;
      }
      std::printf("%d\n", sig);
    }
  }
  return result;
}

// ---------------------------------------------------------------- variables

shell_variable *builtin_bind_variable(const std::string &name, const std::string &value,
                                      int flags) {
  int vflags = 0;
  if (flags & ASS_NOEXPAND) vflags |= VA_NOEXPAND;
  if (flags & ASS_ONEWORD) vflags |= VA_ONEWORD;
  int bindflags = flags;
  // The same setting has to reach both the reference check and the element assignment, or the two
  // could treat one subscript differently. The plain variable branch below passes the caller's
  // flags unchanged.
  if (assoc_expand_once) {
    vflags |= VA_NOEXPAND | VA_ONEWORD;
    bindflags |= ASS_NOEXPAND;
  }
  shell_variable *v;
  if (valid_array_reference(name, vflags))
    v = assign_array_element(name, value, bindflags | ASS_ALLOWALLSUB, nullptr);
  else
    v = bind_variable(name, value, flags);
  if (v && !readonly_p(v) && !noassign_p(v)) vunsetattr(v, att_invisible);
  return v;
}

shell_variable *builtin_bind_var_to_int(const std::string &name, std::int64_t value, int flags) {
  return bind_var_to_int(name, value, flags | ASS_ALLOWALLSUB);
}

shell_variable *builtin_find_indexed_array(const std::string &name, int flags) {
  if ((flags & 0x2) && !legal_identifier(name)) {
    sh_invalidid(name.c_str());
    return nullptr;
  }
  shell_variable *v = find_or_make_array_variable(name, FA_CHECKRO);
  if (v == nullptr) return nullptr;
  if (!array_p(v)) {
    builtin_error("%s: not an indexed array", name.c_str());
    return nullptr;
  }
  if (invisible_p(v)) vunsetattr(v, att_invisible);
  // Emptying comes last, so a name refused above keeps its elements.
  if (flags & 0x1) {
    if (indexed_array *a = array_cell(v)) array_flush(a);
  }
  return v;
}

int builtin_unbind_variable(const std::string &name) {
  // Both refusals are decided before anything is removed. An unknown name skips them and gets
  // whatever unbind_variable returns.
  shell_variable *v = find_variable(name);
  if (v && readonly_p(v)) {
    builtin_error("%s: cannot unset: readonly %s", name.c_str(), "variable");
    return -2;
  }
  if (v && non_unsettable_p(v)) {
    builtin_error("%s: cannot unset", name.c_str());
    return -2;
  }
  return unbind_variable(name);
}

int builtin_arrayref_flags(const word_desc *word, int flags) {
  if (word && (word->flags & W_ARRAYREF)) flags |= VA_NOEXPAND | VA_ONEWORD;
  return flags;
}

int set_expand_once(int value, int save) {
  int old = assoc_expand_once;
  if (shell_compatibility_level > 51) {
    // Must precede the assignment, since it has to record the old value. At level 51 or lower
    // nothing is saved or stored, and the caller just gets the current value.
    if (save) unwind_protect_int(assoc_expand_once);
    assoc_expand_once = value;
  }
  return old;
}
