// The support library: paths, temporary files, descriptor reading, time
// values, the random generators and spelling correction.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/locale.h"
#include "core/support/files.h"
#include "core/support/random.h"
#include "core/support/timeval.h"
#include "core/support/zread.h"

#include "builtins/shopt.h"

// Checks the support library partly on fixed values and partly against the running system, using
// real directories, links, pipes and temporary files. The descriptor tests reset the reader's
// shared buffer before they read, so bytes from an earlier descriptor can't appear. The random
// test changes a global compatibility level and restores it at the end.
TEST(Paths, CanonPath) {
  // Exactly two leading slashes are kept, while three shrink to one. A leading ".." has nothing to
  // cancel and stays, so "../x/.." becomes "..".
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"/a/./b/../c", "/a/c"}, {"../x/..", ".."}, {"//a/b", "//a/b"}, {"///a", "/a"},
      {"/..", "/"},            {"a/b/", "a/b"},   {".", "."},         {"/", "/"},
      {"a/..", "."},           {"//", "//"},
  };
  for (const Case &c : cases) {
    auto r = sh_canonpath(c.in, 0);
    // Stops the test when there is no value, because the next line dereferences the result.
    ASSERT_TRUE(r.has_value()) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
  }
}

TEST(Paths, CanonPathChecksDirectories) {
  // By text alone this path would reduce to "/"; the flag makes the missing directory before ".."
  // an error.
  EXPECT_FALSE(sh_canonpath("/nonexistent-dir-xyz/..", PATH_CHECKDOTDOT).has_value());
  EXPECT_EQ(*sh_canonpath("/tmp/../tmp", PATH_CHECKDOTDOT | PATH_CHECKEXISTS), "/tmp");
}

TEST(Paths, MakePath) {
  EXPECT_EQ(sh_makepath("dir", "./f", MP_RMDOT), "dir/f");
  EXPECT_EQ(sh_makepath(".", "f", MP_IGNDOT), "f");
  EXPECT_EQ(sh_makepath("dir/", "f", 0), "dir/f");
  EXPECT_EQ(sh_makepath(nullptr, "f", 0), "./f");
}

TEST(Paths, PhysPathResolvesLinks) {
  // mkdtemp writes the chosen name into this array, so it can't be a pointer to a literal.
  char tmpl[] = "/tmp/vesk-unit-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string d = tmpl;
  ASSERT_EQ(mkdir((d + "/real").c_str(), 0700), 0);
  ASSERT_EQ(symlink("real", (d + "/link").c_str()), 0);
  ASSERT_EQ(symlink(d.c_str(), (d + "/abs").c_str()), 0);
  EXPECT_EQ(*sh_physpath(d + "/link", 0), d + "/real");
  // Links are followed before ".." is applied: abs leads to d, link to d/real, and the parent of
  // that is d.
  EXPECT_EQ(*sh_physpath(d + "/abs/link/..", 0), d);
  // A link to itself can never be resolved, so the call must fail with ELOOP.
  ASSERT_EQ(symlink("loop", (d + "/loop").c_str()), 0);
  errno = 0;
  EXPECT_FALSE(sh_physpath(d + "/loop", 0).has_value());
  EXPECT_EQ(errno, ELOOP);
  std::string cmd = "rm -rf " + d;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST(Paths, SpellingCorrection) {
  EXPECT_EQ(dirspell("/ect").value_or("?"), "/etc");
  EXPECT_EQ(dirspell("/usr/lib").value_or("?"), "/usr/lib");
  EXPECT_FALSE(dirspell("/qqqqqqqq-zzzz").has_value());
}

TEST(TempFiles, ExclusiveAndPrivate) {
  std::string name;
  int fd = sh_mktmpfd("sh-thd", 0, &name);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(name.rfind(get_tmpdir(0) + "/sh-thd.", 0), 0u) << name;
  // The name adds 1 for the slash, 7 for "sh-thd." and 6 for the generated part.
  EXPECT_EQ(name.size(), get_tmpdir(0).size() + 1 + 7 + 6);
  close(fd);
  unlink(name.c_str());
  std::string n1 = sh_mktmpname("x", 0), n2 = sh_mktmpname("x", 0);
  EXPECT_NE(n1, n2);
}

TEST(Zread, GetLine) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "abc\nab", 6), 6);
  // With the write end closed, the reader sees end of input after "ab" instead of blocking.
  close(p[1]);
  std::string line;
  zreset();
  EXPECT_EQ(zgetline(p[0], line, '\n', 0), 3);
  EXPECT_EQ(line, "abc\n");
  EXPECT_EQ(zgetline(p[0], line, '\n', 0), 1);
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(zgetline(p[0], line, '\n', 0), -1);
  close(p[0]);
  zreset();
}

TEST(Zread, SyncGivesBackUnreadBytes) {
  char tmpl[] = "/tmp/vesk-unit-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  lseek(fd, 0, SEEK_SET);
  zreset();
  char c;
  for (int i = 0; i < 3; i++) ASSERT_EQ(zreadc(fd, &c), 1);
  // The reader may have fetched all ten bytes into its buffer. Syncing moves the file offset back
  // to 3, just after the bytes handed out.
  zsyncfd(fd);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3);
  close(fd);
  unlink(tmpl);
}

TEST(TimeValues, Conversions) {
  // 999500 microseconds round to 1000 milliseconds, which carries into the seconds: 1 becomes 2
  // and the rest is 0.
  struct timeval t = {1, 999500};
  long s;
  int ms;
  timeval_to_secs(&t, &s, &ms);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(ms, 0);

  // The fraction stays positive for a negative number, and a seventh digit of 5 rounds up, giving
  // 123457. "3x" is refused but still stores the 3 read so far.
  struct Case {
    const char *in;
    int ok;
    long secs, usecs;
  } cases[] = {
      {"1.5", 1, 1, 500000}, {"-2.25", 1, -2, 250000}, {"0.1234565", 1, 0, 123457},
      {"3x", 0, 3, 0},       {"7", 1, 7, 0},
  };
  for (const Case &c : cases) {
    long secs = -99, usecs = -99;
    EXPECT_EQ(uconvert(c.in, &secs, &usecs, nullptr), c.ok) << c.in;
    EXPECT_EQ(secs, c.secs) << c.in;
    EXPECT_EQ(usecs, c.usecs) << c.in;
  }
}

TEST(TimeValues, Print) {
  struct timeval t = {75, 500000};
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  print_timeval(fp, &t);
  // The stream must be closed before buf is read; the buffer then belongs to the caller, who frees
  // it.
  fclose(fp);
  EXPECT_STREQ(buf, "1m15.500s");
  free(buf);
}

TEST(Random, ReproducibleAfterSeed) {
  int saved = shell_compatibility_level;
  shell_compatibility_level = 52;
  // From seed 1 the second raw value is 16807 * 16807 = 282475249. Its upper half, 4310, XORed
  // with its lower half, 15089, gives 10791 at level 52; level 50 keeps only the low 15 bits,
  // 15089. The first value has an upper half of 0, so both levels agree on it.
  sbrand(1);
  EXPECT_EQ(brand(), 16807);
  EXPECT_EQ(brand(), 10791);
  shell_compatibility_level = 50;
  sbrand(1);
  EXPECT_EQ(brand(), 16807);
  EXPECT_EQ(brand(), 15089);
  shell_compatibility_level = saved;
}

TEST(Locale, DecimalPointAndMessageStrings) {
  EXPECT_EQ(locale_decpoint(), '.');
  int nl = 0;
  EXPECT_EQ(mk_msgstr("a\"b", &nl), "\"a\\\"b\"");
  EXPECT_EQ(nl, 0);
  // A newline splits the message into one quoted piece per line and sets the flag to 1.
  EXPECT_EQ(mk_msgstr("x\ny", &nl), "\"x\\n\"\n\"y\"");
  EXPECT_EQ(nl, 1);
}
