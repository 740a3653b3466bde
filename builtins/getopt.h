// The option parser every builtin shares.  It walks a word_list, one
// option character per call, keeping its place in the globals below between
// calls.  Call reset_internal_getopt() before the first internal_getopt of a
// builtin.
//
// Option strings: a letter alone takes no argument, "x:" requires one,
// "x;" takes an optional one (the next word unless it looks like an option),
// "x#" a numeric one.  A leading '+' allows "+x" option words too.
#pragma once

#include <optional>
#include <string>

#include "core/command.h"

constexpr int GETOPT_EOF = -1;    // end of the options
constexpr int GETOPT_HELP = -99;  // the word "--help"

// The argument of the last option (a copy), or nothing.
extern std::optional<std::string> list_optarg;
// word_flags of the word that supplied list_optarg; 0 when it came from the
// option word itself.
extern int list_optflags;
// The first word after the options (borrowed from the list being parsed).
extern word_list *loptend;
extern word_list *lhead;     // the list being parsed
extern word_list *lcurrent;  // the current word
extern int sp;               // next character of the current word; 1 at its start
extern int list_opttype;     // '-' or '+': first character of the option word
extern int list_optopt;      // the option character last looked at
// The name in option messages: sign, option character, NUL ("-x" / "+x").
extern char errstr[3];

// Returns the option character; '?' after reporting an invalid option or a
// missing argument; GETOPT_EOF at the end of the options (loptend then points
// at the first operand); GETOPT_HELP for a word "--help".
int internal_getopt(word_list *list, const char *opts);
// Forgets the list being parsed: the next internal_getopt starts afresh.
void reset_internal_getopt();
// The usual call of a builtin with one option: a first word "-OPT" (and its
// argument word when with_argument), then no other word that looks like an
// option.  When the list is so, leaves the parser's state as internal_getopt
// would after returning OPT and then GETOPT_EOF, and returns true; else
// changes nothing.
bool lone_option_word(word_list *list, char opt, bool with_argument);
