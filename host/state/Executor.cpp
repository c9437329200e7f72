// The slot of the host's script executor.
#include "host/state/Executor.h"

namespace host::script {
namespace {

// Constant-initialized, so an executor installed while the library's statics are made stays.
Executor installed = nullptr;

}  // namespace

Executor setExecutor(Executor executor) {
    const Executor previous = installed;
    installed = executor;
    return previous;
}

MStatus execute(const std::string& line) {
    if (installed == nullptr) {
        return MStatus(MStatus::kFailure, "no script interpreter is installed");
    }
    return installed(line);
}

}  // namespace host::script
