// Shell arithmetic: every operator, precedence and associativity, number
// bases, variables as expressions, and the error messages.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "core/flags.h"
#include "core/jump.h"
#include "expand/arith.h"
#include "expand/variables.h"

namespace {

// Checks the evaluator against written-down results and error messages, then tests variables,
// refused substitutions, nesting limits and unset variables one by one. Two tables drive the plain
// cases: value_case pairs an expression with its result, error_case with its message. The later
// tests read variables back through var() and evaluate through eval_ok(), which also checks
// validity. Shell variables outlive a test, and the steps within a test build on the values that
// earlier steps stored.
struct value_case {
  const char *expr;
  std::int64_t value;
};

// Some results follow from rules that differ from C. Unary minus binds tighter than **, so -2 ** 2
// is 4, and ** groups to the right, so 2 ** 3 ** 2 is 2 ** 9. Shift counts wrap at 64, making 1 <<
// 65 equal 2. Overflow wraps: 3 ** 40 fits 64 unsigned bits but not signed ones, hence the cast.
// Up to base 36 the letters' case does not matter; above it, lower case counts from 10 and upper
// case from 36. In 1 | 2 ^ 3 & 4, the steps are 3 & 4 = 0, 2 ^ 0 = 2, 1 | 2 = 3.
const value_case values[] = {
    {"", 0}, {"   ", 0}, {" \t\n ", 0},
    {"1", 1}, {"42", 42}, {"-7", -7}, {"+7", 7},
    {"1 + 2 * 3", 7}, {"(1 + 2) * 3", 9}, {"10 - 4 - 3", 3}, {"100 / 10 / 5", 2},
    {"7 / 2", 3}, {"-7 / 2", -3}, {"7 % 3", 1}, {"-7 % 3", -1}, {"7 % -3", 1},
    {"2 ** 10", 1024}, {"2 ** 3 ** 2", 512}, {"-2 ** 2", 4}, {"0 ** 0", 1}, {"5 ** 0", 1},
    {"2 ** 63", INT64_MIN}, {"3 ** 40", static_cast<std::int64_t>(12157665459056928801ull)},
    {"1 << 4", 16}, {"256 >> 4", 16}, {"1 << 64", 1}, {"1 << 65", 2}, {"-16 >> 2", -4},
    {"1 << 63", INT64_MIN},
    {"5 & 3", 1}, {"5 | 3", 7}, {"5 ^ 3", 6}, {"~0", -1}, {"~5", -6}, {"!0", 1}, {"!5", 0},
    {"!!7", 1}, {"- -3", 3}, {"-(-3)", 3}, {"1--1", 2}, {"1 - -1", 2},
    {"3 < 4", 1}, {"4 < 3", 0}, {"3 <= 3", 1}, {"3 > 4", 0}, {"4 >= 4", 1},
    {"-1 < 0", 1}, {"3 == 3", 1}, {"3 != 3", 0}, {"1 < 2 == 1", 1},
    {"1 && 0", 0}, {"2 && 3", 1}, {"0 || 0", 0}, {"0 || 5", 1}, {"1 || 0 && 0", 1},
    {"1 | 2 ^ 3 & 4", 3},  // | below ^ below &
    {"1 ? 2 : 3", 2}, {"0 ? 2 : 3", 3}, {"0 ? 1 : 0 ? 2 : 3", 3}, {"1 ? 2, 4 : 3", 4},
    {"1 ? 2 : 1/0", 2}, {"0 && 1/0", 0}, {"1 || 1/0", 1}, {"0 ? 1/0 : 5", 5},
    {"1, 2, 3", 3}, {"(1, 2) + 1", 3},
    {"9223372036854775807 + 1", INT64_MIN},
    {"-9223372036854775807 - 1", INT64_MIN},
    {"(-9223372036854775807 - 1) / -1", INT64_MIN},
    {"(-9223372036854775807 - 1) % -1", 0},
    {"9223372036854775807 * 2", -2},
    {"0x10", 16}, {"0X1f", 31}, {"010", 8}, {"0", 0}, {"0x", 0}, {"2#101", 5}, {"8#17", 15},
    {"16#ff", 255}, {"16#FF", 255}, {"36#z", 35}, {"36#Z", 35}, {"64#_", 63}, {"64#@", 62},
    {"64#Z", 61}, {"64#a", 10}, {"64#A", 36}, {"37#a", 10}, {"10#09", 9}, {"++5", 5}, {"--5", 5}, {"1+++2", 3},
};

TEST(Arith, Values) {
  for (const value_case &c : values) {
    // Starts at a value that is neither success nor failure, so an evaluation that does not write
    // it fails the check.
    int valid = -1;
    std::int64_t v = evalexp(c.expr, 0, &valid);
    EXPECT_EQ(valid, 1) << c.expr;
    EXPECT_EQ(v, c.value) << c.expr;
  }
}

struct error_case {
  const char *expr;
  const char *message;  // the whole line after the shell name's prefix
};

// The error token is the rest of the text from where the error was noticed, not a single token: 5
// / 0 + 1 reports 0 + 1, starting at the divisor. It is empty when the text ran out. The last
// entry shows that leading blanks are dropped from the echoed expression.
const error_case errors[] = {
    {"1 / 0", "1 / 0: division by 0 (error token is \"0\")"},
    {"5 / 0 + 1", "5 / 0 + 1: division by 0 (error token is \"0 + 1\")"},
    {"5 % 0", "5 % 0: division by 0 (error token is \"0\")"},
    {"2 ** -1", "2 ** -1: exponent less than 0 (error token is \"\")"},
    {"08", "08: value too great for base (error token is \"08\")"},
    {"1#1", "1#1: invalid arithmetic base (error token is \"1#1\")"},
    {"65#1", "65#1: invalid arithmetic base (error token is \"65#1\")"},
    {"0x10#1", "0x10#1: invalid number (error token is \"0x10#1\")"},
    {"010#1", "010#1: invalid number (error token is \"010#1\")"},
    {"2#1#1", "2#1#1: invalid number (error token is \"2#1#1\")"},
    {"37#Z", "37#Z: value too great for base (error token is \"37#Z\")"},
    {"10#", "10#: invalid integer constant (error token is \"10#\")"},
    {"1 +", "1 +: syntax error: operand expected (error token is \"\")"},
    {"(1 2)", "(1 2): missing `)' (error token is \"2)\")"},
    {"1 @ 2", "1 @ 2: syntax error: invalid arithmetic operator (error token is \"@ 2\")"},
    {"1@2", "1@2: value too great for base (error token is \"1@2\")"},
    {"1 2", "1 2: syntax error in expression (error token is \"2\")"},
    {"(1", "(1: missing `)' (error token is \"\")"},
    {"1 ? 2", "1 ? 2: `:' expected for conditional expression (error token is \"\")"},
    {"1 ?", "1 ?: expression expected (error token is \"\")"},
    {"1 ? : 2", "1 ? : 2: expression expected (error token is \": 2\")"},
    {"1 ? 2 :", "1 ? 2 :: expression expected (error token is \"\")"},
    {"3 = 4", "3 = 4: attempted assignment to non-variable (error token is \"= 4\")"},
    {"1 $ 2", "1 $ 2: syntax error: invalid arithmetic operator (error token is \"$ 2\")"},
    {"* 2", "* 2: syntax error: operand expected (error token is \"* 2\")"},
    {"  1 / 0", "1 / 0: division by 0 (error token is \"0\")"},
};

TEST(Arith, Errors) {
  for (const error_case &c : errors) {
    int valid = -1;
    testing::internal::CaptureStderr();
    std::int64_t v = evalexp(c.expr, 0, &valid);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(valid, 0) << c.expr;
    EXPECT_EQ(v, 0) << c.expr;
    // Searches instead of comparing whole strings because the shell name precedes the message. The
    // appended newline still pins down the end of the line, so extra text after the message would
    // fail.
    EXPECT_NE(err.find(std::string(c.message) + "\n"), std::string::npos)
        << c.expr << " gave: " << err;
  }
}

// Returns a marker for an unset variable, so a failed check can tell it from one that is set but
// empty.
std::string var(const char *name) {
  const std::string *s = get_string_value(name);
  return s ? *s : std::string("<unset>");
}

// Evaluates a text that must be valid. On failure it records the error and still returns the
// value, so the caller's own comparison runs too.
std::int64_t eval_ok(const char *e) {
  int valid = -1;
  std::int64_t v = evalexp(e, 0, &valid);
  EXPECT_EQ(valid, 1) << e;
  return v;
}

TEST(Arith, Variables) {
  bind_variable("ax", "1+2", 0);
  // The value is evaluated as a unit: (1+2) * 2 is 6, whereas pasting the text in would give 1+2*2
  // = 5.
  EXPECT_EQ(eval_ok("ax * 2"), 6);  // the value is an expression itself
  // An unset variable counts as 0 while unbound_vars_is_error is off.
  EXPECT_EQ(eval_ok("nosuchvar_q + 1"), 1);
  bind_variable("ay", "", 0);
  EXPECT_EQ(eval_ok("ay"), 0);

  EXPECT_EQ(eval_ok("az = 5"), 5);
  EXPECT_EQ(var("az"), "5");
  // From here az carries over from line to line, so the order matters: 5, 8, 7, 14, 3 (14 / 4
  // truncated), 1, 16, 4, 7, 5, 4. Inserting or removing a step changes the results that follow.
  EXPECT_EQ(eval_ok("az += 3"), 8);
  EXPECT_EQ(eval_ok("az -= 1"), 7);
  EXPECT_EQ(eval_ok("az *= 2"), 14);
  EXPECT_EQ(eval_ok("az /= 4"), 3);
  EXPECT_EQ(eval_ok("az %= 2"), 1);
  EXPECT_EQ(eval_ok("az <<= 4"), 16);
  EXPECT_EQ(eval_ok("az >>= 2"), 4);
  EXPECT_EQ(eval_ok("az |= 3"), 7);
  EXPECT_EQ(eval_ok("az &= 5"), 5);
  EXPECT_EQ(eval_ok("az ^= 1"), 4);
  EXPECT_EQ(var("az"), "4");

  // The postfix form yields the old value and stores the new one, so the result is 4 while az
  // becomes 5.
  EXPECT_EQ(eval_ok("az++"), 4);
  EXPECT_EQ(var("az"), "5");
  EXPECT_EQ(eval_ok("az--"), 5);
  EXPECT_EQ(eval_ok("++az"), 5);
  EXPECT_EQ(eval_ok("--az"), 4);
  // The space separates a negation from a decrement: az drops from 4 to 3 and the result is -3.
  EXPECT_EQ(eval_ok("- --az"), -3);
  EXPECT_EQ(var("az"), "3");

  EXPECT_EQ(eval_ok("ab = ac = 9"), 9);  // right to left
  EXPECT_EQ(var("ab"), "9");
  EXPECT_EQ(var("ac"), "9");
  // The left side of the comma is carried out first, so the right side already sees ad as 1.
  EXPECT_EQ(eval_ok("ad = 1, ad + 1"), 2);

  // Short-circuit and untaken branches assign nothing.
  bind_variable("ae", "1", 0);
  EXPECT_EQ(eval_ok("0 && (ae = 7)"), 0);
  EXPECT_EQ(eval_ok("1 || ae++"), 1);
  EXPECT_EQ(eval_ok("1 ? 2 : (ae = 9)"), 2);
  EXPECT_EQ(var("ae"), "1");
  // If /= bound tighter than ||, this would divide by 0; as it is, 0 || 1 gives 1 and ae stays 1.
  EXPECT_EQ(eval_ok("ae /= 0 || 1"), 1);  // precedence: ae /= (0 || 1)
}

TEST(Arith, AssignmentErrorsLeaveVariablesAlone) {
  bind_variable("af", "3", 0);
  int valid = -1;
  testing::internal::CaptureStderr();
  // The right side fails before anything is stored, so af must still be 3.
  evalexp("af = 1 / 0", 0, &valid);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(var("af"), "3");
  testing::internal::CaptureStderr();
  // Here the operand is fine and the division belonging to the assignment itself fails; af must
  // again keep its value.
  evalexp("af /= 0", 0, &valid);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("division by 0"), std::string::npos);
  EXPECT_EQ(var("af"), "3");
  testing::internal::CaptureStderr();
  evalexp("++af++", 0, &valid);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(valid, 0);
  EXPECT_NE(err.find("++: assignment requires lvalue"), std::string::npos) << err;
  testing::internal::CaptureStderr();
  // Parentheses turn the variable into a plain value, which can no longer be assigned to.
  evalexp("(af) = 2", 0, &valid);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("attempted assignment to non-variable"), std::string::npos) << err;
}

TEST(Arith, DataMayNotRunCommands) {
  // The backquotes arrive through a variable's value, and they are refused even though the call
  // below passes no flag.
  bind_variable("adata", "q[`true`]", 0);
  int valid = -1;
  testing::internal::CaptureStderr();
  evalexp("adata + 1", 0, &valid);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(valid, 0);
  EXPECT_NE(err.find("bad array subscript"), std::string::npos) << err;
  testing::internal::CaptureStderr();
  // With EXP_DATA the expression's own text counts as data, so a command substitution written
  // directly in a subscript is refused as well.
  evalexp("q[$(true)]", EXP_DATA, &valid);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(valid, 0);
  EXPECT_NE(err.find("q[$(true)]: bad array subscript"), std::string::npos) << err;
  testing::internal::CaptureStderr();
  evalexp("q[<(true)] + q[>(x)]", EXP_DATA, &valid);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(valid, 0);
  // Shows that the refusal is about substitutions, not subscripts: the index 1+1 is evaluated and
  // the unset element counts as 0.
  EXPECT_EQ(eval_ok("q[1+1] + 0"), 0);  // plain subscripts are fine
}

TEST(Arith, RecursionLimits) {
  // Evaluating self yields the text self again, so without a limit this would recurse forever.
  bind_variable("self", "self", 0);
  int valid = -1;
  testing::internal::CaptureStderr();
  evalexp("self", 0, &valid);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(valid, 0);
  EXPECT_NE(err.find("expression recursion level exceeded"), std::string::npos);

  // Nests through syntax alone, with no variables involved; the limit has to cover the parser's
  // own recursion too, or deep input could exhaust the stack.
  std::string deep(10000, '(');
  deep += "1";
  deep += std::string(10000, ')');
  testing::internal::CaptureStderr();
  evalexp(deep, 0, &valid);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(valid, 0);
  EXPECT_NE(err.find("expression recursion level exceeded"), std::string::npos);

  std::string unary;
  // The blank after each sign keeps two of them from being read as a decrement.
  for (int i = 0; i < 10000; i++) unary += "- ";
  unary += "1";
  testing::internal::CaptureStderr();
  evalexp(unary, 0, &valid);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(valid, 0);

  std::string chain;
  // Since ** groups to the right, each further operator nests inside the previous one's right
  // operand.
  for (int i = 0; i < 10000; i++) chain += "2 ** ";
  chain += "1";
  testing::internal::CaptureStderr();
  evalexp(chain, 0, &valid);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(valid, 0);

  // A modest nesting still works.
  EXPECT_EQ(eval_ok("((((((((((1))))))))))"), 1);
}

TEST(Arith, UnsetVariableUnderSetU) {
  // Global, and switched off again before the checks, because the final eval_ok() needs the normal
  // setting.
  unbound_vars_is_error = 1;
  int valid = -1;
  testing::internal::CaptureStderr();
  bool jumped = false;
  try {
    // Under this flag an unset variable leaves evalexp by an exception instead of a failed
    // validity result, so the test checks the jump and not valid.
    evalexp("nosuch_unbound_v + 1", 0, &valid);
  } catch (const top_level_jump &) {
    jumped = true;
  }
  // Ends the capture after the catch, so it is closed whether or not the jump happened.
  std::string err = testing::internal::GetCapturedStderr();
  unbound_vars_is_error = 0;
  EXPECT_TRUE(jumped);
  EXPECT_NE(err.find("nosuch_unbound_v: unbound variable"), std::string::npos) << err;
  // The evaluator is usable again afterwards.
  EXPECT_EQ(eval_ok("2 * 3"), 6);
}

}  // namespace
