// The command tree: words, word lists, redirections and the command nodes the
// grammar builds, the executor walks, the printer prints and the function
// table keeps copies of.  Constructors live in make_cmd.h, deep copies in
// copy_cmd.h, disposal in dispose_cmd.h.
//
// Ownership: every pointer field below owns what it points to; a tree is
// freed as a whole by dispose_command.  Texts are std::string.
#pragma once

#include <optional>
#include <string>

// ---------------------------------------------------------------- words

// Bits of word_desc::flags.  Shared by the lexer, the executor and expansion.
enum word_flags : int {
  W_HASDOLLAR = 0x1,        // the text contains '$'
  W_QUOTED = 0x2,           // the text contains ', " or `
  W_ASSIGNMENT = 0x4,       // name=value, name+=value, name[sub]=value
  W_SPLITSPACE = 0x8,       // $* joined with spaces because IFS is null
  W_NOSPLIT = 0x10,         // do not word-split
  W_NOGLOB = 0x20,          // do not expand pathnames
  W_NOSPLIT2 = 0x40,        // do not split the expansions of "$@"
  W_TILDEEXP = 0x80,        // tilde expansion after '=' and ':'
  W_DOLLARAT = 0x100,       // the word is the result of expanding $@
  W_ARRAYREF = 0x200,       // the word is an array reference
  W_NOCOMSUB = 0x400,       // no command substitution
  W_ASSIGNRHS = 0x800,      // the word is an assignment's value
  W_NOTILDE = 0x1000,       // no tilde expansion
  W_NOASSNTILDE = 0x2000,   // no assignment-style tilde expansion
  W_EXPANDRHS = 0x4000,     // the word of a ${...} operator
  W_COMPASSIGN = 0x8000,    // compound assignment value, name=( ... )
  W_ASSNBLTIN = 0x10000,    // command word of an assignment builtin
  W_ASSIGNARG = 0x20000,    // assignment argument of such a builtin
  W_HASQUOTEDNULL = 0x40000,  // the expanded text contains a quoted null
  W_NOPROCSUB = 0x100000,   // no process substitution
  W_SAWQUOTEDNULL = 0x200000, // a quoted null was seen
  W_ASSIGNASSOC = 0x400000, // assignment argument after an option with "A"
  W_ASSIGNARRAY = 0x800000, // assignment argument after an option with "a"
  W_ARRAYIND = 0x1000000,   // one element of an array, index recorded
  W_ASSNGLOBAL = 0x2000000, // global assignment (declare -g and the like)
  W_NOBRACE = 0x4000000,    // no brace expansion
  W_COMPLETE = 0x8000000,   // expanded for completion
  W_CHKLOCAL = 0x10000000,  // look for a local variable of that name first
  W_FORCELOCAL = 0x20000000 // make the variable local
};

struct word_desc {
  std::string word;
  int flags = 0;
};

struct word_list {
  word_list *next = nullptr;
  word_desc *word = nullptr;
};

// ---------------------------------------------------------------- redirections

enum redirection_instruction : int {
  r_output_direction = 0,    // >
  r_input_direction = 1,     // <
  r_inputa_direction = 2,    // & (no grammar rule makes it)
  r_appending_to = 3,        // >>
  r_reading_until = 4,       // <<
  r_reading_string = 5,      // <<<
  r_duplicating_input = 6,   // n<&m
  r_duplicating_output = 7,  // n>&m
  r_deblank_reading_until = 8, // <<-
  r_close_this = 9,          // n>&- and n<&-
  r_err_and_out = 10,        // &>
  r_input_output = 11,       // <>
  r_output_force = 12,       // >|
  r_duplicating_input_word = 13,   // n<&word
  r_duplicating_output_word = 14,  // n>&word
  r_move_input = 15,         // n<&m-
  r_move_output = 16,        // n>&m-
  r_move_input_word = 17,    // n<&word-
  r_move_output_word = 18,   // n>&word-
  r_append_err_and_out = 19  // &>>
};
static_assert(r_append_err_and_out == 19);

// The source of a redirection is a descriptor or, with REDIR_VARASSIGN, a
// {name} word; the target is a descriptor or a word, by instruction.
struct redirect_operand {
  int dest = 0;
  word_desc *filename = nullptr;
};

enum redirection_source_flags : int { REDIR_VARASSIGN = 0x1 };

struct redirection {
  redirection *next = nullptr;
  redirect_operand redirector;   // the source
  int rflags = 0;                // source_flags
  int flags = 0;                 // open flags (plus undo bits in undo records)
  int instruction = 0;           // redirection_instruction
  redirect_operand redirectee;   // the target
  std::string here_doc_eof;      // here-document delimiter
};

// ---------------------------------------------------------------- commands

enum command_type : int {
  cm_for = 0,
  cm_case = 1,
  cm_while = 2,
  cm_if = 3,
  cm_simple = 4,
  cm_select = 5,
  cm_connection = 6,
  cm_function_def = 7,
  cm_until = 8,
  cm_group = 9,
  cm_arith = 10,
  cm_cond = 11,
  cm_arith_for = 12,
  cm_subshell = 13,
  cm_coproc = 14
};
static_assert(cm_coproc == 14);

enum command_flags : int {
  CMD_WANT_SUBSHELL = 0x1,
  CMD_FORCE_SUBSHELL = 0x2,
  CMD_INVERT_RETURN = 0x4,
  CMD_IGNORE_RETURN = 0x8,
  CMD_NO_FUNCTIONS = 0x10,
  CMD_INHIBIT_EXPANSION = 0x20,
  CMD_NO_FORK = 0x40,
  CMD_TIME_PIPELINE = 0x80,
  CMD_TIME_POSIX = 0x100,
  CMD_AMPERSAND = 0x200,
  CMD_STDIN_REDIR = 0x400,
  CMD_COMMAND_BUILTIN = 0x800,
  CMD_COPROC_SUBSHELL = 0x1000,
  CMD_LASTPIPE = 0x2000,
  CMD_STDPATH = 0x4000,
  CMD_TRY_OPTIMIZING = 0x8000
};

// Connectors of a connection node.
enum connector_kind : int {
  CONN_SEMICOLON = ';',  // 59
  CONN_NEWLINE = '\n',   // 10
  CONN_AMPERSAND = '&',  // 38
  CONN_PIPE = '|',       // 124
  CONN_AND_AND = 288,    // &&
  CONN_OR_OR = 289       // ||
};

struct command_node;

struct for_command {           // for and select
  int flags = 0;
  int line = 0;
  word_desc *name = nullptr;
  word_list *map_list = nullptr;  // NULL when the in-list is omitted
  command_node *action = nullptr;
  // The printed head ("for NAME in WORDS"), made by print_for_command_head or
  // print_select_command_head the first time (name and map_list never
  // change after parsing).
  mutable std::optional<std::string> head;
};

struct arith_for_command {
  int flags = 0;
  int line = 0;
  word_list *init = nullptr;
  word_list *test = nullptr;
  word_list *step = nullptr;
  command_node *action = nullptr;
};

enum pattern_list_flags : int { CASEPAT_FALLTHROUGH = 0x1, CASEPAT_TESTNEXT = 0x2 };

struct pattern_list {          // one case clause
  pattern_list *next = nullptr;
  word_list *patterns = nullptr;
  command_node *action = nullptr;
  int flags = 0;
};

struct case_command {
  int flags = 0;
  int line = 0;
  word_desc *word = nullptr;
  pattern_list *clauses = nullptr;
  // The printed head ("case WORD in "), made by print_case_command_head the
  // first time (word never changes after parsing).
  mutable std::optional<std::string> head;
};

struct if_command {
  int flags = 0;
  command_node *test = nullptr;
  command_node *true_case = nullptr;
  command_node *false_case = nullptr;  // NULL when absent
};

struct while_command {         // while and until
  int flags = 0;
  command_node *test = nullptr;
  command_node *action = nullptr;
};

struct simple_command {
  int flags = 0;
  int line = 0;
  word_list *words = nullptr;
  redirection *redirects = nullptr;
  // The command's printed text, made the first time it runs
  // (simple_command_text in print_cmd.h).  Whoever changes words or
  // redirects of a node that may have run resets text.
  std::optional<std::string> text;
};

struct connection {
  int ignore = 0;              // flags; nothing reads it
  command_node *first = nullptr;
  command_node *second = nullptr;
  int connector = 0;           // connector_kind
};

struct function_def {
  int flags = 0;
  int line = 0;
  word_desc *name = nullptr;
  command_node *command = nullptr;   // the body
  std::string source_file;
};

struct group_command {
  int ignore = 0;
  command_node *command = nullptr;
};

struct arith_command {
  int flags = 0;
  int line = 0;
  word_list *exp = nullptr;
  // The printed text, made by print_arith_command(const arith_command *)
  // the first time (exp never changes after parsing).
  mutable std::optional<std::string> text;
};

enum cond_node_type : int {
  COND_AND = 1,
  COND_OR = 2,
  COND_UNARY = 3,
  COND_BINARY = 4,
  COND_TERM = 5,
  COND_EXPR = 6
};

struct cond_node {
  int flags = 0;
  int line = 0;
  int type = 0;                // cond_node_type
  word_desc *op = nullptr;     // operator or operand
  cond_node *left = nullptr;
  cond_node *right = nullptr;
  // The printed text of a whole [[ ]] command whose top node this is, made
  // by print_cond_command the first time (the tree never changes after
  // parsing).
  mutable std::optional<std::string> text;
};

struct subshell_command {
  int flags = 0;
  int line = 0;
  command_node *command = nullptr;
};

struct coproc_command {
  int flags = 0;
  std::string name;
  command_node *command = nullptr;
};

struct command_node {
  int type = 0;                // command_type
  int flags = 0;               // command_flags
  int line = 0;
  redirection *redirects = nullptr;
  union {
    for_command *For;
    case_command *Case;
    while_command *While;
    if_command *If;
    connection *Connection;
    simple_command *Simple;
    function_def *Function_def;
    group_command *Group;
    for_command *Select;
    arith_command *Arith;
    cond_node *Cond;
    arith_for_command *ArithFor;
    subshell_command *Subshell;
    coproc_command *Coproc;
    void *any;
  } value{};
};

// The grammar's pair handed to make_simple_command.
struct element {
  word_desc *word = nullptr;
  redirection *redirect = nullptr;
};
