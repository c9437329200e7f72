/*
 * Carries bytes to an output target and keeps the first failure, so that a caller can issue many
 * writes and look at the result once, from the commit. An output is opened, written and committed
 * in that order, with the opened, committed and failure state deciding what each call may still
 * do. Streamed output takes the same path: a stream buffer gathers characters into blocks and
 * hands them to the file's write. Outcomes can then be turned into text for the user.
 */
#include "writers/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <streambuf>
#include <utility>
#include <vector>

#include "platform/MessageText.h"
#include "writers/OutputTarget.h"

namespace outputfile {

WriteOutcome ioFailure(std::string reason) {
    return WriteOutcome{WriteOutcome::Kind::Io, std::move(reason)};
}

WriteOutcome errnoFailure(int code) {
    return ioFailure(std::strerror(code));
}

// The counter advances on each call, so repeated calls with one seed still mix different values.
// Ten base-36 digits need about 2^52 values, which the 64-bit state covers.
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

// A null target is not reported here; open() and commit() turn it into an out-of-memory outcome.
OutputFile::OutputFile(std::string target) : target_(outputfile::makeTarget(std::move(target))) {}

OutputFile::~OutputFile() = default;

WriteOutcome OutputFile::open() {
    if (target_ == nullptr) {
        return outOfMemory();
    }
    // A repeated call does not reopen: it gives success while the file is open, or the earlier
    // failure again.
    if (opened_ || !failure_.ok()) {
        return failure_;
    }
    failure_ = target_->open();
    opened_ = failure_.ok();
    return failure_;
}

void OutputFile::write(const void* data, std::size_t size) {
    // After one failed write the later ones are dropped, so failure_ keeps the first reason.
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
        // Reached when open() was not called (EBADF), or when it or an earlier commit failed,
        // whose reason is repeated.
        return failure_.ok() ? outputfile::errnoFailure(EBADF) : failure_;
    }
    opened_ = false;
    // The target is told whether the writes succeeded; after a failed write, that failure is
    // returned instead of the target's own outcome.
    WriteOutcome outcome = target_->commit(failure_.ok());
    if (!failure_.ok()) {
        return failure_;
    }
    committed_ = outcome.ok();
    failure_ = outcome;
    return outcome;
}

namespace {

// Hands the stream's bytes to the file a block at a time.
class FileBuffer : public std::streambuf {
  public:
    explicit FileBuffer(OutputFile& file) : file_(file), block_(64 * 1024) {
        setp(block_.data(), block_.data() + block_.size());
    }
    void flushBlock() {
        file_.write(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(block_.data(), block_.data() + block_.size());
    }

  protected:
    int_type overflow(int_type c) override {
        flushBlock();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        // Success is reported even if the write failed, since the file holds the failure for
        // commit().
        return traits_type::not_eof(c);
    }
    int sync() override {
        flushBlock();
        return 0;
    }

  private:
    OutputFile& file_;
    std::vector<char> block_;
};

}  // namespace

WriteOutcome writeStreamed(const std::string& target,
                           const std::function<void(std::ostream&)>& fill) {
    OutputFile file(target);
    WriteOutcome opened = file.open();
    if (!opened.ok()) {
        return opened;
    }
    FileBuffer buffer(file);
    std::ostream out(&buffer);
    fill(out);
    // Sends the partly filled last block, which nothing else would: of 100000 single characters,
    // overflow() passes on 65536 and this call the other 34464.
    buffer.flushBlock();
    return file.commit();
}

std::string whyNotWritten(const WriteOutcome& outcome) {
    switch (outcome.kind) {
        case WriteOutcome::Kind::FolderNotWritable:
            return "the folder " + messagetext::quoted(outcome.path) + " cannot be written (" +
                   outcome.reason + ")";
        case WriteOutcome::Kind::LinkNotFollowed:
            return "the symbolic link " + messagetext::quoted(outcome.path) +
                   " is not followed: it is in a sticky folder that everyone may write, and "
                   "belongs neither to this user nor to the folder's owner";
        case WriteOutcome::Kind::ColonInName:
            return "a colon is allowed only after a drive letter (C:)";
        case WriteOutcome::Kind::NoConsole:
            return "the console is not available";
        case WriteOutcome::Kind::NameNotUtf8:
            return "the file name is not valid UTF-8";
        default:
            return outcome.reason;
    }
}
