#include <charconv>
#include <cstring>
#include <limits>

#include "ReaderInternal.h"

namespace tessary {

namespace {

double nanWithBits(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The texts the writer gives for values that are not finite, and the values they stand for
// (a NaN of each kind the writer tells apart).
bool parseSpecial(std::string_view text, double& value) {
    if (text == "1.#INF") {
        value = std::numeric_limits<double>::infinity();
    } else if (text == "-1.#INF") {
        value = -std::numeric_limits<double>::infinity();
    } else if (text == "1.#QNAN") {
        value = nanWithBits(0x7FF8000000000000u);
    } else if (text == "-1.#QNAN") {
        value = nanWithBits(0xFFF8000000000001u);
    } else if (text == "-1.#IND") {
        value = nanWithBits(0xFFF8000000000000u);  // the processor's default NaN
    } else {
        return false;
    }
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool parseReal(std::string_view text, double& value) {
    if (text.empty()) {
        return false;
    }
    const std::size_t body = text[0] == '-' ? 1 : 0;
    // from_chars would also take "inf", "nan" and hexadecimal-free forms like ".5"; only
    // decimal numbers that start with a digit or a point belong to the format.
    if (body >= text.size() || !(isDigit(text[body]) || text[body] == '.')) {
        return false;
    }
    if (text.size() > body + 2 && text[body + 1] == '.' && text[body + 2] == '#') {
        return parseSpecial(text, value);
    }
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (end != last) {
        return false;
    }
    if (error == std::errc::result_out_of_range) {
        // Beyond the range of a double: from_chars leaves value alone; the text still names a
        // number, which is infinite or zero in this precision.
        const bool negative = body == 1;
        const char* e = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
        const bool tiny = e != last && e + 1 != last && e[1] == '-';
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        value = negative ? -magnitude : magnitude;
        return true;
    }
    return error == std::errc();
}

namespace detail {

bool parseUnsigned(std::string_view text, std::uint32_t& value) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t v = 0;
    for (const char c : text) {
        if (!isDigit(c)) {
            return false;
        }
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace detail

}  // namespace tessary
