// Shell arithmetic: a recursive-descent evaluator over signed 64-bit values
// with wrap-around, and compiled code for texts evaluated again (see
// "compiled form" below), which acts exactly as the evaluator would.
//
// Each evalexp call runs its own evaluator object, so a nested call (an
// array subscript evaluated while a variable is read) never disturbs the
// outer one.  An expression error prints its message at once and marks the
// evaluator failed; every level then returns without further effect (no
// assignment happens after an error) and evalexp reports "invalid".
// Jumps (set -u, errors inside variable lookups) pass through as
// top_level_jump; the guards below restore the nesting counters.

#include "expand/arith.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/jump.h"
#include "core/flags.h"
#include "core/general.h"
#include "core/hashlib.h"
#include "core/shell.h"
#include "core/stackguard.h"
#include "exec/execute_cmd.h"
#include "exec/sig.h"
#include "expand/arrayfunc.h"
#include "expand/scan.h"
#include "expand/specialvars.h"
#include "expand/subst.h"
#include "expand/variables.h"

// shopt assoc_expand_once, mirrored by the shopt code.
extern int assoc_expand_once;

namespace {

enum token : int {
  END = 0,
  NUM = 256, STR, EQEQ, NEQ, LEQ, GEQ, LAND, LOR, LSH, RSH, POWER,
  OP_ASSIGN, PREINC, PREDEC, POSTINC, POSTDEC, COND
};

constexpr const char *msg_recursion = "expression recursion level exceeded";

// Nesting across every evaluator alive: levels of variable values and
// nested evaluations, and syntactic nesting (parentheses, unary chains,
// right-associative chains).  Both bound the C stack.
int expr_depth = 0;
int syntax_depth = 0;

struct depth_guard {
  int &d;
  explicit depth_guard(int &c) : d(c) { d++; }
  ~depth_guard() { d--; }
  depth_guard(const depth_guard &) = delete;
  depth_guard &operator=(const depth_guard &) = delete;
};

struct token_lvalue {
  std::string tokstr;
  std::int64_t tokval = 0;
  shell_variable *tokvar = nullptr;
  std::int64_t ind = -1;
};

struct expr_context {
  int curtok = END, lasttok = END;
  std::string_view expression;  // the caller's text, alive for the level
  std::size_t tp = 0, lasttp = 0;
  std::int64_t tokval = 0;
  std::optional<std::string> tokstr;
  int noeval = 0;
  token_lvalue curlval;
  bool from_value = false;  // the text is a variable's value (data, not script)
};

std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
std::int64_t shift_left(std::int64_t a, std::int64_t n) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << (static_cast<std::uint64_t>(n) & 63));
}
std::int64_t shift_right(std::int64_t a, std::int64_t n) {
  return a >> (static_cast<std::uint64_t>(n) & 63);
}
// Truncating division; the minimum divided by -1 is the minimum, and its
// remainder 0.  b is never 0 here.
std::int64_t div_trunc(std::int64_t a, std::int64_t b) {
  if (b == -1) return wrap_sub(0, a);
  return a / b;
}
std::int64_t mod_trunc(std::int64_t a, std::int64_t b) {
  if (b == -1) return 0;
  return a % b;
}
std::int64_t ipow(std::int64_t base, std::int64_t exp) {
  std::uint64_t result = 1, b = static_cast<std::uint64_t>(base);
  std::uint64_t e = static_cast<std::uint64_t>(exp);
  while (e) {
    if (e & 1) result *= b;
    b *= b;
    e >>= 1;
  }
  return static_cast<std::int64_t>(result);
}

// A plain decimal (digits only, without a leading 0, which would make it
// octal): true with its value in v; v is left alone otherwise.
bool decimal_value(std::string_view s, std::int64_t &v) {
  std::optional<std::int64_t> d = short_decimal(s);
  if (d) v = *d;
  return d.has_value();
}

// Letters as the locale has them; the ASCII ones are told without asking it.
bool name_start(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x80) return static_cast<unsigned>((u | 0x20) - 'a') < 26 || u == '_';
  return std::isalpha(u);
}
bool name_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x80) return static_cast<unsigned>((u | 0x20) - 'a') < 26 || static_cast<unsigned>(u - '0') < 10 || u == '_';
  return std::isalnum(u);
}
// strchr("=(),?:!~+-*/%<>&^|", c) and strchr("*/%+-&^|", c): the NUL byte
// is in both sets, as it is for strchr.
bool operator_char(char c) {
  switch (c) {
    case '\0': case '=': case '(': case ')': case ',': case '?': case ':': case '!': case '~':
    case '+': case '-': case '*': case '/': case '%': case '<': case '>': case '&': case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
bool op_assign_char(char c) {
  switch (c) {
    case '\0': case '*': case '/': case '%': case '+': case '-': case '&': case '^': case '|':
      return true;
    default:
      return false;
  }
}
bool is_digit(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c) - '0') < 10; }

// The value of a number token: [base#]digits, 0x hex, 0 octal.  Gives the
// error message, or null with the value in val.
const char *number_value(std::string_view num, std::int64_t &val) {
  std::size_t i = 0;
  std::int64_t base = 10;
  bool foundbase = false;
  val = 0;
  if (!num.empty() && num[0] != '0') {
    // Decimal digits to the end need no base logic.
    std::int64_t v = 0;
    while (i < num.size() && is_digit(num[i])) v = wrap_add(wrap_mul(v, 10), num[i++] - '0');
    if (i == num.size()) {
      val = v;
      return nullptr;
    }
    i = 0;
  }
  if (i < num.size() && num[i] == '0') {
    i++;
    if (i == num.size()) return nullptr;
    if (num[i] == 'x' || num[i] == 'X') {
      base = 16;
      i++;
    } else {
      base = 8;
    }
    foundbase = true;
  }
  for (; i < num.size(); i++) {
    char c = num[i];
    if (c == '#') {
      if (foundbase) return "invalid number";
      if (val < 2 || val > 64) return "invalid arithmetic base";
      base = val;
      val = 0;
      foundbase = true;
      char n = i + 1 < num.size() ? num[i + 1] : '\0';
      if (!(name_char(n) || n == '@')) return "invalid integer constant";
      continue;
    }
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') digit = c - 'A' + (base <= 36 ? 10 : 36);
    else if (c == '@') digit = 62;
    else if (c == '_') digit = 63;
    else break;
    if (digit >= base) return "value too great for base";
    val = wrap_add(wrap_mul(val, base), digit);
  }
  return nullptr;
}

// Precedence of the left-associative binary operators, lowest first:
// ||, &&, |, ^, &, == !=, < > <= >=, << >>, + -, * / %.
// Tells at a glance what follows a name that ends at tp, when that is the
// end (END) or an operator ('=' for a plain assignment, 0 for any other):
// true with peektok set; false when the next token must be read.
bool glance_next_token(std::string_view e, std::size_t tp, int &peektok) {
  std::size_t q = tp;
  while (q < e.size() && (e[q] == ' ' || e[q] == '\t' || e[q] == '\n')) q++;
  if (q >= e.size()) {
    peektok = END;
    return true;
  }
  if (operator_char(e[q]) && e[q] != '\0') {
    peektok = (e[q] == '=' && (q + 1 >= e.size() || e[q + 1] != '=')) ? '=' : 0;
    return true;
  }
  return false;
}

// The value of l op r for a binary operator other than "**" (r is not 0
// for '/' and '%'); l itself for anything else.
inline std::int64_t apply_binary(int op, std::int64_t l, std::int64_t r) {
  switch (op) {
    case LOR: return l || r;
    case LAND: return l && r;
    case '|': return l | r;
    case '^': return l ^ r;
    case '&': return l & r;
    case EQEQ: return l == r;
    case NEQ: return l != r;
    case '<': return l < r;
    case '>': return l > r;
    case LEQ: return l <= r;
    case GEQ: return l >= r;
    case LSH: return shift_left(l, r);
    case RSH: return shift_right(l, r);
    case '+': return wrap_add(l, r);
    case '-': return wrap_sub(l, r);
    case '*': return wrap_mul(l, r);
    case '/': return div_trunc(l, r);
    case '%': return mod_trunc(l, r);
    default: return l;
  }
}

// Reads the operator that begins with c (already taken; e[cp] is the byte
// after it), given the two tokens before it.  Returns the operator's token
// and leaves cp after it, setting assigntok for an assignment operator; or,
// with cp unchanged, NO_LVALUE for "++"/"--" after a number that followed a
// pre-increment, and NO_OPERATOR when c begins no operator.
constexpr int NO_OPERATOR = -2, NO_LVALUE = -1;  // a NUL byte gives END (0)
int scan_operator(std::string_view e, std::size_t &cp, char c, int curtok, int lasttok,
                  int &assigntok) {
  char c1 = cp < e.size() ? e[cp] : '\0';
  int t;
  if (c == '=' && c1 == '=') t = EQEQ, cp++;
  else if (c == '!' && c1 == '=') t = NEQ, cp++;
  else if (c == '>' && c1 == '=') t = GEQ, cp++;
  else if (c == '<' && c1 == '=') t = LEQ, cp++;
  else if (c == '&' && c1 == '&') t = LAND, cp++;
  else if (c == '|' && c1 == '|') t = LOR, cp++;
  else if (c == '*' && c1 == '*') t = POWER, cp++;
  else if ((c == '<' || c == '>') && c1 == c) {
    cp++;
    t = c == '<' ? LSH : RSH;
    if (cp < e.size() && e[cp] == '=') {
      assigntok = t;
      t = OP_ASSIGN;
      cp++;
    }
  } else if ((c == '+' || c == '-') && c1 == c) {
    if (curtok == STR) {
      t = c == '+' ? POSTINC : POSTDEC;
      cp++;
    } else if (curtok == NUM && (lasttok == PREINC || lasttok == PREDEC)) {
      return NO_LVALUE;
    } else {
      std::size_t q = cp + 1;
      while (q < e.size() && (e[q] == ' ' || e[q] == '\t' || e[q] == '\n')) q++;
      if (q < e.size() && name_start(e[q])) {
        t = c == '+' ? PREINC : PREDEC;
        cp++;
      } else {
        t = c;  // unary plus or minus; the second character is read next
      }
    }
  } else if (c1 == '=' && op_assign_char(c)) {
    assigntok = c;
    t = OP_ASSIGN;
    cp++;
  } else if (operator_char(c)) {
    t = c;
  } else {
    return NO_OPERATOR;
  }
  return t;
}

int binprec(int t) {
  switch (t) {
    case LOR: return 1;
    case LAND: return 2;
    case '|': return 3;
    case '^': return 4;
    case '&': return 5;
    case EQEQ: case NEQ: return 6;
    case '<': case '>': case LEQ: case GEQ: return 7;
    case LSH: case RSH: return 8;
    case '+': case '-': return 9;
    case '*': case '/': case '%': return 10;
    default: return 0;
  }
}

// ------------------------------------------------------------ compiled form
//
// An expression text met a second time is compiled into postfix code, kept
// in a small cache keyed by the text.  The compiler follows the evaluator's parse step
// for step (the same tokens, the same nesting counts, the same points where
// a variable is read or `noeval' changes) and emits, in the order the
// evaluator would act, what it would do: so running the code reads and
// assigns variables in the same order and reports the same errors.  A text
// the compiler does not take (any static error, subscripts, very long or
// deep texts) is evaluated the direct way.
//
// Runtime effects that depend on values follow the evaluator exactly:
// `noeval' is counted while code runs (branches not taken still run, with
// variables read as 0, nothing assigned and division by 0 let through, just
// as the evaluator parses them), and the errors a value can cause carry the
// token positions the evaluator would show.

enum op_code : std::uint8_t {
  I_NUM,             // push val
  I_LOAD,            // push the value of names[name] (0 under noeval)
  I_ASSIGN,          // [lv, v] -> [v], v assigned to names[name]
  I_OPASSIGN,        // [lv, v] -> [lv tok v], assigned
  I_POSTINC, I_POSTDEC,  // [v] -> [v], v +- 1 assigned
  I_PREINC, I_PREDEC,    // [v] -> [v +- 1], assigned
  I_NOT, I_COMPL, I_NEG,
  I_BINARY,          // [l, r] -> [l tok r]
  I_POWER,           // [l, r] -> [l ** r]
  I_NOEVAL_IF_ZERO,  // raise noeval when the value tok below the top is 0
  I_NOEVAL_IF_NONZERO,
  I_NOEVAL_END,      // undo the matching raise
  I_SELECT,          // [c, a, b] -> [c ? a : b]
  I_POP
};

struct code_op {
  op_code code = I_NUM;
  int tok = 0;              // operator, or the depth of the value looked at
  std::uint32_t name = 0;   // index into program::names
  std::uint32_t pos = 0;    // token position shown by an error (or a read)
  std::int32_t depth = 0;   // syntactic nesting at a read, from the level's start
  std::int64_t val = 0;
};

struct program {
  std::vector<code_op> code;
  std::vector<std::string> names;
  // Per name: whether it is one of the special variables, whose handler an
  // assignment runs (the table of them is fixed).
  std::vector<bool> special;
  // Per name, where its lookup found it (made once the names are final;
  // each refers to its name's text).
  mutable std::vector<kept_lookup> lookups;
  int max_stack = 0;
  int max_depth = 0;  // deepest syntactic nesting, counting the level's own
};

constexpr std::size_t max_compiled_text = 256;
constexpr int max_compiled_stack = 32;
constexpr int max_compiled_depth = 64;
constexpr std::size_t max_compiled_code = 128;
constexpr int max_noeval_marks = 60;

class compiler {
 public:
  explicit compiler(std::string_view text, program &p) : e(text), prog(p) {}

  bool compile() {
    readtok(false);
    if (bad) return false;
    expcomma();
    if (bad || curtok != END || stack != 1) return false;
    return true;
  }

 private:
  std::string_view e;
  program &prog;
  std::size_t tp = 0, lasttp = 0;
  int curtok = END, lasttok = END;
  std::int64_t tokval = 0;
  int assigntok = 0;
  std::string_view tokstr;
  bool have_tokstr = false;
  int depth = 0;
  int stack = 0;
  int marks = 0;
  bool bad = false;

  void emit(op_code c, int tok = 0, std::uint32_t name = 0, std::size_t pos = 0, std::int64_t val = 0) {
    if (prog.code.size() >= max_compiled_code) {
      bad = true;
      return;
    }
    code_op o;
    o.code = c;
    o.tok = tok;
    o.name = name;
    o.pos = static_cast<std::uint32_t>(pos);
    o.depth = depth;
    o.val = val;
    prog.code.push_back(o);
    switch (c) {
      case I_NUM: case I_LOAD: stack++; break;
      case I_ASSIGN: case I_OPASSIGN: case I_BINARY: case I_POWER: case I_POP: stack--; break;
      case I_SELECT: stack -= 2; break;
      case I_NOEVAL_IF_ZERO: case I_NOEVAL_IF_NONZERO:
        if (++marks > max_noeval_marks) bad = true;
        break;
      case I_NOEVAL_END: marks--; break;
      default: break;
    }
    if (stack > prog.max_stack) prog.max_stack = stack;
    if (stack > max_compiled_stack || stack < 0) bad = true;
  }

  std::uint32_t intern(std::string_view name) {
    for (std::size_t i = 0; i < prog.names.size(); i++)
      if (prog.names[i] == name) return static_cast<std::uint32_t>(i);
    prog.names.emplace_back(name);
    prog.special.push_back(find_special_var(name) >= 0);
    return static_cast<std::uint32_t>(prog.names.size() - 1);
  }

  // The evaluator's depth guard: fails the compile where the nesting gets
  // deep (the evaluator then takes the text and applies its own limit).
  bool enter() {
    if (depth >= max_compiled_depth) {
      bad = true;
      return false;
    }
    depth++;
    if (depth > prog.max_depth) prog.max_depth = depth;
    return true;
  }
  void leave() { depth--; }

  void expcomma() {
    expassign();
    while (!bad && curtok == ',') {
      emit(I_POP);
      readtok(false);
      if (bad) return;
      expassign();
    }
  }

  void expassign() {
    if (!enter()) return;
    expcond();
    if (bad || (curtok != '=' && curtok != OP_ASSIGN)) {
      leave();
      return;
    }
    bool special = curtok == OP_ASSIGN;
    if (lasttok != STR || !have_tokstr) {
      bad = true;
      return;
    }
    int op = special ? assigntok : 0;
    if (special && !(op == LSH || op == RSH || (op != '\0' && op_assign_char(static_cast<char>(op))))) {
      bad = true;  // the evaluator's "bad expassign token"
      return;
    }
    std::uint32_t lhs = intern(tokstr);
    readtok(false);
    if (bad) return;
    expassign();
    if (bad) return;
    if (special)
      emit(I_OPASSIGN, op, lhs, lasttp);
    else
      emit(I_ASSIGN, 0, lhs);
    have_tokstr = false;
    leave();
  }

  void expcond() {
    binary(1);
    if (bad || curtok != '?') return;
    if (!enter()) return;
    emit(I_NOEVAL_IF_ZERO, 0);
    readtok(false);
    if (bad || curtok == END || curtok == ':') {
      bad = true;
      return;
    }
    expcomma();
    if (bad) return;
    emit(I_NOEVAL_END);
    if (curtok != ':') {
      bad = true;
      return;
    }
    emit(I_NOEVAL_IF_NONZERO, 1);
    readtok(false);
    if (bad || curtok == END) {
      bad = true;
      return;
    }
    expcond();
    if (bad) return;
    emit(I_NOEVAL_END);
    lasttok = COND;
    emit(I_SELECT);
    leave();
  }

  void binary(int minprec) {
    exppower();
    while (!bad) {
      int op = curtok;
      int prec = binprec(op);
      if (prec == 0 || prec < minprec) return;
      if (op == LAND) emit(I_NOEVAL_IF_ZERO, 0);
      if (op == LOR) emit(I_NOEVAL_IF_NONZERO, 0);
      std::size_t divtp = tp;
      while (divtp < e.size() && (e[divtp] == ' ' || e[divtp] == '\t')) divtp++;
      readtok(false);
      if (bad) return;
      binary(prec + 1);
      if (bad) return;
      if (op == LAND || op == LOR) emit(I_NOEVAL_END);
      emit(I_BINARY, op, 0, divtp);
      lasttok = op;
    }
  }

  void exppower() {
    exp1();
    if (bad || curtok != POWER) return;
    if (!enter()) return;
    readtok(false);
    if (bad) return;
    exppower();
    if (bad) return;
    lasttok = NUM;
    emit(I_POWER, 0, 0, lasttp);
    leave();
  }

  void exp1() {
    if (!enter()) return;
    int t = curtok;
    if (t == '!' || t == '~' || t == '-' || t == '+') {
      readtok(false);
      if (bad) return;
      exp1();
      if (bad) return;
      lasttok = NUM;
      if (t == '!') emit(I_NOT);
      else if (t == '~') emit(I_COMPL);
      else if (t == '-') emit(I_NEG);
    } else if (t == PREINC || t == PREDEC) {
      readtok(false);
      if (bad) return;
      if (curtok != STR || !have_tokstr) {
        bad = true;
        return;
      }
      emit(t == PREINC ? I_PREINC : I_PREDEC, 0, intern(tokstr));
      curtok = NUM;
      readtok(false);
      if (bad) return;
    } else {
      exp0();
      if (bad) return;
    }
    leave();
  }

  void exp0() {
    if (curtok == '(') {
      readtok(false);
      if (bad) return;
      expcomma();
      if (bad) return;
      if (curtok != ')') {
        bad = true;
        return;
      }
      readtok(false);
      return;
    }
    if (curtok == NUM) {
      emit(I_NUM, 0, 0, 0, tokval);
      readtok(false);
      return;
    }
    if (curtok == STR) {
      // The value was pushed when the token was read.
      std::uint32_t name = intern(tokstr);
      readtok(false);
      if (bad) return;
      if (curtok == POSTINC || curtok == POSTDEC) {
        emit(curtok == POSTINC ? I_POSTINC : I_POSTDEC, 0, name);
        readtok(false);
      }
      return;
    }
    bad = true;
  }

  // The evaluator's readtok.  peeking: the look at the token after a
  // name, which reads nothing.
  void readtok(bool peeking) {
    if (bad) return;
    std::size_t cp = tp;
    while (cp < e.size() && (e[cp] == ' ' || e[cp] == '\t' || e[cp] == '\n')) cp++;
    lasttp = cp;
    if (cp >= e.size()) {
      tp = cp;
      lasttok = curtok;
      curtok = END;
      return;
    }
    char c = e[cp++];

    if (name_start(c)) {
      while (cp < e.size() && name_char(e[cp])) cp++;
      if (cp < e.size() && e[cp] == '[') {
        bad = true;  // subscripts are evaluated the direct way
        return;
      }
      tokstr = e.substr(lasttp, cp - lasttp);
      have_tokstr = true;
      tp = cp;
      lasttok = curtok;
      curtok = STR;
      if (peeking) return;

      int peektok = 0;
      bool peeked = glance_next_token(e, tp, peektok);
      if (!peeked) {
        std::size_t s_tp = tp, s_lasttp = lasttp;
        int s_curtok = curtok, s_lasttok = lasttok, s_assigntok = assigntok;
        std::int64_t s_tokval = tokval;
        std::string_view s_tokstr = tokstr;
        bool s_have = have_tokstr;
        readtok(true);
        peektok = curtok;
        tp = s_tp;
        lasttp = s_lasttp;
        curtok = s_curtok;
        lasttok = s_lasttok;
        assigntok = s_assigntok;
        tokval = s_tokval;
        tokstr = s_tokstr;
        have_tokstr = s_have;
        if (bad) return;
      }
      if (peektok == '=' && lasttok != PREINC && lasttok != PREDEC)
        emit(I_NUM, 0, 0, 0, 0);  // only assigned: not read
      else
        emit(I_LOAD, 0, intern(tokstr), lasttp);
      return;
    }

    if (is_digit(c)) {
      while (cp < e.size() && (name_char(e[cp]) || e[cp] == '#' || e[cp] == '@')) cp++;
      tp = cp;
      if (number_value(e.substr(lasttp, cp - lasttp), tokval)) {
        bad = true;
        return;
      }
      lasttok = curtok;
      curtok = NUM;
      return;
    }

    int t = scan_operator(e, cp, c, curtok, lasttok, assigntok);
    if (t < 0) {
      bad = true;
      return;
    }
    tp = cp;
    lasttok = curtok;
    curtok = t;
  }
};

// Texts met, direct-mapped by a hash of the text, with their code once
// compiled.  A text that does not compile is remembered too (prog null), so
// it is not tried again.
struct cache_entry {
  std::string text;
  std::unique_ptr<program> prog;
  int busy = 0;  // runs of prog in progress: the entry may not change
  bool used = false;
  bool tried = false;  // compiled (prog is then the code, or null)
};

constexpr std::size_t cache_slots = 128;
std::vector<cache_entry> compiled_cache;
bool compiling_enabled = true;

std::unique_ptr<program> compile_text(std::string_view text) {
  if (text.size() > max_compiled_text) return nullptr;
  auto p = std::make_unique<program>();
  compiler c(text, *p);
  if (!c.compile()) return nullptr;
  p->lookups.reserve(p->names.size());
  for (const std::string &n : p->names) p->lookups.emplace_back(n);
  return p;
}

class evaluator {
 public:
  explicit evaluator(int flags)
      : already_expanded(flags & EXP_EXPANDED), data_text(flags & EXP_DATA) {}

  std::int64_t run(std::string_view text) { return subexpr(text, data_text); }
  bool failed = false;

 private:
  expr_context cur;
  std::vector<expr_context> expr_stack;
  int assigntok = 0;
  int already_expanded;
  bool data_text;
  bool active = false;  // cur holds a level

  // ---------------------------------------------------------- errors

  void evalerror(const char *msg) {
    if (failed) return;
    std::string_view e = cur.expression;
    std::size_t s = 0;
    while (s < e.size() && (e[s] == ' ' || e[s] == '\t')) s++;
    std::string where(e.substr(s));
    std::string tok = cur.lasttp < e.size() ? std::string(e.substr(cur.lasttp)) : std::string();
    const std::string &name = this_command_name;
    internal_error("%s%s%s: %s (error token is \"%s\")", name.c_str(), name.empty() ? "" : ": ",
                   where.c_str(), msg, tok.c_str());
    failed = true;
  }

  // ---------------------------------------------------------- levels

  std::int64_t subexpr(std::string_view text, bool from_value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) i++;
    if (i == text.size()) return 0;
    if (expr_depth >= MAX_EXPR_RECURSION_LEVEL || little_stack_left()) {
      evalerror(msg_recursion);
      return 0;
    }
    depth_guard g(expr_depth);
    if (compiling_enabled) {
      if (text.size() <= max_compiled_text) {
        if (compiled_cache.empty()) compiled_cache.resize(cache_slots);
        cache_entry &ent = compiled_cache[hash_string(text) & (cache_slots - 1)];
        if (ent.used && ent.text == text) {
          // Compiled at the second sight: a text met once (a loop's
          // expanded counter, say) is not worth the compile.
          if (!ent.tried && !ent.busy) {
            ent.prog = compile_text(text);
            ent.tried = true;
          }
          if (ent.prog && syntax_depth + ent.prog->max_depth <= MAX_EXPR_RECURSION_LEVEL) {
            struct busy_guard {
              int &b;
              explicit busy_guard(int &c) : b(c) { b++; }
              ~busy_guard() { b--; }
              busy_guard(const busy_guard &) = delete;
              busy_guard &operator=(const busy_guard &) = delete;
            } bg(ent.busy);
            return run_program(*ent.prog, text);
          }
        } else if (!ent.busy) {
          ent.text.assign(text);
          ent.used = true;
          ent.tried = false;
          ent.prog.reset();
        }
      }
    }
    return reference_level(text, from_value);
  }

  // One level evaluated while its text is parsed.
  std::int64_t reference_level(std::string_view text, bool from_value) {
    // The first level uses the evaluator's own context; nested ones save it.
    bool pushed = active;
    if (pushed) expr_stack.push_back(std::move(cur));
    active = true;
    cur = expr_context{};
    cur.expression = text;
    cur.from_value = from_value;
    struct pop_guard {
      evaluator &ev;
      bool pushed;
      ~pop_guard() {
        if (pushed) {
          ev.cur = std::move(ev.expr_stack.back());
          ev.expr_stack.pop_back();
        } else {
          ev.active = false;
        }
      }
    } pg{*this, pushed};

    readtok();
    if (failed) return 0;
    std::int64_t val = expcomma();
    if (failed) return 0;
    if (cur.curtok != END) {
      evalerror("syntax error in expression");
      return 0;
    }
    return val;
  }

  // ---------------------------------------------------------- compiled code

  std::int64_t run_program(const program &p, std::string_view text) {
    // Errors show this level's text; nested levels (variable values) save
    // and restore the context as usual, so it is set again before each use.
    struct level_guard {
      evaluator &ev;
      std::string_view expression;
      std::size_t lasttp;
      bool active;
      int depth;
      ~level_guard() {
        ev.cur.expression = expression;
        ev.cur.lasttp = lasttp;
        ev.active = active;
        syntax_depth = depth;
      }
    } lg{*this, cur.expression, cur.lasttp, active, syntax_depth};
    active = true;
    const int base = syntax_depth;
    int noeval = 0;
    std::uint64_t marks = 0;
    std::int64_t st[max_compiled_stack];
    int sp = 0;
    auto fail_at = [&](std::size_t pos, const char *msg) {
      cur.expression = text;
      cur.lasttp = pos;
      evalerror(msg);
    };
    for (const code_op &o : p.code) {
      switch (o.code) {
        case I_NUM:
          st[sp++] = o.val;
          break;
        case I_LOAD:
          if (noeval) {
            st[sp++] = 0;
          } else {
            cur.expression = text;
            cur.lasttp = o.pos;
            syntax_depth = base + o.depth;
            std::int64_t v = read_name(p.names[o.name], p.lookups[o.name]);
            syntax_depth = base;
            if (failed) return 0;
            st[sp++] = v;
          }
          break;
        case I_ASSIGN: {
          std::int64_t v = st[--sp];
          st[sp - 1] = v;
          if (!noeval) {
            expr_bind_variable(p.names[o.name], v, p.special[o.name]);
            if (failed) return 0;
          }
          break;
        }
        case I_OPASSIGN: {
          std::int64_t r = st[--sp];
          std::int64_t l = st[sp - 1];
          std::int64_t v;
          switch (o.tok) {
            case '*': v = wrap_mul(l, r); break;
            case '/':
            case '%':
              if (r == 0) {
                if (!noeval) {
                  fail_at(o.pos, "division by 0");
                  return 0;
                }
                r = 1;
              }
              v = o.tok == '/' ? div_trunc(l, r) : mod_trunc(l, r);
              break;
            case '+': v = wrap_add(l, r); break;
            case '-': v = wrap_sub(l, r); break;
            case LSH: v = shift_left(l, r); break;
            case RSH: v = shift_right(l, r); break;
            case '&': v = l & r; break;
            case '|': v = l | r; break;
            default: v = l ^ r; break;  // '^', the only one left
          }
          st[sp - 1] = v;
          if (!noeval) {
            expr_bind_variable(p.names[o.name], v, p.special[o.name]);
            if (failed) return 0;
          }
          break;
        }
        case I_POSTINC:
        case I_POSTDEC:
          if (!noeval) {
            std::int64_t v = st[sp - 1];
            expr_bind_variable(p.names[o.name], o.code == I_POSTINC ? wrap_add(v, 1) : wrap_sub(v, 1),
                               p.special[o.name]);
            if (failed) return 0;
          }
          break;
        case I_PREINC:
        case I_PREDEC: {
          std::int64_t v = o.code == I_PREINC ? wrap_add(st[sp - 1], 1) : wrap_sub(st[sp - 1], 1);
          st[sp - 1] = v;
          if (!noeval) {
            expr_bind_variable(p.names[o.name], v, p.special[o.name]);
            if (failed) return 0;
          }
          break;
        }
        case I_NOT: st[sp - 1] = !st[sp - 1]; break;
        case I_COMPL: st[sp - 1] = ~st[sp - 1]; break;
        case I_NEG: st[sp - 1] = wrap_sub(0, st[sp - 1]); break;
        case I_BINARY: {
          std::int64_t r = st[--sp];
          std::int64_t &l = st[sp - 1];
          if ((o.tok == '/' || o.tok == '%') && r == 0) {
            if (!noeval) {
              fail_at(o.pos, "division by 0");
              return 0;
            }
            r = 1;
          }
          l = apply_binary(o.tok, l, r);
          break;
        }
        case I_POWER: {
          std::int64_t r = st[--sp];
          std::int64_t &l = st[sp - 1];
          if (r == 0) {
            l = 1;
          } else if (r < 0) {
            fail_at(o.pos, "exponent less than 0");
            return 0;
          } else {
            l = ipow(l, r);
          }
          break;
        }
        case I_NOEVAL_IF_ZERO:
        case I_NOEVAL_IF_NONZERO: {
          std::int64_t v = st[sp - 1 - o.tok];
          bool raise = o.code == I_NOEVAL_IF_ZERO ? v == 0 : v != 0;
          marks = marks << 1 | (raise ? 1 : 0);
          noeval += raise;
          break;
        }
        case I_NOEVAL_END:
          noeval -= static_cast<int>(marks & 1);
          marks >>= 1;
          break;
        case I_SELECT: {
          std::int64_t b = st[--sp];
          std::int64_t a = st[--sp];
          st[sp - 1] = st[sp - 1] ? a : b;
          break;
        }
        case I_POP:
          sp--;
          break;
      }
    }
    return st[0];
  }

  // ---------------------------------------------------------- assignment

  // special: false when name is known not to be a special variable.
  void expr_bind_variable(const std::string &name, std::int64_t value, bool special = true) {
    if (name.empty() || failed) return;
    int aflags = 0x800;
    if (assoc_expand_once && already_expanded) aflags |= ASS_NOEXPAND;
    char buf[24];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
    shell_variable *v = bind_int_variable(name, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), aflags);
    if (v == nullptr || readonly_p(v) || noassign_p(v)) {
      // The binding has said why.
      failed = true;
      return;
    }
    if (special) stupidly_hack_special_variables(name);
  }

  void expr_bind_array_element(const std::string &tok, std::int64_t ind, std::int64_t value) {
    std::optional<std::string> vname = array_variable_name(tok, 0, nullptr, nullptr);
    if (!vname) {
      failed = true;
      return;
    }
    expr_bind_variable(*vname + "[" + std::to_string(ind) + "]", value);
  }

  void assign_lvalue(const std::string &tok, std::int64_t ind, std::int64_t value) {
    if (ind != -1)
      expr_bind_array_element(tok, ind, value);
    else
      expr_bind_variable(tok, value);
  }

  // ---------------------------------------------------------- grammar

  std::int64_t expcomma() {
    std::int64_t value = expassign();
    if (failed) return 0;
    while (cur.curtok == ',') {
      readtok();
      if (failed) return 0;
      value = expassign();
      if (failed) return 0;
    }
    return value;
  }

  std::int64_t expassign() {
    if (syntax_depth >= MAX_EXPR_RECURSION_LEVEL || little_stack_left()) {
      evalerror(msg_recursion);
      return 0;
    }
    depth_guard g(syntax_depth);
    std::int64_t value = expcond();
    if (failed) return 0;
    if (cur.curtok != '=' && cur.curtok != OP_ASSIGN) return value;

    bool special = cur.curtok == OP_ASSIGN;
    if (cur.lasttok != STR) {
      evalerror("attempted assignment to non-variable");
      return 0;
    }
    int op = special ? assigntok : 0;
    std::int64_t lvalue = value;
    if (!cur.tokstr) {
      evalerror("syntax error in variable assignment");
      return 0;
    }
    std::string lhs = *cur.tokstr;
    std::int64_t lind = cur.curlval.ind;

    readtok();
    if (failed) return 0;
    value = expassign();
    if (failed) return 0;

    if (special) {
      switch (op) {
        case '*': value = wrap_mul(lvalue, value); break;
        case '/':
        case '%': {
          std::int64_t d = value;
          if (d == 0) {
            if (!cur.noeval) {
              evalerror("division by 0");
              return 0;
            }
            d = 1;
          }
          value = op == '/' ? div_trunc(lvalue, d) : mod_trunc(lvalue, d);
          break;
        }
        case '+': value = wrap_add(lvalue, value); break;
        case '-': value = wrap_sub(lvalue, value); break;
        case LSH: value = shift_left(lvalue, value); break;
        case RSH: value = shift_right(lvalue, value); break;
        case '&': value = lvalue & value; break;
        case '|': value = lvalue | value; break;
        case '^': value = lvalue ^ value; break;
        default:
          evalerror("bug: bad expassign token");
          return 0;
      }
    }

    if (!cur.noeval) {
      assign_lvalue(lhs, lind, value);
      if (failed) return 0;
    }
    cur.tokstr.reset();
    if (cur.curlval.tokstr == lhs) cur.curlval = token_lvalue{};
    return value;
  }

  std::int64_t expcond() {
    std::int64_t cval = binary(1);
    if (failed) return 0;
    if (cur.curtok != '?') return cval;

    if (syntax_depth >= MAX_EXPR_RECURSION_LEVEL || little_stack_left()) {
      evalerror(msg_recursion);
      return 0;
    }
    depth_guard g(syntax_depth);
    bool set_noeval = false;
    if (cval == 0) {
      cur.noeval++;
      set_noeval = true;
    }
    readtok();
    if (failed) return 0;
    if (cur.curtok == END || cur.curtok == ':') {
      evalerror("expression expected");
      return 0;
    }
    std::int64_t val1 = expcomma();
    if (failed) return 0;
    if (set_noeval) cur.noeval--;
    if (cur.curtok != ':') {
      evalerror("`:' expected for conditional expression");
      return 0;
    }
    set_noeval = false;
    if (cval) {
      cur.noeval++;
      set_noeval = true;
    }
    readtok();
    if (failed) return 0;
    if (cur.curtok == END) {
      evalerror("expression expected");
      return 0;
    }
    std::int64_t val2 = expcond();
    if (failed) return 0;
    if (set_noeval) cur.noeval--;
    cur.lasttok = COND;
    return cval ? val1 : val2;
  }

  std::int64_t binary(int minprec) {
    std::int64_t left = exppower();
    if (failed) return 0;
    for (;;) {
      int op = cur.curtok;
      int prec = binprec(op);
      if (prec == 0 || prec < minprec) return left;

      bool set_noeval = false;
      if ((op == LAND && left == 0) || (op == LOR && left != 0)) {
        cur.noeval++;
        set_noeval = true;
      }
      // Where the divisor starts, for the division error's token.
      std::size_t divtp = cur.tp;
      while (divtp < cur.expression.size() &&
             (cur.expression[divtp] == ' ' || cur.expression[divtp] == '\t'))
        divtp++;

      readtok();
      if (failed) return 0;
      std::int64_t right = binary(prec + 1);
      if (failed) return 0;
      if (set_noeval) cur.noeval--;

      if ((op == '/' || op == '%') && right == 0) {
        if (!cur.noeval) {
          cur.lasttp = divtp;
          evalerror("division by 0");
          return 0;
        }
        right = 1;
      }
      left = apply_binary(op, left, right);
      cur.lasttok = op;
    }
  }

  std::int64_t exppower() {
    std::int64_t val1 = exp1();
    if (failed) return 0;
    if (cur.curtok != POWER) return val1;
    if (syntax_depth >= MAX_EXPR_RECURSION_LEVEL || little_stack_left()) {
      evalerror(msg_recursion);
      return 0;
    }
    depth_guard g(syntax_depth);
    readtok();
    if (failed) return 0;
    std::int64_t val2 = exppower();
    if (failed) return 0;
    cur.lasttok = NUM;
    if (val2 == 0) return 1;
    if (val2 < 0) {
      evalerror("exponent less than 0");
      return 0;
    }
    return ipow(val1, val2);
  }

  std::int64_t exp1() {
    if (syntax_depth >= MAX_EXPR_RECURSION_LEVEL || little_stack_left()) {
      evalerror(msg_recursion);
      return 0;
    }
    depth_guard g(syntax_depth);
    int t = cur.curtok;
    if (t == '!' || t == '~' || t == '-' || t == '+') {
      readtok();
      if (failed) return 0;
      std::int64_t v = exp1();
      if (failed) return 0;
      cur.lasttok = NUM;
      switch (t) {
        case '!': return !v;
        case '~': return ~v;
        case '-': return wrap_sub(0, v);
        default: return v;
      }
    }
    if (t == PREINC || t == PREDEC) {
      readtok();
      if (failed) return 0;
      if (cur.curtok != STR) {
        evalerror("identifier expected after pre-increment or pre-decrement");
        return 0;
      }
      std::int64_t v = t == PREINC ? wrap_add(cur.tokval, 1) : wrap_sub(cur.tokval, 1);
      if (!cur.noeval) {
        assign_lvalue(cur.tokstr ? *cur.tokstr : std::string(), cur.curlval.ind, v);
        if (failed) return 0;
      }
      // The result counts as a number: ++x++ is an error.
      cur.curtok = NUM;
      readtok();
      if (failed) return 0;
      return v;
    }
    return exp0();
  }

  std::int64_t exp0() {
    if (cur.curtok == '(') {
      readtok();
      if (failed) return 0;
      std::int64_t v = expcomma();
      if (failed) return 0;
      if (cur.curtok != ')') {
        evalerror("missing `)'");
        return 0;
      }
      readtok();
      if (failed) return 0;
      return v;
    }
    if (cur.curtok == NUM) {
      std::int64_t v = cur.tokval;
      readtok();
      return failed ? 0 : v;
    }
    if (cur.curtok == STR) {
      std::int64_t v = cur.tokval;
      std::string tok = cur.tokstr ? *cur.tokstr : std::string();
      std::int64_t ind = cur.curlval.ind;
      readtok();
      if (failed) return 0;
      if (cur.curtok == POSTINC || cur.curtok == POSTDEC) {
        std::int64_t nv = cur.curtok == POSTINC ? wrap_add(v, 1) : wrap_sub(v, 1);
        if (!cur.noeval) {
          assign_lvalue(tok, ind, nv);
          if (failed) return 0;
        }
        readtok();
        if (failed) return 0;
      }
      return v;
    }
    evalerror("syntax error: operand expected");
    return 0;
  }

  // ---------------------------------------------------------- tokens

  // Value of the variable token tok (name or name[subscript]).
  // set -u and the variable token tok names nothing: the message, then
  // the evaluation fails or the command is abandoned.
  void unbound_variable(const std::string &tok) {
    std::string name = tok.substr(0, tok.find('['));
    last_command_exit_value = 1;
    err_unboundvar(name.c_str());
    if (no_longjmp_on_fatal_error && interactive_shell) {
      failed = true;
      return;
    }
    if (interactive_shell) {
      top_level_cleanup();
      jump_to_top_level(jump_discard);
    }
    jump_to_top_level(jump_end_input);
  }

  // expr_streval of the plain name tok (no subscript, no lvalue wanted),
  // found through its kept lookup: compiled code's reads.
  std::int64_t read_name(const std::string &tok, kept_lookup &kept) {
    shell_variable *v = find_variable_cached(kept);
    if (!v) v = find_variable_last_nameref(tok, 0);
    if ((v == nullptr || invisible_p(v)) && unbound_vars_is_error) {
      unbound_variable(tok);
      return 0;
    }
    std::int64_t tval = 0;
    if (v) {
      if (const std::string *s = get_variable_value(v)) {
        // Anything but a plain number is evaluated from a copy, since
        // evaluating it may assign.
        if (!decimal_value(*s, tval) && !s->empty()) {
          std::string value = *s;
          tval = subexpr(value, true);
          if (failed) return 0;
        }
      }
    }
    return tval;
  }

  std::int64_t expr_streval(const std::string &tok, bool subscripted, token_lvalue *lv) {
    bool expand_once = assoc_expand_once && already_expanded;
    shell_variable *v;
    if (subscripted) {
      v = array_variable_part(tok, expand_once ? AV_NOEXPAND : 0, nullptr, nullptr);
    } else {
      v = find_variable(tok);
      if (!v) v = find_variable_last_nameref(tok, 0);
    }

    if ((v == nullptr || invisible_p(v)) && unbound_vars_is_error) {
      unbound_variable(tok);
      return 0;
    }

    std::optional<std::string> value;
    std::int64_t ind = -1;
    std::int64_t tval = 0;
    if (subscripted) {
      array_eltstate es;
      init_eltstate(&es);
      value = get_array_value(tok, expand_once ? AV_NOEXPAND : 0, &es);
      if (es.type == 1 && es.ind != INT64_MIN) ind = es.ind;
      flush_eltstate(&es);
    } else if (v) {
      if (const std::string *s = get_variable_value(v)) {
        // A plain number is read where it is stored; anything else is
        // evaluated from a copy, since evaluating it may assign.
        if (!decimal_value(*s, tval)) value = *s;
      }
    }

    if (value && !value->empty()) {
      if (decimal_value(*value, tval)) {
        // The common case, a plain number, needs no nested level.
      } else {
        tval = subexpr(*value, true);
        if (failed) return 0;
      }
    }
    if (lv) {
      lv->tokstr = tok;
      lv->tokval = tval;
      lv->tokvar = v;
      lv->ind = ind;
    }
    return tval;
  }

  // A number: [base#]digits, 0x hex, 0 octal.
  std::int64_t strlong(std::string_view num) {
    std::int64_t val = 0;
    if (const char *err = number_value(num, val)) {
      evalerror(err);
      return 0;
    }
    return val;
  }

  static bool has_substitution(std::string_view s) {
    if (s.find('`') != std::string_view::npos) return true;
    for (std::size_t i = 0; i + 1 < s.size(); i++)
      if (s[i + 1] == '(' && (s[i] == '$' || s[i] == '<' || s[i] == '>')) return true;
    return false;
  }

  void readtok() {
    if (failed) return;
    std::string_view e = cur.expression;
    std::size_t cp = cur.tp;
    while (cp < e.size() && (e[cp] == ' ' || e[cp] == '\t' || e[cp] == '\n')) cp++;
    cur.lasttp = cp;
    if (cp >= e.size()) {
      cur.tp = cp;
      cur.lasttok = cur.curtok;
      cur.curtok = END;
      return;
    }
    char c = e[cp++];

    if (name_start(c)) {
      while (cp < e.size() && name_char(e[cp])) cp++;
      bool subscripted = false;
      if (cp < e.size() && e[cp] == '[') {
        int sflags = 0;
        if (assoc_expand_once && already_expanded) {
          shell_variable *av = find_variable(e.substr(cur.lasttp, cp - cur.lasttp));
          if (av && assoc_p(av)) sflags = 1;
        }
        std::size_t close = skipsubscript(e, cp, sflags);
        if (close >= e.size() || e[close] != ']') {
          evalerror(vesk_badsub_errmsg);
          return;
        }
        // A variable's value is data: it may not run commands through a
        // subscript that the script itself never wrote.
        if (cur.from_value && has_substitution(e.substr(cp, close - cp))) {
          evalerror(vesk_badsub_errmsg);
          return;
        }
        cp = close + 1;
        subscripted = true;
      }
      std::string tok(e.substr(cur.lasttp, cp - cur.lasttp));
      cur.tokstr = tok;
      cur.tp = cp;
      cur.lasttok = cur.curtok;
      cur.curtok = STR;

      // Under noeval nothing is read; otherwise peek at the next token
      // without effects, since "x = ..." does not read x.
      if (cur.noeval) {
        cur.tokval = 0;
        cur.curlval = token_lvalue{tok, 0, nullptr, -1};
        return;
      }
      // Most names are followed by an operator or the end, which can be
      // told at a glance; anything else is read the long way, since it may
      // be an error to report now.
      int peektok = 0;
      bool peeked = glance_next_token(e, cur.tp, peektok);
      if (!peeked) {
        std::size_t s_tp = cur.tp, s_lasttp = cur.lasttp;
        int s_curtok = cur.curtok, s_lasttok = cur.lasttok, s_assigntok = assigntok;
        std::int64_t s_tokval = cur.tokval;
        std::optional<std::string> s_tokstr = cur.tokstr;
        token_lvalue s_curlval = cur.curlval;
        cur.noeval = 1;
        readtok();
        peektok = cur.curtok;
        cur.noeval = 0;
        cur.tp = s_tp;
        cur.lasttp = s_lasttp;
        cur.curtok = s_curtok;
        cur.lasttok = s_lasttok;
        assigntok = s_assigntok;
        cur.tokval = s_tokval;
        cur.tokstr = std::move(s_tokstr);
        cur.curlval = std::move(s_curlval);
        if (failed) return;
      }
      if (peektok == '=' && cur.lasttok != PREINC && cur.lasttok != PREDEC) {
        cur.tokval = 0;
        cur.curlval = token_lvalue{tok, 0, nullptr, -1};
      } else {
        token_lvalue lv;
        cur.tokval = expr_streval(tok, subscripted, &lv);
        if (failed) return;
        cur.curlval = std::move(lv);
      }
      return;
    }

    if (is_digit(c)) {
      while (cp < e.size() && (name_char(e[cp]) || e[cp] == '#' || e[cp] == '@')) cp++;
      cur.tp = cp;
      cur.tokval = strlong(e.substr(cur.lasttp, cp - cur.lasttp));
      if (failed) return;
      cur.lasttok = cur.curtok;
      cur.curtok = NUM;
      return;
    }

    int t = scan_operator(e, cp, c, cur.curtok, cur.lasttok, assigntok);
    if (t == NO_LVALUE) {
      cur.tp = cp + 1;
      evalerror(c == '+' ? "++: assignment requires lvalue" : "--: assignment requires lvalue");
      return;
    }
    if (t == NO_OPERATOR) {
      cur.tp = cp;
      evalerror(cur.curtok == NUM || cur.curtok == STR ? "syntax error: invalid arithmetic operator"
                                                       : "syntax error: operand expected");
      return;
    }
    cur.tp = cp;
    cur.lasttok = cur.curtok;
    cur.curtok = t;
  }
};

}  // namespace

void set_arith_compiling(bool on) { compiling_enabled = on; }

std::int64_t evalexp(std::string_view expr, int flags, int *validp) {
  // A plain number (a subscript, an offset, a test operand) as its level
  // would read it, without setting one up (its parse nests two deep:
  // assignment and unary levels).
  std::int64_t n;
  if (compiling_enabled && !expr.empty() && is_digit(expr[0]) && expr_depth < MAX_EXPR_RECURSION_LEVEL &&
      syntax_depth + 2 <= MAX_EXPR_RECURSION_LEVEL && decimal_value(expr, n)) {
    if (validp) *validp = 1;
    return n;
  }
  evaluator ev(flags);
  std::int64_t val = ev.run(expr);
  if (ev.failed) {
    if (validp) *validp = 0;
    return 0;
  }
  if (validp) *validp = 1;
  return val;
}
