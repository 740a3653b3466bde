// The variable store: scopes, locals, namerefs and their loop checks,
// readonly, attributes on assignment, the export environment, PIPESTATUS.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/make_cmd.h"
#include "expand/arrayfunc.h"
#include "expand/env.h"
#include "expand/specialvars.h"
#include "expand/variables.h"

namespace {

// Turns the null pointer of an unset or valueless variable into the text "<unset>", so a failed
// comparison prints a readable mismatch instead of dereferencing null.
std::string value_of(std::string_view name) {
  const std::string *s = get_string_value(name);
  return s ? *s : std::string("<unset>");
}

// Compares whole entries: "T_EXP=val" is not found when the environment holds "T_EXP=inner" or a
// longer value, so the negative checks below are exact.
bool env_has(const std::string &text) {
  return std::find(export_env.begin(), export_env.end(), text) != export_env.end();
}

// Each test runs at top level with fresh names.
class Store : public ::testing::Test {
 protected:
  // Variables bound by earlier tests are not removed by hand; the tests keep apart by using
  // different names, so a new test should pick names of its own.
  void SetUp() override {
    create_variable_tables();
    reset_local_contexts();
  }
  // A failed ASSERT leaves a test before its pop_context. Resetting here drops such a leftover
  // function scope before another test starts.
  void TearDown() override { reset_local_contexts(); }
};

}  // namespace

TEST_F(Store, BindFindUnset) {
  bind_variable("t_a", "one", 0);
  EXPECT_EQ(value_of("t_a"), "one");
  // ASS_APPEND joins text for a variable without attributes: "one" and "two" give "onetwo".
  bind_variable("t_a", "two", ASS_APPEND);
  EXPECT_EQ(value_of("t_a"), "onetwo");
  // Appending the variable's own text to itself.
  bind_variable("t_a", *get_string_value("t_a"), ASS_APPEND);
  // Six characters become twelve. The argument comes from the variable's own value, so an append
  // that disturbed its source while copying would show here.
  EXPECT_EQ(value_of("t_a"), "onetwoonetwo");
  EXPECT_EQ(unbind_variable("t_a"), 0);
  EXPECT_EQ(find_variable("t_a"), nullptr);
  // Removing a name that is no longer there gives -1, against 0 for the successful removal above.
  EXPECT_EQ(unbind_variable("t_a"), -1);
}

TEST_F(Store, ReadonlyRefusesAssignmentAndUnset) {
  shell_variable *v = bind_variable("t_ro", "keep", 0);
  vsetattr(v, att_readonly);
  // A refused assignment still returns the existing variable, not null, so callers cannot tell
  // refusal from success by the pointer; the value has to be checked.
  EXPECT_EQ(bind_variable("t_ro", "new", 0), v);
  EXPECT_EQ(value_of("t_ro"), "keep");
  // The checking form reports a readonly variable as -2, distinct from the -1 that unbind_variable
  // gives for a missing name.
  EXPECT_EQ(check_unbind_variable("t_ro"), -2);
  bind_variable("t_ro", "forced", ASS_FORCE);
  EXPECT_EQ(value_of("t_ro"), "forced");
  // Readonly is taken off as noassign goes on, so the refusal that follows can come from noassign
  // alone. It too leaves the value as it was.
  vsetattr(v, att_noassign);
  vunsetattr(v, att_readonly);
  bind_variable("t_ro", "ignored", 0);
  EXPECT_EQ(value_of("t_ro"), "forced");
}

TEST_F(Store, CaseAttributes) {
  // Binding std::nullopt creates the variable without a value, which lets the attribute be in
  // place before the first text is assigned.
  shell_variable *u = bind_variable("t_u", std::nullopt, 0);
  vsetattr(u, att_uppercase);
  bind_variable("t_u", "ab", 0);
  bind_variable("t_u", "cd", ASS_APPEND);
  // The case change also covers appended text: "ab" is stored as "AB", then "cd" is added as "CD".
  EXPECT_EQ(value_of("t_u"), "ABCD");
  shell_variable *c = bind_variable("t_c", std::nullopt, 0);
  // With both attributes set, capitalizing wins over uppercasing: "HELLO" becomes "Hello".
  vsetattr(c, att_capcase | att_uppercase);
  bind_variable("t_c", "HELLO", 0);
  EXPECT_EQ(value_of("t_c"), "Hello");
  shell_variable *l = bind_variable("t_l", std::nullopt, 0);
  vsetattr(l, att_lowercase);
  // ASS_NOEVAL stores the text untouched, so the lowercase attribute has no effect on this one
  // assignment.
  bind_variable("t_l", "MiXed", ASS_NOEVAL);
  EXPECT_EQ(value_of("t_l"), "MiXed");
}

TEST_F(Store, IntegerAttribute) {
  shell_variable *i = bind_variable("t_i", std::nullopt, 0);
  vsetattr(i, att_integer);
  bind_variable("t_i", "3", 0);
  // For an integer variable appending is addition: 3 + 4 gives "7", where a plain variable would
  // hold "34".
  bind_variable("t_i", "4", ASS_APPEND);
  EXPECT_EQ(value_of("t_i"), "7");
  bind_variable("t_i", "2*5", 0);
  EXPECT_EQ(value_of("t_i"), "10");
  // An invalid expression is kept as text when asked.
  bind_variable("t_i", "1+", ASS_NOLONGJMP);
  EXPECT_EQ(value_of("t_i"), "1+");
}

TEST_F(Store, FunctionScopesAndLocals) {
  bind_variable("t_g", "global", 0);
  push_context("f", 0, nullptr);
  shell_variable *l = make_local_variable("t_g", 0);
  ASSERT_NE(l, nullptr);
  // A new local has no value yet and is marked invisible until the first assignment.
  EXPECT_TRUE(invisible_p(l));
  bind_variable("t_g", "local", 0);
  EXPECT_EQ(value_of("t_g"), "local");
  // A listing shows the innermost one only.
  var_list vl = all_shell_variables();
  int seen = 0;
  for (auto *v : vl) {
    if (v->name != "t_g") continue;
    seen++;
    EXPECT_EQ(*value_cell(v), "local");
  }
  // The global and the local share the name, but the listing leaves out the shadowed one.
  EXPECT_EQ(seen, 1);
  // Unsetting a local of this level leaves a placeholder hiding the global.
  EXPECT_EQ(unbind_variable("t_g"), 0);
  // find_variable does return the invisible placeholder, while get_string_value treats it as unset
  // and returns null. Code that needs a value must use the latter or test invisible_p.
  shell_variable *p = find_variable("t_g");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(invisible_p(p));
  EXPECT_EQ(get_string_value("t_g"), nullptr);
  pop_context();
  // Popping the scope discards the placeholder, and the global is seen again with the value it had
  // before the call.
  EXPECT_EQ(value_of("t_g"), "global");
  EXPECT_EQ(variable_context, 0);
}

TEST_F(Store, LocalOutsideFunctionFails) {
  EXPECT_EQ(make_local_variable("t_x", 0), nullptr);
}

TEST_F(Store, LocalOfReadonlyGlobalFails) {
  shell_variable *v = bind_variable("t_rog", "x", 0);
  vsetattr(v, att_readonly);
  push_context("f", 0, nullptr);
  // A readonly global cannot be hidden by a local of the same name, so the request gives null even
  // inside a function.
  EXPECT_EQ(make_local_variable("t_rog", 0), nullptr);
  pop_context();
}

TEST_F(Store, NamerefChainLimit) {
  // r1 -> r2 -> ... -> r8 -> target: eight namerefs resolve.
  bind_variable("nr_target", "hit", 0);
  for (int i = 1; i <= 8; i++) {
    std::string name = "nr" + std::to_string(i);
    std::string next = i == 8 ? "nr_target" : "nr" + std::to_string(i + 1);
    // The target's name is bound while the variable is still plain, so it is stored as the
    // variable's own text; the attribute then turns that text into a reference.
    shell_variable *v = bind_variable(name, next, 0);
    vsetattr(v, att_nameref);
  }
  EXPECT_EQ(value_of("nr1"), "hit");
  // A ninth in front reads as unset.
  shell_variable *v0 = bind_variable("nr0", "nr1", 0);
  vsetattr(v0, att_nameref);
  EXPECT_EQ(find_variable("nr0"), nullptr);
}

TEST_F(Store, NamerefAssignAndLoop) {
  shell_variable *r = bind_variable("t_ref", "t_dest", 0);
  vsetattr(r, att_nameref);
  // The assignment goes through the reference and creates t_dest, which did not exist; t_ref keeps
  // naming it.
  bind_variable("t_ref", "3", 0);
  EXPECT_EQ(value_of("t_dest"), "3");
  EXPECT_EQ(value_of("t_ref"), "3");

  shell_variable *a = bind_variable("t_la", "t_lb", 0);
  shell_variable *b = bind_variable("t_lb", "t_la", 0);
  vsetattr(a, att_nameref);
  vsetattr(b, att_nameref);
  EXPECT_EQ(find_variable("t_la"), nullptr);  // circular: warning, no variable

  // An unset nameref takes a name when assigned.
  shell_variable *n = bind_variable("t_un", std::nullopt, 0);
  vsetattr(n, att_nameref | att_invisible);
  bind_variable("t_un", "t_dest", 0);
  EXPECT_EQ(value_of("t_un"), "3");
  // ... but not a text that is no name.
  shell_variable *m = bind_variable("t_un2", std::nullopt, 0);
  vsetattr(m, att_nameref | att_invisible);
  EXPECT_EQ(bind_variable("t_un2", "not a name", 0), nullptr);
  // The rejected text leaves the reference without a target, still invisible.
  EXPECT_TRUE(invisible_p(m));
}

TEST_F(Store, NamerefSelfReference) {
  shell_variable *v = bind_variable("t_self", std::nullopt, 0);
  vsetattr(v, att_nameref);
  // ASS_NAMEREF sets the target instead of following it; a reference to its own name is refused
  // with null.
  EXPECT_EQ(bind_variable_value(v, "t_self", ASS_NAMEREF), nullptr);
}

TEST_F(Store, SortedByteOrder) {
  bind_variable("Bzz_sort", "1", 0);
  bind_variable("azz_sort", "1", 0);
  var_list l = all_visible_variables();
  // Gives the position of a name in the listing, or the listing's length when it is absent.
  auto pos = [&](const char *n) {
    return std::find_if(l.begin(), l.end(), [&](auto *v) { return v->name == n; }) - l.begin();
  };
  // In byte order 'B' (66) comes before 'a' (97); a locale's collation could put them the other
  // way round.
  EXPECT_LT(pos("Bzz_sort"), pos("azz_sort"));
  strvec names = all_variables_matching_prefix("azz_s");
  EXPECT_EQ(names, (strvec{"azz_sort"}));
}

TEST_F(Store, ExportEnvironment) {
  shell_variable *v = bind_variable("T_EXP", "val", 0);
  vsetattr(v, att_exported);
  // The attribute was set directly with vsetattr, so the test asks for the rebuild itself. The
  // rebuilds after bind_variable and pop_context below work without this.
  array_needs_making = 1;
  maybe_make_export_env();
  EXPECT_TRUE(env_has("T_EXP=val"));
  // A local exported variable shadows the global one.
  push_context("f", 0, nullptr);
  shell_variable *l = make_local_variable("T_EXP", 0);
  ASSERT_NE(l, nullptr);
  // The local takes over the export attribute of the global it hides.
  EXPECT_TRUE(exported_p(l));
  bind_variable("T_EXP", "inner", 0);
  maybe_make_export_env();
  EXPECT_TRUE(env_has("T_EXP=inner"));
  EXPECT_FALSE(env_has("T_EXP=val"));
  pop_context();
  maybe_make_export_env();
  EXPECT_TRUE(env_has("T_EXP=val"));
  // Arrays are never exported.
  shell_variable *a = make_new_array_variable("T_EXPARR");
  vsetattr(a, att_exported);
  array_needs_making = 1;
  maybe_make_export_env();
  // rfind with position 0 tests the start of the entry only, so the name appearing inside another
  // value does not count.
  for (auto &e : export_env) EXPECT_NE(e.rfind("T_EXPARR=", 0), 0u);
  update_export_env_inplace("_=", "/bin/true");
  EXPECT_TRUE(env_has("_=/bin/true"));
  // The entry is matched by its "_=" prefix and replaced, so the old path is gone and no second
  // entry appears.
  update_export_env_inplace("_=", "/bin/false");
  EXPECT_TRUE(env_has("_=/bin/false"));
  EXPECT_FALSE(env_has("_=/bin/true"));
  // The pointer array has one slot beyond the entries, holding the null that exec-style callers
  // expect.
  EXPECT_EQ(export_envp()[export_env.size()], nullptr);
}

TEST_F(Store, Pipestatus) {
  int three[] = {1, 0, 2};
  set_pipestatus_array(three, 3);
  shell_variable *v = find_variable("PIPESTATUS");
  ASSERT_NE(v, nullptr);
  ASSERT_NE(array_cell(v), nullptr);
  EXPECT_EQ(array_cell(v)->num_elements, 3);
  EXPECT_EQ(*array_reference(array_cell(v), 2), "2");
  set_pipestatus_from_exit(7);
  // A single exit status replaces the three earlier elements instead of changing element 0 alone.
  EXPECT_EQ(array_cell(v)->num_elements, 1);
  EXPECT_EQ(*array_reference(array_cell(v), 0), "7");
  auto saved = save_pipestatus_array();
  set_pipestatus_from_exit(9);
  // The saved array is moved in, so the caller must not use it afterwards.
  restore_pipestatus_array(std::move(saved));
  EXPECT_EQ(*array_reference(array_cell(find_variable("PIPESTATUS")), 0), "7");
}

TEST_F(Store, PositionalFrames) {
  dollar_vars[1] = "outer";
  posparam_count = 1;
  push_dollar_vars();
  // A push empties the slots and zeroes the count together; the pop brings both back as a pair.
  EXPECT_FALSE(dollar_vars[1]);
  EXPECT_EQ(posparam_count, 0);
  dollar_vars[1] = "inner";
  posparam_count = 1;
  pop_dollar_vars();
  EXPECT_EQ(dollar_vars[1].value(), "outer");
  EXPECT_EQ(posparam_count, 1);
  pop_dollar_vars();  // no frames: nothing happens
  EXPECT_EQ(dollar_vars[1].value(), "outer");
  clear_dollar_vars();
}

TEST_F(Store, ArrayElementsThroughVariables) {
  shell_variable *a = bind_array_variable("t_arr", 5, "x", 0);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(array_p(a));
  // Arrays are sparse: a value at index 5 makes one element, not six.
  EXPECT_EQ(array_cell(a)->num_elements, 1);
  // A scalar becomes element 0 of an array.
  bind_variable("t_sc", "foo", 0);
  shell_variable *s = convert_var_to_array(find_variable("t_sc"));
  EXPECT_EQ(*array_reference(array_cell(s), 0), "foo");
  // Reading an array by its plain name gives element 0, so the conversion does not change what the
  // scalar's readers see.
  EXPECT_EQ(value_of("t_sc"), "foo");
  // An indexed array cannot become associative.
  EXPECT_EQ(find_or_make_array_variable("t_arr", FA_ASSOC), nullptr);
  shell_variable *h = find_or_make_array_variable("t_assoc", FA_ASSOC);
  ASSERT_NE(h, nullptr);
  bind_assoc_variable(h, "t_assoc", "k", "v", 0);
  EXPECT_EQ(*assoc_reference(assoc_cell(h), "k"), "v");
  bind_assoc_variable(h, "t_assoc", "k", "w", ASS_APPEND);
  EXPECT_EQ(*assoc_reference(assoc_cell(h), "k"), "vw");
}

TEST_F(Store, ReferenceSyntax) {
  EXPECT_TRUE(valid_array_reference("a[1]", 0));
  EXPECT_TRUE(valid_array_reference("a[x+1]", 0));
  EXPECT_FALSE(valid_array_reference("a[]", 0));
  EXPECT_FALSE(valid_array_reference("a[1]x", 0));
  EXPECT_FALSE(valid_array_reference("1a[1]", 0));
  EXPECT_FALSE(valid_array_reference("a", 0));
  std::string w = "name[sub]";
  std::string sub;
  // The word is cut to the name in place, and the subscript is handed back without its brackets.
  EXPECT_TRUE(tokenize_array_reference(w, 0, &sub));
  EXPECT_EQ(w, "name");
  EXPECT_EQ(sub, "sub");
}

TEST_F(Store, FunctionTable) {
  EXPECT_EQ(find_function("t_fn"), nullptr);
  shell_variable *f = bind_function("t_fn", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(function_p(f));
  EXPECT_EQ(find_function("t_fn"), f);
  EXPECT_EQ(unbind_func("t_fn"), 0);
  EXPECT_EQ(unbind_func("t_fn"), -1);
}

TEST_F(Store, SpecialVariableTable) {
  for (const char *name : {"CHILD_MAX", "IFS", "LC_ALL", "PATH", "TZ", "VESK_XTRACEFD", "histchars",
                           "ignoreeof", "HISTSIZE", "HISTFILESIZE", "TEXTDOMAINDIR"})
    EXPECT_GE(find_special_var(name), 0) << name;
  // These misses cover a wrong case, a prefix of a real name, a real name with more behind it, and
  // the empty string, so a match must be exact.
  for (const char *name : {"", "ifs", "PATHX", "PAT", "HIST", "Z", "zzz", "LC_", "IFS2"})
    EXPECT_EQ(find_special_var(name), -1) << name;
}

TEST_F(Store, ShellLevel) {
  struct row {
    const char *old;
    // The change of 1 is applied first, then the limits: 999 + 1 = 1000 restarts at 1, and -5 + 1
    // = -4 becomes 0. Text that is no number counts as 0, giving 1.
    const char *want;
  } rows[] = {{"998", "999"}, {"999", "1"}, {"-5", "0"}, {"junk", "1"}, {"", "1"}};
  for (auto &r : rows) {
    bind_variable("SHLVL", r.old, 0);
    adjust_shell_level(1);
    EXPECT_EQ(value_of("SHLVL"), r.want) << r.old;
    EXPECT_TRUE(exported_p(find_variable("SHLVL")));
  }
}

TEST_F(Store, DataSubscriptsNeverRun) {
  for (const char *s : {"$(echo x)", "`echo x`", "<(x)", ">(x)", "1+$(x)"})
    EXPECT_TRUE(subscript_has_substitution(s)) << s;
  // Arithmetic and parameter expansions run no command, and '<' counts only when a parenthesis
  // follows it.
  for (const char *s : {"1", "$((1+2))", "i+1", "$i", "${i}", "a<b", "k"})
    EXPECT_FALSE(subscript_has_substitution(s)) << s;
  make_new_array_variable("t_data");
  // With AV_DATA a subscript holding a command substitution gives no value at all.
  EXPECT_FALSE(get_array_value("t_data[$(exit 3)]", AV_DATA, nullptr));
}
