#pragma once
// The platform half of OutputFile, one implementation per platform (OutputFilePosix.cpp,
// OutputFileWindows.cpp), and what the two halves share. Internal to the writers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "writers/WriteOutcome.h"

namespace outputfile {

class Target {
  public:
    // Closes what is open and removes the temporary file unless commit() succeeded.
    virtual ~Target() = default;
    // Opens the temporary file, or the target itself where it is written in place.
    virtual WriteOutcome open() = 0;
    // Writes all of the bytes, or reports why not.
    virtual WriteOutcome write(const char* data, std::size_t size) = 0;
    // Ends the write: when ok is true, makes the new contents the target's; otherwise (or when
    // that fails) leaves the target as it was. Reports the first failure.
    virtual WriteOutcome commit(bool ok) = 0;
};

// The platform's Target for the path as given; nullptr when memory runs out.
std::unique_ptr<Target> makeTarget(std::string path);

WriteOutcome ioFailure(std::string reason);
// The system's words for an errno value.
WriteOutcome errnoFailure(int code);

// Ten characters unlikely to repeat between processes or within one; a collision only costs a
// retry.
std::string uniqueSuffix(std::uint64_t seed);

}  // namespace outputfile
