/*
 * Turns file name patterns into names and names into keys that can be compared. A pattern has to
 * pass checkPattern before expandPattern fills it from sceneFields, with the mesh field supplied
 * by the caller. The keys serve only for comparison; files are opened by the names as expanded.
 */
#include <filesystem>
#include <string>
#include <system_error>
#ifdef _WIN32
#include <windows.h>
#endif

#include "batch/Batch.h"
#include "platform/Utf8Path.h"

namespace batch {

PatternFields sceneFields(const std::string& scene) {
    const std::filesystem::path path = utf8path::fromUtf8(scene);
    PatternFields fields;
    fields.stem = utf8path::toUtf8(path.stem());
    fields.dir = utf8path::toUtf8(path.parent_path());
    // Without the dot, "{dir}/x.mrf" for a scene in the current folder would become "/x.mrf", at
    // the root.
    if (fields.dir.empty()) {
        fields.dir = ".";
    }
    return fields;
}

std::string checkPattern(const std::string& pattern, bool meshAllowed) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '}') {
            return "a \"}\" without its \"{\"";
        }
        if (pattern[i] != '{') {
            continue;
        }
        const std::size_t end = pattern.find('}', i);
        if (end == std::string::npos) {
            return "a \"{\" without its \"}\"";
        }
        const std::string field = pattern.substr(i, end - i + 1);
        if (field == "{mesh}" && !meshAllowed) {
            return "{mesh} needs --each-mesh";
        }
        if (field != "{stem}" && field != "{dir}" && field != "{mesh}") {
            return "unknown field " + field + " (there are {stem}, {dir} and {mesh})";
        }
        // Jumping to the closing brace means that a "}" met by the loop has no partner. There is
        // no escape for a literal brace.
        i = end;
    }
    return {};
}

std::string expandPattern(const std::string& pattern, const PatternFields& fields) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::size_t end = pattern[i] == '{' ? pattern.find('}', i) : std::string::npos;
        if (end == std::string::npos) {
            out += pattern[i];
            continue;
        }
        const std::string field = pattern.substr(i + 1, end - i - 1);
        // Whatever is not stem or dir is taken as mesh, which relies on the earlier check.
        // Inserted values are not scanned again, so a stem that itself contains "{dir}" stays as
        // it is.
        out += field == "stem" ? fields.stem : field == "dir" ? fields.dir : fields.mesh;
        i = end;
    }
    return out;
}

std::string safeMeshName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would pass for
        // control characters without this cast. Different names can come out equal: "a:b" and
        // "a*b" both give "a_b".
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::string("/\\:*?\"<>|").find(c) != std::string::npos) {
            c = '_';
        }
    }
    return out;
}

bool exportsXml(const std::string& file) {
    if (file.size() < 4) {
        return false;
    }
    std::string ext = file.substr(file.size() - 4);
    for (char& c : ext) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return ext == ".xml";
}

std::string nameKey(const std::string& name) {
#ifdef _WIN32
    std::wstring wide;
    if (!utf8path::widen(name, wide) || wide.empty()) {
        return name;
    }
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return utf8path::narrow(wide.data(), wide.size());
#else
    return name;
#endif
}

std::string fileKey(const std::string& path) {
    const std::filesystem::path given = utf8path::fromUtf8(path);
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(given, ec);
    if (!ec) {
        // Unlike canonical, this accepts a path whose last parts do not exist yet, as is usual for
        // an output. If either step fails, the key falls back to the given path, tidied as text
        // only.
        full = std::filesystem::weakly_canonical(full, ec);
    }
    return nameKey(utf8path::toUtf8((ec ? given : full).lexically_normal()));
}

}  // namespace batch
