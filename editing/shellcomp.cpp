// Completion of shell words: where the word stands in the command, which
// compspec or generator applies, and the generators themselves.
#include "editing/shellcomp.h"

#include <grp.h>
#include <netdb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "builtins/builtins.h"
#include "core/alias.h"
#include "core/general.h"
#include "core/lexer.h"
#include "core/prompt.h"
#include "core/quoting_bytes.h"
#include "core/support/files.h"
#include "core/support/quote.h"
#include "editing/fnquote.h"
#include "editing/history/histexpand.h"
#include "editing/history/history.h"
#include "editing/lineedit/complete.h"
#include "editing/progcomp.h"
#include "exec/findcmd.h"
#include "expand/scan.h"
#include "expand/tilde/tilde.h"
#include "expand/variables.h"

// Finds candidates for the word being completed and returns them to the line editor as malloc'd
// strings. attempt_shell_completion places the word within its command, tries backquote
// substitution and then compspecs, and leaves the rest to vesk_default_completion, which picks
// generators by the word's first character, its position and any pattern in it. A generator is
// called repeatedly: state 0 restarts its search, later calls resume from static data, and null
// ends the list. Two searches with the same generator therefore cannot be interleaved. The ignore
// functions then shorten a finished list in place.
int perform_hostname_completion = 1;
// When nonzero, an empty word in command position offers nothing instead of listing every command
// name.
int no_empty_command_completion = 0;
// Decides what happens when a filter rejects every match: nonzero empties the list, zero leaves
// the rejected names in it.
int force_fignore = 1;
// Cleared by vesk_default_completion before a command search and set by the PATH stage when an
// element resolves to ".". It is read after the search, so its value only describes the latest
// one.
int dot_in_path = 0;
// While nonzero, history_completion_generator keeps words in newest-first order and suppresses the
// character appended after a match.
int dabbrev_expand_active = 0;

ignore_patterns fignore = {"FIGNORE", {}, 0, std::nullopt, nullptr};

strvec hostname_list;
// Zero makes get_hostname_list clear and reread the list on the next request.
int hostname_list_initialized = 0;

// Set at the start of each glob_complete_word search: globorig is the tilde-expanded word, and
// globtext is the same with a '*' added when an explicit argument was given.
std::string globtext;
std::string globorig;

namespace {

constexpr const char *COMMAND_SEPARATORS = ";|&{(`";
constexpr const char *CMD_NAME_DELIMS = "()<>;&| \t\n";
constexpr const char *DEFAULT_HOSTS_FILE = "/etc/hosts";

// The shell's word breaks, with and without '@' for host names.
constexpr const char *completer_word_breaks = " \t\n\"'@><=;|&(:";
constexpr const char *nohostname_word_breaks = " \t\n\"'><=;|&(:";

// The word breaks the editor points at when the shell chose them.
std::string word_break_storage;

// What programmable completion returned for this attempt, handed out one
// by one by prog_complete_return.
std::optional<strvec> prog_complete_matches;
std::size_t prog_complete_index = 0;

bool whitespace(int c) { return c == ' ' || c == '\t'; }
// The zero test matters because strchr also finds the terminating NUL, so '\0' would otherwise
// count as a member of every set.
bool member(int c, const char *set) { return c != 0 && std::strchr(set, c) != nullptr; }

// Match strings are released with std::free, so they must come from malloc. A failed allocation
// gives null, which a generator's caller sees as the end of the matches.
char *dup_cstr(std::string_view s) {
  char *r = static_cast<char *>(std::malloc(s.size() + 1));
  if (!r) return nullptr;
  std::memcpy(r, s.data(), s.size());
  r[s.size()] = '\0';
  return r;
}

bool starts_with(std::string_view s, std::string_view prefix, bool ignore_case) {
  // This length test must come first: a view need not end in NUL, and strncasecmp below reads up
  // to prefix.size() characters. An empty prefix matches every string.
  if (s.size() < prefix.size()) return false;
  if (!ignore_case) return s.compare(0, prefix.size(), prefix) == 0;
  return strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// 1 when the prompt of the line being edited is PS1.
bool prompting_ps1() { return current_prompt_string == (ps1_prompt ? *ps1_prompt : std::string()); }

// Whether the separator at ti, with the character before it, makes the next
// word a redirection target rather than a command.
bool check_redir(std::string_view line, int ti) {
  char this_char = line[ti];
  char prev_char = ti > 0 ? line[ti - 1] : '\0';
  // Covers "<&", ">&" and ">|", whose second character is listed as a command separator but here
  // belongs to a redirection.
  if ((this_char == '&' && (prev_char == '<' || prev_char == '>')) || (this_char == '|' && prev_char == '>'))
    return true;
  // The brace of "${" opens a parameter expansion, not a command group.
  if (this_char == '{' && prev_char == '$') return true;
  return char_is_quoted(line, ti) != 0;
}

std::size_t skip_sep(std::string_view line, std::size_t from) {
  return skip_to_delim(line, from, COMMAND_SEPARATORS, SD_NOJMP | SD_COMPLETE);
}

// The start of the command holding index start: just after the last
// command separator before it.
int find_cmd_start(std::string_view line, int start) {
  // os is the start of the current candidate command and moves past each real separator up to
  // start. In "ls; cat f" with start 8, the ';' at 2 moves os to 3; no further separator is found,
  // so 3 is returned. That is the blank before "cat", which find_cmd_name skips.
  std::size_t os = 0, s;
  while ((s = skip_sep(line, os)) <= static_cast<std::size_t>(start) && s < line.size()) {
    // ">|" is a redirection, not a pipe.
    if (s > 0 && line[s] == '|' && line[s - 1] == '>') {
      // Looks past the '|' without moving os, so the command keeps its start. In "echo a >| f"
      // with start 10, the '|' at 8 is passed over, nothing follows it, and the result stays 0.
      std::size_t ns = skip_sep(line, s + 1);
      if (ns > static_cast<std::size_t>(start) || ns >= line.size()) return static_cast<int>(os);
      os = ns + 1;
      continue;
    }
    // '{' separates only as a reserved word: at a command start and
    // followed by a blank.
    if (s >= os && line[s] == '{') {
      // Steps back over blanks to the last character before the brace, but never past os. Ending
      // at os means the brace is taken to stand at the start of the command.
      std::size_t pc = s > os ? s - 1 : os;
      while (pc > os && whitespace(line[pc])) pc--;
      char nc = s + 1 < line.size() ? line[s + 1] : '\0';
      // In "{ ls" the brace is at os and a blank follows, so it separates and os becomes 1. In
      // "{a,b}" the next character is 'a', which is no delimiter, so the brace is ordinary text.
      bool not_reserved = (pc > os && (line[s - 1] == '{' || !member(line[pc], COMMAND_SEPARATORS))) ||
                          !(nc == '\0' || member(nc, CMD_NAME_DELIMS));
      if (not_reserved) {
        std::size_t ns = skip_sep(line, s + 1);
        if (ns > static_cast<std::size_t>(start) || ns >= line.size()) return static_cast<int>(os);
        os = ns + 1;
        continue;
      }
    }
    os = s + 1;
  }
  return static_cast<int>(os);
}

int find_cmd_end(std::string_view line, int end) { return static_cast<int>(skip_sep(line, end)); }

// The word at start (after blanks) up to a shell break character.
std::string find_cmd_name(std::string_view line, int start, int *sp, int *ep) {
  // A start beyond the line is pulled back to its end, giving an empty name with *sp equal to *ep.
  // Callers rely on the empty range to tell that no command name was found.
  std::size_t s = std::min<std::size_t>(start, line.size());
  while (s < line.size() && whitespace(line[s])) s++;
  std::size_t e = skip_to_delim(line, s, CMD_NAME_DELIMS, SD_NOJMP | SD_COMPLETE);
  if (e > line.size()) e = line.size();
  *sp = static_cast<int>(s);
  *ep = static_cast<int>(e);
  return std::string(line.substr(s, e - s));
}

// A typed word as expansion text: what its quotes and backslashes protect is
// marked with CTLESC, so pathname expansion treats it literally.
std::string word_to_glob_text(std::string_view word) {
  // Quotes are dropped and each character they protect gets its own CTLESC. The word a"*"b*
  // becomes a, CTLESC, *, b, *, so only the last star still acts as a pattern. A quote left open
  // protects everything to the end of the word.
  std::string r;
  int quote = 0;
  for (std::size_t i = 0; i < word.size(); i++) {
    char c = word[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
        continue;
      }
      // Inside double quotes a backslash escapes only these characters; before any other it is
      // kept as a literal character and marked like the rest. Inside single quotes it is never
      // special.
      if (quote == '"' && c == '\\' && i + 1 < word.size() && std::strchr("$`\"\\\n", word[i + 1])) c = word[++i];
      r += CTLESC;
      r += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    // A backslash that ends the word has nothing to protect and falls through to be added as it
    // stands.
    if (c == '\\' && i + 1 < word.size()) {
      r += CTLESC;
      r += word[++i];
      continue;
    }
    // Control bytes that are really in the word get a CTLESC of their own, so they are not later
    // taken for marks added here.
    if (c == CTLESC || c == CTLNUL) r += CTLESC;
    r += c;
  }
  return r;
}

// The reserved words, taken from the lexer's table.
const strvec &reserved_words() {
  // Built once, on first use. Token numbers without a name are skipped, the lookup drops names
  // that are not reserved words, and the search through w keeps a name shared by several tokens
  // from appearing twice.
  static const strvec words = [] {
    strvec w;
    for (int tok = 0; tok < 512; tok++) {
      const char *name = token_name(tok);
      if (name && find_reserved_word(name) >= 0 && std::find(w.begin(), w.end(), name) == w.end()) w.emplace_back(name);
    }
    return w;
  }();
  return words;
}

}  // namespace

// ---------------------------------------------------------------- the hook

char **attempt_shell_completion(const char *text_c, int start, int end) {
  // Returns a match list, or null when there is none. A null with zk_attempted_completion_over set
  // tells the editor not to go on with completion of its own.
  const std::string text = text_c ? text_c : "";
  const std::string_view line(zk_line_buffer ? zk_line_buffer : "", zk_line_buffer ? zk_end : 0);
  const int line_len = static_cast<int>(line.size());
  // Brings both positions within the line with start <= end, since the code below indexes the line
  // with them directly.
  start = std::clamp(start, 0, line_len);
  end = std::clamp(end, start, line_len);

  // These settings are global and an earlier attempt may have changed them:
  // vesk_default_completion can install another ignore function and the command generator replaces
  // the stat hook. They are put back before every attempt.
  zk_ignore_some_completions_function = filename_completion_ignore;
  restore_user_fullquote();
  reset_filename_quote_chars();
  set_directory_hook();
  zk_filename_stat_hook = vesk_filename_stat_hook;
  zk_sort_completion_matches = 1;

  // Where the word stands: command position (1), ordinary (0), or after a
  // redirection-like separator (-1).
  int ti = start - 1;
  int qc = 0;
  while (ti > -1 && whitespace(line[ti])) ti--;
  // A quote opening the word hides what stands before it. In `; "ls` the word starts after the
  // quote, so the quote is noted in qc and the scan goes on back to the ';', giving command
  // position.
  if (ti >= 0 && (line[ti] == '"' || line[ti] == '\'')) {
    qc = line[ti];
    ti--;
    while (ti > -1 && whitespace(line[ti])) ti--;
  }

  int in_command_position = 0;
  if (ti < 0) {
    // At the start of a line at PS1 the word is a command. At other prompts the line may continue
    // an unfinished construct, so the parser decides.
    if (prompting_ps1() || parser_in_command_position()) in_command_position = 1;
  } else if (member(line[ti], COMMAND_SEPARATORS)) {
    in_command_position = 1;
    if (check_redir(line, ti)) {
      in_command_position = -1;
    } else if (line[ti] == '(' && !(ti > 0 && (line[ti - 1] == '$' || line[ti - 1] == '<' || line[ti - 1] == '>'))) {
      // "name (" is a function definition: nothing to complete.
      int t = ti - 1;
      while (t > -1 && whitespace(line[t])) t--;
      // Reached for "f (", where a word precedes the parenthesis. For "(ls" or "; (ls" there is
      // nothing or a separator before it, so the word stays in command position.
      if (t >= 0 && !member(line[t], COMMAND_SEPARATORS)) {
        zk_attempted_completion_over = 1;
        return nullptr;
      }
    }
  }

  // A backquote before the word that is not left open at the cursor closes a substitution instead
  // of starting one, so what follows it is not a command.
  if (in_command_position > 0 && ti >= 0 && line[ti] == '`' && text[0] != '`' &&
      !unclosed_pair(line, end, "`"))
    in_command_position = -1;

  char **matches = nullptr;
  if (text[0] == '`' && zk_completion_quote_character != '\'' &&
      (in_command_position > 0 || (unclosed_pair(line, start, "`") && unclosed_pair(line, end, "`"))))
    matches = zk_completion_matches(text.c_str(), command_subst_completion_function);
  if (matches) return matches;

  bool have_progcomps = prog_completion_enabled && progcomp_size() > 0;
  compspec_ptr iw_compspec = have_progcomps ? progcomp_search(INITIALWORD) : nullptr;
  // Compspecs are consulted only at PS1, and only for arguments, empty words, or a command word
  // when an INITIALWORD spec exists. Stale results are dropped first so that prog_complete_return
  // cannot hand them out.
  if ((in_command_position == 0 || text.empty() || (in_command_position > 0 && iw_compspec)) && prompting_ps1()) {
    prog_complete_matches.reset();
    prog_complete_index = 0;

    int s = find_cmd_start(line, start);
    int e = find_cmd_end(line, end);
    int s1 = s, e1 = s;
    bool was_assignment = false;
    std::string n;
    // Skips leading assignments to reach the real command name. In "A=1 make t" the first pass
    // reads "A=1" and sets s to 4; the second reads "make" with s1 4 and e1 8 and leaves the loop.
    for (;;) {
      if (s > zk_end || (was_assignment && s > zk_point)) {
        // The cursor is still in or at the end of an assignment, so no command name has been
        // reached. The name's range is made empty while was_assignment stays true, which keeps the
        // compspec lookup for a named command below from running.
        s1 = s = e1;
        break;
      }
      n = find_cmd_name(line, s, &s1, &e1);
      s = e1 + 1;
      was_assignment = assignment(n, 0) != 0;
      if (!was_assignment) break;
    }
    s = s1;

    // Gives '\0' outside the line, so the tests below may look at the position just past its end.
    auto at = [&](int i) -> char { return i >= 0 && static_cast<std::size_t>(i) < line.size() ? line[i] : '\0'; };
    // Nonzero foundcs means a compspec was found, and its bits are that spec's options. The
    // branches run from special cursor places to general ones, so their order matters.
    int foundcs = 0;
    if (start == 0 && end == 0 && e != 0 && text.empty()) {
      foundcs = 0;  // the start of a non-empty line
    } else if (start == end && start == s1 && e != 0 && e1 > end) {
      foundcs = 0;  // just before a command name
    } else if (e == 0 && e == s && text.empty() && have_progcomps) {
      prog_complete_matches = programmable_completions(EMPTYCMD, text, s, e, &foundcs);
    } else if (start == end && text.empty() && s1 > start && whitespace(at(start))) {
      foundcs = 0;  // blanks before the command name
    } else if (e > s && !was_assignment && e1 == end && at(e) == '\0' && !whitespace(at(e - 1))) {
      // Still typing the command name.
      foundcs = 0;
      // For "gi" with the cursor at its end, s equals start and n equals the text, so this is a
      // command word. If the editor broke the word elsewhere, the text is only part of the name
      // and command completion is not used.
      in_command_position = s == start && n == text;
    } else if (e > s && !was_assignment && have_progcomps) {
      prog_complete_matches = programmable_completions(n, text, s, e, &foundcs);
      in_command_position = s == start && (iw_compspec || n == text);
      // The word is the command itself, so the result for the named command is set aside and the
      // INITIALWORD spec is tried below.
      if (iw_compspec && in_command_position) foundcs = 0;
    } else if (s >= e && n.empty() && text.empty() && start > 0 && !was_assignment &&
               member(at(start - 1), COMMAND_SEPARATORS)) {
      foundcs = 0;
      // Covers an empty word directly after a separator, as in "ls;" with the cursor at 3: a new
      // command begins here.
      in_command_position = 1;
    } else if (s >= e && n.empty() && text.empty() && start > 0) {
      foundcs = 0;
      in_command_position += was_assignment;
    } else if (s == start && e == end && n == text && start > 0) {
      foundcs = 0;
      in_command_position = 1;
    } else {
      foundcs = 0;
    }

    if (in_command_position && have_progcomps && foundcs == 0 && iw_compspec)
      prog_complete_matches = programmable_completions(INITIALWORD, text, s, e, &foundcs);

    if (foundcs) {
      // Must come before the matches are collected, since the spec's options shape how the editor
      // treats them.
      pcomp_set_zelkor_variables(static_cast<unsigned long>(foundcs), 1);
      prog_complete_index = 0;
      matches = zk_completion_matches(text.c_str(), prog_complete_return);
      // Without COPT_DEFAULT the spec's answer is final for the editor, even when it is empty.
      if ((foundcs & COPT_DEFAULT) == 0) zk_attempted_completion_over = 1;
      // An empty result falls through to the shell's default completion only when the spec has
      // COPT_VESKDEFAULT.
      if (matches || (foundcs & COPT_VESKDEFAULT) == 0) return matches;
    }
  }

  return vesk_default_completion(text.c_str(), start, end, qc,
                                 in_command_position > 0 ? DEFCOMP_CMDPOS : 0);
}

// A directory named without a slash or tilde: ambiguous with a command of
// that name in the current directory.
static bool cmd_is_dir(const char *name) {
  return !absolute_pathname(name) && !absolute_program(name) && name[0] != '~' && test_for_directory(name);
}

// Tries variable or substitution, user name, host name, command name and pattern in that order;
// each later step runs only while there are no matches. Null leaves the word without matches from
// the shell. qc is the quote found before the word, and DEFCOMP_CMDPOS in flags enables the
// command step.
char **vesk_default_completion(const char *text_c, int start, int end, int qc, int flags) {
  const std::string text = text_c ? text_c : "";
  char **matches = nullptr;

  if (text[0] == '$') {
    // Within single quotes "$(" starts no substitution, so such a word is looked up as a variable
    // instead.
    if (qc != '\'' && text[1] == '(') {
      matches = zk_completion_matches(text.c_str(), command_subst_completion_function);
    } else {
      matches = zk_completion_matches(text.c_str(), variable_completion_function);
      if (matches && matches[0] && !matches[1]) {
        // Works on a copy because the stat hook may replace the string it is given, while
        // matches[0] must remain the variable's text. If the value names a directory, '/' is
        // appended instead of the usual character.
        char *t = dup_cstr(matches[0]);
        if (t) {
          vesk_filename_stat_hook(&t);
          if (file_isdir(t)) zk_completion_append_character = '/';
          std::free(t);
        }
      }
    }
  }

  if (!matches && text[0] == '~' && text.find('/') == std::string::npos)
    matches = zk_completion_matches(text.c_str(), zk_username_completion_function);

  if (!matches && perform_hostname_completion && text[0] == '@')
    matches = zk_completion_matches(text.c_str(), hostname_completion_function);

  if (!matches && (flags & DEFCOMP_CMDPOS)) {
    if (no_empty_command_completion && end == start && text.empty()) {
      // Returning no matches is not enough, since the editor may build a list of its own; this
      // filter empties that one too.
      zk_ignore_some_completions_function = vesk_ignore_everything;
    } else {
      dot_in_path = 0;
      matches = zk_completion_matches(text.c_str(), command_word_completion_function);
      if (!matches) {
        // No command matched, so names the editor produces itself are filtered down to
        // directories, through which a command path can still be typed.
        zk_ignore_some_completions_function = vesk_ignore_filenames;
      } else if (dot_in_path == 0 && ((!matches[1] && cmd_is_dir(matches[0])) ||
                                      (matches[0] && matches[1] && std::strcmp(matches[0], matches[1]) == 0 &&
                                       !matches[2] && cmd_is_dir(matches[0])))) {
        // The only match, perhaps listed twice, is also a directory here and "." was not in PATH.
        // Nothing is appended, so the user can still choose between the command and the path.
        zk_completion_suppress_append = 1;
        zk_filename_completion_desired = 0;
      }
    }
  }

  if (!matches && glob_pattern_p(text) == 1) {
    matches = zk_completion_matches(text.c_str(), glob_complete_word);
    // Tab would have to insert one of several expansions, so they are discarded. For '!' the list
    // is kept for display with nothing appended.
    if (matches && matches[1] && zk_completion_type == '\t') {
      _zk_free_match_list(matches);
      matches = nullptr;
    } else if (matches && matches[1] && zk_completion_type == '!') {
      zk_completion_suppress_append = 1;
      zk_filename_completion_desired = 0;
    }
  }
  return matches;
}

// ---------------------------------------------------------------- command names

namespace {

// The whole state of one command search between calls. A hint that is a path or pattern uses
// glob_matches or istate; other hints go through the numbered stages, with index and names reused
// from one stage to the next.
struct command_word_state {
  std::string hint;           // the hint as matched
  std::string filename_hint;  // what the file-name generator gets
  std::string directory_part; // a tilde prefix as typed
  std::string path;           // PATH when the search began
  std::size_t path_index = 0;
  std::string fnhint;         // element/hint for the file-name generator
  int stage = 0;              // 0 aliases, 1 reserved words, 2 functions, 3 builtins, 4 the hint, 5 PATH
  std::size_t index = 0;
  bool ignorecase = false;
  bool hint_is_dir = false;
  bool absolute = false;      // the hint names a path or a pattern
  bool globpat = false;
  bool tilde = false;
  std::optional<strvec> glob_matches;
  int istate = 0;             // state passed to the file-name generator
  std::vector<std::string> names;  // the functions or aliases of this search
};
command_word_state cw;

// Executable, or for a path hint a directory, after the name is quoted the
// way the directory hook expects.
bool executable_completion(const std::string &filename, bool searching_path) {
  // In a PATH search only executables count, while for a path hint a directory also does, since
  // the user may be on the way to a program inside it. The hook may replace f, so it is f's final
  // value that is freed.
  char qc = '\0';
  char *f = vesk_quote_filename(filename.c_str(), SINGLE_MATCH, &qc);
  if (!f) return false;
  vesk_directory_completion_hook(&f);
  bool r = searching_path ? executable_file(f) != 0 : executable_or_directory(f) != 0;
  std::free(f);
  return r;
}

}  // namespace

// Prepares one of three searches at state 0 (pattern, path or plain name) and then yields one
// match per call. The hint must stay the same during a search, because stage 4 returns the text
// passed to that very call.
char *command_word_completion_function(const char *hint_text_c, int state) {
  const std::string hint_text = hint_text_c ? hint_text_c : "";
  if (state == 0) {
    zk_filename_stat_hook = vesk_command_name_stat_hook;
    cw = command_word_state();
    cw.ignorecase = _zk_completion_case_fold != 0;
    cw.hint_is_dir = !absolute_pathname(hint_text) && !absolute_program(hint_text) && hint_text[0] != '~' &&
                     !hint_text.empty() && file_isdir(hint_text);

    cw.globpat = glob_pattern_p(hint_text) == 1;
    if (cw.globpat || absolute_program(hint_text)) {
      cw.absolute = true;
      if (hint_text[0] == '~') {
        cw.tilde = true;
        cw.hint = tilde_expand_word(hint_text);
        std::size_t slash = hint_text.find('/');
        // For "~/bin/x" this is "~", and for "~ann/x" it is "~ann". Matches are found under the
        // expanded path, and this part lets them be shown again with the tilde as typed.
        cw.directory_part = slash == std::string::npos ? hint_text : hint_text.substr(0, slash);
      } else if (dircomplete_expand) {
        char *h = dup_cstr(hint_text);
        if (h) {
          vesk_directory_completion_hook(&h);
          cw.hint = h;
          std::free(h);
        }
      } else {
        cw.hint = hint_text;
      }
      if (zk_completion_found_quote && zk_completion_quote_character == 0)
        cw.hint = dequote_completion_text(cw.hint, 0);
      cw.filename_hint = cw.hint;

      if (cw.globpat) {
        zk_filename_completion_desired = 1;
        // The glob setting is shared with the rest of the shell, so it is changed only for this
        // one expansion and then restored.
        int save_case = glob_ignore_case;
        glob_ignore_case = cw.ignorecase;
        cw.glob_matches = glob_filename(cw.hint, 0);
        glob_ignore_case = save_case;
        // Several expansions cannot be inserted for one word by a plain Tab, so the search then
        // yields nothing.
        if (cw.glob_matches && cw.glob_matches->size() > 1 && zk_completion_type == '\t')
          cw.glob_matches.reset();
      }
    } else {
      cw.hint = hint_text;
      if (zk_completion_found_quote) cw.hint = dequote_completion_text(hint_text, zk_completion_quote_character);
      // The file-name generator gets quoting characters escaped, while results are still compared
      // with the unquoted cw.hint.
      cw.filename_hint = cw.hint.find_first_of("'\"\\") != std::string::npos
                             ? sh_backslash_quote(cw.hint, nullptr, 0)
                             : cw.hint;
      const std::string *path = get_string_value("PATH");
      cw.path = path ? *path : std::string();
      if (aliases)
        for (alias_entry *a : all_aliases()) cw.names.push_back(a->name);
    }
  }

  // A glob hint: its expansions that can be run or entered.
  if (cw.globpat) {
    if (!cw.glob_matches) return nullptr;
    while (cw.index < cw.glob_matches->size()) {
      const std::string &val = (*cw.glob_matches)[cw.index++];
      if (!executable_or_directory(val)) continue;
      if (cw.tilde) return dup_cstr(maybe_restore_tilde(val, cw.directory_part));
      return dup_cstr(val);
    }
    return nullptr;
  }

  // A path hint: the files of its directory that can be run or entered.
  if (cw.absolute) {
    for (;;) {
      char *val = zk_filename_completion_function(cw.filename_hint.c_str(), cw.istate);
      cw.istate = 1;
      if (!val) return nullptr;
      std::string v = val;
      std::free(val);
      // Compared with the expanded hint, not the typed one, because the generator returns expanded
      // paths.
      if (!starts_with(v, cw.hint, cw.ignorecase)) continue;
      if (!executable_completion(v, false)) continue;
      return dup_cstr(cw.tilde ? maybe_restore_tilde(v, cw.directory_part) : v);
    }
  }

  const std::string &hint = cw.hint;
  for (;;) {
    switch (cw.stage) {
      case 0:  // aliases
        while (cw.index < cw.names.size()) {
          const std::string &a = cw.names[cw.index++];
          if (starts_with(a, hint, cw.ignorecase)) return dup_cstr(a);
        }
        cw.stage = 1;
        cw.index = 0;
        break;
      case 1: {  // reserved words
        const strvec &words = reserved_words();
        while (cw.index < words.size()) {
          const std::string &w = words[cw.index++];
          if (starts_with(w, hint, false)) return dup_cstr(w);
        }
        cw.stage = 2;
        cw.index = 0;
        // names held the aliases until now and is refilled with functions, so index must be back
        // at 0 before the next stage.
        cw.names.clear();
        for (shell_variable *f : all_visible_functions()) cw.names.push_back(f->name);
        break;
      }
      case 2:  // shell functions
        while (cw.index < cw.names.size()) {
          const std::string &f = cw.names[cw.index++];
          if (starts_with(f, hint, cw.ignorecase)) return dup_cstr(f);
        }
        cw.stage = 3;
        cw.index = 0;
        break;
      case 3:  // enabled builtins
        while (shell_builtins && cw.index < static_cast<std::size_t>(num_shell_builtins)) {
          const shell_builtin &b = shell_builtins[cw.index++];
          // Disabled builtins and entries without a function are skipped. Case is always respected
          // here and for reserved words, whatever the editor's case folding says.
          if (b.function && (b.flags & BUILTIN_ENABLED) && starts_with(b.name, hint, false))
            return dup_cstr(b.name);
        }
        cw.stage = 4;
        break;
      case 4:  // the hint itself, when it names a directory
        // The stage moves on before returning, so the directory is offered at most once.
        cw.stage = 5;
        if (cw.hint_is_dir) return dup_cstr(hint_text);
        break;
      case 5: {  // programs in PATH
        // An istate of 0 means no directory is open, so the next PATH element is taken; running
        // out of elements ends the whole search. An empty element stands for the current
        // directory.
        if (cw.istate == 0) {
          std::optional<std::string> element = extract_colon_unit(cw.path, cw.path_index);
          if (!element) return nullptr;
          std::string dir = element->empty() ? std::string(".") : *element;
          if (dir[0] == '~') dir = tilde_expand_word(dir);
          if (dir == ".") dot_in_path = 1;
          cw.fnhint = sh_makepath(dir.c_str(), cw.filename_hint, 0);
        }
        char *val = zk_filename_completion_function(cw.fnhint.c_str(), cw.istate);
        cw.istate = 1;
        if (!val) {
          // This directory is exhausted; going back to 0 makes the next round of the loop take the
          // next PATH element.
          cw.istate = 0;
          break;
        }
        std::string v = val;
        std::free(val);
        std::size_t slash = v.rfind('/');
        std::string base = slash == std::string::npos ? v : v.substr(slash + 1);
        // Only the last path component is matched and returned. A program found in two PATH
        // directories is returned twice, since nothing here removes duplicates.
        if (starts_with(base, hint, cw.ignorecase) && executable_completion(v, true)) return dup_cstr(base);
        break;
      }
      default:
        return nullptr;
    }
  }
}

// ---------------------------------------------------------------- variables

char *variable_completion_function(const char *text_c, int state) {
  static strvec varlist;
  static std::size_t local_index;
  static std::string prefix;  // "$", "${" or the first character kept
  static bool brace;
  const std::string text = text_c ? text_c : "";
  if (state == 0) {
    std::size_t first_char_loc = 0;
    brace = false;
    if (text[0] == '$') first_char_loc++;
    if (first_char_loc < text.size() && text[first_char_loc] == '{') {
      first_char_loc++;
      brace = true;
    }
    // Keeps what stands before the name so it can be put back. For "${HO" the prefix is "${" and
    // the search uses "HO"; the variable HOME is returned as "${HOME}".
    prefix = text.substr(0, first_char_loc);
    varlist = all_variables_matching_prefix(std::string_view(text).substr(first_char_loc));
    local_index = 0;
  }
  if (local_index >= varlist.size()) return nullptr;
  std::string r = prefix + varlist[local_index++];
  if (brace) r += '}';
  return dup_cstr(r);
}

// ---------------------------------------------------------------- host names

void add_host_name(const std::string &name) {
  if (hostname_list.capacity() == hostname_list.size())
    hostname_list.reserve((hostname_list.size() / 32 + 1) * 32);
  hostname_list.push_back(name);
}

namespace {

bool cr_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "$include" nesting deeper than this is a loop.
constexpr int MAX_HOSTS_INCLUDE_DEPTH = 16;

void snarf_hosts(const std::string &filename, int depth) {
  // The limit keeps files that include each other from recursing without end. A file that cannot
  // be opened is skipped silently.
  if (depth > MAX_HOSTS_INCLUDE_DEPTH) return;
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(filename.c_str(), "r"), std::fclose);
  if (!file) return;
  char buffer[256];
  // Reads at most 254 characters at a time, so the rest of a longer line is handled as a line of
  // its own.
  while (std::fgets(buffer, 255, file.get())) {
    std::size_t i = 0;
    while (buffer[i] && cr_whitespace(buffer[i])) i++;
    if (buffer[i] == '\0' || buffer[i] == '#') continue;
    if (std::strncmp(buffer + i, "$include ", 9) == 0) {
      char *inc = buffer + i + 9;
      while (*inc && whitespace(*inc)) inc++;
      char *t = inc;
      while (*t && !cr_whitespace(*t)) t++;
      *t = '\0';
      // inc points into this call's buffer, but the parameter is a std::string, so the nested call
      // works on its own copy and its own buffer.
      if (*inc) snarf_hosts(inc, depth + 1);
      continue;
    }
    // The address in front of the names.  An IPv6 address need not begin
    // with a digit, but no host name holds a ':'.
    std::size_t field_end = i;
    while (buffer[field_end] && !cr_whitespace(buffer[field_end])) field_end++;
    // Skips the address field when there is one. After it, "web www # note" adds "web" and "www";
    // a '#' ends the line only where a word would begin.
    if ((buffer[i] >= '0' && buffer[i] <= '9') || std::memchr(buffer + i, ':', field_end - i)) i = field_end;
    while (buffer[i]) {
      while (cr_whitespace(buffer[i])) i++;
      if (buffer[i] == '\0' || buffer[i] == '#') break;
      std::size_t start = i;
      while (buffer[i] && !cr_whitespace(buffer[i])) i++;
      add_host_name(std::string(buffer + start, i - start));
    }
  }
}

}  // namespace

void snarf_hosts_from_file(const std::string &filename) { snarf_hosts(filename, 0); }

void initialize_hostname_list() {
  const std::string *file = get_string_value("HOSTFILE");
  if (!file) file = get_string_value("hostname_completion_file");
  snarf_hosts_from_file(file ? *file : std::string(DEFAULT_HOSTS_FILE));
  // Set only if at least one name was read, so an empty or unreadable file is tried again on the
  // next request.
  if (!hostname_list.empty()) hostname_list_initialized = 1;
}

// Returns the shared list itself, not a copy, so callers see later additions and must not hold on
// to elements while the list may change.
const strvec &get_hostname_list() {
  if (!hostname_list_initialized) {
    // HOSTFILE changed since the names were read: read them afresh.
    hostname_list.clear();
    initialize_hostname_list();
  }
  return hostname_list;
}

void clear_hostname_list() {
  hostname_list.clear();
  hostname_list.shrink_to_fit();
  hostname_list_initialized = 0;
}

char *hostname_completion_function(const char *text_c, int state) {
  static std::size_t local_index;
  static std::string word;
  static bool at_sign;
  static const strvec *list;
  if (state == 0) {
    word = text_c ? text_c : "";
    // The '@' is removed for comparing and put back on each match, so "@we" can give "@web".
    at_sign = !word.empty() && word[0] == '@';
    if (at_sign) word.erase(0, 1);
    local_index = 0;
    list = &get_hostname_list();
  }
  while (list && local_index < list->size()) {
    const std::string &name = (*list)[local_index++];
    if (starts_with(name, word, false)) return dup_cstr(at_sign ? "@" + name : name);
  }
  return nullptr;
}

// ---------------------------------------------------------------- services and groups

char *vesk_servicename_completion_function(const char *text_c, int state) {
  static std::string word;
  if (state == 0) {
    word = text_c ? text_c : "";
    setservent(0);
  }
  while (struct servent *srvent = getservent()) {
    // Each call goes on to the next service entry, so one entry yields at most one match: its name
    // if that fits, otherwise its first fitting alias. The strings are copied because getservent
    // reuses its storage.
    if (word.empty() || starts_with(srvent->s_name, word, false)) return dup_cstr(srvent->s_name);
    for (char **alias = srvent->s_aliases; alias && *alias; alias++)
      if (starts_with(*alias, word, false)) return dup_cstr(*alias);
  }
  endservent();
  return nullptr;
}

char *vesk_groupname_completion_function(const char *text_c, int state) {
  static std::string word;
  if (state == 0) {
    word = text_c ? text_c : "";
    setgrent();
  }
  while (struct group *grent = getgrent())
    if (starts_with(grent->gr_name, word, false)) return dup_cstr(grent->gr_name);
  // The group database is closed only once the entries run out; a search dropped earlier leaves it
  // open until setgrent rewinds it for the next one.
  endgrent();
  return nullptr;
}

// ---------------------------------------------------------------- glob words

char *glob_complete_word(const char *text_c, int state) {
  static std::optional<strvec> matches;
  static std::size_t ind;
  if (state == 0) {
    zk_filename_completion_desired = 1;
    std::string ttext = tilde_expand_word(text_c ? text_c : "");
    globorig = ttext;
    globtext = zk_explicit_arg ? ttext + "*" : ttext;
    std::string pattern = word_to_glob_text(ttext);
    // Added after the word has been marked, so this star stays a live pattern. Added earlier, it
    // would become a literal after an open quote, as in `"ab`.
    if (zk_explicit_arg) pattern += '*';
    matches = shell_glob_filename(pattern, 0);
    ind = 0;
  }
  if (!matches || ind >= matches->size()) return nullptr;
  return dup_cstr((*matches)[ind++]);
}

// ---------------------------------------------------------------- history words

char *history_completion_generator(const char *hint_text, int state) {
  static strvec words;
  static std::size_t local_index;
  static std::string text;
  if (state == 0) {
    if (dabbrev_expand_active) zk_completion_suppress_append = 1;
    local_index = 0;
    text = hint_text ? hint_text : "";
    words.clear();
    const auto &list = history_list();
    // Walks from the newest line back. Words within a line keep their order, and repeated words
    // are not removed.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (!*it) continue;
      for (std::string &w : history_tokenize((*it)->line)) words.push_back(std::move(w));
    }
    // Normal completion gets the words in sorted order; dabbrev expansion needs the most recent
    // candidates first and so leaves them alone.
    if (!dabbrev_expand_active) std::stable_sort(words.begin(), words.end());
  }
  while (local_index < words.size()) {
    const std::string &w = words[local_index++];
    if (starts_with(w, text, false)) return dup_cstr(w);
  }
  return nullptr;
}

// ---------------------------------------------------------------- command substitutions

char *command_subst_completion_function(const char *text_c, int state) {
  static char **matches;
  static std::string orig_prefix;  // what was skipped in front of the match
  static int cmd_index;
  if (state == 0) {
    std::string text = text_c ? text_c : "";
    std::size_t start_len = 0;
    if (text[0] == '`')
      start_len = 1;
    else if (text[0] == '$' && text[1] == '(')
      start_len = 2;
    zk_completion_suppress_quote = 1;
    std::string rest = text.substr(start_len);
    // The list is static and outlives each call, so the one from the previous search is released
    // here, when a new search begins.
    _zk_free_match_list(matches);
    matches = nullptr;

    // Finds where the last word of the substitution begins. For "$(ls sr" rest is "ls sr" and the
    // scan stops at the blank at 2, so the word is "sr" and start_len becomes 2 + 3 = 5. Stopping
    // at 0 means the whole rest is one command word.
    std::size_t v = rest.empty() ? 0 : rest.size() - 1;
    while (v > 0 && !whitespace(rest[v]) && !member(rest[v], COMMAND_SEPARATORS)) v--;
    if (v == 0) {
      matches = zk_completion_matches(rest.c_str(), command_word_completion_function);
    } else {
      v++;
      std::string word = rest.substr(v);
      start_len += v;
      // After a blank the word is an argument and is completed as a file name; after a separator
      // it begins a new command.
      if (whitespace(rest[v - 1]))
        matches = zk_completion_matches(word.c_str(), zk_filename_completion_function);
      else
        matches = zk_completion_matches(word.c_str(), command_word_completion_function);
    }
    orig_prefix = text.substr(0, start_len);
    // With several matches, entry 0 is their common prefix and is skipped by starting at 1; a
    // single match sits at 0 itself.
    cmd_index = matches && matches[0] && matches[1];
    if (matches && matches[0] && !matches[1] && test_for_directory(matches[0]))
      zk_completion_append_character = '/';
    else
      zk_completion_suppress_append = 1;
  }
  if (!matches || !matches[cmd_index]) {
    zk_filename_quoting_desired = 0;
    return nullptr;
  }
  return dup_cstr(orig_prefix + matches[cmd_index++]);
}

// ---------------------------------------------------------------- programmable results

char *prog_complete_return(const char *, int matchnum) {
  // Entries are returned as the compspec produced them, without being checked against the text
  // again.
  if (matchnum == 0) prog_complete_index = 0;
  if (!prog_complete_matches || prog_complete_index >= prog_complete_matches->size()) return nullptr;
  return dup_cstr((*prog_complete_matches)[prog_complete_index++]);
}

char *return_zero(const char *, int) { return nullptr; }

// ---------------------------------------------------------------- ignoring names

void _ignore_completion_names(char **names, int (*name_func)(const char *)) {
  // Keeps the names for which name_func returns nonzero. The list owns its strings, so every name
  // dropped from it is freed, while the array itself stays in place and stays null-terminated.
  if (!names || !names[0]) return;
  // One match: names[0] is the match itself, not a common prefix.
  if (!names[1]) {
    if (force_fignore && !name_func(names[0])) {
      std::free(names[0]);
      names[0] = nullptr;
    }
    return;
  }

  std::vector<char *> kept, rejected;
  for (int i = 1; names[i]; i++) (name_func(names[i]) ? kept : rejected).push_back(names[i]);

  if (kept.empty()) {
    // Nothing acceptable: with force_fignore nothing is offered, else the
    // list stays as it was.
    if (force_fignore) {
      for (int i = 0; names[i]; i++) std::free(names[i]);
      names[0] = nullptr;
    }
    return;
  }
  for (char *r : rejected) std::free(r);
  if (kept.size() == 1) {
    // A sole survivor must move to slot 0, where a single match is expected, so the old common
    // prefix is freed to make room.
    std::free(names[0]);
    names[0] = kept[0];
    names[1] = nullptr;
    return;
  }
  // Survivors are packed from slot 1 in their old order. Slot 0 keeps the prefix computed for the
  // full list, which is still shared by all of them though it may now be shorter than it could be.
  std::size_t n = 1;
  for (char *k : kept) names[n++] = k;
  names[n] = nullptr;
}

int name_is_acceptable(const char *name) {
  std::size_t nlen = std::strlen(name);
  for (const ignore_item &p : fignore.ignores) {
    std::size_t plen = p.val.size();
    // The name must be longer than the suffix: with ".o" ignored, "main.o" is rejected but a file
    // called just ".o" is accepted.
    if (plen > 0 && nlen > plen && std::strcmp(p.val.c_str(), name + nlen - plen) == 0) return 0;
  }
  return 1;
}

int filename_completion_ignore(char **names) {
  setup_ignore_patterns(&fignore);
  if (fignore.num_ignores == 0) return 0;
  _ignore_completion_names(names, name_is_acceptable);
  return 0;
}

int vesk_ignore_filenames(char **names) {
  // Keeps directories only. If there are none, force_fignore decides whether the list is emptied
  // or left as it was.
  _ignore_completion_names(names, test_for_directory);
  return 0;
}

int vesk_ignore_everything(char **names) {
  if (!names) return 0;
  for (int i = 0; names[i]; i++) std::free(names[i]);
  // The array belongs to the caller, so an empty list is shown by a null first entry rather than
  // by freeing it.
  names[0] = nullptr;
  return 0;
}

// ---------------------------------------------------------------- word breaks

void reset_completer_word_break_chars() {
  // The editor holds only a raw pointer into this string, so the pointer has to be set again after
  // every assignment.
  word_break_storage = perform_hostname_completion ? completer_word_breaks : nohostname_word_breaks;
  zk_completer_word_break_characters = word_break_storage.c_str();
}

int enable_hostname_completion(int on) {
  int old_value = perform_hostname_completion;
  perform_hostname_completion = on ? 1 : 0;
  zk_special_prefixes = on ? "$@" : "$";

  // Only the editor's own default is replaced: breaks a start-up file set
  // through COMP_WORDBREAKS before the editor was set up are the user's.
  const char *breaks = zk_completer_word_break_characters;
  if (!breaks ||
      (zk_basic_word_break_characters && std::strcmp(breaks, zk_basic_word_break_characters) == 0)) {
    reset_completer_word_break_chars();
    return old_value;
  }
  bool has_at = std::strchr(breaks, '@') != nullptr;
  if (has_at == (on != 0)) return old_value;
  // breaks may point into word_break_storage itself, so the edit is done on a copy before that
  // storage is replaced. Only '@' is added or removed; the user's other characters stay.
  std::string nv = breaks;
  if (on)
    nv.insert(nv.begin(), '@');
  else
    nv.erase(std::remove(nv.begin(), nv.end(), '@'), nv.end());
  word_break_storage = std::move(nv);
  zk_completer_word_break_characters = word_break_storage.c_str();
  return old_value;
}
