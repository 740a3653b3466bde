// The shell's history policy.
#include "editing/histpolicy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "builtins/common.h"
#include "builtins/set.h"
#include "core/error.h"
#include "core/input.h"
#include "core/lexer.h"
#include "core/quoting_bytes.h"
#include "editing/history/histexpand.h"
#include "editing/history/history.h"
#include "expand/glob/glob.h"
#include "expand/glob/strmatch.h"
#include "expand/scan.h"
#include "expand/specialvars.h"
#include "expand/variables.h"
#include "editing/lineedit/zelkor.h"
#include "editing/shellglue.h"
#include "core/shell.h"

// Decides what the shell records in its history and keeps the history file in step.
// pre_process_line expands a typed line and passes it to maybe_add_history, which sends a
// command's first line through the filters of check_add_history and lets later lines share the
// fate of the first. vesk_add_history then either joins the line to the newest entry or adds a new
// one. history_lines_this_session counts the entries added since the last save and tells the save
// functions how much to append. The changes end with the position past the newest entry, where
// searches are expected to start.
int remember_on_history = 0;
int history_expansion = 1;
int history_expansion_inhibited = 0;
int command_oriented_history = 1;
int literal_history = 0;
int force_append_history = 0;
int hist_verify = 0;
int history_reediting = 0;
int history_control = 0;
int history_lines_this_session = 0;
int history_lines_in_file = 0;
int hist_last_line_added = 0;
int hist_last_line_pushed = 0;

namespace {
// Whether the first line of the current command passed the filters; if not, its later lines are
// left out as well.
int current_command_first_line_saved = 0;
// Line number within the command of the last recorded line that held a comment, or -2 for none. It
// is compared with the current line number less one, which -2 cannot equal.
int current_command_line_comment = -2;
// A comment-only line left out of the entry still separated the commands
// around it: the next joined line gets the separator it would have had.
bool skipped_comment_owes_separator = false;

// An item of HISTIGNORE that holds an unescaped '&'.
constexpr int HIGN_AMPERSAND = 0x1;

void histignore_item_func(ignore_item *item) {
  for (std::size_t i = 0; i < item->val.size(); i++) {
    // A backslash protects the character after it, so \& does not set the flag while &* does.
    if (item->val[i] == '\\' && i + 1 < item->val.size()) {
      i++;
      continue;
    }
    if (item->val[i] == '&') {
      item->flags |= HIGN_AMPERSAND;
      return;
    }
  }
}

ignore_patterns histignore = {"HISTIGNORE", {}, 0, std::nullopt, histignore_item_func};

std::string var_or_empty(const char *name) {
  const std::string *v = get_string_value(name);
  return v ? *v : std::string();
}

// The pattern with each unescaped '&' replaced by the newest entry, its glob
// characters quoted.
std::string expand_histignore_pattern(const std::string &pat) {
  if (history_length == 0) return pat;
  const std::string &last = the_history[history_length - 1]->line;
  std::string quoted;
  for (char c : last) {
    // The old line must match as plain text: an entry ls * is inserted as ls \*.
    if (std::strchr("*?[]\\+@!()|", c)) quoted += '\\';
    quoted += c;
  }
  std::string out;
  for (std::size_t i = 0; i < pat.size(); i++) {
    if (pat[i] == '\\' && i + 1 < pat.size()) {
      // Escaped pairs are copied whole, so \& stays a literal ampersand for the matcher.
      out += pat[i];
      out += pat[++i];
    } else if (pat[i] == '&') {
      out += quoted;
    } else {
      out += pat[i];
    }
  }
  return out;
}

// The & patterns are expanded against the entry that is newest at this moment, so this has to run
// before the line itself is added.
bool history_should_ignore(const std::string &line) {
  setup_ignore_patterns(&histignore);
  for (const ignore_item &item : histignore.ignores) {
    std::string pat = (item.flags & HIGN_AMPERSAND) ? expand_histignore_pattern(item.val) : item.val;
    if (strmatch(pat, line, extended_glob ? FNM_EXTMATCH : 0) != FNM_NOMATCH) return true;
  }
  return false;
}

void hc_erasedups(const std::string &line) {
  using_history();
  // Going from newest to oldest, a removal shifts only entries already looked at. The position is
  // reset afterwards because the list may have become shorter than it.
  for (int i = history_length - 1; i >= 0; i--) {
    if (the_history[i]->line == line) free_history_entry(remove_history(i));
  }
  using_history();
}

// Is a quote or here-document open at this point of the command?
bool quote_open() { return (parser_state & PST_HEREDOC) != 0 || dstack_top() != 0; }

}  // namespace

void vesk_initialize_history() {
  history_quotes_inhibit_expansion = 1;
  history_search_delimiter_chars = ";&()|<>";
  history_inhibit_expansion_function = vesk_history_inhibit_expansion;
  sv_histchars("histchars");
}

// An interactive shell gets expansion switched on. Otherwise history_expansion keeps its value and
// the inhibited flag becomes its opposite.
void vesk_history_reinit(int interactive) {
  history_expansion = interactive ? 1 : history_expansion;
  history_expansion_inhibited = interactive ? 0 : !history_expansion;
  history_inhibit_expansion_function = vesk_history_inhibit_expansion;
  remember_on_history = enable_history_list;
}

// Leaves enable_history_list alone, so set_history_remembering can later restore the former
// choice.
void vesk_history_disable() {
  remember_on_history = 0;
  history_expansion_inhibited = 1;
}

void vesk_history_enable() {
  remember_on_history = enable_history_list = 1;
  history_expansion_inhibited = 0;
  history_inhibit_expansion_function = vesk_history_inhibit_expansion;
  sv_history_control("HISTCONTROL");
  sv_histignore("HISTIGNORE");
}

void load_history() {
  // HISTSIZE must have its default first, because an unset HISTFILESIZE takes its value from it;
  // with both unset each becomes 500.
  if (get_string_value("HISTSIZE") == nullptr) bind_variable("HISTSIZE", std::string_view("500"), 0);
  sv_histsize("HISTSIZE");
  if (get_string_value("HISTFILESIZE") == nullptr)
    bind_variable("HISTFILESIZE", std::string_view(var_or_empty("HISTSIZE")), 0);
  sv_histsize("HISTFILESIZE");
  std::string hf = var_or_empty("HISTFILE");
  if (!hf.empty() && access(hf.c_str(), F_OK) == 0) {
    read_history(hf.c_str());
    history_lines_in_file = history_lines_read_from_file;
    using_history();
  }
}

// Appends this session's entries, or rewrites the file when more were added than the list still
// holds. With a list of 500, 20 new lines are appended while 600 cause a rewrite, unless
// force_append_history is set.
int maybe_save_shell_history() {
  int result = 0;
  std::string hf = var_or_empty("HISTFILE");
  if (history_lines_this_session <= 0 || hf.empty()) return 0;
  // append_history does not create a missing file, so an empty one readable by its owner alone is
  // made here.
  if (access(hf.c_str(), F_OK) != 0) {
    int fd = open(hf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) close(fd);
  }
  if (history_lines_this_session > history_length && !force_append_history) {
    result = write_history(hf.c_str());
    history_lines_in_file = history_lines_written_to_file;
  } else {
    result = append_history(history_lines_this_session, hf.c_str());
    history_lines_in_file += history_lines_written_to_file;
  }
  // Without the reset the next save would append the same entries again.
  history_lines_this_session = 0;
  sv_histsize("HISTFILESIZE");
  return result;
}

int maybe_append_history(const std::string &filename) {
  if (history_lines_this_session <= 0) {
    history_lines_this_session = 0;
    return 0;
  }
  struct stat st;
  if (stat(filename.c_str(), &st) < 0) {
    int fd = open(filename.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0) {
      builtin_error("%s: cannot create: %s", filename.c_str(), std::strerror(errno));
      return 1;
    }
    close(fd);
  }
  int n = history_lines_this_session;
  int pos = where_history();
  // With the position at the end of the list, pos is the number of entries, so n is cut to what
  // exists: 600 added but 500 kept gives 500.
  if (pos > 0 && pos < n) n = pos;
  int r = append_history(n, filename.c_str());
  history_lines_in_file += n;
  history_lines_this_session = 0;
  return r == 0 ? 0 : 1;
}

void set_history_remembering() { remember_on_history = enable_history_list > 0; }

namespace {

// The line came from the terminal through the line editor, so a line can be
// handed back to it for the next read.
bool editing_from_terminal() {
  return interactive && !no_line_editing && vesk_input.type == st_stdin && isatty(fileno(stdin));
}

}  // namespace

// Returns the line to run, or nothing when it must not run: after a failed expansion, after a p
// modifier, or when the text went back to the editor.
std::optional<std::string> pre_process_line(const std::string &line, int print_changes, int add_it) {
  std::string result = line;
  if (history_expansion && !history_expansion_inhibited &&
      (line.find(history_expansion_char) != std::string::npos ||
       (history_subst_char && line.find(history_subst_char) != std::string::npos))) {
    int old_len = history_length;
    bool lowered = current_command_line_count > 1 && current_command_first_line_saved && command_oriented_history &&
                   history_length > 0;
    // The earlier lines of the command being typed already form the newest entry. Hiding it makes
    // !! mean the previous command instead of the unfinished one.
    if (lowered) history_length--;
    std::string expanded;
    int r = history_expand(line, &expanded);
    if (lowered) {
      // The searches left the position at the end of the shortened list.
      history_length = old_len;
      using_history();
    }
    if (r != 0 && print_changes) {
      if (r < 0)
        internal_error("%s", expanded.c_str());
      else if (!hist_verify || r != 1)
        std::fprintf(stderr, "%s\n", expanded.c_str());
    }
    if (r < 0 || r == 2) {
      // A line expanded with a p modifier does not run but is still recorded, so it can be
      // recalled and run next.
      if (r == 2 && !expanded.empty() && !ZK_ISSTATE(ZK_STATE_DISPATCHING)) maybe_add_history(expanded);
      // histreedit: the line as typed goes back to the editor to be mended.
      if (r < 0 && history_reediting && editing_from_terminal() && ZK_ISSTATE(ZK_STATE_DONE))
        vesk_re_edit(line);
      return std::nullopt;
    }
    // histverify: the expansion goes back to the editor instead of running.
    // Without a line editor there is nothing to re-edit, so the expanded
    // line runs.
    if (r == 1 && hist_verify && editing_from_terminal()) {
      vesk_re_edit(expanded);
      return std::nullopt;
    }
    if (r == 1 && hist_verify && print_changes) std::fprintf(stderr, "%s\n", expanded.c_str());
    if (r != 0) result = expanded;
  }
  // The expanded text is recorded, not the designator: !! after ls stores ls.
  if (add_it && remember_on_history && !result.empty()) maybe_add_history(result);
  return result;
}

void maybe_add_history(const std::string &line) {
  // Only a command's first line goes through the filters; a count below 2 means that line.
  if (current_command_line_count < 2) {
    // A command whose line is left out must not look like the newest entry
    // (fc, history -s and history -p remove "their" line).
    hist_last_line_added = 0;
    skipped_comment_owes_separator = false;
    current_command_line_comment = shell_comment(line) ? current_command_line_count : -2;
    current_command_first_line_saved = check_add_history(line, 0);
    return;
  }
  if (!current_command_first_line_saved) return;
  bool comment_only = shell_comment(line) == 1;
  // A line that is nothing but a comment is left out of the joined entry. Inside a quote or
  // here-document it is text, and with literal_history the layout is kept, so there it stays.
  if (comment_only && !quote_open() && !literal_history) {
    if (std::strchr(history_delimiting_chars(line.c_str()), ';')) skipped_comment_owes_separator = true;
    return;
  }
  vesk_add_history(line);
  // Remembered so that the next line is joined with a newline; joined by a semicolon it would
  // become part of the comment.
  current_command_line_comment = shell_comment(line) ? current_command_line_count : -2;
}

// Returns 1 when the line passed the filters and 0 when it was dropped. Duplicates are erased
// last, so a line that is refused does not cost the list its older copies. With force the line
// becomes an entry of its own and is not joined to the command in progress.
int check_add_history(const std::string &line, int force) {
  if ((history_control & HC_IGNSPACE) && !line.empty() && (line[0] == ' ' || line[0] == '\t')) return 0;
  if ((history_control & HC_IGNDUPS) && history_length > 0 && the_history[history_length - 1]->line == line)
    return 0;
  if (history_should_ignore(line)) return 0;
  if (history_control & HC_ERASEDUPS) hc_erasedups(line);
  if (force) {
    add_history(line);
    hist_last_line_added = 1;
    hist_last_line_pushed = 0;
    history_lines_this_session++;
  } else {
    vesk_add_history(line);
  }
  return 1;
}

void vesk_add_history(const std::string &line) {
  bool add_it = true;
  if (command_oriented_history && current_command_line_count > 1 && history_length > 0) {
    std::string sep;
    bool in_heredoc = (parser_state & PST_HEREDOC) && here_doc_first_line == 0;
    // A here-document line that brings its own newline needs no separator; another one would put
    // an empty line into the body.
    if (in_heredoc && !line.empty() && line.back() == '\n')
      sep = "";
    else if (current_command_line_comment == current_command_line_count - 1 || literal_history)
      sep = "\n";
    else
      sep = history_delimiting_chars(line.c_str());
    if (skipped_comment_owes_separator && sep == " ") sep = "; ";
    skipped_comment_owes_separator = false;

    history_entry *current = the_history[history_length - 1].get();
    std::string text = current->line;
    if (!quote_open() && !text.empty()) {
      // An odd number of trailing backslashes means the last one continues the line: it is removed
      // and nothing put in between, so "echo a\" and "b" give "echo ab". An even number consists
      // of escaped backslashes and stays.
      std::size_t bs = 0;
      for (std::size_t k = text.size(); k > 0 && text[k - 1] == '\\'; k--) bs++;
      if (bs % 2 == 1) {
        text.pop_back();
        sep.clear();
      } else if (text.back() == '\n' && !sep.empty() && sep[0] == ';') {
        // The newline already ends the command, so of the separator "; " just the blank remains.
        sep.erase(0, 1);
      }
    }
    text += sep;
    text += line;
    // Replacing keeps the entry's timestamp, and passing current->data on keeps the editor's
    // pointer attached.
    history_entry_ptr old = replace_history_entry(history_length - 1, text, current->data);
    free_history_entry(std::move(old));
    add_it = false;
  }
  // With a limit of 0 add_history would store nothing, so the session count must not rise either.
  if (add_it && !(history_is_stifled() && history_max_entries == 0)) {
    add_history(line);
    hist_last_line_added = 1;
    hist_last_line_pushed = 0;
    history_lines_this_session++;
  }
  using_history();
}

void vesk_clear_history() {
  clear_history();
  history_lines_this_session = 0;
}

int vesk_delete_histent(int index) {
  history_entry_ptr e = remove_history(index);
  if (!e) return 0;
  free_history_entry(std::move(e));
  // Lowered along with the list, so the next save does not ask for an entry that is gone.
  if (history_lines_this_session > 0) history_lines_this_session--;
  return 1;
}

int vesk_delete_history_range(int first, int last) {
  std::vector<history_entry_ptr> gone = remove_history_range(first, last);
  if (gone.empty()) return 0;
  history_lines_this_session -= static_cast<int>(gone.size());
  if (history_lines_this_session < 0) history_lines_this_session = 0;
  return 1;
}

int vesk_delete_last_history() {
  if (history_length == 0) return 0;
  int pos = where_history();
  int r = vesk_delete_histent(history_length - 1);
  // The position may have stood past the newest entry: with 5 entries and position 5 it has to
  // become 4.
  if (pos > history_length) pos = history_length;
  history_set_pos(pos);
  return r;
}

// The number the next entry will get, for instance 11 with 10 entries counted from 1, or 1 when
// history is off. It also moves the position to the end.
int history_number() {
  using_history();
  return (remember_on_history || enable_history_list) ? history_base + where_history() : 1;
}

// The pointer refers to the entry's own text and is valid only until that entry is changed,
// replaced or removed.
const char *last_history_line() {
  if (history_length == 0) return nullptr;
  return the_history[history_length - 1]->line.c_str();
}

void setup_history_ignore(const char *) { setup_ignore_patterns(&histignore); }

// Returns 1 when the whole line is a comment, 2 when a comment follows other text, and 0 for none
// or inside an open quote or here-document.
int shell_comment(const std::string &line) {
  if (quote_open()) return 0;
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  if (i < line.size() && line[i] == '#') return 1;
  std::size_t p = skip_to_delim(line, i, "#", 0x201);
  // A # begins a comment only at the start of a word: after a blank or an operator it counts, in
  // a#b it does not.
  return p < line.size() && line[p] == '#' && (p == 0 || std::strchr(" \t\n;&()|<>", line[p - 1])) ? 2 : 0;
}

int vesk_history_inhibit_expansion(const std::string &line, int i) {
  std::size_t n = line.size();
  std::size_t ui = static_cast<std::size_t>(i);
  // These tests leave shell syntax alone where ! has another meaning: [!abc], ${!name}, $! and,
  // with extended_glob, !(pattern). The bracketed forms count only if the closing character
  // follows.
  if (i > 0 && line[ui - 1] == '[' && line.find(']', ui + 1) != std::string::npos) return 1;
  if (i > 1 && line[ui - 1] == '{' && line[ui - 2] == '$' && line.find('}', ui + 1) != std::string::npos) return 1;
  if (i > 1 && line[ui - 1] == '$') return 1;
  if (extended_glob && i > 1 && ui + 1 < n && line[ui + 1] == '(' && line.find(')', ui + 2) != std::string::npos)
    return 1;
  std::size_t start = 0;
  // The line begins inside a single quote opened earlier. Anything up to the closing quote is
  // literal, and the scan starts after it: in "it' !!" the quote is at 2, so start is 3.
  if (history_quoting_state == '\'') {
    std::size_t q = skip_to_delim(line, 0, "'", 0x201);
    if (q >= n || q >= ui) return 1;
    start = q + 1;
  }
  std::string delims(1, history_expansion_char);
  // Walks the expansion characters that skip_to_histexp stops at. Landing on index i means it may
  // expand; passing it or running out means it was skipped and stays literal.
  for (std::size_t p = skip_to_histexp(line, start, delims, 0x201); p < n;
       p = skip_to_histexp(line, p + 1, delims, 0x201)) {
    if (p == ui) return 0;
    if (p > ui) break;
  }
  return 1;
}
