// Quoting, dequoting, IFS splitting and joining of expansion text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command.h"
#include "core/dispose_cmd.h"
#include "core/make_cmd.h"
#include "core/quoting_bytes.h"
#include "expand/quote.h"
#include "expand/variables.h"

namespace {

// One-byte strings of the two marker bytes, kept as std::string so that expected texts can be
// built with +, as in E + "a".
const std::string E(1, CTLESC);
const std::string N(1, CTLNUL);

// Sets IFS to value (nullopt: unset) for one test.
struct ifs_scope {
  // A member, so that the pointer handed to setifs stays valid as long as the scope lives.
  shell_variable var;
  explicit ifs_scope(std::optional<std::string> value) {
    var.name = "IFS";
    if (value) {
      var.value = *value;
      setifs(&var);
    } else {
      setifs(nullptr);
    }
  }
  // Goes back to an unset IFS, not to the value before, so scopes must not be nested: the end of
  // an inner one would undo the outer.
  ~ifs_scope() { setifs(nullptr); }
};

struct field {
  std::string text;
  int flags;
};

// Copies each word's text and flags, then disposes of the list, so l must not be used afterwards.
// A null list gives an empty vector.
std::vector<field> fields_of(word_list *l) {
  std::vector<field> r;
  for (word_list *t = l; t; t = t->next) r.push_back({t->word->word, t->word->flags});
  dispose_words(l);
  return r;
}

std::vector<std::string> texts_of(word_list *l) {
  std::vector<std::string> r;
  for (const field &f : fields_of(l)) r.push_back(f.text);
  return r;
}

// Builds from the last text to the first, because each new node takes the list so far as its tail.
// The caller owns the result.
word_list *list_of(const std::vector<std::string> &v) {
  word_list *l = nullptr;
  for (auto it = v.rbegin(); it != v.rend(); ++it) l = make_word_list(make_bare_word(*it), l);
  return l;
}

}  // namespace

TEST(Quoting, QuoteAndDequoteString) {
  EXPECT_EQ(quote_string(""), N);
  EXPECT_EQ(quote_string("ab"), E + "a" + E + "b");
  // CTLESC protects the byte after it and is dropped, so E E E N becomes E N. At the end of a
  // longer text it is dropped too, but alone it stays. CTLNUL vanishes only when it is the whole
  // string.
  struct {
    std::string in, out;
  } cases[] = {
      {N, ""},
      {E, E},
      {E + "a" + E + "b", "ab"},
      {"a" + E, "a"},
      {"a" + N + "b", "a" + N + "b"},
      {E + E + E + N, E + N},
      {"plain", "plain"},
  };
  for (const auto &c : cases) EXPECT_EQ(dequote_string(c.in), c.out) << c.in;
}

TEST(Quoting, QuoteEscapesFollowsIfs) {
  {
    // With IFS unset only the marker bytes themselves get a CTLESC in front; a blank does not.
    ifs_scope ifs(std::nullopt);
    EXPECT_EQ(quote_escapes("a" + E + "b" + N), "a" + E + E + "b" + E + N);
    EXPECT_EQ(quote_escapes("a b"), "a b");
    EXPECT_EQ(dequote_escapes("a" + E + E + "b" + E + N), "a" + E + "b" + N);
  }
  {
    // An empty IFS makes blanks need protection as well.
    ifs_scope ifs(std::string(""));
    EXPECT_EQ(quote_escapes("a b"), "a" + E + " b");
    EXPECT_EQ(dequote_escapes("a" + E + " b"), "a b");
  }
  {
    // When CTLESC is itself a separator, quote_escapes leaves it bare, while quote_rhs still
    // doubles it.
    ifs_scope ifs(E);
    EXPECT_EQ(quote_escapes(E), E);
    EXPECT_EQ(quote_rhs(E), E + E);
  }
}

TEST(Quoting, RemoveQuotedNullsAndIfs) {
  // The bare CTLNUL goes; the one behind a CTLESC is an escaped data byte and stays with its
  // escape.
  std::string s = "a" + N + "b" + E + N;
  EXPECT_EQ(remove_quoted_nulls(s), "ab" + E + N);
  ifs_scope ifs(std::string(":"));
  // Only the escape before a separator is taken off; the one before "a" stays.
  EXPECT_EQ(remove_quoted_ifs(E + ":" + E + "a"), ":" + E + "a");
  EXPECT_EQ(remove_backslashes("a\\b\\"), "ab");
}

TEST(Quoting, DequoteListClearsQuotedNull) {
  word_list *l = list_of({N});
  // A bare word made by hand lacks the flag, so it is set here to show that dequote_list clears it
  // along with the text.
  l->word->flags = W_HASQUOTEDNULL;
  dequote_list(l);
  EXPECT_EQ(l->word->word, "");
  EXPECT_EQ(l->word->flags & W_HASQUOTEDNULL, 0);
  dispose_words(l);

  word_list *q = quote_list(list_of({"", "x"}));
  auto f = fields_of(q);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].text, N);
  EXPECT_TRUE(f[0].flags & W_HASQUOTEDNULL);
  EXPECT_EQ(f[1].text, E + "x");
  EXPECT_TRUE(f[1].flags & W_QUOTED);
}

TEST(Quoting, StringQuoteRemoval) {
  // Inside double quotes a backslash goes before '$' but stays before 'b'. With quoted set, single
  // quotes are ordinary characters. A trailing backslash stays, unlike in remove_backslashes.
  struct {
    std::string in;
    int quoted;
    std::string out;
  } cases[] = {
      {"'a b'\"c\\$d\"\\e", 0, "a bc$de"},
      {"\"a\\b\"", 0, "a\\b"},
      {"a'b'", 1, "a'b'"},
      {"x\\", 0, "x\\"},
      {"\"'q'\"", 0, "'q'"},
  };
  for (const auto &c : cases) EXPECT_EQ(string_quote_removal(c.in, c.quoted), c.out) << c.in;
}

TEST(Splitting, DefaultIfs) {
  ifs_scope ifs(std::nullopt);
  EXPECT_EQ(texts_of(list_string("  a \t b\n", " \t\n", 0)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list_string("   ", " \t\n", 0), nullptr);
  EXPECT_EQ(list_string("", " \t\n", 0), nullptr);
  // Protected separators do not split.
  EXPECT_EQ(texts_of(list_string("a" + E + " b", " \t\n", 0)),
            (std::vector<std::string>{"a" + E + " b"}));
}

TEST(Splitting, NonWhitespaceIfs) {
  ifs_scope ifs(std::string(":"));
  // Each ':' ends a field, so "a::b" has a null field in the middle and "::" has two. Nothing
  // follows the ':' of "a:", so no field is added there.
  struct {
    std::string in;
    std::vector<std::string> out;
  } cases[] = {
      {"a::b", {"a", N, "b"}},
      {":a", {N, "a"}},
      {"a:", {"a"}},
      {"a", {"a"}},
      {"::", {N, N}},
  };
  for (const auto &c : cases) EXPECT_EQ(texts_of(list_string(c.in, ":", 0)), c.out) << c.in;
  auto f = fields_of(list_string("a::b", ":", 0));
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].flags, W_QUOTED | W_HASQUOTEDNULL);
}

TEST(Splitting, MixedIfs) {
  ifs_scope ifs(std::string(" :"));
  // Blanks around a ':' belong to that one separator, so "a : b" has two fields. A second ':'
  // makes a null field between them.
  EXPECT_EQ(texts_of(list_string("a : b", " :", 0)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(texts_of(list_string("a :: b", " :", 0)), (std::vector<std::string>{"a", N, "b"}));
  EXPECT_EQ(texts_of(list_string(" a", " :", 0)), (std::vector<std::string>{"a"}));
}

TEST(Splitting, QuotedNullFields) {
  ifs_scope ifs(std::nullopt);
  // A lone CTLNUL survives as a quoted null field. From two of them the text comes out empty and
  // only W_SAWQUOTEDNULL tells that they were there.
  auto one = fields_of(list_string(N, " \t\n", 0));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text, N);
  EXPECT_EQ(one[0].flags, W_QUOTED | W_HASQUOTEDNULL);
  auto two = fields_of(list_string(N + N, " \t\n", 0));
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].text, "");
  EXPECT_TRUE(two[0].flags & W_SAWQUOTEDNULL);
}

TEST(Splitting, QuotedWordIsNotSplit) {
  ifs_scope ifs(std::nullopt);
  // W_QUOTED keeps the blank from splitting the word, though the CTLNUL is still removed. texts_of
  // frees the result and the test frees w, so the two must not share words.
  word_desc *w = make_bare_word("a b" + N);
  w->flags = W_QUOTED;
  EXPECT_EQ(texts_of(word_split(w, " \t\n")), (std::vector<std::string>{"a b"}));
  dispose_word(w);

  word_list *l = list_of({"x y", "z"});
  EXPECT_EQ(texts_of(word_list_split(l)), (std::vector<std::string>{"x", "y", "z"}));
  dispose_words(l);
}

TEST(Splitting, GetWordFromString) {
  ifs_scope ifs(std::nullopt);
  // Each call moves the view past the word and its separator; once no word remains the answer is
  // nullopt. For "a : b" the whole " : " is passed over, which leaves "b".
  std::string_view p = "  one  two ";
  EXPECT_EQ(get_word_from_string(p, std::string_view(" \t\n"), nullptr), "one");
  EXPECT_EQ(get_word_from_string(p, std::string_view(" \t\n"), nullptr), "two");
  EXPECT_EQ(get_word_from_string(p, std::string_view(" \t\n"), nullptr), std::nullopt);
  std::string_view q = "a : b";
  EXPECT_EQ(get_word_from_string(q, std::string_view(" :"), nullptr), "a");
  EXPECT_EQ(q, "b");
}

TEST(Splitting, StripTrailingIfsWhitespace) {
  ifs_scope ifs(std::nullopt);
  std::string s = "ab  \n";
  strip_trailing_ifs_whitespace(s, " \t\n", 0);
  EXPECT_EQ(s, "ab");
  // A text of one single blank is left as it is.
  std::string t = " ";
  strip_trailing_ifs_whitespace(t, " \t\n", 0);
  EXPECT_EQ(t, " ");
}

TEST(Joining, DollarStarAndAt) {
  {
    // "$*" joins with the first character of IFS, here ':', while string_list joins with a space
    // whatever IFS holds. Neither frees the list.
    ifs_scope ifs(std::string(":-"));
    word_list *l = list_of({"a", "b c"});
    EXPECT_EQ(string_list_dollar_star(l), "a:b c");
    EXPECT_EQ(string_list(l), "a b c");
    dispose_words(l);
    EXPECT_EQ(string_list(nullptr), std::nullopt);
    EXPECT_EQ(ifs_firstchar(nullptr), ":");
  }
  {
    ifs_scope ifs(std::string(""));
    word_list *l = list_of({"a", "b"});
    EXPECT_EQ(string_list_dollar_star(l), "ab");
    // Unquoted $* with a null IFS is joined like $@: spaces, escapes quoted.
    EXPECT_EQ(string_list_pos_params('*', l, 0, 0), "a b");
    dispose_words(l);
  }
  {
    // Quoted "$@" escapes each character of a word and turns the empty word into CTLNUL. The
    // joining space stays unescaped, so the words can be told apart later.
    ifs_scope ifs(std::nullopt);
    word_list *l = list_of({"a", ""});
    EXPECT_EQ(string_list_dollar_at(l, 1, 0), E + "a " + N);
    dispose_words(l);
  }
}
