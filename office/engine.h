// One headless office engine: a LibreOffice process with a profile folder of its own (made in
// the temporary folder; the process keeps its temporary files there too), driven through a UNO
// bridge. The engine is the only place that knows UNO; everything above it works
// with document numbers and plain values.
//
// Threading: one thread at a time calls an engine's operations (the service gives each engine a
// worker thread); kill() and pid() may be called from any thread. When the LibreOffice process
// dies or is killed, every operation fails with ServerGone (0x800706BE).
#pragma once

#include "platform/automation/automation.h"
#include "platform/core/launcher.h"
#include "platform/core/result.h"

#include <atomic>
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

class Engine {
public:
    // Starts LibreOffice through `launcher` (Launcher::keep) and connects to it. Fails with
    // CantCreateObject (429) when the program is missing, exits, or does not accept a connection
    // within the time-out.
    static Result<std::unique_ptr<Engine>> start(
        const EngineOptions& options, Launcher& launcher = systemLauncher());
    ~Engine(); // ends the process and removes the profile folder

    // Opens hidden and read-only. Fails with FileNotFound (5174) for a missing file and with
    // DocumentUnusable (4605) for one that does not load (corrupt, password-protected) or that
    // is not of `kind`.
    Result<DocumentId> open(const std::string& path, DocumentKind kind);
    Result<void> close(DocumentId document);

    Result<long> sheetCount(DocumentId document);
    Result<std::string> sheetName(DocumentId document, long sheet); // sheets are 0-based
    Result<UsedArea> usedArea(DocumentId document, long sheet);
    // The cell's value: Empty, a number (Double) or text.
    Result<automation::Variant> cell(DocumentId document, long sheet, long column, long row);
    Result<long> chartCount(DocumentId document, long sheet);

    // Renders the document, or with `sheet` that one sheet alone, to a PDF file.
    Result<void> exportPdf(DocumentId document, const std::string& pdfPath, std::optional<long> sheet = {});

    // When the operation now running began (the outermost one, for operations made of others);
    // nullopt between operations. Any thread may ask: a watchdog measures the engine's own time
    // with it, not the time its caller spends before or between operations.
    std::optional<std::chrono::steady_clock::time_point> busySince() const;

    // False once the process has ended (killed from outside, crashed) or a call found the
    // connection gone.
    bool alive() const;
    pid_t pid() const;
    // Ends the process at once (a hung call then fails with ServerGone).
    void kill();

    struct Uno; // the UNO side (office/engine_uno.h)
    Uno& uno() { return *m_uno; }

private:
    Engine() = default;
    // FileNotFound for a path that names no regular file, DocumentUnusable for one not readable.
    Result<void> checkReadable(const std::string& path) const;
    // One sheet of a workbook, from a copy opened for it.
    Result<void> exportSheetAlone(DocumentId workbook, const std::string& pdfPath, long sheet);
    // Runs one operation on a live engine: a dead bridge or process becomes ServerGone, any
    // other UNO exception the error that `failure` makes of its message (engine.cpp).
    template<class Operation, class Failure> auto guarded(Operation&& operation, Failure&& failure);
    std::unique_ptr<Uno> m_uno;
    std::unique_ptr<KeptChild> m_child; // set once start() returns it
    std::atomic<bool> m_killed {false};
    std::string m_profile;
    int m_profileHold = -1; // held while this engine lives, so that no other service sweeps it
    std::vector<std::string> m_pipeFiles; // removed once the process has ended
    std::atomic<bool> m_dead {false};
    int m_depth = 0; // operations running, nested ones included (the operations' thread only)
    std::atomic<std::chrono::steady_clock::rep> m_busySince {0}; // 0: none running
};

// Ends every engine process still running in this process (at exit or on a terminating signal).
// Safe in a signal handler.
void killAllEngines();

} // namespace vh::office
