/*
 * Passes open, write and commit on to a platform target and keeps the first failure, which stops
 * later writes and decides what commit returns. Calls run open, writes, commit; with a null
 * target, open and commit report out of memory and writes do nothing.
 */
#include "writers/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "writers/OutputTarget.h"

namespace outputfile {

WriteOutcome ioFailure(std::string reason) {
    return WriteOutcome{WriteOutcome::Kind::Io, std::move(reason)};
}

WriteOutcome errnoFailure(int code) {
    return ioFailure(std::strerror(code));
}

// The counter moves on at each call, so a retry loop that passes the same seed gets a different
// suffix each time.
std::string uniqueSuffix(std::uint64_t seed) {
    static std::uint64_t counter = 0;
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * ++counter;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 10; ++i) {
        s += alphabet[z % 36];
        z /= 36;
    }
    return s;
}

}  // namespace outputfile

namespace {

WriteOutcome outOfMemory() {
    return WriteOutcome{WriteOutcome::Kind::OutOfMemory, std::strerror(ENOMEM)};
}

}  // namespace

OutputFile::OutputFile(std::string target) : target_(outputfile::makeTarget(std::move(target))) {}

OutputFile::~OutputFile() = default;

WriteOutcome OutputFile::open() {
    if (target_ == nullptr) {
        return outOfMemory();
    }
    if (opened_ || !failure_.ok()) {
        return failure_;
    }
    failure_ = target_->open();
    opened_ = failure_.ok();
    return failure_;
}

void OutputFile::write(const void* data, std::size_t size) {
    if (target_ == nullptr || !opened_ || !failure_.ok()) {
        return;
    }
    failure_ = target_->write(static_cast<const char*>(data), size);
}

WriteOutcome OutputFile::commit() {
    if (target_ == nullptr) {
        return outOfMemory();
    }
    if (committed_) {
        return WriteOutcome{};
    }
    if (!opened_) {
        // EBADF when open never ran; the stored failure after a failed open or a failed earlier
        // commit.
        return failure_.ok() ? outputfile::errnoFailure(EBADF) : failure_;
    }
    opened_ = false;
    // Runs even after a failed write, passing false, so the target closes its handle and removes
    // its temporary file.
    WriteOutcome outcome = target_->commit(failure_.ok());
    if (!failure_.ok()) {
        return failure_;
    }
    committed_ = outcome.ok();
    failure_ = outcome;
    return outcome;
}
