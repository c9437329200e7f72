// The host's message display, where its messages go, and its script history.
#include "host/app/MessagesInternal.h"

#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace host {
namespace {

struct State {
    MessageSink sink;
    unsigned long long errorsShown = 0;
    std::vector<std::string> history;
};

// Never destroyed, so that plug-ins unloaded from static destructors can still show messages.
State& state() {
    static State* s = new State;
    return *s;
}

}  // namespace

namespace messages {

void show(MessageKind kind, const std::string& text) {
    State& s = state();
    if (kind == MessageKind::Error) {
        ++s.errorsShown;
    }
    // A copy, so that a sink may replace itself.
    const host::MessageSink sink = s.sink;
    if (sink) {
        sink(kind, text);
        return;
    }
    host::showOnStandardStreams(kind, text);
}

unsigned long long errorsShown() {
    return state().errorsShown;
}

void record(const std::string& line) {
    state().history.push_back(line);
}

}  // namespace messages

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

MessageSink setMessageSink(MessageSink sink) {
    MessageSink previous = std::move(state().sink);
    state().sink = std::move(sink);
    return previous;
}

const std::vector<std::string>& scriptHistory() {
    return state().history;
}

void clearScriptHistory() {
    state().history.clear();
}

}  // namespace host
