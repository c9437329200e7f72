// Host statuses: a reason travels with its status through every copy and move, and a status
// without one names its code.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "host/MStatus.h"

namespace {

// Checks MStatus through its public face: errorString, comparison and conversion to bool. Both
// tests build a table of statuses and expected texts and walk it. The first follows a reason
// through copy, move and assignment, the second the text that stands in when there is no reason.
TEST(HostStatus, ReasonSurvivesCopiesMovesAndReplacement) {
    const MStatus failed(MStatus::kInvalidParameter, "bad flag");
    MStatus copy(failed);
    MStatus assigned;
    assigned = failed;
    MStatus moved(std::move(copy));
    MStatus replaced(MStatus::kNotFound, "old reason");
    // Assigning a bare code must drop the old reason too: the text becomes "Success", not "old
    // reason".
    replaced = MStatus::kSuccess;
    MStatus self(MStatus::kFailure, "kept");
    const MStatus& alias = self;
    self = alias;

    const std::pair<const MStatus*, std::string> cases[] = {
        {&failed, "bad flag"},  {&assigned, "bad flag"}, {&moved, "bad flag"},
        {&replaced, "Success"}, {&self, "kept"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.first->errorString().str(), c.second);
    }
    EXPECT_EQ(failed, MStatus::kInvalidParameter);
    EXPECT_EQ(moved, failed);
    EXPECT_TRUE(replaced);
    EXPECT_FALSE(assigned);
}

TEST(HostStatus, WithoutAReasonTheCodeIsNamed) {
    // An empty reason counts as none, so the last row reads "Failure".
    const std::pair<MStatus, std::string> cases[] = {
        {MStatus(), "Success"},
        {MStatus::kFailure, "Failure"},
        {MStatus::kInvalidParameter, "Invalid parameter"},
        {MStatus::kNotFound, "Not found"},
        {MStatus::kInsufficientMemory, "Insufficient memory"},
        {MStatus(MStatus::kFailure, ""), "Failure"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.first.errorString().str(), c.second);
    }
}

}  // namespace
