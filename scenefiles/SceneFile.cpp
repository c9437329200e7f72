#include "scenefiles/SceneFile.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "scenefiles/FileText.h"
#include "scenefiles/JsonScene.h"
#if TESSARY_WITH_ASSIMP
#include "scenefiles/ImportChild.h"
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

namespace scenefiles {
namespace {

bool hasJsonExtension(const std::string& path) {
    const std::string ext = ".json";
    if (path.size() < ext.size()) {
        return false;
    }
    return std::equal(
        ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
        [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// A name whose last part has no extension: what a shell gives for a pipe (/dev/stdin,
// /dev/fd/63 of <(zcat s.json.gz)).
bool hasNoExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos;
}

// A name for a descriptor the process was handed (/dev/stdin, /dev/fd/N, /proc/self/fd/N):
// what stands behind it, a pipe or a file the shell redirected, can be read once only and has
// no name to tell its format by, so it can only be a JSON scene.
bool namesAHandedDescriptor(const std::string& path) {
    const auto startsWith = [&](const char* prefix) { return path.rfind(prefix, 0) == 0; };
    return path == "/dev/stdin" || startsWith("/dev/fd/") || startsWith("/proc/self/fd/");
}

SceneRead readJson(const std::string& path, const ReadOptions& options) {
    SceneRead read{readJsonScene(path, options.triangulate, options.progress), {}};
    if (options.filesRead && read.scene()) {
        options.filesRead(path);
    }
    return read;
}

SceneRead readWhole(const std::string& path, const ReadOptions& options) {
    if (hasJsonExtension(path)) {
        return readJson(path, options);
    }
    // The importer needs a file it can seek in, and a FIFO or device would hold it up before any
    // limit applies. A pipe by a name of no extension can only be a JSON scene.
    const std::optional<FileKind> kind = fileKind(path);
    if ((kind == FileKind::Fifo || namesAHandedDescriptor(path)) && hasNoExtension(path)) {
        return readJson(path, options);
    }
    // The kind is checked here only: the import that follows only opens the file.
    if (std::optional<host::SceneError> error = notRegularFile(path, kind)) {
        return {std::move(*error), {}};
    }
#if TESSARY_WITH_ASSIMP
    ChildLimits limits;
    limits.memoryBytes = options.importMemoryBytes;
    limits.seconds = options.importSeconds;
    return importInChild(path, limits, options.triangulate, options.filesRead);
#else
    if (std::optional<host::SceneError> error = checkOpens(path)) {
        return {std::move(*error), {}};
    }
    return {host::SceneError{host::SceneError::Kind::Unsupported, path, 0, "",
                             "this build reads only .json scenes"},
            {}};
#endif
}

}  // namespace

ReadOptions defaultReadOptions() {
    ReadOptions options;
#ifndef _WIN32
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        options.importMemoryBytes =
            static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
    }
#endif
    options.importSeconds = 300;
    return options;
}

SceneRead readScene(const std::string& path, const ReadOptions& options) {
    // A scene of millions of nodes may find no more memory; everything taken for it is given
    // back on the way out, so this is an error of that scene and never the end of the process.
    try {
        return readWhole(path, options);
    } catch (const std::bad_alloc&) {
        return {host::SceneError{host::SceneError::Kind::Unsupported, path, 0, "",
                                 "out of memory while reading the scene"},
                {}};
    }
}

}  // namespace scenefiles
