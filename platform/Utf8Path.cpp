/*
 * Converts file names between UTF-8 strings and filesystem paths. On Windows, where native paths
 * are wide, fromUtf8 goes through widen and toUtf8 through narrow; elsewhere the bytes pass
 * unchanged.
 */
#include "platform/Utf8Path.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace utf8path {

#if defined(_WIN32)

bool widen(const std::string& text, std::wstring& wide) {
    wide.clear();
    // MultiByteToWideChar reports a length of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return true;
    }
    const int size = static_cast<int>(text.size());
    // The first call measures and the second fills. The flag makes malformed UTF-8 fail instead of
    // being replaced.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0], n) == n;
}

std::string narrow(const wchar_t* text, std::size_t size) {
    if (size == 0) {
        return std::string();
    }
    const int length = static_cast<int>(size);
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return std::string();
    }
    std::string result(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &result[0], n, nullptr, nullptr);
    return result;
}

// The standard library would read a narrow name in the ANSI code page, and write one back so.
std::filesystem::path fromUtf8(const std::string& name) {
    std::wstring wide;
    if (!widen(name, wide)) {
        // Malformed UTF-8 gives an empty path, the same as an empty name does.
        return std::filesystem::path();
    }
    return std::filesystem::path(std::move(wide));
}

std::string toUtf8(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return narrow(wide.data(), wide.size());
}

#else

std::filesystem::path fromUtf8(const std::string& name) {
    return std::filesystem::path(name);
}

std::string toUtf8(const std::filesystem::path& path) {
    return path.string();
}

#endif

}  // namespace utf8path
