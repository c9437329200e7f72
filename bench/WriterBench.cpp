// Both writers on a mesh of about a million vertices and faces, written to a scratch folder,
// and the real-number formatter on its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BenchMesh.h"
#include "extract/ExportTables.h"
#include "host/MDagPath.h"
#include "host/MFnMesh.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneBuilder.h"
#include "support/TestSupport.h"
#include "writers/MeshWriters.h"
#include "writers/RealFormat.h"

namespace {

// The writers get bare pointers with these counts, so the generated tables must hold at least this
// many entries.
constexpr std::uint32_t kVertices = 1000000;
constexpr std::uint32_t kFaces = 1000000;

using BenchMesh = benchmesh::Tables;

const BenchMesh& benchMesh() {
    // Built on the first call and kept until the program ends. Each caller asks for it before its
    // timed loop, so generating it is not measured.
    static const BenchMesh mesh = benchmesh::randomTables(kVertices, kFaces, 5);
    return mesh;
}

void BM_WriteXmlMesh(benchmark::State& state) {
    const BenchMesh& m = benchMesh();
    const MDagPath path = benchmesh::openHullScene();
    const MFnMesh mesh(path);
    testsupport::TempDir folder;
    const MString target(folder.file("bench.xml"));
    for (auto _ : state) {
        const WriteOutcome outcome =
            writeXmlMesh(target, mesh, path, m.verts.data(), kVertices, m.faces.data(), kFaces,
                         m.texNames, m.texNames.length());
        if (!outcome.ok()) {
            // SkipWithError marks the run as failed but does not leave the loop; the break does
            // that.
            state.SkipWithError(outcome.reason.c_str());
            break;
        }
    }
    // With an error code passed in, file_size does not throw when there is no file, as can happen
    // after a failed write.
    std::error_code ignored;
    const auto size = std::filesystem::file_size(target.asChar(), ignored);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}
// Wall-clock time, because CPU time would leave out the time spent waiting on the disk.
BENCHMARK(BM_WriteXmlMesh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteBinaryMesh(benchmark::State& state) {
    const BenchMesh& m = benchMesh();
    testsupport::TempDir folder;
    const MString target(folder.file("bench.mrf"));
    for (auto _ : state) {
        const WriteOutcome outcome =
            writeBinaryMesh(target, m.verts.data(), kVertices, m.faces.data(), kFaces, 1);
        if (!outcome.ok()) {
            state.SkipWithError(outcome.reason.c_str());
            break;
        }
    }
    // Worked out from the counts instead of read from the disk: 12 + 32000000 + 12000000 =
    // 44000012 bytes a pass.
    const std::int64_t size = 12 + 32 * std::int64_t{kVertices} + 12 * std::int64_t{kFaces};
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_WriteBinaryMesh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FormatReal(benchmark::State& state) {
    const BenchMesh& m = benchMesh();
    char text[kRealFormMax];
    std::size_t i = 0;
    for (auto _ : state) {
        // Keeping the result and clobbering memory stops the compiler from dropping the formatting
        // as unused work.
        benchmark::DoNotOptimize(formatReal(m.verts[i].point.x, text));
        benchmark::ClobberMemory();
        // Wraps at the end of the table: with 1000000 vertices, index 999999 is followed by 0.
        i = (i + 1) % m.verts.size();
    }
}
BENCHMARK(BM_FormatReal);

// Throughput over a block of values of one family, so the loop's own cost stays small:
// 0 coordinates of a few metres, 1 floats in [-1, 1] widened, 2 the integers -1, 0 and 1,
// 3 values spread over many decades.
std::vector<double> formatFamily(int family) {
    // A fixed seed, so that runs with the same standard library format the same values.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> coord(-5.0, 5.0);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> small(-1, 1);
    std::uniform_real_distribution<double> decade(-12.0, 12.0);
    std::vector<double> values(4096);
    for (double& v : values) {
        switch (family) {
            case 0:
                v = coord(rng);
                break;
            case 1:
                // Widening is exact but exposes the float's rounding: 0.1f becomes about
                // 0.10000000149, so such values tend to need many digits as doubles.
                v = unit(rng);
                break;
            case 2:
                v = small(rng);
                break;
            default:
                // The exponent is drawn uniformly, so small magnitudes come up as often as large
                // ones: 3.5 gives about 3162, -3.5 about 0.000316. The low bit of another draw
                // picks the sign.
                v = std::pow(10.0, decade(rng)) * (rng() % 2 == 0 ? 1 : -1);
                break;
        }
    }
    return values;
}

void BM_FormatRealFamily(benchmark::State& state) {
    const std::vector<double> values = formatFamily(static_cast<int>(state.range(0)));
    char text[kRealFormMax];
    for (auto _ : state) {
        for (double v : values) {
            benchmark::DoNotOptimize(formatReal(v, text));
            benchmark::ClobberMemory();
        }
    }
    // Counts values, not passes: each iteration formats all 4096.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(values.size()));
}
// DenseRange includes both ends, so families 0, 1, 2 and 3 each get a run.
BENCHMARK(BM_FormatRealFamily)->ArgName("family")->DenseRange(0, 3);

}  // namespace
