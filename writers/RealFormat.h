#pragma once
// The text form of real numbers in the XML document: 6 significant digits in general notation,
// taken from the value rounded to 17 significant digits and then rounded half away from zero;
// a three-digit signed exponent ("1e+006"); "0" for either zero; "1.#INF", "-1.#INF",
// "1.#QNAN", "-1.#QNAN", and "-1.#IND" for the processor's default NaN.
#include <cstddef>
#include <string>

// Longest text formatReal writes, without a terminator.
constexpr std::size_t kRealFormMax = 16;

// Writes the text of x to out (at least kRealFormMax bytes, any of which may be overwritten)
// and returns its length.
std::size_t formatReal(double x, char* out);
std::string formatReal(double x);
