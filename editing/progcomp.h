// Programmable completion: compspecs (completion rules) stored per
// command name, the item lists behind their actions, and the engine that
// turns a compspec and a word into candidate words.  The complete, compgen
// and compopt builtins (builtins/complete.cpp) manage the table; the shell's
// attempted-completion hook calls programmable_completions.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/support/strings.h"  // strlist
#include "core/support/strvec.h"

// ---------------------------------------------------------------- compspecs

// compspec_action: where the words of an action come from.
enum compspec_action : unsigned long {
  CA_ALIAS = 0x1,
  CA_ARRAYVAR = 0x2,
  CA_BINDING = 0x4,
  CA_BUILTIN = 0x8,
  CA_COMMAND = 0x10,
  CA_DIRECTORY = 0x20,
  CA_DISABLED = 0x40,
  CA_ENABLED = 0x80,
  CA_EXPORT = 0x100,
  CA_FILE = 0x200,
  CA_FUNCTION = 0x400,
  CA_GROUP = 0x800,
  CA_HELPTOPIC = 0x1000,
  CA_HOSTNAME = 0x2000,
  CA_JOB = 0x4000,
  CA_KEYWORD = 0x8000,
  CA_RUNNING = 0x10000,
  CA_SERVICE = 0x20000,
  CA_SETOPT = 0x40000,
  CA_SHOPT = 0x80000,
  CA_SIGNAL = 0x100000,
  CA_STOPPED = 0x200000,
  CA_USER = 0x400000,
  CA_VARIABLE = 0x800000,
};

// compspec_option: how the editor treats the words (bit 0x1 is unused).
enum compspec_option : unsigned long {
  COPT_DEFAULT = 0x2,      // fall back to the editor's file-name completion
  COPT_FILENAMES = 0x4,
  COPT_DIRNAMES = 0x8,
  COPT_NOQUOTE = 0x10,
  COPT_NOSPACE = 0x20,
  COPT_VESKDEFAULT = 0x40, // fall back to the shell's default completion
  COPT_PLUSDIRS = 0x80,
  COPT_NOSORT = 0x100,
};

// Bits of the found value of programmable_completions and
// gen_compspec_completions beside the compspec's options.
constexpr int PCOMP_FOUND = 0x1;        // a compspec was found
constexpr int PCOMP_RETRYFAIL = 0x200;  // the function asked for a retry (124)

// The special command names of complete -D, -E and -I.
inline constexpr const char *DEFAULTCMD = "_DefaultCmD_";
inline constexpr const char *EMPTYCMD = "_EmptycmD_";
inline constexpr const char *INITIALWORD = "_InitialWorD_";

// One compspec.  The strings are absent when the option was not
// given.  Shared by reference counting (std::shared_ptr): the table holds
// one reference per name, a run holds its copy.
struct compspec {
  unsigned long actions = 0;  // compspec_action bits
  unsigned long options = 0;  // compspec_option bits
  std::optional<std::string> globpat;    // -G
  std::optional<std::string> words;      // -W
  std::optional<std::string> prefix;     // -P
  std::optional<std::string> suffix;     // -S
  std::optional<std::string> funcname;   // -F
  std::optional<std::string> command;    // -C
  std::optional<std::string> lcommand;   // never set
  std::optional<std::string> filterpat;  // -X
};
using compspec_ptr = std::shared_ptr<compspec>;

// A new empty compspec (no reference held elsewhere).
compspec_ptr compspec_create();
// A deep copy.
compspec_ptr compspec_copy(const compspec &cs);
// Drops the caller's reference (cs becomes null).
void compspec_dispose(compspec_ptr &cs);

// ---------------------------------------------------------------- the table

// Creates the table when it does not exist (512 buckets).
void progcomp_create();
// Number of entries; 0 without a table.
int progcomp_size();
// Stores cs under cmd, replacing (and releasing) an earlier one.  Returns 1.
// A null cs is a programming error.
int progcomp_insert(const std::string &cmd, const compspec_ptr &cs);
// The compspec of cmd or null.
compspec_ptr progcomp_search(const std::string &cmd);
// 1 when removed or when there is no table, 0 when cmd has none.
int progcomp_remove(const std::string &cmd);
// Calls fn(name, cs) for every entry (only when the table has entries); a
// negative result ends the walk.
void progcomp_walk(int (*fn)(const std::string &name, const compspec_ptr &cs));
// Releases every compspec; the table stays.
void progcomp_flush();
// Frees the table.
void progcomp_dispose();

// ---------------------------------------------------------------- item lists

// itemlist flags.
enum : int {
  LIST_DYNAMIC = 0x1,      // rebuilt on every use
  LIST_DIRTY = 0x2,        // rebuilt on next use
  LIST_INITIALIZED = 0x4,
  // The list borrows the shell's table (no strings of its own to free).
  // The strings are always copies here; the bits only record the origin.
  LIST_DONTFREE = 0x10,
  LIST_DONTFREEMEMBERS = 0x20,
};

struct itemlist {
  int flags;
  int (*list_getter)(itemlist *);  // fills slist; returns 0
  strlist slist;
};

extern itemlist it_aliases, it_arrayvars, it_bindings, it_builtins, it_disabled, it_enabled,
    it_exports, it_functions, it_helptopics, it_hostnames, it_jobs, it_keywords, it_running,
    it_setopts, it_shopts, it_signals, it_stopped, it_variables;

// Marks a static list for rebuilding at its next use (the alias code,
// function binding and enable call these).
void set_itemlist_dirty(itemlist *it);
void set_itemlist_dirty_aliases();
void set_itemlist_dirty_functions();
void set_itemlist_dirty_builtins();
void initialize_itemlist(itemlist *it);
void clean_itemlist(itemlist *it);
// The list's words that begin with the dequoted text.
strlist gen_matches_from_itemlist(itemlist *it, const std::string &text);

// ---------------------------------------------------------------- running

// The completion in progress.  pcomp_line is the line seen (absent outside
// a completion, as under compgen), pcomp_ind the cursor in it.
extern std::optional<std::string> pcomp_line;
extern int pcomp_ind;
extern compspec *pcomp_curcs;  // the compspec being run; compopt without a name changes it
extern std::string pcomp_curcmd;
extern std::string pcomp_curtxt;

extern int prog_completion_enabled;  // shopt progcomp
extern int progcomp_alias;           // shopt progcomp_alias

// Candidates for word as an argument of cmd, whose command spans start to
// end of the edit line, from cmd's compspec (or the default one), retrying
// as the function asks.  *foundp: 0 when no compspec was used, else PCOMP_FOUND | its
// options.  nullopt when no compspec produced a list (none found, or the
// last one asked for a retry); the list may be empty otherwise.
std::optional<strvec> programmable_completions(const std::string &cmd, const std::string &word,
                                               int start, int end, int *foundp);
// Runs one compspec (on a copy, whose options are reported in *foundp).
// nullopt after a retry request.
std::optional<strlist> gen_compspec_completions(const compspec &cs, const std::string &cmd,
                                                const std::string &word, int start, int end,
                                                int *foundp);
// The words of the actions' bits for word.
strlist gen_action_completions(unsigned long actions, const std::string &word);
// Removes (or, with a leading '!', keeps only) the words matching pattern;
// '&' in the pattern stands for word.
void filter_stringlist(strlist &sl, const std::string &pattern, const std::string &word);
// The editor's match list without its common-prefix slot.
strlist completions_to_stringlist(const strvec &matches);
// Applies the compspec options to the editor's per-completion settings.
void pcomp_set_zelkor_variables(unsigned long options, int on);
// Sets (on) or clears bits in cs; cs null: the compspec being run (nothing
// when none is).
void pcomp_set_compspec_options(compspec *cs, unsigned long bits, int on);
