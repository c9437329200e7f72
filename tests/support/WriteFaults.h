#pragma once
// Every way the write of one file can fail, each made ready in a folder of its own: the writers'
// tests and the command's run the same set-ups, and each checks what it reports.
#include <functional>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "writers/WriteOutcome.h"

namespace testsupport {

struct WriteFault {
    std::string name;
    // Makes the fault in dir and returns the target whose write must fail with expected; an
    // empty target when the fault cannot be made here (see skipReason).
    std::function<std::string(const TempDir& dir, WriteOutcome& expected)> setUp;
    // Runs in the child that writes, before the write; false when the child cannot be made as
    // the fault needs (see skipReason).
    std::function<bool()> prepare;
    std::string skipReason;
    // Paths beyond the folder that the write must leave as they were (a folder: the names in it).
    std::vector<std::string> watched;
};

// The faults. Each fails a write of more than 64 bytes; the worked example's files are larger.
const std::vector<WriteFault>& writeFaults();

// What a failed write must leave as it was: every name under folder (the folder included) with
// its type, mode, owner and bytes or link, and each watched path's type, device and file number
// (a folder's names), as text to compare.
std::string stateOf(const std::string& folder, const std::vector<std::string>& watched);

// An outcome's kind, reason and path as one text and back, to hand over from a child.
std::string outcomeText(const WriteOutcome& outcome);
WriteOutcome outcomeFromText(const std::string& text);

}  // namespace testsupport
