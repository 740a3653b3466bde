// Command search and the command hash: file status bits, the PATH walk with
// its non-executable fallback, and the re-checking of entries found via ".".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/flags.h"
#include "exec/findcmd.h"
#include "exec/hashcmd.h"
#include "expand/variables.h"

namespace {

// Gives each test a private directory tree under /tmp and an empty, enabled command hash. Tests
// may change the working directory; TearDown returns to the saved one.
class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    create_variable_tables();
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/findcmd-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    hashing_enabled = 1;
    phash_flush();
  }
  void TearDown() override {
    // Leaves the test's directory before removing it. Failures are recorded without returning, so
    // the remaining cleanup still runs.
    if (chdir(old_cwd_) != 0) ADD_FAILURE() << "chdir back";
    std::string cmd = "rm -rf '" + root_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
    phash_flush();
  }
  // Takes a name relative to root_ and returns the full path. mkdir creates one level, so for
  // "a/t" the directory "a" has to exist already.
  std::string dir(const std::string &name) {
    std::string d = root_ + "/" + name;
    mkdir(d.c_str(), 0755);
    return d;
  }
  // Takes a full path, unlike dir. The separate chmod sets the exact mode, whatever the umask did
  // when the file was created.
  std::string file(const std::string &path, mode_t mode) {
    std::ofstream(path) << "#!/bin/sh\n";
    chmod(path.c_str(), mode);
    return path;
  }

  std::string root_;
  char old_cwd_[4096];
};

}  // namespace

TEST_F(Search, FileStatusBits) {
  std::string d = dir("d");
  // A directory reports neither the executable nor the readable bit, whatever its mode, so a test
  // for FS_EXECABLE does not match directories.
  EXPECT_EQ(file_status(d), FS_EXISTS | FS_DIRECTORY);
  std::string x = file(d + "/x", 0755);
  EXPECT_EQ(file_status(x), FS_EXISTS | FS_EXECABLE | FS_READABLE);
  std::string r = file(d + "/r", 0644);
  EXPECT_EQ(file_status(r), FS_EXISTS | FS_READABLE);
  EXPECT_EQ(file_status(d + "/missing"), 0);
  EXPECT_TRUE(executable_file(x));
  EXPECT_FALSE(executable_file(d));
  // errno tells a directory apart from a file that lacks execute permission. It has to be read
  // directly after the call above.
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(executable_or_directory(d));
}

// The plain file in a is met first but held back as a fallback; the walk goes on and the
// executable in b wins. The status passed back belongs to the file returned.
TEST_F(Search, ExecutableLaterWinsOverPlainFileEarlier) {
  std::string a = dir("a"), b = dir("b");
  file(a + "/t", 0644);
  file(b + "/t", 0755);
  int st = 0;
  auto found = find_user_command_in_path("t", a + ":" + b, FS_EXEC_PREFERRED | FS_NODIRS, &st);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, b + "/t");
  EXPECT_TRUE(st & FS_EXECABLE);
}

TEST_F(Search, OnlyPlainFileIsReturnedAsFallback) {
  std::string a = dir("a");
  file(a + "/t", 0644);
  auto found = find_user_command_in_path("t", a, FS_EXEC_PREFERRED | FS_NODIRS, nullptr);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, a + "/t");
  // FS_EXEC_ONLY has no fallback, so the same plain file is not a result.
  EXPECT_FALSE(find_user_command_in_path("t", a, FS_EXEC_ONLY, nullptr));
}

// The directory a/t has execute bits set, but FS_NODIRS makes the walk pass over it to the real
// command in b.
TEST_F(Search, DirectoryOfTheNameIsSkipped) {
  std::string a = dir("a"), b = dir("b");
  dir("a/t");
  file(b + "/t", 0755);
  auto found = find_user_command_in_path("t", a + ":" + b, FS_EXEC_PREFERRED | FS_NODIRS, nullptr);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, b + "/t");
}

TEST_F(Search, EmptyElementsMeanTheCurrentDirectory) {
  std::string a = dir("a");
  file(a + "/t", 0755);
  ASSERT_EQ(chdir(a.c_str()), 0);
  // The empty element appears alone, last, first and in the middle; each position must count as
  // the current directory. The result is spelled "./t", and dot_found_in_search records that the
  // match depends on the directory.
  for (const char *path : {":", "/nonexistent:", ":/nonexistent", "/nonexistent::/x"}) {
    auto found = find_user_command_in_path("t", path, FS_EXEC_PREFERRED | FS_NODIRS, nullptr);
    ASSERT_TRUE(found) << path;
    EXPECT_EQ(*found, "./t") << path;
    EXPECT_EQ(dot_found_in_search, 1) << path;
  }
  // An empty list is not searched at all.
  EXPECT_EQ(*find_user_command_in_path("t", "", FS_EXEC_PREFERRED, nullptr), "t");
}

TEST_F(Search, NamesWithSlashAreNotSearched) {
  std::string a = dir("a");
  std::string x = file(a + "/x", 0755);
  // A name with a slash is checked as it stands and the path list plays no part. A missing one
  // gives no result here, but search_for_command hands the name back unchanged.
  EXPECT_EQ(*find_user_command_in_path(x, "/nonexistent", FS_EXEC_ONLY, nullptr), x);
  EXPECT_FALSE(find_user_command_in_path(a + "/nope", "/bin", FS_EXEC_ONLY, nullptr));
  EXPECT_EQ(*search_for_command(a + "/nope", 0), a + "/nope");
}

TEST_F(Search, HashInsertSearchRemove) {
  phash_insert("cmd", "/usr/bin/cmd", 0, 1);
  EXPECT_EQ(*phash_search("cmd"), "/usr/bin/cmd");
  EXPECT_EQ(hashed_filenames->search("cmd")->data.flags, 0);
  // Inserting a known name replaces its path rather than adding a second entry.
  phash_insert("cmd", "/bin/cmd", 0, 3);
  EXPECT_EQ(*phash_search("cmd"), "/bin/cmd");
  // 0 means removed and 1 means there was no such entry.
  EXPECT_EQ(phash_remove("cmd"), 0);
  EXPECT_EQ(phash_remove("cmd"), 1);
  EXPECT_FALSE(phash_search("cmd"));

  // With hashing off, nothing is found after an insert, and removal reports success although there
  // is no entry.
  hashing_enabled = 0;
  phash_insert("off", "/bin/off", 0, 1);
  EXPECT_FALSE(phash_search("off"));
  EXPECT_EQ(phash_remove("off"), 0);
  hashing_enabled = 1;
}

TEST_F(Search, DotEntriesAreCheckedAgain) {
  std::string d1 = dir("d1"), d2 = dir("d2"), d3 = dir("d3");
  file(d1 + "/c", 0755);
  file(d2 + "/c", 0755);
  phash_insert("c", "./c", 1, 1);
  // Both flags are set: the path is relative, and the third argument of the insert said it was
  // found through ".".
  EXPECT_EQ(hashed_filenames->search("c")->data.flags, PHASH_RELPATH | PHASH_FOUNDDOT);
  ASSERT_EQ(chdir(d1.c_str()), 0);
  EXPECT_EQ(*phash_search("c"), "./c");
  // The same "./c" names a different file in each directory, so the lookup checks it against the
  // current one. d3 has no c, and the search comes back empty.
  ASSERT_EQ(chdir(d3.c_str()), 0);
  EXPECT_FALSE(phash_search("c"));
  // The entry stays for the next directory that has the command.
  ASSERT_EQ(chdir(d2.c_str()), 0);
  EXPECT_EQ(*phash_search("c"), "./c");
}
