// Command substitution and process substitution, with the table of
// process-substitution descriptors.
#include "expand/comsub.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "builtins/set.h"
#include "core/alias.h"
#include "core/dispose_cmd.h"
#include "builtins/shopt.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/input.h"
#include "core/make_cmd.h"
#include "core/parser.h"
#include "core/quoting_bytes.h"
#include "core/shell.h"
#include "core/support/zread.h"
#include "core/unwind_prot.h"
#include "exec/execute_cmd.h"
#include "exec/jobs.h"
#include "exec/redir.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/env.h"
#include "expand/quote.h"
#include "expand/specialvars.h"
#include "expand/subst.h"

// Runs command substitutions and process substitutions by forking a child that executes the text
// with one end of a pipe as its standard output or input. For command substitution the parent
// drains the pipe through read_comsub, which escapes special bytes and strips trailing newlines,
// and only then waits for the child. For process substitution the parent keeps its pipe end open,
// hands back a /dev/fd name for it, and records it in dev_fd_list. That table and its counter nfds
// are shared by the bookkeeping functions, which close descriptors no longer needed and match
// exited children to their slots.
int wordexp_only = 0;
pid_t last_command_subst_pid = -1;
pid_t current_command_subst_pid = -1;
pipeline_process *last_procsub_child = nullptr;

// ---------------------------------------------------------------- fifo_list

namespace {

std::vector<int> dev_fd_list;  // indexed by descriptor: 0, 1, a pid, or -1
// Counts the nonzero slots of dev_fd_list. Several loops stop once it reaches zero, so a slot that
// goes between zero and nonzero has to change the count with it.
int nfds = 0;

// Must run before dev_fd_list is indexed by a new descriptor. With an empty table and a limit of
// 1024, descriptor 63 gives 256 slots; a later descriptor 300 grows it to 302. New slots are 0,
// meaning unused, and old entries keep their values.
void ensure_fifo_slot(int fd) {
  if (fd < static_cast<int>(dev_fd_list.size())) return;
  int totfds = static_cast<int>(dev_fd_list.size());
  if (totfds == 0) {
    totfds = getdtablesize();
    if (totfds < 0 || totfds > 256) totfds = 256;
  }
  if (fd >= totfds) totfds = fd + 2;
  dev_fd_list.resize(static_cast<std::size_t>(totfds), 0);
}

}  // namespace

// Forgets the descriptor without closing it, for callers that have closed it already; unlink_fifo
// is the variant that also closes. An unused or out-of-range slot is left alone, so nfds is not
// lowered twice.
void clear_fifo(int fd) {
  if (fd >= 0 && fd < static_cast<int>(dev_fd_list.size()) && dev_fd_list[fd]) {
    dev_fd_list[fd] = 0;
    nfds--;
  }
}

// Closes nothing: the descriptors stay open and are merely no longer tracked.
void clear_fifo_list() {
  for (int &e : dev_fd_list) e = 0;
  nfds = 0;
}

void unlink_fifo(int fd) {
  if (fd >= 0 && fd < static_cast<int>(dev_fd_list.size()) && dev_fd_list[fd]) {
    close(fd);
    dev_fd_list[fd] = 0;
    nfds--;
  }
}

void unlink_fifo_list() {
  if (nfds == 0) return;
  // unlink_fifo lowers nfds on each close, so the walk down from the highest slot ends as soon as
  // the last tracked descriptor is gone.
  for (int i = static_cast<int>(dev_fd_list.size()) - 1; nfds > 0 && i >= 0; i--)
    if (dev_fd_list[i]) unlink_fifo(i);
  nfds = 0;
}

void unlink_all_fifos() { unlink_fifo_list(); }

// Takes a snapshot to be given to close_new_fifos later. With nothing tracked the result is empty
// and *n is 0, which close_new_fifos reads as "everything open now is new".
std::vector<int> copy_fifo_list(int *n) {
  if (nfds == 0 || dev_fd_list.empty()) {
    if (n) *n = 0;
    return {};
  }
  if (n) *n = static_cast<int>(dev_fd_list.size());
  return dev_fd_list;
}

void close_new_fifos(const std::vector<int> &saved, int n) {
  if (saved.empty()) {
    unlink_fifo_list();
    return;
  }
  // A descriptor is new when it is tracked now but its slot in the snapshot was 0 or did not
  // exist. Those tracked at both times stay open.
  for (int i = 0; i < n && i < static_cast<int>(dev_fd_list.size()); i++)
    if ((i >= static_cast<int>(saved.size()) || saved[i] == 0) && dev_fd_list[i]) unlink_fifo(i);
  // Slots from n up were added after the snapshot, so whatever they track is new; unlink_fifo
  // ignores the unused ones.
  for (int i = n; i < static_cast<int>(dev_fd_list.size()); i++) unlink_fifo(i);
}

int num_fifos() { return nfds; }

int fifos_pending() { return 0; }

// The returned index is the descriptor itself, since the table is indexed by descriptor; -1 means
// no slot holds this pid.
int find_procsub_child(pid_t pid) {
  if (nfds == 0) return -1;
  for (int i = 0; i < static_cast<int>(dev_fd_list.size()); i++)
    if (dev_fd_list[i] == pid) return i;
  return -1;
}

// The slot changes from the child's pid to -1, which keeps it nonzero and therefore still counted.
// The descriptor stays open until reap_procsubs or one of the other closing functions gets to it.
void set_procsub_status(int fd, pid_t, int) {
  if (fd >= 0 && fd < static_cast<int>(dev_fd_list.size())) dev_fd_list[fd] = -1;
}

void reap_procsubs() {
  for (int i = 0; nfds > 0 && i < static_cast<int>(dev_fd_list.size()); i++)
    if (dev_fd_list[i] == -1) unlink_fifo(i);
}

// ---------------------------------------------------------------- reading

namespace {

// For read_comsub: the bytes that go over unchanged unless everything is
// quoted, by [space is plain (IFS is not set to empty)][bytes from 0x80 are
// plain (single-byte locale)].  NUL, CTLESC and CTLNUL never are.
using plain_byte_table = std::array<bool, 256>;

// The comparison with CTLESC rules out NUL and CTLESC in one test, as they are byte values 0 and
// 1. It is constexpr, so the four tables below are built at compile time.
constexpr plain_byte_table make_plain_byte_table(bool space_plain, bool high_plain) {
  plain_byte_table t{};
  for (int u = 0; u < 256; u++)
    t[u] = u >= 0x80 ? high_plain
                     : u > static_cast<unsigned char>(CTLESC) &&
                           u != static_cast<unsigned char>(CTLNUL) && (u != ' ' || space_plain);
  return t;
}

// The first index is space_plain and the second high_plain, in the order read_comsub uses to pick
// a table.
constexpr plain_byte_table plain_byte_tables[2][2] = {
    {make_plain_byte_table(false, false), make_plain_byte_table(false, true)},
    {make_plain_byte_table(true, false), make_plain_byte_table(true, true)}};
static_assert(!plain_byte_tables[1][1][0] && !plain_byte_tables[1][1][1] &&
              !plain_byte_tables[1][1][0x7f] && plain_byte_tables[1][1][' '] &&
              !plain_byte_tables[0][1][' '] && !plain_byte_tables[1][0][0x80]);
// plain_run_length has 2 and 0x7f written into its arithmetic, so other values for these two bytes
// must stop the build.
static_assert(CTLESC == '\001' && CTLNUL == '\177');  // the word tests below

// The multiplication copies c into all eight bytes: 0x7f becomes 0x7f7f7f7f7f7f7f7f.
constexpr std::uint64_t every_byte(unsigned char c) { return 0x0101010101010101ULL * c; }
constexpr std::uint64_t high_bits = every_byte(0x80);

// Nonzero when a byte of x is zero.
constexpr std::uint64_t any_zero_byte(std::uint64_t x) {
  // Subtracting 1 from a zero byte borrows and sets its top bit, while ~x discards bytes whose top
  // bit was set before. The borrow can also flag a 0x01 byte just above a zero one, so the result
  // tells whether there is a zero byte, not reliably which one it is.
  return (x - every_byte(1)) & ~x & high_bits;
}

// The length of the run of plain bytes (by table t) at the start of p[0..n):
// eight bytes at a time while none of them can be anything else, then by the
// table.  The word test finds NUL and CTLESC (bytes below 2), CTLNUL, and
// space or bytes from 0x80 when those are not plain.
std::size_t plain_run_length(const char *p, std::size_t n, const plain_byte_table &t) {
  // A plain space is tested as a second CTLNUL; plain high bytes by no bits.
  const std::uint64_t space = every_byte(t[' '] ? 0x7f : ' ');
  // One entry, 0x80, stands for the whole upper half, because make_plain_byte_table gives all
  // bytes from 0x80 the same value.
  const std::uint64_t high = t[0x80] ? 0 : high_bits;
  std::size_t i = 0;
#if defined(__SSE2__)
  {
    // Sixteen bytes at a time: a byte at most 1, CTLNUL, the space test, and
    // the high bits when they count.
    const __m128i one = _mm_set1_epi8(1), ctlnul = _mm_set1_epi8(0x7f);
    const __m128i sp = _mm_set1_epi8(static_cast<char>(space & 0xff));
    const int high_mask = high ? 0xffff : 0;
    for (; i + 16 <= n; i += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
      // The unsigned minimum with 1 equals the byte itself just for 0 and 1, so bytes from 0x80
      // are not mistaken for small ones as they would be in a signed comparison.
      __m128i odd = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, one), x),
                                 _mm_or_si128(_mm_cmpeq_epi8(x, ctlnul), _mm_cmpeq_epi8(x, sp)));
      // A block with any odd byte is left to the narrower loops, which find how much of it is
      // still plain.
      if (_mm_movemask_epi8(odd) | (_mm_movemask_epi8(x) & high_mask)) break;
    }
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    // memcpy allows the load at any address; p + i need not be aligned for a 64-bit integer.
    std::memcpy(&x, p + i, 8);
    // The first term is the zero-byte test with 2 in place of 1, so it catches 0 and 1 together.
    // XOR with a repeated byte turns matches into zero bytes, which any_zero_byte then finds.
    std::uint64_t odd = ((x - every_byte(2)) & ~x & high_bits) |
                        any_zero_byte(x ^ every_byte(0x7f)) | any_zero_byte(x ^ space) |
                        (x & high);
    if (odd) break;
  }
  while (i < n && t[static_cast<unsigned char>(p[i])]) i++;
  return i;
}

// The same for the bytes that take a CTLESC each when everything is quoted:
// every byte but NUL and, in a multibyte locale, those from 0x80.
std::size_t quoted_plain_run_length(const char *p, std::size_t n, bool high_plain) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    std::uint64_t odd = any_zero_byte(x);
    if (!high_plain) odd |= x & high_bits;
    if (odd) break;
  }
  for (; i < n; i++) {
    unsigned char u = static_cast<unsigned char>(p[i]);
    if (u == 0 || (u >= 0x80 && !high_plain)) break;
  }
  return i;
}

}  // namespace

// Reads fd until zread returns zero or less, so an error ends the input just as end of file does.
// The caller still has to close fd. Returns nullopt when no bytes were kept, but an empty string
// when the output was nothing except newlines, since those are stripped after that test.
std::optional<std::string> read_comsub(int fd, int quoted, int flags, int *rflag) {
  if (rflag) *rflag = 0;
  if (fd < 0) return std::nullopt;
  // When CTLESC or CTLNUL is itself an IFS character, the unquoted path below leaves it without an
  // escape, except for CTLESC when flags has bit 0x8.
  bool skip_ctlesc = ifs_cmap[static_cast<unsigned char>(CTLESC)] != 0;
  bool skip_ctlnul = ifs_cmap[static_cast<unsigned char>(CTLNUL)] != 0;
  bool quote_all = quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT);
  std::string out;
  bool warned = false;
  // Bytes that never take a CTLESC, are not dropped and do not start a
  // multibyte character go over in runs; the rest one by one below.
  const plain_byte_table &plain_table =
      plain_byte_tables[!(ifs_is_set && ifs_is_null)][locale_mb_cur_max <= 1];
  const bool high_plain = locale_mb_cur_max <= 1;
  char buf[4096];
  for (;;) {
    ssize_t n = zread(fd, buf, sizeof buf);
    if (n <= 0) break;
    std::size_t len = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < len;) {
      std::size_t run = quote_all ? quoted_plain_run_length(buf + i, len - i, high_plain)
                                  : plain_run_length(buf + i, len - i, plain_table);
      // A run of zero means the byte at i needs individual treatment, so control falls through to
      // the single-byte code, which always moves i forward.
      if (run > 0 && !quote_all) {
        out.append(buf + i, run);
        i += run;
        continue;
      }
      if (run > 0) {
        // Quoted: each such byte gets its CTLESC.
        std::size_t j = i + run;
        std::size_t at = out.size();
        // Sized once for the whole run, two output bytes per input byte: a run of 3 adds 6. The
        // pointer is taken after the resize because resizing may move the buffer.
        out.resize(at + 2 * (j - i));
        char *p = out.data() + at;
        for (; i < j; i++) {
          *p++ = CTLESC;
          *p++ = buf[i];
        }
        continue;
      }
      char c = buf[i];
      // The result cannot carry NUL bytes; they are dropped, with one warning per call however
      // many there are.
      if (c == '\0') {
        if (!warned) {
          internal_warning("%s", "command substitution: ignored null byte in input");
          warned = true;
        }
        i++;
        continue;
      }
      // A valid multibyte character is copied whole with at most one CTLESC in front, so its bytes
      // are not escaped separately. If mbrtowc reports an invalid or incomplete sequence, the byte
      // is handled alone below.
      if (locale_mb_cur_max > 1 && (static_cast<unsigned char>(c) & 0x80)) {
        std::mbstate_t st{};
        wchar_t wc;
        std::size_t m = std::mbrtowc(&wc, buf + i, len - i, &st);
        if (m != static_cast<std::size_t>(-1) && m != static_cast<std::size_t>(-2) && m >= 2) {
          if (quote_all) out += CTLESC;
          out.append(buf + i, m);
          i += m;
          continue;
        }
      }
      // The plain-byte tables leave out CTLESC, CTLNUL and, with IFS set to empty, the space, so
      // that they arrive here for this decision.
      if (quote_all || ((flags & 0x8) && skip_ctlesc && c == CTLESC) ||
          (!skip_ctlesc && c == CTLESC) || (!skip_ctlnul && c == CTLNUL) ||
          (c == ' ' && ifs_is_set && ifs_is_null))
        out += CTLESC;
      out += c;
      i++;
    }
  }
  if (out.empty()) return std::nullopt;
  if (quote_all) {
    // With everything quoted, each newline is a CTLESC pair and has to go as a pair, or a stray
    // CTLESC would remain. For input "a\n\n" the six stored bytes shrink to the two for "a".
    while (out.size() >= 2 && out.back() == '\n' && out[out.size() - 2] == CTLESC)
      out.resize(out.size() - 2);
  } else {
    std::size_t e = out.size();
    while (e > 0 && out[e - 1] == '\n') e--;
    out.resize(e);
  }
  return out;
}

// ---------------------------------------------------------------- children

namespace {

// Saves last_made_pid and puts it back on every way out.
struct last_made_pid_guard {
  // Copied when the guard is constructed, so it must be declared before the make_child call whose
  // effect it undoes.
  pid_t saved = last_made_pid;
  ~last_made_pid_guard() { last_made_pid = saved; }
};

// The exit status of a substitution child running text.
int run_substitution_child(const std::string &text, const std::string &tag, int flags) {
  int result;
  try {
    subshell_level++;
    result = parse_and_execute(text, tag, flags);
  } catch (const top_level_jump &j) {
    // The exit and errexit jumps carry their status in last_command_exit_value; any other jump to
    // top level counts as failure, status 1.
    result = (j.code == jump_errexit || j.code == jump_exit || j.code == jump_exit_builtin)
                 ? last_command_exit_value
                 : 1;
  } catch (const return_catch_jump &) {
    result = return_catch_value;
  }
  // Stored before the exit trap runs so that the trap sees the status of the substitution. The
  // trap's own result then replaces it, also when the trap ends by a jump.
  last_command_exit_value = result;
  try {
    result = run_exit_trap();
  } catch (const top_level_jump &) {
    result = last_command_exit_value;
  }
  return result;
}

// Drops the CTLESC that the lexer put before literal CTLESC and CTLNUL.
std::string unescape_ctl(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); i++) {
    // Each pair is consumed as a unit: CTLESC CTLESC CTLESC CTLNUL becomes CTLESC CTLNUL. A CTLESC
    // before any other byte, or at the very end, is kept.
    if (text[i] == CTLESC && i + 1 < text.size() && (text[i + 1] == CTLESC || text[i + 1] == CTLNUL))
      i++;
    r += text[i];
  }
  return r;
}

bool is_blank_or_newline(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

word_desc *command_substitute(std::string_view text, int quoted, int flags) {
  std::size_t k = 0;
  while (k < text.size() && is_blank_or_newline(text[k])) k++;
  // Blank text runs nothing and leaves last_command_exit_value as it was. Callers must handle the
  // null result.
  if (k >= text.size()) return nullptr;

  // $(< file): read the file without a child.
  if (text[k] == '<' && k + 1 < text.size() && text[k + 1] != '<' && text[k + 1] != '>' &&
      text[k + 1] != '&') {
    std::string s(text);
    command_node *cmd = parse_string_to_command(s.c_str(), 0);
    if (cmd && can_optimize_cat_file(cmd)) {
      word_desc *w = alloc_word_desc();
      std::string name;
      int fd = open_redir_file(cmd->value.Simple->redirects ? cmd->value.Simple->redirects
                                                            : cmd->redirects,
                               &name);
      if (fd < 0) {
        last_command_exit_value = 1;
      } else {
        std::optional<std::string> t = read_comsub(fd, quoted, flags, nullptr);
        close(fd);
        if (t) w->word = std::move(*t);
        last_command_exit_value = 0;
      }
      last_command_subst_pid = getpid();
      dispose_command(cmd);
      return w;
    }
    dispose_command(cmd);
  }

  if (wordexp_only && read_but_dont_execute) {
    last_command_exit_value = 125;
    jump_to_top_level(jump_exit);
  }
  if (!subst_assign_varlist || !garglist) maybe_make_export_env();

  int pflags = (interactive && sourcenest == 0) ? SEVAL_RESETLINE : 0;
  last_made_pid_guard made_guard;

  int fildes[2];
  if (pipe(fildes) < 0) {
    sys_error("%s", "cannot make pipe for command substitution");
    return nullptr;
  }

  // Changed only for the fork; the parent restores it below, also when the fork fails, while the
  // child keeps the new value and uses it to set shell_pgrp.
  pid_t old_pipeline_pgrp = pipeline_pgrp;
  if (!(subshell_environment & (SUBSHELL_FORK | SUBSHELL_PIPE))) pipeline_pgrp = shell_pgrp;
  cleanup_the_pipeline();
  pid_t old_async_pid = last_asynchronous_pid;
  // Made before the fork: a child that builds it writes heap pages.
  static const std::string comsub_tag("command substitution");
  keep_shellopts_lookup();
  // Output still buffered at the fork would be copied into the child and could be written twice.
  flush_std_streams();
  pid_t pid = make_child(std::string(), FORK_NOTERM |
                                            ((subshell_environment & SUBSHELL_ASYNC) ? FORK_ASYNC : 0));
  last_asynchronous_pid = old_async_pid;

  if (pid == 0) {
    reset_signal_handlers_but_sigchld();
    // An interrupt noted before the fork is raised again in the child, now that its signal
    // handlers have been reset.
    if (interrupt_state) {
      kill(getpid(), SIGINT);
      interrupt_state = 0;
    }
    CHECK_TERMSIG();
    subshell_environment |= SUBSHELL_RESETTRAP;
    subshell_environment &= ~SUBSHELL_IGNTRAP;
  }
  set_sigchld_handler();
  stop_making_children();
  if (pid != 0) pipeline_pgrp = old_pipeline_pgrp;

  if (pid < 0) {
    sys_error("%s", "cannot make child for command substitution");
    close(fildes[0]);
    close(fildes[1]);
    return nullptr;
  }

  if (pid == 0) {
    interactive = 0;
    if (pipeline_pgrp > 0 && pipeline_pgrp != shell_pgrp) shell_pgrp = pipeline_pgrp;
    set_sigint_handler();
    free_pushed_string_input();
    if (dup2(fildes[1], 1) < 0) {
      sys_error("%s", "command_substitute: cannot duplicate pipe as fd 1");
      _exit(1);
    }
    // If pipe() itself returned descriptor 1, dup2 changed nothing and closing it here would lose
    // the child's output.
    if (fildes[1] > 2) close(fildes[1]);
    if (fildes[0] > 2) close(fildes[0]);
    subshell_environment |= SUBSHELL_COMSUB;
    change_flag('v', FLAG_OFF);
    if (!inherit_errexit) {
      builtin_ignoring_errexit = 0;
      change_flag('e', FLAG_OFF);
    }
    set_shellopts();
    if (expanding_redir) {
      flush_temporary_env();
      expanding_redir = 0;
    }
    std::string body = unescape_ctl(text);
    if (posixly_correct) expand_aliases = 0;
    startup_state = 2;
    parse_and_execute_level = 0;
    int status = run_substitution_child(body, comsub_tag, pflags | SEVAL_NOHIST);
    unlink_all_fifos();
    // _exit does not flush stdio buffers, so this has to come first or buffered output would never
    // reach the pipe.
    flush_std_streams();
    _exit(status & 0xff);
  }

  // Parent: read the output, then wait.
  close_pgrp_pipe();
  // While the parent holds a write end of its own, read_comsub would never see end of file.
  close(fildes[1]);
  begin_unwind_frame("read-comsub");
  int readfd = fildes[0];
  // Covers the case where reading throws: the handler below runs the frame, which closes the
  // descriptor. On the normal path it is closed directly and the frame discarded, so it is not
  // closed twice.
  add_unwind_protect([readfd]() { close(readfd); });
  sigset_t set, oset;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  // SIGINT stays blocked while the output is read; one that arrives meanwhile is delivered when
  // the old mask is restored.
  sigprocmask(SIG_BLOCK, &set, &oset);
  std::optional<std::string> istring;
  try {
    istring = read_comsub(readfd, quoted, flags, nullptr);
  } catch (...) {
    sigprocmask(SIG_SETMASK, &oset, nullptr);
    run_unwind_frame("read-comsub");
    throw;
  }
  close(readfd);
  discard_unwind_frame("read-comsub");
  sigprocmask(SIG_SETMASK, &oset, nullptr);

  current_command_subst_pid = pid;
  // Waiting comes after reading because a child that writes more than the pipe can hold would
  // block, and neither process would go on.
  last_command_exit_value = wait_for(pid, JWAIT_NOTERM);
  last_command_subst_pid = pid;
  // Status 130 can also come from a plain "exit 130", so the recorded wait status decides whether
  // SIGINT really killed the child. If so, the shell sends the signal to itself as well.
  if (last_command_exit_value == 128 + SIGINT) {
    pipeline_process *p = find_pipeline(pid, 0, nullptr);
    if (p && WIFSIGNALED(p->status) && WTERMSIG(p->status) == SIGINT) kill(getpid(), SIGINT);
  }

  word_desc *w = alloc_word_desc();
  if (istring) w->word = std::move(*istring);
  return w;
}

std::optional<std::string> process_substitute(std::string_view text, int child_reads) {
  if (text.empty() || wordexp_only) return std::nullopt;
  int fildes[2];
  if (pipe(fildes) < 0) {
    sys_error("%s", "cannot make pipe for process substitution");
    return std::nullopt;
  }
  // When the child reads, the parent keeps the write end, and the other way round.
  int parent_pipe_fd = child_reads ? fildes[1] : fildes[0];
  int child_pipe_fd = child_reads ? fildes[0] : fildes[1];
  // The path is built after this move because the descriptor number may change here.
  parent_pipe_fd = move_to_high_fd(parent_pipe_fd, 1, 64);
  std::string pathname = "/dev/fd/" + std::to_string(parent_pipe_fd);
  ensure_fifo_slot(parent_pipe_fd);
  if (dev_fd_list[parent_pipe_fd] == 0) nfds++;
  // A placeholder, since the pid is not known before the fork; the parent replaces it with the
  // child's pid.
  dev_fd_list[parent_pipe_fd] = 1;

  last_made_pid_guard made_guard;
  pid_t old_pipeline_pgrp = pipeline_pgrp;
  if (pipeline_pgrp == 0 || !(subshell_environment & (SUBSHELL_PIPE | SUBSHELL_FORK | SUBSHELL_ASYNC)))
    pipeline_pgrp = shell_pgrp;
  save_pipeline(1);
  static const std::string procsub_tag("process substitution");
  flush_std_streams();
  pid_t pid = make_child(std::string(text), FORK_ASYNC);
  if (pid == 0) {
    interactive = 0;
    reset_terminating_signals();
    free_pushed_string_input();
    restore_original_signals_but_sigchld();
    subshell_environment &= ~SUBSHELL_IGNTRAP;
    CHECK_TERMSIG();
    setup_async_signals();
    subshell_environment |= SUBSHELL_COMSUB | SUBSHELL_PROCSUB | SUBSHELL_ASYNC;
    change_flag('v', FLAG_OFF);
    if (expanding_redir) flush_temporary_env();
  }
  set_sigchld_handler();
  stop_making_children();
  pipeline_pgrp = old_pipeline_pgrp;

  if (pid < 0) {
    sys_error("%s", "cannot make child for process substitution");
    close(parent_pipe_fd);
    close(child_pipe_fd);
    // The descriptor was closed just above, so the slot is only cleared; unlink_fifo would close
    // the number a second time.
    clear_fifo(parent_pipe_fd);
    restore_pipeline(1);
    return std::nullopt;
  }

  if (pid > 0) {
    pipeline_process *p = restore_pipeline(0);
    if (p) {
      // The ring holds the one child just made; cut it loose.
      pipeline_process *q = p;
      while (q->next && q->next != p) q = q->next;
      // q is now the entry before p in the ring. If p is not alone, it is unlinked and the rest
      // discarded; either way p ends up with a null next before it goes to procsub_add.
      if (q != p) {
        q->next = p->next;
        p->next = nullptr;
        discard_pipeline(q);
      } else {
        p->next = nullptr;
      }
      procsub_add(p);
      last_procsub_child = p;
    }
    dev_fd_list[parent_pipe_fd] = pid;
    close_pgrp_pipe();
    // Only the child may hold this end: a parent's copy of the write end would keep a reader of
    // the path from ever seeing end of file.
    close(child_pipe_fd);
    return pathname;
  }

  // The child.
  set_sigint_handler();
  set_job_control(0);
  procsub_clear();
  if (pipeline_pgrp != shell_pgrp) pipeline_pgrp = getpid();
  int target = child_reads ? 0 : 1;
  if (dup2(child_pipe_fd, target) < 0) {
    sys_error("cannot duplicate named pipe %s as fd %d", pathname.c_str(), target);
    _exit(127);
  }
  // dup2 onto the same number leaves that descriptor in place, so closing it then would take away
  // the child's input or output.
  if (child_pipe_fd != target) close(child_pipe_fd);
  if (current_fds_to_close) {
    close_fd_bitmap(current_fds_to_close);
    current_fds_to_close = nullptr;
  }
  // The child inherited the parent's end too. When the child reads, keeping this write end open
  // would stop it from ever reaching end of file.
  close(parent_pipe_fd);
  clear_fifo(parent_pipe_fd);
  expanding_redir = 0;
  std::string body = unescape_ctl(text);
  startup_state = 2;
  parse_and_execute_level = 0;
  int status = run_substitution_child(body, procsub_tag, SEVAL_NONINT | SEVAL_NOHIST);
  flush_std_streams();
  _exit(status & 0xff);
}
