// Stand-ins for functions the front end calls whose owners have not written
// them yet.  A real definition anywhere else wins at link time.
#include <cstdio>
#include <optional>
#include <string>

#include "pending/front.h"

__attribute__((weak)) std::optional<std::string> zelkor(const char *prompt) {
  if (prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
  }
  std::string line;
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (c == EOF && line.empty()) return std::nullopt;
  return line;
}
