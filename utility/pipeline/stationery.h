// Stationery: a one-page document laid under every page of the last document printed.
#pragma once

#include "utility/pipeline/job_file.h"

#include <optional>
#include <string>
#include <string_view>

namespace vh::inkrest {

inline constexpr std::string_view kDefaultStationery9x = "-120 6400 translate -8.33 8.33 scale 180 rotate";
inline constexpr std::string_view kAutostationeryKey = "Autostationery";

// The stationery overlay around `stationery` (the text of stationery.eps). Every "showpage"
// becomes "%showpage"; where more text follows on its line, a line end keeps that text alive.
// `transform9x` is used in page-setup mode only.
std::string stationeryOverlay(PlacementMode mode, std::string_view stationery, std::string_view transform9x);

// Reads stationery.eps (and "Stationery9x" in page-setup mode) and builds the overlay; nullopt
// after showing why when the file cannot be read.
std::optional<std::string> BuildStationeryOverlay(const PageContext& context, PlacementMode mode);

// Button "Create stationery from last document printed": runs the printer's stationery script.
Outcome CreateStationery(const PageContext& context);
// Button "Impose stationery on last document printed".
Outcome ImposeStationery(const PageContext& context);
// The windowless imposition of the command line "stationery": no status, no regeneration, no
// success message.
Outcome AutoImposeStationery(const PageContext& context);
// The check box "Automatically impose stationery on all documents printed".
Outcome SetAutoStationery(const PageContext& context, bool checked);
// Its state when the page is made: "Autostationery" read as an integer, 0 when absent.
bool autoStationeryChecked(const PageContext& context);

} // namespace vh::inkrest
