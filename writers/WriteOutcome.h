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
    enum class Kind {
        Ok,
        Io,
        OutOfMemory,
        FolderNotWritable,  // path: the folder; reason: the system's words
        LinkNotFollowed,    // path: a symbolic link in a shared sticky folder owned by another
        ColonInName,        // a colon that does not follow a drive letter (Windows)
        NoConsole,          // CON named without a console to write to (Windows)
        NameNotUtf8,        // the file name is not valid UTF-8 (Windows)
    };
    WriteOutcome() = default;
    WriteOutcome(Kind k, std::string why, std::string about = std::string())
        : kind(k), reason(std::move(why)), path(std::move(about)) {}

    Kind kind = Kind::Ok;
    std::string reason;  // for Io: the system's words, e.g. "No such file or directory"
    std::string path;    // what the failure is about where that is not the target itself
    std::vector<RepairedField> repaired;  // in the order the fields stand in the document
    bool ok() const { return kind == Kind::Ok; }
};
