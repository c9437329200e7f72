#pragma once
// Other applications' files are read in a child process, so that a fault of the importer library
// (a crash, an abort, a hang, running out of memory) ends in an error for that one file and never
// in a fault of the reader. The child converts the importer's scene into an ImportedScene and
// hands it over through a pipe in a compact binary form, which the parent checks like any outside
// input before building the scene. POSIX only; elsewhere the import runs in the process.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "readers/ImportedScene.h"

namespace readers {

struct ChildLimits {
    std::uint64_t memoryBytes = 0;  // address space the child may add; 0: no limit
    double seconds = 0;             // wall-clock time; 0: no limit
    std::uint64_t outputBytes = 0;  // most the parent takes from the child; 0: no limit
};

// The bytes a child sends, as they come.
class ChildInput {
  public:
    virtual ~ChildInput() = default;
    // Fills the n bytes at to; false when the bytes end first (or the run had to stop).
    virtual bool read(void* to, std::size_t n) = 0;
    // True when no byte follows.
    virtual bool atEnd() = 0;
};

struct ChildRun {
    enum class End {
        Exited,      // status is the exit status
        Signalled,   // status is the signal
        TimedOut,    // killed after the time limit
        TooMuch,     // killed after sending more than outputBytes
        NotStarted,  // no pipe or no process; what says why
    };
    End end = End::NotStarted;
    int status = 0;
    std::string what;
};

// Runs work in a forked child under the limits (and without core dumps), with a descriptor to
// write to; its standard output goes to standard error. The parent hands what the child writes
// to consume while the child writes, so the pipe never fills up; what consume leaves is read and
// dropped until the child closes its end. A child past the time limit or the output limit is
// killed. The child is reaped in every case. work's return, or an exception out of it (exit
// status 125), ends the child at once, without exit handlers or destructors; its end of the pipe
// is closed first, so consume sees the end of the bytes without waiting for the system to free
// the child's memory.
ChildRun runInChild(const std::function<void(int fd)>& work, const ChildLimits& limits,
                    const std::function<void(ChildInput&)>& consume);

// The binary form of an import's result, as the child writes it: a scene or an error.
std::string encodeImport(const ImportResult& result);
// Reads it back from input, at most limit bytes of it (0: any size). Every count is checked
// against the form's announced size; a short or garbled form gives an error in problem (and no
// scene), and so does a byte after its end. file is the name the result's errors give.
ImportResult decodeImport(ChildInput& input, std::uint64_t limit, const std::string& file,
                          std::string& problem);
// The same over bytes in memory.
ImportResult decodeImport(std::string_view bytes, const std::string& file, std::string& problem);

// Imports path in a child process under the limits (memoryBytes and seconds; outputBytes is
// derived) and builds the scene in this process. Every way the child can fail is an error naming
// the file: "the importer failed (signal 11: Segmentation fault)", "... ran out of memory", "...
// did not finish within N s", a garbled answer.
// filesRead, when given, is told every file the importer opened, once the scene is built.
host::SceneResult importInChild(const std::string& path, const ChildLimits& limits,
                                bool triangulate = false, const FilesRead& filesRead = {});

}  // namespace readers
