// Registry value handling from arbitrary bytes: names, paths, types and data written through the
// accessor and read back; text written as a string reads back unchanged unless it expands.
#include "common/registry.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte chooses the value type, and at least one byte is left for path, name and
    // value.
    if (size < 2)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // The rest is cut at up to two 0x01 bytes: "a\x01b\x01c" gives path "a", name "b", value "c";
    // with one cut the value is empty, with none the name is empty as well.
    size_t cut1 = bytes.find('\x01'), cut2 = cut1 == std::string::npos ? cut1 : bytes.find('\x01', cut1 + 1);
    std::string path = bytes.substr(0, cut1);
    std::string name = cut1 == std::string::npos ? "" : bytes.substr(cut1 + 1, cut2 - cut1 - 1);
    std::string value = cut2 == std::string::npos ? "" : bytes.substr(cut2 + 1);

    // Static, so one store persists across inputs and keeps what earlier runs wrote.
    static auto store = vh::reg::makeMemoryStore();
    vh::cRegistry acc(*store);
    acc.SectionKey = path;
    acc.ValueKey = name;
    acc.valueType = data[0] % 9;
    auto written = acc.setValue(vh::RegVariant(value));
    auto read = acc.value();
    // Only type 1 without a '%' must come back unchanged.
    if (written && acc.valueType == 1 && value.find('%') == std::string::npos) {
        if (!read || vh::variantToText(*read) != value)
            std::abort();
    }
    vh::Registry facade(*store);
    facade.SetKey(vh::HKEY_CURRENT_USER, path, vh::reg::REG_SZ, name, value);
    (void)facade.GetKey(vh::HKEY_CURRENT_USER, path, vh::reg::REG_SZ, name);
    (void)facade.Exist(vh::HKEY_CURRENT_USER, path, vh::reg::REG_SZ, name);
    facade.RemoveKey(vh::HKEY_CURRENT_USER, path, vh::reg::REG_SZ, name);
    // An empty name is removed as well.
    facade.RemoveKey(vh::HKEY_CURRENT_USER, path, vh::reg::REG_SZ, "");
    return 0;
}
