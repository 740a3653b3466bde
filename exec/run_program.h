// Running programs from the file system: the fork of a disk command, the
// child's set-up, execve and the explanation of its failure, files without
// "#!" run as scripts, and command_not_found_handle.
#pragma once

#include <string>

#include <sys/types.h>

#include "core/command.h"
#include "core/support/strvec.h"
#include "exec/execute_cmd.h"

// The argument count, vector and environment of a script a child runs after
// execve refused it (entry 0 is the shell's name).  Start-up reads them when
// it is re-entered through subshell_top_level_jump (core/shell.h).
extern int subshell_argc;
extern strvec subshell_argv;
extern strvec subshell_envp;

// Runs a simple command that is neither builtin nor function.  Returns 0 in
// the parent after forking, 1 after a refused restricted name (a no-fork
// caller exits instead).  With CMD_NO_FORK in cmdflags and no pipes the
// program replaces this process and the call never returns.
int execute_disk_command(word_list *words, redirection *redirects, std::string command_line,
                         int pipe_in, int pipe_out, int async, fd_bitmap *fds_to_close,
                         int cmdflags);

// A pipeline element (not asynchronous) that is one program named by
// literal words, with at most plain file redirections of descriptors 0-2,
// no function or builtin of that name, in a shell without job control,
// traps, xtrace or restriction: the program is started at once from the
// parent (make_exec_child), with what the early-forked child would have
// worked out before exec (the command search without the child's hash-table
// entry, `_' in the environment, the redirections).  Returns the pid with
// the process recorded as make_child records it, or 0 when the command is
// not such a one or could not be started that way: the caller forks as
// usual, and that child reports whatever went wrong.
pid_t start_pipeline_program(simple_command *simple, int cmdflags,
                             const std::string &command_line, int pipe_in, int pipe_out,
                             fd_bitmap *fds_to_close);

// execve(path, argv, envp).  Does not return when it succeeds or when the
// file is run as a script (throws subshell_top_level_jump); otherwise prints
// why and returns the status to exit with (126 or 127, 0 for an empty file).
int shell_execve(const std::string &path, const strvec &argv, const strvec &envp);
