// The shell's readers and writer of descriptors.  Every builtin reader
// (read, mapfile, command substitution, source, the buffered script input)
// goes through these: an interrupted read first runs the shell's pending
// signal work, and the read builtin's time-out is honoured.
//
// The byte readers share one 4096-byte buffer that belongs to no descriptor:
// a caller that switches descriptors, or hands one to another reader, calls
// zreset or zsyncfd first.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Waits for fd under the read builtin's time-out (defined with that builtin):
// negative when the time ran out.
int read_builtin_timeout(int fd);
// Whether the read builtin's time-out has fired; with mark, records that it
// has (the line editor's own time-out ended the read).
int read_builtin_timeout_fired(int mark);

// At most len bytes; never fails with EINTR.
ssize_t zread(int fd, char *buf, std::size_t len);
// A plain read retried after EINTR, at most three attempts in all.
ssize_t zreadretry(int fd, char *buf, std::size_t len);
// Pending signal work, then one read; EINTR goes back to the caller.
ssize_t zreadintr(int fd, char *buf, std::size_t len);
// One byte through the shared buffer: 1, or the 0/-1 of a failed refill.
ssize_t zreadc(int fd, char *cp);
ssize_t zreadcintr(int fd, char *cp);
// As zreadc, refilling with at most len bytes.
ssize_t zreadn(int fd, char *cp, std::size_t len);
// Empties the shared buffer.
void zreset();
// Seeks fd back over the unread buffered bytes and empties the buffer.
void zsyncfd(int fd);
// One read from a pipe that holds the end of text and nothing else (no
// process can write to it any more, and no other process can read it): at
// most cap bytes and never past the first delim byte of what the pipe holds
// (FIONREAD tells how much of text is left), so that nothing a reader taking
// one byte at a time would leave in the pipe is taken.  A failed FIONREAD, or
// one that does not fit text, reads one byte.  EINTR is handled as zread
// does, or with intr given back as zreadintr does.
ssize_t zread_known_pipe(int fd, char *buf, std::size_t cap, std::string_view text, int delim, bool intr);
// Copies fd to ofd until end of file: 0, or -1 on an error.
int zcatfd(int fd, int ofd, const char *name);
// Reads all of fd into out; the byte count, or -1 (out emptied).
ssize_t zmapfd(int fd, std::string &out, const char *name);
// One record ending with delim (kept) into line: bytes stored minus one,
// -1 when nothing was read.
ssize_t zgetline(int fd, std::string &line, int delim, int unbuffered);
// Writes all of buf: len, -1 on an error, or the partial count after four
// writes that each wrote nothing.
ssize_t zwrite(int fd, const char *buf, std::size_t len);

// The unread bytes of the shared buffer, and taking n of them.
std::string_view zbuffered();
void zconsume(std::size_t n);

// ---------------------------------------------------------------- lazy offset
//
// A plain line-reading `read` of a regular file may leave that descriptor's
// file offset behind: its refills then read at the offset the descriptor
// would have (pread) and keep that position here instead of seeking back
// after every line.  Only a description that this shell opened itself with a
// redirection and that no other process has held since (no fork or exec since
// it was opened) qualifies, so nothing but this shell can look at the offset;
// every place in the shell that could look at it or change it (a fork or
// exec, a redirection that replaces or closes the descriptor, any other
// reader of a descriptor) first calls one of the sync functions below, which
// put the real offset in place.  The bytes read are always fresh: each refill
// reads the file.
//
// zlazy_fd: the descriptor with a pending offset, or -1.
extern int zlazy_fd;
// Descriptors 0..63 that hold a description only this shell holds, opened by
// a redirection (zfd_opened); zfresh_regular: those known to be regular files.
extern std::uint64_t zfresh_fds;
extern std::uint64_t zfresh_regular;

// Seeks the pending descriptor to its position and ends the pending state.
void zlazy_sync_now();
inline void zlazy_sync() {
  if (zlazy_fd >= 0) zlazy_sync_now();
}
// Counts forks, vforks and execs (zsync_for_fork), so that state about a
// descriptor known to be this shell's alone can tell whether another process
// may hold it since.
extern std::uint64_t zfork_epoch;
// Before a fork, vfork or exec: the offset goes in place and no description
// counts as this shell's alone any more.
inline void zsync_for_fork() {
  zlazy_sync();
  zfresh_fds = 0;
  zfork_epoch++;
}
// Before fd is replaced or closed.
inline void zfd_changing(int fd) {
  if (fd == zlazy_fd) zlazy_sync_now();
  if (fd >= 0 && fd < 64) {
    zfresh_fds &= ~(std::uint64_t{1} << fd);
    zfresh_regular &= ~(std::uint64_t{1} << fd);
  }
}
// fd was not open, or its description is gone already: forgets what was
// known about it without touching any offset.
inline void zfd_forget(int fd) {
  if (fd == zlazy_fd) zlazy_fd = -1;
  if (fd >= 0 && fd < 64) {
    zfresh_fds &= ~(std::uint64_t{1} << fd);
    zfresh_regular &= ~(std::uint64_t{1} << fd);
  }
}
// fd now holds a description a redirection just opened (open(2)) for reading.
void zfd_opened(int fd);
// Whether fd may start a pending offset (see zlazy_begin).
inline bool zfd_fresh(int fd) { return fd >= 0 && fd < 64 && (zfresh_fds >> fd) & 1; }
// Starts the pending state for a fresh fd whose real offset is pos; false
// (nothing changed) when fd is not a regular file.
bool zlazy_begin(int fd, off_t pos);
// End of one read from fd: gives the unread buffered bytes back (to the
// pending position, or with zsyncfd) and empties the buffer.
void zfinish(int fd);
