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

bool indexed = false;

// Each row's name, and where the rows whose name begins with
// byte c start (rows of byte c are first_row[c] .. first_row[c + 1] - 1).
std::array<std::string_view, table_rows> row_names;
std::array<int, 257> first_row;

void index_rows() {
  int row = 0;
  for (int c = 0; c < 256; c++) {
    first_row[static_cast<std::size_t>(c)] = row;
    while (row < num_shell_builtins &&
           static_cast<unsigned char>(shell_builtins[row].name[0]) == c)
      row++;
  }
  first_row[256] = row;
  for (int i = 0; i < num_shell_builtins; i++)
    row_names[static_cast<std::size_t>(i)] = shell_builtins[i].name;
}

}  // namespace

shell_builtin *shell_builtins = static_shell_builtins.data();
int num_shell_builtins = table_rows;
shell_builtin *current_builtin = nullptr;

void initialize_shell_builtins() {
  if (indexed) return;
  index_rows();
  indexed = true;
}

shell_builtin *builtin_address_internal(std::string_view name, int disabled_ok) {
  // Lookups before start-up indexed the table still work.
  if (!indexed) initialize_shell_builtins();
  if (name.empty()) return nullptr;
  std::size_t c = static_cast<unsigned char>(name[0]);
  for (int i = first_row[c]; i < first_row[c + 1]; i++) {
    if (row_names[static_cast<std::size_t>(i)] != name) continue;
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
