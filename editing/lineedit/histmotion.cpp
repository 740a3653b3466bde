// Moving the edit buffer through the history list.  The line being typed is
// set aside as the saved line while older lines are shown; every recalled
// line keeps its own edits as an undo list in its entry's data.
#include <cstring>
#include <memory>

#include "editing/history/history.h"
#include "editing/lineedit/zkprivate.h"

// Swaps the edit buffer between the line being typed and the entries of the history list. A move
// writes the shown text and undo list back to the current entry, then loads the target's text and
// list, so zk_undo_list belongs to whichever line is on show. Stepping past the newest entry
// brings the saved line back. The commands at the end turn their arguments into a count of steps
// and rely on zk_previous_history and zk_next_history for the moves. The remembered cursor column
// is -1 while there is none.
int _zk_history_saved_point = -1;
int _zk_history_search_pos = -99;

namespace {

// Null means no line is set aside. While it exists, its data holds an undo list that must be freed
// or handed back before the entry is dropped.
std::unique_ptr<history_entry> saved_line_for_history;
// Counted from history_base rather than from the start of the list; -1 means no position is
// waiting.
int saved_history_logical_offset = -1;
zk_hook_func_t old_internal_startup_hook = nullptr;

undo_entry *entry_undo(history_entry *e) { return static_cast<undo_entry *>(e ? e->data : nullptr); }

}  // namespace

// Gives the address of the slot, so that a caller can replace the list itself; null when no line
// is saved.
undo_entry **_zk_saved_line_undo_slot() {
  if (!saved_line_for_history) return nullptr;
  return reinterpret_cast<undo_entry **>(&saved_line_for_history->data);
}

const std::string *_zk_saved_line_text() {
  return saved_line_for_history ? &saved_line_for_history->line : nullptr;
}

void _zk_free_saved_history_line() {
  if (!saved_line_for_history) return;
  undo_entry *u = entry_undo(saved_line_for_history.get());
  if (u) {
    // The current line may be using this same list, so the global pointer is cleared before the
    // list is freed.
    if (zk_undo_list == u) zk_undo_list = nullptr;
    _zk_free_undo_list(u);
  }
  saved_line_for_history.reset();
}

void _zk_start_using_history() {
  using_history();
  _zk_free_saved_history_line();
  _zk_history_search_pos = -99;
}

// Does nothing when a line is already set aside, so a run of moves through history keeps the line
// first saved.
int zk_maybe_save_line() {
  if (!saved_line_for_history) {
    saved_line_for_history = std::make_unique<history_entry>();
    saved_line_for_history->line.assign(the_line, zk_end);
    // On a recalled entry (after a vi search forgot the saved line) the undo
    // list is the entry's: the saved line gets a copy, so that each list has
    // one owner.
    saved_line_for_history->data = current_history() && zk_undo_list ? _zk_copy_undo_list(zk_undo_list) : zk_undo_list;
  }
  return 0;
}

// Hands the undo list back to zk_undo_list and empties the slot before the entry goes, so the list
// has one owner throughout. With no saved line it rings the bell.
int zk_maybe_unsave_line() {
  if (saved_line_for_history) {
    zk_replace_line(saved_line_for_history->line.c_str(), 0);
    zk_undo_list = entry_undo(saved_line_for_history.get());
    saved_line_for_history->data = nullptr;
    saved_line_for_history.reset();
    zk_point = zk_end;
  } else {
    zk_ding();
  }
  return 0;
}

int zk_maybe_replace_line() {
  history_entry *temp = current_history();
  // The lists are compared by pointer: an entry that already holds the current list is left alone,
  // and so is the position where there is no entry.
  if (temp && temp->data != zk_undo_list) {
    history_entry_ptr old = replace_history_entry(where_history(), std::string(the_line, zk_end), zk_undo_list);
    if (old) free_history_entry(std::move(old));
  }
  return 0;
}

void zk_replace_from_history(history_entry *entry, int) {
  zk_replace_line(entry->line.c_str(), 0);
  // The entry and zk_undo_list now share one list. The previous line's list must have been stored
  // beforehand, as the move commands do with zk_maybe_replace_line.
  zk_undo_list = entry_undo(entry);
  if (zk_editing_mode == 0) {
    zk_point = 0;
    zk_mark = zk_end;
  } else {
    zk_point = zk_end;
    zk_mark = 0;
  }
}

void _zk_history_set_point() {
  zk_point = (_zk_history_preserve_point && _zk_history_saved_point != -1) ? _zk_history_saved_point : zk_end;
  // A column remembered from a longer line is cut to fit: column 12 on a line of 5 characters
  // becomes 5.
  if (zk_point > zk_end) zk_point = zk_end;
  if (zk_editing_mode == 0 && _zk_keymap != vi_insertion_keymap) zk_point = 0;
  if (zk_editing_mode == 1) zk_mark = (zk_point == zk_end) ? 0 : zk_end;
}

void _zk_free_history_entry(history_entry_ptr entry) {
  // The data (an undo list) is not the entry's to free.
  if (entry) entry->data = nullptr;
}

// Walks from the given index down to 0, undoing the edits of entries that hold an undo list and
// storing the result with no list. The buffer serves as workspace, so its text, point, end and
// list are kept aside and put back.
static void revert_lines_from(int from) {
  int pos = where_history();
  char *line = _zk_savestring(the_line);
  int point = zk_point, end = zk_end;
  undo_entry *ul = zk_undo_list;
  for (int i = from; i >= 0; i--) {
    if (i >= history_length) continue;
    history_entry *e = the_history[i].get();
    if (!e || !e->data) continue;
    // Makes entry i the current one, which the current_history() call after the undo loop depends
    // on.
    history_set_pos(i);
    undo_entry *u = entry_undo(e);
    // The loop below uses this list up, so it must not be put back as the current line's list at
    // the end.
    if (u == ul) ul = nullptr;
    zk_replace_line(e->line.c_str(), 0);
    zk_undo_list = u;
    while (zk_undo_list) zk_do_undo();
    e = current_history();
    if (e) {
      history_entry_ptr old = replace_history_entry(i, std::string(the_line, zk_end), nullptr);
      if (old) free_history_entry(std::move(old));
    }
  }
  history_set_pos(pos);
  zk_replace_line(line, 0);
  zk_point = point;
  zk_end = end;
  zk_undo_list = ul;
  _zk_fix_point(1);
  std::free(line);
}

void _zk_revert_previous_lines() {
  int from = where_history();
  // The position may lie one past the newest entry, where there is nothing to revert.
  if (from >= history_length) from = history_length - 1;
  revert_lines_from(from);
}

void _zk_revert_all_lines() { revert_lines_from(history_length - 1); }

void zk_clear_history() {
  for (auto &e : the_history) {
    if (e && e->data) {
      undo_entry *u = entry_undo(e.get());
      // If the shown line uses this list, the global pointer would otherwise be left pointing at
      // freed records.
      if (u == zk_undo_list) zk_undo_list = nullptr;
      _zk_free_undo_list(u);
      e->data = nullptr;
    }
  }
  clear_history();
}

// ---------------------------------------------------------------- commands

int zk_get_previous_history(int count, int key);
int zk_get_next_history(int count, int key);

int zk_next_history(int count, int key) {
  if (count < 0) return zk_previous_history(-count, key);
  if (count == 0) return 0;
  zk_maybe_replace_line();
  // The column is taken once and then kept for later moves; a cursor at the end of the line is
  // stored as -1, which means stay at the end.
  if (_zk_history_saved_point == -1 && (zk_point || zk_end))
    _zk_history_saved_point = (zk_point == zk_end) ? -1 : zk_point;
  history_entry *temp = nullptr;
  while (count) {
    temp = next_history();
    if (!temp) break;
    --count;
  }
  // No entry means the move ran past the newest one, so the typed line comes back.
  if (!temp) {
    zk_maybe_unsave_line();
  } else {
    zk_replace_from_history(temp, 0);
    _zk_history_set_point();
  }
  return 0;
}

int zk_previous_history(int count, int key) {
  if (count < 0) return zk_next_history(-count, key);
  if (count == 0 || history_list().empty()) return 0;
  if (_zk_history_saved_point == -1 && (zk_point || zk_end))
    _zk_history_saved_point = (zk_point == zk_end) ? -1 : zk_point;
  // Tells whether this call set the line aside, so that a failed move can drop it again without
  // losing one saved earlier.
  bool saved_now = !saved_line_for_history;
  zk_maybe_save_line();
  zk_maybe_replace_line();
  history_entry *temp = nullptr, *old_temp = nullptr;
  while (count) {
    temp = previous_history();
    if (!temp) break;
    old_temp = temp;
    --count;
  }
  // A count that is too large stops at the oldest entry: with 3 older entries and a count of 5,
  // the third is shown.
  if (!temp && old_temp) temp = old_temp;
  if (!temp) {
    if (saved_now) {
      // Nothing older: the line stays as it is, with its own undo list.
      if (saved_line_for_history) {
        undo_entry *u = entry_undo(saved_line_for_history.get());
        if (u && u != zk_undo_list) _zk_free_undo_list(u);  // a copy (see zk_maybe_save_line)
        saved_line_for_history->data = nullptr;
      }
      saved_line_for_history.reset();
    }
    zk_ding();
  } else {
    zk_replace_from_history(temp, 0);
    _zk_history_set_point();
  }
  return 0;
}

// One step more than there are older entries, so the move ends at the oldest; from position 0 the
// count is 1, which rings the bell.
int zk_beginning_of_history(int, int key) { return zk_previous_history(where_history() + 1, key); }

int zk_end_of_history(int, int) {
  // Stores the edits first, because restoring the saved line replaces both the buffer and
  // zk_undo_list.
  zk_maybe_replace_line();
  using_history();
  zk_maybe_unsave_line();
  return 0;
}

int zk_fetch_history(int count, int key) {
  if (!zk_explicit_arg) return zk_beginning_of_history(count, key);
  int n = history_base + where_history();
  // Turns an entry number into steps back. With history_base 1 and position 9, n is 10; a count of
  // 7 gives 3 steps, to position 6, which is entry 7. A count of -2 means 2 steps back.
  int wanted = count >= 0 ? n - count : -count;
  if (wanted <= 0 || wanted >= n) {
    if (zk_editing_mode == 0) {
      zk_ding();
      return 0;
    }
    return zk_beginning_of_history(count, key);
  }
  return zk_previous_history(wanted, key);
}

// Runs once as the startup hook of the next line. With history_base 1, a stored 6 is position 5;
// from position 9 that takes 4 steps back.
static int set_saved_history() {
  if (saved_history_logical_offset >= 0) {
    int absolute = saved_history_logical_offset - history_base;
    int count = where_history() - absolute;
    zk_get_previous_history(count, 0);
  }
  saved_history_logical_offset = -1;
  // Puts the earlier hook back, so later lines start as usual.
  _zk_internal_startup_hook = old_internal_startup_hook;
  return 0;
}

int zk_get_previous_history(int count, int key) { return zk_previous_history(count, key); }
int zk_get_next_history(int count, int key) { return zk_next_history(count, key); }

int zk_operate_and_get_next(int count, int key) {
  zk_newline(1, key);
  // Without an argument this is the entry after the current one: base 1 and position 4 give 6.
  saved_history_logical_offset = zk_explicit_arg ? count : history_base + where_history() + 1;
  old_internal_startup_hook = _zk_internal_startup_hook;
  _zk_internal_startup_hook = set_saved_history;
  return 0;
}
