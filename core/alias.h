// The alias table and the line-wide alias expander the editor uses.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hashlib.h"

enum alias_flags : int {
  AL_EXPANDNEXT = 0x1,  // the value ends in a blank: expand the next word too
  AL_BEINGEXPANDED = 0x2  // the input layer is reading this alias's value
};

struct alias_entry {
  std::string name;
  std::string value;
  int flags = 0;
};

// Keyed by name; null until initialize_aliases or the first add_alias.
// Entries stay at one address while they exist (the input layer keeps
// pointers to the aliases it is expanding).
extern std::unique_ptr<hash_table<alias_entry>> aliases;
// shopt expand_aliases.
extern int expand_aliases;
// State of alias_expand: the next word is a command word; expand every word.
extern int alias_expand_all;

void initialize_aliases();
// The alias, or null.
alias_entry *find_alias(std::string_view name);
// Its value, or nullopt.
std::optional<std::string> get_alias_value(const std::string &name);
// Adds or replaces an alias.
void add_alias(const std::string &name, const std::string &value);
// -1 when there is no such alias; otherwise the number left.
int remove_alias(const std::string &name);
void delete_all_aliases();
// Every alias, sorted by name; the pointers stay valid until the table changes.
std::vector<alias_entry *> all_aliases();
std::optional<std::string> alias_expand_word(const std::string &name);
// The line with aliases expanded across it (command words, and words after
// a value ending in a blank).
std::string alias_expand(const std::string &line);
// Index of the quote closing the one at index (or of the end).
std::size_t skipquotes(const std::string &string, std::size_t start);
