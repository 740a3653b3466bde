// The echo builtin.
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/shopt.h"
#include "core/shell.h"
#include "core/support/quote.h"
#include "exec/sig.h"

namespace {

// A word made only of the letters n, e and E after a '-'.
bool echo_option_word(const std::string &w) {
  if (w.size() < 2 || w[0] != '-') return false;
  for (std::size_t i = 1; i < w.size(); i++)
    if (w[i] != 'n' && w[i] != 'e' && w[i] != 'E') return false;
  return true;
}

}  // namespace

int echo_builtin(word_list *list) {
  int display_return = 1;
  int do_escapes = xpg_echo;

  // POSIX mode with xpg_echo: every word is printed, none is an option.
  if (!(posixly_correct && xpg_echo)) {
    for (; list && echo_option_word(list->word->word); list = list->next) {
      for (char c : list->word->word.substr(1)) {
        if (c == 'n')
          display_return = 0;
        else if (c == 'e')
          do_escapes = 1;
        else
          do_escapes = 0;
      }
    }
  }

  if (ferror_unlocked(stdout) || feof_unlocked(stdout)) std::clearerr(stdout);
  // The text is gathered and written with one write() when standard output
  // holds nothing buffered, and the stream itself is not touched (in a
  // forked child its pages would be copied and its buffer allocated).  At a
  // safe point with a signal pending, what was gathered goes to the stream
  // first, so that everything stands as if it had been written there.
  std::string out;
  auto spill = [&out] {
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  };
  auto safe_point = [&spill] {
    if (terminating_signal || interrupt_state) {
      spill();
      QUIT();
    }
  };
  bool stopped = false;  // \c ends all output, without the newline
  for (; list; list = list->next) {
    const std::string &w = list->word->word;
    if (do_escapes) {
      int saw_c = 0;
      out += ansicstr(w, ANSIC_ECHO, &saw_c);
      if (saw_c) {
        stopped = true;
        break;
      }
    } else {
      out += w;
    }
    safe_point();
    if (list->next) out += ' ';
  }
  if (display_return && !stopped) out += '\n';

  // sh_chkwrite's steps: signals, the write, signals, the error check.
  safe_point();
  if (__fpending(stdout) != 0) {
    spill();
    return sh_chkwrite(EXECUTION_SUCCESS);
  }
  const char *p = out.data();
  std::size_t left = out.size();
  int error = 0;
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0) {
      error = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  QUIT();
  if (error) {
    errno = error;
    sh_wrerror();
    return EXECUTION_FAILURE;
  }
  return EXECUTION_SUCCESS;
}
