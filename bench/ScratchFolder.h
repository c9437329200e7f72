/*
 * Makes a uniquely named folder under the system's temporary path when constructed and deletes the
 * whole tree when destroyed, so paths from file() must not be used after that.
 */
#pragma once
// A temporary folder for the files the benchmarks write, removed with everything in it.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tessary-bench-XXXXXX").string();
        // mkdtemp fills in the X's in place, hence the writable string; on failure path_ stays
        // empty and ok() returns false.
        if (mkdtemp(&pattern[0]) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy's destructor would delete the folder while the original still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    bool ok() const { return !path_.empty(); }
    std::string file(const char* name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};
