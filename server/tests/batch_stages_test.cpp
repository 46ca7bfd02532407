// The batch's stages and waits on a hand-wound clock, with the scripted printer in place of
// Office and PRINZO: no time passes, so every rule here is checked in milliseconds.
#include "server/tests/ferrox_test_support.h"

#include "platform/printer/printer_layer.h"
#include "platform/printer/spool_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

namespace vh::ferrox {
// Failures name the stage.
void PrintTo(BatchStage stage, std::ostream* out)
{
    *out << stageName(stage);
}
} // namespace vh::ferrox

using namespace vh::ferrox;
using namespace vh::ferrox::test;
using namespace std::chrono_literals;
using Err = PrinzoConverterError;
using Stage = BatchStage;

namespace {

// A converter whose batch runs on `clock`.
struct ClockedConverter {
    explicit ClockedConverter(Installation& inst, std::chrono::milliseconds pause = 1000ms)
        : t(inst, pause)
    {
        t.services.clock = &clock;
        t.services.endConvertPoll = 40ms;
        t.services.endConvertTimeout = 5000ms;
        remake();
    }
    // Makes the converter again with the services as they are now.
    void remake()
    {
        t.converter = std::make_unique<cPrinzoConverter>(t.services);
        t.printer.converter = t.converter.get();
        log = std::make_unique<EventLog>(*t.converter);
    }
    cPrinzoConverter& c() { return *t.converter; }
    Stage stage() const { return t.converter->stage(); }

    ManualClock clock;
    ConverterUnderTest t;
    std::unique_ptr<EventLog> log;
};

std::vector<std::string> strings(std::initializer_list<std::string> list)
{
    return list;
}

} // namespace

// Every wait is a stage the batch leaves only on its tick or its driver's answer; between
// them the converter is free for client calls, and the events come in their order.
TEST(BatchStages, EachWaitIsAStageAndTheEventsKeepTheirOrder)
{
    Installation inst;
    ClockedConverter b(inst);
    const std::string a = inst.document("a.doc"), x = inst.document("x.doc");
    const std::string aPdf = inst.folder() + "a.pdf", xPdf = inst.folder() + "x.pdf";
    b.t.printer.behaviour[x] = {.answersLater = true};
    b.c().AddListOfFile({a, x});

    b.c().Start();
    EXPECT_TRUE(b.c().running());
    EXPECT_EQ(b.stage(), Stage::Pause) << "the first document printed within the call, then it pauses";
    EXPECT_EQ(b.log->events,
        strings({"BatchStarted", "Begin " + a + " " + aPdf, "Progress 50", "End " + a + " " + aPdf + " 1",
            "Converted " + a + " " + aPdf}));
    EXPECT_EQ(inst.appData("Lock"), "TRUE");

    b.clock.advance(999ms);
    EXPECT_EQ(b.stage(), Stage::Pause);
    b.clock.advance(1ms);
    EXPECT_EQ(b.stage(), Stage::Printing) << "the driver has not answered";
    EXPECT_EQ(b.log->events.back(), "Begin " + x + " " + xPdf);
    b.clock.advance(60s);
    EXPECT_EQ(b.stage(), Stage::Printing) << "the batch has no time-out of its own for a driver";

    ASSERT_TRUE(b.t.printer.answer());
    EXPECT_EQ(b.stage(), Stage::Pause) << "the last document is followed by its pause too";
    b.clock.advance(1000ms);
    EXPECT_EQ(b.stage(), Stage::Idle);
    EXPECT_FALSE(b.c().running());
    EXPECT_EQ(std::vector<std::string>(b.log->events.begin() + 5, b.log->events.end()),
        strings({"Begin " + x + " " + xPdf, "Progress 100", "End " + x + " " + xPdf + " 1",
            "Converted " + x + " " + xPdf, "BatchTerminated"}));
    EXPECT_EQ(inst.appData("Lock"), "FALSE");
    EXPECT_EQ(readText(inst.iniPath()), kPrinterIni);
    EXPECT_EQ(b.t.printer.quits, 1);
    EXPECT_FALSE(b.clock.booked());
    EXPECT_FALSE(inst.scheduler.busy());
}

// Where a Cancel or a failure with HaltOnError leaves the batch: after the document's events,
// with Office quit and the printer's settings back.
TEST(BatchStages, CancelAndHaltStopTheBatchAtTheirStage)
{
    struct Case {
        const char* name;
        bool cancelWhilePrinting, cancelInPause, fails, halt;
        std::size_t jobs;
        const char* lastDocumentEvent;
    };
    const Case cases[] = {
        {"cancel while the driver prints", true, false, false, false, 1, "Converted"},
        {"cancel in the pause", false, true, false, false, 1, "Converted"},
        {"failure, HaltOnError", false, false, true, true, 1, "End"},
        {"failure, no HaltOnError", false, false, true, false, 2, "Converted"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Installation inst;
        ClockedConverter b(inst);
        const std::string a = inst.document("a.doc"), x = inst.document("x.doc");
        b.t.printer.behaviour[a] = {.ok = !k.fails, .writesPdf = !k.fails, .answersLater = true};
        b.c().setHaltOnError(k.halt);
        b.c().AddListOfFile({a, x});
        b.c().Start();
        ASSERT_EQ(b.stage(), Stage::Printing);
        if (k.cancelWhilePrinting)
            b.c().Cancel();
        ASSERT_TRUE(b.t.printer.answer());
        if (k.cancelInPause) {
            ASSERT_EQ(b.stage(), Stage::Pause);
            b.clock.advance(500ms);
            b.c().Cancel();
        }
        b.clock.advance(5000ms);

        EXPECT_EQ(b.stage(), Stage::Idle);
        EXPECT_EQ(b.t.printer.jobs.size(), k.jobs);
        const std::vector<std::string>& events = b.log->events;
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.back(), "BatchTerminated");
        if (k.jobs == 1) {
            EXPECT_EQ(events[events.size() - 2].rfind(k.lastDocumentEvent, 0), 0u)
                << events[events.size() - 2];
        }
        EXPECT_EQ(b.t.printer.quits, 1);
        EXPECT_EQ(readText(inst.iniPath()), kPrinterIni);
        EXPECT_EQ(inst.appData("Lock"), "FALSE");

        // Nothing of it is left for the next batch.
        b.t.printer.behaviour.clear();
        b.c().Start();
        b.clock.advance(5000ms);
        EXPECT_EQ(b.t.printer.jobs.size(), k.jobs + 2);
    }
}

// The waits that run on the clock: an earlier job still in the printer holds the next document
// back until it is done or the wait gives up, and a PDF the printer never reports fails its
// document when the report wait runs out.
TEST(BatchStages, TheTimedWaitsEndOnTheirConditionOrTheirTimeOut)
{
    Installation inst;
    const std::string spool = inst.folder() + "prinzo/spool";
    ASSERT_TRUE(vh::printer::registerPrinter(*inst.store, {"PRINZO", "/bin/true", spool}));
    ClockedConverter b(inst, 0ms);
    const std::string a = inst.document("a.doc"), x = inst.document("x.doc");
    ASSERT_TRUE(vh::printer::spoolJob(spool, "earlier.doc", a));

    b.c().AddFile(a);
    b.c().Start();
    EXPECT_EQ(b.stage(), Stage::PrinterBusy);
    EXPECT_TRUE(b.t.printer.jobs.empty());
    b.clock.advance(1000ms);
    EXPECT_EQ(b.stage(), Stage::PrinterBusy);
    for (const auto& job : vh::printer::pendingJobs(spool))
        vh::printer::removeJob(job);
    b.clock.advance(40ms);
    EXPECT_EQ(b.stage(), Stage::Idle) << "printed within a poll of the printer being free";
    EXPECT_EQ(b.t.printer.jobs.size(), 1u);

    // A job that never leaves: the document is printed once the wait gives up.
    ASSERT_TRUE(vh::printer::spoolJob(spool, "stuck.doc", a));
    b.c().Start();
    b.clock.advance(4960ms);
    EXPECT_EQ(b.stage(), Stage::PrinterBusy);
    b.clock.advance(40ms);
    EXPECT_EQ(b.t.printer.jobs.size(), 2u);
    for (const auto& job : vh::printer::pendingJobs(spool))
        vh::printer::removeJob(job);

    // The report wait: the flag never comes, so the document fails at the time-out.
    b.t.printer.behaviour[x] = {.writesPdf = true, .awaitsReport = true};
    b.c().ClearListOfFile();
    b.c().AddFile(x);
    b.c().Start();
    ASSERT_EQ(b.stage(), Stage::Printing);
    b.clock.advance(4960ms);
    EXPECT_EQ(b.stage(), Stage::Printing);
    b.clock.advance(40ms);
    EXPECT_EQ(b.stage(), Stage::Idle);
    EXPECT_EQ(b.log->count("End " + x + " " + inst.folder() + "x.pdf 0"), 1);
    EXPECT_EQ(b.c().ErrType(), Err::PDFFileNotFound);
    EXPECT_EQ(inst.appData("EndConvert"), "TRUE");

    // The flag comes: the wait ends at the next poll and the document is made.
    b.c().Start();
    ASSERT_EQ(b.stage(), Stage::Printing);
    b.clock.advance(100ms);
    b.c().registry().SetAppData("EndConvert", "TRUE");
    b.clock.advance(40ms);
    EXPECT_EQ(b.stage(), Stage::Idle);
    EXPECT_EQ(b.log->count("End " + x + " " + inst.folder() + "x.pdf 1"), 1);
    EXPECT_EQ(b.c().ErrType(), Err::NoError);

    // A report while the printer still has a job (one handed over for an earlier document) is
    // that job's: the wait goes on until the printer is free.
    b.t.printer.behaviour[x].during = [&] { ASSERT_TRUE(vh::printer::spoolJob(spool, "earlier.doc", a)); };
    b.c().Start();
    ASSERT_EQ(b.stage(), Stage::Printing);
    b.c().registry().SetAppData("EndConvert", "TRUE");
    b.clock.advance(1000ms);
    EXPECT_EQ(b.stage(), Stage::Printing);
    for (const auto& job : vh::printer::pendingJobs(spool))
        vh::printer::removeJob(job);
    b.clock.advance(40ms);
    EXPECT_EQ(b.stage(), Stage::Idle);
    EXPECT_EQ(b.log->count("End " + x + " " + inst.folder() + "x.pdf 1"), 2);
}

// Requests that arrive while a batch waits: one more Start waits its turn on the server's
// queue, and a converter deleted in the middle of its batch ends it, so the printer gets its
// settings back and the next batch of the server may start.
TEST(BatchStages, RequestsDuringAWaitAndAConverterDeletedInItsBatch)
{
    Installation inst;
    ClockedConverter b(inst);
    const std::string a = inst.document("a.doc");
    b.c().AddFile(a);
    b.c().Start();
    ASSERT_EQ(b.stage(), Stage::Pause);
    b.c().Start();
    EXPECT_EQ(inst.scheduler.pending(), 1u) << "queued, not run inside the waiting batch";
    EXPECT_EQ(b.t.printer.jobs.size(), 1u);
    b.clock.advance(1000ms);
    ASSERT_TRUE(runUntil([&] { return b.t.printer.jobs.size() == 2; }));
    EXPECT_EQ(b.log->count("BatchStarted"), 2);
    EXPECT_EQ(b.stage(), Stage::Pause);
    b.clock.advance(1000ms);
    EXPECT_EQ(b.log->count("BatchTerminated"), 2);

    b.t.printer.behaviour[a] = {.answersLater = true};
    b.c().Start();
    ASSERT_EQ(b.stage(), Stage::Printing);
    EXPECT_EQ(inst.appData("Lock"), "TRUE");
    b.t.converter.reset();
    EXPECT_EQ(readText(inst.iniPath()), kPrinterIni);
    EXPECT_EQ(inst.appData("Lock"), "FALSE");
    EXPECT_EQ(b.t.printer.quits, 3);
    EXPECT_FALSE(inst.scheduler.busy());
    EXPECT_EQ(b.log->count("BatchTerminated"), 2) << "a deleted converter sends no events";
}
