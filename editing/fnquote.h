// The shell's file-name hooks for the completion engine: quoting completed
// names, removing quotes from the word being completed, turning a directory
// word that holds variables, command substitutions or a tilde into the real
// directory, and the stat hooks that decide what a name is.
//
// The hooks follow the engine's C conventions (editing/lineedit/complete.h):
// results are malloc'd, the char ** hooks replace a malloc'd name in place.
// The std::string helpers beside them do the work and are what the rest of
// the shell calls.
#pragma once

#include <string>
#include <string_view>

// ---------------------------------------------------------------- settings

extern int complete_fullquote;          // shopt complete_fullquote (1 at load)
extern int dircomplete_expand;          // shopt direxpand
extern int dircomplete_spelling;        // shopt dirspell
extern int dircomplete_expand_relpath;  // 0: relative names are not reported changed

// The characters that make a file name need quoting.
inline constexpr char default_filename_quote_characters[] = " \t\n\\\"'@<>=;|&()#$`?*[!:{~";
// The default set minus the expansion characters of the word being
// completed (set_filename_quote_chars).
extern char custom_filename_quote_characters[];
// 1 for each byte backslash quoting escapes when complete_fullquote is off.
extern unsigned char filename_bstab[256];

// ---------------------------------------------------------------- quoting

// Quoting styles of a name.
enum completion_quote_style : int { COMPLETE_DQUOTE = 1, COMPLETE_SQUOTE = 2, COMPLETE_BSQUOTE = 3 };

// The editor's quoting hook: name quoted for insertion, match_type
// SINGLE_MATCH or MULT_MATCH, *qcp the open quote (may be changed: 0 when the
// quote is dropped).  Malloc'd result.
char *vesk_quote_filename(const char *name, int match_type, char *qcp);
// The quoting hook of glob-complete-word: the name unquoted when no quote is
// open and it is the glob word being expanded, else vesk_quote_filename.
char *vesk_glob_quote_filename(const char *name, int match_type, char *qcp);
// The same as text: the work behind vesk_quote_filename.
std::string quote_completed_filename(const std::string &name, int match_type, char *qcp);

// The editor's dequoting hook: text with its quoting removed, qc the quote
// open at the word's start (0 for none).  Malloc'd result.
char *vesk_dequote_filename(const char *text, int qc);
// The dequoting rules on text (the work behind vesk_dequote_filename).
std::string dequote_completion_text(std::string_view text, int qc);
// dequote_completion_text with qc = the first character when it is a quote.
std::string vesk_dequote_text(std::string_view text);

// '$', '`', '~' or 0: the expansion character text holds.  *nextp gets '('
// or '{' after a '$' (else 0) and *closerp its closer; with need_closer a
// '$(' or '${' whose closer is missing gives 0.  Either pointer may be null.
int vesk_check_expchar(std::string_view text, int need_closer, int *nextp, int *closerp);
// The custom quote set: the default set without expchar, nextch and closer;
// it becomes the editor's file-name quote characters and rebuilds the
// backslash table.  Nothing when the editor has no quote characters set.
void set_filename_quote_chars(int expchar, int nextch, int closer);
// Rebuilds filename_bstab from set (null: all zero).
void set_filename_bstab(const char *set);
// Installs the default quote set and its backslash table.
void reset_filename_quote_chars();
// Quoting a name that holds live expansion characters turns full quoting
// off for the rest of that completion; each attempt starts by putting the
// user's complete_fullquote setting back.
void restore_user_fullquote();

// ---------------------------------------------------------------- directory and stat hooks

// The directory hook: rewrites *dirname (malloc'd) to the directory it
// stands for.  Returns 1 when the name the user sees changed.
int vesk_directory_completion_hook(char **dirname);
// Installs the directory hook as the editor's completion hook (direxpand on:
// the word itself is rewritten) or as its rewrite hook (off: only the
// directory that is read), clearing the other.
void set_directory_hook();
// direxpand was turned off: the hook goes back to rewriting only the
// directory read.
void clear_directory_hook();
// Stat hooks: rewrite *name (malloc'd) before it is examined.  The command
// hook returns 1 when it found the command and replaced the name by its path.
int vesk_filename_stat_hook(char **name);
int vesk_command_name_stat_hook(char **name);
// The directory-entry rewrite hook: the name itself.
char *vesk_filename_rewrite_hook(const char *name, int len);

// 1 when lstat succeeds on dirname (dequoted first when should_dequote; a
// trailing '/' is ignored).
int directory_exists(const char *dirname, int should_dequote);
// 1 when the tilde-expanded name is a directory.
int test_for_directory(const char *name);
// The same after the file-name stat hook.
int test_for_canon_directory(const char *name);
// value with its leading directory put back as the user typed it
// (directory_part, e.g. "~/"), when the typed form tilde-expands.
std::string maybe_restore_tilde(const std::string &value, const std::string &directory_part);
// Match list (complete.h) of the directories that begin with text, or null.
char **vesk_directory_completion_matches(const char *text);
