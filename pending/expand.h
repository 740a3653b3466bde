// Declarations the expansion code needs from modules whose headers do not
// declare them yet.  Each moves to its owner's header when that appears; the
// weak stand-ins are in pending/expand.cpp.
#pragma once

#include <sys/types.h>

// Shell options (shopt / posix mode / compatibility level).
extern int shell_compatibility_level;
extern int wordexp_only;             // the shell runs for wordexp(3): no substitutions

// Shell options read by command substitution.
extern int inherit_errexit;          // shopt inherit_errexit
