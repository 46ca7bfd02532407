// office-print: documents printed in order through the Office automation objects, each by the
// application its extension belongs to, on a chosen or the default printer.
#pragma once

#include "platform/automation/automation.h"

#include <ostream>
#include <string>
#include <vector>

namespace vh::office {

struct PrintRequest {
    std::string printer {}; // "" = each application's active (the default) printer
    std::vector<std::string> files {};
    bool help = false; // "--help" or "-h": only the help text is wanted
};

// The help text --help prints.
extern const char* const kOfficePrintHelp;

// Prints every file and reports each failure on `errors` as
// "office-print: <file>: error <number>: <description>". Returns the number of failures.
int printFiles(automation::ObjectFactory& factory, const PrintRequest& request, std::ostream& errors);

// Parses "[-P PRINTER] FILE..." or "--help". Fails with a usage text.
Result<PrintRequest> parsePrintArguments(const std::vector<std::string>& arguments);

} // namespace vh::office
