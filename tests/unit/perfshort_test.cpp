// The directory walker's unsorted entry points: the names in the order the
// walker gives them (the reverse of the directory's own order), the
// directory part joined to each name, GX_MARKDIRS, and a large directory.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "expand/glob/glob.h"

namespace {

struct temp_dir {
  std::string path;
  temp_dir() {
    char tmpl[] = "/tmp/vesk-walk-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~temp_dir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  void touch(const std::string &name) const {
    FILE *f = std::fopen((path + "/" + name).c_str(), "w");
    if (f) std::fclose(f);
  }
};

// The names of DIR not starting with '.', in the directory's order.
strvec read_order(const std::string &dir) {
  strvec out;
  DIR *d = opendir(dir.c_str());
  while (struct dirent *e = readdir(d))
    if (e->d_name[0] != '.') out.emplace_back(e->d_name);
  closedir(d);
  return out;
}

strvec joined(const std::string &head, strvec names, const char *tail = "") {
  for (std::string &n : names) n = head + n + tail;
  return names;
}

TEST(GlobWalkerOrder, SmallDirectory) {
  temp_dir t;
  for (const char *n : {"a", "bb", "c c", ".h", "dd", "a-very-long-name-past-any-short-buffer"})
    t.touch(n);
  mkdir((t.path + "/sub").c_str(), 0755);
  t.touch("sub/x");

  strvec order = read_order(t.path);
  std::reverse(order.begin(), order.end());

  EXPECT_EQ(glob_vector("*", t.path, 0), order);
  EXPECT_EQ(glob_filename(t.path + "/*", 0), joined(t.path + "/", order));
  EXPECT_EQ(glob_filename(t.path + "//*", 0), joined(t.path + "//", order));

  strvec marked = joined(t.path + "/", order);
  for (std::string &p : marked)
    if (p == t.path + "/sub") p += '/';
  EXPECT_EQ(glob_filename(t.path + "/*", GX_MARKDIRS), marked);

  strvec some;
  for (const std::string &n : order)
    if (n[0] == 'a' || n[0] == 'b') some.push_back(n);
  EXPECT_EQ(glob_filename(t.path + "/[ab]*", 0), joined(t.path + "/", some));

  // A directory part that is itself a pattern, and a plain last part.
  EXPECT_EQ(glob_filename(t.path + "/s*/*", 0), strvec{t.path + "/sub/x"});
  EXPECT_EQ(glob_filename(t.path + "/s*/x", 0), strvec{t.path + "/sub/x"});
  EXPECT_EQ(glob_filename(t.path + "/s*/", 0), strvec{t.path + "/sub/"});
  EXPECT_EQ(glob_filename(t.path + "/s*/nope", 0), strvec{});
}

TEST(GlobWalkerOrder, LargeDirectory) {
  temp_dir t;
  for (int i = 0; i < 3000; i++) t.touch("n" + std::to_string(i * 7919 % 3001) + (i % 3 ? "" : "-longer-name"));
  t.touch(".hidden");

  strvec order = read_order(t.path);
  ASSERT_EQ(order.size(), 3000u);
  std::reverse(order.begin(), order.end());
  EXPECT_EQ(glob_vector("*", t.path, 0), order);
  EXPECT_EQ(glob_filename(t.path + "/*", 0), joined(t.path + "/", order));

  strvec tens;
  for (const std::string &n : order)
    if (n.size() > 2 && n.back() == '0') tens.push_back(n);
  EXPECT_EQ(glob_filename(t.path + "/n*0", 0), joined(t.path + "/", tens));
}

}  // namespace
