// The hint as compilers without one get it: built here under -Wall -Wextra (and -Werror in CI),
// so that the fallback stays warning-free although the usual compilers never expand it.
#define TESSARY_NO_PREFETCH_HINT
#include "platform/Prefetch.h"

#include <gtest/gtest.h>

TEST(PrefetchFallback, EvaluatesNeitherArgument) {
    int reads = 0;
    const int values[2] = {1, 2};
    TESSARY_PREFETCH(&values[reads++], reads++);
    EXPECT_EQ(reads, 0);
}
