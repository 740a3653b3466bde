// The history list, the history file and history expansion.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "editing/history/histexpand.h"
#include "editing/history/history.h"

namespace {

// The list, its limit and the settings are process-wide globals, so each test begins by putting
// them back to a known state and gets a directory of its own for files.
class History : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_history();
    unstifle_history();
    history_max_entries = 0;
    // A NUL means that no comment character is set. Tests that need '#' set it themselves after
    // this.
    history_comment_char = '\0';
    history_write_timestamps = 0;
    history_multiline_entries = 0;
    history_offset = 0;
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/vesk-hist-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string file(const std::string &name, const std::string &content) {
    std::string p = dir + "/" + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned. Binary mode keeps "\r\n" as written.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  static std::string slurp(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void add(std::initializer_list<const char *> lines) {
    for (const char *l : lines) add_history(l);
    // Moves the position past the newest entry, where backward searches and previous_history are
    // meant to start.
    using_history();
  }
  std::string dir;
};

// Runs first: later tests leave a remembered substitution behind.
TEST_F(History, RepeatBeforeAnySubstitutionFails) {
  add({"a b"});
  std::string out;
  // On failure the result is -1 and the output string holds the message instead of a line.
  EXPECT_EQ(history_expand("!!:&", &out), -1);
  EXPECT_EQ(out, ":&: no previous substitution");
}

TEST_F(History, StifleKeepsNumbers) {
  stifle_history(3);
  add({"one", "two", "three", "four"});
  EXPECT_EQ(history_length, 3);
  // Dropping "one" moves the base from 1 to 2, so "two" is still found as number 2 and number 1
  // finds nothing.
  EXPECT_EQ(history_base, 2);
  EXPECT_EQ(history_get(2)->line, "two");
  EXPECT_EQ(history_get(4)->line, "four");
  EXPECT_EQ(history_get(1), nullptr);
  unstifle_history();
  add({"five", "six"});
  // The list holds "two" to "six" here. Cutting it to two entries leaves the newest two under
  // their old numbers, 5 and 6.
  stifle_history(2);
  EXPECT_EQ(history_get(6)->line, "six");
  EXPECT_EQ(history_get(5)->line, "five");
}

TEST_F(History, StifleToZeroAddsNothing) {
  stifle_history(0);
  add({"a", "b"});
  EXPECT_EQ(history_length, 0);
}

TEST_F(History, Positions) {
  add({"a", "b"});
  // Positions run from 0 to history_length, the last being just past the newest entry. One more is
  // refused with 0 and leaves the position alone, so the next step back gives "b".
  EXPECT_EQ(history_set_pos(history_length), 1);
  EXPECT_EQ(history_set_pos(history_length + 1), 0);
  EXPECT_EQ(previous_history()->line, "b");
  EXPECT_EQ(previous_history()->line, "a");
  EXPECT_EQ(previous_history(), nullptr);
}

TEST_F(History, SearchAndPatternSearch) {
  add({"echo alpha", "ls -l", "echo beta"});
  // The result is the offset of the match within the line, and -1 as the direction searches
  // backward. The position moves to the entry found, so using_history is called before a fresh
  // search.
  EXPECT_EQ(history_search("echo", -1), 0);
  EXPECT_EQ(current_history()->line, "echo beta");
  using_history();
  EXPECT_EQ(history_search_prefix("ls", -1), 0);
  EXPECT_EQ(current_history()->line, "ls -l");
  using_history();
  EXPECT_EQ(_hs_history_patsearch("ab\\", -1, 0), -1);
  // The star matches any run of characters, so al*a finds "alpha" inside the line.
  EXPECT_GE(_hs_history_patsearch("al*a", -1, 0), 0);
  EXPECT_EQ(current_history()->line, "echo alpha");
}

TEST_F(History, ReadCarriageReturnsAndUnterminatedLine) {
  // The carriage return before each newline is not part of the entry.
  EXPECT_EQ(read_history(file("h1", "a\r\nb\r\n").c_str()), 0);
  ASSERT_EQ(history_length, 2);
  EXPECT_EQ(the_history[0]->line, "a");
  EXPECT_EQ(the_history[1]->line, "b");
  clear_history();
  EXPECT_EQ(read_history(file("h2", "a\nb").c_str()), 0);
  // The "b" has no newline after it and is not taken as an entry.
  ASSERT_EQ(history_length, 1);
  EXPECT_EQ(the_history[0]->line, "a");
}

TEST_F(History, ReadTimestampWithNulCommentChar) {
  // The # line is taken as the time of the entry after it even with no comment character set, and
  // the setting is still NUL after the read.
  EXPECT_EQ(read_history(file("h", "#1700000000\nls\n").c_str()), 0);
  ASSERT_EQ(history_length, 1);
  EXPECT_EQ(the_history[0]->line, "ls");
  EXPECT_EQ(the_history[0]->timestamp.value_or(""), "#1700000000");
  EXPECT_EQ(history_comment_char, '\0');
}

TEST_F(History, ReadRange) {
  EXPECT_EQ(read_history_range(file("h", "1\n2\n3\n4\n5\n").c_str(), 2, 4), 0);
  ASSERT_EQ(history_length, 2);
  EXPECT_EQ(the_history[0]->line, "3");
  EXPECT_EQ(the_history[1]->line, "4");
  EXPECT_EQ(history_lines_read_from_file, 4);
}

TEST_F(History, WriteAndTruncate) {
  add({"x", "y", "z"});
  std::string p = dir + "/out";
  EXPECT_EQ(write_history(p.c_str()), 0);
  EXPECT_EQ(slurp(p), "x\ny\nz\n");
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // History can hold private commands, so the new file is readable and writable by its owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Asking for more lines than the file has leaves it unchanged.
  EXPECT_EQ(history_truncate_file(p.c_str(), 5), 0);
  EXPECT_EQ(slurp(p), "x\ny\nz\n");
  EXPECT_EQ(history_truncate_file(p.c_str(), 2), 0);
  EXPECT_EQ(slurp(p), "y\nz\n");
  // Appends the newest entry of the list in memory, "z", which the truncation of the file did not
  // touch.
  EXPECT_EQ(append_history(1, p.c_str()), 0);
  EXPECT_EQ(slurp(p), "y\nz\nz\n");
}

TEST_F(History, WriteThroughSymlinkKeepsLink) {
  add({"cmd"});
  std::string target = file("target", "old\n");
  std::string link = dir + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(write_history(link.c_str()), 0);
  struct stat st;
  // lstat examines the link itself; stat would follow it and could not show whether the link had
  // been replaced by a regular file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(slurp(target), "cmd\n");
}

// A result of 0 means nothing was expanded, 1 that something was, 2 that the line is to be printed
// and not run (:p), and -1 an error whose message is in the output.
struct ExpandCase {
  const char *line;
  int result;
  const char *output;
};

TEST_F(History, Expansion) {
  add({"echo one two", "ls /usr/lib/file.tar.gz"});
  // No row adds to the list, so !! is the ls line and !-2 the echo line throughout. Words count
  // from 0, so !-2:2 is "two". Modifiers apply left to right: !$:t:r first cuts the path to
  // file.tar.gz, then drops .gz. Single quotes do not hold back expansion here.
  ExpandCase cases[] = {
      {"echo !", 0, "echo !"},
      {"echo ! x", 0, "echo ! x"},
      {"!!", 1, "ls /usr/lib/file.tar.gz"},
      {"!!:s/ls/cat/:p", 2, "cat /usr/lib/file.tar.gz"},
      {"!$:h", 1, "/usr/lib"},
      {"!$:t:r", 1, "file.tar"},
      {"!$:e", 1, ".gz"},
      {"!-2:2", 1, "two"},
      {"!echo:0", 1, "echo"},
      {"!-2:x", 1, "'echo' 'one' 'two'"},
      {"!-2:1-$", 1, "one two"},
      {"!-2:*", 1, "one two"},
      {"!-2:5", -1, ":5: bad word specifier"},
      {"!nosuch", -1, "!nosuch: event not found"},
      {"!!:z", -1, "z: unrecognized history modifier"},
      {"^nothere^x", -1, ":s^nothere^x: substitution failed"},
      {"^ls^dir", 1, "dir /usr/lib/file.tar.gz"},
      {"'!!'", 1, "'ls /usr/lib/file.tar.gz'"},
  };
  for (const ExpandCase &c : cases) {
    std::string out;
    EXPECT_EQ(history_expand(c.line, &out), c.result) << c.line;
    EXPECT_EQ(out, c.output) << c.line;
  }
}

TEST_F(History, RepeatedAndGlobalSubstitution) {
  add({"a b a"});
  std::string out;
  EXPECT_EQ(history_expand("!!:s/a/x/", &out), 1);
  EXPECT_EQ(out, "x b a");
  // The & modifier repeats the last substitution, a to x, on the original line, and like :s it
  // changes the first match.
  EXPECT_EQ(history_expand("!!:&", &out), 1);
  EXPECT_EQ(out, "x b a");
  EXPECT_EQ(history_expand("!!:gs/a/y/", &out), 1);
  EXPECT_EQ(out, "y b y");
  // A bare & in the replacement stands for the matched text, so a becomes [a]; the last check
  // shows that \& gives a plain ampersand.
  EXPECT_EQ(history_expand("!!:s/a/[&]/", &out), 1);
  EXPECT_EQ(out, "[a] b a");
  add({"aa ba\taa"});
  // With :G the substitution is made once in each word, unlike :g, which replaces all matches. The
  // tab separates words as a space does, and it is kept.
  EXPECT_EQ(history_expand("!!:Gs/a/x/", &out), 1);
  EXPECT_EQ(out, "xa bx\txa");
  EXPECT_EQ(history_expand("!!:s/a/\\&/", &out), 1);
  EXPECT_EQ(out, "&a ba\taa");
}

TEST_F(History, CommentCharStopsExpansion) {
  add({"prev"});
  history_comment_char = '#';
  std::string out;
  EXPECT_EQ(history_expand("echo #!!", &out), 0);
  EXPECT_EQ(out, "echo #!!");
  // The # starts a comment at the beginning of a word; in the middle of one, as in a#, expansion
  // goes on.
  EXPECT_EQ(history_expand("echo a#!!", &out), 1);
  EXPECT_EQ(out, "echo a#prev");
}

TEST(HistoryWords, ArgExtract) {
  // A range whose start is one past its end, as 2 to 1, is an empty string; 3 to 1 is no value at
  // all. The '$' stands for the last word.
  EXPECT_EQ(history_arg_extract(2, 1, "a b c").value_or("?"), "");
  EXPECT_FALSE(history_arg_extract(3, 1, "a b c").has_value());
  EXPECT_EQ(history_arg_extract(1, '$', "a b c").value_or("?"), "b c");
  // The operator <<- splits from EOF though no space divides them, while 2>&1 keeps its digits.
  // Quotes and $( ) hold their spaces inside one word.
  std::vector<std::string> w = history_tokenize("cat <<-EOF 2>&1 | grep 'a b' $(x y)");
  std::vector<std::string> want = {"cat", "<<-", "EOF", "2>&1", "|", "grep", "'a b'", "$(x y)"};
  EXPECT_EQ(w, want);
}

TEST_F(History, TruncateKeepsTheTimestampOfTheFirstKeptEntry) {
  history_comment_char = '#';
  std::string p = file("h", "#1\na\n#2\nb\n#3\nc\n");
  // The count is in entries, not lines: two entries here cover four lines, and the cut falls
  // before "#2" so that "b" keeps its time.
  EXPECT_EQ(history_truncate_file(p.c_str(), 2), 0);
  EXPECT_EQ(slurp(p), "#2\nb\n#3\nc\n");
  EXPECT_EQ(history_truncate_file(p.c_str(), 0), 0);
  EXPECT_EQ(slurp(p), "");
}

TEST_F(History, WriteThroughRelativeSymlinkFromElsewhere) {
  add({"cmd"});
  std::string target = file("target", "old\n");
  std::string link = dir + "/link";
  ASSERT_EQ(symlink("target", link.c_str()), 0);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The link's text is just "target", which must be resolved against the directory of the link.
  // From "/" a path taken relative to the working directory would name another file.
  ASSERT_EQ(chdir("/"), 0);
  int r = write_history(link.c_str());
  // The working directory is restored before the result is checked, so a failed write does not
  // leave the process in "/".
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(r, 0);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(slurp(target), "cmd\n");
}

TEST_F(History, AnchoredPatternSearchMatchesPrefixes) {
  add({"echo one", "ls", "echo two"});
  EXPECT_EQ(_hs_history_patsearch("ec", -1, PATSEARCH_ANCHORED), 0);
  EXPECT_EQ(current_history()->line, "echo two");
  using_history();
  // The escaped star is literal, so the pattern wants "l*" and does not match "ls". An empty
  // pattern, next, also finds nothing.
  EXPECT_EQ(_hs_history_patsearch("l\\*", -1, PATSEARCH_ANCHORED), -1);
  EXPECT_EQ(_hs_history_patsearch("", -1, 0), -1);
  using_history();
  EXPECT_EQ(_hs_history_patsearch("on\\\\", -1, 0), -1);  // "on\\" matches a literal backslash
  EXPECT_EQ(_hs_history_patsearch("on", -1, 0), 5);
}

TEST_F(History, TimestampedFileJoinsContinuationLines) {
  history_write_timestamps = 1;
  // With timestamps on, lines up to the next stamp form one entry joined by newlines. The blank
  // line between "do :" and "done" is dropped.
  EXPECT_EQ(read_history(file("h", "#10\nfor i\ndo :\n\ndone\n#20\nls\n").c_str()), 0);
  ASSERT_EQ(history_length, 2);
  EXPECT_EQ(the_history[0]->line, "for i\ndo :\ndone");
  EXPECT_EQ(the_history[1]->line, "ls");
  // The stored stamp is "#20", and it is read back as a time with '#' as the comment character.
  history_comment_char = '#';
  EXPECT_EQ(history_get_time(the_history[1].get()), 20);
}

TEST_F(History, TimesOfEntriesMadeBeforeACommentCharacter) {
  add({"a"});
  history_comment_char = '#';
  EXPECT_GT(history_get_time(the_history[0].get()), 0);
  // The new stamp replaces that of the newest entry. Since "x" is not a number, the time reads as
  // 0.
  add_history_time("#x");
  EXPECT_EQ(history_get_time(the_history[0].get()), 0);
}

TEST_F(History, WordsAndQuotingEdges) {
  std::string many = "w0";
  for (int i = 1; i < 40; i++) many += " w" + std::to_string(i);
  add({"a  b 'c", many.c_str()});
  // In the second entry word n is "wn", so the expected text can be read off the index. In the
  // first, :x quotes each word and keeps the double space, :q quotes the line as a whole, and a
  // single quote inside becomes '\''. Numbers too large for an int fail and do not wrap. The range
  // 1- stops before the last word.
  ExpandCase cases[] = {
      {"!!:36", 1, "w36"},
      {"!!:2*", 1, "w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20 w21 w22 w23 w24 w25 w26 "
                    "w27 w28 w29 w30 w31 w32 w33 w34 w35 w36 w37 w38 w39"},
      {"!-2:x", 1, "'a'  'b' ''\\''c'"},
      {"!-2:q", 1, "'a  b '\\''c'"},
      {"!99999999999999999999", -1, "!99999999999999999999: event not found"},
      {"!!:99999999999999999999", -1, ":99999999999999999999: bad word specifier"},
      {"!-2:1-", 1, "b"},
  };
  for (const ExpandCase &c : cases) {
    std::string out;
    EXPECT_EQ(history_expand(c.line, &out), c.result) << c.line;
    EXPECT_EQ(out, c.output) << c.line;
  }
}

// Keeps the expansion character literal inside [...] with a ']' later.
int bracket_hook(const std::string &line, int i) {
  // The i > 0 test keeps line[i - 1] within the string. A nonzero result leaves the character at i
  // unexpanded; starting the search past i is fine at the end of the line, where find returns
  // npos.
  return i > 0 && line[i - 1] == '[' && line.find(']', i + 1) != std::string::npos;
}

TEST_F(History, InhibitHookSeesTheRestOfTheLine) {
  add({"prev"});
  history_inhibit_expansion_function = bracket_hook;
  std::string out;
  int r = history_expand("echo !! [!a]", &out);
  // The hook is a global, so it is removed before the checks to keep it from later expansions.
  history_inhibit_expansion_function = nullptr;
  EXPECT_EQ(r, 1);
  EXPECT_EQ(out, "echo prev [!a]");
}

}  // namespace
