// The completion engine and the match listing, driven through the editor with
// keys from a pipe and a toy generator over a fixed word list.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/editor_driver.h"

#include "editing/history/history.h"
#include "editing/lineedit/complete.h"
#include "editing/lineedit/zelkor.h"
#include "editing/lineedit/zkprivate.h"

namespace {

std::vector<std::string> words;  // what the toy generator offers
bool words_are_files = false;    // the generator asks for file-name handling
bool fold_in_generator = false;  // the generator matches ignoring case

bool starts_with(const std::string &w, const char *text) {
  std::size_t n = std::strlen(text);
  if (w.size() < n) return false;
  if (fold_in_generator) return strncasecmp(w.c_str(), text, n) == 0;
  return w.compare(0, n, text) == 0;
}

// State 0 starts a new scan, and each later call resumes behind the last match until null ends it.
// The position is static, so only one scan can run at a time. Matches are allocated with strdup
// because the receiver frees them.
char *toy_generator(const char *text, int state) {
  static std::size_t next;
  if (state == 0) next = 0;
  if (words_are_files) zk_filename_completion_desired = 1;
  while (next < words.size()) {
    const std::string &w = words[next++];
    if (starts_with(w, text)) return strdup(w.c_str());
  }
  return nullptr;
}

struct quote_call {
  std::string text;
  int type;
  char qc;
};
std::vector<quote_call> quote_calls;

// Backslash-quotes blanks outside quotes; inside a quote opens it again.
char *toy_quote(const char *text, int type, char *qc) {
  // Records a copy of the text together with the quote character. A null qc and an empty one are
  // both stored as '\0'.
  quote_calls.push_back({text, type, qc ? *qc : '\0'});
  std::string r;
  if (qc && *qc) {
    r.push_back(*qc);
    r += text;
  } else {
    for (const char *p = text; *p; p++) {
      if (*p == ' ') r.push_back('\\');
      r.push_back(*p);
    }
  }
  return strdup(r.c_str());
}

// Drives the editor through the base class: line feeds it keys and returns the finished line, and
// shown returns the output so far. The engine's settings are global variables, so SetUp puts the
// ones listed there back to known values before each test.
class Complete : public EditorDriver {
 protected:
  void SetUp() override {
    // Cleared ahead of the base set-up so that a width from the environment cannot change the
    // column layout.
    unsetenv("COLUMNS");
    EditorDriver::SetUp();
    clear_history();
    // foobar and foobaz share the prefix fooba, banana is the only word for its prefix, dup
    // appears twice, and the three m1 words feed the menu tests.
    words = {"foobar", "foobaz", "banana", "dup", "dup", "m1a", "m1b", "m1c"};
    words_are_files = false;
    fold_in_generator = false;
    quote_calls.clear();
    zk_completion_entry_function = toy_generator;
    zk_attempted_completion_function = nullptr;
    zk_filename_quoting_function = zk_quote_filename;
    zk_completer_quote_characters = nullptr;
    zk_filename_quote_characters = nullptr;
    zk_completion_query_items = 100;
    _zk_completion_case_fold = 0;
    _zk_completion_prefix_display_length = 0;
    _zk_complete_show_all = 0;
    _zk_page_completions = 1;
    _zk_print_completions_horizontally = 0;
    _zk_colored_stats = 0;
    _zk_visible_stats = 0;
    last_completion_failed = 0;
    zk_filename_completion_desired = 0;
    zk_completer_quote_characters = nullptr;
    zk_char_is_quoted_p = nullptr;
  }
  void TearDown() override {
    EditorDriver::TearDown();
    zk_completion_entry_function = nullptr;
    // The menu tests bind TAB to other commands, so it is bound to ordinary completion again here.
    zk_bind_key('\t', zk_complete);
  }
  // Lists matches (slot 0 the prefix) on an 80-column screen and returns the
  // output.
  std::string listing(std::vector<std::string> list) {
    // The pointers refer to the strings of list, which was passed by value and so stays alive and
    // writable during the call.
    std::vector<char *> m;
    for (auto &s : list) m.push_back(s.data());
    m.push_back(nullptr);
    _zk_screenwidth = 80;
    _zk_screenheight = 24;
    std::fflush(out);
    // Remembers where the output ends now, so that only the text written by this call is returned.
    // The flush before it makes the position count what is still buffered.
    long before = std::ftell(out);
    int max = 0;
    // Starts at 1 because slot 0 holds the common prefix and is not itself a match. The width is
    // that of the printed part alone.
    for (std::size_t i = 1; i < list.size(); i++) max = std::max(max, fnwidth(printable_part(list[i].c_str())));
    zk_display_match_list(m.data(), static_cast<int>(list.size()) - 1, max);
    std::string all = shown();
    // Moves the file position back to the end, so that later output is appended whatever shown did
    // with it.
    std::fseek(out, 0, SEEK_END);
    return all.substr(before);
  }
};

TEST_F(Complete, CommonPrefixAndSingleMatch) {
  // Two words match, so the line only grows to their common prefix and no blank follows. A single
  // match gets the blank.
  EXPECT_EQ(line("fo\t\n"), "fooba");
  EXPECT_EQ(line("ban\t\n"), "banana ");
  // \x01 is Ctrl-A, which moves to the start of the line. The word need not be the first one for
  // the blank to be added.
  EXPECT_EQ(line("x ban\t\x01!\n"), "!x banana ");
  EXPECT_EQ(line("zzz\t\n"), "zzz");
  EXPECT_EQ(last_completion_failed, 1);
  // Duplicates of one name are a single match.
  EXPECT_EQ(line("du\t\n"), "dup ");
}

TEST_F(Complete, AppendCharacterOnlyAtEndOfLine) {
  // Completing in the middle of a line adds no blank.
  EXPECT_EQ(line("ban x\x02\x02\t\n"), "banana x");
}

TEST_F(Complete, SecondTabListsWhenLineUnchanged) {
  // The text is already the common prefix, so the first TAB changes nothing and the second one
  // lists the matches.
  EXPECT_EQ(line("fooba\t\t\n"), "fooba");
  std::string s = shown();
  EXPECT_NE(s.find("foobar  foobaz"), std::string::npos) << s;
  // A first TAB that changed the line does not list on the second.
  std::string before = shown();
  EXPECT_EQ(line("fo\t\t\n"), "fooba");
  // The output accumulates and already holds the earlier listing, so the search starts behind it.
  EXPECT_EQ(shown().find("foobar  foobaz", before.size()), std::string::npos);
}

TEST_F(Complete, PossibleAndInsertCompletions) {
  EXPECT_EQ(line("fo\x1b?\n"), "fo");
  EXPECT_NE(shown().find("foobar  foobaz"), std::string::npos);
  EXPECT_EQ(line("fo\x1b*\n"), "foobar foobaz ");
  // \x1f is undo. One of them takes back all the inserted matches together and restores the text
  // as typed.
  EXPECT_EQ(line("m\x1b*\x1f\n"), "m");
}

TEST_F(Complete, ShowAllIfAmbiguousListsAtOnce) {
  _zk_complete_show_all = 1;
  // The first TAB extends the line and lists in the same step, without waiting for a second one.
  EXPECT_EQ(line("fo\t\n"), "fooba");
  EXPECT_NE(shown().find("foobar  foobaz"), std::string::npos);
}

TEST_F(Complete, ShowAllIfUnmodified) {
  _zk_complete_show_unmodified = 1;
  std::string before = shown();
  // The line grows from fo to fooba, which counts as modified, so nothing is listed. The next line
  // starts at fooba, cannot grow, and is listed at the first TAB.
  EXPECT_EQ(line("fo\t\n"), "fooba");
  EXPECT_EQ(shown().find("foobar  foobaz", before.size()), std::string::npos);
  EXPECT_EQ(line("fooba\t\n"), "fooba");
  EXPECT_NE(shown().find("foobar  foobaz", before.size()), std::string::npos);
  // Complete::SetUp leaves this setting alone, so the test puts it back itself.
  _zk_complete_show_unmodified = 0;
}

TEST_F(Complete, CommonPrefixKeepsCharactersWhole) {
  // Kept as a string of its own, because a later setlocale call may overwrite the text behind the
  // returned pointer.
  std::string old = std::setlocale(LC_CTYPE, nullptr);
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no UTF-8 locale";
  // In UTF-8 the two accented letters are C3 A9 and C3 AA. They share the first byte, so a prefix
  // taken byte by byte would end in the middle of a character.
  words = {"x\u00e9", "x\u00ea", "\u00e9t\u00e9", "\u00e9t\u00ea"};
  EXPECT_EQ(line("x\t\n"), "x");
  EXPECT_EQ(line("\u00e9\t\n"), "\u00e9t");
  // Five bytes but three columns: width is counted in characters here.
  EXPECT_EQ(fnwidth("\u00e9t\u00e9"), 3);
  std::setlocale(LC_CTYPE, old.c_str());
}

TEST_F(Complete, QueryThreshold) {
  words.clear();
  for (int i = 0; i < 100; i++) {
    char w[8];
    std::snprintf(w, sizeof w, "w%03d", i);
    words.push_back(w);
  }
  // 100 matches reach the limit of 100 set in SetUp, so the question is asked. The n declines it
  // and no name is printed.
  EXPECT_EQ(line("w\x1b?n\n"), "w");
  std::string s = shown();
  EXPECT_NE(s.find("Display all 100 possibilities? (y or n)"), std::string::npos);
  EXPECT_EQ(s.find("w042"), std::string::npos);
  // With 99 matches left, the listing starts without asking.
  words.pop_back();
  EXPECT_EQ(line("w\x1b?\n"), "w");
  s = shown();
  EXPECT_EQ(s.find("Display all 99"), std::string::npos);
  EXPECT_NE(s.find("w098"), std::string::npos);
}

TEST_F(Complete, PagerStopsOnNo) {
  words.clear();
  // The number at the end keeps the names distinct, since the letters repeat after 26.
  for (int i = 0; i < 60; i++) words.push_back("word-number-" + std::string(30, 'a' + i % 26) + std::to_string(i));
  // 60 names are below the query limit, so y and q answer the pager: y shows one more page and q
  // stops the listing.
  EXPECT_EQ(line("word\x1b?yq\n"), "word");
  std::string s = shown();
  EXPECT_NE(s.find("--More--"), std::string::npos);
  // Sorted, the 'z' names come last: the listing stopped before them.
  EXPECT_NE(s.find("word-number-" + std::string(30, 'm') + "12"), std::string::npos);
  // In sorted order the 'm' name looked for above is the 33rd and this one the 60th, so two pages
  // reach the first but not the second.
  EXPECT_EQ(s.find("word-number-" + std::string(30, 'z') + "51"), std::string::npos);
}

TEST_F(Complete, Columns) {
  // 80 / 40 divides exactly, so one column; 80 / 39 gives two.
  std::string a(38, 'a'), b(38, 'b');
  // Each name takes its 38 characters plus a gap of 2, which makes the column width 40.
  EXPECT_EQ(listing({"", a, b}), "\n" + a + "\n" + b + "\n");
  std::string c(37, 'c'), d(37, 'd');
  EXPECT_EQ(listing({"", c, d}), "\n" + c + "  " + d + "\n");
  // Down the columns by default, across on request.
  EXPECT_EQ(listing({"", "a", "b", "c", "d"}), "\na  b  c  d\n");
  // 31 characters plus the gap make 33, so two columns fit and three names need two rows. Filled
  // downwards, the second name stands under the first.
  EXPECT_EQ(listing({"", std::string(30, 'x') + "1", std::string(30, 'x') + "2", std::string(30, 'x') + "3"}),
            "\n" + std::string(30, 'x') + "1  " + std::string(30, 'x') + "3\n" + std::string(30, 'x') + "2\n");
  _zk_print_completions_horizontally = 1;
  // Filled across, the second name stands beside the first and the third starts a new row.
  EXPECT_EQ(listing({"", std::string(30, 'x') + "1", std::string(30, 'x') + "2", std::string(30, 'x') + "3"}),
            "\n" + std::string(30, 'x') + "1  " + std::string(30, 'x') + "2\n" + std::string(30, 'x') + "3\n");
}

TEST_F(Complete, ControlCharactersInNames) {
  // A control character is printed as a caret and a letter, so it takes two columns: 1 + 2 + 1.
  // DEL is shown as two characters as well.
  EXPECT_EQ(fnwidth("a\001b"), 4);
  EXPECT_EQ(fnwidth("a\177"), 3);
  EXPECT_EQ(listing({"", "a\001b", "zz"}), "\na^Ab  zz\n");
}

TEST_F(Complete, PrefixShownAsEllipsis) {
  _zk_completion_prefix_display_length = 2;
  // The shared ten characters exceed the limit of 2 and shrink to three marks. A remainder that
  // starts with a dot gets underscores, so that the marks do not run into it. The padding follows
  // the shortened widths of 4 and 5.
  EXPECT_EQ(listing({"abcdefghij", "abcdefghij1", "abcdefghij.2"}), "\n...1   ___.2\n");
}

TEST_F(Complete, ColouredPrefix) {
  _zk_colored_completion_prefix = 1;
  // The colour sequences take up no columns, so the gap between the names is still two blanks.
  EXPECT_EQ(listing({"ab", "abc", "abd"}), "\n\033[01;35mab\033[0m\033[Kc  \033[01;35mab\033[0m\033[Kd\n");
  _zk_colored_completion_prefix = 0;
}

TEST_F(Complete, MenuCompletionCycles) {
  zk_bind_key('\t', zk_menu_complete);
  zk_bind_key(ZK_CTRL('O'), zk_backward_menu_complete);
  EXPECT_EQ(line("m\t\n"), "m1a ");
  EXPECT_EQ(line("m\t\t\t\n"), "m1c ");
  // After the third match comes the common prefix m1, not the m that was typed, and the press
  // after that starts again with the first match.
  EXPECT_EQ(line("m\t\t\t\t\n"), "m1");
  EXPECT_EQ(line("m\t\t\t\t\t\n"), "m1a ");
  // \x0f is Ctrl-O, bound above to the backward command, which begins with the last match.
  EXPECT_EQ(line("m\x0f\n"), "m1c ");
  EXPECT_EQ(line("m\x0f\x0f\x0f\n"), "m1a ");
  EXPECT_EQ(line("m\x0f\x0f\x0f\x0f\n"), "m1");
  EXPECT_EQ(line("m\t\t\x0f\n"), "m1a ");
  // A single match completes fully; the next call starts afresh.
  EXPECT_EQ(line("ban\t\n"), "banana ");
  // With this set, the first press only inserts the common prefix and the matches start with the
  // second.
  _zk_menu_complete_prefix_first = 1;
  EXPECT_EQ(line("m\t\n"), "m1");
  EXPECT_EQ(line("m\t\t\n"), "m1a ");
  _zk_menu_complete_prefix_first = 0;
  // TearDown restores only TAB, so this binding has to be removed here.
  zk_unbind_key(ZK_CTRL('O'));
  // The older variant puts the word as typed back at the end of a cycle.
  zk_bind_key('\t', zk_old_menu_complete);
  EXPECT_EQ(line("m\t\t\n"), "m1b ");
  EXPECT_EQ(line("m\t\t\t\t\n"), "m");
  EXPECT_EQ(line("m\t\t\t\t\t\n"), "m1a ");
}

TEST_F(Complete, CaseFolding) {
  _zk_completion_case_fold = 1;
  // The generator has to ignore case as well, otherwise it would offer only one of the two words
  // and leave nothing to fold.
  fold_in_generator = true;
  words = {"readme", "README"};
  // Both words match, so no blank follows. The typed text decides the spelling where it fits one
  // of them; "Rea" fits neither and ends up as README.
  EXPECT_EQ(line("REA\t\n"), "README");
  EXPECT_EQ(line("rea\t\n"), "readme");
  EXPECT_EQ(line("Rea\t\n"), "README");
  words = {"make-file", "make_rules"};
  _zk_completion_case_map = 1;
  // With the mapping on, '-' and '_' count as equal and the common prefix includes the fifth
  // character. With it off, the prefix ends before that character.
  EXPECT_EQ(line("ma\t\n"), "make-");
  _zk_completion_case_map = 0;
  EXPECT_EQ(line("ma\t\n"), "make");
}

TEST_F(Complete, QuotingHookCalls) {
  words = {"my file", "my filez", "other"};
  words_are_files = true;
  zk_completer_quote_characters = "'\"";
  zk_filename_quote_characters = " ";
  zk_filename_quoting_function = toy_quote;
  // Two names match, so the hook is called once, with the common prefix and MULT_MATCH, and no
  // blank is appended.
  EXPECT_EQ(line("my\t\n"), "my\\ file");
  // Has to stop the test on failure, because the next lines index the vector.
  ASSERT_EQ(quote_calls.size(), 1u);
  EXPECT_EQ(quote_calls[0].text, "my file");
  EXPECT_EQ(quote_calls[0].type, MULT_MATCH);
  EXPECT_EQ(quote_calls[0].qc, '\0');
  quote_calls.clear();
  words = {"my file"};
  // The open quote is passed to the hook, which puts it back in front of the name. The closing
  // quote and the blank are added afterwards by the engine.
  EXPECT_EQ(line("'my\t\n"), "'my file' ");
  ASSERT_EQ(quote_calls.size(), 1u);
  EXPECT_EQ(quote_calls[0].type, SINGLE_MATCH);
  EXPECT_EQ(quote_calls[0].qc, '\'');
  // Names without a quoted character are inserted as they are.
  quote_calls.clear();
  words = {"other"};
  EXPECT_EQ(line("oth\t\n"), "other ");
  // The hook runs only for a name that contains one of zk_filename_quote_characters, here a blank.
  EXPECT_TRUE(quote_calls.empty());
}

TEST_F(Complete, WordBreaksAndQuotes) {
  zk_completer_quote_characters = "'\"";
  int found = 0, delim = 0;
  // Puts the cursor at the end of the text and lets the search move zk_point back to the start of
  // the word. What follows zk_point is then the word, and the return value is the quote still open
  // around it.
  auto word_of = [&](const char *text) {
    zk_replace_line(text, 0);
    zk_point = zk_end;
    char q = _zk_find_completion_word(&found, &delim);
    return std::make_pair(std::string(zk_line_buffer + zk_point), q);
  };
  EXPECT_EQ(word_of("echo ab"), std::make_pair(std::string("ab"), '\0'));
  EXPECT_EQ(word_of("a>b"), std::make_pair(std::string("b"), '\0'));
  // Inside an open quote the blank does not end the word, which starts just behind the quote
  // character.
  EXPECT_EQ(word_of("echo 'a b"), std::make_pair(std::string("a b"), '\''));
  EXPECT_EQ(found, ZK_QF_SQUOTE);
  EXPECT_EQ(word_of("echo \"x\" y"), std::make_pair(std::string("y"), '\0'));
  // found also reports quotes that were closed again before the word, while the returned quote is
  // empty.
  EXPECT_EQ(found, ZK_QF_DQUOTE);
  zk_special_prefixes = "$";
  // Listed as a special prefix, the $ stays part of the word.
  EXPECT_EQ(word_of("echo $HO"), std::make_pair(std::string("$HO"), '\0'));
  zk_special_prefixes = nullptr;
  zk_completer_quote_characters = nullptr;
}

int hook_calls = 0;
std::string hook_text;
int hook_start = -1, hook_end = -1;
bool hook_gives_nothing = false;

// Shows the hook's possible answers: a list of its own, an empty list, or null. After null the
// ordinary generator runs, unless zk_attempted_completion_over was set as well.
char **toy_attempt(const char *text, int start, int end) {
  hook_calls++;
  hook_text = text, hook_start = start, hook_end = end;
  if (hook_gives_nothing) {
    zk_attempted_completion_over = 1;
    return nullptr;
  }
  if (std::strcmp(text, "v") == 0) {
    zk_completion_append_character = '=';
    // Yields exactly one match, at state 0, and then ends. The lambda captures nothing, so it
    // converts to the plain function pointer the engine expects.
    return zk_completion_matches(text, [](const char *, int state) -> char * {
      return state == 0 ? strdup("var") : nullptr;
    });
  }
  if (std::strcmp(text, "e") == 0) {
    // An empty list is no list.
    auto **list = static_cast<char **>(std::calloc(1, sizeof(char *)));
    return list;
  }
  return nullptr;  // the entry function runs
}

std::vector<int> quoted_asked;
int toy_is_quoted(const char *line, int index) {
  quoted_asked.push_back(index);
  // The test for index > 0 comes first so that the character before the start of the line is never
  // read.
  return index > 0 && line[index - 1] == '\\';
}

TEST_F(Complete, AttemptedCompletionHook) {
  zk_attempted_completion_function = toy_attempt;
  hook_calls = 0;
  // The hook replaced the usual blank with '='. It was given the word's offsets in the whole line,
  // 2 and 3, with the end exclusive.
  EXPECT_EQ(line("x v\t\n"), "x var=");
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(hook_text, "v");
  EXPECT_EQ(hook_start, 2);
  EXPECT_EQ(hook_end, 3);
  EXPECT_EQ(line("ban\t\n"), "banana ");
  EXPECT_EQ(line("e\t\n"), "e");
  hook_gives_nothing = true;
  // The word list does contain banana, so an unchanged line proves that the generator was not
  // asked.
  EXPECT_EQ(line("ban\t\n"), "ban");
  // The engine has cleared the flag itself, so the next completion is not held back by it.
  EXPECT_EQ(zk_attempted_completion_over, 0);
  hook_gives_nothing = false;
}

TEST_F(Complete, QuotedBreakCharacters) {
  zk_completer_quote_characters = "'\"";
  zk_char_is_quoted_p = toy_is_quoted;
  const char *breaks = zk_completer_word_break_characters;
  // Only blanks may end a word here, so a backslash is not a break character and the hook alone
  // decides about the escaped blank.
  zk_completer_word_break_characters = " \t\n";
  words = {"a\\ banana", "banana"};
  quoted_asked.clear();
  // The escaped blank does not end the word.
  EXPECT_EQ(line("echo a\\ ba\t\n"), "echo a\\ banana ");
  EXPECT_FALSE(quoted_asked.empty());
  // Without any quoting in the line the hook is not asked.
  quoted_asked.clear();
  EXPECT_EQ(line("echo ban\t\n"), "echo banana ");
  EXPECT_TRUE(quoted_asked.empty());
  zk_char_is_quoted_p = nullptr;
  zk_completer_word_break_characters = breaks;
}

TEST_F(Complete, UnknownActionReportsIt) {
  testing::internal::CaptureStderr();
  // 'x' has the code 120, which is the number the message prints.
  EXPECT_EQ(zk_complete_internal('x'), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("zelkor: bad value 120 for what_to_do in zk_complete"),
            std::string::npos);
}

class FileNames : public Complete {
 protected:
  void SetUp() override {
    Complete::SetUp();
    // Without an entry function the engine completes file names.
    zk_completion_entry_function = nullptr;
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/complete_testXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    for (const char *f : {"alpha", ".hidden", "prog", "x.tar"}) std::fclose(std::fopen((dir + "/" + f).c_str(), "w"));
    // The execute permission is what later earns prog its '*' mark.
    chmod((dir + "/prog").c_str(), 0755);
    mkdir((dir + "/alps").c_str(), 0755);
  }
  void TearDown() override {
    for (const char *f : {"alpha", ".hidden", "prog", "x.tar"}) unlink((dir + "/" + f).c_str());
    // A directory can only be removed when empty, so the files and the subdirectory go before dir
    // itself.
    rmdir((dir + "/alps").c_str());
    rmdir(dir.c_str());
    unsetenv("LS_COLORS");
    // Parsing again with the variable unset keeps the colours of one test out of the next.
    _zk_parse_colors();
    Complete::TearDown();
  }
  std::string dir;
};

TEST_F(FileNames, CompletesDirectoryEntries) {
  EXPECT_EQ(line(dir + "/al\t\n"), dir + "/alp");
  EXPECT_EQ(line(dir + "/alph\t\n"), dir + "/alpha ");
  // A completed directory gets a slash in place of the blank, ready for the next path component.
  EXPECT_EQ(line(dir + "/alps\t\n"), dir + "/alps/");
  EXPECT_EQ(line(dir + "/.h\t\n"), dir + "/.hidden ");
  // With this at 0, hidden names are left out when no leading dot was typed. It is set back below
  // because SetUp does not touch it.
  _zk_match_hidden_files = 0;
  EXPECT_EQ(line(dir + "/\x1b*\n"), dir + "/alpha " + dir + "/alps " + dir + "/prog " + dir + "/x.tar ");
  _zk_match_hidden_files = 1;
  EXPECT_EQ(line(dir + "/nothing\t\n"), dir + "/nothing");
  EXPECT_EQ(line("/nonexistent-dir/a\t\n"), "/nonexistent-dir/a");
}

TEST_F(FileNames, UserNames) {
  struct passwd *pw = getpwuid(getuid());
  if (!pw || !pw->pw_name || !*pw->pw_name) GTEST_SKIP() << "no user name";
  std::string me = pw->pw_name;
  zk_filename_completion_desired = 0;
  bool found = false;
  std::string typed = "~" + me.substr(0, 1);
  // State 0 starts a pass over the accounts and later states continue it. Each name belongs to the
  // caller and is freed here.
  for (int state = 0;; state++) {
    char *m = zk_username_completion_function(typed.c_str(), state);
    if (!m) break;
    EXPECT_EQ(m[0], '~');
    EXPECT_EQ(m[1], me[0]);
    if (me == m + 1) found = true;
    std::free(m);
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(zk_filename_completion_desired, 1);
  char *plain = zk_username_completion_function(me.c_str(), 0);
  ASSERT_NE(plain, nullptr);
  // The tilde is returned only if the typed text had one.
  EXPECT_NE(plain[0], '~');
  std::free(plain);
  while (char *m = zk_username_completion_function(me.c_str(), 1)) std::free(m);
  char *none = zk_username_completion_function("~no-such-user-here", 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(FileNames, TypeCharactersAndDirectoryMarks) {
  EXPECT_EQ(stat_char((dir + "/alps").c_str()), '/');
  EXPECT_EQ(stat_char((dir + "/prog").c_str()), '*');
  // 0 means no mark, for an ordinary file as well as for a path that does not exist.
  EXPECT_EQ(stat_char((dir + "/alpha").c_str()), 0);
  EXPECT_EQ(stat_char((dir + "/missing").c_str()), 0);
  EXPECT_EQ(line(dir + "/al\x1b?\n"), dir + "/al");
  // Directories are marked in listings even while _zk_visible_stats is off.
  EXPECT_NE(shown().find("alpha  alps/\n"), std::string::npos) << shown();
  _zk_visible_stats = 1;
  EXPECT_EQ(line(dir + "/p\x1b?\n"), dir + "/p");
  EXPECT_NE(shown().find("\nprog*\n"), std::string::npos);
  // After a failed completion, listing a single match inserts it.
  EXPECT_EQ(line(dir + "/q\x1b?\x7fp\x1b?\n"), dir + "/prog ");
}

TEST_F(FileNames, Colours) {
  testing::internal::CaptureStderr();
  // The unknown key zz is reported and skipped, and the entries after it still count. ^? stands
  // for DEL, code 127.
  setenv("LS_COLORS", "di=01;31:zz=5:*.tar=01;33:fi=^?", 1);
  _zk_parse_colors();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zelkor: LS_COLORS: unrecognized prefix: zz\n");
  // The values are read through their stored length, so no terminating zero is assumed.
  EXPECT_EQ(std::string(_zk_color_indicator[C_DIR].string, _zk_color_indicator[C_DIR].len), "01;31");
  EXPECT_EQ(std::string(_zk_color_indicator[C_FILE].string, _zk_color_indicator[C_FILE].len), "\177");
  ASSERT_NE(_zk_color_ext_list, nullptr);
  EXPECT_EQ(std::string(_zk_color_ext_list->ext.string, _zk_color_ext_list->ext.len), ".tar");
  _zk_colored_stats = 1;
  zk_filename_completion_desired = 1;
  std::string s = listing({dir + "/", dir + "/alps", dir + "/x.tar"});
  // Only the last path component is printed, with the colour directly in front of it.
  EXPECT_NE(s.find("\033[01;31malps"), std::string::npos) << s;
  EXPECT_NE(s.find("\033[01;33mx.tar"), std::string::npos) << s;

  // A syntax error turns colouring off.
  testing::internal::CaptureStderr();
  setenv("LS_COLORS", "di=1:*.c", 1);
  _zk_parse_colors();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zelkor: LS_COLORS: syntax error: .c\nzelkor: unparsable value for LS_COLORS environment variable\n");
  EXPECT_EQ(_zk_colored_stats, 0);
  EXPECT_EQ(_zk_color_ext_list, nullptr);
  // The valid di=1 before the error is dropped too, and the directory colour is back at its
  // default.
  EXPECT_EQ(std::string(_zk_color_indicator[C_DIR].string, _zk_color_indicator[C_DIR].len), "01;34");
  // In turn: half a key, a key without a value, a backslash with nothing after it, a caret
  // followed by a digit, and a key of one letter. All of them end with the general message alone.
  for (const char *bad : {"d", "di", "di=\\", "di=^1", "x=1"}) {
    testing::internal::CaptureStderr();
    setenv("LS_COLORS", bad, 1);
    _zk_parse_colors();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zelkor: unparsable value for LS_COLORS environment variable\n")
        << bad;
  }
  // The parser sees \e for ESC, \x41 and \101 for the letter A in hexadecimal and octal, and \_
  // for a blank.
  setenv("LS_COLORS", "ln=\\e\\x41\\101\\_:", 1);
  _zk_parse_colors();
  EXPECT_EQ(std::string(_zk_color_indicator[C_LINK].string, _zk_color_indicator[C_LINK].len), "\033AA ");
}

}  // namespace
