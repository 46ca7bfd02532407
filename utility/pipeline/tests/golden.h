// The pipeline's golden files: utility/pipeline/testdata/<name>, compared by testing/golden.h.
#pragma once

#include "platform/core/files.h"
#include "testing/golden.h"

#include <string>
#include <string_view>

namespace vh::inkrest::testing {

inline std::string testdataPath(std::string_view name)
{
    // Joins VH_SOURCE_DIR, the fixed testdata folder and the name. For example, the name
    // "a.expected" becomes VH_SOURCE_DIR + "/utility/pipeline/testdata/a.expected".
    return std::string(VH_SOURCE_DIR) + "/utility/pipeline/testdata/" + std::string(name);
}

inline std::string readTestdata(std::string_view name)
{
    auto bytes = readFile(testdataPath(name));
    // A file that cannot be read gives an empty string instead of an error.
    return bytes ? *bytes : std::string();
}

} // namespace vh::inkrest::testing

// `name` is a file name under the testdata folder, and it is turned into that full path before the
// file comparison.
#define EXPECT_GOLDEN(name, actual) EXPECT_GOLDEN_FILE(::vh::inkrest::testing::testdataPath(name), actual)
