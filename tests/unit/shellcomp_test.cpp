// The pure parts of shell-word completion: quoting and dequoting completed
// file names, expansion characters, brace texts, the FIGNORE filter, the
// hosts-file reader and the word breaks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "core/alias.h"
#include "editing/fnquote.h"
#include "editing/histpolicy.h"
#include "editing/history/history.h"
#include "editing/lineedit/complete.h"
#include "editing/lineedit/zelkor.h"
#include "editing/shellcomp.h"
#include "expand/variables.h"

namespace {

// A malloc'd match list from texts (slot 0 first).
char **make_list(const std::vector<std::string> &texts) {
  // calloc leaves the extra last slot null, which ends the list. Each text is a separate malloc'd
  // copy, so _zk_free_match_list can free them.
  auto **l = static_cast<char **>(std::calloc(texts.size() + 1, sizeof(char *)));
  for (std::size_t i = 0; i < texts.size(); i++) l[i] = strdup(texts[i].c_str());
  return l;
}

// Copies the texts up to the null slot. A null list gives an empty vector, and the list itself is
// still the caller's to free.
std::vector<std::string> list_texts(char **l) {
  std::vector<std::string> r;
  for (int i = 0; l && l[i]; i++) r.emplace_back(l[i]);
  return r;
}

// The quoting settings are globals that other tests change, so each test here starts by putting
// them all to known values.
class Quoting : public ::testing::Test {
 protected:
  void SetUp() override {
    create_variable_tables();
    reset_filename_quote_chars();
    enable_hostname_completion(1);
    complete_fullquote = 1;
    history_expansion = 0;
  }
  // qc is the test's own copy: the call may change it through the pointer, and qc_out hands the
  // changed value back to a test that wants it.
  std::string quote(const std::string &name, int type, char qc, char *qc_out = nullptr) {
    std::string r = quote_completed_filename(name, type, &qc);
    if (qc_out) *qc_out = qc;
    return r;
  }
};

TEST_F(Quoting, StyleFollowsTheOpenQuote) {
  // An open quote decides the style. A single quote within single quotes closes them, is escaped,
  // and opens them again, giving 'it'\''s. A newline needs single quotes, because the shell drops
  // a backslash together with the newline after it.
  struct row {
    const char *name;
    int type;
    char qc;
    const char *want;
  } rows[] = {
      {"a b", SINGLE_MATCH, 0, "a\\ b"},
      {"a b", SINGLE_MATCH, '"', "\"a b\""},
      {"a b", MULT_MATCH, '"', "\"a b"},  // left open for further typing
      {"a b", SINGLE_MATCH, '\'', "'a b'"},
      {"it's", MULT_MATCH, '\'', "'it'\\''s"},
      {"a\nb", SINGLE_MATCH, 0, "'a\nb'"},
      {"x=y:z", SINGLE_MATCH, 0, "x\\=y\\:z"},
      {"plain", SINGLE_MATCH, 0, "plain"},
  };
  for (const row &r : rows) EXPECT_EQ(quote(r.name, r.type, r.qc), r.want) << r.name;
}

TEST_F(Quoting, LiveExpansionKeepsItsDollarForOneAttempt) {
  // No such file: the variable is still being typed, so '$' stays live.
  EXPECT_EQ(quote("$NO_SUCH_DIR_X/a b", SINGLE_MATCH, 0), "$NO_SUCH_DIR_X/a\\ b");
  // The quoting call lowered the setting by itself; restore_user_fullquote must bring back the 1
  // that was there before.
  EXPECT_EQ(complete_fullquote, 0);
  restore_user_fullquote();
  EXPECT_EQ(complete_fullquote, 1);
  complete_fullquote = 0;  // the user's own setting survives the next attempt
  // The second attempt starts from the full quote set again, with '$' in it.
  reset_filename_quote_chars();
  quote("$NO_SUCH_DIR_X/b", SINGLE_MATCH, 0);
  restore_user_fullquote();
  EXPECT_EQ(complete_fullquote, 0);
  // The fixture has no TearDown, so the global is put back here for tests outside it.
  complete_fullquote = 1;
}

TEST_F(Quoting, BangInDoubleQuotesSwitchesToBackslashes) {
  history_expansion = 1;
  char qc = 0;
  // In double quotes '!' would still start a history expansion, so the quote is given up: the name
  // comes back with backslashes and qc becomes 0. With history expansion off, below, the double
  // quotes are kept.
  EXPECT_EQ(quote("a!b", SINGLE_MATCH, '"', &qc), "a\\!b");
  EXPECT_EQ(qc, 0);
  history_expansion = 0;
  EXPECT_EQ(quote("a!b", SINGLE_MATCH, '"'), "\"a!b\"");
}

TEST(Dequoting, Rules) {
  // qc is the quote already open where the text begins. Under a single quote a backslash is
  // literal; under a double quote it goes before '$' but stays before 'x'. A quote left open, as
  // in "x'y z", is dropped without an error, and so is a trailing backslash.
  struct row {
    const char *text;
    int qc;
    const char *want;
  } rows[] = {
      {"a\\ b", 0, "a b"},          {"a\\ b", '\'', "a\\ b"},   {"a\\$b", '"', "a$b"},
      {"a\\xb", '"', "a\\xb"},      {"'a b'", 0, "a b"},        {"\"it's\"", 0, "it's"},
      {"ab\\", 0, "ab"},            {"x'y z", 0, "xy z"},       {"a\"b\"c", 0, "abc"},
      {"q\"", '"', "q"},            {"", 0, ""},
  };
  for (const row &r : rows) EXPECT_EQ(dequote_completion_text(r.text, r.qc), r.want) << r.text;
  EXPECT_EQ(vesk_dequote_text("a\\ b"), "a b");
}

TEST(ExpansionCharacters, FoundAndClosed) {
  // A missing closer turns the answer to 0 only when need_closer is set. Even then the opening and
  // closing characters are reported, as the two "${HO" rows show.
  struct row {
    const char *text;
    int need_closer;
    int want, next, closer;
  } rows[] = {
      {"$HOME/x", 0, '$', 0, 0},   {"${HOME}/x", 1, '$', '{', '}'}, {"${HO", 1, 0, '{', '}'},
      {"${HO", 0, '$', '{', '}'},  {"$(pwd)/", 1, '$', '(', ')'},  {"~/x", 1, '~', 0, 0},
      {"a`b", 1, 0, 0, 0},         {"a`b`", 1, '`', 0, 0},         {"a`b", 0, '`', 0, 0},
      {"plain", 1, 0, 0, 0},
  };
  for (const row &r : rows) {
    // Starting from -1 shows that both outputs are written, with 0, even when nothing is found.
    int n = -1, c = -1;
    EXPECT_EQ(vesk_check_expchar(r.text, r.need_closer, &n, &c), r.want) << r.text;
    EXPECT_EQ(n, r.next) << r.text;
    EXPECT_EQ(c, r.closer) << r.text;
  }
}

TEST(QuoteCharacters, CustomSetDropsTheExpansionCharacters) {
  reset_filename_quote_chars();
  // The characters given are taken out of the custom set. The active pointer must then refer to
  // that set and the lookup table filename_bstab must agree with it, or the two would quote
  // differently.
  set_filename_quote_chars('$', '{', '}');
  EXPECT_EQ(zk_filename_quote_characters, custom_filename_quote_characters);
  EXPECT_EQ(std::strchr(custom_filename_quote_characters, '$'), nullptr);
  EXPECT_EQ(std::strchr(custom_filename_quote_characters, '{'), nullptr);
  EXPECT_NE(std::strchr(custom_filename_quote_characters, ' '), nullptr);
  EXPECT_EQ(filename_bstab[static_cast<unsigned char>('$')], 0);
  EXPECT_EQ(filename_bstab[static_cast<unsigned char>(' ')], 1);
  // Puts '$' back in the set, which also keeps this change from reaching later tests.
  reset_filename_quote_chars();
  EXPECT_EQ(filename_bstab[static_cast<unsigned char>('$')], 1);
}

TEST(Braces, Munging) {
  // Names in each row are sorted, so those sharing a prefix stand together. For ab1, ab2, ac the
  // common "a" comes out first; b1 and b2 then share "b", which gives a{b{1,2},c}. A name equal to
  // the prefix leaves an empty item, as in foo{,.c}. Blanks in the names are quoted, the added
  // braces and commas are not.
  struct row {
    std::vector<std::string> names;
    const char *want;
  } rows[] = {
      {{"foo.c", "foo.h"}, "foo.{c,h}"},
      {{"a1", "a2", "b"}, "{a{1,2},b}"},
      {{"foo", "foo.c"}, "foo{,.c}"},
      {{"a b", "a c"}, "a\\ {b,c}"},
      {{"ab1", "ab2", "ac"}, "a{b{1,2},c}"},
      {{"x", "y"}, "{x,y}"},
  };
  for (const row &r : rows)
    EXPECT_EQ(really_munge_braces(r.names, 0, static_cast<int>(r.names.size()), 0), r.want) << r.want;
}

TEST(Braces, IgnoreHookLeavesOneText) {
  // Slot 0 holds the common prefix, here empty, and the matches follow. The hook has to order them
  // itself before a1 and a2 can share a brace. It changes the list in place, so the same pointer
  // is freed after.
  char **l = make_list({"", "b", "a2", "a1"});  // unsorted on purpose
  hack_braces_completion(l);
  EXPECT_EQ(list_texts(l), std::vector<std::string>({"{a{1,2},b}"}));
  _zk_free_match_list(l);
  // A list with one entry has nothing to combine; the name is only quoted.
  l = make_list({"one name"});
  hack_braces_completion(l);
  EXPECT_EQ(list_texts(l), std::vector<std::string>({"one\\ name"}));
  _zk_free_match_list(l);
}

class Fignore : public ::testing::Test {
 protected:
  void SetUp() override {
    create_variable_tables();
    // Two suffixes, ".o" and "~", separated by a colon.
    bind_variable("FIGNORE", std::string_view(".o:~"), 0);
  }
  // One test sets the global to 0, so the value the others count on is restored after each.
  void TearDown() override { force_fignore = 1; }
};

TEST_F(Fignore, SuffixesAreDropped) {
  // Slot 0 is the common prefix, not a match. Only a.c is left after filtering, so it moves into
  // slot 0 and the list becomes that of a single match.
  char **l = make_list({"a.", "a.c", "a.o"});
  filename_completion_ignore(l);
  EXPECT_EQ(list_texts(l), std::vector<std::string>({"a.c"}));
  _zk_free_match_list(l);

  // Two matches are left, so the prefix "b" keeps its place in slot 0.
  l = make_list({"b", "b1", "b2", "b~"});
  filename_completion_ignore(l);
  EXPECT_EQ(list_texts(l), std::vector<std::string>({"b", "b1", "b2"}));
  _zk_free_match_list(l);

  EXPECT_EQ(name_is_acceptable(".o"), 1);  // not longer than the suffix
  EXPECT_EQ(name_is_acceptable("x.o"), 0);
}

TEST_F(Fignore, AllIgnoredDependsOnForceFignore) {
  // With force_fignore at 1 the filter may drop everything. The list is then empty but still
  // allocated, so it is freed as usual.
  char **l = make_list({"a.", "a.o", "b.o"});
  filename_completion_ignore(l);
  EXPECT_EQ(list_texts(l), std::vector<std::string>());
  _zk_free_match_list(l);

  // With 0, a filter that would leave nothing is not applied, and the list stays as it was.
  force_fignore = 0;
  l = make_list({"a.", "a.o", "b.o"});
  filename_completion_ignore(l);
  EXPECT_EQ(list_texts(l), std::vector<std::string>({"a.", "a.o", "b.o"}));
  _zk_free_match_list(l);

  l = make_list({"only.o"});  // a single match stays without force_fignore
  filename_completion_ignore(l);
  EXPECT_EQ(list_texts(l), std::vector<std::string>({"only.o"}));
  _zk_free_match_list(l);
}

class Hosts : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/shellcomp-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The host list is global and the reader adds to it, so it is emptied before each test and
    // again after.
    clear_hostname_list();
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
    clear_hostname_list();
  }
  // The temporary stream closes at the end of its statement, so the text is on disk before the
  // path is returned.
  std::string file(const std::string &name, const std::string &text) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p) << text;
    return p;
  }
  std::string dir_;
};

TEST_F(Hosts, FileParsing) {
  // Written first, since the main file has to name its path.
  std::string inc = file("inc", "192.168.0.9 included\n");
  std::string hosts = file("hosts",
                           "# comment\n"
                           "   \n"
                           "127.0.0.1\tlocalhost loghost # trailing words\n"
                           "$include " + inc + "\n"
                           "  ::1 ip6-localhost\n"
                           "bare1 bare2\r\n"
                           "   # indented comment\n");
  snarf_hosts_from_file(hosts);
  // The included name stands where its $include line was. Addresses are dropped, "::1" among them,
  // but a line without one gives all its words. Comments and the carriage return leave nothing
  // behind.
  EXPECT_EQ(hostname_list,
            strvec({"localhost", "loghost", "included", "ip6-localhost", "bare1", "bare2"}));
}

TEST_F(Hosts, SelfIncludeStops) {
  std::string p = dir_ + "/loop";
  file("loop", "$include " + p + "\n10.0.0.1 name\n");
  snarf_hosts_from_file(p);
  // How often the file is read again before the reader stops is left open. What matters is that it
  // returns and goes on to the line after the $include.
  EXPECT_FALSE(hostname_list.empty());
  EXPECT_EQ(hostname_list.back(), "name");
  snarf_hosts_from_file(dir_ + "/missing");  // unreadable: nothing, no error
}

TEST(WordBreaks, HostnameCompletionAddsAndRemovesTheAtSign) {
  enable_hostname_completion(1);
  EXPECT_STREQ(zk_completer_word_break_characters, " \t\n\"'@><=;|&(:");
  EXPECT_STREQ(zk_special_prefixes, "$@");
  // The call returns the setting it replaces, here the 1 from above.
  EXPECT_EQ(enable_hostname_completion(0), 1);
  EXPECT_EQ(std::strchr(zk_completer_word_break_characters, '@'), nullptr);
  EXPECT_STREQ(zk_special_prefixes, "$");
  // A reset must follow the current setting: with hostname completion off, '@' stays out.
  reset_completer_word_break_chars();
  EXPECT_STREQ(zk_completer_word_break_characters, " \t\n\"'><=;|&(:");
  // Switched on again, since the setting is global.
  enable_hostname_completion(1);
}

}  // namespace

namespace {

class DirectoryHook : public ::testing::Test {
 protected:
  void SetUp() override {
    create_variable_tables();
    char tmpl[] = "/tmp/shellcomp-dir-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
    // D and HOME both name the temporary directory, so "$D" and "~" expand to a known place.
    bind_variable("D", std::string_view(dir_), 0);
    bind_variable("HOME", std::string_view(dir_), 0);
    reset_filename_quote_chars();
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
    reset_filename_quote_chars();
  }
  // The hook's result on text, and whether it reported a change.
  std::pair<std::string, int> hook(const std::string &text) {
    // The hook takes the address of a malloc'd string and may put another in its place, so
    // whatever n points to after the call is read and then freed.
    char *n = strdup(text.c_str());
    int changed = vesk_directory_completion_hook(&n);
    std::string r = n;
    std::free(n);
    return {r, changed};
  }
  std::string dir_;
};

TEST_F(DirectoryHook, VariablesExpandToTheDirectory) {
  // Both spellings of the variable work, and a trailing slash is kept only if it was typed.
  EXPECT_EQ(hook("$D/sub/"), std::make_pair(dir_ + "/sub/", 1));
  EXPECT_EQ(hook("${D}/sub"), std::make_pair(dir_ + "/sub", 1));
  // The expansion characters are no longer quoted in what is inserted.
  EXPECT_EQ(std::strchr(zk_filename_quote_characters, '$'), nullptr);
}

TEST_F(DirectoryHook, CommandSubstitutionsNeverRun) {
  // This file would appear only if one of the substitutions below were carried out. Both spellings
  // go through the directory hook, and the backquoted one also through the stat hook.
  std::string mark = dir_ + "/ran";
  hook("$(touch " + mark + ")/");
  hook("`touch " + mark + "`/");
  char *n = strdup(("`touch " + mark + "`").c_str());
  vesk_filename_stat_hook(&n);
  std::free(n);
  EXPECT_NE(access(mark.c_str(), F_OK), 0);
}

TEST_F(DirectoryHook, QuotedNamesAreDequoted) {
  // Taking out the backslash counts as a change; a name that needs nothing reports 0.
  EXPECT_EQ(hook(dir_ + "/s\\ub/"), std::make_pair(dir_ + "/sub/", 1));
  EXPECT_EQ(hook(dir_ + "/sub/").second, 0);
}

TEST_F(DirectoryHook, TildeIsPutBackAsTyped) {
  // HOME is the temporary directory, so that part of the path turns back into the "~" that was
  // typed. For a user that does not exist, the typed word is put in front of the path.
  EXPECT_EQ(maybe_restore_tilde(dir_ + "/sub", "~"), "~/sub");
  EXPECT_EQ(maybe_restore_tilde("/x", "~no_such_user_zz"), "~no_such_user_zz/x");
  // The tilde must be expanded before the test, or no such directory would be found.
  EXPECT_EQ(test_for_directory("~/sub"), 1);
  EXPECT_EQ(test_for_directory("~/none"), 0);
}

}  // namespace

namespace {

// Every word start of awkward lines: the hook returns a list or null and
// never fails.
TEST(AttemptCompletion, AwkwardLinesAtEveryPosition) {
  create_variable_tables();
  initialize_shell_builtins();
  char tmpl[] = "/tmp/shellcomp-path-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // An empty directory as PATH keeps the programs installed on the machine out of the search.
  bind_variable("PATH", std::string_view(tmpl), 0);
  const char *lines[] = {
      "echo \"unterminated $(cmd `x", "a=( b c ) d=$((1+ e", "f () { ec", "x | y >| z ${ab",
      "cat <(ls) >(wc", "`ec", "$(ec", "'''\"\"\\", "{ {a,b} }; ( (", "a=1 b=2 ",
      "\\", "$", "${", "@", "~", "echo ~nosuchuserzz/", "case x in (a) ;; esac",
  };
  std::vector<char> buf;
  for (const char *line : lines) {
    std::size_t len = std::strlen(line);
    // The line buffer must be writable, so each literal is copied, its closing null included.
    buf.assign(line, line + len + 1);
    zk_line_buffer = buf.data();
    zk_end = static_cast<int>(len);
    // Covers each pair with start no greater than end, empty words too. A line of 2 characters
    // gives 6 pairs.
    for (int end = 0; end <= zk_end; end++) {
      for (int start = 0; start <= end; start++) {
        zk_point = end;
        std::string text(line + start, line + end);
        // Cleared before each call so that no attempt sees what an earlier one left in it.
        zk_attempted_completion_over = 0;
        char **m = attempt_shell_completion(text.c_str(), start, end);
        _zk_free_match_list(m);
      }
    }
  }
  // buf is about to be destroyed; the global must not go on pointing into it.
  zk_line_buffer = nullptr;
  zk_end = zk_point = 0;
  std::string cmd = std::string("rm -rf '") + tmpl + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
}

}  // namespace

namespace {

// Command names come from aliases, reserved words, functions, builtins and
// the executables of PATH; directories and plain files of PATH do not.
TEST(CommandNames, EverySource) {
  create_variable_tables();
  initialize_shell_builtins();
  char tmpl[] = "/tmp/shellcomp-cmd-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  // Both files start out plain and only zzprog gets the execute bits below. zzdir has them too,
  // but is a directory.
  for (const char *name : {"zzprog", "zzplain"}) std::ofstream(dir + "/" + name) << "x\n";
  ASSERT_EQ(chmod((dir + "/zzprog").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/zzdir").c_str(), 0755), 0);
  bind_variable("PATH", std::string_view(dir), 0);
  add_alias("zzalias", "true");

  // Slot 0 is the common prefix when there are several matches, so sorting starts at slot 1. A
  // single match comes alone in slot 0 and needs no sorting.
  auto complete = [](const char *text) {
    char **m = zk_completion_matches(text, command_word_completion_function);
    std::vector<std::string> r = list_texts(m);
    _zk_free_match_list(m);
    if (r.size() > 2) std::sort(r.begin() + 1, r.end());  // directory order varies
    return r;
  };
  EXPECT_EQ(complete("zz"), std::vector<std::string>({"zz", "zzalias", "zzprog"}));
  EXPECT_EQ(complete("esa"), std::vector<std::string>({"esac"}));
  EXPECT_EQ(complete("ech"), std::vector<std::string>({"echo"}));
  EXPECT_EQ(complete(dir.c_str()).size(), 1u);  // the directory itself
  // A word with a slash completes as a path: now the directory is offered as well, as a way to
  // something inside it, while zzplain is still left out.
  EXPECT_EQ(complete((dir + "/zz").c_str()),
            std::vector<std::string>({dir + "/zz", dir + "/zzdir", dir + "/zzprog"}));

  // The alias table is global, so the alias would otherwise be seen by later tests.
  remove_alias("zzalias");
  std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
}

}  // namespace

namespace {

// Runs one generator through the matcher and copies the result, so that the list can be freed
// here. With several matches the first text is their common prefix.
std::vector<std::string> generate(const char *text, zk_compentry_func_t generator) {
  char **m = zk_completion_matches(text, generator);
  std::vector<std::string> r = list_texts(m);
  _zk_free_match_list(m);
  return r;
}

TEST(Generators, VariablesHistoryGroupsSubstitutions) {
  create_variable_tables();
  initialize_shell_builtins();
  bind_variable("VARZZ1", std::string_view("a"), 0);
  bind_variable("VARZZ2", std::string_view("b"), 0);
  // The typed "$" or "${" is kept in front, and a name completed after "${" also gets its closing
  // brace. Without either, the bare name comes back.
  EXPECT_EQ(generate("$VARZ", variable_completion_function),
            std::vector<std::string>({"$VARZZ", "$VARZZ1", "$VARZZ2"}));
  EXPECT_EQ(generate("${VARZZ1", variable_completion_function), std::vector<std::string>({"${VARZZ1}"}));
  EXPECT_EQ(generate("VARZZ2", variable_completion_function), std::vector<std::string>({"VARZZ2"}));

  clear_history();
  // Words are taken from the history lines, not whole lines. 'al x' does not begin with "alp" and
  // is left out, and the matches come in alphabetical order though alpine was added first.
  add_history("echo alpine 'al x'");
  add_history("ls alpha");
  EXPECT_EQ(generate("alp", history_completion_generator),
            std::vector<std::string>({"alp", "alpha", "alpine"}));
  clear_history();

  std::vector<std::string> groups = generate("roo", vesk_groupname_completion_function);
  // Searched for rather than compared, as the system may have other groups beginning with "roo".
  EXPECT_NE(std::find(groups.begin(), groups.end(), "root"), groups.end());

  // No programs can be found here, so the builtin echo is the only match for "ech".
  bind_variable("PATH", std::string_view("/nonexistent-dir"), 0);
  // Cleared first, so that the 1 checked below must come from the generator.
  zk_completion_suppress_append = 0;
  EXPECT_EQ(generate("$(ech", command_subst_completion_function), std::vector<std::string>({"$(echo"}));
  EXPECT_EQ(zk_completion_suppress_append, 1);
  // Only the command after the ';' is completed; the text before it comes back unchanged.
  EXPECT_EQ(generate("`echo x;ech", command_subst_completion_function),
            std::vector<std::string>({"`echo x;echo"}));
}

}  // namespace
