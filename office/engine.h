// One headless office engine: a LibreOffice process with a profile folder of its own (made in
// the temporary folder; the process keeps its temporary files there too), driven through a UNO
// bridge. The engine is the only place that knows UNO; everything above it works
// with document numbers and plain values.
//
// Threading: one thread at a time calls an engine's operations (the service gives each engine a
// worker thread); kill(), pid(), alive(), busySince() and residentMb() may be called from any
// thread. When the LibreOffice process
// dies or is killed, every operation fails with ServerGone (0x800706BE).
#pragma once

#include "platform/automation/automation.h"
#include "platform/core/launcher.h"
#include "platform/core/result.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vh::office {

enum class DocumentKind { Text, Spreadsheet, Presentation };

struct EngineOptions {
    std::string program; // soffice.bin or a stand-in; "" = the installed one
    std::chrono::milliseconds startTimeout {60000};
};

// A sheet's used area, 0-based and inclusive, as the used-area cursor reports it.
struct UsedArea {
    long firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
    long cellCount() const { return (lastColumn - firstColumn + 1) * (lastRow - firstRow + 1); }
};

using DocumentId = int;

// An office engine as the service and the object models use it. The LibreOffice engine (start(),
// office/engine_uno.h) is the one the product runs; a scripted twin stands in for it in the tests
// of the engine pool (office/testing/fake_engine.h).
class Engine {
public:
    // Starts LibreOffice through `launcher` (Launcher::keep) and connects to it. Fails with
    // CantCreateObject (429) when the program is missing, exits, or does not accept a connection
    // within the time-out.
    static Result<std::unique_ptr<Engine>> start(
        const EngineOptions& options, Launcher& launcher = systemLauncher());
    virtual ~Engine() = default; // ends the process and removes what it kept on disk

    // Opens hidden and read-only. Fails with FileNotFound (5174) for a missing file and with
    // DocumentUnusable (4605) for one that does not load (corrupt, password-protected) or that
    // is not of `kind`.
    virtual Result<DocumentId> open(const std::string& path, DocumentKind kind) = 0;
    virtual Result<void> close(DocumentId document) = 0;

    virtual Result<long> sheetCount(DocumentId document) = 0;
    virtual Result<std::string> sheetName(DocumentId document, long sheet) = 0; // sheets are 0-based
    virtual Result<UsedArea> usedArea(DocumentId document, long sheet) = 0;
    // The cell's value: Empty, a number (Double) or text.
    virtual Result<automation::Variant> cell(DocumentId document, long sheet, long column, long row) = 0;
    virtual Result<long> chartCount(DocumentId document, long sheet) = 0;

    // Renders the document, or with `sheet` that one sheet alone, to a PDF file.
    virtual Result<void> exportPdf(
        DocumentId document, const std::string& pdfPath, std::optional<long> sheet = {})
        = 0;

    // When the operation now running began (the outermost one, for operations made of others);
    // nullopt between operations. Any thread may ask: a watchdog measures the engine's own time
    // with it, not the time its caller spends before or between operations.
    virtual std::optional<std::chrono::steady_clock::time_point> busySince() const = 0;

    // False once the process has ended (killed from outside, crashed) or a call found the
    // connection gone.
    virtual bool alive() const = 0;
    virtual pid_t pid() const = 0;
    // The process's resident size in MiB; 0 when it cannot be read. Any thread may ask.
    virtual long residentMb() const = 0;
    // Ends the process at once (a hung call then fails with ServerGone).
    virtual void kill() = 0;

protected:
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

// Ends every engine process still running in this process (at exit or on a terminating signal).
// Safe in a signal handler.
void killAllEngines();

} // namespace vh::office
