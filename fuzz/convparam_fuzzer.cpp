// Conversion-parameter strings from arbitrary bytes: never crashes, composing is stable after
// one parse (no word is lost or split on the second pass), and the quality can be set and read.
#include "server/rules/printer_settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {
size_t qualityCount(const vh::ferrox::ConvParam& p)
{
    size_t n = 0;
    for (const auto& param : p.params())
        n += param.kind == vh::ferrox::Param::Kind::Parameter && param.Name == "dPDFSETTINGS";
    return n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vh::ferrox::ConvParam first;
    first.SetDatas(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string composed = first.Datas();

    vh::ferrox::ConvParam second;
    second.SetDatas(composed);
    if (second.Datas() != composed || second.params().size() != first.params().size())
        std::abort();

    // Setting the quality changes or adds one parameter; clearing it removes that one only.
    const size_t before = qualityCount(second);
    second.SetQuality("/prepress");
    const size_t withQuality = before == 0 ? 1 : before;
    if (second.Quality() != "/prepress" || qualityCount(second) != withQuality)
        std::abort();
    second.SetQuality("");
    if (qualityCount(second) != withQuality - 1)
        std::abort();
    return 0;
}
