#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "writers/RealFormat.h"

namespace {

using testsupport::floatFromBits;

struct RealCase {
    double value;
    const char* text;
};

TEST(RealFormat, DocumentedCases) {
    const RealCase cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {0.5, "0.5"},
        {-2.25, "-2.25"},
        {1.0 / 3.0, "0.333333"},
        {2.0 / 3.0, "0.666667"},
        {0.1f, "0.1"},
        {100000.0, "100000"},
        {123456.0, "123456"},
        {1234567.0, "1.23457e+006"},
        {1000000.0, "1e+006"},
        {999999.5, "1e+006"},
        {0.0001, "0.0001"},
        {0.00001, "1e-005"},
        {-0.00001, "-1e-005"},
        {0.000123456789, "0.000123457"},
        {1e-7, "1e-007"},
        {12345.25, "12345.3"},
        {1e100, "1e+100"},
        {3.4e38, "3.4e+038"},
        // From the worked example.
        {1.1920928955078125e-7, "1.19209e-007"},
        {0.70710677f, "0.707107"},
        {1.0f / 3.0f, "0.333333"},
        // Range ends and the carry into the exponent form.
        {999999.0, "999999"},
        {-999999.5, "-1e+006"},
        {DBL_MAX, "1.79769e+308"},
        {DBL_MIN, "2.22507e-308"},
        {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
        {FLT_MAX, "3.40282e+038"},
        {0.00009999995, "0.0001"},
        // Specials.
        {std::numeric_limits<double>::infinity(), "1.#INF"},
        {-std::numeric_limits<double>::infinity(), "-1.#INF"},
        {testsupport::doubleFromBits(0x7FF8000000000000ull), "1.#QNAN"},
        {testsupport::doubleFromBits(0x7FF0000000000001ull), "1.#QNAN"},
        {testsupport::doubleFromBits(0xFFF8000000000001ull), "-1.#QNAN"},
        {testsupport::doubleFromBits(0xFFF0000000000001ull), "-1.#QNAN"},
        {testsupport::doubleFromBits(0xFFF8000000000000ull), "-1.#IND"},
        {floatFromBits(0xFFC00000u), "-1.#IND"},  // the float default NaN, widened
        {floatFromBits(0x7FC00000u), "1.#QNAN"},
    };
    for (const RealCase& c : cases) {
        EXPECT_EQ(formatReal(c.value), c.text) << "value " << c.value;
    }
}

// A slow, plain reference: the C library's 17 digits, then decimal string arithmetic.
std::string referenceReal(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    if (std::isnan(x)) {
        if (bits == 0xFFF8000000000000ull) {
            return "-1.#IND";
        }
        return std::signbit(x) ? "-1.#QNAN" : "1.#QNAN";
    }
    if (std::isinf(x)) {
        return x < 0 ? "-1.#INF" : "1.#INF";
    }
    if (x == 0) {
        return "0";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.16e", std::fabs(x));
    std::string digits;
    const char* p = text;
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            digits += *p;
        }
    }
    int exponent = std::atoi(p + 1);

    std::string six = digits.substr(0, 6);
    if (digits[6] >= '5') {
        int i = 5;
        for (; i >= 0 && six[i] == '9'; --i) {
            six[i] = '0';
        }
        if (i < 0) {
            six = "1" + six;
        } else {
            six[i] = static_cast<char>(six[i] + 1);
        }
    }
    if (six.size() == 7) {
        six.pop_back();
        ++exponent;
    }

    auto stripFraction = [](std::string s) {
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0') {
                s.pop_back();
            }
            if (s.back() == '.') {
                s.pop_back();
            }
        }
        return s;
    };
    std::string body;
    if (exponent < -4 || exponent >= 6) {
        char e[16];
        std::snprintf(e, sizeof e, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
        body = stripFraction(six.substr(0, 1) + "." + six.substr(1)) + e;
    } else if (exponent >= 0) {
        body = stripFraction(six.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
                             six.substr(static_cast<std::size_t>(exponent) + 1));
    } else {
        body =
            stripFraction("0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + six);
    }
    return (x < 0 ? "-" : "") + body;
}

// Compares one value; the canary catches writes past the documented maximum length.
::testing::AssertionResult sameAsReference(double x) {
    char out[kRealFormMax + 8];
    std::memset(out, '#', sizeof out);
    const std::size_t n = formatReal(x, out);
    const std::string expected = referenceReal(x);
    if (n > kRealFormMax || std::string(out + kRealFormMax, 8) != std::string(8, '#')) {
        return ::testing::AssertionFailure() << "wrote past the limit for " << expected;
    }
    const std::string got(out, n);
    if (got != expected) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%a", x);
        return ::testing::AssertionFailure()
               << hex << ": got \"" << got << "\", expected \"" << expected << "\"";
    }
    return ::testing::AssertionSuccess();
}

#ifdef TESSARY_SANITIZED_RUN
constexpr int kRandomRuns = 40000;  // the sanitizers make each call a good deal slower
#else
constexpr int kRandomRuns = 400000;
#endif

// Values near rounding and layout boundaries, with their neighbours on both sides.
std::vector<double> boundaryValues() {
    std::vector<double> values = {1e-5,      9.99999e-5, 9.999995e-5, 1e-4,      0.000999999,
                                  999999.0,  999999.5,   999999.49,   1e6,       99999.95,
                                  9999995.0, 1e99,       1e100,       1e-100,    DBL_MAX,
                                  DBL_MIN,   FLT_MAX,    FLT_MIN,     0.5,       0.05,
                                  1.5e-5,    123456.5,   1234565.0,   0.1234565, 2.5e-7};
    values.push_back(std::numeric_limits<double>::denorm_min());
    values.push_back(std::numeric_limits<float>::denorm_min());
    for (int e = -330; e <= 310; ++e) {
        values.push_back(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
        values.push_back(std::strtod(("9.999995e" + std::to_string(e)).c_str(), nullptr));
        values.push_back(std::strtod(("9.99999e" + std::to_string(e)).c_str(), nullptr));
    }
    std::vector<double> all;
    for (double v : values) {
        double below = v;
        double above = v;
        for (int k = 0; k < 4; ++k) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, HUGE_VAL);
            all.insert(all.end(), {below, above, -below, -above});
        }
        all.push_back(v);
        all.push_back(-v);
    }
    return all;
}

TEST(RealFormat, MatchesReferenceAtBoundaries) {
    for (double v : boundaryValues()) {
        ASSERT_TRUE(sameAsReference(v));
    }
}

TEST(RealFormat, MatchesReferenceOnRandomBitPatterns) {
    std::mt19937_64 rng(20240601);
    for (int i = 0; i < kRandomRuns; ++i) {
        const std::uint64_t bits = rng();
        ASSERT_TRUE(sameAsReference(floatFromBits(static_cast<std::uint32_t>(bits >> 32))));
        // Binary exponents within 2^-40 .. 2^40, where both layouts and their boundary lie.
        const std::uint64_t moderate =
            (bits & 0x800FFFFFFFFFFFFFull) |
            (static_cast<std::uint64_t>(1023 - 40 + (bits >> 52) % 81) << 52);
        ASSERT_TRUE(sameAsReference(testsupport::doubleFromBits(moderate)));
        if (i % 8 == 0) {  // the reference is slow for large exponents
            ASSERT_TRUE(sameAsReference(testsupport::doubleFromBits(bits)));
            ASSERT_TRUE(sameAsReference(
                testsupport::doubleFromBits(bits & 0x800FFFFFFFFFFFFFull)));  // subnormal
        }
    }
}

// Decimal values of seven digits put a 5 (or 4, or 9) right after the sixth digit: halves and
// their near misses, carries through runs of nines, at every exponent the layout cares about.
TEST(RealFormat, MatchesReferenceOnDecimalValues) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> exponent(-12, 12);
    const char seventh[] = {'5', '4', '9', '0'};
    for (int i = 0; i < kRandomRuns / 2; ++i) {
        std::string text = std::to_string(1 + digit(rng) % 9) + ".";
        const bool nines = i % 5 == 0;
        for (int k = 0; k < 5; ++k) {
            text += nines ? '9' : static_cast<char>('0' + digit(rng));
        }
        text += seventh[i % 4];
        if (i % 3 == 0) {
            text += std::to_string(digit(rng));
        }
        text += "e" + std::to_string(exponent(rng));
        const double d = std::strtod(text.c_str(), nullptr);
        ASSERT_TRUE(sameAsReference(d)) << text;
        ASSERT_TRUE(sameAsReference(-d)) << text;
        ASSERT_TRUE(sameAsReference(std::strtof(text.c_str(), nullptr))) << text;
        ASSERT_TRUE(sameAsReference(std::nextafter(d, 0.0))) << text;
        ASSERT_TRUE(sameAsReference(std::nextafter(d, HUGE_VAL))) << text;
    }
}

// The formatter decides most values from a scaled double and must hand the undecidable ones
// to the exact path. The families below sit where that decision is closest: digits 7 to 17
// just either side of 5 followed by zeros, values a hair from a power of ten, floats widened
// from single precision and whole numbers.

// Checks v and its n nearest neighbours on each side, both signs.
::testing::AssertionResult neighbourhoodMatches(double v, int n) {
    double below = v;
    double above = v;
    for (int k = 0; k <= n; ++k) {
        for (double w : {below, above}) {
            ::testing::AssertionResult r = sameAsReference(w);
            if (!r) {
                return r;
            }
            if (!(r = sameAsReference(-w))) {
                return r;
            }
        }
        below = std::nextafter(below, 0.0);
        above = std::nextafter(above, HUGE_VAL);
    }
    return ::testing::AssertionSuccess();
}

#ifdef TESSARY_SANITIZED_RUN
constexpr int kFamilyScale = 1;
#else
constexpr int kFamilyScale = 10;
#endif

TEST(RealFormat, MatchesReferenceWhenTheDroppedDigitsAreNearAHalf) {
    // After six digits: exactly half, and halves missed by 1e-5 down to 1e-12 of a unit in
    // the sixth digit, on both sides, with and without a run of nines to carry through.
    const char* const tails[] = {
        "5",          "50000000000", "50000000001", "49999999999", "4999999999999", "5000000000001",
        "4999999999", "5000000001",  "49999999990", "50000000010", "499999999",     "500000001",
        "49999999",   "50000001",    "4999999",     "5000001",     "49999",         "50001"};
    std::mt19937_64 rng(31);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> exponent(-22, 30);
    for (int i = 0; i < 500 * kFamilyScale; ++i) {
        std::string head = std::to_string(1 + digit(rng) % 9);
        for (int k = 0; k < 5; ++k) {
            head += i % 4 == 0 ? '9' : static_cast<char>('0' + digit(rng));
        }
        const std::string e = "e" + std::to_string(exponent(rng));
        for (const char* tail : tails) {
            const std::string text = head.substr(0, 1) + "." + head.substr(1) + tail + e;
            ASSERT_TRUE(neighbourhoodMatches(std::strtod(text.c_str(), nullptr), 1)) << text;
        }
    }
    // Whole numbers and a half, exact in binary: the fraction is exactly the tie.
    for (int i = 0; i < 1000 * kFamilyScale; ++i) {
        const double n = static_cast<double>(100000 + rng() % 900000);
        const double scale = std::ldexp(1.0, static_cast<int>(rng() % 40) - 20);
        ASSERT_TRUE(neighbourhoodMatches((n + 0.5) * scale, 2)) << n << " * " << scale;
        ASSERT_TRUE(neighbourhoodMatches((n + 0.5) / 10.0, 1)) << n;
    }
}

TEST(RealFormat, MatchesReferenceAroundPowersOfTenAndTwo) {
    for (int e = -30; e <= 40; ++e) {
        const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
        ASSERT_TRUE(neighbourhoodMatches(p, 64)) << "1e" << e;
        // Relative distances from one unit in the last place to well past the decision margin.
        for (int m = 20; m <= 52; ++m) {
            ASSERT_TRUE(neighbourhoodMatches(p * (1 + std::ldexp(1.0, -m)), 1)) << e << " " << m;
            ASSERT_TRUE(neighbourhoodMatches(p * (1 - std::ldexp(1.0, -m)), 1)) << e << " " << m;
        }
        for (const char* mantissa :
             {"9.999995e", "9.9999949999999e", "9.99999500000001e", "1.000005e", "1.0000049999999e",
              "1.00000500000001e", "9.9999999999999e", "1.0000000000001e"}) {
            const std::string text = mantissa + std::to_string(e);
            ASSERT_TRUE(neighbourhoodMatches(std::strtod(text.c_str(), nullptr), 16)) << text;
        }
    }
    // The exponent estimate changes at every power of two.
    for (int b = -80; b <= 100; ++b) {
        ASSERT_TRUE(neighbourhoodMatches(std::ldexp(1.0, b), 8)) << "2^" << b;
    }
}

TEST(RealFormat, MatchesReferenceOnWidenedFloats) {
    // A sweep from 2^-24 to 2^7, normals, texture coordinates and the small numbers between.
    const std::uint32_t stride = 997 * (kFamilyScale == 10 ? 1 : 10);
    for (std::uint32_t bits = 0x33800000u; bits < 0x43000000u; bits += stride) {
        const float f = floatFromBits(bits);
        ASSERT_TRUE(sameAsReference(f));
        ASSERT_TRUE(sameAsReference(-f));
    }
    // Every float within 2000 steps of the powers of ten the layout and the carry turn on.
    for (int e = -6; e <= 7; ++e) {
        const float p = std::strtof(("1e" + std::to_string(e)).c_str(), nullptr);
        float below = p;
        float above = p;
        for (int k = 0; k < 2000; ++k) {
            ASSERT_TRUE(sameAsReference(below)) << below;
            ASSERT_TRUE(sameAsReference(above)) << above;
            below = std::nextafter(below, 0.0f);
            above = std::nextafter(above, HUGE_VALF);
        }
    }
    // Dyadic fractions end in 5, so their seventh digit is often an exact tie.
    std::mt19937_64 rng(5);
    for (int i = 0; i < 3000 * kFamilyScale; ++i) {
        const float f =
            std::ldexp(static_cast<float>(rng() % (1u << 24)), -static_cast<int>(rng() % 40));
        ASSERT_TRUE(sameAsReference(f)) << f;
    }
}

TEST(RealFormat, MatchesReferenceOnWholeNumbers) {
    std::vector<double> values;
    for (int n = 0; n <= 1100; ++n) {
        values.push_back(n);
    }
    for (int n = 99000; n <= 101000; ++n) {
        values.push_back(n);
    }
    for (int n = 999000; n <= 1001000; ++n) {
        values.push_back(n);
    }
    std::mt19937_64 rng(3);
    for (int i = 0; i < 2000 * kFamilyScale; ++i) {
        values.push_back(static_cast<double>(rng() % 1000000));
        values.push_back(static_cast<double>(rng() >> (11 + rng() % 40)));  // up to 2^53
    }
    for (double v : values) {
        ASSERT_TRUE(sameAsReference(v));
        ASSERT_TRUE(sameAsReference(-v));
        ASSERT_TRUE(sameAsReference(std::nextafter(v, 0.0)));
        ASSERT_TRUE(sameAsReference(std::nextafter(v, HUGE_VAL)));
    }
}

}  // namespace
