// Looking into arbitrary bytes as a PDF: both looks must end without a crash, a hang or a read
// outside the input, whatever the objects, streams and text maps claim.
#include "prinzo/pdf_scan.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)vh::prinzo::mayMapGlyphsToSeveralCharacters(input);
    (void)vh::prinzo::mayUseTransparency(input);
    return 0;
}
