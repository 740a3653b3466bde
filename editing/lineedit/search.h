// History searches of the line editor: incremental search (the line found
// changes with every key), non-incremental search (a string typed on its own
// prompt, then searched once) and prefix or substring search on the text
// before the cursor.  All copy the line found into the edit buffer and leave
// the history list itself unchanged.  The bindable commands are declared
// through commands.def in zelkor.h.
#pragma once

#include <string>
#include <vector>

#include "editing/lineedit/zelkor.h"

enum : int { ZK_SEARCH_ISEARCH = 1, ZK_SEARCH_NONISEARCH = 2 };
enum : int {
  SF_REVERSE = 0x1,
  SF_FOUND = 0x2,
  SF_FAILED = 0x4,
  SF_CHGKMAP = 0x8,
  SF_PATTERN = 0x10,
};

// One running incremental or non-incremental search.
struct search_context {
  int type = 0;   // ZK_SEARCH_*
  int sflags = 0;  // SF_*
  std::string search_string;
  int search_string_index = 0;  // its used length
  int search_string_size = 0;   // room reserved (grows by 128)
  std::vector<std::string> lines;  // incremental: every history line, then the edited line
  std::string allocated_line;      // the copy of the edited line
  int hlen = 0;   // line count
  int hindex = 0;  // history position being searched
  int save_point = 0, save_mark = 0, save_line = 0;  // where the search began
  int last_found_line = 0;
  char *prev_line_found = nullptr;  // borrowed from lines; null before a match
  zk_keymap keymap = nullptr, okeymap = nullptr;
  int direction = 0;  // +1 forward, -1 backward
  int prevc = 0, lastc = 0;
  char mb[16] = {}, pmb[16] = {};
  const char *sline = nullptr;  // the line being searched
  int sline_len = 0;
  int sline_index = 0;
  std::string search_terminators;
};

extern search_context *_zk_iscxt, *_zk_nscxt;
extern std::string last_isearch_string;
extern int last_isearch_string_len;
extern std::string noninc_search_string;  // empty: none yet
extern int noninc_history_pos;
extern std::string history_search_string;
extern int history_string_size;
extern int _zk_history_search_len;
extern int _zk_history_search_flags;  // 1 anchored (prefix search)

// Contexts: a new record the caller owns until _zk_scxt_dispose.
search_context *_zk_scxt_alloc(int type, int flags);
void _zk_scxt_dispose(search_context *cxt, int flags);

// Incremental search in direction (-1 backward, 1 forward) started by key;
// reads keys until the search ends.  0 or 1 (after the bell).
int zk_search_history(int direction, int key);
// Handles one key of an incremental search: above 0 goes on, 0 ends, -1
// aborts (the line before the search is back).
int _zk_isearch_dispatch(search_context *cxt, int c);
// Ends an incremental search with the dispatcher's result r.
int _zk_isearch_cleanup(search_context *cxt, int r);
// Callback-mode continuations: one key each.
int _zk_isearch_callback(search_context *cxt);
int _zk_nsearch_callback(search_context *cxt);
