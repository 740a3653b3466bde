// Shell arithmetic: the text of $(( )), (( )), arithmetic for, let, array
// subscripts, integer assignments and the arithmetic operands of test and
// [[ ]].  Signed 64-bit values with wrap-around.
#pragma once

#include <cstdint>
#include <string_view>

enum evalexp_flags : int {
  EXP_EXPANDED = 0x1,  // the text was already expanded (assoc_expand_once)
  EXP_DATA = 0x100     // the text is data (an expanded operand, a variable's
                       // value): subscripts in it may not hold command or
                       // process substitutions ("bad array subscript")
};

// Evaluates expr.  *validp (when given) receives 1, or 0 after an error, whose
// message has been printed; the result is then 0.  An unbound variable under
// set -u abandons the command (jump) instead of returning.  Subscripts in a
// variable's value met during the evaluation are always treated as data.
std::int64_t evalexp(std::string_view expr, int flags, int *validp);

// A text evaluated again is compiled into code that is kept (keyed by the
// text) and run from then on; other texts, and those the compiler does not
// take, are parsed as they are evaluated.  Both give the same results,
// effects and messages.
// Turning compiling off (for tests comparing the two) makes every
// evaluation take the second way.
void set_arith_compiling(bool on);

// The maximum nesting of evaluations (a variable's value, parentheses and
// operator chains); one more is "expression recursion level exceeded".
constexpr int MAX_EXPR_RECURSION_LEVEL = 1024;
