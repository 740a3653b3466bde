// File-name quoting, dequoting and the directory and stat hooks the shell
// gives the completion engine.
#include "editing/fnquote.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "builtins/common.h"
#include "core/command.h"
#include "core/dispose_cmd.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/support/files.h"
#include "core/support/quote.h"
#include "editing/histpolicy.h"
#include "editing/history/histexpand.h"
#include "editing/lineedit/complete.h"
#include "editing/shellcomp.h"
#include "exec/findcmd.h"
#include "expand/quote.h"
#include "expand/scan.h"
#include "expand/subst.h"
#include "expand/tilde/tilde.h"

// Quoting and the directory hook work on shared state: the set of characters to quote, its lookup
// table filename_bstab, and complete_fullquote. When a word holds a live expansion, the directory
// hook or quote_completed_filename takes the expansion characters out of the set, and the latter
// also turns complete_fullquote off. A new completion must begin with restore_user_fullquote and
// reset_filename_quote_chars to undo both. The hooks receive a malloc'd string by address and
// replace it, so a caller must reread its pointer afterwards.
int complete_fullquote = 1;
int dircomplete_expand = 0;
int dircomplete_spelling = 0;
int dircomplete_expand_relpath = 0;

static_assert(sizeof default_filename_quote_characters == 26,
              "the custom quote set is sized for the default set");
// Holds a subset of the default set, so the default's size, terminator included, is enough.
char custom_filename_quote_characters[sizeof default_filename_quote_characters];
unsigned char filename_bstab[256];

namespace {

// The user's complete_fullquote while quoting has turned it off for the
// current completion (-1: not turned off).
int saved_fullquote = -1;

// A malloc'd copy the engine can free.
char *dup_cstr(std::string_view s) {
  char *r = static_cast<char *>(std::malloc(s.size() + 1));
  if (!r) return nullptr;
  std::memcpy(r, s.data(), s.size());
  r[s.size()] = '\0';
  return r;
}

// Replaces the malloc'd *name by a copy of text.
void replace_name(char **name, const std::string &text) {
  // The copy is made before the old string is freed; if memory runs out, *name keeps its former
  // value and stays valid.
  char *n = dup_cstr(text);
  if (!n) return;
  std::free(*name);
  *name = n;
}

// The words of an expansion joined with blanks ("" for none).
std::string join_words(word_list *wl) {
  // The list is consumed here, so the text has to be built before the words are disposed of.
  std::optional<std::string> s = string_list(wl);
  dispose_words(wl);
  return s ? *s : std::string();
}

// Expansion of a directory or file name for completion: no command or
// process substitution, quoted the way a completion word is.
word_list *expand_completion_name(const std::string &name) {
  return expand_prompt_string(name, 0, W_NOCOMSUB | W_NOPROCSUB | W_COMPLETE);
}

// The canonical absolute form of name, or nothing when a component does
// not exist.
std::optional<std::string> canonical_name(const std::string &name) {
  std::string abs = name;
  if (name.empty() || name[0] != '/') {
    std::optional<std::string> cwd = get_working_directory("completion");
    abs = make_absolute(name, cwd ? cwd->c_str() : nullptr);
  }
  return sh_canonpath(abs, PATH_CHECKDOTDOT | PATH_CHECKEXISTS);
}

// Backslash-quotes the editor's word-break characters that sh_backslash_quote
// left alone, and a leading '~' that names an existing file literally.
std::string quote_word_break_chars(const std::string &text) {
  const char *breaks = zk_completer_word_break_characters;
  if (!breaks) return text;
  std::string r;
  r.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\\') {
      r += c;
      if (i + 1 < text.size()) r += text[++i];
      continue;
    }
    // strchr also finds the terminating null of the set, hence the separate test for a null byte.
    if (c != '\0' && std::strchr(breaks, c)) r += '\\';
    if (i == 0 && c == '~' && file_exists(text)) r += '\\';
    r += c;
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------- quote sets

void set_filename_bstab(const char *set) {
  std::memset(filename_bstab, 0, sizeof filename_bstab);
  // The cast keeps bytes above 127 from becoming negative indexes.
  for (const char *s = set; s && *s; s++) filename_bstab[static_cast<unsigned char>(*s)] = 1;
}

void set_filename_quote_chars(int expchar, int nextch, int closer) {
  // A null or empty set means that quoting is off, and it stays off.
  if (!zk_filename_quote_characters || !*zk_filename_quote_characters) return;
  std::size_t j = 0;
  // Filtering starts from the default set each time, so characters removed for an earlier word
  // come back. Arguments of 0 remove nothing, because the loop ends before the null byte.
  for (const char *s = default_filename_quote_characters; *s; s++) {
    int c = static_cast<unsigned char>(*s);
    if (c == expchar || c == nextch || c == closer) continue;
    custom_filename_quote_characters[j++] = *s;
  }
  custom_filename_quote_characters[j] = '\0';
  zk_filename_quote_characters = custom_filename_quote_characters;
  set_filename_bstab(custom_filename_quote_characters);
}

void restore_user_fullquote() {
  // -1 marks that nothing was saved, which makes repeated calls harmless.
  if (saved_fullquote < 0) return;
  complete_fullquote = saved_fullquote;
  saved_fullquote = -1;
}

void reset_filename_quote_chars() {
  zk_filename_quote_characters = default_filename_quote_characters;
  set_filename_bstab(default_filename_quote_characters);
}

// Looks for the first '$' anywhere, then a leading '~', then a backquote, and returns the one
// found or 0. "${HOME}/x" gives '$' with '{' and '}' in nextp and closerp. With need_closer,
// "${HO" gives 0, though the two brackets are still reported.
int vesk_check_expchar(std::string_view text, int need_closer, int *nextp, int *closerp) {
  int r = 0, n = 0, c = 0;
  if (std::size_t p = text.find('$'); p != std::string_view::npos) {
    r = '$';
    char next = p + 1 < text.size() ? text[p + 1] : '\0';
    if (next == '(') {
      n = '(';
      c = ')';
    } else if (next == '{') {
      n = '{';
      c = '}';
    }
    if (need_closer && c) {
      const char closer_text[2] = {static_cast<char>(c), '\0'};
      // The search begins after the two opening characters; stopping at the end of the text means
      // that the closer is absent.
      std::size_t i = skip_to_delim(text, p + 2, closer_text, SD_NOJMP | SD_COMPLETE);
      if (i >= text.size() || text[i] != c) r = 0;
    }
  } else if (!text.empty() && text[0] == '~') {
    r = '~';
  } else if (text.find('`') != std::string_view::npos) {
    if (!need_closer || !unclosed_pair(text, static_cast<int>(text.size()), "`")) r = '`';
  }
  if (nextp) *nextp = n;
  if (closerp) *closerp = c;
  return r;
}

// ---------------------------------------------------------------- quoting

std::string quote_completed_filename(const std::string &name, int match_type, char *qcp) {
  int style;
  int expchar = 0, nextch = 0, closer = 0;
  if (*qcp == 0 && !dircomplete_expand &&
      (expchar = vesk_check_expchar(name, 0, &nextch, &closer)) != 0 && !file_exists(name)) {
    // An unexpanded variable or substitution the user is still typing: its
    // expansion characters must stay live.
    if (zk_filename_quote_characters != custom_filename_quote_characters)
      set_filename_quote_chars(expchar, nextch, closer);
    // Saved once only: a second name quoted in the same completion would otherwise record the 0
    // set below as the user's choice.
    if (saved_fullquote < 0) saved_fullquote = complete_fullquote;
    complete_fullquote = 0;
    style = COMPLETE_BSQUOTE;
  } else if (*qcp == 0 && name.find('\n') != std::string::npos) {
    // The shell drops a backslash followed by a newline, so backslash quoting would lose the
    // newline; single quotes keep it.
    style = COMPLETE_SQUOTE;
  } else if (*qcp == '"') {
    style = COMPLETE_DQUOTE;
  } else if (*qcp == '\'') {
    style = COMPLETE_SQUOTE;
  } else {
    style = COMPLETE_BSQUOTE;
  }

  // Inside double quotes a '!' would still start a history expansion.
  if (style == COMPLETE_DQUOTE && history_expansion && !history_expansion_inhibited &&
      history_expansion_char && name.find(history_expansion_char) != std::string::npos) {
    // Clearing *qcp tells the caller that the result no longer sits inside a quote.
    style = COMPLETE_BSQUOTE;
    *qcp = '\0';
  }

  // Quotes would keep a leading tilde from expanding.
  std::string mtext = name;
  if (!mtext.empty() && mtext[0] == '~' && match_type == SINGLE_MATCH && style != COMPLETE_BSQUOTE)
    mtext = tilde_expand_word(mtext);

  std::string r;
  switch (static_cast<completion_quote_style>(style)) {
    case COMPLETE_DQUOTE: r = sh_double_quote(mtext); break;
    case COMPLETE_SQUOTE: r = sh_single_quote(mtext); break;
    case COMPLETE_BSQUOTE:
      // A null table leaves the choice of characters to sh_backslash_quote; otherwise
      // filename_bstab decides, without the expansion characters that were taken out.
      r = sh_backslash_quote(mtext, complete_fullquote ? nullptr : filename_bstab, 0);
      break;
  }

  if (style == COMPLETE_BSQUOTE) r = quote_word_break_chars(r);

  // One of several matches: leave the quote open for more typing.
  if (match_type == MULT_MATCH && *qcp && style != COMPLETE_BSQUOTE && !r.empty() &&
      (r.back() == '"' || r.back() == '\''))
    r.pop_back();
  return r;
}

char *vesk_quote_filename(const char *name, int match_type, char *qcp) {
  char dummy = '\0';
  return dup_cstr(quote_completed_filename(name ? name : "", match_type, qcp ? qcp : &dummy));
}

char *vesk_glob_quote_filename(const char *name, int match_type, char *qcp) {
  // The word as the user typed it goes back unquoted, since quoting would make its pattern
  // characters literal.
  if (name && qcp && *qcp == '\0' && globorig == name) return dup_cstr(name);
  return vesk_quote_filename(name, match_type, qcp);
}

// ---------------------------------------------------------------- dequoting

std::string dequote_completion_text(std::string_view text, int qc) {
  std::string r;
  r.reserve(text.size());
  int quoted = qc;
  for (std::size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) break;  // a trailing backslash ends the text
      char next = text[i + 1];
      if (quoted == '\'')
        r += c;
      else if (quoted == '"' && !std::strchr("\n\"$\\`", next))
        r += c;
      r += next;
      i++;
      continue;
    }
    if (quoted && c == quoted) {
      quoted = 0;
      continue;
    }
    if (!quoted && (c == '\'' || c == '"')) {
      quoted = c;
      continue;
    }
    r += c;
  }
  return r;
}

char *vesk_dequote_filename(const char *text, int qc) {
  return dup_cstr(dequote_completion_text(text ? text : "", qc));
}

std::string vesk_dequote_text(std::string_view text) {
  int qc = !text.empty() && (text[0] == '\'' || text[0] == '"') ? text[0] : 0;
  return dequote_completion_text(text, qc);
}

// ---------------------------------------------------------------- directory hook

int vesk_directory_completion_hook(char **dirname) {
  if (!dirname || !*dirname) return 0;
  // A private copy is needed because replace_name frees the string that *dirname points to.
  const std::string local_dirname = *dirname;
  std::string name;
  int changed = 0;

  int nextch = 0, closer = 0;
  int expchar = vesk_check_expchar(local_dirname, 1, &nextch, &closer);
  // A directory that really has such a character in its name is taken literally and not expanded.
  if (expchar && directory_exists(local_dirname.c_str(), 1)) expchar = 0;

  if (expchar) {
    word_list *wl = expand_completion_name(local_dirname);
    if (!wl) {
      // An expansion without any words leaves an empty name and counts as a change.
      replace_name(dirname, "");
      return 1;
    }
    name = join_words(wl);
    changed = name != local_dirname;
    // Keeps the expansion characters out of the quote set, so that the later quoting of the match
    // leaves the expansion live.
    set_filename_quote_chars(expchar, nextch, closer);
  } else {
    name = dequote_completion_text(local_dirname, zk_completion_quote_character);
    changed = name != local_dirname;
  }
  replace_name(dirname, name);

  if (no_symbolic_links || name == ".") return changed;

  std::string abs = name;
  // The steps of canonical_name are repeated here because abs is needed again for the spelling
  // correction and the trailing slash.
  if (name.empty() || name[0] != '/') {
    std::optional<std::string> cwd = get_working_directory("completion");
    abs = make_absolute(name, cwd ? cwd->c_str() : nullptr);
  }
  std::optional<std::string> canon = sh_canonpath(abs, PATH_CHECKDOTDOT | PATH_CHECKEXISTS);
  if (!canon && dircomplete_spelling && dircomplete_expand) {
    std::optional<std::string> fixed = dirspell(abs);
    // A proposal that only cuts the name short is no correction.
    if (fixed && fixed->size() < abs.size() && abs.compare(0, fixed->size(), *fixed) == 0)
      fixed.reset();
    if (fixed) {
      canon = sh_canonpath(*fixed, PATH_CHECKDOTDOT | PATH_CHECKEXISTS);
      if (canon) changed = 1;
    }
  }
  if (!canon) return changed;

  // A slash the user typed at the end is put back, but a result of "/" does not turn into "//".
  if (!abs.empty() && abs.back() == '/' && canon->size() > 2) *canon += '/';
  if (dircomplete_expand_relpath ||
      (!name.empty() && name[0] != '/' && name[0] != '.' && abs != *canon))
    changed |= name != *canon;
  // The canonical name is stored even when changed stays 0: an absolute name, or one starting with
  // '.', is replaced without being reported unless dircomplete_expand_relpath is set or an earlier
  // step changed it.
  replace_name(dirname, *canon);
  return changed;
}

void set_directory_hook() {
  // One hook is set and the other cleared, so the directory function runs through a single route.
  // Code that switches it off for a while picks the hook by dircomplete_expand, so this must run
  // again when that option changes.
  if (dircomplete_expand) {
    zk_directory_completion_hook = vesk_directory_completion_hook;
    zk_directory_rewrite_hook = nullptr;
  } else {
    zk_directory_rewrite_hook = vesk_directory_completion_hook;
    zk_directory_completion_hook = nullptr;
  }
}

void clear_directory_hook() {
  zk_directory_rewrite_hook = vesk_directory_completion_hook;
  zk_directory_completion_hook = nullptr;
}

// ---------------------------------------------------------------- stat hooks

int vesk_filename_stat_hook(char **name) {
  if (!name || !*name) return 0;
  std::string local = *name;
  int changed = 0;

  int expchar = vesk_check_expchar(local, 1, nullptr, nullptr);
  // A leading '~' is not expanded here; that is left to callers such as test_for_canon_directory.
  if ((expchar == '$' || expchar == '`') && !directory_exists(local.c_str(), 0)) {
    int save_unbound = unbound_vars_is_error;
    // Under set -u an unset variable would be an error; while completing it should merely expand
    // to nothing.
    unbound_vars_is_error = 0;
    word_list *wl = expand_completion_name(local);
    unbound_vars_is_error = save_unbound;
    if (wl) {
      std::string expanded = join_words(wl);
      // An empty expansion keeps the original name.
      if (!expanded.empty()) {
        local = expanded;
        replace_name(name, local);
        changed = 1;
      }
    }
  }

  if (!no_symbolic_links && local != ".") {
    if (std::optional<std::string> canon = canonical_name(local)) {
      replace_name(name, *canon);
      changed = 1;
    }
  }
  return changed;
}

int vesk_command_name_stat_hook(char **name) {
  if (!name || !*name) return 0;
  // Only a bare command name is searched for; one that absolute_program accepts is treated as a
  // file name. When the search fails the name stays untouched.
  if (absolute_program(*name)) return vesk_filename_stat_hook(name);
  std::optional<std::string> path = search_for_command(*name, 0);
  if (!path) return 0;
  replace_name(name, *path);
  return 1;
}

// Hands back the very pointer it was given, so there is no second string to free.
char *vesk_filename_rewrite_hook(const char *name, int) { return const_cast<char *>(name); }

// ---------------------------------------------------------------- directory tests

int directory_exists(const char *dirname, int should_dequote) {
  std::string d = should_dequote ? vesk_dequote_text(dirname ? dirname : "") : std::string(dirname ? dirname : "");
  // With a trailing slash lstat would follow a symbolic link; without it the link itself is
  // examined. The file type is not checked.
  if (!d.empty() && d.back() == '/') d.pop_back();
  struct stat sb;
  return lstat(d.c_str(), &sb) == 0;
}

int test_for_directory(const char *name) {
  return file_isdir(tilde_expand_word(name ? name : ""));
}

int test_for_canon_directory(const char *name) {
  // The stat hook may free and replace the string, so it needs a malloc'd copy, and whatever fn
  // points to afterwards is freed.
  char *fn = dup_cstr(tilde_expand_word(name ? name : ""));
  if (!fn) return 0;
  vesk_filename_stat_hook(&fn);
  int r = file_isdir(fn);
  std::free(fn);
  return r;
}

// Swaps the expanded directory at the front of value for the typed one. If "~" expands to
// "/home/u", the value "/home/u/doc" with directory_part "~" loses its first 7 bytes and becomes
// "~/doc".
std::string maybe_restore_tilde(const std::string &value, const std::string &directory_part) {
  // With direxpand off the rewrite hook would turn the prefix into the
  // canonical directory; the typed form is wanted here.
  zk_icppfunc_t saved_rewrite = zk_directory_rewrite_hook;
  if (!dircomplete_expand) zk_directory_rewrite_hook = nullptr;

  char *typed = dup_cstr(dequote_completion_text(directory_part, 0));
  if (typed) {
    if (zk_directory_rewrite_hook)
      zk_directory_rewrite_hook(&typed);
    else if (zk_directory_completion_hook)
      zk_directory_completion_hook(&typed);
    else if (zk_completion_found_quote)
      replace_name(&typed, dequote_completion_text(typed, zk_completion_quote_character));
  }
  std::string prefix = typed ? typed : directory_part;
  std::free(typed);
  // The global hook goes back before any of the returns below.
  zk_directory_rewrite_hook = saved_rewrite;

  std::string expanded = tilde_expand_word(directory_part);
  if (!directory_part.empty() && directory_part[0] == '~' && expanded == directory_part) {
    // No such user: keep what was typed.
    std::size_t slash = value.find('/');
    return directory_part + (slash == std::string::npos ? std::string() : value.substr(slash));
  }
  // The value is too short to contain the expanded directory, so there is no prefix to swap.
  if (value.size() < expanded.size()) return value;
  return prefix + value.substr(expanded.size());
}

char **vesk_directory_completion_matches(const char *text) {
  std::string dfn = text ? text : "";
  if (ZK_ISSTATE(ZK_STATE_DISPATCHING) && zk_completion_found_quote == 0)
    dfn = dequote_completion_text(dfn, 0);
  char **m = zk_completion_matches(dfn.c_str(), zk_filename_completion_function);
  if (!m) return nullptr;
  // The canonical test expands variables and resolves links before checking, so a match such as a
  // link to a directory is judged by its target.
  _ignore_completion_names(m, test_for_canon_directory);
  if (!m[0]) {
    // With the first slot null the list is empty and just the array is left to free; callers get
    // null, as when nothing matched.
    std::free(m);
    return nullptr;
  }
  return m;
}
