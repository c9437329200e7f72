#pragma once
// What a writer reports: success, or why the file could not be written, and which text fields
// it had to repair on the way.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A text field holding what the document cannot carry (bytes that are not UTF-8, control
// characters): those characters were written as U+FFFD.
struct RepairedField {
    enum class Kind { Name, Path, Texture };
    Kind kind = Kind::Name;
    std::uint32_t index = 0;  // for Texture: its place in the texture list, from 0
    bool operator==(const RepairedField& other) const {
        return kind == other.kind && index == other.index;
    }
};

struct WriteOutcome {
    enum class Kind { Ok, Io, OutOfMemory };
    WriteOutcome() = default;
    WriteOutcome(Kind k, std::string why) : kind(k), reason(std::move(why)) {}

    Kind kind = Kind::Ok;
    std::string reason;  // for Io: the system's words, e.g. "No such file or directory"
    std::vector<RepairedField> repaired;  // in the order the fields stand in the document
    bool ok() const { return kind == Kind::Ok; }
};
