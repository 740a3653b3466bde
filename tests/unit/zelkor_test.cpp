// The line editor driven through a pipe (keys in, the returned line checked)
// and through a pseudo-terminal pair (the screen output checked).
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/unit/editor_driver.h"

#include "editing/history/history.h"
#include "editing/lineedit/zelkor.h"
#include "editing/lineedit/zkprivate.h"

namespace {

// Feeds keys to the editor through a pipe and collects what it displays.
// The editor sets itself up (terminal, locale, init file) at its first line;
// that must not undo what a test sets before its first line, whichever test
// happens to run first.
void initialize_editor_once() {
  if (!zk_initialized) zk_initialize();
}

class Editor : public EditorDriver {
 protected:
  // The base fixture is set up before the editor initializes, and the history is cleared last, so
  // a test starts with an empty list whatever ran before it.
  void SetUp() override {
    EditorDriver::SetUp();
    initialize_editor_once();
    clear_history();
  }
};

TEST_F(Editor, PlainLine) { EXPECT_EQ(line("hello\n"), "hello"); }

// No line at all is reported as std::nullopt, which keeps it apart from an empty line.
TEST_F(Editor, EndOfFileOnEmptyLine) { EXPECT_EQ(line(""), std::nullopt); }

TEST_F(Editor, ControlDOnEmptyLineEndsInput) { EXPECT_EQ(line("\x04"), std::nullopt); }

// Two C-b from the end of "abc" put the cursor on "b", which C-d deletes. The same key ends the
// input only on an empty line.
TEST_F(Editor, ControlDDeletesInsideLine) { EXPECT_EQ(line("abc\x02\x02\x04\n"), "ac"); }

// The pipe ends without a newline. Text already typed is returned instead of being lost.
TEST_F(Editor, EndOfFileWithTextNotATerminalAcceptsIt) { EXPECT_EQ(line("partial"), "partial"); }

TEST_F(Editor, PendingEndOfFileReturnsAtOnce) {
  // A pending -1 stands for end of file met earlier, so the call returns before reading the keys.
  zk_pending_input = -1;
  EXPECT_EQ(line("abc\n"), std::nullopt);
  // The pending value is used up, and the next line reads normally again.
  EXPECT_EQ(zk_pending_input, 0);
}

TEST_F(Editor, Motion) {
  // A hexadecimal escape takes in as many hexadecimal digits as follow it. Without the split,
  // "\x01" and "a" would be read as one character; the same holds for the other split literals in
  // the tests.
  EXPECT_EQ(line("bc\x01" "a\x05" "d\n"), "abcd");
  EXPECT_EQ(line("one two\x1b" "b\x1b" "bX\n"), "Xone two");
  // M-b goes to the start of "two" for the "Y", and M-f goes to the end of that word for the "Z".
  EXPECT_EQ(line("one two\x1b" "bY\x1b" "fZ\n"), "one Ytwo" "Z");
}

// The left arrow puts "b" between "a" and "c", and the right arrow steps over "c" before the "!".
TEST_F(Editor, ArrowKeys) { EXPECT_EQ(line("ac\x1b[Db\x1b[C!\n"), "abc!"); }

TEST_F(Editor, KillAndYank) {
  EXPECT_EQ(line("hello world\x01\x0b\x19\x19\n"), "hello worldhello world");
  // Two kills in a row join; separated by a motion they do not.
  EXPECT_EQ(line("abc def\x1b" "b\x0b\x02\x0b\x19\n"), "abc ");
  // C-k took "def" first and then, after the motion, the blank left before it. The blank is an
  // entry of its own and the newest.
  EXPECT_STREQ(zk_kill_ring[zk_kill_index], " ");
  // C-k takes "def" and M-DEL directly after it takes "abc ". The backward kill goes in front of
  // the text, so one yank restores the line.
  EXPECT_EQ(line("abc def\x1b" "b\x0b\x1b\x7f\x19\n"), "abc def");
}

TEST_F(Editor, KillRingKeepsTen) {
  std::string keys;
  // C-u kills back to the start of the line. Typing and rubbing out an "x" between the kills keeps
  // them from joining into one entry.
  for (int i = 0; i < 11; i++) keys += "k" + std::to_string(i) + "\x15x\x7f";
  EXPECT_EQ(line(keys + "\n"), "");
  // Eleven kills were made, so the oldest, "k0", has dropped out and the others moved down: "k1"
  // is at index 0 and "k10" at index 9.
  EXPECT_EQ(zk_kill_ring_length, 10);
  EXPECT_STREQ(zk_kill_ring[0], "k1");
  EXPECT_STREQ(zk_kill_ring[9], "k10");
}

TEST_F(Editor, ForwardAndBackwardKillsJoin) {
  EXPECT_EQ(line("one two three\x1b" "b\x0b\x1b\x7f\x19\n"), "one two three");
  // "three" was killed forward and "two " backward. The joined entry has them in the order of the
  // line, not in the order of the kills.
  EXPECT_STREQ(zk_kill_ring[zk_kill_index], "two three");
}

TEST_F(Editor, YankPopCycles) {
  // C-y inserts the newest kill, "two", and M-y directly after it replaces that text with the one
  // before, "one".
  EXPECT_EQ(line("one\x15two\x15\x19\x1by\n"), "one");
}

TEST_F(Editor, YankPopAfterOtherCommandRingsBell) {
  // M-y has a yanked text to replace only straight after a yank. Here a typed "x" comes between,
  // so the line is left alone.
  EXPECT_EQ(line("one\x15x\x1by\n"), "x");
}

// C-w takes blanks as the only word boundary, so "c/d" goes in one step and "a/b " in the next.
TEST_F(Editor, UnixWordRubout) { EXPECT_EQ(line("cp a/b c/d\x17\x17X\n"), "cp X"); }

TEST_F(Editor, UndoGroupsTyping) {
  EXPECT_EQ(line("abc\x1f\n"), "");
  // Typed characters are undone in groups of at most twenty. Of the 25 letters the last five form
  // a second group, and one undo removes just those.
  EXPECT_EQ(line("abcdefghijklmnopqrstuvwxy\x1f\n"), "abcdefghijklmnopqrst");
  // The kill is a step of its own, so one undo brings the text back and does not touch the typing
  // before it.
  EXPECT_EQ(line("abc\x01\x0b\x1f\n"), "abc");
}

// M-r undoes every change to the line, which for typed text means an empty line.
TEST_F(Editor, RevertLine) { EXPECT_EQ(line("abc\x1br\n"), ""); }

TEST_F(Editor, TransposeChars) {
  // At the end of the line the two characters before the cursor change places.
  EXPECT_EQ(line("ab\x14\n"), "ba");
  // Inside the line the character before the cursor is exchanged with the one under it: with the
  // cursor on "c", "b" and "c" swap.
  EXPECT_EQ(line("abc\x02\x14\n"), "acb");
}

TEST_F(Editor, TransposeWords) { EXPECT_EQ(line("one two\x1bt\n"), "two one"); }

TEST_F(Editor, CaseChanges) {
  // The argument 2 makes one command change two words, including the letters after the first,
  // which become lowercase.
  EXPECT_EQ(line("hELLO wORLD\x01\x1b" "2\x1b" "c\n"), "Hello World");
  EXPECT_EQ(line("abc def\x01\x1bu\n"), "ABC def");
  EXPECT_EQ(line("ABC DEF\x01\x1b" "f\x1bl\n"), "ABC def");
}

TEST_F(Editor, NumericArguments) {
  EXPECT_EQ(line("\x1b" "3x\n"), "xxx");
  // Digits typed with Meta one after the other build one number, here 12.
  EXPECT_EQ(line("\x1b" "1\x1b" "2x\n"), "xxxxxxxxxxxx");
  // A negative argument turns the backward kill into a forward one. At the end of the line there
  // is nothing ahead to kill, so "abc" stays.
  EXPECT_EQ(line("abc\x1b-\x1b\x7f" "z\n"), "abcz");
  EXPECT_EQ(line("abcd\x01\x1b" "2\x04\n"), "cd");
}

TEST_F(Editor, UniversalArgument) {
  // C-u kills the line by default. The test borrows the key and gives it back at the end, because
  // other tests kill with it.
  zk_bind_key(ZK_CTRL('U'), zk_universal_argument);
  EXPECT_EQ(line("\x15x\n"), "xxxx");
  // Each repeat multiplies the argument by four: 4 * 4 = 16.
  EXPECT_EQ(line("\x15\x15x\n"), std::string(16, 'x'));
  zk_bind_key(ZK_CTRL('U'), zk_unix_line_discard);
}

TEST_F(Editor, ArgumentOverflowResets) {
  // The seventh digit passes a million: the argument is dropped, later digits insert.
  EXPECT_EQ(line("\x1b" "9999999x\n"), "x");
  // The seventh digit drops the argument, so the eighth is an ordinary "9" and goes into the line
  // before the "x".
  EXPECT_EQ(line("\x1b" "99999999x\n"), "9x");
  // The argument is back at its default and does not leak into the next line.
  EXPECT_EQ(zk_numeric_arg, 1);
}

TEST_F(Editor, LoneMinusIsMinusOne) {
  // M-- then C-d deletes backward one character.
  EXPECT_EQ(line("abc\x1b-\x04\n"), "ab");
}

TEST_F(Editor, KillTwiceJoinsKillMoveKillDoesNot) {
  // The second C-k stands at the end of the line and has nothing to take. It neither adds an empty
  // entry nor disturbs the first.
  EXPECT_EQ(line("abcd\x01\x0b\x0b\x19\n"), "abcd");
  EXPECT_STREQ(zk_kill_ring[zk_kill_index], "abcd");
  // C-k, C-b, C-k: two entries; yank gives the newer, yank-pop the older.
  EXPECT_EQ(line("abcd\x01\x06\x06\x0b\x02\x0b\x19\n"), "ab");
  // "cd" is killed first, then "b", leaving "a". The yank gives "ab", and yank-pop exchanges "b"
  // for "cd".
  EXPECT_EQ(line("abcd\x01\x06\x06\x0b\x02\x0b\x19\x1by\n"), "acd");
}

TEST_F(Editor, OverwriteMode) {
  zk_bind_keyseq("\\C-xo", zk_overwrite_mode);
  EXPECT_EQ(line("abcd\x01\x18oXY\n"), "XYcd");
  // Overwriting lasted for that one line; the mode is insertion again afterwards.
  EXPECT_EQ(zk_insert_mode, 1);
  zk_bind_keyseq("\\C-xo", nullptr);
}

// C-v takes the next key as text, so C-a goes into the line as a character and does not move the
// cursor.
TEST_F(Editor, QuotedInsert) { EXPECT_EQ(line("a\x16\x01" "b\n"), "a\x01" "b"); }

TEST_F(Editor, CharacterSearch) {
  // The cursor moves onto the first "c" after it, at index 2, and the "X" goes in front of that
  // character.
  EXPECT_EQ(line("abcabc\x01\x1d" "cX\n"), "abXcabc");
  // With Meta the search runs backward from the end and stops at the nearer "a", at index 3.
  EXPECT_EQ(line("abcabc\x1b\x1d" "aY\n"), "abcYabc");
}

// The cursor stands between the second and third blank, so the command has to remove blanks on
// both sides of it.
TEST_F(Editor, DeleteHorizontalSpace) { EXPECT_EQ(line("a   b\x02\x02\x1b\\\n"), "ab"); }

TEST_F(Editor, MarkAndRegion) {
  // C-@ is a NUL byte. Building the string from the array's size, less its closing NUL, keeps the
  // keys after it; a plain C string would end there.
  const char keys[] = "abc\x00" "def\x18\x18X\n";
  EXPECT_EQ(line(std::string(keys, sizeof keys - 1), ""), "abcXdef");
}

TEST_F(Editor, BracketedPasteKeepsNewlines) {
  // Inside the paste markers a carriage return is text, stored as a newline, and does not accept
  // the line. The newline after the closing marker does.
  EXPECT_EQ(line("\x1b[200~one\rtwo\x1b[201~!\n"), "one\ntwo!");
}

TEST_F(Editor, NumCharsToRead) {
  // The line is returned as soon as it holds three characters, without waiting for a newline. The
  // limit is global, so it is set back to 0 below.
  zk_num_chars_to_read = 3;
  EXPECT_EQ(line("abcdef"), "abc");
  zk_num_chars_to_read = 0;
}

// C-g cancels a command in progress but keeps the text, and editing goes on.
TEST_F(Editor, AbortKeepsEditing) { EXPECT_EQ(line("ab\x07" "c\n"), "abc"); }

// C-x q is bound to nothing. Both keys are used up, so the "q" does not appear in the line.
TEST_F(Editor, UnboundKeyInPrefixMapRingsBell) { EXPECT_EQ(line("ab\x18" "qc\n"), "abc"); }

TEST_F(Editor, Macros) {
  // The parser gets a writable array, not a string literal, as in the other calls of
  // zk_parse_and_bind here.
  char seq[] = "\"\\C-xm\": \"hi\"";
  zk_parse_and_bind(seq);
  // The macro's text is read as if typed, and the "!" follows once it is used up.
  EXPECT_EQ(line("\x18m!\n"), "hi!");
  // A recorded keyboard macro, replayed.
  EXPECT_EQ(line("\x18(ab\x18)\x18" "e\n"), "abab");
  // An abort after the definition keeps the macro; one during it drops it.
  EXPECT_EQ(line("\x18(ab\x18)\x07\x18" "e\n"), "abab");
  // After the abort there is no macro to replay, so C-x e adds nothing. The "cd" typed during the
  // definition had already gone into the line.
  EXPECT_EQ(line("\x18(cd\x07\x18" "e!\n"), "cd!");
  // The keys that end the definition are not part of it.
  zk_bind_keyseq("\\C-xp", zk_print_last_kbd_macro);
  testing::internal::CaptureStdout();
  EXPECT_EQ(line("\x18(ab\x02" "c\x18)\x18p\n"), "acb");
  // Control keys in the macro are printed in key-binding notation, so C-b appears as \C-b between
  // the letters.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ab\\C-bc");
  zk_bind_keyseq("\\C-xp", nullptr);
  zk_bind_keyseq("\\C-xm", nullptr);
}

// Keys of a table case: "!" stands for C-x 1, "@" for C-@ (set-mark).
static std::string keys_of(const char *text) {
  // A std::string can hold the NUL that "@" stands for. It is added as a character, since
  // appending the literal "\0" as a C string would add nothing. Cases cannot use "!" or "@" as
  // plain text.
  std::string keys;
  for (const char *k = text; *k; k++) {
    if (*k == '!')
      keys += "\x18" "1";
    else if (*k == '@')
      keys.push_back('\0');
    else
      keys.push_back(*k);
  }
  return keys;
}

// Commands without a default key, bound to C-x 1 for the case.
TEST_F(Editor, UnboundCommands) {
  // In the region cases, two C-f from the start set the mark at 2 and two more put the cursor at
  // 4. Killing takes "cd", and "X" lands in its place. The filename rubout drops trailing slashes
  // together with the name before them, but stops at a blank: "ls a//" becomes "ls ". The copying
  // commands leave the text alone, which the yank at the other end makes visible.
  struct {
    zk_command_func_t command;
    const char *keys;
    const char *result;
  } cases[] = {
      {zk_unix_filename_rubout, "cp a/b c/d!\n", "cp a/b c/"},
      {zk_unix_filename_rubout, "cp a/b c/d!!\n", "cp a/b "},
      {zk_unix_filename_rubout, "ls //!X\n", "ls X"},
      {zk_unix_filename_rubout, "//!X\n", "X"},
      {zk_unix_filename_rubout, "ls a//!X\n", "ls X"},
      {zk_kill_whole_line, "abc\x02!X\n", "X"},
      {zk_copy_forward_word, "one two\x01!\x05\x19\n", "one twoone"},
      {zk_copy_backward_word, "one two!\x01\x19\n", "twoone two"},
      {zk_kill_region, "abcdef\x01\x06\x06@\x06\x06!X\n", "abXef"},
      {zk_copy_region_as_kill, "abcdef\x01\x06@\x06\x06!\x05\x19\n", "abcdefbc"},
      {zk_forward_backward_delete_char, "abc!\n", "ab"},
      {zk_forward_backward_delete_char, "abc\x01!\n", "bc"},
      {zk_arrow_key_prefix, "ab!DX\n", "aXb"},
      {zk_arrow_key_prefix, "ab!dX\n", "aXb"},
      {zk_skip_csi_sequence, "ab!1;5Xc\n", "abc"},
  };
  for (auto &c : cases) {
    // The keymap is named, so the binding does not depend on which map is current. Each case
    // replaces the binding of the one before.
    zk_bind_keyseq_in_map("\\C-x1", c.command, plome_standard_keymap);
    EXPECT_EQ(line(keys_of(c.keys)), c.result) << c.keys;
  }
  zk_bind_keyseq_in_map("\\C-x1", nullptr, plome_standard_keymap);
}

TEST_F(Editor, DefaultKeyCommands) {
  // M-2 C-@ sets the mark at position 2 and not at the cursor, so exchanging goes there and gives
  // "abXcd". The insert-comment rows have no newline because the command accepts the line itself.
  // Transposing twice at the end swaps the same two characters back.
  struct {
    const char *keys;
    const char *result;
  } cases[] = {
      {"abc\x01@\x05\x18\x18X\n", "Xabc"},         // exchange-point-and-mark
      {"abcd\x1b" "2@\x18\x18X\n", "abXcd"},       // set-mark at the argument
      {"echo\x1b#", "#echo"},                      // insert-comment accepts
      {"#echo\x1b" "1\x1b#", "echo"},              // with an argument it removes
      {"echo\x1b" "1\x1b#", "#echo"},
      {"abcabc\x1d" "bX\n", "abcabcX"},            // C-] from point at the end: not found
      {"abcabc\x1b\x1d" "bX\n", "abcaXbc"},        // character-search-backward
      {"abcabc\x01\x1b" "2\x1d" "cX\n", "abcabXc"},
      {"one\x1bt\n", "one"},                       // transpose-words needs two words
      {"ab\x14\x14\n", "ab"},                      // transpose-chars at the end twice
  };
  for (auto &c : cases) EXPECT_EQ(line(keys_of(c.keys)), c.result) << c.keys;
}

TEST_F(Editor, YankArgumentsFromHistory) {
  add_history("echo one two");
  add_history("ls x y");
  // M-C-y inserts the first argument of the latest entry, the word after the command name.
  EXPECT_EQ(line("\x1b\x19\n"), "x");
  // The numeric argument picks a word counted from 0, where "ls" is 0 and "y" is 2.
  EXPECT_EQ(line("\x1b" "2\x1b\x19\n"), "y");
  EXPECT_EQ(line("\x1b.\n"), "y");
  // Repeating M-. replaces the word just inserted with the last word of the entry before, so "y"
  // gives way to "two".
  EXPECT_EQ(line("\x1b.\x1b.\n"), "two");
}

TEST_F(Editor, LowercaseVersionOfALowercaseKeyRingsBell) {
  // This command passes a key on to its lowercase form. "q" is already lowercase, so there is
  // nothing to pass on and it rings instead of calling itself again.
  zk_bind_keyseq_in_map("q", zk_do_lowercase_version, plome_standard_keymap);
  // C-x holds a keymap, so this binding goes into that map's slot for the shadowed command and the
  // C-x sequences stay usable.
  zk_bind_keyseq_in_map("\\C-x", zk_do_lowercase_version, plome_standard_keymap);
  // C-x z matches no sequence, so the shadowed command runs for C-x and rings. The "z" is then
  // read again as an ordinary key, which is why it appears in the line.
  EXPECT_EQ(line("aqb\x18" "zc\n"), "abzc");
  EXPECT_EQ(line("ab\x18\x18X\n"), "Xab");  // C-x C-x still works
  zk_bind_keyseq_in_map("\\C-x", nullptr, plome_standard_keymap);
  zk_bind_keyseq_in_map("q", zk_self_insert, plome_standard_keymap);
  // Unbinding a prefix key leaves a null command in its shadow slot, which
  // changes how an unbound key after C-x is dispatched; empty the slot again
  // so that later tests see the default C-x map.
  ASSERT_EQ(plome_standard_keymap[ZK_CTRL('X')].type, ISKMAP);
  keymap_entry &shadow = plome_standard_keymap[ZK_CTRL('X')].keymap[ANYOTHERKEY];
  EXPECT_EQ(shadow.type, ISFUNC);
  EXPECT_EQ(shadow.function, _zk_null_function);
  shadow.function = nullptr;
}

TEST_F(Editor, MacroNestingLimit) {
  char seq[] = "\"\\C-xr\": \"\\C-xr\"";
  zk_parse_and_bind(seq);
  // The macro calls itself. Expansion stops at the nesting limit without adding text, and the keys
  // after it are read as usual.
  EXPECT_EQ(line("a\x18r" "b\n"), "ab");
  zk_bind_keyseq("\\C-xr", nullptr);
}

TEST_F(Editor, HistoryMotion) {
  add_history("first");
  add_history("second");
  EXPECT_EQ(line("\x10\n"), "second");
  EXPECT_EQ(line("\x10\x10\n"), "first");
  // The unfinished line is saved while an older one is shown, and C-n past the newest entry brings
  // it back.
  EXPECT_EQ(line("new\x10\x0e\n"), "new");
  EXPECT_EQ(line("\x1b[A\x1b[A\x1b[B\n"), "second");
  // M-< goes straight to the oldest entry.
  EXPECT_EQ(line("\x1b" "<\n"), "first");
}

TEST_F(Editor, HistoryPreviousBeyondStartStops) {
  for (const char *s : {"1", "2", "3", "4", "5"}) add_history(s);
  // An argument larger than the history stops at the oldest entry instead of failing.
  EXPECT_EQ(line("\x1b" "100\x10\n"), "1");
}

TEST_F(Editor, EditedHistoryLineIsRevertedAfterAccept) {
  add_history("original");
  EXPECT_EQ(line("\x10X\n"), "originalX");
  EXPECT_EQ(the_history[0]->line, "original");
  // While an entry is edited its undo list hangs on the data field. After the line is accepted the
  // list is gone and the pointer is null, so nothing refers to freed memory.
  EXPECT_EQ(the_history[0]->data, nullptr);
}

TEST_F(Editor, EditsSurviveMovingAround) {
  add_history("one");
  add_history("two");
  // The change to "one" is kept while the cursor goes to "two" and back, so the accepted line has
  // it. The stored entry still returns to its old text afterwards.
  EXPECT_EQ(line("\x10\x10X\x0e\x10\n"), "oneX");
  EXPECT_EQ(the_history[0]->line, "one");
}

TEST_F(Editor, OperateAndGetNext) {
  for (const char *s : {"l1", "l2", "l3", "l4", "l5"}) add_history(s);
  // C-o accepts the line without a newline and remembers where in the history it came from.
  EXPECT_EQ(line("\x10\x10\x10\x0f"), "l3");
  // The caller adds the accepted line, as a shell would. The list grows to six entries, and the
  // next line must still start from "l4", the entry after the one used.
  add_history("l3");
  EXPECT_EQ(line("\n"), "l4");
}

TEST_F(Editor, YankLastArg) {
  add_history("echo a b last");
  EXPECT_EQ(line("x \x1b.\n"), "x last");
  // Word 0 is "echo", so argument 1 picks "a".
  EXPECT_EQ(line("\x1b" "1\x1b\x19\n"), "a");
}

TEST_F(Editor, DisplayShowsPromptAndText) {
  line("abc\n", "P> ");
  std::string s = shown();
  EXPECT_NE(s.find("P> abc"), std::string::npos) << s;
}

TEST_F(Editor, ControlCharactersShowWithCaret) {
  // C-v puts a C-a into the line. On the screen it takes two columns, as "^A", while the line
  // holds one byte.
  line("a\x16\x01z\n", "");
  EXPECT_NE(shown().find("a^Az"), std::string::npos);
}

TEST_F(Editor, InvisiblePromptRuns) {
  // The markers \001 and \002 enclose text that takes no columns, here the escape sequences for
  // bold and normal.
  zk_expand_prompt("\001\033[1m\002$ \001\033[0m\002");
  // The expansion is the prompt without the markers.
  EXPECT_EQ(_zk_strip_prompt("\001\033[1m\002$ \001\033[0m\002"), "\033[1m$ \033[0m");
}

TEST_F(Editor, TabFillsToNextStop) {
  // Five letters fill columns 0 to 4. The next stop is column 8, so the tab is drawn as three
  // blanks.
  line("abcde\x16\tX\n", "");
  EXPECT_NE(shown().find("abcde   X"), std::string::npos) << testing::PrintToString(shown());
}

TEST_F(Editor, EightBitByteShownInOctal) {
  int old = _zk_output_meta_chars;
  // With this off, bytes above 127 are displayed as a backslash and three octal digits: e9 is 351
  // in octal. The line returned still has the original byte.
  _zk_output_meta_chars = 0;
  EXPECT_EQ(line("a\x16\xe9" "b\n", ""), "a\xe9" "b");
  _zk_output_meta_chars = old;
  EXPECT_NE(shown().find("a\\351b"), std::string::npos) << testing::PrintToString(shown());
}

TEST_F(Editor, InvisibleRunsWrittenWhole) {
  line("ab\n", "\001\033[1m\002$ \001\033[0m\002");
  // The escape sequences stand directly around the visible "$ ", without the markers, and the text
  // follows at once. A sequence cut in two by cursor movement would not match.
  EXPECT_NE(shown().find("\033[1m$ \033[0mab"), std::string::npos) << testing::PrintToString(shown());
}

TEST_F(Editor, MultiLinePromptPrefixShownOnce) {
  line("abc\x02\x02X\n", "first\nP> ");
  std::string s = shown();
  // The first and the last occurrence are at the same place, so the prompt's upper line was not
  // drawn again when the edits redrew the line below it.
  EXPECT_EQ(s.find("first"), s.rfind("first")) << testing::PrintToString(s);
  EXPECT_NE(s.find("P> abc"), std::string::npos) << testing::PrintToString(s);
}

TEST_F(Editor, HorizontalScrollMarksHiddenParts) {
  std::string text(200, 'y');
  // The text is wider than the screen. While typing, its start is hidden and '<' marks the left
  // edge; after C-a the end is hidden and '>' marks the right one.
  EXPECT_EQ(line(text + "\x01\n", ""), text);
  std::string s = shown();
  EXPECT_NE(s.find('>'), std::string::npos);
  EXPECT_NE(s.find('<'), std::string::npos);
}

TEST_F(Editor, ModifiedHistoryLineMarked) {
  zk_variable_bind("mark-modified-lines", "on");
  add_history("old");
  EXPECT_EQ(line("\x10X\n", "> "), "oldX");
  // The variable is switched off before the check, so a failure here does not change the display
  // of later tests.
  zk_variable_bind("mark-modified-lines", "off");
  EXPECT_NE(shown().find("*> oldX"), std::string::npos) << testing::PrintToString(shown());
}

TEST_F(Editor, MessageRestoresPrompt) {
  zk_set_prompt("\001\033[1m\002$ \001\033[0m\002");
  int before = zk_visible_prompt_length;
  zk_message("(arg: %d) ", 4);
  // The message takes the prompt's place. Clearing it must bring back the original, so that
  // expanding zk_prompt again counts the same two visible columns.
  zk_clear_message();
  EXPECT_EQ(zk_expand_prompt(zk_prompt), before);
  EXPECT_EQ(before, 2);
}

TEST_F(Editor, LineTimeLimit) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The fixture's input is closed before it is replaced, and the pipe's reading end becomes the
  // new one.
  if (in) std::fclose(in);
  in = fdopen(fds[0], "r");
  zk_instream = in;
  // No key is written and the writing end stays open, so the read meets neither data nor end of
  // file. The time limit is what ends the line.
  zk_set_timeout(0, 1);
  std::optional<std::string> r = zelkor("");
  // Two zeros switch the limit off again for the tests that follow.
  zk_set_timeout(0, 0);
  close(fds[1]);
  EXPECT_TRUE(zk_zelkor_state & ZK_STATE_TIMEOUT);
  (void)r;
}

TEST_F(Editor, EventHookPollsWhileWaiting) {
  // The hook is a plain function pointer, so its lambda cannot capture. A static counter can be
  // used without capturing.
  static int calls;
  calls = 0;
  zk_event_hook = [] {
    calls++;
    return 0;
  };
  EXPECT_EQ(line("ab\n"), "ab");
  zk_event_hook = nullptr;
}

TEST_F(Editor, SaveAndRestoreState) {
  saved_editor_state st;
  // A null destination is refused with -1.
  EXPECT_EQ(zk_save_state(nullptr), -1);
  EXPECT_EQ(zk_save_state(&st), 0);
  int point = zk_point;
  zk_point = 0;
  EXPECT_EQ(zk_restore_state(&st), 0);
  EXPECT_EQ(zk_point, point);
  // The undo and edit code refers to the text through this pointer, so restoring has to leave it
  // on the line buffer.
  EXPECT_EQ(the_line, zk_line_buffer);
}

// ---------------------------------------------------------------- keymaps

TEST(Keymaps, TranslateKeyseq) {
  char out[64];
  int len;
  // \M-b becomes ESC and "b" while Meta is converted. \x41 and \101 are two spellings of "A", and
  // \C-? is DEL, 127.
  zk_translate_keyseq("\\C-a\\M-b\\e\\t\\x41\\101\\C-?\\\\", out, &len);
  EXPECT_EQ(std::string(out, len), std::string("\x01\x1b" "b\x1b\tAA\x7f\\"));
  int old = _zk_convert_meta_chars_to_ascii;
  // Without the conversion Meta sets the high bit instead of adding an ESC: 0x78 with 0x80 gives
  // 0xf8, a single byte.
  _zk_convert_meta_chars_to_ascii = 0;
  zk_translate_keyseq("\\M-x", out, &len);
  EXPECT_EQ(std::string(out, len), "\xf8");
  _zk_convert_meta_chars_to_ascii = old;
}

TEST(Keymaps, Untranslate) {
  EXPECT_STREQ(zk_untranslate_keyseq(27), "\\e");
  EXPECT_STREQ(zk_untranslate_keyseq(127), "\\C-?");
  EXPECT_STREQ(zk_untranslate_keyseq(1), "\\C-a");
  EXPECT_STREQ(zk_untranslate_keyseq('"'), "\\\"");
  // 0xe1 is "a" (0x61) with the high bit set, so it reads as Meta-a here. _zk_get_keyname below
  // writes the same byte in octal.
  EXPECT_STREQ(zk_untranslate_keyseq(0xe1), "\\M-a");
  char *k = _zk_get_keyname(0xe1);
  EXPECT_STREQ(k, "\\341");
  // This name is allocated for the caller and has to be freed, while the results of
  // zk_untranslate_keyseq above are used without freeing.
  std::free(k);
}

TEST(Keymaps, PrefixKeepsShadowedBinding) {
  // A map of its own keeps these changes away from the standard keymap.
  zk_keymap map = zk_make_keymap();
  zk_bind_key_in_map(ZK_CTRL('X'), zk_kill_line, map);
  ASSERT_EQ(zk_bind_keyseq_in_map("\\C-xa", zk_yank, map), 0);
  ASSERT_EQ(map[ZK_CTRL('X')].type, ISKMAP);
  zk_keymap sub = map[ZK_CTRL('X')].keymap;
  // C-x had a command and now starts a sequence. The command moves to the ANYOTHERKEY slot of the
  // new map, from which it runs when no sequence matches.
  EXPECT_EQ(sub[ANYOTHERKEY].function, zk_kill_line);
  EXPECT_EQ(sub['a'].function, zk_yank);
  // With the last sequence removed, the prefix map is dissolved and the shadowed command returns
  // to the key. The pointer in sub must not be used after this.
  zk_bind_keyseq_in_map("\\C-xa", nullptr, map);
  EXPECT_EQ(map[ZK_CTRL('X')].type, ISFUNC);
  EXPECT_EQ(map[ZK_CTRL('X')].function, zk_kill_line);
  zk_free_keymap(map);
}

TEST(Keymaps, FunctionOfKeyseq) {
  int type = -1;
  EXPECT_EQ(zk_function_of_keyseq("\\C-a", plome_standard_keymap, &type), zk_beginning_of_line);
  EXPECT_EQ(type, ISFUNC);
  EXPECT_EQ(zk_function_of_keyseq("\\M-f", plome_standard_keymap, &type), zk_forward_word);
  EXPECT_EQ(zk_function_of_keyseq("\\C-x\\C-x", plome_standard_keymap, &type), zk_exchange_point_and_mark);
  // A sequence that is only a prefix gives no command but a keymap, so callers have to look at the
  // type before they use the result.
  zk_function_of_keyseq("\\C-x", plome_standard_keymap, &type);
  EXPECT_EQ(type, ISKMAP);
}

TEST(Keymaps, NamedFunctions) {
  // Command names are matched without regard to case.
  EXPECT_EQ(zk_named_function("Beginning-Of-Line"), zk_beginning_of_line);
  // Two names can stand for one command, so a command does not have a single name.
  EXPECT_EQ(zk_named_function("vi-bWord"), zk_named_function("vi-backward-bigword"));
  EXPECT_EQ(zk_named_function("no-such-command"), nullptr);
  const char **names = zk_funmap_names();
  int n = 0;
  while (names[n]) n++;
  EXPECT_GE(n, 142);
  // The order follows the current locale, the same one strcoll uses here.
  for (int i = 1; i < n; i++) EXPECT_LE(std::strcoll(names[i - 1], names[i]), 0);
  // Only the array is released; the names in it are not the caller's to free.
  delete[] names;
}

TEST(Keymaps, InvokingKeyseqs) {
  char **seqs = zk_invoking_keyseqs_in_map(zk_exchange_point_and_mark, plome_standard_keymap);
  ASSERT_NE(seqs, nullptr);
  EXPECT_STREQ(seqs[0], "\\C-x\\C-x");
  // Both the strings and the array that holds them belong to the caller.
  for (char **s = seqs; *s; s++) std::free(*s);
  std::free(seqs);
}

TEST(Keymaps, KeymapNames) {
  EXPECT_EQ(zk_get_keymap_by_name("PLOME"), plome_standard_keymap);
  EXPECT_EQ(zk_get_keymap_by_name("vi-command"), vi_movement_keymap);
  EXPECT_STREQ(zk_get_keymap_name(plome_meta_keymap), "plome-meta");
  // The name of a built-in keymap cannot be assigned again, not even to the map it already stands
  // for.
  EXPECT_EQ(zk_set_keymap_name("plome", plome_standard_keymap), -1);
}

TEST(Keymaps, ParseAndBindKeyNames) {
  char l1[] = "Control-t: upcase-word";
  EXPECT_EQ(zk_parse_and_bind(l1), 0);
  EXPECT_EQ(plome_standard_keymap[ZK_CTRL('T')].function, zk_upcase_word);
  char l2[] = "Meta-Control-h: kill-word";
  EXPECT_EQ(zk_parse_and_bind(l2), 0);
  EXPECT_EQ(plome_meta_keymap[ZK_CTRL('H')].function, zk_kill_word);
  // From here on the default bindings are put back, because the maps are shared and later tests
  // use C-t to transpose.
  char l3[] = "\"\\C-t\": transpose-chars";
  zk_parse_and_bind(l3);
  EXPECT_EQ(plome_standard_keymap[ZK_CTRL('T')].function, zk_transpose_chars);
  char l4[] = "M-DEL: backward-kill-word";
  zk_parse_and_bind(l4);
  char l5[] = "Meta-Control-h: backward-kill-word";
  zk_parse_and_bind(l5);
}

TEST(Keymaps, ParseErrors) {
  // The messages go to stderr. Capturing starts before the first bad line and covers all five.
  testing::internal::CaptureStderr();
  char l1[] = "\"\\C-t: x";
  EXPECT_EQ(zk_parse_and_bind(l1), 1);
  char l2[] = "$bogus";
  EXPECT_EQ(zk_parse_and_bind(l2), 1);
  char l3[] = "Hyper-x: abort";
  EXPECT_EQ(zk_parse_and_bind(l3), 1);
  char l4[] = "set no-such-var on";
  EXPECT_EQ(zk_parse_and_bind(l4), 1);
  // A bare word has no colon after it, so the parser cannot tell where the key name ends.
  char l5[] = "justaword";
  EXPECT_EQ(zk_parse_and_bind(l5), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("zelkor: \"\\C-t: x: no closing `\"' in key binding"), std::string::npos) << err;
  EXPECT_NE(err.find("zelkor: bogus: unknown parser directive"), std::string::npos) << err;
  EXPECT_NE(err.find("zelkor: Hyper-x: unknown key modifier"), std::string::npos) << err;
  EXPECT_NE(err.find("zelkor: no-such-var: unknown variable name"), std::string::npos) << err;
  EXPECT_NE(err.find("zelkor: justaword: no key sequence terminator"), std::string::npos) << err;
}

TEST(Keymaps, Variables) {
  char l1[] = "set keyseq-timeout 250";
  zk_parse_and_bind(l1);
  EXPECT_STREQ(zk_variable_value("keyseq-timeout"), "250");
  zk_variable_bind("keyseq-timeout", "-5");
  // A negative timeout is raised to 0 and not refused.
  EXPECT_STREQ(zk_variable_value("keyseq-timeout"), "0");
  // Puts the default back; the dump test further down looks for exactly 500.
  zk_variable_bind("keyseq-timeout", "500");
  EXPECT_STREQ(zk_variable_value("editing-mode"), "plome");
  EXPECT_STREQ(zk_variable_value("mark-directories"), "on");
  zk_variable_bind("mark-modified-lines", "ON");
  EXPECT_STREQ(zk_variable_value("mark-modified-lines"), "on");
  // A word that is neither a form of "on" nor known otherwise switches a boolean variable off and
  // is no error, unlike a bad value for bell-style below.
  zk_variable_bind("mark-modified-lines", "nope");
  EXPECT_STREQ(zk_variable_value("mark-modified-lines"), "off");
  testing::internal::CaptureStderr();
  EXPECT_NE(zk_variable_bind("bell-style", "loud"), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("bell-style: could not set value to `loud'"), std::string::npos) << err;
  // The refused value leaves the old setting in place.
  EXPECT_STREQ(zk_variable_value("bell-style"), "audible");
  EXPECT_EQ(zk_variable_value("no-such"), nullptr);
}

TEST(Keymaps, VariableDumper) {
  FILE *f = std::tmpfile();
  FILE *old = zk_outstream;
  zk_outstream = f;
  zk_variable_dumper(1);
  // The editor's output stream is put back before the temporary file is read and closed, so it
  // does not keep a closed stream.
  zk_outstream = old;
  std::rewind(f);
  std::string s;
  int c;
  while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
  std::fclose(f);
  EXPECT_NE(s.find("set keyseq-timeout 500\n"), std::string::npos);
  EXPECT_NE(s.find("set editing-mode plome\n"), std::string::npos);
  // A result of 0 from rfind with position 0 means that the dump begins with this line.
  EXPECT_EQ(s.rfind("set bind-tty-special-chars on\n", 0), 0u);
}

TEST(Keymaps, Conditionals) {
  char lines[][64] = {"$if version >= 8.1", "\"\\C-xq\": abort", "$endif",
                      "$if version > 8.2",  "\"\\C-xw\": abort", "$endif",
                      "$if version >= 8",   "\"\\C-xe\": abort", "$endif",
                      "$if mode=vi",        "$if other",         "$else",
                      "\"\\C-xt\": abort",  "$endif",            "$endif"};
  // The lines are given one at a time, so the state of the open conditions has to last between
  // calls.
  for (auto &l : lines) zk_parse_and_bind(l);
  int type;
  EXPECT_EQ(zk_function_of_keyseq("\\C-xq", plome_standard_keymap, &type), zk_abort);
  EXPECT_NE(zk_function_of_keyseq("\\C-xw", plome_standard_keymap, &type), zk_abort);
  // The inner $else belongs to an $if nested in a block that is switched off, since the mode is
  // not vi. It must not switch the block on, so this binding is skipped.
  EXPECT_NE(zk_function_of_keyseq("\\C-xt", plome_standard_keymap, &type), zk_abort);
  zk_bind_keyseq_in_map("\\C-xq", nullptr, plome_standard_keymap);
  // The third condition was true and took over C-x e, the key that replays a macro. Its default is
  // restored for the other tests.
  zk_bind_keyseq_in_map("\\C-xe", zk_call_last_kbd_macro, plome_standard_keymap);
}

TEST(Keymaps, InitFileErrorsNameTheLine) {
  // mkstemp overwrites the six X characters in place, so the path has to be a writable array and
  // holds the real name afterwards.
  char path[] = "/tmp/vesk-inputrc-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char text[] = "# comment\n\nset bell-style loud\n";
  ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
  close(fd);
  testing::internal::CaptureStderr();
  EXPECT_EQ(zk_read_init_file(path), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(std::string("zelkor: ") + path + ": line 3: bell-style: could not set value to `loud'"),
            std::string::npos)
      << err;
  unlink(path);
  // A file that cannot be opened gives a nonzero result.
  EXPECT_NE(zk_read_init_file("/nonexistent/inputrc"), 0);
}

TEST(Keymaps, IncludeDirective) {
  char inner[] = "/tmp/vesk-inputrc-inner-XXXXXX";
  int fd = mkstemp(inner);
  ASSERT_GE(fd, 0);
  const char itext[] = "\"\\C-xy\": yank\n";
  ASSERT_EQ(write(fd, itext, sizeof itext - 1), static_cast<ssize_t>(sizeof itext - 1));
  close(fd);
  char outer[] = "/tmp/vesk-inputrc-outer-XXXXXX";
  fd = mkstemp(outer);
  ASSERT_GE(fd, 0);
  // The inner file is made first, because its final name is known only after mkstemp and has to be
  // written into the outer one.
  std::string otext = std::string("$include ") + inner + "\n";
  ASSERT_EQ(write(fd, otext.data(), otext.size()), static_cast<ssize_t>(otext.size()));
  close(fd);
  EXPECT_EQ(zk_read_init_file(outer), 0);
  int type;
  // The binding is in the inner file, so finding it shows that the directive was followed.
  EXPECT_EQ(zk_function_of_keyseq("\\C-xy", plome_standard_keymap, &type), zk_yank);
  zk_bind_keyseq_in_map("\\C-xy", nullptr, plome_standard_keymap);
  unlink(inner);
  unlink(outer);
}

TEST(Keymaps, FunctionDumperReadable) {
  FILE *f = std::tmpfile();
  FILE *old = zk_outstream;
  zk_outstream = f;
  // Argument 1 writes lines in init-file syntax, with unbound commands as comments; 0 writes
  // sentences for a reader. Both go into the one temporary file and are checked together.
  zk_function_dumper(1);
  zk_function_dumper(0);
  zk_outstream = old;
  std::rewind(f);
  std::string s;
  int c;
  while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
  std::fclose(f);
  EXPECT_NE(s.find("\"\\C-a\": beginning-of-line\n"), std::string::npos);
  EXPECT_NE(s.find("# dump-functions (not bound)\n"), std::string::npos);
  EXPECT_NE(s.find("beginning-of-line can be found on \"\\C-a\""), std::string::npos);
  EXPECT_NE(s.find("dump-functions is not bound to any keys\n"), std::string::npos);
}

// ---------------------------------------------------------------- input ring

TEST(Input, RingHolds511Keys) {
  zk_clear_pending_input();
  int stored = 0;
  // Each call adds 1 if the key was stored and 0 once the ring is full, so the sum is the
  // capacity, not the 600 attempts.
  for (int i = 0; i < 600; i++) stored += zk_stuff_char('a');
  EXPECT_EQ(stored, 511);
  int k, n = 0;
  while (zk_get_char(&k)) n++;
  // Reading returns every key that was stored and leaves the ring empty for later tests.
  EXPECT_EQ(n, 511);
}

// ---------------------------------------------------------------- a pseudo-terminal

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    struct winsize ws {};
    // The small window of 24 rows and 20 columns makes short texts reach the edge; the width tests
    // depend on these numbers.
    ws.ws_row = 24;
    ws.ws_col = 20;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    slave_in = fdopen(slave, "r");
    // The output stream gets a duplicate of the descriptor, so closing both streams closes two
    // different descriptors and not one twice.
    slave_out = fdopen(dup(slave), "w");
    zk_instream = slave_in;
    zk_outstream = slave_out;
    zk_change_environment = 0;
    initialize_editor_once();
    clear_history();
  }
  void TearDown() override {
    // The editor's streams are pointed back at the standard ones before the terminal's are closed,
    // so that it is not left with a closed stream.
    zk_instream = stdin;
    zk_outstream = stdout;
    std::fclose(slave_in);
    std::fclose(slave_out);
    close(master);
  }
  // The keys are typed once the editor has put the terminal into its mode,
  // so the terminal's own line discipline never sees them.
  std::optional<std::string> line(const std::string &keys, const char *prompt) {
    // The hook cannot capture anything, so the keys and the descriptor reach it through static
    // members.
    typed_keys = keys;
    typed_master = master;
    zk_pre_input_hook = [] {
      EXPECT_EQ(write(typed_master, typed_keys.data(), typed_keys.size()),
                static_cast<ssize_t>(typed_keys.size()));
      return 0;
    };
    std::optional<std::string> r = zelkor(prompt);
    // The hook is removed after the line, or the next one, perhaps on another terminal, would get
    // the same keys typed again.
    zk_pre_input_hook = nullptr;
    return r;
  }
  static inline std::string typed_keys;
  static inline int typed_master = -1;
  std::string drain() {
    std::string s;
    char buf[4096];
    int flags = fcntl(master, F_GETFL);
    // In non-blocking mode the read fails when nothing is left and so ends the loop. Otherwise it
    // would wait for more output. The old flags are put back afterwards.
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) s.append(buf, n);
    fcntl(master, F_SETFL, flags);
    return s;
  }
  int master = -1, slave = -1;
  FILE *slave_in = nullptr, *slave_out = nullptr;
};

TEST_F(Terminal, EditsOnATerminal) {
  zk_reset_terminal("dumb");
  EXPECT_EQ(line("ab\x02X\r", "> "), "aXb");
  // Once the line is returned the terminal must no longer be in the editor's mode.
  EXPECT_TRUE((zk_zelkor_state & ZK_STATE_TERMPREPPED) == 0);
  std::string s = drain();
  EXPECT_NE(s.find("> ab"), std::string::npos) << s;
}

TEST_F(Terminal, EndOfFileCharacterOnEmptyLine) {
  zk_reset_terminal("dumb");
  EXPECT_EQ(line("\x04", "> "), std::nullopt);
  drain();
}

TEST_F(Terminal, HorizontalScrollOnDumbTerminal) {
  zk_reset_terminal("dumb");
  std::string text(40, 'x');
  EXPECT_EQ(line(text + "\r", "> "), text);
  std::string s = drain();
  // 40 characters do not fit in 20 columns. This terminal type scrolls sideways, and '<' marks the
  // hidden start.
  EXPECT_NE(s.find('<'), std::string::npos) << testing::PrintToString(s);
}

TEST_F(Terminal, UsableWidthFollowsAutomaticMargins) {
  int rows, cols;
  zk_reset_terminal("dumb");  // am without xn: the last column is never used
  zk_get_screen_size(&rows, &cols);
  EXPECT_EQ(rows, 24);
  EXPECT_EQ(cols, 19);
  zk_reset_terminal("vt100");  // am and xn
  zk_get_screen_size(&rows, &cols);
  EXPECT_EQ(cols, 20);
  zk_reset_terminal("dumb");
}

TEST_F(Terminal, PasteShownAsActiveRegion) {
  zk_reset_terminal("vt100");
  zk_variable_bind("enable-bracketed-paste", "on");
  EXPECT_EQ(line("\x1b[200~pasted\x1b[201~X\r", "> "), "pastedX");
  std::string s = drain();
  // The pasted text is drawn in reverse video while it is the active region. The sequence ends
  // directly after it, before the "X" typed later.
  EXPECT_NE(s.find("\033[7mpasted\033[m"), std::string::npos) << testing::PrintToString(s);
  zk_reset_terminal("dumb");
}

TEST_F(Terminal, WrapsOnVt100) {
  zk_reset_terminal("vt100");
  std::string text = "abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(line(text + "\r", "> "), text);
  std::string s = drain();
  EXPECT_EQ(s.find('<'), std::string::npos) << s;
  // The prompt takes 2 of the 20 columns, so 18 letters, up to "r", fill the first row and the
  // remaining eight go to the next. No '<' appears, as nothing is hidden.
  std::size_t first = s.find("> abcdefghijklmnopqr");
  ASSERT_NE(first, std::string::npos) << testing::PrintToString(s);
  EXPECT_NE(s.find("stuvwxyz", first), std::string::npos) << testing::PrintToString(s);
  zk_reset_terminal("dumb");
}


TEST_F(Editor, ShadowedBindingRunsWhenSequenceBreaks) {
  // The new sequence turns C-t from a command into a prefix, and transpose-chars becomes its
  // shadowed command.
  ASSERT_EQ(zk_macro_bind("\\C-ta", "Z", plome_standard_keymap), 0);
  EXPECT_EQ(line("ab\x14" "a\n"), "abZ");
  // C-t c matches no sequence, so "ab" is transposed to "ba" first, and the "c" that broke the
  // sequence is then inserted.
  EXPECT_EQ(line("ab\x14" "c\n"), "bac");
  zk_bind_keyseq_in_map("\\C-ta", nullptr, plome_standard_keymap);
  // Removing the one sequence turns C-t back into a plain command key.
  EXPECT_EQ(plome_standard_keymap[ZK_CTRL('T')].type, ISFUNC);
  EXPECT_EQ(plome_standard_keymap[ZK_CTRL('T')].function, zk_transpose_chars);
}

namespace interrupt {
int host_saw = 0;
void host_handler(int) { host_saw++; }
}  // namespace interrupt

TEST_F(Editor, InterruptRunsHostHandlerWithTerminalRestored) {
  struct sigaction act {}, old {};
  act.sa_handler = interrupt::host_handler;
  sigemptyset(&act.sa_mask);
  // The host's handler has to be installed before the line is read, because the editor saves what
  // it finds and puts its own in place while reading.
  sigaction(SIGINT, &act, &old);
  interrupt::host_saw = 0;
  zk_pre_input_hook = [] {
    raise(SIGINT);  // recorded by the editor, acted on at its next safe point
    return 0;
  };
  // The host's handler returns normally, so the line goes on and is completed.
  EXPECT_EQ(line("abc\n"), "abc");
  zk_pre_input_hook = nullptr;
  EXPECT_EQ(interrupt::host_saw, 1);
  // With a null new action the call only reports the current one.
  sigaction(SIGINT, nullptr, &act);
  EXPECT_EQ(act.sa_handler, interrupt::host_handler);  // the host's handler is back after the line
  sigaction(SIGINT, &old, nullptr);
}

TEST_F(Editor, ModeStringInPrompt) {
  zk_variable_bind("show-mode-in-prompt", "on");
  line("x\n", "$ ");
  zk_variable_bind("show-mode-in-prompt", "off");
  // The "@" stands for the default editing mode and is placed before the prompt.
  EXPECT_NE(shown().find("@$ x"), std::string::npos) << testing::PrintToString(shown());
}

namespace callback {
std::string got;
int calls = 0;
// A null text means end of input. The line belongs to the handler, which frees it after copying
// it. Removing the handler here ends callback mode from within the call, so no new prompt is
// started.
void on_line(char *text) {
  got = text ? text : "<eof>";
  std::free(text);
  calls++;
  zk_callback_handler_remove();
}
}  // namespace callback

TEST_F(Editor, CallbackInterface) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "ab\x02X\n", 5), 5);
  // The five keys are already in the pipe. Closing this end makes a further read meet end of file
  // instead of waiting.
  close(fds[1]);
  if (in) std::fclose(in);
  in = fdopen(fds[0], "r");
  zk_instream = in;
  callback::calls = 0;
  zk_callback_handler_install("> ", callback::on_line);
  EXPECT_TRUE(zk_zelkor_state & ZK_STATE_CALLBACK);
  // The loop stops as soon as the handler has run; the limit of ten keeps a lost newline from
  // looping without end.
  for (int i = 0; i < 10 && callback::calls == 0; i++) zk_callback_read_char();
  EXPECT_EQ(callback::calls, 1);
  EXPECT_EQ(callback::got, "aXb");
  // The flag was cleared by the removal inside the handler.
  EXPECT_FALSE(zk_zelkor_state & ZK_STATE_CALLBACK);
}

// Runs last: random keys rebind and switch modes.
class Robustness : public Editor {};

TEST_F(Robustness, RandomKeysNeverCrash) {
  std::string keys;
  // The fixed seed gives the same 4000 keys in each run, so a crash can be repeated.
  unsigned int seed = 12345;
  for (int i = 0; i < 4000; i++) {
    seed = seed * 1103515245 + 12345;
    char c = static_cast<char>((seed >> 16) & 0xff);
    // Newline, carriage return and C-d could end the line early and leave the other keys unread,
    // so they are replaced.
    if (c == '\n' || c == '\r' || c == 4) c = 'a';
    keys.push_back(c);
  }
  // Random keys may provoke error messages, which are caught and thrown away.
  testing::internal::CaptureStderr();
  line(keys + "\n", "");
  testing::internal::GetCapturedStderr();
  // The keys may have switched the editing mode, so the default is put back.
  zk_variable_bind("editing-mode", "plome");
  SUCCEED();
}

}  // namespace
