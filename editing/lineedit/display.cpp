// Redisplay: keeps the terminal showing the prompt and the edit buffer with
// little output.  The prompt and the buffer are rendered into an "invisible"
// screen image of glyphs (one screen character or one invisible run each,
// with its width in columns and its face), broken into screen lines or
// scrolled horizontally, and compared line by line with the "visible" image
// of what the screen shows; only the differences are written.  Each frame's
// output is collected and written once.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>
#include <termcap.h>

#include "editing/history/history.h"
#include "editing/lineedit/zkprivate.h"

// The prompt text a host can read as being on display. zk_message points it at its own static
// string, and zk_clear_message, zk_reset_line_state and zk_on_new_line_with_prompt point it back
// at zk_prompt.
char *zk_display_prompt = nullptr;
int zk_display_fixed = 0;
int zk_visible_prompt_length = 0;
// Where the cursor is believed to stand: its column, and its row counted from the first row of
// visible_image. Cursor moves here are worked out from these two, so code that moves the cursor by
// other means must bring them up to date or start afresh with zk_on_new_line.
int _zk_last_c_pos = 0, _zk_last_v_pos = 0;
int _zk_vis_botlin = 0;
int _zk_quick_redisplay = 0;

namespace {

const char *tgoto_cap(const char *cap, int col, int row) { return tgoto(cap, col, row); }

// Two negative widths are used for a while in the buffer's glyphs: -1 for a tab and -2 for a line
// break. They must be resolved by the layout step before widths are summed. Face takes part in the
// comparison, so a change of the active region alone makes the glyph be written again.
struct glyph {
  std::string bytes;
  int width = 0;   // screen columns; 0 for an invisible run
  char face = '0';  // '0' normal, '1' active region
  bool operator==(const glyph &o) const { return width == o.width && face == o.face && bytes == o.bytes; }
};
using screen_line = std::vector<glyph>;

// Some counts are in bytes and some in columns: local_prompt_len and prompt_visible_length are
// bytes, prompt_physical_chars is columns. Mixing them goes wrong as soon as the prompt holds a
// multibyte character.
struct prompt_state {
  std::string local_prompt;         // expanded last line, invisible runs kept, markers removed
  std::string local_prompt_prefix;  // expanded lines before the last newline
  bool has_prefix = false;
  std::vector<glyph> glyphs;        // the last line as glyphs
  int local_prompt_len = 0;
  int prompt_visible_length = 0;
  // Index in the expanded text of the last byte of the last closed, non-empty invisible run, or -1
  // when there is none.
  int prompt_last_invisible = -1;
  int prompt_invis_chars_first_line = 0;
  int prompt_physical_chars = 0;
  int prompt_prefix_length = 0;
};

prompt_state current;
// There is one slot, not a stack: a second save before a restore overwrites the first.
prompt_state saved;
// Set while zk_message holds the real prompt in the saved slot, so that a second message does not
// save the first message over it.
bool prompt_saved_by_message = false;
std::string msg_buf;
// When nonzero, the next redisplay also writes the prompt lines before the last newline; that
// redisplay sets it back to 0.
int forced_display = 0;
bool modmark = false;
int last_lmargin = 0;
// Records that zk_redisplay itself turned horizontal scrolling on, so that it turns off its own
// setting and leaves the user's alone.
bool horizontal_scroll_forced = false;

// Row i of this image is screen row i in the terms of _zk_last_v_pos. Emptying it makes the next
// redisplay compare against blank rows and write everything again.
std::vector<screen_line> visible_image;

// Asks for the terminal size if none is known yet, and falls back to 79 columns, so callers can
// divide by the result.
int screen_width() {
  if (_zk_screenwidth <= 0) _zk_get_screen_size(zk_instream ? fileno(zk_instream) : 0, 0);
  return _zk_screenwidth > 0 ? _zk_screenwidth : 79;
}

// One character of text at s (avail bytes): its byte count and width.
void measure(const char *s, int avail, int *bytes, int *width) {
  unsigned char c = static_cast<unsigned char>(*s);
  if (!_zk_multibyte() || c < 0x80) {
    *bytes = 1;
    *width = std::isprint(c) ? 1 : 0;
    return;
  }
  std::mbstate_t ps{};
  wchar_t wc;
  std::size_t r = std::mbrtowc(&wc, s, avail < 4 ? avail : 4, &ps);
  // A malformed, incomplete or null character is taken as one byte, so a loop that advances by the
  // byte count makes progress on bad input.
  if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2) || r == 0) {
    *bytes = 1;
    *width = 1;
    return;
  }
  *bytes = static_cast<int>(r);
  int w = _zk_wcwidth(wc);
  *width = w < 0 ? 1 : w;
}

const char *mode_string() {
  if (zk_editing_mode == 1) return _zk_plome_mode_str ? _zk_plome_mode_str : "@";
  if (_zk_keymap == vi_insertion_keymap) return _zk_vi_ins_mode_str ? _zk_vi_ins_mode_str : "(ins)";
  return _zk_vi_cmd_mode_str ? _zk_vi_cmd_mode_str : "(cmd)";
}

// Expands one prompt line: invisible runs between \001 and \002 become
// zero-width glyphs; the counts of prompt_state are filled.
void expand_prompt(const std::string &text, bool is_zk_prompt, bool multiline, prompt_state &ps,
                   std::string &out, std::vector<glyph> *glyphs) {
  std::string t = text;
  // The two flags must differ for the mode string to appear. A one-line zk_prompt passes true and
  // false, the last line of a multi-line prompt false and true, and both get it. The earlier lines
  // of zk_prompt pass true and true, a message false and false, and neither does.
  if (_zk_show_mode_in_prompt && (is_zk_prompt != multiline)) t = std::string(mode_string()) + t;
  int width = screen_width();
  out.clear();
  if (glyphs) glyphs->clear();
  ps.prompt_visible_length = 0;
  ps.prompt_last_invisible = -1;
  ps.prompt_invis_chars_first_line = 0;
  ps.prompt_physical_chars = 0;
  bool invisible = false, first_line_counted = false;
  int invis = 0;
  glyph inv;
  for (std::size_t i = 0; i < t.size();) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == 1 && !invisible) {
      invisible = true;
      inv = glyph{};
      i++;
      continue;
    }
    if (c == 2 && invisible) {
      invisible = false;
      if (!inv.bytes.empty()) {
        // The run's bytes are already in out. For \001ESC[1m\002ab the run is 4 bytes, so this
        // becomes 3, while prompt_visible_length ends at 2 and the glyphs are the run, a and b.
        ps.prompt_last_invisible = static_cast<int>(out.size()) - 1;
        if (glyphs) glyphs->push_back(inv);
      }
      i++;
      continue;
    }
    if (invisible) {
      out.push_back(static_cast<char>(c));
      inv.bytes.push_back(static_cast<char>(c));
      invis++;
      i++;
      continue;
    }
    int bytes, w;
    measure(t.data() + i, static_cast<int>(t.size() - i), &bytes, &w);
    glyph g;
    g.bytes = t.substr(i, bytes);
    g.width = w;
    out += g.bytes;
    // Counts bytes, while the next count is in columns: a two-byte character one column wide adds
    // 2 here and 1 there.
    ps.prompt_visible_length += bytes;
    ps.prompt_physical_chars += w;
    // Taken once, when the visible text first fills a row; invisible bytes that come later belong
    // to later rows.
    if (!first_line_counted && ps.prompt_physical_chars >= width) {
      ps.prompt_invis_chars_first_line = invis;
      first_line_counted = true;
    }
    if (glyphs) glyphs->push_back(g);
    i += bytes;
  }
  // A run still open at the end of the text becomes a glyph too, so its bytes reach the terminal.
  if (invisible && !inv.bytes.empty() && glyphs) glyphs->push_back(inv);
  // A prompt shorter than a row has all its invisible bytes on the first line.
  if (ps.prompt_visible_length < width) ps.prompt_invis_chars_first_line = invis;
}

// ---------------------------------------------------------------- writing

char output_face = '0';

// Writes a colour sequence just when the face differs from the one last set. Those who write
// glyphs go back to '0' when done, so that blanks and clearing that follow are not coloured.
void put_face(char face) {
  if (face == output_face) return;
  if (face == '1')
    _zk_region_color_on();
  else
    _zk_region_color_off();
  output_face = face;
}

// The cursor must already stand at the column where glyph from starts, since _zk_last_c_pos is
// advanced by the widths written and not set.
void write_glyphs(const screen_line &line, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < line.size(); i++) {
    put_face(line[i].face);
    _zk_output_text(line[i].bytes);
    _zk_last_c_pos += line[i].width;
  }
  put_face('0');
}

int line_width(const screen_line &line, std::size_t upto = std::string::npos) {
  int w = 0;
  for (std::size_t i = 0; i < line.size() && i < upto; i++) w += line[i].width;
  return w;
}

// The glyph index at which column col starts, or -1.
int index_at_column(const screen_line &line, int col) {
  // A column inside a wide glyph has no index: with a one-column glyph followed by a two-column
  // one, column 2 gives -1. Column 3, the end of that line, gives its size. For an invisible run
  // followed by a, column 0 gives index 1.
  int w = 0;
  for (std::size_t i = 0; i < line.size(); i++) {
    if (w == col && line[i].width > 0) return static_cast<int>(i);
    if (w == col && line[i].width == 0) {
      // Skip invisible runs only when a visible glyph at the same column follows.
      continue;
    }
    w += line[i].width;
    if (w > col) return -1;
  }
  return w == col ? static_cast<int>(line.size()) : -1;
}

// The two ways leave the cursor in different places: the terminal's clear sequence does not move
// it, while writing count blanks does, which is why the column is advanced in that case.
void clear_to_eol(int count) {
  if (count <= 0) return;
  if (_zk_term_clreol && *_zk_term_clreol) {
    _zk_tputs(_zk_term_clreol);
  } else {
    for (int i = 0; i < count; i++) _zk_output_character_function(' ');
    _zk_last_c_pos += count;
  }
}

// Moves the cursor to column col of the current screen line, whose shown
// contents are line.
void move_cursor_relative(int col, const screen_line &line) {
  int width = screen_width();
  // At the right margin the terminal may be holding back a wrap, so the column is not relied on
  // there even if it matches, and the move starts again from a carriage return.
  if (col == _zk_last_c_pos && _zk_last_c_pos < width) return;
  // Going back to column 0 and writing forward is chosen when it costs less than backspacing. From
  // column 50 to 10, 11 is less than 40, so it returns; from 50 to 40, 41 is not less than 10, so
  // it backs up.
  if (col == 0 || col + 1 < _zk_last_c_pos - col || _zk_last_c_pos >= width) {
    _zk_cr();
    _zk_last_c_pos = 0;
  }
  if (col > _zk_last_c_pos) {
    // The cursor goes right by writing the glyphs that are already there. If either column is not
    // the start of a glyph, this starts over from column 0.
    int idx = index_at_column(line, _zk_last_c_pos);
    int end = index_at_column(line, col);
    if (idx < 0 || end < 0 || static_cast<std::size_t>(end) > line.size()) {
      _zk_cr();
      _zk_last_c_pos = 0;
      idx = 0;
      end = index_at_column(line, col);
      if (end < 0) end = static_cast<int>(line.size());
    }
    // Write the glyphs again, without the invisible runs in front of the target.
    for (int i = idx; i < end; i++) {
      put_face(line[i].face);
      _zk_output_text(line[i].bytes);
      _zk_last_c_pos += line[i].width;
    }
    put_face('0');
    // Past the shown text: spaces.
    while (_zk_last_c_pos < col) {
      _zk_output_character_function(' ');
      _zk_last_c_pos++;
    }
  } else if (col < _zk_last_c_pos) {
    _zk_backspace(_zk_last_c_pos - col);
    _zk_last_c_pos = col;
  }
}

// Opens n blank columns at the cursor and leaves the cursor at the start of the gap, ready for
// write_glyphs. The insert-mode way writes real blanks, so it has to back over them after leaving
// that mode.
void open_columns(int n) {
  if (_zk_term_IC && *_zk_term_IC) {
    _zk_tputs(tgoto_cap(_zk_term_IC, 0, n), n);
  } else if (_zk_term_im && *_zk_term_im) {
    _zk_tputs(_zk_term_im);
    for (int i = 0; i < n; i++) _zk_output_character_function(' ');
    if (_zk_term_ei && *_zk_term_ei) _zk_tputs(_zk_term_ei);
    _zk_backspace(n);
  } else if (_zk_term_ic && *_zk_term_ic) {
    for (int i = 0; i < n; i++) _zk_tputs(_zk_term_ic);
  }
}

void delete_columns(int n) {
  if (n > screen_width()) return;
  if (_zk_term_DC && *_zk_term_DC) {
    _zk_tputs(tgoto_cap(_zk_term_DC, n, n), n);
  } else if (_zk_term_dc && *_zk_term_dc) {
    for (int i = 0; i < n; i++) _zk_tputs(_zk_term_dc);
  }
}

bool all_spaces(const screen_line &l, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; i++)
    if (l[i].bytes != " ") return false;
  return true;
}

// Brings screen line lineno from old to new; the cursor is anywhere.
void update_line(const screen_line &old, const screen_line &nw, int lineno, bool lines_added) {
  // f counts the equal glyphs at the start and s those at the end, so only the stretch between
  // them needs output. Each is bounded so that the two never overlap.
  std::size_t f = 0;
  while (f < old.size() && f < nw.size() && old[f] == nw[f]) f++;
  // An unchanged line costs no output, and the cursor is not even moved to its row.
  if (f == old.size() && f == nw.size()) return;
  // Common tail, unless it is only spaces.
  std::size_t s = 0;
  while (s < old.size() - f && s < nw.size() - f && old[old.size() - 1 - s] == nw[nw.size() - 1 - s]) s++;
  // With s back at 0 none of the shifting below applies: the line is written from f to its end and
  // any wider remainder is cleared.
  if (s > 0 && all_spaces(nw, nw.size() - s, nw.size())) s = 0;
  // The row comes first, because moving down returns the cursor to column 0 and would undo a
  // column set earlier.
  _zk_move_vert(lineno);
  int colf = line_width(nw, f);
  move_cursor_relative(colf, old);
  int oldw = line_width(old), neww = line_width(nw);
  int oldpart = line_width(old, old.size() - s) - colf;
  int newpart = line_width(nw, nw.size() - s) - colf;
  // Positive when the changed stretch grows. From abcd to abXcd, f is 2 and s is 2, the old
  // stretch is 0 columns and the new one 1, so one column is opened and X alone is written; the
  // terminal shifts cd. The reverse change gives -1 and deletes one column.
  int coldiff = newpart - oldpart;
  if (s > 0 && coldiff > 0 && _zk_terminal_can_insert && !lines_added) {
    open_columns(coldiff);
    write_glyphs(nw, f, nw.size() - s);
    return;
  }
  if (s > 0 && coldiff < 0 && ((_zk_term_DC && *_zk_term_DC) || (_zk_term_dc && *_zk_term_dc))) {
    delete_columns(-coldiff);
    write_glyphs(nw, f, nw.size() - s);
    return;
  }
  if (s > 0 && coldiff == 0) {
    write_glyphs(nw, f, nw.size() - s);
    return;
  }
  write_glyphs(nw, f, nw.size());
  // Skipped with the cursor at the right margin, where no column is left to clear on this row.
  if (oldw > neww && _zk_last_c_pos < screen_width()) clear_to_eol(oldw - neww);
}

// The glyphs of the edit buffer; point_index receives the glyph index of point.
void buffer_glyphs(std::vector<glyph> &out, int *point_index, bool hscroll) {
  int rs = -1, re = -1;
  // If the region is off or out of range, rs and re stay at -1 and no byte matches. Otherwise the
  // range leaves out its end: point 2 and mark 5 highlight bytes 2, 3 and 4.
  if (_zk_mark_active && zk_mark >= 0 && zk_mark <= zk_end && zk_point >= 0 && zk_point <= zk_end) {
    rs = std::min(zk_point, zk_mark);
    re = std::max(zk_point, zk_mark);
  }
  *point_index = -1;
  // Showing line breaks as separate rows needs a way back up; without one, a newline falls through
  // to the control-character case and appears as ^J.
  bool can_move_up = _zk_term_up && *_zk_term_up;
  for (int i = 0; i < zk_end;) {
    if (i == zk_point) *point_index = static_cast<int>(out.size());
    char face = (i >= rs && i < re) ? '1' : '0';
    unsigned char c = static_cast<unsigned char>(the_line[i]);
    glyph g;
    g.face = face;
    int bytes = 1;
    if (c == '\t') {
      g.bytes = "\t";  // expanded by the layout
      // A tab's width depends on the column it lands on, which is not known here.
      g.width = -1;
    } else if (c == '\n' && !hscroll && can_move_up) {
      g.bytes = "\n";
      g.width = -2;  // a line break
    } else if (c < 0x20 || c == RUBOUT) {
      g.bytes = "^";
      // Adding 64 gives the letter of the control character: byte 1 becomes ^A and byte 27 ^[.
      g.bytes.push_back(c == RUBOUT ? '?' : static_cast<char>(_zk_to_upper(c + 64)));
      g.width = 2;
    } else if (c < 0x80) {
      g.bytes.assign(1, static_cast<char>(c));
      g.width = 1;
    } else {
      bool valid = false;
      if (_zk_multibyte()) {
        std::mbstate_t ps{};
        wchar_t wc;
        int avail = zk_end - i;
        std::size_t r = std::mbrtowc(&wc, the_line + i, avail < 4 ? avail : 4, &ps);
        if (r != static_cast<std::size_t>(-1) && r != static_cast<std::size_t>(-2) && r != 0) {
          valid = true;
          bytes = static_cast<int>(r);
          g.bytes.assign(the_line + i, bytes);
          int w = _zk_wcwidth(wc);
          g.width = w < 0 ? 1 : w;
        }
      }
      if (!valid) {
        if (_zk_output_meta_chars) {
          g.bytes.assign(1, static_cast<char>(c));
          g.width = 1;
        } else {
          char obuf[8];
          // A byte from 0x80 up takes three octal digits, so it fills four columns: 0xE9 shows as
          // \351.
          std::snprintf(obuf, sizeof obuf, "\\%o", c);
          g.bytes = obuf;
          g.width = static_cast<int>(g.bytes.size());
        }
      }
    }
    out.push_back(g);
    i += bytes;
  }
  // Point at the end of the buffer meets no character in the loop, so it gets the index after the
  // last glyph. The index also counts the glyphs that were in out before the call.
  if (*point_index < 0) *point_index = static_cast<int>(out.size());
}

// Breaks glyphs into screen lines of width columns.
void layout(const std::vector<glyph> &all, int point_index, int width, std::vector<screen_line> &lines,
            int *cur_line, int *cur_col) {
  // There is at least one row even for no glyphs, so the caller can index the cursor's row.
  lines.assign(1, screen_line{});
  int col = 0;
  *cur_line = -1;
  auto newline = [&]() {
    lines.emplace_back();
    col = 0;
  };
  for (std::size_t i = 0; i <= all.size(); i++) {
    if (static_cast<int>(i) == point_index) {
      // The cursor cannot rest beyond the last column. With width 80 and point after 80 columns of
      // text, an empty row is added and the cursor goes to row 1, column 0. _zk_update_final looks
      // for that empty last row.
      if (col >= width) newline();
      *cur_line = static_cast<int>(lines.size()) - 1;
      *cur_col = col;
    }
    if (i == all.size()) break;
    const glyph &g = all[i];
    if (g.width == -2) {
      newline();
      continue;
    }
    if (g.width == -1) {
      // Fills up to the next multiple of 8, counted on the screen row with the prompt included:
      // column 5 gives 3 blanks. Blanks that do not fit go on to the next row.
      int n = 8 - (col % 8);
      for (int k = 0; k < n; k++) {
        if (col >= width) newline();
        lines.back().push_back(glyph{" ", 1, g.face});
        col++;
      }
      continue;
    }
    // Invisible runs have width 0 and do not cause a wrap, so they stay on a full row.
    if (g.width > 0 && col + g.width > width) {
      // A wide glyph is not split. With width 80 and column 79, a two-column glyph leaves a blank
      // in the last column and starts the next row.
      while (col < width && g.width > 1) {
        lines.back().push_back(glyph{" ", 1, '0'});
        col++;
      }
      newline();
    }
    lines.back().push_back(g);
    col += g.width;
  }
  if (*cur_line < 0) {
    *cur_line = static_cast<int>(lines.size()) - 1;
    *cur_col = col;
  }
}

}  // namespace


// ---------------------------------------------------------------- prompt

int zk_expand_prompt(const char *prompt) {
  // Cleared before the test, so a null or empty prompt leaves no glyphs or counts from the
  // previous one.
  current = prompt_state{};
  if (!prompt || !*prompt) return 0;
  std::string p = prompt;
  // Compares the pointers, not the text: a copy of the prompt does not count as zk_prompt.
  bool is_zk = (prompt == zk_prompt);
  std::size_t nl = p.rfind('\n');
  if (nl == std::string::npos) {
    expand_prompt(p, is_zk, false, current, current.local_prompt, &current.glyphs);
    current.local_prompt_len = static_cast<int>(current.local_prompt.size());
    return current.prompt_visible_length;
  }
  prompt_state pre;
  // No glyphs are made for the earlier lines, since they are written as plain text and do not
  // belong to the screen image. The newline stays in this part.
  expand_prompt(p.substr(0, nl + 1), is_zk, true, pre, current.local_prompt_prefix, nullptr);
  current.has_prefix = true;
  current.prompt_prefix_length = pre.prompt_visible_length;
  std::string last = p.substr(nl + 1);
  std::string out;
  expand_prompt(last, false, true, current, out, &current.glyphs);
  current.local_prompt = out;
  current.local_prompt_len = static_cast<int>(out.size());
  // The meaning of the result depends on the prompt: for one line it is the visible bytes of that
  // line, here those of the earlier lines, newline included. The prompt "ab\n> " gives 3.
  return current.prompt_prefix_length;
}

void _zk_reset_prompt() { zk_visible_prompt_length = zk_expand_prompt(zk_prompt); }

// Drops just the two marker bytes; what stands between them is kept. Null gives an empty string.
std::string _zk_strip_prompt(const char *text) {
  std::string r;
  for (const char *p = text; p && *p; p++)
    if (*p != 1 && *p != 2) r.push_back(*p);
  return r;
}

void zk_save_prompt() {
  saved = current;
  current = prompt_state{};
}

void zk_restore_prompt() {
  current = saved;
  saved = prompt_state{};
}

// Leaves the real prompt in the saved slot and an empty one current, so the caller must end the
// search with zk_restore_prompt. The returned text is the last line of zk_prompt plus c.
char *_zk_make_prompt_for_search(int c) {
  zk_save_prompt();
  std::string p = zk_prompt ? zk_prompt : "";
  std::size_t nl = p.rfind('\n');
  if (nl != std::string::npos) p = p.substr(nl + 1);
  p.push_back(static_cast<char>(c));
  current.prompt_physical_chars = saved.prompt_physical_chars + 1;
  return _zk_savestring(p.c_str());
}

int zk_message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char small[128];
  va_list copy;
  // The first vsnprintf uses up its argument list, so it works on a copy and args remains fresh
  // for a second pass when the text is too long.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) n = 0;
  // n leaves out the terminating null, so up to 127 characters fit in small.
  if (n < static_cast<int>(sizeof small)) {
    msg_buf = small;
  } else {
    std::vector<char> big(n + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    msg_buf = big.data();
  }
  va_end(args);
  if (!prompt_saved_by_message) {
    zk_save_prompt();
    prompt_saved_by_message = true;
  }
  // Static because zk_display_prompt goes on pointing into it after the return, until another
  // message replaces it.
  static std::string shown;
  shown = msg_buf;
  zk_display_prompt = const_cast<char *>(shown.c_str());
  current = prompt_state{};
  expand_prompt(shown, false, false, current, current.local_prompt, &current.glyphs);
  current.local_prompt_len = static_cast<int>(current.local_prompt.size());
  zk_redisplay_function();
  return 0;
}

int zk_clear_message() {
  zk_display_prompt = zk_prompt ? zk_prompt : const_cast<char *>("");
  // With no message up there is nothing to restore, and the screen is left alone. Otherwise the
  // prompt must be back in current before the redisplay, which draws from it.
  if (prompt_saved_by_message) {
    zk_restore_prompt();
    prompt_saved_by_message = false;
    zk_redisplay_function();
  }
  return 0;
}

// ---------------------------------------------------------------- redisplay

void _zk_move_vert(int to) {
  if (to == _zk_last_v_pos || to > _zk_screenheight + 1000) return;
  if (to > _zk_last_v_pos) {
    // Newlines are used to go down because they also scroll at the bottom of the screen and so
    // make new rows. The carriage return then gives a known column whether or not the terminal
    // returns on a newline.
    for (int i = _zk_last_v_pos; i < to; i++) _zk_output_character_function('\n');
    _zk_cr();
    _zk_last_c_pos = 0;
  } else if (_zk_term_up && *_zk_term_up) {
    for (int i = to; i < _zk_last_v_pos; i++) _zk_tputs(_zk_term_up);
    // At the right margin a wrap may be pending, so the column after moving up is not certain; it
    // is set to 0 instead.
    if (_zk_last_c_pos >= screen_width()) {
      _zk_cr();
      _zk_last_c_pos = 0;
    }
  }
  _zk_last_v_pos = to;
}

void zk_redisplay() {
  if (!_zk_echoing_p) return;
  // SIGINT is held until the end, because during the frame the cursor position and visible_image
  // do not agree with each other.
  _zk_block_sigint();
  ZK_SETSTATE(ZK_STATE_REDISPLAYING);
  _zk_frame_begin();
  int width = screen_width();
  // Wrapped rows need at least two screen lines, so a shorter screen gets horizontal scrolling
  // until it grows again.
  if (_zk_screenheight < 2 && !_zk_horizontal_scroll_mode) {
    _zk_horizontal_scroll_mode = 1;
    horizontal_scroll_forced = true;
  } else if (_zk_screenheight >= 2 && horizontal_scroll_forced) {
    _zk_horizontal_scroll_mode = 0;
    horizontal_scroll_forced = false;
  }
  bool hscroll = _zk_horizontal_scroll_mode || !(_zk_term_up && *_zk_term_up);

  // The prompt: earlier lines only on a forced display.
  if (forced_display && current.has_prefix) {
    // These lines go out directly and are not put in the image: row 0 is the last prompt line, so
    // cursor movement does not reach above it.
    _zk_output_text(_zk_strip_prompt(current.local_prompt_prefix.c_str()));
    if (current.local_prompt_prefix.size() < 2 ||
        current.local_prompt_prefix.compare(current.local_prompt_prefix.size() - 2, 2, "\r\n") != 0)
      _zk_cr();
    _zk_last_c_pos = 0;
  }
  history_entry *h = current_history();
  modmark = _zk_mark_modified_lines && h && zk_undo_list;
  std::vector<glyph> all;
  if (modmark) all.push_back(glyph{"*", 1, '0'});
  all.insert(all.end(), current.glyphs.begin(), current.glyphs.end());
  // buffer_glyphs appends to the vector that already holds the mark and the prompt, so this index
  // is valid for the whole of all.
  int point_index = 0;
  buffer_glyphs(all, &point_index, hscroll);

  std::vector<screen_line> image;
  if (!hscroll) {
    if (zk_display_fixed && !forced_display) {
      zk_display_fixed = 0;
    }
    forced_display = 0;
    int cl, cc;
    layout(all, point_index, width, image, &cl, &cc);
    bool lines_added = image.size() > visible_image.size();
    for (std::size_t i = 0; i < image.size(); i++) {
      static const screen_line empty;
      const screen_line &old = i < visible_image.size() ? visible_image[i] : empty;
      // When the display grows, the last row shown before and the new ones are flagged, which
      // stops column insertion there. Going from 2 rows to 3 flags rows 1 and 2 but not row 0.
      update_line(old, image[i], static_cast<int>(i), lines_added && i + 1 >= visible_image.size());
    }
    // Rows left from a taller display are blanked, since no new row is written over them.
    for (std::size_t i = image.size(); i < visible_image.size(); i++) {
      int w = line_width(visible_image[i]);
      if (w == 0) continue;
      _zk_move_vert(static_cast<int>(i));
      move_cursor_relative(0, visible_image[i]);
      clear_to_eol(w);
    }
    // Comes last, since every update moves the cursor. The image row is now what the screen shows,
    // so its glyphs can be written again to move right.
    _zk_move_vert(cl);
    move_cursor_relative(cc, image[cl]);
    _zk_vis_botlin = static_cast<int>(image.size()) - 1;
  } else {
    forced_display = 0;
    // Columns of every glyph on one long line.
    std::vector<int> starts;
    int col = 0, cpos = 0;
    std::vector<glyph> flat;
    for (std::size_t i = 0; i <= all.size(); i++) {
      if (static_cast<int>(i) == point_index) cpos = col;
      if (i == all.size()) break;
      glyph g = all[i];
      if (g.width == -1) {
        int n = 8 - (col % 8);
        for (int k = 0; k < n; k++) {
          starts.push_back(col++);
          flat.push_back(glyph{" ", 1, g.face});
        }
        continue;
      }
      if (g.width == -2) g = glyph{"^J", 2, g.face};
      starts.push_back(col);
      flat.push_back(g);
      col += g.width;
    }
    int total = col;
    int t = width / 3;
    if (t < 1) t = 1;
    int lmargin = last_lmargin;
    // The cursor's column in the old window decides the scrolling. With width 80, t is 26: cursor
    // 79 at margin 0 exceeds 78, so the margin becomes 27 and the cursor lands in column 52.
    // Scrolled back to cursor 200 at margin 200, the margin becomes 182 and the cursor stands in
    // column 18.
    int p = cpos - lmargin;
    if (p > width - 2)
      lmargin = cpos - 2 * t;
    else if (cpos < width - 2)
      lmargin = 0;
    else if (p < 1)
      lmargin = ((cpos - 1) / t) * t;
    // On a very narrow screen the subtraction above can go below zero: width 2 and cursor 1 give
    // -1.
    if (lmargin < 0) lmargin = 0;
    screen_line line;
    for (std::size_t i = 0; i < flat.size(); i++) {
      int s = starts[i];
      if (s < lmargin) continue;
      if (s + flat[i].width > lmargin + width) break;
      if (flat[i].width == 0 && s == lmargin + width) break;
      line.push_back(flat[i]);
    }
    if (lmargin > 0 && !line.empty()) {
      int w = line[0].width;
      line[0] = glyph{"<", 1, '0'};
      // The marker is padded to the width of the glyph it replaces, so the columns after it do not
      // shift.
      for (int k = 1; k < w; k++) line.insert(line.begin() + k, glyph{" ", 1, '0'});
    }
    if (total > lmargin + width && !line.empty()) {
      int lw = line_width(line);
      // Makes room for the > in the last column. Removing a wide glyph can leave the line a column
      // short, which the blanks make up.
      while (!line.empty() && lw > width - 1) {
        lw -= line.back().width;
        line.pop_back();
      }
      while (lw < width - 1) {
        line.push_back(glyph{" ", 1, '0'});
        lw++;
      }
      line.push_back(glyph{">", 1, '0'});
    }
    static const screen_line empty;
    const screen_line &old = visible_image.empty() ? empty : visible_image[0];
    update_line(old, line, 0, false);
    _zk_move_vert(0);
    move_cursor_relative(cpos - lmargin, line);
    last_lmargin = lmargin;
    image.assign(1, line);
    _zk_vis_botlin = 0;
  }
  // Must follow the updates, which read the old rows by reference.
  visible_image = std::move(image);
  zk_display_fixed = 0;
  _zk_quick_redisplay = 0;
  _zk_frame_end();
  std::fflush(_zk_output_stream());
  ZK_UNSETSTATE(ZK_STATE_REDISPLAYING);
  _zk_release_sigint();
}

// Writes nothing: it takes the caller's word that the cursor is at the start of a fresh row and
// forgets what was shown.
int zk_on_new_line() {
  visible_image.clear();
  _zk_last_c_pos = _zk_last_v_pos = 0;
  _zk_vis_botlin = 0;
  last_lmargin = 0;
  return 0;
}

int zk_on_new_line_with_prompt() {
  zk_on_new_line();
  screen_line line;
  for (auto &g : current.glyphs) line.push_back(g);
  int width = screen_width();
  int w = line_width(line);
  // The host printed the prompt: the image holds it, split at the width.
  std::vector<screen_line> image(1);
  int col = 0;
  for (auto &g : line) {
    if (g.width > 0 && col + g.width > width) {
      image.emplace_back();
      col = 0;
    }
    image.back().push_back(g);
    col += g.width;
  }
  visible_image = image;
  _zk_last_v_pos = static_cast<int>(image.size()) - 1;
  _zk_last_c_pos = col;
  // A prompt that exactly fills its row leaves the cursor at the margin. The newline and return
  // put it at the start of the next row, and the image gets a matching empty row: 80 columns at
  // width 80 end in row 1.
  if (w > 0 && w % width == 0) {
    _zk_output_character_function('\n');
    _zk_cr();
    visible_image.emplace_back();
    _zk_last_v_pos++;
    _zk_last_c_pos = 0;
  }
  _zk_vis_botlin = _zk_last_v_pos;
  zk_display_prompt = zk_prompt;
  return 0;
}

// Draws nothing itself; it arranges for the next redisplay to write the whole prompt.
int zk_reset_line_state() {
  zk_on_new_line();
  zk_display_prompt = zk_prompt ? zk_prompt : const_cast<char *>("");
  forced_display = 1;
  return 0;
}

int zk_forced_update_display() {
  zk_on_new_line();
  forced_display++;
  zk_redisplay_function();
  return 0;
}

void zk_redraw_prompt_last_line() {
  // Only the last line of a multi-line prompt is drawn again.
  bool had_prefix = current.has_prefix;
  // zk_redisplay writes the earlier lines just when has_prefix is set, so it is turned off around
  // the call and then put back.
  current.has_prefix = false;
  zk_forced_update_display();
  current.has_prefix = had_prefix;
}

int zk_clear_visible_line() {
  _zk_frame_begin();
  _zk_cr();
  _zk_last_c_pos = 0;
  _zk_move_vert(_zk_vis_botlin);
  // Working from the bottom up leaves the cursor at the start of row 0, where a redraw can begin.
  // visible_image still holds the old text, so the caller has to reset it before drawing.
  for (int i = _zk_vis_botlin; i >= 0; i--) {
    _zk_move_vert(i);
    _zk_cr();
    _zk_last_c_pos = 0;
    _zk_tputs(_zk_term_clreol);
  }
  _zk_frame_end();
  std::fflush(_zk_output_stream());
  return 0;
}

// Neither the cursor position nor the image is changed here, so the caller must reset them before
// the next redisplay.
void _zk_clear_screen(int clear_scrollback) {
  if (_zk_term_clrpag && *_zk_term_clrpag) {
    _zk_tputs(_zk_term_clrpag);
    if (clear_scrollback && _zk_term_clrscroll) _zk_tputs(_zk_term_clrscroll);
  } else {
    zk_crlf();
  }
}

void _zk_erase_entire_line() {
  _zk_cr();
  _zk_tputs(_zk_term_clreol);
  _zk_cr();
  std::fflush(_zk_output_stream());
}

void _zk_update_final() {
  if (!_zk_echoing_p) return;
  _zk_frame_begin();
  int botlin = _zk_vis_botlin;
  // An empty last row with the cursor at its start is already a fresh line; another newline would
  // leave a blank line before the output that follows.
  bool last_empty = !visible_image.empty() && visible_image.back().empty();
  if (last_empty && botlin > 0 && _zk_last_v_pos == botlin && _zk_last_c_pos == 0) {
    // The cursor already stands at the start of a fresh line.
  } else {
    _zk_move_vert(botlin);
    zk_crlf();
  }
  _zk_frame_end();
  std::fflush(_zk_output_stream());
  zk_display_fixed++;
  _zk_last_c_pos = 0;
  _zk_last_v_pos = 0;
  visible_image.clear();
}

void _zk_redisplay_after_sigwinch() {
  if (_zk_term_cr) {
    zk_clear_visible_line();
  } else {
    zk_crlf();
  }
  _zk_last_v_pos = 0;
  _zk_last_c_pos = 0;
  visible_image.clear();
  // Counts such as prompt_invis_chars_first_line depend on the width, so they are worked out again
  // when the prompt no longer fits.
  if (_zk_screenwidth < current.prompt_visible_length) _zk_reset_prompt();
  zk_redraw_prompt_last_line();
}

void _zk_clean_up_for_exit() {
  if (!_zk_echoing_p) return;
  if (_zk_vis_botlin > 0) _zk_move_vert(_zk_vis_botlin);
  _zk_vis_botlin = 0;
  visible_image.clear();
  std::fflush(_zk_output_stream());
  zk_restart_output(1, 0);
}

void _zk_refresh_line() {
  zk_clear_visible_line();
  zk_redraw_prompt_last_line();
  _zk_keep_mark_active = 1;
}

void _zk_ttyflush() { std::fflush(_zk_output_stream()); }

int _zk_current_display_line() {
  int width = screen_width();
  int ret = (_zk_last_c_pos - width - current.prompt_visible_length) / width + 1;
  return ret > 0 ? ret : 0;
}

int zk_show_char(int c) {
  int n = 1;
  FILE *out = _zk_output_stream();
  if (ZK_META_CHAR(c) && !_zk_output_meta_chars) {
    std::fputs("M-", out);
    n += 2;
    c = ZK_UNMETA(c);
  }
  if ((ZK_CTRL_CHAR(c) && c != '\t') || c == RUBOUT) {
    std::fputs("C-", out);
    n += 2;
    // Setting bit 0x40 turns the control code into its letter: byte 1 prints C-A and the result is
    // 3.
    c = c == RUBOUT ? '?' : _zk_to_upper(c | 0x40);
  }
  std::putc(c, out);
  std::fflush(out);
  return n;
}

int zk_character_len(int c, int pos) {
  unsigned char uc = static_cast<unsigned char>(c);
  if (ZK_META_CHAR(uc)) return _zk_output_meta_chars ? 1 : 4;
  // Distance to the next multiple of 8: position 5 gives 3, position 8 gives 8. The 4 above is the
  // width of the octal form that buffer_glyphs produces.
  if (uc == '\t') return ((pos | 7) + 1) - pos;
  if (ZK_CTRL_CHAR(uc) || uc == RUBOUT) return 2;
  return std::isprint(uc) ? 1 : 2;
}

void _zk_free_display() { visible_image.clear(); }

int _zk_col_width(const char *str, int start, int end, int flags) {
  if (end <= start) return 0;
  if (!_zk_multibyte()) return end - start;
  int tmp = 0, point = start;
  if (flags && start == 0 && !current.local_prompt.empty() && zk_prompt &&
      (end == current.local_prompt_len ||
       (end > current.local_prompt_len &&
        std::strncmp(str, current.local_prompt.c_str(), current.local_prompt_len) == 0))) {
    // When str begins with the expanded prompt, the prompt's own counts are used. The invisible
    // bytes are added as if they took columns: 4 invisible bytes and 3 visible columns give 7, so
    // a caller who wants screen columns has to take them off.
    tmp = current.prompt_physical_chars + (current.local_prompt_len - current.prompt_visible_length);
    point = current.local_prompt_len;
  }
  int len = static_cast<int>(std::strlen(str));
  // A start inside a character counts the bytes up to the next one.
  int adj = _zk_adjust_point(str, point, nullptr);
  if (adj > 0) {
    int next = _zk_find_next_mbchar(str, point, 1, 0);
    tmp += next - point;
    point = next;
  }
  while (point < end && point < len) {
    int bytes, w;
    if (_zk_utf8locale && static_cast<unsigned char>(str[point]) < 0x80) {
      if (str[point] == '\0') break;
      bytes = 1;
      w = _zk_wcwidth(static_cast<unsigned char>(str[point]));
    } else {
      std::mbstate_t ps{};
      wchar_t wc;
      std::size_t r = std::mbrtowc(&wc, str + point, len - point, &ps);
      if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2)) {
        bytes = 1;
        w = 1;
      } else if (r == 0) {
        break;
      } else {
        bytes = static_cast<int>(r);
        w = _zk_wcwidth(wc);
      }
    }
    tmp += w < 0 ? 1 : w;
    point += bytes;
  }
  // If end falls inside a character, the bytes past it are added: a two-byte character of width 1
  // with end at 1 gives 1 + 1 = 2.
  return tmp + (point - end);
}
