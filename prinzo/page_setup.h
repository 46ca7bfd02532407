// The order in which a kept job sets up its pages. Inkrest draws its overlays right after a page's
// "%%Page:" line; a page device set after that line starts the page afresh (Ghostscript paints
// the page white on every setpagedevice, changed size or not) and wipes what was drawn. So the
// printer keeps every job with each page's set-up code ahead of that page's "%%Page:" line, as
// a driver's document set-up does for the first page: the code still runs in the same order
// relative to all other code of the job, only the overlays now follow it.
#pragma once

#include <string>
#include <string_view>

namespace vh::prinzo {

// `job` with, for every page marker (a line starting "%%Page:"):
// - when a "%%BeginPageSetup" ... "%%EndPageSetup" block follows it (after page comments only),
//   the block's lines moved in front of the marker, except the page-level comments ("%%Page..."
//   lines such as "%%PageMedia:"), which stay in the block; the block's own two comment lines
//   stay too, so that a search for the page's "%%EndPageSetup" finds it after the marker;
// - else, when the page's first line of code (after comment lines) calls setpagedevice, that line
//   moved in front of the marker.
// Every other byte stays as it was, line ends included; a job without page markers is returned
// unchanged.
std::string withPageSetupFirst(std::string_view job);

} // namespace vh::prinzo
