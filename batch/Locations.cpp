// Where the plug-in and the scripts are when the command line does not say: found from this
// program's own location, so that a build tree and an install both work with no environment.
#include <filesystem>
#include <system_error>

#include "batch/Batch.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace batch {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
const char* const kPluginFile = "Tessary.mll";
#else
const char* const kPluginFile = "Tessary.so";
#endif

// The folder above the one this program is in, or empty when that cannot be found.
fs::path prefix() {
#if defined(_WIN32)
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    const fs::path program(std::string(buffer, length));
#else
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
#endif
    return program.parent_path().parent_path();
}

}  // namespace

std::vector<std::string> defaultPluginCandidates() {
    const fs::path top = prefix();
    if (top.empty()) {
        return {};
    }
    return {(top / "plugins" / kPluginFile).string(),
            (top / TESSARY_INSTALL_LIBDIR / "tessary" / "plugins" / kPluginFile).string()};
}

std::string defaultScriptFolder() {
    std::error_code ec;
    const fs::path top = prefix();
    const fs::path installed = top / TESSARY_INSTALL_DATADIR / "tessary" / "scripts";
    if (!top.empty() && fs::is_directory(installed, ec)) {
        return installed.string();
    }
#if defined(TESSARY_SOURCE_SCRIPTS)
    if (fs::is_directory(TESSARY_SOURCE_SCRIPTS, ec)) {
        return TESSARY_SOURCE_SCRIPTS;
    }
#endif
    return installed.string();
}

}  // namespace batch
