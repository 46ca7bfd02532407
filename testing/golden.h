// Golden files for tests: output with a precise shape compared with an expected file kept beside
// the tests. A mismatch shows a unified diff; VH_UPDATE_GOLDEN=1 rewrites the expected file
// instead, for a change of output that is meant.
#pragma once

#include <string>
#include <string_view>

namespace vh::testing {

// A unified diff from `expected` to `actual` with `context` lines around each change; "" when
// they are equal. Control characters show escaped ("\r", "\x00"), so line ends and zero bytes are
// visible; a last line without a line end is marked.
std::string unifiedDiff(std::string_view expected, std::string_view actual,
    std::string_view expectedName = "expected", std::string_view actualName = "actual", int context = 3);

// Compares `actual` with the file at `path`: "" on a match, else a failure text with the diff.
std::string compareWithGolden(const std::string& path, std::string_view actual);

} // namespace vh::testing

#define EXPECT_GOLDEN_FILE(path, actual)                                                                     \
    do {                                                                                                     \
        const std::string vhGoldenFailure = ::vh::testing::compareWithGolden(path, actual);                  \
        EXPECT_TRUE(vhGoldenFailure.empty()) << vhGoldenFailure;                                             \
    } while (0)
