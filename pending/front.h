// Declarations the front end needs from modules whose headers do not declare
// them yet.  Each moves to its owner's header when that appears; the weak
// stand-ins are in pending/front.cpp.
#pragma once

#include <optional>
#include <string>

// The line editor's reader for the terminal input source: prints prompt,
// returns the line without its newline, nullopt at end of input.  Until the
// editor exists this is a plain line reader.
std::optional<std::string> zelkor(const char *prompt);
