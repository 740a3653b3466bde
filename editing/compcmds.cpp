// The shell's bindable completion commands: each completes one kind of word
// whatever the context, by installing its generator and hooks for one call
// of the editor's completion and putting the previous ones back; and brace
// completion, which joins the file names that match into one brace
// expression.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/support/quote.h"
#include "editing/fnquote.h"
#include "editing/lineedit/complete.h"
#include "editing/lineedit/vimode.h"
#include "editing/lineedit/zelkor.h"
#include "editing/shellcomp.h"

namespace {

// Key commands here sit on shared helpers that reset the quoting state, save the editor's global
// hook variables in guards, install a generator and call zk_complete_internal; the guards undo the
// changes on return. The glob commands reuse the general helper with their own generator, the
// history commands set up the hooks themselves, and vesk_vi_complete moves the cursor before
// handing over to another command. Brace completion puts its work in the match filter, which
// collapses the match list to a single text.
constexpr int TAB = '\t';

// The copy comes from malloc because hack_braces_completion stores it in a match array whose
// strings are released with free. Null means that memory ran out.
char *dup_cstr(std::string_view s) {
  char *r = static_cast<char *>(std::malloc(s.size() + 1));
  if (!r) return nullptr;
  std::memcpy(r, s.data(), s.size());
  r[s.size()] = '\0';
  return r;
}

bool whitespace(int c) { return c == ' ' || c == '\t'; }

// Puts a hook variable back when the command ends.
template <typename T>
struct restore_on_exit {
  // The guard holds a reference, so the variable must outlive it; here these are the editor's
  // globals. The destructor also runs when an exception leaves the command, so a jump out of a
  // completion does not leave a foreign hook installed.
  T &var;
  T saved;
  explicit restore_on_exit(T &v) : var(v), saved(v) {}
  ~restore_on_exit() { var = saved; }
  restore_on_exit(const restore_on_exit &) = delete;
  restore_on_exit &operator=(const restore_on_exit &) = delete;
};

// Quoting starts afresh for each command, as for each TAB: an earlier
// completion may have left full quoting off and '$' out of the quote set.
void fresh_quoting() {
  // The saved complete_fullquote has to be put back before a new completion starts, since
  // quote_completed_filename may switch it off again and remembers the user's value once per
  // completion.
  restore_user_fullquote();
  reset_filename_quote_chars();
}

// One completion with generator, without the shell's context rules.
int vesk_specific_completion(int what_to_do, zk_compentry_func_t generator) {
  // The word-break characters and the directory hooks are left as they are here, unlike in
  // vesk_complete_filename_internal.
  fresh_quoting();
  restore_on_exit<zk_compentry_func_t> entry(zk_completion_entry_function);
  restore_on_exit<zk_completion_func_t> attempt(zk_attempted_completion_function);
  restore_on_exit<zk_compignore_func_t> ignore(zk_ignore_some_completions_function);
  zk_completion_entry_function = generator;
  // With no attempted-completion function the editor goes straight to the generator, which is what
  // keeps the context rules out.
  zk_attempted_completion_function = nullptr;
  // FIGNORE, not whatever a failed command-name completion left behind.
  zk_ignore_some_completions_function = filename_completion_ignore;
  return zk_complete_internal(what_to_do);
}

// File names, whatever the word's position; the directory hook is off so
// the word is completed as typed.
int vesk_complete_filename_internal(int what_to_do) {
  fresh_quoting();
  restore_on_exit<zk_compentry_func_t> entry(zk_completion_entry_function);
  restore_on_exit<zk_completion_func_t> attempt(zk_attempted_completion_function);
  restore_on_exit<zk_compignore_func_t> ignore(zk_ignore_some_completions_function);
  restore_on_exit<const char *> breaks(zk_completer_word_break_characters);
  // The conditional picks the variable itself, not its value: set_directory_hook fills one of the
  // two hooks depending on dircomplete_expand, and the guard refers to that one. Clearing
  // dirhook.var below therefore clears the active global hook until the function returns.
  restore_on_exit<zk_icppfunc_t> dirhook(dircomplete_expand ? zk_directory_completion_hook
                                                            : zk_directory_rewrite_hook);
  zk_completion_entry_function = zk_filename_completion_function;
  zk_attempted_completion_function = nullptr;
  zk_ignore_some_completions_function = filename_completion_ignore;
  // The reduced set breaks words at blanks and quotes, so a name containing '=' or ':' is
  // completed as one word.
  zk_completer_word_break_characters = " \t\n\"'";
  dirhook.var = nullptr;
  return zk_complete_internal(what_to_do);
}

int vesk_glob_completion_internal(int what_to_do) {
  return vesk_specific_completion(what_to_do, glob_complete_word);
}

}  // namespace

// ---------------------------------------------------------------- one kind of word

int vesk_complete_filename(int, int) {
  // The command passes its own address so that zk_completion_mode can tell which command is
  // asking; the "possible" variants pass '?' outright and do not depend on what ran before.
  return vesk_complete_filename_internal(zk_completion_mode(vesk_complete_filename));
}
int vesk_possible_filename_completions(int, int) { return vesk_complete_filename_internal('?'); }

int vesk_complete_username(int, int) {
  return vesk_specific_completion(zk_completion_mode(vesk_complete_username), zk_username_completion_function);
}
int vesk_possible_username_completions(int, int) {
  return vesk_specific_completion('?', zk_username_completion_function);
}

int vesk_complete_hostname(int, int) {
  return vesk_specific_completion(zk_completion_mode(vesk_complete_hostname), hostname_completion_function);
}
int vesk_possible_hostname_completions(int, int) {
  return vesk_specific_completion('?', hostname_completion_function);
}

int vesk_complete_variable(int, int) {
  return vesk_specific_completion(zk_completion_mode(vesk_complete_variable), variable_completion_function);
}
int vesk_possible_variable_completions(int, int) {
  return vesk_specific_completion('?', variable_completion_function);
}

int vesk_complete_command(int, int) {
  return vesk_specific_completion(zk_completion_mode(vesk_complete_command), command_word_completion_function);
}
int vesk_possible_command_completions(int, int) {
  return vesk_specific_completion('?', command_word_completion_function);
}

// ---------------------------------------------------------------- glob words

int vesk_glob_complete_word(int, int) {
  // This guard lives in the outer function so that the glob quoting function stays in place for
  // the whole completion. The expand and list commands below keep the normal quoting function.
  restore_on_exit<zk_quote_func_t> quoting(zk_filename_quoting_function);
  // plome mode: glob_complete_word appends '*' to the word.
  if (zk_editing_mode == 1) zk_explicit_arg = 1;
  zk_filename_quoting_function = vesk_glob_quote_filename;
  return vesk_glob_completion_internal(zk_completion_mode(vesk_glob_complete_word));
}

int vesk_glob_expand_word(int, int) { return vesk_glob_completion_internal('*'); }
int vesk_glob_list_expansions(int, int) { return vesk_glob_completion_internal('?'); }

// ---------------------------------------------------------------- history words

int dynamic_complete_history(int, int) {
  fresh_quoting();
  restore_on_exit<zk_compentry_func_t> entry(zk_completion_entry_function);
  restore_on_exit<zk_completion_func_t> attempt(zk_attempted_completion_function);
  restore_on_exit<zk_compignore_func_t> ignore(zk_ignore_some_completions_function);
  zk_completion_entry_function = history_completion_generator;
  zk_attempted_completion_function = nullptr;
  zk_ignore_some_completions_function = filename_completion_ignore;
  // The first call completes; a repeat straight after it finds itself in zk_last_func and asks for
  // the '?' mode instead.
  return zk_complete_internal(zk_last_func == dynamic_complete_history ? '?' : TAB);
}

int vesk_dabbrev_expand(int count, int key) {
  fresh_quoting();
  restore_on_exit<zk_compentry_func_t> menu(zk_menu_completion_entry_function);
  restore_on_exit<zk_completion_func_t> attempt(zk_attempted_completion_function);
  restore_on_exit<zk_compignore_func_t> ignore(zk_ignore_some_completions_function);
  restore_on_exit<int> sort(zk_sort_completion_matches);
  // Menu completion takes its generator from this variable, not from zk_completion_entry_function,
  // so this is the one to replace and restore.
  zk_menu_completion_entry_function = history_completion_generator;
  zk_attempted_completion_function = nullptr;
  zk_ignore_some_completions_function = filename_completion_ignore;
  zk_filename_completion_desired = 0;
  zk_completion_suppress_append = 1;
  // Newest words first.
  zk_sort_completion_matches = 0;
  // Continue the cycle the last dabbrev-expand began.
  if (zk_last_func == vesk_dabbrev_expand) zk_last_func = zk_menu_complete;
  // The flag covers just the menu call and must be cleared before returning, or later completions
  // would still see a dabbrev expansion in progress.
  dabbrev_expand_active = 1;
  int r = zk_menu_complete(count, key);
  dabbrev_expand_active = 0;
  // The editor must see this command, not zk_menu_complete, as the last one; the test above relies
  // on it to continue the cycle on the next key.
  zk_last_func = vesk_dabbrev_expand;
  return r;
}

// ---------------------------------------------------------------- vi

int vesk_vi_complete(int count, int key) {
  // Complete the whole bigword the cursor is on: move past its end.
  if (zk_point < zk_end && !whitespace(zk_line_buffer[zk_point])) {
    // The loop stops on the last character of the word and the increment after it steps past that.
    // With "foo bar" and the cursor at 0, zk_point goes to 2 and then to 3, the blank after "foo".
    if (zk_point + 1 < zk_end && !whitespace(zk_line_buffer[zk_point + 1]))
      while (zk_point + 1 < zk_end && !whitespace(zk_line_buffer[zk_point + 1])) zk_point++;
    zk_point++;
  }
  if (zk_point > 0) {
    // Walks back to the blank before the cursor or to the start of the line; directly after a
    // blank the word is empty.
    int p = zk_point;
    while (p > 0 && !whitespace(zk_line_buffer[p - 1])) p--;
    std::string word(zk_line_buffer + p, zk_point - p);
    // A word without pattern characters gets a '*' appended.
    if (glob_pattern_p(word) == 0) zk_explicit_arg = 1;
  }

  int r;
  if (key == '*')
    r = vesk_glob_expand_word(count, key);
  else if (key == '=')
    r = vesk_glob_list_expansions(count, key);
  else if (key == '\\')
    r = vesk_glob_complete_word(count, key);
  else
    r = zk_complete(0, key);
  // Completing and expanding change the line, so vi goes on in insert mode; '=' and other keys
  // leave the mode alone.
  if (key == '*' || key == '\\') zk_vi_start_inserting(key, 1, zk_arg_sign);
  return r;
}

// ---------------------------------------------------------------- brace completion

namespace {

std::size_t common_prefix_length(const std::string &a, const std::string &b) {
  std::size_t n = std::min(a.size(), b.size()), i = 0;
  while (i < n && a[i] == b[i]) i++;
  return i;
}

}  // namespace

// Requires names[first..last) sorted, with the first prefix_len bytes common to all and already
// written by the caller. For "abc", "abd", "x" and prefix_len 0, the first two share "ab", giving
// "ab{c,d}"; "x" forms its own group, and the outer braces make "{ab{c,d},x}".
std::string really_munge_braces(const strvec &names, int first, int last, int prefix_len) {
  const std::size_t plen = static_cast<std::size_t>(prefix_len);
  auto rest = [&](const std::string &s, std::size_t from, std::size_t to) {
    from = std::min(from, s.size());
    return s.substr(from, std::min(to, s.size()) - from);
  };
  if (last - first <= 1) {
    if (first >= last || first < 0 || static_cast<std::size_t>(first) >= names.size()) return std::string();
    return sh_backslash_quote(rest(names[first], plen, std::string::npos), nullptr, 0);
  }

  std::string result;
  int groups = 0;
  for (int start = first; start < last;) {
    // The run of names sharing more than prefix_len bytes with names[start].
    std::size_t gcd = names[start].size();
    int end = start + 1;
    for (; end < last; end++) {
      std::size_t common = common_prefix_length(names[start], names[end]);
      // A group must share more than the prefix already written. So gcd exceeds plen for a group
      // of several names, and each recursion works with a longer prefix and comes to an end.
      if (common <= plen) break;
      gcd = std::min(gcd, common);
    }
    if (groups++) result += ',';
    if (end - start == 1) {
      result += sh_backslash_quote(rest(names[start], plen, std::string::npos), nullptr, 0);
    } else {
      // A name equal to the shared part leaves an empty alternative: "a" and "ab" become "a{,b}".
      result += sh_backslash_quote(rest(names[start], plen, gcd), nullptr, 0);
      result += '{';
      result += really_munge_braces(names, start, end, static_cast<int>(gcd));
      result += '}';
    }
    start = end;
  }
  // Inner levels get their braces from the caller; the top level adds its own only when there is
  // more than one group.
  if (prefix_len == 0 && groups > 1) result = "{" + result + "}";
  return result;
}

int hack_braces_completion(char **names) {
  // The array holds the common text in names[0] and the matches from names[1] on; a sole match
  // stands in names[0] alone.
  if (!names || !names[0]) return 0;
  std::string text;
  if (!names[1]) {
    text = sh_backslash_quote(names[0], nullptr, 0);
  } else {
    strvec list;
    for (int i = 1; names[i]; i++) list.emplace_back(names[i]);
    // Byte order; names that share a prefix end up next to each other.
    if (list.size() > 1) std::sort(list.begin(), list.end());
    text = really_munge_braces(list, 0, static_cast<int>(list.size()), 0);
  }
  char *t = dup_cstr(text);
  // Nothing has been freed yet, so on failure the editor keeps its match list intact.
  if (!t) return 0;
  // The old strings go and their slots become null, which leaves a list with a single match.
  for (int i = 0; names[i]; i++) {
    std::free(names[i]);
    names[i] = nullptr;
  }
  names[0] = t;
  return 0;
}

int vesk_brace_completion(int, int) {
  restore_on_exit<zk_compentry_func_t> entry(zk_completion_entry_function);
  restore_on_exit<zk_compignore_func_t> ignore(zk_ignore_some_completions_function);
  restore_on_exit<zk_completion_func_t> attempt(zk_attempted_completion_function);
  restore_on_exit<zk_quote_func_t> quoting(zk_filename_quoting_function);
  restore_on_exit<int> quoting_desired(zk_filename_quoting_desired);
  zk_completion_entry_function = zk_filename_completion_function;
  zk_attempted_completion_function = nullptr;
  zk_ignore_some_completions_function = hack_braces_completion;
  // The brace text is quoted already and its braces and commas must stay live, so the editor's own
  // quoting is switched off.
  zk_filename_quoting_function = nullptr;
  zk_filename_quoting_desired = 0;
  return zk_complete_internal(TAB);
}
