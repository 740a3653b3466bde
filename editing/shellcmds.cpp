// The shell's own bindable commands: expansion of the line in place, editing
// the line in an editor through fc, motion and killing over shell words,
// spelling correction of directory names, the version display, and the vi
// '@' alias macros.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/alias.h"
#include "core/dispose_cmd.h"
#include "core/eval.h"
#include "core/input.h"
#include "core/jump.h"
#include "core/lexer.h"
#include "core/make_cmd.h"
#include "core/shell.h"
#include "core/support/files.h"
#include "editing/histpolicy.h"
#include "editing/history/history.h"
#include "editing/lineedit/zelkor.h"
#include "editing/lineedit/zkprivate.h"
#include "editing/shellglue.h"
#include "expand/quote.h"
#include "expand/scan.h"
#include "expand/subst.h"

namespace {

std::string current_line() { return std::string(zk_line_buffer ? zk_line_buffer : "", static_cast<std::size_t>(zk_end)); }

bool blank_at(int i) { return zk_line_buffer[i] == ' ' || zk_line_buffer[i] == '\t'; }

// Replaces the whole line as one undo unit and places the cursor: at the new
// end when it was at the end, else back at its offset and on to the end of
// the word there.
void set_up_new_line(const std::string &text) {
  if (text == current_line()) return;
  int old_point = zk_point;
  bool at_end = zk_point == zk_end;
  zk_begin_undo_group();
  zk_delete_text(0, zk_end);
  zk_point = zk_end = zk_mark = 0;
  zk_insert_text(text.c_str());
  zk_end_undo_group();
  if (at_end) {
    zk_point = zk_end;
  } else if (old_point < zk_end) {
    zk_point = old_point;
    if (!blank_at(zk_point)) zk_forward_word(1, 0);
  } else {
    zk_point = zk_end;
  }
}

// History expansion of text as an input line would get it, without
// re-editing, printing or saving.  Nothing on failure.
std::optional<std::string> history_expand_text(const std::string &text, int print) {
  int old_verify = hist_verify;
  hist_verify = 0;
  std::optional<std::string> r = pre_process_line(text, print, 0);
  hist_verify = old_verify;
  return r;
}

// Shows the expansion error on a line of its own and redraws the line.
void show_history_error(const std::string &text) {
  zk_crlf();
  history_expand_text(text, 1);
  zk_on_new_line();
  zk_redisplay();
}

// The shell-word delimiters: unquoted metacharacters and blanks.
bool shellword_delim(int i) {
  int c = static_cast<unsigned char>(zk_line_buffer[i]);
  return (shellmeta(c) || shellblank(c)) && !char_is_quoted(std::string_view(zk_line_buffer, zk_end), i);
}

bool quoted_at(int i) { return char_is_quoted(std::string_view(zk_line_buffer, zk_end), i) != 0; }

// The index after the quote that closes the one at i (or the end).
int skip_quoted(int i) {
  char q = zk_line_buffer[i];
  for (i++; i < zk_end; i++) {
    if (q == '"' && zk_line_buffer[i] == '\\' && i + 1 < zk_end) {
      i++;
      continue;
    }
    if (zk_line_buffer[i] == q) return i + 1;
  }
  return zk_end;
}

int forward_shellword(int count) {
  int p = zk_point;
  while (count > 0) {
    if (p >= zk_end) {
      zk_point = zk_end;
      zk_ding();
      return 0;
    }
    // Inside a quoted string the rest of the string is one word.
    if (quoted_at(p) && p > 0 && zk_line_buffer[p - 1] != '\\') {
      while (p < zk_end && quoted_at(p)) p = _zk_next_char(p);
      if (p < zk_end && (zk_line_buffer[p] == '"' || zk_line_buffer[p] == '\'')) p++;
      count--;
      continue;
    }
    while (p < zk_end && shellword_delim(p)) p = _zk_next_char(p);
    if (p >= zk_end) {
      zk_point = zk_end;
      zk_ding();
      return 0;
    }
    while (p < zk_end) {
      char c = zk_line_buffer[p];
      if (c == '\\') {
        p = _zk_next_char(p);
        if (p < zk_end) p = _zk_next_char(p);
        continue;
      }
      if (c == '\'' || c == '"') {
        p = skip_quoted(p);
        continue;
      }
      if (shellword_delim(p)) break;
      p = _zk_next_char(p);
    }
    count--;
  }
  zk_point = p > zk_end ? zk_end : p;
  return 0;
}

int backward_shellword(int count) {
  int p = zk_point;
  while (count > 0) {
    if (p <= 0) {
      zk_point = 0;
      return 0;
    }
    p = _zk_prev_char(p);
    while (p > 0 && shellword_delim(p)) p = _zk_prev_char(p);
    while (p > 0) {
      int q = _zk_prev_char(p);
      if (shellword_delim(q)) break;
      p = q;
    }
    count--;
  }
  zk_point = p;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- line expansion

int history_expand_line(int, int) {
  std::string line = current_line();
  std::optional<std::string> r = history_expand_text(line, 0);
  if (!r) {
    show_history_error(line);
    return 1;
  }
  set_up_new_line(*r);
  return 0;
}

int tcsh_magic_space(int, int) {
  int dist_from_end = zk_end - zk_point;
  int r = 0;
  if (history_expand_line(1, 0) == 0) {
    zk_point = zk_end - dist_from_end;
    if (zk_point < 0) zk_point = 0;
  } else {
    r = 1;
  }
  if (zk_insert(1, ' ') != 0) r = 1;
  return r;
}

int alias_expand_line(int, int) {
  set_up_new_line(alias_expand(current_line()));
  return 0;
}

int history_and_alias_expand_line(int, int) {
  std::string line = current_line();
  std::optional<std::string> r = history_expand_text(line, 0);
  if (!r) {
    show_history_error(line);
    return 1;
  }
  set_up_new_line(alias_expand(*r));
  return 0;
}

int shell_expand_line(int, int) {
  std::string line = current_line();
  std::optional<std::string> h = history_expand_text(line, 0);
  std::string text = h ? *h : line;
  text = expand_string_dollar_quote(text, 0);
  text = alias_expand(text);
  set_up_new_line(text);

  // The second undo unit: the whole line expanded as one word.
  word_desc *w = make_word(current_line());
  int quoted = 0;
  if (zk_explicit_arg) {
    w->flags |= W_NOCOMSUB | W_NOPROCSUB;
    quoted = Q_HERE_DOCUMENT;
  }
  word_list *expanded = nullptr;
  bool failed = false;
  try {
    expanded = expand_word(w, quoted);
  } catch (const top_level_jump &) {
    // The expansion reported its error; the line stays as it was.
    failed = true;
  }
  dispose_word(w);
  if (failed || expanded == expand_word_error || expanded == expand_word_fatal) {
    zk_on_new_line();
    zk_forced_update_display();
    zk_ding();
    return 1;
  }
  std::string joined;
  if (expanded) {
    joined = string_list(expanded).value_or(std::string());
    dispose_words(expanded);
  }
  set_up_new_line(joined);
  return 0;
}

// ---------------------------------------------------------------- editing in an editor

int edit_and_execute_command(int count, int key, int mode, const std::string &fc_command) {
  int saved_line_count = current_command_line_count;
  int metaval = _zk_meta_flag;
  unsigned long saved_state = zk_zelkor_state;
  std::string line = current_line();

  zk_newline(1, key);
  std::string command;
  if (zk_explicit_arg) {
    command = fc_command + " " + std::to_string(count);
  } else {
    // Save the line the way an input line is saved, then an empty entry that
    // fc removes as its own command line.
    using_history();
    current_command_line_count++;
    vesk_add_history(line);
    current_command_line_count = 0;
    vesk_add_history("");
    history_lines_this_session++;
    using_history();
    command = fc_command;
  }

  if (zk_deprep_term_function) zk_deprep_term_function();
  int r;
  {
    // Destroyed in reverse: the parser first, then the terminal modes.
    struct term_guard {
      int meta;
      ~term_guard() {
        reset_readahead_token();
        if (zk_prep_term_function) zk_prep_term_function(meta);
      }
    } t{metaval};
    nested_command_guard g;
    r = parse_and_execute(command, mode ? "C-xC-e" : "v", SEVAL_NOHIST);
  }

  current_command_line_count = saved_line_count;
  if (zk_line_buffer) zk_line_buffer[0] = '\0';
  zk_point = zk_end = zk_done = 0;
  zk_zelkor_state = saved_state;
  if (mode == 0) zk_vi_insertion_mode(1, key);
  zk_forced_update_display();
  return r;
}

int plome_edit_and_execute_command(int count, int key) {
  return edit_and_execute_command(count, key, 1, "fc -e \"${VISUAL:-${EDITOR:-plome}}\"");
}

int vi_edit_and_execute_command(int count, int key) {
  if (posixly_correct) return edit_and_execute_command(count, key, 0, "fc -e vi");
  return edit_and_execute_command(count, key, 0, "fc -e \"${VISUAL:-${EDITOR:-vi}}\"");
}

// ---------------------------------------------------------------- the version

int display_shell_version(int, int) {
  zk_crlf();
  show_shell_version(0);
  std::fflush(stdout);
  std::putc('\r', zk_outstream ? zk_outstream : stderr);
  std::fflush(zk_outstream ? zk_outstream : stderr);
  zk_on_new_line();
  zk_redisplay();
  return 0;
}

// ---------------------------------------------------------------- shell words

int vesk_forward_shellword(int count, int) {
  if (count < 0) return backward_shellword(-count);
  return forward_shellword(count);
}

int vesk_backward_shellword(int count, int) {
  if (count < 0) return forward_shellword(-count);
  return backward_shellword(count);
}

int vesk_kill_shellword(int count, int key) {
  int p = zk_point;
  if (count < 0) return vesk_backward_kill_shellword(-count, key);
  vesk_forward_shellword(count, key);
  if (zk_point != p) zk_kill_text(p, zk_point);
  zk_point = p;
  if (zk_editing_mode == 1) zk_mark = zk_point;
  return 0;
}

int vesk_backward_kill_shellword(int count, int key) {
  int p = zk_point;
  if (count < 0) return vesk_kill_shellword(-count, key);
  vesk_backward_shellword(count, key);
  if (zk_point != p) zk_kill_text(p, zk_point);
  if (zk_editing_mode == 1) zk_mark = zk_point;
  return 0;
}

int vesk_transpose_shellwords(int count, int key) {
  int orig_point = zk_point;
  if (count == 0) return 0;
  vesk_forward_shellword(count, key);
  int w2_end = zk_point;
  vesk_backward_shellword(1, key);
  int w2_beg = zk_point;
  vesk_backward_shellword(count, key);
  int w1_beg = zk_point;
  vesk_forward_shellword(1, key);
  int w1_end = zk_point;
  if (w1_beg == w2_beg || w2_beg < w1_end) {
    zk_ding();
    zk_point = orig_point;
    return 1;
  }
  std::string word1(zk_line_buffer + w1_beg, static_cast<std::size_t>(w1_end - w1_beg));
  std::string word2(zk_line_buffer + w2_beg, static_cast<std::size_t>(w2_end - w2_beg));
  zk_begin_undo_group();
  zk_point = w2_beg;
  zk_delete_text(w2_beg, w2_end);
  zk_insert_text(word1.c_str());
  zk_point = w1_beg;
  zk_delete_text(w1_beg, w1_end);
  zk_insert_text(word2.c_str());
  zk_point = w2_end;
  zk_end_undo_group();
  return 0;
}

int vesk_spell_correct_shellword(int count, int key) {
  if (count == 0) return 0;
  if (count < 0) count = -count;
  while (count-- > 0) {
    vesk_backward_shellword(1, key);
    int wbeg = zk_point;
    if (wbeg >= zk_end) break;
    vesk_forward_shellword(1, key);
    int wend = zk_point;
    if (wend <= wbeg) break;
    std::string word(zk_line_buffer + wbeg, static_cast<std::size_t>(wend - wbeg));
    std::optional<std::string> fixed = dirspell(word);
    if (fixed && *fixed != word) {
      zk_begin_undo_group();
      zk_delete_text(wbeg, wend);
      zk_point = wbeg;
      zk_insert_text(fixed->c_str());
      zk_mark = wbeg;
      zk_end_undo_group();
    }
    if (count > 0) {
      if (zk_point >= zk_end) break;
      vesk_forward_shellword(1, key);
    }
  }
  return 0;
}

// ---------------------------------------------------------------- vi '@' macros

int posix_edit_macros(int, int) {
  int c = zk_read_key();
  if (c < 0) return 1;
  std::string name = "_";
  name.push_back(static_cast<char>(c));
  alias_entry *a = find_alias(name);
  if (a && !a->value.empty()) zk_push_macro_input(_zk_savestring(a->value.c_str()));
  return 0;
}
