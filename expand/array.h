// Array values: the sparse indexed array with its lookup cache, and the
// associative array, a hash_table from key to value string.
//
// Variables that hold these values live in variables.h; subscripts and
// array assignment in arrayfunc.h.  Every function here works on values
// only: nothing looks at attributes or runs hooks.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/hashlib.h"
#include "core/support/strvec.h"

// One element: its index and value.
struct array_element {
  std::int64_t ind = -1;
  std::string value;
};

using array_element_list = std::list<array_element>;

// A sparse array kept as a list in ascending index order.  lastref caches the
// element last found or inserted (elements.end() when there is none) so that
// walks from one neighbour to the next are short.
struct indexed_array {
  std::int64_t max_index = -1;     // highest index in use, -1 when empty
  std::int64_t num_elements = 0;   // equals elements.size()
  array_element_list elements;
  array_element_list::iterator lastref = elements.end();

  indexed_array() = default;
  indexed_array(const indexed_array &) = delete;
  indexed_array &operator=(const indexed_array &) = delete;

  bool empty() const { return num_elements == 0; }
};

// An associative array: key to value, walked in bucket order.
using assoc_array = hash_table<std::string>;

// Default bucket count of associative arrays made by variables.
constexpr int ASSOC_HASH_BUCKETS = 1024;

// Bits of the mflags word of the per-element pattern operations.
enum array_match_flags : int {
  AV_MATCH_QUOTED = 0x20,    // the expansion is quoted
  AV_MATCH_ASSIGNRHS = 0x40, // right side of an assignment
  AV_MATCH_STARSUB = 0x80    // the subscript was "*"
};

// ---------------------------------------------------------------- indexed

// A new empty array.
std::unique_ptr<indexed_array> array_create();
// Deep copy in the same order; lastref of the copy matches the source's
// (the first element when the source has none).  Null for a null source.
std::unique_ptr<indexed_array> array_copy(const indexed_array *a);
// Copies of the elements with first <= index < end.
std::unique_ptr<indexed_array> array_slice(const indexed_array *a, std::int64_t first,
                                           std::int64_t end);

// Inserts or replaces the value at index.  0, or -1 for a null array.
int array_insert(indexed_array *a, std::int64_t index, std::string_view value);
// The value at index, borrowed (valid until the array changes), or null.
const std::string *array_reference(indexed_array *a, std::int64_t index);
// Detaches the element at index and hands it over; nullopt when absent.
std::optional<array_element> array_remove(indexed_array *a, std::int64_t index);
// Raises every index by n; with a value it is first put in front at index 0.
// Returns the new element count.
std::int64_t array_rshift(indexed_array *a, std::int64_t n,
                          std::optional<std::string_view> value);
// Removes the first n elements and lowers the others' indices by n.  With
// flags & AS_DISPOSE the removed elements are dropped and an empty list is
// returned; otherwise they are returned in order.
enum array_shift_flags : int { AS_DISPOSE = 0x1 };
array_element_list array_shift(indexed_array *a, std::int64_t n, int flags);
// The first element, detached (array_shift by one); nullopt when empty.
std::optional<array_element> array_unshift_element(indexed_array *a);
// Removes the first element and lowers the others' indices by one, as
// array_shift(a, 1, AS_DISPOSE) does.
void array_drop_first(indexed_array *a);
// Removes every element.
void array_flush(indexed_array *a);
// Calls f(element&) on each element in index order until it returns a
// negative number.
template <typename F>
void array_walk(indexed_array *a, F &&f) {
  if (!a) return;
  for (auto &e : a->elements)
    if (f(e) < 0) break;
}

// Value lists.  Word lists are new (made with make_word_list) and belong to
// the caller; null for an empty or null array unless said otherwise.
word_list *array_to_word_list(const indexed_array *a);
word_list *array_keys_to_word_list(const indexed_array *a);
word_list *array_to_kvpair_list(const indexed_array *a);
// Replaces the contents with the words at 0, 1, 2 ...; returns a.
indexed_array *array_assign_list(indexed_array *a, const word_list *words);
// A new array of the words; null for no list.
std::unique_ptr<indexed_array> array_from_word_list(const word_list *words);
// Copies of the values in index order.
strvec array_to_argv(const indexed_array *a);
// The values joined with sep; quoted passes each through quote_string.
std::string array_to_string(const indexed_array *a, std::string_view sep, bool quoted);

// Parameter-expansion forms over the values, joined as for "$*" (star) or
// "$@"; nullopt when there is nothing to join.
std::optional<std::string> array_subrange(const indexed_array *a, std::int64_t start,
                                          std::int64_t count, bool star, int quoted,
                                          int pflags);
std::optional<std::string> array_patsub(const indexed_array *a, const std::string &pat,
                                        const std::string &rep, int mflags);
std::optional<std::string> array_modcase(const indexed_array *a, const std::string &pat,
                                         int modop, int mflags);

// Text forms: ([0]="a" [5]="b c") and 0 "a" 5 "b c".  quoted single-quotes
// the whole text.  nullopt for an empty array.
std::optional<std::string> array_to_assign(const indexed_array *a, bool quoted);
std::optional<std::string> array_to_kvpair(const indexed_array *a, bool quoted);

// Per-element quoting, in place.
void array_quote(indexed_array *a);
void array_quote_escapes(indexed_array *a);
void array_dequote(indexed_array *a);
void array_dequote_escapes(indexed_array *a);
void array_remove_quoted_nulls(indexed_array *a);

// ---------------------------------------------------------------- assoc

std::unique_ptr<assoc_array> assoc_create(int buckets = ASSOC_HASH_BUCKETS);
// Deep copy keeping the chain order.
std::unique_ptr<assoc_array> assoc_copy(const assoc_array *h);
// Creates or replaces key.  0, or -1 for a null table.
int assoc_insert(assoc_array *h, std::string_view key, std::string_view value);
// Like assoc_insert but hands back the old value (nullopt for a new key).
std::optional<std::string> assoc_replace(assoc_array *h, std::string_view key,
                                         std::string_view value);
// The value under key, borrowed, or null.
const std::string *assoc_reference(assoc_array *h, std::string_view key);
void assoc_remove(assoc_array *h, std::string_view key);
void assoc_flush(assoc_array *h);

word_list *assoc_to_word_list(assoc_array *h);
word_list *assoc_keys_to_word_list(assoc_array *h);
word_list *assoc_to_kvpair_list(assoc_array *h);
std::string assoc_to_string(assoc_array *h, std::string_view sep, bool quoted);

std::optional<std::string> assoc_subrange(assoc_array *h, std::int64_t start,
                                          std::int64_t count, bool star, int quoted,
                                          int pflags);
std::optional<std::string> assoc_patsub(assoc_array *h, const std::string &pat,
                                        const std::string &rep, int mflags);
std::optional<std::string> assoc_modcase(assoc_array *h, const std::string &pat, int modop,
                                         int mflags);

// ([k]="v" [x]="y" ) and k "v" x "y" ; nullopt for an empty table.
std::optional<std::string> assoc_to_assign(assoc_array *h, bool quoted);
std::optional<std::string> assoc_to_kvpair(assoc_array *h, bool quoted);

void assoc_quote(assoc_array *h);
void assoc_quote_escapes(assoc_array *h);
void assoc_dequote(assoc_array *h);
void assoc_dequote_escapes(assoc_array *h);
void assoc_remove_quoted_nulls(assoc_array *h);
