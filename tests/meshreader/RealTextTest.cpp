/*
 * Checks tessary::parseReal from both sides: texts it must accept, compared mostly by the bits of
 * the resulting double, and texts it must refuse. The 1.# spellings of infinity and NaN are
 * accepted, while the common inf and nan are not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/TestSupport.h"
#include "tessary/MeshReader.h"

namespace {

using testsupport::bitsOf;

TEST(ParseReal, TextsOfTheRealForm) {
    struct Row {
        const char* text;
        std::uint64_t bits;
    };
    // Comparing bits separates -0 from 0 and lets a NaN be compared at all. Exponents out of range
    // are still accepted: 1e+999 gives infinity and 1e-999 gives zero.
    const Row rows[] = {
        {"0", 0x0000000000000000u},           {"-0", 0x8000000000000000u},
        {"1", 0x3FF0000000000000u},           {"-2.25", 0xC002000000000000u},
        {"1e+006", 0x412E848000000000u},      {"1e-005", bitsOf(1e-5)},
        {"3.4e+038", bitsOf(3.4e38)},         {"1.19209e-007", bitsOf(1.19209e-7)},
        {"0.000123457", bitsOf(0.000123457)}, {"1e+100", bitsOf(1e100)},
        {"1.#INF", 0x7FF0000000000000u},      {"-1.#INF", 0xFFF0000000000000u},
        {"-1.#IND", 0xFFF8000000000000u},     {"1e+999", 0x7FF0000000000000u},
        {"-1e+999", 0xFFF0000000000000u},     {"1e-999", 0x0000000000000000u},
    };
    for (const Row& row : rows) {
        // A start value found in no row exposes a parse that succeeds without storing.
        double value = 1234;
        ASSERT_TRUE(tessary::parseReal(row.text, value)) << row.text;
        EXPECT_EQ(bitsOf(value), row.bits) << row.text;
    }
    double value = 0;
    ASSERT_TRUE(tessary::parseReal("1.#QNAN", value));
    EXPECT_TRUE(std::isnan(value) && !std::signbit(value));
    ASSERT_TRUE(tessary::parseReal("-1.#QNAN", value));
    EXPECT_TRUE(std::isnan(value) && std::signbit(value));
    EXPECT_NE(bitsOf(value), 0xFFF8000000000000u);  // told apart from -1.#IND
}

TEST(ParseReal, RejectsWhatIsNotANumberOfTheFormat) {
    // The whole text must be the number, so spaces and units fail, and 1.#INF is case-sensitive.
    for (const char* text : {"", "-", " 1", "1 ", "+1", "1,5", "2.5cm", "inf", "nan", "-inf",
                             "1.#INFX", "1.#", "#INF", "1e", "e5", "0x10", "--1", "1.#inf"}) {
        double value = 0;
        EXPECT_FALSE(tessary::parseReal(text, value)) << "\"" << text << "\"";
    }
}

}  // namespace
