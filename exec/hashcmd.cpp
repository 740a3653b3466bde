// The command hash: remembers where each command name was found.
#include "exec/hashcmd.h"

#include <sys/stat.h>

#include "core/flags.h"
#include "core/general.h"
#include "exec/findcmd.h"

std::unique_ptr<hash_table<phash_data>> hashed_filenames;

void phash_insert(const std::string &name, const std::string &full_path, int found_via_dot,
                  int count) {
  if (!hashing_enabled) return;
  if (!hashed_filenames) hashed_filenames = hash_create<phash_data>(FILENAME_HASH_BUCKETS);
  auto *item = hashed_filenames->insert(name, 0);
  item->data.path = full_path;
  item->data.flags = 0;
  if (found_via_dot) item->data.flags |= PHASH_FOUNDDOT;
  if (full_path.empty() || full_path[0] != '/') item->data.flags |= PHASH_RELPATH;
  item->times_found = count;
}

std::optional<std::string> phash_search(const std::string &name, bool count_hit) {
  if (!hashing_enabled || !hashed_filenames) return std::nullopt;
  auto *item = count_hit ? hashed_filenames->search(name, 0) : hashed_filenames->find(name);
  if (!item) return std::nullopt;
  const phash_data &d = item->data;
  if ((d.flags & (PHASH_RELPATH | PHASH_FOUNDDOT)) == 0) return d.path;

  // Found relative to the working directory: test it again, since the
  // directory may have changed since.
  std::string path = (d.flags & PHASH_RELPATH) ? d.path : name;
  std::string dotted = path.compare(0, 2, "./") == 0 ? path : "./" + path;
  if (executable_file(dotted)) return dotted;

  // A stale "./name" of a directory that is still the current one misses.
  if (!d.path.empty() && d.path[0] == '.') {
    auto slash = d.path.rfind('/');
    if (slash != std::string::npos) {
      std::string dir = d.path.substr(0, slash == 0 ? 1 : slash);
      if (same_file(".", dir.c_str(), nullptr, nullptr)) return std::nullopt;
    }
  }
  return d.path;
}

int phash_remove(const std::string &name) {
  if (!hashing_enabled || !hashed_filenames) return 0;
  return hashed_filenames->remove(name) ? 0 : 1;
}

void phash_flush() {
  if (hashed_filenames) hashed_filenames->flush();
}
