#pragma once
// Keeps what the host would show (the export's line per file written, its warnings) off the
// benchmark's output while it lives.
#include <string>

#include "host/app/HostApp.h"

class QuietMessages {
  public:
    QuietMessages()
        : previous_(host::setMessageSink([](host::MessageKind, const std::string&) {})) {}
    ~QuietMessages() { host::setMessageSink(previous_); }
    QuietMessages(const QuietMessages&) = delete;
    QuietMessages& operator=(const QuietMessages&) = delete;

  private:
    host::MessageSink previous_;
};
