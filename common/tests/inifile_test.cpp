// The INI document model: parsing rules, lookups, the saved format and files.
#include "common/inifile.h"

#include "platform/core/files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vh;

// Each case wraps one line in a section header so the parser reads it as a variable line. The
// table shows that the split happens at the first "=", that blanks and backspaces are trimmed but
// tabs are not, and that a line without "=" becomes a nameless variable holding the whole trimmed
// line.
TEST(IniFile, ParsesNamesAndValues)
{
    struct Case {
        const char* name;
        std::string line;
        std::string varName, value;
    } cases[] = {
        {"compact", "TextMode=1", "TextMode", "1"},
        {"spaced", "TextMode = 1", "TextMode", "1"},
        {"extra blanks", "   TextMode    =    1   ", "TextMode", "1"},
        {"second equals stays", "TextMode==1", "TextMode", "=1"},
        {"backspaces trimmed", "\bName\b=\bv\b", "Name", "v"},
        {"tabs stay", "\tName\t=\tv\t", "\tName\t", "\tv\t"},
        {"no equals", "just text", "", "just text"},
        {"comment", "; a comment ", "", "; a comment"},
        {"empty value", "Key=", "Key", ""},
        {"empty name", "=value", "", "value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini;
        // The line is put between CRLF line ends, so each case yields exactly one group holding
        // one variable.
        ini.parse("[S]\r\n" + c.line + "\r\n");
        ASSERT_EQ(ini.vListGroup.size(), 1u);
        ASSERT_EQ(ini.vListGroup[0].ListVar.size(), 1u);
        EXPECT_EQ(ini.vListGroup[0].ListVar[0].nom, c.varName);
        EXPECT_EQ(ini.vListGroup[0].ListVar[0].value, c.value);
    }
}

TEST(IniFile, SectionsAndLookups)
{
    IniFile ini;
    // Lines before any header go to a group named "None". A lone "\r" and a lone "\n" each end a
    // line, and blank lines add nothing. That gives four groups: None, FormMain, "FormMain]" and
    // FormMain again.
    ini.parse("Loose=1\n\n\r\n[FormMain]\rX=a\n\r[FormMain] \nX=b\n  [Indented]\n[FormMain]\nY=c\nX=d");
    ASSERT_EQ(ini.vListGroup.size(), 4u);
    EXPECT_EQ(ini.vListGroup[0].nom, "None");
    EXPECT_EQ(ini.vListGroup[2].nom, "FormMain]") << "a trailing blank leaves the bracket in the name";
    EXPECT_EQ(ini.vListGroup[2].ListVar[1].value, "[Indented]") << "a leading blank is no header";
    // Duplicate section names stay separate groups. GetVar stops at the first group whose name
    // matches, so the later "d" never shadows "a".
    EXPECT_EQ(ini.GetVar("X", "FormMain"), "a");
    EXPECT_EQ(ini.GetVar("Y", "FormMain"), "") << "only the first section of a name is searched";
    EXPECT_EQ(ini.GetVar("Y", ""), "c") << "an empty section searches every group";
    EXPECT_EQ(ini.GetVar("X", "formmain"), "") << "names are case-sensitive";
    EXPECT_EQ(ini.GetVar("Loose", "None"), "1");
    EXPECT_EQ(ini.vListGroup[3].ListVar.back().value, "d") << "a last line without a line break is kept";
}

// SetVar changes only the first variable of a name. Without a value it leaves that variable alone,
// and for a missing name it appends one with an empty value. A missing section is added at the
// end, and SetGroup on an existing name adds nothing.
TEST(IniFile, SetVarAndSetGroup)
{
    IniFile ini;
    ini.parse("[Parameters]\r\nA=1\r\nA=2\r\n");
    ini.SetVar("A", "Parameters", std::string("x"));
    ini.SetVar("A", "Parameters"); // no value: unchanged
    ini.SetVar("B", "Parameters"); // new, empty
    ini.SetVar("C", "Other", std::string("3"));
    ini.SetGroup("Parameters");
    ini.SetGroup("Empty");
    // The saved form is "name = value" with CRLF after every line and sections in their order. An
    // empty section is written as its header alone.
    EXPECT_EQ(ini.serialize(), "[Parameters]\r\nA = x\r\nA = 2\r\nB = \r\n[Other]\r\nC = 3\r\n[Empty]\r\n");
}

TEST(IniFile, LoadSaveRoundTripKeepsEveryReadableLine)
{
    // The process id keeps concurrent runs of this test from sharing a folder.
    std::string dir = std::filesystem::temp_directory_path() / ("vh-ini-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = dir + "/prinzo.ini";
    // The input has no CRs, a comment line, a blank line and a value of blanks only, so one save
    // exercises every formatting rule.
    ASSERT_TRUE(writeFileAtomic(path, "top=1\n; note\n\n[Parameters]\nOutput File=  \nLast=kept"));

    IniFile ini;
    ASSERT_EQ(ini.Load(path), 0);
    ini.SetVar("Output File", "Parameters", std::string("/tmp/a b.pdf"));
    // Saving replaces the file by a rename: a second name for the old file keeps the old bytes,
    // so no reader ever sees half a file, and no temporary file is left behind.
    std::filesystem::create_hard_link(path, dir + "/old.ini");
    ASSERT_EQ(ini.Save(path), 0);
    // The loose lines get a "[None]" header and the comment becomes a nameless variable written as
    // " = ; note". The blank line is gone and every line now ends in CRLF.
    EXPECT_EQ(*readFile(path),
        "[None]\r\ntop = 1\r\n = ; note\r\n[Parameters]\r\nOutput File = /tmp/a b.pdf\r\nLast = kept\r\n");
    EXPECT_EQ(*readFile(dir + "/old.ini"), "top=1\n; note\n\n[Parameters]\nOutput File=  \nLast=kept");
    // Only the saved file and the hard link remain, so the save left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);

    IniFile again;
    // Loading another file first shows that Load replaces the groups rather than adding to them.
    ASSERT_EQ(again.Load(dir + "/old.ini"), 0);
    ASSERT_EQ(again.Load(path), 0);
    EXPECT_EQ(again.serialize(), *readFile(path))
        << "the saved format is stable; nothing of the first load stays";

    // Load and Save return 1 on failure and 0 on success, and a failed load leaves no groups. The
    // lower-case load and save return a Result whose error carries the text.
    EXPECT_EQ(again.Load(dir + "/missing.ini"), 1);
    EXPECT_TRUE(again.vListGroup.empty());
    EXPECT_EQ(ini.Save(dir + "/no/such/folder/x.ini"), 1);
    // The error says which file, and why.
    auto missing = again.load(dir + "/missing.ini");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().description, dir + "/missing.ini: No such file or directory");
    auto unsaved = ini.save(dir + "/no/such/folder/x.ini");
    ASSERT_FALSE(unsaved);
    EXPECT_NE(unsaved.error().description.find("No such file or directory"), std::string::npos)
        << unsaved.error().description;
    std::filesystem::remove_all(dir);
}
