// Coprocesses and the `time` keyword.
#pragma once

#include <string>

#include "core/command.h"

struct fd_bitmap;

// The single coprocess record.
struct coproc {
  std::string name;      // the array variable's name; empty for none
  int pid = -1;
  int read_fd = -1;      // the shell reads the child's standard output here
  int write_fd = -1;     // and writes its standard input here
  int saved_read_fd = -1;
  int saved_write_fd = -1;
  int flags = 0;         // COPROC_RUNNING, COPROC_DEAD
  int exit_status = 0;
  int lock = 0;
};
enum : int { COPROC_RUNNING = 0x1, COPROC_DEAD = 0x2 };

extern coproc sh_coproc;

// Runs `coproc [NAME] command`; the status.
int execute_coproc(command_node *command, int pipe_in, int pipe_out, fd_bitmap *fds_to_close);
void coproc_init(coproc *cp);
coproc *coproc_alloc(const std::string &name, int pid);
void coproc_close(coproc *cp);
// Closes the coprocess pipes (children that must not keep them).
void coproc_closeall();
void coproc_setvars(coproc *cp);
void coproc_unsetvars(coproc *cp);
// From the reaper: marks the coprocess dead when pid is its pid.  Safe in a
// signal handler.
void coproc_pidchk(int pid, int status);
// Disposes of a dead coprocess (at a safe point).
void coproc_reap();
// Disposes of the coprocess whatever its state (at exit).
void coproc_flush();
// A redirection is about to close or reuse fd.
void coproc_fdchk(int fd);

// Runs a timed pipeline and reports its times in TIMEFORMAT's format.
int time_command(command_node *command, int pipe_in, int pipe_out, fd_bitmap *fds_to_close);
// Appends seconds and thousandths with precision decimals (and minutes).
int mkfmt(std::string &buf, int precision, int with_minutes, long seconds, int thousandths);
