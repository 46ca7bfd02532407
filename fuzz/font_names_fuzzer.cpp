// Giving the fonts of arbitrary PostScript, and the subset fonts of an arbitrary PDF, names of their
// own: each rewrite must end without a crash, a hang or a read outside the input, whatever the
// font resources look like, and the PDF's must keep its length.
#include "prinzo/pdf_rendering.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    (void)vh::prinzo::withDistinctFontNames(input, 1);
    if (vh::prinzo::withDistinctSubsetTags(input, 1).size() != size)
        std::abort();
    return 0;
}
