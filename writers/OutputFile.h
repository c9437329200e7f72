#pragma once
// Writing one output file so that a failure never loses data: bytes go to a temporary file in
// the target's folder, which nobody the target shuts out can open and which replaces the target
// only once everything was written and flushed (on Linux it has no name until then).
// A target that exists and is not a regular file (a device, a pipe) is written in place, and a
// name for one of the process's descriptors (/dev/stdout, /dev/fd/N) writes through it; a folder
// is refused. A symbolic link is followed and the file it leads to replaced, except a link in a
// sticky folder that everyone may write which belongs neither to the writer nor to the folder's
// owner. Paths are UTF-8; on Windows only a drive letter's colon is accepted.
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "writers/WriteOutcome.h"

namespace outputfile {
class Target;
}

class OutputFile {
  public:
    explicit OutputFile(std::string target);
    ~OutputFile();  // removes the temporary file unless commit() succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the temporary file (or the target itself for a non-regular target).
    WriteOutcome open();
    // Appends bytes. After the first failure further writes do nothing; commit() reports it.
    void write(const void* data, std::size_t size);
    // Flushes, closes and moves the temporary file over the target, with the target's owner
    // (where the writer may give it) and mode. Reports the first failure of open, write, close or
    // rename; on failure the target is left as it was.
    WriteOutcome commit();

  private:
    std::unique_ptr<outputfile::Target> target_;  // null when memory ran out
    WriteOutcome failure_;                        // the first one
    bool opened_ = false;
    bool committed_ = false;
};

// Writes what fill puts into the stream to target through an OutputFile, in blocks: the whole
// file or, on any failure, the target as it was.
WriteOutcome writeStreamed(const std::string& target,
                           const std::function<void(std::ostream&)>& fill);

// Why a write failed, in the words a message about the file uses after its name.
std::string whyNotWritten(const WriteOutcome& outcome);
