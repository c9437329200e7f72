// The Windows half of OutputFile. Paths arrive in UTF-8 and every file call takes them in
// UTF-16, so that any name Windows can hold is written under exactly that name.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // GetFinalPathNameByHandleW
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
#include <vector>

#include "platform/Utf8Path.h"
#include "writers/OutputTarget.h"

namespace outputfile {
namespace {

// What the temporary name adds to the target's: a leading dot, ".tmp-" and the suffix.
constexpr std::size_t kTemporaryExtra = 16;
// The longest base name kept in the temporary name, in UTF-16 units.
constexpr std::size_t kMaxTemporaryBase = 200;

using utf8path::narrow;
using utf8path::widen;

WriteOutcome windowsFailure(DWORD code) {
    wchar_t text[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text / sizeof text[0], nullptr);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ' ||
                     text[n - 1] == L'.')) {
        --n;
    }
    if (n == 0) {
        return ioFailure("System error " + std::to_string(code));
    }
    return ioFailure(narrow(text, n));
}

bool isLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// \\?\ and \\.\ paths: the system takes them without changing them.
bool hasNamespacePrefix(const std::wstring& path) {
    return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
           (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

// Only a drive letter's colon separates; any other would name an alternate data stream.
bool colonsAllowed(const std::wstring& path) {
    const std::size_t drive = hasNamespacePrefix(path) ? 5 : 1;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == L':' && !(i == drive && isLetter(path[i - 1]))) {
            return false;
        }
    }
    return true;
}

std::size_t baseStartOf(const std::wstring& path) {
    std::size_t start = path.find_last_of(L"\\/");
    start = start == std::wstring::npos ? 0 : start + 1;
    if (start == 0 && path.size() >= 2 && path[1] == L':' && isLetter(path[0])) {
        start = 2;  // C:name, relative to that drive's current folder
    }
    return start;
}

// CON, CONOUT$ and CONIN$, with or without an extension: the console.
bool namesConsole(const std::wstring& path) {
    std::wstring base = path.substr(baseStartOf(path));
    base = base.substr(0, base.find(L'.'));
    while (!base.empty() && base.back() == L' ') {
        base.pop_back();
    }
    for (wchar_t& c : base) {
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        }
    }
    return base == L"CON" || base == L"CONOUT$" || base == L"CONIN$";
}

bool fullPathOf(const std::wstring& path, std::wstring& full) {
    DWORD size = MAX_PATH;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<wchar_t> buffer(size);
        const DWORD n = GetFullPathNameW(path.c_str(), size, buffer.data(), nullptr);
        if (n == 0) {
            return false;
        }
        if (n < size) {
            full.assign(buffer.data(), n);
            return true;
        }
        size = n;
    }
    return false;
}

// The name to hand the file calls: as given while it and its temporary name stay below
// MAX_PATH, else the whole path with the long-path prefix, which lifts that limit.
std::wstring systemPath(const std::wstring& path) {
    std::wstring full;
    if (hasNamespacePrefix(path) || !fullPathOf(path, full) || hasNamespacePrefix(full) ||
        full.size() + kTemporaryExtra < MAX_PATH) {
        return path;
    }
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

// The temporary file lives next to the target so the final rename stays on one volume; the
// name is capped so that a long target name does not make it too long for the folder.
std::wstring temporaryName(const std::wstring& finalPath, const std::string& suffix) {
    const std::size_t baseStart = baseStartOf(finalPath);
    std::wstring base = finalPath.substr(baseStart);
    if (base.size() > kMaxTemporaryBase) {
        base.resize(kMaxTemporaryBase);
        if (base.back() >= 0xD800 && base.back() <= 0xDBFF) {
            base.pop_back();  // never half of a surrogate pair
        }
    }
    return finalPath.substr(0, baseStart) + L"." + base + L".tmp-" +
           std::wstring(suffix.begin(), suffix.end());
}

// The folder of the target as the user gave it, to name it in a message.
std::string folderAsGiven(const std::string& target) {
    const std::size_t slash = target.find_last_of("\\/");
    if (slash != std::string::npos) {
        return slash == 0 ? target.substr(0, 1) : target.substr(0, slash);
    }
    if (target.size() >= 2 && target[1] == ':') {
        return target.substr(0, 2);
    }
    return ".";
}

// A system path as a user would write it: UTF-8, without the long-path prefix.
std::string shownPath(const std::wstring& path) {
    std::wstring shown = path;
    if (shown.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        shown = L"\\\\" + shown.substr(8);
    } else if (shown.compare(0, 4, L"\\\\?\\") == 0) {
        shown = shown.substr(4);
    }
    return narrow(shown.data(), shown.size());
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
    WriteOutcome createTemporary();
    void closeHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }
    void removeTemporary() {
        if (!tempPath_.empty()) {
            DeleteFileW(tempPath_.c_str());
            tempPath_.clear();
        }
    }

    std::string target_;      // as given, in UTF-8
    std::wstring finalPath_;  // what the file calls are given
    std::wstring tempPath_;   // empty while none exists
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool inPlace_ = false;
    bool linkFollowed_ = false;  // finalPath_ is where a link led
};

WriteOutcome WindowsTarget::open() {
    std::wstring wide;
    if (!widen(target_, wide)) {
        return WriteOutcome{WriteOutcome::Kind::NameNotUtf8, "invalid UTF-8"};
    }
    if (!colonsAllowed(wide)) {
        return WriteOutcome{WriteOutcome::Kind::ColonInName, "colon in the file name"};
    }
    if (wide.empty() || wide.back() == L'\\' || wide.back() == L'/') {
        return errnoFailure(wide.empty() ? ENOENT : EISDIR);
    }
    finalPath_ = systemPath(wide);
    const DWORD attributes = GetFileAttributesW(finalPath_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return errnoFailure(EISDIR);
    }
    // Opening for writing without truncating tells a device from a file, and refuses a
    // read-only file before anything is created.
    HANDLE probe = CreateFileW(finalPath_.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (namesConsole(wide)) {
            return WriteOutcome{WriteOutcome::Kind::NoConsole, "no console"};
        }
        if (code != ERROR_FILE_NOT_FOUND) {
            return windowsFailure(code);
        }
        return createTemporary();
    }
    if (GetFileType(probe) != FILE_TYPE_DISK) {
        handle_ = probe;
        inPlace_ = true;
        return WriteOutcome{};
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A link: the file it leads to is replaced, and the link stays.
        std::vector<wchar_t> resolved(MAX_PATH);
        DWORD n =
            GetFinalPathNameByHandleW(probe, resolved.data(), static_cast<DWORD>(resolved.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n >= resolved.size()) {
            resolved.resize(n + 1);
            n = GetFinalPathNameByHandleW(probe, resolved.data(),
                                          static_cast<DWORD>(resolved.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        }
        if (n == 0 || n >= resolved.size()) {
            const DWORD code = n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
            CloseHandle(probe);
            return windowsFailure(code);
        }
        finalPath_.assign(resolved.data(), n);
        linkFollowed_ = true;
    }
    CloseHandle(probe);
    return createTemporary();
}

WriteOutcome WindowsTarget::createTemporary() {
    const std::uint64_t seed =
        (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ GetTickCount64();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = temporaryName(finalPath_, uniqueSuffix(seed));
        handle_ = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ != INVALID_HANDLE_VALUE) {
            tempPath_ = std::move(name);
            return WriteOutcome{};
        }
        const DWORD code = GetLastError();
        if (code == ERROR_ACCESS_DENIED) {
            WriteOutcome outcome = windowsFailure(code);
            outcome.kind = WriteOutcome::Kind::FolderNotWritable;
            outcome.path = folderAsGiven(linkFollowed_ ? shownPath(finalPath_) : target_);
            return outcome;
        }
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
        !MoveFileExW(tempPath_.c_str(), finalPath_.c_str(),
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
