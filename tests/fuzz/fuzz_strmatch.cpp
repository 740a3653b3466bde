// Pattern and text for the matcher: the first byte chooses the flags, a NUL
// separates the pattern from the text.
#include <cstdint>
#include <string>
#include <string_view>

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
  // Extended patterns backtrack: each group or star inside them can try
  // every split of the text, so the work grows like the text's length to
  // the power of their number.  Such a match is slow by design (and can be
  // interrupted in the shell); keep the product small.
  if (flags & FNM_EXTMATCH) {
    double work = 1;
    for (std::size_t i = 0; i < pattern.size(); i++)
      if (pattern[i] == '*' || (i + 1 < pattern.size() && pattern[i + 1] == '(' &&
                                std::string_view("?+@!").find(pattern[i]) != std::string_view::npos))
        work *= static_cast<double>(text.size() + 1);
    if (work > 1e6) return 0;
  }
  strmatch(pattern, text, flags);
  return 0;
}
