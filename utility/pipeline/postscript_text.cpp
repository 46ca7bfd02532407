/*
 * Converts user text into forms that PostScript fonts, string literals, pdfmarks and link URIs
 * accept. nextCodePoint decodes UTF-8 for latinText, pdfTextString and lowerLatin, and each of
 * them handles a byte that starts no valid sequence on its own. latinText and pdfTextString read
 * such a byte as code page 1252 where that byte has a character; lowerLatin copies it unchanged.
 * The two tables hold code page 1252's upper half: code1252 maps a character to its code, and
 * glyphName maps a code to the glyph name that reencodeFontLines writes from latinText's glyph
 * list. The escaping and encoding functions work byte by byte and keep no state.
 */
#include "utility/pipeline/postscript_text.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace vh::inkrest {

namespace {

// A zero code point with an empty name marks a code the code page leaves unused; code1252,
// glyphName and pdfTextString treat it as absent.
struct Glyph {
    char32_t unicode;
    std::string_view name;
};

// Windows code page 1252 from 0x80 to 0x9F (0 where the code page has no character).
constexpr std::array<Glyph, 32> kHigh1252
    = {{{0x20AC, "Euro"}, {0, ""}, {0x201A, "quotesinglbase"}, {0x0192, "florin"}, {0x201E, "quotedblbase"},
        {0x2026, "ellipsis"}, {0x2020, "dagger"}, {0x2021, "daggerdbl"}, {0x02C6, "circumflex"},
        {0x2030, "perthousand"}, {0x0160, "Scaron"}, {0x2039, "guilsinglleft"}, {0x0152, "OE"}, {0, ""},
        {0x017D, "Zcaron"}, {0, ""}, {0, ""}, {0x2018, "quoteleft"}, {0x2019, "quoteright"},
        {0x201C, "quotedblleft"}, {0x201D, "quotedblright"}, {0x2022, "bullet"}, {0x2013, "endash"},
        {0x2014, "emdash"}, {0x02DC, "tilde"}, {0x2122, "trademark"}, {0x0161, "scaron"},
        {0x203A, "guilsinglright"}, {0x0153, "oe"}, {0, ""}, {0x017E, "zcaron"}, {0x0178, "Ydieresis"}}};

// ISO Latin-1 from 0xA0 to 0xFF: the character is the code.
constexpr std::array<std::string_view, 96> kLatin1 = {"space", "exclamdown", "cent", "sterling", "currency",
    "yen", "brokenbar", "section", "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot",
    "hyphen", "registered", "macron", "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu",
    "paragraph", "periodcentered", "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter",
    "onehalf", "threequarters", "questiondown", "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis",
    "Aring", "AE", "Ccedilla", "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute",
    "Icircumflex", "Idieresis", "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis",
    "multiply", "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls",
    "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla", "egrave", "eacute",
    "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis", "eth", "ntilde", "ograve",
    "oacute", "ocircumflex", "otilde", "odieresis", "divide", "oslash", "ugrave", "uacute", "ucircumflex",
    "udieresis", "yacute", "thorn", "ydieresis"};

// The next code point of `text` at `pos` (advanced past it); nullopt for a byte that does not
// start a valid, shortest UTF-8 sequence (then `pos` moves one byte on).
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& pos)
{
    // The caller must keep `pos` below text.size(); every loop here does.
    const auto lead = static_cast<unsigned char>(text[pos]);
    // The lead byte's high bits give the sequence length; a continuation byte or 0xF8 and above
    // gives 0, rejected below.
    int length = lead < 0x80    ? 1
        : (lead & 0xE0) == 0xC0 ? 2
        : (lead & 0xF0) == 0xE0 ? 3
        : (lead & 0xF8) == 0xF0 ? 4
                                : 0;
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return std::nullopt;
    }
    // Masking keeps the lead byte's payload bits (0x1F, 0x0F or 0x07 for two, three or four
    // bytes): C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, "é".
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        // Only the lead byte is rejected, so the next call restarts at the byte that broke the
        // sequence.
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms (C0 80 for 0), values past U+10FFFF and surrogates are refused, so each
    // accepted code point has exactly one encoding.
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kShortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += length;
    return c;
}

// The inverse of nextCodePoint for valid code points.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code page 1252 code of a character, or nullopt.
std::optional<unsigned char> code1252(char32_t c)
{
    // ASCII and 0xA0 to 0xFF have the same value in Unicode and code page 1252; only 0x80 to 0x9F
    // need the table.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    // Table index i is code 0x80 + i; the c != 0 test stops holes from matching.
    for (std::size_t i = 0; i < kHigh1252.size(); ++i)
        if (kHigh1252[i].unicode == c && c != 0)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

std::string_view glyphName(unsigned char code)
{
    // StandardEncoding draws these two as curly quotes, so they get the straight glyphs' names;
    // other ASCII gives an empty name and keeps StandardEncoding's glyph.
    if (code == '\'')
        return "quotesingle";
    if (code == '`')
        return "grave";
    if (code >= 0xA0)
        return kLatin1[code - 0xA0];
    // A hole of the table yields an empty name.
    if (code >= 0x80)
        return kHigh1252[code - 0x80].name;
    return {};
}

} // namespace

std::string escapePostScriptString(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char octal[5];
            // A line feed becomes "\012"; the buffer fits the four characters and the terminator.
            // Bytes from 0x80 pass unchanged.
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    // Counts each byte that is not a continuation byte (10xxxxxx).
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

LatinText latinText(std::string_view utf8)
{
    LatinText out;
    // `named` lists each code once, in order of first use: "café'é" gives codes c a f E9 27 E9 and
    // glyphs (E9, eacute), (27, quotesingle).
    std::array<bool, 256> named {};
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t start = pos;
        const auto c = nextCodePoint(utf8, pos);
        // A byte that is not valid UTF-8 becomes its own code only when it has a glyph name, which
        // holds for 0xA0 to 0xFF and for the table's characters from 0x80.
        std::optional<unsigned char> code;
        if (c)
            code = code1252(*c);
        else if (!glyphName(static_cast<unsigned char>(utf8[start])).empty())
            code = static_cast<unsigned char>(utf8[start]); // a code page byte of an older program
        if (!code) {
            // Only the first character that cannot be shown is kept; it and every later one are
            // left out of the codes.
            if (out.unsupported.empty())
                out.unsupported
                    = c ? std::string(utf8.substr(start, pos - start)) : std::string(utf8.substr(start, 1));
            continue;
        }
        out.codes += static_cast<char>(*code);
        const std::string_view name = glyphName(*code);
        if (!name.empty() && !named[*code]) {
            named[*code] = true;
            out.glyphs.emplace_back(*code, name);
        }
    }
    return out;
}

std::string reencodeFontLines(const LatinText& text, std::string_view fontKey, std::string_view newFont)
{
    // With nothing to re-encode the font keeps StandardEncoding and no lines are written.
    if (text.glyphs.empty())
        return {};
    // The copy leaves out FID, which definefont must not find in it, and gets its own encoding
    // array so the puts never change StandardEncoding itself.
    std::string out = std::string(fontKey) + " findfont dup length dict begin\r\n"
        + "{1 index /FID ne {def} {pop pop} ifelse} forall\r\n"
        + "/Encoding [StandardEncoding aload pop] def\r\n";
    std::string line;
    for (const auto& [code, name] : text.glyphs) {
        line += "Encoding " + std::to_string(code) + " /" + std::string(name) + " put ";
        // Puts gather on one line until it passes 180 characters, then CR LF ends it.
        if (line.size() > 180) {
            out += line + "\r\n";
            line.clear();
        }
    }
    if (!line.empty())
        out += line + "\r\n";
    // Registers the copy as newFont, then binds fontKey to that name.
    out += "currentdict end /" + std::string(newFont) + " exch definefont pop\r\n";
    out += "/" + std::string(fontKey) + " /" + std::string(newFont) + " def\r\n";
    return out;
}

std::string pdfTextString(std::string_view utf8)
{
    bool ascii = true;
    for (unsigned char c : utf8)
        ascii = ascii && c < 0x80;
    // Plain ASCII stays a literal string.
    if (ascii)
        return "(" + escapePostScriptString(utf8) + ")";
    std::string out = "<FEFF";
    char hex[8];
    const auto unit = [&](unsigned value) {
        std::snprintf(hex, sizeof hex, "%04X", value);
        out += hex;
    };
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t start = pos;
        auto c = nextCodePoint(utf8, pos);
        if (!c) {
            // A byte of an older program's code page.
            const auto byte = static_cast<unsigned char>(utf8[start]);
            // A byte that is not valid UTF-8 is read as code page 1252: the table's character for
            // 0x80 to 0x9F where one exists, otherwise the byte's value as the code point.
            c = byte >= 0x80 && byte < 0xA0 && kHigh1252[byte - 0x80].unicode ? kHigh1252[byte - 0x80].unicode
                                                                              : char32_t(byte);
        }
        // Code points above U+FFFF take a surrogate pair: U+1F600 gives v = 0xF600, then D83D and
        // DE00.
        if (*c >= 0x10000) {
            const char32_t v = *c - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(*c);
        }
    }
    return out + ">";
}

std::string asciiUri(std::string_view url)
{
    std::string out;
    char hex[4];
    for (unsigned char c : url) {
        // Controls, space, DEL and every byte from 0x80 become capital %XX: a space gives "%20",
        // "é" gives "%C3%A9". Parentheses stay; annotation escapes them for the string literal.
        if (c >= 0x80 || c <= 0x20 || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string lowerLatin(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        auto c = nextCodePoint(text, pos);
        if (!c) {
            out += text.substr(start, pos - start);
            continue;
        }
        char32_t lower = *c;
        // ASCII and Latin-1 capitals (0xC0 to 0xDE except 0xD7) add 0x20; U+0178 becomes U+00FF.
        // In Latin Extended-A ranges with even capitals the low bit is set (U+0100 to U+0101,
        // U+0130 unchanged); in ranges with odd capitals one is added (U+0141 to U+0142). Each
        // result takes as many UTF-8 bytes as its input, which LinkLine's indexing relies on.
        if (lower >= 'A' && lower <= 'Z')
            lower += 0x20;
        else if (lower >= 0xC0 && lower <= 0xDE && lower != 0xD7)
            lower += 0x20;
        else if (lower == 0x178)
            lower = 0xFF;
        else if ((lower >= 0x100 && lower <= 0x137 && lower != 0x130) || (lower >= 0x14A && lower <= 0x177))
            lower |= 1;
        else if ((lower >= 0x139 && lower <= 0x148) || (lower >= 0x179 && lower <= 0x17E))
            lower += lower % 2; // the capitals are odd here
        appendUtf8(out, lower);
    }
    return out;
}

} // namespace vh::inkrest
