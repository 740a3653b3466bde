// The command hash: where each command name was last found.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/hashlib.h"

enum phash_flags : int {
  PHASH_RELPATH = 0x1,  // the path does not begin with "/"
  PHASH_FOUNDDOT = 0x2  // found through a "." or empty PATH element
};

struct phash_data {
  std::string path;
  int flags = 0;
};

constexpr int FILENAME_HASH_BUCKETS = 256;

// The table (null until the first insertion).  Key: the name as typed; the
// entry's times_found holds the hit count.
extern std::unique_ptr<hash_table<phash_data>> hashed_filenames;

// Records a location; nothing when hashing is off (set +h).
void phash_insert(const std::string &name, const std::string &full_path, int found_via_dot,
                  int count);
// The path name was hashed under, re-checked for entries found relative to
// ".", or nullopt.  Counts a hit in the entry unless count_hit is false.
std::optional<std::string> phash_search(const std::string &name, bool count_hit = true);
// 0 removed (also when hashing is off or there is no table), 1 not present.
int phash_remove(const std::string &name);
// Empties the table (hash -r, PATH assignments).
void phash_flush();
