// Where the plug-in and the scripts are when the command line does not say: found from this
// program's own location, so that a build tree and an install both work with no environment.
#include <filesystem>
#include <system_error>

#include "batch/Batch.h"
#include "platform/Utf8Path.h"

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
    // In UTF-16, as the system holds it: the ANSI form loses what the code page lacks. A path
    // that fills the whole buffer may have been cut short, so the buffer grows and it is asked
    // again.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, &buffer[0], size);
        if (length == 0) {
            return {};
        }
        if (length < size) {
            buffer.resize(length);
            break;
        }
        if (size >= 32768) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    const fs::path program(buffer);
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
    return {utf8path::toUtf8(top / "plugins" / kPluginFile),
            utf8path::toUtf8(top / TESSARY_INSTALL_LIBDIR / "tessary" / "plugins" / kPluginFile)};
}

std::string defaultScriptFolder() {
    std::error_code ec;
    const fs::path top = prefix();
    const fs::path installed = top / TESSARY_INSTALL_DATADIR / "tessary" / "scripts";
    if (!top.empty() && fs::is_directory(installed, ec)) {
        return utf8path::toUtf8(installed);
    }
#if defined(TESSARY_SOURCE_SCRIPTS)
    if (fs::is_directory(utf8path::fromUtf8(TESSARY_SOURCE_SCRIPTS), ec)) {
        return TESSARY_SOURCE_SCRIPTS;
    }
#endif
    return utf8path::toUtf8(installed);
}

}  // namespace batch
