#include "readers/SceneFile.h"

#include <algorithm>
#include <cctype>

#include "readers/FileText.h"
#include "readers/JsonScene.h"
#if TESSARY_WITH_ASSIMP
#include "readers/ImportedScene.h"
#endif

namespace readers {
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

}  // namespace

host::SceneResult readScene(const std::string& path) {
    if (hasJsonExtension(path)) {
        return readJsonScene(path);
    }
#if TESSARY_WITH_ASSIMP
    return importScene(path);
#else
    if (std::optional<host::SceneError> error = checkReadable(path)) {
        return std::move(*error);
    }
    return host::SceneError{host::SceneError::Kind::Unsupported, path, 0, "",
                            "this build reads only .json scenes"};
#endif
}

}  // namespace readers
