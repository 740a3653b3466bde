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
#include <string>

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
