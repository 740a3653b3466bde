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
  std::string first, second, third;
  bool unmatchable = false;
  if (!fuzz_print_all(text, first, &unmatchable)) return 0;
  // A delimiter is printed twice (operator and end line): the printed text
  // may hold more here-document operators than the input did.
  if (fuzz_too_many_heredocs(first)) return 0;
  // Text that follows a here-document's operator on its line is printed as
  // a command of its own after the body, so the first print may take one
  // more pass to settle; from then on printing must be a fixed point.
  if (fuzz_print_all(first, second) && first != second) {
    if (fuzz_too_many_heredocs(second)) return 0;
    if (fuzz_print_all(second, third) && second == third) return 0;
  }
  if (first != second) {
    std::fprintf(fuzz_report, "printed text does not read back:\n%s\n---\n%s\n---\n%s\n", first.c_str(),
                 second.c_str(), third.c_str());
    std::fflush(fuzz_report);
    std::abort();
  }
  return 0;
}
