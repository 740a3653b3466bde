// Internal interface shared by the files of the line-editing library.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

#include "editing/history/history.h"
#include "editing/lineedit/zelkor.h"

// Gathers the constants, ASCII and key-code helpers, globals and function declarations that the
// line editor's source files use between themselves, grouped under the name of the source file
// behind them. The small character helpers are defined here, so they can be folded into constants
// or inlined; the rest is declared only. Most of the editor's state is held in plain globals, so
// keymaps, streams, terminal settings, macro input and display position are shared by all callers,
// and a value changed by one group is seen at once by the others. Key values travel as int, which
// leaves room for results outside the byte range.
constexpr int ESC = 27;
// Lies above the range that ZK_CTRL_CHAR accepts, so code that treats control characters specially
// has to test for this value separately.
constexpr int RUBOUT = 127;
// Same code as ZK_CTRL('j'), since 0x6a & 0x1f is 10; RETURN likewise equals ZK_CTRL('m'), 13. The
// key and its control chord arrive as one value and cannot be bound apart.
constexpr int NEWLINE = '\n';
constexpr int RETURN = '\r';
// Equals ZK_CTRL('i'), 0x69 & 0x1f = 9, just as ESC equals ZK_CTRL('['), 0x5b & 0x1f = 27.
constexpr int TAB = '\t';
// Keeping the low five bits drops the case bit too: 'a' (0x61) and 'A' (0x41) both give 1. '?'
// gives 0x1f and not RUBOUT.
constexpr int ZK_CTRL(int c) { return c & 0x1f; }
// Sets the high bit, so 'a' (0x61) becomes 0xe1; ZK_UNMETA clears it again and leaves a plain
// ASCII value as it was.
constexpr int ZK_META(int c) { return c | 0x80; }
constexpr int ZK_UNMETA(int c) { return c & 0x7f; }
// Expects a byte value from 0 to 255. A byte held in a signed char must go through unsigned char
// first, or 0xe1 arrives as -31 and is not recognised.
constexpr bool ZK_META_CHAR(int c) { return c >= 128 && c <= 255; }
// The lower bound matters because keys are int: a negative result such as EOF must not pass for a
// control character.
constexpr bool ZK_CTRL_CHAR(int c) { return c >= 0 && c < 0x20; }

// Thrown by _zk_abort_internal; caught by the key loop, which goes on with the
// next key.  This is the editor's only non-local exit.
struct zk_abort_jump {};

// ---------------------------------------------------------------- zelkor.cpp

extern FILE *_zk_in_stream, *_zk_out_stream;
// The working streams while a line is read, else the host's (or the standard ones).
FILE *_zk_input_stream();
FILE *_zk_output_stream();
extern zk_keymap _zk_dispatching_keymap;
extern zk_command_func_t _zk_executing_func;
extern zk_hook_func_t _zk_internal_startup_hook;
extern int _zk_meta_flag;
extern int _zk_utf8locale;
extern int _zk_allow_pathname_alphabetic_chars;
extern std::string _zk_current_locale;

// One command call kept as data: the function, the count and key to call it with, and the keymap
// that goes with them.
struct _zk_pending_command {
  zk_keymap map;
  int count;
  int key;
  zk_command_func_t func;
};
extern _zk_pending_command *_zk_command_to_execute;

int _zk_dispatch(int key, zk_keymap map);
int _zk_dispatch_subseq(int key, zk_keymap map, int got_subseq);
void _zk_init_executing_keyseq();
void _zk_add_executing_keyseq(int key);
void _zk_del_executing_keyseq();
void _zk_end_executing_keyseq();
void _zk_term_executing_keyseq();
void _zk_init_line_state();
void _zk_set_the_line();
// Leaves by throwing zk_abort_jump, so statements after the call do not run. Functions between the
// caller and the key loop are unwound, and whatever they must put back belongs in a destructor.
[[noreturn]] void _zk_abort_internal();
int _zk_null_function(int count, int key);
// The attribute makes the compiler check the arguments against the format, as for printf. Text
// that may contain '%' has to be passed as an argument to "%s", not as the format itself.
void _zk_errmsg(const char *format, ...) __attribute__((format(printf, 1, 2)));
void _zk_ttymsg(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *_zk_savestring(const char *s);
void _zk_init_locale();
int _zk_set_localevars(const char *locale, int force);
void _zk_internal_char_cleanup();

int _zk_walphabetic(wchar_t c);
inline bool _zk_digit_p(int c) { return c >= '0' && c <= '9'; }
// Meaningful after _zk_digit_p has accepted c: '7' gives 7, but 'a' would give 49.
inline int _zk_digit_value(int c) { return c - '0'; }
// These tests compare ASCII ranges and ignore the locale, so an accented letter is not a letter
// here; _zk_walphabetic is the variant that takes a wide character.
inline bool _zk_lowercase_p(int c) { return c >= 'a' && c <= 'z'; }
inline bool _zk_uppercase_p(int c) { return c >= 'A' && c <= 'Z'; }
inline bool _zk_pure_alphabetic(int c) { return _zk_lowercase_p(c) || _zk_uppercase_p(c); }
// Upper and lower case ASCII letters lie 32 apart: 'A' is 65 and 'a' 97. Other values, EOF and
// bytes above 127 included, come back unchanged.
inline int _zk_to_lower(int c) { return _zk_uppercase_p(c) ? c + 32 : c; }
inline int _zk_to_upper(int c) { return _zk_lowercase_p(c) ? c - 32 : c; }
const char *_zk_strindex(const char *s, const char *t);
int _zk_qsort_string_compare(const char *a, const char *b);

// Multibyte helpers.  MB_CUR_MAX of the locale decides whether characters can
// be longer than a byte.
bool _zk_multibyte();
// An mbstate_t records how far a multibyte sequence has been decoded. One passed here must belong
// to this string and start zeroed at its beginning; one left over from other text can misread the
// first bytes.
int _zk_get_char_len(const char *s, std::mbstate_t *ps);
int _zk_adjust_point(const char *s, int point, std::mbstate_t *ps);
int _zk_find_next_mbchar(const char *s, int seed, int count, int nonzero);
int _zk_find_prev_mbchar(const char *s, int seed, int nonzero);
// Two states are needed because the strings are decoded independently and may stand at different
// points of a sequence.
int _zk_compare_chars(const char *a, int i, std::mbstate_t *sa, const char *b, int j, std::mbstate_t *sb);
int _zk_is_mbchar_matched(const char *s, int seed, int end, const char *c, int len);
wchar_t _zk_char_value(const char *s, int i);
int _zk_wcwidth(wchar_t c);
// Next and previous character positions in the line (byte mode aware).
int _zk_next_char(int pos);
int _zk_prev_char(int pos);

// ---------------------------------------------------------------- keymaps.cpp

extern keymap_entry plome_standard_keymap[KEYMAP_SIZE];
extern keymap_entry plome_meta_keymap[KEYMAP_SIZE];
extern keymap_entry plome_ctlx_keymap[KEYMAP_SIZE];
extern keymap_entry vi_insertion_keymap[KEYMAP_SIZE];
extern keymap_entry vi_movement_keymap[KEYMAP_SIZE];
extern zk_keymap _zk_keymap;

// Editor variables.
extern int _zk_bind_stty_chars;
extern int _zk_convert_meta_chars_to_ascii;
extern int _zk_output_meta_chars;
extern int _zk_echo_control_chars;
extern int _zk_enable_active_region;
extern int _zk_enable_bracketed_paste;
extern int _zk_enable_keypad;
extern int _zk_enable_meta;
extern int _zk_history_preserve_point;
extern int _zk_horizontal_scroll_mode;
extern int _zk_mark_modified_lines;
extern int _zk_prefer_visible_bell;
extern int _zk_revert_all_at_newline;
extern int _zk_show_mode_in_prompt;
extern int _zk_blink_matching_paren;
extern int _zk_keyseq_timeout;  // milliseconds
extern int _zk_bell_preference;  // 0 none, 1 visible, 2 audible
// The fixed underlying type matches _zk_bell_preference, which is a plain int, so the names and
// the variable compare and assign without a cast.
enum : int { NO_BELL = 0, VISIBLE_BELL = 1, AUDIBLE_BELL = 2 };
extern std::string _zk_comment_begin;
extern char *_zk_plome_mode_str, *_zk_vi_ins_mode_str, *_zk_vi_cmd_mode_str;
extern std::string _zk_isearch_terminators;
extern int _zk_completion_query_items;
extern int _zk_completion_display_width;
extern int _zk_completion_prefix_display_length;

void zk_initialize_funmap();
int _zk_read_init_file(const char *filename, int include_level);
char *_zk_untranslate_macro_value(const char *seq, int use_escapes);
char *_zk_get_keyname(int key);
void _zk_init_default_keymaps();
void _zk_enable_paren_matching(int on);
// Lines of init-file text are acted on again (a new line being edited ends
// the skipping of an $if typed with bind).
void _zk_reenable_init_parsing();

// ---------------------------------------------------------------- terminal.cpp

extern int _zk_screenwidth, _zk_screenheight, _zk_screenchars;
extern int _zk_term_autowrap;
extern int _zk_terminal_can_insert;
extern int _zk_echoing_p;
extern int _zk_echoctl;
extern int _zk_eof_char;
extern int _zk_intr_char, _zk_quit_char, _zk_susp_char;
extern int terminal_prepped;
extern const char *_zk_term_cr, *_zk_term_clreol, *_zk_term_clrpag, *_zk_term_clrscroll;
extern const char *_zk_term_backspace, *_zk_term_forward_char, *_zk_term_up;
extern const char *_zk_term_IC, *_zk_term_DC, *_zk_term_ic, *_zk_term_im, *_zk_term_ei, *_zk_term_dc;
extern const char *_zk_term_so, *_zk_term_se, *_zk_visible_bell;
extern char *_zk_active_region_start_color, *_zk_active_region_end_color;

int _zk_init_terminal_io(const char *terminal_name);
void _zk_get_screen_size(int tty, int ignore_env);
// Takes and returns int, the shape termcap's tputs requires of its output callback.
int _zk_output_character_function(int c);
void _zk_output_some_chars(const char *text, int count);
void _zk_output_text(const std::string &text);
void _zk_cr();
void _zk_backspace(int count);
// affcnt is the number of lines affected, as in termcap's tputs, which scales padding by it. The
// default of one suits capabilities that act within a single line.
void _zk_tputs(const char *cap, int affcnt = 1);
void _zk_standout_on();
void _zk_standout_off();
void _zk_region_color_on();
void _zk_region_color_off();
void _zk_enable_meta_key();
void _zk_disable_meta_key();
void _zk_control_keypad(int on);
int _zk_reset_region_color(int which, const char *value);
int _zk_disable_tty_signals();
int _zk_restore_tty_signals();
void _zk_block_sigint();
void _zk_release_sigint();
// Output of one redisplay frame is collected and written once.
void _zk_frame_begin();
// Ends what _zk_frame_begin started; a path that returns between the two leaves the collected
// output waiting.
void _zk_frame_end();

// ---------------------------------------------------------------- input.cpp

extern volatile sig_atomic_t _zk_caught_signal;  // written only by the handlers
extern char *zk_executing_macro;
extern int _zk_keyboard_input_timeout;
int zk_gather_tyi();
int zk_get_char(int *key);
int _zk_unget_char(int key);
int _zk_pushed_input_available();
int _zk_any_typein();
int _zk_input_available();
// The wait is in microseconds while _zk_keyseq_timeout is in milliseconds, so a setting of 500 has
// to be passed as 500000.
int _zk_input_queued(int usec);
int _zk_nchars_available();
int _zk_insert_typein(int key);
int _zk_read_mbchar(char *buf, int size);
int _zk_read_mbstring(int first, char *buf, int size);
int _zk_timeout_init();
void _zk_timeout_handle();
void _zk_with_macro_input(char *text);
int _zk_next_macro_key();
int _zk_peek_macro_key();
int _zk_prev_macro_key();
void _zk_push_executing_macro();
void _zk_pop_executing_macro();
void _zk_add_macro_char(int key);
void _zk_kill_kbd_macro();
void _zk_signal_handler(int sig);
int _zk_subseq_getchar(int key);

// ---------------------------------------------------------------- display.cpp

extern int _zk_last_c_pos, _zk_last_v_pos;
extern int _zk_vis_botlin;
extern int zk_display_fixed;
extern int zk_visible_prompt_length;
extern int _zk_quick_redisplay;
void _zk_reset_prompt();
std::string _zk_strip_prompt(const char *text);
char *_zk_make_prompt_for_search(int c);
void _zk_clear_screen(int clear_scrollback);
void _zk_erase_entire_line();
void _zk_update_final();
void _zk_redisplay_after_sigwinch();
void _zk_clean_up_for_exit();
void _zk_move_vert(int to);
void _zk_refresh_line();
void _zk_ttyflush();
int _zk_current_display_line();
void _zk_free_display();
// Screen columns of str[start, end); with flags, the prompt part counts as shown.
int _zk_col_width(const char *str, int start, int end, int flags);

// ---------------------------------------------------------------- text.cpp

extern int _zk_doing_an_undo;
extern int _zk_undo_group_level;
extern int _zk_last_command_was_kill;
extern int _zk_keep_mark_active;
extern int _zk_mark_active;
int _zk_replace_text(const char *text, int start, int end);
void _zk_fix_point(int fix_mark_too);
void _zk_fix_mark();
int _zk_set_mark_at_pos(int pos);
void _zk_copy_to_kill_ring(const char *text, int append);
void _zk_free_undo_list(undo_entry *list);
undo_entry *_zk_copy_undo_list(undo_entry *list);
undo_entry *_zk_copy_undo_entry(undo_entry *entry);
int _zk_fix_last_undo_of_type(int type, int start, int end);

// ---------------------------------------------------------------- commands.cpp

extern int _zk_optimize_typeahead;
int zk_newline(int count, int key);
int zk_insert(int count, int key);
void _zk_reset_argument();
int _zk_arg_overflow();
void _zk_set_insert_mode(int mode, int force);
int _zk_insert_char(int count, int key);
int _zk_overwrite_char(int count, int key);
int _zk_rubout_char(int count, int key);
int _zk_overwrite_rubout(int count, int key);
int _zk_char_search_internal(int count, int dir, const char *smbchar, int len);
int _zk_forward_char_internal(int count);
int _zk_backward_char_internal(int count);
int zk_change_case(int count, int op);
int zk_discard_argument();
// The length comes back through lenp, so a caller can handle the text without measuring it with
// strlen.
char *_zk_bracketed_text(std::size_t *lenp);
int _zk_bracketed_read_key();
int _zk_bracketed_read_mbstring(char *buf, int size);
int _zk_read_bracketed_paste_prefix(int key);
int zk_set_paren_blink_timeout(int usec);

// ---------------------------------------------------------------- histmotion.cpp

extern int _zk_history_saved_point;
extern int _zk_history_search_pos;
void _zk_start_using_history();
void _zk_free_saved_history_line();
void _zk_history_set_point();
void _zk_revert_previous_lines();
void _zk_revert_all_lines();
void zk_replace_from_history(history_entry *entry, int flags);
// The saved line's undo list, for undo bookkeeping (null when none).
undo_entry **_zk_saved_line_undo_slot();
// The saved line's text (null when none).
const std::string *_zk_saved_line_text();
int zk_yank_nth_arg_internal(int count, int key, int history_skip);

// ---------------------------------------------------------------- vimode.cpp, search.cpp
#include "editing/lineedit/search.h"
#include "editing/lineedit/vimode.h"
