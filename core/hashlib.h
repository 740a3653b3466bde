// String-keyed hash tables: variables, functions, aliases, the command hash,
// completion specifications and associative arrays.
//
// 32-bit FNV-1 hash, a power-of-two bucket count (128 by default), growth by a
// factor of four when the entry count reaches twice the bucket count; new
// entries go at the head of their chain.  The table owns its entries, their
// keys and their data (a T, destroyed with the entry).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

constexpr int DEFAULT_HASH_BUCKETS = 128;

enum hash_flags : int { HASH_NOSRCH = 0x1, HASH_CREATE = 0x2 };

// FNV-1 of the bytes of s.
inline std::uint32_t hash_string(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h *= 16777619u;
    h ^= c;
  }
  return h;
}

// Text equality for keys and names.  They are mostly short: a byte loop is
// cheaper for them than a library call.
inline bool same_text(std::string_view a, std::string_view b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
  for (std::size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return false;
  return true;
}

template <typename T>
struct hash_bucket_entry {
  std::unique_ptr<hash_bucket_entry> next;
  std::string key;
  T data{};
  std::uint32_t khash = 0;
  int times_found = 0;  // hits
};

template <typename T>
struct hash_table {
  using entry = hash_bucket_entry<T>;
  std::vector<std::unique_ptr<entry>> bucket_array;
  int nbuckets = 0;
  int nentries = 0;
  // When positive, flush() keeps up to this many emptied entries for later
  // insertions (a table emptied and refilled again and again then allocates
  // nothing).  0: flush() frees every entry.
  int spare_limit = 0;

  explicit hash_table(int buckets = DEFAULT_HASH_BUCKETS)
      : bucket_array(buckets > 0 ? buckets : DEFAULT_HASH_BUCKETS),
        nbuckets(buckets > 0 ? buckets : DEFAULT_HASH_BUCKETS) {}
  ~hash_table() { flush(); }
  hash_table(const hash_table &) = delete;
  hash_table &operator=(const hash_table &) = delete;

  int bucket_of(std::uint32_t h) const { return static_cast<int>(h & (nbuckets - 1)); }

  // Finds key; counts a hit.  With HASH_CREATE a missing key gets a new entry
  // with default data.  Returns null when absent and not created.
  entry *search(std::string_view key, int flags = 0) {
    if (nentries == 0 && !(flags & HASH_CREATE)) return nullptr;
    std::uint32_t h = hash_string(key);
    if (entry *e = find_in_chain(key, h)) {
      e->times_found++;
      return e;
    }
    if (!(flags & HASH_CREATE)) return nullptr;
    return add(key, h);
  }

  // Finds key without counting a hit (nothing in the table is written).
  entry *find(std::string_view key) {
    return nentries == 0 ? nullptr : find_in_chain(key, hash_string(key));
  }

  // search() for a caller that already has key's hash_string(), such as a
  // lookup trying the same name in several tables.
  entry *search_hashed(std::string_view key, std::uint32_t h) {
    if (nentries == 0) return nullptr;
    if (entry *e = find_in_chain(key, h)) {
      e->times_found++;
      return e;
    }
    return nullptr;
  }

  // Without HASH_NOSRCH an existing entry is returned as it is.
  entry *insert(std::string_view key, int flags = 0) {
    std::uint32_t h = hash_string(key);
    if (!(flags & HASH_NOSRCH)) {
      if (entry *e = search(key)) return e;
    }
    return add(key, h);
  }

  // Unlinks the entry for key and hands it to the caller.
  std::unique_ptr<entry> remove(std::string_view key) {
    if (nentries == 0) return nullptr;
    std::uint32_t h = hash_string(key);
    std::unique_ptr<entry> *link = &bucket_array[bucket_of(h)];
    while (*link) {
      entry *e = link->get();
      if (e->khash == h && same_text(e->key, key)) {
        std::unique_ptr<entry> out = std::move(*link);
        *link = std::move(out->next);
        nentries--;
        return out;
      }
      link = &e->next;
    }
    return nullptr;
  }

  // Destroys every entry (the data of a kept one); the bucket count stays.
  void flush() {
    for (auto &head : bucket_array) {
      // Unlink iteratively so long chains do not recurse.
      while (head) {
        if (nspare < spare_limit) {
          std::unique_ptr<entry> e = std::move(head);
          head = std::move(e->next);
          e->data = T{};
          e->next = std::move(spare_entries);
          spare_entries = std::move(e);
          nspare++;
        } else {
          head = std::move(head->next);
        }
      }
    }
    nentries = 0;
  }

  // Calls f(entry*) for every entry, buckets in order, chains head to tail;
  // a negative result ends the walk.
  template <typename F>
  void walk(F &&f) {
    if (nentries == 0) return;
    for (auto &head : bucket_array) {
      for (entry *e = head.get(); e;) {
        entry *next = e->next.get();
        if (f(e) < 0) return;
        e = next;
      }
    }
  }

  int size() const { return nentries; }

 private:
  std::unique_ptr<entry> spare_entries;  // kept by flush(), linked by next
  int nspare = 0;

  entry *find_in_chain(std::string_view key, std::uint32_t h) {
    for (entry *e = bucket_array[bucket_of(h)].get(); e; e = e->next.get())
      if (e->khash == h && same_text(e->key, key)) return e;
    return nullptr;
  }

  entry *add(std::string_view key, std::uint32_t h) {
    if (nentries >= nbuckets * 2) grow();
    std::unique_ptr<entry> e;
    if (spare_entries) {
      e = std::move(spare_entries);
      spare_entries = std::move(e->next);
      nspare--;
      e->times_found = 0;
    } else {
      e = std::make_unique<entry>();
    }
    e->key.assign(key.data(), key.size());
    e->khash = h;
    auto &head = bucket_array[bucket_of(h)];
    e->next = std::move(head);
    head = std::move(e);
    nentries++;
    return head.get();
  }

  void grow() {
    long n = static_cast<long>(nbuckets) * 4;
    if (n <= 0 || n > (1L << 30) || n == nbuckets) return;
    std::vector<std::unique_ptr<entry>> fresh(n);
    int newcount = static_cast<int>(n);
    for (auto &head : bucket_array) {
      while (head) {
        std::unique_ptr<entry> e = std::move(head);
        head = std::move(e->next);
        auto &dst = fresh[e->khash & (newcount - 1)];
        e->next = std::move(dst);
        dst = std::move(e);
      }
    }
    bucket_array = std::move(fresh);
    nbuckets = newcount;
  }
};

// The Part's free-function names, for code that reads better with them.
template <typename T>
inline std::unique_ptr<hash_table<T>> hash_create(int buckets = 0) {
  return std::make_unique<hash_table<T>>(buckets);
}
template <typename T>
inline int hash_size(const hash_table<T> *t) { return t ? t->nentries : 0; }
template <typename T>
inline hash_bucket_entry<T> *hash_search(std::string_view key, hash_table<T> *t, int flags) {
  return t ? t->search(key, flags) : nullptr;
}
template <typename T>
inline hash_bucket_entry<T> *hash_insert(std::string_view key, hash_table<T> *t, int flags) {
  return t->insert(key, flags);
}
template <typename T>
inline std::unique_ptr<hash_bucket_entry<T>> hash_remove(std::string_view key, hash_table<T> *t) {
  return t ? t->remove(key) : nullptr;
}
template <typename T>
inline void hash_flush(hash_table<T> *t) { if (t) t->flush(); }

// Copies a table entry by entry in chain order, data copied with copy_data.
template <typename T, typename F>
std::unique_ptr<hash_table<T>> hash_copy(const hash_table<T> *t, F &&copy_data) {
  if (!t) return nullptr;
  auto out = std::make_unique<hash_table<T>>(t->nbuckets);
  for (int i = 0; i < t->nbuckets; i++) {
    std::unique_ptr<hash_bucket_entry<T>> *tail = &out->bucket_array[i];
    for (const hash_bucket_entry<T> *e = t->bucket_array[i].get(); e; e = e->next.get()) {
      auto c = std::make_unique<hash_bucket_entry<T>>();
      c->key = e->key;
      c->data = copy_data(e->data);
      c->khash = e->khash;
      c->times_found = e->times_found;
      *tail = std::move(c);
      tail = &(*tail)->next;
    }
  }
  out->nentries = t->nentries;
  return out;
}
