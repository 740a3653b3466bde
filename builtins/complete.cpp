// The programmable-completion builtins: complete defines, lists and removes
// compspecs, compgen runs one built from its options on a
// word, compopt changes the options of a stored compspec or of the
// one being run.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/getopt.h"
#include "core/dispose_cmd.h"
#include "core/general.h"
#include "core/make_cmd.h"
#include "core/shell.h"
#include "core/support/quote.h"
#include "editing/lineedit/complete.h"
#include "editing/lineedit/zelkor.h"
#include "editing/progcomp.h"
#include "editing/shellcomp.h"
#include "exec/execute_cmd.h"

namespace {

// ---------------------------------------------------------------- tables

// The action names, in printing order.  letter 0: only through -A.
struct comp_action_entry {
  const char *name;
  unsigned long actionflag;
  int letter;
};
constexpr comp_action_entry compacts[] = {
    {"alias", CA_ALIAS, 'a'},        {"arrayvar", CA_ARRAYVAR, 0},   {"binding", CA_BINDING, 0},
    {"builtin", CA_BUILTIN, 'b'},    {"command", CA_COMMAND, 'c'},   {"directory", CA_DIRECTORY, 'd'},
    {"disabled", CA_DISABLED, 0},    {"enabled", CA_ENABLED, 0},     {"export", CA_EXPORT, 'e'},
    {"file", CA_FILE, 'f'},          {"function", CA_FUNCTION, 0},   {"helptopic", CA_HELPTOPIC, 0},
    {"hostname", CA_HOSTNAME, 0},    {"group", CA_GROUP, 'g'},       {"job", CA_JOB, 'j'},
    {"keyword", CA_KEYWORD, 'k'},    {"running", CA_RUNNING, 0},     {"service", CA_SERVICE, 's'},
    {"setopt", CA_SETOPT, 0},        {"shopt", CA_SHOPT, 0},         {"signal", CA_SIGNAL, 0},
    {"stopped", CA_STOPPED, 0},      {"user", CA_USER, 'u'},         {"variable", CA_VARIABLE, 'v'},
};
// The count is fixed on purpose: adding or dropping a row needs a change here too.
static_assert(std::size(compacts) == 24);

// The option names, in printing order.
struct comp_option_entry {
  const char *name;
  unsigned long optionflag;
};
constexpr comp_option_entry compopts[] = {
    {"veskdefault", COPT_VESKDEFAULT}, {"default", COPT_DEFAULT},   {"dirnames", COPT_DIRNAMES},
    {"filenames", COPT_FILENAMES},     {"noquote", COPT_NOQUOTE},   {"nosort", COPT_NOSORT},
    {"nospace", COPT_NOSPACE},         {"plusdirs", COPT_PLUSDIRS},
};
static_assert(std::size(compopts) == 8);

// The option arguments of the command being run.
std::optional<std::string> Garg, Warg, Parg, Sarg, Xarg, Farg, Carg;

// The mode flags of complete.
struct complete_flags {
  // compopt fills in just D, E and I, and uses the struct to share target_names with complete.
  int pflag = 0, rflag = 0, Dflag = 0, Eflag = 0, Iflag = 0;
};

// These variables outlive a command, so complete and compgen both clear them before build_actions.
// Otherwise the -W of one `complete' would slip into the next compspec.
void clear_args() { Garg = Warg = Parg = Sarg = Xarg = Farg = Carg = std::nullopt; }

// Gives the row's index in compacts, or -1. The match is exact and case-sensitive.
int find_compact(const std::string &name) {
  for (int i = 0; i < static_cast<int>(std::size(compacts)); i++)
    if (name == compacts[i].name) return i;
  return -1;
}

// Index of name in the option-name table, or -1.
int find_compopt(const std::string &name) {
  for (int i = 0; i < static_cast<int>(std::size(compopts)); i++)
    if (name == compopts[i].name) return i;
  return -1;
}

// True means the name is refused and -F fails with a usage status. Shell metacharacters and blanks
// are refused in any mode, so "a b" or "f()" never gets through; posix mode further demands a
// valid identifier.
bool bad_function_name(const std::string &name) {
  if (name.find_first_of("()<>;&| \t\n") != std::string::npos) {
    sh_invalidid(name.c_str());
    return true;
  }
  if (posixly_correct) {
    // check_identifier works on a word_desc, so a temporary one is made, and it is freed before
    // the result is acted on.
    word_desc *w = make_bare_word(name);
    int ok = check_identifier(w, 1);
    dispose_word(w);
    if (!ok) return true;
  }
  return false;
}

// Parses the options shared by complete and compgen (flags null: compgen,
// which refuses the mode options).  0 when an option was given, 1 when none,
// EX_USAGE after a message.  loptend is the first word after the options.
int build_actions(word_list *list, complete_flags *flags, unsigned long *actp, unsigned long *optp) {
  // Masks are collected locally and stored at the end, so a usage error leaves the caller's values
  // untouched. The argument variables are different: those set before the error keep their new
  // text.
  unsigned long acts = 0, copts = 0;
  int given = 0;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "abcdefgjko:prsuvA:G:W:P:S:X:F:C:DEI")) != GETOPT_EOF) {
    given = 1;
    switch (opt) {
      case 'a': case 'b': case 'c': case 'd': case 'e': case 'f':
      case 'g': case 'j': case 'k': case 's': case 'u': case 'v':
        // The table decides what a letter means: -f finds the row "file" and adds CA_FILE. Letters
        // combine, and repeating one changes nothing.
        for (const auto &row : compacts)
          if (row.letter == opt) acts |= row.actionflag;
        break;
      case 'p': case 'r': case 'D': case 'E': case 'I':
        // Both builtins parse with the same option string, so the scanner lets these letters
        // through for compgen as well and they have to be turned away here.
        if (!flags) {
          char name[3] = {'-', static_cast<char>(opt), '\0'};
          sh_invalidopt(name);
          builtin_usage();
          return EX_USAGE;
        }
        if (opt == 'p') flags->pflag = 1;
        else if (opt == 'r') flags->rflag = 1;
        else if (opt == 'D') flags->Dflag = 1;
        else if (opt == 'E') flags->Eflag = 1;
        else flags->Iflag = 1;
        break;
      case 'A': {
        int i = find_compact(*list_optarg);
        if (i < 0) {
          builtin_error("%s: invalid action name", list_optarg->c_str());
          return EX_USAGE;
        }
        // Sets the same bit as the letter form would, so `-A file' and -f cannot be told apart
        // later.
        acts |= compacts[i].actionflag;
        break;
      }
      case 'o': {
        int i = find_compopt(*list_optarg);
        if (i < 0) {
          sh_invalidoptname(list_optarg->c_str());
          return EX_USAGE;
        }
        copts |= compopts[i].optionflag;
        break;
      }
      // A repeated option replaces the earlier argument, while actions and -o names add up.
      case 'G': Garg = list_optarg; break;
      case 'W': Warg = list_optarg; break;
      case 'P': Parg = list_optarg; break;
      case 'S': Sarg = list_optarg; break;
      case 'X': Xarg = list_optarg; break;
      case 'C': Carg = list_optarg; break;
      case 'F':
        // Checked before it is stored, so Farg never holds a refused name.
        if (bad_function_name(*list_optarg)) return EX_USAGE;
        Farg = list_optarg;
        break;
      // Help has been printed by now; the usage status makes the callers stop and do no work.
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  *actp = acts;
  *optp = copts;
  // Failure here only says that no option was seen. complete uses that to tell a plain listing
  // from a definition, and compgen turns it into success.
  return given ? EXECUTION_SUCCESS : EXECUTION_FAILURE;
}

// Takes the string arguments from the shared variables, so build_actions must have run for the
// current command. An option not given stays unset in the compspec, which is distinct from an
// empty string.
compspec_ptr make_compspec(unsigned long acts, unsigned long copts) {
  compspec_ptr cs = compspec_create();
  cs->actions = acts;
  cs->options = copts;
  cs->globpat = Garg;
  cs->words = Warg;
  cs->prefix = Parg;
  cs->suffix = Sarg;
  cs->funcname = Farg;
  cs->command = Carg;
  cs->filterpat = Xarg;
  return cs;
}

// ---------------------------------------------------------------- printing

void print_compoptions(unsigned long copts, int full) {
  for (const auto &row : compopts) {
    if (copts & row.optionflag)
      std::printf("-o %s ", row.name);
    else if (full)
      std::printf("+o %s ", row.name);
  }
}

// Two passes put the letter options ahead of the -A forms. A compspec made with `-A signal -A
// file' is therefore listed as "-f -A signal ".
void print_compactions(unsigned long acts) {
  for (const auto &row : compacts)
    if (row.letter && (acts & row.actionflag)) std::printf("-%c ", row.letter);
  for (const auto &row : compacts)
    if (!row.letter && (acts & row.actionflag)) std::printf("-A %s ", row.name);
}

// Unset prints nothing, but an empty argument is printed: a quoted -P '' survives in the listing.
void print_arg(const std::optional<std::string> &arg, const char *flag, bool quote) {
  if (!arg) return;
  std::string text = quote ? sh_single_quote(*arg) : *arg;
  std::printf("%s %s ", flag, text.c_str());
}

// The three special names are turned back into the options that select them, and this is tested
// before any quoting. An empty name becomes '' because it would otherwise vanish from the line.
void print_cmd_name(const std::string &name) {
  if (name == DEFAULTCMD)
    std::fputs("-D", stdout);
  else if (name == EMPTYCMD)
    std::fputs("-E", stdout);
  else if (name == INITIALWORD)
    std::fputs("-I", stdout);
  else if (name.empty())
    std::fputs("''", stdout);
  else if (sh_contains_shell_metas(name))
    std::fputs(sh_single_quote(name).c_str(), stdout);
  else
    std::fputs(name.c_str(), stdout);
}

// Writes the compspec as a `complete' command that can be read back as input. Most arguments are
// quoted unconditionally; the function name is quoted only when it needs it.
int print_one_completion(const std::string &cmd, const compspec &cs) {
  std::fputs("complete ", stdout);
  print_compoptions(cs.options, 0);
  print_compactions(cs.actions);
  print_arg(cs.globpat, "-G", true);
  print_arg(cs.words, "-W", true);
  print_arg(cs.prefix, "-P", true);
  print_arg(cs.suffix, "-S", true);
  print_arg(cs.filterpat, "-X", true);
  print_arg(cs.command, "-C", true);
  // An empty name is quoted too, or the listing would not read back.
  if (cs.funcname)
    print_arg(cs.funcname, "-F", cs.funcname->empty() || sh_contains_shell_metas(*cs.funcname));
  print_cmd_name(cmd);
  std::putchar('\n');
  return 0;
}

void print_compopts(const std::string &cmd, const compspec &cs, int full) {
  std::fputs("compopt ", stdout);
  print_compoptions(cs.options, full);
  print_cmd_name(cmd);
  std::putchar('\n');
}

int print_compitem(const std::string &name, const compspec_ptr &cs) {
  return print_one_completion(name, *cs);
}

void print_all_completions() { progcomp_walk(print_compitem); }

// An unknown name is reported and makes the result a failure, yet the remaining names are still
// listed. sh_chkwrite passes that result on unless the output itself failed.
int print_cmd_completions(const strvec &names) {
  int ret = EXECUTION_SUCCESS;
  for (const std::string &name : names) {
    if (compspec_ptr cs = progcomp_search(name)) {
      print_one_completion(name, *cs);
    } else {
      builtin_error("%s: no completion specification", name.c_str());
      ret = EXECUTION_FAILURE;
    }
  }
  return sh_chkwrite(ret);
}

int remove_cmd_completions(const strvec &names) {
  int ret = EXECUTION_SUCCESS;
  for (const std::string &name : names) {
    if (progcomp_remove(name) == 0) {
      builtin_error("%s: no completion specification", name.c_str());
      ret = EXECUTION_FAILURE;
    }
  }
  return ret;
}

// The names a command applies to: the special name of -D, -E or -I (in
// that order), else the words.
strvec target_names(const complete_flags &f, word_list *words) {
  // The first flag found wins and any words are ignored: `complete -D -E ls' applies to DEFAULTCMD
  // alone.
  if (f.Dflag) return {DEFAULTCMD};
  if (f.Eflag) return {EMPTYCMD};
  if (f.Iflag) return {INITIALWORD};
  return strvec_from_word_list(words, 0);
}

}  // namespace

// ---------------------------------------------------------------- complete

int complete_builtin(word_list *list) {
  if (!list) {
    print_all_completions();
    return EXECUTION_SUCCESS;
  }

  complete_flags flags;
  unsigned long acts = 0, copts = 0;
  clear_args();
  int rval = build_actions(list, &flags, &acts, &copts);
  if (rval == EX_USAGE) return rval;
  // False for `complete foo', which is still a definition, since it names a command.
  bool opts_given = rval == EXECUTION_SUCCESS;

  strvec names = target_names(flags, loptend);

  // Printing is tested before removal, so -p prevails when -r is given too. With neither options
  // nor names, the whole table is listed.
  if (flags.pflag || (!opts_given && names.empty())) {
    if (names.empty()) {
      print_all_completions();
      return sh_chkwrite(EXECUTION_SUCCESS);
    }
    return print_cmd_completions(names);
  }

  if (flags.rflag) {
    // A bare -r empties the table. With -D, -E or -I names holds one special entry, so just that
    // one is removed.
    if (names.empty()) {
      progcomp_flush();
      return EXECUTION_SUCCESS;
    }
    return remove_cmd_completions(names);
  }

  // Reached by something like `complete -f': there is an action but no command to attach it to.
  if (names.empty()) {
    builtin_usage();
    return EX_USAGE;
  }

  // Built once, and the same pointer is handed to each insert. `complete foo' arrives here with
  // both masks 0 and stores a compspec without actions. A failed insert does not stop the later
  // names.
  compspec_ptr cs = make_compspec(acts, copts);
  int ret = EXECUTION_SUCCESS;
  for (const std::string &name : names)
    if (progcomp_insert(name, cs) == 0) ret = EXECUTION_FAILURE;
  return ret;
}

// ---------------------------------------------------------------- compgen

int compgen_builtin(word_list *list) {
  if (!list) return EXECUTION_SUCCESS;

  unsigned long acts = 0, copts = 0;
  clear_args();
  int rval = build_actions(list, nullptr, &acts, &copts);
  if (rval == EX_USAGE) return rval;
  // Without options there is nothing to generate from, and that counts as success even when a word
  // was given.
  if (rval == EXECUTION_FAILURE) return EXECUTION_SUCCESS;

  // Just the first word after the options is completed; without one the empty string is used.
  std::string word = loptend && loptend->word ? loptend->word->word : "";

  if (Farg) builtin_error("warning: -F option may not work as you expect");
  if (Carg) builtin_error("warning: -C option may not work as you expect");

  compspec_ptr cs = make_compspec(acts, copts);

  std::optional<strlist> sl;
  {
    // Outside the editor there is no line being completed.
    struct restore_line {
      // These initialisers copy the globals before the lines below reset them, and the destructor
      // puts them back when the block ends, even through an exception. compgen may be called from
      // a completion function, whose own line must still be there afterwards.
      std::optional<std::string> line = pcomp_line;
      int ind = pcomp_ind;
      ~restore_line() {
        pcomp_line = std::move(line);
        pcomp_ind = ind;
      }
    } saved;
    pcomp_line = std::nullopt;
    pcomp_ind = 0;
    sl = gen_compspec_completions(*cs, "compgen", word, 0, 0, nullptr);
  }

  auto empty = [&] { return !sl || sl->items.empty(); };
  auto from_matches = [&](char **matches) {
    // The strings are copied into v before the match array is freed, so the new list does not
    // depend on it. A null array gives an empty v.
    strvec v;
    if (matches)
      for (int i = 0; matches[i]; i++) v.emplace_back(matches[i]);
    _zk_free_match_list(matches);
    sl = completions_to_stringlist(v);
  };
  // The fallbacks run in this order, each only while there is still no match, so COPT_DEFAULT has
  // no effect once the first has found something.
  if (empty() && (cs->options & COPT_VESKDEFAULT))
    from_matches(vesk_default_completion(word.c_str(), 0, 0, 0, 0));
  if (empty() && (cs->options & COPT_DEFAULT))
    from_matches(zk_completion_matches(word.c_str(), zk_filename_completion_function));

  // No match is a failure without a message, which lets a script test the status.
  if (empty()) return EXECUTION_FAILURE;
  strlist_print(*sl, nullptr);
  return EXECUTION_SUCCESS;
}

// ---------------------------------------------------------------- compopt

int compopt_builtin(word_list *list) {
  unsigned long opts_on = 0, opts_off = 0;
  complete_flags flags;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "+o:DEI")) != GETOPT_EOF) {
    switch (opt) {
      // -o and +o are gathered in separate masks, told apart by the character that introduced the
      // option.
      case 'o': {
        int i = find_compopt(*list_optarg);
        if (i < 0) {
          sh_invalidoptname(list_optarg->c_str());
          return EX_USAGE;
        }
        (list_opttype == '+' ? opts_off : opts_on) |= compopts[i].optionflag;
        break;
      }
      case 'D': flags.Dflag = 1; break;
      case 'E': flags.Eflag = 1; break;
      case 'I': flags.Iflag = 1; break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }

  strvec names = target_names(flags, loptend);

  if (names.empty()) {
    // Without names the target is the compspec being run, so both a completion in progress and a
    // current compspec are required. The test also protects the dereference below.
    if (!ZK_ISSTATE(ZK_STATE_COMPLETING) || !pcomp_curcs) {
      builtin_error("not currently executing completion function");
      return EXECUTION_FAILURE;
    }
    compspec *cs = pcomp_curcs;
    if (opts_on == 0 && opts_off == 0) {
      print_compopts(pcomp_curcmd, *cs, 1);
      return sh_chkwrite(EXECUTION_SUCCESS);
    }
    // Turning on comes before turning off, so an option given both ways, as in `-o nospace +o
    // nospace', ends up off.
    if (opts_on) pcomp_set_compspec_options(cs, opts_on, 1);
    if (opts_off) pcomp_set_compspec_options(cs, opts_off, 0);
    // The completion under way needs more than its compspec changed: the line editor's variables
    // must follow too. The stored compspecs handled below need no such step.
    if (opts_on) pcomp_set_zelkor_variables(opts_on, 1);
    if (opts_off) pcomp_set_zelkor_variables(opts_off, 0);
    return EXECUTION_SUCCESS;
  }

  int ret = EXECUTION_SUCCESS;
  for (const std::string &name : names) {
    compspec_ptr cs = progcomp_search(name);
    // A missing compspec is reported and skipped; compopt does not create one, and the other names
    // are still processed.
    if (!cs) {
      builtin_error("%s: no completion specification", name.c_str());
      ret = EXECUTION_FAILURE;
      continue;
    }
    // With no changes requested this is a query, answered for each name in the full form that
    // shows both -o and +o.
    if (opts_on == 0 && opts_off == 0) {
      print_compopts(name, *cs, 1);
      continue;
    }
    if (opts_on) pcomp_set_compspec_options(cs.get(), opts_on, 1);
    if (opts_off) pcomp_set_compspec_options(cs.get(), opts_off, 0);
  }
  return ret;
}
