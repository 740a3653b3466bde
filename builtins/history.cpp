// The history and fc builtins.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/getopt.h"
#include "builtins/set.h"
#include "core/support/quote.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/shell.h"
#include "core/support/files.h"
#include "core/unwind_prot.h"
#include "editing/histpolicy.h"
#include "editing/history/histexpand.h"
#include "editing/history/history.h"
#include "exec/execute_cmd.h"
#include "exec/sig.h"
#include "expand/variables.h"

namespace {

// Modes of fc_gethnum. HN_LISTING lets "-0" name the newest entry; HN_FIRST marks the first bound
// of a range, where a number outside the list becomes index 0 instead of the last index.
constexpr int HN_LISTING = 0x1;
constexpr int HN_FIRST = 0x2;

// The last index fc considers; -1 when there is none (the list holds only
// the fc line itself).
int fc_last_index() {
  // With 10 entries and both conditions true, last goes from 10 to 9, the fc line itself, and then
  // to 8, the command before it. If neither holds, the loop below steps back from the end to the
  // newest entry present.
  int last = history_length;
  bool subtracted = false;
  if (remember_on_history || (subshell_environment && enable_history_list)) {
    last--;
    subtracted = true;
  }
  if (hist_last_line_added) {
    last--;
    subtracted = true;
  }
  if (!subtracted) {
    while (last >= 0 && (last >= history_length || !the_history[last])) last--;
  }
  return last < 0 ? -1 : last;
}

bool interrupted() { return terminating_signal || interrupt_state; }

std::string var_or(const char *name, const std::string &dflt) {
  const std::string *v = get_string_value(name);
  return v && !v->empty() ? *v : dflt;
}

}  // namespace

// Turns an fc operand into an index of the_history: a null pointer gives the last index, digits
// give a position, other text the newest line that starts with it. Failures are negative: -1 for
// no usable history, INT_MIN for "-0" outside a listing, INT_MIN + 2 for no matching line.
int fc_gethnum(const std::string *command, int mode) {
  if (history_length == 0) return -1;
  int last = fc_last_index();
  if (last < 0) return -1;
  if (command == nullptr) return last;
  const std::string &s = *command;
  std::string digits = s;
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  std::int64_t n;
  if (!digits.empty() && all_digits(digits) && legal_number(digits, &n)) {
    if (negative) {
      if (n == 0) {
        if (mode & HN_LISTING) {
          int i = history_length - 1;
          while (i > 0 && !the_history[i]) i--;
          return i;
        }
        return INT_MIN;
      }
      // Counts back from last: with last 8, "-1" gives 8 and "-3" gives 6. Going past the start
      // gives index 0.
      long r = last - n + 1;
      return r < 0 ? 0 : static_cast<int>(r);
    }
    if (n == 0) return last;
    // The newest command fc considers (index last) can be named too.
    long idx = static_cast<long>(n) - history_base;
    if (idx >= 0 && idx <= last) return static_cast<int>(idx);
    return (mode & HN_FIRST) ? 0 : last;
  }
  for (int i = last; i >= 0; i--) {
    if (the_history[i] && the_history[i]->line.compare(0, s.size(), s) == 0) return i;
  }
  return INT_MIN + 2;
}

void set_verbose_flag() { echo_input_at_read = verbose_flag; }

// Three jobs share this function: -s reruns one command, -l lists a range, and otherwise the range
// goes through an editor and the edited file is executed. The options are read by hand because a
// word such as "-5" is an operand here, which internal_getopt would take for an option.
int fc_builtin(word_list *list) {
  bool numbering = true, reverse = false, listing = false, execute = false;
  std::optional<std::string> ename;

  reset_internal_getopt();
  // A number (or a negative number) ends the options.
  while (list && !list->word->word.empty() && list->word->word[0] == '-') {
    const std::string &w = list->word->word;
    std::string rest = w.substr(1);
    if (!rest.empty() && all_digits(rest)) break;
    if (w == "--") {
      list = list->next;
      break;
    }
    if (w == "--help") {
      builtin_help();
      return EX_USAGE;
    }
    for (std::size_t k = 1; k < w.size(); k++) {
      switch (w[k]) {
        case 'n': numbering = false; break;
        case 'l': listing = true; break;
        case 'r': reverse = true; break;
        case 's': execute = true; break;
        case 'e':
          if (k + 1 < w.size()) {
            ename = w.substr(k + 1);
          } else if (list->next) {
            list = list->next;
            ename = list->word->word;
          } else {
            sh_needarg("-e");
            builtin_usage();
            return EX_USAGE;
          }
          k = w.size();
          break;
        default: {
          char bad[3] = {'-', w[k], '\0'};
          sh_invalidopt(bad);
          builtin_usage();
          return EX_USAGE;
        }
      }
    }
    list = list->next;
  }
  if (ename && *ename == "-") execute = true;

  if (execute) {
    std::vector<std::pair<std::string, std::string>> substs;
    // Leading old=new words are substitutions, split at the first '=': "a=b=c" replaces "a" by
    // "b=c". A word that begins with '=' has nothing to replace and is taken as the command to
    // look for.
    while (list && list->word->word.find('=') != std::string::npos && list->word->word[0] != '=') {
      const std::string &w = list->word->word;
      std::size_t eq = w.find('=');
      substs.emplace_back(w.substr(0, eq), w.substr(eq + 1));
      list = list->next;
    }
    const std::string *spec = list ? &list->word->word : nullptr;
    int i = fc_gethnum(spec, 0);
    if (i < 0 || i >= history_length || !the_history[i]) {
      builtin_error("no command found");
      return EXECUTION_FAILURE;
    }
    std::string command = the_history[i]->line;
    for (auto &[from, to] : substs) command = strsub(command, from, to, 1);
    std::fprintf(stderr, "%s\n", command.c_str());
    std::fflush(stderr);
    if (!command.empty() && command.back() == '\n') command.pop_back();
    if (!command.empty()) {
      // Only the fc line itself makes way for the command: when it was not
      // saved, the newest entry is someone else's.
      if (hist_last_line_added) vesk_delete_last_history();
      maybe_add_history(command);
    }
    return parse_and_execute(command, "fc", SEVAL_NOHIST);
  }

  // Nothing to list or edit when the list is empty or holds only this line.
  int last_index = fc_last_index();
  if (history_length == 0 || last_index < 0) return EXECUTION_SUCCESS;
  int mode = listing ? HN_LISTING : 0;
  int histbeg, histend;
  // Numbers outside the list stretch to its ends: such a first bound gives index 0, and such a
  // second bound gives the last index.
  if (list && list->next) {
    histbeg = fc_gethnum(&list->word->word, mode | HN_FIRST);
    histend = fc_gethnum(&list->next->word->word, mode);
  } else if (list) {
    histbeg = fc_gethnum(&list->word->word, mode | HN_FIRST);
    // One operand means from there to the last index when listing, but that single entry when
    // editing.
    histend = histbeg == last_index ? histbeg : (listing ? last_index : histbeg);
  } else if (listing) {
    histend = last_index;
    // Sixteen entries: with histend 20 the range is 5 to 20.
    histbeg = histend - 15;
    if (histbeg < 0) histbeg = 0;
  } else {
    histbeg = histend = last_index;
  }
  if (histbeg == INT_MIN || histend == INT_MIN || histbeg == INT_MIN + 1 || histend == INT_MIN + 1) {
    sh_erange(nullptr, "history specification");
    return EXECUTION_FAILURE;
  }
  if (histbeg == INT_MIN + 2 || histend == INT_MIN + 2) {
    builtin_error("no command found");
    return EXECUTION_FAILURE;
  }
  if (histbeg < 0) histbeg = 0;
  if (histend < 0) histend = 0;

  // Saving is off while fc runs from the editor's edit-and-execute command,
  // which saves an empty entry for this to remove: only the flag counts.
  if (!listing && hist_last_line_added) {
    vesk_delete_last_history();
    // The deletion may have shortened the list past the chosen entry, so the bounds step back and
    // are then clamped to what is left.
    if (histbeg == histend && histend == last_index && !history_get(histbeg + history_base)) {
      histbeg--;
      histend--;
    }
    if (histend >= history_length) histend = history_length - 1;
    if (histbeg >= history_length) histbeg = history_length - 1;
    if (histbeg < 0) histbeg = 0;
    if (histend < 0) histend = 0;
  }
  // The loop needs histbeg <= histend. Flipping reverse keeps the order asked for: "fc -l 10 5"
  // prints 10 down to 5, and with -r it goes up again.
  if (histbeg > histend) {
    std::swap(histbeg, histend);
    reverse = !reverse;
  }

  FILE *stream = stdout;
  std::string fn;
  if (!listing) {
    stream = sh_mktmpfp("vesk-fc", MT_USETMPDIR, &fn);
    if (stream == nullptr) {
      builtin_error("%s: cannot open temp file: %s", fn.empty() ? "" : fn.c_str(), std::strerror(errno));
      return EXECUTION_FAILURE;
    }
  }
  for (int k = reverse ? histend : histbeg; reverse ? k >= histbeg : k <= histend; k += reverse ? -1 : 1) {
    if (interrupted()) break;
    if (k >= history_length || !the_history[k]) continue;
    if (numbering && listing) {
      std::fprintf(stream, "%d", k + history_base);
      if (posixly_correct)
        std::fputc('\t', stream);
      else
        std::fprintf(stream, "\t%c", the_history[k]->data ? '*' : ' ');
    }
    std::fprintf(stream, "%s\n", the_history[k]->line.c_str());
  }
  if (listing) return sh_chkwrite(EXECUTION_SUCCESS);

  // The file must be complete before the editor sees it, as its contents are later executed; a
  // failed write removes it and stops here.
  if (std::fflush(stream) != 0 || std::ferror(stream)) {
    sh_wrerror();
    std::fclose(stream);
    unlink(fn.c_str());
    return EXECUTION_FAILURE;
  }
  std::fclose(stream);
  // The choice goes -e, FCEDIT, EDITOR, then the built-in name. The editor string is left
  // unquoted, so it may hold arguments, while the file name is quoted as one word.
  std::string editor = ename ? *ename
                             : var_or("FCEDIT", var_or("EDITOR", posixly_correct ? "ed" : "vi"));
  std::string command = editor + " " + sh_single_quote(fn);
  // An editor that ends with a failing status cancels the run: the file is removed and nothing in
  // it is executed.
  if (parse_and_execute(command, "fc", SEVAL_NOHIST) != EXECUTION_SUCCESS) {
    unlink(fn.c_str());
    return EXECUTION_FAILURE;
  }
  vesk_history_enable();
  // The destructor runs after fc_execute_file has returned its status, or if an exception passes
  // through, so the file exists while it is being executed and is removed on either path.
  struct Cleanup {
    std::string f;
    ~Cleanup() {
      unlink(f.c_str());
      set_verbose_flag();
    }
  } cleanup{fn};
  echo_input_at_read = 1;
  return fc_execute_file(fn);
}

// ---------------------------------------------------------------- history

static int display_history(word_list *list) {
  // Shows the last n entries: with 100 entries and n 5 the loop starts at index 95. A negative n
  // loses its sign, and an n beyond the length shows the whole list.
  int limit = history_length;
  if (list) {
    std::int64_t n;
    if (!get_numeric_arg(list, 0, &n)) return EXECUTION_FAILURE;
    if (n < 0) n = -n;
    if (n < limit) limit = static_cast<int>(n);
  }
  std::string fmt;
  if (const std::string *f = get_string_value("HISTTIMEFORMAT")) fmt = *f;
  for (int i = history_length - limit; i < history_length; i++) {
    if (interrupted()) break;
    const history_entry *e = the_history[i].get();
    std::string when;
    if (!fmt.empty()) {
      std::time_t t = history_get_time(e);
      struct tm tmv;
      char buf[128];
      if (!e->timestamp) {
        when = "??";
      } else if (t == 0 || localtime_r(&t, &tmv) == nullptr) {
        // The comment character (or the NUL of an entry made without one)
        // is not part of the time.
        std::string ts = *e->timestamp;
        if (!ts.empty() && (ts[0] == '#' || ts[0] == '\0' || ts[0] == history_comment_char)) ts.erase(0, 1);
        builtin_error("%s: invalid timestamp", ts.c_str());
        when = "??";
      } else {
        // A format may well produce no text at all.
        std::size_t len = std::strftime(buf, sizeof buf, fmt.c_str(), &tmv);
        // strftime returns 0 and leaves buf undefined when the text does not fit or is empty, so
        // the length decides, not a terminator.
        when.assign(buf, len);
      }
    }
    std::printf("%5d%c %s%s\n", i + history_base, e->data ? '*' : ' ', when.c_str(), e->line.c_str());
  }
  return sh_chkwrite(EXECUTION_SUCCESS);
}

// A -d bound: the index, or -1 when out of range.
static int histent_index(const std::string &s) {
  // Negative numbers count from the end: with 10 entries "-1" is index 9 and "-11" is out of
  // range. Others are history numbers, from which history_base is subtracted.
  std::int64_t n;
  if (!legal_number(s, &n)) return -1;
  if (n < 0) {
    long i = history_length + n;
    return i >= 0 && i < history_length ? static_cast<int>(i) : -1;
  }
  long i = static_cast<long>(n) - history_base;
  return n >= history_base && i < history_length ? static_cast<int>(i) : -1;
}

// The flags are gathered first and then tried in a fixed order: -c, -s, -p, -d, the file
// operations, and last the plain listing. The first that applies returns, apart from -c with
// operands, which goes on to the rest.
int history_builtin(word_list *list) {
  int flags = 0;
  enum { AFLAG = 0x1, RFLAG = 0x2, WFLAG = 0x4, NFLAG = 0x8, SFLAG = 0x10, PFLAG = 0x20, CFLAG = 0x40, DFLAG = 0x80 };
  std::optional<std::string> delete_arg;
  reset_internal_getopt();
  int opt;
  while ((opt = internal_getopt(list, "acd:npsrw")) != GETOPT_EOF) {
    switch (opt) {
      case 'a': flags |= AFLAG; break;
      case 'c': flags |= CFLAG; break;
      case 'n': flags |= NFLAG; break;
      case 'r': flags |= RFLAG; break;
      case 'w': flags |= WFLAG; break;
      case 's': flags |= SFLAG; break;
      case 'd':
        flags |= DFLAG;
        delete_arg = *list_optarg;
        break;
      case 'p': flags |= PFLAG; break;
      case GETOPT_HELP: builtin_help(); return EX_USAGE;
      default: builtin_usage(); return EX_USAGE;
    }
  }
  list = loptend;

  int file_ops = ((flags & AFLAG) != 0) + ((flags & RFLAG) != 0) + ((flags & WFLAG) != 0) + ((flags & NFLAG) != 0);
  if (file_ops > 1) {
    builtin_error("cannot use more than one of -anrw");
    return EXECUTION_FAILURE;
  }
  if (flags & CFLAG) {
    vesk_clear_history();
    if (list == nullptr) return EXECUTION_SUCCESS;
  }
  if (flags & SFLAG) {
    if (list) {
      // The "history -s" line makes way for the text it adds. While hist_last_line_pushed, set
      // below, stands, a later -s does not delete the entry an earlier one pushed.
      if (remember_on_history && !hist_last_line_pushed && hist_last_line_added && vesk_delete_last_history() == 0)
        return EXECUTION_SUCCESS;
      std::string text;
      for (word_list *w = list; w; w = w->next) {
        if (w != list) text += ' ';
        text += w->word->word;
      }
      check_add_history(text, 1);
      hist_last_line_pushed = 1;
    }
    return EXECUTION_SUCCESS;
  }
  if (flags & PFLAG) {
    if (list == nullptr) return sh_chkwrite(EXECUTION_SUCCESS);
    // The command's own line goes first, so that an expansion such as "!!" refers to the line
    // before it.
    if (remember_on_history && hist_last_line_added && vesk_delete_last_history() == 0) return EXECUTION_FAILURE;
    int r = EXECUTION_SUCCESS;
    for (; list; list = list->next) {
      std::string out;
      int e = history_expand(list->word->word, &out);
      if (e < 0) {
        builtin_error("%s: history expansion failed", list->word->word.c_str());
        r = EXECUTION_FAILURE;
      } else {
        std::printf("%s\n", out.c_str());
      }
    }
    std::fflush(stdout);
    return r;
  }
  if (flags & DFLAG) {
    const std::string &d = *delete_arg;
    // The search starts at 1 so that a leading minus is a sign, not a separator: "-3" is one
    // entry, "5-8" a range, and "-5--2" splits into "-5" and "-2".
    std::size_t dash = d.find('-', 1);
    int r;
    if (dash != std::string::npos) {
      std::string a = d.substr(0, dash), b = d.substr(dash + 1);
      int first = histent_index(a), last = histent_index(b);
      if (first < 0 || last < 0) {
        sh_erange(first < 0 ? a.c_str() : b.c_str(), "history position");
        return EXECUTION_FAILURE;
      }
      r = vesk_delete_history_range(first, last);
    } else {
      int i = histent_index(d);
      if (i < 0) {
        sh_erange(d.c_str(), "history position");
        return EXECUTION_FAILURE;
      }
      r = vesk_delete_histent(i);
    }
    // The deletion can leave the history position beyond the new end.
    if (where_history() > history_length) history_set_pos(history_length);
    return r ? EXECUTION_SUCCESS : EXECUTION_FAILURE;
  }
  if (file_ops) {
    std::optional<std::string> filename;
    if (list) filename = list->word->word;
    else if (const std::string *hf = get_string_value("HISTFILE")) filename = *hf;
    if (restricted && filename && filename->find('/') != std::string::npos) {
      sh_restricted(filename->c_str());
      return EXECUTION_FAILURE;
    }
    const char *fname = filename ? filename->c_str() : nullptr;
    int r = 0;
    if (flags & AFLAG) {
      r = maybe_append_history(filename ? *filename : history_filename(nullptr).value_or(""));
    } else if (flags & WFLAG) {
      r = write_history(fname);
    } else if (flags & RFLAG) {
      r = read_history(fname);
      history_lines_in_file = history_lines_read_from_file;
    } else {
      int old_base = history_base;
      int old_in_file = history_lines_in_file;
      // Reads from the line after those already known to the end of the file. If 100 lines were
      // known, the read count becomes 105 and history_base rises by 2, the session count below
      // grows by 7.
      r = read_history_range(fname, history_lines_in_file, -1);
      history_lines_in_file = history_lines_read_from_file;
      if (!force_append_history)
        history_lines_this_session += history_lines_read_from_file - old_in_file + history_base - old_base;
    }
    return r ? EXECUTION_FAILURE : EXECUTION_SUCCESS;
  }
  return display_history(list);
}
