// Pattern and text for the matcher: the first byte chooses the flags, a NUL
// separates the pattern from the text.
#include <cstdint>
#include <string>

#include "expand/glob/strmatch.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static bool ready = fuzz_init();
  (void)ready;
  if (size < 1) return 0;
  int flags = data[0] & (FNM_PATHNAME | FNM_NOESCAPE | FNM_PERIOD | FNM_LEADING_DIR | FNM_CASEFOLD |
                         FNM_EXTMATCH | FNM_DOTDOT);
  std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
  std::size_t nul = rest.find('\0');
  std::string pattern = rest.substr(0, nul);
  std::string text = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
  strmatch(pattern, text, flags);
  return 0;
}
