// prinzo.ini has three readers: the INI document model that Ferrox snapshots and rewrites it with,
// the private-profile functions of Inkrest, and the spooler that acts on it. The same bytes go to
// all three; where a row says they agree, a value Ferrox or Inkrest writes is the value the
// printer acts on.
#include "common/inifile.h"
#include "common/private_profile.h"
#include "prinzo/settings.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsReaders, SeeTheSameValueWhereTheyMustAgree)
{
    struct Case {
        const char* name;
        std::string ini;
        std::optional<std::string> profile; // Inkrest and the spooler ("" for the spooler when missing)
        std::string iniFile; // the document model ("" when missing)
    };
    const Case cases[] = {
        // Agreed: the file as the installation ships it and as Ferrox and Inkrest write it.
        {"CR LF lines", "[Parameters]\r\nOutput File=/srv/out.pdf\r\nEmail=1\r\n", "/srv/out.pdf",
            "/srv/out.pdf"},
        {"LF lines", "[Parameters]\nOutput File=/srv/out.pdf\n", "/srv/out.pdf", "/srv/out.pdf"},
        {"no line end at the end", "[Parameters]\r\nOutput File=/srv/out.pdf", "/srv/out.pdf",
            "/srv/out.pdf"},
        {"blanks inside the value", "[Parameters]\r\nOutput File=/my docs/a b.pdf\r\n", "/my docs/a b.pdf",
            "/my docs/a b.pdf"},
        {"the first of two keys", "[Parameters]\r\nOutput File=first\r\nOutput File=second\r\n", "first",
            "first"},
        {"another section's key", "[Other]\r\nOutput File=other\r\n[Parameters]\r\nEmail=1\r\n", std::nullopt,
            ""},
        {"empty value", "[Parameters]\r\nOutput File=\r\n", "", ""},
        // Where only the profile rules hold, the printer follows Inkrest's reading.
        {"names in another case", "[PARAMETERS]\r\noutput file=lower\r\n", "lower", ""},
        {"quotes around the value", "[Parameters]\r\nOutput File=\"/srv/q.pdf\"\r\n", "/srv/q.pdf",
            "\"/srv/q.pdf\""},
        // So a command line whose first and last words are quoted alike loses those two quotes.
        {"quoted first and last words", "[Parameters]\r\nOutput File='/a b/x' 'c d'\r\n", "/a b/x' 'c d",
            "'/a b/x' 'c d'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vh::profileLookup(c.ini, "Parameters", "Output File"), c.profile);
        EXPECT_EQ(vh::prinzo::parseSettings(c.ini).outputFile, c.profile.value_or(""));
        vh::IniFile document;
        document.parse(c.ini);
        EXPECT_EQ(document.GetVar("Output File", "Parameters"), c.iniFile);
    }
}

} // namespace
