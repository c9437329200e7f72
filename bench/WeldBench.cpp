// Welding a grid mesh through the hashed index against the plain linear scan, and the whole
// export of a million-polygon grid in both file kinds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "GridMesh.h"
#include "QuietMessages.h"
#include "command/MeshExportCommand.h"
#include "extract/ExportTables.h"
#include "extract/PolygonWelder.h"
#include "extract/WeldIndex.h"
#include "host/MFnMesh.h"
#include "support/TestSupport.h"

namespace {

// The arrays the export driver samples from, read once per grid.
struct WeldInput {
    MDagPath path;
    MPointArray points;
    MFloatVectorArray normals;
    MFloatArray us;
    MFloatArray vs;
    std::uint32_t faces = 0;
};

WeldInput weldInput(unsigned side) {
    WeldInput in;
    in.path = gridmesh::openGridScene(side);
    MFnMesh mesh(in.path);
    in.points.setLength(static_cast<unsigned>(mesh.numVertices()));
    mesh.getPoints(in.points, MSpace::kWorld);
    in.normals.setLength(static_cast<unsigned>(mesh.numNormals()));
    mesh.getNormals(in.normals, MSpace::kWorld);
    in.us.setLength(static_cast<unsigned>(mesh.numUVs()));
    in.vs.setLength(static_cast<unsigned>(mesh.numUVs()));
    mesh.getUVs(in.us, in.vs);
    in.faces = static_cast<std::uint32_t>(mesh.numPolygons());
    return in;
}

// Sampling and welding as the driver runs them. hashed: reserve the index as the driver does;
// otherwise every corner scans the table.
void weldAll(benchmark::State& state, bool hashed) {
    const WeldInput in = weldInput(static_cast<unsigned>(state.range(0)));
    if (!in.path.isValid()) {
        state.SkipWithError("the grid scene could not be built");
        return;
    }
    const std::size_t capacity = 3 * static_cast<std::size_t>(in.faces);
    std::unique_ptr<ExportVertex[]> verts(new ExportVertex[capacity]);
    std::unique_ptr<ExportFace[]> faces(new ExportFace[in.faces]);
    std::uint32_t welded = 0;
    for (auto _ : state) {
        WeldIndex index;
        if (hashed && !index.reserve(static_cast<std::uint32_t>(capacity))) {
            state.SkipWithError("out of memory");
            break;
        }
        PolygonWelder welder(in.points, in.normals, in.us, in.vs, verts.get(), 0, faces.get(),
                             index);
        for (MItMeshPolygon it(in.path); !it.isDone(); it.next()) {
            welder.add(it);
        }
        welded = welder.finish();
        benchmark::DoNotOptimize(faces.get());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * in.faces);
    state.counters["polygons"] = in.faces;
    state.counters["vertices"] = welded;
}

void BM_WeldHashed(benchmark::State& state) {
    weldAll(state, true);
}
BENCHMARK(BM_WeldHashed)
    ->ArgName("side")
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

// Quadratic in the mesh: only small grids.
void BM_WeldLinear(benchmark::State& state) {
    weldAll(state, false);
}
BENCHMARK(BM_WeldLinear)
    ->ArgName("side")
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond);

// Everything the command does on a 1000 x 1000 grid: sampling, welding, texture lookup, the
// file written and synced. range(0) is the file kind.
void BM_ExportMesh(benchmark::State& state) {
    if (!gridmesh::openGridScene(1000).isValid()) {
        state.SkipWithError("the grid scene could not be built");
        return;
    }
    testsupport::TempDir folder;
    const std::uint32_t kind = static_cast<std::uint32_t>(state.range(0));
    const MString target(folder.file(kind == 0 ? "grid.xml" : "grid.mrf"));
    const QuietMessages quiet;
    for (auto _ : state) {
        if (exportMesh(target, kind) != MStatus::kSuccess) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    std::error_code ignored;
    state.counters["file_MB"] =
        static_cast<double>(std::filesystem::file_size(target.asChar(), ignored)) / 1e6;
}
BENCHMARK(BM_ExportMesh)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
