// The Windows half of OutputFile.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // GetFinalPathNameByHandleA
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "writers/OutputTarget.h"

namespace outputfile {
namespace {

WriteOutcome windowsFailure(DWORD code) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' ||
                     text[n - 1] == '.')) {
        --n;
    }
    if (n == 0) {
        return ioFailure("System error " + std::to_string(code));
    }
    return ioFailure(std::string(text, n));
}

std::size_t baseStartOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The temporary file lives next to the target so the final rename stays on one volume; the
// name is capped so that a long target name does not make it too long for the folder.
std::string temporaryName(const std::string& finalPath, const std::string& suffix) {
    const std::size_t baseStart = baseStartOf(finalPath);
    std::string base = finalPath.substr(baseStart);
    if (base.size() > 200) {
        base.resize(200);
    }
    return finalPath.substr(0, baseStart) + "." + base + ".tmp-" + suffix;
}

class WindowsTarget final : public Target {
  public:
    explicit WindowsTarget(std::string path) : target_(std::move(path)) {}
    ~WindowsTarget() override {
        closeHandle();
        removeTemporary();
    }

    WriteOutcome open() override;
    WriteOutcome write(const char* data, std::size_t size) override;
    WriteOutcome commit(bool ok) override;

  private:
    void closeHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }
    void removeTemporary() {
        if (!tempPath_.empty()) {
            DeleteFileA(tempPath_.c_str());
            tempPath_.clear();
        }
    }

    std::string target_;
    std::string finalPath_;
    std::string tempPath_;  // empty while none exists
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool inPlace_ = false;
};

WriteOutcome WindowsTarget::open() {
    if (target_.empty() || target_.back() == '\\' || target_.back() == '/') {
        return errnoFailure(target_.empty() ? ENOENT : EISDIR);
    }
    const DWORD attributes = GetFileAttributesA(target_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return errnoFailure(EISDIR);
    }
    finalPath_ = target_;
    // Opening for writing without truncating tells a device from a file, and refuses a
    // read-only file before anything is created.
    HANDLE probe = CreateFileA(target_.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) {
            return windowsFailure(code);
        }
    } else if (GetFileType(probe) != FILE_TYPE_DISK) {
        handle_ = probe;
        inPlace_ = true;
        return WriteOutcome{};
    } else {
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            char resolved[MAX_PATH * 4];
            const DWORD n = GetFinalPathNameByHandleA(probe, resolved, sizeof resolved,
                                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (n == 0 || n >= sizeof resolved) {
                const DWORD code = n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
                CloseHandle(probe);
                return windowsFailure(code);
            }
            finalPath_.assign(resolved, n);
        }
        CloseHandle(probe);
    }

    const std::uint64_t seed =
        (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ GetTickCount64();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(finalPath_, uniqueSuffix(seed));
        handle_ = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ != INVALID_HANDLE_VALUE) {
            tempPath_ = std::move(name);
            return WriteOutcome{};
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            return windowsFailure(code);
        }
    }
    return windowsFailure(ERROR_FILE_EXISTS);
}

WriteOutcome WindowsTarget::write(const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle_, data, chunk, &written, nullptr)) {
            return windowsFailure(GetLastError());
        }
        if (written == 0) {
            return windowsFailure(ERROR_WRITE_FAULT);
        }
        data += written;
        size -= written;
    }
    return WriteOutcome{};
}

WriteOutcome WindowsTarget::commit(bool ok) {
    WriteOutcome outcome;
    if (ok && !inPlace_ && !FlushFileBuffers(handle_)) {
        outcome = windowsFailure(GetLastError());
    }
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!closed && outcome.ok()) {
        outcome = windowsFailure(GetLastError());
    }
    if (ok && outcome.ok() && !inPlace_ &&
        !MoveFileExA(tempPath_.c_str(), finalPath_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        outcome = windowsFailure(GetLastError());
    }
    if (!ok || !outcome.ok()) {
        removeTemporary();
        return outcome;
    }
    tempPath_.clear();
    return WriteOutcome{};
}

}  // namespace

std::unique_ptr<Target> makeTarget(std::string path) {
    return std::unique_ptr<Target>(new (std::nothrow) WindowsTarget(std::move(path)));
}

}  // namespace outputfile
