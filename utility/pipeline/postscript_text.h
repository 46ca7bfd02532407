// Making user text safe and readable inside PostScript: string literals "(...)", the text of a
// font re-encoded for Western European languages, and text strings of pdfmarks.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vh::inkrest {

// "(", ")" and "\" get a backslash, control bytes become octal escapes (\ooo); everything else
// stays as it is. The result never ends the string early or runs as code.
std::string escapePostScriptString(std::string_view text);

// Number of characters (UTF-8 code points; a stray byte counts as one) in `text`.
std::size_t characterCount(std::string_view text);

// User text (UTF-8) as codes of a font whose encoding is StandardEncoding with the characters of
// Windows code page 1252 (ISO Latin-1, the euro sign, typographic quotes and dashes, Œ, Š, Ž, Ÿ)
// placed at their code page codes. A byte that does not start valid UTF-8 is read as that code
// page's character, as older programs write it.
struct LatinText {
    std::string codes; // one byte per character
    // The codes whose glyph differs from StandardEncoding's (every code from 128, and "'" and "`",
    // which StandardEncoding draws as curly quotes), with the glyph's name.
    std::vector<std::pair<unsigned char, std::string_view>> glyphs;
    std::string unsupported; // the first character the encoding cannot show, or empty
};
LatinText latinText(std::string_view utf8);

// PostScript lines (CR LF ends) that turn the font named `fontKey` names (a name defined in the
// current dictionary, such as "font") into a copy re-encoded for `text`, named `newFont`, and
// make `fontKey` name the copy. Empty when `text` needs nothing but StandardEncoding.
std::string reencodeFontLines(const LatinText& text, std::string_view fontKey, std::string_view newFont);

// A pdfmark text string: "(...)" escaped when `utf8` is plain ASCII, otherwise "<FEFF...>", the
// text in UTF-16BE with its byte order mark, as PDF readers take Unicode text.
std::string pdfTextString(std::string_view utf8);

// A URL as a PDF link takes it: 7-bit ASCII, every other byte (of the UTF-8) and every blank
// percent-encoded.
std::string asciiUri(std::string_view url);

// `text` with the capital letters of ASCII, Latin-1 and Latin Extended-A made small, byte for
// byte the same length (their small letters take as many UTF-8 bytes), for searches that ignore
// letter case.
std::string lowerLatin(std::string_view text);

} // namespace vh::inkrest
