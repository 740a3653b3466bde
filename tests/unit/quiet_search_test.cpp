// The command search a parent makes for a pipeline element's program
// (search_for_command_quietly) against the one the element's child would
// make (search_for_command with CMDSRCH_HASH): the same answer in every
// setting, and the hash table and dot_found_in_search left as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/flags.h"
#include "exec/findcmd.h"
#include "exec/hashcmd.h"
#include "expand/variables.h"

namespace {

using snapshot = std::vector<std::tuple<std::string, std::string, int, int>>;

snapshot table_now() {
  snapshot s;
  if (hashed_filenames)
    hashed_filenames->walk([&s](hash_bucket_entry<phash_data> *e) {
      s.emplace_back(e->key, e->data.path, e->data.flags, e->times_found);
      return 0;
    });
  return s;
}

class QuietSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    create_variable_tables();
    char tmpl[] = "/tmp/quiet-search-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    hashing_enabled = 1;
  }
  void TearDown() override {
    if (chdir(old_cwd_) != 0) ADD_FAILURE() << "chdir back";
    std::string cmd = "rm -rf '" + root_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
    check_hashed_filenames = 0;
    phash_flush();
  }
  std::string dir(const std::string &name) {
    std::string d = root_ + "/" + name;
    mkdir(d.c_str(), 0755);
    return d;
  }
  void file(const std::string &path, mode_t mode) {
    std::ofstream(path) << "#!/bin/sh\n";
    chmod(path.c_str(), mode);
  }
  // Both searches agree and the quiet one changes nothing.
  void agree(const std::string &name, const std::string &what) {
    snapshot before = table_now();
    int dot = dot_found_in_search;
    auto quiet = search_for_command_quietly(name);
    EXPECT_EQ(table_now(), before) << what;
    EXPECT_EQ(dot_found_in_search, dot) << what;
    auto loud = search_for_command(name, CMDSRCH_HASH);
    EXPECT_EQ(quiet, loud) << what;
  }

  std::string root_;
  char old_cwd_[4096];
};

}  // namespace

TEST_F(QuietSearch, AgreesWithTheSearchAChildWouldMake) {
  std::string a = dir("a"), b = dir("b"), c = dir("c");
  file(a + "/plain", 0644);  // found but not executable: kept as the answer
  file(b + "/plain", 0644);
  file(b + "/x", 0755);
  dir("a/x");                // a directory of the name is skipped
  file(c + "/x", 0755);
  file(c + "/dotted", 0755);
  ASSERT_EQ(chdir(c.c_str()), 0);

  for (const std::string &path : {a + ":" + b + ":" + c, c + ":" + a, std::string(":") + a,
                                  a + "::" + b, std::string("/nonexistent"), std::string("")}) {
    bind_variable("PATH", std::string_view(path), 0);
    for (int checkhash : {0, 1}) {
      check_hashed_filenames = checkhash;
      for (const char *name : {"x", "plain", "dotted", "missing", "./x", "/nonexistent/x"}) {
        std::string what = path + " " + name + " checkhash=" + std::to_string(checkhash);
        phash_flush();
        agree(name, what + " (empty table)");
        // A second time with whatever the first search hashed.
        agree(name, what + " (hashed)");
        // A stale entry and one found relative to ".".
        phash_insert(name, root_ + "/gone/" + name, 0, 2);
        agree(name, what + " (stale entry)");
        phash_insert(name, std::string("./") + name, 1, 1);
        agree(name, what + " (dot entry)");
      }
    }
  }
}

TEST_F(QuietSearch, HitCountsStay) {
  phash_insert("cmd", "/bin/sh", 0, 5);
  EXPECT_EQ(search_for_command_quietly("cmd"), std::optional<std::string>("/bin/sh"));
  EXPECT_EQ(hashed_filenames->search("cmd")->times_found, 6);  // this search's own hit
  EXPECT_EQ(*phash_search("cmd", false), "/bin/sh");
  EXPECT_EQ(hashed_filenames->search("cmd")->times_found, 7);
}
