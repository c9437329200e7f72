// The mesh file reader on a file of a million vertices and a million faces, each kind read from
// memory, beside what it is measured against: one memcpy of the binary file's bytes, and a plain
// std::istream loop of >> over the XML document.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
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
#include "tessary/MeshReader.h"
#include "writers/MeshWriters.h"

namespace {

constexpr std::uint32_t kVertices = 1000000;
constexpr std::uint32_t kFaces = 1000000;

struct Files {
    std::string binary;
    std::string xml;
};

std::string slurp(const std::string& path) {
    std::string reason;
    std::optional<tessary::FileBytes> bytes = tessary::FileBytes::open(path, reason);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size())
                 : std::string();
}

// Both kinds of one mesh as the writers give them: coordinates of a few metres, unit-ish
// normals, UVs in [0, 1], faces over the whole vertex table.
const Files& files() {
    static const Files written = [] {
        const benchmesh::Tables tables = benchmesh::randomTables(kVertices, kFaces, 7);
        const std::vector<ExportVertex>& verts = tables.verts;
        const std::vector<ExportFace>& faces = tables.faces;
        const MStringArray& texNames = tables.texNames;
        const MDagPath path = benchmesh::openHullScene();
        const MFnMesh mesh(path);

        testsupport::TempDir folder;
        Files f;
        const MString bin(folder.file("bench.mrf"));
        const MString xml(folder.file("bench.xml"));
        if (writeBinaryMesh(bin, verts.data(), kVertices, faces.data(), kFaces, 1).ok()) {
            f.binary = slurp(bin.asChar());
        }
        if (writeXmlMesh(xml, mesh, path, verts.data(), kVertices, faces.data(), kFaces, texNames,
                         1)
                .ok()) {
            f.xml = slurp(xml.asChar());
        }
        return f;
    }();
    return written;
}

void setBytes(benchmark::State& state, const std::string& bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

// What loading the binary kind is measured against: its bytes copied once.
void BM_MemcpyBinaryFile(benchmark::State& state) {
    const std::string& bytes = files().binary;
    std::vector<char> target(bytes.size());
    std::memset(target.data(), 1, target.size());  // the pages are there before timing
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    setBytes(state, bytes);
}
BENCHMARK(BM_MemcpyBinaryFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same into memory just allocated, as a loader that owns its copy must.
void BM_MemcpyBinaryFileToNewMemory(benchmark::State& state) {
    const std::string& bytes = files().binary;
    for (auto _ : state) {
        std::unique_ptr<char[]> target(new char[bytes.size()]);
        std::memcpy(target.get(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.get());
        benchmark::ClobberMemory();
    }
    setBytes(state, bytes);
}
BENCHMARK(BM_MemcpyBinaryFileToNewMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Validating and viewing the blocks in place.
void BM_ViewBinaryFile(benchmark::State& state) {
    const std::string& bytes = files().binary;
    for (auto _ : state) {
        tessary::BinaryViewResult result = tessary::viewBinary(bytes.data(), bytes.size());
        if (!result.report.valid()) {
            state.SkipWithError("the file does not validate");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    setBytes(state, bytes);
}
BENCHMARK(BM_ViewBinaryFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Validating and loading into a mesh of its own, bounds included.
void BM_ReadBinaryFile(benchmark::State& state) {
    const std::string& bytes = files().binary;
    for (auto _ : state) {
        tessary::ReadResult result =
            tessary::readMesh(bytes.data(), bytes.size(), tessary::FileKind::Binary);
        if (!result.report.valid()) {
            state.SkipWithError("the file does not validate");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    setBytes(state, bytes);
}
BENCHMARK(BM_ReadBinaryFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadXmlFile(benchmark::State& state) {
    const std::string& bytes = files().xml;
    for (auto _ : state) {
        tessary::ReadResult result =
            tessary::readMesh(bytes.data(), bytes.size(), tessary::FileKind::Xml);
        if (!result.report.valid()) {
            state.SkipWithError("the file does not validate");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    setBytes(state, bytes);
}
BENCHMARK(BM_ReadXmlFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// What reading the XML kind is measured against: a plain stream loop that skips to the end of
// each tag and reads whatever number follows with >>, checking nothing.
void BM_IstreamLoopXmlFile(benchmark::State& state) {
    const std::string& bytes = files().xml;
    for (auto _ : state) {
        std::istringstream in(bytes);
        std::vector<double> values;
        values.reserve(8 * std::size_t{kVertices} + 3 * std::size_t{kFaces} + 3);
        while (in.ignore(std::numeric_limits<std::streamsize>::max(), '>')) {
            const int next = in.peek();
            if (next == '-' || std::isdigit(next)) {
                double value = 0;
                in >> value;
                values.push_back(value);
            }
        }
        if (values.size() != values.capacity()) {
            state.SkipWithError("the loop did not read every value");
            break;
        }
        benchmark::DoNotOptimize(values);
    }
    setBytes(state, bytes);
}
BENCHMARK(BM_IstreamLoopXmlFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
