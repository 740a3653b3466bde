// Brace expansion of any text.  Sequences are kept small (no number of more
// than four digits), since a huge sequence is a legitimate request for a huge
// result.
#include <cctype>
#include <cstdint>
#include <string>

#include "expand/braces.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static bool ready = fuzz_init();
  (void)ready;
  if (size > 256) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  int run = 0, braces = 0;
  for (char c : text) {
    run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
    if (run > 4) return 0;
    if (c == '{') braces++;
  }
  if (braces > 12) return 0;  // nested lists multiply
  // A $( ) inside the text is parsed again to find its end; a syntax error
  // there abandons the command as it would in the shell.
  try {
    brace_expand(text);
  } catch (const top_level_jump &) {
    reset_parser();
  }
  return 0;
}
