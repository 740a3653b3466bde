// The line buffer's primitives (insert, delete, replace with undo records),
// the undo list, the kill ring and the mark.
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "editing/history/history.h"
#include "editing/lineedit/zkprivate.h"

// Every edit goes through a few primitives that change the buffer and record how to reverse the
// change. zk_insert_text and zk_delete_text push records on the front of zk_undo_list; zk_do_undo
// pops them and calls the same two functions with recording switched off. BEGIN and END records
// bracket edits that are undone together. History entries and the saved line can point into the
// list, so releasing a record also means updating them. Killed text is copied to the ring before
// it leaves the line.
undo_entry *zk_undo_list = nullptr;
int _zk_doing_an_undo = 0;
int _zk_undo_group_level = 0;
// Slots 0 to zk_kill_ring_length - 1 are in use, oldest first, and the ring owns their strings.
// The newest kill sits in the last of them.
char **zk_kill_ring = nullptr;
int zk_kill_ring_length = 0;
int zk_kill_index = 0;
// While this is nonzero the next kill goes into the newest slot. The kill functions only raise it,
// so it has to be set back to 0 before a kill can start a slot of its own.
int _zk_last_command_was_kill = 0;
int _zk_keep_mark_active = 0;
int _zk_mark_active = 0;

constexpr int DEFAULT_MAX_KILLS = 10;

// ---------------------------------------------------------------- undo records

static undo_entry *alloc_undo_entry(undo_kind what, int start, int end, char *text) {
  return new undo_entry{nullptr, start, end, text, what};
}

// The list takes over text and frees it only with an UNDO_DELETE record, so pass a heap string for
// that kind and nullptr for the others.
int zk_add_undo(undo_kind what, int start, int end, char *text) {
  undo_entry *e = alloc_undo_entry(what, start, end, text);
  e->next = zk_undo_list;
  zk_undo_list = e;
  return 0;
}

void _zk_free_undo_list(undo_entry *list) {
  while (list) {
    undo_entry *next = list->next;
    if (list->what == UNDO_DELETE) std::free(list->text);
    delete list;
    list = next;
  }
}

// History entries (and the saved line) whose data is list, or any record of
// it, no longer have an undo list: an entry stored while the line was being
// edited points into the middle of the list once more edits came after.
static void forget_list_in_history(undo_entry *list) {
  if (!list) return;
  std::unordered_set<const void *> records;
  for (undo_entry *u = list; u; u = u->next) records.insert(u);
  for (auto &e : history_list())
    if (e && e->data && records.count(e->data)) e->data = nullptr;
  undo_entry **saved = _zk_saved_line_undo_slot();
  if (saved && *saved && records.count(*saved)) *saved = nullptr;
}

void zk_free_undo_list() {
  undo_entry *orig = zk_undo_list;
  // This has to come before the release, because finding the references means walking the records.
  forget_list_in_history(orig);
  _zk_free_undo_list(zk_undo_list);
  zk_undo_list = nullptr;
}

undo_entry *_zk_copy_undo_entry(undo_entry *entry) {
  char *text = entry->text ? _zk_savestring(entry->text) : nullptr;
  return alloc_undo_entry(entry->what, entry->start, entry->end, text);
}

// The text of each record is duplicated, so copy and original can be freed separately. Appending
// through tail keeps the newest record first, the order in which undo reads them.
undo_entry *_zk_copy_undo_list(undo_entry *list) {
  undo_entry *head = nullptr, **tail = &head;
  for (; list; list = list->next) {
    *tail = _zk_copy_undo_entry(list);
    tail = &(*tail)->next;
  }
  return head;
}

int zk_begin_undo_group() {
  zk_add_undo(UNDO_BEGIN, 0, 0, nullptr);
  _zk_undo_group_level++;
  return 0;
}

int zk_end_undo_group() {
  zk_add_undo(UNDO_END, 0, 0, nullptr);
  // The level can be reset to 0 while a group is open, as _zk_vi_initialize_line does, so it is
  // kept from going negative.
  if (_zk_undo_group_level > 0) _zk_undo_group_level--;
  return 0;
}

// Call this before changing the characters in place, while the old text can still be copied. Undo
// first deletes start to end and then inserts the old text there, so the changed text has to fill
// the same range.
int zk_modifying(int start, int end) {
  if (start > end) std::swap(start, end);
  if (start == end) return 0;
  char *temp = zk_copy_text(start, end);
  zk_begin_undo_group();
  zk_add_undo(UNDO_DELETE, start, end, temp);
  zk_add_undo(UNDO_INSERT, start, end, nullptr);
  zk_end_undo_group();
  return 0;
}

// Only the newest record of the type is changed; 1 means there was none.
int _zk_fix_last_undo_of_type(int type, int start, int end) {
  for (undo_entry *e = zk_undo_list; e; e = e->next)
    if (e->what == type) {
      e->start = start;
      e->end = end;
      return 0;
    }
  return 1;
}

int zk_do_undo() {
  // Counts END records whose BEGIN has not come up yet, since the list is read backwards. For END,
  // INSERT, DELETE, BEGIN it becomes 1 at END, keeps the loop going through both edits and drops
  // to 0 at BEGIN. A lone edit leaves it at 0, so the loop runs once.
  int waiting_for_begin = 0;
  int start = 0, end = 0;
  if (!zk_undo_list) return 0;
  _zk_doing_an_undo = 1;
  ZK_SETSTATE(ZK_STATE_UNDOING);
  do {
    if (!zk_undo_list) break;
    // A stored -1 or -2 stands for point or the end of the line as they are now, at the time of
    // the undo.
    auto trans = [](int v) { return v == -1 ? zk_point : v == -2 ? zk_end : v; };
    start = trans(zk_undo_list->start);
    end = trans(zk_undo_list->end);
    switch (zk_undo_list->what) {
      case UNDO_DELETE:
        if (start > zk_end) start = zk_end;
        zk_point = start < 0 ? 0 : start;
        zk_insert_text(zk_undo_list->text);
        // The insertion moved point past the restored text; this puts it back at the start of that
        // text.
        zk_point = start < 0 ? 0 : start;
        if (zk_point > zk_end) zk_point = zk_end;
        break;
      case UNDO_INSERT:
        zk_delete_text(start, end);
        zk_point = start;
        _zk_fix_point(1);
        break;
      case UNDO_END:
        waiting_for_begin++;
        break;
      case UNDO_BEGIN:
        if (waiting_for_begin)
          waiting_for_begin--;
        else
          zk_ding();
        break;
    }
    // The record is unlinked first and deleted last, so its address can still be compared with the
    // references below.
    undo_entry *release = zk_undo_list;
    zk_undo_list = zk_undo_list->next;
    // Entries that pointed at the record now point at the rest of the list.
    history_entry *cur = current_history();
    if (cur && cur->data == release) {
      int which = where_history();
      history_entry_ptr old = replace_history_entry(which, std::string(the_line, zk_end), zk_undo_list);
      if (old) free_history_entry(std::move(old));
    }
    for (auto &e : history_list())
      if (e && e->data == release) e->data = zk_undo_list;
    undo_entry **saved = _zk_saved_line_undo_slot();
    if (saved && *saved == release) *saved = zk_undo_list;
    if (release->what == UNDO_DELETE) std::free(release->text);
    delete release;
  } while (waiting_for_begin);
  _zk_doing_an_undo = 0;
  ZK_UNSETSTATE(ZK_STATE_UNDOING);
  return 1;
}

// ---------------------------------------------------------------- primitives

int zk_insert_text(const char *string) {
  if (!string || !*string) return 0;
  int l = static_cast<int>(std::strlen(string));
  // The test is >= because the terminator needs a byte beyond the zk_end + l characters.
  if (zk_end + l >= zk_line_buffer_len) zk_extend_line_buffer(zk_end + l);
  // Copying from the end down keeps the overlapping tail intact, and starting at zk_end moves the
  // terminator along.
  for (int i = zk_end; i >= zk_point; i--) the_line[i + l] = the_line[i];
  std::memcpy(the_line + zk_point, string, l);
  if (!_zk_doing_an_undo) {
    // Single characters typed one after another share one record, up to 20.
    if (l == 1 && zk_undo_list && zk_undo_list->what == UNDO_INSERT && zk_undo_list->end == zk_point &&
        zk_undo_list->end - zk_undo_list->start < 20)
      zk_undo_list->end++;
    else
      zk_add_undo(UNDO_INSERT, zk_point, zk_point + l, nullptr);
  }
  zk_point += l;
  zk_end += l;
  the_line[zk_end] = '\0';
  return l;
}

// The range excludes to, may come in either order and is clipped to the line. Point is left alone,
// so callers have to set it themselves.
int zk_delete_text(int from, int to) {
  if (from > to) std::swap(from, to);
  if (to > zk_end) {
    to = zk_end;
    if (from > to) from = to;
  }
  if (from < 0) from = 0;
  char *text = zk_copy_text(from, to);
  int diff = to - from;
  std::memmove(the_line + from, the_line + to, zk_end - to + 1);
  if (!_zk_doing_an_undo)
    zk_add_undo(UNDO_DELETE, from, to, text);
  else
    std::free(text);
  zk_end -= diff;
  the_line[zk_end] = '\0';
  _zk_fix_mark();
  return diff;
}

// Here end is inclusive: 2 and 4 replace three bytes. With start greater than end nothing is
// deleted and text is only inserted.
int _zk_replace_text(const char *text, int start, int end) {
  zk_begin_undo_group();
  if (start <= end) zk_delete_text(start, end + 1);
  zk_point = start;
  int n = zk_insert_text(text);
  zk_end_undo_group();
  return n;
}

// The replacement itself is not recorded; with clear_undo 0 the existing list stays as it is.
void zk_replace_line(const char *text, int clear_undo) {
  int len = static_cast<int>(std::strlen(text));
  if (len >= zk_line_buffer_len) zk_extend_line_buffer(len);
  std::memcpy(the_line, text, len + 1);
  zk_end = len;
  if (clear_undo) zk_free_undo_list();
  _zk_fix_point(1);
}

void _zk_fix_point(int fix_mark_too) {
  if (zk_point > zk_end) zk_point = zk_end;
  if (zk_point < 0) zk_point = 0;
  if (fix_mark_too) _zk_fix_mark();
}

void _zk_fix_mark() {
  if (zk_mark > zk_end) zk_mark = zk_end;
  if (zk_mark < 0) zk_mark = 0;
}

int _zk_set_mark_at_pos(int pos) {
  if (pos < 0 || pos > zk_end) return 1;
  zk_mark = pos;
  return 0;
}

void zk_keep_mark_active() { _zk_keep_mark_active++; }
// The region stays shown through the clean-up after the command that activated it.
void zk_activate_mark() {
  if (!_zk_enable_active_region) return;
  _zk_mark_active = 1;
  zk_keep_mark_active();
}
void zk_deactivate_mark() { _zk_mark_active = 0; }
int zk_mark_active_p() { return _zk_mark_active; }

// ---------------------------------------------------------------- kill ring

void _zk_copy_to_kill_ring(const char *text, int append) {
  int slot;
  if (_zk_last_command_was_kill == 0 || !zk_kill_ring) {
    if (!zk_kill_ring) {
      zk_kill_ring = static_cast<char **>(std::calloc(DEFAULT_MAX_KILLS + 1, sizeof(char *)));
      zk_kill_ring_length = 1;
      slot = 0;
    } else if (zk_kill_ring_length < DEFAULT_MAX_KILLS) {
      slot = zk_kill_ring_length++;
    } else {
      // The ring is full: the oldest string is dropped and the rest move down, so the last slot is
      // free for the new one.
      std::free(zk_kill_ring[0]);
      for (int i = 0; i < zk_kill_ring_length - 1; i++) zk_kill_ring[i] = zk_kill_ring[i + 1];
      slot = zk_kill_ring_length - 1;
    }
    zk_kill_ring[slot] = _zk_savestring(text);
  } else {
    slot = zk_kill_ring_length - 1;
    char *old = zk_kill_ring[slot];
    // In mode 0 a consecutive kill replaces the newest slot; in other modes it is joined to it.
    // Killing "foo " and then "bar" forwards gives "foo bar", and so does killing "bar" and then
    // "foo " backwards.
    if (zk_editing_mode == 0) {
      std::free(old);
      zk_kill_ring[slot] = _zk_savestring(text);
    } else {
      std::size_t lo = std::strlen(old), lt = std::strlen(text);
      char *joined = static_cast<char *>(std::malloc(lo + lt + 1));
      if (append) {
        std::memcpy(joined, old, lo);
        std::memcpy(joined + lo, text, lt + 1);
      } else {
        std::memcpy(joined, text, lt);
        std::memcpy(joined + lt, old, lo + 1);
      }
      std::free(old);
      zk_kill_ring[slot] = joined;
    }
  }
  zk_kill_index = slot;
}

int zk_kill_text(int from, int to) {
  // An empty kill stores nothing but still counts as a kill, so the next one continues in the same
  // slot.
  if (from == to) {
    _zk_last_command_was_kill++;
    return 0;
  }
  // Arguments in order (from < to) are a forward kill, which appends.
  char *text = zk_copy_text(from, to);
  _zk_copy_to_kill_ring(text, from < to);
  // The swap waits until the direction has been passed on, as the order of the arguments is what
  // tells it.
  if (to < from) std::swap(from, to);
  std::free(text);
  zk_delete_text(from, to);
  _zk_last_command_was_kill++;
  return 0;
}

int zk_set_retained_kills(int) { return 0; }
