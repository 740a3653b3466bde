// Array values: indexed arrays as ordered lists with a lookup cache, and
// associative arrays as hash tables.

#include "expand/array.h"

#include <cstring>

#include "core/dispose_cmd.h"
#include "core/make_cmd.h"
#include "core/support/quote.h"
#include "core/support/strings.h"
#include "expand/param.h"
#include "expand/quote.h"

namespace {

using iter = array_element_list::iterator;

// Elements dropped from the front of an array by array_drop_first, kept with
// their string storage for the next array_rshift that puts a value in front
// (the call-stack arrays grow and shrink by one element per call).
constexpr std::size_t SPARE_ELEMENTS = 32;
constexpr std::size_t SPARE_ELEMENT_BYTES = 256;

array_element_list spare_element_list;

array_element_list &spare_elements() { return spare_element_list; }

// The element with index ind, or the position where the walk stopped (for a
// miss).  Walks from the cache when that is closer than the front.  The
// caller has checked that ind lies within [first index, max_index].
iter array_find(indexed_array *a, std::int64_t ind, bool &found) {
  auto &el = a->elements;
  iter start = a->lastref != el.end() ? a->lastref : el.begin();
  std::int64_t c = start->ind;
  iter ae;
  found = false;
  if (ind >= c / 2) {
    ae = start;
    if (ind < c) {
      // Backward: stop at the first element whose index is not above ind.
      while (ae->ind > ind && ae != el.begin()) --ae;
      if (ae->ind == ind) found = true;
      return ae;
    }
  } else {
    ae = el.begin();
  }
  while (ae != el.end() && ae->ind < ind) ++ae;
  if (ae != el.end() && ae->ind == ind) found = true;
  return ae;
}

// Builds a word list from texts in order.
template <typename F>
word_list *build_list(F &&each) {
  word_list *head = nullptr, **tail = &head;
  each([&](std::string_view text) {
    *tail = make_word_list(make_bare_word(text), nullptr);
    tail = &(*tail)->next;
  });
  return head;
}

std::string quote_value(const std::string &v) {
  if (ansic_shouldquote(v)) return ansic_quote(v);
  return sh_double_quote(v);
}

std::string quote_key(const std::string &k) {
  if (ansic_shouldquote(k)) return ansic_quote(k);
  if (sh_contains_shell_metas(k)) return sh_double_quote(k);
  if (k == "@" || k == "*") return sh_double_quote(k);
  return k;
}

std::optional<std::string> join_list(word_list *l, bool star, int quoted, int pflags) {
  std::optional<std::string> r = string_list_pos_params(star ? '*' : '@', l, quoted, pflags);
  dispose_words(l);
  return r;
}

}  // namespace

// ---------------------------------------------------------------- indexed

std::unique_ptr<indexed_array> array_create() { return std::make_unique<indexed_array>(); }

std::unique_ptr<indexed_array> array_copy(const indexed_array *a) {
  if (!a) return nullptr;
  auto n = array_create();
  n->max_index = a->max_index;
  n->num_elements = a->num_elements;
  n->elements = a->elements;
  n->lastref = n->elements.begin();
  if (a->lastref != a->elements.end()) {
    auto it = a->elements.begin();
    for (auto nt = n->elements.begin(); it != a->elements.end(); ++it, ++nt)
      if (it == a->lastref) {
        n->lastref = nt;
        break;
      }
  }
  return n;
}

std::unique_ptr<indexed_array> array_slice(const indexed_array *a, std::int64_t first,
                                           std::int64_t end) {
  auto n = array_create();
  if (!a) return n;
  for (const auto &e : a->elements) {
    if (e.ind < first) continue;
    if (e.ind >= end) break;
    n->elements.push_back(e);
    n->num_elements++;
    n->max_index = e.ind;
  }
  n->lastref = n->elements.begin();
  return n;
}

int array_insert(indexed_array *a, std::int64_t ind, std::string_view value) {
  if (!a) return -1;
  auto &el = a->elements;
  if (el.empty() || ind > a->max_index) {
    el.push_back(array_element{ind, std::string(value)});
    a->lastref = std::prev(el.end());
    a->max_index = ind;
    a->num_elements++;
    return 0;
  }
  if (ind < el.front().ind) {
    el.push_front(array_element{ind, std::string(value)});
    a->lastref = el.begin();
    a->num_elements++;
    return 0;
  }
  bool found;
  iter at = array_find(a, ind, found);
  if (found) {
    at->value.assign(value);
    a->lastref = at;
    return 0;
  }
  // A backward walk stops on the first smaller index: insert after it.
  if (at != el.end() && at->ind < ind) ++at;
  a->lastref = el.insert(at, array_element{ind, std::string(value)});
  a->num_elements++;
  return 0;
}

const std::string *array_reference(indexed_array *a, std::int64_t ind) {
  if (!a || a->elements.empty() || ind > a->max_index || ind < a->elements.front().ind)
    return nullptr;
  bool found;
  iter at = array_find(a, ind, found);
  if (found) {
    a->lastref = at;
    return &at->value;
  }
  a->lastref = at != a->elements.end() ? at : std::prev(a->elements.end());
  return nullptr;
}

std::optional<array_element> array_remove(indexed_array *a, std::int64_t ind) {
  if (!a || a->elements.empty() || ind > a->max_index || ind < a->elements.front().ind)
    return std::nullopt;
  bool found;
  iter at = array_find(a, ind, found);
  if (!found) return std::nullopt;
  auto &el = a->elements;
  array_element out = std::move(*at);
  iter next = el.erase(at);
  a->num_elements--;
  if (ind == a->max_index) a->max_index = el.empty() ? -1 : el.back().ind;
  if (el.empty())
    a->lastref = el.end();
  else if (next != el.end())
    a->lastref = next;
  else
    a->lastref = std::prev(el.end());
  return out;
}

std::int64_t array_rshift(indexed_array *a, std::int64_t n, std::optional<std::string_view> value) {
  if (!a || (a->elements.empty() && !value)) return 0;
  if (n <= 0) return a->num_elements;
  auto &el = a->elements;
  iter first_old = el.begin();
  if (value) {
    array_element_list &spare = spare_elements();
    if (!spare.empty()) {
      el.splice(el.begin(), spare, spare.begin());
      el.front().ind = 0;
      // The kept string is nobody else's: a text no longer than its old one
      // is copied over it.
      std::string &text = el.front().value;
      if (value->size() <= text.size()) {
        if (!value->empty()) std::memcpy(text.data(), value->data(), value->size());
        text.resize(value->size());
      } else {
        text.assign(value->data(), value->size());
      }
    } else {
      el.push_front(array_element{0, std::string(*value)});
    }
    a->num_elements++;
    if (a->num_elements == 1) {
      a->max_index = 0;
      a->lastref = el.end();
      return 1;
    }
  }
  for (iter it = first_old; it != el.end(); ++it) it->ind += n;
  a->max_index = el.back().ind;
  a->lastref = el.end();
  return a->num_elements;
}

array_element_list array_shift(indexed_array *a, std::int64_t n, int flags) {
  array_element_list out;
  if (!a || a->elements.empty() || n <= 0) return out;
  auto &el = a->elements;
  a->lastref = el.end();
  if (a->num_elements > n) {
    iter cut = std::next(el.begin(), n);
    out.splice(out.end(), el, el.begin(), cut);
    for (auto &e : el) e.ind -= n;
    a->max_index = el.back().ind;
    a->num_elements -= n;
  } else {
    out.splice(out.end(), el);
    a->max_index = -1;
    a->num_elements = 0;
  }
  a->lastref = el.end();
  if (flags & AS_DISPOSE) out.clear();
  return out;
}

std::optional<array_element> array_unshift_element(indexed_array *a) {
  array_element_list l = array_shift(a, 1, 0);
  if (l.empty()) return std::nullopt;
  return std::move(l.front());
}

void array_drop_first(indexed_array *a) {
  if (!a || a->elements.empty()) return;
  auto &el = a->elements;
  array_element_list &spare = spare_elements();
  if (spare.size() < SPARE_ELEMENTS && el.front().value.capacity() <= SPARE_ELEMENT_BYTES)
    spare.splice(spare.begin(), el, el.begin());
  else
    el.pop_front();
  a->num_elements--;
  a->lastref = el.end();
  if (el.empty()) {
    a->max_index = -1;
    return;
  }
  for (auto &e : el) e.ind -= 1;
  a->max_index = el.back().ind;
}

void array_flush(indexed_array *a) {
  if (!a) return;
  a->elements.clear();
  a->lastref = a->elements.end();
  a->max_index = -1;
  a->num_elements = 0;
}

word_list *array_to_word_list(const indexed_array *a) {
  if (!a || a->elements.empty()) return nullptr;
  return build_list([&](auto add) {
    for (const auto &e : a->elements) add(e.value);
  });
}

word_list *array_keys_to_word_list(const indexed_array *a) {
  if (!a || a->elements.empty()) return nullptr;
  return build_list([&](auto add) {
    for (const auto &e : a->elements) add(itos(e.ind));
  });
}

word_list *array_to_kvpair_list(const indexed_array *a) {
  if (!a || a->elements.empty()) return nullptr;
  return build_list([&](auto add) {
    for (const auto &e : a->elements) {
      add(itos(e.ind));
      add(e.value);
    }
  });
}

indexed_array *array_assign_list(indexed_array *a, const word_list *words) {
  std::int64_t i = 0;
  for (const word_list *l = words; l; l = l->next, i++) array_insert(a, i, l->word->word);
  return a;
}

std::unique_ptr<indexed_array> array_from_word_list(const word_list *words) {
  if (!words) return nullptr;
  auto a = array_create();
  array_assign_list(a.get(), words);
  return a;
}

strvec array_to_argv(const indexed_array *a) {
  strvec v;
  if (!a) return v;
  v.reserve(a->num_elements);
  for (const auto &e : a->elements) v.push_back(e.value);
  return v;
}

std::string array_to_string(const indexed_array *a, std::string_view sep, bool quoted) {
  std::string out;
  if (!a) return out;
  bool first = true;
  for (const auto &e : a->elements) {
    if (!first) out += sep;
    first = false;
    out += quoted ? quote_string(e.value) : e.value;
  }
  return out;
}

std::optional<std::string> array_subrange(const indexed_array *a, std::int64_t start,
                                          std::int64_t count, bool star, int quoted,
                                          int pflags) {
  if (!a || a->elements.empty() || start > a->max_index) return std::nullopt;
  word_list *head = nullptr, **tail = &head;
  std::int64_t taken = 0;
  for (const auto &e : a->elements) {
    if (e.ind < start) continue;
    if (taken >= count) break;
    *tail = make_word_list(make_bare_word(e.value), nullptr);
    tail = &(*tail)->next;
    taken++;
  }
  return join_list(head, star, quoted, pflags);
}

std::optional<std::string> array_patsub(const indexed_array *a, const std::string &pat,
                                        const std::string &rep, int mflags) {
  if (!a || a->elements.empty()) return std::nullopt;
  word_list *l = build_list([&](auto add) {
    for (const auto &e : a->elements) add(pat_subst(e.value, pat, rep, mflags));
  });
  return join_list(l, mflags & AV_MATCH_STARSUB, (mflags & AV_MATCH_QUOTED) ? 1 : 0,
                   (mflags & AV_MATCH_ASSIGNRHS) ? PF_ASSIGNRHS : 0);
}

std::optional<std::string> array_modcase(const indexed_array *a, const std::string &pat,
                                         int modop, int mflags) {
  if (!a || a->elements.empty()) return std::nullopt;
  word_list *l = build_list([&](auto add) {
    for (const auto &e : a->elements) add(sh_modcase(e.value, pat.empty() ? nullptr : &pat, modop));
  });
  return join_list(l, mflags & AV_MATCH_STARSUB, (mflags & AV_MATCH_QUOTED) ? 1 : 0,
                   (mflags & AV_MATCH_ASSIGNRHS) ? PF_ASSIGNRHS : 0);
}

std::optional<std::string> array_to_assign(const indexed_array *a, bool quoted) {
  if (!a || a->elements.empty()) return std::nullopt;
  std::string out;
  out.reserve(128);
  out += '(';
  bool first = true;
  for (const auto &e : a->elements) {
    if (!first) out += ' ';
    first = false;
    out += '[';
    out += itos(e.ind);
    out += "]=";
    out += quote_value(e.value);
  }
  out += ')';
  if (quoted) return sh_single_quote(out);
  return out;
}

std::optional<std::string> array_to_kvpair(const indexed_array *a, bool quoted) {
  if (!a || a->elements.empty()) return std::nullopt;
  std::string out;
  bool first = true;
  for (const auto &e : a->elements) {
    if (!first) out += ' ';
    first = false;
    out += itos(e.ind);
    out += ' ';
    out += quote_value(e.value);
  }
  if (quoted) return sh_single_quote(out);
  return out;
}

void array_quote(indexed_array *a) {
  if (a)
    for (auto &e : a->elements) e.value = quote_string(e.value);
}
void array_quote_escapes(indexed_array *a) {
  if (a)
    for (auto &e : a->elements) e.value = quote_escapes(e.value);
}
void array_dequote(indexed_array *a) {
  if (a)
    for (auto &e : a->elements) e.value = dequote_string(e.value);
}
void array_dequote_escapes(indexed_array *a) {
  if (a)
    for (auto &e : a->elements) e.value = dequote_escapes(e.value);
}
void array_remove_quoted_nulls(indexed_array *a) {
  if (a)
    for (auto &e : a->elements) remove_quoted_nulls(e.value);
}

// ---------------------------------------------------------------- assoc

std::unique_ptr<assoc_array> assoc_create(int buckets) {
  return std::make_unique<assoc_array>(buckets);
}

std::unique_ptr<assoc_array> assoc_copy(const assoc_array *h) {
  return hash_copy(h, [](const std::string &s) { return s; });
}

int assoc_insert(assoc_array *h, std::string_view key, std::string_view value) {
  if (!h) return -1;
  h->insert(key)->data.assign(value);
  return 0;
}

std::optional<std::string> assoc_replace(assoc_array *h, std::string_view key,
                                         std::string_view value) {
  if (!h) return std::nullopt;
  if (auto *e = h->search(key)) {
    std::string old = std::move(e->data);
    e->data.assign(value);
    return old;
  }
  h->insert(key, HASH_NOSRCH)->data.assign(value);
  return std::nullopt;
}

const std::string *assoc_reference(assoc_array *h, std::string_view key) {
  if (!h) return nullptr;
  auto *e = h->search(key);
  return e ? &e->data : nullptr;
}

void assoc_remove(assoc_array *h, std::string_view key) {
  if (h) h->remove(key);
}

void assoc_flush(assoc_array *h) {
  if (h) h->flush();
}

word_list *assoc_to_word_list(assoc_array *h) {
  if (!h || h->size() == 0) return nullptr;
  return build_list([&](auto add) {
    h->walk([&](auto *e) {
      add(e->data);
      return 0;
    });
  });
}

word_list *assoc_keys_to_word_list(assoc_array *h) {
  if (!h || h->size() == 0) return nullptr;
  return build_list([&](auto add) {
    h->walk([&](auto *e) {
      add(e->key);
      return 0;
    });
  });
}

word_list *assoc_to_kvpair_list(assoc_array *h) {
  if (!h || h->size() == 0) return nullptr;
  return build_list([&](auto add) {
    h->walk([&](auto *e) {
      add(e->key);
      add(e->data);
      return 0;
    });
  });
}

std::string assoc_to_string(assoc_array *h, std::string_view sep, bool quoted) {
  std::string out;
  if (!h) return out;
  bool first = true;
  h->walk([&](auto *e) {
    if (!first) out += sep;
    first = false;
    out += quoted ? quote_string(e->data) : e->data;
    return 0;
  });
  return out;
}

std::optional<std::string> assoc_subrange(assoc_array *h, std::int64_t start,
                                          std::int64_t count, bool star, int quoted,
                                          int pflags) {
  if (!h || h->size() == 0) return std::nullopt;
  if (start > h->size()) return std::nullopt;
  word_list *head = nullptr, **tail = &head;
  std::int64_t pos = 0, taken = 0;
  h->walk([&](auto *e) {
    pos++;
    if (pos < start) return 0;
    if (taken >= count) return -1;
    *tail = make_word_list(make_bare_word(e->data), nullptr);
    tail = &(*tail)->next;
    taken++;
    return 0;
  });
  return join_list(head, star, quoted, pflags);
}

std::optional<std::string> assoc_patsub(assoc_array *h, const std::string &pat,
                                        const std::string &rep, int mflags) {
  if (!h || h->size() == 0) return std::nullopt;
  word_list *l = build_list([&](auto add) {
    h->walk([&](auto *e) {
      add(pat_subst(e->data, pat, rep, mflags));
      return 0;
    });
  });
  return join_list(l, mflags & AV_MATCH_STARSUB, (mflags & AV_MATCH_QUOTED) ? 1 : 0,
                   (mflags & AV_MATCH_ASSIGNRHS) ? PF_ASSIGNRHS : 0);
}

std::optional<std::string> assoc_modcase(assoc_array *h, const std::string &pat, int modop,
                                         int mflags) {
  if (!h || h->size() == 0) return std::nullopt;
  word_list *l = build_list([&](auto add) {
    h->walk([&](auto *e) {
      add(sh_modcase(e->data, pat.empty() ? nullptr : &pat, modop));
      return 0;
    });
  });
  return join_list(l, mflags & AV_MATCH_STARSUB, (mflags & AV_MATCH_QUOTED) ? 1 : 0,
                   (mflags & AV_MATCH_ASSIGNRHS) ? PF_ASSIGNRHS : 0);
}

std::optional<std::string> assoc_to_assign(assoc_array *h, bool quoted) {
  if (!h || h->size() == 0) return std::nullopt;
  std::string out;
  out.reserve(128);
  out += '(';
  h->walk([&](auto *e) {
    out += '[';
    out += quote_key(e->key);
    out += "]=";
    out += quote_value(e->data);
    out += ' ';
    return 0;
  });
  out += ')';
  if (quoted) return sh_single_quote(out);
  return out;
}

std::optional<std::string> assoc_to_kvpair(assoc_array *h, bool quoted) {
  if (!h || h->size() == 0) return std::nullopt;
  std::string out;
  h->walk([&](auto *e) {
    out += quote_key(e->key);
    out += ' ';
    out += quote_value(e->data);
    out += ' ';
    return 0;
  });
  if (quoted) return sh_single_quote(out);
  return out;
}

void assoc_quote(assoc_array *h) {
  if (h) h->walk([](auto *e) { e->data = quote_string(e->data); return 0; });
}
void assoc_quote_escapes(assoc_array *h) {
  if (h) h->walk([](auto *e) { e->data = quote_escapes(e->data); return 0; });
}
void assoc_dequote(assoc_array *h) {
  if (h) h->walk([](auto *e) { e->data = dequote_string(e->data); return 0; });
}
void assoc_dequote_escapes(assoc_array *h) {
  if (h) h->walk([](auto *e) { e->data = dequote_escapes(e->data); return 0; });
}
void assoc_remove_quoted_nulls(assoc_array *h) {
  if (h) h->walk([](auto *e) { remove_quoted_nulls(e->data); return 0; });
}
