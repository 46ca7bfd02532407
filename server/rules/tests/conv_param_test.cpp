// The conversion-parameter string: parsing, composing, and the quality parameter.
#include "server/rules/printer_settings.h"

#include <gtest/gtest.h>

namespace vh::ferrox {
namespace {

// Each case parses a string and checks the composed form. Parameters split at blanks outside
// double quotes, and each is written back with one blank after it. A "=" with nothing after it is
// dropped, a "=" inside a value is kept, and empty or blank-only input composes to an empty
// string.
TEST(ConvParam, ComposesWhatItParsed)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"default string gains one trailing space", std::string(kDefaultConversionParameters),
            std::string(kDefaultConversionParameters) + " "},
        {"screen quality", "-q -dPDFSETTINGS=/screen", "-q -dPDFSETTINGS=/screen "},
        {"name with '=' and nothing after", "-dX= ", "-dX "},
        {"the same before another parameter", "-dX= -q", "-dX -q "},
        {"runs of blanks", "  -a   -b=1  ", "-a -b=1 "},
        {"value with further '='", "-sX=a=b", "-sX=a=b "},
        {"word without '-' is kept", "-r 600 -q", "-r 600 -q "},
        {"text before the first '-' is kept", "lead -q", "lead -q "},
        {"quoted value with blanks", "-sFONTPATH=\"/usr/share/my fonts\" -q",
            "-sFONTPATH=\"/usr/share/my fonts\" -q "},
        {"quoted value with a '-' inside", "-sOutputFile=\"a -b.pdf\"", "-sOutputFile=\"a -b.pdf\" "},
        {"unbalanced quote is a plain character", "-sX=\"a b", "-sX=\"a b "},
        {"lone dash", "-", "- "},
        {"empty", "", ""},
        {"blanks only", "   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case, so no parameter of an earlier case can stay in the
        // composed text.
        ConvParam p;
        p.SetDatas(c.input);
        EXPECT_EQ(p.Datas(), c.expected);
        ConvParam again; // composing is stable
        // Parsing the composed text again must give the same text, so storing and rereading a
        // string never drifts.
        again.SetDatas(p.Datas());
        EXPECT_EQ(again.Datas(), c.expected);
    }
}

// GetParam and SetParam take the name without its leading "-". QualityNumber gives 0 for "/ebook",
// which has no number of its own.
TEST(ConvParam, GetAndSetParam)
{
    ConvParam p;
    p.SetDatas("-q -dPDFSETTINGS=/ebook");
    EXPECT_EQ(p.Quality(), "/ebook"); // a value at the very end of the string
    EXPECT_EQ(QualityNumber(p.Quality()), 0);

    p.SetDatas("-q -dPDFSETTINGS=/screen");
    EXPECT_EQ(QualityNumber(p.Quality()), 2);

    p.SetDatas("-q -dNOPAUSE");
    // A parameter that is not there yet goes in front of the others, as "-dPDFSETTINGS=/prepress
    // -q -dNOPAUSE " shows.
    p.SetQuality(QualitySetting(4));
    EXPECT_EQ(p.Datas(), "-dPDFSETTINGS=/prepress -q -dNOPAUSE ");

    // Duplicates: the last one is read, changed and removed.
    p.SetDatas("-dA=1 -q -dA=2");
    EXPECT_EQ(p.GetParam("dA"), "2");
    p.SetParam("dA", "3");
    EXPECT_EQ(p.Datas(), "-dA=1 -q -dA=3 ");
    // An empty value removes the parameter, here the last "-dA". A name that is not present leaves
    // the string as it was.
    p.SetParam("dA", "");
    EXPECT_EQ(p.Datas(), "-dA=1 -q ");
    p.SetParam("dMissing", "");
    EXPECT_EQ(p.Datas(), "-dA=1 -q ");

    // Names compare exactly, and a kept word is no parameter.
    p.SetDatas("-dpdfsettings=/screen dPDFSETTINGS");
    // "-dpdfsettings" differs in case, and "dPDFSETTINGS" has no "-", so neither counts as the
    // quality parameter.
    EXPECT_EQ(p.Quality(), "");
    p.SetDatas("-sFONTPATH=\"/a b\"");
    // A quoted value is returned with its quotes.
    EXPECT_EQ(p.GetParam("sFONTPATH"), "\"/a b\"");
    // A flag is a parameter with an empty value; setting a value gives it one.
    p.SetDatas("-dSAFER");
    p.SetParam("dSAFER", "true");
    EXPECT_EQ(p.Datas(), "-dSAFER=true ");
}

// QualitySetting maps 1 to 4 to their settings, and any other number, here 0 or 5, falls back to
// "/default". QualityNumber compares exactly, so "/Screen" and "" give 0.
TEST(ConvParam, QualityNumbers)
{
    struct Case {
        std::int16_t number;
        const char* setting;
    };
    const Case cases[] = {
        {1, "/default"}, {2, "/screen"}, {3, "/printer"}, {4, "/prepress"}, {0, "/default"}, {5, "/default"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(QualitySetting(c.number), c.setting);
    }
    EXPECT_EQ(QualityNumber("/prepress"), 4);
    EXPECT_EQ(QualityNumber("/Screen"), 0);
    EXPECT_EQ(QualityNumber(""), 0);
}

} // namespace
} // namespace vh::ferrox
