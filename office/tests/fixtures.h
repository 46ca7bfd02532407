// Test documents built with the office engine: text documents in several formats, workbooks
// with blank, filled and chart-only sheets, presentations, and unusable files.
#pragma once

#include "office/engine.h"

#include <string>

namespace vh::office::testing {

// Writes every fixture into `folder` (which exists); names are listed in fixtures.cpp.
Result<void> buildFixtures(Engine& engine, const std::string& folder);

} // namespace vh::office::testing
