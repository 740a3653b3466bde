// The tilde library: prefixes, suffixes and the hooks.
#include <gtest/gtest.h>

#include <string>

#include "expand/tilde/tilde.h"
#include "expand/variables.h"

namespace {

// Checks tilde expansion for single words and for whole strings, with HOME bound to a known
// directory. The fixture copies the global prefix and suffix lists and both hooks when it is
// built, sets plain values before each test and puts the copies back afterwards, so a test may
// replace them freely.
struct tilde_env : ::testing::Test {
  strvec saved_prefixes = tilde_additional_prefixes, saved_suffixes = tilde_additional_suffixes;
  tilde_hook_func saved_pre = tilde_expansion_preexpansion_hook;
  tilde_hook_func saved_fail = tilde_expansion_failure_hook;
  void SetUp() override {
    bind_variable("HOME", "/home/u", 0);
    tilde_additional_prefixes = {" ~", "\t~"};
    tilde_additional_suffixes = {" ", "\n"};
    tilde_expansion_preexpansion_hook = nullptr;
    tilde_expansion_failure_hook = nullptr;
  }
  void TearDown() override {
    tilde_additional_prefixes = saved_prefixes;
    tilde_additional_suffixes = saved_suffixes;
    tilde_expansion_preexpansion_hook = saved_pre;
    tilde_expansion_failure_hook = saved_fail;
  }
};

TEST_F(tilde_env, Words) {
  EXPECT_EQ(tilde_expand_word("~"), "/home/u");
  EXPECT_EQ(tilde_expand_word("~/x/y"), "/home/u/x/y");
  EXPECT_EQ(tilde_expand_word("x~"), "x~");
  EXPECT_EQ(tilde_expand_word(""), "");
  // With no failure hook set, an unknown user leaves the word unchanged.
  EXPECT_EQ(tilde_expand_word("~nosuchuser_tq/x"), "~nosuchuser_tq/x");
  EXPECT_EQ(tilde_expand_word("~root").empty(), false);
  // Only the first character is compared, since root's home differs between systems.
  EXPECT_EQ(tilde_expand_word("~root")[0], '/');
}

TEST_F(tilde_env, Hooks) {
  // The hook gets the name without its tilde. Returning nullopt lets the normal lookup go on, and
  // if that fails the failure hook supplies the text.
  tilde_expansion_preexpansion_hook = [](const std::string &u) -> std::optional<std::string> {
    if (u == "+") return std::string("/pwd");
    return std::nullopt;
  };
  tilde_expansion_failure_hook = [](const std::string &u) -> std::optional<std::string> {
    return "<" + u + ">";
  };
  EXPECT_EQ(tilde_expand_word("~+/a"), "/pwd/a");
  EXPECT_EQ(tilde_expand_word("~nosuchuser_tq/a"), "<nosuchuser_tq>/a");
}

TEST_F(tilde_env, WholeStrings) {
  EXPECT_EQ(tilde_expand("~ ~/a"), "/home/u /home/u/a");
  EXPECT_EQ(tilde_expand("a ~ b"), "a /home/u b");
  EXPECT_EQ(tilde_expand("a~b"), "a~b");
  EXPECT_EQ(tilde_expand(""), "");
  // These lists suit assignments and paths: a tilde expands at the start or after '=' or ':', and
  // ':' ends its name. The one in "x~" follows neither and stays.
  tilde_additional_prefixes = {"=~", ":~"};
  tilde_additional_suffixes = {":"};
  EXPECT_EQ(tilde_expand("~/bin:~/sbin:x~"), "/home/u/bin:/home/u/sbin:x~");
  EXPECT_EQ(tilde_expand("PATH=~:~"), "PATH=/home/u:/home/u");
  // The last argument is how many characters to replace: 2 drops "~x". A count past the end leaves
  // nothing to append.
  EXPECT_EQ(glue_prefix_and_suffix("/p", "~x/y", 2), "/p/y");
  EXPECT_EQ(glue_prefix_and_suffix("", "~x", 5), "");
}

}  // namespace
