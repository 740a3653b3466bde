// The printf format engine: NUL-separated format and arguments.
#include <cctype>
#include <cstdint>
#include <string>

#include "builtins/builtins.h"
#include "core/make_cmd.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static bool ready = fuzz_init();
  (void)ready;
  if (size > 512) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  // A huge field width is a legitimate request for a huge output: keep
  // numbers to four digits.
  int run = 0;
  for (char c : text) {
    run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
    if (run > 4) return 0;
  }
  word_list *args = nullptr, **tail = &args;
  std::size_t start = 0;
  for (;;) {
    std::size_t nul = text.find('\0', start);
    std::string piece = text.substr(start, nul == std::string::npos ? std::string::npos : nul - start);
    *tail = make_word_list(make_word(piece), nullptr);
    tail = &(*tail)->next;
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  // A first word that is an option (-v NAME) stays: printf -v is part of the engine.
  try {
    printf_builtin(args);
  } catch (const top_level_jump &) {
  }
  dispose_words(args);
  std::fflush(stdout);
  return 0;
}
