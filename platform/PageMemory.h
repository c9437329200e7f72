#pragma once
// Memory for large arrays and tables, straight from the system: a large block is mapped on its
// own, paged in only where it is first written, and sits on 2 MB pages where the system has them,
// so that filling it takes few page faults and reading it few address-translation misses.
#include <cstddef>

namespace pagememory {

// Memory of at least one byte, zero-filled unless zeroed is false (a mapped block is zero
// anyway), or nullptr when it cannot be had. Blocks of 2 MB or more are mapped on their own
// where the system can; smaller ones come from the heap.
void* allocate(std::size_t bytes, bool zeroed = true);

// Gives back what allocate(bytes) gave, with the same bytes.
void release(void* data, std::size_t bytes) noexcept;

// Pages in the whole pages inside [data, data + bytes) as a first write would, without touching
// their contents, so that the writes that follow (on any thread) take no page faults. Works in
// steps of 2 MB, so that other threads' calls that map memory need not wait long. False where
// the system cannot; the writes then page in as they go.
bool populate(void* data, std::size_t bytes);

}  // namespace pagememory
