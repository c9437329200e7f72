// The host's JSON scene reader on arbitrary text. Beyond the sanitizers it checks what callers
// rely on: a result is a scene or an error, never both or neither; an error names the file and
// a line inside the text; and the tree under the reader agrees with a plain JSON parse, so a
// number's digits and a string's characters are those the document holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "host/scene/SceneError.h"
#include "readers/JsonScene.h"
#include "readers/JsonTree.h"

namespace {

using Json = nlohmann::json;
using readers::JsonValue;

const char* const kFile = "fuzz.json";

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_json_scene: %s\n", what);
    std::abort();
}

void require(bool ok, const char* what) {
    if (!ok) {
        fault(what);
    }
}

bool same(const JsonValue& ours, const Json& plain) {
    switch (ours.kind) {
        case JsonValue::Kind::Null:
            return plain.is_null();
        case JsonValue::Kind::Boolean:
            return plain.is_boolean() && plain.get<bool>() == ours.boolean;
        case JsonValue::Kind::String:
            return plain.is_string() && plain.get<std::string>() == ours.text;
        case JsonValue::Kind::Number: {
            // The digits, parsed on their own, must give the value and kind the document gave.
            const Json digits = Json::parse(ours.text, nullptr, false);
            return plain.is_number() && !digits.is_discarded() && digits.type() == plain.type() &&
                   digits == plain;
        }
        case JsonValue::Kind::Array:
            if (!plain.is_array() || plain.size() != ours.items.size()) {
                return false;
            }
            for (std::size_t i = 0; i < ours.items.size(); ++i) {
                if (!same(ours.items[i], plain[i])) {
                    return false;
                }
            }
            return true;
        case JsonValue::Kind::Object:
            if (!plain.is_object() || plain.size() != ours.members.size()) {
                return false;
            }
            for (const auto& [key, value] : ours.members) {
                const auto it = plain.find(key);
                if (it == plain.end() || !same(value, *it)) {
                    return false;
                }
            }
            return true;
    }
    return false;
}

bool linesInside(const JsonValue& v, int lines) {
    if (v.line < 1 || v.line > lines) {
        return false;
    }
    return std::all_of(v.items.begin(), v.items.end(),
                       [lines](const JsonValue& item) { return linesInside(item, lines); }) &&
           std::all_of(v.members.begin(), v.members.end(),
                       [lines](const auto& member) { return linesInside(member.second, lines); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));

    const readers::JsonParse tree = readers::parseJson(text);
    const Json plain = Json::parse(text, nullptr, false);
    if (tree.ok) {
        require(!plain.is_discarded(), "the tree took a document a plain parse refuses");
        require(same(tree.root, plain), "the tree differs from a plain parse");
        require(linesInside(tree.root, lines), "a value's line is outside the text");
    } else {
        require(tree.errorLine >= 1 && tree.errorLine <= lines, "a parse error's line is outside");
        require(!tree.errorText.empty(), "a parse error without words");
        // Only the tree's own rules refuse what a plain parse takes.
        require(plain.is_discarded() || tree.errorText.find("given twice") != std::string::npos ||
                    tree.errorText.find("nested deeper") != std::string::npos,
                "the tree refused a plain JSON document");
    }

    const host::SceneResult result = readers::parseJsonScene(text, kFile);
    if (result.error()) {
        const host::SceneError& e = *result.error();
        require(e.file == kFile, "an error does not name the file");
        require(e.line >= 0 && e.line <= lines, "an error's line is outside the text");
        require(!e.what.empty(), "an error without words");
        require(!host::describe(e).empty(), "an error without text");
    }

    // Splitting polygons must never turn a good scene into an error, nor a bad one into a scene.
    const host::SceneBuilder::Result split = readers::parseJsonScene(text, kFile, true);
    require(split.scene.has_value() == result.scene.has_value(),
            "triangulating changed whether the scene reads");
    return 0;
}
