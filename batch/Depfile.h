#pragma once
// What a run read and wrote, told to a build system as a depfile in make's syntax, which make,
// Ninja and CMake's DEPFILE all read: every file written depends on every file read.
#include <optional>
#include <string>
#include <vector>

namespace batch {

struct Dependencies {
    std::vector<std::string> read;     // once each, in the order first met
    std::vector<std::string> written;  // once each, in the order first met
    void addRead(const std::string& file);
    void addWritten(const std::string& file);
};

// The file an export command wrote, from the arguments it ran with; nothing for other commands.
std::optional<std::string> exportedFile(const std::string& command,
                                        const std::vector<std::string>& arguments);

// The depfile: one rule with every file written as a target and every file read as a
// prerequisite, then an empty rule for each file read, so that a file no longer there (a buffer
// a scene stopped using) does not stop make. Nothing when a name holds a line break, which make
// cannot carry; problem then names it.
std::optional<std::string> depfileText(const Dependencies& files, std::string& problem);

// Writes text to path whole or not at all; the reason when it could not.
std::optional<std::string> writeDepfile(const std::string& path, const std::string& text);

}  // namespace batch
