// The converter and its batch engine, with a scripted printer in place of Office and PRINZO.
#include "server/tests/ferrox_test_support.h"

#include "common/prinzo_install.h"
#include "platform/core/files.h"
#include "platform/printer/printer_layer.h"
#include "platform/printer/spool_folder.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

using namespace vh::ferrox;
using namespace vh::ferrox::test;
using Err = PrinzoConverterError;
using Mode = PrinzoConverterErrorGestion;

namespace {

// Turns a braced list into a vector of strings, so that EXPECT_EQ compares like types against
// event logs and list properties.
std::vector<std::string> strings(std::initializer_list<std::string> list)
{
    return list;
}

} // namespace

TEST(ConverterProperties, WrittenValuesReadBackAsTheClassDefinesThem)
{
    Installation inst;
    ConverterUnderTest t(inst);
    cPrinzoConverter& c = *t.converter;

    // Compression reads 3 before anything is written to it.
    EXPECT_EQ(c.Compression(), 3) << "before the first write";
    struct Case {
        std::int16_t written, read;
    };
    // 0 and 5 both read back as 1, while 3 and 4 read back unchanged.
    for (Case k : {Case {0, 1}, Case {5, 1}, Case {3, 3}, Case {4, 4}}) {
        SCOPED_TRACE(k.written);
        c.setQuality(k.written);
        EXPECT_EQ(c.Quality(), k.read);
    }
    c.setQuality(3);
    // Quality is kept inside the conversion parameter string: quality 3 shows up there as
    // "-dPDFSETTINGS=/printer".
    EXPECT_NE(c.settings().convParam.Datas().find("-dPDFSETTINGS=/printer"), std::string::npos);
    // For compression, 0 and 7 read back as 2, while 1 and 3 read back unchanged.
    for (Case k : {Case {0, 2}, Case {1, 1}, Case {3, 3}, Case {7, 2}}) {
        SCOPED_TRACE(k.written);
        c.setCompression(k.written);
        EXPECT_EQ(c.Compression(), k.read);
    }

    // The language name is stored in lower case. QualityList follows the language, so French gives
    // the French labels.
    c.setLanguage("FRENCH");
    EXPECT_EQ(c.Language(), "french");
    EXPECT_EQ(c.QualityList(), strings({"Defaut", "Basse", "Moyenne", "Elevée"}));
    // A language that is not known falls back to "english", and CompressionList then gives English
    // labels.
    c.setLanguage("klingon");
    EXPECT_EQ(c.Language(), "english");
    EXPECT_EQ(c.CompressionList(), strings({"High", "Medium", "Low"}));

    // The default Installation counts as fully installed, and DllLock reads false.
    EXPECT_TRUE(c.FullInstalled());
    EXPECT_FALSE(c.DllLock());
}

TEST(ConverterProperties, OptionsStartFromThePrinterSettings)
{
    Installation inst;
    // The settings file uses CRLF line ends and "key = value" lines under [Parameters]. The
    // converter's options start from these values.
    writeText(inst.iniPath(),
        "[Parameters]\r\nAutolaunch = 1\r\nEmail = 0\r\nFixed Dir = /out/\r\n"
        "Conversion Parameters = -q -dPDFSETTINGS=/screen\r\n");
    ConverterUnderTest t(inst);
    EXPECT_TRUE(t.converter->Autolaunch());
    EXPECT_FALSE(t.converter->EMail());
    EXPECT_EQ(t.converter->FixedDir(), "/out/");
    // "/screen" in the conversion parameters reads as quality 2, where "/printer" gave 3 above.
    EXPECT_EQ(t.converter->Quality(), 2);
}

TEST(ConverterProperties, NotInstalledWithoutNotifierOrPrinter)
{
    {
        Installation inst;
        // Removing only the notifier's value from the machine-wide key is enough to make
        // FullInstalled false.
        inst.registry->RemoveKey(vh::HKEY_LOCAL_MACHINE, std::string(vh::prinzo::kFerroxKey), 1,
            std::string(vh::prinzo::kEndProcessExe));
        ConverterUnderTest t(inst);
        EXPECT_FALSE(t.converter->FullInstalled()) << "notifier not registered";
    }
    {
        Installation inst;
        // The default printer list is replaced by one that has no PRINZO printer.
        inst.printers.printers = {"Office Laser"};
        ConverterUnderTest t(inst);
        EXPECT_FALSE(t.converter->FullInstalled()) << "no printer named PRINZO";
    }
}

// A user of a machine-wide printer who never printed: the converter has the installation made
// before it looks for it, and finds it.
TEST(ConverterProperties, InstallationIsPreparedBeforeTheConverterLooksForIt)
{
    Installation inst;
    // With no settings file and no preparation hook, the converter does not count as installed.
    std::filesystem::remove(inst.iniPath());
    ConverterUnderTest t(inst);
    EXPECT_FALSE(t.converter->FullInstalled());

    int calls = 0;
    // The hook is set on the shared services, and a second converter is then built from them. The
    // hook runs exactly once, in the constructor, and before the settings file is read, since
    // Autolaunch comes from the file it writes.
    t.services.prepareInstallation = [&] {
        ++calls;
        writeText(inst.iniPath(), "[Parameters]\r\nAutolaunch = 1\r\n");
    };
    cPrinzoConverter prepared(t.services);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(prepared.FullInstalled());
    EXPECT_TRUE(prepared.Autolaunch()) << "the settings are read from the file just made";
}

TEST(ConverterChecks, RefusedBatchesReportByDisplayMode)
{
    struct Case {
        const char* name;
        Mode mode;
        bool emptyQueue;
        bool installed;
        Err expected;
        std::size_t boxes;
    };
    // With Mode::None nothing is recorded, so the error type stays NoError. AppMsgBox records the
    // error but shows no box. DllMsgBox records the error and shows one box. A missing file gives
    // InvalidFormat, and no printer gives PrinzoNotFound.
    const Case cases[] = {
        {"empty queue, None", Mode::None, true, true, Err::NoError, 0},
        {"empty queue, AppMsgBox", Mode::AppMsgBox, true, true, Err::InvalidFormat, 0},
        {"empty queue, DllMsgBox", Mode::DllMsgBox, true, true, Err::InvalidFormat, 1},
        {"missing file, AppMsgBox", Mode::AppMsgBox, false, true, Err::InvalidFormat, 0},
        {"no printer, AppMsgBox", Mode::AppMsgBox, false, false, Err::PrinzoNotFound, 0},
        {"no printer, None", Mode::None, false, false, Err::NoError, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Installation inst;
        if (!k.installed)
            inst.printers.printers.clear();
        ConverterUnderTest t(inst);
        EventLog log(*t.converter);
        t.converter->setErrGestion(k.mode);
        if (!k.emptyQueue)
            t.converter->AddFile(k.installed ? inst.folder() + "missing.doc" : inst.document("a.doc"));
        runBatch(*t.converter);

        // Even a refused batch emits BatchStarted and BatchTerminated, with nothing between them.
        EXPECT_EQ(log.events, strings({"BatchStarted", "BatchTerminated"}));
        EXPECT_EQ(t.converter->ErrType(), k.expected);
        // For these refusals ErrNumber stays 0, and ErrDesc gives the same text as ErrLibelle.
        EXPECT_EQ(t.converter->ErrNumber(), 0);
        EXPECT_EQ(t.converter->ErrDesc(), t.converter->ErrLibelle());
        ASSERT_EQ(inst.messages.boxes.size(), k.boxes);
        if (k.boxes) {
            EXPECT_EQ(
                inst.messages.boxes[0].text, "Not valid file format or unknown file : commande canceled");
            EXPECT_EQ(inst.messages.boxes[0].caption, "Error");
            EXPECT_EQ(inst.messages.boxes[0].icon, MsgIcon::Exclamation);
        }
        // A refused batch sends no job to the printer and leaves the settings file byte for byte
        // as it was.
        EXPECT_TRUE(t.printer.jobs.empty());
        EXPECT_EQ(readText(inst.iniPath()), kPrinterIni);
    }
}

TEST(ConverterBatch, ConvertsEachDocumentWithEventsInOrderAndRestoresThePrinter)
{
    Installation inst;
    ConverterUnderTest t(inst);
    EventLog log(*t.converter);
    const std::string doc = inst.document("report.doc"), xls = inst.document("plan.xls"),
                      ppt = inst.document("talk.pps");
    const std::string out = inst.folder() + "out/";
    std::filesystem::create_directory(out);
    t.converter->AddFile(doc);
    // This overload sets the destination itself, instead of letting it be derived next to the
    // source.
    t.converter->AddFile(xls, out + "figures.pdf");
    t.converter->AddFile(ppt);
    runBatch(*t.converter);

    const std::string docPdf = inst.folder() + "report.pdf", xlsPdf = out + "figures.pdf",
                      pptPdf = inst.folder() + "talk.pdf";
    // Each document gives Begin, Progress, End (with 1 for success) and Converted, in that order.
    // The progress for three documents is ProgressPercent(1..3, 3): 33, 67 and 100.
    EXPECT_EQ(log.events,
        strings({"BatchStarted", "Begin " + doc + " " + docPdf, "Progress 33",
            "End " + doc + " " + docPdf + " 1", "Converted " + doc + " " + docPdf,
            "Begin " + xls + " " + xlsPdf, "Progress 67", "End " + xls + " " + xlsPdf + " 1",
            "Converted " + xls + " " + xlsPdf, "Begin " + ppt + " " + pptPdf, "Progress 100",
            "End " + ppt + " " + pptPdf + " 1", "Converted " + ppt + " " + pptPdf, "BatchTerminated"}));
    ASSERT_EQ(t.printer.jobs.size(), 3u);
    EXPECT_EQ(t.printer.jobs[0].application, "Word");
    EXPECT_EQ(t.printer.jobs[1].application, "Excel");
    EXPECT_EQ(t.printer.jobs[2].application, "Powerpoint");
    // What the printer saw for each document: its naming, the notifier, no combining.
    EXPECT_EQ(t.printer.jobs[0].settings["Output File"], docPdf);
    EXPECT_EQ(t.printer.jobs[1].settings["Output File"], "figures");
    EXPECT_EQ(t.printer.jobs[1].settings["Output Folder"], out);
    // Each job carries the notifier command and Combine Documents 0, while "Level 1.3", which
    // comes from kPrinterIni, is left as it was.
    EXPECT_EQ(t.printer.jobs[2].settings["ProcessPDF"], "/usr/bin/belltap -EndConvert");
    EXPECT_EQ(t.printer.jobs[2].settings["Combine Documents"], "0");
    EXPECT_EQ(t.printer.jobs[2].settings["Level 1.3"], "1") << "keys the converter does not own stay";
    // EndProcessFile holds the PDF of the last document.
    EXPECT_EQ(inst.appData("EndProcessFile"), pptPdf);

    EXPECT_EQ(t.converter->ErrType(), Err::NoError);
    // The printer application quits once, after the whole batch. The settings file is then
    // restored, Lock is cleared and EndConvert is left TRUE.
    EXPECT_EQ(t.printer.quits, 1);
    EXPECT_EQ(readText(inst.iniPath()), kPrinterIni);
    EXPECT_EQ(inst.appData("Lock"), "FALSE");
    EXPECT_EQ(inst.appData("EndConvert"), "TRUE");
    // Derived destinations stay in the queue.
    EXPECT_EQ(t.converter->queue()[0].Destination, docPdf);
}

// Each document after the first is named ahead once, while the document two before it prints
// (the second and third with the first), so that its application can get it ready.
TEST(ConverterBatch, NamesEachDocumentAheadTwoDocumentsBeforeItPrints)
{
    Installation inst;
    ConverterUnderTest t(inst);
    std::vector<std::string> docs;
    for (const char* name : {"a.doc", "b.xls", "c.ppt", "d.txt", "e.csv"}) {
        docs.push_back(inst.document(name));
        t.converter->AddFile(docs.back());
    }
    runBatch(*t.converter);
    auto prepare = [&](int k) { return "prepare " + docs[k]; };
    auto print = [&](int k) { return "print " + docs[k]; };
    // Before document k prints, documents up to k+2 have been prepared. Each is prepared once, and
    // the first is never prepared: prepare 1 and 2 come before print 0, prepare 3 before print 1,
    // and so on.
    EXPECT_EQ(t.printer.steps,
        strings({prepare(1), prepare(2), print(0), prepare(3), print(1), prepare(4), print(2), print(3),
            print(4)}));
}

TEST(ConverterBatch, ProgressRoundsHalvesToEvenInThirtyTwoBits)
{
    struct Case {
        int done, total, percent;
    };
    // Exact halves go to the even number: 1/8 = 12.5 gives 12, 3/8 = 37.5 gives 38, 5/8 = 62.5
    // gives 62, 2/400 = 0.5 gives 0 and 6/400 = 1.5 gives 2. Other values round to the nearest, so
    // 999/1000 = 99.9 gives 100.
    for (Case k : {Case {1, 3, 33}, Case {2, 3, 67}, Case {1, 8, 12}, Case {3, 8, 38}, Case {5, 8, 62},
             Case {8, 8, 100}, Case {2, 400, 0}, Case {6, 400, 2}, Case {400, 1000, 40},
             Case {999, 1000, 100}}) {
        SCOPED_TRACE(std::to_string(k.done) + "/" + std::to_string(k.total));
        EXPECT_EQ(ProgressPercent(k.done, k.total), k.percent);
    }
}

TEST(ConverterBatch, FailuresAreNeverReportedAsConverted)
{
    Installation inst;
    ConverterUnderTest t(inst);
    t.converter->setErrGestion(Mode::AppMsgBox);
    EventLog log(*t.converter);
    const std::string bad = inst.document("bad.doc"), stale = inst.document("stale.doc"),
                      good = inst.document("good.doc");
    // The driver failed (and recorded its error), the printer still left a PDF behind.
    t.printer.behaviour[bad]
        = {.ok = false, .writesPdf = true, .during = [&] { t.converter->setEndConvert(false); }};
    // The driver succeeded but no new PDF came: yesterday's stays.
    writeText(inst.folder() + "stale.pdf", "%PDF old");
    // Setting stale.pdf a day back means an untouched file still counts as no new PDF, even though
    // one exists at the destination.
    std::filesystem::last_write_time(
        inst.folder() + "stale.pdf", std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    std::string flagAfterFailure;
    // Reading the flag while stale prints shows whether bad's failure left EndConvert waiting.
    t.printer.behaviour[stale]
        = {.ok = true, .writesPdf = false, .during = [&] { flagAfterFailure = inst.appData("EndConvert"); }};
    t.converter->AddFile(bad);
    t.converter->AddFile(stale);
    t.converter->AddFile(good);
    runBatch(*t.converter);

    const std::string badPdf = inst.folder() + "bad.pdf", stalePdf = inst.folder() + "stale.pdf";
    // The failed document ends once: a client shows an error box for each EndConvertion(False).
    ASSERT_GE(log.events.size(), 6u);
    // The failed document gets End with 0 and is followed by Converted. Counting three Converted
    // events shows that every document emits one.
    EXPECT_EQ(std::vector<std::string>(log.events.begin() + 1, log.events.begin() + 6),
        strings({"Begin " + bad + " " + badPdf, "Progress 33", "End " + bad + " " + badPdf + " 0",
            "Converted " + bad + " " + badPdf, "Begin " + stale + " " + stalePdf}));
    EXPECT_EQ(log.count("End " + stale + " " + stalePdf + " 0"), 1);
    EXPECT_EQ(log.count("End " + good), 1);
    EXPECT_EQ(log.count("Converted "), 3);
    EXPECT_EQ(flagAfterFailure, "TRUE") << "a driver that failed leaves no wait behind";
    // The error left at the end is stale's, and its text names the source with a trailing blank.
    // In AppMsgBox mode no box is shown.
    EXPECT_EQ(t.converter->ErrType(), Err::PDFFileNotFound);
    EXPECT_EQ(t.converter->ErrNumber(), kErrPdfNotFound);
    EXPECT_EQ(t.converter->ErrLibelle(), "Can't generate file " + stale + " ");
    EXPECT_TRUE(inst.messages.boxes.empty());
}

TEST(ConverterBatch, HaltOnErrorStopsAtTheFailingDocumentAndStillQuitsOffice)
{
    Installation inst;
    ConverterUnderTest t(inst);
    EventLog log(*t.converter);
    const std::string a = inst.document("a.doc"), b = inst.document("b.doc"), c = inst.document("c.doc");
    // b fails without a PDF. With halt on error set, c never reaches the printer, so there are two
    // jobs.
    t.printer.behaviour[b] = {.ok = false, .writesPdf = false};
    t.converter->setHaltOnError(true);
    t.converter->AddListOfFile({a, b, c});
    runBatch(*t.converter);

    EXPECT_EQ(t.printer.jobs.size(), 2u);
    ASSERT_GE(log.events.size(), 2u);
    // The failing document's End is the last event before BatchTerminated. Even after the halt,
    // the application quits once, the settings are restored and Lock is cleared.
    EXPECT_EQ(log.events[log.events.size() - 2], "End " + b + " " + inst.folder() + "b.pdf 0");
    EXPECT_EQ(log.events.back(), "BatchTerminated");
    EXPECT_EQ(t.printer.quits, 1);
    EXPECT_EQ(readText(inst.iniPath()), kPrinterIni);
    EXPECT_EQ(inst.appData("Lock"), "FALSE");
}

TEST(ConverterBatch, AddListOfFileNeedsMatchingCounts)
{
    Installation inst;
    ConverterUnderTest t(inst);
    // Three destinations for two sources: the whole call is dropped. Equal counts are paired by
    // position.
    t.converter->AddListOfFile({"/a.doc", "/b.doc"}, std::vector<std::string> {"/1.pdf", "/2.pdf", "/3.pdf"});
    EXPECT_TRUE(t.converter->queue().empty());
    t.converter->AddListOfFile({"/a.doc", "/b.doc"}, std::vector<std::string> {"/1.pdf", "/2.pdf"});
    ASSERT_EQ(t.converter->queue().size(), 2u);
    EXPECT_EQ(t.converter->queue()[1].Destination, "/2.pdf");
}

TEST(ConverterCombined, OneMergedPdfNamedAfterTheFirstDestinationAndMailedOnlyAtTheEnd)
{
    Installation inst;
    ConverterUnderTest t(inst);
    EventLog log(*t.converter);
    const std::string a = inst.document("a.doc"), b = inst.document("b.xls"), c = inst.document("c.ppt");
    const std::string merged = inst.folder() + "all.pdf";
    t.converter->setEMail(true);
    t.converter->setAutolaunch(true);
    // The call returns false at once and emits nothing; the batch runs later from the event loop,
    // so runUntil has to spin it.
    EXPECT_FALSE(t.converter->ConvertListOfFile({a, b, c}, merged));
    EXPECT_TRUE(log.events.empty()) << "the batch runs from the event loop";
    ASSERT_TRUE(runUntil([&] { return log.count("BatchTerminated") == 1; }));

    // Every document of a merged batch ends with the merged path as its destination.
    EXPECT_EQ(log.count("End " + a + " " + merged + " 1"), 1);
    EXPECT_EQ(log.count("End " + b + " " + merged + " 1"), 1);
    EXPECT_EQ(log.count("End " + c + " " + merged + " 1"), 1);
    ASSERT_EQ(t.printer.jobs.size(), 3u);
    // The first job starts the PDF with Combine Documents 0, and later jobs append to it with 1.
    EXPECT_EQ(t.printer.jobs[0].settings["Combine Documents"], "0");
    EXPECT_EQ(t.printer.jobs[1].settings["Combine Documents"], "1");
    // Email and Autolaunch are held back until the last job, and afterwards the converter's EMail
    // property reads true again.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const char* expected = i == 2 ? "1" : "0";
        EXPECT_EQ(t.printer.jobs[i].settings["Email"], expected);
        EXPECT_EQ(t.printer.jobs[i].settings["Autolaunch"], expected);
    }
    // The scripted printer writes one "%PDF page of <source>" line for each job, so the merged
    // file shows the three documents in order.
    EXPECT_EQ(readText(merged), "%PDF page of " + a + "\n%PDF page of " + b + "\n%PDF page of " + c + "\n");
    EXPECT_TRUE(t.converter->EMail());
    // No scheduler timer is left armed once the batch has ended.
    EXPECT_FALSE(inst.scheduler.timerArmed());
}

TEST(ConverterCombined, AFailedFirstDocumentLeavesTheMergeToTheNextOne)
{
    Installation inst;
    ConverterUnderTest t(inst);
    EventLog log(*t.converter);
    const std::string a = inst.document("empty.xls"), b = inst.document("b.doc"), c = inst.document("c.doc"),
                      d = inst.document("d.doc");
    // a fails and records ExcelFileEmpty with Box::Never, so no box is shown for it.
    t.printer.behaviour[a] = {.ok = false, .writesPdf = false, .during = [&] {
                                  t.converter->recordError(Err::ExcelFileEmpty, kErrExcelEmpty, "empty",
                                      MsgIcon::Critical, cPrinzoConverter::Box::Never);
                              }};
    t.printer.behaviour[d] = {.ok = false, .writesPdf = false};
    t.converter->setEMail(true);
    t.converter->ConvertListOfFile({a, b, c, d});
    runBatch(*t.converter);

    const std::string bPdf = inst.folder() + "b.pdf";
    // a ends once, under its own derived name empty.pdf and with 0, and takes no part in the
    // merge.
    EXPECT_EQ(log.count("End " + a), 1);
    EXPECT_EQ(log.count("End " + a + " " + inst.folder() + "empty.pdf 0"), 1);
    EXPECT_EQ(log.count("End " + b + " " + bPdf + " 1"), 1);
    EXPECT_EQ(log.count("End " + c + " " + bPdf + " 1"), 1)
        << "named after the document that started the PDF";
    EXPECT_EQ(log.count("End " + d), 1) << "a failed document ends once";
    EXPECT_EQ(log.count("End " + d + " " + bPdf + " 0"), 1);
    // b is the first job sent to the merge, so it has Combine Documents 0, and c appends with 1.
    EXPECT_EQ(t.printer.jobs[1].settings["Combine Documents"], "0");
    EXPECT_EQ(t.printer.jobs[2].settings["Combine Documents"], "1");
    EXPECT_EQ(t.converter->ErrType(), Err::NoError) << "an empty workbook does not fail a merged batch";
    EXPECT_EQ(readText(bPdf), "%PDF page of " + b + "\n%PDF page of " + c + "\n");
}

TEST(ConverterCombined, ABatchKeepsItsQueueAndKindWhenTheClientAsksForTheNextOne)
{
    Installation inst;
    ConverterUnderTest t(inst);
    EventLog log(*t.converter);
    const std::string a = inst.document("a.doc"), b = inst.document("b.doc"), c = inst.document("c.doc");
    const std::string merged = inst.folder() + "merged.pdf";
    // While the merged batch prints its first document, the client asks for a single document.
    t.printer.behaviour[a] = {.during = [&] { t.converter->ConvertFile(c); }};
    t.converter->ConvertListOfFile({a, b}, merged);
    ASSERT_TRUE(runUntil([&] { return log.count("BatchTerminated") == 2; }));

    EXPECT_EQ(log.count("End " + b + " " + merged + " 1"), 1) << "b still joins the merged PDF";
    EXPECT_EQ(readText(merged), "%PDF page of " + a + "\n%PDF page of " + b + "\n");
    EXPECT_EQ(log.count("End " + c + " " + inst.folder() + "c.pdf 1"), 1) << "then c alone";
    ASSERT_EQ(t.printer.jobs.size(), 3u);
    // c prints as a lone document, with Combine Documents 0.
    EXPECT_EQ(t.printer.jobs[2].settings["Combine Documents"], "0");
    // The request replaced the queue for the next batch, while the running batch kept its own
    // copy. Afterwards only c is left in the queue.
    ASSERT_EQ(t.converter->queue().size(), 1u);
    EXPECT_EQ(t.converter->queue()[0].Source, c);
}

TEST(ConverterCombined, EndingEarlyGivesBackTheDeferredOptions)
{
    Installation inst;
    ConverterUnderTest t(inst);
    const std::string a = inst.document("a.doc"), b = inst.document("b.doc");
    // a fails and halt on error ends the merged batch after one job. EMail and Autolaunch, held
    // back for the last job, still read true afterwards.
    t.printer.behaviour[a] = {.ok = false, .writesPdf = false};
    t.converter->setEMail(true);
    t.converter->setAutolaunch(true);
    t.converter->setHaltOnError(true);
    t.converter->ConvertListOfFile({a, b});
    runBatch(*t.converter);
    EXPECT_EQ(t.printer.jobs.size(), 1u);
    EXPECT_TRUE(t.converter->EMail());
    EXPECT_TRUE(t.converter->Autolaunch());
}

TEST(ConverterCancel, StopsAfterTheCurrentDocumentButNotTheNextBatch)
{
    Installation inst;
    ConverterUnderTest t(inst);
    EventLog log(*t.converter);
    const std::string a = inst.document("a.doc"), b = inst.document("b.doc");
    // Cancel comes while a prints: a still finishes with all its events, and b is not printed.
    t.printer.behaviour[a] = {.during = [&] { t.converter->Cancel(); }};
    t.converter->AddListOfFile({a, b});
    runBatch(*t.converter);
    EXPECT_EQ(t.printer.jobs.size(), 1u);
    EXPECT_EQ(log.events.back(), "BatchTerminated");
    EXPECT_EQ(log.events[log.events.size() - 2], "Converted " + a + " " + inst.folder() + "a.pdf")
        << "the document's events come before the stop";

    // The queue survives the cancel, so the next batch prints a and b, giving 3 jobs in all.
    t.printer.behaviour.clear();
    runBatch(*t.converter);
    EXPECT_EQ(t.printer.jobs.size(), 3u);

    // A Cancel with nothing to stop is not kept for the next batch.
    t.converter->Cancel();
    runBatch(*t.converter);
    EXPECT_EQ(t.printer.jobs.size(), 5u);
}

TEST(ConverterCancel, PausesAfterEveryDocumentAndACancelDuringThePauseStopsTheBatchThere)
{
    Installation inst;
    // The second argument gives a 300 ms pause after each document.
    ConverterUnderTest t(inst, std::chrono::milliseconds(300));
    EventLog log(*t.converter);
    const std::string a = inst.document("a.doc"), b = inst.document("b.doc");
    QElapsedTimer sinceLastDocument;
    // The timer restarts at every FileConverted. At BatchTerminated it shows how long the pause
    // after the last document lasted, and 290 leaves room for timer slack.
    QObject::connect(t.converter.get(), &cPrinzoConverter::FileConverted, [&] { sinceLastDocument.start(); });
    qint64 finalPause = -1;
    QObject::connect(t.converter.get(), &cPrinzoConverter::BatchTerminated,
        [&] { finalPause = sinceLastDocument.elapsed(); });
    t.converter->AddFile(a);
    runBatch(*t.converter);
    EXPECT_GE(finalPause, 290) << "the last document is followed by its pause too";

    t.converter->AddFile(b);
    // The batch is back in the event loop only once it pauses: the Cancel comes in the pause.
    BatchStage cancelledIn = BatchStage::Idle;
    // The zero-delay shot posted from a's FileConverted runs only when the batch goes back to the
    // event loop, which is in the pause. The stage seen there must be Pause.
    QMetaObject::Connection cancelling
        = QObject::connect(t.converter.get(), &cPrinzoConverter::FileConverted, [&] {
              QTimer::singleShot(0, [&] {
                  cancelledIn = t.converter->stage();
                  t.converter->Cancel();
              });
          });
    runBatch(*t.converter);
    QObject::disconnect(cancelling);
    EXPECT_EQ(cancelledIn, BatchStage::Pause);
    // One job is from the first batch and one is a again; b never prints.
    EXPECT_EQ(t.printer.jobs.size(), 2u) << "b is never started";
    EXPECT_EQ(log.events.back(), "BatchTerminated");
}

TEST(ConverterScheduling, StartRequestsRunOneBatchAtATimeAndNoneIsLost)
{
    Installation inst;
    // Both converters share one Installation, so they share its scheduler, which lets only one
    // batch run at a time.
    ConverterUnderTest first(inst), second(inst);
    std::vector<std::string> order;
    for (auto* t : {&first, &second}) {
        const std::string tag = t == &first ? "1" : "2";
        QObject::connect(t->converter.get(), &cPrinzoConverter::BatchStarted,
            [&order, tag] { order.push_back("start" + tag); });
        QObject::connect(t->converter.get(), &cPrinzoConverter::BatchTerminated,
            [&order, tag] { order.push_back("end" + tag); });
    }
    const std::string a = inst.document("a.doc"), b = inst.document("b.doc");
    // The second converter asks while the first one's document prints.
    bool asked = false;
    first.printer.behaviour[a] = {.during = [&] {
        // a prints in both of first's batches, and std::exchange makes the hook act only the first
        // time.
        if (std::exchange(asked, true))
            return;
        second.converter->StartBatch();
        second.converter->Start(); // a direct Start during a batch waits its turn too
        // Spinning for 20 ms gives a batch that had wrongly started a chance to show in the order
        // list.
        runUntil([] { return false; }, std::chrono::milliseconds(20));
    }};
    first.converter->AddFile(a);
    second.converter->AddFile(b);
    first.converter->StartBatch();
    first.converter->StartBatch(); // before the first tick: both requests count
    // The loop runs until all eight start and end entries are in and the scheduler has nothing
    // pending. Each StartBatch and the direct Start count as one batch, and the batches run one
    // after another in the order they were asked for.
    runUntil([&] { return order.size() >= 8 && inst.scheduler.pending() == 0; });

    EXPECT_EQ(order, strings({"start1", "end1", "start1", "end1", "start2", "end2", "start2", "end2"}));
    EXPECT_FALSE(inst.scheduler.timerArmed());
    EXPECT_FALSE(inst.scheduler.busy());
}

TEST(ConverterPrinterIni, ACrashedBatchIsUndoneByTheNextConverterOrBatch)
{
    // A server died mid-batch: the live file carries the batch's settings, the snapshot the
    // user's own, and "Lock" is still set.
    auto crash = [](Installation& inst) {
        // The crash leaves the user's settings in the snapshot, the batch's settings in the live
        // file, and Lock set in the current user's key.
        writeText(inst.snapshotPath(), kPrinterIni);
        writeText(inst.iniPath(),
            "[Parameters]\r\nAutolaunch = 0\r\nEmail = 1\r\nCombine Documents = 1\r\n"
            "Output File = /tmp/someone.pdf\r\nProcessPDF = /usr/bin/belltap -EndConvert\r\n");
        inst.registry->SetKey(vh::HKEY_CURRENT_USER, std::string(vh::prinzo::kFerroxKey), 1, "Lock", "TRUE");
    };
    {
        Installation inst;
        crash(inst);
        // Building a converter puts the snapshot back and clears Lock. Options are read after that
        // restore, so EMail is false.
        ConverterUnderTest t(inst);
        EXPECT_EQ(readText(inst.iniPath()), kPrinterIni);
        EXPECT_FALSE(t.converter->EMail()) << "options come from the restored settings";
        EXPECT_EQ(inst.appData("Lock"), "FALSE");
    }
    {
        // The converter was made before the crash (by a client of the server that died later).
        Installation inst;
        // This converter was made before the crash, so its batch must restore the user's settings
        // before writing its own. The job then sees "Level 1.3", and the file ends as kPrinterIni.
        ConverterUnderTest t(inst);
        crash(inst);
        const std::string doc = inst.document("a.doc");
        t.converter->AddFile(doc);
        runBatch(*t.converter);
        ASSERT_EQ(t.printer.jobs.size(), 1u);
        EXPECT_EQ(t.printer.jobs[0].settings["Output File"], inst.folder() + "a.pdf");
        EXPECT_EQ(t.printer.jobs[0].settings["Level 1.3"], "1") << "printed over the user's settings";
        EXPECT_EQ(readText(inst.iniPath()), kPrinterIni) << "and those are what the batch put back";
        EXPECT_EQ(inst.appData("Lock"), "FALSE");
    }
}

TEST(ConverterPrinterIni, SettingsThatCannotBeWrittenKeepTheDocumentFromThePrinter)
{
    Installation inst;
    ConverterUnderTest t(inst);
    EventLog log(*t.converter);
    const std::string first = inst.document("first.doc"), second = inst.document("second.doc");
    // A file name with a leading blank does not survive the settings file: the printer would
    // still name the PDF after the first document and overwrite it.
    const std::string odd = inst.folder() + " odd.pdf";
    t.converter->AddFile(first);
    t.converter->AddFile(second, odd);
    runBatch(*t.converter);

    ASSERT_EQ(t.printer.jobs.size(), 1u);
    EXPECT_EQ(readText(inst.folder() + "first.pdf"), "%PDF page of " + first + "\n");
    EXPECT_EQ(log.count("End " + second + " " + odd + " 0"), 1);
    EXPECT_EQ(log.count("End " + second + " " + odd + " 1"), 0);
    EXPECT_EQ(t.converter->ErrType(), Err::PDFFileNotFound);
    EXPECT_EQ(readText(inst.iniPath()), kPrinterIni);
}

TEST(ConverterPrinterIni, NoSnapshotMeansNoPrinterSettingsWritten)
{
    Installation inst;
    // The snapshot cannot be written: a folder stands in its place.
    std::filesystem::create_directory(inst.snapshotPath());
    ConverterUnderTest t(inst);
    EventLog log(*t.converter);
    t.converter->AddFile(inst.document("a.doc"));
    runBatch(*t.converter);
    EXPECT_TRUE(t.printer.jobs.empty());
    EXPECT_EQ(t.converter->ErrType(), Err::Unknown);
    EXPECT_FALSE(t.converter->ErrLibelle().empty());
    EXPECT_EQ(readText(inst.iniPath()), kPrinterIni);
    EXPECT_EQ(log.events, strings({"BatchStarted", "BatchTerminated"}));
}

TEST(ConverterPrinterIni, OnlyTheSnapshotOfThisBatchIsPutBack)
{
    Installation inst;
    ConverterUnderTest t(inst);
    // An old snapshot lies about, and the settings file has gone since the converter was made:
    // no snapshot is taken, so none may be put back.
    writeText(inst.snapshotPath(), "[Parameters]\r\nOutput File = /old/batch.pdf\r\n");
    std::filesystem::remove(inst.iniPath());
    t.converter->AddFile(inst.document("a.doc"));
    runBatch(*t.converter);
    EXPECT_TRUE(t.printer.jobs.empty());
    EXPECT_EQ(t.converter->ErrType(), Err::Unknown);
    EXPECT_FALSE(std::filesystem::exists(inst.iniPath()));
    EXPECT_EQ(inst.appData("Lock"), "");
}

TEST(ConverterWait, EndsOnTheFlagOnAnUnreadableIniAndOnTimeOut)
{
    Installation inst;
    ConverterUnderTest t(inst);
    cPrinzoConverter& c = *t.converter;
    // Setting EndConvert false starts a wait. The zero-delay shot writes TRUE during the wait, and
    // awaitEndConvert returns true.
    c.setEndConvert(false);
    // Belltap's write arrives while the converter waits in the event loop (the wait has looked
    // once before the loop turns).
    QTimer::singleShot(0, [&] { c.registry().SetAppData("EndConvert", "TRUE"); });
    EXPECT_TRUE(awaitEndConvert(c));
    EXPECT_EQ(c.endConvert(), "TRUE");

    c.setEndConvert(false);
    // Deleting the settings file during the wait also ends it with true and leaves the flag TRUE.
    // The file is then written again for the later steps.
    QTimer::singleShot(0, [&] { std::filesystem::remove(inst.iniPath()); });
    EXPECT_TRUE(awaitEndConvert(c));
    EXPECT_EQ(c.endConvert(), "TRUE");
    writeText(inst.iniPath(), kPrinterIni);

    bool stop = false;
    c.setEndConvert(false);
    QTimer::singleShot(0, [&] { stop = true; });
    // A stop predicate that turns true also ends the wait, with true.
    EXPECT_TRUE(awaitEndConvert(c, [&] { return stop; }));

    ConverterUnderTest quick(inst);
    // The timeout only takes effect when a converter is built, so a new converter is made from the
    // changed services.
    quick.services.endConvertTimeout = std::chrono::milliseconds(50);
    quick.converter = std::make_unique<cPrinzoConverter>(quick.services);
    quick.converter->setEndConvert(false);
    // On timeout the wait returns false but still leaves the flag TRUE.
    EXPECT_FALSE(awaitEndConvert(*quick.converter)) << "the printer never reported";
    EXPECT_EQ(quick.converter->endConvert(), "TRUE");
}

// A job handed to the printer for a document whose print request then failed can still be in the
// printer when the next document starts. The next document's settings wait until that job is
// done (the spooler reads them when it takes a job), and a report that arrives while the printer
// still has work does not end a wait: it is the earlier job's.
TEST(ConverterWait, AJobStillInThePrinterHoldsBackTheNextDocumentAndItsReportEndsNoWait)
{
    Installation inst;
    const std::string spool = inst.folder() + "prinzo/spool";
    // Registers a PRINZO printer with a real spool folder, so that pending jobs and the queue lock
    // can be seen.
    ASSERT_TRUE(vh::printer::registerPrinter(*inst.store, {"PRINZO", "/bin/true", spool}));
    ConverterUnderTest t(inst);
    cPrinzoConverter& c = *t.converter;

    const std::string first = inst.document("first.doc"), second = inst.document("second.doc");
    bool staleDone = false, staleDoneAtSecond = false;
    t.printer.behaviour[first] = {.ok = false, .writesPdf = false, .during = [&] {
                                      // The request failed, but its job reached the printer and prints for a
                                      // while.
                                      ASSERT_TRUE(vh::printer::spoolJob(spool, "first.doc", first));
                                      QTimer::singleShot(200, [&] {
                                          for (const auto& job : vh::printer::pendingJobs(spool))
                                              vh::printer::removeJob(job);
                                          staleDone = true;
                                      });
                                  }};
    // Records whether the earlier job was gone by the time the second document printed.
    t.printer.behaviour[second] = {.during = [&] { staleDoneAtSecond = staleDone; }};
    c.AddFile(first);
    c.AddFile(second);
    runBatch(c);
    EXPECT_TRUE(staleDoneAtSecond)
        << "the next document was printed while the earlier job was still in the printer";
    EXPECT_TRUE(std::filesystem::exists(inst.folder() + "second.pdf"));

    // The queue's lock held: a spooler at work. Its report ends the wait only once it is done.
    int lock = vh::lockFile(vh::printer::queueLockPath(spool), O_RDWR | O_CREAT, LOCK_EX);
    ASSERT_GE(lock, 0);
    bool released = false;
    c.setEndConvert(false);
    QTimer::singleShot(30, [&] { c.registry().SetAppData("EndConvert", "TRUE"); });
    QTimer::singleShot(200, [&] {
        ::close(lock);
        released = true;
    });
    EXPECT_TRUE(awaitEndConvert(c));
    EXPECT_TRUE(released);
}
