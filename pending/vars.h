// Declarations the variable code needs from modules whose headers do not
// declare them yet.  Each moves to its owner's header when that appears; the
// weak stand-ins are in pending/vars.cpp.
#pragma once

#include <string>

#include "editing/histpolicy.h"
#include "editing/history/histexpand.h"
#include "editing/history/history.h"

// Completion glue.
extern int hostname_list_initialized;
void clear_hostname_list();
void reset_completer_word_break_chars();
// The completer's word-break characters (COMP_WORDBREAKS).
extern std::string completer_word_break_characters;

// Line editor glue.
void posix_zelkor_initialize(int on);
int zk_reset_terminal(const char *terminal_name);
