// Conditional expressions: test, [ and [[ ]].
//
// The test parser walks its argument vector with the POSIX rules for one to
// four arguments and a recursive descent for longer forms.  A syntax error
// prints its message at once and marks the parse failed; every level then
// unwinds by returning, and test_command answers 2.

#include "exec/test.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "builtins/common.h"
#include "builtins/set.h"
#include "core/command.h"
#include "core/error.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/print_cmd.h"
#include "core/stackguard.h"
#include "core/support/files.h"
#include "core/support/regmatch.h"
#include "exec/execute_cmd.h"
#include "expand/arith.h"
#include "expand/arrayfunc.h"
#include "expand/env.h"
#include "expand/glob/glob.h"
#include "expand/glob/strmatch.h"
#include "expand/subst.h"
#include "expand/variables.h"

// Evaluates conditions for two callers. A test or [ command reaches run_test as a vector of string
// pointers and is parsed while it is evaluated, with statuses 0 true, 1 false and 2 for a syntax
// error. A [[ ]] command arrives as a finished tree, which execute_cond_node walks, expanding
// operands as it goes. Both meet in unary_test and binary_test_kind, which answer nonzero for
// true, the reverse of an exit status; the flags passed along select patterns, arithmetic operands
// and locale order for [[ ]]. current_test links an error found deep in a comparison to the parse
// that has to fail.
extern int shell_compatibility_level;
extern int assoc_expand_once;

namespace {

// The test parse in progress, for the error of a non-numeric operand.
struct test_state {
  // Pointers to the caller's strings; nothing is copied, so they must outlive the parse.
  const std::string *const *argv;
  // An end index into argv, not a count from pos: four_arguments narrows it to parse a middle
  // section.
  int argc;
  int pos;
  bool failed = false;
};
// Null while no run_test is active. An error raised then, through binary_test for example, is
// printed but marks nothing.
test_state *current_test = nullptr;
// What an argument past the end reads as.
const std::string no_argument;

// The mark goes to current_test, not to the state of the parser that noticed the error. While
// four_arguments runs its inner parser, the outer state is therefore the one marked.
void test_syntax_error(const char *format, const std::string &arg) {
  builtin_error(format, arg.c_str());
  if (current_test) current_test->failed = true;
}

void test_syntax_error(const char *msg) {
  builtin_error("%s", msg);
  if (current_test) current_test->failed = true;
}

bool has_substitution(std::string_view s) {
  if (s.find('`') != std::string_view::npos) return true;
  // Writing the bound as i + 1 < size keeps an empty string from wrapping below zero. "a[$(x)]"
  // matches at the "$(", while "a[${x}]" has no such pair and passes.
  for (std::size_t i = 0; i + 1 < s.size(); i++)
    if (s[i + 1] == '(' && (s[i] == '$' || s[i] == '<' || s[i] == '>')) return true;
  return false;
}

// The test of c comes first because strchr would find the string's own terminating NUL. The
// letters must stay in step with the cases of unary_test: one listed here without a case there
// would parse as an operator and then always be false.
bool operator_char(char c) { return c && std::strchr("abcdefghknoprstuvwxzGLNORS", c); }

// Folds both parts into one number so that a single comparison orders two times: 2 s and 5 ns
// become 2000000005.
std::int64_t mtime_ns(const struct stat &st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The binary operators, told apart by their length and bytes alone.
enum class binop { none, str_eq, str_eq2, str_ne, str_lt, str_gt, nt, ot, ef, eq, ne, lt, le, gt, ge };

// The connectives -a and -o are deliberately binop::none, as is "=~". The parser and
// execute_cond_node look for those by their text after this function has turned them down.
binop classify_binop(std::string_view w) {
  switch (w.size()) {
    case 1:
      return w[0] == '=' ? binop::str_eq : w[0] == '<' ? binop::str_lt : w[0] == '>' ? binop::str_gt : binop::none;
    case 2:
      if (w[1] != '=') return binop::none;
      return w[0] == '=' ? binop::str_eq2 : w[0] == '!' ? binop::str_ne : binop::none;
    case 3:
      if (w[0] != '-') return binop::none;
      switch (w[1]) {
        case 'n':
          return w[2] == 't' ? binop::nt : w[2] == 'e' ? binop::ne : binop::none;
        case 'o':
          return w[2] == 't' ? binop::ot : binop::none;
        case 'e':
          return w[2] == 'f' ? binop::ef : w[2] == 'q' ? binop::eq : binop::none;
        case 'l':
          return w[2] == 't' ? binop::lt : w[2] == 'e' ? binop::le : binop::none;
        case 'g':
          return w[2] == 't' ? binop::gt : w[2] == 'e' ? binop::ge : binop::none;
        default:
          return binop::none;
      }
    default:
      return binop::none;
  }
}

bool filecomp(const std::string &s, const std::string &t, const std::string &op) {
  // Each buffer is filled only when its stat succeeded, so every use below is guarded by r1 or r2.
  // A missing file counts as older than an existing one: with only s present -nt is true and -ot
  // false. With both missing all three operators are false.
  struct stat st1, st2;
  bool r1 = sh_stat(s, &st1) == 0, r2 = sh_stat(t, &st2) == 0;
  if (op == "-ef") return r1 && r2 && same_file(s.c_str(), t.c_str(), &st1, &st2);
  if (op == "-nt") return (r1 && !r2) || (r1 && r2 && mtime_ns(st1) > mtime_ns(st2));
  // -ot
  return (!r1 && r2) || (r1 && r2 && mtime_ns(st1) < mtime_ns(st2));
}

// kind: one of the integer comparisons (-eq .. -ge).
bool compare_integers(binop kind, std::int64_t l, std::int64_t r) {
  switch (kind) {
    case binop::eq:
      return l == r;
    case binop::ne:
      return l != r;
    case binop::lt:
      return l < r;
    case binop::le:
      return l <= r;
    case binop::gt:
      return l > r;
    default:
      // Any other kind would land here too and be treated as -ge, so callers must pass integer
      // comparisons alone.
      return l >= r;  // -ge
  }
}

bool integer_comparison(binop kind) {
  return kind == binop::eq || kind == binop::ne || kind == binop::lt || kind == binop::le ||
         kind == binop::gt || kind == binop::ge;
}

bool arithcomp(const std::string &s, const std::string &t, binop kind, int flags) {
  std::int64_t l, r;
  // Two readings of the operands. For [[ ]] each is an arithmetic expression, left first, and one
  // that fails to evaluate makes the comparison false. For test each must be a plain number, and
  // anything else is a syntax error that ends in status 2.
  if (flags & TEST_ARITHEXP) {
    // The operands are expanded words: whatever substitutions they still
    // hold came from data.
    int eflags = (shell_compatibility_level < 52 ? EXP_EXPANDED : 0) | EXP_DATA;
    int valid;
    l = evalexp(s, eflags, &valid);
    if (!valid) return false;
    r = evalexp(t, eflags, &valid);
    if (!valid) return false;
  } else {
    // The usual operand, digits alone, is read directly.
    if (auto v = short_decimal(s, true)) l = *v;
    else if (!legal_number(s, &l)) {
      test_syntax_error("%s: integer expression expected", s);
      return false;
    }
    if (auto v = short_decimal(t, true)) r = *v;
    else if (!legal_number(t, &r)) {
      test_syntax_error("%s: integer expression expected", t);
      return false;
    }
  }
  return compare_integers(kind, l, r);
}

// binary_test with the operator already classified.
int binary_test_kind(binop kind, const std::string &op, const std::string &left,
                     const std::string &right, int flags) {
  if (kind == binop::str_eq || kind == binop::str_eq2 || kind == binop::str_ne) {
    bool eq;
    // Under [[ ]] the right operand is the pattern and the left the text, so swapping them changes
    // the meaning. Without the flag the strings must be identical.
    if (flags & TEST_PATMATCH) {
      int mflags = (extended_glob ? FNM_EXTMATCH : 0) | (match_ignore_case ? FNM_CASEFOLD : 0);
      eq = strmatch(right, left, mflags) == 0;
    } else {
      eq = left == right;
    }
    return kind == binop::str_ne ? !eq : eq;
  }
  switch (kind) {
    case binop::str_lt:
    case binop::str_gt: {
      // test passes no TEST_LOCALE and so orders by bytes. [[ ]] passes it, but gets strcoll only
      // above compatibility level 40.
      int r = (flags & TEST_LOCALE) && shell_compatibility_level > 40
                  ? std::strcoll(left.c_str(), right.c_str())
                  : std::strcmp(left.c_str(), right.c_str());
      return kind == binop::str_lt ? r < 0 : r > 0;
    }
    case binop::nt:
    case binop::ot:
    case binop::ef:
      return filecomp(left, right, op);
    case binop::eq:
    case binop::ne:
    case binop::lt:
    case binop::le:
    case binop::gt:
    case binop::ge:
      return arithcomp(left, right, kind, flags);
    // binop::none, an operator nobody recognised, compares as false without a message.
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- parser

class test_parser {
 public:
  explicit test_parser(test_state &s) : st(s) {}

  bool two_arguments() {
    const std::string &a = arg(st.pos);
    bool value = false;
    if (a == "!") {
      // "!" with one operand negates the one-argument test, which is true for a non-empty string;
      // hence `! ""` is true.
      value = arg(st.pos + 1).empty();
    } else if (a.size() == 2 && a[0] == '-' && test_unop(a)) {
      value = unary_operator();
    } else {
      test_syntax_error("%s: unary operator expected", a);
    }
    // All operands count as used, even when unary_operator left one behind. `[ -t abc ]` thus ends
    // as plain false, status 1, not as too many arguments.
    st.pos = st.argc;
    return value;
  }

  bool three_arguments() {
    const std::string &a = arg(st.pos), &b = arg(st.pos + 1), &c = arg(st.pos + 2);
    bool value = false;
    // A binary operator in the middle wins over every other reading, so `[ ! = x ]` compares the
    // strings "!" and "x", and `[ "(" = ")" ]` compares two parentheses. Moving the "!" or "("
    // branches up would change both.
    if (binop kind = classify_binop(b); kind != binop::none) {
      value = binary_operator(kind);
    } else if (b == "-a") {
      // Here -a and -o join two one-argument tests, so each side is only checked for being
      // non-empty.
      value = !a.empty() && !c.empty();
    } else if (b == "-o") {
      value = !a.empty() || !c.empty();
    } else if (a == "!") {
      // Steps over the "!" so that two_arguments sees the remaining pair: `! -n x` becomes the
      // negation of `-n x`.
      st.pos++;
      value = !two_arguments();
    } else if (!a.empty() && a[0] == '(' && !c.empty() && c[0] == ')') {
      value = !b.empty();
    } else {
      test_syntax_error("%s: binary operator expected", b);
    }
    st.pos = st.argc;
    return value;
  }

  bool four_arguments() {
    // The "!" is removed and the other three go through the three-argument rules, not the general
    // grammar.
    if (arg(st.pos) == "!") {
      st.pos++;
      bool v = !three_arguments();
      st.pos = st.argc;
      return v;
    }
    if (arg(st.pos) == "(" && arg(st.pos + 3) == ")") {
      st.pos++;
      // The end is an absolute index. For `[ ( -n x ) ]` pos is now 2, so the inner parse covers
      // indexes 2 and 3 and stops at 4, where the ")" stands.
      test_state inner{st.argv, st.pos + 2, st.pos, false};
      // two_arguments over the middle two
      test_parser p(inner);
      bool v = p.two_arguments();
      if (inner.failed) st.failed = true;
      st.pos = st.argc;
      return v;
    }
    return expr();
  }

  // or: and ( -o or )*
  bool expr() {
    if (st.pos >= st.argc) {
      beyond();
      return false;
    }
    bool value = and_expr();
    if (st.failed) return false;
    while (st.pos < st.argc && arg(st.pos) == "-o") {
      st.pos++;
      // The right side is parsed even when value is already true, since parsing is what advances
      // pos. An error there fails the whole test, too. expr() takes in the rest of the chain,
      // making -o group to the right.
      bool v2 = expr();
      if (st.failed) return false;
      value = value || v2;
    }
    return value;
  }

 private:
  test_state &st;

  const std::string &arg(int i) const { return i < st.argc ? *st.argv[i] : no_argument; }

  void beyond() { test_syntax_error("argument expected"); }

  // Binds tighter than -o because expr() calls it for each operand: `a -o b -a ""` reads as a or
  // (b and ""), which is true. Like expr(), it evaluates both sides regardless of the first
  // result.
  bool and_expr() {
    bool value = term();
    if (st.failed) return false;
    while (st.pos < st.argc && arg(st.pos) == "-a") {
      st.pos++;
      bool v2 = and_expr();
      if (st.failed) return false;
      value = value && v2;
    }
    return value;
  }

  bool term() {
    // Each "(" and "!" is another level of term().
    if (little_stack_left()) stack_exhausted();
    if (st.pos >= st.argc) {
      beyond();
      return false;
    }
    // A run of "!": an odd count negates the term.
    int nots = 0;
    // Counting the run in a loop costs one level of recursion however long the run is. The
    // negation covers the whole following term, comparison included, but not a later -a or -o.
    while (st.pos < st.argc && arg(st.pos) == "!") {
      nots++;
      st.pos++;
    }
    if (nots) {
      if (st.pos >= st.argc) {
        beyond();
        return false;
      }
      bool v = term();
      return (nots & 1) ? !v : v;
    }

    const std::string &a = arg(st.pos);
    // Checked before the binary operators, so in the long form "(" opens a group even if an
    // operator follows, unlike in three_arguments.
    if (a == "(") {
      st.pos++;
      bool value = expr();
      if (st.failed) return false;
      if (st.pos >= st.argc) {
        test_syntax_error("`)' expected");
        return false;
      }
      if (arg(st.pos) != ")") {
        test_syntax_error("`)' expected, found %s", arg(st.pos));
        return false;
      }
      st.pos++;
      return value;
    }
    // A binary operator needs a word on both sides. It is tried before the unary ones, so `-n = x`
    // inside a longer expression is a string comparison.
    if (st.pos + 2 < st.argc) {
      binop kind = classify_binop(arg(st.pos + 1));
      if (kind != binop::none) return binary_operator(kind);
    }
    // An operator letter with nothing after it is an ordinary string: a final `-n` is non-empty
    // and therefore true.
    if (test_unop(a) && st.pos + 1 < st.argc) return unary_operator();
    st.pos++;
    return !a.empty();
  }

  // kind: the class of the word after the first operand (never none).
  bool binary_operator(binop kind) {
    const std::string &w = arg(st.pos + 1);
    // Flags of 0 give test its plain behaviour: literal equality, decimal operands and byte order.
    bool value = binary_test_kind(kind, w, arg(st.pos), arg(st.pos + 2), 0);
    st.pos += 3;
    return value;
  }

  bool unary_operator() {
    const std::string &op = arg(st.pos);
    const std::string &a = arg(st.pos + 1);
    // -t may stand without a descriptor. In `-t -a x = x` the word after it is no number, so only
    // -t is consumed, as false, and and_expr() then finds its "-a".
    if (op == "-t") {
      std::int64_t fd;
      if (!legal_number(a, &fd) || fd < INT_MIN || fd > INT_MAX) {
        st.pos++;  // the argument stays for the caller
        return false;
      }
    }
    st.pos += 2;
    return unary_test(op, a, 0);
  }
};

// Restores a flag on every way out.
struct int_restore {
  int &ref;
  int saved;
  explicit int_restore(int &r) : ref(r), saved(r) {}
  ~int_restore() { ref = saved; }
  // A copy would write the saved value back a second time, at the end of its own life.
  int_restore(const int_restore &) = delete;
  int_restore &operator=(const int_restore &) = delete;
};

}  // namespace

int test_unop(std::string_view w) { return w.size() == 2 && w[0] == '-' && operator_char(w[1]); }

int test_binop(std::string_view w) { return classify_binop(w) != binop::none; }

int unary_test(const std::string &op, const std::string &arg, int flags) {
  (void)flags;
  struct stat st;
  // An operator that is not two bytes long becomes 0 and falls to the default, false. Only the
  // letter is examined here, not the leading "-".
  switch (op.size() == 2 ? op[1] : 0) {
    case 'a':
    case 'e':
      return sh_stat(arg, &st) == 0;
    case 'r':
      return sh_eaccess(arg, R_OK) == 0;
    case 'w':
      return sh_eaccess(arg, W_OK) == 0;
    case 'x':
      return sh_eaccess(arg, X_OK) == 0;
    case 'O':
      return sh_stat(arg, &st) == 0 && st.st_uid == geteuid();
    case 'G':
      return sh_stat(arg, &st) == 0 && st.st_gid == getegid();
    case 'N':
      // True when the file was modified after it was last read. Equal seconds are decided by the
      // nanoseconds, and equal times give false.
      return sh_stat(arg, &st) == 0 &&
             (st.st_mtim.tv_sec > st.st_atim.tv_sec ||
              (st.st_mtim.tv_sec == st.st_atim.tv_sec && st.st_mtim.tv_nsec > st.st_atim.tv_nsec));
    case 'f':
      return sh_stat(arg, &st) == 0 && (S_ISREG(st.st_mode) || (st.st_mode & S_IFMT) == 0);
    case 'd':
      return sh_stat(arg, &st) == 0 && S_ISDIR(st.st_mode);
    case 's':
      return sh_stat(arg, &st) == 0 && st.st_size > 0;
    case 'S':
      return sh_stat(arg, &st) == 0 && S_ISSOCK(st.st_mode);
    case 'c':
      return sh_stat(arg, &st) == 0 && S_ISCHR(st.st_mode);
    case 'b':
      return sh_stat(arg, &st) == 0 && S_ISBLK(st.st_mode);
    case 'p':
      return sh_stat(arg, &st) == 0 && S_ISFIFO(st.st_mode);
    case 'L':
    case 'h':
      // lstat examines the link itself, so a dangling link still answers true.
      return !arg.empty() && lstat(arg.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    case 'u':
      return sh_stat(arg, &st) == 0 && (st.st_mode & S_ISUID);
    case 'g':
      return sh_stat(arg, &st) == 0 && (st.st_mode & S_ISGID);
    case 'k':
      return sh_stat(arg, &st) == 0 && (st.st_mode & S_ISVTX);
    case 't': {
      std::int64_t fd;
      // The range is checked before the cast because isatty takes an int: 4294967296 would
      // otherwise be cut to 0 and ask about standard input.
      if (!legal_number(arg, &fd) || fd < INT_MIN || fd > INT_MAX) return 0;
      return isatty(static_cast<int>(fd));
    }
    case 'n':
      return !arg.empty();
    case 'z':
      return arg.empty();
    case 'o':
      return minus_o_option_value(arg) == 1;
    case 'v': {
      // The operand is an expanded word: a command or process substitution
      // still in its subscript came from data and is not run.
      std::size_t lb = arg.find('[');
      // Only the part from the "[" on is searched, and this must come before the array lookup
      // below, which is what evaluates the subscript.
      if (lb != std::string::npos && has_substitution(std::string_view(arg).substr(lb))) {
        err_badarraysub(arg.c_str());
        return 0;
      }
      if (valid_array_reference(arg, 0)) {
        int aflags = AV_ALLOWALL;
        if (assoc_expand_once) aflags |= AV_NOEXPAND;
        if (shell_compatibility_level >= 52) aflags |= AV_ATSTARKEYS;
        return get_array_value(arg, aflags, nullptr).has_value();
      }
      std::int64_t n;
      // A number names a positional parameter. With two set, 0, 1 and 2 are true while 3 and
      // negative numbers are false.
      if (legal_number(arg, &n)) return n >= 0 && n <= posparam_count;
      shell_variable *v = find_variable(arg);
      // A variable that exists but has no value yet counts as unset.
      return v && !invisible_p(v) && get_variable_value(v) != nullptr;
    }
    case 'R': {
      // The lookup must yield the reference itself, not its target, or nameref_p would be asked
      // about the wrong variable.
      shell_variable *v = find_variable_noref(arg);
      return v && !invisible_p(v) && var_isset(v) && nameref_p(v);
    }
    default:
      return 0;
  }
}

int binary_test(const std::string &op, const std::string &left, const std::string &right,
                int flags) {
  return binary_test_kind(classify_binop(op), op, left, right, flags);
}

namespace {

// argv[0] .. argv[argc - 1]: the command name and its arguments.
int run_test(const std::string *const *argv, int argc) {
  // Status 1 is false: a test with no operands, here or after the "]" is dropped below, is not an
  // error.
  if (argc == 0) return 1;
  if (*argv[0] == "[") {
    // A lone `[` is its own last word, so it also ends here with status 2.
    if (*argv[argc - 1] != "]") {
      builtin_error("missing `]'");
      return 2;
    }
    argc--;
  }
  if (argc < 2) return 1;

  // The usual test, an integer comparison of two plain numbers
  // (`[ $i -lt $N ]`): three arguments with a binary operator in the middle
  // are that operator, and nothing can go wrong.
  if (argc == 4) {
    binop kind = classify_binop(*argv[2]);
    if (integer_comparison(kind)) {
      std::optional<std::int64_t> l = short_decimal(*argv[1], true);
      std::optional<std::int64_t> r = l ? short_decimal(*argv[3], true) : std::nullopt;
      // If either operand is not a short decimal, nothing has been decided or printed yet, and the
      // full parse below starts afresh and reports any error.
      if (l && r) return compare_integers(kind, *l, *r) ? 0 : 1;
    }
  }

  test_state st{argv, argc, 1, false};
  test_state *saved = current_test;
  current_test = &st;
  // A destructor puts the previous state back on every return and on an exception, so current_test
  // never points at this dead frame.
  struct restore_current {
    test_state *s;
    ~restore_current() { current_test = s; }
  } rc{saved};

  test_parser p(st);
  bool value;
  // The count excludes the command name and the closing bracket. Up to four operands the number of
  // words picks the rule; only beyond that does the grammar decide alone.
  switch (argc - 1) {
    case 1:
      // A single operand is never an operator: `[ -n ]` and `[ ! ]` are both true.
      value = !argv[1]->empty();
      st.pos = argc;
      break;
    case 2:
      value = p.two_arguments();
      break;
    case 3:
      value = p.three_arguments();
      break;
    case 4:
      value = p.four_arguments();
      break;
    default:
      value = p.expr();
      break;
  }
  // Tested first, since after an error value is meaningless and pos may be short, which would
  // print a second message.
  if (st.failed) return 2;
  // Words left over mean the grammar stopped early: `[ a b c d e ]` ends after "a" and has too
  // many arguments, while `[ a -f c d e ]` names the unexpected "-f".
  if (st.pos < argc) {
    const std::string &extra = *argv[st.pos];
    if (!extra.empty() && extra[0] == '-')
      builtin_error("syntax error: `%s' unexpected", extra.c_str());
    else
      builtin_error("too many arguments");
    return 2;
  }
  return value ? 0 : 1;
}

}  // namespace

int test_command(const strvec &argv) {
  std::vector<const std::string *> args;
  args.reserve(argv.size());
  for (const std::string &a : argv) args.push_back(&a);
  return run_test(args.data(), static_cast<int>(args.size()));
}

int test_word_list(const std::string &name, const word_list *list) {
  // The usual few arguments are pointed at from the stack; no strings are
  // copied either way.
  constexpr int few = 8;
  int argc = 1;
  for (const word_list *l = list; l; l = l->next) argc++;
  const std::string *small[few];
  std::vector<const std::string *> large;
  const std::string **argv = small;
  // Eight slots hold the name and seven arguments. `[ a = b ]` needs five, its brackets included.
  if (argc > few) {
    large.resize(static_cast<std::size_t>(argc));
    argv = large.data();
  }
  argv[0] = &name;
  int i = 1;
  for (const word_list *l = list; l; l = l->next) argv[i++] = &l->word->word;
  return run_test(argv, argc);
}

int execute_cond_node(cond_node *cond) {
  // Results are exit statuses, 0 for true, so the connectives below compare with 0.
  int result = 1;
  bool invert = cond->flags & CMD_INVERT_RETURN;
  bool ignore = cond->flags & CMD_IGNORE_RETURN;
  // The flag is written into the child nodes; each child passes it on when it is executed itself,
  // so it reaches every operand that gets expanded.
  if (ignore) {
    if (cond->left) cond->left->flags |= CMD_IGNORE_RETURN;
    if (cond->right) cond->right->flags |= CMD_IGNORE_RETURN;
  }

  // Expands an operand; with ignore, command substitutions inside don't
  // trigger errexit.
  auto expand = [&](cond_node *term, int kind) -> std::string {
    if (!term || !term->op) return std::string();
    // The counter returns to its old value even if the expansion throws.
    int_restore r(comsub_ignore_return);
    if (ignore) comsub_ignore_return++;
    return cond_expand_word(term->op, kind);
  };

  // Must precede the switch, whose cast relies on a type within the enumeration.
  if (cond->type < COND_AND || cond->type > COND_EXPR)
    command_error("execute_cond_node", CMDERR_BADTYPE, cond->type);
  switch (static_cast<cond_node_type>(cond->type)) {
    case COND_EXPR:
      result = execute_cond_node(cond->left);
      break;
    case COND_AND:
      result = execute_cond_node(cond->left);
      // The right side is skipped once the left is false, so its expansions have no effect at all.
      // This differs from -a in test, which evaluates both.
      if (result == 0) result = execute_cond_node(cond->right);
      break;
    case COND_OR:
      result = execute_cond_node(cond->left);
      if (result != 0) result = execute_cond_node(cond->right);
      break;
    case COND_UNARY: {
      const std::string &op = cond->op->word;
      bool varop = op == "-v";
      std::string arg1 = expand(cond->left, varop ? 3 : 0);
      if (echo_command_at_execute)
        xtrace_print_cond_term(COND_UNARY, invert, cond->op, arg1.c_str(), nullptr);
      int oa = 0;
      // Switched only after the operand was expanded, and kept through unary_test. The value
      // returned is handed back by eor when the case is left, by break or by an exception.
      if (varop) oa = set_expand_once(0, 0);
      struct expand_once_restore {
        bool on;
        int old;
        ~expand_once_restore() {
          if (on) set_expand_once(old, 0);
        }
      } eor{varop, oa};
      int tflags = varop && valid_array_reference(arg1, 0) ? TEST_ARRAYEXP : 0;
      result = unary_test(op, arg1, tflags) ? 0 : 1;
      break;
    }
    case COND_BINARY: {
      const std::string &op = cond->op->word;
      const binop kind = classify_binop(op);
      bool patmatch = kind == binop::str_eq || kind == binop::str_eq2 || kind == binop::str_ne;
      // classify_binop gives none for "=~", so the text has to be compared as well.
      bool rmatch = kind == binop::none && op == "=~";
      bool arith = kind == binop::eq || kind == binop::ne || kind == binop::lt ||
                   kind == binop::le || kind == binop::gt || kind == binop::ge;
      // The right operand's expansion depends on the operator: 1 for a pattern, 2 for a regular
      // expression (0 up to compatibility level 31), 3 for arithmetic and 0 otherwise. The left
      // one only ever gets 3 or 0.
      int rmode = patmatch ? 1 : rmatch ? (shell_compatibility_level > 31 ? 2 : 0) : arith ? 3 : 0;
      std::string arg1 = expand(cond->left, arith ? 3 : 0);
      std::string arg2 = expand(cond->right, rmode);
      if (echo_command_at_execute)
        xtrace_print_cond_term(COND_BINARY, invert, cond->op, arg1.c_str(), arg2.c_str());
      if (rmatch) {
        // The status of sh_regmatch is kept as it is, not folded to 0 or 1 as in the other
        // branches.
        result = sh_regmatch(arg1, arg2, SHMAT_SUBEXP | 0x2);  // groups into VESK_REMATCH
      } else {
        int_restore eg(extended_glob);
        // binary_test_kind reads this global when it builds the match flags, so patterns in [[ ]]
        // have the extended forms whatever the user's setting. eg restores it at the end of the
        // block.
        extended_glob = 1;
        // All three flags can be passed together because each is read by one group of operators
        // only: equality, integer comparison, and < or >.
        result = binary_test_kind(kind, op, arg1, arg2, TEST_PATMATCH | TEST_ARITHEXP | TEST_LOCALE)
                     ? 0
                     : 1;
      }
      break;
    }
    case COND_TERM:
      command_error("execute_cond_node", CMDERR_BADTYPE, cond->type);
  }

  // Any nonzero status counts as false here and becomes 0, so a status above 1 is turned into true
  // as well.
  if (invert) result = result == 0 ? 1 : 0;
  return result;
}
