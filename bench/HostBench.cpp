// The stand-in host's per-corner path: the polygon iterator's calls the export makes for every
// corner of every polygon, without the weld behind them.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "GridMesh.h"
#include "host/MFnMesh.h"

namespace {

// range(0) is the grid's side; the counter is per corner sampled (three per polygon).
void BM_SampleCorners(benchmark::State& state) {
    const MDagPath path = gridmesh::openGridScene(static_cast<unsigned>(state.range(0)));
    if (!path.isValid()) {
        state.SkipWithError("the grid scene could not be built");
        return;
    }
    std::int64_t corners = 0;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (MItMeshPolygon it(path); !it.isDone(); it.next()) {
            for (int j = 0; j < 3; ++j) {
                int uv = -1;
                const bool mapped = static_cast<bool>(it.getUVIndex(j, uv));
                sum += it.vertexIndex(j) + it.normalIndex(j) + (mapped ? uv : 0);
            }
            sum += it.index();
            corners += 3;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(corners);
}
BENCHMARK(BM_SampleCorners)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
