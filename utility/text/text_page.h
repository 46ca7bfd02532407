// The "Text" page's operations: extracting the last document's text with the printer's script,
// and writing and showing its automatic summary.
#pragma once

#include "utility/shell/shell.h"

namespace vh::inkrest {

// Largest text (in bytes) that is summarised.
inline constexpr std::size_t kSummaryLimit = 250'000;

// Runs the printer's text script on the last job (it writes "prinzo/temp.txt") and opens the
// text with the desktop's default program. The old temp.txt is removed first, so a failed run
// never shows the previous document's text; a failure is reported instead of opening anything.
Outcome ExtractText(const PageContext& context);

// Summarises "prinzo/temp.txt" with the stop words of "prinzo/res/utilities/stop.txt" into
// "prinzo/summary.txt" (replaced atomically) and opens it.
Outcome BuildSummary(const PageContext& context);

} // namespace vh::inkrest
