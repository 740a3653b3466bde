// The unwind-protect stack: clean-ups that must run even when a command is
// abandoned by jump_to_top_level.  Newest first.  A frame is a marker plus
// everything pushed after it; code that may be abandoned pushes a marker,
// registers its clean-ups and on the normal path runs or discards the frame.
// Catchers run the stack after catching a jump.
//
// Prefer an RAII guard where the clean-up belongs to one C++ scope; the stack
// is for clean-ups that must be run by a catcher further out (the Part's
// run_unwind_frame users) or by throw_to_top_level.
#pragma once

#include <cstring>
#include <functional>
#include <memory>

void uwp_init();
// Pushes a clean-up.
void add_unwind_protect(std::function<void()> cleanup);
// Pushes a frame marker; tag must outlive the frame.
void begin_unwind_frame(const char *tag);
// Pops and runs entries down to and including the marker tag (not run).
void run_unwind_frame(const char *tag);
// Pops entries down to and including the marker tag, running nothing.
void discard_unwind_frame(const char *tag);
// Pops and runs every entry.
void run_unwind_protects();
// Pops the newest entry without running it.
void remove_unwind_protect();
// Forgets every entry without running it.
void clear_unwind_protect_list(int free_entries);
int have_unwind_protects();
int unwind_protect_tag_on_stack(const char *tag);

// Saves the current value of var; running the entry assigns it back.
template <typename T>
void unwind_protect_var(T &var) {
  T saved = var;
  T *where = &var;
  add_unwind_protect([where, saved]() { *where = saved; });
}
#define unwind_protect_int(x) unwind_protect_var(x)
#define unwind_protect_pointer(x) unwind_protect_var(x)
