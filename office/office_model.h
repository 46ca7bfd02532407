// The Word, Excel and PowerPoint object models on an office engine: application objects with
// their collections, documents, workbooks, sheets, ranges and presentations, answering by member
// name and by the dispatch identifiers of the batch printer. Printing renders to PDF and submits
// that to the printer layer, titled with the file name; the printer's side makes the PostScript.
//
// Threading: every object of one engine is called (and destroyed) on that engine's thread.
#pragma once

#include "office/engine.h"
#include "platform/automation/automation.h"
#include "platform/printer/printer_layer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vh::office {

enum class ApplicationKind { Word, Excel, PowerPoint };

// "Word.Application", "Excel.Application", "Powerpoint.Application", without regard to case.
std::optional<ApplicationKind> applicationFromProgId(const std::string& progId);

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
};

automation::ObjectPtr makeApplication(ApplicationKind kind, std::shared_ptr<EngineContext> context);
// Closes every document of the context's applications and breaks the references between the
// objects, so that they go when their last handle does (a client released all or went away).
void disposeModels(EngineContext& context);

// Renders `document` (or one 0-based sheet) and hands it to `printerName` ("" = the default
// printer) as a PostScript job with the given title.
Result<void> printDocument(EngineContext& context, DocumentId document, std::optional<long> sheet,
    const std::string& printerName, const std::string& title);

} // namespace vh::office
