// Parameter expansion: the $ forms, the ${...} parser with its -, =, ?, +
// operators, the lookups, indirection and lengths behind it, and the pattern,
// substring, case and transformation operators.
#include "expand/param.h"

#include <climits>
#include <cstring>
#include <cwchar>

#include "builtins/declare.h"
#include "core/dispose_cmd.h"
#include "builtins/shopt.h"
#include "core/error.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/make_cmd.h"
#include "core/prompt.h"
#include "core/quoting_bytes.h"
#include "core/shell.h"
#include "core/support/quote.h"
#include "core/support/strings.h"
#include "exec/execute_cmd.h"
#include "exec/jobs.h"
#include "expand/arith.h"
#include "expand/arrayfunc.h"
#include "expand/comsub.h"
#include "expand/env.h"
#include "expand/glob/glob.h"
#include "expand/glob/strmatch.h"
#include "expand/quote.h"
#include "expand/scan.h"
#include "expand/specialvars.h"
#include "expand/subst.h"
#include "expand/variables.h"

namespace {

// A value inside parameter expansion: absent, a text, or an error (the
// expand_param_error / expand_param_fatal cases).
struct pvalue {
  // No text means unset, while an empty text means set but null. parameter_brace_expand derives
  // var_is_set and var_is_null from that difference, so a lookup must not replace one with the
  // other.
  std::optional<std::string> text;
  // Word flags (W_...) found along the way. pvalue_word copies them onto the finished word, and
  // finish_operator merges them with the flags of the lookup.
  int flags = 0;
  // Callers test this before they read text or flags, because perror_value fills in nothing else.
  int err = 0;  // 0 none, 1 error, 2 fatal
};

// These are the values of pvalue::err. param_error_word turns PFATAL into the fatal sentinel and
// any other value into the plain error sentinel, so it must be called just for a value whose err
// is set.
constexpr int PERR = 1, PFATAL = 2;

pvalue perror_value(int kind) {
  pvalue p;
  p.err = kind;
  return p;
}

// Reading past the end gives NUL, so the parser can look one or two characters ahead without a
// bounds check. strchr also finds the terminating NUL of its set, so a result that may be NUL has
// to be ruled out before or beside such a test.
inline char at(std::string_view s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

// Q_PATQUOTE does not count as a quoted context. Code that must treat it like quotes, such as the
// $* branch of param_expand, names it separately.
inline bool quoted_context(int quoted) { return quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT); }

// A text of exactly one CTLNUL stands for a quoted empty string. The same byte inside a longer
// text does not count.
inline bool is_quoted_null(std::string_view s) { return s.size() == 1 && s[0] == CTLNUL; }

// Tests ASCII ranges by hand, so the answer does not change with the locale and bytes from 0x80 up
// never start a name.
bool legal_variable_starter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool legal_variable_char(char c) { return legal_variable_starter(c) || (c >= '0' && c <= '9'); }

// The test for 0 comes first because strchr would find the string's own terminator and report NUL
// as a parameter character.
bool special_param_char(char c) { return c != 0 && std::strchr("!#$*-?@", c) != nullptr; }

// Digits of any length count as special, so "12" and "@" both pass while "" and "1a" do not. Code
// that needs to tell positional parameters from the punctuation ones must test for digits first.
bool is_special_name(std::string_view name) {
  return (!name.empty() && all_digits(name)) || (name.size() == 1 && special_param_char(name[0]));
}

// The quoting rule for a plain value.
std::string quote_value(const std::string &v, int quoted, int pflags = 0, bool scalar = false) {
  // Quotes win over assignment, and an empty value skips this branch, so a set but empty variable
  // stays an empty text here. quote_rhs is reached just for scalars on the right side of an
  // assignment.
  if (quoted_context(quoted) && !v.empty()) return quote_string(v);
  if ((pflags & PF_ASSIGNRHS) && scalar) return quote_rhs(v);
  return quote_escapes(v);
}

// The caller owns the new word. A missing text leaves the word's string untouched, so the word
// itself no longer shows whether the parameter was unset or empty; code that needs the difference
// has to keep the optional or find out another way, as parameter_brace_expand_word does for $@ and
// $*.
word_desc *make_result(std::optional<std::string> text, int flags) {
  word_desc *w = alloc_word_desc();
  if (text) w->word = std::move(*text);
  w->flags = flags;
  return w;
}

// The error or fatal sentinel by interactivity.
word_desc *unbound_sentinel() { return interactive_shell ? expand_wdesc_error : expand_wdesc_fatal; }

// Reports the name and returns one of the shared sentinels. Callers recognise those by address, so
// the result has to be compared with them before its word or flags are used or it is disposed.
word_desc *unbound_error(const std::string &name) {
  last_command_exit_value = 1;
  err_unboundvar(name.c_str());
  return unbound_sentinel();
}

word_desc *bad_substitution(std::string_view whole) {
  last_command_exit_value = 1;
  std::string w = whole.empty() ? std::string("??") : std::string(whole);
  report_error("%s: bad substitution", w.c_str());
  if (shell_compatibility_level <= 43) return expand_wdesc_error;
  return (!interactive_shell && posixly_correct) ? expand_wdesc_fatal : expand_wdesc_error;
}

// Counts $1 to $9 up to the first unset slot and then the overflow list, leaving out $0. With 11
// arguments the first loop gives 9 and the second adds 2.
int number_of_args() {
  int n = 0;
  for (int i = 1; i < 10 && dollar_vars[i]; i++) n++;
  for (word_list *t = rest_of_args; t; t = t->next) n++;
  return n;
}

// Saves this_command_name and sets it for the scope.
struct command_name_guard {
  std::string saved;
  // The destructor puts the old name back on each way out of the scope, early returns and
  // exceptions included. Error messages issued inside the scope can therefore name the parameter
  // being expanded.
  explicit command_name_guard(std::string_view name) : saved(this_command_name) {
    this_command_name = std::string(name);
  }
  ~command_name_guard() { this_command_name = std::move(saved); }
  // A copy would restore the saved name a second time, at the wrong moment, so copying is ruled
  // out.
  command_name_guard(const command_name_guard &) = delete;
  command_name_guard &operator=(const command_name_guard &) = delete;
};

struct list_holder {
  word_list *l;
  // Takes ownership of the list: it is disposed when the scope ends, so the many early returns of
  // the operators need no cleanup. The list must not be freed or handed on elsewhere while a
  // holder has it.
  explicit list_holder(word_list *list = nullptr) : l(list) {}
  ~list_holder() { dispose_words(l); }
  list_holder(const list_holder &) = delete;
  list_holder &operator=(const list_holder &) = delete;
};

// Arithmetic on expansion text: the value, or nullopt after an error.
std::optional<std::int64_t> eval_arith_text(std::string_view text, int expanded_flag,
                                            bool needs_no_expansion = false) {
  // Text with nothing the expansion of arithmetic text changes (no $ ` ' "
  // \ ~ < > or quoting bytes) is its own expansion.
  std::string expanded;
  // The expression is expanded as if in double quotes, so variables and command substitutions
  // inside it are replaced but not split.
  if (!needs_no_expansion) expanded = expand_arith_string(text, Q_DOUBLE_QUOTES | Q_ARITH);
  // This view may point into expanded, which is why that string is declared outside the branch and
  // must live until evalexp has returned.
  std::string_view expr = needs_no_expansion ? text : std::string_view(expanded);
  int valid = 1;
  std::int64_t v;
  {
    // The command name is blank during the evaluation alone; the inner block ends the guard before
    // the result is looked at.
    command_name_guard g("");
    v = evalexp(expr, expanded_flag, &valid);
  }
  if (!valid) return std::nullopt;
  return v;
}

// The word of an arithmetic expansion's value, or the sentinel of its error.
word_desc *arith_expansion_result(std::string_view expr) {
  // Levels up to 51 pass EXP_EXPANDED. The substring operator writes the same cutoff as "< 52", so
  // the two have to be changed together.
  std::optional<std::int64_t> v =
      eval_arith_text(expr, shell_compatibility_level <= 51 ? EXP_EXPANDED : 0);
  if (!v) {
    // A failed evaluation ends a non-interactive posix shell through the fatal sentinel, with
    // status 1. In the other case the status is left as the evaluation set it.
    if (!interactive_shell && posixly_correct) {
      last_command_exit_value = 1;
      return expand_wdesc_fatal;
    }
    return expand_wdesc_error;
  }
  return make_result(std::to_string(*v), 0);
}

// Parentheses of text balance (quoted strings and backslash pairs skipped).
bool parens_balance(std::string_view t) {
  // Decides whether "$((" opened arithmetic or a command substitution starting with a subshell.
  // For $((1)+(2)) param_expand passes "1)+(2": the first ')' takes the count to -1, so the answer
  // is false although the numbers of both parentheses agree, and the text is run as a command.
  int count = 0;
  for (std::size_t i = 0; i < t.size(); i++) {
    char c = t[i];
    if (c == '\\') {
      i++;
    } else if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      while (j < t.size() && t[j] != c) {
        // A backslash protects the next character inside double quotes but is ordinary inside
        // single quotes. An unclosed quote swallows the rest of the text, and the count reached so
        // far decides.
        if (c == '"' && t[j] == '\\') j++;
        j++;
      }
      i = j;
    } else if (c == '(') {
      count++;
    } else if (c == ')') {
      if (--count < 0) return false;
    }
  }
  return count == 0;
}

// Returns null for an empty vector; otherwise the caller owns the list.
word_list *words_from_strvec(const strvec &v) {
  word_list *result = nullptr;
  word_list **tail = &result;
  for (const std::string &s : v) {
    *tail = make_word_list(make_bare_word(s), nullptr);
    // tail points at the link to fill next, so words are appended in order without walking the
    // list again.
    tail = &(*tail)->next;
  }
  return result;
}

pvalue parameter_brace_expand_word(std::string_view name, int special, int quoted, int pflags,
                                   array_eltstate *state);

// The subscript character of name[@] or name[*], or 0.
char all_element_subscript_of(std::string_view name) {
  // Looks at the last three characters alone: "a[@]" gives '@', "a[1]" gives 0. The size test
  // keeps size() - 3 from wrapping. It does not check what stands before the bracket, so callers
  // pair it with valid_array_reference.
  if (name.size() >= 3 && name.back() == ']' && name[name.size() - 3] == '[' &&
      (name[name.size() - 2] == '@' || name[name.size() - 2] == '*'))
    return name[name.size() - 2];
  return 0;
}

// ---------------------------------------------------------------- lookups

pvalue array_reference_value(std::string_view name, int quoted, int pflags,
                             array_eltstate *state) {
  // Picks the quoting for a subscripted name and then lets array_value do the lookup. quoted stays
  // as the caller gave it, because the result is judged by the real context and not by the
  // adjusted qflags.
  char sub = all_element_subscript_of(name);
  int qflags = quoted, aflags = 0;
  // On the right side of an assignment the elements of name[@] or name[*] must end up as one
  // string, so a real array is fetched as if in double quotes. A scalar with such a subscript
  // keeps the plain quoting.
  if ((pflags & PF_ASSIGNRHS) && sub) {
    shell_variable *v = array_variable_part(name, 0, nullptr, nullptr);
    if (v && (array_p(v) || assoc_p(v))) {
      qflags = quoted | Q_DOUBLE_QUOTES;
      aflags = AV_ASSIGNRHS;
    }
  } else if (pflags & PF_NOSPLIT2) {
    shell_variable *v = sub == '@' ? array_variable_part(name, 0, nullptr, nullptr) : nullptr;
    // The same IFS test guards $@ in param_expand: unquoted, IFS set, not null and not starting
    // with a space. Both places need the same condition for a[@] and $@ to join alike.
    if (sub == '@' && v && quoted == 0 && ifs_is_set && !ifs_is_null && ifs_firstc[0] != ' ') {
      qflags = Q_DOUBLE_QUOTES;
      aflags = AV_ASSIGNRHS;
    } else if (sub == '*' && expand_no_split_dollar_star && ifs_is_null) {
      qflags = Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT;
    }
  } else if (sub == '*' && expand_no_split_dollar_star && ifs_is_null) {
    qflags = Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT;
  }
  array_eltstate local;
  // array_value needs a state even when the caller wants none, because subtype is read right after
  // the call to tell one element from a whole array.
  array_eltstate *es = state ? state : &local;
  std::optional<std::string> temp = array_value(name, qflags, aflags, es);
  pvalue r;
  // Only a single element is quoted here. The text of a whole array was already built under
  // qflags, and quoting it again would double the escapes.
  if (!sub && es->subtype == 0) {
    if (temp) r.text = quote_value(*temp, quoted);
    r.flags |= W_ARRAYIND;
  } else {
    r.text = temp;
    if (temp && is_quoted_null(*temp) && quoted_context(quoted)) r.flags |= W_HASQUOTEDNULL;
  }
  return r;
}

pvalue parameter_brace_expand_word(std::string_view name, int special, int quoted, int pflags,
                                   array_eltstate *state) {
  pvalue r;
  // Digits must come before the special branch, since is_special_name accepts them too: "$12"
  // handed to param_expand would be read as $1 followed by a 2. When legal_number refuses the
  // digits, the parameter counts as unset.
  if (!name.empty() && all_digits(name)) {
    std::int64_t n = 0;
    std::string ns(name);
    if (legal_number(ns.c_str(), &n)) {
      std::optional<std::string> v = get_dollar_var_value(n);
      if (v) r.text = quote_value(*v, quoted);
    }
    return r;
  }
  if (special) {
    // The punctuation parameters are rebuilt as "$@", "$?" and so on and sent through
    // param_expand, so the plain and the braced spelling share one set of splitting rules.
    std::string text = "$" + std::string(name);
    std::size_t idx = 0;
    int es = 0, cda = 0, qda = 0, hqn = 0;
    word_desc *t = param_expand(text, idx, quoted, &es, &cda, &qda, &hqn, pflags);
    // The sentinels are shared objects, so they are turned into error values before anything is
    // moved out of the word or the word is disposed.
    if (t == expand_wdesc_error) return perror_value(PERR);
    if (t == expand_wdesc_fatal) return perror_value(PFATAL);
    r.flags = t->flags;
    // $! with no background job expands to no text.
    if (!(name == "!" && es == 0)) r.text = std::move(t->word);
    dispose_word(t);
    if ((name == "@" || name == "*") && quoted_context(quoted) && r.text && is_quoted_null(*r.text))
      r.flags |= W_HASQUOTEDNULL;
    // param_expand's word cannot show that $@ had nothing to give. With no arguments the empty
    // text is dropped here, so ${@-x} sees an unset parameter and yields x.
    if ((name == "@" || name == "*") && r.text && r.text->empty() && number_of_args() == 0)
      r.text.reset();
    return r;
  }
  if (valid_array_reference(name, 0)) return array_reference_value(name, quoted, pflags, state);

  shell_variable *var = find_variable(name);
  // An invisible variable, declared but never given a value, skips this branch and the nameref
  // search too, and comes out as unset.
  if (var && !invisible_p(var)) {
    const std::string *v = nullptr;
    std::string joined;
    bool have = false;
    // For ${x@a} and ${x@A} the joined contents stand in for the value, so an array with any
    // element counts as set whatever get_variable_value would return. An empty array leaves v null
    // and so counts as unset.
    if ((pflags & PF_ALLINDS) && (assoc_p(var) || array_p(var))) {
      if (assoc_cell(var) && assoc_cell(var)->nentries > 0) {
        joined = assoc_to_string(assoc_cell(var), " ", false);
        have = true;
      } else if (array_cell(var) && !array_cell(var)->empty()) {
        joined = array_to_string(array_cell(var), " ", false);
        have = true;
      }
      if (have) v = &joined;
    } else {
      v = get_variable_value(var);
    }
    // The last argument lets quote_rhs apply to scalars alone; the value of an array goes through
    // quote_escapes even in an assignment.
    if (v) r.text = quote_value(*v, quoted, pflags, !(array_p(var) || assoc_p(var)));
    return r;
  }
  if (!var) {
    shell_variable *ref = find_variable_last_nameref(name, 0);
    // No variable was found, but the name may be a nameref whose target is not a variable itself.
    // A target like a[1] is expanded as that element, a target that is no identifier is an error,
    // and a legal but unset name falls through as unset.
    if (ref && nameref_p(ref) && nameref_cell(ref) && !nameref_cell(ref)->empty()) {
      const std::string &target = *nameref_cell(ref);
      if (valid_array_reference(target, 0)) return array_reference_value(target, quoted, pflags, state);
      if (!legal_identifier(target)) {
        last_command_exit_value = 1;
        report_error("%s: invalid variable name for name reference", target.c_str());
        return perror_value(PERR);
      }
    }
  }
  return r;
}

std::optional<std::string> parameter_brace_find_indir(std::string_view name, int special,
                                                      int quoted, int find_nameref) {
  // With find_nameref a nameref yields the name it points to, not the value behind it. Operators
  // and ${!x=word} ask for this because they need the variable to work on.
  if (find_nameref && !special) {
    shell_variable *v = find_variable_last_nameref(name, 0);
    if (v && nameref_p(v) && nameref_cell(v) && !nameref_cell(v)->empty())
      return *nameref_cell(v);
  }
  // The flag is global and is raised just for special names, so $* comes back as one joined string
  // that can serve as a name. It is put back right after the call so later expansions split as
  // before.
  int saved = expand_no_split_dollar_star;
  if (special) expand_no_split_dollar_star = 1;
  pvalue w = parameter_brace_expand_word(name, special, quoted,
                                         PF_IGNUNBOUND | (special ? PF_ASSIGNRHS : 0), nullptr);
  expand_no_split_dollar_star = saved;
  if (w.err || !w.text) return std::nullopt;
  // Undoes the quoting that the lookup applied: dequote_string pairs with quote_string and
  // dequote_escapes with quote_escapes. Using the wrong one would leave quoting bytes inside the
  // name.
  return (special || quoted_context(quoted)) ? dequote_string(*w.text) : dequote_escapes(*w.text);
}

// Finds the name held in the parameter, checks it and expands it. A nameref is the exception: for
// it the result is the target's name itself, without a second lookup.
pvalue parameter_brace_expand_indir(std::string_view name, int special, int quoted, int pflags,
                                    int *quoted_dollar_atp, int *contains_dollar_atp) {
  shell_variable *v = nullptr;
  if (!special) {
    v = find_variable_last_nameref(name, 0);
    if (v && nameref_p(v) && nameref_cell(v) && !nameref_cell(v)->empty()) {
      pvalue r;
      r.text = *nameref_cell(v);
      return r;
    }
    if (!v) v = find_variable(name);
  }
  std::string sname(name);
  // An unset name is an error and not an empty result, since there is nothing to follow.
  if (legal_identifier(name) && !v) {
    last_command_exit_value = 1;
    report_error("%s: invalid indirect expansion", sname.c_str());
    return perror_value(PERR);
  }
  std::optional<std::string> t = parameter_brace_find_indir(name, special, quoted, 0);
  // The test runs on the text found and not on the name written: with x='@', ${!x} has to raise
  // the same flags as $@. When nothing was found, the empty name clears both flags.
  chk_atstar(t ? std::string_view(*t) : std::string_view(), quoted, quoted_dollar_atp,
             contains_dollar_atp);
  if (!t) {
    // For a subscripted name, a missing variable is an error, while an existing variable whose
    // element is unset gives no text.
    if (valid_array_reference(name, 0) && !array_variable_part(name, 0, nullptr, nullptr)) {
      last_command_exit_value = 1;
      report_error("%s: invalid indirect expansion", sname.c_str());
      return perror_value(PERR);
    }
    return pvalue{};
  }
  int tspecial = is_special_name(*t);
  // The text found must itself be a legal parameter: "a[1]" and "3" pass, "a b" is reported.
  if (!valid_brace_expansion_word(*t, tspecial)) {
    last_command_exit_value = 1;
    report_error("%s: invalid variable name", t->c_str());
    return perror_value(PERR);
  }
  return parameter_brace_expand_word(*t, tspecial, quoted, pflags, nullptr);
}

// Means "unset under set -u, still to be reported", whereas -1 means an error that was already
// reported. It is negative too, so the caller must compare with this value before it tests for <
// 0.
constexpr std::int64_t LENGTH_UNSET = INT64_MIN;

// name still carries its leading '#'. The result counts characters for text and elements for whole
// arrays; negative results are described at LENGTH_UNSET.
std::int64_t parameter_brace_expand_length(std::string_view name) {
  std::string_view x = name.substr(1);
  // ${#}, ${#@} and ${#*} all give the number of arguments.
  if (x.empty() || x == "@" || x == "*") return number_of_args();
  if (x.size() == 1 && special_param_char(x[0])) {
    std::string text;
    // These values are formatted here and not expanded: with $? at 127 the text "127" has length
    // 3. With no background job ${#!} measures an empty text and gives 0.
    switch (x[0]) {
      case '-': text = which_set_flags(); break;
      case '?': text = std::to_string(last_command_exit_value); break;
      case '$': text = std::to_string(static_cast<long>(dollar_dollar_pid)); break;
      case '!':
        text = last_asynchronous_pid == -1 ? std::string()
                                           : std::to_string(static_cast<long>(last_asynchronous_pid));
        break;
      case '#': text = std::to_string(number_of_args()); break;
      default: break;
    }
    return static_cast<std::int64_t>(text.size());
  }
  if (valid_array_reference(x, 0)) {
    std::size_t sub = 0, len = 0;
    // sub is where the subscript starts, and len includes the closing bracket. For "a[12]" sub is
    // 2 and len is 3, so the subscript text below takes len - 1 characters and gets "12", while
    // array_expand_index is given the bracket as well.
    shell_variable *var = array_variable_part(x, 0, &sub, &len);
    std::string base(x.substr(0, x.find('[')));
    if (!var || invisible_p(var) || (unbound_vars_is_error && !(array_p(var) || assoc_p(var)) && !var_isset(var))) {
      if (unbound_vars_is_error) {
        last_command_exit_value = 1;
        err_unboundvar(base.c_str());
        return -1;
      }
      return 0;
    }
    std::string subscript(x.substr(sub, len > 0 ? len - 1 : 0));
    // A scalar behaves as an array of one element, so ${#x[@]} is 1 when x is set and 0 otherwise.
    if (subscript == "@" || subscript == "*") {
      if (assoc_cell(var)) return assoc_cell(var)->nentries;
      if (array_cell(var)) return array_cell(var)->num_elements;
      return var_isset(var) ? 1 : 0;
    }
    if (assoc_cell(var)) {
      // The key of an associative array is expanded as text and never evaluated as arithmetic. A
      // key that expands to nothing is an error and not a missing element.
      std::string key = expand_subscript_string(subscript, 0);
      if (key.empty()) {
        last_command_exit_value = 1;
        report_error("%s: %s", subscript.c_str(), vesk_badsub_errmsg);
        return -1;
      }
      const std::string *v = assoc_reference(assoc_cell(var), key);
      return v ? static_cast<std::int64_t>(mbstrlen(*v)) : 0;
    }
    std::int64_t ind = array_expand_index(var, x.substr(sub, len), len, 0);
    if (array_cell(var)) {
      // Negative indices count back from one past the highest index. With max_index 4, -1 becomes
      // 4, while -6 becomes -1 and is refused.
      if (ind < 0) ind += array_cell(var)->max_index + 1;
      if (ind < 0) {
        last_command_exit_value = 1;
        report_error("%s: %s", subscript.c_str(), vesk_badsub_errmsg);
        return -1;
      }
      const std::string *v = array_reference(array_cell(var), ind);
      return v ? static_cast<std::int64_t>(mbstrlen(*v)) : 0;
    }
    if (ind < 0) {
      last_command_exit_value = 1;
      report_error("%s: %s", subscript.c_str(), vesk_badsub_errmsg);
      return -1;
    }
    const std::string *v = value_cell(var);
    // On a scalar, index 0 is the value itself and every higher index is an unset element of
    // length 0.
    return (ind == 0 && v) ? static_cast<std::int64_t>(mbstrlen(*v)) : 0;
  }
  if (all_digits(x)) {
    std::int64_t n = 0;
    std::string xs(x);
    std::optional<std::string> v;
    if (legal_number(xs.c_str(), &n)) v = get_dollar_var_value(n);
    if (!v && unbound_vars_is_error) return LENGTH_UNSET;
    return v ? static_cast<std::int64_t>(mbstrlen(*v)) : 0;
  }
  shell_variable *var = find_variable(x);
  if (var && !invisible_p(var) && (array_p(var) || assoc_p(var))) {
    const std::string *v = get_variable_value(var);
    if (!v && unbound_vars_is_error) return LENGTH_UNSET;
    return v ? static_cast<std::int64_t>(mbstrlen(*v)) : 0;
  }
  // Variables with a get_hook compute their value when read, so the stored cell may not hold it.
  // They skip this shortcut and are measured through a real expansion below.
  if (var && !var->get_hook && !invisible_p(var)) {
    const std::string *v = value_cell(var);
    if (!v && unbound_vars_is_error) return LENGTH_UNSET;
    return v ? static_cast<std::int64_t>(mbstrlen(*v)) : 0;
  }
  if (!var && !unbound_vars_is_error) return 0;
  if ((!var || invisible_p(var)) && unbound_vars_is_error) return LENGTH_UNSET;
  std::string text = "$" + std::string(x);
  // Expanding in double quotes keeps the value in one piece, so no field splitting changes the
  // length.
  word_list *l = expand_string(text, Q_DOUBLE_QUOTES);
  std::string joined = string_list(l).value_or("");
  dispose_words(l);
  return static_cast<std::int64_t>(mbstrlen(joined));
}

// What a ${...} operator works on.
struct var_and_type {
  // One VT_ kind, with VT_STARSUB added when the name was * or name[*]. Operators mask that bit
  // off before comparing the kind and use it later to choose how the words are joined.
  int type = VT_VARIABLE;
  // May be null: positional parameters have no variable, and a plain name without a value is not
  // looked up into it.
  shell_variable *var = nullptr;
  // The single value with its quoting removed, as the operators need it. For whole arrays it stays
  // empty and the elements are read through var.
  std::optional<std::string> val;
};

var_and_type get_var_and_type(std::string_view name, const std::optional<std::string> &value,
                              array_eltstate *state, int quoted, int flags) {
  var_and_type r;
  std::string vname(name);
  // name may still begin with '!'. This condition repeats the one that sets want_indir in
  // parameter_brace_expand; if they disagreed, an operator would work on another variable than the
  // one whose value was fetched.
  if (vname.size() > 1 && vname[0] == '!' &&
      (legal_variable_starter(vname[1]) || (vname[1] >= '0' && vname[1] <= '9') ||
       vname[1] == '@' || vname[1] == '*' ||
       (!posixly_correct && (vname[1] == '#' || vname[1] == '?')))) {
    std::string inner = vname.substr(1);
    std::optional<std::string> t = parameter_brace_find_indir(inner, is_special_name(inner), quoted, 1);
    // An indirection that leads nowhere gives a plain variable kind with no value, for which the
    // operators return no text.
    if (!t) return r;
    vname = *t;
  }
  r.type = (vname == "@" || vname == "*") ? VT_POSPARMS | (vname == "*" ? VT_STARSUB : 0)
                                          : VT_VARIABLE;
  // value arrives with the quoting bytes of quote_value. They have to go before matching or
  // counting, or they would count as characters; each operator quotes its own result again.
  auto dequoted = [&](const std::string &v) {
    return quoted_context(quoted) ? dequote_string(v) : dequote_escapes(v);
  };
  if (valid_array_reference(vname, 0)) {
    shell_variable *v = array_variable_part(vname, 0, nullptr, nullptr);
    // With 0x4 in flags the index already held in state is kept and AV_USEIND is passed on below.
    // Without it the field is reset first.
    if (state && !(flags & 0x4)) state->ind = INT64_MIN;
    char sub = all_element_subscript_of(vname);
    if (v && (array_p(v) || assoc_p(v))) {
      r.var = v;
      if (sub) {
        r.type = VT_ARRAYVAR | (sub == '*' ? VT_STARSUB : 0);
      } else {
        r.type = VT_ARRAYMEMBER;
        array_eltstate local;
        r.val = array_value(vname, Q_DOUBLE_QUOTES, (flags & 0x4) ? AV_USEIND : 0,
                            state ? state : &local);
      }
      return r;
    }
    // A scalar written as x[@] or x[*] is treated like plain x, so operators work on its one value
    // and no list is built.
    if (v && sub) {
      r.type = VT_VARIABLE;
      r.var = v;
      if (value) r.val = dequoted(*value);
      return r;
    }
    r.type = VT_ARRAYMEMBER;
    r.var = v;
    array_eltstate local;
    r.val = array_value(vname, Q_DOUBLE_QUOTES, 0, state ? state : &local);
    return r;
  }
  shell_variable *v = find_variable(vname);
  // An array named without a subscript is one member: the operator acts on what get_variable_value
  // returns and not on the whole array.
  if (v && !invisible_p(v) && (array_p(v) || assoc_p(v))) {
    r.type = VT_ARRAYMEMBER;
    r.var = v;
    const std::string *e = get_variable_value(v);
    if (e) r.val = *e;
    return r;
  }
  if (value && r.type == VT_VARIABLE) {
    r.var = v;
    r.val = dequoted(*value);
  } else {
    r.val = value;
  }
  return r;
}

// ---------------------------------------------------------------- matching

int match_fnmflags(bool casefold) {
  // Ignoring case applies to callers that pass casefold, which match_pattern's code does and
  // prefix and suffix removal does not. Under nocasematch ${x/a/b} can therefore match "A" while
  // ${x#a} does not.
  int f = extended_glob ? FNM_EXTMATCH : 0;
  if (casefold && match_ignore_case) f |= FNM_CASEFOLD;
  return f;
}

// bytes: the caller has found that strmatch would use the byte engine.
bool smatch(const std::string &pat, std::string_view s, int f, bool bytes) {
  // The overloads from here on give the byte and the wide form the same names, so the two
  // templates below serve both. The wide smatch ignores the bytes argument.
  return (bytes ? internal_strmatch(pat, s, f) : strmatch(pat, s, f)) == 0;
}
bool smatch(const std::wstring &pat, std::wstring_view s, int f, bool) { return wcsmatch(pat, s, f) == 0; }
int pchar_match(const std::string &pat, std::string_view s, int f) { return match_pattern_char(pat, s, f); }
int pchar_match(const std::wstring &pat, std::wstring_view s, int f) { return match_pattern_wchar(pat, s, f); }
int fixed_len(const std::string &pat, std::size_t max) { return umatchlen(pat, max); }
int fixed_len(const std::wstring &pat, std::size_t max) { return wmatchlen(pat, max); }

template <typename Str>
Str remove_pattern_generic(const Str &s, const Str &pat, int type, bool bytes) {
  using View = std::basic_string_view<typename Str::value_type>;
  // Substrings of a view cost no copy, which matters because up to size() + 1 candidates are
  // tried.
  View sv(s);
  int f = match_fnmflags(false);
  std::size_t len = s.size();
  switch (type) {
    case RP_LONG_LEFT:
      for (std::size_t e = len + 1; e-- > 0;)
        if (smatch(pat, sv.substr(0, e), f, bytes)) return Str(sv.substr(e));
      break;
    case RP_SHORT_LEFT:
      for (std::size_t e = 0; e <= len; e++)
        if (smatch(pat, sv.substr(0, e), f, bytes)) return Str(sv.substr(e));
      break;
    // The earliest start is the longest suffix: for "a.b.c" and ".*" the match starts at 1 and "a"
    // is left.
    case RP_LONG_RIGHT:
      for (std::size_t b = 0; b <= len; b++)
        if (smatch(pat, sv.substr(b), f, bytes)) return Str(sv.substr(0, b));
      break;
    // Starts at the empty suffix and grows it: for "a.b.c" and ".*" it tries "", "c" and ".c",
    // matches at 3 and leaves "a.b".
    case RP_SHORT_RIGHT:
      for (std::size_t b = len + 1; b-- > 0;)
        if (smatch(pat, sv.substr(b), f, bytes)) return Str(sv.substr(0, b));
      break;
    default:
      break;
  }
  // Reached when nothing matched, which leaves the value as it was.
  return s;
}

// False means "use the bytes": either the locale has single-byte characters or the text holds an
// invalid sequence. Callers need both text and pattern converted and fall back when either fails.
bool to_wide(std::string_view s, std::wstring &out) {
  if (locale_mb_cur_max == 1) return false;
  return xdupmbstowcs(out, nullptr, s) >= 0;
}

template <typename Str>
bool match_pattern_generic(std::basic_string_view<typename Str::value_type> sv, const Str &pat,
                           int mtype, std::size_t *sp, std::size_t *ep, bool bytes) {
  using CharT = typename Str::value_type;
  // Finds the leftmost match, and at that start the longest one. The offsets are written just on
  // success and count characters of whichever form Str has.
  int f = match_fnmflags(true);
  std::size_t len = sv.size();
  // Quick rejection with the pattern widened by '*'.
  Str npat = pat;
  // With extended patterns on, "*(" opens a group and is no plain star, so it must not be taken as
  // a wildcard that already covers the start.
  bool starts_star = !pat.empty() && pat[0] == CharT('*') &&
                     !(extended_glob && pat.size() > 1 && pat[1] == CharT('('));
  bool ends_star = false;
  if (!pat.empty() && pat.back() == CharT('*')) {
    // A final star counts if it is not escaped, which depends on the backslashes before it: in a\*
    // there is one and the star is literal, in a\\* there are two and it is a wildcard.
    std::size_t bs = 0;
    for (std::size_t k = pat.size() - 1; k-- > 0 && pat[k] == CharT('\\');) bs++;
    ends_star = (bs % 2) == 0;
  }
  // Tests the whole text once with stars added on the open sides. For "b" in "xyz" the pattern
  // "*b*" fails, so none of the start positions needs trying. A pattern with stars at both ends
  // would gain nothing from the test and skips it.
  if (!(starts_star && ends_star)) {
    if (mtype != MATCH_BEG && !starts_star) npat.insert(npat.begin(), CharT('*'));
    if (mtype != MATCH_END && !ends_star) npat.push_back(CharT('*'));
    if (!smatch(npat, sv, f, bytes)) return false;
  }
  // -1 stands for no fixed length and passes the comparison below. A fixed length greater than the
  // text cannot match, and returning then also keeps len - mlen in the MATCH_END case from
  // wrapping.
  int mlen = fixed_len(pat, len);
  if (mlen > static_cast<int>(len)) return false;
  switch (mtype) {
    case MATCH_ANY:
    case MATCH_BEG:
      // p runs up to len itself, so a pattern that matches the empty string can still match at the
      // very end.
      for (std::size_t p = 0; p <= len; p++) {
        if (pchar_match(pat, sv.substr(p), f)) {
          // With a fixed length one candidate per start is enough; otherwise every end is tried
          // from the longest down.
          if (mlen >= 0) {
            if (p + static_cast<std::size_t>(mlen) <= len &&
                smatch(pat, sv.substr(p, static_cast<std::size_t>(mlen)), f, bytes)) {
              *sp = p;
              *ep = p + static_cast<std::size_t>(mlen);
              return true;
            }
          } else {
            for (std::size_t e = len + 1; e-- > p;) {
              if (smatch(pat, sv.substr(p, e - p), f, bytes)) {
                *sp = p;
                *ep = e;
                return true;
              }
            }
          }
        }
        // An anchored match may start at 0 alone, so the loop stops after one round.
        if (mtype == MATCH_BEG) break;
      }
      return false;
    case MATCH_END: {
      // With a fixed length there is one possible start: 5 characters and length 2 give 3.
      // Otherwise the search begins at 0, so the longest matching suffix wins.
      std::size_t p0 = mlen >= 0 ? len - static_cast<std::size_t>(mlen) : 0;
      for (std::size_t p = p0; p <= len; p++) {
        if (smatch(pat, sv.substr(p), f, bytes)) {
          *sp = p;
          *ep = len;
          return true;
        }
        if (mlen >= 0) break;
      }
      return false;
    }
    default:
      return false;
  }
}

// Byte offset of wide position n in s.
std::size_t wide_to_byte_offset(std::string_view s, std::size_t n) {
  // Walks the bytes again, one character per step. In UTF-8 position 2 of "aé" gives 1 + 2 = 3.
  std::mbstate_t st{};
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); k++) {
    std::size_t l = std::mbrlen(s.data() + i, s.size() - i, &st);
    // mbrlen returns 0 for a NUL byte and leaves the state undefined after an error. A step of one
    // byte with a fresh state keeps the walk moving.
    if (l == 0 || l == static_cast<std::size_t>(-1) || l == static_cast<std::size_t>(-2)) {
      st = std::mbstate_t{};
      l = 1;
    }
    i += l;
  }
  return i;
}

}  // namespace

namespace {

bool has_high_byte(std::string_view s) {
  // The loop variable is unsigned because plain char may be signed, and then no byte would compare
  // as 0x80 or more.
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

// match_pattern with the texts' bytes already looked at: high tells whether
// s or pat holds a byte >= 0x80, bytes (meaningful when not) whether the byte
// engine matches pat.
bool match_pattern_checked(std::string_view s, const std::string &pat, int mtype, bool high,
                           bool bytes, std::size_t *start, std::size_t *end) {
  std::wstring ws, wp;
  // Matches in wide characters and converts the offsets back, so callers work with byte offsets in
  // either case. If one conversion fails, the bytes are matched instead.
  if (high && locale_mb_cur_max > 1 && to_wide(s, ws) && to_wide(pat, wp)) {
    std::size_t a, b;
    if (!match_pattern_generic(std::wstring_view(ws), wp, mtype, &a, &b, false)) return false;
    *start = wide_to_byte_offset(s, a);
    *end = wide_to_byte_offset(s, b);
    return true;
  }
  // With a high byte present the direct byte engine is not forced; strmatch then makes its own
  // choice of engine.
  return match_pattern_generic(s, pat, mtype, start, end, !high && bytes);
}

}  // namespace

std::string remove_pattern(const std::string &s, const std::string &pat, int type) {
  if (s.empty() || pat.empty()) return s;
  // Only text with multibyte characters needs the wide form (as in
  // match_pattern).
  bool high = has_high_byte(s) || has_high_byte(pat);
  std::wstring ws, wp;
  if (high && locale_mb_cur_max > 1 && to_wide(s, ws) && to_wide(pat, wp)) {
    std::wstring r = remove_pattern_generic(ws, wp, type, false);
    // The result is a prefix or suffix of ws, so equal length means nothing was removed. Returning
    // s avoids a needless conversion back to bytes.
    if (r.size() == ws.size()) return s;
    return wide_to_mb(r);
  }
  return remove_pattern_generic(s, pat, type, !high && byte_engine_fits(pat));
}

bool match_pattern(std::string_view s, const std::string &pat, int mtype, std::size_t *start,
                   std::size_t *end) {
  // An empty pattern matches nothing here. pat_subst handles the anchored empty pattern itself,
  // before it gets this far.
  if (pat.empty()) return false;
  bool high = has_high_byte(s) || has_high_byte(pat);
  // byte_engine_fits is asked just when there is no high byte, because its answer holds for such
  // texts alone.
  return match_pattern_checked(s, pat, mtype, high, !high && byte_engine_fits(pat), start, end);
}

namespace {

// The replacement with every unescaped '&' replaced by the matched text.
std::string expand_ampersand(const std::string &rep, std::string_view matched) {
  std::string r;
  for (std::size_t i = 0; i < rep.size(); i++) {
    // "\&" becomes a plain '&' and "\\" one backslash, while any other backslash stays. For the
    // match "b", "[&]" gives "[b]" and "[\&]" gives "[&]". The matched text is appended without
    // being scanned, so an '&' in it is not replaced.
    if (rep[i] == '\\' && i + 1 < rep.size() && (rep[i + 1] == '&' || rep[i + 1] == '\\')) {
      r += rep[++i];
    } else if (rep[i] == '&') {
      r.append(matched);
    } else {
      r += rep[i];
    }
  }
  return r;
}

}  // namespace

std::string pat_subst(const std::string &s, const std::string &pat, const std::string &rep,
                      int mflags) {
  int mtype = mflags & MATCH_TYPEMASK;
  bool expamp = mflags & MATCH_EXPREP;
  // An anchored empty pattern inserts: ${x/#/pre} puts the replacement in front and ${x/%/post}
  // behind. The matched text is empty, so each unescaped '&' of the replacement vanishes.
  if (pat.empty() && (mtype == MATCH_BEG || mtype == MATCH_END)) {
    std::string r = expamp ? strcreplace(rep, '&', "", 2) : rep;
    return mtype == MATCH_BEG ? r + s : s + r;
  }
  std::size_t ms, me;
  // The loop below runs while characters remain and would never look at an empty value, yet a
  // pattern such as * matches it and must give the replacement.
  if (s.empty()) {
    if (match_pattern(s, pat, mtype, &ms, &me)) return expamp ? strcreplace(rep, '&', "", 2) : rep;
    return s;
  }
  std::string r;
  r.reserve(64);
  // The pattern is looked at once, not at every match; the rest of the
  // text again only when the whole holds a byte >= 0x80.
  bool high = has_high_byte(s) || has_high_byte(pat);
  // The answer is used just when rest_high is false, which also means that the pattern holds no
  // high byte.
  bool fits = byte_engine_fits(pat);
  std::size_t i = 0;
  while (i < s.size()) {
    std::string_view rest = std::string_view(s).substr(i);
    // An unanchored empty pattern replaces nothing, and the value is copied whole after the loop.
    if (pat.empty()) break;
    bool rest_high = high && (has_high_byte(rest) || has_high_byte(pat));
    if (!match_pattern_checked(rest, pat, mtype, rest_high, fits, &ms, &me)) break;
    // ms and me count from the start of rest. For "aXbX" with X replaced by '-' everywhere, the
    // first round gives "a-" and moves i to 2, the second works on "bX" and ends with "a-b-".
    r.append(rest, 0, ms);
    r += expamp ? expand_ampersand(rep, std::string_view(rest).substr(ms, me - ms)) : rep;
    std::size_t adv = me;
    if (me == ms) {
      // An empty match: copy one character and go on.
      if (ms < rest.size()) {
        // Copying one whole character after an empty match moves the loop forward; without that it
        // would match at the same place forever. Taking a single byte could split a multibyte
        // character, so that is just the fallback for a length of 0.
        std::size_t n = mb_char_len(rest, ms);
        r.append(rest, ms, n ? n : 1);
        adv = ms + (n ? n : 1);
      } else {
        adv = rest.size();
      }
    }
    i += adv;
    // Anchored and single replacements end after the first match, and the rest of the text is
    // appended below.
    if (!((mflags & MATCH_GLOBREP) && mtype == MATCH_ANY)) break;
    if (me == ms && i >= s.size()) {
      i = s.size();
      break;
    }
  }
  if (i < s.size()) r.append(s, i, std::string::npos);
  return r;
}

std::optional<std::string> getpattern(std::string_view word, int quoted) {
  // Callers read the missing pattern differently: removal and substitution turn it into an empty
  // string, while the case operators pass a null pattern on to sh_modcase for single values and
  // positional parameters.
  if (word.empty()) return std::nullopt;
  // The quotes around the whole ${...} are replaced by Q_PATQUOTE for the pattern's own expansion.
  int q = quoted_context(quoted) ? Q_PATQUOTE : quoted;
  word_desc *w = make_bare_word(word);
  w->flags = W_NOSPLIT2;
  word_list *l;
  {
    // The flag is global and the expansion may throw, so the handler restores it and frees the
    // word before passing the exception on. The same steps stand in parameter_brace_patsub and
    // parameter_brace_expand_rhs.
    int saved = expand_no_split_dollar_star;
    expand_no_split_dollar_star = 1;
    try {
      l = call_expand_word_internal(w, q, 1, nullptr);
    } catch (...) {
      expand_no_split_dollar_star = saved;
      dispose_word(w);
      throw;
    }
    expand_no_split_dollar_star = saved;
  }
  dispose_word(w);
  // The order matters: quoted nulls go first, then the words are joined, and at last quoting marks
  // are turned into the form the matcher reads, so that quoted wildcards match literally.
  word_list_remove_quoted_nulls(l);
  std::string pat = string_list(l).value_or("");
  dispose_words(l);
  return quote_string_for_globbing(pat, QGLOB_CVTNULL);
}

// ---------------------------------------------------------------- positional parameters

word_list *list_rest_of_args() {
  // Builds new words from the text of $1 upward. The operators rewrite these words in place, which
  // must not touch the real parameters; the caller disposes the list.
  word_list *result = nullptr;
  word_list **tail = &result;
  for (int i = 1; i < 10 && dollar_vars[i]; i++) {
    *tail = make_word_list(make_bare_word(*dollar_vars[i]), nullptr);
    tail = &(*tail)->next;
  }
  for (word_list *t = rest_of_args; t; t = t->next) {
    *tail = make_word_list(make_bare_word(t->word->word), nullptr);
    tail = &(*tail)->next;
  }
  return result;
}

// Indices below 10, $0 included, come from the array and the others from the overflow list. For
// $12 the walk skips 2 entries and takes the third. An index past the end is unset.
std::optional<std::string> get_dollar_var_value(std::intmax_t n) {
  if (n < 0) return std::nullopt;
  if (n < 10) return dollar_vars[n];
  word_list *t = rest_of_args;
  for (std::intmax_t k = n - 10; t && k > 0; k--) t = t->next;
  if (!t) return std::nullopt;
  return t->word->word;
}

std::string string_rest_of_args(int dollar_star) {
  word_list *l = list_rest_of_args();
  std::string r = (dollar_star ? string_list_dollar_star(l) : string_list(l)).value_or("");
  dispose_words(l);
  return r;
}

void invalidate_cached_quoted_dollar_at() {
  dispose_words(cached_quoted_dollar_at);
  // Clearing the pointer keeps a later call from freeing the same list twice.
  cached_quoted_dollar_at = nullptr;
}

bool valid_brace_expansion_word(std::string_view name, int special) {
  if (name.empty()) return false;
  // Digits and special names are accepted before the identifier test, which they would fail.
  // Anything else has to be an array reference or an ordinary name.
  if (all_digits(name)) return true;
  if (special) return true;
  if (valid_array_reference(name, 0)) return true;
  return legal_identifier(name) != 0;
}

bool chk_atstar(std::string_view name, int quoted, int *quoted_dollar_at, int *contains_dollar_at) {
  // An empty name is the one case that writes 0. The others just set flags to 1, so a caller can
  // gather the answer over several calls with the same variables.
  if (name.empty()) {
    if (quoted_dollar_at) *quoted_dollar_at = 0;
    if (contains_dollar_at) *contains_dollar_at = 0;
    return false;
  }
  if (name == "@") {
    if (quoted_dollar_at && quoted_context(quoted)) *quoted_dollar_at = 1;
    if (contains_dollar_at) *contains_dollar_at = 1;
    return true;
  }
  // A quoted "$*" is one word and raises no flag, so this holds for unquoted use alone. While
  // joining is forced by expand_no_split_dollar_star, the call still returns true but leaves
  // contains_dollar_at alone.
  if (name == "*" && quoted == 0) {
    if (contains_dollar_at && !expand_no_split_dollar_star) *contains_dollar_at = 1;
    return true;
  }
  char sub = all_element_subscript_of(name);
  if (sub && valid_array_reference(name, 0)) {
    if (sub == '@') {
      if (quoted_dollar_at && quoted_context(quoted)) *quoted_dollar_at = 1;
      if (contains_dollar_at) *contains_dollar_at = 1;
      return true;
    }
    if (sub == '*' && quoted == 0) {
      if (contains_dollar_at) *contains_dollar_at = 1;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- operators

namespace {

// Joins a list for @ or * and applies the final escaping of the operators.
// Positional parameters stay unescaped when unquoted with a null IFS;
// whole arrays only when quoted.
std::optional<std::string> join_list_result(word_list *l, int starsub, int quoted, int pflags,
                                            bool whole_array) {
  std::optional<std::string> r = string_list_pos_params(starsub ? '*' : '@', l, quoted, pflags);
  if (r && !(quoted_context(quoted) || (!whole_array && quoted == 0 && ifs_is_null)))
    r = quote_escapes(*r);
  return r;
}

word_list *array_or_assoc_words(shell_variable *v) {
  if (assoc_cell(v)) return assoc_to_word_list(assoc_cell(v));
  if (array_cell(v)) return array_to_word_list(array_cell(v));
  return nullptr;
}

pvalue parameter_brace_remove_pattern(std::string_view name, const std::optional<std::string> &value,
                                      array_eltstate *state, std::string_view word, int c,
                                      int quoted, int flags) {
  var_and_type vt = get_var_and_type(name, value, state, quoted, flags);
  pvalue r;
  int type;
  std::string_view rest = word;
  if (c == '#') {
    if (!rest.empty() && rest[0] == '#') {
      type = RP_LONG_LEFT;
      rest.remove_prefix(1);
    } else {
      type = RP_SHORT_LEFT;
    }
  } else {
    if (!rest.empty() && rest[0] == '%') {
      type = RP_LONG_RIGHT;
      rest.remove_prefix(1);
    } else {
      type = RP_SHORT_RIGHT;
    }
  }
  std::string pat = getpattern(rest, quoted).value_or("");
  command_name_guard g(name);
  // Without the star bit there are two single-value kinds, handled at once, and two list kinds,
  // where the pattern is removed from each word before joining.
  int base = vt.type & ~VT_STARSUB;
  if (base == VT_VARIABLE || base == VT_ARRAYMEMBER) {
    if (vt.val) {
      std::string t = remove_pattern(*vt.val, pat, type);
      r.text = quoted_context(quoted) ? quote_string(t) : quote_escapes(t);
    }
    return r;
  }
  word_list *l = base == VT_POSPARMS ? list_rest_of_args() : array_or_assoc_words(vt.var);
  list_holder hold(l);
  // Rewrites the words of the temporary list, which hold frees when the function returns.
  for (word_list *t = l; t; t = t->next) t->word->word = remove_pattern(t->word->word, pat, type);
  r.text = join_list_result(l, vt.type & VT_STARSUB, quoted, 0, base == VT_ARRAYVAR);
  return r;
}

pvalue parameter_brace_patsub(std::string_view name, const std::optional<std::string> &value,
                              array_eltstate *state, std::string_view word, int quoted,
                              int pflags, int flags) {
  var_and_type vt = get_var_and_type(name, value, state, quoted, flags);
  pvalue r;
  int mflags = 0;
  std::string_view w = word;
  // A second slash asks for every match. For ${x//a/b} word is "/a/b"; after the slash is taken
  // off, "a" is the pattern and "b" the replacement.
  if (!w.empty() && w[0] == '/') {
    mflags |= MATCH_GLOBREP;
    w.remove_prefix(1);
  }
  if (quoted_context(quoted)) mflags |= MATCH_QUOTED;
  if (vt.type & VT_STARSUB) mflags |= MATCH_STARSUB;
  if (pflags & PF_ASSIGNRHS) mflags |= MATCH_ASSIGNRHS;

  // skip_to_delim gives the end of w when there is no further slash. Then rep stays absent, the
  // replacement is empty and matches are deleted.
  std::size_t slash = skip_to_delim(w, 0, "/", 0);
  std::string patpart(w.substr(0, slash));
  std::optional<std::string> rep;
  if (slash < w.size()) {
    std::string rp(w.substr(slash + 1));
    if (!rp.empty()) rep = rp;
  }

  // Anchors.
  int mtype = MATCH_ANY;
  // The anchor is read from the text as written, before getpattern expands it, so a '#' that comes
  // out of a variable is an ordinary character. In the replace-all form it is ordinary as well.
  if (!(mflags & MATCH_GLOBREP) && !patpart.empty() && (patpart[0] == '#' || patpart[0] == '%')) {
    mtype = patpart[0] == '#' ? MATCH_BEG : MATCH_END;
    patpart.erase(0, 1);
  }
  std::string pat = getpattern(patpart, quoted).value_or("");

  std::string replacement;
  if (rep) {
    // The replacement is expanded in one of three ways. Below level 43 the surrounding quotes
    // still apply, later they are taken off, and with patsub_replacement on the quoting marks must
    // also survive until '&' has been dealt with.
    if (shell_compatibility_level < 43) {
      replacement = (mflags & MATCH_QUOTED)
                        ? expand_string_to_string_internal(*rep, quoted, expand_string_unsplit)
                        : expand_string_if_necessary(*rep, quoted, expand_string_unsplit);
    } else if (!patsub_replacement) {
      replacement = expand_string_if_necessary(*rep, quoted & ~(Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT),
                                               expand_string_unsplit);
    } else {
      word_desc *tw = make_bare_word(*rep);
      tw->flags = W_NOSPLIT2;
      word_list *l;
      {
        int saved = expand_no_split_dollar_star;
        expand_no_split_dollar_star = 1;
        try {
          l = call_expand_word_internal(tw, quoted_context(quoted) ? Q_PATQUOTE : quoted, 1, nullptr);
        } catch (...) {
          expand_no_split_dollar_star = saved;
          dispose_word(tw);
          throw;
        }
        expand_no_split_dollar_star = saved;
      }
      dispose_word(tw);
      if (l) {
        // Quoted nulls are stripped from the first word before joining, or they would show up as
        // stray bytes in the value.
        remove_quoted_nulls(l->word->word);
        l->word->flags &= ~W_HASQUOTEDNULL;
      }
      std::string joined = string_list(l).value_or("");
      dispose_words(l);
      // CTLESC before & or backslash becomes a backslash; others go.
      std::string out;
      for (std::size_t i = 0; i < joined.size(); i++) {
        if (joined[i] == CTLESC) {
          // A text that is a single CTLESC is kept as that character. At the end of a longer text
          // the byte has nothing to protect and is dropped.
          if (joined.size() == 1) {
            out += CTLESC;
            break;
          }
          if (i + 1 >= joined.size()) break;
          char n = joined[i + 1];
          // A quoted '&' arrives as CTLESC followed by '&' and has to stay literal, so it becomes
          // "\&" for expand_ampersand. From "&"& in the source comes "\&&", which yields an '&'
          // and then the matched text.
          if (n == '&' || n == '\\') out += '\\';
          out += n;
          i++;
        } else {
          out += joined[i];
        }
      }
      replacement = out;
      bool amp = false;
      for (std::size_t i = 0; i < replacement.size(); i++) {
        // An escaped backslash also sets the flag, because expand_ampersand has to reduce the pair
        // to one. Without the flag pat_subst inserts the replacement as it stands.
        if (replacement[i] == '\\' && i + 1 < replacement.size() &&
            (replacement[i + 1] == '&' || replacement[i + 1] == '\\')) {
          amp = true;
          i++;
        } else if (replacement[i] == '&') {
          amp = true;
        }
      }
      if (amp) mflags |= MATCH_EXPREP;
    }
  }
  // The match type shares the word with the flags; pat_subst takes it out again with
  // MATCH_TYPEMASK.
  mflags |= mtype;

  command_name_guard g(name);
  int base = vt.type & ~VT_STARSUB;
  if (base == VT_VARIABLE || base == VT_ARRAYMEMBER) {
    if (vt.val) {
      std::string t = pat_subst(*vt.val, pat, replacement, mflags);
      r.text = (mflags & MATCH_QUOTED) ? quote_string(t) : quote_escapes(t);
    }
    return r;
  }
  if (base == VT_POSPARMS) {
    if ((pflags & PF_NOSPLIT2) && (vt.type & VT_STARSUB)) mflags |= MATCH_ASSIGNRHS;
    word_list *l = list_rest_of_args();
    list_holder hold(l);
    for (word_list *t = l; t; t = t->next)
      t->word->word = pat_subst(t->word->word, pat, replacement, mflags);
    // This quoting is for joining alone: inside quotes, or for $* in an assignment with a null
    // IFS, the words are joined as if quoted. The escape step below is skipped in those cases
    // because the text already has its quoting.
    int q = (mflags & MATCH_QUOTED) ? Q_DOUBLE_QUOTES : 0;
    if ((vt.type & VT_STARSUB) && (mflags & MATCH_ASSIGNRHS) && expand_no_split_dollar_star &&
        ifs_is_null)
      q = Q_DOUBLE_QUOTES;
    std::optional<std::string> j = string_list_pos_params((vt.type & VT_STARSUB) ? '*' : '@', l, q,
                                                          (mflags & MATCH_ASSIGNRHS) ? PF_ASSIGNRHS : 0);
    if (j && !(q || (quoted == 0 && (ifs_is_null || (mflags & MATCH_ASSIGNRHS))))) j = quote_escapes(*j);
    r.text = j;
    return r;
  }
  // For name[*] in an assignment with a null IFS the elements have to be joined without splitting,
  // so the array is treated as quoted, in the join and in the escape test after it.
  if ((vt.type & VT_STARSUB) && (mflags & MATCH_ASSIGNRHS) && ifs_is_null) mflags |= MATCH_QUOTED;
  std::optional<std::string> t = assoc_cell(vt.var)
                                     ? assoc_patsub(assoc_cell(vt.var), pat, replacement, mflags)
                                     : array_cell(vt.var)
                                           ? array_patsub(array_cell(vt.var), pat, replacement, mflags)
                                           : std::nullopt;
  if (t && !((mflags & MATCH_QUOTED) || (quoted == 0 && ifs_is_null))) t = quote_escapes(*t);
  r.text = t;
  return r;
}

std::int64_t char_count(std::string_view s) { return static_cast<std::int64_t>(mbstrlen(s)); }

// Byte offset of character n of s.
std::size_t char_offset(std::string_view s, std::int64_t n) {
  // n must not be negative, which the callers make sure of by checking the offset first. Positions
  // past the end give the size, so the result can go straight to substr.
  if (locale_mb_cur_max == 1) return static_cast<std::size_t>(n) < s.size() ? static_cast<std::size_t>(n) : s.size();
  std::size_t i = 0;
  std::mbstate_t st{};
  for (std::int64_t k = 0; k < n && i < s.size(); k++) {
    // The conversion state is carried from character to character, and a length of 0 counts as one
    // byte so the walk does not stall.
    std::size_t l = mb_char_len(s, i, st);
    i += l ? l : 1;
  }
  return i;
}

pvalue parameter_brace_substring(std::string_view name, const std::optional<std::string> &value,
                                 array_eltstate *state, std::string_view word, int quoted,
                                 int pflags, int flags) {
  var_and_type vt = get_var_and_type(name, value, state, quoted, flags);
  pvalue r;
  int base = vt.type & ~VT_STARSUB;
  // An unset value returns before the offset and length are evaluated, so side effects in those
  // expressions do not take place.
  if (!vt.val && base != VT_POSPARMS && base != VT_ARRAYVAR) return r;
  command_name_guard g(name);

  std::size_t colon = skip_to_delim(word, 0, ":", SD_ARITHEXP);
  // Without a colon the offset is the whole word and the part runs to the end of the value.
  std::string offtext(word.substr(0, colon));
  bool have_len = colon < word.size();
  std::string lentext = have_len ? std::string(word.substr(colon + 1)) : std::string();
  int exp_flag = shell_compatibility_level < 52 ? EXP_EXPANDED : 0;
  std::optional<std::int64_t> off = eval_arith_text(offtext, exp_flag);
  if (!off) return perror_value(PERR);
  std::int64_t offset = *off;

  std::int64_t L = 0;
  indexed_array *a = vt.var ? array_cell(vt.var) : nullptr;
  assoc_array *h = vt.var ? assoc_cell(vt.var) : nullptr;
  switch (base) {
    case VT_VARIABLE:
    case VT_ARRAYMEMBER: L = char_count(*vt.val); break;
    case VT_POSPARMS: L = number_of_args() + 1 + (offset == 0 ? 1 : 0); break;
    case VT_ARRAYVAR:
      // A negative offset counts from one past the highest index: for indices 0 to 2, L is 3 and
      // -1 becomes 2. A positive one is compared with the highest index itself, so an offset
      // beyond it gives no text. Associative arrays use their entry count in the same way.
      if (h)
        L = h->nentries + (offset < 0 ? 1 : 0);
      else
        L = a ? a->max_index + (offset < 0 ? 1 : 0) : 0;
      break;
    default: break;
  }
  // $0 holds position 0, so the limit is one more than the number of arguments. With 3 arguments L
  // is 4 and an offset of -1 becomes 3, which selects $3.
  if (base == VT_POSPARMS) L = number_of_args() + 1;
  if (offset < 0) offset += L;
  if (offset > L || offset < 0) return r;

  // From here on L is the number of elements and not an index. In a sparse array the two differ,
  // so this must follow the offset check.
  if (base == VT_ARRAYVAR) L = h ? h->nentries : (a ? a->num_elements : 0);
  std::int64_t end = L;
  if (have_len) {
    std::optional<std::int64_t> lv = eval_arith_text(lentext, exp_flag);
    if (!lv) return perror_value(PERR);
    std::int64_t length = *lv;
    if (base == VT_POSPARMS || base == VT_ARRAYVAR) {
      if (length < 0) {
        internal_error("%s: substring expression < 0", lentext.c_str());
        return perror_value(PERR);
      }
      // For positional parameters end is a position, cut off at L. For arrays it is the number of
      // elements to take, which is how array_subrange and assoc_subrange receive it.
      end = base == VT_POSPARMS ? (offset + length > L ? L : offset + length) : length;
    } else {
      // For a single value a negative length is a position counted from the end. With "abcdef",
      // offset 1 and length -2 give 6 - 2 = 4, so characters 1 to 3, "bcd", are taken. A position
      // before the offset is an error.
      if (length < 0) {
        length += L;
        if (length < 0 || length < offset) {
          internal_error("%s: substring expression < 0", lentext.c_str());
          return perror_value(PERR);
        }
        end = length;
      } else {
        end = offset + length;
      }
      if (end > L) end = L;
    }
  }

  if (base == VT_VARIABLE || base == VT_ARRAYMEMBER) {
    // offset and end count characters and are turned into byte positions here, so the cut never
    // falls inside a multibyte character.
    std::size_t b = char_offset(*vt.val, offset);
    std::size_t e = char_offset(*vt.val, end);
    std::string t = e > b ? vt.val->substr(b, e - b) : std::string();
    r.text = quoted_context(quoted) ? quote_string(t) : quote_escapes(t);
    return r;
  }
  bool star = vt.type & VT_STARSUB;
  std::optional<std::string> t;
  if (base == VT_POSPARMS) {
    if (offset == end) return r;
    word_list *all = list_rest_of_args();
    // The list starts at $1. For offset 0 $0 is put in front; otherwise both limits move down by
    // one. With arguments a b c d, ${@:2:2} has offset 2 and end 4, which become 1 and 3 and
    // select b and c.
    if (offset == 0) {
      word_desc *w0 = make_bare_word(dollar_vars[0].value_or(""));
      all = make_word_list(w0, all);
    } else {
      offset--;
      end--;
    }
    word_list *sel = nullptr;
    word_list **tail = &sel;
    std::int64_t k = 0;
    for (word_list *x = all; x; x = x->next, k++) {
      if (k >= offset && k < end) {
        *tail = make_word_list(make_bare_word(x->word->word), nullptr);
        tail = &(*tail)->next;
      }
    }
    dispose_words(all);
    // A range that selects nothing gives no text at all, not an empty one.
    if (!sel) return r;
    list_holder hold(sel);
    t = string_list_pos_params(star ? '*' : '@', sel, quoted, pflags);
  } else if (h) {
    t = assoc_subrange(h, offset, end, star, quoted, pflags);
  } else if (a) {
    t = array_subrange(a, offset, end, star, quoted, pflags);
  }
  if (t && !(quoted_context(quoted) || (quoted == 0 && (ifs_is_null || (pflags & PF_ASSIGNRHS)))))
    t = quote_escapes(*t);
  r.text = t;
  return r;
}

pvalue parameter_brace_casemod(std::string_view name, const std::optional<std::string> &value,
                               array_eltstate *state, int modspec, std::string_view word,
                               int quoted, int pflags, int flags) {
  var_and_type vt = get_var_and_type(name, value, state, quoted, flags);
  pvalue r;
  int mflags = 0;
  if (quoted_context(quoted)) mflags |= MATCH_QUOTED;
  if (vt.type & VT_STARSUB) mflags |= MATCH_STARSUB;
  if (pflags & PF_ASSIGNRHS) mflags |= MATCH_ASSIGNRHS;
  std::string_view rest = word;
  int mode = 0;
  // One operator character changes the first character, two change all of them: ${x^} picks
  // CASE_UPFIRST and ${x^^} CASE_UPPER. What follows is the pattern that characters have to match.
  bool doubled = !rest.empty() && rest[0] == modspec;
  if (doubled) rest.remove_prefix(1);
  switch (modspec) {
    case '^': mode = doubled ? CASE_UPPER : CASE_UPFIRST; break;
    case ',': mode = doubled ? CASE_LOWER : CASE_LOWFIRST; break;
    case '~': mode = doubled ? CASE_TOGGLEALL : CASE_TOGGLE; break;
    default: break;
  }
  std::optional<std::string> pat = getpattern(rest, quoted);
  const std::string *patp = pat ? &*pat : nullptr;
  command_name_guard g(name);
  int base = vt.type & ~VT_STARSUB;
  if (base == VT_VARIABLE || base == VT_ARRAYMEMBER) {
    if (vt.val) {
      std::string t = sh_modcase(*vt.val, patp, mode);
      r.text = quoted_context(quoted) ? quote_string(t) : quote_escapes(t);
    }
    return r;
  }
  std::optional<std::string> t;
  if (base == VT_POSPARMS) {
    word_list *l = list_rest_of_args();
    list_holder hold(l);
    for (word_list *x = l; x; x = x->next) x->word->word = sh_modcase(x->word->word, patp, mode);
    int q = (mflags & MATCH_QUOTED) ? Q_DOUBLE_QUOTES : 0;
    if ((vt.type & VT_STARSUB) && (mflags & MATCH_ASSIGNRHS) && expand_no_split_dollar_star &&
        ifs_is_null)
      q = Q_DOUBLE_QUOTES;
    t = string_list_pos_params((vt.type & VT_STARSUB) ? '*' : '@', l, q,
                               (mflags & MATCH_ASSIGNRHS) ? PF_ASSIGNRHS : 0);
  } else {
    if ((vt.type & VT_STARSUB) && (mflags & MATCH_ASSIGNRHS) && ifs_is_null) mflags |= MATCH_QUOTED;
    // The array functions get an empty string when no pattern was written, whereas single values
    // get the null pointer patp.
    std::string ps = pat.value_or("");
    if (assoc_cell(vt.var))
      t = assoc_modcase(assoc_cell(vt.var), ps, mode, mflags);
    else if (array_cell(vt.var))
      t = array_modcase(array_cell(vt.var), ps, mode, mflags);
  }
  if (t && !((mflags & MATCH_QUOTED) || (quoted == 0 && ifs_is_null))) t = quote_escapes(*t);
  r.text = t;
  return r;
}

// ${x@L} and kin on one string of variable v (null for parameters).
std::optional<std::string> string_transform(int xc, shell_variable *v, const std::string &s) {
  // No result means the word has nothing to show for this letter. List callers replace that with
  // an empty string, so the number of words stays the same.
  switch (xc) {
    case 'a': {
      if (!v) return std::nullopt;
      std::string a = var_attribute_string(v, 0);
      if (a.empty()) return std::nullopt;
      return a;
    }
    case 'A': {
      // Builds text that recreates the variable when run. With attributes it is a declare command,
      // with or without a value; without attributes a plain assignment; with neither there is no
      // result.
      if (!v) return std::nullopt;
      std::string a = var_attribute_string(v, 0);
      const std::string *val = get_variable_value(v);
      if (!a.empty() && val)
        return "declare -" + a + " " + v->name + "=" + sh_quote_reusable(*val, 0);
      if (!a.empty()) return "declare -" + a + " " + v->name;
      if (val) return v->name + "=" + sh_quote_reusable(*val, 0);
      return std::nullopt;
    }
    case 'E': {
      std::string t = ansiexpand(s, 0, s.size());
      return dequote_escapes(t);
    }
    case 'K':
    case 'k':
    case 'Q': return sh_quote_reusable(s, 0);
    case 'L': return sh_modcase(s, nullptr, CASE_LOWER);
    case 'U': return sh_modcase(s, nullptr, CASE_UPPER);
    case 'u': return sh_modcase(s, nullptr, CASE_UPFIRST);
    case 'P': return decode_prompt_string(s);
    default: return std::nullopt;
  }
}

pvalue parameter_brace_transform(std::string_view name, const std::optional<std::string> &value,
                                 array_eltstate *state, std::string_view word, int quoted,
                                 int pflags, int flags) {
  var_and_type vt = get_var_and_type(name, value, state, quoted, flags);
  if (word.size() != 1 || !std::strchr("AEKLPQUaku", word[0])) {
    // An unset value has nothing to transform, whatever the letter.
    if ((vt.type & ~VT_STARSUB) == VT_VARIABLE && !vt.val) return pvalue{};
    return perror_value(interactive_shell ? PERR : PFATAL);
  }
  int xc = word[0];
  pvalue r;
  command_name_guard g(name);
  int base = vt.type & ~VT_STARSUB;
  if (base == VT_VARIABLE || base == VT_ARRAYMEMBER) {
    shell_variable *v = vt.var;
    // get_var_and_type leaves var null when there is no value, but a and A describe the variable
    // itself, so it is looked up again by name.
    if ((xc == 'a' || xc == 'A') && !v && base == VT_VARIABLE) v = find_variable(name);
    if (!vt.val && xc != 'a' && xc != 'A') return r;
    // For an array named without a subscript, @A writes all elements into one declare command, the
    // form that PF_ALLINDS asks for, and not element 0 alone.
    if ((pflags & PF_ALLINDS) && v && (array_p(v) || assoc_p(v)) && xc == 'A') {
      std::string attrs = var_attribute_string(v, 0);
      std::optional<std::string> as = assoc_cell(v) ? assoc_to_assign(assoc_cell(v), false)
                                                    : array_to_assign(array_cell(v), false);
      std::string t = "declare -" + attrs + " " + v->name + "=" + as.value_or("()");
      r.text = quoted_context(quoted) ? quote_string(t) : quote_escapes(t);
      return r;
    }
    std::optional<std::string> t = string_transform(xc, v, vt.val.value_or(""));
    if (t) r.text = quoted_context(quoted) ? quote_string(*t) : quote_escapes(*t);
    return r;
  }
  bool star = vt.type & VT_STARSUB;
  std::optional<std::string> t;
  if (base == VT_POSPARMS) {
    word_list *l = list_rest_of_args();
    list_holder hold(l);
    if (xc == 'A') {
      for (word_list *x = l; x; x = x->next) x->word->word = sh_quote_reusable(x->word->word, 0);
      std::string joined = string_list(l).value_or("");
      // Positional parameters have no name to declare, so the result is a set command that would
      // restore them, each word quoted for reuse.
      t = "set -- " + joined;
      r.text = quoted_context(quoted) ? quote_string(*t) : quote_escapes(*t);
      return r;
    }
    for (word_list *x = l; x; x = x->next)
      x->word->word = string_transform(xc, nullptr, x->word->word).value_or("");
    int q = quoted;
    if (star && expand_no_split_dollar_star && ifs_is_null) q |= Q_DOUBLE_QUOTES;
    t = string_list_pos_params(star ? '*' : '@', l, q, pflags);
  } else {
    shell_variable *v = vt.var;
    if (!v) return r;
    // A and K describe the array as one text, so they return here without passing through the word
    // list and its joining rules.
    if (xc == 'A' || xc == 'K') {
      std::optional<std::string> as;
      if (xc == 'A')
        as = assoc_cell(v) ? assoc_to_assign(assoc_cell(v), false) : array_to_assign(array_cell(v), false);
      else
        as = assoc_cell(v) ? assoc_to_kvpair(assoc_cell(v), false) : array_to_kvpair(array_cell(v), false);
      std::string text;
      if (xc == 'A') {
        std::string attrs = var_attribute_string(v, 0);
        // An array that was declared but never assigned is written without "=", so running the
        // text again does not give it a value. An assigned but empty one ends in "=()".
        if (invisible_p(v) && !as)
          text = "declare -" + attrs + " " + v->name;
        else
          text = "declare -" + attrs + " " + v->name + "=" + as.value_or("()");
      } else {
        text = as.value_or("()");
      }
      r.text = quoted_context(quoted) ? quote_string(text) : quote_escapes(text);
      return r;
    }
    word_list *l;
    if (xc == 'k')
      l = assoc_cell(v) ? assoc_to_kvpair_list(assoc_cell(v)) : array_to_kvpair_list(array_cell(v));
    else
      l = array_or_assoc_words(v);
    list_holder hold(l);
    if (xc == 'a') {
      std::string attrs = var_attribute_string(v, 0);
      // An array without elements still shows its attributes once. Otherwise they are repeated,
      // one word for each element.
      if (!l) {
        if (!attrs.empty()) r.text = quoted_context(quoted) ? quote_string(attrs) : quote_escapes(attrs);
        return r;
      }
      for (word_list *x = l; x; x = x->next) x->word->word = attrs;
    } else if (xc == 'k') {
      // the key-value list as it comes
    } else {
      for (word_list *x = l; x; x = x->next)
        x->word->word = string_transform(xc, v, x->word->word).value_or("");
    }
    t = string_list_pos_params(star ? '*' : '@', l, quoted, pflags);
  }
  if (t && !(quoted_context(quoted) || (quoted == 0 && ifs_is_null))) t = quote_escapes(*t);
  r.text = t;
  return r;
}

// ---------------------------------------------------------------- ${ op word }

pvalue parameter_brace_expand_rhs(std::string_view name, std::string_view value, int op,
                                  int quoted, int pflags, int *qdap, int *cdap) {
  pvalue r;
  std::string w(value);
  if (quoted_context(quoted) && !w.empty()) {
    std::size_t i = 0;
    // Inside double quotes the word follows the rules of double-quoted text, so it is extracted
    // again by them before it is expanded.
    w = string_extract_double_quoted(value, i, SX_STRIPDQ);
  }
  word_list *l = nullptr;
  int l_hasdollat = 0;
  if (!w.empty()) {
    word_desc *td = make_bare_word(w);
    // The word of '=' is going to be assigned, so it always gets the assignment flags. The other
    // operators get W_ASSIGNRHS just when the whole expansion stands in an assignment.
    td->flags = op == '=' ? (W_EXPANDRHS | W_NOASSNTILDE | W_ASSIGNRHS | W_NOSPLIT2)
                          : (W_EXPANDRHS | W_NOSPLIT2 | ((pflags & PF_ASSIGNRHS) ? W_ASSIGNRHS : 0));
    int saved = expand_no_split_dollar_star;
    // $* in the word is kept joined inside quotes, for '=', and whenever IFS is not null. Unquoted
    // with a null IFS, its words stay separate.
    expand_no_split_dollar_star = quoted_context(quoted) || op == '=' || !ifs_is_null;
    try {
      l = expand_word_internal(td, quoted, 1, &l_hasdollat, nullptr);
    } catch (...) {
      expand_no_split_dollar_star = saved;
      dispose_word(td);
      throw;
    }
    expand_no_split_dollar_star = saved;
    dispose_word(td);
    // The shared error lists have to be sorted out before list_holder takes the list, or its
    // destructor would dispose them.
    if (l == expand_word_error) return perror_value(PERR);
    if (l == expand_word_fatal) return perror_value(PFATAL);
    if (cdap) *cdap = (l_hasdollat || (l && l->next)) ? 1 : 0;
  }
  list_holder hold(l);
  for (word_list *x = l; x; x = x->next) {
    // An empty word becomes a quoted null, so ${x-""} still yields one empty argument and does not
    // disappear.
    if (x->word->word.empty()) {
      x->word->word = std::string(1, CTLNUL);
      x->word->flags |= W_QUOTED | W_HASQUOTEDNULL;
      x->word->flags &= ~W_SAWQUOTEDNULL;
    }
  }
  std::optional<std::string> t;
  if (l) {
    if ((l_hasdollat && quoted_context(quoted)) || l->next) {
      if (qdap) *qdap = 1;
    }
    // With a null IFS a join through $* rules would run the words together. They are joined by
    // string_list, and W_SPLITSPACE tells the caller to split them apart again.
    if (l->next && ifs_is_null) {
      t = string_list(l);
      r.flags |= W_SPLITSPACE;
    } else if (l_hasdollat || l->next) {
      t = string_list_dollar_star(l);
    } else {
      t = l->word->word;
      if ((l->word->flags & W_SAWQUOTEDNULL) && !is_quoted_null(*t)) r.flags |= W_SAWQUOTEDNULL;
    }
    if (!l->next && t && is_quoted_null(*t) && quoted_context(quoted)) {
      r.flags |= W_HASQUOTEDNULL;
      // A lone quoted null is an ordinary empty word, so the note that a quoted $@ was seen is
      // taken back.
      if (l_hasdollat && qdap) *qdap = 0;
    }
  } else if (quoted_context(quoted) && l_hasdollat) {
    t = std::string(1, CTLNUL);
    r.flags |= W_HASQUOTEDNULL;
  }
  if (op != '=') {
    r.text = t;
    return r;
  }

  // ${name=word}: assign, then expand to the new value.
  std::string text = t ? dequote_string(*t) : std::string();
  // From here on the quoting is gone from text, because the variable must receive the plain
  // characters. For ${!x=word} the assignment goes to the name held in x, which has to be an
  // identifier or an array reference.
  std::string vname(name);
  if (!vname.empty() && vname[0] == '!') {
    std::string inner = vname.substr(1);
    std::optional<std::string> target = parameter_brace_find_indir(inner, is_special_name(inner), quoted, 1);
    if (!target || target->empty()) {
      last_command_exit_value = 1;
      report_error("%s: invalid indirect expansion", inner.c_str());
      return perror_value(PERR);
    }
    if (!legal_identifier(*target) && !valid_array_reference(*target, 0)) {
      last_command_exit_value = 1;
      report_error("%s: invalid variable name", target->c_str());
      return perror_value(PERR);
    }
    vname = *target;
  }
  shell_variable *v;
  array_eltstate es;
  bool is_aref = valid_array_reference(vname, 0);
  if (is_aref)
    v = assign_array_element(vname, text, ASS_ALLOWALLSUB, &es);
  else
    v = bind_variable(vname, text, 0);
  // A failed assignment gives up the command and returns no value. In a non-interactive posix
  // shell a missing or readonly variable goes further and ends the input.
  if (!v || readonly_p(v) || noassign_p(v)) {
    if ((!v || readonly_p(v)) && posixly_correct && !interactive_shell) {
      last_command_exit_value = 1;
      exp_jump_to_top_level(jump_end_input);
    }
    last_command_exit_value = EX_BADUSAGE;
    exp_jump_to_top_level(jump_discard);
  }
  // Runs after the assignment, so it works with the new value, and before the value is read back
  // for the result.
  stupidly_hack_special_variables(v->name);
  std::string result = text;
  // Above level 51 the result is the variable's value after the assignment, which its attributes
  // may have changed: for an integer variable and the word 2+3 it is 5, while older levels give
  // the text 2+3.
  if (shell_compatibility_level > 51) {
    if (is_aref) {
      array_eltstate es2;
      std::optional<std::string> ev = array_value(vname, 0, 0, &es2);
      result = ev.value_or("");
    } else {
      const std::string *nv = get_variable_value(v);
      result = nv ? *nv : std::string();
    }
  }
  r.text = quoted_context(quoted) ? quote_string(result) : quote_escapes(result);
  if (!result.empty()) r.flags &= ~W_SAWQUOTEDNULL;
  if (quoted_context(quoted) && is_quoted_null(*r.text)) r.flags |= W_HASQUOTEDNULL;
  return r;
}

word_desc *pvalue_word(pvalue p) { return make_result(std::move(p.text), p.flags); }

word_desc *param_error_word(const pvalue &p) {
  return p.err == PFATAL ? expand_wdesc_fatal : expand_wdesc_error;
}

// On entry sindex is just behind "${", and once the expression has been read it is just behind the
// closing brace. The steps are: read the name, find the operator, handle lengths and name lists,
// fetch the value, read the word, then apply the operator.
word_desc *parameter_brace_expand(std::string_view string, std::size_t &sindex, int quoted,
                                  int pflags, int *quoted_dollar_atp, int *contains_dollar_atp) {
  const std::size_t start = sindex;
  std::size_t t_index = sindex;
  std::string name;
  if (at(string, t_index) == '#' && legal_variable_starter(at(string, t_index + 1)))
    name = string_extract(string, t_index, "}", SX_VARNAME).value_or("");
  else
    name = string_extract(string, t_index, "#%^,~:-=?+/@}", SX_VARNAME).value_or("");

  // ${!x@}: the '@' belongs to the name.
  if (name.size() > 1 && name[0] == '!' && at(string, t_index) == '@' && at(string, t_index + 1) == '}') {
    // '@' is among the characters that end a name, so it was cut off and has to be put back for
    // the prefix listing.
    name += '@';
    t_index++;
  }
  // Special names: the whole name, including its leading # or !.
  if ((t_index == start && std::strchr("#-?@", at(string, t_index)) && at(string, t_index) != 0) ||
      (name == "!" && t_index == start + 1 &&
       (at(string, t_index) == '@' || at(string, t_index) == '*' ||
        (!posixly_correct && (at(string, t_index) == '#' || at(string, t_index) == '?'))))) {
    // The extraction stops at once when the first character is itself a delimiter. For ${#@} the
    // lead is '#' and the rest is empty, so name is "#" and c becomes '@', which the test for "#"
    // below joins to "#@". For ${#12} the rest is "12".
    std::string lead = name == "!" ? std::string("!") + at(string, t_index)
                                   : std::string(1, at(string, t_index));
    t_index++;
    // The case operators end the name too, so ${@^} and ${*,,} reach them.
    std::string rest = string_extract(string, t_index, "#%^,~:-=?+/@}", 0).value_or("");
    name = lead + rest;
  }

  char c = at(string, t_index);
  if (c == '\0') {
    // No closing brace at all.
    std::size_t i = start;
    // The second extraction tells an unclosed brace from a closed but malformed expression:
    // without a result the error is returned as it is, otherwise the substitution is reported.
    if (!extract_dollar_brace_string(string, i, quoted, 0)) return expand_wdesc_error;
    return bad_substitution(string);
  }
  t_index++;
  bool check_nullness = false, want_substring = false, want_patsub = false, want_casemod = false;
  int modspec = 0;
  // After ":-", ":=", ":?" and ":+" c holds the second character, so the switch at the end sees
  // one letter for both spellings. For "${x:}" c stays ':' with no operator set and ends up as a
  // bad substitution.
  if (c == ':') {
    char n = at(string, t_index);
    if (n == '-' || n == '=' || n == '?' || n == '+') {
      check_nullness = true;
      c = n;
      t_index++;
    } else if (n != '}') {
      want_substring = true;
    }
  } else if (c == '/') {
    want_patsub = true;
  } else if (c == '^' || c == ',' || c == '~') {
    want_casemod = true;
    modspec = c;
  } else if (c == '@' && (at(string, t_index) == 'a' || at(string, t_index) == 'A') &&
             at(string, t_index + 1) == '}') {
    pflags |= PF_ALLINDS;
  }

  if (name == "#" && !check_nullness) {
    // '#' may be $# or the length operator, and the closing brace decides: ${#-} is the length of
    // $-, while ${#-x} is $# with a default word.
    if (std::strchr("#-?@", c) && at(string, t_index) == '}') {
      name = std::string("#") + c;
      c = at(string, t_index);
      t_index++;
    } else if (std::strchr("%:=+/", c) && at(string, t_index) == '}') {
      return bad_substitution(string);
    }
  }

  bool want_indir = false;
  if (name.size() > 1 && name[0] == '!') {
    // '!' starts an indirection when a name, a digit, @ or * follows, and outside posix mode also
    // for # and ?. Otherwise it is the parameter $! itself.
    char n = name[1];
    if (legal_variable_starter(n) || (n >= '0' && n <= '9') || n == '@' || n == '*' ||
        (!posixly_correct && (n == '#' || n == '?')))
      want_indir = true;
  }
  std::string bare = want_indir ? name.substr(1) : name;
  int special = is_special_name(bare);

  // ${#x}
  if (name.size() > 1 && name[0] == '#') {
    std::string x = name.substr(1);
    // t_index is just past the character in c, so a '}' there means that no operator followed the
    // name. The two listing forms below use the same test. ${#x:1} fails here, since its name was
    // read as "#x:1".
    if (at(string, t_index - 1) != '}' ||
        !((x.size() == 1 && special_param_char(x[0])) || all_digits(x) ||
          valid_array_reference(x, 0) || legal_identifier(x)))
      return bad_substitution(string);
    sindex = t_index;
    std::int64_t number = parameter_brace_expand_length(name);
    // This comparison comes first because LENGTH_UNSET is negative as well and would pass for an
    // error already reported.
    if (number == LENGTH_UNSET) return unbound_error(x);
    if (number < 0) return expand_wdesc_error;
    return make_result(std::to_string(number), 0);
  }

  int result_flags = 0;
  if (name == "@") {
    if (quoted_context(quoted)) *quoted_dollar_atp = 1;
    *contains_dollar_atp = 1;
    result_flags |= W_DOLLARAT;
  }

  // ${!prefix*} and ${!prefix@}
  if (want_indir && at(string, t_index - 1) == '}' && !bare.empty() &&
      (bare.back() == '*' || bare.back() == '@') && legal_variable_starter(bare[0]) &&
      !valid_array_reference(bare, 0)) {
    sindex = t_index;
    // The last character chooses the joining, as with $* and $@, and is not part of the prefix.
    std::string prefix = bare.substr(0, bare.size() - 1);
    word_list *names = words_from_strvec(all_variables_matching_prefix(prefix));
    list_holder hold(names);
    std::optional<std::string> x;
    if (bare.back() == '*') {
      x = string_list_dollar_star(names);
    } else {
      x = string_list_dollar_at(names, quoted, 0);
      if (quoted_context(quoted)) *quoted_dollar_atp = 1;
      *contains_dollar_atp = 1;
      result_flags |= W_DOLLARAT;
    }
    return make_result(x, result_flags);
  }

  // ${!name[@]} and ${!name[*]}
  if (want_indir && at(string, t_index - 1) == '}' && all_element_subscript_of(bare) &&
      valid_array_reference(bare, 0)) {
    sindex = t_index;
    char sub = all_element_subscript_of(bare);
    // Lists the subscripts and not the values, so nothing further is looked up.
    std::optional<std::string> x = array_keys(bare, quoted, pflags);
    if (sub == '@') {
      if (quoted_context(quoted)) *quoted_dollar_atp = 1;
      *contains_dollar_atp = 1;
      result_flags |= W_DOLLARAT;
    }
    return make_result(x, result_flags);
  }

  if (!valid_brace_expansion_word(bare, special)) return bad_substitution(string);

  // The value.
  array_eltstate es;
  pvalue tv;
  bool all_element_arrayref = false;
  if (want_indir) {
    // A local receives the answer because chk_atstar may also write 0 into it. Just a 1 is passed
    // on, so a flag that the caller had set is not lost.
    int cda = 0;
    tv = parameter_brace_expand_indir(bare, special, quoted, pflags, quoted_dollar_atp, &cda);
    if (tv.err) return param_error_word(tv);
    tv.flags &= ~W_ARRAYIND;
    if (cda) {
      *contains_dollar_atp = 1;
      all_element_arrayref = true;
    }
  } else {
    // PF_IGNUNBOUND holds back the set -u error during the lookup, since an operator such as '-'
    // may still supply a value. The check follows below, once the operator's word has been read.
    tv = parameter_brace_expand_word(
        bare, special, quoted, PF_IGNUNBOUND | (pflags & PF_ALLINDS) | (pflags & (PF_NOSPLIT2 | PF_ASSIGNRHS)),
        &es);
    if (tv.err) return param_error_word(tv);
  }
  if (!want_indir && valid_array_reference(bare, 0)) {
    int qflags = quoted | ((pflags & PF_ASSIGNRHS) ? Q_DOUBLE_QUOTES : 0);
    char sub = all_element_subscript_of(bare);
    if (sub) all_element_arrayref = true;
    if (sub == '*' && expand_no_split_dollar_star) qflags |= Q_DOUBLE_QUOTES;
    chk_atstar(bare, qflags, quoted_dollar_atp, contains_dollar_atp);
  }
  std::optional<std::string> temp = std::move(tv.text);
  result_flags |= tv.flags;

  bool var_is_set = temp.has_value();
  // For x="" the value is set but null: ${x-a} gives the empty value and ${x:-a} gives a. The
  // second test below adds the quoted null that $@, $* or a whole array returns in quotes.
  bool var_is_null = check_nullness && (!var_is_set || temp->empty());
  if (check_nullness && var_is_set && quoted_context(quoted) && is_quoted_null(*temp) &&
      (special || all_element_arrayref))
    var_is_null = true;

  // The operator's word.
  std::string value;
  if (c && c != '}') {
    // Reads up to the brace that matches, so nested ${...} forms stay in one piece. The pattern,
    // substring and case operators ask for other quoting rules through SX_POSIXEXP.
    int xflags = SX_WORD | (std::strchr("%#/^,:", c) ? SX_POSIXEXP : 0);
    std::optional<std::string> v = extract_dollar_brace_string(string, t_index, quoted, xflags);
    if (!v) return expand_wdesc_error;
    value = std::move(*v);
    if (at(string, t_index) != '}') return bad_substitution(string);
    t_index++;
  }
  // Set before anything is evaluated, so each return from here on leaves the caller behind the
  // whole expression.
  sindex = t_index;

  // set -u
  if ((want_substring || want_patsub || want_casemod || c == '@' || c == '#' || c == '%' ||
       c == '}') &&
      !var_is_set && unbound_vars_is_error && bare != "@" && bare != "*" && !all_element_arrayref)
    return unbound_error(bare);

  // Operators get the name with its '!', and get_var_and_type resolves it again to reach the
  // variable. Messages and the set -u check use bare.
  std::string opname = want_indir ? name : bare;
  // Turns an operator's result into a word. A quoted empty result is marked so that it survives as
  // an empty argument, but for some operators not while a quoted $@ is noted, because no arguments
  // must then give no word.
  auto finish_operator = [&](pvalue p, bool need_no_qda, bool substring) -> word_desc * {
    if (p.err) return param_error_word(p);
    int fl = result_flags & ~W_ARRAYIND;
    if (p.text && is_quoted_null(*p.text) && quoted_context(quoted) &&
        (!need_no_qda || !*quoted_dollar_atp)) {
      fl |= W_QUOTED | W_HASQUOTEDNULL;
    } else if (bare == "*" && quoted == 0 &&
               (ifs_is_null || (substring && (pflags & PF_ASSIGNRHS)))) {
      // With a null IFS the words of $* were joined by spaces, and this flag lets the caller
      // separate them again.
      fl |= W_SPLITSPACE;
    }
    return make_result(std::move(p.text), fl | p.flags);
  };

  if (want_substring)
    return finish_operator(parameter_brace_substring(opname, temp, &es, value, quoted, pflags, 0x4),
                           true, true);
  if (want_patsub)
    return finish_operator(parameter_brace_patsub(opname, temp, &es, value, quoted, pflags, 0x4),
                           true, false);
  if (want_casemod) {
    if (!var_is_set) return make_result(std::nullopt, result_flags);
    return finish_operator(
        parameter_brace_casemod(opname, temp, &es, modspec, value, quoted, pflags, 0x4), true,
        false);
  }
  switch (c) {
    case '@': {
      pvalue p = parameter_brace_transform(opname, temp, &es, value, quoted, pflags, 0x4);
      if (p.err) {
        // The transform returns its errors without a message, so the status and the report are
        // supplied here.
        last_command_exit_value = 1;
        std::string w(string);
        report_error("%s: bad substitution", w.c_str());
        return param_error_word(p);
      }
      return finish_operator(std::move(p), false, false);
    }
    case '#':
    case '%':
      // With an empty pattern or an empty value there is nothing to remove, and the value is
      // returned with the quoting it already has.
      if (!value.empty() && temp && !temp->empty())
        return finish_operator(parameter_brace_remove_pattern(opname, temp, &es, value, c, quoted, 0x4),
                               false, false);
      return make_result(std::move(temp), result_flags & ~W_ARRAYIND);
    case '}':
      return make_result(std::move(temp), result_flags);
    case '-':
    case '=':
    case '?':
    case '+': {
      bool present = var_is_set && !var_is_null;
      if (c == '+') {
        if (present) {
          // The parameter is replaced by the word, so what was noted about its own $@ no longer
          // applies. The call below notes what the word contains.
          if (quoted_context(quoted)) *quoted_dollar_atp = 0;
          *contains_dollar_atp = 0;
          if (value.empty()) return make_result(std::nullopt, 0);
          pvalue p = parameter_brace_expand_rhs(opname, value, c,
                                                quoted | (quoted_context(quoted) ? Q_DOLBRACE : 0),
                                                pflags, quoted_dollar_atp, contains_dollar_atp);
          if (p.err) return param_error_word(p);
          return pvalue_word(std::move(p));
        }
        int fl = 0;
        if (temp && is_quoted_null(*temp) && (quoted & Q_DOUBLE_QUOTES)) fl |= W_HASQUOTEDNULL;
        return make_result(std::nullopt, fl);
      }
      // For '-', '=' and '?' a present value is the result and the word is never expanded, so
      // command substitutions in it do not run.
      if (present) return make_result(std::move(temp), result_flags);
      // special covers digits too, so ${1=x} and ${@=x} are both refused here.
      if (c == '=' && special) {
        last_command_exit_value = 1;
        report_error("$%s: cannot assign in this way", bare.c_str());
        return expand_wdesc_error;
      }
      if (c == '?') {
        last_command_exit_value = 1;
        if (!value.empty()) {
          // The message is expanded just when it is about to be printed. Without a word the text
          // depends on whether the colon form was used.
          std::string msg = expand_string_to_string(value, 0);
          report_error("%s: %s", bare.c_str(), msg.c_str());
        } else if (check_nullness) {
          report_error("%s: parameter null or not set", bare.c_str());
        } else {
          report_error("%s: parameter not set", bare.c_str());
        }
        return interactive_shell ? expand_wdesc_error : expand_wdesc_fatal;
      }
      if (quoted_context(quoted)) *quoted_dollar_atp = 0;
      *contains_dollar_atp = 0;
      pvalue p = parameter_brace_expand_rhs(opname, value, c,
                                            quoted | (quoted_context(quoted) ? Q_DOLBRACE : 0),
                                            pflags, quoted_dollar_atp, contains_dollar_atp);
      if (p.err) return param_error_word(p);
      return pvalue_word(std::move(p));
    }
    default:
      return bad_substitution(string);
  }
}

}  // namespace

// ---------------------------------------------------------------- plain operators

namespace {

// An operator's word the pass would leave exactly as written, as a pattern
// and as a replacement: nothing to expand, quote, protect or nest.
bool literal_operand(std::string_view w) {
  for (char c : w) {
    switch (c) {
      // Besides the characters that start an expansion or a quote, braces and the two internal
      // quoting bytes are refused. One such character sends the whole operator to the full parser,
      // so refusing too much costs time but not correctness.
      case '$': case '`': case '\\': case '\'': case '"': case '~': case '<': case '>': case '{':
      case '}': case ' ': case CTLESC: case CTLNUL:
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

// No value means "not handled here", and the caller has to take the full expansion; it does not
// mean unset. The text returned is plain, without the quoting bytes that parameter_brace_expand
// adds.
std::optional<std::string> plain_brace_operator(std::string_view text) {
  if (text.size() < 4 || text[0] != '$' || text[1] != '{' || text.back() != '}')
    return std::nullopt;
  // The size test above leaves at least one character here, so body[0] exists. For "${x#a}" the
  // body is "x#a".
  std::string_view body = text.substr(2, text.size() - 3);
  bool length = body[0] == '#';
  if (length) body.remove_prefix(1);
  if (body.empty() || !legal_variable_starter(body[0])) return std::nullopt;
  std::size_t n = 1;
  while (n < body.size() && legal_variable_char(body[n])) n++;
  std::string_view name = body.substr(0, n);
  std::string_view word = body.substr(n);
  if (length) {
    if (!word.empty()) return std::nullopt;
    // Whenever plain_scalar_value offers no value, the work is left to the full path, which knows
    // about unset names, errors and arrays. The operators below do the same.
    const std::string *val = plain_scalar_value(name);
    if (!val) return std::nullopt;
    return std::to_string(mbstrlen(*val));
  }
  if (word.empty() || !literal_operand(word)) return std::nullopt;
  char op = word[0];
  word.remove_prefix(1);
  const std::string *val;
  switch (op) {
    case '#':
    case '%': {
      int type = op == '#' ? RP_SHORT_LEFT : RP_SHORT_RIGHT;
      if (!word.empty() && word[0] == op) {
        type = op == '#' ? RP_LONG_LEFT : RP_LONG_RIGHT;
        word.remove_prefix(1);
      }
      if (!(val = plain_scalar_value(name))) return std::nullopt;
      return remove_pattern(*val, std::string(word), type);
    }
    case '/': {
      // Older levels expand the replacement by other rules, so they are left to
      // parameter_brace_patsub.
      if (shell_compatibility_level < 43) return std::nullopt;
      int mflags = 0;
      if (!word.empty() && word[0] == '/') {
        mflags |= MATCH_GLOBREP;
        word.remove_prefix(1);
      }
      std::size_t slash = skip_to_delim(word, 0, "/", 0);
      std::string pat(word.substr(0, slash));
      std::string rep(slash < word.size() ? word.substr(slash + 1) : std::string_view());
      int mtype = MATCH_ANY;
      if (!(mflags & MATCH_GLOBREP) && !pat.empty() && (pat[0] == '#' || pat[0] == '%')) {
        mtype = pat[0] == '#' ? MATCH_BEG : MATCH_END;
        pat.erase(0, 1);
      }
      // literal_operand has refused backslashes, so every '&' here is unescaped and a simple
      // search is enough.
      if (patsub_replacement && rep.find('&') != std::string::npos) mflags |= MATCH_EXPREP;
      if (!(val = plain_scalar_value(name))) return std::nullopt;
      return pat_subst(*val, pat, rep, mflags | mtype);
    }
    case ':': {
      std::size_t colon = skip_to_delim(word, 0, ":", SD_ARITHEXP);
      // An offset or length that short_decimal refuses would need real arithmetic and goes to the
      // full path. This is also the way out for words that belong to the ":-" family and are no
      // numbers.
      std::optional<std::int64_t> off = short_decimal(word.substr(0, colon));
      if (!off) return std::nullopt;
      std::optional<std::int64_t> len;
      if (colon < word.size() && !(len = short_decimal(word.substr(colon + 1))))
        return std::nullopt;
      if (!(val = plain_scalar_value(name))) return std::nullopt;
      std::int64_t total = char_count(*val);
      if (*off > total) return std::string();
      // With "abcdef", offset 2 and length 3, end is 5 and the result is "cde". Without a length,
      // or with one that reaches past the end, the rest of the value is taken.
      std::int64_t end = len && *off + *len < total ? *off + *len : total;
      std::size_t b = char_offset(*val, *off);
      std::size_t e = char_offset(*val, end);
      return e > b ? val->substr(b, e - b) : std::string();
    }
    default:
      return std::nullopt;
  }
}

// ---------------------------------------------------------------- param_expand

std::optional<std::int64_t> evaluate_arith_substitution(std::string_view body,
                                                        bool needs_no_expansion) {
  return eval_arith_text(body, shell_compatibility_level <= 51 ? EXP_EXPANDED : 0,
                         needs_no_expansion);
}

// index stands on the '$' at entry and just behind the text consumed on return, error returns
// included. The result is a new word that the caller owns or one of the two error sentinels.
word_desc *param_expand(std::string_view text, std::size_t &index, int quoted,
                        int *expanded_something, int *contains_dollar_at, int *quoted_dollar_at,
                        int *had_quoted_null, int pflags) {
  // Callers may pass null for flags they do not need. Those are pointed at dummies, so each branch
  // below can write without testing.
  int dummy[4] = {};
  if (!expanded_something) expanded_something = &dummy[0];
  if (!contains_dollar_at) contains_dollar_at = &dummy[1];
  if (!quoted_dollar_at) quoted_dollar_at = &dummy[2];
  if (!had_quoted_null) had_quoted_null = &dummy[3];

  std::size_t zindex = index + 1;
  char c = at(text, zindex);
  auto done = [&](std::size_t next, std::optional<std::string> t, int flags) {
    index = next;
    return make_result(std::move(t), flags);
  };

  if (c >= '0' && c <= '9') {
    // Without braces one digit is read: $12 is $1 followed by the character 2. The two-digit form
    // goes through parameter_brace_expand_word.
    const std::optional<std::string> &v = dollar_vars[c - '0'];
    if (!v && unbound_vars_is_error) {
      index = zindex + 1;
      return unbound_error(std::string("$") + c);
    }
    std::optional<std::string> t;
    if (v) t = quote_value(*v, quoted);
    return done(zindex + 1, t, 0);
  }
  switch (c) {
    case '$': return done(zindex + 1, std::to_string(static_cast<long>(dollar_dollar_pid)), 0);
    case '#': return done(zindex + 1, std::to_string(number_of_args()), 0);
    case '?': return done(zindex + 1, std::to_string(last_command_exit_value), 0);
    case '-': return done(zindex + 1, which_set_flags(), 0);
    case '!':
      if (last_asynchronous_pid == -1) {
        index = zindex + 1;
        if (unbound_vars_is_error && !(pflags & PF_IGNUNBOUND)) return unbound_error("$!");
        *expanded_something = 0;
        return make_result(std::nullopt, 0);
      }
      return done(zindex + 1, std::to_string(static_cast<long>(last_asynchronous_pid)), 0);
    case '*': {
      index = zindex + 1;
      word_list *list = list_rest_of_args();
      // The holder frees the list on each return below; the joined string is a separate copy.
      list_holder hold(list);
      if (!list && quoted_context(quoted)) return make_result(std::nullopt, 0);
      int flags = 0;
      std::optional<std::string> t;
      // The branches depend on their order: quoting first, then assignment with IFS unset, with
      // IFS null and with any other IFS, then forced joining with no first IFS character, and last
      // the form that stays open to splitting.
      if (quoted & (Q_DOUBLE_QUOTES | Q_HERE_DOCUMENT | Q_PATQUOTE)) {
        t = (quoted & (Q_DOUBLE_QUOTES | Q_PATQUOTE)) ? string_list_dollar_star(list) : string_list(list);
        // In a here-document the joined text is not quoted at this point, unlike in double quotes.
        if (t && (quoted & Q_DOUBLE_QUOTES)) t = quote_string(*t);
        if (t && (t->empty() || is_quoted_null(*t))) flags |= W_HASQUOTEDNULL;
      } else if (expand_no_split_dollar_star && quoted == 0 && !ifs_is_set && (pflags & PF_ASSIGNRHS)) {
        t = quote_string(string_list_dollar_star(list).value_or(""));
        if (is_quoted_null(*t)) flags |= W_SAWQUOTEDNULL;
      } else if (expand_no_split_dollar_star && quoted == 0 && ifs_is_null && (pflags & PF_ASSIGNRHS)) {
        std::optional<std::string> j = string_list_dollar_star(list);
        if (j) t = quote_escapes(*j);
      } else if (expand_no_split_dollar_star && quoted == 0 && (pflags & PF_ASSIGNRHS)) {
        t = quote_string(string_list_dollar_star(list).value_or(""));
        if (is_quoted_null(*t)) flags |= W_SAWQUOTEDNULL;
      } else if (expand_no_split_dollar_star && ifs_firstc[0] == '\0') {
        t = string_list_dollar_star(list);
      } else {
        t = string_list_dollar_at(list, quoted, 0);
        // With a null IFS the joined text cannot be split by IFS later, so the flag tells the
        // caller to split at the spaces put in here.
        if (quoted == 0 && ifs_is_null)
          flags |= W_SPLITSPACE;
        else if (t && quoted == 0 && ifs_is_set && (pflags & PF_ASSIGNRHS))
          t = quote_string(*t);
      }
      if (!expand_no_split_dollar_star) *contains_dollar_at = 1;
      return make_result(t, flags);
    }
    case '@': {
      index = zindex + 1;
      word_list *list = list_rest_of_args();
      list_holder hold(list);
      bool any_empty = false;
      // Joining hides which arguments were empty, so this is noted first; the assignment branch
      // marks its word with it.
      for (word_list *t = list; t; t = t->next) any_empty |= t->word->word.empty();
      if (quoted_context(quoted)) *quoted_dollar_at = 1;
      *contains_dollar_at = 1;
      int flags = W_DOLLARAT;
      std::optional<std::string> t;
      // An assignment takes a single string, so the arguments are joined as if in double quotes
      // even when $@ is not quoted.
      if (pflags & PF_ASSIGNRHS) {
        t = string_list_dollar_at(list, quoted | Q_DOUBLE_QUOTES, pflags);
        if (any_empty) flags |= W_HASQUOTEDNULL;
      } else if (pflags & PF_NOSPLIT2) {
        if (quoted == 0 && ifs_is_set && !ifs_is_null && ifs_firstc[0] != ' ')
          t = string_list_dollar_at(list, Q_DOUBLE_QUOTES, pflags);
        else
          t = string_list_dollar_at(list, quoted, pflags);
      } else {
        t = string_list_dollar_at(list, quoted, pflags);
      }
      return make_result(t, flags);
    }
    case '{': {
      std::size_t si = zindex + 1;
      word_desc *w = parameter_brace_expand(text, si, quoted, pflags, quoted_dollar_at,
                                            contains_dollar_at);
      index = si;
      // The sentinels have to be returned before the word's flags are read or its text is cleared.
      if (w == expand_wdesc_error || w == expand_wdesc_fatal) return w;
      if ((w->flags & W_HASQUOTEDNULL) && is_quoted_null(w->word)) {
        *had_quoted_null = 1;
        // The quoted null is reported through the flag, so its byte is taken out of the text. With
        // a quoted $@ it stays, because the caller has to tell an empty argument from none.
        if (!*quoted_dollar_at) w->word.clear();
      }
      return w;
    }
    case '(': {
      // $((expr)) where nothing in expr can nest, quote or comment: the
      // closing "))" is the first ')' (what the full extraction finds too).
      if (at(text, zindex + 1) == '(' && !(pflags & PF_COMPLETE)) {
        // For "$((1+2))" j runs from 3 to the first ')' at 6, the next one is at 7, so "1+2" is
        // evaluated and index becomes 8. Any character that could nest, quote or comment ends the
        // scan, and the general extraction below takes over.
        std::size_t j = zindex + 2;
        while (j < text.size()) {
          unsigned char b = static_cast<unsigned char>(text[j]);
          if (b >= 0x80 || std::strchr("()\\$`'\"#", b) || b == static_cast<unsigned char>(CTLESC) ||
              b == 0)
            break;
          j++;
        }
        if (at(text, j) == ')' && at(text, j + 1) == ')') {
          index = j + 2;
          return arith_expansion_result(text.substr(zindex + 2, j - zindex - 2));
        }
      }
      std::size_t si = zindex + 1;
      std::optional<std::string> body =
          extract_command_subst(text, si, (pflags & PF_COMPLETE) ? SX_COMPLETE : 0);
      // si is left on the closing parenthesis, so one is added to pass it. For an unclosed form
      // index stops at the end of the text.
      index = si < text.size() ? si + 1 : text.size();
      if (!body) return make_result(std::nullopt, 0);
      // The body is arithmetic if it is wrapped in parentheses that belong together. Otherwise the
      // inner ones are subshells, and the text runs as a command.
      if (body->size() >= 2 && (*body)[0] == '(' && body->back() == ')' &&
          parens_balance(std::string_view(*body).substr(1, body->size() - 2))) {
        return arith_expansion_result(std::string_view(*body).substr(1, body->size() - 2));
      }
      // The caller wants no commands run, so the substitution is handed back as it was written.
      if (pflags & PF_NOCOMSUB) return make_result("$(" + *body + ")", 0);
      word_desc *w = command_substitute(*body, quoted, pflags & PF_ASSIGNRHS);
      if (!w) return make_result(std::nullopt, 0);
      return w;
    }
    case '[': {
      std::size_t si = zindex + 1;
      std::optional<std::string> body = extract_arithmetic_subst(text, si);
      if (!body) {
        // Unclosed and not an error here (prompts, completion): the text as written.
        *expanded_something = 0;
        index = text.size();
        return make_result(std::string(text.substr(zindex - 1)), 0);
      }
      // As with "$(", one is added to pass the closing bracket, with the end of the text as the
      // limit.
      index = si < text.size() ? si + 1 : text.size();
      return arith_expansion_result(*body);
    }
    default:
      break;
  }

  // $name
  std::size_t e = zindex;
  while (e < text.size() && legal_variable_char(text[e])) e++;
  if (e == zindex) {
    *expanded_something = 0;
    // A '$' that no name or known character follows is an ordinary dollar sign. index moves past
    // it alone, so the next character is read normally.
    return done(zindex, std::string("$"), 0);
  }
  std::string name(text.substr(zindex, e - zindex));
  // Moved before the lookup, so every return below leaves the caller behind the name.
  index = e;
  shell_variable *var = find_variable(name);
  if (var && !invisible_p(var)) {
    const std::string *v = get_variable_value(var);
    if (v) {
      bool scalar = !(array_p(var) || assoc_p(var));
      return make_result(quote_value(*v, quoted, pflags, scalar), 0);
    }
    // An array whose value is missing ends here as unset, or as an error under set -u. A scalar
    // without a value goes on to the general check at the end.
    if (array_p(var) || assoc_p(var)) {
      if (unbound_vars_is_error) return unbound_error(name);
      return make_result(std::nullopt, 0);
    }
  }
  if (!var) {
    shell_variable *ref = find_variable_last_nameref(name, 0);
    if (ref && nameref_p(ref) && nameref_cell(ref) && !nameref_cell(ref)->empty()) {
      const std::string &target = *nameref_cell(ref);
      if (valid_array_reference(target, 0)) {
        // A nameref may point at a[@], and then $ref has to raise the same flags as the reference
        // written out. A target that is a plain but unset name falls through to the set -u check.
        chk_atstar(target, quoted, quoted_dollar_at, contains_dollar_at);
        pvalue p = array_reference_value(target, quoted, pflags, nullptr);
        if (p.err) return param_error_word(p);
        return pvalue_word(std::move(p));
      }
      if (!legal_identifier(target)) {
        last_command_exit_value = 1;
        report_error("%s: invalid variable name for name reference", target.c_str());
        return expand_wdesc_error;
      }
    }
  }
  if (unbound_vars_is_error) {
    last_command_exit_value = 1;
    err_unboundvar(name.c_str());
    return interactive_shell ? expand_wdesc_error : expand_wdesc_fatal;
  }
  return make_result(std::nullopt, 0);
}
