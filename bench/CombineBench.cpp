// What combining costs: -a over a scene of 64 meshes against the export of one mesh holding the
// same million triangles. The pieces sit under unplaced transforms and follow the mesh's
// polygon order, so both exports weld to the same vertices in the same order and write the same
// binary file; same_bytes says whether they did.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "GridMesh.h"
#include "QuietMessages.h"
#include "command/MeshExportCommand.h"
#include "host/MString.h"
#include "support/TestSupport.h"

namespace {

constexpr unsigned kPieces = 64;

// Polygons [first, last) of the mesh as a mesh of its own, holding only the points, normals and
// UVs they use, in the order first used.
host::MeshData piece(const host::MeshData& mesh, std::size_t first, std::size_t last) {
    host::MeshData out;
    out.uvSets.push_back(host::UVSet{mesh.uvSets[0].name, {}, {}});
    out.uvIndices.resize(1);
    std::vector<int> points(mesh.points.size(), -1);
    std::vector<int> normals(mesh.normals.size(), -1);
    std::vector<int> uvs(mesh.uvSets[0].us.size(), -1);
    const auto keep = [](std::vector<int>& map, int index, auto&& append) {
        if (map[static_cast<std::size_t>(index)] < 0) {
            map[static_cast<std::size_t>(index)] = append(index);
        }
        return map[static_cast<std::size_t>(index)];
    };
    out.polygonStarts.push_back(0);
    for (std::size_t p = first; p < last; ++p) {
        for (std::size_t c = mesh.polygonStarts[p]; c < mesh.polygonStarts[p + 1]; ++c) {
            out.vertices.push_back(keep(points, mesh.vertices[c], [&](int i) {
                out.points.push_back(mesh.points[static_cast<std::size_t>(i)]);
                return static_cast<int>(out.points.size() - 1);
            }));
            out.normalIndices.push_back(keep(normals, mesh.normalIndices[c], [&](int i) {
                out.normals.push_back(mesh.normals[static_cast<std::size_t>(i)]);
                return static_cast<int>(out.normals.size() - 1);
            }));
            out.uvIndices[0].corners.push_back(keep(uvs, mesh.uvIndices[0].corners[c], [&](int i) {
                out.uvSets[0].us.push_back(mesh.uvSets[0].us[static_cast<std::size_t>(i)]);
                out.uvSets[0].vs.push_back(mesh.uvSets[0].vs[static_cast<std::size_t>(i)]);
                return static_cast<int>(out.uvSets[0].us.size() - 1);
            }));
        }
        out.polygonStarts.push_back(out.vertices.size());
        out.uvIndices[0].mapped.push_back(host::PolygonUVs::kMapped);
    }
    return out;
}

// A million triangles: 1000 x 500 quads of the panel grid.
host::MeshData millionTriangles() {
    return gridmesh::panelGrid(1000, 500);
}

bool openPieces() {
    const host::MeshData whole = millionTriangles();
    const std::size_t polygons = whole.polygonCount();
    host::SceneBuilder builder;
    for (unsigned k = 0; k < kPieces; ++k) {
        const std::string name = "piece" + std::to_string(k);
        builder.transform(name).mesh(
            name + "Shape", {name},
            piece(whole, polygons * k / kPieces, polygons * (k + 1) / kPieces));
    }
    host::SceneResult built = std::move(builder).build();
    if (!built.scene()) {
        return false;
    }
    host::openScene(std::move(*built.scene()));
    return true;
}

std::string fileBytes(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[1 << 16];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
            bytes.append(buffer, n);
        }
        std::fclose(f);
    }
    return bytes;
}

// range(0): the file kind; all: the 64 pieces with -a, otherwise the one mesh.
void exportMillion(benchmark::State& state, bool all) {
    testsupport::TempDir folder;
    const QuietMessages quiet;
    const std::uint32_t kind = static_cast<std::uint32_t>(state.range(0));
    const MString reference(folder.file("one.mrf"));
    if (!gridmesh::openMeshScene(millionTriangles()).isValid() ||
        exportMesh(reference, 1) != MStatus::kSuccess) {
        state.SkipWithError("the one-mesh scene could not be exported");
        return;
    }
    if (all && !openPieces()) {
        state.SkipWithError("the scene of pieces could not be built");
        return;
    }
    const MString target(folder.file(kind == 0 ? "out.xml" : "out.mrf"));
    for (auto _ : state) {
        if (exportMesh(target, kind, MStringArray(), all) != MStatus::kSuccess) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    if (kind == 1) {
        state.counters["same_bytes"] =
            fileBytes(target.asChar()) == fileBytes(reference.asChar()) ? 1 : 0;
    }
    state.counters["meshes"] = all ? kPieces : 1;
}

void BM_ExportOneMillionMesh(benchmark::State& state) {
    exportMillion(state, false);
}
BENCHMARK(BM_ExportOneMillionMesh)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ExportAllOf64Meshes(benchmark::State& state) {
    exportMillion(state, true);
}
BENCHMARK(BM_ExportAllOf64Meshes)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
