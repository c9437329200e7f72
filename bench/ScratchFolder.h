#pragma once
// The benchmarks' temporary folder is the test kit's; the programs that still name it so keep
// this name for it.
#include "support/TestSupport.h"

struct ScratchFolder : testsupport::TempDir {
    // The kit's folder ends the program when it cannot be made: one that exists is ready.
    bool ok() const { return true; }
};
