#pragma once
// Work in a child process, so that its faults (a crash, an abort, a hang, running out of memory)
// end in a status for the parent to report and never in a fault of the parent: the fork, the
// limits the child runs under, the pipe its answer comes through, reaping it, and the words for
// how it ended. POSIX only; elsewhere runInChild says that it cannot start.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace childprocess {

struct ChildLimits {
    std::uint64_t memoryBytes = 0;  // address space the child may add; 0: no limit
    double seconds = 0;             // wall-clock time of the whole run; 0: no limit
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
        Exited,         // status is the exit status
        Signalled,      // status is the signal
        TimedOut,       // killed after the time limit
        TooMuch,        // killed after sending more than outputBytes
        NoMemoryLimit,  // the child could not set its memory limit, and did nothing
        NotStarted,     // no pipe or no process; what says why
    };
    End end = End::NotStarted;
    int status = 0;
    std::string what;
};

// The exit status of a child whose work threw, or that could not write its answer.
constexpr int kWorkFailed = 125;

// The memory limit a child really gets. A process may raise its soft limit of address space up
// to its hard one but never past it, so under an inherited `ulimit -v` the child may get less
// than it was asked to; without a limit of its own it keeps the soft one it inherits.
struct MemoryLimit {
    std::uint64_t room = 0;       // what the child may add to its address space; 0: no limit
    std::uint64_t inherited = 0;  // the inherited limit of address space, when it is what holds
};
MemoryLimit memoryInForce(std::uint64_t asked);

// Runs work in a forked child under the limits (and without core dumps), with a descriptor to
// write to; its standard output goes to standard error. The parent hands what the child writes
// to consume while the child writes, so the pipe never fills up; what consume leaves is read and
// dropped until the child closes its end. A child past the time limit (which covers the wait
// for its end too) or the output limit is killed. The child is reaped in every case. work's
// return, or an exception out of it (exit status kWorkFailed), ends the child at once, without
// exit handlers or destructors; its end of the pipe is closed first, so consume sees the end of
// the bytes without waiting for the system to free the child's memory.
ChildRun runInChild(const std::function<void(int fd)>& work, const ChildLimits& limits,
                    const std::function<void(ChildInput&)>& consume);

// Inside work: writes all the bytes to fd, or ends the child with kWorkFailed (a parent that
// stopped reading wants no more).
void writeAll(int fd, const void* data, std::size_t size);
// Inside work: closes fd, so that the parent knows at once that nothing follows, and ends the
// child with status, leaving what it holds to the system.
[[noreturn]] void endChild(int fd, int status);

// How a child that ended by itself ended, as messages say it: "signal 11: Segmentation fault",
// "exit status 3".
std::string endText(const ChildRun& run);
// A time limit as messages give it: "300", "0.5".
std::string secondsText(double seconds);

}  // namespace childprocess
