// Conditional expressions: the test and [ builtins' evaluation, the file,
// string and integer tests they share with [[ ]], and the evaluation of a
// [[ ]] condition tree.
#pragma once

#include <string>
#include <string_view>

#include "core/support/strvec.h"

struct cond_node;
struct word_list;

// Flags of binary_test.
enum test_flags : int {
  TEST_PATMATCH = 0x1,  // =, == and != match patterns
  TEST_ARITHEXP = 0x2,  // integer operands are arithmetic expressions
  TEST_LOCALE = 0x4,    // < and > compare in the locale's order
  TEST_ARRAYEXP = 0x8   // -v operand is an array reference
};

// The test and [ builtins: argv[0] is the command name ("[" requires a final
// "]").  0 true, 1 false, 2 syntax error (message printed).
int test_command(const strvec &argv);
// test_command over name and the words of list, without copying them.
int test_word_list(const std::string &name, const word_list *list);

// The shared tests: 1 true, 0 false.  binary_test without TEST_ARITHEXP
// reports a non-number integer operand ("%s: integer expression expected"):
// inside test_command that makes the whole test a syntax error (status 2);
// elsewhere the comparison is just false.  With TEST_ARITHEXP an invalid
// expression (message printed by the evaluator) makes it false.
int unary_test(const std::string &op, const std::string &arg, int flags);
int binary_test(const std::string &op, const std::string &left, const std::string &right,
                int flags);

// 1 when word is a unary operator (-a ... -z, -G -L -N -O -R -S).
int test_unop(std::string_view word);
// 1 when word is a binary operator of test (=~ is not one).
int test_binop(std::string_view word);

// Evaluates a [[ ]] condition: 0 true, 1 false, or the regular-expression
// matcher's status for =~ (2 for an invalid expression).
int execute_cond_node(cond_node *cond);
