// Golden files: testdata/<name>.expected beside the tests; a mismatch prints where the texts part
// and a few lines around it. VH_UPDATE_GOLDEN=1 rewrites the expected files instead.
#pragma once

#include <string>
#include <string_view>

namespace vh::inkrest::testing {

std::string testdataPath(std::string_view name);
std::string readTestdata(std::string_view name);

// Compares `actual` with testdata/<name>; returns a gtest-friendly failure text, empty on match.
std::string compareWithGolden(std::string_view name, std::string_view actual);

} // namespace vh::inkrest::testing

#define EXPECT_GOLDEN(name, actual)                                                                          \
    do {                                                                                                     \
        const std::string vhGoldenFailure = ::vh::inkrest::testing::compareWithGolden(name, actual);         \
        EXPECT_TRUE(vhGoldenFailure.empty()) << vhGoldenFailure;                                             \
    } while (0)
