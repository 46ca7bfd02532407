// Stamp and page-number overlays and the two tools that insert them.
#include "utility/pipeline/stamp.h"

#include "common/prinzo_install.h"
#include "common/private_profile.h"
#include "utility/pipeline/postscript_text.h"

namespace vh::inkrest {

namespace {

std::string lines(std::initializer_list<std::string_view> body)
{
    std::string out = "\r\n";
    for (auto line : body) {
        out += line;
        out += "\r\n";
    }
    return out;
}

} // namespace

std::string stampOverlay(PlacementMode mode, std::string_view stampText, std::string_view transform9x)
{
    const std::string text = "/text1 (" + escapePostScriptString(stampText) + ") def";
    if (mode == PlacementMode::PageMarker)
        return lines({"gsave", "100 dict begin", "/wp$y 792 def", "/wp$x 612 def",
            "%-------Customize Here-------", "/font /Helvetica-Bold def", "/pointsize 96 def", text,
            "%-------End Customization----", "/center {dup stringwidth pop", "2 div neg 0 rmoveto} def",
            "wp$x 2 div wp$y 2 div pointsize 2 div sub moveto", ".85 setgray",
            "font findfont pointsize scalefont setfont", "45 rotate", "0 0 text1 center ashow", "%", "end",
            "grestore"});
    return lines({"/saveobj save def", "/wp$y 792 def", "/wp$x 612 def", transform9x,
        "%-------Customize Here-------", "/font /Helvetica-Bold def", "/pointsize 96 def", text,
        "%-------End Customization----", "/center {dup stringwidth pop", "2 div neg 0 rmoveto} def",
        "wp$x 2 div wp$y 2 div pointsize 2 div sub moveto", ".85 setgray",
        "font findfont pointsize scalefont setfont", "225 rotate", "0 0 text1 center ashow",
        "saveobj restore %", "%"});
}

std::string pageNumberOverlay(PlacementMode mode, std::string_view transform9x)
{
    if (mode == PlacementMode::PageMarker)
        return lines({"gsave", "100 dict begin", "/wp$y 90 def", "/wp$x 610 def",
            "%-------Customize Here-------", "/font /Helvetica def", "/pointsize 8 def", "/text1 (#pp#) def",
            "%-------End Customization----", "/center {dup stringwidth pop", "2 div neg 0 rmoveto} def",
            "wp$x 2 div wp$y 2 div pointsize 2 div sub moveto", "font findfont pointsize scalefont setfont",
            "0 0 text1 center ashow", "%", "end", "grestore"});
    return lines({"/saveobj save def", "/wp$y 1500 def", "/wp$x 610 def", transform9x,
        "%-------Customize Here-------", "/font /Helvetica-Bold def", "/pointsize 8 def", "/text1 (#pp#) def",
        "%-------End Customization----", "/center {dup stringwidth pop", "2 div neg 0 rmoveto} def",
        "wp$x 2 div wp$y 2 div pointsize 2 div sub moveto", "font findfont pointsize scalefont setfont",
        "180 rotate", "0 0 text1 center ashow", "saveobj restore %", "%"});
}

std::string number9xTransform(const PageContext& context)
{
    return GetPrivateProfileString(
        prinzo::kSection, "Number9x", kDefaultNumber9x, context.path(prinzo::kIniFile));
}

Outcome StampLastDocument(const PageContext& context, std::string_view stampText)
{
    if (characterCount(stampText) > kStampTextLimit) {
        context.ui.message("Please enter no more than " + std::to_string(kStampTextLimit) + " characters.");
        return Outcome::Failure;
    }
    const PlacementMode mode = toolPlacementMode();
    const std::string transform
        = mode == PlacementMode::PageSetup ? number9xTransform(context) : std::string();
    return runRewriteTool(context,
        {
            .workingText = "Stamping postscript...",
            .mode = mode,
            .source = InsertionSource::fixed(stampOverlay(mode, stampText, transform)),
            .folder = std::string(prinzo::kResFolder),
            .successMessage = "Your document has been stamped \"" + std::string(stampText) + ".\"",
        });
}

Outcome NumberLastDocument(const PageContext& context)
{
    const PlacementMode mode = toolPlacementMode();
    const std::string transform
        = mode == PlacementMode::PageSetup ? number9xTransform(context) : std::string();
    return runRewriteTool(context,
        {
            .workingText = "Numbering postscript...",
            .mode = mode,
            .source = InsertionSource::numbered(pageNumberOverlay(mode, transform)),
            .folder = std::string(prinzo::kResFolder),
            .successMessage = "Your document has been numbered",
        });
}

} // namespace vh::inkrest
