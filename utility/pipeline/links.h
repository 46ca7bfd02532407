// Links: web addresses (or every occurrence of a chosen text) in the last document printed become
// clickable link annotations, placed from the printer's character file.
#pragma once

#include "utility/pipeline/job_file.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vh::inkrest {

// The link rectangle's corners as the PDF maker of the Windows 95 family expects them, or as
// every other system does.
enum class LinkGeometry { Standard, Windows9x };

// URIs and link texts of this many characters or more do not fit an annotation.
inline constexpr std::size_t kLinkTextLimit = 1048;

// One text line of a page: its characters and the x of each (tenths of a point).
struct TextLine {
    std::string characters;
    std::vector<int> x;
};

struct FontMetrics {
    int advance = 60; // character advance and height (tenths of a point) before any "F" record
    int height = 120;
};

struct LinkRequest {
    std::string text; // empty: link every web address ("http://...", "https://..." or "www...") to itself
    std::string url; // the target of every occurrence of `text`
    LinkGeometry geometry = LinkGeometry::Standard;
};

// Appends one annotation to `pageBlock` for every text to link on the line. Matching ignores
// ASCII letter case; a match is cut at the next space or backslash and loses trailing characters
// other than letters, digits and "/". URIs are escaped for their string literal; a web address of
// kLinkTextLimit characters or more is left out.
void LinkLine(
    const TextLine& line, int y, const FontMetrics& font, const LinkRequest& request, std::string& pageBlock);

// Why the character file gave no page blocks.
enum class CharacterFileProblem { Rotated };

// Reads the character file's records (see the printer's char.sh) and returns one block of link
// annotations per page end record, in order. A record with a negative y means a rotated job.
struct CharacterFileResult {
    std::vector<std::string> pageBlocks;
    std::optional<CharacterFileProblem> problem;
};
CharacterFileResult parseCharacterFile(std::string_view bytes, const LinkRequest& request);

// Reads "prinzo/char.txt"; shows the message and returns nullopt when it cannot be read or the job
// was rotated.
std::optional<std::vector<std::string>> ReadCharacterFile(
    const PageContext& context, const LinkRequest& request);

// Button "Auto-Convert URL's to links".
Outcome ConvertUrlsToLinks(const PageContext& context);
// Button "Convert Text to Links" with the page's two fields; an empty text detects web addresses.
Outcome ConvertTextToLinks(const PageContext& context, std::string_view linkText, std::string_view url);

} // namespace vh::inkrest
