/*
 * Writes each converter message box as one line to standard error.
 */
#include "server/converter/message_seam.h"

#include <cstdio>

namespace vh::ferrox {

void LogMessageSeam::show(const MessageBoxRequest& box)
{
    std::fprintf(stderr, "ferrox: %s: %s\n", box.caption.c_str(), box.text.c_str());
}

} // namespace vh::ferrox
