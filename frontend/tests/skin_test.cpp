// The skin description reader: numbers, record tests, text mode, the built-in layout.
#include "frontend/skin.h"

#include "frontend/tests/dropwell_test_support.h"

#include <gtest/gtest.h>

namespace vh::dropwell {
namespace {

// Parses the text into a fresh IniFile and hands it back by value, so each test case works on its
// own document.
IniFile document(std::string_view text)
{
    IniFile doc;
    doc.parse(text);
    return doc;
}

// The shipped Corvale description with `edit` applied to its text.
IniFile corvaleWith(const std::function<void(std::string&)>& edit = {})
{
    // The shipped file is read again on every call, so an edit made for one case never carries
    // into the next.
    QByteArray bytes = test::readFile(test::shippedData() + "skins/Corvale/Info.ssk");
    std::string text = bytes.toStdString();
    // With the default empty function the shipped text is parsed unchanged.
    if (edit)
        edit(text);
    return document(text);
}

// Replaces the first line that starts with "key =" up to its line break, keeping the break; an
// empty line argument blanks the key out entirely. If the key is on a last line with no break, end
// is npos and std::string::replace clamps the count to the rest of the text.
void replaceLine(std::string& text, const std::string& key, const std::string& line)
{
    auto at = text.find(key + " =");
    // A failed ASSERT here returns only from this helper, not from the test that called it, but
    // the failure is still recorded.
    ASSERT_NE(at, std::string::npos) << key;
    auto end = text.find('\n', at);
    text.replace(at, end - at, line);
}

// Passed to parseSkin as the picture check so that pictures under the made-up folder "/skins/x/"
// count as present without any file on disk.
const auto kAnyPicture = [](const QString&) { return true; };

TEST(Skin, Numbers)
{
    struct Case {
        const char* text;
        std::optional<std::int16_t> value;
    };
    // Leading blanks are skipped and reading stops at the first character that is not part of a
    // number ("1 2" gives 1). Text with no number gives 0, not a failure. Halves round to the even
    // neighbour: 2.5 gives 2, 3.5 gives 4, while 2.51 gives 3. Only a value outside int16 gives
    // nullopt: 32767.5 rounds to 32768 and is refused, whereas 7e-400 underflows to 0.
    const Case cases[] = {
        {"", 0},
        {"12", 12},
        {"  42px", 42},
        {"-7", -7},
        {"+8", 8},
        {"abc", 0},
        {"1 2", 1},
        {"2.5", 2},
        {"3.5", 4},
        {"-2.5", -2},
        {"2.51", 3},
        {".5", 0},
        {"1e2", 100},
        {"1e", 1},
        {"7e-400", 0},
        {"32767", 32767},
        {"-32768", -32768},
        {"32767.5", std::nullopt},
        {"32768", std::nullopt},
        {"-40000", std::nullopt},
        {"1e400", std::nullopt},
        {"\t5", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readSkinNumber(c.text), c.value);
    }
}

TEST(Skin, ShippedCorvaleReadsWithItsPictures)
{
    test::ensureApplication();
    SkinRecords records;
    const QString folder = test::shippedData() + "skins/Corvale/";
    // The real folder is used without a picture check, so main.png and the other pictures must
    // exist beside Info.ssk.
    ASSERT_EQ(parseSkin(corvaleWith(), folder, records).outcome, SkinParse::Ok);
    EXPECT_EQ(records.Main.picture[Classic], folder + "main.png");
    EXPECT_EQ(records.Main.width[Classic], 421);
    EXPECT_EQ(records.About.height[Classic], 200);
    EXPECT_TRUE(records.Title.at[Classic].visible);

    // Its click zones lie where the built-in layout puts them, so the pictures fit both.
    SkinRecords builtIn;
    applyBuiltInLayout(builtIn);
    // Pointers to members let one loop compare the same record in both sets; visibility is not
    // compared, only the box.
    for (auto record :
        {&SkinRecords::List, &SkinRecords::BtnConvert, &SkinRecords::ChkMail, &SkinRecords::BtnFirst,
            &SkinRecords::BtnNext, &SkinRecords::ZoneInfo, &SkinRecords::ProgressBar}) {
        const Placement& a = (records.*record).at[Classic];
        const Placement& b = (builtIn.*record).at[Classic];
        EXPECT_EQ(std::tie(a.x, a.y, a.width, a.height), std::tie(b.x, b.y, b.width, b.height));
    }
}

TEST(Skin, RecordTests)
{
    test::ensureApplication();
    struct Case {
        const char* name;
        std::string key, line;
        SkinParse outcome;
        const char* record;
    };
    // Each case rewrites one line of the shipped text, and an empty line removes the key.
    // result.record names the record that failed and is empty on Ok. 99999 is beyond int16, so it
    // gives Error rather than Invalid, while Advanced keys are neither checked nor required.
    const Case cases[] = {
        {"list width 0", "ClassicListWidth", "ClassicListWidth = 0", SkinParse::Invalid, "List"},
        {"list width missing", "ClassicListWidth", "", SkinParse::Invalid, "List"},
        {"position-only record needs its position", "ClassicAboutIconPosX", "", SkinParse::Invalid,
            "AboutIcon"},
        {"main picture missing", "ClassicMainPicture", "ClassicMainPicture = nothere.png", SkinParse::Invalid,
            "Main"},
        {"info picture missing", "ClassicInfoPicture", "", SkinParse::Invalid, "Info"},
        {"about height 0", "ClassicAboutHeight", "ClassicAboutHeight = 0", SkinParse::Invalid, "About"},
        {"number out of range", "ClassicBtnLastPosX", "ClassicBtnLastPosX = 99999", SkinParse::Error,
            "BtnLast"},
        {"advanced values are not tested", "AdvancedListWidth", "AdvancedListWidth = 0", SkinParse::Ok, ""},
        {"advanced keys may be left out", "AdvancedBtnNextPosX", "", SkinParse::Ok, ""},
    };
    const QString folder = test::shippedData() + "skins/Corvale/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh records for each case, so a failed parse cannot leave values behind for the next
        // one.
        SkinRecords records;
        auto result
            = parseSkin(corvaleWith([&](std::string& t) { replaceLine(t, c.key, c.line); }), folder, records);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.record, c.record);
    }
}

TEST(Skin, VisibilityAndTextMode)
{
    test::ensureApplication();
    SkinRecords records;
    // "FALSE" and "fAlSe" both hide, so the match ignores case; "no" is not taken as false.
    auto hidden = corvaleWith([](std::string& t) {
        replaceLine(t, "ClassicBtnNextVisible", "ClassicBtnNextVisible = FALSE");
        replaceLine(t, "ClassicListVisible", "ClassicListVisible = no");
        replaceLine(t, "ClassicHelpVisible", "ClassicHelpVisible = fAlSe");
    });
    ASSERT_EQ(parseSkin(hidden, "/skins/x/", records, kAnyPicture).outcome, SkinParse::Ok);
    EXPECT_FALSE(records.BtnNext.at[Classic].visible);
    EXPECT_FALSE(records.Help.at[Classic].visible);
    EXPECT_TRUE(records.List.at[Classic].visible); // only "false" hides

    // Text mode: the title, icon and the two captions keep what the previous skin set.
    records.Title.SetDefValues(11, 12, 13, 14, true, Classic);
    records.LibConvert.SetDefValues(21, 22, 23, 24, true, Classic);
    auto textMode = corvaleWith([](std::string& t) {
        replaceLine(t, "TextMode", "TextMode = 1");
        replaceLine(t, "ClassicTitleWidth", "ClassicTitleWidth = 0"); // not read, so not tested
    });
    ASSERT_EQ(parseSkin(textMode, "/skins/x/", records, kAnyPicture).outcome, SkinParse::Ok);
    EXPECT_TRUE(records.textMode);
    EXPECT_EQ(records.Title.at[Classic].x, 11);
    EXPECT_EQ(records.LibConvert.at[Classic].width, 23);
    // Records outside the text-mode set are still read from the file in text mode.
    EXPECT_EQ(records.List.at[Classic].width, 328);

    // Pictures are relative to the skin's folder or absolute.
    auto absolute = corvaleWith(
        [](std::string& t) { replaceLine(t, "ClassicMainPicture", "ClassicMainPicture = /pics/m.png"); });
    ASSERT_EQ(parseSkin(absolute, "/skins/x/", records, kAnyPicture).outcome, SkinParse::Ok);
    // A path that starts with "/" is kept as given, while info.png below is joined to the folder.
    EXPECT_EQ(records.Main.picture[Classic], "/pics/m.png");
    EXPECT_EQ(records.Info.picture[Classic], "/skins/x/info.png");
}

TEST(Skin, BuiltInLayoutAndListing)
{
    test::ensureApplication();
    SkinRecords records;
    // Set before the layout to show that Advanced values survive it.
    records.List.SetDefValues(1, 2, 3, 4, false, Advanced);
    records.textMode = true;
    // Also switches text mode off, as checked on the next line.
    applyBuiltInLayout(records);
    EXPECT_FALSE(records.textMode);
    EXPECT_EQ(records.BtnConvert.at[Classic].x, 286);
    EXPECT_FALSE(records.AboutPartner.at[Classic].visible);
    EXPECT_EQ(records.List.at[Advanced].x, 1); // Advanced values are left alone

    QTemporaryDir dir;
    const QString skins = dir.path() + "/skins/";
    // The folder does not exist yet, and listing it gives an empty list.
    EXPECT_TRUE(listSkins(skins).isEmpty());
    test::writeFile(skins + "Blue/Info.ssk", "");
    test::writeFile(skins + "None/Info.ssk", "");
    test::writeFile(skins + "loose-file", "");
    test::writeFile(skins + ".hidden/Info.ssk", "");
    // Plain files are listed alongside folders, while a folder named "None" and names starting
    // with a dot are left out.
    EXPECT_EQ(listSkins(skins), QStringList({"Blue", "loose-file"}));
}

} // namespace
} // namespace vh::dropwell
