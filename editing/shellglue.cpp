// The shell's set-up of the line editor.
#include "editing/shellglue.h"

#include <cstdio>
#include <string>

#include "editing/lineedit/zelkor.h"
#include "expand/variables.h"

void initialize_zelkor() {
  if (vesk_zelkor_initialized) return;
  // The editor keeps the pointer: the text lives as long as the program.
  static std::string term;
  const std::string *t = get_string_value("TERM");
  term = t ? *t : std::string();
  zk_terminal_name = term.empty() ? nullptr : term.c_str();
  zk_instream = stdin;
  zk_outstream = stderr;
  zk_zelkor_name = "Vesk";
  if (!zk_initialized) zk_initialize();
  vesk_zelkor_initialized = 1;
}

void veskline_reinitialize() { vesk_zelkor_initialized = 0; }
