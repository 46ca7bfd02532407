// The stages of a batch. Each document goes through NextDocument, Print and Report, with a wait
// before printing while the printer still has an earlier job, a wait while its driver prints
// (the PDF wait inside it), and the pause after it. A stage either leads straight to the next
// one or waits: for a tick of the batch clock (PrinterBusy, Pause) or for the driver's answer
// (Printing). Cancel and HaltOnError lead to Finish, which ends every batch that began.
#pragma once

#include "platform/core/files.h"
#include "server/converter/batch_clock.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vh::ferrox {

enum class BatchStage {
    Idle, // no batch runs
    NextDocument, // the next document is named and begun, or Finish when none is left
    PrinterBusy, // waits: a job for an earlier document is still in the printer
    Print, // the document's settings, then its driver
    Printing, // waits: the driver prints and waits for the PDF
    Report, // the PDF is checked; progress and the completion events
    Pause, // waits: the pause after a document
    Finish, // Office quits, options and printer settings go back; BatchTerminated follows
};

const char* stageName(BatchStage stage);

struct FileToConvert {
    std::string Source;
    std::string Destination; // "" until the batch derives it from Source
};

// What one batch carries from stage to stage.
struct BatchRun {
    // The queue and the kind of batch as they were when it began: later changes by the client
    // (a new ConvertFile while this batch waits) are for the next batch.
    std::vector<FileToConvert> items;
    std::uint64_t queueGeneration = 0;
    bool combined = false;
    bool backupTaken = false; // the printer's settings were saved and go back at the end
    bool documentsRun = false; // the checks passed and documents were printed

    std::size_t begun = 0; // documents begun; the current one is items[begun - 1]
    // The destination of the document that started the current merged PDF (combined batches).
    std::string mergeDestination;
    std::string eventDestination; // the destination the current document's events name
    FileStamp before; // the current document's PDF before it printed
    bool printed = false; // its driver succeeded
    // The wait for an earlier job: the printer's spool folder, and when the wait gives up.
    std::string spool;
    BatchClock::TimePoint giveUpAt {};
};

} // namespace vh::ferrox
