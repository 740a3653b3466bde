// Performing redirection lists: files, here-documents and here-strings,
// duplicating, moving and closing descriptors, {var} descriptors, and the
// undo records that restore the descriptors afterwards.
#include "exec/redir.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <stdio_ext.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/bufstream.h"
#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/locale.h"
#include "core/make_cmd.h"
#include "core/print_cmd.h"
#include "core/shell.h"
#include "core/support/files.h"
#include "core/support/zread.h"
#include "builtins/shopt.h"
#include "exec/coproc.h"
#include "exec/execute_cmd.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/arrayfunc.h"
#include "expand/quote.h"
#include "expand/specialvars.h"
#include "expand/subst.h"
#include "expand/variables.h"

// Head of a newest-first chain. Each change to a descriptor pushes its undo record in front, so
// performing the chain from the head reverses the changes in the opposite order to the one they
// were made in.
redirection *redirection_undo_list = nullptr;
// Also newest first. It receives the closes of the saving copies, plus the restorers that
// record_undo adds for high close-on-exec descriptors.
redirection *exec_redirection_undo_list = nullptr;
int expanding_redir = 0;
// The errno of the step that failed, kept because the closes and unlinks that follow may change
// errno. redirection_error needs it, as HEREDOC_REDIRECT itself carries no system error.
int heredoc_errno = 0;
// When nonzero, an undoable {var} redirection also records a close of its new descriptor. When
// zero no undo record is made, and the descriptor outlives the command.
int varassign_redir_autoclose = 0;

namespace {

// The redirector the last record connected to a here-document pipe, until
// the next record is performed or read takes it; -1 when there is none.
int heredoc_pipe_redirector = -1;
// What that pipe was given (all of it: the shell closed its writing end),
// and zfork_epoch when it was connected.
std::string heredoc_pipe_text;
std::uint64_t heredoc_pipe_epoch = 0;
// Set by here_document_to_fd: the descriptor it returned is a pipe.
bool heredoc_used_pipe = false;

// Network pseudo-files the shell opens itself.
enum : int { NET_TCP = 5, NET_UDP = 6 };

// Needs a second slash after the prefix. In "/dev/tcp/host/80" the prefix takes 9 characters and
// the next slash is at index 13, so the result is NET_TCP; "/dev/tcp/host" has none and gives -1,
// an ordinary file name.
int special_filename_code(const std::string &name) {
  // "/dev/tcp/*/*" and "/dev/udp/*/*": a host part and a port part.
  for (auto [prefix, code] : {std::pair{"/dev/tcp/", NET_TCP}, std::pair{"/dev/udp/", NET_UDP}}) {
    std::size_t n = std::strlen(prefix);
    if (name.compare(0, n, prefix) == 0 && name.find('/', n) != std::string::npos) return code;
  }
  return -1;
}

// The instructions a restricted shell refuses. r_input_output belongs here because it opens for
// writing too; a >&word naming a file is caught when it is performed again as r_err_and_out.
bool is_output_instruction(int ri) {
  return ri == r_output_direction || ri == r_appending_to || ri == r_err_and_out ||
         ri == r_input_output || ri == r_output_force || ri == r_append_err_and_out;
}

// What sv_ifs does, without the rebuild when the splitting state already is
// what it would build: the same variable and value, and a first character
// whose length the locale cannot change (none, or ASCII in a UTF-8 or
// single-byte locale).
void recompute_ifs() {
  // An unset IFS counts as space, tab and newline, while a set but empty one counts as null. The
  // two cases must stay apart, so the test below compares the set and null flags as well as the
  // value.
  shell_variable *v = find_variable("IFS");
  const std::string *value = v ? get_variable_value(v) : nullptr;
  std::string_view want = value ? std::string_view(*value) : std::string_view(" \t\n");
  bool set = v != nullptr;
  if (v == ifs_var && set == (ifs_is_set != 0) && (set && want.empty()) == (ifs_is_null != 0) &&
      want == ifs_value && ifs_firstc_len == 1 && ifs_firstc[1] == '\0' &&
      (want.empty() ? ifs_firstc[0] == '\0'
                    : ifs_firstc[0] == want[0] && static_cast<unsigned char>(want[0]) < 0x80 &&
                          (locale_utf8locale || locale_mb_cur_max == 1)))
    return;
  setifs(v);
}

// Recomputes the IFS cache around the expansion of a redirection word, so a
// prefix assignment to IFS does not apply to it.
struct redir_expansion_scope {
  // The flag goes up before IFS is looked up, so that lookup already runs in redirection mode.
  redir_expansion_scope() {
    expanding_redir = 1;
    recompute_ifs();
  }
  // Runs on a throw too, so a failed expansion cannot leave the splitting state behind. The flag
  // is cleared before IFS is looked up again, and executing_builtin is 1 only for that lookup.
  ~redir_expansion_scope() {
    expanding_redir = 0;
    int old = executing_builtin;
    executing_builtin = 1;
    recompute_ifs();
    executing_builtin = old;
  }
  // A copy would run the destructor twice and end redirection mode while the first scope was still
  // expanding.
  redir_expansion_scope(const redir_expansion_scope &) = delete;
  redir_expansion_scope &operator=(const redir_expansion_scope &) = delete;
};

// Makes a redirection record with explicit fields (undo records).
redirection *make_undo_record(int source, int instruction, int dest, int undo_flags) {
  // Both operands are plain descriptor numbers: source is the descriptor the record acts on, dest
  // the one it copies from. Closing records pass 0 for dest, which r_close_this does not use.
  redirect_operand s, d;
  s.dest = source;
  d.dest = dest;
  redirection *r = make_redirection(s, instruction, d, 0);
  r->flags = undo_flags;
  return r;
}

// F_DUPFD gives the lowest free descriptor not below base and leaves close-on-exec clear, so a
// {var} descriptor made this way is inherited by commands.
int dup_fd_base(int fd, int base) { return fcntl(fd, F_DUPFD, base); }

// A saving copy is always close-on-exec, so it is made so in the same call.
int dup_fd_base_cloexec(int fd, int base) { return fcntl(fd, F_DUPFD_CLOEXEC, base); }

bool fd_cloexec(int fd) { return (fcntl(fd, F_GETFD, 0) & FD_CLOEXEC) != 0; }

void set_cloexec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }
void clear_cloexec(int fd) { fcntl(fd, F_SETFD, 0); }

// Flushes stdio's view of the redirector before the descriptor changes.
void flush_std_streams(int redirector) {
  // Acts only while the stream still sits on that number. The purge drops whatever fflush could
  // not write, so old output cannot surface later in the new target.
  if (redirector == 1 && fileno(stdout) == 1) {
    fflush(stdout);
    __fpurge(stdout);
  } else if (redirector == 2 && fileno(stderr) == 2) {
    fflush(stderr);
    __fpurge(stderr);
  }
}

}  // namespace

// ---------------------------------------------------------------- messages

void redirection_error(redirection *temp, int error, const std::string &filename) {
  std::string subject;
  bool have = false;
  int redirector = temp->redirector.dest;
  int ri = temp->instruction;

  // The tests run from the most specific subject to the most general, and the first match wins. If
  // none applies, the name is taken from the redirectee further down.
  if ((temp->rflags & REDIR_VARASSIGN) && error < 0 && temp->redirector.filename) {
    subject = temp->redirector.filename->word;
    have = true;
  } else if (!(temp->rflags & REDIR_VARASSIGN) && redirector < 0) {
    subject = "file descriptor out of range";
    have = true;
  } else if (error == NOCLOBBER_REDIRECT && !filename.empty()) {
    subject = filename;
    have = true;
  } else if (redirector >= 0 && error == EBADF) {
    // The record still holds its original instruction, because do_redirection_internal converts
    // word forms only in its locals. With x=7 and 7 closed, >&$x is reported under the word $x,
    // but 2>&$x under the number 2.
    switch (ri) {
      case r_duplicating_input:
      case r_duplicating_output:
      case r_move_input:
      case r_move_output:
        subject = std::to_string(temp->redirectee.dest);
        break;
      case r_duplicating_input_word:
        if (redirector == 0 && temp->redirectee.filename) subject = temp->redirectee.filename->word;
        else subject = std::to_string(redirector);
        break;
      case r_duplicating_output_word:
        if (redirector == 1 && temp->redirectee.filename) subject = temp->redirectee.filename->word;
        else subject = std::to_string(redirector);
        break;
      default:
        subject = std::to_string(redirector);
        break;
    }
    have = true;
  } else if (!filename.empty()) {
    subject = filename;
    have = true;
  }

  if (!have) {
    // Picks the instructions whose redirectee is a word rather than a number. The range tests
    // depend on the order of the enumerators, so inserting or moving one can change which member
    // of the operand is read here.
    bool word_target = ri <= r_appending_to || (ri >= r_err_and_out && ri <= r_duplicating_output_word) ||
                       ri >= r_move_input_word;
    if (word_target && temp->redirectee.filename) {
      word_desc *w = temp->redirectee.filename;
      int oflags = w->flags;
      // The word is expanded again only to name it: no substitution may
      // run a second time for that.
      w->flags |= W_NOCOMSUB | W_NOPROCSUB;
      if (posixly_correct && interactive_shell == 0) w->flags |= W_NOGLOB;
      std::optional<std::string> e;
      try {
        e = redirection_expand(w);
      } catch (...) {
        w->flags = oflags;
        throw;
      }
      w->flags = oflags;
      // Falls back to the unexpanded word when expansion does not give exactly one. With x="a b",
      // the message for > $x therefore names $x itself.
      subject = e ? *e : w->word;
    } else if (temp->redirectee.dest < 0) {
      subject = "file descriptor out of range";
    } else {
      subject = std::to_string(temp->redirectee.dest);
    }
  }

  switch (error) {
    case AMBIGUOUS_REDIRECT:
      internal_error("%s: ambiguous redirect", subject.c_str());
      break;
    case NOCLOBBER_REDIRECT:
      internal_error("%s: cannot overwrite existing file", subject.c_str());
      break;
    case RESTRICTED_REDIRECT:
      internal_error("%s: restricted: cannot redirect output", subject.c_str());
      break;
    case HEREDOC_REDIRECT:
      internal_error("cannot create temp file for here-document: %s", std::strerror(heredoc_errno));
      break;
    case BADVAR_REDIRECT:
      internal_error("%s: cannot assign fd to variable", subject.c_str());
      break;
    default:
      internal_error("%s: %s", subject.c_str(), std::strerror(error));
      break;
  }
}

// ---------------------------------------------------------------- the list

int do_redirections(redirection *list, int flags) {
  // Records left from an earlier list are dropped first, so that the undo chains describe this
  // list alone.
  if (flags & RX_UNDOABLE) {
    if (redirection_undo_list) {
      dispose_redirects(redirection_undo_list);
      redirection_undo_list = nullptr;
    }
    if (exec_redirection_undo_list) dispose_exec_redirects();
  }
  // Order matters, as each record sees the descriptors its predecessors left: >f 2>&1 sends both
  // outputs to f, 2>&1 >f only the first. The first failure ends the loop. Changes already made
  // stay in place, and their undo records remain in redirection_undo_list.
  for (redirection *temp = list; temp; temp = temp->next) {
    std::string fn;
    int error = do_redirection_internal(temp, flags, &fn);
    if (error) {
      redirection_error(temp, error, fn);
      return error;
    }
  }
  return 0;
}

// Gives the single word that the target expands to, or nullopt when there are none or several. It
// works on a copy, so W_NOSPLIT is not added to the command's own word, and in posix mode a value
// with spaces stays one word.
std::optional<std::string> redirection_expand(word_desc *word) {
  word_desc *w = make_bare_word(word->word);
  w->flags = word->flags;
  if (posixly_correct) w->flags |= W_NOSPLIT;
  word_list *tlist1 = make_word_list(w, nullptr);
  word_list *tlist2 = nullptr;
  {
    redir_expansion_scope scope;
    try {
      tlist2 = expand_words_no_vars(tlist1);
    } catch (...) {
      // The input list is released here on a throw and after the scope otherwise, so no path leaks
      // the copied word.
      dispose_words(tlist1);
      throw;
    }
  }
  dispose_words(tlist1);
  if (!tlist2 || tlist2->next) {
    dispose_words(tlist2);
    return std::nullopt;
  }
  std::optional<std::string> result = string_list(tlist2);
  dispose_words(tlist2);
  return result ? result : std::optional<std::string>(std::string());
}

// ---------------------------------------------------------------- helpers

int heredoc_write(int fd, const std::string &text) {
  // A short write leaves errno alone, so it is cleared first and a remaining 0 is turned into
  // ENOSPC. If a nonblocking pipe takes 16384 of 60000 bytes the result is ENOSPC; if it takes
  // none, EAGAIN.
  errno = 0;
  ssize_t nw = write(fd, text.data(), text.size());
  if (nw < 0 || static_cast<std::size_t>(nw) != text.size()) {
    if (errno == 0) errno = ENOSPC;
    return errno;
  }
  return 0;
}

// The document's text: expanded unless the delimiter was quoted.
static std::string heredoc_text(redirection *redirect) {
  // A here-string is expanded and gets a newline, so <<<abc yields "abc" plus a newline. A
  // here-document with a quoted delimiter is returned untouched.
  word_desc *w = redirect->redirectee.filename;
  if (redirect->instruction == r_reading_string) {
    std::string doc;
    {
      redir_expansion_scope scope;
      doc = expand_assignment_string_to_string(w->word, 0);
    }
    doc += '\n';
    return doc;
  }
  if (w->flags & W_QUOTED) return w->word;
  redir_expansion_scope scope;
  return expand_string_to_string(w->word, 0x2);
}

// A descriptor from which the document can be read, or -1 with heredoc_errno.
static int here_document_to_fd(const std::string &document) {
  // There are three routes: /dev/null for an empty document, a pipe for a short one, a temporary
  // file for the rest. The flag is reset first so that it is true only after the pipe route.
  heredoc_used_pipe = false;
  if (document.empty()) return open("/dev/null", O_RDONLY);

  if (shell_compatibility_level > 50 && document.size() <= static_cast<std::size_t>(HEREDOC_PIPESIZE)) {
    int herepipe[2];
    if (pipe(herepipe) < 0) {
      heredoc_errno = errno;
      return -1;
    }
    // Nobody reads the pipe until the command runs, so a document larger
    // than the pipe's capacity (a system may give less than 64K) would block
    // the shell for good: write without blocking and fall back to a file.
    // An empty pipe always takes PIPE_BUF bytes, so short documents need
    // no change of mode.
    if (document.size() > PIPE_BUF) {
      int fl = fcntl(herepipe[1], F_GETFL);
      if (fl != -1) fcntl(herepipe[1], F_SETFL, fl | O_NONBLOCK);
    }
    int r = heredoc_write(herepipe[1], document);
    if (r == 0) {
      // With the last writing end closed, the reader gets end of file right after the text instead
      // of waiting for more.
      close(herepipe[1]);
      heredoc_used_pipe = true;
      return herepipe[0];
    }
    close(herepipe[0]);
    close(herepipe[1]);
    // These two errors only mean that the pipe was too small. Whatever part it took went away with
    // both ends, and the file below receives the document from its beginning.
    if (r != EAGAIN && r != ENOSPC) {
      heredoc_errno = r;
      return -1;
    }
  }

  std::string filename;
  int fd = sh_mktmpfd("sh-thd", MT_USETMPDIR, &filename);
  if (fd < 0) {
    heredoc_errno = errno;
    return -1;
  }
  fchmod(fd, S_IRUSR | S_IWUSR);
  set_cloexec(fd);
  if (int r = heredoc_write(fd, document); r != 0) {
    close(fd);
    unlink(filename.c_str());
    heredoc_errno = r;
    return -1;
  }
  // Opened a second time because fd's offset now stands at the end of the text, while a new open
  // starts at 0 and is read-only. It must come before the unlink, as it needs the name; the data
  // then lives until the last descriptor closes.
  int fd2 = open(filename.c_str(), O_RDONLY, 0600);
  if (fd2 < 0) {
    int e = errno;
    close(fd);
    unlink(filename.c_str());
    heredoc_errno = e;
    return -1;
  }
  close(fd);
  if (unlink(filename.c_str()) < 0) {
    int e = errno;
    close(fd2);
    heredoc_errno = e;
    return -1;
  }
  fchmod(fd2, S_IRUSR);
  return fd2;
}

// Returns a descriptor, NOCLOBBER_REDIRECT, or -1 with errno set. Existing regular files are
// refused, absent ones created, and other kinds such as /dev/null opened.
int noclobber_open(const std::string &filename, int flags) {
  struct stat finfo, finfo2;
  int r = stat(filename.c_str(), &finfo);
  if (r == 0 && S_ISREG(finfo.st_mode)) return NOCLOBBER_REDIRECT;

  // Without O_TRUNC, a regular file that takes the name between the stat and the open keeps its
  // contents; the check after the open then refuses it.
  flags &= ~O_TRUNC;
  if (r != 0) {
    // O_EXCL makes creation fail if the name has appeared since the stat. With O_CREAT it also
    // refuses a dangling symbolic link, for which stat fails although the name exists.
    int fd = open(filename.c_str(), flags | O_EXCL, 0666);
    return (fd < 0 && errno == EEXIST) ? NOCLOBBER_REDIRECT : fd;
  }
  int fd = open(filename.c_str(), flags, 0666);
  if (fd < 0) return errno == EEXIST ? NOCLOBBER_REDIRECT : -1;
  // The descriptor is accepted only if neither look found a regular file and both saw the same
  // file.
  if (fstat(fd, &finfo2) == 0 && !S_ISREG(finfo2.st_mode) && !S_ISREG(finfo.st_mode) &&
      same_file(filename.c_str(), filename.c_str(), &finfo, &finfo2))
    return fd;
  close(fd);
  errno = EEXIST;
  return NOCLOBBER_REDIRECT;
}

// Success is judged after the binding, by looking at the variable that came back. Callers take a
// negative result as failure and close the new descriptor, since no variable would hold its
// number.
int redir_varassign(word_desc *word, int fd) {
  shell_variable *v = bind_var_to_int(word->word, fd, 0);
  if (!v || readonly_p(v) || noassign_p(v)) return BADVAR_REDIRECT;
  stupidly_hack_special_variables(word->word);
  return 0;
}

// The descriptor a {var}>&- closes, or -1.
static int redir_varvalue(redirection *r) {
  // The name may be an array element, a plain variable or a name reference, and each route leaves
  // its text in val. Only a whole number from 0 to INT_MAX is accepted: "12" gives 12, while "",
  // "abc" and "-1" give -1.
  const std::string &w = r->redirector.filename->word;
  std::optional<std::string> val;
  if (valid_array_reference(w, 0)) {
    shell_variable *v = array_variable_part(w, 0, nullptr, nullptr);
    if (!v || invisible_p(v)) return -1;
    if (array_p(v) || assoc_p(v))
      val = get_array_value(w, 0, nullptr);
    else if (const std::string *s = get_variable_value(v))
      val = *s;
  } else {
    shell_variable *v = find_variable(w);
    if (!v) {
      // Through the last name reference of the chain, whose value may be an
      // element reference again.
      shell_variable *ref = find_variable_last_nameref(w, 0);
      const std::string *target = ref ? get_variable_value(ref) : nullptr;
      if (!target || target->empty()) return -1;
      if (valid_array_reference(*target, 0)) {
        shell_variable *a = array_variable_part(*target, 0, nullptr, nullptr);
        if (!a || invisible_p(a)) return -1;
        if (array_p(a) || assoc_p(a))
          val = get_array_value(*target, 0, nullptr);
        else if (const std::string *s = get_variable_value(a))
          val = *s;
      } else {
        // A reference to a plain name sets v and joins the common path below, which reads its
        // value.
        v = find_variable(*target);
        if (!v) return -1;
      }
    }
    if (v) {
      if (invisible_p(v)) return -1;
      if (const std::string *s = get_variable_value(v)) val = *s;
    }
  }
  if (!val || val->empty()) return -1;
  std::int64_t n;
  if (!legal_number(*val, &n) || n < 0 || n > INT_MAX) return -1;
  return static_cast<int>(n);
}

int add_undo_close_redirect(int fd) {
  redirection *closer = make_undo_record(fd, r_close_this, 0, RX_INTERNAL);
  closer->next = redirection_undo_list;
  redirection_undo_list = closer;
  return 0;
}

// The saving copy of fd: the lowest free descriptor above fd_base when that
// is 9 or more, else from 10; failing that from 10, failing that any.  The
// copy is close-on-exec.  -1 with errno (EBADF: fd is not open).
static int dup_for_undo(int fd, int fd_base) {
  // Callers pass the descriptor about to be copied from as fd_base. For 1>&10 with 10 closed, a
  // search from 10 would put the copy of 1 on 10 itself, and the redirection would succeed instead
  // of failing with EBADF; the search therefore starts at 11.
  int new_fd = dup_fd_base_cloexec(fd, fd_base >= SHELL_FD_BASE - 1 ? fd_base + 1 : SHELL_FD_BASE);
  if (new_fd < 0) new_fd = dup_fd_base_cloexec(fd, SHELL_FD_BASE);
  if (new_fd < 0) new_fd = dup_fd_base_cloexec(fd, 0);
  return new_fd;
}

// Records how to restore fd from its saving copy new_fd; clexec is fd's own
// close-on-exec state (only descriptors above 2 keep theirs).
static void record_undo(int fd, int new_fd, int instruction, bool clexec) {
  // Two equal closing records are made because each list links and disposes of its own. For fd 1
  // saved as 10, the undo list starts with "1 from 10", then "close 10", then the older records.
  redirection *closer = make_undo_record(new_fd, r_close_this, 0, RX_INTERNAL);
  redirection *dummy = make_undo_record(new_fd, r_close_this, 0, RX_INTERNAL);
  dummy->next = exec_redirection_undo_list;
  exec_redirection_undo_list = dummy;

  int uflags = RX_INTERNAL;
  // RX_SAVEFD marks a copy that landed below the shell's range, so the restoring step can still
  // tell it is a saving copy. RX_SAVCLEXEC notes that fd was inheritable, which the close-on-exec
  // copy cannot show.
  if (new_fd < SHELL_FD_BASE) uflags |= RX_SAVEFD;
  if (!clexec && fd > 2) uflags |= RX_SAVCLEXEC;
  redirection *restorer =
      make_undo_record(fd, fd == 0 ? r_duplicating_input : r_duplicating_output, new_fd, uflags);

  // The restorer must precede the closer, because it copies from the descriptor that the closer
  // closes.
  restorer->next = closer;
  closer->next = redirection_undo_list;
  redirection_undo_list = restorer;

  // The extra restorer goes in front of the closing record pushed above, so on this list too
  // new_fd is still open when it is copied back.
  if (fd >= SHELL_FD_BASE && instruction != r_close_this && clexec) {
    redirection *ex = make_undo_record(fd, r_duplicating_output, new_fd, RX_INTERNAL);
    ex->next = exec_redirection_undo_list;
    exec_redirection_undo_list = ex;
  }
}

// For a descriptor expected to be open: unlike save_redirector, it records no close in place of a
// copy when fd turns out to be closed.
int add_undo_redirect(int fd, int instruction, int fd_base) {
  int new_fd = dup_for_undo(fd, fd_base);
  if (new_fd < 0) {
    sys_error("redirection error: cannot duplicate fd");
    return -1;
  }
  record_undo(fd, new_fd, instruction, fd > 2 && fd_cloexec(fd));
  return 0;
}

// The undo record of a redirector about to change: a saving copy when fd is
// open (1), a close when it is not (0); -1 after the message when no copy can
// be made.  Descriptors 0-2 need no separate test: the copy fails with EBADF
// exactly when they are closed.
static int save_redirector(int fd, int instruction, int fd_base) {
  bool clexec = false;
  if (fd < 0) {
    add_undo_close_redirect(fd);
    return 0;
  }
  // Above 2 the close-on-exec state has to be read anyway, and the same call shows whether the
  // descriptor is open.
  if (fd > 2) {
    int fdflags = fcntl(fd, F_GETFD, 0);
    if (fdflags == -1) {
      add_undo_close_redirect(fd);
      return 0;
    }
    clexec = (fdflags & FD_CLOEXEC) != 0;
  }
  int new_fd = dup_for_undo(fd, fd_base);
  if (new_fd < 0) {
    if (fd <= 2 && errno == EBADF) {
      add_undo_close_redirect(fd);
      return 0;
    }
    sys_error("redirection error: cannot duplicate fd");
    return -1;
  }
  record_undo(fd, new_fd, instruction, clexec);
  return 1;
}

// Opens and documents count whatever their redirector; duplications and closes count only on
// descriptor 0. The list <f <&3 2>&1 gives 2, as the last is an output duplication.
int stdin_redirects(redirection *list) {
  int n = 0;
  for (redirection *r = list; r; r = r->next) {
    if (r->rflags & REDIR_VARASSIGN) continue;
    switch (r->instruction) {
      case r_input_direction:
      case r_inputa_direction:
      case r_reading_until:
      case r_reading_string:
      case r_deblank_reading_until:
      case r_input_output:
        ++n;
        break;
      case r_duplicating_input:
      case r_close_this:
      case r_duplicating_input_word:
        n += r->redirector.dest == 0;
        break;
      default:
        break;
    }
  }
  return n;
}

// Opens a file target, honouring noclobber; retries an open interrupted by
// a signal after acting on what the signal asked for.
static int redir_open(const std::string &filename, int flags, int ri) {
  if (special_filename_code(filename) >= 0) {
    if (restricted) return RESTRICTED_REDIRECT;
    return netopen(filename);
  }
  // Noclobber covers > and &> only. The forms >>, <> and >| go to the plain open below.
  if (noclobber && (ri == r_output_direction || ri == r_err_and_out)) return noclobber_open(filename, flags);
  int fd;
  do {
    fd = open(filename.c_str(), flags, 0666);
    if (fd < 0 && errno == EINTR) {
      // The loop condition reads errno again, so it is put back after the traps, which may change
      // it.
      int e = errno;
      QUIT();
      run_pending_traps();
      errno = e;
    }
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Connects an opened descriptor (a file or a document) to the redirector.
static int connect_fd(redirection *redirect, int fd, int redirector, int flags, int ri) {
  // With RX_ACTIVE this function takes over fd: it becomes the redirector or is closed, on the
  // failing paths too, so callers must not use it afterwards.
  bool varassign = redirect->rflags & REDIR_VARASSIGN;
  if (!(flags & RX_ACTIVE)) return 0;
  if (varassign) {
    // A {var} descriptor is moved to the shell's range, out of the way of numbers that scripts use
    // directly. From here fd equals redirector, so the final close of fd is skipped.
    int newfd = dup_fd_base(fd, SHELL_FD_BASE);
    int e = errno;
    close(fd);
    if (newfd < 0) {
      errno = e;
      sys_error("redirection error: cannot duplicate fd");
      last_command_exit_value = 1;
      return e ? e : EINVAL;
    }
    fd = newfd;
    redirector = newfd;
    zfd_forget(newfd);
  }
  if (flags & RX_UNDOABLE) {
    if (varassign) {
      if (varassign_redir_autoclose) add_undo_close_redirect(redirector);
    } else if (fd == redirector) {
      add_undo_close_redirect(redirector);
    } else if (save_redirector(redirector, ri, -1) < 0) {
      int e = errno;
      close(fd);
      last_command_exit_value = 1;
      return e ? e : EINVAL;
    }
  }
  if (!(redirector == 0 && (subshell_environment & SUBSHELL_ASYNC))) check_vesk_input(redirector);
  flush_std_streams(redirector);

  if (varassign) {
    if (redir_varassign(redirect->redirector.filename, redirector) < 0) {
      close(redirector);
      return BADVAR_REDIRECT;
    }
  } else {
    if (fd != redirector) {
      zfd_changing(redirector);
      if (dup2(fd, redirector) < 0) {
        int e = errno;
        close(fd);
        return e;
      }
    }
    if (ri == r_input_direction)
      zfd_opened(redirector);
    else
      zfd_forget(redirector);
  }
  if (ri == r_input_direction || ri == r_input_output || ri == r_reading_until ||
      ri == r_deblank_reading_until || ri == r_reading_string)
    duplicate_buffered_stream(fd, redirector);
  // dup2 leaves close-on-exec clear on its target, so it is set explicitly. Descriptors 0 to 2 are
  // left inheritable for the command.
  if ((flags & RX_CLEXEC) && redirector > 2) set_cloexec(redirector);
  if (fd != redirector) {
    if (ri == r_input_direction || ri == r_inputa_direction || ri == r_input_output ||
        ri == r_reading_until || ri == r_deblank_reading_until || ri == r_reading_string)
      close_buffered_fd(fd);
    else
      close(fd);
  }
  return 0;
}

// One call uses up the record, whichever fd is asked about. The text is handed over only if
// zfork_epoch has not moved since the pipe was connected; otherwise the result can be true with
// the text empty.
bool take_heredoc_pipe(int fd, std::string *text) {
  bool r = fd >= 0 && fd == heredoc_pipe_redirector;
  heredoc_pipe_redirector = -1;
  if (text) {
    text->clear();
    if (r && heredoc_pipe_epoch == zfork_epoch) text->swap(heredoc_pipe_text);
  }
  return r;
}

int do_redirection_internal(redirection *redirect, int flags, std::string *filename_out) {
  heredoc_pipe_redirector = -1;
  if (redirect->flags & RX_INTERNAL) flags |= RX_INTERNAL;

  // These are working copies. The word forms below change ri and redir_fd, while the record stays
  // as parsed and can be performed again, as in a loop.
  int ri = redirect->instruction;
  int redirector = redirect->redirector.dest;
  int redir_fd = redirect->redirectee.dest;
  bool varassign = redirect->rflags & REDIR_VARASSIGN;
  word_desc *redirectee = redirect->redirectee.filename;

  // The word forms become a descriptor, a close, or &>word.
  if (ri == r_duplicating_input_word || ri == r_duplicating_output_word || ri == r_move_input_word ||
      ri == r_move_output_word) {
    std::optional<std::string> word = redirection_expand(redirectee);
    if (!word) {
      // A move whose word does not expand to exactly one word becomes a plain close, so <&$x- with
      // x unset closes descriptor 0. The copying forms are ambiguous instead.
      if (ri == r_move_input_word || ri == r_move_output_word)
        ri = r_close_this;
      else
        return AMBIGUOUS_REDIRECT;
    } else if (*word == "-") {
      ri = r_close_this;
    } else if (!word->empty() && all_digits(*word)) {
      // A number beyond INT_MAX, such as 99999999999, becomes -1, and the duplication then fails
      // as for a bad descriptor.
      std::int64_t n;
      if (legal_number(*word, &n) && n >= 0 && n <= INT_MAX)
        redir_fd = static_cast<int>(n);
      else
        redir_fd = -1;
      switch (ri) {
        case r_duplicating_input_word: ri = r_duplicating_input; break;
        case r_duplicating_output_word: ri = r_duplicating_output; break;
        case r_move_input_word: ri = r_move_input; break;
        default: ri = r_move_output; break;
      }
    } else if (ri == r_duplicating_output_word && !varassign && redirector == 1) {
      // >&word with a file name: both outputs to the file.
      redirection temp;
      // Only a plain redirector 1 gets here: >&out acts like &>out, while 2>&out is ambiguous. The
      // record lives on the stack, so its word is disposed of by hand on both ways out.
      temp.redirector.dest = 1;
      temp.instruction = r_err_and_out;
      temp.flags = O_TRUNC | O_WRONLY | O_CREAT;
      temp.redirectee.filename = make_bare_word(*word);
      temp.redirectee.filename->flags = redirectee->flags;
      int r;
      try {
        r = do_redirection_internal(&temp, flags, filename_out);
      } catch (...) {
        dispose_word(temp.redirectee.filename);
        throw;
      }
      dispose_word(temp.redirectee.filename);
      return r;
    } else {
      return AMBIGUOUS_REDIRECT;
    }
  }

  switch (ri) {
    case r_output_direction:
    case r_appending_to:
    case r_input_direction:
    case r_inputa_direction:
    case r_err_and_out:
    case r_append_err_and_out:
    case r_input_output:
    case r_output_force: {
      // The word belongs to the command and may be expanded again, so W_NOGLOB is added for this
      // expansion only and removed on a throw as well.
      int oflags = redirectee->flags;
      if (posixly_correct && interactive_shell == 0) redirectee->flags |= W_NOGLOB;
      std::optional<std::string> fname;
      try {
        fname = redirection_expand(redirectee);
      } catch (...) {
        redirectee->flags = oflags;
        throw;
      }
      redirectee->flags = oflags;
      if (!fname) return AMBIGUOUS_REDIRECT;
      if (restricted && is_output_instruction(ri)) return RESTRICTED_REDIRECT;

      int open_flags = redirect->flags;
      if (ri == r_output_force) open_flags = O_TRUNC | O_WRONLY | O_CREAT;
      int fd = redir_open(*fname, open_flags, ri);
      // Set before the error returns, so that the message can name the expanded file.
      if (filename_out) *filename_out = *fname;
      // These codes come back in place of a descriptor and do not travel through errno, so they
      // are tested before the general failure.
      if (fd == NOCLOBBER_REDIRECT || fd == RESTRICTED_REDIRECT) return fd;
      if (fd < 0) return errno;

      // Without RX_ACTIVE the file has still been opened, so it is created or truncated and errors
      // are reported, but nothing is connected.
      if (flags & RX_ACTIVE) {
        int r = connect_fd(redirect, fd, redirector, flags, ri);
        if (r) return r;
      } else if (fd != redirector) {
        if (ri == r_input_direction || ri == r_inputa_direction || ri == r_input_output)
          close_buffered_fd(fd);
        else
          close(fd);
      }

      // Descriptor 1 is already on the file, and 2 becomes a copy of it. Both share one offset, so
      // the two outputs do not overwrite each other as two separate opens would.
      if ((ri == r_err_and_out || ri == r_append_err_and_out) && (flags & RX_ACTIVE)) {
        if (flags & RX_UNDOABLE) add_undo_redirect(2, ri, -1);
        flush_std_streams(2);
        zfd_changing(2);
        if (dup2(1, 2) < 0) return errno;
      }
      break;
    }

    case r_reading_until:
    case r_deblank_reading_until:
    case r_reading_string: {
      if (!redirectee) return 0;
      std::string document;
      if (!redirectee->word.empty()) document = heredoc_text(redirect);
      int fd = here_document_to_fd(document);
      if (fd < 0) return HEREDOC_REDIRECT;
      if (flags & RX_ACTIVE) {
        bool piped = heredoc_used_pipe;
        int r = connect_fd(redirect, fd, redirector, flags, ri);
        if (r) return r;
        // Noted only after connect_fd has succeeded, and only for an undoable redirection with a
        // fixed redirector.
        if (piped && (flags & RX_UNDOABLE) && !varassign) {
          heredoc_pipe_redirector = redirector;
          heredoc_pipe_text.swap(document);
          heredoc_pipe_epoch = zfork_epoch;
        }
      } else {
        close(fd);
      }
      break;
    }

    case r_duplicating_input:
    case r_duplicating_output:
    case r_move_input:
    case r_move_output: {
      if (!(flags & RX_ACTIVE)) break;
      if (varassign) {
        redirector = dup_fd_base(redir_fd, SHELL_FD_BASE);
        if (redirector < 0) {
          int e = errno;
          sys_error("redirection error: cannot duplicate fd");
          last_command_exit_value = 1;
          return e ? e : EINVAL;
        }
        zfd_forget(redirector);
      } else if (redir_fd < 0) {
        return EBADF;
      }
      // Copying a descriptor to itself changes nothing. This also ends a move such as 3>&3- before
      // its closing step, so 3 stays open.
      if (!varassign && redirector == redir_fd) break;

      if (flags & RX_UNDOABLE) {
        int was_open = 0;
        if (varassign) {
          if (varassign_redir_autoclose) add_undo_close_redirect(redirector);
        } else if ((was_open = save_redirector(redirector, ri, redir_fd)) < 0) {
          last_command_exit_value = 1;
          return errno ? errno : EINVAL;
        }
        // A move closes its source at the end, so when the redirector was open the source gets a
        // saving copy and undo records of its own.
        if ((ri == r_move_input || ri == r_move_output) && was_open > 0)
          add_undo_redirect(redir_fd, r_close_this, -1);
      }

      if (!(redirector == 0 && (subshell_environment & SUBSHELL_ASYNC))) check_vesk_input(redirector);
      flush_std_streams(redirector);

      if (varassign) {
        if (redir_varassign(redirect->redirector.filename, redirector) < 0) {
          close(redirector);
          return BADVAR_REDIRECT;
        }
      } else {
        zfd_changing(redirector);
        if (dup2(redir_fd, redirector) < 0) return errno;
      }
      if (ri == r_duplicating_input || ri == r_move_input) duplicate_buffered_stream(redir_fd, redirector);

      // The copy takes over the source's close-on-exec state, which dup2 drops. Redirectors 0 to 2
      // are left alone.
      if (redirector > 2 &&
          (fd_cloexec(redir_fd) || ((redir_fd == 0 || redir_fd == 1) && (flags & RX_INTERNAL)) ||
           (flags & RX_CLEXEC)))
        set_cloexec(redirector);
      // Must follow the test above. If inheritable descriptor 5 was saved as 11, restoring it from
      // 11 has just marked 5 close-on-exec, because saving copies are; this clears the mark again.
      if ((flags & RX_INTERNAL) && (redirect->flags & RX_SAVCLEXEC) && redirector > 2 &&
          (redir_fd >= SHELL_FD_BASE || (redirect->flags & RX_SAVEFD)))
        clear_cloexec(redirector);

      // The source is closed last, since both dup2 and the close-on-exec test above still need it
      // open.
      if (ri == r_move_input || ri == r_move_output) {
        xtrace_fdchk(redir_fd);
        coproc_fdchk(redir_fd);
        zfd_changing(redir_fd);
        close_buffered_fd(redir_fd);
      }
      break;
    }

    case r_close_this: {
      if (!(flags & RX_ACTIVE)) break;
      if (varassign) {
        // For {var}>&- the variable supplies the number to close. An unusable value is an
        // ambiguous redirect.
        redirector = redir_varvalue(redirect);
        if (redirector < 0) return AMBIGUOUS_REDIRECT;
      }
      if ((flags & RX_UNDOABLE) && save_redirector(redirector, r_close_this, -1) < 0) {
        last_command_exit_value = 1;
        return errno ? errno : EINVAL;
      }
      coproc_fdchk(redirector);
      xtrace_fdchk(redirector);
      if (!(redirector == 0 && (subshell_environment & SUBSHELL_ASYNC))) check_vesk_input(redirector);
      flush_std_streams(redirector);
      zfd_changing(redirector);
      errno = 0;
      int r = close_buffered_fd(redirector);
      // Only internal records report a failed close, and only for lost output. Elsewhere a failure
      // is ignored, so 3>&- succeeds even when 3 is already closed.
      if (r < 0 && (flags & RX_INTERNAL) && (errno == EIO || errno == ENOSPC)) {
        last_command_exit_value = 1;
        return errno;
      }
      break;
    }

    // Not reached: the conversion before the switch turns each word form into another instruction
    // or returns.
    case r_duplicating_input_word:
    case r_duplicating_output_word:
    case r_move_input_word:
    case r_move_output_word:
      break;
  }
  return 0;
}
