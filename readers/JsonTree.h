#pragma once
// A JSON document as a tree that keeps what a scene reader needs and a plain JSON library drops:
// the line of every value and each number's own digits, so that a number can be read straight
// from its decimal text into the precision of the field it fills.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace readers {

struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;              // a string's characters, or a number's digits exactly as written
    std::vector<JsonValue> items;  // an array's items
    std::vector<std::pair<std::string, JsonValue>> members;  // an object's members, in file order
    int line = 0;  // 1-based line where the value ends (a container: where it starts)

    // The member of that name, or null; null also when this is not an object.
    const JsonValue* find(const std::string& key) const;
};

struct JsonParse {
    bool ok = false;
    JsonValue root;
    int errorLine = 0;      // when not ok
    std::string errorText;  // when not ok: what is wrong, in words
};

// Parses one JSON document (strict: no comments, no trailing data). A member given twice in one
// object and nesting deeper than maxDepth are errors too.
JsonParse parseJson(const std::string& text, std::size_t maxDepth = 64);

// Words for a kind, as in "expected a number, got a string".
const char* kindName(JsonValue::Kind kind);

}  // namespace readers
