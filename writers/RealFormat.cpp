#include "writers/RealFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

std::size_t copyText(const char* text, char* out) {
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
}

// The six significant digits as a number in [100000, 999999] and the decimal exponent of the
// first, exactly: the value rounded to 17 digits, then half away from zero on that text, so a
// tie is judged on the 17 digits, not on the exact value; existing documents were made so.
void sixDigitsExact(double magnitude, std::uint32_t& six, int& e) {
    char buf[32];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 16);
    // buf holds "d.dddddddddddddddde[+-]xx[x]".
    std::uint32_t value = static_cast<std::uint32_t>(buf[0] - '0');
    for (int i = 2; i < 7; ++i) {
        value = value * 10 + static_cast<std::uint32_t>(buf[i] - '0');
    }
    const char* p = buf + 19;  // exponent sign
    const bool negative = *p == '-';
    int exponent = 0;
    for (++p; p < res.ptr; ++p) {
        exponent = exponent * 10 + (*p - '0');
    }
    e = negative ? -exponent : exponent;
    if (buf[7] >= '5' && ++value == 1000000) {
        value = 100000;  // 999999.5 -> 1000000
        ++e;
    }
    six = value;
}

// 10^k for k in [-22, 22]; from 10^0 up the values are exact, below they are the nearest
// doubles.
constexpr int kScaleMin = -22;
constexpr int kScaleMax = 22;
constexpr double kPowersOfTen[] = {1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14,
                                   1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,
                                   1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,
                                   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
                                   1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22};

// The same result as sixDigitsExact from one scaling in double, or false when that cannot be
// proved. y = magnitude * 10^(5 - e) puts the sixth digit in the units place; the 17-digit
// text is y to 11 decimals, so the sixth digit rounds up exactly when y's fraction reaches
// 0.5 - 5e-12. The product is off by at most two roundings (4.5e-10 below 10^6 in any
// rounding mode), so a fraction further than kMargin from 0.5 decides the same way. A value
// within a hair of a power of ten may get the exponent one off; its product then lies at 10^5
// or 10^6 within that hair, where either exponent leads to the same digits, or outside them
// and is not decided.
bool sixDigitsFast(double magnitude, int binaryExponent, std::uint32_t& six, int& e) {
    constexpr double kMargin = 1e-9;
    constexpr double kTwo52 = 4503599627370496.0;
    // floor(binaryExponent * log10(2)): the decimal exponent, or one below it.
    int decimal = (binaryExponent * 78913) >> 18;
    if (decimal < kScaleMin + 5 || decimal > kScaleMax + 4) {
        return false;
    }
    // Both candidates at once keeps the choice off the longest chain of dependent steps.
    const double low = magnitude * kPowersOfTen[5 - decimal - kScaleMin];
    const double high = magnitude * kPowersOfTen[4 - decimal - kScaleMin];
    const bool above = low >= 1e6;
    const double y = above ? high : low;
    decimal += above ? 1 : 0;
    if (!(y >= 1e5 && y < 1e6)) {
        return false;
    }
    // Adding 2^52 leaves y's integer part in the low bits of the sum: the nearest one in the
    // default rounding mode, a neighbour in another, which the check below turns away.
    const double shifted = y + kTwo52;
    std::uint64_t shiftedBits;
    std::memcpy(&shiftedBits, &shifted, sizeof shiftedBits);
    std::uint32_t whole = static_cast<std::uint32_t>(shiftedBits & 0xFFFFFFFFu);
    const double rest = y - (shifted - kTwo52);  // exact, in [-1, 1]
    if (!(std::fabs(rest) < 0.5 - kMargin)) {
        return false;
    }
    if (whole == 1000000) {
        whole = 100000;
        ++decimal;
    }
    six = whole;
    e = decimal;
    return true;
}

// Two decimal digits as text, the first in the low byte.
struct DigitPairs {
    std::uint16_t text[100];
};
constexpr DigitPairs makeDigitPairs() {
    DigitPairs pairs{};
    for (int p = 0; p < 100; ++p) {
        pairs.text[p] = static_cast<std::uint16_t>(('0' + p / 10) | (('0' + p % 10) << 8));
    }
    return pairs;
}
constexpr DigitPairs kDigitPairs = makeDigitPairs();

// Text is put together in a 64-bit word, first character in the low byte, and stored at once:
// no small stores that a wider load would have to gather again.
void store8(char* out, std::uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<char>(word >> (8 * i));
    }
#else
    std::memcpy(out, &word, sizeof word);
#endif
}

constexpr std::uint64_t kDot = '.';

// The six digits of n below 10^6, leading zeros included, as text in the low six bytes. The
// groups n / 10^4, n / 100 % 100 and n % 100 come from multiplications only: n / 10^4 as a
// 32.32 fixed-point number whose error (below 6.3e-5) stays under the 10^-4 that two more
// steps of 100 could bring to light.
std::uint64_t sixDigitText(std::uint32_t n, std::uint32_t& last, std::uint32_t& middle,
                           std::uint32_t& first) {
    std::uint64_t t = std::uint64_t{n} * 429497u;  // ceil(2^32 / 10^4)
    first = static_cast<std::uint32_t>(t >> 32);
    t = (t & 0xFFFFFFFFu) * 100u;
    middle = static_cast<std::uint32_t>(t >> 32);
    t = (t & 0xFFFFFFFFu) * 100u;
    last = static_cast<std::uint32_t>(t >> 32);
    return std::uint64_t{kDigitPairs.text[first]} |
           (std::uint64_t{kDigitPairs.text[middle]} << 16) |
           (std::uint64_t{kDigitPairs.text[last]} << 32);
}

// Writes n in [1, 999999] in decimal and returns the end.
char* putInteger(char* o, std::uint32_t n) {
    std::uint32_t last;
    std::uint32_t middle;
    std::uint32_t first;
    const std::uint64_t text = sixDigitText(n, last, middle, first);
    const int length = n >= 100000  ? 6
                       : n >= 10000 ? 5
                       : n >= 1000  ? 4
                       : n >= 100   ? 3
                       : n >= 10    ? 2
                                    : 1;
    store8(o, text >> (8 * (6 - length)));
    return o + length;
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
    if ((bits << 1) == 0) {
        out[0] = '0';
        return 1;
    }

    // Every store below is of eight bytes; o only advances by what belongs to the text, and
    // the furthest store ends within kRealFormMax.
    out[0] = '-';
    char* o = out + static_cast<int>(sign);
    const double magnitude = std::fabs(x);
    // Whole numbers below 10^6 (0 and 1 in normals and UVs above all) are their own text.
    if (magnitude < 1e6) {
        const auto whole = static_cast<std::uint32_t>(magnitude);
        if (static_cast<double>(whole) == magnitude) {
            return static_cast<std::size_t>(putInteger(o, whole) - out);
        }
    }

    std::uint32_t six = 0;
    int e = 0;
    // Subnormals take the exact path; their binary exponent is not the field's.
    if (exponentBits == 0 ||
        !sixDigitsFast(magnitude, static_cast<int>(exponentBits) - 1023, six, e)) {
        sixDigitsExact(magnitude, six, e);
    }

    std::uint32_t last;
    std::uint32_t middle;
    std::uint32_t first;
    const std::uint64_t digits = sixDigitText(six, last, middle, first);
    // Digits left once trailing zeros are dropped; six >= 100000, so at least one.
    const int used = last != 0     ? (last % 10 != 0 ? 6 : 5)
                     : middle != 0 ? (middle % 10 != 0 ? 4 : 3)
                                   : (first % 10 != 0 ? 2 : 1);

    if (e < -4 || e >= 6) {
        store8(o, (digits & 0xFF) | (kDot << 8) | ((digits >> 8) << 16));
        o += used > 1 ? used + 1 : 1;
        const std::uint32_t magnitudeE = static_cast<std::uint32_t>(e < 0 ? -e : e);
        store8(o, std::uint64_t{'e'} | (std::uint64_t{e < 0 ? 0x2Du : 0x2Bu} << 8) |
                      (std::uint64_t{'0' + magnitudeE / 100} << 16) |
                      (std::uint64_t{kDigitPairs.text[magnitudeE % 100]} << 24));
        o += 5;
    } else if (e >= 0) {
        const int before = e + 1;
        const int split = 8 * before;  // at most 48
        store8(o, (digits & ((std::uint64_t{1} << split) - 1)) | (kDot << split) |
                      ((digits >> split) << (split + 8)));
        o += used > before ? used + 1 : before;
    } else {
        store8(o, 0x3030303030302E30ull);  // "0.000000"
        o += 1 - e;
        store8(o, digits);
        o += used;
    }
    return static_cast<std::size_t>(o - out);
}

std::string formatReal(double x) {
    char buf[kRealFormMax];
    return std::string(buf, formatReal(x, buf));
}
