// The line editor's completion engine and match listing.
//
// A match list is a null-terminated array of malloc'd strings (the array
// itself malloc'd too): slot 0 holds the text that replaces the word (the
// longest common prefix, or the only match), slots 1.. the matches.  A list
// with only slot 0 means exactly one match.  _zk_free_match_list frees one.
//
// A generator is called with the word and state 0 first, then 1, 2, ...; each
// call returns one malloc'd match (the caller owns it) or null when done.
//
// The completion engine lives in complete.cpp, the listing, pager and the
// LS_COLORS colours in complist.cpp.
#pragma once

#include <cstddef>

#include "editing/lineedit/zelkor.h"

// ---------------------------------------------------------------- hook types

// A generator: the next match for text (malloc'd, caller frees) or null.
using zk_compentry_func_t = char *(*)(const char *text, int state);
// The attempted-completion hook: a match list for text, which spans
// [start, end) of the line, or null (see zk_attempted_completion_over).
using zk_completion_func_t = char **(*)(const char *text, int start, int end);
// Quotes a match for insertion: match type (SINGLE_MATCH or MULT_MATCH) and
// the open quote character, which the function may change.  Malloc'd result.
using zk_quote_func_t = char *(*)(const char *text, int match_type, char *quote_pointer);
// Removes quoting from text typed inside quote_char (0: none).  Malloc'd result.
using zk_dequote_func_t = char *(*)(const char *text, int quote_char);
// Nonzero when line[index] is quoted.
using zk_linebuf_func_t = int (*)(const char *line, int index);
// Edits a match list in place (may free entries and set slot 0 to null).
using zk_compignore_func_t = int (*)(char **matches);
// zk_icppfunc_t (zelkor.h), int (*)(char **): the stat, directory-rewrite and
// directory-completion hooks rewrite a malloc'd name in place (freeing the
// old text when they replace it) and return nonzero when they changed it.
// Rewrites a directory entry name of len bytes: returns name itself when it
// is unchanged, else a malloc'd text the caller frees.
using zk_dequote_name_func_t = char *(*)(const char *name, int len);
// Returns the word-break characters for this completion (borrowed), or null.
using zk_cpvfunc_t = const char *(*)();
// Lists matches in place of the editor's listing.
using zk_compdisp_func_t = void (*)(char **matches, int num_matches, int max_length);

// Match types handed to the quoting function.
enum : int { NO_MATCH = 0, SINGLE_MATCH = 1, MULT_MATCH = 2 };

// Bits of zk_completion_found_quote.
enum : int { ZK_QF_SQUOTE = 0x01, ZK_QF_DQUOTE = 0x02, ZK_QF_BACKSLASH = 0x04, ZK_QF_OTHER_QUOTE = 0x08 };

// ---------------------------------------------------------------- settings and hooks

// zk_completer_word_break_characters and zk_basic_quote_characters are in zelkor.h.
extern zk_cpvfunc_t zk_completion_word_break_hook;
extern const char *zk_completer_quote_characters;  // null at load
extern const char *zk_filename_quote_characters;   // null at load
extern const char *zk_special_prefixes;            // null at load
extern zk_linebuf_func_t zk_char_is_quoted_p;

extern zk_completion_func_t zk_attempted_completion_function;
extern int zk_attempted_completion_over;
extern zk_compentry_func_t zk_completion_entry_function;
extern zk_compentry_func_t zk_menu_completion_entry_function;
extern zk_compignore_func_t zk_ignore_some_completions_function;
extern zk_quote_func_t zk_filename_quoting_function;  // zk_quote_filename at load
extern zk_dequote_func_t zk_filename_dequoting_function;
extern zk_dequote_name_func_t zk_filename_rewrite_hook;
extern zk_icppfunc_t zk_filename_stat_hook;
extern zk_icppfunc_t zk_directory_rewrite_hook;
extern zk_icppfunc_t zk_directory_completion_hook;
extern zk_compdisp_func_t zk_completion_display_matches_hook;

// Per completion; set_completion_defaults resets them.
extern int zk_completion_type;  // the action character of this completion
extern int zk_filename_completion_desired;
extern int zk_filename_quoting_desired;
extern int zk_completion_suppress_append;
extern int zk_completion_suppress_quote;
extern int zk_completion_append_character;
extern int zk_completion_mark_symlink_dirs;
extern int _zk_complete_display_matches_interrupt;
extern int zk_completion_found_quote;      // ZK_QF_* bits
extern int zk_completion_quote_character;  // the quote open at the word start, or 0
extern int zk_completion_invoking_key;

// Init-file settings (the editor's variable table binds them by name).
extern int zk_ignore_completion_duplicates;  // 1
extern int zk_sort_completion_matches;       // 1
extern int _zk_complete_mark_directories;    // 1
extern int _zk_complete_mark_symlink_dirs;   // 0, mark-symlinked-directories
extern int _zk_match_hidden_files;           // 1
extern int _zk_completion_case_fold;         // 0
extern int _zk_completion_case_map;          // 0
extern int _zk_complete_with_tilde_expansion;
extern int &zk_complete_with_tilde_expansion;  // the same setting
extern int _zk_skip_completed_text;
extern int _zk_complete_show_all;
extern int _zk_complete_show_unmodified;
extern int _zk_menu_complete_prefix_first;
extern int &zk_completion_query_items;  // 100 (the editor's completion-query-items)
extern int _zk_disable_completion;
extern int &zk_inhibit_completion;      // disable-completion

// Listing settings.
extern int _zk_colored_stats;
extern int _zk_colored_completion_prefix;
extern int _zk_visible_stats;
extern int &zk_visible_stats;
extern int _zk_print_completions_horizontally;
extern int _zk_page_completions;
extern int &_zk_completion_columns;  // completion-display-width, -1 = the screen

// Command state: the last completion changed the line / found nothing.
extern int completion_changed_buffer;
extern int last_completion_failed;

// ---------------------------------------------------------------- the engine

// Resets the per-completion settings above for a completion of kind what.
void set_completion_defaults(int what);
// One completion at the cursor with an action: TAB complete, '?' list,
// '*' insert all, '!' list when ambiguous, '@' list when ambiguous and
// nothing was added, '%' (menu completion's kind).  Returns 0, or 1 after the
// message for an unknown action.
int zk_complete_internal(int what);
// The action for a completion command: '?' when cfunc was the last command
// and the line is unchanged since; '!' with show-all-if-ambiguous; '@' with
// show-all-if-unmodified; else TAB.
int zk_completion_mode(zk_command_func_t cfunc);
// Calls generator with 0, 1, ... until null and builds a match list (slot 0
// the common prefix), or null when it gave nothing.  The caller owns the list.
char **zk_completion_matches(const char *text, zk_compentry_func_t generator);
// The stock generators: file names in a directory, user names ("~name").
char *zk_filename_completion_function(const char *text, int state);
char *zk_username_completion_function(const char *text, int state);
// The default quoting: the first of zk_completer_quote_characters in front of
// text (no closing quote), also stored in *qc.  Malloc'd result.
char *zk_quote_filename(const char *text, int match_type, char *qc);
// Finds the start of the word before the cursor and moves zk_point there.
// Returns the quote character open at the cursor (0 when none); *found_quote
// gets the ZK_QF_* bits seen, *delimiter a quote character that ends the word.
char _zk_find_completion_word(int *found_quote, int *delimiter);
// Frees a match list (null is fine).
void _zk_free_match_list(char **matches);
// Clears zk_completion_found_quote and zk_completion_quote_character.
void _zk_reset_completion_state();
// Entries of a match list, slot 0 excluded (0 for null).
int _zk_match_list_size(char **matches);

// ---------------------------------------------------------------- listing

// Lists a match list below the line (asking first for long lists) and
// redraws the line.
void display_matches(char **matches);
// The column listing of matches[1..len] whose widest printable part is max
// columns.  For applications too (e.g. from a display-matches hook).
void zk_display_match_list(char **matches, int len, int max);
// Prints one name, with colours and its type character as set; returns the
// columns used.
int print_filename(const char *to_print, const char *full_path, int prefix_bytes);
int fnprint(const char *to_print, int prefix_bytes, const char *real_path);
// The part of a name that is shown: after the last '/' for file names.
// Points into path.
const char *printable_part(const char *path);
// Display columns of a name as fnprint shows it.
int fnwidth(const char *text);
// The type character of a file (visible-stats), 0 for none.
int stat_char(const char *name);
// 1 for an existing directory.
int path_isdir(const char *name);
// Reads a y/n answer: 1 yes, 0 no, 2 one more line (pager only).
int get_y_or_n(int for_pager);
// The "--More--" prompt: the new line count, or -1 to stop.
int _zk_internal_pager(int lines);

// ---------------------------------------------------------------- colours

// One LS_COLORS sequence: len bytes at string (not terminated).
struct color_indicator {
  std::size_t len;
  const char *string;
};
// One extension item of LS_COLORS ("*.ext=seq"), newest first.
struct color_ext_entry {
  color_indicator ext;
  color_indicator seq;
  color_ext_entry *next;
};
enum indicator_no : int {
  C_LEFT, C_RIGHT, C_END, C_RESET, C_NORM, C_FILE, C_DIR, C_LINK,
  C_FIFO, C_SOCK, C_BLK, C_CHR, C_MISSING, C_ORPHAN, C_EXEC, C_DOOR,
  C_SETUID, C_SETGID, C_STICKY, C_OTHER_WRITABLE, C_STICKY_OTHER_WRITABLE,
  C_CAP, C_MULTIHARDLINK, C_CLR_TO_EOL
};
constexpr int ZK_NUM_INDICATORS = 24;
extern color_indicator _zk_color_indicator[ZK_NUM_INDICATORS];
extern color_ext_entry *_zk_color_ext_list;

// Reads LS_COLORS (through getenv) into the tables above; a bad value turns
// colored-stats off after its messages.
void _zk_parse_colors();
// Write a colour sequence to the editor's output: 0 when one was written,
// 1 when none applies.
int _zk_print_color_indicator(const char *name);
int _zk_print_prefix_color();
void _zk_set_normal_color();
void _zk_prep_non_filename_text();
void _zk_put_indicator(const color_indicator *ind);
