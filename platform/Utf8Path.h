#pragma once
// File names are UTF-8 strings throughout this project, on every system. These turn them into
// the system's own form and back: on Windows the UTF-16 names that the wide file calls take, so
// that a name outside the ANSI code page is used exactly as given; elsewhere the bytes as they are.
#include <cstddef>
#include <filesystem>
#include <string>

namespace utf8path {

#if defined(_WIN32)
// Replaces wide with the UTF-16 form of text; false when text is not UTF-8.
bool widen(const std::string& text, std::wstring& wide);

// The UTF-8 form of size UTF-16 units; an unpaired surrogate becomes U+FFFD.
std::string narrow(const wchar_t* text, std::size_t size);
#endif

// The path that a UTF-8 name stands for. On Windows a name that is not UTF-8 gives an empty
// path, which names no file.
std::filesystem::path fromUtf8(const std::string& name);

// The UTF-8 name of a path, for messages and for handing on.
std::string toUtf8(const std::filesystem::path& path);

}  // namespace utf8path
