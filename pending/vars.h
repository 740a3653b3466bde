// Declarations the variable code needs from modules whose headers do not
// declare them yet.  Each moves to its owner's header when that appears; the
// weak stand-ins are in pending/vars.cpp.
#pragma once

#include "editing/histpolicy.h"
#include "editing/history/histexpand.h"
#include "editing/history/history.h"
#include "editing/lineedit/zelkor.h"

// Completion glue: the host-name list of HOSTFILE, and the editor's default
// word breaks back in place (COMP_WORDBREAKS unset).
extern int hostname_list_initialized;
void clear_hostname_list();
void reset_completer_word_break_chars();

// Line editor glue: POSIX-mode behaviour of the editor.
void posix_zelkor_initialize(int on);
