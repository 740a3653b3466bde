// Compiled arithmetic against direct evaluation: every text is evaluated
// from the same variables four times (first sight, compiled, from the cache,
// and with compiling off) and must give the same value, validity, messages,
// variables afterwards and jumps.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/jump.h"
#include "expand/arith.h"
#include "expand/variables.h"

namespace {

// Records what one evaluation did, so that compiled and direct evaluation can be compared field by
// field. run() resets the shared shell variables, evaluates a text and fills an outcome;
// expect_same() does that four times and takes the direct run as the reference, so no expected
// results are written down. The tests feed it a fixed table, texts with NUL bytes, unset variables
// under an error flag, long chains of variables and random texts. The variables and the compiling
// switch are global state, so the runs depend on run() setting both before it evaluates.
struct outcome {
  std::int64_t value = 0;
  int valid = -1;
  bool jumped = false;
  std::string err;
  std::vector<std::string> vars;
};

// The variables that are put back before a run and compared after it. A text that assigns to a
// name outside this list would carry its effect into the next run, and the comparison would not
// see it.
const char *const names[] = {"a", "b", "c", "d", "e", "f", "g", "n", "neg", "big",
                             "self", "w", "z", "sp", "x1", "q", "ro"};

// Gives the runs the same starting values whatever the previous text assigned. z is unbound here
// and not bound again, so it stands for an unset variable.
void reset_variables() {
  // ro is left out because SameAsDirectEvaluation makes it read-only; its state must survive from
  // run to run.
  for (const char *n : names)
    if (std::string(n) != "ro") unbind_variable(n);
  bind_variable("a", "5", 0);
  bind_variable("b", "0", 0);
  // Several values are expressions themselves: c yields 6 while a is 5, and a text that reads e or
  // f also changes b or a. The order in which a text reads its variables therefore shows up in the
  // result and in the snapshot.
  bind_variable("c", "a+1", 0);
  bind_variable("d", "", 0);
  bind_variable("e", "b++", 0);
  bind_variable("f", "a=7", 0);
  bind_variable("g", "  3 ", 0);
  bind_variable("n", "010", 0);
  bind_variable("neg", "-3", 0);
  // The largest 64-bit signed value, so that adding 1 wraps to the smallest.
  bind_variable("big", "9223372036854775807", 0);
  // Names itself, so evaluating it nests until the recursion limit stops it; x1 below does the
  // same with an addition at each level.
  bind_variable("self", "self", 0);
  // Divides by zero as long as b is 0, which places the error inside a variable's value instead of
  // in the text.
  bind_variable("w", "1/b", 0);
  bind_variable("sp", "1 +", 0);
  bind_variable("x1", "1+x1", 0);
  bind_variable("q", "a[1]+1", 0);
}

// Lists the values in the order of names, so two snapshots compare element by element. An unset
// variable gets a marker that keeps it distinct from one set to the empty string.
std::vector<std::string> snapshot() {
  std::vector<std::string> v;
  for (const char *n : names) {
    const std::string *s = get_string_value(n);
    v.push_back(s ? *s : std::string("<unset>"));
  }
  return v;
}

outcome run(const std::string &text, bool compiled) {
  reset_variables();
  set_arith_compiling(compiled);
  outcome o;
  testing::internal::CaptureStderr();
  try {
    // If this throws, the assignment does not happen and value keeps its initial 0, so outcomes
    // that jumped still compare equal in that field.
    o.value = evalexp(text, 0, &o.valid);
  } catch (const top_level_jump &) {
    o.jumped = true;
  }
  // Reached with or without a jump, which matters because gtest allows one stderr capture at a
  // time: leaving it open would break the next run.
  o.err = testing::internal::GetCapturedStderr();
  // Compiling is switched back on so that a direct run does not change the mode for code that
  // evaluates afterwards.
  set_arith_compiling(true);
  o.vars = snapshot();
  return o;
}

// The three runs with compiling on come first and in a row, so that they meet the text in its
// successive states. The checks are EXPECT, not ASSERT, so one failing field does not hide the
// others.
void expect_same(const std::string &text) {
  outcome first = run(text, true);
  outcome compiled = run(text, true);
  outcome cached = run(text, true);
  outcome direct = run(text, false);
  for (const outcome *o : {&first, &compiled, &cached}) {
    EXPECT_EQ(o->value, direct.value) << text;
    EXPECT_EQ(o->valid, direct.valid) << text;
    EXPECT_EQ(o->jumped, direct.jumped) << text;
    EXPECT_EQ(o->err, direct.err) << text;
    EXPECT_EQ(o->vars, direct.vars) << text;
  }
}

// A new entry needs no expected value, but its variables should come from names so that they are
// reset and compared.
const char *const texts[] = {
    // values and operators
    "", "  ", "0", "7", "123456789012345678", "1234567890123456789012", " 42 ", "a", " a ",
    "a+1", "a + b * 3", "(a + b) * 3", "a - 1 - 1", "a / 2", "-a / 2", "a % 3", "a ** 2",
    "2 ** 3 ** 2", "-2 ** 2", "a << 2", "a >> 1", "neg >> 1", "1 << 64", "a & 3", "a | 8",
    "a ^ 3", "~a", "!a", "!!b", "-a", "+a", "- -a", "-(-a)", "a--1", "a - -1",
    "a < b", "a > b", "a <= 5", "a >= 6", "a == 5", "a != 5", "a < b == 0",
    "b && a", "a && b", "a || b", "b || b", "a || b && 0", "a | b ^ 3 & 4",
    "a ? b : 7", "b ? a : 7", "a ? b ? 1 : 2 : 3", "b ? 1 : a ? 2 : 3", "a ? 2, 4 : 3",
    "a, b, c", "(a, b) + 1", "(a)", "((a)) + ((b))", "\ta\n+\n1", "a\n",
    "big + 1", "-big - 2", "big * big", "(-big - 1) / -1", "(-big - 1) % -1",
    "0x1f + a", "010 + a", "64#_ + a", "2#101 * a", "36#z", "0x", "10#09",
    // variables holding expressions
    "c * 2", "c", "d + 1", "d", "g * 2", "n + 1", "neg * neg", "e + e", "e, b", "f + a",
    "self", "self + 1", "x1", "(x1)", "w + 1", "b || w", "a || w", "a && w", "sp", "sp * 2",
    "q", "q + a", "z + 1", "z", "-z",
    // assignments and their order
    "z = 3", "a = 9", "a = b = 4", "(a = 3) + a", "a + (a = 3)", "a = 1, a + 1",
    "a += 2, a", "a -= b", "a *= 3", "a /= 2", "a %= 3", "a <<= 2", "a >>= 1", "a &= 6",
    "a |= 8", "a ^= 3", "a += a++", "a = a++ + ++a", "a++ + a++", "a++ + a", "++a + a",
    "a-- - --a", "a ? b++ : b--", "b ? b++ : b--", "z++", "++z", "--z", "z--", "- --a",
    "a=-1", "a==-1", "a =+ 1", "z += 2", "c++", "++c", "c += 1", "e++", "f = f + 1",
    "self = 3", "self++",
    // short-circuit and untaken branches
    "0 && a++", "1 || a++", "b && (a = 9)", "a || (b = 1)", "a && (b = 1)", "b ? (a = 1) : (a = 2)",
    "a ? (a = 1) : (a = 2)", "b && a / b", "a || a / b", "b ? a / b : 1", "a ? 1 : a / b",
    "b && (a /= b)", "b && 2 ** -1", "a || 2 ** neg", "b ? 2 ** -1 : 3", "0 && w", "0 && e",
    "b && e", "b && (z = 1)", "0 && self", "1 ? 2 : self",
    // errors the values cause
    "a / b", "a % b", "a /= b", "a %= b", "5 / (a - 5)", "a ** neg", "2 ** -1", "2 ** -1 + 3",
    "a / b + 1", "a / (b)", "a /   b", "a/\tb", "a %= b + 0", "1 + (a /= b), 1",
    "ro", "ro + 1", "ro = 1", "ro++", "++ro", "ro += 1", "a + (ro = 2)", "b || ro++",
    "a && ro++", "(a = 2, ro = 3, b = 4)",
    // errors found while parsing (after any effects so far)
    "a +", "a b", "(a", "a )", "a = ", "5 = a", "(a) = 1", "a++ = 1", "++a++", "++5", "--a--",
    "a ? b", "a ?", "a ? : b", "a ? b :", "a $ b", "a @", "08 + a", "a + 08", "a++ + 08",
    "1#1", "a + 65#1", "0x10#1", "2#1#1", "37#Z", "10#", "++", "a +++ b", "a--- b", "+=",
    "a + = 1", "1 + a = 2", "a ? b : c = 4", "a, = 3", "a++ b", "a = 1 b", "z = 1 2",
    "a[1]", "a[b] + 1", "a[1] = 2", "z[a++]", "a + b[", "a++, a[", "(((((((((((a)))))))))))",
    "a = (b = 2", "a++ * (b++ +", "= 1", ", a", "a,", "a,,b", "()", "(,)", "a ? (b) : )",
    "a * * b", "a ** ** b", "! = a", "a != = b", "a && || b", "a <<= = 1",
    "a ? b = 1 : 2", "b ? 1 : b = 3", "a ? b : (b = 3)", "(a ? b : c) = 1", "a = 1 ? 2 : 3",
    "a += b += 2", "a = (b += 2) * b", "-a++", "!a--", "~++a", "a+++b", "a---b", "a+ ++b",
    "a- --b", "++ a", "-- a", "+ +a", "a ** 2 ** 2", "(a ** b) ** 2", "a, b = 2, a++",
};

TEST(ArithCompiled, SameAsDirectEvaluation) {
  // Must precede the loop: the entries that assign to ro are there to take the read-only error
  // path.
  set_var_read_only("ro");
  for (const char *t : texts) expect_same(t);
}

// A NUL byte in the text reads as its end.
TEST(ArithCompiled, NulByte) {
  // The length is passed explicitly because construction from a plain char pointer would stop at
  // the first NUL. The 11 covers the ten written characters and the literal's own terminator, so
  // this string holds two NULs; 5 and 7 below are counted the same way.
  expect_same(std::string("a + 1\0 + 2", 11));
  expect_same(std::string("a\0++", 5));
  expect_same(std::string("a \0= 3", 7));
}

TEST(ArithCompiled, SameUnderSetU) {
  // A global flag, so it has to be cleared at the end or later tests would see errors for unset
  // variables. The texts mix reads of z that are reached with ones in untaken branches, such as 0
  // && z.
  unbound_vars_is_error = 1;
  for (const char *t : {"z + 1", "0 && z", "a + z", "z = 1", "z++", "1 ? 2 : z", "b ? z : 1",
                        "a = z", "(z)", "a++ + z", "z += 1", "a + 1"})
    expect_same(t);
  unbound_vars_is_error = 0;
}

// Chains of variables whose values name the next one: the nesting of the
// levels and of each level's syntax adds up to the limit, which must be hit
// at the same place (same level, same text, same token) either way.
TEST(ArithCompiled, SameAtTheNestingLimits) {
  // The shapes differ in how much syntax one level adds around the next name: with the last one,
  // ch0 holds (((ch1)))*1. They also serve as snprintf formats, so an entry must contain exactly
  // one %s and no other percent sign.
  const char *shapes[] = {"%s", "1+%s", "(1+%s)", "-(-(%s))", "0?1:(%s)", "(((%s)))*1"};
  for (const char *shape : shapes) {
    for (int len : {100, 300, 340, 345, 500, 1100}) {
      for (int i = 0; i < len; i++) {
        char buf[64];
        std::string next = "ch" + std::to_string(i + 1);
        std::snprintf(buf, sizeof buf, shape, next.c_str());
        bind_variable("ch" + std::to_string(i), buf, 0);
      }
      // Ends the chain with a number. With length 100 and the shape 1+%s, ch0 stands for 101.
      bind_variable("ch" + std::to_string(len), "1", 0);
      // The three texts enter the chain at different syntax depths, which shifts the point where a
      // limit is met. The ch names are not in names, so they keep their values through the four
      // runs.
      expect_same("ch0");
      expect_same("(((ch0)))");
      expect_same("1 + (2 * (3 - ch0))");
      for (int i = 0; i <= len; i++) unbind_variable("ch" + std::to_string(i));
    }
  }
}

// Many different texts: the cache replaces entries, results stay right.
TEST(ArithCompiled, ManyTexts) {
  for (int i = 0; i < 600; i++) {
    // With a at 5 and b at 0, the text for i = 3 gives 15 and leaves b at 1; the reset in run()
    // keeps that the same for all four evaluations.
    std::string t = "a * " + std::to_string(i) + " + b++";
    expect_same(t);
  }
  // A text whose value evaluates other texts that may take its slot.
  for (int i = 0; i < 300; i++) bind_variable("r" + std::to_string(i), "r" + std::to_string(i + 1) + " + 1", 0);
  // Each name above adds 1 to the next, so arithmetically r0 stands for 307 and r0 * 2 for 614,
  // although the test asks just for agreement with direct evaluation.
  bind_variable("r300", "7", 0);
  expect_same("r0 * 2");
  expect_same("r0 + r150");
  for (int i = 0; i <= 300; i++) unbind_variable("r" + std::to_string(i));
}

// Random texts: token soup (mostly errors, found at every point of the
// parse) and well-formed expressions (mostly compiled), same either way.
const char *const soup[] = {"a", "b", "c", "e", "z", "neg", "big", "self", "w", "d", "0", "1", "2",
                            "5", "08", "0x1f", "2#11", "64#_", "+", "-", "*", "/", "%", "**", "<<",
                            ">>", "<", ">", "<=", ">=", "==", "!=", "&", "|", "^", "&&", "||", "!",
                            "~", "?", ":", ",", "(", ")", "=", "+=", "-=", "*=", "/=", "%=", "<<=",
                            ">>=", "&=", "|=", "^=", "++", "--", " ", "\t", "\n", "@", "$"};

// Builds an expression by recursion, choosing among eleven forms. The result need not be valid: an
// unparenthesised assignment may land to the right of an operator, and that is fine because both
// ways must then fail alike.
std::string random_expression(std::mt19937 &rng, int depth) {
  static const char *const names2[] = {"a", "b", "c", "e", "z", "neg", "d", "w"};
  static const char *const nums[] = {"0", "1", "2", "3", "7", "010", "0x10", "16#ff", "9223372036854775807"};
  static const char *const bin[] = {"+", "-", "*", "/", "%", "**", "<<", ">>", "<", ">", "<=", ">=",
                                    "==", "!=", "&", "|", "^", "&&", "||", ","};
  static const char *const asg[] = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^="};
  // Takes the array by reference so that sizeof sees the whole array; passed as a pointer, the
  // element count would be wrong.
  auto pick = [&](auto &arr) { return std::string(arr[rng() % (sizeof arr / sizeof arr[0])]); };
  // Drawn once per call, so the gaps of one level are all spaced or all closed. Closed gaps can
  // join signs: - before -a becomes --a.
  std::string sp = rng() % 2 ? " " : "";
  // Beyond depth 4 the choice is limited to a name or a number, which guarantees that the
  // recursion ends.
  int k = depth > 4 ? static_cast<int>(rng() % 2) : static_cast<int>(rng() % 11);
  switch (k) {
    case 0: return pick(names2);
    case 1: return pick(nums);
    case 2: return "(" + random_expression(rng, depth + 1) + sp + pick(bin) + sp + random_expression(rng, depth + 1) + ")";
    case 3: return random_expression(rng, depth + 1) + sp + pick(bin) + sp + random_expression(rng, depth + 1);
    case 4: return std::string(1, "-+!~"[rng() % 4]) + sp + random_expression(rng, depth + 1);
    case 5: return pick(names2) + sp + pick(asg) + sp + random_expression(rng, depth + 1);
    case 6: return pick(names2) + (rng() % 2 ? "++" : "--");
    case 7: return std::string(rng() % 2 ? "++" : "--") + pick(names2);
    case 8: return random_expression(rng, depth + 1) + sp + "?" + sp + random_expression(rng, depth + 1) + sp +
                   ":" + sp + random_expression(rng, depth + 1);
    case 9: return "(" + random_expression(rng, depth + 1) + ")";
    default: return random_expression(rng, depth + 1) + "," + sp + random_expression(rng, depth + 1);
  }
}

TEST(ArithCompiled, RandomTexts) {
  // The fixed seed, with plain remainders instead of library distributions, makes the token soup
  // the same on each run.
  std::mt19937 rng(12345);
  for (int i = 0; i < 1500; i++) {
    std::string t;
    int n = 1 + static_cast<int>(rng() % 10);
    for (int j = 0; j < n; j++) {
      const char *tok = soup[rng() % (sizeof soup / sizeof soup[0])];
      t += tok;
      if (std::isalpha(static_cast<unsigned char>(tok[0]))) t += ' ';  // names stay the known ones
    }
    expect_same(t);
  }
  // Continues with the same generator, so changing the number of draws in the loop above also
  // changes these expressions.
  for (int i = 0; i < 1500; i++) expect_same(random_expression(rng, 0));
}

}  // namespace
