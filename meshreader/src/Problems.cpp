/*
 * Turns a Problem record into a one-line message. The function describe joins the severity, the
 * place when it is a byte offset or a line, the fixed code word from codeName and the sentence
 * from what. Which fields a sentence uses, and what they mean in it, depends on the problem code,
 * so whoever fills a Problem must follow the same reading.
 */
#include <string>

#include "ReaderInternal.h"

namespace tessary {

std::string_view codeName(ProblemCode code) {
    switch (code) {
        case ProblemCode::CannotRead:
            return "cannot-read";
        case ProblemCode::Truncated:
            return "truncated";
        case ProblemCode::TrailingBytes:
            return "trailing-bytes";
        case ProblemCode::FaceIndexRange:
            return "face-index-range";
        case ProblemCode::NonFinite:
            return "non-finite";
        case ProblemCode::XmlMalformed:
            return "xml-malformed";
        case ProblemCode::UnexpectedElement:
            return "unexpected-element";
        case ProblemCode::MissingElement:
            return "missing-element";
        case ProblemCode::NotANumber:
            return "not-a-number";
        case ProblemCode::NotAnInteger:
            return "not-an-integer";
        case ProblemCode::CountMismatch:
            return "count-mismatch";
        case ProblemCode::ForeignFile:
            return "foreign-file";
    }
    // Reached only by a value outside the cases above. With no default label, compilers can still
    // warn when a new enumerator has no case.
    return "unknown";
}

namespace {

std::string quoted(const std::string& text) {
    constexpr std::size_t kLongest = 40;
    // A text of 40 bytes is shown whole; one of 41 shows its first 40 and three dots, so a long
    // run of bad input cannot swamp the message.
    std::string shown = text.size() > kLongest ? text.substr(0, kLongest) + "..." : text;
    return "\"" + shown + "\"";
}

std::string what(const Problem& p) {
    const std::string index = std::to_string(p.index);
    const std::string value = std::to_string(p.value);
    const std::string expected = std::to_string(p.expected);
    switch (p.code) {
        case ProblemCode::CannotRead:
            return "cannot read the file: " + p.subject;
        case ProblemCode::Truncated:
            // The subject "header" works as a switch here: the file is too short to hold its
            // counts, so there is no needed size to quote and expected is left out.
            return p.subject == "header"
                       ? "the file has " + value + " bytes, less than its 12-byte header"
                       : "the file has " + value + " bytes, its counts need " + expected;
        case ProblemCode::TrailingBytes:
            return "the file has " + value + " bytes, its counts need only " + expected;
        case ProblemCode::FaceIndexRange:
            return "face " + index + " corner " + p.subject + " is " + value +
                   ", at or beyond the vertex count " + expected;
        case ProblemCode::NonFinite:
            return "vertex " + index + " " + p.subject + " is not finite";
        case ProblemCode::XmlMalformed:
            return "not well-formed XML: " + p.subject;
        case ProblemCode::UnexpectedElement:
            // No XML element name can start with '#', so "#text" cannot clash with a real element.
            return p.subject == "#text" ? "text where only elements belong"
                                        : "element <" + p.subject + "> does not belong here";
        case ProblemCode::MissingElement:
            return "element <" + p.subject + "> is missing";
        case ProblemCode::NotANumber:
            return quoted(p.subject) + " is not a number";
        case ProblemCode::NotAnInteger:
            return quoted(p.subject) + " is not an unsigned 32-bit integer";
        case ProblemCode::CountMismatch:
            // Here value is the count the document states and expected is the number of items
            // really in the list.
            return "<" + p.subject + "> says " + value + ", the list holds " + expected;
        case ProblemCode::ForeignFile:
            // This text must stay the same as the one foreignFormat returns for no bytes, or the
            // message would say that the file looks like an empty file.
            return p.subject == "an empty file"
                       ? "not a Tessary mesh file: it is empty"
                       : "not a Tessary mesh file: it looks like " + p.subject;
    }
    return "unknown problem";
}

}  // namespace

std::string describe(const Problem& p) {
    std::string text = p.severity == Severity::Error ? "error" : "warning";
    if (p.place == Place::Offset) {
        text += " at byte " + std::to_string(p.at);
    } else if (p.place == Place::Line) {
        text += " at line " + std::to_string(p.at);
    }
    text += ": ";
    text += codeName(p.code);
    return text + ": " + what(p);
}

}  // namespace tessary
