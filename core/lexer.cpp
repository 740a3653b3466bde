// The lexer: characters from shell_getc into tokens for the grammar.
#include "core/lexer.h"

#include <array>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/set.h"
#include "core/alias.h"
#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/input.h"
#include "core/make_cmd.h"
#include "core/parser.h"
#include "core/print_cmd.h"
#include "core/prompt.h"
#include "core/quoting_bytes.h"
#include "core/shell.h"
#include "core/support/quote.h"
#include "exec/execute_cmd.h"
#include "exec/sig.h"
#include "expand/arrayfunc.h"
#include "expand/env.h"
#include "expand/glob/glob.h"
#include "expand/quote.h"
#include "expand/subst.h"
#include "builtins/shopt.h"
#include "core/locale.h"
#include "core/stackguard.h"

// ---------------------------------------------------------------- state

token_value yylval;
// Bits named PST_*, which read_token and its helpers both test and change, so the same bytes can
// give different tokens in different contexts. Code that runs a nested parse must save and restore
// them, as parse_comsub and parse_compound_assignment do.
int parser_state = 0;
// While a word is being read, last_read_token is the token before it and token_before_that the one
// before that. In "for x in", "in" is recognised because these hold WORD and FOR.
int current_token = 0, last_read_token = 0, token_before_that = 0, two_tokens_ago = 0;
// When nonzero, the next read_token returns this token without touching the input and then clears
// it. parse_comsub plants DOLPAREN here and read_cond_command plants COND_END.
int token_to_read = 0;
// The word that belongs to token_to_read when that is WORD or ASSIGNMENT_WORD. read_token hands it
// over to yylval.word and forgets it; if it is still here at a reset, reset_parser disposes of it.
word_desc *word_desc_to_read = nullptr;
int shell_eof_token = 0;
// How many entries of redir_stack wait for their body. The bodies are read when read_token meets
// the next newline.
int need_here_doc = 0;
int here_doc_first_line = 0;
int open_brace_count = 0;
// Raised by read_token_word for the word after for, case or select, and lowered again when
// special_case_token_of accepts the matching "in" or "do".
int expecting_in_token = 0;
int esacs_needed_count = 0;
int global_extglob = 0;
int parser_pending_jump = 0;
int function_dstart = 0, function_bstart = 0, arith_for_lineno = 0, cond_lineno = 0;
// Index of the newest entry of word_lineno, -1 when there is none. It stops growing at
// MAX_CASE_NEST (128), which is why the array has 129 entries; deeper constructs overwrite the
// last one.
int word_top = -1;
int word_lineno[129];
// The quotes and brackets now open, innermost last. shell_getc joining, backslash handling and
// history_delimiting_chars depend on it, so each push needs its pop, on failure too.
std::string dstack;
redirection *redir_stack[16];

namespace {

constexpr int MAX_CASE_NEST = 128;
constexpr int HEREDOC_MAX = 16;
// These two results stay clear of -1, which means an error already reported, and of real tokens,
// which callers recognise by testing for zero or more.
constexpr int RE_READ_TOKEN = -99;
constexpr int NO_EXPANSION = -100;

// Flags of parse_matched_pair.
enum matched_pair_flags : int {
  // An opener that follows no '$' does not raise the count, so the first close ends the scan: for
  // "${x:-{}" the text read after "${" is "x:-{}".
  P_FIRSTCLOSE = 0x1,
  // A backslash escapes the next byte even inside single quotes, as $'...' needs so that \' does
  // not end it.
  P_ALLOWESC = 0x2,
  P_DQUOTE = 0x4,
  P_COMMAND = 0x8,
  P_BACKQUOTE = 0x10,
  P_ARRAYSUB = 0x20,
  P_DOLBRACE = 0x40
};

// How far a ${...} scan has come: the parameter, an operator, or the word after it. The two QUOTE
// states mark a pattern operator or a '/' after the name, where single quotes keep their meaning
// even within double quotes.
enum dolbrace_state_t : int { DOLBRACE_PARAM = 1, DOLBRACE_OP = 2, DOLBRACE_WORD = 4, DOLBRACE_QUOTE = 0x40, DOLBRACE_QUOTE2 = 0x80 };

struct token_name_entry {
  std::string_view word;
  int token;
};

constexpr token_name_entry word_token_alist[] = {
    {"if", IF},       {"then", THEN},     {"else", ELSE},       {"elif", ELIF},     {"fi", FI},
    {"case", CASE},   {"esac", ESAC},     {"for", FOR},         {"select", SELECT}, {"while", WHILE},
    {"until", UNTIL}, {"do", DO},         {"done", DONE},       {"in", IN},         {"function", FUNCTION},
    {"time", TIME},   {"{", '{'},         {"}", '}'},           {"!", BANG},        {"[[", COND_START},
    {"]]", COND_END}, {"coproc", COPROC}};

constexpr token_name_entry other_token_alist[] = {
    {"--", TIMEIGN},      {"-p", TIMEOPT},          {"&&", AND_AND},       {"||", OR_OR},
    {">>", GREATER_GREATER}, {"<<", LESS_LESS},     {"<&", LESS_AND},      {">&", GREATER_AND},
    {";;", SEMI_SEMI},    {";&", SEMI_AND},         {";;&", SEMI_SEMI_AND}, {"<<-", LESS_LESS_MINUS},
    {"<<<", LESS_LESS_LESS}, {"&>", AND_GREATER},   {"&>>", AND_GREATER_GREATER}, {"<>", LESS_GREATER},
    {">|", GREATER_BAR},  {"|&", BAR_AND},          {"EOF", yacc_EOF},     {">", '>'},
    {"<", '<'},           {"-", '-'},               {"{", '{'},            {"}", '}'},
    {";", ';'},           {"(", '('},               {")", ')'},            {"|", '|'},
    {"&", '&'},           {"newline", '\n'}};

inline bool digit(int c) { return c >= '0' && c <= '9'; }
// End of input has no class. Without the test, -1 would convert to 255 and take on the class of
// that byte.
inline int cls(int c) { return c < 0 ? 0 : sh_syntaxtab[static_cast<unsigned char>(c)]; }

inline bool should_prompt() {
  return interactive && (vesk_input.type == st_stdin || vesk_input.type == st_stream);
}

void push_delimiter(int c) { dstack.push_back(static_cast<char>(c)); }
// reset_parser empties the stack in one go, without pops, so an empty stack must be tolerated
// here: pop_back on an empty string is undefined.
void pop_delimiter() {
  if (!dstack.empty()) dstack.pop_back();
}

// Too-deep nesting is reported once per command.
bool nesting_reported = false;

void report_too_deep() {
  // The flag keeps every enclosing level from repeating the message while the failure travels
  // outwards. It stays set until reset_parser or forget_nesting_report clears it; the exit status
  // is set each time.
  if (!nesting_reported) parser_error(line_number, "syntax error: nesting too deep");
  nesting_reported = true;
  set_exit_status(2);
}

// RAII guard of the shared nesting depth.
struct nesting_guard {
  // The constructor has raised parse_nesting even when this is true, so the destructor's decrement
  // stays balanced on the failure path. The guard only measures: its owner must test this and give
  // up.
  bool too_deep;
  // little_stack_left reads the stack pointer itself, so read_token, into
  // which read_token_word is inlined, keeps no frame pointer for it.
  nesting_guard() : too_deep(++parse_nesting > MAX_PARSE_NESTING || little_stack_left()) {}
  ~nesting_guard() { --parse_nesting; }
};

}  // namespace

// The cast keeps a byte of 0x80 or more from coming back negative. 0 means that no delimiter is
// open.
int dstack_top() { return dstack.empty() ? 0 : static_cast<unsigned char>(dstack.back()); }

// ---------------------------------------------------------------- syntax table

int sh_syntaxtab[256];

namespace {
// Fills the table during static initialization, before main. Static constructors in other source
// files may run earlier and would then still see an all-zero table.
struct syntax_table_init {
  syntax_table_init() {
    // Bits are added, never replaced, because the classes overlap: '$' ends up with CEXP,
    // CBSDQUOTE, CBSHDOC and CSPECVAR together.
    auto add = [](const char *chars, int bits) {
      for (const char *p = chars; *p; p++) sh_syntaxtab[static_cast<unsigned char>(*p)] |= bits;
    };
    add("&();<>|", CSHMETA);
    add("\t\n &();<>|", CSHBRK);
    add("`", CBACKQ);
    add("\"'`", CQUOTE);
    sh_syntaxtab[static_cast<unsigned char>(CTLESC)] |= CSPECL;
    sh_syntaxtab[static_cast<unsigned char>(CTLNUL)] |= CSPECL;
    add("$<>", CEXP);
    add("\n\"$\\`", CBSDQUOTE);
    add("$\\`", CBSHDOC);
    add("*?[]^", CGLOB);
    add("!*+?@", CXGLOB);
    add("\"'\\`", CXQUOTE);
    add("!#$*-?@", CSPECVAR);
    add("+-=?", CSUBSTOP);
    add("\t ", CBLANK);
  }
} syntax_table_initializer;
}  // namespace

// ---------------------------------------------------------------- token history

void push_token(int x) {
  // The oldest entry moves first. In the reverse order the new token would be copied down through
  // the whole history.
  two_tokens_ago = token_before_that;
  token_before_that = last_read_token;
  last_read_token = current_token;
  current_token = x;
}

token_state *save_token_state() {
  // The caller owns the result and gives it to restore_token_state, which deletes it, so one saved
  // state can be restored only once.
  return new token_state{last_read_token, token_before_that, two_tokens_ago, current_token};
}

void restore_token_state(token_state *ts) {
  if (!ts) return;
  last_read_token = ts->last;
  token_before_that = ts->before;
  two_tokens_ago = ts->two_ago;
  current_token = ts->current;
  delete ts;
}

const char *token_name(int tok) {
  // The words are views of string literals, so data() is NUL-terminated and can be returned as a C
  // string. A token in neither table gives null.
  for (const auto &e : word_token_alist)
    if (e.token == tok) return e.word.data();
  for (const auto &e : other_token_alist)
    if (e.token == tok) return e.word.data();
  return nullptr;
}

int find_reserved_word(std::string_view text) {
  // The result is an index into word_token_alist, not a token value: "if" gives 0 and "then" gives
  // 1.
  int i = 0;
  for (const auto &e : word_token_alist) {
    if (text == e.word) return i;
    i++;
  }
  return -1;
}

// ---------------------------------------------------------------- resetting

void reset_parser() {
  nesting_reported = false;
  dstack.clear();
  open_brace_count = 0;
  // This has to come before parser_state is cleared, since the test reads it. An abandoned command
  // substitution never reaches its own restore of extended_glob, so the value is brought back from
  // global_extglob here.
  if (parser_state & (PST_EXTPAT | PST_CMDSUBST)) extended_glob = global_extglob;
  parser_state = 0;
  here_doc_first_line = 0;
  free_string_list();
  shell_input_line.clear();
  shell_input_line_index = 0;
  shell_input_line_len = 0;
  dispose_word(word_desc_to_read);
  word_desc_to_read = nullptr;
  eol_ungetc_lookahead = 0;
  current_token = '\n';
  last_read_token = '\n';
  // The next read_token returns this newline without reading input, which puts the grammar at the
  // start of a fresh line. reset_readahead_token takes it away again where it is not wanted.
  token_to_read = '\n';
  discard_here_documents();
  expecting_in_token = 0;
  esacs_needed_count = 0;
}

void forget_nesting_report() { nesting_reported = false; }

void reset_readahead_token() {
  // Only the newline planted by reset_parser is dropped; another pending token stays to be read.
  if (token_to_read == '\n') token_to_read = 0;
}

// ---------------------------------------------------------------- command position

namespace {
// The tokens after which a reserved word is acceptable, by token value.
constexpr auto reserved_word_follows = [] {
  // Indexed directly by token value, with yacc_EOF as the last index. The table is built at
  // compile time, so adding a token with a larger value fails to compile instead of writing past
  // the end.
  std::array<bool, yacc_EOF + 1> t{};
  for (int tok : {int{'\n'}, int{';'}, int{'('}, int{')'}, int{'|'}, int{'&'}, int{'{'}, int{'}'}, int{AND_AND},
                  int{ARITH_CMD}, int{BANG}, int{BAR_AND}, int{COND_END}, int{DO}, int{DONE}, int{ELIF}, int{ELSE},
                  int{ESAC}, int{FI}, int{IF}, int{OR_OR}, int{SEMI_SEMI}, int{SEMI_AND}, int{SEMI_SEMI_AND},
                  int{THEN}, int{TIME}, int{TIMEOPT}, int{TIMEIGN}, int{COPROC}, int{UNTIL}, int{WHILE}, 0,
                  int{DOLPAREN}})
    t[static_cast<std::size_t>(tok)] = true;
  return t;
}();
}  // namespace

int reserved_word_acceptable(int toksym) {
  // The range test matters because the history can hold values outside the table, such as -1 after
  // an error; those count as not acceptable.
  if (toksym >= 0 && toksym < static_cast<int>(reserved_word_follows.size()) &&
      reserved_word_follows[static_cast<std::size_t>(toksym)])
    return 1;
  // The name of a function or coprocess: "function name {", "coproc name {".
  if (last_read_token == WORD && (token_before_that == COPROC || token_before_that == FUNCTION)) return 1;
  return 0;
}

static bool redirection_token(int t) {
  switch (t) {
    case '<': case '>': case GREATER_GREATER: case LESS_LESS: case LESS_AND: case LESS_LESS_LESS:
    case GREATER_AND: case LESS_LESS_MINUS: case AND_GREATER: case LESS_GREATER: case GREATER_BAR:
      return true;
    default:
      return false;
  }
}

// Whether a word after token t is in command position.
[[gnu::always_inline]] static inline int command_token_position(int t) {
  if (t == ASSIGNMENT_WORD) return 1;
  // Within a list of redirections only the word right after an operator is excluded, as it is the
  // operator's target. In "< file cmd" the word "file" follows '<' and is refused, while "cmd"
  // follows a WORD and is accepted.
  if (parser_state & PST_REDIRLIST) return !redirection_token(t);
  // reserved_word_follows holds these three so that esac is recognised after ";;". What normally
  // follows them is a case pattern, though, so aliases and assignments must not be looked for
  // there.
  if (t == SEMI_SEMI || t == SEMI_AND || t == SEMI_SEMI_AND) return 0;
  return reserved_word_acceptable(t);
}

int parser_in_command_position() { return command_token_position(last_read_token); }

static int assignment_acceptable(int t) { return command_token_position(t) && !(parser_state & PST_CASEPAT); }

int time_command_acceptable() {
  if (posixly_correct && shell_compatibility_level > 41) {
    // "time -x" in posix mode runs a command named time.
    std::size_t i = shell_input_line_index;
    while (i < shell_input_line.size() && (shell_input_line[i] == ' ' || shell_input_line[i] == '\t')) i++;
    if (i < shell_input_line.size() && shell_input_line[i] == '-') return 0;
  }
  switch (last_read_token) {
    case 0: case ';': case '\n':
      // A newline after '|' continues the pipeline, and "time" is an ordinary word inside one.
      if (token_before_that == '|') return 0;
      return 1;
    case AND_AND: case OR_OR: case '&': case WHILE: case DO: case UNTIL: case IF: case THEN:
    case ELIF: case ELSE: case '{': case '(': case ')': case BANG: case TIME: case TIMEOPT:
    case TIMEIGN:
      return 1;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- here-documents

void push_heredoc(redirection *r) {
  // The slots run from 0 to 15, so a seventeenth here-document waiting at the same time takes the
  // error path below instead of being stored past the end of redir_stack.
  if (need_here_doc >= HEREDOC_MAX) {
    last_command_exit_value = 2;
    need_here_doc = 0;
    parser_error(line_number, "maximum here-document count exceeded");
    if (interactive) EOF_Reached = 0;
    int status = (executing_builtin && parse_and_execute_level) ? 257 : 2;
    last_command_exit_value = status;
    set_pipestatus_from_exit(status);
    reset_parser();
    exit_shell(status);
  }
  redir_stack[need_here_doc++] = r;
}

void discard_here_documents() {
  // The redirections are only forgotten, not freed.
  for (int i = 0; i < need_here_doc && i < HEREDOC_MAX; i++) redir_stack[i] = nullptr;
  need_here_doc = 0;
}

void gather_here_documents() {
  // Tells history_delimiting_chars that the first body line is being read, so that it is joined to
  // the command line with a newline.
  here_doc_first_line = 1;
  int r = 0;
  // Bodies are read in the order their operators appeared, as they stand in the input: with "cat
  // <<A <<B" the body of A comes first. r climbs while need_here_doc falls, and each slot is
  // cleared once it is served.
  while (need_here_doc > 0) {
    parser_state |= PST_HEREDOC;
    make_here_document(redir_stack[r], line_number);
    parser_state &= ~PST_HEREDOC;
    redir_stack[r++] = nullptr;
    need_here_doc--;
  }
  here_doc_first_line = 0;
}

// ---------------------------------------------------------------- nested constructs

std::optional<std::string> parse_matched_pair(int qc, int open, int close, int flags) {
  nesting_guard depth;
  if (depth.too_deep) {
    report_too_deep();
    return std::nullopt;
  }
  // The caller has already read the opener, so one close is owed. The result leaves out the opener
  // but includes the final close: after "${", the input "x}" gives "x}". Callers that want the
  // bare text drop the last byte.
  int count = 1;
  int dolbrace_state = (flags & P_DOLBRACE) ? DOLBRACE_PARAM : 0;
  // An unexpected end of input is reported at the line where the construct began, not where the
  // input ran out.
  const int start_lineno = line_number;
  bool pass_next = false, was_dollar = false, in_comment = false;
  // Nested scans inherit the fact that they lie within double quotes, however deep they are,
  // because it changes how $'...' and $"..." are rewritten.
  const int rflags = (qc == '"') ? P_DQUOTE : (flags & P_DQUOTE);
  std::string ret;

  while (count) {
    // A backslash-newline is joined away by shell_getc except inside single quotes, where it is
    // literal, and right after a backslash, where this loop deals with the newline itself.
    int ch = shell_getc(qc != '\'' && !pass_next);
    if (ch == EOF) {
      parser_error(start_lineno, "unexpected EOF while looking for matching `%c'", close);
      EOF_Reached = 1;
      return std::nullopt;
    }
    if (ch == '\n' && should_prompt()) prompt_again();

    if (in_comment) {
      ret += static_cast<char>(ch);
      if (ch == '\n') in_comment = false;
      continue;
    }
    if ((flags & P_COMMAND) && qc != '`' && qc != '\'' && qc != '"' && !(flags & P_DQUOTE) && ch == '#' &&
        (ret.empty() || ret.back() == '\n' || shellblank(ret.back())))
      in_comment = true;

    // The byte after a backslash is stored before any delimiter test, so the \" in "a\"b" does not
    // end the string.
    if (pass_next) {
      pass_next = false;
      if (qc != '\'' && ch == '\n') {
        if (!ret.empty()) ret.pop_back();  // a backslash-newline disappears
        continue;
      }
      // CTLESC in front marks the byte as plain data. Without it, input that happens to hold one
      // of the quoting bytes would be taken for quoting.
      if (ch == CTLESC || ch == CTLNUL) ret += CTLESC;
      ret += static_cast<char>(ch);
      continue;
    }
    if ((parser_state & PST_REPARSE) && open == '\'' && (ch == CTLESC || ch == CTLNUL)) {
      ret += static_cast<char>(ch);
      continue;
    }
    if (ch == CTLESC || ch == CTLNUL) {
      ret += CTLESC;
      ret += static_cast<char>(ch);
      continue;
    }
    // The close is tested first, so a construct whose open and close are the same byte never
    // nests. For '(' the input "a(b)c)" takes the count through 1, 2, 1 and 0.
    if (ch == close)
      count--;
    else if (open != close && was_dollar && open == '{' && ch == open)
      count++;
    else if (!(flags & P_FIRSTCLOSE) && ch == open)
      count++;

    ret += static_cast<char>(ch);
    if (count == 0) break;

    if (open == '\'') {
      if ((flags & P_ALLOWESC) && ch == '\\') pass_next = true;
      continue;
    }
    if (ch == '\\') pass_next = true;

    // ret.size() > 1 tells an operator after the name from a leading special character. In
    // "${x%y}" the '%' arrives with ret holding "x%" and gives DOLBRACE_QUOTE; in "${#x}" the '#'
    // is the first byte and only gives DOLBRACE_OP.
    if (flags & P_DOLBRACE) {
      if (dolbrace_state == DOLBRACE_PARAM && (ch == '%' || ch == '#' || ch == '^' || ch == ',') && ret.size() > 1)
        dolbrace_state = DOLBRACE_QUOTE;
      else if (dolbrace_state == DOLBRACE_PARAM && ch == '/' && ret.size() > 1)
        dolbrace_state = DOLBRACE_QUOTE2;
      else if (dolbrace_state == DOLBRACE_PARAM && std::strchr("#%^,~:-=?+/", ch))
        dolbrace_state = DOLBRACE_OP;
      else if (dolbrace_state == DOLBRACE_OP && !std::strchr("#%^,~:-=?+/", ch))
        dolbrace_state = DOLBRACE_WORD;
    }

    // In posix mode a single quote in a double-quoted "${x:-it's}" is an ordinary character, so no
    // closing quote is looked for. After a pattern operator it still quotes.
    if (posixly_correct && shell_compatibility_level > 41 && dolbrace_state != DOLBRACE_QUOTE &&
        dolbrace_state != DOLBRACE_QUOTE2 && (flags & P_DQUOTE) && (flags & P_DOLBRACE) && ch == '\'') {
      was_dollar = false;
      continue;
    }

    if (open != close) {
      if (shellquote(ch)) {
        push_delimiter(ch);
        std::optional<std::string> nest;
        if (was_dollar && ch == '\'')
          nest = parse_matched_pair(ch, ch, ch, P_ALLOWESC | rflags);
        else
          nest = parse_matched_pair(ch, ch, ch, rflags);
        // Popped before the failure test, so dstack is balanced on both paths.
        pop_delimiter();
        if (!nest) return std::nullopt;
        std::string nestret = std::move(*nest);
        // $'...' is decoded now and replaced by its result. Outside double quotes that result is
        // put into single quotes so that it is not expanded again; within them it is mostly
        // inserted bare, since quotes would show up as text.
        if (was_dollar && ch == '\'' &&
            (extended_quote || !(rflags & P_DQUOTE) || dolbrace_state == DOLBRACE_QUOTE ||
             dolbrace_state == DOLBRACE_QUOTE2)) {
          std::string ttrans = ansiexpand(nestret, 0, nestret.size() - 1);
          if (shell_compatibility_level > 42 && (rflags & P_DQUOTE) &&
              (dolbrace_state == DOLBRACE_QUOTE2 || dolbrace_state == DOLBRACE_QUOTE) && (flags & P_DOLBRACE))
            nestret = sh_single_quote(ttrans);
          else if (!(rflags & P_DQUOTE))
            nestret = sh_single_quote(ttrans);
          else
            nestret = ttrans;
          ret.resize(ret.size() - 2);  // back up before the $'
        } else if (was_dollar && ch == '"' && (extended_quote || !(rflags & P_DQUOTE))) {
          // Raised before translations, alias lookups and builtin lookups: steps whose outcome
          // depends on more than the input text.
          parse_outside_effects++;
          std::string ttrans = locale_expand(nestret, 0, nestret.size() - 1, start_lineno);
          if (singlequote_translations && ttrans != nestret.substr(0, nestret.size() - 1)) {
            if (!(rflags & P_DQUOTE) || dolbrace_state == DOLBRACE_QUOTE2)
              nestret = sh_single_quote(ttrans);
            else
              nestret = sh_backslash_quote_for_double_quotes(ttrans);
          } else {
            nestret = sh_mkdoublequoted(ttrans, 0);
          }
          ret.resize(ret.size() - 2);  // back up before the $"
        }
        ret += nestret;
        was_dollar = false;
        // This skips the update of was_dollar at the end of the loop, which is why it is cleared
        // by hand just before.
        continue;
      }
      // In a plain "( )" scan with no flags, such as an arithmetic expression or an extended
      // pattern, "$(" is not parsed as a command; its parentheses are merely counted with the
      // others.
      if ((flags & (P_ARRAYSUB | P_DOLBRACE)) && was_dollar && (ch == '(' || ch == '{' || ch == '[')) {
        goto parse_dollar_word;
      }
    } else if (open == '"' && ch == '`') {
      // A backquoted command inside double quotes is read to its own close, so a '"' within it
      // does not end the outer string.
      auto nest = parse_matched_pair(0, '`', '`', rflags);
      if (!nest) return std::nullopt;
      ret += *nest;
    } else if (open != '`' && was_dollar && (ch == '(' || ch == '{' || ch == '[')) {
    parse_dollar_word:
      // The nested scan consumes its own close, so the opener must not stay counted here. In
      // "${a:-${b}}" the inner '{' takes the count from 1 to 2 and this takes it back to 1; the
      // nested call returns "b}" and the last '}' gives 0.
      if (open == ch) count--;  // undo the count of a nested opener
      std::optional<std::string> nest;
      if (ch == '(')
        nest = parse_comsub(0);
      else if (ch == '{')
        nest = parse_matched_pair(0, '{', '}', P_FIRSTCLOSE | P_DOLBRACE | rflags);
      else
        nest = parse_matched_pair(0, '[', ']', rflags);
      if (!nest) return std::nullopt;
      ret += *nest;
    }
    // The second '$' of "$$" does not count as a dollar, so in "$$(" the parenthesis is not taken
    // for the start of a command substitution.
    was_dollar = ch == '$' && !was_dollar;
  }
  return ret;
}

std::optional<std::string> parse_comsub(int qc) {
  // Called with "$(" already read. The peeked byte goes back, so for "$((1+2))" the matched-pair
  // scan counts the second '(' itself, needs both closes and returns "(1+2))".
  int peekc = shell_getc(1);
  shell_ungetc(peekc);
  // $(( )): arithmetic, read as a matched pair.
  if (peekc == '(') return parse_matched_pair(qc, '(', ')', 0);

  nesting_guard depth;
  if (depth.too_deep) {
    // As for a syntax error in the body: the command is abandoned.
    report_too_deep();
    // The jump is left pending and not thrown here, so the callers can still unwind, pop their
    // delimiters and restore their state.
    parser_pending_jump = interactive ? jump_discard : jump_end_input;
    return std::nullopt;
  }

  saved_parser_state *ps = save_parser_state();
  command_node *saved_global = global_command;
  // yyparse leaves its tree in global_command, so the outer command's tree is put aside and
  // brought back after the nested parse.
  global_command = nullptr;
  // The body is a command of its own: context left from outside, such as a case pattern or a [[ ]]
  // expression, would make its first words be read wrongly.
  parser_state &= ~(PST_CASEPAT | PST_ALEXPNEXT | PST_SUBSHELL | PST_CONDCMD | PST_CONDEXPR | PST_EXTPAT |
                    PST_COMPASSIGN | PST_REGEXP | PST_REDIRLIST);
  parser_state |= PST_CMDSUBST | PST_EOFTOKEN | PST_NOEXPAND;
  shell_eof_token = ')';
  // Without this, the first newline in the body would make read_token gather here-documents that
  // belong to the outer command.
  need_here_doc = 0;
  esacs_needed_count = expecting_in_token = 0;
  const int saved_expand_aliases = expand_aliases;
  // The word's text is printed from the parsed tree further down, so an alias expanded here would
  // be written into the word for good. In posix mode aliases do stay active.
  if (!posixly_correct) expand_aliases = 0;
  const int saved_extglob = extended_glob;
  // Below compatibility level 52 the body is parsed with extended patterns on, whatever the option
  // says. global_extglob remembers the option for reset_parser, in case the parse is abandoned
  // before the restore below.
  if (shell_compatibility_level < 52 && !(parser_state & PST_EXTPAT)) {
    global_extglob = extended_glob;
    extended_glob = 1;
  }
  const int start_lineno = line_number;

  // DOLPAREN is the first token the nested yyparse receives. It is in reserved_word_follows, so a
  // reserved word may stand right after "$(".
  token_to_read = DOLPAREN;
  current_token = '\n';
  int r = yyparse();

  // The closing ')' came before the newline that would have started the bodies, as in "$(cat
  // <<E)". They are read now, while the redirections of this parse are still the pending ones.
  if (need_here_doc > 0) {
    internal_warning("command substitution: %d unterminated here-document%s", need_here_doc,
                     need_here_doc == 1 ? "" : "s");
    gather_here_documents();
  }
  extended_glob = saved_extglob;
  command_node *tree = global_command;
  global_command = saved_global;

  if (EOF_Reached && r != 0) {
    dispose_command(tree);
    expand_aliases = saved_expand_aliases;
    restore_parser_state(ps);
    // Set again after the restore, so that the outer parse sees the end of the input whatever the
    // restored state holds.
    EOF_Reached = 1;
    return std::nullopt;
  }
  if (r != 0) {
    // The error's status survives the restore of the outer state.
    int status = last_command_exit_value;
    dispose_command(tree);
    restore_parser_state(ps);
    expand_aliases = saved_expand_aliases;
    // A failed parse must not leave success behind, so a status of 0 becomes 1.
    set_exit_status(status ? status : 1);
    parser_pending_jump = interactive ? jump_discard : jump_end_input;
    return std::nullopt;
  }
  if (current_token != shell_eof_token) {
    // The parse stopped on something else: a syntax error at that token.
    int tok = current_token;
    dispose_command(tree);
    restore_parser_state(ps);
    expand_aliases = saved_expand_aliases;
    // Planted after the restore so that the outer parse receives the offending token as its next
    // one.
    token_to_read = tok;
    (void)start_lineno;
    return std::nullopt;
  }
  restore_parser_state_keep_strings(ps);
  expand_aliases = saved_expand_aliases;

  // The word gets the body as printed from its tree, not the bytes as typed. An empty body gives
  // just ")".
  std::string text = tree ? print_comsub(tree) : std::string();
  dispose_command(tree);
  // A body that starts with a subshell needs the blank: "$(" followed directly by "(" would be
  // taken for arithmetic the next time the text is read.
  if (!text.empty() && text[0] == '(') text.insert(text.begin(), ' ');
  text += ')';
  return text;
}

int parse_arith_cmd(std::string &text, bool /*adddq*/) {
  // Called after "((". For "((1+2))" the scan returns "1+2)", the next byte is ')' and text
  // becomes "1+2" with result 1. For "((a); b)" it returns "a)", the next byte is ';' and text
  // becomes "(a);" with result 0, for the caller to read again as commands. -1 is an error.
  auto ttok = parse_matched_pair(0, '(', ')', 0);
  if (!ttok) return -1;
  int c = shell_getc(0);
  if (c == ')') {
    text = ttok->substr(0, ttok->size() - 1);
    return 1;
  }
  text = "(" + *ttok;
  if (c != EOF) text += static_cast<char>(c);
  return 0;
}

std::optional<std::string> parse_compound_assignment() {
  const int orig_line_number = line_number;
  saved_parser_state *ps = save_parser_state();
  // read_token does not shift the token history, so this WORD stays in force for the whole list
  // and keeps its elements from being treated as command names, with aliases and reserved words.
  last_read_token = WORD;
  // Put back at the end, so that a second name=( ... ) argument of the same command is still read
  // as a compound value.
  const bool was_assignok = parser_state & PST_ASSIGNOK;
  parser_state &= ~(PST_CONDCMD | PST_CONDEXPR | PST_EXTPAT | PST_REGEXP | PST_NOEXPAND);
  parser_state |= PST_COMPASSIGN;
  esacs_needed_count = expecting_in_token = 0;

  word_list *wl = nullptr;
  bool error = false;
  int tok;
  while ((tok = read_token(READ)) != ')') {
    // Newlines only separate elements, so a list may run over several lines.
    if (tok == '\n') {
      if (should_prompt()) prompt_again();
      continue;
    }
    // Only words may stand in the list, so an operator such as '&' is an error. -1 means that the
    // failure was already reported and gets no second message.
    if (tok != WORD && tok != ASSIGNMENT_WORD) {
      current_token = tok;
      if (tok == yacc_EOF)
        parser_error(orig_line_number, "unexpected EOF while looking for matching `)'");
      else if (tok != -1)
        yyerror(nullptr);
      error = true;
      break;
    }
    wl = make_word_list(yylval.word, wl);
    // The list owns the word now; clearing the pointer keeps it from being used or freed through
    // yylval as well.
    yylval.word = nullptr;
  }
  // Comes before the error handling, which sets last_read_token and must not have that undone by
  // the restore.
  restore_parser_state(ps);
  if (error) {
    dispose_words(wl);
    last_command_exit_value = 1;
    last_read_token = '\n';
    set_exit_status(1);
    parser_pending_jump = (!interactive && posixly_correct) ? jump_end_input : jump_discard;
    return std::nullopt;
  }
  std::string ret;
  if (wl) {
    // The list was built with the newest word at its head, so it is turned round to get source
    // order.
    wl = reverse_word_list(wl);
    ret = string_list(wl).value_or(std::string());
    dispose_words(wl);
  }
  if (was_assignok) parser_state |= PST_ASSIGNOK;
  return ret;
}

// ---------------------------------------------------------------- words

namespace {

// A word of at most eight bytes held as one number, so that a token is
// matched against the fixed words in a compare or two.  Longer words are
// kept as size 0, which matches no fixed word.
struct short_word {
  // The first character is the lowest byte: "do" is 0x6f64 with size 2. Comparing the size as well
  // keeps a word with trailing zero bytes apart from a shorter one.
  std::uint64_t bytes = 0;
  std::size_t size = 0;

  constexpr short_word() = default;
  constexpr explicit short_word(std::string_view w) {
    if (w.size() > 8) return;
    size = w.size();
    // memcpy cannot run at compile time, so constants are packed by the loop. Both ways must give
    // the same number, or words read at run time would not match the compiled keys.
    if (std::is_constant_evaluated() || std::endian::native != std::endian::little) {
      for (std::size_t i = 0; i < w.size(); i++) bytes |= std::uint64_t{static_cast<unsigned char>(w[i])} << (8 * i);
      return;
    }
    // Little-endian: two loads that may overlap give the same number.
    const char *p = w.data();
    const std::size_t n = w.size();
    // For "until" (5 bytes) lo holds "unti" and hi holds "ntil", shifted up by 8 bits. The shared
    // bytes land on the same positions with equal values, so the OR leaves them unchanged.
    if (n >= 4) {
      std::uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      bytes = lo | (std::uint64_t{hi} << (8 * (n - 4)));
    } else if (n >= 2) {
      std::uint16_t lo, hi;
      std::memcpy(&lo, p, 2);
      std::memcpy(&hi, p + n - 2, 2);
      bytes = lo | (std::uint64_t{hi} << (8 * (n - 2)));
    } else if (n == 1) {
      bytes = static_cast<unsigned char>(p[0]);
    }
  }
  constexpr bool operator==(const short_word &) const = default;
};

consteval short_word sw(std::string_view w) { return short_word(w); }

// Tokens that are special only in context (in, do, esac, {, }, -p, --, ]]).
// The longest is "esac"; all start with one of these bytes.
constexpr bool may_be_special_case_token(std::string_view tokstr) {
  if (tokstr.size() > 4 || tokstr.empty()) return false;
  switch (tokstr[0]) {
    case 'i': case 'd': case 'e': case '{': case '}': case '-': case ']':
      return true;
    default:
      return false;
  }
}

[[gnu::noinline]] int special_case_token_of(const short_word &tokstr) {
  // "for x in", "case x in" and "select x in" on one line. After case a pattern follows and an
  // esac is owed, so both are recorded here.
  if (last_read_token == WORD && (token_before_that == FOR || token_before_that == CASE || token_before_that == SELECT) &&
      tokstr == sw("in")) {
    if (token_before_that == CASE) {
      parser_state |= PST_CASEPAT;
      esacs_needed_count++;
    }
    if (expecting_in_token) expecting_in_token--;
    return IN;
  }
  // The same "in" after one or more newlines. The history no longer shows which construct it
  // belongs to, so PST_CASESTMT tells case from for and select.
  if (expecting_in_token && (last_read_token == WORD || last_read_token == '\n') && tokstr == sw("in")) {
    if (parser_state & PST_CASESTMT) {
      parser_state |= PST_CASEPAT;
      esacs_needed_count++;
    }
    expecting_in_token--;
    return IN;
  }
  // A loop without an "in" list: "for x; do", or "do" on the next line. "for x do" is handled just
  // below.
  if (expecting_in_token && (last_read_token == '\n' || last_read_token == ';') && tokstr == sw("do")) {
    expecting_in_token--;
    return DO;
  }
  if (last_read_token == WORD && (token_before_that == FOR || token_before_that == SELECT) && tokstr == sw("do")) {
    if (expecting_in_token) expecting_in_token--;
    return DO;
  }
  // A case with no clauses, "case x in esac". The pattern state set by "in" must be ended here, as
  // no ')' will do it.
  if (esacs_needed_count && last_read_token == IN && tokstr == sw("esac")) {
    esacs_needed_count--;
    parser_state &= ~PST_CASEPAT;
    return ESAC;
  }
  // This state lasts for one word: whatever arrives ends it, and only "{" opens the function body.
  if (parser_state & PST_ALLOWOPNBRC) {
    parser_state &= ~PST_ALLOWOPNBRC;
    if (tokstr == sw("{")) {
      open_brace_count++;
      function_bstart = line_number;
      return '{';
    }
  }
  if (last_read_token == ARITH_FOR_EXPRS && tokstr == sw("do")) return DO;
  if (last_read_token == ARITH_FOR_EXPRS && tokstr == sw("{")) {
    open_brace_count++;
    return '{';
  }
  // '}' closes a group only when one is open and a command could start here; in "echo }" it stays
  // an ordinary word.
  if (open_brace_count && reserved_word_acceptable(last_read_token) && tokstr == sw("}")) {
    open_brace_count--;
    return '}';
  }
  if (last_read_token == TIME && tokstr == sw("-p")) return TIMEOPT;
  if (last_read_token == TIME && tokstr == sw("--")) return TIMEIGN;
  if (last_read_token == TIMEOPT && tokstr == sw("--")) return TIMEIGN;
  if ((parser_state & PST_CONDEXPR) && tokstr == sw("]]")) return COND_END;
  return -1;
}

// The fixed words of the lexer (reserved words and the context words above)
// by a perfect hash of their packed form: a word that is none of them is
// told in a multiplication and a compare.
constexpr std::string_view context_words[] = {"in", "do", "esac", "{", "}", "-p", "--", "]]"};
constexpr int fixed_word_slots_log2 = 6;
constexpr int fixed_word_shift = 64 - fixed_word_slots_log2;

struct fixed_word_slot {
  short_word key;
  int reserved = -1;     // index in word_token_alist, or -1
  bool context = false;  // one of context_words
};

// True when m sends every distinct word to its own slot. Words that stand in both lists, such as
// "do" and "esac", are added once, since otherwise they would collide with themselves.
constexpr bool fixed_word_multiplier_works(std::uint64_t m) {
  std::array<std::uint64_t, std::size(word_token_alist) + std::size(context_words)> keys{};
  std::size_t n = 0;
  auto add = [&](std::string_view w) {
    const std::uint64_t b = short_word(w).bytes;
    for (std::size_t i = 0; i < n; i++)
      if (keys[i] == b) return;
    keys[n++] = b;
  };
  for (const auto &e : word_token_alist) add(e.word);
  for (std::string_view w : context_words) add(w);
  for (std::size_t i = 0; i < n; i++)
    for (std::size_t j = i + 1; j < n; j++)
      if (((keys[i] * m) >> fixed_word_shift) == ((keys[j] * m) >> fixed_word_shift)) return false;
  return true;
}

// Found by a search over odd multipliers; the assertion keeps it honest.
constexpr std::uint64_t fixed_word_multiplier = 0x3babf628e49f0bc5ULL;
static_assert(fixed_word_multiplier_works(fixed_word_multiplier), "fixed words collide: choose another multiplier");

constexpr std::size_t fixed_word_index(const short_word &k) {
  // The shift by 58 keeps the top six bits of the product, so the index is always below 64.
  return static_cast<std::size_t>((k.bytes * fixed_word_multiplier) >> fixed_word_shift);
}

constexpr auto fixed_word_table = [] {
  std::array<fixed_word_slot, std::size_t{1} << fixed_word_slots_log2> t{};
  // A word in both lists gets both marks in one slot: "do" has reserved 11 and context true. No
  // other word can overwrite it, as the assertion above has ruled out collisions.
  for (std::size_t i = 0; i < std::size(word_token_alist); i++) {
    const short_word k(word_token_alist[i].word);
    t[fixed_word_index(k)].key = k;
    t[fixed_word_index(k)].reserved = static_cast<int>(i);
  }
  for (std::string_view w : context_words) {
    const short_word k(w);
    t[fixed_word_index(k)].key = k;
    t[fixed_word_index(k)].context = true;
  }
  return t;
}();

// The table's slot of key when key is one of the fixed words, else null.
inline const fixed_word_slot *fixed_word(const short_word &key) {
  const fixed_word_slot &e = fixed_word_table[fixed_word_index(key)];
  // The size test is needed because a word too long to pack has zero bytes and size 0, which is
  // also what an unused slot holds; without it, such a word could match an empty slot.
  return key.size && e.key == key ? &e : nullptr;
}

// special_case_token_of is asked about every word that may_be_special_case_token
// lets through: it also ends PST_ALLOWOPNBRC (after "name ()") for any of
// them, so only without that state do other words skip it.
inline int special_case_tokens(std::string_view tokstr, const fixed_word_slot *fixed, const short_word &key) {
  if (!may_be_special_case_token(tokstr)) return -1;
  if (!(parser_state & PST_ALLOWOPNBRC) && !(fixed && fixed->context)) return -1;
  return special_case_token_of(key);
}

// The reserved words, all short enough to pack into a short_word; in a set of
// candidates bit i stands for word_token_alist[i].
constexpr std::size_t reserved_word_max = 8;  // "function"
static_assert(std::size(word_token_alist) <= 32);
static_assert([] {
  for (const auto &e : word_token_alist)
    if (e.word.empty() || e.word.size() > reserved_word_max) return false;
  return true;
}());
constexpr auto reserved_keys = [] {
  std::array<short_word, std::size(word_token_alist)> t{};
  for (std::size_t i = 0; i < std::size(word_token_alist); i++) t[i] = short_word(word_token_alist[i].word);
  return t;
}();

// The token of the reserved word tok among candidates (bits as above), or -1
// when it is none or not acceptable here.
[[gnu::noinline]] int reserved_word_token(const short_word &tok, std::uint32_t candidates) {
  const token_name_entry *found = nullptr;
  // Each round removes the lowest set bit, so only the candidates are compared. A caller that
  // found the word in the table passes a single bit: 1 << 11 for "do".
  for (; candidates && !found; candidates &= candidates - 1) {
    const int i = std::countr_zero(candidates);
    if (reserved_keys[i] == tok) found = &word_token_alist[i];
  }
  // All refusals come before the state changes below, so a word that is turned down leaves
  // parser_state and the counters as they were.
  if (!found || !reserved_word_acceptable(last_read_token)) return -1;
  const int token = found->token;
  if ((parser_state & PST_CASEPAT) && token != ESAC) return -1;
  if (token == TIME && !time_command_acceptable()) return -1;
  // After '|' or '(' inside a case pattern, "esac" is itself a pattern, as in "case x in (esac)
  // ...".
  if ((parser_state & PST_CASEPAT) && (last_read_token == '|' || last_read_token == '(') && token == ESAC)
    return -1;
  if (token == ESAC) {
    parser_state &= ~(PST_CASEPAT | PST_CASESTMT);
    esacs_needed_count--;
  } else if (token == CASE) {
    parser_state |= PST_CASESTMT;
  } else if (token == COND_END) {
    parser_state &= ~(PST_CONDCMD | PST_CONDEXPR);
  } else if (token == COND_START) {
    parser_state |= PST_CONDCMD;
  } else if (token == '{') {
    open_brace_count++;
  } else if (token == '}' && open_brace_count) {
    open_brace_count--;
  }
  return token;
}

inline int check_for_reserved_word(const fixed_word_slot *fixed, const short_word &key, bool dollar_present,
                                   bool quoted) {
  if (dollar_present || quoted || !fixed || fixed->reserved < 0) return -1;
  return reserved_word_token(key, std::uint32_t{1} << fixed->reserved);
}

int alias_expand_token(std::string_view tokstr) {
  // A word is looked up in command position, or when the previous alias asked for the next word to
  // be expanded too. Case patterns are never looked up.
  if (((parser_state & PST_ALEXPNEXT) || command_token_position(last_read_token)) && !(parser_state & PST_CASEPAT)) {
    parse_outside_effects++;
    alias_entry *ap = find_alias(tokstr);
    // Stops endless expansion: with ls defined as "ls -F", the "ls" met inside the value is left
    // as a plain word.
    if (ap && (ap->flags & AL_BEINGEXPANDED)) return NO_EXPANSION;
    if (ap) {
      // The value becomes input laid over the current line, and the result sends read_token back
      // to read its first token from there.
      push_string(ap->value, ap->flags & AL_EXPANDNEXT, ap);
      return RE_READ_TOKEN;
    }
  }
  return NO_EXPANSION;
}

// The builtins whose arguments may be assignments, looked up in the table
// only for these names (the table itself says whether one is enabled).
struct assignment_builtin_names {
  std::vector<std::string> names;
  // Per first byte, the lengths of the names that start with it (bit n:
  // length n, bit 63: 63 or more), so most words are told apart in place.
  std::array<std::uint64_t, 256> lengths{};
};
// A name of 5 bytes sets bit 5; names of 63 bytes or more share the top bit and are told apart
// only by the full comparison.
constexpr std::uint64_t name_length_bit(std::size_t n) { return std::uint64_t{1} << (n < 63 ? n : 63); }
const assignment_builtin_names *assignment_builtins = nullptr;  // made at the first use

[[gnu::noinline]] bool may_be_assignment_builtin_slow(const std::string &word) {
  static const assignment_builtin_names table = [] {
    assignment_builtin_names t;
    int count = 0;
    for (int i = 0; i < num_shell_builtins; i++)
      if ((shell_builtins[i].flags & ASSIGNMENT_BUILTIN) && shell_builtins[i].name && shell_builtins[i].name[0]) count++;
    t.names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < num_shell_builtins; i++)
      if ((shell_builtins[i].flags & ASSIGNMENT_BUILTIN) && shell_builtins[i].name && shell_builtins[i].name[0]) {
        t.names.emplace_back(shell_builtins[i].name);
        t.lengths[static_cast<unsigned char>(t.names.back()[0])] |= name_length_bit(t.names.back().size());
      }
    return t;
  }();
  // Published only once the table is complete. Until then the inline test finds a null pointer and
  // comes here, which is how the table gets built on first use.
  assignment_builtins = &table;
  if (word.empty() || !(table.lengths[static_cast<unsigned char>(word[0])] & name_length_bit(word.size())))
    return false;
  for (const std::string &n : table.names)
    if (n == word) return true;
  return false;
}

// Most words are told apart by their first byte and length, in place.
inline bool may_be_assignment_builtin(const std::string &word) {
  if (assignment_builtins &&
      (word.empty() ||
       !(assignment_builtins->lengths[static_cast<unsigned char>(word[0])] & name_length_bit(word.size()))))
    return false;
  return may_be_assignment_builtin_slow(word);
}

// Whether the word holds an '=' (words are mostly short: no library call).
inline bool has_equal_sign(const std::string &text) {
  if (text.size() > 32) return text.find('=') != std::string::npos;
  for (char c : text)
    if (c == '=') return true;
  return false;
}

bool token_is_assignment(const std::string &t) {
  // An '=' is added and assignment() must report exactly that one. "a[1]" becomes "a[1]=" and
  // matches at 4, its own length; "a=b" becomes "a=b=", where the first '=' at 1 shows that the
  // name has already ended.
  std::string s = t + "=";
  return assignment(s, (parser_state & PST_COMPASSIGN) != 0) == static_cast<int>(t.size());
}

bool token_is_ident(const std::string &t) { return legal_identifier(t); }

// Bytes that mean nothing special inside a word: word breaks, quotes, $ < >,
// the internal quoting bytes, backslash, [ and =, and the extended-pattern
// characters all take the careful path.
// The table holds the bytes of the syntax table's fixed classes (the word
// breaks it starts with, quotes, expansions, quoting bytes, extended-pattern
// characters); the blanks a locale adds are word breaks looked up live.
constexpr auto plain_byte_table = [] {
  std::array<bool, 256> t{};
  for (int i = 1; i < 256; i++) t[i] = true;
  for (unsigned char c : std::string_view("\t\n &();<>|\"'`$!*+?@\\[=")) t[c] = false;
  t[static_cast<unsigned char>(CTLESC)] = false;
  t[static_cast<unsigned char>(CTLNUL)] = false;
  return t;
}();

// Bytes the word loop acts on before it asks whether a byte ends the word.
constexpr auto word_loop_byte = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("\\[=")) t[c] = true;
  t[0] = true;
  return t;
}();

[[gnu::always_inline]] inline bool plain_word_byte(unsigned char c) {
  return plain_byte_table[c] && !(sh_syntaxtab[c] & CSHBRK);
}

// The next byte of the line when shell_getc would hand it out as it is
// (so that reading it and giving it back changes nothing), else -1.
inline int next_byte_in_place() {
  // With a signal or a pushed-back end of line pending, shell_getc has work to do first, so the
  // byte must not be taken behind its back.
  if (terminating_signal || interrupt_state || sigwinch_received || eol_ungetc_lookahead) return -1;
  if (shell_input_line_index >= shell_input_line.size()) return -1;
  const unsigned char c = static_cast<unsigned char>(shell_input_line[shell_input_line_index]);
  // A zero byte ends the line's text and a backslash may begin a joined newline, so both are left
  // to shell_getc.
  return c == 0 || c == '\\' ? -1 : c;
}

// Takes a run of plain bytes of the current line straight into the word,
// as shell_getc would hand them out one by one.  Returns the byte after the
// run when it simply ends the word (a blank, newline or operator byte that
// starts nothing inside a word: the word loop would read it and give it
// back), which is left unread; otherwise -1.
int take_plain_run(std::string &word, bool &all_digit) {
  if (terminating_signal || interrupt_state || sigwinch_received || eol_ungetc_lookahead) return -1;
  const std::size_t n = shell_input_line.size();
  std::size_t i = shell_input_line_index;
  const std::size_t start = i;
  while (i < n && plain_word_byte(static_cast<unsigned char>(shell_input_line[i]))) {
    if (all_digit && !digit(shell_input_line[i])) all_digit = false;
    i++;
  }
  if (i != start) {
    word.append(shell_input_line, start, i - start);
    shell_input_line_index = i;
    unquoted_backslash = 0;
  }
  // At the end of the line only shell_getc can tell what follows, and in a regular expression '('
  // and '|' belong to the word.
  if (i == n || (parser_state & PST_REGEXP)) return -1;
  const unsigned char c = static_cast<unsigned char>(shell_input_line[i]);
  // The byte must be a word break and nothing more. ';' passes; '<' and '>' also carry CEXP, as
  // they may start a process substitution, so they take the careful path.
  if ((sh_syntaxtab[c] & (CSHBRK | CQUOTE | CEXP | CXGLOB)) != CSHBRK || word_loop_byte[c]) return -1;
  unquoted_backslash = 0;
  return c;
}

// A word of plain bytes that the current line holds whole, from character
// (just taken from the line in place, so at the index before the current
// one) to a byte that simply ends it (as take_plain_run tells): the word is
// left in text, the index after it, and the ending byte is returned (unread).
// -1 when the word is not such a run (nothing is consumed then).  taken:
// read_token took the byte in place just now (nothing was pending then).
int plain_word_in_place(int character, bool taken, std::string_view &text) {
  if (!taken && (terminating_signal || interrupt_state || sigwinch_received || eol_ungetc_lookahead)) return -1;
  const std::size_t n = shell_input_line.size();
  const std::size_t start = shell_input_line_index - 1;
  // The byte may have come from shell_getc and not stand just before the index; then the line does
  // not hold the word whole and nothing may be cut from it.
  if (!taken && (shell_input_line_index == 0 || start >= n ||
                 static_cast<unsigned char>(shell_input_line[start]) != static_cast<unsigned char>(character)))
    return -1;
  std::size_t i = shell_input_line_index;
  while (i < n && plain_word_byte(static_cast<unsigned char>(shell_input_line[i]))) i++;
  if (i == n || (parser_state & PST_REGEXP)) return -1;
  const unsigned char c = static_cast<unsigned char>(shell_input_line[i]);
  if ((sh_syntaxtab[c] & (CSHBRK | CQUOTE | CEXP | CXGLOB)) != CSHBRK || word_loop_byte[c]) return -1;
  // A view into shell_input_line, not a copy: it is valid only until the line changes. For "echo
  // hi" it covers "echo", the index moves to 4 and the blank is returned unread.
  text = std::string_view(shell_input_line).substr(start, i - start);
  shell_input_line_index = i;
  unquoted_backslash = 0;
  return c;
}

// The bytes of a word that needs the careful way: quotes, expansions, escapes,
// patterns, assignments.  Leaves the byte after the word in character;
// 0, or -1 after an error already reported.
struct word_scan {
  std::string token;
  // all_digit_token lets "2" in "2>" become a number, quoted keeps aliases and reserved words from
  // matching, and pass_next makes the next byte literal.
  bool all_digit_token = false, dollar_present = false, quoted = false, pass_next = false,
       compound_assignment = false;
};

[[gnu::noinline]] int read_word_bytes(int &character, word_scan &w) {
  std::string &token = w.token;
  bool &all_digit_token = w.all_digit_token;
  bool &dollar_present = w.dollar_present;
  bool &quoted = w.quoted;
  bool &pass_next = w.pass_next;
  bool &compound_assignment = w.compound_assignment;
  int cd = dstack_top();

  while (true) {
    if (character == EOF) return 0;

    if (pass_next) {
      pass_next = false;
      goto got_escaped_character;
    }
    // A byte that means nothing special in a word passes every test below.
    if (plain_word_byte(static_cast<unsigned char>(character))) goto got_character;
    cd = dstack_top();

    if (character == '\\') {
      // Inside a command substitution both bytes are kept as written: pass_next also stops
      // shell_getc from joining a newline away.
      if (parser_state & PST_NOEXPAND) {
        pass_next = true;
        quoted = true;
        goto got_escaped_character;
      }
      // Read without joining, so that the newline of a line continuation is seen here. Both bytes
      // are then dropped and the word goes on with the next line.
      int peek_char = shell_getc(0);
      if (peek_char == '\n') {
        character = '\n';
        goto next_character;
      }
      shell_ungetc(peek_char);
      // Within double quotes a backslash escapes only the bytes of class CBSDQUOTE; before others
      // it is an ordinary character.
      if (cd == 0 || cd == '`' || (cd == '"' && peek_char >= 0 && (cls(peek_char) & CBSDQUOTE))) pass_next = true;
      quoted = true;
      goto got_escaped_character;
    }

    if (shellquote(character)) {
      push_delimiter(character);
      auto ttok = parse_matched_pair(character, character, character, character == '`' ? P_COMMAND : 0);
      pop_delimiter();
      if (!ttok) return -1;
      token += static_cast<char>(character);
      token += *ttok;
      all_digit_token = false;
      // Backquotes are an expansion, not quoting, so they do not set the flag. A '$' counts as
      // present only through double quotes, as single quotes make it literal.
      if (character != '`') quoted = true;
      dollar_present |= character == '"' && ttok->find('$') != std::string::npos;
      goto next_character;
    }

    // A group in a regular expression is read whole, so blanks and operators inside "(a b|c)" do
    // not end the word.
    if ((parser_state & PST_REGEXP) && (character == '(' || character == '|')) {
      if (character == '|') goto got_character;
      push_delimiter(character);
      auto ttok = parse_matched_pair(cd, '(', ')', 0);
      pop_delimiter();
      if (!ttok) return -1;
      token += '(';
      token += *ttok;
      dollar_present = all_digit_token = false;
      goto next_character;
    }

    // An extended pattern such as "+(a|b)" is likewise one word. If no '(' follows, the peeked
    // byte goes back and the character is treated like any other.
    if (extended_glob && (cls(character) & CXGLOB)) {
      int peek_char = shell_getc(1);
      if (peek_char == '(') {
        push_delimiter(peek_char);
        auto ttok = parse_matched_pair(cd, '(', ')', 0);
        pop_delimiter();
        if (!ttok) return -1;
        token += static_cast<char>(character);
        token += '(';
        token += *ttok;
        dollar_present = all_digit_token = false;
        goto next_character;
      }
      shell_ungetc(peek_char);
    }

    // "$name", "$?" ...: the byte after the '$' would be read and given back
    // below.
    if (character == '$' && !shellbreak(character)) {
      switch (next_byte_in_place()) {
        case -1: case '(': case '{': case '[': case '\'': case '"': case '$':
          break;
        default:
          unquoted_backslash = 0;  // as reading it would
          goto got_character;
      }
    }

    if (cls(character) & CEXP) {
      int peek_char = shell_getc(1);
      // '(' may follow '$', '<' or '>', the latter two for process substitution; '{' and '[' mean
      // something only after '$'.
      if (peek_char == '(' || ((peek_char == '{' || peek_char == '[') && character == '$')) {
        std::optional<std::string> ttok;
        if (peek_char == '{') {
          ttok = parse_matched_pair(cd, '{', '}', P_FIRSTCLOSE | P_DOLBRACE);
        } else if (peek_char == '(') {
          push_delimiter(peek_char);
          ttok = parse_comsub(cd);
          pop_delimiter();
        } else {
          ttok = parse_matched_pair(cd, '[', ']', 0);
        }
        if (!ttok) return -1;
        token += static_cast<char>(character);
        token += static_cast<char>(peek_char);
        token += *ttok;
        dollar_present = true;
        all_digit_token = false;
        goto next_character;
      }
      if (character == '$' && (peek_char == '\'' || peek_char == '"')) {
        push_delimiter(peek_char);
        auto ttok = parse_matched_pair(peek_char, peek_char, peek_char, peek_char == '\'' ? P_ALLOWESC : 0);
        pop_delimiter();
        if (!ttok) return -1;
        std::string text;
        if (peek_char == '\'') {
          // The escapes are decoded here and the result is quoted again, so $'a\tb' enters the
          // word as a single-quoted string holding a real tab.
          text = sh_single_quote(ansiexpand(*ttok, 0, ttok->size() - 1));
        } else {
          parse_outside_effects++;
          std::string ttrans = locale_expand(*ttok, 0, ttok->size() - 1, line_number);
          if (singlequote_translations && ttrans != ttok->substr(0, ttok->size() - 1))
            text = sh_single_quote(ttrans);
          else
            text = sh_mkdoublequoted(ttrans, 0);
        }
        token += text;
        quoted = true;
        all_digit_token = false;
        goto next_character;
      }
      // Both dollars are taken at once, so the second cannot start an expansion with what follows.
      if (character == '$' && peek_char == '$') {
        token += "$$";
        dollar_present = true;
        all_digit_token = false;
        goto next_character;
      }
      shell_ungetc(peek_char);
    }

    // The subscript of an assignment is read whole, so that "a[1 + 2]=3" is one word in spite of
    // its blanks. In a compound value, "[key]=value" may start a word without a name.
    if (character == '[' &&
        ((!token.empty() && assignment_acceptable(last_read_token) && token_is_ident(token)) ||
         (token.empty() && (parser_state & PST_COMPASSIGN)))) {
      auto ttok = parse_matched_pair(cd, '[', ']', P_ARRAYSUB);
      if (!ttok) return -1;
      token += '[';
      token += *ttok;
      all_digit_token = false;
      goto next_character;
    }

    // "name=value": the byte after the '=' would be read and given back
    // unless it is "(".
    if (character == '=' && !token.empty() && (next_byte_in_place() == -1 || next_byte_in_place() == '(') &&
        (assignment_acceptable(last_read_token) || (parser_state & PST_ASSIGNOK)) && token_is_assignment(token)) {
      int peek_char = shell_getc(1);
      if (peek_char == '(') {
        auto ttok = parse_compound_assignment();
        if (!ttok) return -1;
        // The elements come back as text, so "a=(" up to ")" is rebuilt inside a single word;
        // W_COMPASSIGN later tells it from an ordinary value.
        token += "=(";
        token += *ttok;
        token += ')';
        all_digit_token = false;
        compound_assignment = true;
        goto next_character;
      }
      shell_ungetc(peek_char);
    }

    if (shellbreak(character)) {
      // The byte is given back for the next token but also stays in character, as read_token_word
      // must know whether '<' or '>' ended the word.
      shell_ungetc(character);
      return 0;
    }

  got_character:
    if (character == CTLESC || character == CTLNUL) token += CTLESC;
  got_escaped_character:
    all_digit_token = all_digit_token && digit(character);
    dollar_present |= character == '$';
    token += static_cast<char>(character);

  next_character:
    if (character == '\n' && should_prompt()) prompt_again();
    if (!pass_next) {
      // After each special piece the plain rest is taken in one go. When the ending byte is
      // returned it is still unread, so it needs no giving back.
      if (int brk = take_plain_run(token, all_digit_token); brk >= 0) {
        character = brk;
        return 0;
      }
    }
    cd = dstack_top();
    character = shell_getc(cd != '\'' && !pass_next);
  }

}

int read_token_word(int character, bool taken_in_place) {
  nesting_guard depth;
  // Local: a nested parse (inside $( )) reads words of its own.
  word_scan w;
  w.all_digit_token = digit(character);
  std::string &token = w.token;
  const bool &all_digit_token = w.all_digit_token, &dollar_present = w.dollar_present, &quoted = w.quoted,
             &compound_assignment = w.compound_assignment;
  // The word's text: w.token, or the bytes of the line for a word taken
  // whole in place (valid until the word record is made: nothing before
  // that changes the line unless it returns at once).
  std::string_view text;
  bool in_place = false;

  // A word starting with a digit takes the careful way, because "2" before '>' may have to become
  // a number and only that way tracks it.
  if (!all_digit_token && plain_word_byte(static_cast<unsigned char>(character))) {
    if (int brk = plain_word_in_place(character, taken_in_place, text); brk >= 0) {
      character = brk;
      in_place = true;
      goto got_text;
    }
  }
  if (read_word_bytes(character, w) < 0) return -1;
  text = token;

got_text:
  if (depth.too_deep) {
    report_too_deep();
    return -1;
  }
  // In "2>file" the word is ended by '>' and "2" becomes NUMBER; in "2 >file" a blank ends it and
  // it stays a word. After "<&" or ">&" the digits name a descriptor whatever follows. Values
  // outside int stay words.
  if (all_digit_token && !token.empty() &&
      (character == '<' || character == '>' || last_read_token == LESS_AND || last_read_token == GREATER_AND)) {
    std::int64_t lvalue;
    if (legal_number(token.c_str(), &lvalue) && lvalue >= INT_MIN && lvalue <= INT_MAX) {
      yylval.number = static_cast<int>(lvalue);
      return NUMBER;
    }
  }

  // Words longer than the longest fixed word pack to size 0 (no match).
  const short_word key(text);
  const fixed_word_slot *fixed = fixed_word(key);
  if (int result = special_case_tokens(text, fixed, key); result >= 0) return result;

  // In posix mode reserved words are tried before aliases, so an alias cannot replace them;
  // otherwise the check comes after alias expansion.
  if (posixly_correct)
    if (int r = check_for_reserved_word(fixed, key, dollar_present, quoted); r >= 0) return r;

  if (expand_aliases && !quoted) {
    int result = alias_expand_token(text);
    if (result == RE_READ_TOKEN) return RE_READ_TOKEN;
    // The request to expand the next word holds for one word only; it ends here if that word was
    // not an alias.
    parser_state &= ~PST_ALEXPNEXT;
  }

  if (!posixly_correct)
    if (int r = check_for_reserved_word(fixed, key, dollar_present, quoted); r >= 0) return r;

  word_desc *the_word = alloc_word_desc();
  if (in_place)
    the_word->word.assign(text);
  else
    the_word->word = std::move(token);
  const std::string &wtext = the_word->word;
  if (dollar_present) the_word->flags |= W_HASDOLLAR;
  if (quoted) the_word->flags |= W_QUOTED;
  if (compound_assignment && wtext.back() == ')') the_word->flags |= W_COMPASSIGN;
  if (has_equal_sign(wtext) && assignment(wtext, (parser_state & PST_COMPASSIGN) != 0)) {
    the_word->flags |= W_ASSIGNMENT;
    // "a=b" before a command gets both flags and becomes ASSIGNMENT_WORD below; in "echo a=b" the
    // word only gets W_ASSIGNMENT and remains a WORD.
    if (assignment_acceptable(last_read_token) || (parser_state & PST_COMPASSIGN)) {
      the_word->flags |= W_NOSPLIT;
      if (parser_state & PST_COMPASSIGN) the_word->flags |= W_NOGLOB;
    }
  }

  // After such a command name, later arguments of the form name=( ... ) are read as compound
  // assignments too, until an operator or newline clears the state.
  if (command_token_position(last_read_token)) {
    if (const short_word key(wtext); key == sw("eval") || key == sw("let")) {
      parser_state |= PST_ASSIGNOK;
    } else if (may_be_assignment_builtin(wtext)) {
      parse_outside_effects++;
      shell_builtin *b = builtin_address_internal(wtext, 0);
      if (b && (b->flags & ASSIGNMENT_BUILTIN)) parser_state |= PST_ASSIGNOK;
    }
  }

  yylval.word = the_word;

  // "{fd}>file" becomes REDIR_WORD with the text "fd". The closing brace must touch the operator,
  // and "{}" is too short to hold a name.
  if (wtext.size() > 2 && wtext[0] == '{' && wtext.back() == '}' && (character == '<' || character == '>')) {
    std::string name = wtext.substr(1, wtext.size() - 2);
    if (legal_identifier(name) || valid_array_reference(name, 0)) {
      the_word->word = std::move(name);
      yylval.word = the_word;
      return REDIR_WORD;
    }
    yylval.word = the_word;
  }

  int result = ((the_word->flags & (W_ASSIGNMENT | W_NOSPLIT)) == (W_ASSIGNMENT | W_NOSPLIT)) ? ASSIGNMENT_WORD : WORD;
  switch (last_read_token) {
    case FUNCTION:
      parser_state |= PST_ALLOWOPNBRC;
      function_dstart = line_number;
      break;
    case CASE:
    case SELECT:
    case FOR:
      if (word_top < MAX_CASE_NEST) word_top++;
      word_lineno[word_top] = line_number;
      expecting_in_token++;
      break;
    default:
      break;
  }
  return result;
}

// "((": an arithmetic command, the header of an arithmetic for, or two
// nested subshells.  -2 when "((" is an ordinary '('.
int parse_dparen(int c) {
  std::string wval;
  // After "for" only an arithmetic header can follow "((", so anything else is an error and is not
  // read again as subshells.
  if (last_read_token == FOR) {
    if (word_top < MAX_CASE_NEST) word_top++;
    arith_for_lineno = word_lineno[word_top] = line_number;
    int cmdtyp = parse_arith_cmd(wval, false);
    if (cmdtyp == 1) {
      word_desc *wd = alloc_word_desc();
      wd->word = wval;
      yylval.words = make_word_list(wd, nullptr);
      return ARITH_FOR_EXPRS;
    }
    return -1;
  }
  if (reserved_word_acceptable(last_read_token)) {
    int cmdtyp = parse_arith_cmd(wval, false);
    if (cmdtyp == 1) {
      word_desc *wd = make_word(wval);
      wd->flags = W_QUOTED | W_NOSPLIT | W_NOGLOB | W_NOTILDE | W_NOPROCSUB;
      yylval.words = make_word_list(wd, nullptr);
      return ARITH_CMD;
    }
    if (cmdtyp == 0) {
      // What was read is laid back over the input and '(' is returned as the first subshell's
      // opener. For "((a); b)" the pushed text is "(a);", and " b)" still follows on the line.
      push_string(wval, 0, nullptr);
      // Only possible after push_string, which adds the entry that is marked here.
      pushed_string_list.back().flags = PSH_DPAREN;
      if (!(parser_state & PST_CASEPAT)) parser_state |= PST_SUBSHELL;
      return c;
    }
    return -1;
  }
  return -2;
}

void discard_until(int character) {
  int c;
  while ((c = shell_getc(0)) != EOF && c != character) {
  }
  // The character found is left unread; read_token takes the newline after a comment itself.
  if (c != EOF) shell_ungetc(c);
}

}  // namespace

namespace {
// The expression of [[ ]], read whole as one COND_CMD token.
[[gnu::noinline]] int read_cond_command() {
  cond_lineno = line_number;
  // Set before cond_or, whose tokens come through read_token: without it read_token would enter
  // this function again, and "]]" would not be recognised.
  parser_state |= PST_CONDEXPR;
  cond_node *expr = cond_or();
  // The command is built before the error test, so that one dispose_command call can release the
  // expression as well.
  yylval.command = make_cond_command(expr);
  if (cond_token != COND_END) {
    dispose_command(yylval.command);
    yylval.command = nullptr;
    if (cond_token != COND_ERROR) {
      if (cond_token == yacc_EOF) {
        parser_error(cond_lineno, "unexpected EOF while looking for `]]'");
      } else {
        std::string etext = error_token_from_token(cond_token);
        if (!etext.empty())
          parser_error(cond_lineno, "syntax error in conditional expression: unexpected token `%s'", etext.c_str());
        else
          parser_error(cond_lineno, "syntax error in conditional expression");
      }
    }
    set_exit_status(2);
    return -1;
  }
  // The grammar receives COND_CMD now and COND_END from the next read_token, although "]]" has
  // already been consumed.
  token_to_read = COND_END;
  parser_state &= ~(PST_CONDEXPR | PST_CONDCMD);
  return COND_CMD;
}
}  // namespace

namespace {
// shell_getc and shell_ungetc with their common cases in place (the same
// effects: the byte is taken from or put back into the current line).
inline int lexer_getc(int remove_quoted_newline) {
  if (const int c = next_byte_in_place(); c >= 0) {
    shell_input_line_index++;
    unquoted_backslash = 0;
    return c;
  }
  return shell_getc(remove_quoted_newline);
}

inline void lexer_ungetc(int c) {
  // Writes the byte back over its place, so the line stays right even if c differs from what stood
  // there. At index 0 there is no room, and shell_ungetc has to handle it.
  if (c >= 0 && !shell_input_line.empty() && shell_input_line_index > 0)
    shell_input_line[--shell_input_line_index] = static_cast<char>(c);
  else
    shell_ungetc(c);
}

// The operator that character (a shellmeta byte) starts; -2 when it starts
// a word instead (a process substitution).
[[gnu::noinline]] int read_operator(int character) {
  if (character == '<' || character == '>') parser_state &= ~PST_ALEXPNEXT;
  parser_state &= ~PST_ASSIGNOK;
  int peek_char;
  // After the ')' that closes a substitution comes text of the outer word, so a backslash-newline
  // there must not be joined on behalf of the body.
  if ((parser_state & PST_CMDSUBST) && character == shell_eof_token)
    peek_char = lexer_getc(0);
  else
    peek_char = lexer_getc(1);

  if (character == peek_char) {
    switch (character) {
      case '<': {
        int c2 = lexer_getc(1);
        if (c2 == '-') return LESS_LESS_MINUS;
        if (c2 == '<') return LESS_LESS_LESS;
        lexer_ungetc(c2);
        return LESS_LESS;
      }
      case '>':
        return GREATER_GREATER;
      case ';': {
        // After ";;" the next clause starts with a pattern, in which aliases and most reserved
        // words must not be recognised.
        parser_state |= PST_CASEPAT;
        parser_state &= ~PST_ALEXPNEXT;
        int c2 = lexer_getc(1);
        if (c2 == '&') return SEMI_SEMI_AND;
        lexer_ungetc(c2);
        return SEMI_SEMI;
      }
      case '&':
        return AND_AND;
      case '|':
        return OR_OR;
      case '(': {
        int result = parse_dparen(character);
        // Not arithmetic here: the second '(' is given back below and the first is returned as an
        // ordinary token.
        if (result == -2) break;
        return result;
      }
      default:
        break;
    }
  } else if (character == '<' && peek_char == '&') {
    return LESS_AND;
  } else if (character == '>' && peek_char == '&') {
    return GREATER_AND;
  } else if (character == '<' && peek_char == '>') {
    return LESS_GREATER;
  } else if (character == '>' && peek_char == '|') {
    return GREATER_BAR;
  } else if (character == '&' && peek_char == '>') {
    int c2 = lexer_getc(1);
    if (c2 == '>') return AND_GREATER_GREATER;
    lexer_ungetc(c2);
    return AND_GREATER;
  } else if (character == '|' && peek_char == '&') {
    return BAR_AND;
  } else if (character == ';' && peek_char == '&') {
    parser_state |= PST_CASEPAT;
    parser_state &= ~PST_ALEXPNEXT;
    return SEMI_AND;
  }

  lexer_ungetc(peek_char);

  // WORD, '(' and ')' in a row are the head of a function definition, so a "{" as the next word
  // opens its body.
  if (character == ')' && last_read_token == '(' && token_before_that == WORD) {
    parser_state |= PST_ALLOWOPNBRC;
    parser_state &= ~PST_ALEXPNEXT;
    function_bstart = line_number;
  }
  // A ')' ends a case pattern before it ends a subshell, so a case inside "( )" does not close the
  // subshell with its first pattern.
  if (character == '(' && !(parser_state & PST_CASEPAT))
    parser_state |= PST_SUBSHELL;
  else if ((parser_state & PST_CASEPAT) && character == ')')
    parser_state &= ~PST_CASEPAT;
  else if ((parser_state & PST_SUBSHELL) && character == ')')
    parser_state &= ~PST_SUBSHELL;

  // The '(' has been given back by now, so read_token_word finds it again after the '<' or '>' and
  // reads the process substitution as part of a word.
  if ((character == '<' || character == '>') && peek_char == '(') return -2;
  return character;
}

}  // namespace

int read_token(int command) {
  if (command == RESET) {
    reset_parser();
    return '\n';
  }
  if (token_to_read) {
    int result = token_to_read;
    if (token_to_read == WORD || token_to_read == ASSIGNMENT_WORD) {
      yylval.word = word_desc_to_read;
      word_desc_to_read = nullptr;
    }
    token_to_read = 0;
    return result;
  }

  // Only true between "[[" and the start of its expression; once PST_CONDEXPR is set, the tokens
  // are read in the normal way below.
  if ((parser_state & (PST_CONDCMD | PST_CONDEXPR)) == PST_CONDCMD) return read_cond_command();

  int character;
  bool first_in_place;  // character was taken from the line just now
re_read_token:
  first_in_place = false;
  // Blanks of the current line are skipped in place when nothing is pending.
  // The byte after them is taken in place too when shell_getc would hand
  // it out as it is.
  if (!terminating_signal && !interrupt_state && !sigwinch_received && !eol_ungetc_lookahead) {
    const std::size_t n = shell_input_line.size();
    std::size_t i = shell_input_line_index;
    while (i < n && shellblank(shell_input_line[i]) && shell_input_line[i] != 0) i++;
    if (i != shell_input_line_index) {
      shell_input_line_index = i;
      unquoted_backslash = 0;
    }
    // The end of the line, a zero byte and a backslash all go to shell_getc, which can fetch a new
    // line or join a continued one.
    const unsigned char uc = i < n ? static_cast<unsigned char>(shell_input_line[i]) : 0;
    if (uc && uc != '\\') {
      shell_input_line_index = i + 1;
      unquoted_backslash = 0;
      character = uc;
      first_in_place = true;
      goto got_first_byte;
    }
  }
  // A blank from shell_getc (the first byte of a new line, say): the rest of
  // the run is skipped in place again.
  character = shell_getc(1);
  if (character != EOF && shellblank(character)) goto re_read_token;
  if (character == EOF) {
    EOF_Reached = 1;
    return yacc_EOF;
  }
  if (character == 0) {
    // A zero byte ends a string input. Within alias text it ends only the alias, and reading goes
    // on with the text beneath it.
    if (vesk_input.type == st_string && !parser_expanding_alias()) {
      EOF_Reached = 1;
      return yacc_EOF;
    }
    goto re_read_token;
  }

got_first_byte:
  if (character == '#' && (!interactive || interactive_comments)) {
    parser_state |= PST_COMMENT;
    // Stops in front of the newline, which the next call consumes. The comment then counts as a
    // plain newline, so pending here-documents are still gathered.
    discard_until('\n');
    shell_getc(0);
    parser_state &= ~PST_COMMENT;
    character = '\n';
  }

  if (character == '\n') {
    // Bodies begin on the line after the command, so they are read before the grammar sees the
    // newline and can finish the command.
    if (need_here_doc) gather_here_documents();
    parser_state &= ~PST_ASSIGNOK;
    return character;
  }

  if (parser_state & PST_REGEXP) goto tokword;

  if (shellmeta(character)) {
    if (int op = read_operator(character); op != -2) return op;
    goto tokword;
  }

  // In "2>&-" the '-' is a token of its own, which closes the descriptor.
  if (character == '-' && (last_read_token == LESS_AND || last_read_token == GREATER_AND)) return character;

tokword:
  {
    int result = read_token_word(character, first_in_place);
    // An alias value now lies over the line. Everything starts again, since the value may begin
    // with blanks, an operator or a comment.
    if (result == RE_READ_TOKEN) goto re_read_token;
    return result;
  }
}

// ---------------------------------------------------------------- history joining

const char *history_delimiting_chars(const char *line) {
  // Carries one fact from the line holding "<<" to the first call for its body, so that exactly
  // one newline is put between them. Any call outside a here-document clears it first.
  static int last_was_heredoc = 0;
  if (!(parser_state & PST_HEREDOC)) last_was_heredoc = 0;
  // A line break inside open quotes is part of the text, so it has to stay a newline.
  if (!dstack.empty()) return "\n";
  if (parser_state & PST_HEREDOC) {
    if (last_was_heredoc) {
      last_was_heredoc = 0;
      return "\n";
    }
    return here_doc_first_line ? "\n" : "";
  }
  if (parser_state & PST_COMPASSIGN) return " ";
  if (token_before_that == ')') {
    // "f()" followed by "{" on the next line must not become "f(); {", which is a syntax error.
    // After the ')' of a case pattern a ';' would be just as wrong.
    if (two_tokens_ago == '(') return " ";
    if (parser_state & PST_CASESTMT) return " ";
    return "; ";
  }
  if (token_before_that == WORD && two_tokens_ago == FUNCTION) return " ";
  if (current_command_line_count > 1 && last_read_token == '\n' && std::strstr(line, "<<")) {
    last_was_heredoc = 1;
    return "\n";
  }
  if (current_command_line_count > 1 && need_here_doc > 0) return "\n";
  if (token_before_that == WORD && two_tokens_ago == FOR) {
    const char *t = line;
    while (*t == ' ' || *t == '\t') t++;
    // "for x" followed by a line starting with "in" continues the header and takes a blank;
    // otherwise, as with "do", a ';' is needed.
    return (t[0] == 'i' && t[1] == 'n') ? " " : ";";
  }
  if (token_before_that == WORD && two_tokens_ago == CASE && (parser_state & PST_CASESTMT)) return " ";
  // After these tokens a ';' would be an empty command, as in "then ;", so the lines are joined
  // with a blank.
  switch (token_before_that) {
    case '\n': case '{': case '(': case ')': case ';': case '&': case '|': case CASE: case DO: case ELSE:
    case IF: case SEMI_SEMI: case SEMI_AND: case SEMI_SEMI_AND: case THEN: case UNTIL: case WHILE:
    case AND_AND: case OR_OR: case IN:
      return " ";
    default:
      break;
  }
  // A blank line adds no separator of its own, except after the newline that ended a line of a
  // longer command, where "; " is still due.
  if (line_isblank(line))
    return (current_command_line_count > 1 && last_read_token == '\n' && token_before_that != '\n') ? "; " : "";
  return "; ";
}
