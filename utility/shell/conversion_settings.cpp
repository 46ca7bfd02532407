// Paper size and page rotation in the printer's Ghostscript start-up files.
#include "utility/shell/conversion_settings.h"

#include "common/prinzo_install.h"
#include "common/private_profile.h"
#include "platform/core/files.h"

#include <array>
#include <cstdlib>

namespace vh::inkrest {
namespace {

// The paper-size line of gs_init must start right after this marker line.
constexpr std::string_view kPaperMarker
    = "Optionally choose a default paper size other than U.S. letter.\r\n";
// The tail of the paper-size definition; the name is written between the line's "(" and this text.
constexpr std::string_view kPaperSizeText = ") /PAPERSIZE where { pop pop } { /PAPERSIZE exch def }";
// setAutoRotateText turns every occurrence of one of these settings into the other.
constexpr std::string_view kRotateOn = "/AutoRotatePages /PageByPage";
constexpr std::string_view kRotateOff = "/AutoRotatePages /None";

constexpr std::string_view kSizeKey = "Size";
constexpr std::string_view kRotatePagesKey = "Rotate Pages";
constexpr std::string_view kEditRotatePagesKey = "Edit Rotate Pages";

// Each entry's text begins with the name, which paperName cuts at the first space.
constexpr std::array<PaperSize, 33> kPaperSizes {{
    {"11x17   11.0 17.0", false},
    {"legal   8.5   14.0", false},
    {"letter   8.5   11.0", false},
    {"a3       11.7   16.5", false},
    {"a4       8.3   11.7", false},
    {"a5       5.8   8.3", false},
    {"a6       4.1   5.8", false},
    {"c5       6.4   9.0", false},
    {"ledger  17.0   11.0", true},
    {"archE   36.0   48.0", true},
    {"archD   24.0   36.0", true},
    {"archC   18.0   24.0", true},
    {"archB   12.0   18.0", true},
    {"archA   9.0   12.0", true},
    {"a0       33.1   46.8", true},
    {"a1       23.4   33.1", true},
    {"a2       16.5   23.4", true},
    {"c4       9.0   12.8", true},
    {"c6       4.5   6.4", true},
    {"a7       2.9   4.1", true},
    {"a8       2.1   2.9", true},
    {"a9       1.5   2.1", true},
    {"a10      1.0   1.5", true},
    {"isob0   39.4   55.7", true},
    {"isob1   27.8   39.4", true},
    {"isob2   19.7   27.8", true},
    {"isob3   13.9   19.7", true},
    {"isob4   9.8   13.9", true},
    {"isob5   7.0   9.8", true},
    {"c0       36.1   51.1", true},
    {"c1       25.5   36.1", true},
    {"c2       18.0   25.5", true},
    {"c3       12.8   18.0", true},
}};

// Drops everything from the first NUL byte, so trailing zero padding in a read file is not written
// back.
std::string untilZero(std::string bytes)
{
    if (auto z = bytes.find('\0'); z != std::string::npos)
        bytes.resize(z);
    return bytes;
}

std::string couldNotOpen(std::string_view relative)
{
    return "The file: ../" + std::string(relative)
        + " could not be opened. If this problem persists please reinstall prinzo.";
}

std::string corrupted(std::string_view relative)
{
    return "The file: ../" + std::string(relative)
        + " may have been corrupted. If this problem persists please reinstall prinzo.";
}

// Only non-empty ASCII letters and digits pass, so a name can never close the PostScript string or
// add spaces to it.
bool plainName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

} // namespace

std::span<const PaperSize> paperSizes()
{
    return kPaperSizes;
}

std::string_view paperName(std::string_view entry)
{
    // "a4       8.3   11.7" gives "a4"; an entry with no space is returned whole.
    return entry.substr(0, entry.find(' '));
}

Result<std::string> setPaperSizeText(std::string_view gsInit, std::string_view name)
{
    if (!plainName(name))
        return makeError("\"" + std::string(name) + "\" is not a paper size name");
    std::size_t marker = gsInit.find(kPaperMarker);
    if (marker == std::string_view::npos)
        return makeError("no paper-size marker");
    // p is the first byte of the paper line; it never passes the end of the text because the
    // marker was found whole.
    std::size_t p = marker + kPaperMarker.size();
    std::string text(gsInit);
    // A commented-out paper line is activated by removing its "% ".
    if (text.compare(p, 2, "% ") == 0)
        text.erase(p, 2); // the commented line becomes the active one
    if (p >= text.size() || text[p] != '(')
        return makeError("the paper-size line does not start with \"(\"");
    std::size_t q = text.find(kPaperSizeText, p);
    if (q == std::string::npos)
        return makeError("no PAPERSIZE definition after the marker");
    // find_first_of returns npos when no line break follows, and npos is never below q.
    if (text.find_first_of("\r\n", p) < q)
        return makeError("the PAPERSIZE definition is not on the paper-size line");
    // Keeps everything up to and including "(", then the name, then the definition onward;
    // "(letter) /PAPERSIZE ..." with "a4" becomes "(a4) /PAPERSIZE ...".
    return text.substr(0, p + 1) + std::string(name) + text.substr(q);
}

std::string setAutoRotateText(std::string_view gsPdfwr, AutoRotate direction)
{
    std::string_view from = direction == AutoRotate::On ? kRotateOff : kRotateOn;
    std::string_view to = direction == AutoRotate::On ? kRotateOn : kRotateOff;
    std::string out;
    out.reserve(gsPdfwr.size() + 16);
    std::size_t pos = 0;
    // Each hit of the opposite setting is replaced and the search resumes after it; text already
    // set the requested way comes back unchanged.
    for (std::size_t hit; (hit = gsPdfwr.find(from, pos)) != std::string_view::npos; pos = hit + from.size())
        out.append(gsPdfwr.substr(pos, hit - pos)).append(to);
    out.append(gsPdfwr.substr(pos));
    return out;
}

Outcome EditPaperSize(const PageContext& context, std::string_view name)
{
    std::string path = context.path(prinzo::kGsInit);
    auto bytes = readFile(path);
    if (!bytes) {
        // A read failure and a failed edit get different messages; a failed write returns Failure
        // without one.
        context.ui.message(couldNotOpen(prinzo::kGsInit));
        return Outcome::Failure;
    }
    auto edited = setPaperSizeText(untilZero(std::move(*bytes)), name);
    if (!edited) {
        context.ui.message(corrupted(prinzo::kGsInit));
        return Outcome::Failure;
    }
    return writeFileAtomic(path, *edited) ? Outcome::Success : Outcome::Failure;
}

Outcome SelectPaperSize(const PageContext& context, std::string_view entry)
{
    // The ini keeps the whole table entry, while gs_init receives only its name.
    WritePrivateProfileString(prinzo::kSection, kSizeKey, entry, context.path(prinzo::kIniFile));
    return EditPaperSize(context, paperName(entry));
}

Outcome UseDefaultPaperSize(const PageContext& context)
{
    // Falls back to "letter" in both the ini and gs_init.
    WritePrivateProfileString(prinzo::kSection, kSizeKey, "letter", context.path(prinzo::kIniFile));
    return EditPaperSize(context, "letter");
}

Outcome SetAutoRotate(const PageContext& context, AutoRotate direction)
{
    std::string path = context.path(prinzo::kGsPdfwr);
    auto bytes = readFile(path);
    if (!bytes) {
        context.ui.message(couldNotOpen(prinzo::kGsPdfwr));
        return Outcome::Failure;
    }
    std::string edited = setAutoRotateText(untilZero(std::move(*bytes)), direction);
    return writeFileAtomic(path, edited) ? Outcome::Success : Outcome::Failure;
}

namespace {

Outcome applyRotation(const PageContext& context, Rotation rotation)
{
    // Only AsNecessary turns automatic rotation on, and only AllPages stores 1 under "Rotate
    // Pages"; both writes happen even when the first one fails.
    AutoRotate direction = rotation == Rotation::AsNecessary ? AutoRotate::On : AutoRotate::Off;
    Outcome edited = SetAutoRotate(context, direction);
    bool keys = WritePrivateProfileString(prinzo::kSection, kRotatePagesKey,
        rotation == Rotation::AllPages ? "1" : "0", context.path(prinzo::kIniFile));
    return edited == Outcome::Success && keys ? Outcome::Success : Outcome::Failure;
}

} // namespace

Outcome ChooseRotation(const PageContext& context, Rotation rotation)
{
    Outcome outcome = applyRotation(context, rotation);
    // The rotation's numeric value is stored so ReapplyRotation can repeat the choice later.
    std::string index = std::to_string(static_cast<unsigned>(rotation));
    if (!WritePrivateProfileString(
            prinzo::kSection, kEditRotatePagesKey, index, context.path(prinzo::kIniFile)))
        outcome = Outcome::Failure;
    return outcome;
}

Outcome ReapplyRotation(const PageContext& context)
{
    // A missing key reads as 0, which is in range and so is applied as Rotation 0.
    int choice
        = GetPrivateProfileInt(prinzo::kSection, kEditRotatePagesKey, 0, context.path(prinzo::kIniFile));
    if (choice < 0 || choice > 2)
        return Outcome::Success; // no button chosen: nothing to apply
    return applyRotation(context, static_cast<Rotation>(choice));
}

} // namespace vh::inkrest
