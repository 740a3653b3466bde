// Indexed and associative array values: ordering, the lookup cache,
// removal, shifts, copies and the printed forms.
#include <gtest/gtest.h>

#include <vector>

#include "core/dispose_cmd.h"
#include "expand/array.h"

namespace {

// Reads the indices straight from the element list, so a test compares the stored order itself and
// not the result of a lookup, and leaves lastref where it was.
std::vector<std::int64_t> indices(const indexed_array &a) {
  std::vector<std::int64_t> out;
  for (const auto &e : a.elements) out.push_back(e.ind);
  return out;
}

// lastref may equal end(), which must not be dereferenced. That case is reported as -100, a number
// that none of these tests uses as an index.
std::int64_t cached_index(const indexed_array &a) {
  return a.lastref == a.elements.end() ? -100 : a.lastref->ind;
}

// Inserts one pair at a time in the order given, so a test can pass unsorted keys. Tests that
// depend on the position of the cache make a lookup first and do not rely on where the inserts
// left it.
std::unique_ptr<indexed_array> make(std::initializer_list<std::pair<std::int64_t, const char *>> kv) {
  auto a = array_create();
  for (auto &[i, v] : kv) array_insert(a.get(), i, v);
  return a;
}

}  // namespace

TEST(IndexedArray, InsertKeepsIndexOrder) {
  auto a = make({{5, "five"}, {2, "two"}, {9, "nine"}});
  EXPECT_EQ(indices(*a), (std::vector<std::int64_t>{2, 5, 9}));
  EXPECT_EQ(a->max_index, 9);
  EXPECT_EQ(a->num_elements, 3);
  // Index 5 is occupied, so the value is replaced in place and the count stays at 3.
  array_insert(a.get(), 5, "FIVE");
  EXPECT_EQ(a->num_elements, 3);
  EXPECT_EQ(*array_reference(a.get(), 5), "FIVE");
  // 7 falls between 5 and 9, and 3 between 2 and 5, so both have to be linked into the middle of
  // the list.
  array_insert(a.get(), 7, "seven");
  array_insert(a.get(), 3, "three");
  EXPECT_EQ(indices(*a), (std::vector<std::int64_t>{2, 3, 5, 7, 9}));
}

TEST(IndexedArray, MissLeavesCacheAtStoppingNeighbour) {
  // The gaps of ten let a lookup miss between two neighbours while still inside the range 0 to 30.
  auto a = make({{0, "a"}, {10, "b"}, {20, "c"}, {30, "d"}});
  // Forward walk from the cache (at 30 after the inserts? reset it first).
  ASSERT_NE(array_reference(a.get(), 10), nullptr);
  EXPECT_EQ(cached_index(*a), 10);
  // 15 >= 10/2 and above 10: forward, stops on the higher neighbour.
  EXPECT_EQ(array_reference(a.get(), 15), nullptr);
  EXPECT_EQ(cached_index(*a), 20);
  // 12 >= 20/2 and below 20: backward, stops on the lower neighbour.
  EXPECT_EQ(array_reference(a.get(), 12), nullptr);
  EXPECT_EQ(cached_index(*a), 10);
  // Outside the range: the cache stays.
  EXPECT_EQ(array_reference(a.get(), 31), nullptr);
  EXPECT_EQ(cached_index(*a), 10);
  EXPECT_EQ(array_reference(a.get(), -1), nullptr);
  EXPECT_EQ(cached_index(*a), 10);
  // A hit moves the cache.
  EXPECT_EQ(*array_reference(a.get(), 30), "d");
  EXPECT_EQ(cached_index(*a), 30);
  // The cache sits on the last element here, so this lookup has to reach the opposite end of the
  // list.
  EXPECT_EQ(*array_reference(a.get(), 0), "a");
}

TEST(IndexedArray, RemoveAdjustsMaxIndexAndCache) {
  auto a = make({{1, "a"}, {4, "b"}, {8, "c"}});
  // The removed element comes back by value, so it can still be read after it has left the list.
  std::optional<array_element> e = array_remove(a.get(), 8);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->value, "c");
  EXPECT_EQ(a->max_index, 4);
  EXPECT_EQ(cached_index(*a), 4);  // the removed one was last: the preceding one
  // 3 lies inside the range but holds no element, so the result is an empty optional.
  EXPECT_FALSE(array_remove(a.get(), 3));
  e = array_remove(a.get(), 1);
  ASSERT_TRUE(e);
  EXPECT_EQ(cached_index(*a), 4);  // the following one
  array_remove(a.get(), 4);
  // An emptied array is marked by max_index -1 and by lastref at end(), since no element is left
  // to point to.
  EXPECT_EQ(a->max_index, -1);
  EXPECT_EQ(a->num_elements, 0);
  EXPECT_EQ(a->lastref, a->elements.end());
}

TEST(IndexedArray, ShiftRenumbers) {
  auto a = make({{0, "a"}, {5, "b"}, {10, "c"}});
  // Shifting by one drops the first element and lowers the remaining indices by 1: 5 becomes 4 and
  // 10 becomes 9. Without AS_DISPOSE the dropped element is handed back.
  array_element_list out = array_shift(a.get(), 1, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.front().value, "a");
  EXPECT_EQ(indices(*a), (std::vector<std::int64_t>{4, 9}));
  EXPECT_EQ(a->max_index, 9);
  // The count may exceed the two elements left. All of them go, and AS_DISPOSE makes the returned
  // list empty.
  out = array_shift(a.get(), 5, AS_DISPOSE);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(a->num_elements, 0);
  EXPECT_EQ(a->max_index, -1);
  EXPECT_TRUE(array_shift(a.get(), 1, 0).empty());
}

TEST(IndexedArray, RshiftWithValue) {
  auto a = make({{0, "x"}, {1, "y"}});
  // The result is the new element count. x moves from 0 to 1 and y from 1 to 2, which frees index
  // 0 for the new value.
  EXPECT_EQ(array_rshift(a.get(), 1, "new"), 3);
  EXPECT_EQ(indices(*a), (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(*array_reference(a.get(), 0), "new");
  EXPECT_EQ(*array_reference(a.get(), 2), "y");
  EXPECT_EQ(a->max_index, 2);

  auto e = array_create();
  EXPECT_EQ(array_rshift(e.get(), 1, std::nullopt), 0);
  // With nothing to move, the count of 3 has no effect on the position: the value still lands at
  // index 0.
  EXPECT_EQ(array_rshift(e.get(), 3, "only"), 1);
  EXPECT_EQ(e->max_index, 0);
}

// Dropping the first element agrees with shifting by one, and the dropped
// records pushed back in front by rshift carry the new values only.
TEST(IndexedArray, DropFirstAgreesWithShift) {
  // Even rounds push a short literal back in and odd rounds a string of more than 300 characters,
  // so values of both sizes pass through the same sequence of drop and rshift.
  for (int round = 0; round < 40; round++) {
    auto a = make({{1, "a"}, {3, "b"}, {6, "c"}});
    auto b = make({{1, "a"}, {3, "b"}, {6, "c"}});
    // Both caches start on index 3, an element that survives the drop but is renumbered to 2, so
    // the cached position has to stay usable.
    array_reference(a.get(), 3);
    array_reference(b.get(), 3);
    array_drop_first(a.get());
    array_shift(b.get(), 1, AS_DISPOSE);
    EXPECT_EQ(indices(*a), indices(*b));
    EXPECT_EQ(a->max_index, b->max_index);
    EXPECT_EQ(a->num_elements, b->num_elements);
    EXPECT_EQ(*array_reference(a.get(), 2), "b");
    std::string long_value(300 + round, 'x');
    // The drop left indices 2 and 5. The shift raises them to 3 and 6 and puts the new value at 0,
    // hence a count of 3.
    EXPECT_EQ(array_rshift(a.get(), 1, round % 2 ? std::string_view(long_value) : "front"), 3);
    EXPECT_EQ(indices(*a), (std::vector<std::int64_t>{0, 3, 6}));
    EXPECT_EQ(*array_reference(a.get(), 0), round % 2 ? long_value : "front");
    EXPECT_EQ(a->max_index, 6);
  }
  auto one = make({{4, "only"}});
  array_drop_first(one.get());
  EXPECT_EQ(one->num_elements, 0);
  EXPECT_EQ(one->max_index, -1);
  // Dropping from an empty array, and from a null one, is accepted and does nothing.
  array_drop_first(one.get());
  array_drop_first(nullptr);
  EXPECT_EQ(array_rshift(one.get(), 1, "again"), 1);
  EXPECT_EQ(*array_reference(one.get(), 0), "again");
  EXPECT_EQ(one->max_index, 0);
}

TEST(IndexedArray, CopySliceAndUnshift) {
  auto a = make({{1, "a"}, {3, "b"}, {6, "c"}});
  array_reference(a.get(), 3);
  auto c = array_copy(a.get());
  EXPECT_EQ(indices(*c), indices(*a));
  EXPECT_EQ(c->max_index, 6);
  // The copy's lastref has to refer to the copy's own list, at the same index as in the source.
  EXPECT_EQ(cached_index(*c), 3);
  // The upper bound is exclusive: index 6 exists in the source but is left out of the slice.
  auto s = array_slice(a.get(), 2, 6);
  EXPECT_EQ(indices(*s), (std::vector<std::int64_t>{3}));
  // The element keeps its old index, 1, while the ones behind it move down by one, from 3 and 6 to
  // 2 and 5. The copy is used so that the source keeps its contents.
  std::optional<array_element> first = array_unshift_element(c.get());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ind, 1);
  EXPECT_EQ(indices(*c), (std::vector<std::int64_t>{2, 5}));
  EXPECT_EQ(array_copy(nullptr), nullptr);
}

TEST(IndexedArray, TextForms) {
  auto a = make({{0, "a"}, {5, "b c"}});
  EXPECT_EQ(array_to_assign(a.get(), false).value(), "([0]=\"a\" [5]=\"b c\")");
  EXPECT_EQ(array_to_assign(a.get(), true).value(), "'([0]=\"a\" [5]=\"b c\")'");
  EXPECT_EQ(array_to_kvpair(a.get(), false).value(), "0 \"a\" 5 \"b c\"");
  auto nl = make({{2, "x\ny"}});
  // A newline in the value switches the quoting from double quotes to the $'...' form, with the
  // newline written as a backslash and n.
  EXPECT_EQ(array_to_assign(nl.get(), false).value(), "([2]=$'x\\ny')");
  auto empty = array_create();
  // An empty array gives no text at all, not a pair of empty parentheses.
  EXPECT_FALSE(array_to_assign(empty.get(), false));
  EXPECT_EQ(array_to_string(a.get(), ":", false), "a:b c");
  EXPECT_EQ(array_to_argv(a.get()), (strvec{"a", "b c"}));
}

TEST(IndexedArray, WordLists) {
  auto a = make({{3, "p"}, {7, "q"}});
  word_list *l = array_keys_to_word_list(a.get());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->word->word, "3");
  EXPECT_EQ(l->next->word->word, "7");
  auto b = array_from_word_list(l);
  // The words become values numbered from 0, so the old keys 3 and 7 are now the contents of
  // elements 0 and 1.
  EXPECT_EQ(indices(*b), (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(*array_reference(b.get(), 1), "7");
  dispose_words(l);
  EXPECT_EQ(array_to_word_list(array_create().get()), nullptr);
}

TEST(AssocArray, InsertReplaceRemove) {
  auto h = assoc_create(4);
  EXPECT_EQ(assoc_insert(h.get(), "k", "v"), 0);
  EXPECT_EQ(*assoc_reference(h.get(), "k"), "v");
  std::optional<std::string> old = assoc_replace(h.get(), "k", "w");
  EXPECT_EQ(old.value(), "v");
  // An empty result means that the key was new. The pair is stored all the same, which brings the
  // size to 2.
  EXPECT_FALSE(assoc_replace(h.get(), "n", "1"));
  EXPECT_EQ(h->size(), 2);
  assoc_remove(h.get(), "k");
  EXPECT_EQ(assoc_reference(h.get(), "k"), nullptr);
  EXPECT_EQ(assoc_insert(nullptr, "a", "b"), -1);
  auto c = assoc_copy(h.get());
  EXPECT_EQ(*assoc_reference(c.get(), "n"), "1");
}

TEST(AssocArray, TextForms) {
  auto h = assoc_create(4);
  assoc_insert(h.get(), "*", "star");
  // Each pair is followed by a blank, so one stands before the closing parenthesis, unlike in the
  // indexed form. One key per table keeps the expected text independent of the hash order.
  EXPECT_EQ(assoc_to_assign(h.get(), false).value(), "([\"*\"]=\"star\" )");
  auto g = assoc_create(4);
  assoc_insert(g.get(), "a b", "x");
  EXPECT_EQ(assoc_to_assign(g.get(), false).value(), "([\"a b\"]=\"x\" )");
  EXPECT_EQ(assoc_to_kvpair(g.get(), false).value(), "\"a b\" \"x\" ");
  EXPECT_FALSE(assoc_to_assign(assoc_create(4).get(), false));
}

TEST(IndexedArray, Subrange) {
  auto a = make({{0, "a"}, {3, "b"}, {7, "c"}});
  // The start is an index but the count is a number of elements. From 1, the first element at or
  // above is 3, and gaps do not use up the count.
  EXPECT_EQ(array_subrange(a.get(), 1, 10, false, 0, 0).value(), "b c");
  EXPECT_EQ(array_subrange(a.get(), 0, 2, false, 0, 0).value(), "a b");
  EXPECT_FALSE(array_subrange(a.get(), 8, 1, false, 0, 0));
  auto h = assoc_create(4);
  assoc_insert(h.get(), "k", "v");
  // Starts 0 and 1 both select the first pair, and 2 is already past the only one.
  EXPECT_EQ(assoc_subrange(h.get(), 0, 1, false, 0, 0), assoc_subrange(h.get(), 1, 1, false, 0, 0));
  EXPECT_FALSE(assoc_subrange(h.get(), 2, 1, false, 0, 0));
}
