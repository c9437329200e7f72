#pragma once
// Small file-system helpers for the writer tests: folder listings and modes, and a write run in a
// child process (for limits and identities a test must not impose on itself), over the shared
// test kit.
#include <sys/stat.h>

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
    const testsupport::ChildResult child = testsupport::inChild([&]() -> std::string {
        if (!prepare()) {
            return "S";
        }
        const WriteOutcome outcome = body();
        return std::string(1, static_cast<char>('0' + static_cast<int>(outcome.kind))) +
               outcome.reason + '\n' + outcome.path;
    });
    ChildReport report;
    const std::string& message = child.text;
    if (child.ended && !message.empty() && message[0] != 'S') {
        report.setUp = true;
        report.outcome.kind = static_cast<WriteOutcome::Kind>(message[0] - '0');
        const std::size_t end = message.find('\n');
        report.outcome.reason = message.substr(1, end - 1);
        report.outcome.path = end == std::string::npos ? std::string() : message.substr(end + 1);
    }
    return report;
}

using testsupport::becomeUnprivileged;

}  // namespace testfiles
