// Any bytes as a script, parsed only.
#include <cstdint>

#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static bool ready = fuzz_init();
  (void)ready;
  std::string out;
  fuzz_print_all(std::string(reinterpret_cast<const char *>(data), size), out);
  return 0;
}
