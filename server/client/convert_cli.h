// ferrox-convert: converts documents to PDF through the Ferrox server, for scripts and
// terminals. The work is here; the program's main only wires it to the process.
#pragma once

#include "platform/core/result.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace vh::ferrox {

class FerroxClient;

struct ConvertRequest {
    std::vector<std::string> files {}; // absolute paths
    bool merge = false; // one PDF for all files
    std::string mergeOutput {}; // with merge: the PDF's path ("" derives it)
    std::optional<std::int16_t> quality {}; // 1 default, 2 screen, 3 printer, 4 prepress
    std::string language {}; // message language ("" keeps English)
    bool haltOnError = false;
    bool show = false; // open each PDF when made
    bool mail = false; // attach each PDF to a new e-mail
};

inline constexpr const char* kConvertUsage
    = "usage: ferrox-convert [--merge [OUT.pdf]] [--quality default|screen|printer|prepress]\n"
      "                      [--language NAME] [--halt-on-error] [--show] [--mail] FILE...\n";

// Reads the command line (without the program name). Relative paths become absolute against
// `workingDirectory`, because the server runs elsewhere. Fails with a message for bad usage.
Result<ConvertRequest> parseConvertArguments(
    const std::vector<std::string>& arguments, const std::string& workingDirectory);

enum class Progress {
    None, // nothing but the lines below
    Terminal, // a status line on `err` ("[2/5] report.doc"), redrawn in place and cleared at the end
};

// Asks the server whether each document is one it converts (IsValidFile) and reports each one it
// skips; queues the others, starts the batch and follows its events until it ends. Writes one
// line per document: "SRC -> PDF" on `out` when it converted, "ferrox-convert: SRC: why" on `err`
// when it failed or was skipped. Paths are written byte for byte as given. Returns the exit
// status: 0 when every document became a PDF, 1 when one failed or was skipped or the batch
// reported an error, 3 when the server went away.
int runConvert(const ConvertRequest& request, FerroxClient& client, std::ostream& out, std::ostream& err,
    Progress progress = Progress::None);

// Keeps the bus library's notes about the owners of names it follows ("QDBusConnection: name
// ... had owner '' but we thought it was ...") from the user: they tell of a server that came
// and went, which ferrox-convert reports in its own words. Every other message goes where it
// went before.
void installQuietBusMessages();

} // namespace vh::ferrox
