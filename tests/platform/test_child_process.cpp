// Work in a child process: how every way a child can end is told apart and reaped, within the
// limits it was given.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

using childprocess::ChildInput;
using childprocess::ChildLimits;
using childprocess::ChildRun;
using testsupport::noChildLeft;
using testsupport::writeText;

// Reads everything the child sends.
struct Collected {
    ChildRun run;
    std::string bytes;
};
Collected collect(const std::function<void(int)>& work, const ChildLimits& limits) {
    Collected c;
    c.run = childprocess::runInChild(work, limits, [&c](ChildInput& input) {
        char byte = 0;
        while (input.read(&byte, 1)) {
            c.bytes += byte;
        }
    });
    return c;
}

TEST(ChildProcess, EveryEndOfTheChildIsToldApartAndReaped) {
    struct Case {
        const char* name;
        std::function<void(int)> work;
        ChildLimits limits;
        ChildRun::End end;
        int status;  // -1: any signal (a sanitizer's handler turns a crash into an abort)
        std::string bytes;
        // A failed allocation: a sanitizer's allocator aborts where the plain one throws.
        bool mayAbort = false;
    };
    ChildLimits quick;
    quick.seconds = 0.3;
    ChildLimits small;
    small.memoryBytes = 64 << 20;
    ChildLimits capped;
    capped.outputBytes = 10;
    const std::vector<Case> cases = {
        {"answers", [](int fd) { writeText(fd, "scene"); }, {}, ChildRun::End::Exited, 0, "scene"},
        {"crashes after a word",
         [](int fd) {
             writeText(fd, "half");
             std::raise(SIGSEGV);
         },
         {},
         ChildRun::End::Signalled,
         -1,
         "half"},
        {"aborts", [](int) { std::abort(); }, {}, ChildRun::End::Signalled, SIGABRT, ""},
        {"exits", [](int) { ::_exit(3); }, {}, ChildRun::End::Exited, 3, ""},
        {"throws", [](int) { throw std::runtime_error("no"); }, {}, ChildRun::End::Exited, 125, ""},
        {"hangs", [](int) { ::pause(); }, quick, ChildRun::End::TimedOut, 0, ""},
        {"hangs holding the pipe open after a word",
         [](int fd) {
             writeText(fd, "a");
             for (;;) {
                 ::pause();
             }
         },
         quick, ChildRun::End::TimedOut, 0, "a"},
        {"closes its end and hangs",
         [](int fd) {
             writeText(fd, "b");
             ::close(fd);
             for (;;) {
                 ::pause();
             }
         },
         quick, ChildRun::End::TimedOut, 0, "b"},
        {"allocates past its limit",
         [](int fd) {
             std::vector<char> big(256 << 20, 'x');
             // Seen from outside, so that no compiler leaves the allocation out.
             static char* volatile kept;
             kept = big.data();
             writeText(fd, std::string(1, kept[12345]));
         },
         small, ChildRun::End::Exited, 125, "", true},
        {"says too much", [](int fd) { writeText(fd, std::string(100, 'x')); }, capped,
         ChildRun::End::TooMuch, 0, ""},
    };
    for (const Case& c : cases) {
        const Collected got = collect(c.work, c.limits);
        if (c.mayAbort && got.run.end == ChildRun::End::Signalled) {
            EXPECT_EQ(got.run.status, SIGABRT) << c.name;
            continue;
        }
        EXPECT_EQ(got.run.end, c.end) << c.name;
        if (c.status >= 0) {
            EXPECT_EQ(got.run.status, c.status) << c.name;
        }
        EXPECT_EQ(got.bytes, c.bytes) << c.name;
        EXPECT_TRUE(noChildLeft()) << c.name;
    }
}

// A consumer that stops early: the rest is dropped while the child goes on, within the limits.
TEST(ChildProcess, AConsumerThatStopsEarlyEndsTheChild) {
    const ChildRun run = childprocess::runInChild(
        [](int fd) {
            for (;;) {
                writeText(fd, std::string(1 << 16, 'x'));
            }
        },
        [] {
            ChildLimits limits;
            limits.seconds = 0.3;
            return limits;
        }(),
        [](ChildInput& input) {
            char byte = 0;
            input.read(&byte, 1);
        });
    EXPECT_EQ(run.end, ChildRun::End::TimedOut);
    EXPECT_TRUE(noChildLeft());
}

}  // namespace
