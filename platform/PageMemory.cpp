/*
 * Serves large blocks from mmap and small ones from the heap. No record of a block is kept:
 * release takes the same branch as allocate, and works out the same mapped length, from the byte
 * count alone, so a different count could unmap the wrong range or pass a mapping to free.
 */
#include "platform/PageMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace pagememory {
namespace {

#ifdef __linux__
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Whole pages, so that the slack after the block can be given back and the block itself later.
std::size_t mapped(std::size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}
#endif

}  // namespace

void* allocate(std::size_t bytes, bool zeroed) {
    bytes = bytes > 0 ? bytes : 1;
#ifdef __linux__
    if (bytes >= kHugePage) {
        // Leaves space for the rounding in mapped and for the page of slack, so neither sum wraps
        // round.
        if (bytes > static_cast<std::size_t>(-1) - 2 * kHugePage) {
            return nullptr;
        }
        const std::size_t size = mapped(bytes);
        // A huge page of slack, so that the block can start on a huge-page boundary.
        void* const block = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            return nullptr;
        }
        char* const start = static_cast<char*>(block);
        // A start 0.5 MB past a boundary gives a head of 1.5 MB and leaves 0.5 MB to unmap behind
        // the block. The head can be 0, a length munmap refuses; the tail cannot.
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
    return zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
}

void release(void* data, std::size_t bytes) noexcept {
    if (data == nullptr) {
        return;
    }
#ifdef __linux__
    if (bytes >= kHugePage) {
        munmap(data, mapped(bytes));
        return;
    }
#else
    static_cast<void>(bytes);
#endif
    std::free(data);
}

bool populate(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Rounds inwards: with 4096-byte pages, 10000 bytes from address 5000 leave just 8192 to
    // 12288. A range without a whole page skips the loop and returns true.
    std::uintptr_t from = (start + page - 1) / page * page;
    const std::uintptr_t to = (start + bytes) / page * page;
    for (; from < to; from += kHugePage) {
        const std::size_t part = std::min<std::uintptr_t>(kHugePage, to - from);
        if (madvise(reinterpret_cast<void*>(from), part, MADV_POPULATE_WRITE) != 0) {
            return false;
        }
    }
    return true;
#else
    static_cast<void>(data);
    static_cast<void>(bytes);
    return false;
#endif
}

}  // namespace pagememory
