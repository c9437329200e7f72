#pragma once
// Small file-system helpers for the writer tests: a scratch folder, whole-file reads, folder
// listings, and running a write in a child process (for limits and identities a test must not
// impose on itself).
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "writers/WriteOutcome.h"

namespace testfiles {

// The shared test helpers for a scratch folder and whole files.
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Sorted names in a folder.
inline std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline mode_t modeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// What a child process reported: its outcome, or that it could not set itself up.
struct ChildReport {
    bool setUp = false;
    WriteOutcome outcome;
};

// Runs body() in a forked child. prepare() runs first in the child and returns false when the
// child cannot put itself in the state the test needs.
template <typename Prepare, typename Body>
ChildReport runInChild(Prepare prepare, Body body) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string message = "S";
        if (prepare()) {
            const WriteOutcome outcome = body();
            message = std::string(1, static_cast<char>('0' + static_cast<int>(outcome.kind))) +
                      outcome.reason + '\n' + outcome.path;
        }
        const ssize_t ignored = write(fds[1], message.data(), message.size());
        (void)ignored;
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string message;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        message.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ChildReport report;
    if (!message.empty() && message[0] != 'S') {
        report.setUp = true;
        report.outcome.kind = static_cast<WriteOutcome::Kind>(message[0] - '0');
        const std::size_t end = message.find('\n');
        report.outcome.reason = message.substr(1, end - 1);
        report.outcome.path = end == std::string::npos ? std::string() : message.substr(end + 1);
    }
    return report;
}

// Drops root to the unprivileged "nobody" ids, so that file permissions apply; a no-op for a
// process that is not root.
inline bool becomeUnprivileged() {
    if (geteuid() != 0) {
        return true;
    }
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

}  // namespace testfiles
