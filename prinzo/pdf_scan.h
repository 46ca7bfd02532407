// Quick looks into a PDF's bytes, to choose how gs converts it. No full parser: each answers
// "maybe" (true) where the bytes cannot tell.
#pragma once

#include <string_view>

namespace vh::prinzo {

// True when a font's text map (ToUnicode) gives one glyph several characters, as a ligature's
// "fi" does, or when the map cannot be read (compressed objects, an unknown filter).
bool mayMapGlyphsToSeveralCharacters(std::string_view pdf);

// True when the PDF may use transparency: a soft mask, a constant opacity, a blend mode or a
// transparency group shows in its objects, or its objects are compressed out of sight.
bool mayUseTransparency(std::string_view pdf);

} // namespace vh::prinzo
