// The reporters' prefixes and exits, and the allocator's failure path.
#include "core/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include "core/flags.h"
#include "core/shell.h"
#include "core/xmalloc.h"
#include "exec/execute_cmd.h"
#include "expand/env.h"

// Under the sanitizers a failed allocation must come back as null, so that
// the allocator's own failure path is what runs.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// The reporters read global state: the two interactive flags, yeb_error_format, errexit,
// shell_name and $0. SetUp gives each of these a known value before a test, so a test may change
// them freely without disturbing the next.
class Reporters : public ::testing::Test {
 protected:
  void SetUp() override {
    interactive = interactive_shell = 0;
    yeb_error_format = 0;
    exit_immediately_on_error = 0;
    // The directory part is there so that a test can tell the base name "vesk" from the full path.
    shell_name = "/usr/local/bin/vesk";
    dollar_vars[0] = "myscript";
  }
  void TearDown() override {
    interactive = interactive_shell = 0;
    dollar_vars[0].reset();
    shell_name.clear();
  }
  // Runs f with stderr redirected and returns what it wrote, final newline included. It takes a
  // plain function pointer, so the lambdas passed in cannot capture variables. A reporter that
  // exits would never reach the second call, which is why those are tested as death tests below.
  static std::string capture(void (*f)()) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
  }
};

}  // namespace

TEST_F(Reporters, NonInteractiveNameIsDollarZero) {
  EXPECT_STREQ(get_name_for_error(), "myscript");
  EXPECT_EQ(capture([] { internal_error("%s: %d", "x", 5); }), "myscript: x: 5\n");
  EXPECT_EQ(capture([] { internal_warning("careful"); }), "myscript: warning: careful\n");
  EXPECT_EQ(capture([] { internal_inform("note"); }), "myscript: INFORM: note\n");
  // internal_debug must stay silent here, so the expected text is empty, without even the name
  // prefix.
  EXPECT_EQ(capture([] { internal_debug("nothing"); }), "");
}

TEST_F(Reporters, InteractiveNameIsTheShellsBaseName) {
  interactive_shell = 1;
  EXPECT_STREQ(get_name_for_error(), "vesk");
  // With no shell_name to take a base name from, the reporter falls back to "vesk".
  shell_name.clear();
  EXPECT_STREQ(get_name_for_error(), "vesk");
}

TEST_F(Reporters, SysErrorAndFileErrorAppendTheSystemText) {
  EXPECT_EQ(capture([] {
              // errno is set inside the lambda, right before the reporter, because starting the
              // capture does file work of its own that could overwrite it.
              errno = ENOENT;
              sys_error("open %s", "f");
            }),
            "myscript: open f: No such file or directory\n");
  EXPECT_EQ(capture([] {
              errno = EACCES;
              file_error("g");
            }),
            "myscript: g: Permission denied\n");
  EXPECT_EQ(capture([] { err_unboundvar("v"); }), "myscript: v: unbound variable\n");
  EXPECT_EQ(capture([] { err_readonly("v"); }), "myscript: v: readonly variable\n");
  EXPECT_EQ(capture([] { err_badarraysub("a[x"); }), "myscript: a[x: bad array subscript\n");
}

TEST_F(Reporters, CommandErrorTexts) {
  EXPECT_STREQ(command_errstr(CMDERR_DEFAULT), "unknown command error");
  EXPECT_STREQ(command_errstr(CMDERR_BADTYPE), "bad command type");
  EXPECT_STREQ(command_errstr(CMDERR_BADCONN), "bad connector");
  EXPECT_STREQ(command_errstr(CMDERR_BADJUMP), "bad jump");
  // Codes outside the table, too large or negative, get the default text rather than an
  // out-of-range lookup.
  EXPECT_STREQ(command_errstr(42), "unknown command error");
  EXPECT_STREQ(command_errstr(-1), "unknown command error");
}

TEST_F(Reporters, ParserErrorNamesTheInput) {
  // No input is named here ("stdin"), so its name differs from $0.
  EXPECT_EQ(capture([] { parser_error(7, "syntax error"); }), "myscript: stdin: line 7: syntax error\n");
  // This format drops the word "line" and joins the number to the input name: "stdin:7:".
  yeb_error_format = 1;
  EXPECT_EQ(capture([] { parser_error(7, "syntax error"); }), "myscript: stdin:7: syntax error\n");
  yeb_error_format = 0;
  // When $0 equals the input name, the name is printed once, not as "stdin: stdin:".
  dollar_vars[0] = "stdin";
  EXPECT_EQ(capture([] { parser_error(3, "x"); }), "stdin: line 3: x\n");
  // The prefix is now "vesk", which differs from "stdin" again, so both names return.
  interactive_shell = 1;
  EXPECT_EQ(capture([] { parser_error(3, "x"); }), "vesk: stdin: line 3: x\n");
  // At an interactive prompt the input name and line number are left out altogether.
  interactive = 1;
  EXPECT_EQ(capture([] { parser_error(7, "oops"); }), "vesk: oops\n");
}

using ReportersDeathTest = Reporters;

TEST_F(ReportersDeathTest, FatalErrorExitsWithTwo) {
  // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test program.
  // The pattern is matched against the child's stderr.
  EXPECT_EXIT(fatal_error("gone %d", 1), testing::ExitedWithCode(2), "myscript: gone 1");
}

TEST_F(ReportersDeathTest, ReportErrorUnderErrexitEndsTheShell) {
  // The exit status is the last command's status, unless that is 0, which would look like success;
  // then it is 1. The second case shows a 5 passed through. Assignments made in the child do not
  // reach the parent, so each block sets errexit itself.
  EXPECT_EXIT(
      {
        exit_immediately_on_error = 1;
        last_command_exit_value = 0;
        report_error("bad");
      },
      testing::ExitedWithCode(1), "myscript: bad");
  EXPECT_EXIT(
      {
        exit_immediately_on_error = 1;
        last_command_exit_value = 5;
        report_error("bad");
      },
      testing::ExitedWithCode(5), "bad");
}

TEST_F(ReportersDeathTest, ParserErrorUnderErrexitExitsWithTwo) {
  // Unlike report_error, a parser error under errexit ends with 2, and the last command's status
  // is not set up here.
  EXPECT_EXIT(
      {
        exit_immediately_on_error = 1;
        parser_error(1, "syntax");
      },
      testing::ExitedWithCode(2), "syntax");
}

TEST_F(ReportersDeathTest, ProgrammingErrorAborts) {
  EXPECT_DEATH(command_error("reader_loop", CMDERR_BADJUMP, 9), "reader_loop: bad jump: 9\n.*Aborting...");
}

TEST(Allocator, NullPointersAndFailure) {
  // Reallocating a null pointer acts as a first allocation, and freeing null does nothing.
  void *p = xrealloc(nullptr, 10);
  ASSERT_NE(p, nullptr);
  p = xrealloc(p, 20);
  xfree(p);
  xfree(nullptr);
  // This test does not use the fixture, so it must set $0 for the message prefix and reset it at
  // the end.
  dollar_vars[0] = "vesk";
  // No allocator can supply half of the size_t range, so the failure path is certain to run.
  EXPECT_EXIT(xmalloc(SIZE_MAX / 2), testing::ExitedWithCode(2), "vesk: xmalloc: cannot allocate [0-9]+ bytes");
#ifndef __SANITIZE_ADDRESS__
  // The sanitizer's operator new reports exhaustion itself instead of
  // calling the new-handler.
  EXPECT_EXIT(
      {
        install_new_handler();
        auto *big = new char[SIZE_MAX / 4];
        big[0] = 0;
      },
      testing::ExitedWithCode(2), "cannot allocate");
#endif
  dollar_vars[0].reset();
}
