// Array variables: name[subscript] references, indexed subscripts evaluated
// arithmetically, associative keys expanded, element reads and assignments,
// compound assignment name=( ... ), element unsetting and printing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.h"
#include "expand/array.h"
#include "expand/variables.h"

// What an element read or assignment touched.
struct array_eltstate {
  short type = -1;      // -1 not set, 0 scalar, 1 indexed, 2 associative
  short subtype = 0;    // 0 one element, 1 the "*" subscript, 2 the "@" one
  std::int64_t ind = INT64_MIN;
  std::string key;      // associative key (owned)
  const std::string *value = nullptr;  // borrowed from the array
};

void init_eltstate(array_eltstate *s);
void flush_eltstate(array_eltstate *s);

// Bits for reading and naming elements.
enum subscript_flags : int {
  AV_ALLOWALL = 0x1,    // "@" and "*" subscripts allowed
  AV_USEIND = 0x4,      // use the index or key already in the state
  AV_ASSIGNRHS = 0x10,  // right side of an assignment
  AV_NOEXPAND = 0x20,   // subscript taken as written
  AV_ONEWORD = 0x40,    // the subscript runs to the word's last character
  AV_ATSTARKEYS = 0x80, // "@" and "*" are ordinary keys of an assoc
  AV_DATA = 0x200       // the word is data (an expanded operand, a value):
                        // a subscript holding $( ), backquotes, <( ) or
                        // >( ) is a bad subscript and is never run
};

// True when s holds a command or process substitution: "$(" that does not
// open "$((", a backquote, "<(" or ">(".
bool subscript_has_substitution(std::string_view s);

// Bits of the reference checks and of element unsetting.
enum reference_flags : int {
  VA_NOEXPAND = 0x1,   // the subscript is not expanded
  VA_ONEWORD = 0x2,    // the subscript is everything up to the last character
  VA_ALLSUBS = 0x4     // unset: "@" or "*" removes the whole variable
};

// True for a subscript that is exactly "@" or "*".
inline bool all_element_subscript(std::string_view s) { return s == "@" || s == "*"; }

// ---------------------------------------------------------------- references

// word is name[subscript]: a legal name, a non-empty subscript and "]" as the
// last character.  With subscript_out the word is cut at "[" and the
// subscript (without brackets) stored.
int tokenize_array_reference(std::string &word, int flags, std::string *subscript_out);
int valid_array_reference(std::string_view word, int flags);
// The name part of name[sub], or nullopt (bad-subscript message for an empty
// or unclosed subscript).  subscript_out gets the offset just after "[" and
// length_out the length from there up to and including "]".
std::optional<std::string> array_variable_name(std::string_view word, int flags,
                                               std::size_t *subscript_out,
                                               std::size_t *length_out);
// find_variable of the name part; null when none.
shell_variable *array_variable_part(std::string_view word, int flags,
                                    std::size_t *subscript_out, std::size_t *length_out);
// Arithmetic value of an indexed subscript (text of length len, the "]"
// included).  An invalid expression abandons the command (jump code 2).
std::int64_t array_expand_index(shell_variable *var, std::string_view subscript,
                                std::size_t len, int flags);

// ---------------------------------------------------------------- reading

// An element or the whole array (all-elements subscripts allowed); a new
// string, or nullopt when unset or on error.
std::optional<std::string> array_value(std::string_view word, int quoted, int flags,
                                       array_eltstate *state);
std::optional<std::string> get_array_value(std::string_view word, int flags,
                                           array_eltstate *state);
// ${!name[@]}: the keys or indices joined.
std::optional<std::string> array_keys(std::string_view word, int quoted, int pflags);

// ---------------------------------------------------------------- assignment
// Each returns the variable, or null when nothing was assigned.

shell_variable *assign_array_element(std::string_view word, std::optional<std::string_view> value,
                                     int flags, array_eltstate *state);
shell_variable *bind_array_variable(std::string_view name, std::int64_t index,
                                    std::optional<std::string_view> value, int flags);
shell_variable *bind_array_element(shell_variable *var, std::int64_t index,
                                   std::optional<std::string_view> value, int flags);
shell_variable *bind_assoc_variable(shell_variable *var, std::string_view name,
                                    std::string key, std::optional<std::string_view> value,
                                    int flags);
shell_variable *bind_array_var_internal(shell_variable *var, std::int64_t index,
                                        std::string_view key,
                                        std::optional<std::string_view> value, int flags);
shell_variable *bind_assoc_var_internal(shell_variable *var, assoc_array *table,
                                        std::string key, std::optional<std::string_view> value,
                                        int flags);
std::optional<std::string> make_array_variable_value(shell_variable *var, std::int64_t index,
                                                     std::string_view key,
                                                     std::optional<std::string_view> value,
                                                     int flags);
// flags: 0x1 refuse readonly and noassign, 0x2 associative.
enum find_array_flags : int { FA_CHECKRO = 0x1, FA_ASSOC = 0x2 };
shell_variable *find_or_make_array_variable(std::string_view name, int flags);
// name=( ... ) from the text of the compound value.
shell_variable *assign_array_from_string(std::string_view name, std::string_view text,
                                         int flags);
shell_variable *assign_array_var_from_string(shell_variable *var, std::string_view text,
                                             int flags);
// Words to consecutive indices (read -a, completion).
shell_variable *assign_array_var_from_word_list(shell_variable *var, const word_list *words,
                                                int flags);
// Parses and expands the list of a compound assignment; new list or null.
word_list *expand_compound_array_assignment(shell_variable *var, std::string_view text,
                                            int flags);
void assign_compound_array_list(shell_variable *var, word_list *words, int flags);
int kvpair_assignment_p(const word_list *words);
// Quoting of a compound list for a second evaluation by a builtin.
void quote_compound_array_list(word_list *words, int type);
std::string expand_and_quote_kvpair_word(std::string_view word);
std::string expand_and_quote_assoc_word(std::string_view word, int type);

// ---------------------------------------------------------------- unsetting

// 0, -1 (bad subscript, message printed) or -2 (not an array element).
int unbind_array_element(shell_variable *var, std::string_view subscript, int flags);

// ---------------------------------------------------------------- conversion

shell_variable *convert_var_to_array(shell_variable *var);
shell_variable *convert_var_to_assoc(shell_variable *var);

// ---------------------------------------------------------------- printing

void print_array_assignment(shell_variable *var, int quoted);
void print_assoc_assignment(shell_variable *var, int quoted);
