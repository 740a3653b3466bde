// Buffered reading of a file descriptor: the shell's own input when it reads
// a script or a non-terminal standard input.  A seekable descriptor is read in
// blocks (its block size, at most 8192 bytes) and unread bytes can be given
// back to the file; any other descriptor is read one byte at a time, so that
// the commands the shell runs find their input where the shell stopped.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

enum buffered_stream_flags : int {
  B_EOF = 0x1,
  B_ERROR = 0x2,
  B_UNBUFF = 0x4,
  B_WASVESKINPUT = 0x8,
  B_SHAREDBUF = 0x20
};

struct buffered_stream {
  int b_fd = -1;
  std::shared_ptr<std::vector<char>> b_buffer;  // shared after duplication
  std::size_t b_size = 0;   // bytes the buffer may hold
  std::size_t b_used = 0;   // bytes currently in it
  int b_flag = 0;
  std::size_t b_inputp = 0; // next byte to hand out
  // Set: this stream filled the buffer while it had it to itself, with
  // no NUL byte among the b_used bytes, and nothing wrote a NUL into it
  // since (a stream that starts sharing its buffer drops this).
  bool b_nul_free = false;
};

// The script's input descriptor (-1 when none).
extern int default_buffered_input;
// Raised when that descriptor moved while another input source was current.
extern int vesk_input_fd_changed;

// A new stream for fd, entered in the table (owned by the table).  Null when
// fstat fails (fd is then closed).
buffered_stream *fd_to_buffered_stream(int fd);
// Opens name read-only and makes a stream; null on failure.
buffered_stream *open_buffered_stream(const char *name);
// Makes fd the shell's input source (buffered_getchar / buffered_ungetchar).
void with_input_from_buffered_stream(int fd, const char *name);
// Next byte of the current source's descriptor, -1 at end or on error.
int buffered_getchar();
// Appends the current source's bytes up to and including the next newline
// to line (NUL bytes dropped); returns '\n' (the newline was stored), or -1
// when input ended first.
int buffered_getline(std::string &line);
// Appends to line the current source's buffered bytes before the next
// newline, or before the next backslash, CTLESC or CTLNUL when quoting is
// set, and consumes them; the byte that stopped the run stays unread.  Takes
// only what the buffer already holds, and only from a buffer without NUL
// bytes (else nothing).  Returns the number of bytes taken.
std::size_t buffered_take_line_run(std::string &line, bool quoting);
// Puts c back; returns c, or -1 when it cannot.
int buffered_ungetchar(int c);
// Frees the stream and empties its table entry.
void free_buffered_stream(buffered_stream *bp);
// Frees the stream and closes its descriptor; close's result (0 for null).
int close_buffered_stream(buffered_stream *bp);
// Closes fd and its stream; -1 with EBADF for a negative fd.
int close_buffered_fd(int fd);
// Closes fd and empties its table entry like close_buffered_fd, but leaves
// the stream record and its buffer allocated instead of freeing them: a
// forked child that soon exits or runs a program would only write the
// allocator's pages for nothing, each one a copy-on-write fault.  For the
// shell's own script input only (once in a process).  close's result; -1
// with EBADF for a negative fd.
int drop_buffered_fd(int fd);
// Puts bp (or null) in fd's table entry; returns the previous entry, which
// the caller now owns.
buffered_stream *set_buffered_stream(int fd, buffered_stream *bp);
// Gives unread bytes back to the file and empties the buffer; -1 when fd has
// no stream.
int sync_buffered_stream(int fd);
// The stream of fd1 also serves fd2 (a redirection copied fd1 onto fd2);
// returns fd2 (0 when equal).
int duplicate_buffered_stream(int fd1, int fd2);
// 1 when fd is the shell's input descriptor.
int fd_is_vesk_input(int fd);
// The shell's input descriptor becomes fd.  Returns 0.
int set_vesk_input_fd(int fd);
// Moves the shell's input from fd to new_fd (a new descriptor >= 10 when
// new_fd is -1); returns the new descriptor or -1 after reporting.
int save_vesk_input(int fd, int new_fd);
// Called before a redirection writes onto fd: moves the shell's input out of
// the way (or syncs it for fd 0).  -1 on failure, else 0.
int check_vesk_input(int fd);
// The stdio-stream source's getter and ungetter: reads restart after signals.
int getc_with_restart(FILE *stream);
int ungetc_with_restart(int c, FILE *stream);
