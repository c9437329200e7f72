#pragma once
// Helpers shared by the tests (and the benchmarks' temporary folders). Scenes are made with
// host::SceneBuilder and reached only through the host API, as the plug-in reaches them; a step
// that must change its own process (limits, user, filtered calls) runs in a child.
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/MDagPath.h"
#include "host/app/HostApp.h"
#include "host/scene/Scene.h"
#include "host/scene/SceneBuilder.h"

namespace testsupport {

// The worked example: a transform "hull" over the mesh "hullShape" with one triangle, shaded by
// "hullSG" through the lambert "hullMat" whose colour comes from the file texture "hullFile"
// (kWorkedExampleTexture).
host::SceneBuilder workedExampleBuilder();
// The worked example's mesh: three points, one normal for every corner, the UV set "map1" with a
// UV for each point, and the one triangle over them.
host::MeshData workedExampleMesh();
constexpr const char* kWorkedExampleTexture = "C:/textures/hull.tga";
// Adds the worked example's transform, shading and texture to builder, around data as
// "hullShape" in place of its one triangle.
void addWorkedExampleHull(host::SceneBuilder& builder, const host::MeshData& data);
// The builder's scene; a failed build ends the test program with the builder's message.
host::Scene build(const host::SceneBuilder& builder);
// Opens the worked example as the host's scene.
void openWorkedExample();
// The path of the last mesh a depth-first walk of the open scene meets, as the export chooses
// it; an empty path when there is none.
MDagPath lastMeshPath();

// Bit patterns, for comparisons that must tell the zeros apart and see a NaN's payload.
inline std::uint32_t bitsOf(float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
inline std::uint64_t bitsOf(double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
inline float floatFromBits(std::uint32_t b) {
    float f = 0.0f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}
inline double doubleFromBits(std::uint64_t b) {
    double d = 0.0;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Names in a folder, sorted, without "." and ".."; none when it cannot be read.
std::vector<std::string> folderEntries(const std::string& path);

// A folder of its own under the system's temporary folder, removed with all it holds.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes the file name in the folder with the bytes given; returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;
    // Names in the folder, sorted, without "." and "..".
    std::vector<std::string> entries() const { return folderEntries(path_); }

  private:
    std::string path_;
};

bool fileExists(const std::string& path);
// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// What a strict XML parser says of the file: an empty text when it is well-formed, xmllint's
// complaint otherwise; nullopt when xmllint is not installed.
std::optional<std::string> xmllintErrors(const std::string& path);
// A file of the source tree, by its path relative to the tree's root.
std::string sourcePath(const std::string& relative);

// Catches what the host shows on its message display while it lives.
class MessageCapture {
  public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;
    const std::vector<std::pair<host::MessageKind, std::string>>& messages() const {
        return messages_;
    }
    // The texts of one kind, in the order shown.
    std::vector<std::string> of(host::MessageKind kind) const;
    std::vector<std::string> errors() const { return of(host::MessageKind::Error); }

  private:
    std::vector<std::pair<host::MessageKind, std::string>> messages_;
    host::MessageSink previous_;
};

// What a step run in a child process handed back.
struct ChildResult {
    bool ended = false;  // the step returned and the child exited normally
    std::string text;    // what the step returned
};
// Runs step in a forked child and hands back the text it returns, so that what the step imposes
// on its process (limits, another user, a filter of system calls) stays in the child.
ChildResult inChild(const std::function<std::string()>& step);
// The user and group ids becomeUnprivileged takes ("nobody").
constexpr unsigned kUnprivilegedId = 65534;
// Drops root to the unprivileged kUnprivilegedId, so that file permissions apply; does nothing in
// a process that is not root. False when root could not drop them. For a child only.
bool becomeUnprivileged();

// Writes all of text to fd, stopping at the first failure (a reader that went away).
void writeText(int fd, const std::string& text);
// Whether this process has no child left, running or waiting to be reaped.
bool noChildLeft();

// Why a test cannot run here, for GTEST_SKIP() << skipReason("..."): also noted where ctest
// prints every skip's reason after its run (the folder TESSARY_SKIP_NOTES names, when set).
std::string skipReason(const std::string& reason);

// From the call on, in this process and its children, every open of an unnamed file (O_TMPFILE)
// fails with EOPNOTSUPP, as on file systems that do not have them. False when the system cannot
// filter calls so (then nothing changed). For a child only: it cannot be undone.
bool refuseUnnamedFiles();

// Little-endian reading of the binary file's fields.
std::uint32_t u32At(const std::string& bytes, std::size_t offset);
float f32At(const std::string& bytes, std::size_t offset);

}  // namespace testsupport
