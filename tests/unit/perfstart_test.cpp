// Start-up shortcuts that must agree with the slow path they skip.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "core/lexer.h"
#include "core/locale.h"

// locale_setblanks takes the table made at load as the C locale's: a full
// pass under C must give the same bits.
TEST(Startup, LoadTimeSyntaxTableIsTheCLocales) {
  // Nothing in this program has made a locale pass yet.
  std::vector<int> load(sh_syntaxtab, sh_syntaxtab + 256);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  locale_setblanks();  // another name: a full pass
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  locale_setblanks();  // back to C: a full pass again
  for (int c = 0; c < 256; c++) EXPECT_EQ(sh_syntaxtab[c], load[static_cast<std::size_t>(c)]) << c;
  locale_setblanks();  // the same name: skipped, nothing changes
  for (int c = 0; c < 256; c++) EXPECT_EQ(sh_syntaxtab[c], load[static_cast<std::size_t>(c)]) << c;
}

// The builtin index is made when the program is compiled; lookups must agree
// with a plain search of the rows, for every name and for near misses.
namespace {
shell_builtin *plain_lookup(std::string_view name, int disabled_ok) {
  for (int i = 0; i < num_shell_builtins; i++) {
    shell_builtin *row = &shell_builtins[i];
    if (name != row->name) continue;
    if (row->function && !(row->flags & BUILTIN_DELETED) && ((row->flags & BUILTIN_ENABLED) || disabled_ok))
      return row;
    return nullptr;
  }
  return nullptr;
}
}  // namespace

TEST(Startup, BuiltinIndexAgreesWithAPlainSearch) {
  initialize_shell_builtins();
  std::vector<std::string> names = {"", "x", "cdx", "c", "[[", "]", "zzz", std::string("cd\0", 3)};
  for (int i = 0; i < num_shell_builtins; i++) {
    std::string name = shell_builtins[i].name;
    names.push_back(name);
    names.push_back(name + "x");
    names.push_back(name.substr(0, name.size() - 1));
    names.push_back(name + std::string(1, '\0'));
  }
  for (const std::string &n : names)
    for (int ok : {0, 1}) EXPECT_EQ(builtin_address_internal(n, ok), plain_lookup(n, ok)) << n;
  int found = 0;
  for (int i = 0; i < num_shell_builtins; i++)
    if (builtin_address_internal(shell_builtins[i].name, 1) == &shell_builtins[i]) found++;
  EXPECT_GT(found, 50);
}
