// Shell arithmetic: a recursive-descent evaluator over signed 64-bit values
// with wrap-around.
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
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/jump.h"
#include "core/flags.h"
#include "core/shell.h"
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

// Digits only, without a leading 0 (which would make it octal).
bool plain_decimal(std::string_view s) {
  if (s.empty() || s.size() > 18 || (s[0] == '0' && s.size() > 1)) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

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
    if (expr_depth >= MAX_EXPR_RECURSION_LEVEL) {
      evalerror(msg_recursion);
      return 0;
    }
    depth_guard g(expr_depth);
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

  // ---------------------------------------------------------- assignment

  void expr_bind_variable(const std::string &name, std::int64_t value) {
    if (name.empty() || failed) return;
    int aflags = 0x800;
    if (assoc_expand_once && already_expanded) aflags |= ASS_NOEXPAND;
    std::string text = std::to_string(value);
    shell_variable *v = bind_int_variable(name, text, aflags);
    if (v == nullptr || readonly_p(v) || noassign_p(v)) {
      // The binding has said why.
      failed = true;
      return;
    }
    stupidly_hack_special_variables(name);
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
    if (syntax_depth >= MAX_EXPR_RECURSION_LEVEL) {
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

    if (syntax_depth >= MAX_EXPR_RECURSION_LEVEL) {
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

  // Precedence of the left-associative binary operators, lowest first:
  // ||, &&, |, ^, &, == !=, < > <= >=, << >>, + -, * / %.
  static int binprec(int t) {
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

      switch (op) {
        case LOR: left = left || right; break;
        case LAND: left = left && right; break;
        case '|': left |= right; break;
        case '^': left ^= right; break;
        case '&': left &= right; break;
        case EQEQ: left = left == right; break;
        case NEQ: left = left != right; break;
        case '<': left = left < right; break;
        case '>': left = left > right; break;
        case LEQ: left = left <= right; break;
        case GEQ: left = left >= right; break;
        case LSH: left = shift_left(left, right); break;
        case RSH: left = shift_right(left, right); break;
        case '+': left = wrap_add(left, right); break;
        case '-': left = wrap_sub(left, right); break;
        case '*': left = wrap_mul(left, right); break;
        case '/':
        case '%':
          if (right == 0) {
            if (!cur.noeval) {
              cur.lasttp = divtp;
              evalerror("division by 0");
              return 0;
            }
            right = 1;
          }
          left = op == '/' ? div_trunc(left, right) : mod_trunc(left, right);
          break;
        default: break;
      }
      cur.lasttok = op;
    }
  }

  std::int64_t exppower() {
    std::int64_t val1 = exp1();
    if (failed) return 0;
    if (cur.curtok != POWER) return val1;
    if (syntax_depth >= MAX_EXPR_RECURSION_LEVEL) {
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
    if (syntax_depth >= MAX_EXPR_RECURSION_LEVEL) {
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
      std::string name = tok.substr(0, tok.find('['));
      last_command_exit_value = 1;
      err_unboundvar(name.c_str());
      if (no_longjmp_on_fatal_error && interactive_shell) {
        failed = true;
        return 0;
      }
      if (interactive_shell) {
        top_level_cleanup();
        jump_to_top_level(jump_discard);
      }
      jump_to_top_level(jump_end_input);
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
        if (plain_decimal(*s)) {
          for (char c : *s) tval = wrap_add(wrap_mul(tval, 10), c - '0');
        } else {
          value = *s;
        }
      }
    }

    if (value && !value->empty()) {
      if (plain_decimal(*value)) {
        // The common case, a plain number, needs no nested level.
        for (char c : *value) tval = wrap_add(wrap_mul(tval, 10), c - '0');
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
    std::size_t i = 0;
    std::int64_t base = 10;
    bool foundbase = false;
    if (i < num.size() && num[i] == '0') {
      i++;
      if (i == num.size()) return 0;
      if (num[i] == 'x' || num[i] == 'X') {
        base = 16;
        i++;
      } else {
        base = 8;
      }
      foundbase = true;
    }
    std::int64_t val = 0;
    for (; i < num.size(); i++) {
      char c = num[i];
      if (c == '#') {
        if (foundbase) {
          evalerror("invalid number");
          return 0;
        }
        if (val < 2 || val > 64) {
          evalerror("invalid arithmetic base");
          return 0;
        }
        base = val;
        val = 0;
        foundbase = true;
        char n = i + 1 < num.size() ? num[i + 1] : '\0';
        if (!(name_char(n) || n == '@')) {
          evalerror("invalid integer constant");
          return 0;
        }
        continue;
      }
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'Z') digit = c - 'A' + (base <= 36 ? 10 : 36);
      else if (c == '@') digit = 62;
      else if (c == '_') digit = 63;
      else break;
      if (digit >= base) {
        evalerror("value too great for base");
        return 0;
      }
      val = wrap_add(wrap_mul(val, base), digit);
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
      int peektok = 0;
      bool peeked = false;
      {
        // Most names are followed by an operator or the end, which can be
        // told at a glance; anything else is read the long way, since it
        // may be an error to report now.
        std::size_t q = cur.tp;
        while (q < e.size() && (e[q] == ' ' || e[q] == '\t' || e[q] == '\n')) q++;
        if (q >= e.size()) {
          peektok = END;
          peeked = true;
        } else if (std::strchr("=(),?:!~+-*/%<>&^|", e[q]) && e[q] != '\0') {
          peektok = (e[q] == '=' && (q + 1 >= e.size() || e[q + 1] != '=')) ? '=' : 0;
          peeked = true;
        }
      }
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

    if (std::isdigit(static_cast<unsigned char>(c))) {
      while (cp < e.size() && (name_char(e[cp]) || e[cp] == '#' || e[cp] == '@')) cp++;
      cur.tp = cp;
      cur.tokval = strlong(e.substr(cur.lasttp, cp - cur.lasttp));
      if (failed) return;
      cur.lasttok = cur.curtok;
      cur.curtok = NUM;
      return;
    }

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
      if (cur.curtok == STR) {
        t = c == '+' ? POSTINC : POSTDEC;
        cp++;
      } else if (cur.curtok == NUM && (cur.lasttok == PREINC || cur.lasttok == PREDEC)) {
        cur.tp = cp + 1;
        evalerror(c == '+' ? "++: assignment requires lvalue" : "--: assignment requires lvalue");
        return;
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
    } else if (c1 == '=' && std::strchr("*/%+-&^|", c)) {
      assigntok = c;
      t = OP_ASSIGN;
      cp++;
    } else if (std::strchr("=(),?:!~+-*/%<>&^|", c)) {
      t = c;
    } else {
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

std::int64_t evalexp(std::string_view expr, int flags, int *validp) {
  evaluator ev(flags);
  std::int64_t val = ev.run(expr);
  if (ev.failed) {
    if (validp) *validp = 0;
    return 0;
  }
  if (validp) *validp = 1;
  return val;
}
