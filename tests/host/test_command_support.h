#pragma once
// What the command and script tests share: a recorder of the host's messages and a temporary
// folder of script files.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/app/HostApp.h"

namespace test_support {

// Takes over the message sink while it lives.
class MessageLog {
  public:
    struct Message {
        host::MessageKind kind;
        std::string text;
    };
    MessageLog()
        : previous_(host::setMessageSink([this](host::MessageKind kind, const std::string& text) {
              messages.push_back({kind, text});
          })) {}
    ~MessageLog() { host::setMessageSink(std::move(previous_)); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    std::vector<std::string> of(host::MessageKind kind) const {
        std::vector<std::string> texts;
        for (const Message& m : messages) {
            if (m.kind == kind) {
                texts.push_back(m.text);
            }
        }
        return texts;
    }
    std::vector<std::string> errors() const { return of(host::MessageKind::Error); }

    std::vector<Message> messages;

  private:
    host::MessageSink previous_;
};

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
  public:
    TempFolder() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("tessary-h2-" + std::to_string(std::random_device{}()) + "-" +
                 std::to_string(++counter));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes the file (bytes as given) and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& content) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace test_support
