// Keymaps, binding, init-file lines and the dumpers, without a terminal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "editing/lineedit/zelkor.h"
#include "editing/lineedit/zkprivate.h"

namespace {

// The parser takes a writable buffer, so the line goes through a copy that lives just for the
// call; literals and the caller's string stay as they were.
int parse(const std::string &line) {
  std::string copy = line;
  return zk_parse_and_bind(copy.data());
}

// Runs f with zk_outstream collected into a string.
template <typename F>
std::string captured_output(F f) {
  FILE *tmp = std::tmpfile();
  FILE *old = zk_outstream;
  zk_outstream = tmp;
  f();
  // The old stream comes back before the temporary one is read and closed, so later output cannot
  // land in a closed FILE.
  zk_outstream = old;
  // The stream turns from writing to reading, which C allows only after a repositioning call; the
  // rewind also goes back to the first byte.
  std::rewind(tmp);
  std::string s;
  // An int, not a char: EOF must stay distinct from the byte 0xff.
  int c;
  while ((c = std::fgetc(tmp)) != EOF) s.push_back(static_cast<char>(c));
  std::fclose(tmp);
  return s;
}

std::string write_temp(const std::string &text) {
  // mkstemp fills in the X's in place, so this has to be a writable array; afterwards it holds the
  // real name. The caller unlinks the file.
  char path[] = "/tmp/vesk-keymaps-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  return path;
}

// Null means "no command here": it comes back for an unbound sequence and also for one that holds
// a macro or leads to a keymap. Tests that must tell these apart look at the type themselves.
zk_command_func_t bound(const char *seq, zk_keymap map = plome_standard_keymap) {
  int type = -1;
  zk_command_func_t f = zk_function_of_keyseq(seq, map, &type);
  return type == ISFUNC ? f : nullptr;
}

}  // namespace

TEST(KeymapDefaults, ViInsertionLeavesControlAtUnbound) {
  _zk_init_default_keymaps();
  // An unbound key has no type of its own: it is an ISFUNC entry with a null function, so both
  // fields are checked.
  EXPECT_EQ(vi_insertion_keymap[0].type, ISFUNC);
  EXPECT_EQ(vi_insertion_keymap[0].function, nullptr);
  EXPECT_EQ(vi_insertion_keymap[ZK_CTRL('A')].function, zk_self_insert);
  EXPECT_EQ(vi_insertion_keymap[ZK_CTRL('^')].function, zk_self_insert);
  EXPECT_EQ(vi_insertion_keymap[ZK_CTRL('W')].function, zk_vi_unix_word_rubout);
  EXPECT_EQ(plome_standard_keymap[0].function, zk_set_mark);
}

TEST(KeymapBinding, MetaKeyFollowsConvertMeta) {
  zk_keymap map = zk_make_keymap();
  // ESC is linked to a submap by hand, so that a meta key has somewhere to go when it is split
  // into ESC and the plain key.
  map[ESC].type = ISKMAP;
  map[ESC].keymap = zk_make_bare_keymap();
  // ZK_META('x') is 0x78 with the high bit set, 0xf8. With conversion on, the binding goes to 'x'
  // in the ESC submap and slot 0xf8 keeps its self-insert; with conversion off, the same key lands
  // in slot 0xf8 itself.
  ASSERT_EQ(zk_bind_key_in_map(ZK_META('x'), zk_yank, map), 0);
  EXPECT_EQ(map[ESC].keymap['x'].function, zk_yank);
  EXPECT_EQ(map[0xf8].function, zk_self_insert);
  _zk_convert_meta_chars_to_ascii = 0;
  ASSERT_EQ(zk_bind_keyseq_in_map("\\M-x", zk_kill_line, map), 0);
  EXPECT_EQ(map[0xf8].function, zk_kill_line);
  // The flag is global, so it is switched back on for the tests that follow.
  _zk_convert_meta_chars_to_ascii = 1;
  // The two refusals differ: a key too large for a byte comes back as the return value, an empty
  // sequence gives -1.
  EXPECT_EQ(zk_bind_key_in_map(300, zk_yank, map), 300);
  EXPECT_EQ(zk_bind_keyseq_in_map("", zk_yank, map), -1);
  zk_free_keymap(map);
}

TEST(KeymapBinding, IfUnboundKeepsOtherBindings) {
  zk_keymap map = zk_make_keymap();
  // In a map from zk_make_keymap 'a' already inserts itself, so the call returns 1 and changes
  // nothing. Control-A is free there, so it is bound and the result is 0.
  EXPECT_EQ(zk_bind_keyseq_if_unbound_in_map("a", zk_yank, map), 1);
  EXPECT_EQ(map['a'].function, zk_self_insert);
  EXPECT_EQ(zk_bind_keyseq_if_unbound_in_map("\\C-a", zk_yank, map), 0);
  EXPECT_EQ(map[ZK_CTRL('A')].function, zk_yank);
  EXPECT_EQ(zk_bind_keyseq_if_unbound_in_map(nullptr, zk_yank, map), 0);
  // The result tells whether something was removed: 1 for the Control-A binding, then 0 once no
  // yank is left.
  EXPECT_EQ(zk_unbind_function_in_map(zk_yank, map), 1);
  EXPECT_EQ(map[ZK_CTRL('A')].function, nullptr);
  EXPECT_EQ(zk_unbind_function_in_map(zk_yank, map), 0);
  zk_free_keymap(map);
}

TEST(KeymapBinding, TrimArgFromKeyseq) {
  // ESC 1 2 C-a: three argument bytes before the command.
  EXPECT_EQ(zk_trim_arg_from_keyseq("\0331" "2\001", 4, plome_standard_keymap), 3);
  // The result is the index where the command starts: ESC and '-' are the argument, so Control-A
  // is at 2.
  EXPECT_EQ(zk_trim_arg_from_keyseq("\033-\001", 3, plome_standard_keymap), 2);
  // An argument with no command after it gives -1, and so does a lone ESC. An octal escape ends
  // after three digits, so "\0331" is ESC followed by '1'.
  EXPECT_EQ(zk_trim_arg_from_keyseq("\0331", 2, plome_standard_keymap), -1);
  EXPECT_EQ(zk_trim_arg_from_keyseq("\033", 1, plome_standard_keymap), -1);
}

TEST(KeymapNames, AddedNamesAndRenames) {
  zk_keymap a = zk_make_bare_keymap(), b = zk_make_bare_keymap();
  int i = zk_set_keymap_name("my-map", a);
  // Just a lower bound, since the exact slot depends on which names were added before. The slot is
  // then the identity to follow: a new name for the same map, or a new map for the same name, must
  // return the same i.
  EXPECT_GE(i, 8);
  EXPECT_EQ(zk_get_keymap_by_name("MY-MAP"), a);
  EXPECT_EQ(zk_set_keymap_name("renamed", a), i);
  EXPECT_EQ(zk_get_keymap_by_name("my-map"), nullptr);
  EXPECT_EQ(zk_set_keymap_name("renamed", b), i);
  EXPECT_EQ(zk_get_keymap_by_name("renamed"), b);
  // Built-in entries are fixed from both sides: the name vi-insert cannot be moved to another map,
  // and plome_meta_keymap cannot take another name.
  EXPECT_EQ(zk_set_keymap_name("vi-insert", a), -1);
  EXPECT_EQ(zk_set_keymap_name("x", plome_meta_keymap), -1);
  // The name "renamed" now belongs to b, so a has none left and gets a fresh one here.
  zk_set_keymap_name("renamed-a", a);
  EXPECT_EQ(zk_get_keymap_name(a), std::string("renamed-a"));
  // The names outlive the test: point them at a map that does too.
  static keymap_entry parked[2][KEYMAP_SIZE];
  zk_set_keymap_name("renamed", parked[0]);
  zk_set_keymap_name("renamed-a", parked[1]);
  // Shows that no name leads to the map any more before it is freed.
  EXPECT_EQ(zk_get_keymap_name(a), nullptr);
  zk_free_keymap(a);
  zk_free_keymap(b);
}

TEST(InitLines, QuotedKeyIsTheTextBetweenTheQuotes) {
  // Text between the closing quote and the colon, here junk, is not part of the key.
  EXPECT_EQ(parse("\"\\C-xj\"junk: yank"), 0);
  EXPECT_EQ(bound("\\C-xj"), zk_yank);
  // Single quotes delimit a macro as well as double ones, and the \t in it is stored as a real
  // tab.
  EXPECT_EQ(parse("\"\\C-xj\": 'ab\\tc'"), 0);
  int type = -1;
  zk_command_func_t f = zk_function_of_keyseq("\\C-xj", plome_standard_keymap, &type);
  ASSERT_EQ(type, ISMACR);
  // For a macro the lookup hands back the macro text through the function pointer type. The cast
  // is valid only because the type was asserted to be ISMACR first.
  EXPECT_STREQ(reinterpret_cast<const char *>(f), "ab\tc");
  // An unknown command name does not make the line fail: the result is 0 and the key ends up
  // without a command.
  EXPECT_EQ(parse("\"\\C-xj\": no-such-command"), 0);
  EXPECT_EQ(bound("\\C-xj"), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(parse("\"\\C-xj\": \"unclosed"), 1);
  EXPECT_EQ(parse(": yank"), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("`\"unclosed': missing closing quote for macro"), std::string::npos) << err;
  EXPECT_NE(err.find("`: yank': invalid key binding: missing key sequence"), std::string::npos) << err;
}

TEST(InitLines, KeyNamesWithModifiers) {
  // The modifiers add up: Meta picks the meta keymap and Control turns h into ZK_CTRL('H') within
  // it.
  EXPECT_EQ(parse("Meta-Control-h: yank-pop"), 0);
  EXPECT_EQ(plome_meta_keymap[ZK_CTRL('H')].function, zk_yank_pop);
  // The part after the colon decides the kind of binding: quoted text is a macro, a bare word is a
  // command name. The second line for the same key replaces the macro.
  EXPECT_EQ(parse("C-o: \"macro\""), 0);
  EXPECT_EQ(plome_standard_keymap[ZK_CTRL('O')].type, ISMACR);
  EXPECT_STREQ(plome_standard_keymap[ZK_CTRL('O')].macro, "macro");
  EXPECT_EQ(parse("C-o: operate-and-get-next"), 0);
  EXPECT_EQ(plome_standard_keymap[ZK_CTRL('O')].function, zk_operate_and_get_next);
  // The keymaps are shared by the whole program, so the key is not left on yank-pop.
  parse("Meta-Control-h: backward-kill-word");
}

TEST(InitLines, PrefixMetaMakesAKeyLeadToTheMetaKeymap) {
  EXPECT_EQ(parse("Control-z: prefix-meta"), 0);
  ASSERT_EQ(plome_standard_keymap[ZK_CTRL('Z')].type, ISKMAP);
  // The entry points at the shared meta keymap itself, not at a copy, so later meta bindings show
  // through Control-Z too.
  EXPECT_EQ(plome_standard_keymap[ZK_CTRL('Z')].keymap, plome_meta_keymap);
  // ESC already leads there: nothing changes, and nothing lands in its shadow slot.
  EXPECT_EQ(parse("ESC: prefix-meta"), 0);
  EXPECT_EQ(plome_meta_keymap[ANYOTHERKEY].type, ISFUNC);
  EXPECT_EQ(plome_meta_keymap[ANYOTHERKEY].function, nullptr);
  // Unhooked by hand: only this entry is reset, because the keymap it pointed to is still in use
  // through ESC.
  plome_standard_keymap[ZK_CTRL('Z')].type = ISFUNC;
  plome_standard_keymap[ZK_CTRL('Z')].function = nullptr;
}

TEST(InitLines, StringVariableChecks) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(parse("set comment-begin"), 1);
  EXPECT_EQ(parse("set editing-mode emacs"), 1);
  EXPECT_EQ(parse("set keymap nowhere"), 1);
  EXPECT_EQ(parse("set isearch-terminators"), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("comment-begin: could not set value to `'"), std::string::npos) << err;
  EXPECT_NE(err.find("keymap: could not set value to `nowhere'"), std::string::npos) << err;
  // A refused line leaves the old value in place.
  EXPECT_STREQ(zk_variable_value("comment-begin"), "#");

  // The quotes keep the trailing space as part of the value.
  EXPECT_EQ(parse("set comment-begin \"// \""), 0);
  EXPECT_EQ(_zk_comment_begin, "// ");
  parse("set comment-begin #");
  // The value is stored translated, with \C-g as the single byte 7, and is turned back into
  // escapes when it is read as a variable.
  EXPECT_EQ(parse("set isearch-terminators 'a\\C-g'"), 0);
  EXPECT_EQ(_zk_isearch_terminators, "a\a");
  EXPECT_STREQ(zk_variable_value("isearch-terminators"), "a\\C-g");
  // A cleared string stands for the default terminators, which is what the variable then reports.
  _zk_isearch_terminators.clear();
  EXPECT_STREQ(zk_variable_value("isearch-terminators"), "\\e\\C-j");

  // Numbers differ in how they treat a negative or absent value: query-items turns -4 into 0 and
  // falls back to 100, display-width keeps -7 and falls back to -1, history-size turns -1 into 0.
  parse("set completion-query-items -4");
  EXPECT_STREQ(zk_variable_value("completion-query-items"), "0");
  parse("set completion-query-items");
  EXPECT_STREQ(zk_variable_value("completion-query-items"), "100");
  parse("set completion-display-width -7");
  EXPECT_STREQ(zk_variable_value("completion-display-width"), "-7");
  parse("set completion-display-width");
  EXPECT_STREQ(zk_variable_value("completion-display-width"), "-1");
  parse("set history-size 3");
  EXPECT_STREQ(zk_variable_value("history-size"), "3");
  parse("set history-size -1");
  EXPECT_STREQ(zk_variable_value("history-size"), "0");

  EXPECT_EQ(parse("set bell-style none"), 0);
  EXPECT_STREQ(zk_variable_value("bell-style"), "none");
  // Both variables act on one setting: turning this one on replaces the none set just before.
  parse("set prefer-visible-bell on");
  EXPECT_STREQ(zk_variable_value("bell-style"), "visible");
  parse("set bell-style");
  EXPECT_STREQ(zk_variable_value("bell-style"), "audible");

  // Switching bracketed paste takes the active region along, in both directions.
  parse("set enable-bracketed-paste off");
  EXPECT_STREQ(zk_variable_value("enable-active-region"), "off");
  parse("set enable-bracketed-paste on");
  EXPECT_STREQ(zk_variable_value("enable-active-region"), "on");

  parse("set vi-ins-mode-string \\e[1m");
  EXPECT_STREQ(zk_variable_value("vi-ins-mode-string"), "\x1b[1m");
  // A null value restores the default string. A variable that has no value reads as a null
  // pointer, not as an empty string.
  zk_variable_bind("vi-ins-mode-string", nullptr);
  EXPECT_STREQ(zk_variable_value("vi-ins-mode-string"), "(ins)");
  EXPECT_EQ(zk_variable_value("active-region-start-color"), nullptr);

  // One map can go by several names; the name reported need not be the one given.
  parse("set keymap vi-command");
  EXPECT_STREQ(zk_variable_value("keymap"), "vi");
  parse("set editing-mode VI");
  EXPECT_STREQ(zk_variable_value("editing-mode"), "vi");
  EXPECT_EQ(zk_get_keymap(), vi_insertion_keymap);
  // Back to plome mode and its keymap: init lines bind in the current map, while bound() looks in
  // the standard one unless told otherwise.
  parse("set editing-mode plome");
  EXPECT_EQ(zk_get_keymap(), plome_standard_keymap);
}

TEST(InitLines, ConditionalErrorsSkipTheBlock) {
  const char *bad[][2] = {
      {"$if version 8", "comparison operator expected, found `8'"},
      {"$if version >= x", "numeric argument expected, found `x'"},
      {"$if version >=", "numeric argument expected, found `end-of-line'"},
      {"$if version >= 8.2 extra", "trailing garbage on line: `extra'"},
      {"$if editing-mode ~ vi", "equality comparison operator expected, found `~ vi'"},
      {"$if editing-mode ==", "argument expected, found `end-of-line'"},
  };
  for (auto &b : bad) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse(b[0]), 1) << b[0];
    // A faulty $if returns 1 but still opens a block, taken as false. This binding is therefore
    // skipped, and the $endif below is needed to close the block.
    parse("\"\\C-xq\": abort");
    parse("$endif");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(b[1]), std::string::npos) << b[0] << ": " << err;
    EXPECT_EQ(bound("\\C-xq"), nullptr) << b[0];
  }
  // Trailing comments are allowed; variable tests ignore case.
  parse("$if version >= 8.2 # ok");
  parse("$if editing-mode == PLOME");
  parse("$if bell-style != none");
  // Three conditions are open here and all hold, so the line takes effect.
  parse("\"\\C-xq\": abort");
  parse("$endif");
  parse("$endif");
  parse("$endif");
  EXPECT_EQ(bound("\\C-xq"), zk_abort);
  // Unbound again, because later tests expect this sequence to start out free.
  zk_bind_keyseq_in_map("\\C-xq", nullptr, plome_standard_keymap);
  testing::internal::CaptureStderr();
  // No block is open at this point, so both directives are errors; this also shows that the three
  // $endif lines above balanced.
  EXPECT_EQ(parse("$else"), 1);
  EXPECT_EQ(parse("$endif"), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("$else found without matching $if"), std::string::npos) << err;
  EXPECT_NE(err.find("$endif without matching $if"), std::string::npos) << err;
}

TEST(InitLines, ElseInsideASkippedBlockStaysSkipped) {
  zk_zelkor_name = "Vesk";
  // In plome mode the outer $if is false. The inner one names the program and would be true, but
  // neither it nor its $else may switch lines on inside a skipped block. The first $endif closes
  // the inner block, the outer $else then turns reading on, and only \C-xr is bound.
  for (const char *l : {"$if mode=vi", "$if vesk", "$else", "\"\\C-xq\": abort", "$endif", "$else",
                        "\"\\C-xr\": abort", "$endif"})
    parse(l);
  EXPECT_EQ(bound("\\C-xq"), nullptr);
  EXPECT_EQ(bound("\\C-xr"), zk_abort);
  zk_bind_keyseq_in_map("\\C-xr", nullptr, plome_standard_keymap);
}

TEST(InitFile, SelfIncludeStopsAndOpenIfEndsWithTheFile) {
  // Created empty first, because the text has to contain the path of the file it goes into.
  std::string path = write_temp("");
  std::string text = "$include " + path + "\n$if mode=vi\n";
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
  testing::internal::CaptureStderr();
  // Hitting the nesting limit is reported on stderr but does not make the read fail.
  EXPECT_EQ(zk_read_init_file(path.c_str()), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("$include nested too deeply"), std::string::npos) << err;
  // The open $if of the file does not skip lines given afterwards.
  parse("\"\\C-xq\": abort");
  EXPECT_EQ(bound("\\C-xq"), zk_abort);
  zk_bind_keyseq_in_map("\\C-xq", nullptr, plome_standard_keymap);
  unlink(path.c_str());
}

TEST(Dumpers, MacrosAndVariables) {
  // The macro is given as escapes and stored as bytes, so the dump has to rebuild them: the tab
  // comes out as \C-i and the quotes get backslashes.
  zk_macro_bind("\\C-xm", "hi\\t\"there\"", plome_standard_keymap);
  // Dumped as \em: the meta key was stored as ESC and m, since conversion is on.
  zk_macro_bind("\\M-m", "\\M-x", plome_standard_keymap);
  std::string readable = captured_output([] { zk_macro_dumper(1); });
  std::string plain = captured_output([] { zk_macro_dumper(0); });
  EXPECT_NE(readable.find("\"\\C-xm\": \"hi\\C-i\\\"there\\\"\"\n"), std::string::npos) << readable;
  EXPECT_NE(readable.find("\"\\em\": \"\\ex\"\n"), std::string::npos) << readable;
  EXPECT_NE(plain.find("\\C-xm outputs hi\\C-i\\\"there\\\"\n"), std::string::npos) << plain;
  zk_bind_keyseq_in_map("\\C-xm", nullptr, plome_standard_keymap);
  zk_bind_keyseq_in_map("\\M-m", nullptr, plome_standard_keymap);

  std::string vars = captured_output([] { zk_variable_dumper(0); });
  EXPECT_NE(vars.find("keyseq-timeout is set to `500'\n"), std::string::npos) << vars;
  EXPECT_NE(vars.find("editing-mode is set to `plome'\n"), std::string::npos) << vars;
  // Variables without a value are left out of the list.
  EXPECT_EQ(vars.find("active-region-start"), std::string::npos) << vars;

  // The byte 0x81 is Control-A with the high bit set, hence \M-\C-a. Unlike in the macro dump
  // above, the tab becomes \t here.
  char *v = _zk_untranslate_macro_value("\x81\x1b\t\x7f\\", 1);
  EXPECT_STREQ(v, "\\M-\\C-a\\e\\t\\C-?\\\\");
  // The result is allocated with malloc and belongs to the caller.
  std::free(v);
}

TEST(Dumpers, FunctionDumperListsAtMostFive) {
  // A bare map holds no bindings, so the seven keys set here are the only ones that can be listed
  // for yank.
  zk_keymap map = zk_make_bare_keymap();
  for (char c : std::string("abcdefg")) map[static_cast<unsigned char>(c)].function = zk_yank;
  zk_keymap old = zk_get_keymap();
  zk_set_keymap(map);
  std::string s = captured_output([] { zk_function_dumper(0); });
  // The dumper reads the current keymap, so the old one must be current again before the map is
  // freed.
  zk_set_keymap(old);
  // Seven keys are bound: the first five are printed and the dots stand for f and g.
  EXPECT_NE(s.find("yank can be found on \"a\", \"b\", \"c\", \"d\", \"e\".\n...\n"), std::string::npos) << s;
  EXPECT_EQ(s[0], '\n');
  zk_free_keymap(map);
}

// Last in the file: it leaves the keymaps in whatever state the lines made.
TEST(InitLinesRobustness, RandomLinesNeverCrash) {
  const char *pieces[] = {"\"", "\\", "\\C-", "\\M-", "\\e", "\\x4", "\\0", "\\17", ":", ":=", " ", "\t", "'",
                          "set ", "$if ", "$else", "$endif", "$include ", "version", ">=", "==", "!=", "8.2",
                          "mode=vi", "term=", "keymap ", "vi-insert", "plome-meta", "editing-mode ", "vi",
                          "bell-style ", "isearch-terminators ", "Meta-", "Control-", "C-", "M-", "x", "-",
                          "DEL", "ESC", "prefix-meta", "abort", "yank", "do-lowercase-version",
                          "self-insert", "#", "a", "\\C-x", "\\C-xa", "comment-begin ", "on", "off"};
  const std::size_t n = sizeof pieces / sizeof pieces[0];
  // A fixed seed makes each run produce the same lines, so a crash can be repeated.
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 30, a number from 0 to 32767, because the low bits of such a generator
    // repeat after a short cycle.
    return (seed >> 16) & 0x7fff;
  };
  testing::internal::CaptureStderr();
  for (int round = 0; round < 4000; round++) {
    std::string l;
    int parts = 1 + static_cast<int>(next() % 8);
    for (int i = 0; i < parts; i++) l += pieces[next() % n];
    parse(l);
  }
  testing::internal::GetCapturedStderr();
  // Closes blocks the random lines left open. An $endif with nothing to close just prints an
  // error, which the capture swallows.
  for (const char *l : {"$endif", "$endif", "$endif", "$endif"}) {
    testing::internal::CaptureStderr();
    parse(l);
    testing::internal::GetCapturedStderr();
  }
  // The dumpers walk whatever came of it.
  captured_output([] {
    zk_function_dumper(1);
    zk_macro_dumper(1);
    zk_variable_dumper(0);
  });
  // Getting this far is the result: a crash would have ended the process.
  SUCCEED();
}
