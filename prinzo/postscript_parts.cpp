// Joining the PostScript that cairo writes for consecutive page ranges of one PDF.
#include "prinzo/postscript_parts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vh::prinzo {

namespace {

using std::string_view;
constexpr size_t npos = string_view::npos;

// Builds the error for a refused part and numbers parts from one, so the part at index 0 reads
// "PostScript part 1: …".
Error refused(size_t part, const std::string& reason)
{
    return makeError("PostScript part " + std::to_string(part + 1) + ": " + reason, 0, "prinzo.join");
}

// substr clamps to the text's length, so a prefix longer than the text compares unequal rather
// than throwing.
bool startsWith(string_view text, string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// What each byte is to the PostScript scanner; a table, since every byte of a long job is looked up.
enum CharClass : uint8_t { Regular, Space, Delimiter };

// Every byte not listed stays Regular, the enum's zero value, through value-initialisation. The
// space list is given an explicit length of 6 so that its NUL byte is included. '%' is a
// delimiter, so a comment ends the token before it.
constexpr std::array<CharClass, 256> kCharClasses = [] {
    std::array<CharClass, 256> classes {};
    for (unsigned char c : string_view(" \t\r\n\f\0", 6))
        classes[c] = Space;
    for (unsigned char c : string_view("()<>[]{}/%"))
        classes[c] = Delimiter;
    return classes;
}();

bool isSpace(char c)
{
    // The cast to uint8_t keeps bytes above 127 (negative as char) inside the table's 256 entries.
    return kCharClasses[uint8_t(c)] == Space;
}

bool isRegular(char c)
{
    return kCharClasses[uint8_t(c)] == Regular;
}

// Strips PostScript white space, NUL included, from both ends. A text of only white space comes
// back empty.
string_view trimmed(string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The whole text must be one decimal long with an optional leading '-'. "12x", " 12", "+12" and ""
// all give nullopt, and so does a value that overflows long, which from_chars reports as an error.
std::optional<long> number(string_view text)
{
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Words separated by spaces; none empty.
std::vector<string_view> words(string_view text)
{
    std::vector<string_view> out;
    size_t pos = 0;
    // Only the space byte separates words, so a tab stays inside a word. For example, "  1  1 "
    // gives "1" and "1".
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        size_t end = text.find(' ', pos);
        end = end == npos ? text.size() : end;
        if (end > pos)
            out.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// Corners in whole units as the header comments give them. empty() holds for zero or negative
// width or height, such as 0 0 0 10.
struct Box {
    long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Needs exactly four space-separated whole numbers. "0 0 612 792" reads, while "0 0 612.5 792" and
// "0 0 612" give nullopt.
std::optional<Box> box(string_view text)
{
    auto w = words(text);
    if (w.size() != 4)
        return std::nullopt;
    auto a = number(w[0]), b = number(w[1]), c = number(w[2]), d = number(w[3]);
    if (!a || !b || !c || !d)
        return std::nullopt;
    return Box {*a, *b, *c, *d};
}

// The tokens of a part that joining cares about, found by scanning it as the interpreter would:
// literal names, and the comment lines that start at a line start with "%%" (the document's
// structure). Everything that is data to the interpreter (strings, hexadecimal and ASCII85
// strings, other comments, encrypted font programs, inline image data) is passed over whole.
struct Name {
    // Offsets are into the whole part's text, not into the scanned range.
    size_t at; // of the '/'
    string_view name; // without the '/'
};
struct Comment {
    size_t at;
    string_view line; // without its line end
};
struct Tokens {
    std::vector<Name> names;
    std::vector<Comment> comments;
};

// The body between '<' and '>' may hold only hex digits and white space. An empty body, as in
// "<>", passes.
bool isHexString(string_view body)
{
    return std::all_of(
        body.begin(), body.end(), [](char c) { return isSpace(c) || std::isxdigit(uint8_t(c)); });
}

// Scans from `from` to the end, recording every token in text order. Names and comments therefore
// come out sorted by `at`, which copyRenamed's binary searches rely on. Any construct that never
// ends refuses the part rather than yielding partial tokens.
Result<Tokens> scan(string_view text, size_t from, size_t part)
{
    Tokens t;
    size_t i = from;
    const size_t n = text.size();
    while (i < n) {
        char c = text[i];
        if (isSpace(c)) {
            ++i;
        } else if (c == '%') {
            // A comment runs to the first CR, LF or FF, which is left for the white-space branch.
            size_t end = text.find_first_of("\r\n\f", i);
            end = end == npos ? n : end;
            // Only a "%%" at the very start of the text or right after CR or LF is a structure
            // comment. A "%%" after code on the same line is an ordinary comment and is dropped.
            if ((i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r') && text.substr(i, 2) == "%%")
                t.comments.push_back({i, text.substr(i, end - i)});
            i = end;
        } else if (c == '(') {
            // Balanced parentheses nest inside a string, so "(a(b)c)" is one string. The loop
            // leaves `i` just past the closing ')'.
            int depth = 1;
            for (++i; i < n && depth > 0; ++i) {
                if (text[i] == '\\')
                    ++i; // the escaped character, a line end included, is part of the string
                else if (text[i] == '(')
                    ++depth;
                else if (text[i] == ')')
                    --depth;
            }
            // The text ran out with parentheses still open.
            if (depth > 0)
                return refused(part, "a string does not end");
            // A backslash as the string's last byte can step `i` past `n`, so it is pulled back to
            // the end.
            i = std::min(i, n);
        } else if (c == '<' && i + 1 < n && text[i + 1] == '<') {
            // "<<" opens a dictionary and is skipped as a token of its own; ">>" is taken at the
            // '>' branch.
            i += 2;
        } else if (c == '<' && i + 1 < n && text[i + 1] == '~') {
            // An ASCII85 string ends at the first "~>" after its "<~".
            size_t end = text.find("~>", i + 2);
            if (end == npos)
                return refused(part, "an ASCII85 string does not end");
            i = end + 2;
        } else if (c == '<') {
            size_t end = text.find('>', i + 1);
            if (end == npos || !isHexString(text.substr(i + 1, end - i - 1)))
                return refused(part, "a hexadecimal string is malformed or does not end");
            i = end + 1;
        } else if (c == '>') {
            // A '>' outside a hex string is accepted only as the first byte of ">>".
            if (i + 1 >= n || text[i + 1] != '>')
                return refused(part, "a stray '>'");
            i += 2;
        } else if (c == ')') {
            return refused(part, "a stray ')'");
        } else if (c == '[' || c == ']' || c == '{' || c == '}') {
            // Brackets and braces are single-byte tokens with nothing to record.
            ++i;
        } else if (c == '/') {
            // A literal name. A "//" name is skipped without being recorded, so it is never
            // renamed or checked. A '/' followed directly by a delimiter records an empty name.
            size_t start = i++;
            bool immediate = i < n && text[i] == '/';
            i += immediate ? 1 : 0;
            size_t nameStart = i;
            while (i < n && isRegular(text[i]))
                ++i;
            if (!immediate)
                t.names.push_back({start, text.substr(nameStart, i - nameStart)});
        } else {
            // Every other byte is Regular here, since spaces and delimiters are handled above, so
            // this loop always advances at least one byte past an operator or number.
            size_t start = i;
            while (i < n && isRegular(text[i]))
                ++i;
            string_view word = text.substr(start, i - start);
            // cairo's inline images read their ASCII85 data from the file right after the operator.
            if (word == "cairo_image" || word == "cairo_imagemask") {
                // The image data is skipped up to the first "~>" after the operator.
                size_t end = text.find("~>", i);
                if (end == npos)
                    return refused(part, "image data does not end");
                i = end + 2;
            } else if (word == "eexec") {
                // `i` stops at the start of "cleartomark", so that word is then scanned as an
                // ordinary operator. Names inside the encrypted bytes are never seen.
                size_t end = text.find("cleartomark", i);
                if (end == npos)
                    return refused(part, "an encrypted font program does not end");
                i = end;
            }
        }
    }
    return t;
}

// Whether the words after `pos` (past white space) are `expected`, each a whole token.
bool followedBy(string_view text, size_t pos, std::initializer_list<string_view> expected)
{
    for (string_view word : expected) {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
        if (text.substr(pos, word.size()) != word)
            return false;
        pos += word.size();
        if (pos < text.size() && isRegular(text[pos]))
            return false;
    }
    return true;
}

struct Resource {
    // `end` is the position after the "%%EndResource" line's '\n' and is 0 until that line is
    // found.
    size_t at, end; // the "%%BeginResource:" line up to the end of the "%%EndResource" line
    string_view defines; // the font name that the resource defines
    string_view fontName; // the FontName in the font's dictionary, where it shows one
};

struct Page {
    // markerEnd is `at` plus the line's length, so a rewrite replaces the marker but keeps its
    // line end.
    size_t at, markerEnd; // the "%%Page:" line without its line end
};

// One part taken apart.
struct Part {
    string_view text;
    std::vector<string_view> headerLines; // between the first line and "%%EndComments"
    std::vector<string_view> fixedHeader; // header lines that every part must have alike
    // Taken from "%%Pages:"; readBody checks that it equals pages.size().
    long pageCount = 0;
    int level = 0;
    // Index into kDataKinds; 0 (Clean7Bit) when the header has no "%%DocumentData:".
    int dataRank = 0;
    std::vector<std::string> media;
    string_view prolog; // "%%BeginProlog" ... "%%EndProlog" and its line end
    // setupBody is just after the "%%BeginSetup" line; setupEnd is the start of the "%%EndSetup"
    // line.
    size_t setupBody = 0, setupEnd = 0; // after the "%%BeginSetup" line; the "%%EndSetup" line
    std::vector<string_view> setupComments; // structure comments of the setup outside resources
    std::vector<Resource> resources;
    std::vector<Page> pages;
    std::vector<Box> pageBoxes;
    size_t trailer = 0; // the "%%Trailer" line
    Tokens tokens;
};

// Ordered from least to most demanding, so the largest index over all parts serves the joined job:
// a Clean7Bit part joined with a Binary one gives Binary.
constexpr string_view kDataKinds[] = {"Clean7Bit", "Clean8Bit", "Binary"};

// The line at `pos` without its "\n", and the position after it.
string_view lineAt(string_view text, size_t& pos)
{
    // Lines are split only at "\n", so a "\r" before it stays part of the line. At the text's end,
    // pos becomes text.size().
    size_t end = text.find('\n', pos);
    string_view line = text.substr(pos, (end == npos ? text.size() : end) - pos);
    pos = end == npos ? text.size() : end + 1;
    return line;
}

size_t lineEnd(string_view text, size_t pos)
{
    // The position after the next "\n" at or after `pos`, or the text's size if there is none.
    size_t end = text.find('\n', pos);
    return end == npos ? text.size() : end + 1;
}

Result<void> readHeader(Part& p, size_t index, size_t& pos)
{
    // The first line must be exactly "%!PS-Adobe-3.0". Afterwards every line up to "%%EndComments"
    // must be a "%%" comment, and pos ends after the "%%EndComments" line.
    if (lineAt(p.text, pos) != "%!PS-Adobe-3.0")
        return refused(index, "not a PostScript document of the expected kind");
    for (;;) {
        if (pos >= p.text.size())
            return refused(index, "the header does not end");
        string_view line = lineAt(p.text, pos);
        if (line == "%%EndComments")
            break;
        if (!startsWith(line, "%%"))
            return refused(index, "a header line that is not a comment");
        p.headerLines.push_back(line);
    }
    bool cairo = false, pages = false, bbox = false;
    bool inMedia = false;
    // Each of the five keys tested below may appear at most once, since the joined header writes
    // one freshly computed line for each.
    std::set<string_view> merged; // the header lines made anew from every part's: once each
    for (string_view line : p.headerLines) {
        // A "%%+" line is accepted only right after a "%%DocumentMedia:" or another "%%+" line.
        // inMedia is cleared by any other line and set again at the media branch.
        bool continuesMedia = startsWith(line, "%%+");
        if (continuesMedia && !inMedia)
            return refused(index, "a header continuation line that is not media");
        inMedia = continuesMedia && inMedia;
        size_t colon = line.find(':');
        // The key keeps its colon: "%%Pages: 3" gives key "%%Pages:" and value "3". A line without
        // a colon is all key with an empty value.
        string_view key = continuesMedia ? "%%+" : line.substr(0, colon == npos ? line.size() : colon + 1);
        string_view value = trimmed(line.substr(std::min(line.size(), key.size())));
        bool isMerged = key == "%%Pages:" || key == "%%LanguageLevel:" || key == "%%DocumentData:"
            || key == "%%DocumentMedia:" || key == "%%BoundingBox:";
        if (isMerged && !merged.insert(key).second)
            return refused(index, "the header has " + std::string(key) + " twice");
        if (key == "%%Pages:") {
            auto n = number(value);
            // A non-numeric value such as "(atend)" is refused, as is a negative count.
            if (!n || *n < 0)
                return refused(index, "the page count is not a number");
            p.pageCount = *n;
            pages = true;
        } else if (key == "%%LanguageLevel:") {
            auto n = number(value);
            if (!n || *n < 1 || *n > 3)
                return refused(index, "an unknown language level");
            p.level = int(*n);
        } else if (key == "%%DocumentData:") {
            auto kind = std::find(std::begin(kDataKinds), std::end(kDataKinds), value);
            if (kind == std::end(kDataKinds))
                return refused(index, "unknown document data");
            p.dataRank = int(kind - std::begin(kDataKinds));
        } else if (key == "%%DocumentMedia:" || key == "%%+") {
            if (value.empty())
                return refused(index, "an empty media line");
            p.media.emplace_back(value);
            inMedia = true;
        } else if (key == "%%BoundingBox:") {
            if (!box(value))
                return refused(index, "the bounding box is not four numbers");
            bbox = true;
        } else if (key != "%%CreationDate:") {
            if (key == "%%Creator:")
                cairo = startsWith(value, "cairo ");
            p.fixedHeader.push_back(line);
        }
    }
    if (!cairo)
        return refused(index, "not made by cairo");
    // "%%DocumentData:" and "%%DocumentMedia:" are optional; their fields stay at 0 and empty.
    if (!pages || p.level == 0 || !bbox)
        return refused(index, "the header lacks the page count, language level or bounding box");
    return {};
}

Result<void> readProlog(Part& p, size_t index, size_t& pos)
{
    size_t start = pos;
    // The prolog must begin on the line right after "%%EndComments".
    if (lineAt(p.text, pos) != "%%BeginProlog")
        return refused(index, "no prolog after the header");
    // The search starts at the "%%BeginProlog" line. An "%%EndProlog" line counts only with a "\n"
    // on both sides.
    size_t end = p.text.find("\n%%EndProlog\n", start);
    if (end == npos)
        return refused(index, "the prolog does not end");
    // 13 is the length of "\n%%EndProlog\n", so pos lands after that line's end and the prolog
    // includes it.
    pos = end + 13;
    p.prolog = p.text.substr(start, pos - start);
    return {};
}

// Lines that are only white space or comments.
bool onlyComments(string_view text)
{
    // Each line, trimmed, must be empty or start with '%'. Code followed by a comment on one line
    // fails, and an empty text passes.
    size_t pos = 0;
    while (pos < text.size()) {
        string_view line = trimmed(lineAt(text, pos));
        if (!line.empty() && line.front() != '%')
            return false;
    }
    return true;
}

// The name a font resource defines, the operand of definefont where the resource shows it, else
// the FontName of a font whose definefont is encrypted; and the FontName.
Result<void> readFontNames(const Part& p, size_t index, Resource& r)
{
    std::set<string_view> byDefinefont, byFontName;
    const Name* previous = nullptr;
    // Only names inside the resource's range count. `previous` is the last in-range name before
    // this one, so "/FontName /Foo def" sets Foo.
    for (const Name& name : p.tokens.names) {
        if (name.at < r.at || name.at >= r.end)
            continue;
        size_t after = name.at + 1 + name.name.size();
        // Catches both "/Foo currentdict end definefont" and "/Foo exch definefont".
        if (followedBy(p.text, after, {"currentdict", "end", "definefont"})
            || followedBy(p.text, after, {"exch", "definefont"}))
            byDefinefont.insert(name.name);
        if (previous && previous->name == "FontName" && followedBy(p.text, after, {"def"}))
            byFontName.insert(name.name);
        previous = &name;
    }
    // An encrypted font hides its definefont from scan, leaving byDefinefont empty; the FontName
    // is then taken as the name it defines. Exactly one non-empty name must result, and at most
    // one FontName.
    const auto& found = byDefinefont.empty() ? byFontName : byDefinefont;
    if (found.size() != 1 || found.begin()->empty() || byFontName.size() > 1)
        return refused(index, "a font resource whose font name is not recognised");
    r.defines = *found.begin();
    r.fontName = byFontName.empty() ? string_view() : *byFontName.begin();
    return {};
}

Result<void> readBody(Part& p, size_t index, size_t pos)
{
    // Scanning begins at the "%%BeginSetup" line, so names and comments in the header and prolog
    // are never tokenised, renamed or checked.
    size_t setupAt = pos;
    if (lineAt(p.text, pos) != "%%BeginSetup")
        return refused(index, "no setup after the prolog");
    p.setupBody = pos;
    auto tokens = scan(p.text, setupAt, index);
    if (!tokens)
        return tokens.error();
    p.tokens = std::move(*tokens);

    // Walks the structure comments in order: setup, with font resources nested inside; then the
    // gap before the first page; then pages up to "%%Trailer".
    enum class State { Setup, Resource, AfterSetup, Pages, Done } state = State::Setup;
    size_t gapStart = p.setupBody; // where text that must be only comments or white space starts
    for (const Comment& c : p.tokens.comments) {
        string_view line = c.line;
        // scan records the "%%BeginSetup" line itself, which has already been checked.
        if (c.at == setupAt)
            continue;
        switch (state) {
        case State::Setup:
            // Between structure comments, the setup may hold only white space and comments; any
            // code must sit inside a font resource.
            if (!onlyComments(p.text.substr(gapStart, c.at - gapStart)))
                return refused(index, "the setup holds code that is not a font resource");
            if (startsWith(line, "%%BeginResource:")) {
                // 16 is the length of "%%BeginResource:". "%%BeginResource: font Foo" gives the
                // words "font" and "Foo".
                auto w = words(line.substr(16));
                if (w.empty() || w[0] != "font")
                    return refused(index, "the setup holds a resource that is not a font");
                p.resources.push_back({.at = c.at, .end = 0, .defines = {}, .fontName = {}});
                state = State::Resource;
            } else if (line == "%%EndSetup") {
                p.setupEnd = c.at;
                gapStart = lineEnd(p.text, c.at);
                state = State::AfterSetup;
            } else if (startsWith(line, "%%BeginSetup") || startsWith(line, "%%EndResource")
                || startsWith(line, "%%Page:") || startsWith(line, "%%Trailer")
                || startsWith(line, "%%EOF")) {
                return refused(index, "the setup is not closed where expected");
            } else {
                // Other structure comments of the setup are collected so joinPostScriptParts can
                // require them to match the first part's.
                p.setupComments.push_back(line);
            }
            // The next gap to check starts after this comment's line.
            gapStart = lineEnd(p.text, c.at);
            break;
        case State::Resource:
            // A font program keeps comments of its own ("%%CreationDate:", "%%VMusage:").
            if (line == "%%EndResource") {
                // The resource ends after its "%%EndResource" line, which is also where the next
                // setup gap starts.
                p.resources.back().end = gapStart = lineEnd(p.text, c.at);
                state = State::Setup;
            } else if (startsWith(line, "%%BeginResource") || startsWith(line, "%%EndSetup")
                || startsWith(line, "%%Page:") || startsWith(line, "%%Trailer")
                || startsWith(line, "%%EOF")) {
                return refused(index, "a font resource does not end");
            }
            break;
        case State::AfterSetup:
            // Not even comments may stand between "%%EndSetup" and the first "%%Page:" or
            // "%%Trailer".
            if (!trimmed(p.text.substr(gapStart, c.at - gapStart)).empty())
                return refused(index, "code between the setup and the first page");
            if (!startsWith(line, "%%Page:") && line != "%%Trailer")
                return refused(index, "no page or trailer after the setup");
            // The "%%Page:" or "%%Trailer" line is then handled as in the Pages state.
            [[fallthrough]];
        case State::Pages:
            if (startsWith(line, "%%Page:")) {
                // 7 is the length of "%%Page:". The label and the ordinal must both equal the
                // page's position, so the third page must read "%%Page: 3 3".
                auto w = words(line.substr(7));
                std::string expected = std::to_string(p.pages.size() + 1);
                if (w.size() != 2 || w[0] != expected || w[1] != expected)
                    return refused(index, "pages are not numbered 1, 2, 3, ...");
                p.pages.push_back({c.at, c.at + line.size()});
                state = State::Pages;
            } else if (startsWith(line, "%%PageBoundingBox:") && state == State::Pages) {
                auto b = box(line.substr(18));
                if (!b)
                    return refused(index, "a page bounding box is not four numbers");
                p.pageBoxes.push_back(*b);
            } else if (line == "%%Trailer") {
                p.trailer = c.at;
                state = State::Done;
            } else if (startsWith(line, "%%BeginSetup") || startsWith(line, "%%EndSetup")
                || startsWith(line, "%%BeginProlog") || startsWith(line, "%%EndProlog")
                || startsWith(line, "%%EndComments") || startsWith(line, "%%BeginResource")
                || startsWith(line, "%%EndResource") || startsWith(line, "%%EOF")) {
                // Other structure comments inside pages are allowed and copied with the page text.
                return refused(index, "a structure comment out of place among the pages");
            }
            break;
        case State::Done:
            break;
        }
        if (state == State::Done)
            break;
    }
    // Also reached when the setup never ends, since Done comes only from a trailer.
    if (state != State::Done)
        return refused(index, "the document is cut short (no trailer)");
    size_t after = lineEnd(p.text, p.trailer);
    // The trailer line must be exactly "%%Trailer\n", and after it there may be only "%%EOF" with
    // white space around it. Nothing from a part's trailer is therefore lost when the joined job
    // writes its own.
    if (p.text.substr(p.trailer, after - p.trailer) != "%%Trailer\n"
        || trimmed(p.text.substr(after)) != "%%EOF")
        return refused(index, "the trailer holds more than %%EOF, or the document is cut short");
    if (long(p.pages.size()) != p.pageCount)
        return refused(index, "the page count in the header does not match the pages");
    // Font names are read only once every resource's `end` is known.
    for (Resource& r : p.resources)
        if (auto ok = readFontNames(p, index, r); !ok)
            return ok;
    return {};
}

// Header, prolog and body are read in that order, each going on from where the last stopped.
// readBody takes pos by value, as nothing follows it.
Result<Part> readPart(string_view text, size_t index)
{
    Part p;
    p.text = text;
    size_t pos = 0;
    if (auto ok = readHeader(p, index, pos); !ok)
        return ok.error();
    if (auto ok = readProlog(p, index, pos); !ok)
        return ok.error();
    if (auto ok = readBody(p, index, pos); !ok)
        return ok.error();
    return p;
}

// The prolog of a part whose level is `from` as cairo writes it for level `to`: only the check of
// the interpreter's level differs.
std::string prologAtLevel(string_view prolog, int from, int to)
{
    // Only the first occurrence of each pattern is replaced. For a level 2 part joined at level 3,
    // "\n2 lt {" becomes "\n3 lt {". Any other difference survives and makes the prolog comparison
    // fail.
    std::string out(prolog);
    auto replace = [&](const std::string& before, const std::string& after) {
        if (size_t at = out.find(before); at != npos)
            out.replace(at, before.size(), after);
    };
    if (from != to) {
        replace("\n" + std::to_string(from) + " lt {", "\n" + std::to_string(to) + " lt {");
        replace("Language Level " + std::to_string(from) + " printer",
            "Language Level " + std::to_string(to) + " printer");
    }
    return out;
}

using Renames = std::unordered_map<string_view, std::string>;

// `text[from, to)` with the names in `renames` replaced where they are literal name tokens, and
// "%%Page:" lines numbered from `firstPage` on.
void copyRenamed(
    std::string& out, const Part& p, size_t from, size_t to, const Renames& renames, size_t firstPage)
{
    // Binary searches start the names and pages at `from`; both vectors are sorted by position as
    // scan and readBody build them.
    auto name = std::lower_bound(p.tokens.names.begin(), p.tokens.names.end(), from,
        [](const Name& n, size_t at) { return n.at < at; });
    auto page = std::lower_bound(
        p.pages.begin(), p.pages.end(), from, [](const Page& page, size_t at) { return page.at < at; });
    size_t pos = from;
    // Copies the unchanged text since the last edit, then the replacement, and resumes after the
    // replaced span.
    auto replace = [&](size_t at, size_t size, string_view text) {
        out.append(p.text.substr(pos, at - pos));
        out.append(text);
        pos = at + size;
    };
    for (;;) {
        // With no renames, names are not walked at all and only page markers are rewritten.
        bool haveName = !renames.empty() && name != p.tokens.names.end() && name->at < to;
        bool havePage = page != p.pages.end() && page->at < to;
        // Merges the two sorted streams of edits by position, so the output is written strictly
        // front to back.
        if (havePage && (!haveName || page->at < name->at)) {
            // Pages are numbered from firstPage on: a part following one of 3 pages gets firstPage
            // 4, and its "%%Page: 1 1" becomes "%%Page: 4 4".
            std::string n = std::to_string(firstPage + size_t(page - p.pages.begin()));
            replace(page->at, page->markerEnd - page->at, "%%Page: " + n + " " + n);
            ++page;
        } else if (haveName) {
            if (auto found = renames.find(name->name); found != renames.end())
                replace(name->at + 1, name->name.size(), found->second);
            ++name;
        } else {
            break;
        }
    }
    out.append(p.text.substr(pos, to - pos));
}

// A font resource of a later part: its comment names the renamed font where it named the font.
void copyResource(std::string& out, const Part& p, const Resource& r, const Renames& renames)
{
    // A header line of exactly three words, such as "%%BeginResource: font Foo", is rewritten as
    // "%%BeginResource: font Foo-2" when Foo is renamed; otherwise it is copied as it stands.
    size_t body = lineEnd(p.text, r.at);
    auto w = words(trimmed(p.text.substr(r.at, body - r.at)));
    auto renamed = w.size() == 3 ? renames.find(w[2]) : renames.end();
    if (renamed != renames.end())
        out += "%%BeginResource: font " + renamed->second + "\n";
    else
        out.append(p.text.substr(r.at, body - r.at));
    // The body runs up to and including the "%%EndResource" line. No pages fall in that range, so
    // the page number passed is never used.
    copyRenamed(out, p, body, r.end, renames, 1);
}

} // namespace

Result<std::string> joinPostScriptParts(const std::vector<std::string>& texts)
{
    // A single part is returned as it came, without being read or checked.
    if (texts.empty())
        return makeError("no PostScript parts to join", 0, "prinzo.join");
    if (texts.size() == 1)
        return texts.front();

    std::vector<Part> parts;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Joining stops at the first part that cannot be read, with that part's error.
        auto part = readPart(texts[i], i);
        if (!part)
            return part.error();
        parts.push_back(std::move(*part));
    }

    const Part& first = parts.front();
    int level = 0, dataRank = 0;
    long pageCount = 0;
    std::vector<std::string> media;
    std::optional<Box> bounds;
    // The strict comparison keeps the earliest part among those of the highest level.
    const Part* top = &first; // a part of the highest level, whose prolog the document takes
    for (const Part& p : parts) {
        if (p.level > level)
            top = &p;
        level = std::max(level, p.level);
        dataRank = std::max(dataRank, p.dataRank);
        // Each header count equals its part's pages, as readBody checked.
        pageCount += p.pageCount;
        // Media lines are merged by exact text, in the order first seen.
        for (const std::string& m : p.media)
            if (std::find(media.begin(), media.end(), m) == media.end())
                media.push_back(m);
        // The document's bounding box is the union of the non-empty page boxes of all parts; the
        // parts' own "%%BoundingBox:" values are not used. With no such box it is written as 0 0 0
        // 0.
        for (const Box& b : p.pageBoxes) {
            if (b.empty())
                continue;
            bounds = !bounds ? b
                             : Box {std::min(bounds->x0, b.x0), std::min(bounds->y0, b.y0),
                                 std::max(bounds->x1, b.x1), std::max(bounds->y1, b.y1)};
        }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        if (p.fixedHeader != first.fixedHeader)
            return refused(i, "its header differs from the first part's");
        // Every prolog, raised to the joined level, must equal the one the document takes; the top
        // part's own prolog compares unchanged.
        if (prologAtLevel(p.prolog, p.level, level) != top->prolog)
            return refused(i, "its prolog differs from the others'");
        if (p.setupComments != first.setupComments)
            return refused(i, "its setup comments differ from the first part's");
    }
    // Media lines are written only where the first part's header has a "%%DocumentMedia:" line, so
    // media from any part needs that line.
    bool firstHasMedia = std::any_of(first.headerLines.begin(), first.headerLines.end(),
        [](string_view line) { return startsWith(line, "%%DocumentMedia:"); });
    if (!media.empty() && !firstHasMedia)
        return refused(0, "the header has no media line");

    // Fonts of later parts are renamed; every name a part defines is then the document's only one.
    // The FontName changes too: Ghostscript takes two fonts of one FontName for one and lays out
    // the later one's text with the earlier one's glyph widths.
    std::vector<Renames> renames(parts.size());
    // `defined` holds every name any part's resources define, the first part's included;
    // `newNames` holds every renamed name.
    std::unordered_set<string_view> newNames, defined;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::unordered_set<string_view> own;
        for (const Resource& r : parts[i].resources) {
            // Two resources of one part defining the same name are refused.
            if (!own.insert(r.defines).second)
                return refused(i, "a font is defined twice");
            defined.insert(r.defines);
            for (string_view name : {r.defines, r.fontName}) {
                // The first part keeps its names. In a later part, both the defined name and the
                // FontName get the part's number: "Foo" in the third part becomes "Foo-3", renamed
                // once when both are the same name.
                if (i == 0 || name.empty() || renames[i].count(name))
                    continue;
                auto renamed = renames[i].emplace(name, std::string(name) + "-" + std::to_string(i + 1));
                newNames.insert(renamed.first->second);
            }
        }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        for (const Name& n : parts[i].tokens.names) {
            // A renamed name that already occurs as a literal name in any part would collide, so
            // the join is refused rather than renamed.
            if (newNames.count(n.name))
                return refused(i, "the name " + std::string(n.name) + " is taken: fonts cannot be renamed");
            // A page that names a font only another part defines would draw with the wrong font.
            if (defined.count(n.name)
                && std::none_of(parts[i].resources.begin(), parts[i].resources.end(),
                    [&](const Resource& r) { return r.defines == n.name; }))
                return refused(i, "it uses the font " + std::string(n.name) + " that another part defines");
        }
    }

    // Room for everything, renamed names and longer page numbers included: a job of a few
    // megabytes copied once more into a larger buffer costs more than the joining itself.
    std::string out;
    // 64 bytes cover the lines written anew, 40 bytes per page cover longer page markers, and each
    // name of a later part may grow by "-" plus the part's number. If the estimate falls short,
    // the string simply grows.
    size_t room = 64;
    for (size_t i = 0; i < parts.size(); ++i)
        room += parts[i].text.size() + parts[i].pages.size() * 40
            + (i == 0 ? 0 : parts[i].tokens.names.size() * (1 + std::to_string(i + 1).size()));
    out.reserve(room);
    out += "%!PS-Adobe-3.0\n";
    // The first part's header lines are kept in order, with the merged keys written with the
    // joined values. "%%+" lines are dropped because the media block is written whole at the
    // "%%DocumentMedia:" line.
    for (string_view line : first.headerLines) {
        if (startsWith(line, "%%Pages:")) {
            out += "%%Pages: " + std::to_string(pageCount) + "\n";
        } else if (startsWith(line, "%%LanguageLevel:")) {
            out += "%%LanguageLevel: " + std::to_string(level) + "\n";
        } else if (startsWith(line, "%%DocumentData:")) {
            out += "%%DocumentData: " + std::string(kDataKinds[dataRank]) + "\n";
        } else if (startsWith(line, "%%DocumentMedia:")) {
            for (size_t m = 0; m < media.size(); ++m)
                out += (m == 0 ? "%%DocumentMedia: " : "%%+ ") + media[m] + "\n";
        } else if (startsWith(line, "%%BoundingBox:")) {
            Box b = bounds.value_or(Box {});
            out += "%%BoundingBox: " + std::to_string(b.x0) + " " + std::to_string(b.y0) + " "
                + std::to_string(b.x1) + " " + std::to_string(b.y1) + "\n";
        } else if (!startsWith(line, "%%+")) {
            out.append(line);
            out += '\n';
        }
    }
    out += "%%EndComments\n";
    // The prolog string already holds its "%%BeginProlog" and "%%EndProlog" lines.
    out += top->prolog;
    out += "%%BeginSetup\n";
    // The first part's setup is copied whole and unrenamed. Later parts add only their font
    // resources, since their setup comments equal the first part's.
    out.append(first.text.substr(first.setupBody, first.setupEnd - first.setupBody));
    for (size_t i = 1; i < parts.size(); ++i)
        for (const Resource& r : parts[i].resources)
            copyResource(out, parts[i], r, renames[i]);
    // Ensures "%%EndSetup" starts a line of its own.
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    out += "%%EndSetup\n";
    size_t firstPage = 1;
    // Each part's pages are copied from its first "%%Page:" line up to its "%%Trailer" line,
    // renamed and renumbered. A part with no pages adds nothing but still moves firstPage by zero.
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        if (!p.pages.empty())
            copyRenamed(out, p, p.pages.front().at, p.trailer, renames[i], firstPage);
        firstPage += p.pages.size();
    }
    // One trailer ends the document, in the only form any part's trailer was allowed to take.
    out += "%%Trailer\n%%EOF\n";
    return out;
}

} // namespace vh::prinzo
