// Language packs from arbitrary bytes: reading never crashes, and an accepted pack sets every
// text that must be set.
#include "frontend/language.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vh::dropwell;
    LanguageTexts texts;
    if (parsePack(std::string_view(reinterpret_cast<const char*>(data), size), texts)) {
        if (texts[Text::TextBtnConvert].isEmpty() || texts[Text::InfoFilesAlreadyConverted].isEmpty()
            || texts[Text::DialogAllExtension].isEmpty())
            std::abort();
    }
    return 0;
}
