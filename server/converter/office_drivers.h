// The Office drivers: print one Word, Excel or PowerPoint document on the PRINZO printer by
// late-bound automation, wait for the printer's completion flag, and turn the automation errors
// met on the way into the converter's error model.
//
// A driver asks its print session for what it needs of the converter (texts, display mode, the
// printer's settings, errors, the completion flags) and waits for the printer's report through
// it: the steps after the wait run when the session calls back, from the event loop.
//
// Each driver runs its automation steps with errors deferred: a failing step becomes the pending
// error (a later failure replaces it) and the driver carries on, so that the document is still
// closed and the printer switched back; the pending error is examined only where the driver
// decides (before waiting, and in the final dispatch).
//
// An application object whose engine has died answers every call with ServerGone (0x800706BE).
// Such an object is never used again: the document during which it died keeps its error and the
// object is released, and an object kept from an earlier document that answers its first call
// that way is replaced by a fresh one before the document starts.
#pragma once

#include "platform/automation/automation.h"
#include "server/converter/document_printer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vh::ferrox {

class PrintSession;

// What the emptiness test found out about a workbook.
struct WorkbookScan {
    bool opened = false; // the workbook could be opened
    std::optional<Error> engineGone; // the application died during the test
    std::vector<bool> sheetIsEmpty; // one entry per sheet, in order
    // Empty means: opened, and no sheet holds anything printable. A workbook that cannot be
    // opened is not empty: printing it reports the real error.
    bool empty() const;
};

// True when the sheet holds nothing printable: its used range is one blank cell and it has no
// chart objects. A failure while reading any of these makes the sheet count as not empty.
bool IsSheetEmpty(const automation::ObjectPtr& sheet);

class OfficeDrivers : public DocumentPrinter {
public:
    OfficeDrivers(PrintSession& session, automation::ObjectFactory& factory);
    ~OfficeDrivers() override;

    void PrintWithWord(const std::string& source, Done done) override;
    void PrintWithExcel(const std::string& source, Done done) override;
    void PrintWithPowerpoint(const std::string& source, Done done) override;
    void QuitApplications() override;
    void PrepareDocument(const std::string& source) override;

    // Opens the workbook in `application` (creating the application when it is missing) and
    // tests every sheet; closes the workbook again.
    WorkbookScan IsWorkbookEmpty(const std::string& source, automation::ObjectPtr& application);

private:
    // The deferred-error state of one driver run.
    struct Pending {
        std::optional<Error> error;
        std::optional<Error> engineGone; // the first step that answered ServerGone
        template<class T> T take(Result<T> result, T fallback = T())
        {
            if (result.ok())
                return std::move(result).value();
            note(result.error());
            return fallback;
        }
        void take(Result<void> result)
        {
            if (!result.ok())
                note(result.error());
        }
        void note(const Error& e);
        // The error a document fails with is its cause, not the last step that failed after
        // it: a failed opening, else the engine's death (the steps after either fail with
        // errors of their own, "object not set" among them).
        void blameFirstCause(const std::optional<Error>& openError);
    };

    // One document's run through a driver, kept across the printer's wait.
    struct WordRun;
    struct ExcelRun;
    struct PowerpointRun;
    void finishWordRun(const std::shared_ptr<WordRun>& run);
    // Prints the sheets from the next one on; the workbook is finished after the last sheet, or
    // when a sheet fails.
    void printSheets(const std::shared_ptr<ExcelRun>& run);
    void sheetPrinted(const std::shared_ptr<ExcelRun>& run, bool reported);
    void finishExcelRun(const std::shared_ptr<ExcelRun>& run);
    void finishPowerpointRun(const std::shared_ptr<PowerpointRun>& run);

    automation::ObjectPtr create(const char* progId, Pending& pending);
    // Releases an application kept from an earlier document when its engine has died since
    // (it answers a read of Visible with ServerGone), so that the driver creates a fresh one.
    static void releaseIfGone(automation::ObjectPtr& application);
    // Word's and the others' final dispatch: records the pending error when the display mode
    // asks for it and returns false for any pending error.
    bool finishWord(const Pending& pending, const std::string& source);
    bool finishOther(const Pending& pending, const std::string& source);
    std::string errorNumberText(const Error& error) const;

    PrintSession& m_session;
    automation::ObjectFactory& m_factory;
    automation::ObjectPtr m_word;
    automation::ObjectPtr m_excel;
    automation::ObjectPtr m_powerpoint;
};

// The printer every driver switches the application to.
inline constexpr const char* kPrinterDevice = "PRINZO";

} // namespace vh::ferrox
