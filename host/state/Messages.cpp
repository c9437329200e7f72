// The host's message display and where its messages go.
#include "host/state/Messages.h"

#include <iostream>
#include <string>
#include <utility>

namespace host::messages {
namespace {

struct State {
    MessageSink sink;
    unsigned long long errorsShown = 0;
};

// Never destroyed, so that plug-ins unloaded from static destructors can still show messages.
State& state() {
    static State* s = new State;
    return *s;
}

}  // namespace

void show(MessageKind kind, const std::string& text) {
    State& s = state();
    if (kind == MessageKind::Error) {
        ++s.errorsShown;
    }
    // A copy, so that a sink may replace itself.
    const MessageSink sink = s.sink;
    if (sink) {
        sink(kind, text);
        return;
    }
    showOnStandardStreams(kind, text);
}

unsigned long long errorsShown() {
    return state().errorsShown;
}

MessageSink setSink(MessageSink sink) {
    MessageSink previous = std::move(state().sink);
    state().sink = std::move(sink);
    return previous;
}

void showOnStandardStreams(MessageKind kind, const std::string& text) {
    switch (kind) {
        case MessageKind::Error:
            std::cerr << "// Error: " << text << '\n';
            break;
        case MessageKind::Warning:
            std::cerr << "// Warning: " << text << '\n';
            break;
        case MessageKind::Info:
            std::cout << "// " << text << std::endl;
            break;
    }
}

}  // namespace host::messages
