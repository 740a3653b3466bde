// Arithmetic evaluation of any text.  Assignments happen; substitutions in
// subscripts are refused (the text is data), so nothing runs.
#include <cstdint>
#include <string>

#include "expand/arith.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static bool ready = fuzz_init();
  (void)ready;
  std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find_first_of("$`") != std::string::npos) return 0;
  int valid = 0;
  try {
    evalexp(text, EXP_DATA, &valid);
  } catch (const top_level_jump &) {
  }
  return 0;
}
