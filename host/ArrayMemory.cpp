// The memory behind the host's value arrays.
#include <cstdint>
#include <new>

#include "host/MGeometry.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace host_detail {
namespace {

#ifdef __linux__
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this an array takes its memory from the heap, where small arrays come and go cheaply.
constexpr std::size_t kLargeArray = 2 * kHugePage;

std::size_t mappedBytes(std::size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}
#endif

}  // namespace

void* allocateArray(std::size_t bytes) {
#ifdef __linux__
    if (bytes >= kLargeArray) {
        if (bytes > static_cast<std::size_t>(-1) - 2 * kHugePage) {
            throw std::bad_alloc();
        }
        const std::size_t size = mappedBytes(bytes);
        // A page of slack, so that the array can start on a huge-page boundary.
        void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            throw std::bad_alloc();
        }
        char* const start = static_cast<char*>(mapped);
        const std::size_t head =
            (kHugePage - reinterpret_cast<std::uintptr_t>(start) % kHugePage) % kHugePage;
        if (head > 0) {
            munmap(start, head);
        }
        munmap(start + head + size, kHugePage - head);
        madvise(start + head, size, MADV_HUGEPAGE);
        return start + head;
    }
#endif
    return ::operator new(bytes);
}

void freeArray(void* data, std::size_t bytes) noexcept {
#ifdef __linux__
    if (bytes >= kLargeArray) {
        munmap(data, mappedBytes(bytes));
        return;
    }
#endif
    ::operator delete(data);
}

}  // namespace host_detail
