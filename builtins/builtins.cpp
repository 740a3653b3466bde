// The builtin table and its lookup.
#include "builtins/builtins.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

// One help array per row: the long text and the terminating null.
#define BUILTIN(id, name, handler, flags, usage, doc) \
  constexpr const char *const doc_##id[] = {doc, nullptr};
#include "builtins/builtins.def"
#undef BUILTIN

constexpr int table_rows = 0
#define BUILTIN(id, name, handler, flags, usage, doc) +1
#include "builtins/builtins.def"
#undef BUILTIN
    ;
static_assert(table_rows == 76, "the builtin table has 76 rows");

// First bytes first, then the whole names byte by byte: plain byte order.
constexpr int compare_names(const char *a, std::string_view b) {
  unsigned char ca = static_cast<unsigned char>(a[0]);
  unsigned char cb = b.empty() ? 0 : static_cast<unsigned char>(b[0]);
  if (ca != cb) return ca < cb ? -1 : 1;
  int r = std::string_view(a).compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The rows in name order, sorted when the program is compiled, then the
// empty end row.  Only the flags change at run time (enable), so the array
// itself is not const.
constexpr std::array<shell_builtin, table_rows + 1> sorted_rows() {
  std::array<shell_builtin, table_rows + 1> rows = {{
#define BUILTIN(id, name, handler, flags, usage, doc) {name, handler, flags, doc_##id, usage},
#include "builtins/builtins.def"
#undef BUILTIN
      {nullptr, nullptr, 0, nullptr, nullptr},
  }};
  std::sort(rows.begin(), rows.begin() + table_rows,
            [](const shell_builtin &x, const shell_builtin &y) {
              return compare_names(x.name, y.name) < 0;
            });
  return rows;
}
constinit std::array<shell_builtin, table_rows + 1> static_shell_builtins = sorted_rows();

// Where the rows whose name begins with byte c start (rows of byte c are
// first_row[c] .. first_row[c + 1] - 1), and each row's name length: both
// worked out when the program is compiled, from the same sorted rows.
constexpr std::array<int, 257> first_row = [] {
  constexpr std::array<shell_builtin, table_rows + 1> rows = sorted_rows();
  std::array<int, 257> t{};
  int row = 0;
  for (int c = 0; c < 256; c++) {
    t[static_cast<std::size_t>(c)] = row;
    while (row < table_rows && static_cast<unsigned char>(rows[static_cast<std::size_t>(row)].name[0]) == c) row++;
  }
  t[256] = row;
  return t;
}();
static_assert(first_row[256] == table_rows, "every row has a first byte");

constexpr std::array<unsigned char, table_rows> name_length = [] {
  constexpr std::array<shell_builtin, table_rows + 1> rows = sorted_rows();
  std::array<unsigned char, table_rows> t{};
  for (int i = 0; i < table_rows; i++) {
    t[static_cast<std::size_t>(i)] =
        static_cast<unsigned char>(std::string_view(rows[static_cast<std::size_t>(i)].name).size());
  }
  return t;
}();
static_assert([] {
  constexpr std::array<shell_builtin, table_rows + 1> rows = sorted_rows();
  for (int i = 0; i < table_rows; i++)
    if (std::string_view(rows[static_cast<std::size_t>(i)].name).size() > 255) return false;
  return true;
}(), "builtin names fit their length byte");

}  // namespace

shell_builtin *shell_builtins = static_shell_builtins.data();
int num_shell_builtins = table_rows;
shell_builtin *current_builtin = nullptr;

// The table is sorted and indexed when the program is compiled; nothing is
// left to do at start-up.
void initialize_shell_builtins() {}

shell_builtin *builtin_address_internal(std::string_view name, int disabled_ok) {
  if (name.empty()) return nullptr;
  std::size_t c = static_cast<unsigned char>(name[0]);
  for (int i = first_row[c]; i < first_row[c + 1]; i++) {
    if (name_length[static_cast<std::size_t>(i)] != name.size() ||
        std::memcmp(shell_builtins[i].name, name.data(), name.size()) != 0)
      continue;
    shell_builtin *row = &shell_builtins[i];
    if (row->function && !(row->flags & BUILTIN_DELETED) &&
        ((row->flags & BUILTIN_ENABLED) || disabled_ok))
      return row;
    return nullptr;
  }
  return nullptr;
}

sh_builtin_func_t *find_shell_builtin(std::string_view name) {
  current_builtin = builtin_address_internal(name, 0);
  return current_builtin ? current_builtin->function : nullptr;
}

sh_builtin_func_t *builtin_address(std::string_view name) {
  current_builtin = builtin_address_internal(name, 1);
  return current_builtin ? current_builtin->function : nullptr;
}

sh_builtin_func_t *find_special_builtin(std::string_view name) {
  current_builtin = builtin_address_internal(name, 0);
  return (current_builtin && (current_builtin->flags & SPECIAL_BUILTIN))
             ? current_builtin->function
             : nullptr;
}
