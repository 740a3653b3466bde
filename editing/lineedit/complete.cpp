// The completion engine: finds the word before the cursor, asks the
// application (or a generator) for matches, reduces the list and inserts,
// lists or cycles through the matches.  Also the stock file-name and
// user-name generators.
#include "editing/lineedit/complete.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <string>

#include "editing/lineedit/zkprivate.h"
#include "expand/tilde/tilde.h"

// ---------------------------------------------------------------- settings

zk_cpvfunc_t zk_completion_word_break_hook = nullptr;
const char *zk_completer_quote_characters = nullptr;
const char *zk_filename_quote_characters = nullptr;
const char *zk_special_prefixes = nullptr;
zk_linebuf_func_t zk_char_is_quoted_p = nullptr;

zk_completion_func_t zk_attempted_completion_function = nullptr;
// One-shot flag for the attempted-completion hook: when set, a null answer from the hook ends the
// attempt instead of falling back to the generator. gen_completion_matches clears it when it acts
// on it, so the hook has to set it again each time it wants this.
int zk_attempted_completion_over = 0;
zk_compentry_func_t zk_completion_entry_function = nullptr;
zk_compentry_func_t zk_menu_completion_entry_function = nullptr;
zk_compignore_func_t zk_ignore_some_completions_function = nullptr;
// Called by make_quoted_replacement with the open quote passed by address, so the function can
// report which quote it put in front of the name.
zk_quote_func_t zk_filename_quoting_function = zk_quote_filename;
zk_dequote_func_t zk_filename_dequoting_function = nullptr;
zk_dequote_name_func_t zk_filename_rewrite_hook = nullptr;
zk_icppfunc_t zk_filename_stat_hook = nullptr;
zk_icppfunc_t zk_directory_rewrite_hook = nullptr;
zk_icppfunc_t zk_directory_completion_hook = nullptr;

int zk_completion_type = 0;
int zk_filename_completion_desired = 0;
int zk_filename_quoting_desired = 1;
int zk_completion_suppress_append = 0;
int zk_completion_suppress_quote = 0;
int zk_completion_append_character = ' ';
int zk_completion_mark_symlink_dirs = 0;
int _zk_complete_display_matches_interrupt = 0;
int zk_completion_found_quote = 0;
int zk_completion_quote_character = 0;
int zk_completion_invoking_key = 0;

int zk_ignore_completion_duplicates = 1;
int zk_sort_completion_matches = 1;
// These three are references, not copies: assigning to one changes the underlying _zk_ variable at
// once, and both names stay in step.
int &zk_complete_with_tilde_expansion = _zk_complete_with_tilde_expansion;
int &zk_completion_query_items = _zk_completion_query_items;
int &zk_inhibit_completion = _zk_disable_completion;

// Read by zk_completion_mode: when the same command runs again and this is 0, the repeat lists the
// matches instead of completing.
int completion_changed_buffer = 0;
// Set by no_matches and read by the next zk_complete_internal, where a '?' request that follows a
// failure may insert a sole match instead of listing it.
int last_completion_failed = 0;

namespace {

char *save_text(const char *s) { return _zk_savestring(s ? s : ""); }

char **new_match_array(std::size_t slots) {
  // calloc zeroes the slots, so a list is null-terminated from the start, however few of them get
  // filled.
  auto **list = static_cast<char **>(std::calloc(slots, sizeof(char *)));
  if (!list) std::abort();
  return list;
}

int qsort_compare(const void *a, const void *b) {
  // Plain byte order, independent of the locale. Equal strings end up next to each other, which
  // remove_duplicate_matches relies on.
  return std::strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

void sort_matches(char **first, int n) {
  if (n > 1) std::qsort(first, n, sizeof(char *), qsort_compare);
}

// The word, dequoted when file names are quoted and a quote was seen in it.
// Returns a malloc'd text.
char *dequoted_word(const char *text) {
  // The filename flag is set by the generators while they run, so this gives the right answer only
  // after matches have been generated for the current word.
  if (zk_filename_completion_desired && zk_filename_quoting_desired && zk_completion_found_quote &&
      zk_filename_dequoting_function)
    return zk_filename_dequoting_function(text, zk_completion_quote_character);
  return save_text(text);
}

int compare_match(const char *text, const char *match) {
  char *word = dequoted_word(text);
  // Returns 0 when the match adds nothing to the word. Callers use a nonzero result as the
  // "nontrivial" flag that append_to_match takes.
  int r = std::strcmp(word ? word : "", match);
  std::free(word);
  return r;
}

bool fold_equal(wint_t a, wint_t b) {
  if (a == b) return true;
  // Case mapping is reached only with case folding on; by itself the '-' and '_' mapping has no
  // effect.
  if (!_zk_completion_case_fold) return false;
  if (std::towlower(a) == std::towlower(b)) return true;
  return _zk_completion_case_map && (a == L'-' || a == L'_') && (b == L'-' || b == L'_');
}

// Bytes that a and b have in common at their start, whole characters only.
int common_length(const char *a, const char *b) {
  if (!_zk_multibyte()) {
    int i = 0;
    while (a[i] && b[i] && fold_equal(static_cast<unsigned char>(a[i]), static_cast<unsigned char>(b[i]))) i++;
    return i;
  }
  // Each string needs its own conversion state, since the two are decoded in alternation.
  std::mbstate_t sa{}, sb{};
  int i = 0;
  while (a[i] && b[i]) {
    wchar_t wa = 0, wb = 0;
    // The length is capped by strnlen so that decoding doesn't run past the terminator of a string
    // that ends in a partial character.
    std::size_t la = std::mbrtowc(&wa, a + i, strnlen(a + i, MB_CUR_MAX), &sa);
    std::size_t lb = std::mbrtowc(&wb, b + i, strnlen(b + i, MB_CUR_MAX), &sb);
    if (la == static_cast<std::size_t>(-1) || la == static_cast<std::size_t>(-2) || la == 0) {
      // A byte that can't be decoded counts as a one-byte character with its own value, and the
      // state is reset because it is unusable after a failed conversion. This also guarantees that
      // the loop moves forward.
      la = 1, wa = static_cast<unsigned char>(a[i]), sa = {};
    }
    if (lb == static_cast<std::size_t>(-1) || lb == static_cast<std::size_t>(-2) || lb == 0) {
      lb = 1, wb = static_cast<unsigned char>(b[i]), sb = {};
    }
    // One index serves both strings, so characters that fold together but differ in byte length
    // have to end the common part; going on would leave i in the middle of a character in one of
    // them.
    if (la != lb || !fold_equal(static_cast<wint_t>(wa), static_cast<wint_t>(wb))) break;
    // Without case folding equal characters must also be equal bytes.
    if (!_zk_completion_case_fold && std::memcmp(a + i, b + i, la) != 0) break;
    i += static_cast<int>(la);
  }
  return i;
}

char *copy_bytes(const char *s, int n) {
  auto *r = static_cast<char *>(std::malloc(n + 1));
  if (!r) std::abort();
  std::memcpy(r, s, n);
  r[n] = '\0';
  return r;
}

// Fills slot 0 of list (matches in slots 1..matches) with their longest
// common prefix; text is the word as typed.
void compute_lcd_of_matches(char **list, int matches, const char *text) {
  // List layout used throughout: slot 0 holds the common prefix, the matches follow, then a null.
  // A sole match moves to slot 0 and leaves slot 1 null, so callers test matches[1] to tell one
  // match from several. The pointer is moved, not copied, which keeps a single owner for the text.
  if (matches == 1) {
    list[0] = list[1];
    list[1] = nullptr;
    return;
  }
  // Comparing neighbours is enough, because what all of them share is the smallest of the
  // neighbouring overlaps. For "foobar", "foobaz", "fool" the lengths are 5 and 3, so low ends at
  // 3 and the prefix is "foo".
  int low = 1 << 30;
  for (int i = 1; i < matches; i++) low = std::min(low, common_length(list[i], list[i + 1]));
  // With nothing in common, slot 0 repeats the typed word. An empty prefix here would lose what
  // the user typed when slot 0 is used as the replacement.
  if (low == 0 && text && *text) {
    list[0] = save_text(text);
    return;
  }
  const char *source = list[1];
  if (_zk_completion_case_fold) {
    // Take the prefix from a match that starts as the user typed it.
    char *word = dequoted_word(text ? text : "");
    // Sorting first makes the choice of source depend on the names and not on the order in which
    // the generator returned them.
    if (zk_sort_completion_matches) sort_matches(list + 1, matches);
    source = list[1];
    int wlen = word ? static_cast<int>(std::strlen(word)) : 0;
    // For the word "ma" with "Makefile" and "main.c", low is 2 and the sorted list starts with
    // "Makefile". The loop picks "main.c", so the prefix comes out as "ma" and the typed case
    // survives; without a hit the first match supplies it.
    if (word && wlen <= low)
      for (int i = 1; i <= matches; i++)
        if (std::strncmp(list[i], word, wlen) == 0) {
          source = list[i];
          break;
        }
    std::free(word);
  }
  list[0] = copy_bytes(source, low);
}

// Drops duplicate matches (sorting first when asked).  Returns the list,
// possibly a new array (the old one is freed).
char **remove_duplicate_matches(char **matches) {
  int n = _zk_match_list_size(matches);
  // A size of 0 also covers the one-match form, where only slot 0 is filled, so such a list comes
  // back untouched.
  if (n == 0) return matches;
  if (zk_sort_completion_matches) sort_matches(matches + 1, n);
  char *prefix = matches[0];
  // Room for slot 0, up to n matches and the closing null.
  char **result = new_match_array(n + 2);
  int j = 1;
  for (int i = 1; i <= n; i++) {
    // Only neighbours are compared, so with sorting turned off equal matches that are apart both
    // stay. Of a run of equal ones the last is kept and the others are freed.
    if (matches[i + 1] && std::strcmp(matches[i], matches[i + 1]) == 0)
      std::free(matches[i]);
    else
      result[j++] = matches[i];
  }
  result[0] = prefix;
  // Two identical matches "foo" reduce to one that equals the prefix "foo". Dropping slot 1 turns
  // the list into the one-match form, so the callers complete it instead of treating it as
  // ambiguous.
  if (j == 2 && std::strcmp(result[0], result[1]) == 0) {
    std::free(result[1]);
    result[1] = nullptr;
  }
  std::free(matches);
  return result;
}

// Duplicates and the ignore hook.  0 when nothing is left (the list is freed
// and *listp nulled).
int postprocess_matches(char ***listp, int matching_filenames) {
  char **matches = *listp;
  if (!matches) return 0;
  if (zk_ignore_completion_duplicates) matches = remove_duplicate_matches(matches);
  if (zk_ignore_some_completions_function && matching_filenames) {
    // Counts include slot 0, so after - 1 below is the number of matches that the hook left.
    int before = 0;
    while (matches[before]) before++;
    zk_ignore_some_completions_function(matches);
    // The hook edits the list in place and signals that nothing is left by a null slot 0.
    if (!matches[0]) {
      _zk_free_match_list(matches);
      *listp = nullptr;
      return 0;
    }
    int after = 0;
    while (matches[after]) after++;
    // Fewer matches may share a longer prefix, so slot 0 is worked out again. The old prefix
    // serves as the fallback word and can be freed only afterwards, since compute_lcd_of_matches
    // overwrites slot 0 without freeing it.
    if (after > 1 && after < before) {
      char *old = matches[0];
      compute_lcd_of_matches(matches, after - 1, old);
      std::free(old);
    }
  }
  *listp = matches;
  return 1;
}

char **gen_completion_matches(const char *text, int start, int end, zk_compentry_func_t generator, int found_quote,
                              int quote_char) {
  // Published before any hook or generator runs, because dequoted_word and the file-name generator
  // read these globals. They stay set until _zk_reset_completion_state.
  zk_completion_found_quote = found_quote;
  zk_completion_quote_character = quote_char;
  char **matches = nullptr;
  if (zk_attempted_completion_function) {
    // The hook has the first say. A non-null list is used as it is, an empty list means no
    // matches, and null falls through to the generator unless zk_attempted_completion_over is set.
    matches = zk_attempted_completion_function(text, start, end);
    if (_zk_caught_signal) {
      // A signal voids the result: the list is freed before the signal is processed, and the
      // caller sees null, the same as for no matches.
      _zk_free_match_list(matches);
      zk_check_signals();
      return nullptr;
    }
    if (matches && !matches[0]) {
      // An empty list from the hook: no matches.
      std::free(matches);
      matches = nullptr;
      zk_attempted_completion_over = 0;
      return nullptr;
    }
    if (matches || zk_attempted_completion_over) {
      zk_attempted_completion_over = 0;
      return matches;
    }
  }
  matches = zk_completion_matches(text, generator);
  if (_zk_caught_signal) {
    _zk_free_match_list(matches);
    zk_check_signals();
    return nullptr;
  }
  return matches;
}

// match quoted for insertion, or match itself when no quoting applies.
char *make_quoted_replacement(char *match, int mtype, char *qc) {
  // Returns either match itself or a new text, so callers compare the pointers to know whether
  // there is something to free. Quoting needs a file-name completion, a configured quote set and
  // at least one character in the match that calls for quotes.
  if (!match || !zk_completer_quote_characters || !zk_filename_completion_desired || !zk_filename_quoting_desired)
    return match;
  if (qc && *qc && !std::strchr(zk_completer_quote_characters, *qc)) return match;
  if (!zk_filename_quote_characters || !std::strpbrk(match, zk_filename_quote_characters)) return match;
  if (!zk_filename_quoting_function) return match;
  char *r = zk_filename_quoting_function(match, mtype, qc);
  return r ? r : match;
}

void insert_match(char *match, int start, int mtype, char *qc) {
  // The quoting function may write a different quote to *qc, so the old value is kept to recognise
  // the quote that stands in the line before the word.
  char oqc = qc ? *qc : 0;
  char *replacement = make_quoted_replacement(match, mtype, qc);
  if (!replacement) return;
  int rlen = static_cast<int>(std::strlen(replacement));
  // An opening quote just before the word is replaced too when the
  // replacement brings its own (or quoting changed it).
  if (qc && *qc && start > 0 && zk_line_buffer[start - 1] == *qc && replacement[0] == *qc)
    start--;
  else if (qc && *qc != oqc && start > 0 && zk_line_buffer[start - 1] == oqc && oqc && replacement[0] != oqc)
    start--;
  // Last byte of the word as typed; the replaced range runs from start to the cursor. In a menu
  // cycle this is what removes the previous match along with anything appended to it.
  int end = zk_point - 1;
  // Don't double a closing quote under the cursor.
  if (qc && *qc && rlen > 0 && zk_point < zk_end && zk_line_buffer[zk_point] == *qc && replacement[rlen - 1] == *qc)
    end++;
  if (_zk_skip_completed_text) {
    // Steps over text already in the line. With "foobar", the cursor after "foo" and the match
    // "foobar", start moves from 0 to 6 and r is used up, so nothing is inserted and the cursor
    // just lands at 6 instead of producing "foobarbar".
    const char *r = replacement;
    while (start < zk_end && *r && zk_line_buffer[start] == *r) start++, r++;
    if (start <= end || *r) _zk_replace_text(r, start, end);
    zk_point = start + static_cast<int>(std::strlen(r));
  } else {
    _zk_replace_text(replacement, start, end);
  }
  if (replacement != match) std::free(replacement);
}

void append_to_match(const char *text, int delimiter, int quote_char, int nontrivial_match) {
  // Holds at most a closing quote, one further character and the terminator.
  char suffix[4];
  int n = 0;
  // A closing quote is added only if the byte before the cursor isn't that quote already. It goes
  // ahead of the delimiter or append character, so a quoted name ends in quote, then space.
  if (quote_char && zk_point > 0 && !zk_completion_suppress_quote && zk_line_buffer[zk_point - 1] != quote_char)
    suffix[n++] = static_cast<char>(quote_char);
  // A delimiter found by the word search takes the place of the append character and is not
  // affected by zk_completion_suppress_append.
  if (delimiter)
    suffix[n++] = static_cast<char>(delimiter);
  else if (!zk_completion_suppress_append && zk_completion_append_character)
    suffix[n++] = static_cast<char>(zk_completion_append_character);
  suffix[n] = '\0';

  if (zk_filename_completion_desired) {
    // text is the unquoted match, not what insert_match put in the line, so it can be looked up on
    // disk once the tilde is expanded.
    std::string expanded = tilde_expand_word(text ? text : "");
    char *filename = save_text(expanded.c_str());
    if (zk_filename_stat_hook) zk_filename_stat_hook(&filename);
    struct stat st;
    // lstat keeps a link to a directory from looking like one right after it was completed. When
    // the word was already complete, stat follows the link and the slash is added: "li" first
    // becomes "link", and completing again gives "link/".
    int s = (nontrivial_match && !zk_completion_mark_symlink_dirs) ? lstat(filename, &st) : stat(filename, &st);
    if (s == 0 && S_ISDIR(st.st_mode)) {
      if (_zk_complete_mark_directories) {
        // A slash on either side of the cursor is enough; this avoids "dir//" when completing in
        // the middle of a path.
        bool on_slash = zk_point < zk_end && zk_line_buffer[zk_point] == '/';
        bool after_slash = zk_point > 0 && zk_line_buffer[zk_point - 1] == '/';
        if (!on_slash && !after_slash) zk_insert_text("/");
      }
    } else if (s == 0 && S_ISLNK(st.st_mode) && path_isdir(filename)) {
      // A link to a directory, not marked: nothing is added.
    } else if (zk_point == zk_end && n > 0) {
      zk_insert_text(suffix);
    }
    std::free(filename);
  } else if (n > 0 && zk_point == zk_end) {
    zk_insert_text(suffix);
  }
}

void insert_all_matches(char **matches, int point, char *qc) {
  // Deletion and insertions form one group, so a single undo brings the typed word back.
  zk_begin_undo_group();
  // The opening quote is removed with the word, since each match is quoted separately.
  if (qc && *qc && point > 0 && zk_line_buffer[point - 1] == *qc) point--;
  zk_delete_text(point, zk_point);
  zk_point = point;
  auto insert_one = [&](char *m) {
    char *r = make_quoted_replacement(m, SINGLE_MATCH, qc);
    zk_insert_text(r);
    zk_insert_text(" ");
    if (r != m) std::free(r);
  };
  if (matches[1])
    for (int i = 1; matches[i]; i++) insert_one(matches[i]);
  else
    insert_one(matches[0]);
  zk_end_undo_group();
}

// The word of this completion: its bounds, the open quote and delimiter.
struct completion_word {
  // start is the first byte of the word and end is the cursor, one past its last byte.
  int start = 0, end = 0;
  int found_quote = 0, delimiter = 0;
  char quote_char = 0;
  char *text = nullptr;  // malloc'd
};

completion_word find_word() {
  completion_word w;
  w.end = zk_point;
  // The search reports the start of the word by moving zk_point, so the cursor is saved in end and
  // put back afterwards. At position 0 there is nothing to search and the word is empty.
  if (zk_point) w.quote_char = _zk_find_completion_word(&w.found_quote, &w.delimiter);
  w.start = zk_point;
  zk_point = w.end;
  w.text = zk_copy_text(w.start, w.end);
  return w;
}

zk_compentry_func_t default_generator(bool menu) {
  if (menu && zk_menu_completion_entry_function) return zk_menu_completion_entry_function;
  if (zk_completion_entry_function) return zk_completion_entry_function;
  return zk_filename_completion_function;
}

// Clears the completing state on every way out.
struct completing_scope {
  completing_scope() { ZK_SETSTATE(ZK_STATE_COMPLETING); }
  ~completing_scope() { ZK_UNSETSTATE(ZK_STATE_COMPLETING); }
  completing_scope(const completing_scope &) = delete;
  completing_scope &operator=(const completing_scope &) = delete;
};

// Owners that free a match list or a malloc'd text on every way out (the
// pager's abort unwinds through a completion).
struct list_deleter {
  void operator()(char **m) const { _zk_free_match_list(m); }
};
struct text_deleter {
  void operator()(char *t) const { std::free(t); }
};
using list_owner = std::unique_ptr<char *[], list_deleter>;
using text_owner = std::unique_ptr<char[], text_deleter>;

// Common exit for a failed completion. It records the failure for the next call and clears the
// quote state, so every field a later completion reads is in order.
int no_matches() {
  zk_ding();
  completion_changed_buffer = 0;
  last_completion_failed = 1;
  _zk_reset_completion_state();
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- the interface

void _zk_free_match_list(char **matches) {
  if (!matches) return;
  for (int i = 0; matches[i]; i++) std::free(matches[i]);
  std::free(matches);
}

int _zk_match_list_size(char **matches) {
  // A list with only slot 0 filled gives 0, not 1: the count covers the matches after the prefix.
  if (!matches || !matches[0]) return 0;
  int n = 0;
  while (matches[n + 1]) n++;
  return n;
}

void _zk_reset_completion_state() {
  zk_completion_found_quote = 0;
  zk_completion_quote_character = 0;
}

// Runs before each completion, so what a hook or generator changes in these settings lasts for
// that completion only.
void set_completion_defaults(int what) {
  zk_completion_type = what;
  zk_filename_completion_desired = 0;
  zk_filename_quoting_desired = 1;
  zk_completion_suppress_append = 0;
  zk_completion_suppress_quote = 0;
  zk_completion_append_character = ' ';
  zk_completion_mark_symlink_dirs = _zk_complete_mark_symlink_dirs;
  _zk_complete_display_matches_interrupt = 0;
}

char *zk_quote_filename(const char *text, int, char *qc) {
  std::string r;
  char q = zk_completer_quote_characters ? *zk_completer_quote_characters : 0;
  // Adds just the opening quote and reports it through qc; append_to_match supplies the closing
  // one. If the first quote character is '"', the name a b becomes "a b with *qc set to '"'. With
  // no quote characters the text is unchanged and *qc is 0.
  if (q) r.push_back(q);
  r += text ? text : "";
  if (qc) *qc = q;
  return save_text(r.c_str());
}

char _zk_find_completion_word(int *found_quote_p, int *delimiter_p) {
  const char *line = zk_line_buffer;
  int end = zk_point, found_quote = 0, delimiter = 0;
  char quote_char = 0;
  // Break characters come from the hook, then the application's set, then the basic set; a null
  // from the hook means it has no opinion.
  const char *brkchars = zk_completion_word_break_hook ? zk_completion_word_break_hook() : nullptr;
  if (!brkchars) brkchars = zk_completer_word_break_characters;
  if (!brkchars) brkchars = zk_basic_word_break_characters ? zk_basic_word_break_characters : "";

  if (zk_completer_quote_characters && *zk_completer_quote_characters) {
    bool pass_next = false;
    // Quotes can only be understood from the start of the line, hence a forward pass up to the
    // cursor. In ls "my fi the quote at 3 sets zk_point to 4 and quote_char stays set, so the word
    // is "my fi" with its space.
    for (int scan = 0; scan < end; scan = _zk_next_char(scan)) {
      char c = line[scan];
      if (pass_next) {
        pass_next = false;
        continue;
      }
      // Inside single quotes a backslash is an ordinary character; elsewhere it hides the next
      // character, including a quote. found_quote collects flags for the whole stretch scanned,
      // closed quotes included.
      if (quote_char != '\'' && c == '\\') {
        pass_next = true;
        found_quote |= ZK_QF_BACKSLASH;
        continue;
      }
      if (quote_char) {
        if (c == quote_char) {
          quote_char = 0;
          // A closed quote no longer bounds the word; putting zk_point back at the cursor lets the
          // backward search below run.
          zk_point = end;
        }
        continue;
      }
      if (std::strchr(zk_completer_quote_characters, c)) {
        quote_char = c;
        zk_point = scan + 1;
        found_quote |= c == '\'' ? ZK_QF_SQUOTE : c == '"' ? ZK_QF_DQUOTE : ZK_QF_OTHER_QUOTE;
      }
    }
  }

  // The quote_char test matters when the quote is right before the cursor: zk_point equals end
  // there too, but the word is empty and must not be extended backwards.
  if (zk_point == end && !quote_char) {
    bool walked = false;
    while (zk_point > 0) {
      zk_point = _zk_prev_char(zk_point);
      walked = true;
      char c = line[zk_point];
      // strchr also finds the terminator, so a null byte has to be excluded explicitly.
      if (!std::strchr(brkchars, c) || c == '\0') continue;
      if (zk_char_is_quoted_p && found_quote && zk_char_is_quoted_p(line, zk_point)) continue;
      break;
    }
    char c = line[zk_point];
    if (walked && c && zk_point < end) {
      // The loop can also stop at position 0 without meeting a break character, so the byte is
      // tested again. In "ls foo" it stops on the space at 2 and the word starts at 3; in "foo" it
      // stays at 0 and the f belongs to the word.
      bool isbrk = std::strchr(brkchars, c) != nullptr;
      if (isbrk && zk_char_is_quoted_p && found_quote && zk_char_is_quoted_p(line, zk_point)) isbrk = false;
      if (isbrk) {
        // A basic quote that acted as the break becomes the delimiter to append later, provided
        // that at least one byte follows it.
        if (zk_basic_quote_characters && std::strchr(zk_basic_quote_characters, c) && end - zk_point > 1)
          delimiter = static_cast<unsigned char>(c);
        // A break character listed as a special prefix stays part of the word: with '$' in both
        // sets, "$HO" is passed on whole.
        if (!zk_special_prefixes || !std::strchr(zk_special_prefixes, c)) zk_point++;
      }
    }
  }
  if (found_quote_p) *found_quote_p = found_quote;
  if (delimiter_p) *delimiter_p = delimiter;
  return quote_char;
}

char **zk_completion_matches(const char *text, zk_compentry_func_t generator) {
  if (!generator) return nullptr;
  std::size_t size = 11, count = 0;
  char **list = new_match_array(size);
  // The generator protocol: the second argument is 0 on the first call, which tells the generator
  // to start over, and nonzero after that. Each returned text becomes the list's to free, and null
  // ends the run.
  while (char *m = generator(text, static_cast<int>(count))) {
    // Slot count + 1 takes the match and count + 2 the null. With 11 slots the tenth match, at
    // count 9, would need slot 11, so the array grows to 21 first.
    if (count + 2 >= size) {
      std::size_t nsize = size + 10;
      auto **grown = static_cast<char **>(std::realloc(list, nsize * sizeof(char *)));
      if (!grown) std::abort();
      list = grown;
      // realloc leaves the added slots undefined, unlike calloc.
      std::fill(list + size, list + nsize, nullptr);
      size = nsize;
    }
    list[++count] = m;
    list[count + 1] = nullptr;
  }
  if (count == 0) {
    std::free(list);
    return nullptr;
  }
  compute_lcd_of_matches(list, static_cast<int>(count), text);
  return list;
}

int zk_completion_mode(zk_command_func_t cfunc) {
  // A first Tab that changes nothing is followed by a listing on the second. If the first one
  // altered the line, the second is treated as a fresh completion.
  if (zk_last_func == cfunc && !completion_changed_buffer) return '?';
  if (_zk_complete_show_all) return '!';
  if (_zk_complete_show_unmodified) return '@';
  return TAB;
}

int zk_complete_internal(int what) {
  completing_scope scope;
  int saved_failed = last_completion_failed;
  // Comes ahead of the search and generation, since the hooks and generators may override these
  // values, as the file-name generator does with zk_filename_completion_desired.
  set_completion_defaults(what);
  text_owner saved_line(save_text(zk_line_buffer));
  zk_compentry_func_t generator = default_generator(false);

  completion_word w = find_word();
  text_owner text(w.text);
  char **found = gen_completion_matches(text.get(), w.start, w.end, generator, w.found_quote, w.quote_char);
  // Taken before postprocess_matches, which may free or replace slot 0, and after generation,
  // because dequoting depends on flags set there.
  int nontrivial = found && compare_match(text.get(), found[0]) != 0;
  int tlen = static_cast<int>(std::strlen(text.get()));
  if (!found || !postprocess_matches(&found, zk_filename_completion_desired)) return no_matches();
  // Ownership starts only here: postprocess_matches may swap the array for a new one, and an
  // earlier owner would be left with a freed pointer.
  list_owner owner(found);
  char **matches = owner.get();

  char quote_char = w.quote_char;
  switch (what) {
    case TAB:
    case '!':
    case '@':
      // In the listing modes an ambiguous prefix shorter than the typed word is not inserted, as
      // that would take characters away from the user.
      if (*matches[0] && (what == TAB || !matches[1] || static_cast<int>(std::strlen(matches[0])) >= tlen))
        insert_match(matches[0], w.start, matches[1] ? MULT_MATCH : SINGLE_MATCH, &quote_char);
      if (matches[1]) {
        if (what == '!')
          display_matches(matches);
        else if (what == '@') {
          if (!nontrivial) display_matches(matches);
        } else if (zk_editing_mode != 0)
          zk_ding();
      } else {
        // Has to follow insert_match, which may have changed quote_char to the quote it put in;
        // that is the one to close here.
        append_to_match(matches[0], w.delimiter, quote_char, nontrivial);
      }
      break;
    case '*':
      insert_all_matches(matches, w.start, &quote_char);
      break;
    case '?':
      // After a failed attempt, a '?' request that now finds exactly one match completes it, since
      // a list of one would be of little help.
      if (saved_failed && *matches[0] && !matches[1]) {
        insert_match(matches[0], w.start, SINGLE_MATCH, &quote_char);
        append_to_match(matches[0], w.delimiter, quote_char, nontrivial);
        break;
      }
      display_matches(matches);
      if (_zk_complete_display_matches_interrupt) {
        _zk_complete_display_matches_interrupt = 0;
        if (zk_signal_event_hook) zk_signal_event_hook();
      }
      break;
    default:
      _zk_ttymsg("bad value %d for what_to_do in zk_complete", what);
      zk_ding();
      _zk_reset_completion_state();
      return 1;
  }
  if (*matches[0]) last_completion_failed = 0;
  // Compares the whole line with the copy made at the start, so an insertion that leaves the text
  // as it was counts as no change and the next Tab lists.
  completion_changed_buffer = std::strcmp(zk_line_buffer, saved_line.get()) != 0;
  _zk_reset_completion_state();
  if (_zk_caught_signal) zk_check_signals();
  return 0;
}

// ---------------------------------------------------------------- bindable commands

int zk_complete(int count, int key) {
  zk_completion_invoking_key = key;
  // With completion off the key is inserted as text, and a key of 0 stands for a tab.
  if (zk_inhibit_completion) return zk_insert(count, key ? key : '\t');
  return zk_complete_internal(zk_completion_mode(zk_complete));
}

int zk_possible_completions(int, int key) {
  zk_completion_invoking_key = key;
  return zk_complete_internal('?');
}

int zk_insert_completions(int, int key) {
  zk_completion_invoking_key = key;
  return zk_complete_internal('*');
}

namespace {

// The state a menu-completion cycle keeps between calls.
struct menu_state {
  char **matches = nullptr;
  char *orig_text = nullptr;
  // orig_start stays fixed during a cycle: each step replaces the text from there up to the
  // cursor.
  int orig_start = 0, orig_end = 0;
  // size counts slot 0 as well, so three matches give 4 and a sole match gives 1; index 0 is the
  // prefix or that sole match.
  int size = 0, index = 0;
  int nontrivial = 0;
  int delimiter = 0;
  char quote_char = 0;
  // Marks a cycle as finished, which makes the next zk_menu_complete start anew even if it
  // directly follows this one.
  bool full = false;

  void reset() {
    _zk_free_match_list(matches);
    matches = nullptr;
    std::free(orig_text);
    orig_text = nullptr;
    size = index = 0;
    full = false;
  }
  // Starts a cycle; false (after the bell) when there is nothing to cycle.
  bool start() {
    reset();
    completing_scope scope;
    set_completion_defaults('%');
    zk_compentry_func_t generator = default_generator(true);
    completion_word w = find_word();
    orig_start = w.start;
    orig_end = w.end;
    // The state takes over the word's text; reset frees it.
    orig_text = w.text;
    quote_char = w.quote_char;
    delimiter = w.delimiter;
    matches = gen_completion_matches(orig_text, orig_start, orig_end, generator, w.found_quote, w.quote_char);
    nontrivial = matches && compare_match(orig_text, matches[0]) != 0;
    // On failure postprocess_matches has already freed the list and nulled the pointer, so the
    // reset below does not free it twice.
    if (!matches || !postprocess_matches(&matches, zk_filename_completion_desired)) {
      zk_ding();
      reset();
      completion_changed_buffer = 0;
      _zk_reset_completion_state();
      return false;
    }
    while (matches[size]) size++;
    return true;
  }
  // Moves the index by count over slot 0 and the matches.
  void step(int count) {
    // Requires a nonzero size. The remainder keeps the sign of count, so with size 4, index 0 and
    // count -1 the result is -1, and adding size gives 3, the last match.
    long i = (static_cast<long>(index) + count % size) % size;
    if (i < 0) i += size;
    index = static_cast<int>(i);
  }
};

menu_state menu, old_menu;

}  // namespace

int zk_menu_complete(int count, int) {
  // Forward and backward commands share one cycle, so the direction can change midway without
  // starting over.
  bool continuing = (zk_last_func == zk_menu_complete || zk_last_func == zk_backward_menu_complete) && !menu.full;
  if (!continuing) {
    if (!menu.start()) return 0;
    // The common prefix goes in first. Unless prefix-first is set, the code then carries on to the
    // step below, so the first key press already shows a match.
    insert_match(menu.matches[0], menu.orig_start, menu.matches[1] ? MULT_MATCH : SINGLE_MATCH, &menu.quote_char);
    if (menu.size <= 1) {
      append_to_match(menu.matches[0], menu.delimiter, menu.quote_char, menu.nontrivial);
      menu.full = true;
      completion_changed_buffer = 1;
      return 0;
    }
    if (_zk_complete_show_all) {
      display_matches(menu.matches);
      if (zk_completion_query_items > 0 && menu.size >= zk_completion_query_items) {
        zk_ding();
        // Too many matches to cycle through: the list is released, but full is set so the next
        // call builds a new one.
        _zk_free_match_list(menu.matches);
        menu.matches = nullptr;
        menu.full = true;
        return 0;
      }
    }
    if (_zk_menu_complete_prefix_first) {
      zk_ding();
      completion_changed_buffer = 1;
      return 0;
    }
  }
  if (!menu.matches || menu.size == 0) {
    zk_ding();
    menu.reset();
    return 0;
  }
  menu.step(count);
  if (menu.index == 0 && menu.size > 1) {
    zk_ding();
    // Passing slot 0 rings the bell and shows the common prefix, marking the point where the cycle
    // wraps.
    insert_match(menu.matches[0], menu.orig_start, MULT_MATCH, &menu.quote_char);
  } else {
    char *m = menu.matches[menu.index];
    insert_match(m, menu.orig_start, SINGLE_MATCH, &menu.quote_char);
    append_to_match(m, menu.delimiter, menu.quote_char, compare_match(menu.orig_text, m) != 0);
  }
  completion_changed_buffer = 1;
  return 0;
}

int zk_backward_menu_complete(int count, int key) { return zk_menu_complete(-count, key); }

int zk_old_menu_complete(int count, int) {
  if (zk_last_func != zk_old_menu_complete) {
    if (!old_menu.start()) return 0;
    if (old_menu.size > 1 && _zk_complete_show_all) display_matches(old_menu.matches);
  }
  if (!old_menu.matches || old_menu.size == 0) {
    zk_ding();
    old_menu.reset();
    return 0;
  }
  old_menu.step(count);
  if (old_menu.index == 0 && old_menu.size > 1) {
    zk_ding();
    // This variant returns to the word as typed when it wraps, where zk_menu_complete shows the
    // common prefix.
    insert_match(old_menu.orig_text, old_menu.orig_start, MULT_MATCH, &old_menu.quote_char);
  } else {
    // With a sole match the index stays 0 and slot 0 is the match itself, which is why the wrap
    // test also asks for size > 1.
    char *m = old_menu.matches[old_menu.index];
    insert_match(m, old_menu.orig_start, SINGLE_MATCH, &old_menu.quote_char);
    append_to_match(m, old_menu.delimiter, old_menu.quote_char, compare_match(old_menu.orig_text, m) != 0);
  }
  completion_changed_buffer = 1;
  return 0;
}

// ---------------------------------------------------------------- stock generators

namespace {

// The file-name generator's state between calls.
struct filename_state {
  DIR *directory = nullptr;
  // dirname is the directory that gets opened; users_dirname is the form the user typed and is
  // what results are built from.
  std::string dirname, users_dirname, filename;
  void release() {
    if (directory) closedir(directory);
    directory = nullptr;
    dirname.clear();
    users_dirname.clear();
    filename.clear();
  }
} fn_state;

bool dequote_applies() { return zk_completion_found_quote && zk_filename_dequoting_function; }

std::string dequote(const std::string &s) {
  // Calls the function without a check, so dequote_applies has to be true first. The returned text
  // is freed here.
  char *d = zk_filename_dequoting_function(s.c_str(), zk_completion_quote_character);
  std::string r = d ? d : "";
  std::free(d);
  return r;
}

// Does entry name start with the word (case folding and mapping as set)?
bool name_matches(const char *name, const std::string &word) {
  std::size_t nlen = std::strlen(name);
  if (nlen < word.size()) return false;
  if (!_zk_completion_case_fold) return std::strncmp(name, word.c_str(), word.size()) == 0;
  // The name is cut to the word's length in bytes, so it matches when the common part covers the
  // whole word.
  std::string w(word), n(name, word.size());
  return common_length(n.c_str(), w.c_str()) == static_cast<int>(word.size());
}

}  // namespace

char *zk_filename_completion_function(const char *text, int state) {
  filename_state &s = fn_state;
  if (state == 0) {
    // Closes a directory that an earlier run left open because it was not taken to its end.
    s.release();
    std::string t = text ? text : "";
    s.dirname = t;
    std::size_t slash = t.rfind('/');
    if (slash != std::string::npos) {
      s.filename = t.substr(slash + 1);
      s.dirname = t.substr(0, slash + 1);
    } else {
      // Without a slash the current directory is read and "." doubles as a marker for returning
      // bare names. A typed "./fo" has dirname "./" instead, so its results keep the "./".
      s.dirname = ".";
      s.filename = t;
    }
    s.users_dirname = dequote_applies() ? dequote(s.dirname) : s.dirname;
    bool tilde = !s.dirname.empty() && s.dirname[0] == '~';
    if (tilde) s.dirname = tilde_expand_word(s.dirname);

    // The rewrite hook takes precedence and changes only the directory being read. The completion
    // hook is asked otherwise, and its nonzero return also changes the directory shown to the
    // user. Both get the name still quoted if no tilde was expanded.
    if (zk_directory_rewrite_hook) {
      char *d = save_text(s.dirname.c_str());
      zk_directory_rewrite_hook(&d);
      s.dirname = d ? d : "";
      std::free(d);
    } else if (zk_directory_completion_hook) {
      char *d = save_text(s.dirname.c_str());
      int changed = zk_directory_completion_hook(&d);
      s.dirname = d ? d : "";
      std::free(d);
      if (changed) s.users_dirname = s.dirname;
    } else if (!tilde && dequote_applies()) {
      s.dirname = dequote(s.dirname);
    }
    // If the directory can't be opened the pointer is null, the loop below is skipped and the word
    // simply has no matches.
    s.directory = opendir(s.dirname.empty() ? "." : s.dirname.c_str());
    // Names on disk carry no quoting, so the word has to lose its own before the comparison.
    if (!s.filename.empty() && dequote_applies()) s.filename = dequote(s.filename);
    zk_filename_completion_desired = 1;
  }

  while (s.directory) {
    dirent *entry = readdir(s.directory);
    if (!entry) break;
    const char *raw = entry->d_name;
    char *convname = zk_filename_rewrite_hook ? zk_filename_rewrite_hook(raw, static_cast<int>(std::strlen(raw)))
                                              : nullptr;
    const char *name = convname ? convname : raw;
    bool ok;
    // The hidden-files setting matters only for an empty word. Once something is typed, a name
    // that starts with it qualifies, so "." also brings up "." and "..".
    if (s.filename.empty()) {
      if (_zk_match_hidden_files)
        ok = std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
      else
        ok = name[0] != '.';
    } else {
      ok = name_matches(name, s.filename);
    }
    if (!ok) {
      // The hook may hand back its own argument, which belongs to the directory stream and must
      // not be freed.
      if (convname != raw) std::free(convname);
      continue;
    }
    std::string result;
    if (s.dirname == ".") {
      result = name;
    } else {
      std::string base = s.users_dirname;
      // "~/do" gives results that start with "~/", unless tilde expansion is on; then the expanded
      // directory replaces it.
      if (zk_complete_with_tilde_expansion && !base.empty() && base[0] == '~') base = s.dirname;
      result = base;
      if (result.empty() || result.back() != '/') result.push_back('/');
      result += name;
    }
    if (convname && convname != raw) std::free(convname);
    return save_text(result.c_str());
  }
  s.release();
  return nullptr;
}

char *zk_username_completion_function(const char *text, int state) {
  // Static because the word and the position in the user database have to survive between calls;
  // state 0 rewinds both.
  static std::string word;
  static bool tilde = false;
  if (state == 0) {
    word = text ? text : "";
    tilde = !word.empty() && word[0] == '~';
    if (tilde) word.erase(0, 1);
    setpwent();
  }
  while (passwd *pw = getpwent()) {
    if (!pw->pw_name) continue;
    if (word.empty() || std::strncmp(pw->pw_name, word.c_str(), word.size()) == 0) {
      // Treating the result as a file name lets append_to_match expand it and add a slash after a
      // home directory that exists.
      if (tilde) zk_filename_completion_desired = 1;
      // The '~' comes back only when the word had one: `compgen -u ro`
      // gives user names, `~ro` tilde prefixes.
      std::string r = tilde ? "~" : "";
      r += pw->pw_name;
      return save_text(r.c_str());
    }
  }
  endpwent();
  return nullptr;
}
