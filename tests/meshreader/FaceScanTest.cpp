// The binary reader's scan of the face block against a plain reference: a file is valid exactly
// when every index is below the vertex count, and each index that is not is reported where it
// is. Face counts around the scan's stride catch a scan that treats its full strides apart from
// the rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tessary/MeshReader.h"

namespace {

void putU32(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    }
}

// A binary file of three vertices (all fields zero) and the given face indices.
std::string binaryFile(const std::vector<std::uint32_t>& indices) {
    std::string bytes;
    putU32(bytes, 3);
    putU32(bytes, static_cast<std::uint32_t>(indices.size() / 3));
    putU32(bytes, 0);
    bytes.append(32 * 3, '\0');
    for (const std::uint32_t index : indices) {
        putU32(bytes, index);
    }
    return bytes;
}

TEST(BinaryFaceScan, EveryIndexAtOrBeyondTheVertexCountIsFoundWhereItIs) {
    const std::size_t faceCounts[] = {1, 5, 6, 7, 11, 16, 22, 43};
    const std::uint32_t badValues[] = {3, 4, 0x80000000u, 0xFFFFFFFFu};
    for (const std::size_t faces : faceCounts) {
        std::vector<std::uint32_t> indices(3 * faces);
        for (std::size_t k = 0; k < indices.size(); ++k) {
            indices[k] = static_cast<std::uint32_t>(k % 3);
        }
        indices.back() = 2;  // the largest valid index, at the last place
        const std::string good = binaryFile(indices);
        EXPECT_TRUE(tessary::viewBinary(good.data(), good.size()).report.valid()) << faces;

        for (std::size_t at = 0; at < indices.size(); ++at) {
            for (const std::uint32_t bad : badValues) {
                std::vector<std::uint32_t> changed = indices;
                changed[at] = bad;
                const std::string bytes = binaryFile(changed);
                const tessary::BinaryViewResult result =
                    tessary::viewBinary(bytes.data(), bytes.size());
                const std::string where = std::to_string(faces) + " faces, index " +
                                          std::to_string(at) + " = " + std::to_string(bad);
                EXPECT_FALSE(result.report.valid()) << where;
                ASSERT_EQ(result.report.problems.size(), 1u) << where;
                const tessary::Problem& problem = result.report.problems[0];
                EXPECT_EQ(problem.code, tessary::ProblemCode::FaceIndexRange) << where;
                EXPECT_EQ(problem.at, 12 + 32 * 3 + 4 * at) << where;
            }
        }
    }
}

}  // namespace
