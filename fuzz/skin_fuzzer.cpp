// Skin descriptions from arbitrary bytes: reading never crashes, and once a description has been
// saved (the INI form is fixed from then on) it reads the same each time.
#include "frontend/skin.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vh::IniFile doc;
    doc.parse(bytes);
    auto anyPicture = [](const QString&) { return true; };
    vh::dropwell::SkinRecords records;
    (void)vh::dropwell::parseSkin(doc, "/skins/fuzz/", records, anyPicture);

    vh::IniFile saved;
    saved.parse(doc.serialize());
    vh::dropwell::SkinRecords first;
    const auto result = vh::dropwell::parseSkin(saved, "/skins/fuzz/", first, anyPicture);
    vh::IniFile again;
    again.parse(saved.serialize());
    vh::dropwell::SkinRecords second;
    const auto replay = vh::dropwell::parseSkin(again, "/skins/fuzz/", second, anyPicture);
    if (replay.outcome != result.outcome || replay.record != result.record)
        std::abort();
    (void)vh::dropwell::readSkinNumber(bytes.substr(0, 64));
    return 0;
}
