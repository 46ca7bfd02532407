// The "Confidential" and "Page Number" tools: a large diagonal word, or a running page number,
// on every page of the last document printed.
#pragma once

#include "utility/pipeline/job_file.h"

#include <string>
#include <string_view>

namespace vh::inkrest {

inline constexpr std::string_view kDefaultStampText = "CONFIDENTIAL";
inline constexpr std::size_t kStampTextLimit = 12;
// The coordinate transformation of the Windows 95 family's overlays, unless the settings file
// says otherwise ("Number9x").
inline constexpr std::string_view kDefaultNumber9x = "5000 0 translate -8.1666 8.1666 scale";

// The overlays, CR LF line ends, starting with an empty line. `transform9x` is used in page-setup
// mode only. The stamp text is escaped for the string literal. The page-number overlay holds
// "#pp#" where the number goes.
std::string stampOverlay(PlacementMode mode, std::string_view stampText, std::string_view transform9x);
std::string pageNumberOverlay(PlacementMode mode, std::string_view transform9x);

// "Number9x" of the printer settings, or kDefaultNumber9x.
std::string number9xTransform(const PageContext& context);

// Button "Stamp the last document printed". A text of more than 12 characters is refused with
// the edit field's message.
Outcome StampLastDocument(const PageContext& context, std::string_view stampText);
// Button "Add page numbers to the last document printed".
Outcome NumberLastDocument(const PageContext& context);

} // namespace vh::inkrest
