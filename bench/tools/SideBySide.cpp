// The export's steps against the references, in one process, on one generated mesh: a panel grid
// (see GridMesh.h) of width x height quads split into triangles. Prints one table of medians and
// ratios, the memory the export peaks at against what it holds, and the cost per polygon from
// 1k to 4M polygons.
//   tessary-side-by-side [--reps N] [--width W] [--no-series] [--export-only KIND] [--weld-only]
//                        [--import-only] [--series-only]
// --export-only runs nothing but the export of that file kind, for a profiler; --weld-only
// nothing but the weld and meshopt on the corner stream; --import-only nothing but the OBJ
// imports (the batch program's, in a child process, and the in-process one) against Assimp's;
// --series-only nothing but the cost per polygon from 1k to 4M polygons.
// References: meshopt_generateVertexRemap on the same corner records, one write() of the same
// bytes, std::to_chars and snprintf for the number formatter, Assimp's binary PLY and OBJ export
// of the same mesh and its import of that OBJ. Those whose library the build lacks are left out.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GridMesh.h"
#include "QuietMessages.h"
#include "command/ExportDriver.h"
#include "extract/ExportTables.h"
#include "extract/PolygonWelder.h"
#include "extract/WeldIndex.h"
#include "host/MFnMesh.h"
#include "support/TestSupport.h"
#include "writers/BinaryWriter.h"
#include "writers/RealFormat.h"
#include "writers/XmlWriter.h"

#ifdef TESSARY_HAVE_MESHOPT
#include <meshoptimizer.h>
#endif
#ifdef TESSARY_HAVE_ASSIMP
#include <assimp/scene.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#endif
#ifdef TESSARY_HAVE_IMPORT
#include "scenefiles/ImportConversion.h"
#include "scenefiles/SceneFile.h"
#endif

namespace {

const char* const kNull = "/dev/null";

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Median wall time of reps runs, in seconds.
double median(int reps, const std::function<void()>& step) {
    std::vector<double> times;
    for (int r = 0; r < reps; ++r) {
        const double start = now();
        step();
        times.push_back(now() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The process's CPU time so far, user and system, in seconds.
struct CpuTime {
    double user = 0;
    double system = 0;
};
CpuTime cpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + 1e-6 * t.tv_usec; };
    return CpuTime{seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// The median wall time of reps runs, and the mean CPU time of one in user and system mode (a
// mean: the system counts CPU time in ticks, too coarse for one short run), in seconds.
struct Timed {
    double wall = 0;
    CpuTime cpu;
};
Timed timed(int reps, const std::function<void()>& step) {
    const CpuTime before = cpuTime();
    Timed result;
    result.wall = median(reps, step);
    const CpuTime after = cpuTime();
    result.cpu.user = (after.user - before.user) / reps;
    result.cpu.system = (after.system - before.system) / reps;
    return result;
}

// Steps timed in rounds: each round runs every step once, in turn, so that a busy spell of the
// machine slows a step and its reference alike. median(k) is that of step k.
class Rounds {
  public:
    std::size_t add(std::function<void()> step) {
        steps_.push_back(std::move(step));
        return steps_.size() - 1;
    }
    void run(int reps) {
        times_.assign(steps_.size(), std::vector<double>());
        for (int r = 0; r < reps; ++r) {
            for (std::size_t k = 0; k < steps_.size(); ++k) {
                const double start = now();
                steps_[k]();
                times_[k].push_back(now() - start);
            }
        }
    }
    double median(std::size_t k) const {
        std::vector<double> t = times_[k];
        std::sort(t.begin(), t.end());
        return t.empty() ? 0.0 : t[t.size() / 2];
    }

  private:
    std::vector<std::function<void()>> steps_;
    std::vector<std::vector<double>> times_;
};

long statusKilobytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0) {
            return std::atol(line.c_str() + n);
        }
    }
    return -1;
}

// Peak resident memory a step adds, in bytes, measured in a child process so that neither the
// allocator's kept memory nor an earlier peak counts; -1 when the system cannot tell.
double peakBytes(const std::function<void()>& step) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        long added = -1;
        // The parent's freed heap goes back to the system first, or reusing it would look
        // free; writing 5 then resets the peak to what is resident now.
        malloc_trim(0);
        const int reset = open("/proc/self/clear_refs", O_WRONLY);
        if (reset >= 0 && write(reset, "5", 1) == 1) {
            const long base = statusKilobytes("VmRSS:");
            step();
            added = statusKilobytes("VmHWM:") - base;
        }
        if (write(fds[1], &added, sizeof added) != sizeof added) {
            _exit(1);
        }
        _exit(0);
    }
    close(fds[1]);
    long added = -1;
    if (child < 0 || read(fds[0], &added, sizeof added) != sizeof added) {
        added = -1;
    }
    close(fds[0]);
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    return added < 0 ? -1 : 1024.0 * static_cast<double>(added);
}

// The host arrays the driver fetches, and the corners it samples from them.
struct HostArrays {
    MPointArray points;
    MFloatVectorArray normals;
    MFloatArray us;
    MFloatArray vs;
    double bytes() const {
        return 32.0 * points.length() + 12.0 * normals.length() + 4.0 * us.length() +
               4.0 * vs.length();
    }
};

void fetch(const MDagPath& path, HostArrays& a) {
    MFnMesh mesh(path);
    a.points = MPointArray(static_cast<unsigned>(mesh.numVertices()), MPoint::origin);
    mesh.getPoints(a.points, MSpace::kWorld);
    a.us = MFloatArray(static_cast<unsigned>(mesh.numUVs()), 0.0f);
    a.vs = MFloatArray(static_cast<unsigned>(mesh.numUVs()), 0.0f);
    mesh.getUVs(a.us, a.vs);
    a.normals = MFloatVectorArray(static_cast<unsigned>(mesh.numNormals()), MFloatVector::zero);
    mesh.getNormals(a.normals, MSpace::kWorld);
}

// The corners of every polygon, through the host's iterator, as the weld samples them.
void sample(const MDagPath& path, const HostArrays& a, std::vector<ExportVertex>& corners) {
    std::size_t k = 0;
    for (MItMeshPolygon it(path); !it.isDone(); it.next()) {
        for (int j = 0; j < 3; ++j, ++k) {
            ExportVertex& c = corners[k];
            c.point = a.points[static_cast<unsigned>(it.vertexIndex(j))];
            c.normal = a.normals[static_cast<unsigned>(it.normalIndex(j))];
            int uv = -1;
            it.getUVIndex(j, uv);
            c.u = a.us[static_cast<unsigned>(uv)];
            c.v = a.vs[static_cast<unsigned>(uv)];
        }
    }
}

// The weld alone, over a corner stream: what meshopt's remap does on the same records. It is not
// PolygonWelder, which samples each corner from the host arrays as it welds (so meshopt has no
// like input there), but the same WeldIndex calls in the same order: each corner is hashed and
// its slots start loading four polygons ahead of its search, as the export's welder does. The
// side-by-side run checks that both give PolygonWelder's tables.
std::uint32_t weldStream(const std::vector<ExportVertex>& corners, ExportVertex* verts,
                         std::uint32_t* remap, WeldIndex& index) {
    constexpr std::size_t kAhead = 12;
    constexpr std::size_t kRing = 16;
    static_assert(kAhead < kRing, "a corner's hash is kept until its search");
    static_assert((kRing & (kRing - 1)) == 0, "a place in the ring is a mask of the count");
    std::uint64_t hash[kRing];
    std::uint32_t count = 0;
    index.reserve(static_cast<std::uint32_t>(corners.size()));
    const std::size_t n = corners.size() / 3 * 3;
    for (std::size_t k = 0; k < std::min(kAhead, n); ++k) {
        hash[k % kRing] = WeldIndex::hashOf(corners[k]);
        index.prefetch(hash[k % kRing]);
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (k + kAhead < n) {
            hash[(k + kAhead) % kRing] = WeldIndex::hashOf(corners[k + kAhead]);
            index.prefetch(hash[(k + kAhead) % kRing]);
        }
        const ExportVertex& corner = corners[k];
        std::uint32_t position = index.find(corner, hash[k % kRing], verts);
        if (position == kNoVertex) {
            position = count;
            verts[count] = corner;
            index.insert(corner, hash[k % kRing], count);
            ++count;
        }
        remap[k] = position;
    }
    return count;
}

// The records meshopt compares byte by byte: the nine fields, packed.
constexpr std::size_t kPacked = 52;

std::vector<unsigned char> packed(const std::vector<ExportVertex>& corners) {
    std::vector<unsigned char> out(corners.size() * kPacked);
    for (std::size_t k = 0; k < corners.size(); ++k) {
        unsigned char* p = &out[k * kPacked];
        const ExportVertex& c = corners[k];
        const double point[4] = {c.point.x, c.point.y, c.point.z, c.point.w};
        const float rest[5] = {c.normal.x, c.normal.y, c.normal.z, c.u, c.v};
        std::memcpy(p, point, sizeof point);
        std::memcpy(p + sizeof point, rest, sizeof rest);
    }
    return out;
}

std::vector<char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

void writeOnce(const std::vector<char>& bytes) {
    const int fd = open(kNull, O_WRONLY);
    if (fd >= 0) {
        if (write(fd, bytes.data(), bytes.size()) < 0) {
            std::perror("write");
        }
        close(fd);
    }
}

// What a step wrote: the byte count and their FNV-1a hash.
struct Written {
    std::uint64_t size = 0;
    std::uint64_t hash = 0xCBF29CE484222325ull;
    void add(const char* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            hash = (hash ^ static_cast<unsigned char>(data[i])) * 0x100000001B3ull;
        }
        size += n;
    }
    bool operator==(const Written& other) const { return size == other.size && hash == other.hash; }
};

// A file's bytes, read a block at a time so that a large file is never held whole.
Written writtenIn(const std::string& path) {
    Written w;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        w.add(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    return w;
}

// What step writes to the path it is given, a pipe read on a second thread: like /dev/null, the
// target the timed runs write to, it is not a regular file, so the writer takes the same path.
Written writtenThrough(const std::function<void(const MString&)>& step) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    Written w;
    std::thread reader([&w, fd = fds[0]] {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                w.add(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    });
    step(MString(("/dev/fd/" + std::to_string(fds[1])).c_str()));
    close(fds[1]);
    reader.join();
    close(fds[0]);
    return w;
}

// Each step that is timed writing to /dev/null, run once more into a pipe: what it wrote must be
// the file the export writes to a real path, byte for byte (size and hash), or the timings
// measure something else. Prints one line a step; false when any differs.
bool checkWrites(
    const char* what, const std::string& file,
    const std::vector<std::pair<const char*, std::function<void(const MString&)>>>& steps) {
    const Written expected = writtenIn(file);
    bool same = true;
    for (const auto& step : steps) {
        const Written got = writtenThrough(step.second);
        std::printf("  %-40s %12llu bytes, hash %016llx: %s\n", step.first,
                    static_cast<unsigned long long>(got.size),
                    static_cast<unsigned long long>(got.hash),
                    got == expected ? "same" : "DIFFERS");
        same = same && got == expected;
    }
    std::printf("  %-40s %12llu bytes, hash %016llx\n", what,
                static_cast<unsigned long long>(expected.size),
                static_cast<unsigned long long>(expected.hash));
    return same;
}

// The export of kind to a real file, checked against the same export into a pipe.
bool checkExport(std::uint32_t kind, const testsupport::TempDir& folder) {
    const std::string file = folder.file(kind == 0 ? "check.xml" : "check.mrf");
    if (exportMesh(MString(file.c_str()), kind) != MStatus::kSuccess) {
        std::fprintf(stderr, "the export to %s failed\n", file.c_str());
        return false;
    }
    const bool same = checkWrites(
        kind == 0 ? "exportMesh, XML, to a real file" : "exportMesh, binary, to a real file", file,
        {{kind == 0 ? "exportMesh, XML" : "exportMesh, binary",
          [kind](const MString& to) { exportMesh(to, kind); }}});
    std::remove(file.c_str());
    return same;
}

// Every value of the XML document formatted once: 8 reals a vertex, 3 integers a face.
template <typename Real>
std::size_t formatAll(const ExportVertex* verts, std::uint32_t n, std::uint32_t faceValues,
                      Real real) {
    char text[64];
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const ExportVertex& v = verts[i];
        const double values[8] = {v.point.x,  v.point.y,  v.point.z, v.normal.x,
                                  v.normal.y, v.normal.z, v.u,       v.v};
        for (double x : values) {
            total += real(x, text);
        }
    }
    for (std::uint32_t j = 0; j < faceValues; ++j) {
        total += static_cast<std::size_t>(std::to_chars(text, text + sizeof text, j).ptr - text);
    }
    return total;
}

#ifdef TESSARY_HAVE_ASSIMP
// The welded tables as an Assimp scene: one triangle mesh with normals and one UV channel.
std::unique_ptr<aiScene> assimpScene(const ExportVertex* verts, std::uint32_t n,
                                     const std::uint32_t* remap, std::uint32_t f) {
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("grid");
    scene->mRootNode->mNumMeshes = 1;
    scene->mRootNode->mMeshes = new unsigned int[1]{0};
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial* [1] { new aiMaterial() };
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh* [1] { new aiMesh() };
    aiMesh& mesh = *scene->mMeshes[0];
    mesh.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh.mNumVertices = n;
    mesh.mVertices = new aiVector3D[n];
    mesh.mNormals = new aiVector3D[n];
    mesh.mTextureCoords[0] = new aiVector3D[n];
    mesh.mNumUVComponents[0] = 2;
    for (std::uint32_t i = 0; i < n; ++i) {
        const ExportVertex& v = verts[i];
        mesh.mVertices[i] = aiVector3D(static_cast<float>(v.point.x), static_cast<float>(v.point.y),
                                       static_cast<float>(v.point.z));
        mesh.mNormals[i] = aiVector3D(v.normal.x, v.normal.y, v.normal.z);
        mesh.mTextureCoords[0][i] = aiVector3D(v.u, v.v, 0.0f);
    }
    mesh.mNumFaces = f;
    mesh.mFaces = new aiFace[f];
    for (std::uint32_t j = 0; j < f; ++j) {
        mesh.mFaces[j].mNumIndices = 3;
        mesh.mFaces[j].mIndices =
            new unsigned int[3]{remap[3 * j], remap[3 * j + 1], remap[3 * j + 2]};
    }
    return scene;
}

void assimpExport(const aiScene& scene, const char* format) {
    Assimp::Exporter exporter;
    if (exporter.ExportToBlob(&scene, format) == nullptr) {
        std::fprintf(stderr, "Assimp %s export failed: %s\n", format, exporter.GetErrorString());
    }
}
#endif

struct Row {
    std::string step;
    double seconds;
    std::string reference;
    double referenceSeconds;  // 0 when the step has no reference
};

void printRows(const std::vector<Row>& rows) {
    std::printf("%-44s %10s   %-48s %10s %7s\n", "step", "ms", "reference (same input, same run)",
                "ms", "ratio");
    for (const Row& r : rows) {
        if (r.referenceSeconds > 0) {
            std::printf("%-44s %10.1f   %-48s %10.1f %7.2f\n", r.step.c_str(), 1e3 * r.seconds,
                        r.reference.c_str(), 1e3 * r.referenceSeconds,
                        r.seconds / r.referenceSeconds);
        } else {
            std::printf("%-44s %10.1f   %-48s %10s %7s\n", r.step.c_str(), 1e3 * r.seconds,
                        r.reference.c_str(), "-", "-");
        }
    }
}

struct Options {
    int reps = 5;
    unsigned width = 1000;  // height is half of it
    bool series = true;
    int exportOnly = -1;  // a file kind: run only that export, reps times, for a profiler
    bool weldOnly = false;
    bool importOnly = false;
    bool seriesOnly = false;
};

#ifdef TESSARY_HAVE_IMPORT
// Runs a program to its end with its output dropped; false unless it exited with status 0.
bool runProgram(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// This program's own file, and the batch program's beside it; empty when unknown.
std::string ownProgram() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::string batchProgram() {
    const std::string self = ownProgram();
    const std::size_t slash = self.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    const std::string batch = self.substr(0, slash + 1) + "tessary-batch";
    return access(batch.c_str(), X_OK) == 0 ? batch : std::string();
}

struct ImportTimes {
    double batch = 0;          // tessary-batch -q FILE, the whole process
    double assimpProcess = 0;  // the importer library's read in a process of its own
    double inProcess = 0;      // the importer and the conversion in this process
    double assimp = 0;         // the importer library's own read in this process
};

// The mesh written as OBJ, then imported: by the batch program and by the importer library, each
// as a whole process of its own, in alternating runs; then both in this process. Each import's
// scene is dropped inside the measured time.
ImportTimes importTimes(const aiScene& scene, const testsupport::TempDir& folder, int reps) {
    const std::string objFile = folder.file("grid.obj");
    {
        Assimp::Exporter exporter;
        exporter.Export(&scene, "obj", objFile);
    }
    ImportTimes times;
    const int runs = std::max(3, std::min(reps, 5));
    const std::string batch = batchProgram();
    if (!batch.empty()) {
        Rounds rounds;
        const std::size_t batchRound = rounds.add([&] {
            if (!runProgram({batch, "-q", objFile})) {
                std::fprintf(stderr, "tessary-batch failed on the OBJ\n");
            }
        });
        const std::size_t assimpRound = rounds.add([&] {
            if (!runProgram({ownProgram(), "--assimp-read", objFile})) {
                std::fprintf(stderr, "Assimp's OBJ import failed\n");
            }
        });
        rounds.run(runs);
        times.batch = rounds.median(batchRound);
        times.assimpProcess = rounds.median(assimpRound);
    }
    times.inProcess = median(runs, [&] {
        scenefiles::SceneRead result = scenefiles::importScene(objFile);
        if (result.scene() == nullptr) {
            std::fprintf(stderr, "the OBJ import failed\n");
        }
    });
    times.assimp = median(runs, [&] {
        Assimp::Importer importer;
        if (importer.ReadFile(objFile, 0) == nullptr) {
            std::fprintf(stderr, "Assimp's OBJ import failed\n");
        }
    });
    std::remove(objFile.c_str());
    std::remove(folder.file("grid.mtl").c_str());
    return times;
}

// Only the imports, for work on the import path.
void importOnly(const Options& options, const testsupport::TempDir& folder) {
    const MDagPath path =
        gridmesh::openMeshScene(gridmesh::panelGrid(options.width, options.width / 2));
    HostArrays arrays;
    fetch(path, arrays);
    const std::uint32_t faces = 2 * options.width * (options.width / 2);
    const std::size_t cornerCount = 3 * static_cast<std::size_t>(faces);
    std::vector<ExportVertex> corners(cornerCount);
    sample(path, arrays, corners);
    std::unique_ptr<ExportVertex[]> verts(new ExportVertex[cornerCount]);
    std::vector<std::uint32_t> remap(cornerCount);
    WeldIndex index;
    const std::uint32_t welded = weldStream(corners, verts.get(), remap.data(), index);
    const std::unique_ptr<aiScene> scene = assimpScene(verts.get(), welded, remap.data(), faces);
    const ImportTimes times = importTimes(*scene, folder, options.reps);
    std::printf(
        "OBJ of %u triangles, whole processes: tessary-batch -q %.1f ms, Assimp's read %.1f ms, "
        "ratio %.2f (goal <= 1.15)\nin this process: the import %.1f ms, Assimp's read %.1f ms, "
        "ratio %.2f\n",
        faces, 1e3 * times.batch, 1e3 * times.assimpProcess,
        times.assimpProcess > 0 ? times.batch / times.assimpProcess : 0.0, 1e3 * times.inProcess,
        1e3 * times.assimp, times.inProcess / times.assimp);
}
#endif

// The weld and meshopt alone on the same corners, for quick comparisons of the weld.
void weldOnly(const Options& options) {
    const MDagPath path =
        gridmesh::openMeshScene(gridmesh::panelGrid(options.width, options.width / 2));
    HostArrays arrays;
    fetch(path, arrays);
    const std::size_t cornerCount =
        3 * static_cast<std::size_t>(options.width) * (options.width / 2) * 2;
    std::vector<ExportVertex> corners(cornerCount);
    sample(path, arrays, corners);
    std::unique_ptr<ExportVertex[]> verts(new ExportVertex[cornerCount]);
    std::vector<std::uint32_t> remap(cornerCount);
    const double weld = median(options.reps, [&] {
        WeldIndex index;
        weldStream(corners, verts.get(), remap.data(), index);
    });
    double reference = 0;
#ifdef TESSARY_HAVE_MESHOPT
    const std::vector<unsigned char> records = packed(corners);
    std::vector<unsigned int> meshoptRemap(cornerCount);
    reference = median(options.reps, [&] {
        meshopt_generateVertexRemap(meshoptRemap.data(), nullptr, cornerCount, records.data(),
                                    cornerCount, kPacked);
    });
#endif
    std::printf("WeldIndex %.1f ms, meshopt %.1f ms, ratio %.2f\n", 1e3 * weld, 1e3 * reference,
                reference > 0 ? weld / reference : 0.0);
}

// One mesh: every step and reference. Returns the figures the goals are judged by.
void sideBySide(const Options& options, const testsupport::TempDir& folder) {
    const unsigned width = options.width;
    const unsigned height = width / 2;
    const MDagPath path = gridmesh::openMeshScene(gridmesh::panelGrid(width, height));
    if (!path.isValid()) {
        std::fprintf(stderr, "the grid scene could not be built\n");
        std::exit(1);
    }
    const std::uint32_t faces = 2 * width * height;
    const std::size_t cornerCount = 3 * static_cast<std::size_t>(faces);
    const int reps = options.reps;
    std::vector<Row> rows;

    HostArrays arrays;
    const double fetchTime = median(reps, [&] { fetch(path, arrays); });
    std::vector<ExportVertex> corners(cornerCount);
    const double sampleTime = median(reps, [&] { sample(path, arrays, corners); });

    std::unique_ptr<ExportVertex[]> verts(new ExportVertex[cornerCount]);
    std::vector<std::uint32_t> remap(cornerCount);
    std::uint32_t welded = 0;
    // The steps the goals compare run in rounds, below; here once for their results.
    auto weldStep = [&] {
        WeldIndex index;
        welded = weldStream(corners, verts.get(), remap.data(), index);
    };
    weldStep();
    Rounds rounds;
    const std::size_t weldRound = rounds.add(weldStep);

    double meshoptTime = 0;
#ifdef TESSARY_HAVE_MESHOPT
    const std::vector<unsigned char> records = packed(corners);
    std::vector<unsigned int> meshoptRemap(cornerCount);
    std::size_t meshoptCount = 0;
    auto meshoptStep = [&] {
        meshoptCount = meshopt_generateVertexRemap(meshoptRemap.data(), nullptr, cornerCount,
                                                   records.data(), cornerCount, kPacked);
    };
    meshoptStep();
    const std::size_t meshoptRound = rounds.add(meshoptStep);
    // Both number vertices in order of first appearance, so exact welds give equal tables.
    const bool same =
        meshoptCount == welded && std::equal(remap.begin(), remap.end(), meshoptRemap.begin());
#endif

    std::vector<ExportFace> loopTable(faces);
    std::uint32_t loopWelded = 0;
    const double loopTime = median(reps, [&] {
        WeldIndex index;
        index.reserve(static_cast<std::uint32_t>(cornerCount));
        PolygonWelder welder(arrays.points, arrays.normals, arrays.us, arrays.vs, verts.get(), 0,
                             loopTable.data(), index);
        for (MItMeshPolygon it(path); !it.isDone(); it.next()) {
            welder.add(it);
        }
        loopWelded = welder.finish();
    });

    const std::vector<ExportFace>* faceTable = nullptr;
    std::vector<ExportFace> faceRecords(faces);
    bool loopSame = loopWelded == welded;
    for (std::uint32_t j = 0; j < faces; ++j) {
        faceRecords[j] = ExportFace{remap[3 * j], remap[3 * j + 1], remap[3 * j + 2]};
        const ExportFace& f = loopTable[j];
        loopSame = loopSame && f.a == faceRecords[j].a && f.b == faceRecords[j].b &&
                   f.c == faceRecords[j].c;
    }
    faceTable = &faceRecords;
    MStringArray texNames;
    const double binaryWriterTime = median(reps, [&] {
        writeBinaryMesh(MString(kNull), verts.get(), welded, faceTable->data(), faces, 0);
    });
    MFnMesh mesh(path);
    const double xmlWriterTime = median(reps, [&] {
        writeXmlMesh(MString(kNull), mesh, path, verts.get(), welded, faceTable->data(), faces,
                     texNames, 0);
    });

    const std::size_t binaryRound = rounds.add([] { exportMesh(MString(kNull), 1); });
    const std::size_t xmlRound = rounds.add([] { exportMesh(MString(kNull), 0); });

    // The output's bytes, for the one write() they are measured against.
    const std::string binaryFile = folder.file("grid.mrf");
    const std::string xmlFile = folder.file("grid.xml");
    exportMesh(MString(binaryFile.c_str()), 1);
    exportMesh(MString(xmlFile.c_str()), 0);
    std::vector<char> bytes = fileBytes(binaryFile);
    const double binaryBytes = static_cast<double>(bytes.size());
    const double writeBinaryTime = median(reps, [&] { writeOnce(bytes); });
    bytes = fileBytes(xmlFile);
    const double xmlBytes = static_cast<double>(bytes.size());
    const double writeXmlTime = median(reps, [&] { writeOnce(bytes); });
    bytes = std::vector<char>();

    std::size_t sink = 0;
    const std::size_t formatRound = rounds.add([&] {
        sink += formatAll(verts.get(), welded, 3 * faces,
                          [](double x, char* text) { return formatReal(x, text); });
    });
    rounds.run(reps);
    const double weldTime = rounds.median(weldRound);
#ifdef TESSARY_HAVE_MESHOPT
    meshoptTime = rounds.median(meshoptRound);
#endif
    const double binaryTime = rounds.median(binaryRound);
    const double xmlTime = rounds.median(xmlRound);
    const double formatTime = rounds.median(formatRound);
    const double toCharsTime = median(reps, [&] {
        sink += formatAll(verts.get(), welded, 3 * faces, [](double x, char* text) {
            return static_cast<std::size_t>(
                std::to_chars(text, text + 64, x, std::chars_format::general, 6).ptr - text);
        });
    });
    const double snprintfTime = median(reps, [&] {
        sink += formatAll(verts.get(), welded, 3 * faces, [](double x, char* text) {
            return static_cast<std::size_t>(std::snprintf(text, 64, "%g", x));
        });
    });

    std::printf(
        "Mesh: %u x %u quads as %u triangles, %zu corners welding to %u vertices; "
        "binary file %.1f MB, XML %.1f MB; medians of %d runs\n\n",
        width, height, faces, cornerCount, welded, binaryBytes / 1e6, xmlBytes / 1e6, reps);
    rows.push_back({"host arrays fetched (points, UVs, normals)", fetchTime, "", 0});
    rows.push_back({"corners sampled through the host iterator", sampleTime, "", 0});
#ifdef TESSARY_HAVE_MESHOPT
    rows.push_back({"WeldIndex over the corner stream", weldTime,
                    "meshopt_generateVertexRemap, 52-byte records", meshoptTime});
#else
    rows.push_back({"WeldIndex over the corner stream", weldTime, "(meshoptimizer not built)", 0});
#endif
    rows.push_back({"PolygonWelder loop (sampling + weld)", loopTime,
                    "meshopt remap + one write() of the binary", meshoptTime + writeBinaryTime});
    rows.push_back({"writeBinaryMesh to /dev/null", binaryWriterTime,
                    "one write() of the same bytes", writeBinaryTime});
    rows.push_back({"writeXmlMesh to /dev/null", xmlWriterTime,
                    "formatReal of every value + one write()", formatTime + writeXmlTime});
    rows.push_back(
        {"formatReal of every value", formatTime, "std::to_chars, general, 6 digits", toCharsTime});
    rows.push_back({"formatReal of every value", formatTime, "snprintf %g", snprintfTime});
    const double binaryReference = meshoptTime + writeBinaryTime;
    const double xmlReference = meshoptTime + formatTime + writeXmlTime;
    rows.push_back({"exportMesh, binary, to /dev/null", binaryTime, "meshopt remap + one write()",
                    binaryReference});
    rows.push_back({"exportMesh, XML, to /dev/null", xmlTime,
                    "meshopt remap + formatReal + one write()", xmlReference});

#ifdef TESSARY_HAVE_ASSIMP
    const std::unique_ptr<aiScene> scene = assimpScene(verts.get(), welded, remap.data(), faces);
    const double plyTime = median(reps, [&] { assimpExport(*scene, "plyb"); });
    const double objTime = median(reps, [&] { assimpExport(*scene, "obj"); });
    rows.push_back({"exportMesh, binary, to /dev/null", binaryTime,
                    "Assimp binary PLY export (to memory)", plyTime});
    rows.push_back(
        {"exportMesh, XML, to /dev/null", xmlTime, "Assimp OBJ export (to memory)", objTime});
#endif
#ifdef TESSARY_HAVE_IMPORT
    const ImportTimes import = importTimes(*scene, folder, reps);
    rows.push_back({"OBJ import: tessary-batch -q, whole process", import.batch,
                    "Assimp ReadFile, no steps, whole process", import.assimpProcess});
    rows.push_back({"OBJ import in this process (scenefiles)", import.inProcess,
                    "Assimp ReadFile, no steps, in this process", import.assimp});
#endif
    printRows(rows);

    // Peak memory against what the export holds: the welded records in use, the face table
    // and the host arrays; the binary writer's staging comes on top of them while it writes.
    const double held = static_cast<double>(sizeof(ExportVertex)) * welded +
                        static_cast<double>(sizeof(ExportFace)) * faces + arrays.bytes();
    const double staging = 32.0 * welded + 12.0 * faces;
    const double binaryPeak = peakBytes([] { exportMesh(MString(kNull), 1); });
    const double xmlPeak = peakBytes([] { exportMesh(MString(kNull), 0); });
    std::printf(
        "\nMemory: the export holds %.1f MB (records %.1f, faces %.1f, host arrays "
        "%.1f); the binary writer stages %.1f MB more\n",
        held / 1e6, sizeof(ExportVertex) * welded / 1e6, sizeof(ExportFace) * faces / 1e6,
        arrays.bytes() / 1e6, staging / 1e6);
    std::printf("%-44s %10s %12s %14s\n", "step", "peak MB", "/ held", "/ held+staging");
    std::printf("%-44s %10.1f %12.2f %14.2f\n", "exportMesh, binary", binaryPeak / 1e6,
                binaryPeak / held, binaryPeak / (held + staging));
    std::printf("%-44s %10.1f %12.2f %14s\n", "exportMesh, XML", xmlPeak / 1e6, xmlPeak / held,
                "-");
#ifdef TESSARY_HAVE_ASSIMP
    const double plyPeak = peakBytes([&] { assimpExport(*scene, "plyb"); });
    std::printf("%-44s %10.1f %12s %14s\n", "Assimp binary PLY export (reference)", plyPeak / 1e6,
                "-", "-");
#endif

    std::printf("\nGoals (ratio, goal):\n");
    std::printf("  exportMesh binary / (meshopt remap + write())       %6.2f  <= 1.30\n",
                binaryTime / binaryReference);
    std::printf("  exportMesh XML / (meshopt + formatReal + write())   %6.2f  <= 1.30\n",
                xmlTime / xmlReference);
#ifdef TESSARY_HAVE_MESHOPT
    std::printf(
        "  WeldIndex / meshopt remap, same records             %6.2f  <= 0.70"
        "   (tables identical: %s)\n",
        weldTime / meshoptTime, same ? "yes" : "NO");
#endif
    std::printf("  peak memory of the binary export / held             %6.2f  <= 1.50\n",
                binaryPeak / held);
#ifdef TESSARY_HAVE_IMPORT
    std::printf("  OBJ import, tessary-batch / Assimp, whole processes %6.2f  <= 1.15\n",
                import.assimpProcess > 0 ? import.batch / import.assimpProcess : 0.0);
#endif
    if (sink == 42) {
        std::printf(" ");
    }

    std::printf("\nFiles the timed steps write, against the export to a real file:\n");
    const bool binarySame =
        checkWrites("exportMesh, binary, to a real file", binaryFile,
                    {{"writeBinaryMesh",
                      [&](const MString& to) {
                          writeBinaryMesh(to, verts.get(), welded, faceTable->data(), faces, 0);
                      }},
                     {"exportMesh, binary", [](const MString& to) { exportMesh(to, 1); }}});
    const bool xmlSame =
        checkWrites("exportMesh, XML, to a real file", xmlFile,
                    {{"writeXmlMesh",
                      [&](const MString& to) {
                          writeXmlMesh(to, mesh, path, verts.get(), welded, faceTable->data(),
                                       faces, texNames, 0);
                      }},
                     {"exportMesh, XML", [](const MString& to) { exportMesh(to, 0); }}});
    if (!binarySame || !xmlSame) {
        std::fprintf(stderr, "a timed step wrote other bytes than the export to a real file\n");
        std::exit(1);
    }
    if (!loopSame) {
        std::fprintf(stderr, "the timed weld gave other tables than PolygonWelder\n");
        std::exit(1);
    }
#ifdef TESSARY_HAVE_MESHOPT
    if (!same) {
        std::fprintf(stderr, "the weld and meshopt numbered the corners differently\n");
        std::exit(1);
    }
#endif
}

// The cost per polygon of the whole binary export and of the weld from 1k to 4M polygons,
// against that at 100k; false when an export it timed wrote other bytes than to a real file.
bool series(const Options& options, const testsupport::TempDir& folder) {
    struct Size {
        unsigned width;
        unsigned height;
    };
    const Size sizes[] = {{32, 16}, {100, 50}, {316, 158}, {1000, 500}, {2000, 1000}};
    struct Point {
        double polygons;
        double exportNs;
        double userNs;    // the export's CPU time in user mode
        double systemNs;  // and in the system, nearly all of it zeroing fresh pages
        double weldNs;
        double meshoptNs;
    };
    std::vector<Point> points;
    std::printf("\nThe files the series times, against the export to a real file:\n");
    bool checked = true;
    for (const Size& size : sizes) {
        const MDagPath path = gridmesh::openMeshScene(gridmesh::panelGrid(size.width, size.height));
        const std::uint32_t faces = 2 * size.width * size.height;
        const std::size_t cornerCount = 3 * static_cast<std::size_t>(faces);
        // Small meshes are run more often, so each figure rests on about the same work.
        const int reps = std::max(options.reps, static_cast<int>(3000000 / faces));
        HostArrays arrays;
        fetch(path, arrays);
        std::vector<ExportVertex> corners(cornerCount);
        sample(path, arrays, corners);
        std::unique_ptr<ExportVertex[]> verts(new ExportVertex[cornerCount]);
        std::vector<std::uint32_t> remap(cornerCount);
        Point p{static_cast<double>(faces), 0, 0, 0, 0, 0};
        const Timed exported = timed(reps, [&] { exportMesh(MString(kNull), 1); });
        p.exportNs = 1e9 * exported.wall / faces;
        p.userNs = 1e9 * exported.cpu.user / faces;
        p.systemNs = 1e9 * exported.cpu.system / faces;
        p.weldNs = 1e9 *
                   median(reps,
                          [&] {
                              WeldIndex index;
                              weldStream(corners, verts.get(), remap.data(), index);
                          }) /
                   faces;
#ifdef TESSARY_HAVE_MESHOPT
        const std::vector<unsigned char> records = packed(corners);
        std::vector<unsigned int> meshoptRemap(cornerCount);
        p.meshoptNs =
            1e9 *
            median(reps,
                   [&] {
                       meshopt_generateVertexRemap(meshoptRemap.data(), nullptr, cornerCount,
                                                   records.data(), cornerCount, kPacked);
                   }) /
            faces;
#endif
        points.push_back(p);
        checked = checked && checkExport(1, folder);
    }
    const Point& base = points[2];
    std::printf(
        "\nCost per polygon (ns), against 100k polygons (goal for the export at 4M: "
        "<= 1.15);\nuser and system: the export's CPU time in each, the mean over the same "
        "runs:\n");
    std::printf("%10s %12s %8s %7s %7s %12s %8s %12s %8s\n", "polygons", "exportMesh", "x100k",
                "user", "system", "WeldIndex", "x100k", "meshopt", "x100k");
    for (const Point& p : points) {
        std::printf("%10.0f %12.1f %8.2f %7.1f %7.1f %12.1f %8.2f %12.1f %8.2f\n", p.polygons,
                    p.exportNs, p.exportNs / base.exportNs, p.userNs, p.systemNs, p.weldNs,
                    p.weldNs / base.weldNs, p.meshoptNs,
                    base.meshoptNs > 0 ? p.meshoptNs / base.meshoptNs : 0.0);
    }
    return checked;
}

}  // namespace

int main(int argc, char** argv) {
    // The export reports each file it writes; the rounds would print it thousands of times.
    const QuietMessages quiet;
#ifdef TESSARY_HAVE_IMPORT
    // The reference for the batch program's import: the importer library's read alone, in a
    // process of its own.
    if (argc == 3 && std::string(argv[1]) == "--assimp-read") {
        Assimp::Importer importer;
        return importer.ReadFile(argv[2], 0) != nullptr ? 0 : 1;
    }
#endif
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--reps" && i + 1 < argc) {
            options.reps = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--width" && i + 1 < argc) {
            options.width = static_cast<unsigned>(std::max(2, std::atoi(argv[++i])));
        } else if (arg == "--no-series") {
            options.series = false;
        } else if (arg == "--series-only") {
            options.seriesOnly = true;
        } else if (arg == "--import-only") {
            options.importOnly = true;
        } else if (arg == "--weld-only") {
            options.weldOnly = true;
        } else if (arg == "--export-only" && i + 1 < argc) {
            options.exportOnly = std::atoi(argv[++i]) == 0 ? 0 : 1;
        } else {
            std::fprintf(stderr,
                         "usage: tessary-side-by-side [--reps N] [--width W] "
                         "[--no-series] [--series-only] [--export-only KIND] [--weld-only] "
                         "[--import-only]\n");
            return 2;
        }
    }
    if (options.weldOnly) {
        weldOnly(options);
        return 0;
    }
    testsupport::TempDir folder;
    if (options.exportOnly >= 0) {
        gridmesh::openMeshScene(gridmesh::panelGrid(options.width, options.width / 2));
        const double seconds = median(options.reps, [&] {
            exportMesh(MString(kNull), static_cast<std::uint32_t>(options.exportOnly));
        });
        std::printf("exportMesh, kind %d: %.1f ms\n", options.exportOnly, 1e3 * seconds);
        return checkExport(static_cast<std::uint32_t>(options.exportOnly), folder) ? 0 : 1;
    }
    if (options.importOnly) {
#ifdef TESSARY_HAVE_IMPORT
        importOnly(options, folder);
        return 0;
#else
        std::fprintf(stderr, "this build has no importer\n");
        return 1;
#endif
    }
    if (!options.seriesOnly) {
        sideBySide(options, folder);
    }
    if (options.series && !series(options, folder)) {
        std::fprintf(stderr, "an export the series timed wrote other bytes than to a real file\n");
        return 1;
    }
    return 0;
}
