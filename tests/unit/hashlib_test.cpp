// The string-keyed hash table: FNV-1 hashing, insertion, search, removal,
// growth and walking.
#include "core/hashlib.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(HashString, Fnv1Values) {
  // 32-bit FNV-1: offset basis 0x811c9dc5, multiply by 0x01000193, then xor.
  EXPECT_EQ(hash_string(""), 0x811c9dc5u);
  // Traced: the basis times the prime, kept to 32 bits, is 0x050c5d1f; xor with 'a' (0x61) gives
  // 0x050c5d7e.
  EXPECT_EQ(hash_string("a"), 0x050c5d7eu);
  EXPECT_EQ(hash_string("foo"), 0x408f5e13u);
  EXPECT_EQ(hash_string("PATH"), 0x9c36c388u);
}

TEST(HashTable, CreateDefaultsTo128Buckets) {
  // A size of 0 asks for the default, while 64 below is taken as given. A null table counts as
  // empty.
  auto t = hash_create<int>(0);
  EXPECT_EQ(t->nbuckets, 128);
  EXPECT_EQ(hash_size(t.get()), 0);
  EXPECT_EQ(hash_size<int>(nullptr), 0);
  auto u = hash_create<int>(64);
  EXPECT_EQ(u->nbuckets, 64);
}

TEST(HashTable, SearchOnEmptyTableWithoutCreate) {
  hash_table<int> t;
  EXPECT_EQ(t.search("x"), nullptr);
  // With no table to insert into, HASH_CREATE still yields null.
  EXPECT_EQ(hash_search<int>("x", nullptr, HASH_CREATE), nullptr);
}

TEST(HashTable, InsertFindRemove) {
  hash_table<std::string> t;
  auto *e = t.insert("alpha");
  // The entry from insert starts with default data, and the caller fills it in through the
  // returned pointer.
  e->data = "one";
  t.insert("beta")->data = "two";
  EXPECT_EQ(t.size(), 2);
  ASSERT_NE(t.search("alpha"), nullptr);
  EXPECT_EQ(t.search("alpha")->data, "one");
  EXPECT_EQ(t.search("alpha")->khash, hash_string("alpha"));
  EXPECT_EQ(t.search("gamma"), nullptr);

  auto removed = t.remove("alpha");
  ASSERT_NE(removed, nullptr);
  // The removed entry stays readable after it has left the table, so its data can still be used.
  EXPECT_EQ(removed->data, "one");
  EXPECT_EQ(t.size(), 1);
  EXPECT_EQ(t.search("alpha"), nullptr);
  EXPECT_EQ(t.remove("alpha"), nullptr);
}

TEST(HashTable, InsertSameKeyTwiceCountsAHit) {
  hash_table<int> t;
  auto *a = t.insert("k");
  // The second insert finds the first entry, returns it and raises times_found from 0 to 1.
  auto *b = t.insert("k");
  EXPECT_EQ(a, b);
  EXPECT_EQ(t.size(), 1);
  EXPECT_EQ(a->times_found, 1);
  // HASH_NOSRCH adds a second entry without looking.
  t.insert("k", HASH_NOSRCH);
  EXPECT_EQ(t.size(), 2);
}

TEST(HashTable, SearchCreate) {
  hash_table<int> t;
  // A search that misses under HASH_CREATE inserts the key with value-initialised data, hence the
  // 0.
  auto *e = t.search("new", HASH_CREATE);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->data, 0);
  EXPECT_EQ(t.size(), 1);
}

TEST(HashTable, GrowsAtThe257thEntry) {
  hash_table<int> t;
  // With 128 buckets the table holds two entries per bucket, 256, before it grows. The next insert
  // multiplies the buckets by four, to 512.
  for (int i = 0; i < 256; i++) t.insert("key" + std::to_string(i))->data = i;
  EXPECT_EQ(t.nbuckets, 128);
  t.insert("key256")->data = 256;
  EXPECT_EQ(t.nbuckets, 512);
  EXPECT_EQ(t.size(), 257);
  for (int i = 0; i <= 256; i++) {
    auto *e = t.search("key" + std::to_string(i));
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->data, i);
    // The bucket is the low bits of the stored hash, which needs a bucket count that is a power of
    // two. Entries made before the growth must land by the new mask of 511.
    EXPECT_EQ(t.bucket_of(e->khash), static_cast<int>(e->khash & 511u));
  }
}

TEST(HashTable, WalkVisitsEveryEntryAndStopsOnNegative) {
  hash_table<int> t;
  for (int i = 0; i < 10; i++) t.insert(std::to_string(i))->data = i;
  std::set<int> seen;
  t.walk([&](hash_bucket_entry<int> *e) {
    seen.insert(e->data);
    return 0;
  });
  EXPECT_EQ(seen.size(), 10u);
  int calls = 0;
  // The third call returns -1, so the walk ends there with seven of the ten entries unvisited.
  t.walk([&](hash_bucket_entry<int> *) { return ++calls == 3 ? -1 : 0; });
  EXPECT_EQ(calls, 3);
}

TEST(HashTable, FlushKeepsBuckets) {
  hash_table<int> t;
  // Passing 256 entries has already grown the table to 512 buckets, the count that flush must
  // leave in place.
  for (int i = 0; i < 300; i++) t.insert(std::to_string(i));
  t.flush();
  EXPECT_EQ(t.size(), 0);
  EXPECT_EQ(t.nbuckets, 512);
  EXPECT_EQ(t.search("1"), nullptr);
}

TEST(HashTable, CopyIsIndependent) {
  hash_table<std::string> t;
  t.insert("a")->data = "1";
  t.insert("b")->data = "2";
  t.search("a");
  // The callback says how to copy one data value; hit counts and the bucket count carry over
  // without it.
  auto c = hash_copy(&t, [](const std::string &s) { return s; });
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->size(), 2);
  EXPECT_EQ(c->nbuckets, t.nbuckets);
  EXPECT_EQ(c->search("a")->times_found, 2);  // the copied hit plus this one
  c->search("b")->data = "changed";
  EXPECT_EQ(t.search("b")->data, "2");
}
