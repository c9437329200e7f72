/*
 * Builds a JsonValue tree from JSON text by listening to the events of nlohmann's SAX parser. The
 * parser reads through Cursor, which notes the furthest position reached; TreeBuilder uses that
 * position at each event to find the line, through LineCounter, and to copy a number's digits out
 * of the text. Values are placed straight into the tree, with a stack of pointers to the
 * containers still open. An event that returns false stops the parse, and finish then reports the
 * first error recorded.
 */
#include "readers/JsonTree.h"

#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>

namespace readers {

// A linear search in file order. The pointer stays good only until members is changed.
const JsonValue* JsonValue::find(const std::string& key) const {
    for (const auto& member : members) {
        if (member.first == key) {
            return &member.second;
        }
    }
    return nullptr;
}

const char* kindName(JsonValue::Kind kind) {
    switch (kind) {
        case JsonValue::Kind::Null:
            return "null";
        case JsonValue::Kind::Boolean:
            return "a boolean";
        case JsonValue::Kind::Number:
            return "a number";
        case JsonValue::Kind::String:
            return "a string";
        case JsonValue::Kind::Array:
            return "a list";
        case JsonValue::Kind::Object:
            return "an object";
    }
    return "a value";
}

namespace {

// An input iterator over the text that records how far the parser has read, so that every
// event can be placed on a line, and a number's digits can be taken from the text itself.
class Cursor {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Copies share the position behind furthest, so it does not matter which copy the parser
    // advances.
    Cursor(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    Cursor& operator++() {
        ++at_;
        *furthest_ = at_;
        return *this;
    }
    // Goes through the prefix form so that this step is recorded too.
    Cursor operator++(int) {
        Cursor before = *this;
        ++*this;
        return before;
    }
    bool operator==(const Cursor& other) const { return at_ == other.at_; }
    bool operator!=(const Cursor& other) const { return at_ != other.at_; }

  private:
    const char* at_;
    const char** furthest_;
};

// Lines of positions that are asked for in nearly increasing order: counting moves forward
// and only ever steps back over the parser's one character of look-ahead.
class LineCounter {
  public:
    explicit LineCounter(const char* begin) : counted_(begin), begin_(begin) {}
    int lineOf(const char* at) {
        if (at < begin_) {
            at = begin_;
        }
        while (counted_ < at) {
            newlines_ += *counted_ == '\n' ? 1 : 0;
            ++counted_;
        }
        while (counted_ > at) {
            --counted_;
            newlines_ -= *counted_ == '\n' ? 1 : 0;
        }
        return newlines_ + 1;
    }

  private:
    const char* counted_;
    const char* begin_;
    int newlines_ = 0;
};

// Tests single characters, not the grammar of a number; it serves to walk back over digits the
// parser has already accepted.
bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

using Json = nlohmann::json;

class TreeBuilder : public nlohmann::json_sax<Json> {
  public:
    TreeBuilder(const std::string& text, std::size_t maxDepth, const char** furthest)
        : begin_(text.data()), furthest_(furthest), lines_(text.data()), maxDepth_(maxDepth) {}

    bool null() override { return add(scalar(JsonValue::Kind::Null)); }
    bool boolean(bool value) override {
        JsonValue v = scalar(JsonValue::Kind::Boolean);
        v.boolean = value;
        return add(std::move(v));
    }
    // The three number events ignore the converted value and take the digits from the text, so an
    // integer too large for 64 bits, which arrives as a float, loses nothing.
    bool number_integer(number_integer_t /*value*/) override { return number(); }
    bool number_unsigned(number_unsigned_t /*value*/) override { return number(); }
    bool number_float(number_float_t /*value*/, const string_t& /*text*/) override {
        return number();
    }
    bool string(string_t& value) override {
        JsonValue v = scalar(JsonValue::Kind::String);
        v.text = std::move(value);
        return add(std::move(v));
    }
    bool binary(binary_t& /*value*/) override { return fail("binary data is not JSON"); }
    bool start_object(std::size_t /*size*/) override { return open(JsonValue::Kind::Object); }
    // Adds the member with a null value that the next value event overwrites through place. The
    // search for a duplicate must come before this, while name still holds its text.
    bool key(string_t& name) override {
        JsonValue* object = stack_.back();
        if (object->find(name) != nullptr) {
            return fail("field \"" + name + "\" is given twice");
        }
        object->members.emplace_back(std::move(name), JsonValue{});
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t /*size*/) override { return open(JsonValue::Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& error) override {
        return fail(plainMessage(error.what()));
    }

    // Moves the tree out, so it can be called once. On failure the root stays null and no partial
    // tree is handed over.
    JsonParse finish(bool parsed) {
        JsonParse result;
        result.ok = parsed && errorText_.empty();
        if (result.ok) {
            result.root = std::move(root_);
        } else {
            result.errorLine = errorLine_;
            result.errorText = errorText_.empty() ? "malformed JSON" : errorText_;
        }
        return result;
    }

  private:
    // The library's message without its error code and position, which we give ourselves.
    static std::string plainMessage(const std::string& message) {
        std::string text = message;
        if (!text.empty() && text[0] == '[') {
            const auto close = text.find("] ");
            if (close != std::string::npos) {
                text.erase(0, close + 2);
            }
        }
        const auto column = text.find(", column ");
        if (column != std::string::npos) {
            const auto colon = text.find(": ", column);
            if (colon != std::string::npos) {
                text.erase(0, colon + 2);
            }
        }
        return text;
    }

    // The furthest position is one past the last character read, hence the step back; before
    // anything is read it is the start of the text.
    const char* lastRead() const { return *furthest_ > begin_ ? *furthest_ - 1 : begin_; }

    JsonValue scalar(JsonValue::Kind kind) {
        JsonValue v;
        v.kind = kind;
        v.line = lines_.lineOf(lastRead());
        return v;
    }

    // The parser has read one character past a number unless the text ended there; a number
    // always ends in a digit, which tells the two apart.
    bool number() {
        // In "[12, 3]" the parser has read the comma when 12 is reported, so end steps back over
        // it, and start then walks back to just after the bracket. In the bare text "12" the last
        // character read is a digit and end stays.
        const char* end = *furthest_;
        if (end > begin_ && !(end[-1] >= '0' && end[-1] <= '9')) {
            --end;
        }
        const char* start = end;
        while (start > begin_ && isNumberChar(start[-1])) {
            --start;
        }
        JsonValue v;
        v.kind = JsonValue::Kind::Number;
        v.text.assign(start, end);
        v.line = lines_.lineOf(end > begin_ ? end - 1 : begin_);
        return add(std::move(v));
    }

    // Counts the containers already open: with a limit of 2, "[[1]]" passes and the third bracket
    // of "[[[1]]]" fails.
    bool open(JsonValue::Kind kind) {
        if (stack_.size() >= maxDepth_) {
            return fail("nested deeper than " + std::to_string(maxDepth_) + " levels");
        }
        JsonValue v = scalar(kind);
        // The value goes into the tree before it is pushed, since place takes the top of the stack
        // as the parent and the stack must hold the address inside the tree.
        JsonValue* slot = place(std::move(v));
        stack_.push_back(slot);
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    bool add(JsonValue value) {
        place(std::move(value));
        return true;
    }

    // Only the innermost open container grows, and none of its children are open at that moment. A
    // reallocation of its list therefore moves closed values only, and the pointers in stack_ stay
    // valid. Adding to an outer container while an inner one is open would break this.
    JsonValue* place(JsonValue value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        JsonValue* container = stack_.back();
        if (container->kind == JsonValue::Kind::Array) {
            container->items.push_back(std::move(value));
            return &container->items.back();
        }
        // Fills the member that key has just appended.
        container->members.back().second = std::move(value);
        return &container->members.back().second;
    }

    // Keeps only the first error, so a later report cannot replace its text or line. The false
    // result is what stops the parser.
    bool fail(std::string what) {
        if (errorText_.empty()) {
            errorText_ = std::move(what);
            errorLine_ = lines_.lineOf(lastRead());
        }
        return false;
    }

    const char* begin_;
    const char** furthest_;
    LineCounter lines_;
    std::size_t maxDepth_;
    JsonValue root_;
    std::vector<JsonValue*> stack_;
    std::string errorText_;
    int errorLine_ = 0;
};

}  // namespace

// The builder and both cursors share furthest, which must start at the beginning of the text. The
// tree holds copies, so text need not outlive the call.
JsonParse parseJson(const std::string& text, std::size_t maxDepth) {
    const char* furthest = text.data();
    TreeBuilder builder(text, maxDepth, &furthest);
    Cursor first(text.data(), &furthest);
    Cursor last(text.data() + text.size(), &furthest);
    const bool parsed = Json::sax_parse(first, last, &builder);
    return builder.finish(parsed);
}

}  // namespace readers
