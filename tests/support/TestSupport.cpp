/*
 * Gives tests a small textured hull scene, temporary folders and files, a record of host messages,
 * and ways to run a step in a forked process. The scene helpers feed one another: the mesh goes
 * into a builder, build() turns that into a scene, and openWorkedExample() hands it to the host.
 * TempDir and MessageCapture undo in their destructors what their constructors did, so their scope
 * sets how long the effect lasts. becomeUnprivileged() and refuseUnnamedFiles() change the calling
 * process with no way back, which makes a child such as inChild() starts the place to call them.
 */
#include "support/TestSupport.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "host/scene/SceneError.h"

#ifdef TESSARY_HAVE_SECCOMP
#include <fcntl.h>
#include <seccomp.h>
#endif

namespace testsupport {

// One triangle whose three corners share normal 0. Its plane gives (0, 0.707, 0.707) up to the
// tiny z of the second point, which is 2^-23. That z and the 1/3 in the UVs make a writer that
// rounds visible.
host::MeshData workedExampleMesh() {
    host::MeshData data;
    data.points = {MPoint(0, 0, 0), MPoint(2.5, 0, 1.1920928955078125e-7), MPoint(0, 1, -1)};
    data.normals = {MFloatVector(0.0f, 0.70710677f, 0.70710677f)};
    data.uvSets = {host::UVSet{"map1", {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f / 3.0f}}};
    host::addPolygon(data, {0, 1, 2}, {0, 0, 0}, {{0, 1, 2}});
    return data;
}

// Returned unbuilt, so a test can add nodes before it calls build().
host::SceneBuilder workedExampleBuilder() {
    host::SceneBuilder builder;
    addWorkedExampleHull(builder, workedExampleMesh());
    return builder;
}

void addWorkedExampleHull(host::SceneBuilder& builder, const host::MeshData& data) {
    builder.transform("hull")
        .mesh("hullShape", {"hull"}, data)
        .node("file", "hullFile")
        .attribute("hullFile", "fileTextureName", kWorkedExampleTexture)
        .node("lambert", "hullMat")
        .node("shadingEngine", "hullSG")
        .connect("hullFile.outColor", "hullMat.color")
        .connect("hullMat.outColor", "hullSG.surfaceShader")
        .member("hullSG", "hullShape");
}

// Aborts the whole test program when the builder reports an error, so callers can use the scene
// without a check.
host::Scene build(const host::SceneBuilder& builder) {
    host::SceneResult result = builder.build();
    if (!result.scene()) {
        std::cerr << "test scene does not build: "
                  << (result.error() ? host::describe(*result.error()) : std::string("no reason"))
                  << "\n";
        std::abort();
    }
    return std::move(*result.scene());
}

void openWorkedExample() {
    host::openScene(build(workedExampleBuilder()));
}

namespace {

void removeTree(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a link to a folder is unlinked below and the folder it
    // points to is left alone.
    if (lstat(path.c_str(), &info) != 0) {
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        // A test may have taken away the folder's permissions; without them its entries could be
        // neither listed nor removed.
        chmod(path.c_str(), 0700);
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                // Following "." would recurse without end, and ".." would climb out of the tree.
                if (name != "." && name != "..") {
                    removeTree(path + "/" + name);
                }
            }
            closedir(dir);
        }
        // rmdir takes only an empty folder, so it comes after the entries are gone.
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tessary-test-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    removeTree(path_);
}

// A folder that cannot be opened gives an empty list, just like an empty one. Sorting is needed
// because readdir promises no order.
std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    const std::string path = file(name);
    writeFile(path, bytes);
    return path;
}

// True for a folder and for a link whose target is missing too, since lstat looks at the entry
// itself.
bool fileExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Three outcomes: nullopt when xmllint is not installed, an empty string when it accepts the file,
// and otherwise its messages.
std::optional<std::string> xmllintErrors(const std::string& path) {
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
        return std::nullopt;
    }
    const std::string report = path + ".lint";
    const std::string line = "xmllint --noout '" + path + "' >'" + report + "' 2>&1";
    const int status = std::system(line.c_str());
    std::string errors = readFile(report);
    std::remove(report.c_str());
    // Failure must never look like the empty string that means success.
    if (status != 0 && errors.empty()) {
        errors = "xmllint failed without a message";
    }
    return status == 0 ? std::string() : errors;
}

std::string sourcePath(const std::string& relative) {
    return std::string(TESSARY_SOURCE_DIR) + "/" + relative;
}

MessageCapture::MessageCapture() {
    // The sink holds this, so the object must stay where it is until its destructor puts the
    // previous sink back. Nested captures must end in reverse order.
    previous_ = host::setMessageSink([this](host::MessageKind kind, const std::string& text) {
        messages_.emplace_back(kind, text);
    });
}

MessageCapture::~MessageCapture() {
    host::setMessageSink(previous_);
}

std::vector<std::string> MessageCapture::of(host::MessageKind kind) const {
    std::vector<std::string> texts;
    for (const auto& message : messages_) {
        if (message.first == kind) {
            texts.push_back(message.second);
        }
    }
    return texts;
}

// Runs step in a forked copy of the process and brings its text back through a pipe. What step
// changes in the process ends with the child. ended is true only if the child exited with 0; a
// failed pipe or fork leaves it unset or false.
ChildResult inChild(const std::function<std::string()>& step) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string text = step();
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) {
                _exit(1);
            }
            done += static_cast<std::size_t>(n);
        }
        // _exit skips exit handlers and stdio flushing, so output buffered before the fork is not
        // written twice.
        _exit(0);
    }
    // While the parent holds a write end, read would never report the end of the text.
    close(fds[1]);
    ChildResult result;
    char buffer[4096];
    // Reading to the end comes before waitpid: a child with more text than the pipe holds would
    // block in write and never exit.
    while (pid > 0) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    // pid > 0 matters here too, as waitpid(-1) would collect some other child.
    result.ended =
        pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

bool becomeUnprivileged() {
    if (geteuid() != 0) {
        return true;
    }
    // Groups and group id go first, because after setuid the process no longer has the right to
    // change them.
    return setgroups(0, nullptr) == 0 && setgid(kUnprivilegedId) == 0 &&
           setuid(kUnprivilegedId) == 0;
}

void writeText(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// waitpid gives 0 for a child still running and a pid for one that ended uncollected, which this
// call then collects; both count as left. Only ECHILD means there is none.
bool noChildLeft() {
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

std::string skipReason(const std::string& reason) {
    const char* notes = std::getenv("TESSARY_SKIP_NOTES");
    if (notes != nullptr && *notes != '\0') {
        // One file per process id, so tests running in parallel do not mix their notes.
        std::ofstream out(std::string(notes) + "/" + std::to_string(getpid()), std::ios::app);
        out << reason << "\n";
    }
    return reason;
}

bool refuseUnnamedFiles() {
#if defined(TESSARY_HAVE_SECCOMP) && defined(O_TMPFILE)
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) {
        return false;
    }
    // O_TMPFILE holds O_DIRECTORY's bit too; only the bit of its own tells it apart.
    const scmp_datum_t own = O_TMPFILE & ~O_DIRECTORY;
    // A matching open fails with EOPNOTSUPP, the error of a file system without O_TMPFILE support;
    // all other calls stay allowed.
    const std::uint32_t rejected = SCMP_ACT_ERRNO(EOPNOTSUPP);
    // The flags are the third argument of openat and the second of open.
    const scmp_arg_cmp atFlags = {2, SCMP_CMP_MASKED_EQ, own, own};
    const scmp_arg_cmp openFlags = {1, SCMP_CMP_MASKED_EQ, own, own};
    bool ok = seccomp_rule_add_array(filter, rejected, SCMP_SYS(openat), 1, &atFlags) == 0;
    // Not every machine has the older call; where it has, it is refused alike.
    static_cast<void>(seccomp_rule_add_array(filter, rejected, SCMP_SYS(open), 1, &openFlags));
    ok = ok && seccomp_load(filter) == 0;
    // Frees only the library's copy; the loaded filter stays in the kernel for this process and
    // its children.
    seccomp_release(filter);
    return ok;
#else
    return false;
#endif
}

// Reads little-endian, from the highest byte down: 01 02 00 00 gives 2, then 2 * 256 + 1 = 513.
// The cast keeps a byte such as 0xff from sign-extending over the upper bits, and at() throws past
// the end.
std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    }
    return value;
}

float f32At(const std::string& bytes, std::size_t offset) {
    return floatFromBits(u32At(bytes, offset));
}

// Each mesh overwrites path, so the last one visited remains; without a mesh the path stays as
// constructed.
MDagPath lastMeshPath() {
    MDagPath path;
    for (MItDag dag(MItDag::kDepthFirst, MFn::kMesh); !dag.isDone(); dag.next()) {
        dag.getPath(path);
    }
    return path;
}

}  // namespace testsupport
