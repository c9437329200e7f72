#pragma once
// tessary-info: what a mesh file holds and whether it is valid; converts one to glTF 2.0.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tessary/MeshReader.h"

namespace info {

constexpr int kAllValid = 0;
constexpr int kInvalid = 1;  // a file does not validate, or the conversion failed
constexpr int kUsageError = 2;

struct Arguments {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::string error;  // for UsageError
    bool json = false;
    std::string gltfOut;  // empty: no conversion
    std::vector<std::string> files;
};

Arguments parseArguments(const std::vector<std::string>& args);
const char* usageText();

// The summary of one file for a person: kind, size in bytes (when known), validity, counts, bounds,
// texture names, and every problem, one per line.
void printText(std::ostream& out, const std::string& file, std::optional<std::uint64_t> bytes,
               const tessary::ReadResult& result);
// The same as one JSON object on one line.
void printJson(std::ostream& out, const std::string& file, std::optional<std::uint64_t> bytes,
               const tessary::ReadResult& result);

// A glTF 2.0 asset (.glb, or .gltf with its buffer embedded) of a valid mesh read from source.
// The texture images found from source's folder go with it: a .glb holds their bytes, a .gltf
// names them relative to itself. On success gives nothing and fills notes with what was left out
// (normals or UVs that glTF cannot hold, images not found); on failure gives the reason.
std::optional<std::string> writeGltf(const tessary::Mesh& mesh, const std::string& source,
                                     const std::string& path, std::vector<std::string>& notes);

}  // namespace info
