// Command search: finds the file a command name stands for through the
// command hash and the directories of PATH, and the file tests other parts
// of the shell need.
#pragma once

#include <optional>
#include <string>

// file_status bits.
enum file_status_bits : int {
  FS_EXISTS = 0x1,
  FS_EXECABLE = 0x2,
  FS_DIRECTORY = 0x10,
  FS_READABLE = 0x40
};

// Search flags of find_user_command_in_path and find_in_path.
enum find_flags : int {
  FS_ANY = 0x1,             // any existing file will do
  FS_EXEC_PREFERRED = 0x4,  // executable preferred, non-executable fallback
  FS_EXEC_ONLY = 0x8,       // executable only
  FS_NODIRS = 0x20,         // no directories
  FS_READ = 0x40            // readable
};

// search_for_command flags.
enum cmdsrch_flags : int {
  CMDSRCH_HASH = 0x1,     // put the result in the hash table
  CMDSRCH_STDPATH = 0x2,  // search the standard path instead of PATH
  CMDSRCH_QUIET = 0x4     // the same answer, leaving the hash table (entries
                          // and hits) and dot_found_in_search as they are
};

// Set by the latest PATH search when a "." element was the current directory.
extern int dot_found_in_search;
// shopt checkhash.
extern int check_hashed_filenames;

// The full path of the program name stands for, or nullopt when nothing was
// found.  A found but non-executable file is returned so the caller reports
// it.  A name with "/" comes back unchanged.  A pending interrupt throws to
// the top level.
std::optional<std::string> search_for_command(const std::string &name, int flags);
// The answer search_for_command(name, CMDSRCH_HASH) would give, found without
// touching the hash table (no entry added or dropped, no hit counted) or
// dot_found_in_search: the lookup a forked child would make in its own copy
// of the table, made by the parent instead.
std::optional<std::string> search_for_command_quietly(const std::string &name);
// PATH search with FS_EXEC_PREFERRED | FS_NODIRS.
std::optional<std::string> find_user_command(const std::string &name);
// PATH search for a readable file (source).
std::optional<std::string> find_path_file(const std::string &name);
// Searches the colon-separated path_list.
std::optional<std::string> find_in_path(const std::string &name, const std::string &path_list,
                                        int flags);
// The search itself; status_out (may be null) receives the file_status of the
// match.
std::optional<std::string> find_user_command_in_path(const std::string &name,
                                                     const std::string &path_list, int flags,
                                                     int *status_out);
// state 0 starts a new search for every match in PATH; each call returns the
// next one, nullopt at the end (type -a).
std::optional<std::string> user_command_matches(const std::string &name, int flags, int state);

int file_status(const std::string &path);
// Executable and not a directory; errno is EISDIR for a directory.
int executable_file(const std::string &path);
int is_directory(const std::string &path);
int executable_or_directory(const std::string &path);
// Whether an EXECIGNORE pattern matches path.
int exec_name_should_ignore(const std::string &path);
// Re-reads EXECIGNORE (its variable handler calls this).
void setup_exec_ignore();
