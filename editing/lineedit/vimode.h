// vi editing mode: the state behind the vi-insertion and vi-movement keymaps
// (the redo record and insert buffer behind '.', the pending operator and its
// motion, marks, the last character search and the replace-mode keymap) and
// the helpers the rest of the editor calls.  The bindable vi commands
// themselves are declared through commands.def in zelkor.h.
#pragma once

#include <string>

#include "editing/lineedit/zelkor.h"

// ---------------------------------------------------------------- redo record

extern int _zk_vi_last_command;     // key of the last text-modifying command ('i')
extern int _zk_vi_last_repeat;      // its count (1)
extern int _zk_vi_last_arg_sign;    // its argument sign (1)
extern int _zk_vi_last_motion;      // motion key of the last operator, 0 none
extern int _zk_vi_redoing;          // set while '.' runs

// ---------------------------------------------------------------- insertion

extern std::string vi_insert_buffer;       // text of the last insertion
extern int _zk_vi_doing_insert;            // an insertion opened by c, s, S or R is open
extern int _zk_vi_last_key_before_insert;  // the key that entered insertion

// ---------------------------------------------------------------- replace mode

extern zk_keymap vi_replace_map;  // built on the first R; lives for the process
extern int vi_replace_count;      // characters overstruck so far

// ---------------------------------------------------------------- marks, character search

extern int vi_mark_chars[26];  // 'a'..'z'; -1 unset, reset at every line start
extern int _zk_cs_dir, _zk_cs_orig_dir;  // 2 to, -2 back to, 1 before, -1 back after
extern char _zk_vi_last_search_mbchar[16];
extern int _zk_vi_last_search_mblen;
extern char _zk_vi_last_replacement[17];  // the last character given to r

// ---------------------------------------------------------------- operators

enum : int { VIM_DELETE = 1, VIM_CHANGE = 2, VIM_YANK = 4 };

// One pending operator (d, c, y) waiting for or running its motion.
struct vi_motion_context {
  int op;         // VIM_*
  int state;
  int flags;
  int ncxt;       // 0
  int numeric_arg;  // -1 none
  int start;      // point when the operator began
  int end;        // line length then
  int key;        // the operator key
  int motion;     // the motion key, -1 none
};
extern vi_motion_context *_zk_vimvcxt;

// ---------------------------------------------------------------- helpers

// At the start of every line in vi mode: marks unset, command mode not yet entered.
void _zk_vi_initialize_line();
// The redo record back to its defaults ('i', 1, 1, no motion).
void _zk_vi_reset_last();
void _zk_vi_set_last(int key, int repeat, int sign);
// Whether key names a text-modifying command (recorded for '.') or a motion.
bool _zk_vi_textmod_command(int key);
bool _zk_vi_motion_command(int key);
// Records key, repeat and sign for redo, opens an undo group and enters the
// insertion keymap.
void zk_vi_start_inserting(int key, int repeat, int sign);
// Ends an open insertion: saves its text into the insert buffer and closes
// the undo groups it opened.  Called by ESC and by accept-line.
void _zk_vi_done_inserting();
// Saves the text an insert record covers (other kinds are ignored).
void _zk_vi_save_insert(undo_entry *up);
// Copies len - 1 bytes of the line from start into the insert buffer (clipped
// to the line).
void vi_save_insert_buffer(int start, int len);
// One character forward, not past the end; returns the old point.
int _zk_vi_advance_point();
// One character back, not below 0.
void _zk_vi_backup();
int _zk_vi_backup_point();
// At the end of a non-empty line, moves point back onto the last character.
int zk_vi_check();
// '(' 1, ')' -1, '[' 2, ']' -2, '{' 3, '}' -3, else 0.
int zk_vi_bracktype(int c);
// Runs the motion of the pending operator; 0 on success, -1 after the bell.
int zk_vi_domove(int key, int *nextkey);
vi_motion_context *_zk_mvcxt_alloc(int op, int key);
