// Paper size and rotation edits of the Ghostscript start-up files, and the keys beside them.
#include "utility/shell/conversion_settings.h"

#include "common/private_profile.h"
#include "platform/core/files.h"
#include "platform/core/recording_launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

using namespace vh;
using namespace vh::inkrest;
namespace fs = std::filesystem;

namespace {

// The head ends with the marker line that setPaperSizeText searches for, with CRLF line ends; the
// paper-size line must follow it directly.
constexpr std::string_view kHead
    = "% Ghostscript start-up\r\n% Optionally choose a default paper size other than U.S. letter.\r\n";
// The tail ends the paper-size line with its PAPERSIZE definition, then a blank line and an
// unrelated definition that every edit must keep intact.
constexpr std::string_view kTail
    = " /PAPERSIZE where { pop pop } { /PAPERSIZE exch def } ifelse\r\n\r\n/x 1 def\r\n";

// gsInit("% (a4)") gives the head, then "% (a4)", then " /PAPERSIZE where ..." on the same line,
// followed by the rest of the tail.
std::string gsInit(std::string_view line)
{
    return std::string(kHead) + std::string(line) + std::string(kTail);
}

// Accepted cases compare the whole resulting text, so any change outside the paper name shows up
// as a failure.
TEST(PaperSize, EditsOnlyAWellFormedLine)
{
    struct Case {
        const char* name;
        std::string input;
        std::string_view paper;
        std::optional<std::string> expected; // nullopt: refused
    } cases[] = {
        {"commented line becomes active", gsInit("% (a4)"), "a3", gsInit("(a3)")},
        {"active line only changes its name", gsInit("(a3)"), "letter", gsInit("(letter)")},
        {"empty name", gsInit("()"), "isob2", gsInit("(isob2)")},
        {"no marker", "(a4)" + std::string(kTail), "a3", std::nullopt},
        {"LF line ends miss the marker",
            "% Optionally choose a default paper size other than U.S. letter.\n(a4)" + std::string(kTail),
            "a3", std::nullopt},
        {"line without parenthesis", gsInit("%% a4"), "a3", std::nullopt},
        {"definition on a later line", std::string(kHead) + "% nothing here\r\n(a4)" + std::string(kTail),
            "a3", std::nullopt},
        {"no definition at all", std::string(kHead) + "(a4)\r\n", "a3", std::nullopt},
        {"marker at the very end", std::string(kHead), "a3", std::nullopt},
        {"name that would break the line", gsInit("(a4)"), "a4) pop (x", std::nullopt},
    };
    // The refused cases cover a missing marker, including LF-only line ends that do not match the
    // CRLF marker, a line not opening with "(", a definition one line late, no definition, nothing
    // after the marker, and a name with characters other than letters and digits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = setPaperSizeText(c.input, c.paper);
        // ASSERT stops the case when acceptance differs, so a refused result is never
        // dereferenced.
        ASSERT_EQ(out.ok(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(*out, *c.expected);
        }
    }
}

// Both directions run on the same mixed text: occurrences already in the target form stay and the
// others flip. A text without the key comes back unchanged.
TEST(AutoRotate, ReplacesEveryOccurrence)
{
    std::string mixed
        = "/AutoRotatePages /None\r\n<< /AutoRotatePages /PageByPage >>\r\n/AutoRotatePages /None";
    EXPECT_EQ(setAutoRotateText(mixed, AutoRotate::On),
        "/AutoRotatePages /PageByPage\r\n<< /AutoRotatePages /PageByPage >>\r\n/AutoRotatePages /PageByPage");
    EXPECT_EQ(setAutoRotateText(mixed, AutoRotate::Off),
        "/AutoRotatePages /None\r\n<< /AutoRotatePages /None >>\r\n/AutoRotatePages /None");
    EXPECT_EQ(setAutoRotateText("nothing", AutoRotate::On), "nothing");
}

// The table has 33 entries, letter is the third (index 2), and 8 are not extra. paperName cuts at
// the first blank, so "a10      1.0   1.5" gives "a10".
TEST(PaperSize, TableEntries)
{
    EXPECT_EQ(paperSizes().size(), 33u);
    EXPECT_EQ(paperName(paperSizes()[2].entry), "letter");
    EXPECT_EQ(paperName("a10      1.0   1.5"), "a10");
    int basic = 0;
    for (const auto& p : paperSizes())
        basic += p.extra ? 0 : 1;
    EXPECT_EQ(basic, 8);
}

// Each test gets an install folder in the temp dir whose name holds quotes and a blank, with
// prinzo.ini already holding Size=a4; TearDown removes it.
class SettingsFiles : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(m_root); }
    void SetUp() override
    {
        // The trailing "/" is needed because paths are the folder followed directly by the
        // relative text.
        m_root = (fs::path(::testing::TempDir())
                     / (std::string("inkrest settings \"q\"") + " " + std::to_string(::getpid())))
                     .string()
            + "/";
        fs::remove_all(m_root);
        fs::create_directories(m_root + "prinzo/res/convert");
        ASSERT_TRUE(vh::writeFileAtomic(ini(), "[Parameters]\r\nSize=a4\r\n").ok());
    }
    PageContext context()
    {
        // installFolder returns m_root, so every operation builds its paths inside the test
        // folder.
        return {m_ui, m_launcher, [this] { return m_root; }};
    }
    std::string ini() const { return m_root + "prinzo/res/prinzo.ini"; }
    std::string key(std::string_view k) const
    {
        return GetPrivateProfileString("Parameters", k, "<none>", ini());
    }
    std::string file(std::string_view relative) const
    {
        auto r = vh::readFile(m_root + std::string(relative));
        // "<missing>" lets a test compare a file that was never written.
        return r ? *r : "<missing>";
    }
    void put(std::string_view relative, std::string_view bytes)
    {
        ASSERT_TRUE(vh::writeFileAtomic(m_root + std::string(relative), bytes).ok());
    }

    std::string m_root;
    RecordingPageUi m_ui;
    RecordingLauncher m_launcher;
};

// The whole entry text is stored as Size, but only its name "a3" goes into gs_init.ps, which also
// drops the "% " and makes the line active. The default then sets both to letter, with no message.
TEST_F(SettingsFiles, SelectPaperSize)
{
    put("prinzo/res/convert/gs_init.ps", gsInit("% (a4)"));
    EXPECT_EQ(SelectPaperSize(context(), "a3       11.7   16.5"), Outcome::Success);
    EXPECT_EQ(key("Size"), "a3       11.7   16.5");
    EXPECT_EQ(file("prinzo/res/convert/gs_init.ps"), gsInit("(a3)"));
    EXPECT_EQ(UseDefaultPaperSize(context()), Outcome::Success);
    EXPECT_EQ(key("Size"), "letter");
    EXPECT_EQ(file("prinzo/res/convert/gs_init.ps"), gsInit("(letter)"));
    EXPECT_TRUE(m_ui.messages().empty());
}

// Without gs_init.ps, Size is still written before the failure, and the message names a
// "../prinzo/..." path rather than the test folder. With the definition one line late, the message
// says "corrupted" and the bytes stay as they were.
TEST_F(SettingsFiles, PaperSizeFailuresLeaveTheFileAlone)
{
    EXPECT_EQ(SelectPaperSize(context(), "a5       5.8   8.3"), Outcome::Failure);
    EXPECT_EQ(m_ui.messages(),
        std::vector<std::string> {"The file: ../prinzo/res/convert/gs_init.ps could not be "
                                  "opened. If this problem persists please reinstall prinzo."});
    EXPECT_EQ(key("Size"), "a5       5.8   8.3") << "the key is written first";

    m_ui.clear();
    std::string broken = std::string(kHead) + "% nothing\r\n(a4)" + std::string(kTail);
    put("prinzo/res/convert/gs_init.ps", broken);
    EXPECT_EQ(EditPaperSize(context(), "a3"), Outcome::Failure);
    EXPECT_EQ(m_ui.messages(),
        std::vector<std::string> {"The file: ../prinzo/res/convert/gs_init.ps may have been "
                                  "corrupted. If this problem persists please reinstall prinzo."});
    EXPECT_EQ(file("prinzo/res/convert/gs_init.ps"), broken);
}

// Each case starts with rotation on. AsNecessary leaves it on and the other two turn it off;
// Rotate Pages is "1" only for AllPages, and Edit Rotate Pages holds the button index.
TEST_F(SettingsFiles, RotationChoices)
{
    struct Case {
        Rotation rotation;
        std::string_view file, rotatePages;
    } cases[] = {
        {Rotation::AsNecessary, "/AutoRotatePages /PageByPage", "0"},
        {Rotation::None, "/AutoRotatePages /None", "0"},
        {Rotation::AllPages, "/AutoRotatePages /None", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rotation));
        put("prinzo/res/convert/gs_pdfwr.ps", "/AutoRotatePages /PageByPage");
        EXPECT_EQ(ChooseRotation(context(), c.rotation), Outcome::Success);
        EXPECT_EQ(file("prinzo/res/convert/gs_pdfwr.ps"), c.file);
        EXPECT_EQ(key("Rotate Pages"), c.rotatePages);
        EXPECT_EQ(key("Edit Rotate Pages"), std::to_string(static_cast<int>(c.rotation)));

        // Another edit turns rotation back on; the stored choice is applied again.
        put("prinzo/res/convert/gs_pdfwr.ps", "/AutoRotatePages /PageByPage");
        // Rotate Pages is spoiled to "x" to show that ReapplyRotation writes it back from the
        // stored choice.
        ASSERT_TRUE(WritePrivateProfileString("Parameters", "Rotate Pages", "x", ini()));
        EXPECT_EQ(ReapplyRotation(context()), Outcome::Success);
        EXPECT_EQ(file("prinzo/res/convert/gs_pdfwr.ps"), c.file);
        EXPECT_EQ(key("Rotate Pages"), c.rotatePages);
    }
    EXPECT_TRUE(m_ui.messages().empty());
}

// ChooseRotation fails without gs_pdfwr.ps but still writes both keys. Then a stored choice of 7
// makes ReapplyRotation succeed without touching the file.
TEST_F(SettingsFiles, RotationWithoutTheFileStillStoresTheChoice)
{
    EXPECT_EQ(ChooseRotation(context(), Rotation::AllPages), Outcome::Failure);
    EXPECT_EQ(m_ui.messages(),
        std::vector<std::string> {"The file: ../prinzo/res/convert/gs_pdfwr.ps could not be "
                                  "opened. If this problem persists please reinstall prinzo."});
    EXPECT_EQ(key("Rotate Pages"), "1");
    EXPECT_EQ(key("Edit Rotate Pages"), "2");

    m_ui.clear();
    ASSERT_TRUE(WritePrivateProfileString("Parameters", "Edit Rotate Pages", "7", ini()));
    put("prinzo/res/convert/gs_pdfwr.ps", "/AutoRotatePages /PageByPage");
    EXPECT_EQ(ReapplyRotation(context()), Outcome::Success);
    EXPECT_EQ(file("prinzo/res/convert/gs_pdfwr.ps"), "/AutoRotatePages /PageByPage")
        << "unknown choice: nothing";
    EXPECT_TRUE(m_ui.messages().empty());
}

} // namespace
