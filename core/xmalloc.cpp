// The allocator: the system allocator, ending the shell when memory runs out.
#include "core/xmalloc.h"

#include <cstdlib>
#include <new>

#include <malloc.h>

#include "core/error.h"

void *xmalloc(std::size_t size) {
  void *p = std::malloc(size);
  if (p == nullptr && size != 0) fatal_error("%s: cannot allocate %lu bytes", "xmalloc", static_cast<unsigned long>(size));
  return p;
}

void *xrealloc(void *pointer, std::size_t size) {
  void *p = pointer ? std::realloc(pointer, size) : std::malloc(size);
  if (p == nullptr && size != 0) fatal_error("%s: cannot allocate %lu bytes", "xrealloc", static_cast<unsigned long>(size));
  return p;
}

void xfree(void *pointer) {
  if (pointer) std::free(pointer);
}

// operator new calls this when it cannot allocate.  The size asked for is not
// passed to a new-handler, so the message names 0 bytes; the exit status is
// the allocator's.
static void vesk_new_handler() {
  std::set_new_handler(nullptr);
  fatal_error("%s: cannot allocate %lu bytes", "xmalloc", 0UL);
}

void install_new_handler() { std::set_new_handler(vesk_new_handler); }

// Blocks up to 4 MB come from the heap rather than from a mapping of their
// own, and up to 8 MB free at the top of the heap stay there: a vector of ten
// thousand file names, the buffers of a sort, the records a long list frees
// are used again instead of being mapped, touched page by page and unmapped
// each time.  The C library raises both thresholds by itself only after a
// large mapped block has been freed, and only to that block's size; fixing
// them from the start spares those first rounds.  Sanitizer builds keep
// their own allocator's settings.
void set_allocator_thresholds() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
}
