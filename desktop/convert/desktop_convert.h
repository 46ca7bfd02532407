// ferrox-desktop's work: documents chosen in a file manager become PDFs through Ferrox, with no
// window; progress and the end are told through desktop notifications (and lines on stderr), and
// the final notification offers to open the PDF or its folder.
#pragma once

#include "platform/core/result.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vh {
class Launcher;
}

namespace vh::ferrox {
class FerroxClient;
}

namespace vh::desktop {

class DesktopNotifier;

inline constexpr const char* kDesktopConvertUsage
    = "usage: ferrox-desktop [--merge] [--] FILE...\n"
      "  one PDF for each document, or with --merge one PDF for all\n";

struct DesktopRequest {
    std::vector<std::string> files {}; // absolute paths, bytes as given
    bool merge = false;
};

// Reads the command line (without the program name): "--merge", "--", and documents. Relative
// paths are taken against `workingDirectory` (file-manager scripts run in the folder shown).
Result<DesktopRequest> parseDesktopArguments(
    const std::vector<std::string>& arguments, const std::string& workingDirectory);

enum class Language { English, German, French };

// The user's language from a locale name ("de_DE.UTF-8", "fr", "C"): German and French by their
// codes, English otherwise.
Language languageOfLocale(std::string_view locale);
// The language of this process: the first of LC_ALL, LC_MESSAGES and LANG that is set.
Language languageOfEnvironment();
// The name Ferrox takes for its own messages in that language.
const char* ferroxLanguageName(Language language);

struct DesktopOptions {
    Language language = Language::English;
    // How long the final notification's buttons are answered; the program ends then, or when the
    // notification is closed or a button chosen.
    std::chrono::milliseconds answerWait = std::chrono::minutes(10);
};

using ClientFactory = std::function<Result<std::unique_ptr<ferrox::FerroxClient>>()>;

// Converts the request's documents and tells the user. Documents Ferrox does not take are
// reported and left out. Exit status: 0 when every document became a PDF, 1 when one did not,
// 3 when the server could not be reached or went away. Notifications that cannot be shown (no
// notification server) change nothing but what the user sees.
int runDesktopConvert(const DesktopRequest& request, const ClientFactory& makeClient,
    DesktopNotifier& notifier, Launcher& launcher, std::ostream& err, const DesktopOptions& options = {});

// A file URL for a local path, each byte outside the unreserved set percent-encoded, so that a
// name that is not UTF-8 survives.
std::string fileUrl(std::string_view path);

} // namespace vh::desktop
