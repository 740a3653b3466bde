// The builtins that find, describe and document commands: builtin, command,
// type, enable, hash and help.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/getopt.h"
#include "core/alias.h"
#include "core/copy_cmd.h"
#include "core/dispose_cmd.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/lexer.h"
#include "core/make_cmd.h"
#include "core/print_cmd.h"
#include "builtins/shopt.h"
#include "core/shell.h"
#include "core/support/quote.h"
#include "core/unwind_prot.h"
#include "exec/execute_cmd.h"
#include "exec/findcmd.h"
#include "exec/hashcmd.h"
#include "expand/glob/strmatch.h"
#include "expand/variables.h"

// shopt expand_aliases.
extern int expand_aliases;

// Two groups share this word: describe_command reads ALL, PATH lookup and filter bits to decide
// what to search, while report reads TYPE, SHORTDESC, REUSABLE and PATH_ONLY to decide what to
// print.
enum describe_flags : int {
  CDESC_ALL = 0x1,
  CDESC_SHORTDESC = 0x2,
  CDESC_REUSABLE = 0x4,
  CDESC_TYPE = 0x8,
  CDESC_PATH_ONLY = 0x10,
  CDESC_FORCE_PATH = 0x20,
  CDESC_NOFUNCS = 0x40,
  CDESC_ABSPATH = 0x80,
  CDESC_STDPATH = 0x100
};

namespace {

// Prints one finding in the form the flags ask for.  sentence is printf'd
// with the name (and arg when the form has a second %s).
void report(int flags, const char *type, const std::string &sentence, const std::string &reusable) {
  // The tests run in order of priority, so CDESC_TYPE beats CDESC_SHORTDESC, which beats the
  // reusable form. The sentence already ends in its own newline and goes through fputs, so a
  // percent sign in a name is not read as a conversion.
  if (flags & CDESC_TYPE)
    std::printf("%s\n", type);
  else if (flags & CDESC_SHORTDESC)
    std::fputs(sentence.c_str(), stdout);
  else if (flags & (CDESC_REUSABLE | CDESC_PATH_ONLY)) {
    if (!reusable.empty()) std::printf("%s\n", reusable.c_str());
  }
}

// Formats in two passes: the first snprintf only measures, the second writes into a string of that
// size, with the terminator landing in the extra byte std::string keeps. For "%s is %s\n" with ls
// and /bin/ls it measures 14. A format with one %s simply ignores b, but one with more than two
// would read arguments that are not there.
std::string fmt(const char *f, const std::string &a, const std::string &b = std::string()) {
  int n = std::snprintf(nullptr, 0, f, a.c_str(), b.c_str());
  std::string out(static_cast<std::size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, f, a.c_str(), b.c_str());
  return out;
}

// A relative path made absolute against the current directory; with
// CDESC_ABSPATH a leading "./" is dropped first.
std::string absolute_for_display(const std::string &path, int flags) {
  if (absolute_pathname(path)) return path;
  std::string p = path;
  // Without this, "./foo" would keep its dot inside the joined path. If the working directory
  // can't be obtained, the path is returned still relative, though with the "./" already gone.
  if ((flags & CDESC_ABSPATH) && p.compare(0, 2, "./") == 0) p = p.substr(2);
  std::optional<std::string> wd = get_working_directory("type");
  return wd ? make_absolute(p, wd->c_str()) : p;
}

}  // namespace

// Returns 1 if the name was found and 0 if not; callers print the "not found" message. Kinds are
// tried as alias, keyword, function, builtin, then file, and without CDESC_ALL the first hit ends
// the search.
int describe_command(const std::string &name, int flags) {
  bool all = flags & CDESC_ALL;
  bool found = false;

  if (!(flags & CDESC_FORCE_PATH)) {
    // With alias expansion off an alias would have no effect on the command, so it is not
    // reported.
    if (expand_aliases) {
      if (alias_entry *a = find_alias(name)) {
        report(flags, "alias", fmt("%s is aliased to `%s'\n", name, a->value),
               "alias " + name + "=" + sh_single_quote(a->value));
        if (!all) return 1;
        found = true;
      }
    }
    if (find_reserved_word(name) >= 0) {
      report(flags, "keyword", fmt("%s is a shell keyword\n", name), name);
      if (!all) return 1;
      found = true;
    }
    if (!(flags & CDESC_NOFUNCS)) {
      if (shell_variable *f = find_function(name)) {
        std::string def = named_function_string(name.c_str(), function_cell(f), FUNC_MULTILINE | FUNC_EXTERNAL);
        report(flags, "function", fmt("%s is a function\n", name) + def + "\n", name);
        if (!all) return 1;
        found = true;
      }
    }
    if (shell_builtin *b = builtin_address_internal(name, 0)) {
      // The word "special" appears only in posix mode; otherwise a special builtin is described
      // like the rest.
      bool special = posixly_correct && (b->flags & SPECIAL_BUILTIN);
      report(flags, "builtin",
             fmt(special ? "%s is a special shell builtin\n" : "%s is a shell builtin\n", name), name);
      if (!all) return 1;
      found = true;
    }
  }

  // A name with a slash is a path in itself, so an executable one is the final answer even under
  // CDESC_ALL. If it is not executable, control falls through to the searches below.
  if (name.find('/') != std::string::npos) {
    if (executable_file(name)) {
      report(flags, "file", fmt("%s is %s\n", name, name), name);
      return 1;
    }
  }

  // Taken together, the two tests consult the hash table only when neither CDESC_ALL nor
  // CDESC_FORCE_PATH is set. So type -a and type -P go straight to the path search.
  if (!all || (flags & CDESC_FORCE_PATH)) {
    if (!(flags & CDESC_FORCE_PATH)) {
      if (std::optional<std::string> hashed = phash_search(name)) {
        report(flags, "file", fmt("%s is hashed (%s)\n", name, *hashed), *hashed);
        return 1;
      }
    }
  }

  // With CDESC_ALL, state counts 0, 1, 2 and so on to fetch successive matches until none is left.
  // The other two searches give one answer, so they stop once state passes 0.
  for (int state = 0;; state++) {
    std::optional<std::string> path;
    if (flags & CDESC_STDPATH) {
      if (state > 0) break;
      path = find_in_path(name, conf_standard_path(), FS_EXEC_ONLY | FS_NODIRS);
    } else if (all) {
      path = user_command_matches(name, FS_EXEC_ONLY, state);
    } else {
      if (state > 0) break;
      path = find_user_command(name);
    }
    if (!path) break;
    // A result equal to the name itself, or any result in posix mode, must prove executable before
    // it counts. Under CDESC_ALL a failure moves on to the next match; otherwise the search ends
    // with nothing found.
    if (*path == name || posixly_correct) {
      if (!executable_file(*path)) {
        if (!all) break;
        continue;
      }
    }
    std::string shown = *path;
    // Relative results can come from relative PATH entries. They are made absolute when they can
    // be executed from here, or whenever CDESC_ABSPATH asks for it, as command -V does.
    if (!absolute_pathname(shown) && (executable_file(shown) || (flags & CDESC_ABSPATH)))
      shown = absolute_for_display(shown, flags);
    report(flags, "file", fmt("%s is %s\n", name, shown), shown);
    found = true;
    if (!all) break;
  }
  return found ? 1 : 0;
}

int builtin_builtin(word_list *list) {
  if (no_options(list)) return EX_USAGE;
  if (list && list->word->word == "--") list = list->next;
  if (list == nullptr) return EXECUTION_SUCCESS;
  const std::string command = list->word->word;
  sh_builtin_func_t *function = find_shell_builtin(command);
  if (function == nullptr) {
    sh_notbuiltin(command.c_str());
    return EXECUTION_FAILURE;
  }
  // Both globals must name the target before it runs: builtin_help, for one, finds its row by
  // this_command_name, so the target's --help would otherwise look up the wrong row.
  this_command_name = command;
  this_shell_builtin = function;
  return function(list->next);
}

int command_builtin(word_list *list) {
  // -p is kept apart from flags because a nonzero flags selects describing over running. "command
  // -p ls" must still run ls, while "command -pv ls" describes it using the standard path.
  int flags = 0, use_standard_path = 0;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "pvV")) != GETOPT_EOF) {
    switch (opt) {
      case 'p': use_standard_path = CDESC_STDPATH; break;
      case 'V': flags |= CDESC_SHORTDESC | CDESC_ABSPATH; break;
      case 'v': flags |= CDESC_REUSABLE; break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  list = loptend;
  if (list == nullptr) return EXECUTION_SUCCESS;
  if (use_standard_path && restricted) {
    sh_restricted("-p");
    return EXECUTION_FAILURE;
  }
  if (flags) {
    // One name found is enough for success, unlike type, where one missing name means failure. A
    // missing name gets a message with -V but none with -v alone.
    int any = 0;
    for (; list; list = list->next) {
      if (describe_command(list->word->word, flags | use_standard_path))
        any = 1;
      else if (flags & CDESC_SHORTDESC)
        sh_notfound(list->word->word.c_str());
    }
    return any ? EXECUTION_SUCCESS : EXECUTION_FAILURE;
  }

  // The words were expanded before this builtin received them, so expansion is inhibited to avoid
  // doing it twice. Functions are bypassed too, which lets a function called ls run the real ls
  // through "command ls" without calling itself.
  int cmdflags = CMD_NO_FUNCTIONS | CMD_INHIBIT_EXPANSION | CMD_COMMAND_BUILTIN |
                 (use_standard_path ? CMD_STDPATH : 0);
  command_node *command = make_bare_simple_command();
  // The new node is disposed of below along with its words, so it needs its own copy; the caller
  // still owns list.
  command->value.Simple->words = copy_word_list(list);
  command->value.Simple->redirects = nullptr;
  command->flags |= cmdflags;
  command->value.Simple->flags |= cmdflags;
  // The destructor disposes of the node on every way out, including an exception thrown through
  // execute_command, and runs after the return value has been computed.
  struct Dispose {
    command_node *c;
    ~Dispose() { dispose_command(c); }
  } guard{command};
  return execute_command(command);
}

int type_builtin(word_list *list) {
  // Option parsing takes one letter at a time and would read "-path" as -p, -a, -t and an unknown
  // h, so the long spellings are rewritten in the word list first. The scan ends at the first
  // empty word or one without a leading dash.
  if (list == nullptr) return EXECUTION_SUCCESS;
  // Old long option spellings.
  for (word_list *w = list; w && !w->word->word.empty() && w->word->word[0] == '-'; w = w->next) {
    std::string &t = w->word->word;
    if (t == "-type" || t == "--type") t = "-t";
    else if (t == "-path" || t == "--path") t = "-p";
    else if (t == "-all" || t == "--all") t = "-a";
  }
  int dflags = CDESC_SHORTDESC;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "afptP")) != GETOPT_EOF) {
    switch (opt) {
      case 'a': dflags |= CDESC_ALL; break;
      case 'f': dflags |= CDESC_NOFUNCS; break;
      // -p, -t and -P each clear the other output forms, so the last one given wins.
      // CDESC_FORCE_PATH is not cleared: "type -Pt ls" searches only the path but prints "file".
      case 'p': dflags |= CDESC_PATH_ONLY; dflags &= ~(CDESC_SHORTDESC | CDESC_TYPE); break;
      case 't': dflags |= CDESC_TYPE; dflags &= ~(CDESC_SHORTDESC | CDESC_PATH_ONLY); break;
      case 'P': dflags |= CDESC_PATH_ONLY | CDESC_FORCE_PATH; dflags &= ~(CDESC_SHORTDESC | CDESC_TYPE); break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  list = loptend;
  int status = EXECUTION_SUCCESS;
  for (; list; list = list->next) {
    if (!describe_command(list->word->word, dflags)) {
      // Only the sentence form reports a missing name. With -t, -p or -P the failure shows in the
      // status alone, which suits scripts.
      if (!(dflags & (CDESC_TYPE | CDESC_PATH_ONLY))) sh_notfound(list->word->word.c_str());
      status = EXECUTION_FAILURE;
    }
  }
  return sh_chkwrite(status);
}

int enable_builtin(word_list *list) {
  bool all = false, disable = false, print = false, special = false;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "adnpsf:")) != GETOPT_EOF) {
    switch (opt) {
      case 'a': all = true; break;
      case 'n': disable = true; break;
      case 'p': print = true; break;
      case 's': special = true; break;
      case 'f': builtin_error("dynamic loading not available"); return EX_USAGE;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  list = loptend;
  // With -p the listing is printed even if names follow, and those names are ignored. The -a and
  // -s options affect only this listing.
  if (list == nullptr || print) {
    for (int i = 0; i < num_shell_builtins; i++) {
      shell_builtin &b = shell_builtins[i];
      if (b.function == nullptr || (b.flags & BUILTIN_DELETED)) continue;
      if (special && !(b.flags & SPECIAL_BUILTIN)) continue;
      // Plain enable lists enabled rows, -n lists disabled ones, and -a lists both.
      if (b.flags & BUILTIN_ENABLED) {
        if (!disable) std::printf("enable %s\n", b.name);
      } else if (disable || all) {
        std::printf("enable -n %s\n", b.name);
      }
    }
    return sh_chkwrite(EXECUTION_SUCCESS);
  }
  int status = EXECUTION_SUCCESS;
  for (; list; list = list->next) {
    // Passing 1 lets the lookup return disabled builtins, which the code below needs in order to
    // turn them back on; describe_command passes 0.
    shell_builtin *b = builtin_address_internal(list->word->word, 1);
    if (b == nullptr) {
      sh_notbuiltin(list->word->word.c_str());
      status = EXECUTION_FAILURE;
      continue;
    }
    // Disabling just clears a bit and leaves the row in place. A restricted shell may still
    // disable, or "enable" something already enabled, but may not bring a disabled builtin back.
    if (disable) {
      b->flags &= ~BUILTIN_ENABLED;
    } else if (restricted && !(b->flags & BUILTIN_ENABLED)) {
      sh_restricted(nullptr);
      status = EXECUTION_FAILURE;
    } else {
      b->flags |= BUILTIN_ENABLED;
    }
  }
  return status;
}

// ---------------------------------------------------------------- hash

static void list_hashed(bool reusable) {
  // The notice about an empty table is left out in posix mode, and also for -l at compatibility
  // level 51 or above, where the output is meant to be read back as commands.
  if (hash_size(hashed_filenames.get()) == 0) {
    if (!posixly_correct && !(reusable && shell_compatibility_level >= 51))
      std::printf("%s: hash table empty\n", this_command_name.c_str());
    return;
  }
  if (!reusable) std::printf("hits\tcommand\n");
  hashed_filenames->walk([&](hash_bucket_entry<phash_data> *e) {
    if (reusable)
      std::printf("builtin hash -p %s %s\n", printable_filename(e->data.path, 1).c_str(),
                  printable_filename(e->key, 1).c_str());
    else
      std::printf("%4d\t%s\n", e->times_found, e->data.path.c_str());
    return 0;
  });
}

int hash_builtin(word_list *list) {
  if (!hashing_enabled) {
    builtin_error("hashing disabled");
    return EXECUTION_FAILURE;
  }
  bool del = false, reusable = false, forget = false, print = false;
  std::optional<std::string> pathname;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "dlp:rt")) != GETOPT_EOF) {
    switch (opt) {
      case 'd': del = true; break;
      case 'l': reusable = true; break;
      case 'p': pathname = *list_optarg; break;
      case 'r': forget = true; break;
      case 't': print = true; break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  list = loptend;
  // -d and -t act on names and so fail without any. With no names and no -r, the table is listed.
  if ((del || print) && list == nullptr) {
    sh_needarg(del ? "-d" : "-t");
    return EXECUTION_FAILURE;
  }
  if (list == nullptr && !forget) {
    list_hashed(reusable);
    return sh_chkwrite(EXECUTION_SUCCESS);
  }
  // Flushing comes before the names are handled, so "hash -r ls" empties the table and then hashes
  // ls afresh.
  if (forget) phash_flush();
  int status = EXECUTION_SUCCESS;
  if (print) {
    // With several names each path is prefixed by its name so the lines can be told apart; a
    // single name prints its path alone.
    bool several = list && list->next;
    for (; list; list = list->next) {
      std::optional<std::string> p = phash_search(list->word->word);
      if (!p) {
        sh_notfound(list->word->word.c_str());
        status = EXECUTION_FAILURE;
        continue;
      }
      if (reusable)
        std::printf("builtin hash -p %s %s\n", printable_filename(*p, 1).c_str(),
                    printable_filename(list->word->word, 1).c_str());
      else if (several)
        std::printf("%s\t%s\n", list->word->word.c_str(), p->c_str());
      else
        std::printf("%s\n", p->c_str());
    }
    return sh_chkwrite(status);
  }
  // A restricted shell may not bind a name to an arbitrary path: a slash is refused, and a bare
  // name must be found by the normal command search.
  if (restricted && pathname) {
    if (pathname->find('/') != std::string::npos) {
      builtin_error("%s: restricted", pathname->c_str());
      return EXECUTION_FAILURE;
    }
    if (!find_user_command(*pathname)) {
      sh_notfound(pathname->c_str());
      return EXECUTION_FAILURE;
    }
  }
  for (; list; list = list->next) {
    const std::string &w = list->word->word;
    // A name containing a slash is run by its path without a search, so it is skipped without an
    // error.
    if (w.find('/') != std::string::npos) continue;
    // -p is tested before -d, so when both are given the name is bound rather than removed.
    if (pathname) {
      if (is_directory(*pathname)) {
        builtin_error("%s: %s", pathname->c_str(), std::strerror(EISDIR));
        status = EXECUTION_FAILURE;
      } else {
        phash_insert(w, *pathname, 0, 0);
      }
    } else if (del) {
      // phash_remove returns nonzero when the name was not in the table.
      if (phash_remove(w)) {
        sh_notfound(w.c_str());
        status = EXECUTION_FAILURE;
      }
    } else if (!find_function(w) && !find_shell_builtin(w)) {
      // The old entry goes first, so a name that can no longer be found does not keep a stale
      // path. Functions and builtins never reach this point, and skipping them leaves the status
      // unchanged.
      phash_remove(w);
      std::optional<std::string> full = find_user_command(w);
      if (full && executable_file(*full)) {
        // Records that the path depends on the current directory: "./ls" gives true, "/bin/ls"
        // false.
        bool dot = !absolute_pathname(*full);
        phash_insert(w, *full, dot, 0);
      } else {
        sh_notfound(w.c_str());
        status = EXECUTION_FAILURE;
      }
    }
  }
  std::fflush(stdout);
  return status;
}

// ---------------------------------------------------------------- help

int open_helpfile(const std::string &name) {
  FILE *f = std::fopen(name.c_str(), "r");
  if (f == nullptr) {
    builtin_error("%s: cannot open: %s", name.c_str(), std::strerror(errno));
    return -1;
  }
  // fclose closes the stream's own descriptor, so a duplicate is made to outlive it. The caller
  // owns the result and must close it, as show_longdoc does.
  int fd = dup(fileno(f));
  std::fclose(f);
  return fd;
}

void show_longdoc(int i) {
  const char *const *doc = shell_builtins[i].long_doc;
  if (doc == nullptr) return;
  // A lone entry starting with a slash is the path of a file holding the text. Anything else is an
  // array of strings ended by a null pointer.
  if (doc[0] && doc[1] == nullptr && doc[0][0] == '/') {
    int fd = open_helpfile(doc[0]);
    if (fd < 0) return;
    std::fflush(stdout);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) std::fwrite(buf, 1, static_cast<std::size_t>(n), stdout);
    close(fd);
    return;
  }
  // The width of 4 pads a single space into the indent. It applies once per entry, so later lines
  // within an entry must carry their own indentation.
  for (; *doc; doc++) std::printf("%*s%s\n", 4, " ", *doc);
}

// The first line of a row's long text.
static std::string first_doc_line(int i) {
  const char *const *doc = shell_builtins[i].long_doc;
  if (doc == nullptr || doc[0] == nullptr) return std::string();
  std::string s = doc[0];
  std::size_t nl = s.find('\n');
  return nl == std::string::npos ? s : s.substr(0, nl);
}

void builtin_help() {
  for (int i = 0; i < num_shell_builtins; i++) {
    shell_builtin &b = shell_builtins[i];
    // The row is found by this_command_name, so the caller must have been started under its own
    // name. A disabled builtin prints nothing.
    if (this_command_name == b.name && (b.flags & BUILTIN_ENABLED)) {
      std::printf("%s: %s\n", b.name, b.short_doc ? b.short_doc : "");
      show_longdoc(i);
      return;
    }
  }
}

static void show_manpage(int i) {
  const shell_builtin &b = shell_builtins[i];
  std::printf("NAME\n%*s%s - %s\n\n", 4, "", b.name, first_doc_line(i).c_str());
  std::printf("SYNOPSIS\n%*s%s\n\n", 4, "", b.short_doc ? b.short_doc : "");
  std::printf("DESCRIPTION\n");
  if (b.long_doc)
    for (const char *const *d = b.long_doc; *d; d++) std::printf("%*s%s\n", 4, "", *d);
  std::printf("\nSEE ALSO\n%*svesk(1)\n\n", 4, "");
  std::printf("IMPLEMENTATION\n%*s", 4, "");
  // Flushing on both sides of show_shell_version keeps the sections in order however that function
  // writes its output.
  std::fflush(stdout);
  show_shell_version(0);
  std::printf("%*sCopyright (C) the vesk authors.\n", 4, "");
  std::printf("%*sThis is free software; you may change and share it.\n", 4, "");
  std::fflush(stdout);
}

static void show_builtin_command_help() {
  std::printf("These shell commands are defined internally.  Type `help' to see this list.\n"
              "Type `help name' to find out more about the function `name'.\n"
              "Use `info vesk' to find out more about the shell in general.\n"
              "Use `man -k' or `info' to find out more about commands not in this list.\n"
              "\n"
              "A star (*) next to a name means that the command is disabled.\n\n");
  int width = default_columns();
  // Each column gets half the screen, at most 128: 80 columns give 40, and 300 give 150, cut to
  // 128. Screens of 7 columns or fewer are treated as if they had 80.
  width /= 2;
  if (width > 128) width = 128;
  if (default_columns() <= 7) width = 40;
  int rows = num_shell_builtins;
  int lines = (rows + 1) / 2;
  auto cell = [&](int i, int limit) {
    const shell_builtin &b = shell_builtins[i];
    std::string s = b.short_doc ? b.short_doc : b.name;
    std::string out(1, (b.flags & BUILTIN_ENABLED) ? ' ' : '*');
    // Overlong text is cut to limit - 1 characters plus ">", and the leading marker adds one more.
    // With width 40 the left limit is 38, so a full cell takes 39 and leaves a space before the
    // right column.
    if (static_cast<int>(s.size()) > limit) {
      out += s.substr(0, limit > 0 ? limit - 1 : 0);
      out += '>';
    } else {
      out += s;
    }
    return out;
  };
  for (int i = 0; i < lines; i++) {
    std::string first = cell(i, width - 2);
    if (i + lines < rows) {
      // Taking the larger size means this pads short cells but cannot cut one.
      first.resize(std::max<std::size_t>(first.size(), static_cast<std::size_t>(width)), ' ');
      std::printf("%s%s\n", first.c_str(), cell(i + lines, width - 3).c_str());
    } else {
      std::printf("%s\n", first.c_str());
    }
  }
}

int help_builtin(word_list *list) {
  bool dflag = false, mflag = false, sflag = false;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "dms")) != GETOPT_EOF) {
    switch (opt) {
      case 'd': dflag = true; break;
      case 'm': mflag = true; break;
      case 's': sflag = true; break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  list = loptend;
  if (list == nullptr) {
    show_shell_version(0);
    show_builtin_command_help();
    return EXECUTION_SUCCESS;
  }
  auto has_glob = [](const std::string &s) { return s.find_first_of("*?[") != std::string::npos; };
  // Only the first word decides whether the heading appears, though the heading then names every
  // pattern.
  if (has_glob(list->word->word)) {
    std::printf("Shell commands matching keyword%s `", list->next ? "s" : "");
    for (word_list *w = list; w; w = w->next) std::printf("%s%s", w->word->word.c_str(), w->next ? ", " : "");
    std::printf("'\n\n");
  }
  bool match_found = false;
  std::string last;
  for (word_list *w = list; w; w = w->next) {
    const std::string &pattern = w->word->word;
    last = pattern;
    // Pass 0 accepts an exact name or a glob match; pass 1 accepts a prefix and runs only if pass
    // 0 found nothing for this pattern. With rows read and readonly, "help read" shows just read,
    // while "help rea" shows both.
    for (int pass = 0; pass < 2; pass++) {
      bool this_found = false;
      for (int i = 0; i < num_shell_builtins; i++) {
        const std::string name = shell_builtins[i].name;
        bool hit = pass == 0 ? (name == pattern || strmatch(pattern, name, FNM_EXTMATCH) != FNM_NOMATCH)
                             : name.compare(0, pattern.size(), pattern) == 0;
        if (!hit) continue;
        this_found = match_found = true;
        // -d takes precedence over -m, and either one over -s, which merely drops the long text.
        if (dflag) {
          std::printf("%s - %s\n", shell_builtins[i].name, first_doc_line(i).c_str());
        } else if (mflag) {
          show_manpage(i);
        } else {
          std::printf("%s: %s\n", shell_builtins[i].name,
                      shell_builtins[i].short_doc ? shell_builtins[i].short_doc : "");
          if (!sflag) show_longdoc(i);
        }
      }
      if (this_found) break;
    }
  }
  // One match for any pattern makes the whole command succeed. When none matched, the message
  // names only the last pattern.
  if (!match_found) {
    builtin_error("no help topics match `%s'.  Try `help help' or `man -k %s' or `info %s'.", last.c_str(),
                  last.c_str(), last.c_str());
    return EXECUTION_FAILURE;
  }
  return sh_chkwrite(EXECUTION_SUCCESS);
}
