// Command search through the command hash and the directories of PATH.
#include "exec/findcmd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/flags.h"
#include "core/general.h"
#include "core/shell.h"
#include "core/support/files.h"
#include "exec/hashcmd.h"
#include "exec/sig.h"
#include "expand/glob/glob.h"
#include "expand/glob/strmatch.h"
#include "expand/variables.h"

// Turns a command name into a file path. A lookup first consults the command hash, unless PATH is
// a temporary variable, the standard path is asked for or the name holds a slash. Failing that, it
// walks the path elements in order, joins the name to each and tests the file's status against the
// search flags. A match ends the walk, while a candidate that cannot be run is held in shared
// state and returned if nothing better turns up. That state and the dot flag below serve one
// search at a time, so searches must not be interleaved.
int dot_found_in_search = 0;
int check_hashed_filenames = 0;

namespace {

// The first matching file that exists but is not executable, kept as the
// answer when nothing executable is found.
std::optional<std::string> file_to_lose_on;

ignore_patterns execignore = [] {
  ignore_patterns p;
  p.varname = "EXECIGNORE";
  return p;
}();

// Matches of the latest user_command_matches search and the next to return.
strvec match_list;
std::size_t match_index = 0;

// FS_EXEC_PREFERRED alone matches nothing here: a name with a slash is accepted under FS_ANY, or
// under FS_EXEC_ONLY when it is executable. find_user_command therefore gives nullopt for such a
// name, whereas search_for_command returns it before reaching this point.
std::optional<std::string> find_absolute_program(const std::string &name, int flags) {
  int st = file_status(name);
  if ((st & FS_EXISTS) == 0) return std::nullopt;
  if ((flags & FS_ANY) || ((flags & FS_EXEC_ONLY) && (st & FS_EXECABLE))) return name;
  return std::nullopt;
}

// One PATH element; returns the candidate when it matches.
std::optional<std::string> find_in_path_element(const std::string &name, std::string element,
                                                int flags, const struct stat *dotinfo,
                                                int *rflagsp) {
  if (!posixly_correct && !element.empty() && element[0] == '~')
    element = vesk_tilde_expand(element, 0);
  // Once set, the flag holds for the rest of the search. Device and inode are compared because
  // several spellings, such as "." and "./", name the current directory. An element that does not
  // begin with a dot is not tested, even if it names the same directory.
  if (dot_found_in_search == 0 && !element.empty() && element[0] == '.') {
    struct stat st;
    if (dotinfo && stat(element.c_str(), &st) == 0 && st.st_dev == dotinfo->st_dev &&
        st.st_ino == dotinfo->st_ino)
      dot_found_in_search = 1;
  }
  std::string full = sh_makepath(element.c_str(), name, 0);
  int status = file_status(full);
  if (rflagsp) *rflagsp = status;

  if ((status & FS_EXISTS) == 0) return std::nullopt;
  if (flags & FS_ANY) return full;
  if ((flags & FS_READ) && (status & FS_READABLE)) return full;
  if ((status & FS_EXECABLE) && (flags & (FS_EXEC_ONLY | FS_EXEC_PREFERRED)) &&
      !((flags & FS_NODIRS) && (status & FS_DIRECTORY))) {
    file_to_lose_on.reset();
    return full;
  }
  // file_status withholds FS_EXECABLE from names that match EXECIGNORE, so the pattern is tested
  // again here; otherwise an ignored file would come back as the non-executable fallback.
  if ((flags & FS_EXEC_PREFERRED) && !file_to_lose_on && !exec_name_should_ignore(full))
    file_to_lose_on = full;
  if (flags & (FS_EXEC_ONLY | FS_EXEC_PREFERRED)) return std::nullopt;
  if ((flags & FS_NODIRS) && (status & FS_DIRECTORY)) return std::nullopt;
  if ((flags & FS_READ) && (status & FS_READABLE) == 0) return std::nullopt;
  return full;
}

// The next element of path_list from index; an empty element means ".".
std::optional<std::string> get_next_path_element(const std::string &path_list,
                                                 std::size_t &index) {
  auto elem = extract_colon_unit(path_list, index);
  if (!elem) return std::nullopt;
  if (elem->empty()) return std::string(".");
  return elem;
}

std::optional<std::string> find_user_command_internal(const std::string &name, int flags) {
  shell_variable *var = find_variable_tempenv("PATH");
  const std::string *path = var ? get_variable_value(var) : nullptr;
  if (path && !path->empty()) return find_user_command_in_path(name, *path, flags, nullptr);
  return name;
}

}  // namespace

int exec_name_should_ignore(const std::string &path) {
  // Re-parses EXECIGNORE only when its value changed since the last call.
  setup_ignore_patterns(&execignore);
  if (execignore.ignores.empty()) return 0;
  int flags = FNM_CASEFOLD | (extended_glob ? FNM_EXTMATCH : 0);
  for (const auto &item : execignore.ignores)
    if (strmatch(item.val, path, flags) != FNM_NOMATCH) return 1;
  return 0;
}

void setup_exec_ignore() { setup_ignore_patterns(&execignore); }

int file_status(const std::string &path) {
  struct stat finfo;
  if (sh_stat(path, &finfo) < 0) return 0;
  // A directory returns before the access tests, so it carries neither FS_EXECABLE nor
  // FS_READABLE. Callers that accept directories must test FS_DIRECTORY itself, as
  // executable_or_directory does.
  if (S_ISDIR(finfo.st_mode)) return FS_EXISTS | FS_DIRECTORY;
  int r = FS_EXISTS;
  if (!exec_name_should_ignore(path) && sh_eaccess(path, X_OK) == 0) r |= FS_EXECABLE;
  if (sh_eaccess(path, R_OK) == 0) r |= FS_READABLE;
  return r;
}

int executable_file(const std::string &path) {
  int s = file_status(path);
  if (s & FS_DIRECTORY) errno = EISDIR;
  return (s & FS_EXECABLE) && (s & FS_DIRECTORY) == 0;
}

int is_directory(const std::string &path) { return (file_status(path) & FS_DIRECTORY) != 0; }

int executable_or_directory(const std::string &path) {
  int s = file_status(path);
  return (s & FS_EXECABLE) || (s & FS_DIRECTORY);
}

std::optional<std::string> find_user_command_in_path(const std::string &name,
                                                     const std::string &path_list, int flags,
                                                     int *status_out) {
  dot_found_in_search = 0;
  if (status_out) *status_out = 0;
  if (absolute_program(name)) return find_absolute_program(name, flags);
  // With an empty path list the bare name comes back untested and the reported status stays 0.
  if (path_list.empty()) return name;

  file_to_lose_on.reset();
  struct stat dotinfo {};
  if (stat(".", &dotinfo) < 0) dotinfo = {};

  std::size_t index = 0;
  while (index < path_list.size()) {
    QUIT();
    auto element = get_next_path_element(path_list, index);
    if (!element) break;
    int st = 0;
    auto match = find_in_path_element(name, *element, flags, &dotinfo, &st);
    if (!match) continue;
    if (st & FS_DIRECTORY) continue;  // a directory of that name is skipped
    if (status_out) *status_out = st;
    file_to_lose_on.reset();
    return match;
  }
  // A directory can land in the fallback slot, since it lacks FS_EXECABLE like a file that cannot
  // be run. Under FS_NODIRS it must not become the answer.
  if ((flags & FS_NODIRS) && file_to_lose_on && is_directory(*file_to_lose_on))
    file_to_lose_on.reset();
  auto result = std::move(file_to_lose_on);
  file_to_lose_on.reset();
  return result;
}

std::optional<std::string> find_in_path(const std::string &name, const std::string &path_list,
                                        int flags) {
  return find_user_command_in_path(name, path_list, flags, nullptr);
}

std::optional<std::string> find_user_command(const std::string &name) {
  return find_user_command_internal(name, FS_EXEC_PREFERRED | FS_NODIRS);
}

std::optional<std::string> find_path_file(const std::string &name) {
  return find_user_command_internal(name, FS_READ);
}

std::optional<std::string> search_for_command(const std::string &name, int flags) {
  shell_variable *path = find_variable_tempenv("PATH");
  bool temp_path = path && tempvar_p(path);
  bool has_slash = absolute_program(name);

  if (!temp_path && (flags & CMDSRCH_STDPATH) == 0 && !has_slash) {
    bool quiet = flags & CMDSRCH_QUIET;
    if (auto hashed = phash_search(name, !quiet)) {
      // Outside posix mode and checkhash the hashed path is returned without looking at the file.
      // With either, the file must still exist and be executable; a stale entry is dropped so that
      // the PATH walk can replace it, except in a quiet lookup, which leaves the table alone.
      if (!(posixly_correct || check_hashed_filenames)) return hashed;
      int st = file_status(*hashed);
      if ((st & (FS_EXISTS | FS_EXECABLE)) == (FS_EXISTS | FS_EXECABLE)) return hashed;
      if (!quiet) phash_remove(name);
    }
  }
  if (has_slash) return name;

  std::string path_list;
  if (flags & CMDSRCH_STDPATH)
    path_list = conf_standard_path();
  else if (path) {
    const std::string *v = get_variable_value(path);
    if (v) path_list = *v;
  }

  int st = 0;
  int saved_dot = dot_found_in_search;
  std::optional<std::string> command =
      find_user_command_in_path(name, path_list, FS_EXEC_PREFERRED | FS_NODIRS, &st);
  if (flags & CMDSRCH_QUIET) {
    dot_found_in_search = saved_dot;
    return command;
  }

  // A standard-path result is not PATH's answer: hashing it would make later
  // plain lookups of the name ignore PATH.
  if (command && hashing_enabled && !temp_path && (flags & CMDSRCH_HASH) &&
      !(flags & CMDSRCH_STDPATH)) {
    // st is filled in for a match made during the walk. It stays 0 for the non-executable fallback
    // and for the bare name returned when the path list is empty, so the bare name is not hashed,
    // and the fallback is hashed only outside posix mode and checkhash.
    bool executable = (st & FS_EXECABLE) != 0;
    bool hash_it;
    if (*command == name)
      hash_it = executable;
    else if (posixly_correct || check_hashed_filenames)
      hash_it = executable;
    else
      hash_it = true;
    if (hash_it) phash_insert(name, *command, dot_found_in_search, 1);
  }
  return command;
}

std::optional<std::string> search_for_command_quietly(const std::string &name) {
  return search_for_command(name, CMDSRCH_HASH | CMDSRCH_QUIET);
}

std::optional<std::string> user_command_matches(const std::string &name, int flags, int state) {
  // State 0 runs the whole search and stores its matches; calls with another state step through
  // the stored list and do not look at name or flags. There is one list, so starting a second
  // search discards what was left of the first.
  if (state == 0) {
    match_list.clear();
    match_index = 0;
    if (absolute_program(name)) {
      if (auto m = find_absolute_program(name, flags)) match_list.push_back(*m);
    } else {
      const std::string *path = get_string_value("PATH");
      struct stat dotinfo {};
      if (stat(".", &dotinfo) < 0) dotinfo = {};
      dot_found_in_search = 0;
      if (path) {
        std::size_t index = 0;
        while (index < path->size()) {
          auto element = get_next_path_element(*path, index);
          if (!element) break;
          auto m = find_in_path_element(name, *element, flags, &dotinfo, nullptr);
          file_to_lose_on.reset();
          if (m) match_list.push_back(*m);
        }
      }
    }
  }
  if (match_index >= match_list.size()) return std::nullopt;
  return match_list[match_index++];
}
