#pragma once
// What a writer reports: success, or why the file could not be written.
#include <string>

struct WriteOutcome {
    enum class Kind { Ok, Io, OutOfMemory };
    Kind kind = Kind::Ok;
    std::string reason;  // for Io: the system's words, e.g. "No such file or directory"
    bool ok() const { return kind == Kind::Ok; }
};
