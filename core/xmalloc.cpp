// The allocator: the system allocator, ending the shell when memory runs out.
#include "core/xmalloc.h"

#include <cstdlib>
#include <new>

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
