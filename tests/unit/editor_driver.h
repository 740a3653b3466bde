// A fixture that drives the line editor without a terminal: the keys of a
// line are fed through a pipe, and everything the editor displays collects in
// a temporary file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "editing/lineedit/zelkor.h"

class EditorDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    zk_terminal_name = "dumb";
    zk_change_environment = 0;
    out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    zk_outstream = out;
  }
  void TearDown() override {
    if (in) std::fclose(in);
    in = nullptr;
    zk_instream = stdin;
    zk_outstream = stdout;
    if (out) std::fclose(out);
    out = nullptr;
  }
  // Reads one line with the given keys waiting.
  std::optional<std::string> line(const std::string &keys, const char *prompt = "$ ") {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    close(fds[1]);
    if (in) std::fclose(in);
    in = fdopen(fds[0], "r");
    zk_instream = in;
    return zelkor(prompt);
  }
  // Everything displayed so far.
  std::string shown() {
    std::fflush(out);
    std::rewind(out);
    std::string s;
    int c;
    while ((c = std::fgetc(out)) != EOF) s.push_back(static_cast<char>(c));
    return s;
  }
  FILE *in = nullptr;
  FILE *out = nullptr;
};
