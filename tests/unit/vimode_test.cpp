// vi editing mode driven with scripted keys through a pipe: each case types
// keys into an empty line and checks the line returned.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/unit/editor_driver.h"

#include <cstring>

#include "editing/history/history.h"
#include "editing/lineedit/complete.h"
#include "editing/lineedit/zelkor.h"
#include "editing/lineedit/zkprivate.h"

namespace {

class Vi : public EditorDriver {
 protected:
  // The base fixture has to be set up first. Mode 0 selects vi editing for the lines that follow.
  void SetUp() override {
    EditorDriver::SetUp();
    zk_clear_history();
    zk_editing_mode = 0;
  }
  // The mode, keymap and history are globals shared with the other editor tests in the same
  // program, so the default mode and the standard keymap are put back here.
  void TearDown() override {
    zk_editing_mode = 1;
    _zk_keymap = plome_standard_keymap;
    EditorDriver::TearDown();
    _zk_free_saved_history_line();  // a line left in history motion keeps its undo list
    zk_clear_history();
  }
};

struct vi_case {
  const char *what;
  // An octal escape takes at most three digits, so "\0330" is ESC followed by the key 0, not one
  // character. The literals split before a count are split for reading.
  const char *keys;  // typed into an empty line; ESC is \033
  const char *result;
};

// Motions are checked by inserting '#' where they leave the cursor.
const vi_case motion_cases[] = {
    {"w", "one two three\0330wi#\033\n", "one #two three"},
    {"count w", "one two three four\0330" "2wi#\033\n", "one two #three four"},
    {"w stops at punctuation", "a.b c.d\0330wi#\033\n", "a#.b c.d"},
    {"W skips punctuation", "a.b c.d\0330Wi#\033\n", "a.b #c.d"},
    {"b", "one two three\033bi#\033\n", "one two #three"},
    {"b over punctuation", "foo.bar\033bi#\033\n", "foo.#bar"},
    {"B", "foo.bar baz\033" "2Bi#\033\n", "#foo.bar baz"},
    {"e", "one two\0330ea#\033\n", "one# two"},
    {"E", "a.b c\0330Ea#\033\n", "a.b# c"},
    {"^ skips blanks", "  ab cd\033^i#\033\n", "  #ab cd"},
    {"0 and $", "abc\0330$a#\033\n", "abc#"},
    {"| column", "abcdef\0333|i#\033\n", "ab#cdef"},
    {"| beyond the end", "abc\03399|a#\033\n", "abc#"},
    {"% forward", "(a (b) c)\0330%i#\033\n", "(a (b) c#)"},
    {"% backward", "(a (b) c)\033%i#\033\n", "#(a (b) c)"},
    {"% finds the next bracket", "x [y] z\0330%i#\033\n", "x [y#] z"},
    {"% without brackets stays", "abc\0330l%i#\033\n", "a#bc"},
    {"f and ;", "a-b-c-d\0330f-;i#\033\n", "a-b#-c-d"},
    {"t", "a-b-c-d\0330tci#\033\n", "a-b#-c-d"},
    {"F and ,", "a-b-c-d\033F-F-,i#\033\n", "a-b-c#-d"},
    {"T", "a-b-c-d\033Tbi#\033\n", "a-b#-c-d"},
    {"count f", "a-b-c-d\0330" "3f-i#\033\n", "a-b-c#-d"},
    {"h and l", "abcd\0330llhi#\033\n", "a#bcd"},
};

// The counts multiply in 2d3w: six words go and "g h" is left. In "ab", x takes the "a" and 3p
// puts it three times after the "b", giving "baaa". For the backward d%, the cursor is on "b", the
// next bracket is ")", and its partner "(" starts the deletion; the "b" itself stays, giving "fb)
// c".
const vi_case edit_cases[] = {
    {"x", "abc\0330x\n", "bc"},
    {"x at the end leaves point on the new last character", "abc\033xi#\033\n", "a#b"},
    {"count x stops at the end", "abc\0330l9x\n", "a"},
    {"X", "abc\033X\n", "ac"},
    {"X at the start does nothing", "abc\0330X\n", "abc"},
    {"dw", "one two three\0330dw\n", "two three"},
    {"dw on the last word", "one two\033bdw\n", "one "},
    {"de", "one two\0330de\n", " two"},
    {"db", "one two\033db\n", "one o"},
    {"dd", "one two\033dd\n", ""},
    {"count dd kills the one line", "one two\033" "3dd\n", ""},
    {"d$", "one two\0330wd$\n", "one "},
    {"D", "one two\0330wD\n", "one "},
    {"d0", "one two\033d0\n", "o"},
    {"operator count times motion count", "a b c d e f g h\0330" "2d3w\n", "g h"},
    {"dfx", "abcxdef\0330dfx\n", "def"},
    {"dtx", "abcxdef\0330dtx\n", "xdef"},
    {"d%", "f(a, b) c\0330f(d%\n", "f c"},
    {"d% backward excludes the start", "f(a, b) c\0330fbd%\n", "fb) c"},
    {"d with a key that is no motion", "abc\0330dq\n", "abc"},
    {"cw on the first letter changes the word only", "one two\0330cwX\033\n", "X two"},
    {"cw count", "a b c\0330" "2cwX\033\n", "X c"},
    {"cc", "abc def\033ccX\033\n", "X"},
    {"C", "abc def\0330wCX\033\n", "abc X"},
    {"c$", "abc def\0330wc$X\033\n", "abc X"},
    {"s", "abc\0330sX\033\n", "Xbc"},
    {"count s", "abcd\0330" "2sX\033\n", "Xcd"},
    {"S", "abc\033SX\033\n", "X"},
    {"yw and P", "one two\0330ywP\n", "one one two"},
    {"yy and p", "ab\033yyp\n", "abab"},
    {"y leaves the line", "one two\0330y$\n", "one two"},
    {"x and p swap characters", "ab\0330xp\n", "ba"},
    {"count p", "ab\0330x3p\n", "baaa"},
    {"r", "abc\0330rX\n", "Xbc"},
    {"count r", "abcd\0330" "3rX\n", "XXXd"},
    {"r then ESC leaves the line", "abc\0330r\033\n", "abc"},
    {"~", "aBc-d\0330~~~~~\n", "AbC-D"},
    {"count ~", "abc\0330" "2~\n", "ABc"},
    {"R overstrikes", "abcdef\0330RXY\033\n", "XYcdef"},
    {"R past the end appends", "ab\0330lRXYZ\033\n", "aXYZ"},
    {"R backspace restores", "abcdef\0330RXY\177\033\n", "Xbcdef"},
    {"R backspace past the start rings", "abc\0330lRX\177\177\033\n", "abc"},
    {"i a I A", "bc\033Ia\033A d\033\n", "abc d"},
    {"a at the end", "ab\033ac\033\n", "abc"},
    {"u undoes x", "abc\0330xu\n", "abc"},
    {"u undoes a whole change", "one two\0330cwX\033u\n", "one two"},
    {"u undoes an insertion", "ab\033icd\033u\n", "ab"},
    {"C-w in insertion", "foo bar\027\n", "foo "},
    {"C-w after blanks at the end", "foo bar  \027\n", "foo "},
    {"C-w stops at punctuation", "a/bc\027\n", "a/"},
    {"marks", "abcdef\0330lma$`ai#\033\n", "a#bcdef"},
    {"unset mark rings", "abc\033`bi#\033\n", "ab#c"},
    {"backquote twice goes to the mark", "abc\0330ll``i#\033\n", "#abc"},
};

// After ESC the cursor sits on the last character inserted, and '.' inserts before it. So "hi"
// typed before "x" and repeated gives "h" + "hi" + "ix". The long case works alike: 24 characters,
// then the 25 repeated ones, then the final "4". A count typed before '.' replaces the stored one:
// x and then 3. remove one and three characters, leaving "ef".
const vi_case redo_cases[] = {
    {"insert again before point", "x\033ihi\033.\n", "hhiix"},
    {"first insertion of the line", "ab\033.\n", "aabb"},
    {"dw again", "a b c d\0330dw.\n", "c d"},
    {"cw again", "a b c\0330cwX\033w.\n", "X X c"},
    {"count kept", "abcdef\0330" "2x.\n", "ef"},
    {"explicit count replaces it", "abcdef\0330x3.\n", "ef"},
    {"df again", "acxcyc\0330dfc.\n", "yc"},
    {"r again", "abcd\0330rXl.\n", "XXcd"},
    {"~ again", "abcd\0330~.\n", "ABcd"},
    {"a again", "xy\0330ab\033.\n", "xbby"},
    {"A again", "ab\033A!\0330.\n", "ab!!"},
    {"C again", "a b\0330Cxy\033.\n", "xxy"},
    {"R again", "abcdef\0330RXY\033l.\n", "XYXYef"},
    {"R again in the middle", "abcdef\0330lRXY\033l.\n", "aXYXYf"},
    {"p again", "ab\0330x$p.\n", "baa"},
    {"long insertion again", "\033i0123456789012345678901234\033.\n",
     "012345678901234567890123" "0123456789012345678901234" "4"},
};

TEST_F(Vi, Motions) {
  // The cases share one fixture, so what one line leaves behind is present for the next. EXPECT
  // lets the remaining rows run after a failure, and the label names the failing row.
  for (const auto &c : motion_cases) EXPECT_EQ(line(c.keys), c.result) << c.what;
}

TEST_F(Vi, Edits) {
  for (const auto &c : edit_cases) EXPECT_EQ(line(c.keys), c.result) << c.what;
}

TEST_F(Vi, Redo) {
  for (const auto &c : redo_cases) EXPECT_EQ(line(c.keys), c.result) << c.what;
}

TEST_F(Vi, MarksAreForgottenAtTheNextLine) {
  EXPECT_EQ(line("abc\0330ma\n"), "abc");
  // The mark was set at column 0 of the first line. If it survived, the result would be "#xyz"; as
  // it is unset, the jump does nothing and the cursor stays on "z".
  EXPECT_EQ(line("xyz\033`ai#\033\n"), "xy#z");
}

TEST_F(Vi, EachLineStartsInInsertion) {
  EXPECT_EQ(line("ab\033\n"), "ab");
  // The line before ended in command mode. Were that mode kept, "c" and "d" would be taken as
  // commands and not as text.
  EXPECT_EQ(line("cd\n"), "cd");
}

TEST_F(Vi, HistoryMotion) {
  add_history("first");
  add_history("second");
  EXPECT_EQ(line("\033k\n"), "second");
  // Accepted lines are not added to the history here, so it still holds two entries and each call
  // counts back from the same end.
  EXPECT_EQ(line("\033kk\n"), "first");
  // The unfinished line is kept while k shows an older one, and j brings it back.
  EXPECT_EQ(line("new\033kj\n"), "new");
  // The count before G is the number of the entry, starting with 1 for the oldest.
  EXPECT_EQ(line("\033" "1G\n"), "first");
  EXPECT_EQ(line("\033" "9G\n"), "");  // no such entry: bell
}

TEST_F(Vi, HistoryLineStartsAtColumnZero) {
  add_history("echo hi");
  // A line fetched with k has the cursor on its first character, so the insertion goes in front of
  // it.
  EXPECT_EQ(line("\033ki#\033\n"), "#echo hi");
}

TEST_F(Vi, YankArg) {
  add_history("echo one two");
  EXPECT_EQ(line("x\033_\n"), "x two");
  // The count is a word number starting at 1: "echo" is word 1 and "one" is word 2. Without a
  // count the last word is taken. A blank is put before the word in both cases.
  EXPECT_EQ(line("x\033" "2_\n"), "x one");
}

TEST_F(Vi, Search) {
  add_history("echo alpha");
  add_history("ls -l");
  add_history("echo beta");
  // The first newline ends the search string and the second accepts the line found. The search
  // goes from the newest entry to older ones.
  EXPECT_EQ(line("\033/echo\n\n"), "echo beta");
  EXPECT_EQ(line("\033/echo\nn\n"), "echo alpha");
  // n moves on to "echo alpha" and N turns back to the newer match.
  EXPECT_EQ(line("\033/echo\nnN\n"), "echo beta");
  EXPECT_EQ(line("\033/^ls\n\n"), "ls -l");
  // '^' ties the string to the start of the entry: "-l" occurs in "ls -l", but not at its start,
  // so the line stays empty.
  EXPECT_EQ(line("\033/^-l\n\n"), "");
  EXPECT_EQ(line("\033/e*a\n\n"), "echo beta");
  // After a failed search the editor is still in command mode, so x is a command on an empty line
  // and no text appears.
  EXPECT_EQ(line("\033/nothing\nx\n"), "");
  // An empty string repeats the last one.
  EXPECT_EQ(line("\033/alpha\n\n"), "echo alpha");
  EXPECT_EQ(line("\033/\n\n"), "echo alpha");
  // The line found moves the history position: k goes on from there.
  EXPECT_EQ(line("\033/ls\nk\n"), "echo alpha");
}

TEST_F(Vi, SearchAbortRestoresLine) {
  add_history("echo alpha");
  // C-c leaves the search after part of the string was typed, and the line being edited returns
  // unchanged.
  EXPECT_EQ(line("typed\033/al\003\n"), "typed");
  // Rubbing out with no search text typed also leaves the search.
  EXPECT_EQ(line("typed\033/\177\n"), "typed");
}

TEST_F(Vi, BadInputDoesNotBreakTheLine) {
  // Stray keys, keys at the ends of the line and an empty line.
  EXPECT_EQ(line("\033xXdwdbD~rX.u%;,`m\n"), "");
  EXPECT_EQ(line("\033" "999999999x\n"), "");
  // A count far beyond the one line is harmless: dd clears the line once.
  EXPECT_EQ(line("a\033" "99999dd\n"), "");
  // The column is limited to the last character, so x removes the "b".
  EXPECT_EQ(line("ab\033" "5000|x\n"), "a");
}

TEST_F(Vi, RebindingsThatWouldRecurseRingInstead) {
  // The keymap is global, so both entries are copied before they are rebound and are put back at
  // the end.
  keymap_entry x = vi_movement_keymap['x'], w = vi_movement_keymap['w'];
  // Forgets the command recorded by earlier tests, so that the first redo below can repeat only
  // what this line typed.
  _zk_vi_reset_last();
  zk_bind_key_in_map('x', zk_vi_redo, vi_movement_keymap);
  // The first x repeats the insertion of "abc" before the final "c", giving "ab" + "abc" + "c".
  // The second x adds nothing.
  EXPECT_EQ(line("abc\033xx\n"), "ababcc");
  zk_bind_key_in_map('w', zk_vi_delete_to, vi_movement_keymap);
  // Here the delete command reads a motion key that is itself bound to delete. Neither dw nor the
  // repeat may change the text.
  EXPECT_EQ(line("a b\0330dw.\n"), "a b");
  vi_movement_keymap['x'] = x;
  vi_movement_keymap['w'] = w;
}

TEST_F(Vi, MotionReboundToReplaceTheLine) {
  add_history("a much longer line from the history");
  keymap_entry w = vi_movement_keymap['w'];
  zk_bind_key_in_map('w', zk_previous_history, vi_movement_keymap);
  // The motion swaps in a longer line while the delete is waiting for its end position. Positions
  // taken in "ab" must not be applied to the new text, so the history line comes back whole.
  EXPECT_EQ(line("ab\0330dw\n"), "a much longer line from the history");
  vi_movement_keymap['w'] = w;
}

TEST_F(Vi, MultibyteCharacters) {
  // setlocale returns null where the locale is not installed; the byte sequences below would then
  // not count as single characters.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no UTF-8 locale";
  EXPECT_EQ(line("a\xc3\xa9 b\0330wi#\033\n"), "a\xc3\xa9 #b");
  // The last character takes two bytes, and x has to remove both, or half a character would stay
  // in the line.
  EXPECT_EQ(line("x\xc3\xa9\033x\n"), "x");
  // The replacement key also arrives as two bytes and is read to its end. The literal is split
  // because "b" is a hexadecimal digit and would join the escape before it.
  EXPECT_EQ(line("ab\0330r\xc3\xa9\n"), "\xc3\xa9" "b");
  // Changing case works on the whole character: bytes c3 a9 become c3 89. The cursor then stands
  // on "z", which the second ~ changes.
  EXPECT_EQ(line("\xc3\xa9z\0330~l~\n"), "\xc3\x89Z");
  EXPECT_EQ(line("\xc3\xa9\xc3\xa9\033X\n"), "\xc3\xa9");
  // The locale belongs to the whole process, so the plain one is put back for the tests that
  // follow.
  std::setlocale(LC_CTYPE, "C");
}

// Random key sequences over the vi commands, searches included: whatever
// the keys, a line (or end of input) comes back and the buffer stays sane.
TEST_F(Vi, RandomKeysKeepTheLineSane) {
  static const char keys[] =
      "abcdefhijklmnoprstuwxyzBCDEFGIPRSTWXY0123456789$^%;,.~|`/?nN_-+ ()[]{}"
      "\033\177\027\022\023\007\025\031\010\004\037\005\r\020\016";
  for (const char *h : {"echo one two", "ls -l (x)", "echo [a] {b}"}) add_history(h);
  // VI_SEED runs a longer series from another seed.
  const char *env = std::getenv("VI_SEED");
  // The fixed default seed makes an ordinary run repeatable, so a failure can be reproduced from
  // the typed text in its message.
  unsigned seed = env ? std::atoi(env) : 12345;
  auto rnd = [&seed]() {
    // Unsigned arithmetic wraps round by definition, so the generator gives the same sequence
    // wherever unsigned has the same width.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int n = 0; n < (env ? 5000 : 300); n++) {
    std::string typed;
    int len = 5 + static_cast<int>(rnd() % 40);
    // The length is reduced by one to leave out the literal's closing NUL. Together with the 5 to
    // 44 keys chosen above, the newline below ends the sequence.
    for (int i = 0; i < len; i++) typed.push_back(keys[rnd() % (sizeof keys - 1)]);
    typed += "\n";
    // The keys are printed before they are used, so a hang or a crash still shows which sequence
    // led to it.
    if (std::getenv("VI_TRACE")) std::fprintf(stderr, "TYPED %s\n", typed.c_str());
    std::optional<std::string> r = line(typed);
    // Keys such as C-d can end the input, in which case there is no line to examine; the cursor
    // check below applies either way.
    if (r) {
      EXPECT_EQ(r->find('\0'), std::string::npos) << typed;
    }
    EXPECT_LE(zk_point, zk_end);
  }
}

}  // namespace

namespace {

const char *const vi_words[] = {"alpha", "alpine", "beta"};

// A generator is called repeatedly for one completion: state 0 restarts the scan, later calls
// continue it, and null ends the list. Each match is a strdup copy, so the caller gets its own
// allocated string and not a pointer into the table.
char *vi_word_generator(const char *text, int state) {
  static std::size_t i;
  if (state == 0) i = 0;
  while (i < std::size(vi_words)) {
    // The index moves on before the comparison, so the next call resumes after the word just
    // returned. "alp" therefore gives "alpha", then "alpine", then null.
    const char *w = vi_words[i++];
    if (std::strncmp(w, text, std::strlen(text)) == 0) return strdup(w);
  }
  return nullptr;
}

}  // namespace

// '*' inserts every match of the word under the cursor and starts inserting,
// '\' completes it; both take the word from its end, wherever the cursor is.
TEST_F(Vi, CompleteCommand) {
  zk_completion_entry_function = vi_word_generator;
  EXPECT_EQ(line("echo alp\033b*X\033\n"), "echo alpha alpine X");
  // "be" fits one word, so it is completed in full and a blank is added after it.
  EXPECT_EQ(line("echo be\033b\\\n"), "echo beta ");
  // The generator is a global hook and would otherwise stay in force for later tests.
  zk_completion_entry_function = nullptr;
}
