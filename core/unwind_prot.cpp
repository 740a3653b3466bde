// The unwind-protect stack.
//
// Entries live in a vector, newest at the back.  An entry with no clean-up is
// a frame marker carrying its tag.  Each entry is taken off the stack before
// its clean-up runs, so a clean-up may push entries of its own or jump without
// leaving itself behind to run twice.
#include "core/unwind_prot.h"

#include <utility>
#include <vector>

#include "core/error.h"

namespace {

struct unwind_protect_entry {
  std::function<void()> cleanup;  // empty for a frame marker
  const char *tag = nullptr;      // the marker's tag
};

std::vector<unwind_protect_entry> &uwstack() {
  static std::vector<unwind_protect_entry> stack;
  return stack;
}

// Pops the newest entry and hands it back.
unwind_protect_entry pop_entry() {
  auto &s = uwstack();
  unwind_protect_entry e = std::move(s.back());
  s.pop_back();
  return e;
}

bool is_marker(const unwind_protect_entry &e, const char *tag) {
  return !e.cleanup && e.tag && tag && std::strcmp(e.tag, tag) == 0;
}

}  // namespace

void uwp_init() { uwstack().reserve(128); }

void add_unwind_protect(std::function<void()> cleanup) {
  // An empty function would read as a marker; keep it a no-op entry instead.
  if (!cleanup) cleanup = [] {};
  uwstack().push_back({std::move(cleanup), nullptr});
}

void begin_unwind_frame(const char *tag) { uwstack().push_back({nullptr, tag}); }

void run_unwind_frame(const char *tag) {
  auto &s = uwstack();
  if (s.empty()) return;
  while (!s.empty()) {
    unwind_protect_entry e = pop_entry();
    if (e.cleanup)
      e.cleanup();
    else if (is_marker(e, tag))
      return;
  }
  internal_warning("unwind_frame_run: %s: frame not found", tag ? tag : "");
}

void discard_unwind_frame(const char *tag) {
  auto &s = uwstack();
  if (s.empty()) return;
  while (!s.empty()) {
    unwind_protect_entry e = pop_entry();
    if (is_marker(e, tag)) return;
  }
  internal_warning("unwind_frame_discard: %s: frame not found", tag ? tag : "");
}

void run_unwind_protects() {
  auto &s = uwstack();
  while (!s.empty()) {
    unwind_protect_entry e = pop_entry();
    if (e.cleanup) e.cleanup();
  }
}

void remove_unwind_protect() {
  auto &s = uwstack();
  if (!s.empty()) s.pop_back();
}

void clear_unwind_protect_list(int /*free_entries*/) {
  // Entries own nothing but their closures, so forgetting and freeing are
  // the same here.
  uwstack().clear();
}

int have_unwind_protects() { return uwstack().empty() ? 0 : 1; }

int unwind_protect_tag_on_stack(const char *tag) {
  for (const auto &e : uwstack())
    if (is_marker(e, tag)) return 1;
  return 0;
}
