// The parser's input: the current input source (vesk_input), the stack of
// saved sources for nested parses, the current input line handed out one byte
// at a time by shell_getc, pushed strings that lay alias text over the line,
// and the here-document line reader.  Prompts are in core/prompt.h.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct alias_entry;

enum stream_type : int { st_none = 0, st_stdin = 1, st_stream = 2, st_string = 3, st_bstream = 4 };

using sh_cget_func_t = int (*)();
using sh_cunget_func_t = int (*)(int);

union input_location {
  const char *string;   // st_string: the read position (not owned)
  FILE *file;           // st_stream
  int buffered_fd;      // st_bstream
};

struct input_source {
  int type = st_none;
  std::optional<std::string> name;  // for messages
  input_location location{};
  sh_cget_func_t getter = nullptr;
  sh_cunget_func_t ungetter = nullptr;
};

extern input_source vesk_input;

// The current input line.
extern std::string shell_input_line;     // bytes of the line (plus its end byte)
extern std::size_t shell_input_line_index;
extern std::size_t shell_input_line_len;
extern int shell_input_line_terminator;  // 0, or -1 when ended by end of input
extern std::vector<char> shell_input_line_property;
extern int line_number;                  // current line of the input
extern int current_command_line_count;
extern int eol_ungetc_lookahead;
extern int unquoted_backslash;
extern int EOF_Reached;                  // nonzero: the input ended

void initialize_vesk_input();
void init_yy_io(sh_cget_func_t get, sh_cunget_func_t unget, int type, const char *name, input_location loc);
// Interactive or terminal standard input (line editor when it exists).
void with_input_from_stdin();
void with_input_from_stream(FILE *stream, const char *name);
// string is not copied: it must outlive its reading.
void with_input_from_string(const char *string, const char *name);
// The input's name for messages ("stdin" when none).
const char *yy_input_name();
int yy_getc();
int yy_ungetc(int c);
int return_EOF();

// Saves the current source (and line number; resets it with reset_lineno).
void push_stream(int reset_lineno);
// Restores the last saved source; with none sets EOF_Reached.
void pop_stream();
// 1 when a saved source of that type exists.
int stream_on_stack(int type);

struct input_line_state {
  std::string line;
  std::size_t index = 0;
  std::size_t len = 0;
  std::vector<char> property;
  int terminator = 0;
};

enum pushed_string_flags : int { PSH_ALIAS = 0x1, PSH_DPAREN = 0x2, PSH_SOURCE = 0x4 };

// Text laid over the current line; the saved line comes back when it is
// used up.
struct pushed_string {
  int expand_alias = 0;              // restored into PST_ALEXPNEXT when popped
  alias_entry *expander = nullptr;   // the alias whose value this is
  input_line_state saved;
  int flags = 0;                     // pushed_string_flags
};
// Newest last; part of the parser state saved around nested parses.
extern std::vector<pushed_string> pushed_string_list;

// Lays text over the current line (alias values, re-read text).
void push_string(std::string text, int expand_next, alias_entry *ap);
void pop_string();
void free_string_list();
void free_pushed_string_input();
// 1 when the top pushed string is alias text.
int parser_expanding_alias();
void parser_save_alias();
void parser_restore_alias();
// Every pushed string naming ap forgets it (ap is being removed).
void clear_string_list_expander(alias_entry *ap);

// Next byte of the input, -1 at end.  With remove_quoted_newline a
// backslash-newline is joined away.
int shell_getc(int remove_quoted_newline);
void shell_ungetc(int c);
// Puts text back into the input before the unread rest.
void shell_ungets(std::string_view text);
void rewind_input_string();
void clear_shell_input_line();
// Unread rest of the current line.
std::string parser_remaining_input();
int parser_will_prompt();
void set_line_mbstate();

// Moves the line state into state and leaves the shell with no line.
void save_input_line_state(input_line_state &state);
void restore_input_line_state(input_line_state &state);

// One here-document line including its newline; nullopt at end of input
// when nothing was read.
std::optional<std::string> read_secondary_line(int remove_quoted_newline);

// The lexer met end of input.
void handle_eof_input_unit();
