// Command substitution ($(...), backquotes, $(< file)) and process
// substitution (<(...), >(...)) with the table of process-substitution
// descriptors the shell keeps open until the command using them ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"

struct pipeline_process;

extern pid_t last_command_subst_pid;     // child of the latest $(...)
extern pid_t current_command_subst_pid;
extern pipeline_process *last_procsub_child;  // latest process-substitution child
// Expanding words only: command substitution is refused (with -n the shell
// exits with 125).  No option of the shell sets it.
extern int wordexp_only;

// Runs text in a child and returns a new word holding its output, quoted
// expansion text with trailing newlines removed (empty text for no output);
// null when text is blank or the pipe or fork failed.  quoted:
// expansion_quote_flags; flags 0x8: an assignment's right-hand side.
word_desc *command_substitute(std::string_view text, int quoted, int flags);
// Reads fd to end of file; the quoted text without trailing newlines, or
// std::nullopt for no output.  *rflag (when given) is set to 0.
std::optional<std::string> read_comsub(int fd, int quoted, int flags, int *rflag);

// Starts text asynchronously and returns "/dev/fd/N" naming the shell's end
// of the pipe (child_reads 1 for >(...)), or std::nullopt on failure.
std::optional<std::string> process_substitute(std::string_view text, int child_reads);

// The fifo_list of process-substitution descriptors.  Entries, indexed by
// descriptor: 0 free, 1 being forked, a child's pid, -1 child exited.
void clear_fifo(int fd);
void clear_fifo_list();
void unlink_fifo(int fd);
void unlink_fifo_list();
void unlink_all_fifos();
// A snapshot of the table (empty when nothing is open); *n gets its length.
std::vector<int> copy_fifo_list(int *n);
// Closes what was opened since the snapshot saved (all when it is empty) and
// every entry at or beyond n.
void close_new_fifos(const std::vector<int> &saved, int n);
int num_fifos();
int fifos_pending();
// The descriptor whose entry holds pid, or -1.
int find_procsub_child(pid_t pid);
void set_procsub_status(int fd, pid_t pid, int status);
// Closes every entry whose child has exited.
void reap_procsubs();
