#pragma once
// Shared by the reader's sources only; not installed.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "tessary/MeshReader.h"

namespace tessary::detail {

// Collects problems into a Report, keeping the first kProblemLimit.
class ReportBuilder {
  public:
    void add(Problem p) {
        (p.severity == Severity::Error ? report_.errors : report_.warnings) += 1;
        if (report_.problems.size() < Report::kProblemLimit) {
            report_.problems.push_back(std::move(p));
        } else {
            ++report_.omitted;
        }
    }
    bool hasErrors() const { return report_.errors != 0; }
    // The report, its problems in file order.
    Report finish() {
        std::stable_sort(report_.problems.begin(), report_.problems.end(),
                         [](const Problem& a, const Problem& b) { return a.at < b.at; });
        return std::move(report_);
    }

  private:
    Report report_;
};

inline Problem problem(ProblemCode code, Severity severity, Place place, std::uint64_t at) {
    Problem p;
    p.code = code;
    p.severity = severity;
    p.place = place;
    p.at = at;
    return p;
}

// Rounds a double to float as the binary writer does: to nearest, infinite beyond the range.
inline float toFloat(double x) {
    constexpr double kFloatOverflow = 0x1.ffffffp+127;
    if (x >= kFloatOverflow) {
        return __builtin_huge_valf();
    }
    if (x <= -kFloatOverflow) {
        return -__builtin_huge_valf();
    }
    return static_cast<float>(x);
}

// An unsigned 32-bit decimal: digits only, at least one.
bool parseUnsigned(std::string_view text, std::uint32_t& value);

// Where a document stops being well-formed XML, and why: a NUL byte, a tag or markup that is
// broken or never closed, a reference to an undefined entity or to a character XML does not
// allow. offset is a byte offset; message is the same text the viewer gives.
struct XmlFault {
    std::size_t offset = 0;
    std::string message;
};
std::optional<XmlFault> checkXml(const unsigned char* data, std::size_t size);

ReadResult readBinary(const unsigned char* data, std::size_t size);
// The XML kind: the writer's exact layout through readXmlCanonical, anything else through the
// general reader.
ReadResult readXml(const unsigned char* data, std::size_t size);
// The XML document exactly as the writer lays it out, with no error in it; nothing for any
// other document, which readXmlGeneral then reads to the same result.
TESSARY_READER_API std::optional<ReadResult> readXmlCanonical(const unsigned char* data,
                                                              std::size_t size);
// Any XML document, through a full XML parser.
TESSARY_READER_API ReadResult readXmlGeneral(const unsigned char* data, std::size_t size);

}  // namespace tessary::detail
