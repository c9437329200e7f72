/*
 * Picks a reader for a scene path by the ending of its name, without looking inside the file. A
 * .json ending leads to readJsonScene, anything else to importInChild or, in a build without it,
 * to an error. The import limits in the options matter only on the second route.
 */
#include "readers/SceneFile.h"

#include <algorithm>
#include <cctype>

#include "readers/FileText.h"
#include "readers/JsonScene.h"
#if TESSARY_WITH_ASSIMP
#include "readers/ImportChild.h"
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

namespace readers {
namespace {

bool hasJsonExtension(const std::string& path) {
    const std::string ext = ".json";
    if (path.size() < ext.size()) {
        return false;
    }
    // Only the path's side is lowered, so ext must stay in lower case; "A.JSON" is compared from
    // index 1.
    return std::equal(
        ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
        [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

ReadOptions defaultReadOptions() {
    ReadOptions options;
#ifndef _WIN32
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it can't tell; the limit then stays 0, meaning none. With
    // 4194304 pages of 4096 bytes it becomes 8 GiB.
    if (pages > 0 && pageSize > 0) {
        options.importMemoryBytes =
            static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
    }
#endif
    options.importSeconds = 300;
    return options;
}

host::SceneResult readScene(const std::string& path, const ReadOptions& options) {
    if (hasJsonExtension(path)) {
        host::SceneResult read = readJsonScene(path, options.triangulate, options.progress);
        if (options.filesRead && read.scene()) {
            options.filesRead(path);
        }
        return read;
    }
#if TESSARY_WITH_ASSIMP
    ChildLimits limits;
    limits.memoryBytes = options.importMemoryBytes;
    limits.seconds = options.importSeconds;
    return importInChild(path, limits, options.triangulate, options.filesRead);
#else
    (void)options;
    // A missing file or a directory gets its own error before the format is blamed.
    if (std::optional<host::SceneError> error = checkReadable(path)) {
        return std::move(*error);
    }
    return host::SceneError{host::SceneError::Kind::Unsupported, path, 0, "",
                            "this build reads only .json scenes"};
#endif
}

}  // namespace readers
