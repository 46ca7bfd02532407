// Giving the fonts of arbitrary PostScript names of their own: the rewrite must end without a
// crash, a hang or a read outside the input, whatever the font resources look like.
#include "prinzo/pdf_rendering.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)vh::prinzo::withDistinctFontNames(std::string(reinterpret_cast<const char*>(data), size), 1);
    return 0;
}
