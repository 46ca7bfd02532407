// The skin engine's data: the placement records of both windows, the built-in layout, and the
// reader of a skin's description file "Info.ssk". No widgets here: the windows apply the records.
#pragma once

#include "common/inifile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vh::dropwell {

enum Layout { Classic = 0, Advanced = 1 };

struct Placement {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    bool visible = false;
};

// Where one control sits in each layout.
struct ControlSize {
    Placement at[2];
    void SetDefValues(
        std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height, bool visible, Layout layout)
    {
        at[layout] = {x, y, width, height, visible};
    }
};

// A window: its picture and size per layout.
struct FormData {
    QString picture[2]; // absolute paths; "" for none
    std::int16_t width[2] = {0, 0};
    std::int16_t height[2] = {0, 0};
};

// A picture shown by a control.
struct PictureData {
    QString picture[2];
};

// Every placeable item of both windows. Records are reused from one load to the next: what a
// skin does not set keeps its earlier content.
struct SkinRecords {
    FormData Main;
    ControlSize Icon, Title, Close, Help;
    PictureData Info;
    ControlSize ZoneInfo, LabelInfo, List, BtnFirst, BtnPrevious, BtnNext, BtnLast, ProgressBar;
    ControlSize ChkMail, ChkShow, ChkLink, OptMail, OptShow, OptLink;
    ControlSize LibCompress, CmbCompress, LibConvert, BtnConvert;
    ControlSize AboutIcon, AboutTitle;
    FormData About;
    ControlSize AboutClose, AboutProductName, AboutCopyright, AboutSociety, AboutPartner, AboutPartnerLink;
    bool textMode = false;
};

// The skin name that stands for the built-in layout; never offered as a skin.
inline constexpr const char* kNoSkin = "None";
// The skin used when the chosen one cannot be read.
inline constexpr const char* kDefaultSkin = "Corvale";

// Sets the Classic values of every record to the built-in layout and turns text mode off; the
// Advanced values stay as they are.
void applyBuiltInLayout(SkinRecords& records);

// A number of a description file: leading blanks skipped, then the longest decimal number
// (sign, digits, fraction, exponent) and nothing after it; no number reads as 0. Rounded to the
// nearest integer, halves to the even neighbour. nullopt when it lies outside -32768..32767.
std::optional<std::int16_t> readSkinNumber(std::string_view text);

enum class SkinParse {
    Ok,
    Invalid, // a record failed its test: the skin is damaged
    Error, // something else went wrong (a number out of range)
};

struct SkinParseResult {
    SkinParse outcome = SkinParse::Ok;
    std::string record; // the record that stopped the parse
};

// Reads a description file into `records`, record by record in the engine's order, stopping at the
// first that fails (records read before it keep their new values). Picture names are absolute or
// relative to `skinFolder`; `pictureExists` decides whether one is there (a file test by default).
SkinParseResult parseSkin(const IniFile& doc, const QString& skinFolder, SkinRecords& records,
    const std::function<bool(const QString&)>& pictureExists = {});

// The installed skins: every entry of `skinsFolder` but "None" and hidden names, sorted by name.
// Empty when the folder does not exist.
QStringList listSkins(const QString& skinsFolder);

} // namespace vh::dropwell
