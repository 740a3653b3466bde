// Parse, print, parse the printed text and print again: the two printed
// texts must be equal.
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static bool ready = fuzz_init();
  (void)ready;
  std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find('\0') != std::string::npos) return 0;
  std::string first, second;
  if (!fuzz_print_all(text, first)) return 0;
  if (!fuzz_print_all(first, second) || first != second) {
    std::fprintf(fuzz_report, "printed text does not read back:\n%s\n---\n%s\n", first.c_str(), second.c_str());
    std::fflush(fuzz_report);
    std::abort();
  }
  return 0;
}
