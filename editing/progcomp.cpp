// Programmable completion: the compspec table, the item lists behind the
// actions, and the engine that runs a compspec on a word.
#include "editing/progcomp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/set.h"
#include "builtins/shopt.h"
#include "core/alias.h"
#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/hashlib.h"
#include "core/input.h"
#include "core/lexer.h"
#include "core/make_cmd.h"
#include "core/parser.h"
#include "core/support/quote.h"
#include "editing/fnquote.h"
#include "editing/lineedit/complete.h"
#include "editing/lineedit/zelkor.h"
#include "editing/shellcomp.h"
#include "exec/execute_cmd.h"
#include "exec/jobs.h"
#include "exec/run_builtin.h"
#include "exec/trap.h"
#include "expand/arrayfunc.h"
#include "expand/comsub.h"
#include "expand/glob/glob.h"
#include "expand/glob/strmatch.h"
#include "expand/quote.h"
#include "expand/scan.h"
#include "expand/subst.h"
#include "expand/variables.h"

// Finds the compspec registered for a command and runs it to produce completions for one word.
// programmable_completions looks a command up by full name, by base name and then under the
// default entry, optionally follows an alias, and repeats when a completion function asks for a
// retry. A pass goes through gen_compspec_completions, which collects candidates from actions,
// glob pattern, word list, function and command, then filters and decorates them. Actions draw on
// item lists that are cached or refilled according to their flags. The pcomp_ globals describe the
// run in progress; they are saved and restored around it because a completion function can start
// another.
int prog_completion_enabled = 1;
int progcomp_alias = 0;

// Holds the line that completion functions are told about, which can differ from the edit buffer
// while an alias is being expanded. When it is empty, gen_compspec_completions works with an empty
// line.
std::optional<std::string> pcomp_line;
// Byte offset of the cursor in pcomp_line. The two must change together, as the alias step in
// programmable_completions does.
int pcomp_ind = 0;
// Points at the copy owned by the running gen_compspec_completions, so it must not be kept beyond
// that call. It is null while nothing runs, which pcomp_set_compspec_options checks.
compspec *pcomp_curcs = nullptr;
std::string pcomp_curcmd;
// The word as the engine received it; the file-name generator compares compgen's argument with it
// to decide about dequoting.
std::string pcomp_curtxt;

namespace {

// Owns a word list made by the splitters and expanders.
struct word_list_owner {
  // Public so that a new head can be put in front while owned. The destructor reads the field as
  // it then stands and so frees the added node too.
  word_list *list = nullptr;
  explicit word_list_owner(word_list *l = nullptr) : list(l) {}
  ~word_list_owner() { dispose_words(list); }
  word_list_owner(const word_list_owner &) = delete;
  word_list_owner &operator=(const word_list_owner &) = delete;
};

// Owns an editor match list (malloc'd array of malloc'd strings).
struct match_list_owner {
  char **list = nullptr;
  explicit match_list_owner(char **l) : list(l) {}
  // Receives null when the generator matched nothing, because the owner stores the pointer
  // unchecked.
  ~match_list_owner() { _zk_free_match_list(list); }
  match_list_owner(const match_list_owner &) = delete;
  match_list_owner &operator=(const match_list_owner &) = delete;
};

// An empty prefix matches every string, so completing an empty word offers an entire list.
bool starts_with(const std::string &s, const std::string &prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// ---------------------------------------------------------------- compspecs

compspec_ptr compspec_create() { return std::make_shared<compspec>(); }

// The result has its own reference count and its own members, so setting options on it leaves the
// source unchanged.
compspec_ptr compspec_copy(const compspec &cs) { return std::make_shared<compspec>(cs); }

// Drops the caller's reference; the compspec itself lives on while the table or a running
// completion still holds one.
void compspec_dispose(compspec_ptr &cs) { cs.reset(); }

// ---------------------------------------------------------------- the table

namespace {
constexpr int COMPLETE_HASH_BUCKETS = 512;
// Stays null until the first insert. The other table functions treat null as an empty table, so
// none of them needs progcomp_create to have run.
std::unique_ptr<hash_table<compspec_ptr>> prog_completes;
}  // namespace

void progcomp_create() {
  if (!prog_completes) prog_completes = std::make_unique<hash_table<compspec_ptr>>(COMPLETE_HASH_BUCKETS);
}

int progcomp_size() { return prog_completes ? prog_completes->size() : 0; }

// Stores a shared reference, not a copy: later changes made through cs are visible in the table.
// The table is created here if needed.
int progcomp_insert(const std::string &cmd, const compspec_ptr &cs) {
  if (!cs) programming_error("progcomp_insert: %s: NULL COMPSPEC", cmd.c_str());
  progcomp_create();
  // The entry's old compspec, if any, loses this reference here.
  prog_completes->insert(cmd)->data = cs;
  return 1;
}

// Returns a reference of its own, so the compspec stays valid even if a completion function
// removes or replaces the table entry while it is being used.
compspec_ptr progcomp_search(const std::string &cmd) {
  if (!prog_completes) return nullptr;
  auto *e = prog_completes->search(cmd);
  return e ? e->data : nullptr;
}

int progcomp_remove(const std::string &cmd) {
  // With no table the name is already absent, which counts as success.
  if (!prog_completes) return 1;
  return prog_completes->remove(cmd) ? 1 : 0;
}

// A negative result from fn stops the walk. Since it runs over a snapshot, an entry that fn
// removes is still visited later and one that fn adds is not.
void progcomp_walk(int (*fn)(const std::string &name, const compspec_ptr &cs)) {
  if (!prog_completes || prog_completes->size() == 0) return;
  // Copy the references first so that fn may change the table.
  std::vector<std::pair<std::string, compspec_ptr>> entries;
  prog_completes->walk([&](hash_bucket_entry<compspec_ptr> *e) {
    entries.emplace_back(e->key, e->data);
    return 0;
  });
  for (const auto &[name, cs] : entries)
    if (fn(name, cs) < 0) break;
}

// Empties the table but keeps it allocated, whereas progcomp_dispose gives up the table itself and
// leaves the next insert to build a new one.
void progcomp_flush() {
  if (prog_completes) prog_completes->flush();
}

void progcomp_dispose() { prog_completes.reset(); }

// ---------------------------------------------------------------- item lists

namespace {

// Appends without clearing and leaves the flags alone: clean_itemlist has to empty a used list
// first, and initialize_itemlist records that it is filled. The return value is not looked at
// there.
int it_init_aliases(itemlist *it) {
  for (const alias_entry *a : all_aliases()) it->slist.items.push_back(a->name);
  return 0;
}

void names_of(const var_list &vars, strlist &out) {
  for (const shell_variable *v : vars) out.items.push_back(v->name);
}

int it_init_arrayvars(itemlist *it) {
  names_of(all_array_variables(), it->slist);
  return 0;
}

int it_init_bindings(itemlist *it) {
  // Frees the array but not the strings it points to; the names are copied into the list before
  // that.
  std::unique_ptr<const char *[]> names(zk_funmap_names());
  if (names)
    for (int i = 0; names[i]; i++) it->slist.items.emplace_back(names[i]);
  return 0;
}

// Builtins with a handler: all (which 0), enabled (1) or disabled (2).
void builtin_names(itemlist *it, int which) {
  for (int i = 0; i < num_shell_builtins; i++) {
    const shell_builtin &b = shell_builtins[i];
    // An entry without a handler cannot be run as a builtin, so it is left out here, while
    // it_init_helptopics lists it all the same.
    if (!b.function) continue;
    bool enabled = (b.flags & BUILTIN_ENABLED) != 0;
    if ((which == 1 && !enabled) || (which == 2 && enabled)) continue;
    it->slist.items.emplace_back(b.name);
  }
}
int it_init_builtins(itemlist *it) { builtin_names(it, 0); return 0; }
int it_init_enabled(itemlist *it) { builtin_names(it, 1); return 0; }
int it_init_disabled(itemlist *it) { builtin_names(it, 2); return 0; }

int it_init_helptopics(itemlist *it) {
  for (int i = 0; i < num_shell_builtins; i++) it->slist.items.emplace_back(shell_builtins[i].name);
  return 0;
}

int it_init_exported(itemlist *it) {
  names_of(all_exported_variables(), it->slist);
  return 0;
}

int it_init_functions(itemlist *it) {
  names_of(all_visible_functions(), it->slist);
  return 0;
}

int it_init_hostnames(itemlist *it) {
  it->slist.items = get_hostname_list();
  return 0;
}

// Jobs, newest slot first: the first word of the first process's command.
// state JNONE takes every job.
int init_joblist(itemlist *it, int state) {
  sigchld_block guard;  // the handler updates the table
  for (int i = js.slot_count - 1; i >= 0; i--) {
    if (!job_slot_valid(i)) continue;
    const job_entry *j = jobs[i].get();
    if (state != JNONE && j->state != state) continue;
    // A job with no process has no command text to take a name from.
    if (!j->processes) continue;
    const std::string &text = j->processes->command;
    // A command such as "sleep 10" is offered as "sleep". When there is no blank, find_first_of
    // returns npos and substr takes the whole text.
    it->slist.items.push_back(text.substr(0, text.find_first_of(" \t\n")));
  }
  return 0;
}
int it_init_jobs(itemlist *it) { return init_joblist(it, JNONE); }
int it_init_running(itemlist *it) { return init_joblist(it, JRUNNING); }
int it_init_stopped(itemlist *it) { return init_joblist(it, JSTOPPED); }

int it_init_keywords(itemlist *it) {
  // The reserved words in the lexer's table order.
  static constexpr int words[] = {IF,    THEN, ELSE, ELIF,     FI,   CASE, ESAC, FOR,
                                  SELECT, WHILE, UNTIL, DO,     DONE, IN,   FUNCTION, TIME,
                                  '{',   '}',  BANG, COND_START, COND_END, COPROC};
  // A token for which the lexer has no name is passed over.
  for (int tok : words)
    if (const char *name = token_name(tok)) it->slist.items.emplace_back(name);
  return 0;
}

int it_init_setopts(itemlist *it) {
  it->slist.items = get_minus_o_opts();
  return 0;
}

int it_init_shopts(itemlist *it) {
  it->slist.items = get_shopt_options();
  return 0;
}

int it_init_signals(itemlist *it) {
  // An unnamed entry is skipped; otherwise it would show up as a blank candidate whenever the word
  // is empty.
  for (const std::string &name : signal_names)
    if (!name.empty()) it->slist.items.push_back(name);
  return 0;
}

int it_init_variables(itemlist *it) {
  names_of(all_visible_variables(), it->slist);
  return 0;
}

}  // namespace

// Functions and builtins change without anyone marking their lists (the
// function table and enable do not call set_itemlist_dirty), so those
// lists are rebuilt on every use; they are short.
itemlist it_aliases = {0, it_init_aliases, {}};
// LIST_DYNAMIC makes a list refill at each use. A list with flags 0 is filled at its first use and
// then kept until set_itemlist_dirty marks it, so whatever changes its source has to mark it.
itemlist it_arrayvars = {LIST_DYNAMIC, it_init_arrayvars, {}};
itemlist it_bindings = {0, it_init_bindings, {}};
itemlist it_builtins = {LIST_DYNAMIC, it_init_builtins, {}};
itemlist it_disabled = {LIST_DYNAMIC, it_init_disabled, {}};
itemlist it_enabled = {LIST_DYNAMIC, it_init_enabled, {}};
itemlist it_exports = {LIST_DYNAMIC, it_init_exported, {}};
itemlist it_functions = {LIST_DYNAMIC, it_init_functions, {}};
itemlist it_helptopics = {0, it_init_helptopics, {}};
itemlist it_hostnames = {LIST_DYNAMIC, it_init_hostnames, {}};
itemlist it_jobs = {LIST_DYNAMIC, it_init_jobs, {}};
itemlist it_keywords = {0, it_init_keywords, {}};
itemlist it_running = {LIST_DYNAMIC, it_init_running, {}};
itemlist it_setopts = {0, it_init_setopts, {}};
itemlist it_shopts = {0, it_init_shopts, {}};
itemlist it_signals = {0, it_init_signals, {}};
itemlist it_stopped = {LIST_DYNAMIC, it_init_stopped, {}};
itemlist it_variables = {LIST_DYNAMIC, it_init_variables, {}};

// Does no work itself: the list is emptied and refilled when gen_matches_from_itemlist next uses
// it, so several changes in a row cost one rebuild.
void set_itemlist_dirty(itemlist *it) { it->flags |= LIST_DIRTY; }
void set_itemlist_dirty_aliases() { set_itemlist_dirty(&it_aliases); }
void set_itemlist_dirty_functions() { set_itemlist_dirty(&it_functions); }
void set_itemlist_dirty_builtins() {
  set_itemlist_dirty(&it_builtins);
  set_itemlist_dirty(&it_enabled);
  set_itemlist_dirty(&it_disabled);
}

// Does not clear the list first, so calling it on a filled one would double the entries of the
// fillers that append. A null getter gives an empty list that still counts as initialized.
void initialize_itemlist(itemlist *it) {
  if (it->list_getter) it->list_getter(it);
  it->flags |= LIST_INITIALIZED;
  it->flags &= ~LIST_DIRTY;
}

void clean_itemlist(itemlist *it) {
  it->slist.items.clear();
  // LIST_INITIALIZED must go as well, or gen_matches_from_itemlist would not refill the emptied
  // list. LIST_DYNAMIC is not in the mask and so survives.
  it->flags &= ~(LIST_DONTFREE | LIST_DONTFREEMEMBERS | LIST_INITIALIZED | LIST_DIRTY);
}

strlist gen_matches_from_itemlist(itemlist *it, const std::string &text) {
  strlist out;
  // A cached list passes through here once: flags 0 lead to a fill, and from then on
  // LIST_INITIALIZED skips the block. A dirty or dynamic list is first cleaned, which drops
  // LIST_INITIALIZED and so makes the second test fill it again.
  if ((it->flags & (LIST_DIRTY | LIST_DYNAMIC)) || !(it->flags & LIST_INITIALIZED)) {
    if (it->flags & (LIST_DIRTY | LIST_DYNAMIC)) clean_itemlist(it);
    if (!(it->flags & LIST_INITIALIZED)) initialize_itemlist(it);
  }
  // The names are stored unquoted, so quoting typed by the user has to come off the word before
  // prefixes are compared.
  std::string ntxt = vesk_dequote_text(text);
  for (const std::string &s : it->slist.items)
    if (starts_with(s, ntxt)) out.items.push_back(s);
  return out;
}

// ---------------------------------------------------------------- helpers

strlist completions_to_stringlist(const strvec &matches) {
  strlist out;
  if (matches.empty()) return out;
  // A single element is the match itself, so it must be kept.
  if (matches.size() == 1) {
    out.items.push_back(matches[0]);
    return out;
  }
  // With several matches the editor puts their common prefix in element 0, which is not a
  // candidate: {"fo", "foo", "fob"} yields foo and fob.
  out.items.assign(matches.begin() + 1, matches.end());
  return out;
}

namespace {

// The editor's match list as a strvec (null: empty).
strvec match_list_to_strvec(char **matches) {
  strvec out;
  if (matches)
    for (int i = 0; matches[i]; i++) out.emplace_back(matches[i]);
  return out;
}

strlist matches_of(const std::string &text, zk_compentry_func_t generator) {
  // The owner frees the editor's array when this function returns; by then the strings have been
  // copied.
  match_list_owner m(zk_completion_matches(text.c_str(), generator));
  return completions_to_stringlist(match_list_to_strvec(m.list));
}

// Whether the builtin running is compgen.
bool running_compgen() { return this_shell_builtin == compgen_builtin; }

// The file action's generator.  compgen's argument is dequoted here in the
// cases where the editor's file-name generator will not do it: compgen run
// outside a completion on a word the editor never saw; or inside one, on a
// word that a completion function quoted itself ('' for an empty word, or a
// quoted copy of the word being completed).
char *pcomp_filename_completion_function(const char *text, int state) {
  // Static because the editor calls a generator repeatedly, with state 0 first and nonzero
  // afterwards, and the prepared name must survive between those calls. A second run started in
  // between would overwrite it.
  static std::string dfn;
  if (state == 0) {
    std::string_view t(text ? text : "");
    bool iscompgen = running_compgen();
    bool iscompleting = ZK_ISSTATE(ZK_STATE_COMPLETING);
    bool dequote = false;
    if (iscompgen && zk_filename_dequoting_function) {
      if (!iscompleting)
        dequote = zk_completion_found_quote == 0;
      else if (pcomp_curtxt.empty() && t.size() == 2 && (t[0] == '\'' || t[0] == '"') && t[1] == t[0])
        dequote = true;
      else
        dequote = pcomp_curtxt != t && variable_context > 0 && sh_contains_quotes(t);
    }
    if (dequote) {
      // The returned string is malloc'd, so it is copied into dfn and freed at once; a null result
      // becomes an empty name.
      char *d = zk_filename_dequoting_function(text, zk_completion_quote_character);
      dfn = d ? d : "";
      std::free(d);
    } else {
      dfn = t;
    }
  }
  // Passes dfn and not text, so calls with a nonzero state go on with the name that state 0
  // prepared.
  return zk_filename_completion_function(dfn.c_str(), state);
}

// The item-list actions in the order their words are collected.
struct action_list {
  unsigned long bit;
  itemlist *list;
};
const action_list item_actions[] = {
    {CA_ALIAS, &it_aliases},       {CA_ARRAYVAR, &it_arrayvars}, {CA_BINDING, &it_bindings},
    {CA_BUILTIN, &it_builtins},    {CA_DISABLED, &it_disabled},  {CA_ENABLED, &it_enabled},
    {CA_EXPORT, &it_exports},      {CA_FUNCTION, &it_functions}, {CA_HELPTOPIC, &it_helptopics},
    {CA_HOSTNAME, &it_hostnames},  {CA_JOB, &it_jobs},           {CA_KEYWORD, &it_keywords},
    {CA_RUNNING, &it_running},     {CA_SETOPT, &it_setopts},     {CA_SHOPT, &it_shopts},
    {CA_SIGNAL, &it_signals},      {CA_STOPPED, &it_stopped},    {CA_VARIABLE, &it_variables},
};

}  // namespace

// Candidates come out in the order of item_actions and then of the tests below, whatever order the
// user gave the options in. Nothing removes duplicates here: with both CA_BUILTIN and CA_ENABLED
// set, an enabled builtin appears twice.
strlist gen_action_completions(unsigned long actions, const std::string &word) {
  strlist ret;
  for (const auto &a : item_actions)
    if (actions & a.bit) strlist_append(ret, gen_matches_from_itemlist(a.list, word));

  if (actions & CA_COMMAND) strlist_append(ret, matches_of(word, command_word_completion_function));
  if (actions & CA_FILE) strlist_append(ret, matches_of(word, pcomp_filename_completion_function));
  if (actions & CA_USER) strlist_append(ret, matches_of(word, zk_username_completion_function));
  if (actions & CA_GROUP) strlist_append(ret, matches_of(word, vesk_groupname_completion_function));
  if (actions & CA_SERVICE)
    strlist_append(ret, matches_of(word, vesk_servicename_completion_function));

  if (actions & CA_DIRECTORY) {
    // Read before the generator runs, since the generator may change the variable and the earlier
    // wish could not be told afterwards.
    int wanted = zk_filename_completion_desired;
    zk_completion_mark_symlink_dirs = 1;
    match_list_owner m(vesk_directory_completion_matches(word.c_str()));
    // The file-name generator turns file-name handling on by itself; when
    // nothing matched and it was not wanted before, leave it off.
    if (!wanted && !m.list && zk_filename_completion_desired == 1) zk_filename_completion_desired = 0;
    strlist_append(ret, completions_to_stringlist(match_list_to_strvec(m.list)));
  }
  return ret;
}

namespace {

strlist gen_globpat_matches(const std::string &pattern) {
  strlist out;
  // A failed expansion leaves the list empty. The word being completed plays no part, so the names
  // are not narrowed to its prefix here.
  if (auto names = glob_filename(pattern, glob_star ? GX_GLOBSTAR : 0)) out.items = std::move(*names);
  return out;
}

strlist gen_wordlist_matches(const std::string &words, const std::string &text) {
  strlist out;
  if (words.empty()) return out;
  int nw = 0, cw = 0;
  word_list_owner split(split_at_delims(words, static_cast<int>(words.size()), std::nullopt, -1, 0,
                                        &nw, &cw));
  if (!split.list) return out;
  // The words are expanded before prefixes are compared, so a list such as '$names' is matched by
  // its values and not by its own text. Split and expanded lists have separate owners because both
  // must be freed.
  word_list_owner expanded(expand_words_shellexp(split.list));
  std::string ntxt = vesk_dequote_text(text);
  for (word_list *l = expanded.list; l; l = l->next)
    if (starts_with(l->word->word, ntxt)) out.items.push_back(l->word->word);
  return out;
}

// The line of the command being completed split into words at the
// editor's word breaks; *nwp the count, *cwp the 0-based index of the word
// at the cursor (ind, relative to the line; 0 when there is none).
word_list *command_line_to_word_list(const std::string &line, int ind, int *nwp, int *cwp) {
  // The editor may have no break characters set; the literal then stands in, so the splitter gets
  // a usable set.
  const char *breaks = zk_completer_word_break_characters ? zk_completer_word_break_characters
                                                          : " \t\n\"'@><=;|&(:";
  int cw = 0;
  word_list *words = split_at_delims(line, static_cast<int>(line.size()), std::string_view(breaks),
                                     ind, SD_NOQUOTEDELIM | SD_COMPLETE, nwp, &cw);
  // The splitter counts words from 1.
  *cwp = cw > 0 ? cw - 1 : 0;
  return words;
}

// COMP_LINE, COMP_POINT, COMP_TYPE and COMP_KEY; exported for commands.
void bind_compfunc_variables(const std::string &line, int ind, bool exported) {
  int flags = 0;
  shell_variable *v = bind_variable("COMP_LINE", line, flags);
  if (v && exported) vsetattr(v, att_exported);
  // ind can lie before the command or past its end when the cursor is elsewhere on the line, so it
  // is limited to the text.
  std::size_t bytes = ind < 0 ? 0 : std::min<std::size_t>(ind, line.size());
  // COMP_POINT counts characters, while ind counts bytes: in UTF-8, a cursor after the three bytes
  // of "né" gives 2.
  v = bind_variable("COMP_POINT", itos(static_cast<std::int64_t>(mbstrlen(line.substr(0, bytes)))),
                    flags);
  if (v && exported) vsetattr(v, att_exported);
  v = bind_variable("COMP_TYPE", itos(zk_completion_type), flags);
  if (v && exported) vsetattr(v, att_exported);
  v = bind_variable("COMP_KEY", itos(zk_completion_invoking_key), flags);
  if (v && exported) vsetattr(v, att_exported);
  // The environment handed to commands is built ahead of time; this asks for a rebuild so that the
  // new values reach the child.
  if (exported) array_needs_making = 1;
}

void bind_comp_words(const word_list *words) {
  shell_variable *v = find_variable_noref("COMP_WORDS");
  // The lookup did not follow a nameref, so v is COMP_WORDS itself. Removing the attribute keeps
  // the assignment from landing in the variable it refers to.
  if (v && nameref_p(v)) vunsetattr(v, att_nameref);
  // A readonly COMP_WORDS keeps the user's value; the completion goes on without setting it.
  if (v && readonly_p(v)) return;
  if (v && !array_p(v)) v = convert_var_to_array(v);
  if (!v) v = find_or_make_array_variable("COMP_WORDS", 0);
  if (!v || !array_p(v)) return;
  assign_array_var_from_word_list(v, words, 0);
}

// exported: the variables of a command (COMP_WORDS and COMP_CWORD were not
// set); else those of a function.
void unbind_compfunc_variables(bool exported) {
  unbind_variable_noref("COMP_LINE");
  unbind_variable_noref("COMP_POINT");
  unbind_variable_noref("COMP_TYPE");
  unbind_variable_noref("COMP_KEY");
  if (exported) {
    // The variables just removed may still be in the prepared environment, so it has to be
    // rebuilt.
    array_needs_making = 1;
  } else {
    unbind_variable_noref("COMP_WORDS");
    unbind_variable_noref("COMP_CWORD");
  }
}

// $1 the command, $2 the word, $3 the word before the current one.
struct comp_args {
  std::string cmd, text, prev;
};

// cw is the 0-based index of the current word, so the loop takes cw - 1 steps: for "git add fi"
// with cw 2, one step reaches "add". With cw 0 the first word itself is used. A list that ends
// early leaves prev empty.
comp_args make_comp_args(const std::string &cmd, const std::string &text, const word_list *lwords,
                         int cw) {
  comp_args a{cmd, text, ""};
  if (cw > 0) {
    const word_list *l = lwords;
    for (int i = 0; l && i < cw - 1; i++) l = l->next;
    if (l && l->word) a.prev = l->word->word;
  } else if (cw == 0 && lwords && lwords->word) {
    a.prev = lwords->word->word;
  }
  return a;
}

// Restores the parser's state, and the input line it was reading, after a
// nested run: a completion function runs while the editor is reading a line
// for the parser.
struct parser_state_guard {
  // Saved by the member initializer, before the constructor body saves the input line. The
  // destructor undoes the two in reverse order.
  saved_parser_state *ps = save_parser_state();
  input_line_state line;
  parser_state_guard() { save_input_line_state(line); }
  ~parser_state_guard() {
    restore_input_line_state(line);
    restore_parser_state(ps);
  }
  parser_state_guard(const parser_state_guard &) = delete;
  parser_state_guard &operator=(const parser_state_guard &) = delete;
};

strlist gen_shell_function_matches(const compspec &cs, const std::string &cmd,
                                   const std::string &text, const std::string &line, int ind,
                                   const word_list *lwords, int cw, int *foundp) {
  strlist out;
  const std::string &funcname = *cs.funcname;
  shell_variable *f = find_function(funcname);
  if (!f) {
    internal_error("completion: function `%s' not found", funcname.c_str());
    // The error message has disturbed the line being edited; the editor is told that the cursor
    // now stands on a fresh line so that it redraws prompt and text.
    zk_ding();
    zk_on_new_line();
    return out;
  }

  // COMPREPLY and the COMP_ variables go away however the function ends.
  struct cleanup {
    ~cleanup() {
      unbind_compfunc_variables(false);
      unbind_variable_noref("COMPREPLY");
    }
  } done;
  bind_compfunc_variables(line, ind, false);
  bind_comp_words(lwords);
  // 0-based, so that it indexes COMP_WORDS directly: for "git add fi" with the cursor on the last
  // word it is 2.
  bind_variable("COMP_CWORD", itos(cw), 0);

  comp_args a = make_comp_args(cmd, text, lwords, cw);
  // make_word_list adds at the front, so the arguments are built from last to first. The finished
  // list reads function name, command, word, previous word, which become $1 to $3 after the name.
  word_list *args = make_word_list(make_bare_word(a.prev), nullptr);
  args = make_word_list(make_bare_word(a.text), args);
  args = make_word_list(make_bare_word(a.cmd), args);
  args = make_word_list(make_bare_word(funcname), args);
  word_list_owner owned_args(args);

  int status;
  {
    // The inner scope ends right after the call, so parser state and input line are back in place
    // before the result is examined.
    parser_state_guard pg;
    status = execute_shell_function(f, args);
  }

  // Status 124 is the function's request to look up the compspec again, for instance after it has
  // installed a better one.
  if (status == 124) *foundp |= PCOMP_RETRYFAIL;
  // Both statuses leave COMPREPLY unread, but 127 does not ask for a retry. Any other status,
  // failures included, still has its COMPREPLY used.
  if (status == 124 || status == 127) return out;

  shell_variable *v = find_variable("COMPREPLY");
  if (!v) return out;
  // A scalar COMPREPLY=foo becomes a one-element array. An associative array is not converted and
  // is turned away by the next test.
  if (!array_p(v) && !assoc_p(v)) v = convert_var_to_array(v);
  if (!v || !array_p(v)) return out;
  // The elements are copied out here, before the cleanup object unsets COMPREPLY on return.
  if (indexed_array *arr = array_cell(v)) out.items = array_to_argv(arr);
  return out;
}

strlist gen_command_matches(const compspec &cs, const std::string &cmd, const std::string &text,
                            const std::string &line, int ind, const word_list *lwords, int cw) {
  strlist out;
  comp_args a = make_comp_args(cmd, text, lwords, cw);
  // Single quotes keep the three arguments whole and unexpanded when the string is parsed as a
  // command, so a word such as "a b" or "$x" arrives as it stands.
  std::string cmdbuf = *cs.command + " " + sh_single_quote(a.cmd) + " " + sh_single_quote(a.text) +
                       " " + sh_single_quote(a.prev);

  bind_compfunc_variables(line, ind, true);
  word_desc *w;
  {
    struct cleanup {
      ~cleanup() { unbind_compfunc_variables(true); }
    } done;
    // The substitution has to run inside this scope: the exported variables exist until the
    // closing brace and are gone before the output is parsed.
    w = command_substitute(cmdbuf, 0, 0);
  }
  if (!w) return out;
  // The result of a substitution carries the shell's internal quoting marks, which must not end up
  // in candidates.
  std::string output = dequote_string(w->word);
  dispose_word(w);

  // One word per line; a backslash before a newline keeps it in the word.
  std::string cur;
  // Output of a, backslash, newline, b, newline, c gives two candidates: "a<newline>b" and "c".
  // Empty lines add nothing.
  for (std::size_t i = 0; i < output.size(); i++) {
    char c = output[i];
    if (c == '\\' && i + 1 < output.size() && output[i + 1] == '\n') {
      cur += '\n';
      i++;
    } else if (c == '\n') {
      if (!cur.empty()) out.items.push_back(std::move(cur));
      // A moved-from string has an unspecified value, so it is cleared before the next line is
      // gathered.
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last line may lack its newline, as command substitution strips trailing ones.
  if (!cur.empty()) out.items.push_back(std::move(cur));
  return out;
}

// The filter pattern with each unescaped '&' replaced by the word, whose
// pattern characters are quoted.
std::string preproc_filterpat(const std::string &pat, const std::string &text) {
  std::string quoted;
  for (char c : text) {
    // strchr also finds the terminating NUL of its string, so a NUL byte has to be ruled out first
    // or it would be quoted.
    if (c != '\0' && std::strchr("\\*?[]+@!()|", c)) quoted += '\\';
    quoted += c;
  }
  std::string out;
  for (std::size_t i = 0; i < pat.size(); i++) {
    // "\&" yields a plain '&' and loses its backslash; a backslash before anything else is copied.
    // For the word "a*b", the pattern "&*" becomes "a\*b*".
    if (pat[i] == '\\' && i + 1 < pat.size() && pat[i + 1] == '&') {
      out += pat[++i];
    } else if (pat[i] == '&') {
      out += quoted;
    } else {
      out += pat[i];
    }
  }
  return out;
}

}  // namespace

// A match removes the candidate: "*.o" drops a.o and keeps a.c. With a leading '!' the sense is
// reversed, so "!*.c" keeps a.c and drops the rest.
void filter_stringlist(strlist &sl, const std::string &pattern, const std::string &word) {
  std::string npat = preproc_filterpat(pattern, word);
  // With extended globbing "!(" opens a pattern group and is not a negation, so "!(*.c)" removes
  // whatever does not end in .c. A '!' that came from the word is already escaped and cannot
  // negate.
  bool negate = !npat.empty() && npat[0] == '!' && (!extended_glob || npat.size() < 2 || npat[1] != '(');
  // A view into npat, which must stay alive and unchanged while the loop runs.
  std::string_view t(npat);
  if (negate) t.remove_prefix(1);
  int flags = (extended_glob ? FNM_EXTMATCH : 0) | (match_ignore_case ? FNM_CASEFOLD : 0);
  strvec kept;
  for (std::string &s : sl.items) {
    bool m = strmatch(t, s, flags) != FNM_NOMATCH;
    if (negate ? m : !m) kept.push_back(std::move(s));
  }
  sl.items = std::move(kept);
}

// on must be exactly 0 or 1. The last two options switch something off, so they store 1 - on:
// setting COPT_NOSORT puts 0 in the sorting variable. Options that are not given leave their
// variable untouched.
void pcomp_set_zelkor_variables(unsigned long options, int on) {
  if (options & COPT_FILENAMES) zk_filename_completion_desired = on;
  if (options & COPT_NOSPACE) zk_completion_suppress_append = on;
  if (options & COPT_NOQUOTE) zk_filename_quoting_desired = 1 - on;
  if (options & COPT_NOSORT) zk_sort_completion_matches = 1 - on;
}

void pcomp_set_compspec_options(compspec *cs, unsigned long bits, int on) {
  // Without an explicit compspec the change goes to the running one; outside a completion there is
  // none and the call does nothing.
  if (!cs) cs = pcomp_curcs;
  if (!cs) return;
  if (on)
    cs->options |= bits;
  else
    cs->options &= ~bits;
}

// Returns no value when the function asked for a retry; an empty list means the compspec ran and
// found nothing. foundp, if given, receives the options as they stand after the run, joined with
// the retry flag in one int.
std::optional<strlist> gen_compspec_completions(const compspec &orig, const std::string &cmd,
                                                const std::string &word, int start, int end,
                                                int *foundp) {
  // Run a copy: compopt during the run changes only it, and its options are
  // what is reported.
  compspec_ptr cs = compspec_copy(orig);
  // compgen called inside a completion function re-enters this function, so the outer run's values
  // have to come back afterwards, on early returns too.
  compspec *oldcs = pcomp_curcs;
  std::string oldcmd = pcomp_curcmd, oldtxt = pcomp_curtxt;
  struct restore {
    compspec *cs;
    std::string cmd, txt;
    ~restore() {
      pcomp_curcs = cs;
      pcomp_curcmd = std::move(cmd);
      pcomp_curtxt = std::move(txt);
    }
  } restore_current{oldcs, oldcmd, oldtxt};
  pcomp_curcs = cs.get();
  pcomp_curcmd = cmd;
  pcomp_curtxt = word;

  int found = 0;
  strlist ret = gen_action_completions(cs->actions, word);

  if (cs->globpat) {
    strlist_append(ret, gen_globpat_matches(*cs->globpat));
    // Set even if the pattern matched nothing, since the results of a glob are to be treated as
    // file names.
    zk_filename_completion_desired = 1;
  }

  if (cs->words) strlist_append(ret, gen_wordlist_matches(*cs->words, word));

  if (cs->funcname || cs->command) {
    // The command from its start to its end, the cursor relative to it.
    const std::string &full = pcomp_line ? *pcomp_line : std::string();
    // s is limited first and then serves as the lower bound for e, so the length e - s cannot be
    // negative. With no line set, both become 0.
    int s = std::clamp(start, 0, static_cast<int>(full.size()));
    int e = std::clamp(end, s, static_cast<int>(full.size()));
    std::string line = full.substr(s, e - s);
    // For "x; git ad" with the command starting at 3 and the cursor at 9, the relative cursor is
    // 6.
    int ind = pcomp_ind - s;
    int nw = 0, cw = 0;
    word_list_owner lwords(command_line_to_word_list(line, ind, &nw, &cw));
    // An empty command name has no word of its own in the split line. The added empty word keeps
    // index 0 for the command, and count and cursor index move up with it.
    if (cmd.empty() && lwords.list && lwords.list->word && !lwords.list->word->word.empty()) {
      lwords.list = make_word_list(make_bare_word(""), lwords.list);
      nw++;
      cw++;
    }
    if (cs->funcname)
      strlist_append(ret, gen_shell_function_matches(*cs, cmd, word, line, ind, lwords.list, cw, &found));
    if (cs->command)
      strlist_append(ret, gen_command_matches(*cs, cmd, word, line, ind, lwords.list, cw));
  }

  // A retry discards everything gathered so far, including candidates from actions and from the
  // command.
  if (found & PCOMP_RETRYFAIL) {
    if (foundp) *foundp = static_cast<int>(cs->options) | found;
    return std::nullopt;
  }

  // Filtering comes before prefix and suffix are added, so the pattern sees the bare candidates.
  // Directory names added further down are neither filtered nor decorated.
  if (cs->filterpat) filter_stringlist(ret, *cs->filterpat, word);
  if (cs->prefix || cs->suffix)
    strlist_prefix_suffix(ret, cs->prefix ? *cs->prefix : "", cs->suffix ? *cs->suffix : "");

  // Tested after filtering, so directories also step in when the filter removed every candidate.
  // Being an else-if, the COPT_PLUSDIRS branch does not add them a second time.
  if (ret.items.empty() && (cs->options & COPT_DIRNAMES)) {
    ret = gen_action_completions(CA_DIRECTORY, word);
  } else if (cs->options & COPT_PLUSDIRS) {
    strlist_append(ret, gen_action_completions(CA_DIRECTORY, word));
  }

  if (foundp) *foundp = static_cast<int>(cs->options) | found;
  return ret;
}

namespace {

// One pass with the compspec stored under ocmd; nothing when there is none
// or it is the one used in the previous pass (*lastcs).
std::optional<strlist> gen_progcomp_completions(const std::string &ocmd, const std::string &cmd,
                                                const std::string &word, int start, int end,
                                                int *foundp, int *retryp, compspec_ptr &lastcs) {
  compspec_ptr cs = progcomp_search(ocmd);
  // Compares objects, not contents. A function that asks for a retry without installing another
  // compspec would otherwise be run again with the same outcome. lastcs holds a reference, so a
  // new compspec cannot reuse the old address and be mistaken for it.
  if (!cs || cs == lastcs) return std::nullopt;
  lastcs = cs;
  int found = 0;
  std::optional<strlist> ret = gen_compspec_completions(*cs, cmd, word, start, end, &found);
  // The request travels separately in *retryp, since the flag is masked out of *foundp.
  if (found & PCOMP_RETRYFAIL) *retryp = 1;
  *foundp = PCOMP_FOUND | (found & ~PCOMP_RETRYFAIL);
  return ret;
}

}  // namespace

// Returns no value when no compspec applied or the last pass still wanted a retry. foundp is 0 in
// the first case; otherwise it carries PCOMP_FOUND with the compspec's options.
std::optional<strvec> programmable_completions(const std::string &cmd_in, const std::string &word,
                                               int start, int end, int *foundp) {
  auto edit_line = [] { return std::string(zk_line_buffer ? zk_line_buffer : ""); };
  pcomp_line = edit_line();
  pcomp_ind = zk_point;
  // However the passes end, the globals go back to the edit buffer.
  struct reset_line {
    std::string (*line)();
    // Reads the edit buffer afresh, which drops any alias text that was put into pcomp_line.
    ~reset_line() {
      pcomp_line = line();
      pcomp_ind = zk_point;
    }
  } reset{edit_line};
  std::string cmd = cmd_in;
  compspec_ptr lastcs;
  std::optional<strlist> ret;
  int found = 0;

  for (int count = 0;;) {
    int retry = 0;
    found = 0;
    ret = gen_progcomp_completions(cmd, cmd, word, start, end, &found, &retry, lastcs);
    if (found == 0) {
      std::size_t slash = cmd.rfind('/');
      // "/usr/bin/git" is looked up again as "git", while the function still gets the full path as
      // $1. A name that ends in a slash has no base name and is skipped.
      if (slash != std::string::npos && slash + 1 < cmd.size())
        ret = gen_progcomp_completions(cmd.substr(slash + 1), cmd, word, start, end, &found, &retry,
                                       lastcs);
    }
    // Reached also when the earlier lookups met the compspec of the previous pass, so the default
    // entry gets a turn before giving up.
    if (found == 0)
      ret = gen_progcomp_completions(DEFAULTCMD, cmd, word, start, end, &found, &retry, lastcs);

    if (found == 0 && retry == 0 && progcomp_alias) {
      std::optional<std::string> value = get_alias_value(cmd);
      if (value && !value->empty()) {
        // Complete as if the line held the alias value in place of the name.
        std::string &line = *pcomp_line;
        std::size_t s = std::min<std::size_t>(std::max(start, 0), line.size());
        // Limited to what is left of the line, in case the name is longer than the text from s on.
        std::size_t olen = std::min(cmd.size(), line.size() - s);
        line = line.substr(0, s) + *value + line.substr(s + olen);
        // With ll standing for "ls -l", "ll fo" becomes "ls -l fo" and delta is 5 - 2 = 3, so
        // cursor and end move from 5 to 8. start stays, as the replacement begins there.
        int delta = static_cast<int>(value->size()) - static_cast<int>(olen);
        pcomp_ind += delta;
        end += delta;
        // Cuts the value at its first blank or operator: "ls -l" gives "ls". A value that begins
        // with one gives an empty name, which ends the loop below.
        std::size_t w = value->find_first_of("()<>;&| \t\n");
        std::string ncmd = value->substr(0, w);
        // An alias that begins with its own name (alias ls='ls -F') has
        // nothing more to offer; retrying would only loop.
        if (ncmd.empty() || ncmd == cmd) break;
        cmd = std::move(ncmd);
        retry = 1;
      }
    }
    if (!retry) break;
    // Bounds chains the other tests miss, such as two aliases naming each other. The 33rd pass
    // that asks for a retry is the last.
    if (++count > 32) {
      internal_warning("programmable_completion: %s: possible retry loop", cmd.c_str());
      break;
    }
  }

  if (foundp) *foundp = found;
  if (!ret) return std::nullopt;
  // ret->items is a member and not a local variable, so without std::move the list would be
  // copied.
  return std::move(ret->items);
}
