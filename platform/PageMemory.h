#pragma once
// Memory for large arrays and tables, straight from the system: a large block is mapped on its
// own, paged in only where it is first written, and sits on 2 MB pages where the system has them,
// so that filling it takes few page faults and reading it few address-translation misses.
#include <cstddef>

namespace pagememory {

// Zero-filled memory of at least one byte, or nullptr when it cannot be had. Blocks of 2 MB or
// more are mapped on their own where the system can; smaller ones come from the heap.
void* allocate(std::size_t bytes);

// Gives back what allocate(bytes) gave, with the same bytes.
void release(void* data, std::size_t bytes) noexcept;

}  // namespace pagememory
