#pragma once
#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/PageMemory.h"

namespace pagememory {

// Pages in, on a thread of its own, the room reserved for arrays that are about to be read, so
// that the reader finds their pages there instead of taking a fault for each on the way. The
// contents are not touched; the thread ends before the filler does, so the arrays must outlive
// it (one that the reader grows beyond its room moves, and paging in where it was changes
// nothing). Where the system cannot page in ahead, the reader pages in as before.
class PageFiller {
  public:
    PageFiller() = default;
    PageFiller(const PageFiller&) = delete;
    PageFiller& operator=(const PageFiller&) = delete;
    ~PageFiller() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Reserves room for n elements in the empty vector v, to be paged in.
    template <typename T>
    void add(std::vector<T>& v, std::size_t n) {
        v.reserve(n);
        if (n != 0) {
            ranges_.emplace_back(reinterpret_cast<char*>(v.data()), n * sizeof(T));
            bytes_ += n * sizeof(T);
        }
    }
    void start() {
#ifdef __linux__
        // A thread costs more than paging in a few megabytes.
        constexpr std::size_t kWorthIt = std::size_t{8} << 20;
        if (bytes_ < kWorthIt) {
            return;
        }
        try {
            thread_ = std::thread([ranges = std::move(ranges_)] {
                for (const auto& [data, size] : ranges) {
                    if (!pagememory::populate(data, size)) {
                        return;  // not on this system: the reader pages in as it goes
                    }
                }
            });
        } catch (const std::system_error&) {
            // No thread: the reader pages in as it goes.
        }
#endif
    }

  private:
    std::vector<std::pair<char*, std::size_t>> ranges_;
    std::size_t bytes_ = 0;
    std::thread thread_;
};

}  // namespace pagememory
