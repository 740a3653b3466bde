// cd, pwd, pushd, popd and dirs.
#include "builtins/cd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/getopt.h"
#include "core/dispose_cmd.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/make_cmd.h"
#include "core/shell.h"
#include "core/support/files.h"
#include "exec/execute_cmd.h"
#include "expand/env.h"
#include "expand/variables.h"

// Changes the working directory and keeps the shell's record of it in step: the cached name, PWD,
// OLDPWD and the stack of saved directories. change_to_directory does the system call and updates
// the cached name, and bindpwd must follow it to move the old PWD into OLDPWD and set the new one.
// pushd and popd go through cd_to_string, so they obey the same rules as a typed cd. The stack
// holds only the saved directories, so its numbering is shifted by one from what dirs shows, where
// entry 0 is the current directory.
int cdable_vars = 0;
int cdspelling = 0;

namespace {
// The saved directories: [0] is the bottom, back() the top.  The current
// directory is not stored.
std::vector<std::string> pushd_directory_list;
// Set by cd_builtin for -e and read by bindpwd. It outlives a call, so cd_builtin clears it each
// time.
int eflag = 0;

int directory_list_offset() { return static_cast<int>(pushd_directory_list.size()); }


// The list index for +N (sign > 0) or -N, or -1; kind 1 with index 0 is the
// current directory.
int get_dirstack_index(long ind, int sign, int *indexp) {
  // With three saved directories, +1 gives index 2 (the top), -1 gives index 1, and both +3 and -0
  // give index 0 (the bottom). +0 and -3 also return 0 but mean the current directory, which is
  // why callers must look at the kind as well as the index.
  int offset = directory_list_offset();
  if (indexp) *indexp = sign > 0 ? 1 : 2;
  if (ind == 0 && sign > 0) return 0;
  if (ind == offset) {
    if (indexp) *indexp = sign > 0 ? 2 : 1;
    return 0;
  }
  if (ind >= 0 && ind <= offset) return sign > 0 ? offset - static_cast<int>(ind) : static_cast<int>(ind);
  return -1;
}

void pushd_error(int offset, const std::string &arg) {
  if (offset == 0)
    builtin_error("directory stack empty");
  else
    sh_erange(arg.c_str(), "directory stack index");
}

// The display form of an entry.
std::string dir_display(const std::string &d, bool full) { return full ? d : polite_directory_format(d); }

int bindpwd(int no_symlinks) {
  // Checked first because cd may already have printed the new directory; a status set here is
  // carried through to the return.
  int r = sh_chkwrite(EXECUTION_SUCCESS);
  std::optional<std::string> dirname = the_current_working_directory.empty()
                                           ? get_working_directory("cd")
                                           : std::optional<std::string>(the_current_working_directory);
  bool physical_failed = false;
  if (dirname && no_symlinks) {
    // If the physical path cannot be found, the logical name is kept, and the command fails for it
    // only under -e.
    std::optional<std::string> p = sh_physpath(*dirname, 0);
    if (p)
      dirname = p;
    else
      physical_failed = true;
  }
  const std::string *old = get_string_value("PWD");
  // Copied before setpwd replaces the value; an unset PWD gives an empty OLDPWD.
  std::string oldpwd = old ? *old : std::string();
  int old_anm = array_needs_making;
  shell_variable *tvar = bind_variable("OLDPWD", std::string_view(oldpwd), 0);
  if (tvar && readonly_p(tvar)) r = EXECUTION_FAILURE;
  // If the exported environment was up to date before this assignment, only the OLDPWD entry is
  // out of date, so it is patched in place and the flag cleared. If it was already stale, the flag
  // must stay set for the other changes.
  if (old_anm == 0 && array_needs_making && tvar && exported_p(tvar)) {
    update_export_env_inplace("OLDPWD=", oldpwd);
    array_needs_making = 0;
  }
  if (dirname) {
    setpwd(*dirname);
    shell_variable *pwd = find_variable("PWD");
    // A read-only PWD or OLDPWD makes the status a failure, though the directory itself has
    // already changed.
    if (pwd && readonly_p(pwd)) r = EXECUTION_FAILURE;
  }
  if (physical_failed && eflag) r = EXECUTION_FAILURE;
  return r;
}

}  // namespace

// Assigns PWD with the same in-place patch of the exported environment that bindpwd uses for
// OLDPWD. A read-only or unexported PWD is not patched.
void setpwd(const std::string &dirname) {
  int old_anm = array_needs_making;
  shell_variable *tvar = bind_variable("PWD", std::string_view(dirname), 0);
  if (tvar && !readonly_p(tvar) && old_anm == 0 && array_needs_making && exported_p(tvar)) {
    update_export_env_inplace("PWD=", dirname);
    array_needs_making = 0;
  }
}

// Drops the cached name before asking again, for callers that have found it missing or in doubt.
std::optional<std::string> resetpwd(const char *caller) {
  the_current_working_directory.clear();
  return get_working_directory(caller);
}

// Returns 1 after a successful change, with the cached directory name updated, and 0 on failure
// with errno left for the caller's message.
int change_to_directory(const std::string &newdir, int nolinks) {
  if (the_current_working_directory.empty()) get_working_directory("chdir");
  std::string t = make_absolute(newdir, the_current_working_directory.empty()
                                            ? nullptr
                                            : the_current_working_directory.c_str());
  std::optional<std::string> tdir =
      nolinks ? sh_physpath(t, 0) : sh_canonpath(t, PATH_CHECKDOTDOT | PATH_CHECKEXISTS);
  bool canon_failed = !tdir || tdir->empty();
  // Taken at once, before later calls can overwrite errno.
  int canon_errno = errno;
  std::string target = canon_failed ? t : *tdir;

  if (posixly_correct && !nolinks && canon_failed) {
    if (!(canon_errno == ENAMETOOLONG && newdir.size() <= 1024)) {
      // In POSIX mode a path that cannot be made canonical is refused without trying chdir. ENOENT
      // and ENAMETOOLONG are reported as they are, any other cause as ENOTDIR.
      if (canon_errno != ENOENT && canon_errno != ENAMETOOLONG) errno = ENOTDIR;
      else errno = canon_errno;
      return 0;
    }
  }

  // Physical mode passes the name as typed, so the system resolves ".." through symbolic links;
  // logical mode passes the path already simplified as text.
  if (chdir(nolinks ? newdir.c_str() : target.c_str()) == 0) {
    if (canon_failed) {
      // The path was never confirmed in canonical form, so the directory is looked up afresh, with
      // the unverified path only as a fallback.
      std::optional<std::string> wd = resetpwd("cd");
      set_working_directory(wd ? *wd : target);
    } else {
      set_working_directory(target);
    }
    return 1;
  }
  // Physical mode has already tried the name as typed, so the retry below would repeat the same
  // call.
  if (nolinks) return 0;
  int err = errno;
  if (!posixly_correct && chdir(newdir.c_str()) == 0) {
    std::optional<std::string> wd = resetpwd("cd");
    set_working_directory(wd ? *wd : target);
    return 1;
  }
  // The retry may have changed errno; the caller should see why the first attempt failed.
  errno = err;
  return 0;
}

int cd_builtin(word_list *list) {
  if (restricted) {
    sh_restricted(nullptr);
    return EXECUTION_FAILURE;
  }
  eflag = 0;
  int no_symlinks = no_symbolic_links;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "eLP")) != GETOPT_EOF) {
    switch (opt) {
      case 'P': no_symlinks = 1; break;
      case 'L': no_symlinks = 0; break;
      case 'e': eflag = 1; break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  list = loptend;
  // -e has a meaning only with physical paths, so it is dropped when the final choice is logical.
  if (!no_symlinks) eflag = 0;
  bool lflag = cdable_vars;
  bool spell = interactive && cdspelling;

  std::string dirname;
  bool print_it = false;
  if (list == nullptr) {
    const std::string *home = get_string_value("HOME");
    if (home == nullptr) {
      builtin_error("HOME not set");
      return EXECUTION_FAILURE;
    }
    dirname = *home;
    // The variable and spelling fallbacks apply to a typed operand, not to the value of HOME.
    lflag = spell = false;
  } else if (list->next) {
    builtin_error("too many arguments");
    return EXECUTION_FAILURE;
  } else if (list->word->word == "-") {
    const std::string *old = get_string_value("OLDPWD");
    if (old == nullptr) {
      builtin_error("OLDPWD not set");
      return EXECUTION_FAILURE;
    }
    dirname = *old;
    print_it = true;
    lflag = false;
  } else {
    dirname = list->word->word;
    // Absolute names and those starting from "." or ".." say where they begin, so CDPATH is
    // skipped for them, as it is in privileged mode.
    bool direct = absolute_pathname(dirname) || dirname.compare(0, 2, "./") == 0 ||
                  dirname.compare(0, 3, "../") == 0 || dirname == "." || dirname == "..";
    const std::string *cdpath = direct || privileged_mode ? nullptr : get_string_value("CDPATH");
    if (cdpath) {
      std::size_t i = 0;
      while (std::optional<std::string> elt = extract_colon_unit(*cdpath, i)) {
        std::string temp = sh_makepath(elt->c_str(), dirname, MP_DOTILDE);
        if (change_to_directory(temp, no_symlinks)) {
          // A directory found through a non-empty CDPATH element is printed, since it may not be
          // where the user expected; an empty element prints nothing.
          if (!elt->empty()) {
            std::string shown = no_symlinks ? sh_physpath(temp, 0).value_or(temp) : the_current_working_directory;
            std::printf("%s\n", shown.c_str());
          }
          return bindpwd(no_symlinks);
        }
        if (i >= cdpath->size() && elt->empty()) break;
      }
    }
  }

  // Also reached when no CDPATH element led anywhere, so the operand is still tried as given.
  if (change_to_directory(dirname, no_symlinks)) {
    if (print_it) std::printf("%s\n", dirname.c_str());
    return bindpwd(no_symlinks);
  }
  // Kept because the fallbacks below make their own attempts; the final message reports the
  // failure of the name as typed.
  int err = errno;

  if (lflag) {
    // The operand is taken as a variable name: if proj holds /src/app, a failed "cd proj" goes to
    // /src/app and prints it.
    const std::string *value = get_string_value(dirname);
    if (value && change_to_directory(*value, no_symlinks)) {
      std::printf("%s\n", value->c_str());
      return bindpwd(no_symlinks);
    }
  }
  if (spell) {
    std::optional<std::string> fixed = dirspell(dirname);
    if (fixed && change_to_directory(*fixed, no_symlinks)) {
      std::printf("%s\n", fixed->c_str());
      return bindpwd(no_symlinks);
    }
  }
  builtin_error("%s: %s", printable_filename(dirname, 0).c_str(), std::strerror(err));
  return EXECUTION_FAILURE;
}

int pwd_builtin(word_list *list) {
  int physical = no_symbolic_links;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "LP")) != GETOPT_EOF) {
    switch (opt) {
      case 'P': physical = 1; break;
      case 'L': physical = 0; break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  std::optional<std::string> directory = the_current_working_directory.empty()
                                             ? get_working_directory("pwd")
                                             : std::optional<std::string>(the_current_working_directory);
  if (directory && physical) {
    std::optional<std::string> p = sh_physpath(*directory, 0);
    if (p)
      directory = p;
    else
      directory = resetpwd("pwd");
  } else if (directory && posixly_correct && !physical) {
    struct stat a, b;
    // In POSIX mode the cached logical name is trusted only if it is the same device and inode as
    // "."; a directory moved or replaced since then forces a new lookup.
    if (stat(".", &a) < 0 || stat(directory->c_str(), &b) < 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino)
      directory = resetpwd("pwd");
  }
  if (!directory) return EXECUTION_FAILURE;
  std::printf("%s\n", directory->c_str());
  if (posixly_correct && physical) setpwd(*directory);
  return sh_chkwrite(EXECUTION_SUCCESS);
}

// ---------------------------------------------------------------- the stack

std::optional<std::string> get_dirstack_from_string(const std::string &text) {
  // Accepts "+N", "-N" or a bare "N", which counts as "+N".
  int sign = 1;
  std::string_view s = text;
  if (!s.empty() && s[0] == '-') sign = -1, s.remove_prefix(1);
  else if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  std::int64_t n;
  if (!legal_number(std::string(s), &n)) return std::nullopt;
  int kind;
  int index = get_dirstack_index(static_cast<long>(n), sign, &kind);
  if (index < 0) return std::nullopt;
  // The current directory is not in the list, so its text comes from PWD, and an unset PWD gives
  // no result.
  if (kind == 1 && index == 0) {
    const std::string *pwd = get_string_value("PWD");
    return pwd ? std::optional<std::string>(*pwd) : std::nullopt;
  }
  return pushd_directory_list[index];
}

void set_dirstack_element(long n, int sign, const std::string &value) {
  int kind;
  int index = get_dirstack_index(n, sign, &kind);
  // Assignments to the current directory or to an index out of range are ignored without a
  // message.
  if (index < 0 || (kind == 1 && index == 0)) return;
  if (index >= directory_list_offset()) return;
  pushd_directory_list[index] = value;
}

// Builds a new list of words, which the caller then holds. Bit 1 of flags asks for the shortened
// display form, and "." stands in when the current directory cannot be determined.
word_list *get_directory_stack(int flags) {
  word_list *ret = nullptr;
  for (const std::string &d : pushd_directory_list)
    ret = make_word_list(make_word((flags & 1) ? polite_directory_format(d) : d), ret);
  std::optional<std::string> wd = get_working_directory("dirstack");
  std::string cur = wd ? ((flags & 1) ? polite_directory_format(*wd) : *wd) : std::string(".");
  // Prepending bottom to top leaves the top first; the current directory goes in front.
  return make_word_list(make_word(cur), ret);
}

int dirs_builtin(word_list *list) {
  bool full = false, vflag = false, pflag = false, desired = false;
  long selected = 0;
  int sign = 1;
  // The words are scanned by hand because +N and -N are operands that look like options. If
  // several are given, the last one counts.
  for (; list; list = list->next) {
    const std::string &w = list->word->word;
    if (w == "--") {
      list = list->next;
      break;
    }
    if (w == "--help") {
      builtin_help();
      return EX_USAGE;
    }
    if (w == "-l") full = true;
    else if (w == "-v") vflag = true;
    else if (w == "-p") pflag = true;
    else if (w == "-c") {
      // Takes effect as soon as it is met, so the words after it are not examined.
      pushd_directory_list.clear();
      return EXECUTION_SUCCESS;
    } else if (w.size() > 1 && (w[0] == '+' || w[0] == '-')) {
      std::int64_t n;
      if (!legal_number(w.substr(1), &n)) {
        if (w[0] == '-') {
          sh_invalidopt(w.c_str());
        } else {
          sh_invalidnum(w.c_str());
        }
        builtin_usage();
        return EX_USAGE;
      }
      sign = w[0] == '+' ? 1 : -1;
      selected = static_cast<long>(n);
      desired = true;
    } else if (!w.empty() && w[0] == '-') {
      sh_invalidopt(w.c_str());
      builtin_usage();
      return EX_USAGE;
    } else {
      break;
    }
  }

  int index = 0, kind = 1;
  if (desired) {
    index = get_dirstack_index(selected, sign, &kind);
    if (index < 0) {
      pushd_error(directory_list_offset(), (sign > 0 ? "+" : "-") + std::to_string(selected));
      return EXECUTION_FAILURE;
    }
  }

  std::optional<std::string> wd = get_working_directory("dirs");
  std::string cur = wd ? dir_display(*wd, full) : std::string("<no current directory>");
  if (!desired || (kind == 1 && index == 0)) {
    // No newline follows here: each saved entry prints its own separator first, and one final
    // newline closes the list.
    if (vflag)
      std::printf("%2d  %s", 0, cur.c_str());
    else
      std::printf("%s", cur.c_str());
    if (desired) {
      std::putchar('\n');
      return sh_chkwrite(EXECUTION_SUCCESS);
    }
  }
  if (desired) {
    std::printf("%s\n", dir_display(pushd_directory_list[index], full).c_str());
    return sh_chkwrite(EXECUTION_SUCCESS);
  }
  int offset = directory_list_offset();
  // Walks from the top down. With three entries, index 2 is numbered 3 - 2 = 1 and index 0 is
  // numbered 3, the same numbers that +N accepts.
  for (int i = offset - 1; i >= 0; i--) {
    std::string d = dir_display(pushd_directory_list[i], full);
    if (vflag)
      std::printf("\n%2d  %s", offset - i, d.c_str());
    else
      std::printf("%s%s", pflag ? "\n" : " ", d.c_str());
  }
  std::putchar('\n');
  return sh_chkwrite(EXECUTION_SUCCESS);
}

int cd_to_string(const std::string &name) {
  // The "--" keeps a directory name that begins with a dash from being read as options to cd.
  word_list *args = make_word_list(make_word("--"), make_word_list(make_word(name), nullptr));
  int r = cd_builtin(args);
  dispose_words(args);
  return r;
}

int change_to_temp(const std::string &name) {
  int r = cd_to_string(name);
  // The stack is shown only after a successful change; otherwise cd has already reported the
  // error.
  if (r == EXECUTION_SUCCESS) dirs_builtin(nullptr);
  return r;
}

int pushd_builtin(word_list *list) {
  bool dashdash = false;
  if (list && list->word->word == "--") {
    list = list->next;
    dashdash = true;
  }
  if (list == nullptr) {
    if (pushd_directory_list.empty()) {
      builtin_error("no other directory");
      return EXECUTION_FAILURE;
    }
    std::optional<std::string> wd = get_working_directory("pushd");
    std::string top = pushd_directory_list.back();
    // With no operand, the current directory and the top change places. The slot is filled before
    // the move, so a failed cd has to put the old top back.
    pushd_directory_list.back() = wd ? *wd : std::string();
    int r = change_to_temp(top);
    if (r != EXECUTION_SUCCESS) pushd_directory_list.back() = top;
    return r;
  }

  bool no_change = false;
  std::optional<long> rotate;
  std::string operand;
  word_list *operand_list = nullptr;
  for (; list; list = list->next) {
    const std::string &w = list->word->word;
    if (!dashdash && w == "-n") {
      no_change = true;
    } else if (!dashdash && w == "--") {
      dashdash = true;
    } else if (w == "-") {
      operand = w;
      operand_list = list;
      break;
    } else if (!dashdash && w.size() > 1 && (w[0] == '+' || w[0] == '-')) {
      std::int64_t n;
      if (!legal_number(w.substr(1), &n)) {
        sh_invalidnum(w.c_str());
        builtin_usage();
        return EX_USAGE;
      }
      // Turns -N into the matching +N: with three saved directories, -0 becomes 3 and -3 becomes
      // 0, the current directory.
      if (w[0] == '-') n = directory_list_offset() - n;
      if (n < 0 || n > directory_list_offset()) {
        pushd_error(directory_list_offset(), w);
        return EXECUTION_FAILURE;
      }
      rotate = static_cast<long>(n);
      break;
    } else if (!dashdash && !w.empty() && w[0] == '-') {
      sh_invalidopt(w.c_str());
      builtin_usage();
      return EX_USAGE;
    } else {
      operand = w;
      operand_list = list;
      break;
    }
  }

  if (rotate) {
    if (*rotate == 0) return no_change ? dirs_builtin(nullptr) : change_to_temp(".");
    std::optional<std::string> wd = get_working_directory("pushd");
    std::string current = wd ? *wd : std::string(".");
    std::string top;
    // Each step moves the current entry to the bottom and takes the top as the new current one.
    // For "A B C D" as dirs shows it, +2 gives "B C D A" and then "C D A B", so C is where to go.
    // The range check above keeps the list from running empty.
    for (long k = 0; k < *rotate; k++) {
      top = pushd_directory_list.back();
      pushd_directory_list.pop_back();
      pushd_directory_list.insert(pushd_directory_list.begin(), current);
      current = top;
    }
    if (no_change) return dirs_builtin(nullptr);
    return change_to_temp(top);
  }

  if (operand_list == nullptr) return EXECUTION_SUCCESS;
  // Read before cd changes it, and pushed only once cd has succeeded, so a failure leaves the
  // stack as it was.
  std::optional<std::string> wd = get_working_directory("pushd");
  if (!wd) return EXECUTION_FAILURE;
  if (!no_change) {
    int r = cd_to_string(operand);
    if (r != EXECUTION_SUCCESS) return EXECUTION_FAILURE;
    pushd_directory_list.push_back(*wd);
  } else {
    // With -n nothing moves, so the operand itself is saved, without a check that it exists.
    pushd_directory_list.push_back(operand);
  }
  dirs_builtin(nullptr);
  return sh_chkwrite(EXECUTION_SUCCESS);
}

int popd_builtin(word_list *list) {
  bool no_change = false;
  long which = 0;
  int sign = 1;
  // Kept as typed for the error message; without an argument popd acts as +0.
  std::string which_word = "+0";
  for (; list; list = list->next) {
    const std::string &w = list->word->word;
    if (w == "-n") {
      no_change = true;
    } else if (w == "--") {
      list = list->next;
      break;
    } else if (w.size() > 1 && (w[0] == '+' || w[0] == '-')) {
      std::int64_t n;
      if (!legal_number(w.substr(1), &n)) {
        sh_invalidnum(w.c_str());
        builtin_usage();
        return EX_USAGE;
      }
      which = static_cast<long>(n);
      sign = w[0] == '+' ? 1 : -1;
      which_word = w;
    } else if (!w.empty() && w[0] == '-') {
      sh_invalidopt(w.c_str());
      builtin_usage();
      return EX_USAGE;
    } else if (!w.empty()) {
      builtin_error("%s: invalid argument", w.c_str());
      builtin_usage();
      return EX_USAGE;
    }
  }

  int offset = directory_list_offset();
  if (which > offset || (offset == 0 && which == 0)) {
    pushd_error(offset, which_word);
    return EXECUTION_FAILURE;
  }
  // +0 and -N with N equal to the number of saved directories both name the current directory.
  // Removing it means moving to the top entry, which then leaves the list.
  if ((sign > 0 && which == 0) || (sign < 0 && which == offset)) {
    if (!no_change) {
      int r = cd_to_string(pushd_directory_list.back());
      // Returning before the pop keeps the entry when its directory cannot be entered.
      if (r != EXECUTION_SUCCESS) return r;
    }
    pushd_directory_list.pop_back();
  } else {
    // Removing any other entry only edits the list. With three saved, +1 erases index 2 and -0
    // erases index 0, and the working directory stays the same.
    int index = sign > 0 ? offset - static_cast<int>(which) : static_cast<int>(which);
    pushd_directory_list.erase(pushd_directory_list.begin() + index);
  }
  dirs_builtin(nullptr);
  return EXECUTION_SUCCESS;
}
