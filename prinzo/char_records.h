// The character file: where each piece of text of a job lies on its pages, for Inkrest's links.
//
// Records, one a line, numbers in tenths of a point, PostScript coordinates (origin at the
// bottom left of the page):
//   "F advance height"    character advance and height for the link rectangles of the line
//   "S x y (text) width"  a word starting at x with its box bottom at y; the reader spreads its
//                         characters over width, and the width is chosen so that the last
//                         character's x plus the line's advance is the word's right end
//   "S x y ( ) width"     the gap between two words of a line, from just after the last
//                         character of the word before (so the reader adds no space of its own)
//   "P 0 0"               the end of a page
// A line's words share its y. Its "F" record follows the line's first "S" record: the reader
// measures a finished line when the next line's first record arrives, with the font values it
// has then, so each line's values stay in force until that moment. The advance is the mean
// character width of the line's words and the height that of the line's box, both in whole
// points (the reader divides them by ten), so a rectangle computed from the records covers the
// word's box.
#pragma once

#include "platform/core/result.h"

#include <string>
#include <string_view>

namespace vh::prinzo {

// Turns the word boxes of `pdftotext -bbox-layout` (XHTML: page, line and word elements with
// xMin/yMin/xMax/yMax in points, origin top left) into character records.
Result<std::string> charRecordsFromBoxes(std::string_view xhtml);

} // namespace vh::prinzo
