// internal_getopt: the option parser of the builtins.
#include "builtins/getopt.h"

#include <cctype>
#include <cstring>

#include "builtins/common.h"
#include "core/general.h"

// The place in the walk is held by lhead, lcurrent and sp together: which list, which word, which
// character. A call leaves them ready for the next one, so a caller passes the same list head
// until it gets GETOPT_EOF.
std::optional<std::string> list_optarg;
int list_optflags = 0;
word_list *loptend = nullptr;
word_list *lhead = nullptr;
word_list *lcurrent = nullptr;
int sp = 1;
int list_opttype = 0;
int list_optopt = 0;
char errstr[3] = {'-', '\0', '\0'};

namespace {

// A sign standing alone is an operand, hence the size test: "-" ends the options where "-a" does
// not.
bool is_option_word(const std::string &w, bool plusopts) {
  return w.size() > 1 && (w[0] == '-' || (plusopts && w[0] == '+'));
}

// Moves to the next character, or to the next word when this one is used up.
void advance(const std::string &w) {
  // For "-ab" sp goes from 1 to 2 and stays in the word; the next step makes it 3, the word's
  // size, so the walk moves to the following word with sp back at 1.
  if (static_cast<size_t>(++sp) >= w.size()) {
    lcurrent = lcurrent->next;
    sp = 1;
  }
}

}  // namespace

void reset_internal_getopt() {
  lhead = lcurrent = loptend = nullptr;
  sp = 1;
}

bool lone_option_word(word_list *list, char opt, bool with_argument) {
  if (list == nullptr) return false;
  const std::string &w = list->word->word;
  if (w.size() != 2 || w[0] != '-' || w[1] != opt) return false;
  word_list *arg = with_argument ? list->next : nullptr;
  if (with_argument && arg == nullptr) return false;
  word_list *next = with_argument ? arg->next : list->next;
  // A further option word, "--" included, needs the full parser. The tests come before the first
  // assignment to a global, which is what keeps a false return free of side effects.
  if (next && next->word->word.size() > 1 && next->word->word[0] == '-') return false;
  lhead = nullptr;
  lcurrent = loptend = next;
  sp = 1;
  errstr[0] = '-';
  list_opttype = '-';
  list_optopt = opt;
  if (with_argument) {
    list_optarg = arg->word->word;
    list_optflags = arg->word->flags;
  } else {
    list_optarg.reset();
    list_optflags = 0;
  }
  return true;
}

int internal_getopt(word_list *list, const char *opts) {
  bool plusopts = false;
  if (opts && *opts == '+') {
    plusopts = true;
    opts++;
  }
  if (!opts) opts = "";

  if (list == nullptr) {
    list_optarg.reset();
    list_optflags = 0;
    loptend = nullptr;
    return GETOPT_EOF;
  }

  // A null lhead marks a finished or reset walk, so the same list can be parsed again from its
  // start. Otherwise an equal head means carry on.
  if (list != lhead || lhead == nullptr) {
    lhead = list;
    lcurrent = list;
    sp = 1;
    loptend = nullptr;
  }

  if (sp == 1) {
    if (lcurrent == nullptr || !is_option_word(lcurrent->word->word, plusopts)) {
      lhead = nullptr;
      loptend = lcurrent;
      return GETOPT_EOF;
    }
    const std::string &w = lcurrent->word->word;
    if (w == "--help") {
      lhead = nullptr;
      loptend = lcurrent;
      return GETOPT_HELP;
    }
    // Unlike "--help", which loptend still points at, "--" is consumed and the operands begin
    // after it.
    if (w == "--") {
      lhead = nullptr;
      loptend = lcurrent->next;
      return GETOPT_EOF;
    }
    errstr[0] = w[0];
    list_opttype = w[0];
  }

  word_list *cur = lcurrent;
  const std::string &w = cur->word->word;
  int c = static_cast<unsigned char>(w[sp]);
  list_optopt = c;
  // Neither of these can be an option: ':' is a marker inside opts, and strchr would match a 0
  // with the string's own terminator.
  const char *cp = (c == ':' || c == 0) ? nullptr : std::strchr(opts, c);

  if (cp == nullptr) {
    errstr[1] = static_cast<char>(c);
    sh_invalidopt(errstr);
    advance(w);
    list_optarg.reset();
    list_optflags = 0;
    // The rest of the words are operands as far as the caller is concerned.
    loptend = lcurrent ? lcurrent->next : nullptr;
    return '?';
  }

  // The argument ends this option word whichever way it is found, so sp returns to 1. Given "-n
  // -S", the string "n;" leaves "-S" as the next option, while "n:" would take it as the argument.
  if (cp[1] == ':' || cp[1] == ';') {
    bool optional = cp[1] == ';';
    if (static_cast<size_t>(sp + 1) < w.size()) {
      // Attached argument: -ofoo.
      list_optarg = w.substr(sp + 1);
      list_optflags = 0;
      lcurrent = cur->next;
    } else if (cur->next &&
               (!optional || !is_option_word(cur->next->word->word, plusopts))) {
      lcurrent = cur->next;
      list_optarg = lcurrent->word->word;
      list_optflags = lcurrent->word->flags;
      lcurrent = lcurrent->next;
    } else if (optional) {
      list_optarg.reset();
      list_optflags = 0;
      lcurrent = cur->next;
    } else {
      errstr[1] = static_cast<char>(c);
      sh_needarg(errstr);
      sp = 1;
      // With no current word left, the next call on this list answers GETOPT_EOF.
      lcurrent = nullptr;
      list_optarg.reset();
      list_optflags = 0;
      return '?';
    }
    sp = 1;
  } else if (cp[1] == '#') {
    if (static_cast<size_t>(sp + 1) < w.size()) {
      if (std::isdigit(static_cast<unsigned char>(w[sp + 1]))) {
        list_optarg = w.substr(sp + 1);
        list_optflags = 0;
        lcurrent = cur->next;
      } else {
        list_optarg.reset();
        errstr[1] = static_cast<char>(c);
        sh_neednumarg(errstr);
        sp = 1;
        lcurrent = cur->next;
        return '?';
      }
    } else if (cur->next && legal_number(cur->next->word->word, nullptr)) {
      lcurrent = cur->next;
      list_optarg = lcurrent->word->word;
      list_optflags = lcurrent->word->flags;
      lcurrent = lcurrent->next;
    } else {
      errstr[1] = static_cast<char>(c);
      sh_neednumarg(errstr);
      sp = 1;
      lcurrent = nullptr;
      list_optarg.reset();
      return '?';
    }
    sp = 1;
  } else {
    advance(w);
    list_optarg.reset();
    list_optflags = 0;
  }
  return c;
}
