// The built-in layout and the reader of "Info.ssk".
#include "frontend/skin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <type_traits>
#include <variant>

namespace vh::dropwell {

namespace {

constexpr const char* kLayoutWord[2] = {"Classic", "Advanced"};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The key of one property: layout word, record name and property word written together.
std::string keyOf(Layout layout, std::string_view record, std::string_view property)
{
    // Builds the key for one property by joining the layout word, record name and property word.
    // For example, Advanced, "List" and "PosX" give "AdvancedListPosX", which is then looked up in
    // the record's section.
    return std::string(kLayoutWord[layout]) + std::string(record) + std::string(property);
}

// Only the word false, in any letter case, hides a control; any other text reads as visible.
bool visibleValue(const std::string& value)
{
    return QString::fromLatin1(value.data(), qsizetype(value.size())).compare("false", Qt::CaseInsensitive)
        != 0;
}

// Answers the parse's questions about one description file. It holds a reference to the caller's
// existence test, so it must not outlive the parseSkin call that creates it.
class Reader {
public:
    Reader(const IniFile& doc, const QString& folder, const std::function<bool(const QString&)>& exists)
        : m_doc(doc)
        , m_folder(folder)
        , m_exists(exists)
    { }

    std::string value(
        std::string_view section, Layout layout, std::string_view record, std::string_view property)
    {
        // GetVar takes the key first and the section second.
        return m_doc.GetVar(keyOf(layout, record, property), std::string(section));
    }

    // A number, or nullopt (and the parse is over) when it is out of range.
    std::optional<std::int16_t> number(
        std::string_view section, Layout layout, std::string_view record, std::string_view property)
    {
        return readSkinNumber(value(section, layout, record, property));
    }

    // The picture name is always read from the Classic key, for example "ClassicInfoPicture". A
    // relative name is resolved against the skin folder, and an absolute one is kept as it is. An
    // empty name gives an empty path.
    QString picture(std::string_view section, std::string_view record)
    {
        std::string name = value(section, Classic, record, "Picture");
        if (name.empty())
            return {};
        return QDir(m_folder).absoluteFilePath(
            QFile::decodeName(QByteArray(name.data(), qsizetype(name.size()))));
    }

    // An injected test takes precedence over the file system. Without one, the path must be a
    // regular file whose name does not start with a dot.
    bool pictureExists(const QString& path)
    {
        if (path.isEmpty())
            return false;
        if (m_exists)
            return m_exists(path);
        QFileInfo info(path);
        return info.isFile() && !info.fileName().startsWith('.');
    }

private:
    const IniFile& m_doc;
    QString m_folder;
    const std::function<bool(const QString&)>& m_exists;
};

// In parseSkin, Failed becomes SkinParse::Invalid and OutOfRange becomes SkinParse::Error.
enum class Step { Ok, Failed, OutOfRange };

// Reads Classic and then Advanced. With positionOnly, the width and height already in the record
// are written back unchanged. A missing number reads as 0, so a missing Classic PosX fails the
// record.
Step readPlacement(
    Reader& r, std::string_view section, std::string_view name, ControlSize& c, bool positionOnly)
{
    for (Layout layout : {Classic, Advanced}) {
        auto x = r.number(section, layout, name, "PosX");
        auto y = r.number(section, layout, name, "PosY");
        std::optional<std::int16_t> w = c.at[layout].width, h = c.at[layout].height;
        if (!positionOnly) {
            w = r.number(section, layout, name, "Width");
            h = r.number(section, layout, name, "Height");
        }
        if (!x || !y || !w || !h)
            return Step::OutOfRange;
        bool visible = visibleValue(r.value(section, layout, name, "Visible"));
        // Zeros are rejected only in the Classic layout; Advanced values of 0 are accepted.
        if (layout == Classic && (*x == 0 || *y == 0 || (!positionOnly && (*w == 0 || *h == 0))))
            return Step::Failed;
        // Classic is stored before Advanced is read, so an out-of-range Advanced number leaves the
        // Classic half already updated.
        c.at[layout] = {*x, *y, *w, *h, visible};
    }
    return Step::Ok;
}

// The Classic picture must exist and the Classic size must be nonzero. The Advanced size is only
// range-checked. No Advanced picture is set.
Step readForm(Reader& r, std::string_view section, std::string_view name, FormData& f)
{
    QString picture = r.picture(section, name);
    auto w = r.number(section, Classic, name, "Width");
    auto h = r.number(section, Classic, name, "Height");
    if (!w || !h)
        return Step::OutOfRange;
    if (!r.pictureExists(picture) || *w == 0 || *h == 0)
        return Step::Failed;
    // Stored before the Advanced size is read, so an Advanced range error still leaves these
    // Classic values in place.
    f.picture[Classic] = picture;
    f.width[Classic] = *w;
    f.height[Classic] = *h;
    auto aw = r.number(section, Advanced, name, "Width");
    auto ah = r.number(section, Advanced, name, "Height");
    if (!aw || !ah)
        return Step::OutOfRange;
    f.width[Advanced] = *aw;
    f.height[Advanced] = *ah;
    return Step::Ok;
}

// Only the Classic picture is read; on failure the record keeps its earlier picture.
Step readPicture(Reader& r, std::string_view section, std::string_view name, PictureData& p)
{
    QString picture = r.picture(section, name);
    if (!r.pictureExists(picture))
        return Step::Failed;
    p.picture[Classic] = picture;
    return Step::Ok;
}

} // namespace

void applyBuiltInLayout(SkinRecords& s)
{
    struct Row {
        // A pointer to member lets one table address each ControlSize record of any SkinRecords.
        ControlSize SkinRecords::*record;
        std::int16_t x, y, width, height;
        bool visible;
    };
    static const Row kRows[] = {
        {&SkinRecords::Icon, 8, 8, 1, 1, false},
        {&SkinRecords::Title, 30, 8, 150, 15, false},
        {&SkinRecords::Close, 402, 6, 11, 11, true},
        {&SkinRecords::Help, 383, 6, 11, 11, true},
        {&SkinRecords::ZoneInfo, 51, 80, 321, 65, true},
        {&SkinRecords::LabelInfo, 32, 24, 257, 17, true},
        {&SkinRecords::List, 46, 38, 328, 144, true},
        {&SkinRecords::BtnFirst, 379, 65, 24, 24, true},
        {&SkinRecords::BtnPrevious, 21, 65, 25, 24, true},
        {&SkinRecords::BtnNext, 22, 118, 24, 24, true},
        {&SkinRecords::BtnLast, 378, 118, 24, 24, true},
        {&SkinRecords::ProgressBar, 33, 290, 352, 10, true},
        {&SkinRecords::ChkMail, 39, 200, 13, 13, true},
        {&SkinRecords::ChkShow, 39, 220, 13, 13, true},
        {&SkinRecords::ChkLink, 39, 239, 13, 13, true},
        {&SkinRecords::OptMail, 61, 200, 250, 17, true},
        {&SkinRecords::OptShow, 61, 219, 137, 15, true},
        {&SkinRecords::OptLink, 61, 238, 300, 15, true},
        {&SkinRecords::LibCompress, 141, 262, 150, 15, true},
        {&SkinRecords::CmbCompress, 38, 257, 100, 21, true},
        {&SkinRecords::LibConvert, 307, 257, 64, 15, true},
        {&SkinRecords::BtnConvert, 286, 252, 106, 26, true},
        {&SkinRecords::AboutIcon, 8, 8, 1, 1, false},
        {&SkinRecords::AboutTitle, 120, 8, 249, 17, true},
        {&SkinRecords::AboutClose, 401, 7, 11, 11, true},
        {&SkinRecords::AboutProductName, 208, 40, 201, 25, true},
        {&SkinRecords::AboutCopyright, 208, 72, 89, 17, true},
        {&SkinRecords::AboutSociety, 208, 88, 193, 17, true},
        {&SkinRecords::AboutPartner, 208, 120, 193, 57, false},
        {&SkinRecords::AboutPartnerLink, 24, 128, 177, 49, true},
    };
    // Only the Classic placement is set. The Advanced values, and the Main, About and Info
    // pictures, keep whatever an earlier skin left.
    for (const Row& r : kRows)
        (s.*r.record).SetDefValues(r.x, r.y, r.width, r.height, r.visible, Classic);
    s.Main.width[Classic] = 421;
    s.Main.height[Classic] = 311;
    s.About.width[Classic] = 421;
    s.About.height[Classic] = 200;
    s.textMode = false;
}

std::optional<std::int16_t> readSkinNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // The sign belongs to the number, so start is taken before it.
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool digits = false;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            digits = true;
        }
    }
    // A text with no digits, such as "", "-" or "abc", reads as 0 rather than failing. A fraction
    // alone counts, so ".5" is a number.
    if (!digits)
        return 0;
    std::size_t end = i;
    // An exponent is taken only when a digit follows it. For "3e+x", end stays after "3" and the
    // value is 3.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            end = j;
        }
    }
    std::string_view number = text.substr(start, end - start);
    // std::from_chars does not accept a leading '+', so it is dropped here.
    if (number.front() == '+')
        number.remove_prefix(1);
    double value = 0;
    auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
    // The exponent's sign tells the two cases apart: "1e-400" reads as 0, while "1e400" gives
    // nullopt. number[e + 1] exists because an exponent is kept only with a digit after it.
    if (parsed.ec == std::errc::result_out_of_range) {
        // A number too small to represent reads as 0; one too large is out of range.
        const std::size_t e = number.find_first_of("eE");
        if (e == std::string_view::npos || number[e + 1] != '-')
            return std::nullopt;
        value = 0;
    } else if (parsed.ec != std::errc()) {
        // Any other parse error reads as 0.
        return 0;
    }
    // For example, 2.5 gives 2, 3.5 gives 4 and -0.5 gives 0.
    const double rounded = std::nearbyint(value); // the default rounding mode: halves to even
    // Checked after rounding, so 32767.4 gives 32767 while 32767.5 rounds to 32768 and is
    // rejected.
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        return std::nullopt;
    return static_cast<std::int16_t>(rounded);
}

SkinParseResult parseSkin(const IniFile& doc, const QString& skinFolder, SkinRecords& s,
    const std::function<bool(const QString&)>& pictureExists)
{
    Reader r(doc, skinFolder, pictureExists);
    // Only the exact value "1" under [FormMain] turns text mode on. It is read before the loop
    // because some items are skipped on it.
    s.textMode = doc.GetVar("TextMode", "FormMain") == "1";

    // A control's placement (or its position only), a window's, or a picture.
    struct Placed {
        ControlSize* record;
        bool positionOnly;
    };
    struct Item {
        const char* section;
        const char* name;
        std::variant<Placed, FormData*, PictureData*> record;
        bool skippedInTextMode;
    };
    // This is the parse order, and the first failing item ends it. The items marked true (Icon,
    // Title, LibCompress and LibConvert) are not read in text mode and keep their earlier values.
    const Item items[] = {
        {"FormMain", "Icon", Placed {&s.Icon, true}, true},
        {"FormMain", "Title", Placed {&s.Title, false}, true},
        {"FormMain", "Main", &s.Main, false},
        {"FormMain", "Close", Placed {&s.Close, false}, false},
        {"FormMain", "Help", Placed {&s.Help, false}, false},
        {"Info", "Info", &s.Info, false},
        {"Info", "ZoneInfo", Placed {&s.ZoneInfo, false}, false},
        {"Info", "LabelInfo", Placed {&s.LabelInfo, false}, false},
        {"Liste", "List", Placed {&s.List, false}, false},
        {"Liste", "BtnFirst", Placed {&s.BtnFirst, false}, false},
        {"Liste", "BtnPrevious", Placed {&s.BtnPrevious, false}, false},
        {"Liste", "BtnNext", Placed {&s.BtnNext, false}, false},
        {"Liste", "BtnLast", Placed {&s.BtnLast, false}, false},
        {"ProgressBar", "ProgressBar", Placed {&s.ProgressBar, false}, false},
        {"Options", "ChkMail", Placed {&s.ChkMail, false}, false},
        {"Options", "ChkShow", Placed {&s.ChkShow, false}, false},
        {"Options", "ChkLink", Placed {&s.ChkLink, false}, false},
        {"Options", "OptMail", Placed {&s.OptMail, false}, false},
        {"Options", "OptShow", Placed {&s.OptShow, false}, false},
        {"Options", "OptLink", Placed {&s.OptLink, false}, false},
        {"Compress", "LibCompress", Placed {&s.LibCompress, false}, true},
        {"Compress", "CmbCompress", Placed {&s.CmbCompress, false}, false},
        {"Convert", "LibConvert", Placed {&s.LibConvert, false}, true},
        {"Convert", "BtnConvert", Placed {&s.BtnConvert, false}, false},
        {"FormAbout", "AboutIcon", Placed {&s.AboutIcon, true}, false},
        {"FormAbout", "AboutTitle", Placed {&s.AboutTitle, false}, false},
        {"FormAbout", "About", &s.About, false},
        {"FormAbout", "AboutClose", Placed {&s.AboutClose, false}, false},
        {"FormAbout", "AboutProductName", Placed {&s.AboutProductName, false}, false},
        {"FormAbout", "AboutCopyright", Placed {&s.AboutCopyright, false}, false},
        {"FormAbout", "AboutSociety", Placed {&s.AboutSociety, false}, false},
        {"FormAbout", "AboutPartner", Placed {&s.AboutPartner, false}, false},
        {"FormAbout", "AboutPartnerLink", Placed {&s.AboutPartnerLink, false}, false},
    };
    for (const Item& item : items) {
        if (item.skippedInTextMode && s.textMode)
            continue;
        // Dispatches on the variant's held type. All three branches return Step, so the lambda has
        // one return type.
        const Step step = std::visit(
            [&](auto record) {
                if constexpr (std::is_same_v<decltype(record), Placed>)
                    return readPlacement(r, item.section, item.name, *record.record, record.positionOnly);
                else if constexpr (std::is_same_v<decltype(record), FormData*>)
                    return readForm(r, item.section, item.name, *record);
                else
                    return readPicture(r, item.section, item.name, *record);
            },
            item.record);
        // The item's name is reported as the record that stopped the parse.
        if (step == Step::Failed)
            return {SkinParse::Invalid, item.name};
        if (step == Step::OutOfRange)
            return {SkinParse::Error, item.name};
    }
    // A default result means Ok with an empty record name.
    return {};
}

QStringList listSkins(const QString& skinsFolder)
{
    QStringList names;
    QDir dir(skinsFolder);
    // An empty name is caught first because QDir treats an empty path as the current directory.
    if (skinsFolder.isEmpty() || !dir.exists())
        return names;
    // AllEntries includes files as well as folders. Hidden names are left out because QDir::Hidden
    // is not in the filter.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (entry != kNoSkin)
            names.push_back(entry);
    return names;
}

} // namespace vh::dropwell
