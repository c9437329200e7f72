// The one place where scene errors become text.
#include "host/scene/SceneError.h"
#include "platform/MessageText.h"

namespace host {

// Builds the text from left to right, each part adding its own separator only when something
// precedes it; an error with no known part gives an empty string.
std::string describe(const SceneError& error) {
    std::string text;
    if (!error.file.empty()) {
        text = error.file;
        if (error.line > 0) {
            text += ':' + std::to_string(error.line);
        }
    } else if (error.line > 0) {
        text = "line " + std::to_string(error.line);
    }
    if (!error.node.empty()) {
        text += text.empty() ? "" : ": ";
        text += "node " + messagetext::quoted(error.node);
    }
    if (!error.what.empty()) {
        text += text.empty() ? "" : ": ";
        text += error.what;
    }
    return text;
}

}  // namespace host
