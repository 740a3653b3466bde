// Buffered reading of the shell's input descriptor, and the stdio-stream
// reader used for unedited interactive input.
#include "core/bufstream.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/general.h"
#include "core/input.h"
#include "core/quoting_bytes.h"
#include "core/shell.h"
#include "core/support/zread.h"
#include "exec/sig.h"
#include "exec/trap.h"

// Reads the shell's input in blocks through a table of streams indexed by descriptor, and moves,
// shares or resynchronises that input as descriptors change. with_input_from_buffered_stream makes
// a stream and installs the getter and ungetter; these and the line readers look their stream up
// on each call through vesk_input.location.buffered_fd, so changing that number redirects them
// all. The table owns its streams, while duplicated streams share a buffer but keep their own
// positions. Unread bytes have to go back through sync_buffered_stream before another reader uses
// the same open file. The stdio reader at the end has a static buffer of its own.
int vesk_input_fd_changed = 0;

namespace {

constexpr std::size_t MAX_INPUT_BUFFER_SIZE = 8192;

// Streams by descriptor.
std::vector<std::unique_ptr<buffered_stream>> buffers;

// Makes index fd exist, with 19 spare entries after it: fd 25 on a shorter table gives 45 entries.
// Growing moves only the unique_ptrs, so buffered_stream pointers held elsewhere stay valid. fd
// must not be negative.
void allocate_buffers(int fd) {
  if (fd >= static_cast<int>(buffers.size())) buffers.resize(fd + 20);
}

std::unique_ptr<buffered_stream> make_buffered_stream(int fd, std::shared_ptr<std::vector<char>> buffer,
                                                      std::size_t bufsize) {
  auto bp = std::make_unique<buffered_stream>();
  bp->b_fd = fd;
  bp->b_buffer = std::move(buffer);
  bp->b_size = bufsize;
  bp->b_used = bp->b_inputp = 0;
  bp->b_flag = bufsize == 1 ? B_UNBUFF : 0;
  return bp;
}

std::unique_ptr<buffered_stream> copy_buffered_stream(const buffered_stream *bp) {
  if (!bp) return nullptr;
  // Copying the record copies the shared_ptr, so both streams use one buffer, while positions and
  // flags part ways from here. The caller still has to set b_fd.
  auto n = std::make_unique<buffered_stream>(*bp);
  n->b_nul_free = false;  // the buffer is shared from now on
  return n;
}

buffered_stream *current_stream() {
  int fd = vesk_input.location.buffered_fd;
  if (fd < 0 || fd >= static_cast<int>(buffers.size())) return nullptr;
  return buffers[fd].get();
}

// Fills the buffer; the first byte, or -1.
int b_fill_buffer(buffered_stream *bp) {
  CHECK_TERMSIG();
  ssize_t nr = zread(bp->b_fd, bp->b_buffer->data(), bp->b_size);
  if (nr <= 0) {
    // With both positions at zero the next read tries the descriptor again, and buffered_ungetchar
    // refuses to put a byte back.
    bp->b_used = bp->b_inputp = 0;
    (*bp->b_buffer)[0] = 0;
    bp->b_nul_free = false;
    bp->b_flag |= nr == 0 ? B_EOF : B_ERROR;
    return EOF;
  }
  bp->b_used = static_cast<std::size_t>(nr);
  // The first byte goes out as the return value, so reading resumes at index 1.
  bp->b_inputp = 1;
  // Whole lines are taken from a block without looking for NUL bytes line
  // by line (one look per block).
  bp->b_nul_free = bp->b_size > 1 && bp->b_buffer.use_count() == 1 &&
                   !std::memchr(bp->b_buffer->data(), 0, bp->b_used);
  return static_cast<unsigned char>((*bp->b_buffer)[0]);
}

}  // namespace

buffered_stream *fd_to_buffered_stream(int fd) {
  struct stat sb;
  if (fstat(fd, &sb) < 0) {
    close(fd);
    return nullptr;
  }
  // The lseek is only a probe for seekability. A block size of 4096 is used as it is, 65536 is cut
  // to 8192, and a pipe gets 1.
  std::size_t size;
  if (lseek(fd, 0, SEEK_CUR) < 0)
    size = 1;
  else
    size = std::min<std::size_t>(sb.st_blksize > 0 ? sb.st_blksize : 1, MAX_INPUT_BUFFER_SIZE);
  auto buffer = std::make_shared<std::vector<char>>(size);
  allocate_buffers(fd);
  // A stream already entered under this number is destroyed here, so older pointers to it become
  // invalid; the descriptor stays open.
  buffers[fd] = make_buffered_stream(fd, std::move(buffer), size);
  return buffers[fd].get();
}

buffered_stream *open_buffered_stream(const char *name) {
  int fd = open(name, O_RDONLY);
  return fd >= 0 ? fd_to_buffered_stream(fd) : nullptr;
}

void free_buffered_stream(buffered_stream *bp) {
  if (!bp) return;
  int n = bp->b_fd;
  // The pointers are compared because another stream may by now hold the entry for the same
  // descriptor, and that one must not be freed in place of bp.
  if (n >= 0 && n < static_cast<int>(buffers.size()) && buffers[n].get() == bp) {
    buffers[n].reset();
  } else {
    delete bp;  // a stream detached from the table (set_buffered_stream)
  }
}

int close_buffered_stream(buffered_stream *bp) {
  if (!bp) return 0;
  // Saved first, since bp no longer exists once free_buffered_stream returns.
  int fd = bp->b_fd;
  // A shared buffer stays with its other users (the shared_ptr keeps it).
  free_buffered_stream(bp);
  return close(fd);
}

int close_buffered_fd(int fd) {
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  if (fd >= static_cast<int>(buffers.size()) || !buffers[fd]) return close(fd);
  return close_buffered_stream(buffers[fd].get());
}

int drop_buffered_fd(int fd) {
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  if (fd < static_cast<int>(buffers.size()) && buffers[fd]) {
    // Left allocated on purpose (at most once in a process: a child drops the
    // script input it inherited); keeping a pointer to it anywhere would only
    // write one more page.
    buffered_stream *bp = buffers[fd].release();
#ifdef __SANITIZE_ADDRESS__
    __lsan_ignore_object(bp);
#else
    (void)bp;
#endif
  }
  return close(fd);
}

buffered_stream *set_buffered_stream(int fd, buffered_stream *bp) {
  if (fd < 0) return nullptr;
  allocate_buffers(fd);
  // Released rather than reset, because the old stream has to survive the swap and pass to the
  // caller.
  buffered_stream *ret = buffers[fd].release();
  buffers[fd].reset(bp);
  return ret;
}

int sync_buffered_stream(int fd) {
  if (fd < 0 || fd >= static_cast<int>(buffers.size()) || !buffers[fd]) return -1;
  buffered_stream *bp = buffers[fd].get();
  // With 4096 bytes held and 100 handed out, the file offset goes back by 3996, to the first byte
  // not yet consumed.
  if (bp->b_used > bp->b_inputp) {
    off_t chars_left = static_cast<off_t>(bp->b_used - bp->b_inputp);
    lseek(bp->b_fd, -chars_left, SEEK_CUR);
  }
  // Called before every fork: an empty buffer is left unwritten.
  if (bp->b_used || bp->b_inputp) bp->b_used = bp->b_inputp = 0;
  return 0;
}

int duplicate_buffered_stream(int fd1, int fd2) {
  if (fd1 == fd2) return 0;
  int m = std::max(fd1, fd2);
  if (m < 0) return fd2;
  allocate_buffers(m);
  const bool is_vesk_input = vesk_input.type == st_bstream && vesk_input.location.buffered_fd == fd2;
  if (fd2 >= 0 && buffers[fd2]) {
    // Dropping the record drops its reference to a shared buffer only.
    buffers[fd2].reset();
  }
  // fd2 gets its own record on fd1's buffer and starts at fd1's position. If fd1 has no stream,
  // fd2 gets a fresh one only when the shell is reading from it.
  if (fd1 >= 0 && buffers[fd1]) {
    buffers[fd2] = copy_buffered_stream(buffers[fd1].get());
    buffers[fd1]->b_nul_free = false;  // now shared
    buffers[fd2]->b_fd = fd2;
  } else if (is_vesk_input) {
    fd_to_buffered_stream(fd2);
  }
  if (buffers[fd2]) {
    if (is_vesk_input) buffers[fd2]->b_flag |= B_WASVESKINPUT;
    // The mark is inherited: copying the shell's input sets it, and so does copying a stream that
    // already has it.
    if (fd_is_vesk_input(fd1) || (fd1 >= 0 && buffers[fd1] && (buffers[fd1]->b_flag & B_SHAREDBUF)))
      buffers[fd2]->b_flag |= B_SHAREDBUF;
  }
  return fd2;
}

int buffered_getchar() {
  CHECK_TERMSIG();
  buffered_stream *bp = current_stream();
  if (!bp) return EOF;
  if (bp->b_used == 0 || bp->b_inputp == bp->b_used) return b_fill_buffer(bp);
  return static_cast<unsigned char>((*bp->b_buffer)[bp->b_inputp++]);
}

int buffered_getline(std::string &line) {
  CHECK_TERMSIG();
  buffered_stream *bp = current_stream();
  if (!bp) return EOF;
  // One pass per block, so a line longer than the buffer is gathered in pieces. Pieces appended
  // before an EOF stay in line.
  while (true) {
    if (bp->b_used == 0 || bp->b_inputp == bp->b_used) {
      int c = b_fill_buffer(bp);
      if (c == EOF) return EOF;
      bp->b_inputp = 0;  // take the first byte with the rest of the block
    }
    const char *base = bp->b_buffer->data();
    const char *start = base + bp->b_inputp;
    const char *end = base + bp->b_used;
    const char *nl = static_cast<const char *>(std::memchr(start, '\n', end - start));
    const char *stop = nl ? nl + 1 : end;  // the newline goes with the line
    if (bp->b_nul_free) {
      line.append(start, stop - start);
      bp->b_inputp = stop - base;
      if (nl) return '\n';
      continue;
    }
    // Copies the runs between NUL bytes: ab, NUL, cd, newline is stored as abcd and newline.
    for (const char *p = start; p < stop;) {
      const char *z = static_cast<const char *>(std::memchr(p, 0, stop - p));
      const char *e = z ? z : stop;
      line.append(p, e - p);
      p = z ? z + 1 : stop;  // NUL bytes are dropped
    }
    bp->b_inputp = stop - base;
    if (nl) return '\n';
  }
}

std::size_t buffered_take_line_run(std::string &line, bool quoting) {
  CHECK_TERMSIG();
  buffered_stream *bp = current_stream();
  // Zero can mean no usable buffer, nothing left in it, or a stop byte next in line. The call
  // never refills, so repeating it after a zero makes no progress.
  if (!bp || !bp->b_nul_free || bp->b_inputp >= bp->b_used) return 0;
  const char *base = bp->b_buffer->data();
  const char *start = base + bp->b_inputp;
  const char *end = base + bp->b_used;
  const char *nl = static_cast<const char *>(std::memchr(start, '\n', end - start));
  const char *stop = nl ? nl : end;
  if (quoting) {
    const char *p = start;
    while (p < stop && *p != '\\' && *p != CTLESC && *p != CTLNUL) p++;
    stop = p;
  }
  line.append(start, stop - start);
  bp->b_inputp = stop - base;
  return static_cast<std::size_t>(stop - start);
}

int buffered_ungetchar(int c) {
  buffered_stream *bp = current_stream();
  // Only positions already consumed in this block can be written back to; at index 0 there is no
  // room.
  if (!bp || c == EOF || bp->b_inputp == 0) return EOF;
  // A NUL put back would break the promise that lets the line readers skip their scan.
  if (c == 0) bp->b_nul_free = false;
  (*bp->b_buffer)[--bp->b_inputp] = static_cast<char>(c);
  return c;
}

void with_input_from_buffered_stream(int fd, const char *name) {
  input_location loc{};
  loc.buffered_fd = fd;
  buffered_stream *bp = fd >= 0 ? fd_to_buffered_stream(fd) : nullptr;
  // If no stream could be made, the source is still installed but reads as empty.
  init_yy_io(bp ? buffered_getchar : return_EOF, buffered_ungetchar, st_bstream, name, loc);
}

int fd_is_vesk_input(int fd) {
  if (vesk_input.type == st_bstream && vesk_input.location.buffered_fd == fd) return 1;
  // While another source is current, the script's descriptor still counts as the shell's input, so
  // redirections keep clear of it.
  if (!interactive_shell && default_buffered_input == fd) return 1;
  return 0;
}

int set_vesk_input_fd(int fd) {
  if (vesk_input.type == st_bstream)
    vesk_input.location.buffered_fd = fd;
  else if (!interactive_shell)
    default_buffered_input = fd;
  return 0;
}

int save_vesk_input(int fd, int new_fd) {
  // A duplicated descriptor shares the file offset, and the stream made for it below starts empty.
  // Without this step it would miss whatever the old stream had read ahead.
  if (fd >= 0 && fd < static_cast<int>(buffers.size()) && buffers[fd]) sync_buffered_stream(fd);
  int nfd = new_fd == -1 ? fcntl(fd, F_DUPFD, 10) : new_fd;
  if (nfd == -1) {
    // A descriptor that is not open fails without a message; only a failed duplication of a valid
    // one is reported.
    if (fcntl(fd, F_GETFD, 0) == 0)
      sys_error("cannot allocate new file descriptor for vesk input from fd %d", fd);
    return -1;
  }
  if (nfd < static_cast<int>(buffers.size()) && buffers[nfd]) {
    internal_error("save_vesk_input: buffer already exists for new fd %d", nfd);
    buffers[nfd].reset();
  }
  if (vesk_input.type == st_bstream) {
    vesk_input.location.buffered_fd = nfd;
    fd_to_buffered_stream(nfd);
    close_buffered_fd(fd);
  } else {
    vesk_input_fd_changed++;
  }
  if (default_buffered_input == fd) default_buffered_input = nfd;
  // Programs the shell runs must not inherit its input descriptor.
  sh_setclexec(nfd);
  return nfd;
}

int check_vesk_input(int fd) {
  if (fd_is_vesk_input(fd)) {
    // A higher descriptor can be moved away; descriptor 0 keeps its number and only returns its
    // unread bytes.
    if (fd > 0) return save_vesk_input(fd, -1) == -1 ? -1 : 0;
    if (fd == 0) return sync_buffered_stream(fd) == -1 ? -1 : 0;
  }
  return 0;
}

// ---------------------------------------------------------------- stdio streams

namespace {
char localbuf[1024];
// Unread bytes lie from local_index up to local_bufused; when the two are equal the next call
// reads again.
int local_index = 0, local_bufused = 0;
}  // namespace

int getc_with_restart(FILE *stream) {
  if (local_index == local_bufused || local_bufused == 0) {
    // A read interrupted by a signal comes back to the top, so interrupts and pending traps are
    // handled before each new attempt.
    while (true) {
      QUIT();
      run_pending_traps();
      ssize_t r = read(fileno(stream), localbuf, sizeof localbuf);
      if (r > 0) {
        local_bufused = static_cast<int>(r);
        break;
      }
      if (r == 0) {
        local_index = local_bufused = 0;
        return EOF;
      }
      // A descriptor left in non-blocking mode would look like failed input whenever no byte is
      // ready, so the mode is switched off and the read repeated.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (sh_unset_nodelay_mode(fileno(stream)) < 0) {
          sys_error("cannot reset nodelay mode for fd %d", fileno(stream));
          local_index = local_bufused = 0;
          return EOF;
        }
        continue;
      }
      if (errno != EINTR) {
        local_index = local_bufused = 0;
        return EOF;
      }
    }
    local_index = 0;
  }
  return static_cast<unsigned char>(localbuf[local_index++]);
}

int ungetc_with_restart(int c, FILE *) {
  if (local_index == 0 || c == EOF) return EOF;
  localbuf[--local_index] = static_cast<char>(c);
  return c;
}
