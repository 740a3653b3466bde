// The read and mapfile builtins.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/getopt.h"
#include "core/dispose_cmd.h"
#include "core/bufstream.h"
#include "core/eval.h"
#include "core/general.h"
#include "core/locale.h"
#include "core/quoting_bytes.h"
#include "core/shell.h"
#include "core/support/quote.h"
#include "core/support/shtimer.h"
#include "core/support/timeval.h"
#include "core/support/tty.h"
#include "core/support/zread.h"
#include "core/unwind_prot.h"
#include "exec/execute_cmd.h"
#include "exec/redir.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/arrayfunc.h"
#include "expand/quote.h"
#include "expand/specialvars.h"
#include "expand/variables.h"

namespace {

// The active time-out of read: its descriptor is the one being read.
std::unique_ptr<shtimer> read_timeout;
// Set when the time-out expired inside a read.
bool read_timed_out = false;

struct tty_save {
  int fd = -1;
  struct termios attrs {};
};
tty_save termsave;
int tty_modified = 0;

void sigalrm(int) {
  if (read_timeout) read_timeout->alrmflag = 1;
}

void ttyrestore(tty_save *saved) {
  ttsetattr(saved->fd, &saved->attrs);
  tty_modified = 0;
}

// A field or the whole text with the escapes read added removed.
std::string unescape(std::string_view s, bool saw_escape) {
  if (saw_escape) return dequote_string(s);
  std::string t(s);
  remove_quoted_nulls(t);
  return t;
}

// Binds one variable; null (after a message) when it cannot be assigned.
shell_variable *bind_read_variable(const std::string &name, const std::string &value, int flags) {
  shell_variable *v = builtin_bind_variable(name, value, flags);
  if (v == nullptr || readonly_p(v) || noassign_p(v)) return nullptr;
  return v;
}

bool valid_read_name(const std::string &name) {
  return legal_identifier(name) || valid_array_reference(name, 0);
}

// Binds a name known to be an identifier (never an array reference): what
// builtin_bind_variable does for one.
shell_variable *bind_read_identifier(const std::string &name, const std::string &value) {
  shell_variable *v = bind_variable(name, value, 0);
  if (v == nullptr || readonly_p(v) || noassign_p(v)) return nullptr;
  vunsetattr(v, att_invisible);
  return v;
}

// Reads the rest of a multibyte character whose first byte is already in buf.
void read_mbchar(int fd, std::string &buf, char first, ssize_t (*reader)(int, char *)) {
  std::mbstate_t state{};
  char c = first;
  std::size_t r = std::mbrtowc(nullptr, &c, 1, &state);
  while (r == static_cast<std::size_t>(-2)) {
    if (reader(fd, &c) <= 0) return;
    buf += c;
    r = std::mbrtowc(nullptr, &c, 1, &state);
  }
}

// The text read, collected a block at a time: a byte costs one store.
struct text_collector {
  explicit text_collector(std::string &text) : out(text) {}
  void put(char c) {
    if (n == sizeof buf) flush();
    buf[n++] = c;
  }
  void put_run(const char *p, std::size_t k) {
    if (n + k <= sizeof buf) {
      std::memcpy(buf + n, p, k);
      n += k;
    } else {
      flush();
      out.append(p, k);
    }
  }
  void flush() {
    out.append(buf, n);
    n = 0;
  }
  bool ends_with(char c) const { return n ? buf[n - 1] == c : !out.empty() && out.back() == c; }
  void drop_last() {
    if (n)
      --n;
    else
      out.pop_back();
  }
  std::string &out;
  char buf[128];
  std::size_t n = 0;
};

// The bytes that end a run of stored bytes (see the character loop), for one
// delimiter, raw or not, and whether the high-bit bytes start characters.
struct run_stops {
  bool stop[256];
  int key = -1;
#ifdef __SSE2__
  // The same set for a block at a time: five byte values (the backslash
  // repeats NUL when raw) and whether a high bit stops.
  __m128i sets[5];
  bool high = false;
#endif
  const run_stops *get(int delim, bool raw, bool mb_high) {
    int k = (delim & 0xff) | (raw ? 0x100 : 0) | (mb_high ? 0x200 : 0);
    if (k != key) {
      for (int u = 0; u < 256; u++)
        stop[u] = u == (delim & 0xff) || u == 0 || u == static_cast<unsigned char>(CTLESC) ||
                  u == static_cast<unsigned char>(CTLNUL) || (u == '\\' && !raw) || (u >= 0x80 && mb_high);
#ifdef __SSE2__
      sets[0] = _mm_set1_epi8(static_cast<char>(delim & 0xff));
      sets[1] = _mm_set1_epi8(0);
      sets[2] = _mm_set1_epi8(CTLESC);
      sets[3] = _mm_set1_epi8(CTLNUL);
      sets[4] = _mm_set1_epi8(raw ? '\0' : '\\');
      high = mb_high;
#endif
      key = k;
    }
    return this;
  }
  // The length of the run at the start of p[0..n): the index of the first
  // stopping byte, or n.
  std::size_t run_length(const char *p, std::size_t n) const {
    std::size_t k = 0;
#ifdef __SSE2__
    for (; k + 16 <= n; k += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
      __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, sets[0]), _mm_cmpeq_epi8(v, sets[1]));
      m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, sets[2]), _mm_cmpeq_epi8(v, sets[3])));
      m = _mm_or_si128(m, _mm_cmpeq_epi8(v, sets[4]));
      unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(m));
      if (high) bits |= static_cast<unsigned>(_mm_movemask_epi8(v));
      if (bits) return k + static_cast<std::size_t>(__builtin_ctz(bits));
    }
#endif
    while (k < n && !stop[static_cast<unsigned char>(p[k])]) k++;
    return k;
  }
};
run_stops stops;

// A here-document pipe read by line-sized blocks (see zread_known_pipe):
// the document it was given, and the bytes read but not yet handed out
// (none are left when the read ends: a block never goes past the first
// delimiter byte the pipe holds, and the loop only stops at a delimiter).
struct known_pipe {
  std::string text;
  int delim = '\n';
  bool intr = false;
  bool busy = false;
  char buf[512];
  std::size_t pos = 0, len = 0;
};
known_pipe known;

ssize_t read_one_known(int fd, char *c) {
  if (known.pos == known.len) {
    ssize_t r = zread_known_pipe(fd, known.buf, sizeof known.buf, known.text, known.delim, known.intr);
    if (r <= 0) return r;
    known.pos = 0;
    known.len = static_cast<std::size_t>(r);
  }
  *c = known.buf[known.pos++];
  return 1;
}

ssize_t read_one_unbuffered(int fd, char *c) { return zread(fd, c, 1); }
ssize_t read_one_buffered(int fd, char *c) { return zreadc(fd, c); }
ssize_t read_one_intr(int fd, char *c) { return zreadintr(fd, c, 1); }
ssize_t read_one_cintr(int fd, char *c) { return zreadcintr(fd, c); }

}  // namespace

int read_builtin_timeout(int fd) {
  if (!read_timeout || read_timeout->fd != fd) return 0;
  if (read_timeout->flags & SHTIMER_ALARM) {
    if (read_timeout->alrmflag) {
      read_timed_out = true;
      errno = EINTR;
      return -1;
    }
    return 0;
  }
  if (read_timeout->tmout_sec == 0 && read_timeout->tmout_usec == 0) return 0;
  int r = shtimer_select(read_timeout.get());
  if (r == SHTIMER_EXPIRED) {
    read_timed_out = true;
    errno = ETIMEDOUT;
    return -1;
  }
  return 0;
}

int read_builtin_timeout_fired(int mark) {
  if (!read_timeout) return 0;
  if (mark) read_timeout->alrmflag = 1;
  return read_timeout->alrmflag != 0;
}

void reset_timeout() {
  if (read_timeout) shtimer_unset(read_timeout.get());
  read_timeout.reset();
}

void read_tty_cleanup() {
  if (tty_modified) ttyrestore(&termsave);
}

int read_tty_modified() { return tty_modified; }

// Parses a descriptor argument of -u: the descriptor, or -1 after a message.
static int read_fd_arg(const std::string &arg) {
  std::int64_t n;
  if (!legal_number(arg, &n) || n < 0 || n > INT_MAX) {
    builtin_error("%s: invalid file descriptor specification", arg.c_str());
    return -1;
  }
  int fd = static_cast<int>(n);
  if (fcntl(fd, F_GETFD) < 0) {
    builtin_error("%d: invalid file descriptor: %s", fd, std::strerror(errno));
    return -1;
  }
  return fd;
}

int read_builtin(word_list *list) {
  bool raw = false, silent = false, edit = false, nchars_set = false, ignore_delim = false;
  std::optional<std::string> arrayname, prompt, itext;
  int delim = '\n';
  int nchars = 0;
  long tmsec = 0, tmusec = 0;
  bool have_timeout = false;
  int fd = 0;

  reset_internal_getopt();
  int opt;
  const bool only_raw = lone_option_word(list, 'r', false);
  raw = only_raw;
  while (!only_raw && (opt = internal_getopt(list, "ersa:d:i:n:p:t:u:N:")) != GETOPT_EOF) {
    switch (opt) {
      case 'r': raw = true; break;
      case 's': silent = true; break;
      case 'e': edit = true; break;
      case 'a': arrayname = *list_optarg; break;
      case 'd': delim = list_optarg->empty() ? 0 : static_cast<unsigned char>((*list_optarg)[0]); break;
      case 'i': itext = *list_optarg; break;
      case 'p': prompt = *list_optarg; break;
      case 'n':
      case 'N': {
        std::int64_t n;
        if (!legal_number(*list_optarg, &n) || n < 0 || n > INT_MAX) {
          sh_invalidnum(list_optarg->c_str());
          return EXECUTION_FAILURE;
        }
        nchars = static_cast<int>(n);
        nchars_set = true;
        ignore_delim = opt == 'N';
        break;
      }
      case 't': {
        long s, us;
        if (uconvert(list_optarg->c_str(), &s, &us, nullptr) == 0 || s < 0 || us < 0) {
          builtin_error("%s: invalid timeout specification", list_optarg->c_str());
          return EXECUTION_FAILURE;
        }
        tmsec = s, tmusec = us, have_timeout = true;
        break;
      }
      case 'u':
        fd = read_fd_arg(*list_optarg);
        if (fd < 0) return EXECUTION_FAILURE;
        break;
      case GETOPT_HELP:
        builtin_help();
        return EX_USAGE;
      default:
        builtin_usage();
        return EX_USAGE;
    }
  }
  list = loptend;

  // A pending offset (see zread.h) is put in place before fd is looked at
  // any other way than by another plain line read of the same descriptor.
  if (zlazy_fd >= 0 && (fd != zlazy_fd || have_timeout || nchars_set)) zlazy_sync_now();

  // 1. -t 0 only asks whether input is waiting.
  if (have_timeout && tmsec == 0 && tmusec == 0) return input_avail(fd) > 0 ? EXECUTION_SUCCESS : EXECUTION_FAILURE;

  // 2. The first name must be usable.  (A plain identifier stays one: the
  // checks of the names below need not look at it again.)
  word_list *const first_name = list;
  bool first_is_identifier = list && (ascii_identifier(list->word->word) || legal_identifier(list->word->word));
  auto name_ok = [&](word_list *w) {
    return (w == first_name && first_is_identifier) || valid_read_name(w->word->word);
  };
  if (list && !first_is_identifier && !valid_read_name(list->word->word)) {
    builtin_error("`%s': not a valid identifier", list->word->word.c_str());
    return EXECUTION_FAILURE;
  }

  // 3. The separators.
  std::string ifs_chars = ignore_delim ? std::string() : getifs();
  if (ignore_delim) delim = -1;
  // (ifs_cmap is the byte map of getifs().)
  bool ifs_has_ctlesc = !ignore_delim && ifs_cmap[static_cast<unsigned char>(CTLESC)];
  bool ifs_has_ctlnul = !ignore_delim && ifs_cmap[static_cast<unsigned char>(CTLNUL)];

  // The text read goes into one buffer kept from call to call (no allocation
  // per line); a read started while another is running (from a trap) uses
  // its own.
  static std::string kept_input;
  static bool kept_busy = false;
  std::string own_input;
  struct kept_claim {
    bool mine;
    explicit kept_claim(bool free) : mine(free) {
      if (mine) kept_busy = true;
    }
    ~kept_claim() {
      if (!mine) return;
      kept_busy = false;
      if (kept_input.capacity() > 65536) std::string().swap(kept_input);
    }
  } claim(!kept_busy);
  std::string &input = claim.mine ? kept_input : own_input;
  input.clear();
  bool saw_escape = false;
  int retval = EXECUTION_SUCCESS;

  // 4. -n 0: one empty read.
  if (nchars_set && nchars == 0) {
    char dummy;
    if (read(fd, &dummy, 0) < 0) retval = EXECUTION_FAILURE;
  } else {
    // 5. TMOUT gives the default time-out.
    if (!have_timeout) {
      static kept_lookup tmout_lookup("TMOUT");
      if (const std::string *t = get_variable_value(find_variable_cached(tmout_lookup))) {
        long s, us;
        if (uconvert(t->c_str(), &s, &us, nullptr) && s >= 0 && us >= 0 && (s || us))
          tmsec = s, tmusec = us, have_timeout = true;
      }
    }

    // 7. Our own script's buffered input must be given back first.
    if (!interactive_shell && default_buffered_input >= 0 && fd_is_vesk_input(fd)) sync_buffered_stream(fd);
    // How to tell what fd is: a here-document pipe just connected to fd
    // needs no probe at all.  A plain line read without a time-out only
    // needs to know whether fd is a pipe (read one byte at a time): there a
    // descriptor that can seek is read buffered whether it is a terminal or
    // not, so one lseek answers for files; a descriptor that cannot seek is
    // a pipe unless it is a terminal.  Otherwise one fstat tells pipes and
    // files apart, and only other kinds of file need the terminal and seek
    // probes.
    bool char_mode = nchars_set || (delim != '\n' && delim != -1) || ignore_delim;
    bool tty_matters = prompt || edit || silent || itext || char_mode || (interactive && !raw);
    struct stat fdst;
    bool have_fdst = false;
    bool is_tty = false, is_pipe = false;
    bool probed = false;
    if (fd == zlazy_fd && (tty_matters || have_timeout)) zlazy_sync_now();
    // A here-document pipe whose document is known is read by lines (not
    // with a count or a time limit, nor by a read begun inside another).
    struct known_claim {
      bool mine = false;
      ~known_claim() {
        if (mine) known.busy = false;
      }
    } known_use;
    if (take_heredoc_pipe(fd, !nchars_set && !have_timeout && !known.busy ? &known.text : nullptr)) {
      fdst.st_mode = S_IFIFO;
      have_fdst = true;
      if (!known.busy && !known.text.empty()) {
        known_use.mine = known.busy = true;
        known.pos = known.len = 0;
        known.delim = delim;
        known.intr = posixly_correct;
      }
    } else if (fd == zlazy_fd) {
      probed = true;  // a regular file, read buffered at its pending position
    } else if (!tty_matters && !have_timeout) {
      errno = 0;
      off_t pos = lseek(fd, 0, SEEK_CUR);
      if (pos >= 0) {
        probed = true;
        if (zfd_fresh(fd)) zlazy_begin(fd, pos);
      } else if (errno == ESPIPE) {
        is_tty = isatty(fd);
        is_pipe = !is_tty;
        probed = true;
      }
    } else {
      have_fdst = fstat(fd, &fdst) == 0;
    }
    if (probed) {
      // decided above
    } else if (have_fdst && (S_ISFIFO(fdst.st_mode) || S_ISSOCK(fdst.st_mode))) {
      is_tty = false;
      is_pipe = true;
    } else if (have_fdst && S_ISREG(fdst.st_mode)) {
      is_tty = false;
      is_pipe = false;
    } else {
      is_tty = isatty(fd);
      is_pipe = false;
      if (!is_tty) {
        errno = 0;
        is_pipe = lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
      }
    }
    if (!is_tty) {
      prompt.reset();
      edit = silent = false;
      itext.reset();
    }

    // 8. A time-out is pointless on a regular file.
    if (have_timeout && (!have_fdst || S_ISREG(fdst.st_mode))) have_timeout = false;
    read_timed_out = false;
    if (have_timeout) {
      read_timeout = shtimer_alloc();
      read_timeout->fd = fd;
      if (edit || posixly_correct) {
        read_timeout->flags = SHTIMER_ALARM;
        read_timeout->alrm_handler = sigalrm;
      } else {
        read_timeout->flags = SHTIMER_SELECT | SHTIMER_LONGJMP;
      }
      shtimer_set(read_timeout.get(), tmsec, tmusec);
    }

    // 9. Terminal modes.
    if (is_tty && (char_mode || silent)) {
      termsave.fd = fd;
      if (ttgetattr(fd, &termsave.attrs) == 0) {
        struct termios t = termsave.attrs;
        int r;
        if (char_mode)
          r = silent ? ttfd_cbreak(fd, &t) : ttfd_onechar(fd, &t);
        else
          r = ttfd_noecho(fd, &t);
        if (r < 0) {
          builtin_error("error setting terminal attributes: %s", std::strerror(errno));
        } else {
          tty_modified = 1;
        }
      }
    }
    struct Restore {
      ~Restore() {
        if (tty_modified) ttyrestore(&termsave);
        reset_timeout();
      }
    } restore;

    // 10. The prompt goes to standard error.
    if (prompt) {
      std::fputs(prompt->c_str(), stderr);
      std::fflush(stderr);
    }

    // 11. How to read.
    ssize_t (*reader)(int, char *);
    bool unbuffered = (is_tty && char_mode) || is_pipe;
    if (known_use.mine)
      reader = read_one_known;
    else if (posixly_correct)
      reader = unbuffered ? read_one_intr : read_one_cintr;
    else
      reader = unbuffered ? read_one_unbuffered : read_one_buffered;

    // 12. The character loop.
    int nread = 0;
    bool pass_next = false;
    bool eof = false;
    int read_error = 0;
    int caught_signal = 0;
    text_collector text(input);
    // Buffered reading with no count and no time limit takes each run of
    // bytes that the loop below would only store (not the delimiter, a
    // backslash unless raw, NUL, CTLESC, CTLNUL or, in a multibyte locale,
    // a byte with the high bit set) straight from the buffer; UTF-8 and
    // single-byte locales only, where every other byte is a whole character.
    bool runs = !unbuffered && !nchars_set && !read_timeout && !edit &&
                (locale_mb_cur_max == 1 || locale_utf8locale);
    const run_stops *stop = runs ? stops.get(delim, raw, locale_mb_cur_max > 1) : nullptr;
    for (;;) {
      if (runs && !pass_next) {
        std::string_view avail = zbuffered();
        std::size_t k = stop->run_length(avail.data(), avail.size());
        if (k) {
          text.put_run(avail.data(), k);
          nread += static_cast<int>(k);
        }
        // The delimiter ends the read here as in the loop below (where a
        // backslash delimiter is an escape unless raw).
        if (k < avail.size() && delim != -1 &&
            static_cast<unsigned char>(avail[k]) == static_cast<unsigned char>(delim) && (raw || delim != '\\')) {
          zconsume(k + 1);
          break;
        }
        if (k) {
          zconsume(k);
          continue;
        }
      }
      if (read_timeout && shtimer_chktimeout(read_timeout.get())) read_timed_out = true;
      if (read_timed_out) break;
      char c;
      ssize_t r = reader(fd, &c);
      if (r <= 0) {
        if (read_timed_out) break;
        if (r < 0) {
          if (errno == EINTR) {
            caught_signal = terminating_signal ? static_cast<int>(terminating_signal)
                                               : (interrupt_state ? SIGINT : 0);
            if (!caught_signal) continue;
          }
          read_error = errno;
        }
        eof = true;
        break;
      }
      if (pass_next) {
        pass_next = false;
        if (c == '\n') {
          // A backslash-newline joins lines: drop the CTLESC put for the backslash.
          if (!ifs_has_ctlesc && text.ends_with(CTLESC)) text.drop_last();
          if (interactive && is_tty && !raw) {
            if (const std::string *ps2 = get_string_value("PS2")) {
              std::fputs(ps2->c_str(), stderr);
              std::fflush(stderr);
            }
          }
          continue;
        }
        text.put(c);
      } else if (c == '\\' && !raw) {
        pass_next = true;
        saw_escape = true;
        if (!ifs_has_ctlesc) text.put(CTLESC);
        continue;
      } else if (delim != -1 && static_cast<unsigned char>(c) == static_cast<unsigned char>(delim)) {
        break;
      } else if (c == '\0' && delim != 0) {
        continue;
      } else if ((c == CTLESC && !ifs_has_ctlesc) || (c == CTLNUL && !ifs_has_ctlnul)) {
        saw_escape = true;
        text.put(CTLESC);
        text.put(c);
      } else {
        text.put(c);
        unsigned char uc = static_cast<unsigned char>(c);
        if (locale_mb_cur_max > 1 && (!locale_utf8locale || (uc & 0x80)) && !is_basic(uc)) {
          text.flush();
          read_mbchar(fd, input, c, reader);
        }
      }
      nread++;
      if (nchars_set && nread >= nchars) break;
    }
    text.flush();

    // 13. Errors and interrupts assign nothing.
    if (read_timed_out) {
      retval = 128 + SIGALRM;
    } else if (caught_signal) {
      zfinish(fd);
      return 128 + caught_signal;
    } else if (read_error) {
      builtin_error("read error: %d: %s", fd, std::strerror(read_error));
      zfinish(fd);
      return EXECUTION_FAILURE;
    } else if (eof) {
      retval = EXECUTION_FAILURE;
    }
    if (!unbuffered) zfinish(fd);
  }

  // 14. Assignment.
  if (arrayname) {
    shell_variable *var = builtin_find_indexed_array(*arrayname, 3);
    if (var == nullptr) return EXECUTION_FAILURE;
    word_list *words = list_string(input, std::string_view(ifs_chars), 0);
    std::int64_t i = 0;
    for (word_list *w = words; w; w = w->next) {
      std::string value = unescape(w->word->word, saw_escape);
      bind_array_element(var, i++, std::string_view(value), 0);
    }
    dispose_words(words);
    return retval;
  }

  if (list == nullptr) {
    std::string value = unescape(input, saw_escape);
    shell_variable *v = bind_read_variable("REPLY", value, 0);
    if (v == nullptr) return EXECUTION_FAILURE;
    v->attributes &= ~att_invisible;
    return retval;
  }

  // Leading IFS whitespace goes.
  std::string_view rest = input;
  auto is_ifs_ws = [&](char c) {
    return (c == ' ' || c == '\t' || c == '\n') && ifs_chars.find(c) != std::string::npos;
  };
  while (!rest.empty() && is_ifs_ws(rest.front())) rest.remove_prefix(1);

  for (; list->next; list = list->next) {
    const std::string &name = list->word->word;
    if (!name_ok(list)) {
      builtin_error("`%s': not a valid identifier", name.c_str());
      return EXECUTION_FAILURE;
    }
    std::optional<std::string> field = get_word_from_string(rest, std::string_view(ifs_chars), nullptr);
    std::string value = field ? unescape(*field, saw_escape) : std::string();
    shell_variable *v = list == first_name && first_is_identifier ? bind_read_identifier(name, value)
                                                                  : bind_read_variable(name, value, 0);
    if (v == nullptr) return EXECUTION_FAILURE;
    stupidly_hack_special_variables(name);
    v->attributes &= ~att_invisible;
  }

  const std::string &name = list->word->word;
  if (!name_ok(list)) {
    builtin_error("`%s': not a valid identifier", name.c_str());
    return EXECUTION_FAILURE;
  }
  // The last name: one field alone is that field, else the rest of the line.
  std::string value;
  const std::string *bound = &value;
  auto spctabnl = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; };
  // (Binding an earlier name may have changed IFS: the map must still be
  // the one of ifs_chars.)
  auto only_blank_separators = [&]() {
    if (getifs() != ifs_chars) return false;
    for (unsigned char c : ifs_chars)
      if (!spctabnl(c)) {
        for (unsigned char r : rest)
          if (ifs_cmap[r] && !spctabnl(r)) return false;
        return true;
      }
    return true;
  };
  if (!saw_escape && !ignore_delim && only_blank_separators()) {
    // Only blanks can separate fields here, so whether the rest is one
    // field or several, the value is the rest without its trailing blanks.
    // (rest is the end of input: input itself becomes the value.)
    input.erase(0, static_cast<std::size_t>(rest.data() - input.data()));
    strip_trailing_ifs_whitespace(input, ifs_chars, 0);
    bound = &input;
  } else {
    std::string_view probe = rest;
    std::optional<std::string> field = get_word_from_string(probe, std::string_view(ifs_chars), nullptr);
    if (field && probe.empty()) {
      value = unescape(*field, saw_escape);
    } else {
      std::string tail(rest);
      strip_trailing_ifs_whitespace(tail, ifs_chars, saw_escape);
      value = unescape(tail, saw_escape);
    }
  }
  shell_variable *v = list == first_name && first_is_identifier ? bind_read_identifier(name, *bound)
                                                                : bind_read_variable(name, *bound, 0);
  if (v == nullptr) return EXECUTION_FAILURE;
  stupidly_hack_special_variables(name);
  v->attributes &= ~att_invisible;
  return retval;
}

// ---------------------------------------------------------------- mapfile

static bool count_arg(const std::string &arg, std::int64_t *out, std::int64_t min) {
  return legal_number(arg, out) && *out >= min && *out <= INT_MAX;
}

int mapfile_builtin(word_list *list) {
  int delim = '\n';
  int fd = 0;
  std::int64_t lines = 0, origin = 0, skip = 0, quantum = 5000;
  bool trim = false, clear = true;
  std::optional<std::string> callback;

  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "d:u:n:O:tC:c:s:")) != GETOPT_EOF) {
    switch (opt) {
      case 'd': delim = list_optarg->empty() ? 0 : static_cast<unsigned char>((*list_optarg)[0]); break;
      case 'u':
        fd = read_fd_arg(*list_optarg);
        if (fd < 0) return EXECUTION_FAILURE;
        break;
      case 'n':
        if (!count_arg(*list_optarg, &lines, 0)) {
          builtin_error("%s: invalid line count", list_optarg->c_str());
          return EXECUTION_FAILURE;
        }
        break;
      case 's':
        if (!count_arg(*list_optarg, &skip, 0)) {
          builtin_error("%s: invalid line count", list_optarg->c_str());
          return EXECUTION_FAILURE;
        }
        break;
      case 'O':
        if (!count_arg(*list_optarg, &origin, 0)) {
          builtin_error("%s: invalid array origin", list_optarg->c_str());
          return EXECUTION_FAILURE;
        }
        clear = false;
        break;
      case 't': trim = true; break;
      case 'C': callback = *list_optarg; break;
      case 'c':
        if (!count_arg(*list_optarg, &quantum, 1)) {
          builtin_error("%s: invalid callback quantum", list_optarg->c_str());
          return EXECUTION_FAILURE;
        }
        break;
      case GETOPT_HELP:
        builtin_help();
        return EX_USAGE;
      default:
        builtin_usage();
        return EX_USAGE;
    }
  }
  list = loptend;

  std::string array_name = "MAPFILE";
  if (list) {
    if (list->word == nullptr) {
      builtin_error("internal error: getting variable name");
      return EXECUTION_FAILURE;
    }
    array_name = list->word->word;
    if (array_name.empty()) {
      builtin_error("empty array variable name");
      return EX_USAGE;
    }
    if (!legal_identifier(array_name)) {
      builtin_error("`%s': not a valid identifier", array_name.c_str());
      return EXECUTION_FAILURE;
    }
  }

  shell_variable *var = builtin_find_indexed_array(array_name, clear ? 1 : 0);
  if (var == nullptr) return EXECUTION_FAILURE;

  zlazy_sync();
  struct stat st;
  bool is_regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  errno = 0;
  bool is_pipe = lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
  int unbuffered = (delim == '\n' && is_pipe) || (delim != '\n' && !is_regular);
  zreset();

  std::string line;
  for (std::int64_t i = 0; i < skip; i++)
    if (zgetline(fd, line, delim, unbuffered) < 0) break;

  std::int64_t index = origin;
  for (std::int64_t n = 1; lines == 0 || n <= lines; n++) {
    if (zgetline(fd, line, delim, unbuffered) < 0) break;
    if (trim && !line.empty() && static_cast<unsigned char>(line.back()) == static_cast<unsigned char>(delim))
      line.pop_back();
    if (callback && n % quantum == 0) {
      if (!unbuffered) zsyncfd(fd);
      std::string cmd = *callback + " " + std::to_string(index) + " " + sh_single_quote(line);
      evalstring(cmd, "mapfile", SEVAL_NOHIST);
    }
    bind_array_element(var, index++, std::string_view(line), 0);
  }
  if (!unbuffered) zsyncfd(fd);
  return EXECUTION_SUCCESS;
}
