// The Word, Excel and PowerPoint object models on an office engine: application objects with
// their collections, documents, workbooks, sheets, ranges and presentations, answering by member
// name and by the dispatch identifiers of the batch printer. Printing renders to PDF (or takes the
// one made ahead for the document, office/prepared_prints.h) and submits that to the printer
// layer, titled with the file name.
//
// Threading: every object of one engine is called (and destroyed) on that engine's thread.
#pragma once

#include "office/engine.h"
#include "office/prepared_prints.h"
#include "platform/automation/automation.h"
#include "platform/printer/printer_layer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vh::office {

enum class ApplicationKind { Word, Excel, PowerPoint };

// "Word.Application", "Excel.Application", "Powerpoint.Application", without regard to case.
std::optional<ApplicationKind> applicationFromProgId(const std::string& progId);
DocumentKind documentKindOf(ApplicationKind application);

// What the objects of one client share: the engine (which may die under them, then every call
// answers ServerGone), the printers, and a folder for print files.
struct EngineContext {
    std::shared_ptr<Engine> engine;
    printer::PrinterLayer* printers = nullptr;
    std::string scratchFolder;
    std::vector<std::function<void()>> disposers; // one per application object made
    int openDocuments = 0; // of every application on this engine
    // Called before a document opens while no other is open; may put a fresh engine in place of
    // one that has grown (set by the service, which owns the engine). Null: the engine stays.
    std::function<Result<void>()> renewEngine;
    // Print files made ahead for the client, and how long a print waits for one in work.
    std::shared_ptr<PreparedPrints> prepared;
    std::chrono::milliseconds preparedWait {0};
};

automation::ObjectPtr makeApplication(ApplicationKind kind, std::shared_ptr<EngineContext> context);
// Closes every document of the context's applications and breaks the references between the
// objects, so that they go when their last handle does (a client released all or went away).
void disposeModels(EngineContext& context);

// Renders `document` (or one 0-based sheet) and hands it to `printerName` ("" = the default
// printer) as a job with the given title.
Result<void> printDocument(EngineContext& context, DocumentId document, std::optional<long> sheet,
    const std::string& printerName, const std::string& title);
// Hands the rendered `pdf` to the printer and removes it.
Result<void> submitPrint(
    EngineContext& context, const std::string& pdf, const std::string& printerName, const std::string& title);

} // namespace vh::office
