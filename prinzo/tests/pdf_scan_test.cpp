// The quick looks into a PDF's bytes that choose how gs converts it, on the export of the office
// suite and on hand-written objects.
#include "platform/core/files.h"
#include "prinzo/pdf_scan.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace vh;
using namespace vh::prinzo;

namespace {

// Wraps data in a zlib stream, the encoding a PDF's FlateDecode filter reads, so the text maps
// below can be stored the way exports usually store them.
std::string flate(const std::string& data)
{
    // compressBound gives the largest size compress can produce for this input, so one buffer
    // suffices; compress then writes the size it used back into size.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
        data.size());
    // Trims the buffer to the bytes compress actually wrote.
    out.resize(size);
    return out;
}

// A font with its text map in object 9, the map's entries as given.
std::string withTextMap(const std::string& entries, bool compressed)
{
    // The codespace range <00> <FF> declares one-byte codes; the given entries follow it and the
    // map closes with endcmap.
    std::string cmap = "/CIDInit /ProcSet findresource begin\n1 begincodespacerange\n<00> <FF>\n"
                       "endcodespacerange\n"
        + entries + "endcmap\n";
    // A compressed map can only be judged after the scanner inflates the stream, so cases cover
    // both forms.
    std::string data = compressed ? flate(cmap) : cmap;
    // Object 5 is a font whose ToUnicode points at object 9; /Length is the stored byte count,
    // compressed or not, and the Filter key appears only for the compressed form.
    return "%PDF-1.4\n5 0 obj\n<</Type/Font/Subtype/TrueType/ToUnicode 9 0 R>>\nendobj\n9 0 obj\n<</Length "
        + std::to_string(data.size()) + (compressed ? "/Filter/FlateDecode" : "") + ">>\nstream\n" + data
        + "\nendstream\nendobj\n";
}

} // namespace

TEST(PdfScan, FindsGlyphsThatStandForSeveralCharacters)
{
    struct Case {
        const char* name;
        std::string pdf;
        bool several;
    };
    // Four hex digits are one UTF-16 unit. Eight are either two characters, as <00660069>, or one
    // surrogate pair, as <D835DC00>, which counts as one. A ToUnicode reference with no such
    // object, or objects hidden in an object stream, gives true, erring toward several.
    const Case cases[] = {
        {"one character each", withTextMap("2 beginbfchar\n<01> <0066>\n<02> <4E2D>\nendbfchar\n", true),
            false},
        {"a ligature", withTextMap("2 beginbfchar\n<01> <0066>\n<02> <00660069>\nendbfchar\n", true), true},
        {"uncompressed", withTextMap("1 beginbfchar\n<0D> <006600660069>\nendbfchar\n", false), true},
        {"a surrogate pair is one character",
            withTextMap("1 beginbfchar\n<01> <D835DC00>\nendbfchar\n", true), false},
        {"two-byte codes", withTextMap("1 beginbfrange\n<0001> <0010> <0041>\nendbfrange\n", true), false},
        {"a range onto several",
            withTextMap("1 beginbfrange\n<01> <02> [<0041> <0066006C>]\nendbfrange\n", true), true},
        {"no text map", "%PDF-1.4\n1 0 obj\n<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>\nendobj\n",
            false},
        {"a map that cannot be found", "%PDF-1.4\n1 0 obj\n<</ToUnicode 7 0 R>>\nendobj\n", true},
        {"objects compressed out of sight", "%PDF-1.5\n3 0 obj\n<</Type/ObjStm/N 4>>\nstream\n", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mayMapGlyphsToSeveralCharacters(c.pdf), c.several) << c.name;

    // Two real exports: languages.pdf has ligatures and letter.pdf has none.
    auto languages = readFile(VH_SOURCE_DIR "/testing/documents/languages.pdf");
    auto letter = readFile(VH_SOURCE_DIR "/testing/documents/letter.pdf");
    // Stops the test before a file that failed to load is dereferenced.
    ASSERT_TRUE(languages && letter);
    EXPECT_TRUE(mayMapGlyphsToSeveralCharacters(*languages)) << "its ligatures";
    EXPECT_FALSE(mayMapGlyphsToSeveralCharacters(*letter));
}

TEST(PdfScan, FindsWhatMayBeTransparent)
{
    struct Case {
        const char* name;
        std::string pdf;
        bool transparent;
    };
    // Plain dictionary fragments suffice because the scan looks at keys in the bytes. The CA
    // opacity key must not match inside a subset font prefix such as CAAAAA+, while ca glued to
    // its number still counts.
    const Case cases[] = {
        {"soft mask", "<</Type/XObject/Subtype/Image/SMask 12 0 R>>", true},
        {"opacity", "<</Type/ExtGState/CA 0.5/ca 0.5>>", true},
        {"opacity without a blank", "<</Type/ExtGState/ca0.5>>", true},
        {"blend mode", "<</BM/Multiply>>", true},
        {"group", "<</Group<</S/Transparency/CS/DeviceRGB>>>>", true},
        {"compressed objects", "<</Type/ObjStm/N 3>>", true},
        {"a subset font's name", "<</BaseFont/CAAAAA+LiberationSerif>>", false},
        {"opaque", "<</Type/Page/Resources<</Font<</F1 5 0 R>>>>>>", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mayUseTransparency(c.pdf), c.transparent) << c.name;
}
