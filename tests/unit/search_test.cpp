// History searches and history motion driven with scripted keys through a
// pipe: incremental, non-incremental, prefix and substring search.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/unit/editor_driver.h"

#include "editing/history/history.h"
#include "editing/lineedit/zelkor.h"
#include "editing/lineedit/zkprivate.h"

namespace {

class Search : public EditorDriver {
 protected:
  void SetUp() override {
    EditorDriver::SetUp();
    zk_clear_history();
    for (const char *s : {"echo alpha beta", "ls -l", "echo one", "echo two"}) add_history(s);
  }
  void TearDown() override {
    EditorDriver::TearDown();
    _zk_free_saved_history_line();  // a line left in history motion keeps its undo list
    zk_clear_history();
  }
};

struct search_case {
  const char *what;
  const char *keys;
  const char *result;
};

// C-r \022, C-s \023, C-g \007, C-w \027, C-y \031, DEL \177; C-m accepts.
const search_case isearch_cases[] = {
    {"reverse", "\022alpha\r", "echo alpha beta"},
    {"newest match first", "\022echo\r", "echo two"},
    {"again", "\022echo\022\r", "echo one"},
    {"again skips to older lines", "\022echo\022\022\r", "echo alpha beta"},
    {"failure keeps the last line found", "\022alphaz\r", "echo alpha beta"},
    {"nothing found", "\022zzz\r", ""},
    {"C-g restores the line", "ab\022alpha\007\r", "ab"},
    {"rubout shortens the string", "\022lsx\177\r", "ls -l"},
    {"change of direction", "\022echo\022\022\023\023\r", "echo one"},
    {"C-y appends the rest of the line", "\022alp\031\r", "echo alpha beta"},
    {"arrow key ends the search and moves", "\022alpha\033[DX\r", "echoX alpha beta"},
    {"control key ends the search and runs", "\022ls\001X\r", "Xls -l"},
    {"forward from an older line", "\020\020\020\020\023two\r", "echo two"},
};

TEST_F(Search, Incremental) {
  for (const auto &c : isearch_cases) EXPECT_EQ(line(c.keys), c.result) << c.what;
}

TEST_F(Search, EmptyStringReusesTheLastOne) {
  EXPECT_EQ(line("\022alpha\r"), "echo alpha beta");
  EXPECT_EQ(line("\022\022\r"), "echo alpha beta");
}

TEST_F(Search, EscapeLeavesTheFoundLineForEditing) {
  // Nothing waits after ESC: it ends the search; the line stays.
  EXPECT_EQ(line("\022one\033"), "echo one");
}

const search_case noninc_cases[] = {
    {"reverse", "\033palpha\r\r", "echo alpha beta"},
    {"anchored", "\033p^ls\r\r", "ls -l"},
    {"anchored needs the start", "\033p^-l\r\r", ""},
    {"not found restores the line", "ab\033pzzz\r\r", "ab"},
    {"C-g aborts", "ab\033pal\007\r", "ab"},
    {"rubout on an empty string aborts", "ab\033p\177\r", "ab"},
    {"C-u discards the string", "\033pzz\025one\r\r", "echo one"},
    {"undo brings the typed line back", "ab\033pone\r\037\r", "ab"},
};

TEST_F(Search, NonIncremental) {
  for (const auto &c : noninc_cases) EXPECT_EQ(line(c.keys), c.result) << c.what;
}

TEST_F(Search, NonIncrementalAgain) {
  EXPECT_EQ(line("\033pecho\r\r"), "echo two");
  // An empty string searches for the last one again.
  EXPECT_EQ(line("\033p\r\r"), "echo two");
  EXPECT_EQ(line("\033pone\r\033p\r\r"), "echo one");
}

TEST_F(Search, PrefixAndSubstring) {
  keymap_entry saved[3] = {plome_standard_keymap[ZK_CTRL('T')], plome_standard_keymap[ZK_CTRL('O')],
                           plome_standard_keymap[0x1c]};
  zk_bind_key_in_map(ZK_CTRL('T'), zk_history_search_backward, plome_standard_keymap);
  zk_bind_key_in_map(ZK_CTRL('O'), zk_history_search_forward, plome_standard_keymap);
  zk_bind_key_in_map(0x1c, zk_history_substr_search_backward, plome_standard_keymap);
  add_history("echo one");
  EXPECT_EQ(line("ec\024\r"), "echo one");
  // The duplicate is skipped.
  EXPECT_EQ(line("ec\024\024\r"), "echo two");
  EXPECT_EQ(line("ec\024\024\024\024\r"), "echo alpha beta");
  // Off the end: the typed line comes back.
  EXPECT_EQ(line("ec\024\024\024\024\024\r"), "ec");
  EXPECT_EQ(line("ec\024\024\017\r"), "echo one");
  // The cursor stays after the prefix.
  EXPECT_EQ(line("ec\024X\r"), "ecXho one");
  // At column 0: previous-history.
  EXPECT_EQ(line("\024\r"), "echo one");
  EXPECT_EQ(line("beta\034\r"), "echo alpha beta");
  EXPECT_EQ(line("beta\034X\r"), "echo alpha Xbeta");
  plome_standard_keymap[ZK_CTRL('T')] = saved[0];
  plome_standard_keymap[ZK_CTRL('O')] = saved[1];
  plome_standard_keymap[0x1c] = saved[2];
}

TEST_F(Search, HistoryMotionKeepsEdits) {
  // Up on an edited line, then down: the edited text comes back and can be undone.
  EXPECT_EQ(line("new\020\016\037\r"), "");
  EXPECT_EQ(line("\020X\016\020\r"), "echo twoX");
  EXPECT_EQ(the_history[3]->line, "echo two");
}

TEST_F(Search, PreservePoint) {
  _zk_history_preserve_point = 1;
  EXPECT_EQ(line("abcdefghij\002\002\002\002\002\020X\r"), "echo Xtwo");
  _zk_history_preserve_point = 0;
  _zk_history_saved_point = -1;
}

// Random keys over the search commands: a line (or end of input) always
// comes back and the searches leave no state behind.
TEST_F(Search, RandomKeysEndCleanly) {
  static const char keys[] = "abelo -^*\022\023\007\027\031\177\020\016\001\005\033p\033n\037\033[A\033[D";
  // SEARCH_SEED runs a longer series from another seed.
  const char *env = std::getenv("SEARCH_SEED");
  unsigned seed = env ? std::atoi(env) : 777;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int n = 0; n < (env ? 5000 : 300); n++) {
    std::string typed;
    int len = 3 + static_cast<int>(rnd() % 30);
    for (int i = 0; i < len; i++) typed.push_back(keys[rnd() % (sizeof keys - 1)]);
    typed += "\r";
    line(typed);
    EXPECT_FALSE(ZK_ISSTATE(ZK_STATE_ISEARCH | ZK_STATE_NSEARCH | ZK_STATE_SEARCH)) << typed;
    EXPECT_EQ(_zk_iscxt, nullptr);
    EXPECT_LE(zk_point, zk_end);
  }
}

}  // namespace
