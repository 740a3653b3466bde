// Declarations the expansion code needs from modules whose headers do not
// declare them yet.  Each moves to its owner's header when that appears; the
// weak stand-ins are in pending/expand.cpp.
#pragma once

// Set when the shell runs only to expand words for wordexp(3): no command or
// process substitution.  Nothing sets it yet.
extern int wordexp_only;
