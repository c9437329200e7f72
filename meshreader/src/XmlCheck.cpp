// Whether a document is well-formed, and if not, where and why, in the same words as the
// viewer's loader (viewer/src/xml.js, whose twin this is, step for step): the two readers then
// report a broken document alike. pugixml reads the tree of what passes; its own descriptions
// say too little (no names) to be shared.
#include <cstring>
#include <string_view>
#include <vector>

#include "ReaderInternal.h"

namespace tessary::detail {

namespace {

bool asciiNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool asciiNameChar(unsigned char c) {
    return asciiNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A reference as shown in a message: its text up to the ';', cut short when long.
std::string shownReference(std::string_view ref) {
    constexpr std::size_t kLongest = 40;
    return ref.size() > kLongest ? std::string(ref.substr(0, kLongest)) + "..." : std::string(ref);
}

bool allowedCharacter(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

struct Fault {
    std::size_t offset;
    std::string message;
};

class Checker {
  public:
    Checker(const unsigned char* data, std::size_t size)
        : text_(reinterpret_cast<const char*>(data), size) {}

    std::optional<XmlFault> run() {
        try {
            scan();
            return std::nullopt;
        } catch (Fault& f) {
            return XmlFault{f.offset, std::move(f.message)};
        }
    }

  private:
    [[noreturn]] static void fault(std::size_t at, std::string message) {
        throw Fault{at, std::move(message)};
    }

    unsigned char at(std::size_t p) const {
        return p < text_.size() ? static_cast<unsigned char>(text_[p]) : 0;
    }
    bool startsWith(std::string_view s, std::size_t p) const {
        return text_.compare(p, s.size(), s) == 0;
    }
    std::size_t find(std::string_view s, std::size_t from) const { return text_.find(s, from); }

    // Name characters by the viewer's rule on its decoded text: ASCII letters and '_', ':' to
    // start, digits, '-', '.' and U+00B7 after, and every character from U+00C0 on. In UTF-8
    // only the lead byte 0xC2 followed by a continuation byte stands for a character below
    // U+00C0; any other byte from 0x80 is part of a name (a byte that is no UTF-8 the viewer
    // reads as U+FFFD, which is one).
    // The length of the name character at p, 0 when there is none.
    std::size_t nameChar(std::size_t p, bool first) const {
        const unsigned char c = at(p);
        if (p >= text_.size()) {
            return 0;
        }
        if (c < 0x80) {
            return (first ? asciiNameStart(c) : asciiNameChar(c)) ? 1 : 0;
        }
        if (c == 0xC2 && p + 1 < text_.size() && (at(p + 1) & 0xC0) == 0x80) {
            return !first && at(p + 1) == 0xB7 ? 2 : 0;
        }
        return 1;
    }

    void skipSpace() {
        while (pos_ < text_.size() && isSpace(at(pos_))) {
            ++pos_;
        }
    }

    std::string_view readName() {
        const std::size_t start = pos_;
        std::size_t n = nameChar(pos_, true);
        if (n == 0) {
            fault(pos_, "expected a name");
        }
        pos_ += n;
        while ((n = nameChar(pos_, false)) != 0) {
            pos_ += n;
        }
        return text_.substr(start, pos_ - start);
    }

    // A construct that runs to the end of the text is blamed on the end of the text.
    void skipPast(std::string_view close, const char* what) {
        const std::size_t end = find(close, pos_);
        if (end == std::string_view::npos) {
            fault(text_.size(), std::string(what) + " is never closed");
        }
        pos_ = end + close.size();
    }

    bool skipMarkup(bool inContent) {
        if (startsWith("<!--", pos_)) {
            pos_ += 4;
            skipPast("-->", "comment");
            return true;
        }
        if (startsWith("<?", pos_)) {
            pos_ += 2;
            skipPast("?>", "processing instruction");
            return true;
        }
        if (!inContent && startsWith("<!DOCTYPE", pos_)) {
            pos_ += 9;
            // The subset is looked for before the first '>' only, so that many declarations
            // do not each search the rest of the text.
            const std::size_t close = find(">", pos_);
            const std::size_t inside = text_.substr(pos_, close - pos_).find('[');
            const std::size_t open = inside == std::string_view::npos ? inside : pos_ + inside;
            if (open != std::string_view::npos) {
                pos_ = open + 1;
                skipPast("]", "document type declaration");
            }
            skipPast(">", "document type declaration");
            return true;
        }
        return false;
    }

    // The first '&' in text_[from, to), or to.
    std::size_t ampersand(std::size_t from, std::size_t to) const {
        const void* found = from < to ? std::memchr(text_.data() + from, '&', to - from) : nullptr;
        return found == nullptr
                   ? to
                   : static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
    }

    // Every reference in text_[from, to) must be one of the five predefined entities or name a
    // character that XML allows; an '&' that begins no reference stays text, as before.
    void checkReferences(std::size_t from, std::size_t to) const {
        // Searched within the run only: a search to the end of the text would make every run
        // cost the rest of the document.
        for (std::size_t i = ampersand(from, to); i < to; i = ampersand(i + 1, to)) {
            std::size_t p = i + 1;
            if (at(p) == '#') {
                const bool hex = at(p + 1) == 'x';
                p += hex ? 2 : 1;
                const std::size_t digits = p;
                std::uint32_t code = 0;
                for (; p < to; ++p) {
                    const unsigned char c = at(p);
                    int d;
                    if (c >= '0' && c <= '9') {
                        d = c - '0';
                    } else if (hex && c >= 'a' && c <= 'f') {
                        d = c - 'a' + 10;
                    } else if (hex && c >= 'A' && c <= 'F') {
                        d = c - 'A' + 10;
                    } else {
                        break;
                    }
                    code = code > 0x10FFFF ? code
                                           : code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
                }
                if (p == digits || p >= to || at(p) != ';') {
                    fault(i, "malformed character reference");
                }
                if (!allowedCharacter(code)) {
                    fault(i, "character reference " + shownReference(text_.substr(i, p + 1 - i)) +
                                 " names no character XML allows");
                }
                continue;
            }
            if (!asciiNameStart(at(p))) {
                continue;
            }
            while (p < to && asciiNameChar(at(p))) {
                ++p;
            }
            if (p >= to || at(p) != ';') {
                continue;
            }
            const std::string_view name = text_.substr(i + 1, p - i - 1);
            if (name != "lt" && name != "gt" && name != "amp" && name != "quot" && name != "apos") {
                fault(i, "undefined entity " + shownReference(text_.substr(i, p + 1 - i)));
            }
        }
    }

    // name [ \t\r\n]* = [ \t\r\n]* ("[^"]*"|'[^']*'); false when pos_ does not start one.
    bool attribute() {
        std::size_t p = pos_;
        if (nameChar(p, true) == 0) {
            return false;
        }
        for (std::size_t n; (n = nameChar(p, p == pos_)) != 0;) {
            p += n;
        }
        while (p < text_.size() && isSpace(at(p))) {
            ++p;
        }
        if (at(p) != '=' || p >= text_.size()) {
            return false;
        }
        ++p;
        while (p < text_.size() && isSpace(at(p))) {
            ++p;
        }
        const unsigned char quote = at(p);
        if (p >= text_.size() || (quote != '"' && quote != '\'')) {
            return false;
        }
        const std::size_t close = text_.find(static_cast<char>(quote), p + 1);
        if (close == std::string_view::npos) {
            return false;
        }
        checkReferences(p + 1, close);
        pos_ = close + 1;
        return true;
    }

    void scan() {
        // XML allows no NUL character anywhere; C parsers would end a text there without a word.
        if (const void* nul = std::memchr(text_.data(), 0, text_.size())) {
            fault(static_cast<std::size_t>(static_cast<const char*>(nul) - text_.data()),
                  "a NUL byte, which XML does not allow");
        }
        std::uint64_t elements = 0;
        std::vector<std::string_view> open;
        const auto neverClosed = [&open]() {
            return "<" + std::string(open.back()) + "> is never closed";
        };
        while (pos_ < text_.size()) {
            const std::size_t lt = text_.find('<', pos_);
            if (lt == std::string_view::npos) {
                if (!open.empty()) {
                    fault(text_.size(), neverClosed());
                }
                break;
            }
            // Text outside the root is no part of the document, and ignored.
            if (!open.empty()) {
                checkReferences(pos_, lt);
            }
            pos_ = lt;
            const unsigned char next = at(pos_ + 1);
            if ((next == '!' || next == '?') && skipMarkup(!open.empty())) {
                continue;
            }
            if (next == '!' && startsWith("<![CDATA[", pos_)) {
                pos_ += 9;
                const std::size_t end = find("]]>", pos_);
                if (end == std::string_view::npos) {
                    fault(text_.size(), "CDATA section is never closed");
                }
                pos_ = end + 3;
                continue;
            }
            if (next == '/') {
                const std::size_t start = pos_;
                pos_ += 2;
                if (open.empty()) {
                    fault(start, "end tag without a start tag");
                }
                const std::string_view name =
                    nameChar(pos_, true) != 0 ? readName() : std::string_view();
                const std::string_view expected = open.back();
                open.pop_back();
                if (name != expected) {
                    fault(start, "end tag </" + std::string(name) + "> does not match <" +
                                     std::string(expected) + ">");
                }
                skipSpace();
                if (at(pos_) != '>' || pos_ >= text_.size()) {
                    fault(pos_, "malformed end tag </" + std::string(name) + ">");
                }
                ++pos_;
                continue;
            }
            if (next == '!') {
                fault(pos_, "unknown markup");
            }
            ++pos_;
            if (nameChar(pos_, true) == 0) {
                fault(pos_, "a tag that is neither a start nor an end tag");
            }
            const std::string_view name = readName();
            for (;;) {
                const std::size_t before = pos_;
                skipSpace();
                if (at(pos_) == '>' || startsWith("/>", pos_)) {
                    break;
                }
                if (pos_ == before || pos_ >= text_.size()) {
                    fault(pos_, "malformed start tag <" + std::string(name) + ">");
                }
                if (!attribute()) {
                    fault(pos_, "malformed attribute in <" + std::string(name) + ">");
                }
            }
            ++elements;
            if (at(pos_) == '/') {
                pos_ += 2;
            } else {
                ++pos_;
                open.push_back(name);
            }
        }
        if (!open.empty()) {
            fault(text_.size(), neverClosed());
        }
        if (elements == 0) {
            fault(text_.size(), "no element in the document");
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<XmlFault> checkXml(const unsigned char* data, std::size_t size) {
    return Checker(data, size).run();
}

}  // namespace tessary::detail
