#include "scenefiles/ImportChild.h"

#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

#include "platform/ChildProcess.h"
#include "scenefiles/ImportConversion.h"
#include "scenefiles/ImportHandOver.h"

namespace scenefiles {
namespace {

using host::SceneError;
using ErrorKind = SceneError::Kind;
using childprocess::ChildInput;
using childprocess::ChildRun;

// The child writes a single 'R' before the form once the importer library has read the file, so
// that a fault after it is known to lie in the conversion, not in the library, and an 'N' before
// an error form otherwise.
constexpr char kRead = 'R';
constexpr char kNotRead = 'N';

#ifndef _WIN32

// ---- the child process ------------------------------------------------------------------------

class FdSink : public FormSink {
  public:
    explicit FdSink(int fd) : fd_(fd) {}
    void bytes(const void* data, std::size_t size) override {
        if (size > buffer_.size() - used_) {
            flush();
        }
        if (size >= buffer_.size()) {
            childprocess::writeAll(fd_, data, size);
            return;
        }
        std::memcpy(buffer_.data() + used_, data, size);
        used_ += size;
    }
    void flush() {
        childprocess::writeAll(fd_, buffer_.data(), used_);
        used_ = 0;
    }

  private:
    int fd_;
    std::array<char, 1 << 16> buffer_{};
    std::size_t used_ = 0;
};

#endif  // !_WIN32

[[maybe_unused]] std::string megabytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MB";
}

#ifndef _WIN32
ImportResult outOfMemory(const std::string& path, const childprocess::MemoryLimit& limit) {
    std::string what = "the importer ran out of memory";
    if (limit.inherited != 0) {
        what += " (limit " + megabytes(limit.inherited) + " of address space, inherited)";
    } else if (limit.room != 0) {
        what += " (limit " + megabytes(limit.room) + ")";
    }
    return SceneError{ErrorKind::Unsupported, path, 0, "", what};
}
#endif

}  // namespace

#ifndef _WIN32

SceneRead importInChild(const std::string& path, const ChildLimits& limits, bool triangulate,
                        const FilesRead& filesRead) {
    auto failed = [&](std::string what) -> SceneRead {
        return {SceneError{ErrorKind::Syntax, path, 0, "", std::move(what)}, {}};
    };
    const childprocess::MemoryLimit memory = childprocess::memoryInForce(limits.memoryBytes);
    ChildLimits taken = limits;
    taken.memoryBytes = memory.room;
    // The child's answer is a copy of what it holds, so it cannot be larger than its memory.
    taken.outputBytes = memory.room == 0 ? 0 : memory.room + 4096;

    bool read = false;
    // What the parent made of the answer: the scene built, or the child's error, or why the
    // answer was not one; how the child ended decides first.
    std::optional<SceneRead> answered;
    std::vector<std::string> files;
    const ChildRun run = childprocess::runInChild(
        [&path, &memory](int fd) {
            FdSink sink(fd);
            bool marked = false;
            // The answer ends the child: what it holds, the importer's scene among it, is left
            // to the system to free.
            const auto answer = [&](const ImportResult& result, const LentArrays& lent) {
                if (!marked) {
                    sink.bytes(&kNotRead, 1);
                    marked = true;
                }
                // The library turns its own failed allocations into an error text.
                const SceneError* error = result.error();
                if (error != nullptr && error->what.find("bad_alloc") != std::string::npos) {
                    encodeImport(outOfMemory(path, memory), sink);
                } else {
                    encodeImport(result, sink, &lent);
                }
                sink.flush();
                childprocess::endChild(fd, 0);
            };
            const LentArrays none;
            try {
                answer(importFile(
                           path,
                           [&sink, &marked] {
                               sink.bytes(&kRead, 1);
                               sink.flush();
                               marked = true;
                           },
                           answer),
                       none);
            } catch (const std::bad_alloc&) {
                answer(outOfMemory(path, memory), none);
            }
        },
        taken,
        [&](ChildInput& input) {
            char first = 0;
            if (!input.read(&first, 1)) {
                answered = SceneRead{garbledAnswer(path, "no answer"), {}};
                return;
            }
            if (first != kRead && first != kNotRead) {
                answered = SceneRead{garbledAnswer(path, "no known first byte"), {}};
                return;
            }
            read = first == kRead;
            ImportResult imported = decodeImport(input, taken.outputBytes, path);
            ImportedScene* scene = imported.scene();
            if (scene == nullptr) {
                answered = SceneRead{std::move(*imported.error()), {}};
                return;
            }
            files = std::move(scene->filesRead);
            // The answer is whole once the pipe has ended, so the scene is built while the
            // system frees the child's memory; how the child ended still decides below.
            answered = buildImportedScene(std::move(*scene), path, triangulate);
        });

    const std::string who = read ? "the conversion of the importer's scene" : "the importer";
    switch (run.end) {
        case ChildRun::End::NotStarted:
            return failed("cannot run the importer (" + run.what + ")");
        case ChildRun::End::TimedOut:
            return failed(who + " did not finish within " +
                          childprocess::secondsText(limits.seconds) + " s");
        case ChildRun::End::TooMuch:
            return failed(who + " sent more than its memory limit");
        case ChildRun::End::NoMemoryLimit:
            return failed("cannot set the importer's memory limit");
        case ChildRun::End::Signalled:
            if (run.status == SIGKILL && memory.room != 0) {
                return failed(who + " failed (" + childprocess::endText(run) +
                              "; perhaps out of memory)");
            }
            return failed(who + " failed (" + childprocess::endText(run) + ")");
        case ChildRun::End::Exited:
            break;
    }
    if (run.status != 0) {
        return failed(who + " failed (" + childprocess::endText(run) + ")");
    }
    if (!answered) {
        // consume always answers unless it threw, which would not have come here.
        return {garbledAnswer(path, "no answer"), {}};
    }
    if (filesRead && answered->scene()) {
        for (const std::string& file : files) {
            filesRead(file);
        }
    }
    return std::move(*answered);
}

#else

SceneRead importInChild(const std::string& path, const ChildLimits&, bool triangulate,
                        const FilesRead& filesRead) {
    return importScene(path, triangulate, filesRead);
}

#endif

}  // namespace scenefiles
