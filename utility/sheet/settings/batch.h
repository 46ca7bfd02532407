// The "Batch" page's work: the queue of Office documents and its file, printing the queue to the
// default printer through the Office applications' automation objects, and the PRINZO buttons
// of Word's toolbar.
#pragma once

#include "platform/automation/automation.h"
#include "utility/shell/shell.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vh::reg {
class RegistryStore;
}

namespace vh::inkrest {

// The queue file: one path per line, each line ended by CR LF. A line end is CR LF, a lone CR or
// a lone LF; the text ends at its first zero byte; a last line without its line end is kept
// only when it is longer than 4 characters.
std::vector<std::string> parseQueueFile(std::string_view bytes);
std::string queueFileText(const std::vector<std::string>& queue);

// The stored queue; empty when the file is missing or unreadable.
std::vector<std::string> LoadQueue(const PageContext& context);
// Replaces the queue file (atomically); nothing is reported.
Outcome SaveQueue(const PageContext& context, const std::vector<std::string>& queue);

// Which application prints a path: by its last three characters, lower-cased ("doc", "xls",
// "ppt"); None for anything else.
enum class OfficeApplication { None, Word, Excel, PowerPoint };
OfficeApplication applicationFor(std::string_view path);

struct BatchEnvironment {
    automation::ObjectFactory& factory;
    // The pause after each document: the Office applications print on their own, and the
    // next document must not overtake the last.
    std::function<void(std::chrono::milliseconds)> pause;
};
inline constexpr std::chrono::milliseconds kBatchPause {5000};

// One document through one application, with the calls by dispatch identifier the application
// answers. An application that cannot be created gives its "Failed to open" message and
// Success (the batch goes on); any other automation error is returned unshown.
Result<void> BatchPrintWord(PageUi& ui, automation::ObjectFactory& factory, const std::string& path);
Result<void> BatchPrintExcel(PageUi& ui, automation::ObjectFactory& factory, const std::string& path);
Result<void> BatchPrintPowerPoint(PageUi& ui, automation::ObjectFactory& factory, const std::string& path);

// Button "Batch print to default printer": removes the old job file, switches "Autolaunch" off
// when a spreadsheet is queued, prints each document with a pause after it, then says so. An
// automation error stops the batch with the application's description and no final message.
Outcome BatchPrint(
    const PageContext& context, const BatchEnvironment& environment, const std::vector<std::string>& queue);

// Copies `source` to `destination` (creating the destination's own folder, one level) through
// a temporary file, so an existing destination is replaced whole or not at all.
Result<void> CopyWholeFile(const std::string& source, const std::string& destination);

// The Office folder from HKEY_LOCAL_MACHINE "Software\Microsoft\Office\10.0\Common\InstallRoot"
// "Path", else the 9.0 key; read only. The error's description is the message to show.
Result<std::string> officeFolder(reg::RegistryStore& store);

// Check box "Add PRINZO buttons to Microsoft Word Toolbar": stores "Use Word Buttons" and copies
// the template and its two pictures into Word's start-up folder, or removes the template.
// `serviceFolder`, when not empty, is the office service's own folder (ending in "/"): while no
// key names a folder yet, the toolbar files go to its "startup/", which the service names in
// the key the first time it runs. The keys stay unwritten either way.
Outcome SetWordButtons(
    const PageContext& context, reg::RegistryStore& store, bool on, const std::string& serviceFolder = {});

} // namespace vh::inkrest
