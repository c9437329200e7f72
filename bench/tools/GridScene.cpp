// Writes a JSON scene holding one grid mesh (see GridMesh.h) to standard output, for timing
// the batch program on large meshes.
//   tessary-grid-scene SIDE     (SIDE x SIDE polygons)
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "GridMesh.h"

namespace {

// Shortest text that reads back to the same value, so the scene holds exactly the grid.
template <typename T>
void number(std::string& out, T value) {
    char text[32];
    const std::to_chars_result res = std::to_chars(text, text + sizeof text, value);
    out.append(text, res.ptr);
}

void triple(std::string& out, double x, double y, double z) {
    out += '[';
    number(out, x);
    out += ", ";
    number(out, y);
    out += ", ";
    number(out, z);
    out += ']';
}

void indices(std::string& out, const std::vector<int>& list) {
    out += '[';
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (k > 0) {
            out += ", ";
        }
        number(out, list[k]);
    }
    out += ']';
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const unsigned long side = argc == 2 ? std::strtoul(argv[1], &end, 10) : 0;
    if (argc != 2 || *end != '\0' || side == 0 || side > 20000) {
        std::fprintf(stderr, "usage: tessary-grid-scene SIDE   (1 to 20000)\n");
        return 2;
    }
    const host::MeshData grid = gridmesh::grid(static_cast<unsigned>(side));
    std::string out;
    out += "{ \"nodes\": [\n";
    out += "    { \"type\": \"transform\", \"name\": \"grid\" },\n";
    out += "    { \"type\": \"mesh\", \"name\": \"gridShape\", \"parent\": \"grid\",\n";
    out += "      \"points\": [";
    for (std::size_t k = 0; k < grid.points.size(); ++k) {
        out += k == 0 ? "\n        " : ",\n        ";
        triple(out, grid.points[k].x, grid.points[k].y, grid.points[k].z);
    }
    out += "],\n      \"normals\": [";
    for (std::size_t k = 0; k < grid.normals.size(); ++k) {
        out += k == 0 ? "\n        " : ",\n        ";
        // Floats, written as floats: the reader rounds them once to the same single value.
        out += '[';
        number(out, grid.normals[k].x);
        out += ", ";
        number(out, grid.normals[k].y);
        out += ", ";
        number(out, grid.normals[k].z);
        out += ']';
    }
    out += "],\n      \"uvSets\": [ { \"name\": \"map1\", \"uvs\": [";
    const host::UVSet& uvs = grid.uvSets.front();
    for (std::size_t k = 0; k < uvs.us.size(); ++k) {
        out += k == 0 ? "\n        [" : ",\n        [";
        number(out, uvs.us[k]);
        out += ", ";
        number(out, uvs.vs[k]);
        out += ']';
    }
    out += "] } ],\n      \"polygons\": [";
    for (std::size_t k = 0; k < grid.polygons.size(); ++k) {
        const host::Polygon& p = grid.polygons[k];
        out += k == 0 ? "\n        { \"vertices\": " : ",\n        { \"vertices\": ";
        indices(out, p.vertices);
        out += ", \"normals\": ";
        indices(out, p.normals);
        out += ", \"uvs\": ";
        indices(out, p.uvs.front());
        out += " }";
    }
    out += "] } ] }\n";
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::perror("tessary-grid-scene");
        return 1;
    }
    return 0;
}
