// The allocator used by code that manages raw blocks.  On failure each ends the
// shell with "NAME: xmalloc: cannot allocate N bytes" and status 2.  The same
// handler is installed as the C++ new-handler, so a failed new behaves alike.
#pragma once

#include <cstddef>

void *xmalloc(std::size_t size);
// A null pointer is allocated fresh.
void *xrealloc(void *pointer, std::size_t size);
// A null pointer is ignored.
void xfree(void *pointer);
// Installs the out-of-memory behaviour as std::set_new_handler.
void install_new_handler();
// Start-up: the heap's thresholds for mapping large blocks and for giving
// freed memory back to the system.
void set_allocator_thresholds();
