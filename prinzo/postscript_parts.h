// One PostScript job from the jobs that pdftocairo -ps makes of consecutive page ranges of one PDF,
// so that a long document can be converted in parallel and still be kept as one job.
#pragma once

#include "platform/core/result.h"

#include <string>
#include <vector>

namespace vh::prinzo {

// Joins the PostScript of consecutive page ranges of one PDF, each made by pdftocairo -ps, into one
// document: one header (pages counted, bounding boxes and media merged, highest language level),
// one prolog, every part's fonts in one setup (names of later parts made distinct), the pages
// numbered through, one trailer. Fails (Result error, with a reason) on anything it does not
// recognise, so that the caller converts the whole document in one run instead.
//
// Only real name tokens are renamed: strings, hexadecimal and ASCII85 strings, comments, encrypted
// font data and the image data that follows cairo's inline image operators stay byte for byte.
// The document's %%BoundingBox is the union of its pages' non-empty %%PageBoundingBox values.
// One part is returned unchanged; an empty list is an error.
Result<std::string> joinPostScriptParts(const std::vector<std::string>& parts);

} // namespace vh::prinzo
