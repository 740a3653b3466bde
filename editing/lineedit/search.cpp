// History searches: incremental, non-incremental, and prefix or substring
// search on the text before the cursor.
#include "editing/lineedit/search.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "editing/history/history.h"
#include "editing/lineedit/zkprivate.h"

search_context *_zk_iscxt = nullptr, *_zk_nscxt = nullptr;
std::string last_isearch_string;
int last_isearch_string_len = 0;
std::string noninc_search_string;
int noninc_history_pos = 0;
std::string history_search_string;
int history_string_size = 0;
int _zk_history_search_len = 0;
int _zk_history_search_flags = 0;

namespace {

// The last line a prefix or substring search found (skipped as a duplicate)
// and the line typed before the search began.
std::string prev_line_found;
bool prev_line_found_set = false;
std::string history_search_origin;

// The command an incremental search leaves to the key loop.
_zk_pending_command pending_after_search;

bool is_word_char(unsigned char c) { return std::isalnum(c) || c == '_' || (c >= 0x80 && _zk_multibyte()); }

}  // namespace

search_context *_zk_scxt_alloc(int type, int flags) {
  auto *cxt = new search_context;
  cxt->type = type;
  cxt->sflags = flags;
  cxt->save_point = zk_point;
  cxt->save_mark = zk_mark;
  cxt->save_line = where_history();
  cxt->last_found_line = cxt->save_line;
  cxt->keymap = cxt->okeymap = _zk_keymap;
  cxt->direction = (flags & SF_REVERSE) ? -1 : 1;
  return cxt;
}

void _zk_scxt_dispose(search_context *cxt, int) { delete cxt; }

// ---------------------------------------------------------------- incremental search

namespace {

void isearch_display(search_context *cxt) {
  std::string msg = "(";
  if (cxt->sflags & SF_FAILED) msg += "failed ";
  if (cxt->sflags & SF_REVERSE) msg += "reverse-";
  msg += "i-search)`";
  msg += cxt->search_string;
  msg += "': ";
  zk_message("%s", msg.c_str());
}

search_context *isearch_init(int direction) {
  search_context *cxt = _zk_scxt_alloc(ZK_SEARCH_ISEARCH, direction < 0 ? SF_REVERSE : 0);
  cxt->search_terminators = _zk_isearch_terminators.empty() ? std::string("\033\012") : _zk_isearch_terminators;
  cxt->allocated_line.assign(the_line, zk_end);
  zk_maybe_replace_line();
  for (const auto &e : history_list()) cxt->lines.push_back(e ? e->line : std::string());
  const std::string *saved = _zk_saved_line_text();
  cxt->lines.push_back(saved ? *saved : cxt->allocated_line);
  cxt->hlen = static_cast<int>(cxt->lines.size());
  cxt->save_line = where_history();
  if (cxt->save_line > cxt->hlen - 1) cxt->save_line = cxt->hlen - 1;
  cxt->last_found_line = cxt->hindex = cxt->save_line;
  // The line shown is the buffer, which may hold edits the list does not.
  cxt->lines[cxt->hindex] = cxt->allocated_line;
  cxt->sline = cxt->lines[cxt->hindex].c_str();
  cxt->sline_len = static_cast<int>(cxt->lines[cxt->hindex].size());
  cxt->sline_index = zk_point;
  cxt->search_string_size = 128;
  cxt->search_string.reserve(128);
  return cxt;
}

void set_sline(search_context *cxt, int index) {
  cxt->hindex = index;
  cxt->sline = cxt->lines[index].c_str();
  cxt->sline_len = static_cast<int>(cxt->lines[index].size());
}

// Searches from the current line and index; shows the result.
void isearch_search(search_context *cxt) {
  cxt->sflags &= ~SF_FAILED;
  const std::string &s = cxt->search_string;
  int len = static_cast<int>(s.size());
  bool found = false;
  if (len > 0) {
    int idx = cxt->sline_index;
    const std::string *prev = cxt->prev_line_found ? &cxt->lines[cxt->last_found_line] : nullptr;
    for (;;) {
      if (cxt->sflags & SF_REVERSE) {
        if (idx > cxt->sline_len - len) idx = cxt->sline_len - len;
        for (; idx >= 0; idx--)
          if (std::memcmp(cxt->sline + idx, s.data(), len) == 0) {
            found = true;
            break;
          }
      } else {
        if (idx < 0) idx = 0;
        for (; idx + len <= cxt->sline_len; idx++)
          if (std::memcmp(cxt->sline + idx, s.data(), len) == 0) {
            found = true;
            break;
          }
      }
      if (found) break;
      // The next line in the direction, skipping repeats of the last line
      // found and lines too short to hold the string.
      int h = cxt->hindex;
      do {
        h += cxt->direction;
      } while (h >= 0 && h < cxt->hlen &&
               (static_cast<int>(cxt->lines[h].size()) < len || (prev && cxt->lines[h] == *prev && h != cxt->last_found_line)));
      if (h < 0 || h >= cxt->hlen) break;
      set_sline(cxt, h);
      idx = (cxt->sflags & SF_REVERSE) ? cxt->sline_len - len : 0;
    }
    if (found) cxt->sline_index = idx;
  }
  if (!found) {
    zk_ding();
    cxt->sflags |= SF_FAILED;
    set_sline(cxt, cxt->last_found_line);
    zk_deactivate_mark();
  } else {
    cxt->sflags |= SF_FOUND;
    cxt->last_found_line = cxt->hindex;
    cxt->prev_line_found = const_cast<char *>(cxt->lines[cxt->hindex].c_str());
    zk_replace_line(cxt->lines[cxt->hindex].c_str(), 0);
    zk_point = cxt->sline_index;
    if (_zk_enable_active_region) {
      zk_mark = zk_point + len;
      zk_activate_mark();
    }
  }
  isearch_display(cxt);
}

// Reads one key of the search (a whole multibyte character).
int isearch_getchar(search_context *cxt) {
  ZK_SETSTATE(ZK_STATE_MOREINPUT);
  int c = zk_read_key();
  ZK_UNSETSTATE(ZK_STATE_MOREINPUT);
  cxt->prevc = cxt->lastc;
  cxt->lastc = c;
  std::memcpy(cxt->pmb, cxt->mb, sizeof cxt->mb);
  std::memset(cxt->mb, 0, sizeof cxt->mb);
  if (c >= 0x80 && _zk_multibyte()) {
    _zk_read_mbstring(c, cxt->mb, static_cast<int>(sizeof cxt->mb) - 1);
  } else if (c >= 0) {
    cxt->mb[0] = static_cast<char>(c);
  }
  return c;
}

bool is_terminator(search_context *cxt, int c) {
  return c > 0 && c < 256 && cxt->search_terminators.find(static_cast<char>(c)) != std::string::npos;
}

zk_command_func_t binding_in(zk_keymap map, int c) {
  if (!map || c < 0 || c >= KEYMAP_SIZE || map[c].type != ISFUNC) return nullptr;
  zk_command_func_t f = map[c].function;
  if (f == zk_do_lowercase_version) {
    int l = _zk_to_lower(c);
    f = map[l].type == ISFUNC ? map[l].function : nullptr;
  }
  return f;
}

}  // namespace

int _zk_isearch_dispatch(search_context *cxt, int c) {
  if (c < 0) {
    cxt->sflags |= SF_FAILED;
    set_sline(cxt, cxt->last_found_line);
    return -1;
  }
  int op = 0;
  if (_zk_enable_bracketed_paste && c == ESC && is_terminator(cxt, ESC) && _zk_nchars_available() > 5 &&
      _zk_read_bracketed_paste_prefix(c) == 1)
    op = -7;

  zk_command_func_t f = nullptr;
  bool after_prefix = (cxt->sflags & SF_CHGKMAP) != 0;
  zk_keymap map = cxt->keymap;
  if (op == 0 && c < KEYMAP_SIZE && map[c].type == ISKMAP && !is_terminator(cxt, c) && !after_prefix) {
    zk_keymap sub = map[c].keymap;
    bool alone = false;
    if (_zk_keyseq_timeout > 0 && zk_pending_input == 0 && !_zk_pushed_input_available() && sub &&
        sub[ANYOTHERKEY].type == ISFUNC && sub[ANYOTHERKEY].function &&
        _zk_input_queued(_zk_keyseq_timeout * 1000) == 0)
      alone = true;
    if (!alone && sub) {
      cxt->okeymap = cxt->keymap;
      cxt->keymap = sub;
      cxt->sflags |= SF_CHGKMAP;
      return 1;
    }
    f = sub ? sub[ANYOTHERKEY].function : nullptr;
  } else if (op == 0) {
    f = binding_in(map, c);
  }

  if (op == 0) {
    bool rev = cxt->sflags & SF_REVERSE;
    if (f == zk_reverse_search_history) op = rev ? -1 : -2;
    else if (f == zk_forward_search_history) op = rev ? -2 : -1;
    else if (f == zk_backward_delete_char) op = -3;
    else if (c == ZK_CTRL('G') || f == zk_abort) op = -4;
    else if (c == ZK_CTRL('W') || f == zk_unix_word_rubout) op = -5;
    else if (c == ZK_CTRL('Y') || f == zk_yank) op = -6;
    else if (f == zk_bracketed_paste_begin) op = -7;
  }

  if (after_prefix) {
    cxt->keymap = cxt->okeymap;
    cxt->sflags &= ~SF_CHGKMAP;
    if (op == 0 && is_terminator(cxt, c)) {
      // The prefix key ends the search; the key after it runs as a command.
      _zk_unget_char(c);
      c = cxt->prevc;
    } else if (op == 0 && (f == nullptr || f == zk_self_insert)) {
      // Both keys become part of the string: the second is read again.
      _zk_unget_char(c);
      c = cxt->prevc;
      std::memset(cxt->mb, 0, sizeof cxt->mb);
      cxt->mb[0] = static_cast<char>(c);
    } else if (op == 0) {
      pending_after_search = _zk_pending_command{map, 1, c, f};
      _zk_command_to_execute = &pending_after_search;
      return 0;
    }
  }

  if (op == 0 && is_terminator(cxt, c)) {
    // ESC with more input waiting begins a key sequence (an arrow key).
    if (c == ESC && (_zk_pushed_input_available() || _zk_input_queued(0))) _zk_unget_char(c);
    return 0;
  }
  if (op == 0 && ((ZK_CTRL_CHAR(c) && c != ZK_CTRL('G')) || c == RUBOUT ||
                  (ZK_META_CHAR(c) && !_zk_multibyte() && _zk_convert_meta_chars_to_ascii))) {
    _zk_unget_char(c);
    return 0;
  }

  std::string &s = cxt->search_string;
  switch (op) {
    case -1:
      if (s.empty()) {
        if (last_isearch_string.empty()) return 1;
        s = last_isearch_string;
      } else if (cxt->sflags & SF_REVERSE) {
        cxt->sline_index--;
      } else if (cxt->sline_index < cxt->sline_len) {
        cxt->sline_index++;
      } else {
        zk_ding();
      }
      break;
    case -2:
      cxt->direction = -cxt->direction;
      cxt->sflags ^= SF_REVERSE;
      break;
    case -3: {
      if (s.empty()) {
        zk_ding();
        return 1;
      }
      int cut = static_cast<int>(s.size()) - 1;
      if (_zk_multibyte()) cut = _zk_find_prev_mbchar(s.c_str(), static_cast<int>(s.size()), 0);
      s.resize(cut < 0 ? 0 : cut);
      if (s.empty()) {
        zk_ding();
        isearch_display(cxt);
        return 1;
      }
      // A shorter string is searched again from where the search began.
      set_sline(cxt, cxt->save_line);
      cxt->sline_index = cxt->save_point;
      cxt->prev_line_found = nullptr;
      break;
    }
    case -4:
      zk_replace_line(cxt->allocated_line.c_str(), 0);
      zk_point = cxt->save_point;
      zk_mark = cxt->save_mark;
      _zk_fix_point(1);
      zk_clear_message();
      return -1;
    case -5: {
      int at = cxt->sline_index + static_cast<int>(s.size());
      if (at < 0 || at >= cxt->sline_len || !is_word_char(static_cast<unsigned char>(cxt->sline[at]))) {
        zk_ding();
        return 1;
      }
      int e = at;
      while (e < cxt->sline_len && is_word_char(static_cast<unsigned char>(cxt->sline[e]))) e++;
      s.append(cxt->sline + at, e - at);
      break;
    }
    case -6: {
      int at = cxt->sline_index + static_cast<int>(s.size());
      if (at < 0 || at >= cxt->sline_len) {
        zk_ding();
        return 1;
      }
      s.append(cxt->sline + at, cxt->sline_len - at);
      break;
    }
    case -7: {
      std::size_t len;
      char *text = _zk_bracketed_text(&len);
      s.append(text, std::strlen(text));
      std::free(text);
      break;
    }
    default:
      s += cxt->mb[0] ? std::string(cxt->mb) : std::string(1, static_cast<char>(c));
      break;
  }
  if (static_cast<int>(s.size()) >= cxt->search_string_size) {
    cxt->search_string_size += 128;
    s.reserve(cxt->search_string_size);
  }
  cxt->search_string_index = static_cast<int>(s.size());
  isearch_search(cxt);
  return 1;
}

int _zk_isearch_cleanup(search_context *cxt, int r) {
  if (r >= 0) {
    zk_replace_line(cxt->allocated_line.c_str(), 0);
    zk_clear_message();
    last_isearch_string = cxt->search_string;
    last_isearch_string_len = static_cast<int>(last_isearch_string.size());
    int from = cxt->save_line, to = cxt->last_found_line;
    if (to < from) zk_previous_history(from - to, 0);
    else if (to > from) zk_next_history(to - from, 0);
    if (cxt->sflags & SF_FAILED) {
      zk_point = (cxt->sflags & SF_FOUND) ? zk_end : cxt->save_point;
      zk_mark = cxt->save_mark;
    } else {
      zk_point = cxt->sline_index;
    }
    _zk_fix_point(1);
    zk_deactivate_mark();
  }
  if (_zk_iscxt == cxt) _zk_iscxt = nullptr;
  _zk_scxt_dispose(cxt, 0);
  ZK_UNSETSTATE(ZK_STATE_ISEARCH);
  return r != 0;
}

int zk_search_history(int direction, int) {
  ZK_SETSTATE(ZK_STATE_ISEARCH);
  search_context *cxt = isearch_init(direction);
  isearch_display(cxt);
  // Keys are read here to the end of the search, in callback mode too (the
  // editor reads a whole key sequence within one callback).
  _zk_iscxt = cxt;
  int r;
  try {
    for (;;) {
      int c = isearch_getchar(cxt);
      r = _zk_isearch_dispatch(cxt, c);
      if (r <= 0) break;
    }
  } catch (const zk_abort_jump &) {
    _zk_iscxt = nullptr;
    _zk_scxt_dispose(cxt, 0);
    ZK_UNSETSTATE(ZK_STATE_ISEARCH);
    throw;
  }
  return _zk_isearch_cleanup(cxt, r);
}

int _zk_isearch_callback(search_context *cxt) {
  int c = isearch_getchar(cxt);
  int r = _zk_isearch_dispatch(cxt, c);
  if (r <= 0) return _zk_isearch_cleanup(cxt, r);
  return 1;
}

int zk_reverse_search_history(int count, int key) { return zk_search_history(count >= 0 ? -1 : 1, key); }

int zk_forward_search_history(int count, int key) { return zk_search_history(count >= 0 ? 1 : -1, key); }

// ---------------------------------------------------------------- non-incremental search

namespace {

// What a non-incremental search needs to put the line back.
struct noninc_saved {
  std::string text;
  undo_entry *undo = nullptr;
  int point = 0, mark = 0;
  bool saved_line = false;  // the search made the saved line (text and undo list)
};

void put_back(noninc_saved &saved) {
  // Records made while the search string was typed belong to nobody.
  _zk_free_undo_list(zk_undo_list);
  zk_undo_list = nullptr;
  if (saved.saved_line) {
    // The saved line holds the undo list: it comes back with it, and the
    // list keeps one owner.
    zk_maybe_unsave_line();
    saved.saved_line = false;
  } else {
    zk_replace_line(saved.text.c_str(), 0);
    zk_undo_list = saved.undo;
  }
  zk_point = saved.point;
  zk_mark = saved.mark;
  _zk_fix_point(1);
}

// Searches for string from one entry past noninc_history_pos; copies the line
// found into the buffer.  restore (null: keep the line) puts the line back on
// failure.  0 found, 1 not found (after the bell).
int noninc_dosearch(const std::string &string, int dir, int flags, noninc_saved *restore) {
  if (string.empty() || history_length == 0) {
    if (restore) put_back(*restore);
    zk_ding();
    return 1;
  }
  int oldpos = where_history();
  int pos = noninc_history_pos + dir;
  bool anchored = string[0] == '^';
  std::string s = anchored ? string.substr(1) : string;
  int ind = -1;
  if (pos >= 0 && pos < history_length && !s.empty()) {
    history_set_pos(pos);
    ZK_SETSTATE(ZK_STATE_SEARCH);
    if (flags & SF_PATTERN) {
      if (anchored && s.back() != '*') s += '*';
      ind = _hs_history_patsearch(s, dir, anchored ? PATSEARCH_ANCHORED : 0);
    } else {
      ind = anchored ? history_search_prefix(s, dir) : history_search(s, dir);
    }
    ZK_UNSETSTATE(ZK_STATE_SEARCH);
  }
  if (ind == -1) {
    history_set_pos(oldpos);
    if (restore) {
      put_back(*restore);
      zk_point = 0;
    }
    zk_clear_message();
    zk_ding();
    return 1;
  }
  int found = where_history();
  noninc_history_pos = found;
  history_entry *entry = current_history();
  if (zk_editing_mode == 1) {
    // plome: the position stays; the line found replaces the text as an
    // edit of the current line, so that undo brings the old text back.
    history_set_pos(oldpos);
    if (restore) put_back(*restore);
    _zk_replace_text(entry->line.c_str(), 0, zk_end - 1);
  } else {
    // vi: the entry becomes current, with its own edits.  The line left is
    // kept first (the typed line as the saved line, an entry's edits in it).
    if (!restore) {
      int here = where_history();
      history_set_pos(oldpos);
      if (oldpos >= history_length) zk_maybe_save_line();
      zk_maybe_replace_line();  // may replace the entry found: look it up again
      history_set_pos(here);
      entry = current_history();
    }
    zk_replace_line(entry->line.c_str(), 0);
    zk_undo_list = static_cast<undo_entry *>(entry->data);
  }
  if (_zk_enable_active_region && !(flags & SF_PATTERN)) {
    zk_point = ind;
    zk_mark = ind + static_cast<int>(s.size());
    _zk_fix_point(1);
    zk_activate_mark();
  } else {
    zk_point = 0;
    zk_mark = zk_end;
  }
  return 0;
}

int noninc_search(int dir, int key) {
  int flags = dir < 0 ? SF_REVERSE : 0;
  bool vi_cmd = zk_editing_mode == 0 && _zk_keymap == vi_movement_keymap;
  if (vi_cmd && (key == '/' || key == '?')) flags |= SF_PATTERN;
  std::unique_ptr<search_context> cxt(_zk_scxt_alloc(ZK_SEARCH_NONISEARCH, flags));
  noninc_saved saved;
  zk_maybe_replace_line();
  saved.text.assign(the_line, zk_end);
  saved.undo = zk_undo_list;
  saved.point = zk_point;
  saved.mark = zk_mark;
  // The typed line is kept for history motion; a recalled entry keeps its
  // edits in the entry itself (saving it too would give its undo list two
  // owners).
  if (where_history() >= history_length && !_zk_saved_line_text()) {
    zk_maybe_save_line();
    saved.saved_line = true;
  }
  zk_undo_list = nullptr;
  zk_replace_line("", 0);
  zk_point = zk_mark = 0;

  char *p = _zk_make_prompt_for_search(key == '/' || key == '?' ? key : ':');
  zk_restore_prompt();
  zk_message("%s", p);
  std::free(p);
  ZK_SETSTATE(ZK_STATE_NSEARCH);
  _zk_nscxt = cxt.get();
  struct clear {
    ~clear() {
      ZK_UNSETSTATE(ZK_STATE_NSEARCH);
      _zk_nscxt = nullptr;
    }
  } guard;

  auto abort_search = [&]() {
    put_back(saved);
    zk_clear_message();
    return 1;
  };
  for (;;) {
    ZK_SETSTATE(ZK_STATE_MOREINPUT);
    int c = zk_read_key();
    ZK_UNSETSTATE(ZK_STATE_MOREINPUT);
    if (c < 0 || c == ZK_CTRL('C') || c == ZK_CTRL('G')) {
      zk_ding();
      return abort_search();
    }
    if (c == RETURN || c == NEWLINE) break;
    if (c == ZK_CTRL('W')) {
      zk_unix_word_rubout(1, c);
    } else if (c == ZK_CTRL('U')) {
      zk_unix_line_discard(1, c);
    } else if (c == RUBOUT || c == ZK_CTRL('H')) {
      if (zk_point == 0) return abort_search();
      _zk_rubout_char(1, c);
    } else if (c == ESC && _zk_enable_bracketed_paste && _zk_nchars_available() >= 5 &&
               _zk_read_bracketed_paste_prefix(c) == 1) {
      zk_bracketed_paste_begin(1, c);
    } else if (c == 0) {
      zk_ding();  // a NUL cannot be part of the string
    } else {
      _zk_insert_char(1, c);
    }
    zk_redisplay_function();
    zk_deactivate_mark();
  }

  std::string typed(the_line, zk_end);
  _zk_free_undo_list(zk_undo_list);
  zk_undo_list = nullptr;
  if (typed.empty()) {
    if (noninc_search_string.empty()) {
      zk_ding();
      return abort_search();
    }
  } else {
    noninc_search_string = typed;
  }
  // The position of an earlier line's search means nothing on this one.
  noninc_history_pos = cxt->save_line;
  zk_clear_message();
  // The line typed before the search stays saved for history motion; the
  // buffer is about to be replaced.
  return noninc_dosearch(noninc_search_string, dir, flags, &saved);
}

int noninc_again(int dir, int key, int pattern_key) {
  if (noninc_search_string.empty()) {
    zk_ding();
    return 1;
  }
  int flags = 0;
  if (zk_editing_mode == 0 && _zk_keymap == vi_movement_keymap && key == pattern_key) flags |= SF_PATTERN;
  return noninc_dosearch(noninc_search_string, dir, flags, nullptr);
}

}  // namespace

// Searches read their keys to the end within one call, so there is never a
// non-incremental search to continue.
int _zk_nsearch_callback(search_context *) { return 0; }

int zk_noninc_forward_search(int, int key) { return noninc_search(1, key == '?' ? '?' : 0); }

int zk_noninc_reverse_search(int, int key) { return noninc_search(-1, key == '/' ? '/' : 0); }

int zk_noninc_forward_search_again(int, int key) { return noninc_again(1, key, 'N'); }

int zk_noninc_reverse_search_again(int, int key) { return noninc_again(-1, key, 'n'); }

// ---------------------------------------------------------------- prefix and substring search

namespace {

bool hs_matches(const std::string &line, int *offset) {
  const std::string &text = history_search_string;
  if (_zk_history_search_flags & 1) {
    std::string prefix = text.substr(1);
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    *offset = 0;
    return true;
  }
  std::size_t at = line.find(text);
  if (at == std::string::npos) return false;
  *offset = static_cast<int>(at);
  return true;
}

int history_search_internal(int count, int dir) {
  if (count < 0) {
    count = -count;
    dir = -dir;
  }
  int found = -1, offset = 0;
  while (count > 0) {
    int i = _zk_history_search_pos + dir;
    if (i > history_length) i = history_length;
    int hit = -1;
    for (; i >= 0 && i < history_length; i += dir) {
      const std::string &line = the_history[i]->line;
      int off;
      if (!hs_matches(line, &off)) continue;
      if (prev_line_found_set && line == prev_line_found) continue;
      hit = i;
      offset = off;
      break;
    }
    if (hit < 0) break;
    _zk_history_search_pos = hit;
    prev_line_found = the_history[hit]->line;
    prev_line_found_set = true;
    found = hit;
    count--;
  }
  if (found < 0) {
    // Nothing (more) in this direction: the line typed comes back.
    _zk_replace_text(history_search_origin.c_str(), 0, zk_end - 1);
    zk_ding();
    zk_point = _zk_history_search_len;
    zk_mark = zk_end;
    _zk_fix_point(1);
    return 1;
  }
  _zk_replace_text(the_history[found]->line.c_str(), 0, zk_end - 1);
  zk_point = (_zk_history_search_flags & 1) ? _zk_history_search_len : offset;
  zk_mark = zk_end;
  _zk_fix_point(1);
  return 0;
}

void history_search_reinit(int flags) {
  _zk_history_search_pos = where_history();
  _zk_history_search_len = zk_point;
  _zk_history_search_flags = flags;
  history_search_string = (flags & 1) ? "^" : "";
  history_search_string.append(the_line, zk_point);
  history_string_size = static_cast<int>(history_search_string.size());
  history_search_origin.assign(the_line, zk_end);
  prev_line_found.clear();
  prev_line_found_set = false;
}

int history_search_command(int count, int key, int dir, int flags, zk_command_func_t f1, zk_command_func_t f2) {
  if (zk_last_func != f1 && zk_last_func != f2) history_search_reinit(flags);
  if (_zk_history_search_len == 0) return dir < 0 ? zk_previous_history(count, key) : zk_next_history(count, key);
  return history_search_internal(count, dir);
}

}  // namespace

int zk_history_search_backward(int count, int key) {
  return history_search_command(count, key, -1, 1, zk_history_search_forward, zk_history_search_backward);
}

int zk_history_search_forward(int count, int key) {
  return history_search_command(count, key, 1, 1, zk_history_search_forward, zk_history_search_backward);
}

int zk_history_substr_search_backward(int count, int key) {
  return history_search_command(count, key, -1, 0, zk_history_substr_search_forward,
                                zk_history_substr_search_backward);
}

int zk_history_substr_search_forward(int count, int key) {
  return history_search_command(count, key, 1, 0, zk_history_substr_search_forward,
                                zk_history_substr_search_backward);
}
