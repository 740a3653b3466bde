// The echo builtin.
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

  std::clearerr(stdout);
  for (; list; list = list->next) {
    const std::string &w = list->word->word;
    if (do_escapes) {
      int saw_c = 0;
      std::string s = ansicstr(w, ANSIC_ECHO, &saw_c);
      std::fwrite(s.data(), 1, s.size(), stdout);
      if (saw_c) return sh_chkwrite(EXECUTION_SUCCESS);
    } else {
      std::fwrite(w.data(), 1, w.size(), stdout);
    }
    QUIT();
    if (list->next) std::putchar(' ');
  }
  if (display_return) std::putchar('\n');
  return sh_chkwrite(EXECUTION_SUCCESS);
}
