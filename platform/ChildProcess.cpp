#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSARY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define TESSARY_SANITIZED 1
#endif
#endif
#ifdef TESSARY_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace childprocess {

#ifndef _WIN32

namespace {

constexpr int kNoMemoryLimit = 124;  // the child could not set its memory limit

}  // namespace

void writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::_exit(kWorkFailed);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Closing the pipe before the end tells the parent at once that nothing follows; freeing what
// the child holds, which comes before the descriptors are closed when a process ends, no longer
// holds the parent up.
void endChild(int fd, int status) {
    ::close(fd);
    ::_exit(status);
}

namespace {

// The address space in use now: sanitizer builds reserve terabytes up front, so the limit is
// what the child may add to it.
std::uint64_t addressSpaceInUse() {
    std::uint64_t pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long long size = 0;
        if (std::fscanf(statm, "%llu", &size) == 1) {
            pages = size;
        }
        std::fclose(statm);
    }
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

MemoryLimit memoryInForce(std::uint64_t asked) {
    MemoryLimit limit;
    limit.room = asked;
    rlimit inherited{};
    if (::getrlimit(RLIMIT_AS, &inherited) != 0) {
        return limit;
    }
    const rlim_t cap = asked != 0 ? inherited.rlim_max : inherited.rlim_cur;
    if (cap == RLIM_INFINITY) {
        return limit;
    }
    const std::uint64_t inUse = addressSpaceInUse();
    const std::uint64_t room = cap > inUse ? cap - inUse : 1;
    if (asked == 0 || room < asked) {
        limit.room = room;
        limit.inherited = cap;
    }
    return limit;
}

namespace {

[[noreturn]] void childMain(int fd, pid_t parent, const std::function<void(int)>& work,
                            const ChildLimits& limits) {
#ifdef __linux__
    // A parent killed while waiting takes its child along.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (::getppid() != parent) {
        ::_exit(kWorkFailed);
    }
#ifdef TESSARY_SANITIZED
    // A fault the sanitizer finds in the child is the child's, told by how it ends; a death
    // callback the parent set (a fuzzer's, filing the input as its own crash) is not for it.
    __sanitizer_set_death_callback(nullptr);
#endif
    // Standard output may be the user's export target.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (limits.memoryBytes != 0) {
        rlim_t total = static_cast<rlim_t>(addressSpaceInUse() + limits.memoryBytes);
        rlimit memory{};
        if (::getrlimit(RLIMIT_AS, &memory) == 0 && memory.rlim_max != RLIM_INFINITY) {
            total = std::min(total, memory.rlim_max);
        }
        memory = rlimit{total, total};
        if (::setrlimit(RLIMIT_AS, &memory) != 0) {
            ::_exit(kNoMemoryLimit);
        }
    }
    try {
        work(fd);
    } catch (...) {
        endChild(fd, kWorkFailed);
    }
    endChild(fd, 0);
}

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

  private:
    int fd_;
};

// Waits for the child's end; blocks without a deadline.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return 0;
        }
    }
    return status;
}

// The read end of the child's pipe, read with the run's deadline and size limit. Once it stops
// (end of the pipe, time up, too much, an error), every later read fails.
class PipeInput : public ChildInput {
  public:
    using Clock = std::chrono::steady_clock;
    PipeInput(int fd, const ChildLimits& limits) : fd_(fd), limits_(limits) {
        if (limits.seconds > 0) {
            deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(limits.seconds));
        }
    }

    bool read(void* to, std::size_t n) override {
        char* p = static_cast<char*>(to);
        while (n > 0) {
            if (filled_ == used_ && n >= buffer_.size()) {
                // A large array goes straight to its place.
                const std::size_t got = fillInto(p, n);
                if (got == 0) {
                    return false;
                }
                p += got;
                n -= got;
                continue;
            }
            if (filled_ == used_ && !fill()) {
                return false;
            }
            const std::size_t part = std::min(n, filled_ - used_);
            std::memcpy(p, buffer_.data() + used_, part);
            used_ += part;
            p += part;
            n -= part;
        }
        return true;
    }
    bool atEnd() override { return filled_ == used_ && !fill() && stop_ == Stop::EndOfPipe; }

    // Reads and drops whatever is left, until the pipe ends or the run has to stop.
    void drain() {
        while (fill()) {
            used_ = filled_;
        }
    }

    // Reaps the child, killing it once the deadline has passed.
    int reap(pid_t pid) {
        if (!deadline_ || stop_ != Stop::EndOfPipe) {
            return waitFor(pid);
        }
        if (const std::optional<int> status = reapInTime(pid)) {
            return *status;
        }
        stop_ = Stop::TimedOut;
        ::kill(pid, SIGKILL);
        return waitFor(pid);
    }

    enum class Stop { Open, EndOfPipe, TimedOut, TooMuch, Failed };
    Stop stop() const { return stop_; }
    const std::string& what() const { return what_; }

  private:
    // The child's status when it ends before the deadline.
    std::optional<int> reapInTime(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
        // Woken the moment it ends: a descriptor for the process, readable once it has.
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (process >= 0) {
            bool ended = false;
            for (;;) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
                if (left.count() <= 0) {
                    break;
                }
                pollfd ready{process, POLLIN, 0};
                const int polled =
                    ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
                if (polled > 0 || (polled < 0 && errno != EINTR)) {
                    ended = polled > 0;
                    break;
                }
            }
            ::close(process);
            return ended ? std::optional<int>(waitFor(pid)) : std::nullopt;
        }
#endif
        // Elsewhere, asked at short steps.
        for (;;) {
            int status = 0;
            const pid_t got = ::waitpid(pid, &status, WNOHANG);
            if (got == pid || (got < 0 && errno != EINTR)) {
                return got == pid ? status : 0;
            }
            const auto left = *deadline_ - Clock::now();
            if (left <= Clock::duration::zero()) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(
                std::min<Clock::duration>(std::chrono::milliseconds(2), left));
        }
    }

    bool fill() {
        used_ = filled_ = 0;
        filled_ = fillInto(buffer_.data(), buffer_.size());
        return filled_ != 0;
    }
    // Reads up to n bytes into to as soon as some are there: how many, 0 when the run stops.
    std::size_t fillInto(char* to, std::size_t n) {
        if (stop_ != Stop::Open) {
            return 0;
        }
        for (;;) {
            int wait = -1;
            if (deadline_) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
                if (left.count() <= 0) {
                    stop_ = Stop::TimedOut;
                    return 0;
                }
                wait = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
            }
            pollfd ready{fd_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, wait);
            if (polled < 0 && errno != EINTR) {
                return failed("cannot wait for the child");
            }
            if (polled <= 0) {
                continue;  // interrupted, or the time is up: the loop's head decides
            }
            const ssize_t got = ::read(fd_, to, n);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return failed("cannot read from the child");
            }
            if (got == 0) {
                stop_ = Stop::EndOfPipe;
                return 0;
            }
            total_ += static_cast<std::uint64_t>(got);
            if (limits_.outputBytes != 0 && total_ > limits_.outputBytes) {
                stop_ = Stop::TooMuch;
                return 0;
            }
            return static_cast<std::size_t>(got);
        }
    }
    std::size_t failed(const char* what) {
        what_ = std::string(what) + ": " + std::strerror(errno);
        stop_ = Stop::Failed;
        return 0;
    }

    int fd_;
    ChildLimits limits_;
    std::optional<Clock::time_point> deadline_;
    // Small values; a piece of an array at least this large is read straight into place.
    std::vector<char> buffer_ = std::vector<char>(1 << 16);
    std::size_t used_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t total_ = 0;
    Stop stop_ = Stop::Open;
    std::string what_;
};

}  // namespace

ChildRun runInChild(const std::function<void(int fd)>& work, const ChildLimits& limits,
                    const std::function<void(ChildInput&)>& consume) {
    ChildRun run;
    int ends[2] = {-1, -1};
    if (::pipe(ends) != 0) {
        run.what = std::string("no pipe: ") + std::strerror(errno);
        return run;
    }
    Descriptor in(ends[0]);
    Descriptor out(ends[1]);
    ::fcntl(in.get(), F_SETFD, FD_CLOEXEC);
#ifdef F_SETPIPE_SZ
    ::fcntl(in.get(), F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups for a large scene
#endif
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.what = std::string("no process: ") + std::strerror(errno);
        return run;
    }
    if (pid == 0) {
        in.reset();
        childMain(out.get(), parent, work, limits);
    }
    out.reset();

    PipeInput input(in.get(), limits);
    try {
        consume(input);
    } catch (...) {
        ::kill(pid, SIGKILL);
        waitFor(pid);
        throw;
    }
    // What consume left is read to the end, so that a child still writing is not mistaken for
    // one that failed; a run that has to stop kills the child instead.
    input.drain();
    if (input.stop() != PipeInput::Stop::EndOfPipe) {
        ::kill(pid, SIGKILL);
    }
    // A child that closed its end but goes on is held to the same deadline.
    const int status = input.reap(pid);
    switch (input.stop()) {
        case PipeInput::Stop::TimedOut:
            run.end = ChildRun::End::TimedOut;
            break;
        case PipeInput::Stop::TooMuch:
            run.end = ChildRun::End::TooMuch;
            break;
        case PipeInput::Stop::Failed:
            run.end = ChildRun::End::NotStarted;
            run.what = input.what();
            break;
        default:
            if (WIFSIGNALED(status)) {
                run.end = ChildRun::End::Signalled;
                run.status = WTERMSIG(status);
            } else if (WEXITSTATUS(status) == kNoMemoryLimit) {
                run.end = ChildRun::End::NoMemoryLimit;
            } else {
                run.end = ChildRun::End::Exited;
                run.status = WEXITSTATUS(status);
            }
    }
    return run;
}

std::string endText(const ChildRun& run) {
    if (run.end == ChildRun::End::Signalled) {
        const char* name = ::strsignal(run.status);
        return "signal " + std::to_string(run.status) +
               (name != nullptr ? std::string(": ") + name : "");
    }
    return "exit status " + std::to_string(run.status);
}

#else

MemoryLimit memoryInForce(std::uint64_t asked) {
    MemoryLimit limit;
    limit.room = asked;
    return limit;
}

ChildRun runInChild(const std::function<void(int fd)>&, const ChildLimits&,
                    const std::function<void(ChildInput&)>&) {
    ChildRun run;
    run.what = "no child processes on this system";
    return run;
}

void writeAll(int, const void*, std::size_t) {}

void endChild(int, int status) {
    std::exit(status);
}

std::string endText(const ChildRun& run) {
    return (run.end == ChildRun::End::Signalled ? "signal " : "exit status ") +
           std::to_string(run.status);
}

#endif

std::string secondsText(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

}  // namespace childprocess
