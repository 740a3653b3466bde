// Brace expansion of any text.  Sequences are kept small (no number of more
// than four digits), since a huge sequence is a legitimate request for a huge
// result.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

#include "expand/braces.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static bool ready = fuzz_init();
  (void)ready;
  if (size > 256) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  int run = 0, longest = 0, braces = 0, sequences = 0;
  for (std::size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
    longest = std::max(longest, run);
    if (c == '{') braces++;
    if (c == '.' && i + 1 < text.size() && text[i + 1] == '.') sequences++;
  }
  if (longest > 4 || braces > 12) return 0;  // nested lists multiply
  // Sequences multiply too: keep the product of their possible lengths
  // (at most twice ten to the longest number's digits each) small.
  double product = 1;
  for (int k = 0; k < sequences; k++) product *= 2 * std::pow(10.0, longest);
  if (product > 1e6) return 0;
  // A $( ) inside the text is parsed again to find its end; a syntax error
  // there abandons the command as it would in the shell.
  try {
    brace_expand(text);
  } catch (const top_level_jump &) {
    reset_parser();
  }
  return 0;
}
