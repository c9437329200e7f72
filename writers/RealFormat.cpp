#include "writers/RealFormat.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

std::size_t copyText(const char* text, char* out) {
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
}

// The six significant digits of magnitude and the decimal exponent of the first.
void sixDigits(double magnitude, char digits[6], int& e) {
    // Rounded twice on purpose: to 17 digits, then half away from zero on that text, so a
    // tie is judged on the 17 digits, not on the exact value; existing documents were made so.
    char buf[32];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 16);
    // buf holds "d.dddddddddddddddde[+-]xx[x]".
    char d17[17];
    d17[0] = buf[0];
    std::memcpy(d17 + 1, buf + 2, 16);
    const char* p = buf + 19;  // exponent sign
    const bool negative = *p == '-';
    int exponent = 0;
    for (++p; p < res.ptr; ++p) {
        exponent = exponent * 10 + (*p - '0');
    }
    e = negative ? -exponent : exponent;

    std::memcpy(digits, d17, 6);
    if (d17[6] >= '5') {
        int i = 5;
        while (i >= 0 && digits[i] == '9') {
            digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++digits[i];
        } else {
            digits[0] = '1';  // 999999.5 -> 1000000: the rest are already zeros
            ++e;
        }
    }
}

}  // namespace

std::size_t formatReal(double x, char* out) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const bool sign = (bits >> 63) != 0;
    const std::uint64_t exponentBits = (bits >> 52) & 0x7FF;
    const std::uint64_t fraction = bits & 0x000FFFFFFFFFFFFFull;

    if (exponentBits == 0x7FF) {
        if (fraction == 0) {
            return copyText(sign ? "-1.#INF" : "1.#INF", out);
        }
        if (bits == 0xFFF8000000000000ull) {
            return copyText("-1.#IND", out);
        }
        return copyText(sign ? "-1.#QNAN" : "1.#QNAN", out);
    }
    if (exponentBits == 0 && fraction == 0) {
        out[0] = '0';
        return 1;
    }

    char* o = out;
    if (sign) {
        *o++ = '-';
    }
    char digits[6];
    int e = 0;
    sixDigits(sign ? -x : x, digits, e);
    int used = 6;
    while (used > 1 && digits[used - 1] == '0') {
        --used;
    }

    if (e < -4 || e >= 6) {
        *o++ = digits[0];
        if (used > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, static_cast<std::size_t>(used - 1));
            o += used - 1;
        }
        *o++ = 'e';
        *o++ = e < 0 ? '-' : '+';
        const int magnitude = e < 0 ? -e : e;
        *o++ = static_cast<char>('0' + magnitude / 100);
        *o++ = static_cast<char>('0' + magnitude / 10 % 10);
        *o++ = static_cast<char>('0' + magnitude % 10);
    } else if (e >= 0) {
        const int before = e + 1;
        std::memcpy(o, digits, static_cast<std::size_t>(before));
        o += before;
        if (used > before) {
            *o++ = '.';
            std::memcpy(o, digits + before, static_cast<std::size_t>(used - before));
            o += used - before;
        }
    } else {
        *o++ = '0';
        *o++ = '.';
        for (int i = 0; i < -e - 1; ++i) {
            *o++ = '0';
        }
        std::memcpy(o, digits, static_cast<std::size_t>(used));
        o += used;
    }
    return static_cast<std::size_t>(o - out);
}

std::string formatReal(double x) {
    char buf[kRealFormMax];
    return std::string(buf, formatReal(x, buf));
}
