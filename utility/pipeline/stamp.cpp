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

// Hands `procedure` (lines of PostScript drawing in the page's default coordinates) to the
// printer's start-up file, which draws it over the page when the page ends; where the start-up
// file has no such hook (an installation made before it), it is drawn at once.
std::string atPageEnd(std::string_view procedure)
{
    return "currentglobal true setglobal\r\n{\r\n" + std::string(procedure)
        + "}\r\n/prinzoAtPageEnd where {pop prinzoAtPageEnd} {gsave initmatrix exec grestore} ifelse\r\n"
          "setglobal\r\n";
}

} // namespace

std::string stampOverlay(PlacementMode mode, std::string_view stampText, std::string_view transform9x)
{
    const LatinText latin = latinText(stampText);
    const std::string text = "/text1 (" + escapePostScriptString(latin.codes) + ") def";
    const std::string reencode = reencodeFontLines(latin, "font", "Helvetica-Bold-Stamp");
    if (mode == PlacementMode::PageMarker) {
        // Under the page's content, light grey, as text a reader can search; then its outline
        // again over the content when the page ends, so that a page that paints its own
        // background still shows it while the text under it stays readable.
        const std::string setup = "100 dict begin\r\n/wp$y 792 def\r\n/wp$x 612 def\r\n"
                                  "%-------Customize Here-------\r\n/font /Helvetica-Bold def\r\n"
                                  "/pointsize 96 def\r\n"
            + text + "\r\n%-------End Customization----\r\n" + reencode
            + "/center {dup stringwidth pop\r\n2 div neg 0 rmoveto} def\r\n"
              "wp$x 2 div wp$y 2 div pointsize 2 div sub moveto\r\n"
              "font findfont pointsize scalefont setfont\r\n45 rotate\r\n";
        // The grey text goes to the printer's start-up file too, which draws it again should the
        // page set its page device later on (that paints the page white).
        return "\r\n{\r\ngsave\r\ninitmatrix\r\n" + setup
            + ".85 setgray\r\n0 0 text1 center ashow\r\nend\r\ngrestore\r\n}\r\n"
              "/prinzoAtPageStart where {pop prinzoAtPageStart} {exec} ifelse\r\n"
            + atPageEnd(setup + "text1 center false charpath\r\n.6 setgray 1 setlinewidth stroke\r\nend\r\n");
    }
    return lines({"/saveobj save def", "/wp$y 792 def", "/wp$x 612 def", transform9x,
               "%-------Customize Here-------", "/font /Helvetica-Bold def", "/pointsize 96 def", text,
               "%-------End Customization----"})
        + reencode
        + lines({"/center {dup stringwidth pop", "2 div neg 0 rmoveto} def",
                    "wp$x 2 div wp$y 2 div pointsize 2 div sub moveto", ".85 setgray",
                    "font findfont pointsize scalefont setfont", "225 rotate", "0 0 text1 center ashow",
                    "saveobj restore %", "%"})
              .substr(2);
}

std::string pageNumberOverlay(PlacementMode mode, std::string_view transform9x)
{
    if (mode == PlacementMode::PageMarker)
        // Drawn when the page ends, over whatever the page painted.
        return "\r\n"
            + atPageEnd("100 dict begin\r\n/wp$y 90 def\r\n/wp$x 610 def\r\n"
                        "%-------Customize Here-------\r\n/font /Helvetica def\r\n/pointsize 8 def\r\n"
                        "/text1 (#pp#) def\r\n%-------End Customization----\r\n"
                        "/center {dup stringwidth pop\r\n2 div neg 0 rmoveto} def\r\n"
                        "wp$x 2 div wp$y 2 div pointsize 2 div sub moveto\r\n"
                        "font findfont pointsize scalefont setfont\r\n0 0 text1 center ashow\r\nend\r\n");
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
    if (const LatinText latin = latinText(stampText); !latin.unsupported.empty()) {
        context.ui.message("The stamp cannot show the character \"" + latin.unsupported
            + "\". Please use the letters of Western European languages.");
        return Outcome::Failure;
    }
    const PlacementMode mode = toolPlacementMode();
    const std::string transform
        = mode == PlacementMode::PageSetup ? number9xTransform(context) : std::string();
    return runRewriteTool(context,
        {
            .workingText = "Stamping postscript...",
            .mode = underPagePlacement(),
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
