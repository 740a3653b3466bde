// The front end without the rest of the shell: parse text into trees, print
// them, copy and free them.  Printing is a fixed point: parse -> print ->
// parse -> print gives the same text twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/copy_cmd.h"
#include "core/dispose_cmd.h"
#include "core/input.h"
#include "core/lexer.h"
#include "core/make_cmd.h"
#include "core/parser.h"
#include "core/print_cmd.h"
#include "expand/variables.h"

namespace {

// Every command of text, in order (owned by the caller).
std::vector<command_node *> parse_all(const std::string &text, int *status = nullptr) {
  std::vector<command_node *> out;
  // Saves the current input, so that the string can take its place until the matching pop_stream.
  push_stream(1);
  with_input_from_string(text.c_str(), "test");
  reset_parser();
  token_to_read = 0;
  // The flag may still be set from an earlier parse, and then the loop below would not run at all.
  EOF_Reached = 0;
  int r = 0;
  while (!EOF_Reached) {
    // Each yyparse call delivers at most one command through this global. It is cleared first so
    // that a call that yields none is not mistaken for the previous command.
    global_command = nullptr;
    r = yyparse();
    // Parsing stops at the first error, but the commands read before it are still returned and
    // still have to be disposed of.
    if (r != 0) break;
    if (global_command) out.push_back(global_command);
    global_command = nullptr;
  }
  if (status) *status = r;
  pop_stream();
  // Clears what this text left in the parser, so that the next caller starts fresh.
  reset_parser();
  token_to_read = 0;
  return out;
}

std::string print_all(const std::vector<command_node *> &cmds) {
  std::string text;
  for (command_node *c : cmds) {
    text += make_command_string(c);
    // The newline keeps the commands apart when the printed text is parsed again.
    text += '\n';
  }
  return text;
}

void dispose_all(std::vector<command_node *> &cmds) {
  for (command_node *c : cmds) dispose_command(c);
  // Emptied so that no freed pointer stays behind in the caller's vector.
  cmds.clear();
}

class Front : public ::testing::Test {
 protected:
  void SetUp() override {
    cmd_init();
    create_variable_tables();
  }
};

// One source per construct, with nesting, here-documents and redirections.
const char *const sources[] = {
    "echo a b   c",
    "a && b || c & d; e",
    "a | b |& c",
    "! time -p a | b",
    "f() { a; b; }",
    "function g { echo x; } > out 2>&1",
    "if a; then b; elif c; then d; else e; fi",
    "while a; do b; done; until c; do d; done",
    "for x in a b; do echo $x; done",
    "for y; do :; done",
    "select s in 1 2; do break; done",
    "for ((i = 0; i < 3; i++)); do echo $i; done",
    "case $x in a|b) echo ab;; c) echo c;& d) echo d;;& *) ;; esac",
    "{ a; b & } 3<&0",
    "( cd /; ls ) > out",
    "[[ ! -f x && ( a == b ) || $y =~ ^a(b|c)$ ]]",
    "(( x = 1 + 2 ))",
    "coproc cat; coproc N { cat; }",
    "exec 3>&- <&- 4<>f 5>&1- 6<&0 7>&w- {fd}>file",
    "cat <<EOF; echo x\nhi $x\nEOF",
    "cat <<'E' <<-F | wc\na $b\nE\n\ttab\n\tF",
    "f() {\n  cat <<EOF\n  in f\nEOF\n  echo after\n}",
    "x=1 y=(a b [3]=c) cmd arg=1 'q' \"$(ls; echo \"a b\")\" `date` ${v:-w} $((1+2))",
    "echo $(case a in a) echo;; esac) $( (sub) )",
    "outer() { inner() { :; }; }",
};

}  // namespace

TEST_F(Front, PrintIsAFixedPoint) {
  for (const char *src : sources) {
    SCOPED_TRACE(src);
    // Starts at a value other than 0, so the check below passes only if the parse really stored
    // its status.
    int status = -1;
    auto first = parse_all(src, &status);
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(first.empty());
    std::string text1 = print_all(first);
    auto second = parse_all(text1, &status);
    ASSERT_EQ(status, 0) << text1;
    std::string text2 = print_all(second);
    // A here-document body ends the printed line, so what follows it on the
    // source line becomes a command of its own: such text settles after one
    // more pass.  Everything else is a fixed point at once.
    if (std::string(src).find("<<") == std::string::npos) {
      EXPECT_EQ(text1, text2);
    }
    // The pass that holds for every source: whatever the second text is, printing it once more
    // must not change it.
    auto third = parse_all(text2, &status);
    ASSERT_EQ(status, 0) << text2;
    EXPECT_EQ(print_all(third), text2);
    dispose_all(first);
    dispose_all(second);
    dispose_all(third);
  }
}

TEST_F(Front, CopiesPrintAndFreeIndependently) {
  for (const char *src : sources) {
    SCOPED_TRACE(src);
    auto cmds = parse_all(src);
    ASSERT_FALSE(cmds.empty());
    std::string text = print_all(cmds);
    std::vector<command_node *> copies;
    for (command_node *c : cmds) copies.push_back(copy_command(c));
    // Free the originals first: the copies own everything they show,
    // including here-document bodies and {name} redirection words.
    dispose_all(cmds);
    // Compared after the originals are gone, so a node the copy still shared with them would be
    // read after being freed.
    EXPECT_EQ(print_all(copies), text);
    dispose_all(copies);
  }
}

TEST_F(Front, LongListsDoNotRecurse) {
  std::string src;
  // Builds 50001 commands in a single list. A walk that called itself for each connection would
  // need a stack as deep as the list, so parsing, copying, printing and both disposals are all put
  // to the test.
  for (int i = 0; i < 50000; i++) src += "a; ";
  src += "b";
  auto cmds = parse_all(src);
  ASSERT_EQ(cmds.size(), 1u);
  command_node *copy = copy_command(cmds[0]);
  // The printed form uses the same "; " separators as the source, so the lengths must agree: 50000
  // times 3 plus 1, or 150001.
  EXPECT_EQ(make_command_string(copy).size(), src.size());
  dispose_all(cmds);
  dispose_command(copy);
}

TEST_F(Front, RedirectionInstructions) {
  // The operand picks the instruction, not just the operator: 2>&3 duplicates a descriptor, 2>&w
  // has a variant of its own for a word, and a trailing - turns either into a move.
  struct row {
    const char *src;
    int instruction;
  } rows[] = {
      {"a 2>&1-", r_move_output},          {"a 2>&w-", r_move_output_word},
      {"a 2>&3", r_duplicating_output},    {"a 2>&w", r_duplicating_output_word},
      {"a <&4-", r_move_input},            {"a <&-", r_close_this},
      {"a &>f", r_err_and_out},            {"a &>>f", r_append_err_and_out},
      {"a <>f", r_input_output},           {"a >|f", r_output_force},
      {"a <<<w", r_reading_string},        {"a >>f", r_appending_to},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.src);
    auto cmds = parse_all(r.src);
    ASSERT_EQ(cmds.size(), 1u);
    ASSERT_EQ(cmds[0]->type, cm_simple);
    // Must hold before the next line follows the pointer.
    ASSERT_NE(cmds[0]->value.Simple->redirects, nullptr);
    EXPECT_EQ(cmds[0]->value.Simple->redirects->instruction, r.instruction);
    dispose_all(cmds);
  }
}

TEST_F(Front, AsyncListOnlyBackgroundsTheLast) {
  auto cmds = parse_all("a; b; c &");
  ASSERT_EQ(cmds.size(), 1u);
  const command_node *top = cmds[0];
  ASSERT_EQ(top->type, cm_connection);
  // The top node is the ';' that joins a; b to the rest. The '&' sits below it on the right and
  // covers c alone, so a and b stay in the foreground.
  EXPECT_EQ(top->value.Connection->connector, ';');
  const command_node *last = top->value.Connection->second;
  ASSERT_EQ(last->type, cm_connection);
  EXPECT_EQ(last->value.Connection->connector, '&');
  // Nothing follows the '&', which the tree shows as a null second command.
  EXPECT_EQ(last->value.Connection->second, nullptr);
  dispose_all(cmds);
}

TEST_F(Front, ArithForDefaultsAndWordFlags) {
  auto cmds = parse_all("for ((;;)) do :; done; (( y ))");
  ASSERT_EQ(cmds.size(), 1u);
  // The ';' connection has the for loop on its left and the (( )) command on its right.
  const command_node *f = cmds[0]->value.Connection->first;
  ASSERT_EQ(f->type, cm_arith_for);
  // An expression left out in the source is filled in as the word 1, so the three lists are never
  // null and an absent test counts as true.
  EXPECT_EQ(f->value.ArithFor->init->word->word, "1");
  EXPECT_EQ(f->value.ArithFor->test->word->word, "1");
  EXPECT_EQ(f->value.ArithFor->step->word->word, "1");
  const command_node *a = cmds[0]->value.Connection->second;
  ASSERT_EQ(a->type, cm_arith);
  // Compared as a whole, so an extra flag fails as well as a lost one.
  EXPECT_EQ(a->value.Arith->exp->word->flags, 0x101032);
  dispose_all(cmds);
}

TEST_F(Front, AssignmentWordsOnlyInCommandPosition) {
  auto cmds = parse_all("a=1 echo b=2");
  ASSERT_EQ(cmds.size(), 1u);
  // The list holds a=1, echo and b=2, so two steps along next lead to b=2.
  const word_list *w = cmds[0]->value.Simple->words;
  EXPECT_EQ(w->word->flags & (W_ASSIGNMENT | W_NOSPLIT), W_ASSIGNMENT | W_NOSPLIT);
  // Both words look like assignments and carry W_ASSIGNMENT, but b=2 comes after the command name
  // and is a plain argument, so it lacks W_NOSPLIT.
  EXPECT_EQ(w->next->next->word->flags & W_NOSPLIT, 0);
  EXPECT_NE(w->next->next->word->flags & W_ASSIGNMENT, 0);
  dispose_all(cmds);
}
