// The history library: the list of previously entered lines, numbered from
// history_base, searched by text or pattern, and read from and written to a
// history file.  It knows nothing of the shell but the HOME lookup of the
// default file name.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One line of history.  timestamp's first byte is history_comment_char (even
// when that is NUL) and the seconds follow it in decimal.  data belongs to
// the line editor (an edited entry's undo list); the library only keeps it.
struct history_entry {
  std::string line;
  std::optional<std::string> timestamp;
  void *data = nullptr;
};

using history_entry_ptr = std::unique_ptr<history_entry>;

// A snapshot of the list's globals.
struct history_state {
  std::vector<history_entry_ptr> *entries = nullptr;
  int offset = 0;
  int length = 0;
  int size = 0;
  int flags = 0;  // HS_STIFLED
};
enum : int { HS_STIFLED = 0x1 };

// The list: the_history.size() == history_length; the position after the
// newest entry is history_length.
extern std::vector<history_entry_ptr> the_history;
extern int history_offset;
extern int history_length;
extern int history_size;
extern int history_stifled;
extern int history_max_entries;
extern int max_input_history;
extern int history_base;
extern char history_comment_char;
extern int history_write_timestamps;
extern int history_lines_read_from_file;
extern int history_lines_written_to_file;
extern int history_multiline_entries;

void using_history();
int where_history();
// 1 and moves there when 0 <= pos <= history_length, else 0.
int history_set_pos(int pos);
int _hs_at_end_of_history();
const std::vector<history_entry_ptr> &history_list();
history_entry *current_history();
history_entry *previous_history();
history_entry *next_history();
// The entry numbered n (history_base counts from 1), or null.
history_entry *history_get(int n);
int history_total_bytes();
std::unique_ptr<history_state> history_get_history_state();
void history_set_history_state(const history_state *state);

history_entry_ptr alloc_history_entry(const std::string &string, std::optional<std::string> ts);
history_entry_ptr copy_history_entry(const history_entry *entry);
// Frees the entry; returns its data pointer.
void *free_history_entry(history_entry_ptr entry);
// The entry's time in seconds, or 0.
std::time_t history_get_time(const history_entry *entry);

void add_history(const std::string &string);
void add_history_time(const std::string &string);
// The old entry, for the caller; null for a bad index.
history_entry_ptr replace_history_entry(int which, const std::string &line, void *data);
void _hs_replace_history_data(int which, void *old, void *new_data);
void _hs_append_history_line(int which, const std::string &line);
history_entry_ptr remove_history(int which);
// The removed entries, oldest first; empty for bad bounds.
std::vector<history_entry_ptr> remove_history_range(int first, int last);
void stifle_history(int max);
int unstifle_history();
int history_is_stifled();
void clear_history();

// Searches from history_offset; the offset in the matched line, or -1.  A
// negative direction goes towards older entries.  A match moves
// history_offset to the entry.
int history_search(const std::string &string, int direction);
int history_search_prefix(const std::string &string, int direction);
// The index of the matching entry, or -1; history_offset is kept.
int history_search_pos(const std::string &string, int direction, int pos);
enum : int { PATSEARCH_ANCHORED = 0x1 };
int _hs_history_patsearch(const std::string &string, int direction, int flags);

// File operations: 0 or a system error number.
int read_history(const char *filename);
int read_history_range(const char *filename, int from, int to);
int write_history(const char *filename);
int append_history(int n, const char *filename);
int history_truncate_file(const char *filename, int n);
// The file to use: filename, else $HOME/.history; nothing without HOME.
std::optional<std::string> history_filename(const char *filename);
