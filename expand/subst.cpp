// The expansion driver, the single expansion pass over a word, the string
// entry points and assignment statements.
#include "expand/subst.h"

#include <array>
#include <cstring>

#include "builtins/builtins.h"
#include "core/copy_cmd.h"
#include "core/dispose_cmd.h"
#include "builtins/shopt.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/locale.h"
#include "core/make_cmd.h"
#include "core/parser.h"
#include "core/print_cmd.h"
#include "core/quoting_bytes.h"
#include "core/shell.h"
#include "core/stackguard.h"
#include "core/support/quote.h"
#include "exec/execute_cmd.h"
#include "exec/redir.h"
#include "exec/sig.h"
#include "expand/array.h"
#include "expand/arrayfunc.h"
#include "expand/braces.h"
#include "expand/comsub.h"
#include "expand/env.h"
#include "expand/glob/glob.h"
#include "expand/param.h"
#include "expand/quote.h"
#include "expand/scan.h"
#include "expand/specialvars.h"
#include "expand/variables.h"

// ---------------------------------------------------------------- state

namespace {
word_list expand_word_error_obj;
word_list expand_word_fatal_obj;
word_desc expand_wdesc_error_obj;
word_desc expand_wdesc_fatal_obj;
}  // namespace

word_list *const expand_word_error = &expand_word_error_obj;
word_list *const expand_word_fatal = &expand_word_fatal_obj;
word_desc *const expand_wdesc_error = &expand_wdesc_error_obj;
word_desc *const expand_wdesc_fatal = &expand_wdesc_fatal_obj;

word_list *garglist = nullptr;
word_list *subst_assign_varlist = nullptr;
int tempenv_assign_error = 0;
word_list *cached_quoted_dollar_at = nullptr;
int assigning_in_environment = 0;
int assignment_set_status = 0;
int no_longjmp_on_fatal_error = 0;
int singlequote_translations = 0;
int patsub_replacement = 1;
int extended_quote = 1;

void exp_jump_to_top_level(int code) {
  set_pipestatus_from_exit(last_command_exit_value);
  expand_no_split_dollar_star = 0;
  if (expanding_redir) {
    undo_partial_redirects();
    expanding_redir = 0;
  }
  assigning_in_environment = 0;
  if (parse_and_execute_level == 0) top_level_cleanup();
  jump_to_top_level(code);
}

// ---------------------------------------------------------------- the pass

namespace {

enum quoted_state_kind { UNQUOTED, PARTIALLY_QUOTED, WHOLLY_QUOTED };

// Frees a temporary word on every way out.
struct word_holder {
  word_desc *w;
  explicit word_holder(word_desc *word) : w(word) {}
  ~word_holder() { dispose_word(w); }
  word_holder(const word_holder &) = delete;
  word_holder &operator=(const word_holder &) = delete;
};

// Frees a word list on every way out unless released.
struct list_holder {
  word_list *l;
  explicit list_holder(word_list *list = nullptr) : l(list) {}
  ~list_holder() {
    if (l) dispose_words(l);
  }
  word_list *release() {
    word_list *r = l;
    l = nullptr;
    return r;
  }
  list_holder(const list_holder &) = delete;
  list_holder &operator=(const list_holder &) = delete;
};


inline char at(std::string_view s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

inline bool isifs(char c) { return ifs_cmap[static_cast<unsigned char>(c)] != 0; }

inline bool is_quoted_null(const std::string &s) { return s.size() == 1 && s[0] == CTLNUL; }

constexpr int COMMON_WORD_BITS = W_ASSIGNMENT | W_COMPASSIGN | W_NOGLOB | W_NOBRACE | W_ARRAYREF;

// Characters a backslash escapes inside double quotes and here-documents.
bool in_dquote_set(char c) {
  return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}
bool in_heredoc_set(char c) { return c == '$' || c == '`' || c == '\\'; }

// Text the pass would copy unchanged, unquoted and outside arithmetic:
// nothing to expand, quote or protect.  ('[' matters only in arithmetic or
// as a separator, which the IFS test covers.)
bool plain_word_text(const std::string &text) {
  static const auto active = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("$`\\'\"~<> ")) t[c] = true;
    t[static_cast<unsigned char>(CTLESC)] = true;
    t[static_cast<unsigned char>(CTLNUL)] = true;
    return t;
  }();
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (active[c] || ifs_cmap[c]) return false;
  return true;
}

bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

}  // namespace

namespace {
// Whether a value holds CTLESC or CTLNUL.  Short values are looked at byte
// by byte; longer ones by two memchr scans (find_first_of would make one
// call per byte).
inline bool has_quoting_byte(const std::string &v) {
  if (v.size() <= 16) {
    for (char c : v)
      if (c == CTLESC || c == CTLNUL) return true;
    return false;
  }
  return std::memchr(v.data(), CTLESC, v.size()) || std::memchr(v.data(), CTLNUL, v.size());
}
}  // namespace

const std::string *plain_scalar_value(std::string_view name) {
  if (!shell_variables) return nullptr;
  if (temporary_env && hash_lookup(name, temporary_env.get())) return nullptr;
  shell_variable *v = var_lookup(name, shell_variables);
  if (!v || v->get_hook || (v->attributes & (att_nameref | att_invisible | att_array | att_assoc)))
    return nullptr;
  const std::string *val = value_cell(v);
  if (!val || has_quoting_byte(*val)) return nullptr;
  return val;
}

namespace {

// Text that is exactly one reference $NAME or ${NAME}, or $1 to $9, or one
// of those wholly inside double quotes: the value of NAME when it is a set
// scalar that expands to its stored text with nothing else happening (no
// hook, no reference, no temporary binding, no quoting bytes in it), or the
// set positional parameter without quoting bytes; null when the text needs
// the full pass.  *dquoted tells whether the quotes were there.
const std::string *lone_scalar_reference(std::string_view text, bool *dquoted) {
  std::size_t n = text.size();
  bool dq = n >= 2 && text[0] == '"' && text[n - 1] == '"';
  if (dq) text = text.substr(1, n - 2);
  if (text.size() < 2 || text[0] != '$') return nullptr;
  std::string_view name = text.substr(1);
  if (name.size() == 1 && name[0] >= '1' && name[0] <= '9') {
    const std::optional<std::string> &v = dollar_vars[name[0] - '0'];
    if (!v || has_quoting_byte(*v)) return nullptr;
    *dquoted = dq;
    return &*v;
  }
  if (name[0] == '{') {
    if (name.size() < 3 || name.back() != '}') return nullptr;
    name = name.substr(1, name.size() - 2);
  }
  if (!ident_start(name[0])) return nullptr;
  for (char c : name)
    if (!ident_char(c)) return nullptr;
  const std::string *val = plain_scalar_value(name);
  if (!val) return nullptr;
  *dquoted = dq;
  return val;
}

// Text that is exactly one ${NAME OP WORD} that plain_brace_operator
// handles, or that wholly inside double quotes: its value (the same either
// way).  *dquoted tells whether the quotes were there.
std::optional<std::string> plain_brace_word(std::string_view text, bool *dquoted) {
  std::size_t n = text.size();
  bool dq = n >= 2 && text[0] == '"' && text[n - 1] == '"';
  if (dq) text = text.substr(1, n - 2);
  if (text.size() < 4 || text[0] != '$' || text[1] != '{') return std::nullopt;
  std::optional<std::string> r = plain_brace_operator(text);
  if (r) *dquoted = dq;
  return r;
}

// The name of the $NAME or ${NAME} reference at text[j] (a '$'), with j
// moved past it; empty, with j unchanged, when there is none.
std::string_view plain_reference_at(std::string_view text, std::size_t &j) {
  std::size_t k = j + 1;
  bool braced = k < text.size() && text[k] == '{';
  if (braced) k++;
  std::size_t start = k;
  if (k >= text.size() || !ident_start(text[k])) return {};
  while (k < text.size() && ident_char(text[k])) k++;
  std::string_view name = text.substr(start, k - start);
  if (braced) {
    if (k >= text.size() || text[k] != '}') return {};
    k++;
  }
  j = k;
  return name;
}

// An assignment value made only of literal text and $NAME / ${NAME}
// references to plain set scalars (`x=item$i`, `p=$dir/$file`), with at
// least one reference unless need_reference is false: the value, the pieces
// joined.  Nothing else in the text may need the pass (quotes, escapes,
// tildes, substitutions).
std::optional<std::string> simple_assignment_value(std::string_view text,
                                                   bool need_reference = true) {
  std::string out;
  bool any = false;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    switch (c) {
      case '\\': case '\'': case '"': case '`': case '~': case '<': case '>': case CTLESC:
      case CTLNUL:
        return std::nullopt;
      default:
        break;
    }
    if (c != '$') {
      out += c;
      i++;
      continue;
    }
    std::size_t j = i;
    std::string_view name = plain_reference_at(text, j);
    if (name.empty()) return std::nullopt;
    const std::string *val = plain_scalar_value(name);
    if (!val) return std::nullopt;
    out += *val;
    any = true;
    i = j;
  }
  if (!any && need_reference) return std::nullopt;
  return out;
}

const unsigned char *abstab();

// Arithmetic text (quoted as an arithmetic expansion) of literal text and
// $NAME / ${NAME} references to plain set scalars with non-empty values: the
// pieces joined, which is what the pass gives when no value holds a
// character it would backslash-quote inside a subscript (abstab) and no
// subscript nests; nullopt otherwise.
std::optional<std::string> plain_arith_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  int depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    switch (c) {
      case '\\': case '\'': case '"': case '`': case '~': case CTLESC: case CTLNUL:
        return std::nullopt;
      case '<': case '>':
        if (at(text, i + 1) == '(') return std::nullopt;
        break;
      case '[':
        if (depth++ > 0) return std::nullopt;
        break;
      case ']':
        if (depth > 0) depth--;
        break;
      default:
        break;
    }
    if (c != '$') {
      out += c;
      i++;
      continue;
    }
    std::size_t j = i;
    std::string_view name = plain_reference_at(text, j);
    if (name.empty()) return std::nullopt;
    const std::string *val = plain_scalar_value(name);
    if (!val || val->empty()) return std::nullopt;
    const unsigned char *quoted_in_subscript = abstab();
    for (unsigned char v : *val)
      if (quoted_in_subscript[v]) return std::nullopt;
    out += *val;
    i = j;
  }
  return out;
}

// A here-document body of literal text and $NAME / ${NAME} references to
// plain set scalars: the text with the values put in, which is what the pass
// gives for it; nullopt when anything else is in it (or the result would be
// empty).  The pass leaves quotes, '[', '~', '<' and '>' unprotected in a
// here-document, so any of those that is also a separator sends the text to
// the pass too.
std::optional<std::string> plain_here_document(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': case '`': case static_cast<unsigned char>(CTLESC):
      case static_cast<unsigned char>(CTLNUL):
        return std::nullopt;
      case '"': case '\'': case '[': case '~': case '<': case '>':
        if (ifs_cmap[c]) return std::nullopt;
        break;
      default:
        break;
    }
    if (c != '$') {
      out += static_cast<char>(c);
      i++;
      continue;
    }
    std::size_t j = i;
    std::string_view name = plain_reference_at(text, j);
    if (name.empty()) return std::nullopt;
    const std::string *val = plain_scalar_value(name);
    if (!val) return std::nullopt;
    out += *val;
    i = j;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// A value that is one field as it stands: no globbing character, no
// separator when unquoted.
bool stands_as_one_field(const std::string &val, bool dquoted) {
  static const auto globbing = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("*?[]\\+@!()")) t[c] = true;
    return t;
  }();
  if (val.empty()) return false;
  if (dquoted) {
    for (unsigned char c : val)
      if (globbing[c]) return false;
  } else {
    for (unsigned char c : val)
      if (globbing[c] || ifs_cmap[c]) return false;
  }
  return true;
}

// "${NAME[@]}" of a set indexed or associative array (no hook, reference or
// temporary binding) whose elements each stand as one quoted field (not
// empty, no globbing character, no quoting bytes): a field per element, in
// order, as the pass gives them after joining and splitting them again; null
// otherwise.
word_list *quoted_all_elements(std::string_view text) {
  constexpr std::string_view head("\"${"), tail("[@]}\"");
  if (text.size() <= head.size() + tail.size() || text.substr(0, head.size()) != head ||
      text.substr(text.size() - tail.size()) != tail)
    return nullptr;
  std::string_view name = text.substr(head.size(), text.size() - head.size() - tail.size());
  if (!ident_start(name[0])) return nullptr;
  for (char c : name)
    if (!ident_char(c)) return nullptr;
  if (!shell_variables) return nullptr;
  if (temporary_env && hash_lookup(name, temporary_env.get())) return nullptr;
  shell_variable *v = var_lookup(name, shell_variables);
  if (!v || v->get_hook || (v->attributes & (att_nameref | att_invisible)) ||
      !(array_p(v) || assoc_p(v)) || !var_isset(v))
    return nullptr;
  word_list *l = assoc_p(v) ? assoc_to_word_list(assoc_cell(v)) : array_to_word_list(array_cell(v));
  for (word_list *t = l; t; t = t->next) {
    const std::string &e = t->word->word;
    if (!stands_as_one_field(e, true) || std::memchr(e.data(), CTLESC, e.size()) ||
        std::memchr(e.data(), CTLNUL, e.size())) {
      dispose_words(l);
      return nullptr;
    }
    t->word->flags = W_QUOTED;
  }
  return l;
}

word_desc *new_word(std::string text, int flags) {
  word_desc *w = alloc_word_desc();
  w->word = std::move(text);
  w->flags = flags;
  return w;
}

// A word (flags 0) of TEXT, which may be left empty: copied when the
// record's buffer holds it (one copy, no allocation), else moved.
word_desc *word_taking(std::string &text) {
  word_desc *w = alloc_word_desc();
  if (text.size() <= w->word.capacity())
    w->word.append(text);
  else
    w->word = std::move(text);
  return w;
}

// The sentinel for an error found in the pass: fatal in a non-interactive
// POSIX-mode shell.
word_list *pass_error_sentinel() {
  return (!interactive_shell && posixly_correct) ? expand_word_fatal : expand_word_error;
}

// The table of characters quoted in an expanded arithmetic subscript.
const unsigned char *abstab() {
  static unsigned char table[256];
  static bool built = false;
  if (!built) {
    for (unsigned char c : std::string_view("\"$'[\\]`~")) table[c] = 1;
    built = true;
  }
  return table;
}

// Appends an expansion's text to the word being built; into an empty word
// whose buffer cannot hold it (a long value or command substitution output)
// the text moves instead.
inline void take_text(std::string &istring, std::string &text) {
  if (istring.empty() && text.size() > istring.capacity())
    istring.swap(text);
  else
    istring += text;
}

}  // namespace

word_list *expand_word_internal(word_desc *word, int quoted, int isexp, int *contains_dollar_at,
                                int *expanded_something) {
  if (!word) return nullptr;
  // Nested ${ } and quotes recurse through here; deep nesting must not run
  // out of C stack.
  check_stack_depth();
  const std::string &string = word->word;

  // A lone "$@" with parameters: the cached quoted list.
  if (string == "\"$@\"" && word->flags == (W_HASDOLLAR | W_QUOTED) && dollar_vars[1]) {
    if (contains_dollar_at) *contains_dollar_at = 1;
    if (expanded_something) *expanded_something = 1;
    if (!cached_quoted_dollar_at) cached_quoted_dollar_at = quote_list(list_rest_of_args());
    return copy_word_list(cached_quoted_dollar_at);
  }

  const bool unquoted_text = !(quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT));
  const bool word_splits = isexp == 0 && !(word->flags & (W_NOSPLIT | W_NOSPLIT2));
  const std::size_t len = string.size();

  // A plain word (nothing to expand, quote or protect) is its own result.
  if (quoted == 0 && plain_word_text(string))
    return make_word_list(new_word(string, word->flags & COMMON_WORD_BITS), nullptr);

  std::string istring;
  istring.reserve(len + 16);
  std::size_t sindex = 0;
  quoted_state_kind quoted_state = UNQUOTED;
  int had_quoted_null = 0;
  int quoted_dollar_at = 0;
  int has_dollar_at = 0;
  int has_quoted_ifs = 0;
  int split_on_spaces = 0;
  bool tflag = false;
  long assignoff = -1;
  int dummy_expanded = 0;
  int *expanded = expanded_something ? expanded_something : &dummy_expanded;
  std::mbstate_t state{};

  auto char_len = [&](std::size_t i) {
    std::size_t n = mb_char_len(string, i, state);
    return n ? n : 1;
  };
  auto add_plain = [&]() {
    std::size_t n = char_len(sindex);
    istring.append(string, sindex, n);
    sindex += n;
  };
  auto add_protected = [&](std::size_t i) {
    std::size_t n = char_len(i);
    istring += CTLESC;
    istring.append(string, i, n);
    return n;
  };
  auto add_ifs_char = [&]() {
    char c = string[sindex];
    if (!unquoted_text || (word_splits && isifs(c))) {
      if (unquoted_text) has_quoted_ifs++;
      sindex += add_protected(sindex);
    } else {
      add_plain();
    }
  };
  // '=', ':' and the like: protected only when they would split.
  auto add_maybe_ifs = [&](bool count) {
    if (word_splits && isifs(string[sindex])) {
      if (count && unquoted_text) has_quoted_ifs++;
      sindex += add_protected(sindex);
    } else {
      add_plain();
    }
  };
  auto fail = [&](word_list *sentinel) {
    word->word.clear();
    return sentinel;
  };
  // An empty quoted string inside a word.
  auto empty_quoted_piece = [&](bool set_null) {
    if (set_null) had_quoted_null = 1;
    if (quoted_state == PARTIALLY_QUOTED) {
      if (unquoted_text && (word->flags & W_EXPANDRHS) && !(word->flags & (W_NOSPLIT | W_ASSIGNRHS)))
        istring += CTLNUL;
      else if (word->flags & (W_NOSPLIT | W_NOSPLIT2))
        ;  // dropped
      else
        istring += CTLNUL;
    } else {
      istring += CTLNUL;
    }
  };

  while (sindex < len) {
    char c = string[sindex];
    switch (c) {
      case CTLESC:
        if (sindex + 1 >= len) {
          istring += CTLESC;
          sindex++;
        } else {
          istring += CTLESC;
          sindex++;
          add_plain();
        }
        break;

      case '<':
      case '>':
        if (at(string, sindex + 1) == '(' && unquoted_text && !(word->flags & W_NOPROCSUB)) {
          std::size_t t_index = sindex + 2;
          std::optional<std::string> body =
              extract_process_subst(string, c == '<' ? "<(" : ">(", t_index,
                                    (word->flags & W_COMPLETE) ? SX_COMPLETE : 0);
          if (body) {
            std::optional<std::string> path = process_substitute(*body, c == '>');
            if (path) istring += *path;
          }
          sindex = t_index + 1;
        } else {
          add_plain();
        }
        break;

      case '=':
        if (word->flags & (W_ASSIGNRHS | W_NOTILDE)) {
          add_maybe_ifs(false);
          break;
        }
        if ((word->flags & W_ASSIGNMENT) && (!posixly_correct || (word->flags & W_TILDEEXP)) &&
            assignoff == -1 && sindex > 0) {
          assignoff = static_cast<long>(sindex);
          if (at(string, sindex + 1) == '~') tflag = true;
          if (word->flags & W_ASSIGNARG) word->flags |= W_ASSIGNRHS;
        }
        add_maybe_ifs(true);
        break;

      case ':':
        if (!(word->flags & (W_NOTILDE | W_NOASSNTILDE)) &&
            (word->flags & (W_ASSIGNMENT | W_ASSIGNRHS)) &&
            (!posixly_correct || (word->flags & W_TILDEEXP)) && at(string, sindex + 1) == '~')
          tflag = true;
        add_maybe_ifs(false);
        break;

      case '~': {
        if ((word->flags & W_NOTILDE) || (sindex > 0 && !tflag) || !unquoted_text) {
          if (unquoted_text && word_splits)
            add_ifs_char();
          else
            add_plain();
          tflag = false;
          break;
        }
        tflag = false;
        int mode = (word->flags & W_ASSIGNRHS) ? 2
                   : (word->flags & (W_ASSIGNMENT | W_TILDEEXP)) ? 1
                                                                 : 0;
        int tlen = 0;
        std::string rest = string.substr(sindex);
        std::string prefix = vesk_tilde_find_word(
            rest, (word->flags & (W_ASSIGNMENT | W_ASSIGNRHS | W_TILDEEXP)) ? 1 : 0, &tlen);
        if (!prefix.empty() && tlen > 0) {
          std::string result = vesk_tilde_expand(prefix, mode);
          if (!result.empty() && result[0] == '~' && result == prefix) {
            add_plain();
          } else {
            sindex += static_cast<std::size_t>(tlen);
            if (result.empty()) had_quoted_null = 1;
            istring += quote_string(result);
          }
        } else {
          add_plain();
        }
        break;
      }

      case '$': {
        *expanded = 1;
        int temp_has_dollar_at = 0;
        int pflags = 0;
        if (word->flags & W_NOCOMSUB) pflags |= PF_NOCOMSUB;
        if (word->flags & W_NOSPLIT2) pflags |= PF_NOSPLIT2;
        if (word->flags & W_ASSIGNRHS) pflags |= PF_ASSIGNRHS;
        if (word->flags & W_COMPLETE) pflags |= PF_COMPLETE;
        word_desc *tword = param_expand(string, sindex, quoted, expanded, &temp_has_dollar_at,
                                        &quoted_dollar_at, &had_quoted_null, pflags);
        has_dollar_at += temp_has_dollar_at;
        if (tword == expand_wdesc_error) return fail(expand_word_error);
        if (tword == expand_wdesc_fatal) return fail(expand_word_fatal);
        if (contains_dollar_at && has_dollar_at) *contains_dollar_at = 1;
        if (tword) {
          if (tword->flags & (W_HASQUOTEDNULL | W_SAWQUOTEDNULL)) had_quoted_null = 1;
          if (tword->flags & W_SPLITSPACE) split_on_spaces++;
          if (!(had_quoted_null && is_quoted_null(tword->word))) take_text(istring, tword->word);
          dispose_word(tword);
        }
        break;
      }

      case '`': {
        std::size_t t_index = sindex + 1;
        std::optional<std::string> body = string_extract(
            string, t_index, "`", (word->flags & W_COMPLETE) ? SX_COMPLETE : SX_REQMATCH);
        if (!body) {
          if (sindex + 1 >= len) {
            add_plain();
            break;
          }
          last_command_exit_value = 1;
          std::string rest = string.substr(sindex);
          report_error("bad substitution: no closing \"`\" in %s", rest.c_str());
          return fail(pass_error_sentinel());
        }
        *expanded = 1;
        if (word->flags & W_NOCOMSUB) {
          std::size_t e = t_index < len ? t_index + 1 : len;
          istring.append(string, sindex, e - sindex);
        } else {
          de_backslash(*body);
          word_desc *tword = command_substitute(*body, quoted, 0);
          if (tword) {
            take_text(istring, tword->word);
            dispose_word(tword);
          }
        }
        sindex = t_index < len ? t_index + 1 : len;
        break;
      }

      case '\\': {
        char n = at(string, sindex + 1);
        if (n == '\n' && sindex + 1 < len) {
          sindex += 2;
          break;
        }
        bool has_n = sindex + 1 < len;
        bool in_set;
        if ((quoted & Q_HERE_DOCUMENT) && (quoted & Q_DOLBRACE) && n == '"')
          in_set = in_dquote_set(n);
        else if (quoted & Q_HERE_DOCUMENT)
          in_set = in_heredoc_set(n);
        else if (quoted & Q_DOUBLE_QUOTES)
          in_set = in_dquote_set(n);
        else
          in_set = false;
        if ((quoted & Q_DOLBRACE) && n == '}') {
          sindex += 1 + add_protected(sindex + 1);
        } else if (quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT)) {
          if (!has_n) {
            istring += CTLESC;
            istring += '\\';
            sindex = len;
          } else if (!in_set && isexp == 0 && isifs(n)) {
            istring += CTLESC;
            istring += '\\';
            sindex += 1 + add_protected(sindex + 1);
          } else if (!in_set) {
            istring += '\\';
            sindex++;
            add_plain();
          } else {
            sindex += 1 + add_protected(sindex + 1);
          }
        } else {
          if (!has_n) {
            istring += CTLNUL;
            sindex = len;
          } else {
            sindex += 1 + add_protected(sindex + 1);
          }
        }
        break;
      }

      case '"': {
        if (!unquoted_text && !(quoted & Q_ARITH)) {
          add_plain();
          break;
        }
        std::size_t t_index = ++sindex;
        std::string body = string_extract_double_quoted(
            string, sindex, (word->flags & W_COMPLETE) ? SX_COMPLETE : 0);
        quoted_state = (t_index == 1 && sindex >= len) ? WHOLLY_QUOTED : PARTIALLY_QUOTED;
        word_list *list = nullptr;
        int temp_dollar_at = 0;
        if (!body.empty()) {
          {
            word_holder tword(new_word(
                body, word->flags & (W_ASSIGNARG | W_ASSIGNRHS | W_COMPLETE | W_NOCOMSUB | W_NOPROCSUB)));
            list = expand_word_internal(tword.w, Q_DOUBLE_QUOTES | (quoted & Q_ARITH), 0,
                                        &temp_dollar_at, nullptr);
          }
          if (list == expand_word_error || list == expand_word_fatal) return fail(list);
          if (!list && temp_dollar_at) {
            quoted_dollar_at++;
            has_dollar_at += temp_dollar_at;
            if (contains_dollar_at) *contains_dollar_at = 1;
            *expanded = 1;
            break;
          }
          if (list && !list->next && (list->word->flags & W_HASQUOTEDNULL)) {
            if (had_quoted_null && temp_dollar_at) quoted_dollar_at++;
            had_quoted_null = 1;
          }
          dequote_list(list);
          if (temp_dollar_at) {
            quoted_dollar_at++;
            has_dollar_at += temp_dollar_at;
            if (contains_dollar_at) *contains_dollar_at = 1;
            *expanded = 1;
          }
        }
        if (list && list->next) {
          std::optional<std::string> piece = quoted_dollar_at
                                                 ? string_list_dollar_at(list, Q_DOUBLE_QUOTES, 0)
                                                 : string_list(quote_list(list));
          if (piece) istring += *piece;
          dispose_words(list);
        } else if (list) {
          std::string t = std::move(list->word->word);
          if ((list->word->flags & W_HASQUOTEDNULL) && !is_quoted_null(t)) remove_quoted_nulls(t);
          dispose_words(list);
          istring += quote_string(t);
        } else {
          empty_quoted_piece(true);
        }
        break;
      }

      case '\'': {
        if (!unquoted_text) {
          add_plain();
          break;
        }
        std::size_t t_index = ++sindex;
        std::string body = string_extract_single_quoted(string, sindex, 0);
        quoted_state = (t_index == 1 && sindex >= len) ? WHOLLY_QUOTED : PARTIALLY_QUOTED;
        if (!body.empty()) {
          remove_quoted_escapes(body);
          istring += quote_string(body);
        } else if (quoted_state == PARTIALLY_QUOTED) {
          empty_quoted_piece(true);
        } else {
          istring += CTLNUL;
        }
        break;
      }

      case '[':
        if ((quoted & Q_ARITH) && shell_compatibility_level > 51) {
          std::size_t e = skipsubscript(string, sindex, 0);
          if (e < len && string[e] == ']' && e > sindex + 1) {
            std::string sub = string.substr(sindex + 1, e - sindex - 1);
            std::string x = expand_subscript_string(sub, quoted & ~(Q_ARITH | Q_DOUBLE_QUOTES));
            istring += '[';
            istring += sh_backslash_quote(x, abstab(), 0);
            istring += ']';
            sindex = e + 1;
          } else {
            add_plain();
          }
        } else if (unquoted_text && word_splits) {
          add_maybe_ifs(false);
        } else {
          add_plain();
        }
        break;

      case ' ':
        if (ifs_is_null || split_on_spaces ||
            ((word->flags & (W_NOSPLIT | W_NOSPLIT2 | W_ASSIGNRHS)) && !(word->flags & W_EXPANDRHS)))
          sindex += add_protected(sindex);
        else
          add_ifs_char();
        break;

      default:
        add_ifs_char();
        break;
    }
  }

  // End of the scan: decide how the buffer becomes words.
  const int quoted_bit = (quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT)) ? W_QUOTED : 0;
  if (istring.empty()) {
    if (had_quoted_null || (quoted_dollar_at == 0 && quoted_state == PARTIALLY_QUOTED))
      return make_word_list(new_word(std::string(1, CTLNUL), W_HASQUOTEDNULL | quoted_bit),
                            nullptr);
    return nullptr;
  }
  const bool buffer_is_null = is_quoted_null(istring);
  auto common_flags = [&](word_desc *w) {
    if (quoted_bit || quoted_state == WHOLLY_QUOTED) w->flags |= W_QUOTED;
    w->flags |= word->flags & COMMON_WORD_BITS;
  };

  if (word->flags & W_NOSPLIT) {
    word_desc *w = new_word(std::move(istring), 0);
    if (had_quoted_null && buffer_is_null) w->flags |= W_HASQUOTEDNULL;
    w->flags |= word->flags & COMMON_WORD_BITS;
    w->flags |= quoted_bit;
    return make_word_list(w, nullptr);
  }
  if (word->flags & W_ASSIGNRHS) {
    word_list *l = list_string(istring, std::string_view(""), quoted);
    if (!l) l = make_word_list(new_word("", 0), nullptr);
    if (had_quoted_null && buffer_is_null) l->word->flags |= W_HASQUOTEDNULL;
    common_flags(l->word);
    return l;
  }
  if (split_on_spaces) {
    return list_string(istring, std::string_view(ifs_is_set ? " " : " \t\n"), 1);
  }
  if (has_dollar_at && quoted_dollar_at == 0 && unquoted_text && (word->flags & W_NOSPLIT2)) {
    std::string text;
    if (ifs_firstc[0] != '\0' && ifs_firstc[0] != ' ') {
      word_list *l = list_string(istring, std::string_view(ifs_value), 1);
      std::optional<std::string> j = string_list(l);
      dispose_words(l);
      text = j.value_or("");
    } else {
      text = std::move(istring);
    }
    word_desc *w = new_word(std::move(text), 0);
    if (had_quoted_null && is_quoted_null(w->word)) w->flags |= W_HASQUOTEDNULL;
    common_flags(w);
    return make_word_list(w, nullptr);
  }
  if (has_dollar_at) {
    std::string_view seps = ifs_value.empty() ? std::string_view(" ") : std::string_view(ifs_value);
    return list_string(istring, seps, 1);
  }
  word_desc *w;
  if (expanded_something && *expanded_something == 0 && has_quoted_ifs)
    w = new_word(remove_quoted_ifs(istring), 0);
  else
    w = new_word(std::move(istring), 0);
  if (had_quoted_null && is_quoted_null(w->word))
    w->flags |= W_HASQUOTEDNULL;
  else if (had_quoted_null)
    w->flags |= W_SAWQUOTEDNULL;
  common_flags(w);
  return make_word_list(w, nullptr);
}

word_list *call_expand_word_internal(word_desc *w, int quoted, int isexp, int *has_dollar_at) {
  word_list *result = expand_word_internal(w, quoted, isexp, has_dollar_at, nullptr);
  if (result == expand_word_error || result == expand_word_fatal) {
    w->word.clear();
    last_command_exit_value = 1;
    exp_jump_to_top_level(result == expand_word_error ? jump_discard : jump_end_input);
  }
  return result;
}

// ---------------------------------------------------------------- string entry points

namespace {

// Sets expand_no_split_dollar_star for a scope.
struct no_split_star_guard {
  int saved;
  explicit no_split_star_guard(int value) : saved(expand_no_split_dollar_star) {
    expand_no_split_dollar_star = value;
  }
  ~no_split_star_guard() { expand_no_split_dollar_star = saved; }
  no_split_star_guard(const no_split_star_guard &) = delete;
  no_split_star_guard &operator=(const no_split_star_guard &) = delete;
};

word_list *expand_string_internal(std::string_view s, int quoted, int wflags = 0) {
  if (s.empty()) return nullptr;
  word_holder td(new_word(std::string(s), wflags));
  return call_expand_word_internal(td.w, quoted, 0, nullptr);
}

// The unsplit form's clean-up of the one resulting word.
word_list *finish_unsplit(word_list *value) {
  if (value) {
    if (value->word) {
      remove_quoted_nulls(value->word->word);
      value->word->flags &= ~W_HASQUOTEDNULL;
    }
    dequote_list(value);
  }
  return value;
}

std::string join_and_free(word_list *l) {
  if (l && !l->next) {
    // One word is its own text: it moves out.
    std::string r = std::move(l->word->word);
    dispose_words(l);
    return r;
  }
  std::optional<std::string> r = string_list(l);
  dispose_words(l);
  return r.value_or("");
}

}  // namespace

word_list *expand_string(std::string_view s, int quoted) {
  if (s.empty()) return nullptr;
  list_holder value(expand_string_internal(s, quoted));
  word_list *result = word_list_split(value.l);
  return dequote_list(result);
}

word_list *expand_string_unsplit(std::string_view s, int quoted) {
  if (s.empty()) return nullptr;
  word_list *value;
  {
    no_split_star_guard g(1);
    value = expand_string_internal(s, quoted);
  }
  return finish_unsplit(value);
}

word_list *expand_string_assignment(std::string_view s, int quoted) {
  if (s.empty()) return nullptr;
  word_list *value;
  {
    no_split_star_guard g(1);
    value = expand_string_internal(s, quoted, W_ASSIGNRHS | W_TILDEEXP | W_NOGLOB);
  }
  return finish_unsplit(value);
}

std::string expand_string_to_string(std::string_view s, int quoted) {
  if (quoted == Q_HERE_DOCUMENT)
    if (std::optional<std::string> doc = plain_here_document(s)) return std::move(*doc);
  return join_and_free(expand_string(s, quoted));
}

std::string expand_string_unsplit_to_string(std::string_view s, int quoted) {
  return join_and_free(expand_string_unsplit(s, quoted));
}

std::string expand_assignment_string_to_string(std::string_view s, int quoted) {
  return join_and_free(expand_string_assignment(s, quoted));
}

std::string expand_subscript_string(std::string_view s, int quoted) {
  if (s.empty()) return std::string();
  // Literal text and $NAME of plain scalars (`h[k$i]`): the pass, which
  // neither splits nor expands tildes or process substitutions here, would
  // only join the pieces.
  if (quoted == 0)
    if (std::optional<std::string> joined = simple_assignment_value(s, false); joined && !joined->empty())
      return std::move(*joined);
  word_list *value;
  {
    no_split_star_guard g(1);
    value = expand_string_internal(s, quoted, W_NOSPLIT2 | W_NOTILDE | W_NOPROCSUB);
  }
  return join_and_free(finish_unsplit(value));
}

namespace {

// Whether text holds, at the start of a character, a byte that can start an
// expansion: '$', '`', CTLESC, '~', and '<' or '>' (in arithmetic only
// when '(' follows).  *saw_quote is set when a quote or backslash is passed
// on the way.  Bytes that are whole characters by themselves (any byte in a
// single-byte locale, ASCII in UTF-8) are stepped over without mb_char_len.
bool expansion_start_scan(std::string_view s, bool arith, bool *saw_quote) {
  // 1: starts an expansion, 2: '<' or '>', 3: a quote or backslash.
  static const auto kind = [] {
    std::array<unsigned char, 256> t{};
    for (unsigned char c : std::string_view("$`~")) t[c] = 1;
    t[static_cast<unsigned char>(CTLESC)] = 1;
    t['<'] = t['>'] = 2;
    t['\''] = t['"'] = t['\\'] = 3;
    return t;
  }();
  const bool bytewise = locale_mb_cur_max == 1;
  const bool utf8 = locale_utf8locale != 0;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (kind[c]) {
      case 1:
        return true;
      case 2:
        if (!arith || at(s, i + 1) == '(') return true;
        break;
      case 3:
        *saw_quote = true;
        break;
      default:
        break;
    }
    if (bytewise || (utf8 && c < 0x80)) {
      i++;
      continue;
    }
    std::size_t n = mb_char_len(s, i, state);
    i += n ? n : 1;
  }
  return false;
}

}  // namespace

std::string expand_arith_string(std::string_view s, int quoted) {
  if (s.empty()) return std::string();
  bool saw_quote = false;
  // '<' and '>' matter only as the start of a process substitution;
  // comparisons and shifts pass through the pass unchanged.
  bool needs_pass = expansion_start_scan(s, true, &saw_quote);
  if (!needs_pass) {
    if (saw_quote && ((quoted & Q_ARITH) || !(quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT))))
      return string_quote_removal(s, quoted);
    return std::string(s);
  }
  if (quoted == (Q_DOUBLE_QUOTES | Q_ARITH))
    if (std::optional<std::string> joined = plain_arith_text(s)) return std::move(*joined);
  word_holder td(new_word(std::string(s), W_NOTILDE | W_NOPROCSUB));
  list_holder value(call_expand_word_internal(td.w, quoted, 0, nullptr));
  word_list *split = word_list_split(value.l);
  dequote_list(split);
  return join_and_free(split);
}

word_list *expand_prompt_string(std::string_view s, int quoted, int wflags) {
  if (s.empty()) return nullptr;
  int saved = no_longjmp_on_fatal_error;
  no_longjmp_on_fatal_error = 1;
  word_desc *td = new_word(std::string(s), wflags);
  word_list *value = nullptr;
  try {
    value = expand_word_internal(td, quoted, 0, nullptr, nullptr);
  } catch (const top_level_jump &j) {
    if (j.code != jump_discard && j.code != jump_end_input) {
      no_longjmp_on_fatal_error = saved;
      dispose_word(td);
      throw;
    }
    value = expand_word_error;
  }
  no_longjmp_on_fatal_error = saved;
  dispose_word(td);
  if (value == expand_word_error || value == expand_word_fatal)
    return make_word_list(make_bare_word(s), nullptr);
  return finish_unsplit(value);
}

std::string expand_string_if_necessary(std::string_view s, int quoted, string_expander func) {
  bool saw_quote = false;
  if (expansion_start_scan(s, false, &saw_quote)) return join_and_free(func(s, quoted));
  if (saw_quote && !(quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT)))
    return string_quote_removal(s, quoted);
  return std::string(s);
}

std::string expand_string_to_string_internal(std::string_view s, int quoted,
                                             string_expander func) {
  if (s.empty()) return std::string();
  return join_and_free(func(s, quoted));
}

void sub_append_string(const std::optional<std::string> &piece, std::string &buf) {
  if (piece) buf += *piece;
}

// ---------------------------------------------------------------- single words

word_list *expand_word(word_desc *w, int quoted) {
  list_holder value(call_expand_word_internal(w, quoted, 0, nullptr));
  word_list *result = word_list_split(value.l);
  return dequote_list(result);
}

word_list *expand_word_leave_quoted(word_desc *w, int quoted) {
  // Literal text (a typical case pattern): nothing in it changes, and
  // without splitting a separator or '[' is as plain as any other byte.
  static constexpr char active[] = {'$', '`', '\\', '\'', '"', '~', '<', '>', ' ', CTLESC, CTLNUL};
  if (quoted == 0 && w->flags == 0 && !w->word.empty() &&
      w->word.find_first_of(std::string_view(active, sizeof active)) == std::string::npos)
    return make_word_list(new_word(w->word, 0), nullptr);
  // $name or "$name" of a plain set scalar with a value: its text, quoted
  // as the pass would leave it.
  if (quoted == 0 && (w->flags == W_HASDOLLAR || w->flags == (W_HASDOLLAR | W_QUOTED))) {
    bool dq = false;
    const std::string *val = lone_scalar_reference(w->word, &dq);
    if (val && dq == ((w->flags & W_QUOTED) != 0) && !val->empty())
      return make_word_list(dq ? new_word(quote_string(*val), ifs_is_null ? 0 : W_QUOTED)
                               : new_word(*val, 0),
                            nullptr);
  }
  int saved_flags = w->flags;
  if (ifs_is_null) w->flags |= W_NOSPLIT;
  w->flags |= W_NOSPLIT2;
  word_list *result;
  {
    no_split_star_guard g(1);
    try {
      result = call_expand_word_internal(w, quoted, 0, nullptr);
    } catch (...) {
      w->flags = saved_flags;
      expand_no_split_dollar_star = 0;
      throw;
    }
  }
  w->flags = saved_flags;
  expand_no_split_dollar_star = 0;
  return result;
}

word_list *expand_word_unsplit(word_desc *w, int quoted) {
  return dequote_list(expand_word_leave_quoted(w, quoted));
}

std::string cond_expand_word(word_desc *w, int kind) {
  if (!w || w->word.empty()) return std::string();
  // Literal text (`item*5`, `10000`): the pass, which does not split here,
  // copies it, and neither dequoting nor quoting it as a pattern changes it.
  // (A space would come back protected; in arithmetic '[' starts a
  // subscript.)
  if (w->flags == 0 && kind != 2) {
    static constexpr char active[] = {'$', '`', '\\', '\'', '"', '~', '<', '>', ' ', CTLESC, CTLNUL, '['};
    std::string_view set(active, kind == 3 ? sizeof active : sizeof active - 1);
    if (w->word.find_first_of(set) == std::string::npos) return w->word;
  }
  // $name or "$name" of a plain set scalar: the value without the pass.
  if (w->flags == W_HASDOLLAR || w->flags == (W_HASDOLLAR | W_QUOTED)) {
    bool dq = false;
    const std::string *val = lone_scalar_reference(w->word, &dq);
    if (val && dq == ((w->flags & W_QUOTED) != 0) && !val->empty()) {
      if (kind == 0 || kind == 3) return *val;
      int qflags = QGLOB_CVTNULL | QGLOB_CTLESC;
      if (kind == 2) qflags |= QGLOB_REGEXP;
      return quote_string_for_globbing(dq ? quote_string(*val) : *val, qflags);
    }
  }
  int saved_flags = w->flags;
  w->flags |= W_NOSPLIT2;
  word_list *value;
  {
    no_split_star_guard g(1);
    try {
      value = call_expand_word_internal(w, kind == 3 ? Q_ARITH : 0, 0, nullptr);
    } catch (...) {
      w->flags = saved_flags;
      throw;
    }
  }
  w->flags = saved_flags;
  if (!value) return std::string();
  word_list_remove_quoted_nulls(value);
  if (kind == 0 || kind == 3) {
    dequote_list(value);
    return join_and_free(value);
  }
  std::string joined = join_and_free(value);
  int qflags = QGLOB_CVTNULL | QGLOB_CTLESC;
  if (kind == 2) qflags |= QGLOB_REGEXP;
  return quote_string_for_globbing(joined, qflags);
}

// ---------------------------------------------------------------- assignments

namespace {

int assignment_flags_for_list(const word_desc *w, int appending) {
  int flags = appending ? ASS_APPEND : 0;
  if ((w->flags & W_ASSIGNARG) && !(w->flags & W_ASSNGLOBAL)) flags |= ASS_MKLOCAL;
  if ((w->flags & W_ASSIGNARG) && (w->flags & W_ASSNGLOBAL)) flags |= ASS_MKGLOBAL;
  if (w->flags & W_ASSIGNASSOC) flags |= ASS_MKASSOC;
  if ((w->flags & W_ASSIGNARG) && (w->flags & W_CHKLOCAL)) flags |= ASS_CHKLOCAL;
  return flags;
}

// A compound assignment inside a function, to a local or global array.
shell_variable *assign_list_in_function(const std::string &name, const std::string &value,
                                        int aflags) {
  shell_variable *v = nullptr;
  if (aflags & ASS_MKLOCAL) {
    v = find_variable(name);
    std::string target = v ? name : nameref_transform_name(name, aflags);
    if (v && readonly_p(v)) {
      err_readonly(name.c_str());
      return nullptr;
    }
    if (v && noassign_p(v)) return v;
    word_list *list = expand_compound_array_assignment(v, value, aflags);
    list_holder hold(list);
    if (aflags & ASS_MKASSOC) {
      v = make_local_assoc_variable(target, 0);
    } else if (!v || v->context != variable_context || !(array_p(v) || assoc_p(v))) {
      v = make_local_array_variable(target, 0);
    }
    if (v) assign_compound_array_list(v, hold.l, aflags);
    return v;
  }
  if ((aflags & ASS_CHKLOCAL) && (v = find_variable(name)) && local_p(v) &&
      v->context == variable_context) {
    // the current function's own variable
  } else {
    v = find_global_variable(name);
  }
  if (v && readonly_p(v)) {
    err_readonly(name.c_str());
    return nullptr;
  }
  if (v && noassign_p(v)) return v;
  list_holder hold(expand_compound_array_assignment(v, value, aflags));
  if (!v) {
    v = (aflags & ASS_MKASSOC) ? make_new_assoc_variable(name) : make_new_array_variable(name);
  } else if ((aflags & ASS_MKASSOC) && !assoc_p(v)) {
    v = convert_var_to_assoc(v);
  } else if (!(aflags & ASS_MKASSOC) && !array_p(v) && !assoc_p(v)) {
    v = convert_var_to_array(v);
  }
  if (v) assign_compound_array_list(v, hold.l, aflags);
  return v;
}

// $((expression)) alone, with an expression the expansion pass would leave
// as it is (no expansion, quoting or parenthesis in it): its value as text.
// An error in the expression abandons the command as the pass does.
std::optional<std::string> plain_arith_substitution(std::string_view text) {
  if (text.size() < 6 || text.substr(0, 3) != "$((" || text.substr(text.size() - 2) != "))")
    return std::nullopt;
  std::string_view body = text.substr(3, text.size() - 5);
  for (char c : body) {
    switch (c) {
      case '$': case '`': case '\'': case '"': case '\\': case '(': case ')': case '<': case '>':
      case '~': case '[': case ']': case CTLESC: case CTLNUL:
        return std::nullopt;
      default:
        break;
    }
  }
  std::optional<std::int64_t> v = evaluate_arith_substitution(body, true);
  if (!v) {
    last_command_exit_value = 1;
    exp_jump_to_top_level((!interactive_shell && posixly_correct) ? jump_end_input : jump_discard);
  }
  return std::to_string(*v);
}

// A word that is exactly $((expression)) (dquoted false) or that wholly
// inside double quotes (dquoted true), as plain_arith_substitution takes it:
// its value (evaluated only when the word has that form).
std::optional<std::string> lone_arith_substitution(std::string_view text, bool dquoted) {
  std::size_t n = text.size();
  bool dq = n >= 2 && text[0] == '"' && text[n - 1] == '"';
  if (dq != dquoted) return std::nullopt;
  if (dq) text = text.substr(1, n - 2);
  if (text.size() < 6 || text[0] != '$' || text[1] != '(' || text[2] != '(') return std::nullopt;
  return plain_arith_substitution(text);
}

// The record both `$name` reads and an assignment to name writes, when that
// is a plain set scalar whose value an append may grow in place: no
// attribute that filters or redirects the value, no hooks, no temporary
// binding.  Null otherwise.
shell_variable *plain_scalar_for_append(std::string_view name) {
  if (!shell_variables || !global_variables) return nullptr;
  if (temporary_env && hash_lookup(name, temporary_env.get())) return nullptr;
  shell_variable *target = nullptr;
  for (var_context *vc = shell_variables; vc && !target; vc = vc->down) {
    if (!(vc->flags & (VC_FUNCENV | VC_BLTNENV))) continue;
    target = hash_lookup(name, vc->table.get());
  }
  if (!target) target = hash_lookup(name, global_variables->table.get());
  if (!target || target != var_lookup(name, shell_variables)) return nullptr;
  constexpr int blocking = att_readonly | att_array | att_function | att_integer | att_assoc |
                           att_uppercase | att_lowercase | att_capcase | att_nameref |
                           att_invisible | att_noassign | att_nofree | att_regenerate |
                           att_tempvar;
  if ((target->attributes & blocking) || target->get_hook || target->assign_hook) return nullptr;
  if (!value_cell(target)) return nullptr;
  return target;
}

// For `name=$name...`, `name=${name}...` and the same inside double quotes:
// the text after the leading reference (an opening quote kept), when nothing
// in it can run a command, assign, or expand a tilde, so that expanding it
// after the old value is the same as expanding the whole value.
std::optional<std::string> self_append_rest(std::string_view name, std::string_view value) {
  std::size_t i = 0;
  bool dq = false;
  if (i < value.size() && value[i] == '"') {
    dq = true;
    i++;
  }
  if (i >= value.size() || value[i] != '$') return std::nullopt;
  i++;
  bool braced = i < value.size() && value[i] == '{';
  if (braced) i++;
  if (value.substr(i, name.size()) != name) return std::nullopt;
  i += name.size();
  if (braced) {
    if (i >= value.size() || value[i] != '}') return std::nullopt;
    i++;
  } else if (i < value.size() && ident_char(value[i])) {
    return std::nullopt;
  }
  std::string_view rest = value.substr(i);
  for (std::size_t k = 0; k < rest.size(); k++) {
    char c = rest[k];
    if (c == '`' || c == '~' || c == '<' || c == '>') return std::nullopt;
    if (c != '$') continue;
    // Only $NAME, ${NAME} and $DIGIT: nothing that assigns or runs.
    std::size_t j = k + 1;
    bool b = j < rest.size() && rest[j] == '{';
    if (b) j++;
    std::size_t start = j;
    if (j < rest.size() && std::isdigit(static_cast<unsigned char>(rest[j])) && !b) {
      k = j;
      continue;
    }
    if (j >= rest.size() || !ident_start(rest[j])) return std::nullopt;
    while (j < rest.size() && ident_char(rest[j])) j++;
    if (b) {
      if (j >= rest.size() || rest[j] != '}' || j == start) return std::nullopt;
    } else {
      j--;
    }
    k = j;
  }
  std::string out;
  out.reserve(rest.size() + 1);
  if (dq) out += '"';
  out.append(rest);
  return out;
}

}  // namespace

int do_assignment_internal(const word_desc *w, int expand) {
  if (!w || w->word.empty()) return 0;
  const std::string &text = w->word;
  int offset = assignment(text, 0);
  if (offset <= 0 || static_cast<std::size_t>(offset) >= text.size() || text[offset] != '=')
    return 0;
  bool appending = offset > 0 && text[offset - 1] == '+';
  std::string name = text.substr(0, appending ? offset - 1 : offset);
  std::string value = text.substr(offset + 1);
  bool assign_list = false;

  if (expand && (w->flags & W_COMPASSIGN)) {
    std::size_t ni = 1;
    if (!value.empty() && value[0] == '(') {
      std::optional<std::string> inner = extract_array_assignment_list(value, ni);
      if (inner) value = *inner;
    }
    assign_list = true;
  } else if (expand && !value.empty()) {
    bool dq = false;
    std::optional<std::string> rest;
    if (const std::string *val = lone_scalar_reference(value, &dq)) {
      // name=$other: the value as it is stored.
      value = *val;
    } else if (std::optional<std::string> opv = plain_brace_word(value, &dq)) {
      value = std::move(*opv);
    } else if (std::optional<std::string> num = plain_arith_substitution(value)) {
      value = std::move(*num);
    } else if (!appending && !echo_command_at_execute && name.find('[') == std::string::npos &&
               plain_scalar_for_append(name) && (rest = self_append_rest(name, value))) {
      // name=$name...: the old value stays put and only the rest is added,
      // so repeated appends do not copy the whole value each time.
      value = expand_string_if_necessary(*rest, 0, expand_string_assignment);
      appending = true;
    } else if (std::optional<std::string> joined = simple_assignment_value(value)) {
      // name=text$other...: the pieces as they are stored.
      value = std::move(*joined);
    } else {
      value = expand_string_if_necessary(value, 0, expand_string_assignment);
    }
  }

  if (echo_command_at_execute) {
    std::string shown = appending ? name + "+" : name;
    xtrace_print_assignment(shown.c_str(), value.c_str(), assign_list, 1);
  }

  shell_variable *entry = nullptr;
  if (name.find('[') != std::string::npos) {
    if (assign_list) {
      report_error("%s: cannot assign list to array member", name.c_str());
      return 0;
    }
    entry = assign_array_element(name, value, (appending ? ASS_APPEND : 0) | ASS_ALLOWALLSUB,
                                 nullptr);
    if (!entry) return 0;
  } else if (assign_list) {
    int aflags = assignment_flags_for_list(w, appending);
    if ((aflags & (ASS_MKLOCAL | ASS_MKGLOBAL)) && variable_context)
      entry = assign_list_in_function(name, value, aflags);
    else
      entry = assign_array_from_string(name, "(" + value + ")", aflags);
  } else {
    entry = bind_variable(name, value, appending ? ASS_APPEND : 0);
  }

  stupidly_hack_special_variables(entry ? std::string_view(entry->name) : std::string_view(name));
  if (!entry || readonly_p(entry)) return 0;
  if (noassign_p(entry)) {
    last_command_exit_value = 1;
    assignment_set_status = 1;
    return 1;
  }
  vunsetattr(entry, att_invisible);
  return 1;
}

int do_assignment(std::string_view s) {
  word_desc td;
  td.word = std::string(s);
  td.flags = W_ASSIGNMENT;
  return do_assignment_internal(&td, 1);
}

int do_word_assignment(word_desc *w, int) { return do_assignment_internal(w, 1); }

int do_assignment_no_expand(std::string_view s) {
  word_desc td;
  td.word = std::string(s);
  td.flags = W_ASSIGNMENT;
  return do_assignment_internal(&td, 0);
}

namespace {

void do_assignment_statements(word_list *varlist, const std::string *command, int is_nullcmd) {
  tempenv_assign_error = 0;
  bool is_builtin_or_func =
      command && (find_shell_builtin(*command) != nullptr || find_function(*command) != nullptr);
  bool is_special = command && posixly_correct && find_special_builtin(*command) != nullptr;
  for (word_list *t = varlist; t; t = t->next) {
    std::string saved_name = std::move(this_command_name);
    this_command_name.clear();
    int saved_assigning = assigning_in_environment;
    assigning_in_environment = !is_nullcmd;
    int ok;
    try {
      ok = is_nullcmd ? do_word_assignment(t->word, 0)
                      : assign_in_env(t->word, is_builtin_or_func ? 1 : 0);
    } catch (...) {
      assigning_in_environment = saved_assigning;
      this_command_name = std::move(saved_name);
      throw;
    }
    assigning_in_environment = saved_assigning;
    this_command_name = std::move(saved_name);
    if (ok) continue;
    if (is_nullcmd) {
      last_command_exit_value = 1;
      exp_jump_to_top_level(
          (posixly_correct && !interactive_shell && !executing_command_builtin) ? jump_end_input
                                                                               : jump_discard);
    }
    if (posixly_correct) {
      last_command_exit_value = 1;
      exp_jump_to_top_level((!interactive_shell && is_special) ? jump_end_input : jump_discard);
    }
    tempenv_assign_error++;
  }
}

// A name=(...) argument of a declaration builtin: assigned here through the
// builtin, so the builtin later sees only the name.
void assign_declaration_compound(word_desc *w, word_list *builtin_word) {
  std::string opts;
  int f = w->flags;
  if (f & (W_ASSIGNASSOC | W_ASSIGNARRAY | W_ASSNGLOBAL | W_CHKLOCAL)) opts = "-";
  if ((f & W_ASSIGNASSOC) && (f & W_ASSNGLOBAL))
    opts += "gA";
  else if (f & W_ASSIGNASSOC)
    opts += "A";
  else if ((f & W_ASSIGNARRAY) && (f & W_ASSNGLOBAL))
    opts += "ga";
  else if (f & W_ASSIGNARRAY)
    opts += "a";
  else if (f & W_ASSNGLOBAL)
    opts += "g";
  if (f & W_CHKLOCAL) opts += "G";

  bool seen[5] = {};  // I c i l u
  const char letters[5] = {'I', 'c', 'i', 'l', 'u'};
  for (word_list *t = builtin_word ? builtin_word->next : nullptr; t && t->word != w; t = t->next) {
    const std::string &a = t->word->word;
    if (a.empty() || (a[0] != '-' && a[0] != '+') || a == "--") break;
    for (std::size_t k = 1; k < a.size(); k++)
      for (int m = 0; m < 5; m++)
        if (a[k] == letters[m]) {
          seen[m] = true;
          if (opts.empty()) opts = a[0];
        }
  }
  for (int m = 0; m < 5; m++)
    if (seen[m]) opts += letters[m];
  if (opts.empty() && !(f & (W_ASSIGNASSOC | W_ASSIGNARRAY))) opts = "--";

  // Rewrite the value into its quoted, expanded form.
  std::size_t eq = w->word.find('=');
  if (eq == std::string::npos) return;
  std::string value = w->word.substr(eq + 1);
  std::size_t ni = 1;
  std::optional<std::string> inner =
      (!value.empty() && value[0] == '(') ? extract_array_assignment_list(value, ni) : std::nullopt;
  std::string joined;
  if (inner) {
    word_list *list;
    if (f & W_ASSIGNASSOC) {
      list = parse_string_to_word_list(inner->c_str(), 1, "array assign");
      if (list == parse_string_error) list = nullptr;
      bool kv = kvpair_assignment_p(list);
      for (word_list *t = list; t; t = t->next) {
        if (kv)
          t->word->word = expand_and_quote_kvpair_word(t->word->word);
        else if (t->word->flags & W_ASSIGNMENT)
          t->word->word = expand_and_quote_assoc_word(t->word->word, 1);
        else
          t->word->word = sh_single_quote(t->word->word);
      }
    } else {
      list = expand_compound_array_assignment(nullptr, *inner, 0);
      quote_compound_array_list(list, 0);
    }
    joined = string_list(list).value_or("");
    dispose_words(list);
  }
  w->word = w->word.substr(0, eq + 1) + "(" + joined + ")";

  std::string name = w->word.substr(0, eq);
  if (!name.empty() && name.back() == '+') name.pop_back();
  word_list *args = make_word_list(make_bare_word(opts), make_word_list(make_bare_word(name), nullptr));
  int r;
  {
    list_holder hold(args);
    r = declare_builtin(args);
  }
  if (r != 0) {
    last_command_exit_value = r;
    if (!(f & W_FORCELOCAL)) exp_jump_to_top_level(jump_discard);
  } else if (!do_assignment_internal(w, 1)) {
    last_command_exit_value = 1;
    exp_jump_to_top_level(jump_discard);
  }
  w->word = name;
  w->flags &= ~(W_ASSIGNMENT | W_NOSPLIT | W_COMPASSIGN | W_ASSIGNARG | W_ASSIGNASSOC |
                W_ASSIGNARRAY);
}

// Whether a field holds a byte that can make it a pattern or that quote
// removal takes out (what unquoted_glob_pattern_p acts on, and the quoting
// bytes); a field without one stays as it is.
bool may_glob_or_dequote(std::string_view text) {
  static const auto bytes = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("?*[]+@!/\\")) t[c] = true;
    t[static_cast<unsigned char>(CTLESC)] = true;
    t[static_cast<unsigned char>(CTLNUL)] = true;
    for (int c = 0x80; c < 256; c++) t[c] = true;
    return t;
  }();
  for (unsigned char c : text)
    if (bytes[c]) return true;
  return false;
}

// Pathname expansion of the expanded words, then quote removal.
word_list *glob_expand_word_list(word_list *tlist) {
  list_holder out;            // the result so far
  word_list **tail = &out.l;
  list_holder input(tlist);   // the fields not yet looked at
  while (input.l) {
    // A field that stays a word moves over with its list cell.
    list_holder cur(input.l);
    input.l = cur.l->next;
    cur.l->next = nullptr;
    word_desc *w = cur.l->word;
    if (may_glob_or_dequote(w->word)) {
      if (!(w->flags & W_NOGLOB) && unquoted_glob_pattern_p(w->word)) {
        std::optional<strvec> names = shell_glob_filename(w->word, QGLOB_CTLESC);
        if (!names || names->empty()) {
          std::string plain = dequote_string(w->word);
          if (fail_glob_expansion) {
            last_command_exit_value = 1;
            report_error("no match: %s", plain.c_str());
            exp_jump_to_top_level(jump_discard);
          }
          if (allow_null_glob_expansion) continue;
          w->word = std::move(plain);
        } else {
          for (std::string &n : *names) {
            *tail = make_word_list(word_taking(n), nullptr);
            tail = &(*tail)->next;
          }
          continue;
        }
      } else if (w->word.find(CTLESC) != std::string::npos || is_quoted_null(w->word)) {
        // Not a pattern: quote removal in place.
        w->word = dequote_string(w->word);
      }
    }
    *tail = cur.release();
    tail = &(*tail)->next;
  }
  return out.release();
}

word_list *brace_expand_word_list(word_list *tlist) {
  word_list *result = nullptr;
  word_list **tail = &result;
  for (word_list *t = tlist; t;) {
    word_list *next = t->next;
    word_desc *w = t->word;
    if ((w->flags & W_NOBRACE) || ((w->flags & W_COMPASSIGN) && (w->flags & W_ASSIGNARG)) ||
        w->word.find('{') == std::string::npos) {
      t->next = nullptr;
      *tail = t;
      tail = &t->next;
    } else {
      strvec expansions;
      try {
        expansions = brace_expand(w->word);
      } catch (...) {
        // A jump out (the stack guard): the words done and those left go.
        dispose_words(result);
        dispose_words(t);
        throw;
      }
      for (std::string &e : expansions) {
        word_desc *nw;
        if (e == w->word) {
          nw = new_word(std::move(e), w->flags);
        } else {
          nw = make_word(e);
        }
        *tail = make_word_list(nw, nullptr);
        tail = &(*tail)->next;
      }
      t->next = nullptr;
      dispose_words(t);
    }
    t = next;
  }
  return result;
}

// A word that is wholly one double- or single-quoted string of literal
// text: the text between the quotes, when the pass and quote removal give
// exactly that as one quoted field and nothing in it can make the field a
// pattern or be taken out by quote removal (may_glob_or_dequote); nullopt
// otherwise (and for an empty string).
std::optional<std::string_view> quoted_literal_word(std::string_view text) {
  std::size_t n = text.size();
  if (n < 3) return std::nullopt;
  char q = text[0];
  if ((q != '"' && q != '\'') || text[n - 1] != q) return std::nullopt;
  std::string_view body = text.substr(1, n - 2);
  for (char c : body) {
    if (c == q || c == CTLESC || c == CTLNUL) return std::nullopt;
    if (q == '"' && (c == '$' || c == '`' || c == '\\')) return std::nullopt;
  }
  if (may_glob_or_dequote(body)) return std::nullopt;
  return body;
}

constexpr int DECLARATION_ARG_BITS = W_ASSIGNMENT | W_ASSIGNARG | W_NOSPLIT | W_NOGLOB;

// An argument NAME=$REF (or NAME="$REF") of a declaration builtin, NAME an
// identifier and $REF what lone_scalar_reference takes: the word the pass
// and quote removal make of it, NAME=value (the value is neither split nor
// globbed there); null when the word needs the pass.
word_desc *plain_declaration_argument(const word_desc *w) {
  std::string_view text = w->word;
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0 || !ident_start(text[0])) return nullptr;
  for (std::size_t i = 1; i < eq; i++)
    if (!ident_char(text[i])) return nullptr;
  bool dq = false;
  const std::string *val = lone_scalar_reference(text.substr(eq + 1), &dq);
  if (!val) return nullptr;
  std::string r;
  r.reserve(eq + 1 + val->size());
  r.append(text.substr(0, eq + 1));
  r.append(*val);
  return new_word(std::move(r), w->flags & COMMON_WORD_BITS);
}

// A word brace expansion looks at (the test of brace_expand_word_list).
bool brace_candidate(const word_desc *w) {
  return !(w->flags & W_NOBRACE) && !((w->flags & W_COMPASSIGN) && (w->flags & W_ASSIGNARG)) &&
         w->word.find('{') != std::string::npos;
}

// The words of a command are expanded from the command's own records, which
// stay as they are (a simple command keeps its printed text, a function body
// is run again): a word that moves into the result is a new record, and a
// word the pass needs to work on is a copy.  Only when brace expansion
// changes a word, or a declaration builtin has compound-assignment
// arguments (which rewrite their word and read the words before them), is
// the list copied up front and expanded from the copy.
word_list *expand_word_list_internal(word_list *list, int eflags) {
  tempenv_assign_error = 0;
  if (!list) return nullptr;
  word_list *words = list;  // the words left to expand (not owned)
  bool skip_keywords = false;

  if (eflags & WEXP_VARASSIGN) {
    // The assignment words stay the command's own: the list only points at them.
    dispose_word_array_only(subst_assign_varlist);
    subst_assign_varlist = nullptr;
    word_list **atail = &subst_assign_varlist;
    while (words && (words->word->flags & W_ASSIGNMENT)) {
      *atail = make_word_list(words->word, nullptr);
      atail = &(*atail)->next;
      words = words->next;
    }
    if (place_keywords_in_env && words) {
      for (word_list *t = words->next; t; t = t->next)
        if (t->word->flags & W_ASSIGNMENT) {
          *atail = make_word_list(t->word, nullptr);
          atail = &(*atail)->next;
          skip_keywords = true;
        }
    }
    if (!words) {
      garglist = nullptr;
      if (subst_assign_varlist) {
        do_assignment_statements(subst_assign_varlist, nullptr, 1);
        dispose_word_array_only(subst_assign_varlist);
        subst_assign_varlist = nullptr;
      }
      return nullptr;
    }
  }
  // Under set -k the later assignment words went to subst_assign_varlist.
  const word_list *const first_word = words;
  const bool keywords_out = skip_keywords;
  auto skipped = [first_word, keywords_out](const word_list *t) {
    return keywords_out && t != first_word && (t->word->flags & W_ASSIGNMENT);
  };

  // Decide whether the words must be copied: brace expansion that changes a
  // word (all words are brace-expanded before any is expanded further), or a
  // compound-assignment argument of a declaration builtin.
  word_list *owned = nullptr;  // the copied list, when one is needed
  bool copy_needed = false;
  bool braces_done = false;    // owned holds the brace-expanded words
  {
    list_holder made;
    word_list **mtail = &made.l;
    for (word_list *t = words; t; t = t->next) {
      if (skipped(t)) continue;
      word_desc *w = t->word;
      if ((w->flags & W_COMPASSIGN) && (w->flags & W_ASSIGNARG)) copy_needed = true;
      if (brace_expansion && brace_candidate(w)) {
        strvec expansions = brace_expand(w->word);
        if (!(expansions.size() == 1 && expansions[0] == w->word)) {
          // This word changes: the words before it are copied as they are
          // (brace expansion left them alone), this one becomes its
          // expansions, and those after it go through brace expansion.
          for (word_list *u = words; u != t; u = u->next) {
            if (skipped(u)) continue;
            *mtail = make_word_list(copy_word(u->word), nullptr);
            mtail = &(*mtail)->next;
          }
          for (std::string &e : expansions) {
            word_desc *nw = e == w->word ? new_word(std::move(e), w->flags) : make_word(e);
            *mtail = make_word_list(nw, nullptr);
            mtail = &(*mtail)->next;
          }
          word_list *after = nullptr, **atail2 = &after;
          for (word_list *u = t->next; u; u = u->next) {
            if (skipped(u)) continue;
            *atail2 = make_word_list(copy_word(u->word), nullptr);
            atail2 = &(*atail2)->next;
          }
          if (after) *mtail = brace_expand_word_list(after);
          copy_needed = true;
          braces_done = true;
          break;
        }
      }
    }
    if (copy_needed && !braces_done) {
      // No brace expansion changed anything: copy the words as they are.
      for (word_list *t = words; t; t = t->next) {
        if (skipped(t)) continue;
        *mtail = make_word_list(copy_word(t->word), nullptr);
        mtail = &(*mtail)->next;
      }
    }
    owned = made.release();
  }
  // The copy holds only the words to expand.
  auto skipped_here = [&](const word_list *t) { return !copy_needed && skipped(t); };
  if (copy_needed) words = owned;
  garglist = words;

  // the single pass, then field splitting (words -> fields)
  word_list *result = nullptr;
  word_list **tail = &result;
  word_list *declaration_word = nullptr;
  try {
    for (word_list *t = words; t; t = t->next) {
      if (skipped_here(t)) continue;
      word_desc *w = t->word;
      if ((w->flags & W_ASSNBLTIN) && !declaration_word) declaration_word = t;
      if ((w->flags & W_COMPASSIGN) && (w->flags & W_ASSIGNARG))
        assign_declaration_compound(w, declaration_word);
      // "$name" or $name whose value is one field as it stands: no pass.
      if (w->flags == (W_HASDOLLAR | W_QUOTED) || w->flags == W_HASDOLLAR) {
        bool dq = false;
        const std::string *val = lone_scalar_reference(w->word, &dq);
        if (val && dq == ((w->flags & W_QUOTED) != 0)) {
          if (stands_as_one_field(*val, dq)) {
            *tail = make_word_list(new_word(*val, dq ? W_QUOTED : 0), nullptr);
            tail = &(*tail)->next;
            continue;
          }
          // Unquoted $name (`set -- $list`): the pass would give the value
          // as one unquoted field (nothing in it to protect, as IFS is not
          // null) and split it; split it directly.
          if (!dq && !val->empty() && !(ifs_is_set && ifs_is_null)) {
            *tail = list_string(*val, std::string_view(ifs_value), 0);
            while (*tail) tail = &(*tail)->next;
            continue;
          }
        }
        // $((expression)) or "$((expression))" the pass leaves as it is: the
        // value, one quoted field or split as the pass's field would be.
        if (std::optional<std::string> num =
                lone_arith_substitution(w->word, (w->flags & W_QUOTED) != 0)) {
          if (w->flags & W_QUOTED)
            *tail = make_word_list(new_word(std::move(*num), W_QUOTED), nullptr);
          else
            *tail = list_string(*num, std::string_view(ifs_value), 0);
          while (*tail) tail = &(*tail)->next;
          continue;
        }
        std::optional<std::string> opv = plain_brace_word(w->word, &dq);
        if (opv && dq == ((w->flags & W_QUOTED) != 0) && stands_as_one_field(*opv, dq)) {
          *tail = make_word_list(new_word(std::move(*opv), dq ? W_QUOTED : 0), nullptr);
          tail = &(*tail)->next;
          continue;
        }
        if (w->flags & W_QUOTED) {
          if (word_list *fields = quoted_all_elements(w->word)) {
            *tail = fields;
            while (*tail) tail = &(*tail)->next;
            continue;
          }
        }
      }
      // "literal" or 'literal', the whole word: the text between the quotes
      // as one quoted field.
      if (w->flags == W_QUOTED) {
        if (std::optional<std::string_view> body = quoted_literal_word(w->word)) {
          *tail = make_word_list(new_word(std::string(*body), W_QUOTED), nullptr);
          tail = &(*tail)->next;
          continue;
        }
      }
      // NAME=$REF given to a declaration builtin (never split or globbed):
      // the name, '=' and the value.
      if ((w->flags & DECLARATION_ARG_BITS) == DECLARATION_ARG_BITS &&
          !(w->flags & W_COMPASSIGN)) {
        if (word_desc *nw = plain_declaration_argument(w)) {
          *tail = make_word_list(nw, nullptr);
          tail = &(*tail)->next;
          continue;
        }
      }
      // A plain word is its own field.  A copied word moves over (not after a
      // declaration builtin, whose compound arguments read the words before
      // them); a word of the command is copied.
      if (!(copy_needed && declaration_word) && plain_word_text(w->word)) {
        if (copy_needed) {
          w->flags &= COMMON_WORD_BITS;
          *tail = make_word_list(w, nullptr);
          t->word = nullptr;
        } else {
          *tail = make_word_list(new_word(w->word, w->flags & COMMON_WORD_BITS), nullptr);
        }
        tail = &(*tail)->next;
        continue;
      }
      // The pass may mark the word it works on (and empties it on an error):
      // a word of the command is expanded through a copy.
      word_desc scratch;
      word_desc *pw = w;
      if (!copy_needed) {
        scratch.word = w->word;
        scratch.flags = w->flags;
        pw = &scratch;
      }
      int has_dollar_at = 0, expanded_something = 0;
      word_list *fields = expand_word_internal(pw, 0, 0, &has_dollar_at, &expanded_something);
      if (fields == expand_word_error || fields == expand_word_fatal) {
        pw->word.clear();
        last_command_exit_value = 1;
        exp_jump_to_top_level(fields == expand_word_error ? jump_discard : jump_end_input);
      }
      if (expanded_something && !(pw->flags & W_NOSPLIT)) {
        word_list *split = word_list_split(fields);
        dispose_words(fields);
        fields = split;
      } else {
        word_list_remove_quoted_nulls(fields);
      }
      *tail = fields;
      while (*tail) tail = &(*tail)->next;
    }
  } catch (...) {
    // A jump out of the pass: nothing of this expansion survives.
    dispose_words(result);
    dispose_words(owned);
    garglist = nullptr;
    throw;
  }
  dispose_words(owned);
  garglist = nullptr;

  // pathname expansion and quote removal (fields -> arguments)
  if (result) {
    if ((eflags & WEXP_PATHEXP) && !disallow_filename_globbing)
      result = glob_expand_word_list(result);
    else
      dequote_list(result);
  }

  // the leading assignments
  if ((eflags & WEXP_VARASSIGN) && subst_assign_varlist) {
    list_holder hold(result);
    std::string command;
    if (result) command = result->word->word;
    do_assignment_statements(subst_assign_varlist, result ? &command : nullptr, result == nullptr);
    dispose_word_array_only(subst_assign_varlist);
    subst_assign_varlist = nullptr;
    return hold.release();
  }
  return result;
}

}  // namespace

word_list *expand_words(word_list *l) { return expand_word_list_internal(l, WEXP_ALL); }

word_list *expand_words_no_vars(word_list *l) { return expand_word_list_internal(l, WEXP_NOVARS); }

word_list *expand_words_shellexp(word_list *l) {
  return expand_word_list_internal(l, WEXP_SHELLEXP);
}

// ---------------------------------------------------------------- $'...' and $"..."

std::string expand_string_dollar_quote(std::string_view s, int keep_ctlesc) {
  std::string r;
  r.reserve(s.size() + 16);
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\\') {
      r += c;
      i++;
      if (i < s.size()) {
        std::size_t n = mb_char_len(s, i, state);
        r.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    if (c == CTLESC) {
      if (keep_ctlesc) r += c;
      i++;
      if (i < s.size()) {
        std::size_t n = mb_char_len(s, i, state);
        r.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      std::size_t e = c == '\'' ? skip_single_quoted(s, s.size(), i + 1, SX_COMPLETE)
                                : skip_double_quoted(s, s.size(), i + 1, SX_COMPLETE);
      r.append(s.substr(i, e - i));
      i = e;
      continue;
    }
    if (c == '$' && i + 1 < s.size() && (s[i + 1] == '\'' || s[i + 1] == '"') && i + 2 < s.size()) {
      char q = s[i + 1];
      std::size_t start = i + 2;
      if (q == '\'') {
        std::size_t e = skip_single_quoted(s, s.size(), start, SX_COMPLETE);
        if (e > s.size() || s[e - 1] != '\'' || e - 1 < start) {
          r.append(s.substr(i, 2));
          i += 2;
          continue;
        }
        std::string decoded = ansiexpand(s, start, e - 1);
        r += sh_single_quote(decoded);
        i = e;
      } else {
        std::size_t e = start;
        std::string body = string_extract_double_quoted(s, e, SX_COMPLETE);
        if (e > s.size() || s[e - 1] != '"') {
          r.append(s.substr(i, 2));
          i += 2;
          continue;
        }
        std::string translated = locale_expand(body, 0, body.size(), line_number_for_err_trap);
        if (singlequote_translations && translated != body)
          r += sh_single_quote(translated);
        else
          r += sh_mkdoublequoted(translated, 0);
        i = e;
      }
      continue;
    }
    std::size_t n = mb_char_len(s, i, state);
    r.append(s.substr(i, n ? n : 1));
    i += n ? n : 1;
  }
  return r;
}
