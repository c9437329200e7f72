#pragma once
// The grid of GridMesh.h as the text of a JSON scene: "gridShape" under the transform "grid",
// every number written as the shortest text that reads back to the same value, so that reading
// the scene gives exactly the grid.
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "GridMesh.h"

namespace gridmesh {
namespace scenetext {

// Shortest text that reads back to the same value, so the scene holds exactly the grid.
template <typename T>
void number(std::string& out, T value) {
    char text[32];
    const std::to_chars_result res = std::to_chars(text, text + sizeof text, value);
    out.append(text, res.ptr);
}

inline void triple(std::string& out, double x, double y, double z) {
    out += '[';
    number(out, x);
    out += ", ";
    number(out, y);
    out += ", ";
    number(out, z);
    out += ']';
}

// Entries first to last - 1 of a per-corner array.
inline void indices(std::string& out, const std::vector<int>& all, std::size_t first,
                    std::size_t last) {
    out += '[';
    for (std::size_t k = first; k < last; ++k) {
        if (k > first) {
            out += ", ";
        }
        number(out, all[k]);
    }
    out += ']';
}

}  // namespace scenetext

inline std::string gridSceneText(unsigned side) {
    using scenetext::indices;
    using scenetext::number;
    using scenetext::triple;
    const host::MeshData mesh = grid(side);
    std::string out;
    out += "{ \"nodes\": [\n";
    out += "    { \"type\": \"transform\", \"name\": \"grid\" },\n";
    out += "    { \"type\": \"mesh\", \"name\": \"gridShape\", \"parent\": \"grid\",\n";
    out += "      \"points\": [";
    for (std::size_t k = 0; k < mesh.points.size(); ++k) {
        out += k == 0 ? "\n        " : ",\n        ";
        triple(out, mesh.points[k].x, mesh.points[k].y, mesh.points[k].z);
    }
    out += "],\n      \"normals\": [";
    for (std::size_t k = 0; k < mesh.normals.size(); ++k) {
        out += k == 0 ? "\n        " : ",\n        ";
        // Floats, written as floats: the reader rounds them once to the same single value.
        out += '[';
        number(out, mesh.normals[k].x);
        out += ", ";
        number(out, mesh.normals[k].y);
        out += ", ";
        number(out, mesh.normals[k].z);
        out += ']';
    }
    out += "],\n      \"uvSets\": [ { \"name\": \"map1\", \"uvs\": [";
    const host::UVSet& uvs = mesh.uvSets.front();
    for (std::size_t k = 0; k < uvs.us.size(); ++k) {
        out += k == 0 ? "\n        [" : ",\n        [";
        number(out, uvs.us[k]);
        out += ", ";
        number(out, uvs.vs[k]);
        out += ']';
    }
    out += "] } ],\n      \"polygons\": [";
    for (std::size_t k = 0; k < mesh.polygonCount(); ++k) {
        const std::size_t first = mesh.polygonStarts[k];
        const std::size_t last = mesh.polygonStarts[k + 1];
        out += k == 0 ? "\n        { \"vertices\": " : ",\n        { \"vertices\": ";
        indices(out, mesh.vertices, first, last);
        out += ", \"normals\": ";
        indices(out, mesh.normalIndices, first, last);
        out += ", \"uvs\": ";
        indices(out, mesh.uvIndices.front().corners, first, last);
        out += " }";
    }
    out += "] } ] }\n";
    return out;
}

}  // namespace gridmesh
