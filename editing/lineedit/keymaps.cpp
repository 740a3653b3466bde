// Keymaps and their default bindings, the table of command names, key-sequence
// notation, the binding operations, the editor variables, the init-file
// language and the dumpers behind bind -p/-P/-v/-V/-s/-S/-l.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "core/general.h"
#include "editing/history/history.h"
#include "editing/lineedit/zkprivate.h"
#include "expand/variables.h"

// Holds the key tables and the text languages that edit them. A binding request arrives as escaped
// text, zk_translate_keyseq turns it into raw bytes, and zk_generic_bind walks those bytes through
// nested keymaps, creating a submap wherever a key must become a prefix. Init-file lines go
// through zk_parse_and_bind, which handles $ directives, variable settings or bindings on the
// current keymap _zk_keymap. The dumpers run the other way, walking the maps and turning bytes
// back into text. The built-in maps must be filled by _zk_init_default_keymaps before their
// entries are read or changed.
keymap_entry plome_standard_keymap[KEYMAP_SIZE];
keymap_entry plome_meta_keymap[KEYMAP_SIZE];
keymap_entry plome_ctlx_keymap[KEYMAP_SIZE];
keymap_entry vi_insertion_keymap[KEYMAP_SIZE];
keymap_entry vi_movement_keymap[KEYMAP_SIZE];
// The map that bindings go to when the caller names none. `set keymap` moves it without touching
// zk_editing_mode, so the two can disagree until zk_set_keymap_from_edit_mode or an editing-mode
// setting brings them together again.
zk_keymap _zk_keymap = plome_standard_keymap;
// Left by the binding functions at the map they last wrote into. For a multi-key sequence this is
// the innermost submap, not the map the caller passed.
zk_keymap zk_binding_keymap = nullptr;
// 1 selects the plome keymaps and 0 the vi ones. With any other value the mode is named "none",
// and zk_set_keymap_from_edit_mode leaves the current keymap as it is.
int zk_editing_mode = 1;

// ---------------------------------------------------------------- variables

int _zk_bind_stty_chars = 1;
int _zk_blink_matching_paren = 0;
int _zk_colored_completion_prefix = 0;
int _zk_colored_stats = 0;
int _zk_completion_case_fold = 0;
int _zk_completion_case_map = 0;
int _zk_convert_meta_chars_to_ascii = 1;
int _zk_disable_completion = 0;
int _zk_echo_control_chars = 1;
int _zk_enable_active_region = 1;
int _zk_enable_bracketed_paste = 1;
int _zk_enable_keypad = 0;
int _zk_enable_meta = 1;
int _zk_complete_with_tilde_expansion = 0;
int _zk_history_preserve_point = 0;
int _zk_horizontal_scroll_mode = 0;
int _zk_complete_mark_directories = 1;
int _zk_mark_modified_lines = 0;
int _zk_complete_mark_symlink_dirs = 0;
int _zk_match_hidden_files = 1;
int _zk_menu_complete_prefix_first = 0;
int _zk_output_meta_chars = 0;
int _zk_page_completions = 1;
int _zk_prefer_visible_bell = 1;
int _zk_print_completions_horizontally = 0;
int _zk_revert_all_at_newline = 0;
int _zk_complete_show_all = 0;
int _zk_complete_show_unmodified = 0;
int _zk_show_mode_in_prompt = 0;
int _zk_skip_completed_text = 0;
int _zk_visible_stats = 0;

int _zk_keyseq_timeout = 500;
// Written both by bell-style and by the prefer-visible-bell hook, so whichever is set later wins.
int _zk_bell_preference = AUDIBLE_BELL;
std::string _zk_comment_begin = "#";
// nullptr means no custom text was set, in which case zk_variable_value reports a built-in
// default. Otherwise each one owns a malloc'd buffer that set_mode_string frees and replaces.
char *_zk_plome_mode_str = nullptr, *_zk_vi_ins_mode_str = nullptr, *_zk_vi_cmd_mode_str = nullptr;
// Raw bytes, not key notation, and NUL may be among them. When this is empty, zk_variable_value
// reports ESC and newline as the terminators.
std::string _zk_isearch_terminators;
int _zk_completion_query_items = 100;
int _zk_completion_display_width = -1;
int _zk_completion_prefix_display_length = 0;

namespace {

// ---------------------------------------------------------------- default keymaps

void set_fn(zk_keymap map, int key, zk_command_func_t f) {
  // Writes the slot without looking at what it held. That suits the first fill of the static maps,
  // but a later rebinding has to go through the binding functions, which release a macro and
  // respect a submap already in the slot.
  map[key].type = ISFUNC;
  map[key].function = f;
}
void set_map(zk_keymap map, int key, zk_keymap sub) {
  map[key].type = ISKMAP;
  map[key].keymap = sub;
}

// ESC and C-x are stored as prefixes, which is what makes the meta and ctlx maps reachable from
// here. Both submaps are static arrays, so their addresses can be stored before their own entries
// are filled.
void init_plome_standard() {
  zk_keymap m = plome_standard_keymap;
  for (int c = ' '; c <= '~'; c++) set_fn(m, c, zk_self_insert);
  for (int c = 128; c < 256; c++) set_fn(m, c, zk_self_insert);
  set_fn(m, ZK_CTRL('@'), zk_set_mark);
  set_fn(m, ZK_CTRL('A'), zk_beginning_of_line);
  set_fn(m, ZK_CTRL('B'), zk_backward_char);
  set_fn(m, ZK_CTRL('D'), zk_delete_char);
  set_fn(m, ZK_CTRL('E'), zk_end_of_line);
  set_fn(m, ZK_CTRL('F'), zk_forward_char);
  set_fn(m, ZK_CTRL('G'), zk_abort);
  set_fn(m, ZK_CTRL('H'), zk_backward_delete_char);
  set_fn(m, ZK_CTRL('I'), zk_complete);
  set_fn(m, ZK_CTRL('J'), zk_accept_line);
  set_fn(m, ZK_CTRL('K'), zk_kill_line);
  set_fn(m, ZK_CTRL('L'), zk_clear_screen);
  set_fn(m, ZK_CTRL('M'), zk_accept_line);
  set_fn(m, ZK_CTRL('N'), zk_next_history);
  set_fn(m, ZK_CTRL('O'), zk_operate_and_get_next);
  set_fn(m, ZK_CTRL('P'), zk_previous_history);
  set_fn(m, ZK_CTRL('Q'), zk_quoted_insert);
  set_fn(m, ZK_CTRL('R'), zk_reverse_search_history);
  set_fn(m, ZK_CTRL('S'), zk_forward_search_history);
  set_fn(m, ZK_CTRL('T'), zk_transpose_chars);
  set_fn(m, ZK_CTRL('U'), zk_unix_line_discard);
  set_fn(m, ZK_CTRL('V'), zk_quoted_insert);
  set_fn(m, ZK_CTRL('W'), zk_unix_word_rubout);
  set_map(m, ZK_CTRL('X'), plome_ctlx_keymap);
  set_fn(m, ZK_CTRL('Y'), zk_yank);
  set_map(m, ESC, plome_meta_keymap);
  set_fn(m, ZK_CTRL(']'), zk_character_search);
  set_fn(m, ZK_CTRL('_'), zk_undo);
  set_fn(m, RUBOUT, zk_backward_delete_char);
}

void init_plome_meta() {
  zk_keymap m = plome_meta_keymap;
  set_fn(m, ZK_CTRL('G'), zk_abort);
  set_fn(m, ZK_CTRL('H'), zk_backward_kill_word);
  set_fn(m, ZK_CTRL('I'), zk_tab_insert);
  set_fn(m, ZK_CTRL('J'), zk_vi_editing_mode);
  set_fn(m, ZK_CTRL('L'), zk_clear_display);
  set_fn(m, ZK_CTRL('M'), zk_vi_editing_mode);
  set_fn(m, ZK_CTRL('R'), zk_revert_line);
  set_fn(m, ZK_CTRL('Y'), zk_yank_nth_arg);
  set_fn(m, ESC, zk_complete);
  set_fn(m, ZK_CTRL(']'), zk_character_search_backward);
  set_fn(m, ' ', zk_set_mark);
  set_fn(m, '#', zk_insert_comment);
  set_fn(m, '&', zk_tilde_expand);
  set_fn(m, '*', zk_insert_completions);
  set_fn(m, '-', zk_digit_argument);
  set_fn(m, '.', zk_yank_last_arg);
  for (int c = '0'; c <= '9'; c++) set_fn(m, c, zk_digit_argument);
  set_fn(m, '<', zk_beginning_of_history);
  set_fn(m, '=', zk_possible_completions);
  set_fn(m, '>', zk_end_of_history);
  set_fn(m, '?', zk_possible_completions);
  // Capital letters hold a marker instead of a command. The binding code compares against its
  // address and treats such a slot as free, so binding a longer sequence through one does not keep
  // the marker as a shadowed command.
  for (int c = 'A'; c <= 'Z'; c++) set_fn(m, c, zk_do_lowercase_version);
  set_fn(m, '\\', zk_delete_horizontal_space);
  set_fn(m, '_', zk_yank_last_arg);
  set_fn(m, 'b', zk_backward_word);
  set_fn(m, 'c', zk_capitalize_word);
  set_fn(m, 'd', zk_kill_word);
  set_fn(m, 'f', zk_forward_word);
  set_fn(m, 'l', zk_downcase_word);
  set_fn(m, 'n', zk_noninc_forward_search);
  set_fn(m, 'p', zk_noninc_reverse_search);
  set_fn(m, 'r', zk_revert_line);
  set_fn(m, 't', zk_transpose_words);
  set_fn(m, 'u', zk_upcase_word);
  set_fn(m, 'y', zk_yank_pop);
  set_fn(m, '~', zk_tilde_expand);
  set_fn(m, RUBOUT, zk_backward_kill_word);
}

void init_plome_ctlx() {
  zk_keymap m = plome_ctlx_keymap;
  set_fn(m, ZK_CTRL('G'), zk_abort);
  set_fn(m, ZK_CTRL('R'), zk_re_read_init_file);
  set_fn(m, ZK_CTRL('U'), zk_undo);
  set_fn(m, ZK_CTRL('X'), zk_exchange_point_and_mark);
  set_fn(m, '(', zk_start_kbd_macro);
  set_fn(m, ')', zk_end_kbd_macro);
  for (int c = 'A'; c <= 'Z'; c++) set_fn(m, c, zk_do_lowercase_version);
  set_fn(m, 'e', zk_call_last_kbd_macro);
  set_fn(m, RUBOUT, zk_backward_kill_line);
}

// The broad self-insert loops have to come first, because the single bindings after them overwrite
// some of the same slots. ESC, for example, is first set to zk_self_insert and then to
// zk_vi_movement_mode.
void init_vi_insertion() {
  zk_keymap m = vi_insertion_keymap;
  // Control characters insert themselves, except C-@ (left unbound) and the
  // ones bound below.
  for (int c = 1; c < 32; c++) set_fn(m, c, zk_self_insert);
  for (int c = ' '; c <= '~'; c++) set_fn(m, c, zk_self_insert);
  for (int c = 128; c < 256; c++) set_fn(m, c, zk_self_insert);
  set_fn(m, ZK_CTRL('D'), zk_vi_eof_maybe);
  set_fn(m, ZK_CTRL('H'), zk_backward_delete_char);
  set_fn(m, ZK_CTRL('I'), zk_complete);
  set_fn(m, ZK_CTRL('J'), zk_accept_line);
  set_fn(m, ZK_CTRL('M'), zk_accept_line);
  set_fn(m, ZK_CTRL('N'), zk_menu_complete);
  set_fn(m, ZK_CTRL('P'), zk_backward_menu_complete);
  set_fn(m, ZK_CTRL('R'), zk_reverse_search_history);
  set_fn(m, ZK_CTRL('S'), zk_forward_search_history);
  set_fn(m, ZK_CTRL('T'), zk_transpose_chars);
  set_fn(m, ZK_CTRL('U'), zk_unix_line_discard);
  set_fn(m, ZK_CTRL('V'), zk_quoted_insert);
  set_fn(m, ZK_CTRL('W'), zk_vi_unix_word_rubout);
  set_fn(m, ZK_CTRL('Y'), zk_yank);
  set_fn(m, ESC, zk_vi_movement_mode);
  set_fn(m, ZK_CTRL('_'), zk_vi_undo);
  set_fn(m, RUBOUT, zk_backward_delete_char);
}

// There is no self-insert loop here, so a key without a line below stays without a command. ESC is
// one of those.
void init_vi_movement() {
  zk_keymap m = vi_movement_keymap;
  set_fn(m, ZK_CTRL('D'), zk_vi_eof_maybe);
  set_fn(m, ZK_CTRL('E'), zk_plome_editing_mode);
  set_fn(m, ZK_CTRL('G'), zk_abort);
  set_fn(m, ZK_CTRL('H'), zk_backward_char);
  set_fn(m, ZK_CTRL('J'), zk_accept_line);
  set_fn(m, ZK_CTRL('K'), zk_kill_line);
  set_fn(m, ZK_CTRL('L'), zk_clear_screen);
  set_fn(m, ZK_CTRL('M'), zk_accept_line);
  set_fn(m, ZK_CTRL('N'), zk_next_history);
  set_fn(m, ZK_CTRL('P'), zk_previous_history);
  set_fn(m, ZK_CTRL('Q'), zk_quoted_insert);
  set_fn(m, ZK_CTRL('R'), zk_reverse_search_history);
  set_fn(m, ZK_CTRL('S'), zk_forward_search_history);
  set_fn(m, ZK_CTRL('T'), zk_transpose_chars);
  set_fn(m, ZK_CTRL('U'), zk_unix_line_discard);
  set_fn(m, ZK_CTRL('V'), zk_quoted_insert);
  set_fn(m, ZK_CTRL('W'), zk_vi_unix_word_rubout);
  set_fn(m, ZK_CTRL('Y'), zk_yank);
  set_fn(m, ZK_CTRL('_'), zk_vi_undo);
  set_fn(m, ' ', zk_forward_char);
  set_fn(m, '#', zk_insert_comment);
  set_fn(m, '$', zk_end_of_line);
  set_fn(m, '%', zk_vi_match);
  set_fn(m, '&', zk_vi_tilde_expand);
  set_fn(m, '*', zk_vi_complete);
  set_fn(m, '+', zk_next_history);
  set_fn(m, ',', zk_vi_char_search);
  set_fn(m, '-', zk_previous_history);
  set_fn(m, '.', zk_vi_redo);
  set_fn(m, '/', zk_vi_search);
  // Zero is a motion while 1 to 9 begin a count, which is why the digit loop starts at '1'.
  set_fn(m, '0', zk_beginning_of_line);
  for (int c = '1'; c <= '9'; c++) set_fn(m, c, zk_vi_arg_digit);
  set_fn(m, ';', zk_vi_char_search);
  set_fn(m, '=', zk_vi_complete);
  set_fn(m, '?', zk_vi_search);
  set_fn(m, 'A', zk_vi_append_eol);
  set_fn(m, 'B', zk_vi_prev_word);
  set_fn(m, 'C', zk_vi_change_to);
  set_fn(m, 'D', zk_vi_delete_to);
  set_fn(m, 'E', zk_vi_end_word);
  set_fn(m, 'F', zk_vi_char_search);
  set_fn(m, 'G', zk_vi_fetch_history);
  set_fn(m, 'I', zk_vi_insert_beg);
  set_fn(m, 'N', zk_vi_search_again);
  set_fn(m, 'P', zk_vi_put);
  set_fn(m, 'R', zk_vi_replace);
  set_fn(m, 'S', zk_vi_subst);
  set_fn(m, 'T', zk_vi_char_search);
  set_fn(m, 'U', zk_revert_line);
  set_fn(m, 'W', zk_vi_next_word);
  set_fn(m, 'X', zk_vi_rubout);
  set_fn(m, 'Y', zk_vi_yank_to);
  set_fn(m, '\\', zk_vi_complete);
  set_fn(m, '^', zk_vi_first_print);
  set_fn(m, '_', zk_vi_yank_arg);
  set_fn(m, '`', zk_vi_goto_mark);
  set_fn(m, 'a', zk_vi_append_mode);
  set_fn(m, 'b', zk_vi_prev_word);
  set_fn(m, 'c', zk_vi_change_to);
  set_fn(m, 'd', zk_vi_delete_to);
  set_fn(m, 'e', zk_vi_end_word);
  set_fn(m, 'f', zk_vi_char_search);
  set_fn(m, 'h', zk_backward_char);
  set_fn(m, 'i', zk_vi_insertion_mode);
  set_fn(m, 'j', zk_next_history);
  set_fn(m, 'k', zk_previous_history);
  set_fn(m, 'l', zk_forward_char);
  set_fn(m, 'm', zk_vi_set_mark);
  set_fn(m, 'n', zk_vi_search_again);
  set_fn(m, 'p', zk_vi_put);
  set_fn(m, 'r', zk_vi_change_char);
  set_fn(m, 's', zk_vi_subst);
  set_fn(m, 't', zk_vi_char_search);
  set_fn(m, 'u', zk_vi_undo);
  set_fn(m, 'w', zk_vi_next_word);
  set_fn(m, 'x', zk_vi_delete);
  set_fn(m, 'y', zk_vi_yank_to);
  set_fn(m, '|', zk_vi_column);
  set_fn(m, '~', zk_vi_change_case);
}

// ---------------------------------------------------------------- keymap names

struct keymap_name_entry {
  std::string name;
  zk_keymap map;
};

// The built-in names come first and the order matters for reverse lookup: zk_get_keymap_name
// returns the first entry for a map. The standard map is therefore reported as "plome" and the
// movement map as "vi", though both have other names that work for lookup by name.
std::vector<keymap_name_entry> &keymap_names() {
  static std::vector<keymap_name_entry> names = {
      {"plome", plome_standard_keymap},   {"plome-standard", plome_standard_keymap},
      {"plome-meta", plome_meta_keymap},  {"plome-ctlx", plome_ctlx_keymap},
      {"vi", vi_movement_keymap},         {"vi-move", vi_movement_keymap},
      {"vi-command", vi_movement_keymap}, {"vi-insert", vi_insertion_keymap},
  };
  return names;
}
// Must equal the length of the initial list in keymap_names. zk_set_keymap_name uses it as the
// boundary between entries it refuses to change and those added at run time.
constexpr std::size_t NUM_BUILTIN_KEYMAPS = 8;

// ---------------------------------------------------------------- funmap

struct funmap_item {
  const char *name;
  zk_command_func_t function;
};

// Built by giving ZK_FUNMAP a meaning just for this include: each entry in commands.def becomes
// one {name, function} initializer.
constexpr funmap_item default_funmap[] = {
#define ZK_FUNMAP(name, function) {name, function},
#include "editing/lineedit/commands.def"
#undef ZK_FUNMAP
};
// Stops the build when commands.def gains or loses an entry. The reserve in zk_initialize_funmap
// uses the same number, so change both together.
static_assert(sizeof default_funmap / sizeof default_funmap[0] == 142, "the default table has 142 names");

// A function-local static, constructed on the first call, so commands can be registered even
// during program start-up without depending on the order in which globals are built.
std::vector<funmap_item> &funmap() {
  static std::vector<funmap_item> table;
  return table;
}
bool funmap_initialized = false;

}  // namespace

// The built-in keymaps are filled on first use, not at program start: a
// shell that never edits a line or binds a key never writes their pages.
// Every entry point that reads or changes a keymap calls this first.
void _zk_init_default_keymaps() {
  static bool done = false;
  if (done) return;
  // Set before the fills, so the work happens once. A second fill would overwrite the user's
  // bindings with the defaults.
  done = true;
  init_plome_standard();
  init_plome_meta();
  init_plome_ctlx();
  init_vi_insertion();
  init_vi_movement();
}

// Puts the default commands in front of entries that were registered earlier through
// zk_add_funmap_entry. Lookup takes the first match, so a default command wins over an added one
// of the same name. The early entries are copied out first because assign replaces the whole
// table.
void zk_initialize_funmap() {
  if (funmap_initialized) return;
  funmap_initialized = true;
  auto &t = funmap();
  t.reserve(t.size() + 142);
  std::vector<funmap_item> host(t.begin(), t.end());
  t.assign(std::begin(default_funmap), std::end(default_funmap));
  t.insert(t.end(), host.begin(), host.end());
}

int zk_add_funmap_entry(const char *name, zk_command_func_t function) {
  if (!name) return -1;
  // Names are kept alive by the table itself (the caller's text may be short-lived).
  static std::vector<std::unique_ptr<std::string>> storage;
  // The strings sit behind unique_ptr so that their characters stay put when the vector grows.
  // With plain std::string elements a reallocation could move short strings and leave the table's
  // c_str pointers dangling.
  storage.push_back(std::make_unique<std::string>(name));
  funmap().push_back({storage.back()->c_str(), function});
  return static_cast<int>(funmap().size()) - 1;
}

// Compares names without regard to case and returns the first match. Callers that bind the result
// directly should note that nullptr, the answer for an unknown name, means "unbind" to the binding
// functions.
zk_command_func_t zk_named_function(const char *name) {
  if (!name) return nullptr;
  zk_initialize_funmap();
  for (auto &f : funmap())
    if (strcasecmp(f.name, name) == 0) return f.function;
  return nullptr;
}

// The array ends with nullptr and belongs to the caller, who releases it with delete[]. The
// strings belong to the table and must not be freed. Sorting uses strcoll, so the order follows
// the current locale.
const char **zk_funmap_names() {
  zk_initialize_funmap();
  auto &t = funmap();
  const char **result = new const char *[t.size() + 1];
  std::size_t n = 0;
  for (auto &f : t) result[n++] = f.name;
  std::sort(result, result + n, [](const char *a, const char *b) { return std::strcoll(a, b) < 0; });
  result[n] = nullptr;
  return result;
}

void zk_list_funmap_names() {
  const char **names = zk_funmap_names();
  for (const char **p = names; *p; p++) std::fprintf(zk_outstream ? zk_outstream : stdout, "%s\n", *p);
  delete[] names;
}

// ---------------------------------------------------------------- keymap objects

zk_keymap zk_make_bare_keymap() {
  zk_keymap map = new keymap_entry[KEYMAP_SIZE];
  for (int i = 0; i < KEYMAP_SIZE; i++) {
    map[i].type = ISFUNC;
    map[i].function = nullptr;
  }
  return map;
}

// Starts from a bare map and adds just enough to type text: printable characters, bytes 128 to 255
// and TAB insert themselves, and C-h and RUBOUT delete backward. It has no prefixes, no
// accept-line and no other commands.
zk_keymap zk_make_keymap() {
  zk_keymap map = zk_make_bare_keymap();
  for (int c = ' '; c <= '~'; c++) map[c].function = zk_self_insert;
  for (int c = 128; c < 256; c++) map[c].function = zk_self_insert;
  map[TAB].function = zk_self_insert;
  map[ZK_CTRL('H')].function = zk_backward_delete_char;
  map[RUBOUT].function = zk_backward_delete_char;
  return map;
}

// Copies slot by slot, so the copy is shallow: macro text and submaps are shared with the source,
// not duplicated. Rebinding a plain key in one map leaves the other alone, but a change inside a
// shared submap shows up in both.
zk_keymap zk_copy_keymap(zk_keymap map) {
  _zk_init_default_keymaps();
  zk_keymap copy = new keymap_entry[KEYMAP_SIZE];
  for (int i = 0; i < KEYMAP_SIZE; i++) copy[i] = map[i];
  return copy;
}

// Marks the static arrays, which must never reach delete[]. The freeing functions and the collapse
// step in zk_generic_bind all ask this first.
static bool builtin_keymap(zk_keymap map) {
  return map == plome_standard_keymap || map == plome_meta_keymap || map == plome_ctlx_keymap ||
         map == vi_insertion_keymap || map == vi_movement_keymap;
}

// Releases what the map owns, macro text and non-built-in submaps, and leaves those slots unbound.
// Plain function slots keep their commands and the array itself survives; zk_free_keymap is the
// call that deletes it.
void zk_discard_keymap(zk_keymap map) {
  if (!map) return;
  _zk_init_default_keymaps();
  for (int i = 0; i < KEYMAP_SIZE; i++) {
    switch (map[i].type) {
      case ISFUNC:
        break;
      case ISKMAP:
        // The standard maps lead to static submaps, and user maps can do so too through
        // prefix-meta. Those are only detached here, never freed.
        if (map[i].keymap && !builtin_keymap(map[i].keymap)) zk_free_keymap(map[i].keymap);
        map[i].type = ISFUNC;
        map[i].function = nullptr;
        break;
      case ISMACR:
        std::free(map[i].macro);
        map[i].type = ISFUNC;
        map[i].function = nullptr;
        break;
    }
  }
}

// Recurses through zk_discard_keymap, so a whole tree of submaps goes with its root. For nullptr
// or a built-in map it does nothing, contents included.
void zk_free_keymap(zk_keymap map) {
  if (!map || builtin_keymap(map)) return;
  zk_discard_keymap(map);
  delete[] map;
}

// Looks only at the slots below ANYOTHERKEY. A submap whose sole content is the binding its prefix
// key used to have therefore counts as empty, which is what lets zk_generic_bind fold it away.
int zk_empty_keymap(zk_keymap map) {
  _zk_init_default_keymaps();
  for (int i = 0; i < ANYOTHERKEY; i++)
    if (map[i].type != ISFUNC || map[i].function) return 0;
  return 1;
}

zk_keymap zk_get_keymap() {
  _zk_init_default_keymaps();
  return _zk_keymap;
}

// nullptr is ignored, so a failed name lookup passed straight in keeps the current map.
void zk_set_keymap(zk_keymap map) {
  if (map) _zk_keymap = map;
}

zk_keymap zk_get_keymap_by_name(const char *name) {
  if (!name) return nullptr;
  _zk_init_default_keymaps();
  for (auto &e : keymap_names())
    if (strcasecmp(e.name.c_str(), name) == 0) return e.map;
  return nullptr;
}

// The pointer refers to text inside the name table, so it must not be freed, and renaming that map
// with zk_set_keymap_name replaces the text. nullptr means the map has no name.
const char *zk_get_keymap_name(zk_keymap map) {
  for (auto &e : keymap_names())
    if (e.map == map) return e.name.c_str();
  return nullptr;
}

// Refuses with -1 when either the map or the name is built in. After that a known map is renamed,
// a known name is pointed at the new map, and otherwise a new entry is added. The result is the
// entry's index, so the first user keymap gets 8.
int zk_set_keymap_name(const char *name, zk_keymap map) {
  if (!name || !map) return -1;
  auto &names = keymap_names();
  for (std::size_t i = 0; i < NUM_BUILTIN_KEYMAPS; i++)
    if (names[i].map == map || strcasecmp(names[i].name.c_str(), name) == 0) return -1;
  for (std::size_t i = NUM_BUILTIN_KEYMAPS; i < names.size(); i++)
    if (names[i].map == map) {
      names[i].name = name;
      return static_cast<int>(i);
    }
  for (std::size_t i = NUM_BUILTIN_KEYMAPS; i < names.size(); i++)
    if (strcasecmp(names[i].name.c_str(), name) == 0) {
      names[i].map = map;
      return static_cast<int>(i);
    }
  names.push_back({name, map});
  return static_cast<int>(names.size()) - 1;
}

void zk_set_keymap_from_edit_mode() {
  if (zk_editing_mode == 1)
    _zk_keymap = plome_standard_keymap;
  else if (zk_editing_mode == 0)
    _zk_keymap = vi_insertion_keymap;
}

const char *zk_get_keymap_name_from_edit_mode() {
  if (zk_editing_mode == 1) return "plome";
  if (zk_editing_mode == 0) return "vi";
  return "none";
}

// ---------------------------------------------------------------- key-sequence text

int zk_translate_keyseq(const char *seq, char *array, int *len) {
  int l = 0;
  bool has_control = false, has_meta = false;
  // Applies pending modifiers to the next real key, control before meta, so "\C-\M-a" and
  // "\M-\C-a" give the same bytes. In "\C-a", 'a' becomes 'A' (0x41) and masking with 0x1f leaves
  // 1. '?' is special because C-? denotes RUBOUT, which the mask cannot produce.
  auto emit = [&](int c) {
    if (has_control) {
      c = (c == '?') ? RUBOUT : (_zk_to_upper(c) & 0x1f);
      has_control = false;
    }
    if (has_meta) {
      c = ZK_META(c);
      has_meta = false;
    }
    // With convert-meta on, "\M-x" becomes the two keys ESC and 'x', so it is found through the
    // ESC submap. With it off, a single byte with the meta bit is stored. The setting in force at
    // decoding time decides, so changing it later does not move existing bindings.
    if (ZK_META_CHAR(c) && _zk_convert_meta_chars_to_ascii) {
      array[l++] = ESC;
      array[l++] = static_cast<char>(ZK_UNMETA(c));
    } else {
      array[l++] = static_cast<char>(c);
    }
  };
  for (int i = 0; seq[i]; i++) {
    int c = static_cast<unsigned char>(seq[i]);
    if (c == '\\' && seq[i + 1]) {
      c = static_cast<unsigned char>(seq[++i]);
      if (c == 'C' && seq[i + 1] == '-') {
        i++;
        has_control = true;
        // A modifier at the very end of the text has no key to act on, so it is applied to 0
        // instead of being dropped.
        if (!seq[i + 1]) emit(0);
        continue;
      }
      if (c == 'M' && seq[i + 1] == '-') {
        i++;
        has_meta = true;
        if (!seq[i + 1]) emit(0);
        continue;
      }
      switch (c) {
        case 'a': c = 7; break;
        case 'b': c = 8; break;
        case 'd': c = RUBOUT; break;
        case 'e': c = ESC; break;
        case 'f': c = 12; break;
        case 'n': c = NEWLINE; break;
        case 'r': c = RETURN; break;
        case 't': c = TAB; break;
        case 'v': c = 11; break;
        case '\\': c = '\\'; break;
        // Takes at most three octal digits, including the one already read, and the mask keeps the
        // result in a byte: "\101" gives 65 and "\777" gives 255. The loop runs one position past
        // the last digit, so i steps back to suit the outer loop's increment.
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
          int v = 0, n = 0;
          while (n < 3 && seq[i] >= '0' && seq[i] <= '7') {
            v = v * 8 + (seq[i] - '0');
            i++;
            n++;
          }
          i--;
          c = v & 0xff;
          break;
        }
        // Takes at most two hex digits, so "\x414" is the key 0x41 followed by '4'. With no hex
        // digit after it, the escape stands for the letter x.
        case 'x': {
          int v = 0, n = 0;
          while (n < 2 && std::isxdigit(static_cast<unsigned char>(seq[i + 1]))) {
            int d = seq[i + 1];
            v = v * 16 + (std::isdigit(d) ? d - '0' : _zk_to_lower(d) - 'a' + 10);
            i++;
            n++;
          }
          c = n ? v : 'x';
          break;
        }
        default:
          break;
      }
      emit(c);
      continue;
    }
    emit(c);
  }
  array[l] = '\0';
  *len = l;
  return 0;
}

// Notation of one key without the meta prefix handling.
static std::string key_notation(int c, bool octal_meta) {
  std::string r;
  if (c == ESC) return "\\e";
  if (c == RUBOUT) return "\\C-?";
  if (ZK_META_CHAR(c)) {
    if (octal_meta) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      return buf;
    }
    return "\\M-" + key_notation(ZK_UNMETA(c), false);
  }
  if (ZK_CTRL_CHAR(c)) {
    r = "\\C-";
    r.push_back(static_cast<char>(_zk_to_lower(c | 0x40)));
    return r;
  }
  if (c == '\\' || c == '"') r.push_back('\\');
  r.push_back(static_cast<char>(c));
  return r;
}

// Returns a static buffer that the next call overwrites, so copy the text if it has to last. The
// result must not be freed, unlike that of _zk_get_keyname.
char *zk_untranslate_keyseq(int seq) {
  static char buf[16];
  std::string s = key_notation(seq & 0xff, false);
  std::snprintf(buf, sizeof buf, "%s", s.c_str());
  return buf;
}

char *_zk_get_keyname(int key) { return _zk_savestring(key_notation(key & 0xff, true).c_str()); }

// Turns stored macro bytes back into notation, stopping at the first NUL. The result is allocated
// and the caller frees it, as the macro dumper does.
char *_zk_untranslate_macro_value(const char *seq, int use_escapes) {
  std::string r;
  for (const unsigned char *s = reinterpret_cast<const unsigned char *>(seq); *s; s++) {
    int c = *s;
    if (ZK_META_CHAR(c)) {
      r += "\\M-";
      c = ZK_UNMETA(c);
    }
    if (c == ESC) {
      r += "\\e";
    } else if (use_escapes && c >= 7 && c <= 13) {
      r.push_back('\\');
      // The letters are in the order of codes 7 to 13, so 9 selects 't' and 13 selects 'r'.
      // Without use_escapes the same bytes are written in the \C- form, for example "\C-i" for 9.
      r.push_back("abtnvfr"[c - 7]);
    } else if (ZK_CTRL_CHAR(c)) {
      r += "\\C-";
      r.push_back(static_cast<char>(_zk_to_lower(c | 0x40)));
    } else if (c == RUBOUT) {
      r += "\\C-?";
    } else {
      if (c == '\\' || c == '"') r.push_back('\\');
      r.push_back(static_cast<char>(c));
    }
  }
  return _zk_savestring(r.c_str());
}

// ---------------------------------------------------------------- binding

int zk_generic_bind(int type, const char *keyseq, char *data, zk_keymap map) {
  _zk_init_default_keymaps();
  if (!keyseq || !*keyseq || !map) {
    if (type == ISMACR) std::free(data);
    return -1;
  }
  std::vector<char> keys(2 * std::strlen(keyseq) + 1);
  int len = 0;
  zk_translate_keyseq(keyseq, keys.data(), &len);
  if (len == 0) {
    if (type == ISMACR) std::free(data);
    return -1;
  }
  zk_keymap prevmap = map;
  int prevkey = -1;
  for (int i = 0; i < len; i++) {
    int ic = static_cast<unsigned char>(keys[i]);
    if (i < len - 1) {
      if (map[ic].type != ISKMAP) {
        // A key that had its own command now has to lead to more keys. Its old binding moves to
        // the ANYOTHERKEY slot of the new submap, so it is remembered and not lost. Unbound slots
        // and the lowercase marker leave nothing worth keeping.
        keymap_entry old = map[ic];
        zk_keymap sub = zk_make_bare_keymap();
        map[ic].type = ISKMAP;
        map[ic].keymap = sub;
        if (old.type == ISMACR || (old.type == ISFUNC && old.function && old.function != zk_do_lowercase_version))
          sub[ANYOTHERKEY] = old;
      }
      prevmap = map;
      prevkey = ic;
      map = map[ic].keymap;
      zk_binding_keymap = map;
      continue;
    }
    // The last key.
    if (map[ic].type == ISKMAP) {
      // The sequence ends on a key that is already a prefix. Replacing that slot would cut off the
      // longer sequences below it, so the binding goes into the submap's ANYOTHERKEY slot instead.
      prevmap = map;
      prevkey = ic;
      map = map[ic].keymap;
      ic = ANYOTHERKEY;
      // Unbinding a prefix key stores _zk_null_function in the shadow slot instead of nullptr. As
      // data is then no longer null, the folding step at the end is skipped and the submap stays.
      if (type == ISFUNC && !data) data = reinterpret_cast<char *>(_zk_null_function);
    }
    // The slot owns its macro text, so the old text has to be released before the union is
    // overwritten.
    if (map[ic].type == ISMACR) std::free(map[ic].macro);
    map[ic].type = static_cast<unsigned char>(type);
    if (type == ISFUNC)
      map[ic].function = reinterpret_cast<zk_command_func_t>(data);
    else if (type == ISMACR)
      map[ic].macro = data;
    else
      map[ic].keymap = reinterpret_cast<zk_keymap>(data);
    zk_binding_keymap = map;
  }
  // Unbinding the last key of a prefix map that holds only the shadowed
  // binding gives the binding back to the prefix key.
  if (type == ISFUNC && !data && prevkey >= 0 && map != prevmap && prevmap[prevkey].type == ISKMAP &&
      prevmap[prevkey].keymap == map && map[ANYOTHERKEY].type == ISFUNC && map[ANYOTHERKEY].function &&
      zk_empty_keymap(map) && !builtin_keymap(map)) {
    // Example: binding "ab" turns 'a' into a prefix and saves zk_self_insert as its shadow.
    // Unbinding "ab" leaves the submap empty, so zk_self_insert returns to 'a' and the submap is
    // freed. The shadow has to be copied out before the map goes. Built-in submaps are never
    // folded away.
    prevmap[prevkey] = map[ANYOTHERKEY];
    map[ANYOTHERKEY].function = nullptr;
    zk_free_keymap(map);
    zk_binding_keymap = prevmap;
  }
  return 0;
}

int zk_bind_keyseq_in_map(const char *keyseq, zk_command_func_t function, zk_keymap map) {
  return zk_generic_bind(ISFUNC, keyseq, reinterpret_cast<char *>(function), map);
}
int zk_set_key(const char *keyseq, zk_command_func_t function, zk_keymap map) {
  return zk_bind_keyseq_in_map(keyseq, function, map);
}
int zk_bind_keyseq(const char *keyseq, zk_command_func_t function) {
  return zk_bind_keyseq_in_map(keyseq, function, _zk_keymap);
}

// The macro text is decoded with the same notation as key sequences, so "\C-a" in a macro replays
// the control byte. The buffer comes from malloc to match the std::free used on slots, and it is
// not freed here on failure because zk_generic_bind has already done that.
int zk_macro_bind(const char *keyseq, const char *macro, zk_keymap map) {
  if (!macro) return -1;
  char *keys = static_cast<char *>(std::malloc(2 * std::strlen(macro) + 1));
  int len = 0;
  zk_translate_keyseq(macro, keys, &len);
  if (zk_generic_bind(ISMACR, keyseq, keys, map) != 0) return -1;
  return 0;
}

// Key-sequence notation of one raw key, for binding through the path.
static std::string raw_key_seq(int key) {
  std::string s;
  if (key == '\\') return "\\\\";
  if (key == 0) return "\\0";
  s.push_back(static_cast<char>(key));
  return s;
}

// Binds a single key code, writing the slot directly when no submap is involved and going through
// zk_bind_keyseq_in_map otherwise. Returns 0 on success, while an out-of-range key or a null map
// hands the key code back. A null function unbinds.
int zk_bind_key_in_map(int key, zk_command_func_t function, zk_keymap map) {
  _zk_init_default_keymaps();
  if (key < 0 || key > 255 || !map) return key;
  if (ZK_META_CHAR(key) && _zk_convert_meta_chars_to_ascii) {
    // With convert-meta on, a meta key belongs in the ESC submap. If ESC is not a prefix yet, the
    // text form "\e" plus the key is bound instead, so that zk_generic_bind creates the submap and
    // saves ESC's old command.
    if (map[ESC].type == ISKMAP) {
      zk_keymap escmap = map[ESC].keymap;
      int k = ZK_UNMETA(key);
      if (escmap[k].type == ISMACR) std::free(escmap[k].macro);
      if (escmap[k].type == ISKMAP) {
        std::string seq = "\\e" + raw_key_seq(k);
        return zk_bind_keyseq_in_map(seq.c_str(), function, map);
      }
      escmap[k].type = ISFUNC;
      escmap[k].function = function;
      zk_binding_keymap = escmap;
      return 0;
    }
    std::string seq = "\\e" + raw_key_seq(ZK_UNMETA(key));
    return zk_bind_keyseq_in_map(seq.c_str(), function, map);
  }
  // A prefix key must not be overwritten in place, as its submap would be lost. Such keys take the
  // sequence route below, which stores the function as the shadowed binding.
  if (map[key].type != ISKMAP) {
    if (map[key].type == ISMACR) std::free(map[key].macro);
    map[key].type = ISFUNC;
    map[key].function = function;
    zk_binding_keymap = map;
    return 0;
  }
  std::string seq = raw_key_seq(key);
  return zk_bind_keyseq_in_map(seq.c_str(), function, map);
}

int zk_bind_key(int key, zk_command_func_t function) { return zk_bind_key_in_map(key, function, _zk_keymap); }
int zk_unbind_key(int key) { return zk_bind_key(key, nullptr); }
int zk_unbind_key_in_map(int key, zk_keymap map) { return zk_bind_key_in_map(key, nullptr, map); }

// Registers a command and optionally binds it in the current keymap; -1 means no key. The name is
// added even when the binding fails, and the result is 0 either way.
int zk_add_defun(const char *name, zk_command_func_t function, int key) {
  if (key != -1) zk_bind_key(key, function);
  zk_add_funmap_entry(name, function);
  return 0;
}

// Returns 0 when it went on to bind and 1 when the sequence was already taken. A sequence that
// leads to a submap or a macro counts as taken.
int zk_bind_keyseq_if_unbound_in_map(const char *keyseq, zk_command_func_t function, zk_keymap map) {
  if (!keyseq) return 0;
  if (!map) map = _zk_keymap;
  int type = ISFUNC;
  zk_command_func_t f = zk_function_of_keyseq(keyseq, map, &type);
  // Besides an empty slot, two commands count as free: the lowercase marker and
  // zk_vi_movement_mode. The second lets ESC in the vi insertion map be claimed by a new binding.
  if (type == ISFUNC && (!f || f == zk_do_lowercase_version || f == zk_vi_movement_mode))
    return zk_bind_keyseq_in_map(keyseq, function, map);
  return 1;
}

int zk_bind_keyseq_if_unbound(const char *keyseq, zk_command_func_t function) {
  return zk_bind_keyseq_if_unbound_in_map(keyseq, function, _zk_keymap);
}

int zk_bind_key_if_unbound_in_map(int key, zk_command_func_t function, zk_keymap map) {
  std::string seq = key_notation(key & 0xff, false);
  return zk_bind_keyseq_if_unbound_in_map(seq.c_str(), function, map);
}

int zk_bind_key_if_unbound(int key, zk_command_func_t function) {
  return zk_bind_key_if_unbound_in_map(key, function, _zk_keymap);
}

// Clears the function throughout the tree, shadow slots included, and returns 1 if anything was
// cleared. Shared submaps are changed for all maps that lead to them: run on the standard map,
// this also edits the meta and ctlx maps. The test against map keeps a map that contains itself
// from recursing forever.
int zk_unbind_function_in_map(zk_command_func_t function, zk_keymap map) {
  int rval = 0;
  if (!map) return 0;
  _zk_init_default_keymaps();
  for (int i = 0; i < KEYMAP_SIZE; i++) {
    if (map[i].type == ISFUNC && map[i].function == function) {
      map[i].function = nullptr;
      rval = 1;
    } else if (map[i].type == ISKMAP && map[i].keymap && map[i].keymap != map) {
      if (zk_unbind_function_in_map(function, map[i].keymap)) rval = 1;
    }
  }
  return rval;
}

int zk_unbind_command_in_map(const char *command, zk_keymap map) {
  zk_command_func_t f = zk_named_function(command);
  if (!f) return 0;
  return zk_unbind_function_in_map(f, map);
}

// Looks up raw bytes. How to read the result depends on *type: for ISKMAP it is a keymap pointer
// in disguise and for ISMACR it is macro text, so callers must check the type before calling it.
// An empty sequence gives nullptr with ISFUNC.
zk_command_func_t zk_function_of_keyseq_len(const char *keyseq, std::size_t len, zk_keymap map, int *type) {
  _zk_init_default_keymaps();
  if (!map) map = _zk_keymap;
  for (std::size_t i = 0; keyseq && i < len; i++) {
    int ic = static_cast<unsigned char>(keyseq[i]);
    // Raw input may still contain meta bytes, so one is split here as zk_translate_keyseq would
    // do: descend through ESC, then look up the plain key. If ESC is not a prefix, the search ends
    // with ESC's own binding.
    if (ZK_META_CHAR(ic) && _zk_convert_meta_chars_to_ascii) {
      if (map[ESC].type == ISKMAP) {
        map = map[ESC].keymap;
        ic = ZK_UNMETA(ic);
      } else {
        if (type) *type = map[ESC].type;
        return map[ESC].function;
      }
    }
    if (map[ic].type == ISKMAP) {
      if (i + 1 == len) {
        if (type) *type = ISKMAP;
        return reinterpret_cast<zk_command_func_t>(map[ic].keymap);
      }
      map = map[ic].keymap;
    } else {
      // Keys are left over but this one leads nowhere, so the whole sequence is unbound, even
      // though its first part has a binding of its own.
      if (i + 1 < len) {
        if (type) *type = ISFUNC;
        return nullptr;
      }
      if (type) *type = map[ic].type;
      return map[ic].function;
    }
  }
  if (type) *type = ISFUNC;
  return nullptr;
}

zk_command_func_t zk_function_of_keyseq(const char *keyseq, zk_keymap map, int *type) {
  if (!keyseq) return nullptr;
  std::vector<char> keys(2 * std::strlen(keyseq) + 1);
  int len = 0;
  zk_translate_keyseq(keyseq, keys.data(), &len);
  return zk_function_of_keyseq_len(keys.data(), len, map, type);
}

// Collects the notation of each sequence that reaches the function, visiting keys in numeric
// order. The loop stops before ANYOTHERKEY, so shadowed bindings are not listed, and the depth
// limit ends the walk if keymaps form a loop.
static void invoking_keyseqs(zk_command_func_t function, zk_keymap map, const std::string &prefix,
                             std::vector<std::string> &out, int depth) {
  if (depth > 16) return;
  for (int key = 0; key < ANYOTHERKEY; key++) {
    switch (map[key].type) {
      case ISMACR:
      case ISFUNC:
        if (map[key].function == function && function) out.push_back(prefix + key_notation(key, false));
        break;
      case ISKMAP: {
        if (!map[key].keymap) break;
        std::string p;
        if (key == ESC)
          p = _zk_convert_meta_chars_to_ascii && map[ESC].keymap ? "\\M-" : "\\e";
        else
          p = key_notation(key, false);
        std::vector<std::string> sub;
        invoking_keyseqs(function, map[key].keymap, "", sub, depth + 1);
        for (auto &s : sub) {
          // "\M-\M-x" would be read back as a single meta modifier. When the inner sequence
          // already starts with "\M-", the outer ESC is therefore spelled "\e", giving "\e\M-x",
          // which decodes to ESC ESC x.
          if (p == "\\M-" && s.rfind("\\M-", 0) == 0)
            out.push_back(prefix + "\\e" + s);
          else
            out.push_back(prefix + p + s);
        }
        break;
      }
    }
  }
}

// Returns nullptr when nothing invokes the function. Otherwise the caller owns both the array,
// which ends with nullptr, and each string in it, and releases them with std::free.
char **zk_invoking_keyseqs_in_map(zk_command_func_t function, zk_keymap map) {
  std::vector<std::string> out;
  _zk_init_default_keymaps();
  if (!map) map = _zk_keymap;
  invoking_keyseqs(function, map, "", out, 0);
  if (out.empty()) return nullptr;
  char **result = static_cast<char **>(std::malloc((out.size() + 1) * sizeof(char *)));
  for (std::size_t i = 0; i < out.size(); i++) result[i] = _zk_savestring(out[i].c_str());
  result[out.size()] = nullptr;
  return result;
}

char **zk_invoking_keyseqs(zk_command_func_t function) { return zk_invoking_keyseqs_in_map(function, _zk_keymap); }

// Finds where the real command starts after a typed numeric argument. For the raw keys ESC 5 C-k
// in the standard map, ESC is a prefix, '5' is zk_digit_argument and sets j to 2, and C-k ends the
// search, so the result is 2. The answer is -1 when there was no argument or when the keys run out
// before a command is reached.
int zk_trim_arg_from_keyseq(const char *keyseq, std::size_t len, zk_keymap map) {
  _zk_init_default_keymaps();
  if (!map) map = _zk_keymap;
  zk_keymap map0 = map;
  bool parsing_digits = false;
  int j = -1;
  for (std::size_t i = 0; i < len; i++) {
    int ic = static_cast<unsigned char>(keyseq[i]);
    if (parsing_digits) {
      if (_zk_digit_p(ic)) {
        j = static_cast<int>(i) + 1;
        continue;
      }
      parsing_digits = false;
    }
    if (map[ic].type == ISKMAP) {
      if (i + 1 == len) return -1;
      map = map[ic].keymap;
      continue;
    }
    if (map[ic].type == ISFUNC) {
      zk_command_func_t f = map[ic].function;
      if (f != zk_digit_argument && f != zk_universal_argument && f != zk_vi_arg_digit) return j;
      if (i + 1 == len) return -1;
      parsing_digits = true;
      // Steps over a minus sign that follows the universal argument, so that j lands after it.
      // Reading keyseq[i + 1] is within bounds because the case where this was the last key has
      // already returned.
      if (f == zk_universal_argument && keyseq[i + 1] == '-') {
        i++;
        parsing_digits = true;
      }
      if (f == zk_digit_argument && ic == '-') parsing_digits = true;
      // An argument is followed by a fresh command, so the lookup returns to the starting map.
      // Without this the next key would be looked up in the ESC submap where the digit was found.
      map = map0;
      j = static_cast<int>(i) + 1;
      continue;
    }
    return j;
  }
  return -1;
}

// ---------------------------------------------------------------- variables

namespace {

// Flags variables whose new value has to be carried over to other state. zk_variable_bind calls
// hack_special_boolean_var for these after storing the value.
enum : int { V_SPECIAL = 1 };

struct boolean_var_entry {
  const char *name;
  int *value;
  int flags;
};

// Lookup is a linear, case-blind search and the dumper prints in this order. Two names may share
// one variable: input-meta and meta-flag both point to _zk_meta_flag, so setting either changes
// both.
const boolean_var_entry boolean_varlist[] = {
    {"bind-tty-special-chars", &_zk_bind_stty_chars, 0},
    {"blink-matching-paren", &_zk_blink_matching_paren, V_SPECIAL},
    {"byte-oriented", &zk_byte_oriented, 0},
    {"colored-completion-prefix", &_zk_colored_completion_prefix, 0},
    {"colored-stats", &_zk_colored_stats, 0},
    {"completion-ignore-case", &_zk_completion_case_fold, 0},
    {"completion-map-case", &_zk_completion_case_map, 0},
    {"convert-meta", &_zk_convert_meta_chars_to_ascii, 0},
    {"disable-completion", &_zk_disable_completion, 0},
    {"echo-control-characters", &_zk_echo_control_chars, 0},
    {"enable-active-region", &_zk_enable_active_region, 0},
    {"enable-bracketed-paste", &_zk_enable_bracketed_paste, V_SPECIAL},
    {"enable-keypad", &_zk_enable_keypad, 0},
    {"enable-meta-key", &_zk_enable_meta, 0},
    {"expand-tilde", &_zk_complete_with_tilde_expansion, 0},
    {"history-preserve-point", &_zk_history_preserve_point, 0},
    {"horizontal-scroll-mode", &_zk_horizontal_scroll_mode, 0},
    {"input-meta", &_zk_meta_flag, 0},
    {"mark-directories", &_zk_complete_mark_directories, 0},
    {"mark-modified-lines", &_zk_mark_modified_lines, 0},
    {"mark-symlinked-directories", &_zk_complete_mark_symlink_dirs, 0},
    {"match-hidden-files", &_zk_match_hidden_files, 0},
    {"menu-complete-display-prefix", &_zk_menu_complete_prefix_first, 0},
    {"meta-flag", &_zk_meta_flag, 0},
    {"output-meta", &_zk_output_meta_chars, 0},
    {"page-completions", &_zk_page_completions, 0},
    {"prefer-visible-bell", &_zk_prefer_visible_bell, V_SPECIAL},
    {"print-completions-horizontally", &_zk_print_completions_horizontally, 0},
    {"revert-all-at-newline", &_zk_revert_all_at_newline, 0},
    {"show-all-if-ambiguous", &_zk_complete_show_all, 0},
    {"show-all-if-unmodified", &_zk_complete_show_unmodified, 0},
    {"show-mode-in-prompt", &_zk_show_mode_in_prompt, V_SPECIAL},
    {"skip-completed-text", &_zk_skip_completed_text, 0},
    {"visible-stats", &_zk_visible_stats, 0},
};
static_assert(sizeof boolean_varlist / sizeof boolean_varlist[0] == 34, "34 boolean variables");

int find_boolean_var(const char *name) {
  for (std::size_t i = 0; i < sizeof boolean_varlist / sizeof boolean_varlist[0]; i++)
    if (strcasecmp(name, boolean_varlist[i].name) == 0) return static_cast<int>(i);
  return -1;
}

// Runs after the variable has been stored, so it reads the new value from the global. A new
// V_SPECIAL entry needs a branch here as well, or the flag has no effect.
void hack_special_boolean_var(int i) {
  const char *name = boolean_varlist[i].name;
  if (strcasecmp(name, "blink-matching-paren") == 0) {
    _zk_enable_paren_matching(_zk_blink_matching_paren);
  } else if (strcasecmp(name, "prefer-visible-bell") == 0) {
    _zk_bell_preference = _zk_prefer_visible_bell ? VISIBLE_BELL : AUDIBLE_BELL;
  } else if (strcasecmp(name, "show-mode-in-prompt") == 0) {
    _zk_reset_prompt();
  } else if (strcasecmp(name, "enable-bracketed-paste") == 0) {
    // Setting enable-bracketed-paste overwrites enable-active-region with the same value. To have
    // the two differ, set enable-active-region afterwards.
    _zk_enable_active_region = _zk_enable_bracketed_paste;
  }
}

// A missing or empty value means on, so `set NAME` alone switches a variable on. Apart from that
// only "on", in either case, and exactly "1" count as true; "yes" or "10" turn it off.
int bool_to_int(const char *value) {
  return !value || !*value || strcasecmp(value, "on") == 0 || (value[0] == '1' && value[1] == '\0');
}

// Reads leading decimal digits and ignores what follows, so "12abc" gives 12. Text without a
// number and values too large for long store 0 and return 0. The setters below ignore the result,
// so in them such text acts as the number 0. Values that fit long but not int are clamped.
int parse_int_value(const char *value, int *out) {
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(value, &end, 10);
  if (errno || end == value) {
    *out = 0;
    return 0;
  }
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *out = static_cast<int>(v);
  return 1;
}

int sv_bell_style(const char *value) {
  if (!value || !*value || strcasecmp(value, "audible") == 0 || strcasecmp(value, "on") == 0)
    _zk_bell_preference = AUDIBLE_BELL;
  else if (strcasecmp(value, "none") == 0 || strcasecmp(value, "off") == 0)
    _zk_bell_preference = NO_BELL;
  else if (strcasecmp(value, "visible") == 0)
    _zk_bell_preference = VISIBLE_BELL;
  else
    return 1;
  return 0;
}

int sv_combegin(const char *value) {
  if (value && *value) {
    _zk_comment_begin = value;
    return 0;
  }
  return 1;
}

int sv_dispwidth(const char *value) {
  int n = -1;
  if (value && *value) parse_int_value(value, &n);
  _zk_completion_display_width = n;
  return 0;
}

// An empty value restores the default of 100, and a negative number becomes 0.
int sv_compquery(const char *value) {
  int n = 100;
  if (value && *value) {
    parse_int_value(value, &n);
    if (n < 0) n = 0;
  }
  _zk_completion_query_items = n;
  return 0;
}

int sv_prefixlen(const char *value) {
  int n = 0;
  if (value && *value) {
    parse_int_value(value, &n);
    if (n < 0) n = 0;
  }
  _zk_completion_prefix_display_length = n;
  return 0;
}

// Only the start of the value is compared, so any text beginning with "vi" or "plome" is accepted.
// Vi mode starts in the insertion map. The mode and the current keymap change together, which
// undoes an earlier `set keymap`.
int sv_editmode(const char *value) {
  if (value && strncasecmp(value, "vi", 2) == 0) {
    zk_editing_mode = 0;
    _zk_keymap = vi_insertion_keymap;
    return 0;
  }
  if (value && strncasecmp(value, "plome", 5) == 0) {
    zk_editing_mode = 1;
    _zk_keymap = plome_standard_keymap;
    return 0;
  }
  return 1;
}

// An empty value sets a limit of 500 entries, and a negative number removes the limit altogether
// instead of being raised to 0 as in the other numeric setters.
int sv_histsize(const char *value) {
  int n = 500;
  if (value && *value) {
    parse_int_value(value, &n);
    if (n < 0) {
      unstifle_history();
      return 0;
    }
  }
  stifle_history(n);
  return 0;
}

// Accepts a quoted string, or a bare word that ends at the first blank. Inside quotes a backslash
// is kept together with the next character, so an escaped quote does not end the text and the
// escapes reach zk_translate_keyseq intact. "\C-[\C-j" becomes the bytes 27 and 10.
int sv_isrchterm(const char *value) {
  if (!value || !*value) return 1;
  std::string v = value;
  std::string word;
  if (!v.empty() && (v[0] == '"' || v[0] == '\'')) {
    char q = v[0];
    std::size_t i = 1;
    for (; i < v.size() && v[i] != q; i++) {
      if (v[i] == '\\' && i + 1 < v.size()) word.push_back(v[i++]);
      word.push_back(v[i]);
    }
  } else {
    std::size_t i = 0;
    while (i < v.size() && v[i] != ' ' && v[i] != '\t') word.push_back(v[i++]);
  }
  std::vector<char> keys(2 * word.size() + 1);
  int len = 0;
  zk_translate_keyseq(word.c_str(), keys.data(), &len);
  // Assigned with an explicit length so that a NUL among the terminators is kept.
  _zk_isearch_terminators.assign(keys.data(), len);
  return 0;
}

int sv_keymap(const char *value) {
  zk_keymap map = zk_get_keymap_by_name(value);
  if (!map) return 1;
  zk_set_keymap(map);
  return 0;
}

// An empty or negative value gives 0, not the initial 500.
int sv_seqtimeout(const char *value) {
  int n = 0;
  if (value && *value) {
    parse_int_value(value, &n);
    if (n < 0) n = 0;
  }
  _zk_keyseq_timeout = n;
  return 0;
}

// Replaces one of the mode strings with the decoded form of value. A null value drops back to the
// built-in default. The prompt is rebuilt only when the mode is being shown in it.
int set_mode_string(char **which, const char *value) {
  std::free(*which);
  *which = nullptr;
  if (!value) return 0;
  std::vector<char> keys(2 * std::strlen(value) + 1);
  int len = 0;
  zk_translate_keyseq(value, keys.data(), &len);
  *which = static_cast<char *>(std::malloc(len + 1));
  // Copies len + 1 bytes, taking in the terminator that zk_translate_keyseq writes after the last
  // key.
  std::memcpy(*which, keys.data(), len + 1);
  if (_zk_show_mode_in_prompt) _zk_reset_prompt();
  return 0;
}

int sv_emacs_modestr(const char *v) { return set_mode_string(&_zk_plome_mode_str, v); }
int sv_viins_modestr(const char *v) { return set_mode_string(&_zk_vi_ins_mode_str, v); }
int sv_vicmd_modestr(const char *v) { return set_mode_string(&_zk_vi_cmd_mode_str, v); }
int sv_region_start(const char *v) { return _zk_reset_region_color(0, v); }
int sv_region_end(const char *v) { return _zk_reset_region_color(1, v); }

// A setter returns 0 when it accepts the value and nonzero when it rejects it. zk_variable_bind
// turns a rejection into an error message and passes the result on.
struct string_var_entry {
  const char *name;
  int type;  // 1 text, 2 integer
  int (*set_func)(const char *);
};

// A variable added here also needs a branch in zk_variable_value. Names without one, such as the
// two active-region colors, read as nullptr and are left out by the dumper.
const string_var_entry string_varlist[] = {
    {"active-region-end-color", 1, sv_region_end},
    {"active-region-start-color", 1, sv_region_start},
    {"bell-style", 1, sv_bell_style},
    {"comment-begin", 1, sv_combegin},
    {"completion-display-width", 2, sv_dispwidth},
    {"completion-prefix-display-length", 2, sv_prefixlen},
    {"completion-query-items", 2, sv_compquery},
    {"editing-mode", 1, sv_editmode},
    {"plome-mode-string", 1, sv_emacs_modestr},
    {"history-size", 2, sv_histsize},
    {"isearch-terminators", 1, sv_isrchterm},
    {"keymap", 1, sv_keymap},
    {"keyseq-timeout", 2, sv_seqtimeout},
    {"vi-cmd-mode-string", 1, sv_vicmd_modestr},
    {"vi-ins-mode-string", 1, sv_viins_modestr},
};
static_assert(sizeof string_varlist / sizeof string_varlist[0] == 15, "15 string variables");

int find_string_var(const char *name) {
  for (std::size_t i = 0; i < sizeof string_varlist / sizeof string_varlist[0]; i++)
    if (strcasecmp(name, string_varlist[i].name) == 0) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------- init-file state

std::string current_init_file;
int current_init_lineno = 0;
int current_init_include_level = 0;
std::string last_zelkor_init_file;
bool currently_reading_init_file = false;
// Nonzero while lines are being skipped because of a false $if. It holds the state for the current
// level only; the states of the enclosing levels wait on if_stack.
unsigned char _zk_parsing_conditionalized_out = 0;
// One entry per open $if, holding the skip state that was in force before it. $endif restores that
// entry.
std::vector<unsigned char> if_stack;

// The attribute makes the compiler check the arguments against the format string, as it does for
// printf.
void _zk_init_file_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void _zk_init_file_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("zelkor: ", stderr);
  // File and line are given only while a file is being read. The same parser also serves single
  // lines handed to zk_parse_and_bind, and those have no position to report.
  if (currently_reading_init_file)
    std::fprintf(stderr, "%s: line %d: ", current_init_file.c_str(), current_init_lineno);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  va_end(args);
}

bool whitespace(int c) { return c == ' ' || c == '\t'; }

constexpr int MAX_INCLUDE_DEPTH = 32;

}  // namespace

// Sets a variable from text. Boolean names are tried first and accept any value. An unknown name
// is reported but still returns 0; only a value refused by its setter gives a nonzero result.
int zk_variable_bind(const char *name, const char *value) {
  if (!name) return 0;
  int i = find_boolean_var(name);
  if (i >= 0) {
    *boolean_varlist[i].value = bool_to_int(value);
    if (boolean_varlist[i].flags & V_SPECIAL) hack_special_boolean_var(i);
    return 0;
  }
  i = find_string_var(name);
  if (i < 0) {
    _zk_init_file_error("%s: unknown variable name", name);
    return 0;
  }
  if (!string_varlist[i].set_func) return 0;
  int r = string_varlist[i].set_func(value);
  if (r != 0) _zk_init_file_error("%s: could not set value to `%s'", name, value ? value : "");
  return r;
}

// Gives the value in the form used by the dumpers and by $if tests. Numbers and the terminators
// are built in one static buffer, so the next call may overwrite an earlier result. nullptr means
// unknown or not reportable.
const char *zk_variable_value(const char *name) {
  static std::string buf;
  if (!name) return nullptr;
  int i = find_boolean_var(name);
  if (i >= 0) return *boolean_varlist[i].value ? "on" : "off";
  i = find_string_var(name);
  if (i < 0) return nullptr;
  std::string n = string_varlist[i].name;
  if (n == "bell-style") {
    switch (_zk_bell_preference) {
      case NO_BELL: return "none";
      case VISIBLE_BELL: return "visible";
      default: return "audible";
    }
  }
  if (n == "comment-begin") return _zk_comment_begin.empty() ? "#" : _zk_comment_begin.c_str();
  if (n == "completion-display-width") return (buf = std::to_string(_zk_completion_display_width)).c_str();
  if (n == "completion-prefix-display-length")
    return (buf = std::to_string(_zk_completion_prefix_display_length)).c_str();
  if (n == "completion-query-items") return (buf = std::to_string(_zk_completion_query_items)).c_str();
  if (n == "editing-mode") return zk_editing_mode == 1 ? "plome" : zk_editing_mode == 0 ? "vi" : "none";
  if (n == "history-size") return (buf = std::to_string(history_is_stifled() ? history_max_entries : 0)).c_str();
  if (n == "isearch-terminators") {
    buf.clear();
    // With no terminators set, the defaults ESC and newline are shown, which come out as "\e\C-j".
    // The text is cut at 31 characters.
    std::string t = _zk_isearch_terminators.empty() ? std::string("\033\n") : _zk_isearch_terminators;
    for (unsigned char c : t) buf += key_notation(c, false);
    if (buf.size() > 31) buf.resize(31);
    return buf.c_str();
  }
  if (n == "keymap") {
    const char *k = zk_get_keymap_name(_zk_keymap);
    return k ? k : zk_get_keymap_name_from_edit_mode();
  }
  if (n == "keyseq-timeout") return (buf = std::to_string(_zk_keyseq_timeout)).c_str();
  if (n == "plome-mode-string") return _zk_plome_mode_str ? _zk_plome_mode_str : "@";
  if (n == "vi-cmd-mode-string") return _zk_vi_cmd_mode_str ? _zk_vi_cmd_mode_str : "(cmd)";
  if (n == "vi-ins-mode-string") return _zk_vi_ins_mode_str ? _zk_vi_ins_mode_str : "(ins)";
  return nullptr;
}

// ---------------------------------------------------------------- init-file directives

namespace {

const char *end_of_line_text(const char *s) { return (s && *s) ? s : "end-of-line"; }

// Skips a trailing comment; returns false when anything else is left.
bool only_comment_left(const char *s) {
  while (whitespace(*s)) s++;
  return *s == '\0' || *s == '#';
}

// Evaluates one $if test and returns 1 for a malformed one. The old skip state is pushed before
// anything else, even inside a skipped block, so that each $endif has an entry to pop. Nested
// tests in skipped text are not evaluated, and so cannot raise errors.
int parser_if(char *args) {
  if_stack.push_back(_zk_parsing_conditionalized_out);
  if (_zk_parsing_conditionalized_out) return 0;
  int i = 0;
  while (args[i] && !whitespace(args[i])) i++;
  std::string word(args, i);
  // Skipping is assumed until a test succeeds. A malformed or unrecognized condition therefore
  // leaves its block skipped.
  _zk_parsing_conditionalized_out = 1;
  if (strncasecmp(word.c_str(), "term=", 5) == 0 && zk_terminal_name) {
    std::string tname = zk_terminal_name;
    // The terminal may be named in full or by the part before the first dash, so both
    // term=xterm-256color and term=xterm match "xterm-256color".
    std::string pre = tname.substr(0, tname.find('-'));
    const char *t = word.c_str() + 5;
    _zk_parsing_conditionalized_out = !(strcasecmp(t, tname.c_str()) == 0 || strcasecmp(t, pre.c_str()) == 0);
    return 0;
  }
  if (strncasecmp(word.c_str(), "mode=", 5) == 0) {
    const char *m = word.c_str() + 5;
    int mode = strcasecmp(m, "plome") == 0 ? 1 : strcasecmp(m, "vi") == 0 ? 0 : -1;
    _zk_parsing_conditionalized_out = !(mode >= 0 && mode == zk_editing_mode);
    return 0;
  }
  // Works on args instead of word, since blanks may separate the operator and the number from
  // "version".
  if (strncasecmp(args, "version", 7) == 0) {
    const char *p = args + 7;
    while (whitespace(*p)) p++;
    const char *op = p;
    int oplen = 0;
    while (op[oplen] == '=' || op[oplen] == '!' || op[oplen] == '<' || op[oplen] == '>') oplen++;
    std::string ops(op, oplen);
    int opcode = -1;  // 0 ==, 1 !=, 2 <, 3 <=, 4 >, 5 >=
    if (ops == "=" || ops == "==") opcode = 0;
    else if (ops == "!=") opcode = 1;
    else if (ops == "<") opcode = 2;
    else if (ops == "<=") opcode = 3;
    else if (ops == ">") opcode = 4;
    else if (ops == ">=") opcode = 5;
    if (opcode < 0) {
      _zk_init_file_error("comparison operator expected, found `%s'", end_of_line_text(op));
      return 1;
    }
    p = op + oplen;
    while (whitespace(*p)) p++;
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
      _zk_init_file_error("numeric argument expected, found `%s'", end_of_line_text(p));
      return 1;
    }
    int major = 0, minor = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) major = major * 10 + (*p++ - '0');
    if (*p == '.') {
      p++;
      while (std::isdigit(static_cast<unsigned char>(*p))) minor = minor * 10 + (*p++ - '0');
    }
    if (!only_comment_left(p)) {
      while (whitespace(*p)) p++;
      _zk_init_file_error("trailing garbage on line: `%s'", p);
      return 1;
    }
    // Versions are compared as 10 * major + minor: "8.1" becomes 81, and "7" without a minor part
    // becomes 70. With `version >= 8.1` the test is 82 >= 81, so the block is read.
    int version = 10 * major + minor, mine = 82;
    bool r = false;
    switch (opcode) {
      case 0: r = mine == version; break;
      case 1: r = mine != version; break;
      case 2: r = mine < version; break;
      case 3: r = mine <= version; break;
      case 4: r = mine > version; break;
      case 5: r = mine >= version; break;
    }
    _zk_parsing_conditionalized_out = !r;
    return 0;
  }
  if (zk_zelkor_name && strcasecmp(word.c_str(), zk_zelkor_name) == 0) {
    _zk_parsing_conditionalized_out = 0;
    return 0;
  }
  // A variable test: NAME op VALUE, with blanks allowed around op.
  std::size_t n = 0;
  while (args[n] && !whitespace(args[n]) && args[n] != '=' && args[n] != '!') n++;
  std::string vname(args, n);
  if (find_boolean_var(vname.c_str()) >= 0 || find_string_var(vname.c_str()) >= 0) {
    const char *p = args + n;
    while (whitespace(*p)) p++;
    bool equal;
    if (std::strncmp(p, "==", 2) == 0) {
      equal = true;
      p += 2;
    } else if (std::strncmp(p, "!=", 2) == 0) {
      equal = false;
      p += 2;
    } else if (*p == '=') {
      equal = true;
      p++;
    } else {
      _zk_init_file_error("equality comparison operator expected, found `%s'", end_of_line_text(p));
      return 1;
    }
    while (whitespace(*p)) p++;
    if (!*p) {
      _zk_init_file_error("argument expected, found `%s'", end_of_line_text(p));
      return 1;
    }
    const char *v = p;
    while (*p && !whitespace(*p)) p++;
    std::string value(v, p - v);
    if (!only_comment_left(p)) {
      while (whitespace(*p)) p++;
      _zk_init_file_error("trailing garbage on line: `%s'", p);
      return 1;
    }
    const char *cur = zk_variable_value(vname.c_str());
    // Compares text without regard to case, using the form zk_variable_value returns. A boolean
    // must therefore be tested against on or off, not 1 or 0. A variable that reports no value
    // counts as different from everything, so != succeeds for it.
    bool same = cur && strcasecmp(cur, value.c_str()) == 0;
    _zk_parsing_conditionalized_out = !(equal ? same : !same);
    return 0;
  }
  return 0;
}

int parser_else(char *) {
  if (if_stack.empty()) {
    _zk_init_file_error("$else found without matching $if");
    return 1;
  }
  // Flips the state only if no enclosing level is skipping. With a false outer $if the stack reads
  // 0, 1 inside a nested $if; the 1 shows that the outer block is off, so the nested $else must
  // not switch reading back on.
  for (unsigned char s : if_stack)
    if (s) return 0;
  _zk_parsing_conditionalized_out = !_zk_parsing_conditionalized_out;
  return 0;
}

int parser_endif(char *) {
  if (if_stack.empty()) {
    _zk_init_file_error("$endif without matching $if");
    return 1;
  }
  _zk_parsing_conditionalized_out = if_stack.back();
  if_stack.pop_back();
  return 0;
}

// Reads another init file in place. Reading overwrites the current file name, line number and
// level, so they are saved here and put back; otherwise later errors in the outer file would give
// the wrong position. A file that cannot be read makes this return 1 without a message.
int parser_include(char *args) {
  if (_zk_parsing_conditionalized_out) return 0;
  std::string name = args;
  std::size_t nl = name.find('\n');
  if (nl != std::string::npos) name.resize(nl);
  std::string old_file = current_init_file;
  int old_line = current_init_lineno;
  int old_level = current_init_include_level;
  // A file that includes itself, directly or not, stops here.
  if (old_level + 1 > MAX_INCLUDE_DEPTH) {
    _zk_init_file_error("%s: $include nested too deeply", name.c_str());
    return 1;
  }
  int r = _zk_read_init_file(name.c_str(), old_level + 1);
  current_init_file = old_file;
  current_init_lineno = old_line;
  current_init_include_level = old_level;
  return r != 0 ? 1 : 0;
}

// Receives the text after the '$', splits off the directive word and passes on the rest.
// Directives have to be handled even while lines are being skipped, since that is how $else and
// $endif are noticed.
int handle_parser_directive(char *statement) {
  int i = 0;
  while (statement[i] && !whitespace(statement[i])) i++;
  std::string directive(statement, i);
  while (whitespace(statement[i])) i++;
  char *args = statement + i;
  if (strcasecmp(directive.c_str(), "if") == 0) return parser_if(args);
  if (strcasecmp(directive.c_str(), "endif") == 0) return parser_endif(args);
  if (strcasecmp(directive.c_str(), "else") == 0) return parser_else(args);
  if (strcasecmp(directive.c_str(), "include") == 0) return parser_include(args);
  _zk_init_file_error("%s: unknown parser directive", directive.c_str());
  return 1;
}

struct key_name {
  const char *name;
  int value;
};
const key_name name_key_alist[] = {
    {"DEL", 0x7f},     {"ESC", '\033'}, {"Escape", '\033'}, {"LFD", '\n'},  {"Newline", '\n'}, {"RET", '\r'},
    {"Return", '\r'}, {"Rubout", 0x7f}, {"SPC", ' '},       {"Space", ' '}, {"Tab", 0x09},
};

// Makes key a prefix leading to plome-meta.  A key that already leads to
// plome-meta is left alone; one that leads to a keymap of its own keeps it
// and gets plome-meta as its shadowed binding.
void bind_prefix_meta(int key) {
  zk_keymap map = _zk_keymap;
  // With convert-meta on, a meta key lives in the ESC submap as the plain key, so the check for an
  // existing plome-meta prefix has to look there.
  if (ZK_META_CHAR(key) && _zk_convert_meta_chars_to_ascii && map[ESC].type == ISKMAP) {
    map = map[ESC].keymap;
    key = ZK_UNMETA(key);
  }
  keymap_entry &slot = map[key];
  if (slot.type == ISKMAP && slot.keymap == plome_meta_keymap) return;
  if (slot.type == ISKMAP || ZK_META_CHAR(key)) {
    std::string seq = key_notation(key, false);
    zk_generic_bind(ISKMAP, seq.c_str(), reinterpret_cast<char *>(plome_meta_keymap), map);
    return;
  }
  if (slot.type == ISMACR) std::free(slot.macro);
  slot.type = ISKMAP;
  slot.keymap = plome_meta_keymap;
  zk_binding_keymap = map;
}

// Names are matched without regard to case. Text that is not a known name stands for its first
// character, so "a" gives 'a' and "Tab" gives 9.
int glean_key_from_name(const char *name) {
  for (auto &k : name_key_alist)
    if (strcasecmp(name, k.name) == 0) return k.value;
  return static_cast<unsigned char>(*name);
}

}  // namespace

// Handles one init-file line: a directive, a variable setting or a binding in the current keymap.
// Blank lines and comments are accepted silently. Returns 1 for lines it rejects as malformed and
// 0 otherwise. The directive check comes before the skip check, so conditionals keep working
// inside skipped text.
int zk_parse_and_bind(char *string) {
  _zk_init_default_keymaps();
  if (!string) return 0;
  while (whitespace(*string)) string++;
  if (!*string || *string == '#') return 0;
  if (*string == '$') return handle_parser_directive(string + 1);
  if (_zk_parsing_conditionalized_out) return 0;

  int i = 0, close_quote = 0;
  int c;
  // The key part: a quoted key sequence or a key name.
  if (*string == '"') {
    int passc = 0;
    // Looks for the closing quote while stepping over escaped characters, so \" can be part of the
    // key sequence.
    for (i = 1; (c = string[i]); i++) {
      if (passc) {
        passc = 0;
        continue;
      }
      if (c == '\\') {
        passc = 1;
        continue;
      }
      if (c == '"') break;
    }
    if (!string[i]) {
      _zk_init_file_error("%s: no closing `\"' in key binding", string);
      return 1;
    }
    close_quote = i;
    i++;
  }
  for (; (c = string[i]) && c != ':' && c != ' ' && c != '\t'; i++) {
  }
  if (i == 0) {
    _zk_init_file_error("`%s': invalid key binding: missing key sequence", string);
    return 1;
  }
  // The form `key:=value` is parsed and checked, but it returns before any binding is made.
  bool equivalency = (c == ':' && string[i + 1] == '=');
  std::string keypart(string, i);

  // "set NAME VALUE"
  if (strcasecmp(keypart.c_str(), "set") == 0 && c != ':') {
    char *p = string + i;
    while (whitespace(*p)) p++;
    char *var = p;
    while (*p && !whitespace(*p)) p++;
    std::string vname(var, p - var);
    while (whitespace(*p)) p++;
    std::string value = p;
    // The kind of variable decides how the value is cut. Boolean values end at the first blank.
    // Text values may contain blanks: a quoted one runs to its closing quote, and a bare one only
    // loses its trailing blanks.
    if (find_boolean_var(vname.c_str()) >= 0) {
      std::size_t e = 0;
      while (e < value.size() && !whitespace(value[e])) e++;
      value.resize(e);
    } else if (find_string_var(vname.c_str()) >= 0) {
      if (!value.empty() && value[0] == '"') {
        std::string v;
        std::size_t k = 1;
        for (; k < value.size() && value[k] != '"'; k++) {
          // Keeps the backslash as well as the character after it, because setters such as the
          // mode strings decode the escapes themselves.
          if (value[k] == '\\' && k + 1 < value.size()) v.push_back(value[k++]);
          v.push_back(value[k]);
        }
        value = v;
      } else {
        while (!value.empty() && whitespace(value.back())) value.pop_back();
      }
    } else {
      _zk_init_file_error("%s: unknown variable name", vname.c_str());
      return 1;
    }
    return zk_variable_bind(vname.c_str(), value.c_str()) != 0 ? 1 : 0;
  }

  if (!c) {
    _zk_init_file_error("%s: no key sequence terminator", string);
    return 1;
  }
  i++;
  if (equivalency) i++;
  while (whitespace(string[i])) i++;
  char *funname = string + i;
  std::string command;
  bool is_macro = false;
  if (*funname == '\'' || *funname == '"') {
    char q = *funname;
    int k = 1, passc = 0;
    for (; funname[k]; k++) {
      if (passc) {
        passc = 0;
        continue;
      }
      if (funname[k] == '\\') {
        passc = 1;
        continue;
      }
      if (funname[k] == q) break;
    }
    if (!funname[k]) {
      _zk_init_file_error("`%s': missing closing quote for macro", funname);
      return 1;
    }
    // k is the index of the closing quote, so k - 1 characters lie between the quotes. Escapes are
    // left as they are for zk_macro_bind to decode.
    command.assign(funname + 1, k - 1);
    is_macro = true;
  } else {
    int k = 0;
    while (funname[k] && !whitespace(funname[k])) k++;
    command.assign(funname, k);
  }
  if (equivalency) return 0;

  if (keypart[0] == '"') {
    // Drops the quotes: for "ab" the closing quote is at index 3, which leaves two characters. If
    // the command name is unknown, zk_named_function gives nullptr and the sequence is unbound.
    std::string seq(string + 1, close_quote - 1);
    if (is_macro)
      zk_macro_bind(seq.c_str(), command.c_str(), _zk_keymap);
    else
      zk_bind_keyseq(seq.c_str(), zk_named_function(command.c_str()));
    return 0;
  }

  // A key name, maybe with modifiers.
  std::size_t dash = keypart.rfind('-');
  std::string kname = dash == std::string::npos ? keypart : keypart.substr(dash + 1);
  // The key name is whatever follows the last dash. When nothing follows it, as in "C--", the key
  // is the dash itself.
  int key = kname.empty() ? '-' : glean_key_from_name(kname.c_str());
  bool control = _zk_strindex(keypart.c_str(), "Control-") || _zk_strindex(keypart.c_str(), "C-") ||
                 _zk_strindex(keypart.c_str(), "CTRL-");
  bool meta = _zk_strindex(keypart.c_str(), "Meta") || _zk_strindex(keypart.c_str(), "M-");
  if (dash != std::string::npos && !control && !meta) {
    _zk_init_file_error("%s: unknown key modifier", keypart.c_str());
    return 1;
  }
  // Control is applied before meta, since the mask would strip the meta bit again. For
  // Control-Meta-h the key goes from 'h' to 8 and then to ZK_META(8).
  if (control) key = _zk_to_upper(key) & 0x1f;
  if (meta) key = ZK_META(key);
  if (is_macro) {
    // zk_macro_bind takes key notation, so the key code is written back as text, for example 1 as
    // "\C-a".
    std::string seq = key_notation(key, false);
    zk_macro_bind(seq.c_str(), command.c_str(), _zk_keymap);
  } else if (strcasecmp(command.c_str(), "prefix-meta") == 0) {
    bind_prefix_meta(key);
  } else {
    zk_bind_key(key, zk_named_function(command.c_str()));
  }
  return 0;
}

// ---------------------------------------------------------------- init file

int _zk_read_init_file(const char *filename, int include_level) {
  current_init_file = filename;
  current_init_include_level = include_level;
  std::string name = vesk_tilde_expand(filename, 0);
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  struct stat st;
  if (fstat(fd, &st) < 0) {
    int e = errno;
    close(fd);
    return e;
  }
  // Files above 1 GiB (1 << 30 bytes) are turned away before anything is loaded, because the full
  // text is kept in memory.
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > (1ULL << 30)) {
    close(fd);
    return EFBIG;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is simply tried again. Waiting signals are dealt with after
      // the descriptor has been closed.
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      return e;
    }
    if (n == 0) break;
    text.append(buf, n);
  }
  close(fd);
  zk_check_signals();
  // Only a top-level file that was read successfully is remembered, so a later re-read starts from
  // the main file and not from one it included.
  if (include_level == 0) last_zelkor_init_file = filename;
  bool was_reading = currently_reading_init_file;
  currently_reading_init_file = true;
  // An $if left open in a top-level file does not reach past its end.
  std::vector<unsigned char> saved_if_stack;
  unsigned char saved_skip = _zk_parsing_conditionalized_out;
  // Included files work directly on the includer's stack; only level 0 saves it and restores it at
  // the end, along with the skip flag.
  if (include_level == 0) saved_if_stack = if_stack;
  current_init_lineno = 1;
  std::size_t pos = 0;
  // pos may equal the text size: a file ending in a newline, or an empty one, gets one last pass
  // over an empty line and then leaves through the break.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    std::size_t k = 0;
    while (k < line.size() && whitespace(line[k])) k++;
    if (k < line.size() && line[k] != '#') {
      // The parser takes a writable, NUL-terminated char pointer, so each line is copied without
      // its leading blanks and given a terminator.
      std::vector<char> mutable_line(line.begin() + k, line.end());
      mutable_line.push_back('\0');
      zk_parse_and_bind(mutable_line.data());
    }
    if (nl == std::string::npos) break;
    pos = nl + 1;
    current_init_lineno++;
  }
  currently_reading_init_file = was_reading;
  if (include_level == 0) {
    if_stack = std::move(saved_if_stack);
    _zk_parsing_conditionalized_out = saved_skip;
  }
  return 0;
}

// Picks the file in this order: the argument, the file read last time, INPUTRC, then ~/.inputrc.
// /etc/inputrc is tried only if the one in the home directory cannot be read. Calling it with
// nullptr therefore works as a reload.
int zk_read_init_file(const char *filename) {
  _zk_init_default_keymaps();
  std::string name;
  if (filename && *filename) {
    name = filename;
  } else if (!last_zelkor_init_file.empty()) {
    name = last_zelkor_init_file;
  } else {
    const std::string *v = sh_get_env_value("INPUTRC");
    if (v && !v->empty()) name = *v;
  }
  if (name.empty()) {
    int r = _zk_read_init_file("~/.inputrc", 0);
    if (r != 0) r = _zk_read_init_file("/etc/inputrc", 0);
    return r;
  }
  return _zk_read_init_file(name.c_str(), 0);
}

void _zk_reenable_init_parsing() { _zk_parsing_conditionalized_out = 0; }

int zk_re_read_init_file(int, int) {
  int r = zk_read_init_file(nullptr);
  // The file may have ended with `set keymap` pointing at some other map. Going back to the map of
  // the editing mode keeps that from becoming the map used for typing.
  zk_set_keymap_from_edit_mode();
  return r;
}

// ---------------------------------------------------------------- dumpers

static FILE *dump_stream() { return zk_outstream ? zk_outstream : stdout; }

// Prints the commands in sorted order with their keys in the current keymap. The readable form is
// valid init-file text, with unbound commands written as comments so that it can be read back in.
void zk_function_dumper(int print_readably) {
  _zk_init_default_keymaps();
  FILE *out = dump_stream();
  std::fprintf(out, "\n");
  const char **names = zk_funmap_names();
  for (const char **p = names; *p; p++) {
    zk_command_func_t f = zk_named_function(*p);
    char **seqs = zk_invoking_keyseqs_in_map(f, _zk_keymap);
    if (print_readably) {
      if (!seqs) {
        std::fprintf(out, "# %s (not bound)\n", *p);
      } else {
        for (char **s = seqs; *s; s++) std::fprintf(out, "\"%s\": %s\n", *s, *p);
      }
    } else if (seqs) {
      std::fprintf(out, "%s can be found on ", *p);
      int j = 0;
      // At most five sequences are shown. With seven, the first four are followed by commas and
      // the fifth by a full stop and newline, and then a line of dots marks that there are more.
      for (; seqs[j] && j < 5; j++) std::fprintf(out, "\"%s\"%s", seqs[j], (seqs[j + 1] && j < 4) ? ", " : ".\n");
      if (seqs[j] && j == 5) std::fprintf(out, "...\n");
    } else {
      std::fprintf(out, "%s is not bound to any keys\n", *p);
    }
    if (seqs) {
      for (char **s = seqs; *s; s++) std::free(*s);
      std::free(seqs);
    }
  }
  delete[] names;
}

// Walks the submaps with the prefix text built up so far. Macros in ANYOTHERKEY slots are not
// printed, and the depth limit stops a loop of keymaps.
static void macro_dumper_internal(int print_readably, zk_keymap map, const std::string &prefix, int depth) {
  FILE *out = dump_stream();
  if (depth > 16) return;
  for (int key = 0; key < ANYOTHERKEY; key++) {
    switch (map[key].type) {
      case ISMACR: {
        char *keyname = _zk_get_keyname(key);
        char *value = _zk_untranslate_macro_value(map[key].macro, 0);
        if (print_readably)
          std::fprintf(out, "\"%s%s\": \"%s\"\n", prefix.c_str(), keyname, value);
        else
          std::fprintf(out, "%s%s outputs %s\n", prefix.c_str(), keyname, value);
        std::free(keyname);
        std::free(value);
        break;
      }
      case ISFUNC:
        break;
      case ISKMAP: {
        if (!map[key].keymap) break;
        std::string p = prefix;
        if (key == ESC) {
          p += "\\e";
        } else {
          char *keyname = _zk_get_keyname(key);
          p += keyname;
          std::free(keyname);
        }
        macro_dumper_internal(print_readably, map[key].keymap, p, depth + 1);
        break;
      }
    }
  }
}

void zk_macro_dumper(int print_readably) {
  _zk_init_default_keymaps();
  macro_dumper_internal(print_readably, _zk_keymap, "", 0);
}

void zk_variable_dumper(int print_readably) {
  FILE *out = dump_stream();
  for (auto &b : boolean_varlist) {
    if (print_readably)
      std::fprintf(out, "set %s %s\n", b.name, *b.value ? "on" : "off");
    else
      std::fprintf(out, "%s is set to `%s'\n", b.name, *b.value ? "on" : "off");
  }
  for (auto &s : string_varlist) {
    // The text may sit in zk_variable_value's static buffer, so it is printed before the next
    // variable is asked for.
    const char *v = zk_variable_value(s.name);
    if (!v) continue;
    if (print_readably)
      std::fprintf(out, "set %s %s\n", s.name, v);
    else
      std::fprintf(out, "%s is set to `%s'\n", s.name, v);
  }
}

// Shared body of the three bindable dump commands. zk_explicit_arg, not the count, selects the
// format: giving a numeric argument asks for the readable form. The line break moves output off
// the line being edited, and zk_on_new_line then tells the display code that the cursor is on a
// fresh line.
static int dump_command(void (*dumper)(int), int) {
  if (zk_dispatching) std::fprintf(dump_stream(), "\r\n");
  dumper(zk_explicit_arg);
  zk_on_new_line();
  return 0;
}

int zk_dump_functions(int count, int key) { return dump_command(zk_function_dumper, count + key * 0); }
int zk_dump_macros(int count, int key) { return dump_command(zk_macro_dumper, count + key * 0); }
int zk_dump_variables(int count, int key) { return dump_command(zk_variable_dumper, count + key * 0); }

// Serves as a marker in the default maps. What matters to the code here is its address, which
// zk_generic_bind and zk_bind_keyseq_if_unbound_in_map compare against to recognize slots that
// hold no real command.
int zk_do_lowercase_version(int, int) { return 99999; }
